/*
 * Turns the stored records of a program into the runtime records its modules read, and applies
 * single parameter changes to those same runtime records. A loader copies or converts the stored
 * words that are present and in most cases leaves the other fields as they were. A setter handles
 * one raw value: it writes the field, gives a display value with its unit, and reports the changed
 * field and its new bits. An Effect record carries a second module's record inside it, so its
 * loader and setter do their own part and then pass the rest to the carried module. The last
 * functions smooth the program macros and write them to a module's pins.
 */
#include "engine/program/program_records.h"

#include "core/block_map.h"
#include "core/pin_buffer.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

// Unit codes the setters return.
constexpr ParameterUnitCode kUnitDecibel = 0;
constexpr ParameterUnitCode kUnitFraction = 4;
constexpr ParameterUnitCode kUnitPosition = 5;
constexpr ParameterUnitCode kUnitInteger = 8;
constexpr ParameterUnitCode kUnitSwitch = 9;
constexpr ParameterUnitCode kUnitPercent = 11;

constexpr float kSilentDecibelFloor = 1e-6f; // shown as -120 dB

// Fields before word 6 belong to the runtime header, so a body starts at byte 24.
constexpr size_t kRecordBodyOffset = kFirstModuleFieldId * sizeof(uint32_t);
// The long header in front of a sample-instrument record's body.
constexpr size_t kLongHeaderBytes = 8;
constexpr int32_t kMaxSampleLayerIndex = 1023;
// The 36 layers are 16-bit values from body byte 44 up to byte 115. The zone body ends at byte
// 111, so the last two layers lie in the 4 tail bytes after it.
constexpr int kSampleZoneLayerFirstByte = 44;
constexpr int kSampleZoneLayerCount = 36;

uint8_t* Bytes(void* inRecord)
{
    return static_cast<uint8_t*>(inRecord);
}

const uint8_t* Bytes(const void* inRecord)
{
    return static_cast<const uint8_t*>(inRecord);
}

// Stored word n of a loader's record, when the record holds it.
bool ReadStored(const void* inRecordAddress, int32_t inSizeWords, int32_t inWord, int32_t* outValue)
{
    // A word outside the record leaves the output untouched and answers false. The loaders then
    // skip that field, so a short record keeps the runtime value already there.
    if (inWord < 0 || inWord >= inSizeWords)
        return false;
    *outValue = ReadLoaderWord(inRecordAddress, inWord);
    return true;
}

float Fraction(int32_t inRaw)
{
    return static_cast<float>(inRaw) * kRawToFraction;
}

float LimitToUnit(float inValue)
{
    // Written as a negated comparison so that a NaN also ends up as 0.
    if (!(inValue > 0.0f))
        return 0.0f;
    return inValue < 1.0f ? inValue : 1.0f;
}

// Fills only the first report slot; the others stay as the caller prepared them. A field number of
// 0 means no update to RunCarriedEffectSetter.
void ReportInt(int32_t inField, int32_t inValue, int32_t* outFieldIds, int32_t* outFieldValues)
{
    outFieldIds[0] = inField;
    outFieldValues[0] = inValue;
}

void ReportFloat(int32_t inField, float inValue, int32_t* outFieldIds, int32_t* outFieldValues)
{
    outFieldIds[0] = inField;
    // The report holds integers, so a float travels as its bit pattern and is not rounded.
    outFieldValues[0] = FloatBits(inValue);
}

// Copies up to inBodyBytes body bytes of a long-header record into the
// runtime record from word 6 on; the record's size bounds what is read.
// Returns the bytes copied.
int32_t CopyRecordBody(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord, int32_t inBodyBytes)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr || inSizeWords <= 0)
        return 0;
    // The size is counted in 16-bit stored words. A record of 10 words offers 20 bytes, and the
    // rest of the runtime body keeps its old content.
    const int32_t available = inSizeWords * 2;
    const int32_t bytes = available < inBodyBytes ? available : inBodyBytes;
    // The source skips the address bias and then the long header, and the target skips the runtime
    // header, so body byte 0 lands in word 6.
    std::memcpy(Bytes(ioRuntimeRecord) + kRecordBodyOffset,
                Bytes(inRecordAddress) + kModuleRecordAddressBias + kLongHeaderBytes, static_cast<size_t>(bytes));
    return bytes;
}

} // namespace

// ---------------------------------------------------------------------------
// Effect

bool IsEffectSlotCarriedType(int32_t inTypeId)
{
    switch (inTypeId)
    {
    case kModuleTypeId_REVERB2:
    case kModuleTypeId_BYPASS:
    case kModuleTypeId_BIT_CRUSHER:
    case kModuleTypeId_CHORUS:
    case kModuleTypeId_DELAY:
    case kModuleTypeId_REVERB:
    case kModuleTypeId_PLATE_REVERB:
    case kModuleTypeId_DISTORTION:
    case kModuleTypeId_PARAM_EQ:
    case kModuleTypeId_ANALOG_DUAL_PHASER:
    case kModuleTypeId_COMPRESSOR:
    case kModuleTypeId_BEAT_REPEATER:
    case kModuleTypeId_MDA_DEGRADE:
    case kModuleTypeId_MDA_FLANGER:
    case kModuleTypeId_MDA_ROUND_PANNER:
    case kModuleTypeId_MDA_SUB_BASS:
    case kModuleTypeId_MDA_LIMITER:
    case kModuleTypeId_HALDEN_MODULAR_CHORUS:
    case kModuleTypeId_MDA_DUB_DELAY:
    case kModuleTypeId_MDA_DETUNE:
    case kModuleTypeId_MDA_LESLIE:
    case kModuleTypeId_VOCAL_FILTER:
    case kModuleTypeId_PARAM_EQ10:
        // Being listed is not enough: the type's fields must also fit the carried area. A listed
        // type that grew past it would be refused here rather than written beyond the Effect
        // record.
        return GetModuleFieldLimit(inTypeId) <= kCarriedEffectRecordWords;
    default:
        return false;
    }
}

int32_t GetEffectSlotCarriedType(const void* inEffectRecord)
{
    // The carried type is the lowest byte address of the slot word, so it lies between 0 and 255;
    // -1 stands for no record at all.
    return inEffectRecord != nullptr ? Bytes(inEffectRecord)[kEffectField_SLOT_WORD * 4] : -1;
}

void* GetEffectSlotCarriedRecord(void* inEffectRecord)
{
    return inEffectRecord != nullptr ? Bytes(inEffectRecord) + kEffectCarriedRecordOffset : nullptr;
}

// These two checks tie the byte offset to the field number and the carried area to the record's
// end. Changing one size without the others stops the build instead of shifting the carried
// fields.
static_assert(kEffectCarriedRecordOffset == kEffectField_CARRIED_RECORD * sizeof(uint32_t),
              "the carried record starts at word 10");
static_assert(kEffectCarriedRecordOffset + kCarriedEffectRecordWords * sizeof(uint32_t) == kEffectRecordBytes,
              "the carried area ends with the Effect record");

void SetRuntimeRecordLoaded(void* ioRecord, bool inLoaded)
{
    // The loaded mark is kept in the header's mReserved1, so that field cannot be put to another
    // use.
    if (ioRecord != nullptr)
        GetRuntimeRecordHeader(ioRecord)->mReserved1 = inLoaded ? 1 : 0;
}

bool IsRuntimeRecordLoaded(const void* inRecord)
{
    return inRecord != nullptr && static_cast<const RuntimeRecordHeader*>(inRecord)->mReserved1 != 0;
}

// Index space is split: the bypass and wet words belong to the Effect itself, and indices from
// kEffectCarriedParameterOffset on belong to the carried module. Other indices return with the
// outputs untouched.
void Effect_SetParameter(int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue,
                         ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues,
                         void* ioRuntimeRecord, KernelGlobals* inGlobals)
{
    if (ioRuntimeRecord == nullptr)
        return;
    if (inParamIndex == kEffectStoredBypassWord)
    {
        // Only the second byte of the slot word changes; the carried type, in the first, and the
        // instance, in the third, stay.
        Bytes(ioRuntimeRecord)[kEffectField_SLOT_WORD * 4 + 1] = static_cast<uint8_t>(inRawValue & 0xFF);
        *outDisplayValue = static_cast<float>(inRawValue);
        *outUnitCode = kUnitSwitch;
        // Bypass shares its word with the type and the instance, so the whole word is reported.
        // Sending the bypass value alone would overwrite its neighbours at the receiver.
        ReportInt(kEffectField_SLOT_WORD, GetRecordInt(ioRuntimeRecord, kEffectField_SLOT_WORD), outFieldIds,
                  outFieldValues);
        return;
    }
    if (inParamIndex == kEffectStoredWetWord)
    {
        const float wet = Fraction(inRawValue);
        SetRecordFloat(ioRuntimeRecord, kEffectField_WET, wet);
        *outDisplayValue = wet * 100.0f;
        *outUnitCode = kUnitPercent;
        ReportFloat(kEffectField_WET, wet, outFieldIds, outFieldValues);
        return;
    }
    if (inParamIndex < kEffectCarriedParameterOffset)
        return;

    // The type comes from the record itself, so a change reaches whatever module the slot carries
    // now. RunCarriedEffectSetter turns away a missing setter or a type that may not be carried.
    const int32_t carriedType = GetEffectSlotCarriedType(ioRuntimeRecord);
    RunCarriedEffectSetter(GetModuleParameterSetter(carriedType), carriedType, inRawValue,
                           inParamIndex - kEffectCarriedParameterOffset, outDisplayValue, outUnitCode, outFieldIds,
                           outFieldValues, ioRuntimeRecord, inGlobals);
}

void RunCarriedEffectSetter(ModuleParameterSetter inSetter, int32_t inCarriedType, int32_t inRawValue,
                            int32_t inCarriedIndex, float* outDisplayValue, ParameterUnitCode* outUnitCode,
                            int32_t* outFieldIds, int32_t* outFieldValues, void* ioEffectRecord,
                            KernelGlobals* inGlobals)
{
    if (inSetter == nullptr || ioEffectRecord == nullptr || !IsEffectSlotCarriedType(inCarriedType))
        return;
    // The carried setter reports into its own zeroed arrays, because its field numbers count from
    // the start of the carried record and not of the Effect record.
    int32_t carriedIds[kMaxModuleFieldUpdates] = {};
    int32_t carriedValues[kMaxModuleFieldUpdates] = {};
    inSetter(inRawValue, inCarriedIndex, outDisplayValue, outUnitCode, carriedIds, carriedValues,
             GetEffectSlotCarriedRecord(ioEffectRecord), inGlobals);
    // Runs before the numbers are shifted, since the limit belongs to the carried type's own
    // fields.
    BoundModuleFieldUpdates(inCarriedType, carriedIds, carriedValues);
    for (int i = 0; i < kMaxModuleFieldUpdates; ++i)
    {
        if (carriedIds[i] == 0)
            continue;
        // The carried record starts at word 10, so its field 6 is reported as field 16 of the
        // Effect. Slots left at 0 are skipped, or they would turn into a false update of field 10.
        outFieldIds[i] = carriedIds[i] + kEffectField_CARRIED_RECORD;
        outFieldValues[i] = carriedValues[i];
    }
}

// Loads in two stages: the Effect's own words first, then the carried type, its header and its
// record. Each stage needs the one before, as the carried header is filled from the Effect's own.
void Effect_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                       KernelGlobals* inGlobals)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr)
        return;
    RuntimeRecordHeader* const header = GetRuntimeRecordHeader(ioRuntimeRecord);
    uint8_t* const slotWord = Bytes(ioRuntimeRecord) + kEffectField_SLOT_WORD * 4;

    int32_t value = 0;
    if (ReadStored(inRecordAddress, inSizeWords, kEffectStoredBypassWord, &value))
        slotWord[1] = static_cast<uint8_t>(value & 0xFF);
    if (ReadStored(inRecordAddress, inSizeWords, kEffectStoredWetWord, &value))
        SetRecordFloat(ioRuntimeRecord, kEffectField_WET, Fraction(value));
    slotWord[2] = static_cast<uint8_t>(header->mInstance & 0xFF);
    // Set before the carried part is read, so a record too short to name a carried type still
    // counts as loaded.
    SetRuntimeRecordLoaded(ioRuntimeRecord, true);

    // Without the carried type the slot keeps what it carried.
    if (!ReadStored(inRecordAddress, inSizeWords, kEffectStoredCarriedTypeWord, &value))
        return;
    // The type is the second byte of the stored word: 0x1234 gives 0x12.
    const int32_t carriedType = (value >> 8) & 0xFF;
    slotWord[0] = static_cast<uint8_t>(carriedType);

    RuntimeRecordHeader* const carried = GetRuntimeRecordHeader(GetEffectSlotCarriedRecord(ioRuntimeRecord));
    // The carried module gets a full header of its own, filled before its loader runs. Globals,
    // instance, owner and block are the Effect's; type and level are its own.
    carried->mGlobals = header->mGlobals;
    carried->mTypeId = static_cast<uint8_t>(carriedType);
    carried->mInstance = header->mInstance;
    carried->mLevel = kCarriedEffectLevel;
    carried->mOwner = header->mOwner;
    carried->mBlockId = header->mBlockId;

    // Only an insert effect may be carried: an Effect inside an Effect would
    // load itself without end, and a larger record would run past the slot.
    if (!IsEffectSlotCarriedType(carriedType))
        return;
    // The address moves on by two bytes for each skipped word while the size drops by one for
    // each. A record that ends before the carried part passes a size of 0 rather than a negative
    // one. The address bias is left in, since a loader adds it itself.
    const int32_t carriedWords = inSizeWords - kEffectStoredCarriedFirstWord;
    GetModuleRecordLoader(carriedType)(Bytes(inRecordAddress) + 2 * kEffectStoredCarriedFirstWord,
                                       carriedWords > 0 ? carriedWords : 0,
                                       GetEffectSlotCarriedRecord(ioRuntimeRecord), inGlobals);
}

// ---------------------------------------------------------------------------
// Sample server settings

void SampleServerSettings_SetParameter(int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue,
                                       ParameterUnitCode* outUnitCode, int32_t* outFieldIds,
                                       int32_t* outFieldValues, void* ioRuntimeRecord, KernelGlobals* inGlobals)
{
    if (ioRuntimeRecord == nullptr)
        return;
    const float x = Fraction(inRawValue);
    switch (inParamIndex)
    {
    case 4:
        SetRecordInt(ioRuntimeRecord, kSampleServerField_REVERSE, inRawValue);
        *outDisplayValue = static_cast<float>(inRawValue);
        *outUnitCode = kUnitInteger;
        ReportInt(kSampleServerField_REVERSE, inRawValue, outFieldIds, outFieldValues);
        break;
    case 5:
    case 6:
    case 7:
    case 8:
    {
        // Parameters 5 to 8 map to four fields in a row from kSampleServerField_START, so
        // parameter 7 goes to the third. The order of those fields must not change without this
        // sum.
        const int32_t field = kSampleServerField_START + (inParamIndex - 5);
        SetRecordFloat(ioRuntimeRecord, field, x);
        *outDisplayValue = x;
        *outUnitCode = kUnitPosition;
        ReportFloat(field, x, outFieldIds, outFieldValues);
        break;
    }
    case 9:
    {
        SetRecordFloat(ioRuntimeRecord, kSampleServerField_GAIN, x);
        // The field keeps the plain fraction; the doubling is for the display only. A fraction of
        // 0.5 gives a layer gain of 1 and shows 0 dB, and 1.0 shows about 6 dB. Zero or less uses
        // the floor, because the logarithm has no finite value there.
        const float layerGain = 2.0f * x;
        *outDisplayValue = 20.0f * std::log10(layerGain > 0.0f ? layerGain : kSilentDecibelFloor);
        *outUnitCode = kUnitDecibel;
        ReportFloat(kSampleServerField_GAIN, x, outFieldIds, outFieldValues);
        break;
    }
    default:
        break;
    }
}

void SampleServerSettings_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                                     KernelGlobals* inGlobals)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr)
        return;
    int32_t value = 0;
    if (ReadStored(inRecordAddress, inSizeWords, 4, &value))
        SetRecordInt(ioRuntimeRecord, kSampleServerField_REVERSE, value);
    // Same mapping as in the setter: stored words 5 to 8 go to four neighbouring fields. Values
    // are held between 0 and 1 on loading, so a stored negative position becomes 0.
    for (int32_t word = 5; word <= 8; ++word)
        if (ReadStored(inRecordAddress, inSizeWords, word, &value))
            SetRecordFloat(ioRuntimeRecord, kSampleServerField_START + (word - 5), LimitToUnit(Fraction(value)));
    // The gain is taken over as stored, without the limit put on the positions.
    if (ReadStored(inRecordAddress, inSizeWords, 9, &value))
        SetRecordFloat(ioRuntimeRecord, kSampleServerField_GAIN, Fraction(value));
}

// ---------------------------------------------------------------------------
// Top settings

void VekTopSpec_SetParameter(int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue,
                             ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues,
                             void* ioRuntimeRecord, KernelGlobals* inGlobals)
{
    if (ioRuntimeRecord == nullptr)
        return;
    // Two indices have an effect, 4 as a fraction and 24 as an integer. With others the display
    // value, the unit and the report stay as the caller left them.
    if (inParamIndex == 4)
    {
        const float x = Fraction(inRawValue);
        SetRecordFloat(ioRuntimeRecord, kVekTopSpecField_SHUFFLE, x);
        *outDisplayValue = x;
        *outUnitCode = kUnitFraction;
        ReportFloat(kVekTopSpecField_SHUFFLE, x, outFieldIds, outFieldValues);
    }
    else if (inParamIndex == 24)
    {
        SetRecordInt(ioRuntimeRecord, kVekTopSpecField_SOFT_CLIP, inRawValue);
        *outDisplayValue = static_cast<float>(inRawValue);
        *outUnitCode = kUnitSwitch;
        ReportInt(kVekTopSpecField_SOFT_CLIP, inRawValue, outFieldIds, outFieldValues);
    }
}

void VekTopSpec_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                           KernelGlobals* inGlobals)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr)
        return;
    int32_t value = 0;
    // The stored word numbers are the same as the setter's parameter indices, so both have to
    // change together.
    if (ReadStored(inRecordAddress, inSizeWords, 4, &value))
        SetRecordFloat(ioRuntimeRecord, kVekTopSpecField_SHUFFLE, Fraction(value));
    if (ReadStored(inRecordAddress, inSizeWords, 24, &value))
        SetRecordInt(ioRuntimeRecord, kVekTopSpecField_SOFT_CLIP, value);
}

// ---------------------------------------------------------------------------
// Program header

void ProgramHeader_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                              KernelGlobals* inGlobals)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr)
        return;

    // Pairs a stored word with the bit field it fills in the packed word. Another packed setting
    // needs only a new row, as the loop below treats all rows alike.
    struct PackedSource
    {
        int32_t word;
        BitFieldSpec spec;
    };
    constexpr PackedSource kPackedSources[] = {
        {4, kProgramHeaderPlayMode},          {6, kProgramHeaderBendEnabled},
        {7, kProgramHeaderBendRange},         {8, kProgramHeaderVelocityEnabled},
        {9, kProgramHeaderLegato},            {10, kProgramHeaderAftertouchEnabled},
        {11, kProgramHeaderPortamentoMode},   {13, kProgramHeaderDecayEnabled},
        {14, kProgramHeaderExpressionEnabled}, {16, kProgramHeaderUnison},
    };

    int32_t value = 0;
    // Starts from the present word and replaces one bit field at a time, so settings whose stored
    // word is missing keep their value. The result is written back once, after the last row.
    uint32_t packed = static_cast<uint32_t>(GetRecordInt(ioRuntimeRecord, kProgramHeaderField_PACKED));
    for (const PackedSource& source : kPackedSources)
        if (ReadStored(inRecordAddress, inSizeWords, source.word, &value))
            packed = SetBitField(packed, static_cast<uint32_t>(value), source.spec);
    SetRecordInt(ioRuntimeRecord, kProgramHeaderField_PACKED, static_cast<int32_t>(packed));

    if (ReadStored(inRecordAddress, inSizeWords, 12, &value))
        SetRecordFloat(ioRuntimeRecord, kProgramHeaderField_PORTAMENTO, Fraction(value));
    if (ReadStored(inRecordAddress, inSizeWords, 15, &value))
        SetRecordFloat(ioRuntimeRecord, kProgramHeaderField_VOICE_DETUNE, Fraction(value));
    if (ReadStored(inRecordAddress, inSizeWords, 17, &value))
        SetRecordFloat(ioRuntimeRecord, kProgramHeaderField_UNISON_DETUNE, Fraction(value));

    // Note range and polyphony: low bytes of stored words 25, 26 and 18.
    uint8_t* const notes = Bytes(ioRuntimeRecord) + kProgramHeaderField_NOTES * 4;
    if (ReadStored(inRecordAddress, inSizeWords, 25, &value))
    {
        // The mask comes before the limit: a stored 300 becomes 44, and -1 becomes 255 and is then
        // cut to the highest note.
        const int32_t note = value & 0xFF;
        notes[0] = static_cast<uint8_t>(note < kProgramHeaderMaxNote ? note : kProgramHeaderMaxNote);
    }
    if (ReadStored(inRecordAddress, inSizeWords, 26, &value))
    {
        const int32_t note = value & 0xFF;
        notes[1] = static_cast<uint8_t>(note < kProgramHeaderMaxNote ? note : kProgramHeaderMaxNote);
    }
    if (ReadStored(inRecordAddress, inSizeWords, 18, &value))
    {
        // At least one voice is always allowed. A stored 0 becomes 1, and so does 256, whose low
        // byte is 0.
        int32_t polyphony = value & 0xFF;
        if (polyphony < 1)
            polyphony = 1;
        notes[2] = static_cast<uint8_t>(polyphony < kProgramHeaderMaxPolyphony ? polyphony : kProgramHeaderMaxPolyphony);
    }
    // The fourth byte of the notes word has no stored source and is cleared on each load, so the
    // word as a whole is well defined.
    notes[3] = 0;
}

// ---------------------------------------------------------------------------
// Sample-instrument records

void Sample_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                       KernelGlobals* inGlobals)
{
    // The body is taken over byte for byte without conversion, so the stored and runtime layouts
    // must agree. CopyRecordBody handles null pointers and short records; the zone group and
    // instrument loaders rely on it in the same way.
    CopyRecordBody(inRecordAddress, inSizeWords, ioRuntimeRecord, kSampleRecordBodyBytes);
}

void SampleZone_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                           KernelGlobals* inGlobals)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr)
        return;
    // The 112 body bytes and the 4 that follow them land in words 6 to 34.
    CopyRecordBody(inRecordAddress, inSizeWords, ioRuntimeRecord,
                   kSampleZoneRecordBodyBytes + kSampleZoneLayerTailBytes);
    // Set by the loader after the copy and not taken from the record. It is set even if the record
    // was empty and nothing was copied.
    SetRecordInt(ioRuntimeRecord, kSampleZoneField_LAST_LAYER, -1);

    // A layer names a Sample record: one outside the 1024 records is empty.
    uint8_t* const layers = Bytes(ioRuntimeRecord) + kRecordBodyOffset + kSampleZoneLayerFirstByte;
    // Checks all 36 layers in the runtime record, including those a short record did not fill.
    // Values from -1 to 1023 stay as they are; 1024 or -2 becomes -1, the mark for an empty layer,
    // so later use as an index stays within the Sample records.
    for (int i = 0; i < kSampleZoneLayerCount; ++i)
    {
        int16_t layer;
        // Read and written through memcpy because the record is handled as bytes; a 16-bit pointer
        // into it would break the aliasing rules.
        std::memcpy(&layer, layers + 2 * i, 2);
        if (layer < -1 || layer > kMaxSampleLayerIndex)
        {
            layer = -1;
            std::memcpy(layers + 2 * i, &layer, 2);
        }
    }
}

// 24 header bytes and 112 body bytes make 136, which is word 34. One copy can therefore fill the
// body and the tail, and the layers run across the border without a gap.
static_assert(kRecordBodyOffset + kSampleZoneRecordBodyBytes == kSampleZoneField_LAYER_TAIL * 4,
              "the zone's tail bytes follow its body");

void SampleZoneGroup_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                                KernelGlobals* inGlobals)
{
    CopyRecordBody(inRecordAddress, inSizeWords, ioRuntimeRecord, kSampleZoneGroupRecordBodyBytes);
}

void SampleInstrument_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                                 KernelGlobals* inGlobals)
{
    CopyRecordBody(inRecordAddress, inSizeWords, ioRuntimeRecord, kSampleInstrumentRecordBodyBytes);
}

// ---------------------------------------------------------------------------
// Program-input macros

ProgInputsMacroState* GetProgInputsMacroState(ModuleInstance* inInstance)
{
    // The type is checked before the cast, because only a program-input module has macro state at
    // this offset. For another module the pointer would land in unrelated data.
    if (inInstance == nullptr || GetModuleInstanceType(inInstance) != kModuleTypeId_PROG_INPUTS)
        return nullptr;
    return reinterpret_cast<ProgInputsMacroState*>(reinterpret_cast<uint8_t*>(inInstance)
                                                   + kProgInputsMacroStateOffset);
}

void SmoothProgramMacros(ModuleInstance* ioInstance)
{
    // Each call moves every macro one step toward its target and writes the result to the pin of
    // the same number. The speed of the smoothing therefore depends on how often this is called.
    ProgInputsMacroState* const state = GetProgInputsMacroState(ioInstance);
    if (state == nullptr)
        return;
    for (int k = 0; k < kProgramMacroCount; ++k)
    {
        const float target = state->mTargets[k];
        // The step is a fixed share of the remaining distance: from 0 toward 1, the first call
        // ends at kProgramMacroSmoothing and later steps get smaller. An infinite or NaN target is
        // skipped, since once added it would stay in the smoothed value for good.
        if (std::isfinite(target))
            state->mSmoothed[k] += (target - state->mSmoothed[k]) * kProgramMacroSmoothing;
        // The shared zero buffer must not be written, as every pin that points to it would then
        // read the macro instead of zero. Only the first value of a pin is set, and it is set even
        // when the target was skipped.
        PinBuffer* const pin = GetModulePin(ioInstance, k);
        if (pin != nullptr && !IsSharedZeroPinBuffer(pin))
            pin->mValues[0] = state->mSmoothed[k];
    }
}

} // namespace CORVANE_ZELKO_NUVO
