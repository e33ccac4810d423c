#pragma once
// The one way a float from outside (host parameters, GUI and ring messages,
// stored records, MIDI, files) becomes an integer or an index: finite check,
// clamp to the target range, then convert. A bare cast of a huge or
// non-finite float is undefined behaviour and can index far outside a table.
//
// Thread contract: pure functions, any thread, real-time safe.

#include <cmath>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

namespace float_to_int_detail {

// inValue is finite; the clamp happens in double, where every int is exact.
inline int ClampToInt (double inValue, int inLow, int inHigh)
{
    if (inValue <= static_cast<double> (inLow))
        return inLow;
    if (inValue >= static_cast<double> (inHigh))
        return inHigh;
    return static_cast<int> (inValue);
}

} // namespace float_to_int_detail

// Toward zero, as a cast would, but within inLow..inHigh. A NaN or infinite
// value gives inNonFinite (callers choose the default or the current value).
inline int TruncatedInt (double inValue, int inLow, int inHigh, int inNonFinite)
{
    if (! std::isfinite (inValue))
        return inNonFinite;
    return float_to_int_detail::ClampToInt (std::trunc (inValue), inLow, inHigh);
}

// The largest whole number not above the value, within inLow..inHigh.
inline int FlooredInt (double inValue, int inLow, int inHigh, int inNonFinite)
{
    if (! std::isfinite (inValue))
        return inNonFinite;
    return float_to_int_detail::ClampToInt (std::floor (inValue), inLow, inHigh);
}

// The nearest whole number (halves away from zero), within inLow..inHigh.
inline int RoundedInt (double inValue, int inLow, int inHigh, int inNonFinite)
{
    if (! std::isfinite (inValue))
        return inNonFinite;
    return float_to_int_detail::ClampToInt (std::round (inValue), inLow, inHigh);
}

// An index into a table of inCount entries (inCount > 0): truncated and kept
// within 0..inCount - 1; a non-finite value gives entry 0.
inline int TableIndex (double inValue, int inCount)
{
    return TruncatedInt (inValue, 0, inCount > 0 ? inCount - 1 : 0, 0);
}

// A float from outside, made finite: NaN and infinities become inFallback.
inline float FiniteOrFallback (float inValue, float inFallback)
{
    return std::isfinite (inValue) ? inValue : inFallback;
}

// std::lround of a float below 2^23 in magnitude (halves away from zero),
// without the library call: the cast and the remainder are both exact there.
inline long RoundedSmallFloat (float inValue)
{
    const long whole = static_cast<long> (inValue);
    const float rest = inValue - static_cast<float> (whole);
    return rest >= 0.5f ? whole + 1 : (rest <= -0.5f ? whole - 1 : whole);
}

} // namespace CORVANE_ZELKO_NUVO
