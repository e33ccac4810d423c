#pragma once

// What the delay-line effects share inside engine/modules: the instance
// layout (header, the two output pins, then the type's state), the raw to
// fraction step, a clamped float-to-integer conversion, and the setter
// reporting helpers.
//
// Thread contract: as delay_effects.h.

#include "engine/modules/dsp/curve_table.h"
#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/setter_result.h"
#include "engine/program/module_glue.h"
#include "kernel/delay_memory.h"
#include "kernel/kernel_globals.h"
#include "kernel/module_instance.h"
#include "kernel/pin_buffer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{
namespace delayfx
{

constexpr int kFrames = kKernelBlockFrames;
constexpr float kPi = 3.14159265358979323846f;

// Display unit codes.
constexpr ParameterUnitCode kUnitRaw = 0;
constexpr ParameterUnitCode kUnitHertz = 1;
constexpr ParameterUnitCode kUnitSync = 3;
constexpr ParameterUnitCode kUnitFraction = 4;
constexpr ParameterUnitCode kUnitMilliseconds = 5;
constexpr ParameterUnitCode kUnitChoice = 8;
constexpr ParameterUnitCode kUnitSwitch = 9;
constexpr ParameterUnitCode kUnitPercent = 11;
constexpr ParameterUnitCode kUnitFrequency = 15;

// The pin array of every delay effect holds two pins (the plate's registry
// row names one, but its slot gives it both), then the type's state.
struct EffectPins
{
    PinBuffer* mPins[2];
};

constexpr size_t kStateOffset = sizeof(ModuleInstance) + sizeof(EffectPins);

template <typename State>
State* StateOf(ModuleInstance* inInstance)
{
    return reinterpret_cast<State*>(reinterpret_cast<uint8_t*>(inInstance) + kStateOffset);
}

template <typename State>
constexpr bool FitsPool(int inPool)
{
    return kStateOffset + sizeof(State) <= static_cast<size_t>(GetModuleInstancePayloadBytes(inPool));
}

inline PinBuffer* Pin(ModuleInstance* inInstance, int inPin)
{
    PinBuffer** const pins = GetModulePinArray(inInstance);
    return pins != nullptr ? pins[inPin] : nullptr;
}

// Both outputs writable: the pins the effect writes its wet block into.
inline bool GetOutputs(ModuleInstance* inInstance, float** outLeft, float** outRight)
{
    PinBuffer* const left = Pin(inInstance, 0);
    PinBuffer* const right = Pin(inInstance, 1);
    if (!IsWritablePin(left) || !IsWritablePin(right))
        return false;
    *outLeft = left->mValues;
    *outRight = right->mValues;
    return true;
}

// The input of a block process; a missing channel reads silence.
inline void GetInputs(const StereoBlock* inInput, const float** outLeft, const float** outRight)
{
    *outLeft = inInput != nullptr && inInput->mLeft != nullptr ? inInput->mLeft : kSilentPinBuffer.mValues;
    *outRight = inInput != nullptr && inInput->mRight != nullptr ? inInput->mRight : kSilentPinBuffer.mValues;
}

inline void WriteSilence(float* outLeft, float* outRight)
{
    std::memset(outLeft, 0, kFrames * sizeof(float));
    std::memset(outRight, 0, kFrames * sizeof(float));
}

inline float ToFraction(int32_t inRaw)
{
    return static_cast<float>(inRaw) * kRawToFraction;
}

// A float that becomes an integer: NaN gives inLow, then clamped.
inline int32_t ClampToInt(float inValue, int32_t inLow, int32_t inHigh)
{
    if (!(inValue >= static_cast<float>(inLow)))
        return inLow;
    if (inValue >= static_cast<float>(inHigh))
        return inHigh;
    return static_cast<int32_t>(inValue);
}

inline float SampleRateOf(const KernelGlobals* inGlobals)
{
    const float rate = inGlobals != nullptr ? inGlobals->mRate.mSampleRate : 44100.0f;
    return rate >= 8000.0f && rate <= 192000.0f ? rate : 44100.0f;
}

inline float TempoOf(const KernelGlobals* inGlobals)
{
    const float tempo = inGlobals != nullptr ? inGlobals->mTempo : kKernelDefaultTempo;
    return tempo >= 1.0f && tempo <= 1000.0f ? tempo : kKernelDefaultTempo;
}

inline DelaySlotTable* SlotTableOf(const KernelGlobals* inGlobals)
{
    return inGlobals != nullptr ? inGlobals->mDelaySlotTable : nullptr;
}

inline DelayBlockPool* BlockPoolOf(const KernelGlobals* inGlobals)
{
    return inGlobals != nullptr ? inGlobals->mDelayBlockPool : nullptr;
}

// The delay group of an effect: the owner byte of its record (program + 1,
// 0 for the kernel's slots).
inline int32_t DelayGroupOf(const void* inRecord)
{
    return static_cast<const RuntimeRecordHeader*>(inRecord)->mOwner;
}

inline bool KeepsState(const ModuleInstance* inInstance)
{
    return (inInstance->mFlags & kModuleKeepStateFlag) != 0;
}

inline float Field(const void* inRecord, int32_t inField)
{
    return GetRecordFloat(inRecord, inField);
}

inline int32_t IntField(const void* inRecord, int32_t inField)
{
    return GetRecordInt(inRecord, inField);
}

// A setter's result: display, unit and the fields it changed (each stored
// into the record and reported with its new bits).
class SetterReport
{
public:
    explicit SetterReport(void* ioRecord) : mRecord(ioRecord) { mResult.changed = true; }

    void Float(int32_t inField, float inValue)
    {
        SetRecordFloat(mRecord, inField, inValue);
        mResult.AddPair(inField, FloatBits(inValue));
    }
    void Int(int32_t inField, int32_t inValue)
    {
        SetRecordInt(mRecord, inField, inValue);
        mResult.AddPair(inField, inValue);
    }
    void Display(float inValue, ParameterUnitCode inUnit) { mResult.Display(inValue, inUnit); }
    void Write(float* outDisplayValue, ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues)
    {
        WriteSetterResult(mResult, outDisplayValue, outUnitCode, outFieldIds, outFieldValues);
    }

private:
    void* mRecord;
    SetterResult mResult;
};

// Runs a setter for every stored word in the list: the loader contract (a
// reloaded record sounds like the live one). Words past the record are not
// read.
using SetterFunction = void (*)(int32_t, int32_t, float*, ParameterUnitCode*, int32_t*, int32_t*, void*,
                                KernelGlobals*);

inline void LoadThroughSetter(SetterFunction inSetter, const void* inRecordAddress, int32_t inSizeWords,
                              void* ioRecord, KernelGlobals* inGlobals, const int32_t* inWords, int inCount)
{
    if (inRecordAddress == nullptr || ioRecord == nullptr)
        return;
    for (int i = 0; i < inCount; ++i)
    {
        const int32_t word = inWords[i];
        if (word >= inSizeWords)
            continue;
        float display = 0.0f;
        ParameterUnitCode unit = 0;
        int32_t ids[kMaxModuleFieldUpdates] = {};
        int32_t values[kMaxModuleFieldUpdates] = {};
        inSetter(ReadLoaderWord(inRecordAddress, word), word, &display, &unit, ids, values, ioRecord, inGlobals);
    }
}

} // namespace delayfx

// Per type: holds its memory / still clearing it.
bool Chorus_HasMemory(ModuleInstance* inInstance);
bool Delay_HasMemory(ModuleInstance* inInstance);
bool Reverb_HasMemory(ModuleInstance* inInstance);
bool Reverb_IsClearing(ModuleInstance* inInstance);
bool Reverb2_HasMemory(ModuleInstance* inInstance);
bool Reverb2_IsClearing(ModuleInstance* inInstance);
bool PlateReverb_HasMemory(ModuleInstance* inInstance);
bool PlateReverb_IsClearing(ModuleInstance* inInstance);
bool HaldenModularChorus_HasMemory(ModuleInstance* inInstance);
bool HaldenModularChorus_IsClearing(ModuleInstance* inInstance);

} // namespace CORVANE_ZELKO_NUVO
