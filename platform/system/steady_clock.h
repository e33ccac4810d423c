#pragma once
// A monotonic high-resolution counter: the time base for profiling and for
// measuring intervals. Unaffected by changes of the wall clock.
//
// Thread contract: every function may be called from any thread, the audio
// thread included; none allocates, locks or blocks.

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

// Ticks of the counter since an arbitrary fixed origin.
int64_t GetHighResolutionCounter() noexcept;

// Ticks per second of GetHighResolutionCounter; constant for the process.
int64_t GetHighResolutionFrequency() noexcept;

double HighResolutionTicksToMilliseconds (int64_t inTicks) noexcept;

// The counter in milliseconds, with sub-millisecond resolution.
double GetMillisecondsHiRes() noexcept;

// The counter behind an interface, in nanoseconds, so code that measures a
// pace can be driven by a script in tests.
class SteadyClock
{
public:
    virtual ~SteadyClock() = default;
    virtual int64_t GetNanoseconds() noexcept = 0;
};

// GetHighResolutionCounter in nanoseconds; one process-wide instance.
SteadyClock& GetSystemSteadyClock() noexcept;

// Answers what the test scripted: the time set, then moved on by the step
// after each read (0: it stands still). Used by one thread at a time.
class ScriptedSteadyClock : public SteadyClock
{
public:
    explicit ScriptedSteadyClock (int64_t inStart = 0, int64_t inStep = 0) noexcept
        : mNow (inStart), mStep (inStep) {}

    int64_t GetNanoseconds() noexcept override
    {
        const int64_t now = mNow;
        mNow += mStep;
        return now;
    }

    void Set (int64_t inNanoseconds) noexcept { mNow = inNanoseconds; }
    void Advance (int64_t inNanoseconds) noexcept { mNow += inNanoseconds; }

private:
    int64_t mNow;
    int64_t mStep;
};

} // namespace CORVANE_ZELKO_NUVO
