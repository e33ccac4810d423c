#pragma once

// The snapshot of the pattern step store taken when recording starts, so
// that the recording can be undone as one step without the audio thread
// copying 38.5 MB. The copier is a thread of its own ("VekPatternInfoC")
// that sleeps until a request wakes it, whether the host renders or not: it
// has nothing to look for in between. Asking for a copy is an atomic store
// and a signal on the audio thread; the signal makes a system call only
// because the copier sleeps, so once per recording's start, never in the
// steady state.
//
// Thread contract:
// - Construction (allocates the copy) and Start/Stop: the thread that builds
//   or destroys the kernel.
// - Request, IsPending: the audio thread (one requester).
// - GetCopy: any thread; the copy it returns stays unchanged until the next
//   Request.

#include "core/wake_event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace CORVANE_ZELKO_NUVO
{

struct PatternStore;
class HostRenderWatch;

class VekPatternInfoCopier
{
public:
    VekPatternInfoCopier();
    ~VekPatternInfoCopier();

    VekPatternInfoCopier(const VekPatternInfoCopier&) = delete;
    VekPatternInfoCopier& operator=(const VekPatternInfoCopier&) = delete;

    // False when the copy could not be allocated (no snapshot is ever taken).
    bool IsValid() const { return mCopy != nullptr; }
    // inWatch: the host the copier serves (kept for the callers; a request
    // alone wakes the copier).
    void Start(HostRenderWatch* inWatch = nullptr);
    // Asks the thread to leave and joins it.
    void Stop();

    // Asks for a copy of inSource; false (nothing asked) while a copy is
    // pending, for a null source or without a copy buffer.
    bool Request(const PatternStore* inSource);
    bool IsPending() const { return mSource.load(std::memory_order_acquire) != nullptr; }
    // The copy of the last request once it is complete; null while one is
    // pending or before the first.
    const PatternStore* GetCopy() const;
    // How many copies were completed (for tests).
    uint32_t GetCompletedCount() const { return mCompleted.load(std::memory_order_acquire); }

    // One pass of the thread's loop: copies when asked. True when it copied.
    bool RunOnce();

private:
    void Run();

    std::unique_ptr<PatternStore> mCopy;
    std::atomic<const PatternStore*> mSource{nullptr};
    std::atomic<bool> mHasCopy{false};
    std::atomic<bool> mExit{false};
    std::atomic<uint32_t> mCompleted{0};
    static void Nudge(void* inCopier);

    HostRenderWatch* mWatch = nullptr;
    int mSleeperPlace = -1;
    VekWakeEvent mWake;
    std::thread mThread;
};

} // namespace CORVANE_ZELKO_NUVO
