#include "engine/modules/delay_effects.h"

#include "engine/modules/delay_effects_common.h"
#include "engine/modules/dsp/delay_networks.h"

#include <algorithm>
#include <cstddef>

namespace CORVANE_ZELKO_NUVO
{

using namespace delayfx;

namespace
{

constexpr int32_t kPanicPlatePins = 27;
constexpr int32_t kPanicSubPins = 14;
constexpr uint32_t kPlateSeed = 0x2545F491u;

struct PlateState
{
    float mSavedLeft;
    float mSavedRight;
    float mSmoothedSize;
    float mSmoothedLevel;
    float mK;
    float mNormaliser;
    float mRateFactor;
    int32_t mBound;
    int32_t mClearWrites; // 0: the block was untouched, its lines read zero already
    SliceClear mClear;
    PlateNetwork mNetwork;
};

static_assert(EffectStateFitsPool<PlateState>(kPlateReverbInstancePool), "the plate fits a block of its pool");
// Everything the bind does not set up itself lies in the part of the block
// the pool clears.
static_assert(kEffectStateOffset + offsetof(PlateState, mNetwork) < static_cast<size_t>(kLargeBlockClearedBytes),
              "the plate's own fields lie in the cleared head of its block");

float Parameter(const void* inRecord, int32_t inField)
{
    return FiniteOrZero(Field(inRecord, inField));
}

} // namespace

namespace
{

float Percent(float inX, const KernelGlobals*)
{
    return 100.0f * inX;
}

constexpr ParameterRow kPlateRows[] = {
    FractionRow(7, kPlateReverbField_SIZE, kEffectUnit_PERCENT, nullptr, &Percent),
    FractionRow(8, kPlateReverbField_PREDELAY, kEffectUnit_MILLISECONDS, nullptr,
                [](float x, const KernelGlobals*) { return 1000.0f * x * x; }),
    FractionRow(9, kPlateReverbField_DAMPING, kEffectUnit_PERCENT, nullptr, &Percent),
    FractionRow(10, kPlateReverbField_LOW_CUT, kEffectUnit_PERCENT, nullptr, &Percent),
    FractionRow(11, kPlateReverbField_HIGH_CUT, kEffectUnit_PERCENT, nullptr,
                [](float x, const KernelGlobals*) { return 100.0f * (1.0f - x); }),
    FractionRow(12, kPlateReverbField_WIDTH, kEffectUnit_PERCENT, nullptr, &Percent),
    FractionRow(13, kPlateReverbField_LEVEL, kEffectUnit_PERCENT, nullptr, &Percent),
    FractionRow(14, kPlateReverbField_DRY, kEffectUnit_PERCENT, nullptr, &Percent),
};
constexpr ParameterTable kPlateTable = MakeParameterTable(&ToFraction, kPlateRows);

} // namespace

VEK_DEFINE_TABLE_SETTER(PlateReverb, kPlateTable)

VEK_DEFINE_TABLE_LOADER(PlateReverb, kPlateTable)

int32_t PlateReverb_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                         KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr || inRecord == nullptr)
        return -1;
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    PlateState* const state = EffectStateOf<PlateState>(ioInstance);
    // Only the first bind of a block fresh from its zeroed arena may skip the
    // clear; any later bind finds the lines of the last run.
    state->mClearWrites = (ioInstance->mFlags & kModuleUntouchedBlockFlag) != 0 ? 0 : 1;
    ioInstance->mFlags &= ~kModuleUntouchedBlockFlag;
    if (PinBuffer* const left = EffectPin(ioInstance, 0); IsWritablePin(left))
        std::memset(left->mValues, 0, sizeof(left->mValues));
    const float fs = SampleRateOf(inGlobals);
    PlateNetwork_Init(&state->mNetwork, fs, kPlateSeed);
    // The network's buffers are cleared over the first blocks, not here. An
    // untouched block is silent for the same blocks without being written,
    // so the plate sounds exactly as one whose lines were cleared.
    SliceClear_Reset(&state->mClear);
    PlateNetwork_AddBuffers(&state->mNetwork, &state->mClear);
    state->mRateFactor = fs * 2.2675737e-5f;
    state->mK = 300.0f * fs / 44100.0f;
    state->mNormaliser = 1.0f / (state->mK + 1.0f);
    state->mSmoothedSize = 0.0f;
    state->mSmoothedLevel = 0.0f;
    state->mSavedLeft = state->mSavedRight = 0.0f;
    state->mBound = 1;
    return 0;
}

void PlateReverb_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                              int32_t inExtra)
{
    (void)inInputGains;
    (void)inExtra;
    if (ioInstance == nullptr || ioInstance->mRecord == nullptr)
        return;
    PlateState* const state = EffectStateOf<PlateState>(ioInstance);
    float* outLeft;
    float* outRight;
    if (!GetEffectOutputs(ioInstance, &outLeft, &outRight))
    {
        KernelPanic(kPanicPlatePins, kPanicSubPins);
        return;
    }
    if (state->mBound == 0)
        return;
    if (!SliceClear_IsDone(&state->mClear))
    {
        if (state->mClearWrites != 0)
            SliceClear_Step(&state->mClear, kSliceClearFloatsPerBlock);
        else
            SliceClear_Skip(&state->mClear, kSliceClearFloatsPerBlock);
        WriteSilence(outLeft, outRight);
        return;
    }
    const void* const record = ioInstance->mRecord;
    const float* inLeft;
    const float* inRight;
    GetEffectInputs(inInput, &inLeft, &inRight);

    const float size = Parameter(record, kPlateReverbField_SIZE);
    const float level = Parameter(record, kPlateReverbField_LEVEL);
    const float predelay = Parameter(record, kPlateReverbField_PREDELAY);
    const float lowCut = Parameter(record, kPlateReverbField_LOW_CUT);
    const float damping = Parameter(record, kPlateReverbField_DAMPING);
    const float highCut = Parameter(record, kPlateReverbField_HIGH_CUT);
    const float width = Parameter(record, kPlateReverbField_WIDTH);
    const float dry = Parameter(record, kPlateReverbField_DRY);
    const float dryGain = 1.5f * dry * dry;
    for (int i = 0; i < kFrames; ++i)
    {
        float left = inLeft[i];
        float right = inRight[i];
        state->mSavedLeft = left;
        state->mSavedRight = right;
        state->mSmoothedSize = (state->mK * state->mSmoothedSize + size) * state->mNormaliser;
        state->mSmoothedLevel = (state->mK * state->mSmoothedLevel + level) * state->mNormaliser;
        PlateNetwork_ProcessSample(&state->mNetwork, &left, &right, state->mSmoothedLevel, state->mSmoothedSize,
                                   predelay, lowCut, damping, highCut, width);
        outLeft[i] = FiniteOrZero(left + dryGain * state->mSavedLeft);
        outRight[i] = FiniteOrZero(right + dryGain * state->mSavedRight);
    }
}

bool PlateReverb_IsClearing(ModuleInstance* inInstance)
{
    const PlateState* const state = EffectStateOf<PlateState>(inInstance);
    return state->mBound != 0 && !SliceClear_IsDone(&state->mClear);
}

bool PlateReverb_HasMemory(ModuleInstance* inInstance)
{
    return EffectStateOf<PlateState>(inInstance)->mBound != 0;
}

} // namespace CORVANE_ZELKO_NUVO
