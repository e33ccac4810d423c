#include "kernel/kernel_memory_keeper.h"

#include "core/delay_memory.h"
#include "core/module_instance.h"
#include "patterns/pattern_store.h"
#include "core/idle_backoff.h"

#include <chrono>

#if defined (__linux__)
 #include <pthread.h>
#endif

namespace CORVANE_ZELKO_NUVO {

void KernelMemoryKeeper::Start (ModuleInstancePools* inPools, DelayBlockPool* inBlockPool, DelaySlotTable* inSlots,
                                HostRenderWatch* inWatch)
{
    Stop();
    // A watch without room for the waker is not watched: the poll stays short.
    mWatch = inWatch != nullptr && inWatch->AddWaker (&KernelMemoryKeeper::Nudge, this) ? inWatch : nullptr;
    mSleeperPlace = mWatch != nullptr ? mWatch->AddSleeper (&mWake) : -1;
    mPools = inPools;
    mBlockPool = inBlockPool;
    mSlots = inSlots;
    KeepNow();
    mStopping = false;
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
    mStopping = true;
    mWake.Signal();
    if (mThread.joinable())
        mThread.join();
    if (mWatch != nullptr)
    {
        mWatch->RemoveWaker (&KernelMemoryKeeper::Nudge, this);
        mWatch->RemoveSleeper (mSleeperPlace);
    }
    mWatch = nullptr;
    mSleeperPlace = -1;
}

void KernelMemoryKeeper::Nudge (void* inKeeper)
{
    static_cast<KernelMemoryKeeper*> (inKeeper)->mWake.Signal();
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

void KernelMemoryKeeper::SetOwnerKeeping (KeepFunction inKeep, void* inOwner)
{
    mOwnerKeep.store (nullptr, std::memory_order_release);
    mOwner.store (inOwner, std::memory_order_release);
    mOwnerKeep.store (inKeep, std::memory_order_release);
}

void KernelMemoryKeeper::KeepOwnersMemory()
{
    if (const KeepFunction keep = mOwnerKeep.load (std::memory_order_acquire))
        keep (mOwner.load (std::memory_order_acquire));
}

void KernelMemoryKeeper::KeepPoolsCommitted()
{
    KeepModulePoolsCommitted (mPools);
    if (mBlockPool != nullptr)
        mBlockPool->KeepCommitted();
    if (mSlots != nullptr)
        mSlots->KeepResident();
    KeepOwnersMemory();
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
    KeepOwnersMemory();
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
    int poll = 0;
    IdleBackoff backoff { std::chrono::milliseconds { kWantedPollMs }, std::chrono::milliseconds { kIdleCapMs } };
    backoff.SetSleeperPlace (mSleeperPlace);
    auto sleep = std::chrono::milliseconds (kWantedPollMs);
    while (! mStopping)
    {
        mWake.Wait (static_cast<int> (sleep.count()));
        if (mStopping)
            break;
        const bool wasBackedOff = backoff.IsBackedOff();
        sleep = backoff.Next (mWatch, false);
        if (wasBackedOff || backoff.IsBackedOff())
        {
            // The host renders nothing, or has just come back: each of the
            // rare looks is a whole round, and the first look after it
            // renews everything ahead of the blocks that now come.
            poll = 0;
            KeepNow();
            continue;
        }
        if (++poll < kPollsPerRound)
        {
            // Between rounds only a waiting switch is served (under the
            // pattern lock: the store may be detached meanwhile).
            KeepWantedPatterns();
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
    }
}

} // namespace CORVANE_ZELKO_NUVO
