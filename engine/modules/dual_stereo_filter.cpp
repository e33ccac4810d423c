/*
 * Runs two independent resonant four-stage ladder filters per instance, each on two channels, as
 * four lanes stepped together. The setter and the loader write normalised fields into the record
 * through ApplyDualParameter; once per block PrepareBlock reads that record, moves the smoothers
 * kept in the instance's state and produces a LaneSetup, from which RunBlock filters the
 * interleaved input into the state's per-channel output. Several instances can share one pass over
 * the frames, with the results each would get alone. Bind must come before any processing, since
 * it clears the state the ladder carries from block to block.
 */
#include "engine/modules/dual_stereo_filter.h"
#include "engine/modules/parameter_table.h"

#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/setter_result.h"
#include "core/module_dispatch.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr int kFrames = kDualStereoFilterFrames;
// Lanes 0 and 1 are the two channels of group 0, lanes 2 and 3 those of group 1. The input buffer
// holds the four lanes of frame 0, then those of frame 1, and so on.
constexpr int kLanes = kDualStereoFilterLanes;
constexpr int kStages = 4;

// Both glides are applied once per block, not per sample. The cutoff covers about 4% of its
// remaining distance each block, so it is halfway after some 17 blocks; the resonance covers about
// 94% and is practically there after two.
constexpr float kFreqGlide = 0.0403696485f;
constexpr float kResonanceGlide = 0.944369674f;
// The two weights sum to 1, so a stage settles at exactly the level of a steady input; changing
// one without the other alters the ladder's gain.
constexpr float kStageNew = 0.7692308f;
constexpr float kStageOld = 0.23076923f;
constexpr float kFeedbackScale = 0.9f;

// The saturation's exponential: round to nearest by the 1.5 * 2^23 trick,
// ln 2 split so that k * high is exact, and a Taylor series to r^7 on
// |r| <= ln 2 / 2 (its remainder under a tenth of an ulp).
constexpr float kSaturateRoundMagic = 12582912.0f;
constexpr float kSaturateInvLn2 = 1.44269504f;
// This is 22713 / 32768, 15 significant bits. With k between -26 and 0 the product k * high needs
// at most 20 of a float's 24 bits, which is what keeps it exact.
constexpr float kSaturateLn2High = 0.693145751953125f;
constexpr float kSaturateLn2Low = 1.42860682030941723212e-6f;
constexpr float kSaturateC2 = 1.0f / 2.0f;
constexpr float kSaturateC3 = 1.0f / 6.0f;
constexpr float kSaturateC4 = 1.0f / 24.0f;
constexpr float kSaturateC5 = 1.0f / 120.0f;
constexpr float kSaturateC6 = 1.0f / 720.0f;
constexpr float kSaturateC7 = 1.0f / 5040.0f;

constexpr ParameterUnitCode kUnitFraction = 4;
constexpr ParameterUnitCode kUnitChoice = 8;
constexpr ParameterUnitCode kUnitSwitch = 9;
constexpr ParameterUnitCode kUnitFrequency = 15;

// Parameter index (and stored word) of the first field of each group.
constexpr int32_t kGroupFirstIndex[kDualStereoFilterGroups] = {7, 14};
constexpr int kGroupIndexCount = 5; // frequency, resonance, type, drive, bypass

constexpr int kDualStereoFilterPool = 3;
static_assert(kDualStereoFilterStateOffset >= sizeof(ModuleInstance), "the state follows the header");
static_assert(kDualStereoFilterInstanceBytes <= static_cast<size_t>(GetModuleInstancePayloadBytes(kDualStereoFilterPool)),
              "the filter state fits a block of its pool");
static_assert(DualStereoFilterDriveField(1) < kDualStereoFilterRecordWords, "fields inside the record");

// A NaN fails the first comparison and comes out as inLow, so a limited value is within its range
// whatever went in. PrepareBlock relies on this; swapping the comparisons would let a NaN through.
inline float Limit(float inValue, float inLow, float inHigh)
{
    return inValue > inLow ? (inValue < inHigh ? inValue : inHigh) : inLow;
}

inline int32_t ClampInt(int32_t inValue, int32_t inLow, int32_t inHigh)
{
    return inValue < inLow ? inLow : (inValue > inHigh ? inHigh : inValue);
}

inline float RawFraction(int32_t inRaw)
{
    return Limit(static_cast<float>(inRaw) / static_cast<float>(kRawParameterMax), 0.0f, 1.0f);
}

inline int GroupOfLane(int inLane)
{
    return inLane >> 1;
}

// Turns one raw control value into a record field and reports the stored bits with a display
// value. Indices 7 to 11 belong to group 0 and 14 to 18 to group 1; for another index it returns
// false and writes nothing. Index 15, for example, is offset 1 of group 1, its resonance.
inline bool ApplyDualParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                               SetterResult* outResult)
{
    int group = -1;
    for (int g = 0; g < kDualStereoFilterGroups; ++g)
        if (inIndex >= kGroupFirstIndex[g] && inIndex < kGroupFirstIndex[g] + kGroupIndexCount)
            group = g;
    if (group < 0)
        return false;
    const float v = RawFraction(inRaw);
    switch (inIndex - kGroupFirstIndex[group])
    {
    case 0:
    {
        const int32_t field = DualStereoFilterFrequencyField(group);
        SetRecordFloat(ioRecord, field, v);
        ReportOneField(outResult, field, FloatBits(v), StereoFilter_MapFrequency(v), kUnitFrequency);
        return true;
    }
    case 1:
    {
        const int32_t field = DualStereoFilterResonanceField(group);
        SetRecordFloat(ioRecord, field, v);
        // The record keeps the plain fraction and only the display goes through the mode's gain
        // curve. The display therefore depends on the type already stored, and PrepareBlock
        // repeats the mapping with the type current at that block.
        const float display = StereoFilter_GetModeGain(v, GetRecordInt(ioRecord, DualStereoFilterTypeField(group)));
        ReportOneField(outResult, field, FloatBits(v), display, kUnitFraction);
        return true;
    }
    case 2:
    {
        const int32_t field = DualStereoFilterTypeField(group);
        // The choice is taken from the raw number itself, not from the 0 to 1 fraction used by the
        // continuous fields.
        const int32_t mode = StereoFilter_ChoiceToMode(inRaw);
        SetRecordInt(ioRecord, field, mode);
        ReportOneField(outResult, field, mode, static_cast<float>(mode), kUnitChoice);
        return true;
    }
    case 3:
    {
        const int32_t field = DualStereoFilterDriveField(group);
        SetRecordFloat(ioRecord, field, v);
        ReportOneField(outResult, field, FloatBits(v), v, kUnitFraction);
        return true;
    }
    default:
    {
        const int32_t field = DualStereoFilterBypassField(group);
        // A raw value of 1 or more stores 1, and 0 or less stores 0.
        const int32_t on = ClampInt(inRaw, 0, 1);
        SetRecordInt(ioRecord, field, on);
        ReportOneField(outResult, field, on, static_cast<float>(on), kUnitSwitch);
        return true;
    }
    }
}

// Chooses std::tanh over the fast approximation for every instance. The flag guards no other data,
// so relaxed ordering is enough.
std::atomic<bool> sExactSaturation{false};

// tanh(|x|) = -t / (t + 2) with t = expm1(-2|x|): 2 to 3 ulp from the maths
// library's tanhf (about 1.5e-7 at most), where the ladder's own rounding
// and a 24-bit output are already that coarse. Beyond 9 tanh is 1 to float
// precision; a NaN saturates like a large value, so the ladder stays finite.
inline float SaturateScalar(float inX)
{
    // Worked for x = 1: a = -2 and a / ln 2 = -2.885 rounds to k = -3, leaving r = 0.0794. The
    // series gives p = 0.0827, the scale is 0.125, so t = 0.0103 - 0.875 = -0.8647 and z = 0.8647
    // / 1.1353 = 0.7616, which is tanh(1).
    float ax = std::fabs(inX);
    ax = ax < 9.0f ? ax : 9.0f;
    const float a = -2.0f * ax;
    // Adding the magic number pushes the fraction bits out of the mantissa, leaving the nearest
    // integer in its low bits. That gives k twice: as a float by subtracting the magic again, and
    // as an integer from the difference of the bit patterns. Compiler options that let float sums
    // be reordered would cancel the pair and break this.
    const float rounded = a * kSaturateInvLn2 + kSaturateRoundMagic;
    const float kf = rounded - kSaturateRoundMagic;
    int32_t roundedBits;
    int32_t magicBits;
    std::memcpy(&roundedBits, &rounded, sizeof(float));
    std::memcpy(&magicBits, &kSaturateRoundMagic, sizeof(float));
    const int32_t k = roundedBits - magicBits;
    const float r = (a - kf * kSaturateLn2High) - kf * kSaturateLn2Low;
    float p = kSaturateC7;
    p = p * r + kSaturateC6;
    p = p * r + kSaturateC5;
    p = p * r + kSaturateC4;
    p = p * r + kSaturateC3;
    p = p * r + kSaturateC2;
    p = p * r * r + r;
    // Builds 2^k directly in the exponent bits. The limit of 9 keeps k at -26 or above, so the
    // biased exponent stays at 101 or more and the result is a normal float.
    const int32_t scaleBits = (k + 127) << 23;
    float scale;
    std::memcpy(&scale, &scaleBits, sizeof(float));
    // Adding scale - 1 separately keeps small inputs accurate: for k = 0 it is exactly zero and t
    // is the series alone. As t lies between -1 and 0, the divisor below stays between 1 and 2.
    const float t = scale * p + (scale - 1.0f);
    const float z = (0.0f - t) / (t + 2.0f);
    return inX < 0.0f ? -z : z;
}

#if defined(__GNUC__)
typedef float Lane4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

// Copying through memcpy puts no alignment demand on the caller's pair buffers and breaks no
// aliasing rule; Store does the same for writes.
inline Lane4 Load(const float* inValues)
{
    Lane4 lanes;
    std::memcpy(&lanes, inValues, sizeof(lanes));
    return lanes;
}

inline void Store(float* outValues, Lane4 inLanes)
{
    std::memcpy(outValues, &inLanes, sizeof(inLanes));
}

inline Lane4 Splat(float inValue)
{
    return Lane4{inValue, inValue, inValue, inValue};
}

inline Int4 SplatInt(int32_t inValue)
{
    return Int4{inValue, inValue, inValue, inValue};
}

inline Int4 BitsOf(Lane4 inLanes)
{
    Int4 bits;
    std::memcpy(&bits, &inLanes, sizeof(bits));
    return bits;
}

inline Lane4 FromBits(Int4 inBits)
{
    Lane4 lanes;
    std::memcpy(&lanes, &inBits, sizeof(lanes));
    return lanes;
}

// A value far smaller than the guard is lost in the sum and comes back as zero, so decaying ladder
// states do not linger as slow denormals. Like the rounding step, it needs the additions done in
// the written order.
inline Lane4 Flush(Lane4 inLanes)
{
    const Lane4 guard = Splat(kDenormalGuard);
    return (inLanes + guard) - guard;
}

// SaturateScalar on four lanes, the same steps in the same order.
inline Lane4 SaturateLanes(Lane4 inX)
{
    const Int4 bits = BitsOf(inX);
    const Int4 sign = bits & SplatInt(static_cast<int32_t>(0x80000000u));
    Lane4 ax = FromBits(bits & SplatInt(0x7fffffff));
    // The comparison selects per lane, and a NaN lane fails it and takes 9, as in the scalar form.
    ax = ax < Splat(9.0f) ? ax : Splat(9.0f);
    const Lane4 a = Splat(-2.0f) * ax;
    const Lane4 magic = Splat(kSaturateRoundMagic);
    const Lane4 rounded = a * Splat(kSaturateInvLn2) + magic;
    const Lane4 kf = rounded - magic;
    const Int4 k = BitsOf(rounded) - BitsOf(magic);
    const Lane4 r = (a - kf * Splat(kSaturateLn2High)) - kf * Splat(kSaturateLn2Low);
    Lane4 p = Splat(kSaturateC7);
    p = p * r + Splat(kSaturateC6);
    p = p * r + Splat(kSaturateC5);
    p = p * r + Splat(kSaturateC4);
    p = p * r + Splat(kSaturateC3);
    p = p * r + Splat(kSaturateC2);
    p = p * r * r + r;
    const Lane4 scale = FromBits((k + SplatInt(127)) << 23);
    const Lane4 t = scale * p + (scale - Splat(1.0f));
    const Lane4 z = (Splat(0.0f) - t) / (t + Splat(2.0f));
    // z is never negative, so its sign bit is free for the input's.
    return FromBits(BitsOf(z) | sign);
}

// Per-lane block constants.
struct LaneSetup
{
    // gStart and gStep describe a linear ramp of the cutoff coefficient over the block, while resK
    // stays fixed for the block. The mix weights belong to the saturated input and then to stages
    // 0 to 3.
    Lane4 gStart, gStep, resK, mix[5];
};

// Up to kMaxInterleaved filters in one pass over the frames: their ladders
// are independent, so each one's chain of dependent steps overlaps the
// others'. Every lane takes exactly the steps it would alone.
constexpr int kMaxInterleaved = 4;

// A stage's previous input is the stage before it's output as the frame
// found it: at every block's end previous[s] holds y[s - 1] and feedback
// 0.9 y[3] (both zero at bind), so only the ladder's outputs and the
// saturated input carry from frame to frame, and up to four filters' fit the
// registers together.
template <int N, bool kExact>
void RunBlocks(DualStereoFilterState* const* ioStates, const float* const* inPairs, const LaneSetup* inSetups)
{
    Lane4 y0[N], y1[N], y2[N], y3[N], last[N];
    for (int f = 0; f < N; ++f)
    {
        y0[f] = Load(ioStates[f]->y[0]);
        y1[f] = Load(ioStates[f]->y[1]);
        y2[f] = Load(ioStates[f]->y[2]);
        y3[f] = Load(ioStates[f]->y[3]);
        last[f] = Load(ioStates[f]->previous[0]);
    }
    const Lane4 stageNew = Splat(kStageNew);
    const Lane4 stageOld = Splat(kStageOld);
    const Lane4 feedbackScale = Splat(kFeedbackScale);
    // Results are collected frame by frame so the inner loop needs one vector store per filter;
    // the state's output is laid out by channel and is filled by the transposition after the loop.
    alignas(16) float interleaved[N][kFrames][kLanes];
    for (int i = 0; i < kFrames; ++i)
    {
        const Lane4 frame = Splat(static_cast<float>(i));
#pragma GCC unroll 4
        for (int f = 0; f < N; ++f)
        {
            const LaneSetup& setup = inSetups[f];
            const Lane4 g = setup.gStart + frame * setup.gStep;
            // y3 still holds the previous frame's value here, so the feedback path has the
            // one-sample delay that lets the loop be computed without solving an equation.
            const Lane4 feedback = feedbackScale * y3[f];
            const Lane4 arg = Flush(Load(inPairs[f] + kLanes * i) - Flush(feedback) * setup.resK);
            Lane4 u;
            if (kExact)
            {
                for (int lane = 0; lane < kLanes; ++lane)
                    u[lane] = std::tanh(arg[lane]);
            }
            else
                u = SaturateLanes(arg);
            // Each stage moves towards a weighted sum of its current and previous input by the
            // fraction g. From rest with u = 1 and g = 0.5, n0 = 0.385, n1 = 0.148, n2 = 0.057 and
            // n3 = 0.022. All four must be computed before the y values are overwritten, because
            // the old y of one stage is the previous input of the next.
            const Lane4 n0 = Flush(y0[f] + ((stageNew * u + stageOld * last[f]) - y0[f]) * g);
            const Lane4 n1 = Flush(y1[f] + ((stageNew * n0 + stageOld * y0[f]) - y1[f]) * g);
            const Lane4 n2 = Flush(y2[f] + ((stageNew * n1 + stageOld * y1[f]) - y2[f]) * g);
            const Lane4 n3 = Flush(y3[f] + ((stageNew * n2 + stageOld * y2[f]) - y3[f]) * g);
            y0[f] = n0;
            y1[f] = n1;
            y2[f] = n2;
            y3[f] = n3;
            last[f] = u;
            // The filter's response comes from this sum alone. Weights of 0, 0, 0, 0, 1 would
            // output the last stage, the full four-stage low pass, and other weights combine the
            // taps into other shapes without touching the recursion.
            const Lane4 out = setup.mix[0] * u + setup.mix[1] * n0 + setup.mix[2] * n1 + setup.mix[3] * n2 +
                              setup.mix[4] * n3;
            Store(interleaved[f][i], out);
        }
    }
    for (int f = 0; f < N; ++f)
    {
        DualStereoFilterState* const state = ioStates[f];
        Store(state->y[0], y0[f]);
        Store(state->y[1], y1[f]);
        Store(state->y[2], y2[f]);
        Store(state->y[3], y3[f]);
        Store(state->previous[0], last[f]);
        // This form reads back only previous[0], but the remaining entries and the feedback are
        // stored too, so the state keeps the relation described above and matches what the scalar
        // form leaves behind.
        Store(state->previous[1], y0[f]);
        Store(state->previous[2], y1[f]);
        Store(state->previous[3], y2[f]);
        Store(state->feedback, feedbackScale * y3[f]);
        for (int lane = 0; lane < kLanes; ++lane)
            for (int i = 0; i < kFrames; ++i)
                state->out[lane][i] = interleaved[f][i][lane];
    }
}

template <bool kExact>
void RunGroup(int inCount, DualStereoFilterState* const* ioStates, const float* const* inPairs,
              const LaneSetup* inSetups)
{
    // Turns the run-time count into a template argument, so each pass has a fixed number of
    // filters. The count must be 1 to 4; the default case handles 1.
    switch (inCount)
    {
    case 4: RunBlocks<4, kExact>(ioStates, inPairs, inSetups); break;
    case 3: RunBlocks<3, kExact>(ioStates, inPairs, inSetups); break;
    case 2: RunBlocks<2, kExact>(ioStates, inPairs, inSetups); break;
    default: RunBlocks<1, kExact>(ioStates, inPairs, inSetups); break;
    }
}

void RunBlock(int inCount, DualStereoFilterState* const* ioStates, const float* const* inPairs,
              const LaneSetup* inSetups)
{
    // Read once per call, so a change of the flag takes effect at a later call and never in the
    // middle of a block.
    const bool exact = sExactSaturation.load(std::memory_order_relaxed);
    for (int first = 0; first < inCount; first += kMaxInterleaved)
    {
        const int n = inCount - first < kMaxInterleaved ? inCount - first : kMaxInterleaved;
        if (exact)
            RunGroup<true>(n, ioStates + first, inPairs + first, inSetups + first);
        else
            RunGroup<false>(n, ioStates + first, inPairs + first, inSetups + first);
    }
}
#else
// Scalar counterpart for compilers without vector extensions: the same constants as plain arrays,
// and one filter per batch since there is nothing to interleave.
struct LaneSetup
{
    float gStart[kLanes], gStep[kLanes], resK[kLanes], mix[5][kLanes];
};

constexpr int kMaxInterleaved = 1;

void RunOne(DualStereoFilterState* ioState, const float* inPair, const LaneSetup& inSetup)
{
    const bool exact = sExactSaturation.load(std::memory_order_relaxed);
    for (int i = 0; i < kFrames; ++i)
        for (int lane = 0; lane < kLanes; ++lane)
        {
            const float g = inSetup.gStart[lane] + static_cast<float>(i) * inSetup.gStep[lane];
            const float arg =
                FlushDenormal(inPair[kLanes * i + lane] - FlushDenormal(ioState->feedback[lane]) * inSetup.resK[lane]);
            const float u = exact ? std::tanh(arg) : SaturateScalar(arg);
            float v = u;
            // v carries each stage's output into the next. A stage's input is saved to previous
            // only after t has used the old one, and v is replaced only after that save; another
            // order would mix up two samples.
            for (int s = 0; s < kStages; ++s)
            {
                const float t = kStageNew * v + kStageOld * ioState->previous[s][lane];
                ioState->y[s][lane] = FlushDenormal(ioState->y[s][lane] + (t - ioState->y[s][lane]) * g);
                ioState->previous[s][lane] = v;
                v = ioState->y[s][lane];
            }
            ioState->feedback[lane] = kFeedbackScale * ioState->y[3][lane];
            ioState->out[lane][i] = inSetup.mix[0][lane] * u + inSetup.mix[1][lane] * ioState->y[0][lane] +
                                    inSetup.mix[2][lane] * ioState->y[1][lane] +
                                    inSetup.mix[3][lane] * ioState->y[2][lane] +
                                    inSetup.mix[4][lane] * ioState->y[3][lane];
        }
}

void RunBlock(int inCount, DualStereoFilterState* const* ioStates, const float* const* inPairs,
              const LaneSetup* inSetups)
{
    for (int f = 0; f < inCount; ++f)
        RunOne(ioStates[f], inPairs[f], inSetups[f]);
}
#endif

// Stands in for a null input buffer, so that filter still runs and its resonance rings out instead
// of freezing.
constexpr float kSilentPair[kLanes * kFrames] = {};

} // namespace

// Writes both groups alike, as normalised values rather than Hz or gain; a null record is left
// alone.
void DualStereoFilter_WriteKernelDefaults(void* ioRecord)
{
    if (ioRecord == nullptr)
        return;
    for (int g = 0; g < kDualStereoFilterGroups; ++g)
    {
        SetRecordFloat(ioRecord, DualStereoFilterFrequencyField(g), 0.99f);
        SetRecordFloat(ioRecord, DualStereoFilterResonanceField(g), 0.1f);
        SetRecordInt(ioRecord, DualStereoFilterTypeField(g), 0);
        SetRecordInt(ioRecord, DualStereoFilterBypassField(g), 0);
        SetRecordFloat(ioRecord, DualStereoFilterDriveField(g), 0.0f);
    }
}

DualStereoFilterState* GetDualStereoFilterState(ModuleInstance* inInstance)
{
    if (inInstance == nullptr)
        return nullptr;
    // The state lives in the instance's own block at a fixed offset behind the header, so it is
    // never allocated or freed separately.
    return reinterpret_cast<DualStereoFilterState*>(reinterpret_cast<uint8_t*>(inInstance) +
                                                    kDualStereoFilterStateOffset);
}

int32_t DualStereoFilter_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                              KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr || inRecord == nullptr)
        return -1;
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    DualStereoFilterState* const state = GetDualStereoFilterState(ioInstance);
    // Zeroing establishes what RunBlocks assumes, that each previous input equals the output of
    // the stage before it. It also sets gPrev to 0, so the first block ramps the cutoff
    // coefficient up from zero.
    std::memset(state, 0, sizeof(DualStereoFilterState));
    for (int g = 0; g < kDualStereoFilterGroups; ++g)
    {
        // The smoothers start at the record's values, so a newly bound filter does not glide in
        // from an old or zero setting.
        state->freqSmooth[g] = StereoFilter_MapFrequency(GetRecordFloat(inRecord, DualStereoFilterFrequencyField(g)));
        state->res[g] = Limit(StereoFilter_GetModeGain(GetRecordFloat(inRecord, DualStereoFilterResonanceField(g)),
                                                       GetRecordInt(inRecord, DualStereoFilterTypeField(g))),
                              kLadderMinResonance, kLadderMaxResonance);
    }
    state->seed = NextNoiseSeed(SeedNoiseFromCounter(inGlobals));
    return 0;
}

namespace
{

// The block's constants of one filter, from its record and smoothers (which
// take their step).
void PrepareBlock(ModuleInstance* ioInstance, DualStereoFilterState* ioState, LaneSetup* outSetup)
{
    const void* const record = ioInstance->mRecord;
    const float secondsPerSample = ioInstance->mGlobals->mRate.mInverseSampleRate;
    float g[kDualStereoFilterGroups];
    float gStart[kDualStereoFilterGroups];
    float resK[kDualStereoFilterGroups];
    const float* mix[kDualStereoFilterGroups];
    for (int i = 0; i < kDualStereoFilterGroups; ++i)
    {
        // The mode is clamped before use because it indexes the mix table below.
        const int32_t mode = ClampLadderMode(GetRecordInt(record, DualStereoFilterTypeField(i)));
        const float f = StereoFilter_MapFrequency(GetRecordFloat(record, DualStereoFilterFrequencyField(i)));
        const float smooth = ioState->freqSmooth[i] + (f - ioState->freqSmooth[i]) * kFreqGlide;
        // A non-finite value would otherwise feed itself back into every later block; falling back
        // to the target lets the smoother recover. For a move from 1000 to 2000 the first block
        // gives about 1040.
        ioState->freqSmooth[i] = std::isfinite(smooth) ? smooth : f;
        const float w = StereoFilter_GetModeGain(GetRecordFloat(record, DualStereoFilterResonanceField(i)), mode);
        // Starting at 0 with a target of 1, this gives 0.944 after one block and 0.997 after two,
        // before the limits. A NaN lands on the lower limit, so it cannot persist here either.
        ioState->res[i] = Limit(ioState->res[i] - (ioState->res[i] - w) * kResonanceGlide, kLadderMinResonance,
                                kLadderMaxResonance);
        const float fc = Limit(ioState->freqSmooth[i], kLadderMinCutoff, kLadderMaxCutoff);
        g[i] = LadderCutoffCoefficient(fc, secondsPerSample);
        gStart[i] = Limit(ioState->gPrev[i], 0.0f, 1.0f);
        resK[i] = ioState->res[i] * LadderResonanceCompensation(fc);
        mix[i] = kLadderModeMix[mode];
    }
    for (int lane = 0; lane < kLanes; ++lane)
    {
        const int group = GroupOfLane(lane);
        outSetup->gStart[lane] = gStart[group];
        // With a previous coefficient of 0.2 and a new one of 0.6, the middle frame uses 0.4. The
        // last frame is one step short of 0.6, and the next block begins there, so the ramps join
        // without a jump.
        outSetup->gStep[lane] = (g[group] - gStart[group]) / static_cast<float>(kFrames);
        outSetup->resK[lane] = resK[group];
        for (int tap = 0; tap < 5; ++tap)
            outSetup->mix[tap][lane] = mix[group][tap];
    }
    // Saved only after the ramp has been built from the old values. The coefficient is stored as
    // computed and limited to 0 to 1 when it is read as the next start.
    for (int i = 0; i < kDualStereoFilterGroups; ++i)
        ioState->gPrev[i] = g[i];
}

} // namespace

void DualStereoFilter_ProcessBlock(ModuleInstance* ioInstance, const float* inPairBuffer)
{
    DualStereoFilter_ProcessBlocks(&ioInstance, &inPairBuffer, 1);
}

// Filters one block for each entry, gathering them into batches; six valid instances make a batch
// of four and one of two where four can be interleaved. List an instance only once per call: each
// entry advances its smoothers, and two entries in one batch would start from the same ladder
// state, with the last store winning.
void DualStereoFilter_ProcessBlocks(ModuleInstance* const* ioInstances, const float* const* inPairBuffers, int inCount)
{
    if (ioInstances == nullptr || inPairBuffers == nullptr)
        return;
    DualStereoFilterState* states[kMaxInterleaved];
    const float* pairs[kMaxInterleaved];
    LaneSetup setups[kMaxInterleaved];
    int n = 0;
    const auto run = [&] {
        RunBlock(n, states, pairs, setups);
        // The seed advances once per filter and block, whatever the batch size, so grouping
        // instances differently leaves the same state.
        for (int f = 0; f < n; ++f)
            states[f]->seed = NextNoiseSeed(states[f]->seed);
        n = 0;
    };
    for (int k = 0; k < inCount; ++k)
    {
        ModuleInstance* const instance = ioInstances[k];
        // A skipped entry does not advance n, so batches have no gaps. Its output buffers keep
        // what the last processed block left in them.
        if (instance == nullptr || instance->mRecord == nullptr || instance->mGlobals == nullptr)
            continue;
        states[n] = GetDualStereoFilterState(instance);
        pairs[n] = inPairBuffers[k] != nullptr ? inPairBuffers[k] : kSilentPair;
        PrepareBlock(instance, states[n], &setups[n]);
        if (++n == kMaxInterleaved)
            run();
    }
    // Runs the last, partly filled batch.
    if (n > 0)
        run();
}

void SetDualStereoFilterExactSaturation(bool inExact)
{
    sExactSaturation.store(inExact, std::memory_order_relaxed);
}

bool DualStereoFilter_GetChannelBuffers(ModuleInstance* inInstance, int32_t inGroup, float* outBuffers[2])
{
    if (outBuffers == nullptr)
        return false;
    // Cleared before the checks, so a failed call leaves null pointers rather than old ones. On
    // success they point into the instance: the next block overwrites the samples, and the
    // pointers are good only as long as the instance's memory. Group 1 gets lanes 2 and 3.
    outBuffers[0] = nullptr;
    outBuffers[1] = nullptr;
    if (inInstance == nullptr || inGroup < 0 || inGroup >= kDualStereoFilterGroups)
        return false;
    DualStereoFilterState* const state = GetDualStereoFilterState(inInstance);
    outBuffers[0] = state->out[2 * inGroup];
    outBuffers[1] = state->out[2 * inGroup + 1];
    return true;
}

bool RegisterDualStereoFilterKernels()
{
    ModuleOperations operations;
    operations.mBind = &DualStereoFilter_Bind;
    return RegisterModuleOperations(kModuleTypeId_DUAL_STEREO_FILTER, operations);
}

// The setter and the loader below share ApplyDualParameter, so a saved word and a control movement
// get the same conversion and limits.
VEK_DEFINE_APPLY_SETTER(DualStereoFilter, &ApplyDualParameter)

void DualStereoFilter_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                                 KernelGlobals* inGlobals)
{
    for (int g = 0; g < kDualStereoFilterGroups; ++g)
    {
        const int32_t first = kGroupFirstIndex[g];
        // Type first, so the resonance is read against the stored type.
        const int32_t order[kGroupIndexCount] = {first + 2, first, first + 1, first + 3, first + 4};
        // For group 1 the words are taken in the order 16, 14, 15, 17, 18.
        LoadListedWordsThrough(&ApplyDualParameter, inRecordAddress, inSizeWords, order, kGroupIndexCount,
                               ioRuntimeRecord, inGlobals);
    }
}

} // namespace CORVANE_ZELKO_NUVO
