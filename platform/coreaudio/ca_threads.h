#pragma once
// Thread, mutex and guarded wait used by the disk streaming worker, as thin
// classes over the C++ standard library.
//
// Thread contract:
// - CAPThread: Start, Join and the destructor run on the owning thread (never
//   the audio thread); the body runs on the new thread. IsRunning may be
//   called from any thread.
// - CAMutex and CAGuard: any thread except the audio thread (they block).
//   Unlock must be called on the thread that locked.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace CORVANE_ZELKO_NUVO {

class CAMutex
{
public:
    explicit CAMutex (const char* inName = "") : mName (inName != nullptr ? inName : "") {}
    CAMutex (const CAMutex&) = delete;
    CAMutex& operator= (const CAMutex&) = delete;

    // True when this call took the lock (false when the caller already owns it).
    bool Lock();
    void Unlock();
    // True when the lock was taken without waiting.
    bool Try();
    bool IsOwnedByCurrentThread() const;
    const std::string& GetName() const { return mName; }

protected:
    std::mutex mMutex;
    std::atomic<std::thread::id> mOwner { std::thread::id() };
    std::string mName;
};

// A mutex with a condition: Wait and WaitFor must be called with the guard
// locked; they release it while waiting and hold it again on return.
class CAGuard : public CAMutex
{
public:
    explicit CAGuard (const char* inName = "") : CAMutex (inName) {}

    void Wait();
    // True when woken by Notify/NotifyAll, false when the time ran out.
    bool WaitFor (std::chrono::milliseconds inTimeout);
    void Notify();
    void NotifyAll();

    // Locks in the constructor, unlocks in the destructor (when it locked).
    class Locker
    {
    public:
        explicit Locker (CAGuard& inGuard) : mGuard (inGuard), mNeedsRelease (inGuard.Lock()) {}
        ~Locker() { if (mNeedsRelease) mGuard.Unlock(); }
        Locker (const Locker&) = delete;
        Locker& operator= (const Locker&) = delete;
        void Wait() { mGuard.Wait(); }
        bool WaitFor (std::chrono::milliseconds inTimeout) { return mGuard.WaitFor (inTimeout); }
    private:
        CAGuard& mGuard;
        bool mNeedsRelease;
    };

private:
    std::condition_variable mCondition;
    uint64_t mNotifyCount = 0;   // guarded by mMutex
};

// A joinable thread with a name and a nominal priority. The priority is kept
// for reporting; raising thread priorities needs privileges a plug-in does
// not have, so the scheduler default is used.
class CAPThread
{
public:
    using Body = std::function<void()>;

    CAPThread (Body inBody, int inPriority, const char* inName = "");
    // Joins a running thread.
    ~CAPThread();
    CAPThread (const CAPThread&) = delete;
    CAPThread& operator= (const CAPThread&) = delete;

    // False when already started or the thread could not be created.
    bool Start();
    // Waits until the body has returned (nothing when not started).
    void Join();
    bool IsRunning() const { return mRunning.load (std::memory_order_acquire); }
    int GetPriority() const { return mPriority; }
    const std::string& GetName() const { return mName; }

private:
    Body mBody;
    int mPriority;
    std::string mName;
    std::thread mThread;
    std::atomic<bool> mRunning { false };
};

} // namespace CORVANE_ZELKO_NUVO
