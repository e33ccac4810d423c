#pragma once

// Four floats handled as one value: SSE where the processor has SSE2 (the
// x86-64 baseline), four plain floats elsewhere. Every operation does
// exactly what the same scalar operation does on each lane, so a kernel
// written with these gives the same bits on either form.
//
// Thread contract: pure functions on caller-owned values; any thread, the
// audio thread included.

#include "engine/modules/dsp/dsp_common.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace CORVANE_ZELKO_NUVO
{
namespace lanes4
{

#if defined(__SSE2__)

using F4 = __m128;

inline F4 Load(const float* inValues) { return _mm_loadu_ps(inValues); }
inline void Store(float* outValues, F4 inValue) { _mm_storeu_ps(outValues, inValue); }
inline F4 Set1(float inValue) { return _mm_set1_ps(inValue); }
inline F4 Set(float in0, float in1, float in2, float in3) { return _mm_setr_ps(in0, in1, in2, in3); }
inline F4 Zero() { return _mm_setzero_ps(); }
inline F4 Add(F4 inA, F4 inB) { return _mm_add_ps(inA, inB); }
inline F4 Sub(F4 inA, F4 inB) { return _mm_sub_ps(inA, inB); }
inline F4 Mul(F4 inA, F4 inB) { return _mm_mul_ps(inA, inB); }
// (a0, a1, b0, b1)
inline F4 LowLow(F4 inA, F4 inB) { return _mm_movelh_ps(inA, inB); }
// (a2, a3, b2, b3)
inline F4 HighHigh(F4 inA, F4 inB) { return _mm_movehl_ps(inB, inA); }
// (a2, a3, b0, b1)
inline F4 HighLow(F4 inA, F4 inB) { return _mm_shuffle_ps(inA, inB, _MM_SHUFFLE(1, 0, 3, 2)); }
// (a0, a0, a1, a1) and (a2, a2, a3, a3)
inline F4 DoubleLow(F4 inA) { return _mm_unpacklo_ps(inA, inA); }
inline F4 DoubleHigh(F4 inA) { return _mm_unpackhi_ps(inA, inA); }
// (a0, a2, b0, b2) and (a1, a3, b1, b3)
inline F4 Evens(F4 inA, F4 inB) { return _mm_shuffle_ps(inA, inB, _MM_SHUFFLE(2, 0, 2, 0)); }
inline F4 Odds(F4 inA, F4 inB) { return _mm_shuffle_ps(inA, inB, _MM_SHUFFLE(3, 1, 3, 1)); }
// Lanes 0 and 1 into outValues[0..1].
inline void StoreLow(float* outValues, F4 inValue) { _mm_storel_pi(reinterpret_cast<__m64*>(outValues), inValue); }
// FlushDenormal's slow form, (x + guard) - guard, on every lane.
inline F4 Flush(F4 inValue)
{
    const __m128 guard = _mm_set1_ps(kDenormalGuard);
    return _mm_sub_ps(_mm_add_ps(inValue, guard), guard);
}
// Bitwise or and and of the lanes' bits.
inline F4 Or(F4 inA, F4 inB) { return _mm_or_ps(inA, inB); }
// Every lane's magnitude at most inBound (NaN never).
inline bool AllWithin(F4 inValue, float inBound)
{
    const __m128 magnitude = _mm_and_ps(inValue, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    return _mm_movemask_ps(_mm_cmple_ps(magnitude, _mm_set1_ps(inBound))) == 0xF;
}
// Every lane's bits equal.
inline bool SameBits(F4 inA, F4 inB)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(inA), _mm_castps_si128(inB))) == 0xFFFF;
}

#else

struct F4
{
    float v[4];
};

inline F4 Load(const float* inValues)
{
    F4 r;
    std::memcpy(r.v, inValues, sizeof(r.v));
    return r;
}
inline void Store(float* outValues, F4 inValue) { std::memcpy(outValues, inValue.v, sizeof(inValue.v)); }
inline F4 Set1(float inValue) { return F4{{inValue, inValue, inValue, inValue}}; }
inline F4 Set(float in0, float in1, float in2, float in3) { return F4{{in0, in1, in2, in3}}; }
inline F4 Zero() { return Set1(0.0f); }
inline F4 Add(F4 inA, F4 inB) { return F4{{inA.v[0] + inB.v[0], inA.v[1] + inB.v[1], inA.v[2] + inB.v[2], inA.v[3] + inB.v[3]}}; }
inline F4 Sub(F4 inA, F4 inB) { return F4{{inA.v[0] - inB.v[0], inA.v[1] - inB.v[1], inA.v[2] - inB.v[2], inA.v[3] - inB.v[3]}}; }
inline F4 Mul(F4 inA, F4 inB) { return F4{{inA.v[0] * inB.v[0], inA.v[1] * inB.v[1], inA.v[2] * inB.v[2], inA.v[3] * inB.v[3]}}; }
inline F4 LowLow(F4 inA, F4 inB) { return F4{{inA.v[0], inA.v[1], inB.v[0], inB.v[1]}}; }
inline F4 HighHigh(F4 inA, F4 inB) { return F4{{inA.v[2], inA.v[3], inB.v[2], inB.v[3]}}; }
inline F4 HighLow(F4 inA, F4 inB) { return F4{{inA.v[2], inA.v[3], inB.v[0], inB.v[1]}}; }
inline F4 DoubleLow(F4 inA) { return F4{{inA.v[0], inA.v[0], inA.v[1], inA.v[1]}}; }
inline F4 DoubleHigh(F4 inA) { return F4{{inA.v[2], inA.v[2], inA.v[3], inA.v[3]}}; }
inline F4 Evens(F4 inA, F4 inB) { return F4{{inA.v[0], inA.v[2], inB.v[0], inB.v[2]}}; }
inline F4 Odds(F4 inA, F4 inB) { return F4{{inA.v[1], inA.v[3], inB.v[1], inB.v[3]}}; }
inline void StoreLow(float* outValues, F4 inValue) { std::memcpy(outValues, inValue.v, 2 * sizeof(float)); }
inline F4 Flush(F4 inValue)
{
    F4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = (inValue.v[i] + kDenormalGuard) - kDenormalGuard;
    return r;
}
inline F4 Or(F4 inA, F4 inB)
{
    F4 r;
    for (int i = 0; i < 4; ++i)
    {
        uint32_t a, b;
        std::memcpy(&a, &inA.v[i], sizeof(a));
        std::memcpy(&b, &inB.v[i], sizeof(b));
        a |= b;
        std::memcpy(&r.v[i], &a, sizeof(a));
    }
    return r;
}
inline bool AllWithin(F4 inValue, float inBound)
{
    bool within = true;
    for (float value : inValue.v)
        within = within && (value <= inBound && value >= -inBound);
    return within;
}
inline bool SameBits(F4 inA, F4 inB) { return std::memcmp(inA.v, inB.v, sizeof(inA.v)) == 0; }

#endif

} // namespace lanes4
} // namespace CORVANE_ZELKO_NUVO
