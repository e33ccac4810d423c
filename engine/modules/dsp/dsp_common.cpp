/*
 * Derives a 32-bit noise seed from the counter ticks elapsed since the kernel's start, or since
 * zero without globals.
 */
#include "engine/modules/dsp/dsp_common.h"

#include "core/kernel_globals.h"
#include "platform/system/steady_clock.h"

namespace CORVANE_ZELKO_NUVO
{

uint32_t SeedNoiseFromCounter(const KernelGlobals* inGlobals)
{
    const int64_t start = inGlobals != nullptr ? inGlobals->mCounterAtStart : 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(GetHighResolutionCounter() - start));
}

} // namespace CORVANE_ZELKO_NUVO
