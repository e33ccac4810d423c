/*
 * Converts a whole pattern store, or one bank, pattern or song chain of it, between memory and a
 * versioned byte section. A section holds the patterns bank by bank, each a short header followed
 * by its cells, and ends with the song chain. Writing produces the current layout, while reading
 * accepts the older ones too and bounds or replaces values on the way in. The public functions
 * check version and room first and touch the store and the caller's position only after that, so a
 * refused call leaves both as they were.
 */
#include "patterns/pattern_store_stream.h"

#include "patterns/step_resolution.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the pattern section is copied byte for byte: little-endian hosts only"
#endif

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr std::size_t kOldCellMotionOffset = 8; // after 4 step bytes and a u32 mask
constexpr int kTimeBase32StepsCode = 10;        // beyond the MIDI table: 32 steps per quarter

// Both ends are inclusive. The size functions below answer 0 outside this range.
bool IsKnownVersion (int inVersion) noexcept
{
    return inVersion >= kOldestPatternStreamVersion && inVersion <= kPatternStreamVersion;
}

// Float channels an older layout carries (0-8, then 0-11, then all 36).
int CarriedChannelCount (int inVersion) noexcept
{
    // This count decides how many motion floats are copied from an old cell and which mask bits
    // survive, so it has to agree with PatternStreamCellSize.
    if (inVersion <= 3)
        return 9;
    if (inVersion <= 6)
        return 12;
    return kMotionFloatChannelCount;
}

// The extra code is caught before the table lookup, since GetStepsPerQuarter covers just the codes
// of its table.
float StepsPerQuarterOfCode (int inResolution) noexcept
{
    return inResolution == kTimeBase32StepsCode ? 32.0f : GetStepsPerQuarter (inResolution);
}

// Counted in 32-bit words because folding works on the bit pattern of a float, not on its value.
constexpr std::size_t kCellMotionWords = sizeof (RecallCell::mMotion) / sizeof (uint32_t);

// The file holds plain values; the store holds the shift and the motion
// words folded (pattern_store.h). The fold is its own inverse, so the same
// step turns file bytes into store bytes and back.
void FoldMotionWords (uint8_t* ioWords, std::size_t inCount) noexcept
{
    for (std::size_t i = 0; i < inCount; ++i)
    {
        uint32_t word;
        // Copied through a local word because the bytes may sit at any alignment; a cast to
        // uint32_t* would not be valid for them.
        std::memcpy (&word, ioWords + 4 * i, sizeof (word));
        word ^= FoldedMotionValue::kFoldBits;
        std::memcpy (ioWords + 4 * i, &word, sizeof (word));
    }
}

// A store cell's bytes as the file holds them, unfolded as they are copied.
void WritePlainCell (uint8_t* outBytes, const uint8_t* inCell) noexcept
{
    // Everything ahead of the motion block goes out unchanged except the shift byte, which is
    // unfolded in the output, so the const store cell is never altered.
    std::memcpy (outBytes, inCell, kRecallCellMotionOffset);
    outBytes[offsetof (RecallCell, mShift)] ^= FoldedStepShift::kFoldBits;
    const uint8_t* in = inCell + kRecallCellMotionOffset;
    uint8_t* out = outBytes + kRecallCellMotionOffset;
    for (std::size_t i = 0; i < kCellMotionWords; ++i)
    {
        uint32_t word;
        std::memcpy (&word, in + 4 * i, sizeof (word));
        word ^= FoldedMotionValue::kFoldBits;
        std::memcpy (out + 4 * i, &word, sizeof (word));
    }
}

void SanitiseReadCell (RecallCell& ioCell, int inCarriedChannels) noexcept
{
    // Drops mask bits for channels the layout does not carry, so no bit claims a value that was
    // never read. With 9 channels the mask is (1 << 9) - 1 = 0x1FF, with 12 it is 0xFFF.
    ioCell.mChannelMask &= (inCarriedChannels >= kMotionFloatChannelCount)
                               ? kMotionChannelMaskBits
                               : ((uint64_t {1} << inCarriedChannels) - 1);
    // Works on the mMotion elements and not on raw file bytes, so the words must have been folded
    // before this runs.
    for (int channel = 0; channel < inCarriedChannels; ++channel)
        for (int sub = 0; sub < kMotionSubStepCount; ++sub)
            if (! std::isfinite (ioCell.mMotion[channel][sub]))
                ioCell.mMotion[channel][sub] = kMotionNoValue;
}

// The current layout in one pass: the cell's bytes folded as they are
// copied, a non-finite value read as "no value" (folded: 0).
void ReadCurrentCell (RecallCell& outCell, const uint8_t* inBytes) noexcept
{
    uint8_t* const out = reinterpret_cast<uint8_t*> (&outCell);
    // No InitRecallCell is needed on this path: the bytes before the motion block are replaced
    // here and all motion words in the loop below.
    std::memcpy (out, inBytes, kRecallCellMotionOffset);
    out[offsetof (RecallCell, mShift)] ^= FoldedStepShift::kFoldBits;
    outCell.mChannelMask &= kMotionChannelMaskBits;
    // A float whose exponent bits are all set is an infinity or a NaN. The sign bit is outside the
    // mask, so 0xFF800000 (minus infinity) is caught like 0x7F800000, while 1.0f, 0x3F800000,
    // passes.
    constexpr uint32_t kExponentBits = 0x7F800000u;
    const uint8_t* in = inBytes + kRecallCellMotionOffset;
    uint8_t* motion = out + kRecallCellMotionOffset;
    for (std::size_t i = 0; i < kCellMotionWords; ++i)
    {
        uint32_t word;
        std::memcpy (&word, in + 4 * i, sizeof (word));
        // The test must look at the plain word, before the fold changes its exponent bits. Doing
        // both in one step saves the second pass that older layouts make in SanitiseReadCell.
        const uint32_t folded = (word & kExponentBits) == kExponentBits ? 0u : word ^ FoldedMotionValue::kFoldBits;
        std::memcpy (motion + 4 * i, &folded, sizeof (folded));
    }
}

void ReadCell (RecallCell& outCell, int inVersion, const uint8_t* inBytes) noexcept
{
    if (inVersion >= 7)
    {
        ReadCurrentCell (outCell, inBytes);
        return;
    }
    // An old cell supplies 9 or 12 channels, so the cell is reset first; otherwise the remaining
    // channels would keep what the destination held before.
    InitRecallCell (outCell);
    {
        outCell.mVelocity = inBytes[0];
        outCell.mAccent = inBytes[1];
        outCell.mShift = inBytes[2];
        outCell.mRepeat = inBytes[3];
        // The old mask is 32 bits wide and is widened to 64, which leaves the upper channel bits
        // clear.
        uint32_t mask = 0;
        std::memcpy (&mask, inBytes + 4, sizeof (mask));
        outCell.mChannelMask = mask;
        const int channels = CarriedChannelCount (inVersion);
        // The channels are consecutive in mMotion, so the carried ones form a prefix of the block
        // and one copy is enough. For version 3 that is 9 channels of 16 bytes, 144 bytes after
        // the 8 leading ones, which makes up the 152-byte cell.
        const std::size_t words = kMotionSubStepCount * static_cast<std::size_t> (channels);
        uint8_t* const motion = reinterpret_cast<uint8_t*> (&outCell) + kRecallCellMotionOffset;
        std::memcpy (motion, inBytes + kOldCellMotionOffset, sizeof (float) * words);
        FoldMotionWords (motion, words);
    }
    // Has to follow the copy and the fold, as it checks the finished cell.
    SanitiseReadCell (outCell, CarriedChannelCount (inVersion));
}

void ReadHeader (RecallPattern& outPattern, int inVersion, const uint8_t* inBytes) noexcept
{
    // Bounded before use, because the same values feed the signature derivation below and are then
    // narrowed to one byte.
    const int resolution = BoundPatternResolution (inBytes[0]);
    const int length = BoundPatternLength (inBytes[1]);
    int numerator = 0;
    int denominator = 0;
    // Before version 5 the header is two bytes long. Bytes 2 and 3 would already belong to the
    // first cell, its velocity and accent, so the signature is computed from resolution and
    // length.
    if (inVersion >= 5)
    {
        numerator = BoundSignatureValue (inBytes[2]);
        denominator = BoundSignatureValue (inBytes[3]);
    }
    else
    {
        DerivePatternSignature (resolution, length, numerator, denominator);
    }
    outPattern.mResolution = static_cast<uint8_t> (resolution);
    outPattern.mLength = static_cast<uint8_t> (length);
    outPattern.mSignatureNumerator = static_cast<uint8_t> (numerator);
    outPattern.mSignatureDenominator = static_cast<uint8_t> (denominator);
}

// Reads one pattern at inBytes (PatternStreamPatternSize bytes are there).
void ReadOnePattern (RecallPattern& outPattern, int inVersion, const uint8_t* inBytes) noexcept
{
    ReadHeader (outPattern, inVersion, inBytes);
    const std::size_t cellSize = PatternStreamCellSize (inVersion);
    const uint8_t* cellBytes = inBytes + PatternStreamHeaderSize (inVersion);
    // Cells follow one another track by track, with all steps of a track together. The stride is
    // the cell size of the version read, not the size of RecallCell.
    for (auto& track : outPattern.mTracks)
    {
        for (auto& cell : track.mSteps)
        {
            ReadCell (cell, inVersion, cellBytes);
            cellBytes += cellSize;
        }
    }
    outPattern.mModified = 1;
}

void ReadChain (SongChain& outChain, int inVersion, const uint8_t* inBytes) noexcept
{
    ResetSongChain (outChain);
    // The length byte sits directly behind the entries, where WritePatternStore puts it.
    const int storedLength = inBytes[kSongChainEntryCount];
    if (inVersion >= 6)
    {
        // All entries are taken, also those beyond the stored length, so they survive a load and
        // save.
        for (int i = 0; i < kSongChainEntryCount; ++i)
            outChain.mEntries[i] = static_cast<uint8_t> (BoundSongEntry (i, inBytes[i]));
        outChain.mLength = static_cast<uint8_t> (BoundSongLength (storedLength));
        return;
    }
    // Older chains: only the entries in use were meaningful; the song keeps 64.
    const int count = storedLength < kSongChainEntryCount ? storedLength : kSongChainEntryCount;
    // The stored length can be any byte value up to 255, hence the cap on the count. Entries past
    // it keep their reset values.
    for (int i = 0; i < count; ++i)
        outChain.mEntries[i] = static_cast<uint8_t> (BoundSongEntry (i, inBytes[i]));
}

// The bytes left after ioPosition, 0 when the position is past the end.
std::size_t BytesLeft (std::size_t inBufferSize, uint32_t inPosition) noexcept
{
    // The comparison comes first because the subtraction is unsigned and would wrap to a huge size
    // for a position past the end.
    return inPosition <= inBufferSize ? inBufferSize - inPosition : 0;
}

// Checks that inNeeded bytes at the position are in the buffer and that the
// advanced position still fits in 32 bits.
bool CheckRoom (const char* inFunction, int inVersion, const void* inBuffer, std::size_t inBufferSize,
                uint32_t inPosition, std::size_t inNeeded) noexcept
{
    if (inBuffer == nullptr)
    {
        std::fprintf (stderr, "%s (no buffer)\n", inFunction);
        return false;
    }
    // Both limits are written as subtractions so that no sum can overflow. At position 4294967000
    // just 295 more bytes fit in 32 bits, so a need of 400 is refused even if the buffer is
    // larger.
    if (inNeeded > BytesLeft (inBufferSize, inPosition)
        || inNeeded > std::numeric_limits<uint32_t>::max() - static_cast<std::size_t> (inPosition))
    {
        std::fprintf (stderr, "%s (version %d needs %zu bytes at %u, %zu left)\n", inFunction, inVersion, inNeeded,
                      static_cast<unsigned> (inPosition), BytesLeft (inBufferSize, inPosition));
        return false;
    }
    return true;
}

// The reporting form of IsKnownVersion. Callers run it before asking for sizes, since an unknown
// version has size 0 and would pass the room check.
bool CheckVersion (const char* inFunction, int inVersion) noexcept
{
    if (IsKnownVersion (inVersion))
        return true;
    std::fprintf (stderr, "%s (unknown pattern section version %d)\n", inFunction, inVersion);
    return false;
}

} // namespace

std::size_t PatternStreamHeaderSize (int inVersion) noexcept
{
    if (! IsKnownVersion (inVersion))
        return 0;
    return inVersion <= 4 ? 2 : 4;
}

// An old cell is 8 bytes plus 16 per channel: 8 + 9 * 16 = 152 up to version 3, and 8 + 12 * 16 =
// 200 up to version 6. From version 7 the file cell has the size of the store cell.
std::size_t PatternStreamCellSize (int inVersion) noexcept
{
    if (! IsKnownVersion (inVersion))
        return 0;
    if (inVersion <= 3)
        return 152;
    return inVersion <= 6 ? 200 : kRecallCellSize;
}

std::size_t PatternStreamPatternSize (int inVersion) noexcept
{
    return PatternStreamHeaderSize (inVersion)
           + PatternStreamCellSize (inVersion) * static_cast<std::size_t> (kPatternTrackCount * kPatternStepCount);
}

std::size_t PatternStreamBankSize (int inVersion) noexcept
{
    return PatternStreamPatternSize (inVersion) * kPatternsPerBank;
}

std::size_t PatternSectionSize (int inVersion) noexcept
{
    // Needs its own check, because the bank size would be 0 for an unknown version but the chain
    // size would still be added.
    if (! IsKnownVersion (inVersion))
        return 0;
    return PatternStreamBankSize (inVersion) * kPatternBankCount + kSongChainSize;
}

// The writer checks room and advances the position by this constant while it steps pattern by
// pattern; if the two disagreed, it could run past the checked bytes.
static_assert (kPatternSectionSizeV7 == 64 * (4 + kRecallTrackSize * kPatternTrackCount) + kSongChainSize,
               "version 7 section size");

void DerivePatternSignature (int inResolution, int inLength, int& outNumerator, int& outDenominator) noexcept
{
    const int resolution = BoundPatternResolution (inResolution);
    const int length = BoundPatternLength (inLength);
    // The cast drops a started quarter. With four steps per quarter, 16 steps give 4 quarters and
    // 18 steps give 4 as well.
    const int quarters = static_cast<int> (static_cast<float> (length) / StepsPerQuarterOfCode (resolution));

    int denominator = 1;
    // Finds the largest power of two up to 64 that divides the quarters; 1 divides everything, so
    // a match is certain. 4 quarters give 4, and 0 quarters give 64.
    for (int candidate = 64; candidate >= 1; candidate /= 2)
    {
        if (quarters % candidate == 0)
        {
            denominator = candidate;
            break;
        }
    }
    // Takes the largest numerator whose product with the denominator fits the length. For 16 steps
    // and denominator 4 that is 4, hence 4/4. If the denominator exceeds the length the loop runs
    // down to 0, which then goes through BoundSignatureValue.
    int numerator = 64;
    while (numerator * denominator > length)
        --numerator;
    // Reduces a numerator that is a larger multiple of the denominator. With eight steps per
    // quarter, 16 steps are 2 quarters: denominator 2, numerator 8, reduced to 4.
    if (numerator > denominator && numerator % denominator == 0)
        numerator /= denominator;

    outNumerator = BoundSignatureValue (numerator);
    outDenominator = denominator;
}

bool WritePatternStore (const PatternStore& inStore, uint8_t* outBuffer, std::size_t inBufferSize, uint32_t& ioPosition)
{
    if (! CheckRoom ("WritePatternStore", kPatternStreamVersion, outBuffer, inBufferSize, ioPosition,
                     kPatternSectionSizeV7))
        return false;

    uint8_t* out = outBuffer + ioPosition;
    constexpr std::size_t cellBytes = kRecallTrackSize * kPatternTrackCount;
    // A pattern never written is written as reset cells, without reading
    // (and so making resident) its pages.
    const uint64_t withCells = PatternsThatMayHoldCells (inStore);
    // Built by unfolding an all-zero store cell, so these bytes match what the other branch would
    // write for a cell that is still reset.
    uint8_t resetCell[kRecallCellSize];
    {
        const uint8_t zeroCell[kRecallCellSize] = {};
        WritePlainCell (resetCell, zeroCell);
    }
    int index = 0;
    for (const auto& bank : inStore.mPatterns)
    {
        for (const auto& pattern : bank)
        {
            out[0] = pattern.mResolution;
            out[1] = pattern.mLength;
            out[2] = pattern.mSignatureNumerator;
            out[3] = pattern.mSignatureDenominator;
            // The index must advance for every pattern, on both branches, to keep the bits in step
            // with the bank-by-bank order of the loops.
            if (((withCells >> index++) & 1) != 0)
            {
                // The tracks are walked as one run of bytes, which depends on cells and tracks
                // lying without gaps in memory.
                const auto* cells = reinterpret_cast<const uint8_t*> (&pattern.mTracks[0]);
                for (std::size_t cell = 0; cell < cellBytes; cell += kRecallCellSize)
                    WritePlainCell (out + 4 + cell, cells + cell);
            }
            else
            {
                for (std::size_t cell = 0; cell < cellBytes; cell += kRecallCellSize)
                    std::memcpy (out + 4 + cell, resetCell, kRecallCellSize);
            }
            out += 4 + cellBytes;
        }
    }
    // By now out stands just behind the last pattern, where the chain begins.
    std::memcpy (out, inStore.mSongChain.mEntries, kSongChainEntryCount);
    out[kSongChainEntryCount] = inStore.mSongChain.mLength;

    ioPosition += static_cast<uint32_t> (kPatternSectionSizeV7);
    return true;
}

bool ReadPatternStore (PatternStore& ioStore, int inVersion, const uint8_t* inBuffer, std::size_t inBufferSize,
                       uint32_t& ioPosition)
{
    if (! CheckVersion ("ReadPatternStore", inVersion))
        return false;
    const std::size_t sectionSize = PatternSectionSize (inVersion);
    if (! CheckRoom ("ReadPatternStore", inVersion, inBuffer, inBufferSize, ioPosition, sectionSize))
        return false;

    // Pages written are made resident in one call, not a fault each. In a
    // store that makes patterns resident as they are needed, a reset pattern
    // not resident yet stays so: its cells are given back, not written.
    const uint64_t resident = GetResidentPatterns (ioStore);
    // All 64 bits set means no pattern is waiting to be made resident, so the whole store can be
    // handled at once.
    if (resident == ~uint64_t {0})
        MakeResident (&ioStore, sizeof (PatternStore));
    const uint8_t* in = inBuffer + ioPosition;
    const std::size_t patternSize = PatternStreamPatternSize (inVersion);
    // The input pointer advances in the loop header so that the continue below also moves on to
    // the next pattern.
    for (int index = 0; index < kPatternCount; ++index, in += patternSize)
    {
        const int bank = index / kPatternsPerBank;
        RecallPattern& pattern = ioStore.mPatterns[bank][index % kPatternsPerBank];
        // A pattern that is already resident is read in full even when the file holds a reset one,
        // because its old cells have to be overwritten.
        if (((resident >> index) & 1) == 0 && IsResetPatternStream (inVersion, in))
        {
            ReleasePatternCells (pattern);
            // The header is still needed: a pattern with reset cells can have its own length,
            // resolution and signature.
            ReadPatternStreamHeader (pattern, inVersion, in);
            continue;
        }
        MakeResidentForWrite (ioStore, bank, index % kPatternsPerBank);
        ReadOnePattern (pattern, inVersion, in);
    }
    ReadChain (ioStore.mSongChain, inVersion, in);

    ioPosition += static_cast<uint32_t> (sectionSize);
    return true;
}

// Expects a pointer to the chain itself, not to the section. No size is passed, so the caller must
// guarantee the entries and the length byte behind them. A null pointer is refused without a
// message, an unknown version with one.
bool ReadSongChain (SongChain& outChain, int inVersion, const uint8_t* inBytes) noexcept
{
    if (inBytes == nullptr || ! CheckVersion ("ReadSongChain", inVersion))
        return false;
    ReadChain (outChain, inVersion, inBytes);
    return true;
}

bool ReadPatternBank (PatternStore& ioStore, int inVersion, const uint8_t* inBuffer, std::size_t inBufferSize,
                      uint32_t& ioPosition, int inSourceBank, int inDestinationBank)
{
    if (! CheckVersion ("ReadPatternBank", inVersion))
        return false;
    // Checked before any size is computed, as a negative bank cast to size_t would turn into a
    // huge offset.
    if (inSourceBank < 0 || inSourceBank >= kPatternBankCount || inDestinationBank < 0
        || inDestinationBank >= kPatternBankCount)
    {
        std::fprintf (stderr, "ReadPatternBank (bank %d to %d out of range)\n", inSourceBank, inDestinationBank);
        return false;
    }
    const std::size_t bankSize = PatternStreamBankSize (inVersion);
    // Counts all banks up to and including the source. For source bank 2 that is three bank sizes,
    // and the position ends behind that bank, not at the end of the section.
    const std::size_t needed = bankSize * static_cast<std::size_t> (inSourceBank + 1);
    if (! CheckRoom ("ReadPatternBank", inVersion, inBuffer, inBufferSize, ioPosition, needed))
        return false;

    const uint8_t* in = inBuffer + ioPosition + bankSize * static_cast<std::size_t> (inSourceBank);
    const std::size_t patternSize = PatternStreamPatternSize (inVersion);
    for (auto& pattern : ioStore.mPatterns[inDestinationBank])
    {
        ReadOnePattern (pattern, inVersion, in);
        in += patternSize;
    }
    ioPosition += static_cast<uint32_t> (needed);
    return true;
}

bool ReadPattern (PatternStore& ioStore, int inVersion, const uint8_t* inBuffer, std::size_t inBufferSize,
                  uint32_t& ioPosition, int inSourceBank, int inSourcePattern, int inDestinationBank,
                  int inDestinationPattern)
{
    if (! CheckVersion ("ReadPattern", inVersion))
        return false;
    if (! IsValidPatternAddress (inSourceBank, inSourcePattern)
        || ! IsValidPatternAddress (inDestinationBank, inDestinationPattern))
    {
        std::fprintf (stderr, "ReadPattern (pattern %d/%d to %d/%d out of range)\n", inSourceBank, inSourcePattern,
                      inDestinationBank, inDestinationPattern);
        return false;
    }
    const std::size_t patternSize = PatternStreamPatternSize (inVersion);
    // Whole banks first, then patterns within the bank: bank 1, pattern 3 skips one bank and three
    // patterns. The position ends right behind the pattern read.
    const std::size_t skipped = PatternStreamBankSize (inVersion) * static_cast<std::size_t> (inSourceBank)
                                + patternSize * static_cast<std::size_t> (inSourcePattern);
    if (! CheckRoom ("ReadPattern", inVersion, inBuffer, inBufferSize, ioPosition, skipped + patternSize))
        return false;

    ReadOnePattern (ioStore.mPatterns[inDestinationBank][inDestinationPattern], inVersion,
                    inBuffer + ioPosition + skipped);
    ioPosition += static_cast<uint32_t> (skipped + patternSize);
    return true;
}

bool IsResetPatternStream (int inVersion, const uint8_t* inBytes) noexcept
{
    // Older layouts answer false even if their cells are reset, so ReadPatternStore reads them in
    // full.
    if (inVersion != kPatternStreamVersion || inBytes == nullptr)
        return false;
    // The reset cell as the writer unfolds it: shift on the grid, every
    // motion value "no value", all else zero.
    static const auto kResetCell = [] {
        std::array<uint8_t, kRecallCellSize> cell {};
        cell[offsetof (RecallCell, mShift)] = FoldedStepShift::kFoldBits;
        for (std::size_t i = 0; i < kCellMotionWords; ++i)
            std::memcpy (cell.data() + kRecallCellMotionOffset + 4 * i, &FoldedMotionValue::kFoldBits, 4);
        return cell;
    }();
    const uint8_t* cell = inBytes + PatternStreamHeaderSize (inVersion);
    // The header is left out of the comparison. The match is byte for byte, so a cell with a NaN
    // counts as not reset although reading it would give "no value".
    for (int i = 0; i < kPatternTrackCount * kPatternStepCount; ++i, cell += kRecallCellSize)
        if (std::memcmp (cell, kResetCell.data(), kRecallCellSize) != 0)
            return false;
    return true;
}

void ReadPatternStreamHeader (RecallPattern& outPattern, int inVersion, const uint8_t* inBytes) noexcept
{
    if (inBytes == nullptr || ! IsKnownVersion (inVersion))
        return;
    ReadHeader (outPattern, inVersion, inBytes);
    // Marked as modified just as ReadOnePattern does, so both ways of loading a pattern leave the
    // same flag.
    outPattern.mModified = 1;
}

bool SkipPatternStore (int inVersion, uint32_t& ioPosition)
{
    if (! CheckVersion ("SkipPatternStore", inVersion))
        return false;
    const std::size_t sectionSize = PatternSectionSize (inVersion);
    // There is no buffer to check here, so just the 32-bit limit is tested. A position moved past
    // the end of the data is noticed by CheckRoom in the next read.
    if (sectionSize > std::numeric_limits<uint32_t>::max() - static_cast<std::size_t> (ioPosition))
    {
        std::fprintf (stderr, "SkipPatternStore (position %u too far)\n", static_cast<unsigned> (ioPosition));
        return false;
    }
    ioPosition += static_cast<uint32_t> (sectionSize);
    return true;
}

} // namespace CORVANE_ZELKO_NUVO
