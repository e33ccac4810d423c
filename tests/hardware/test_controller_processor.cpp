// The processor with the emulated controller: identification reaches the
// processor's parameters, pads and buttons play and select, the erase mode
// runs with its texts and its result is in the next state chunk; the
// offline export of a pattern equals a real-time render of it.
#include "../plugin/plugin_test_support.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "controller_emulator.h"
#include "hardware/hw_mapper.h"
#include "kernel/controller_command.h"
#include "hardware/hw_msg_manager.h"
#include "core/stream_server.h"
#include "kernel/vek_software_kernel.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "platform/dialogs/scripted_dialog_service.h"
#include "plugin/vek_audio_exporter.h"
#include "patterns/pattern_store.h"
#include "support/realtime_counters.h"

namespace juce {
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace CORVANE_ZELKO_NUVO::test {
namespace {

std::atomic<std::int64_t> gLinkClock { 9000000 };

class ControllerProcessor : public ::testing::Test
{
protected:
    ControllerProcessor() : ports ({ "Zelko In" }, { "Zelko Out" }) {}

    void SetUp() override
    {
        VekHWMapper::DeleteInstance();
        mapper = VekHWMapper::CreateInstance (&ports, [] { return gLinkClock.load(); }, [] (int) {});
        emulator = std::make_unique<ControllerEmulator> (ports, "Zelko In", "Zelko Out", ControllerEmulator::kLarge);
        processor.reset (VekAudioProcessor::Create());
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 32);
    }

    void TearDown() override
    {
        processor.reset();
        emulator.reset();
        VekHWMapper::DeleteInstance();
    }

    // Host blocks, the link's timers and the message thread, for about inMs.
    void Run (int inMs)
    {
        const auto start = juce::Time::getMillisecondCounter();
        while (juce::Time::getMillisecondCounter() - start < static_cast<juce::uint32> (inMs))
        {
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            gLinkClock += 20;
            mapper->PollLink();
            while (juce::dispatchNextMessageOnSystemQueue (true))
                ;
            juce::Thread::sleep (2);
        }
        emulator->Settle();
    }

    // Runs until inDone holds: what crosses threads may take long on a
    // loaded machine. The bound only ends a test that fails.
    template <typename Predicate>
    bool RunUntil (Predicate inDone, int inMaxMs = 60000)
    {
        for (int waited = 0; waited < inMaxMs; waited += 20)
        {
            if (inDone())
                return true;
            Run (20);
        }
        return inDone();
    }

    // The controller found and bound to this instance, its identification
    // read into the parameters.
    bool RunUntilBound (float inKind = 1.0f)
    {
        return RunUntil ([&] { return mapper->GetOwner() == processor.get() && processor->getParameter (3793) == inKind; });
    }

    // Whether every display frame from inFrom on repeats one sent before it
    // (its counter aside): the display may send its last lines again once a
    // burst has been coalesced, however late a loaded machine gets to it.
    bool NothingNewShownSince (std::size_t inFrom)
    {
        const auto frames = emulator->GetDisplayFrames();
        auto same = [] (const juce::MidiMessage& inA, const juce::MidiMessage& inB) {
            if (inA.getRawDataSize() != inB.getRawDataSize())
                return false;
            for (int i = 0; i < inA.getRawDataSize(); ++i)
                if (i != kDisplayFrameCounterByte && inA.getRawData()[i] != inB.getRawData()[i])
                    return false;
            return true;
        };
        for (std::size_t k = inFrom; k < frames.size(); ++k)
            if (std::none_of (frames.begin(), frames.begin() + static_cast<std::ptrdiff_t> (inFrom),
                              [&] (const juce::MidiMessage& inShown) { return same (frames[k], inShown); }))
                return false;
        return true;
    }
    static constexpr int kDisplayFrameCounterByte = 6;

    void SuspendAndSet (int inId, float inValue)
    {
        processor->SuspendKernelProcessing (true);
        processor->SetParameterFromSource (inId, inValue, ParameterSourceFlags::Make (false, true, false, false));
        processor->SuspendKernelProcessing (false);
    }

    LoopbackPorts ports;
    VekHWMapper* mapper = nullptr;
    std::unique_ptr<ControllerEmulator> emulator;
    ProcessorPtr processor;
    juce::AudioBuffer<float> buffer { 34, 32 };
};

TEST_F (ControllerProcessor, EmulatorPadsAndButtonsDriveTheProcessorAndEraseReachesTheStateChunk)
{
    processor->GetHWMsgManager()->RequestProcessorRebind();
    ASSERT_TRUE (RunUntil ([&] {
        return mapper->GetOwner() == processor.get() && processor->getParameter (3793) == 1.0f
               && processor->getParameter (3794) == 1.0f && processor->getParameter (3797) == 7.0f;
    }));

    // A pad plays and lights.
    emulator->HitPad (0, 100);
    EXPECT_TRUE (RunUntil ([&] { return emulator->GetLights()[53]; }));
    emulator->ReleasePad (0);
    EXPECT_TRUE (RunUntil ([&] { return ! emulator->GetLights()[53]; }));

    // Pattern and bank buttons queue the next pattern and bank.
    // Stopped, the choice takes effect at once; otherwise it waits queued.
    emulator->PressButton (21);
    emulator->PressButton (33);
    EXPECT_TRUE (RunUntil ([&] {
        return (processor->getParameter (3136) == 5.0f || processor->getParameter (3134) == 5.0f)
               && (processor->getParameter (3135) == 1.0f || processor->getParameter (3133) == 1.0f);
    }));

    // A step of the third pad in the current pattern, then erase mode.
    PatternStore* store = processor->GetPatternStore();
    ASSERT_NE (store, nullptr);
    const int bank = static_cast<int> (processor->getParameter (3133));
    const int pattern = static_cast<int> (processor->getParameter (3134));
    SetStepVelocity (*store, bank, pattern, 0, 2, 100);
    emulator->PressButton (48);
    EXPECT_TRUE (RunUntil ([&] { return processor->getParameter (3781) == 1.0f && emulator->GetLine (1) == "  Erase: Press  "; }))
        << emulator->GetLine (1);

    emulator->HitPad (2, 100); // the third pad: chosen, not played
    EXPECT_TRUE (RunUntil ([&] {
        return emulator->GetLine (1) == "     Erasing    " && emulator->GetLine (2) == "     Pad 3      "
               && GetStepVelocity (*store, bank, pattern, 0, 2) == 0;
    })) << emulator->GetLine (1) << "|" << emulator->GetLine (2);

    // 2000 ms after the last text the mode turns itself off.
    EXPECT_TRUE (RunUntil ([&] { return processor->getParameter (3781) == 0.0f; }));

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    ProcessorPtr other { VekAudioProcessor::Create() };
    ASSERT_NE (other, nullptr);
    SetStepVelocity (*other->GetPatternStore(), bank, pattern, 0, 2, 90);
    other->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (GetStepVelocity (*other->GetPatternStore(), bank, pattern, 0, 2), 0);
    other.reset();

    // The roller's button pressed twice: the mode, then its next type (1/3 of the way).
    SuspendAndSet (3839, 0.0f);
    emulator->PressButton (43);
    emulator->ReleaseButton (43);
    EXPECT_TRUE (RunUntil ([&] { return processor->getParameter (3863) == 2.0f; })) << "the roller's mode";
    emulator->PressButton (43);
    emulator->ReleaseButton (43);
    EXPECT_TRUE (RunUntil ([&] { return std::abs (processor->getParameter (3839) - 1.0f / 3.0f) < 1.0e-6f; }));
    EXPECT_EQ (processor->getParameter (3863), 2.0f);
    EXPECT_FLOAT_EQ (processor->getParameter (3839), 1.0f / 3.0f);

    // The kernel block drains the controller's commands without allocating or locking.
    for (int i = 0; i < 20; ++i)
    {
        emulator->HitPad (i % 8, 90);
        emulator->ReleasePad (i % 8);
        emulator->Turn (31, 60);
        emulator->PressButton (16 + i % 16);
        emulator->Press (i % 8, 40);
    }
    // The host's MIDI buffer has room for the MIDI out; more than 50 blocks,
    // so that active sensing goes out in one of them, whatever the load.
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    {
        RealtimeCounting counting;
        for (int i = 0; i < 64; ++i)
        {
            midi.clear();
            processor->processBlock (buffer, midi);
        }
        EXPECT_EQ (gAllocations.load(), 0);
        EXPECT_EQ (gLocks.load(), 0);
    }
}

// A value echoed to the controller shows the parameter's name and value;
// a burst of changes, made in the audio thread's funnel without allocating
// or locking, reaches the display as a few frames ending on the last value.
// Parameters without a value display (the pad mode switches) show nothing.
TEST_F (ControllerProcessor, ControllerInputWhileAnotherThreadRendersWithoutALock)
{
    processor->GetHWMsgManager()->RequestProcessorRebind();
    ASSERT_TRUE (RunUntilBound());

    // As a VST 2.4 host runs it: blocks on a thread of their own, no lock
    // held; the link and the message thread run here, the display on its own
    // thread. The erase mode's lights and texts cross all three.
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (34, 32);
        while (! stop.load())
        {
            juce::MidiBuffer midi;
            processor->processBlock (block, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    // Until inDone holds (the bound only ends a failing test).
    auto pump = [&] (const std::function<bool()>& inDone) {
        const auto start = juce::Time::getMillisecondCounter();
        while (! inDone() && juce::Time::getMillisecondCounter() - start < 60000u)
        {
            gLinkClock += 20;
            mapper->PollLink();
            while (juce::dispatchNextMessageOnSystemQueue (true))
                ;
            juce::Thread::sleep (2);
        }
    };
    PatternStore* store = processor->GetPatternStore();
    ASSERT_NE (store, nullptr);
    SetStepVelocity (*store, 0, 0, 0, 2, 100);
    emulator->PressButton (48);
    pump ([&] { return processor->getParameter (3781) == 1.0f; });
    const float modeOn = processor->getParameter (3781);
    emulator->HitPad (2, 100);
    pump ([&] { return GetStepVelocity (*store, 0, 0, 0, 2) == 0; });
    emulator->PressButton (21);
    emulator->Turn (1, 40);
    int rounds = 0; // traffic on all three threads; nothing waited for
    pump ([&] { return ++rounds > 100; });
    stop = true;
    audio.join();
    emulator->Settle();
    EXPECT_EQ (modeOn, 1.0f);
    EXPECT_EQ (GetStepVelocity (*store, 0, 0, 0, 2), 0) << "the erase reached the store";
}

TEST_F (ControllerProcessor, EchoedValuesShowOnTheDisplayCoalescedAndRealTimeSafe)
{
    processor->GetHWMsgManager()->RequestProcessorRebind();
    ASSERT_TRUE (RunUntilBound());
    Run (2300); // the identification's texts have come and gone

    constexpr int kLevel = 39;
    const juce::String name = processor->GetParameterName (kLevel);
    ASSERT_TRUE (name.isNotEmpty());
    ASSERT_LE (name.length(), 16);
    const auto echo = ParameterSourceFlags::Make (false, true, true, false);
    const std::size_t framesBefore = emulator->GetDisplayFrames().size();
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    float last = 0.0f;
    {
        RealtimeCounting counting;
        for (int block = 0; block < 4; ++block)
        {
            for (int i = 0; i < 50; ++i)
            {
                last = static_cast<float> (block * 50 + i) / 200.0f;
                processor->SetParameterFromSource (kLevel, last, echo);
            }
            midi.clear();
            processor->processBlock (buffer, midi);
        }
        EXPECT_EQ (gAllocations.load(), 0);
        EXPECT_EQ (gLocks.load(), 0);
    }
    const juce::String lastText = processor->GetParameterTextForValue (kLevel, last).substring (0, 16).trim();
    RunUntil ([&] { return emulator->GetLine (1).trim() == name.trim() && emulator->GetLine (2).trim() == lastText; });
    const std::size_t frames = emulator->GetDisplayFrames().size() - framesBefore;
    EXPECT_GE (frames, 1u);
    EXPECT_LE (frames, 6u) << "a burst is shown by its last value, not frame by frame";
    EXPECT_EQ (emulator->GetLine (1).trim(), name.trim());
    EXPECT_EQ (emulator->GetLine (2).trim(), processor->GetParameterTextForValue (kLevel, last).substring (0, 16).trim());

    // A pad-mode switch has no value display: the text stays.
    const std::size_t framesNow = emulator->GetDisplayFrames().size();
    processor->SetParameterFromSource (7, 1.0f, echo);
    Run (200);
    EXPECT_TRUE (NothingNewShownSince (framesNow));

    // In erase mode knob changes choose their automations; the audio thread
    // posts the text without allocating or locking and every automation is
    // named on the display.
    constexpr int kTune = 40;
    const juce::String tuneName = processor->GetParameterName (kTune);
    ASSERT_TRUE (tuneName.isNotEmpty());
    ASSERT_NE (tuneName.trim(), name.trim());
    emulator->PressButton (48);
    ASSERT_TRUE (RunUntil ([&] { return processor->getParameter (3781) == 1.0f; }));
    const auto capturable = ParameterSourceFlags::Make (true, true, true, false);
    processor->SetParameterFromSource (kLevel, 0.25f, capturable);
    processor->SetParameterFromSource (kTune, 0.25f, capturable);
    {
        RealtimeCounting counting;
        for (int block = 0; block < 4; ++block)
        {
            midi.clear();
            processor->processBlock (buffer, midi);
        }
        EXPECT_EQ (gAllocations.load(), 0);
        EXPECT_EQ (gLocks.load(), 0);
    }
    // Longer than the display: line 2 scrolls between its first and its last
    // 16 characters.
    const juce::String erasing = "Automation " + name.trim() + "Automation " + tuneName.trim();
    juce::StringArray views;
    EXPECT_TRUE (RunUntil ([&] { return emulator->GetLine (1).trim() == "Erasing"; }));
    bool stays = true;
    RunUntil ([&] {
        stays = stays && emulator->GetLine (1).trim() == "Erasing";
        views.addIfNotAlreadyThere (emulator->GetLine (2));
        return views.contains (erasing.substring (0, 16)) && views.contains (erasing.getLastCharacters (16));
    });
    EXPECT_TRUE (stays) << "line 1 reads \"Erasing\" while line 2 scrolls";
    EXPECT_TRUE (views.contains (erasing.substring (0, 16))) << views.joinIntoString ("|");
    EXPECT_TRUE (views.contains (erasing.getLastCharacters (16))) << views.joinIntoString ("|");
    Run (2300);
    const std::size_t framesRested = emulator->GetDisplayFrames().size();

    // With the display held (3805) nothing is shown.
    SuspendAndSet (3805, 1.0f);
    processor->SetParameterFromSource (kLevel, 0.5f, echo);
    Run (200);
    EXPECT_TRUE (NothingNewShownSince (framesRested));
}

// Step buttons and, in song edit, pattern buttons change the pattern store
// from the message thread as undoable actions on the processor's undo
// manager; the kernel block that takes the presses neither allocates nor
// locks.
// Listens as the jog wheel's handler and the learn bubbles do.
struct LearnListener : CorvaneMidiManagerListener
{
    void OnMidiActivity() override { ++activity; }
    void OnExternalParameterChange (int inId, float inValue) override { changes.emplace_back (inId, inValue); }
    bool Heard (int inId, float inValue) const
    {
        return std::find (changes.begin(), changes.end(), std::make_pair (inId, inValue)) != changes.end();
    }
    int activity = 0;
    std::vector<std::pair<int, float>> changes;
};

// Changes made by the hardware controller (a knob, the wheel's push) and by a
// MIDI-learned controller reach MIDI learn's activity and parameter
// listeners; a change from anywhere else does not.
TEST_F (ControllerProcessor, ControllerChangesReachTheMidiLearnListeners)
{
    processor->GetHWMsgManager()->RequestProcessorRebind();
    ASSERT_TRUE (RunUntilBound());
    Run (100);
    LearnListener listener;
    CorvaneMidiManager& midi = processor->GetMidiManager();
    midi.AddActivityListener (&listener);
    midi.AddParameterListener (&listener);

    // Another road: the host's write is no controller change.
    processor->SetParameterFromSource (40, 0.25f, ParameterSourceFlags::Make (true, true, false, true));
    Run (100);
    EXPECT_TRUE (listener.changes.empty());
    EXPECT_EQ (listener.activity, 0);

    emulator->Turn (31, 70); // the main volume knob
    EXPECT_TRUE (RunUntil ([&] { return listener.Heard (0, processor->getParameter (0)); }));
    emulator->PressButton (53); // the wheel's push
    EXPECT_TRUE (RunUntil ([&] { return listener.Heard (3791, 1.0f); }));
    EXPECT_GE (listener.activity, 2);

    // A controller the host's MIDI brings, learned for parameter 39.
    midi.MapCC (20, 39);
    juce::MidiBuffer fromHost;
    fromHost.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);
    processor->processBlock (buffer, fromHost);
    EXPECT_TRUE (RunUntil ([&] { return listener.Heard (39, 1.0f); }));
    midi.RemoveActivityListener (&listener);
    midi.RemoveParameterListener (&listener);
}

TEST_F (ControllerProcessor, StepAndSongEditsFromTheControllerAreUndoable)
{
    const auto storeOnly = ParameterSourceFlags::Make (false, false, false, false);
    auto set = [&] (int inId, float inValue) {
        processor->SuspendKernelProcessing (true);
        processor->SetParameterFromSource (inId, inValue, storeOnly);
        processor->SuspendKernelProcessing (false);
    };
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    long allocations = 0, locks = 0;
    // A button press and release from the controller, taken by counted
    // blocks; the message thread then performs the edit (inDone).
    auto press = [&] (int inId, int inVelocity, const std::function<bool()>& inDone) {
        ASSERT_TRUE (processor->PostControllerCommand (kControllerCommandKind_CONTROLLER_EVENT, inId, 0x90 | (inVelocity << 16), 0));
        ASSERT_TRUE (processor->PostControllerCommand (kControllerCommandKind_CONTROLLER_EVENT, inId, 0x80 | (inVelocity << 16), 0));
        {
            RealtimeCounting counting;
            for (int i = 0; i < 4; ++i)
            {
                midi.clear();
                processor->processBlock (buffer, midi);
            }
            allocations += gAllocations.load();
            locks += gLocks.load();
        }
        EXPECT_TRUE (RunUntil (inDone)) << "the edit of " << inId;
    };
    Run (50);
    PatternStore* store = processor->GetPatternStore();
    ASSERT_NE (store, nullptr);
    set (3116, 2.0f / 15.0f); // the third instrument
    const int bank = static_cast<int> (processor->getParameter (3133));
    const int pattern = static_cast<int> (processor->getParameter (3134));
    juce::UndoManager& undo = processor->GetUndoManager();

    press (3764, 5, [&] { return GetStepVelocity (*store, bank, pattern, 5, 2) > 0; });
    const int velocity = GetStepVelocity (*store, bank, pattern, 5, 2);
    EXPECT_GT (velocity, 0) << "the step is set";
    EXPECT_EQ (undo.getUndoDescription(), "Set trig");
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (GetStepVelocity (*store, bank, pattern, 5, 2), 0);
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (GetStepVelocity (*store, bank, pattern, 5, 2), velocity);
    press (3764, 5, [&] { return GetStepVelocity (*store, bank, pattern, 5, 2) == 0; });
    EXPECT_EQ (GetStepVelocity (*store, bank, pattern, 5, 2), 0) << "pressed again, the step is cleared";

    set (3138, 1.0f); // accents
    press (3764, 7, [&] { return GetStepAccent (*store, bank, pattern, 7, 2) != 0; });
    EXPECT_NE (GetStepAccent (*store, bank, pattern, 7, 2), 0);
    EXPECT_EQ (undo.getUndoDescription(), "Set accent");
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (GetStepAccent (*store, bank, pattern, 7, 2), 0);
    set (3138, 0.0f);

    // Song edit: song mode, recording, stopped; the pattern goes to song position 3.
    const int before = GetSongEntry (*store, 3);
    set (3144, 1.0f);
    set (3146, 1.0f);
    set (3145, 3.0f);
    press (3060 + 6, 127, [&] { return GetSongEntry (*store, 3) == bank * 16 + 6; });
    EXPECT_EQ (GetSongEntry (*store, 3), bank * 16 + 6);
    EXPECT_EQ (undo.getUndoDescription(), "Song Action");
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (GetSongEntry (*store, 3), before);
    set (3146, 0.0f);
    set (3144, 0.0f);

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
}

// The chord buttons turn the pattern's pages (up, down, and round from the
// first page to the last); the step lights follow the shown page.
TEST_F (ControllerProcessor, ChordButtonsTurnThePagesAndTheStepLightsFollow)
{
    processor->GetHWMsgManager()->RequestProcessorRebind();
    ASSERT_TRUE (RunUntilBound());
    PatternStore* store = processor->GetPatternStore();
    const int bank = static_cast<int> (processor->getParameter (3133));
    const int pattern = static_cast<int> (processor->getParameter (3134));
    SetPatternLength (*store, bank, pattern, 64);
    SetStepVelocity (*store, bank, pattern, 16 + 3, 0, 100); // page 2, step 4, first instrument
    SuspendAndSet (3116, 0.0f);
    ASSERT_EQ (processor->getParameter (3139), 0.0f);
    // Each chord waits for the page it turns to.
    auto chord = [&] (int inButton, float inPage) {
        emulator->PressButton (inButton);
        emulator->ReleaseButton (inButton);
        RunUntil ([&] { return processor->getParameter (3139) == inPage; });
    };
    // The lights show the step states only once the controller has taken
    // every frame sent: each check waits for its whole picture.
    auto lightsAre = [&] (const std::map<int, bool>& inWanted) {
        return RunUntil ([&] {
            auto lights = emulator->GetLights();
            for (const auto& [light, on] : inWanted)
                if (lights[light] != on)
                    return false;
            return true;
        });
    };
    chord (36, 1.0f); // up
    EXPECT_EQ (processor->getParameter (3139), 1.0f);
    EXPECT_TRUE (lightsAre ({ { 3, true } })) << "the step lights are redrawn after the page change";
    chord (36, 2.0f);
    EXPECT_EQ (processor->getParameter (3139), 2.0f);
    EXPECT_TRUE (lightsAre ({ { 3, false } }));
    chord (37, 1.0f); // down
    chord (37, 0.0f);
    EXPECT_EQ (processor->getParameter (3139), 0.0f);
    chord (37, 3.0f);
    EXPECT_EQ (processor->getParameter (3139), 3.0f) << "below the first page comes the last";

    // The playing position shows as the inverse of its step's light.
    const auto echoOnly = ParameterSourceFlags::Make (false, false, true, false);
    processor->SetParameterFromSource (3139, 1.0f, echoOnly);
    ASSERT_TRUE (lightsAre ({ { 3, true } }));
    processor->SetParameterFromSource (3137, 17.0f, echoOnly);
    EXPECT_TRUE (lightsAre ({ { 1, true } }));
    processor->SetParameterFromSource (3137, 19.0f, echoOnly);
    EXPECT_TRUE (lightsAre ({ { 1, false }, { 3, false } })) << "the left step gets its own state back";

    // The length display: lights 36 and 37, and a step light per step of the length.
    SetPatternLength (*store, bank, pattern, 20);
    processor->SetParameterFromSource (3143, 1.0f, echoOnly);
    std::map<int, bool> length { { 36, true }, { 37, true } };
    for (int i = 1; i < 16; ++i) // (the first is the playing position's)
        length[i] = i < 4;
    EXPECT_TRUE (lightsAre (length));
    processor->SetParameterFromSource (3143, 0.0f, echoOnly);

    // Song mode: the step lights show the song position, nothing else.
    processor->SetParameterFromSource (3144, 1.0f, echoOnly);
    processor->SetParameterFromSource (3145, 18.0f, echoOnly);
    processor->SetParameterFromSource (3139, 1.0f, echoOnly); // redrawn with the page
    std::map<int, bool> song;
    for (int i = 0; i < 16; ++i)
        song[i] = i == 2;
    EXPECT_TRUE (lightsAre (song));
    processor->SetParameterFromSource (3144, 0.0f, echoOnly);

    // The current instrument's light moves with it.
    processor->SetParameterFromSource (3116, 2.0f / 15.0f, echoOnly);
    EXPECT_TRUE (lightsAre ({ { 63, true }, { 61, false } }));
}

// The smaller controller's own lights, by the notes it is sent: the page
// (items 84-87, notes 41-44), the wheel mode (88-90, notes 38-40), its pad
// mode (69-71, notes 16-18) and song edit (91, note 19), which turns the
// pad-mode lights off.
TEST_F (ControllerProcessor, SmallControllerLightsShowPageWheelPadModeAndSongEdit)
{
    emulator.reset();
    emulator = std::make_unique<ControllerEmulator> (ports, "Zelko In", "Zelko Out", ControllerEmulator::kSmall);
    processor->GetHWMsgManager()->RequestProcessorRebind();
    ASSERT_TRUE (RunUntilBound (3.0f));
    auto lit = [&] (int inNote) { return emulator->GetLights()[inNote]; };
    const int wheel = static_cast<int> (processor->getParameter (3801)); // mode m lights note 40 - m
    RunUntil ([&] { return lit (41) && lit (40 - wheel) && lit (18); }); // the lights the binding sends
    EXPECT_TRUE (lit (41));
    EXPECT_FALSE (lit (42) || lit (43) || lit (44));
    for (int m = 0; m < 3; ++m)
        EXPECT_EQ (lit (40 - m), m == wheel) << m;
    EXPECT_TRUE (lit (18)); // pad mode 0
    EXPECT_FALSE (lit (16) || lit (17) || lit (19));

    const auto echo = ParameterSourceFlags::Make (true, true, true, false);
    processor->SetParameterFromSource (3139, 2.0f, echo);
    const int nextWheel = (wheel + 1) % 3;
    processor->SetParameterFromSource (3801, static_cast<float> (nextWheel), echo);
    RunUntil ([&] { return lit (43) && lit (40 - nextWheel); });
    EXPECT_TRUE (lit (43));
    EXPECT_FALSE (lit (41) || lit (42) || lit (44));
    for (int m = 0; m < 3; ++m)
        EXPECT_EQ (lit (40 - m), m == nextWheel) << m;

    processor->SetParameterFromSource (3836, 1.0f, echo);
    RunUntil ([&] { return lit (19) && ! lit (18); });
    EXPECT_TRUE (lit (19));
    EXPECT_FALSE (lit (16) || lit (17) || lit (18));
    processor->SetParameterFromSource (3836, 0.0f, echo);
    RunUntil ([&] { return ! lit (19) && lit (18); });
    EXPECT_FALSE (lit (19));
    EXPECT_TRUE (lit (18));
}

// The kernel's controller-presence command asks for the controller while
// this instance has none and lets it go while it has it; each beat of the
// playing sequencer pulses light 49. The audio thread only raises flags:
// no allocation and no lock in the blocks that run the command or a beat.
TEST_F (ControllerProcessor, PresenceCommandBindsAndReleasesAndBeatsPulseTheLight)
{
    long allocations = 0, locks = 0;
    juce::MidiBuffer midi; // a host's buffer has room for the MIDI out
    midi.ensureSize (4096);
    // Blocks on the counted "audio thread"; the test thread stands in for it.
    auto blocks = [&] (int inCount) {
        RealtimeCounting counting;
        for (int i = 0; i < inCount; ++i)
        {
            midi.clear();
            processor->processBlock (buffer, midi);
        }
        allocations += gAllocations.load();
        locks += gLocks.load();
    };
    auto presence = [&] {
        KernelMessage command;
        command.Clear();
        command.words[0] = 4;
        command.words[1] = static_cast<int32_t> (MakeKernelMessageHeader (kKernelMessageType_KERNEL_COMMAND, 33, 0, 0));
        ASSERT_TRUE (processor->GetKernel()->GetProxy().PostToKernelRaw (command));
        blocks (4);
    };
    Run (100);
    ASSERT_EQ (processor->getParameter (3793), 0.0f);
    presence();
    ASSERT_TRUE (RunUntilBound());

    // Stopped: no beat, no pulse.
    Run (300);
    EXPECT_EQ (emulator->GetLightOns()[49], 0);

    SuspendAndSet (3147, 1.0f);
    // About two seconds of audio, paced near real time so that each 50 ms
    // pulse ends before the next beat.
    int played = 0;
    while (played < 2800)
    {
        blocks (8);
        played += 8;
        mapper->PollLink();
        juce::Thread::sleep (5);
    }
    SuspendAndSet (3147, 0.0f);
    RunUntil ([&] { return emulator->GetLightOns()[49] >= 2 && ! emulator->GetLights()[49]; });
    EXPECT_GE (emulator->GetLightOns()[49], 2) << played << " blocks played";
    EXPECT_FALSE (emulator->GetLights()[49]) << "each pulse ends";

    // Bound to this instance: the command lets the controller go.
    presence();
    RunUntil ([&] { return mapper->GetOwner() == nullptr && processor->getParameter (3793) == 0.0f; });
    EXPECT_EQ (mapper->GetOwner(), nullptr);
    EXPECT_EQ (processor->getParameter (3793), 0.0f);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
}

// In function mode the step buttons undo, redo and save: with an empty
// history undo and redo say there is nothing to do, and the save shows that
// it has started.
TEST_F (ControllerProcessor, FunctionButtonsSayNothingToUndoOrRedoAndShowTheSave)
{
    processor->GetHWMsgManager()->RequestProcessorRebind();
    ASSERT_TRUE (RunUntilBound());
    processor->GetUndoManager().clearUndoHistory();
    SuspendAndSet (3124, 1.0f); // function mode
    VekUIEventManager* const commands = processor->GetUIEventManager();
    struct Case { int button; const char* text; };
    for (const Case c : { Case { 10, "Nothing to undo" }, Case { 9, "Nothing to redo" }, Case { 8, "Saving project..." } })
    {
        emulator->PressButton (c.button);
        emulator->ReleaseButton (c.button);
        RunUntil ([&] { return commands->GetLastStatusText() == juce::String (c.text); });
        EXPECT_EQ (commands->GetLastStatusText(), juce::String (c.text)) << c.button;
    }

    // With a step to go back to, undo takes it and says nothing.
    processor->Undo();
    processor->GetUndoManager().beginNewTransaction ("Level");
    struct Step : juce::UndoableAction
    {
        bool perform() override { return true; }
        bool undo() override { return true; }
    };
    processor->GetUndoManager().perform (new Step());
    commands->ShowStatusText ("");
    processor->Undo();
    EXPECT_EQ (commands->GetLastStatusText(), juce::String());
    processor->Redo();
    EXPECT_EQ (commands->GetLastStatusText(), juce::String());
}

// An export to a file that cannot be created tells the user which file and
// ends its progress as an export that wrote nothing; the next export runs.
TEST_F (ControllerProcessor, ExportToAFileThatCannotBeCreatedSaysSo)
{
    ScriptedDialogService dialogs;
    const juce::File notAFolder = juce::File::createTempFile (".txt");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    const juce::File file = notAFolder.getChildFile ("groove.wav");
    Run (50);
    SuspendAndSet (3823, 0.5f); // where an earlier export had got to
    EXPECT_FALSE (processor->ExportAudio (file, 0, 2));
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    const auto& alert = dialogs.GetRequests()[0];
    EXPECT_EQ (alert.kind, ScriptedDialogService::Kind::alert);
    EXPECT_EQ (alert.title, "Error");
    EXPECT_EQ (alert.message, "Can not open file:\n" + file.getFullPathName());
    EXPECT_EQ (processor->getParameter (3823), -1.0f);
    EXPECT_FALSE (processor->IsOfflineExport());
    EXPECT_FALSE (processor->isSuspended());
    EXPECT_FALSE (file.exists());

    const juce::File good = juce::File::createTempFile (".wav");
    EXPECT_TRUE (processor->ExportAudio (good, 0, 2));
    EXPECT_EQ (processor->getParameter (3823), 1.0f);
    good.deleteFile();
    notAFolder.deleteFile();
}

TEST_F (ControllerProcessor, ExportedPatternEqualsARealTimeRender)
{
    auto program = [] (VekAudioProcessor& ioProcessor) {
        PatternStore* store = ioProcessor.GetPatternStore();
        for (int step = 0; step < 16; step += 4)
            SetStepVelocity (*store, 0, 2, step, 0, 110);
        SetStepVelocity (*store, 0, 2, 6, 1, 90);
    };
    program (*processor);
    Run (50); // the host has been playing: the kernel follows its tempo
    // A name of this run's own: other test processes export at the same time.
    const juce::File file = juce::File::createTempFile (".wav");
    {
        VekAudioExporter exporter (*processor, file, 0, 2);
        exporter.Start();
        ASSERT_TRUE (exporter.WaitUntilDone (60000));
        EXPECT_TRUE (exporter.Succeeded());
    }
    EXPECT_EQ (processor->getParameter (3823), 1.0f);
    EXPECT_FALSE (processor->IsOfflineExport());
    EXPECT_FALSE (processor->isSuspended()); // the host's processing resumes
    const uint32_t before = processor->GetHostCallbackCount();
    Run (20);
    EXPECT_GT (processor->GetHostCallbackCount(), before);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (reader, nullptr);
    const double tempo = processor->GetKernel()->GetTempo();
    const int frames = static_cast<int> (44100.0 * (16 * 60.0 / static_cast<double> (static_cast<float> (tempo) * 4.0f)));
    EXPECT_EQ (reader->lengthInSamples, frames);
    juce::AudioBuffer<float> exported (2, frames);
    reader->read (&exported, 0, frames, 0, true, true);

    // The same pattern played in real time by a fresh instance from the same start.
    ProcessorPtr live { VekAudioProcessor::Create() };
    ASSERT_NE (live, nullptr);
    live->prepareToPlay (44100.0, 32);
    program (*live);
    auto set = [&] (int inId, float inValue) {
        live->SuspendKernelProcessing (true);
        live->SetParameterFromSource (inId, inValue, ParameterSourceFlags::Make (false, true, true, false));
        live->SuspendKernelProcessing (false);
    };
    live->SuspendKernelProcessing (true);
    live->GetKernel()->PrepareExport (false);
    live->GetKernel()->RebindEffects();
    live->SuspendKernelProcessing (false);
    set (2984, 1.0f);
    set (3135, 0.0f);
    set (3136, 2.0f);
    juce::AudioBuffer<float> block (34, 32);
    juce::MidiBuffer midi;
    // In real time the streaming worker keeps up; the export lets it catch
    // up every 16 blocks, and so does this render.
    int blocks = 0;
    auto play = [&] {
        if (++blocks % 16 == 0)
            ASSERT_TRUE (StreamingService_WaitIdle (30000));
        live->processBlock (block, midi);
    };
    for (int done = 0; done < 96000; done += 32)
        play();
    set (3147, 1.0f);
    juce::AudioBuffer<float> played (2, frames);
    for (int done = 0; done < frames; done += 32)
    {
        play();
        const int count = std::min (32, frames - done);
        for (int ch = 0; ch < 2; ++ch)
            played.copyFrom (ch, done, block, ch, 0, count);
    }
    float peak = 0.0f, worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
        {
            const float expected = std::round (std::clamp (played.getSample (ch, i), -1.0f, 1.0f) * 32767.0f) / 32767.0f;
            peak = std::max (peak, std::abs (expected));
            worst = std::max (worst, std::abs (exported.getSample (ch, i) - expected));
        }
    EXPECT_GT (peak, 0.01f) << "the pattern sounds";
    EXPECT_LE (worst, 1.5f / 32767.0f);
    reader.reset();
    file.deleteFile();
}

TEST_F (ControllerProcessor, BankExportRendersAllSixteenPatternsAndRestoresTheState)
{
    PatternStore* store = processor->GetPatternStore();
    for (int p = 0; p < 16; ++p)
    {
        SetPatternLength (*store, 3, p, 1 + (p % 2)); // one or two steps each
        SetStepVelocity (*store, 3, p, 0, p, 100);
    }
    Run (50);
    const float bank = processor->getParameter (3133), pattern = processor->getParameter (3134);
    const float instant = processor->getParameter (2984);
    const juce::File file = juce::File::createTempFile (".wav");
    ASSERT_TRUE (processor->ExportAudio (file, 3, -1));
    EXPECT_EQ (processor->getParameter (3133), bank);
    EXPECT_EQ (processor->getParameter (3134), pattern);
    EXPECT_EQ (processor->getParameter (2984), instant);
    EXPECT_EQ (processor->getParameter (3147), 0.0f);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (reader, nullptr);
    const double stepFrames = 44100.0 * 60.0 / static_cast<double> (processor->GetKernel()->GetTempo() * 4.0f);
    juce::int64 expected = 0;
    for (int p = 0; p < 16; ++p)
        expected += static_cast<int> (44100.0 * ((1 + (p % 2)) * 60.0 / static_cast<double> (processor->GetKernel()->GetTempo() * 4.0f)));
    EXPECT_EQ (reader->lengthInSamples, expected);
    EXPECT_GT (expected, static_cast<juce::int64> (20 * stepFrames));
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    const int total = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> exported (2, total);
    reader->read (&exported, 0, total, 0, true, true);
    reader.reset();

    // Each pattern's stretch of the file equals that pattern played in real
    // time from its start by a fresh instance, one pattern after the other.
    {
        ProcessorPtr live { VekAudioProcessor::Create() };
        ASSERT_NE (live, nullptr);
        live->prepareToPlay (44100.0, 32);
        PatternStore* liveStore = live->GetPatternStore();
        for (int p = 0; p < 16; ++p)
        {
            SetPatternLength (*liveStore, 3, p, 1 + (p % 2));
            SetStepVelocity (*liveStore, 3, p, 0, p, 100);
        }
        auto set = [&] (int inId, float inValue) {
            live->SuspendKernelProcessing (true);
            live->SetParameterFromSource (inId, inValue, ParameterSourceFlags::Make (false, true, true, false));
            live->SuspendKernelProcessing (false);
        };
        live->SuspendKernelProcessing (true);
        live->GetKernel()->PrepareExport (false);
        live->GetKernel()->RebindEffects();
        live->SuspendKernelProcessing (false);
        set (2984, 1.0f);
        set (3135, 3.0f);
        juce::AudioBuffer<float> block (34, 32);
        juce::MidiBuffer midi;
        int blocks = 0;
        auto play = [&] {
            if (++blocks % 16 == 0)
                ASSERT_TRUE (StreamingService_WaitIdle (30000));
            live->processBlock (block, midi);
        };
        int start = 0;
        for (int p = 0; p < 16; ++p)
        {
            set (3147, 0.0f);
            set (3136, static_cast<float> (p));
            for (int done = 0; done < (p == 0 ? 96000 : 4096); done += 32)
                play();
            set (3147, 1.0f);
            const int frames = static_cast<int> (44100.0 * ((1 + (p % 2)) * 60.0 / static_cast<double> (live->GetKernel()->GetTempo() * 4.0f)));
            float peak = 0.0f, worst = 0.0f;
            for (int done = 0; done < frames; done += 32)
            {
                play();
                const int count = std::min (32, frames - done);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < count; ++i)
                    {
                        const float want = std::round (std::clamp (block.getSample (ch, i), -1.0f, 1.0f) * 32767.0f) / 32767.0f;
                        peak = std::max (peak, std::abs (want));
                        worst = std::max (worst, std::abs (exported.getSample (ch, start + done + i) - want));
                    }
            }
            EXPECT_GT (peak, 0.01f) << "pattern " << p << " sounds";
            EXPECT_LE (worst, 1.5f / 32767.0f) << "pattern " << p;
            start += frames;
        }
    }
    file.deleteFile();

    // A file that cannot be created: the user is told, the host keeps running.
    {
        ScriptedDialogService dialogs;
        EXPECT_FALSE (processor->ExportAudio (juce::File ("/nonexistent-folder/x.wav"), 0, 0));
        EXPECT_EQ (dialogs.GetRequests().size(), 1u);
    }
    EXPECT_FALSE (processor->IsOfflineExport());

    // While one export renders, a second is refused and leaves it alone.
    const juce::File second = juce::File::createTempFile (".wav");
    {
        VekAudioExporter exporter (*processor, file, 3, -1);
        exporter.Start();
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (! processor->IsOfflineExport() && exporter.IsRunning() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);
        ASSERT_TRUE (processor->IsOfflineExport());
        EXPECT_FALSE (processor->ExportAudio (second, 0, 0));
        ASSERT_TRUE (exporter.WaitUntilDone (60000));
        EXPECT_TRUE (exporter.Succeeded());
    }
    EXPECT_FALSE (second.existsAsFile());
    file.deleteFile();
}

// A restore that arrives while a bank export renders is kept for the end of
// the render: the host's call returns at once, a save meanwhile hands the
// restored state back, the file equals a render without the restore, and the
// restored patterns are in force afterwards.
TEST_F (ControllerProcessor, RestoreDuringAnExportIsAppliedWhenTheRenderEnds)
{
    auto program = [this] (int inLength, std::uint8_t inVelocity) {
        PatternStore* store = processor->GetPatternStore();
        for (int p = 0; p < 16; ++p)
        {
            SetPatternLength (*store, 3, p, inLength);
            SetStepVelocity (*store, 3, p, 0, 2, inVelocity);
            SetStepVelocity (*store, 3, p, 1, 2, inVelocity);
        }
    };
    // The restored state: a bank of shorter, empty patterns, and the
    // instruments' levels down.
    program (1, 0);
    std::array<float, 16> levels {};
    for (int i = 0; i < 16; ++i)
    {
        levels[(size_t) i] = processor->getParameter (39 + i);
        SuspendAndSet (39 + i, 0.0f);
    }
    Run (50);
    juce::MemoryBlock restored;
    processor->getStateInformation (restored);
    ASSERT_GT (restored.getSize(), 0u);
    program (2, 120);
    for (int i = 0; i < 16; ++i)
        SuspendAndSet (39 + i, levels[(size_t) i]);
    Run (50);

    const juce::File reference = juce::File::createTempFile (".wav");
    ASSERT_TRUE (processor->ExportAudio (reference, 3, -1));
    const juce::File file = juce::File::createTempFile (".wav");
    SuspendAndSet (3823, 0.0f); // the progress, left at 1 by the first export
    {
        VekAudioExporter exporter (*processor, file, 3, -1);
        exporter.Start();
        // Once the first pattern is being written.
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while ((! processor->IsOfflineExport() || processor->getParameter (3823) < 0.5f) && exporter.IsRunning()
               && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);
        ASSERT_TRUE (processor->IsOfflineExport());
        processor->setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));
        ASSERT_TRUE (processor->IsOfflineExport()) << "the restore must not wait out the render";
        EXPECT_EQ (GetStepVelocity (*processor->GetPatternStore(), 3, 15, 1, 2), 120) << "not applied mid-render";
        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        EXPECT_TRUE (saved == restored) << "a save meanwhile keeps the restore";
        ASSERT_TRUE (exporter.WaitUntilDone (60000));
        EXPECT_TRUE (exporter.Succeeded());
    }
    EXPECT_FALSE (processor->IsOfflineExport());
    EXPECT_FALSE (processor->isSuspended());
    EXPECT_EQ (GetStepVelocity (*processor->GetPatternStore(), 3, 15, 1, 2), 0);
    EXPECT_EQ (GetStepVelocity (*processor->GetPatternStore(), 3, 0, 0, 2), 0);
    EXPECT_EQ (GetPatternLength (*processor->GetPatternStore(), 3, 15), 1);
    EXPECT_EQ (processor->getParameter (41), 0.0f);
    const uint32_t before = processor->GetHostCallbackCount();
    Run (20);
    EXPECT_GT (processor->GetHostCallbackCount(), before);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> expected (wav.createReaderFor (new juce::FileInputStream (reference), true));
    std::unique_ptr<juce::AudioFormatReader> got (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (expected, nullptr);
    ASSERT_NE (got, nullptr);
    ASSERT_EQ (got->lengthInSamples, expected->lengthInSamples);
    const int frames = static_cast<int> (expected->lengthInSamples);
    juce::AudioBuffer<float> a (2, frames), b (2, frames);
    expected->read (&a, 0, frames, 0, true, true);
    got->read (&b, 0, frames, 0, true, true);
    float peak = 0.0f, worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
        {
            peak = std::max (peak, std::abs (a.getSample (ch, i)));
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        }
    EXPECT_GT (peak, 0.01f) << "the bank sounds";
    EXPECT_EQ (worst, 0.0f);
    expected.reset();
    got.reset();

    // The next export renders the restored bank: sixteen one-step patterns.
    ASSERT_TRUE (processor->ExportAudio (file, 3, -1));
    std::unique_ptr<juce::AudioFormatReader> next (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (next, nullptr);
    const double tempo = processor->GetKernel()->GetTempo();
    EXPECT_EQ (next->lengthInSamples, 16 * static_cast<juce::int64> (44100.0 * 60.0 / static_cast<double> (static_cast<float> (tempo) * 4.0f)));
    next.reset();
    reference.deleteFile();
    file.deleteFile();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
