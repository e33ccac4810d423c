/*
 * Compresses a stereo signal with one gain shared by both channels, computed per frame from a
 * single envelope. The setter turns raw parameters into decibel, linear or second values in the
 * record; bind only clears the state, and the first block adopts the record's settings. After
 * that, each block glides ratio and threshold one step and the two gains one step per frame. Input
 * gain comes before level detection and makeup gain after it, so only the former changes how hard
 * the compressor works.
 */
#include "engine/modules/compressor.h"

#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/insert_effect_util.h"
#include "engine/modules/parameter_table.h"
#include "engine/modules/setter_result.h"
#include "core/kernel_globals.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

using namespace insert_effect;

namespace
{

// The state sits directly behind the instance header and its two output pin pointers; a further
// pin would need this offset to grow.
constexpr size_t kStateOffset = sizeof(ModuleInstance) + 2 * sizeof(PinBuffer*);
static_assert(kStateOffset + sizeof(CompressorState) <= static_cast<size_t>(GetModuleInstancePayloadBytes(4)),
              "the state fits a block of its pool");

// Ratio and threshold take this step once per block, the gains once per frame, so the gains settle
// much sooner. Four steps leave about 32% of the distance.
constexpr float kSmoothing = 0.25f;
constexpr float kSilentEnvelope = 1e-7f;
constexpr float kMinTime = 0.0001f;
constexpr float kMaxTime = 2.0f;
constexpr float kMaxLinearGain = 251.2f; // +48 dB

// A glide this close to its target lands on it: x += (t - x) / 4 stalls a
// few steps of rounding short, so a compressor that glided to its settings
// would play other samples than one bound at them.
constexpr float kGlideSnap = 1e-6f;

inline float GlideToward(float inValue, float inTarget)
{
    const float next = inValue + (inTarget - inValue) * kSmoothing;
    // The tolerance is absolute for targets up to 1 and relative above: a target of -50 is reached
    // within 0.00005.
    return std::fabs(inTarget - next) <= kGlideSnap * std::fmax(1.0f, std::fabs(inTarget)) ? inTarget : next;
}

float DbToGain(float inDb)
{
    return std::pow(10.0f, inDb / 20.0f);
}

// Converts one parameter, stores it and reports it. An unknown index returns false before the
// record or the result is touched.
inline bool ApplyCompressorParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                              SetterResult* outResult)
{
    const float x = EffectFraction(inRaw);
    int32_t field;
    float value;
    float display;
    ParameterUnitCode unit;
    switch (inIndex)
    {
    // Spans -12 to +12 dB, with the middle at 0 dB, a gain of 1. The display keeps decibels while
    // the record holds the linear gain.
    case 8: field = kCompressorField_INPUT_GAIN; display = 24.0f * x - 12.0f; value = DbToGain(display); unit = kEffectUnit_DECIBEL; break;
    case 9: field = kCompressorField_THRESHOLD; value = display = 50.0f * x - 50.0f; unit = kEffectUnit_DECIBEL; break;
    // The cube gives low ratios most of the travel: x = 0.5 yields 3.375, x = 1 yields 20.
    case 10: field = kCompressorField_RATIO; value = display = 19.0f * x * x * x + 1.0f; unit = kEffectUnit_CHOICE; break;
    // Reaches from -24 to +48 dB; the top is the limit that kMaxLinearGain places on the gains
    // when a block reads them.
    case 11: field = kCompressorField_MAKEUP_GAIN; display = 72.0f * x - 24.0f; value = DbToGain(display); unit = kEffectUnit_DECIBEL; break;
    // Stored in seconds, shown in milliseconds: x = 0.5 gives about 0.125 s, shown as 125.
    case 12: field = kCompressorField_ATTACK; value = 0.9999f * x * x * x + 0.0001f; display = value * 1000.0f; unit = kEffectUnit_MILLISECONDS; break;
    case 13: field = kCompressorField_RELEASE; value = 1.995f * x * x * x + 0.005f; display = value * 1000.0f; unit = kEffectUnit_MILLISECONDS; break;
    default:
        return false;
    }
    SetRecordFloat(ioRecord, field, value);
    outResult->Display(display, unit);
    outResult->AddPair(field, FloatBits(value));
    outResult->changed = true;
    return true;
}

} // namespace

// Returns the gain change in dB, not the resulting level: at -10 dB with threshold -30 and ratio 4
// the result is -15. The block process works out the same curve itself, with a gliding threshold.
float Compressor_GainDb(float inLevelDb, float inThresholdDb, float inRatio)
{
    if (inLevelDb < inThresholdDb)
        return 0.0f;
    return (inLevelDb - inThresholdDb) / inRatio + inThresholdDb - inLevelDb;
}

CompressorState* GetCompressorState(ModuleInstance* inInstance)
{
    if (inInstance == nullptr)
        return nullptr;
    return reinterpret_cast<CompressorState*>(reinterpret_cast<uint8_t*>(inInstance) + kStateOffset);
}

int32_t Compressor_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                        KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr || inRecord == nullptr)
        return -1;
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    CompressorState* const s = GetCompressorState(ioInstance);
    // The smoothed gains keep whatever they held; clearing mPrimed is enough, because the first
    // block overwrites them before use.
    s->mEnvelope = 0.0f;
    s->mRatio = 0.0f;
    s->mThreshold = 0.0f;
    s->mPrimed = 0;
    return 0;
}

void Compressor_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                             int32_t inExtra)
{
    float* const outLeft = ioInstance != nullptr ? WritableValues(GetModulePin(ioInstance, 0)) : nullptr;
    float* const outRight = ioInstance != nullptr ? WritableValues(GetModulePin(ioInstance, 1)) : nullptr;
    // The pins are tested first, so a null instance ends the condition before its record is read.
    if (outLeft == nullptr || outRight == nullptr || ioInstance->mRecord == nullptr)
    {
        KernelPanic(kCompressorPanicCode, kPanicSubUnboundPins);
        return;
    }
    CompressorState& s = *GetCompressorState(ioInstance);
    const void* const record = ioInstance->mRecord;
    const KernelGlobals* const globals = ioInstance->mGlobals;
    // Written so that a zero, negative or NaN rate falls back to 44100.
    const float fs = globals != nullptr && globals->mRate.mSampleRate > 0.0f ? globals->mRate.mSampleRate : 44100.0f;
    const float threshold = EffectLimit(RecordFloat(record, kCompressorField_THRESHOLD, 0.0f), -50.0f, 0.0f);
    // A ratio of at least 1 keeps the later division valid and the settled curve from boosting.
    const float ratio = EffectLimit(RecordFloat(record, kCompressorField_RATIO, 1.0f), 1.0f, 20.0f);
    const float inputGain = EffectLimit(RecordFloat(record, kCompressorField_INPUT_GAIN, 1.0f), 0.0f, kMaxLinearGain);
    const float makeupGain = EffectLimit(RecordFloat(record, kCompressorField_MAKEUP_GAIN, 1.0f), 0.0f, kMaxLinearGain);
    const float attack = EffectLimit(RecordFloat(record, kCompressorField_ATTACK, kMinTime), kMinTime, kMaxTime);
    const float release = EffectLimit(RecordFloat(record, kCompressorField_RELEASE, kMinTime), kMinTime, kMaxTime);

    // A fresh bind starts at the settings: smoothing up from 0 would let the
    // first blocks through with tens of dB of gain.
    if (s.mPrimed == 0 || !std::isfinite(s.mRatio + s.mThreshold + s.mInputGain + s.mMakeupGain + s.mEnvelope))
    {
        // Also the recovery path: one non-finite smoother or envelope resets all four settings,
        // while a finite envelope survives so the level isn't forgotten.
        s.mRatio = ratio;
        s.mThreshold = threshold;
        s.mInputGain = inputGain;
        s.mMakeupGain = makeupGain;
        if (!std::isfinite(s.mEnvelope))
            s.mEnvelope = 0.0f;
        s.mPrimed = 1;
    }
    s.mRatio = GlideToward(s.mRatio, ratio);
    s.mThreshold = GlideToward(s.mThreshold, threshold);
    const float R = s.mRatio;
    const float T = s.mThreshold;
    // One-pole coefficient that covers about 63% of a step in the given time: 0.01 s at 48000 is
    // 480 frames, so a is about 0.0021.
    const float a = 1.0f - std::exp(-1.0f / (attack * fs));
    const float r = 1.0f - std::exp(-1.0f / (release * fs));

    const float* const left = EffectInputOr(inInput != nullptr ? inInput->mLeft : nullptr);
    const float* const right = EffectInputOr(inInput != nullptr ? inInput->mRight : nullptr);
    float gi = s.mInputGain;
    float gm = s.mMakeupGain;
    float e = s.mEnvelope;
    float level = s.mLevelDb;
    for (int i = 0; i < kFrames; ++i)
    {
        gi = GlideToward(gi, inputGain);
        gm = GlideToward(gm, makeupGain);
        const float l = gi * left[i];
        const float rr = gi * right[i];
        // The channels add up, so 0.5 on both reads as 1, or 0 dB, 6 dB above the same signal on
        // one side alone.
        const float u = std::fabs(l) + std::fabs(rr);
        // A rising level follows the attack coefficient and a falling one the release.
        e = FlushDenormal(e + (u - e) * (e <= u ? a : r));
        // Avoids the logarithm of zero. At -140 dB the level is under any allowed threshold, so
        // silence takes the branch without reduction.
        level = e > kSilentEnvelope ? 20.0f * std::log10(e) : kCompressorSilentLevelDb;
        if (level >= T)
        {
            // While T glides after a threshold change the formula mixes the
            // new threshold with the old one and could boost by up to 50 dB;
            // a settled curve never rises above 0 dB, so neither does this.
            const float reductionDb = (level - threshold) / R + T - level;
            // With the threshold settled at -20, ratio 4 and level -8, the reduction is 3 - 12 =
            // -9 dB, a gain of about 0.35.
            const float gain = std::pow(10.0f, (reductionDb < 0.0f ? reductionDb : 0.0f) / 20.0f);
            outLeft[i] = gain * gm * l;
            outRight[i] = gain * gm * rr;
        }
        else
        {
            outLeft[i] = gm * l;
            outRight[i] = gm * rr;
        }
    }
    s.mInputGain = gi;
    s.mMakeupGain = gm;
    // A bad input frame can't poison the envelope beyond this block.
    s.mEnvelope = std::isfinite(e) ? e : 0.0f;
    s.mLevelDb = level;
}

// Setter and loader share one function, so a stored value and a live edit produce the same record.
// The loader's range, 8 to 13, must match the cases there.
VEK_DEFINE_APPLY_SETTER(Compressor, &ApplyCompressorParameter)

VEK_DEFINE_APPLY_LOADER(Compressor, &ApplyCompressorParameter, 8, 13)

bool RegisterCompressorKernels()
{
    ModuleOperations operations;
    operations.mBind = &Compressor_Bind;
    operations.mProcessBlock = &Compressor_ProcessBlock;
    return RegisterModuleOperations(kModuleTypeId_COMPRESSOR, operations);
}

} // namespace CORVANE_ZELKO_NUVO
