// The editor's writes to the pattern store while the audio thread plays it:
// step values with their undo and redo, lengths, song places, a pattern copy
// and a track reset asked for through the bus. The audio thread meanwhile
// neither allocates nor locks nor blocks, its blocks keep coming, and every
// edit lands. (The checked build, tools/sanitize.sh tsan, also fails this on
// any data race between the two.)

#include "library_load_fixture.h"

#include "platform/system/steady_clock.h"
#include "support/realtime_counters.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <thread>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

using namespace library_loads;

// Blocks back to back on a thread of their own, at the device's pace as the
// processor sees it (a scripted clock), with every call counted.
class AudioThread
{
public:
    explicit AudioThread (VekAudioProcessor& ioProcessor) : processor (ioProcessor)
    {
        processor.SetHostPaceClock (clock);
        thread = std::thread ([this] { Run(); });
        while (blocks.load() < 50)
            PumpAndWait();
    }
    ~AudioThread() { Stop(); }

    void Stop()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
    // The message thread's share while the audio thread plays.
    static void PumpAndWait()
    {
        PumpMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    std::atomic<int> blocks { 0 };
    long allocations = 0, frees = 0, locks = 0, blocking = 0;
    const char* offence = nullptr;

private:
    void Run()
    {
        juce::AudioBuffer<float> buffer (34, kBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (8192); // as a host keeps its buffer for the MIDI the sequencer sends
        const auto blockNs = static_cast<int64_t> (std::llround (kBlock / 44100.0 * 1.0e9));
        bool counted = false;
        RealtimeCounting counting;
        while (! stop.load())
        {
            clock.Advance (blockNs);
            // The first blocks open what a session opens once; after them
            // every block is counted.
            if (! counted && blocks.load() == 20)
            {
                counted = true;
                gAllocations = 0, gFrees = 0, gLocks = 0, gBlockingCalls = 0;
                gFirstOffence = nullptr;
            }
            midi.clear();
            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
        allocations = gAllocations, frees = gFrees, locks = gLocks, blocking = gBlockingCalls;
        offence = gFirstOffence.load();
    }

    VekAudioProcessor& processor;
    ScriptedSteadyClock clock;
    std::atomic<bool> stop { false };
    std::thread thread;
};

TEST_F (LibraryLoads, EditorPatternEditsNeverStopOrLockTheAudioThreadAndAllLand)
{
    constexpr int kRounds = 24;
    PatternStore& store = *processor->GetPatternStore();
    Commands().SetParameter (3133, 0.0f); // bank A
    Commands().SetParameter (3147, 1.0f, true); // the sequencer plays
    auto act = [this, &store] (int inKind, int inPattern, int inStep, int inTrack, uint32_t inValue) {
        const uint32_t old = VekPatternAction::ReadValue (store, inKind, 0, inPattern, inStep, inTrack, 0);
        return Commands().PerformUndoableAction (
            std::make_unique<VekPatternAction> (inKind, 0, inPattern, inStep, inTrack, inValue, old, &store, &Commands()));
    };
    auto bits = [] (float inValue) {
        uint32_t word = 0;
        std::memcpy (&word, &inValue, sizeof word);
        return word;
    };

    const int songBefore = GetSongLength (store);
    AudioThread audio (*processor);
    const int blocksBefore = audio.blocks.load();
    int refused = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        for (int step = 0; step < 16; ++step)
        {
            const int track = step % 4;
            refused += ! act (2, 0, step, track, (round + step) % 2 == 0 ? 100u : 0u);
            refused += ! act (14, 0, step, track, static_cast<uint32_t> (100 + round));
        }
        refused += ! act (11, 0, 3, 2, bits (0.25f + 0.01f * static_cast<float> (round)));
        refused += ! act (0, 0, 0, 0, round % 2 == 0 ? 16u : 12u);
        // The last step undone and done again.
        Undo().undo();
        Undo().redo();
        refused += ! Commands().PerformUndoableAction (
            std::make_unique<VekSongEditAction> (&store, &Commands(), VekSongEditAction::kInsert, 0, std::vector<int32_t> { round % 16 }));
        // Pattern A1 copied onto A2, then A2's track 3 reset, as the views ask.
        dialogs.QueueAnswer (true);
        Post (kGuiMessage_EXCHANGE_ITEMS, { 2, 0, 0, 1 });
        dialogs.QueueAnswer (true);
        Post (kGuiMessage_RESET_TRACK, { 2, 3, 0, 1, 0 });
        const int target = audio.blocks.load() + 2;
        while (audio.blocks.load() < target)
            AudioThread::PumpAndWait();
    }
    for (int i = 0; i < 20; ++i)
        AudioThread::PumpAndWait();
    const bool played = processor->GetKernel()->IsPlaying();
    audio.Stop();
    EXPECT_TRUE (played) << "the sequencer played through the edits";

    EXPECT_EQ (refused, 0);
    EXPECT_GT (audio.blocks.load() - blocksBefore, 2 * kRounds) << "the blocks kept coming";
    EXPECT_EQ (audio.allocations, 0);
    EXPECT_EQ (audio.frees, 0);
    EXPECT_EQ (audio.locks, 0);
    EXPECT_EQ (audio.blocking, 0) << (audio.offence != nullptr ? audio.offence : "");
    constexpr int kLast = kRounds - 1;
    for (int step = 0; step < 16; ++step)
    {
        const int track = step % 4;
        EXPECT_EQ (GetStepVelocity (store, 0, 0, step, track), (kLast + step) % 2 == 0 ? 100 : 0) << step;
        EXPECT_EQ (GetStepShift (store, 0, 0, step, track), 100 + kLast) << step;
        const int copied = track == 3 ? 0 : GetStepVelocity (store, 0, 0, step, track);
        EXPECT_EQ (GetStepVelocity (store, 0, 1, step, track), copied) << "A2 is A1's copy with track 4 reset, step " << step;
    }
    EXPECT_FLOAT_EQ (GetChannelValue (store, kMotionChannel_CUTOFF, 0, 0, 2, 3, 0), 0.25f + 0.01f * kLast);
    EXPECT_EQ (GetPatternLength (store, 0, 0), kLast % 2 == 0 ? 16 : 12);
    EXPECT_EQ (GetSongLength (store), std::min (songBefore + kRounds, 64));
    for (int bar = 0; bar < kRounds; ++bar)
        EXPECT_EQ (GetSongEntry (store, bar), (kLast - bar) % 16) << "song bar " << bar;
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
