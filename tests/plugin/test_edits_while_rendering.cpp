// Another thread works on the processor while a render thread plays it, the
// way a VST 2.4 host runs it: the render thread calls the process function
// and holds no lock of the GUI library. Restores, step edits and MIDI learn
// run on the test's own thread meanwhile. The checked build
// (tools/sanitize.sh tsan) fails these on any data race in our code; the
// plain build checks that every edit lands and the blocks keep coming.
#include "plugin_test_support.h"
#include "support/render_thread.h"

#include <atomic>
#include <thread>

#include "kernel/vek_software_kernel.h"
#include "midi/corvane_midi_manager.h"
#include "patterns/pattern_store.h"

namespace juce {
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kFrames = 64;

class EditsWhileRendering : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (VekAudioProcessor::Create());
        ASSERT_NE (processor, nullptr);
        processor->setPlayHead (&head);
        processor->prepareToPlay (44100.0, kFrames);
    }

    void TearDown() override
    {
        StopRendering();
        processor.reset();
    }

    // A controller or note posted with Send goes into the next block's MIDI;
    // the message thread's queue (the kernel's events to the GUI) runs while
    // the test waits.
    void StartRendering()
    {
        renderer.Start (
            [this, buffer = juce::AudioBuffer<float> (34, kFrames), midi = juce::MidiBuffer()] (int inMessage) mutable {
                buffer.clear();
                midi.clear();
                if (inMessage != 0)
                    midi.addEvent (juce::MidiMessage (inMessage >> 16, (inMessage >> 8) & 0xff, inMessage & 0xff), 3);
                processor->processBlock (buffer, midi);
                head.frame += kFrames;
            },
            [] {
                while (juce::dispatchNextMessageOnSystemQueue (true))
                    ;
            });
    }
    void StopRendering() { renderer.Stop(); }
    void Send (int inStatus, int inData1, int inData2) { renderer.Send (inStatus, inData1, inData2); }
    void WaitBlocks (int inCount) { renderer.WaitBlocks (inCount); }
    template <typename Condition>
    bool WaitFor (Condition&& inCondition) { return renderer.WaitFor (inCondition, 2000); }

    ProcessorPtr processor;
    PlayingHead head;
    test::RenderThread renderer;
};

TEST_F (EditsWhileRendering, SuspensionLastsUntilTheLastSuspenderResumes)
{
    auto renders = [&] {
        const uint32_t before = processor->GetHostCallbackCount();
        juce::AudioBuffer<float> buffer (34, kFrames);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        return processor->GetHostCallbackCount() != before;
    };
    ASSERT_TRUE (renders());
    // Two threads suspend; the first to resume must not let blocks in while
    // the other still works on the kernel. Nested on one thread likewise.
    std::thread other ([&] { processor->SuspendKernelProcessing (true); });
    other.join();
    processor->SuspendKernelProcessing (true);
    processor->SuspendKernelProcessing (true);
    std::thread ([&] { processor->SuspendKernelProcessing (false); }).join();
    EXPECT_FALSE (renders());
    processor->SuspendKernelProcessing (false);
    EXPECT_FALSE (renders());
    EXPECT_TRUE (processor->GetKernelSuspendedFlag().load());
    processor->SuspendKernelProcessing (false);
    EXPECT_FALSE (processor->GetKernelSuspendedFlag().load());
    EXPECT_FALSE (processor->isSuspended());
    EXPECT_TRUE (renders());

    // A restore while another thread holds the kernel suspended keeps it so.
    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);
    processor->SuspendKernelProcessing (true);
    std::thread ([&] { processor->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize())); }).join();
    EXPECT_FALSE (renders());
    processor->SuspendKernelProcessing (false);
    EXPECT_TRUE (renders());
}

TEST_F (EditsWhileRendering, StateRestoresLandBetweenBlocks)
{
    juce::MemoryBlock chunk;
    {
        ProcessorPtr shaped (VekAudioProcessor::Create());
        shaped->prepareToPlay (44100.0, kFrames);
        SetStepVelocity (*shaped->GetPatternStore(), 0, 0, 0, 0, 110);
        SetStepVelocity (*shaped->GetPatternStore(), 0, 0, 4, 1, 90);
        shaped->getParameters()[39]->setValue (0.95f);
        shaped->getStateInformation (chunk);
    }
    StartRendering();
    WaitBlocks (5);
    for (int i = 0; i < 3; ++i)
    {
        processor->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
        WaitBlocks (2);
    }
    StopRendering();
    PatternStore& store = *processor->GetPatternStore();
    EXPECT_EQ (GetStepVelocity (store, 0, 0, 0, 0), 110);
    EXPECT_EQ (GetStepVelocity (store, 0, 0, 4, 1), 90);
    EXPECT_EQ (processor->getParameter (39), 0.95f);
}

TEST_F (EditsWhileRendering, StepEditsReachThePlayingSequencer)
{
    PatternStore& store = *processor->GetPatternStore();
    MakeResidentForWrite (store, 0, 0);
    StartRendering();
    WaitBlocks (5);
    // The editor's calls, over and over, on the steps the sequencer plays.
    for (int round = 0; round < 40; ++round)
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
        WaitBlocks (1);
    }
    StopRendering();
    EXPECT_EQ (GetStepVelocity (store, 0, 0, 1, 0), 100);
    EXPECT_EQ (GetStepVelocity (store, 0, 0, 2, 0), 0);
    EXPECT_EQ (GetStepShift (store, 0, 0, 3, 2), 139);
    EXPECT_FLOAT_EQ (GetChannelValue (store, kMotionChannel_CUTOFF, 0, 0, 3, 5, 3), 0.25f + 0.39f);
    EXPECT_EQ (GetPatternLength (store, 0, 0), 12);
}

TEST_F (EditsWhileRendering, MidiLearnWhileRendering)
{
    constexpr int kLevel1 = 40;
    auto& midi = processor->GetMidiManager();
    processor->GetKernel()->SetEditorOpen (true);
    StartRendering();
    WaitBlocks (5);
    midi.StartCCLearn (kLevel1);
    ASSERT_TRUE (WaitFor ([&] { return midi.GetCCLearnTarget() == kLevel1; }));
    Send (0xb0, 22, 5);
    EXPECT_TRUE (WaitFor ([&] { return midi.GetCCForParameter (kLevel1) == 22; }));
    // The learned controller now drives the level from the render thread.
    Send (0xb0, 22, 127);
    EXPECT_TRUE (WaitFor ([&] { return processor->getParameter (kLevel1) > 0.99f; }));
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
