#pragma once

// Reference response of the ladder filter, from its difference equations
// linearised (the saturator replaced by its slope at 0): each stage is
// g (a + b z^-1) / (1 - (1 - g) z^-1), the feedback takes 0.9 x stage 4 of
// the previous frame, and the output is the mode's mix of the saturator
// output and the four stages.

#include "engine/modules/stereo_filter.h"

#include <cmath>
#include <complex>

namespace CORVANE_ZELKO_NUVO
{
namespace ladder_model
{

constexpr double kPi = 3.14159265358979323846;

// The cutoff coefficient for fc at a rate, in double precision.
inline double CutoffCoefficient(double inCutoffHz, double inRate)
{
    const double x = 2.0 * kPi * inCutoffHz / inRate;
    return 0.9892 * x - 0.4342 * x * x + 0.1381 * x * x * x - 0.0202 * x * x * x * x;
}

inline double Compensation(double inCutoffHz)
{
    return (1.5 - 0.75 * inCutoffHz / 16000.0) * 1.2;
}

// Complex gain at omega (radians per frame) for the saturator slope s and
// the effective resonance times the compensation.
inline std::complex<double> Response(double inOmega, double inG, double inResK, double inSlope, int inMode)
{
    const std::complex<double> zInv = std::polar(1.0, -inOmega);
    const std::complex<double> stage = inG * (0.7692308 + 0.23076923 * zInv) / (1.0 - (1.0 - inG) * zInv);
    const std::complex<double> stage4 = stage * stage * stage * stage;
    const std::complex<double> u = inSlope / (1.0 + inSlope * inResK * 0.9 * zInv * stage4);
    const float* const mix = kLadderModeMix[inMode];
    std::complex<double> out = static_cast<double>(mix[0]);
    std::complex<double> power = 1.0;
    for (int k = 1; k < 5; ++k)
    {
        power *= stage;
        out += static_cast<double>(mix[k]) * power;
    }
    return out * u;
}

} // namespace ladder_model
} // namespace CORVANE_ZELKO_NUVO
