// Pad repeat, pad and motion recording, erase-held pads and the MIDI clock
// transport of the sequencer player.

#include "kernel/sequencer_player_fixture.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {
namespace {

using SequencerPadTest = SequencerPlayerFixture;

// A copy of a packed cell's float (no reference may bind into the cell).
float Value (float inValue)
{
    return inValue;
}

// ---- pad repeat -------------------------------------------------------------

TEST_F (SequencerPadTest, OnlyNotesSixtyToSeventyFiveArePads)
{
    mMirror->Set (kParam_RollerBypass, 0.0f);
    EXPECT_FALSE (mPlayer.HandlePadNote (0x90, 59, 100));
    EXPECT_FALSE (mPlayer.HandlePadNote (0x90, 76, 100));
    EXPECT_TRUE (mPlayer.HandlePadNote (0x90, 60, 100));
    EXPECT_TRUE (mPlayer.HandlePadNote (0x99, 75, 100)); // any channel
    EXPECT_FALSE (mPlayer.HandlePadNote (0x90, 60, 100)); // already held
    EXPECT_TRUE (mPlayer.IsPadPressed (0));
    EXPECT_TRUE (mPlayer.IsPadPressed (15));

    mPlayer.HandlePadNote (0x80, 60, 0);
    mPlayer.HandlePadNote (0x90, 75, 0); // velocity 0 releases too
    EXPECT_FALSE (mPlayer.IsPadPressed (0));
    EXPECT_FALSE (mPlayer.IsPadPressed (15));

    mMirror->Set (kParam_RollerBypass, 1.0f); // repeat engine off: the note is the caller's
    EXPECT_FALSE (mPlayer.HandlePadNote (0x90, 61, 100));
    EXPECT_TRUE (mPlayer.IsPadPressed (1));
}

TEST_F (SequencerPadTest, HeldPadRepeatsOnTheGridWhilePlaying)
{
    mMirror->Set (kParam_RollerBypass, 0.0f);
    mMirror->Set (kParam_RollerRate, 4.0f); // sixteenths: one step at 4 steps per beat
    mMirror->Set (kParam_RollerGate, 1.0f); // straight
    Play();
    const double stepBlocks = StepBlocks (120.0, 4.0);
    Run (static_cast<int> (stepBlocks * 2.3));
    ASSERT_TRUE (mPlayer.HandlePadNote (0x90, 63, 90));
    Run (static_cast<int> (stepBlocks * 4.5));

    const std::vector<int> on = mSink->NoteOnBlocks (63);
    ASSERT_GE (on.size(), 4u);
    // The first note waits for the next step on the grid.
    EXPECT_NEAR (on[0], 3 * stepBlocks, 3.0);
    for (size_t i = 1; i < on.size(); ++i)
        EXPECT_NEAR (on[i] - on[i - 1], stepBlocks, 2.0) << i;
    for (const SentNote& n : mSink->NoteOns())
    {
        EXPECT_EQ (n.mVelocity, 90);
        EXPECT_EQ (n.mSource, 1.0f); // pad notes take the pad road
    }

    mPlayer.HandlePadNote (0x80, 63, 0);
    const size_t count = mSink->NoteOnBlocks (63).size();
    Run (static_cast<int> (stepBlocks * 3));
    EXPECT_EQ (mSink->NoteOnBlocks (63).size(), count);
}

TEST_F (SequencerPadTest, RepeatVelocityRampRisesWithTheExponentialLift)
{
    mMirror->Set (kParam_RollerBypass, 0.0f);
    mMirror->Set (kParam_RollerRate, 4.0f);
    mMirror->Set (kParam_RollerGate, 1.0f);
    mMirror->Set (kParam_RollerVelocityRamp, 1.0f);
    Play();
    Block();
    mPlayer.HandlePadNote (0x90, 60, 100);
    const double stepBlocks = StepBlocks (120.0, 4.0);
    Run (static_cast<int> (stepBlocks * 2.5));
    mPlayer.HandlePadNote (0xA0, 60, 20); // pressure leaves a ramping pad alone
    Run (static_cast<int> (stepBlocks * 38));

    std::vector<int> velocities;
    for (const SentNote& n : mSink->NoteOns())
        velocities.push_back (n.mVelocity);
    ASSERT_GE (velocities.size(), 36u);
    EXPECT_EQ (velocities[0], 5); // the stored ramp start
    EXPECT_EQ (velocities[1], 10);
    EXPECT_EQ (velocities[2], 14);
    EXPECT_EQ (velocities[3], 18);
    // stored 125 and on: always 127
    for (size_t i = 31; i < velocities.size(); ++i)
        EXPECT_EQ (velocities[i], 127) << i;
}

TEST_F (SequencerPadTest, PressureSetsTheRepeatVelocityOfHeldPads)
{
    mMirror->Set (kParam_RollerBypass, 0.0f);
    mMirror->Set (kParam_RollerRate, 4.0f);
    mMirror->Set (kParam_RollerGate, 1.0f);
    Play();
    Block();
    mPlayer.HandlePadNote (0x90, 61, 100);
    Run (300);
    mPlayer.HandlePadNote (0xA0, 61, 33);
    Run (400);
    EXPECT_EQ (mSink->NoteOns().back().mVelocity, 33);
    mPlayer.HandlePadNote (0xD0, 0, 0); // channel pressure of 0 never makes a silent note on
    Run (400);
    EXPECT_EQ (mSink->NoteOns().back().mVelocity, 1);
}

TEST_F (SequencerPadTest, TripletRepeatPlaysThreeNotesInTwoIntervals)
{
    mMirror->Set (kParam_RollerBypass, 0.0f);
    mMirror->Set (kParam_RollerRate, 1.0f); // quarter notes: 4 steps
    mMirror->Set (kParam_RollerGate, 0.0f);
    mMirror->Set (kParam_RollerSwing, 1.0f);
    Play();
    Block();
    mPlayer.HandlePadNote (0x90, 62, 100);
    const double stepBlocks = StepBlocks (120.0, 4.0);
    Run (static_cast<int> (stepBlocks * 17));
    const std::vector<int> on = mSink->NoteOnBlocks (62);
    ASSERT_GE (on.size(), 7u);
    // 8 steps hold 3 notes: intervals of 2 2/3 steps (on the 1/64 grid)
    EXPECT_NEAR (on[4] - on[1], 8 * stepBlocks, 3.0);
    EXPECT_NEAR (on[2] - on[1], 8.0 / 3.0 * stepBlocks, 3.0);
}

TEST_F (SequencerPadTest, RepeatRunsFreelyWhileStopped)
{
    mMirror->Set (kParam_RollerBypass, 0.0f);
    mMirror->Set (kParam_RollerRate, 4.0f);
    mMirror->Set (kParam_RollerGate, 1.0f);
    Block();
    mPlayer.HandlePadNote (0x90, 64, 70);
    const double stepBlocks = StepBlocks (120.0, 4.0);
    Run (static_cast<int> (stepBlocks * 6));
    const std::vector<int> on = mSink->NoteOnBlocks (64);
    ASSERT_GE (on.size(), 5u);
    for (size_t i = 1; i < on.size(); ++i)
        EXPECT_NEAR (on[i] - on[i - 1], stepBlocks, 2.0);
}

TEST_F (SequencerPadTest, RepeatNoteReplacesThePendingStepNoteOfItsTrack)
{
    mMirror->Set (kParam_RollerBypass, 0.0f);
    mMirror->Set (kParam_RollerRate, 4.0f);
    mMirror->Set (kParam_RollerGate, 1.0f);
    mMirror->Set (kParam_FirstShiftSwitch + 39 * 5, 1.0f);
    // shifted late in the step: the repeat note on the grid comes first
    for (int step = 0; step < 16; ++step)
        SetNote (5, step, 100, 0, 250);
    Play();
    Block();
    mPlayer.HandlePadNote (0x90, 65, 50);
    Run (static_cast<int> (StepBlocks (120.0, 4.0) * 6));
    for (const SentNote& n : mSink->NoteOns())
    {
        if (n.mBlock > 200)
        {
            EXPECT_EQ (n.mVelocity, 50) << n.mBlock; // no step note of velocity 100 after the press
        }
    }
}

// ---- recording --------------------------------------------------------------

TEST_F (SequencerPadTest, RecordedPadNotesCarryTheirTimingInsideTheStep)
{
    mMirror->Set (kParam_FirstShiftSwitch + 39 * 2, 1.0f);
    Play();
    const double stepBlocks = StepBlocks (120.0, 4.0);
    // a quarter step after step 4's nominal time: late
    Run (static_cast<int> (stepBlocks * 4.25));
    ASSERT_EQ (mPlayer.GetCurrentStep(), 4);
    EXPECT_TRUE (mPlayer.RecordPadNote (0x90, 62, 90));
    const RecallCell* late = FindCell (*mStore, 0, 0, 2, 4);
    EXPECT_EQ (late->mVelocity, 90);
    EXPECT_NEAR (late->mShift, 128 + 64, 2);

    // a quarter step before step 6's nominal time: early, below 128
    Run (static_cast<int> (stepBlocks * 1.5));
    ASSERT_EQ (mPlayer.GetCurrentStep(), 6);
    EXPECT_TRUE (mPlayer.RecordPadNote (0x90, 62, 80));
    const RecallCell* early = FindCell (*mStore, 0, 0, 2, 6);
    EXPECT_EQ (early->mVelocity, 80);
    EXPECT_NEAR (early->mShift, 128 - 64, 2);

    mMirror->Set (kParam_QuantizeRecord, 1.0f);
    Run (static_cast<int> (stepBlocks));
    EXPECT_TRUE (mPlayer.RecordPadNote (0x90, 62, 70));
    EXPECT_EQ (FindCell (*mStore, 0, 0, 2, 7)->mShift, 128);
    EXPECT_EQ (mStore->mPatterns[0][0].mModified, 1);

    // Other notes are left alone and passed on.
    EXPECT_TRUE (mPlayer.RecordPadNote (0x90, 59, 100));
    EXPECT_TRUE (mPlayer.RecordPadNote (0x80, 62, 0));

    // The recorded notes play back in the next cycle, shifted as played.
    mSink->Clear();
    Run (static_cast<int> (stepBlocks * 17));
    const std::vector<int> on = mSink->NoteOnBlocks (62);
    ASSERT_EQ (on.size(), 3u);
    EXPECT_NEAR (on[1] - on[0], 1.5 * stepBlocks, 3.0);
    EXPECT_NEAR (on[2] - on[1], 1.25 * stepBlocks, 3.0);
}

// While the store may not be written (its undo snapshot is being taken), a
// recorded note's cell waits with the step and timing it was played at, and
// lands as it would have at once; erasing only plays the pad meanwhile.
TEST_F (SequencerPadTest, NotesRecordedWhileTheStoreIsHeldLandWhereTheyWerePlayed)
{
    mMirror->Set (kParam_FirstShiftSwitch + 39 * 2, 1.0f);
    Play();
    const double stepBlocks = StepBlocks (120.0, 4.0);
    Run (static_cast<int> (stepBlocks * 4.25));
    ASSERT_EQ (mPlayer.GetCurrentStep(), 4);
    EXPECT_TRUE (mPlayer.RecordPadNote (0x90, 62, 90, true));
    Run (static_cast<int> (stepBlocks * 1.5));
    ASSERT_EQ (mPlayer.GetCurrentStep(), 6);
    EXPECT_TRUE (mPlayer.RecordPadNote (0x90, 63, 80, true));
    mMirror->Set (kParam_CopyEraseMode, 1.0f);
    EXPECT_TRUE (mPlayer.RecordPadNote (0x90, 61, 100, true)); // plays, marks nothing
    EXPECT_FALSE (mPlayer.IsEraseHeld (1));
    mMirror->Set (kParam_CopyEraseMode, 0.0f);
    EXPECT_EQ (FindCell (*mStore, 0, 0, 2, 4)->mVelocity, 0) << "written while held";
    EXPECT_EQ (FindCell (*mStore, 0, 0, 3, 6)->mVelocity, 0) << "written while held";

    Run (3); // the steps move on before the store is free again
    mPlayer.WriteHeldRecordedNotes();
    EXPECT_FALSE (mPlayer.HasHeldRecordedNotes());
    EXPECT_EQ (FindCell (*mStore, 0, 0, 2, 4)->mVelocity, 90);
    EXPECT_NEAR (FindCell (*mStore, 0, 0, 2, 4)->mShift, 128 + 64, 2);
    EXPECT_EQ (FindCell (*mStore, 0, 0, 3, 6)->mVelocity, 80);
    EXPECT_NEAR (FindCell (*mStore, 0, 0, 3, 6)->mShift, 128 - 64, 2);

    // Held for a store that is then replaced: nothing lands in the new one.
    EXPECT_TRUE (mPlayer.RecordPadNote (0x90, 64, 70, true));
    auto other = CreatePatternStore();
    mPlayer.AttachPatternStore (other.get());
    mPlayer.WriteHeldRecordedNotes();
    EXPECT_TRUE (IsPatternEmpty (*other, 0, 0));
    mPlayer.AttachPatternStore (mStore.get());
}

TEST_F (SequencerPadTest, EraseModeClearsTheHeldPadsStepsAndDropsTheirNotes)
{
    for (int step = 0; step < 16; ++step)
    {
        SetNote (1, step, 100);
        SetNote (2, step, 100);
    }
    Play();
    Run (10);
    mMirror->Set (kParam_CopyEraseMode, 1.0f);
    EXPECT_FALSE (mPlayer.RecordPadNote (0x90, 61, 100)); // only marks the pad
    EXPECT_FALSE (mPlayer.RecordPadNote (0x90, 40, 100)); // any note on is dropped in erase mode
    EXPECT_TRUE (mPlayer.IsEraseHeld (1));
    const double stepBlocks = StepBlocks (120.0, 4.0);
    Run (static_cast<int> (stepBlocks * 3));
    EXPECT_TRUE (mPlayer.RecordPadNote (0x80, 61, 0));
    EXPECT_FALSE (mPlayer.IsEraseHeld (1));

    EXPECT_EQ (FindCell (*mStore, 0, 0, 1, 1)->mVelocity, 0);
    EXPECT_EQ (FindCell (*mStore, 0, 0, 1, 3)->mVelocity, 0);
    EXPECT_EQ (FindCell (*mStore, 0, 0, 1, 5)->mVelocity, 100);
    EXPECT_EQ (FindCell (*mStore, 0, 0, 2, 1)->mVelocity, 100);
    EXPECT_EQ (mSink->NoteOnBlocks (61).size(), 1u); // step 0 only
    EXPECT_EQ (mSink->NoteOnBlocks (62).size(), 4u);

    mPlayer.RecordPadNote (0x90, 63, 100);
    mPlayer.ClearEraseMarks();
    EXPECT_FALSE (mPlayer.IsEraseHeld (3));
}

TEST_F (SequencerPadTest, RecordedMotionIsStoredAndNotOverwrittenWhileRecording)
{
    mMirror->Set (kParam_FirstMotionFlag + 0, 1.0f);
    SetMotion (0, 3, 0, 0.9f, 0.9f, 0.9f, 0.9f);
    Play();
    const double stepBlocks = StepBlocks (120.0, 4.0);
    Run (static_cast<int> (stepBlocks * 2.3)); // step 2, second quarter

    EXPECT_TRUE (mPlayer.RecordMotion (191, 0.25f)); // track 0, channel 0
    const RecallCell* cell = FindCell (*mStore, 0, 0, 0, 2);
    EXPECT_FLOAT_EQ (Value (cell->mMotion[0][1]), 0.25f);
    EXPECT_EQ (cell->mChannelMask & 1u, 1u);

    // Still recording across the next quarters: playback keeps off the channel.
    mSink->Clear();
    for (int i = 0; i < 3; ++i)
    {
        Run (static_cast<int> (stepBlocks / 4));
        EXPECT_TRUE (mPlayer.RecordMotion (191, 0.3f + 0.1f * i));
    }
    EXPECT_TRUE (mSink->ParameterSets (3187).empty());

    // An effect parameter is snapped to the step's first quarter.
    EXPECT_TRUE (mPlayer.RecordMotion (335 + 12 * 4 + 2, 0.6f)); // track 4, channel 14
    const int step = mPlayer.GetCurrentStep() - (std::fmod (mPlayer.GetPosition() * 4.0, 1.0) >= 0.5 ? 1 : 0);
    EXPECT_FLOAT_EQ (Value (FindCell (*mStore, 0, 0, 4, step)->mMotion[14][0]), 0.6f);

    EXPECT_FALSE (mPlayer.RecordMotion (3134, 0.5f)); // not a motion parameter
    EXPECT_FALSE (mPlayer.RecordMotion (191, NAN));
}

TEST_F (SequencerPadTest, RecordingSkippedQuartersEmptiesThem)
{
    SetMotion (0, 2, 1, 0.5f, 0.5f, 0.5f, 0.5f);
    Play();
    const double stepBlocks = StepBlocks (120.0, 4.0);
    Run (static_cast<int> (stepBlocks * 1.8)); // step 1, quarter 3 of the previous window
    EXPECT_TRUE (mPlayer.RecordMotion (207, 0.1f));
    Run (static_cast<int> (stepBlocks * 0.75)); // three quarters on
    EXPECT_TRUE (mPlayer.RecordMotion (207, 0.2f));
    const RecallCell* cell = FindCell (*mStore, 0, 0, 0, 2);
    EXPECT_EQ (Value (cell->mMotion[1][0]), kMotionNoValue);
    EXPECT_EQ (Value (cell->mMotion[1][1]), kMotionNoValue);
    EXPECT_FLOAT_EQ (Value (cell->mMotion[1][2]), 0.2f);
    EXPECT_FLOAT_EQ (Value (cell->mMotion[1][3]), 0.5f);
}

// ---- MIDI clock ------------------------------------------------------------------

TEST_F (SequencerPadTest, ClockIsSentTwentyFourPerQuarterAndStartWaitsForATick)
{
    for (int step = 0; step < 16; ++step)
        SetNote (0, step, 100);
    mMirror->Set (kParam_ClockSource, 2.0f);
    Block();
    EXPECT_EQ (mPlayer.GetTransportState(), 3);
    const double start = mPlayer.GetClockPosition();
    Block();
    EXPECT_NEAR (mPlayer.GetClockPosition() - start, 120.0 * 24.0 / (44100.0 * 60.0) * 32.0, 1e-9); // 0.0348

    Run (20);
    Play();
    Block();
    EXPECT_EQ (mPlayer.GetTransportState(), 4); // waits for the next tick
    EXPECT_TRUE (mSink->mNotes.empty());
    Run (40);
    ASSERT_EQ (mSink->CountClock (kSequencerClock_START), 1);
    EXPECT_EQ (mPlayer.GetTransportState(), 5);
    ASSERT_FALSE (mSink->mNotes.empty());
    int startOrder = 0;
    for (const SentClock& c : mSink->mClock)
        if (c.mOperation == kSequencerClock_START)
            startOrder = c.mOrder;
    EXPECT_LT (startOrder, mSink->mNoteOrder.front());
    EXPECT_EQ (mSink->mNotes.front().mNote, 60); // from step 0

    const int ticksBefore = mSink->CountClock (kSequencerClock_TICK);
    Run (static_cast<int> (44100.0 / 32.0)); // one second: two quarters
    EXPECT_NEAR (mSink->CountClock (kSequencerClock_TICK) - ticksBefore, 48, 1);

    StopPlaying();
    Block();
    EXPECT_EQ (mSink->CountClock (kSequencerClock_STOP), 1);
    EXPECT_EQ (mPlayer.GetTransportState(), 3);
}

TEST_F (SequencerPadTest, PlayThatComesWithTheClockTurningOnIsNotLost)
{
    mMirror->Set (kParam_ClockSource, 2.0f);
    Play();
    Run (60);
    EXPECT_EQ (mSink->CountClock (kSequencerClock_START), 1);
    EXPECT_EQ (mPlayer.GetTransportState(), 5);
    EXPECT_FALSE (mPlayer.IsHalted());
}

TEST_F (SequencerPadTest, ResetReturnsToTheStoppedStartAndKeepsTheAttachments)
{
    for (int step = 0; step < 16; ++step)
        SetNote (0, step, 100);
    mMirror->Set (kParam_Pattern, 2.0f);
    Play();
    Run (1000);
    mPlayer.Reset();
    EXPECT_EQ (mPlayer.GetPlayState(), kSequencerPlayState_STOP);
    EXPECT_EQ (mPlayer.GetCurrentStep(), -2);
    EXPECT_EQ (mPlayer.GetPosition(), 0.0);
    EXPECT_EQ (mPlayer.GetPattern(), 2); // taken from the parameters again

    mMirror->Set (kParam_Pattern, 0.0f);
    mPlayer.SelectPattern (0, 0);
    mSink->Clear();
    const int start = mBlock;
    Play();
    Run (10);
    ASSERT_EQ (mSink->NoteOnBlocks (60).size(), 1u);
    EXPECT_EQ (mSink->NoteOnBlocks (60)[0], start);
}

TEST_F (SequencerPadTest, ClockPauseAndContinueWaitForTicks)
{
    mMirror->Set (kParam_ClockSource, 2.0f);
    Block();
    Play();
    Run (60);
    ASSERT_EQ (mPlayer.GetTransportState(), 5);

    mMirror->Set (kParam_PlayState, 2.0f);
    mPlayer.Pause();
    Block();
    EXPECT_EQ (mPlayer.GetTransportState(), 6);
    Run (40);
    EXPECT_EQ (mSink->CountClock (kSequencerClock_STOP), 1);
    EXPECT_EQ (mPlayer.GetTransportState(), 7);

    mMirror->Set (kParam_PlayState, 1.0f);
    mPlayer.Start (0.0);
    Block();
    EXPECT_EQ (mPlayer.GetTransportState(), 8);
    Run (40);
    EXPECT_EQ (mSink->CountClock (kSequencerClock_CONTINUE), 1);
    EXPECT_EQ (mPlayer.GetTransportState(), 5);

    // Stopping while a pause waits for its tick still stops the device.
    mMirror->Set (kParam_PlayState, 2.0f);
    mPlayer.Pause();
    Block();
    ASSERT_EQ (mPlayer.GetTransportState(), 6);
    StopPlaying();
    Block();
    EXPECT_EQ (mPlayer.GetTransportState(), 3);
    EXPECT_EQ (mSink->CountClock (kSequencerClock_STOP), 2);

    // Turning the clock off leaves the clock states.
    mMirror->Set (kParam_ClockSource, 0.0f);
    Block();
    EXPECT_EQ (mPlayer.GetTransportState(), 0);
}

TEST_F (SequencerPadTest, ExternalClockWaitsAtEachBeatForTheClock)
{
    mMirror->Set (kParam_ClockSource, 1.0f);
    mInputs.mExternalTempo = 120.0f;
    Play();
    Run (2000); // two seconds: four beats at 120 BPM, but no clock start
    EXPECT_LT (mPlayer.GetPosition(), 0.0);

    Block (true, false); // the clock's start
    EXPECT_NEAR (mPlayer.GetPosition(), 0.0, 1e-9);
    Run (2000);
    EXPECT_LT (mPlayer.GetPosition(), 1.0); // waits at the next beat
    EXPECT_GT (mPlayer.GetPosition(), 0.99);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
