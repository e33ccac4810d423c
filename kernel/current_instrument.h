#pragma once
// Parameter 3116, the current instrument, holds its index (0 to 15) / 15.
// Every writer and reader of it goes through these two, so that each view,
// the controller link and the kernel take the same instrument from one
// value: a value written halfway between two instruments, or read by
// rounding halves to even, makes knobs and pads follow the neighbour.
//
// Thread contract: pure functions, any thread, real-time safe.

#include "platform/system/float_to_int.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO {

constexpr int kCurrentInstrumentCount = 16;

// The value that selects instrument inIndex (kept within 0 to 15).
inline float CurrentInstrumentToValue (int inIndex)
{
    return static_cast<float> (std::clamp (inIndex, 0, kCurrentInstrumentCount - 1)) / 15.0f;
}

// The instrument a value selects: the integer part of value x 15 + 0.5,
// within 0 to 15; a NaN or infinite value gives instrument 0. The product is
// taken in float, where the halfway values older projects hold land exactly
// on the half and so read back as the instrument they meant.
inline int CurrentInstrumentFromValue (float inValue)
{
    if (! std::isfinite (inValue))
        return 0;
    const float value = std::clamp (inValue, 0.0f, 1.0f);
    return TruncatedInt (value * 15.0f + 0.5f, 0, kCurrentInstrumentCount - 1, 0);
}

} // namespace CORVANE_ZELKO_NUVO
