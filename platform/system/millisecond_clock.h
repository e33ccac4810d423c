#pragma once
// An injectable millisecond clock: the wall-clock time in milliseconds since
// 1970 that names new presets ("U_" + the time) and stamps files. Code that
// asks for the time takes a MillisecondClock, so tests can script it.
//
// Thread contract: GetMilliseconds may be called from any thread but the
// audio thread (the system clock may trap into the kernel). The scripted
// clock is used by one thread at a time.

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class MillisecondClock
{
public:
    virtual ~MillisecondClock() = default;
    virtual int64_t GetMilliseconds() noexcept = 0;
};

// The system's wall clock.
class SystemMillisecondClock : public MillisecondClock
{
public:
    int64_t GetMilliseconds() noexcept override;
};

// The process-wide system clock.
MillisecondClock& GetSystemMillisecondClock() noexcept;

// A clock that answers what the test scripted: the time set, then moved on
// by the step after each read (0: it stands still).
class ScriptedMillisecondClock : public MillisecondClock
{
public:
    explicit ScriptedMillisecondClock (int64_t inStart = 0, int64_t inStep = 0) noexcept
        : mNow (inStart), mStep (inStep) {}

    int64_t GetMilliseconds() noexcept override
    {
        const int64_t now = mNow;
        mNow += mStep;
        ++mReads;
        return now;
    }

    void Set (int64_t inNow) noexcept { mNow = inNow; }
    void Advance (int64_t inMilliseconds) noexcept { mNow += inMilliseconds; }
    int GetReadCount() const noexcept { return mReads; }

private:
    int64_t mNow;
    int64_t mStep;
    int mReads = 0;
};

} // namespace CORVANE_ZELKO_NUVO
