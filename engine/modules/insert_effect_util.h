#pragma once

// What the insert effects that also run as program modules (bit crusher,
// distortion, equalisers, dual phaser, compressor) share beyond every
// effect's helpers (effect_support.h): the writable output pins and the
// graph-rate input of an effect used as a program module.
//
// Thread contract: pure functions on caller-owned values; any thread, the
// audio thread included. No allocation, no locks.

#include "engine/modules/effect_support.h"
#include "engine/program/connection.h"
#include "core/module_type_registry.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{
namespace insert_effect
{

constexpr int kFrames = kEffectFrames;

// KernelPanic sub-code of a block process whose output pins are not bound.
constexpr int32_t kPanicSubUnboundPins = 14;

inline int32_t ClampInt(int32_t inValue, int32_t inLow, int32_t inHigh)
{
    return inValue < inLow ? inLow : (inValue > inHigh ? inHigh : inValue);
}

inline float* WritableValues(PinBuffer* inPin)
{
    return inPin != nullptr && !IsSharedZeroPinBuffer(inPin) ? inPin->mValues : nullptr;
}

// A record float that is not finite reads as the fallback.
inline float RecordFloat(const void* inRecord, int32_t inField, float inFallback)
{
    const float value = GetRecordFloat(inRecord, inField);
    return std::isfinite(value) ? value : inFallback;
}

// The two input blocks of an effect's graph-rate form: the first connection
// feeds the left input, the second the right, silence without one. Gains
// are the connections' amounts as fractions (1 when amounts are not applied).
// False (nothing filled) when the call carries no connection counts or no
// connection on either audio pin.
inline bool GatherGraphInputs(const Connection* inConnections, PinBuffer* const* inSources,
                              const int32_t* inPinCounts, bool inApplyAmounts, const float** outLeft,
                              const float** outRight, float* outGains)
{
    // Without a connection on either audio pin there is nothing to process:
    // an Effect slot reaches this form with no connections, and stepping the
    // effect on silence there would run it twice per block.
    if (inPinCounts == nullptr || (inPinCounts[0] <= 0 && inPinCounts[1] <= 0))
        return false;
    static const float kSilence[kFrames] = {};
    *outLeft = kSilence;
    *outRight = kSilence;
    outGains[0] = outGains[1] = 1.0f;
    const int32_t leftCount = inPinCounts[0] > 0 ? inPinCounts[0] : 0;
    const int32_t rightCount = inPinCounts[1] > 0 ? inPinCounts[1] : 0;
    if (inConnections == nullptr || inSources == nullptr)
        return true;
    if (leftCount > 0 && inSources[0] != nullptr)
    {
        *outLeft = inSources[0]->mValues;
        if (inApplyAmounts)
            outGains[0] = static_cast<float>(inConnections[0].GetAmount()) * kRawToFraction;
    }
    if (rightCount > 0 && leftCount + rightCount >= 2 && inSources[1] != nullptr)
    {
        *outRight = inSources[1]->mValues;
        if (inApplyAmounts)
            outGains[1] = static_cast<float>(inConnections[1].GetAmount()) * kRawToFraction;
    }
    return true;
}

// Clears both outputs of an effect (the graph form without connections).
inline void ClearOutputs(ModuleInstance* ioInstance)
{
    for (int32_t pin = 0; pin < 2; ++pin)
        if (float* const out = WritableValues(GetModulePin(ioInstance, pin)))
            std::memset(out, 0, kFrames * sizeof(float));
}

} // namespace insert_effect
} // namespace CORVANE_ZELKO_NUVO
