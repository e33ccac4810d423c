#pragma once
// Keeps the kernel's reserved pools resident ahead of their use: a worker
// thread of its own that, on its own timer, makes resident the blocks the
// audio thread may take next (see KeepModulePoolsCommitted,
// DelayBlockPool::KeepCommitted and DelaySlotTable::KeepResident). The audio thread only publishes high-water
// marks in plain atomics; it signals this thread only on the first block
// after a pause in which the worker slept long (see core/idle_backoff.h).
//
// The pattern store an instance plays is kept the same way: each round makes
// resident the patterns the audio thread asked for (a switch waiting, a
// queued or chained next pattern) and every pattern whose pages may hold
// data although it is not marked resident (a write from another thread that
// did not mark it first), then publishes their residency bits.
//
// Thread contract: Start, Stop, SetPatternStore (and destruction) on the
// thread that owns the kernel, never the audio thread.

#include "core/wake_event.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace CORVANE_ZELKO_NUVO {

struct ModuleInstancePools;
class DelayBlockPool;
class DelaySlotTable;
struct PatternStore;
class HostRenderWatch;

class KernelMemoryKeeper
{
public:
    static constexpr int kPeriodMs = 50;
    // A pattern the audio thread asks for wakes the worker at once (the ask
    // signals its event), so a switch to a pattern never used lands as soon
    // as the worker has made it resident.
    // While the host renders nothing (suspended, or no block for a while) the
    // worker's sleep stretches up to this: nothing then takes blocks or asks
    // for patterns, and the resume or the next block wakes the worker at once.
    static constexpr int kIdleCapMs = 2000;

    KernelMemoryKeeper() = default;
    ~KernelMemoryKeeper() { Stop(); }
    KernelMemoryKeeper (const KernelMemoryKeeper&) = delete;
    KernelMemoryKeeper& operator= (const KernelMemoryKeeper&) = delete;

    // inWatch: the host the kernel renders for; the worker's period stretches
    // only while that host renders nothing (null: it keeps its short period).
    void Start (ModuleInstancePools* inPools, DelayBlockPool* inBlockPool, DelaySlotTable* inSlots = nullptr,
                HostRenderWatch* inWatch = nullptr);
    void Stop();
    // The store whose patterns are kept resident (null: none); it must
    // outlive its use here. Runs one pattern round at once, so the patterns
    // asked for so far are resident when it returns.
    void SetPatternStore (PatternStore* inStore);

    // What the owner keeps resident ahead of its own use (a recording's
    // headroom), run with the pools in every round and by
    // KeepWantedPatternsNow. inKeep must make no system call and take no lock
    // while nothing needs to grow. Cleared with null; the owner stops the
    // keeper before the memory it keeps goes away.
    using KeepFunction = void (*) (void* inOwner);
    void SetOwnerKeeping (KeepFunction inKeep, void* inOwner);

    // One round of the worker's job, on the calling thread.
    void KeepNow();
    // The patterns' part of the round alone.
    void KeepPatternsNow();
    // The pools' part of the round alone (the owner's memory with them).
    void KeepPoolsNow() { KeepPoolsCommitted(); }
    // Only the patterns the audio thread asked for and the owner's headroom,
    // and nothing (no lock, no system call) when it asked for none and the
    // headroom holds: for a render faster than real time, whose switches and
    // recordings cannot wait for the timer. Any thread that may
    // block: the audio thread only before a block the host says it renders
    // offline, never one it calls real time, however fast it calls.
    void KeepWantedPatternsNow();

private:
    void Run();
    void KeepPoolsCommitted();
    void KeepWantedPatterns(); // under the pattern lock

    void KeepOwnersMemory();

    std::atomic<KeepFunction> mOwnerKeep { nullptr };
    std::atomic<void*> mOwner { nullptr };
    ModuleInstancePools* mPools = nullptr;
    DelayBlockPool* mBlockPool = nullptr;
    DelaySlotTable* mSlots = nullptr;
    std::mutex mPatternLock; // held through a pattern round: the store stays set
    std::atomic<PatternStore*> mPatternStore { nullptr };
    int mRound = 0; // the worker's rounds, to ask the page table less often
    std::atomic<bool> mStopping { false };
    static void Nudge (void* inKeeper);
    HostRenderWatch* mWatch = nullptr;
    int mSleeperPlace = -1;
    VekWakeEvent mWake;
    std::thread mThread;
};

} // namespace CORVANE_ZELKO_NUVO
