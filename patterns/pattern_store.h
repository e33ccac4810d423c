#pragma once
// The pattern step store: every pattern of a project (4 banks x 16 patterns,
// 16 tracks of 64 steps each) and the song chain, in one fixed-size packed
// block that the engine reads while it plays and the GUI and controllers
// edit in place.
//
// Layout (byte offsets, little-endian, every field directly after the last):
//   RecallCell     588 bytes  velocity, accent, shift, repeat (u8 each),
//                             channel mask (u64), 36 channels x 4 sub-steps f32
//                             (shift and motion folded so that all-zero bytes
//                             are a reset cell; see FoldedMotionValue)
//   RecallPattern  602,117    resolution code, length, signature numerator,
//                             denominator, modified (u8 each), 16 x 64 cells
//   PatternStore   38,535,553 4 x 16 patterns, then the song chain
//                             (64 entries bank x 16 + pattern, then its length)
//
// Thread contract:
// - Audio thread: may call every reader below (the PatternInfoReader
//   operations, the Get*/Is* functions, GetChannelValue). None of them
//   allocates, locks or logs; all work by fixed strides.
// - Message thread (GUI, controller commands applied there, the kernel event
//   dispatcher): may call the Set*/Clear*/Reset*/Erase*/Rebuild* functions.
//   Each stores cell and header fields in place as relaxed atomic bytes, no
//   data race with the audio thread's reads: the engine may see an edit half
//   done (a step, or a float's bytes, partly new), never a value it leaves unchecked.
// - Whole-store loads and saves (pattern_store_stream.h) run on the loading
//   thread under the project lock; the audio thread takes no lock and may
//   read a store that is being replaced.
// - Values read from the store are bounded on use: the readers return a
//   length of 1-64, a resolution code of 0-10, a signature of at least 1/1,
//   a song length of 0-64 and song entries of 0-63, whatever the block holds.
//   Out-of-range indices read neutral values and write nothing.
// - Create the store once (CreatePatternStore, CreateSparsePatternStore,
//   CreatePatternRecallInfoReader) off the audio thread; it is never resized.
// - A sparse store's patterns become resident one by one (Residency below):
//   the audio thread reads and writes only the cells of patterns marked
//   resident (headers and the chain always are), and writers on other
//   threads mark a pattern before writing it (MakeResidentForWrite).
//
// No dependency on the GUI library: the real-time kernel links it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace CORVANE_ZELKO_NUVO {

class PageDataProbe;

constexpr int kPatternBankCount = 4;
constexpr int kPatternsPerBank = 16;
constexpr int kPatternCount = kPatternBankCount * kPatternsPerBank; // 64
constexpr int kPatternTrackCount = 16;
constexpr int kPatternStepCount = 64;
constexpr int kMotionSubStepCount = 4;
constexpr int kMotionFloatChannelCount = 36; // channels stored as floats in a cell
constexpr int kMotionChannelCount = 39;      // 36 float channels + repeat, shift, velocity
constexpr int kSongChainEntryCount = 64;

constexpr float kMotionNoValue = -2.0f;
constexpr uint64_t kMotionChannelMaskBits = (uint64_t {1} << kMotionFloatChannelCount) - 1;

// Header defaults and bounds.
constexpr uint8_t kDefaultPatternResolution = 5; // 4 steps per quarter note
constexpr uint8_t kDefaultPatternLength = 16;
constexpr uint8_t kDefaultSignatureNumerator = 4;
constexpr uint8_t kDefaultSignatureDenominator = 4;
constexpr uint8_t kMaxPatternResolution = 10;    // time base index 0-10
constexpr uint8_t kMinPatternLength = 1;
constexpr uint8_t kMaxPatternLength = 64;
constexpr uint8_t kStepShiftOnGrid = 128;

// Sizes and offsets of the packed block.
constexpr std::size_t kRecallCellSize = 588;
constexpr std::size_t kRecallCellMaskOffset = 4;
constexpr std::size_t kRecallCellMotionOffset = 12; // channel c, sub-step s at 12 + 16c + 4s
constexpr std::size_t kRecallPatternHeaderSize = 5;
constexpr std::size_t kRecallTrackSize = kRecallCellSize * kPatternStepCount;                    // 37,632
constexpr std::size_t kRecallPatternSize = kRecallPatternHeaderSize + kRecallTrackSize * kPatternTrackCount; // 602,117
constexpr std::size_t kRecallBankSize = kRecallPatternSize * kPatternsPerBank;                   // 9,633,872
constexpr std::size_t kSongChainOffset = kRecallBankSize * kPatternBankCount;                    // 38,535,488
constexpr std::size_t kSongChainSize = kSongChainEntryCount + 1;
constexpr std::size_t kPatternStoreSize = kSongChainOffset + kSongChainSize;                     // 38,535,553

// Motion channel ids. 0-35 are the float channels of a cell (mask bit = id);
// 36-38 address the repeat, shift and velocity bytes.
enum MotionChannel : int
{
    kMotionChannel_CUTOFF = 0,
    kMotionChannel_RESONANCE = 1,
    kMotionChannel_VOLUME = 2,
    kMotionChannel_PANNING = 3,
    kMotionChannel_AUX1 = 4,
    kMotionChannel_AUX2 = 5,
    kMotionChannel_ASSIGN_FIRST = 6,   // assignable parameters 1-6: 6-11
    kMotionChannel_EFFECT1_FIRST = 12, // insert effect 1, parameters 1-12: 12-23
    kMotionChannel_EFFECT2_FIRST = 24, // insert effect 2, parameters 1-12: 24-35
    kMotionChannel_REPEAT = 36,
    kMotionChannel_SHIFT = 37,
    kMotionChannel_VELOCITY = 38,
};

constexpr int kAssignableParameterCount = 6;
constexpr int kEffectSlotCount = 2;
constexpr int kEffectMotionParameterCount = 12;

#pragma pack(push, 1)

// The audio thread reads cells and pattern headers while other threads edit
// them in place (a step set during playback), and writes motion into them
// while the editor reads. Every field byte is therefore loaded and stored as
// a relaxed atomic: no access is a data race, and a relaxed byte costs what a
// plain one does. A field wider than a byte may be seen half written; its
// readers bound what they read.
inline uint8_t LoadSharedByte (const uint8_t& inByte) noexcept { return __atomic_load_n (&inByte, __ATOMIC_RELAXED); }
inline void StoreSharedByte (uint8_t& outByte, uint8_t inValue) noexcept { __atomic_store_n (&outByte, inValue, __ATOMIC_RELAXED); }

template <typename Word>
Word LoadSharedWord (const uint8_t (&inBytes)[sizeof (Word)]) noexcept
{
    Word word = 0;
    for (std::size_t i = 0; i < sizeof (Word); ++i)
        word |= static_cast<Word> (LoadSharedByte (inBytes[i])) << (8 * i); // little-endian, as stored
    return word;
}

template <typename Word>
void StoreSharedWord (uint8_t (&outBytes)[sizeof (Word)], Word inWord) noexcept
{
    for (std::size_t i = 0; i < sizeof (Word); ++i)
        StoreSharedByte (outBytes[i], static_cast<uint8_t> (inWord >> (8 * i)));
}

// A byte field of a cell or a pattern header.
struct SharedByte
{
    uint8_t mByte;

    operator uint8_t() const noexcept { return LoadSharedByte (mByte); }
    SharedByte& operator= (uint8_t inValue) noexcept
    {
        StoreSharedByte (mByte, inValue);
        return *this;
    }
};

// A cell's channel mask.
struct SharedMask
{
    uint8_t mBytes[8];

    operator uint64_t() const noexcept { return LoadSharedWord<uint64_t> (mBytes); }
    SharedMask& operator= (uint64_t inValue) noexcept
    {
        StoreSharedWord<uint64_t> (mBytes, inValue);
        return *this;
    }
    SharedMask& operator|= (uint64_t inBits) noexcept { return *this = static_cast<uint64_t> (*this) | inBits; }
    SharedMask& operator&= (uint64_t inBits) noexcept { return *this = static_cast<uint64_t> (*this) & inBits; }
};

// In memory the two cell fields whose reset value is not zero are kept with
// that value folded out, so that a block of zero bytes is a store of reset
// cells: a new store needs no fill and its pages can come straight from the
// system. Each reads and writes as its plain value; stored files hold the
// plain value (the stream code unfolds and folds at the file boundary).

// A motion value: the float's bits XOR the bits of -2.0 ("no value").
struct FoldedMotionValue
{
    static constexpr uint32_t kFoldBits = 0xC0000000u; // bits of -2.0f

    uint8_t mFolded[4];

    operator float() const noexcept { return Unfold (LoadSharedWord<uint32_t> (mFolded)); }
    FoldedMotionValue& operator= (float inValue) noexcept
    {
        StoreSharedWord<uint32_t> (mFolded, Fold (inValue));
        return *this;
    }

    static uint32_t Fold (float inValue) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &inValue, sizeof (bits));
        return bits ^ kFoldBits;
    }
    static float Unfold (uint32_t inFolded) noexcept
    {
        const uint32_t bits = inFolded ^ kFoldBits;
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }
};

// A step shift: the byte XOR 128 ("on the grid").
struct FoldedStepShift
{
    static constexpr uint8_t kFoldBits = 128;

    uint8_t mFolded;

    operator uint8_t() const noexcept { return static_cast<uint8_t> (LoadSharedByte (mFolded) ^ kFoldBits); }
    FoldedStepShift& operator= (uint8_t inValue) noexcept
    {
        StoreSharedByte (mFolded, static_cast<uint8_t> (inValue ^ kFoldBits));
        return *this;
    }
};

struct RecallCell
{
    SharedByte mVelocity;   // 0 = no trig
    SharedByte mAccent;
    FoldedStepShift mShift; // 128 = on the grid
    SharedByte mRepeat;     // 0 = none
    SharedMask mChannelMask; // bit c: channel c holds at least one sub-step value
    FoldedMotionValue mMotion[kMotionFloatChannelCount][kMotionSubStepCount]; // -2.0 = no value
};

struct RecallTrack
{
    RecallCell mSteps[kPatternStepCount];
};

struct RecallPattern
{
    SharedByte mResolution; // time base index
    SharedByte mLength;     // steps
    SharedByte mSignatureNumerator;
    SharedByte mSignatureDenominator;
    SharedByte mModified;
    RecallTrack mTracks[kPatternTrackCount];
};

struct SongChain
{
    uint8_t mEntries[kSongChainEntryCount]; // bank x 16 + pattern
    uint8_t mLength;                        // entries in use, 0-64
};

struct PatternStore
{
    RecallPattern mPatterns[kPatternBankCount][kPatternsPerBank];
    SongChain mSongChain;

    // The block is large: it is mapped from the system on its own (page
    // aligned, zero until written). A failed allocation yields null (the
    // constructor does not run).
    static void* operator new (std::size_t inSize) noexcept;
    static void operator delete (void* inBlock) noexcept;
};

#pragma pack(pop)

static_assert (sizeof (FoldedMotionValue) == 4 && sizeof (FoldedStepShift) == 1, "folded fields");
static_assert (std::is_trivially_copyable<RecallCell>::value, "cells are copied as bytes");
static_assert (sizeof (RecallCell) == kRecallCellSize, "packed cell");
static_assert (offsetof (RecallCell, mChannelMask) == kRecallCellMaskOffset, "cell mask");
static_assert (offsetof (RecallCell, mMotion) == kRecallCellMotionOffset, "cell motion");
static_assert (sizeof (RecallTrack) == kRecallTrackSize, "packed track");
static_assert (offsetof (RecallPattern, mTracks) == kRecallPatternHeaderSize, "pattern header");
static_assert (sizeof (RecallPattern) == kRecallPatternSize, "packed pattern");
static_assert (offsetof (PatternStore, mSongChain) == kSongChainOffset, "song chain");
static_assert (sizeof (PatternStore) == kPatternStoreSize, "packed store");

// Abstract read and edit access to a pattern store, as the engine uses it.
// Byte operations of a step take (bank, pattern, step, track); float
// operations take (bank, pattern, track, step, sub-step).
class PatternInfoReader
{
public:
    virtual int GetPatternResolution (int inBank, int inPattern) const = 0; // 0-10
    virtual int GetPatternLength (int inBank, int inPattern) const = 0;     // 1-64
    virtual int GetStepRepeat (int inBank, int inPattern, int inStep, int inTrack) const = 0;
    virtual int GetStepShift (int inBank, int inPattern, int inStep, int inTrack) const = 0;
    virtual int GetStepVelocity (int inBank, int inPattern, int inStep, int inTrack) const = 0;
    virtual int GetStepAccent (int inBank, int inPattern, int inStep, int inTrack) const = 0;
    virtual float GetStepPanning (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const = 0;
    virtual float GetStepVolume (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const = 0;
    virtual float GetStepCutoff (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const = 0;
    virtual float GetStepResonance (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const = 0;
    virtual float GetStepAux1 (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const = 0;
    virtual float GetStepAux2 (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const = 0;
    virtual float GetStepAssign (int inAssign, int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const = 0;
    // Stores the value and marks the pattern modified; the mask is not touched.
    virtual void SetStepAssign (int inAssign, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue) = 0;
    virtual int GetSongLength() const = 0; // 0-64
    virtual void SetSongLength (int inLength) = 0;
    virtual int GetSongEntry (int inIndex) const = 0; // 0-63; -1 for an index outside 0-63
    virtual void SetSongEntry (int inIndex, int inPatternNumber) = 0;
    // True when no cell of the pattern has a velocity or an accent.
    virtual bool IsPatternEmpty (int inBank, int inPattern) const = 0;
    // Channels 0-35 their stored value; 36 repeat / 10; 37 shift / 255;
    // 38 velocity / 127; any other id -2.0.
    virtual float GetChannelValue (int inChannel, int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const = 0;
    virtual ~PatternInfoReader() = default;
};

// The reader that holds the store itself (directly after its table pointer).
// The constructor initialises the store (InitPatternStore).
class VekPatternRecallInfoReader final : public PatternInfoReader
{
public:
    VekPatternRecallInfoReader();
    ~VekPatternRecallInfoReader() override = default;

    VekPatternRecallInfoReader (const VekPatternRecallInfoReader&) = delete;
    VekPatternRecallInfoReader& operator= (const VekPatternRecallInfoReader&) = delete;

    PatternStore& GetStore() noexcept { return mStore; }
    const PatternStore& GetStore() const noexcept { return mStore; }

    int GetPatternResolution (int inBank, int inPattern) const override;
    int GetPatternLength (int inBank, int inPattern) const override;
    int GetStepRepeat (int inBank, int inPattern, int inStep, int inTrack) const override;
    int GetStepShift (int inBank, int inPattern, int inStep, int inTrack) const override;
    int GetStepVelocity (int inBank, int inPattern, int inStep, int inTrack) const override;
    int GetStepAccent (int inBank, int inPattern, int inStep, int inTrack) const override;
    float GetStepPanning (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const override;
    float GetStepVolume (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const override;
    float GetStepCutoff (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const override;
    float GetStepResonance (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const override;
    float GetStepAux1 (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const override;
    float GetStepAux2 (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const override;
    float GetStepAssign (int inAssign, int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const override;
    void SetStepAssign (int inAssign, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue) override;
    int GetSongLength() const override;
    void SetSongLength (int inLength) override;
    int GetSongEntry (int inIndex) const override;
    void SetSongEntry (int inIndex, int inPatternNumber) override;
    bool IsPatternEmpty (int inBank, int inPattern) const override;
    float GetChannelValue (int inChannel, int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const override;

    // Mapped on its own, page aligned; null when the memory cannot be had.
    static void* operator new (std::size_t inSize) noexcept;
    static void operator delete (void* inBlock) noexcept;

private:
    PatternStore mStore;
};

// Off the audio thread. Null when the memory cannot be had.
std::unique_ptr<PatternStore> CreatePatternStore(); // initialised, every page resident
// Initialised, but only the pages holding headers and the chain are
// resident; every pattern is marked not resident (see residency below) until
// MakePatternResident. For the store an instance plays: patterns a project
// never uses cost no memory.
std::unique_ptr<PatternStore> CreateSparsePatternStore();
// Faults in the pages of a block in one go, contents kept (any thread that
// may block; never the audio thread).
void MakeResident (void* inData, std::size_t inSize) noexcept;
// For a large block written whole and given back soon (an inflated file
// body): its pages come in 2 MB pieces where the system allows, one fault
// instead of 512 each (a fresh 38 MB block faulted page by page costs a
// third of a second on a virtual machine). Not for sparse blocks: a piece is
// resident whole as soon as one byte of it is written. false when no piece
// fits in the block or the system refuses.
bool AdviseLargePages (void* inData, std::size_t inSize) noexcept;
// All bytes zero and nothing resident until written: for a store that is only
// ever a copy target (its pages become resident as the copy writes them).
std::unique_ptr<PatternStore> CreateBlankPatternStore();
// Gives a store's pages back to the system: its bytes read as zero (reset
// cells, zero headers and chain) and nothing of it is resident until it is
// written again. For a store that nothing reads until it is refilled whole
// (a restore's decode target); never one the audio thread may read. Any
// thread that may block.
void ReleasePatternStorePages (PatternStore& ioStore) noexcept;
// Resets every cell of the pattern to zero bytes (its header stays) without
// writing the pages that lie wholly inside its cells: they are given back and
// made resident again, so they read as zero and the audio thread takes no
// fault on them, yet nothing pays for touching them now. Any thread that may
// block, while nothing else reads or writes the pattern.
void ResetPatternCellsInPlace (RecallPattern& ioPattern) noexcept;
std::unique_ptr<VekPatternRecallInfoReader> CreatePatternRecallInfoReader();

// ---- Residency ---------------------------------------------------------------
// Each store made by operator new carries, beside it in its own block (not
// in the packed layout, not copied with it), a bit per pattern (bank * 16 +
// pattern) telling that the pattern's pages are resident, so the audio
// thread may read and write it without a page fault, and a bit per pattern
// the audio thread is waiting for. Stores made resident whole have every
// pattern resident. Headers are always resident: only cells need the bit.
// IsPatternResident and WantPatternResident are lock-free for the audio
// thread; the rest run off it (they fault pages in). A bit once set stays set
// until ForgetPatternResidency, which may only run while nothing plays the
// store.

bool IsPatternResident (const PatternStore& inStore, int inBank, int inPattern) noexcept; // false out of range
uint64_t GetResidentPatterns (const PatternStore& inStore) noexcept;
// Asks the keeper to make the pattern resident (nothing out of range).
void WantPatternResident (const PatternStore& inStore, int inBank, int inPattern) noexcept;
// The patterns asked for since the last call, cleared.
uint64_t TakeWantedPatterns (const PatternStore& inStore) noexcept;
// The same without clearing (lock-free, any thread).
uint64_t PeekWantedPatterns (const PatternStore& inStore) noexcept;
// Makes the pattern's pages resident, then publishes its bit (release).
void MakePatternResident (PatternStore& ioStore, int inBank, int inPattern) noexcept;
// The same, for each pattern of the mask not resident yet.
void MakePatternsResident (PatternStore& ioStore, uint64_t inPatterns) noexcept;
// The helper for every writer of a pattern off the audio thread: resident
// and marked before the first byte is written.
inline void MakeResidentForWrite (PatternStore& ioStore, int inBank, int inPattern) noexcept
{
    MakePatternResident (ioStore, inBank, inPattern);
}
// Marks patterns not resident again (after their cells were reset by giving
// pages back). Only while nothing plays the store.
void ForgetPatternResidency (PatternStore& ioStore, uint64_t inPatterns) noexcept;

// ---- Untouched patterns ----------------------------------------------------
// A pattern whose cell pages were never written since the store was mapped
// (or since they were given back) holds reset cells only. Readers of every
// pattern off the audio thread ask this first and take such a pattern as
// reset without reading it, since even a read would make its pages resident.
// The answer is correct by construction, whoever wrote the store: pages are
// asked of the system's page table (platform/system/page_residency.h), the
// cell bytes on the two pages the pattern shares with its neighbours' headers
// are read (those pages hold headers, so they are resident). Where the table
// cannot be read every pattern may hold cells. Any thread but the audio
// thread; null probe: the system's.

// False only when every cell of the pattern is known to be the reset cell.
bool PatternCellsMayHoldData (const PatternStore& inStore, int inBank, int inPattern,
                              const PageDataProbe* inProbe = nullptr) noexcept;
// True when every cell of the pattern is the reset cell: decided without
// reading when its pages are untouched, else by reading its cells.
bool PatternCellsAreReset (const PatternStore& inStore, int inBank, int inPattern,
                           const PageDataProbe* inProbe = nullptr) noexcept;
// A copy of the whole store in a block of its own, in which the patterns of
// reset cells are not written (not resident); null when the memory cannot be
// had. Off the audio thread.
std::unique_ptr<PatternStore> CopyPatternStore (const PatternStore& inSource);
// Copies patterns inFirst .. inFirst + inCount - 1 (bank * 16 + pattern)
// whole, as a memcpy of their bytes would, but reads and writes only the
// cells that hold something: a pattern of reset cells costs the target no
// memory unless the target is resident there. The song chain is not copied.
// Off the audio thread, while nothing plays the range of the target.
void CopyPatterns (PatternStore& ioTo, const PatternStore& inFrom, int inFirst, int inCount) noexcept;
// Every pattern so, and the song chain.
void CopyWholePatternStore (PatternStore& ioTo, const PatternStore& inFrom) noexcept;
// Copies bytes of a live store (cells, headers, whole patterns) as every
// other access to them is made, each byte a relaxed atomic load and store:
// the memory keeper reads a pattern's bytes while an edit rewrites it, even
// with the kernel suspended. Either side may also be a private copy.
void CopySharedBytes (void* outTo, const void* inFrom, std::size_t inBytes) noexcept;
// A bit per pattern (bank * 16 + pattern) that may hold cells.
uint64_t PatternsThatMayHoldCells (const PatternStore& inStore, const PageDataProbe* inProbe = nullptr) noexcept;
// Resets the pattern's cells to zero bytes and gives the pages wholly inside
// them back, not resident again (unlike ResetPatternCellsInPlace): for a
// store that the audio thread never reads, such as a copy. Any thread that
// may block, while nothing else reads or writes the pattern.
void ReleasePatternCells (RecallPattern& ioPattern) noexcept;

// ---- Addressing (no bounds beyond what each says) --------------------------

constexpr bool IsValidPatternAddress (int inBank, int inPattern) noexcept
{
    return inBank >= 0 && inBank < kPatternBankCount && inPattern >= 0 && inPattern < kPatternsPerBank;
}

constexpr bool IsValidCellAddress (int inBank, int inPattern, int inTrack, int inStep) noexcept
{
    return IsValidPatternAddress (inBank, inPattern) && inTrack >= 0 && inTrack < kPatternTrackCount
           && inStep >= 0 && inStep < kPatternStepCount;
}

// Byte offset of a pattern / a cell from the start of the store.
constexpr std::size_t PatternOffset (int inBank, int inPattern) noexcept
{
    return kRecallBankSize * static_cast<std::size_t> (inBank) + kRecallPatternSize * static_cast<std::size_t> (inPattern);
}
constexpr std::size_t CellOffset (int inBank, int inPattern, int inTrack, int inStep) noexcept
{
    return PatternOffset (inBank, inPattern) + kRecallPatternHeaderSize
           + kRecallTrackSize * static_cast<std::size_t> (inTrack) + kRecallCellSize * static_cast<std::size_t> (inStep);
}

// Null for an address out of range.
RecallPattern* FindPattern (PatternStore& inStore, int inBank, int inPattern) noexcept;
const RecallPattern* FindPattern (const PatternStore& inStore, int inBank, int inPattern) noexcept;
RecallCell* FindCell (PatternStore& inStore, int inBank, int inPattern, int inTrack, int inStep) noexcept;
const RecallCell* FindCell (const PatternStore& inStore, int inBank, int inPattern, int inTrack, int inStep) noexcept;

// Bounding of stored header and chain bytes, as every reader applies it.
// Resolution: 0-10, anything else the default 5. Length: 1-64. Signature
// bytes: at least 1. Song length: above 64 is 0. Entry: above 63 reads as
// its slot's reset value (the slot index).
int BoundPatternResolution (int inStored) noexcept;
int BoundPatternLength (int inStored) noexcept;
int BoundSignatureValue (int inStored) noexcept;
int BoundSongLength (int inStored) noexcept;
int BoundSongEntry (int inIndex, int inStored) noexcept;

// ---- Resets ----------------------------------------------------------------

void InitRecallCell (RecallCell& outCell) noexcept;      // cell reset
void InitRecallTrack (RecallTrack& outTrack) noexcept;   // 64 cell resets
void InitRecallPattern (RecallPattern& outPattern) noexcept; // cells and header 5, 16, 4/4; modified 1
void ResetSongChain (SongChain& outChain) noexcept;      // 0..63, length 64
void InitPatternStore (PatternStore& outStore) noexcept; // every pattern and the chain
void ClearRecallPatternModified (RecallPattern& ioPattern) noexcept;

PatternStore& GetStore (VekPatternRecallInfoReader& inReader) noexcept;
const PatternStore& GetStore (const VekPatternRecallInfoReader& inReader) noexcept;

// ---- Plain readers (audio thread safe) -------------------------------------

int GetPatternResolution (const PatternStore& inStore, int inBank, int inPattern) noexcept;
int GetPatternLength (const PatternStore& inStore, int inBank, int inPattern) noexcept;
// 4/4 for an address out of range.
void GetPatternSignature (const PatternStore& inStore, int inBank, int inPattern, int& outNumerator, int& outDenominator) noexcept;
int GetStepVelocity (const PatternStore& inStore, int inBank, int inPattern, int inStep, int inTrack) noexcept;
int GetStepAccent (const PatternStore& inStore, int inBank, int inPattern, int inStep, int inTrack) noexcept;
int GetStepShift (const PatternStore& inStore, int inBank, int inPattern, int inStep, int inTrack) noexcept;
int GetStepRepeat (const PatternStore& inStore, int inBank, int inPattern, int inStep, int inTrack) noexcept;
float GetStepEffectParamValue (const PatternStore& inStore, int inBank, int inPattern, int inTrack, int inEffect, int inParameter, int inStep, int inSubStep) noexcept;
float GetChannelValue (const PatternStore& inStore, int inChannel, int inBank, int inPattern, int inTrack, int inStep, int inSubStep) noexcept;
int GetSongLength (const PatternStore& inStore) noexcept;
int GetSongEntry (const PatternStore& inStore, int inIndex) noexcept; // -1 for an index outside 0-63
bool IsPatternEmpty (const PatternStore& inStore, int inBank, int inPattern) noexcept;
// Channels 0-35: any cell of the track has the channel's mask bit; 36 any
// repeat not 0; 37 any shift not 128; 38 any velocity not 0; other ids false.
bool IsChannelUsedInTrack (const PatternStore& inStore, int inBank, int inPattern, int inTrack, int inChannel) noexcept;
// Off the audio thread: it asks the page table (see PatternCellsMayHoldData).
bool IsStoreEmpty (const PatternStore& inStore) noexcept;

// ---- Writers (message thread); each marks the pattern modified unless said --

void SetPatternLength (PatternStore& ioStore, int inBank, int inPattern, int inLength);         // bounded 1-64
void SetPatternResolution (PatternStore& ioStore, int inBank, int inPattern, int inResolution); // 0-10, else 5
void SetPatternSignature (PatternStore& ioStore, int inBank, int inPattern, int inNumerator, int inDenominator); // bytes, at least 1

void SetStepVelocity (PatternStore& ioStore, int inBank, int inPattern, int inStep, int inTrack, uint8_t inValue);
void SetStepAccent (PatternStore& ioStore, int inBank, int inPattern, int inStep, int inTrack, uint8_t inValue);
void SetStepShift (PatternStore& ioStore, int inBank, int inPattern, int inStep, int inTrack, uint8_t inValue);
void SetStepRepeat (PatternStore& ioStore, int inBank, int inPattern, int inStep, int inTrack, uint8_t inValue);
void SetStepVelocityAndShift (PatternStore& ioStore, int inBank, int inPattern, int inStep, int inTrack, uint8_t inVelocity, uint8_t inShift);

// Store the float (a non-finite value is stored as -2.0); the mask is not touched.
void SetStepCutoff (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue);
void SetStepResonance (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue);
void SetStepVolume (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue);
void SetStepPanning (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue);
void SetStepAux1 (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue);
void SetStepAux2 (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue);
void SetStepAssign (PatternStore& ioStore, int inAssign, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue);
void SetStepEffectParamValue (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inEffect, int inParameter, int inStep, int inSubStep, float inValue);

// 0-11 store and update the mask bit; 12-35 store only; 36-38 store the
// truncated value (clamped to 0-255; NaN changes nothing) in the repeat,
// shift or velocity byte.
void SetStepChannelValue (PatternStore& ioStore, int inChannel, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue);
// Value not -2.0: mask |= bits. Otherwise clears the bits when the lowest
// channel among them has no sub-step value left. Marks the pattern modified.
void UpdateStepChannelMask (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, uint64_t inBits, float inValue);
// Sanitises the track's values in every pattern (outside 0..1, or in
// (0, 0.00001), become -2.0) and recomputes the masks. With the single-value
// flag, channel 6 is sanitised and counted on sub-step 0 only. A pattern is
// marked modified only when one of its bytes changed.
// inPatterns: a bit per pattern to look at (bank * 16 + pattern); a
// pattern of reset cells has nothing to rebuild.
void RebuildTrackMasks (PatternStore& ioStore, int inTrack, bool inSingleValue, uint64_t inPatterns = ~uint64_t {0});

void EraseTrackChannelMotion (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inChannel);
void ClearStep (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep);
void ClearTrack (PatternStore& ioStore, int inBank, int inPattern, int inTrack);
void ClearTrackMotion (PatternStore& ioStore, int inBank, int inPattern, int inTrack);
void ClearPatternMotion (PatternStore& ioStore, int inBank, int inPattern); // not marked modified
void ResetPattern (PatternStore& ioStore, int inBank, int inPattern, bool inWithHeader);
void ResetBank (PatternStore& ioStore, int inBank, bool inWithHeader);

void SetSongLength (PatternStore& ioStore, int inLength);                    // bounded 0-64
void SetSongEntry (PatternStore& ioStore, int inIndex, int inPatternNumber); // ignored outside 0-63

} // namespace CORVANE_ZELKO_NUVO
