/*
 * Filters one stereo block at a time with a four-stage saturating ladder and mixes its taps into
 * the selected response. A bind starts the smoothers from the runtime record and must come before
 * any processing. The graph entry point turns connection lists into a small block description,
 * while a direct caller can fill that description itself; both end in the same block function.
 * That function smooths cutoff, modulation and resonance once per block, then runs the ladder and
 * the bypass crossfade frame by frame. The parameter code only writes record words, which the next
 * block reads, and the state behind the instance carries the smoothers and ladder memory between
 * blocks.
 */
#include "engine/modules/stereo_filter.h"
#include "engine/modules/parameter_table.h"

#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/setter_result.h"
#include "engine/program/connection.h"
#include "engine/program/module_glue.h"
#include "engine/program/program.h"
#include "core/module_dispatch.h"
#include "core/pin_buffer.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

// The points are a tenth apart, and StereoFilter_MapFrequency scales by a literal 10, so changing
// the number of points means changing that factor too.
const float kStereoFilterFrequencyCurve[kStereoFilterCurvePoints] = {
    20.0f, 50.0f, 91.0f, 181.0f, 413.0f, 917.0f, 2000.0f, 4000.0f, 7800.0f, 15000.0f, 30000.0f};

// The columns are the saturated input and the four stage outputs. The high-pass rows add up to 0,
// so a constant input cancels once the stages have settled: row 4 gives 1 - 2 + 1 = 0.
const float kLadderModeMix[kLadderModeCount][kLadderMixTaps] = {
    {0.0f, 0.0f, 1.0f, 0.0f, 0.0f},    // 2-pole low-pass
    {0.0f, 0.0f, 0.0f, 0.0f, 1.0f},    // 4-pole low-pass
    {0.0f, 2.0f, -3.0f, 0.0f, 0.0f},   // 2-pole band-pass
    {0.0f, 0.0f, 4.0f, -8.0f, 4.0f},   // 4-pole band-pass
    {1.0f, -2.0f, 1.0f, 0.0f, 0.0f},   // 2-pole high-pass
    {1.0f, -4.0f, 6.0f, -4.0f, 1.0f},  // 4-pole high-pass
    {1.0f, -1.0f, 0.0f, 0.0f, 0.0f},   // 1-pole high-pass
    {0.0f, 1.0f, -1.0f, 0.0f, 0.0f},   // 1-pole band-pass
};

// Each entry is a row of kLadderModeMix, indexed by the raw choice, so raw choice 1 selects row 2.
const int32_t kStereoFilterModes[kStereoFilterModeChoices] = {0, 2, 4};

namespace
{

constexpr int kFrames = kDspBlockFrames;
constexpr int kStages = 4;

// The glide constants are the share of the remaining distance covered per step, so a larger value
// is faster. This one covers about 4% per block, whereas the base, FM and resonance glides cover
// about 95% per block.
constexpr float kFreqGlide = 0.0403696485f;
constexpr float kCutoffBaseGlide = 0.96f;
constexpr float kFmGlide = 0.95f;
constexpr float kResonanceGlide = 0.944369674f;
// Applied once per frame, on top of the block-rate resonance glide.
constexpr float kResonanceFrameGlide = 0.05f;
constexpr float kDriftRate = 0.04f; // Hz
constexpr float kDriftToHertz = 0.2f;
constexpr float kFmSemitones = 192.0f;
constexpr float kRmScale = 4.0f;
constexpr float kInputScale = 0.5f;
// The two stage weights add up to 1, so a stage settles exactly on a constant input.
constexpr float kStageNew = 0.7692308f;
constexpr float kStageOld = 0.23076923f;
constexpr float kFeedbackScale = 0.9f;
constexpr float kWetFall = 0.95f;
constexpr float kWetRise = 0.05f;
constexpr float kWetFloor = 1e-10f;
// Modulation sums are finite but unbounded; these keep a wild patch from
// driving the resonance target or the output gain to absurd values.
constexpr float kMaxResonanceTarget = 10.0f;
constexpr float kMaxAmplitude = 8.0f;

constexpr ParameterUnitCode kUnitFraction = 4;
constexpr ParameterUnitCode kUnitChoice = 8;
constexpr ParameterUnitCode kUnitSwitch = 9;
constexpr ParameterUnitCode kUnitFrequency = 15;

constexpr int32_t kIndexFrequency = 7;
constexpr int32_t kIndexResonance = 8;
constexpr int32_t kIndexType = 9;
constexpr int32_t kIndexDrive = 10;
constexpr int32_t kIndexBypass = 11;

// The state follows the instance header and the output pin pointers. This has to agree with the
// sum in kStereoFilterInstanceBytes, or the state would overlap the pins or run past the
// allocation.
constexpr size_t kStateOffset = sizeof(ModuleInstance) + kStereoFilterOutputCount * sizeof(PinBuffer*);
constexpr int kStereoFilterPool = 3;
static_assert(kStereoFilterInstanceBytes <= static_cast<size_t>(GetModuleInstancePayloadBytes(kStereoFilterPool)),
              "the filter state fits a block of its pool");
static_assert(kStereoFilterField_DRIVE < kStereoFilterRecordWords, "fields inside the record");

constexpr float kSilentBlock[kFrames] = {};

// NaN gives the low end.
inline float Limit(float inValue, float inLow, float inHigh)
{
    return inValue > inLow ? (inValue < inHigh ? inValue : inHigh) : inLow;
}

// Negative raw values give 0 and values above kRawParameterMax give 1.
inline float RawFraction(int32_t inRaw)
{
    return Limit(static_cast<float>(inRaw) / static_cast<float>(kRawParameterMax), 0.0f, 1.0f);
}

inline int32_t ClampInt(int32_t inValue, int32_t inLow, int32_t inHigh)
{
    return inValue < inLow ? inLow : (inValue > inHigh ? inHigh : inValue);
}

// A pin on the shared zero buffer is treated like a pin without a buffer, so the filter does not
// write into memory that others read as silence.
float* WritableValues(PinBuffer* inPin)
{
    return inPin != nullptr && !IsSharedZeroPinBuffer(inPin) ? inPin->mValues : nullptr;
}

// One frame of one channel's ladder; returns the mode mix.
inline float RunLadder(StereoFilterChannel* ioChannel, float inX, float inResK, float inG, const float* inMix)
{
    // The feedback is subtracted before the saturator, so the saturation also limits how far the
    // resonance can build up.
    const float u = FastTanh(FlushDenormal(inX - inResK * ioChannel->feedback));
    float v = u;
    for (int s = 0; s < kStages; ++s)
    {
        // The stage moves from its old output towards a weighted mean of its current and previous
        // input. From rest with an input of 1 and a coefficient of 0.5, t is about 0.769 and y
        // becomes about 0.385.
        const float t = kStageNew * v + kStageOld * ioChannel->previous[s];
        const float y = FlushDenormal(ioChannel->y[s] + (t - ioChannel->y[s]) * inG);
        // The input is stored only after t has used the old one, and v then becomes the input of
        // the next stage.
        ioChannel->previous[s] = v;
        ioChannel->y[s] = y;
        v = y;
    }
    // Read by the next call, so the loop has a delay of one frame.
    ioChannel->feedback = kFeedbackScale * ioChannel->y[3];
    return inMix[0] * u + inMix[1] * ioChannel->y[0] + inMix[2] * ioChannel->y[1] + inMix[3] * ioChannel->y[2] +
           inMix[4] * ioChannel->y[3];
}

// Steps the crossfade by one frame, geometrically in both directions. Falling from 1 it goes 0.95,
// 0.9025 and is near 0.19 after 32 frames; rising from 0 it goes 0.05, 0.0975.
inline float NextWet(float inWet, bool inBypass)
{
    if (inBypass)
    {
        const float wet = FlushDenormal(inWet * kWetFall);
        // The fall alone would only approach 0. The floor ends it after roughly 450 frames, and
        // from then on the output is exactly the dry signal.
        return wet < kWetFloor ? 0.0f : wet;
    }
    return FlushDenormal(inWet + (1.0f - inWet) * kWetRise);
}

// Shared by the setter and the record loader, so both apply the same limits. Frequency, resonance
// and drive use the raw value as a fraction, whereas type and bypass use it as an integer. An
// unknown index returns false with nothing written or reported.
inline bool ApplyStereoFilterParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                                SetterResult* outResult)
{
    const float v = RawFraction(inRaw);
    switch (inIndex)
    {
    case kIndexFrequency:
        SetRecordFloat(ioRecord, kStereoFilterField_FREQUENCY, v);
        ReportOneField(outResult, kStereoFilterField_FREQUENCY, FloatBits(v), StereoFilter_MapFrequency(v),
                       kUnitFrequency);
        return true;
    case kIndexResonance:
    {
        SetRecordFloat(ioRecord, kStereoFilterField_RESONANCE, v);
        // The record keeps the plain fraction and the mode gain is applied again in each block.
        // Only the displayed value depends on the type already in the record: 0.5 with type 0
        // shows 0.5 x 2.45 = 1.225.
        const float display = StereoFilter_GetModeGain(v, GetRecordInt(ioRecord, kStereoFilterField_TYPE));
        ReportOneField(outResult, kStereoFilterField_RESONANCE, FloatBits(v), display, kUnitFraction);
        return true;
    }
    case kIndexType:
    {
        const int32_t choice = ClampInt(inRaw, 0, kStereoFilterModeChoices - 1);
        // The record stores the mode number, while the display value stays the choice: raw 1
        // stores 2 and shows 1.
        const int32_t mode = kStereoFilterModes[choice];
        SetRecordInt(ioRecord, kStereoFilterField_TYPE, mode);
        ReportOneField(outResult, kStereoFilterField_TYPE, mode, static_cast<float>(choice), kUnitChoice);
        return true;
    }
    case kIndexDrive:
        SetRecordFloat(ioRecord, kStereoFilterField_DRIVE, v);
        ReportOneField(outResult, kStereoFilterField_DRIVE, FloatBits(v), v, kUnitFraction);
        return true;
    case kIndexBypass:
    {
        const int32_t on = ClampInt(inRaw, 0, 1);
        SetRecordInt(ioRecord, kStereoFilterField_BYPASS, on);
        ReportOneField(outResult, kStereoFilterField_BYPASS, on, static_cast<float>(on), kUnitSwitch);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Shared ladder helpers

float StereoFilter_MapFrequency(float inX)
{
    // The self-comparison catches NaN, which must not reach the integer conversion below.
    if (inX != inX || inX < 0.0f)
        return kStereoFilterFrequencyCurve[0];
    if (inX >= 1.0f)
        return kStereoFilterFrequencyCurve[kStereoFilterCurvePoints - 1];
    // For x = 0.25, p is 2.5, so i = 2 and f = 0.5, halfway between 91 and 181 Hz: 136 Hz.
    const float p = inX * 10.0f;
    int i = static_cast<int>(p);
    // An x just below 1 can round to p = 10. Holding i at 9 keeps i + 1 inside the table, and f =
    // 1 then still gives the last point.
    if (i > kStereoFilterCurvePoints - 2)
        i = kStereoFilterCurvePoints - 2;
    const float f = p - static_cast<float>(i);
    return (1.0f - f) * kStereoFilterFrequencyCurve[i] + f * kStereoFilterFrequencyCurve[i + 1];
}

int32_t ClampLadderMode(int32_t inMode)
{
    return ClampInt(inMode, 0, kLadderModeCount - 1);
}

float GetLadderModeResonanceGain(int32_t inMode)
{
    switch (ClampLadderMode(inMode))
    {
    case 1:
        return 2.5f;
    case 3:
    case 5:
        return 2.1f;
    default:
        return 2.45f;
    }
}

// A resonance that is not finite counts as 0, so it cannot spread into the smoothed state.
float StereoFilter_GetModeGain(float inResonance, int32_t inMode)
{
    return FiniteOr(inResonance, 0.0f) * GetLadderModeResonanceGain(inMode);
}

int32_t StereoFilter_ChoiceToMode(int32_t inRawChoice)
{
    return kStereoFilterModes[ClampInt(inRawChoice, 0, kStereoFilterModeChoices - 1)];
}

float LadderCutoffCoefficient(float inCutoffHz, float inSecondsPerSample)
{
    // At 1000 Hz and 48000 frames per second x is about 0.131 and g about 0.122.
    const float x = kDspTwoPi * inCutoffHz * inSecondsPerSample;
    const float x2 = x * x;
    const float g = 0.9892f * x - 0.4342f * x2 + 0.1381f * x2 * x - 0.0202f * x2 * x2;
    // Inside 0..1 every stage is a convex blend, so the ladder stays bounded.
    return Limit(g, 0.0f, 1.0f);
}

float LadderResonanceCompensation(float inCutoffHz)
{
    // Falls linearly from 1.8 near 0 Hz to about 1.07 at the 13000 Hz cutoff limit, so it stays
    // positive over the range the block process uses.
    return (1.5f - 0.75f * inCutoffHz / 16000.0f) * 1.2f;
}

void StereoFilter_WriteKernelDefaults(void* ioRecord)
{
    if (ioRecord == nullptr)
        return;
    // 0.99 maps to 28500 Hz, which the block process then holds at kLadderMaxCutoff.
    SetRecordFloat(ioRecord, kStereoFilterField_FREQUENCY, 0.99f);
    SetRecordFloat(ioRecord, kStereoFilterField_RESONANCE, 0.1f);
    SetRecordInt(ioRecord, kStereoFilterField_TYPE, 0);
    SetRecordInt(ioRecord, kStereoFilterField_BYPASS, 1);
    SetRecordFloat(ioRecord, kStereoFilterField_DRIVE, 0.0f);
}

// ---------------------------------------------------------------------------
// Instance

StereoFilterState* GetStereoFilterState(ModuleInstance* inInstance)
{
    if (inInstance == nullptr)
        return nullptr;
    // Only null is checked. The instance must have been allocated with kStereoFilterInstanceBytes,
    // since the state is found purely by offset.
    return reinterpret_cast<StereoFilterState*>(reinterpret_cast<uint8_t*>(inInstance) + kStateOffset);
}

float* StereoFilter_GetOutput(ModuleInstance* inInstance, int32_t inChannel)
{
    if (inChannel < 0 || inChannel >= kStereoFilterOutputCount)
        return nullptr;
    return WritableValues(GetModulePin(inInstance, inChannel));
}

int32_t StereoFilter_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                          KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr || inRecord == nullptr)
        return -1;
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    StereoFilterState* const state = GetStereoFilterState(ioInstance);
    // The smoothers start at the record's values, so a new bind does not glide in from the
    // settings of an earlier one.
    state->freqSmooth = StereoFilter_MapFrequency(GetRecordFloat(inRecord, kStereoFilterField_FREQUENCY));
    state->res = Limit(StereoFilter_GetModeGain(GetRecordFloat(inRecord, kStereoFilterField_RESONANCE),
                                                GetRecordInt(inRecord, kStereoFilterField_TYPE)),
                       kLadderMinResonance, kLadderMaxResonance);
    // With the keep flag set, the ladder memory, last coefficient, FM smoother and drift phase
    // carry on across the bind.
    if ((ioInstance->mFlags & kModuleKeepStateFlag) == 0)
    {
        std::memset(state->channel, 0, sizeof(state->channel));
        // With 0 here the first block ramps the cutoff coefficient up from 0.
        state->gPrev = 0.0f;
        state->fmSmooth = 0.0f;
        state->driftPhase = 0.0f;
        state->seed = NextNoiseSeed(SeedNoiseFromCounter(inGlobals));
    }
    // Set even when the state is kept: the next block then takes cutoff and FM directly instead of
    // gliding. The crossfade likewise restarts fully filtered, so a record with bypass on fades to
    // dry from there.
    state->firstBlock = 1.0f;
    state->wet = 1.0f;
    return 0;
}

void StereoFilter_ProcessBlock(ModuleInstance* ioInstance, const StereoFilterBlockIo* inIo)
{
    // Needs an instance that has been bound, because the record supplies the settings and the
    // globals the sample rate. On an early return neither the outputs nor the state change.
    if (ioInstance == nullptr || ioInstance->mRecord == nullptr || ioInstance->mGlobals == nullptr ||
        inIo == nullptr)
        return;
    float* const outs[2] = {StereoFilter_GetOutput(ioInstance, 0), StereoFilter_GetOutput(ioInstance, 1)};
    if (outs[0] == nullptr && outs[1] == nullptr)
        return;
    StereoFilterState* const state = GetStereoFilterState(ioInstance);
    const void* const record = ioInstance->mRecord;
    const float secondsPerSample = ioInstance->mGlobals->mRate.mInverseSampleRate;

    // Inputs are copied first, so an output may be its own input.
    float x[2][kFrames];
    const float* const ins[2] = {inIo->mLeft != nullptr ? inIo->mLeft : kSilentBlock,
                                 inIo->mRight != nullptr ? inIo->mRight : kSilentBlock};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kFrames; ++i)
            x[c][i] = kInputScale * ins[c][i];

    // Modulation that is not finite reads as 0, since FM and RM feed smoothers that would
    // otherwise carry the bad value into later blocks.
    const float fm = FiniteOr(inIo->mFm, 0.0f);
    const float rm = FiniteOr(inIo->mRm, 0.0f);
    const float am = Limit(FiniteOr(inIo->mAm, 0.0f), -kMaxAmplitude, kMaxAmplitude);
    // The clamp also protects the row lookup in kLadderModeMix against a stored mode outside 0..7.
    const int32_t mode = ClampLadderMode(GetRecordInt(record, kStereoFilterField_TYPE));
    const bool bypass = GetRecordInt(record, kStereoFilterField_BYPASS) != 0;

    // Block set-up.
    const float w0 = StereoFilter_GetModeGain(GetRecordFloat(record, kStereoFilterField_RESONANCE), mode);
    const float f = StereoFilter_MapFrequency(GetRecordFloat(record, kStereoFilterField_FREQUENCY));
    // First of two smoothing stages. For a step from 1000 to 2000 Hz this one moves to about 1040
    // Hz in the first block, and cutoffBase then follows it closely.
    state->freqSmooth = FiniteOr(state->freqSmooth + (f - state->freqSmooth) * kFreqGlide, f);
    float phase = state->driftPhase + kDspTwoPi * kDriftRate * kFrames * secondsPerSample;
    // Removes whole turns so the phase stays within 0..2 pi and keeps its precision. The limit
    // below also turns NaN into 0.
    phase -= kDspTwoPi * std::floor(phase / kDspTwoPi);
    state->driftPhase = Limit(phase, 0.0f, kDspTwoPi);
    if (state->firstBlock != 0.0f)
    {
        state->cutoffBase = state->freqSmooth;
        state->fmSmooth = fm;
    }
    else
    {
        state->cutoffBase = FiniteOr(state->cutoffBase - (state->cutoffBase - state->freqSmooth) * kCutoffBaseGlide,
                                     state->freqSmooth);
        state->fmSmooth = FiniteOr(state->fmSmooth - (state->fmSmooth - fm) * kFmGlide, fm);
    }
    // RM is added on top of the stored resonance: an RM of 0.25 adds 1. The target may lie outside
    // the ladder's range, but the smoothed block value below is held inside it.
    const float w = Limit(rm * kRmScale + w0, -kMaxResonanceTarget, kMaxResonanceTarget);
    state->res = Limit(state->res - (state->res - w) * kResonanceGlide, kLadderMinResonance, kLadderMaxResonance);
    // FM multiplies the cutoff while the drift adds at most about 1.26 Hz. A smoothed FM of 0.0625
    // is 12 semitones and doubles 1000 Hz to 2000 Hz. The limits come last, so they hold for the
    // sum.
    const float fc = Limit(SemitonesToRatio(kFmSemitones * state->fmSmooth) * state->cutoffBase +
                               kDriftToHertz * state->driftPhase,
                           kLadderMinCutoff, kLadderMaxCutoff);
    const float g = LadderCutoffCoefficient(fc, secondsPerSample);
    // Both ends of the ramp lie in 0..1, so each step between them does too, which the ladder
    // needs to stay bounded.
    const float gPrev = Limit(state->gPrev, 0.0f, 1.0f);
    const float dg = (g - gPrev) / static_cast<float>(kFrames);
    const float k = LadderResonanceCompensation(fc);
    const float* const mix = kLadderModeMix[mode];
    state->seed = NextNoiseSeed(state->seed);

    float wet = Limit(state->wet, 0.0f, 1.0f);
    if (outs[0] != nullptr && outs[1] != nullptr)
    {
        float res = state->res;
        for (int i = 0; i < kFrames; ++i)
        {
            // Resonance and crossfade advance once per frame, outside the channel loop, so left
            // and right get identical values.
            res += (w - res) * kResonanceFrameGlide;
            wet = NextWet(wet, bypass);
            const float gn = gPrev + static_cast<float>(i) * dg;
            const float resK = res * k;
            const float dry = 1.0f - wet;
            for (int c = 0; c < 2; ++c)
            {
                // The ladder runs even when fully bypassed, so its memory follows the input and is
                // current when the filter fades back in.
                const float y = RunLadder(&state->channel[c], x[c][i], resK, gn, mix);
                // AM scales only the filtered part. With wet at 1 an AM of 0 gives silence, and
                // with wet at 0 AM has no effect.
                outs[c][i] = FlushDenormal(y * am * wet + x[c][i] * dry);
            }
        }
        state->res = Limit(res, kLadderMinResonance, kMaxResonanceTarget);
    }
    else
    {
        // One output: only that channel runs; the resonance keeps its block value.
        const int c = outs[0] != nullptr ? 0 : 1;
        const float resK = state->res * k;
        for (int i = 0; i < kFrames; ++i)
        {
            wet = NextWet(wet, bypass);
            const float gn = gPrev + static_cast<float>(i) * dg;
            const float y = RunLadder(&state->channel[c], x[c][i], resK, gn, mix);
            outs[c][i] = FlushDenormal(y * am * wet + x[c][i] * (1.0f - wet));
        }
    }
    state->wet = wet;
    // The last frame only reaches 31/32 of the way to g. Storing g itself lets the next block
    // start exactly where this ramp was heading.
    state->gPrev = g;
    state->firstBlock = 0.0f;
}

int32_t StereoFilter_Process(ModuleInstance* ioInstance, const Connection* inConnections,
                             PinBuffer* const* inSources, const int32_t* inPinCounts)
{
    if (ioInstance == nullptr)
        return 0;
    float* const left = StereoFilter_GetOutput(ioInstance, 0);
    float* const right = StereoFilter_GetOutput(ioInstance, 1);
    if (left == nullptr && right == nullptr)
    {
        KernelPanic(-1, -1);
        return 0;
    }
    if (inConnections == nullptr || inSources == nullptr || inPinCounts == nullptr)
    {
        if (left != nullptr)
            std::memset(left, 0, kFrames * sizeof(float));
        if (right != nullptr)
            std::memset(right, 0, kFrames * sizeof(float));
        return 0;
    }

    // Per-pin counts, bounded so that together they never pass the list.
    int32_t counts[kStereoFilterInputCount];
    int32_t total = 0;
    for (int pin = 0; pin < kStereoFilterInputCount; ++pin)
    {
        // Negative counts become 0. Once the list is used up, the remaining pins get 0 and so read
        // as unconnected.
        int32_t count = inPinCounts[pin] > 0 ? inPinCounts[pin] : 0;
        if (count > kMaxConnections - total)
            count = kMaxConnections - total;
        counts[pin] = count;
        total += count;
    }
    // The sources lie in pin order, left first, then right, then the modulation pins. With two
    // left and one right connection, right starts at index 2 and FM at index 3. Only the first
    // connection of each audio pin is read.
    const int32_t audio = counts[kStereoFilterInput_AUDIO_L] + counts[kStereoFilterInput_AUDIO_R];
    const PinBuffer* const sourceLeft = counts[kStereoFilterInput_AUDIO_L] > 0 ? inSources[0] : nullptr;
    const PinBuffer* const sourceRight =
        counts[kStereoFilterInput_AUDIO_R] > 0 ? inSources[counts[kStereoFilterInput_AUDIO_L]] : nullptr;

    PinFrame frames[kStereoFilterInputCount - 2];
    // Gathers only the three modulation pins, so frames is indexed by pin number minus 2.
    GatherModuleInputs(ioInstance, inConnections + audio, inSources + audio, counts + 2, kStereoFilterInputCount - 2,
                       frames);

    StereoFilterBlockIo io;
    io.mLeft = sourceLeft != nullptr ? sourceLeft->mValues : kSilentPinBuffer.mValues;
    io.mRight = sourceRight != nullptr ? sourceRight->mValues : kSilentPinBuffer.mValues;
    // Modulation is taken from frame 0 only, so it changes once per block.
    io.mFm = frames[kStereoFilterInput_FM - 2].mValues[0];
    io.mRm = frames[kStereoFilterInput_RM - 2].mValues[0];
    // AM is a gain, so an unconnected pin must not read as 0, which would mute the filtered part.
    io.mAm = counts[kStereoFilterInput_AM] > 0 ? frames[kStereoFilterInput_AM - 2].mValues[0] : 1.0f;
    StereoFilter_ProcessBlock(ioInstance, &io);
    return 0;
}

bool RegisterStereoFilterKernels()
{
    ModuleOperations operations;
    operations.mBind = &StereoFilter_Bind;
    operations.mProcess = &StereoFilter_Process;
    return RegisterModuleOperations(kModuleTypeId_STEREO_FILTER, operations);
}

// ---------------------------------------------------------------------------
// Parameters

VEK_DEFINE_APPLY_SETTER(StereoFilter, &ApplyStereoFilterParameter)

void StereoFilter_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                             KernelGlobals* inGlobals)
{
    // The stored type goes in first, so the resonance is read against it.
    static const int32_t kWords[] = {kIndexType, kIndexFrequency, kIndexResonance};
    // The 3 is the length of kWords and has to change with it. The words pass through the setter's
    // own function, so the stored type choice becomes a mode number here as well.
    LoadListedWordsThrough(&ApplyStereoFilterParameter, inRecordAddress, inSizeWords, kWords, 3, ioRuntimeRecord,
                           inGlobals);
}

} // namespace CORVANE_ZELKO_NUVO
