#pragma once
// A bench for the insert effects of the mda family and the vocal filter:
// one effect bound the way an Effect slot binds it, fed a stereo signal,
// with the measurements the tests share (RMS, tone level, peak frequency).

#include "engine/module_bench.h"
#include "engine/modules/mda_effects.h"
#include "engine/modules/module_registration.h"
#include "engine/modules/vocal_filter.h"
#include "core/delay_memory.h"

#include <cmath>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test
{

inline int32_t RawOf(double inFraction)
{
    return static_cast<int32_t>(std::lround(inFraction * kRawParameterMax));
}

class EffectRig
{
public:
    explicit EffectRig(int32_t inType, float inRate = 44100.0f, DelayBlockPool* inPool = nullptr)
    {
        RegisterSoundModules();
        ModuleBenchOptions options;
        options.mSampleRate = inRate;
        mBench = std::make_unique<ModuleBench>(inType, options);
        mBench->GetGlobals()->mDelayBlockPool = inPool;
    }

    ModuleBench& Bench() { return *mBench; }
    ModuleInstance* Instance() { return mBench->GetInstance(); }
    void* Record() { return mBench->GetRecord(); }
    float Field(int32_t inField) { return GetRecordFloat(Record(), inField); }

    float Set(int32_t inIndex, int32_t inRaw)
    {
        float display = 0.0f;
        mBench->SetParameter(inIndex, inRaw, &display);
        return display;
    }

    int32_t Bind() { return mBench->Bind(); }

    void Input(const BenchSignal& inLeft, const BenchSignal& inRight) { mBench->SetStereoInput(inLeft, inRight); }
    void Input(const BenchSignal& inBoth) { mBench->SetStereoInput(inBoth, inBoth); }

    // Runs inBlocks blocks; the samples of pin inPin they produced.
    std::vector<float> Run(int32_t inBlocks, int32_t inPin = 0)
    {
        const size_t before = mBench->GetCapture(inPin).size();
        mBench->Process(inBlocks);
        const std::vector<float>& all = mBench->GetCapture(inPin);
        return std::vector<float>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }

    // Both channels of the last run of inBlocks blocks.
    void RunStereo(int32_t inBlocks, std::vector<float>* outLeft, std::vector<float>* outRight)
    {
        const size_t before = mBench->GetCapture(0).size();
        mBench->Process(inBlocks);
        const std::vector<float>& left = mBench->GetCapture(0);
        const std::vector<float>& right = mBench->GetCapture(1);
        outLeft->assign(left.begin() + static_cast<std::ptrdiff_t>(before), left.end());
        outRight->assign(right.begin() + static_cast<std::ptrdiff_t>(before), right.end());
    }

private:
    std::unique_ptr<ModuleBench> mBench;
};

inline double Rms(const std::vector<float>& inValues)
{
    double sum = 0.0;
    for (float v : inValues)
        sum += static_cast<double>(v) * v;
    return inValues.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(inValues.size()));
}

// Amplitude of the component at inFrequency (Goertzel over the whole signal).
inline double ToneAmplitude(const std::vector<float>& inValues, double inFrequency, double inRate)
{
    const double w = 2.0 * 3.14159265358979323846 * inFrequency / inRate;
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < inValues.size(); ++n)
    {
        re += inValues[n] * std::cos(w * static_cast<double>(n));
        im -= inValues[n] * std::sin(w * static_cast<double>(n));
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(inValues.size());
}

// The frequency of the strongest component between inLow and inHigh.
inline double PeakFrequency(const std::vector<float>& inValues, double inRate, double inLow, double inHigh,
                            double inStep)
{
    double best = inLow;
    double bestAmplitude = -1.0;
    for (double f = inLow; f <= inHigh; f += inStep)
    {
        const double a = ToneAmplitude(inValues, f, inRate);
        if (a > bestAmplitude)
        {
            bestAmplitude = a;
            best = f;
        }
    }
    return best;
}

// The stereo gain of a sine through a settled effect.
inline double SineGain(EffectRig* ioRig, double inFrequency, float inRate, int32_t inSettleBlocks,
                       int32_t inMeasureBlocks)
{
    constexpr int32_t kFrames = 32768;
    const double actual = std::round(inFrequency * kFrames / inRate) * inRate / kFrames;
    ioRig->Input(BenchSignal::Sine(static_cast<float>(inFrequency), 0.1f, inRate, kFrames));
    ioRig->Run(inSettleBlocks);
    const std::vector<float> out = ioRig->Run(inMeasureBlocks);
    return ToneAmplitude(out, actual, inRate) / 0.1;
}

} // namespace CORVANE_ZELKO_NUVO::test
