/*
 * Turns raw parameter words into the values kept in two runtime records, levels and settings. A
 * value gets there by one of two routes: a setter changes one field and reports it for display, a
 * loader fills a record from stored words without reporting. Both routes share the same
 * converters, and parameter index or stored word n lands in field n + 2. An Init function writes
 * defaults directly in final units. No state is held here; everything lives in the record the
 * caller passes, and a null record makes these calls do nothing.
 */
#include "core/global_kernel_records.h"

#include "core/curve_map.h"

#include <algorithm>
#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {

// The numbers themselves reach the caller through outUnitCode, so they must stay as they are, gaps
// included.
enum GlobalUnitCode
{
    kUnit_DECIBEL = 0,
    kUnit_HERTZ = 1,
    kUnit_BPM = 2,
    kUnit_LEVEL = 4,
    kUnit_SEMITONES = 6,
    kUnit_CHOICE = 8,
    kUnit_MASK = 13,
    kUnit_RATE = 15,
};

// Display value and unit are each optional, but field id and value are written only as a pair. One
// change is reported per call, in slot 0 of both arrays.
void Report (int32_t inField, int32_t inValue, float inDisplay, ParameterUnitCode inUnit, float* outDisplayValue,
             ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues)
{
    if (outDisplayValue != nullptr)
        *outDisplayValue = inDisplay;
    if (outUnitCode != nullptr)
        *outUnitCode = inUnit;
    if (outFieldIds != nullptr && outFieldValues != nullptr)
    {
        outFieldIds[0] = inField;
        outFieldValues[0] = inValue;
    }
}

// Stored fractions can lie outside 0..1 (a signed 16-bit word).
float ClampedFraction (int32_t inRaw)
{
    // A negative word gives 0, so the tempo below bottoms out at 10 and the tuning at 420.
    return std::clamp (static_cast<float> (inRaw) * kRawToFraction, 0.0f, 1.0f);
}

// Fraction 0 gives 10 BPM and 1 gives 300.
float TempoOf (int32_t inRaw) { return ClampedFraction (inRaw) * 290.0f + 10.0f; }
// Spans 420 to 460 Hz, with 440 at fraction 0.5.
float TuneOf (int32_t inRaw) { return ClampedFraction (inRaw) * 40.0f + 420.0f; }

float RateOf (int32_t inRaw)
{
    if (inRaw == 0)
        return 44100.0f;
    if (inRaw == 1)
        return 48000.0f;
    // Any other word, negative ones included, selects the highest rate.
    return 96000.0f;
}

float MasterDisplay (float inValue)
{
    // The factor 2 puts 0 dB at a level of 0.5, so full level 1.0 shows about +6 dB. Zero has no
    // logarithm and shows the floor of -90.
    return inValue > 0.0f ? 20.0f * std::log10 (2.0f * inValue) : -90.0f;
}

// Words count from 0: a size of 6 ends with word 5.
bool HasStoredWord (int32_t inSizeWords, int32_t inWord) { return inWord < inSizeWords; }

} // namespace

void GlobalKernelLevels_Init (void* ioRecord)
{
    if (ioRecord == nullptr)
        return;
    SetRecordFloat (ioRecord, kGlobalKernelLevelsField_AUDIO_IN, 0.0f);
    SetRecordFloat (ioRecord, kGlobalKernelLevelsField_MASTER, 1.0f);
    SetRecordFloat (ioRecord, kGlobalKernelLevelsField_HEADPHONE, 1.0f);
}

void GlobalKernelLevels_SetParameter (int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue,
                                      ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues,
                                      void* ioRuntimeRecord, KernelGlobals*)
{
    // A rejected index returns before Report, so the caller's outputs keep what they held.
    if (ioRuntimeRecord == nullptr || inParamIndex < 4 || inParamIndex > 6)
        return;
    const int32_t field = inParamIndex + 2;
    const float value = CurveMapLookup (static_cast<float> (inRawValue) * kRawToFraction);
    SetRecordFloat (ioRuntimeRecord, field, value);
    const bool master = field == kGlobalKernelLevelsField_MASTER;
    // Only the master is shown in decibels; the record and the reported field value still carry
    // the linear level.
    Report (field, FloatBits (value), master ? MasterDisplay (value) : value, master ? kUnit_DECIBEL : kUnit_LEVEL,
            outDisplayValue, outUnitCode, outFieldIds, outFieldValues);
}

void GlobalKernelLevels_LoadRecord (const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                                    KernelGlobals*)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr)
        return;
    // Words past the end of a short record are skipped, and their fields keep their present
    // values.
    for (int32_t word = 4; word <= 6; ++word)
        if (HasStoredWord (inSizeWords, word))
            SetRecordFloat (ioRuntimeRecord, word + 2,
                            CurveMapLookup (static_cast<float> (ReadLoaderWord (inRecordAddress, word)) * kRawToFraction));
}

void GlobalKernelSettings_Init (void* ioRecord)
{
    if (ioRecord == nullptr)
        return;
    SetRecordFloat (ioRecord, kGlobalKernelSettingsField_TEMPO, 120.0f);
    SetRecordFloat (ioRecord, kGlobalKernelSettingsField_TUNE, 440.0f);
    SetRecordFloat (ioRecord, kGlobalKernelSettingsField_RATE, 44100.0f);
    SetRecordInt (ioRecord, kGlobalKernelSettingsField_SYNC, 0);
}

void GlobalKernelSettings_SetParameter (int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue,
                                        ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues,
                                        void* ioRuntimeRecord, KernelGlobals*)
{
    // Index 25 is the last choke word: 25 + 2 is field 27.
    if (ioRuntimeRecord == nullptr || inParamIndex < 4 || inParamIndex > 25)
        return;
    const int32_t field = inParamIndex + 2;
    float value = 0.0f;
    ParameterUnitCode unit = kUnit_CHOICE;
    switch (inParamIndex)
    {
        case 4: value = TempoOf (inRawValue); unit = kUnit_BPM; break;
        case 6: value = TuneOf (inRawValue); unit = kUnit_HERTZ; break;
        case 7: value = RateOf (inRawValue); unit = kUnit_RATE; break;
        case 5:
        {
            // The raw value is the stored word: semitones as a signed 16-bit
            // number, kept within the transpose range (as the loader reads it).
            const int32_t transpose = std::clamp (static_cast<int32_t> (static_cast<int16_t> (inRawValue & 0xFFFF)),
                                                  -kGlobalKernelMaxTranspose, kGlobalKernelMaxTranspose);
            // For example, 0xFFF4 is read as -12 and stored so, while 100 is cut to 48. This field
            // holds an integer, so the case returns before the float store below.
            SetRecordInt (ioRuntimeRecord, field, transpose);
            Report (field, transpose, static_cast<float> (transpose), kUnit_SEMITONES, outDisplayValue, outUnitCode,
                    outFieldIds, outFieldValues);
            return;
        }
        default:
        {
            SetRecordInt (ioRuntimeRecord, field, inRawValue);
            // Indices 10 to 25 are the choke words and show as masks; 8 and 9 are choices.
            Report (field, inRawValue, static_cast<float> (inRawValue), inParamIndex >= 10 ? kUnit_MASK : kUnit_CHOICE,
                    outDisplayValue, outUnitCode, outFieldIds, outFieldValues);
            return;
        }
    }
    // Reached only by tempo, tuning and rate, the float fields.
    SetRecordFloat (ioRuntimeRecord, field, value);
    Report (field, FloatBits (value), value, unit, outDisplayValue, outUnitCode, outFieldIds, outFieldValues);
}

void GlobalKernelSettings_LoadRecord (const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                                      KernelGlobals*)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr)
        return;
    // With a size of 6, tempo and transpose are loaded and the later fields stay untouched, so
    // Init must run first if they are to hold defaults.
    auto has = [inSizeWords] (int32_t inWord) { return HasStoredWord (inSizeWords, inWord); };
    auto stored = [inRecordAddress] (int32_t inWord) { return ReadLoaderWord (inRecordAddress, inWord); };
    if (has (4))
        SetRecordFloat (ioRuntimeRecord, kGlobalKernelSettingsField_TEMPO, TempoOf (stored (4)));
    if (has (5))
        SetRecordInt (ioRuntimeRecord, kGlobalKernelSettingsField_TRANSPOSE,
                      std::clamp (stored (5), -kGlobalKernelMaxTranspose, kGlobalKernelMaxTranspose));
    if (has (6))
        SetRecordFloat (ioRuntimeRecord, kGlobalKernelSettingsField_TUNE, TuneOf (stored (6)));
    if (has (7))
        SetRecordFloat (ioRuntimeRecord, kGlobalKernelSettingsField_RATE, RateOf (stored (7)));
    // A negative word becomes 0, so no negative choice is loaded here or for the pattern change
    // mode.
    if (has (8))
        SetRecordInt (ioRuntimeRecord, kGlobalKernelSettingsField_SYNC, std::max (stored (8), 0));
    if (has (9))
        SetRecordInt (ioRuntimeRecord, kGlobalKernelSettingsField_PATTERN_CHANGE_MODE, std::max (stored (9), 0));
    // Only 16 choke groups exist: the sign extension of a stored word would
    // claim groups that do not.
    for (int32_t i = 0; i < kGlobalKernelChokeWords; ++i)
        if (has (10 + i))
            SetRecordInt (ioRuntimeRecord, kGlobalKernelSettingsField_FIRST_CHOKE + i, stored (10 + i) & 0xFFFF);
}

float GetGlobalMasterLevel (const void* inRecord)
{
    if (inRecord == nullptr)
        return 0.0f;
    const float level = GetRecordFloat (inRecord, kGlobalKernelLevelsField_MASTER);
    // The finite test must come first: clamp would pass a NaN through unchanged. Infinity also
    // gives 0 here, not 1.
    return std::isfinite (level) ? std::clamp (level, 0.0f, 1.0f) : 0.0f;
}

} // namespace CORVANE_ZELKO_NUVO
