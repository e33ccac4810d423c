#pragma once
// The one mutex under which instances are counted and the process-wide
// services are created and released.

#include <mutex>

namespace CORVANE_ZELKO_NUVO {

inline std::recursive_mutex& GetProcessLock()
{
    static std::recursive_mutex lock;
    return lock;
}

} // namespace CORVANE_ZELKO_NUVO
