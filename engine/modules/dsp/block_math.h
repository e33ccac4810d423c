#pragma once

// Whole-block forms of the per-value helpers in dsp_common.h, four values at
// a time where the processor has SSE2. Each gives bit for bit what the
// per-value helper gives for every value (zeros, subnormals, NaN and
// infinities included).
//
// Thread contract: pure functions on caller-owned arrays; any thread, the
// audio thread included.

#include "engine/modules/dsp/dsp_common.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace CORVANE_ZELKO_NUVO
{

// The magnitude from which FlushDenormal gives its value back untouched.
constexpr float kDenormalFlushFloor = 0x1p-58f;

// FlushDenormal on each of inCount values.
inline void FlushDenormalsInBlock(float* ioValues, int inCount)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 guard = _mm_set1_ps(kDenormalGuard);
    const __m128 floor = _mm_set1_ps(kDenormalFlushFloor);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    for (; i + 4 <= inCount; i += 4)
    {
        const __m128 x = _mm_loadu_ps(ioValues + i);
        const __m128 flushed = _mm_sub_ps(_mm_add_ps(x, guard), guard);
        // Ordered compare: NaN takes the flushed form, as the scalar does.
        const __m128 keep = _mm_cmpge_ps(_mm_and_ps(x, magnitude), floor);
        _mm_storeu_ps(ioValues + i, _mm_or_ps(_mm_and_ps(keep, x), _mm_andnot_ps(keep, flushed)));
    }
#endif
    for (; i < inCount; ++i)
        ioValues[i] = FlushDenormal(ioValues[i]);
}

// True when FlushDenormal gives every one of inCount values back bit for
// bit (it does for most small values too; -0 comes back as +0).
inline bool IsKeptByDenormalFlush(const float* inValues, int inCount)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 guard = _mm_set1_ps(kDenormalGuard);
    const __m128 floor = _mm_set1_ps(kDenormalFlushFloor);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128i kept = _mm_set1_epi32(-1);
    for (; i + 4 <= inCount; i += 4)
    {
        const __m128 x = _mm_loadu_ps(inValues + i);
        const __m128 flushed = _mm_sub_ps(_mm_add_ps(x, guard), guard);
        const __m128i large = _mm_castps_si128(_mm_cmpge_ps(_mm_and_ps(x, magnitude), floor));
        const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(x), _mm_castps_si128(flushed));
        kept = _mm_and_si128(kept, _mm_or_si128(large, same));
    }
    if (_mm_movemask_epi8(kept) != 0xFFFF)
        return false;
#endif
    for (; i < inCount; ++i)
    {
        const float flushed = FlushDenormal(inValues[i]);
        if (std::memcmp(&flushed, inValues + i, sizeof(float)) != 0)
            return false;
    }
    return true;
}

} // namespace CORVANE_ZELKO_NUVO
