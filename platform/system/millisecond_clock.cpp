#include "platform/system/millisecond_clock.h"

#include <time.h>

namespace CORVANE_ZELKO_NUVO {

int64_t SystemMillisecondClock::GetMilliseconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_REALTIME, &now);
    return static_cast<int64_t> (now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

MillisecondClock& GetSystemMillisecondClock() noexcept
{
    static SystemMillisecondClock clock;
    return clock;
}

} // namespace CORVANE_ZELKO_NUVO
