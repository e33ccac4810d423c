/*
 * Turns an instrument, block and word or field number into bytes of the stored project or program
 * records, and reads or writes them there. Instrument 0 leads to the project's records, 1 to 16 to
 * the program one slot lower, while the sample field setters take the slot itself. The block id
 * decides the module type, which is checked before a sample record is changed. Sample instruments
 * are built top down, groups, then zones, then samples, each new record being linked into its
 * parent's child list.
 */
#include "store/engine_memory_access.h"

#include "engine/program/block_header.h"
#include "core/module_type_registry.h"
#include "engine/program/record_stream.h"
#include "engine/program/value_variant.h"
#include "core/kernel_globals.h"

#include <algorithm>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr const char* kDrumKindNames[kDrumKindCount] = { "Empty", "Bass Drum", "Snare Drum", "Hi Hat" };

// Holds only while the sample kinds keep consecutive type ids; a type numbered between them would
// count as a sample record too.
bool IsSampleKind (int inType)
{
    return inType >= kModuleTypeId_SAMPLE && inType <= kModuleTypeId_SAMPLE_INSTRUMENT;
}

void MarkInUse (uint8_t* ioRecord)
{
    // OR-ed into word 1 so that the other bits of that header word survive.
    WriteRecordWord16 (ioRecord, 1, ReadRecordWord16 (ioRecord, 1) | static_cast<int16_t> (BlockHeader::kInUseMark));
}

// Writes a field of the given kind at a byte offset of a record of inBytes.
enum FieldKind
{
    kField_BYTE,
    kField_INT16,
    kField_INT32,
    kField_FLOAT,
    kField_DOUBLE
};

// Converts first and writes last, so a value that does not convert leaves the record as it was. A
// null record is refused here, which lets the field setters pass on what GetStoredBlock returns
// without a check of their own.
int WriteField (uint8_t* ioRecord, int inBytes, int inOffset, FieldKind inKind, const ValueVariant& inValue)
{
    // Indexed by FieldKind, so the order must follow the enum. The whole field has to fit: a
    // double at offset 24 needs a record of at least 32 bytes.
    static constexpr int kSizes[] = { 1, 2, 4, 4, 8 };
    if (ioRecord == nullptr || inOffset < 0 || inOffset + kSizes[inKind] > inBytes)
        return -1;
    uint8_t* const at = ioRecord + inOffset;
    if (inKind == kField_FLOAT)
    {
        float v;
        if (inValue.GetFloat (&v) != 0)
            return -1;
        std::memcpy (at, &v, 4);
        return 0;
    }
    if (inKind == kField_DOUBLE)
    {
        double v;
        if (inValue.GetDouble (&v) != 0)
            return -1;
        std::memcpy (at, &v, 8);
        return 0;
    }
    int64_t v;
    if (inValue.GetInt64 (&v) != 0)
        return -1;
    if (inKind == kField_BYTE)
        *at = static_cast<uint8_t> (v);
    else if (inKind == kField_INT16)
    {
        const int16_t w = static_cast<int16_t> (v);
        std::memcpy (at, &w, 2);
    }
    else
    {
        const int32_t w = static_cast<int32_t> (v);
        std::memcpy (at, &w, 4);
    }
    return 0;
}

} // namespace

const char* GetStoredDrumKindName (int inIndex)
{
    return inIndex >= 0 && inIndex < kDrumKindCount ? kDrumKindNames[inIndex] : "";
}

const char* GetBlockDisplayName (int inBlockId)
{
    switch (inBlockId)
    {
        case 20: return "Output 1";
        case 21: return "Output 2";
        case 48: return "Keyboard";
        default: return GetModuleBlockName (inBlockId);
    }
}

const char* GetModuleDisplayName (int inTypeId)
{
    switch (inTypeId)
    {
        case kModuleTypeId_VCA: return "Output";
        case kModuleTypeId_PROG_INPUTS: return "Keyboard";
        case kModuleTypeId_ANALOG_DUAL_PHASER: return "Dual Phaser";
        case kModuleTypeId_RING_MOD_FX: return "RingMod";
        default: return GetModuleTypeName (inTypeId);
    }
}

const char* PresetChunkManager::GetOutputPinName (int inTypeId, int inPin)
{
    const char* const name = GetModuleOutputPinName (inTypeId, inPin);
    return name != nullptr ? name : "";
}

const char* PresetChunkManager::GetInputPinName (int inTypeId, int inPin)
{
    const char* const name = GetModuleInputPinName (inTypeId, inPin);
    return name != nullptr ? name : "";
}

// The pointer array is copied, so replacing an entry in the caller's array later has no effect
// here. The project and the programs must outlive this object. An entry may be null; the methods
// test for that after the lookup.
EngineMemoryAccess::EngineMemoryAccess (VekProjectPreset& inProject,
                                        const std::array<VekProgramPreset*, kProgramSlotCount>& inPrograms,
                                        PatternStore* inPatterns)
    : mProject (inProject), mPrograms (inPrograms), mPatterns (inPatterns)
{
}

VekProgramPreset* EngineMemoryAccess::GetProgramPresetAt (int inSlot)
{
    return inSlot >= 0 && inSlot < kProgramSlotCount ? mPrograms[static_cast<size_t> (inSlot)] : nullptr;
}

VekProgramPreset* EngineMemoryAccess::GetProgramPreset (int inInstrument)
{
    // Instrument 1 becomes slot 0 and 16 becomes slot 15. Instrument 0, the project, becomes slot
    // -1 and yields null, so methods that serve both must handle 0 before they come here.
    return GetProgramPresetAt (inInstrument - 1);
}

ConnectionManager* EngineMemoryAccess::GetProgramConnectionManager (int inInstrument)
{
    VekProgramPreset* const program = GetProgramPreset (inInstrument);
    return program != nullptr ? &program->GetConnectionManager() : nullptr;
}

int EngineMemoryAccess::FindAmpEnvelope (int inSlot)
{
    VekProgramPreset* const program = GetProgramPresetAt (inSlot);
    return program != nullptr ? program->FindAmpEnvelope() : -1;
}

uint8_t* EngineMemoryAccess::GetBlock (int inInstrument, int inBlockId, int* outBytes)
{
    if (outBytes != nullptr)
        *outBytes = 0;
    if (inInstrument == 0)
        return mProject.GetRecords().GetStoredBlock (inBlockId, outBytes);
    VekProgramPreset* const program = GetProgramPreset (inInstrument);
    uint8_t* const block = program != nullptr ? program->GetStoredBlock (inBlockId) : nullptr;
    // The smaller of the length in the header and the room of the place, so a header that claims
    // too much cannot lead a caller past the place: 600 claimed in a place of 512 gives 512.
    if (block != nullptr && outBytes != nullptr)
        *outBytes = std::min (BlockHeader::GetBlockBytes (block), program->GetStoredPlaceBytes (inBlockId));
    return block;
}

void* EngineMemoryAccess::GetLiveBlock (int inInstrument, int inBlockId)
{
    if (inInstrument == 0)
        return mProject.GetRecords().GetLiveBlock (inBlockId);
    VekProgramPreset* const program = GetProgramPreset (inInstrument);
    return program != nullptr ? program->GetLiveBlock (inBlockId) : nullptr;
}

uint8_t* EngineMemoryAccess::GetBlockByAddress (int inInstrument, int inTable, int inTypeId, int inInstance,
                                                int* outBytes)
{
    if (outBytes != nullptr)
        *outBytes = 0;
    const int block = GetModuleBlockId (inTable, inTypeId, inInstance);
    return block < 0 ? nullptr : GetBlock (inInstrument, block, outBytes);
}

uint8_t* EngineMemoryAccess::GetSampleRecordPayload (int inInstrument, int inBlockId)
{
    if (! IsSampleKind (GetModuleBlockType (inBlockId)))
        return nullptr;
    uint8_t* const block = GetBlock (inInstrument, inBlockId);
    return block != nullptr ? block + BlockHeader::kLongFormBytes : nullptr;
}

int EngineMemoryAccess::GetBlockWord (int inInstrument, int inBlockId, int inWordIndex)
{
    if (inInstrument == 0)
        return mProject.GetRecords().GetProjectBlockWord (inBlockId, inWordIndex);
    VekProgramPreset* const program = GetProgramPreset (inInstrument);
    int16_t value = 0;
    // The word is signed, so a stored 0xFFFF also comes back as -1 and cannot be told from a block
    // without a record.
    return program != nullptr && program->GetStoredWord (inBlockId, inWordIndex, &value) ? value : -1;
}

bool EngineMemoryAccess::WriteBlockWord (int inInstrument, int inBlockId, int inWordIndex, int inValue)
{
    if (inInstrument == 0)
    {
        int bytes = 0;
        uint8_t* const block = mProject.GetRecords().GetStoredBlock (inBlockId, &bytes);
        // The index counts 16-bit words from the start of the block, header included: word 3 is
        // bytes 6 and 7 and needs at least 8 bytes.
        if (block == nullptr || inWordIndex < 0 || 2 * inWordIndex + 2 > bytes)
            return false;
        WriteRecordWord16 (block, inWordIndex, inValue);
        return true;
    }
    VekProgramPreset* const program = GetProgramPreset (inInstrument);
    return program != nullptr && program->SetStoredWord (inBlockId, inWordIndex, inValue);
}

// Shared search behind the three Alloc methods. The parent is checked in full before the first
// write, so a failed call changes no record. The range inFirstBlock to inLastBlock serves the
// whole program, not one parent, and the lowest free id wins.
int EngineMemoryAccess::Allocate (int inInstrument, int inParentBlock, int inParentType, int inFirstChildWord,
                                  int inChildCount, int inIndex, int inFirstBlock, int inLastBlock, bool inMarkParent)
{
    VekProgramPreset* const program = GetProgramPreset (inInstrument);
    if (program == nullptr || GetModuleBlockType (inParentBlock) != inParentType || inIndex < 0 || inIndex >= inChildCount)
        return -1;
    uint8_t* const parent = program->GetStoredBlock (inParentBlock);
    // The list slot must lie inside the parent's place: index 35 of a zone's samples is word 26 +
    // 35 = 61, bytes 122 and 123, so the place must hold 124.
    if (parent == nullptr || 2 * (inFirstChildWord + inIndex) + 2 > program->GetStoredPlaceBytes (inParentBlock))
        return -1;
    for (int id = inFirstBlock; id <= inLastBlock; ++id)
    {
        uint8_t* const child = program->GetStoredBlock (id);
        if (child == nullptr || BlockHeader::IsInUse (child))
            continue;
        // The list holds the child's number within its range, not its block id: the third group is
        // stored as 2, while the caller gets the full id.
        WriteRecordWord16 (parent, inFirstChildWord + inIndex, id - inFirstBlock);
        if (inMarkParent)
            MarkInUse (parent);
        // Without this mark the next call would find the same record free and link it a second
        // time.
        MarkInUse (child);
        return id;
    }
    return -1;
}

int EngineMemoryAccess::AllocSampleZoneGroup (int inInstrument, int inParentBlock, int inIndex)
{
    return Allocate (inInstrument, inParentBlock, kModuleTypeId_SAMPLE_INSTRUMENT, 4, 8, inIndex,
                     kFirstSampleZoneGroupBlock, kFirstSampleZoneGroupBlock + 7, true);
}

int EngineMemoryAccess::AllocSampleZone (int inInstrument, int inParentGroup, int inIndex)
{
    // A group's list starts at word 24, which is byte 48, and its 64 slots end at byte 175.
    // SetSampleZoneGroupField writes the same words as fields 13 to 76.
    return Allocate (inInstrument, inParentGroup, kModuleTypeId_SAMPLE_ZONE_GROUP, 24, 64, inIndex,
                     kFirstSampleZoneBlock, kFirstSampleZoneBlock + 63, false);
}

int EngineMemoryAccess::AllocSample (int inInstrument, int inParentZone, int inIndex)
{
    // A zone lists up to 36 samples from word 26, byte 52, the words SetSampleZoneField writes as
    // fields 47 to 82. All zones of a program share the 1024 samples.
    return Allocate (inInstrument, inParentZone, kModuleTypeId_SAMPLE_ZONE, 26, 36, inIndex, kFirstSampleBlock,
                     kFirstSampleBlock + 1023, false);
}

// Field numbers map to fixed byte offsets from the start of the record, header included. The slot
// counts from 0, unlike the instrument number of the Alloc methods: a sample made for instrument 1
// is edited in slot 0.
int EngineMemoryAccess::SetSampleField (int inSlot, int inBlockId, int inField, ValueVariant inValue)
{
    VekProgramPreset* const program = GetProgramPresetAt (inSlot);
    if (program == nullptr || GetModuleBlockType (inBlockId) != kModuleTypeId_SAMPLE)
        return -1;
    uint8_t* const block = program->GetStoredBlock (inBlockId);
    const int bytes = program->GetStoredPlaceBytes (inBlockId);
    switch (inField)
    {
        case 1: return WriteField (block, bytes, 8, kField_INT32, inValue);
        case 2: return WriteField (block, bytes, 12, kField_FLOAT, inValue);
        case 3:
        case 4:
        case 5: return WriteField (block, bytes, 16 + inField - 3, kField_BYTE, inValue);
        case 6:
        case 7: return WriteField (block, bytes, 24 + 8 * (inField - 6), kField_DOUBLE, inValue);
        case 8:
        case 9: return WriteField (block, bytes, 40 + 4 * (inField - 8), kField_FLOAT, inValue);
        case 10: return WriteField (block, bytes, 48, kField_FLOAT, inValue);
        default: return -1;
    }
}

int EngineMemoryAccess::SetSampleZoneField (int inSlot, int inBlockId, int inField, ValueVariant inValue)
{
    VekProgramPreset* const program = GetProgramPresetAt (inSlot);
    if (program == nullptr || GetModuleBlockType (inBlockId) != kModuleTypeId_SAMPLE_ZONE)
        return -1;
    uint8_t* const block = program->GetStoredBlock (inBlockId);
    const int bytes = program->GetStoredPlaceBytes (inBlockId);
    if (inField >= 2 && inField <= 9)
        return WriteField (block, bytes, 8 + inField - 2, kField_BYTE, inValue);
    // Field 45 is byte 16 + 45 - 11 = 50. Numbers 1, 10 and 46 lie outside the three ranges and
    // end in -1.
    if (inField >= 11 && inField <= 45)
        return WriteField (block, bytes, 16 + inField - 11, kField_BYTE, inValue);
    if (inField >= 47 && inField <= 82)
        return WriteField (block, bytes, 52 + 2 * (inField - 47), kField_INT16, inValue);
    return -1;
}

int EngineMemoryAccess::SetSampleZoneGroupField (int inSlot, int inBlockId, int inField, ValueVariant inValue)
{
    VekProgramPreset* const program = GetProgramPresetAt (inSlot);
    if (program == nullptr || GetModuleBlockType (inBlockId) != kModuleTypeId_SAMPLE_ZONE_GROUP)
        return -1;
    uint8_t* const block = program->GetStoredBlock (inBlockId);
    const int bytes = program->GetStoredPlaceBytes (inBlockId);
    if (inField == 1 || inField == 2)
        return WriteField (block, bytes, 8 + 4 * (inField - 1), kField_FLOAT, inValue);
    if (inField >= 4 && inField <= 11)
        return WriteField (block, bytes, 48 + 2 * (inField - 4), kField_INT16, inValue);
    // Field 13 is byte 48 and field 76 is byte 48 + 2 * 63 = 174. These are the slots
    // AllocSampleZone fills, but writing one here marks no record in use.
    if (inField >= 13 && inField <= 76)
        return WriteField (block, bytes, 48 + 2 * (inField - 13), kField_INT16, inValue);
    return -1;
}

int EngineMemoryAccess::SetBlockFieldValue (int inInstrument, int inBlockId, const ModuleFieldTable* inTable,
                                            int inField, const TypedValue& inValue)
{
    int bytes = 0;
    uint8_t* const block = GetBlock (inInstrument, inBlockId, &bytes);
    if (block == nullptr || inTable == nullptr)
        return -1;
    const uint16_t* const descriptor = GetModuleFieldKind (inTable, inField);
    if (descriptor == nullptr)
        return -1;
    // Table offsets count from the end of the header, whose length comes from the block itself.
    // With an 8-byte header, a 4-byte field at offset 12 takes bytes 20 to 23, so the block must
    // hold at least 24.
    const int header = BlockHeader::GetHeaderSize (block);
    const int size = descriptor[1], offset = header + descriptor[2];
    if (offset + size > bytes)
        return -1;
    return inValue.CopyBytes (block + offset, size);
}

// Without a live record the setter is not run, and the raw value is passed on for storing with
// four zero ids and values.
bool EngineMemoryAccess::SetBlockParameter (int inInstrument, int inBlockId, int inParameterIndex, int inRawValue,
                                            int32_t outFieldIds[4], int32_t outFieldValues[4])
{
    int32_t ids[4] = {}, values[4] = {};
    void* const live = GetLiveBlock (inInstrument, inBlockId);
    const int type = GetModuleBlockType (inBlockId);
    if (live != nullptr)
    {
        // The setter works on a scratch copy: the live record changes only
        // through the fields it reports.
        uint8_t scratch[1024] = {};
        const int liveBytes = std::min<int> (GetModuleRecordSize (type), sizeof (scratch));
        // The max turns a negative record size into 0, which the cast to size_t would otherwise
        // make huge. Bytes past the copy stay zero.
        std::memcpy (scratch, live, static_cast<size_t> (std::max (liveBytes, 0)));
        float display = 0.0f;
        ParameterUnitCode unit = 0;
        RunModuleParameterSetter (type, inRawValue, inParameterIndex, &display, &unit, ids, values, scratch, nullptr);
    }
    bool stored = false;
    if (inInstrument == 0)
        stored = mProject.GetRecords().SetProjectBlockParameter (inBlockId, inParameterIndex, inRawValue, ids, values);
    else if (VekProgramPreset* const program = GetProgramPreset (inInstrument))
        stored = program->SetProgramBlockParameter (inBlockId, inParameterIndex, inRawValue, ids, values);
    // Filled even when nothing was stored, so the return value, not the arrays, tells whether the
    // change was taken. Passing only one of the two arrays fills neither.
    if (outFieldIds != nullptr && outFieldValues != nullptr)
        for (int k = 0; k < 4; ++k)
            outFieldIds[k] = ids[k], outFieldValues[k] = values[k];
    return stored;
}

} // namespace CORVANE_ZELKO_NUVO
