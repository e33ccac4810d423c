#pragma once
// One instrument slot's program as the store keeps it: every stored module
// record (voice modules, program-level records, sample records), the
// module-graph node list, the connections, the engine-side (live) records,
// and the cached values of the six macro knobs' assignment slots. It turns
// all of this into a program image ("PGM VEK", version 6) and back.
//
// Image: magic "PGM VEK" and a zero byte, the version byte, then blocks: the
// present voice modules (ids 0-45), then ids 46-1152 in order: a Connections
// block (8 words per connection), a FloatingCoords block (5 words per node)
// and every in-use record. On a stream: an int32 length, then the bytes.
//
// Thread contract: the message thread and the loading/saving threads, one
// caller at a time; never the audio thread (it runs on the kernel's own
// copies, which reach it through the kernel's rings). Only SwitchSampleMap
// takes the program lock.

#include "core/block_map.h"
#include "engine/program/connection.h"
#include "platform/system/reserved_memory.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class KernelGlobals;

constexpr uint8_t kProgramImageVersion = 6;
constexpr int kProgramNodeCapacity = 20;
constexpr int kProgramModuleLimit = 20;
constexpr int kAssignSlotCount = 6;
constexpr int kAssignEntriesPerSlot = 4;
constexpr int kAssignEntryWords = 15;
constexpr int kVekProgSpecBlock = 55;
constexpr int kFloatingCoordsBlock = 54;

// Default program kinds.
constexpr int kDefaultProgram_SAMPLE_OSCILLATOR = 2;
constexpr int kDefaultProgram_SAMPLE_PLAYER = 3;

// Largest image the reader takes and the writer can emit: header, every
// stored place, a full connection list and both node lists.
std::size_t GetProgramImageCapacity();

// One module-graph node: the block it names and its canvas position. All
// words 0xFFFF = free.
struct ProgramNode
{
    int16_t scope = -1, type = -1, subIndex = -1, x = -1, y = -1;
    bool IsFree() const { return scope == -1 && type == -1 && subIndex == -1 && x == -1 && y == -1; }
};

// Checks a whole image before anything is changed: magic, length, every
// block walkable up to exactly the end, connection entries in range. A
// caller holding several images (a project chunk) checks them all first.
bool CheckProgramImage (const uint8_t* inImage, std::size_t inLength);

// A Sample record's words 4 and 5 (after its 8-byte header) hold the
// streaming service's id of the sample object it plays: the instance's own,
// given when the project's samples are opened, so an image always carries
// "no sample" there.
constexpr int kSampleRecordObjectWord = 4;
constexpr int kNoSampleRecordObject = 0xFFFF;

// The program header's word 4 holds the voice mode. A read makes every
// program play one-shot (mode 5), as drum instruments play, whatever mode
// the image held, unless the word carries the own-mode flag over a mode of
// 0-5: the instrument then chose its mode itself (the built-in gated voice
// does) and the read keeps it. The engine takes only the word's low 3 bits.
constexpr int kProgramHeaderVoiceModeWord = 4;
constexpr int kProgramHeaderOwnVoiceMode = 0x100;
constexpr int kOneShotVoiceMode = 5;

class VekProgramPreset
{
public:
    // Holds the default sample-player program.
    VekProgramPreset();
    // Holds no program (every stored byte zero) until one is loaded or reset:
    // for an owner that loads each of its programs before anything reads it.
    struct LoadedLater
    {
    };
    explicit VekProgramPreset (LoadedLater);
    ~VekProgramPreset();
    VekProgramPreset (const VekProgramPreset&) = delete;
    VekProgramPreset& operator= (const VekProgramPreset&) = delete;

    int GetProgramNumber() const { return mProgramNumber; }
    void SetProgramNumber (int inNumber) { mProgramNumber = static_cast<uint8_t> (inNumber); }
    int GetImageVersion() const { return mImageVersion; }
    int GetModuleCount() const { return mModuleCount; }

    // ---- images
    // With a stream: int32 length N, then N bytes; a refused image (N out of
    // range, short stream, CheckProgramImage fails) changes nothing and
    // answers false. Without one the default sample-player program is loaded.
    bool LoadProgramImage (juce::InputStream* inStream);
    bool WriteProgramImage (juce::OutputStream& outStream);
    // The same on buffers. ReadProgramImage refuses a damaged image whole
    // (false, program unchanged); otherwise resets (keeping the version byte)
    // and reads. WriteProgramImageTo returns the length; it needs a buffer of
    // GetProgramImageCapacity() bytes (0 otherwise).
    bool ReadProgramImage (const uint8_t* inImage, std::size_t inLength);
    std::size_t WriteProgramImageTo (uint8_t* outImage, std::size_t inCapacity);
    // A fresh default program of that kind (3 sample player, 2 sample
    // oscillator, any other the empty instrument) for this slot.
    bool LoadDefaultProgram (int inKind);
    bool LoadDefaultSampleProgram (int inVariant);
    // The default image of a kind and variant for this program number; its
    // length (1,803 / 1,819 / 1,435 / 1,123), 0 when it does not fit.
    std::size_t BuildDefaultProgram (uint8_t* outImage, std::size_t inCapacity, int inKind, int inVariant) const;
    // Every stored record to its type's default, no nodes, no connections,
    // live sample records to their start values; without the flag the
    // version byte becomes 6.
    void ResetProgram (bool inKeepVersion);

    // ---- records
    // Stored record (header included) of ids 0-1152 and its size in words; null and 0 for 51, 54 and other
    // ids. A const read of a record the program never wrote gives the shared defaults, which no later write changes.
    uint8_t* GetStoredBlock (int inBlockId, int* outSizeWords = nullptr);
    const uint8_t* GetStoredBlock (int inBlockId, int* outSizeWords = nullptr) const;
    // Bytes of the stored place of an id (0 when none).
    int GetStoredPlaceBytes (int inBlockId) const;
    // A 16-bit word of a stored record; false past the record's place.
    bool GetStoredWord (int inBlockId, int inWordIndex, int16_t* outValue) const;
    // Word 9 of either Vca goes into both Vca records.
    bool SetStoredWord (int inBlockId, int inWordIndex, int inValue);
    // SetStoredWord, then up to four (field id, value) pairs, ended by id 0,
    // into the live record in 32-bit units (pairs outside the record refused).
    bool SetProgramBlockParameter (int inBlockId, int inWordIndex, int inRawValue, const int inFieldIds[4],
                                   const int32_t inFieldValues[4]);
    // Live (engine-side) record of ids 0-1152; null otherwise.
    uint8_t* GetLiveBlock (int inBlockId);
    // Fills the live record of a block from its stored one through the
    // type's loader (the form the kernel takes); false when the type has no
    // stored record or no loader. inGlobals: the kernel's (its rate), read only.
    bool BuildLiveRecord (int inBlockId, KernelGlobals* inGlobals = nullptr);

    // ---- connections
    ConnectionManager& GetConnectionManager() { return *mConnections; }
    const ConnectionManager& GetConnectionManager() const { return *mConnections; }
    int GetConnectionCount() const { return mConnectionCount; }
    Connection* GetLiveConnectionStore();

    // ---- module graph
    // -1 when 20 modules are present; else the block's record to its default,
    // word 3 := inVariant (an Envelope's word 18 := 1), the node placed unless
    // x or y is -1; 0.
    int AddModuleNode (int inBlockId, int inVariant, int inX, int inY);
    // -1 when no module is present; else absent (word 3 := -1), its
    // connections and node removed; 0.
    int RemoveModuleNode (int inBlockId);
    // Source pin = the kind of the source output; destination pin field 0.
    // The manager's index or -1 (80 held, bad ends).
    int AddConnection (int inSourceBlock, int inOutputIndex, int inDestinationBlock, int inInputIndex, int inAmount,
                       int inSecondValue, int inPolarity);
    int RemoveConnection (int inSourceBlock, int inOutputIndex, int inDestinationBlock, int inInputIndex);
    int SetNodePosition (int inBlockId, int inX, int inY);
    // Both -1 when the block has no node (the overflow list is searched too).
    void GetNodePosition (int inBlockId, int* outX, int* outY) const;
    void RemoveNode (int inBlockId);
    void ClearNodes();
    int GetNodeCount() const { return mNodeCount; }
    const ProgramNode& GetNode (int inIndex) const;
    // The sub-index of the Envelope of the first connection from an Envelope
    // into a Vca; -1 when none.
    int FindAmpEnvelope() const;

    // ---- assignment slots (the six macro knobs, four entries each)
    void UpdateAssignValue (int inSlot, int inEntry);
    // The 15 words of one entry in the stored record (slot 0-5, entry 0-3);
    // null out of range or without the record. UpdateAssignValue follows an edit.
    int16_t* EditAssignEntry (int inSlot, int inEntry);
    float GetAssignValue (int inSlot, int inEntry) const;
    // 2 sample pitch, 1 oscillator pitch, 0 not a pitch slot.
    int GetAssignPitchKind (int inSlot) const;
    // Writes the slot's pitch lines (with inVerbose); returns the pitch count.
    int WriteAssignPitchReport (int inSlot, juce::OutputStream* outStream, bool* outNotPitch, int* outRangeCount,
                                bool inVerbose) const;

    // ---- sample maps
    int GetCurrentSampleMap() const { return mCurrentSampleMap; }
    void SetSamplesLoaded (bool inLoaded) { mSamplesLoaded = inLoaded; }
    void SwitchSampleMap();

    // From here on every reset of the sample records writes them one by one
    // (the plain form the built-once reset is held against in the tests).
    static void SetPlainSampleResetForTests (bool inPlain);

    // The memory of the stored records and of the live image (one mapping);
    // for tests that check which of its pages are resident.
    const void* GetRecordMemory (std::size_t* outBytes) const;

private:
    void MakeBlank();
    // The records' memory is taken in parts about a page long that start at
    // records, so that a record lies in one part. A part that is not the
    // program's own holds no bytes yet: it reads as the defaults (stored: the
    // default blocks; live: zeros with the sample records' reset, owners
    // mLiveOwner) and becomes the program's own, with those bytes, before its
    // first write.
    void OwnStoredBytes (std::size_t inOffset, std::size_t inBytes);
    void OwnLiveBytes (std::size_t inOffset, std::size_t inBytes);
    void ReadBlocks (const uint8_t* inImage, std::size_t inLength);
    void ReadConnectionsBlock (const uint8_t* inBlock, std::size_t inBytes, int inSizeWords);
    void ReadNodesBlock (const uint8_t* inBlock, std::size_t inBytes, int inSizeWords);
    void ApplyReadFixUps();
    void ResetSampleRecords();
    void CountPresentModules();
    void ResetBlockToDefault (int inBlockId);
    int16_t* AssignEntry (int inSlot, int inEntry);
    const int16_t* AssignEntry (int inSlot, int inEntry) const;

    uint8_t mImageVersion = kProgramImageVersion;
    uint8_t mProgramNumber = 0;
    int mModuleCount = 0;
    ReservedRegion mRecordMemory;
    uint8_t* mStored = nullptr;
    ProgramImage* mLive = nullptr;
    std::size_t mLiveOffset = 0;            // the live image's page-aligned start in the mapping
    std::vector<uint8_t> mOwnStored, mOwnLive; // per part: the program's own
    bool mSharedDefaults = false;              // parts not owned read as the defaults
    uint8_t mLiveOwner = 0;                 // the owner byte the last sample reset wrote
    int mCurrentSampleMap = 0;
    bool mSamplesLoaded = false;
    std::array<ProgramNode, kProgramNodeCapacity> mNodes {};
    std::array<ProgramNode, kProgramNodeCapacity> mOverflowNodes {};
    int mNodeCount = 0;
    std::unique_ptr<ConnectionManager> mConnections;
    int mConnectionCount = 0;
    std::array<float, kAssignSlotCount * kAssignEntriesPerSlot> mAssignCache {};
    juce::CriticalSection mProgramLock;
};

} // namespace CORVANE_ZELKO_NUVO
