/*
 * Holds the patterns, their step cells and the song chain in one flat block of memory, and reads,
 * edits, copies and resets them. Free functions do the work: each checks its address through
 * FindPattern, FindCell or a like test, and VekPatternRecallInfoReader forwards to them on a store
 * of its own. A zero cell is a reset cell, which lets untouched pages stand for empty patterns,
 * and lets copies and resets skip pages or give them back. Two atomic bit sets behind each store
 * record which patterns are not resident and which are wanted. Edits of a pattern mostly set its
 * modified mark, which ClearRecallPatternModified takes away.
 */
#include "store/pattern_store.h"
#include "platform/system/float_to_int.h"

#include "platform/system/aligned_memory.h"
#include "platform/system/page_residency.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#ifndef MADV_POPULATE_WRITE
 // For system headers without the constant. Whether the running kernel knows the advice shows only
 // at the call, and MakeResident has another way when it is refused.
 #define MADV_POPULATE_WRITE 23
#endif

namespace CORVANE_ZELKO_NUVO {

namespace {

// Values in (0, 0.00001) are recording noise, not a real motion value.
constexpr float kMotionNoiseFloor = 0.00001f;

constexpr bool IsValidSubStep (int inSubStep) noexcept
{
    return inSubStep >= 0 && inSubStep < kMotionSubStepCount;
}

constexpr bool IsFloatChannel (int inChannel) noexcept
{
    return inChannel >= 0 && inChannel < kMotionFloatChannelCount;
}

// NaN and infinities become "no value", so no non-finite float gets into a cell through the
// setters.
float StorableMotionValue (float inValue) noexcept
{
    return std::isfinite (inValue) ? inValue : kMotionNoValue;
}

// All-zero bytes: the shift and the motion values are folded (pattern_store.h).
void MotionClearCell (RecallCell& ioCell) noexcept
{
    // Velocity, accent and repeat stay: this clears the motion and the shift, not the step itself.
    ioCell.mChannelMask = 0;
    ioCell.mShift = kStepShiftOnGrid;
    std::memset (reinterpret_cast<uint8_t*> (&ioCell) + kRecallCellMotionOffset, 0, sizeof (ioCell.mMotion));
}

void MarkModified (RecallPattern& ioPattern) noexcept
{
    ioPattern.mModified = 1;
}

void SetDefaultHeader (RecallPattern& ioPattern) noexcept
{
    ioPattern.mResolution = kDefaultPatternResolution;
    ioPattern.mLength = kDefaultPatternLength;
    ioPattern.mSignatureNumerator = kDefaultSignatureNumerator;
    ioPattern.mSignatureDenominator = kDefaultSignatureDenominator;
}

uint8_t ByteFromValue (float inValue) noexcept
{
    return static_cast<uint8_t> (TruncatedInt (inValue, 0, 255, 0));
}

// Stores one float of a cell and marks the pattern; no mask change.
bool StoreMotionValue (PatternStore& ioStore, int inChannel, int inBank, int inPattern, int inTrack, int inStep,
                       int inSubStep, float inValue) noexcept
{
    // FindCell checks the whole address, so once it returns a cell, the indexing of mPatterns
    // below is in range too.
    RecallCell* const cell = FindCell (ioStore, inBank, inPattern, inTrack, inStep);
    if (cell == nullptr || ! IsFloatChannel (inChannel) || ! IsValidSubStep (inSubStep))
        return false;
    cell->mMotion[inChannel][inSubStep] = StorableMotionValue (inValue);
    MarkModified (ioStore.mPatterns[inBank][inPattern]);
    return true;
}

float ReadMotionValue (const PatternStore& inStore, int inChannel, int inBank, int inPattern, int inTrack, int inStep,
                       int inSubStep) noexcept
{
    const RecallCell* const cell = FindCell (inStore, inBank, inPattern, inTrack, inStep);
    // A channel of -1, as EffectChannel and AssignChannel give for a bad index, ends here as "no
    // value", so their callers need no check of their own.
    if (cell == nullptr || ! IsFloatChannel (inChannel) || ! IsValidSubStep (inSubStep))
        return kMotionNoValue;
    return cell->mMotion[inChannel][inSubStep];
}

// Channels run effect by effect: effect 1, parameter 2 is kMotionChannel_EFFECT1_FIRST +
// kEffectMotionParameterCount + 2. A bad index gives -1, which IsFloatChannel refuses.
int EffectChannel (int inEffect, int inParameter) noexcept
{
    if (inEffect < 0 || inEffect >= kEffectSlotCount || inParameter < 0 || inParameter >= kEffectMotionParameterCount)
        return -1;
    return kMotionChannel_EFFECT1_FIRST + kEffectMotionParameterCount * inEffect + inParameter;
}

int AssignChannel (int inAssign) noexcept
{
    if (inAssign < 0 || inAssign >= kAssignableParameterCount)
        return -1;
    return kMotionChannel_ASSIGN_FIRST + inAssign;
}

// True for a value that counts as motion: 0, or 0.00001 to 1.
bool IsCleanMotionValue (float inValue) noexcept
{
    // NaN fails the first comparison and so does not count. 0.000005 is refused as noise, 0.00001
    // is accepted.
    return inValue >= 0.0f && inValue <= 1.0f && ! (inValue > 0.0f && inValue < kMotionNoiseFloor);
}

// A block of zero bytes holds reset cells already: only the pattern headers
// and the chain have values of their own.
void InitZeroPatternStore (PatternStore& ioStore) noexcept
{
    // The store's bytes must be zero already, as no cell is written here. On a store in use, the
    // old cells would stay under default headers.
    for (auto& bank : ioStore.mPatterns)
    {
        for (auto& pattern : bank)
        {
            SetDefaultHeader (pattern);
            MarkModified (pattern);
        }
    }
    ResetSongChain (ioStore.mSongChain);
}

} // namespace

// ---- Allocation ------------------------------------------------------------

// A store is a block of its own mapped from the system: its pages are zero
// and not resident until first written, so a store that only receives copies
// (the recording snapshot) costs nothing until the first copy. Zero bytes
// are reset cells, so a new store is only its headers and chain written; its
// pages are made resident in one call, which leaves no page for the audio
// thread to fault in when it records into any pattern.
namespace {

std::size_t PageBytes() noexcept
{
    // Asked of the system once and kept. If the system gives no usable answer, 4096 is taken.
    static const std::size_t page = [] {
        const long bytes = sysconf (_SC_PAGESIZE);
        return bytes > 0 ? static_cast<std::size_t> (bytes) : std::size_t (4096);
    }();
    return page;
}

// Rounds up to whole pages: with a page of 4096, 4097 bytes give (4097 + 4095) / 4096 * 4096 =
// 8192, and 4096 stay 4096. Mapping and unmapping both go through it, so their lengths agree.
[[maybe_unused]] std::size_t MappedBytes (std::size_t inSize) noexcept
{
    const std::size_t page = PageBytes();
    return (inSize + page - 1) / page * page;
}

#if defined(__SANITIZE_ADDRESS__)
 // Two tests because compilers announce AddressSanitizer in different ways: by a macro, or through
 // __has_feature.
 #define VEK_STORE_ON_HEAP 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define VEK_STORE_ON_HEAP 1
 #endif
#endif

// Beside every store in its block: which patterns are not resident (zero,
// as a fresh mapping is: all resident) and which are wanted.
struct PatternResidencyBits
{
    // One bit per pattern, at bank * kPatternsPerBank + pattern, in both words. The inverted sense
    // of notResident is what makes a new block's zero bits mean "all resident" without a write.
    std::atomic<uint64_t> notResident;
    std::atomic<uint64_t> wanted;
};
static_assert (std::atomic<uint64_t>::is_always_lock_free, "lock-free for the audio thread");

// The store's size rounded up to a multiple of 64, so the bits start at a fixed, aligned distance
// from the store.
constexpr std::size_t kResidencyOffset = (kPatternStoreSize + 63) / 64 * 64;
// Room after the block's object for the bits; a reader object holds its store
// after a table pointer, so the store may start up to 16 bytes in.
constexpr std::size_t kBlockTail = 128;
// Rounding up to 64 adds 63 bytes at most; with 16 for the two words and 16 for the store's own
// start that makes 95 of the 128.
static_assert (kResidencyOffset + sizeof (PatternResidencyBits) + 16 <= kPatternStoreSize + kBlockTail, "tail room");

// Valid just for a store that lies in a block from MapBlock: for one on the stack or inside
// another object, this address is someone else's memory. The const is cast away because the bits
// are bookkeeping, not pattern data, and a reader with a const store must be able to ask for a
// pattern.
PatternResidencyBits& ResidencyBits (const PatternStore& inStore) noexcept
{
    auto* const at = const_cast<uint8_t*> (reinterpret_cast<const uint8_t*> (&inStore)) + kResidencyOffset;
    return *reinterpret_cast<PatternResidencyBits*> (at);
}

#if defined(VEK_STORE_ON_HEAP)
// Under AddressSanitizer the block comes from its allocator, so that a read
// or write past the store is still caught.
void* MapBlock (std::size_t inSize) noexcept
{
    // Zeroed by hand, as the code above relies on a new block being zero the way a fresh mapping
    // is.
    void* const block = AlignedAlloc16 (inSize + kBlockTail);
    if (block != nullptr)
        std::memset (block, 0, inSize + kBlockTail);
    return block;
}

void UnmapBlock (void* inBlock, std::size_t) noexcept
{
    AlignedFree (inBlock);
}
#else
void* MapBlock (std::size_t inSize) noexcept
{
    if (inSize == 0)
        return nullptr;
    void* const block = mmap (nullptr, MappedBytes (inSize + kBlockTail), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // MAP_FAILED is not null. It is turned into null because a noexcept operator new reports
    // failure that way, and the new expression then skips the constructor.
    return block == MAP_FAILED ? nullptr : block;
}

void UnmapBlock (void* inBlock, std::size_t inSize) noexcept
{
    // The size must be the one MapBlock got, or the rounded length could differ and leave pages
    // mapped or unmap too many.
    if (inBlock != nullptr)
        munmap (inBlock, MappedBytes (inSize + kBlockTail));
}
#endif

} // namespace

// Makes the pages of [inData, inData + inSize) resident without changing
// their contents.
void MakeResident (void* inData, std::size_t inSize) noexcept
{
    // madvise wants a page-aligned start, so the range is widened down to its page; the kernel
    // rounds the length up itself. That may also populate bytes of neighbours on the end pages,
    // which keep their contents.
    const std::size_t page = PageBytes();
    const auto data = reinterpret_cast<std::uintptr_t> (inData);
    const std::uintptr_t start = data / page * page;
    const std::uintptr_t end = data + inSize;
    // Populates the range in one call. When it is refused, the loop below touches one byte per
    // page: with a page of 4096 and data at 5000 it writes at 5000, 8192, 12288 and so on below
    // end. Adding 0 atomically keeps a value another thread stores meanwhile, where a plain read
    // and write back could lose it.
    if (madvise (reinterpret_cast<void*> (start), end - start, MADV_POPULATE_WRITE) == 0)
        return;
    // Older kernels: a write that keeps the value, in each page.
    for (std::uintptr_t at = data; at < end; at = (at / page + 1) * page)
        __atomic_fetch_add (reinterpret_cast<unsigned char*> (at), 0, __ATOMIC_RELAXED);
}

// Gives the store's memory back and leaves it all zero: the headers and the chain lose their
// defaults too, not just the cells. The store must begin its block, as the advice needs a
// page-aligned address.
void ReleasePatternStorePages (PatternStore& ioStore) noexcept
{
#if defined(VEK_STORE_ON_HEAP)
    std::memset (&ioStore, 0, sizeof (PatternStore));
#else
    // The block is mapped on its own, page aligned, so whole pages cover it,
    // the residency bits beside it too: a store that tracks its patterns
    // (any bit set) has none resident now.
    const bool tracked = ResidencyBits (ioStore).notResident.load (std::memory_order_acquire) != 0;
    // The residency bits lie in the range that is dropped, so tracked had to be read before this.
    // Requests in the wanted word go with them.
    if (madvise (&ioStore, MappedBytes (kResidencyOffset + sizeof (PatternResidencyBits)), MADV_DONTNEED) != 0)
        std::memset (&ioStore, 0, sizeof (PatternStore));
    // Sets every bit again, as the drop left them zero, which would read as "all resident".
    if (tracked)
        ResidencyBits (ioStore).notResident.store (~uint64_t {0}, std::memory_order_release);
#endif
}

namespace {

// The cells of a pattern as the pages wholly inside them and the two partial
// ends (bytes on pages shared with the neighbours).
struct CellPages
{
    // The parts are [begin, first), [first, last) and [last, end). Whole pages can be handed back
    // to the system; the ends must be cleared by writing, as their pages hold other data too.
    uint8_t* begin;
    uint8_t* first; // first whole page
    uint8_t* last;  // end of the last whole page
    uint8_t* end;
};

// With a page of 4096 and cells from 5000 to 15000, first is 8192 and last 12288, so one whole
// page lies between two partial ends.
CellPages SplitCellPages (const RecallPattern& inPattern) noexcept
{
    const std::size_t page = PageBytes();
    auto* const cells = const_cast<uint8_t*> (reinterpret_cast<const uint8_t*> (&inPattern.mTracks[0]));
    const auto begin = reinterpret_cast<std::uintptr_t> (cells);
    const std::uintptr_t end = begin + sizeof (inPattern.mTracks);
    std::uintptr_t first = (begin + page - 1) / page * page;
    std::uintptr_t last = end / page * page;
    // No whole page inside: for cells from 5000 to 6000 the rounding gives first 8192 and last
    // 4096. Everything then goes to the leading part, which runs to end, and the other two are
    // empty.
    if (last <= first)
        first = last = end;
    return { cells, reinterpret_cast<uint8_t*> (first), reinterpret_cast<uint8_t*> (last), cells + sizeof (inPattern.mTracks) };
}

// Goes byte by byte up to an 8-byte boundary, then in blocks of 64 bytes, then through the rest.
// Each block is gathered into one word before the test, so there is one branch per block, and it
// stops at the first block with data.
bool AnyByteSet (const uint8_t* inBegin, const uint8_t* inEnd) noexcept
{
    const uint8_t* at = inBegin;
    for (; at < inEnd && (reinterpret_cast<std::uintptr_t> (at) & 7) != 0; ++at)
        if (*at != 0)
            return true;
    uint64_t any = 0;
    for (; at + 64 <= inEnd; at += 64)
    {
        uint64_t words[8];
        // Copied rather than read through a cast pointer, which keeps the access within the
        // aliasing rules.
        std::memcpy (words, at, sizeof (words));
        for (uint64_t word : words)
            any |= word;
        if (any != 0)
            return true;
    }
    for (; at < inEnd; ++at)
        if (*at != 0)
            return true;
    return false;
}

// A partial end: untouched per the table, else its bytes read.
bool PartMayHoldData (const PageDataProbe& inProbe, const uint8_t* inBegin, const uint8_t* inEnd) noexcept
{
    // The order matters: the probe comes first, so an end it reports as untouched is not read at
    // all.
    return inEnd > inBegin && inProbe.MayHoldData (inBegin, static_cast<std::size_t> (inEnd - inBegin))
           && AnyByteSet (inBegin, inEnd);
}

} // namespace

// A cautious answer: false means the cells are zero, true means just that they may not be. Whole
// pages are judged by the probe alone, so a page written with zeros can still give true. An
// address out of range gives false.
bool PatternCellsMayHoldData (const PatternStore& inStore, int inBank, int inPattern, const PageDataProbe* inProbe) noexcept
{
    const RecallPattern* const pattern = FindPattern (inStore, inBank, inPattern);
    if (pattern == nullptr)
        return false;
    const PageDataProbe& probe = inProbe != nullptr ? *inProbe : GetSystemPageDataProbe();
    const CellPages parts = SplitCellPages (*pattern);
    // The whole pages are asked about first, as that costs no read of the cells.
    if (parts.last > parts.first && probe.MayHoldData (parts.first, static_cast<std::size_t> (parts.last - parts.first)))
        return true;
    // A partial page can hold data of its neighbour alone, so for the ends a positive answer from
    // the probe is checked against the bytes themselves.
    return PartMayHoldData (probe, parts.begin, parts.first) || PartMayHoldData (probe, parts.last, parts.end);
}

// The exact answer: where the cells may hold data they are all read, so cells written back to zero
// count as reset. An address out of range counts as reset too.
bool PatternCellsAreReset (const PatternStore& inStore, int inBank, int inPattern, const PageDataProbe* inProbe) noexcept
{
    if (! PatternCellsMayHoldData (inStore, inBank, inPattern, inProbe))
        return true;
    const CellPages parts = SplitCellPages (inStore.mPatterns[inBank][inPattern]);
    return ! AnyByteSet (parts.begin, parts.end);
}

// The copy starts from a blank store, so patterns that are reset in the source leave the copy's
// cell pages untouched. Null when the memory cannot be had.
std::unique_ptr<PatternStore> CopyPatternStore (const PatternStore& inSource)
{
    std::unique_ptr<PatternStore> copy = CreateBlankPatternStore();
    if (copy != nullptr)
        CopyWholePatternStore (*copy, inSource);
    return copy;
}

// Takes a run of pattern numbers across banks and cuts it to the ones that exist: first -2 with
// count 5 copies patterns 0, 1 and 2. The song chain is not touched.
void CopyPatterns (PatternStore& ioTo, const PatternStore& inFrom, int inFirst, int inCount) noexcept
{
    const int end = std::min (kPatternCount, inFirst + inCount);
    for (int index = std::max (0, inFirst); index < end; ++index)
    {
        const int bank = index / kPatternsPerBank;
        const int pattern = index % kPatternsPerBank;
        RecallPattern& to = ioTo.mPatterns[bank][pattern];
        const RecallPattern& from = inFrom.mPatterns[bank][pattern];
        // The exact test is used here, so a source pattern cleared by writing zeros also takes the
        // cheap way below.
        if (! PatternCellsAreReset (inFrom, bank, pattern))
        {
            // Asked for before the copy writes into the pattern's pages.
            MakeResidentForWrite (ioTo, bank, pattern);
            std::memcpy (static_cast<void*> (&to), &from, sizeof (RecallPattern));
            continue;
        }
        // A reset source still has a length, a resolution and a signature of its own, so the
        // header is copied even when the cells are not.
        std::memcpy (static_cast<void*> (&to), &from, kRecallPatternHeaderSize);
        // The target's cells are zero already. Clearing them again would write to pages that need
        // no memory yet.
        if (! PatternCellsMayHoldData (ioTo, bank, pattern))
            continue;
        // Releasing the pages of a resident pattern would make its bit untrue and let the audio
        // thread fault on them, so those are zeroed in place; others are handed back.
        if (IsPatternResident (ioTo, bank, pattern))
            std::memset (static_cast<void*> (&to.mTracks[0]), 0, sizeof (to.mTracks)); // stays resident
        else
            ReleasePatternCells (to);
    }
}

// Patterns and chain make up the copy. The residency bits are not part of it: each store keeps its
// own.
void CopyWholePatternStore (PatternStore& ioTo, const PatternStore& inFrom) noexcept
{
    CopyPatterns (ioTo, inFrom, 0, kPatternCount);
    std::memcpy (static_cast<void*> (&ioTo.mSongChain), &inFrom.mSongChain, sizeof (SongChain));
}

// Bit bank * kPatternsPerBank + pattern, the same numbering as the residency words, so the sets
// can be combined. A set bit is as cautious as PatternCellsMayHoldData: the pattern may still turn
// out to be all zero.
uint64_t PatternsThatMayHoldCells (const PatternStore& inStore, const PageDataProbe* inProbe) noexcept
{
    uint64_t patterns = 0;
    for (int bank = 0; bank < kPatternBankCount; ++bank)
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
            if (PatternCellsMayHoldData (inStore, bank, pattern, inProbe))
                patterns |= uint64_t {1} << (bank * kPatternsPerBank + pattern);
    return patterns;
}

// Makes the cells zero while giving back their whole pages; the header stays. The residency bit is
// not changed here, so a caller whose pattern must stay resident needs ResetPatternCellsInPlace or
// a plain clear instead.
void ReleasePatternCells (RecallPattern& ioPattern) noexcept
{
#if defined(VEK_STORE_ON_HEAP)
    std::memset (&ioPattern.mTracks[0], 0, sizeof (ioPattern.mTracks));
#else
    // After MADV_DONTNEED a private anonymous page reads as zero on its next use, so dropping it
    // is also clearing it.
    const CellPages parts = SplitCellPages (ioPattern);
    // If the advice fails the old bytes are still there, so they have to be zeroed by writing.
    if (parts.last > parts.first
        && madvise (parts.first, static_cast<std::size_t> (parts.last - parts.first), MADV_DONTNEED) != 0)
        std::memset (parts.first, 0, static_cast<std::size_t> (parts.last - parts.first));
    // The ends are written only where they hold something, so that a copy
    // of untouched neighbours stays untouched too.
    if (PartMayHoldData (GetSystemPageDataProbe(), parts.begin, parts.first))
        std::memset (parts.begin, 0, static_cast<std::size_t> (parts.first - parts.begin));
    if (PartMayHoldData (GetSystemPageDataProbe(), parts.last, parts.end))
        std::memset (parts.last, 0, static_cast<std::size_t> (parts.end - parts.last));
#endif
}

// Same result in the cells as ReleasePatternCells, but the pages are resident again at the end, at
// the cost of memory for an empty pattern.
void ResetPatternCellsInPlace (RecallPattern& ioPattern) noexcept
{
#if defined(VEK_STORE_ON_HEAP)
    std::memset (&ioPattern.mTracks[0], 0, sizeof (ioPattern.mTracks));
#else
    // The pages wholly inside the cells go back and come again zero, never
    // written here; only the two partial pages at the ends are.
    const CellPages parts = SplitCellPages (ioPattern);
    // Without a whole page to drop, or when the advice fails, one write over all the cells does
    // the work; the pages it writes are then resident anyway.
    if (parts.last <= parts.first
        || madvise (parts.first, static_cast<std::size_t> (parts.last - parts.first), MADV_DONTNEED) != 0)
    {
        std::memset (parts.begin, 0, static_cast<std::size_t> (parts.end - parts.begin));
        return;
    }
    std::memset (parts.begin, 0, static_cast<std::size_t> (parts.first - parts.begin));
    std::memset (parts.last, 0, static_cast<std::size_t> (parts.end - parts.last));
    // Resident again, so the audio thread takes no fault on them.
    MakeResident (parts.first, static_cast<std::size_t> (parts.last - parts.first));
#endif
}

// Being noexcept, it may return null, and the new expression then yields null without running a
// constructor. The creators below rely on this instead of catching an exception.
void* PatternStore::operator new (std::size_t inSize) noexcept
{
    return MapBlock (inSize);
}

void PatternStore::operator delete (void* inBlock) noexcept
{
    // The same size that new PatternStore asked for, so the whole mapping goes, the residency bits
    // with it.
    UnmapBlock (inBlock, sizeof (PatternStore));
}

void* VekPatternRecallInfoReader::operator new (std::size_t inSize) noexcept
{
    return MapBlock (inSize);
}

void VekPatternRecallInfoReader::operator delete (void* inBlock) noexcept
{
    // The reader is larger than its store, so it needs its own size here rather than that of
    // PatternStore.
    UnmapBlock (inBlock, sizeof (VekPatternRecallInfoReader));
}

// For a store that is recorded into: every page is resident from the start, and the zero residency
// bits already say so. Null when the block cannot be mapped.
std::unique_ptr<PatternStore> CreatePatternStore()
{
    std::unique_ptr<PatternStore> store (new PatternStore);
    if (store != nullptr)
    {
        // Before the headers are written, so the pages come in one call rather than by a fault for
        // each.
        MakeResident (store.get(), sizeof (PatternStore));
        InitZeroPatternStore (*store);
    }
    return store;
}

// The sparse counterpart of CreatePatternStore: the pages of the cells stay out of memory until
// MakePatternResident brings in the patterns that are needed.
std::unique_ptr<PatternStore> CreateSparsePatternStore()
{
    std::unique_ptr<PatternStore> store (new PatternStore);
    if (store != nullptr)
    {
        // Setting bits is also what makes ReleasePatternStorePages treat the store as one that
        // tracks its patterns.
        ResidencyBits (*store).notResident.store (~uint64_t {0}, std::memory_order_release);
        // Writing the headers and the chain makes their pages resident.
        InitZeroPatternStore (*store);
    }
    return store;
}

// Gives what the bits say, not what the kernel holds: a store that does not track its patterns
// reports each valid one as resident.
bool IsPatternResident (const PatternStore& inStore, int inBank, int inPattern) noexcept
{
    if (! IsValidPatternAddress (inBank, inPattern))
        return false;
    // The acquire pairs with the release in MakePatternResident: a thread that sees the bit
    // cleared also sees the work done before it.
    const uint64_t bit = uint64_t {1} << (inBank * kPatternsPerBank + inPattern);
    return (ResidencyBits (inStore).notResident.load (std::memory_order_acquire) & bit) == 0;
}

uint64_t GetResidentPatterns (const PatternStore& inStore) noexcept
{
    return ~ResidencyBits (inStore).notResident.load (std::memory_order_acquire);
}

// The asking half of a hand-over: it sets a bit and does not wait, so it suits a thread that may
// not block. Nothing becomes resident until some thread takes the requests with TakeWantedPatterns
// and acts on them.
void WantPatternResident (const PatternStore& inStore, int inBank, int inPattern) noexcept
{
    if (IsValidPatternAddress (inBank, inPattern))
        ResidencyBits (inStore).wanted.fetch_or (uint64_t {1} << (inBank * kPatternsPerBank + inPattern),
                                                 std::memory_order_release);
}

// Leaves the requests in place, so a later TakeWantedPatterns still gets them.
uint64_t PeekWantedPatterns (const PatternStore& inStore) noexcept
{
    return ResidencyBits (inStore).wanted.load (std::memory_order_acquire);
}

uint64_t TakeWantedPatterns (const PatternStore& inStore) noexcept
{
    // Reads and clears in one step. With a separate load and store, a request made between the two
    // would be lost.
    return ResidencyBits (inStore).wanted.exchange (0, std::memory_order_acq_rel);
}

// Does nothing for a pattern that is resident already, so repeated calls cost one atomic load.
void MakePatternResident (PatternStore& ioStore, int inBank, int inPattern) noexcept
{
    if (! IsValidPatternAddress (inBank, inPattern) || IsPatternResident (ioStore, inBank, inPattern))
        return;
    // The pages come first and the bit after. The other way round, a thread could see the pattern
    // as resident and still fault on it.
    MakeResident (&ioStore.mPatterns[inBank][inPattern], sizeof (RecallPattern));
    // Changes this pattern's bit alone, as other threads may be changing other bits of the word.
    ResidencyBits (ioStore).notResident.fetch_and (~(uint64_t {1} << (inBank * kPatternsPerBank + inPattern)),
                                                   std::memory_order_release);
}

void MakePatternsResident (PatternStore& ioStore, uint64_t inPatterns) noexcept
{
    // Leaves just the patterns that are both asked for and not resident yet.
    inPatterns &= ~GetResidentPatterns (ioStore);
    for (int index = 0; index < kPatternCount; ++index)
        if (((inPatterns >> index) & 1) != 0)
            MakePatternResident (ioStore, index / kPatternsPerBank, index % kPatternsPerBank);
}

// Changes the bits alone; pages and contents stay. The next MakePatternResident for these patterns
// then populates them again instead of returning early.
void ForgetPatternResidency (PatternStore& ioStore, uint64_t inPatterns) noexcept
{
    ResidencyBits (ioStore).notResident.fetch_or (inPatterns, std::memory_order_acq_rel);
}

// Writes nothing, so the headers and the chain are zero rather than at their defaults. It is meant
// as the target of a copy, as in CopyPatternStore; for a store used as it is, take
// CreatePatternStore.
std::unique_ptr<PatternStore> CreateBlankPatternStore()
{
    return std::unique_ptr<PatternStore> (new PatternStore);
}

std::unique_ptr<VekPatternRecallInfoReader> CreatePatternRecallInfoReader()
{
    // The constructor populates and fills the store, but runs only if the mapping succeeded;
    // otherwise the result is null.
    return std::unique_ptr<VekPatternRecallInfoReader> (new VekPatternRecallInfoReader);
}

// ---- Addressing and bounds -------------------------------------------------

RecallPattern* FindPattern (PatternStore& inStore, int inBank, int inPattern) noexcept
{
    // Pointer or null is the bounds check for the functions below, which test the result and leave
    // the indices alone.
    return IsValidPatternAddress (inBank, inPattern) ? &inStore.mPatterns[inBank][inPattern] : nullptr;
}

const RecallPattern* FindPattern (const PatternStore& inStore, int inBank, int inPattern) noexcept
{
    return IsValidPatternAddress (inBank, inPattern) ? &inStore.mPatterns[inBank][inPattern] : nullptr;
}

// The track comes before the step here, while the plain step getters and setters take the step
// first. All are ints, so a swapped pair compiles and reads another cell.
RecallCell* FindCell (PatternStore& inStore, int inBank, int inPattern, int inTrack, int inStep) noexcept
{
    return IsValidCellAddress (inBank, inPattern, inTrack, inStep)
               ? &inStore.mPatterns[inBank][inPattern].mTracks[inTrack].mSteps[inStep]
               : nullptr;
}

const RecallCell* FindCell (const PatternStore& inStore, int inBank, int inPattern, int inTrack, int inStep) noexcept
{
    return IsValidCellAddress (inBank, inPattern, inTrack, inStep)
               ? &inStore.mPatterns[inBank][inPattern].mTracks[inTrack].mSteps[inStep]
               : nullptr;
}

// A value out of range becomes the default, not the nearest limit.
int BoundPatternResolution (int inStored) noexcept
{
    return (inStored >= 0 && inStored <= kMaxPatternResolution) ? inStored : kDefaultPatternResolution;
}

// Unlike the resolution, the length is moved to the nearer limit, so one that is too long still
// plays as the longest allowed.
int BoundPatternLength (int inStored) noexcept
{
    if (inStored < kMinPatternLength)
        return kMinPatternLength;
    if (inStored > kMaxPatternLength)
        return kMaxPatternLength;
    return inStored;
}

// Keeps both signature values in 1 to 255: they fit the stored byte, and a denominator of 0 cannot
// come out. 0 gives 1, 300 gives 255.
int BoundSignatureValue (int inStored) noexcept
{
    if (inStored < 1)
        return 1;
    if (inStored > 255)
        return 255;
    return inStored;
}

// A stored length that is too large reads as an empty song, whereas SetSongLength cuts such a
// value to the largest one.
int BoundSongLength (int inStored) noexcept
{
    return (inStored >= 0 && inStored <= kSongChainEntryCount) ? inStored : 0;
}

// A bad entry reads as its own position, the value ResetSongChain gives it: a bad entry 5 plays
// pattern 5.
int BoundSongEntry (int inIndex, int inStored) noexcept
{
    return (inStored >= 0 && inStored < kPatternCount) ? inStored : inIndex;
}

// ---- Resets ----------------------------------------------------------------

void InitRecallCell (RecallCell& outCell) noexcept
{
    std::memset (&outCell, 0, sizeof (RecallCell));
}

void InitRecallTrack (RecallTrack& outTrack) noexcept
{
    std::memset (&outTrack, 0, sizeof (RecallTrack));
}

// Zeroes cells the audio thread may be reading, each byte a relaxed atomic
// store as every other edit of a live pattern makes it.
void ClearSharedCells (void* outCells, std::size_t inBytes) noexcept
{
    // memset gives no atomic stores, so the bytes go one at a time. The clear as a whole is not
    // atomic: a reader at the same moment may find a cell partly cleared.
    auto* const bytes = static_cast<uint8_t*> (outCells);
    for (std::size_t i = 0; i < inBytes; ++i)
        StoreSharedByte (bytes[i], 0);
}

void InitRecallPattern (RecallPattern& outPattern) noexcept
{
    // Clears the tracks with plain memory writes, so it is for a pattern no other thread is
    // reading; ResetPattern is the one for live patterns.
    SetDefaultHeader (outPattern);
    for (auto& track : outPattern.mTracks)
        InitRecallTrack (track);
    MarkModified (outPattern);
}

void ResetSongChain (SongChain& outChain) noexcept
{
    // Each position plays the pattern of the same number, over the full length of the chain.
    for (int i = 0; i < kSongChainEntryCount; ++i)
        outChain.mEntries[i] = static_cast<uint8_t> (i);
    outChain.mLength = kSongChainEntryCount;
}

void InitPatternStore (PatternStore& outStore) noexcept
{
    // Makes any store meet the zero-bytes condition of InitZeroPatternStore. It writes the whole
    // store, so on a sparse one it brings in all the pages.
    std::memset (&outStore, 0, sizeof (PatternStore));
    InitZeroPatternStore (outStore);
}

void ClearRecallPatternModified (RecallPattern& ioPattern) noexcept
{
    ioPattern.mModified = 0;
}

PatternStore& GetStore (VekPatternRecallInfoReader& inReader) noexcept
{
    return inReader.GetStore();
}

const PatternStore& GetStore (const VekPatternRecallInfoReader& inReader) noexcept
{
    return inReader.GetStore();
}

// ---- Plain readers ---------------------------------------------------------

int GetPatternResolution (const PatternStore& inStore, int inBank, int inPattern) noexcept
{
    const RecallPattern* const pattern = FindPattern (inStore, inBank, inPattern);
    // Bounded on the way out as well as in the setter, because whole patterns can also arrive as
    // raw bytes, as in CopyPatterns.
    return pattern != nullptr ? BoundPatternResolution (pattern->mResolution) : kDefaultPatternResolution;
}

int GetPatternLength (const PatternStore& inStore, int inBank, int inPattern) noexcept
{
    const RecallPattern* const pattern = FindPattern (inStore, inBank, inPattern);
    return pattern != nullptr ? BoundPatternLength (pattern->mLength) : kDefaultPatternLength;
}

void GetPatternSignature (const PatternStore& inStore, int inBank, int inPattern, int& outNumerator,
                          int& outDenominator) noexcept
{
    const RecallPattern* const pattern = FindPattern (inStore, inBank, inPattern);
    // Both outputs get a value on either path, so a caller need not set them beforehand.
    if (pattern == nullptr)
    {
        outNumerator = kDefaultSignatureNumerator;
        outDenominator = kDefaultSignatureDenominator;
        return;
    }
    outNumerator = BoundSignatureValue (pattern->mSignatureNumerator);
    outDenominator = BoundSignatureValue (pattern->mSignatureDenominator);
}

int GetStepVelocity (const PatternStore& inStore, int inBank, int inPattern, int inStep, int inTrack) noexcept
{
    // Step and track change places between this signature and FindCell; the other step byte
    // getters do the same.
    const RecallCell* const cell = FindCell (inStore, inBank, inPattern, inTrack, inStep);
    return cell != nullptr ? cell->mVelocity : 0;
}

int GetStepAccent (const PatternStore& inStore, int inBank, int inPattern, int inStep, int inTrack) noexcept
{
    const RecallCell* const cell = FindCell (inStore, inBank, inPattern, inTrack, inStep);
    return cell != nullptr ? cell->mAccent : 0;
}

int GetStepShift (const PatternStore& inStore, int inBank, int inPattern, int inStep, int inTrack) noexcept
{
    const RecallCell* const cell = FindCell (inStore, inBank, inPattern, inTrack, inStep);
    // mShift is stored folded, so zero bytes stand for kStepShiftOnGrid. It has to be read through
    // its conversion, not as a raw byte.
    return cell != nullptr ? static_cast<int> (cell->mShift) : kStepShiftOnGrid;
}

int GetStepRepeat (const PatternStore& inStore, int inBank, int inPattern, int inStep, int inTrack) noexcept
{
    const RecallCell* const cell = FindCell (inStore, inBank, inPattern, inTrack, inStep);
    return cell != nullptr ? cell->mRepeat : 0;
}

float GetStepEffectParamValue (const PatternStore& inStore, int inBank, int inPattern, int inTrack, int inEffect,
                               int inParameter, int inStep, int inSubStep) noexcept
{
    return ReadMotionValue (inStore, EffectChannel (inEffect, inParameter), inBank, inPattern, inTrack, inStep, inSubStep);
}

float GetChannelValue (const PatternStore& inStore, int inChannel, int inBank, int inPattern, int inTrack, int inStep,
                       int inSubStep) noexcept
{
    if (IsFloatChannel (inChannel))
        return ReadMotionValue (inStore, inChannel, inBank, inPattern, inTrack, inStep, inSubStep);

    // The remaining channels have one value per step, so inSubStep plays no part from here on.
    const RecallCell* const cell = FindCell (inStore, inBank, inPattern, inTrack, inStep);
    if (cell == nullptr)
        return kMotionNoValue;
    // Scales the stored bytes to fractions: a repeat of 5 gives 0.5, a shift of 255 gives 1.0, a
    // velocity of 100 gives about 0.787.
    switch (inChannel)
    {
        case kMotionChannel_REPEAT: return static_cast<float> (cell->mRepeat) / 10.0f;
        case kMotionChannel_SHIFT: return static_cast<float> (cell->mShift) / 255.0f;
        case kMotionChannel_VELOCITY: return static_cast<float> (cell->mVelocity) / 127.0f;
        default: return kMotionNoValue;
    }
}

int GetSongLength (const PatternStore& inStore) noexcept
{
    return BoundSongLength (inStore.mSongChain.mLength);
}

int GetSongEntry (const PatternStore& inStore, int inIndex) noexcept
{
    // A bad index gives -1, which cannot be mistaken for a pattern; a bad stored entry is mended
    // by BoundSongEntry instead.
    if (inIndex < 0 || inIndex >= kSongChainEntryCount)
        return -1;
    return BoundSongEntry (inIndex, inStore.mSongChain.mEntries[inIndex]);
}

bool IsPatternEmpty (const PatternStore& inStore, int inBank, int inPattern) noexcept
{
    const RecallPattern* const pattern = FindPattern (inStore, inBank, inPattern);
    if (pattern == nullptr)
        return true;
    // Only velocity and accent decide. A pattern with nothing but motion, shifts or repeats still
    // counts as empty.
    for (const auto& track : pattern->mTracks)
        for (const auto& cell : track.mSteps)
            if (cell.mVelocity != 0 || cell.mAccent != 0)
                return false;
    return true;
}

bool IsChannelUsedInTrack (const PatternStore& inStore, int inBank, int inPattern, int inTrack, int inChannel) noexcept
{
    // Step 0 is there just to check bank, pattern and track in one call.
    if (! IsValidCellAddress (inBank, inPattern, inTrack, 0))
        return false;
    const RecallTrack& track = inStore.mPatterns[inBank][inPattern].mTracks[inTrack];
    for (const auto& cell : track.mSteps)
    {
        if (IsFloatChannel (inChannel))
        {
            // Asks the mask, not the values. Motion stored without a mask update is not seen here
            // until UpdateStepChannelMask or RebuildTrackMasks has run.
            if ((cell.mChannelMask & (uint64_t {1} << inChannel)) != 0)
                return true;
        }
        else if (inChannel == kMotionChannel_REPEAT)
        {
            if (cell.mRepeat != 0)
                return true;
        }
        else if (inChannel == kMotionChannel_SHIFT)
        {
            if (cell.mShift != kStepShiftOnGrid)
                return true;
        }
        else if (inChannel == kMotionChannel_VELOCITY)
        {
            if (cell.mVelocity != 0)
                return true;
        }
        else
        {
            // The channel is the same for each cell, so an unknown one ends the loop at the first.
            return false;
        }
    }
    return false;
}

bool IsStoreEmpty (const PatternStore& inStore) noexcept
{
    // The cheap test goes first, so patterns whose pages were never touched are not read cell by
    // cell.
    for (int bank = 0; bank < kPatternBankCount; ++bank)
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
            if (PatternCellsMayHoldData (inStore, bank, pattern) && ! IsPatternEmpty (inStore, bank, pattern))
                return false;
    return true;
}

// ---- Writers ---------------------------------------------------------------

void SetPatternLength (PatternStore& ioStore, int inBank, int inPattern, int inLength)
{
    if (RecallPattern* const pattern = FindPattern (ioStore, inBank, inPattern))
    {
        // Bounded before the cast: cut to a byte first, a large length would wrap to some other
        // small one.
        pattern->mLength = static_cast<uint8_t> (BoundPatternLength (inLength));
        MarkModified (*pattern);
    }
}

void SetPatternResolution (PatternStore& ioStore, int inBank, int inPattern, int inResolution)
{
    if (RecallPattern* const pattern = FindPattern (ioStore, inBank, inPattern))
    {
        // A resolution out of range stores the default; it does not leave the old one in place.
        pattern->mResolution = static_cast<uint8_t> (BoundPatternResolution (inResolution));
        MarkModified (*pattern);
    }
}

void SetPatternSignature (PatternStore& ioStore, int inBank, int inPattern, int inNumerator, int inDenominator)
{
    if (RecallPattern* const pattern = FindPattern (ioStore, inBank, inPattern))
    {
        pattern->mSignatureNumerator = static_cast<uint8_t> (BoundSignatureValue (inNumerator));
        pattern->mSignatureDenominator = static_cast<uint8_t> (BoundSignatureValue (inDenominator));
        MarkModified (*pattern);
    }
}

// One setter for each byte field, all with the step before the track. The address check lies in
// FindCell, so a bad address changes nothing and marks nothing.
#define VEK_SET_STEP_BYTE(Name, Field)                                                                              \
    void Name (PatternStore& ioStore, int inBank, int inPattern, int inStep, int inTrack, uint8_t inValue)          \
    {                                                                                                               \
        if (RecallCell* const cell = FindCell (ioStore, inBank, inPattern, inTrack, inStep))                        \
        {                                                                                                           \
            cell->Field = inValue;                                                                                  \
            MarkModified (ioStore.mPatterns[inBank][inPattern]);                                                    \
        }                                                                                                           \
    }

VEK_SET_STEP_BYTE (SetStepVelocity, mVelocity)
VEK_SET_STEP_BYTE (SetStepAccent, mAccent)
VEK_SET_STEP_BYTE (SetStepShift, mShift)
VEK_SET_STEP_BYTE (SetStepRepeat, mRepeat)

#undef VEK_SET_STEP_BYTE

void SetStepVelocityAndShift (PatternStore& ioStore, int inBank, int inPattern, int inStep, int inTrack,
                              uint8_t inVelocity, uint8_t inShift)
{
    // Sets both fields after a single lookup and leaves accent, repeat and motion as they are.
    if (RecallCell* const cell = FindCell (ioStore, inBank, inPattern, inTrack, inStep))
    {
        cell->mVelocity = inVelocity;
        cell->mShift = inShift;
        MarkModified (ioStore.mPatterns[inBank][inPattern]);
    }
}

// This setter and its siblings down to SetStepEffectParamValue store the value but not the mask
// bit. The caller has to bring the mask up to date afterwards, or IsChannelUsedInTrack gives the
// old answer.
void SetStepCutoff (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue)
{
    StoreMotionValue (ioStore, kMotionChannel_CUTOFF, inBank, inPattern, inTrack, inStep, inSubStep, inValue);
}

void SetStepResonance (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue)
{
    StoreMotionValue (ioStore, kMotionChannel_RESONANCE, inBank, inPattern, inTrack, inStep, inSubStep, inValue);
}

void SetStepVolume (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue)
{
    StoreMotionValue (ioStore, kMotionChannel_VOLUME, inBank, inPattern, inTrack, inStep, inSubStep, inValue);
}

void SetStepPanning (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue)
{
    StoreMotionValue (ioStore, kMotionChannel_PANNING, inBank, inPattern, inTrack, inStep, inSubStep, inValue);
}

void SetStepAux1 (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue)
{
    StoreMotionValue (ioStore, kMotionChannel_AUX1, inBank, inPattern, inTrack, inStep, inSubStep, inValue);
}

void SetStepAux2 (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue)
{
    StoreMotionValue (ioStore, kMotionChannel_AUX2, inBank, inPattern, inTrack, inStep, inSubStep, inValue);
}

void SetStepAssign (PatternStore& ioStore, int inAssign, int inBank, int inPattern, int inTrack, int inStep,
                    int inSubStep, float inValue)
{
    // A bad assign index becomes channel -1, which StoreMotionValue refuses, so nothing is changed
    // or marked.
    StoreMotionValue (ioStore, AssignChannel (inAssign), inBank, inPattern, inTrack, inStep, inSubStep, inValue);
}

void SetStepEffectParamValue (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inEffect,
                              int inParameter, int inStep, int inSubStep, float inValue)
{
    StoreMotionValue (ioStore, EffectChannel (inEffect, inParameter), inBank, inPattern, inTrack, inStep, inSubStep,
                      inValue);
}

void SetStepChannelValue (PatternStore& ioStore, int inChannel, int inBank, int inPattern, int inTrack, int inStep,
                          int inSubStep, float inValue)
{
    // The store must come before the mask update, because clearing a bit depends on what the
    // cell's sub-steps hold by then. The value passed on is the one that was stored: a NaN is
    // stored as "no value" and, passed on raw, would set the bit instead.
    if (inChannel >= kMotionChannel_CUTOFF && inChannel < kMotionChannel_EFFECT1_FIRST)
    {
        // Channels 0-11 keep their mask bit in step with the values.
        if (StoreMotionValue (ioStore, inChannel, inBank, inPattern, inTrack, inStep, inSubStep, inValue))
            UpdateStepChannelMask (ioStore, inBank, inPattern, inTrack, inStep, uint64_t {1} << inChannel,
                                   StorableMotionValue (inValue));
        return;
    }
    if (IsFloatChannel (inChannel))
    {
        // Effect channels get their bits from RebuildTrackMasks.
        StoreMotionValue (ioStore, inChannel, inBank, inPattern, inTrack, inStep, inSubStep, inValue);
        return;
    }

    RecallCell* const cell = FindCell (ioStore, inBank, inPattern, inTrack, inStep);
    // The float channels turn NaN into "no value", but a byte field has no such state, so here the
    // call is ignored.
    if (cell == nullptr || std::isnan (inValue))
        return;
    // Takes the byte value itself, not the fraction GetChannelValue returns: a velocity is set
    // with 100, and setting the 0.787 read back would store 0.
    const uint8_t byte = ByteFromValue (inValue);
    switch (inChannel)
    {
        case kMotionChannel_REPEAT: cell->mRepeat = byte; break;
        case kMotionChannel_SHIFT: cell->mShift = byte; break;
        case kMotionChannel_VELOCITY: cell->mVelocity = byte; break;
        // An unknown channel leaves before the mark below, as nothing was changed.
        default: return;
    }
    MarkModified (ioStore.mPatterns[inBank][inPattern]);
}

// Brings mask bits in line with a value that is already in the cell. A real value sets the bits at
// once; "no value" clears them only when no other sub-step still holds one.
void UpdateStepChannelMask (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, uint64_t inBits,
                            float inValue)
{
    RecallCell* const cell = FindCell (ioStore, inBank, inPattern, inTrack, inStep);
    if (cell == nullptr)
        return;
    const uint64_t bits = inBits & kMotionChannelMaskBits;
    MarkModified (ioStore.mPatterns[inBank][inPattern]);
    if (inValue != kMotionNoValue)
    {
        cell->mChannelMask |= bits;
        return;
    }

    // Only the lowest channel in the bits is looked at, and it decides for all of them: for bits
    // 0b110 the sub-steps of channel 1 are checked, and bits 1 and 2 are cleared together.
    int lowest = 0;
    while (lowest < kMotionFloatChannelCount && (bits & (uint64_t {1} << lowest)) == 0)
        ++lowest;
    // With no bit given the search runs past the last channel. Index 0 keeps the read below in
    // range, and clearing no bits changes nothing.
    if (lowest == kMotionFloatChannelCount)
        lowest = 0;
    // One sub-step with a value is enough to keep the channel in use.
    for (int sub = 0; sub < kMotionSubStepCount; ++sub)
        if (cell->mMotion[lowest][sub] != kMotionNoValue)
            return;
    cell->mChannelMask &= ~bits;
}

// Works out the masks of one track from the values alone, in the patterns whose bits are set.
// Along the way it replaces values that do not count as motion, so masks and values agree
// afterwards.
void RebuildTrackMasks (PatternStore& ioStore, int inTrack, bool inSingleValue, uint64_t inPatterns)
{
    if (inTrack < 0 || inTrack >= kPatternTrackCount)
        return;
    // Reset cells have nothing to rebuild: untouched patterns are not read.
    inPatterns &= PatternsThatMayHoldCells (ioStore);
    // Counts up before the test, so patterns that are passed over still take their number and the
    // count stays equal to the bit position.
    int index = -1;
    for (auto& bank : ioStore.mPatterns)
    {
        for (auto& pattern : bank)
        {
            if (((inPatterns >> ++index) & 1) == 0)
                continue;
            bool changed = false;
            for (auto& cell : pattern.mTracks[inTrack].mSteps)
            {
                uint64_t mask = 0;
                for (int channel = 0; channel < kMotionFloatChannelCount; ++channel)
                {
                    // With inSingleValue, the first assign channel is judged by sub-step 0 alone;
                    // its other sub-steps are neither read nor replaced.
                    const bool firstOnly = inSingleValue && channel == kMotionChannel_ASSIGN_FIRST;
                    const int subCount = firstOnly ? 1 : kMotionSubStepCount;
                    bool used = false;
                    for (int sub = 0; sub < subCount; ++sub)
                    {
                        const float value = cell.mMotion[channel][sub];
                        // 0.5 counts as motion; 1.5, NaN and 0.000005 do not and become "no
                        // value". The comparison with kMotionNoValue goes by bytes, so one that is
                        // there already is not written again.
                        if (IsCleanMotionValue (value))
                        {
                            used = true;
                        }
                        else if (std::memcmp (&value, &kMotionNoValue, sizeof (float)) != 0)
                        {
                            cell.mMotion[channel][sub] = kMotionNoValue;
                            changed = true;
                        }
                    }
                    if (used)
                        mask |= uint64_t {1} << channel;
                }
                // Written and marked only on a difference, so a rebuild that changes nothing does
                // not make the pattern look edited.
                if (cell.mChannelMask != mask)
                {
                    cell.mChannelMask = mask;
                    changed = true;
                }
            }
            if (changed)
                MarkModified (pattern);
        }
    }
}

void EraseTrackChannelMotion (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inChannel)
{
    if (! IsValidCellAddress (inBank, inPattern, inTrack, 0))
        return;
    RecallPattern& pattern = ioStore.mPatterns[inBank][inPattern];
    for (auto& cell : pattern.mTracks[inTrack].mSteps)
    {
        // The values and the mask bit go together, so the channel reads as unused at once, with no
        // rebuild.
        if (IsFloatChannel (inChannel))
        {
            for (int sub = 0; sub < kMotionSubStepCount; ++sub)
                cell.mMotion[inChannel][sub] = kMotionNoValue;
            cell.mChannelMask &= ~(uint64_t {1} << inChannel);
        }
        else if (inChannel == kMotionChannel_REPEAT)
        {
            cell.mRepeat = 0;
        }
        else if (inChannel == kMotionChannel_SHIFT)
        {
            // Velocity has no branch: erasing motion does not remove the notes.
            cell.mShift = kStepShiftOnGrid;
        }
    }
    MarkModified (pattern);
}

void ClearStep (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep)
{
    if (RecallCell* const cell = FindCell (ioStore, inBank, inPattern, inTrack, inStep))
    {
        // Zero bytes are a reset cell, so this clears velocity, accent, repeat, shift, motion and
        // mask in one go.
        ClearSharedCells (cell, sizeof (RecallCell));
        MarkModified (ioStore.mPatterns[inBank][inPattern]);
    }
}

void ClearTrack (PatternStore& ioStore, int inBank, int inPattern, int inTrack)
{
    if (! IsValidCellAddress (inBank, inPattern, inTrack, 0))
        return;
    RecallPattern& pattern = ioStore.mPatterns[inBank][inPattern];
    // One call for all steps of the track, as its cells are zero when reset, like a single one.
    ClearSharedCells (&pattern.mTracks[inTrack], sizeof (RecallTrack));
    MarkModified (pattern);
}

void ClearTrackMotion (PatternStore& ioStore, int inBank, int inPattern, int inTrack)
{
    if (! IsValidCellAddress (inBank, inPattern, inTrack, 0))
        return;
    RecallPattern& pattern = ioStore.mPatterns[inBank][inPattern];
    // Velocity, accent and repeat stay, so the track keeps its notes and loses its shifts along
    // with the motion.
    for (auto& cell : pattern.mTracks[inTrack].mSteps)
        MotionClearCell (cell);
    MarkModified (pattern);
}

void ClearPatternMotion (PatternStore& ioStore, int inBank, int inPattern)
{
    RecallPattern* const pattern = FindPattern (ioStore, inBank, inPattern);
    if (pattern == nullptr)
        return;
    for (auto& track : pattern->mTracks)
        for (auto& cell : track.mSteps)
            MotionClearCell (cell);
}

// Clears the cells in the way that fits the pattern's residency, and the header only on request.
// In a store that does not track its patterns each one counts as resident, so its cells are
// cleared in place.
void ResetPattern (PatternStore& ioStore, int inBank, int inPattern, bool inWithHeader)
{
    RecallPattern* const pattern = FindPattern (ioStore, inBank, inPattern);
    if (pattern == nullptr)
        return;
    // The audio thread may be reading a resident pattern, so it is cleared by shared byte stores
    // and its pages stay.
    if (IsPatternResident (ioStore, inBank, inPattern))
    {
        for (auto& track : pattern->mTracks)
            ClearSharedCells (&track, sizeof (RecallTrack));
    }
    else if (PatternCellsMayHoldData (ioStore, inBank, inPattern))
    {
        // Nothing plays a pattern that is not resident: its pages can go back
        // rather than be written, so a reset costs no memory.
        ReleasePatternCells (*pattern);
    }
    // Without this the pattern keeps its length, resolution and signature and loses just its
    // steps.
    if (inWithHeader)
        SetDefaultHeader (*pattern);
    MarkModified (*pattern);
}

void ResetBank (PatternStore& ioStore, int inBank, bool inWithHeader)
{
    if (inBank < 0 || inBank >= kPatternBankCount)
        return;
    // Each pattern takes its own way by residency, so one bank may be part cleared and part
    // released.
    for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
        ResetPattern (ioStore, inBank, pattern, inWithHeader);
}

void SetSongLength (PatternStore& ioStore, int inLength)
{
    // Limited before the cast to a byte, where 300 would wrap to 44. The chain has no modified
    // mark, so none is set here.
    const int length = inLength < 0 ? 0 : (inLength > kSongChainEntryCount ? kSongChainEntryCount : inLength);
    ioStore.mSongChain.mLength = static_cast<uint8_t> (length);
}

void SetSongEntry (PatternStore& ioStore, int inIndex, int inPatternNumber)
{
    // A bad index or pattern number is ignored and the old entry stays, so this setter cannot
    // store an entry that BoundSongEntry would have to replace.
    if (inIndex < 0 || inIndex >= kSongChainEntryCount || inPatternNumber < 0 || inPatternNumber >= kPatternCount)
        return;
    ioStore.mSongChain.mEntries[inIndex] = static_cast<uint8_t> (inPatternNumber);
}

// ---- The reader ------------------------------------------------------------

VekPatternRecallInfoReader::VekPatternRecallInfoReader()
{
    // Its own operator new maps the object: the store's bytes start as zero.
    MakeResident (&mStore, sizeof (mStore));
    // Relies on those zero bytes. A reader built on the stack or inside another object would not
    // have them, so it has to come from CreatePatternRecallInfoReader.
    InitZeroPatternStore (mStore);
}

int VekPatternRecallInfoReader::GetPatternResolution (int inBank, int inPattern) const
{
    // The namespace is spelled out because within the class the bare name finds this member and
    // hides the free function. The other forwarding methods do it for the same reason.
    return CORVANE_ZELKO_NUVO::GetPatternResolution (mStore, inBank, inPattern);
}

int VekPatternRecallInfoReader::GetPatternLength (int inBank, int inPattern) const
{
    return CORVANE_ZELKO_NUVO::GetPatternLength (mStore, inBank, inPattern);
}

int VekPatternRecallInfoReader::GetStepRepeat (int inBank, int inPattern, int inStep, int inTrack) const
{
    return CORVANE_ZELKO_NUVO::GetStepRepeat (mStore, inBank, inPattern, inStep, inTrack);
}

int VekPatternRecallInfoReader::GetStepShift (int inBank, int inPattern, int inStep, int inTrack) const
{
    return CORVANE_ZELKO_NUVO::GetStepShift (mStore, inBank, inPattern, inStep, inTrack);
}

int VekPatternRecallInfoReader::GetStepVelocity (int inBank, int inPattern, int inStep, int inTrack) const
{
    return CORVANE_ZELKO_NUVO::GetStepVelocity (mStore, inBank, inPattern, inStep, inTrack);
}

int VekPatternRecallInfoReader::GetStepAccent (int inBank, int inPattern, int inStep, int inTrack) const
{
    return CORVANE_ZELKO_NUVO::GetStepAccent (mStore, inBank, inPattern, inStep, inTrack);
}

float VekPatternRecallInfoReader::GetStepPanning (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const
{
    // The fixed-channel getters read the cell directly; a bad address or sub-step gives
    // kMotionNoValue.
    return ReadMotionValue (mStore, kMotionChannel_PANNING, inBank, inPattern, inTrack, inStep, inSubStep);
}

float VekPatternRecallInfoReader::GetStepVolume (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const
{
    return ReadMotionValue (mStore, kMotionChannel_VOLUME, inBank, inPattern, inTrack, inStep, inSubStep);
}

float VekPatternRecallInfoReader::GetStepCutoff (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const
{
    return ReadMotionValue (mStore, kMotionChannel_CUTOFF, inBank, inPattern, inTrack, inStep, inSubStep);
}

float VekPatternRecallInfoReader::GetStepResonance (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const
{
    return ReadMotionValue (mStore, kMotionChannel_RESONANCE, inBank, inPattern, inTrack, inStep, inSubStep);
}

float VekPatternRecallInfoReader::GetStepAux1 (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const
{
    return ReadMotionValue (mStore, kMotionChannel_AUX1, inBank, inPattern, inTrack, inStep, inSubStep);
}

float VekPatternRecallInfoReader::GetStepAux2 (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const
{
    return ReadMotionValue (mStore, kMotionChannel_AUX2, inBank, inPattern, inTrack, inStep, inSubStep);
}

float VekPatternRecallInfoReader::GetStepAssign (int inAssign, int inBank, int inPattern, int inTrack, int inStep,
                                                 int inSubStep) const
{
    // A bad assign index becomes channel -1 and reads as kMotionNoValue.
    return ReadMotionValue (mStore, AssignChannel (inAssign), inBank, inPattern, inTrack, inStep, inSubStep);
}

void VekPatternRecallInfoReader::SetStepAssign (int inAssign, int inBank, int inPattern, int inTrack, int inStep,
                                                int inSubStep, float inValue)
{
    // Like the free function, stores the value without its mask bit.
    CORVANE_ZELKO_NUVO::SetStepAssign (mStore, inAssign, inBank, inPattern, inTrack, inStep, inSubStep, inValue);
}

int VekPatternRecallInfoReader::GetSongLength() const
{
    return CORVANE_ZELKO_NUVO::GetSongLength (mStore);
}

void VekPatternRecallInfoReader::SetSongLength (int inLength)
{
    CORVANE_ZELKO_NUVO::SetSongLength (mStore, inLength);
}

int VekPatternRecallInfoReader::GetSongEntry (int inIndex) const
{
    // Gives -1 for an index outside the chain, so a caller must check before using it as a pattern
    // number.
    return CORVANE_ZELKO_NUVO::GetSongEntry (mStore, inIndex);
}

void VekPatternRecallInfoReader::SetSongEntry (int inIndex, int inPatternNumber)
{
    CORVANE_ZELKO_NUVO::SetSongEntry (mStore, inIndex, inPatternNumber);
}

bool VekPatternRecallInfoReader::IsPatternEmpty (int inBank, int inPattern) const
{
    return CORVANE_ZELKO_NUVO::IsPatternEmpty (mStore, inBank, inPattern);
}

float VekPatternRecallInfoReader::GetChannelValue (int inChannel, int inBank, int inPattern, int inTrack, int inStep,
                                                   int inSubStep) const
{
    // Byte channels come back as fractions here too, while the step getters above give the stored
    // numbers.
    return CORVANE_ZELKO_NUVO::GetChannelValue (mStore, inChannel, inBank, inPattern, inTrack, inStep, inSubStep);
}

} // namespace CORVANE_ZELKO_NUVO
