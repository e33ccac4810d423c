/*
 * Steps the player one kernel block at a time and logs its notes, parameters, clocks and reports
 * with the number of the block they came in. A test writes cells into the store with SetNote or
 * SetMotion, sets the tempo, calls Play and then Block or Run. Block passes the inputs on, clocks
 * the player and collects its step and beat reports, while the player's events reach the sink
 * during those calls. Tests then compare block numbers with the length StepBlocks predicts.
 */
#pragma once
// Drives a SequencerPlayer block by block against a real pattern store and
// parameter mirror, recording everything it sends. The recording sink acts
// like the kernel's funnel for the mirror: every parameter the player sets
// lands in the mirror at once.

#include "kernel/parameter_mirror.h"
#include "kernel/sequencer_player.h"
#include "patterns/pattern_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

struct SentNote
{
    int mBlock;
    int mStatus;
    int mNote;
    int mVelocity;
    // The float sent along with the event, stored as it came.
    float mSource;
};

struct SentParameter
{
    int mBlock;
    int mId;
    float mValue;
    bool mForwarded; // through the parameter entry (else a kind-12 event)
};

struct SentClock
{
    int mBlock;
    int mOperation;
    // Drawn from the same counter as mNoteOrder, so a clock and a note within one block can still
    // be put in order.
    int mOrder; // position among all sent events
};

// Holds the mirror by reference, so the mirror must outlive it.
class RecordingSequencerSink : public SequencerEventSink
{
public:
    explicit RecordingSequencerSink (ParameterMirror& inMirror) : mMirror (inMirror) {}

    void EmitSequencerEvent (uint32_t inEvent, float inValue) override
    {
        ++mOrder;
        // An event packs four bytes: kind in bits 0-7, then status, note and velocity. Status
        // 0x90, note 60 and velocity 100 make the upper three bytes 0x643C90.
        const int kind = static_cast<int> (inEvent & 0xFFu);
        if (kind == kSequencerEventKind_NOTE)
        {
            mNotes.push_back ({ mBlock, static_cast<int> ((inEvent >> 8) & 0xFFu), static_cast<int> ((inEvent >> 16) & 0xFFu),
                                static_cast<int> ((inEvent >> 24) & 0xFFu), inValue });
            // Runs parallel to mNotes: entry i is the position of note i.
            mNoteOrder.push_back (mOrder);
        }
        else if (kind == kSequencerEventKind_PARAMETER)
        {
            // A parameter event uses bits 8-23 as one 16-bit id instead of two separate bytes.
            const int id = static_cast<int> ((inEvent >> 8) & 0xFFFFu);
            // Written before returning, so the player already reads the new value later in the
            // same block.
            mMirror.Set (id, inValue);
            mParameters.push_back ({ mBlock, id, inValue, false });
        }
        else
            ++mUnknownEvents;
    }

    void ForwardParameter (int inId, float inValue, bool, bool, bool, bool, bool) override
    {
        ++mOrder;
        mMirror.Set (inId, inValue);
        mParameters.push_back ({ mBlock, inId, inValue, true });
    }

    // Does not advance mOrder, so these calls have a block number but no place among the other
    // events.
    void UpdateLoopDivide (int inBank, int inPattern, bool inKeep) override
    {
        mLoopDivides.push_back ({ mBlock, inBank, inPattern, inKeep });
    }

    void SendMidiClock (int inOperation) override { mClock.push_back ({ mBlock, inOperation, ++mOrder }); }

    // Note-on blocks of one note (velocity above 0).
    std::vector<int> NoteOnBlocks (int inNote) const
    {
        std::vector<int> blocks;
        for (const SentNote& n : mNotes)
            if (n.mStatus == 0x90 && n.mNote == inNote && n.mVelocity > 0)
                blocks.push_back (n.mBlock);
        return blocks;
    }

    // Unlike NoteOnBlocks, this keeps note-ons with velocity 0.
    std::vector<SentNote> NoteOns() const
    {
        std::vector<SentNote> on;
        for (const SentNote& n : mNotes)
            if (n.mStatus == 0x90)
                on.push_back (n);
        return on;
    }

    std::vector<SentParameter> ParameterSets (int inId) const
    {
        std::vector<SentParameter> sets;
        for (const SentParameter& p : mParameters)
            if (p.mId == inId)
                sets.push_back (p);
        return sets;
    }

    int CountClock (int inOperation) const
    {
        int count = 0;
        for (const SentClock& c : mClock)
            count += c.mOperation == inOperation ? 1 : 0;
        return count;
    }

    // Empties the lists only. mOrder, mBlock and mUnknownEvents go on, so order numbers after a
    // Clear are still larger than those before it.
    void Clear()
    {
        mNotes.clear();
        mNoteOrder.clear();
        mParameters.clear();
        mClock.clear();
        mLoopDivides.clear();
    }

    struct LoopDivide { int mBlock; int mBank; int mPattern; bool mKeep; };

    ParameterMirror& mMirror;
    int mBlock = 0;
    int mOrder = 0;
    // Events of neither known kind; a test can expect 0 here to show that nothing went unlogged.
    int mUnknownEvents = 0;
    std::vector<SentNote> mNotes;
    std::vector<int> mNoteOrder;
    std::vector<SentParameter> mParameters;
    std::vector<SentClock> mClock;
    std::vector<LoopDivide> mLoopDivides;
};

struct StepReport
{
    int mBlock;
    int mPrevious;
    int mCurrent;
    bool mPatternChanged;
};

struct BeatReport
{
    int mBlock;
    bool mFlag;
};

class SequencerPlayerFixture : public ::testing::Test
{
protected:
    static constexpr double kRate = 44100.0;
    // A block is 32 frames, about 0.73 ms. At 120 BPM and 4 steps per beat a step lasts 0.125 s,
    // so StepBlocks gives about 172.27. Steps therefore do not fall on whole blocks, and tests
    // should allow for rounding.
    static constexpr double kBlockSeconds = 32.0 / kRate;

    void SetUp() override
    {
        mStore = CreatePatternStore();
        ASSERT_NE (mStore, nullptr);
        mMirror = std::make_unique<ParameterMirror>();
        mSink = std::make_unique<RecordingSequencerSink> (*mMirror);
        // Set before the player is attached to the mirror, so it never reads these three at their
        // defaults.
        mMirror->Set (kParam_RollerBypass, 1.0f);
        mMirror->Set (kParam_RollerRate, 2.0f);
        mMirror->Set (kParam_TempoScale, 1.0f);
        mPlayer.AttachSink (mSink.get());
        mPlayer.AttachPatternStore (mStore.get());
        mPlayer.AttachParameterReader (mMirror.get());
        mInputs.mSampleRate = kRate;
    }

    // Reaches the player with the next Block, which passes mInputs on.
    void SetTempo (float inBpm) { mInputs.mKernelTempo = inBpm; }

    void SetTimeBase (int inBank, int inPattern, int inIndex) { SetPatternResolution (*mStore, inBank, inPattern, inIndex); }

    // Values are cut to 8 bits, so 256 would be stored as 0. A failed ASSERT leaves only this
    // helper, and the test itself runs on.
    void SetNote (int inTrack, int inStep, int inVelocity, int inAccent = 0, int inShift = 128, int inRepeat = 0,
                  int inBank = 0, int inPattern = 0)
    {
        RecallCell* cell = FindCell (*mStore, inBank, inPattern, inTrack, inStep);
        ASSERT_NE (cell, nullptr);
        cell->mVelocity = static_cast<uint8_t> (inVelocity);
        cell->mAccent = static_cast<uint8_t> (inAccent);
        cell->mShift = static_cast<uint8_t> (inShift);
        cell->mRepeat = static_cast<uint8_t> (inRepeat);
    }

    // Writes to bank 0, pattern 0. The mask bit marks the channel as used: channel 3 adds 0x8 and
    // leaves the bits of earlier channels set. inChannel must be below 64 for the shift.
    void SetMotion (int inTrack, int inStep, int inChannel, float q0, float q1, float q2, float q3)
    {
        RecallCell* cell = FindCell (*mStore, 0, 0, inTrack, inStep);
        ASSERT_NE (cell, nullptr);
        const float values[4] = { q0, q1, q2, q3 };
        for (int q = 0; q < 4; ++q)
            cell->mMotion[inChannel][q] = values[q];
        cell->mChannelMask |= uint64_t {1} << inChannel;
    }

    void Play()
    {
        // The play state goes into the mirror first, so the player finds it set when it starts.
        mMirror->Set (kParam_PlayState, 1.0f);
        mPlayer.Start (0.0);
    }

    void StopPlaying()
    {
        mMirror->Set (kParam_PlayState, 0.0f);
        mPlayer.Stop();
    }

    // One kernel block as the kernel drives it.
    void Block (bool inStart = false, bool inStop = false)
    {
        // The sink is given the block number before the player runs, since events arrive during
        // the calls below and are stamped with it.
        mSink->mBlock = mBlock;
        mPlayer.SetBlockInputs (mInputs);
        mPlayer.ClockStep (inStart, inStop, static_cast<uint32_t> (mBlock));
        int previous = 0;
        int current = 0;
        bool changed = false;
        if (mPlayer.GetStepReport (&previous, &current, &changed))
        {
            // The report is stored before the change flag is cleared, so mSteps keeps the change.
            mSteps.push_back ({ mBlock, previous, current, changed });
            if (changed)
                mPlayer.ClearPatternChanged();
        }
        bool flag = false;
        if (mPlayer.GetBeatReport (&flag))
            mBeats.push_back ({ mBlock, flag });
        // Counted up last, so the first block is 0 and the sink, the player and the reports share
        // one number.
        ++mBlock;
    }

    void Run (int inBlocks)
    {
        for (int i = 0; i < inBlocks; ++i)
            Block();
    }

    // Blocks of one step at the tempo and time base in force (unswung).
    double StepBlocks (double inBpm, double inStepsPerBeat) const { return 60.0 / inBpm / inStepsPerBeat / kBlockSeconds; }

    // Members are destroyed in reverse order: the player goes first, then the sink, the mirror and
    // the store. The raw pointers the player holds and the sink's reference thus stay valid to the
    // end, so keep this order.
    std::unique_ptr<PatternStore> mStore;
    std::unique_ptr<ParameterMirror> mMirror;
    std::unique_ptr<RecordingSequencerSink> mSink;
    SequencerPlayer mPlayer;
    SequencerBlockInputs mInputs;
    int mBlock = 0;
    std::vector<StepReport> mSteps;
    std::vector<BeatReport> mBeats;
};

} // namespace CORVANE_ZELKO_NUVO
