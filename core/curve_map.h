#pragma once

// Parameter curves shared by the kernel levels, the Envelope and the Keyboard:
// 15-point tables over x in 0..1 with linear interpolation.
//
// Thread contract: pure functions over constant tables; any thread.

namespace CORVANE_ZELKO_NUVO
{

// Clamps x to 0..1 and interpolates the 15-point level curve (0 .. 1).
float CurveMapLookup(float inX);

// Clamps x to 0..1 and interpolates the 15-point time curve, times 13600.
float CurveMapToTime(float inX);

// The x in 0..1 whose level curve value is y (0 for y at or below 0 or NaN, 1
// from y = 1 on).
float CurveMapInverse(float inY);

} // namespace CORVANE_ZELKO_NUVO
