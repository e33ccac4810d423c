// The resting step of a halted player: a player that rests and one that
// never does, driven block by block through idle stretches broken by every
// kind of input, send the same events and reports and stand in the same
// state after every block; the resting one did rest between the inputs.

#include "kernel/sequencer_player_fixture.h"

#include <cstring>
#include <functional>

namespace CORVANE_ZELKO_NUVO {
namespace {

// One player with its own pattern store, parameter mirror and sink, so that two rigs can take the
// same inputs and be compared without sharing anything. Member order matters: destruction runs in
// reverse, so the player goes before the store, mirror and sink it was attached to, and the sink
// goes before the mirror it was built on.
struct Rig
{
    explicit Rig (bool inRest)
    {
        store = CreatePatternStore();
        mirror = std::make_unique<ParameterMirror>();
        sink = std::make_unique<RecordingSequencerSink> (*mirror);
        // The bypass at 1 keeps pad repeat off at the start; the script's "repeat on" sets it to
        // 0.
        mirror->Set (kParam_RollerBypass, 1.0f);
        mirror->Set (kParam_RollerRate, 2.0f);
        mirror->Set (kParam_TempoScale, 1.0f);
        player.SetRestingSteps (inRest);
        player.AttachSink (sink.get());
        player.AttachPatternStore (store.get());
        player.AttachParameterReader (mirror.get());
        inputs.mSampleRate = 44100.0;
        // Steps 0, 4, 8 and 12 get a hit, and step % 3 gives 0, 1, 2 and 0 for them, so the hits
        // do not all share one track.
        for (int step = 0; step < 16; step += 4)
            if (RecallCell* const cell = FindCell (*store, 0, 0, step % 3, step))
                cell->mVelocity = 100;
    }

    // One block as the kernel drives it; what it reported, in one string.
    std::string Block (int inBlock)
    {
        // Set ahead of the step, because ExpectSameSends compares the block number of each
        // recorded send as well as its content.
        sink->mBlock = inBlock;
        player.SetBlockInputs (inputs);
        player.ClockStep (false, false, static_cast<uint32_t> (inBlock));
        int previous = 0, current = 0;
        bool changed = false;
        std::string report;
        // A block without a report leaves the string empty, so a report made by only one of the
        // two rigs shows up as a difference too.
        if (player.GetStepReport (&previous, &current, &changed))
        {
            report += "step " + std::to_string (previous) + " " + std::to_string (current) + (changed ? " changed" : "");
            // The changed flag is cleared only once it has been reported. ExpectSameState runs
            // after Block, so it compares the flag as it stands after this.
            if (changed)
                player.ClearPatternChanged();
        }
        bool flag = false;
        if (player.GetBeatReport (&flag))
            report += flag ? " beat+" : " beat";
        return report;
    }

    std::unique_ptr<PatternStore> store;
    std::unique_ptr<ParameterMirror> mirror;
    std::unique_ptr<RecordingSequencerSink> sink;
    SequencerPlayer player;
    SequencerBlockInputs inputs;
};

// Compares the bits, not the values: 0.0 and -0.0 count as different, and so do two positions that
// are apart in the last bit only. A resting step must therefore reach exactly the number the full
// step computes.
bool Same (double inA, double inB) { return std::memcmp (&inA, &inB, sizeof (double)) == 0; }

// Uses EXPECT throughout, so one bad block lists each getter that disagrees; the trace adds the
// block number to those messages.
void ExpectSameState (const SequencerPlayer& inA, const SequencerPlayer& inB, int inBlock)
{
    SCOPED_TRACE (inBlock);
    EXPECT_EQ (inA.GetPlayState(), inB.GetPlayState());
    EXPECT_EQ (inA.GetTransportState(), inB.GetTransportState());
    EXPECT_EQ (inA.IsHalted(), inB.IsHalted());
    EXPECT_EQ (inA.IsEndReached(), inB.IsEndReached());
    EXPECT_EQ (inA.GetCurrentStep(), inB.GetCurrentStep());
    EXPECT_EQ (inA.GetLoopStep(), inB.GetLoopStep());
    EXPECT_EQ (inA.GetBank(), inB.GetBank());
    EXPECT_EQ (inA.GetPattern(), inB.GetPattern());
    EXPECT_EQ (inA.GetNextPattern(), inB.GetNextPattern());
    EXPECT_EQ (inA.IsPatternChanged(), inB.IsPatternChanged());
    EXPECT_EQ (inA.GetPatternLength(), inB.GetPatternLength());
    EXPECT_EQ (inA.GetStepBlocks(), inB.GetStepBlocks());
    EXPECT_EQ (inA.GetBlocksInStep(), inB.GetBlocksInStep());
    EXPECT_EQ (inA.IsRepeatActive(), inB.IsRepeatActive());
    EXPECT_EQ (inA.GetPublishedStepsPerBeat(), inB.GetPublishedStepsPerBeat());
    EXPECT_EQ (inA.GetPublishedLength(), inB.GetPublishedLength());
    EXPECT_TRUE (Same (inA.GetStepsPerBeat(), inB.GetStepsPerBeat()));
    EXPECT_TRUE (Same (inA.GetSecondsPerBeat(), inB.GetSecondsPerBeat()));
    EXPECT_TRUE (Same (inA.GetSwingScale(), inB.GetSwingScale()));
    EXPECT_TRUE (Same (inA.GetPosition(), inB.GetPosition()));
    EXPECT_TRUE (Same (inA.GetUnswungPosition(), inB.GetUnswungPosition()));
    EXPECT_TRUE (Same (inA.GetClockPosition(), inB.GetClockPosition()));
    for (int pad = 0; pad < kSequencerTrackCount; ++pad)
        EXPECT_EQ (inA.IsPadPressed (pad), inB.IsPadPressed (pad));
}

// The test does not clear the recordings between inputs, so each call compares everything sent
// since the first block. The ASSERT on each pair of sizes leaves this helper early and keeps the
// indexing below it in range.
void ExpectSameSends (const RecordingSequencerSink& inA, const RecordingSequencerSink& inB)
{
    ASSERT_EQ (inA.mNotes.size(), inB.mNotes.size());
    for (size_t i = 0; i < inA.mNotes.size(); ++i)
    {
        EXPECT_EQ (inA.mNotes[i].mBlock, inB.mNotes[i].mBlock) << i;
        EXPECT_EQ (inA.mNotes[i].mStatus, inB.mNotes[i].mStatus) << i;
        EXPECT_EQ (inA.mNotes[i].mNote, inB.mNotes[i].mNote) << i;
        EXPECT_EQ (inA.mNotes[i].mVelocity, inB.mNotes[i].mVelocity) << i;
    }
    ASSERT_EQ (inA.mParameters.size(), inB.mParameters.size());
    for (size_t i = 0; i < inA.mParameters.size(); ++i)
    {
        EXPECT_EQ (inA.mParameters[i].mBlock, inB.mParameters[i].mBlock) << i;
        EXPECT_EQ (inA.mParameters[i].mId, inB.mParameters[i].mId) << i;
        EXPECT_EQ (inA.mParameters[i].mValue, inB.mParameters[i].mValue) << i;
    }
    ASSERT_EQ (inA.mClock.size(), inB.mClock.size());
    for (size_t i = 0; i < inA.mClock.size(); ++i)
    {
        EXPECT_EQ (inA.mClock[i].mBlock, inB.mClock[i].mBlock) << i;
        EXPECT_EQ (inA.mClock[i].mOperation, inB.mClock[i].mOperation) << i;
    }
    // Loop divides are compared by their number alone.
    EXPECT_EQ (inA.mLoopDivides.size(), inB.mLoopDivides.size());
}

TEST (SequencerPlayerRest, RestingBlocksMatchFullBlocksThroughEveryKindOfInput)
{
    Rig resting (true);
    Rig full (false);
    ASSERT_NE (resting.store, nullptr);
    ASSERT_NE (full.store, nullptr);

    using Action = std::function<void (Rig&)>;
    // The three transport actions write the mirrored play state and call the player as well, so
    // that both tell the same story: 1 is playing, 0 stopped, 2 paused.
    auto play = [] (Rig& r) {
        r.mirror->Set (kParam_PlayState, 1.0f);
        r.player.Start (0.0);
    };
    auto stop = [] (Rig& r) {
        r.mirror->Set (kParam_PlayState, 0.0f);
        r.player.Stop();
    };
    auto pause = [] (Rig& r) {
        r.mirror->Set (kParam_PlayState, 2.0f);
        r.player.Pause();
    };
    struct Input
    {
        const char* name;
        Action action;
        bool rests;  // the stretch after it, stopped or paused, rests
    };
    // The entries build on each other, and the order decides the last column. "tempo" rests
    // because "stop" came before it, while "locate" does not because the player is running. "clock
    // sent" and "swing" hold off the rest until "clock kept" and "straight" undo them, so an entry
    // put between such a pair would have to expect no rest.
    const Input script[] = {
        { "nothing", [] (Rig&) {}, true },
        // pad repeat while stopped runs on the free grid the rest moved on
        { "repeat on", [] (Rig& r) { r.mirror->Set (kParam_RollerBypass, 0.0f); }, true },
        { "pad pressed", [] (Rig& r) { r.player.HandlePadNote (0x90, 62, 90); }, false },
        { "pad released", [] (Rig& r) { r.player.HandlePadNote (0x80, 62, 0); }, true },
        { "pad pressed again", [] (Rig& r) { r.player.PressPad (5, true, 70); }, false },
        { "pad released again", [] (Rig& r) { r.player.PressPad (5, false, 0); }, true },
        { "start", play, false },
        { "locate", [] (Rig& r) { r.player.Locate (6.0, true); }, false },
        { "stop", stop, true },
        { "tempo", [] (Rig& r) { r.inputs.mKernelTempo = 97.0f; }, true },
        { "tempo scale", [] (Rig& r) { r.mirror->Set (kParam_TempoScale, 0.5f); }, true },
        { "pattern length", [] (Rig& r) { SetPatternLength (*r.store, 0, 0, 12); }, true },
        { "time base", [] (Rig& r) { SetPatternResolution (*r.store, 0, 0, 3); }, true },
        { "pattern", [] (Rig& r) { r.player.SelectPattern (2, 0); }, true },
        { "start again", play, false },
        { "pause", pause, true },
        { "go on", play, false },
        { "stop again", stop, true },
        { "clock sent", [] (Rig& r) { r.mirror->Set (kParam_ClockSource, 2.0f); }, false },
        { "clock kept", [] (Rig& r) { r.mirror->Set (kParam_ClockSource, 0.0f); }, true },
        { "swing", [] (Rig& r) { r.inputs.mSwingAmount = 0.4f; }, false },
        { "straight", [] (Rig& r) { r.inputs.mSwingAmount = 0.0f; }, true },
        { "sample rate", [] (Rig& r) { r.inputs.mSampleRate = 48000.0; }, true },
        { "reset", [] (Rig& r) { r.player.Reset(); }, true },
    };

    // The block number runs on across the inputs and is not restarted: 24 inputs of 200 blocks
    // each make blocks 0 to 4799.
    constexpr int kStretch = 200;
    int block = 0;
    for (const Input& input : script)
    {
        SCOPED_TRACE (input.name);
        input.action (resting);
        input.action (full);
        // The counter is cumulative, so the blocks rested in this stretch are the difference from
        // here.
        const uint32_t restedBefore = resting.player.GetRestingBlocks();
        for (int i = 0; i < kStretch; ++i, ++block)
        {
            // Stops the test at the first differing block, since the later ones would most likely
            // differ as a consequence. Each rig is stepped exactly once per pass of the loop.
            ASSERT_EQ (resting.Block (block), full.Block (block)) << "block " << block;
            ExpectSameState (resting.player, full.player, block);
        }
        // A resting stretch must rest in more than 200 / 4 = 50 blocks, which leaves room for
        // blocks that still run in full after the input. A stretch that must not rest allows not
        // even one.
        const uint32_t rested = resting.player.GetRestingBlocks() - restedBefore;
        if (input.rests)
            EXPECT_GT (rested, kStretch / 4u);
        else
            EXPECT_EQ (rested, 0u);
        ExpectSameSends (*resting.sink, *full.sink);
    }
    // Had the full rig rested as well, the comparison would have set one resting player against
    // another and proved nothing.
    EXPECT_EQ (full.player.GetRestingBlocks(), 0u);
    // Two empty recordings would also match, so notes and clock must really have been sent.
    EXPECT_FALSE (resting.sink->mNotes.empty());
    EXPECT_FALSE (resting.sink->mClock.empty());
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
