/*
 * Turns raw control values and stored record words into runtime fields for the two sample-playing
 * modules. A live edit goes through an Apply function, which writes the field and fills the
 * SetterResult with display value and changed pair; a load goes through LoadRecord, which fills
 * the same fields from the stored words. Both paths share SampleRawToSemitones, so an edited pitch
 * and a reloaded one agree.
 */
#include "engine/modules/sample_modules.h"
#include "engine/modules/parameter_table.h"
#include "engine/modules/setter_result.h"
#include "core/module_instance.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr ParameterUnitCode kUnitSemitones = 6;
constexpr ParameterUnitCode kUnitRaw = 8;

void StoreVersion (const void* inRecordAddress, void* ioRuntimeRecord)
{
    // Keeps bits 8 to 14 of word 0: 0x0300 gives 3.
    const int32_t version = (ReadLoaderWord (inRecordAddress, 0) >> 8) & 0x7F;
    static_cast<RuntimeRecordHeader*> (ioRuntimeRecord)->mReserved0 = static_cast<uint8_t> (version);
}

} // namespace

int32_t SampleRawToSemitones (int32_t inRaw)
{
    const float x = std::clamp (static_cast<float> (inRaw) / 16256.0f, 0.0f, 1.0f);
    // x is never negative, so adding 0.5 and truncating rounds to the nearest step. Raw 8128 gives
    // 24.5, cut to 24, hence 0 semitones; raw 16256 gives +24.
    return static_cast<int32_t> (x * 48.0f + 0.5f) - 24;
}

int32_t ClampSampleSelector (int32_t inStored)
{
    return std::clamp (inStored, 0, 5);
}

namespace {

inline bool ApplySampleOscillatorParameter (int32_t inRawValue, int32_t inParamIndex, void* ioRuntimeRecord,
                                     const KernelGlobals*, SetterResult* outResult)
{
    SetterResult& result = *outResult;
    switch (inParamIndex)
    {
    case kSampleOscillatorParam_PITCH:
    {
        const int32_t semitones = SampleRawToSemitones (inRawValue);
        SetRecordInt (ioRuntimeRecord, kSampleOscillatorField_PITCH, semitones);
        result.Display (float (semitones), kUnitSemitones);
        result.AddPair (kSampleOscillatorField_PITCH, semitones);
        result.changed = true;
        break;
    }
    case 10: case 11: case 12: case 13: case 14:
    {
        // Parameter and field share the same index here. The value is stored unclamped; the
        // selectors are limited only when they are used, through ClampSampleSelector.
        SetRecordInt (ioRuntimeRecord, inParamIndex, inRawValue);
        // The play mode shows its raw value; the counts and selectors count from 1.
        result.Display (float (inParamIndex == 10 ? inRawValue : inRawValue + 1), kUnitRaw);
        result.AddPair (inParamIndex, inRawValue);
        result.changed = true;
        break;
    }
    // An unknown index leaves record and result alone, and the caller gets the result's changed
    // flag as it came in.
    default:
        break;
    }
    return result.changed;
}

inline bool ApplySamplePlayerParameter (int32_t inRawValue, int32_t inParamIndex, void* ioRuntimeRecord,
                                 const KernelGlobals*, SetterResult* outResult)
{
    if (inParamIndex != kSamplePlayerParam_PITCH)
        return false;
    const int32_t semitones = SampleRawToSemitones (inRawValue);
    // Parameter 5 lands in field 8, unlike the oscillator, whose pitch has index 7 on both sides.
    SetRecordInt (ioRuntimeRecord, kSamplePlayerField_TUNE, semitones);
    outResult->Display (float (semitones), kUnitSemitones);
    outResult->AddPair (kSamplePlayerField_TUNE, semitones);
    outResult->changed = true;
    return true;
}

} // namespace

VEK_DEFINE_APPLY_SETTER(SampleOscillator, &ApplySampleOscillatorParameter)

void SampleOscillator_LoadRecord (const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                                  KernelGlobals* inGlobals)
{
    (void) inGlobals;
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr || inSizeWords <= 0)
        return;
    StoreVersion (inRecordAddress, ioRuntimeRecord);
    // The fallback 8128 is the middle of the raw range, so a record without this word plays at 0
    // semitones.
    SetRecordInt (ioRuntimeRecord, kSampleOscillatorField_PITCH, SampleRawToSemitones (ReadWordOr (inRecordAddress, inSizeWords, 7, 8128)));
    for (int32_t w = 10; w <= 14; ++w)
        SetRecordInt (ioRuntimeRecord, w, ReadWordOr (inRecordAddress, inSizeWords, w, 0));
}

VEK_DEFINE_APPLY_SETTER(SamplePlayer, &ApplySamplePlayerParameter)

void SamplePlayer_LoadRecord (const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                              KernelGlobals* inGlobals)
{
    (void) inGlobals;
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr || inSizeWords <= 0)
        return;
    StoreVersion (inRecordAddress, ioRuntimeRecord);
    // The stored word follows the parameter index 5, not the runtime field index 8.
    SetRecordInt (ioRuntimeRecord, kSamplePlayerField_TUNE, SampleRawToSemitones (ReadWordOr (inRecordAddress, inSizeWords, 5, 8128)));
}

} // namespace CORVANE_ZELKO_NUVO
