/*
 * Drives the delay slot table the way a module does and compares each read window with a model of
 * what the line must hold. After Setup, Allocate binds a slot to a buffer in the table's arena;
 * for each block the module fills the write window, sets the lag and advances the write index, and
 * RunTransfers then moves data between windows and line. The later tests cover DelayBlockPool,
 * which hands out runs of whole blocks by first fit. Refused calls are checked through the kernel
 * panic log, whose count carries on from test to test, so it is compared with a value taken
 * beforehand.
 */
#include "core/delay_memory.h"
#include "core/kernel_globals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// Returns the latest panic entry. Call it straight after the refusal under test, since a later
// panic would take its place.
KernelPanicEntry Newest()
{
    KernelPanicEntry entry;
    EXPECT_EQ(ReadRecentKernelPanics(&entry, 1), 1);
    return entry;
}

// The % operator keeps the sign of the left operand, and read positions are negative until enough
// has been written. After one block with lag 100 the start is 32 - 100 - 2 = -70, which becomes
// 8122 in a line of 8192 frames. The capacity must not be zero, as it is in a released slot.
int64_t Mod(int64_t inValue, int64_t inCapacity)
{
    const int64_t wrapped = inValue % inCapacity;
    return wrapped < 0 ? wrapped + inCapacity : wrapped;
}

// Plays a module on one slot: each block writes the next 32 frames of a
// known signal, sets the lag, advances the write index; then the table
// transfers. Checks the read window against what the line must hold.
class LineDriver
{
public:
    // The slot must already be allocated: its capacity and fill length are copied once here, so a
    // driver does not follow a slot that is released and taken again.
    LineDriver(DelaySlotTable& inTable, int32_t inSlot, float inBase)
        : mTable(inTable), mSlot(inSlot), mBase(inBase)
    {
        const DelaySlotRecord* const record = mTable.GetSlotRecord(inSlot);
        mCapacity = record->mCapacity;
        mFill = record->mFillLength;
    }

    // Adding 1 keeps frame 0 of a line with base 0 apart from silence. The bases and frame counts
    // used here stay far below 2^24, so a float holds every value exactly and the tests can
    // compare with ==.
    float Value(int64_t inFrame) const { return mBase + static_cast<float>(inFrame + 1); }

    // Writes one block; the caller runs the transfers (several lines may
    // share a block).
    void Write(int32_t inLag)
    {
        float* const window = mTable.GetWriteWindow(mSlot);
        for (int k = 0; k < kDelayWriteWindowFrames; ++k)
            window[k] = Value(mWritten + k);
        *mTable.GetLagField(mSlot) = inLag;
        // The index moves on before the transfers run, so at that point it lies one block past the
        // frames in the window. It wraps to 0 exactly at the end, since 8192, 16384 and 96000 are
        // all multiples of 32.
        int32_t* const index = mTable.GetWriteIndex(mSlot);
        *index = (*index + kDelayWriteWindowFrames) % mCapacity;
        mWritten += kDelayWriteWindowFrames;
        mLag = inLag;
    }

    // What value j of the read window must hold after the transfer.
    float Expected(int j) const
    {
        // The window starts two frames before the lagged position, which puts the sample for frame
        // 0 of the next block at value 2. With 128 frames written and lag 100 the start is 26, and
        // value 2 is frame 28.
        const int64_t start = Mod(mWritten - mLag - 2, mCapacity);
        if (mPending)
        {
            // While the fill is pending, a window that fits before the end of the line is silent
            // throughout, even where frames have already been written.
            if (start <= mCapacity - kDelayReadWindowFrames)
                return 0.0f;
            // A pending window that crosses the end is silent up to the end and real after it.
            // From start 8180 of 8192, values 0 to 11 are silent and value 12 is line position 0,
            // or silence if that has not been written yet.
            const int64_t first = mCapacity - start;
            if (j < first)
                return 0.0f;
            const int64_t position = j - first; // still on the first pass
            return position < mWritten ? Value(position) : 0.0f;
        }
        // With a lag shorter than the window's reach, the last values ask for frames that are not
        // written yet. Their places in the line still hold what was written one capacity earlier;
        // a result below 0 means nothing has been written there, so silence is expected.
        const int64_t frame = mWritten - mLag - 2 + j;
        const int64_t latest = frame < mWritten ? frame : frame - mCapacity;
        return latest >= 0 ? Value(latest) : 0.0f;
    }

    // After RunTransfers: checks the window and follows the pending state.
    ::testing::AssertionResult Check()
    {
        const float* const window = mTable.GetReadWindow(mSlot);
        for (int j = 0; j < kDelayReadWindowFrames; ++j)
        {
            if (window[j] != Expected(j))
                return ::testing::AssertionFailure() << "frame " << mWritten << " value " << j << ": "
                                                     << window[j] << " != " << Expected(j);
        }
        // The state changes after the comparison because the transfer just checked still ran as
        // pending. With a fill length of 1024 the flag drops once the index reaches 992. Check
        // must therefore run once after each transfer, or the model falls behind the table.
        const int64_t writeIndex = Mod(mWritten, mCapacity);
        if (mPending && writeIndex >= mFill - kDelayWriteWindowFrames)
            mPending = false;
        const bool flag = (mTable.GetSlotRecord(mSlot)->mTypeWord & kDelayPendingFillBit) != 0;
        if (flag != mPending)
            return ::testing::AssertionFailure() << "pending flag " << flag << " at frame " << mWritten;
        return ::testing::AssertionSuccess();
    }

    // Uses the same limit as Expected: the last start that fits is the capacity minus the window
    // length, and anything above it is read in two pieces.
    bool Wraps() const { return Mod(mWritten - mLag - 2, mCapacity) > mCapacity - kDelayReadWindowFrames; }
    bool Pending() const { return mPending; }
    int64_t Written() const { return mWritten; }

private:
    DelaySlotTable& mTable;
    int32_t mSlot;
    float mBase;
    int32_t mCapacity = 0;
    int32_t mFill = 0;
    // Counts frames since the start and is never reduced to the capacity, so the model can tell
    // one pass over the line from the next.
    int64_t mWritten = 0;
    int32_t mLag = 0;
    // A newly allocated slot starts with its fill pending, whatever its fill length.
    bool mPending = true;
};

class DelaySlotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mTable->HasMemory());
        mTable->PrepareAll(); // every buffer ready, as the maps below are about
        ASSERT_TRUE(mTable->Setup(mGlobals.get()));
    }

    // The arena pointer counts floats while the group size is in bytes, hence the division. Each
    // group begins with its two long buffers, followed by its four short ones.
    const float* GroupStart(int inGroup) const
    {
        return mTable->GetArena() + static_cast<size_t>(inGroup) * (kDelayGroupBytes / sizeof(float));
    }

    // Declared before the table so that it is destroyed after it, as Setup is given a pointer to
    // it.
    std::unique_ptr<KernelGlobals> mGlobals = std::make_unique<KernelGlobals>();
    std::unique_ptr<DelaySlotTable> mTable = std::make_unique<DelaySlotTable>();
};

} // namespace

TEST(DelaySlotTableSetup, NothingBeforeSetup)
{
    auto table = std::make_unique<DelaySlotTable>();
    EXPECT_FALSE(table->IsReady());
    // Before Setup a request gets -1 and the transfers do nothing; Setup itself also accepts a
    // null globals pointer.
    EXPECT_EQ(table->Allocate(kDelaySlotType_SHORT, 1, 100), -1);
    table->RunTransfers();
    ASSERT_TRUE(table->Setup(nullptr));
    EXPECT_TRUE(table->IsReady());
    EXPECT_EQ(table->Allocate(kDelaySlotType_SHORT, 1, 100), 0);
    // The terms are 17 groups, one line of 16384 floats for each of the 136 slots, 38 spare long
    // lines and 76 spare short ones, 41279488 bytes in total.
    EXPECT_EQ(kDelayArenaBytes, 17u * 899072u + 136u * 16384u * 4u + 38u * 384000u + 76u * 32768u);
}

TEST_F(DelaySlotTest, PendingFillReadsSilenceThenTheLine)
{
    const int32_t slot = mTable->Allocate(kDelaySlotType_SHORT, 2, 1024);
    ASSERT_EQ(slot, 0);
    LineDriver line(*mTable, slot, 0.0f);
    int pendingBlocks = 0;
    for (int block = 0; block < 80; ++block)
    {
        line.Write(100);
        mTable->RunTransfers();
        ASSERT_TRUE(line.Check());
        pendingBlocks += line.Pending() ? 1 : 0;
    }
    // The flag drops at index 1024 - 32 = 992, which is reached by block 31. The count is taken
    // after Check has followed the change, so blocks 1 to 30 are counted.
    EXPECT_EQ(pendingBlocks, (1024 - 32) / 32 - 1);
    // Value 2 + k is the sample 100 frames before frame k of the next block.
    const float* const window = mTable->GetReadWindow(slot);
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(window[2 + k], line.Value(line.Written() + k - 100));
}

TEST_F(DelaySlotTest, WrappedReadsContinueSeamlessly)
{
    struct Case
    {
        int32_t mType;
        int32_t mLag;
        int32_t mFill;
    };
    // lag 40 wraps the read near the end of a short line; lag 10 reads
    // frames of the current block (one capacity old); the reverb's slot
    // cycles over 16384 frames with lags up to 8280.
    for (const Case& c : {Case{kDelaySlotType_SHORT, 40, 64}, Case{kDelaySlotType_SHORT, 10, 64},
                          Case{kDelaySlotType_REVERB, 8280, 10000}, Case{kDelaySlotType_LONG, 95000, 96000}})
    {
        SCOPED_TRACE(c.mType * 100000 + c.mLag);
        // Setting up again frees the slot of the previous case, so each case starts with an empty
        // table.
        ASSERT_TRUE(mTable->Setup(mGlobals.get()));
        const int32_t slot = mTable->Allocate(c.mType, 5, c.mFill);
        ASSERT_GE(slot, 0);
        const int32_t capacity = mTable->GetSlotRecord(slot)->mCapacity;
        LineDriver line(*mTable, slot, 0.5f);
        int wraps = 0;
        // Two full passes and a little more let the line wrap well after the fill has ended; for a
        // short line that is 2 * 8192 / 32 + 7 = 519 blocks.
        const int blocks = 2 * capacity / kDelayWriteWindowFrames + 7;
        for (int block = 0; block < blocks; ++block)
        {
            line.Write(c.mLag);
            mTable->RunTransfers();
            ASSERT_TRUE(line.Check());
            // Wraps during the pending fill are left out because they follow the other branch of
            // the model. A total of 0 would mean the case never reached the seam it is meant to
            // test.
            wraps += (line.Wraps() && !line.Pending()) ? 1 : 0;
        }
        EXPECT_GT(wraps, 0);
    }
}

TEST_F(DelaySlotTest, ShortLagReadsValuesOneCapacityOld)
{
    const int32_t slot = mTable->Allocate(kDelaySlotType_SHORT, 0, 64);
    LineDriver line(*mTable, slot, 0.0f);
    for (int block = 0; block < kDelayLineShortFrames / 32 + 3; ++block)
    {
        line.Write(10);
        mTable->RunTransfers();
        ASSERT_TRUE(line.Check());
    }
    const float* const window = mTable->GetReadWindow(slot);
    const int64_t next = line.Written();
    // 259 blocks make 8288 frames. Value 7 is frame 8283, written in the latest block; value 22
    // would be frame 8298, which does not exist yet, so the line still gives frame 106 from the
    // pass before.
    EXPECT_EQ(window[2 + 5], line.Value(next + 5 - 10));
    EXPECT_EQ(window[2 + 20], line.Value(next + 20 - 10 - kDelayLineShortFrames));
}

TEST_F(DelaySlotTest, ReverbSlotsHaveRealMemory)
{
    int32_t slots[8];
    for (int k = 0; k < 8; ++k)
    {
        slots[k] = mTable->Allocate(kDelaySlotType_REVERB, 3, 10000);
        ASSERT_GE(slots[k], 0);
        const DelaySlotRecord* const record = mTable->GetSlotRecord(slots[k]);
        EXPECT_EQ(record->mCapacity, kDelayLineReverbFrames);
        // The type word holds the type in its lowest byte, the group in the next and the slot
        // number in the highest.
        EXPECT_EQ(record->mTypeWord & 0xFFu, 3u);
        EXPECT_EQ((record->mTypeWord >> 8) & 0xFFu, 3u);
        EXPECT_EQ(record->mTypeWord >> 24, static_cast<uint32_t>(slots[k]));
        // Each new buffer is compared with all earlier ones, so that no two of the eight overlap
        // in either direction.
        for (int j = 0; j < k; ++j)
        {
            const float* const other = mTable->GetSlotRecord(slots[j])->mBuffer;
            EXPECT_TRUE(record->mBuffer >= other + kDelayLineReverbFrames || other >= record->mBuffer + kDelayLineReverbFrames);
        }
    }
    EXPECT_EQ(mTable->GetGroupCount(kDelaySlotType_REVERB, 3), 8);
    for (int k = 7; k >= 0; --k)
        mTable->Release(slots[k]);
    EXPECT_EQ(mTable->GetGroupCount(kDelaySlotType_REVERB, 3), 0);
}

TEST_F(DelaySlotTest, GroupsHoldTwoLongAndFourShortBuffers)
{
    // A Delay takes both long buffers of its group; a second Delay in the
    // same group gets overflow buffers, never the first one's memory.
    const int32_t left = mTable->Allocate(kDelaySlotType_LONG, 3, 96000);
    const int32_t right = mTable->Allocate(kDelaySlotType_LONG, 3, 96000);
    EXPECT_EQ(mTable->GetSlotRecord(left)->mBuffer, GroupStart(3));
    EXPECT_EQ(mTable->GetSlotRecord(right)->mBuffer, GroupStart(3) + kDelayLineLongFrames);
    const int32_t third = mTable->Allocate(kDelaySlotType_LONG, 3, 96000);
    ASSERT_GE(third, 0);
    EXPECT_EQ(mTable->GetSlotRecord(third)->mBuffer, mTable->GetArena() + kDelayOverflowLongOffset / sizeof(float));
    EXPECT_EQ(mTable->GetGroupCount(kDelaySlotType_LONG, 3), 3);
    EXPECT_GE(mTable->Allocate(kDelaySlotType_LONG, 4, 96000), 0); // another group has its own
    mTable->Release(third);
    EXPECT_EQ(mTable->Allocate(kDelaySlotType_LONG, 3, 96000), third); // the overflow buffer came back
    // Once the overflow set is spent, a request is refused.
    for (int k = 1; k < kDelayOverflowLongBuffers; ++k)
        ASSERT_GE(mTable->Allocate(kDelaySlotType_LONG, 3, 96000), 0);
    // One overflow buffer is held by the slot taken again above and the loop took the rest. Had
    // the released buffer not come back, the loop would already have failed on its last turn.
    EXPECT_EQ(mTable->Allocate(kDelaySlotType_LONG, 3, 96000), -1);
    EXPECT_EQ(Newest().mCode, 35);
    EXPECT_EQ(Newest().mSubCode, kKernelPanicSub_DELAY_NO_BUFFER);

    // A Chorus takes all four short buffers.
    for (int k = 0; k < 4; ++k)
    {
        const int32_t slot = mTable->Allocate(kDelaySlotType_SHORT, 3, 3172);
        ASSERT_GE(slot, 0);
        // 768000 / 4 floats skip the two long buffers, and the short ones follow at one line
        // length each.
        EXPECT_EQ(mTable->GetSlotRecord(slot)->mBuffer, GroupStart(3) + 768000 / 4 + k * kDelayLineShortFrames);
        EXPECT_EQ(mTable->GetSlotRecord(slot)->mFillLength, 3172);
    }
    EXPECT_EQ(mTable->GetGroupCount(kDelaySlotType_SHORT, 3), 4);
}

TEST_F(DelaySlotTest, EverySlotInUseTransfersWhereverItSits)
{
    // Every slot taken, a scattered few given back (at the ends of the
    // table and on either side of its 64-slot words), one taken again.
    int32_t slots[kDelaySlotCount];
    for (int32_t k = 0; k < kDelaySlotCount; ++k)
    {
        // The remainder spreads the 136 slots evenly, eight to each of the 17 groups.
        slots[k] = mTable->Allocate(kDelaySlotType_REVERB, k % kDelayGroupCount, 0);
        ASSERT_EQ(slots[k], k);
    }
    for (int32_t slot : {0, 63, 64, 100, 127, 128, 135})
        mTable->Release(slot);
    // Of the seven free slots the lowest is taken first, which leaves six without a user.
    ASSERT_EQ(mTable->Allocate(kDelaySlotType_REVERB, 1, 0), 0);

    std::vector<std::unique_ptr<LineDriver>> lines;
    // A released slot has capacity 0, so this picks the slots in use. Bases 1000 apart keep the
    // lines distinct: each writes 128 frames, so slot 1 holds 1001 to 1128 and a value from
    // another slot cannot match.
    for (int32_t slot = 0; slot < kDelaySlotCount; ++slot)
        if (mTable->GetSlotRecord(slot)->mCapacity > 0)
            lines.push_back(std::make_unique<LineDriver>(*mTable, slot, 1000.0f * static_cast<float>(slot)));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kDelaySlotCount - 6));
    for (int block = 0; block < 4; ++block)
    {
        // All lines write before the one transfer call, which serves every slot in use at once.
        for (auto& line : lines)
            line->Write(40);
        mTable->RunTransfers();
        for (auto& line : lines)
            ASSERT_TRUE(line->Check()) << "block " << block;
    }

    // Set up again, the table has no slot in use until one is taken.
    ASSERT_TRUE(mTable->Setup(mGlobals.get()));
    const int32_t slot = mTable->Allocate(kDelaySlotType_SHORT, 2, 0);
    ASSERT_EQ(slot, 0);
    LineDriver line(*mTable, slot, 0.0f);
    line.Write(40);
    mTable->RunTransfers();
    EXPECT_TRUE(line.Check());
}

TEST_F(DelaySlotTest, ReleasesInAnyOrderNeverShareMemory)
{
    const int32_t first = mTable->Allocate(kDelaySlotType_LONG, 7, 96000);
    const int32_t second = mTable->Allocate(kDelaySlotType_LONG, 7, 96000);
    const float* const secondBuffer = mTable->GetSlotRecord(second)->mBuffer;
    // The group's first long buffer is now free while its second is in use, so a choice of buffer
    // based on the group's count alone would hand out the second one twice.
    mTable->Release(first); // the first released while the second plays on
    const int32_t third = mTable->Allocate(kDelaySlotType_LONG, 7, 96000);
    ASSERT_GE(third, 0);
    EXPECT_EQ(mTable->GetSlotRecord(third)->mBuffer, GroupStart(7));
    EXPECT_NE(mTable->GetSlotRecord(third)->mBuffer, secondBuffer);

    // Both lines run side by side; the second one's contents stay its own.
    LineDriver playing(*mTable, second, 1000000.0f);
    LineDriver fresh(*mTable, third, 0.0f);
    // 3100 blocks are 99200 frames, more than the 96000 of a long line, so both lines finish their
    // fill and wrap. The values 1 to 99200 and 1000001 to 1099200 do not meet, so a mix-up of the
    // buffers would show.
    for (int block = 0; block < 3100; ++block)
    {
        playing.Write(2000);
        fresh.Write(3000);
        mTable->RunTransfers();
        ASSERT_TRUE(playing.Check());
        ASSERT_TRUE(fresh.Check());
    }

    // Shorts released out of order come back in the freed places.
    int32_t shorts[4];
    for (int32_t& slot : shorts)
        slot = mTable->Allocate(kDelaySlotType_SHORT, 7, 100);
    const float* const freedPlace = mTable->GetSlotRecord(shorts[1])->mBuffer;
    mTable->Release(shorts[1]);
    mTable->Release(shorts[1]); // a second release changes nothing
    EXPECT_EQ(mTable->GetGroupCount(kDelaySlotType_SHORT, 7), 3);
    const int32_t again = mTable->Allocate(kDelaySlotType_SHORT, 7, 100);
    EXPECT_EQ(mTable->GetSlotRecord(again)->mBuffer, freedPlace);
    // A fifth comes from the overflow set, outside the group's own area.
    const int32_t fifth = mTable->Allocate(kDelaySlotType_SHORT, 7, 100);
    ASSERT_GE(fifth, 0);
    EXPECT_EQ(mTable->GetSlotRecord(fifth)->mBuffer, mTable->GetArena() + kDelayOverflowShortOffset / sizeof(float));
}

TEST_F(DelaySlotTest, PendingWrapNeverReadsAnEarlierUsersData)
{
    // An earlier user leaves its data in the short buffer.
    const int32_t earlier = mTable->Allocate(kDelaySlotType_SHORT, 9, 64);
    const float* const buffer = mTable->GetSlotRecord(earlier)->mBuffer;
    LineDriver old(*mTable, earlier, 999.0f);
    // 8192 / 32 blocks overwrite every frame of the buffer with values of 1000 and more.
    for (int block = 0; block < kDelayLineShortFrames / 32; ++block)
    {
        old.Write(100);
        mTable->RunTransfers();
    }
    mTable->Release(earlier);

    const int32_t slot = mTable->Allocate(kDelaySlotType_SHORT, 9, 4096);
    ASSERT_EQ(mTable->GetSlotRecord(slot)->mBuffer, buffer);
    LineDriver line(*mTable, slot, 0.0f);
    // Written() is read before Write adds its 32 frames, so the start comes to -22 in every round,
    // or 8170 in the line. The first 22 values fall on the earlier user's frames and must be
    // silent; those behind the seam belong to the new line.
    for (int block = 0; block < 4; ++block)
    {
        // The read start lies just before the end of the line.
        line.Write(static_cast<int32_t>(line.Written()) + kDelayWriteWindowFrames + 20);
        mTable->RunTransfers();
        ASSERT_TRUE(line.Check());
        ASSERT_TRUE(line.Wraps());
        // The new line's own values go up to 128, so this test finds old data without relying on
        // the model.
        for (int j = 0; j < kDelayReadWindowFrames; ++j)
            ASSERT_LT(mTable->GetReadWindow(slot)[j], 999.0f);
    }
}

TEST_F(DelaySlotTest, RefusedRequests)
{
    const uint64_t before = GetKernelPanicCount();
    // Groups run from 0 to 16, which makes 17 the first one refused.
    for (int32_t group : {17, -1, 1000})
    {
        EXPECT_EQ(mTable->Allocate(kDelaySlotType_SHORT, group, 100), -1);
        EXPECT_EQ(Newest().mCode, -1);
        EXPECT_EQ(static_cast<uint32_t>(Newest().mSubCode), 0x9ABCDEF0u);
    }
    for (int32_t type : {0, 4, 5, 255})
    {
        EXPECT_EQ(mTable->Allocate(type, 1, 100), -1);
        EXPECT_EQ(Newest().mSubCode, kKernelPanicSub_DELAY_BAD_TYPE);
    }
    // Three bad groups and four bad types, with one panic recorded for each.
    EXPECT_EQ(GetKernelPanicCount(), before + 7);
    EXPECT_EQ(mTable->Allocate(kDelaySlotType_SHORT, 1, 100), 0); // slot 0 is still free

    // 136 slots in all.
    for (int i = 1; i < kDelaySlotCount; ++i)
        ASSERT_EQ(mTable->Allocate(kDelaySlotType_REVERB, i % 17, 100), i);
    // Every slot is taken, and the panic must name the missing slot and not a missing buffer.
    EXPECT_EQ(mTable->Allocate(kDelaySlotType_REVERB, 0, 100), -1);
    EXPECT_EQ(Newest().mSubCode, kKernelPanicSub_DELAY_NO_SLOT);
    mTable->Release(77);
    EXPECT_EQ(mTable->Allocate(kDelaySlotType_REVERB, 0, 100), 77);
}

TEST_F(DelaySlotTest, ReleaseClearsTheSlot)
{
    const int32_t slot = mTable->Allocate(kDelaySlotType_SHORT, 1, 64);
    LineDriver line(*mTable, slot, 0.0f);
    for (int block = 0; block < 10; ++block)
    {
        line.Write(40);
        mTable->RunTransfers();
    }
    float* const readWindow = mTable->GetReadWindow(slot);
    // After 320 frames with lag 40 this is frame 283, value 284. It is kept to show that Release
    // leaves the lower half of the read window as it was and clears values 32 to 63 and the write
    // window.
    const float lowerHalf = readWindow[5];
    ASSERT_NE(lowerHalf, 0.0f);
    mTable->Release(slot);
    const DelaySlotRecord* const record = mTable->GetSlotRecord(slot);
    EXPECT_EQ(record->mCapacity, 0);
    EXPECT_EQ(record->mTypeWord, 255u);
    EXPECT_EQ(record->mBuffer, nullptr);
    EXPECT_EQ(record->mWriteIndex, 0);
    EXPECT_EQ(record->mLag, 0);
    EXPECT_EQ(readWindow[5], lowerHalf);
    for (int j = 32; j < 64; ++j)
        EXPECT_EQ(readWindow[j], 0.0f);
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(mTable->GetWriteWindow(slot)[k], 0.0f);
    EXPECT_EQ(mTable->GetGroupCount(kDelaySlotType_SHORT, 1), 0);

    // Releasing a free slot or a number outside 0 to 135 changes nothing; in particular the group
    // count must not drop below 0.
    mTable->Release(slot);
    mTable->Release(-1);
    mTable->Release(136);
    EXPECT_EQ(mTable->GetGroupCount(kDelaySlotType_SHORT, 1), 0);
    EXPECT_EQ(mTable->GetReadWindow(136), nullptr);
    EXPECT_EQ(mTable->GetWriteWindow(-1), nullptr);
    EXPECT_EQ(mTable->GetLagField(136), nullptr);
    EXPECT_EQ(mTable->GetWriteIndex(200), nullptr);
}

TEST_F(DelaySlotTest, HandlesReleaseOnce)
{
    DelayHandle handle;
    const int32_t slot = mTable->Acquire(&handle, kDelaySlotType_SHORT, 2, 3172);
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(handle.mTable, mTable.get());
    EXPECT_EQ(handle.mSlot, slot);
    EXPECT_EQ(handle.mWriteWindow, mTable->GetWriteWindow(slot));
    EXPECT_EQ(handle.mReadWindow, mTable->GetReadWindow(slot));
    EXPECT_EQ(handle.mLag, mTable->GetLagField(slot));
    EXPECT_EQ(handle.mWriteIndex, mTable->GetWriteIndex(slot));
    // The handle's lag pointer leads into the slot record itself, where the next field is the fill
    // length.
    EXPECT_EQ(handle.mLag[1], 3172); // the fill length follows the lag

    DelaySlotTable::ReleaseHandle(&handle);
    const int32_t other = mTable->Allocate(kDelaySlotType_SHORT, 2, 100); // someone else gets the slot
    EXPECT_EQ(other, slot);
    // The slot number is in use again by now. The first release must have detached the handle, or
    // this second one would take the slot away from its new user.
    DelaySlotTable::ReleaseHandle(&handle);
    EXPECT_GT(mTable->GetSlotRecord(other)->mCapacity, 0);

    // A refused request leaves the handle without slot or windows, so releasing it is harmless and
    // callers need no special case.
    DelayHandle refused;
    EXPECT_EQ(mTable->Acquire(&refused, kDelaySlotType_SHORT, 40, 100), -1);
    EXPECT_EQ(refused.mSlot, -1);
    EXPECT_EQ(refused.mReadWindow, nullptr);
    DelaySlotTable::ReleaseHandle(&refused);
}

TEST_F(DelaySlotTest, WildIndicesStayInsideTheLine)
{
    const int32_t slot = mTable->Allocate(kDelaySlotType_SHORT, 1, 64);
    // The second short buffer of a group directly follows the first, so a transfer that ran past
    // the end of the first line would damage this one.
    const int32_t neighbour = mTable->Allocate(kDelaySlotType_SHORT, 1, 64);
    LineDriver line(*mTable, neighbour, 0.0f);
    const uint64_t before = GetKernelPanicCount();
    // Lags and indices are used in pairs, one pair per round. The first two indices lie outside
    // the line of 8192 frames; 8160 is the last start at which a whole block still fits.
    const int32_t lags[] = {1000000, -1000000, 8191, -2, 0};
    const int32_t indices[] = {99999, -7, 8160, 0, 32};
    for (int i = 0; i < 5; ++i)
    {
        *mTable->GetLagField(slot) = lags[i];
        *mTable->GetWriteIndex(slot) = indices[i];
        line.Write(300);
        mTable->RunTransfers();
        ASSERT_TRUE(line.Check()); // the neighbour is untouched
    }
    EXPECT_GE(GetKernelPanicCount(), before + 2);
    EXPECT_EQ(Newest().mSubCode, kKernelPanicSub_DELAY_BAD_INDEX);
}

// ---------------------------------------------------------------------------

class DelayBlockPoolTest : public ::testing::Test
{
protected:
    // One pool serves the whole suite, since it holds 27000 blocks of 1024 floats, about 110 MB,
    // and making that resident for each test would be slow.
    static void SetUpTestSuite()
    {
        sPool = new DelayBlockPool();
        sPool->Prepare(kDelayPoolBlockCount); // every run resident, as the runs below are about
    }
    static void TearDownTestSuite()
    {
        delete sPool;
        sPool = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(sPool->HasMemory());
        // Puts every block back into the free state, as some tests end with runs still allocated.
        sPool->Construct();
    }

    static DelayBlockPool* sPool;
};

DelayBlockPool* DelayBlockPoolTest::sPool = nullptr;

TEST_F(DelayBlockPoolTest, BlockCounts)
{
    // Word counts are rounded up to blocks of 1024: 768002 is 750 * 1024 + 2 and needs 751. A
    // count of 0 still takes one block, and a negative one is refused with -1.
    EXPECT_EQ(DelayBlockPool::GetBlockCountForWords(768002), 751);
    EXPECT_EQ(DelayBlockPool::GetBlockCountForWords(0), 1);
    EXPECT_EQ(DelayBlockPool::GetBlockCountForWords(1024), 1);
    EXPECT_EQ(DelayBlockPool::GetBlockCountForWords(1025), 2);
    EXPECT_EQ(DelayBlockPool::GetBlockCountForWords(-1), -1);

    float* const dub = sPool->Allocate(768002);
    ASSERT_NE(dub, nullptr);
    EXPECT_EQ(sPool->GetFreeBlockCount(), kDelayPoolBlockCount - 751);
    // Free takes the word count of the request and derives the blocks from it again, so it must be
    // given the same number as Allocate.
    EXPECT_TRUE(sPool->Free(dub, 768002));
    EXPECT_EQ(sPool->GetFreeBlockCount(), kDelayPoolBlockCount);

    float* const one = sPool->Allocate(0);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(sPool->GetFreeBlockCount(), kDelayPoolBlockCount - 1);
    EXPECT_TRUE(sPool->Free(one, 0));

    // One word more than the pool holds would need 27001 blocks.
    EXPECT_EQ(sPool->Allocate(int64_t(27000) * 1024 + 1), nullptr);
    EXPECT_EQ(sPool->Allocate(-5), nullptr);
    // Unlike a request for 0 words, a request for 0 blocks is refused.
    EXPECT_EQ(sPool->AllocateBlocks(0), nullptr);
    float* const all = sPool->Allocate(int64_t(27000) * 1024);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(sPool->Allocate(1), nullptr);
    EXPECT_TRUE(sPool->FreeBlocks(all, kDelayPoolBlockCount));
}

TEST_F(DelayBlockPoolTest, FirstFitAndZeroFill)
{
    constexpr size_t kBlock = kDelayPoolBlockWords;
    float* const a = sPool->AllocateBlocks(10);
    float* const b = sPool->AllocateBlocks(10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, a + 10 * kBlock);
    // Dirties blocks 0 to 9, which are exactly the ones c and e get back, so the zero check at the
    // end has something to find.
    for (size_t i = 0; i < 10 * kBlock; ++i)
        a[i] = 7.0f;
    EXPECT_TRUE(sPool->FreeBlocks(a, 10));
    float* const c = sPool->AllocateBlocks(5);
    EXPECT_EQ(c, a); // the lowest run that fits
    float* const d = sPool->AllocateBlocks(6);
    EXPECT_EQ(d, b + 10 * kBlock); // blocks 5-9 are too few
    float* const e = sPool->AllocateBlocks(5);
    // c took blocks 0 to 4 and d went to 20 to 24 and one more, so the gap of five is still open
    // and fits exactly.
    EXPECT_EQ(e, a + 5 * kBlock);
    for (size_t i = 0; i < 5 * kBlock; ++i)
    {
        ASSERT_EQ(c[i], 0.0f);
        ASSERT_EQ(e[i], 0.0f);
    }
}

TEST_F(DelayBlockPoolTest, BadFreesAreRefused)
{
    float* const run = sPool->AllocateBlocks(5);
    ASSERT_NE(run, nullptr);
    const int32_t freeBlocks = sPool->GetFreeBlockCount();
    const uint64_t before = GetKernelPanicCount();
    float outside[4] = {};
    EXPECT_FALSE(sPool->FreeBlocks(run + 1, 1));                       // not a block start
    // Blocks 1 to 4 of this range are allocated but block 5 is free. The call is refused as a
    // whole and must not free the first four.
    EXPECT_FALSE(sPool->FreeBlocks(run + kDelayPoolBlockWords, 5));   // runs into free blocks
    EXPECT_FALSE(sPool->FreeBlocks(outside, 1));                      // not pool memory
    EXPECT_FALSE(sPool->FreeBlocks(run, 0));
    EXPECT_FALSE(sPool->FreeBlocks(run, kDelayPoolBlockCount + 1));
    EXPECT_FALSE(sPool->Free(nullptr, 100));
    EXPECT_EQ(sPool->GetFreeBlockCount(), freeBlocks);
    // Six calls were refused but the count rises by five, so a refusal does not always leave a
    // panic.
    EXPECT_EQ(GetKernelPanicCount(), before + 5);
    EXPECT_EQ(Newest().mCode, kKernelPanicCode_DELAY_POOL);

    EXPECT_TRUE(sPool->FreeBlocks(run, 5));
    // The blocks are free already, so the second call fails and the free count stays at the full
    // pool instead of exceeding it.
    EXPECT_FALSE(sPool->FreeBlocks(run, 5)); // twice
    EXPECT_EQ(sPool->GetFreeBlockCount(), kDelayPoolBlockCount);
}
