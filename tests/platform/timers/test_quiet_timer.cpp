// The processor's timers: callbacks come on the message thread at their
// period, a stopped or deleted timer gets none, and while no timer runs the
// timers' thread sleeps (no wake-up at all), as an idle host needs.

#include "platform/timers/quiet_timer.h"
#include "support/juce_gui_environment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace juce {
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace CORVANE_ZELKO_NUVO {
namespace {

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment (new test::JuceGuiEnvironment());

bool PumpUntil (const std::function<bool()>& inCondition, int inBoundMs = 5000)
{
    const uint32_t start = juce::Time::getMillisecondCounter();
    while (! inCondition())
    {
        if (juce::Time::getMillisecondCounter() - start > static_cast<uint32_t> (inBoundMs))
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

struct Counting final : QuietMultiTimer
{
    std::vector<int> calls;
    bool onMessageThread = true;
    std::function<void (int)> then;
    void timerCallback (int inId) override
    {
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        calls.push_back (inId);
        if (then)
            then (inId);
    }
};

TEST (QuietTimer, CallsBackOnTheMessageThreadUntilStopped)
{
    Counting timer;
    timer.startTimer (7, 5);
    EXPECT_TRUE (timer.isTimerRunning (7));
    EXPECT_EQ (timer.getTimerInterval (7), 5);
    EXPECT_FALSE (timer.isTimerRunning (8));
    ASSERT_TRUE (PumpUntil ([&] { return timer.calls.size() >= 3; }));
    EXPECT_TRUE (timer.onMessageThread);
    EXPECT_EQ (timer.calls, std::vector<int> (timer.calls.size(), 7));

    // Stopped from its own callback: no further call, even one already due.
    timer.then = [&] (int inId) { timer.stopTimer (inId); };
    const size_t before = timer.calls.size();
    ASSERT_TRUE (PumpUntil ([&] { return timer.calls.size() > before; }));
    const size_t stoppedAt = timer.calls.size();
    EXPECT_FALSE (PumpUntil ([&] { return timer.calls.size() > stoppedAt; }, 100));
    EXPECT_EQ (timer.getTimerInterval (7), 0);
}

TEST (QuietTimer, ATimerStoppedOrDeletedBeforeDeliveryGetsNoCall)
{
    auto first = std::make_unique<Counting>();
    Counting second;
    bool deleted = false;
    // The two fall due together; whichever runs first deletes or stops the other.
    second.then = [&] (int) { first.reset(); deleted = true; second.stopTimer (1); };
    first->then = [&] (int) { second.stopTimer (1); first->stopTimer (1); };
    first->startTimer (1, 20);
    second.startTimer (1, 20);
    ASSERT_TRUE (PumpUntil ([&] { return deleted || (first != nullptr && ! first->calls.empty()); }));
    const size_t secondCalls = second.calls.size();
    const size_t firstCalls = first != nullptr ? first->calls.size() : 0;
    PumpUntil ([] { return false; }, 80);
    EXPECT_EQ (second.calls.size(), secondCalls);
    EXPECT_EQ (firstCalls + secondCalls, 1u);
}

TEST (QuietTimer, ItsThreadSleepsWhileNoTimerRuns)
{
    Counting timer;
    timer.startTimer (0, 2);
    ASSERT_TRUE (PumpUntil ([&] { return timer.calls.size() >= 2; }));
    timer.stopTimer (0);
    PumpUntil ([] { return false; }, 20); // the last deadline may still wake it once
    const unsigned long wakeups = GetQuietTimerThreadWakeups();
    PumpUntil ([] { return false; }, 300);
    EXPECT_EQ (GetQuietTimerThreadWakeups(), wakeups);

    // Starting one again wakes it at once.
    timer.startTimer (0, 1);
    const size_t before = timer.calls.size();
    EXPECT_TRUE (PumpUntil ([&] { return timer.calls.size() > before; }));
}

// A host may destroy a timer's owner on its own thread while the message
// thread is inside the owner's callback: the stop (or the destruction)
// waits for the callback to end, and no callback comes after it.
TEST (QuietTimer, AStopOnAnotherThreadDuringTheCallbackWaitsForIt)
{
    struct Shared
    {
        std::atomic<bool> stopping { false }, stopped { false }, stoppedInside { false };
        std::atomic<int> calls { 0 };
    };
    struct Blocking final : QuietMultiTimer
    {
        explicit Blocking (Shared& inShared) : shared (inShared) {}
        ~Blocking() override { stopAllTimers(); }
        void timerCallback (int) override
        {
            ++shared.calls;
            while (! shared.stopping.load())
                std::this_thread::yield();
            // The stopping thread is on its way: it must not get through
            // while this callback still runs.
            for (int look = 0; look < 20000 && ! shared.stoppedInside.load(); ++look)
            {
                shared.stoppedInside = shared.stopped.load();
                std::this_thread::yield();
            }
        }
        Shared& shared;
    };

    for (const bool destroy : { false, true })
    {
        SCOPED_TRACE (destroy ? "destroyed" : "stopped");
        Shared shared;
        auto timer = std::make_unique<Blocking> (shared);
        // The whole object goes with two timers due; a stop takes one.
        timer->startTimer (3, 1);
        if (destroy)
            timer->startTimer (4, 1);
        std::thread host ([&] {
            while (shared.calls.load() == 0)
                std::this_thread::yield();
            shared.stopping = true;
            if (destroy)
                timer.reset();
            else
                timer->stopTimer (3);
            shared.stopped = true;
        });
        EXPECT_TRUE (PumpUntil ([&] { return shared.stopped.load(); }, 20000));
        host.join();
        EXPECT_FALSE (shared.stoppedInside.load()) << "the stop returned during the callback";
        PumpUntil ([] { return false; }, 30);
        EXPECT_EQ (shared.calls.load(), 1) << "no callback after the stop";
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
