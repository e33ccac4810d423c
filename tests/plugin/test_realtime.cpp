// The audio callback allocates nothing, frees nothing and takes no lock.
// malloc, free and the pthread locks are interposed in this executable and
// counted on the thread that runs the callback while counting is on.

#include "plugin_test_support.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "kernel/parameter_ids.h"
#include "kernel/vek_software_kernel.h"
#include "midi/midi_clock.h"
#include "platform/midi/midi_ports.h"
#include "store/pattern_store.h"
#include <pthread.h>
#include <mutex>

#include "support/realtime_counters.h"
#include "sample_kit_fixture.h"
#include "store/default_programs.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"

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
    // The sequencer's and pads' notes go to the host, and the clock to a MIDI device.
    ScopedMidiLoopback loop;
    loop->AddOutput ("Clock Sink");
    ASSERT_TRUE (processor->GetMidiClockOutManager()->SelectOutputDevice ("Clock Sink"));
    processor->SetHostParameter (kParam_HostBinding, kHostBinding_Vst);
    processor->GetUIEventManager()->SetParameter (kParam_SendMidiFromSequencer, 1.0f, true);
    processor->GetUIEventManager()->SetParameter (kParam_SendMidiFromPads, 1.0f, true);
    processor->GetUIEventManager()->SetParameter (kParam_ClockSource, 2.0f, true);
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
        if (call % 7 == 0)
            processor->HandleControllerEvent (3040 + call % 16, 0x90, 0, 100, 0, 0, 2); // a pad from the kernel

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
    for (int wait = 0; wait < 100 && loop->GetSent ("Clock Sink").empty(); ++wait)
        juce::Thread::sleep (10);
    EXPECT_GT (loop->GetSent ("Clock Sink").size(), 0u) << "the clock went out";
    processor->GetMidiClockOutManager()->SelectOutputDevice ({});
}

TEST (Realtime, SampleVoicesNeitherAllocateNorLock)
{
    // Pads of memory samples and of disk streams, hit again and again
    // (overlapping, with reassignments queued between the counted calls).
    SampleKit kit;
    ASSERT_TRUE (kit.Prepare());
    const std::string a = WriteOneShot ("rt-a", SeededOneShot (5u, 70000, 0.2f));
    const std::string b = WriteOneShot ("rt-b", SeededOneShot (6u, 3000, 0.2f));
    ASSERT_TRUE (kit.Load (0, kModuleTypeId_SAMPLE_OSCILLATOR));
    ASSERT_TRUE (kit.Load (1, kModuleTypeId_SAMPLE_PLAYER));
    ASSERT_TRUE (kit.processor->AssignSample (0, 0, 0, 0, a));
    ASSERT_TRUE (kit.WaitForSample (0, 0, 0, 0));
    const int ids[2] = { kit.processor->CreateStreamSample (a), kit.processor->CreateStreamSample (b) };
    ASSERT_GE (ids[0], 0);
    ASSERT_GE (ids[1], 0);
    InstrumentWriter writer { kit.processor->GetKernel()->GetProgram (1) };
    writer.SetSample (0, ids[0]);
    writer.SetSample (1, ids[1]);
    writer.SetZone (0, 0, 127, 2, { 0, 1 });
    writer.SetGroupZones (1);
    ASSERT_TRUE (StreamingService_WaitIdle (5000));

    juce::AudioBuffer<float> buffer (34, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    int allocations = 0, frees = 0, locks = 0;
    for (int call = 0; call < 400; ++call)
    {
        const int frames = 1 + (call * 37) % 512;
        buffer.setSize (34, frames, false, false, true);
        midi.clear();
        if (call % 7 == 0)
            midi.addEvent (Hit (call % 2, 40 + call % 80), 0);
        if (call % 50 == 25)
            ASSERT_TRUE (kit.processor->AssignSample (0, 0, 0, 0, call % 100 == 25 ? b : a));
        {
            Counting counting;
            kit.processor->processBlock (buffer, midi);
            allocations += gAllocations;
            frees += gFrees;
            locks += gLocks;
        }
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_GT (kit.processor->GetKernel()->GetProgram (0)->CountSoundingVoices()
                   + kit.processor->GetKernel()->GetProgram (1)->CountSoundingVoices(), 1);
    kit.processor.reset();
    std::filesystem::remove (a);
    std::filesystem::remove (b);
}

TEST (Realtime, AProjectsSampleKitNeitherAllocatesNorLocks)
{
    // Instruments as a project brings them (sample players of the default
    // program, their files opened when the project loads), one of them long
    // enough to stream block after block from disk.
    const std::string longHit = WriteOneShot ("rt-project-long", SeededOneShot (7u, 90000, 0.2f));
    const std::string shortHit = WriteOneShot ("rt-project-short", SeededOneShot (8u, 2000, 0.2f));
    const std::string outside = (SettingsFolder().getParentDirectory().getFullPathName() + "/library/rt").toStdString();
    std::filesystem::create_directories (outside);
    const std::string paths[2] = { outside + "/long.wav", outside + "/short.wav" };
    std::filesystem::copy_file (longHit, paths[0], std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file (shortHit, paths[1], std::filesystem::copy_options::overwrite_existing);
    juce::MemoryBlock chunk;
    {
        ProcessorPtr source (VekAudioProcessor::Create());
        source->prepareToPlay (44100.0, 64);
        for (int track = 0; track < 2; ++track)
        {
            ASSERT_TRUE (MakeSamplePlayerKitProgram (*source->GetProgramSection()->EditProgram (track + 1),
                                                     { SampleZoneLayout { 0, 127, 3, { 0 } } }));
            SamplePathMap map;
            map[kFirstSampleBlockId] = { -1, juce::String (paths[track]), false, false, true };
            source->GetChunkManager()->SetSamplePaths (track, map);
        }
        source->getStateInformation (chunk);
    }
    SampleKit kit;
    ASSERT_TRUE (kit.Prepare());
    kit.processor->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    ASSERT_EQ (kit.processor->GetProjectSampleObjects().size(), 2u);

    juce::AudioBuffer<float> buffer (34, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    int allocations = 0, frees = 0, locks = 0;
    uint64_t blocksBefore = 0;
    for (int call = 0; call < 400; ++call)
    {
        const int frames = 1 + (call * 37) % 512;
        buffer.setSize (34, frames, false, false, true);
        midi.clear();
        // The long one plays through (its later blocks come from the
        // worker); the short one is hit again and again.
        if (call == 0 || call % 9 == 4)
            midi.addEvent (Hit (call == 0 ? 0 : 1, 40 + call % 80), 0);
        {
            Counting counting;
            kit.processor->processBlock (buffer, midi);
            allocations += gAllocations;
            frees += gFrees;
            locks += gLocks;
        }
        if (call == 0)
            blocksBefore = StreamingService_GetStats().mBlocksLoaded;
        // Roughly real time, so the worker has the next blocks read.
        std::this_thread::sleep_for (std::chrono::microseconds (frames * 20));
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_GT (StreamingService_GetStats().mBlocksLoaded, blocksBefore) << "blocks streamed while counting";
    kit.processor.reset();
    std::filesystem::remove (longHit);
    std::filesystem::remove (shortHit);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
