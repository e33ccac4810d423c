#pragma once

// Fixed block map of an engine program, the program image layout built from
// it, and the block pools that module instances come from.
//
// Thread contract: the block map tables are immutable after static
// initialisation and may be read on any thread, the audio thread included.
// BuildProgramImageLayout runs wherever a program image is constructed (never
// while audio runs on that image). A BlockPool is set up (Init, Reset) before
// the audio thread uses it; from then on only the audio thread allocates and
// releases its blocks. Nothing here allocates memory or takes a lock.

#include <cstddef>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

// ModuleBlockId: the fixed place of every module a program can contain.
constexpr int kModuleBlockCount = 1175;
constexpr int kNoModuleBlock = -1;

enum ModuleLevel
{
    kModuleLevel_VOICE = 0,
    kModuleLevel_PROGRAM = 1,
    kModuleLevel_KERNEL = 2
};

constexpr int kFirstVoiceBlock = 0;
constexpr int kLastVoiceBlock = 45;
constexpr int kFirstProgramBlock = 46;
constexpr int kLastProgramBlock = 1152;
constexpr int kFirstKernelBlock = 1153;
constexpr int kLastKernelBlock = 1174;
// Blocks 0..1152 belong to each program; the rest exist once in the kernel.
constexpr int kProgramBlockCount = kLastProgramBlock + 1;
// A connection names its blocks in 7 bits.
constexpr int kLastConnectableBlock = 127;
// Input slots of all blocks together (per-pin connection counters).
constexpr int kModuleInputSlotCount = 399;

// Blocks other code reaches by number.
constexpr int kKeyboardBlock = 0;
constexpr int kFirstVcaBlock = 20;
constexpr int kKeyTriggerBlock = 46;
constexpr int kProgramHeaderBlock = 47;
constexpr int kProgInputsBlock = 48;
constexpr int kFirstInsertSlotBlock = 49;
constexpr int kSecondInsertSlotBlock = 50;
constexpr int kConnectionsBlock = 51;
constexpr int kFirstSampleBlock = 56;
constexpr int kFirstSampleZoneBlock = 1080;
constexpr int kFirstSampleZoneGroupBlock = 1144;
constexpr int kSampleInstrumentBlock = 1152;

bool IsValidModuleBlockId(int inBlock);
// Every lookup accepts any integer; outside 0..1174 it answers -1.
int GetModuleBlockType(int inBlock);     // ModuleTypeId
int GetModuleBlockInstance(int inBlock); // instance within its type, as a byte
int GetModuleBlockLevel(int inBlock);    // ModuleLevel
// Running sum of the input pin counts of all lower blocks (0..399).
int GetModuleBlockFirstInputSlot(int inBlock);
// The same, but -1 also for a block whose type has no input pin (one table
// read for the connection counts of a module's inputs).
int GetModuleBlockInputSlotOrNone(int inBlock);
// Byte offset of the block's runtime record from the start of the program
// image, and its size; -1 for kernel blocks (they have no program record).
int GetModuleBlockRecordOffset(int inBlock);
int GetModuleBlockRecordSize(int inBlock);

// The ModuleBlockId of instance inInstance of a type at a level, or -1 when
// the level has no such block. Any integer is accepted.
int GetModuleBlockId(int inLevel, int inModuleTypeId, int inInstance);

// Program image: a pointer per block, then the runtime records of blocks
// 0..1152 in block order.
constexpr size_t kProgramImageRecordBytes = 89000;
constexpr size_t kProgramImageTableBytes = kModuleBlockCount * sizeof(uint8_t*);
constexpr size_t kProgramImageBytes = kProgramImageTableBytes + kProgramImageRecordBytes;
// The connection entries start this far into the Connections record.
constexpr size_t kConnectionsRecordEntryOffset = 32;

struct ProgramImage
{
    uint8_t* mRecords[kModuleBlockCount]; // 1153..1174 stay null
    uint8_t mRecordBytes[kProgramImageRecordBytes];
};

static_assert(sizeof(ProgramImage) == kProgramImageBytes, "program image has no padding");

// Clears the whole image and fills its pointer table.
void BuildProgramImageLayout(ProgramImage& outImage);
// The record of a block, or null for a kernel block or a bad number.
uint8_t* GetProgramImageRecord(ProgramImage& inImage, int inBlock);
// Where the packed connection entries of the program live.
uint8_t* GetProgramImageConnectionEntries(ProgramImage& inImage);

// A pool of equal blocks in one caller-owned arena. Each block is a 16-byte
// header followed by its payload (a module instance). The block size counts
// the header.
constexpr int kBlockPoolHeaderBytes = 16;
constexpr int kBlockPoolNoBlock = 4095;
constexpr int kBlockPoolMaxBlocks = 4095;
constexpr int kBlockPoolMaxId = 63;

class BlockPool
{
public:
    // Stores the layout; the pool has no free block until Reset. The caller
    // makes the arena's pages resident (see GetHighWater). Refuses a layout
    // its headers cannot describe.
    bool Init(void* inArena, int inBlockCount, int inBlockSize, int inPoolId);
    // Makes every block free; returns the block count. The blocks below the
    // high-water mark are linked into the free list; the others follow them
    // in index order without a header written, so their pages stay untouched
    // until handed out.
    int Reset();
    // The arena's bytes were zero at Init (a fresh mapping): a block never
    // handed out is given without clearing, so its untouched pages stay so.
    void MarkArenaZeroed() { mArenaZeroed = true; }
    // Takes the first free block, clears it (header words 1-3 kept) and
    // returns its payload; null when none is free. The caller prepares the
    // payload as a module instance.
    void* Alloc();
    // The same, clearing only the first inClearBytes of the block (the
    // header included): for blocks of several megabytes whose owner clears
    // the rest in slices, so that an allocation fits in one audio block.
    void* Alloc(int inClearBytes);
    // Gives a payload returned by Alloc back to the pool. Refuses (false) a
    // pointer that is not an allocated block of this pool.
    bool Release(void* inPayload);

    int GetPoolId() const { return mPoolId; }
    int GetFreeCount() const { return mFreeCount; }
    int GetBlockCount() const { return mBlockCount; }
    int GetBlockSize() const { return mBlockSize; }
    // The block the next Alloc gives, or -1.
    int GetFirstFree() const { return mFirstFree >= 0 ? mFirstFree : (mFreshFrom < mBlockCount ? mFreshFrom : -1); }
    // The next Alloc gives a block never handed out from a zeroed arena:
    // every byte of it past the header reads zero, however much is cleared.
    bool IsNextBlockUntouched() const { return mArenaZeroed && GetFirstFree() >= mHighWater; }
    // Index of the block holding a payload of this pool, or -1.
    int GetBlockIndex(const void* inPayload) const;

    // Pool id written in the header in front of any pool payload (the pool a
    // block must go back to).
    static int GetPayloadPoolId(const void* inPayload);

    // One past the highest block ever handed out. Never-used blocks leave the
    // free list in index order, so the blocks below it are the only ones the
    // audio thread has touched beyond their headers. Readable from any thread.
    int GetHighWater() const { return __atomic_load_n(&mHighWater, __ATOMIC_ACQUIRE); }

private:
    uint32_t* HeaderOf(int inIndex) const;

    int mPoolId = 0;
    int mFirstFree = -1;         // head of the linked free blocks
    int mFreshFrom = 0;          // blocks from here on are free and unlinked
    uint8_t* mArena = nullptr;
    uint8_t* mLastPayload = nullptr;
    int mBlockCount = 0;
    int mBlockSize = 0;
    int mFreeCount = 0;
    int mHighWater = 0;
    bool mArenaZeroed = false;
};

} // namespace CORVANE_ZELKO_NUVO
