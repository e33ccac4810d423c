#pragma once

// Measuring helpers for the DSP tests: sine generation and amplitude at a
// frequency, denormal checks with flush-to-zero switched off, and
// KernelGlobals at a given rate.

#include "core/kernel_globals.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VEK_TEST_HAS_MXCSR 1
#endif

namespace CORVANE_ZELKO_NUVO
{
namespace dsp_test
{

constexpr double kPi = 3.14159265358979323846;

// Clears flush-to-zero and denormals-are-zero for the scope, so denormal
// numbers stay visible.
class ScopedDenormalsVisible
{
public:
    ScopedDenormalsVisible()
    {
#ifdef VEK_TEST_HAS_MXCSR
        mSaved = _mm_getcsr();
        _mm_setcsr(mSaved & ~(0x8000u | 0x0040u));
#endif
    }
    ~ScopedDenormalsVisible()
    {
#ifdef VEK_TEST_HAS_MXCSR
        _mm_setcsr(mSaved);
#endif
    }

private:
    unsigned mSaved = 0;
};

inline bool IsZeroOrNormal(float inValue)
{
    const int c = std::fpclassify(inValue);
    return c == FP_ZERO || c == FP_NORMAL;
}

// cos(omega n + phase) for n = 0..count-1.
inline std::vector<float> MakeSine(size_t inCount, double inOmega, double inAmplitude = 1.0, double inPhase = 0.0)
{
    std::vector<float> out(inCount);
    for (size_t n = 0; n < inCount; ++n)
        out[n] = static_cast<float>(inAmplitude * std::cos(inOmega * static_cast<double>(n) + inPhase));
    return out;
}

// Complex amplitude of the component at omega over [start, start + count):
// exact for a whole number of periods.
inline std::complex<double> Component(const std::vector<float>& inSignal, double inOmega, size_t inStart,
                                      size_t inCount)
{
    std::complex<double> sum = 0.0;
    for (size_t n = inStart; n < inStart + inCount; ++n)
        sum += static_cast<double>(inSignal[n]) * std::polar(1.0, -inOmega * static_cast<double>(n));
    return sum * (2.0 / static_cast<double>(inCount));
}

inline double Amplitude(const std::vector<float>& inSignal, double inOmega, size_t inStart, size_t inCount)
{
    return std::abs(Component(inSignal, inOmega, inStart, inCount));
}

inline double ToDecibels(double inGain)
{
    return 20.0 * std::log10(inGain);
}

// A KernelGlobals at one of the kernel's rates.
inline void SetRate(KernelGlobals* ioGlobals, float inRate)
{
    SetKernelSampleRate(ioGlobals, inRate);
}

} // namespace dsp_test
} // namespace CORVANE_ZELKO_NUVO
