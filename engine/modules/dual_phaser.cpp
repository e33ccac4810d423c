#include "engine/modules/dual_phaser.h"

#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/insert_effect_util.h"
#include "engine/modules/parameter_table.h"
#include "engine/modules/setter_result.h"
#include "engine/program/program.h"
#include "core/kernel_globals.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

using namespace insert_effect;

namespace
{

constexpr size_t kStateOffset = sizeof(ModuleInstance) + 2 * sizeof(PinBuffer*);
static_assert(kStateOffset + sizeof(AnalogDualPhaserState) <= static_cast<size_t>(GetModuleInstancePayloadBytes(4)),
              "the state fits a block of its pool");

constexpr int kRatePoints = 11;
constexpr float kRateCurve[kRatePoints] = {0.001f, 0.02f, 0.05f, 0.1f, 0.5f, 1.0f, 3.5f, 5.0f, 8.0f, 10.0f, 12.0f};
constexpr float kPi = 3.14159265358979f;
constexpr float kMinStageHz = 10.0f;
constexpr float kMaxStageHz = 16000.0f;
constexpr float kFadeStep = 0.08f;
constexpr uint32_t kSeed1 = 1000000u;
constexpr uint32_t kSeed2 = 2000000u;
// The noise filter's warped angle stays below a quarter turn, where its
// coefficients keep their signs.
constexpr float kMaxNoiseAngle = 1.5f;

float LfoRate(const void* inRecord, int32_t inRateField, int32_t inSyncField, bool inSync, float inTempo)
{
    if (!inSync)
        return EffectLimit(RecordFloat(inRecord, inRateField, 0.0f), 0.0f, 100.0f);
    const int32_t code = ClampInt(GetRecordInt(inRecord, inSyncField), -15, 2);
    if (code >= 0)
        return static_cast<float>(code) * inTempo / 60.0f;
    return -inTempo / (60.0f * static_cast<float>(code));
}

float NoiseStep(DualPhaserNoise* ioNoise, float inRate, float inSampleRate)
{
    const float angle = EffectLimit((0.5f * inRate + 0.01f) * 30.0f * kPi / inSampleRate, 1e-6f, kMaxNoiseAngle);
    const float f = 1.0f / std::tan(angle);
    const float k = 1.0f / (1.0f + 8.0f * f + f * f);
    ioNoise->mSeed = NextNoiseSeed(ioNoise->mSeed);
    const float z0 = NoiseSeedToFloat(ioNoise->mSeed);
    float y = k * (z0 + 2.0f * ioNoise->mX1 + ioNoise->mX2) - 2.0f * k * (1.0f - f * f) * ioNoise->mY1
              - k * (1.0f - 8.0f * f + f * f) * ioNoise->mY2;
    y = FiniteOrZero(FlushDenormal(y));
    ioNoise->mX2 = ioNoise->mX1;
    ioNoise->mX1 = z0;
    ioNoise->mY2 = ioNoise->mY1;
    ioNoise->mY1 = y;
    return y;
}

float AdvancePhase(float* ioPhase, float inRate, float inSampleRate)
{
    float phase = *ioPhase;
    if (!(phase >= 0.0f && phase < kDspTwoPi))
        phase = 0.0f;
    const float value = std::sin(phase);
    phase += kDspTwoPi * 32.0f * 0.5f * inRate / inSampleRate;
    if (phase >= kDspTwoPi)
        phase = std::fmod(phase, kDspTwoPi);
    *ioPhase = phase;
    return value;
}

struct StageCoefficients
{
    float c;
    float d;
};

StageCoefficients StageFor(float inHz, float inSampleRate)
{
    const float hz = EffectLimit(inHz, kMinStageHz, kMaxStageHz);
    const float b = -kDspTwoPi * hz / inSampleRate;
    const float c = ((b / 6.0f + 0.5f) * b + 1.0f) * b + 1.0f;
    return {c, 1.0f - c};
}

// One chain: the first stage, the feedback subtraction, four more stages.
inline float RunChain(float* ioStages, float inX, const StageCoefficients& k, float inFeedbackTerm)
{
    float n = -k.d * inX;
    const float j = FlushDenormal(n + ioStages[0]);
    ioStages[0] = FlushDenormal(j * k.c + n);
    float y = FlushDenormal(j + inX) - inFeedbackTerm;
    for (int i = 1; i < kDualPhaserStages; ++i)
    {
        n = -k.d * y;
        const float old = ioStages[i];
        ioStages[i] = FlushDenormal((n + old) * k.c + n);
        y = FlushDenormal(n + old + y);
    }
    return y;
}

inline bool ApplyDualPhaserParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                              SetterResult* outResult)
{
    const float x = EffectFraction(inRaw);
    auto storeFraction = [&](int32_t field) {
        SetRecordFloat(ioRecord, field, x);
        outResult->Display(x, kEffectUnit_FRACTION);
        outResult->AddPair(field, FloatBits(x));
    };
    auto storeRaw = [&](int32_t field, ParameterUnitCode unit) {
        SetRecordInt(ioRecord, field, inRaw);
        outResult->Display(static_cast<float>(inRaw), unit);
        outResult->AddPair(field, inRaw);
    };
    auto storeRate = [&](int32_t rateField, int32_t syncField) {
        const float rate = AnalogDualPhaser_MapRate(x);
        const int32_t code = AnalogDualPhaser_SyncCode(x);
        SetRecordFloat(ioRecord, rateField, rate);
        SetRecordInt(ioRecord, syncField, code);
        if (GetRecordInt(ioRecord, kDualPhaserField_SYNC) != 0)
            outResult->Display(static_cast<float>(code), kEffectUnit_SYNC);
        else
            outResult->Display(rate, kEffectUnit_HERTZ);
        outResult->AddPair(rateField, FloatBits(rate));
        outResult->AddPair(syncField, code);
    };
    switch (inIndex)
    {
    case 7: storeFraction(kDualPhaserField_OUTPUT_SHAPING); break;
    case 10: storeFraction(kDualPhaserField_FEEDBACK1); break;
    case 12: storeFraction(kDualPhaserField_DEPTH1); break;
    case 15: storeFraction(kDualPhaserField_FEEDBACK2); break;
    case 17: storeFraction(kDualPhaserField_DEPTH2); break;
    case 25: storeFraction(kDualPhaserField_STORED25); break;
    case 26: storeFraction(kDualPhaserField_STORED26); break;
    case 27: storeFraction(kDualPhaserField_LFO2_OFFSET); break;
    case 13: storeRaw(kDualPhaserField_SHAPE1, kEffectUnit_CHOICE); break;
    case 18: storeRaw(kDualPhaserField_SHAPE2, kEffectUnit_FRACTION); break;
    case 22: storeRaw(kDualPhaserField_SYNC, kEffectUnit_SWITCH); break;
    case 23: storeRaw(kDualPhaserField_DUAL, kEffectUnit_SWITCH); break;
    case 28: storeRaw(kDualPhaserField_STORED28, kEffectUnit_SWITCH); break;
    case 14: storeRate(kDualPhaserField_RATE1, kDualPhaserField_SYNC1); break;
    case 19: storeRate(kDualPhaserField_RATE2, kDualPhaserField_SYNC2); break;
    default:
        return false;
    }
    outResult->changed = true;
    return true;
}

} // namespace

float AnalogDualPhaser_MapRate(float inX)
{
    const float x = EffectLimit(inX, 0.0f, 1.0f) * (kRatePoints - 1);
    const int i = EffectIndex(x, 0, kRatePoints - 2);
    const float f = x - static_cast<float>(i);
    return kRateCurve[i] + (kRateCurve[i + 1] - kRateCurve[i]) * f;
}

int32_t AnalogDualPhaser_SyncCode(float inX)
{
    return TempoSyncCode(inX);
}

AnalogDualPhaserState* GetAnalogDualPhaserState(ModuleInstance* inInstance)
{
    if (inInstance == nullptr)
        return nullptr;
    return reinterpret_cast<AnalogDualPhaserState*>(reinterpret_cast<uint8_t*>(inInstance) + kStateOffset);
}

int32_t AnalogDualPhaser_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                              KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr || inRecord == nullptr)
        return -1;
    const bool keep = (ioInstance->mFlags & kModuleKeepStateFlag) != 0;
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    if (keep)
        ClearOutputs(ioInstance);
    AnalogDualPhaserState* const s = GetAnalogDualPhaserState(ioInstance);
    std::memset(s, 0, sizeof(*s));
    s->mNoise[0].mSeed = kSeed1;
    s->mNoise[1].mSeed = kSeed2;
    return 0;
}

void AnalogDualPhaser_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                                   int32_t inExtra)
{
    float* const outLeft = ioInstance != nullptr ? WritableValues(GetModulePin(ioInstance, 0)) : nullptr;
    float* const outRight = ioInstance != nullptr ? WritableValues(GetModulePin(ioInstance, 1)) : nullptr;
    if (outLeft == nullptr || outRight == nullptr || ioInstance->mRecord == nullptr || inInput == nullptr
        || inInput->mLeft == nullptr || inInput->mRight == nullptr)
    {
        KernelPanic(kDualPhaserPanicCode, kDualPhaserPanicSubNoIo);
        return;
    }
    AnalogDualPhaserState& s = *GetAnalogDualPhaserState(ioInstance);
    const void* const record = ioInstance->mRecord;
    const KernelGlobals* const globals = ioInstance->mGlobals;
    const float fs = globals != nullptr && globals->mRate.mSampleRate > 0.0f ? globals->mRate.mSampleRate : 44100.0f;
    const float tempo = globals != nullptr ? EffectLimit(globals->mTempo, 1.0f, 1000.0f) : 120.0f;
    const bool sync = GetRecordInt(record, kDualPhaserField_SYNC) != 0;
    const float h = LfoRate(record, kDualPhaserField_RATE1, kDualPhaserField_SYNC1, sync, tempo);
    const float g = LfoRate(record, kDualPhaserField_RATE2, kDualPhaserField_SYNC2, sync, tempo);
    const float lfo2Offset = EffectLimit(RecordFloat(record, kDualPhaserField_LFO2_OFFSET, 0.0f), 0.0f, 1.0f);

    float m;
    if (GetRecordInt(record, kDualPhaserField_SHAPE1) != 0)
        m = 10.0f * NoiseStep(&s.mNoise[0], h, fs);
    else
        m = AdvancePhase(&s.mPhase[0], h, fs);
    float o;
    if (GetRecordInt(record, kDualPhaserField_SHAPE2) != 0)
        o = (1.0f - lfo2Offset) * m + 10.0f * lfo2Offset * NoiseStep(&s.mNoise[1], g, fs);
    else
    {
        float phase = s.mPhase[1];
        if (!(phase >= 0.0f && phase < kDspTwoPi))
            phase = 0.0f;
        o = std::sin(kPi * lfo2Offset + phase);
        AdvancePhase(&s.mPhase[1], g, fs);
    }

    const float depth1 = EffectLimit(RecordFloat(record, kDualPhaserField_DEPTH1, 0.0f), 0.0f, 1.0f);
    const float depth2 = EffectLimit(RecordFloat(record, kDualPhaserField_DEPTH2, 0.0f), 0.0f, 1.0f);
    const StageCoefficients k1 = StageFor(SemitonesToRatio(100.0f * depth1 * m) * kDualPhaserCentreHz, fs);
    const StageCoefficients k2 = StageFor(SemitonesToRatio(100.0f * depth2 * o) * kDualPhaserCentreHz, fs);
    const float t = EffectLimit(RecordFloat(record, kDualPhaserField_OUTPUT_SHAPING, 0.0f), 0.0f, 1.0f);
    const float u = (2.0f - 2.0f * t) * t + 1.0f;
    const float feedback1 = EffectLimit(RecordFloat(record, kDualPhaserField_FEEDBACK1, 0.0f), 0.0f, 1.0f);
    const float feedback2 = EffectLimit(RecordFloat(record, kDualPhaserField_FEEDBACK2, 0.0f), 0.0f, 1.0f);
    const float dual = GetRecordInt(record, kDualPhaserField_DUAL) != 0 ? 1.0f : 0.0f;
    const float gainLeft = inInputGains != nullptr ? FiniteOr(inInputGains[0], 1.0f) : 1.0f;
    const float gainRight = inInputGains != nullptr ? FiniteOr(inInputGains[1], 1.0f) : 1.0f;

    float fade = EffectLimit(s.mFade, 0.0f, 1.0f);
    float f1 = FiniteOrZero(s.mFeedback[0]);
    float f2 = FiniteOrZero(s.mFeedback[1]);
    for (int i = 0; i < kFrames; ++i)
    {
        const float left = inInput->mLeft[i];
        const float right = inInput->mRight[i];
        const float x1 = gainRight * right * dual + gainLeft * left;
        const float y = RunChain(s.mStages[0], x1, k1, FastTanh(f1 * feedback1));
        f1 = fade * y;
        const float x2 = gainRight * right * (1.0f - dual) + dual * y;
        const float p = RunChain(s.mStages[1], x2, k2, FastTanh(f2 * feedback2));
        f2 = fade * p;
        fade += (1.0f - fade) * kFadeStep;
        outLeft[i] = ((1.0f - dual) * y + dual * p) * u;
        outRight[i] = p * u;
    }
    s.mFade = fade;
    s.mFeedback[0] = FiniteOrZero(f1);
    s.mFeedback[1] = FiniteOrZero(f2);
    // A non-finite input must not stay in the chains for ever.
    for (float* stages : {s.mStages[0], s.mStages[1]})
        for (int i = 0; i < kDualPhaserStages; ++i)
            stages[i] = FiniteOrZero(stages[i]);
}

int32_t AnalogDualPhaser_Process(ModuleInstance* ioInstance, const Connection* inConnections,
                                 PinBuffer* const* inSources, const int32_t* inPinCounts)
{
    if (ioInstance == nullptr)
        return 0;
    StereoBlock io{nullptr, nullptr};
    float gains[2];
    if (!GatherGraphInputs(inConnections, inSources, inPinCounts, true, &io.mLeft, &io.mRight, gains))
    {
        if (WritableValues(GetModulePin(ioInstance, 0)) == nullptr || WritableValues(GetModulePin(ioInstance, 1)) == nullptr)
        {
            KernelPanic(kDualPhaserPanicCode, kPanicSubUnboundPins);
            return 0;
        }
        ClearOutputs(ioInstance);
        return 0;
    }
    AnalogDualPhaser_ProcessBlock(ioInstance, &io, gains, 0);
    return 0;
}

VEK_DEFINE_APPLY_SETTER(AnalogDualPhaser, &ApplyDualPhaserParameter)

void AnalogDualPhaser_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                                 KernelGlobals* inGlobals)
{
    // The sync switch first, so that the rates are read with it in place.
    LoadWordsThrough(&ApplyDualPhaserParameter, inRecordAddress, inSizeWords, 22, 22, ioRuntimeRecord, inGlobals);
    LoadWordsThrough(&ApplyDualPhaserParameter, inRecordAddress, inSizeWords, 7, 28, ioRuntimeRecord, inGlobals);
}

bool RegisterAnalogDualPhaserKernels()
{
    ModuleOperations operations;
    operations.mBind = &AnalogDualPhaser_Bind;
    operations.mProcess = &AnalogDualPhaser_Process;
    operations.mProcessBlock = &AnalogDualPhaser_ProcessBlock;
    return RegisterModuleOperations(kModuleTypeId_ANALOG_DUAL_PHASER, operations);
}

} // namespace CORVANE_ZELKO_NUVO
