/*
 * Hands out delay lines and blocks of delay memory from two reserved regions, and copies samples
 * between the lines and small per-slot windows. In both classes the preparing and keeper calls
 * make pages resident and publish their progress through atomics; the allocating calls take only
 * what is published and leave a request behind when that falls short. A DelaySlotTable needs a
 * successful Setup before Allocate works. After that the module works on its windows and indices,
 * and RunTransfers moves the samples. DelayBlockPool gives out contiguous runs of equal blocks,
 * first fit.
 */
#include "core/delay_memory.h"

#include "core/kernel_globals.h"
#include "platform/system/aligned_memory.h"

#include <algorithm>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

// A link word holds the byte offset of the next list entry in its low 19 bits, this continue flag
// in bit 22 and the transfer kind from bit 24 up.
constexpr uint32_t kTransferContinueBit = 1u << 22;
constexpr uint32_t kTransferOffsetMask = (1u << 19) - 1;
constexpr uint32_t kTransferKind_WRITE = 1;
constexpr uint32_t kTransferKind_READ = 2;
constexpr uint32_t kTransferKind_READ_WRAP = 3;
constexpr uint32_t kTransferKind_READ_SILENT = 4;
constexpr int kTransferListCapacity = kDelaySlotCount * kDelayTransfersPerSlot;

constexpr size_t kGroupFloats = kDelayGroupBytes / sizeof(float);

// The shared sets in the order of DelaySlotTable::SharedSet.
struct SharedGeometry
{
    // Offset and size are in bytes, the size being that of one buffer. mCount is the whole set;
    // mReserve is how many buffers beyond those in use the keeper holds resident.
    size_t mOffset;
    size_t mBytes;
    int32_t mCount;
    int32_t mReserve;
};

constexpr SharedGeometry kSharedGeometry[3] = {
    {kDelayOverflowLongOffset, kDelayLongBufferBytes, kDelayOverflowLongBuffers, DelaySlotTable::kReserveLongBuffers},
    {kDelayOverflowShortOffset, kDelayShortBufferBytes, kDelayOverflowShortBuffers, DelaySlotTable::kReserveShortBuffers},
    {kDelayReverbAreaOffset, static_cast<size_t>(kDelayLineReverbFrames) * sizeof(float), kDelayReverbBufferCount,
     DelaySlotTable::kReserveReverbBuffers}};

// Line length in frames. A type not listed gets 0, which Allocate turns into a refusal; 0 also
// marks a free slot, so it can never be the capacity of a slot in use.
int32_t CapacityOf(int32_t inType)
{
    switch (inType)
    {
    case kDelaySlotType_SHORT:
        return kDelayLineShortFrames;
    case kDelaySlotType_LONG:
        return kDelayLineLongFrames;
    case kDelaySlotType_REVERB:
        return kDelayLineReverbFrames;
    default:
        return 0;
    }
}

int32_t Wrap(int32_t inValue, int32_t inCapacity)
{
    // The remainder takes the sign of the dividend, so a negative index needs one more capacity:
    // -92 in a line of 1000 becomes 908. The capacity must be above zero.
    int32_t wrapped = inValue % inCapacity;
    if (wrapped < 0)
        wrapped += inCapacity;
    return wrapped;
}

// First fit over a map with one byte per buffer. Passing the resident count as inCount keeps
// buffers without resident pages out of reach.
int TakeEntry(uint8_t* ioMap, int inCount)
{
    for (int k = 0; k < inCount; ++k)
    {
        if (ioMap[k] == 0)
        {
            ioMap[k] = 1;
            return k;
        }
    }
    return -1;
}

// The same search with one bit per buffer. The map is a single byte, so inCount must not exceed 8:
// a higher bit would read as free and be lost in the cast.
int TakeBit(uint8_t& ioMap, int inCount)
{
    for (int bit = 0; bit < inCount; ++bit)
    {
        if ((ioMap & (1u << bit)) == 0)
        {
            ioMap = static_cast<uint8_t>(ioMap | (1u << bit));
            return bit;
        }
    }
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------
// DelaySlotTable

DelaySlotTable::DelaySlotTable(DelayReserve inReserve)
{
    for (int g = 0; g < kDelayGroupCount; ++g)
    {
        mGroupResident[g].store(0, std::memory_order_relaxed);
        mGroupWanted[g].store(0, std::memory_order_relaxed);
    }
    // The resident counts must be zero before KeepResident runs below, since RaiseShared commits
    // only from the current count upwards. With kFromStart the reserves of the shared sets are
    // committed at construction; otherwise a set waits for its first announcement or failed
    // request.
    for (int set = 0; set < kSharedSetCount; ++set)
    {
        mSharedResident[set].store(0, std::memory_order_relaxed);
        mSharedInUse[set].store(0, std::memory_order_relaxed);
        mSharedWanted[set].store(0, std::memory_order_relaxed);
        mSharedReserveOn[set] = inReserve == DelayReserve::kFromStart;
    }
    Construct();
    // Reserved whole; only the reserves are made resident here, the rest as
    // a project's effects ask for it. The zero pages of a fresh mapping need
    // no clearing.
    if (mArenaRegion.Reserve(kDelayArenaBytes))
    {
        mArena = static_cast<float*>(mArenaRegion.GetData());
        mArenaClean = true;
        KeepResident();
    }
}

DelaySlotTable::~DelaySlotTable() = default;

// Resets the bookkeeping only. The arena pointer, the resident counts and the sample memory stay
// as they are, and mReady = 0 makes Allocate and RunTransfers refuse until Setup has finished.
void DelaySlotTable::Construct()
{
    mReady = 0;
    std::memset(mLongTaken, 0, sizeof(mLongTaken));
    std::memset(mReverbTaken, 0, sizeof(mReverbTaken));
    std::memset(mShortTaken, 0, sizeof(mShortTaken));
    std::memset(mFourTaken, 0, sizeof(mFourTaken));
    std::memset(mLongMap, 0, sizeof(mLongMap));
    std::memset(mShortMap, 0, sizeof(mShortMap));
    std::memset(mReverbMap, 0, sizeof(mReverbMap));
    std::memset(mOverflowLongMap, 0, sizeof(mOverflowLongMap));
    std::memset(mOverflowShortMap, 0, sizeof(mOverflowShortMap));
    for (DelaySlotRecord& slot : mSlots)
    {
        slot = DelaySlotRecord();
        // GiveBackBuffer ignores a negative index, so a slot without a buffer cannot free buffer
        // 0.
        slot.mBufferIndex = -1;
    }
    std::memset(mSlotsInUse, 0, sizeof(mSlotsInUse));
    for (int set = 0; set < kSharedSetCount; ++set)
    {
        mSharedTaken[set] = 0;
        mSharedInUse[set].store(0, std::memory_order_relaxed);
    }
    mTransferCount = 0;
    mGlobals = nullptr;
}

// Forgets all slots, clears the windows and resident sample memory, and sets mReady last. Without
// an arena it returns false with mReady still 0. Handles from before the call no longer own their
// slots, so they must not be used afterwards.
bool DelaySlotTable::Setup(KernelGlobals* inGlobals)
{
    Construct();
    std::memset(mSilence, 0, sizeof(mSilence));
    std::memset(mWriteWindows, 0, sizeof(mWriteWindows));
    std::memset(mReadWindows, 0, sizeof(mReadWindows));
    std::memset(mSourceList, 0, sizeof(mSourceList));
    std::memset(mDestinationList, 0, sizeof(mDestinationList));
    if (mArena == nullptr)
        return false;
    // A fresh arena is zero already; a table set up again clears what it made
    // resident (the rest was never written).
    if (! mArenaClean)
    {
        // Holding the lock keeps the preparing and keeper calls from adding resident buffers while
        // the sweep reads the counts.
        const std::lock_guard<std::mutex> guard(mCommitLock);
        for (int g = 0; g < kDelayGroupCount; ++g)
            if (mGroupResident[g].load(std::memory_order_relaxed) != 0)
                std::memset(mArena + static_cast<size_t>(g) * kGroupFloats, 0, kDelayGroupBytes);
        for (int set = 0; set < kSharedSetCount; ++set)
        {
            const SharedGeometry& shape = kSharedGeometry[set];
            std::memset(reinterpret_cast<char*>(mArena) + shape.mOffset, 0,
                        static_cast<size_t>(mSharedResident[set].load(std::memory_order_relaxed)) * shape.mBytes);
        }
    }
    // From here on lines may be written, so the next Setup has to clear.
    mArenaClean = false;
    mGlobals = inGlobals;
    mTransferCount = 0;
    mReady = 1;
    return true;
}

// Call with mCommitLock held and a valid group; the lock is why a relaxed load is enough. The
// release store comes after the commit, so a TakeBuffer that reads 1 with acquire may use the
// group's pages.
void DelaySlotTable::CommitGroup(int32_t inGroup)
{
    if (mGroupResident[inGroup].load(std::memory_order_relaxed) != 0)
        return;
    mArenaRegion.Commit(static_cast<size_t>(inGroup) * kDelayGroupBytes, kDelayGroupBytes);
    mGroupResident[inGroup].store(1, std::memory_order_release);
}

// Call with mCommitLock held. The resident count of a set only grows, and it is a prefix: with 4
// resident and a target of 7, buffers 4, 5 and 6 are committed and then published together.
// Requests beyond the set's size are cut to it.
void DelaySlotTable::RaiseShared(int inSet, int32_t inBuffers)
{
    const SharedGeometry& shape = kSharedGeometry[inSet];
    const int32_t target = std::min(inBuffers, shape.mCount);
    const int32_t resident = mSharedResident[inSet].load(std::memory_order_relaxed);
    if (target <= resident)
        return;
    mArenaRegion.Commit(shape.mOffset + static_cast<size_t>(resident) * shape.mBytes,
                        static_cast<size_t>(target - resident) * shape.mBytes);
    mSharedResident[inSet].store(target, std::memory_order_release);
}

// Adds up announcements whose buffers may not have been taken yet, and so are absent from
// mSharedInUse. The time stamp moves on each call, even one that adds 0, so the sum restarts only
// after a gap longer than the window: 2 and then 3 soon after give 5, but 3 after a long gap.
int32_t DelaySlotTable::AnnouncedSince(int32_t& ioUnits, std::chrono::steady_clock::time_point& ioSince,
                                       int32_t inAdd)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - ioSince > std::chrono::milliseconds(kAnnounceWindowMs))
        ioUnits = 0;
    ioSince = now;
    ioUnits += inAdd;
    return ioUnits;
}

// Makes memory resident ahead of effects that are about to allocate. Long and short lines count
// against the group's own buffers first and only the excess goes to the shared sets; reverb lines
// exist only in a shared set. The unsigned comparison also rejects negative groups.
void DelaySlotTable::PrepareFor(int32_t inGroup, int32_t inLongLines, int32_t inShortLines, int32_t inReverbLines)
{
    if (mArena == nullptr || static_cast<uint32_t>(inGroup) >= static_cast<uint32_t>(kDelayGroupCount))
        return;
    inLongLines = std::clamp(inLongLines, 0, kDelaySlotCount);
    inShortLines = std::clamp(inShortLines, 0, kDelaySlotCount);
    inReverbLines = std::clamp(inReverbLines, 0, kDelaySlotCount);
    const std::lock_guard<std::mutex> guard(mCommitLock);
    const int32_t added[kSharedSetCount] = {0, 0, inReverbLines};
    int32_t overflow[kSharedSetCount] = {0, 0, 0};
    if (inLongLines > 0 || inShortLines > 0)
    {
        CommitGroup(inGroup);
        // What the group's own buffers cannot hold goes to the overflow sets.
        const auto now = std::chrono::steady_clock::now();
        if (now - mAnnouncedOwnSince[inGroup] > std::chrono::milliseconds(kAnnounceWindowMs))
            mAnnouncedOwnLong[inGroup] = mAnnouncedOwnShort[inGroup] = 0;
        mAnnouncedOwnSince[inGroup] = now;
        // Only the growth of the excess is passed on, because earlier excess is already in the
        // shared sum. If a group had 2 long buffers with 1 line announced, 3 more lines would
        // raise the excess from 0 to 2, so overflow is 2.
        const int32_t longBefore = std::max(0, mAnnouncedOwnLong[inGroup] - kDelayLongBuffersPerGroup);
        const int32_t shortBefore = std::max(0, mAnnouncedOwnShort[inGroup] - kDelayShortBuffersPerGroup);
        mAnnouncedOwnLong[inGroup] += inLongLines;
        mAnnouncedOwnShort[inGroup] += inShortLines;
        overflow[kSharedLong] = std::max(0, mAnnouncedOwnLong[inGroup] - kDelayLongBuffersPerGroup) - longBefore;
        overflow[kSharedShort] = std::max(0, mAnnouncedOwnShort[inGroup] - kDelayShortBuffersPerGroup) - shortBefore;
    }
    for (int set = 0; set < kSharedSetCount; ++set)
    {
        // Runs for sets with nothing to add too, which renews their window. A set is raised only
        // when this call adds to it, to cover buffers in use, those announced and the reserve.
        const int32_t announced = AnnouncedSince(mAnnouncedShared[set], mAnnouncedSharedSince[set], added[set] + overflow[set]);
        if (added[set] + overflow[set] > 0)
        {
            mSharedReserveOn[set] = true;
            RaiseShared(set, mSharedInUse[set].load(std::memory_order_acquire) + announced + kSharedGeometry[set].mReserve);
        }
    }
}

// Commits the whole arena, so later allocations can fail only for lack of a free slot or buffer,
// not for missing pages.
void DelaySlotTable::PrepareAll()
{
    if (mArena == nullptr)
        return;
    const std::lock_guard<std::mutex> guard(mCommitLock);
    for (int g = 0; g < kDelayGroupCount; ++g)
        CommitGroup(g);
    for (int set = 0; set < kSharedSetCount; ++set)
    {
        mSharedReserveOn[set] = true;
        RaiseShared(set, kSharedGeometry[set].mCount);
    }
}

// One keeper round: serves the requests TakeBuffer left behind and tops the shared sets up again
// as their buffers are used. It takes a mutex and commits pages, so it does not belong on the
// audio thread.
void DelaySlotTable::KeepResident()
{
    if (mArena == nullptr)
        return;
    const std::lock_guard<std::mutex> guard(mCommitLock);
    for (int g = 0; g < kDelayGroupCount; ++g)
    {
        // The flag is cleared after the commit. Once the group is resident TakeBuffer no longer
        // raises it, and a late raise costs only an early return in CommitGroup.
        if (mGroupWanted[g].load(std::memory_order_acquire) != 0)
        {
            CommitGroup(g);
            mGroupWanted[g].store(0, std::memory_order_relaxed);
        }
    }
    for (int set = 0; set < kSharedSetCount; ++set)
    {
        // The exchange reads and clears the request in one step, so one raised just afterwards
        // stays for the next round. The reserve then remains switched on: with 5 buffers in use
        // and a reserve of 2, the target would be 7.
        if (mSharedWanted[set].exchange(0, std::memory_order_acquire) != 0)
            mSharedReserveOn[set] = true;
        if (mSharedReserveOn[set])
            RaiseShared(set, mSharedInUse[set].load(std::memory_order_acquire) + kSharedGeometry[set].mReserve);
    }
}

// Takes no lock, so during a commit the sum can mix old and new counts. It covers sample memory
// only, not the windows or lists.
size_t DelaySlotTable::GetResidentBytes() const
{
    size_t bytes = 0;
    for (int g = 0; g < kDelayGroupCount; ++g)
        if (mGroupResident[g].load(std::memory_order_acquire) != 0)
            bytes += kDelayGroupBytes;
    for (int set = 0; set < kSharedSetCount; ++set)
        bytes += static_cast<size_t>(mSharedResident[set].load(std::memory_order_acquire)) * kSharedGeometry[set].mBytes;
    return bytes;
}

bool DelaySlotTable::IsGroupResident(int32_t inGroup) const
{
    return static_cast<uint32_t>(inGroup) < static_cast<uint32_t>(kDelayGroupCount)
           && mGroupResident[inGroup].load(std::memory_order_acquire) != 0;
}

// Gives the count of slots in use for a type in a group, or null for an unknown type or group.
// Release and GetGroupCount depend on that null check.
int32_t* DelaySlotTable::GroupCounter(int32_t inType, int32_t inGroup)
{
    if (inGroup < 0 || inGroup >= kDelayGroupCount)
        return nullptr;
    switch (inType)
    {
    case kDelaySlotType_SHORT:
        return &mShortTaken[inGroup];
    case kDelaySlotType_LONG:
        return &mLongTaken[inGroup];
    case kDelaySlotType_REVERB:
        return &mReverbTaken[inGroup];
    case kDelaySlotType_FOUR:
        return &mFourTaken[inGroup];
    default:
        return nullptr;
    }
}

// Tries the group's own buffers, then the overflow set; reverb lines come straight from their
// shared set. The caller must pass a valid group and have a non-null arena. On failure it returns
// null and records what the keeper should bring, so a later attempt can succeed.
float* DelaySlotTable::TakeBuffer(int32_t inType, int32_t inGroup, int32_t* outIndex)
{
    float* const group = mArena + static_cast<size_t>(inGroup) * kGroupFloats;
    // Only buffers already resident are handed out.
    const bool ownResident = mGroupResident[inGroup].load(std::memory_order_acquire) != 0;
    auto sharedResident = [this](int inSet) { return mSharedResident[inSet].load(std::memory_order_acquire); };
    // mSharedTaken is the allocating side's own count. The atomic copy lets the preparing and
    // keeper calls read it from other threads.
    auto tookShared = [this](int inSet) {
        mSharedInUse[inSet].store(++mSharedTaken[inSet], std::memory_order_relaxed);
    };
    int index = -1;
    float* buffer = nullptr;
    switch (inType)
    {
    case kDelaySlotType_LONG:
        index = ownResident ? TakeBit(mLongMap[inGroup], kDelayLongBuffersPerGroup) : -1;
        if (index >= 0)
            buffer = group + static_cast<size_t>(index) * kDelayLineLongFrames;
        else if ((index = TakeEntry(mOverflowLongMap, std::min(kDelayOverflowLongBuffers, sharedResident(kSharedLong)))) >= 0)
        {
            buffer = mArena + kDelayOverflowLongOffset / sizeof(float) + static_cast<size_t>(index) * kDelayLineLongFrames;
            // The base marks the index as belonging to the overflow set, which is how
            // GiveBackBuffer later tells it from one of the group's own buffers.
            index += kDelayOverflowIndexBase;
            tookShared(kSharedLong);
        }
        break;
    case kDelaySlotType_SHORT:
        index = ownResident ? TakeBit(mShortMap[inGroup], kDelayShortBuffersPerGroup) : -1;
        if (index >= 0)
            buffer = group + kDelayShortBuffersOffset / sizeof(float) + static_cast<size_t>(index) * kDelayLineShortFrames;
        else if ((index = TakeEntry(mOverflowShortMap, std::min(kDelayOverflowShortBuffers, sharedResident(kSharedShort)))) >= 0)
        {
            buffer = mArena + kDelayOverflowShortOffset / sizeof(float) + static_cast<size_t>(index) * kDelayLineShortFrames;
            index += kDelayOverflowIndexBase;
            tookShared(kSharedShort);
        }
        break;
    case kDelaySlotType_REVERB:
    {
        // Reverb indices carry no base, since there are no group buffers to confuse them with.
        const int resident = std::min(kDelayReverbBufferCount, sharedResident(kSharedReverb));
        for (int k = 0; k < resident; ++k)
        {
            if (mReverbMap[k] == 0)
            {
                mReverbMap[k] = 1;
                index = k;
                buffer = mArena + kDelayReverbAreaOffset / sizeof(float)
                         + static_cast<size_t>(k) * kDelayLineReverbFrames;
                tookShared(kSharedReverb);
                break;
            }
        }
        break;
    }
    default:
        break;
    }
    // The group's own buffers, or a shared set's reserve once the group's own
    // are taken, are made resident by the next keeper round.
    if (buffer == nullptr && ! ownResident && (inType == kDelaySlotType_LONG || inType == kDelaySlotType_SHORT))
        mGroupWanted[inGroup].store(1, std::memory_order_release);
    else if (buffer == nullptr && (inType == kDelaySlotType_LONG || inType == kDelaySlotType_SHORT || inType == kDelaySlotType_REVERB))
    {
        // Reached when the group is resident but full, or for a reverb line. The flag switches on
        // the reserve of the set in the next KeepResident round, though it cannot help once the
        // whole set is resident and taken.
        const int set = inType == kDelaySlotType_LONG ? kSharedLong : inType == kDelaySlotType_SHORT ? kSharedShort : kSharedReverb;
        mSharedWanted[set].store(1, std::memory_order_release);
    }
    *outIndex = index;
    return buffer;
}

// Undoes TakeBuffer, using the index alone to choose between the group's bits and the overflow
// map. The samples stay in the buffer; the next user is kept from hearing them by the pending fill
// flag.
void DelaySlotTable::GiveBackBuffer(int32_t inType, int32_t inGroup, int32_t inIndex)
{
    if (inIndex < 0 || inGroup < 0 || inGroup >= kDelayGroupCount)
        return;
    auto gaveShared = [this](int inSet) {
        if (mSharedTaken[inSet] > 0)
            mSharedInUse[inSet].store(--mSharedTaken[inSet], std::memory_order_relaxed);
    };
    switch (inType)
    {
    case kDelaySlotType_LONG:
        if (inIndex >= kDelayOverflowIndexBase && inIndex - kDelayOverflowIndexBase < kDelayOverflowLongBuffers)
        {
            // An entry already free is left alone, so the shared count is lowered only once for
            // each buffer taken.
            if (mOverflowLongMap[inIndex - kDelayOverflowIndexBase] == 0)
                break;
            mOverflowLongMap[inIndex - kDelayOverflowIndexBase] = 0;
            gaveShared(kSharedLong);
        }
        else if (inIndex < kDelayLongBuffersPerGroup)
            mLongMap[inGroup] = static_cast<uint8_t>(mLongMap[inGroup] & ~(1u << inIndex));
        break;
    case kDelaySlotType_SHORT:
        if (inIndex >= kDelayOverflowIndexBase && inIndex - kDelayOverflowIndexBase < kDelayOverflowShortBuffers)
        {
            if (mOverflowShortMap[inIndex - kDelayOverflowIndexBase] == 0)
                break;
            mOverflowShortMap[inIndex - kDelayOverflowIndexBase] = 0;
            gaveShared(kSharedShort);
        }
        else if (inIndex < kDelayShortBuffersPerGroup)
            mShortMap[inGroup] = static_cast<uint8_t>(mShortMap[inGroup] & ~(1u << inIndex));
        break;
    case kDelaySlotType_REVERB:
        if (inIndex < kDelayReverbBufferCount && mReverbMap[inIndex] != 0)
        {
            mReverbMap[inIndex] = 0;
            gaveShared(kSharedReverb);
        }
        break;
    default:
        break;
    }
}

// Claims the lowest free slot and a buffer for it. Every check that can fail comes before the
// record is written, and the buffer is taken last of these, so a refusal leaves no slot or buffer
// behind. Each refusal raises a kernel panic code and returns -1.
int32_t DelaySlotTable::Allocate(int32_t inType, int32_t inGroup, int32_t inFillLength)
{
    if (static_cast<uint32_t>(inGroup) >= static_cast<uint32_t>(kDelayGroupCount))
    {
        KernelPanic(kKernelPanicCode_DELAY_GROUP, kKernelPanicSub_DELAY_GROUP);
        return -1;
    }
    int32_t slot = -1;
    if (mReady != 0)
    {
        for (int32_t i = 0; i < kDelaySlotCount; ++i)
        {
            // A capacity of zero is what marks a slot as free; Release restores it.
            if (mSlots[i].mCapacity == 0)
            {
                slot = i;
                break;
            }
        }
    }
    if (slot < 0)
    {
        KernelPanic(kKernelPanicCode_DELAY_SLOT, kKernelPanicSub_DELAY_NO_SLOT);
        return -1;
    }
    // A type without memory would leave the slot free while a module holds
    // its index (and divides by its zero capacity).
    const int32_t capacity = CapacityOf(inType);
    if (capacity == 0)
    {
        KernelPanic(kKernelPanicCode_DELAY_SLOT, kKernelPanicSub_DELAY_BAD_TYPE);
        return -1;
    }
    int32_t bufferIndex = -1;
    float* const buffer = TakeBuffer(inType, inGroup, &bufferIndex);
    if (buffer == nullptr)
    {
        KernelPanic(kKernelPanicCode_DELAY_SLOT, kKernelPanicSub_DELAY_NO_BUFFER);
        return -1;
    }
    // A new user never reads its predecessor's last windows.
    std::memset(mWriteWindows[slot], 0, sizeof(mWriteWindows[slot]));
    std::memset(mReadWindows[slot], 0, sizeof(mReadWindows[slot]));
    DelaySlotRecord& record = mSlots[slot];
    record.mCapacity = capacity;
    // Packs the type into bits 0-7, the group into bits 8-15 and the slot from bit 24 up. The
    // pending fill flag makes reads silent at first, which spares clearing the whole line here.
    record.mTypeWord = static_cast<uint32_t>(inType) | (static_cast<uint32_t>(inGroup) << 8) | kDelayPendingFillBit
                       | (static_cast<uint32_t>(slot) << 24);
    record.mWriteIndex = 0;
    // The previous user's transferred index may lie beyond this buffer.
    record.mTransferredIndex = 0;
    record.mLag = 0;
    // Pending reads end once the write index is within one write window of this length. A length
    // of 0 ends them at the first RunTransfers.
    record.mFillLength = std::clamp(inFillLength, 0, capacity);
    record.mBuffer = buffer;
    record.mBufferIndex = bufferIndex;
    // RunTransfers finds its slots through this bitmap: slot 70 is bit 6 of word 1.
    mSlotsInUse[slot / 64] |= uint64_t{1} << (slot % 64);
    // The pointer cannot be null here: the group was checked at the top, and each type with a
    // capacity also has a counter.
    ++*GroupCounter(inType, inGroup);
    return slot;
}

// Allocates a slot and gives the module direct pointers to its windows, lag and write index. When
// allocation fails, slot is -1, so the lookups return null and the handle holds no usable pointer.
int32_t DelaySlotTable::Acquire(DelayHandle* outHandle, int32_t inType, int32_t inGroup, int32_t inFillLength)
{
    const int32_t slot = Allocate(inType, inGroup, inFillLength);
    if (outHandle == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_RECORD);
        // The slot was taken before the handle was checked and must go back; Release ignores -1.
        Release(slot);
        return -1;
    }
    outHandle->mTable = this;
    outHandle->mSlot = slot;
    outHandle->mWriteWindow = GetWriteWindow(slot);
    outHandle->mReadWindow = GetReadWindow(slot);
    outHandle->mLag = GetLagField(slot);
    outHandle->mWriteIndex = GetWriteIndex(slot);
    return slot;
}

float* DelaySlotTable::GetReadWindow(int32_t inSlot)
{
    return static_cast<uint32_t>(inSlot) < static_cast<uint32_t>(kDelaySlotCount) ? mReadWindows[inSlot] : nullptr;
}

float* DelaySlotTable::GetWriteWindow(int32_t inSlot)
{
    return static_cast<uint32_t>(inSlot) < static_cast<uint32_t>(kDelaySlotCount) ? mWriteWindows[inSlot] : nullptr;
}

// The pointer leads into the live record, so what a module writes through it takes effect at the
// next RunTransfers.
int32_t* DelaySlotTable::GetLagField(int32_t inSlot)
{
    return static_cast<uint32_t>(inSlot) < static_cast<uint32_t>(kDelaySlotCount) ? &mSlots[inSlot].mLag : nullptr;
}

int32_t* DelaySlotTable::GetWriteIndex(int32_t inSlot)
{
    return static_cast<uint32_t>(inSlot) < static_cast<uint32_t>(kDelaySlotCount) ? &mSlots[inSlot].mWriteIndex
                                                                                   : nullptr;
}

const DelaySlotRecord* DelaySlotTable::GetSlotRecord(int32_t inSlot) const
{
    return static_cast<uint32_t>(inSlot) < static_cast<uint32_t>(kDelaySlotCount) ? &mSlots[inSlot] : nullptr;
}

int32_t DelaySlotTable::GetGroupCount(int32_t inType, int32_t inGroup) const
{
    // The cast only lets the const method share the lookup; nothing is modified.
    int32_t* const counter = const_cast<DelaySlotTable*>(this)->GroupCounter(inType, inGroup);
    return counter != nullptr ? *counter : 0;
}

// Frees the slot, its buffer and its group count. Type and group are read back from the type word,
// so that word must be overwritten only after GiveBackBuffer has run.
void DelaySlotTable::Release(int32_t inSlot)
{
    if (static_cast<uint32_t>(inSlot) >= static_cast<uint32_t>(kDelaySlotCount))
        return;
    DelaySlotRecord& record = mSlots[inSlot];
    // A second release of the same index must not free a buffer or a count
    // that now belongs to someone else.
    if (record.mCapacity == 0)
        return;
    std::memset(mWriteWindows[inSlot], 0, sizeof(mWriteWindows[inSlot]));
    // The first kDelayWriteWindowFrames samples of the read window keep their last values.
    // Allocate clears the whole window before the slot gets a new user.
    std::memset(mReadWindows[inSlot] + kDelayWriteWindowFrames, 0,
                (kDelayReadWindowFrames - kDelayWriteWindowFrames) * sizeof(float));
    const int32_t type = static_cast<int32_t>(record.mTypeWord & 0xFFu);
    const int32_t group = static_cast<int32_t>((record.mTypeWord >> 8) & 0xFFu);
    if (int32_t* const counter = GroupCounter(type, group))
    {
        if (*counter > 0)
            --*counter;
    }
    GiveBackBuffer(type, group, record.mBufferIndex);
    record.mTypeWord = kDelaySlotType_RELEASED;
    record.mBuffer = nullptr;
    record.mBufferIndex = -1;
    // From this point Allocate can give the slot away again.
    record.mCapacity = 0;
    record.mWriteIndex = 0;
    record.mLag = 0;
    mSlotsInUse[inSlot / 64] &= ~(uint64_t{1} << (inSlot % 64));
}

// The table pointer stays set, but the slot becomes -1, so releasing the same handle twice does
// nothing. Copies of the handle are not updated and keep their old pointers.
void DelaySlotTable::ReleaseHandle(DelayHandle* ioHandle)
{
    if (ioHandle == nullptr || ioHandle->mTable == nullptr)
        return;
    ioHandle->mTable->Release(ioHandle->mSlot);
    ioHandle->mSlot = -1;
    ioHandle->mWriteWindow = nullptr;
    ioHandle->mReadWindow = nullptr;
    ioHandle->mLag = nullptr;
    ioHandle->mWriteIndex = nullptr;
}

// Appends one copy to the parallel source and destination lists, each entry linked to the next.
// Empty copies are skipped, which lets RunTransfers pass a wrapped part of zero length. The word
// count is kept in the upper 16 bits, so it must stay below 65536.
void DelaySlotTable::AddTransfer(const float* inSource, float* inDestination, int32_t inWords, uint32_t inKind)
{
    if (inWords <= 0 || mTransferCount >= kTransferListCapacity)
        return;
    const int32_t at = mTransferCount++;
    const uint32_t next = static_cast<uint32_t>((at + 1) * sizeof(DelayTransfer)) & kTransferOffsetMask;
    const uint32_t link = next | kTransferContinueBit | (inKind << 24);
    const uint32_t count = (static_cast<uint32_t>(inWords) << 16) | 1u;
    mSourceList[at] = DelayTransfer{const_cast<float*>(inSource), count, 0u, link, 0u};
    mDestinationList[at] = DelayTransfer{inDestination, count, 0u, link, 0u};
}

// Returns the next used slot above inAfter, or -1; start with -1. The mask hides the bits up to
// inAfter: after slot 5 the search begins at bit 6. Empty words are skipped whole, and the
// trailing zero count is taken only on a non-zero word.
int32_t DelaySlotTable::NextSlotInUse(int32_t inAfter) const
{
    for (int32_t from = inAfter + 1; from < kDelaySlotCount;)
    {
        const int word = from / 64;
        const uint64_t bits = mSlotsInUse[word] & (~uint64_t{0} << (from % 64));
        if (bits != 0)
            return word * 64 + __builtin_ctzll(bits);
        from = (word + 1) * 64;
    }
    return -1;
}

// Queues the copies of all slots in use, then performs them in list order. For each slot the write
// window goes into the line before the read window is filled, so a short lag can already read the
// newest samples. The transferred index must leave room for a full write window before the end of
// the line, or that write is dropped with a panic.
void DelaySlotTable::RunTransfers()
{
    if (mReady == 0)
        return;
    mTransferCount = 0;
    for (int32_t slot = NextSlotInUse(-1); slot >= 0; slot = NextSlotInUse(slot))
    {
        DelaySlotRecord& record = mSlots[slot];
        const int32_t capacity = record.mCapacity;
        if (capacity <= 0 || record.mBuffer == nullptr)
            continue;
        float* const buffer = record.mBuffer;
        float* const readWindow = mReadWindows[slot];

        // The indices are the module's to write: keep every copy inside the line.
        if (record.mTransferredIndex >= 0 && record.mTransferredIndex <= capacity - kDelayWriteWindowFrames)
            AddTransfer(mWriteWindows[slot], buffer + record.mTransferredIndex, kDelayWriteWindowFrames,
                        kTransferKind_WRITE);
        else
            KernelPanic(kKernelPanicCode_DELAY_SLOT, kKernelPanicSub_DELAY_BAD_INDEX);
        if (record.mWriteIndex < 0 || record.mWriteIndex >= capacity)
        {
            KernelPanic(kKernelPanicCode_DELAY_SLOT, kKernelPanicSub_DELAY_BAD_INDEX);
            // The corrected index is stored back, so the module continues from a position inside
            // the line.
            record.mWriteIndex = Wrap(record.mWriteIndex, capacity);
        }
        const int32_t writeIndex = record.mWriteIndex;
        // The read window begins two frames before the lag point. In a line of 1000 frames, write
        // index 10 and lag 100 give -92, which wraps to 908.
        const int32_t start = Wrap(writeIndex - record.mLag - 2, capacity);

        const bool pending = (record.mTypeWord & kDelayPendingFillBit) != 0;
        // The choice is made before the flag is cleared below, so the run that ends the pending
        // phase still reads silence and the next one reads the line.
        const float* const source = pending ? mSilence : buffer + start;
        if (pending && writeIndex >= record.mFillLength - kDelayWriteWindowFrames)
            record.mTypeWord &= ~kDelayPendingFillBit;

        if (start > capacity - kDelayReadWindowFrames)
        {
            // The window crosses the end of the line and is read in two parts. With a capacity of
            // 1000, a window of 40 frames and start 980, first is 20 and second is 980 - 960 = 20;
            // together they always fill the window.
            const int32_t first = capacity - start;
            const int32_t second = start - (capacity - kDelayReadWindowFrames);
            AddTransfer(source, readWindow, first, kTransferKind_READ);
            // While pending, only [0, write index) of the line has been
            // written by this slot: the rest of the wrap reads silence.
            const int32_t fromBuffer = pending ? std::min(second, writeIndex) : second;
            AddTransfer(buffer, readWindow + first, fromBuffer, kTransferKind_READ_WRAP);
            AddTransfer(mSilence, readWindow + first + fromBuffer, second - fromBuffer, kTransferKind_READ_SILENT);
        }
        else
        {
            AddTransfer(source, readWindow, kDelayReadWindowFrames, kTransferKind_READ);
        }
        // The samples the module puts in its write window after this run belong at this position,
        // and the next run stores them there.
        record.mTransferredIndex = writeIndex;
    }

    if (mTransferCount > 0)
    {
        // Clearing the continue flag of the final entry ends the walk below.
        mSourceList[mTransferCount - 1].mLinkWord &= ~kTransferContinueBit;
        mDestinationList[mTransferCount - 1].mLinkWord &= ~kTransferContinueBit;
        int32_t at = 0;
        for (;;)
        {
            const DelayTransfer& from = mSourceList[at];
            const DelayTransfer& to = mDestinationList[at];
            std::memmove(to.mAddress, from.mAddress, static_cast<size_t>(from.mCountWord >> 16) * sizeof(float));
            if ((from.mLinkWord & kTransferContinueBit) == 0)
                break;
            // Links are byte offsets, so dividing by the entry size gives the index back. The
            // check that follows stops the walk rather than return to the first entry or leave the
            // list.
            at = static_cast<int32_t>((from.mLinkWord & kTransferOffsetMask) / sizeof(DelayTransfer));
            if (at <= 0 || at >= mTransferCount)
                break;
        }
    }
    mTransferCount = 0;
}

// ---------------------------------------------------------------------------
// DelayBlockPool

DelayBlockPool::DelayBlockPool(DelayReserve inHeadroom)
{
    mHeadroomOn.store(inHeadroom == DelayReserve::kFromStart, std::memory_order_relaxed);
    if (! mRegion.Reserve(kDelayPoolBytes))
        return;
    uint8_t* const memory = static_cast<uint8_t*>(mRegion.GetData());
    mStorage = reinterpret_cast<float*>(memory);
    mStatus = reinterpret_cast<int32_t*>(memory + kDelayPoolStorageBytes);
    // A status word of a fresh page reads free: the words become resident
    // with their blocks (CommitBlocks).
    Construct();
    KeepCommitted();
}

DelayBlockPool::~DelayBlockPool() = default;

// Makes blocks resident ahead of expected allocations. Announcements less than a window apart add
// up, since blocks announced but not yet taken do not show in the high-water mark. The sums are
// done in 64 bits and capped at the pool size, so a huge request cannot overflow.
void DelayBlockPool::Prepare(int32_t inBlocks)
{
    if (mStorage == nullptr || inBlocks <= 0)
        return;
    const std::lock_guard<std::mutex> guard(mAnnounceLock);
    const auto now = std::chrono::steady_clock::now();
    if (now - mAnnouncedSince > std::chrono::milliseconds(DelaySlotTable::kAnnounceWindowMs))
        mAnnouncedBlocks = 0;
    mAnnouncedSince = now;
    mHeadroomOn.store(true, std::memory_order_relaxed);
    mAnnouncedBlocks = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(mAnnouncedBlocks) + inBlocks, kDelayPoolBlockCount));
    const int64_t blocks = std::min<int64_t>(static_cast<int64_t>(mHighWater.load(std::memory_order_acquire))
                                                 + kCommitHeadroomBlocks + mAnnouncedBlocks,
                                             kDelayPoolBlockCount);
    CommitBlocks(blocks);
}

// The count is a length from block 0, not an addition. TakeBlocks reads the committed prefix to
// learn how far it may search, so the prefix must not grow ahead of the status words.
void DelayBlockPool::CommitBlocks(int64_t inBlocks)
{
    // The status words first: the audio thread reads those of every block
    // below the published prefix.
    mRegion.Commit(kDelayPoolStorageBytes, static_cast<size_t>(inBlocks) * sizeof(int32_t));
    mRegion.CommitPrefix(static_cast<size_t>(inBlocks) * kDelayPoolBlockBytes);
}

// Keeper round: commits up to the high-water mark, plus the headroom once Prepare or a refused
// allocation has switched it on.
void DelayBlockPool::KeepCommitted()
{
    if (mStorage == nullptr)
        return;
    const int32_t headroom = mHeadroomOn.load(std::memory_order_acquire) ? kCommitHeadroomBlocks : 0;
    const int64_t blocks = std::min<int64_t>(
        static_cast<int64_t>(mHighWater.load(std::memory_order_acquire)) + headroom, kDelayPoolBlockCount);
    CommitBlocks(blocks);
}

// Frees all blocks at once, so pointers handed out before are no longer owned. The high-water mark
// is kept, because it bounds the status words that may have been written.
void DelayBlockPool::Construct()
{
    if (mStatus == nullptr)
        return;
    // Blocks past the high-water mark were never handed out: still free.
    std::memset(mStatus, 0, static_cast<size_t>(mHighWater.load(std::memory_order_acquire)) * sizeof(int32_t));
    mFreeBlocks = kDelayPoolBlockCount;
}

// Rounds up to whole blocks: one word more than a block holds takes 2 blocks, and 0 words still
// take 1. Negative sizes give -1 and oversized ones the pool size plus 1; TakeBlocks and
// FreeBlocks refuse both.
int32_t DelayBlockPool::GetBlockCountForWords(int64_t inWords)
{
    if (inWords < 0)
        return -1;
    if (inWords == 0)
        return 1;
    const int64_t blocks = (inWords + kDelayPoolBlockWords - 1) / kDelayPoolBlockWords;
    return blocks > kDelayPoolBlockCount ? kDelayPoolBlockCount + 1 : static_cast<int32_t>(blocks);
}

float* DelayBlockPool::Allocate(int64_t inWords)
{
    return AllocateBlocks(GetBlockCountForWords(inWords));
}

float* DelayBlockPool::AllocateBlocks(int32_t inBlocks)
{
    return TakeBlocks(inBlocks, true);
}

// The blocks may still hold the samples of an earlier user, so the caller must write them before
// reading.
float* DelayBlockPool::AllocateUncleared(int64_t inWords)
{
    return TakeBlocks(GetBlockCountForWords(inWords), false);
}

// First fit search for adjacent free blocks. The early test on mFreeBlocks is only a quick
// refusal: enough free blocks in total does not mean they lie side by side.
float* DelayBlockPool::TakeBlocks(int32_t inBlocks, bool inClear)
{
    if (mStorage == nullptr || inBlocks < 1 || inBlocks > kDelayPoolBlockCount || inBlocks > mFreeBlocks)
        return nullptr;
    // Only resident blocks are handed out.
    const int32_t resident = static_cast<int32_t>(std::min<size_t>(
        mRegion.GetCommittedPrefix() / kDelayPoolBlockBytes, static_cast<size_t>(kDelayPoolBlockCount)));
    int32_t start = 0;
    while (start + inBlocks <= resident)
    {
        int32_t run = 0;
        while (run < inBlocks && mStatus[start + run] == kBlockFree)
            ++run;
        if (run == inBlocks)
        {
            for (int32_t block = start; block < start + inBlocks; ++block)
                mStatus[block] = kBlockUsed;
            mFreeBlocks -= inBlocks;
            // The mark only rises. The release store lets a keeper on another thread move its
            // headroom along with it.
            if (start + inBlocks > mHighWater.load(std::memory_order_relaxed))
                mHighWater.store(start + inBlocks, std::memory_order_release);
            float* const first = mStorage + static_cast<size_t>(start) * kDelayPoolBlockWords;
            if (inClear)
                std::memset(first, 0, static_cast<size_t>(inBlocks) * kDelayPoolBlockBytes);
            return first;
        }
        // No run can include the used block, so the search resumes behind it: looking for 3 blocks
        // from 0 with block 1 used gives run 1 and continues at 2.
        start += run + 1; // skip past the used block that ended the run
    }
    // Refused for want of resident blocks: the keeper's next round brings
    // the headroom.
    if (resident < kDelayPoolBlockCount && ! mHeadroomOn.load(std::memory_order_relaxed))
        mHeadroomOn.store(true, std::memory_order_release);
    return nullptr;
}

bool DelayBlockPool::Free(void* inPointer, int64_t inWords)
{
    return FreeBlocks(inPointer, GetBlockCountForWords(inWords));
}

// Gives a run back after checking all of it, so a refused call changes nothing. The pool stores no
// run lengths: the caller must pass the count it allocated with. A null pointer returns false
// quietly, while other bad arguments also raise a panic.
bool DelayBlockPool::FreeBlocks(void* inPointer, int32_t inBlocks)
{
    if (mStorage == nullptr || inPointer == nullptr)
        return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(mStorage);
    const uintptr_t at = reinterpret_cast<uintptr_t>(inPointer);
    // The pointer must lie in the sample area, exactly at the start of a block.
    bool valid = at >= base && at < base + kDelayPoolStorageBytes && (at - base) % kDelayPoolBlockBytes == 0
                 && inBlocks >= 1 && inBlocks <= kDelayPoolBlockCount;
    const int32_t start = valid ? static_cast<int32_t>((at - base) / kDelayPoolBlockBytes) : 0;
    // No block past the high-water mark was handed out (nor is its status resident).
    valid = valid && start + inBlocks <= mHighWater.load(std::memory_order_relaxed);
    // One free block in the range refuses the whole call, which catches a repeated release while
    // the blocks are still free.
    for (int32_t block = start; valid && block < start + inBlocks; ++block)
        valid = mStatus[block] == kBlockUsed;
    if (!valid)
    {
        KernelPanic(kKernelPanicCode_DELAY_POOL, kKernelPanicSub_DELAY_POOL_BAD_FREE);
        return false;
    }
    for (int32_t block = start; block < start + inBlocks; ++block)
        mStatus[block] = kBlockFree;
    mFreeBlocks += inBlocks;
    return true;
}

} // namespace CORVANE_ZELKO_NUVO
