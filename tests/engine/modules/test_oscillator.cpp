// The Oscillator's setter, loader and bind fields, its inputs (AM, PWM, FM
// limits), waveform choice and sync output, and its safety with stored
// values far outside their tables.

#include "engine/module_bench.h"
#include "engine/modules/module_registration.h"
#include "engine/modules/oscillator.h"
#include "engine/program/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace CORVANE_ZELKO_NUVO
{
namespace
{

// Drives the oscillator through a bench that stands in for the engine. A test builds a
// ModuleBench, changes the parameter record through Set or by writing fields directly, adds input
// signals, then calls Bind and Process and inspects the captured output blocks. Record changes and
// inputs come before Bind, because binding derives rate and filter fields from the record; a write
// after it is a deliberate exception. The setter and loader tests stop at the record and render
// nothing. Blocks are 32 samples long, which is why skip counts and durations are written as
// multiples or quotients of 32.
constexpr int kParamModel = 5;
constexpr int kParamRange = 7;
constexpr int kParamWidth = 8;
constexpr int kParamFine = 9;
constexpr int kParamCoarse = 10;
constexpr int kParamWave = 12;
constexpr int kParamWave2 = 13;
constexpr int kParamPwmOn = 20;
constexpr int kParamPwmRate = 21;
constexpr int kParamPwmAmount = 22;

// Holds what one setter call reports back. Display and unit start at -1 so an untouched result
// stands out, and the id list starts at zero, so the tests read an id of 0 as "no update in this
// slot".
struct SetterCall
{
    float display = -1.0f;
    ParameterUnitCode unit = -1;
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};
};

// Takes the index before the raw value, while Oscillator_SetParameter takes the raw value first.
// The call both changes the record and fills in the list of updates, so tests can check either
// side, and later calls see what earlier ones stored.
SetterCall Set(void* ioRecord, int32_t inIndex, int32_t inRaw)
{
    SetterCall call;
    Oscillator_SetParameter(inRaw, inIndex, &call.display, &call.unit, call.ids, call.values, ioRecord, nullptr);
    return call;
}

// Float fields travel in the integer update list as bit patterns. Copying the bytes recovers the
// number without a numeric conversion and without breaking the aliasing rules.
float AsFloat(int32_t inBits)
{
    float value;
    std::memcpy(&value, &inBits, 4);
    return value;
}

class OscillatorTest : public testing::Test
{
protected:
    // Runs before each test, so registration happens repeatedly in one process and has to tolerate
    // that.
    void SetUp() override { RegisterSoundModules(); }

    // Uses EXPECT because gtest's ASSERT macros need a function returning void; an invalid bench
    // is recorded as a failure but still returned.
    static std::unique_ptr<ModuleBench> MakeBench(float inRate = 44100.0f)
    {
        ModuleBenchOptions options;
        options.mSampleRate = inRate;
        auto bench = std::make_unique<ModuleBench>(kModuleTypeId_OSCILLATOR, options);
        EXPECT_TRUE(bench->IsValid());
        return bench;
    }

    static void* Record(ModuleBench& inBench) { return inBench.GetRecord(); }

    // Drops the first inSkip samples so that start-up ramps do not affect a measurement. The skip
    // is held to the length, so a short capture gives an empty vector instead of an iterator past
    // the end.
    static std::vector<float> Tail(const std::vector<float>& inValues, size_t inSkip)
    {
        return std::vector<float>(inValues.begin() + static_cast<std::ptrdiff_t>(std::min(inSkip, inValues.size())),
                                  inValues.end());
    }

    // A NaN compares false inside std::max and is passed over, so a low peak alone does not prove
    // good output. Tests that feed extreme values check AllFinite as well.
    static float Peak(const std::vector<float>& inValues)
    {
        float peak = 0.0f;
        for (float v : inValues)
            peak = std::max(peak, std::fabs(v));
        return peak;
    }

    static bool AllFinite(const std::vector<float>& inValues)
    {
        return std::all_of(inValues.begin(), inValues.end(), [](float v) { return std::isfinite(v); });
    }

    // Share of samples above the midpoint of the signal's range.
    static double HighShare(const std::vector<float>& inValues)
    {
        // Measuring against the midpoint makes the result independent of level and DC offset:
        // samples 0, 1, 1, 1 have midpoint 0.5 and give 0.75. The input must not be empty, and a
        // constant signal gives 0 because the comparison is strict.
        const auto [low, high] = std::minmax_element(inValues.begin(), inValues.end());
        const float mid = 0.5f * (*low + *high);
        size_t count = 0;
        for (float v : inValues)
            count += v > mid ? 1 : 0;
        return static_cast<double>(count) / inValues.size();
    }
};

// ---------------------------------------------------------------------------
// Setter and loader

TEST_F(OscillatorTest, DefaultRecordLoadsToConcertPitchSaw)
{
    auto bench = MakeBench();
    void* record = Record(*bench);
    EXPECT_EQ(GetRecordInt(record, kOscillatorField_MODEL), 0);
    EXPECT_EQ(GetRecordInt(record, kOscillatorField_WAVEFORM), kOscillatorWaveform_SAW);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kOscillatorField_RANGE), 0.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kOscillatorField_FINE_TUNE), 1.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kOscillatorField_COARSE_TUNE), 1.0f);
    // With range 0 and both tunings at ratio 1, only the fixed 0.5946 is left of the frequency
    // product.
    EXPECT_NEAR(GetRecordFloat(record, kOscillatorField_FREQUENCY_FACTOR), 0.5946f, 1e-6f);
    // The default width is stored as raw 8000 of 16256, about 0.492, so it is slightly off centre
    // before the model 0 curve is applied.
    EXPECT_NEAR(GetRecordFloat(record, kOscillatorField_WIDTH), Oscillator_MapPulseWidth(0, 8000.0f / 16256.0f), 1e-6f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kOscillatorField_MODEL_CONSTANT), 0.2973f);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(GetRecordInt(record, kOscillatorField_EXTRA_WAVEFORM + k), kOscillatorWaveform_OFF);
    EXPECT_NEAR(GetRecordFloat(record, kOscillatorField_PWM_RATE), Oscillator_MapPwmRate(0.5f), 1e-5f);
}

TEST_F(OscillatorTest, TuningParametersReportRatioAndFactor)
{
    auto bench = MakeBench();
    void* record = Record(*bench);

    // The calls in this test build on one another in the same record: fine stays at +1 semitone
    // and coarse at -24 when the range is changed, and the final product includes all three.
    SetterCall fine = Set(record, kParamFine, kRawParameterMax); // +1 semitone
    EXPECT_NEAR(fine.display, std::pow(2.0f, 1.0f / 12.0f), 1e-4f);
    EXPECT_EQ(fine.unit, 13);
    EXPECT_EQ(fine.ids[0], kOscillatorField_FINE_TUNE);
    EXPECT_EQ(fine.ids[1], kOscillatorField_FREQUENCY_FACTOR);

    // Coarse displays semitones but stores a ratio, 2^(-24/12) = 0.25, whereas fine displays the
    // ratio itself.
    SetterCall coarse = Set(record, kParamCoarse, 0); // -24 semitones
    EXPECT_FLOAT_EQ(coarse.display, -24.0f);
    EXPECT_EQ(coarse.unit, 6);
    EXPECT_NEAR(AsFloat(coarse.values[0]), 0.25f, 1e-5f);

    // Range displays the octave number but stores semitones, 12 per octave.
    SetterCall range = Set(record, kParamRange, 1);
    EXPECT_FLOAT_EQ(range.display, 1.0f);
    EXPECT_FLOAT_EQ(AsFloat(range.values[0]), 12.0f);
    // Field 22 is always ratio(range) * fine * 0.5946 * coarse.
    const float expected = SemitonesToRatio(12.0f) * std::pow(2.0f, 1.0f / 12.0f) * 0.5946f * 0.25f;
    // The numbers are 2 * 1.0595 * 0.5946 * 0.25, about 0.315. The tolerance is scaled by the
    // expected value, which makes it relative. The same factor must appear in the update list and
    // in the record.
    EXPECT_NEAR(AsFloat(range.values[1]), expected, 1e-4f * expected);
    EXPECT_NEAR(GetRecordFloat(record, kOscillatorField_FREQUENCY_FACTOR), expected, 1e-4f * expected);
}

TEST_F(OscillatorTest, CurvesFollowTheModel)
{
    struct Case
    {
        int model;
        float x;
        float width;
    };
    // The last two rows go outside the models: 99 gives the value of model 7 and -4 that of model
    // 0, so a model number is held to the nearest end before it picks a curve.
    const Case cases[] = {{0, 0.0f, 0.02f}, {0, 0.5f, 0.50f},      {0, 1.0f, 0.98f}, {2, 0.0f, 0.46f},
                          {2, 1.0f, 0.94f}, {7, 0.0f, 0.5040864f}, {7, 1.0f, 0.9701198f},
                          {99, 0.0f, 0.5040864f}, {-4, 1.0f, 0.98f}};
    for (const Case& c : cases)
        EXPECT_NEAR(Oscillator_MapPulseWidth(c.model, c.x), c.width, 1e-6f) << c.model << " " << c.x;
    EXPECT_NEAR(Oscillator_MapPwmRate(0.0f), 0.04192169f, 1e-7f);
    EXPECT_NEAR(Oscillator_MapPwmRate(1.0f), 50.0f, 1e-5f);
    // An input above 1 gives the same 50 Hz as 1, so the curve does not run on past its end.
    EXPECT_NEAR(Oscillator_MapPwmRate(2.0f), 50.0f, 1e-5f);

    // Under model 2 the range is an index into 0, 7, 12, 19, 24, held to the
    // list: the low range (-3) and anything above 4 stay inside it.
    const float intervals[] = {0.0f, 7.0f, 12.0f, 19.0f, 24.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(Oscillator_MapRange(2, static_cast<float>(i)), intervals[i]);
    EXPECT_FLOAT_EQ(Oscillator_MapRange(2, -3.0f), 0.0f);
    EXPECT_FLOAT_EQ(Oscillator_MapRange(2, 32767.0f), 24.0f);
    // A NaN passes through ordinary clamping comparisons unpredictably and has no defined
    // conversion to an integer, so it must be turned into index 0 before the lookup.
    EXPECT_FLOAT_EQ(Oscillator_MapRange(2, std::nanf("")), 0.0f);
    // Model 0 has no interval list: the octave number is simply multiplied by 12, and negative
    // octaves are kept.
    EXPECT_FLOAT_EQ(Oscillator_MapRange(0, -3.0f), -36.0f);
}

TEST_F(OscillatorTest, Model3TurnsRectanglesIntoSquaresOfTheirWidth)
{
    auto bench = MakeBench();
    void* record = Record(*bench);
    // The model has to be stored before the waveform, because the setter reads it from the record
    // to decide whether a rectangle is rewritten.
    Set(record, kParamModel, 3);
    SetterCall wide = Set(record, kParamWave, kOscillatorWaveform_WIDE_RECT);
    EXPECT_EQ(wide.ids[0], kOscillatorField_WAVEFORM);
    EXPECT_EQ(wide.values[0], kOscillatorWaveform_SQUARE);
    EXPECT_EQ(wide.ids[1], kOscillatorField_WIDTH);
    EXPECT_FLOAT_EQ(AsFloat(wide.values[1]), 0.29f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kOscillatorField_WIDTH), 0.29f);

    // The extra slots take the same rule on a version-3 record...
    SetterCall narrow = Set(record, kParamWave2, kOscillatorWaveform_NAR_RECT);
    // The width arrives as a second update alongside the waveform, 0.17 for the narrow rectangle
    // against 0.29 for the wide one.
    EXPECT_EQ(narrow.values[0], kOscillatorWaveform_SQUARE);
    EXPECT_FLOAT_EQ(AsFloat(narrow.values[1]), 0.17f);

    // ...and are left alone on an older one.
    GetRuntimeRecordHeader(record)->mReserved0 = 2;
    SetterCall old = Set(record, kParamWave2, kOscillatorWaveform_SAW);
    // The slot still holds the square left by the narrow rectangle, so reading it back shows that
    // the saw was not stored, in addition to no update being reported.
    EXPECT_EQ(old.ids[0], 0);
    EXPECT_EQ(GetRecordInt(record, kOscillatorField_EXTRA_WAVEFORM), kOscillatorWaveform_SQUARE);

    // The record is still marked as version 2 here, yet the main waveform is accepted: the version
    // limit applies to the extra slots only. Under model 1 the rectangle keeps its own code and
    // brings no width update.
    Set(record, kParamModel, 1);
    SetterCall plain = Set(record, kParamWave, kOscillatorWaveform_WIDE_RECT);
    EXPECT_EQ(plain.values[0], kOscillatorWaveform_WIDE_RECT);
    EXPECT_EQ(plain.ids[1], 0);
}

TEST_F(OscillatorTest, VersionTwoRecordGetsTheLaterFieldsDefaults)
{
    // Short-form header (level 0, version 2, type 3, 23 words) with the
    // words the later version added holding something else.
    std::vector<uint16_t> words(23 + 2, 0);
    uint16_t* stored = words.data() + 2; // the loader sees 4 bytes in front
    // The version sits in the high byte of the first word and the module type in the high byte of
    // the second, hence the shifts.
    stored[0] = static_cast<uint16_t>(2 << 8);
    stored[1] = static_cast<uint16_t>(kModuleTypeId_OSCILLATOR << 8);
    stored[2] = 23;
    // Word positions equal the parameter numbers at the top of the file: 5 is the model, 12 the
    // waveform, 13 the second waveform, and 20 to 22 the internal PWM settings.
    stored[5] = 1;     // model
    stored[12] = 1;    // square
    stored[13] = 0;    // saw in slot 2: ignored below version 3
    stored[20] = 1;    // internal PWM on: ignored
    stored[21] = 16256;
    auto bench = MakeBench();
    void* record = Record(*bench);
    // The size counts the 23 record words without the two in front, although the pointer passed is
    // to the start of those two.
    Oscillator_LoadRecord(words.data(), 23, record, nullptr);
    EXPECT_EQ(GetRuntimeRecordHeader(record)->mReserved0, 2);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(GetRecordInt(record, kOscillatorField_EXTRA_WAVEFORM + k), kOscillatorWaveform_OFF);
    EXPECT_EQ(GetRecordInt(record, kOscillatorField_PWM_ON), 0);
    // The stored words would have given different results: raw 16256 maps to 50 Hz, and the zero
    // left in word 22 is not the 0.5 expected for the amount. Matching defaults therefore show
    // that the words were ignored.
    EXPECT_NEAR(GetRecordFloat(record, kOscillatorField_PWM_RATE), Oscillator_MapPwmRate(0.5f), 1e-5f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kOscillatorField_PWM_AMOUNT), 0.5f);
}

TEST_F(OscillatorTest, BindWritesRateFieldsIntoTheSharedRecord)
{
    for (float rate : {44100.0f, 96000.0f})
    {
        // The coefficients are powers of the sample period, so their effect over a given time does
        // not depend on the rate. For pitch noise, 80^(-1280 * T) is about 0.881 at 44100 Hz and
        // 0.943 at 96000 Hz; raised to the number of samples in a second, both give 80^-1280.
        const float T = 1.0f / rate;
        auto bench = MakeBench(rate);
        void* record = Record(*bench);
        Set(record, kParamModel, 3);
        ASSERT_EQ(bench->Bind(), 0);
        EXPECT_NEAR(GetRecordFloat(record, kOscillatorField_PITCH_NOISE_COEFFICIENT), std::pow(80.0f, -1280.0f * T), 1e-6f);
        EXPECT_NEAR(GetRecordFloat(record, kOscillatorField_TRIANGLE_LEAK), std::pow(10.0f, -160.0f * T), 1e-6f);
        EXPECT_NEAR(GetRecordFloat(record, kOscillatorField_FILTER_A), std::pow(138.0f, -16.0f * 138.0f * T), 1e-6f);
        EXPECT_NEAR(GetRecordFloat(record, kOscillatorField_FILTER_B), std::pow(173.0f, -16.0f * 173.0f * T), 1e-6f);

        // The filter fields depend on the waveform and model as well as the rate. This second
        // bench keeps the default model with a triangle, which uses 30 in place of 138 and sets
        // the second coefficient to 1.
        auto triangle = MakeBench(rate);
        Set(Record(*triangle), kParamWave, kOscillatorWaveform_TRI);
        ASSERT_EQ(triangle->Bind(), 0);
        EXPECT_NEAR(GetRecordFloat(Record(*triangle), kOscillatorField_FILTER_A), std::pow(30.0f, -480.0f * T), 1e-6f);
        EXPECT_FLOAT_EQ(GetRecordFloat(Record(*triangle), kOscillatorField_FILTER_B), 1.0f);
    }
}

// ---------------------------------------------------------------------------
// Inputs and outputs

TEST_F(OscillatorTest, AmplitudeInputGainsAndNeverInverts)
{
    struct Case
    {
        bool connected;
        float am;
        float level; // the AUDIO pin's level after the ramp
        float gain;  // peak relative to the free-running saw
    };
    // The unconnected case must come first, because its peak becomes the reference for the others.
    // It also shows that a missing AM input acts as a gain of 1, while a negative one is held to 0
    // instead of flipping the wave.
    const Case cases[] = {{false, 0.0f, 0.5f, 1.0f}, {true, 0.5f, 0.25f, 0.5f}, {true, -0.7f, 0.0f, 0.0f}};
    float reference = 0.0f;
    for (const Case& c : cases)
    {
        auto bench = MakeBench();
        if (c.connected)
            bench->AddInput(kOscillatorInput_AM, BenchSignal::Constant(c.am));
        ASSERT_EQ(bench->Bind(), 0);
        bench->Process(40);
        // Skips eight blocks, 256 samples, so the peak is taken after the level has finished
        // ramping.
        const std::vector<float> tail = Tail(bench->GetCapture(kOscillatorOutput_AUDIO), 32 * 8);
        EXPECT_FLOAT_EQ(bench->GetOutputPin(kOscillatorOutput_AUDIO)->mOffset, c.level);
        const float peak = Peak(tail);
        if (reference == 0.0f)
            reference = peak;
        EXPECT_NEAR(peak, c.gain * reference, 1e-3f);
    }
}

TEST_F(OscillatorTest, PulseWidthStaysBetweenOneAndNinetyFivePercent)
{
    struct Case
    {
        float width; // field 8
        float pwm;   // PWM input
        double high; // share of the period high
    };
    // The expected share is 1 - width + pwm, held to 0.01..0.95. Width 0 gives 1 and is cut to
    // 0.95; 0.5 with PWM -5 gives -4.5 and is raised to 0.01; 0.5 with PWM 0.2 gives 0.70 without
    // touching a limit.
    const Case cases[] = {{0.0f, 0.0f, 0.95}, {0.0f, 5.0f, 0.95}, {0.5f, -5.0f, 0.01}, {0.75f, 0.0f, 0.25},
                          {0.5f, 0.2f, 0.70}};
    for (const Case& c : cases)
    {
        auto bench = MakeBench();
        Set(Record(*bench), kParamWave, kOscillatorWaveform_SQUARE);
        // Written directly because the setter would pass the value through the model's width
        // curve, which for model 0 starts at 0.02 and could not give an exact 0.
        SetRecordFloat(Record(*bench), kOscillatorField_WIDTH, c.width);
        if (c.pwm != 0.0f)
            bench->AddInput(kOscillatorInput_PWM, BenchSignal::Constant(c.pwm));
        // A full-scale FM value of 1 is 48 semitones, so this lowers the pitch by an octave to
        // about 131 Hz. A period is then about 337 samples, and an edge landing one sample off
        // changes the share by only 0.003, well inside the tolerance.
        bench->AddInput(kOscillatorInput_FM, BenchSignal::Constant(-12.0f / 48.0f));
        ASSERT_EQ(bench->Bind(), 0);
        bench->Process(200);
        EXPECT_NEAR(HighShare(Tail(bench->GetCapture(kOscillatorOutput_AUDIO), 32 * 20)), c.high, 0.012)
            << c.width << " " << c.pwm;
    }
}

TEST_F(OscillatorTest, InternalPwmSweepsTheWidthWithoutSpikes)
{
    auto render = [](float inFm) {
        ModuleBench bench(kModuleTypeId_OSCILLATOR);
        void* record = bench.GetRecord();
        Set(record, kParamWave, kOscillatorWaveform_SQUARE);
        Set(record, kParamPwmOn, 1);
        Set(record, kParamPwmRate, kRawParameterMax); // 50 Hz
        Set(record, kParamPwmAmount, kRawParameterMax);
        bench.AddInput(kOscillatorInput_FM, BenchSignal::Constant(inFm));
        EXPECT_EQ(bench.Bind(), 0);
        bench.Process(400);
        return Tail(bench.GetCapture(kOscillatorOutput_AUDIO), 32 * 20);
    };
    // At 1 kHz the share of the period spent high moves well around...
    const std::vector<float> fast = render(24.0f / 48.0f);
    double lowest = 1.0, highest = 0.0;
    // Each window covers about three periods of 1046 Hz at a 44.1 kHz rate. That is enough to
    // measure a share, yet short against the 20 ms sweep, so the windows catch the width at
    // different points.
    for (size_t start = 0; start + 128 <= fast.size(); start += 128)
    {
        const double share = HighShare(std::vector<float>(fast.begin() + start, fast.begin() + start + 128));
        lowest = std::min(lowest, share);
        highest = std::max(highest, share);
    }
    EXPECT_GT(highest - lowest, 0.5);
    // ...and at 1 Hz the moving edge stays an edge: no spike grows with the
    // period (the pulse's own level is 0.5 * 1.333).
    for (float fm : {24.0f / 48.0f, -2.0f})
    {
        const std::vector<float> out = fm > 0.0f ? fast : render(fm);
        EXPECT_TRUE(AllFinite(out));
        // The pulse itself reaches about 0.667, so the limit leaves room for a little overshoot at
        // the edges but not for a growing spike.
        EXPECT_LT(Peak(out), 1.0f) << fm;
    }
}

// The SYNC output is 0 except at the sample of a cycle restart, which holds
// where in that sample it happened; the frequency never leaves 0.5..18000 Hz.
TEST_F(OscillatorTest, SyncOutputMarksRestartsWithinTheFrequencyLimits)
{
    struct Case
    {
        float fm;
        float range; // stored octave number
        double hertz;
        double tolerance;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 261.6, 0.5},
        {10.0f, 0.0f, 18000.0, 10.0},
        {-10.0f, 0.0f, 0.5, 0.05},
        {0.0f, -3.0f, 261.6 * 0.125 * 0.06, 0.05}, // the low range: 0.06 of an octave number -3
    };
    const float rate = 48000.0f;
    for (const Case& c : cases)
    {
        auto bench = MakeBench(rate);
        Set(Record(*bench), kParamRange, static_cast<int32_t>(c.range));
        bench->AddInput(kOscillatorInput_FM, BenchSignal::Constant(c.fm));
        ASSERT_EQ(bench->Bind(), 0);
        // Eight seconds of signal, 12000 blocks, so that even the 0.5 Hz case has about four
        // restarts to count.
        const int blocks = static_cast<int>(8.0 * rate / 32);
        bench->Process(blocks);
        const std::vector<float>& sync = bench->GetCapture(kOscillatorOutput_SYNC);
        int restarts = 0;
        for (float v : sync)
        {
            // These comparisons also fail for a NaN, so the SYNC capture needs no separate
            // finiteness check here.
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 64.0f);
            restarts += v > 0.0f ? 1 : 0;
        }
        // Restarts are whole numbers, so a slow case can be one off depending on where the run
        // starts and ends. At 0.5 Hz the scaled tolerance would be just 0.4 of a restart, hence
        // the floor of 1.5.
        EXPECT_NEAR(restarts, c.hertz * 8.0, std::max(1.5, c.tolerance * 8.0)) << c.fm << " " << c.range;
        EXPECT_TRUE(AllFinite(bench->GetCapture(kOscillatorOutput_AUDIO)));
    }
}

TEST_F(OscillatorTest, LowRangeTriangleIsADirectTriangle)
{
    auto bench = MakeBench();
    void* record = Record(*bench);
    Set(record, kParamWave, kOscillatorWaveform_TRI);
    Set(record, kParamRange, -3);
    bench->AddInput(kOscillatorInput_FM, BenchSignal::Constant(24.0f / 48.0f)); // 4 x 1.96 Hz
    ASSERT_EQ(bench->Bind(), 0);
    // Two seconds at 7.85 Hz hold more than fifteen cycles, so the capture includes both turning
    // points. A sample can miss the exact turn by less than one step, about 0.00036, which the
    // peak tolerance allows for.
    bench->Process(static_cast<int>(2.0 * 44100 / 32));
    const std::vector<float>& out = bench->GetCapture(kOscillatorOutput_AUDIO);
    EXPECT_NEAR(Peak(out), 0.5f, 1e-3f);
    // A straight line between the turns: equal steps.
    const float step = std::fabs(out[1001] - out[1000]);
    // The wave covers a height of 1 in each half period, so the step is 2 * frequency / rate: 2 *
    // 7.85 / 44100, about 0.000356. The two samples must lie on the same slope; a slope lasts
    // about 2800 samples.
    EXPECT_NEAR(step, 4.0f * 261.6f * 0.125f * 0.06f * 2.0f / 44100.0f, 1e-5f);
}

TEST_F(OscillatorTest, WaveformsWithoutAGeneratorWriteNothing)
{
    for (int waveform : std::initializer_list<int>{kOscillatorWaveform_RANDOM, kOscillatorWaveform_WAVE, kOscillatorWaveform_WIDE_RECT,
                         kOscillatorWaveform_NAR_RECT, kOscillatorWaveform_OFF, 57, -2})
    {
        auto bench = MakeBench();
        // Stored directly so that the exact code reaches the renderer, without the setter having a
        // chance to translate or refuse it. 57 and -2 stand for codes outside the known waveforms.
        SetRecordInt(Record(*bench), kOscillatorField_WAVEFORM, waveform);
        ASSERT_EQ(bench->Bind(), 0);
        PinBuffer* audio = bench->GetOutputPin(kOscillatorOutput_AUDIO);
        // Filled after the bind and just before rendering, with a value that silence would not
        // produce. A renderer that cleared the buffer would fail this test just as one that wrote
        // a signal would.
        std::fill(std::begin(audio->mValues), std::end(audio->mValues), 7.0f);
        bench->Process(4);
        for (float v : audio->mValues)
            EXPECT_EQ(v, 7.0f) << waveform;
    }
}

TEST_F(OscillatorTest, NoiseIsBoundedAndModelZeroLeavesItUnfiltered)
{
    for (int waveform : std::initializer_list<int>{kOscillatorWaveform_WHITE_NOISE, kOscillatorWaveform_PINK_NOISE})
        for (int model : {0, 3})
        {
            auto bench = MakeBench();
            Set(Record(*bench), kParamModel, model);
            Set(Record(*bench), kParamWave, waveform);
            ASSERT_EQ(bench->Bind(), 0);
            bench->Process(200);
            const std::vector<float>& out = bench->GetCapture(kOscillatorOutput_AUDIO);
            EXPECT_TRUE(AllFinite(out));
            EXPECT_LE(Peak(out), 1.0f);
            // A lower bound is needed as well, since a filter that silenced the noise would pass
            // the other checks.
            EXPECT_GT(Peak(out), 0.02f);
            if (waveform == kOscillatorWaveform_WHITE_NOISE && model == 0)
            {
                // Plain 0.3 * uniform noise.
                EXPECT_LE(Peak(out), 0.3f + 1e-6f);
                // Of 6400 uniform samples, roughly one in thirty should exceed 0.29 in size, so
                // the peak falls short only if the noise has been scaled or smoothed.
                EXPECT_GT(Peak(out), 0.29f);
            }
        }
}

// ---------------------------------------------------------------------------
// Stored values far outside their tables

// Every stored field that picks a table row, read from a record or set
// directly, is held to its table; whatever they hold, the output stays
// finite and bounded.
TEST_F(OscillatorTest, ExtremeStoredValuesStayInsideTheTables)
{
    const int32_t models[] = {-32768, -1, 0, 2, 3, 7, 8, 255, 32767, 0x7FFFFFFF};
    const int32_t raws[] = {-32768, -1, 0, 8128, 16256, 16257, 32767};
    const int32_t ranges[] = {-32768, -4, -3, 0, 4, 5, 32767};
    const int32_t waveforms[] = {-1, 0, 1, 2, 3, 7, 8, 9, 10, 11, 12, 32767};
    const float nan = std::nanf("");
    // The three loops give 10 * 7 * 12 = 840 renders. The remaining settings are rotated by this
    // counter rather than looped over, which mixes them without multiplying the run time.
    int renders = 0;
    for (int32_t model : models)
        for (int32_t range : ranges)
            for (int32_t waveform : waveforms)
            {
                auto bench = MakeBench(renders % 2 == 0 ? 44100.0f : 96000.0f);
                void* record = Record(*bench);
                Set(record, kParamModel, model);
                Set(record, kParamRange, range);
                Set(record, kParamWave, waveform);
                // The modulus must match the length of raws. The offsets used below give coarse,
                // PWM rate and PWM amount different raw values from width within the same render.
                const int32_t raw = raws[renders % 7];
                Set(record, kParamWidth, raw);
                Set(record, kParamFine, raw);
                Set(record, kParamCoarse, raws[(renders + 3) % 7]);
                Set(record, kParamPwmOn, raw);
                Set(record, kParamPwmRate, raws[(renders + 1) % 7]);
                Set(record, kParamPwmAmount, raws[(renders + 2) % 7]);
                // An integer raw value cannot carry a NaN, so these are written straight into the
                // float fields after the setter calls that would overwrite them.
                if (renders % 5 == 0)
                    SetRecordFloat(record, kOscillatorField_PWM_RATE, nan);
                if (renders % 7 == 0)
                    SetRecordFloat(record, kOscillatorField_WIDTH, nan);
                bench->AddInput(kOscillatorInput_FM, BenchSignal::Constant(renders % 3 == 0 ? 100.0f : -0.2f));
                if (renders % 4 == 0)
                    bench->AddInput(kOscillatorInput_FM, BenchSignal::Sine(3000.0f, 2.0f, 44100.0f));
                if (renders % 3 == 1)
                    bench->AddInput(kOscillatorInput_SYNC, BenchSignal::Audio({0.0f, 1e9f, -5.0f, nan, 200.0f, 63.0f}));
                bench->AddInput(kOscillatorInput_AM, BenchSignal::Constant(renders % 2 == 0 ? 1e6f : nan));
                ASSERT_EQ(bench->Bind(), 0);
                // A record field the bind wrote, damaged afterwards.
                if (renders % 6 == 0)
                    SetRecordFloat(record, kOscillatorField_FILTER_A, 7.0f);
                bench->Process(6);
                // Advanced only after the last modulus test, so that all choices within one render
                // use the same number.
                ++renders;
                const std::vector<float>& out = bench->GetCapture(kOscillatorOutput_AUDIO);
                ASSERT_TRUE(AllFinite(out)) << model << " " << range << " " << waveform;
                // AM is held to 16.
                ASSERT_LT(Peak(out), 40.0f) << model << " " << range << " " << waveform;
                ASSERT_TRUE(AllFinite(bench->GetCapture(kOscillatorOutput_SYNC)));
            }
}

// A stored record with every word at an extreme loads without reading past
// it and renders a bounded signal.
TEST_F(OscillatorTest, ExtremeStoredRecordLoadsSafely)
{
    for (int16_t fill : {int16_t(-32768), int16_t(-1), int16_t(32767)})
    {
        // The vector has exactly the two leading words and the 23 of the record, with no spare
        // room, so a read past the record leaves the allocation. A valid header then replaces the
        // fill, so the extremes are in the words after it.
        std::vector<int16_t> words(23 + 2, fill);
        int16_t* stored = words.data() + 2;
        stored[0] = static_cast<int16_t>(3 << 8);
        stored[1] = static_cast<int16_t>(kModuleTypeId_OSCILLATOR << 8);
        stored[2] = 23;
        auto bench = MakeBench();
        // A short size reads only the words it covers.
        Oscillator_LoadRecord(words.data(), 4, Record(*bench), nullptr);
        // Four words end before word 12, the waveform, so the default saw must survive the first
        // load. The second load then covers the whole record in the same bench.
        EXPECT_EQ(GetRecordInt(Record(*bench), kOscillatorField_WAVEFORM), kOscillatorWaveform_SAW);
        Oscillator_LoadRecord(words.data(), 23, Record(*bench), nullptr);
        ASSERT_EQ(bench->Bind(), 0);
        bench->Process(50);
        EXPECT_TRUE(AllFinite(bench->GetCapture(kOscillatorOutput_AUDIO))) << fill;
        EXPECT_LT(Peak(bench->GetCapture(kOscillatorOutput_AUDIO)), 10.0f) << fill;
    }
}

TEST_F(OscillatorTest, KeptStateCarriesTheWaveOnAcrossABind)
{
    ModuleBenchOptions options;
    options.mKeepState = true;
    ModuleBench bench(kModuleTypeId_OSCILLATOR, options);
    ASSERT_EQ(bench.Bind(), 0);
    OscillatorState* state = GetOscillatorState(bench.GetInstance());
    ASSERT_NE(state, nullptr);
    state->mSawPhase = 0.3f;
    state->mReadIndex = 40;
    state->mWriteIndex = 40; // the bind moves a reader that caught up
    // Binds the same instance again over the altered state. The phase must survive, while the
    // reader, which stood level with the writer at 40, must end up 32 places away at 8, one block
    // apart.
    BindModuleByType(bench.GetInstance(), kModuleTypeId_OSCILLATOR, bench.GetRecord(), 0, bench.GetGlobals());
    EXPECT_FLOAT_EQ(state->mSawPhase, 0.3f);
    EXPECT_EQ(state->mReadIndex, 8);
    EXPECT_EQ(state->mRestartIntegrator, 1);
}

// The ring is read and written a block at a time; wherever in the ring the
// reader and writer stand (a kept or restored state can put them anywhere),
// the samples are the same, bit for bit.
TEST_F(OscillatorTest, TheRingGivesTheSameSamplesWhereverItStands)
{
    struct Case
    {
        int model;
        int waveform;
    };
    const Case cases[] = {{0, kOscillatorWaveform_SAW},    {1, kOscillatorWaveform_SAW},
                          {0, kOscillatorWaveform_SQUARE}, {7, kOscillatorWaveform_SQUARE},
                          {1, kOscillatorWaveform_TRI}};
    for (const Case& c : cases)
    {
        auto setUp = [&c]() {
            auto bench = MakeBench();
            bench->SetParameter(kParamModel, c.model);
            bench->SetParameter(kParamWave, c.waveform);
            EXPECT_EQ(bench->Bind(), 0);
            return bench;
        };
        auto warm = setUp();
        warm->Process(10);
        // Copied by value, so every run starts from the same warmed state however the benches are
        // used afterwards.
        const OscillatorState warmed = *GetOscillatorState(warm->GetInstance());
        auto run = [&](int inShift) {
            auto bench = setUp();
            OscillatorState* const state = GetOscillatorState(bench->GetInstance());
            *state = warmed;
            // Turns the ring contents and the three indices by the same amount, so the oscillator
            // holds the same signal in different slots. The mask wraps positions past the end: in
            // a ring of 64, index 40 shifted by 33 is 73 and becomes 9. Leaving one index
            // unshifted would change the sound, not just the position.
            for (int i = 0; i < kOscillatorRingSize; ++i)
                state->mRing[(i + inShift) & kOscillatorRingMask] = warmed.mRing[i];
            state->mWriteIndex = (warmed.mWriteIndex + inShift) & kOscillatorRingMask;
            state->mReadIndex = (warmed.mReadIndex + inShift) & kOscillatorRingMask;
            state->mDcIndex = (warmed.mDcIndex + inShift) & kOscillatorRingMask;
            bench->Process(12);
            return bench->GetCapture(kOscillatorOutput_AUDIO);
        };
        // The reference also goes through the state copy, with a shift of 0, so the position in
        // the ring is the only difference between runs.
        const std::vector<float> reference = run(0);
        ASSERT_EQ(reference.size(), 12u * 32u);
        // Silent output would match at any shift and prove nothing.
        EXPECT_GT(Peak(reference), 0.1f);
        // The shifts gather around the block length of 32, where a block just fits before the wrap
        // or just fails to, and go up to 63, one slot short of a full turn.
        for (int shift : {1, 5, 17, 31, 32, 33, 50, 63})
        {
            SCOPED_TRACE(testing::Message() << "model " << c.model << " waveform " << c.waveform << " shift " << shift);
            const std::vector<float> shifted = run(shift);
            // The sizes must agree before memcmp reads both buffers with the reference's length.
            ASSERT_EQ(shifted.size(), reference.size());
            EXPECT_EQ(std::memcmp(shifted.data(), reference.data(), reference.size() * sizeof(float)), 0);
        }
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
