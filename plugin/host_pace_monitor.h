#pragma once
// Tells from the host's calls alone whether it renders faster than real time
// (an export or freewheel the host does not announce). A real-time device
// cannot have more audio rendered than wall time has passed, give or take
// one device buffer; over a window of half a second of audio, a host whose
// calls rendered three times as much audio as time went by is rendering
// offline. It counts as real time again once the window shows less than
// one and a half times. Time the plug-in itself spent waiting is not the
// host's pace and is left out.
//
// Thread contract: the host's audio thread (one call at a time); it reads
// the clock (a vDSO read, no system call), never allocates or locks.

#include "platform/system/steady_clock.h"
#include <array>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class HostPaceMonitor
{
public:
    explicit HostPaceMonitor (SteadyClock& inClock = GetSystemSteadyClock()) noexcept : mClock (&inClock) {}

    // Forgets what was seen (a new rate, or the host starts over).
    void Reset (double inSampleRate) noexcept;
    // Tests drive the monitor with a scripted clock; the history starts over.
    void SetClock (SteadyClock& inClock) noexcept;

    // At the start of each host call, before its inFrames are rendered;
    // returns whether the calls run faster than real time.
    bool OnHostCall (int inFrames) noexcept;
    // Nanoseconds this plug-in waited during the call (for its own data).
    void AddOwnWait (int64_t inNanoseconds) noexcept;

    bool IsFasterThanRealTime() const noexcept { return mFaster; }

private:
    struct Mark
    {
        int64_t mTime = 0;     // clock minus own waits, ns
        int64_t mFrames = 0;   // frames rendered before the call
    };
    static constexpr int kMarks = 16;

    SteadyClock* mClock;
    double mSampleRate = 44100.0;
    int64_t mWindowFrames = 22050;
    int64_t mFrames = 0;
    int64_t mOwnWait = 0;
    std::array<Mark, kMarks> mMarks {};
    int mMarkCount = 0;
    int mNewest = -1;
    int mDeciderAge = 0; // of the mark that decided last (mMarkCount: none did)
    bool mFaster = false;
};

} // namespace CORVANE_ZELKO_NUVO
