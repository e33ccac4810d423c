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

} // namespace CORVANE_ZELKO_NUVO
