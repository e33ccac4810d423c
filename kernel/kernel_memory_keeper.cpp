#include "kernel/kernel_memory_keeper.h"

#include "core/delay_memory.h"
#include "core/module_instance.h"
#include "patterns/pattern_store.h"
#include "patterns/pattern_residency_waker.h"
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
    const std::lock_guard<std::mutex> guard (mPatternLock);
    if (PatternStore* const store = mPatternStore.load (std::memory_order_acquire); store != nullptr && mThread.joinable())
        SetWantedPatternWaker (*store, &mWake);
}

void KernelMemoryKeeper::Stop()
{
    {
        // Nothing signals the event of a worker that is gone.
        const std::lock_guard<std::mutex> guard (mPatternLock);
        if (PatternStore* const store = mPatternStore.load (std::memory_order_acquire))
            SetWantedPatternWaker (*store, nullptr);
    }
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
        // A first ask for a pattern of the store wakes the worker.
        if (PatternStore* const before = mPatternStore.load (std::memory_order_acquire))
            SetWantedPatternWaker (*before, nullptr);
        mPatternStore = inStore;
        if (inStore != nullptr && mThread.joinable())
            SetWantedPatternWaker (*inStore, &mWake);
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
    // A pattern asked for wakes the worker at once (see SetPatternStore), so
    // it needs no short poll of its own: between the pools' rounds it sleeps.
    IdleBackoff backoff { std::chrono::milliseconds { kPeriodMs }, std::chrono::milliseconds { kIdleCapMs } };
    backoff.SetSleeperPlace (mSleeperPlace);
    auto sleep = std::chrono::milliseconds (kPeriodMs);
    auto lastRound = std::chrono::steady_clock::now();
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
            KeepNow();
            lastRound = std::chrono::steady_clock::now();
            continue;
        }
        // Woken before the round is due: a pattern was asked for, served
        // alone (under the pattern lock: the store may be detached meanwhile).
        const auto now = std::chrono::steady_clock::now();
        if (now - lastRound < std::chrono::milliseconds (kPeriodMs))
        {
            KeepWantedPatterns();
            sleep = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::milliseconds (kPeriodMs) - (now - lastRound));
            if (sleep.count() < 1)
                sleep = std::chrono::milliseconds (1);
            continue;
        }
        lastRound = now;
        // The page table is asked every tenth round: a pattern written
        // without being marked is only needed once a switch asks for it,
        // and what is asked for is served at once.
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
