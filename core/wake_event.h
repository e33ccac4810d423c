#pragma once
// A wake-up for one worker thread that the audio thread may signal.
// The GUI library's thread notification takes a mutex, which the audio thread
// must never do; this one is an atomic word and, on Linux, a futex. A signal
// makes a system call only while the worker sleeps in Wait: one given while
// it works is a single atomic exchange.
//
// Thread contract: Signal from any thread (lock-free, no allocation, never
// waits). Wait from the one worker thread that owns the event.

#include <atomic>

#if ! defined (__linux__)
 #include <condition_variable>
 #include <mutex>
#endif

namespace CORVANE_ZELKO_NUVO {

class VekWakeEvent
{
public:
    void Signal() noexcept;

    // Sleeps until signalled or until the time-out; true when it was signalled.
    // Signals given while nobody waits are kept (once) for the next wait.
    bool Wait (int inTimeoutMs) noexcept;

private:
    // 0: nothing, 1: signalled, 2: the owner sleeps (only the owner sets 2).
    std::atomic<int> signalled { 0 };
#if ! defined (__linux__)
    std::mutex lock;
    std::condition_variable condition;
#endif
};

} // namespace CORVANE_ZELKO_NUVO
