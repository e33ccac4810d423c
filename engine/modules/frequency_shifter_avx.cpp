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

// The sections as three vectors of lanes (I, Q): sections 2 and 0, 3 and
// 1, and 4 (upper half idle, with zero coefficients, so it stays finite
// whatever it holds). Sections 3 and 1 take the first vector's last outputs
// as they stand and section 4 the second's; sections 2 and 0 take the
// second's upper half and the sample in one shuffle, so only every other
// step waits for a move between the steps' arithmetic (a layout mixing the
// sections within one vector makes every step wait for two). Each lane does
// the four-lane form's arithmetic in its order, so the bits are the same.
struct Wave3
{
    __m128 lastIn[3];
    __m128 lastOut[3];
};

constexpr int kRowIn01 = 0;
constexpr int kRowOut01 = 1;
constexpr int kRowIn23 = 2;
constexpr int kRowOut23 = 3;
constexpr int kRowInOut4 = 4;
constexpr int kLag = kBodShiftChainSections - 1;

alignas(16) constexpr float kCoefficients[3][4] = {
    {kBodShiftChainInPhase[2], kBodShiftChainQuadrature[2], kBodShiftChainInPhase[0], kBodShiftChainQuadrature[0]},
    {kBodShiftChainInPhase[3], kBodShiftChainQuadrature[3], kBodShiftChainInPhase[1], kBodShiftChainQuadrature[1]},
    {kBodShiftChainInPhase[4], kBodShiftChainQuadrature[4], 0.0f, 0.0f}};

// One step: section 0 takes the sample (lane 3 of inSample), section j the
// output section j - 1 gave a step before.
template <bool kFlush>
__attribute__((always_inline)) inline void Step(Wave3& ioWave, const __m128 (&inCoefficients)[3], __m128 inSample)
{
    const __m128 in[3] = {_mm_shuffle_ps(ioWave.lastOut[1], inSample, _MM_SHUFFLE(3, 3, 3, 2)), ioWave.lastOut[0],
                          ioWave.lastOut[1]};
    for (int v = 0; v < 3; ++v)
    {
        __m128 raw = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(in[v], ioWave.lastOut[v]), inCoefficients[v]), ioWave.lastIn[v]);
        if (kFlush)
            raw = _mm_sub_ps(_mm_add_ps(raw, _mm_set1_ps(kBodShiftChainGuard)), _mm_set1_ps(kBodShiftChainGuard));
        ioWave.lastIn[v] = in[v];
        ioWave.lastOut[v] = raw;
    }
}

__attribute__((always_inline)) inline void StoreChainOutput(float* outPair, const Wave3& inWave)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(outPair), inWave.lastOut[2]);
}

template <bool kFlush>
void RunChains8(float (*ioWave)[4], const float* inHeld, float* outChains)
{
    const __m128 coefficients[3] = {_mm_load_ps(kCoefficients[0]), _mm_load_ps(kCoefficients[1]),
                                    _mm_load_ps(kCoefficients[2])};
    Wave3 wave;
    const __m128 in01 = _mm_loadu_ps(ioWave[kRowIn01]);
    const __m128 in23 = _mm_loadu_ps(ioWave[kRowIn23]);
    const __m128 out01 = _mm_loadu_ps(ioWave[kRowOut01]);
    const __m128 out23 = _mm_loadu_ps(ioWave[kRowOut23]);
    // Row 4 is (in I, in Q, out I, out Q); the idle lanes take finite values.
    const __m128 row4 = _mm_loadu_ps(ioWave[kRowInOut4]);
    wave.lastIn[0] = _mm_movelh_ps(in23, in01);
    wave.lastIn[1] = _mm_movehl_ps(in01, in23);
    wave.lastIn[2] = row4;
    wave.lastOut[0] = _mm_movelh_ps(out23, out01);
    wave.lastOut[1] = _mm_movehl_ps(out01, out23);
    wave.lastOut[2] = _mm_movehl_ps(row4, row4);

    // Sample t in lane 3 of the four ending with it, once there are four.
    for (int t = 0; t < kLag - 1; ++t)
        Step<kFlush>(wave, coefficients, _mm_broadcast_ss(inHeld + t));
    Step<kFlush>(wave, coefficients, _mm_loadu_ps(inHeld));
    // Unrolled whole, the steps take turns with their registers instead of
    // copying the wave's vectors at every step.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 28
#endif
    for (int t = kLag; t < kBodShiftChainFrames; ++t)
    {
        Step<kFlush>(wave, coefficients, _mm_loadu_ps(inHeld + t - 3));
        StoreChainOutput(outChains + 2 * (t - kLag), wave);
    }
    _mm_storeu_ps(ioWave[kRowIn01], _mm_movehl_ps(wave.lastIn[1], wave.lastIn[0]));
    _mm_storeu_ps(ioWave[kRowIn23], _mm_movelh_ps(wave.lastIn[0], wave.lastIn[1]));
    _mm_storeu_ps(ioWave[kRowOut01], _mm_movehl_ps(wave.lastOut[1], wave.lastOut[0]));
    _mm_storeu_ps(ioWave[kRowOut23], _mm_movelh_ps(wave.lastOut[0], wave.lastOut[1]));
    _mm_storeu_ps(ioWave[kRowInOut4], _mm_movelh_ps(wave.lastIn[2], wave.lastOut[2]));
    // The block's last samples through the later sections, past the state.
    for (int t = kBodShiftChainFrames; t < kBodShiftChainFrames + kLag; ++t)
    {
        Step<kFlush>(wave, coefficients, _mm_setzero_ps());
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
