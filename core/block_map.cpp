/*
 * Answers what module type, instance, level, input slot and record position a block number has,
 * lays out program images from those answers, and hands out fixed-size blocks from a caller's
 * arena. A list of block ranges expands into per-block tables at compile time, and a pass at
 * static initialisation adds up slots and offsets from them. The lookups check the block number
 * and then read these tables; image layout turns the offsets into pointers. The pool keeps its
 * free list in the block headers and stands apart from the map. Init alone leaves it with nothing
 * to hand out, so Reset has to follow before Alloc can succeed.
 */
#include "core/block_map.h"

#include "core/module_type_registry.h"

#include "platform/system/resident_pages.h"

#include <algorithm>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

struct BlockRange
{
    // Both ends are inclusive: 10 to 13 is four blocks, instances 0 to 3.
    int first;
    int last;
    int type;
    // Indexes the first dimension of the base table, so it must stay within 0 to 2.
    int level;
};

// The map, range by range; instances count from 0 within each range.
constexpr BlockRange kBlockRanges[] = {
    {0, 0, kModuleTypeId_KEYBOARD, kModuleLevel_VOICE},
    {1, 9, kModuleTypeId_OSCILLATOR, kModuleLevel_VOICE},
    {10, 13, kModuleTypeId_FILTER, kModuleLevel_VOICE},
    {14, 19, kModuleTypeId_ENVELOPE, kModuleLevel_VOICE},
    {20, 21, kModuleTypeId_VCA, kModuleLevel_VOICE},
    {22, 23, kModuleTypeId_LFO, kModuleLevel_VOICE},
    {24, 27, kModuleTypeId_MINI_MIXER, kModuleLevel_VOICE},
    {28, 29, kModuleTypeId_RING_MOD, kModuleLevel_VOICE},
    {30, 31, kModuleTypeId_BOD_SHIFT, kModuleLevel_VOICE},
    {32, 37, kModuleTypeId_SAMPLE_SERVER_SETTINGS, kModuleLevel_VOICE},
    {38, 39, kModuleTypeId_CV_MODULATOR, kModuleLevel_VOICE},
    {40, 40, kModuleTypeId_STEREO_FILTER, kModuleLevel_VOICE},
    {41, 41, kModuleTypeId_SAMPLE_OSCILLATOR, kModuleLevel_VOICE},
    {42, 43, kModuleTypeId_KARPLUS_STRONG, kModuleLevel_VOICE},
    {44, 44, kModuleTypeId_SPRING_MASS, kModuleLevel_VOICE},
    {45, 45, kModuleTypeId_SAMPLE_PLAYER, kModuleLevel_VOICE},
    {46, 46, kModuleTypeId_KEY_TRIGG, kModuleLevel_PROGRAM},
    {47, 47, kModuleTypeId_PROGRAM_HEADER, kModuleLevel_PROGRAM},
    {48, 48, kModuleTypeId_PROG_INPUTS, kModuleLevel_PROGRAM},
    {49, 50, kModuleTypeId_EFFECT, kModuleLevel_PROGRAM},
    {51, 51, kModuleTypeId_CONNECTIONS, kModuleLevel_PROGRAM},
    {52, 52, kModuleTypeId_FAKE_SOURCE, kModuleLevel_PROGRAM},
    {53, 53, kModuleTypeId_FAKE_DESTINATION, kModuleLevel_PROGRAM},
    {54, 54, kModuleTypeId_FLOATING_COORDS, kModuleLevel_PROGRAM},
    {55, 55, kModuleTypeId_VEK_PROG_SPEC, kModuleLevel_PROGRAM},
    {56, 1079, kModuleTypeId_SAMPLE, kModuleLevel_PROGRAM},
    {1080, 1143, kModuleTypeId_SAMPLE_ZONE, kModuleLevel_PROGRAM},
    {1144, 1151, kModuleTypeId_SAMPLE_ZONE_GROUP, kModuleLevel_PROGRAM},
    {1152, 1152, kModuleTypeId_SAMPLE_INSTRUMENT, kModuleLevel_PROGRAM},
    {1153, 1160, kModuleTypeId_DUAL_STEREO_FILTER, kModuleLevel_KERNEL},
    {1161, 1163, kModuleTypeId_MIXER20, kModuleLevel_KERNEL},
    {1164, 1167, kModuleTypeId_EFFECT, kModuleLevel_KERNEL},
    {1168, 1168, kModuleTypeId_MULTI_MODE_FILTER, kModuleLevel_KERNEL},
    {1169, 1169, kModuleTypeId_GLOBAL_KERNEL_LEVELS, kModuleLevel_KERNEL},
    {1170, 1170, kModuleTypeId_FAKE_DESTINATION, kModuleLevel_KERNEL},
    {1171, 1171, kModuleTypeId_GLOBAL_KERNEL_SETTINGS, kModuleLevel_KERNEL},
    {1172, 1172, kModuleTypeId_STEREO_FILTER, kModuleLevel_KERNEL},
    {1173, 1173, kModuleTypeId_VEK_TOP_SPEC, kModuleLevel_KERNEL},
    {1174, 1174, kModuleTypeId_BEAT_REPEATER, kModuleLevel_KERNEL},
};

// Types, instances and levels: fixed by the ranges, built at compile time.
struct FixedBlockTables
{
    uint8_t type[kModuleBlockCount];
    // Only the low 8 bits of the instance fit. Block 312 lies 256 into the range starting at 56
    // and so reads 0, the same as block 56.
    uint8_t instance[kModuleBlockCount];
    uint8_t level[kModuleBlockCount];
    // First block of each type within each level, -1 when none.
    int16_t base[3][kModuleTypeCount];

    constexpr FixedBlockTables() : type{}, instance{}, level{}, base{}
    {
        // 0 is a real block number, so an absent type needs -1 as its mark.
        for (auto& levelBases : base)
            for (int16_t& first : levelBases)
                first = -1;
        for (const BlockRange& range : kBlockRanges)
        {
            // Bases are kept per level: EFFECT starts at 49 in the program level and at 1164 in
            // the kernel level.
            if (base[range.level][range.type] < 0)
                base[range.level][range.type] = static_cast<int16_t>(range.first);
            for (int block = range.first; block <= range.last; ++block)
            {
                type[block] = static_cast<uint8_t>(range.type);
                instance[block] = static_cast<uint8_t>((block - range.first) & 0xFF);
                level[block] = static_cast<uint8_t>(range.level);
            }
        }
    }
};

// Being a compile-time constant, this is ready before the constructor of the derived tables reads
// it.
constexpr FixedBlockTables kFixedTables{};

// Input slots and record offsets follow from the registry's pin counts and
// record sizes. Filled by static initialisation (the registry's tables are
// constant-initialised, so they are ready before this runs) and read-only
// afterwards.
struct DerivedBlockTables
{
    // A block without input pins still gets the running slot number here, which is also that of
    // the next block; the second table gives -1 for it instead.
    uint16_t firstInputSlot[kModuleBlockCount];
    int16_t inputSlotOrNone[kModuleBlockCount];
    int32_t recordOffset[kModuleBlockCount];
    int32_t recordSize[kModuleBlockCount];

    DerivedBlockTables()
    {
        int slot = 0;
        // Offsets count from the start of the image, so the first record begins just past its
        // leading table.
        int32_t offset = static_cast<int32_t>(kProgramImageTableBytes);
        for (int block = 0; block < kModuleBlockCount; ++block)
        {
            const int type = kFixedTables.type[block];
            firstInputSlot[block] = static_cast<uint16_t>(slot);
            inputSlotOrNone[block] = static_cast<int16_t>(GetModuleInputPinCount(type) > 0 ? slot : -1);
            slot += GetModuleInputPinCount(type);
            // Only blocks up to kLastProgramBlock have a record in a program image; later ones get
            // -1 for both offset and size.
            if (block <= kLastProgramBlock)
            {
                recordOffset[block] = offset;
                recordSize[block] = GetModuleRecordSize(type);
                offset += recordSize[block];
            }
            else
            {
                recordOffset[block] = -1;
                recordSize[block] = -1;
            }
        }
    }
};

// Initialisation order between source files is not fixed, so slot and record lookups should not be
// made from another file's static initialiser.
const DerivedBlockTables gDerivedTables;

} // namespace

bool IsValidModuleBlockId(int inBlock)
{
    return inBlock >= 0 && inBlock < kModuleBlockCount;
}

int GetModuleBlockType(int inBlock)
{
    return IsValidModuleBlockId(inBlock) ? kFixedTables.type[inBlock] : -1;
}

int GetModuleBlockInstance(int inBlock)
{
    return IsValidModuleBlockId(inBlock) ? kFixedTables.instance[inBlock] : -1;
}

int GetModuleBlockLevel(int inBlock)
{
    return IsValidModuleBlockId(inBlock) ? kFixedTables.level[inBlock] : -1;
}

int GetModuleBlockFirstInputSlot(int inBlock)
{
    return IsValidModuleBlockId(inBlock) ? gDerivedTables.firstInputSlot[inBlock] : -1;
}

int GetModuleBlockInputSlotOrNone(int inBlock)
{
    return IsValidModuleBlockId(inBlock) ? gDerivedTables.inputSlotOrNone[inBlock] : -1;
}

int GetModuleBlockRecordOffset(int inBlock)
{
    return IsValidModuleBlockId(inBlock) ? gDerivedTables.recordOffset[inBlock] : -1;
}

int GetModuleBlockRecordSize(int inBlock)
{
    return IsValidModuleBlockId(inBlock) ? gDerivedTables.recordSize[inBlock] : -1;
}

// Inverse of the type, instance and level lookups, taking the full instance number rather than its
// low 8 bits. Program-level EFFECT instance 1 gives 49 + 1 = 50; instance 2 would land on 51, a
// CONNECTIONS block, and gives kNoModuleBlock.
int GetModuleBlockId(int inLevel, int inModuleTypeId, int inInstance)
{
    if (inLevel < 0 || inLevel > 2 || !IsValidModuleTypeId(inModuleTypeId) || inInstance < 0)
        return kNoModuleBlock;
    // The instance is compared with the distance to the last block before anything is added, so a
    // huge instance cannot overflow the sum.
    const int base = kFixedTables.base[inLevel][inModuleTypeId];
    // No such type at the level, or past the end of the map: a mismatch.
    if (base < 0 || inInstance > kLastKernelBlock - base)
        return kNoModuleBlock;
    // The same type further on in another level is not an instance of this one.
    const int block = base + inInstance;
    return kFixedTables.type[block] == inModuleTypeId && kFixedTables.level[block] == inLevel ? block : kNoModuleBlock;
}

// The stored pointers lead into this same image, so a bytewise copy at another address would still
// point into the old one. Earlier contents are lost.
void BuildProgramImageLayout(ProgramImage& outImage)
{
    // An image is a large new block (some 100 KB): resident in one call
    // before it is cleared, not a page fault per page. Never on the audio
    // thread (a system call); images are built only where they are made.
    MakePagesResident(&outImage, sizeof(ProgramImage));
    // Must come before the pointers are stored, as it would wipe them.
    std::memset(&outImage, 0, sizeof(ProgramImage));
    uint8_t* const base = reinterpret_cast<uint8_t*>(&outImage);
    for (int block = 0; block <= kLastProgramBlock; ++block)
        outImage.mRecords[block] = base + gDerivedTables.recordOffset[block];
}

uint8_t* GetProgramImageRecord(ProgramImage& inImage, int inBlock)
{
    if (inBlock < 0 || inBlock > kLastProgramBlock)
        return nullptr;
    return inImage.mRecords[inBlock];
}

uint8_t* GetProgramImageConnectionEntries(ProgramImage& inImage)
{
    // Null in an image that was cleared but not yet laid out.
    uint8_t* const record = inImage.mRecords[kConnectionsBlock];
    return record != nullptr ? record + kConnectionsRecordEntryOffset : nullptr;
}

// Block header word 0: next free block, own index, pool id, free bit.
namespace
{

// Bits 0-11 hold the next index, 12-23 the block's own, 24-29 the pool id and 30 the free flag.
// Next 5, index 4, pool 2, free packs to 0x42004005.
constexpr uint32_t kNextMask = 0xFFF;
constexpr int kIndexShift = 12;
constexpr uint32_t kIndexMask = 0xFFF;
constexpr int kPoolIdShift = 24;
constexpr uint32_t kPoolIdMask = 0x3F;
constexpr uint32_t kFreeBit = 1u << 30;

uint32_t MakeHeaderWord(int inNext, int inIndex, int inPoolId, bool inFree)
{
    return (static_cast<uint32_t>(inNext) & kNextMask)
           | ((static_cast<uint32_t>(inIndex) & kIndexMask) << kIndexShift)
           | ((static_cast<uint32_t>(inPoolId) & kPoolIdMask) << kPoolIdShift)
           | (inFree ? kFreeBit : 0u);
}

} // namespace

// The checks come before any store, so a refused call leaves the pool as it was. An aligned arena
// and a block size divisible by 8 put each header on an 8-byte boundary. The arena is neither
// copied nor written here and must outlive the pool's use.
bool BlockPool::Init(void* inArena, int inBlockCount, int inBlockSize, int inPoolId)
{
    if (inArena == nullptr || (reinterpret_cast<uintptr_t>(inArena) & 7) != 0
        || inBlockCount < 1 || inBlockCount > kBlockPoolMaxBlocks
        || inBlockSize < kBlockPoolHeaderBytes || (inBlockSize & 7) != 0
        || inPoolId < 0 || inPoolId > kBlockPoolMaxId)
        return false;
    mPoolId = inPoolId;
    mFirstFree = -1;
    // With no free list and the fresh mark at the end, Alloc finds nothing until Reset.
    mFreshFrom = inBlockCount;
    mArena = static_cast<uint8_t*>(inArena);
    mBlockCount = inBlockCount;
    mBlockSize = inBlockSize;
    // Start of the last block's payload, the upper bound GetBlockIndex tests against.
    mLastPayload = mArena + static_cast<size_t>(inBlockCount - 1) * static_cast<size_t>(inBlockSize)
                   + kBlockPoolHeaderBytes;
    mFreeCount = 0;
    mHighWater = 0;
    mArenaZeroed = false;
    return true;
}

uint32_t* BlockPool::HeaderOf(int inIndex) const
{
    return reinterpret_cast<uint32_t*>(mArena + static_cast<size_t>(inIndex) * static_cast<size_t>(mBlockSize));
}

// Relinks only blocks below the high-water mark; the rest stay unwritten behind the fresh mark.
// With 8 blocks and a mark of 3, the list runs 0, 1, 2, fresh blocks start at 3 and all 8 count as
// free. Payloads still held by callers become free too.
int BlockPool::Reset()
{
    if (mArena == nullptr)
        return 0;
    const int linked = std::min(__atomic_load_n(&mHighWater, __ATOMIC_RELAXED), mBlockCount);
    for (int i = 0; i < linked; ++i)
    {
        const int next = i + 1 < linked ? i + 1 : kBlockPoolNoBlock;
        HeaderOf(i)[0] = MakeHeaderWord(next, i, mPoolId, true);
    }
    mFirstFree = linked > 0 ? 0 : -1;
    mFreshFrom = linked;
    mFreeCount = mBlockCount;
    return mBlockCount;
}

void* BlockPool::Alloc()
{
    return Alloc(mBlockSize);
}

// Takes the head of the free list first, then the next fresh block, and returns null when both are
// used up.
void* BlockPool::Alloc(int inClearBytes)
{
    const bool linked = mFirstFree >= 0 && mFirstFree < mBlockCount;
    if (!linked && mFreshFrom >= mBlockCount)
        return nullptr;
    const int index = linked ? mFirstFree : mFreshFrom;
    uint32_t* const header = HeaderOf(index);
    // Saved before the clear: word 0 carries the link to the next free block, and words 1 to 3
    // must survive reuse.
    uint32_t kept[4];
    std::memcpy(kept, header, sizeof(kept));
    // The count includes the header. Raising it to the header size and capping it at the block
    // size keeps the clear inside this block; bytes beyond the count may keep old contents.
    const int clear = inClearBytes < kBlockPoolHeaderBytes ? kBlockPoolHeaderBytes
                      : inClearBytes > mBlockSize        ? mBlockSize
                                                         : inClearBytes;
    // Skipped only for a block never handed out from an arena marked as zeroed.
    if (!mArenaZeroed || index < mHighWater)
        std::memset(header, 0, static_cast<size_t>(clear));
    if (linked)
    {
        // A link beyond the block count ends the list instead of being followed.
        const int next = static_cast<int>(kept[0] & kNextMask);
        mFirstFree = (next == kBlockPoolNoBlock || next >= mBlockCount) ? -1 : next;
    }
    else
        ++mFreshFrom;
    header[0] = MakeHeaderWord(kBlockPoolNoBlock, index, mPoolId, false);
    header[1] = kept[1];
    header[2] = kept[2];
    header[3] = kept[3];
    if (mFreeCount > 0)
        --mFreeCount;
    // Raised after the header is written, with release order, so a thread that acquires the new
    // mark also sees that header.
    if (index + 1 > mHighWater)
        __atomic_store_n(&mHighWater, index + 1, __ATOMIC_RELEASE);
    return reinterpret_cast<uint8_t*>(header) + kBlockPoolHeaderBytes;
}

int BlockPool::GetBlockIndex(const void* inPayload) const
{
    if (mArena == nullptr || inPayload == nullptr)
        return -1;
    const uint8_t* const payload = static_cast<const uint8_t*>(inPayload);
    if (payload < mArena + kBlockPoolHeaderBytes || payload > mLastPayload)
        return -1;
    // Only the exact start of a payload counts. With 64-byte blocks, 128 bytes past the first
    // payload is index 2, while 130 is refused.
    const size_t offset = static_cast<size_t>(payload - mArena) - kBlockPoolHeaderBytes;
    if (offset % static_cast<size_t>(mBlockSize) != 0)
        return -1;
    return static_cast<int>(offset / static_cast<size_t>(mBlockSize));
}

bool BlockPool::Release(void* inPayload)
{
    const int index = GetBlockIndex(inPayload);
    // A block past the fresh mark was never handed out (its header is unwritten).
    if (index < 0 || index >= mFreshFrom)
        return false;
    uint32_t* const header = HeaderOf(index);
    // The free bit stops a second release, which could link a block to itself; the pool id and
    // index must also match.
    const uint32_t word = header[0];
    if ((word & kFreeBit) != 0 || static_cast<int>((word >> kPoolIdShift) & kPoolIdMask) != mPoolId
        || static_cast<int>((word >> kIndexShift) & kIndexMask) != index)
        return false;
    // The block becomes the list head, so the next Alloc returns it first.
    const int next = mFirstFree < 0 ? kBlockPoolNoBlock : mFirstFree;
    header[0] = MakeHeaderWord(next, index, mPoolId, true);
    mFirstFree = index;
    ++mFreeCount;
    return true;
}

// Reads the header in front of the payload without any range check, so a non-null pointer must be
// a pool's payload.
int BlockPool::GetPayloadPoolId(const void* inPayload)
{
    if (inPayload == nullptr)
        return -1;
    uint32_t word = 0;
    std::memcpy(&word, static_cast<const uint8_t*>(inPayload) - kBlockPoolHeaderBytes, sizeof(word));
    return static_cast<int>((word >> kPoolIdShift) & kPoolIdMask);
}

} // namespace CORVANE_ZELKO_NUVO
