#pragma once
// What another thread does to the processor while a render thread plays it,
// written once for every road a host drives the processor by (the processor
// called directly, the VST 2.4 entry). A road is a fixture with:
//   VekAudioProcessor& Processor();
//   bool SaveState (std::vector<uint8_t>&);  bool RestoreState (const std::vector<uint8_t>&);
//   void StartRendering();  void StopRendering();  void WaitBlocks (int);
//   void Send (int status, int data1, int data2);  bool WaitFor (condition);
// The checked build (tools/sanitize.sh tsan) fails these on any data race in
// our code; the plain build checks that every edit lands and the blocks keep
// coming.

#include <gtest/gtest.h>
#include "gui/editor/vek_ui_event_manager.h"
#include "kernel/sequencer_player.h"
#include "kernel/vek_software_kernel.h"
#include "midi/corvane_midi_manager.h"
#include "patterns/pattern_store.h"
#include "plugin/vek_audio_processor.h"

#include <cstdint>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

// A saved state restored over and over while blocks render: the steps and
// the parameter it holds are back once the blocks stop, though they were
// changed after the save.
template <typename Road>
void ExpectStateRestoresLandBetweenBlocks (Road& ioRoad)
{
    VekAudioProcessor& processor = ioRoad.Processor();
    PatternStore& store = *processor.GetPatternStore();
    SetStepVelocity (store, 0, 0, 0, 0, 110);
    SetStepVelocity (store, 0, 0, 4, 1, 90);
    processor.getParameters()[39]->setValue (0.95f);
    std::vector<uint8_t> state;
    ASSERT_TRUE (ioRoad.SaveState (state));
    SetStepVelocity (store, 0, 0, 0, 0, 0);
    SetStepVelocity (store, 0, 0, 4, 1, 0);
    processor.getParameters()[39]->setValue (0.25f);

    ioRoad.StartRendering();
    ioRoad.WaitBlocks (5);
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE (ioRoad.RestoreState (state));
        ioRoad.WaitBlocks (3);
    }
    ioRoad.StopRendering();
    PatternStore& restored = *processor.GetPatternStore();
    EXPECT_EQ (GetStepVelocity (restored, 0, 0, 0, 0), 110);
    EXPECT_EQ (GetStepVelocity (restored, 0, 0, 4, 1), 90);
    EXPECT_EQ (processor.getParameter (39), 0.95f);
}

// The editor's step calls, over and over, on the steps the playing
// sequencer reads.
template <typename Road>
void ExpectStepEditsReachThePlayingSequencer (Road& ioRoad)
{
    constexpr int kRounds = 40;
    VekAudioProcessor& processor = ioRoad.Processor();
    PatternStore& store = *processor.GetPatternStore();
    MakeResidentForWrite (store, 0, 0);
    {
        // The command layer is the message thread's: a host thread takes
        // its lock (on the message thread itself the lock is a no-op).
        const juce::MessageManagerLock messageThread;
        processor.GetUIEventManager()->SetParameter (kParam_PlayState, 1.0f, true);
    }
    ioRoad.StartRendering();
    ioRoad.WaitBlocks (5);
    for (int round = 0; round < kRounds; ++round)
    {
        for (int track = 0; track < 4; ++track)
            for (int step = 0; step < 16; ++step)
            {
                SetStepVelocity (store, 0, 0, step, track, (round + step) % 2 == 0 ? 100 : 0);
                SetStepAccent (store, 0, 0, step, track, round % 3 == 0 ? 1 : 0);
                SetStepShift (store, 0, 0, step, track, static_cast<uint8_t> (100 + round));
                SetStepCutoff (store, 0, 0, track, step, round % 4, 0.25f + 0.01f * static_cast<float> (round));
            }
        SetPatternLength (store, 0, 0, round % 2 == 0 ? 16 : 12);
        ioRoad.WaitBlocks (1);
    }
    ioRoad.StopRendering();
    EXPECT_EQ (GetStepVelocity (store, 0, 0, 1, 0), 100);
    EXPECT_EQ (GetStepVelocity (store, 0, 0, 2, 0), 0);
    EXPECT_EQ (GetStepShift (store, 0, 0, 3, 2), 100 + kRounds - 1);
    EXPECT_FLOAT_EQ (GetChannelValue (store, kMotionChannel_CUTOFF, 0, 0, 3, 5, 3),
                     0.25f + 0.01f * static_cast<float> (kRounds - 1));
    EXPECT_EQ (GetPatternLength (store, 0, 0), 12);
}

// A controller learned for a level while blocks render, which then drives
// the level from the render thread.
template <typename Road>
void ExpectMidiLearnWhileRendering (Road& ioRoad)
{
    constexpr int kLevel1 = 40; // the first track's level
    VekAudioProcessor& processor = ioRoad.Processor();
    auto& midi = processor.GetMidiManager();
    processor.GetKernel()->SetEditorOpen (true);
    ioRoad.StartRendering();
    ioRoad.WaitBlocks (5);
    midi.StartCCLearn (kLevel1);
    ASSERT_TRUE (ioRoad.WaitFor ([&] { return midi.GetCCLearnTarget() == kLevel1; }));
    ioRoad.Send (0xb0, 22, 5);
    EXPECT_TRUE (ioRoad.WaitFor ([&] { return midi.GetCCForParameter (kLevel1) == 22; }));
    ioRoad.Send (0xb0, 22, 127);
    EXPECT_TRUE (ioRoad.WaitFor ([&] { return processor.getParameter (kLevel1) > 0.99f; }));
}

} // namespace CORVANE_ZELKO_NUVO::test
