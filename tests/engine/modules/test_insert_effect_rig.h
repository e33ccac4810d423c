#pragma once

// Include in one source file per test executable (it interposes malloc).
//
// Drives one insert effect the way an Effect slot does: the effect's record
// inside an Effect record (loaded from the type's default stored record
// through the loaders), output pins bound before the bind, and the block
// process run on each 32-frame stereo block. Also the shared checks of the
// insert-effect tests: tone gain, the seeded fuzz, the loader against the
// setter, and the slot that carries the effect.

#include "dsp_test_util.h"
#include "../module_bench.h"
#include "../../support/realtime_counters.h"
#include "engine/modules/module_registration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace CORVANE_ZELKO_NUVO
{
namespace effect_test
{

constexpr int kBlock = 32;
constexpr double kPi = 3.14159265358979323846;
constexpr float kRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};

using Signal = std::function<float(int64_t inFrame, int inChannel)>;

inline ModuleBenchOptions Options(float inRate)
{
    ModuleBenchOptions options;
    options.mSampleRate = inRate;
    return options;
}

class EffectRig
{
public:
    explicit EffectRig(int32_t inType, float inRate = 44100.0f, float inTempo = 120.0f)
        : mRate(inRate), mBench((RegisterSoundModules(), inType), Options(inRate))
    {
        mBench.GetGlobals()->mTempo = inTempo;
    }

    bool Bind() { return mBench.IsValid() && mBench.Bind() == 0; }

    float Set(int32_t inIndex, int32_t inRaw, ParameterUnitCode* outUnit = nullptr)
    {
        float display = 0.0f;
        mBench.SetParameter(inIndex, inRaw, &display, outUnit);
        return display;
    }

    void* Record() { return mBench.GetRecord(); }
    ModuleInstance* Instance() { return mBench.GetInstance(); }
    ModuleBench& Bench() { return mBench; }
    float Rate() const { return mRate; }

    // One block; the outputs land in outLeft/outRight (32 each).
    void Block(const float* inLeft, const float* inRight, float* outLeft, float* outRight)
    {
        StereoBlock io{inLeft, inRight};
        const float gains[2] = {1.0f, 1.0f};
        ProcessBlockByType(mBench.GetInstance(), &io, gains, 0);
        const PinBuffer* const left = mBench.GetOutputPin(0);
        const PinBuffer* const right = mBench.GetOutputPin(1);
        for (int i = 0; i < kBlock; ++i)
        {
            outLeft[i] = left->mValues[i];
            outRight[i] = right->mValues[i];
        }
    }

    // Renders inFrames (a multiple of 32) of a signal; out[0] left, out[1] right.
    void Render(const Signal& inSignal, int64_t inFrames, std::vector<float> (&out)[2])
    {
        out[0].resize(static_cast<size_t>(inFrames));
        out[1].resize(static_cast<size_t>(inFrames));
        float l[kBlock], r[kBlock];
        for (int64_t start = 0; start < inFrames; start += kBlock)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                l[i] = inSignal(mFrame + i, 0);
                r[i] = inSignal(mFrame + i, 1);
            }
            Block(l, r, &out[0][static_cast<size_t>(start)], &out[1][static_cast<size_t>(start)]);
            mFrame += kBlock;
        }
    }

private:
    float mRate;
    ModuleBench mBench;
    int64_t mFrame = 0;
};

inline Signal Sine(double inHz, double inAmplitude, double inRate)
{
    return [=](int64_t n, int) { return static_cast<float>(inAmplitude * std::sin(2.0 * kPi * inHz * n / inRate)); };
}

// Amplitude of the component at inHz in inValues[from..].
inline double AmplitudeAt(const std::vector<float>& inValues, size_t inFrom, double inHz, double inRate)
{
    double s = 0.0, c = 0.0;
    const size_t count = inValues.size() - inFrom;
    for (size_t n = inFrom; n < inValues.size(); ++n)
    {
        const double w = 2.0 * kPi * inHz * static_cast<double>(n) / inRate;
        s += inValues[n] * std::sin(w);
        c += inValues[n] * std::cos(w);
    }
    return 2.0 * std::sqrt(s * s + c * c) / static_cast<double>(count);
}

// Steady-state gain in dB of a sine of inHz through the rig (left channel).
inline double ToneGainDb(EffectRig& ioRig, double inHz, double inAmplitude = 0.25)
{
    const int64_t frames = 32 * 1024;
    std::vector<float> out[2];
    ioRig.Render(Sine(inHz, inAmplitude, ioRig.Rate()), frames, out);
    return 20.0 * std::log10(AmplitudeAt(out[0], frames / 2, inHz, ioRig.Rate()) / inAmplitude);
}

inline float Peak(const std::vector<float>& inValues)
{
    float peak = 0.0f;
    for (float v : inValues)
        peak = std::isfinite(v) && std::fabs(v) > peak ? std::fabs(v) : (std::isfinite(v) ? peak : INFINITY);
    return peak;
}

// Ten seconds of a loud noise-and-tone input with the parameters jumping to
// random and extreme raw values (including ones far outside 0..16256) every
// few blocks. Every output must be finite and below inCeiling.
inline void FuzzEffect(int32_t inType, int32_t inFirstIndex, int32_t inLastIndex, uint32_t inSeed, float inCeiling)
{
    EffectRig rig(inType);
    ASSERT_TRUE(rig.Bind());
    uint32_t x = inSeed;
    auto next = [&x]() { x = x * 1664525u + 1013904223u; return x; };
    const int32_t extremes[] = {0, kRawParameterMax, 8128, 1, -1, 32767, -32768, 16257, 15};
    const int64_t blocks = static_cast<int64_t>(10.0f * rig.Rate()) / kBlock;
    float l[kBlock], r[kBlock], ol[kBlock], orr[kBlock];
    float peak = 0.0f;
    int64_t bad = -1;
    RealtimeCounting counting; // setters and block processes: no heap, no locks
    for (int64_t b = 0; b < blocks && bad < 0; ++b)
    {
        if (b % 7 == 0)
        {
            const int32_t index = inFirstIndex + static_cast<int32_t>(next() % (inLastIndex - inFirstIndex + 1));
            const uint32_t pick = next();
            const int32_t raw = (pick & 3) == 0 ? static_cast<int32_t>(static_cast<int16_t>(next()))
                                                : ((pick & 3) == 1 ? extremes[next() % 9]
                                                                   : static_cast<int32_t>(next() % (kRawParameterMax + 1)));
            rig.Set(index, raw);
        }
        const float level = (b / 400) % 3 == 0 ? 1.0f : 0.3f;
        for (int i = 0; i < kBlock; ++i)
        {
            const float noise = static_cast<float>(static_cast<int32_t>(next())) * 4.656613e-10f;
            const float tone = std::sin(static_cast<float>((b * kBlock + i) % 4410) * 0.0142476f * 7.0f);
            l[i] = level * (0.7f * noise + 0.3f * tone);
            r[i] = level * (0.5f * tone - 0.5f * noise);
        }
        rig.Block(l, r, ol, orr);
        for (int i = 0; i < kBlock; ++i)
        {
            if (!std::isfinite(ol[i]) || !std::isfinite(orr[i]) || std::fabs(ol[i]) >= inCeiling
                || std::fabs(orr[i]) >= inCeiling)
                bad = b;
            peak = std::fmax(peak, std::fmax(std::fabs(ol[i]), std::fabs(orr[i])));
        }
    }
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_EQ(gFrees.load(), 0);
    EXPECT_EQ(gLocks.load(), 0);
    EXPECT_EQ(bad, -1) << "block with a non-finite or over-ceiling output; peak " << peak;
}

// A default record with the given stored words loaded through the loaders,
// against the default record with the same raw values set through the
// setter one index at a time: the fields and the sound must agree.
inline void ExpectLoaderMatchesSetter(int32_t inType, const std::vector<std::pair<int32_t, int32_t>>& inWords,
                                      const Signal& inSignal)
{
    EffectRig loaded(inType);
    EffectRig live(inType);
    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(inType);
    ASSERT_FALSE(stored.empty());
    for (const auto& word : inWords)
    {
        ModuleBench::PutStoredWord(&stored, word.first, word.second);
        live.Set(word.first, word.second);
    }
    ASSERT_TRUE(loaded.Bench().LoadStoredRecord(stored.data(), stored.size()));
    for (int32_t field = kFirstModuleFieldId; field < kCarriedEffectRecordWords; ++field)
        EXPECT_EQ(GetRecordInt(loaded.Record(), field), GetRecordInt(live.Record(), field)) << "field " << field;
    ASSERT_TRUE(loaded.Bind());
    ASSERT_TRUE(live.Bind());
    std::vector<float> a[2], b[2];
    loaded.Render(inSignal, 4096, a);
    live.Render(inSignal, 4096, b);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
}

// The effect carried by an Effect slot at full wet gives exactly the
// effect's own output; parameters reach it through the slot's index + 10.
inline void ExpectSlotCarries(int32_t inType, int32_t inIndex, int32_t inRaw, const Signal& inSignal)
{
    RegisterSoundModules();
    ModuleBenchOptions options;
    options.mCreateInstancePools = true;
    options.mCarriedType = inType;
    options.mSettledWet = true;
    ModuleBench slot(kModuleTypeId_EFFECT, options);
    ASSERT_TRUE(slot.IsValid());
    slot.SetParameter(9, kRawParameterMax); // wet 1
    slot.SetParameter(7, 0);               // not bypassed
    slot.SetParameter(inIndex + 10, inRaw);
    ASSERT_EQ(slot.Bind(), 0);
    EffectRig alone(inType);
    alone.Set(inIndex, inRaw);
    ASSERT_TRUE(alone.Bind());

    std::vector<float> reference[2];
    alone.Render(inSignal, 2048, reference);
    std::vector<float> carried[2];
    std::vector<float> input[2];
    for (int c = 0; c < 2; ++c)
    {
        input[c].resize(2048);
        for (int64_t n = 0; n < 2048; ++n)
            input[c][static_cast<size_t>(n)] = inSignal(n, c);
    }
    slot.SetStereoInput(BenchSignal::Audio(input[0]), BenchSignal::Audio(input[1]));
    slot.Process(2048 / kBlock);
    const std::vector<float>& left = slot.GetCapture(0);
    const std::vector<float>& right = slot.GetCapture(1);
    ASSERT_EQ(left.size(), reference[0].size());
    double maxDiff = 0.0, energy = 0.0;
    for (size_t n = 0; n < left.size(); ++n)
    {
        maxDiff = std::fmax(maxDiff, std::fabs(left[n] - reference[0][n]));
        maxDiff = std::fmax(maxDiff, std::fabs(right[n] - reference[1][n]));
        energy += std::fabs(reference[0][n]) + std::fabs(reference[1][n]);
    }
    EXPECT_GT(energy, 0.0);
    EXPECT_LT(maxDiff, 1e-6);
}

// 0.2 s of a tone at every supported rate: finite, bounded and not silent.
inline void ExpectRendersAtEveryRate(int32_t inType, const std::function<void(EffectRig&)>& inSetUp)
{
    for (float rate : kRates)
    {
        EffectRig rig(inType, rate);
        inSetUp(rig);
        ASSERT_TRUE(rig.Bind()) << rate;
        std::vector<float> out[2];
        rig.Render(Sine(440.0, 0.5, rate), static_cast<int64_t>(0.2f * rate) / kBlock * kBlock, out);
        const float peak = std::fmax(Peak(out[0]), Peak(out[1]));
        EXPECT_TRUE(std::isfinite(peak)) << rate;
        EXPECT_LT(peak, 16.0f) << rate;
        EXPECT_GT(peak, 1e-3f) << rate;
    }
}

// A loud burst, then two seconds of silence with flush-to-zero off: the
// outputs of the tail are all zero or normal numbers.
inline void ExpectNoDenormalsInTheTail(int32_t inType, const std::function<void(EffectRig&)>& inSetUp)
{
    dsp_test::ScopedDenormalsVisible visible;
    EffectRig rig(inType);
    inSetUp(rig);
    ASSERT_TRUE(rig.Bind());
    std::vector<float> out[2];
    rig.Render(Sine(700.0, 0.9, 44100.0), 4096, out);
    rig.Render([](int64_t, int) { return 0.0f; }, 88192, out);
    int64_t denormals = 0;
    for (int c = 0; c < 2; ++c)
        for (float v : out[c])
            denormals += dsp_test::IsZeroOrNormal(v) ? 0 : 1;
    EXPECT_EQ(denormals, 0);
}

} // namespace effect_test
} // namespace CORVANE_ZELKO_NUVO
