/*
 * Checks the pin buffer pool and the functions around it: allocation, release, filling, reader
 * counts and block averaging. The fixture gives each pool test a new pool, whose free-list heads,
 * counts and next indices the tests read directly or spoil on purpose to see a call refused.
 * Misuse shows up in the kernel panic log, which belongs to no pool, so tests compare its count
 * with a value taken beforehand. Two shared zero buffers live outside the pools and must come
 * through these calls unchanged.
 */
#include "core/kernel_globals.h"
#include "core/pin_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

class PinBufferPoolTest : public ::testing::Test
{
protected:
    std::unique_ptr<PinBufferPool> mPool = std::make_unique<PinBufferPool>();

    // Reads one entry, the most recent. Two calls in a row are expected to see the same panic, so
    // a test may check the code and the subcode separately.
    KernelPanicEntry Newest()
    {
        KernelPanicEntry entry;
        EXPECT_EQ(ReadRecentKernelPanics(&entry, 1), 1);
        return entry;
    }
};

// The state a buffer must be in when handed out: off the free list, with next index -1 and nothing
// left over from an earlier user. The ASSERT leaves only this helper on null, so the calling test
// goes on with its next statement.
void ExpectFreshBuffer(const PinBuffer* inBuffer, int32_t inKind)
{
    ASSERT_NE(inBuffer, nullptr);
    EXPECT_EQ(GetPinBufferKind(inBuffer), inKind);
    EXPECT_TRUE(IsPoolOwnedPinBuffer(inBuffer));
    EXPECT_FALSE(IsFreePinBuffer(inBuffer));
    EXPECT_EQ(GetPinBufferReaderCount(inBuffer), 0);
    EXPECT_EQ(inBuffer->mNextIndex, -1);
    EXPECT_EQ(inBuffer->mOffset, 0.5f);
    for (float value : inBuffer->mValues)
        EXPECT_EQ(value, 0.0f);
}

} // namespace

TEST(SharedPinBuffers, InitialForm)
{
    struct Case
    {
        const PinBuffer* mBuffer;
        int32_t mKind;
    };
    for (const Case& c : {Case{&kSilentPinBuffer, kPinBufferKind_AUDIO}, Case{&kNullPinBuffer, kPinBufferKind_CONTROL}})
    {
        EXPECT_EQ(GetPinBufferKind(c.mBuffer), c.mKind);
        EXPECT_EQ(c.mBuffer->mNextIndex, -1);
        // Pool buffers carry their array position here; -1 marks a buffer that sits in no pool
        // array.
        EXPECT_EQ(c.mBuffer->mOwnIndex, -1);
        EXPECT_EQ(GetPinBufferReaderCount(c.mBuffer), 0);
        EXPECT_FALSE(IsPoolOwnedPinBuffer(c.mBuffer));
        EXPECT_EQ(c.mBuffer->mOffset, 0.5f);
        for (float value : c.mBuffer->mValues)
            EXPECT_EQ(value, 0.0f);
        EXPECT_TRUE(IsSharedZeroPinBuffer(c.mBuffer));
    }
    // The values must start on a 16-byte boundary, as aligned 128-bit vector loads need.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(kSilentPinBuffer.mValues) % 16, 0u);
}

TEST_F(PinBufferPoolTest, InitLinksEveryBuffer)
{
    // A new pool has everything free, chained in array order from head 0: buffer 0 points to 1 and
    // so on, and -1 in the last one ends the list.
    EXPECT_EQ(mPool->mAudioFreeCount, kAudioPinBufferCount);
    EXPECT_EQ(mPool->mControlFreeCount, kControlPinBufferCount);
    EXPECT_EQ(mPool->mAudioFreeHead, 0);
    EXPECT_EQ(mPool->mControlFreeHead, 0);
    for (int i = 0; i < kAudioPinBufferCount; ++i)
    {
        const PinBuffer& buffer = mPool->mAudioBuffers[i];
        EXPECT_EQ(buffer.mOwnIndex, i);
        EXPECT_EQ(buffer.mNextIndex, i + 1 < kAudioPinBufferCount ? i + 1 : -1);
        EXPECT_EQ(GetPinBufferKind(&buffer), kPinBufferKind_AUDIO);
        EXPECT_TRUE(IsFreePinBuffer(&buffer) && IsPoolOwnedPinBuffer(&buffer));
    }
    EXPECT_EQ(mPool->mControlBuffers[kControlPinBufferCount - 1].mNextIndex, -1);
    EXPECT_EQ(GetPinBufferKind(&mPool->mControlBuffers[7]), kPinBufferKind_CONTROL);
}

TEST_F(PinBufferPoolTest, AllocateToExhaustionThenRefuse)
{
    struct Case
    {
        bool mAudio;
        int mCapacity;
        int32_t mKind;
    };
    for (const Case& c : {Case{true, kAudioPinBufferCount, kPinBufferKind_AUDIO},
                          Case{false, kControlPinBufferCount, kPinBufferKind_CONTROL}})
    {
        SCOPED_TRACE(c.mAudio);
        std::set<PinBuffer*> taken;
        for (int i = 0; i < c.mCapacity; ++i)
        {
            PinBuffer* const buffer = AllocatePinBuffer(mPool.get(), c.mAudio);
            ExpectFreshBuffer(buffer, c.mKind);
            EXPECT_TRUE(taken.insert(buffer).second) << "handed out twice";
        }
        EXPECT_EQ(AllocatePinBuffer(mPool.get(), c.mAudio), nullptr); // the 321st / 161st
        // A refusal must not change the pool: a second try is refused as well, and the counts
        // checked after the loop must be exactly 0, not below.
        EXPECT_EQ(AllocatePinBuffer(mPool.get(), c.mAudio), nullptr);
    }
    EXPECT_EQ(mPool->mAudioFreeCount, 0);
    EXPECT_EQ(mPool->mControlFreeCount, 0);
}

TEST_F(PinBufferPoolTest, ReleasedBuffersAreReusedAndCleared)
{
    PinBuffer* const a = AllocateAudioPinBuffer(mPool.get());
    PinBuffer* const b = AllocateAudioPinBuffer(mPool.get());
    // Leaves traces in the reader count, the offset and the last value, so that the next
    // allocation has something to clear.
    AddPinBufferReader(a);
    a->mOffset = 0.0f;
    a->mValues[31] = 3.0f;
    ReleasePinBuffer(mPool.get(), a);
    EXPECT_TRUE(IsFreePinBuffer(a));
    // Two taken and one returned leaves one missing from the list.
    EXPECT_EQ(mPool->mAudioFreeCount, kAudioPinBufferCount - 1);
    PinBuffer* const again = AllocateAudioPinBuffer(mPool.get());
    EXPECT_EQ(again, a); // last released, first reused
    ExpectFreshBuffer(again, kPinBufferKind_AUDIO);
    // b is still in use, so the list must pass it over.
    EXPECT_NE(AllocateAudioPinBuffer(mPool.get()), b);
}

TEST_F(PinBufferPoolTest, SpentCountRefusesEvenWithAStaleHead)
{
    // A list whose count says empty must not hand its head out again.
    mPool->mAudioFreeCount = 0;
    EXPECT_EQ(mPool->mAudioFreeHead, 0);
    EXPECT_EQ(AllocateAudioPinBuffer(mPool.get()), nullptr);
    EXPECT_TRUE(IsFreePinBuffer(&mPool->mAudioBuffers[0]));
}

TEST_F(PinBufferPoolTest, HeadOutOfRangeIsAPanicAndARefusal)
{
    const uint64_t before = GetKernelPanicCount();
    // Valid heads run from 0 to the count minus 1, so the count itself is the first value out of
    // range.
    mPool->mControlFreeHead = kControlPinBufferCount;
    EXPECT_EQ(AllocateControlPinBuffer(mPool.get()), nullptr);
    EXPECT_EQ(GetKernelPanicCount(), before + 1);
    EXPECT_EQ(Newest().mCode, 42);
    EXPECT_EQ(Newest().mSubCode, 54);
}

TEST_F(PinBufferPoolTest, ReleasesThatMustChangeNothing)
{
    // Taken before the numbers are noted, so the state to be kept already has one buffer on loan.
    PinBuffer* const held = AllocateAudioPinBuffer(mPool.get());
    const int32_t audioCount = mPool->mAudioFreeCount;
    const int32_t audioHead = mPool->mAudioFreeHead;
    const int32_t controlCount = mPool->mControlFreeCount;
    auto unchanged = [&] {
        EXPECT_EQ(mPool->mAudioFreeCount, audioCount);
        EXPECT_EQ(mPool->mAudioFreeHead, audioHead);
        EXPECT_EQ(mPool->mControlFreeCount, controlCount);
    };

    ReleasePinBuffer(mPool.get(), &kSilentPinBuffer);
    ReleasePinBuffer(mPool.get(), &kNullPinBuffer);
    ReleasePinBuffer(mPool.get(), nullptr);
    unchanged();
    EXPECT_FALSE(IsFreePinBuffer(&kSilentPinBuffer));

    // Noted after the shared and null releases. Two misuses follow, and each must add one entry.
    const uint64_t before = GetKernelPanicCount();
    // A buffer of another kernel's pool.
    auto other = std::make_unique<PinBufferPool>();
    // Its own index, 0, is valid in this pool too, so the index alone cannot tell whose buffer it
    // is.
    PinBuffer* const foreign = AllocateAudioPinBuffer(other.get());
    ReleasePinBuffer(mPool.get(), foreign);
    unchanged();
    EXPECT_EQ(Newest().mSubCode, kKernelPanicSub_PIN_BUFFER_FOREIGN);

    // A second release of the same buffer.
    ReleasePinBuffer(mPool.get(), held);
    ReleasePinBuffer(mPool.get(), held);
    EXPECT_EQ(mPool->mAudioFreeCount, audioCount + 1);
    EXPECT_EQ(Newest().mSubCode, kKernelPanicSub_PIN_BUFFER_TWICE);
    // Linked in twice, the buffer would follow itself in the list and come out of both
    // allocations.
    PinBuffer* const first = AllocateAudioPinBuffer(mPool.get());
    PinBuffer* const second = AllocateAudioPinBuffer(mPool.get());
    EXPECT_EQ(first, held);
    EXPECT_NE(second, held);
    EXPECT_EQ(GetKernelPanicCount(), before + 2);
}

TEST_F(PinBufferPoolTest, FillWritesOnlyTheKindsValues)
{
    struct Case
    {
        int32_t mKind;
        int mWritten;
    };
    const uint64_t before = GetKernelPanicCount();
    // Kinds 3 and 15 have no values to write: filling them changes nothing and logs one panic
    // each, hence the two new entries below.
    for (const Case& c : {Case{kPinBufferKind_AUDIO, 32}, Case{kPinBufferKind_CONTROL, 4},
                          Case{kPinBufferKind_SINGLE, 1}, Case{3, 0}, Case{15, 0}})
    {
        SCOPED_TRACE(c.mKind);
        PinBuffer buffer = MakeSharedPinBuffer(c.mKind);
        FillPinBuffer(&buffer, 0.25f);
        for (int i = 0; i < kPinBufferAudioValues; ++i)
            EXPECT_EQ(buffer.mValues[i], i < c.mWritten ? 0.25f : 0.0f);
    }
    EXPECT_EQ(GetKernelPanicCount(), before + 2);
    EXPECT_EQ(Newest().mCode, 4660);
    EXPECT_EQ(Newest().mSubCode, 9029);

    // The shared zero buffers stay zero, whoever fills them.
    FillPinBuffer(&kNullPinBuffer, -0.5f);
    FillPinBuffer(&kSilentPinBuffer, 1.0f);
    EXPECT_EQ(kNullPinBuffer.mValues[0], 0.0f);
    EXPECT_EQ(kSilentPinBuffer.mValues[31], 0.0f);
}

TEST(PinBuffers, AverageBlockToControl)
{
    // The 32 values form four groups of eight, and each output is the mean of a group: 0 to 7 give
    // 3.5, 8 to 15 give 11.5, 16 to 23 give 19.5. The return value is the mean of the last group,
    // 24 to 31, which is 27.5.
    PinBuffer buffer = InitSilentPinBuffer();
    for (int i = 0; i < 32; ++i)
        buffer.mValues[i] = static_cast<float>(i);
    float out[4] = {};
    EXPECT_FLOAT_EQ(AverageBlockToControl(&buffer, out), 27.5f);
    EXPECT_FLOAT_EQ(out[0], 3.5f);
    EXPECT_FLOAT_EQ(out[1], 11.5f);
    EXPECT_FLOAT_EQ(out[2], 19.5f);

    // A null buffer counts as silence: the output is overwritten with 0, so the 9 must go.
    float untouched[4] = {9, 9, 9, 9};
    EXPECT_EQ(AverageBlockToControl(nullptr, untouched), 0.0f);
    EXPECT_EQ(untouched[0], 0.0f);
}

TEST(PinBuffers, ReaderCountsSaturate)
{
    PinBuffer buffer = InitNullPinBuffer();
    // Removing a reader from a count of 0 leaves it at 0 instead of going negative.
    EXPECT_EQ(RemovePinBufferReader(&buffer), 0);
    EXPECT_EQ(AddPinBufferReader(&buffer), 1);
    EXPECT_EQ(AddPinBufferReader(&buffer), 2);
    EXPECT_EQ(GetPinBufferKind(&buffer), kPinBufferKind_CONTROL);
    EXPECT_EQ(RemovePinBufferReader(&buffer), 1);
    // The shared buffer keeps no count: adding a reader returns 0 and changes nothing.
    EXPECT_EQ(AddPinBufferReader(&kNullPinBuffer), 0);
    EXPECT_EQ(GetPinBufferReaderCount(&kNullPinBuffer), 0);
}
