#pragma once
// Keeps the kernel's reserved pools resident ahead of their use: a worker
// thread of its own that, on its own timer, makes resident the blocks the
// audio thread may take next (see KeepModulePoolsCommitted,
// DelayBlockPool::KeepCommitted and DelaySlotTable::KeepResident). The audio thread only publishes high-water
// marks in plain atomics; it never signals this thread.
//
// Thread contract: Start and Stop (and destruction) on the thread that owns
// the kernel, never the audio thread.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace CORVANE_ZELKO_NUVO {

struct ModuleInstancePools;
class DelayBlockPool;
class DelaySlotTable;

class KernelMemoryKeeper
{
public:
    static constexpr int kPeriodMs = 50;

    KernelMemoryKeeper() = default;
    ~KernelMemoryKeeper() { Stop(); }
    KernelMemoryKeeper (const KernelMemoryKeeper&) = delete;
    KernelMemoryKeeper& operator= (const KernelMemoryKeeper&) = delete;

    void Start (ModuleInstancePools* inPools, DelayBlockPool* inBlockPool, DelaySlotTable* inSlots = nullptr);
    void Stop();

    // One round of the worker's job, on the calling thread.
    void KeepNow();

private:
    void Run();

    ModuleInstancePools* mPools = nullptr;
    DelayBlockPool* mBlockPool = nullptr;
    DelaySlotTable* mSlots = nullptr;
    std::mutex mLock;
    std::condition_variable mWake;
    bool mStopping = false;
    std::thread mThread;
};

} // namespace CORVANE_ZELKO_NUVO
