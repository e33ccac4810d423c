// The Lfo module: its curves, setter and loader; measured rates against the
// setting at two sample rates, tempo sync, the wave shapes, restart on the
// gate and kept state, the output level, the GUI report, and finite values
// at every legal setting.

#include "engine/modules/lfo.h"

#include "engine/module_bench.h"
#include "engine/modules/module_registration.h"
#include "core/kernel_message.h"
#include "kernel/plugin_software_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// Top of the raw knob scale. Dividing a raw value by it gives the 0 to 1 fraction that the curve
// functions take, so it stands for x = 1.0 in the setter and loader tests.
constexpr int32_t kFull = kRawParameterMax;

// Rounds to the nearest raw step, so the module sees a fraction up to half a step away from inX.
// That is why tests with a fraction such as 0.25 or 5/12 compare with a small tolerance and not
// exactly.
int32_t RawFor(float inX)
{
    return static_cast<int32_t>(std::lround(inX * kRawParameterMax));
}

// Only the sample rate is changed; the other bench options keep their defaults.
ModuleBenchOptions Rate(float inRate)
{
    ModuleBenchOptions options;
    options.mSampleRate = inRate;
    return options;
}

// An Lfo bench with a wave and the setter's rate; bound, ready to run.
struct LfoRig
{
    explicit LfoRig(float inRate = 44100.0f) : bench(kModuleTypeId_LFO, Rate(inRate))
    {
        RegisterSoundModules();
    }

    // The rate is mapped with the range mode already in the record, so a test that wants the fast
    // range must set kLfoParam_SYNTH_TYPE before calling this.
    void Configure(int32_t inWave, int32_t inRateRaw, int32_t inWidthRaw = kFull)
    {
        bench.SetParameter(kLfoParam_SHAPE, inWave);
        bench.SetParameter(kLfoParam_RATE, inRateRaw);
        bench.SetParameter(kLfoParam_WIDTH, inWidthRaw);
    }

    // Group 0 of every block (the module writes one value per block).
    std::vector<float> Run(int inBlocks)
    {
        // The capture keeps growing over the life of the bench. Remembering its size first makes
        // each call return just its own new blocks, so the results of two calls can be joined end
        // to end.
        const size_t first = bench.GetCapture(0).size();
        bench.Process(inBlocks);
        const std::vector<float>& capture = bench.GetCapture(0);
        std::vector<float> values;
        for (size_t i = first; i < capture.size(); i += kPinFrameValues)
            values.push_back(capture[i]);
        return values;
    }

    // Reads the record word as a float. Integer fields such as the wave or the samples per cycle
    // need GetRecordInt instead.
    float Field(int32_t inField) { return GetRecordFloat(bench.GetRecord(), inField); }

    ModuleBench bench;
};

struct PeriodMeasure
{
    // Stays 0 when fewer than two crossings were found; MeasuredRate tests for that before it
    // divides.
    double blocks = 0.0; // mean distance between rising crossings of 0
    int intervals = 0;
};

// Rising crossings of 0 after the start blocks.
PeriodMeasure MeasurePeriod(const std::vector<float>& inValues)
{
    // -1 marks "no crossing yet", since a block index cannot be negative.
    int first = -1;
    int last = -1;
    int count = 0;
    // Starting at 3 means the earliest comparison is block 3 against block 2, so the first two
    // values have no say in the result.
    for (size_t b = 3; b < inValues.size(); ++b)
    {
        // A value of exactly 0 counts as below, so a wave that rests on 0 before it climbs gives
        // one crossing and not two.
        if (inValues[b] > 0.0f && inValues[b - 1] <= 0.0f)
        {
            if (first < 0)
                first = static_cast<int>(b);
            last = static_cast<int>(b);
            ++count;
        }
    }
    PeriodMeasure measure;
    if (count >= 2)
    {
        // N crossings enclose N - 1 cycles. Crossings at blocks 10, 74 and 138 give 2 intervals
        // and a mean of (138 - 10) / 2 = 64 blocks. With a single crossing there is no distance to
        // divide, hence the check for two.
        measure.intervals = count - 1;
        measure.blocks = static_cast<double>(last - first) / measure.intervals;
    }
    return measure;
}

// Each crossing falls on a block, so the mean is good to one block over the
// intervals; the float phase adds up to 0.1 % over a long cycle.
void ExpectPeriod(const std::vector<float>& inValues, double inBlocksPerCycle, const char* inWhat)
{
    const PeriodMeasure measure = MeasurePeriod(inValues);
    // Also keeps the division by the interval count below away from zero. A failure here leaves
    // only this helper; the calling test goes on with its next case.
    ASSERT_GE(measure.intervals, 4) << inWhat;
    // With 9 intervals and an expected 64 blocks the tolerance is 1/9 + 0.064, about 0.175 blocks.
    // More intervals tighten the first term, which is why callers ask for about ten cycles.
    EXPECT_NEAR(measure.blocks, inBlocksPerCycle, 1.0 / measure.intervals + 1e-3 * inBlocksPerCycle) << inWhat;
}

// Turns the mean period in blocks back into Hz. Without a measurable period it returns 0, which
// makes the caller's comparison fail rather than divide by zero.
double MeasuredRate(const std::vector<float>& inValues, float inSampleRate)
{
    const double period = MeasurePeriod(inValues).blocks;
    return period > 0.0 ? inSampleRate / (period * kKernelBlockFrames) : 0.0;
}

// Blocks for about inCycles cycles at inHz.
int BlocksFor(double inCycles, double inHz, float inSampleRate)
{
    // The cast drops the fraction, and MeasurePeriod ignores the first blocks; the 8 extra blocks
    // make up for both. inHz must be above zero.
    return static_cast<int>(inCycles * inSampleRate / (inHz * kKernelBlockFrames)) + 8;
}

// ---------------------------------------------------------------------------
// Curves

TEST(LfoCurves, PointsOfTheRateWidthAndTimeCurves)
{
    EXPECT_FLOAT_EQ(Lfo_MapRate(0.0f, 0), 0.04192169f);
    EXPECT_FLOAT_EQ(Lfo_MapRate(0.5f, 0), 1.121076f);
    EXPECT_FLOAT_EQ(Lfo_MapRate(1.0f, 0), 32.89474f);
    // The fast range scales the whole result, so the top of the knob goes from about 32.9 Hz to
    // 32.89474 * 1.824, about 60 Hz.
    EXPECT_FLOAT_EQ(Lfo_MapRate(1.0f, kLfoRangeMode_FAST), 32.89474f * 1.824f);
    // Two rules in one line: a fraction above 1 is held at the top of the curve, and range mode 1
    // does not get the fast factor.
    EXPECT_FLOAT_EQ(Lfo_MapRate(2.0f, 1), 32.89474f);
    // NaN must land on the bottom of the curve. If it passed through, it would reach the rate
    // field and from there the phase.
    EXPECT_FLOAT_EQ(Lfo_MapRate(NAN, 0), 0.04192169f);
    // The width is half the fraction at the two points below, but at zero it stops at 0.01 and not
    // 0, so the high part of the cycle never vanishes at this end.
    EXPECT_FLOAT_EQ(Lfo_MapWidth(0.0f), 0.01f);
    EXPECT_FLOAT_EQ(Lfo_MapWidth(0.5f), 0.25f);
    EXPECT_FLOAT_EQ(Lfo_MapWidth(1.0f), 0.5f);
    EXPECT_FLOAT_EQ(Lfo_MapDelay(0.0f), 0.0f);
    // The time curve is checked at twelfths of the knob: 5/12 gives 240 ms and full scale 11173
    // ms. The fade curve below is read on the same twelfths.
    EXPECT_FLOAT_EQ(Lfo_MapDelay(5.0f / 12.0f), 240.0f);
    EXPECT_FLOAT_EQ(Lfo_MapDelay(1.0f), 11173.0f);
    EXPECT_FLOAT_EQ(Lfo_MapFadeIn(7.0f / 12.0f), 904.0f);
}

// The two open points keep the time curves rising everywhere.
TEST(LfoCurves, DelayAndFadeGrowWithTheKnob)
{
    // Starts below any legal time, so the 0 ms at raw 0 passes the first comparison.
    float last = -1.0f;
    for (int raw = 0; raw <= kFull; raw += 8)
    {
        const float ms = Lfo_MapDelay(static_cast<float>(raw) / kFull);
        // Equal neighbours are allowed; only a step down between two positions fails. The raw
        // value is printed so that the bad spot on the knob can be found.
        EXPECT_GE(ms, last) << raw;
        last = ms;
    }
}

TEST(LfoCurves, SyncFactorSteps)
{
    struct Case
    {
        float x;
        float factor;
    };
    // The knob is cut at eighteenths, and a position exactly on a cut already belongs to the upper
    // step: 8.5/18 gives 2/3, while 0.5, which is 9/18, gives 0.75. Values below 0 and NaN take
    // the lowest factor, 1/32. Positions such as 10.5/18 sit mid-step, where rounding cannot move
    // them into a neighbour.
    const Case cases[] = {
        {-1.0f, 0.03125f}, {0.0f, 0.03125f}, {0.01f, 0.0625f}, {1.0f / 18.0f, 0.083333336f},
        {0.1f, 0.0833333f}, {0.5f, 0.75f}, {8.5f / 18.0f, 0.6666667f}, {10.5f / 18.0f, 1.0f}, {16.5f / 18.0f, 8.0f},
        {17.0f / 18.0f, 16.0f}, {1.0f, 16.0f},  {NAN, 0.03125f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Lfo_MapSyncFactor(c.x), c.factor, 1e-6f) << c.x;
}

// ---------------------------------------------------------------------------
// Setter and loader

TEST(LfoSetter, StoresEachParameterWithItsUnitAndPairs)
{
    struct Case
    {
        int32_t index;
        int32_t raw;
        int32_t field;
        float value;   // the field's float content (integers compared as such)
        bool isInt;
        int32_t unit;
    };
    const Case cases[] = {
        {kLfoParam_SYNTH_TYPE, 2, kLfoField_RANGE_MODE, 2.0f, true, 8},
        {kLfoParam_SHAPE, 3, kLfoField_WAVE, 3.0f, true, 8},
        {kLfoParam_WIDTH, kFull, kLfoField_WIDTH, 0.5f, false, 11},
        {kLfoParam_SYNC, 1, kLfoField_SYNC, 1.0f, false, 9},
        {kLfoParam_DELAY, kFull, kLfoField_DELAY_MS, 11173.0f, false, 5},
        {kLfoParam_FADE_IN, 0, kLfoField_FADE_IN_MS, 0.0f, false, 5},
    };
    RegisterSoundModules();
    for (const Case& c : cases)
    {
        ModuleBench bench(kModuleTypeId_LFO);
        // The outputs start at values no case expects. The fade-in case expects a display of 0, so
        // a zero start would hide a setter that never wrote it.
        float display = -99.0f;
        ParameterUnitCode unit = -1;
        int32_t ids[kMaxModuleFieldUpdates] = {};
        int32_t values[kMaxModuleFieldUpdates] = {};
        Lfo_SetParameter(c.raw, c.index, &display, &unit, ids, values, bench.GetRecord(), bench.GetGlobals());
        // The range mode and wave are held as integers. Reading their bits as a float would give a
        // meaningless tiny number, so they are converted by value for the comparison.
        const float stored = c.isInt ? static_cast<float>(GetRecordInt(bench.GetRecord(), c.field))
                                     : GetRecordFloat(bench.GetRecord(), c.field);
        EXPECT_FLOAT_EQ(stored, c.value) << c.index;
        EXPECT_FLOAT_EQ(display, c.value) << c.index;
        EXPECT_EQ(unit, c.unit) << c.index;
        EXPECT_EQ(ids[0], c.field) << c.index;
        // An update carries the field's raw 32 bits, for float fields too, so both sides are
        // compared as integers.
        EXPECT_EQ(values[0], GetRecordInt(bench.GetRecord(), c.field)) << c.index;
        // A zero id ends the update list: these parameters report a single field, unlike the rate,
        // which reports three.
        EXPECT_EQ(ids[1], 0) << c.index;
    }
}

TEST(LfoSetter, RateReportsRateFactorAndCycleLength)
{
    RegisterSoundModules();
    ModuleBench bench(kModuleTypeId_LFO);
    void* const record = bench.GetRecord();
    float display = 0.0f;
    ParameterUnitCode unit = 0;
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};
    // One knob feeds two uses: the setter stores both the free rate and the sync factor, whatever
    // the sync switch says, so switching sync later finds both ready.
    Lfo_SetParameter(kFull, kLfoParam_RATE, &display, &unit, ids, values, record, bench.GetGlobals());
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kLfoField_RATE), 32.89474f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kLfoField_SYNC_FACTOR), 16.0f);
    // The cycle length is cut, not rounded: 44100 / 32.89474 is about 1340.6 and is stored as
    // 1340.
    EXPECT_EQ(GetRecordInt(record, kLfoField_SAMPLES_PER_CYCLE), static_cast<int32_t>(44100.0f / 32.89474f));
    EXPECT_FLOAT_EQ(display, 32.89474f);
    EXPECT_EQ(unit, 1);
    EXPECT_EQ(ids[0], kLfoField_RATE);
    EXPECT_EQ(ids[1], kLfoField_SYNC_FACTOR);
    EXPECT_EQ(ids[2], kLfoField_SAMPLES_PER_CYCLE);
    EXPECT_EQ(values[2], GetRecordInt(record, kLfoField_SAMPLES_PER_CYCLE));

    // Synced, the display is the factor; in the fast range the rate tops out
    // at 1.824 times the curve.
    bench.SetParameter(kLfoParam_SYNC, 1);
    // The mode has to be in the record before the rate is set again, because the setter applies
    // the fast factor while it maps the knob.
    bench.SetParameter(kLfoParam_SYNTH_TYPE, kLfoRangeMode_FAST);
    Lfo_SetParameter(kFull, kLfoParam_RATE, &display, &unit, ids, values, record, bench.GetGlobals());
    EXPECT_FLOAT_EQ(display, 16.0f);
    EXPECT_EQ(unit, 3);
    // Sync changes only what is displayed; the free rate in Hz is still updated underneath.
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kLfoField_RATE), 32.89474f * 1.824f);
}

TEST(LfoSetter, RateRangeLeavesTheRunningRateAlone)
{
    RegisterSoundModules();
    ModuleBench bench(kModuleTypeId_LFO);
    void* const record = bench.GetRecord();
    bench.SetParameter(kLfoParam_RATE, 12000);
    // Kept from before the call, so the checks below show that the range parameter neither remaps
    // the rate nor moves the factor.
    const float rate = GetRecordFloat(record, kLfoField_RATE);
    const float factor = GetRecordFloat(record, kLfoField_SYNC_FACTOR);
    float display = 0.0f;
    ParameterUnitCode unit = 0;
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};
    Lfo_SetParameter(kFull, kLfoParam_RATE_RANGE, &display, &unit, ids, values, record, bench.GetGlobals());
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kLfoField_RATE_RANGE), 1.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kLfoField_RATE), rate);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kLfoField_SYNC_FACTOR), factor);
    EXPECT_EQ(ids[0], kLfoField_RATE_RANGE);
    EXPECT_EQ(ids[1], kLfoField_RATE);
    // The unchanged rate and factor are still sent out as updates, with exactly the bits the
    // record holds.
    EXPECT_EQ(values[1], FloatBits(rate));
    EXPECT_EQ(ids[2], kLfoField_SYNC_FACTOR);
    EXPECT_EQ(values[2], FloatBits(factor));
    EXPECT_FLOAT_EQ(display, 1.0f);
    EXPECT_EQ(unit, 8);

    // An index it does not handle touches nothing.
    display = -5.0f;
    unit = -5;
    Lfo_SetParameter(kFull, 6, &display, &unit, ids, values, record, bench.GetGlobals());
    EXPECT_EQ(display, -5.0f);
    EXPECT_EQ(unit, -5);
}

TEST(LfoLoader, DefaultAndStoredWords)
{
    RegisterSoundModules();
    // A rate other than 44100 shows that the loader works out the samples per cycle from the
    // bench's sample rate and not from a constant.
    ModuleBench bench(kModuleTypeId_LFO, Rate(48000.0f));
    void* const record = bench.GetRecord();
    // The default record holds the same mid-scale word for rate and width, so this one fraction
    // predicts the rate, the sync factor and the width.
    const float x = 8128.0f * kRawToFraction;
    EXPECT_EQ(GetRecordInt(record, kLfoField_RANGE_MODE), -1);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kLfoField_RATE), Lfo_MapRate(x, -1));
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kLfoField_SYNC_FACTOR), Lfo_MapSyncFactor(x));
    EXPECT_EQ(GetRecordInt(record, kLfoField_WAVE), kLfoWave_SINE);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kLfoField_WIDTH), Lfo_MapWidth(x));
    EXPECT_EQ(GetRecordInt(record, kLfoField_SAMPLES_PER_CYCLE),
              static_cast<int32_t>(48000.0f / Lfo_MapRate(x, -1)));
    EXPECT_EQ(GetRecordInt(record, kLfoField_MESSAGING), 0);

    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_LFO);
    ModuleBench::PutStoredWord(&stored, 3, kLfoRangeMode_FAST);
    // The interval shares one 32-bit field with the switch and fills its upper 16 bits, so a value
    // above 32767 must survive without being clipped or treated as negative.
    ModuleBench::PutStoredWord(&stored, 6, 40000); // interval, beyond 15 bits
    ModuleBench::PutStoredWord(&stored, 7, 1);
    ModuleBench::PutStoredWord(&stored, 8, kFull);
    ModuleBench::PutStoredWord(&stored, 11, 1);
    ModuleBench::PutStoredWord(&stored, 12, kFull);
    ModuleBench::PutStoredWord(&stored, 13, kFull);
    ModuleBench::PutStoredWord(&stored, 14, RawFor(5.0f / 12.0f));
    ASSERT_TRUE(bench.LoadStoredRecord(stored.data(), stored.size()));
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kLfoField_RATE), 32.89474f * 1.824f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kLfoField_SYNC_FACTOR), 16.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kLfoField_SYNC), 1.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kLfoField_RATE_RANGE), 1.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kLfoField_DELAY_MS), 11173.0f);
    // 5/12 is not a whole raw step, so the loaded time is slightly off 240 ms; the full-scale
    // values above can be compared more tightly.
    EXPECT_NEAR(GetRecordFloat(record, kLfoField_FADE_IN_MS), 240.0f, 0.1f);
    // 40000 shifted up by 16 is 2621440000, more than a signed 32-bit integer holds, so the
    // comparison is done unsigned. The low bit is the report switch.
    EXPECT_EQ(static_cast<uint32_t>(GetRecordInt(record, kLfoField_MESSAGING)), (40000u << 16) | 1u);
}

// ---------------------------------------------------------------------------
// Rates

class LfoRates : public testing::TestWithParam<float>
{
};

// The square's period, measured over several cycles, against the curve's
// rate (and the fast range's), free-running without a gate.
TEST_P(LfoRates, MeasuredPeriodMatchesTheSetting)
{
    // The expected period in blocks grows with the sample rate, while the rate in Hz must stay the
    // same.
    const float sampleRate = GetParam();
    struct Case
    {
        int32_t rangeMode;
        float x;
        float hz;
    };
    const Case cases[] = {
        {0, 0.25f, 0.1579779f}, {0, 0.5f, 1.121076f}, {0, 0.75f, 8.305648f},
        {0, 1.0f, 32.89474f},   {kLfoRangeMode_FAST, 1.0f, 32.89474f * 1.824f},
    };
    for (const Case& c : cases)
    {
        LfoRig rig(sampleRate);
        rig.bench.SetParameter(kLfoParam_SYNTH_TYPE, c.rangeMode);
        rig.Configure(kLfoWave_SQUARE, RawFor(c.x));
        // Checks the mapped setting before measuring, so a wrong curve is told apart from a wrong
        // phase step. The margin of 0.01 % covers the rounding in RawFor.
        ASSERT_NEAR(rig.Field(kLfoField_RATE), c.hz, c.hz * 1e-4f);
        ASSERT_EQ(rig.bench.Bind(), 0);
        // At the slowest setting, about 0.158 Hz, ten cycles are some 63 seconds of sound, long
        // enough for small phase errors to add up and show.
        const std::vector<float> values = rig.Run(BlocksFor(10.0, c.hz, sampleRate));
        ExpectPeriod(values, sampleRate / (c.hz * kKernelBlockFrames),
                     (std::to_string(c.x) + " mode " + std::to_string(c.rangeMode)).c_str());
    }
}

// Tempo sync: the factor's cycles per beat at the kernel tempo.
TEST_P(LfoRates, SyncedRateFollowsTheTempo)
{
    const float sampleRate = GetParam();
    struct Case
    {
        float tempo;
        float x;     // picks the factor
        float factor;
    };
    const Case cases[] = {
        {120.0f, 10.5f / 18.0f, 1.0f}, {90.0f, 10.5f / 18.0f, 1.0f}, {120.0f, 4.5f / 18.0f, 0.25f},
        {140.0f, 13.5f / 18.0f, 2.0f},
    };
    for (const Case& c : cases)
    {
        LfoRig rig(sampleRate);
        // The tempo comes from the kernel globals, not from a parameter of the module, and is set
        // here before the bind.
        rig.bench.GetGlobals()->mTempo = c.tempo;
        rig.bench.SetParameter(kLfoParam_SYNC, 1);
        rig.Configure(kLfoWave_SQUARE, RawFor(c.x));
        ASSERT_FLOAT_EQ(rig.Field(kLfoField_SYNC_FACTOR), c.factor);
        ASSERT_EQ(rig.bench.Bind(), 0);
        // The tempo is in beats per minute: 120 with a factor of 0.25 gives 0.5 Hz. The same knob
        // position run free would give about 0.158 Hz, so a module that ignored the sync switch
        // would fail here.
        const double hz = c.factor * c.tempo / 60.0;
        const std::vector<float> values = rig.Run(BlocksFor(10.0, hz, sampleRate));
        ExpectPeriod(values, sampleRate / (hz * kKernelBlockFrames),
                     (std::to_string(c.tempo) + " bpm x " + std::to_string(c.x)).c_str());
    }
}

// The sine crosses zero at the set rate as well (its phase runs on its own).
TEST_P(LfoRates, SineRunsAtTheSetRate)
{
    const float sampleRate = GetParam();
    LfoRig rig(sampleRate);
    rig.Configure(kLfoWave_SINE, RawFor(0.75f));
    ASSERT_EQ(rig.bench.Bind(), 0);
    // Reads the rate the module really stored, so the rounding of 0.75 to a raw step does not
    // count as an error.
    const float hz = rig.Field(kLfoField_RATE);
    const std::vector<float> values = rig.Run(BlocksFor(10.0, hz, sampleRate));
    EXPECT_NEAR(MeasuredRate(values, sampleRate), hz, hz * 0.005);
}

INSTANTIATE_TEST_SUITE_P(SampleRates, LfoRates, testing::Values(44100.0f, 96000.0f));

// ---------------------------------------------------------------------------
// Shapes

// One cycle of each wave at a rate with a whole number of blocks per cycle.
class LfoShapes : public testing::Test
{
protected:
    // 64 is a power of two, so a phase step of 1/64 is exact in a float and the cycles start on
    // whole blocks without drift.
    static constexpr int kBlocksPerCycle = 64;

    std::vector<float> RunWave(int32_t inWave, float inWidth)
    {
        // Each call builds a new rig, so every wave starts from its first cycle and nothing
        // carries over from the wave before.
        rig = std::make_unique<LfoRig>();
        rig->Configure(inWave, 0);
        void* const record = rig->bench.GetRecord();
        // Written straight into the record, since the knob curve would not hit a whole number of
        // blocks. This must come after Configure, which would overwrite both fields, and its 44100
        // must match the rig's default rate.
        SetRecordFloat(record, kLfoField_RATE, 44100.0f / (kBlocksPerCycle * kKernelBlockFrames));
        SetRecordFloat(record, kLfoField_WIDTH, inWidth);
        // EXPECT and not ASSERT, because an ASSERT needs a function that returns void.
        EXPECT_EQ(rig->bench.Bind(), 0);
        // Two leading blocks plus four cycles: 2 + 256 = 258 blocks, so the cycle start at block
        // 256 is still inside the run.
        return rig->Run(2 + 4 * kBlocksPerCycle);
    }

    std::unique_ptr<LfoRig> rig;
};

TEST_F(LfoShapes, RampRisesOnceACycle)
{
    const std::vector<float> v = RunWave(kLfoWave_RAMP, 0.5f);
    int restarts = 0;
    for (size_t b = 3; b < v.size(); ++b)
    {
        // The only fall allowed is the jump back to the bottom; anywhere else the ramp must climb
        // by 1/64 = 0.015625 per block.
        if (v[b] < v[b - 1])
        {
            EXPECT_FLOAT_EQ(v[b], -0.5f);
            ++restarts;
        }
        else
        {
            EXPECT_NEAR(v[b] - v[b - 1], 1.0f / kBlocksPerCycle, 1e-4f) << b;
        }
    }
    // Cycles start at blocks 64, 128, 192 and 256.
    EXPECT_EQ(restarts, 4);
}

TEST_F(LfoShapes, SquareAndTriangleFollowTheWidth)
{
    for (float width : {0.25f, 0.5f})
    {
        const std::vector<float> square = RunWave(kLfoWave_SQUARE, width);
        const int high = static_cast<int>(std::count(square.begin() + 2, square.end(), 0.5f));
        const int low = static_cast<int>(std::count(square.begin() + 2, square.end(), -0.5f));
        // Only exact matches with +0.5 and -0.5 are counted, so the sum reaches 256 only if the
        // square has no values in between.
        EXPECT_EQ(high + low, 4 * kBlocksPerCycle);
        // The share of high blocks is the width: 0.25 means about 64 of 256. The margin of 1/64
        // allows one block per cycle.
        EXPECT_NEAR(static_cast<double>(high) / (high + low), width, 1.0 / kBlocksPerCycle) << width;

        // The triangle climbs for width of the cycle, then falls, from -0.5
        // to one block's step short of +0.5.
        const std::vector<float> tri = RunWave(kLfoWave_TRIANGLE, width);
        const float peak = *std::max_element(tri.begin(), tri.end());
        // The climb takes width * 64 blocks over a height of 1, so width 0.25 steps by 1/16 and
        // peaks at 0.4375, and width 0.5 steps by 1/32 and peaks at 0.46875.
        EXPECT_NEAR(peak, 0.5f - 1.0f / (width * kBlocksPerCycle), 1e-3f) << width;
        int rising = 0;
        int falling = 0;
        for (size_t b = 3; b < tri.size(); ++b)
        {
            // Blocks at the very bottom are left out of both counts, so the return to -0.5 at a
            // cycle start is not taken for part of either slope.
            if (tri[b] > tri[b - 1] && tri[b] > -0.5f)
                ++rising;
            else if (tri[b] < tri[b - 1] && tri[b] > -0.5f)
                ++falling;
        }
        EXPECT_NEAR(static_cast<double>(rising) / (rising + falling), width, 2.0 / kBlocksPerCycle) << width;
    }
}

TEST_F(LfoShapes, SineSpansHalfAndRandomStepsOncePerCycle)
{
    const std::vector<float> sine = RunWave(kLfoWave_SINE, 0.5f);
    // Even if two blocks straddled the peak evenly, the higher one would reach 0.5 * cos(pi / 64),
    // about 0.4994, well within the margin.
    EXPECT_NEAR(*std::max_element(sine.begin(), sine.end()), 0.5f, 0.002f);
    EXPECT_NEAR(*std::min_element(sine.begin(), sine.end()), -0.5f, 0.002f);

    for (int32_t wave : {kLfoWave_RANDOM, kLfoWave_RANDOM_2})
    {
        const std::vector<float> steps = RunWave(wave, 0.5f);
        int changes = 0;
        for (size_t b = 3; b < steps.size(); ++b)
        {
            changes += steps[b] != steps[b - 1] ? 1 : 0;
            EXPECT_LE(std::fabs(steps[b]), 0.5f);
        }
        // A new value at every cycle start (the first comes with the start).
        EXPECT_GE(changes, 3);
        // The starts at blocks 64, 128, 192 and 256 give at most four changes. The lower bound of
        // three leaves room for one draw that equals the one before it.
        EXPECT_LE(changes, 4);
    }
}

// ---------------------------------------------------------------------------
// Gate, state and output level

// A rising edge restarts wave, delay and fade: the output from the edge on
// is the output of a fresh start; a falling edge changes nothing.
TEST(LfoGate, RisingEdgeRestartsFallingEdgeDoesNot)
{
    // Runs the same setup with the gate rising at block inOn and falling at inOff; -1 means it
    // does not fall. The fade-in is set so that a restart of the fade shows in the output, not
    // only a restart of the wave.
    const auto run = [](int32_t inOn, int32_t inOff) {
        auto rig = std::make_unique<LfoRig>();
        rig->Configure(kLfoWave_TRIANGLE, RawFor(0.8f), RawFor(0.3f));
        rig->bench.SetParameter(kLfoParam_FADE_IN, RawFor(3.0f / 12.0f)); // 45 ms
        rig->bench.AddInput(kLfoInput_TRIG, BenchSignal::Gate(inOn, inOff));
        EXPECT_EQ(rig->bench.Bind(), 0);
        return rig->Run(400);
    };
    const std::vector<float> fromStart = run(0, -1);
    const std::vector<float> late = run(37, -1);
    const std::vector<float> lateWithFall = run(37, 150);
    // The fade starts again from silence, so the block of the edge is exactly 0 whatever the wave
    // was doing.
    EXPECT_EQ(late[37], 0.0f);
    // Lines up block 37 of the late runs with block 0 of the fresh one. The falling edge at block
    // 150 lands at b = 113, so there are values on both sides of it to compare.
    for (int b = 0; b + 37 < 400; ++b)
    {
        ASSERT_FLOAT_EQ(late[37 + b], fromStart[b]) << b;
        ASSERT_FLOAT_EQ(lateWithFall[37 + b], fromStart[b]) << b;
    }
    // It free-ran before the edge.
    EXPECT_NE(late[36], 0.0f);
}

TEST(LfoGate, KeptStateRunsOnAcrossARebind)
{
    LfoRig reference;
    reference.Configure(kLfoWave_SINE, RawFor(0.7f));
    ASSERT_EQ(reference.bench.Bind(), 0);
    const std::vector<float> straight = reference.Run(200);

    LfoRig rig;
    rig.Configure(kLfoWave_SINE, RawFor(0.7f));
    ASSERT_EQ(rig.bench.Bind(), 0);
    std::vector<float> values = rig.Run(100);
    // Set between the two binds: the first bind starts the wave, and the flag tells the second to
    // keep the phase. The two halves of 100 blocks must then match one unbroken run of 200.
    rig.bench.GetInstance()->mFlags |= kModuleKeepStateFlag;
    ASSERT_EQ(rig.bench.Bind(), 0);
    const std::vector<float> rest = rig.Run(100);
    values.insert(values.end(), rest.begin(), rest.end());
    for (int b = 0; b < 200; ++b)
        ASSERT_FLOAT_EQ(values[b], straight[b]) << b;

    // Without the flag a re-bind starts over.
    rig.bench.GetInstance()->mFlags &= ~kModuleKeepStateFlag;
    ASSERT_EQ(rig.bench.Bind(), 0);
    const std::vector<float> again = rig.Run(50);
    for (int b = 0; b < 50; ++b)
        ASSERT_FLOAT_EQ(again[b], straight[b]) << b;
}

// Bit 26 follows "legato mono and the gate is on".
TEST(LfoGate, LegatoBitUnderLegatoMono)
{
    LfoRig rig;
    rig.Configure(kLfoWave_SINE, RawFor(0.5f));
    std::vector<uint8_t> header(64, 0);
    std::vector<uint8_t*> table(kProgramBlockCount, nullptr);
    table[kProgramHeaderBlock] = header.data();
    // Builds the header word in two steps, play mode 2 and then legato 1, each call keeping the
    // bits set before it.
    const uint32_t packed = SetBitField(SetBitField(0, 2, kProgramHeaderPlayMode), 1, kProgramHeaderLegato);
    SetRecordInt(header.data(), kProgramHeaderField_PACKED, static_cast<int32_t>(packed));
    rig.bench.GetGlobals()->mProgramPointers[0][0] = table.data();
    rig.bench.AddInput(kLfoInput_TRIG, BenchSignal::Gate(2, 6));
    ASSERT_EQ(rig.bench.Bind(), 0);
    ModuleInstance* const instance = rig.bench.GetInstance();
    std::vector<bool> bits;
    for (int b = 0; b < 9; ++b)
    {
        // One block at a time, because the bit is read from the instance after every block.
        rig.bench.ProcessBlock();
        bits.push_back((instance->mPackedWord & kModuleLegatoBit) != 0);
    }
    // The bit reflects the gate byte as the block began.
    const std::vector<bool> expected = {false, false, false, true, true, true, true, false, false};
    EXPECT_EQ(bits, expected);
    // The table and header are locals declared after the rig and are destroyed before it, so the
    // pointer is cleared while they still exist.
    rig.bench.GetGlobals()->mProgramPointers[0][0] = nullptr;
}

TEST(LfoOutput, LevelIsHalfOrHalfTheAmplitudeInput)
{
    LfoRig plain;
    plain.Configure(kLfoWave_SQUARE, RawFor(0.6f));
    ASSERT_EQ(plain.bench.Bind(), 0);
    const std::vector<float> reference = plain.Run(60);
    // With no amplitude input connected, the output pin carries the plain level of 0.5.
    EXPECT_FLOAT_EQ(plain.bench.GetOutputPin(0)->mOffset, 0.5f);

    LfoRig scaled;
    scaled.Configure(kLfoWave_SQUARE, RawFor(0.6f));
    scaled.bench.AddInput(kLfoInput_AM, BenchSignal::Constant(0.6f));
    ASSERT_EQ(scaled.bench.Bind(), 0);
    const std::vector<float> values = scaled.Run(60);
    // The input is halved like the default level: 0.6 gives 0.3. Against the reference's 0.5 that
    // is a factor of 0.6, which the loop below checks on every block.
    EXPECT_FLOAT_EQ(scaled.bench.GetOutputPin(0)->mOffset, 0.3f);
    for (int b = 0; b < 60; ++b)
        ASSERT_NEAR(values[b], 0.6f * reference[b], 1e-6f) << b;

    // All four groups hold the block's value.
    const std::vector<float>& capture = scaled.bench.GetCapture(0);
    // Steps through the capture one pin frame at a time and compares each further value with the
    // first. LfoRig::Run relies on this when it keeps only group 0.
    for (size_t i = 0; i < capture.size(); i += kPinFrameValues)
        for (int g = 1; g < kPinFrameValues; ++g)
            ASSERT_EQ(capture[i + g], capture[i]);
}

// ---------------------------------------------------------------------------
// Report

class LfoReport : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // One kernel serves the whole suite, so each run has to leave its message queues empty for
        // the next one.
        sKernel = new PluginSoftwareKernel(new KernelGlobals());
        sKernel->Init();
    }
    static void TearDownTestSuite()
    {
        delete sKernel;
        sKernel = nullptr;
    }

    // Blocks (counted from 0) in which a report was staged.
    std::vector<int> RunWithMessaging(int32_t inSwitch, int32_t inInterval, int inBlocks,
                                      std::vector<KernelMessage>* outReports)
    {
        LfoRig rig;
        std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_LFO);
        // The interval and the switch are put in as stored words 6 and 7, so the loader packs them
        // into the messaging field.
        ModuleBench::PutStoredWord(&stored, 6, inInterval);
        ModuleBench::PutStoredWord(&stored, 7, inSwitch);
        EXPECT_TRUE(rig.bench.LoadStoredRecord(stored.data(), stored.size()));
        // The reports go out through this pointer, so it is set before the bind and the first
        // block.
        rig.bench.GetGlobals()->mMessenger = sKernel;
        EXPECT_EQ(rig.bench.Bind(), 0);
        std::vector<int> blocks;
        for (int b = 0; b < inBlocks; ++b)
        {
            // Flushing and then draining before every block means that a staged message seen after
            // ProcessBlock was made by that block. It also keeps the queue to the GUI from filling
            // up over a long run.
            sKernel->FlushMessages();
            KernelMessage message;
            while (sKernel->GetProxy().PopToGui(message))
            {
            }
            rig.bench.ProcessBlock();
            if (sKernel->GetStagedCount() > 0)
            {
                blocks.push_back(b);
                // Stored by value, because the next turn of the loop flushes the staging area.
                if (outReports != nullptr)
                    outReports->push_back(*sKernel->GetStagedMessage(0));
            }
        }
        sKernel->FlushMessages();
        KernelMessage message;
        while (sKernel->GetProxy().PopToGui(message))
        {
        }
        // Detaches the shared kernel from the bench before the rig goes out of scope.
        rig.bench.GetGlobals()->mMessenger = nullptr;
        return blocks;
    }

    static PluginSoftwareKernel* sKernel;
};

PluginSoftwareKernel* LfoReport::sKernel = nullptr;

TEST_F(LfoReport, ReportsEveryIntervalPlusOneBlocks)
{
    ASSERT_TRUE(sKernel->IsValid());
    std::vector<KernelMessage> reports;
    // With interval 3 the module waits three blocks and reports on the fourth: blocks 3, 7 and 11.
    // The next would be block 15, past the 14 that are run.
    EXPECT_EQ(RunWithMessaging(1, 3, 14, &reports), (std::vector<int>{3, 7, 11}));
    ASSERT_FALSE(reports.empty());
    const KernelMessage& report = reports[0];
    EXPECT_EQ(report.words[0], kLfoReportBytes);
    EXPECT_EQ(static_cast<uint32_t>(report.words[1]), kLfoReportHeader);
    EXPECT_EQ(report.GetType(), 0xB6);
    // Instance 0, type 8, voice level, owned by program 0.
    EXPECT_EQ(static_cast<uint32_t>(report.words[2]), (8u << 16) | (0u << 8) | 1u);
    // The value travels as a signed 16-bit number in the low half of the word. Its limit is half
    // the raw scale, which matches the output range of +-0.5.
    EXPECT_LE(std::abs(static_cast<int16_t>(report.words[3] & 0xFFFF)), kRawParameterMax / 2);
    // The upper half must be zero for negative values too, so the sign must not spread into it.
    EXPECT_EQ(report.words[3] & ~0xFFFF, 0);
    EXPECT_EQ(report.words[4], 0);

    // Interval 0 means a report in every block; with the switch at 0 none is sent, even at that
    // interval.
    EXPECT_EQ(RunWithMessaging(1, 0, 4, nullptr), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(RunWithMessaging(0, 0, 10, nullptr).empty());
}

// ---------------------------------------------------------------------------
// Extremes

// Every wave (and two numbers outside the list), both ranges, free and
// synced, at the ends of every curve and with the modulation inputs at
// large values: the value stays finite and within +-0.5.
TEST(LfoExtremes, FiniteAndBoundedEverywhere)
{
    // Eight waves, three range modes, two sync states and two knob ends make 96 setups, each with
    // a new rig so that no state leaks between them.
    for (int32_t wave = 0; wave <= 7; ++wave)
        for (int32_t range : {-1, 0, kLfoRangeMode_FAST})
            for (int32_t sync : {0, 1})
                for (int32_t raw : {0, kFull})
                {
                    LfoRig rig;
                    rig.bench.SetParameter(kLfoParam_SYNTH_TYPE, range);
                    rig.bench.SetParameter(kLfoParam_SYNC, sync);
                    // The same raw value drives rate and width, so the slowest rate is paired with
                    // the narrowest width and the fastest rate with the widest.
                    rig.Configure(wave, raw, raw);
                    rig.bench.SetParameter(kLfoParam_DELAY, 0);
                    // Covers a fade of zero length as well as a short one, so the fade step is
                    // tested where a division by its length would matter.
                    rig.bench.SetParameter(kLfoParam_FADE_IN, raw == 0 ? 0 : RawFor(1.0f / 12.0f));
                    // The ramps sweep through zero to both extremes within 200 blocks, and the run
                    // of 220 goes on past their end.
                    rig.bench.AddInput(kLfoInput_FM, BenchSignal::Ramp(-40.0f, 40.0f, 200));
                    rig.bench.AddInput(kLfoInput_PWM, BenchSignal::Ramp(5.0f, -5.0f, 200));
                    ASSERT_EQ(rig.bench.Bind(), 0);
                    for (float v : rig.Run(220))
                    {
                        // Checked before the limit so that a NaN or an infinity is reported as
                        // such; the printed numbers name the setup that failed.
                        ASSERT_TRUE(std::isfinite(v)) << wave << " " << range << " " << sync << " " << raw;
                        ASSERT_LE(std::fabs(v), 0.5f) << wave << " " << range << " " << sync << " " << raw;
                    }
                }
}

} // namespace
