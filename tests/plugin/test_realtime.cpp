// The audio callback allocates nothing, frees nothing and takes no lock.
// malloc, free and the pthread locks are interposed in this executable and
// counted on the thread that runs the callback while counting is on.

#include "plugin_test_support.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "kernel/vek_software_kernel.h"
#include "store/pattern_store.h"
#include <pthread.h>
#include <mutex>

#include "support/realtime_counters.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

using Counting = RealtimeCounting;

TEST (Realtime, TheCountersSeeWhatTheyCount)
{
    std::mutex m;
    Counting counting;
    void* volatile p = std::malloc (16);
    std::free (p);
    m.lock();
    m.unlock();
    if (! VEK_REALTIME_COUNTING) // a sanitizer build counts nothing
        return;
    EXPECT_EQ (gAllocations, 1);
    EXPECT_EQ (gFrees, 1);
    EXPECT_EQ (gLocks, 1);
}

TEST (Realtime, AudioCallbackNeitherAllocatesNorLocks)
{
    ProcessorPtr processor (VekAudioProcessor::Create());
    processor->prepareToPlay (44100.0, 100);
    processor->GetKernel()->SetEditorOpen (true);

    juce::AudioBuffer<float> buffer (34, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);

    // Host MIDI, host parameter writes, learned controllers and transport
    // bytes all travel during the counted calls.
    processor->GetMidiManager().MapCC (1, 40);
    // The sequencer plays a pattern with the metronome on.
    for (int step = 0; step < 16; step += 2)
        SetStepVelocity (*processor->GetPatternStore(), 0, 0, step, step % 5, 100);
    processor->GetUIEventManager()->SetParameter (3153, 1.0f, true);
    processor->GetUIEventManager()->SetParameter (3147, 1.0f, true);
    for (int warmUp = 0; warmUp < 3; ++warmUp)
        processor->processBlock (buffer, midi);

    int allocations = 0, frees = 0, locks = 0;
    for (int call = 0; call < 300; ++call)
    {
        const int frames = 1 + (call * 37) % 512;
        buffer.setSize (34, frames, false, false, true);
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, call % 128), 0);
        midi.addEvent (juce::MidiMessage::channelPressureChange (1, call % 128), frames / 2);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), frames - 1);
        if (call % 20 == 0)
            midi.addEvent (juce::MidiMessage::midiStart(), 0);
        processor->getParameters()[call % kNumHostParameters]->setValue (0.5f);

        {
            Counting counting;
            processor->processBlock (buffer, midi);
            allocations += gAllocations;
            frees += gFrees;
            locks += gLocks;
        }
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_TRUE (processor->GetKernel()->IsPlaying()) << "the sequencer played during the counted calls";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
