#pragma once
// What the oscillator's kernel (oscillator.cpp) and its parameter code
// (oscillator_parameters.cpp) both need of a model and a value.
//
// Thread contract: pure functions; any thread.

#include "engine/modules/oscillator.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{
namespace oscillator_model
{

inline int32_t ClampModel(int32_t inModel)
{
    return inModel < 0 ? 0 : (inModel >= kOscillatorModelCount ? kOscillatorModelCount - 1 : inModel);
}

inline float Limit(float inValue, float inLow, float inHigh)
{
    // NaN gives the low end.
    return inValue > inLow ? (inValue < inHigh ? inValue : inHigh) : inLow;
}

} // namespace oscillator_model
} // namespace CORVANE_ZELKO_NUVO
