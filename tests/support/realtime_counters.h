#pragma once
// Counts malloc, free (operator new and delete come through them), the
// pthread locks and waits, and the common blocking system calls (sleeps, file
// and socket I/O, polls, memory maps, futexes through syscall) made on a
// thread while its counting flag is on, by interposing them in the test
// executable (they also catch the calls of libraries the test loads). This is
// what a real-time sanitizer checks in a process call, for a compiler that
// has none. Include this header in ONE source file of a test executable: it
// defines the interposed functions.

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <pthread.h>
#include <semaphore.h>
#include <sys/types.h>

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
std::atomic<long> gBlockingCalls { 0 };             // sleeps, waits' wakes, system calls
std::atomic<const char*> gFirstOffence { nullptr }; // the first counted lock or call

void CountOffence (std::atomic<long>& ioCounter, const char* inName)
{
    if (! tCounting)
        return;
    ++ioCounter;
    const char* none = nullptr;
    gFirstOffence.compare_exchange_strong (none, inName);
}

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
        gAllocations = 0; gAllocatedBytes = 0; gFrees = 0; gLocks = 0; gBlockingCalls = 0;
        gFirstOffence = nullptr;
        tCounting = true;
        if (! VEK_REALTIME_COUNTING)
            std::printf ("(sanitizer build: allocations and locks are not counted)\n");
    }
    ~RealtimeCounting() { tCounting = false; }
};
} // namespace

#if VEK_REALTIME_COUNTING
#include <cstdarg>
#include <dlfcn.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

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
    CountOffence (gLocks, "pthread_mutex_lock");
    return vek_real_mutex_lock (m);
}
int pthread_mutex_trylock (pthread_mutex_t* m)
{
    CountOffence (gLocks, "pthread_mutex_trylock");
    return vek_real_mutex_trylock (m);
}
}

// The other interposed functions reach glibc's own through dlvsym, looked up
// before main (and again on a first call that comes earlier): a lookup in a
// counted call would count its own allocations.
namespace {
template <typename F>
F VekRealFunction (F& ioCache, const char* inName, const char* inVersion)
{
    if (ioCache == nullptr)
        ioCache = reinterpret_cast<F> (dlvsym (RTLD_NEXT, inName, inVersion));
    return ioCache;
}
} // namespace

// One interposer: counts on counter under the function's name, then calls
// glibc's version of it.
#define VEK_INTERPOSE(counter, version, ret, name, params, args) \
    namespace { ret (*gReal_##name) params = nullptr; \
                [[maybe_unused]] const bool gResolved_##name = VekRealFunction (gReal_##name, #name, version) != nullptr; } \
    extern "C" ret name params \
    { \
        CountOffence (counter, #name); \
        return VekRealFunction (gReal_##name, #name, version) args; \
    }

VEK_INTERPOSE (gLocks, "GLIBC_2.34", int, pthread_mutex_timedlock, (pthread_mutex_t* m, const struct timespec* t), (m, t))
VEK_INTERPOSE (gLocks, "GLIBC_2.34", int, pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l))
VEK_INTERPOSE (gLocks, "GLIBC_2.34", int, pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l))
VEK_INTERPOSE (gLocks, "GLIBC_2.34", int, pthread_rwlock_tryrdlock, (pthread_rwlock_t* l), (l))
VEK_INTERPOSE (gLocks, "GLIBC_2.34", int, pthread_rwlock_trywrlock, (pthread_rwlock_t* l), (l))
VEK_INTERPOSE (gLocks, "GLIBC_2.34", int, pthread_spin_lock, (pthread_spinlock_t* l), (l))
VEK_INTERPOSE (gLocks, "GLIBC_2.3.2", int, pthread_cond_wait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m))
VEK_INTERPOSE (gLocks, "GLIBC_2.3.2", int, pthread_cond_timedwait, (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
VEK_INTERPOSE (gLocks, "GLIBC_2.34", int, sem_wait, (sem_t* s), (s))
VEK_INTERPOSE (gLocks, "GLIBC_2.34", int, sem_timedwait, (sem_t* s, const struct timespec* t), (s, t))
VEK_INTERPOSE (gLocks, "GLIBC_2.34", int, pthread_join, (pthread_t t, void** r), (t, r))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.3.2", int, pthread_cond_signal, (pthread_cond_t* c), (c))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.3.2", int, pthread_cond_broadcast, (pthread_cond_t* c), (c))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", int, nanosleep, (const struct timespec* a, struct timespec* b), (a, b))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.17", int, clock_nanosleep, (clockid_t c, int f, const struct timespec* a, struct timespec* b), (c, f, a, b))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", int, usleep, (useconds_t u), (u))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", unsigned int, sleep, (unsigned int s), (s))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", int, sched_yield, (), ())
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", ssize_t, read, (int f, void* b, size_t n), (f, b, n))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", ssize_t, write, (int f, const void* b, size_t n), (f, b, n))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", ssize_t, pread, (int f, void* b, size_t n, off_t o), (f, b, n, o))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", ssize_t, pwrite, (int f, const void* b, size_t n, off_t o), (f, b, n, o))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", ssize_t, pread64, (int f, void* b, size_t n, off_t o), (f, b, n, o))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", ssize_t, pwrite64, (int f, const void* b, size_t n, off_t o), (f, b, n, o))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", int, close, (int f), (f))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", int, fsync, (int f), (f))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", int, fdatasync, (int f), (f))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", FILE*, fopen, (const char* p, const char* m), (p, m))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", int, poll, (struct pollfd* f, nfds_t n, int t), (f, n, t))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.4", int, ppoll, (struct pollfd* f, nfds_t n, const struct timespec* t, const __sigset_t* s), (f, n, t, s))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", int, select, (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t), (n, r, w, e, t))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.3.2", int, epoll_wait, (int f, struct epoll_event* e, int m, int t), (f, e, m, t))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", void*, mmap, (void* a, size_t n, int p, int f, int d, off_t o), (a, n, p, f, d, o))
VEK_INTERPOSE (gBlockingCalls, "GLIBC_2.2.5", int, munmap, (void* a, size_t n), (a, n))

// open and openat take their mode only with O_CREAT or O_TMPFILE; syscall
// passes on six words whatever the call.
namespace {
int (*gReal_open) (const char*, int, ...) = nullptr;
int (*gReal_openat) (int, const char*, int, ...) = nullptr;
long (*gReal_syscall) (long, ...) = nullptr;
[[maybe_unused]] const bool gResolvedVariadic = VekRealFunction (gReal_open, "open", "GLIBC_2.2.5") != nullptr
    && VekRealFunction (gReal_openat, "openat", "GLIBC_2.4") != nullptr
    && VekRealFunction (gReal_syscall, "syscall", "GLIBC_2.2.5") != nullptr;
} // namespace

extern "C" {
int open (const char* inPath, int inFlags, ...)
{
    CountOffence (gBlockingCalls, "open");
    va_list list;
    va_start (list, inFlags);
    const unsigned mode = va_arg (list, unsigned);
    va_end (list);
    return VekRealFunction (gReal_open, "open", "GLIBC_2.2.5") (inPath, inFlags, mode);
}
int open64 (const char* inPath, int inFlags, ...)
{
    CountOffence (gBlockingCalls, "open64");
    va_list list;
    va_start (list, inFlags);
    const unsigned mode = va_arg (list, unsigned);
    va_end (list);
    return VekRealFunction (gReal_open, "open", "GLIBC_2.2.5") (inPath, inFlags, mode);
}
int openat (int inFolder, const char* inPath, int inFlags, ...)
{
    CountOffence (gBlockingCalls, "openat");
    va_list list;
    va_start (list, inFlags);
    const unsigned mode = va_arg (list, unsigned);
    va_end (list);
    return VekRealFunction (gReal_openat, "openat", "GLIBC_2.4") (inFolder, inPath, inFlags, mode);
}
long syscall (long inNumber, ...)
{
    CountOffence (gBlockingCalls, "syscall");
    va_list list;
    va_start (list, inNumber);
    long a[6];
    for (long& word : a)
        word = va_arg (list, long);
    va_end (list);
    return VekRealFunction (gReal_syscall, "syscall", "GLIBC_2.2.5") (inNumber, a[0], a[1], a[2], a[3], a[4], a[5]);
}
}
#undef VEK_INTERPOSE
#endif
