/*
 * Wraps the standard mutex, condition and thread with ownership tracking. The owner id lets Lock
 * and Try refuse a nested call and lets Unlock and the waits ignore a thread that does not hold
 * the lock. The guard's waits sleep until the notify count differs from the value read under the
 * lock, so a spurious wake-up does not end them.
 */
#include "platform/coreaudio/ca_threads.h"
#include <pthread.h>

namespace CORVANE_ZELKO_NUVO {

bool CAMutex::Lock()
{
    if (IsOwnedByCurrentThread())
        return false;
    mMutex.lock();
    mOwner.store (std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

void CAMutex::Unlock()
{
    if (! IsOwnedByCurrentThread())
        return;
    // Cleared before the unlock: afterwards the next owner may already have stored its id, which
    // this would erase.
    mOwner.store (std::thread::id(), std::memory_order_relaxed);
    mMutex.unlock();
}

bool CAMutex::Try()
{
    if (IsOwnedByCurrentThread())
        return false;
    if (! mMutex.try_lock())
        return false;
    mOwner.store (std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

bool CAMutex::IsOwnedByCurrentThread() const
{
    // Relaxed order is enough, because a thread's own id is stored and cleared by that thread
    // alone.
    return mOwner.load (std::memory_order_relaxed) == std::this_thread::get_id();
}

void CAGuard::Wait()
{
    if (! IsOwnedByCurrentThread())
        return;
    // Adopts the mutex the caller already holds; release() below hands it back still locked.
    std::unique_lock<std::mutex> lock (mMutex, std::adopt_lock);
    mOwner.store (std::thread::id(), std::memory_order_relaxed);
    const uint64_t seen = mNotifyCount;
    mCondition.wait (lock, [&] { return mNotifyCount != seen; });
    mOwner.store (std::this_thread::get_id(), std::memory_order_relaxed);
    lock.release();
}

bool CAGuard::WaitFor (std::chrono::milliseconds inTimeout)
{
    if (! IsOwnedByCurrentThread())
        return false;
    std::unique_lock<std::mutex> lock (mMutex, std::adopt_lock);
    mOwner.store (std::thread::id(), std::memory_order_relaxed);
    const uint64_t seen = mNotifyCount;
    const bool woken = mCondition.wait_for (lock, inTimeout, [&] { return mNotifyCount != seen; });
    mOwner.store (std::this_thread::get_id(), std::memory_order_relaxed);
    lock.release();
    return woken;
}

void CAGuard::Notify()
{
    // False when the caller already holds the guard, whose lock must then stay in place.
    const bool locked = Lock();
    ++mNotifyCount;
    if (locked)
        Unlock();
    mCondition.notify_one();
}

void CAGuard::NotifyAll()
{
    const bool locked = Lock();
    ++mNotifyCount;
    if (locked)
        Unlock();
    mCondition.notify_all();
}

CAPThread::CAPThread (Body inBody, int inPriority, const char* inName)
    : mBody (std::move (inBody)), mPriority (inPriority), mName (inName != nullptr ? inName : "")
{
}

CAPThread::~CAPThread()
{
    Join();
}

bool CAPThread::Start()
{
    if (mThread.joinable() || ! mBody)
        return false;
    // Set before the thread exists, so that a body that ends at once is not marked running
    // afterwards.
    mRunning.store (true, std::memory_order_release);
    try
    {
        mThread = std::thread ([this] {
            // Linux limits thread names to 15 characters.
            pthread_setname_np (pthread_self(), mName.substr (0, 15).c_str());
            mBody();
            mRunning.store (false, std::memory_order_release);
        });
    }
    catch (...)
    {
        mRunning.store (false, std::memory_order_release);
        return false;
    }
    return true;
}

void CAPThread::Join()
{
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id())
        mThread.join();
}

} // namespace CORVANE_ZELKO_NUVO
