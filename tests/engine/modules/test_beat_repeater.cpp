// The beat repeater's processing: slices recorded and repeated on the tempo
// grid, reverse, release, the stopped transport, quantisation, and the
// guards against bad tempo, positions and stored values.

#include "test_beat_repeater_fixture.h"
#include "kernel/parameter_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace CORVANE_ZELKO_NUVO;
using namespace CORVANE_ZELKO_NUVO::repeater_test;

namespace
{

constexpr int32_t kTableA = 64; // an effect number that selects table A without effect bits

// Runs released from just before a bar start through most of the bar, and
// returns the frame at which the recorded bar starts.
int64_t RecordUntil(RepeaterRig* ioRig, double inEngageAt)
{
    ioRig->SetPosition(3.75);
    ioRig->RunTo(inEngageAt);
    return ioRig->Frame() - ioRig->State()->mRecordPosition;
}

struct RepeatCase
{
    float rate;
    float tempo;
    int32_t effect;
    int32_t action;
    int32_t barSamples;
    int32_t repeatSamples;
    float level;
};

class BeatRepeaterGrid : public testing::TestWithParam<RepeatCase>
{
};

TEST_P(BeatRepeaterGrid, RepeatsTheRecordedSliceWithTheGridLength)
{
    const RepeatCase c = GetParam();
    RepeaterRig rig(c.rate, c.tempo);
    ASSERT_EQ(rig.GetBindResult(), 0);
    EXPECT_EQ(BeatRepeater_GetBarSamples(c.rate, c.tempo), c.barSamples);

    // Engage in beat 3 of the recorded bar: the slices start at that beat.
    const int64_t barStart = RecordUntil(&rig, 7.8);
    rig.Engage(c.action, c.effect);
    const int64_t engagedAt = rig.Frame();
    while (rig.Frame() < engagedAt + 8 * c.repeatSamples)
        rig.Block();

    BeatRepeaterState* const state = rig.State();
    ASSERT_TRUE(state->mHasCurrent);
    EXPECT_EQ(state->mRepeatSamples, c.repeatSamples);
    EXPECT_EQ(state->mCurrent.mStartCode, 48);
    // A repeat starts on a 64th of the bar.
    const double sixtyFourths = state->mRepeatStartTime * 16.0;
    EXPECT_LT(sixtyFourths - std::floor(sixtyFourths), 16.0 * rig.BeatsPerFrame() + 1e-9);

    const int64_t sliceStart = static_cast<int64_t>(48 * 0.015625 * c.barSamples);
    const int64_t x = c.repeatSamples;
    const std::vector<float>& out = rig.Out(0);
    const std::vector<float>& outRight = rig.Out(1);
    // Find the phase of the loop from one frame in the middle of a slice.
    const int64_t first = engagedAt + 4 * x;
    int64_t phase = -1;
    for (int64_t n = first; n < first + x && phase < 0; ++n)
    {
        const int64_t offset = RampFrame(out[n] / c.level) - barStart - sliceStart;
        if (offset >= kBeatRepeaterEdgeFrames && offset < x - kBeatRepeaterEdgeFrames
            && out[n] == c.level * RampLeft(barStart + sliceStart + offset)
            && out[n + 1] == c.level * RampLeft(barStart + sliceStart + offset + 1))
            phase = n - offset;
    }
    ASSERT_GE(phase, 0);
    // From then on frame n plays slice sample (n - phase) mod X, faded over
    // 200 samples at both ends of the slice.
    for (int64_t n = first; n < static_cast<int64_t>(out.size()); ++n)
    {
        const int64_t k = (n - phase) % x;
        const int64_t rest = x - k;
        const double g = rest < kBeatRepeaterEdgeFrames ? rest / 200.0
                                                        : (k < kBeatRepeaterEdgeFrames ? k / 200.0 : 1.0);
        const int64_t recorded = barStart + sliceStart + k;
        ASSERT_NEAR(out[n], static_cast<float>(g) * RampLeft(recorded) * c.level, 1e-6) << n << " " << k;
        ASSERT_NEAR(outRight[n], static_cast<float>(g) * RampRight(recorded) * c.level, 1e-6) << n << " " << k;
    }
    EXPECT_GT(static_cast<int64_t>(out.size()) - first, 3 * x);
}

INSTANTIATE_TEST_SUITE_P(
    TemposAndDivisions, BeatRepeaterGrid,
    testing::Values(RepeatCase{44100.0f, 120.0f, kTableA, 4, 88200, 5512, 1.0f},  // 1/16 bar
                    RepeatCase{44100.0f, 120.0f, kTableA, 5, 88200, 2756, 0.7f},  // 1/32 bar, short slice
                    RepeatCase{48000.0f, 90.0f, kTableA, 3, 128000, 16000, 1.0f}, // 1/8 bar
                    RepeatCase{44100.0f, 140.0f, 0, 3, 75600, 4725, 1.0f},        // table B, 1/16 bar
                    RepeatCase{96000.0f, 100.0f, 0, 1, 230400, 43200, 1.0f}));    // table B, 12/64 bar

TEST(BeatRepeater, ReversedSliceRunsFromItsEndToItsStartEachPeriod)
{
    RepeaterRig rig;
    const int64_t barStart = RecordUntil(&rig, 7.8);
    rig.Engage(4, kTableA | kBeatRepeaterEffect_REVERSE);
    const int64_t engagedAt = rig.Frame();
    rig.RunTo(10.0);

    constexpr int64_t kStart = 66150; // beat 3 of 88200
    constexpr int64_t kLength = 5512;
    const std::vector<float>& out = rig.Out(0);
    const std::vector<double>& positions = rig.Positions();
    // The roll starts on the first 64th after engaging; every 1/16 bar from
    // there the next scheduled step restarts the slice at its end, and it
    // falls one sample per frame to its start, faded over 200 samples at both
    // ends.
    const double firstCode = std::floor(positions[engagedAt] * 16.0) + 1.0;
    int64_t restart = -1;
    int restarts = 0;
    for (int64_t n = engagedAt + 3 * kLength; n < static_cast<int64_t>(out.size()); ++n)
    {
        const double code = std::floor(positions[n] * 16.0);
        if (code != std::floor(positions[n - 1] * 16.0) && std::fmod(code - firstCode, 4.0) == 0.0)
        {
            if (restart >= 0)
            {
                const int64_t period = n - restart;
                EXPECT_TRUE(period == 5512 || period == 5513) << period; // 5512.5 frames
            }
            restart = n;
            ++restarts;
        }
        if (restart < 0)
            continue;
        const int64_t j = n - restart;
        const int64_t d = kLength - j;
        const double g = j < kBeatRepeaterEdgeFrames ? j / 200.0 : (d < kBeatRepeaterEdgeFrames ? d / 200.0 : 1.0);
        const float expected = d < 0 ? 0.0f : static_cast<float>(g) * RampLeft(barStart + kStart + d) * 0.7f;
        ASSERT_NEAR(out[n], expected, 2e-6) << n << " " << j;
    }
    EXPECT_GE(restarts, 6);
}

TEST(BeatRepeater, EngagingAndReleasingFadeWithoutClicksAndReleaseReturnsTheLiveSignal)
{
    RepeaterRig rig;
    rig.SetSignal([](int64_t inFrame, int inChannel) {
        return 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 55.0 * inFrame / 44100.0 + inChannel));
    });
    rig.SetPosition(3.75);
    // Engage in the block that holds the 64th crossing at bar position 3.8125.
    const int64_t crossing = static_cast<int64_t>(std::ceil((7.8125 - 3.75) * 22050.0));
    rig.Run(static_cast<int>(crossing / kBlock));
    rig.Engage(4, kTableA);
    rig.RunTo(9.5);
    ASSERT_TRUE(rig.State()->mHasCurrent);
    const int64_t releasedAt = rig.Frame();
    rig.Release();
    rig.RunTo(10.5);

    for (int c = 0; c < 2; ++c)
    {
        const std::vector<float>& out = rig.Out(c);
        const std::vector<float>& in = rig.In(c);
        float largestStep = 0.0f;
        for (size_t n = 1; n < out.size(); ++n)
            largestStep = std::max(largestStep, std::fabs(out[n] - out[n - 1]));
        // The sine moves by at most 0.004 per frame; the slice edges and the
        // fades add a few thousandths.
        EXPECT_LT(largestStep, 0.04f) << c;
        // The repeats were heard...
        float wet = 0.0f;
        for (int64_t n = releasedAt - 20000; n < releasedAt; ++n)
            wet = std::max(wet, std::fabs(out[n] - in[n]));
        EXPECT_GT(wet, 0.1f);
        // ... and 500 frames after the release the live signal is back.
        for (size_t n = static_cast<size_t>(releasedAt) + 500 + kBlock; n < out.size(); ++n)
            ASSERT_EQ(out[n], in[n]) << n;
    }
    EXPECT_FALSE(rig.State()->mHasCurrent);
    EXPECT_EQ(rig.State()->mLastAction, -1);
}

TEST(BeatRepeater, StoppedTransportPassesTheInputWhileEngaged)
{
    RepeaterRig rig;
    RecordUntil(&rig, 7.8);
    rig.Engage(4, kTableA);
    rig.RunTo(8.5);
    ASSERT_TRUE(rig.State()->mHasCurrent);
    rig.SetPlaying(false);
    const size_t stoppedAt = static_cast<size_t>(rig.Frame()) + kBlock; // the first block sees the last move
    rig.Run(200);
    for (size_t n = stoppedAt; n < rig.Out(0).size(); ++n)
    {
        ASSERT_EQ(rig.Out(0)[n], rig.In(0)[n]) << n;
        ASSERT_EQ(rig.Out(1)[n], rig.In(1)[n]) << n;
    }
}

TEST(BeatRepeater, EffectThirtyTwoQuantisesTheInputToStepsOfTheRecordedPeak)
{
    RepeaterRig rig;
    rig.SetSignal([](int64_t inFrame, int inChannel) {
        return (inChannel == 0 ? 0.5f : 0.25f) * static_cast<float>(std::sin(2.0 * 3.14159265358979 * inFrame / 441.0));
    });
    RecordUntil(&rig, 7.8);
    rig.Engage(0, 32); // table E, action 0: four steps, level factor 0.8
    rig.RunTo(8.2);
    const size_t from = rig.Out(0).size();
    const float peak = rig.State()->mPeaks[(rig.State()->mBufferIndex & 1) ^ 1];
    EXPECT_NEAR(peak, 0.5f, 1e-3f);
    rig.RunTo(8.6);
    for (size_t n = from; n < rig.Out(0).size(); ++n)
        for (int c = 0; c < 2; ++c)
        {
            const float in = rig.In(c)[n];
            ASSERT_FLOAT_EQ(rig.Out(c)[n], std::trunc(in * 4.0f / peak) * peak * 0.8f / 4.0f) << n;
        }

    // A silent recorded bar (peak 0): steps of full scale, never inf or NaN.
    RepeaterRig quiet;
    quiet.SetSignal([&quiet](int64_t inFrame, int) {
        return quiet.GetPosition() < 8.1 ? 0.0f : 0.9f * static_cast<float>(std::sin(inFrame * 0.01));
    });
    RecordUntil(&quiet, 7.8);
    quiet.Engage(0, 32);
    quiet.RunTo(8.2);
    EXPECT_EQ(quiet.State()->mPeaks[(quiet.State()->mBufferIndex & 1) ^ 1], 0.0f);
    const size_t loud = quiet.Out(0).size();
    quiet.RunTo(8.4);
    for (size_t n = loud; n < quiet.Out(0).size(); ++n)
        ASSERT_FLOAT_EQ(quiet.Out(0)[n], std::trunc(quiet.In(0)[n] * 4.0f) * 0.8f / 4.0f) << n;
}

TEST(BeatRepeater, RecordLimitIsSixSecondsAtMostTheBuffer)
{
    for (const float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
    {
        RepeaterRig rig(rate);
        EXPECT_EQ(rig.State()->mRecordLimit, std::min(static_cast<int32_t>(rate * 6.0f), 576000)) << rate;
    }
}

TEST(BeatRepeater, SlowBarsAbove96kHzReplaySilenceBeyondTheBuffer)
{
    // At 192 kHz and 40 bpm a bar is 1152000 samples; beat 3 starts beyond
    // the 576000 recorded ones.
    RepeaterRig rig(192000.0f, 40.0f);
    rig.SetSignal([](int64_t inFrame, int) { return 0.5f; });
    rig.SetPosition(3.95);
    rig.RunTo(7.8);
    rig.Engage(3, kTableA);
    rig.RunTo(8.4);
    const std::vector<float>& out = rig.Out(0);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 0.5f);
    ASSERT_TRUE(rig.State()->mHasCurrent);
    // Once the engage fade is done, the repeats of that beat read silence.
    EXPECT_EQ(out[out.size() - 1], 0.0f);
}

// Every table, action and effect bit, with hostile tempi and positions:
// the output stays finite and bounded.
TEST(BeatRepeater, OutputStaysFiniteAndBoundedForEveryActionAndEffect)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Hostile
    {
        float tempo;
        double position;
    };
    const Hostile hostile[] = {{120.0f, 3.9}, {0.0f, 3.9}, {nan, 3.9}, {-30.0f, -2.2}, {1.0e9f, 1.0e12}};
    for (const Hostile& h : hostile)
    {
        for (int32_t effect : {0, 1, 2, 3, 4, 5, 6, 8, 9, 12, 16, 17, 20, 24, 31, 32, 33, 64, -1, 1 << 30})
        {
            for (int32_t action : {0, 3, 5, 6, -7})
            {
                RepeaterRig rig(44100.0f, 120.0f);
                rig.GetGlobals()->mTempo = h.tempo;
                rig.SetSignal([](int64_t inFrame, int inChannel) {
                    return 0.5f * static_cast<float>(std::sin(inFrame * (0.01 + 0.003 * inChannel)));
                });
                rig.SetPosition(h.position);
                rig.Run(200);
                rig.Engage(action, effect);
                rig.Run(1500);
                for (int c = 0; c < 2; ++c)
                    for (float v : rig.Out(c))
                        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1.5f)
                            << h.tempo << " " << effect << " " << action << " " << v;
            }
        }
    }

    // A non-finite position passes the input.
    RepeaterRig rig;
    rig.Engage(4, kTableA);
    rig.SetPosition(std::numeric_limits<double>::infinity());
    rig.Run(20);
    rig.SetPosition(std::numeric_limits<double>::quiet_NaN());
    rig.Run(20);
    EXPECT_EQ(rig.Out(0), rig.In(0));
}

TEST(BeatRepeater, CorruptStateIndicesStayInsideTheirTables)
{
    RepeaterRig rig;
    RecordUntil(&rig, 7.8);
    rig.Engage(4, kTableA);
    rig.Run(100);
    BeatRepeaterState* const s = rig.State();
    s->mPages[0].mStepCount = 100000;
    s->mPageCounter = -5;
    s->mPageCount = 9;
    s->mGrid = {17, -9, 40};
    s->mBufferIndex = 7;
    s->mRecordPosition = -3;
    s->mCurrent.mStepCode = 500;
    s->mCurrent.mStartCode = -40;
    s->mCurrent.mLength = 0;
    s->mReadPosition = 1.0e12;
    s->mLastAction = 77;
    rig.Run(400);
    s->mRecordPosition = 2000000000;
    s->mReadPosition = -1.0e12;
    rig.Run(400);
    for (float v : rig.Out(0))
        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1.5f);
}

} // namespace

// The kernel hands the input on in place of the pins whenever the slicer
// says its next block passes it: that must be exactly the released path, and
// the pins must then hold the input.
TEST(BeatRepeater, SaysInAdvanceExactlyWhichBlocksPassTheirInput)
{
    RepeaterRig rig;
    struct Step
    {
        const char* what;
        int blocks;
        std::function<void(RepeaterRig&)> change;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Step steps[] = {
        {"released, playing", 300, [](RepeaterRig&) {}},
        {"engaged", 1500, [](RepeaterRig& r) { r.Engage(4, kTableA); }},
        {"released, fading out", 40, [](RepeaterRig& r) { r.Release(); }},
        {"released, stopped", 20, [](RepeaterRig& r) { r.SetPlaying(false); }},
        {"no position", 5, [nan](RepeaterRig& r) { r.SetPosition(nan); }},
        {"position back", 5, [](RepeaterRig& r) { r.SetPosition(12.0); r.SetPlaying(true); }},
        {"engaged, no position", 5, [nan](RepeaterRig& r) { r.Engage(4, kTableA); r.SetPosition(nan); }},
    };
    rig.SetPosition(3.75);
    int passed = 0;
    int kept = 0;
    for (const Step& step : steps)
    {
        step.change(rig);
        for (int b = 0; b < step.blocks; ++b)
        {
            // As the kernel does: the position first, then the question.
            const double position = rig.GetPosition();
            BeatRepeater_SetTransportPosition(rig.GetInstance(), position);
            const bool passes = BeatRepeater_WillPassInput(rig.GetInstance());
            rig.Block();
            const bool released = rig.State()->mReleased != 0 && std::isfinite(position);
            ASSERT_EQ(passes, released) << step.what << ", block " << b;
            (passes ? passed : kept) += 1;
            if (!passes)
                continue;
            const size_t end = rig.Out(0).size();
            for (size_t n = end - kBlock; n < end; ++n)
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ(rig.Out(c)[n], rig.In(c)[n]) << step.what << ", frame " << n;
        }
    }
    EXPECT_GT(passed, 300);
    EXPECT_GT(kept, 1500);
    EXPECT_FALSE(BeatRepeater_WillPassInput(nullptr));
}

// Recording silence where the buffers hold zeros already writes nothing.
// Walked through released, engaged, fading and stopped with silence, sound
// and negative zeros interleaved, it plays block for block what a repeater
// that writes every block plays, and records the same.
TEST(BeatRepeater, SilenceSkippedWhileRecordingPlaysExactlyAsSilenceWritten)
{
    RepeaterRig rig;
    RepeaterRig reference;
    // Nothing known to be silent: the reference writes every block.
    reference.State()->mZeroFrom = std::numeric_limits<int32_t>::max();
    enum Input
    {
        kSilence,
        kSound,
        kNegativeZero
    };
    Input input = kSilence;
    const RepeaterRig::Signal signal = [&input](int64_t inFrame, int inChannel) {
        if (input == kSilence)
            return 0.0f;
        if (input == kNegativeZero)
            return -0.0f;
        return inChannel == 0 ? RampLeft(inFrame) : RampRight(inFrame);
    };
    rig.SetSignal(signal);
    reference.SetSignal(signal);

    struct Step
    {
        const char* what;
        int blocks; // a bar is 2756.25 blocks
        Input input;
        std::function<void(RepeaterRig&)> change;
    };
    const auto none = [](RepeaterRig&) {};
    const Step steps[] = {
        {"released, silence over a bar", 4000, kSilence, none},
        {"released, sound", 1300, kSound, none},
        {"released, silence up to the sound", 3900, kSilence, none},
        {"engaged, silence", 900, kSilence, [](RepeaterRig& r) { r.Engage(3, kTableA); }},
        {"engaged, sound", 700, kSound, none},
        {"released, fading out on silence", 60, kSilence, [](RepeaterRig& r) { r.Release(); }},
        {"released, silence", 2000, kSilence, none},
        {"stopped, sound", 300, kSound, [](RepeaterRig& r) { r.SetPlaying(false); }},
        {"playing again, silence", 3000, kSilence, [](RepeaterRig& r) { r.SetPlaying(true); }},
        {"engaged on what silence left", 1500, kSilence, [](RepeaterRig& r) { r.Engage(0, kTableA); }},
        {"released, negative zeros", 1500, kNegativeZero, [](RepeaterRig& r) { r.Release(); }},
        {"released, silence again", 1000, kSilence, none},
        {"engaged, long hold", 3000, kSilence, [](RepeaterRig& r) { r.Engage(0, kTableA | kBeatRepeaterEffect_LONG); }},
    };
    bool skipped = false;
    for (const Step& step : steps)
    {
        input = step.input;
        step.change(rig);
        step.change(reference);
        for (int b = 0; b < step.blocks; ++b)
        {
            rig.Block();
            reference.Block();
            skipped = skipped || rig.State()->mZeroFrom == 0;
            const size_t end = rig.Out(0).size();
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(std::memcmp(&rig.Out(c)[end - kBlock], &reference.Out(c)[end - kBlock], kBlock * sizeof(float)), 0)
                    << step.what << ", block " << b << ", channel " << c;
        }
        const size_t bytes = static_cast<size_t>(rig.State()->mRecordLimit) * sizeof(float);
        for (int buffer = 0; buffer < 2; ++buffer)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(std::memcmp(rig.State()->mBuffers[buffer][c], reference.State()->mBuffers[buffer][c], bytes), 0)
                    << step.what << ", buffer " << buffer << c;
    }
    EXPECT_TRUE(skipped) << "the silence was never known";
}
