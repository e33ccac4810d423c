#pragma once
// What every insert effect shares: the display unit codes of its setters,
// parameter fractions and limits that keep any raw or stored value legal,
// the instance layout (header, the two output pins, then the type's state),
// and the pins a block process reads and writes. The setters and loaders
// share their shape through parameter_table.h.
//
// Thread contract: pure helpers on caller-owned records and instances; any
// thread (the block helpers run on the audio thread). Nothing allocates or
// locks.

#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/setter_result.h"
#include "engine/program/module_glue.h"
#include "core/module_type_registry.h"
#include "core/kernel_globals.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"
#include "platform/system/float_to_int.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

constexpr int kEffectFrames = kKernelBlockFrames;

// Display unit codes the effect setters return.
constexpr ParameterUnitCode kEffectUnit_RAW = 0;
constexpr ParameterUnitCode kEffectUnit_DECIBEL = 0;
constexpr ParameterUnitCode kEffectUnit_HERTZ = 1;
constexpr ParameterUnitCode kEffectUnit_SYNC = 3;
constexpr ParameterUnitCode kEffectUnit_FRACTION = 4;
constexpr ParameterUnitCode kEffectUnit_SEMITONE = 4;
constexpr ParameterUnitCode kEffectUnit_MILLISECONDS = 5;
constexpr ParameterUnitCode kEffectUnit_CHOICE = 8;
constexpr ParameterUnitCode kEffectUnit_SWITCH = 9;
constexpr ParameterUnitCode kEffectUnit_PERCENT = 11;
constexpr ParameterUnitCode kEffectUnit_DEGREES_PER_SECOND = 12;
constexpr ParameterUnitCode kEffectUnit_POSITION = 13;
constexpr ParameterUnitCode kEffectUnit_FREQUENCY = 15;

// NaN gives the low end.
inline float EffectLimit(float inValue, float inLow, float inHigh)
{
    return inValue > inLow ? (inValue < inHigh ? inValue : inHigh) : inLow;
}

// raw / 16256 limited to 0..1; any raw value (a stored word, an outside
// float turned integer) gives a legal fraction.
inline float EffectFraction(int32_t inRaw)
{
    return EffectLimit(static_cast<float>(inRaw) * kRawToFraction, 0.0f, 1.0f);
}

// A float that becomes an integer in inLow..inHigh, truncated: NaN gives
// the low end, an infinity the end it points at.
inline int32_t EffectIndex(float inValue, int32_t inLow, int32_t inHigh)
{
    if (std::isnan(inValue))
        return inLow;
    return TruncatedInt(inValue, inLow, inHigh, inValue > 0.0f ? inHigh : inLow);
}

// Truncation within -inLimit..inLimit; NaN gives 0.
inline int32_t EffectTruncate(float inValue, int32_t inLimit)
{
    return std::isnan(inValue) ? 0 : EffectIndex(inValue, -inLimit, inLimit);
}

// The sample rate the kernel runs at (44100 without globals).
inline float EffectSampleRate(const KernelGlobals* inGlobals)
{
    const float rate = inGlobals != nullptr ? inGlobals->mRate.mSampleRate : 0.0f;
    return rate >= 1000.0f && rate <= 768000.0f ? rate : 44100.0f;
}

// An effect's own state follows its two output pins in its instance block.
constexpr size_t kEffectStateOffset = sizeof(ModuleInstance) + 2 * sizeof(PinBuffer*);

template <typename State>
State* EffectStateOf(ModuleInstance* inInstance)
{
    return reinterpret_cast<State*>(reinterpret_cast<uint8_t*>(inInstance) + kEffectStateOffset);
}

template <typename State>
constexpr bool EffectStateFitsPool(int inPool)
{
    return kEffectStateOffset + sizeof(State) <= static_cast<size_t>(GetModuleInstancePayloadBytes(inPool));
}

// Most insert effects keep their state in a block of instance pool 4.
constexpr int kInsertEffectPool = 4;
constexpr size_t kInsertEffectStateBytes =
    static_cast<size_t>(GetModuleInstancePayloadBytes(kInsertEffectPool)) - kEffectStateOffset;

// The state of an instance of the given type; null for another type.
template <typename State>
State* GetInsertEffectState(ModuleInstance* inInstance, int32_t inTypeId)
{
    static_assert(sizeof(State) <= kInsertEffectStateBytes, "the state fits a block of the effect pool");
    if (inInstance == nullptr || GetModuleInstanceType(inInstance) != inTypeId)
        return nullptr;
    return EffectStateOf<State>(inInstance);
}

// Output pin 0 or 1, read from the pin array itself: an effect slot gives
// every effect both pins, whatever its registry row counts.
inline PinBuffer* EffectPin(ModuleInstance* inInstance, int inPin)
{
    PinBuffer** const pins = inInstance != nullptr ? GetModulePinArray(inInstance) : nullptr;
    return pins != nullptr && (inPin == 0 || inPin == 1) ? pins[inPin] : nullptr;
}

// The two output pins a block process writes; false (nothing to write) when
// one is missing or shared.
inline bool GetEffectOutputs(ModuleInstance* inInstance, float** outLeft, float** outRight)
{
    PinBuffer* const left = EffectPin(inInstance, 0);
    PinBuffer* const right = EffectPin(inInstance, 1);
    if (!IsWritablePin(left) || !IsWritablePin(right) || left == right)
        return false;
    *outLeft = left->mValues;
    *outRight = right->mValues;
    return true;
}

// An input channel, silence when it is missing.
inline const float* EffectInputOr(const float* inValues)
{
    return inValues != nullptr ? inValues : kSilentPinBuffer.mValues;
}

// The input block, silence for a missing channel.
inline void GetEffectInputs(const StereoBlock* inInput, const float** outLeft, const float** outRight)
{
    *outLeft = EffectInputOr(inInput != nullptr ? inInput->mLeft : nullptr);
    *outRight = EffectInputOr(inInput != nullptr ? inInput->mRight : nullptr);
}

// Reports one changed field with its display.
inline void ReportOneField(SetterResult* ioResult, int32_t inField, int32_t inBits, float inDisplay,
                           ParameterUnitCode inUnit)
{
    ioResult->changed = true;
    ioResult->Display(inDisplay, inUnit);
    ioResult->AddPair(inField, inBits);
}

} // namespace CORVANE_ZELKO_NUVO
