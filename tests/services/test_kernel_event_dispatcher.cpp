// The kernel event dispatcher against a fake processor, a fake editor and a
// real kernel-to-GUI ring, with the message loop run by the test.

#include "support/juce_gui_environment.h"

#include "services/vek_kernel_event_dispatcher.h"

#include "kernel/audio_kernel_proxy.h"
#include "support/fake_gui_interface.h"
#include "midi/corvane_midi_manager_interface.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace juce {
// The platform message pump (modal loops are compiled out).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace CORVANE_ZELKO_NUVO {
namespace {

// Initialised before main runs, so the environment is known to the framework before any test
// starts. The framework owns and deletes it; the pointer exists only to give the call a place at
// namespace scope.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment (new test::JuceGuiEnvironment());

// Runs the message loop until the condition holds; false after the bound.
bool PumpUntil (const std::function<bool()>& inCondition, int inBoundMs = 60000)
{
    // The difference is taken unsigned, so it stays right when the millisecond counter wraps: a
    // start of 0xFFFFFFF0 and a reading of 0x10 give 32.
    const uint32_t start = juce::Time::getMillisecondCounter();
    while (! inCondition())
    {
        if (juce::Time::getMillisecondCounter() - start > static_cast<uint32_t> (inBoundMs))
            return false;
        // A false return means the queue was empty, and the short sleep then keeps the loop from
        // spinning. The condition is tested between messages, so others may still be queued when
        // the function returns true.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

// The condition never holds, so the loop runs for the whole time given. Tests use this to show
// that something does not happen.
void PumpFor (int inMs)
{
    PumpUntil ([] { return false; }, inMs);
}

// Float values travel in integer words with their bits unchanged, so 0.25f becomes 0x3E800000 and
// comes back exactly. This is why the tests may compare many of them with plain equality.
int32_t FloatBits (float inValue)
{
    int32_t bits;
    std::memcpy (&bits, &inValue, sizeof (bits));
    return bits;
}

// Word 0 holds the length in bytes, word 1 the header, and the payload starts at word 2. A payload
// of two integers gives 8 + 4 * 2 = 16. The payload must fit behind those two words, as nothing
// here checks its size.
KernelMessage MakeRecord (uint32_t inHeader, const std::vector<int32_t>& inPayload)
{
    KernelMessage record;
    record.Clear();
    record.words[0] = 8 + 4 * static_cast<int> (inPayload.size()); // counts word 0, as the kernel stages it
    record.words[1] = static_cast<int32_t> (inHeader);
    for (size_t i = 0; i < inPayload.size(); ++i)
        record.words[2 + i] = inPayload[i];
    return record;
}

// The two optional arguments fill the remaining header fields, which a few events use in place of
// a payload: MIDI learn passes its kind in the first and its number in the second.
uint32_t EventHeader (int inCode, int inA2 = 0, int inA3 = 0)
{
    return MakeKernelMessageHeader (kKernelMessageType_KERNEL_EVENT, inCode, inA2, inA3);
}

// Only the four calls the dispatcher is expected to make are recorded: incoming MIDI, the end of a
// controller or note learn, and activity. The other methods do nothing, or answer with a neutral
// 0, false or -1.
class FakeMidiManager : public CorvaneMidiManagerInterface
{
public:
    std::vector<int> learnedNotes, learnedControllers;
    std::vector<juce::MidiMessage> incoming;
    int activity = 0;

    void SetMidiChannel (int) override {}
    int GetMidiChannel() override { return 0; }
    int ShowChannelMenu (juce::LookAndFeel*) override { return 0; }
    void AddNoteListener (CorvaneMidiManagerListener*, int) override {}
    void AddCCMappingListener (CorvaneMidiManagerListener*) override {}
    void AddNoteMappingListener (CorvaneMidiManagerListener*) override {}
    void AddParameterListener (CorvaneMidiManagerListener*) override {}
    void AddPitchWheelListener (CorvaneMidiManagerListener*) override {}
    void AddActivityListener (CorvaneMidiManagerListener*) override {}
    void RemoveActivityListener (CorvaneMidiManagerListener*) override {}
    void RemovePitchWheelListener (CorvaneMidiManagerListener*) override {}
    void RemoveNoteListener (CorvaneMidiManagerListener*, int) override {}
    void RemoveParameterListener (CorvaneMidiManagerListener*) override {}
    void RemoveCCMappingListener (CorvaneMidiManagerListener*) override {}
    void RemoveNoteMappingListener (CorvaneMidiManagerListener*) override {}
    void Reserved() override {}
    void StartCCLearn (int) override {}
    void CancelCCLearn() override {}
    void StartNoteLearn (int) override {}
    void CancelNoteLearn() override {}
    bool MapCC (int, int) override { return false; }
    void UnmapCC (int) override {}
    int GetCCForParameter (int) override { return -1; }
    void ShowCCLearnMenu (int, juce::LookAndFeel*) override {}
    bool MapNote (int, int) override { return false; }
    void UnmapNote (int) override {}
    int GetNoteForParameter (int) override { return -1; }
    void ShowNoteLearnMenu (int, juce::LookAndFeel*) override {}
    void HandleIncomingMidi (const juce::MidiMessage& inMessage) override { incoming.push_back (inMessage); }
    void CompleteCCLearn (int inController) override { learnedControllers.push_back (inController); }
    void CompleteNoteLearn (int inNote) override { learnedNotes.push_back (inNote); }
    void NotifyExternalParameterChange (int, float) override {}
    void NotifyMidiActivity() override { ++activity; }
};

class FakeGui : public FakeGuiInterface
{
public:
    ZuKernelListenerRegistry& registry = kernelListeners;
    FakeMidiManager midi;

    // The base class is given the address of a member, so a copy of this object would still point
    // at the midi of the first one.
    FakeGui() { midiManager = &midi; }
};

struct Delivery
{
    int code;
    std::vector<int32_t> integers;
};

class RecordingListener : public ZuKernelListener
{
public:
    std::vector<Delivery> deliveries;
    // The integers are copied during the call, so the tests do not depend on how long the event's
    // pointer stays valid.
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override
    {
        const int32_t* integers = inEvent.integers;
        deliveries.push_back ({ inEvent.code, std::vector<int32_t> (integers, integers + inEvent.integerCount) });
    }
};

// The processor as the dispatcher sees it. The settle check is answered the
// way the kernel does: 35 when the value still holds, else 34.
class FakeHost : public KernelEventHostInterface
{
public:
    explicit FakeHost (AudioKernelProxy& inProxy) : proxy (inProxy) {}

    AudioKernelProxy& proxy;
    // An id without an entry reads as 0.0. The getter checks with count first, so asking for a
    // value does not add one.
    std::map<int, float> values;
    std::set<int> toggleFlags;
    std::vector<std::pair<int, float>> listenerNotices, hostNotices, undoValues, settleChecks;
    std::vector<int> gestureBegins, gestureEnds;
    std::vector<std::pair<int, int>> refreshes;
    std::vector<juce::String> performed;
    std::function<void (int, float)> onSettleCheck; // runs before the answer
    int checksRefused = 0; // the kernel's ring refuses this many checks first
    // Keeps up to 100 units and at least 10 transactions, more than a single test relies on when
    // it steps back.
    juce::UndoManager undoManager { 100, 10 };
    std::unique_ptr<PatternStore> store = CreatePatternStore();
    std::unique_ptr<PatternStore> recordCopy;
    // Lets a test prepare the copy early and release it later: until this is set,
    // GetRecordedPatternCopy answers null, just as if the copier were still at work.
    bool recordCopyReady = false;
    int storeChanges = 0;
    // Starts at -1, which no 16-bit mask can equal, so a notice that never came cannot pass for an
    // empty mask.
    int tracksLoadedMask = -1;
    int allTracksMask = -1;
    std::map<int, std::pair<int, int>> controllerItems;

    float GetCurrentParameterValue (int inId) override { return values.count (inId) ? values[inId] : 0.0f; }
    juce::String GetParameterName (int inId) override { return "Param " + juce::String (inId); }
    // 3500 is the one id refused here, which gives a test an edit that changes the value and still
    // may not become an undo step.
    bool IsUndoableParameter (int inId) override { return inId != 3500; }
    void NotifyParameterListeners (int inId, float inValue) override { listenerNotices.emplace_back (inId, inValue); }
    void NotifyHostParameter (int inId, float inValue) override { hostNotices.emplace_back (inId, inValue); }
    void BeginHostChangeGesture (int inId) override { gestureBegins.push_back (inId); }
    void EndHostChangeGesture (int inId) override { gestureEnds.push_back (inId); }
    bool IsToggleFlagSet (int inId) override { return toggleFlags.count (inId) != 0; }
    void ClearToggleFlag (int inId) override { toggleFlags.erase (inId); }

    // The order of steps counts. The check is recorded even when it is refused, so refused
    // attempts can be counted. The hook then runs before the value is read, so a change made there
    // makes the comparison fail and the answer an EDIT_START. That answer goes through the real
    // ring and reaches the dispatcher as a kernel record would. True means only that the check was
    // accepted.
    bool SendKernelIndexedValue (int inId, float inValue) override
    {
        settleChecks.emplace_back (inId, inValue);
        if (checksRefused > 0)
        {
            --checksRefused;
            return false;
        }
        if (onSettleCheck)
            onSettleCheck (inId, inValue);
        const float current = GetCurrentParameterValue (inId);
        if (current == inValue)
            proxy.PushToGui (MakeRecord (EventHeader (kKernelEvent_EDIT_END), { inId, FloatBits (current) }));
        else
            proxy.PushToGui (MakeRecord (EventHeader (kKernelEvent_EDIT_START), { inId, FloatBits (current), 0 }));
        return true;
    }
    void SendPatternRefresh (int inTrack, int inChannel) override { refreshes.emplace_back (inTrack, inChannel); }

    // The description is read first, because release hands the action to the undo manager. A new
    // transaction for each action keeps them separate undo steps. An action whose perform returns
    // false is not listed in performed, so that list counts real steps only.
    bool PerformUndoableAction (std::unique_ptr<VekUndoableAction> inAction) override
    {
        const juce::String name = inAction->GetDescription();
        undoManager.beginNewTransaction (name);
        if (! undoManager.perform (inAction.release()))
            return false;
        performed.push_back (name);
        return true;
    }
    void Undo() override { undoManager.undo(); }
    void Redo() override { undoManager.redo(); }

    PatternStore* GetPatternStore() override { return store.get(); }
    const PatternStore* GetRecordedPatternCopy() override { return recordCopyReady ? recordCopy.get() : nullptr; }
    // The outputs are written only for a known item; with any other they keep what the caller had
    // in them.
    bool MapControllerItem (int inItem, int& outTrack, int& outChannel) override
    {
        if (controllerItems.count (inItem) == 0)
            return false;
        outTrack = controllerItems[inItem].first;
        outChannel = controllerItems[inItem].second;
        return true;
    }

    void PerformPatternEdit (const ZuKernelMessage&) override {}
    void PerformSongEdit (const ZuKernelMessage&) override {}
    void SaveCurrentPreset() override {}
    void OnKernelTracksLoaded (int inMask) override { tracksLoadedMask = inMask; }
    void OnKernelAllTracksState (int inMask) override { allTracksMask = inMask; }

    // The value is stored as well as recorded, so a later read sees the state after the undo, as
    // it would with the real processor.
    void SetParameterFromUndo (int inId, float inValue) override
    {
        undoValues.emplace_back (inId, inValue);
        values[inId] = inValue;
    }
    void OnPatternStoreChanged() override { ++storeChanges; }
};

class KernelEventDispatcherTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests may use the store
    // without checking it again.
    void SetUp() override
    {
        ASSERT_NE (host.store, nullptr);
        dispatcher = std::make_unique<VekKernelEventDispatcher> (&proxy, nullptr, nullptr, nullptr, &host);
    }

    // Stops the dispatcher while everything it was given pointers to still exists.
    void TearDown() override { dispatcher.reset(); }

    // Only accepted records are counted, because Drain waits until the dispatcher has received
    // that many. Records must go through here, or Drain may return too early.
    void Push (const KernelMessage& inRecord)
    {
        ASSERT_TRUE (proxy.PushToGui (inRecord));
        ++pushed;
    }

    void PushEvent (int inCode, const std::vector<int32_t>& inPayload)
    {
        Push (MakeRecord (EventHeader (inCode), inPayload));
    }

    // Every pushed record drained and handled on the message thread.
    void Drain()
    {
        // Receiving and handling are two stages. The dispatcher's thread takes records off the
        // ring and counts them, and the message thread handles them afterwards, so the loop below
        // empties the queue once the count is reached. The comparison is >= because answers from
        // FakeHost pass through the same ring without raising pushed.
        ASSERT_TRUE (PumpUntil ([this] { return dispatcher->GetMessagesReceived() >= pushed; }));
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    // Erase and copy lists often leave out the bank, or both bank and pattern, and the dispatcher
    // then reads these two parameters. Both count from zero, so (0, 2) is the pattern shown as A3.
    void SetCurrentPattern (int inBank, int inPattern)
    {
        host.values[3133] = static_cast<float> (inBank);
        host.values[3134] = static_cast<float> (inPattern);
    }

    // The order of declaration is also the order of lifetime: host keeps a reference to proxy, and
    // the dispatcher comes after everything it points to.
    AudioKernelProxy proxy;
    FakeHost host { proxy };
    FakeGui gui;
    RecordingListener listener;
    std::unique_ptr<VekKernelEventDispatcher> dispatcher;
    uint64_t pushed = 0;
};

// ---- the road to the message thread -------------------------------------------------

TEST_F (KernelEventDispatcherTest, RecordsReachTheListenersInOrder)
{
    // The interface has to be set before the first event is handled, since without one the event
    // would be dropped.
    dispatcher->SetGuiInterface (&gui);
    gui.AddKernelListener (23, &listener);

    constexpr int kCount = 600; // several passes of the thread's loop
    for (int i = 0; i < kCount; ++i)
        PushEvent (23, { i, i * 3 });
    Drain();

    ASSERT_EQ (listener.deliveries.size(), static_cast<size_t> (kCount));
    for (int i = 0; i < kCount; ++i)
    {
        const Delivery& d = listener.deliveries[static_cast<size_t> (i)];
        ASSERT_EQ (d.code, 23);
        // Listeners get integers from word 1 onward, as many as word 0 says. For i = 5 the record
        // is 16, header, 5, 15, so the event shows the header, 5, 15 and thirteen zeros.
        ASSERT_EQ (d.integers.size(), 16u); // word 0 = 16: header, payload, then zeros
        EXPECT_EQ (static_cast<uint32_t> (d.integers[0]), EventHeader (23));
        EXPECT_EQ (d.integers[1], i);
        EXPECT_EQ (d.integers[2], i * 3);
        EXPECT_EQ (d.integers[3], 0);
    }
}

TEST_F (KernelEventDispatcherTest, ABurstOfRecordsCostsTheMessageThreadOneMessage)
{
    dispatcher->SetGuiInterface (&gui);
    gui.AddKernelListener (23, &listener);
    // A playing transport: many level events arrive while the message
    // thread is busy elsewhere.
    for (int burst = 1; burst <= 2; ++burst)
    {
        // The test runs on the message thread and does not pump while it pushes, which is what
        // makes that thread busy. Only the receiving thread can make progress here.
        for (int i = 0; i < 150; ++i)
            PushEvent (23, { burst, i });
        // Sleeps instead of draining, so the posted message stays in the queue while all 150
        // records arrive. The wait is limited to about five seconds, and the assertion after it
        // reports a timeout.
        for (int waited = 0; dispatcher->GetMessagesReceived() < pushed && waited < 5000; waited += 2)
            juce::Thread::sleep (2);
        ASSERT_EQ (dispatcher->GetMessagesReceived(), pushed);
        // The count runs over the dispatcher's life. Handling the first message must allow a
        // second to be posted, so a flag left set after draining would leave the count at 1 and
        // the second burst undelivered.
        EXPECT_EQ (dispatcher->GetDrainMessagesPosted(), static_cast<uint64_t> (burst)) << "one message for the burst";
        Drain();
        ASSERT_EQ (listener.deliveries.size(), static_cast<size_t> (150 * burst));
    }
    // Everything arrived, each burst in ring order.
    for (size_t k = 0; k < listener.deliveries.size(); ++k)
    {
        // Record 150 is the first of the second burst, so it carries burst 2 and index 0.
        EXPECT_EQ (listener.deliveries[k].integers[1], static_cast<int> (k / 150) + 1);
        EXPECT_EQ (listener.deliveries[k].integers[2], static_cast<int> (k % 150));
    }
}

TEST_F (KernelEventDispatcherTest, WordZeroBeyondTheRecordIsCutAtItsEnd)
{
    dispatcher->SetGuiInterface (&gui);
    gui.AddKernelListener (25, &listener);

    struct Case
    {
        int32_t word0;
        size_t expectedCount;
    };
    // A record has 67 words and word 0 is not handed out, which leaves 66. A length of 67 is the
    // first to be cut and 66 the last to fit exactly, while a negative one must give no event at
    // all.
    const Case cases[] = { { 100000, 66 }, { 268, 66 }, { 67, 66 }, { 66, 66 }, { -5, 0 } };
    for (const Case& c : cases)
    {
        KernelMessage record = MakeRecord (EventHeader (25), {});
        // Each word holds its own index plus 1000, so the last integer delivered tells where
        // reading stopped: 1066 is word 66.
        for (int w = 2; w < KernelMessage::kWordCount; ++w)
            record.words[w] = 1000 + w;
        record.words[0] = c.word0;
        Push (record);
    }
    Drain();

    ASSERT_EQ (listener.deliveries.size(), std::size (cases) - 1); // the empty one has no code to read
    for (size_t i = 0; i + 1 < std::size (cases); ++i)
    {
        const auto& integers = listener.deliveries[i].integers;
        ASSERT_EQ (integers.size(), cases[i].expectedCount) << "word 0 = " << cases[i].word0;
        EXPECT_EQ (integers.back(), 1000 + 66); // the record's last word, nothing past it
    }
}

// In the header, bit 1 asks for the listeners and bit 2 for the host. The cases combine these with
// the range of the id and the presence of an editor, because each of the three can hold a notice
// back on its own.
TEST_F (KernelEventDispatcherTest, ParameterNoticesReachListenersAndHost)
{
    struct Case
    {
        int id;
        int bits;
        bool editor;
        bool toListeners;
        bool toHost;
    };
    const Case cases[] = {
        { 3116, 1, false, true, false },  // current instrument: even without an editor
        { 3790, 1, false, true, false },
        { 100, 1, false, false, false },  // other ids need an editor
        { 100, 1, true, true, false },
        { 5, 2, false, false, true },     // host bit: host parameters only
        { 768, 3, true, true, true },
        { 769, 2, true, false, false },
        { 3801, 0, false, false, false }, // no bit, no notice
    };
    for (const Case& c : cases)
    {
        host.listenerNotices.clear();
        host.hostNotices.clear();
        // Set again for each case, before its record is pushed, so the setting of the case before
        // does not carry over.
        dispatcher->SetGuiInterface (c.editor ? &gui : nullptr);
        // The id is split over two header bytes, low byte first: 3116 becomes 44 and 12, as 12 *
        // 256 + 44 = 3116.
        Push (MakeRecord (MakeKernelMessageHeader (kKernelMessageType_PARAMETER_CHANGED, c.id & 0xFF, c.id >> 8, c.bits),
                          { FloatBits (0.25f) }));
        Drain();
        EXPECT_EQ (host.listenerNotices.size(), c.toListeners ? 1u : 0u) << "id " << c.id;
        EXPECT_EQ (host.hostNotices.size(), c.toHost ? 1u : 0u) << "id " << c.id;
        // This holds even where no notice goes out, as for 3801 with no bit set.
        EXPECT_EQ (dispatcher->GetReportedValue (c.id), 0.25f) << "the mirror keeps every reported value";
        if (c.toListeners && ! host.listenerNotices.empty())
        {
            EXPECT_EQ (host.listenerNotices[0], std::make_pair (c.id, 0.25f));
        }
    }

    // Track masks use the same two header bytes, low byte first, so 0x01 and 0x80 make 0x8001: the
    // first and the last of sixteen tracks.
    Push (MakeRecord (MakeKernelMessageHeader (kKernelMessageType_PROGRAMS_LOADED, 0x01, 0x80, 0), {}));
    Push (MakeRecord (MakeKernelMessageHeader (kKernelMessageType_PROGRAMS_RUNNING, 0xFF, 0xFF, 0), {}));
    Drain();
    EXPECT_EQ (host.tracksLoadedMask, 0x8001);
    EXPECT_EQ (host.allTracksMask, 0xFFFF);
}

TEST_F (KernelEventDispatcherTest, EventsWithoutEditorAreDroppedAndMidiLearnSkipsListeners)
{
    gui.AddKernelListener (23, &listener);
    gui.AddKernelListener (24, &listener);
    // Without an editor the event is discarded and not kept: the deliveries are still empty at the
    // end of the test, after an interface has been set.
    PushEvent (23, { 1 });
    Drain();
    EXPECT_TRUE (listener.deliveries.empty());

    dispatcher->SetGuiInterface (&gui);
    Push (MakeRecord (EventHeader (24, 1, 60), {}));  // note 60
    Push (MakeRecord (EventHeader (24, 0, 7), {}));   // controller 7
    Push (MakeRecord (MakeKernelMessageHeader (kKernelMessageType_MIDI_ECHO, 0xFA, 0, 0), {}));          // start
    // 0x99 is a note-on for channel 10, with note and velocity in the next two header bytes. 0x12
    // below lacks the top bit that marks a status byte, so it must produce neither a message nor
    // activity; hence the two of each.
    Push (MakeRecord (MakeKernelMessageHeader (kKernelMessageType_MIDI_ECHO, 0x99, 60, 100), {}));       // pad note
    Push (MakeRecord (MakeKernelMessageHeader (kKernelMessageType_MIDI_ECHO, 0x12, 0, 0), {}));          // no status
    Drain();

    EXPECT_TRUE (listener.deliveries.empty());
    EXPECT_EQ (gui.midi.learnedNotes, std::vector<int> { 60 });
    EXPECT_EQ (gui.midi.learnedControllers, std::vector<int> { 7 });
    ASSERT_EQ (gui.midi.incoming.size(), 2u);
    EXPECT_TRUE (gui.midi.incoming[0].isMidiStart());
    EXPECT_TRUE (gui.midi.incoming[1].isNoteOn());
    EXPECT_EQ (gui.midi.incoming[1].getNoteNumber(), 60);
    EXPECT_EQ (gui.midi.activity, 2);
}

// ---- parameter edits -----------------------------------------------------------------

TEST_F (KernelEventDispatcherTest, AKnobDragBecomesOneUndoStepOnceTheValueSettles)
{
    constexpr int kId = 10;
    host.values[kId] = 0.3f;
    // The payload is the id, the value before the edit, the value now, and a flag that asks for a
    // host gesture. The second field, 0.2, is what undo has to restore.
    PushEvent (kKernelEvent_EDIT_START, { kId, FloatBits (0.2f), FloatBits (0.3f), 1 });
    Drain();
    EXPECT_EQ (host.gestureBegins, std::vector<int> { kId });
    EXPECT_TRUE (dispatcher->IsEditOpen (kId));

    // The value keeps moving for a while: no settle check yet. It moves
    // after every message, as a loaded machine may run two settle ticks
    // close together.
    const uint32_t movingSince = juce::Time::getMillisecondCounter();
    // Moves the value for three settle periods. Steps of 1e-5 are far larger than the float
    // spacing near 0.4, so each one is a real change, and a check that ignored movement would have
    // had time to fire.
    for (int step = 0; juce::Time::getMillisecondCounter() - movingSince < 3u * VekKernelEventDispatcher::kEditSettleMs; ++step)
    {
        host.values[kId] = 0.4f + 1.0e-5f * static_cast<float> (step);
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    EXPECT_TRUE (host.settleChecks.empty());
    host.values[kId] = 0.7f;

    ASSERT_TRUE (PumpUntil ([this] { return host.performed.size() == 1; }));
    // From here on the value rests, so one check with 0.7 goes out, FakeHost finds it unchanged
    // and answers EDIT_END, and that answer closes the edit and makes the step.
    EXPECT_EQ (host.settleChecks, (std::vector<std::pair<int, float>> { { kId, 0.7f } }));
    EXPECT_EQ (host.gestureEnds, std::vector<int> { kId });
    EXPECT_FALSE (dispatcher->IsEditOpen (kId));
    // -1 is what the dispatcher reports for an id with no open edit.
    EXPECT_EQ (dispatcher->GetEditStartValue (kId), -1.0f);
    EXPECT_EQ (host.performed[0], "Param 10");
    EXPECT_EQ (host.undoManager.getNumActionsInCurrentTransaction(), 1);

    host.Undo();
    host.Redo();
    // Two entries, not three: the first perform of the action must not set the value, since the
    // user's own edit already did. Undo then writes 0.2 and redo 0.7.
    EXPECT_EQ (host.undoValues, (std::vector<std::pair<int, float>> { { kId, 0.2f }, { kId, 0.7f } }));

    PumpFor (700); // the timer stopped: nothing more is asked
    EXPECT_EQ (host.settleChecks.size(), 1u);
}

TEST_F (KernelEventDispatcherTest, ASettleAnswerThatFindsTheValueMovingKeepsTheEditStart)
{
    constexpr int kId = 20;
    host.values[kId] = 0.4f;
    // The value moves between the check and the kernel's answer.
    host.onSettleCheck = [this] (int inId, float) {
        // The check is already recorded when the hook runs, so a size of 1 means the first one. It
        // asked about 0.4, finds 0.6 and gets an EDIT_START. The second asks about 0.6, which
        // holds, and gets the EDIT_END.
        if (host.settleChecks.size() == 1)
            host.values[inId] = 0.6f;
    };
    PushEvent (kKernelEvent_EDIT_START, { kId, FloatBits (0.1f), FloatBits (0.4f), 0 });
    ASSERT_TRUE (PumpUntil ([this] { return host.performed.size() == 1; }));

    EXPECT_EQ (host.settleChecks, (std::vector<std::pair<int, float>> { { kId, 0.4f }, { kId, 0.6f } }));
    EXPECT_TRUE (host.gestureBegins.empty()); // no gesture flag
    host.Undo();
    // The EDIT_START that answered the first check carried 0.6 as its start value. Taking it over
    // would make undo stop there instead of going back to 0.1.
    EXPECT_EQ (host.undoValues, (std::vector<std::pair<int, float>> { { kId, 0.1f } }));
}

// A refused check gets no answer, so the dispatcher has to read the return value and try again, or
// the edit and its host gesture would stay open.
TEST_F (KernelEventDispatcherTest, ASettleCheckTheKernelRingRefusesIsAskedAgain)
{
    constexpr int kId = 25;
    host.values[kId] = 0.4f;
    host.checksRefused = 2;
    PushEvent (kKernelEvent_EDIT_START, { kId, FloatBits (0.1f), FloatBits (0.4f), 1 });
    ASSERT_TRUE (PumpUntil ([this] { return host.performed.size() == 1; }));

    // Two refusals and one accepted attempt make three checks, all with the same resting value.
    EXPECT_EQ (host.settleChecks, (std::vector<std::pair<int, float>> (3, { kId, 0.4f })));
    EXPECT_EQ (host.gestureEnds, std::vector<int> { kId });
    EXPECT_FALSE (dispatcher->IsEditOpen (kId));
    host.Undo();
    EXPECT_EQ (host.undoValues, (std::vector<std::pair<int, float>> { { kId, 0.1f } }));
}

TEST_F (KernelEventDispatcherTest, EditEndMakesNoStepForUnchangedOrNonUndoableIds)
{
    // The two ids fail for different reasons. 30 ends at the 0.5 it started from, even though 0.9
    // was reported in between, so start is compared with end. 3500 really changes but is not
    // undoable.
    for (int id : { 30, 3500 })
    {
        PushEvent (kKernelEvent_EDIT_START, { id, FloatBits (0.5f), FloatBits (0.9f), 0 });
        PushEvent (kKernelEvent_EDIT_END, { id, FloatBits (id == 30 ? 0.5f : 0.9f) });
    }
    PushEvent (kKernelEvent_EDIT_END, { 31, FloatBits (0.9f) }); // never started
    // The gesture flag is set here on purpose: the empty gestureBegins below shows that this id is
    // turned away before anything is opened for it.
    PushEvent (kKernelEvent_EDIT_START, { 99999, FloatBits (0.5f), FloatBits (0.9f), 1 });
    Drain();
    EXPECT_TRUE (host.performed.empty());
    EXPECT_TRUE (host.gestureBegins.empty());
}

TEST_F (KernelEventDispatcherTest, ToggleIdsGetNoTimerAndSixClosesThreeAndFour)
{
    // These ids open their gestures at once but start no settle check, so their gestures have to
    // be closed by a later event on a related id.
    PushEvent (kKernelEvent_EDIT_START, { 3, FloatBits (0.0f), FloatBits (1.0f), 1 });
    PushEvent (kKernelEvent_EDIT_START, { 4, FloatBits (0.0f), FloatBits (1.0f), 1 });
    PushEvent (kKernelEvent_EDIT_START, { 109, FloatBits (0.0f), FloatBits (1.0f), 1 });
    Drain();
    EXPECT_EQ (host.gestureBegins, (std::vector<int> { 3, 4, 109 }));
    // The flags are set only after 3 and 4 were opened, so it is the event for 6 that finds them.
    // It ends both gestures and clears all three flags, its own included.
    host.toggleFlags = { 3, 4, 6 };

    PushEvent (kKernelEvent_EDIT_START, { 6, FloatBits (0.0f), FloatBits (1.0f), 1 });
    Drain();
    EXPECT_EQ (host.gestureEnds, (std::vector<int> { 3, 4 }));
    EXPECT_TRUE (host.toggleFlags.empty());
    EXPECT_EQ (host.gestureBegins.size(), 3u); // 6 set to exactly 1.0 opens no gesture
    EXPECT_FALSE (dispatcher->IsEditOpen (3));

    // 110 closes the gesture left open by 109 and opens its own, so the pair never has both open.
    PushEvent (kKernelEvent_EDIT_START, { 110, FloatBits (1.0f), FloatBits (0.0f), 1 });
    Drain();
    EXPECT_EQ (host.gestureEnds, (std::vector<int> { 3, 4, 109 }));
    EXPECT_EQ (host.gestureBegins.back(), 110);

    // Long enough for a settle check to appear if one of these edits had started the timer after
    // all.
    PumpFor (1200); // two settle periods
    EXPECT_TRUE (host.settleChecks.empty());
}

// ---- erase, copy, undo and redo ------------------------------------------------------

class StoreImage
{
public:
    // Keeps the raw bytes of the whole store, on the heap. The comparison is bytewise too, so a
    // change in any field, and not just in the velocities the tests look at, shows up.
    explicit StoreImage (const PatternStore& inStore) : mBytes (new uint8_t[kPatternStoreSize])
    {
        std::memcpy (mBytes.get(), &inStore, kPatternStoreSize);
    }
    bool Matches (const PatternStore& inStore) const { return std::memcmp (mBytes.get(), &inStore, kPatternStoreSize) == 0; }

private:
    std::unique_ptr<uint8_t[]> mBytes;
};

TEST_F (KernelEventDispatcherTest, EraseAndCopyAreOneUndoStepEachAndUndoRedoRestoreTheStore)
{
    PatternStore& store = *host.store;
    SetCurrentPattern (0, 2);
    // Maps the item in the motion erase below to track 0 and channel 24, leaving channel 3 of the
    // same track as the one that must survive.
    host.controllerItems[527] = { 0, 24 };
    for (int track : { 0, 5 })
        for (int step = 0; step < 16; step += 4)
        {
            // Tracks 0 and 5 get hits and motion on steps 0, 4, 8 and 12. Two tracks are needed to
            // show that erasing one pad leaves the other alone.
            SetStepVelocity (store, 0, 2, step, track, 100);
            SetStepChannelValue (store, 3, 0, 2, track, step, 0, 0.5f);
            SetStepChannelValue (store, 24, 0, 2, track, step, 0, 0.25f);
            // The mask has one bit for each channel, so channel 3 is 0x8 and channel 24 is
            // 0x1000000. It is kept apart from the values, so both have to be written.
            UpdateStepChannelMask (store, 0, 2, track, step, uint64_t { 1 } << 3, 0.5f);
            UpdateStepChannelMask (store, 0, 2, track, step, uint64_t { 1 } << 24, 0.25f);
        }
    SetStepVelocity (store, 1, 4, 0, 9, 90); // something in bank B

    struct Case
    {
        int code;
        std::vector<int32_t> payload;
        const char* name;
        std::function<bool (const PatternStore&)> changed;
    };
    // Builds a test for the velocity of one track at step 0. The three indices are captured by
    // value, so the returned function stays valid after this lambda has ended.
    const auto velocity = [] (int b, int p, int t) {
        return [b, p, t] (const PatternStore& s) { return GetStepVelocity (s, b, p, 0, t); };
    };
    // Payloads are pairs of kind and index: 1 pad, 2 pattern, 3 bank, 4 motion item. A copy gives
    // the source pairs and then the destination, and a missing bank means the current one. So
    // 2,2,3,1,2,0 copies pattern 2 of the current bank to pattern 0 of bank 1. Names count from
    // one, which turns pattern 7 into A8.
    const std::vector<Case> cases = {
        { 40, { 1, 5 }, "Erase Pad 6", [=] (const PatternStore& s) { return velocity (0, 2, 5) (s) == 0 && velocity (0, 2, 0) (s) == 100; } },
        { 40, { 2, 2 }, "Erase Pattern A3", [=] (const PatternStore& s) { return velocity (0, 2, 0) (s) == 0; } },
        { 40, { 3, 1 }, "Erase Bank B", [=] (const PatternStore& s) { return velocity (1, 4, 9) (s) == 0; } },
        { 40, { 4, 527 }, "Erase Motion Param 527",
          [] (const PatternStore& s) { return ! IsChannelUsedInTrack (s, 0, 2, 0, 24) && IsChannelUsedInTrack (s, 0, 2, 0, 3); } },
        { 41, { 2, 2, 2, 7 }, "Copy Pattern A3 to A8", [=] (const PatternStore& s) { return velocity (0, 7, 5) (s) == 100; } },
        { 41, { 2, 2, 3, 1, 2, 0 }, "Copy Pattern A3 to B1", [=] (const PatternStore& s) { return velocity (1, 0, 5) (s) == 100; } },
        { 41, { 3, 0, 2, 2, 3, 3, 2, 15 }, "Copy Pattern A3 to D16", [=] (const PatternStore& s) { return velocity (3, 15, 0) (s) == 100; } },
        { 41, { 3, 0, 3, 2 }, "Copy Bank A to C", [=] (const PatternStore& s) { return velocity (2, 2, 5) (s) == 100; } },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case ends with an undo, so this image is equal to the prepared store every time and
        // the cases do not depend on their order.
        const StoreImage before (store);
        const size_t performedBefore = host.performed.size();
        host.refreshes.clear();

        PushEvent (c.code, c.payload);
        Drain();
        // The list of performed steps does not shrink on undo, so growth by exactly one is what
        // shows a single new step.
        ASSERT_EQ (host.performed.size(), performedBefore + 1);
        EXPECT_EQ (host.performed.back(), c.name);
        EXPECT_TRUE (c.changed (store));
        const StoreImage after (store);

        // A payload of 1 means undo and 2 means redo. Both arrive as kernel events, so the whole
        // way through the dispatcher is covered.
        PushEvent (kKernelEvent_UNDO_REDO, { 1 });
        Drain();
        EXPECT_TRUE (before.Matches (store));
        PushEvent (kKernelEvent_UNDO_REDO, { 2 });
        Drain();
        EXPECT_TRUE (after.Matches (store));
        PushEvent (kKernelEvent_UNDO_REDO, { 1 }); // leave the fixture's content for the next case
        Drain();
        EXPECT_TRUE (before.Matches (store));
    }
    EXPECT_GT (host.storeChanges, 0);
}

TEST_F (KernelEventDispatcherTest, EraseResendsTheMotionInUseAndEmptyEditsMakeNoStep)
{
    PatternStore& store = *host.store;
    SetCurrentPattern (0, 2);
    // Only channel 3 of track 5 has motion, so erasing pad 5 must ask for exactly one refresh, (5,
    // 3). A refresh for an unused channel would lengthen the list.
    SetStepChannelValue (store, 3, 0, 2, 5, 0, 0, 0.5f);
    UpdateStepChannelMask (store, 0, 2, 5, 0, uint64_t { 1 } << 3, 0.5f);

    PushEvent (40, { 1, 5 });
    Drain();
    EXPECT_EQ (host.refreshes, (std::vector<std::pair<int, int>> { { 5, 3 } }));
    ASSERT_EQ (host.performed.size(), 1u);


    // Nothing left to erase, and lists that say too little: no undo step.
    PushEvent (40, { 1, 5 });
    PushEvent (40, { 1, 16 });
    // These two lists name a source and end there: pattern 3 alone, then bank 1 with pattern 4.
    // Without a destination nothing may be copied.
    PushEvent (41, { 2, 3 });
    PushEvent (41, { 3, 1, 2, 4 });
    PushEvent (41, { 2, 3, 3, 9, 2, 1 }); // bank out of range
    Drain();
    EXPECT_EQ (host.performed.size(), 1u);
}

TEST (KernelUndoActions, AMemoryBlockActionHoldsOnlyTheChangedBlocks)
{
    struct Target : KernelUndoTargetInterface
    {
        void SetParameterFromUndo (int, float) override {}
        void OnPatternStoreChanged() override { ++changes; }
        int changes = 0;
    } target;
    std::unique_ptr<PatternStore> store = CreatePatternStore();
    ASSERT_NE (store, nullptr);
    const StoreImage before (*store);

    // The range spans a whole pattern but the edit sets a single velocity, so holding the full
    // range would break the limit on held bytes below.
    VekMemoryBlockAction action (target, *store, PatternOffset (1, 3), kRecallPatternSize,
                                 [] (PatternStore& s) { SetStepVelocity (s, 1, 3, 10, 7, 64); }, "Edit");
    ASSERT_TRUE (action.perform());
    EXPECT_LE (action.GetHeldByteCount(), 4 * VekMemoryBlockAction::kCompareBlockBytes); // cell block + header block, twice
    const StoreImage after (*store);
    ASSERT_TRUE (action.undo());
    EXPECT_TRUE (before.Matches (*store));
    ASSERT_TRUE (action.perform());
    EXPECT_TRUE (after.Matches (*store));
    // Perform, undo and redo each tell the target once.
    EXPECT_EQ (target.changes, 3);

    VekMemoryBlockAction nothing (target, *store, PatternOffset (0, 0), kRecallPatternSize, [] (PatternStore&) {}, "None");
    // An edit that changes nothing must report failure, as the undo manager then drops the action.
    EXPECT_FALSE (nothing.perform());
}

// An undo target that takes every change and does nothing with it: for the
// actions' own effect on the store.
struct IgnoringUndoTarget : KernelUndoTargetInterface
{
    void SetParameterFromUndo (int, float) override {}
    void OnPatternStoreChanged() override {}
};

// An edit that swaps two patterns far apart keeps what it changed and only
// that: the patterns between, named untouched, are neither read nor written
// (they stay untouched), and undo and redo put back both ends.
TEST (KernelUndoActions, AnEditOfTwoPatternsLeavesThoseBetweenUntouched)
{
    IgnoringUndoTarget target;
    std::unique_ptr<PatternStore> store = CreateSparsePatternStore();
    ASSERT_NE (store, nullptr);
    // This pattern was never written, so a positive answer means the system cannot tell touched
    // memory from untouched, and the checks at the end would fail for no fault of the action.
    if (PatternCellsMayHoldData (*store, 1, 7))
        GTEST_SKIP() << "the page table cannot be read here";
    MakeResidentForWrite (*store, 1, 0);
    SetStepVelocity (*store, 1, 0, 4, 1, 70);

    // Bit bank * kPatternsPerBank + pattern stands for a pattern, so with bank 1 the loop sets the
    // bits from kPatternsPerBank + 1 to kPatternsPerBank + 14 and leaves out both ends.
    uint64_t between = 0;
    for (int pattern = 1; pattern < 15; ++pattern)
        between |= uint64_t {1} << (kPatternsPerBank + pattern);
    // The range has to cover the bank because its first and last pattern change; the mask is what
    // tells the action to pass over the fourteen between them.
    VekMemoryBlockAction swap (
        target, *store, PatternOffset (1, 0), kRecallBankSize,
        [] (PatternStore& ioStore) {
            // Pattern 15 has not been used yet and must be made ready before it is written.
            // Pattern 0 was prepared above.
            MakeResidentForWrite (ioStore, 1, 15);
            auto held = std::make_unique<RecallPattern>();
            std::memcpy (held.get(), &ioStore.mPatterns[1][0], sizeof (RecallPattern));
            std::memcpy (&ioStore.mPatterns[1][0], &ioStore.mPatterns[1][15], sizeof (RecallPattern));
            std::memcpy (&ioStore.mPatterns[1][15], held.get(), sizeof (RecallPattern));
        },
        "Swap", between);
    ASSERT_TRUE (swap.perform());
    EXPECT_EQ (GetStepVelocity (*store, 1, 15, 4, 1), 70);
    // Twice the limit for an edit of one pattern, since two patterns change here. Holding the
    // whole bank would go far beyond it.
    EXPECT_LE (swap.GetHeldByteCount(), 8 * VekMemoryBlockAction::kCompareBlockBytes);
    ASSERT_TRUE (swap.undo());
    EXPECT_EQ (GetStepVelocity (*store, 1, 0, 4, 1), 70);
    EXPECT_EQ (GetStepVelocity (*store, 1, 15, 4, 1), 0);
    ASSERT_TRUE (swap.perform());
    EXPECT_EQ (GetStepVelocity (*store, 1, 15, 4, 1), 70);
    EXPECT_EQ (GetStepVelocity (*store, 1, 0, 4, 1), 0);
    for (int pattern = 1; pattern < 15; ++pattern)
        EXPECT_FALSE (PatternCellsMayHoldData (*store, 1, pattern)) << pattern;
}

// A record session over a store whose unused patterns were never written:
// neither the session's snapshot nor its undo reads or writes those patterns
// (they stay untouched), and the undo puts back what the recording changed,
// in a pattern with cells before and in one without.
TEST (KernelUndoActions, ARecordSessionLeavesUntouchedPatternsUntouched)
{
    IgnoringUndoTarget target;
    std::unique_ptr<PatternStore> store = CreateSparsePatternStore();
    ASSERT_NE (store, nullptr);
    // As in the test before, a pattern that was never written must read as untouched, or the final
    // checks mean nothing.
    if (PatternCellsMayHoldData (*store, 3, 3))
        GTEST_SKIP() << "the page table cannot be read here";
    MakeResidentForWrite (*store, 0, 0);
    SetStepVelocity (*store, 0, 0, 4, 1, 70);
    // Has to be taken before the recording writes, since it is the state that undo goes back to.
    std::unique_ptr<PatternStore> copy = CopyPatternStore (*store); // as the copier leaves it

    std::unique_ptr<VekRecordAction> session = VekRecordAction::Create (target, *store, *copy);
    ASSERT_NE (session, nullptr);
    // Runs before there is anything recorded, so it has to succeed without a difference between
    // store and copy.
    ASSERT_TRUE (session->perform());
    MakeResidentForWrite (*store, 2, 6); // the recording switched there
    SetStepVelocity (*store, 0, 0, 8, 1, 90);
    SetStepVelocity (*store, 2, 6, 1, 5, 100);
    // What was recorded exists only in the store at this point, so undo must keep it before
    // restoring the copy; the redo below depends on that.
    ASSERT_TRUE (session->undo());
    EXPECT_EQ (GetStepVelocity (*store, 0, 0, 4, 1), 70);
    EXPECT_EQ (GetStepVelocity (*store, 0, 0, 8, 1), 0);
    EXPECT_EQ (GetStepVelocity (*store, 2, 6, 1, 5), 0);
    // Starts at 1 because pattern 0 of bank 0 was used from the beginning, and passes over pattern
    // 6 of bank 2, which the recording touched. Index divided by kPatternsPerBank gives the bank,
    // the remainder the pattern.
    for (int index = 1; index < kPatternCount; ++index)
        if (index != 2 * kPatternsPerBank + 6)
            EXPECT_FALSE (PatternCellsMayHoldData (*store, index / kPatternsPerBank, index % kPatternsPerBank)) << index;
    ASSERT_TRUE (session->perform());
    EXPECT_EQ (GetStepVelocity (*store, 2, 6, 1, 5), 100) << "redo";
    EXPECT_EQ (GetStepVelocity (*store, 0, 0, 8, 1), 90);
}

// ---- recording snapshot --------------------------------------------------------------

TEST_F (KernelEventDispatcherTest, RecordStepWaitsForTheCopyKeepingTheOrder)
{
    // Two listeners are registered so that the order can be seen: 42 is the code of the snapshot
    // event itself, and 11 an ordinary event pushed behind it.
    dispatcher->SetGuiInterface (&gui);
    gui.AddKernelListener (42, &listener);
    gui.AddKernelListener (11, &listener);
    // However slow the machine, the wait here never runs out (giving up is
    // the next test's).
    dispatcher->SetRecordCopyTimeout (600000);

    host.recordCopy = CreatePatternStore();
    ASSERT_NE (host.recordCopy, nullptr);
    const StoreImage atRecordStart (*host.store);
    // The copy is complete from the start but stays hidden behind recordCopyReady, so the test
    // decides when the wait ends.
    std::memcpy (host.recordCopy.get(), host.store.get(), kPatternStoreSize);

    PushEvent (kKernelEvent_RECORD_SNAPSHOT, {});
    PushEvent (11, { 4 });
    Drain();
    // Gives the dispatcher time to look for the copy several times; had it gone ahead without one,
    // the three checks below would show it.
    PumpFor (250);
    EXPECT_TRUE (dispatcher->IsWaitingForRecordCopy());
    EXPECT_TRUE (listener.deliveries.empty()); // what came after waits too
    EXPECT_TRUE (host.performed.empty());

    host.recordCopyReady = true;
    ASSERT_TRUE (PumpUntil ([this] { return ! dispatcher->IsWaitingForRecordCopy(); }));
    // Once the copy is there the undo step is made, and the held records follow in the order they
    // were pushed.
    ASSERT_EQ (host.performed, std::vector<juce::String> { "Record Session" });
    ASSERT_EQ (listener.deliveries.size(), 2u);
    EXPECT_EQ (listener.deliveries[0].code, 42);
    EXPECT_EQ (listener.deliveries[1].code, 11);

    // The recording writes the store; undo puts back the state at its start.
    SetStepVelocity (*host.store, 2, 5, 3, 1, 120);
    // Taken before the undo, because redo has to bring back what was written after the step was
    // performed.
    const StoreImage recorded (*host.store);
    host.Undo();
    EXPECT_TRUE (atRecordStart.Matches (*host.store));
    host.Redo();
    EXPECT_TRUE (recorded.Matches (*host.store));
}

TEST_F (KernelEventDispatcherTest, RecordStepGivesUpWhenTheCopyNeverComes)
{
    dispatcher->SetGuiInterface (&gui);
    gui.AddKernelListener (11, &listener);
    // Short, so that giving up is reached quickly. The copy is never made ready in this test, so
    // the wait can end in no other way.
    dispatcher->SetRecordCopyTimeout (300);

    PushEvent (kKernelEvent_RECORD_SNAPSHOT, {});
    PushEvent (11, { 4 });
    Drain();
    ASSERT_TRUE (PumpUntil ([this] { return ! dispatcher->IsWaitingForRecordCopy(); }));
    EXPECT_TRUE (host.performed.empty());
    ASSERT_EQ (listener.deliveries.size(), 1u); // held records go on after giving up
    EXPECT_EQ (listener.deliveries[0].code, 11);
}

// ---- lifetime ------------------------------------------------------------------------

TEST (KernelEventDispatcherLifetime, TheThreadStopsAtOnceAndLateRecordsAreDropped)
{
    // Declared before the dispatcher, so proxy and host outlive it, and host can still be
    // inspected after the dispatcher is gone.
    AudioKernelProxy proxy;
    FakeHost host (proxy);
    auto dispatcher = std::make_unique<VekKernelEventDispatcher> (&proxy, nullptr, nullptr, nullptr, &host);
    EXPECT_TRUE (dispatcher->IsDispatching());

    // Offers as many records as the ring has slots, without checking the result, since the thread
    // reads at the same time. Id 3116 is used because its notices go out without an editor, so any
    // record handled late would be counted.
    for (int i = 0; i < AudioKernelProxy::kKernelToGuiSlots; ++i)
        proxy.PushToGui (MakeRecord (MakeKernelMessageHeader (kKernelMessageType_PARAMETER_CHANGED, 3116 & 0xFF, 3116 >> 8, 1),
                                     { FloatBits (0.5f) }));
    // Waits for the first record only, so the stop is likely to come while others are still on
    // their way.
    ASSERT_TRUE (PumpUntil ([&] { return dispatcher->GetMessagesReceived() > 0; }));

    EXPECT_TRUE (dispatcher->StopDispatching());
    EXPECT_FALSE (dispatcher->IsDispatching());
    // Destroyed while messages meant for it may still be queued; handling one of them must not
    // reach the dead object.
    dispatcher.reset();

    // Records posted before the stop still sit in the message queue.
    const size_t noticed = host.listenerNotices.size();
    PumpFor (100);
    EXPECT_EQ (host.listenerNotices.size(), noticed);

    // Without a ring no thread runs at all.
    VekKernelEventDispatcher idle (nullptr, nullptr, nullptr, nullptr, &host);
    EXPECT_FALSE (idle.IsDispatching());
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
