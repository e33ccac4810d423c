// The BodShift's block render eight lanes at a time. This file alone is built with
// AVX (see CMakeLists.txt) and runs only on processors that have it, so it
// must not emit anything the rest of the program could pick up in its place:
// every helper here is internal, no shared inline function is called, and
// nothing runs at load time (the tables are constants).

#include "engine/modules/frequency_shifter_chains.h"

#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace CORVANE_ZELKO_NUVO
{

#if defined(__AVX__)

namespace
{

// Sections 0-3 as (I0, I1, I2, I3 | Q0, Q1, Q2, Q3), each chain in its own
// half so that a step moves values within a half only (a move across the
// halves would lengthen every step's dependency), and section 4 in the
// upper half of a four-lane vector (lower half idle, with zero
// coefficients). Each lane does the four-lane form's arithmetic in its
// order, so the bits are the same.
struct Wave8
{
    __m256 lastIn;
    __m256 lastOut;
    __m128 lastIn4;
    __m128 lastOut4;
};

constexpr int kRowIn01 = 0;
constexpr int kRowOut01 = 1;
constexpr int kRowIn23 = 2;
constexpr int kRowOut23 = 3;
constexpr int kRowInOut4 = 4;
constexpr int kLag = kBodShiftChainSections - 1;

alignas(32) constexpr float kCoefficients8[8] = {kBodShiftChainInPhase[0],    kBodShiftChainInPhase[1],
                                                 kBodShiftChainInPhase[2],    kBodShiftChainInPhase[3],
                                                 kBodShiftChainQuadrature[0], kBodShiftChainQuadrature[1],
                                                 kBodShiftChainQuadrature[2], kBodShiftChainQuadrature[3]};
alignas(16) constexpr float kCoefficients4[4] = {0.0f, 0.0f, kBodShiftChainInPhase[4], kBodShiftChainQuadrature[4]};

// The wave's rows (I, Q of two sections each) as a chain per half, and back.
__attribute__((always_inline)) inline __m256 ChainsOf(const float* inRow01, const float* inRow23)
{
    const __m128 first = _mm_loadu_ps(inRow01);
    const __m128 second = _mm_loadu_ps(inRow23);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0))),
                                _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)), 1);
}

__attribute__((always_inline)) inline void StoreRows(__m256 inChains, float* outRow01, float* outRow23)
{
    const __m128 inPhase = _mm256_castps256_ps128(inChains);
    const __m128 quadrature = _mm256_extractf128_ps(inChains, 1);
    _mm_storeu_ps(outRow01, _mm_unpacklo_ps(inPhase, quadrature));
    _mm_storeu_ps(outRow23, _mm_unpackhi_ps(inPhase, quadrature));
}

// One step: section 0 takes the sample (in every lane of inSample), section
// j the output section j - 1 gave a step before.
template <bool kFlush>
__attribute__((always_inline)) inline void Step(Wave8& ioWave, __m256 inCoefficients, __m128 inCoefficients4,
                                                __m256 inSample)
{
    // (o0, x, o1, x | q0, x, q1, x), then (x, o0, o1, o2 | x, q0, q1, q2).
    const __m256 mixed = _mm256_unpacklo_ps(ioWave.lastOut, inSample);
    const __m256 in = _mm256_shuffle_ps(mixed, ioWave.lastOut, _MM_SHUFFLE(2, 1, 0, 1));
    // Section 3's outputs (o3, q3) into the upper lanes, where section 4 runs.
    const __m128 in4 =
        _mm_unpackhi_ps(_mm256_castps256_ps128(ioWave.lastOut), _mm256_extractf128_ps(ioWave.lastOut, 1));
    __m256 raw = _mm256_sub_ps(_mm256_mul_ps(_mm256_add_ps(in, ioWave.lastOut), inCoefficients), ioWave.lastIn);
    __m128 raw4 = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(in4, ioWave.lastOut4), inCoefficients4), ioWave.lastIn4);
    if (kFlush)
    {
        raw = _mm256_sub_ps(_mm256_add_ps(raw, _mm256_set1_ps(kBodShiftChainGuard)), _mm256_set1_ps(kBodShiftChainGuard));
        raw4 = _mm_sub_ps(_mm_add_ps(raw4, _mm_set1_ps(kBodShiftChainGuard)), _mm_set1_ps(kBodShiftChainGuard));
    }
    ioWave.lastIn = in;
    ioWave.lastIn4 = in4;
    ioWave.lastOut = raw;
    ioWave.lastOut4 = raw4;
}

__attribute__((always_inline)) inline void StoreChainOutput(float* outPair, const Wave8& inWave)
{
    _mm_storeh_pi(reinterpret_cast<__m64*>(outPair), inWave.lastOut4);
}

template <bool kFlush>
void RunChains8(float (*ioWave)[4], const float* inHeld, float* outChains)
{
    const __m256 coefficients = _mm256_load_ps(kCoefficients8);
    const __m128 coefficients4 = _mm_load_ps(kCoefficients4);
    Wave8 wave;
    wave.lastIn = ChainsOf(ioWave[kRowIn01], ioWave[kRowIn23]);
    wave.lastOut = ChainsOf(ioWave[kRowOut01], ioWave[kRowOut23]);
    // Row 4 is (in I, in Q, out I, out Q); the idle lanes take finite values.
    wave.lastOut4 = _mm_loadu_ps(ioWave[kRowInOut4]);
    wave.lastIn4 = _mm_movelh_ps(wave.lastOut4, wave.lastOut4);

    for (int t = 0; t < kLag; ++t)
        Step<kFlush>(wave, coefficients, coefficients4, _mm256_broadcast_ss(inHeld + t));
    // Unrolled whole, the steps take turns with their registers instead of
    // copying the wave's vectors at every step.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 28
#endif
    for (int t = kLag; t < kBodShiftChainFrames; ++t)
    {
        Step<kFlush>(wave, coefficients, coefficients4, _mm256_broadcast_ss(inHeld + t));
        StoreChainOutput(outChains + 2 * (t - kLag), wave);
    }
    StoreRows(wave.lastIn, ioWave[kRowIn01], ioWave[kRowIn23]);
    StoreRows(wave.lastOut, ioWave[kRowOut01], ioWave[kRowOut23]);
    _mm_storeu_ps(ioWave[kRowInOut4], _mm_movehl_ps(wave.lastOut4, wave.lastIn4));
    // The block's last samples through the later sections, past the state.
    for (int t = kBodShiftChainFrames; t < kBodShiftChainFrames + kLag; ++t)
    {
        Step<kFlush>(wave, coefficients, coefficients4, _mm256_setzero_ps());
        StoreChainOutput(outChains + 2 * (t - kLag), wave);
    }
}

void RunChainsAvx(float (*ioWave)[4], const float* inHeld, const float*, float* outChains, bool inFlush)
{
    if (inFlush)
        RunChains8<true>(ioWave, inHeld, outChains);
    else
        RunChains8<false>(ioWave, inHeld, outChains);
}

// As the four-lane form: times the amount, NaN to zero, then held.
bool HoldInputAvx(const float* inInput, float inAmount, float* outHeld, float*)
{
    const __m256 amount = _mm256_set1_ps(inAmount);
    const __m256 high = _mm256_set1_ps(kBodShiftChainMaxInput);
    const __m256 low = _mm256_set1_ps(-kBodShiftChainMaxInput);
    __m256 any = _mm256_setzero_ps();
    for (int n = 0; n < kBodShiftChainFrames; n += 8)
    {
        __m256 x = _mm256_mul_ps(_mm256_loadu_ps(inInput + n), amount);
        x = _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q));
        x = _mm256_max_ps(_mm256_min_ps(x, high), low);
        any = _mm256_or_ps(any, _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_NEQ_UQ));
        _mm256_storeu_ps(outHeld + n, x);
    }
    return _mm256_movemask_ps(any) == 0;
}

// Eight samples' (I, Q) pairs as their I and Q values in order: halves
// holding samples 0-1 and 4-5, and 2-3 and 6-7, unzip within each half.
template <bool kStanding>
void Sidebands8(const float* inChains, const float* inSines, const float* inCosines, float inSine, float inCosine,
                float inMix, float* outA, float* outB, float* outMix)
{
    const __m256 keep = _mm256_set1_ps(1.0f - inMix);
    const __m256 blend = _mm256_set1_ps(inMix);
    for (int n = 0; n < kBodShiftChainFrames; n += 8)
    {
        const float* const pairs = inChains + 2 * n;
        const __m256 first = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(pairs)), _mm_loadu_ps(pairs + 8), 1);
        const __m256 second =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(pairs + 4)), _mm_loadu_ps(pairs + 12), 1);
        const __m256 sine = kStanding ? _mm256_set1_ps(inSine) : _mm256_loadu_ps(inSines + n);
        const __m256 cosine = kStanding ? _mm256_set1_ps(inCosine) : _mm256_loadu_ps(inCosines + n);
        const __m256 si = _mm256_mul_ps(sine, _mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256 cq = _mm256_mul_ps(cosine, _mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m256 a = _mm256_add_ps(cq, si);
        const __m256 b = _mm256_sub_ps(si, cq);
        if (outA != nullptr)
            _mm256_storeu_ps(outA + n, a);
        if (outB != nullptr)
            _mm256_storeu_ps(outB + n, b);
        if (outMix != nullptr)
            _mm256_storeu_ps(outMix + n, _mm256_add_ps(_mm256_mul_ps(keep, a), _mm256_mul_ps(blend, b)));
    }
}

void SidebandsAvx(const float* inChains, const float* inSines, const float* inCosines, float inSine, float inCosine,
                  float inMix, float* outA, float* outB, float* outMix)
{
    if (inSines == nullptr || inCosines == nullptr)
        Sidebands8<true>(inChains, inSines, inCosines, inSine, inCosine, inMix, outA, outB, outMix);
    else
        Sidebands8<false>(inChains, inSines, inCosines, inSine, inCosine, inMix, outA, outB, outMix);
}

constexpr BodShiftBlockForm kAvxForm = {&HoldInputAvx, &RunChainsAvx, &SidebandsAvx};

} // namespace

extern const BodShiftBlockForm* const kBodShiftAvxForm = &kAvxForm;

#else

extern const BodShiftBlockForm* const kBodShiftAvxForm = nullptr;

#endif

} // namespace CORVANE_ZELKO_NUVO
