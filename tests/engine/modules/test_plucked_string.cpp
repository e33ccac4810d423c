// The plucked string: pitch across its range at two rates (every damping
// tap, and through "FM"), the loop gain below and above the point where the
// saturating term joins in, the bare excitation at damping 0, bounded output
// at every setting, the line slice of each voice and block, and the setter
// and loader.

#include "engine/modules/plucked_string.h"

#include "engine/module_bench.h"
#include "engine/modules/module_registration.h"
#include "engine/program/program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kFull = kRawParameterMax;
// Blocks before the excitation: the period and damping smoothers settle.
constexpr int kSettleBlocks = 400;

ModuleBenchOptions Options(float inRate, int32_t inVoice = 0, int32_t inBlock = -1)
{
    ModuleBenchOptions options;
    options.mSampleRate = inRate;
    options.mVoiceIndex = inVoice;
    options.mBlockId = inBlock;
    return options;
}

// The raw value whose frequency curve comes nearest to inHz.
int32_t FrequencyRaw(double inHz)
{
    const double x = std::log(inHz / kKarplusStrongMinFrequency) / std::log(1700.6803);
    return static_cast<int32_t>(std::lround(x * kFull));
}

// Samples: an impulse at the first frame after the settling blocks.
std::vector<float> Impulse(size_t inFrames, float inAmplitude)
{
    std::vector<float> samples(inFrames, 0.0f);
    samples[static_cast<size_t>(kSettleBlocks) * kKernelBlockFrames] = inAmplitude;
    return samples;
}

struct StringSetup
{
    float rate = 44100.0f;
    int32_t frequencyRaw = 8128;
    int32_t dampingRaw = kFull;
    int32_t poles = 0;
    int32_t noiseRaw = 0;
    float fm = 0.0f;   // control value on "FM" (none when 0)
    float damp = 0.0f; // control value on "DAMP" (none when 0)
    float impulse = 0.05f;
};

class StringRig
{
public:
    explicit StringRig(const StringSetup& inSetup, int32_t inVoice = 0, int32_t inBlock = -1)
        : mSetup(inSetup), mBench(kModuleTypeId_KARPLUS_STRONG, Options(inSetup.rate, inVoice, inBlock))
    {
        RegisterSoundModules();
        mBench.SetParameter(kKarplusStrongParam_FREQUENCY, inSetup.frequencyRaw);
        mBench.SetParameter(kKarplusStrongParam_DAMPING, inSetup.dampingRaw);
        mBench.SetParameter(kKarplusStrongParam_POLES, inSetup.poles);
        mBench.SetParameter(kKarplusStrongParam_NOISE, inSetup.noiseRaw);
    }

    ModuleBench& Bench() { return mBench; }

    float Frequency() { return GetRecordFloat(mBench.GetRecord(), kKarplusStrongField_FREQUENCY); }
    float Damping() { return GetRecordFloat(mBench.GetRecord(), kKarplusStrongField_DAMPING); }

    // Renders the settling blocks plus inFrames after the impulse; returns
    // the frames from the impulse on.
    std::vector<float> Pluck(size_t inFrames)
    {
        const size_t settle = static_cast<size_t>(kSettleBlocks) * kKernelBlockFrames;
        const int blocks = static_cast<int>((settle + inFrames) / kKernelBlockFrames) + 1;
        mBench.AddInput(kKarplusStrongInput_AUDIO,
                        BenchSignal::Audio(Impulse(static_cast<size_t>(blocks) * kKernelBlockFrames, mSetup.impulse)));
        if (mSetup.fm != 0.0f)
            mBench.AddInput(kKarplusStrongInput_FM, BenchSignal::Constant(mSetup.fm));
        if (mSetup.damp != 0.0f)
            mBench.AddInput(kKarplusStrongInput_DAMP, BenchSignal::Constant(mSetup.damp));
        EXPECT_EQ(mBench.Bind(), 0);
        mBench.Process(blocks);
        const std::vector<float>& all = mBench.GetCapture(kKarplusStrongOutput_OUT);
        return std::vector<float>(all.begin() + static_cast<std::ptrdiff_t>(settle),
                                  all.begin() + static_cast<std::ptrdiff_t>(settle + inFrames));
    }

private:
    StringSetup mSetup;
    ModuleBench mBench;
};

// |DFT|^2 of the Hann-windowed segment at inHz.
double WindowedPower(const std::vector<float>& inSignal, size_t inStart, size_t inCount, double inHz, double inRate)
{
    const double omega = 2.0 * kPi * inHz / inRate;
    std::complex<double> sum = 0.0;
    const std::complex<double> step = std::polar(1.0, -omega);
    std::complex<double> phasor = 1.0;
    for (size_t n = 0; n < inCount; ++n)
    {
        const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(n) / static_cast<double>(inCount));
        sum += window * static_cast<double>(inSignal[inStart + n]) * phasor;
        phasor *= step;
    }
    return std::norm(sum);
}

// The spectral peak within +/-2 % of inExpected (golden-section search).
double MeasureFundamental(const std::vector<float>& inSignal, size_t inStart, size_t inCount, double inExpected,
                          double inRate)
{
    const double ratio = 0.6180339887498949;
    double lo = inExpected * 0.98;
    double hi = inExpected * 1.02;
    double a = hi - ratio * (hi - lo);
    double b = lo + ratio * (hi - lo);
    double fa = WindowedPower(inSignal, inStart, inCount, a, inRate);
    double fb = WindowedPower(inSignal, inStart, inCount, b, inRate);
    for (int i = 0; i < 60; ++i)
    {
        if (fa > fb)
        {
            hi = b;
            b = a;
            fb = fa;
            a = hi - ratio * (hi - lo);
            fa = WindowedPower(inSignal, inStart, inCount, a, inRate);
        }
        else
        {
            lo = a;
            a = b;
            fa = fb;
            b = lo + ratio * (hi - lo);
            fb = WindowedPower(inSignal, inStart, inCount, b, inRate);
        }
    }
    return 0.5 * (lo + hi);
}

double Cents(double inMeasured, double inExpected)
{
    return 1200.0 * std::log2(inMeasured / inExpected);
}

// Small-signal gain of one trip round the loop with the bare tap (poles 0).
double LoopGain(double inDamping)
{
    const double tanhSlope = std::tanh(0.1) / 0.1; // the tanh table is linear below 0.1
    const double m = inDamping;
    const double drive = std::max(1.25 * m * m * m * m - 0.25, 0.0);
    return m * (0.99 * drive * tanhSlope + (1.0 - m));
}

double Peak(const std::vector<float>& inSignal)
{
    double peak = 0.0;
    for (float value : inSignal)
        peak = std::max(peak, static_cast<double>(std::fabs(value)));
    return peak;
}

} // namespace

TEST(PluckedString, PlaysInTuneAcrossItsRangeAtTwoRates)
{
    struct Case
    {
        double hz;
        int32_t poles;
        int32_t dampingRaw;
    };
    // Full damping tap for every note; softer ones where the loop still rings.
    const Case cases[] = {
        {30.0, 0, kFull},   {55.0, 1, kFull},   {110.0, 2, kFull},  {220.0, 0, kFull},  {440.0, 1, kFull},
        {440.0, 2, 14500},  {880.0, 0, kFull},  {880.0, 2, 15000},  {1760.0, 1, kFull}, {2500.0, 0, kFull},
        {3520.0, 2, kFull}, {5000.0, 1, kFull}, {7000.0, 0, kFull}, {10000.0, 2, kFull}, {14000.0, 0, kFull},
        {19000.0, 1, kFull},
    };
    for (float rate : {44100.0f, 96000.0f})
    {
        for (const Case& c : cases)
        {
            // Loops shorter than about six samples (above 7 kHz at 44.1 kHz)
            // decay within a few samples per trip and drift flat.
            if (rate / c.hz < 6.0)
                continue;
            StringSetup setup;
            setup.rate = rate;
            setup.frequencyRaw = FrequencyRaw(c.hz);
            setup.poles = c.poles;
            setup.dampingRaw = c.dampingRaw;
            StringRig rig(setup);
            const double expected = rig.Frequency();
            const double period = rate / expected;
            // Sixty periods, from the third one on (the impulse itself left out).
            const size_t start = static_cast<size_t>(std::ceil(2.0 * period));
            const size_t count = static_cast<size_t>(std::ceil(60.0 * period));
            const std::vector<float> out = rig.Pluck(start + count);
            const double measured = MeasureFundamental(out, start, count, expected, rate);
            SCOPED_TRACE(testing::Message() << "rate " << rate << " Hz " << expected << " poles " << c.poles
                                            << " damping " << rig.Damping());
            EXPECT_NEAR(Cents(measured, expected), 0.0, 2.0);
        }
    }
}

TEST(PluckedString, FmTransposesByTwelveSemitonesPerSixteenth)
{
    for (float rate : {48000.0f, 96000.0f})
    {
        for (float octaves : {-1.0f, 1.0f, 2.0f})
        {
            StringSetup setup;
            setup.rate = rate;
            setup.frequencyRaw = FrequencyRaw(220.0);
            setup.poles = 1;
            setup.fm = octaves * 12.0f / 192.0f;
            StringRig rig(setup);
            const double expected = rig.Frequency() * SemitonesToRatio(setup.fm * 192.0f);
            const double period = rate / expected;
            const size_t start = static_cast<size_t>(std::ceil(2.0 * period));
            const size_t count = static_cast<size_t>(std::ceil(60.0 * period));
            const std::vector<float> out = rig.Pluck(start + count);
            SCOPED_TRACE(testing::Message() << "rate " << rate << " octaves " << octaves);
            EXPECT_NEAR(Cents(MeasureFundamental(out, start, count, expected, rate), expected), 0.0, 2.0);
        }
    }
}

TEST(PluckedString, LowestNotesAtTheTopRateStayInsideTheLine)
{
    StringSetup setup;
    setup.rate = 192000.0f;
    setup.frequencyRaw = 0; // 11.76 Hz would need a period longer than the line
    StringRig rig(setup);
    const double period = kStringLineMaxDelay + 1.0;
    const double expected = setup.rate / period;
    const size_t start = static_cast<size_t>(2.0 * period);
    const size_t count = static_cast<size_t>(20.0 * period);
    const std::vector<float> out = rig.Pluck(start + count);
    EXPECT_NEAR(Cents(MeasureFundamental(out, start, count, expected, setup.rate), expected), 0.0, 2.0);
}

TEST(PluckedString, EachTripRoundTheLoopScalesByTheDampingGain)
{
    // Below about 0.669 only (1 - m) F carries the loop; above it the
    // saturating term joins in.
    for (int32_t raw : {7000, 9000, 11000, 12500, 14000, 16256})
    {
        StringSetup setup;
        setup.frequencyRaw = FrequencyRaw(220.0);
        setup.dampingRaw = raw;
        setup.impulse = 0.01f; // the tanh table is exactly linear here
        StringRig rig(setup);
        const double m = rig.Damping();
        const double gain = LoopGain(m);
        const double period = setup.rate / rig.Frequency();
        // Each window holds two returns of the pulse well inside it.
        const size_t window = static_cast<size_t>(std::lround(2.0 * period));
        const size_t first = static_cast<size_t>(std::lround(2.5 * period));
        const int trips = 3;
        const size_t second = static_cast<size_t>(std::lround((2.5 + trips) * period));
        const std::vector<float> out = rig.Pluck(second + window);
        const double omega = 2.0 * kPi * rig.Frequency() / setup.rate;
        auto amplitude = [&](size_t inStart) {
            std::complex<double> sum = 0.0;
            for (size_t n = inStart; n < inStart + window; ++n)
                sum += static_cast<double>(out[n]) * std::polar(1.0, -omega * static_cast<double>(n - inStart));
            return std::abs(sum);
        };
        const double expected = std::pow(gain, trips);
        SCOPED_TRACE(testing::Message() << "damping " << m << " gain " << gain);
        EXPECT_NEAR(amplitude(second) / amplitude(first), expected, expected * 0.01);
    }
}

TEST(PluckedString, WithoutDampingTheOutputIsTheExcitation)
{
    // Damping 0, poles 0: nothing returns round the loop and the envelope
    // of the noise term never rises, even at full noise.
    StringSetup setup;
    setup.dampingRaw = 0;
    setup.noiseRaw = kFull;
    StringRig rig(setup);
    std::vector<float> input(64 * kKernelBlockFrames);
    uint32_t seed = 12345u;
    for (float& value : input)
    {
        seed = seed * 196314165u + 907633515u;
        value = static_cast<float>(static_cast<int32_t>(seed)) * 4.656613e-10f;
    }
    rig.Bench().AddInput(kKarplusStrongInput_AUDIO, BenchSignal::Audio(input));
    ASSERT_EQ(rig.Bench().Bind(), 0);
    rig.Bench().Process(64);
    const std::vector<float>& out = rig.Bench().GetCapture(kKarplusStrongOutput_OUT);
    ASSERT_EQ(out.size(), input.size());
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_EQ(out[n], input[n]) << "frame " << n;
}

TEST(PluckedString, OutputStaysFiniteAndBoundedAtEverySetting)
{
    // A loud noise excitation, every tap, the ends of every curve and of the
    // two modulation inputs.
    std::vector<float> noise(4096);
    uint32_t seed = 777u;
    for (float& value : noise)
    {
        seed = seed * 196314165u + 907633515u;
        value = static_cast<float>(static_cast<int32_t>(seed)) * 4.656613e-10f;
    }
    for (float rate : {44100.0f, 192000.0f})
        for (int32_t damping : {0, 8128, 11000, kFull})
            for (int32_t noiseRaw : {0, kFull})
                for (int32_t poles : {0, 1, 2})
                    for (int32_t frequency : {0, 8128, kFull})
                        for (float fm : {-1.0f, 0.0f, 1.0f})
                            for (float damp : {-1.0f, 0.0f, 1.0f})
                            {
                                ModuleBench bench(kModuleTypeId_KARPLUS_STRONG, Options(rate));
                                RegisterSoundModules();
                                bench.SetParameter(kKarplusStrongParam_DAMPING, damping);
                                bench.SetParameter(kKarplusStrongParam_NOISE, noiseRaw);
                                bench.SetParameter(kKarplusStrongParam_POLES, poles);
                                bench.SetParameter(kKarplusStrongParam_FREQUENCY, frequency);
                                bench.AddInput(kKarplusStrongInput_AUDIO, BenchSignal::Audio(noise));
                                bench.AddInput(kKarplusStrongInput_FM, BenchSignal::Constant(fm));
                                bench.AddInput(kKarplusStrongInput_DAMP, BenchSignal::Constant(damp));
                                ASSERT_EQ(bench.Bind(), 0);
                                bench.Process(60);
                                const std::vector<float>& out = bench.GetCapture(kKarplusStrongOutput_OUT);
                                double peak = 0.0;
                                for (float value : out)
                                {
                                    ASSERT_TRUE(std::isfinite(value));
                                    peak = std::max(peak, static_cast<double>(std::fabs(value)));
                                }
                                // |loop| <= 0.99 + 0.75 |input| over (1 - 0.75), input within 1.
                                EXPECT_LT(peak, 8.0) << "damping " << damping << " noise " << noiseRaw << " poles "
                                                     << poles << " frequency " << frequency << " fm " << fm
                                                     << " damp " << damp;
                            }
}

TEST(PluckedString, PolesAboveTwoActAsTwoEvenWhenStoredDirectly)
{
    auto render = [](int32_t inStoredPoles) {
        StringSetup setup;
        setup.dampingRaw = 14000;
        StringRig rig(setup);
        SetRecordInt(rig.Bench().GetRecord(), kKarplusStrongField_POLES, inStoredPoles);
        return rig.Pluck(2048);
    };
    EXPECT_EQ(render(2), render(99));
    EXPECT_EQ(render(0), render(-5));
    EXPECT_NE(render(0), render(2));
}

TEST(PluckedString, EachVoiceAndBlockPlaysInItsOwnSliceOfTheKernelBlock)
{
    StringSetup setup;
    StringRig rig(setup, 5, kKarplusStrongFirstBlock + 1);
    rig.Pluck(1024);
    const float* const arena = rig.Bench().GetGlobals()->mScratchArena;
    const size_t own = static_cast<size_t>(5 * 2 + 1) * kStringLineLength;
    bool ownTouched = false;
    for (size_t n = 0; n < static_cast<size_t>(kStringLineCount) * kStringLineLength; ++n)
    {
        const bool inside = n >= own && n < own + kStringLineLength;
        if (inside)
            ownTouched = ownTouched || arena[n] != 0.0f;
        else
            ASSERT_EQ(arena[n], 0.0f) << "outside the slice at " << n;
    }
    EXPECT_TRUE(ownTouched);

    // A voice the kernel does not have gets no slice and plays silence.
    StringRig stray(setup, 40);
    const std::vector<float> out = stray.Pluck(1024);
    EXPECT_EQ(Peak(out), 0.0);
    const float* const strayArena = stray.Bench().GetGlobals()->mScratchArena;
    for (size_t n = 0; n < kKernelScratchFloats; ++n)
        ASSERT_EQ(strayArena[n], 0.0f);
}

TEST(PluckedString, BindClearsTheLineAndResetClearsItToo)
{
    StringSetup setup;
    StringRig rig(setup);
    rig.Pluck(512);
    ModuleInstance* const instance = rig.Bench().GetInstance();
    KarplusStrongState* const state = GetKarplusStrongState(instance);
    ASSERT_NE(state, nullptr);
    auto lineEnergy = [&]() {
        double sum = 0.0;
        for (int n = 0; n < kStringLineLength; ++n)
            sum += std::fabs(state->mLine.mBuffer[n]);
        return sum;
    };
    ASSERT_GT(lineEnergy(), 0.0);
    KarplusStrong_Reset(instance);
    EXPECT_EQ(lineEnergy(), 0.0);

    rig.Bench().ClearInputs();
    rig.Bench().AddInput(kKarplusStrongInput_AUDIO, BenchSignal::Audio({0.25f}));
    rig.Bench().Process(8);
    ASSERT_GT(lineEnergy(), 0.0);
    instance->mFlags |= kModuleKeepStateFlag;
    const uint32_t noise = state->mNoiseState;
    const float smoothed = state->mPeriodSmooth2;
    ASSERT_EQ(KarplusStrong_Bind(instance, rig.Bench().GetRecord(), 0, kModuleTypeId_KARPLUS_STRONG,
                                 rig.Bench().GetGlobals()),
              0);
    EXPECT_EQ(lineEnergy(), 0.0);
    EXPECT_EQ(state->mOnePole, 0.0f);
    EXPECT_EQ(state->mTwoPole, 0.0f);
    EXPECT_EQ(state->mNoiseState, noise);      // kept
    EXPECT_EQ(state->mPeriodSmooth2, smoothed); // kept
}

TEST(PluckedString, WithoutAudioInputTheOutputIsSilent)
{
    ModuleBench bench(kModuleTypeId_KARPLUS_STRONG, Options(44100.0f));
    RegisterSoundModules();
    bench.AddInput(kKarplusStrongInput_FM, BenchSignal::Constant(0.5f));
    ASSERT_EQ(bench.Bind(), 0);
    bench.Process(4);
    EXPECT_EQ(Peak(bench.GetCapture(kKarplusStrongOutput_OUT)), 0.0);
}

TEST(PluckedString, SetterMapsEachParameterAndReportsOnePair)
{
    struct Case
    {
        int32_t index;
        int32_t raw;
        int32_t field;
        float value;
        float display;
        ParameterUnitCode unit;
        bool isInt;
    };
    const float noiseTop = 1999.9998779f * 0.001f - 0.001f;
    const Case cases[] = {
        {kKarplusStrongParam_NOISE, 0, kKarplusStrongField_NOISE, 0.0f, 0.0f, 13, false},
        {kKarplusStrongParam_NOISE, kFull, kKarplusStrongField_NOISE, noiseTop, noiseTop, 13, false},
        {kKarplusStrongParam_DAMPING, 0, kKarplusStrongField_DAMPING, 0.0f, 0.0f, 11, false},
        {kKarplusStrongParam_DAMPING, kFull, kKarplusStrongField_DAMPING, 0.99f, 99.0f, 11, false},
        {kKarplusStrongParam_FREQUENCY, 0, kKarplusStrongField_FREQUENCY, 11.76f, 11.76f, 15, false},
        {kKarplusStrongParam_FREQUENCY, kFull, kKarplusStrongField_FREQUENCY, 20000.0f, 20000.0f, 15, false},
        {kKarplusStrongParam_POLES, 1, kKarplusStrongField_POLES, 1.0f, 1.0f, 13, true},
        {kKarplusStrongParam_POLES, 7, kKarplusStrongField_POLES, 2.0f, 2.0f, 13, true},
        {kKarplusStrongParam_POLES, -3, kKarplusStrongField_POLES, 0.0f, 0.0f, 13, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " raw " << c.raw);
        std::vector<uint32_t> record(10, 0);
        float display = -1.0f;
        ParameterUnitCode unit = -1;
        int32_t ids[4] = {};
        int32_t values[4] = {};
        KarplusStrong_SetParameter(c.raw, c.index, &display, &unit, ids, values, record.data(), nullptr);
        EXPECT_EQ(ids[0], c.field);
        EXPECT_EQ(ids[1], 0);
        EXPECT_EQ(unit, c.unit);
        EXPECT_NEAR(display, c.display, std::fabs(c.display) * 2e-5f + 1e-6f);
        if (c.isInt)
        {
            EXPECT_EQ(GetRecordInt(record.data(), c.field), static_cast<int32_t>(c.value));
            EXPECT_EQ(values[0], static_cast<int32_t>(c.value));
        }
        else
        {
            EXPECT_NEAR(GetRecordFloat(record.data(), c.field), c.value, std::fabs(c.value) * 2e-5f + 1e-6f);
            EXPECT_EQ(values[0], GetRecordInt(record.data(), c.field));
        }
    }
    // Mid damping takes the lower branch: 0.01 * 50.1 - 0.01.
    EXPECT_NEAR(KarplusStrong_MapDamping(0.5f), 0.491f, 1e-6f);
    EXPECT_NEAR(KarplusStrong_MapDamping(0.75f), 1.0f - 0.01f * std::sqrt(50.0f), 1e-6f);

    // An index it does not handle touches nothing.
    std::vector<uint32_t> record(10, 0xABABABABu);
    float display = -1.0f;
    ParameterUnitCode unit = -1;
    int32_t ids[4] = {};
    int32_t values[4] = {};
    KarplusStrong_SetParameter(100, 6, &display, &unit, ids, values, record.data(), nullptr);
    EXPECT_EQ(display, -1.0f);
    EXPECT_EQ(unit, -1);
    EXPECT_EQ(ids[0], 0);
    for (uint32_t word : record)
        EXPECT_EQ(word, 0xABABABABu);
}

TEST(PluckedString, LoaderGivesTheSetterStateAndTheVersion)
{
    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_KARPLUS_STRONG);
    ASSERT_GE(stored.size(), 22u);
    ModuleBench::PutStoredWord(&stored, 7, 15000);
    ModuleBench::PutStoredWord(&stored, 8, 9000);
    ModuleBench::PutStoredWord(&stored, 9, 4000);
    ModuleBench::PutStoredWord(&stored, 10, 5);
    stored[1] = 3; // version byte

    std::vector<uint32_t> loaded(10, 0);
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&KarplusStrong_LoadRecord, stored, loaded.data(), nullptr));
    std::vector<uint32_t> set(10, 0);
    KarplusStrong_SetParameter(15000, kKarplusStrongParam_DAMPING, nullptr, nullptr, nullptr, nullptr, set.data(), nullptr);
    KarplusStrong_SetParameter(9000, kKarplusStrongParam_NOISE, nullptr, nullptr, nullptr, nullptr, set.data(), nullptr);
    KarplusStrong_SetParameter(4000, kKarplusStrongParam_FREQUENCY, nullptr, nullptr, nullptr, nullptr, set.data(), nullptr);
    KarplusStrong_SetParameter(5, kKarplusStrongParam_POLES, nullptr, nullptr, nullptr, nullptr, set.data(), nullptr);
    for (int field = kKarplusStrongField_NOISE; field <= kKarplusStrongField_POLES; ++field)
        EXPECT_EQ(loaded[static_cast<size_t>(field)], set[static_cast<size_t>(field)]) << "field " << field;
    EXPECT_EQ(GetRuntimeRecordHeader(loaded.data())->mReserved0, 3);
}
