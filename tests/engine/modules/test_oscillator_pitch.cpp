// Pitch and level of the rendered oscillator, measured from the signal
// itself: the phase of the fundamental, tracked window by window, gives its
// frequency to a small fraction of a cent.

#include "engine/module_bench.h"
#include "engine/modules/module_registration.h"
#include "engine/modules/oscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

namespace CORVANE_ZELKO_NUVO
{
namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr int kParamModel = 5;
constexpr int kParamWave = 12;

double MidiFrequency(int inNote)
{
    return 440.0 * std::pow(2.0, (inNote - 69) / 12.0);
}

double Cents(double inMeasured, double inExpected)
{
    return 1200.0 * std::log2(inMeasured / inExpected);
}

struct Fundamental
{
    double frequency = 0.0;
    double amplitude = 0.0; // mean amplitude of the fundamental
    double rms = 0.0;       // of the whole signal
};

// Hann windows four expected periods long, two periods apart: the phase of
// the fundamental at the expected frequency drifts by (f - expected) per
// second; a line fitted through the unwrapped phases gives f. The windows
// resolve +-25% around the guess; the amplitude tells a fundamental that is
// really there from an alias.
Fundamental MeasureFundamental(const std::vector<float>& inSignal, size_t inFirst, double inRate, double inGuess)
{
    Fundamental result;
    const size_t length = std::max<size_t>(64, static_cast<size_t>(std::lround(4.0 * inRate / inGuess)));
    const size_t hop = length / 2;
    const double w0 = 2.0 * kPi * inGuess / inRate;
    std::vector<std::complex<double>> kernel(length);
    double windowSum = 0.0;
    for (size_t n = 0; n < length; ++n)
    {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * kPi * (n + 0.5) / length);
        kernel[n] = hann * std::polar(1.0, -w0 * n);
        windowSum += hann;
    }
    std::vector<double> times;
    std::vector<double> phases;
    double previous = 0.0;
    double unwrapped = 0.0;
    double amplitude = 0.0;
    for (size_t t = inFirst; t + length <= inSignal.size(); t += hop)
    {
        std::complex<double> sum = 0.0;
        for (size_t n = 0; n < length; ++n)
            sum += kernel[n] * static_cast<double>(inSignal[t + n]);
        sum *= std::polar(1.0, -w0 * static_cast<double>(t));
        const double phase = std::arg(sum);
        if (phases.empty())
            unwrapped = phase;
        else
        {
            double d = phase - previous;
            while (d > kPi)
                d -= 2.0 * kPi;
            while (d <= -kPi)
                d += 2.0 * kPi;
            unwrapped += d;
        }
        previous = phase;
        times.push_back(static_cast<double>(t) + 0.5 * length);
        phases.push_back(unwrapped);
        amplitude += 2.0 * std::abs(sum) / windowSum;
    }
    if (phases.size() < 3)
        return result;
    double mt = 0.0, mp = 0.0;
    for (size_t k = 0; k < phases.size(); ++k)
    {
        mt += times[k];
        mp += phases[k];
    }
    mt /= phases.size();
    mp /= phases.size();
    double num = 0.0, den = 0.0;
    for (size_t k = 0; k < phases.size(); ++k)
    {
        num += (times[k] - mt) * (phases[k] - mp);
        den += (times[k] - mt) * (times[k] - mt);
    }
    result.frequency = inGuess + (num / den) * inRate / (2.0 * kPi);
    result.amplitude = amplitude / phases.size();
    double square = 0.0;
    for (size_t n = inFirst; n < inSignal.size(); ++n)
        square += static_cast<double>(inSignal[n]) * inSignal[n];
    result.rms = std::sqrt(square / (inSignal.size() - inFirst));
    return result;
}

struct Render
{
    int waveform = kOscillatorWaveform_SAW;
    int model = 0;
    float rate = 44100.0f;
    float fm = 0.0f; // pitch input, 48 semitones per 1.0
};

std::vector<float> RenderAudio(const Render& inRender, int inBlocks, int inPin = kOscillatorOutput_AUDIO)
{
    RegisterSoundModules();
    ModuleBenchOptions options;
    options.mSampleRate = inRender.rate;
    ModuleBench bench(kModuleTypeId_OSCILLATOR, options);
    EXPECT_TRUE(bench.IsValid());
    bench.SetParameter(kParamModel, inRender.model);
    bench.SetParameter(kParamWave, inRender.waveform);
    bench.AddInput(kOscillatorInput_FM, BenchSignal::Constant(inRender.fm));
    EXPECT_EQ(bench.Bind(), 0);
    bench.Process(inBlocks);
    return bench.GetCapture(inPin);
}

int BlocksFor(double inSeconds, float inRate)
{
    return static_cast<int>(inSeconds * inRate / kKernelBlockFrames) + 1;
}

// ---------------------------------------------------------------------------

struct PitchCase
{
    int waveform;
    const char* name;
};

constexpr PitchCase kWaveforms[] = {
    {kOscillatorWaveform_SAW, "saw"},      {kOscillatorWaveform_SQUARE, "square"},
    {kOscillatorWaveform_SINE, "sine"},    {kOscillatorWaveform_TRI, "triangle"},
    {kOscillatorWaveform_TRI_SAW, "tri-saw"},
};
constexpr int kNotes[] = {24, 48, 60, 69, 96};
constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f};

// Every waveform under every model (control-rate band-limited steps for
// models 1-7, differentiated parabolas for model 0 and the triangles) lands
// within a cent of the note, at every rate.
TEST(OscillatorPitch, EveryWaveformAndModelIsInTuneAtEveryRate)
{
    double worst = 0.0;
    for (const PitchCase& wave : kWaveforms)
        for (int model = 0; model < kOscillatorModelCount; ++model)
            for (float rate : kRates)
                for (int note : kNotes)
                {
                    Render render;
                    render.waveform = wave.waveform;
                    render.model = model;
                    render.rate = rate;
                    render.fm = static_cast<float>(note - 60) / 48.0f;
                    const double expected = MidiFrequency(note);
                    const double seconds = std::max(0.5, 40.0 / expected);
                    const std::vector<float> audio = RenderAudio(render, BlocksFor(seconds + 0.05, rate));
                    const Fundamental measured =
                        MeasureFundamental(audio, static_cast<size_t>(0.05 * rate), rate, expected);
                    const double cents = Cents(measured.frequency, expected);
                    SCOPED_TRACE(testing::Message() << wave.name << " model " << model << " rate " << rate
                                                    << " note " << note << ": " << measured.frequency << " Hz");
                    EXPECT_LT(std::fabs(cents), 1.0);
                    EXPECT_GT(measured.amplitude, 0.3 * measured.rms);
                    worst = std::max(worst, std::fabs(cents));
                }
    std::printf("worst pitch error %.4f cents\n", worst);
}

// The triangle's integrator is scaled by the sample rate: the same note has
// the same level (and stays clear of the clamp) at every rate.
TEST(OscillatorPitch, TriangleLevelIsTheSameAtEveryRate)
{
    for (int note : {48, 69, 84})
    {
        double reference = 0.0;
        for (float rate : kRates)
        {
            Render render;
            render.waveform = kOscillatorWaveform_TRI;
            render.rate = rate;
            render.fm = static_cast<float>(note - 60) / 48.0f;
            const std::vector<float> audio = RenderAudio(render, BlocksFor(0.5, rate));
            const size_t first = static_cast<size_t>(0.1 * rate);
            double square = 0.0;
            float peak = 0.0f;
            for (size_t n = first; n < audio.size(); ++n)
            {
                square += static_cast<double>(audio[n]) * audio[n];
                peak = std::max(peak, std::fabs(audio[n]));
            }
            const double rms = std::sqrt(square / (audio.size() - first));
            SCOPED_TRACE(testing::Message() << "note " << note << " rate " << rate << " rms " << rms);
            EXPECT_LT(peak, 0.749f); // never flattened by the clamp
            if (reference == 0.0)
                reference = rms;
            else
                EXPECT_NEAR(rms / reference, 1.0, 0.02);
        }
    }
}

// The band-limited saw is centred at every rate, high notes included.
TEST(OscillatorPitch, ControlRateSawHasNoOffsetAtAnyRate)
{
    for (float rate : kRates)
        for (int note : {60, 96})
        {
            Render render;
            render.model = 1;
            render.rate = rate;
            render.fm = static_cast<float>(note - 60) / 48.0f;
            const std::vector<float> audio = RenderAudio(render, BlocksFor(0.5, rate));
            // A whole number of periods.
            const double period = rate / MidiFrequency(note);
            const size_t first = static_cast<size_t>(0.1 * rate);
            const size_t count = static_cast<size_t>(std::floor((audio.size() - first) / period) * period);
            double sum = 0.0;
            for (size_t n = first; n < first + count; ++n)
                sum += audio[n];
            SCOPED_TRACE(testing::Message() << "rate " << rate << " note " << note);
            EXPECT_LT(std::fabs(sum / count), 0.1);
        }
}

// A slave hard-synced to a master plays at the master's pitch.
TEST(OscillatorPitch, HardSyncFollowsTheMaster)
{
    RegisterSoundModules();
    for (int waveform : {kOscillatorWaveform_SAW, kOscillatorWaveform_SQUARE})
        for (int model : {0, 1})
        {
            const float rate = 48000.0f;
            Render master;
            master.rate = rate;
            master.fm = 7.0f / 48.0f; // G4
            const int blocks = BlocksFor(0.6, rate);
            const std::vector<float> sync = RenderAudio(master, blocks, kOscillatorOutput_SYNC);
            int restarts = 0;
            for (float value : sync)
            {
                EXPECT_GE(value, 0.0f);
                EXPECT_LE(value, 64.0f);
                restarts += value > 0.0f ? 1 : 0;
            }
            EXPECT_NEAR(restarts, MidiFrequency(67) * blocks * 32 / rate, 2.0);

            ModuleBenchOptions options;
            options.mSampleRate = rate;
            ModuleBench slave(kModuleTypeId_OSCILLATOR, options);
            slave.SetParameter(kParamModel, model);
            slave.SetParameter(kParamWave, waveform);
            slave.AddInput(kOscillatorInput_FM, BenchSignal::Constant(12.0f / 48.0f)); // C5 on its own
            slave.AddInput(kOscillatorInput_SYNC, BenchSignal::Audio(sync));
            ASSERT_EQ(slave.Bind(), 0);
            slave.Process(blocks);
            const Fundamental measured =
                MeasureFundamental(slave.GetCapture(kOscillatorOutput_AUDIO), 4800, rate, MidiFrequency(67));
            SCOPED_TRACE(testing::Message() << "waveform " << waveform << " model " << model);
            EXPECT_LT(std::fabs(Cents(measured.frequency, MidiFrequency(67))), 1.0);
            EXPECT_GT(measured.amplitude, 0.2 * measured.rms);
        }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
