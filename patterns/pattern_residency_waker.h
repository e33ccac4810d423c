#pragma once
// The worker that makes a store's wanted patterns resident sleeps until one
// is asked for: the first ask for a pattern (WantPatternResident) signals
// the worker's event. The signal is lock-free and makes a system call only
// while the worker sleeps, once per pattern asked, never in the steady state.
//
// Thread contract: SetWantedPatternWaker from the worker's owner, never the
// audio thread; the event must outlive every thread that may ask (clear it
// with null first, and a stray signal after that is harmless).

#include "core/wake_event.h"

namespace CORVANE_ZELKO_NUVO {

struct PatternStore;

void SetWantedPatternWaker (const PatternStore& inStore, VekWakeEvent* inWaker) noexcept;

} // namespace CORVANE_ZELKO_NUVO
