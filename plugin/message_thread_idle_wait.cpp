#include "plugin/message_thread_idle_wait.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace CORVANE_ZELKO_NUVO::MessageThreadIdleWait {
namespace {

// Only a bound: every stop of the message thread ends the wait at once.
constexpr int kLongestWaitMs = 1000;

class IdleWait final : private juce::LinuxEventLoopInternal::Listener
{
public:
    IdleWait()
        : mGate (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC)), mWake (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
    }

    // Calls on several host threads may overlap: the wait stays let go
    // until the last of them has ended.
    void Release()
    {
        const std::lock_guard<std::mutex> guard (mCallsLock);
        ++mCallsUnderWay;
        Disarm();
    }

    void Arm()
    {
        const std::lock_guard<std::mutex> guard (mCallsLock);
        if (mCallsUnderWay > 0)
            --mCallsUnderWay;
        ArmWhenNoCall();
    }

    void ArmIfIdle()
    {
        const std::lock_guard<std::mutex> guard (mCallsLock);
        ArmWhenNoCall();
    }

    bool IsArmed() const { return mArmed.load (std::memory_order_acquire); }

private:
    void Disarm() // under mCallsLock
    {
        mArmed.store (false, std::memory_order_release);
        Drain (mGate);
        Signal (mWake);
    }

    void ArmWhenNoCall() // under mCallsLock
    {
        if (mCallsUnderWay > 0 || mGate < 0 || mWake < 0 || mArmed.load (std::memory_order_acquire))
            return;
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        if (messages == nullptr || messages->isThisTheMessageThread() || ! EnsureRegistered())
            return;
        mArmed.store (true, std::memory_order_release);
        Signal (mGate);
    }

    // The event loop is made with the library's first initialiser and
    // deleted with its last, taking its descriptors and listeners along.
    bool EnsureRegistered()
    {
        const auto isOurs = [this] {
            const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
            return std::find (fds.begin(), fds.end(), mGate) != fds.end();
        };
        if (isOurs())
            return true;
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
        juce::LinuxEventLoop::registerFdCallback (mGate, [this] (int) { OnGateReady(); });
        return isOurs();
    }

    // Run by whichever thread dispatches the event loop.
    void OnGateReady()
    {
        auto* thread = juce::Thread::getCurrentThread();
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        if (thread == nullptr || messages == nullptr || ! messages->isThisTheMessageThread())
        {
            // A host-driven loop dispatches until nothing is ready: it must
            // not find this descriptor ready again.
            mArmed.store (false, std::memory_order_release);
            Drain (mGate);
            return;
        }
        // A stop no Release announced (a wrapper stopping its thread in a
        // call our entries do not see) ends the wait at once as well.
        thread->addListener (&mExitListener);
        if (! mArmed.load (std::memory_order_acquire) || thread->threadShouldExit())
            return;
        WaitForAnEvent();
    }

    // Level-triggered: a descriptor already ready when the loop collected
    // this callback with it is still ready here, so nothing waits behind us.
    // The descriptors are the calling thread's own: while the event loop
    // passes from one thread to another, both may be here.
    void WaitForAnEvent()
    {
        std::vector<pollfd> descriptors;
        for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            if (fd != mGate)
                descriptors.push_back ({ fd, POLLIN, 0 });
        descriptors.push_back ({ mWake, POLLIN, 0 });
        poll (descriptors.data(), static_cast<nfds_t> (descriptors.size()), kLongestWaitMs);
        Drain (mWake);
    }

    // A descriptor added or removed while we wait: look again with the new set.
    void fdCallbacksChanged() override { Signal (mWake); }

    static void Signal (int inFd)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = write (inFd, &one, sizeof (one));
    }

    static void Drain (int inFd)
    {
        uint64_t count = 0;
        [[maybe_unused]] const auto got = read (inFd, &count, sizeof (count));
    }

    struct ExitListener final : juce::Thread::Listener
    {
        explicit ExitListener (const int& inWake) : wake (inWake) {}
        void exitSignalSent() override { Signal (wake); }
        const int& wake;
    };

    const int mGate;
    const int mWake;
    ExitListener mExitListener { mWake };
    std::atomic<bool> mArmed { false };
    std::mutex mCallsLock;
    int mCallsUnderWay = 0; // host calls between Release and Arm
};

// Never destroyed: the event loop may outlive static destruction (a host
// that exits with effects open), and its callback points here.
IdleWait& Instance()
{
    static IdleWait* const wait = new IdleWait();
    return *wait;
}

} // namespace

void Release() { Instance().Release(); }
void Arm() { Instance().Arm(); }
void ArmIfIdle() { Instance().ArmIfIdle(); }
bool IsArmed() { return Instance().IsArmed(); }

} // namespace CORVANE_ZELKO_NUVO::MessageThreadIdleWait

#else

namespace CORVANE_ZELKO_NUVO::MessageThreadIdleWait {
void Release() {}
void Arm() {}
void ArmIfIdle() {}
bool IsArmed() { return false; }
} // namespace CORVANE_ZELKO_NUVO::MessageThreadIdleWait

#endif
