/*
 * Maps a 0..1 control position to a level or a time by linear interpolation in two fixed 15-point
 * tables, and searches the level table backwards for the inverse.
 */
#include "core/curve_map.h"

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr int kCurvePointCount = 15;

constexpr float kLevelCurve[kCurvePointCount] = {
    0.0f,        0.005138231f, 0.007073466f, 0.01156102f, 0.01734153f,
    0.02601229f, 0.03901484f,  0.05852766f,  0.08779149f, 0.1316872f,
    0.1975308f,  0.2962963f,   0.4444445f,   0.6666667f,  1.0f};

constexpr float kTimeCurve[kCurvePointCount] = {
    0.0f,         0.0001220703f, 0.0002441406f, 0.000488281f, 0.000976562f,
    0.001953125f, 0.00390625f,   0.0078125f,    0.015625f,    0.03125f,
    0.0625f,      0.125f,        0.25f,         0.5f,         1.0f};

constexpr float kMaxCurveTimeMs = 13600.0f;

float InterpolateCurve(const float (&inTable)[kCurvePointCount], float inX)
{
    // Written so that NaN falls to 0 instead of reaching the index.
    if (!(inX > 0.0f))
        return inTable[0];
    if (inX >= 1.0f)
        return inTable[kCurvePointCount - 1];
    // Fifteen points make 14 segments: x = 0.25 gives position 3.5, so index 3 and fraction 0.5,
    // halfway between points 3 and 4.
    const float position = inX * static_cast<float>(kCurvePointCount - 1);
    int index = static_cast<int>(position);
    if (index > kCurvePointCount - 2)
        index = kCurvePointCount - 2;
    const float fraction = position - static_cast<float>(index);
    return inTable[index] + (inTable[index + 1] - inTable[index]) * fraction;
}

} // namespace

float CurveMapLookup(float inX)
{
    return InterpolateCurve(kLevelCurve, inX);
}

float CurveMapToTime(float inX)
{
    return InterpolateCurve(kTimeCurve, inX) * kMaxCurveTimeMs;
}

float CurveMapInverse(float inY)
{
    if (!(inY > kLevelCurve[0]))
        return 0.0f;
    if (inY >= kLevelCurve[kCurvePointCount - 1])
        return 1.0f;
    int k = 1;
    // Stops at the first point above y. A y equal to a point moves on to the next segment with
    // fraction 0, and the rising table keeps the divisor non-zero. y = 0.5555556 lies halfway
    // between points 12 and 13, giving 12.5 / 14 = 0.893.
    while (k < kCurvePointCount - 1 && !(inY < kLevelCurve[k]))
        ++k;
    const float fraction = (inY - kLevelCurve[k - 1]) / (kLevelCurve[k] - kLevelCurve[k - 1]);
    return (static_cast<float>(k - 1) + fraction) / static_cast<float>(kCurvePointCount - 1);
}

} // namespace CORVANE_ZELKO_NUVO
