/*
 * Checks how a pattern store is turned into the bytes of a saved section and back, for section
 * versions 1 to 7, and how a sparse store keeps untouched patterns out of memory. Helpers fill a
 * store with repeatable values or lay out a section by hand in an older format. The tests pass a
 * buffer and a position through the read and write calls, then compare stores or sections byte for
 * byte. The later tests watch page residency, the wanted-pattern bits and the event that wakes
 * their keeper.
 */
#include "patterns/pattern_store_stream.h"
#include "patterns/pattern_residency_waker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace CORVANE_ZELKO_NUVO;

namespace {

// Fields of the packed block are compared by value, +(...), so that no
// reference binds to an unaligned field.

using Bytes = std::vector<uint8_t>;

std::unique_ptr<PatternStore> NewStore()
{
    // Reports a failed creation with EXPECT, because ASSERT cannot be used in a function that
    // returns a value. The caller still gets the null pointer in that case.
    auto store = CreatePatternStore();
    EXPECT_NE (store, nullptr);
    return store;
}

// A store with varied, valid content everywhere.
void FillStore (PatternStore& ioStore, uint32_t inSeed)
{
    // The standard fixes the output of mt19937, and the values are taken with plain remainders
    // instead of library distributions, so a seed does not depend on how a library implements
    // those.
    std::mt19937 rng (inSeed);
    for (auto& bank : ioStore.mPatterns)
    {
        for (auto& pattern : bank)
        {
            // Keeps every header field inside what a reader accepts: resolution 0 to 10, length 1
            // to 64, numerator 1 to 16, denominator 1, 2, 4, 8 or 16. A value outside would be
            // altered on reading and break the byte comparison of a round trip.
            pattern.mResolution = static_cast<uint8_t> (rng() % 11);
            pattern.mLength = static_cast<uint8_t> (1 + rng() % 64);
            pattern.mSignatureNumerator = static_cast<uint8_t> (1 + rng() % 16);
            pattern.mSignatureDenominator = static_cast<uint8_t> (1u << (rng() % 5));
            pattern.mModified = 0;
            for (auto& track : pattern.mTracks)
            {
                for (auto& cell : track.mSteps)
                {
                    cell.mVelocity = static_cast<uint8_t> (rng() % 128);
                    cell.mAccent = static_cast<uint8_t> (rng() % 2);
                    cell.mShift = static_cast<uint8_t> (rng());
                    cell.mRepeat = static_cast<uint8_t> (rng() % 5);
                    // The mask is drawn independently of the motion values below. Since it must
                    // survive a round trip as it is, the test would notice a reader that
                    // recomputed it from the values.
                    cell.mChannelMask = ((uint64_t {rng()} << 32) | rng()) & kMotionChannelMaskBits;
                    for (int c = 0; c < kMotionFloatChannelCount; ++c)
                        for (int s = 0; s < kMotionSubStepCount; ++s)
                            cell.mMotion[c][s] = (rng() % 4 == 0) ? static_cast<float> (rng() % 1000) / 999.0f : -2.0f;
                }
            }
        }
    }
    for (auto& entry : ioStore.mSongChain.mEntries)
        entry = static_cast<uint8_t> (rng() % 64);
    ioStore.mSongChain.mLength = static_cast<uint8_t> (rng() % 65);
}

// A cell as the file holds it: every field its plain value, at its offset.
void ExpectPlainCell (const uint8_t* inBytes, const RecallCell& inCell)
{
    EXPECT_EQ (inBytes[0], inCell.mVelocity);
    EXPECT_EQ (inBytes[1], inCell.mAccent);
    // The conversion matters: the field in memory is folded, while the file holds the plain
    // number, so the raw bytes of the two differ. The motion values below are unfolded in the same
    // way before they are compared.
    EXPECT_EQ (inBytes[2], static_cast<uint8_t> (inCell.mShift));
    EXPECT_EQ (inBytes[3], inCell.mRepeat);
    uint64_t mask = 0;
    std::memcpy (&mask, inBytes + 4, sizeof (mask));
    EXPECT_EQ (mask, +(inCell.mChannelMask));
    for (int c = 0; c < kMotionFloatChannelCount; ++c)
    {
        for (int s = 0; s < kMotionSubStepCount; ++s)
        {
            float value = 0.0f;
            std::memcpy (&value, inBytes + 12 + 16 * c + 4 * s, sizeof (value));
            const float expected = inCell.mMotion[c][s];
            // Compares bits and not values, so a different encoding of an equal number would not
            // pass.
            EXPECT_EQ (std::memcmp (&value, &expected, sizeof (float)), 0) << c << "/" << s;
        }
    }
}

void MarkAllModified (PatternStore& ioStore)
{
    // The section does not carry the modified byte, and reading marks each pattern it writes. A
    // store that is to equal a read one needs the same marks first.
    for (auto& bank : ioStore.mPatterns)
        for (auto& pattern : bank)
            pattern.mModified = 1;
}

void PutFloat (uint8_t* outBytes, float inValue)
{
    // Copies instead of storing through a float pointer, because cells may start at any even
    // offset: after a 2-byte header, the first float of an old cell is at byte 10.
    std::memcpy (outBytes, &inValue, sizeof (inValue));
}

using HeaderWriter = std::function<void (int inBank, int inPattern, uint8_t* outHeader)>;
using CellWriter = std::function<void (int inBank, int inPattern, int inTrack, int inStep, uint8_t* outCell)>;

// Lays out a section by the version's header and cell sizes; the writers
// fill each part (left zero otherwise).
Bytes BuildSection (int inVersion, const HeaderWriter& inHeader, const CellWriter& inCell, const uint8_t* inChain = nullptr)
{
    // Versions up to 4 have no signature in the header, so it takes 2 bytes instead of 4. Cell
    // sizes follow from the channels carried: 8 + 9 * 16 = 152, 8 + 12 * 16 = 200, and 12 + 36 *
    // 16 = 588 with the wider mask of version 7.
    const std::size_t headerSize = inVersion <= 4 ? 2 : 4;
    const std::size_t cellSize = inVersion <= 3 ? 152 : (inVersion <= 6 ? 200 : 588);
    Bytes bytes (64 * (headerSize + 1024 * cellSize) + 65, 0);
    uint8_t* out = bytes.data();
    for (int b = 0; b < 4; ++b)
    {
        for (int p = 0; p < 16; ++p)
        {
            // The header is written before the pattern's cells. A header writer that fills 4 bytes
            // in a 2-byte layout spills into the first cell, and that is harmless only if the cell
            // writer then overwrites those bytes.
            if (inHeader)
                inHeader (b, p, out);
            out += headerSize;
            for (int t = 0; t < 16; ++t)
            {
                for (int s = 0; s < 64; ++s)
                {
                    if (inCell)
                        inCell (b, p, t, s, out);
                    out += cellSize;
                }
            }
        }
    }
    // By now out has moved past all 64 patterns and points at the 65 bytes of the chain. Without a
    // chain they stay zero, a stored length of 0 included.
    if (inChain != nullptr)
        std::memcpy (out, inChain, 65);
    return bytes;
}

// An older cell: 4 step bytes, a u32 mask, then inChannels x 4 floats.
void PutOldCell (uint8_t* outCell, uint8_t inVelocity, uint8_t inAccent, uint8_t inShift, uint8_t inRepeat,
                 uint32_t inMask, int inChannels)
{
    outCell[0] = inVelocity;
    outCell[1] = inAccent;
    outCell[2] = inShift;
    outCell[3] = inRepeat;
    std::memcpy (outCell + 4, &inMask, sizeof (inMask));
    for (int c = 0; c < inChannels; ++c)
        for (int s = 0; s < 4; ++s)
            PutFloat (outCell + 8 + 16 * c + 4 * s, static_cast<float> (c * 4 + s) / 200.0f);
}

const RecallCell& CellOf (const PatternStore& inStore, int inBank, int inPattern, int inTrack, int inStep)
{
    return inStore.mPatterns[inBank][inPattern].mTracks[inTrack].mSteps[inStep];
}

TEST (PatternStoreStream, SectionSizesAndSkipping)
{
    struct Case { int version; std::size_t header, cell, section; };
    // The totals come from 64 * (header + 1024 * cell) + 65. For version 4 that is 64 * (2 +
    // 204800) + 65 = 13107393, and the wider header of version 5 adds 128 bytes.
    const Case cases[] = {
        { 1, 2, 152, 9961665 },  { 2, 2, 152, 9961665 },  { 3, 2, 152, 9961665 }, { 4, 2, 200, 13107393 },
        { 5, 4, 200, 13107521 }, { 6, 4, 200, 13107521 }, { 7, 4, 588, 38535489 },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ (PatternStreamHeaderSize (c.version), c.header) << c.version;
        EXPECT_EQ (PatternStreamCellSize (c.version), c.cell) << c.version;
        EXPECT_EQ (PatternSectionSize (c.version), c.section) << c.version;
        // Starts at 9 and not 0, so that a skip which sets the position instead of advancing it
        // would be caught.
        uint32_t position = 9;
        EXPECT_TRUE (SkipPatternStore (c.version, position));
        EXPECT_EQ (position, 9 + c.section) << c.version;
    }
    for (int bad : { 0, 8, -1, 255 })
    {
        EXPECT_EQ (PatternSectionSize (bad), 0u);
        uint32_t position = 9;
        EXPECT_FALSE (SkipPatternStore (bad, position));
        EXPECT_EQ (position, 9u);
    }
    // Just 15 more bytes can be counted in 32 bits from here, so adding a section would wrap round
    // to a small position. The skip has to refuse and leave the position as it was.
    uint32_t nearEnd = 0xFFFFFFF0u;
    EXPECT_FALSE (SkipPatternStore (7, nearEnd));
    EXPECT_EQ (nearEnd, 0xFFFFFFF0u);
}

TEST (PatternStoreStream, Version7WriteAndReadReproduceTheStore)
{
    auto written = NewStore();
    FillStore (*written, 7);

    const uint32_t start = 9; // after an image's magic and version byte
    // Surrounds the section with 0xEE, 9 bytes before and 3 after, so that the two checks below
    // notice a write that begins early or runs over.
    Bytes buffer (start + kPatternSectionSizeV7 + 3, 0xEE);
    uint32_t position = start;
    ASSERT_TRUE (WritePatternStore (*written, buffer.data(), buffer.size(), position));
    EXPECT_EQ (position, start + 38535489u);
    EXPECT_EQ (buffer[start - 1], 0xEE);
    EXPECT_EQ (buffer[start + kPatternSectionSizeV7], 0xEE);

    // Pattern (1, 2): 4 header bytes, then its cells as their images.
    const uint8_t* pattern = buffer.data() + start + 18 * 602116;
    const RecallPattern& source = written->mPatterns[1][2];
    EXPECT_EQ (pattern[0], source.mResolution);
    EXPECT_EQ (pattern[1], source.mLength);
    EXPECT_EQ (pattern[2], source.mSignatureNumerator);
    EXPECT_EQ (pattern[3], source.mSignatureDenominator);
    // Track 3, step 4 is cell 3 * 64 + 4 = 196 of the pattern, counted after the 4 header bytes.
    ExpectPlainCell (pattern + 4 + (3 * 64 + 4) * 588, source.mTracks[3].mSteps[4]);
    const uint8_t* chain = buffer.data() + start + 64 * 602116;
    EXPECT_EQ (std::memcmp (chain, written->mSongChain.mEntries, 64), 0);
    EXPECT_EQ (chain[64], written->mSongChain.mLength);

    auto read = NewStore();
    position = start;
    ASSERT_TRUE (ReadPatternStore (*read, 7, buffer.data(), buffer.size(), position));
    EXPECT_EQ (position, start + 38535489u);
    for (const auto& bank : read->mPatterns)
        for (const auto& p : bank)
            EXPECT_EQ (+(p.mModified), 1);
    // FillStore left the marks at 0 and the read set them to 1. With the marks made equal, one
    // comparison covers every header, cell and chain byte.
    MarkAllModified (*written);
    EXPECT_EQ (std::memcmp (written.get(), read.get(), sizeof (PatternStore)), 0);
}

// The section of a new store, byte for byte as the file format has it: the
// store's own in-memory form never reaches the file.
TEST (PatternStoreStream, NewStoreWritesPlainResetCells)
{
    auto store = NewStore();
    Bytes buffer (kPatternSectionSizeV7);
    uint32_t position = 0;
    ASSERT_TRUE (WritePatternStore (*store, buffer.data(), buffer.size(), position));

    // Builds a reset cell in its plain form: shift 128 and 144 floats of -2.0f, whose highest byte
    // is 0xC0 and the rest zero. The same cell in memory is 588 zero bytes, so a store copied out
    // as it lies would fail here.
    Bytes cell (588, 0);
    cell[2] = 128;
    for (std::size_t word = 0; word < 144; ++word)
        cell[12 + 4 * word + 3] = 0xC0; // -2.0f, little-endian
    Bytes expected;
    expected.reserve (kPatternSectionSizeV7);
    for (int p = 0; p < kPatternCount; ++p)
    {
        // Resolution 5, length 16 and signature 4/4, the defaults of a new pattern. There is no
        // fifth byte, as the modified mark is not saved.
        expected.insert (expected.end(), { 5, 16, 4, 4 });
        for (int c = 0; c < kPatternTrackCount * kPatternStepCount; ++c)
            expected.insert (expected.end(), cell.begin(), cell.end());
    }
    for (int i = 0; i < kSongChainEntryCount; ++i)
        expected.push_back (static_cast<uint8_t> (i));
    expected.push_back (64);
    ASSERT_EQ (expected.size(), buffer.size());
    EXPECT_TRUE (expected == buffer);

    // And read back, the store holds reset cells again.
    SetStepShift (*store, 0, 0, 0, 0, 3);
    SetStepCutoff (*store, 0, 0, 0, 0, 0, 0.5f);
    position = 0;
    ASSERT_TRUE (ReadPatternStore (*store, 7, buffer.data(), buffer.size(), position));
    EXPECT_EQ (GetStepShift (*store, 0, 0, 0, 0), 128);
    EXPECT_EQ (GetChannelValue (*store, 0, 0, 0, 0, 0, 0), kMotionNoValue);
}

TEST (PatternStoreStream, OlderLayoutsDeriveTheSignatureUpToVersion4)
{
    struct Case { int resolution, length, numerator, denominator; };
    // Each row gives resolution, length and the expected signature. The first four are also used
    // below, where the lengths of 16, 48, 64 and 12 go through a version 4 section.
    const Case cases[] = {
        { 5, 16, 4, 4 }, { 5, 48, 3, 4 }, { 5, 64, 4, 16 }, { 5, 12, 12, 1 },
        { 9, 1, 1, 64 },   // less than a quarter note: no numerator of 0
        { 5, 200, 4, 16 }, // the length is bounded first
    };
    for (const Case& c : cases)
    {
        int numerator = 0, denominator = 0;
        DerivePatternSignature (c.resolution, c.length, numerator, denominator);
        EXPECT_EQ (numerator, c.numerator) << c.resolution << "/" << c.length;
        EXPECT_EQ (denominator, c.denominator) << c.resolution << "/" << c.length;
    }

    const int lengths[4] = { 16, 48, 64, 12 };
    // Fills just the two bytes that a version 4 header has. No cell writer follows that could
    // cover a spill into the first cell, so writing h[2] here would leave a velocity behind.
    const Bytes section = BuildSection (4, [&] (int, int p, uint8_t* h) { h[0] = 5; h[1] = static_cast<uint8_t> (lengths[p % 4]); }, nullptr);
    auto store = NewStore();
    uint32_t position = 0;
    ASSERT_TRUE (ReadPatternStore (*store, 4, section.data(), section.size(), position));
    for (int p = 0; p < 4; ++p)
    {
        int numerator = 0, denominator = 0;
        // Looks at the last four patterns of the last bank. As 12 is a multiple of 4, pattern 12 +
        // p carries lengths[p], and a wrong header or cell size would have added up over the
        // patterns before it.
        GetPatternSignature (*store, 3, 12 + p, numerator, denominator);
        EXPECT_EQ (numerator, cases[p].numerator);
        EXPECT_EQ (denominator, cases[p].denominator);
        EXPECT_EQ (GetPatternLength (*store, 3, 12 + p), lengths[p]);
    }
}

TEST (PatternStoreStream, OlderCellsKeepTheChannelsTheyDoNotCarry)
{
    struct Case { int version; int carried; };
    for (const Case c : { Case { 1, 9 }, Case { 3, 9 }, Case { 4, 12 }, Case { 5, 12 }, Case { 6, 12 } })
    {
        // The header writer fills 4 bytes for every version. Up to version 4 the last two fall on
        // the velocity and accent of the first cell, which PutOldCell writes afterwards, so the
        // signature 7/8 reaches the reader from version 5 on.
        const Bytes section = BuildSection (
            c.version,
            [] (int, int, uint8_t* h) { h[0] = 5; h[1] = 48; h[2] = 7; h[3] = 8; },
            [&] (int, int, int t, int s, uint8_t* cell) {
                // Makes the step bytes depend on the position: track 4, step 5 gets velocity 5 and
                // shift 5. The mask has all 32 bits set, more than the layout has channels for.
                PutOldCell (cell, static_cast<uint8_t> (t + 1), 1, static_cast<uint8_t> (s), 2, 0xFFFFFFFFu, c.carried);
            });
        auto store = NewStore();
        uint32_t position = 0;
        ASSERT_TRUE (ReadPatternStore (*store, c.version, section.data(), section.size(), position)) << c.version;
        EXPECT_EQ (position, section.size());

        const RecallCell& cell = CellOf (*store, 2, 3, 4, 5);
        EXPECT_EQ (+(cell.mVelocity), 5);
        EXPECT_EQ (+(cell.mAccent), 1);
        EXPECT_EQ (+(cell.mShift), 5);
        EXPECT_EQ (+(cell.mRepeat), 2);
        // Bits of channels the layout has no values for are dropped.
        EXPECT_EQ (+(cell.mChannelMask), (uint64_t {1} << c.carried) - 1) << c.version;
        for (int ch = 0; ch < kMotionFloatChannelCount; ++ch)
            for (int s = 0; s < 4; ++s)
                EXPECT_EQ (+(cell.mMotion[ch][s]), ch < c.carried ? static_cast<float> (ch * 4 + s) / 200.0f : -2.0f)
                    << "version " << c.version << " channel " << ch;

        int numerator = 0, denominator = 0;
        GetPatternSignature (*store, 2, 3, numerator, denominator);
        if (c.version >= 5)
        {
            EXPECT_EQ (numerator, 7);
            EXPECT_EQ (denominator, 8);
        }
        else
        {
            EXPECT_EQ (numerator, 3); // derived from 48 steps at 4 per quarter
            EXPECT_EQ (denominator, 4);
        }
        EXPECT_EQ (GetPatternLength (*store, 2, 3), 48);
        EXPECT_EQ (+(store->mPatterns[2][3].mModified), 1);
    }
}

TEST (PatternStoreStream, SongChainRulesByVersion)
{
    uint8_t chain[65];
    // Entries lie between 40 and 59, so each is a valid pattern number. In slots 0 to 39 the value
    // differs from the slot's own number, which tells a copied entry from one left at reset.
    for (int i = 0; i < 64; ++i)
        chain[i] = static_cast<uint8_t> (40 + i % 20);

    struct Case { int version; uint8_t storedLength; int length; int copied; };
    // Each row names the version, the stored length byte, the length to be read and how many
    // leading entries are taken over. Version 5 with a stored 3 takes slots 0 to 2 and leaves the
    // rest at their own numbers, yet still reads as length 64.
    const Case cases[] = {
        { 5, 3, 64, 3 },    // older chains: only the stored entries, length 64
        { 5, 0, 64, 0 },
        { 4, 200, 64, 64 },
        { 6, 200, 0, 64 },  // a length above 64 reads as 0
        { 6, 10, 10, 64 },
        { 7, 64, 64, 64 },
    };
    for (const Case& c : cases)
    {
        chain[64] = c.storedLength;
        const Bytes section = BuildSection (c.version, nullptr, nullptr, chain);
        auto store = NewStore();
        uint32_t position = 0;
        ASSERT_TRUE (ReadPatternStore (*store, c.version, section.data(), section.size(), position));
        EXPECT_EQ (GetSongLength (*store), c.length) << c.version << "/" << int (c.storedLength);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ (GetSongEntry (*store, i), i < c.copied ? 40 + i % 20 : i)
                << c.version << "/" << int (c.storedLength) << " entry " << i;
    }

    // An entry beyond bank D keeps its slot's reset value.
    chain[5] = 100;
    chain[64] = 64;
    const Bytes section = BuildSection (6, nullptr, nullptr, chain);
    auto store = NewStore();
    uint32_t position = 0;
    ASSERT_TRUE (ReadPatternStore (*store, 6, section.data(), section.size(), position));
    EXPECT_EQ (+(store->mSongChain.mEntries[5]), 5);
}

TEST (PatternStoreStream, ReadPatternBankSkipsTheSourceBanks)
{
    const Bytes section = BuildSection (
        5, [] (int b, int p, uint8_t* h) { h[0] = static_cast<uint8_t> (b); h[1] = static_cast<uint8_t> (p + 1); h[2] = 3; h[3] = 4; },
        [] (int b, int p, int t, int s, uint8_t* cell) {
            if (t == 0 && s == 0)
                PutOldCell (cell, static_cast<uint8_t> (b * 16 + p + 1), 0, 128, 0, 0, 12);
        });
    // A bank takes 16 * (4 + 1024 * 200) = 3276864 bytes in version 5, and the chain is not part
    // of it.
    EXPECT_EQ (PatternStreamBankSize (5) * 2, 2u * 16 * (4 + 1024 * 200));

    auto store = NewStore();
    const uint32_t start = 100;
    // Puts 100 bytes in front of the section, so the bank offset must be added to the position
    // passed in and not counted from the start of the buffer.
    Bytes buffer (start, 0);
    buffer.insert (buffer.end(), section.begin(), section.end());
    uint32_t position = start;
    ASSERT_TRUE (ReadPatternBank (*store, 5, buffer.data(), buffer.size(), position, 2, 0));
    // Source bank 2 lies behind two others, and the position ends after the bank that was read,
    // not after the section: 100 + 3 * 3276864 = 9830692.
    EXPECT_EQ (position, start + 3 * PatternStreamBankSize (5));
    for (int p = 0; p < 16; ++p)
    {
        // The resolution holds the number of the source bank, so 2 shows which bank was read. The
        // velocity confirms it for the cells: pattern 0 of bank 2 has 32 + 0 + 1 = 33.
        EXPECT_EQ (GetPatternResolution (*store, 0, p), 2);
        EXPECT_EQ (GetPatternLength (*store, 0, p), p + 1);
        EXPECT_EQ (GetStepVelocity (*store, 0, p, 0, 0), 32 + p + 1);
        EXPECT_TRUE (IsPatternEmpty (*store, 2, p)); // the destination only
    }
    EXPECT_EQ (GetSongLength (*store), 64); // the chain is not read
}

TEST (PatternStoreStream, ReadPatternCopiesOnePattern)
{
    auto source = NewStore();
    FillStore (*source, 11);
    Bytes buffer (kPatternSectionSizeV7);
    uint32_t position = 0;
    ASSERT_TRUE (WritePatternStore (*source, buffer.data(), buffer.size(), position));

    auto store = NewStore();
    auto reset = NewStore();
    position = 0;
    // The last four arguments are source bank and pattern, then target bank and pattern. Source
    // (3, 15) is the last of the 64, so the position ends right in front of the chain.
    ASSERT_TRUE (ReadPattern (*store, 7, buffer.data(), buffer.size(), position, 3, 15, 1, 2));
    EXPECT_EQ (position, 64u * 602116);

    // Held on the heap because a pattern takes about 600 kB. The source's mark is 0, while a read
    // pattern must be marked, so the expected copy gets a 1.
    auto expected = std::make_unique<RecallPattern>();
    std::memcpy (expected.get(), &source->mPatterns[3][15], sizeof (RecallPattern));
    expected->mModified = 1;
    EXPECT_EQ (std::memcmp (&store->mPatterns[1][2], expected.get(), sizeof (RecallPattern)), 0);
    // Placing the expected pattern in a new store yields the complete expected result, so one
    // comparison also shows that the other 63 patterns and the chain were left alone.
    std::memcpy (&reset->mPatterns[1][2], expected.get(), sizeof (RecallPattern));
    EXPECT_EQ (std::memcmp (store.get(), reset.get(), sizeof (PatternStore)), 0); // nothing else changed
}

TEST (PatternStoreStream, ShortOrInvalidInputIsRefusedWithoutChange)
{
    auto store = NewStore();
    FillStore (*store, 3);
    auto snapshot = NewStore();
    std::memcpy (snapshot.get(), store.get(), sizeof (PatternStore));
    // Checked once after all the refused reads, so it covers every one of them. The buffer is zero
    // while the store is filled with other values, so even a partial read would leave a
    // difference.
    auto unchanged = [&] { return std::memcmp (store.get(), snapshot.get(), sizeof (PatternStore)) == 0; };

    Bytes buffer (kPatternSectionSizeV7 + 16, 0);
    for (int version = 1; version <= 7; ++version)
    {
        const std::size_t section = PatternSectionSize (version);
        uint32_t position = 16;
        // The size handed over ends one byte before the section does, counted from position 16.
        // This is the smallest shortage, in which an off-by-one in the bounds check would show.
        EXPECT_FALSE (ReadPatternStore (*store, version, buffer.data(), 16 + section - 1, position)) << version;
        EXPECT_EQ (position, 16u);

        const std::size_t bank = PatternStreamBankSize (version);
        // Bank 3 is the fourth in the section, so reading it needs four banks' worth of bytes.
        // Pattern 15 of that bank ends at the same byte, which is why the same short size must
        // stop both calls.
        EXPECT_FALSE (ReadPatternBank (*store, version, buffer.data(), 16 + 4 * bank - 1, position, 3, 0));
        EXPECT_FALSE (ReadPattern (*store, version, buffer.data(), 16 + 4 * bank - 1, position, 3, 15, 0, 0));
        EXPECT_EQ (position, 16u);
    }
    for (int version : { 0, 8, -1 })
    {
        uint32_t position = 0;
        EXPECT_FALSE (ReadPatternStore (*store, version, buffer.data(), buffer.size(), position));
        EXPECT_FALSE (ReadPatternBank (*store, version, buffer.data(), buffer.size(), position, 0, 0));
        EXPECT_FALSE (ReadPattern (*store, version, buffer.data(), buffer.size(), position, 0, 0, 0, 0));
        EXPECT_EQ (position, 0u);
    }
    uint32_t position = 0;
    // Each call has exactly one argument wrong: source bank 4, target bank -1, source pattern 16,
    // target bank 4 and a null buffer. The rest is valid, so it is that argument that must cause
    // the refusal.
    EXPECT_FALSE (ReadPatternBank (*store, 7, buffer.data(), buffer.size(), position, 4, 0));
    EXPECT_FALSE (ReadPatternBank (*store, 7, buffer.data(), buffer.size(), position, 0, -1));
    EXPECT_FALSE (ReadPattern (*store, 7, buffer.data(), buffer.size(), position, 0, 16, 0, 0));
    EXPECT_FALSE (ReadPattern (*store, 7, buffer.data(), buffer.size(), position, 0, 0, 4, 0));
    EXPECT_FALSE (ReadPatternStore (*store, 7, nullptr, buffer.size(), position));
    // With the position one past the size, an unsigned size minus position would wrap to a huge
    // remainder and seem to leave room for the section.
    position = static_cast<uint32_t> (buffer.size() + 1); // past the end
    EXPECT_FALSE (ReadPatternStore (*store, 1, buffer.data(), buffer.size(), position));
    EXPECT_TRUE (unchanged());

    // A write that does not fit leaves the buffer alone.
    Bytes small (kPatternSectionSizeV7 - 1, 0xAB);
    position = 0;
    EXPECT_FALSE (WritePatternStore (*store, small.data(), small.size(), position));
    EXPECT_EQ (position, 0u);
    EXPECT_EQ (small.front(), 0xAB);
    EXPECT_EQ (small.back(), 0xAB);
}

TEST (PatternStoreStream, RandomBytesReadAsBoundedValues)
{
    // Version 7 goes through the full cell layout, version 4 through the older one with a derived
    // signature. The version also serves as the seed, which keeps both buffers repeatable.
    for (int version : { 7, 4 })
    {
        Bytes buffer (PatternSectionSize (version));
        std::mt19937 rng (static_cast<uint32_t> (version));
        for (auto& byte : buffer)
            byte = static_cast<uint8_t> (rng());

        auto store = NewStore();
        uint32_t position = 0;
        ASSERT_TRUE (ReadPatternStore (*store, version, buffer.data(), buffer.size(), position));

        // Counts offences and checks the totals once, as a store holds 64 * 1024 * 144 = 9437184
        // floats and one expectation for each would be slow.
        int nonFinite = 0;
        int stalebits = 0;
        for (const auto& bank : store->mPatterns)
        {
            for (const auto& pattern : bank)
            {
                EXPECT_LE (+(pattern.mResolution), 10);
                EXPECT_GE (+(pattern.mLength), 1);
                EXPECT_LE (+(pattern.mLength), 64);
                EXPECT_GE (+(pattern.mSignatureNumerator), 1);
                EXPECT_GE (+(pattern.mSignatureDenominator), 1);
                for (const auto& track : pattern.mTracks)
                {
                    for (const auto& cell : track.mSteps)
                    {
                        stalebits += (cell.mChannelMask & ~kMotionChannelMaskBits) != 0;
                        for (int c = 0; c < kMotionFloatChannelCount; ++c)
                            for (int s = 0; s < 4; ++s)
                                nonFinite += ! std::isfinite (cell.mMotion[c][s]);
                    }
                }
            }
        }
        EXPECT_EQ (nonFinite, 0);
        EXPECT_EQ (stalebits, 0);
        EXPECT_LE (+(store->mSongChain.mLength), 64);
        for (uint8_t entry : store->mSongChain.mEntries)
            EXPECT_LT (entry, 64);

        // What was read is a fixed point of write and read.
        Bytes again (kPatternSectionSizeV7);
        position = 0;
        ASSERT_TRUE (WritePatternStore (*store, again.data(), again.size(), position));
        auto reread = NewStore();
        position = 0;
        ASSERT_TRUE (ReadPatternStore (*reread, 7, again.data(), again.size(), position));
        // Both stores come from a read, so their marks agree. Equal bytes mean that the first read
        // had already brought every value within bounds and the second found nothing left to
        // correct, including after the step from version 4 to version 7.
        EXPECT_EQ (std::memcmp (store.get(), reread.get(), sizeof (PatternStore)), 0) << version;
    }
}

} // namespace

namespace {

// The cells of one pattern, through the table: false when none may hold data.
bool CellsMayHoldData (const PatternStore& inStore, int inBank, int inPattern)
{
    return PatternCellsMayHoldData (inStore, inBank, inPattern);
}

} // namespace

// A store whose unused patterns were never written saves the same bytes as a
// store read whole, without making those patterns resident, and the saved
// section reads back to what was written (values and all). The edits sit
// where the page checks could miss them: the first cell (on the page of its
// header), the last cell of the store (beside the chain), one inside, and a
// motion value written and cleared again (pages touched, bytes reset).
TEST (PatternStoreStream, ASaveSkipsUntouchedPatternsAndWritesTheSameBytes)
{
    auto sparse = CreateSparsePatternStore();
    auto whole = NewStore();
    ASSERT_NE (sparse, nullptr);
    // No pattern of a new sparse store has been written, so a true answer here means that the
    // check cannot tell and assumes data. The residency expectations below would then fail for
    // reasons outside the store, so the test is skipped.
    for (int p = 0; p < kPatternCount; ++p)
        if (CellsMayHoldData (*sparse, p / kPatternsPerBank, p % kPatternsPerBank))
            GTEST_SKIP() << "the page table cannot be read here";

    // Applied to both stores, so that they differ in residency but not in content. The byte
    // setters take step before track: (3, 15, 63, 15) is step 63 of track 15, whereas the cutoff
    // at (1, 9, 7, 40, 3) is track 7, step 40, sub-step 3.
    const auto edit = [] (PatternStore& ioStore) {
        SetStepVelocityAndShift (ioStore, 0, 2, 0, 0, 100, 140);
        SetStepVelocityAndShift (ioStore, 3, 15, 63, 15, 33, 128);
        SetStepCutoff (ioStore, 1, 9, 7, 40, 3, 0.25f);
        SetStepChannelValue (ioStore, kMotionChannel_AUX1, 2, 5, 4, 20, 1, 0.5f);
        SetStepChannelValue (ioStore, kMotionChannel_AUX1, 2, 5, 4, 20, 1, kMotionNoValue);
        SetPatternLength (ioStore, 2, 11, 48);
        SetSongEntry (ioStore, 3, 17);
    };
    edit (*sparse);
    edit (*whole);
    // Taken before the save, so these answers reflect the edits alone. The emptiness check that
    // follows has to find the trigs too, without bringing the untouched patterns in, as the loop
    // after the save shows.
    EXPECT_TRUE (CellsMayHoldData (*sparse, 0, 2));
    EXPECT_TRUE (CellsMayHoldData (*sparse, 3, 15));
    EXPECT_TRUE (CellsMayHoldData (*sparse, 1, 9));
    EXPECT_FALSE (CellsMayHoldData (*sparse, 2, 11)) << "a header edit leaves the cells untouched";
    EXPECT_FALSE (IsStoreEmpty (*sparse));

    Bytes fromSparse (kPatternSectionSizeV7), fromWhole (kPatternSectionSizeV7);
    uint32_t position = 0;
    ASSERT_TRUE (WritePatternStore (*sparse, fromSparse.data(), fromSparse.size(), position));
    position = 0;
    ASSERT_TRUE (WritePatternStore (*whole, fromWhole.data(), fromWhole.size(), position));
    EXPECT_TRUE (fromSparse == fromWhole) << "the same section, byte for byte";
    for (int bank = 0; bank < kPatternBankCount; ++bank)
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
        {
            // Pattern (2, 5) is listed although its value was removed again, because its pages
            // were touched. Pattern (2, 11) is absent: only its header changed. Neighbours must
            // answer false even where a page is shared; with 4096-byte pages and an aligned block,
            // pattern (0, 2) starts 10 bytes into one.
            const bool edited = (bank == 0 && pattern == 2) || (bank == 3 && pattern == 15) || (bank == 1 && pattern == 9)
                                || (bank == 2 && pattern == 5);
            if (! edited)
            {
                EXPECT_FALSE (CellsMayHoldData (*sparse, bank, pattern)) << bank << "/" << pattern << " read by the save";
            }
        }
    RebuildTrackMasks (*sparse, 4, false);
    EXPECT_FALSE (CellsMayHoldData (*sparse, 0, 0)) << "the mask rebuild leaves untouched patterns unread";
    EXPECT_TRUE (IsStoreEmpty (*CreateSparsePatternStore()));

    auto reread = NewStore();
    position = 0;
    ASSERT_TRUE (ReadPatternStore (*reread, kPatternStreamVersion, fromSparse.data(), fromSparse.size(), position));
    EXPECT_EQ (GetStepVelocity (*reread, 0, 2, 0, 0), 100);
    EXPECT_EQ (GetStepShift (*reread, 0, 2, 0, 0), 140);
    EXPECT_EQ (GetStepVelocity (*reread, 3, 15, 63, 15), 33);
    EXPECT_EQ (GetChannelValue (*reread, kMotionChannel_CUTOFF, 1, 9, 7, 40, 3), 0.25f);
    EXPECT_EQ (GetChannelValue (*reread, kMotionChannel_AUX1, 2, 5, 4, 20, 1), kMotionNoValue);
    EXPECT_EQ (GetPatternLength (*reread, 2, 11), 48);
    EXPECT_EQ (GetSongEntry (*reread, 3), 17);
    // Compares all 65536 cells with the store that was never sparse, so skipped patterns must come
    // back as true reset cells and not merely the edited ones as written.
    for (int bank = 0; bank < kPatternBankCount; ++bank)
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
            for (int track = 0; track < kPatternTrackCount; ++track)
                for (int step = 0; step < kPatternStepCount; ++step)
                    ASSERT_EQ (std::memcmp (FindCell (*reread, bank, pattern, track, step),
                                            FindCell (*whole, bank, pattern, track, step), kRecallCellSize), 0)
                        << bank << "/" << pattern << " " << track << "/" << step;
}

// The keeper sleeps until a pattern is asked for: the first ask for each
// pattern signals its event, a repeated ask (the audio thread asks every
// block until the pattern is resident) does not, nor anything after the
// waker is cleared.
TEST (PatternStoreStream, AFirstAskForAPatternSignalsTheKeeper)
{
    auto sparse = CreateSparsePatternStore();
    ASSERT_NE (sparse, nullptr);
    // Declared after the store and so destroyed before it. The store keeps a pointer to this
    // event, which is why the waker is set back to null before the test ends.
    VekWakeEvent keeper;
    SetWantedPatternWaker (*sparse, &keeper);
    struct Ask { int bank, pattern; bool signals; };
    // Covers a first ask, its repetition, another pattern's first ask and an index outside the
    // store. The repeated one must stay silent because the bit for (1, 3) is still waiting to be
    // taken.
    for (const Ask& ask : { Ask { 1, 3, true }, Ask { 1, 3, false }, Ask { 2, 0, true }, Ask { -1, 0, false } })
    {
        WantPatternResident (*sparse, ask.bank, ask.pattern);
        // A wait of 0 polls without blocking and uses up the signal, so every row starts from an
        // unsignalled event.
        EXPECT_EQ (keeper.Wait (0), ask.signals) << ask.bank << "/" << ask.pattern;
    }
    // Taking the wanted set also clears it, and that is what turns the next ask for (1, 3) into a
    // first one again.
    TakeWantedPatterns (*sparse);
    WantPatternResident (*sparse, 1, 3);
    EXPECT_TRUE (keeper.Wait (0)) << "asked again once taken";
    TakeWantedPatterns (*sparse);
    SetWantedPatternWaker (*sparse, nullptr);
    WantPatternResident (*sparse, 1, 3);
    EXPECT_FALSE (keeper.Wait (0));
    // Without a waker the ask is still recorded, just not announced: (1, 3) is bit 1 * 16 + 3 =
    // 19.
    EXPECT_EQ (TakeWantedPatterns (*sparse), uint64_t {1} << 19);
}

// A sparse store has only its headers resident; a pattern made resident for
// a write is marked before it is written, wanted bits are taken once, and a
// store read whole is resident whole.
TEST (PatternStoreStream, SparseStoreResidencyIsPerPattern)
{
    auto sparse = CreateSparsePatternStore();
    ASSERT_NE (sparse, nullptr);
    // Each of the 64 patterns has one bit here, at bank * 16 + pattern. The headers and chain read
    // below are available without any bit being set.
    EXPECT_EQ (GetResidentPatterns (*sparse), 0u);
    EXPECT_FALSE (IsPatternResident (*sparse, 1, 3));
    EXPECT_EQ (GetPatternLength (*sparse, 1, 3), kDefaultPatternLength) << "headers read as a new store's";
    EXPECT_EQ (GetSongEntry (*sparse, 5), 5);

    MakeResidentForWrite (*sparse, 1, 3);
    EXPECT_TRUE (IsPatternResident (*sparse, 1, 3));
    EXPECT_EQ (GetResidentPatterns (*sparse), uint64_t {1} << 19);
    const std::size_t page = static_cast<std::size_t> (sysconf (_SC_PAGESIZE));
    // Rounds down, as mincore needs an aligned start. With 4096-byte pages and an aligned block,
    // pattern 19 begins 95 bytes into a page, and the 602212 bytes from there to the next pattern
    // round up to 148 pages.
    const auto begin = reinterpret_cast<std::uintptr_t> (&sparse->mPatterns[1][3]) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t> (&sparse->mPatterns[1][4]);
    std::vector<unsigned char> flags ((end - begin + page - 1) / page);
    ASSERT_EQ (mincore (reinterpret_cast<void*> (begin), end - begin, flags.data()), 0);
    for (unsigned char flag : flags)
        ASSERT_EQ (flag & 1u, 1u) << "every page of the pattern resident";
    // The next pattern begins on the page where this one ends, yet it does not count as resident:
    // the bit stands for a whole pattern, not for single pages.
    EXPECT_FALSE (IsPatternResident (*sparse, 1, 4));
    EXPECT_FALSE (IsPatternResident (*sparse, 4, 0)) << "out of range";

    WantPatternResident (*sparse, 2, 0);
    WantPatternResident (*sparse, 0, 15);
    WantPatternResident (*sparse, -1, 0);
    // Bank 2, pattern 0 is bit 32 and bank 0, pattern 15 is bit 15, while the ask for bank -1
    // leaves no trace. The second take finds nothing, so a request is handed out once.
    EXPECT_EQ (TakeWantedPatterns (*sparse), (uint64_t {1} << 32) | (uint64_t {1} << 15));
    EXPECT_EQ (TakeWantedPatterns (*sparse), 0u);

    // A whole read makes resident the patterns it writes cells into; reset
    // ones not resident stay so and read as reset.
    auto whole = NewStore();
    EXPECT_EQ (GetResidentPatterns (*whole), ~uint64_t {0});
    // The whole store gets one pattern with a cell, number 32, and one with just a header change,
    // number 7. Only the first gives the read a reason to make cells resident.
    SetStepVelocityAndShift (*whole, 2, 0, 5, 6, 88, 128);
    SetPatternLength (*whole, 0, 7, 40);
    SetStepVelocityAndShift (*sparse, 0, 9, 1, 1, 50, 128); // written without being marked
    Bytes section (kPatternSectionSizeV7);
    uint32_t position = 0;
    ASSERT_TRUE (WritePatternStore (*whole, section.data(), section.size(), position));
    position = 0;
    ASSERT_TRUE (ReadPatternStore (*sparse, kPatternStreamVersion, section.data(), section.size(), position));
    // Bit 19 stays from MakeResidentForWrite and bit 32 comes from the read. Patterns 7 and 9 have
    // no bit: one received a header alone, the other was reset without being made resident.
    EXPECT_EQ (GetResidentPatterns (*sparse), (uint64_t {1} << 19) | (uint64_t {1} << 32));
    EXPECT_EQ (GetStepVelocity (*sparse, 2, 0, 5, 6), 88);
    EXPECT_EQ (GetPatternLength (*sparse, 0, 7), 40);
    EXPECT_EQ (GetStepVelocity (*sparse, 0, 9, 1, 1), 0) << "reset by the read";
    EXPECT_TRUE (PatternCellsAreReset (*sparse, 0, 9));
    position = 0;
    Bytes again (kPatternSectionSizeV7);
    ASSERT_TRUE (WritePatternStore (*sparse, again.data(), again.size(), position));
    // Saving the sparse store gives the section it was read from, so neither the patterns left
    // unresident nor the stray write in (0, 9) leave a trace in the file.
    EXPECT_TRUE (again == section);
}

// Copying patterns or resetting them gives the bytes a whole copy or reset
// would, and leaves unresident what holds only reset cells: a reset source
// costs the target nothing, a written one makes it resident and marked, and a
// target written without being marked is reset by giving its pages back.
TEST (PatternStoreStream, CopiesAndResetsTouchOnlyCellsThatHoldSomething)
{
    auto target = CreateSparsePatternStore();
    auto source = NewStore();
    ASSERT_NE (target, nullptr);
    ASSERT_NE (source, nullptr);
    if (CellsMayHoldData (*target, 0, 0))
        GTEST_SKIP() << "the page table cannot be read here";

    // Sets up the four combinations that matter: a written source over an untouched target, a
    // source with a header change alone, and a reset source over a target that is written but
    // unmarked, or written and marked.
    SetStepVelocityAndShift (*source, 1, 2, 3, 4, 77, 128);
    SetPatternLength (*source, 1, 5, 24);                     // header only
    SetStepVelocityAndShift (*target, 1, 6, 0, 0, 90, 128);  // written, not marked
    MakeResidentForWrite (*target, 1, 7);
    SetStepVelocityAndShift (*target, 1, 7, 9, 9, 60, 128);  // written and marked

    // Takes the first pattern number and a count, so 16 and 16 cover bank 1 from pattern (1, 0) to
    // (1, 15). The check on (0, 15) below looks just before that range.
    CopyPatterns (*target, *source, 1 * kPatternsPerBank, kPatternsPerBank);
    EXPECT_TRUE (IsPatternResident (*target, 1, 2)) << "marked before its cells were written";
    EXPECT_EQ (GetStepVelocity (*target, 1, 2, 3, 4), 77);
    EXPECT_EQ (GetPatternLength (*target, 1, 5), 24);
    EXPECT_FALSE (CellsMayHoldData (*target, 1, 5)) << "a header copy leaves the cells untouched";
    EXPECT_FALSE (CellsMayHoldData (*target, 1, 6)) << "given back, not written";
    EXPECT_TRUE (IsPatternResident (*target, 1, 7)) << "a resident pattern stays resident";
    // A marked pattern keeps its pages and has its cells reset in place, unlike (1, 6), whose
    // pages are given back because nothing had marked it.
    EXPECT_TRUE (PatternCellsAreReset (*target, 1, 7));
    for (int pattern = 8; pattern < kPatternsPerBank; ++pattern)
        EXPECT_FALSE (CellsMayHoldData (*target, 1, pattern)) << "1/" << pattern;
    EXPECT_FALSE (CellsMayHoldData (*target, 0, 15)) << "outside the range";
    // Read last: on some systems a read makes a page resident as well.
    for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
        ASSERT_EQ (std::memcmp (&target->mPatterns[1][pattern], &source->mPatterns[1][pattern], sizeof (RecallPattern)), 0)
            << "1/" << pattern << " copied";

    // Gives bank 2 the unmarked case, while bank 1 still has marked patterns from the copy, so the
    // two resets below take both ways: giving pages back and clearing in place.
    SetStepVelocityAndShift (*target, 2, 0, 1, 1, 50, 128);  // written, not marked
    ResetBank (*target, 2, true);
    ResetBank (*target, 1, true);
    EXPECT_FALSE (CellsMayHoldData (*target, 2, 0));
    EXPECT_FALSE (CellsMayHoldData (*target, 2, 1)) << "reset without being written";
    EXPECT_TRUE (IsPatternResident (*target, 1, 2)) << "reset in place where it may play";
    EXPECT_TRUE (PatternCellsAreReset (*target, 1, 2));
    // The reference is a fully resident store put through the same two resets. Comparing saved
    // sections and not memory looks at what a user would get back, whichever way each pattern was
    // reset.
    auto reset = NewStore();
    ResetBank (*reset, 1, true);
    ResetBank (*reset, 2, true);
    Bytes fromTarget (kPatternSectionSizeV7), fromReset (kPatternSectionSizeV7);
    uint32_t position = 0;
    ASSERT_TRUE (WritePatternStore (*target, fromTarget.data(), fromTarget.size(), position));
    position = 0;
    ASSERT_TRUE (WritePatternStore (*reset, fromReset.data(), fromReset.size(), position));
    EXPECT_TRUE (fromTarget == fromReset) << "saved as a store reset whole";
}
