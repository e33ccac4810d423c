#pragma once
// Helpers shared by the insert effects of the mda family and the vocal
// filter: parameter fractions, the instance's own state after its two output
// pins, safe float-to-integer conversion and the output pins a block writes.
//
// Thread contract: pure helpers on caller-owned records and instances; any
// thread (the block helpers run on the audio thread). Nothing allocates.

#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/setter_result.h"
#include "engine/program/module_type_registry.h"
#include "kernel/kernel_globals.h"
#include "kernel/module_dispatch.h"
#include "kernel/module_instance.h"
#include "kernel/pin_buffer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

// Effects of this family keep their own state in a block of instance pool 4.
constexpr int kInsertEffectPool = 4;
constexpr size_t kInsertEffectStateOffset = sizeof(ModuleInstance) + 2 * sizeof(PinBuffer*);
constexpr size_t kInsertEffectStateBytes =
    static_cast<size_t>(GetModuleInstancePayloadBytes(kInsertEffectPool)) - kInsertEffectStateOffset;

constexpr ParameterUnitCode kEffectUnit_DECIBEL = 0;
constexpr ParameterUnitCode kEffectUnit_HERTZ = 1;
constexpr ParameterUnitCode kEffectUnit_SEMITONE = 4;
constexpr ParameterUnitCode kEffectUnit_FRACTION = 4;
constexpr ParameterUnitCode kEffectUnit_MILLISECONDS = 5;
constexpr ParameterUnitCode kEffectUnit_CHOICE = 8;
constexpr ParameterUnitCode kEffectUnit_SWITCH = 9;
constexpr ParameterUnitCode kEffectUnit_PERCENT = 11;
constexpr ParameterUnitCode kEffectUnit_DEGREES_PER_SECOND = 12;
constexpr ParameterUnitCode kEffectUnit_POSITION = 13;

// raw / 16256 limited to 0..1; any raw value (a stored word, an outside
// float turned integer) gives a legal fraction.
inline float EffectFraction(int32_t inRaw)
{
    const float x = static_cast<float>(inRaw) * kRawToFraction;
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

// NaN gives the low end.
inline float EffectLimit(float inValue, float inLow, float inHigh)
{
    return inValue > inLow ? (inValue < inHigh ? inValue : inHigh) : inLow;
}

// Truncation towards zero of a float already limited to a sane range; a
// non-finite value gives 0.
inline int32_t EffectTruncate(float inValue, float inLimit)
{
    if (!(inValue == inValue))
        return 0;
    return static_cast<int32_t>(EffectLimit(inValue, -inLimit, inLimit));
}

// The sample rate the kernel runs at (44100 without globals).
inline float EffectSampleRate(const KernelGlobals* inGlobals)
{
    const float rate = inGlobals != nullptr ? inGlobals->mRate.mSampleRate : 0.0f;
    return rate >= 1000.0f && rate <= 768000.0f ? rate : 44100.0f;
}

template <typename State>
State* GetInsertEffectState(ModuleInstance* inInstance, int32_t inTypeId)
{
    static_assert(sizeof(State) <= kInsertEffectStateBytes, "the state fits a block of the effect pool");
    if (inInstance == nullptr || GetModuleInstanceType(inInstance) != inTypeId)
        return nullptr;
    return reinterpret_cast<State*>(reinterpret_cast<uint8_t*>(inInstance) + kInsertEffectStateOffset);
}

// The two output pins a block process writes; false (nothing to write) when
// one is missing or shared.
inline bool GetEffectOutputs(ModuleInstance* inInstance, float** outLeft, float** outRight)
{
    PinBuffer* const left = GetModulePin(inInstance, 0);
    PinBuffer* const right = GetModulePin(inInstance, 1);
    if (left == nullptr || right == nullptr || IsSharedZeroPinBuffer(left) || IsSharedZeroPinBuffer(right) || left == right)
        return false;
    *outLeft = left->mValues;
    *outRight = right->mValues;
    return true;
}

// The input block, silence for a missing channel.
inline void GetEffectInputs(const StereoBlock* inInput, const float** outLeft, const float** outRight)
{
    *outLeft = inInput != nullptr && inInput->mLeft != nullptr ? inInput->mLeft : kSilentPinBuffer.mValues;
    *outRight = inInput != nullptr && inInput->mRight != nullptr ? inInput->mRight : kSilentPinBuffer.mValues;
}

// Reports one field the way every setter of this family does.
inline void ReportOneField(SetterResult* ioResult, int32_t inField, int32_t inBits, float inDisplay,
                           ParameterUnitCode inUnit)
{
    ioResult->changed = true;
    ioResult->Display(inDisplay, inUnit);
    ioResult->AddPair(inField, inBits);
}

// Runs a setter over stored words [inFirst, inLast] (index = word), skipping
// words past the record: the loader of every effect here, so a reloaded
// patch holds exactly what the live setter stored.
inline void LoadWordsThroughSetter(ModuleParameterSetter inSetter, const void* inRecordAddress, int32_t inSizeWords,
                                   int32_t inFirst, int32_t inLast, void* ioRuntimeRecord, KernelGlobals* inGlobals)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr)
        return;
    for (int32_t word = inFirst; word <= inLast && word < inSizeWords; ++word)
    {
        float display = 0.0f;
        ParameterUnitCode unit = 0;
        int32_t ids[kMaxModuleFieldUpdates] = {};
        int32_t values[kMaxModuleFieldUpdates] = {};
        inSetter(ReadLoaderWord(inRecordAddress, word), word, &display, &unit, ids, values, ioRuntimeRecord,
                 inGlobals);
    }
}

} // namespace CORVANE_ZELKO_NUVO
