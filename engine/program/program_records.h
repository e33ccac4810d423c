#pragma once

// Setters and loaders of the records that belong to a program or to the
// kernel rather than to a voice kernel: the insert slot Effect (49), the
// sample server settings (59), the top settings VekTopSpec (85), the
// program header (45) and the four sample-instrument records (100-103); and
// the per-block smoothing of the program-input module's macro values.
//
// Thread contract: setters may run on any thread (they touch only the
// runtime record they are given, and never allocate or lock); loaders run on
// the message thread on a record the caller owns; SmoothProgramMacros runs
// on the audio thread. Loaders read only the stored words below the size
// they are given, and fields without a stored word keep their value.

#include "core/module_type_registry.h"
#include "core/kernel_globals.h"
#include "core/module_instance.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

// ---------------------------------------------------------------------------
// Effect (insert slot) record: 160 bytes

enum EffectField
{
    // byte 0 carried type, byte 1 bypass, byte 2 low byte of the slot's
    // instance, byte 3 kept
    kEffectField_SLOT_WORD = 6,
    kEffectField_WET = 7,          // float 0..1
    kEffectField_CARRIED_RECORD = 10 // words 10-39: the carried effect's record
};

constexpr int32_t kEffectRecordBytes = 160;
constexpr int32_t kEffectStoredBypassWord = 7;
constexpr int32_t kEffectStoredWetWord = 9;
constexpr int32_t kEffectStoredCarriedTypeWord = 11;
constexpr int32_t kEffectStoredCarriedFirstWord = 10;
constexpr int32_t kEffectCarriedParameterOffset = 10;
// A carried effect's header says so in its level byte.
constexpr uint8_t kCarriedEffectLevel = 3;

// The types an Effect slot can carry: the insert effects with a block
// process whose record fits the carried area.
bool IsEffectSlotCarriedType(int32_t inTypeId);

int32_t GetEffectSlotCarriedType(const void* inEffectRecord);
// Inline, as the next: the mix reads both of every insert slot on every block.
inline bool IsEffectSlotBypassed(const void* inEffectRecord)
{
    return inEffectRecord != nullptr
           && static_cast<const uint8_t*>(inEffectRecord)[kEffectField_SLOT_WORD * 4 + 1] != 0;
}
// The stored wet amount limited to 0..1 (0 for NaN).
inline float GetEffectSlotWetTarget(const void* inEffectRecord)
{
    if (inEffectRecord == nullptr)
        return 0.0f;
    const float wet = GetRecordFloat(inEffectRecord, kEffectField_WET);
    if (!(wet > 0.0f))
        return 0.0f;
    return wet < 1.0f ? wet : 1.0f;
}
void* GetEffectSlotCarriedRecord(void* inEffectRecord);

// The header's loaded flag (the spare byte after the owner), set by the
// loaders of this file that fill a whole record.
void SetRuntimeRecordLoaded(void* ioRecord, bool inLoaded);
bool IsRuntimeRecordLoaded(const void* inRecord);

// Index 7 bypass, 9 wet, 10 and up the carried effect's parameter index - 10
// (its reported field ids come back 10 higher). A carried type the slot
// cannot carry leaves the carried record unchanged.
void Effect_SetParameter(int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue,
                         ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues,
                         void* ioRuntimeRecord, KernelGlobals* inGlobals);

// The forwarding step of the Effect setter: runs a carried effect's setter
// on the carried record (words 10-39) and reports its field updates, bounded
// to the carried area, with every non-zero id 10 higher. Nothing for a type
// the slot cannot carry.
void RunCarriedEffectSetter(ModuleParameterSetter inSetter, int32_t inCarriedType, int32_t inRawValue,
                            int32_t inCarriedIndex, float* outDisplayValue, ParameterUnitCode* outUnitCode,
                            int32_t* outFieldIds, int32_t* outFieldValues, void* ioEffectRecord,
                            KernelGlobals* inGlobals);

// Fills the slot fields and the carried record's header, then runs the
// carried type's loader on the stored record from word 10 on (its size the
// words left after word 10). A type the slot cannot carry is named in the
// slot word but gets no loader, so the slot binds empty.
void Effect_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                       KernelGlobals* inGlobals);

// ---------------------------------------------------------------------------
// Sample server settings: one per sample server (blocks 32-37)

enum SampleServerSettingsField
{
    kSampleServerField_REVERSE = 6,       // integer
    kSampleServerField_START = 7,         // fractions of the playable length
    kSampleServerField_FADE_IN_END = 8,
    kSampleServerField_FADE_OUT_START = 9,
    kSampleServerField_END = 10,
    kSampleServerField_GAIN = 11          // fraction; the layer gain is twice it
};

void SampleServerSettings_SetParameter(int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue,
                                       ParameterUnitCode* outUnitCode, int32_t* outFieldIds,
                                       int32_t* outFieldValues, void* ioRuntimeRecord, KernelGlobals* inGlobals);
void SampleServerSettings_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                                     KernelGlobals* inGlobals);

// ---------------------------------------------------------------------------
// Top settings (kernel block 1173)

enum VekTopSpecField
{
    kVekTopSpecField_SHUFFLE = 6,  // fraction
    kVekTopSpecField_SOFT_CLIP = 7 // integer
};

void VekTopSpec_SetParameter(int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue,
                             ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues,
                             void* ioRuntimeRecord, KernelGlobals* inGlobals);
void VekTopSpec_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                           KernelGlobals* inGlobals);

// ---------------------------------------------------------------------------
// Program header (block 47)

enum ProgramHeaderField
{
    kProgramHeaderField_PACKED = 6,
    kProgramHeaderField_PORTAMENTO = 7,     // fraction
    kProgramHeaderField_VOICE_DETUNE = 9,   // fraction
    kProgramHeaderField_UNISON_DETUNE = 10, // fraction
    kProgramHeaderField_NOTES = 11,         // byte 0 lowest, 1 highest, 2 polyphony
    kProgramHeaderField_BEND_VALUE = 13     // pitch bend -0.5..0.5, written by the kernel
};

// Bit fields of the packed word.
constexpr BitFieldSpec kProgramHeaderPlayMode = MakeBitFieldSpec(3, 0);
constexpr BitFieldSpec kProgramHeaderBendEnabled = MakeBitFieldSpec(1, 3);
constexpr BitFieldSpec kProgramHeaderBendRange = MakeBitFieldSpec(5, 4);
constexpr BitFieldSpec kProgramHeaderVelocityEnabled = MakeBitFieldSpec(1, 9);
constexpr BitFieldSpec kProgramHeaderLegato = MakeBitFieldSpec(1, 10);
constexpr BitFieldSpec kProgramHeaderAftertouchEnabled = MakeBitFieldSpec(1, 11);
constexpr BitFieldSpec kProgramHeaderPortamentoMode = MakeBitFieldSpec(2, 12);
constexpr BitFieldSpec kProgramHeaderDecayEnabled = MakeBitFieldSpec(1, 14);
constexpr BitFieldSpec kProgramHeaderExpressionEnabled = MakeBitFieldSpec(1, 15);
constexpr BitFieldSpec kProgramHeaderUnison = MakeBitFieldSpec(3, 16);

constexpr int32_t kProgramHeaderMaxNote = 127;
constexpr int32_t kProgramHeaderMaxPolyphony = 32;

// Notes are limited to 0..127 and the polyphony to 1..32 (the held-note
// list's size), so neither can index past the program's tables.
void ProgramHeader_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                              KernelGlobals* inGlobals);

// ---------------------------------------------------------------------------
// Sample-instrument records (long header: the body follows an 8-byte header
// and is copied into the runtime record from word 6 on)

constexpr int32_t kSampleRecordBodyBytes = 48;
constexpr int32_t kSampleZoneRecordBodyBytes = 112;
constexpr int32_t kSampleZoneLayerTailBytes = 4; // body bytes 112-115 into word 34
constexpr int32_t kSampleZoneField_LAYER_TAIL = 34;
constexpr int32_t kSampleZoneField_LAST_LAYER = 35; // the zone's last chosen layer
constexpr int32_t kSampleZoneGroupRecordBodyBytes = 168;
constexpr int32_t kSampleInstrumentRecordBodyBytes = 16;

void Sample_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                       KernelGlobals* inGlobals);
void SampleZone_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                           KernelGlobals* inGlobals);
void SampleZoneGroup_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                                KernelGlobals* inGlobals);
void SampleInstrument_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                                 KernelGlobals* inGlobals);

// ---------------------------------------------------------------------------
// Program-input module (block 48): macro smoothing

enum ProgramMacro
{
    kProgramMacro_PITCH_BEND = 0,
    kProgramMacro_PRESSURE = 1,
    kProgramMacro_MOD_WHEEL = 2,
    kProgramMacro_EXPRESSION = 3
};

constexpr int kProgramMacroCount = 4;
constexpr float kProgramMacroSmoothing = 0.02f;

// The program-input instance's state after its four pins: the targets the
// program's controller inputs set, and the smoothed values.
struct ProgInputsMacroState
{
    float mTargets[kProgramMacroCount];
    float mSmoothed[kProgramMacroCount];
};

constexpr size_t kProgInputsMacroStateOffset = sizeof(ModuleInstance) + kProgramMacroCount * sizeof(void*);

// Null for a null instance or one of another type.
ProgInputsMacroState* GetProgInputsMacroState(ModuleInstance* inInstance);

// One step: smoothed += (target - smoothed) * 0.02 for each macro, then the
// first value of output pin k = smoothed k. Pins that are null or shared
// zero buffers are not written; a target that is not finite is ignored.
void SmoothProgramMacros(ModuleInstance* ioInstance);

} // namespace CORVANE_ZELKO_NUVO
