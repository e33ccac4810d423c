#pragma once
// The one road from the command layer, the editors and the parameter display
// to the stored engine memory: the project (instrument 0, blocks 1153-1174)
// and the 16 programs (instruments 1-16, or slots 0-15), their blocks, words
// and fields, the sample-instrument records a program creates, and the
// display names editors show for blocks, pins and drum kinds.
//
// Thread contract: the message thread and the loading threads, one caller at
// a time; nothing here takes a lock (the project image's loads and writes
// take the project lock themselves). Never the audio thread.

#include "store/program_image.h"
#include "store/vek_preset_chunk_manager.h"

#include <array>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class ValueVariant;
struct ModuleFieldTable;
struct PatternStore;
struct TypedValue;

constexpr int kProgramSlotCount = 16;
constexpr int kDrumKindCount = 4;

// "Empty", "Bass Drum", "Snare Drum", "Hi Hat"; "" outside 0-3.
// (Not GetDrumKindName: the GUI tables have a function of that name.)
const char* GetStoredDrumKindName (int inIndex);
// "Output 1" (block 20), "Output 2" (21), "Keyboard" (48), else the block's name.
const char* GetBlockDisplayName (int inBlockId);
// "Output" (7), "Keyboard" (47), "Dual Phaser" (40), "RingMod" (11), else the type's name.
const char* GetModuleDisplayName (int inTypeId);

// The access interface the editors hold.
class PresetChunkManager
{
public:
    virtual ~PresetChunkManager() = default;
    virtual VekProgramPreset* GetProgramPresetAt (int inSlot) = 0;
    virtual VekProjectPreset* GetProjectPreset() = 0;
    virtual VekProgramPreset* GetCurrentProgramPreset() = 0;
    virtual const char* GetBlockDisplayName (int inBlockId) { return CORVANE_ZELKO_NUVO::GetBlockDisplayName (inBlockId); }
    virtual int Unused() { return 0; }
    virtual const char* GetOutputPinName (int inTypeId, int inPin);
    virtual const char* GetInputPinName (int inTypeId, int inPin);
    // A 16-bit word of a stored block; -1 when the block has no record.
    virtual int GetBlockWord (int inInstrument, int inBlockId, int inWordIndex) = 0;
    virtual int GetDrumKindCount() { return kDrumKindCount; }
    virtual const char* GetDrumKindName (int inIndex) { return CORVANE_ZELKO_NUVO::GetStoredDrumKindName (inIndex); }
};

class EngineMemoryAccess : public PresetChunkManager
{
public:
    // Borrows the project and the programs (program k is instrument k + 1).
    EngineMemoryAccess (VekProjectPreset& inProject, const std::array<VekProgramPreset*, kProgramSlotCount>& inPrograms,
                        PatternStore* inPatterns = nullptr);

    void SetCurrentSlot (int inSlot) { mCurrentSlot = inSlot; }

    VekProgramPreset* GetProgramPresetAt (int inSlot) override;
    VekProjectPreset* GetProjectPreset() override { return &mProject; }
    VekProgramPreset* GetCurrentProgramPreset() override { return GetProgramPresetAt (mCurrentSlot); }
    int GetBlockWord (int inInstrument, int inBlockId, int inWordIndex) override;

    // Stored block with its header and its size in bytes; null (size 0)
    // for an instrument outside 0-16 or a block without a record.
    uint8_t* GetBlock (int inInstrument, int inBlockId, int* outBytes = nullptr);
    void* GetLiveBlock (int inInstrument, int inBlockId);
    // The block of a module instance: table 1 a program's, 2 the project's.
    uint8_t* GetBlockByAddress (int inInstrument, int inTable, int inTypeId, int inInstance, int* outBytes = nullptr);
    // The data after the 8-byte header of a sample record (kinds 100-103).
    uint8_t* GetSampleRecordPayload (int inInstrument, int inBlockId);
    VekProgramPreset* GetProgramPreset (int inInstrument);
    ConnectionManager* GetProgramConnectionManager (int inInstrument);
    int FindAmpEnvelope (int inSlot);
    PatternStore* GetPatternStore() { return mPatterns; }

    // The first free record of the kind, its number stored in the parent's
    // child list at inIndex and marked in use; its block id, or -1 (all in
    // use, a parent of another kind, an index outside the parent's list).
    int AllocSampleZoneGroup (int inInstrument, int inParentBlock, int inIndex);
    int AllocSampleZone (int inInstrument, int inParentGroup, int inIndex);
    int AllocSample (int inInstrument, int inParentZone, int inIndex);

    // Numbered fields of the sample records; 0, or -1 for a field outside
    // the table, a block of another kind or a value that does not convert.
    int SetSampleField (int inSlot, int inBlockId, int inField, ValueVariant inValue);
    int SetSampleZoneField (int inSlot, int inBlockId, int inField, ValueVariant inValue);
    int SetSampleZoneGroupField (int inSlot, int inBlockId, int inField, ValueVariant inValue);

    // The value's bytes into a field the kind's table describes (offset after
    // the header); -1 when the value is larger than the field or the field
    // lies outside the record.
    int SetBlockFieldValue (int inInstrument, int inBlockId, const ModuleFieldTable* inTable, int inField,
                            const TypedValue& inValue);
    bool WriteBlockWord (int inInstrument, int inBlockId, int inWordIndex, int inValue);
    // Runs the type's setter on the live record, stores the raw value as the
    // stored word and the setter's fields into the live record; outFieldIds
    // and outFieldValues (4 each) get what the setter produced.
    bool SetBlockParameter (int inInstrument, int inBlockId, int inParameterIndex, int inRawValue,
                            int32_t outFieldIds[4], int32_t outFieldValues[4]);

private:
    int Allocate (int inInstrument, int inParentBlock, int inParentType, int inFirstChildWord, int inChildCount,
                  int inIndex, int inFirstBlock, int inLastBlock, bool inMarkParent);

    VekProjectPreset& mProject;
    std::array<VekProgramPreset*, kProgramSlotCount> mPrograms;
    PatternStore* mPatterns = nullptr;
    int mCurrentSlot = 0;
};

} // namespace CORVANE_ZELKO_NUVO
