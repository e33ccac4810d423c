// The pattern store's memory: mapping a store of its own, its pages and the
// residency of its patterns, copies between stores and their creation.

#include "patterns/pattern_store.h"
#include "patterns/pattern_store_detail.h"
#include "patterns/pattern_residency_waker.h"

#include "platform/system/aligned_memory.h"
#include "platform/system/page_residency.h"
#include "platform/system/resident_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

using namespace pattern_store_detail;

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
    static const std::size_t page = [] {
        const long bytes = sysconf (_SC_PAGESIZE);
        return bytes > 0 ? static_cast<std::size_t> (bytes) : std::size_t (4096);
    }();
    return page;
}

[[maybe_unused]] std::size_t MappedBytes (std::size_t inSize) noexcept
{
    const std::size_t page = PageBytes();
    return (inSize + page - 1) / page * page;
}

#if defined(__SANITIZE_ADDRESS__)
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
    std::atomic<uint64_t> notResident;
    std::atomic<uint64_t> wanted;
    std::atomic<VekWakeEvent*> wantedWaker; // signalled by a first ask
};
static_assert (std::atomic<uint64_t>::is_always_lock_free, "lock-free for the audio thread");

constexpr std::size_t kResidencyOffset = (kPatternStoreSize + 63) / 64 * 64;
// Room after the block's object for the bits; a reader object holds its store
// after a table pointer, so the store may start up to 16 bytes in.
constexpr std::size_t kBlockTail = 128;
static_assert (kResidencyOffset + sizeof (PatternResidencyBits) + 16 <= kPatternStoreSize + kBlockTail, "tail room");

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
    return block == MAP_FAILED ? nullptr : block;
}

void UnmapBlock (void* inBlock, std::size_t inSize) noexcept
{
    if (inBlock != nullptr)
        munmap (inBlock, MappedBytes (inSize + kBlockTail));
}
#endif

} // namespace

namespace {
constexpr std::uintptr_t kLargePage = std::uintptr_t { 2 } << 20;
std::uintptr_t LargePageStart (std::uintptr_t inAddress) { return (inAddress + kLargePage - 1) / kLargePage * kLargePage; }
std::uintptr_t LargePageEnd (std::uintptr_t inAddress) { return inAddress / kLargePage * kLargePage; }
} // namespace

bool AdviseLargePages (void* inData, std::size_t inSize) noexcept
{
#if defined(MADV_HUGEPAGE)
    const auto data = reinterpret_cast<std::uintptr_t> (inData);
    const std::uintptr_t start = LargePageStart (data);
    const std::uintptr_t end = LargePageEnd (data + inSize);
    return end > start && madvise (reinterpret_cast<void*> (start), end - start, MADV_HUGEPAGE) == 0;
#else
    (void) inData;
    (void) inSize;
    return false;
#endif
}

// Makes the pages of [inData, inData + inSize) resident without changing
// their contents.
void MakeResident (void* inData, std::size_t inSize) noexcept
{
    MakePagesResident (inData, inSize);
}

void ReleasePatternStorePages (PatternStore& ioStore) noexcept
{
#if defined(VEK_STORE_ON_HEAP)
    std::memset (&ioStore, 0, sizeof (PatternStore));
#else
    // The block is mapped on its own, page aligned, so whole pages cover it,
    // the residency bits beside it too: a store that tracks its patterns
    // (any bit set) has none resident now.
    const bool tracked = ResidencyBits (ioStore).notResident.load (std::memory_order_acquire) != 0;
    if (madvise (&ioStore, MappedBytes (kResidencyOffset + sizeof (PatternResidencyBits)), MADV_DONTNEED) != 0)
        std::memset (&ioStore, 0, sizeof (PatternStore));
    if (tracked)
        ResidencyBits (ioStore).notResident.store (~uint64_t {0}, std::memory_order_release);
#endif
}

namespace {

// The cells of a pattern as the pages wholly inside them and the two partial
// ends (bytes on pages shared with the neighbours).
struct CellPages
{
    uint8_t* begin;
    uint8_t* first; // first whole page
    uint8_t* last;  // end of the last whole page
    uint8_t* end;
};

CellPages SplitCellPages (const RecallPattern& inPattern) noexcept
{
    const std::size_t page = PageBytes();
    auto* const cells = const_cast<uint8_t*> (reinterpret_cast<const uint8_t*> (&inPattern.mTracks[0]));
    const auto begin = reinterpret_cast<std::uintptr_t> (cells);
    const std::uintptr_t end = begin + sizeof (inPattern.mTracks);
    std::uintptr_t first = (begin + page - 1) / page * page;
    std::uintptr_t last = end / page * page;
    if (last <= first)
        first = last = end;
    return { cells, reinterpret_cast<uint8_t*> (first), reinterpret_cast<uint8_t*> (last), cells + sizeof (inPattern.mTracks) };
}

// Other threads may be editing the cells (a step set during playback): every
// load is a relaxed atomic, as the cells' own accessors are.
bool AnyByteSet (const uint8_t* inBegin, const uint8_t* inEnd) noexcept
{
    const uint8_t* at = inBegin;
    for (; at < inEnd && (reinterpret_cast<std::uintptr_t> (at) & 7) != 0; ++at)
        if (LoadSharedByte (*at) != 0)
            return true;
    uint64_t any = 0;
    for (; at + 64 <= inEnd; at += 64)
    {
        const auto* words = reinterpret_cast<const uint64_t*> (at);   // 8-byte aligned here
        for (int i = 0; i < 8; ++i)
            any |= __atomic_load_n (words + i, __ATOMIC_RELAXED);
        if (any != 0)
            return true;
    }
    for (; at < inEnd; ++at)
        if (LoadSharedByte (*at) != 0)
            return true;
    return false;
}

// A partial end: untouched per the table, else its bytes read.
bool PartMayHoldData (const PageDataProbe& inProbe, const uint8_t* inBegin, const uint8_t* inEnd) noexcept
{
    return inEnd > inBegin && inProbe.MayHoldData (inBegin, static_cast<std::size_t> (inEnd - inBegin))
           && AnyByteSet (inBegin, inEnd);
}

} // namespace

bool PatternCellsMayHoldData (const PatternStore& inStore, int inBank, int inPattern, const PageDataProbe* inProbe) noexcept
{
    const RecallPattern* const pattern = FindPattern (inStore, inBank, inPattern);
    if (pattern == nullptr)
        return false;
    const PageDataProbe& probe = inProbe != nullptr ? *inProbe : GetSystemPageDataProbe();
    const CellPages parts = SplitCellPages (*pattern);
    if (parts.last > parts.first && probe.MayHoldData (parts.first, static_cast<std::size_t> (parts.last - parts.first)))
        return true;
    return PartMayHoldData (probe, parts.begin, parts.first) || PartMayHoldData (probe, parts.last, parts.end);
}

bool PatternCellsAreReset (const PatternStore& inStore, int inBank, int inPattern, const PageDataProbe* inProbe) noexcept
{
    if (! PatternCellsMayHoldData (inStore, inBank, inPattern, inProbe))
        return true;
    const CellPages parts = SplitCellPages (inStore.mPatterns[inBank][inPattern]);
    return ! AnyByteSet (parts.begin, parts.end);
}

std::unique_ptr<PatternStore> CopyPatternStore (const PatternStore& inSource)
{
    std::unique_ptr<PatternStore> copy = CreateBlankPatternStore();
    if (copy != nullptr)
        CopyWholePatternStore (*copy, inSource);
    return copy;
}

void CopyPatterns (PatternStore& ioTo, const PatternStore& inFrom, int inFirst, int inCount) noexcept
{
    const int end = std::min (kPatternCount, inFirst + inCount);
    for (int index = std::max (0, inFirst); index < end; ++index)
    {
        const int bank = index / kPatternsPerBank;
        const int pattern = index % kPatternsPerBank;
        RecallPattern& to = ioTo.mPatterns[bank][pattern];
        const RecallPattern& from = inFrom.mPatterns[bank][pattern];
        if (! PatternCellsAreReset (inFrom, bank, pattern))
        {
            MakeResidentForWrite (ioTo, bank, pattern);
            std::memcpy (static_cast<void*> (&to), &from, sizeof (RecallPattern));
            continue;
        }
        std::memcpy (static_cast<void*> (&to), &from, kRecallPatternHeaderSize);
        if (! PatternCellsMayHoldData (ioTo, bank, pattern))
            continue;
        if (IsPatternResident (ioTo, bank, pattern))
            std::memset (static_cast<void*> (&to.mTracks[0]), 0, sizeof (to.mTracks)); // stays resident
        else
            ReleasePatternCells (to);
    }
}

void CopyWholePatternStore (PatternStore& ioTo, const PatternStore& inFrom) noexcept
{
    CopyPatterns (ioTo, inFrom, 0, kPatternCount);
    std::memcpy (static_cast<void*> (&ioTo.mSongChain), &inFrom.mSongChain, sizeof (SongChain));
}

uint64_t PatternsThatMayHoldCells (const PatternStore& inStore, const PageDataProbe* inProbe) noexcept
{
    uint64_t patterns = 0;
    for (int bank = 0; bank < kPatternBankCount; ++bank)
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
            if (PatternCellsMayHoldData (inStore, bank, pattern, inProbe))
                patterns |= uint64_t {1} << (bank * kPatternsPerBank + pattern);
    return patterns;
}

void ReleasePatternCells (RecallPattern& ioPattern) noexcept
{
#if defined(VEK_STORE_ON_HEAP)
    std::memset (&ioPattern.mTracks[0], 0, sizeof (ioPattern.mTracks));
#else
    const CellPages parts = SplitCellPages (ioPattern);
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

void ResetPatternCellsInPlace (RecallPattern& ioPattern) noexcept
{
#if defined(VEK_STORE_ON_HEAP)
    std::memset (&ioPattern.mTracks[0], 0, sizeof (ioPattern.mTracks));
#else
    // The pages wholly inside the cells go back and come again zero, never
    // written here; only the two partial pages at the ends are.
    const CellPages parts = SplitCellPages (ioPattern);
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

void* PatternStore::operator new (std::size_t inSize) noexcept
{
    return MapBlock (inSize);
}

void PatternStore::operator delete (void* inBlock) noexcept
{
    UnmapBlock (inBlock, sizeof (PatternStore));
}

void* VekPatternRecallInfoReader::operator new (std::size_t inSize) noexcept
{
    return MapBlock (inSize);
}

void VekPatternRecallInfoReader::operator delete (void* inBlock) noexcept
{
    UnmapBlock (inBlock, sizeof (VekPatternRecallInfoReader));
}

std::unique_ptr<PatternStore> CreatePatternStore()
{
    std::unique_ptr<PatternStore> store (new PatternStore);
    if (store != nullptr)
    {
        MakeResident (store.get(), sizeof (PatternStore));
        InitZeroPatternStore (*store);
    }
    return store;
}

std::unique_ptr<PatternStore> CreateSparsePatternStore()
{
    std::unique_ptr<PatternStore> store (new PatternStore);
    if (store != nullptr)
    {
        ResidencyBits (*store).notResident.store (~uint64_t {0}, std::memory_order_release);
        // Writing the headers and the chain makes their pages resident.
        InitZeroPatternStore (*store);
    }
    return store;
}

bool IsPatternResident (const PatternStore& inStore, int inBank, int inPattern) noexcept
{
    if (! IsValidPatternAddress (inBank, inPattern))
        return false;
    const uint64_t bit = uint64_t {1} << (inBank * kPatternsPerBank + inPattern);
    return (ResidencyBits (inStore).notResident.load (std::memory_order_acquire) & bit) == 0;
}

uint64_t GetResidentPatterns (const PatternStore& inStore) noexcept
{
    return ~ResidencyBits (inStore).notResident.load (std::memory_order_acquire);
}

void WantPatternResident (const PatternStore& inStore, int inBank, int inPattern) noexcept
{
    if (! IsValidPatternAddress (inBank, inPattern))
        return;
    PatternResidencyBits& bits = ResidencyBits (inStore);
    const uint64_t bit = uint64_t {1} << (inBank * kPatternsPerBank + inPattern);
    if ((bits.wanted.fetch_or (bit, std::memory_order_acq_rel) & bit) == 0)
        if (VekWakeEvent* const waker = bits.wantedWaker.load (std::memory_order_acquire))
            waker->Signal();
}

void SetWantedPatternWaker (const PatternStore& inStore, VekWakeEvent* inWaker) noexcept
{
    ResidencyBits (inStore).wantedWaker.store (inWaker, std::memory_order_release);
}

uint64_t PeekWantedPatterns (const PatternStore& inStore) noexcept
{
    return ResidencyBits (inStore).wanted.load (std::memory_order_acquire);
}

uint64_t TakeWantedPatterns (const PatternStore& inStore) noexcept
{
    return ResidencyBits (inStore).wanted.exchange (0, std::memory_order_acq_rel);
}

void MakePatternResident (PatternStore& ioStore, int inBank, int inPattern) noexcept
{
    if (! IsValidPatternAddress (inBank, inPattern) || IsPatternResident (ioStore, inBank, inPattern))
        return;
    MakeResident (&ioStore.mPatterns[inBank][inPattern], sizeof (RecallPattern));
    ResidencyBits (ioStore).notResident.fetch_and (~(uint64_t {1} << (inBank * kPatternsPerBank + inPattern)),
                                                   std::memory_order_release);
}

void MakePatternsResident (PatternStore& ioStore, uint64_t inPatterns) noexcept
{
    inPatterns &= ~GetResidentPatterns (ioStore);
    for (int index = 0; index < kPatternCount; ++index)
        if (((inPatterns >> index) & 1) != 0)
            MakePatternResident (ioStore, index / kPatternsPerBank, index % kPatternsPerBank);
}

void ForgetPatternResidency (PatternStore& ioStore, uint64_t inPatterns) noexcept
{
    ResidencyBits (ioStore).notResident.fetch_or (inPatterns, std::memory_order_acq_rel);
}

std::unique_ptr<PatternStore> CreateBlankPatternStore()
{
    return std::unique_ptr<PatternStore> (new PatternStore);
}

std::unique_ptr<VekPatternRecallInfoReader> CreatePatternRecallInfoReader()
{
    return std::unique_ptr<VekPatternRecallInfoReader> (new VekPatternRecallInfoReader);
}

} // namespace CORVANE_ZELKO_NUVO
