// The audio callback allocates nothing, frees nothing and takes no lock.
// malloc, free and the pthread locks are interposed in this executable and
// counted on the thread that runs the callback while counting is on.

#include "plugin_test_support.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "kernel/parameter_ids.h"
#include "kernel/vek_software_kernel.h"
#include "midi/midi_clock.h"
#include "platform/midi/midi_ports.h"
#include "patterns/pattern_store.h"
#include <pthread.h>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/realtime_counters.h"
#include "sample_kit_fixture.h"
#include "store/default_programs.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

using Counting = RealtimeCounting;

// A host at the device's pace, told to the processor through a scripted
// clock: each call's audio takes its own length of time. The test itself
// runs as fast as it can; without the script the processor would rightly
// take it for an export and wait for its streams.
struct DevicePace
{
    ScriptedSteadyClock clock;
    double speed = 1.0;   // wall seconds per second of audio
    explicit DevicePace (VekAudioProcessor& ioProcessor, double inSpeed = 1.0) : speed (inSpeed) { ioProcessor.SetHostPaceClock (clock); }
    void Call (int inFrames) { clock.Advance (static_cast<int64_t> (std::llround (inFrames / 44100.0 * speed * 1.0e9))); }
};

// Instruments as a project brings them (sample players of the default
// program, their files opened when the project loads): instrument 1 plays
// inLongFrames, long enough to stream block after block from disk,
// instrument 2 a short hit.
struct LongAndShortHitProject
{
    std::string files[2];
    juce::MemoryBlock chunk;

    LongAndShortHitProject (const std::string& inName, int inLongFrames)
    {
        files[0] = WriteOneShot (inName + "-long", SeededOneShot (7u, inLongFrames, 0.2f));
        files[1] = WriteOneShot (inName + "-short", SeededOneShot (8u, 2000, 0.2f));
        const std::string outside = (SettingsFolder().getParentDirectory().getFullPathName() + "/library/" + inName).toStdString();
        std::filesystem::create_directories (outside);
        const std::string paths[2] = { outside + "/long.wav", outside + "/short.wav" };
        std::filesystem::copy_file (files[0], paths[0], std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file (files[1], paths[1], std::filesystem::copy_options::overwrite_existing);
        ProcessorPtr source (VekAudioProcessor::Create());
        source->prepareToPlay (44100.0, 64);
        for (int track = 0; track < 2; ++track)
        {
            EXPECT_TRUE (MakeSamplePlayerKitProgram (*source->GetProgramSection()->EditProgram (track + 1),
                                                     { SampleZoneLayout { 0, 127, 3, { 0 } } }));
            SamplePathMap map;
            map[kFirstSampleBlockId] = { -1, juce::String (paths[track]), false, false, true };
            source->GetChunkManager()->SetSamplePaths (track, map);
        }
        source->getStateInformation (chunk);
    }
    ~LongAndShortHitProject()
    {
        for (const auto& file : files)
            std::filesystem::remove (file);
    }
};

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

TEST (Realtime, TheCountersSeeWaitsAndBlockingCalls)
{
    pthread_rwlock_t rw = PTHREAD_RWLOCK_INITIALIZER;
    std::condition_variable wake;
    char byte = 0;
    Counting counting;
    pthread_rwlock_rdlock (&rw);
    pthread_rwlock_unlock (&rw);
    wake.notify_one();                               // pthread_cond_signal
    usleep (0);
    const int file = open ("/dev/null", O_WRONLY);  // open, write, close
    EXPECT_EQ (write (file, &byte, 1), 1);
    close (file);
    syscall (SYS_getpid);
    if (! VEK_REALTIME_COUNTING)
        return;
    EXPECT_EQ (gLocks, 1);
    EXPECT_EQ (gBlockingCalls, 6);
    EXPECT_STREQ (gFirstOffence.load(), "pthread_rwlock_rdlock");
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
    DevicePace pace (*processor);
    for (int warmUp = 0; warmUp < 3; ++warmUp)
    {
        pace.Call (512);
        processor->processBlock (buffer, midi);
    }

    int allocations = 0, frees = 0, locks = 0;
    for (int call = 0; call < 300; ++call)
    {
        const int frames = 1 + (call * 37) % 512;
        pace.Call (frames);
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

// Edit events and settle answers that wait for staging room are held and
// told later, all in fixed memory.
TEST (Realtime, HeldEditsAndSettleAnswersNeitherAllocateNorLock)
{
    ProcessorPtr processor (VekAudioProcessor::Create());
    processor->prepareToPlay (44100.0, 32);
    processor->GetKernel()->SetEditorOpen (true);
    VekSoftwareKernel& kernel = *processor->GetKernel();
    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer midi;
    DevicePace pace (*processor);
    auto block = [&] (bool inCounted, int& ioAllocations, int& ioLocks) {
        pace.Call (32);
        if (! inCounted)
        {
            processor->processBlock (buffer, midi);
            return;
        }
        Counting counting;
        processor->processBlock (buffer, midi);
        ioAllocations += gAllocations + gFrees;
        ioLocks += gLocks;
    };
    int allocations = 0, locks = 0;
    for (int warmUp = 0; warmUp < 30; ++warmUp)
        block (false, allocations, locks);

    // More host writes in one block than its staging holds (a notice each,
    // an edit event for the undoable ones), each keeping its value: the last
    // ones' edit events are held.
    constexpr int kLast = kNumHostParameters - 1;
    for (int id = 0; id <= kLast; ++id)
        processor->getParameters()[id]->setValue (processor->getParameters()[id]->getValue());
    block (true, allocations, locks);
    ASSERT_TRUE (processor->IsEditPending (kLast));
    // The next block begins with a full staging: the held edits wait again,
    // and so does the answer to a settle check.
    while (KernelMessage* record = kernel.StageMessage (8))
    {
        record->words[0] = 8;
        record->words[1] = static_cast<int32_t> (83u | (99u << 8));
    }
    KernelMessage check;
    check.Clear();
    check.words[0] = 12;
    check.words[1] = static_cast<int32_t> (kKernelMessageType_KERNEL_COMMAND_LONG | (36u << 8) | (12u << 16));
    check.words[2] = kLast;
    const float asked = processor->getParameter (kLast);
    std::memcpy (&check.words[3], &asked, sizeof (float));
    ASSERT_TRUE (kernel.GetProxy().PostToKernelRaw (check));
    for (int i = 0; i < 4; ++i)
        block (true, allocations, locks);

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_FALSE (processor->IsEditPending (kLast)) << "the held edit left and its check was answered";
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
    DevicePace pace (*kit.processor);
    int allocations = 0, frees = 0, locks = 0;
    for (int call = 0; call < 400; ++call)
    {
        const int frames = 1 + (call * 37) % 512;
        pace.Call (frames);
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
    const LongAndShortHitProject project ("rt-project", 90000);
    SampleKit kit;
    ASSERT_TRUE (kit.Prepare());
    kit.processor->setStateInformation (project.chunk.getData(), static_cast<int> (project.chunk.getSize()));
    ASSERT_EQ (kit.processor->GetProjectSampleObjects().size(), 2u);

    juce::AudioBuffer<float> buffer (34, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    DevicePace pace (*kit.processor);
    int allocations = 0, frees = 0, locks = 0;
    uint64_t blocksBefore = 0;
    for (int call = 0; call < 400; ++call)
    {
        const int frames = 1 + (call * 37) % 512;
        pace.Call (frames);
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
}

TEST (Realtime, AtTheDevicesPaceTheAudioThreadNeverWaitsForTheDisk)
{
    // A six-second sample streams while the host calls at the device's pace,
    // however it hands the device's buffer over; the test runs far faster
    // than that, so the worker is often late: the audio thread still never
    // waits for it (a late block plays as silence in real time). The same
    // host ten times faster than real time is an export, and waits.
    const LongAndShortHitProject project ("rt-pace", 6 * 44100);
    struct Case
    {
        const char* name;
        int callFrames;
        int burst;      // calls handed over at once per device period
        double speed;
        bool offline;
    };
    const Case cases[] = {
        { "64-frame calls at the device's pace", 64, 1, 1.0, false },
        { "a 4096-frame device buffer in 8 calls at once", 512, 8, 1.0, false },
        { "1024-frame calls from a device 20 percent fast", 1024, 1, 0.8, false },
        { "an export ten times faster than real time", 512, 1, 0.1, true },
    };
    for (const Case& c : cases)
    {
        SampleKit kit;
        ASSERT_TRUE (kit.Prepare());
        kit.processor->setStateInformation (project.chunk.getData(), static_cast<int> (project.chunk.getSize()));
        ASSERT_EQ (kit.processor->GetProjectSampleObjects().size(), 2u);
        juce::AudioBuffer<float> buffer (34, c.callFrames);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);
        DevicePace pace (*kit.processor, c.speed);
        const uint64_t waitsBefore = StreamingService_GetStats().mStreamWaits;
        int allocations = 0, frees = 0, locks = 0, offlineCalls = 0, calls = 0;
        bool lastOffline = false;
        for (int done = 0; done < 3 * 44100; done += c.callFrames, ++calls)
        {
            if (calls % c.burst == 0)
                pace.Call (c.callFrames * c.burst);
            midi.clear();
            if (done == 0)
                midi.addEvent (Hit (0, 100), 0);
            Counting counting;
            kit.processor->processBlock (buffer, midi);
            if (! c.offline)
            {
                allocations += gAllocations;
                frees += gFrees;
                locks += gLocks;
            }
            lastOffline = kit.processor->RendersOffline();
            offlineCalls += lastOffline ? 1 : 0;
        }
        if (c.offline)
        {
            EXPECT_GT (offlineCalls, calls * 2 / 3) << c.name;
            EXPECT_TRUE (lastOffline) << c.name;
            continue;
        }
        EXPECT_EQ (offlineCalls, 0) << c.name;
        EXPECT_EQ (StreamingService_GetStats().mStreamWaits, waitsBefore) << c.name << ": never waited";
        EXPECT_EQ (allocations, 0) << c.name;
        EXPECT_EQ (frees, 0) << c.name;
        EXPECT_EQ (locks, 0) << c.name;
    }
}

// The render load is measured only while a reader (the editor's meter)
// watches it; a reader that starts watching sees only calls from then on.
TEST (Realtime, TheRenderLoadIsMeasuredOnlyWhileAReaderWatchesIt)
{
    auto processor = MakeDevicePacedProcessor (32);
    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer midi;
    auto render = [&] {
        for (int i = 0; i < 200; ++i)
            processor->processBlock (buffer, midi);
    };
    render();
    EXPECT_EQ (processor->GetCpuLoad(), 0.0f) << "nobody watches";
    processor->WatchCpuLoad (true);
    EXPECT_EQ (processor->GetCpuLoad(), 0.0f) << "nothing measured yet";
    render();
    EXPECT_GT (processor->GetCpuLoad(), 0.0f);
    processor->WatchCpuLoad (true);
    processor->WatchCpuLoad (false);
    render();
    EXPECT_GT (processor->GetCpuLoad(), 0.0f) << "one reader still watches";
    processor->WatchCpuLoad (false);
    processor->WatchCpuLoad (false);   // one too many changes nothing
    processor->WatchCpuLoad (true);
    render();
    EXPECT_GT (processor->GetCpuLoad(), 0.0f);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
