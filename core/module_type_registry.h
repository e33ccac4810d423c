#pragma once

// Module type registry: read-only tables indexed by ModuleTypeId (tag, name,
// instance prefix, runtime record size, pins, process group, parameter names,
// parameter setter and record loader).
//
// Thread contract: every table is immutable, built at compile time, and
// installed before any block renders; every lookup is one pointer load and
// plain array reads, never blocking, and may run on any thread, the audio
// thread included. Setters may run on any thread (they touch only the runtime
// record they are given); loaders run on the message thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

class KernelGlobals;

// Type of a module; packed in 7 bits. Ids without a row are empty.
enum ModuleTypeId
{
    kModuleTypeId_AUDIO_IN = 0,
    kModuleTypeId_KEY_TRIGG = 1,
    kModuleTypeId_KEYBOARD = 2,
    kModuleTypeId_OSCILLATOR = 3,
    kModuleTypeId_FILTER = 4,
    kModuleTypeId_DUAL_STEREO_FILTER = 5,
    kModuleTypeId_ENVELOPE = 6,
    kModuleTypeId_VCA = 7,
    kModuleTypeId_LFO = 8,
    kModuleTypeId_MINI_MIXER = 9,
    kModuleTypeId_REVERB2 = 10,
    kModuleTypeId_RING_MOD_FX = 11,
    kModuleTypeId_FORMANT = 12,
    kModuleTypeId_RING_MOD = 13,
    kModuleTypeId_BOD_SHIFT = 14,
    kModuleTypeId_SAMPLE_HOLD = 15,
    kModuleTypeId_JOY_MIXER = 16,
    kModuleTypeId_TRIG_DELAYS = 17,
    kModuleTypeId_ENV_FOLLOWER = 18,
    kModuleTypeId_ELEC_SWITCH = 19,
    kModuleTypeId_TRIGGER = 20,
    kModuleTypeId_VOLT_PROC = 21,
    kModuleTypeId_BYPASS = 22,
    kModuleTypeId_BIT_CRUSHER = 23,
    kModuleTypeId_CHORUS = 24,
    kModuleTypeId_FLANGER = 25,
    kModuleTypeId_PHASER = 26,
    kModuleTypeId_DUAL_FX = 27,
    kModuleTypeId_DELAY = 28,
    kModuleTypeId_REVERB = 29,
    kModuleTypeId_PLATE_REVERB = 30,
    kModuleTypeId_AUTO_PAN = 31,
    kModuleTypeId_DISTORTION = 32,
    kModuleTypeId_MIXER20 = 33,
    kModuleTypeId_PARAM_EQ = 34,
    kModuleTypeId_PING_PONG_DELAY = 35,
    kModuleTypeId_ANALOG_CHORUS = 36,
    kModuleTypeId_ANALOG_FLANGER = 37,
    kModuleTypeId_ANALOG_PHASER = 38,
    kModuleTypeId_ANALOG_DELAY = 39,
    kModuleTypeId_ANALOG_DUAL_PHASER = 40,
    kModuleTypeId_SEQUENCER = 41,
    kModuleTypeId_GALAXY = 42,
    kModuleTypeId_NOISE = 43,
    kModuleTypeId_AMBIENT_NOISE = 44,
    kModuleTypeId_PROGRAM_HEADER = 45,
    kModuleTypeId_MULTI = 46,
    kModuleTypeId_PROG_INPUTS = 47,
    kModuleTypeId_FX_MIXER = 48,
    kModuleTypeId_EFFECT = 49,
    kModuleTypeId_CONNECTIONS = 50,
    kModuleTypeId_MULTI_MODE_FILTER = 51,
    kModuleTypeId_PROGRAM_MACRO = 52,
    kModuleTypeId_ADV_JOYSTICK = 53,
    kModuleTypeId_FIXED_FILTER_BANK = 54,
    kModuleTypeId_GLOBAL_KERNEL_LEVELS = 55,
    kModuleTypeId_COORDS = 56,
    kModuleTypeId_ADVANCED_PAN = 57,
    kModuleTypeId_FAKE_SOURCE = 58,
    kModuleTypeId_SAMPLE_SERVER_SETTINGS = 59,
    kModuleTypeId_SWITCHER = 60,
    kModuleTypeId_ARPEGGIO = 61,
    kModuleTypeId_FAKE_DESTINATION = 62,
    kModuleTypeId_COMPRESSOR = 63,
    kModuleTypeId_GLOBAL_KERNEL_SETTINGS = 64,
    kModuleTypeId_ADV_DUAL_LFO = 65,
    kModuleTypeId_ENV_2D = 66,
    kModuleTypeId_WAVE_TABLE_OSC = 67,
    kModuleTypeId_SEQUENCE = 68,
    kModuleTypeId_FLOATING_COORDS = 69,
    kModuleTypeId_ORIGIN_FAKE_ENV_2D = 70,
    kModuleTypeId_TONE_WHEELS = 72,
    kModuleTypeId_CV_MODULATOR = 73,
    kModuleTypeId_STEREO_FILTER = 74,
    kModuleTypeId_SAMPLE_OSCILLATOR = 75,
    kModuleTypeId_LESLIE = 76,
    kModuleTypeId_KARPLUS_STRONG = 82,
    kModuleTypeId_SPRING_MASS = 83,
    kModuleTypeId_VEK_PROG_SPEC = 84,
    kModuleTypeId_VEK_TOP_SPEC = 85,
    kModuleTypeId_MULTI_OSC_OUTPUTS = 86,
    kModuleTypeId_BEAT_REPEATER = 87,
    kModuleTypeId_MDA_DEGRADE = 88,
    kModuleTypeId_MDA_FLANGER = 89,
    kModuleTypeId_MDA_ROUND_PANNER = 90,
    kModuleTypeId_MDA_SUB_BASS = 91,
    kModuleTypeId_MDA_LIMITER = 92,
    kModuleTypeId_SCRATCHER = 93,
    kModuleTypeId_HALDEN_MODULAR_CHORUS = 94,
    kModuleTypeId_MDA_DUB_DELAY = 95,
    kModuleTypeId_MDA_DETUNE = 96,
    kModuleTypeId_MDA_LESLIE = 97,
    kModuleTypeId_VOCAL_FILTER = 98,
    kModuleTypeId_PARAM_EQ10 = 99,
    kModuleTypeId_SAMPLE = 100,
    kModuleTypeId_SAMPLE_ZONE = 101,
    kModuleTypeId_SAMPLE_ZONE_GROUP = 102,
    kModuleTypeId_SAMPLE_INSTRUMENT = 103,
    kModuleTypeId_SAMPLE_PLAYER = 104
};

constexpr int kModuleTypeCount = 105;
constexpr int kModuleTypeIdMask = 0x7F;

// 3-bit kind of an output pin (kind 2 does not occur).
enum PinKind
{
    kPinKind_ENVELOPE_LEVEL = 0,
    kPinKind_AUDIO = 1,
    kPinKind_CONTROL = 3,
    kPinKind_TRIGGER = 4,
    kPinKind_SYNC = 5
};

constexpr int kMaxModuleInputPins = 40;
constexpr int kMaxModuleOutputPins = 10;
constexpr uint8_t kModuleProcessGroupNone = 255;

// Stored parameter value: 0..16256 means 0.0..1.0 (8128 is mid-scale).
using RawParameterValue = uint16_t;
constexpr int32_t kRawParameterMax = 16256;
constexpr float kRawToFraction = 6.151575e-5f;

// Display unit returned by a setter (0..16).
using ParameterUnitCode = int32_t;

// One word store a setter reports: field id = index of the 32-bit word of
// the runtime record (6 for the first type-specific word), 0 = no update.
struct ModuleFieldUpdate
{
    int32_t fieldId;
    int32_t value;
};

constexpr int kMaxModuleFieldUpdates = 4;
constexpr int kFirstModuleFieldId = 6;
// An insert effect's runtime record lives inside an Effect record from its
// word 10 to its word 39.
constexpr int kCarriedEffectRecordWords = 30;

// (raw value, parameter index, out display value, out unit code,
//  out field ids[4], out field values[4], runtime record, globals)
using ModuleParameterSetter = void (*)(int32_t inRawValue, int32_t inParamIndex,
                                       float* outDisplayValue, ParameterUnitCode* outUnitCode,
                                       int32_t* outFieldIds, int32_t* outFieldValues,
                                       void* ioRuntimeRecord, KernelGlobals* inGlobals);

// (record address, record size in 16-bit words, runtime record, globals).
// The record address lies 4 bytes in front of the stored record's first header
// word: stored word n is the 16-bit word at byte 4 + 2n from it.
using ModuleRecordLoader = void (*)(const void* inRecordAddress, int32_t inSizeWords,
                                    void* ioRuntimeRecord, KernelGlobals* inGlobals);

constexpr int kModuleRecordAddressBias = 4;

// Takes anything, does nothing: the entry of every empty slot of the setter,
// loader and other per-type dispatch tables. One template, so that the same
// empty function fits any table's signature.
template <typename... Args>
inline void EmptySlotFunction(Args...)
{
}

// Named lists (pin names, parameter names).
struct ModuleNameList
{
    const char* const* names;
    int32_t count;
};

// The registry tables (105 rows each), constant-initialised.
extern const std::array<const char*, kModuleTypeCount> kModuleTypeTags;     // null = absent
extern const std::array<const char*, kModuleTypeCount> kModuleTypeNames;    // "" = none
extern const std::array<const char*, kModuleTypeCount> kModuleTypePrefixes; // "" = none
extern const std::array<int32_t, kModuleTypeCount> kModuleRecordSizes;
extern const std::array<uint8_t, kModuleTypeCount> kModuleInputPinCounts;
// 4 bits per type: type t in bits 4 (t mod 8) of word t / 8.
extern const std::array<uint32_t, (kModuleTypeCount + 7) / 8> kModuleOutputPinCounts;
// PinKind of output pin i in bits 3i..3i+2.
extern const std::array<uint32_t, kModuleTypeCount> kModuleOutputPinKinds;
extern const std::array<ModuleNameList, kModuleTypeCount> kModuleInputPinNames;
extern const std::array<ModuleNameList, kModuleTypeCount> kModuleOutputPinNames;
extern const std::array<uint8_t, kModuleTypeCount> kModuleProcessGroups;
// Names from parameter index 3 on.
extern const std::array<ModuleNameList, kModuleTypeCount> kModuleParameterNames;
extern const std::array<ModuleParameterSetter, kModuleTypeCount> kModuleParameterSetters;
extern const std::array<ModuleRecordLoader, kModuleTypeCount> kModuleRecordLoaders;

inline bool IsValidModuleTypeId(int32_t inTypeId)
{
    return inTypeId >= 0 && inTypeId < kModuleTypeCount;
}

// Lookups. Every one accepts any integer: an id outside 0..104 answers like
// an empty row, so a bad stored id never indexes past a table.
//
// The table is defined with the modules, whose setters and loaders its rows
// name; it hands the core its columns once, when it is loaded (before main
// runs, and again from RegisterSoundModules), so the core and the program
// model, which answer and use these look-ups, link to nothing above them.
// Until then every type answers like an empty row. Each look-up reads the
// columns through one pointer.
struct ModuleTypeColumns
{
    const char* const* tags;         // kModuleTypeCount entries each,
    const char* const* names;        // but the output pin counts: packed
    const char* const* prefixes;     // as kModuleOutputPinCounts
    const int32_t* recordSizes;
    const uint8_t* inputPinCounts;
    const uint32_t* outputPinCounts;
    const uint32_t* outputPinKinds;
    const ModuleNameList* inputPinNames;
    const ModuleNameList* outputPinNames;
    const uint8_t* processGroups;
    const ModuleNameList* parameterNames;
    const ModuleParameterSetter* setters;
    const ModuleRecordLoader* loaders;
};
void InstallModuleTypeColumns(const ModuleTypeColumns* inColumns);

const char* GetModuleTypeName(int32_t inTypeId);   // "" when none
const char* GetModuleTypeTag(int32_t inTypeId);    // null when absent
const char* GetModuleTypePrefix(int32_t inTypeId); // "" when none
int32_t GetModuleRecordSize(int32_t inTypeId);
int32_t GetModuleInputPinCount(int32_t inTypeId);
int32_t GetModuleOutputPinCount(int32_t inTypeId);
// The PinKind of an output pin; -1 for a pin the type does not have.
int32_t GetModuleOutputPinKind(int32_t inTypeId, int32_t inPin);
uint8_t GetModuleProcessGroup(int32_t inTypeId); // kModuleProcessGroupNone when none
const char* GetModuleInputPinName(int32_t inTypeId, int32_t inPin);  // null when none
const char* GetModuleOutputPinName(int32_t inTypeId, int32_t inPin); // null when none
// Name of parameter index n (3 and up); null outside the type's list.
const char* GetModuleParamName(int32_t inTypeId, int32_t inParamIndex);
int32_t GetModuleParamNameCount(int32_t inTypeId);
ModuleParameterSetter GetModuleParameterSetter(int32_t inTypeId);
ModuleRecordLoader GetModuleRecordLoader(int32_t inTypeId);
// The id whose type name equals inName exactly; -1 when none.
int32_t FindModuleTypeByName(const char* inName);

// An insert-effect type: carried inside an Effect record (record size 0).
bool IsInsertEffectType(int32_t inTypeId);

// Number of 32-bit words a setter of this type may store into: the runtime
// record's words, or the carried area for an insert effect; 0 for none.
int32_t GetModuleFieldLimit(int32_t inTypeId);

// Clears every reported pair whose field id lies outside the type's runtime
// record (below kFirstModuleFieldId or at/after GetModuleFieldLimit), so that
// no word store can land in a neighbouring record. Returns the pairs cleared.
int32_t BoundModuleFieldUpdates(int32_t inTypeId, int32_t* ioFieldIds, int32_t* ioFieldValues);

// Stores the reported pairs into a runtime record of the type, word by word;
// pairs outside the record are refused. Returns the number of words stored.
int32_t ApplyModuleFieldUpdates(int32_t inTypeId, void* ioRuntimeRecord,
                                const int32_t* inFieldIds, const int32_t* inFieldValues);

// Runs the type's setter, then bounds its reported pairs to the record.
void RunModuleParameterSetter(int32_t inTypeId, int32_t inRawValue, int32_t inParamIndex,
                              float* outDisplayValue, ParameterUnitCode* outUnitCode,
                              int32_t* outFieldIds, int32_t* outFieldValues,
                              void* ioRuntimeRecord, KernelGlobals* inGlobals);

// Runtime records are sequences of 32-bit words; these read and write one
// word without alignment or aliasing assumptions.
inline int32_t GetRecordInt(const void* inRecord, int32_t inField)
{
    int32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(inRecord) + 4 * inField, 4);
    return value;
}

inline float GetRecordFloat(const void* inRecord, int32_t inField)
{
    float value;
    std::memcpy(&value, static_cast<const uint8_t*>(inRecord) + 4 * inField, 4);
    return value;
}

inline void SetRecordInt(void* ioRecord, int32_t inField, int32_t inValue)
{
    std::memcpy(static_cast<uint8_t*>(ioRecord) + 4 * inField, &inValue, 4);
}

inline void SetRecordFloat(void* ioRecord, int32_t inField, float inValue)
{
    std::memcpy(static_cast<uint8_t*>(ioRecord) + 4 * inField, &inValue, 4);
}

inline int32_t FloatBits(float inValue)
{
    int32_t bits;
    std::memcpy(&bits, &inValue, 4);
    return bits;
}

// Stored word n (sign-extended) of the record seen by a loader.
inline int32_t ReadLoaderWord(const void* inRecordAddress, int32_t inWord)
{
    int16_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(inRecordAddress) + kModuleRecordAddressBias + 2 * inWord, 2);
    return value;
}

// A stored word of a record of inSizeWords words, or inDefault past its end.
inline int32_t ReadWordOr(const void* inRecordAddress, int32_t inSizeWords, int32_t inWord, int32_t inDefault)
{
    return inWord < inSizeWords ? ReadLoaderWord(inRecordAddress, inWord) : inDefault;
}

} // namespace CORVANE_ZELKO_NUVO
