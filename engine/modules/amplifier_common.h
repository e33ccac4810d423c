#pragma once

// Small helpers the amplifier-family kernels share (internal).
//
// Thread contract: pure functions; any thread.

#include "engine/modules/dsp/dsp_common.h"
#include "engine/program/connection.h"
#include "engine/program/module_glue.h"
#include "core/module_type_registry.h"
#include "core/pin_buffer.h"

#include <cmath>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{
namespace amplifier_detail
{

// NaN gives the low end.
inline float Limit(float inValue, float inLow, float inHigh)
{
    return inValue > inLow ? (inValue < inHigh ? inValue : inHigh) : inLow;
}

// A parameter's 0..1 value; raw values outside 0..16256 are clamped.
inline float RawToFraction(int32_t inRaw)
{
    return Limit(static_cast<float>(inRaw) * kRawToFraction, 0.0f, 1.0f);
}

// Whether silent stages end their tails below kQuietTailEnd (always without
// globals).
inline bool EndsQuietTails(const KernelGlobals* inGlobals)
{
    return inGlobals == nullptr || inGlobals->mEndQuietTails;
}

// Whether the kernel renders with flush-to-zero and denormals-are-zero on,
// so a recursion may leave out its own flush (never without globals).
inline bool DenormalsFlushed(const KernelGlobals* inGlobals)
{
    return inGlobals != nullptr && inGlobals->mDenormalsFlushed;
}

inline float ConnectionAmount(const Connection& inConnection)
{
    return static_cast<float>(inConnection.GetAmount()) * kRawToFraction;
}

} // namespace amplifier_detail
} // namespace CORVANE_ZELKO_NUVO
