#include <gtest/gtest.h>
#include "platform/coreaudio/ca_threads.h"
#include <atomic>
#include <vector>

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace std::chrono_literals;

TEST (CAMutex, LockIsReentrantAwareAndTryFailsWhileAnotherThreadHoldsIt)
{
    CAMutex mutex ("test");
    EXPECT_TRUE (mutex.Lock());
    EXPECT_FALSE (mutex.Lock());           // already ours: no second take
    EXPECT_TRUE (mutex.IsOwnedByCurrentThread());
    bool otherGot = true;
    std::thread other ([&] { otherGot = mutex.Try(); });
    other.join();
    EXPECT_FALSE (otherGot);
    mutex.Unlock();
    EXPECT_FALSE (mutex.IsOwnedByCurrentThread());
    std::thread again ([&] { otherGot = mutex.Try(); if (otherGot) mutex.Unlock(); });
    again.join();
    EXPECT_TRUE (otherGot);
}

TEST (CAMutex, CountersStayExactUnderContention)
{
    CAMutex mutex;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&] { for (int i = 0; i < 5000; ++i) { mutex.Lock(); ++counter; mutex.Unlock(); } });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (counter, 20000);
}

TEST (CAGuard, WaitForTimesOutWithoutANotifyAndWakesOnOne)
{
    CAGuard guard;
    {
        CAGuard::Locker locker (guard);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE (locker.WaitFor (30ms));
        EXPECT_GE (std::chrono::steady_clock::now() - start, 25ms);
        EXPECT_TRUE (guard.IsOwnedByCurrentThread());   // held again on return
    }

    std::atomic<bool> woken { false };
    std::atomic<bool> waiting { false };
    std::thread waiter ([&] {
        CAGuard::Locker locker (guard);
        waiting = true;
        woken = locker.WaitFor (10s);
    });
    while (! waiting)
        std::this_thread::yield();
    // The waiter holds the guard until it waits, so this notify cannot be lost.
    guard.Notify();
    waiter.join();
    EXPECT_TRUE (woken);
}

TEST (CAPThread, RunsItsBodyOnceAndJoins)
{
    std::atomic<int> runs { 0 };
    CAPThread thread ([&] { std::this_thread::sleep_for (10ms); ++runs; }, 31, "StreamWorker");
    EXPECT_EQ (thread.GetPriority(), 31);
    EXPECT_TRUE (thread.Start());
    EXPECT_FALSE (thread.Start());
    thread.Join();
    EXPECT_FALSE (thread.IsRunning());
    EXPECT_EQ (runs.load(), 1);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
