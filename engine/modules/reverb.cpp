/*
 * Runs a stereo reverb as two chains of four allpass delay lines, one chain per side, each fed
 * through a one-pole low-pass. Bind takes eight slots from the kernel's delay table and starts a
 * clearing pass. ProcessBlock first zeroes the lines for one whole cycle while it puts out
 * silence, then reads size and damping from the record in each block and filters. The parameter
 * rows map control values into the record fields that the audio code reads. Reset gives the slots
 * back, and a reverb that cannot get all eight keeps none.
 */
#include "engine/modules/delay_effects.h"

#include "engine/modules/delay_effects_common.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO
{

using namespace delayfx;

namespace
{

constexpr int kLines = 8;
constexpr int32_t kFillLength = 10000;
constexpr int32_t kCycleFrames = kDelayLineReverbFrames; // the write position's cycle
// One step per frame, so the input gain climbs from 0 to 1 in about 192 frames after a bind.
constexpr float kFadeStep = 1.0f / 192.0f;
constexpr int32_t kPanicReverbPins = 27;
constexpr int32_t kPanicSubPins = 14;

// Entries 0 to 3 belong to the left chain and 4 to 7 to the right. The sides differ a little (600
// against 720), which keeps their echoes from falling together.
constexpr float kBaseLengths[kLines] = {600.0f, 2800.0f, 4200.0f, 6900.0f, 720.0f, 2890.0f, 4120.0f, 6720.0f};
constexpr int32_t kInitialLags[kLines] = {5720, 2468, 1431, 425, 5842, 2541, 1445, 460};
constexpr float kIndex13Curve[] = {60.0f, 500.0f, 2000.0f, 6000.0f};
constexpr float kIndex14Curve[] = {1.0f, 25.0f, 50.0f, 75.0f, 100.0f, 125.0f, 150.0f, 200.0f};

// The line pointers come from the slot table and hold good only while the slots are held.
// ReleaseSlots does not null them, so mHasMemory has to be tested before one is followed.
struct ReverbState
{
    int32_t mSlots[kLines];
    float* mWrite[kLines];
    float* mRead[kLines];
    int32_t* mLag[kLines];
    int32_t* mWriteIndex[kLines];
    int32_t mWritePosition;
    int32_t mClear;
    int32_t mFirstBlock;
    float mFade;
    float mLowLeft;
    float mLowRight;
    int32_t mHasMemory;
    DelaySlotTable* mTable;
};

static_assert(EffectStateFitsPool<ReverbState>(4), "the reverb fits a block of its pool");

// Each entry becomes -1 once released, so a second call, or one after a bind that got only some of
// its slots, gives nothing back twice.
void ReleaseSlots(ReverbState* ioState)
{
    for (int k = kLines - 1; k >= 0; --k)
    {
        if (ioState->mTable != nullptr && ioState->mSlots[k] >= 0)
            ioState->mTable->Release(ioState->mSlots[k]);
        ioState->mSlots[k] = -1;
    }
    ioState->mHasMemory = 0;
}

float DampingFrequency(float inX)
{
    // Exponential sweep in hertz: 0 gives 110, 0.5 about 1090 and 1 about 10800.
    return 110.0f * std::pow(1.059f, 80.0f * inX);
}

} // namespace

float Reverb_MapIndex13(float inX)
{
    // The count has to match the number of curve points, so a point added to the table means a
    // change here too.
    return MapCurveTable(inX, kIndex13Curve, 4);
}

float Reverb_MapIndex14(float inX)
{
    return MapCurveTable(inX, kIndex14Curve, 8);
}

namespace
{

// The size keeps its 0.95 and the stored switch its value, so a reloaded
// reverb sounds like the live one.
constexpr ParameterRow kReverbRows[] = {
    FractionRow(7, kReverbField_INDEX7, kEffectUnit_PERCENT),
    FractionRow(9, kReverbField_SIZE, kEffectUnit_FRACTION, [](float x) { return 0.95f * x; }),
    FractionRow(10, kReverbField_INDEX10, kEffectUnit_FRACTION, [](float x) { return 0.95f * x; }),
    FractionRow(11, kReverbField_DAMPING, kEffectUnit_FREQUENCY, &DampingFrequency),
    FractionRow(12, kReverbField_INDEX12, kEffectUnit_FREQUENCY, &DampingFrequency),
    FractionRow(13, kReverbField_INDEX13, kEffectUnit_HERTZ, &Reverb_MapIndex13),
    FractionRow(14, kReverbField_INDEX14, kEffectUnit_MILLISECONDS, &Reverb_MapIndex14),
    RawIntRow(15, kReverbField_INDEX15, kEffectUnit_SWITCH),
};
constexpr ParameterTable kReverbTable = MakeParameterTable(&ToFraction, kReverbRows);

} // namespace

VEK_DEFINE_TABLE_SETTER(Reverb, kReverbTable)

VEK_DEFINE_TABLE_LOADER(Reverb, kReverbTable)

int32_t Reverb_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                    KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr || inRecord == nullptr)
        return -1;
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    ReverbState* const state = EffectStateOf<ReverbState>(ioInstance);
    state->mFirstBlock = 1;
    // A kept state goes on with its lines, filter memory and clearing pass as they stand; only the
    // output pins are silenced.
    if (KeepsState(ioInstance))
    {
        float* left;
        float* right;
        if (GetEffectOutputs(ioInstance, &left, &right))
            WriteSilence(left, right);
        return 0;
    }
    // The old slots go back first, because the loop below overwrites their numbers.
    if (state->mHasMemory != 0)
        ReleaseSlots(state);
    DelaySlotTable* const table = SlotTableOf(inGlobals);
    state->mTable = table;
    bool ok = table != nullptr;
    for (int k = 0; k < kLines; ++k)
    {
        // After one failed allocation ok stays false, so the remaining entries become -1 without
        // asking the table again.
        state->mSlots[k] = ok ? table->Allocate(kDelaySlotType_REVERB, DelayGroupOf(inRecord), kFillLength) : -1;
        ok = ok && state->mSlots[k] >= 0;
        if (ok)
        {
            state->mWrite[k] = table->GetWriteWindow(state->mSlots[k]);
            state->mRead[k] = table->GetReadWindow(state->mSlots[k]);
            state->mLag[k] = table->GetLagField(state->mSlots[k]);
            state->mWriteIndex[k] = table->GetWriteIndex(state->mSlots[k]);
            *state->mLag[k] = kInitialLags[k];
        }
    }
    for (int k = 0; k < kLines && !ok; ++k)
        if (state->mSlots[k] < 0)
            state->mSlots[k] = -1;
    state->mHasMemory = ok ? 1 : 0;
    // All eight lines or none: a partial set is returned at once, and the bind still reports 0.
    if (!ok)
        ReleaseSlots(state);
    state->mWritePosition = 0;
    state->mClear = 1;
    state->mLowLeft = state->mLowRight = 0.0f;
    state->mFade = 0.0f;
    return 0;
}

void Reverb_Reset(ModuleInstance* ioInstance)
{
    if (ioInstance != nullptr)
        ReleaseSlots(EffectStateOf<ReverbState>(ioInstance));
}

void Reverb_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                         int32_t inExtra)
{
    (void)inInputGains;
    (void)inExtra;
    if (ioInstance == nullptr || ioInstance->mRecord == nullptr)
        return;
    ReverbState* const state = EffectStateOf<ReverbState>(ioInstance);
    float* outLeft;
    float* outRight;
    if (!GetEffectOutputs(ioInstance, &outLeft, &outRight))
    {
        KernelPanic(kPanicReverbPins, kPanicSubPins);
        return;
    }
    if (state->mHasMemory == 0)
        return; // no lines: the slot passes the dry signal
    const void* const record = ioInstance->mRecord;
    const float fs = SampleRateOf(ioInstance->mGlobals);
    const float* inLeft;
    const float* inRight;
    GetEffectInputs(inInput, &inLeft, &inRight);

    // The upper limit keeps the corner below half the sample rate, and a non-finite field ends up
    // at 1 Hz.
    const float frequency = std::clamp(FiniteOrZero(Field(record, kReverbField_DAMPING)), 1.0f, 0.45f * fs);
    const float cw = 2.0f - std::cos(kDspTwoPi * frequency / fs);
    // Feedback coefficient of the one-pole low-pass. At a quarter of the sample rate the cosine is
    // 0, cw is 2 and l is 2 - sqrt(3), about 0.268. The max() keeps rounding from putting a
    // negative number under the root.
    const float l = cw - std::sqrt(std::max(cw * cw - 1.0f, 0.0f));

    // The fade-in works on a copy: the slot's dry path stays untouched.
    float left[kFrames];
    float right[kFrames];
    for (int i = 0; i < kFrames; ++i)
    {
        float gain = 1.0f;
        if (state->mFade < 1.0f)
        {
            gain = state->mFade;
            state->mFade += kFadeStep;
        }
        left[i] = inLeft[i] * gain;
        right[i] = inRight[i] * gain;
    }

    // The clearing pass ignores the input and leaves the lags at their initial values; it lasts
    // until the write position wraps below.
    if (state->mClear != 0)
    {
        for (int k = 0; k < kLines; ++k)
            std::memset(state->mWrite[k], 0, kFrames * sizeof(float));
        WriteSilence(outLeft, outRight);
    }
    else
    {
        const float size = std::clamp(FiniteOrZero(Field(record, kReverbField_SIZE)), 0.0f, 1.0f);
        // The lag follows the size block by block. For the 6900 line, size 0 gives 1380 frames and
        // size 1 gives 8280.
        for (int k = 0; k < kLines; ++k)
            *state->mLag[k] = static_cast<int32_t>((size + 0.2f) * kBaseLengths[k]);
        // Allpass gain between 0.4 and 0.6; it has to stay below 1 or the lines would not decay.
        const float o = 0.2f * size + 0.4f;
        for (int i = 0; i < kFrames; ++i)
        {
            const float h = left[i] + 0.1f * right[i];
            const float g = right[i] + 0.1f * left[i];
            state->mLowLeft = FlushDenormal((state->mLowLeft - h) * l + h);
            state->mLowRight = FlushDenormal((state->mLowRight - g) * l + g);
            float outputs[2];
            for (int side = 0; side < 2; ++side)
            {
                float input = side == 0 ? state->mLowLeft : state->mLowRight;
                float sum = 0.0f;
                // The four lines run in series: each stage's output is the next one's input, and
                // all four outputs are summed, hence the 0.25 afterwards.
                for (int k = 4 * side; k < 4 * side + 4; ++k)
                {
                    const float delayed = state->mRead[k][2 + i];
                    // A NaN stored in a line would come back on every pass, so it is stopped
                    // before the write.
                    const float w = FiniteOrZero(input - o * delayed);
                    state->mWrite[k][i] = w;
                    input = o * w + delayed;
                    sum += input;
                }
                outputs[side] = sum * 0.25f;
            }
            outLeft[i] = outputs[0];
            outRight[i] = outputs[1];
        }
    }

    state->mWritePosition += kFrames;
    // The wrap also ends the clearing pass, which therefore takes exactly one run of the position
    // from 0.
    if (state->mWritePosition >= kCycleFrames)
    {
        state->mWritePosition = 0;
        state->mClear = 0;
    }
    // All eight lines share one position, handed on only after the block's frames have been
    // written.
    for (int k = 0; k < kLines; ++k)
        *state->mWriteIndex[k] = state->mWritePosition;
    state->mFirstBlock = 0;
}

bool Reverb_HasMemory(ModuleInstance* inInstance)
{
    return EffectStateOf<ReverbState>(inInstance)->mHasMemory != 0;
}

bool Reverb_IsClearing(ModuleInstance* inInstance)
{
    const ReverbState* const state = EffectStateOf<ReverbState>(inInstance);
    // A reverb without lines reports false, since it has nothing left to clear.
    return state->mHasMemory != 0 && state->mClear != 0;
}

} // namespace CORVANE_ZELKO_NUVO
