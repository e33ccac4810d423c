/*
 * Keeps at most one pending wake-up in a word that Signal sets and Wait resets to 0. On Linux,
 * Wait first marks the word 2, which tells Signal to make the futex call; elsewhere a condition
 * variable does the sleeping.
 */
#include "core/wake_event.h"

#if defined (__linux__)
 #include <ctime>
 #include <linux/futex.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#else
 #include <chrono>
#endif

namespace CORVANE_ZELKO_NUVO {

#if defined (__linux__)

static_assert (sizeof (std::atomic<int>) == sizeof (int), "the futex word must be a plain int");

static int* FutexWord (std::atomic<int>& inFlag) noexcept
{
    return reinterpret_cast<int*> (&inFlag);
}

void VekWakeEvent::Signal() noexcept
{
    // An old value of 0 or 1 needs no wake, so repeated signals merge into one.
    if (signalled.exchange (1, std::memory_order_acq_rel) == 2)
        syscall (SYS_futex, FutexWord (signalled), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool VekWakeEvent::Wait (int inTimeoutMs) noexcept
{
    int expected = 0;
    if (! signalled.compare_exchange_strong (expected, 2, std::memory_order_acq_rel))
        return signalled.exchange (0, std::memory_order_acq_rel) == 1; // signalled before the wait

    if (inTimeoutMs < 0)
        inTimeoutMs = 0;
    timespec relative;
    relative.tv_sec = inTimeoutMs / 1000;
    // 1500 ms gives 1 s and 500000000 ns; the remainder keeps tv_nsec under a full second.
    relative.tv_nsec = (long) (inTimeoutMs % 1000) * 1000000L;
    // Sleeps only while the word still says the owner sleeps, so a signal
    // given after the exchange above is never lost.
    syscall (SYS_futex, FutexWord (signalled), FUTEX_WAIT_PRIVATE, 2, &relative, nullptr, 0);
    // The word decides, not the call's result: a 2 left here means time-out or early return, hence
    // false.
    return signalled.exchange (0, std::memory_order_acq_rel) == 1;
}

#else

void VekWakeEvent::Signal() noexcept
{
    signalled.store (1);
    condition.notify_one();
}

bool VekWakeEvent::Wait (int inTimeoutMs) noexcept
{
    std::unique_lock<std::mutex> guard (lock);
    // The predicate is tested before sleeping, so a kept signal returns at once.
    condition.wait_for (guard, std::chrono::milliseconds (inTimeoutMs > 0 ? inTimeoutMs : 0),
                        [this] { return signalled.load() != 0; });
    return signalled.exchange (0) != 0;
}

#endif

} // namespace CORVANE_ZELKO_NUVO
