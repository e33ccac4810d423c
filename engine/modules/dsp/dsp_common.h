#pragma once

// Small helpers every DSP primitive shares: the denormal flush, the engine's
// noise generator and the seed it starts from.
//
// Thread contract: pure functions on caller-owned values; any thread, the
// audio thread included. SeedNoiseFromCounter reads the performance counter
// and is meant for binds, not for per-sample use.

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace CORVANE_ZELKO_NUVO
{

class KernelGlobals;

constexpr int kDspBlockFrames = 32;
constexpr int kDspDoubleBlockFrames = 2 * kDspBlockFrames;
constexpr float kDspTwoPi = 6.28318530717958647692f;

// Adding and removing a tiny offset rounds every value below about 6e-33 to
// exactly 0, so recursive states never settle in denormal numbers, whatever
// the FPU's flush-to-zero mode. (Strict IEEE arithmetic keeps the pair: the
// engine is never built with fast-math.)
constexpr float kDenormalGuard = 1e-25f;

// Where a silent stage's tail ends (some -300 dB): below it every running
// value is cleared, unless the globals keep tails running (see
// KernelGlobals::mEndQuietTails).
constexpr float kQuietTailEnd = 0x1p-50f;

// A value that is not finite becomes the fallback.
inline float FiniteOr(float inValue, float inFallback)
{
    return std::isfinite(inValue) ? inValue : inFallback;
}

inline float FiniteOrZero(float inValue)
{
    return FiniteOr(inValue, 0.0f);
}

// The tempo-sync code of a 0..1 rate knob the modulated effects share: 16
// steps, the first 14 giving -15..-2 (note lengths), then 1 and 2. NaN reads
// as the first step.
inline int32_t TempoSyncCode(float inX)
{
    const float steps = FiniteOrZero(inX) * 16.0f;
    const int32_t step = steps <= 0.0f ? 0 : steps >= 15.0f ? 15 : static_cast<int32_t>(steps);
    if (step <= 13)
        return step - 15;
    return step == 14 ? 1 : 2;
}

// (x + guard) - guard. From 2^-58 up the guard is below a quarter of the
// value's last place, so both steps give x back exactly: such values skip
// the two additions, which otherwise lengthen every recursion they close.
inline float FlushDenormal(float inValue)
{
    if (__builtin_expect(std::fabs(inValue) >= 0x1p-58f, 1))
        return inValue;
    return (inValue + kDenormalGuard) - kDenormalGuard;
}

// The caller's floating-point control word (rounding, flush-to-zero and
// denormals-are-zero): a result memo is only valid under the mode it was made in.
inline uint32_t FloatingPointMode()
{
#if defined(__SSE2__)
    return _mm_getcsr();
#else
    return 0;
#endif
}

// x <- x * 196314165 + 907633515 (32-bit wrap-around).
inline uint32_t NextNoiseSeed(uint32_t inSeed)
{
    return inSeed * 196314165u + 907633515u;
}

// The seed read as a signed integer, scaled to -1 .. +1.
inline float NoiseSeedToFloat(uint32_t inSeed)
{
    return static_cast<float>(static_cast<int32_t>(inSeed)) * 4.656612873077393e-10f; // 2^-31
}

// Low 32 bits of the performance counter minus the kernel's start counter;
// any value when inGlobals is null.
uint32_t SeedNoiseFromCounter(const KernelGlobals* inGlobals);

} // namespace CORVANE_ZELKO_NUVO
