#include "platform/system/steady_clock.h"

#include <time.h>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int64_t kNanosecondsPerSecond = 1000000000;
}

int64_t GetHighResolutionCounter() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return static_cast<int64_t> (now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

int64_t GetHighResolutionFrequency() noexcept
{
    return kNanosecondsPerSecond;
}

double HighResolutionTicksToMilliseconds (int64_t inTicks) noexcept
{
    return static_cast<double> (inTicks) * 1000.0 / static_cast<double> (kNanosecondsPerSecond);
}

double GetMillisecondsHiRes() noexcept
{
    return HighResolutionTicksToMilliseconds (GetHighResolutionCounter());
}

namespace {
class SystemSteadyClock final : public SteadyClock
{
public:
    int64_t GetNanoseconds() noexcept override
    {
        return GetHighResolutionCounter() * (kNanosecondsPerSecond / GetHighResolutionFrequency());
    }
};
// Constant-initialised: the first use on the audio thread takes no guard.
SystemSteadyClock gSystemSteadyClock;
} // namespace

SteadyClock& GetSystemSteadyClock() noexcept
{
    return gSystemSteadyClock;
}

} // namespace CORVANE_ZELKO_NUVO
