// One sequencer clock step per 32-frame block: an idle transport; a full
// pattern (16 tracks, a note with rolls on every step) without motion; and
// the same pattern with motion on all 36 channels of every track at a slow
// tempo (many motion ticks per step). Prints the cost per block.

#include "kernel/parameter_mirror.h"
#include "kernel/sequencer_player.h"
#include "patterns/pattern_store.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace CORVANE_ZELKO_NUVO {
namespace {

// Times the player against a sink that counts events and writes parameter changes straight back
// into the mirror the player reads, so later blocks see what earlier ones sent. The rig fills the
// pattern and mirror first, then attaches both to the player, and starts it only for the playing
// cases. Each benchmark iteration then runs one block on the same rig, so playback carries on from
// block to block.
class NullSink : public SequencerEventSink
{
public:
    explicit NullSink (ParameterMirror& inMirror) : mMirror (inMirror) {}
    void EmitSequencerEvent (uint32_t inEvent, float inValue) override
    {
        ++mEvents;
        // The low byte holds the kind and the 16 bits above it the parameter id: an event of
        // 0x6D700 plus the kind byte addresses id 1751.
        if ((inEvent & 0xFFu) == kSequencerEventKind_PARAMETER)
            mMirror.Set (static_cast<int> ((inEvent >> 8) & 0xFFFFu), inValue);
    }
    void ForwardParameter (int inId, float inValue, bool, bool, bool, bool, bool) override { mMirror.Set (inId, inValue); }
    void UpdateLoopDivide (int, int, bool) override {}
    void SendMidiClock (int) override {}

    ParameterMirror& mMirror;
    long mEvents = 0;
};

struct Rig
{
    // mSink binds to *mMirror, so mMirror must stay declared before it; the player, declared
    // later, is destroyed before the objects it was given.
    explicit Rig (bool inPlay, bool inMotion, float inTempo)
        : mStore (CreatePatternStore()), mMirror (std::make_unique<ParameterMirror>()), mSink (*mMirror)
    {
        mMirror->Set (kParam_RollerBypass, 1.0f);
        mMirror->Set (kParam_TempoScale, 1.0f);
        for (int t = 0; t < 16; ++t)
            for (int s = 0; s < 16; ++s)
            {
                RecallCell* cell = FindCell (*mStore, 0, 0, t, s);
                cell->mVelocity = 100;
                cell->mRepeat = 3;
                if (inMotion)
                {
                    cell->mChannelMask = kMotionChannelMaskBits;
                    // A rising ramp per channel (0, 0.25, 0.5, ...), so neighbouring sub-steps
                    // never hold equal values.
                    for (int c = 0; c < kMotionFloatChannelCount; ++c)
                        for (int q = 0; q < kMotionSubStepCount; ++q)
                            cell->mMotion[c][q] = 0.25f * q;
                }
            }
        // Sets 624 consecutive ids, 1751 to 2374.
        for (int id = 1751; id < 1751 + 16 * 39; ++id)
            mMirror->Set (id, 1.0f);
        mPlayer.AttachSink (&mSink);
        mPlayer.AttachPatternStore (mStore.get());
        mPlayer.AttachParameterReader (mMirror.get());
        mInputs.mKernelTempo = inTempo;
        // Without inPlay neither the play state nor Start is touched, yet Block still clocks the
        // player, which gives the idle cost.
        if (inPlay)
        {
            mMirror->Set (kParam_PlayState, 1.0f);
            mPlayer.Start (0.0);
        }
    }

    void Block()
    {
        mPlayer.SetBlockInputs (mInputs);
        mPlayer.ClockStep (false, false, 0);
        int previous = 0;
        int current = 0;
        bool changed = false;
        mPlayer.GetStepReport (&previous, &current, &changed);
        bool flag = false;
        mPlayer.GetBeatReport (&flag);
    }

    std::unique_ptr<PatternStore> mStore;
    std::unique_ptr<ParameterMirror> mMirror;
    NullSink mSink;
    SequencerPlayer mPlayer;
    SequencerBlockInputs mInputs;
};

void RunRig (benchmark::State& ioState, bool inPlay, bool inMotion, float inTempo)
{
    auto rig = std::make_unique<Rig> (inPlay, inMotion, inTempo);
    for (auto _ : ioState)
        rig->Block();
    // kAvgIterations divides the total by the iterations: 500 events over 1000 blocks show as 0.5.
    ioState.counters["events/block"] = benchmark::Counter (static_cast<double> (rig->mSink.mEvents),
                                                           benchmark::Counter::kAvgIterations);
}

void BM_SequencerIdle (benchmark::State& ioState) { RunRig (ioState, false, false, 120.0f); }
void BM_SequencerSteps (benchmark::State& ioState) { RunRig (ioState, true, false, 120.0f); }
void BM_SequencerStepsAndMotion (benchmark::State& ioState) { RunRig (ioState, true, true, 20.0f); }

BENCHMARK (BM_SequencerIdle);
BENCHMARK (BM_SequencerSteps);
BENCHMARK (BM_SequencerStepsAndMotion);

} // namespace
} // namespace CORVANE_ZELKO_NUVO
