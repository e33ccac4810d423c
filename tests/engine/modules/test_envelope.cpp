// The Envelope: stage times at several rates, curves, sustain, no-sustain,
// the END pulse, smoothness of the release, and the edge cases of its pins.

#include "engine/modules/envelope.h"

#include "engine/module_bench.h"
#include "engine/modules/amplifier.h"
#include "engine/modules/module_registration.h"
#include "engine/program/envelope_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

constexpr int kGroups = kPinFrameValues;

struct EnvelopeTimes
{
    float delayMs = 0.0f;
    float attackMs = 50.0f;
    float decayMs = 120.0f;
    float sustain = 0.4f;
    float releaseMs = 300.0f;
    float preDecayLevel = 1.0f; // 1: no pre-decay
    float preDecayMs = 0.0f;
    float attackCurve = 5.0f;
    float decayCurve = 5.0f;
    float releaseCurve = 5.0f;
    int32_t noSustain = 0;
    int32_t invert = 0;
};

class EnvelopeRig
{
public:
    explicit EnvelopeRig(float inRate, const EnvelopeTimes& inTimes = EnvelopeTimes()) : mBench(kModuleTypeId_ENVELOPE, Options(inRate))
    {
        RegisterSoundModules();
        SetTimes(inTimes);
    }

    static ModuleBenchOptions Options(float inRate)
    {
        ModuleBenchOptions options;
        options.mSampleRate = inRate;
        return options;
    }

    void SetTimes(const EnvelopeTimes& inTimes)
    {
        void* const record = mBench.GetRecord();
        SetRecordInt(record, kEnvelopeField_MODE, 0);
        SetRecordFloat(record, kEnvelopeField_DELAY_TIME, inTimes.delayMs);
        SetRecordFloat(record, kEnvelopeField_ATTACK_TIME, inTimes.attackMs);
        SetRecordFloat(record, kEnvelopeField_DECAY_TIME, inTimes.decayMs);
        SetRecordFloat(record, kEnvelopeField_SUSTAIN_LEVEL, inTimes.sustain);
        SetRecordFloat(record, kEnvelopeField_RELEASE_TIME, inTimes.releaseMs);
        SetRecordFloat(record, kEnvelopeField_PRE_DECAY_LEVEL, inTimes.preDecayLevel);
        SetRecordFloat(record, kEnvelopeField_PRE_DECAY_TIME, inTimes.preDecayMs);
        SetRecordFloat(record, kEnvelopeField_ATTACK_SLOPE, inTimes.attackCurve);
        SetRecordFloat(record, kEnvelopeField_DECAY_SLOPE, inTimes.decayCurve);
        SetRecordFloat(record, kEnvelopeField_RELEASE_SLOPE, inTimes.releaseCurve);
        SetRecordInt(record, kEnvelopeField_NO_SUSTAIN, inTimes.noSustain);
        SetRecordInt(record, kEnvelopeField_INVERT, inTimes.invert);
    }

    // Gate high from block inOn up to inOff (-1: never falls).
    void Run(int32_t inOn, int32_t inOff, int32_t inBlocks)
    {
        mBench.AddInput(kEnvelopeInput_TRIG, BenchSignal::Gate(inOn, inOff));
        ASSERT_EQ(mBench.Bind(), 0);
        mBench.Process(inBlocks);
    }

    // The level of every group in time order (what a reader adding the pin
    // level sees).
    std::vector<float> Levels() const
    {
        std::vector<float> levels = mBench.GetCaptureByGroup(kEnvelopeOutput_OUTPUT);
        for (float& value : levels)
            value += kPinBufferLevel;
        return levels;
    }

    const std::vector<float>& End() const { return mBench.GetCapture(kEnvelopeOutput_END); }
    float StepMs() { return mBench.GetGlobals()->mRate.mBlockPeriodMilliseconds * 0.25f; }
    ModuleBench& Bench() { return mBench; }

private:
    ModuleBench mBench;
};

// First group at or after inFrom whose level equals inValue (within a hair), or -1.
int FindLevel(const std::vector<float>& inLevels, int inFrom, float inValue)
{
    for (int n = inFrom; n < static_cast<int>(inLevels.size()); ++n)
        if (std::fabs(inLevels[n] - inValue) <= 1e-7f)
            return n;
    return -1;
}

int FindAbove(const std::vector<float>& inLevels, int inFrom, float inValue)
{
    for (int n = inFrom; n < static_cast<int>(inLevels.size()); ++n)
        if (inLevels[n] > inValue)
            return n;
    return -1;
}

// ---------------------------------------------------------------------------

struct TimingCase
{
    float rate;
    float curve;
};

// Share of a segment's time after which a curve-k segment is within inShare
// of its end: its distance to the end is (e^(-k u) - e^-k) / (1 - e^-k).
double TimeToReach(double inCurve, double inShare)
{
    const double end = std::exp(-inCurve);
    return -std::log(inShare * (1.0 - end) + end) / inCurve;
}

// Steps from the segment's first group (which holds its first step) until
// the level is within inShare of the way from inFrom to inTo; -1 if never.
int StepsToReach(const std::vector<float>& inLevels, int inFirst, float inFrom, float inTo, double inShare)
{
    for (int n = inFirst; n < static_cast<int>(inLevels.size()); ++n)
        if (std::fabs(inLevels[n] - inTo) <= inShare * std::fabs(inTo - inFrom))
            return n - inFirst + 1;
    return -1;
}

class EnvelopeTiming : public testing::TestWithParam<TimingCase>
{
protected:
    // Checks a segment of inMs from its first group: it follows its curve in
    // time (reaching 99% and 99.99% of the way when the curve says, to within
    // one group) and sits exactly on its target no later than one group after
    // its time.
    void ExpectSegment(const std::vector<float>& inLevels, int inFirst, float inFrom, float inTo, float inMs,
                       float inCurve, float inStepMs, const char* inWhat)
    {
        for (double share : {1e-2, 1e-4})
        {
            const int steps = StepsToReach(inLevels, inFirst, inFrom, inTo, share);
            ASSERT_GE(steps, 0) << inWhat;
            EXPECT_NEAR(steps * inStepMs, TimeToReach(inCurve, share) * inMs, inStepMs) << inWhat << " " << share;
        }
        const int exact = FindLevel(inLevels, inFirst, inTo);
        ASSERT_GE(exact, 0) << inWhat;
        EXPECT_LE((exact - inFirst + 1) * inStepMs, inMs + inStepMs) << inWhat;
    }
};

// Each stage lasts its setting to within one 8-frame group, whatever the
// curve and the rate. Group n of the capture holds the value n + 1 steps
// after the first block began.
TEST_P(EnvelopeTiming, StagesLastTheirSetTimes)
{
    const TimingCase c = GetParam();
    EnvelopeTimes times;
    times.attackCurve = times.decayCurve = times.releaseCurve = c.curve;
    const int onBlock = 2;
    const int on = onBlock * kGroups;

    {   // Delay, then attack.
        EnvelopeTimes t = times;
        t.delayMs = 40.0f;
        t.attackMs = 50.0f;
        EnvelopeRig rig(c.rate, t);
        const float step = rig.StepMs();
        rig.Run(onBlock, -1, onBlock + static_cast<int>(120.0f / (4.0f * step)));
        const std::vector<float> levels = rig.Levels();
        const int firstRise = FindAbove(levels, on, 0.0f);
        ASSERT_GE(firstRise, 0);
        EXPECT_NEAR((firstRise - on) * step, t.delayMs, step);
        ExpectSegment(levels, firstRise, 0.0f, 1.0f, t.attackMs, c.curve, step, "attack");
    }
    {   // No attack: pre-decay from the peak to l = (1 - o) p + o.
        EnvelopeTimes t = times;
        t.attackMs = 0.0f;
        t.preDecayLevel = 0.5f;
        t.preDecayMs = 30.0f;
        t.decayMs = 2000.0f;
        EnvelopeRig rig(c.rate, t);
        const float step = rig.StepMs();
        rig.Run(onBlock, -1, onBlock + static_cast<int>(60.0f / (4.0f * step)));
        const float l = (1.0f - t.sustain) * t.preDecayLevel + t.sustain;
        ExpectSegment(rig.Levels(), on, 1.0f, l, t.preDecayMs, c.curve, step, "pre-decay");
    }
    {   // No attack, no pre-decay: decay from the peak, then sustain; release.
        EnvelopeTimes t = times;
        t.attackMs = 0.0f;
        t.decayMs = 120.0f;
        t.releaseMs = 300.0f;
        EnvelopeRig rig(c.rate, t);
        const float step = rig.StepMs();
        const int offBlock = onBlock + static_cast<int>(std::ceil(200.0f / (4.0f * step)));
        rig.Run(onBlock, offBlock, offBlock + static_cast<int>(std::ceil(400.0f / (4.0f * step))));
        const std::vector<float> levels = rig.Levels();
        ExpectSegment(levels, on, 1.0f, t.sustain, t.decayMs, c.curve, step, "decay");
        const int off = offBlock * kGroups;
        for (int n = FindLevel(levels, on, t.sustain); n < off; ++n)
            ASSERT_FLOAT_EQ(levels[n], t.sustain) << "group " << n;
        ExpectSegment(levels, off, t.sustain, 0.0f, t.releaseMs, c.curve, step, "release");
        EXPECT_EQ(Envelope_GetStage(rig.Bench().GetInstance()), kEnvelopeStage_IDLE);
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndCurves, EnvelopeTiming,
                         testing::Values(TimingCase{44100.0f, 0.1f}, TimingCase{44100.0f, 5.0f},
                                         TimingCase{44100.0f, 10.0f}, TimingCase{48000.0f, 0.1f},
                                         TimingCase{48000.0f, 10.0f}, TimingCase{96000.0f, 0.1f},
                                         TimingCase{96000.0f, 5.0f}, TimingCase{96000.0f, 10.0f}));

// The longest release of the standard mode at the highest rate, steepest curve.
TEST_F(EnvelopeTiming, LongSteepReleaseKeepsItsTime)
{
    EnvelopeTimes times;
    times.attackMs = 1.0f;
    times.decayMs = 1.0f;
    times.sustain = 1.0f;
    times.releaseMs = 13800.0f;
    times.releaseCurve = 10.0f;
    EnvelopeRig rig(96000.0f, times);
    const float step = rig.StepMs();
    const int offBlock = 20;
    rig.Run(0, offBlock, offBlock + static_cast<int>(std::ceil(14000.0f / (4.0f * step))));
    ExpectSegment(rig.Levels(), offBlock * kGroups, 1.0f, 0.0f, times.releaseMs, 10.0f, step, "release");
    EXPECT_FALSE(Envelope_IsActive(rig.Bench().GetInstance()));
}

// The curve shapes the segment: after half its time a curve k has covered
// (1 - e^(-k/2)) / (1 - e^-k) of the way.
TEST(EnvelopeCurves, HalfwayValueFollowsTheCurve)
{
    for (float curve : {0.1f, 1.0f, 3.0f, 10.0f})
    {
        EnvelopeTimes times;
        EnvelopeRig probe(48000.0f);
        times.attackMs = 200.0f * probe.StepMs(); // 200 groups exactly
        times.attackCurve = curve;
        EnvelopeRig rig(48000.0f, times);
        rig.Run(0, -1, 60);
        const std::vector<float> levels = rig.Levels();
        // Group n holds the value after n + 1 steps.
        const double expected = (1.0 - std::exp(-curve * 0.5)) / (1.0 - std::exp(-curve));
        EXPECT_NEAR(levels[99], expected, 2e-4) << "curve " << curve;
        for (int n = 1; n < 200; ++n)
            ASSERT_GT(levels[n], levels[n - 1]) << "curve " << curve << " group " << n;
    }
}

// The release of a smooth curve is smooth at every block boundary: its
// second differences shrink by one constant factor from group to group, so
// nothing repeats every 32 frames.
TEST(EnvelopeRelease, NoStepAtBlockBoundaries)
{
    for (float rate : {44100.0f, 96000.0f})
    {
        EnvelopeTimes times;
        times.releaseMs = 400.0f;
        times.releaseCurve = 4.0f;
        EnvelopeRig rig(rate, times);
        const int offBlock = 200;
        rig.Run(1, offBlock, offBlock + 400);
        const std::vector<float> levels = rig.Levels();
        const float step = rig.StepMs();
        const double ratio = std::exp(-4.0 * step / 400.0);
        const int first = offBlock * kGroups;
        const int last = first + static_cast<int>(400.0f / step) - 8;
        double worst = 0.0;
        for (int n = first + 2; n + 1 < last; ++n)
        {
            const double d2 = levels[n] - 2.0 * levels[n - 1] + levels[n - 2];
            const double d2Next = levels[n + 1] - 2.0 * levels[n] + levels[n - 1];
            if (std::fabs(d2) < 1e-5)
                break;
            worst = std::max(worst, std::fabs(d2Next / d2 - ratio));
        }
        EXPECT_LT(worst, 0.05) << "rate " << rate;
    }
}

// ---------------------------------------------------------------------------

TEST(EnvelopeSustain, HoldsAndFollowsItsLevelSmoothly)
{
    EnvelopeTimes times;
    times.attackMs = 5.0f;
    times.decayMs = 5.0f;
    times.sustain = 0.6f;
    EnvelopeRig rig(44100.0f, times);
    rig.Run(0, -1, 100);
    std::vector<float> levels = rig.Levels();
    EXPECT_FLOAT_EQ(levels.back(), 0.6f);
    EXPECT_EQ(Envelope_GetStage(rig.Bench().GetInstance()), kEnvelopeStage_SUSTAIN);

    // A new sustain level is reached within a block, in group-sized steps.
    SetRecordFloat(rig.Bench().GetRecord(), kEnvelopeField_SUSTAIN_LEVEL, 0.2f);
    rig.Bench().Process(3);
    levels = rig.Levels();
    const size_t from = 100 * kGroups;
    for (size_t n = from; n < levels.size(); ++n)
        EXPECT_LE(std::fabs(levels[n] - levels[n - 1]), 0.101f) << "group " << n;
    EXPECT_NEAR(levels.back(), 0.2f, 1e-3f);
}

TEST(EnvelopeSustain, SustainInputScalesTheLevel)
{
    EnvelopeTimes times;
    times.attackMs = 2.0f;
    times.decayMs = 2.0f;
    times.sustain = 0.5f;
    EnvelopeRig rig(44100.0f, times);
    rig.Bench().AddInput(kEnvelopeInput_SUS, BenchSignal::Constant(0.5f));
    rig.Run(0, -1, 50);
    EXPECT_NEAR(rig.Levels().back(), 0.75f, 1e-6f);
}

TEST(EnvelopeNoSustain, DecayRunsIntoReleaseAndGateOffIsIgnored)
{
    EnvelopeTimes times;
    times.attackMs = 10.0f;
    times.decayMs = 40.0f;
    times.sustain = 0.5f;
    times.releaseMs = 40.0f;
    times.noSustain = 1;
    EnvelopeRig rig(44100.0f, times);
    // The gate falls during the decay: nothing changes.
    rig.Run(0, 30, 400);
    const std::vector<float> levels = rig.Levels();
    const float step = rig.StepMs();
    const int peak = FindLevel(levels, 0, 1.0f);
    ASSERT_GE(peak, 0);
    const int sustainTouch = FindLevel(levels, peak, 0.5f);
    ASSERT_GE(sustainTouch, 0);
    EXPECT_NEAR((sustainTouch - peak) * step, times.decayMs, step);
    // No plateau: the next group is already on its way down.
    EXPECT_LT(levels[sustainTouch + 1], 0.5f);
    const int silent = FindLevel(levels, sustainTouch, 0.0f);
    ASSERT_GE(silent, 0);
    EXPECT_NEAR((silent - sustainTouch) * step, times.releaseMs, step);
    EXPECT_FALSE(Envelope_IsActive(rig.Bench().GetInstance()));
}

// END is high in slot 0 for exactly the block that ends the envelope, and
// low again afterwards.
TEST(EnvelopeEnd, PulseLastsOneBlock)
{
    EnvelopeTimes times;
    times.attackMs = 2.0f;
    times.decayMs = 2.0f;
    times.releaseMs = 20.0f;
    EnvelopeRig rig(44100.0f, times);
    rig.Run(0, 20, 120);
    const std::vector<float>& end = rig.End();
    ASSERT_EQ(end.size(), static_cast<size_t>(120 * kGroups));
    int pulses = 0;
    int pulseBlock = -1;
    for (int b = 0; b < 120; ++b)
    {
        for (int g = 1; g < kGroups; ++g)
            EXPECT_EQ(end[b * kGroups + g], 0.0f);
        if (end[b * kGroups] == 1.0f)
        {
            ++pulses;
            pulseBlock = b;
        }
        else
        {
            EXPECT_EQ(end[b * kGroups], 0.0f) << "block " << b;
        }
    }
    EXPECT_EQ(pulses, 1);
    EXPECT_NEAR((pulseBlock - 20) * 4.0f * rig.StepMs(), 20.0f, 4.0f * rig.StepMs() + rig.StepMs());
}

// ---------------------------------------------------------------------------

// Each block's four groups are stored newest first: a reader that takes the
// first value (a filter's or oscillator's modulation) follows the block's
// latest level, and one that follows the groups in time (the amplifier)
// gathers them back in order.
TEST(EnvelopeOutput, StoresTheNewestGroupFirst)
{
    EnvelopeTimes times;
    times.attackMs = 20.0f;
    EnvelopeRig rig(44100.0f, times);
    rig.Run(0, -1, 6);
    const std::vector<float>& stored = rig.Bench().GetCapture(kEnvelopeOutput_OUTPUT);
    const std::vector<float> levels = rig.Levels();
    ASSERT_EQ(stored.size(), 6u * kGroups);
    for (size_t n = 1; n < levels.size(); ++n)
        ASSERT_GT(levels[n], levels[n - 1]) << "the attack rises in time, group " << n;
    for (int b = 0; b < 6; ++b)
        for (int g = 0; g < kGroups; ++g)
            EXPECT_EQ(stored[b * kGroups + (kGroups - 1 - g)] + kPinBufferLevel, levels[b * kGroups + g]);

    // What readers of the last block's output gather through one connection
    // (from the first envelope block to the first amplifier's "ENV").
    PinBuffer* source = rig.Bench().GetOutputPin(kEnvelopeOutput_OUTPUT);
    const Connection connection = Connection::Make(kPinKind_CONTROL, 14, kEnvelopeOutput_OUTPUT,
                                                   kConnectionPolarity_ADD, 20, 1, 0, kRawParameterMax, 0);
    const int32_t count = 1;
    PinFrame asStored;
    PinFrame byGroup;
    GatherModuleInputs(rig.Bench().GetInstance(), &connection, &source, &count, 1, &asStored);
    GatherModuleInputsByGroup(rig.Bench().GetInstance(), &connection, &source, &count, 1, &byGroup);
    const float amount = kRawParameterMax * kRawToFraction;
    EXPECT_FLOAT_EQ(asStored.mValues[0], levels[5 * kGroups + 3] * amount);
    for (int g = 0; g < kGroups; ++g)
        EXPECT_FLOAT_EQ(byGroup.mValues[g], levels[5 * kGroups + g] * amount) << g;
}

TEST(EnvelopeEdges, WithoutTriggerItRestsAtZero)
{
    EnvelopeRig rig(44100.0f);
    ASSERT_EQ(rig.Bench().Bind(), 0);
    rig.Bench().AddInput(kEnvelopeInput_AM, BenchSignal::Constant(1.0f));
    rig.Bench().Process(3);
    for (float value : rig.Bench().GetCapture(kEnvelopeOutput_OUTPUT))
        EXPECT_EQ(value, -0.5f);
    EXPECT_FALSE(Envelope_IsActive(rig.Bench().GetInstance()));
}

TEST(EnvelopeEdges, ZeroAttackWithPeakPreDecayStartsInTheDecay)
{
    EnvelopeTimes times;
    times.attackMs = 0.0f;
    times.preDecayLevel = 1.0f;
    times.decayMs = 50.0f;
    EnvelopeRig rig(44100.0f, times);
    rig.Run(1, -1, 3);
    EXPECT_EQ(Envelope_GetStage(rig.Bench().GetInstance()), kEnvelopeStage_DECAY);
    const std::vector<float> levels = rig.Levels();
    EXPECT_LT(levels[kGroups], 1.0f);
    EXPECT_GT(levels[kGroups], 0.9f);
}

TEST(EnvelopeEdges, GateOffDuringDelayNeverSounds)
{
    EnvelopeTimes times;
    times.delayMs = 100.0f;
    EnvelopeRig rig(44100.0f, times);
    rig.Run(0, 5, 100);
    for (float value : rig.Levels())
        EXPECT_EQ(value, 0.0f);
    EXPECT_FALSE(Envelope_IsActive(rig.Bench().GetInstance()));
}

TEST(EnvelopeEdges, NegativeAmReadsZeroAndInvertedRestReadsOne)
{
    {
        EnvelopeRig rig(44100.0f);
        rig.Bench().AddInput(kEnvelopeInput_AM, BenchSignal::Constant(-2.0f));
        rig.Run(0, -1, 40);
        for (float value : rig.Levels())
            EXPECT_EQ(value, 0.0f);
    }
    {
        EnvelopeTimes times;
        times.invert = 1;
        EnvelopeRig rig(44100.0f, times);
        rig.Run(5, -1, 5);
        for (float value : rig.Levels())
            EXPECT_EQ(value, 1.0f);
    }
}

TEST(EnvelopeEdges, TimeInputsAtMinusOneKeepTheMinimumTimes)
{
    EnvelopeTimes times;
    times.attackMs = 500.0f;
    times.decayMs = 500.0f;
    times.releaseMs = 500.0f;
    EnvelopeRig rig(44100.0f, times);
    for (int pin : {kEnvelopeInput_ATT, kEnvelopeInput_DEC, kEnvelopeInput_REL})
        rig.Bench().AddInput(pin, BenchSignal::Constant(-3.0f));
    rig.Run(0, 4, 8);
    const std::vector<float> levels = rig.Levels();
    const float step = rig.StepMs();
    const int peak = FindLevel(levels, 0, 1.0f);
    ASSERT_GE(peak, 0);
    EXPECT_LE((peak + 1) * step, kEnvelopeMinSegmentMs + step);
    const int sustain = FindLevel(levels, peak, times.sustain);
    ASSERT_GE(sustain, 0);
    EXPECT_LE((sustain - peak) * step, kEnvelopeMinSegmentMs + step);
    const int silent = FindLevel(levels, 4 * kGroups, 0.0f);
    ASSERT_GE(silent, 0);
    EXPECT_LE((silent - 4 * kGroups + 1) * step, kEnvelopeMinReleaseMs + step);
}

// A new rising edge restarts a held envelope, except under legato mono when
// a legato note re-binds it while it runs.
TEST(EnvelopeEdges, RetriggerAndLegato)
{
    for (bool legato : {false, true})
    {
        EnvelopeTimes times;
        times.attackMs = 2.0f;
        times.decayMs = 2.0f;
        EnvelopeRig rig(44100.0f, times);
        std::vector<uint8_t> header(64, 0);
        std::vector<uint8_t*> table(kProgramBlockCount, nullptr);
        table[kProgramHeaderBlock] = header.data();
        const uint32_t packed = SetBitField(SetBitField(0, 3, kProgramHeaderPlayMode), legato ? 1 : 0,
                                            kProgramHeaderLegato);
        SetRecordInt(header.data(), kProgramHeaderField_PACKED, static_cast<int32_t>(packed));
        rig.Bench().GetGlobals()->mProgramPointers[0][0] = table.data();

        rig.Run(0, -1, 40);
        ModuleInstance* const instance = rig.Bench().GetInstance();
        ASSERT_EQ(Envelope_GetStage(instance), kEnvelopeStage_SUSTAIN);
        EXPECT_EQ(IsEnvelopeLegatoMono(instance), legato);
        instance->mFlags |= kModuleKeepStateFlag;
        ASSERT_EQ(rig.Bench().Bind(), 0);
        EXPECT_EQ((instance->mPackedWord & kModuleLegatoBit) != 0, legato);
        rig.Bench().Process(1);
        EXPECT_EQ(Envelope_GetStage(instance), legato ? kEnvelopeStage_SUSTAIN : kEnvelopeStage_ATTACK);
        rig.Bench().GetGlobals()->mProgramPointers[0][0] = nullptr;
    }
}

TEST(EnvelopeEdges, BipolarModeRestsAtItsStartLevel)
{
    EnvelopeRig rig(44100.0f);
    void* const record = rig.Bench().GetRecord();
    rig.Bench().SetParameter(3, 2);
    rig.Bench().SetParameter(13, 16256); // peak level +1 -> 1.0
    rig.Bench().SetParameter(14, 8128);  // start level 0 -> 0.5
    ASSERT_EQ(GetRecordInt(record, kEnvelopeField_MODE), 2);
    SetRecordFloat(record, kEnvelopeField_ATTACK_TIME, 5.0f);
    SetRecordFloat(record, kEnvelopeField_DECAY_TIME, 5.0f);
    rig.Run(2, 40, 120);
    const std::vector<float> levels = rig.Levels();
    // It rises from its start level 0.5 (not from 0) ...
    EXPECT_GT(levels[2 * kGroups], 0.5f);
    EXPECT_LT(levels[2 * kGroups], 0.6f);
    EXPECT_FLOAT_EQ(levels[39 * kGroups], 0.5f); // ... holds the bipolar sustain 0.5 ...
    EXPECT_FLOAT_EQ(levels.back(), 0.5f); // ... and rests there after its release
    float top = 0.0f;
    for (float value : levels)
        top = std::max(top, value);
    EXPECT_FLOAT_EQ(top, 1.0f);
}

TEST(EnvelopeEdges, DamagedFieldsStayBounded)
{
    EnvelopeRig rig(44100.0f);
    void* const record = rig.Bench().GetRecord();
    SetRecordFloat(record, kEnvelopeField_ATTACK_TIME, std::nanf(""));
    SetRecordFloat(record, kEnvelopeField_DECAY_TIME, -5.0f);
    SetRecordFloat(record, kEnvelopeField_RELEASE_TIME, INFINITY);
    SetRecordFloat(record, kEnvelopeField_SUSTAIN_LEVEL, 7.0f);
    SetRecordFloat(record, kEnvelopeField_ATTACK_SLOPE, 0.0f);
    SetRecordFloat(record, kEnvelopeField_DECAY_SLOPE, -1e30f);
    SetRecordFloat(record, kEnvelopeField_RELEASE_SLOPE, std::nanf(""));
    SetRecordInt(record, kEnvelopeField_MODE, 1234567);
    rig.Run(0, 30, 60);
    for (float value : rig.Levels())
    {
        ASSERT_TRUE(std::isfinite(value));
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1.0f);
    }
}

} // namespace

namespace
{

// The steady stages (resting, holding the sustain, a decay or a release that
// does not end in the block) take a shortcut that computes only what the
// stage outputs:
// over a table of settings and inputs, from the gate's rise through every
// stage to the rest after the release, each value of both outputs equals the
// full path's bit for bit.
TEST(EnvelopeSteadyStages, TheShortcutGivesTheFullPathsValues)
{
    struct Case
    {
        const char* name;
        EnvelopeTimes times;
        int32_t mode = 0;
        bool am = false;       // AM input: a ramp through negative and large gains
        bool sus = false;      // SUS input: a ramp
        bool dec = false;      // DEC input: a ramp, so the decay is retimed
        float sustainLater = -1.0f; // a new sustain level at block 150, -1 none
        bool rel = false;      // REL input: a ramp, so the release is retimed
        float curveLater = -1.0f; // a new decay curve at block 150 and release curve at 250, -1 none
    };
    auto times = [](float inAttack, float inDecay, float inSustain, float inRelease) {
        EnvelopeTimes t;
        t.attackMs = inAttack;
        t.decayMs = inDecay;
        t.sustain = inSustain;
        t.releaseMs = inRelease;
        return t;
    };
    std::vector<Case> cases = {
        {"plain", times(5.0f, 30.0f, 0.4f, 40.0f)},
        {"flat decay at full sustain", times(0.0f, 600000.0f, 1.0f, 20.0f)},
        {"sustain zero", times(2.0f, 10.0f, 0.0f, 10.0f)},
        {"zero times", times(0.0f, 0.0f, 0.7f, 0.0f)},
        {"long decay", times(1.0f, 5000.0f, 0.3f, 50.0f), 0, false, false, false, 0.9f},
        {"gain input", times(3.0f, 60.0f, 0.5f, 30.0f), 0, true},
        {"sustain input", times(3.0f, 20.0f, 0.5f, 30.0f), 0, false, true},
        {"decay input", times(3.0f, 200.0f, 0.5f, 30.0f), 0, false, false, true},
        {"every input", times(0.0f, 300.0f, 0.8f, 30.0f), 0, true, true, true, 0.1f},
        {"bipolar", times(4.0f, 50.0f, 0.5f, 30.0f), 2},
        {"release input", times(3.0f, 20.0f, 0.5f, 60.0f), 0, false, false, false, -1.0f, true},
        {"release still running", times(3.0f, 20.0f, 0.5f, 5000.0f), 0, true},
        {"curves change midway", times(3.0f, 3000.0f, 0.5f, 5000.0f), 0, false, false, false, -1.0f, false, 2.0f},
    };
    {
        Case c{"pre-decay, curves at their limits", times(4.0f, 80.0f, 0.25f, 30.0f)};
        c.times.preDecayLevel = 0.5f;
        c.times.preDecayMs = 15.0f;
        c.times.attackCurve = 0.1f;
        c.times.decayCurve = 10.0f;
        c.times.releaseCurve = 0.1f;
        cases.push_back(c);
        Case n{"no sustain, inverted", times(4.0f, 40.0f, 0.6f, 30.0f)};
        n.times.noSustain = 1;
        n.times.invert = 1;
        n.am = true;
        cases.push_back(n);
        Case d{"delayed", times(4.0f, 40.0f, 0.6f, 30.0f)};
        d.times.delayMs = 25.0f;
        cases.push_back(d);
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<float> outputs[2][2];
        for (const bool shortcuts : {true, false})
        {
            EnvelopeRig rig(44100.0f, c.times);
            rig.Bench().GetGlobals()->mSteadyShortcuts = shortcuts;
            SetRecordInt(rig.Bench().GetRecord(), kEnvelopeField_MODE, c.mode);
            if (c.am)
                rig.Bench().AddInput(kEnvelopeInput_AM, BenchSignal::Ramp(-0.5f, 3.0f, 300));
            if (c.sus)
                rig.Bench().AddInput(kEnvelopeInput_SUS, BenchSignal::Ramp(0.5f, -1.5f, 300));
            if (c.dec)
                rig.Bench().AddInput(kEnvelopeInput_DEC, BenchSignal::Ramp(-1.0f, 1.0f, 120));
            if (c.rel)
                rig.Bench().AddInput(kEnvelopeInput_REL, BenchSignal::Ramp(1.0f, -1.0f, 280));
            rig.Run(3, 200, 150);
            if (c.sustainLater >= 0.0f)
                SetRecordFloat(rig.Bench().GetRecord(), kEnvelopeField_SUSTAIN_LEVEL, c.sustainLater);
            if (c.curveLater >= 0.0f)
                SetRecordFloat(rig.Bench().GetRecord(), kEnvelopeField_DECAY_SLOPE, c.curveLater);
            rig.Bench().Process(100);
            if (c.curveLater >= 0.0f)
                SetRecordFloat(rig.Bench().GetRecord(), kEnvelopeField_RELEASE_SLOPE, c.curveLater);
            rig.Bench().Process(50);
            outputs[shortcuts ? 0 : 1][0] = rig.Bench().GetCapture(kEnvelopeOutput_OUTPUT);
            outputs[shortcuts ? 0 : 1][1] = rig.Bench().GetCapture(kEnvelopeOutput_END);
        }
        for (int pin = 0; pin < 2; ++pin)
        {
            ASSERT_EQ(outputs[0][pin].size(), outputs[1][pin].size());
            ASSERT_FALSE(outputs[0][pin].empty());
            EXPECT_EQ(std::memcmp(outputs[0][pin].data(), outputs[1][pin].data(), outputs[0][pin].size() * sizeof(float)), 0)
                << "pin " << pin;
        }
    }
}

} // namespace
