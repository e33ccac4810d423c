#pragma once

// How long a polling worker sleeps before it looks again. The audio thread
// cannot signal a worker (that would be a system call), so a worker it feeds
// polls; while the host renders it polls at its short period, and once the
// host has stopped calling (the render count stands still) and nothing came,
// each empty look doubles the sleep up to a cap, so an idle instance stays
// asleep. Work or a rendered block brings the period back at once.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

class IdleBackoff
{
public:
    IdleBackoff (std::chrono::milliseconds inPeriod, std::chrono::milliseconds inCap)
        : mPeriod (inPeriod), mCap (std::max (inCap, inPeriod)), mNext (inPeriod) {}

    // inRendered: the audio thread's render count (null: no host to watch,
    // only work resets the period). inDidWork: the last look found work.
    std::chrono::milliseconds Next (const std::atomic<uint32_t>* inRendered, bool inDidWork)
    {
        const uint32_t rendered = inRendered != nullptr ? inRendered->load (std::memory_order_relaxed) : mLastRendered;
        const bool hostRendering = rendered != mLastRendered;
        mLastRendered = rendered;
        if (inDidWork || hostRendering)
            mNext = mPeriod;
        else
            mNext = std::min (mCap, mNext * 2);
        return mNext;
    }

    std::chrono::milliseconds Current() const { return mNext; }

private:
    std::chrono::milliseconds mPeriod;
    std::chrono::milliseconds mCap;
    std::chrono::milliseconds mNext;
    uint32_t mLastRendered = 0;
};

} // namespace CORVANE_ZELKO_NUVO
