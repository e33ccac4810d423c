// The thread rules of the editor's interface and the command layer, checked:
// an entry called off the message thread reaches the failure handler, the
// entries the contracts open to other threads do not, and under the test
// environment's setting the default handler ends the process.

#include "editor_test_support.h"
#include "command_layer_rig.h"

#include "services/thread_contract.h"
#include "services/zu_gui_message.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Each entry is called from a worker thread, and the test checks whether that produced a record. A
// replacement failure handler appends function names to one global list under a lock; the fixture
// installs it before each test and puts the earlier handler back afterwards. Because the list is
// shared, it has to be cleared before each measured call and read only after the worker has been
// joined. The last test goes the other way: it brings the default handler back in a child process
// and expects that process to die.
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment (new GuiLibraryEnvironment());

std::mutex gFailuresLock;
std::vector<std::string> gFailures;

void RecordFailure (const char*, int, const char* inFunction)
{
    const std::lock_guard<std::mutex> lock (gFailuresLock);
    gFailures.emplace_back (inFunction);
}

struct ThreadContracts : ::testing::Test, CommandLayerRig
{
    void SetUp() override
    {
        // Failures recorded by an earlier test must not count against this one, so the list is
        // emptied before the handler goes in.
        gFailures.clear();
        previous = thread_contract::SetFailureHandler (&RecordFailure);
    }
    void TearDown() override { thread_contract::SetFailureHandler (previous); }

    // The failures inCall reaches on a thread of its own.
    static std::vector<std::string> FailuresOffTheMessageThread (const std::function<void()>& inCall)
    {
        {
            // The inner scope gives the lock back before the worker starts. Held any longer, it
            // would block RecordFailure on the worker and the join would never return.
            const std::lock_guard<std::mutex> lock (gFailuresLock);
            gFailures.clear();
        }
        std::thread worker (inCall);
        worker.join();
        const std::lock_guard<std::mutex> lock (gFailuresLock);
        return gFailures;
    }

    FakeProcessorServices processor;
    PlainEditorCore gui { processor, nullptr };
    // What SetFailureHandler returned in SetUp, kept so that TearDown can put it back.
    thread_contract::FailureHandler previous = nullptr;
};

TEST_F (ThreadContracts, EntriesOffTheMessageThreadReachTheHandlerAndOpenOnesDoNot)
{
    // One row: a label for the failure text, the call, and whether at least one record is
    // expected. The call takes the fixture as an argument, so the lambdas need no capture.
    struct Case
    {
        const char* what;
        std::function<void (ThreadContracts&)> call;
        bool fails;
    };
    struct Listener : ZuGuiMessageListener
    {
        void HandleGuiMessage (int, ZuGuiMessage*) override {}
    };
    // Static, so the lambdas can name it without capturing it.
    static Listener listener;
    const Case cases[] = {
        { "editor: a parameter read", [] (ThreadContracts& t) { t.gui.GetParameter (1); }, true },
        { "editor: a gesture", [] (ThreadContracts& t) { t.gui.BeginGesture (1, 0.5f); }, true },
        { "editor: a listener registration",
          [] (ThreadContracts& t) { t.gui.AddGuiMessageListener (kGuiMessage_TRACK_CHANGED, &listener); }, true },
        { "editor: an immediate GUI message",
          [] (ThreadContracts& t) { t.gui.PostGuiMessage (kGuiMessage_TRACK_CHANGED, new ZuGuiMessage (0, 1), true); }, true },
        { "editor: a posted GUI message",
          [] (ThreadContracts& t) { t.gui.PostGuiMessage (kGuiMessage_TRACK_CHANGED, new ZuGuiMessage (0, 1), false); }, false },
        { "editor: a bubble", [] (ThreadContracts& t) { t.gui.HideParameterBubble(); }, true },
        { "commands: a pad", [] (ThreadContracts& t) { t.commands->PressPad (0, 100); }, true },
        { "commands: a GUI edit", [] (ThreadContracts& t) { t.commands->SetParameter (5, 0.5f, true, false); }, true },
        { "commands: the funnel", [] (ThreadContracts& t) { t.commands->SetParameter (5, 0.5f, false, false); }, false },
        { "commands: a mirror read", [] (ThreadContracts& t) { t.commands->GetParameter (5); }, false },
        { "commands: a loaded notice", [] (ThreadContracts& t) { t.commands->PostLoadedNotice (3); }, false },
        { "commands: the funnel's hold", [] (ThreadContracts& t) {
              t.commands->HoldFunnelChanges();
              t.commands->ReleaseFunnelChanges();
          }, false },
    };
    for (const Case& c : cases)
    {
        const auto failures = FailuresOffTheMessageThread ([&] { c.call (*this); });
        // An entry that calls another entry reports at both.
        EXPECT_EQ (! failures.empty(), c.fails) << c.what;
        // Whatever a row has posted is handled before the next row starts.
        PumpMessages();
        probe->Drain();
    }
    // The registration row runs again in the second pass, so its first registration is taken back
    // here.
    gui.RemoveGuiMessageListener (kGuiMessage_TRACK_CHANGED, &listener);

    // The same calls on the message thread pass.
    for (const Case& c : cases)
        c.call (*this);
    // The second pass does not clear the list. It starts empty because the last row expects no
    // failure; a row with fails set to true at the end of the table would leave its record and
    // break the check below.
    PumpMessages();
    probe->Drain();
    gui.RemoveGuiMessageListener (kGuiMessage_TRACK_CHANGED, &listener);
    // The streamed part is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE (gFailures.empty()) << gFailures.front();
}

TEST_F (ThreadContracts, AThreadHoldingTheMessageManagerLockPasses)
{
    std::atomic<bool> done { false };
    std::thread worker ([&] {
        {
            const juce::MessageManagerLock lock;
            gui.GetParameter (1);
            gui.HideStringBubble();
        }
        // Set after the scope has closed, so the lock is already released when the main thread
        // stops dispatching.
        done = true;
    });
    // The lock is granted by the message loop.
    while (! done)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    // Joining before the dispatch loop would deadlock: the worker waits for the message loop, and
    // the message loop would wait for the worker.
    worker.join();
    EXPECT_TRUE (gFailures.empty());
}

TEST_F (ThreadContracts, TheDefaultHandlerEndsATestThatBreaksAContract)
{
    ASSERT_STREQ (std::getenv ("VEK_THREAD_CHECKS"), "fatal") << "the tests run with fatal thread checks";
    // This style starts the test program again for the child instead of only forking it, which
    // matters where threads are in use.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The statement runs in the child, so the parent keeps RecordFailure. The child must both die
    // and print text that matches the pattern.
    EXPECT_DEATH (
        {
            thread_contract::SetFailureHandler (nullptr);
            std::thread worker ([&] { gui.GetParameter (1); });
            worker.join();
        },
        "GetParameter called off the message thread");
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
