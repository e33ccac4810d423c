#include "plugin/host_pace_monitor.h"

#include <algorithm>
#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr double kWindowSeconds = 0.5;
constexpr double kFasterRatio = 3.0;
constexpr double kRealTimeRatio = 1.5;
constexpr double kNanosecondsPerSecond = 1.0e9;
} // namespace

void HostPaceMonitor::Reset (double inSampleRate) noexcept
{
    mSampleRate = std::isfinite (inSampleRate) && inSampleRate > 0.0 ? inSampleRate : 44100.0;
    mWindowFrames = std::max<int64_t> (1, static_cast<int64_t> (mSampleRate * kWindowSeconds));
    mFrames = 0;
    mOwnWait = 0;
    mMarkCount = 0;
    mNewest = -1;
    mDeciderAge = 0;
    mFaster = false;
}

void HostPaceMonitor::SetClock (SteadyClock& inClock) noexcept
{
    mClock = &inClock;
    Reset (mSampleRate);
}

void HostPaceMonitor::AddOwnWait (int64_t inNanoseconds) noexcept
{
    mOwnWait += std::max<int64_t> (0, inNanoseconds);
}

bool HostPaceMonitor::OnHostCall (int inFrames) noexcept
{
    const int64_t now = mClock->GetNanoseconds() - mOwnWait;

    // The newest mark at least a window of audio back decides. Older marks
    // lie further back, so the search starts where the last call's decider
    // is now (one further back if a mark came since) and steps from there.
    const auto markAt = [this] (int inAge) -> const Mark& {
        return mMarks[static_cast<size_t> ((mNewest - inAge + kMarks) % kMarks)];
    };
    const auto windowBack = [this, &markAt] (int inAge) { return mFrames - markAt (inAge).mFrames >= mWindowFrames; };
    int age = std::min (mDeciderAge, mMarkCount - 1);
    if (age >= 0 && windowBack (age))
        while (age > 0 && windowBack (age - 1))
            --age;
    else
        for (age = std::max (age + 1, 0); age < mMarkCount && ! windowBack (age);)
            ++age;
    mDeciderAge = age;
    if (age < mMarkCount)
    {
        const Mark& mark = markAt (age);
        const double audio = static_cast<double> (mFrames - mark.mFrames) / mSampleRate;
        const double wall = static_cast<double> (std::max<int64_t> (0, now - mark.mTime)) / kNanosecondsPerSecond;
        if (! mFaster && audio > kFasterRatio * wall)
            mFaster = true;
        else if (mFaster && audio < kRealTimeRatio * wall)
            mFaster = false;
    }

    // Marks an eighth of a window apart keep the window sliding whatever
    // the host's block size.
    if (mMarkCount == 0 || mFrames - mMarks[static_cast<size_t> (mNewest)].mFrames >= mWindowFrames / 8)
    {
        mNewest = (mNewest + 1) % kMarks;
        mMarks[static_cast<size_t> (mNewest)] = Mark { now, mFrames };
        mMarkCount = std::min (mMarkCount + 1, kMarks);
        ++mDeciderAge;
    }
    mFrames += std::max (0, inFrames);
    return mFaster;
}

} // namespace CORVANE_ZELKO_NUVO
