// Another thread works on the processor while a render thread plays it, the
// way a VST 2.4 host runs it: the render thread calls the process function
// and holds no lock of the GUI library. Restores, step edits and MIDI learn
// (edits_while_rendering_scenarios.h, the same scenarios the VST 2.4 entry
// runs) and kernel suspensions run on the test's own thread meanwhile.
#include "plugin_test_support.h"
#include "edits_while_rendering_scenarios.h"
#include "support/render_thread.h"

#include <cstdint>
#include <thread>
#include <vector>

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

public:
    // The road the scenarios drive (edits_while_rendering_scenarios.h).
    VekAudioProcessor& Processor() { return *processor; }
    bool SaveState (std::vector<uint8_t>& outState)
    {
        juce::MemoryBlock chunk;
        processor->getStateInformation (chunk);
        const auto* bytes = static_cast<const uint8_t*> (chunk.getData());
        outState.assign (bytes, bytes + chunk.getSize());
        return ! outState.empty();
    }
    bool RestoreState (const std::vector<uint8_t>& inState)
    {
        processor->setStateInformation (inState.data(), static_cast<int> (inState.size()));
        return true;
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

protected:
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
    ExpectStateRestoresLandBetweenBlocks (*this);
}

TEST_F (EditsWhileRendering, StepEditsReachThePlayingSequencer)
{
    ExpectStepEditsReachThePlayingSequencer (*this);
}

TEST_F (EditsWhileRendering, MidiLearnWhileRendering)
{
    ExpectMidiLearnWhileRendering (*this);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
