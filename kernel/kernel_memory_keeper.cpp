#include "kernel/kernel_memory_keeper.h"

#include "kernel/delay_memory.h"
#include "kernel/module_instance.h"

#include <chrono>

#if defined (__linux__)
 #include <pthread.h>
#endif

namespace CORVANE_ZELKO_NUVO {

void KernelMemoryKeeper::Start (ModuleInstancePools* inPools, DelayBlockPool* inBlockPool, DelaySlotTable* inSlots)
{
    Stop();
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
        // Without the worker the headroom committed above still holds.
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

void KernelMemoryKeeper::KeepNow()
{
    KeepModulePoolsCommitted (mPools);
    if (mBlockPool != nullptr)
        mBlockPool->KeepCommitted();
    if (mSlots != nullptr)
        mSlots->KeepResident();
}

void KernelMemoryKeeper::Run()
{
    std::unique_lock<std::mutex> guard (mLock);
    while (! mStopping)
    {
        mWake.wait_for (guard, std::chrono::milliseconds (kPeriodMs), [this] { return mStopping; });
        if (mStopping)
            break;
        guard.unlock();
        KeepNow();
        guard.lock();
    }
}

} // namespace CORVANE_ZELKO_NUVO
