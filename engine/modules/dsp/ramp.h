#pragma once

// Ramp: an exponential segment from a start value to a target, used for
// envelope stages and sweeps. A one-pole phase approaches 1; the curve
// normaliser stretches it so the segment ends when phase * curveNorm reaches
// 1, after about curve * time steps. A large curve is fast-then-slow, a curve
// near 0 nearly linear.
//
// Thread contract: plain functions on a caller-owned record; the audio
// thread (or any thread owning the record). No allocation, no locks.

namespace CORVANE_ZELKO_NUVO
{

struct Ramp
{
    float phase = 0.0f;     // 0 at start, tends toward 1
    float start = 0.0f;
    float target = 0.0f;
    float curveNorm = 1.0f; // 1 / (1 - e^-curve)
    float rate = 1.0f;      // 1 / time, or 1 for a time below 1 step
};

static_assert(sizeof(Ramp) == 5 * sizeof(float), "a ramp is five floats");

// Curves at or below this (and a NaN) behave as this: a segment that ends on
// its first step instead of dividing by zero.
constexpr float kRampMinCurve = 1e-4f;

void Ramp_Start(Ramp* ioRamp, float inStart, float inTarget, float inTime, float inCurve);

// Retimes a running segment: rate and curveNorm as Ramp_Start sets them;
// phase, start and target stay.
void Ramp_SetShape(Ramp* ioRamp, float inTime, float inCurve);

// Advances one step; returns the current value (the target once ended).
// Where float rounding would stall the phase just short of 1, it advances by
// the smallest float step, so every segment with a finite time ends.
float Ramp_Next(Ramp* ioRamp);

inline bool Ramp_IsDone(const Ramp* inRamp)
{
    return inRamp->phase * inRamp->curveNorm >= 1.0f;
}

} // namespace CORVANE_ZELKO_NUVO
