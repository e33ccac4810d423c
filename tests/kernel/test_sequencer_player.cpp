// The sequencer clock, step triggers, swing, loop modes, motion playback and
// the step and beat reports, driven block by block.

#include "kernel/sequencer_player_fixture.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {
namespace {

using SequencerPlayerTest = SequencerPlayerFixture;

// ---- step timing -------------------------------------------------------------

struct TimingCase
{
    float mTempo;
    // An index into the time bases, not a step count: 5 stands for 4 steps per beat, 4 for 3 and
    // 10 for 32.
    int mTimeBase;
    // What the index must come to. The test uses it for the expected spacing and to check the
    // player's own figure.
    double mStepsPerBeat;
};

class SequencerTiming : public SequencerPlayerFixture, public ::testing::WithParamInterface<TimingCase>
{
};

// Fills 16 steps of track 0, which plays note 60, and compares the first 20 notes with multiples
// of the step length counted from the start, so a rounding error that adds up from step to step
// would show in the later notes.
TEST_P (SequencerTiming, StepNotesFallOnTheirNominalBlocks)
{
    const TimingCase c = GetParam();
    SetTempo (c.mTempo);
    SetTimeBase (0, 0, c.mTimeBase);
    for (int step = 0; step < 16; ++step)
        SetNote (0, step, 100);
    Play();

    // Kept as a fraction: at 120 BPM and 4 steps per beat a step lasts 0.125 s, about 172.27
    // blocks of 32 samples at 44.1 kHz.
    const double stepBlocks = StepBlocks (c.mTempo, c.mStepsPerBeat);
    // Twenty and a half steps go past the wrap at step 16, so notes 16 to 19 belong to the second
    // cycle, and the spare half step keeps the checked notes clear of the end of the run.
    Run (static_cast<int> (stepBlocks * 20.5));

    const std::vector<int> on = mSink->NoteOnBlocks (60);
    ASSERT_GE (on.size(), 20u);
    for (size_t n = 0; n < 20; ++n)
        EXPECT_NEAR (on[n], n * stepBlocks, 2.0) << "step " << n;
    EXPECT_DOUBLE_EQ (mPlayer.GetStepsPerBeat(), c.mStepsPerBeat);
}

INSTANTIATE_TEST_SUITE_P (TemposAndTimeBases, SequencerTiming,
                          ::testing::Values (TimingCase { 120.0f, 5, 4.0 }, TimingCase { 90.0f, 3, 2.0 },
                                             TimingCase { 140.0f, 7, 8.0 }, TimingCase { 100.0f, 0, 0.5 },
                                             TimingCase { 60.0f, 10, 32.0 }, TimingCase { 174.0f, 4, 3.0 },
                                             TimingCase { 133.0f, 2, 1.5 }));

TEST_F (SequencerPlayerTest, EveryNoteEndsThirtyOneBlocksLaterAndStepsReportAtTheirNote)
{
    for (int step = 0; step < 16; ++step)
        SetNote (3, step, 90);
    Play();
    // 2000 blocks hold about 11.6 steps at 120 BPM, so 12 notes start, and the last one, near
    // block 1895, still ends inside the run.
    Run (2000);

    std::vector<int> on;
    std::vector<int> off;
    for (const SentNote& n : mSink->mNotes)
    {
        EXPECT_EQ (n.mNote, 63);
        EXPECT_EQ (n.mSource, 0.0f); // step notes take the controller road
        (n.mStatus == 0x90 ? on : off).push_back (n.mBlock);
    }
    ASSERT_GE (on.size(), 10u);
    ASSERT_GE (off.size(), 10u);
    // Ons and offs pair up by index because a note is over after 31 blocks, well before the next
    // one about 172 blocks later.
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ (off[i], on[i] + 31);

    // The step report comes in the block of the unshifted note: step 0 first.
    ASSERT_GE (mSteps.size(), 10u);
    for (size_t i = 0; i < 10; ++i)
    {
        EXPECT_EQ (mSteps[i].mBlock, on[i]);
        EXPECT_EQ (mSteps[i].mCurrent, static_cast<int> (i));
        // Step 0 has no predecessor after a start and reports -1, not the last step of the
        // pattern.
        EXPECT_EQ (mSteps[i].mPrevious, static_cast<int> (i) - 1);
    }
}

TEST_F (SequencerPlayerTest, AccentPlaysFullVelocityAndShiftMovesTheNoteInsideItsWindow)
{
    // The notes sit on step 1 because an early shift needs room before the nominal time; the
    // earliest one here comes 85 blocks ahead of it.
    SetNote (0, 1, 100, 0);
    SetNote (1, 1, 100, 1);
    SetNote (2, 1, 100, 0, 255); // latest
    SetNote (3, 1, 100, 0, 0);   // earliest
    // Per-track parameters lie 39 ids apart, so track t's switch is the first one plus 39 * t.
    // Without the switch the stored shift has no effect.
    for (int t = 0; t < 4; ++t)
        mMirror->Set (kParam_FirstShiftSwitch + 39 * t, 1.0f);
    Play();
    // Step 1 is due near block 172 and its latest note near 257, so 400 blocks catch the four
    // notes and no repeat of them.
    Run (400);

    const std::vector<SentNote> on = mSink->NoteOns();
    ASSERT_EQ (on.size(), 4u);
    int block[4] = {};
    for (const SentNote& n : on)
    {
        block[n.mNote - 60] = n.mBlock;
        EXPECT_EQ (n.mVelocity, n.mNote == 61 ? 127 : 100);
    }
    const int stepBlocks = mPlayer.GetStepBlocks(); // 172 at 120 BPM, 4 steps per beat
    ASSERT_EQ (stepBlocks, 172);
    EXPECT_EQ (block[1], block[0]);
    // A shift maps 0 to 255 onto the blocks of the step. The neutral 128 gives 128 * 172 / 255 =
    // 86 in whole numbers and 255 is held to the last block, 171, so the late note comes 85 blocks
    // after the neutral one.
    EXPECT_EQ (block[2] - block[0], (stepBlocks - 1) - (128 * stepBlocks / 255));
    // Shift 0 is held to block 1 of the window, not 0, so the early note comes 86 - 1 = 85 blocks
    // before the neutral one.
    EXPECT_EQ (block[0] - block[3], (128 * stepBlocks / 255) - 1);
}

TEST_F (SequencerPlayerTest, ShiftIsIgnoredWhileTheTrackShiftSwitchIsOff)
{
    SetNote (0, 1, 100, 0, 128);
    // With the switch on, this shift would put the note 85 blocks before the one on track 0.
    SetNote (1, 1, 100, 0, 0);
    Play();
    Run (400);
    const std::vector<SentNote> on = mSink->NoteOns();
    ASSERT_EQ (on.size(), 2u);
    EXPECT_EQ (on[0].mBlock, on[1].mBlock);
}

TEST_F (SequencerPlayerTest, RollsRetriggerEvenlyInsideTheStep)
{
    // 155 BPM at 32 steps per beat: 16 blocks per step.
    SetTempo (155.0f);
    SetTimeBase (0, 0, 10);
    // The last argument asks for two more triggers after the first, three note-ons in total. The
    // neutral shift 128 starts them at 128 * 16 / 255 = 8, the middle of the step.
    SetNote (0, 0, 80, 0, 128, 2);
    mMirror->Set (kParam_FirstRollSwitch, 1.0f);
    Play();
    Run (200); // less than the pattern's 256 blocks

    ASSERT_EQ (mPlayer.GetStepBlocks(), 16);
    const std::vector<int> on = mSink->NoteOnBlocks (60);
    ASSERT_EQ (on.size(), 3u);
    // start 8, spacing (16 - 8 - 1) / 2 = 3
    EXPECT_EQ (on[1] - on[0], 3);
    EXPECT_EQ (on[2] - on[0], 6);
    int offs = 0;
    for (const SentNote& n : mSink->mNotes)
        if (n.mStatus == 0x80)
        {
            ++offs;
            // A retrigger moves the pending note-off instead of adding another, so the three
            // note-ons share one off, 31 blocks after the last of them.
            EXPECT_EQ (n.mBlock, on[2] + 31);
        }
    EXPECT_EQ (offs, 1);
}

// The same cell as in the roll test but with the switch left off: the stored repeat count is
// ignored and the step plays a single note.
TEST_F (SequencerPlayerTest, RollsNeedTheTrackRollSwitch)
{
    SetTempo (155.0f);
    SetTimeBase (0, 0, 10);
    SetNote (0, 0, 80, 0, 128, 2);
    Play();
    Run (200);
    EXPECT_EQ (mSink->NoteOnBlocks (60).size(), 1u);
}

// ---- swing ---------------------------------------------------------------------

TEST_F (SequencerPlayerTest, SwingDelaysTheOddUnitsAndKeepsTheEvenOnes)
{
    for (int step = 0; step < 8; ++step)
        SetNote (0, step, 100);
    mInputs.mSwingAmount = 0.5f;
    mMirror->Set (kParam_SwingRange, 1.0f); // 4 units per beat: one per step
    Play();
    const double stepBlocks = StepBlocks (120.0, 4.0);
    Run (static_cast<int> (stepBlocks * 8.5));

    const std::vector<int> on = mSink->NoteOnBlocks (60);
    ASSERT_GE (on.size(), 8u);
    // About 77.5 blocks at this tempo. Step 1 is then expected near 172.3 + 77.5 = 249.8, while
    // step 2 stays at its nominal 344.5.
    const double delay = 0.9 * 0.5 * stepBlocks; // the swing depth
    for (size_t n = 0; n < 8; ++n)
        EXPECT_NEAR (on[n], n * stepBlocks + (n % 2 == 1 ? delay : 0.0), 3.0) << n;
}

TEST_F (SequencerPlayerTest, SwingDepthIsHalvedAtThreeStepsPerBeat)
{
    // The depth is 0.9 times the amount times the second argument: 0.9 * 0.5 * 0.1 = 0.045. At 3
    // steps per beat half of that is left, and an amount of 0 gives no delay.
    EXPECT_DOUBLE_EQ (SwingDepth (0.5, 0.1, 4.0), 0.045);
    EXPECT_DOUBLE_EQ (SwingDepth (0.5, 0.1, 3.0), 0.0225);
    EXPECT_DOUBLE_EQ (SwingDepth (0.0, 0.1, 4.0), 0.0);
}

TEST_F (SequencerPlayerTest, SwingAccentSoftensTheNotesTriggeredWhileCatchingUp)
{
    for (int step = 0; step < 8; ++step)
        SetNote (0, step, 100);
    mInputs.mSwingAmount = 0.5f;
    mMirror->Set (kParam_SwingRange, 1.0f);
    mMirror->Set (kParam_VelocityEmphasis, 1.0f);
    Play();
    Run (1500);
    int soft = 0;
    int full = 0;
    for (const SentNote& n : mSink->NoteOns())
    {
        // The emphasis is either in force for a note or not: a stored 100 plays as 100 or as 75,
        // with nothing in between.
        EXPECT_TRUE (n.mVelocity == 100 || n.mVelocity == 75) << n.mVelocity;
        (n.mVelocity == 75 ? soft : full)++;
    }
    EXPECT_GT (soft, 0);
    EXPECT_GT (full, 0);

    // Without swing the scale is back to 1.
    mInputs.mSwingAmount = 0.0f;
    // The first run ended past step 8 and steps 8 to 15 hold no notes, so no velocity could show
    // the change here. The scale is read from the player instead.
    Run (400);
    EXPECT_EQ (mPlayer.GetSwingScale(), 1.0);
}

// ---- loop modes -------------------------------------------------------------------

struct LoopCase
{
    // Chooses the loop length: in the cases below 0.0 loops 8 steps, 0.5 loops 4 and 1.5 loops 2.
    float mDivide;
    float mMoveMode;
    // Goes to the loop position: 0.5 starts the cycle at step 8 of the 16 and 0.25 at step 4.
    float mShift;
    // The steps expected from the start of play, in order. The size of the list also sets how long
    // the test runs.
    std::vector<int> mSteps;
};

class SequencerLoop : public SequencerPlayerFixture, public ::testing::WithParamInterface<LoopCase>
{
};

// Checks the loop in two ways, through the step reports and through the notes sent, so a step that
// is reported but plays another step's cells would be caught.
TEST_P (SequencerLoop, LoopStepsCycleInsideTheWindow)
{
    const LoopCase& c = GetParam();
    for (int t = 0; t < 16; ++t)
        SetNote (t, t, 100);
    mMirror->Set (kParam_LoopMode, 1.0f);
    mMirror->Set (kParam_LoopDivide, c.mDivide);
    mMirror->Set (kParam_LoopDivideSteps, 1.0f);
    mMirror->Set (kParam_LoopMoveMode, c.mMoveMode);
    mMirror->Set (kParam_LoopPosition, c.mShift);
    Play();
    // The run ends 50 blocks after the listed steps, where one more step has already begun. That
    // is why the sizes are checked with GE and only the listed part is compared.
    Run (static_cast<int> (StepBlocks (120.0, 4.0) * c.mSteps.size()) + 50);

    ASSERT_GE (mSteps.size(), c.mSteps.size());
    const std::vector<SentNote> on = mSink->NoteOns();
    ASSERT_GE (on.size(), c.mSteps.size());
    for (size_t i = 0; i < c.mSteps.size(); ++i)
    {
        EXPECT_EQ (mSteps[i].mCurrent, c.mSteps[i]) << i;
        EXPECT_EQ (on[i].mNote, 60 + c.mSteps[i]) << i; // track t holds step t
    }
}

INSTANTIATE_TEST_SUITE_P (
    Windows, SequencerLoop,
    ::testing::Values (LoopCase { 0.5f, 0.0f, 0.0f, { 0, 1, 2, 3, 0, 1, 2, 3, 0 } },
                       LoopCase { 0.5f, 0.0f, 0.5f, { 8, 9, 6, 7, 8, 9, 6, 7 } },
                       LoopCase { 0.5f, 1.0f, 0.25f, { 4, 5, 6, 3, 4, 5, 6, 3 } },
                       LoopCase { 0.0f, 0.0f, 0.0f, { 0, 1, 2, 3, 4, 5, 6, 7, 0, 1 } },
                       LoopCase { 1.5f, 0.0f, 0.0f, { 0, 1, 0, 1, 0, 1 } }));

// ---- motion ----------------------------------------------------------------------

TEST_F (SequencerPlayerTest, MotionPlaysEachQuarterOfTheStepOnTheChannelTarget)
{
    SetMotion (0, 2, 0, 0.1f, 0.2f, 0.3f, 0.4f);
    SetMotion (1, 3, 12, 0.5f, -2.0f, 0.7f, -2.0f); // only quarters 0 and 2
    mMirror->Set (kParam_FirstMotionFlag + 0, 1.0f);
    // A motion flag is found by track and channel: the first flag plus 39 per track plus the
    // channel, here track 1, channel 12.
    mMirror->Set (kParam_FirstMotionFlag + 39 + 12, 1.0f);
    Play();
    const double stepBlocks = StepBlocks (120.0, 4.0);
    // Five steps play the motion steps 2 and 3 once each and stop long before the pattern wraps,
    // so the counts of sets below are exact.
    Run (static_cast<int> (stepBlocks * 5));

    const std::vector<SentParameter> cutoff = mSink->ParameterSets (3187);
    ASSERT_EQ (cutoff.size(), 4u);
    for (int q = 0; q < 4; ++q)
    {
        EXPECT_FLOAT_EQ (cutoff[q].mValue, 0.1f * (q + 1));
        // Quarter q of step 2 is due at 2 + q / 4 steps: quarter 1 at 2.25 * 172.27, near block
        // 388.
        EXPECT_NEAR (cutoff[q].mBlock, (2.0 + q / 4.0) * stepBlocks, 2.0);
        EXPECT_FALSE (cutoff[q].mForwarded);
    }
    const std::vector<SentParameter> effect = mSink->ParameterSets (3379 + 12);
    ASSERT_EQ (effect.size(), 2u);
    EXPECT_FLOAT_EQ (effect[0].mValue, 0.5f);
    EXPECT_FLOAT_EQ (effect[1].mValue, 0.7f);
    EXPECT_NEAR (effect[1].mBlock, 3.5 * stepBlocks, 2.0);

    // The motion-active masks of both tracks say which channels play.
    EXPECT_EQ (mMirror->Get (kParam_FirstMotionActive), 1.0f);
    // One bit per channel, held as a float: channel 0 gives 1 on track 0, and channel 12 gives 2
    // to the power 12 = 4096 on track 1.
    EXPECT_EQ (mMirror->Get (kParam_FirstMotionActive + 1), 4096.0f);
}

// The motion pass walks only the channels that hold values: the first and
// last channel of the first and last track are reached as any other.
TEST_F (SequencerPlayerTest, MotionOnTheOuterChannelsOfTheOuterTracksPlaysEveryQuarter)
{
    struct Place { int track; int channel; };
    // Besides the four corners, channels 20 and 21 of track 7 check two neighbours on one track,
    // where a walk that skips ahead after a hit could lose the second.
    const Place places[] = { { 0, 0 }, { 0, 35 }, { 15, 0 }, { 15, 35 }, { 7, 20 }, { 7, 21 } };
    for (const Place& place : places)
    {
        SetMotion (place.track, 1, place.channel, 0.1f, 0.2f, 0.3f, 0.4f);
        mMirror->Set (kParam_FirstMotionFlag + 39 * place.track + place.channel, 1.0f);
    }
    Play();
    Run (static_cast<int> (StepBlocks (120.0, 4.0) * 3));
    for (const Place& place : places)
    {
        const std::vector<SentParameter> sets = mSink->ParameterSets (GetMotionTargetParameter (place.track, place.channel));
        ASSERT_EQ (sets.size(), 4u) << place.track << "/" << place.channel;
        for (int q = 0; q < 4; ++q)
            EXPECT_FLOAT_EQ (sets[size_t (q)].mValue, 0.1f * (q + 1));
    }
}

TEST_F (SequencerPlayerTest, SlowStepsInterpolateMotionBetweenQuarters)
{
    // 120 BPM at half a step per beat: one second per step, 5 ticks per quarter.
    SetTimeBase (0, 0, 0);
    // Only quarters 0 and 1 hold values. The ramp runs between them, and the empty quarters after
    // them give it nothing further to move to.
    SetMotion (0, 0, 3, 0.0f, 1.0f, -2.0f, -2.0f);
    mMirror->Set (kParam_FirstMotionFlag + 3, 1.0f);
    Play();
    // A step lasts about 1378 blocks here and a quarter about 345, so 700 blocks cover the ramp,
    // its end value and the start of the empty quarter 2.
    Run (700);

    const std::vector<SentParameter> pan = mSink->ParameterSets (3187 + 16 * 3);
    // Five ticks climb from 0.0 in fifths of the difference, 0.2 at a time, and the value of
    // quarter 1 itself makes the sixth set.
    ASSERT_EQ (pan.size(), 6u);
    const float expected[6] = { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f };
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR (pan[i].mValue, expected[i], 1e-6f) << i;
}

TEST_F (SequencerPlayerTest, MotionSwitchOffStopsTheChannelAndClearsItsActiveBit)
{
    SetMotion (0, 0, 1, 0.3f, 0.3f, 0.3f, 0.3f);
    // Step 1 holds values too, so the channel would have something to send after the switch goes
    // off.
    SetMotion (0, 1, 1, 0.3f, 0.3f, 0.3f, 0.3f);
    mMirror->Set (kParam_FirstMotionFlag + 1, 1.0f);
    Play();
    Run (100);
    EXPECT_EQ (mMirror->Get (kParam_FirstMotionActive), 2.0f);
    const size_t sent = mSink->ParameterSets (3187 + 16).size();
    EXPECT_GT (sent, 0u);

    mMirror->Set (kParam_FirstMotionFlag + 1, 0.0f);
    // This runs to block 400, past the last quarter of step 0 and the whole of step 1. An
    // unchanged count shows that the switch is heeded in the middle of a step as well as at the
    // next one.
    Run (300);
    EXPECT_EQ (mSink->ParameterSets (3187 + 16).size(), sent);
    EXPECT_EQ (mMirror->Get (kParam_FirstMotionActive), 0.0f);
}

TEST (SequencerMotionMap, TargetsAndRecordableIds)
{
    EXPECT_EQ (GetMotionTargetParameter (0, 0), 3187);
    EXPECT_EQ (GetMotionTargetParameter (5, 11), 3187 + 176 + 5);
    // For channels 0 to 11 the target is 3187 + 16 * channel + track. Channels from 12 up follow
    // another layout, and a track of 16 or a channel of 36 gives -1.
    EXPECT_EQ (GetMotionTargetParameter (1, 12), 3391);
    EXPECT_EQ (GetMotionTargetParameter (15, 35), 3762);
    EXPECT_EQ (GetMotionTargetParameter (16, 0), -1);
    EXPECT_EQ (GetMotionTargetParameter (0, 36), -1);

    struct Case { int mId; int mTrack; int mChannel; bool mSnapped; };
    // Some ids name their track: 222 is 191 + 16 * 1 + 15, channel 1 of track 15, and 526 is 335 +
    // 12 * 15 + 11, channel 23 of track 15. The ids from 3117 to 3122 carry no track and take the
    // one passed in, 9.
    const Case cases[] = {
        { 191, 0, 0, false }, { 222, 15, 1, false }, { 39, 0, 2, false }, { 104, 15, 5, false },
        { 150, 7, 6, true }, { 175, 0, 8, false }, { 334, 15, 11, false },
        { 335, 0, 12, true }, { 526, 15, 23, true }, { 527, 0, 24, true }, { 718, 15, 35, true },
        { 3119, 9, 0, false }, { 3117, 9, 2, false }, { 3122, 9, 5, false },
    };
    for (const Case& c : cases)
    {
        int track = -1;
        int channel = -1;
        bool snapped = false;
        ASSERT_TRUE (MapMotionParameter (c.mId, 9, true, &track, &channel, &snapped)) << c.mId;
        EXPECT_EQ (track, c.mTrack) << c.mId;
        EXPECT_EQ (channel, c.mChannel) << c.mId;
        EXPECT_EQ (snapped, c.mSnapped) << c.mId;
    }
    // Ids just outside the ranges, such as 223 and 719, must be refused. A refused id needs no
    // outputs, so null pointers are passed here.
    for (int id : { 0, 38, 55, 56, 105, 142, 223, 719, 3116, 3123, 4482 })
        EXPECT_FALSE (MapMotionParameter (id, 0, false, nullptr, nullptr, nullptr)) << id;
}

// ---- transport ---------------------------------------------------------------------

TEST_F (SequencerPlayerTest, StoppedPlayerPlaysNothingAndStartBeginsAtStepZero)
{
    for (int t = 0; t < 16; ++t)
        SetNote (t, t, 100);
    Run (500);
    EXPECT_TRUE (mSink->mNotes.empty());
    EXPECT_TRUE (mSteps.empty());

    Play();
    // 5.2 steps start steps 0 to 5, which makes the six notes expected below.
    Run (static_cast<int> (StepBlocks (120.0, 4.0) * 5.2));
    StopPlaying();
    const size_t before = mSink->NoteOns().size();
    EXPECT_EQ (before, 6u);
    // Longer than a step of about 172 blocks, so a clock still running after the stop would play
    // at least one more note.
    Run (300);
    EXPECT_EQ (mSink->NoteOns().size(), before);

    // The index of the next block to run. The new start has to play step 0 in that very block, not
    // one step later.
    const int restart = mBlock;
    Play();
    Run (10);
    const std::vector<SentNote> on = mSink->NoteOns();
    ASSERT_EQ (on.size(), before + 1);
    EXPECT_EQ (on.back().mNote, 60);
    EXPECT_EQ (on.back().mBlock, restart);
}

TEST_F (SequencerPlayerTest, PauseHoldsThePositionAndPlayContinues)
{
    for (int t = 0; t < 16; ++t)
        SetNote (t, t, 100);
    Play();
    Run (static_cast<int> (StepBlocks (120.0, 4.0) * 3.2));
    const double held = mPlayer.GetPosition();
    // The fixture's Play and StopPlaying are not used for a pause, so the test sets the play state
    // parameter itself along with the call on the player.
    mMirror->Set (kParam_PlayState, 2.0f);
    mPlayer.Pause();
    Run (500);
    EXPECT_DOUBLE_EQ (mPlayer.GetPosition(), held);
    const size_t before = mSink->NoteOns().size();

    mMirror->Set (kParam_PlayState, 1.0f);
    // After a pause the start goes on from the held position. The 0.0 passed here does not send it
    // back to the beginning.
    mPlayer.Start (0.0);
    // The pause came 0.2 of a step after step 3, so step 4 is due in about 138 blocks and falls
    // inside these 200.
    Run (200);
    const std::vector<SentNote> on = mSink->NoteOns();
    ASSERT_GT (on.size(), before);
    EXPECT_EQ (on[before].mNote, 64); // the next step, not step 0
}

TEST_F (SequencerPlayerTest, LocateJumpsAndSmallCorrectionsAndRefusesPreRoll)
{
    for (int t = 0; t < 16; ++t)
        SetNote (t, t, 100);
    // Not playing: ignored.
    mPlayer.Locate (2.0, false);
    Play();
    Run (20);
    mSink->Clear();

    mPlayer.Locate (-1.0, false); // pre-roll: not followed
    Block();
    // About 21 blocks of play come to 0.03 beats. The bound shows that neither the locate before
    // the start nor the one to -1 moved the clock.
    EXPECT_LT (mPlayer.GetPosition(), 0.1);

    mPlayer.Locate (2.0, false); // 8 steps on: a jump
    Block();
    std::vector<SentNote> on = mSink->NoteOns();
    ASSERT_EQ (on.size(), 1u);
    // Beat 2.0 at 4 steps per beat is step 8, held by track 8, note 68. It sounds in the first
    // block after the jump, and the steps passed over stay silent.
    EXPECT_EQ (on[0].mNote, 68);
    EXPECT_NEAR (mPlayer.GetPosition(), 2.0, 1e-9);

    Run (static_cast<int> (StepBlocks (120.0, 4.0) * 1.5));
    on = mSink->NoteOns();
    ASSERT_EQ (on.size(), 2u);
    EXPECT_EQ (on[1].mNote, 69);

    // A small correction moves the clock without a jump.
    const double before = mPlayer.GetPosition();
    // 0.05 beats are 0.2 steps. The clock stands about halfway through step 9, so it moves to
    // about 9.7 and does not reach step 10, which would add a note.
    mPlayer.Locate (before + 0.05, false);
    Block();
    EXPECT_NEAR (mPlayer.GetPosition(), before + 0.05, 1e-9);
    EXPECT_EQ (mSink->NoteOns().size(), 2u);
}

TEST_F (SequencerPlayerTest, HostStartWithAPositionBeginsThere)
{
    for (int t = 0; t < 16; ++t)
        SetNote (t, t, 100);
    Play();
    // The locate comes after the start but before the first block, so step 0 does not sound and
    // the only note is that of step 2.
    mPlayer.Locate (4.5, false); // beat 4.5 = step 18 = step 2 of the second cycle
    Run (100);
    const std::vector<SentNote> on = mSink->NoteOns();
    ASSERT_EQ (on.size(), 1u);
    EXPECT_EQ (on[0].mNote, 62);
}

TEST_F (SequencerPlayerTest, StopAtEndPlaysThePatternOnce)
{
    for (int step = 0; step < 16; ++step)
        SetNote (0, step, 100);
    mPlayer.SetStopAtEnd (true);
    Play();
    const double stepBlocks = StepBlocks (120.0, 4.0);
    // Forty steps are two and a half cycles of the pattern, enough for a player that failed to
    // stop to show more than 16 notes.
    const int ended = static_cast<int> (stepBlocks * 40);
    Run (ended);
    const std::vector<int> first = mSink->NoteOnBlocks (60);
    ASSERT_EQ (first.size(), 16u);
    EXPECT_TRUE (mPlayer.IsEndReached());

    // A pattern chosen instantly then (as an offline render chains them)
    // plays once from its first step, starting in the next block.
    mMirror->Set (kParam_SwitchInstantly, 1.0f);
    for (int step = 0; step < 16; ++step)
        SetNote (1, step, 100, 0, 128, 0, 0, 1);
    mPlayer.SelectPattern (1, -1);
    Run (ended);
    EXPECT_EQ (mSink->NoteOnBlocks (60).size(), 16u);
    const std::vector<int> next = mSink->NoteOnBlocks (61);
    ASSERT_EQ (next.size(), 16u);
    // The second pattern starts in the block after the first run, so step n is due that run's
    // length plus n steps after the first note: step 3 at 6890 + 517 = 7407.
    for (size_t n = 0; n < 16; ++n)
        EXPECT_NEAR (next[n] - first[0], ended + n * stepBlocks, 2.0) << n;
    EXPECT_TRUE (mPlayer.IsEndReached());
}

// ---- beats ---------------------------------------------------------------------------

TEST_F (SequencerPlayerTest, BeatReportsFollowTheBeatsOfTheTimeBase)
{
    Play();
    const double beatBlocks = 0.5 / kBlockSeconds;
    // Eight and a half beats of about 689 blocks give nine reports, since beat 0 counts too.
    Run (static_cast<int> (beatBlocks * 8.5));
    ASSERT_EQ (mBeats.size(), 9u);
    for (size_t i = 0; i < mBeats.size(); ++i)
    {
        EXPECT_NEAR (mBeats[i].mBlock, i * beatBlocks, 2.0) << i;
        EXPECT_FALSE (mBeats[i].mFlag);
    }
    EXPECT_EQ (mBeats[0].mBlock, 0); // the first beat comes with the start
}

TEST_F (SequencerPlayerTest, BeatsInsideLongStepsAreFlagged)
{
    SetTimeBase (0, 0, 0); // half a step per beat: two beats per step
    Play();
    const double beatBlocks = 0.5 / kBlockSeconds;
    Run (static_cast<int> (beatBlocks * 6.5));
    ASSERT_EQ (mBeats.size(), 7u);
    for (size_t i = 0; i < mBeats.size(); ++i)
    {
        EXPECT_NEAR (mBeats[i].mBlock, i * beatBlocks, 2.0) << i;
        // A step is two beats long, so odd beats fall in the middle of a step and carry the flag,
        // while even beats start a step and do not.
        EXPECT_EQ (mBeats[i].mFlag, i % 2 == 1) << i;
    }
}

// ---- patterns -------------------------------------------------------------------------

TEST_F (SequencerPlayerTest, PatternChosenWhilePlayingTakesOverAtTheWrap)
{
    for (int step = 0; step < 16; ++step)
    {
        SetNote (0, step, 100, 0, 128, 0, 0, 0);
        SetNote (1, step, 100, 0, 128, 0, 0, 1);
    }
    Play();
    const double stepBlocks = StepBlocks (120.0, 4.0);
    Run (static_cast<int> (stepBlocks * 5.3));
    mPlayer.SelectPattern (1, -1);
    EXPECT_EQ (mPlayer.GetNextPattern(), 1);
    EXPECT_EQ (mPlayer.GetPattern(), 0);
    // Ends at about step 15.3: the 16 notes of the first cycle have started and the wrap is still
    // ahead, so the choice must not be audible yet.
    Run (static_cast<int> (stepBlocks * 10)); // up to step 15

    std::vector<SentNote> on = mSink->NoteOns();
    for (const SentNote& n : on)
        EXPECT_EQ (n.mNote, 60);
    EXPECT_EQ (on.size(), 16u);

    Run (static_cast<int> (stepBlocks * 2));
    on = mSink->NoteOns();
    ASSERT_GT (on.size(), 16u);
    EXPECT_EQ (on[16].mNote, 61);
    EXPECT_NEAR (on[16].mBlock, 16 * stepBlocks, 2.0);
    EXPECT_EQ (mPlayer.GetPattern(), 1);
    EXPECT_EQ (mPlayer.GetBank(), 0); // bank -1 keeps the bank
    EXPECT_EQ (mPlayer.GetNextPattern(), -1);

    // The switch tells the sink about the new pattern's loop divide once, at the takeover and not
    // when the pattern is chosen.
    ASSERT_EQ (mSink->mLoopDivides.size(), 1u);
    EXPECT_EQ (mSink->mLoopDivides[0].mPattern, 1);

    // The step-0 report after the switch says so, once.
    int changed = 0;
    for (const StepReport& r : mSteps)
        if (r.mPatternChanged)
        {
            ++changed;
            EXPECT_EQ (r.mCurrent, 0);
            EXPECT_EQ (r.mBlock, on[16].mBlock);
        }
    EXPECT_EQ (changed, 1);
}

struct TimeBaseChange
{
    // Lengths of 13 and 10 end the pattern inside a beat, at 3.25 and 2.5 beats.
    int mLength;         // of the first pattern, at 4 steps per beat
    int mNextTimeBase;
    double mNextStepsPerBeat;
};

class SequencerTimeBaseChange : public SequencerPlayerFixture, public ::testing::WithParamInterface<TimeBaseChange>
{
};

// Queues the second pattern after three steps and expects its first note right after the first
// pattern's last step, with the new spacing counted from there and not from the beat grid.
TEST_P (SequencerTimeBaseChange, NextPatternsTimeBaseTakesOverAtItsFirstStep)
{
    const TimeBaseChange c = GetParam();
    SetPatternLength (*mStore, 0, 0, c.mLength);
    SetTimeBase (0, 1, c.mNextTimeBase);
    for (int step = 0; step < 16; ++step)
    {
        SetNote (0, step, 100, 0, 128, 0, 0, 0);
        SetNote (1, step, 100, 0, 128, 0, 0, 1);
    }
    Play();
    const double stepBlocks = StepBlocks (120.0, 4.0);
    const double nextStepBlocks = StepBlocks (120.0, c.mNextStepsPerBeat);
    Run (static_cast<int> (stepBlocks * 3));
    mPlayer.SelectPattern (1, 0);
    Run (static_cast<int> (stepBlocks * c.mLength + nextStepBlocks * 8.5));

    EXPECT_EQ (mSink->NoteOnBlocks (60).size(), static_cast<size_t> (c.mLength));
    const std::vector<int> on = mSink->NoteOnBlocks (61);
    ASSERT_GE (on.size(), 8u);
    // For length 13 and 3 steps per beat, the first note is due at 13 * 172.27, near block 2239,
    // and the following ones about 229.7 blocks apart.
    for (size_t n = 0; n < 8; ++n)
        EXPECT_NEAR (on[n], c.mLength * stepBlocks + n * nextStepBlocks, 2.0) << n;
    EXPECT_DOUBLE_EQ (mPlayer.GetStepsPerBeat(), c.mNextStepsPerBeat);
}

INSTANTIATE_TEST_SUITE_P (Switches, SequencerTimeBaseChange,
                          ::testing::Values (TimeBaseChange { 16, 7, 8.0 }, TimeBaseChange { 13, 4, 3.0 },
                                             TimeBaseChange { 10, 2, 1.5 }, TimeBaseChange { 16, 5, 4.0 }));

TEST_F (SequencerPlayerTest, PatternChosenWhileStoppedOrWithInstantSwitchAppliesAtOnce)
{
    SetTimeBase (2, 3, 7);
    // Stopped, the choice takes effect in the call itself: pattern, bank and time base change, and
    // the parameters are written to match, with no block run in between.
    mPlayer.SelectPattern (3, 2);
    EXPECT_EQ (mPlayer.GetBank(), 2);
    EXPECT_EQ (mPlayer.GetPattern(), 3);
    EXPECT_DOUBLE_EQ (mPlayer.GetStepsPerBeat(), 8.0);
    EXPECT_EQ (mMirror->Get (kParam_Bank), 2.0f);
    EXPECT_EQ (mMirror->Get (kParam_Pattern), 3.0f);

    mPlayer.SelectPattern (4, -1); // keeps the bank
    EXPECT_EQ (mPlayer.GetBank(), 2);
    EXPECT_EQ (mPlayer.GetPattern(), 4);

    mMirror->Set (kParam_SwitchInstantly, 1.0f);
    Play();
    Run (50);
    mPlayer.SelectPattern (5, 1);
    EXPECT_EQ (mPlayer.GetBank(), 1);
    EXPECT_EQ (mPlayer.GetPattern(), 5);

    mMirror->Set (kParam_SongMode, 1.0f); // song mode always waits
    mPlayer.SelectPattern (6, -1);
    EXPECT_EQ (mPlayer.GetPattern(), 5);
    EXPECT_EQ (mPlayer.GetNextPattern(), 6);

    mPlayer.SelectPattern (16, 0); // no such pattern
    mPlayer.SelectPattern (-1, 0);
    // A pattern number out of range is dropped whole. It neither clears nor replaces the choice
    // already waiting.
    EXPECT_EQ (mPlayer.GetNextPattern(), 6);
}

TEST_F (SequencerPlayerTest, QueuedResetsAreSetAtTheNextPatternStartAndTheQueueIsBounded)
{
    mPlayer.QueueParameterReset (700);
    mPlayer.QueueParameterReset (99999); // not a parameter: skipped
    Play();
    // Starting to play counts as a pattern start, so the waiting reset goes out in the first
    // block.
    Block();
    std::vector<SentParameter> sets = mSink->ParameterSets (700);
    ASSERT_EQ (sets.size(), 1u);
    EXPECT_EQ (sets[0].mValue, 1.0f);
    EXPECT_TRUE (sets[0].mForwarded);

    // Six hundred requests over ids 100 to 107. At the next wrap no more than the queue holds are
    // set, and the surplus is dropped.
    for (int i = 0; i < 600; ++i)
        mPlayer.QueueParameterReset (100 + i % 8);
    Run (static_cast<int> (StepBlocks (120.0, 4.0) * 16.2));
    int count = 0;
    for (const SentParameter& p : mSink->mParameters)
        count += (p.mId >= 100 && p.mId < 108) ? 1 : 0;
    EXPECT_EQ (count, kSequencerResetQueueSize);
}

// ---- faults ---------------------------------------------------------------------------

TEST_F (SequencerPlayerTest, UnusableTemposAreRefusedFromEverySource)
{
    Play();
    Run (5);
    const double secondsPerBeat = mPlayer.GetSecondsPerBeat();
    // A refused tempo leaves the last usable one in force. Taken over, a zero or NaN would reach
    // the clock position, and a NaN there would outlast the bad input.
    for (float bad : { 0.0f, -60.0f, NAN, INFINITY })
    {
        mInputs.mKernelTempo = bad;
        mInputs.mExternalTempo = bad;
        Run (3);
        EXPECT_DOUBLE_EQ (mPlayer.GetSecondsPerBeat(), secondsPerBeat);
    }
    mMirror->Set (kParam_ClockSource, 1.0f); // following an external clock
    Run (3);
    EXPECT_DOUBLE_EQ (mPlayer.GetSecondsPerBeat(), secondsPerBeat);
    mMirror->Set (kParam_ClockSource, 0.0f);

    for (float badScale : { 0.0f, -1.0f, NAN })
    {
        mMirror->Set (kParam_TempoScale, badScale);
        Run (1);
        EXPECT_DOUBLE_EQ (mPlayer.GetSecondsPerBeat(), secondsPerBeat);
    }
    EXPECT_TRUE (std::isfinite (mPlayer.GetPosition()));

    // The inputs still hold infinity and the scale still holds NaN, so both must be set back
    // before the player can take a new tempo: 60 BPM is one second per beat.
    mInputs.mKernelTempo = 60.0f;
    mMirror->Set (kParam_TempoScale, 1.0f);
    Run (1);
    EXPECT_DOUBLE_EQ (mPlayer.GetSecondsPerBeat(), 1.0);
}

TEST_F (SequencerPlayerTest, TempoScaleGlidesBackToOne)
{
    mMirror->Set (kParam_TempoScale, 1.5f);
    Block(); // stopped: every block
    ASSERT_FALSE (mSink->ParameterSets (kParam_TempoScale).empty());
    EXPECT_FLOAT_EQ (mMirror->Get (kParam_TempoScale), 1.4f);
    // The block uses the scale it found, 1.5, and only then moves the parameter to 1.4: 60 / 180 =
    // 0.333 seconds per beat.
    EXPECT_DOUBLE_EQ (mPlayer.GetSecondsPerBeat(), 60.0 / (120.0 * 1.5));
    Run (200);
    EXPECT_EQ (mMirror->Get (kParam_TempoScale), 1.0f);
}

TEST_F (SequencerPlayerTest, StoredLengthAndTimeBaseAreBoundedOnUse)
{
    // Writes go straight into the stored pattern, so out-of-range bytes reach the player as a
    // damaged file might deliver them.
    RecallPattern* pattern = FindPattern (*mStore, 0, 0);
    ASSERT_NE (pattern, nullptr);
    for (int t = 0; t < 16; ++t)
        SetNote (t, 0, 100);
    Play();
    // A length is held to 1 to 64. A resolution above 10 is not held to the nearest valid one but
    // falls back to 4 steps per beat. The last case is valid and is taken as it is.
    const struct { uint8_t mLength; uint8_t mResolution; int mExpectedLength; double mExpectedSpb; } cases[] = {
        { 0, 99, 1, 4.0 }, { 200, 11, 64, 4.0 }, { 255, 255, 64, 4.0 }, { 7, 10, 7, 32.0 },
    };
    for (const auto& c : cases)
    {
        pattern->mLength = c.mLength;
        pattern->mResolution = c.mResolution;
        Run (3000);
        EXPECT_EQ (mPlayer.GetPatternLength(), c.mExpectedLength);
        EXPECT_DOUBLE_EQ (mPlayer.GetStepsPerBeat(), c.mExpectedSpb);
        EXPECT_GE (mPlayer.GetCurrentStep(), 0);
        // The pattern shrinks while it plays, from 64 to 7 in the last case, and the current step
        // must still fall inside the new length.
        EXPECT_LT (mPlayer.GetCurrentStep(), c.mExpectedLength);
        EXPECT_TRUE (std::isfinite (mPlayer.GetPosition()));
    }
    // The function itself holds an index to the nearest end, -3 to index 0 and 42 to index 10,
    // unlike a stored resolution above 10.
    EXPECT_EQ (StepsPerBeatOfTimeBase (-3), 0.5);
    EXPECT_EQ (StepsPerBeatOfTimeBase (42), 32.0);
}

TEST_F (SequencerPlayerTest, NothingHappensUntilSinkStoreAndReaderAreAttached)
{
    SequencerPlayer bare;
    bare.AttachSink (mSink.get());
    bare.SetBlockInputs (mInputs);
    for (int i = 0; i < 100; ++i)
        bare.ClockStep (false, false, 0);
    bare.SelectPattern (2, 1);
    // 191 is a recordable id, as the motion map test shows, so the refusal comes from the missing
    // attachments and not from the id.
    EXPECT_FALSE (bare.RecordMotion (191, 0.5f));
    EXPECT_TRUE (mSink->mNotes.empty());
    EXPECT_TRUE (mSink->mClock.empty());
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
