/*
 * Checks an in-memory pattern store through the values its accessors return and the raw bytes it
 * holds. One reader owns the store for the whole suite; before each test the store is reset, so
 * tests share memory but not content. Tests write through the free setters or straight into the
 * packed fields, then read back through the reader interface, the fields or byte offsets. Between
 * them they pin the cell layout, the channel masks, the modified marks, the bounds on stored
 * values and the clear and reset operations.
 */
#include "patterns/pattern_store.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace CORVANE_ZELKO_NUVO;

namespace {

// Fields of the packed block are compared by value, +(...), so that no
// reference binds to an unaligned field.

class PatternStoreTest : public ::testing::Test
{
protected:
    // Builds the reader once, since the store inside it spans more than 38 million bytes. Store(),
    // Reader() and Bytes() dereference sReader, so they are valid only between this call and
    // TearDownTestSuite.
    static void SetUpTestSuite()
    {
        sReader = CreatePatternRecallInfoReader();
        ASSERT_NE (sReader, nullptr);
    }
    static void TearDownTestSuite() { sReader.reset(); }

    // Puts the shared store back to its reset state, so a test may leave any cell, header or chain
    // entry changed. A test that builds its own store has to create it itself.
    void SetUp() override { InitPatternStore (Store()); }

    // The reader owns this store, so a write made through the free functions on Store() is what
    // Reader() returns afterwards, with no copying step between them.
    static PatternStore& Store() { return sReader->GetStore(); }
    static PatternInfoReader& Reader() { return *sReader; }
    static uint8_t* Bytes() { return reinterpret_cast<uint8_t*> (&Store()); }
    static RecallCell& Cell (int inBank, int inPattern, int inTrack, int inStep)
    {
        return Store().mPatterns[inBank][inPattern].mTracks[inTrack].mSteps[inStep];
    }
    static RecallPattern& Pattern (int inBank, int inPattern) { return Store().mPatterns[inBank][inPattern]; }
    // The fields as the block holds them at a byte offset (shift and motion
    // folded).
    static float ReadMotionAt (std::size_t inOffset)
    {
        // The bytes are copied into the folded type and converted on return, because the stored
        // bits are not those of the plain float: a reset field is four zero bytes and yet reads as
        // -2.0f. Copying also avoids binding to an unaligned address.
        FoldedMotionValue value;
        std::memcpy (&value, Bytes() + inOffset, sizeof (value));
        return value;
    }
    static int ReadShiftAt (std::size_t inOffset)
    {
        // The same folding applies to the shift byte, where a stored 0 reads as 128. Comparing
        // Bytes()[offset] directly with the value that was set would therefore fail.
        FoldedStepShift value;
        std::memcpy (&value, Bytes() + inOffset, sizeof (value));
        return value;
    }

    static std::unique_ptr<VekPatternRecallInfoReader> sReader;
};

std::unique_ptr<VekPatternRecallInfoReader> PatternStoreTest::sReader;

TEST_F (PatternStoreTest, ResetStateOfEveryPatternAndTheChain)
{
    for (int bank = 0; bank < kPatternBankCount; ++bank)
    {
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
        {
            EXPECT_EQ (Reader().GetPatternResolution (bank, pattern), 5);
            EXPECT_EQ (Reader().GetPatternLength (bank, pattern), 16);
            int numerator = 0;
            int denominator = 0;
            GetPatternSignature (Store(), bank, pattern, numerator, denominator);
            EXPECT_EQ (numerator, 4);
            EXPECT_EQ (denominator, 4);
            EXPECT_TRUE (Reader().IsPatternEmpty (bank, pattern));
            // A reset marks the pattern as modified rather than clean, so tests that look for a
            // mark must first call ClearRecallPatternModified.
            EXPECT_EQ (+(Pattern (bank, pattern).mModified), 1);
        }
    }
    EXPECT_TRUE (IsStoreEmpty (Store()));
    EXPECT_EQ (Reader().GetSongLength(), 64);
    // The reset chain is the identity: slot i holds pattern number i, counted as bank * 16 +
    // pattern, so slot 35 holds bank 2, pattern 3.
    for (int i = 0; i < kSongChainEntryCount; ++i)
        EXPECT_EQ (Reader().GetSongEntry (i), i);

    // Corners of the block hold reset cells.
    for (const RecallCell* cell : { &Cell (0, 0, 0, 0), &Cell (3, 15, 15, 63), &Cell (2, 7, 9, 31) })
    {
        EXPECT_EQ (+(cell->mVelocity), 0);
        EXPECT_EQ (+(cell->mAccent), 0);
        EXPECT_EQ (+(cell->mShift), 128);
        EXPECT_EQ (+(cell->mRepeat), 0);
        EXPECT_EQ (+(cell->mChannelMask), 0u);
        for (int c = 0; c < kMotionFloatChannelCount; ++c)
            for (int s = 0; s < kMotionSubStepCount; ++s)
                EXPECT_EQ (+(cell->mMotion[c][s]), -2.0f);
    }
}

TEST_F (PatternStoreTest, WritesLandAtThePackedOffsets)
{
    const int bank = 2, pattern = 5, track = 3, step = 7;
    // Spelled out in numbers so that a change of layout fails here. A bank takes 9633872 bytes, a
    // pattern 602117 with a 5-byte header, a track 37632 and a cell 588. For (2, 5, 3, 7) the sum
    // is 19267744 + 3010585 + 5 + 112896 + 4116 = 22395346.
    const std::size_t cell = 2 * 9633872u + 5 * 602117u + 5 + 3 * 37632u + 7 * 588u;
    EXPECT_EQ (CellOffset (bank, pattern, track, step), cell);

    // Byte operations take (bank, pattern, step, track).
    SetStepVelocity (Store(), bank, pattern, step, track, 99);
    SetStepAccent (Store(), bank, pattern, step, track, 1);
    SetStepShift (Store(), bank, pattern, step, track, 140);
    SetStepRepeat (Store(), bank, pattern, step, track, 3);
    EXPECT_EQ (Bytes()[cell + 0], 99);
    EXPECT_EQ (Bytes()[cell + 1], 1);
    EXPECT_EQ (ReadShiftAt (cell + 2), 140);
    EXPECT_EQ (Bytes()[cell + 3], 3);
    EXPECT_EQ (Reader().GetStepVelocity (bank, pattern, step, track), 99);
    EXPECT_EQ (Reader().GetStepShift (bank, pattern, step, track), 140);

    // Float operations take (bank, pattern, track, step, sub-step).
    SetStepChannelValue (Store(), 30, bank, pattern, track, step, 2, 0.25f);
    // Motion values start 12 bytes into the cell, with 16 bytes for a channel and 4 for a
    // sub-step. Channel 30, sub-step 2 is thus at 12 + 480 + 8 = 500 bytes from the start of the
    // cell.
    EXPECT_EQ (ReadMotionAt (cell + 12 + 16 * 30 + 4 * 2), 0.25f);
    SetStepChannelValue (Store(), 1, bank, pattern, track, step, 0, 0.5f);
    uint64_t mask = 0;
    // The mask begins at cell + 4, which is not a multiple of 8, hence the copy. Only bit 1 is
    // expected although channel 30 was written as well: a value in an effect channel does not
    // raise a mask bit.
    std::memcpy (&mask, Bytes() + cell + 4, sizeof (mask));
    EXPECT_EQ (mask, uint64_t {1} << 1);

    SetPatternLength (Store(), bank, pattern, 33);
    SetPatternSignature (Store(), bank, pattern, 7, 8);
    // The pattern's header starts 5 bytes before its first cell. Length, numerator and denominator
    // are checked at 1, 2 and 3 bytes into it.
    const std::size_t header = 2 * 9633872u + 5 * 602117u;
    EXPECT_EQ (Bytes()[header + 1], 33);
    EXPECT_EQ (Bytes()[header + 2], 7);
    EXPECT_EQ (Bytes()[header + 3], 8);

    SetSongEntry (Store(), 10, 47);
    SetSongLength (Store(), 11);
    // The chain follows the four banks directly, at 4 * 9633872 = 38535488. Its 64 one-byte
    // entries come first and the length byte after them. Entry value 47 stands for bank 2, pattern
    // 15, as 2 * 16 + 15.
    EXPECT_EQ (Bytes()[38535488u + 10], 47);
    EXPECT_EQ (Bytes()[38535488u + 64], 11);

    // Nothing else of the neighbouring cells moved.
    EXPECT_EQ (+(Cell (bank, pattern, track, step - 1).mVelocity), 0);
    EXPECT_EQ (+(Cell (bank, pattern, track, step + 1).mVelocity), 0);
    EXPECT_EQ (+(Cell (bank, pattern, track + 1, step).mVelocity), 0);
}

// A reset cell is all zero bytes, so a new store needs no fill and a reset
// leaves nothing but the pattern headers and the chain in the block.
TEST_F (PatternStoreTest, ResetStoreIsZeroBytesBesidesHeadersAndChain)
{
    // Dirties the two folded kinds of field first, so that the reset has to write their zero form
    // back and cannot pass merely because the memory was zero already.
    SetStepShift (Store(), 1, 1, 1, 1, 12);
    SetStepCutoff (Store(), 1, 1, 1, 1, 0, 0.5f);
    InitPatternStore (Store());
    std::size_t nonZero = 0;
    for (int bank = 0; bank < kPatternBankCount; ++bank)
    {
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
        {
            // Skips the header, whose reset values (resolution 5, length 16 and so on) are not
            // zero. The non-zero bytes are then counted over the 602112 cell bytes of each pattern
            // and compared once at the end.
            const uint8_t* cells = Bytes() + PatternOffset (bank, pattern) + kRecallPatternHeaderSize;
            for (std::size_t i = 0; i < kRecallTrackSize * kPatternTrackCount; ++i)
                nonZero += cells[i] != 0;
        }
    }
    EXPECT_EQ (nonZero, 0u);

    const auto fresh = CreatePatternStore();
    ASSERT_NE (fresh, nullptr);
    // Compares the whole block, headers and chain included, so creating a store and resetting a
    // used one must give identical bytes, the modified marks among them.
    EXPECT_EQ (std::memcmp (fresh.get(), &Store(), sizeof (PatternStore)), 0);
    // Both reads go to the last cell of the last pattern. The shift getter takes step before
    // track, the channel getter track before step.
    EXPECT_EQ (GetStepShift (*fresh, 3, 15, 63, 15), 128);
    EXPECT_EQ (GetChannelValue (*fresh, 35, 3, 15, 15, 63, 3), kMotionNoValue);
}

#if defined(__SANITIZE_ADDRESS__)
 #define VEK_TEST_STORE_ON_HEAP 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  // The feature test sits in its own nested condition because a compiler without __has_feature
  // could not parse the call, even behind a defined() check on the same line.
  #define VEK_TEST_STORE_ON_HEAP 1
 #endif
#endif

// Under AddressSanitizer the store lives on the heap and is cleared instead.
#if ! defined(VEK_TEST_STORE_ON_HEAP)
// A released store holds nothing resident and reads as reset cells; written
// again, it works as before.
TEST_F (PatternStoreTest, ReleasedStoreGivesItsPagesBack)
{
    // Uses a store of its own, as giving pages back would also drop the headers and chain that the
    // shared store's other users rely on within a test.
    auto store = CreatePatternStore();
    ASSERT_NE (store, nullptr);
    SetStepVelocity (*store, 2, 3, 4, 5, 100);
    SetStepCutoff (*store, 2, 3, 5, 4, 1, 0.75f);

    const std::size_t page = static_cast<std::size_t> (sysconf (_SC_PAGESIZE));
    // Rounds up so that the tail counts as a page. With 4096-byte pages the 38535553 bytes of
    // patterns and chain fill 9408 pages and 385 bytes more, which makes 9409.
    const std::size_t pages = (sizeof (PatternStore) + page - 1) / page;
    auto residentPages = [&] {
        std::vector<unsigned char> flags (pages);
        // mincore needs a page-aligned start, so this also relies on the store beginning on a
        // page. Only the lowest bit of each result byte tells residency. EXPECT is used because an
        // ASSERT cannot return from a lambda that yields a value.
        EXPECT_EQ (mincore (store.get(), pages * page, flags.data()), 0);
        std::size_t count = 0;
        for (unsigned char flag : flags)
            count += flag & 1u;
        return count;
    };
    // Two fields of one cell were written, yet every page has to be resident: creating the store
    // this way brings in the whole block, not just what is touched later.
    EXPECT_EQ (residentPages(), pages);

    ReleasePatternStorePages (*store);
    // Counted before the getters below run, since reading a released page may make it resident
    // again.
    EXPECT_EQ (residentPages(), 0u);
    EXPECT_EQ (GetStepVelocity (*store, 2, 3, 4, 5), 0);
    EXPECT_EQ (GetStepShift (*store, 2, 3, 4, 5), 128);
    EXPECT_EQ (GetChannelValue (*store, 0, 2, 3, 5, 4, 1), kMotionNoValue);

    SetStepVelocity (*store, 2, 3, 4, 5, 7);
    EXPECT_EQ (GetStepVelocity (*store, 2, 3, 4, 5), 7);
}
#endif

TEST_F (PatternStoreTest, ReaderHoldsTheStoreAfterItsTablePointer)
{
    const auto* object = reinterpret_cast<const uint8_t*> (sReader.get());
    const auto* store = reinterpret_cast<const uint8_t*> (&sReader->GetStore());
    // Fixes the object layout: the store starts right after the one pointer that a polymorphic
    // object carries, 8 bytes in on a 64-bit platform. A data member placed before the store, or a
    // second base with its own table, would move it.
    EXPECT_EQ (store - object, static_cast<std::ptrdiff_t> (sizeof (void*)));
    EXPECT_EQ (&GetStore (*sReader), &sReader->GetStore());
}

TEST_F (PatternStoreTest, InterfaceFloatGettersReadTheirChannels)
{
    // Holds a pointer to an interface getter taking (bank, pattern, track, step, sub-step), so one
    // loop can pair each getter with the channel number it must read.
    struct Case { int channel; float (PatternInfoReader::*get) (int, int, int, int, int) const; };
    const Case cases[] = {
        { 0, &PatternInfoReader::GetStepCutoff }, { 1, &PatternInfoReader::GetStepResonance },
        { 2, &PatternInfoReader::GetStepVolume }, { 3, &PatternInfoReader::GetStepPanning },
        { 4, &PatternInfoReader::GetStepAux1 },   { 5, &PatternInfoReader::GetStepAux2 },
    };
    for (const auto& c : cases)
    {
        // Gives every channel its own value, 0.1 for channel 0 up to about 0.6 for channel 5. All
        // go into the same cell, so a getter tied to the wrong channel would return another number
        // or -2.0f.
        const float value = 0.1f + 0.1f * static_cast<float> (c.channel);
        SetStepChannelValue (Store(), c.channel, 1, 2, 4, 9, 3, value);
        EXPECT_EQ ((Reader().*c.get) (1, 2, 4, 9, 3), value) << "channel " << c.channel;
        EXPECT_EQ ((Reader().*c.get) (1, 2, 4, 9, 2), -2.0f) << "channel " << c.channel;
    }

    for (int assign = 0; assign < kAssignableParameterCount; ++assign)
    {
        // Cleared on every round, so the mark checked below can only come from this round's
        // SetStepAssign. Assignable parameter n is stored in channel 6 + n; parameter 5, for
        // instance, lands in channel 11.
        ClearRecallPatternModified (Pattern (0, 1));
        Reader().SetStepAssign (assign, 0, 1, 2, 3, 1, 0.05f * static_cast<float> (assign + 1));
        EXPECT_EQ (+(Cell (0, 1, 2, 3).mMotion[6 + assign][1]), 0.05f * static_cast<float> (assign + 1));
        EXPECT_EQ (Reader().GetStepAssign (assign, 0, 1, 2, 3, 1), 0.05f * static_cast<float> (assign + 1));
        EXPECT_EQ (+(Pattern (0, 1).mModified), 1);
    }
    EXPECT_EQ (+(Cell (0, 1, 2, 3).mChannelMask), 0u); // SetStepAssign leaves the mask

    // The index pair (1, 6) addresses channel 30, since pair (1, p) starts at channel 24. The
    // arguments run bank, pattern, track, the pair, step and sub-step, so the value belongs to
    // step 3, sub-step 2.
    SetStepEffectParamValue (Store(), 0, 1, 2, 1, 6, 3, 2, 0.75f);
    EXPECT_EQ (+(Cell (0, 1, 2, 3).mMotion[30][2]), 0.75f);
    EXPECT_EQ (GetStepEffectParamValue (Store(), 0, 1, 2, 1, 6, 3, 2), 0.75f);
    EXPECT_EQ (Reader().GetChannelValue (30, 0, 1, 2, 3, 2), 0.75f);
}

TEST_F (PatternStoreTest, ByteChannelsThroughChannelValues)
{
    SetStepChannelValue (Store(), kMotionChannel_VELOCITY, 0, 0, 5, 6, 0, 100.0f);
    EXPECT_EQ (+(Cell (0, 0, 5, 6).mVelocity), 100);
    // Byte channels are set in their raw range but read back scaled: velocity 100 gives 100 / 127,
    // a repeat of 3 gives 0.3 and a shift of 255 gives 1.0. Writing back what was read would
    // therefore not restore the byte.
    EXPECT_FLOAT_EQ (Reader().GetChannelValue (38, 0, 0, 5, 6, 0), 100.0f / 127.0f);

    SetStepChannelValue (Store(), kMotionChannel_REPEAT, 0, 0, 5, 6, 0, 3.9f);
    EXPECT_EQ (+(Cell (0, 0, 5, 6).mRepeat), 3); // truncated
    EXPECT_FLOAT_EQ (Reader().GetChannelValue (36, 0, 0, 5, 6, 0), 0.3f);

    SetStepChannelValue (Store(), kMotionChannel_SHIFT, 0, 0, 5, 6, 0, 1000.0f);
    // The shift is limited to what a byte holds before it is stored, so 1000 becomes 255 and -5
    // becomes 0 instead of wrapping around.
    EXPECT_EQ (+(Cell (0, 0, 5, 6).mShift), 255);
    EXPECT_FLOAT_EQ (Reader().GetChannelValue (37, 0, 0, 5, 6, 0), 1.0f);
    SetStepChannelValue (Store(), kMotionChannel_SHIFT, 0, 0, 5, 6, 0, -5.0f);
    EXPECT_EQ (+(Cell (0, 0, 5, 6).mShift), 0);
    SetStepChannelValue (Store(), kMotionChannel_SHIFT, 0, 0, 5, 6, 0, std::nanf (""));
    EXPECT_EQ (+(Cell (0, 0, 5, 6).mShift), 0);

    // Repeat, shift and velocity (channels 36 to 38) have no mask bit, so none of the writes above
    // may show up here. Channel 39 and -1 lie outside the range and read as no value.
    EXPECT_EQ (+(Cell (0, 0, 5, 6).mChannelMask), 0u);
    EXPECT_EQ (Reader().GetChannelValue (39, 0, 0, 5, 6, 0), -2.0f);
    EXPECT_EQ (Reader().GetChannelValue (-1, 0, 0, 5, 6, 0), -2.0f);
}

TEST_F (PatternStoreTest, MaskFollowsChannelValuesOnlyWhereItShould)
{
    // The plain setter stores without a mask bit; the channel setter sets it.
    SetStepCutoff (Store(), 0, 0, 0, 0, 0, 0.5f);
    EXPECT_EQ (Cell (0, 0, 0, 0).mChannelMask & 1u, 0u);
    SetStepChannelValue (Store(), 0, 0, 0, 0, 0, 0, 0.5f);
    EXPECT_EQ (Cell (0, 0, 0, 0).mChannelMask & 1u, 1u);

    // Removing a Panning value clears bit 3 only once no sub-step is left.
    for (int s = 0; s < 2; ++s)
        SetStepChannelValue (Store(), 3, 0, 0, 1, 0, s, 0.4f);
    // Sub-step 1 still holds 0.4 after this, so the bit must survive; the second removal below
    // empties the channel. Clearing the bit without looking at the other sub-steps would hide a
    // value that is still stored.
    SetStepChannelValue (Store(), 3, 0, 0, 1, 0, 0, -2.0f);
    EXPECT_NE (Cell (0, 0, 1, 0).mChannelMask & (1u << 3), 0u);
    SetStepChannelValue (Store(), 3, 0, 0, 1, 0, 1, -2.0f);
    EXPECT_EQ (Cell (0, 0, 1, 0).mChannelMask & (1u << 3), 0u);

    // Assignable channels keep their bit; effect channels do not touch it.
    SetStepChannelValue (Store(), 11, 0, 0, 2, 0, 0, 0.2f);
    SetStepChannelValue (Store(), 12, 0, 0, 2, 0, 0, 0.2f);
    // Compared as a whole mask, so this shows both halves: channel 11 raised its bit, and channel
    // 12, the first effect channel, added none although its value was stored.
    EXPECT_EQ (+(Cell (0, 0, 2, 0).mChannelMask), uint64_t {1} << 11);

    // A non-finite value is stored as "no value" and so clears the bit.
    SetStepChannelValue (Store(), 11, 0, 0, 2, 0, 0, std::numeric_limits<float>::infinity());
    EXPECT_EQ (+(Cell (0, 0, 2, 0).mMotion[11][0]), -2.0f);
    EXPECT_EQ (+(Cell (0, 0, 2, 0).mChannelMask), 0u);

    // Bits beyond channel 35 never enter the mask.
    UpdateStepChannelMask (Store(), 0, 0, 3, 0, ~uint64_t {0}, 0.5f);
    EXPECT_EQ (+(Cell (0, 0, 3, 0).mChannelMask), kMotionChannelMaskBits);
}

TEST_F (PatternStoreTest, RebuildTrackMasksSanitisesAndRecounts)
{
    // Writes the fields directly, past the setters, so out-of-range values get in and the mask no
    // longer matches. Values that count lie in 0 to 1 and are either exactly 0 or at least
    // 0.00001; the others must become -2.0f.
    RecallCell& cell = Cell (3, 15, 6, 10);
    cell.mMotion[0][0] = 1.5f;
    cell.mMotion[1][1] = 0.000005f;
    cell.mMotion[2][2] = 0.0f;
    cell.mMotion[4][3] = 1.0f;
    cell.mMotion[5][0] = std::nanf ("");
    cell.mMotion[35][1] = 0.3f;
    cell.mMotion[6][0] = 0.6f;
    cell.mMotion[7][2] = 0.7f;
    cell.mChannelMask = uint64_t {1} << 20; // stale bit
    Cell (0, 0, 6, 0).mMotion[6][3] = 0.9f;  // counted only without the single-value flag
    Cell (1, 4, 7, 0).mMotion[0][0] = 5.0f;  // another track: untouched
    // Clears both marks so that the rebuild alone decides them: one pattern has values to repair,
    // the other has an untouched track 6.
    ClearRecallPatternModified (Pattern (3, 15));
    ClearRecallPatternModified (Pattern (2, 2));

    RebuildTrackMasks (Store(), 6, true);

    EXPECT_EQ (+(cell.mMotion[0][0]), -2.0f);
    EXPECT_EQ (+(cell.mMotion[1][1]), -2.0f);
    EXPECT_EQ (+(cell.mMotion[2][2]), 0.0f);
    EXPECT_EQ (+(cell.mMotion[4][3]), 1.0f);
    EXPECT_EQ (+(cell.mMotion[5][0]), -2.0f);
    // Channels 2 (value 0.0), 4, 6, 7 and 35 hold accepted values. Channels 0, 1 and 5 were
    // emptied, and bit 20 had no value behind it. Channel 7 counts through sub-step 2, since the
    // single-value flag narrows channel 6 alone.
    const uint64_t expected = (uint64_t {1} << 2) | (uint64_t {1} << 4) | (uint64_t {1} << 35) | (uint64_t {1} << 6)
                              | (uint64_t {1} << 7);
    EXPECT_EQ (+(cell.mChannelMask), expected);
    EXPECT_EQ (+(Pattern (3, 15).mModified), 1);
    EXPECT_EQ (+(Pattern (2, 2).mModified), 0); // nothing changed there

    // Single value: sub-steps 1-3 of channel 6 neither counted nor changed.
    EXPECT_EQ (+(Cell (0, 0, 6, 0).mMotion[6][3]), 0.9f);
    EXPECT_EQ (+(Cell (0, 0, 6, 0).mChannelMask), 0u);
    RebuildTrackMasks (Store(), 6, false);
    EXPECT_EQ (+(Cell (0, 0, 6, 0).mChannelMask), uint64_t {1} << 6);

    EXPECT_EQ (+(Cell (1, 4, 7, 0).mMotion[0][0]), 5.0f);
}

// The rebuild as every value is read, for a track's cells held apart.
void PlainRebuild (RecallTrack& ioTrack, bool inSingleValue, bool& outChanged)
{
    // Reports whether any byte had to change, which is the condition under which the store's own
    // rebuild should mark the pattern as modified.
    outChanged = false;
    for (auto& cell : ioTrack.mSteps)
    {
        uint64_t mask = 0;
        for (int channel = 0; channel < kMotionFloatChannelCount; ++channel)
        {
            // With the single-value flag, the first assignable channel has just sub-step 0
            // examined. Its other sub-steps neither raise the bit nor get repaired, even if they
            // hold an invalid value.
            const int subCount = inSingleValue && channel == kMotionChannel_ASSIGN_FIRST ? 1 : kMotionSubStepCount;
            for (int sub = 0; sub < subCount; ++sub)
            {
                const float value = cell.mMotion[channel][sub];
                // A NaN fails both range comparisons and so falls through to the repair. A tiny
                // positive value such as 0.000004 is turned down too, while exact 0.0 passes. A
                // field that already holds kMotionNoValue is left alone, so it does not count as a
                // change.
                if (value >= 0.0f && value <= 1.0f && ! (value > 0.0f && value < 0.00001f))
                    mask |= uint64_t {1} << channel;
                else if (std::memcmp (&value, &kMotionNoValue, sizeof (float)) != 0)
                {
                    cell.mMotion[channel][sub] = kMotionNoValue;
                    outChanged = true;
                }
            }
        }
        // A stale mask counts as a change even when no value was touched, as with the cells below
        // that carry a mask but no motion.
        if (cell.mChannelMask != mask)
        {
            cell.mChannelMask = mask;
            outChanged = true;
        }
    }
}

TEST_F (PatternStoreTest, RebuildTrackMasksSkipsEmptyCellsAsAPlainReadWould)
{
    // Every single motion byte set alone (the first and last of a cell
    // included), stale masks over empty cells, and seeded cells of clean,
    // noisy and wild values: the rebuild leaves the same bytes and the same
    // modified mark as reading every value does.
    auto plain = std::make_unique<RecallTrack>();
    // A fixed seed and unsigned arithmetic, which wraps by definition, make each run produce the
    // same cells, so a failing round can be repeated.
    uint32_t seed = 12345u;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 40; ++round)
        for (bool single : { false, true })
        {
            // Spreads the rounds over the store. Multiplying by 7, which shares no factor with 16,
            // reaches all 16 pattern positions; round 5 works on bank 1, pattern 35 % 16 = 3 and
            // track 5.
            const int bank = round % kPatternBankCount, index = (round * 7) % kPatternsPerBank, track = round % 16;
            RecallTrack& cells = Pattern (bank, index).mTracks[track];
            // Zero bytes are the reset form of a cell, so each round starts from an empty track
            // whatever an earlier round left there.
            std::memset (static_cast<void*> (&cells), 0, sizeof (cells));
            for (int step = 0; step < kPatternStepCount; ++step)
            {
                auto* bytes = reinterpret_cast<uint8_t*> (&cells.mSteps[step]);
                const int kind = (step + round) % 4;
                // The motion values take 576 bytes, which nine rounds of 64 steps span once. A
                // round sets every fourth position, and rounds r, r + 9, r + 18 and r + 27 differ
                // in which fourth, so the first 36 rounds reach every byte. Round 1, step 3 sets
                // byte 67. The value is 1 to 255, never 0.
                if (kind == 0) // one byte of the motion values
                    bytes[kRecallCellMotionOffset + (round * kPatternStepCount + step) % sizeof (cells.mSteps[0].mMotion)]
                        = static_cast<uint8_t> (1 + next() % 255);
                else if (kind == 1) // a stale mask alone
                    cells.mSteps[step].mChannelMask = next() & kMotionChannelMaskBits;
                else if (kind == 2) // a few values
                    for (int v = 0; v < 3; ++v)
                    {
                        // Three accepted values, four that must be repaired (too large, too small,
                        // negative, NaN) and the empty marker. The mask stays 0 in these cells, so
                        // an accepted value must also raise its bit.
                        const float choices[] = { 0.0f, 0.5f, 1.0f, 1.5f, 0.000004f, -0.25f, std::nanf (""), kMotionNoValue };
                        cells.mSteps[step].mMotion[next() % kMotionFloatChannelCount][next() % kMotionSubStepCount]
                            = choices[next() % 8];
                    }
                // kind 3: an empty cell
            }
            if (round == 0)
            {
                // The very first and very last motion byte of a track.
                reinterpret_cast<uint8_t*> (&cells.mSteps[0])[kRecallCellMotionOffset] = 1;
                reinterpret_cast<uint8_t*> (&cells.mSteps[kPatternStepCount - 1])[kRecallCellSize - 1] = 0x80;
            }
            // Copies the track before either rebuild runs, so both start from the same bytes. The
            // copy keeps the folded form, which allows the plain byte comparison afterwards.
            std::memcpy (static_cast<void*> (plain.get()), &cells, sizeof (cells));
            bool changed = false;
            PlainRebuild (*plain, single, changed);
            ClearRecallPatternModified (Pattern (bank, index));
            // The last argument selects the pattern by its bit, bank * 16 + index. For round 5
            // that is bit 19.
            RebuildTrackMasks (Store(), track, single, uint64_t {1} << (bank * kPatternsPerBank + index));
            EXPECT_EQ (std::memcmp (&cells, plain.get(), sizeof (cells)), 0) << "round " << round << " single " << single;
            EXPECT_EQ (+(Pattern (bank, index).mModified) != 0, changed) << "round " << round;
        }
}

TEST_F (PatternStoreTest, EraseTrackChannelMotionTouchesOneChannel)
{
    for (int step = 0; step < kPatternStepCount; ++step)
    {
        SetStepEffectParamValue (Store(), 1, 1, 4, 1, 6, step, 0, 0.5f); // channel 30
        SetStepEffectParamValue (Store(), 1, 1, 4, 1, 5, step, 0, 0.5f); // channel 29
        // Sets both bits by hand, because storing a value in an effect channel does not raise its
        // bit. The erase can then be seen to drop bit 30 and keep bit 29.
        Cell (1, 1, 4, step).mChannelMask = (uint64_t {1} << 30) | (uint64_t {1} << 29);
        // Steps run from 0 to 63, so no shift equals the reset value 128, and every cell has
        // something for the later erase of channel 37 to undo.
        SetStepShift (Store(), 1, 1, step, 4, static_cast<uint8_t> (step));
        SetStepRepeat (Store(), 1, 1, step, 4, 2);
        SetStepVelocity (Store(), 1, 1, step, 4, 90);
    }
    EXPECT_TRUE (IsChannelUsedInTrack (Store(), 1, 1, 4, 37));

    EraseTrackChannelMotion (Store(), 1, 1, 4, 30);
    for (int step = 0; step < kPatternStepCount; ++step)
    {
        for (int s = 0; s < kMotionSubStepCount; ++s)
            EXPECT_EQ (+(Cell (1, 1, 4, step).mMotion[30][s]), -2.0f);
        EXPECT_EQ (+(Cell (1, 1, 4, step).mMotion[29][0]), 0.5f);
        EXPECT_EQ (+(Cell (1, 1, 4, step).mChannelMask), uint64_t {1} << 29);
    }
    EXPECT_FALSE (IsChannelUsedInTrack (Store(), 1, 1, 4, 30));
    EXPECT_TRUE (IsChannelUsedInTrack (Store(), 1, 1, 4, 29));

    // For channel 37 erasing means returning the shift byte to 128, its centre as a reset cell has
    // it, and not to 0.
    EraseTrackChannelMotion (Store(), 1, 1, 4, 37);
    for (int step = 0; step < kPatternStepCount; ++step)
        EXPECT_EQ (+(Cell (1, 1, 4, step).mShift), 128);
    EXPECT_FALSE (IsChannelUsedInTrack (Store(), 1, 1, 4, 37));

    EraseTrackChannelMotion (Store(), 1, 1, 4, 36);
    EXPECT_FALSE (IsChannelUsedInTrack (Store(), 1, 1, 4, 36));

    // Velocity is no motion to erase; the pattern is still marked.
    ClearRecallPatternModified (Pattern (1, 1));
    EraseTrackChannelMotion (Store(), 1, 1, 4, 38);
    EXPECT_TRUE (IsChannelUsedInTrack (Store(), 1, 1, 4, 38));
    EXPECT_EQ (+(Pattern (1, 1).mModified), 1);
    EXPECT_FALSE (IsChannelUsedInTrack (Store(), 1, 1, 4, 39));
}

TEST_F (PatternStoreTest, ClearAndResetOperations)
{
    // Takes (bank, pattern, track, step) and swaps the last two for the byte setters. Channel 2
    // also raises a mask bit, so each filled cell has a trig, an accent, a repeat, a shift, a
    // motion value and a mask to lose.
    auto fill = [] (int inBank, int inPattern, int inTrack, int inStep) {
        SetStepVelocity (Store(), inBank, inPattern, inStep, inTrack, 80);
        SetStepAccent (Store(), inBank, inPattern, inStep, inTrack, 1);
        SetStepRepeat (Store(), inBank, inPattern, inStep, inTrack, 2);
        SetStepShift (Store(), inBank, inPattern, inStep, inTrack, 100);
        SetStepChannelValue (Store(), 2, inBank, inPattern, inTrack, inStep, 0, 0.5f);
    };

    // Motion-clear of a pattern keeps trigs, accents and repeats and leaves the modified byte.
    fill (0, 3, 0, 0);
    fill (0, 3, 15, 63);
    ClearRecallPatternModified (Pattern (0, 3));
    ClearPatternMotion (Store(), 0, 3);
    for (const RecallCell* cell : { &Cell (0, 3, 0, 0), &Cell (0, 3, 15, 63) })
    {
        EXPECT_EQ (+(cell->mVelocity), 80);
        EXPECT_EQ (+(cell->mAccent), 1);
        EXPECT_EQ (+(cell->mRepeat), 2);
        EXPECT_EQ (+(cell->mShift), 128);
        EXPECT_EQ (+(cell->mChannelMask), 0u);
        EXPECT_EQ (+(cell->mMotion[2][0]), -2.0f);
    }
    EXPECT_EQ (+(Pattern (0, 3).mModified), 0);

    // Motion-clear of a track marks the pattern.
    fill (0, 4, 2, 5);
    ClearRecallPatternModified (Pattern (0, 4));
    ClearTrackMotion (Store(), 0, 4, 2);
    EXPECT_EQ (+(Cell (0, 4, 2, 5).mVelocity), 80);
    EXPECT_EQ (+(Cell (0, 4, 2, 5).mMotion[2][0]), -2.0f);
    EXPECT_EQ (+(Pattern (0, 4).mModified), 1);

    fill (1, 0, 3, 7);
    fill (1, 0, 3, 8);
    ClearStep (Store(), 1, 0, 3, 7);
    // Step 9 was not filled, so it serves as the reference for a reset cell. The byte comparison
    // covers the whole cell, mask and motion included.
    EXPECT_EQ (std::memcmp (&Cell (1, 0, 3, 7), &Cell (1, 0, 3, 9), sizeof (RecallCell)), 0);
    EXPECT_EQ (+(Cell (1, 0, 3, 8).mVelocity), 80);
    ClearTrack (Store(), 1, 0, 3);
    EXPECT_EQ (+(Cell (1, 0, 3, 8).mVelocity), 0);
    EXPECT_TRUE (Reader().IsPatternEmpty (1, 0));

    // Reset with and without the header.
    fill (2, 6, 1, 1);
    SetPatternLength (Store(), 2, 6, 32);
    SetPatternResolution (Store(), 2, 6, 7);
    SetPatternSignature (Store(), 2, 6, 7, 8);
    // With false the cells are emptied but the length of 32 stays; the call with true below also
    // brings the header back to its defaults.
    ResetPattern (Store(), 2, 6, false);
    EXPECT_EQ (+(Cell (2, 6, 1, 1).mVelocity), 0);
    EXPECT_EQ (Reader().GetPatternLength (2, 6), 32);
    ResetPattern (Store(), 2, 6, true);
    EXPECT_EQ (Reader().GetPatternLength (2, 6), 16);
    EXPECT_EQ (Reader().GetPatternResolution (2, 6), 5);
    EXPECT_EQ (+(Pattern (2, 6).mSignatureNumerator), 4);
    EXPECT_EQ (+(Pattern (2, 6).mSignatureDenominator), 4);

    fill (3, 0, 0, 0);
    fill (3, 15, 0, 0);
    SetPatternLength (Store(), 3, 15, 48);
    ClearRecallPatternModified (Pattern (3, 15));
    ResetBank (Store(), 3, true);
    EXPECT_TRUE (Reader().IsPatternEmpty (3, 0));
    EXPECT_TRUE (Reader().IsPatternEmpty (3, 15));
    EXPECT_EQ (Reader().GetPatternLength (3, 15), 16);
    EXPECT_EQ (+(Pattern (3, 15).mModified), 1);

    SongChain& chain = Store().mSongChain;
    SetSongEntry (Store(), 0, 63);
    SetSongLength (Store(), 1);
    ResetSongChain (chain);
    EXPECT_EQ (+(chain.mEntries[0]), 0);
    EXPECT_EQ (+(chain.mLength), 64);
}

TEST_F (PatternStoreTest, EmptinessCountsTrigsAndAccents)
{
    // Sets an accent without any velocity, in the last cell of the pattern, so the check fails if
    // the scan stops early or looks at velocity alone.
    SetStepAccent (Store(), 2, 9, 63, 15, 1);
    EXPECT_FALSE (Reader().IsPatternEmpty (2, 9));
    EXPECT_FALSE (IsStoreEmpty (Store()));
    SetStepAccent (Store(), 2, 9, 63, 15, 0);
    SetStepRepeat (Store(), 2, 9, 63, 15, 3); // a repeat alone is no trig
    SetStepChannelValue (Store(), 0, 2, 9, 15, 63, 0, 0.5f);
    EXPECT_TRUE (Reader().IsPatternEmpty (2, 9));
    SetStepVelocity (Store(), 0, 0, 0, 0, 1);
    EXPECT_FALSE (IsStoreEmpty (Store()));
}

TEST_F (PatternStoreTest, WritesMarkThePatternModified)
{
    using Write = void (*) ();
    // Lambdas without captures convert to plain function pointers, which works as Store() is
    // static. The index in a failure message counts from 0, so write 7 is the repeat set through
    // its channel. The last two act on cells that are reset already and must still mark the
    // pattern.
    const Write writes[] = {
        [] { SetPatternLength (Store(), 1, 1, 20); },
        [] { SetPatternResolution (Store(), 1, 1, 3); },
        [] { SetPatternSignature (Store(), 1, 1, 3, 4); },
        [] { SetStepVelocity (Store(), 1, 1, 0, 0, 1); },
        [] { SetStepVelocityAndShift (Store(), 1, 1, 0, 0, 1, 120); },
        [] { SetStepCutoff (Store(), 1, 1, 0, 0, 0, 0.5f); },
        [] { SetStepAux2 (Store(), 1, 1, 0, 0, 0, 0.5f); },
        [] { SetStepChannelValue (Store(), 36, 1, 1, 0, 0, 0, 2.0f); },
        [] { ClearStep (Store(), 1, 1, 0, 0); },
        [] { ClearTrack (Store(), 1, 1, 0); },
        [] { ResetPattern (Store(), 1, 1, false); },
    };
    for (std::size_t i = 0; i < std::size (writes); ++i)
    {
        ClearRecallPatternModified (Pattern (1, 1));
        // The neighbouring pattern is cleared too, to show that a write marks its own pattern and
        // not the next one.
        ClearRecallPatternModified (Pattern (1, 2));
        writes[i]();
        EXPECT_EQ (+(Pattern (1, 1).mModified), 1) << "write " << i;
        EXPECT_EQ (+(Pattern (1, 2).mModified), 0) << "write " << i;
    }
}

TEST_F (PatternStoreTest, StoredBytesAreBoundedOnUse)
{
    struct Case { uint8_t stored; int expected; };
    for (const Case& c : { Case { 0, 1 }, Case { 1, 1 }, Case { 64, 64 }, Case { 65, 64 }, Case { 255, 64 } })
    {
        // Stores the raw byte past the setter, as a damaged block might hold it. A length is
        // clamped to 1 to 64, whereas a resolution above 10 falls back to the default 5 and is not
        // clamped to 10.
        Pattern (0, 0).mLength = c.stored;
        EXPECT_EQ (Reader().GetPatternLength (0, 0), c.expected) << int (c.stored);
    }
    for (const Case& c : { Case { 0, 0 }, Case { 10, 10 }, Case { 11, 5 }, Case { 255, 5 } })
    {
        Pattern (0, 0).mResolution = c.stored;
        EXPECT_EQ (Reader().GetPatternResolution (0, 0), c.expected) << int (c.stored);
    }
    Pattern (0, 0).mSignatureNumerator = 0;
    Pattern (0, 0).mSignatureDenominator = 0;
    int numerator = 0, denominator = 0;
    GetPatternSignature (Store(), 0, 0, numerator, denominator);
    EXPECT_EQ (numerator, 1);
    EXPECT_EQ (denominator, 1);

    Store().mSongChain.mLength = 200;
    // A stored song length above 64 reads as 0, while the setter further down limits 65 to 64:
    // reading and writing treat excess differently. An entry of 100 would be bank 6, so slot 7
    // reads as its own number.
    EXPECT_EQ (Reader().GetSongLength(), 0);
    Store().mSongChain.mEntries[7] = 100; // bank 6 does not exist
    EXPECT_EQ (Reader().GetSongEntry (7), 7);
    EXPECT_EQ (Reader().GetSongEntry (64), -1);
    EXPECT_EQ (Reader().GetSongEntry (-1), -1);

    // Setters bound what they store.
    SetPatternLength (Store(), 0, 1, 0);
    EXPECT_EQ (+(Pattern (0, 1).mLength), 1);
    SetPatternLength (Store(), 0, 1, 100);
    EXPECT_EQ (+(Pattern (0, 1).mLength), 64);
    SetPatternResolution (Store(), 0, 1, 11);
    EXPECT_EQ (+(Pattern (0, 1).mResolution), 5);
    Reader().SetSongLength (65);
    EXPECT_EQ (+(Store().mSongChain.mLength), 64);
    // Neither call may change slot 3: 64 is one past the last pattern number, and slot 64 is one
    // past the last entry.
    Reader().SetSongEntry (3, 64);
    Reader().SetSongEntry (64, 1);
    EXPECT_EQ (+(Store().mSongChain.mEntries[3]), 3);
}

TEST_F (PatternStoreTest, IndicesOutOfRangeReadNeutralAndWriteNothing)
{
    const auto before = std::make_unique<std::array<uint8_t, 4096>>();
    // Saves the final 4096 bytes of the block: the 65 bytes of the chain and the 4031 before it,
    // which reach back into step 57 of the last track.
    std::memcpy (before->data(), Bytes() + kSongChainOffset - 4096 + kSongChainSize, 4096);

    // The value 16 is out of range as a bank, pattern, track or sub-step but is a real step. The
    // step writes with 16 therefore land in step 16 of the last track, ahead of the saved window.
    for (int bad : { -1, 16, 64, 255 })
    {
        EXPECT_EQ (Reader().GetStepVelocity (0, 0, bad, 0), 0);
        EXPECT_EQ (Reader().GetStepShift (0, 0, 0, bad), 128);
        EXPECT_EQ (Reader().GetStepCutoff (0, bad, 0, 0, 0), -2.0f);
        EXPECT_EQ (Reader().GetStepVolume (0, 0, 0, 0, bad), -2.0f);
        EXPECT_EQ (Reader().GetStepAssign (bad, 0, 0, 0, 0, 0), -2.0f);
        EXPECT_EQ (Reader().GetPatternLength (bad, 0), 16);
        EXPECT_TRUE (Reader().IsPatternEmpty (0, bad));
        EXPECT_FALSE (IsChannelUsedInTrack (Store(), 0, 0, bad, 38));

        // The valid indices in these writes name the last bank, pattern, track and step, so an
        // index that slipped past its check would tend to hit the end of the block, where the
        // comparison looks.
        SetStepVelocity (Store(), 3, 15, bad, 15, 1);
        SetStepVelocity (Store(), 3, 15, 63, bad, 1);
        SetStepChannelValue (Store(), 35, 3, 15, 15, 63, bad, 1.0f);
        SetStepChannelValue (Store(), 35, bad, 15, 15, 63, 0, 1.0f);
        SetStepEffectParamValue (Store(), 3, 15, 15, bad, 0, 63, 0, 1.0f);
        SetStepEffectParamValue (Store(), 3, 15, 15, 1, bad, 63, 0, 1.0f);
        Reader().SetStepAssign (bad, 3, 15, 15, 63, 0, 1.0f);
        ClearStep (Store(), 3, 15, 15, bad);
        ClearTrack (Store(), 3, 15, bad);
        ResetPattern (Store(), 3, bad, true);
        ResetBank (Store(), bad, true);
        RebuildTrackMasks (Store(), bad, false);
        EraseTrackChannelMotion (Store(), 3, 15, bad, 0);
    }
    // The last cells of the block and the chain are as they were.
    EXPECT_EQ (std::memcmp (before->data(), Bytes() + kSongChainOffset - 4096 + kSongChainSize, 4096), 0);
}

} // namespace
