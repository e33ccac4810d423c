#pragma once

// How long a polling worker sleeps before it looks again.
//
// The audio thread cannot signal a worker (that would be a system call), so a
// worker it feeds polls at the short period its latency needs. It may sleep
// longer only while the host has suspended rendering: then nothing comes from
// the audio thread at all, and the host's resume (made on a thread that may
// signal) wakes every worker before the first block renders, so the short
// period is back at once. A host that stops calling without suspending keeps
// the short period: the first block after such a pause could not wake a
// worker in time.
//
// HostRenderWatch is what the workers of one instance watch: the audio
// thread's render count, the host's suspended state, and the wakers the
// workers leave for the resume.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace CORVANE_ZELKO_NUVO
{

class HostRenderWatch
{
public:
    using Waker = void (*) (void* inContext);

    // Audio thread, once per rendered block: one plain store.
    void NoteBlockRendered() noexcept { mRendered.store (mRendered.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    uint32_t GetRendered() const noexcept { return mRendered.load (std::memory_order_relaxed); }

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

private:
    struct Slot
    {
        Waker waker = nullptr;
        void* context = nullptr;
    };

    std::atomic<uint32_t> mRendered { 0 };
    std::atomic<bool> mSuspended { false };
    std::mutex mWakersLock;
    std::array<Slot, 6> mWakers {};
};

class IdleBackoff
{
public:
    IdleBackoff (std::chrono::milliseconds inPeriod, std::chrono::milliseconds inCap)
        : mPeriod (inPeriod), mCap (std::max (inCap, inPeriod)), mNext (inPeriod) {}

    // inWatch: the host the worker serves (null: the period never stretches).
    // inDidWork: the last look found work. Each empty look while the host is
    // suspended and renders nothing doubles the sleep up to the cap.
    std::chrono::milliseconds Next (const HostRenderWatch* inWatch, bool inDidWork)
    {
        const uint32_t rendered = inWatch != nullptr ? inWatch->GetRendered() : mLastRendered;
        const bool hostRendered = rendered != mLastRendered;
        mLastRendered = rendered;
        if (inDidWork || hostRendered || inWatch == nullptr || ! inWatch->IsHostSuspended())
            mNext = mPeriod;
        else
            mNext = std::min (mCap, mNext * 2);
        return mNext;
    }

    std::chrono::milliseconds Current() const { return mNext; }
    bool IsBackedOff() const { return mNext > mPeriod; }

private:
    std::chrono::milliseconds mPeriod;
    std::chrono::milliseconds mCap;
    std::chrono::milliseconds mNext;
    uint32_t mLastRendered = 0;
};

} // namespace CORVANE_ZELKO_NUVO
