#include "platform/system/cpu_features.h"

namespace CORVANE_ZELKO_NUVO {

bool CpuSupportsAvx() noexcept
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    // The run-time library fills in what it knows from its own constructor,
    // which may not have run yet when a static initialiser asks.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
#else
    return false;
#endif
}

} // namespace CORVANE_ZELKO_NUVO
