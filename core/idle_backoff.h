#pragma once

// How long a polling worker sleeps before it looks again.
//
// The audio thread must not signal a worker in the steady state (that would
// be a system call each block), so a worker it feeds polls at the short
// period its latency needs while blocks come. It sleeps longer when the
// host renders nothing:
// - the host has suspended rendering: the host's resume (made on a thread
//   that may signal) wakes every worker before the first block renders;
// - the host merely stopped calling: after kHostPause without a block the
//   worker arms its sleeper place on the watch and sleeps long; the first
//   block after the pause finds the place armed and signals the worker's
//   event, once. That one signal is the only system call the audio thread
//   makes for this, and only on that first block. A poll that runs on the
//   message thread arms the wakers' place instead: the first worker the
//   block wakes runs the wakers (the audio thread only marks them due).
//
// HostRenderWatch is what the workers of one instance watch: the audio
// thread's render count, the host's suspended state, the wakers the workers
// leave for the resume and the events they sleep on through a pause.

#include "core/wake_event.h"
#include "platform/system/steady_clock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace CORVANE_ZELKO_NUVO
{

class HostRenderWatch
{
public:
    using Waker = void (*) (void* inContext);
    static constexpr int kSleeperPlaces = 8;
    // The place of whoever is woken by the wakers rather than an event.
    static constexpr int kWakersPlace = 31;

    // Audio thread, once per rendered block. In the steady state one atomic
    // add and one load; the block after a pause also signals the workers that
    // sleep through it.
    void NoteBlockRendered() noexcept
    {
        mRendered.fetch_add (1, std::memory_order_seq_cst);
        if (mArmed.load (std::memory_order_seq_cst) != 0)
            WakeSleepers();
    }
    uint32_t GetRendered() const noexcept { return mRendered.load (std::memory_order_seq_cst); }

    bool IsHostSuspended() const noexcept { return mSuspended.load (std::memory_order_acquire); }
    // The thread that prepares and releases the processor, never the audio
    // thread. Resuming wakes every worker at once.
    void SetHostSuspended (bool inSuspended)
    {
        const bool was = mSuspended.exchange (inSuspended, std::memory_order_acq_rel);
        if (was && ! inSuspended)
            WakeWorkers();
    }

    // A worker's waker (set by its thread owner, before it sleeps backed
    // off); false when all places are taken: that worker then never backs off.
    bool AddWaker (Waker inWaker, void* inContext)
    {
        const std::lock_guard<std::mutex> guard (mWakersLock);
        for (auto& slot : mWakers)
        {
            if (slot.waker == nullptr)
            {
                slot = { inWaker, inContext };
                return true;
            }
        }
        return false;
    }
    void RemoveWaker (Waker inWaker, void* inContext)
    {
        const std::lock_guard<std::mutex> guard (mWakersLock);
        for (auto& slot : mWakers)
            if (slot.waker == inWaker && slot.context == inContext)
                slot = {};
    }
    void WakeWorkers()
    {
        const std::lock_guard<std::mutex> guard (mWakersLock);
        for (const auto& slot : mWakers)
            if (slot.waker != nullptr)
                slot.waker (slot.context);
    }

    // The event a worker waits on, for the first block after a pause to
    // signal (its thread owner; the event outlives the place). Returns the
    // place, or -1 when all are taken: that worker then sleeps long only
    // while the host is suspended.
    int AddSleeper (VekWakeEvent* inEvent)
    {
        const std::lock_guard<std::mutex> guard (mWakersLock);
        for (int place = 0; place < kSleeperPlaces; ++place)
        {
            VekWakeEvent* expected = nullptr;
            if (mSleepers[static_cast<size_t> (place)].compare_exchange_strong (expected, inEvent))
                return place;
        }
        return -1;
    }
    // Any time, the audio thread rendering or not: returns once no block can
    // signal the event any more.
    void RemoveSleeper (int inPlace)
    {
        if (inPlace < 0 || inPlace >= kSleeperPlaces)
            return;
        mArmed.fetch_and (~(1u << inPlace), std::memory_order_seq_cst);
        mSleepers[static_cast<size_t> (inPlace)].store (nullptr, std::memory_order_seq_cst);
        while (mSignalling.load (std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
    }
    // The worker, before it sleeps long: the next block signals its event.
    // False when a block rendered after inSeen (then it must not sleep long).
    bool ArmSleeper (int inPlace, uint32_t inSeen) noexcept
    {
        if (inPlace < 0 || (inPlace >= kSleeperPlaces && inPlace != kWakersPlace))
            return false;
        mArmed.fetch_or (1u << inPlace, std::memory_order_seq_cst);
        if (mRendered.load (std::memory_order_seq_cst) == inSeen)
            return true;
        // Disarmed again, so the blocks that now come do not signal it.
        mArmed.fetch_and (~(1u << inPlace), std::memory_order_seq_cst);
        return false;
    }
    bool IsSleeperArmed (int inPlace) const noexcept
    {
        return inPlace >= 0 && inPlace < 32 && (mArmed.load() & (1u << inPlace)) != 0;
    }
    // A worker that sees blocks again (never the audio thread): runs the
    // wakers when the first block after a pause found their place armed.
    void RunWakersAfterPause()
    {
        if (mWakersDue.load (std::memory_order_acquire) && mWakersDue.exchange (false, std::memory_order_acq_rel))
            WakeWorkers();
    }

private:
    void WakeSleepers() noexcept
    {
        mSignalling.fetch_add (1, std::memory_order_seq_cst);
        uint32_t armed = mArmed.exchange (0, std::memory_order_seq_cst);
        if ((armed & (1u << kWakersPlace)) != 0)
            mWakersDue.store (true, std::memory_order_release);
        for (armed &= (1u << kSleeperPlaces) - 1; armed != 0; armed &= armed - 1)
            if (VekWakeEvent* const event = mSleepers[static_cast<size_t> (__builtin_ctz (armed))].load (std::memory_order_seq_cst))
                event->Signal();
        mSignalling.fetch_sub (1, std::memory_order_seq_cst);
    }

    struct Slot
    {
        Waker waker = nullptr;
        void* context = nullptr;
    };

    std::atomic<uint32_t> mRendered { 0 };
    std::atomic<uint32_t> mArmed { 0 };      // bit per sleeper place
    std::atomic<int> mSignalling { 0 };      // blocks signalling sleepers now
    std::atomic<bool> mSuspended { false };
    std::atomic<bool> mWakersDue { false };  // the wakers' place was armed at a block
    std::mutex mWakersLock;
    std::array<Slot, 6> mWakers {};
    std::array<std::atomic<VekWakeEvent*>, kSleeperPlaces> mSleepers {};
};

class IdleBackoff
{
public:
    // How long no block may render before the host counts as paused.
    static constexpr std::chrono::milliseconds kHostPause { 400 };

    IdleBackoff (std::chrono::milliseconds inPeriod, std::chrono::milliseconds inCap,
                 SteadyClock& inClock = GetSystemSteadyClock())
        : mPeriod (inPeriod), mCap (std::max (inCap, inPeriod)), mNext (inPeriod), mClock (&inClock),
          mActiveAt (inClock.GetNanoseconds()) {}

    // The worker's sleeper place on the watch it passes to Next (-1: none;
    // then it sleeps long only while the host is suspended), or kWakersPlace
    // for a poll that one of the watch's wakers restarts.
    void SetSleeperPlace (int inPlace) { mPlace = inPlace; }

    // inWatch: the host the worker serves (null: the period never stretches).
    // inDidWork: the last look found work. Each empty look while the host is
    // suspended doubles the sleep up to the cap; once the host has rendered
    // nothing for kHostPause, a worker with a sleeper place sleeps the cap.
    std::chrono::milliseconds Next (HostRenderWatch* inWatch, bool inDidWork)
    {
        const int64_t now = mClock->GetNanoseconds();
        const uint32_t rendered = inWatch != nullptr ? inWatch->GetRendered() : mLastRendered;
        if (inWatch == nullptr || inDidWork)
            return Active (rendered, now);
        if (rendered != mLastRendered)
        {
            inWatch->RunWakersAfterPause();
            return Active (rendered, now);
        }
        const bool paused = mPlace >= 0 && now - mActiveAt >= std::chrono::nanoseconds (kHostPause).count();
        if (! paused && ! inWatch->IsHostSuspended())
            return mNext = mPeriod;
        // Armed, any block from now on wakes the worker; a block that came
        // meanwhile keeps it short.
        if (mPlace >= 0 && ! inWatch->ArmSleeper (mPlace, rendered))
            return Active (inWatch->GetRendered(), now);
        mNext = paused ? mCap : std::min (mCap, mNext * 2);
        return mNext;
    }

    std::chrono::milliseconds Current() const { return mNext; }
    bool IsBackedOff() const { return mNext > mPeriod; }

private:
    std::chrono::milliseconds Active (uint32_t inRendered, int64_t inNow)
    {
        mLastRendered = inRendered;
        mActiveAt = inNow;
        return mNext = mPeriod;
    }

    std::chrono::milliseconds mPeriod;
    std::chrono::milliseconds mCap;
    std::chrono::milliseconds mNext;
    SteadyClock* mClock;
    int64_t mActiveAt;
    uint32_t mLastRendered = 0;
    int mPlace = -1;
};

} // namespace CORVANE_ZELKO_NUVO
