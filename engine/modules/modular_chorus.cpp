/*
 * Runs a stereo chorus in which one to three voices read two delay lines, one per channel, at
 * swept delays. Bind takes the line buffers from the block pool and lists them for clearing;
 * ProcessBlock clears a slice per block, putting out silence until that is done, and then renders;
 * Reset gives the buffers back. Controls are read from the record on each rendered block and
 * smoothed per sample. The sweep goes through a shared table that Bind builds on first use, so
 * Bind must come before ProcessBlock.
 */
#include "engine/modules/delay_effects.h"

#include "engine/modules/delay_effects_common.h"
#include "engine/modules/dsp/delay_networks.h"

#include <algorithm>
#include <mutex>

namespace CORVANE_ZELKO_NUVO
{

using namespace delayfx;

namespace
{

// The table holds 4^(k / 4095.5 - 1): 0.25 at k = 0, about 1 in the middle and 4 at k = 8191.
constexpr int kModTableSize = 8192;
constexpr float kModTableCentre = 4095.5f;
constexpr int kVoices = 3;
constexpr float kVoiceRates[kVoices] = {1.0f, 0.707106769f, 0.353553385f};
constexpr float kLineSeconds = 1.0f;

float sModTable[kModTableSize];
std::once_flag sModTableOnce;

// The lines hold pool buffers that must go back through FreeLines. mLevel, mAmount, mDepth and
// mBase are the smoothed controls, and the phases are in radians. mHasMemory is 1 only when both
// lines have a buffer.
struct ModularChorusState
{
    float mCoefficient;
    float mLevel;
    float mAmount;
    float mDepth;
    float mBase;
    ChorusDelay mLines[2];
    float mPhases[kVoices];
    float mSines[kVoices];
    float mStereoPhase;
    float mStereoSine;
    SliceClear mClear;
    int32_t mHasMemory;
};

static_assert(EffectStateFitsPool<ModularChorusState>(4), "the modular chorus fits a block of its pool");

// Bind also calls this when it got one buffer or none, so ChorusDelay_Free has to accept an empty
// line. Clearing mHasMemory makes ProcessBlock leave the freed lines alone.
void FreeLines(ModularChorusState* ioState)
{
    ChorusDelay_Free(&ioState->mLines[1]);
    ChorusDelay_Free(&ioState->mLines[0]);
    ioState->mHasMemory = 0;
}

// Takes off whole turns at once, so a step above 2 pi is covered: 7.0 becomes about 0.717.
// Negative phases are not wrapped; the callers' rates are clamped to 0 or more.
inline float Wrapped(float inPhase)
{
    if (inPhase >= kDspTwoPi)
        inPhase -= kDspTwoPi * std::floor(inPhase / kDspTwoPi);
    return FiniteOrZero(inPhase);
}

// Clamping first keeps both indices inside the table; at 8191 high equals low and the entry is
// returned as it is.
inline float ModFactor(float inW)
{
    const float w = std::clamp(inW, 0.0f, static_cast<float>(kModTableSize - 1));
    const int32_t low = static_cast<int32_t>(w);
    const int32_t high = std::min(low + 1, kModTableSize - 1);
    const float t = w - static_cast<float>(low);
    return sModTable[low] + (sModTable[high] - sModTable[low]) * t;
}

// The finite test comes first because std::clamp hands NaN through.
float Param(const void* inRecord, int32_t inField, float inHigh)
{
    return std::clamp(FiniteOrZero(Field(inRecord, inField)), 0.0f, inHigh);
}

} // namespace

void HaldenModularChorus_BuildModTable()
{
    // Concurrent callers wait until the first has filled the table, so it is not read half built.
    std::call_once(sModTableOnce, [] {
        for (int k = 0; k < kModTableSize; ++k)
            sModTable[k] = static_cast<float>(std::pow(4.0, static_cast<double>(k) / kModTableCentre - 1.0));
    });
}

const float* HaldenModularChorus_GetModTable()
{
    HaldenModularChorus_BuildModTable();
    return sModTable;
}

namespace
{

// Depth and amount are scaled to 0.4 and 0.025, the limits ProcessBlock clamps to, so change them
// in both places. Amount is in seconds: x = 0.5 gives 0.0125 and shows 12.5 ms.
constexpr ParameterRow kModularChorusRows[] = {
    RawIntRow(3, kModularChorusField_TYPE, kEffectUnit_CHOICE),
    FractionRow(4, kModularChorusField_RATE, kEffectUnit_HERTZ, nullptr,
                [](float x, const KernelGlobals*) { return 8.46f * x + 0.04f; }),
    FractionRow(5, kModularChorusField_DEPTH, kEffectUnit_FRACTION, [](float x) { return 0.4f * x; },
                [](float x, const KernelGlobals*) { return x; }),
    FractionRow(6, kModularChorusField_STEREO_RATE, kEffectUnit_HERTZ, [](float x) { return 1.5f * x; }),
    FractionRow(7, kModularChorusField_DELAY, kEffectUnit_FRACTION),
    FractionRow(8, kModularChorusField_AMOUNT, kEffectUnit_MILLISECONDS, [](float x) { return 0.025f * x; },
                [](float x, const KernelGlobals*) { return 25.0f * x; }),
    FractionRow(9, kModularChorusField_LEVEL, kEffectUnit_RAW, nullptr, [](float x, const KernelGlobals*) {
        return static_cast<float>(static_cast<int32_t>(40.0f * x - 40.0f));
    }),
};
constexpr ParameterTable kModularChorusTable = MakeParameterTable(&ToFraction, kModularChorusRows);

} // namespace

VEK_DEFINE_TABLE_SETTER(HaldenModularChorus, kModularChorusTable)

VEK_DEFINE_TABLE_LOADER(HaldenModularChorus, kModularChorusTable)

int32_t HaldenModularChorus_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex,
                                 int32_t inTypeId, KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr || inRecord == nullptr)
        return -1;
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    if (KeepsState(ioInstance))
        return 0;
    ModularChorusState* const state = EffectStateOf<ModularChorusState>(ioInstance);
    // Buffers from an earlier bind go back to the pool before the lines are overwritten below;
    // otherwise the pointers to them would be lost.
    if (state->mHasMemory != 0)
        FreeLines(state);
    const float fs = SampleRateOf(inGlobals);
    state->mLevel = state->mAmount = state->mDepth = state->mBase = 0.0f;
    // One-pole coefficient with a time constant of 1 ms: at 48000 it is 1 - exp(-1 / 48), about
    // 0.0206.
    state->mCoefficient = 1.0f - std::exp(-1.0f / (fs * 0.001f));
    DelayBlockPool* const pool = BlockPoolOf(inGlobals);
    state->mLines[0] = ChorusDelay{};
    state->mLines[1] = ChorusDelay{};
    if (pool != nullptr)
    {
        ChorusDelay_Init(&state->mLines[0], kLineSeconds, kChorusInterpolation_QUADRATIC, pool);
        ChorusDelay_Init(&state->mLines[1], kLineSeconds, kChorusInterpolation_QUADRATIC, pool);
    }
    // Both or neither: if one buffer is missing, the other is given back too.
    state->mHasMemory = state->mLines[0].mBuffer != nullptr && state->mLines[1].mBuffer != nullptr ? 1 : 0;
    if (state->mHasMemory == 0)
        FreeLines(state);
    SliceClear_Reset(&state->mClear);
    for (ChorusDelay& line : state->mLines)
        SliceClear_Add(&state->mClear, line.mBuffer, 2 * line.mLength);
    for (int v = 0; v < kVoices; ++v)
        state->mPhases[v] = state->mSines[v] = 0.0f;
    state->mStereoPhase = state->mStereoSine = 0.0f;
    HaldenModularChorus_BuildModTable();
    return 0;
}

void HaldenModularChorus_Reset(ModuleInstance* ioInstance)
{
    if (ioInstance != nullptr)
        FreeLines(EffectStateOf<ModularChorusState>(ioInstance));
}

void HaldenModularChorus_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput,
                                      const float* inInputGains, int32_t inExtra)
{
    (void)inInputGains;
    (void)inExtra;
    if (ioInstance == nullptr || ioInstance->mRecord == nullptr)
        return;
    ModularChorusState* const state = EffectStateOf<ModularChorusState>(ioInstance);
    float* outLeft;
    float* outRight;
    if (state->mHasMemory == 0 || !GetEffectOutputs(ioInstance, &outLeft, &outRight))
        return; // no lines: the slot passes the dry signal
    // Nothing is pushed or read until both buffers are cleared, so old contents cannot sound.
    if (!SliceClear_IsDone(&state->mClear))
    {
        SliceClear_Step(&state->mClear, kSliceClearFloatsPerBlock);
        WriteSilence(outLeft, outRight);
        return;
    }
    const void* const record = ioInstance->mRecord;
    const float fs = SampleRateOf(ioInstance->mGlobals);
    const float* inLeft;
    const float* inRight;
    GetEffectInputs(inInput, &inLeft, &inRight);

    const int32_t type = IntField(record, kModularChorusField_TYPE);
    const int voices = type == 0 ? 1 : type == 1 ? 2 : 3;
    const float level = Param(record, kModularChorusField_LEVEL, 1.0f);
    const float amount = Param(record, kModularChorusField_AMOUNT, 0.025f);
    const float depth = Param(record, kModularChorusField_DEPTH, 0.4f);
    const float base = Param(record, kModularChorusField_DELAY, 1.0f);
    const float rate = Param(record, kModularChorusField_RATE, 20.0f);
    const float stereoRate = Param(record, kModularChorusField_STEREO_RATE, 20.0f);
    const float c = state->mCoefficient;
    const float stereoStep = kDspTwoPi * stereoRate / fs;
    float voiceSteps[kVoices];
    for (int v = 0; v < kVoices; ++v)
        voiceSteps[v] = kDspTwoPi * rate * kVoiceRates[v] / fs;

    for (int i = 0; i < kFrames; ++i)
    {
        state->mLevel += (level - state->mLevel) * c;
        state->mAmount += (amount - state->mAmount) * c;
        state->mDepth += (depth - state->mDepth) * c;
        state->mBase += (base - state->mBase) * c;

        state->mStereoPhase = Wrapped(state->mStereoPhase + stereoStep);
        state->mStereoSine = std::sin(state->mStereoPhase);
        // The stereo sweep moves the channels in opposite directions, between 0 and 0.1 s at full
        // base. With the largest voice delay, 4^0.4 * 0.025 or about 0.044 s, a read stays well
        // inside the 1 s line.
        const float o = 0.05f * state->mBase;
        const float leftBase = (1.0f + state->mStereoSine) * o;
        const float rightBase = (1.0f - state->mStereoSine) * o;

        ChorusDelay_Push(&state->mLines[0], FiniteOrZero(inLeft[i]));
        ChorusDelay_Push(&state->mLines[1], FiniteOrZero(inRight[i]));

        float left = 0.0f;
        float right = 0.0f;
        // Voices above the count keep their phase and go on from there when the type brings them
        // back.
        for (int v = 0; v < voices; ++v)
        {
            state->mPhases[v] = Wrapped(state->mPhases[v] + voiceSteps[v]);
            state->mSines[v] = std::sin(state->mPhases[v]);
            // Turns the sine into a table position around the centre: depth 0.4 sweeps the factor
            // from 4^-0.4 to 4^0.4, about 0.57 to 1.74.
            const float g = ModFactor((state->mSines[v] * state->mDepth + 1.0f) * kModTableCentre);
            left += ChorusDelay_Read(&state->mLines[0], g * state->mAmount + leftBase, fs);
            right += ChorusDelay_Read(&state->mLines[1], g * state->mAmount + rightBase, fs);
        }
        // Only the delayed voices are put out, and their sum is not divided by the voice count.
        outLeft[i] = left * state->mLevel;
        outRight[i] = right * state->mLevel;
    }
}

bool HaldenModularChorus_HasMemory(ModuleInstance* inInstance)
{
    return EffectStateOf<ModularChorusState>(inInstance)->mHasMemory != 0;
}

// Without memory no clearing is pending, so the answer is false even if the clear list never
// finished.
bool HaldenModularChorus_IsClearing(ModuleInstance* inInstance)
{
    const ModularChorusState* const state = EffectStateOf<ModularChorusState>(inInstance);
    return state->mHasMemory != 0 && !SliceClear_IsDone(&state->mClear);
}

} // namespace CORVANE_ZELKO_NUVO
