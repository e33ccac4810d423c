#include "engine/modules/dual_stereo_filter.h"
#include "engine/modules/parameter_table.h"

#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/setter_result.h"
#include "core/module_dispatch.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr int kFrames = kDualStereoFilterFrames;
constexpr int kLanes = kDualStereoFilterLanes;
constexpr int kStages = 4;

constexpr float kFreqGlide = 0.0403696485f;
constexpr float kResonanceGlide = 0.944369674f;
constexpr float kStageNew = 0.7692308f;
constexpr float kStageOld = 0.23076923f;
constexpr float kFeedbackScale = 0.9f;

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
        const float display = StereoFilter_GetModeGain(v, GetRecordInt(ioRecord, DualStereoFilterTypeField(group)));
        ReportOneField(outResult, field, FloatBits(v), display, kUnitFraction);
        return true;
    }
    case 2:
    {
        const int32_t field = DualStereoFilterTypeField(group);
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
        const int32_t on = ClampInt(inRaw, 0, 1);
        SetRecordInt(ioRecord, field, on);
        ReportOneField(outResult, field, on, static_cast<float>(on), kUnitSwitch);
        return true;
    }
    }
}

#if defined(__GNUC__)
typedef float Lane4 __attribute__((vector_size(16)));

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

inline Lane4 Flush(Lane4 inLanes)
{
    const Lane4 guard = Splat(kDenormalGuard);
    return (inLanes + guard) - guard;
}

// Per-lane block constants.
struct LaneSetup
{
    Lane4 gStart, gStep, resK, mix[5];
};

void RunBlock(DualStereoFilterState* ioState, const float* inPair, const LaneSetup& inSetup)
{
    Lane4 y[kStages];
    Lane4 previous[kStages];
    for (int s = 0; s < kStages; ++s)
    {
        y[s] = Load(ioState->y[s]);
        previous[s] = Load(ioState->previous[s]);
    }
    Lane4 feedback = Load(ioState->feedback);
    const Lane4 stageNew = Splat(kStageNew);
    const Lane4 stageOld = Splat(kStageOld);
    for (int i = 0; i < kFrames; ++i)
    {
        const Lane4 g = inSetup.gStart + Splat(static_cast<float>(i)) * inSetup.gStep;
        const Lane4 arg = Flush(Load(inPair + kLanes * i) - Flush(feedback) * inSetup.resK);
        Lane4 u;
        for (int lane = 0; lane < kLanes; ++lane)
            u[lane] = std::tanh(arg[lane]);
        Lane4 v = u;
        for (int s = 0; s < kStages; ++s)
        {
            const Lane4 t = stageNew * v + stageOld * previous[s];
            y[s] = Flush(y[s] + (t - y[s]) * g);
            previous[s] = v;
            v = y[s];
        }
        feedback = Splat(kFeedbackScale) * y[3];
        const Lane4 out = inSetup.mix[0] * u + inSetup.mix[1] * y[0] + inSetup.mix[2] * y[1] +
                          inSetup.mix[3] * y[2] + inSetup.mix[4] * y[3];
        for (int lane = 0; lane < kLanes; ++lane)
            ioState->out[lane][i] = out[lane];
    }
    for (int s = 0; s < kStages; ++s)
    {
        Store(ioState->y[s], y[s]);
        Store(ioState->previous[s], previous[s]);
    }
    Store(ioState->feedback, feedback);
}
#else
struct LaneSetup
{
    float gStart[kLanes], gStep[kLanes], resK[kLanes], mix[5][kLanes];
};

void RunBlock(DualStereoFilterState* ioState, const float* inPair, const LaneSetup& inSetup)
{
    for (int i = 0; i < kFrames; ++i)
        for (int lane = 0; lane < kLanes; ++lane)
        {
            const float g = inSetup.gStart[lane] + static_cast<float>(i) * inSetup.gStep[lane];
            const float arg =
                FlushDenormal(inPair[kLanes * i + lane] - FlushDenormal(ioState->feedback[lane]) * inSetup.resK[lane]);
            const float u = std::tanh(arg);
            float v = u;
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
#endif

constexpr float kSilentPair[kLanes * kFrames] = {};

} // namespace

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
    std::memset(state, 0, sizeof(DualStereoFilterState));
    for (int g = 0; g < kDualStereoFilterGroups; ++g)
    {
        state->freqSmooth[g] = StereoFilter_MapFrequency(GetRecordFloat(inRecord, DualStereoFilterFrequencyField(g)));
        state->res[g] = Limit(StereoFilter_GetModeGain(GetRecordFloat(inRecord, DualStereoFilterResonanceField(g)),
                                                       GetRecordInt(inRecord, DualStereoFilterTypeField(g))),
                              kLadderMinResonance, kLadderMaxResonance);
    }
    state->seed = NextNoiseSeed(SeedNoiseFromCounter(inGlobals));
    return 0;
}

void DualStereoFilter_ProcessBlock(ModuleInstance* ioInstance, const float* inPairBuffer)
{
    if (ioInstance == nullptr || ioInstance->mRecord == nullptr || ioInstance->mGlobals == nullptr)
        return;
    DualStereoFilterState* const state = GetDualStereoFilterState(ioInstance);
    const void* const record = ioInstance->mRecord;
    const float secondsPerSample = ioInstance->mGlobals->mRate.mInverseSampleRate;

    float g[kDualStereoFilterGroups];
    float gStart[kDualStereoFilterGroups];
    float resK[kDualStereoFilterGroups];
    const float* mix[kDualStereoFilterGroups];
    for (int i = 0; i < kDualStereoFilterGroups; ++i)
    {
        const int32_t mode = ClampLadderMode(GetRecordInt(record, DualStereoFilterTypeField(i)));
        const float f = StereoFilter_MapFrequency(GetRecordFloat(record, DualStereoFilterFrequencyField(i)));
        const float smooth = state->freqSmooth[i] + (f - state->freqSmooth[i]) * kFreqGlide;
        state->freqSmooth[i] = std::isfinite(smooth) ? smooth : f;
        const float w = StereoFilter_GetModeGain(GetRecordFloat(record, DualStereoFilterResonanceField(i)), mode);
        state->res[i] = Limit(state->res[i] - (state->res[i] - w) * kResonanceGlide, kLadderMinResonance,
                              kLadderMaxResonance);
        const float fc = Limit(state->freqSmooth[i], kLadderMinCutoff, kLadderMaxCutoff);
        g[i] = LadderCutoffCoefficient(fc, secondsPerSample);
        gStart[i] = Limit(state->gPrev[i], 0.0f, 1.0f);
        resK[i] = state->res[i] * LadderResonanceCompensation(fc);
        mix[i] = kLadderModeMix[mode];
    }

    LaneSetup setup;
    for (int lane = 0; lane < kLanes; ++lane)
    {
        const int group = GroupOfLane(lane);
        setup.gStart[lane] = gStart[group];
        setup.gStep[lane] = (g[group] - gStart[group]) / static_cast<float>(kFrames);
        setup.resK[lane] = resK[group];
        for (int tap = 0; tap < 5; ++tap)
            setup.mix[tap][lane] = mix[group][tap];
    }
    RunBlock(state, inPairBuffer != nullptr ? inPairBuffer : kSilentPair, setup);

    for (int i = 0; i < kDualStereoFilterGroups; ++i)
        state->gPrev[i] = g[i];
    state->seed = NextNoiseSeed(state->seed);
}

bool DualStereoFilter_GetChannelBuffers(ModuleInstance* inInstance, int32_t inGroup, float* outBuffers[2])
{
    if (outBuffers == nullptr)
        return false;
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

VEK_DEFINE_APPLY_SETTER(DualStereoFilter, &ApplyDualParameter)

void DualStereoFilter_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                                 KernelGlobals* inGlobals)
{
    for (int g = 0; g < kDualStereoFilterGroups; ++g)
    {
        const int32_t first = kGroupFirstIndex[g];
        // Type first, so the resonance is read against the stored type.
        const int32_t order[kGroupIndexCount] = {first + 2, first, first + 1, first + 3, first + 4};
        LoadListedWordsThrough(&ApplyDualParameter, inRecordAddress, inSizeWords, order, kGroupIndexCount,
                               ioRuntimeRecord, inGlobals);
    }
}

} // namespace CORVANE_ZELKO_NUVO
