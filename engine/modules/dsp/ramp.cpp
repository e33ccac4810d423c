#include "engine/modules/dsp/ramp.h"

#include "engine/modules/dsp/dsp_common.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO
{

void Ramp_SetShape(Ramp* ioRamp, float inTime, float inCurve)
{
    ioRamp->rate = inTime >= 1.0f ? 1.0f / inTime : 1.0f;
    const float curve = inCurve > kRampMinCurve ? inCurve : kRampMinCurve;
    ioRamp->curveNorm = 1.0f / (1.0f - std::exp(-curve));
}

void Ramp_Start(Ramp* ioRamp, float inStart, float inTarget, float inTime, float inCurve)
{
    ioRamp->target = inTarget;
    ioRamp->start = inStart;
    ioRamp->phase = 0.0f;
    Ramp_SetShape(ioRamp, inTime, inCurve);
}

float Ramp_Next(Ramp* ioRamp)
{
    const float previous = ioRamp->phase;
    float phase = FlushDenormal(previous + (1.0f - previous) * ioRamp->rate);
    // Near 1 a slow step rounds away and the phase would stall short of the
    // end, so a long segment with a large curve would never finish: it moves
    // on by the smallest float step instead.
    if (phase == previous && previous >= 0.5f && previous < 1.0f && ioRamp->rate > 0.0f)
        phase = std::nextafter(previous, 2.0f);
    ioRamp->phase = phase;
    const float a = phase * ioRamp->curveNorm;
    if (a >= 1.0f)
        return ioRamp->target;
    const float start = ioRamp->start;
    const float target = ioRamp->target;
    // Each form lands exactly on its end value.
    if (start >= target)
        return (start - target) * (1.0f - a) + target;
    return (target - start) * a + start;
}

} // namespace CORVANE_ZELKO_NUVO
