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

// The sections as five vectors, each holding one section's lanes (I, Q)
// twice: every section's output stands in the lanes the next section reads,
// so no step waits for a lane move and each takes one add, multiply and
// subtract in turn (packing two sections in one vector puts a move on a
// loop through the chain). Each lane does the four-lane form's arithmetic in
// its order, so the bits are the same.
struct Wave5
{
    __m128 lastIn[kBodShiftChainSections];
    __m128 lastOut[kBodShiftChainSections];
};

constexpr int kRowIn01 = 0;
constexpr int kRowOut01 = 1;
constexpr int kRowIn23 = 2;
constexpr int kRowOut23 = 3;
constexpr int kRowInOut4 = 4;
constexpr int kLag = kBodShiftChainSections - 1;
static_assert(kLag == 4, "the block's last steps below are spelt out for five sections");

// One step: section 0 takes the sample, section j the output section j - 1
// gave a step before. Sections before kFirst are left as they are (past the
// block's end their outputs are never used).
template <bool kFlush, int kFirst = 0>
__attribute__((always_inline)) inline void Step(Wave5& ioWave, const __m128 (&inCoefficients)[kBodShiftChainSections],
                                                __m128 inSample)
{
    __m128 in = kFirst == 0 ? inSample : ioWave.lastOut[kFirst - 1];
    for (int v = kFirst; v < kBodShiftChainSections; ++v)
    {
        __m128 raw = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(in, ioWave.lastOut[v]), inCoefficients[v]), ioWave.lastIn[v]);
        if (kFlush)
            raw = _mm_sub_ps(_mm_add_ps(raw, _mm_set1_ps(kBodShiftChainGuard)), _mm_set1_ps(kBodShiftChainGuard));
        ioWave.lastIn[v] = in;
        in = ioWave.lastOut[v];
        ioWave.lastOut[v] = raw;
    }
}

// The last section's outputs go out two samples to a store: the sidebands
// read them four values at a time, and a load that spans two stores waits
// for both to reach the cache instead of taking their values on the way.
__attribute__((always_inline)) inline void StoreChainOutput(float* outChains, int inSample, const Wave5& inWave,
                                                            __m128& ioEarlier)
{
    const __m128 out = inWave.lastOut[kBodShiftChainSections - 1];
    if (inSample % 2 == 0)
        ioEarlier = out;
    else
        _mm_storeu_ps(outChains + 2 * (inSample - 1), _mm_movelh_ps(ioEarlier, out));
}

__attribute__((always_inline)) inline __m128 SectionCoefficients(int inSection)
{
    return _mm_setr_ps(kBodShiftChainInPhase[inSection], kBodShiftChainQuadrature[inSection],
                       kBodShiftChainInPhase[inSection], kBodShiftChainQuadrature[inSection]);
}

template <bool kFlush>
void RunChains8(float (*ioWave)[4], const float* inHeld, float* outChains)
{
    const __m128 coefficients[kBodShiftChainSections] = {SectionCoefficients(0), SectionCoefficients(1),
                                                         SectionCoefficients(2), SectionCoefficients(3),
                                                         SectionCoefficients(4)};
    Wave5 wave;
    const __m128 in01 = _mm_loadu_ps(ioWave[kRowIn01]);
    const __m128 in23 = _mm_loadu_ps(ioWave[kRowIn23]);
    const __m128 out01 = _mm_loadu_ps(ioWave[kRowOut01]);
    const __m128 out23 = _mm_loadu_ps(ioWave[kRowOut23]);
    // Row 4 is (in I, in Q, out I, out Q).
    const __m128 row4 = _mm_loadu_ps(ioWave[kRowInOut4]);
    wave.lastIn[0] = _mm_movelh_ps(in01, in01);
    wave.lastIn[1] = _mm_movehl_ps(in01, in01);
    wave.lastIn[2] = _mm_movelh_ps(in23, in23);
    wave.lastIn[3] = _mm_movehl_ps(in23, in23);
    wave.lastIn[4] = _mm_movelh_ps(row4, row4);
    wave.lastOut[0] = _mm_movelh_ps(out01, out01);
    wave.lastOut[1] = _mm_movehl_ps(out01, out01);
    wave.lastOut[2] = _mm_movelh_ps(out23, out23);
    wave.lastOut[3] = _mm_movehl_ps(out23, out23);
    wave.lastOut[4] = _mm_movehl_ps(row4, row4);

    // Unrolled whole, the steps take turns with their registers instead of
    // copying the wave's vectors at every step.
    __m128 earlier = _mm_setzero_ps();
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 32
#endif
    for (int t = 0; t < kBodShiftChainFrames; ++t)
    {
        Step<kFlush>(wave, coefficients, _mm_broadcast_ss(inHeld + t));
        if (t >= kLag)
            StoreChainOutput(outChains, t - kLag, wave, earlier);
    }
    _mm_storeu_ps(ioWave[kRowIn01], _mm_movelh_ps(wave.lastIn[0], wave.lastIn[1]));
    _mm_storeu_ps(ioWave[kRowIn23], _mm_movelh_ps(wave.lastIn[2], wave.lastIn[3]));
    _mm_storeu_ps(ioWave[kRowOut01], _mm_movelh_ps(wave.lastOut[0], wave.lastOut[1]));
    _mm_storeu_ps(ioWave[kRowOut23], _mm_movelh_ps(wave.lastOut[2], wave.lastOut[3]));
    _mm_storeu_ps(ioWave[kRowInOut4], _mm_movelh_ps(wave.lastIn[4], wave.lastOut[4]));
    // The block's last samples through the later sections, past the state:
    // each step one section fewer, as the sections before have done the
    // block's last sample.
    Step<kFlush, 1>(wave, coefficients, _mm_setzero_ps());
    StoreChainOutput(outChains, kBodShiftChainFrames - kLag, wave, earlier);
    Step<kFlush, 2>(wave, coefficients, _mm_setzero_ps());
    StoreChainOutput(outChains, kBodShiftChainFrames - kLag + 1, wave, earlier);
    Step<kFlush, 3>(wave, coefficients, _mm_setzero_ps());
    StoreChainOutput(outChains, kBodShiftChainFrames - kLag + 2, wave, earlier);
    Step<kFlush, 4>(wave, coefficients, _mm_setzero_ps());
    StoreChainOutput(outChains, kBodShiftChainFrames - kLag + 3, wave, earlier);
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

// Side by side: each vector holds four shifters' (I, Q) lanes of one
// section, shifter k in lanes 2k and 2k + 1, and takes the same add,
// multiply and subtract the one-shifter form gives its lanes.
struct Wave5x4
{
    __m256 lastIn[kBodShiftChainSections];
    __m256 lastOut[kBodShiftChainSections];
};

// Where each section's (I, Q) pair stands in a shifter's wave rows.
constexpr int kInPairAt[kBodShiftChainSections] = {0, 2, 8, 10, 16};
constexpr int kOutPairAt[kBodShiftChainSections] = {4, 6, 12, 14, 18};

__attribute__((always_inline)) inline __m256 LoadPairs(const float* const (&inWaves)[kBodShiftSideBySide], int inAt)
{
    const __m128 low = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(inWaves[0] + inAt)),
                                    reinterpret_cast<const __m64*>(inWaves[1] + inAt));
    const __m128 high = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(inWaves[2] + inAt)),
                                     reinterpret_cast<const __m64*>(inWaves[3] + inAt));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

__attribute__((always_inline)) inline void StorePairs(float* const (&outWaves)[kBodShiftSideBySide], int inAt, __m256 inPairs)
{
    const __m128 low = _mm256_castps256_ps128(inPairs);
    const __m128 high = _mm256_extractf128_ps(inPairs, 1);
    _mm_storel_pi(reinterpret_cast<__m64*>(outWaves[0] + inAt), low);
    _mm_storeh_pi(reinterpret_cast<__m64*>(outWaves[1] + inAt), low);
    _mm_storel_pi(reinterpret_cast<__m64*>(outWaves[2] + inAt), high);
    _mm_storeh_pi(reinterpret_cast<__m64*>(outWaves[3] + inAt), high);
}

template <bool kFlush, int kFirst = 0>
__attribute__((always_inline)) inline void Step4(Wave5x4& ioWave, const __m256 (&inCoefficients)[kBodShiftChainSections],
                                                 __m256 inSample)
{
    __m256 in = kFirst == 0 ? inSample : ioWave.lastOut[kFirst - 1];
    for (int v = kFirst; v < kBodShiftChainSections; ++v)
    {
        __m256 raw =
            _mm256_sub_ps(_mm256_mul_ps(_mm256_add_ps(in, ioWave.lastOut[v]), inCoefficients[v]), ioWave.lastIn[v]);
        if (kFlush)
            raw = _mm256_sub_ps(_mm256_add_ps(raw, _mm256_set1_ps(kBodShiftChainGuard)),
                                _mm256_set1_ps(kBodShiftChainGuard));
        ioWave.lastIn[v] = in;
        in = ioWave.lastOut[v];
        ioWave.lastOut[v] = raw;
    }
}

// Two samples' outputs of each shifter to one store of its own, as the
// one-shifter form stores them.
__attribute__((always_inline)) inline void StoreChainOutputs4(float* const (&outChains)[kBodShiftSideBySide], int inSample,
                                                              const Wave5x4& inWave, __m256& ioEarlier)
{
    const __m256 out = inWave.lastOut[kBodShiftChainSections - 1];
    if (inSample % 2 == 0)
    {
        ioEarlier = out;
        return;
    }
    const __m256 evens = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(ioEarlier), _mm256_castps_pd(out)));
    const __m256 odds = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(ioEarlier), _mm256_castps_pd(out)));
    const int at = 2 * (inSample - 1);
    _mm_storeu_ps(outChains[0] + at, _mm256_castps256_ps128(evens));
    _mm_storeu_ps(outChains[1] + at, _mm256_castps256_ps128(odds));
    _mm_storeu_ps(outChains[2] + at, _mm256_extractf128_ps(evens, 1));
    _mm_storeu_ps(outChains[3] + at, _mm256_extractf128_ps(odds, 1));
}

#define VEK_SIDE_BY_SIDE_SAMPLE(j)                                                                                     \
    _mm256_store_ps(ioSamples[t + j],                                                                                  \
                    _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_shuffle_ps(a, b, _MM_SHUFFLE(j, j, j, j))),        \
                                         _mm_shuffle_ps(c, d, _MM_SHUFFLE(j, j, j, j)), 1))

// Each sample of the four held inputs twice, in its shifter's lanes.
__attribute__((always_inline)) inline void SpreadSamples(const float* const (&inHeld)[kBodShiftSideBySide],
                                                         float (*ioSamples)[8])
{
    for (int t = 0; t < kBodShiftChainFrames; t += 4)
    {
        const __m128 a = _mm_loadu_ps(inHeld[0] + t);
        const __m128 b = _mm_loadu_ps(inHeld[1] + t);
        const __m128 c = _mm_loadu_ps(inHeld[2] + t);
        const __m128 d = _mm_loadu_ps(inHeld[3] + t);
        VEK_SIDE_BY_SIDE_SAMPLE(0);
        VEK_SIDE_BY_SIDE_SAMPLE(1);
        VEK_SIDE_BY_SIDE_SAMPLE(2);
        VEK_SIDE_BY_SIDE_SAMPLE(3);
    }
}

#undef VEK_SIDE_BY_SIDE_SAMPLE

template <bool kFlush>
void RunChains8x4(float* const (&ioWaves)[kBodShiftSideBySide], const float* const (&inHeld)[kBodShiftSideBySide],
                  float* const (&outChains)[kBodShiftSideBySide])
{
    __m256 coefficients[kBodShiftChainSections];
    for (int v = 0; v < kBodShiftChainSections; ++v)
    {
        const float i = kBodShiftChainInPhase[v];
        const float q = kBodShiftChainQuadrature[v];
        coefficients[v] = _mm256_setr_ps(i, q, i, q, i, q, i, q);
    }
    const float* const waves[kBodShiftSideBySide] = {ioWaves[0], ioWaves[1], ioWaves[2], ioWaves[3]};
    Wave5x4 wave;
    for (int v = 0; v < kBodShiftChainSections; ++v)
    {
        wave.lastIn[v] = LoadPairs(waves, kInPairAt[v]);
        wave.lastOut[v] = LoadPairs(waves, kOutPairAt[v]);
    }
    alignas(32) float samples[kBodShiftChainFrames][8];
    SpreadSamples(inHeld, samples);

    __m256 earlier = _mm256_setzero_ps();
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 32
#endif
    for (int t = 0; t < kBodShiftChainFrames; ++t)
    {
        Step4<kFlush>(wave, coefficients, _mm256_load_ps(samples[t]));
        if (t >= kLag)
            StoreChainOutputs4(outChains, t - kLag, wave, earlier);
    }
    for (int v = 0; v < kBodShiftChainSections; ++v)
    {
        StorePairs(ioWaves, kInPairAt[v], wave.lastIn[v]);
        StorePairs(ioWaves, kOutPairAt[v], wave.lastOut[v]);
    }
    Step4<kFlush, 1>(wave, coefficients, _mm256_setzero_ps());
    StoreChainOutputs4(outChains, kBodShiftChainFrames - kLag, wave, earlier);
    Step4<kFlush, 2>(wave, coefficients, _mm256_setzero_ps());
    StoreChainOutputs4(outChains, kBodShiftChainFrames - kLag + 1, wave, earlier);
    Step4<kFlush, 3>(wave, coefficients, _mm256_setzero_ps());
    StoreChainOutputs4(outChains, kBodShiftChainFrames - kLag + 2, wave, earlier);
    Step4<kFlush, 4>(wave, coefficients, _mm256_setzero_ps());
    StoreChainOutputs4(outChains, kBodShiftChainFrames - kLag + 3, wave, earlier);
}

// Fewer than four shifters fill the other lanes with chains of their own at
// rest on silence, whose outputs nobody reads.
void RunChainsSideBySideAvx(float (*const* ioWaves)[4], const float* const* inHeld, float* const* outChains,
                            int inCount, bool inFlush)
{
    if (inCount <= 0)
        return;
    alignas(16) float spareWaves[kBodShiftSideBySide][kBodShiftChainWaveRows * 4] = {};
    alignas(16) float spareHeld[kBodShiftChainFrames] = {};
    alignas(16) float spareChains[kBodShiftSideBySide][2 * kBodShiftChainFrames];
    const int count = inCount < kBodShiftSideBySide ? inCount : kBodShiftSideBySide;
    float* waves[kBodShiftSideBySide];
    const float* held[kBodShiftSideBySide];
    float* chains[kBodShiftSideBySide];
    for (int k = 0; k < kBodShiftSideBySide; ++k)
    {
        waves[k] = k < count ? &ioWaves[k][0][0] : spareWaves[k];
        held[k] = k < count ? inHeld[k] : spareHeld;
        chains[k] = k < count ? outChains[k] : spareChains[k];
    }
    if (inFlush)
        RunChains8x4<true>(waves, held, chains);
    else
        RunChains8x4<false>(waves, held, chains);
}

constexpr BodShiftBlockForm kAvxForm = {&HoldInputAvx, &RunChainsAvx, &SidebandsAvx};

} // namespace

extern const BodShiftBlockForm* const kBodShiftAvxForm = &kAvxForm;
extern const BodShiftSideBySideChains kBodShiftAvxSideBySideChains = &RunChainsSideBySideAvx;

#else

extern const BodShiftBlockForm* const kBodShiftAvxForm = nullptr;
extern const BodShiftSideBySideChains kBodShiftAvxSideBySideChains = nullptr;

#endif

} // namespace CORVANE_ZELKO_NUVO
