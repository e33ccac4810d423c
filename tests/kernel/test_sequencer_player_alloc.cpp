// The sequencer player takes no memory and no lock on the audio thread, with
// every part of it busy: step notes with rolls, motion on every channel, pad
// repeat, recording, the MIDI clock, pattern switches and locates.

#include "kernel/parameter_mirror.h"
#include "kernel/sequencer_player.h"
#include "patterns/pattern_store.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/realtime_counters.h"

namespace CORVANE_ZELKO_NUVO {
namespace {

// Stands in for the kernel at the player's output: it counts what arrives and writes parameter
// values back into the mirror the player reads from, so changes the player sends are there for it
// in later blocks.
class CountingSink : public SequencerEventSink
{
public:
    explicit CountingSink (ParameterMirror& inMirror) : mMirror (inMirror) {}
    void EmitSequencerEvent (uint32_t inEvent, float inValue) override
    {
        ++mEvents;
        // An event packs its kind into the low 8 bits and the parameter id into the 16 bits above:
        // id 700 arrives as 0x2BC00 plus the kind.
        if ((inEvent & 0xFFu) == kSequencerEventKind_PARAMETER)
            mMirror.Set (static_cast<int> ((inEvent >> 8) & 0xFFFFu), inValue);
    }
    void ForwardParameter (int inId, float inValue, bool, bool, bool, bool, bool) override
    {
        ++mEvents;
        mMirror.Set (inId, inValue);
    }
    void UpdateLoopDivide (int, int, bool) override { ++mEvents; }
    void SendMidiClock (int) override { ++mEvents; }

    // Held by reference, so the mirror has to outlive the sink. The test creates it first.
    ParameterMirror& mMirror;
    long mEvents = 0;
};

TEST (SequencerPlayerRealtime, BusyBlocksAllocateNothingAndTakeNoLock)
{
    std::unique_ptr<PatternStore> store = CreatePatternStore();
    ASSERT_NE (store, nullptr);
    auto mirror = std::make_unique<ParameterMirror>();
    CountingSink sink (*mirror);
    auto player = std::make_unique<SequencerPlayer>();
    player->AttachSink (&sink);
    player->AttachPatternStore (store.get());
    player->AttachParameterReader (mirror.get());

    // Fills the 64 steps of both patterns on 16 tracks, so a pattern switch or a longer loop finds
    // no idle cells. Repeats run from 0 to 3, and shifts go up to 63 * 4 = 252, which still fits
    // the byte.
    for (int pattern = 0; pattern < 2; ++pattern)
        for (int t = 0; t < 16; ++t)
            for (int s = 0; s < 64; ++s)
            {
                RecallCell* cell = FindCell (*store, 0, pattern, t, s);
                cell->mVelocity = 100;
                cell->mRepeat = static_cast<uint8_t> (s % 4);
                cell->mShift = static_cast<uint8_t> (s * 4);
                cell->mChannelMask = kMotionChannelMaskBits;
                for (int c = 0; c < kMotionFloatChannelCount; ++c)
                    for (int q = 0; q < kMotionSubStepCount; ++q)
                        cell->mMotion[c][q] = 0.5f;
            }
    for (int id = 1751; id < 1751 + 16 * 39; ++id)
        mirror->Set (id, 1.0f);
    mirror->Set (kParam_RollerBypass, 0.0f);
    mirror->Set (kParam_RollerRate, 8.0f);
    mirror->Set (kParam_TempoScale, 1.3f);
    mirror->Set (kParam_LoopDivide, 0.5f);
    mirror->Set (kParam_ClockSource, 2.0f);
    mirror->Set (kParam_PlayState, 1.0f);

    SequencerBlockInputs inputs;
    inputs.mKernelTempo = 173.0f;
    inputs.mSwingAmount = 0.4f;

    {
        // Setup allocates, so counting begins only here, after the store, mirror and player exist.
        RealtimeCounting counting;
        player->Start (0.0);
        for (int block = 0; block < 20000; ++block)
        {
            if (block == 3000)
                mirror->Set (kParam_LoopMode, 1.0f);
            if (block == 6000)
                mirror->Set (kParam_LoopMode, 0.0f);
            if (block % 700 == 0)
                player->HandlePadNote (0x90, 60 + block % 16, 90);
            // Releases the pad pressed 350 blocks earlier: the one pressed at block 700 is note 60
            // + 700 % 16 = 72, and block 1050 works out the same note.
            if (block % 700 == 350)
                player->HandlePadNote (0x80, 60 + (block - 350) % 16, 0);
            if (block % 500 == 0)
                player->RecordPadNote (0x90, 61, 100);
            if (block % 37 == 0)
                player->RecordMotion (191 + block % 16, 0.25f);
            if (block % 4000 == 0)
                player->SelectPattern ((block / 4000) % 2, 0);
            if (block == 9000)
                player->Locate (13.0, false);
            if (block % 1000 == 0)
                player->QueueParameterReset (700);
            // The drop from 173 to 61 BPM halfway makes the player work out its step timing again
            // while playing.
            inputs.mKernelTempo = block < 10000 ? 173.0f : 61.0f;
            player->SetBlockInputs (inputs);
            player->ClockStep (false, false, static_cast<uint32_t> (block));
            int previous = 0;
            int current = 0;
            bool changed = false;
            // Clearing the change mark after reading it lets the next pattern switch be seen as a
            // new one.
            if (player->GetStepReport (&previous, &current, &changed) && changed)
                player->ClearPatternChanged();
            bool flag = false;
            player->GetBeatReport (&flag);
        }
        player->Stop();
        mirror->Set (kParam_PlayState, 0.0f);
        // One more block after the stop, so the work of stopping is counted too.
        player->ClockStep (false, false, 0);
        EXPECT_EQ (gAllocations.load(), 0);
        EXPECT_EQ (gFrees.load(), 0);
        EXPECT_EQ (gLocks.load(), 0);
    }
    // More than five events per block on average. Without this floor, a player that did nothing
    // would pass the zero counts above.
    EXPECT_GT (sink.mEvents, 100000);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
