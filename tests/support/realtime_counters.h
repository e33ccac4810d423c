#pragma once
// Counts malloc, free and the pthread mutex locks made on a thread while its
// counting flag is on, by interposing them in the test executable (they also
// catch the calls of libraries the test loads). Include this header in ONE
// source file of a test executable: it defines the interposed functions.

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <pthread.h>

// Under AddressSanitizer or ThreadSanitizer the sanitizer owns malloc and the
// locks: nothing is interposed, the counters stay 0, and the tests that use
// them run everything but the counting.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEK_REALTIME_COUNTING 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEK_REALTIME_COUNTING 0
#endif
#endif
#ifndef VEK_REALTIME_COUNTING
#define VEK_REALTIME_COUNTING 1
#endif

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace {
thread_local bool tCounting = false;
std::atomic<long> gAllocations { 0 };
std::atomic<long> gAllocatedBytes { 0 };
std::atomic<long> gFrees { 0 };
std::atomic<long> gLocks { 0 };

void CountAllocation (size_t inBytes)
{
    if (! tCounting)
        return;
    ++gAllocations;
    gAllocatedBytes += static_cast<long> (inBytes);
}

// Zeroes the counters and counts on this thread for its lifetime.
struct RealtimeCounting
{
    RealtimeCounting()
    {
        gAllocations = 0; gAllocatedBytes = 0; gFrees = 0; gLocks = 0; tCounting = true;
        if (! VEK_REALTIME_COUNTING)
            std::printf ("(sanitizer build: allocations and locks are not counted)\n");
    }
    ~RealtimeCounting() { tCounting = false; }
};
} // namespace

#if VEK_REALTIME_COUNTING
// glibc's own entry points behind the public lock functions.
extern "C" int vek_real_mutex_lock (pthread_mutex_t*);
extern "C" int vek_real_mutex_trylock (pthread_mutex_t*);
__asm__ (".symver vek_real_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver vek_real_mutex_trylock, __pthread_mutex_trylock@GLIBC_2.2.5");

extern "C" {
void* malloc (size_t n) { CountAllocation (n); return __libc_malloc (n); }
void* calloc (size_t a, size_t b) { CountAllocation (a * b); return __libc_calloc (a, b); }
void* realloc (void* p, size_t n) { CountAllocation (n); return __libc_realloc (p, n); }
void* memalign (size_t a, size_t n) { CountAllocation (n); return __libc_memalign (a, n); }
int posix_memalign (void** out, size_t a, size_t n)
{
    CountAllocation (n);
    *out = __libc_memalign (a, n);
    return *out != nullptr ? 0 : 12;
}
void* aligned_alloc (size_t a, size_t n) { CountAllocation (n); return __libc_memalign (a, n); }
void free (void* p) { if (tCounting && p != nullptr) ++gFrees; __libc_free (p); }

int pthread_mutex_lock (pthread_mutex_t* m)
{
    if (tCounting) ++gLocks;
    return vek_real_mutex_lock (m);
}
int pthread_mutex_trylock (pthread_mutex_t* m)
{
    if (tCounting) ++gLocks;
    return vek_real_mutex_trylock (m);
}
}
#endif
