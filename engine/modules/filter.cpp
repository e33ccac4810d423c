/*
 * Runs a voltage-style filter per voice: a four-stage ladder in several models, plus a separate
 * notch path. The setter and Filter_LoadRecord turn raw parameter words into record fields.
 * Filter_Bind prepares the state, and Filter_Process then renders one block at a time, re-deriving
 * mode, cutoff and stage mix from the record, smoothing them into FilterState and passing a Block
 * to one of three paths. Bind must come first, because it marks the state so that the first block
 * snaps to its targets instead of gliding there.
 */
#include "engine/modules/filter.h"
#include "engine/modules/parameter_table.h"
#include "engine/modules/setter_result.h"

#include "engine/modules/dsp/curve_table.h"
#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/voice_program_context.h"
#include "engine/program/connection.h"
#include "engine/program/module_glue.h"
#include "engine/program/program.h"
#include "core/pin_buffer.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

// Each row weighs the saturated input and then stages 1 to 4, in the order Mix reads them. The
// high-pass rows are binomial: on a steady signal all stages settle at the input, so 1 - 4 + 6 - 4
// + 1 = 0 and the constant part cancels.
const float kFilterMixTable[kFilterMixCount][5] = {
    {0.0f, 0.0f, 1.0f, 0.0f, 0.0f},   {0.0f, 0.0f, 0.0f, 0.0f, 1.0f},    {0.0f, 2.0f, -3.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, 4.0f, -8.0f, 4.0f},  {1.0f, -2.0f, 1.0f, 0.0f, 0.0f},   {1.0f, -4.0f, 6.0f, -4.0f, 1.0f},
    {1.0f, -1.0f, 0.0f, 0.0f, 0.0f},
};

namespace
{

constexpr int kFrames = kKernelBlockFrames;
// Turns the difference between two block values into a per-sample step, so a ramp needs no
// division in the loop.
constexpr float kInverseFrames = 1.0f / static_cast<float>(kFrames);
constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2.0f * kPi;

// Parameter indices and display units.
constexpr int kParamModel = 5;
// These indices equal the word numbers Filter_LoadRecord reads (5 and 7 to 17), so the setter and
// the loader have to be renumbered together.
constexpr int kParamCutoff = 7;
constexpr int kParamResonance = 8;
constexpr int kParamFineTune = 9;
constexpr int kParamNotch = 10;
constexpr int kParamType = 11;
constexpr int kParamSubtype = 12;
constexpr int kParamGain = 13;
constexpr int kParamPole = 14;
constexpr int kParamBypass = 15;
constexpr int kParamInitLevel = 16;
constexpr int kParamQuality = 17;

constexpr ParameterUnitCode kUnitDecibel = 0;
constexpr ParameterUnitCode kUnitFraction = 4;
// Also used to display the type, subtype and pole values.
constexpr ParameterUnitCode kUnitModel = 8;
constexpr ParameterUnitCode kUnitSwitch = 9;
constexpr ParameterUnitCode kUnitRatio = 13;
constexpr ParameterUnitCode kUnitFrequency = 15;

// Cutoff curves (hertz at equally spaced x).
constexpr float kCutoffClassic[11] = {8.3f, 8.8f, 15.5f, 38.1f, 76.4f, 227.1f, 470.1f, 1278.0f, 3040.0f, 10017.0f,
                                      17070.0f};
// The last two points are equal, so the curve is flat at 16050 Hz for x from 11/12 upward.
constexpr float kCutoffModel2[13] = {13.9f, 39.02f, 62.2f,    125.0f,     235.0f,   451.0f,  814.0f,
                                     1800.0f, 3259.559f, 6456.0f, 12186.85f, 16050.0f, 16050.0f};
constexpr float kCutoffModel3[11] = {20.0f,   50.0f,   91.0f,   181.0f,   413.0f,  917.0f,
                                     2000.0f, 4000.0f, 7800.0f, 15000.0f, 30000.0f};
// Equal to the model 2 curve except for the top point, which goes on to 23050 Hz instead of
// levelling off.
constexpr float kCutoffModel7Low[13] = {13.9f, 39.02f, 62.2f,    125.0f,     235.0f,   451.0f,  814.0f,
                                        1800.0f, 3259.559f, 6456.0f, 12186.85f, 16050.0f, 23050.0f};
// Used by the HP1 type of model 7; its seven points must match the count passed in
// Filter_MapCutoff.
constexpr float kCutoffModel7OnePole[7] = {3.0f, 229.192f, 696.2393f, 1263.0f, 1701.0f, 2529.0f, 2914.0f};

// Per-model constants of the process: output gain, the resonance
// compensation polynomial (constant term first), the largest resonance,
// the drift weight and the cutoff limits of the two-step path.
struct ModelConstants
{
    // Scales the output of RunTwoStep, together with the AM value and a small unison reduction.
    float gain;
    // Evaluated at the limited cutoff in hertz by Compensation; the result multiplies the
    // resonance in the feedback loop.
    float poly[5]; // P(a) = poly[0] + poly[1] a + ... + poly[4] a^4
    // Upper limit of the resonance target in Filter_Process, applied after modulation has been
    // added.
    float maxResonance;
    // Weight of the slow drift on cutoff and resonance. At 0 the filter stays put, but the
    // unweighted drift still feeds the noise kick.
    float drift;
    // Lower end of the cutoff range in hertz; RunTwoStep applies it after FM and detune, so
    // modulation cannot go below it.
    float low;
    float high;
};

// High-pass variants of models 1 and 2. They differ from the table rows in the compensation
// polynomial; gain, resonance limit, drift weight and cutoff range are the same.
constexpr ModelConstants kHighPassModel1 = {0.7f, {3.5998f, 1e-4f, -6e-9f, 0.0f, 0.0f}, 2.4f, 0.5f, 8.0f, 16870.0f};
constexpr ModelConstants kHighPassModel2 = {0.55f, {3.5998f, 1e-4f, -6e-9f, 0.0f, 0.0f}, 1.85f, 2.0f, 20.0f, 20500.0f};

constexpr ModelConstants kModelConstants[kFilterModelCount] = {
    // 0: its own path; only the largest resonance is read.
    {1.0f, {-1.3903f, 0.9734f, 0.0927f, -0.1014f, 0.0124f}, 2.95f, 0.0f, 0.0f, 0.0f},
    {0.5f, {3.999f, 3.6078e-5f, -8.6346e-10f, 1.90062e-14f, -1.614492e-17f}, 2.4f, 0.5f, 8.0f, 16870.0f},
    {0.55f, {1.9995f, 1.8039e-5f, -4.3173e-10f, 9.5031e-15f, -2.7246e-19f}, 1.85f, 2.0f, 20.0f, 20500.0f},
    {1.0f, {1.9995f, 1.8039e-5f, -4.3173e-10f, 9.5031e-15f, -3.67246e-18f}, 2.85f, 0.0f, 20.0f, 21000.0f},
    // 4-6: the two-step path at a cutoff of 0.
    {1.0f, {-1.3903f, 0.9734f, 0.0927f, -0.1014f, 0.0124f}, 2.95f, 0.0f, 0.0f, 0.0f},
    {1.0f, {-1.3903f, 0.9734f, 0.0927f, -0.1014f, 0.0124f}, 2.95f, 0.0f, 0.0f, 0.0f},
    {1.0f, {-1.3903f, 0.9734f, 0.0927f, -0.1014f, 0.0124f}, 2.95f, 0.0f, 0.0f, 0.0f},
    {1.3f, {1.9995f, 1.8039e-5f, -4.3173e-10f, 9.5031e-15f, -4.09246e-18f}, 2.05f, 0.0f, 10.0f, 21000.0f},
};

// States below this at the end of a block are set to 0 (far under any
// audible level, far above the denormal range).
constexpr float kStateFloor = 1e-20f;
// Bounds of whatever reaches the filter from other modules.
constexpr float kMaxInput = 1.0e4f;
// Bounds the AM input; the tighter kMaxControl bounds the FM and resonance inputs.
constexpr float kMaxGain = 16.0f;
constexpr float kMaxControl = 4.0f;
// The cutoff the noise kick is scaled by never falls below this.
constexpr float kMinExcitationCutoff = 5.0f;

// Rounds up to the next multiple of the alignment: 20 aligned to 16 gives (20 + 15) / 16 * 16 =
// 32, while 32 stays 32. The alignment must not be 0.
constexpr size_t AlignUp(size_t inValue, size_t inAlignment)
{
    return (inValue + inAlignment - 1) / inAlignment * inAlignment;
}

// The state lies behind the instance header and its output pin pointers. GetFilterState uses the
// same offset, so adding an output pin moves both together.
constexpr size_t kStateOffset = AlignUp(sizeof(ModuleInstance) + kFilterOutputPinCount * sizeof(PinBuffer*), 16);
// Growing FilterState beyond its pool block fails here at compile time instead of overwriting the
// neighbouring block.
static_assert(kStateOffset + sizeof(FilterState) <= static_cast<size_t>(GetModuleInstancePayloadBytes(3)),
              "filter state fits its pool block");

// NaN gives the low end.
float Limit(float inValue, float inLow, float inHigh)
{
    return inValue > inLow ? (inValue < inHigh ? inValue : inHigh) : inLow;
}

// Negative raw values give 0 and values beyond full scale give 1, so callers can store the result
// without another check.
float Fraction(int32_t inRaw)
{
    return Limit(static_cast<float>(inRaw) * kRawToFraction, 0.0f, 1.0f);
}

// Keeps table lookups in bounds when a record holds an arbitrary integer: negatives pick entry 0,
// too large values the last entry.
int32_t ClampIndex(int32_t inValue, int32_t inCount)
{
    return inValue < 0 ? 0 : (inValue >= inCount ? inCount - 1 : inValue);
}

// The record keeps the raw number; the clamp happens on each read, so code that needs the model
// should come through here rather than read the field.
int32_t GetModel(const void* inRecord)
{
    return ClampIndex(GetRecordInt(inRecord, kFilterField_MODEL), kFilterModelCount);
}

int32_t GetType(const void* inRecord)
{
    return ClampIndex(GetRecordInt(inRecord, kFilterField_TYPE), kFilterTypeCount);
}

// Only the HP2 type has its own constants, and only for models 1 and 2; other combinations take
// the row of the model.
const ModelConstants& GetModelConstants(int32_t inModel, int32_t inType)
{
    if (inType == kFilterType_HP2 && inModel == 1)
        return kHighPassModel1;
    if (inType == kFilterType_HP2 && inModel == 2)
        return kHighPassModel2;
    return kModelConstants[ClampIndex(inModel, kFilterModelCount)];
}

// Evaluates the polynomial by Horner's rule. It expects the already limited cutoff, since the
// fourth power grows quickly outside the fitted range.
float Compensation(const ModelConstants& inConstants, int32_t inModel, float inCutoff)
{
    const float* const p = inConstants.poly;
    const float a = inCutoff;
    float value = (((p[4] * a + p[3]) * a + p[2]) * a + p[1]) * a + p[0];
    // Model 3 weakens the feedback at low cutoffs: the factor is 0.46 at 20 Hz and reaches 1 at
    // 200 Hz, so there is almost no step where the condition ends at 201 Hz.
    if (inModel == 3 && a < 201.0f)
        value *= a * 0.003f + 0.4f;
    return value;
}

// One-pole coefficient of the two-step path at twice the rate, with the
// exponential by its series to the fifth power.
float TwoStepCoefficient(float inCutoff, float inRate)
{
    // Ratio of cutoff to sample rate, the variable of the tuning polynomial that corrects the pole
    // frequency.
    const float t = inCutoff / inRate;
    const float y = kTwoPi * inCutoff / (2.0f * inRate) * (((1.873f * t + 0.4955f) * t - 0.649f) * t + 0.9988f);
    // Nested form of 1 - y + y^2/2 - y^3/6 + y^4/24 - y^5/120, close to e^-y for small y. A cutoff
    // of 0 gives e = 1 and so a coefficient of exactly 0.
    const float e = 1.0f - y * (1.0f - y * (0.5f - y * (1.0f / 6.0f - y * (1.0f / 24.0f - y * (1.0f / 120.0f)))));
    return 1.0f - e;
}

// Polynomial one-pole coefficient of model 0.
float ClassicCoefficient(float inCutoff, float inRate)
{
    // Cutoff as an angle per sample. The fit below holds for moderate angles, which is why
    // RunClassic limits the cutoff before calling.
    const float w = kTwoPi * inCutoff / inRate;
    return w * (0.9892f + w * (-0.4342f + w * (0.1381f - w * 0.0202f)));
}

float Mix(const float* inMix, float inInput, const float* inStages)
{
    return inMix[0] * inInput + inMix[1] * inStages[0] + inMix[2] * inStages[1] + inMix[3] * inStages[2]
           + inMix[4] * inStages[3];
}

float Floor(float inValue)
{
    return std::fabs(inValue) < kStateFloor ? 0.0f : inValue;
}

// Zeroes tiny states, and resets the ladder and the notch if any state was
// lost to a non-finite value.
void SettleStates(FilterState* ioState)
{
    // One sum stands in for a test of each value: a NaN or infinity in any term makes the total
    // non-finite, and opposite infinities give NaN.
    float sum = ioState->mInput;
    for (int k = 0; k < 4; ++k)
        sum += ioState->mStage[k] + ioState->mStageInput[k];
    sum += ioState->mLastStage4[0] + ioState->mLastStage4[1];
    for (auto& section : ioState->mNotch)
        for (float v : section)
            sum += v;
    if (!std::isfinite(sum))
    {
        // The input history must go along with the stages, since a NaN left in any of them would
        // return through the feedback on the next sample.
        ioState->mInput = 0.0f;
        std::memset(ioState->mStage, 0, sizeof(ioState->mStage));
        std::memset(ioState->mStageInput, 0, sizeof(ioState->mStageInput));
        std::memset(ioState->mLastStage4, 0, sizeof(ioState->mLastStage4));
        std::memset(ioState->mNotch, 0, sizeof(ioState->mNotch));
        // The smoothers are not reset here; SanitiseSmoothers brings them into range at the start
        // of the next block.
        return;
    }
    // Without this a decaying tail would shrink into the denormal range, where arithmetic can be
    // very slow.
    ioState->mInput = Floor(ioState->mInput);
    for (int k = 0; k < 4; ++k)
    {
        ioState->mStage[k] = Floor(ioState->mStage[k]);
        ioState->mStageInput[k] = Floor(ioState->mStageInput[k]);
    }
    ioState->mLastStage4[0] = Floor(ioState->mLastStage4[0]);
    ioState->mLastStage4[1] = Floor(ioState->mLastStage4[1]);
    for (auto& section : ioState->mNotch)
        for (float& v : section)
            v = Floor(v);
}

// Brings back into range whatever a damaged state could hold, so that no
// smoother runs away.
void SanitiseSmoothers(FilterState* ioState)
{
    ioState->mCutoff = Limit(ioState->mCutoff, 0.0f, 1.0e7f);
    ioState->mDriftCutoff = Limit(ioState->mDriftCutoff, 0.0f, 1.0e7f);
    ioState->mFm = Limit(ioState->mFm, -kMaxControl, kMaxControl);
    ioState->mResonance = Limit(ioState->mResonance, 0.0f, 10.0f);
    ioState->mLastResonance = Limit(ioState->mLastResonance, 0.0f, 10.0f);
    // Written as a negated comparison so that NaN fails it too. The value -1 means that no
    // previous coefficient exists, and the paths then start at their target instead of ramping.
    if (!(ioState->mCoefficient <= 2.0f))
        ioState->mCoefficient = -1.0f;
    ioState->mCompensation = FiniteOr(ioState->mCompensation, 0.0f);
    ioState->mOutputGain = Limit(ioState->mOutputGain, -100.0f, 100.0f);
    // Also catches NaN, and restores the range that the single wrap-around subtraction in
    // Filter_Process relies on.
    if (!(ioState->mDriftPhase >= 0.0f && ioState->mDriftPhase < kTwoPi))
        ioState->mDriftPhase = 0.0f;
}

// The first "AUDIO" source, or null.
const float* FindAudioSource(PinBuffer* const* inSources, const int32_t* inPinCounts)
{
    // Sources lie in one flat array ordered by pin, so entry 0 belongs to "AUDIO" only if that pin
    // has at least one connection.
    if (inSources == nullptr || inPinCounts == nullptr || inPinCounts[kFilterInput_AUDIO] <= 0)
        return nullptr;
    return inSources[0] != nullptr ? inSources[0]->mValues : nullptr;
}

// ---------------------------------------------------------------------------
// Block paths

struct Block
{
    // Not owned; it points at the state inside the module instance, which the paths update in
    // place.
    FilterState* state;
    // Row of kFilterMixTable with five weights; used by the two ladder paths.
    const float* mix;
    float rate;
    float in[kFrames];
    float out[kFrames];
    // Gain applied to the input before the saturation, so it sets how hard the ladder is driven.
    float drive;      // field 13
    float cutoff;     // g, Hz
    // Resonance after modulation and limiting; RunClassic glides to it sample by sample.
    float target;     // the resonance e
    float noise;      // the kick added to the input
    float am;
};

// Two second-order sections: a dip at h, then a resonance at g.
void RunNotch(Block& ioBlock, float inNotchOffset)
{
    // This path works from the input, cutoff, sample rate and smoothed resonance; drive, noise, AM
    // and stage mix play no part in it.
    FilterState* const s = ioBlock.state;
    const float q = s->mResonance * 25.0f + 1.2f;
    // Places the dip relative to the cutoff: offset 0 gives 1.3 times the cutoff, 0.5 gives the
    // cutoff itself and 1 gives 0.7 times. The limits keep it between 20 and 17000 Hz.
    const float h = Limit(((1.0f - inNotchOffset - 0.5f) * 0.6f + 1.0f) * ioBlock.cutoff, 20.0f, 17000.0f);
    const float g = Limit(ioBlock.cutoff, 20.0f, 17000.0f);
    const float K = FastTanh(kPi * g / ioBlock.rate);
    const float V = FastTanh(kPi * h / ioBlock.rate);

    float c1[5];
    {
        const float v2 = V * V;
        const float d = 1.0f / (1.0f + 80.0f * V / q + v2);
        c1[0] = (1.0f + V / q + v2) * d;
        c1[1] = 2.0f * (v2 - 1.0f) * d;
        c1[2] = (1.0f - V / q + v2) * d;
        c1[3] = c1[1];
        c1[4] = (1.0f - 80.0f * V / q - v2) * d;
    }
    float c2[5];
    {
        const float k2 = K * K;
        const float c = 0.5f * K + k2;
        const float n = 1.0f / (1.0f + K / q + k2);
        c2[0] = (1.0f + c) * n;
        c2[1] = 2.0f * (k2 - 1.0f) * n;
        c2[2] = (1.0f - c) * n;
        c2[3] = c2[1];
        c2[4] = (1.0f - K / q + k2) * n;
    }
    // Each section keeps its last two inputs in slots 0 and 1 and its last two outputs in slots 2
    // and 3.
    float* const z1 = s->mNotch[0];
    float* const z2 = s->mNotch[1];
    for (int i = 0; i < kFrames; ++i)
    {
        const float x = ioBlock.in[i];
        const float y1 = FlushDenormal(c1[0] * x + c1[1] * z1[0] + c1[2] * z1[1] - c1[3] * z1[2] - c1[4] * z1[3]);
        // The older slot has to be filled before the newer one is overwritten, or both would hold
        // the same sample.
        z1[1] = z1[0];
        z1[0] = x;
        z1[3] = z1[2];
        z1[2] = y1;
        const float y2 = FlushDenormal(c2[0] * y1 + c2[1] * z2[0] + c2[2] * z2[1] - c2[3] * z2[2] - c2[4] * z2[3]);
        z2[1] = z2[0];
        // The second section is fed by the first one's output, so y1 is its input history.
        z2[0] = y1;
        z2[3] = z2[2];
        z2[2] = y2;
        ioBlock.out[i] = y2;
    }
}

// Model 0: one ladder step per sample.
void RunClassic(Block& ioBlock)
{
    FilterState* const s = ioBlock.state;
    const float g = Limit(ioBlock.cutoff, 5.0f, 13000.0f);
    const float c1 = ClassicCoefficient(g, ioBlock.rate);
    // Starts the ramp where the previous block ended; a negative stored coefficient marks a fresh
    // state, and the ramp is then flat.
    const float c0 = s->mCoefficient >= 0.0f ? s->mCoefficient : c1;
    const float dc = (c1 - c0) * kInverseFrames;
    const float gainTarget = ioBlock.am * 2.8f;
    // Snaps the gain on the first block after a bind, so a new note does not fade in from an old
    // or zero gain.
    if (s->mFirstBlock != 0)
        s->mOutputGain = gainTarget;
    // Reduces the feedback as the cutoff rises: near 5 Hz the factor is about 1.8, at 8000 Hz it
    // is (1.5 - 0.375) * 1.2 = 1.35.
    const float feedback = (1.5f - g * 6.25e-5f * 0.75f) * 1.2f;
    const float* const mix = ioBlock.mix;

    float resonance = s->mResonance;
    float gain = s->mOutputGain;
    float stage[4];
    float previous[4];
    // The loop runs on local copies, which go back to the state afterwards; an early exit from the
    // loop would lose them.
    std::memcpy(stage, s->mStage, sizeof(stage));
    std::memcpy(previous, s->mStageInput, sizeof(previous));
    for (int i = 0; i < kFrames; ++i)
    {
        // Counting from i + 1 makes the last sample land on c1, the value stored for the next
        // block, so there is no step or repeat at the block edge.
        const float c = c0 + dc * static_cast<float>(i + 1);
        resonance += (ioBlock.target - resonance) * 0.05f;
        // The feedback uses stage 4 from the previous sample. The tanh bounds the sum, which keeps
        // high resonance from growing without limit.
        const float u = FastTanh(ioBlock.drive * ioBlock.in[i] + ioBlock.noise - resonance * stage[3] * feedback);
        float input = u;
        for (int k = 0; k < 4; ++k)
        {
            // Blends the stage's current and previous input with weights 1/1.3 and 0.3/1.3. They
            // add up to 1, so a steady signal passes unchanged.
            const float a = 0.7692308f * input + 0.23076923f * previous[k];
            // Must follow the blend above, which still needs the old value.
            previous[k] = input;
            stage[k] = FlushDenormal(stage[k] + (a - stage[k]) * c);
            input = stage[k];
        }
        gain += (gainTarget - gain) * 0.05f;
        // The mix takes the saturated u, not the raw input, because the high-pass rows subtract
        // stages that were fed with u.
        ioBlock.out[i] = Mix(mix, u, stage) * gain;
        s->mInput = u;
    }
    std::memcpy(s->mStage, stage, sizeof(stage));
    std::memcpy(s->mStageInput, previous, sizeof(previous));
    s->mResonance = resonance;
    s->mOutputGain = gain;
    s->mCoefficient = c1;
}

// Models 1-7: two ladder steps per sample with the resonance compensated
// for the cutoff.
void RunTwoStep(Block& ioBlock, int32_t inModel, const ModelConstants& inConstants, float inUnison)
{
    FilterState* const s = ioBlock.state;
    // Models 4 to 6 run with a cutoff of 0, which makes the coefficient 0, so their stages move no
    // further once the ramp has ended.
    const bool active = inModel <= 3 || inModel == 7;
    const float a = active ? Limit(ioBlock.cutoff, inConstants.low, inConstants.high) : 0.0f;
    const float c1 = TwoStepCoefficient(a, ioBlock.rate);
    const float p1 = Compensation(inConstants, inModel, a);
    // True after a bind that cleared the state, or when SanitiseSmoothers rejected the
    // coefficient. Coefficient, compensation and resonance then all start at their targets.
    const bool fresh = !(s->mCoefficient >= 0.0f);
    const float c0 = fresh ? c1 : s->mCoefficient;
    const float p0 = fresh ? p1 : s->mCompensation;
    const float r1 = s->mResonance;
    // Filter_Process saves mLastResonance just before it smooths mResonance, so r0 to r1 is
    // exactly this block's move.
    const float r0 = fresh ? r1 : s->mLastResonance;
    const float dc = (c1 - c0) * kInverseFrames;
    const float dp = (p1 - p0) * kInverseFrames;
    const float dr = (r1 - r0) * kInverseFrames;

    // Unison raises loop gain and input level and lowers the output a little: a value of 1 gives
    // factors of 1.1, 1.4 and 0.95.
    const float L = inUnison * 0.1f + 1.0f;
    const float N = inUnison * 0.4f + 1.0f;
    const float outGain = inConstants.gain * (1.0f - inUnison * 0.05f) * ioBlock.am;
    const float* const mix = ioBlock.mix;

    float stage[4];
    std::memcpy(stage, s->mStage, sizeof(stage));
    float last4 = s->mLastStage4[0];  // the newest stage-4 value
    float older4 = s->mLastStage4[1]; // the one before it
    for (int i = 0; i < kFrames; ++i)
    {
        const float t = static_cast<float>(i + 1);
        const float c = c0 + dc * t;
        // Compensation and resonance ramp separately and are multiplied per sample, so their
        // product follows both without a jump between blocks.
        const float loop = (p0 + dp * t) * (r0 + dr * t) * L;
        const float q = ioBlock.drive * ioBlock.in[i] * N + ioBlock.noise;

        // Averaging the two newest stage 4 values places the feedback half a step further back,
        // which the compensation polynomial has to match if it is changed.
        const float u1 = FastTanh(q - loop * (last4 + older4) * 0.5f);
        float input = u1;
        for (float& value : stage)
        {
            value = FlushDenormal(value + (input - value) * c);
            input = value;
        }
        const float w1 = Mix(mix, u1, stage);
        // The shift must come before the second half step, whose feedback then averages this
        // result with the one before.
        older4 = last4;
        last4 = stage[3];

        // The second half step reuses the same input q, so the input is held, not interpolated,
        // between the two.
        const float u2 = FastTanh(q - loop * (older4 + last4) * 0.5f);
        input = u2;
        for (float& value : stage)
        {
            value = FlushDenormal(value + (input - value) * c);
            input = value;
        }
        older4 = last4;
        last4 = stage[3];
        // Both half steps are added without halving; the model's output gain is applied to that
        // sum.
        ioBlock.out[i] = (Mix(mix, u2, stage) + w1) * outGain;
        s->mInput = u2;
    }
    std::memcpy(s->mStage, stage, sizeof(stage));
    // Newest first, in the order the next block reads them back.
    s->mLastStage4[0] = last4;
    s->mLastStage4[1] = older4;
    s->mCoefficient = c1;
    // Stored as a pair with mCoefficient; the next block ramps both from here.
    s->mCompensation = p1;
}

// ---------------------------------------------------------------------------
// Setter

// The constant of field 18 for the model, as the resonance update leaves it.
void StoreModeFields(void* ioRecord, float* outDrive)
{
    const int32_t model = GetModel(ioRecord);
    const int32_t type = GetType(ioRecord);
    const int32_t subtype = GetRecordInt(ioRecord, kFilterField_SUBTYPE);
    const float r = Limit(GetRecordFloat(ioRecord, kFilterField_RESONANCE), 0.0f, 1.0f);
    float drive = 0.0f;
    float inputDrive = 1.0f;
    switch (model)
    {
    case 0:
        SetRecordFloat(ioRecord, kFilterField_DISPLAY, 0.01f);
        inputDrive = 0.5f;
        // The result is the base resonance before limiting: type 1 at full resonance gives 3.3,
        // which Filter_Process then cuts to model 0's maximum of 2.95.
        drive = (type == 0 ? 2.9f : (type == 1 ? 3.3f : 3.2f)) * r;
        break;
    case 1:
        SetRecordFloat(ioRecord, kFilterField_DISPLAY, 0.02f);
        inputDrive = 1.7f;
        drive = (type == 0 ? 1.3f : 2.2f) * r;
        break;
    case 2:
        // For other types with a subtype set, the display field keeps its earlier value and the
        // resonance below becomes 0.
        if (type == 0 || subtype == 0)
            SetRecordFloat(ioRecord, kFilterField_DISPLAY, 0.04f);
        inputDrive = 1.6f;
        drive = type == 0 ? 1.8f * r : (subtype != 0 ? 0.0f : r);
        break;
    case 3:
        SetRecordFloat(ioRecord, kFilterField_DISPLAY, -0.2f);
        inputDrive = 0.8f;
        drive = 2.9f * r;
        break;
    // Leaves the display field alone, so the value Filter_SetModelGain stored for this model
    // survives the update in every block.
    case 7:
        inputDrive = 0.5f;
        drive = type == 0 || type == 1 ? 2.0f * r : 0.01f;
        break;
    default:
        SetRecordFloat(ioRecord, kFilterField_DISPLAY, 0.01f);
        inputDrive = 1.0f;
        drive = 0.0f;
        break;
    }
    SetRecordFloat(ioRecord, kFilterField_INPUT_DRIVE, inputDrive);
    *outDrive = drive;
}

// Maps 0..1 to a cutoff factor of 0.9..1.1, with the neutral 1.0 at x = 0.5.
float FineTune(float inX)
{
    return inX * 0.2f + 0.9f;
}

// Stores one raw parameter in the record and reports a display value plus the changed fields as
// raw bit pairs. An unknown index leaves the record untouched and returns the flag as it came in.
inline bool ApplyFilterParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                                 SetterResult* outResult)
{
    SetterResult& result = *outResult;
    const float x = Fraction(inRaw);
    switch (inIndex)
    {
    // The stage mix is not chosen again here; Filter_Process does that in each block, so a new
    // model takes effect on the next one.
    case kParamModel:
        SetRecordInt(ioRecord, kFilterField_MODEL, inRaw);
        Filter_SetModelGain(ioRecord);
        result.Display(static_cast<float>(inRaw), kUnitModel);
        result.AddPair(kFilterField_MODEL, inRaw);
        result.AddPair(kFilterField_DISPLAY, GetRecordInt(ioRecord, kFilterField_DISPLAY));
        break;
    case kParamCutoff:
        SetRecordFloat(ioRecord, kFilterField_CUTOFF, x);
        // The record keeps the 0..1 position, while the display shows hertz; the mapping reads the
        // record, so the store above must come first.
        result.Display(Filter_MapCutoff(ioRecord), kUnitFrequency);
        result.AddPair(kFilterField_CUTOFF, FloatBits(x));
        break;
    case kParamResonance:
        SetRecordFloat(ioRecord, kFilterField_RESONANCE, x);
        // Resonance also determines fields that depend on the model, so the update runs before
        // those fields are read back for the report.
        Filter_UpdateMode(ioRecord);
        result.Display(x, kUnitFraction);
        result.AddPair(kFilterField_RESONANCE, FloatBits(x));
        result.AddPair(kFilterField_DISPLAY, GetRecordInt(ioRecord, kFilterField_DISPLAY));
        result.AddPair(kFilterField_INPUT_DRIVE, GetRecordInt(ioRecord, kFilterField_INPUT_DRIVE));
        break;
    case kParamFineTune:
    {
        const float value = FineTune(x);
        SetRecordFloat(ioRecord, kFilterField_FINE_TUNE, value);
        result.Display(value, kUnitRatio);
        result.AddPair(kFilterField_FINE_TUNE, FloatBits(value));
        break;
    }
    case kParamNotch:
        SetRecordFloat(ioRecord, kFilterField_NOTCH_OFFSET, x);
        result.Display(x, kUnitFrequency);
        result.AddPair(kFilterField_NOTCH_OFFSET, FloatBits(x));
        break;
    case kParamType:
        SetRecordInt(ioRecord, kFilterField_TYPE, inRaw);
        Filter_SelectMix(ioRecord);
        result.Display(static_cast<float>(inRaw), kUnitModel);
        // Read back rather than taken from inRaw, because Filter_SelectMix forces LP4 when model 3
        // is active.
        result.AddPair(kFilterField_TYPE, GetRecordInt(ioRecord, kFilterField_TYPE));
        break;
    case kParamSubtype:
        SetRecordInt(ioRecord, kFilterField_SUBTYPE, inRaw);
        Filter_SelectMix(ioRecord);
        result.Display(static_cast<float>(inRaw), kUnitModel);
        result.AddPair(kFilterField_SUBTYPE, inRaw);
        result.AddPair(kFilterField_TYPE, GetRecordInt(ioRecord, kFilterField_TYPE));
        break;
    case kParamGain:
    {
        // Reported only; the drive is the model's.
        const float drive = GetRecordFloat(ioRecord, kFilterField_INPUT_DRIVE);
        // A drive of 0.5 shows as about -6 dB; the lower limit keeps the logarithm away from 0.
        result.Display(20.0f * std::log10(Limit(drive, 1e-6f, 1e6f)), kUnitDecibel);
        result.AddPair(kFilterField_INPUT_DRIVE, FloatBits(drive));
        break;
    }
    // From here on the cases report what the loader stored and do not apply the raw value.
    case kParamPole:
        result.Display(GetRecordFloat(ioRecord, kFilterField_POLE), kUnitModel);
        result.AddPair(kFilterField_POLE, GetRecordInt(ioRecord, kFilterField_POLE));
        break;
    case kParamBypass:
        result.Display(static_cast<float>(GetRecordInt(ioRecord, kFilterField_BYPASS)), kUnitSwitch);
        result.AddPair(kFilterField_BYPASS, GetRecordInt(ioRecord, kFilterField_BYPASS));
        break;
    case kParamInitLevel:
        result.Display(GetRecordFloat(ioRecord, kFilterField_INIT_LEVEL), kUnitFrequency);
        result.AddPair(kFilterField_INIT_LEVEL, GetRecordInt(ioRecord, kFilterField_INIT_LEVEL));
        break;
    case kParamQuality:
        result.Display(static_cast<float>(GetRecordInt(ioRecord, kFilterField_QUALITY)), kUnitFraction);
        result.AddPair(kFilterField_QUALITY, GetRecordInt(ioRecord, kFilterField_QUALITY));
        break;
    default:
        return result.changed;
    }
    // Reached by each known index, including those that merely report.
    result.changed = true;
    return result.changed;
}

} // namespace

// ---------------------------------------------------------------------------
// Curves

float Filter_MapCutoff(const void* inRecord)
{
    // Limited again because the field may hold any float; NaN becomes 0 and so the lowest cutoff.
    const float x = Limit(GetRecordFloat(inRecord, kFilterField_CUTOFF), 0.0f, 1.0f);
    switch (GetModel(inRecord))
    {
    case 2:
        return MapCurveTable(x, kCutoffModel2, 13);
    case 3:
        return MapCurveTable(x, kCutoffModel3, 11);
    case 7:
        switch (GetType(inRecord))
        {
        case kFilterType_LP2:
        case kFilterType_LP4:
            return MapCurveTable(x, kCutoffModel7Low, 13);
        case kFilterType_HP2:
            // Exponential curve, about a semitone per step of 1/82: 5 Hz at x = 0 and roughly 550
            // Hz at x = 1.
            return 5.0f * std::pow(1.059f, 82.0f * x);
        case kFilterType_HP1:
            return MapCurveTable(x, kCutoffModel7OnePole, 7);
        default:
            // Types without a curve give 0 Hz, which each block path raises to its own lower
            // limit.
            return 0.0f;
        }
    default:
        return MapCurveTable(x, kCutoffClassic, 11);
    }
}

// Returns the base resonance of the current model and stores its input drive in the record. Bind
// uses the result as the starting resonance, Filter_Process as the base that modulation is added
// to.
float Filter_UpdateMode(void* ioRecord)
{
    float drive = 0.0f;
    StoreModeFields(ioRecord, &drive);
    return drive;
}

// Derives the mix row from model, type and subtype, and may rewrite the type field. Callers that
// need the type should read it after this call.
void Filter_SelectMix(void* ioRecord)
{
    const int32_t model = GetModel(ioRecord);
    if (model == 3)
        SetRecordInt(ioRecord, kFilterField_TYPE, kFilterType_LP4);
    const int32_t type = GetType(ioRecord);
    const bool subtype = GetRecordInt(ioRecord, kFilterField_SUBTYPE) != 0;
    int32_t mix = kFilterMix_STAGE2;
    // In model 2 the type merely decides between low-pass and high-pass, and the subtype picks two
    // or four poles: LP2 with subtype 1 gives the STAGE4 row.
    if (model == 2)
    {
        if (type == kFilterType_LP2)
            mix = subtype ? kFilterMix_STAGE4 : kFilterMix_STAGE2;
        else
            mix = subtype ? kFilterMix_HP4 : kFilterMix_HP2;
    }
    else
    {
        static constexpr int32_t kMixOfType[kFilterTypeCount] = {
            kFilterMix_STAGE2, kFilterMix_STAGE4, kFilterMix_BP2, kFilterMix_BP4,
            kFilterMix_HP2,    kFilterMix_HP4,    kFilterMix_HP1, kFilterMix_STAGE2};
        mix = kMixOfType[type];
    }
    SetRecordInt(ioRecord, kFilterField_MIX, mix);
}

void Filter_SetModelGain(void* ioRecord)
{
    const int32_t model = GetModel(ioRecord);
    const int32_t type = GetType(ioRecord);
    if (model == 1)
        SetRecordFloat(ioRecord, kFilterField_DISPLAY, 0.2f);
    else if (model == 7 && (type == kFilterType_LP2 || type == kFilterType_LP4 || type == kFilterType_HP2))
        SetRecordFloat(ioRecord, kFilterField_DISPLAY, 0.1f);
}

// ---------------------------------------------------------------------------
// Kernel

FilterState* GetFilterState(ModuleInstance* inInstance)
{
    // The type check keeps another module's payload from being read as a filter state; callers
    // have to handle the null.
    if (inInstance == nullptr || GetModuleInstanceType(inInstance) != kModuleTypeId_FILTER)
        return nullptr;
    return reinterpret_cast<FilterState*>(reinterpret_cast<uint8_t*>(inInstance) + kStateOffset);
}

// Prepares an instance for its record and returns 0, or -1 if the common bind fails or a pointer
// is missing.
int32_t Filter_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                    KernelGlobals* inGlobals)
{
    if (BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr)
        return -1;
    FilterState* const s = GetFilterState(ioInstance);
    if (s == nullptr || inRecord == nullptr || inGlobals == nullptr)
        return -1;

    // With the keep-state flag set, the ladder memory, coefficient and noise seed carry over, so
    // the sound continues across the rebind.
    if ((ioInstance->mFlags & kModuleKeepStateFlag) == 0)
    {
        std::memset(static_cast<void*>(s), 0, sizeof(FilterState));
        // Zero would count as a valid previous coefficient and make the first block ramp up from a
        // closed filter, hence the negative mark.
        s->mCoefficient = -1.0f;
        s->mNoiseSeed = NextNoiseSeed(SeedNoiseFromCounter(inGlobals));
    }
    // Cutoff and resonance start at the record's values even when state is kept, so they do not
    // glide from the former ones.
    s->mCutoff = Filter_MapCutoff(inRecord);
    s->mResonance = Filter_UpdateMode(inRecord);
    s->mLastResonance = s->mResonance;
    s->mFirstBlock = 1;
    return 0;
}

int32_t Filter_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                       const int32_t* inPinCounts)
{
    FilterState* const s = GetFilterState(ioInstance);
    if (s == nullptr || ioInstance->mRecord == nullptr || ioInstance->mGlobals == nullptr)
        return 0;
    KernelGlobals* const globals = ioInstance->mGlobals;
    void* const record = ioInstance->mRecord;

    // 1. Output and audio input.
    PinBuffer* const output = GetModulePin(ioInstance, kFilterOutput_AUDIO);
    if (output == nullptr)
    {
        // A missing output pin is signalled through the globals; the return value stays 0 as for a
        // normal block.
        globals->mAbortFlag = -1;
        return 0;
    }
    output->mOffset = IsSharedZeroPinBuffer(output) ? output->mOffset : 0.0f;
    SanitiseSmoothers(s);

    Block block;
    block.state = s;
    block.rate = globals->mRate.mSampleRate;
    const float* const audio = FindAudioSource(inSources, inPinCounts);
    // 1 if there is no audio source; it switches on the noise kick that lets a resonant filter
    // sound by itself.
    const float unconnected = audio == nullptr ? 1.0f : 0.0f;
    // FiniteOr has to come first: Limit alone would turn a NaN into the low bound, here a
    // full-scale negative sample.
    for (int i = 0; i < kFrames; ++i)
        block.in[i] = audio != nullptr ? Limit(FiniteOr(audio[i], 0.0f), -kMaxInput, kMaxInput) : 0.0f;

    // 2. Control inputs.
    PinFrame frames[kFilterInputPinCount - 1];
    const int32_t audioCount = inPinCounts != nullptr && inPinCounts[kFilterInput_AUDIO] > 0
                                   ? (inPinCounts[kFilterInput_AUDIO] < kMaxConnections ? inPinCounts[kFilterInput_AUDIO]
                                                                                        : kMaxConnections)
                                   : 0;
    // Steps over the audio connections in the flat arrays and over the audio pin in the counts, so
    // frames[0] to frames[2] are the FM, resonance and AM inputs.
    GatherModuleInputs(ioInstance, inConnections != nullptr ? inConnections + audioCount : nullptr,
                       inSources != nullptr ? inSources + audioCount : nullptr,
                       inPinCounts != nullptr ? inPinCounts + 1 : nullptr, kFilterInputPinCount - 1, frames);
    const float fm = Limit(FiniteOr(frames[0].mValues[0], 0.0f), -kMaxControl, kMaxControl);
    const float rm = Limit(FiniteOr(frames[1].mValues[0], 0.0f), -kMaxControl, kMaxControl);
    const bool amConnected = inPinCounts != nullptr && inPinCounts[kFilterInput_AM] > 0;
    // An unconnected AM input means full level, not the 0 an empty pin would otherwise suggest.
    block.am = amConnected ? Limit(FiniteOr(frames[2].mValues[0], 0.0f), -kMaxGain, kMaxGain) : 1.0f;

    // 3. Mode, cutoff and stage mix.
    const float drive = Filter_UpdateMode(record);
    const int32_t model = GetModel(record);
    float target = Filter_MapCutoff(record);
    if (model == 1)
        target *= Limit(GetRecordFloat(record, kFilterField_FINE_TUNE), 0.9f, 1.1f);
    // Moves about 4% of the distance per block: from 1000 Hz towards 2000 Hz, the first block
    // reaches about 1040 Hz.
    s->mCutoff += (target - s->mCutoff) * 0.04036965f;
    Filter_SelectMix(record);
    // Read after Filter_SelectMix, which may have changed the type; the choice of path below
    // depends on it.
    const int32_t type = GetType(record);
    block.mix = kFilterMixTable[ClampIndex(GetRecordInt(record, kFilterField_MIX), kFilterMixCount)];
    block.drive = Limit(GetRecordFloat(record, kFilterField_INPUT_DRIVE), 0.0f, 10.0f);
    const ModelConstants& constants = GetModelConstants(model, type);

    // 4. This voice's and this filter's detune.
    const VoiceProgramContext context = ReadVoiceProgramContext(ioInstance);
    const int32_t voice = GetModuleInstanceVoice(ioInstance);
    const int32_t ordinal = static_cast<const RuntimeRecordHeader*>(record)->mInstance;
    const float unison = context.mUnisonDetune * 3.5f;
    // Spreads voices and filters over fixed detunes. 7 shares no factor with 32 or 5, so 32
    // consecutive voices get different offsets: voice 0 gives -1, voice 1 gives (7 - 16) * 0.0625
    // = -0.5625, each then scaled by the detune amount.
    s->mPitchOffset = static_cast<float>((voice * 7) % 32 - 16) * 0.0625f * context.mVoiceDetune * 0.233f
                      + static_cast<float>((ordinal * 7) % 5 - 2) * 0.3333f * unison * 0.08f;

    // 5. Drift.
    float phase = s->mDriftPhase + kTwoPi * 0.04f * static_cast<float>(kFrames) * globals->mRate.mInverseSampleRate;
    // The phase advances at 0.04 Hz, one turn in 25 seconds, so a block moves it far less than a
    // full turn and one subtraction is enough.
    if (phase >= kTwoPi)
        phase -= kTwoPi;
    s->mDriftPhase = phase;
    s->mNoiseSeed = NextNoiseSeed(s->mNoiseSeed);
    // A slow sine plus a new random value per block; unison widens the random part.
    const float drift = std::sin(phase) * 0.05f + NoiseSeedToFloat(s->mNoiseSeed) * 0.04f * (unison * 6.0f + 1.0f);
    const float d = drift * constants.drift;
    // Added to the smoothed cutoff itself, so the smoother pulls it back in later blocks and the
    // drift cannot pile up.
    s->mCutoff += d * 0.008f;
    if (s->mFirstBlock != 0)
    {
        // On the first block both followers start at their targets; otherwise a new note would
        // open with a sweep from the old values.
        s->mDriftCutoff = s->mCutoff;
        s->mFm = fm;
    }
    else
    {
        // Covers 96% of the distance per block, just enough to soften steps between blocks.
        s->mDriftCutoff -= (s->mDriftCutoff - s->mCutoff) * 0.96f;
        s->mFm -= (s->mFm - fm) * 0.95f;
    }

    // 6. Cutoff.
    block.cutoff = SemitonesToRatio(s->mFm * 192.0f + s->mPitchOffset) * s->mDriftCutoff + phase * 0.2f;

    // 7. Resonance and the noise kick that starts a lone filter ringing.
    s->mLastResonance = s->mResonance;
    // The lower limit keeps the resonance slightly above 0. The upper one is the model's, so
    // modulation cannot exceed it.
    block.target = Limit(rm * 4.0f + drive + d * 0.01f, 0.001f, constants.maxResonance);
    s->mResonance -= (s->mResonance - block.target) * 0.9443697f;
    // Scales with resonance and inversely with cutoff: resonance 2 at 1000 Hz gives 40, and a
    // drift of 0.05 then yields a kick of 0.05 * 40 * 0.005 = 0.01. With audio connected it is 0.
    const float excitation = unconnected * s->mResonance * 20000.0f
                             / Limit(block.cutoff, kMinExcitationCutoff, 1.0e7f);
    block.noise = drift * excitation * 0.005f;
    SetRecordInt(record, kFilterField_QUALITY, model != 0 ? 1 : 0);

    // 8-10. The path of the type and model.
    if (type == kFilterType_NOTCH)
        RunNotch(block, Limit(GetRecordFloat(record, kFilterField_NOTCH_OFFSET), 0.0f, 1.0f));
    else if (model == 0)
        RunClassic(block);
    else
        RunTwoStep(block, model, constants, unison);

    // Runs before the output is copied, but works on the state alone; the samples get their own
    // finite check below.
    SettleStates(s);
    // The shared zero buffer serves as silence for other readers, so nothing may be written to it.
    if (!IsSharedZeroPinBuffer(output))
        for (int i = 0; i < kFrames; ++i)
            output->mValues[i] = FiniteOr(block.out[i], 0.0f);

    // 11.
    s->mFirstBlock = 0;
    return 0;
}

// ApplyFilterParameter is the function behind the public setter that this macro defines.
VEK_DEFINE_APPLY_SETTER(Filter, &ApplyFilterParameter)

void Filter_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                       KernelGlobals* inGlobals)
{
    (void)inGlobals;
    // The runtime record is left as it was if there is nothing to load.
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr || inSizeWords <= 0)
        return;
    // Short records are allowed: a word past the end takes its default, so a missing cutoff loads
    // as fully open.
    auto word = [&](int32_t inWord, int32_t inDefault) {
        return ReadWordOr(inRecordAddress, inSizeWords, inWord, inDefault);
    };
    auto fraction = [&](int32_t inWord, int32_t inDefault) { return Fraction(word(inWord, inDefault)); };

    SetRecordInt(ioRuntimeRecord, kFilterField_MODEL, word(5, 0));
    SetRecordFloat(ioRuntimeRecord, kFilterField_CUTOFF, fraction(7, kRawParameterMax));
    SetRecordFloat(ioRuntimeRecord, kFilterField_RESONANCE, fraction(8, 0));
    const float fine = fraction(9, 8128);
    SetRecordFloat(ioRuntimeRecord, kFilterField_NOTCH_OFFSET, fraction(10, 8000));
    SetRecordInt(ioRuntimeRecord, kFilterField_TYPE, word(11, 0));
    SetRecordInt(ioRuntimeRecord, kFilterField_SUBTYPE, word(12, 0));
    const float gain = fraction(13, 0);
    const float pole = fraction(14, 0);
    // Squared for a finer range near 0. Filter_UpdateMode below then writes the model's own input
    // drive into this field.
    SetRecordFloat(ioRuntimeRecord, kFilterField_INPUT_DRIVE, gain * gain);
    SetRecordFloat(ioRuntimeRecord, kFilterField_POLE, pole * pole);
    SetRecordInt(ioRuntimeRecord, kFilterField_BYPASS, word(15, 0));
    SetRecordFloat(ioRuntimeRecord, kFilterField_INIT_LEVEL, fraction(16, 0));
    SetRecordInt(ioRuntimeRecord, kFilterField_QUALITY, word(17, 0));

    Filter_SelectMix(ioRuntimeRecord);
    Filter_UpdateMode(ioRuntimeRecord);
    SetRecordFloat(ioRuntimeRecord, kFilterField_FINE_TUNE, FineTune(fine));
    // Comes after Filter_UpdateMode, which also writes the display field, so the value set here is
    // the one that stands after loading.
    Filter_SetModelGain(ioRuntimeRecord);
}

// Must run before the dispatcher can bind or process a filter, since it ties both functions to the
// module type.
void RegisterFilterKernels()
{
    ModuleOperations operations;
    operations.mBind = &Filter_Bind;
    operations.mProcess = &Filter_Process;
    RegisterModuleOperations(kModuleTypeId_FILTER, operations);
}

} // namespace CORVANE_ZELKO_NUVO
