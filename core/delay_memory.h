#pragma once

// Delay memory reserved when the kernel is built, so that no module allocates
// while audio runs:
// - DelaySlotTable: 136 slots over fixed delay buffers. A module writes 32
//   frames per block into its slot's write window and reads 64 delayed frames
//   from its read window; RunTransfers moves the data once per block.
// - DelayBlockPool: 27000 blocks of 4096 bytes handed out as first-fit runs
//   that the module addresses directly.
//
// Each delay group (0 the kernel, 1-16 the programs) owns 2 long and 4 short
// buffers; a slot's buffer is taken from its group's allocation map, so slots
// released in any order never share memory. A group that needs more (two
// delays or two choruses on one instrument, delays on both returns) takes
// them from a table-wide overflow set, enough for every insert slot of the
// kernel to carry one. The reverb's slots (type 3) come from a table-wide
// set of 136 buffers of 16384 frames.
//
// The slot table's arena is reserved whole but resident only where a project
// needs it: a group's own buffers once PrepareFor names that group (or a
// refusal asks for them), the overflow and reverb sets as a prefix covering
// the buffers in use, those PrepareFor announces and a small reserve (for a
// kernel's table, only once a set has been announced or asked for: a project
// without delays keeps none of it). The
// audio thread takes only buffers already resident, so a bind never faults a
// page in; when none is ready the slot is refused (the effect stays silent)
// and the next KeepResident round makes room.
//
// Thread contract: the constructors allocate and the destructors free (on
// the thread that builds or destroys the kernel). Setup runs in the kernel's
// initialisation before audio starts. PrepareFor, KeepResident, PrepareAll,
// DelayBlockPool::Prepare and KeepCommitted run on any
// thread but the audio thread (they fault pages in and lock among
// themselves). Everything else runs on the audio thread only and never
// allocates or locks.

#include "platform/system/reserved_memory.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace CORVANE_ZELKO_NUVO
{

class KernelGlobals;
class DelaySlotTable;

constexpr int kDelaySlotCount = 136;
constexpr int kDelayGroupCount = 17;
constexpr size_t kDelayGroupBytes = 899072;
constexpr int32_t kDelayLineShortFrames = 8192;
constexpr int32_t kDelayLineLongFrames = 96000;
constexpr int32_t kDelayLineReverbFrames = 16384;
constexpr int kDelayLongBuffersPerGroup = 2;
constexpr int kDelayShortBuffersPerGroup = 4;
constexpr int kDelayReverbBufferCount = kDelaySlotCount;
constexpr int kDelayWriteWindowFrames = 32;
constexpr int kDelayReadWindowFrames = 64;
// Transfers per slot and block: one write, at most three reads.
constexpr int kDelayTransfersPerSlot = 4;

constexpr size_t kDelayLongBufferBytes = kDelayLineLongFrames * sizeof(float);
constexpr size_t kDelayShortBufferBytes = kDelayLineShortFrames * sizeof(float);
constexpr size_t kDelayShortBuffersOffset = kDelayLongBuffersPerGroup * kDelayLongBufferBytes;
static_assert(kDelayShortBuffersOffset + kDelayShortBuffersPerGroup * kDelayShortBufferBytes == kDelayGroupBytes,
              "a group holds exactly its long and short buffers");
constexpr size_t kDelayReverbAreaOffset = kDelayGroupCount * kDelayGroupBytes;
constexpr size_t kDelayReverbAreaBytes =
    static_cast<size_t>(kDelayReverbBufferCount) * kDelayLineReverbFrames * sizeof(float);
// 36 insert slots (32 instrument, 2 return, 2 master) may each carry a delay
// (2 long lines) or a chorus (4 short lines); the groups hold 34 long and 68
// short lines of their own, the rest comes from here.
constexpr int kDelayOverflowLongBuffers = 38;
constexpr int kDelayOverflowShortBuffers = 76;
constexpr size_t kDelayOverflowLongOffset = kDelayReverbAreaOffset + kDelayReverbAreaBytes;
constexpr size_t kDelayOverflowShortOffset =
    kDelayOverflowLongOffset + static_cast<size_t>(kDelayOverflowLongBuffers) * kDelayLongBufferBytes;
constexpr size_t kDelayArenaBytes =
    kDelayOverflowShortOffset + static_cast<size_t>(kDelayOverflowShortBuffers) * kDelayShortBufferBytes;

enum DelaySlotType
{
    kDelaySlotType_SHORT = 1,
    kDelaySlotType_LONG = 2,
    kDelaySlotType_REVERB = 3,
    kDelaySlotType_FOUR = 4, // counted and released, but has no memory
    kDelaySlotType_RELEASED = 255
};

// Type word: bits 0-7 the slot type, 8-15 the group, 16 pending fill, 24-31
// the slot's own index.
constexpr uint32_t kDelayPendingFillBit = 1u << 16;

// Buffer indices at or above this one name an overflow buffer.
constexpr int32_t kDelayOverflowIndexBase = 1 << 16;

struct DelaySlotRecord
{
    int32_t mCapacity;         // frames; 0 = free
    uint32_t mTypeWord;
    int32_t mWriteIndex;       // advanced by the module
    int32_t mTransferredIndex; // write index at the previous transfer
    int32_t mLag;              // frames, set by the module
    int32_t mFillLength;       // ends the pending-fill state
    float* mBuffer;
    int32_t mBufferIndex;      // place in its group's (or the reverb) map, -1 none;
                               // overflow buffers count from kDelayOverflowIndexBase
    int32_t mReserved;
};

// One step of the transfer list: address, count (words in bits 16-31, step 1
// in bits 0-15), a zero word, and a link (bits 0-18 byte offset of the next
// entry, bit 22 another follows, bits 24-31 a kind code).
struct DelayTransfer
{
    void* mAddress;
    uint32_t mCountWord;
    uint32_t mZeroWord;
    uint32_t mLinkWord;
    uint32_t mReserved;
};

static_assert(sizeof(DelayTransfer) == 24, "transfer entries are 24 bytes");

// What a module keeps of its slot.
struct DelayHandle
{
    DelaySlotTable* mTable;
    int32_t mSlot; // -1 none
    float* mWriteWindow;
    float* mReadWindow;
    int32_t* mLag; // followed by the fill length and the buffer pointer
    int32_t* mWriteIndex;
};

static_assert(sizeof(DelayHandle) == 48, "a handle is 48 bytes");

// When the shared sets' reserves and the block pool's headroom become
// resident: from the start (a table or pool used on its own), or only once
// something was announced or refused (the kernel's, whose effects are all
// announced before they bind).
enum class DelayReserve
{
    kFromStart,
    kOnceAnnounced
};

class DelaySlotTable
{
public:
    // Reserves the arena (kDelayArenaBytes) and clears the table.
    explicit DelaySlotTable(DelayReserve inReserve = DelayReserve::kFromStart);
    ~DelaySlotTable();

    DelaySlotTable(const DelaySlotTable&) = delete;
    DelaySlotTable& operator=(const DelaySlotTable&) = delete;

    bool HasMemory() const { return mArena != nullptr; }
    bool IsReady() const { return mReady != 0; }

    // Clears the ready flag, counters, maps, slot records and the globals
    // pointer (the arena stays with the table).
    void Construct();
    // Zeroes the table and the arena, stores the globals, sets the ready
    // flag. False when the arena could not be allocated.
    bool Setup(KernelGlobals* inGlobals);

    // A slot of type 1 (8192 frames), 2 (96000) or 3 (16384) for a group
    // 0..16, pending fill until its write index reaches fill length - 32.
    // -1 (with KernelPanic) for a bad group, no free slot, a type without
    // memory, or a group with no buffer of that type left.
    int32_t Allocate(int32_t inType, int32_t inGroup, int32_t inFillLength);
    // Allocate and fill the handle (slot -1 and null pointers on refusal).
    int32_t Acquire(DelayHandle* outHandle, int32_t inType, int32_t inGroup, int32_t inFillLength);

    // Pointers into a slot; null outside 0..135.
    float* GetReadWindow(int32_t inSlot);
    float* GetWriteWindow(int32_t inSlot);
    int32_t* GetLagField(int32_t inSlot);
    int32_t* GetWriteIndex(int32_t inSlot);

    // Frees a slot in use; slots outside 0..135 or already free are ignored.
    void Release(int32_t inSlot);
    // Releases the handle's slot and empties the handle.
    static void ReleaseHandle(DelayHandle* ioHandle);

    // Once per kernel block: moves every write window into its line and
    // fills every read window for the next block.
    void RunTransfers();

    // Makes resident, before the kernel can bind them, the buffers an effect
    // of group inGroup about to be sent needs (long and short lines, reverb
    // lines). Needs announced within a short window add up, as a project
    // load sends its effects one after the other before any is bound.
    void PrepareFor(int32_t inGroup, int32_t inLongLines, int32_t inShortLines, int32_t inReverbLines);
    // Every buffer resident at once (the whole arena).
    void PrepareAll();
    // One round of the memory keeper: the groups a refusal asked for, and the
    // shared sets kept a reserve beyond what is in use.
    void KeepResident();
    // Resident bytes the table has made so (whole buffers, groups counted once).
    size_t GetResidentBytes() const;
    bool IsGroupResident(int32_t inGroup) const;

    // Free resident buffers kept beyond those in use in each shared set: one
    // delay's long lines, one chorus's short lines, one reverb's lines.
    static constexpr int32_t kReserveLongBuffers = 2;
    static constexpr int32_t kReserveShortBuffers = 4;
    static constexpr int32_t kReserveReverbBuffers = 8;
    // Announcements closer together than this count as one load.
    static constexpr int kAnnounceWindowMs = 2000;

    const DelaySlotRecord* GetSlotRecord(int32_t inSlot) const;
    // Slots of a type (1-4) a group holds.
    int32_t GetGroupCount(int32_t inType, int32_t inGroup) const;
    const float* GetArena() const { return mArena; }

private:
    int32_t* GroupCounter(int32_t inType, int32_t inGroup);
    float* TakeBuffer(int32_t inType, int32_t inGroup, int32_t* outIndex);
    void GiveBackBuffer(int32_t inType, int32_t inGroup, int32_t inIndex);
    void AddTransfer(const float* inSource, float* inDestination, int32_t inWords, uint32_t inKind);
    // The first slot after inAfter that holds a line; -1 when none.
    int32_t NextSlotInUse(int32_t inAfter) const;

    // Residency (non-audio threads, under mCommitLock).
    enum SharedSet { kSharedLong = 0, kSharedShort = 1, kSharedReverb = 2, kSharedSetCount = 3 };
    void CommitGroup(int32_t inGroup);
    void RaiseShared(int inSet, int32_t inBuffers);
    int32_t AnnouncedSince(int32_t& ioUnits, std::chrono::steady_clock::time_point& ioSince, int32_t inAdd);

    uint8_t mReady = 0;
    int32_t mLongTaken[kDelayGroupCount];
    int32_t mReverbTaken[kDelayGroupCount];
    int32_t mShortTaken[kDelayGroupCount];
    int32_t mFourTaken[kDelayGroupCount];
    DelaySlotRecord mSlots[kDelaySlotCount];
    // Bit s: slot s holds a line (so the block's transfers visit only those).
    static constexpr int kSlotMaskWords = (kDelaySlotCount + 63) / 64;
    uint64_t mSlotsInUse[kSlotMaskWords] = {};
    int32_t mTransferCount = 0;
    ReservedRegion mArenaRegion;
    float* mArena = nullptr;
    bool mArenaClean = false; // still the zero pages of a fresh mapping
    KernelGlobals* mGlobals = nullptr;
    uint8_t mLongMap[kDelayGroupCount];  // bit k: long buffer k of the group taken
    uint8_t mShortMap[kDelayGroupCount]; // bit k: short buffer k taken
    uint8_t mReverbMap[kDelayReverbBufferCount];
    uint8_t mOverflowLongMap[kDelayOverflowLongBuffers];   // 1 taken
    uint8_t mOverflowShortMap[kDelayOverflowShortBuffers]; // 1 taken
    // Residency: written by the committing threads (release) after the pages
    // are in, read by the audio thread (acquire) before it takes a buffer.
    std::atomic<uint8_t> mGroupResident[kDelayGroupCount];
    std::atomic<uint8_t> mGroupWanted[kDelayGroupCount]; // set by a refusal
    std::atomic<int32_t> mSharedResident[kSharedSetCount]; // prefix of each set, in buffers
    std::atomic<int32_t> mSharedInUse[kSharedSetCount];    // published by the audio thread
    std::atomic<uint8_t> mSharedWanted[kSharedSetCount];   // set by a refusal
    bool mSharedReserveOn[kSharedSetCount] = {};           // under mCommitLock
    int32_t mSharedTaken[kSharedSetCount] = {};            // audio thread's own count
    std::mutex mCommitLock;
    int32_t mAnnouncedShared[kSharedSetCount] = {};
    std::chrono::steady_clock::time_point mAnnouncedSharedSince[kSharedSetCount];
    int32_t mAnnouncedOwnLong[kDelayGroupCount] = {};
    int32_t mAnnouncedOwnShort[kDelayGroupCount] = {};
    std::chrono::steady_clock::time_point mAnnouncedOwnSince[kDelayGroupCount];
    alignas(16) float mSilence[kDelayReadWindowFrames];
    alignas(16) float mWriteWindows[kDelaySlotCount][kDelayWriteWindowFrames];
    alignas(16) float mReadWindows[kDelaySlotCount][kDelayReadWindowFrames];
    DelayTransfer mSourceList[kDelaySlotCount * kDelayTransfersPerSlot];
    DelayTransfer mDestinationList[kDelaySlotCount * kDelayTransfersPerSlot];
};

constexpr int32_t kDelayPoolBlockCount = 27000;
constexpr int32_t kDelayPoolBlockWords = 1024;
constexpr size_t kDelayPoolBlockBytes = kDelayPoolBlockWords * sizeof(float);
constexpr size_t kDelayPoolStorageBytes = static_cast<size_t>(kDelayPoolBlockCount) * kDelayPoolBlockBytes;
constexpr size_t kDelayPoolBytes = kDelayPoolStorageBytes + kDelayPoolBlockCount * sizeof(int32_t);

class DelayBlockPool
{
public:
    // Reserves the storage, commits the status words (and the headroom, when
    // it is kept from the start) and marks every block free.
    explicit DelayBlockPool(DelayReserve inHeadroom = DelayReserve::kFromStart);
    ~DelayBlockPool();

    DelayBlockPool(const DelayBlockPool&) = delete;
    DelayBlockPool& operator=(const DelayBlockPool&) = delete;

    bool HasMemory() const { return mStorage != nullptr; }

    // Marks every block free.
    void Construct();

    // Blocks a request of inWords takes: words / 1024 rounded up, 1 for 0
    // words; -1 for a negative count.
    static int32_t GetBlockCountForWords(int64_t inWords);

    // A zero-filled run of whole blocks, first fit; null for a count outside
    // 1..27000 blocks or when no run is free.
    float* Allocate(int64_t inWords);
    float* AllocateBlocks(int32_t inBlocks);
    // The same run without the zero fill, for owners that clear it in slices
    // over several blocks (a multi-megabyte fill does not fit in one block).
    float* AllocateUncleared(int64_t inWords);

    // Returns the run that starts at inPointer. Refused (KernelPanic, false,
    // nothing freed) unless it is exactly a run of used blocks of this pool.
    bool Free(void* inPointer, int64_t inWords);
    bool FreeBlocks(void* inPointer, int32_t inBlocks);

    int32_t GetFreeBlockCount() const { return mFreeBlocks; }

    // The storage is reserved whole but resident only up to the highest block
    // ever handed out plus a small headroom (kept once anything was announced
    // or refused, for a pool made with kOnceAnnounced) and what Prepare
    // announced; runs
    // beyond it are refused (null), never faulted in. Called off the audio
    // thread (the kernel's memory keeper and the constructor); it may fault
    // pages in.
    void KeepCommitted();
    // Makes inBlocks more resident beyond the high-water mark and headroom
    // before an effect that takes runs here is bound (announcements close
    // together add up). Off the audio thread.
    void Prepare(int32_t inBlocks);
    size_t GetCommittedBytes() const { return mRegion.GetCommittedPrefix(); }
    const float* GetStorage() const { return mStorage; }

    static constexpr int32_t kCommitHeadroomBlocks = 256;  // 1 MiB
    static constexpr int32_t kEffectAnnounceBlocks = 2048; // 8 MiB, a dub delay and more

private:
    float* TakeBlocks(int32_t inBlocks, bool inClear);
    void CommitBlocks(int64_t inBlocks);
    static constexpr int32_t kBlockFree = 0; // what a fresh page reads
    static constexpr int32_t kBlockUsed = -1;

    ReservedRegion mRegion;
    float* mStorage = nullptr;
    int32_t* mStatus = nullptr; // kBlockFree, kBlockUsed
    int32_t mFreeBlocks = 0;
    std::atomic<int32_t> mHighWater { 0 }; // end of the highest run handed out, in blocks
    std::atomic<bool> mHeadroomOn { true };  // off until announced or refused (kOnceAnnounced)
    std::mutex mAnnounceLock;
    int32_t mAnnouncedBlocks = 0;
    std::chrono::steady_clock::time_point mAnnouncedSince;
};

} // namespace CORVANE_ZELKO_NUVO
