/*
 * Filters two audio channels through a resonant two-integrator loop run at twice the sample rate,
 * blending low-pass, high-pass and band-pass outputs. Parameter setters map raw values into the
 * record, and the block code reads that record once per block and glides towards it. Bind must run
 * first, because it points the instance at its record and prepares the smoothers, filter memory
 * and noise seed kept behind the instance header. Process then turns the connection lists into one
 * input struct and hands it to MultiModeFilter_ProcessBlock, which carries coefficients, phase and
 * crossfade over to the next block.
 */
#include "engine/modules/multi_mode_filter.h"
#include "engine/modules/parameter_table.h"

#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/setter_result.h"
#include "engine/modules/stereo_filter.h"
#include "engine/program/connection.h"
#include "engine/program/module_glue.h"
#include "engine/program/program.h"
#include "core/module_dispatch.h"
#include "core/pin_buffer.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr int kFrames = kDspBlockFrames;
constexpr int kSubSteps = 2 * kFrames;
constexpr float kPi = 3.14159265358979323846f;

constexpr float kInputScale = 0.5f;
constexpr float kOutputGain = 0.75f;
// This is the share of the remaining distance covered per block at 44.1 kHz. The block code scales
// it by the sample period, so at 88.2 kHz it becomes 0.005 for blocks that come twice as often,
// and the glide time in seconds stays about the same.
constexpr float kCutoffGlideAt44k = 0.01f;
constexpr float kFmSemitones = 80.0f;
constexpr float kNoiseSemitones = 0.1f;
constexpr float kNoiseDamping = 0.01f;
constexpr float kMorphGlide = 0.4f;
constexpr float kCoefficientGlide = 0.4f;
constexpr float kDampingGlide = 0.1f;
constexpr float kBandGlide = 0.5f;
constexpr float kDampingSpan = 1.96364117f;
constexpr float kCorrectionStart = 5000.0f;
// The slope is 0.00004 per Hz above the start, so a 10000 Hz cutoff adds 5000 * 0.00004 = 0.2 to
// the second integrator's gain.
constexpr float kCorrectionSlope = 0.0002f * 0.2f;
constexpr float kHumRate = 50.0f;
constexpr float kHumDepth = 0.025f;
constexpr float kWetFall = 0.95f;
constexpr float kWetRise = 0.05f;
constexpr float kWetFloor = 1e-10f;
constexpr float kMaxCurveHz = 30000.0f;
// Modulation sums are finite but unbounded; a wild patch stays in range.
constexpr float kMaxModulation = 4.0f;

constexpr ParameterUnitCode kUnitFraction = 4;
constexpr ParameterUnitCode kUnitSwitch = 9;
constexpr ParameterUnitCode kUnitRatio = 13;
constexpr ParameterUnitCode kUnitFrequency = 15;

constexpr int32_t kIndexBpMultimode = 3;
constexpr int32_t kIndexMultiMode = 4;
constexpr int32_t kIndexCutoff = 5;
constexpr int32_t kIndexRes = 6;
constexpr int32_t kIndexBypass = 7;
constexpr float kResScale = 0.9f;

// An instance block holds the ModuleInstance, then one PinBuffer pointer per output, then the
// filter state. GetMultiModeFilterState relies on this layout, so a change to the output count
// moves the state as well.
constexpr size_t kStateOffset = sizeof(ModuleInstance) + kMultiModeFilterOutputCount * sizeof(PinBuffer*);
constexpr int kMultiModeFilterPool = 3;
static_assert(kMultiModeFilterInstanceBytes <= static_cast<size_t>(GetModuleInstancePayloadBytes(kMultiModeFilterPool)),
              "the filter state fits a block of its pool");
static_assert(kMultiModeFilterField_BYPASS < kMultiModeFilterRecordWords, "fields inside the record");

constexpr float kSilentBlock[kFrames] = {};

// The noise generator runs twice per frame besides its once-per-block step:
// 64 steps folded into one multiply-add.
struct NoiseJump
{
    uint32_t multiplier;
    uint32_t increment;
};

// Composes the step x * a + c with itself inSteps times into one multiplier and increment. Two
// steps give a * a and c * a + c. Unsigned arithmetic wraps modulo 2^32, so the folded form
// matches single stepping exactly.
constexpr NoiseJump MakeNoiseJump(int inSteps)
{
    uint32_t multiplier = 1u;
    uint32_t increment = 0u;
    for (int i = 0; i < inSteps; ++i)
    {
        multiplier = multiplier * 196314165u;
        increment = increment * 196314165u + 907633515u;
    }
    return NoiseJump{multiplier, increment};
}

constexpr NoiseJump kFrameNoiseJump = MakeNoiseJump(kSubSteps);

// A NaN fails the first comparison and comes back as inLow. Callers that want another fallback
// must apply FiniteOr before the limit, as the modulation inputs do to get 0 instead of -4.
inline float Limit(float inValue, float inLow, float inHigh)
{
    return inValue > inLow ? (inValue < inHigh ? inValue : inHigh) : inLow;
}

inline float RawFraction(int32_t inRaw)
{
    return Limit(static_cast<float>(inRaw) / static_cast<float>(kRawParameterMax), 0.0f, 1.0f);
}

// The shared zero buffer is refused because other pins may read it as silence, and a write would
// put signal into it. Callers must handle the null.
float* WritableValues(PinBuffer* inPin)
{
    return inPin != nullptr && !IsSharedZeroPinBuffer(inPin) ? inPin->mValues : nullptr;
}

// The record's cutoff as the filter reads it: a corrupt word cannot stick
// in the smoother.
float ReadCutoff(const void* inRecord)
{
    return Limit(GetRecordFloat(inRecord, kMultiModeFilterField_CUTOFF), kMultiModeFilterMinCutoff, kMaxCurveHz);
}

// Maps one raw value into its record field and reports the stored bits together with a display
// value. An unknown index returns false and leaves both the record and the result untouched. The
// two switches store the raw integer, and the block code only tests them against zero.
inline bool ApplyMultiModeParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                             SetterResult* outResult)
{
    const float v = RawFraction(inRaw);
    switch (inIndex)
    {
    case kIndexBpMultimode:
        SetRecordInt(ioRecord, kMultiModeFilterField_BP_MULTIMODE, inRaw);
        ReportOneField(outResult, kMultiModeFilterField_BP_MULTIMODE, inRaw, static_cast<float>(inRaw), kUnitSwitch);
        return true;
    case kIndexMultiMode:
        SetRecordFloat(ioRecord, kMultiModeFilterField_MULTI_MODE, v);
        ReportOneField(outResult, kMultiModeFilterField_MULTI_MODE, FloatBits(v), v, kUnitRatio);
        return true;
    case kIndexCutoff:
    {
        const float hz = StereoFilter_MapFrequency(v);
        SetRecordFloat(ioRecord, kMultiModeFilterField_CUTOFF, hz);
        ReportOneField(outResult, kMultiModeFilterField_CUTOFF, FloatBits(hz), hz, kUnitFrequency);
        return true;
    }
    case kIndexRes:
    {
        // The record holds the scaled resonance while the report shows the unscaled fraction: a
        // knob at 0.5 stores 0.45 and displays 0.5. The scale keeps the knob alone from removing
        // all the damping.
        const float res = kResScale * v;
        SetRecordFloat(ioRecord, kMultiModeFilterField_RES, res);
        ReportOneField(outResult, kMultiModeFilterField_RES, FloatBits(res), v, kUnitFraction);
        return true;
    }
    case kIndexBypass:
        SetRecordInt(ioRecord, kMultiModeFilterField_BYPASS, inRaw);
        ReportOneField(outResult, kMultiModeFilterField_BYPASS, inRaw, static_cast<float>(inRaw), kUnitSwitch);
        return true;
    default:
        return false;
    }
}

struct SubStepCoefficients
{
    float g1, m1, g2G2, twoG2, k;
};

// Solves the implicit trapezoidal step of the loop in advance, so SubStep needs no iteration. With
// g = 0.1, k = 1 and no correction, g1 = 0.1 / 1.11 = 0.0901 and m1 = 2 * 1.1 * 0.0901 = 0.198.
// The correction raises only the second integrator's gain.
inline SubStepCoefficients MakeSubStep(float inG, float inK, float inCorrection)
{
    const float g2 = inG + inCorrection;
    const float g1 = inG / (1.0f + inG * (inG + inK));
    const float bigG2 = g2 / (1.0f + g2 * (g2 + inK));
    return SubStepCoefficients{g1, 2.0f * (inG + inK) * g1, g2 * bigG2, 2.0f * bigG2, inK};
}

// One sub-step of one channel; v is the saturated drive. Writes lp, bp, hp.
inline void SubStep(MultiModeFilterChannel* ioChannel, float inV, float inX, const SubStepCoefficients& inC,
                    float* outLp, float* outBp, float* outHp)
{
    // The s2 update needs the value s1 had before this sub-step, so it is saved before the
    // overwrite. The three outputs use the updated states.
    const float s1 = ioChannel->s1;
    ioChannel->s1 = FlushDenormal(inV * inC.g1 + s1 * (1.0f - inC.m1));
    ioChannel->s2 = FlushDenormal(ioChannel->s2 + inV * inC.g2G2 + inC.twoG2 * s1);
    *outLp = ioChannel->s2;
    *outBp = ioChannel->s1;
    *outHp = inX - ioChannel->s2 - inC.k * ioChannel->s1;
}

} // namespace

// These values go straight into the record, so the resonance of 0.1 is not scaled by kResScale.
// The nonzero switches select the low-pass to high-pass blend and turn bypass on.
void MultiModeFilter_WriteKernelDefaults(void* ioRecord)
{
    if (ioRecord == nullptr)
        return;
    SetRecordFloat(ioRecord, kMultiModeFilterField_CUTOFF, StereoFilter_MapFrequency(0.99f));
    SetRecordFloat(ioRecord, kMultiModeFilterField_RES, 0.1f);
    SetRecordFloat(ioRecord, kMultiModeFilterField_MULTI_MODE, 0.0f);
    SetRecordInt(ioRecord, kMultiModeFilterField_BP_MULTIMODE, 1);
    SetRecordInt(ioRecord, kMultiModeFilterField_BYPASS, 1);
}

MultiModeFilterState* GetMultiModeFilterState(ModuleInstance* inInstance)
{
    if (inInstance == nullptr)
        return nullptr;
    return reinterpret_cast<MultiModeFilterState*>(reinterpret_cast<uint8_t*>(inInstance) + kStateOffset);
}

float* MultiModeFilter_GetOutput(ModuleInstance* inInstance, int32_t inChannel)
{
    if (inChannel < 0 || inChannel >= kMultiModeFilterOutputCount)
        return nullptr;
    return WritableValues(GetModulePin(inInstance, inChannel));
}

int32_t MultiModeFilter_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                             KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr || inRecord == nullptr)
        return -1;
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    MultiModeFilterState* const state = GetMultiModeFilterState(ioInstance);
    // With the keep flag set, the filter memory, hum phase and noise seed survive a rebind.
    if ((ioInstance->mFlags & kModuleKeepStateFlag) == 0)
    {
        state->k = kMultiModeFilterMaxDamping;
        state->morph = 0.0f;
        state->g = 0.0f;
        state->bandMix = 0.0f;
        std::memset(state->channel, 0, sizeof(state->channel));
        state->humPhase = 0.0f;
        state->seed = SeedNoiseFromCounter(inGlobals);
    }
    // Set even when state is kept: the next block takes its coefficients straight from the new
    // record instead of gliding from the old ones. The cutoff smoother likewise starts on its
    // target, and the crossfade starts fully wet.
    state->firstBlock = 1;
    state->cutoffSmooth = ReadCutoff(inRecord);
    state->wet = 1.0f;
    return 0;
}

// Renders one block in two passes: the filter fills y, then the second pass adds the hum colouring
// and mixes in the dry signal. The filter also runs while bypassed or with no output connected, so
// its memory stays current for when it is heard again.
void MultiModeFilter_ProcessBlock(ModuleInstance* ioInstance, const MultiModeFilterBlockIo* inIo)
{
    if (ioInstance == nullptr || ioInstance->mRecord == nullptr || ioInstance->mGlobals == nullptr ||
        inIo == nullptr)
        return;
    MultiModeFilterState* const state = GetMultiModeFilterState(ioInstance);
    const void* const record = ioInstance->mRecord;
    const float secondsPerSample = ioInstance->mGlobals->mRate.mInverseSampleRate;
    float* const outs[2] = {MultiModeFilter_GetOutput(ioInstance, 0), MultiModeFilter_GetOutput(ioInstance, 1)};

    // Halved inputs, copied first so an output may be its own input.
    float x[2][kFrames];
    const float* const ins[2] = {inIo->mLeft != nullptr ? inIo->mLeft : kSilentBlock,
                                 inIo->mRight != nullptr ? inIo->mRight : kSilentBlock};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kFrames; ++i)
            x[c][i] = kInputScale * ins[c][i];

    const float fm = Limit(FiniteOr(inIo->mFm, 0.0f), -kMaxModulation, kMaxModulation);
    const float rm = Limit(FiniteOr(inIo->mRm, 0.0f), -kMaxModulation, kMaxModulation);
    const float mm = Limit(FiniteOr(inIo->mMm, 0.0f), -kMaxModulation, kMaxModulation);

    // Block set-up.
    state->seed = NextNoiseSeed(state->seed);
    const float n = static_cast<float>(state->seed) * 4.656612873077393e-10f - 0.5f; // 2^-31
    const float cutoff = ReadCutoff(record);
    const float glide = kCutoffGlideAt44k * secondsPerSample * 44100.0f;
    state->cutoffSmooth =
        FiniteOr(FlushDenormal(state->cutoffSmooth + (cutoff - state->cutoffSmooth) * glide), cutoff);
    // An fm of 0.15 adds 12 semitones and doubles the cutoff. The limit comes after the
    // modulation, because the product can land far outside the filter's range.
    const float fc = Limit(SemitonesToRatio(kFmSemitones * fm + kNoiseSemitones * n) * state->cutoffSmooth,
                           kMultiModeFilterMinCutoff, kMultiModeFilterMaxCutoff);

    const float morphTarget = Limit(GetRecordFloat(record, kMultiModeFilterField_MULTI_MODE) + mm, 0.0f, 1.0f);
    // The factor 0.5 is there because a sub-step lasts half a sample period. The tangent stays
    // positive only while fc is below the sample rate.
    const float gTarget = std::tan(kPi * fc * secondsPerSample * 0.5f);
    const float res = FiniteOr(GetRecordFloat(record, kMultiModeFilterField_RES), 0.0f);
    // More resonance means less damping. The lower limit keeps the damping at its minimum when
    // resonance plus modulation exceeds 1.
    const float kTarget = Limit((1.0f - (res + rm + kNoiseDamping * n)) * kDampingSpan + kMultiModeFilterMinDamping,
                                kMultiModeFilterMinDamping, kMultiModeFilterMaxDamping);
    const float correction = fc > kCorrectionStart ? (fc - kCorrectionStart) * kCorrectionSlope : 0.0f;
    const float bandTarget = GetRecordInt(record, kMultiModeFilterField_BP_MULTIMODE) == 0 ? 1.0f : 0.0f;

    float morphOld = Limit(FiniteOr(state->morph, 0.0f), 0.0f, 1.0f);
    float gOld = FiniteOr(state->g, gTarget);
    float kOld = Limit(FiniteOr(state->k, kTarget), kMultiModeFilterMinDamping, kMultiModeFilterMaxDamping);
    float bandOld = Limit(FiniteOr(state->bandMix, 0.0f), 0.0f, 1.0f);
    // The new values cover a fixed share of the distance per block, and the sample loop ramps
    // linearly up to them. A morph going from 0 to 1 ends successive blocks at 0.4, 0.64 and
    // 0.784.
    float morphNew = morphOld + (morphTarget - morphOld) * kMorphGlide;
    float gNew = gOld + (gTarget - gOld) * kCoefficientGlide;
    float kNew = kOld + (kTarget - kOld) * kDampingGlide;
    float bandNew = bandOld + (bandTarget - bandOld) * kBandGlide;
    // The first block after a bind has no meaningful previous values, so start and end are both
    // set to the target and the steps below become zero.
    if (state->firstBlock != 0)
    {
        morphOld = morphNew = morphTarget;
        gOld = gNew = gTarget;
        kOld = kNew = kTarget;
        bandOld = bandNew = bandTarget;
        state->firstBlock = 0;
    }
    const float morphStep = (morphNew - morphOld) / static_cast<float>(kFrames);
    const float bandStep = (bandNew - bandOld) / static_cast<float>(kFrames);
    const float gStep = (gNew - gOld) / static_cast<float>(kSubSteps);
    const float kStep = (kNew - kOld) / static_cast<float>(kSubSteps);

    // The filter at the doubled rate.
    float y[2][kFrames];
    float morph = morphOld;
    float band = bandOld;
    for (int i = 0; i < kFrames; ++i)
    {
        // Sub-steps are numbered 0 to kSubSteps - 1 across the block, two per frame. The ramp
        // stops one step short of the new value, which is where the next block starts.
        const float subA = static_cast<float>(2 * i);
        const SubStepCoefficients a = MakeSubStep(gOld + subA * gStep, kOld + subA * kStep, correction);
        const SubStepCoefficients b =
            MakeSubStep(gOld + (subA + 1.0f) * gStep, kOld + (subA + 1.0f) * kStep, correction);
        for (int c = 0; c < 2; ++c)
        {
            MultiModeFilterChannel* const channel = &state->channel[c];
            const float xi = x[c][i];
            float lpA, bpA, hpA, lpB, bpB, hpB;
            // The drive is the sum of the inputs at both ends of the sub-step, less twice the
            // low-pass state. The first sub-step joins the previous sample to this one; the second
            // holds this one, hence 2 * xi. The tanh keeps the drive within -1 to 1.
            SubStep(channel, std::tanh(xi + channel->xp - 2.0f * channel->s2), xi, a, &lpA, &bpA, &hpA);
            SubStep(channel, std::tanh(2.0f * xi - 2.0f * channel->s2), xi, b, &lpB, &bpB, &hpB);
            // Adding both sub-steps brings the result back to the normal rate. A steady input of
            // 0.4 is halved to 0.2, the low-pass settles there, and the output is 0.75 * (0.2 +
            // 0.2) = 0.3.
            y[c][i] = kOutputGain *
                      ((1.0f - band) * ((1.0f - morph) * (lpA + lpB) + morph * (hpA + hpB)) + band * (bpA + bpB));
            channel->xp = xi;
        }
        morph += morphStep;
        band += bandStep;
    }
    state->morph = morphNew;
    state->bandMix = bandNew;
    state->g = gNew;
    state->k = kNew;
    state->seed = state->seed * kFrameNoiseJump.multiplier + kFrameNoiseJump.increment;

    // Hum colouring and bypass crossfade.
    const bool bypass = GetRecordInt(record, kMultiModeFilterField_BYPASS) != 0;
    const float omega = kDspTwoPi * kHumRate * secondsPerSample;
    const float phase = Limit(FiniteOr(state->humPhase, 0.0f), 0.0f, kDspTwoPi);
    const float twoCos = 2.0f * std::cos(omega);
    // Seeds the recurrence h = 2cos(omega) * h1 - h2 so that its first result is sin(phase).
    // Restarting from the stored phase in each block keeps rounding errors from building up.
    float h1 = std::sin(phase - omega);
    float h2 = std::sin(phase - 2.0f * omega);
    float wet = Limit(state->wet, 0.0f, 1.0f);
    for (int i = 0; i < kFrames; ++i)
    {
        if (bypass)
        {
            wet = FlushDenormal(wet * kWetFall);
            // From 1, the wet share needs about 449 frames to fall below the floor. It then
            // becomes exactly 0, leaving only the halved input.
            wet = wet < kWetFloor ? 0.0f : wet;
        }
        else
        {
            wet = FlushDenormal(wet + (1.0f - wet) * kWetRise);
        }
        const float h = twoCos * h1 - h2;
        h2 = h1;
        h1 = h;
        // The depth moves between -0.05 and 0. At its strongest the output is 0.95 of this sample
        // plus 0.05 of the previous one, a slight softening of the highs that varies with the hum.
        const float depth = -kHumDepth * (h + 1.0f);
        for (int c = 0; c < 2; ++c)
        {
            MultiModeFilterChannel* const channel = &state->channel[c];
            const float yi = y[c][i];
            const float out = (yi + depth * (yi - channel->yp)) * wet + (1.0f - wet) * x[c][i];
            channel->yp = FlushDenormal(yi);
            if (outs[c] != nullptr)
                outs[c][i] = FlushDenormal(out);
        }
    }
    state->wet = wet;
    float next = phase + static_cast<float>(kFrames) * omega;
    // Wrapping keeps the phase small, so the sine stays accurate however long the voice runs.
    next -= kDspTwoPi * std::floor(next / kDspTwoPi);
    state->humPhase = Limit(next, 0.0f, kDspTwoPi);
}

// Gathers the pins into one input struct and always renders, unless the instance is null. If
// either audio pin is unconnected, the input is silence and the modulation stays at 0 too, but the
// tail of the filter still reaches the outputs.
int32_t MultiModeFilter_Process(ModuleInstance* ioInstance, const Connection* inConnections,
                                PinBuffer* const* inSources, const int32_t* inPinCounts)
{
    if (ioInstance == nullptr)
        return 0;
    MultiModeFilterBlockIo io{kSilentPinBuffer.mValues, kSilentPinBuffer.mValues, 0.0f, 0.0f, 0.0f};
    if (inConnections != nullptr && inSources != nullptr && inPinCounts != nullptr)
    {
        int32_t counts[kMultiModeFilterInputCount];
        int32_t total = 0;
        for (int pin = 0; pin < kMultiModeFilterInputCount; ++pin)
        {
            // Negative counts become 0 and the running total is capped at kMaxConnections, which
            // bounds the offsets into the source and connection arrays.
            int32_t count = inPinCounts[pin] > 0 ? inPinCounts[pin] : 0;
            if (count > kMaxConnections - total)
                count = kMaxConnections - total;
            counts[pin] = count;
            total += count;
        }
        const int32_t leftCount = counts[kMultiModeFilterInput_AUDIO_L];
        const int32_t rightCount = counts[kMultiModeFilterInput_AUDIO_R];
        if (leftCount > 0 && rightCount > 0)
        {
            // Sources lie pin after pin, left first. With two left connections and one right, left
            // reads entry 0, right reads entry 2 and the modulation pins start at entry 3. Only
            // the first connection of an audio pin is heard.
            const PinBuffer* const left = inSources[0];
            const PinBuffer* const right = inSources[leftCount];
            io.mLeft = left != nullptr ? left->mValues : kSilentPinBuffer.mValues;
            io.mRight = right != nullptr ? right->mValues : kSilentPinBuffer.mValues;
            const int32_t audio = leftCount + rightCount;
            PinFrame frames[kMultiModeFilterInputCount - 2];
            GatherModuleInputs(ioInstance, inConnections + audio, inSources + audio, counts + 2,
                               kMultiModeFilterInputCount - 2, frames);
            // Only the first value of a modulation frame is used, so modulation changes once per
            // block and the ramps smooth it.
            io.mFm = frames[kMultiModeFilterInput_FM - 2].mValues[0];
            io.mRm = frames[kMultiModeFilterInput_RM - 2].mValues[0];
            io.mMm = frames[kMultiModeFilterInput_MM - 2].mValues[0];
        }
    }
    MultiModeFilter_ProcessBlock(ioInstance, &io);
    return 0;
}

bool RegisterMultiModeFilterKernels()
{
    ModuleOperations operations;
    operations.mBind = &MultiModeFilter_Bind;
    operations.mProcess = &MultiModeFilter_Process;
    return RegisterModuleOperations(kModuleTypeId_MULTI_MODE_FILTER, operations);
}

// Setter and loader share ApplyMultiModeParameter, so a loaded value gets the same mapping as one
// set live. The loader's two indices are the lowest and highest that function accepts.
VEK_DEFINE_APPLY_SETTER(MultiModeFilter, &ApplyMultiModeParameter)

VEK_DEFINE_APPLY_LOADER(MultiModeFilter, &ApplyMultiModeParameter, kIndexBpMultimode, kIndexBypass)

} // namespace CORVANE_ZELKO_NUVO
