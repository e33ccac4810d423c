// The GUI message bus and the editor base on it, without drawing.

#include "editor_test_support.h"
#include "gui/editor/zu_parameter_messenger.h"

#include <functional>
#include <string>
#include <thread>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Listeners that write into one shared log are registered with a ZuParameterMessenger, and the
// whole log is compared, which checks order, count and channel at once. Immediate sends are
// delivered within the call, while posted ones stay queued until PumpMessages runs the message
// loop, so a test can look at the state in between. Messages are passed as raw pointers that the
// bus then owns, and a message that counts its own destruction shows when each is freed. The later
// tests drive a plain editor core over fake processor services and fake bubbles, reading the
// results from what the fakes recorded.
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment (new GuiLibraryEnvironment());

// Records every call as "name:id=value" into a shared log.
struct LoggingListener : ZuParameterListener, ZuGuiMessageListener, ZuKernelListener
{
    // The log is held by reference and must outlive the listener. Sharing one log is what makes
    // the order between listeners visible.
    LoggingListener (std::string inName, std::vector<std::string>& ioLog) : name (std::move (inName)), log (ioLog) {}
    void ParameterChanged (int inId, float inValue) override
    {
        // The cast drops any fraction, so the tests send whole numbers: 1.0 on id 5 is logged as
        // "a:5=1".
        log.push_back (name + ":" + std::to_string (inId) + "=" + std::to_string (static_cast<int> (inValue)));
        // Runs after the entry is written but still inside the delivery, which lets a test change
        // the registrations halfway through.
        if (onCall)
            onCall();
    }
    void SecondaryParameterChanged (int inId, float inValue) override
    {
        log.push_back (name + ":second " + std::to_string (inId) + "=" + std::to_string (static_cast<int> (inValue)));
    }
    // Reads the message without deleting it, since the bus frees it after the last listener.
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override
    {
        log.push_back (name + ":gui " + std::to_string (inType) + "/" + std::to_string (inMessage->GetInt (0)));
    }
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override
    {
        // Shows the second integer, or -1 when the event carries fewer than two, so a short event
        // is never read past its count.
        log.push_back (name + ":kernel " + std::to_string (inEvent.code) + "/"
                       + std::to_string (inEvent.integerCount > 1 ? inEvent.integers[1] : -1));
    }
    std::string name;
    std::vector<std::string>& log;
    std::function<void()> onCall;
};

// Counts its own destruction.
struct CountedMessage : ZuGuiMessage
{
    // The counter belongs to the test and has to outlive the message, even one that is freed along
    // with the bus.
    CountedMessage (int inValue, int& ioDeleted) : ZuGuiMessage (0, 1), deleted (ioDeleted) { SetInt (0, inValue); }
    ~CountedMessage() override { ++deleted; }
    int& deleted;
};

// The 2 passed along is the number of integers that follow word 0, so inWord2 becomes integers[1],
// the one LoggingListener prints. The caller gets a raw pointer and must hand it to the bus, which
// deletes it.
ZuKernelMessage* MakeKernelMessage (int inWord2)
{
    KernelMessage record;
    record.Clear();
    record.words[0] = 8;
    record.words[1] = 83;
    record.words[2] = inWord2;
    return new ZuKernelMessage (record, 2);
}

TEST (MessageBus, ListenersOfAKeyAreCalledInRegistrationOrderOncePerRegistration)
{
    std::vector<std::string> log;
    LoggingListener a ("a", log), b ("b", log), c ("c", log);
    ZuParameterMessenger bus;
    bus.AddParameterListener (5, &a);
    bus.AddParameterListener (5, &b);
    bus.AddParameterListener (6, &c);
    bus.AddParameterListener (5, &a); // a second registration of the same pair

    bus.DispatchParameterChange (5, 1.0f);
    // The second registration of a keeps its own place after b instead of being merged with the
    // first.
    EXPECT_EQ (log, (std::vector<std::string> { "a:5=1", "b:5=1", "a:5=1" }));

    log.clear();
    bus.RemoveParameterListener (5, &a); // one removal takes both pairs
    bus.RemoveParameterListener (5, &c); // not registered under 5: nothing
    bus.DispatchParameterChange (5, 2.0f);
    bus.DispatchParameterChange (6, 3.0f);
    // The removal of c under 5 left its registration under 6 alone, so it still hears that id.
    EXPECT_EQ (log, (std::vector<std::string> { "b:5=2", "c:6=3" }));
}

TEST (MessageBus, IdsFrom100000UpReachTheSecondChannelOfTheirBaseId)
{
    std::vector<std::string> log;
    LoggingListener a ("a", log);
    ZuParameterMessenger bus;
    bus.AddParameterListener (3, &a);
    bus.AddParameterListener (99999, &a);
    // 100003 - 100000 = 3, so this arrives at the listener of id 3 through its second method.
    // 99999 is the highest id that still counts as a plain one.
    bus.DispatchParameterChange (100003, 7.0f);
    bus.DispatchParameterChange (99999, 8.0f);
    bus.DispatchParameterChange (3, 9.0f);
    EXPECT_EQ (log, (std::vector<std::string> { "a:second 3=7", "a:99999=8", "a:3=9" }));
}

TEST (MessageBus, MessagesBelongToTheBusAndAreDeletedAfterTheirLastListener)
{
    std::vector<std::string> log;
    LoggingListener a ("a", log), b ("b", log);
    int deleted = 0;
    ZuParameterMessenger bus;
    bus.AddGuiMessageListener (17, &a);
    bus.AddGuiMessageListener (17, &b);

    bus.PostGuiMessage (17, new CountedMessage (4, deleted), true);
    EXPECT_EQ (log, (std::vector<std::string> { "a:gui 17/4", "b:gui 17/4" }));
    // Freed once after both listeners, not once per listener.
    EXPECT_EQ (deleted, 1);

    // Without a listener the bus still owns the message and has to free it, or it would leak.
    bus.PostGuiMessage (25, new CountedMessage (5, deleted), true); // nobody listens to 25
    EXPECT_EQ (deleted, 2);

    bus.PostGuiMessage (17, new CountedMessage (6, deleted), false);
    EXPECT_EQ (deleted, 2) << "a posted message waits for the message loop";
    PumpMessages();
    EXPECT_EQ (deleted, 3);
    EXPECT_EQ (log.back(), "b:gui 17/6");

    // A kernel event through the send operation: delivered, deleted, pointer nulled.
    bus.AddKernelListener (40, &a);
    ZuKernelMessage* message = MakeKernelMessage (12);
    // Takes the address of the pointer so that it can null the caller's copy, which would
    // otherwise point to a deleted message.
    bus.DispatchKernelMessage (40, &message);
    EXPECT_EQ (message, nullptr);
    // The 40 is the key used for the dispatch, not word 0 of the record, which is 8.
    EXPECT_EQ (log.back(), "a:kernel 40/12");
}

TEST (MessageBus, PostedDeliveriesKeepTheirOrderAndAnImmediateOneJumpsTheQueue)
{
    std::vector<std::string> log;
    LoggingListener a ("a", log);
    int deleted = 0;
    ZuParameterMessenger bus;
    bus.AddParameterListener (9, &a);
    bus.AddGuiMessageListener (2, &a);
    bus.AddKernelListener (41, &a);

    // Three kinds of delivery are posted in turn to show that they share one queue: afterwards
    // they arrive in just this order.
    bus.PostParameterChange (9, 1.0f, false);
    bus.PostGuiMessage (2, new CountedMessage (1, deleted), false);
    bus.PostKernelMessage (41, MakeKernelMessage (5), false);
    // Delivered inside this call, ahead of the three that wait.
    bus.PostGuiMessage (2, new CountedMessage (2, deleted), true);
    EXPECT_EQ (log, (std::vector<std::string> { "a:gui 2/2" }));
    PumpMessages();
    EXPECT_EQ (log, (std::vector<std::string> { "a:gui 2/2", "a:9=1", "a:gui 2/1", "a:kernel 41/5" }));
    EXPECT_EQ (deleted, 2);
}

TEST (MessageBus, AListenerMayRemoveListenersOfTheKeyBeingDelivered)
{
    std::vector<std::string> log;
    LoggingListener a ("a", log), b ("b", log), c ("c", log);
    ZuParameterMessenger bus;
    bus.AddParameterListener (1, &a);
    bus.AddParameterListener (1, &b);
    bus.AddParameterListener (1, &c);
    // a takes itself and c off during its own delivery.
    a.onCall = [&] {
        bus.RemoveParameterListener (1, &a);
        bus.RemoveParameterListener (1, &c);
    };
    bus.DispatchParameterChange (1, 1.0f);
    EXPECT_EQ (log, (std::vector<std::string> { "a:1=1", "b:1=1" })) << "a removed listener is not called afterwards";
    EXPECT_EQ (bus.GetParameterListenerCount (1), 1);

    log.clear();
    bus.DispatchParameterChange (1, 2.0f);
    EXPECT_EQ (log, (std::vector<std::string> { "b:1=2" }));
}

TEST (MessageBus, MessagesStillQueuedWhenTheBusGoesAreFreedNotDelivered)
{
    std::vector<std::string> log;
    LoggingListener a ("a", log);
    // Declared outside the block below, because the message adds to it when the bus is destroyed.
    int deleted = 0;
    {
        ZuParameterMessenger bus;
        bus.AddGuiMessageListener (3, &a);
        bus.PostGuiMessage (3, new CountedMessage (1, deleted), false);
    }
    // Whatever the loop still holds for the destroyed bus must neither reach the listener nor free
    // the message a second time.
    PumpMessages();
    EXPECT_TRUE (log.empty());
    EXPECT_EQ (deleted, 1);
}

TEST (MessageBus, WorkerThreadsPostAndTheMessageThreadDelivers)
{
    std::vector<std::string> log;
    LoggingListener a ("a", log);
    int deleted = 0;
    ZuParameterMessenger bus;
    bus.AddGuiMessageListener (40, &a);
    std::thread worker ([&] {
        for (int i = 0; i < 3; ++i)
            bus.PostGuiMessage (40, new CountedMessage (i, deleted), false);
    });
    // With the worker finished, an empty log proves that nothing was delivered on its thread. It
    // also means the unguarded log is written by the message thread alone.
    worker.join();
    EXPECT_TRUE (log.empty());
    PumpMessages();
    EXPECT_EQ (log, (std::vector<std::string> { "a:gui 40/0", "a:gui 40/1", "a:gui 40/2" }));
    EXPECT_EQ (deleted, 3);
}

// ---------------------------------------------------------------- editor base

struct EditorBaseFixture : ::testing::Test
{
    // Both fakes are declared before the editor, which is built on them and is destroyed before
    // them.
    FakeProcessorServices processor;
    FakeBubbles bubbles;
    PlainEditorCore editor { processor, &bubbles };
    juce::Component target;
};

TEST_F (EditorBaseFixture, MidiBubblesTakePrecedenceOverTheValueAndTextBubbles)
{
    editor.ShowParameterBubble (39, &target);
    EXPECT_TRUE (bubbles.visible[kEditorBubble_PARAMETER]);
    EXPECT_EQ (bubbles.bound[kEditorBubble_PARAMETER], 39);
    EXPECT_EQ (bubbles.placedAt[kEditorBubble_PARAMETER], &target);

    editor.ShowMidiCcBubble (40, &target);
    EXPECT_FALSE (bubbles.visible[kEditorBubble_PARAMETER]);
    EXPECT_TRUE (bubbles.visible[kEditorBubble_MIDI_CC]);
    EXPECT_EQ (bubbles.bound[kEditorBubble_MIDI_CC], 40);

    editor.ShowParameterBubble (41, &target);
    editor.ShowStringBubble ("hello", &target);
    // Hiding the parameter bubble left its binding in place, so 39 is still there; the refused
    // call for 41 did not replace it.
    EXPECT_EQ (bubbles.bound[kEditorBubble_PARAMETER], 39) << "nothing changes while a MIDI bubble is open";
    EXPECT_FALSE (bubbles.visible[kEditorBubble_STRING]);

    editor.ShowMidiNoteBubble (42, &target);
    EXPECT_FALSE (bubbles.visible[kEditorBubble_MIDI_CC]) << "the other MIDI bubble is hidden";
    EXPECT_TRUE (bubbles.visible[kEditorBubble_MIDI_NOTE]);

    editor.ShowMidiNoteBubble (-1, &target);
    EXPECT_FALSE (bubbles.visible[kEditorBubble_MIDI_CC]);
    EXPECT_TRUE (bubbles.visible[kEditorBubble_MIDI_NOTE]) << "a negative id only hides the others";

    // Closing the last MIDI bubble lifts the precedence, so the same text that was refused above
    // now shows.
    editor.HideMidiNoteBubble();
    editor.ShowStringBubble ("hello", &target);
    EXPECT_TRUE (bubbles.visible[kEditorBubble_STRING]);
    EXPECT_EQ (bubbles.text, "hello");
    editor.HideStringBubble();
    EXPECT_FALSE (bubbles.visible[kEditorBubble_STRING]);
    EXPECT_EQ (bubbles.text, "");

    // Hiding it by its own call also clears the binding, unlike the hiding done by a MIDI bubble.
    editor.HideParameterBubble();
    EXPECT_EQ (bubbles.bound[kEditorBubble_PARAMETER], -1);
}

TEST_F (EditorBaseFixture, RefusedOrEmptyBubblesShowNothing)
{
    editor.ShowMidiCcBubble (3124, &target); // the pad mode cannot be learned
    EXPECT_FALSE (bubbles.visible[kEditorBubble_MIDI_CC]);
    // The refusal comes before binding and placing, so both keep their initial values. The empty
    // text below is noticed later, when the bubble has already been bound and placed.
    EXPECT_EQ (bubbles.bound[kEditorBubble_MIDI_CC], -1);
    EXPECT_EQ (bubbles.placedAt[kEditorBubble_MIDI_CC], nullptr) << "nothing at all happens";

    processor.texts[50] = "";
    editor.ShowParameterBubble (50, &target);
    EXPECT_EQ (bubbles.bound[kEditorBubble_PARAMETER], 50) << "bound and placed";
    EXPECT_EQ (bubbles.placedAt[kEditorBubble_PARAMETER], &target);
    EXPECT_FALSE (bubbles.visible[kEditorBubble_PARAMETER]) << "but left hidden without a text";
}

TEST_F (EditorBaseFixture, TheBaseOnlyReportsGesturesAndSettingsKeepTheirDefaults)
{
    editor.SetParameter (0, 39, 0.5f, true);
    editor.SetParameter (2, 39, 0.6f, true);
    editor.SetParameter (1, 39, 0.7f, true);
    // The calls with 0 and 1 as first argument are reported as gestures; the one with 2 leaves no
    // trace.
    EXPECT_EQ (processor.gestures, (std::vector<std::pair<int, int>> { { 39, 0 }, { 39, 1 } }));
    EXPECT_TRUE (processor.values.empty()) << "the base sets no value";
    EXPECT_EQ (editor.GetSetting ("k", "fallback"), "fallback");
    // The base keeps no settings: the 3 is dropped, and the read returns its own default of 7.
    editor.SetIntSetting ("k", 3);
    EXPECT_EQ (editor.GetIntSetting ("k", 7), 7);
}

TEST_F (EditorBaseFixture, TheControllerShiftFunctionIsPostedNotAtOnce)
{
    struct ShiftListener : ZuGuiMessageListener
    {
        std::vector<std::pair<int, int>> pairs;
        void HandleGuiMessage (int, ZuGuiMessage* inMessage) override
        {
            // The numbers are copied out during the delivery, because the message is deleted once
            // its listeners have been called.
            if (dynamic_cast<ZuGuiMessageWithMultipleString*> (inMessage) != nullptr)
                pairs.emplace_back (inMessage->GetInt (0), inMessage->GetInt (1));
        }
    } listener;
    editor.AddGuiMessageListener (kGuiMessage_CONTROLLER_SHIFT, &listener);
    editor.PostControllerShiftFunction (3, 4);
    // Clearing is itself a message, the pair -1, -1, queued behind the 3, 4 rather than cancelling
    // it.
    editor.ClearControllerShiftFunction();
    EXPECT_TRUE (listener.pairs.empty());
    PumpMessages();
    EXPECT_EQ (listener.pairs, (std::vector<std::pair<int, int>> { { 3, 4 }, { -1, -1 } }));
    // The listener is local while the editor belongs to the fixture and outlives it, so it has to
    // be taken off before the test returns.
    editor.RemoveGuiMessageListener (kGuiMessage_CONTROLLER_SHIFT, &listener);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
