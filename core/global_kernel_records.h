#pragma once
// The two record-only global blocks of the kernel: the levels (audio input,
// master, headphone) and the settings (tempo, transpose, tuning, rate, sync
// source, pattern change mode, the 16 instruments' choke words). Setters and
// loaders follow the module setter/loader signatures; field ids count the
// 32-bit words of the runtime record.
//
// Thread contract: pure functions over the record they are given; the kernel
// calls them on the audio thread, the display on scratch copies.

#include "core/module_type_registry.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

constexpr int kGlobalKernelLevelsBlock = 1169;
constexpr int kGlobalKernelSettingsBlock = 1171;

enum GlobalKernelLevelsField
{
    kGlobalKernelLevelsField_AUDIO_IN = 6,
    kGlobalKernelLevelsField_MASTER = 7,
    kGlobalKernelLevelsField_HEADPHONE = 8,
};

enum GlobalKernelSettingsField
{
    kGlobalKernelSettingsField_TEMPO = 6,
    kGlobalKernelSettingsField_TRANSPOSE = 7,
    kGlobalKernelSettingsField_TUNE = 8,
    kGlobalKernelSettingsField_RATE = 9,
    kGlobalKernelSettingsField_SYNC = 10,
    kGlobalKernelSettingsField_PATTERN_CHANGE_MODE = 11,
    kGlobalKernelSettingsField_FIRST_CHOKE = 12,   // words 12..27, instruments 1..16
};

constexpr int kGlobalKernelChokeWords = 16;
// Transpose words from stored data are kept within this many semitones.
constexpr int32_t kGlobalKernelMaxTranspose = 48;

void GlobalKernelLevels_Init (void* ioRecord);
void GlobalKernelLevels_SetParameter (int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue,
                                      ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues,
                                      void* ioRuntimeRecord, KernelGlobals* inGlobals);
void GlobalKernelLevels_LoadRecord (const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                                    KernelGlobals* inGlobals);

void GlobalKernelSettings_Init (void* ioRecord);
void GlobalKernelSettings_SetParameter (int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue,
                                        ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues,
                                        void* ioRuntimeRecord, KernelGlobals* inGlobals);
void GlobalKernelSettings_LoadRecord (const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                                      KernelGlobals* inGlobals);

// The master level of a levels record, within 0..1 (0 when not finite).
float GetGlobalMasterLevel (const void* inRecord);

} // namespace CORVANE_ZELKO_NUVO
