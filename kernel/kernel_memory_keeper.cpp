#include "kernel/kernel_memory_keeper.h"

#include "kernel/delay_memory.h"
#include "kernel/idle_backoff.h"
#include "kernel/module_instance.h"
#include "store/pattern_store.h"

#include <chrono>

#if defined (__linux__)
 #include <pthread.h>
#endif

namespace CORVANE_ZELKO_NUVO {

void KernelMemoryKeeper::Start (ModuleInstancePools* inPools, DelayBlockPool* inBlockPool, DelaySlotTable* inSlots,
                                const std::atomic<uint32_t>* inRenderedBlocks)
{
    Stop();
    mRenderedBlocks = inRenderedBlocks;
    mPools = inPools;
    mBlockPool = inBlockPool;
    mSlots = inSlots;
    KeepNow();
    {
        const std::lock_guard<std::mutex> guard (mLock);
        mStopping = false;
    }
    try
    {
        mThread = std::thread ([this] { Run(); });
#if defined (__linux__)
        pthread_setname_np (mThread.native_handle(), "VekMemoryKeeper");
#endif
    }
    catch (...)
    {
        // Without the worker the headroom committed above still holds; a
        // pattern store is then made resident whole (SetPatternStore).
        mThread = std::thread();
    }
}

void KernelMemoryKeeper::Stop()
{
    {
        const std::lock_guard<std::mutex> guard (mLock);
        mStopping = true;
    }
    mWake.notify_all();
    if (mThread.joinable())
        mThread.join();
}

void KernelMemoryKeeper::SetPatternStore (PatternStore* inStore)
{
    {
        const std::lock_guard<std::mutex> guard (mPatternLock);
        mPatternStore = inStore;
        // No worker to serve what a switch asks for: nothing may wait.
        if (inStore != nullptr && ! mThread.joinable())
            MakePatternsResident (*inStore, ~uint64_t {0});
    }
    KeepPatternsNow();
}

void KernelMemoryKeeper::KeepPoolsCommitted()
{
    KeepModulePoolsCommitted (mPools);
    if (mBlockPool != nullptr)
        mBlockPool->KeepCommitted();
    if (mSlots != nullptr)
        mSlots->KeepResident();
}

void KernelMemoryKeeper::KeepNow()
{
    KeepPoolsCommitted();
    KeepPatternsNow();
}

void KernelMemoryKeeper::KeepWantedPatternsNow()
{
    // The look without the lock is safe for a caller the store cannot go
    // away under (the kernel's rendering thread).
    PatternStore* const store = mPatternStore.load (std::memory_order_acquire);
    if (store == nullptr || PeekWantedPatterns (*store) == 0)
        return;
    KeepWantedPatterns();
}

void KernelMemoryKeeper::KeepWantedPatterns()
{
    const std::lock_guard<std::mutex> guard (mPatternLock);
    if (PatternStore* const kept = mPatternStore.load (std::memory_order_acquire))
        MakePatternsResident (*kept, TakeWantedPatterns (*kept));
}

void KernelMemoryKeeper::KeepPatternsNow()
{
    const std::lock_guard<std::mutex> guard (mPatternLock);
    if (mPatternStore == nullptr)
        return;
    PatternStore& store = *mPatternStore.load (std::memory_order_acquire);
    // What the audio thread waits for comes first.
    MakePatternsResident (store, TakeWantedPatterns (store));
    const uint64_t notResident = ~GetResidentPatterns (store);
    for (int index = 0; index < kPatternCount; ++index)
    {
        const int bank = index / kPatternsPerBank;
        const int pattern = index % kPatternsPerBank;
        if (((notResident >> index) & 1) != 0 && PatternCellsMayHoldData (store, bank, pattern))
            MakePatternResident (store, bank, pattern);
    }
    MakePatternsResident (store, TakeWantedPatterns (store));
}

void KernelMemoryKeeper::Run()
{
    constexpr int kPollsPerRound = kPeriodMs / kWantedPollMs;
    std::unique_lock<std::mutex> guard (mLock);
    int poll = 0;
    // Without a render count to watch the period never stretches.
    IdleBackoff backoff (std::chrono::milliseconds (kWantedPollMs),
                         std::chrono::milliseconds (mRenderedBlocks != nullptr ? kIdleCapMs : kWantedPollMs));
    auto sleep = std::chrono::milliseconds (kWantedPollMs);
    while (! mStopping)
    {
        mWake.wait_for (guard, sleep, [this] { return mStopping; });
        if (mStopping)
            break;
        guard.unlock();
        sleep = backoff.Next (mRenderedBlocks, false);
        if (sleep > std::chrono::milliseconds (kWantedPollMs))
        {
            // The host is idle: each of the rare looks is a whole round.
            poll = 0;
            KeepNow();
            guard.lock();
            continue;
        }
        if (++poll < kPollsPerRound)
        {
            // Between rounds only a waiting switch is served (under the
            // pattern lock: the store may be detached meanwhile).
            KeepWantedPatterns();
            guard.lock();
            continue;
        }
        poll = 0;
        // The page table is asked every tenth round: a pattern written
        // without being marked is only needed once a switch asks for it,
        // and what is asked for is served at every poll.
        if (++mRound % 10 == 0)
            KeepNow();
        else
        {
            KeepPoolsCommitted();
            KeepWantedPatterns();
        }
        guard.lock();
    }
}

} // namespace CORVANE_ZELKO_NUVO
