#include "platform/timers/quiet_timer.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace CORVANE_ZELKO_NUVO {

namespace {
std::atomic<unsigned long> gThreadWakeups { 0 };
} // namespace

unsigned long GetQuietTimerThreadWakeups() noexcept { return gThreadWakeups.load (std::memory_order_relaxed); }

class QuietTimerService final : public std::enable_shared_from_this<QuietTimerService>
{
public:
    using Clock = std::chrono::steady_clock;

    static std::shared_ptr<QuietTimerService> Acquire()
    {
        static std::mutex creation;
        static std::weak_ptr<QuietTimerService> current;
        const std::lock_guard<std::mutex> guard (creation);
        if (auto service = current.lock())
            return service;
        auto service = std::make_shared<QuietTimerService>();
        service->mThread = std::thread ([raw = service.get()] { raw->Run(); });
        current = service;
        return service;
    }

    ~QuietTimerService()
    {
        {
            const std::lock_guard<std::mutex> guard (mLock);
            mExit = true;
        }
        mWake.notify_all();
        if (mThread.joinable())
            mThread.join();
    }

    void Start (const QuietMultiTimer* inOwner, int inId, int inMs)
    {
        const int period = std::max (1, inMs);
        {
            const std::lock_guard<std::mutex> guard (mLock);
            Entry& entry = mEntries[{ inOwner, inId }];
            entry.periodMs = period;
            entry.due = Clock::now() + std::chrono::milliseconds (period);
            entry.pending = false;
            entry.serial = ++mSerials;
        }
        mWake.notify_all();
    }

    // A stopped timer's deadline may still wake the thread once; it then
    // finds nothing and waits on. A callback of the timer under way on
    // another thread is waited for.
    void Stop (const QuietMultiTimer* inOwner, int inId)
    {
        std::unique_lock<std::mutex> guard (mLock);
        mEntries.erase ({ inOwner, inId });
        WaitForCallback (guard, [&] { return mRunning == Key { inOwner, inId }; });
    }

    void StopAll (const QuietMultiTimer* inOwner)
    {
        std::unique_lock<std::mutex> guard (mLock);
        for (auto it = mEntries.lower_bound ({ inOwner, std::numeric_limits<int>::min() });
             it != mEntries.end() && it->first.first == inOwner;)
            it = mEntries.erase (it);
        WaitForCallback (guard, [&] { return mRunning.first == inOwner; });
    }

    int GetInterval (const QuietMultiTimer* inOwner, int inId) const
    {
        const std::lock_guard<std::mutex> guard (mLock);
        const auto it = mEntries.find ({ inOwner, inId });
        return it != mEntries.end() ? it->second.periodMs : 0;
    }

private:
    struct Entry
    {
        int periodMs = 1;
        Clock::time_point due;
        bool pending = false; // due, its callback not delivered yet
        uint64_t serial = 0;  // tells a restarted or new timer from the one that fell due
    };
    using Key = std::pair<const QuietMultiTimer*, int>;

    // Under mLock. A callback stopping its own timer (or deleting its owner)
    // runs on the delivering thread and cannot wait for itself.
    template <typename IsUnderWay>
    void WaitForCallback (std::unique_lock<std::mutex>& ioGuard, IsUnderWay inIsUnderWay)
    {
        if (mRunningOn == std::this_thread::get_id())
            return;
        mCallbackEnded.wait (ioGuard, [&] { return ! inIsUnderWay(); });
    }

    void Run()
    {
#if defined(__linux__)
        pthread_setname_np (pthread_self(), "VekTimers");
#endif
        std::unique_lock<std::mutex> guard (mLock);
        while (! mExit)
        {
            const auto now = Clock::now();
            auto earliest = Clock::time_point::max();
            bool due = false;
            for (auto& [key, entry] : mEntries)
            {
                if (entry.due <= now)
                {
                    // A callback the message thread has not taken yet is
                    // not queued twice; its next countdown starts now.
                    entry.due = now + std::chrono::milliseconds (entry.periodMs);
                    if (! entry.pending)
                        entry.pending = due = true;
                }
                earliest = std::min (earliest, entry.due);
            }
            if (due && ! mPosted)
                Post();
            if (mEntries.empty())
                mWake.wait (guard);
            else
                mWake.wait_until (guard, earliest);
            gThreadWakeups.fetch_add (1, std::memory_order_relaxed);
        }
    }

    void Post() // under mLock
    {
        std::weak_ptr<QuietTimerService> self = weak_from_this();
        mPosted = juce::MessageManager::callAsync ([self] {
            if (auto service = self.lock())
                service->Deliver();
        });
        if (! mPosted) // no message thread: nothing can be delivered
            for (auto& entry : mEntries)
                entry.second.pending = false;
    }

    // On the message thread: each callback due, unless its timer was
    // stopped, restarted or deleted since. The lock is not held while it
    // runs; the callback under way is marked, so that a stop on another
    // thread waits for it to end.
    void Deliver()
    {
        std::vector<std::pair<Key, uint64_t>> due;
        {
            const std::lock_guard<std::mutex> guard (mLock);
            mPosted = false;
            for (const auto& [key, entry] : mEntries)
                if (entry.pending)
                    due.emplace_back (key, entry.serial);
        }
        for (const auto& [key, serial] : due)
        {
            {
                const std::lock_guard<std::mutex> guard (mLock);
                const auto it = mEntries.find (key);
                if (it == mEntries.end() || it->second.serial != serial || ! it->second.pending)
                    continue;
                it->second.pending = false;
                mRunning = key;
                mRunningOn = std::this_thread::get_id();
            }
            const_cast<QuietMultiTimer*> (key.first)->timerCallback (key.second);
            {
                const std::lock_guard<std::mutex> guard (mLock);
                mRunning = {};
                mRunningOn = {};
            }
            mCallbackEnded.notify_all();
        }
    }

    mutable std::mutex mLock;
    std::condition_variable mWake;
    std::condition_variable mCallbackEnded;
    std::map<Key, Entry> mEntries;
    Key mRunning { nullptr, 0 };   // the callback under way, if any
    std::thread::id mRunningOn;    // and the thread it runs on
    uint64_t mSerials = 0;
    bool mPosted = false;
    bool mExit = false;
    std::thread mThread;
};

QuietMultiTimer::QuietMultiTimer() : mService (QuietTimerService::Acquire()) {}

QuietMultiTimer::~QuietMultiTimer() { mService->StopAll (this); }

void QuietMultiTimer::stopAllTimers() { mService->StopAll (this); }

void QuietMultiTimer::startTimer (int inId, int inMs) { mService->Start (this, inId, inMs); }

void QuietMultiTimer::stopTimer (int inId) { mService->Stop (this, inId); }

bool QuietMultiTimer::isTimerRunning (int inId) const { return mService->GetInterval (this, inId) > 0; }

int QuietMultiTimer::getTimerInterval (int inId) const { return mService->GetInterval (this, inId); }

} // namespace CORVANE_ZELKO_NUVO
