// What the kernel tells the GUI during a block is staged (at most 1024
// records of at most 268 bytes) and pushed into the kernel-to-GUI ring at the
// end of the block; records the ring refuses stay in front, in order.

#include "recording_kernel.h"

#include <gtest/gtest.h>

#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

class KernelStaging : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sKernel = MakeRecordingKernel().release(); }
    static void TearDownTestSuite() { delete sKernel; sKernel = nullptr; }

    void SetUp() override
    {
        ASSERT_NE (sKernel, nullptr);
        kernel = sKernel;
        DrainGui();
        kernel->FlushMessages();
        DrainGui();
        ASSERT_EQ (kernel->GetStagedCount(), 0);
    }

    bool Stage (int inTag)
    {
        KernelMessage* record = kernel->StageMessage (12);
        if (record == nullptr)
            return false;
        record->words[0] = 12;
        record->words[1] = static_cast<int32_t> (MakeKernelMessageHeader (kKernelMessageType_KERNEL_EVENT, 1, 0, 0));
        record->words[2] = inTag;
        return true;
    }

    std::vector<int> DrainGui()
    {
        std::vector<int> tags;
        KernelMessage message;
        while (kernel->GetProxy().PopToGui (message))
            tags.push_back (message.words[2]);
        return tags;
    }

    // Leaves exactly inFree slots of the kernel-to-GUI ring free.
    void FillGuiRing (int inFree)
    {
        for (int i = 0; i < AudioKernelProxy::kKernelToGuiSlots - inFree; ++i)
            ASSERT_TRUE (kernel->GetProxy().PostKernelEventToGui (1, 0, 0));
    }

    static RecordingKernel* sKernel;
    RecordingKernel* kernel = nullptr;
};

RecordingKernel* KernelStaging::sKernel = nullptr;

TEST_F (KernelStaging, TakesAtMost1024RecordsAndFlushesThemAll)
{
    for (int i = 0; i < kMaxStagedMessages; ++i)
        ASSERT_TRUE (Stage (i)) << i;
    EXPECT_FALSE (Stage (1024));
    kernel->FlushMessages();
    const std::vector<int> tags = DrainGui();
    ASSERT_EQ (tags.size(), 1024u);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ (tags[static_cast<size_t> (i)], i);
    EXPECT_EQ (kernel->GetStagedCount(), 0);
}

TEST_F (KernelStaging, RecordsUpTo268BytesAreZeroFilled)
{
    KernelMessage* record = kernel->StageMessage (268);
    ASSERT_NE (record, nullptr);
    for (int w = 0; w < KernelMessage::kWordCount; ++w)
        ASSERT_EQ (record->words[w], 0);
    EXPECT_EQ (kernel->StageMessage (269), nullptr);
    EXPECT_EQ (kernel->StageMessage (1u << 31), nullptr);
    EXPECT_EQ (kernel->GetStagedCount(), 1);
    record->words[0] = 8;
    record->words[1] = 90;
}

TEST_F (KernelStaging, RefusedRecordsStayInFrontOfTheNextBlocks)
{
    FillGuiRing (1);
    Stage (0xA);
    Stage (0xB);
    Stage (0xC);
    kernel->Render(); // flush at the end of the block: only A fits
    ASSERT_EQ (kernel->GetStagedCount(), 2);
    EXPECT_EQ (kernel->GetStagedMessage (0)->words[2], 0xB);
    EXPECT_EQ (kernel->GetStagedMessage (1)->words[2], 0xC);
    std::vector<int> tags = DrainGui();
    EXPECT_EQ (tags.back(), 0xA);

    Stage (0xD);
    kernel->Render();
    EXPECT_EQ (DrainGui(), (std::vector<int> { 0xB, 0xC, 0xD }));
    EXPECT_EQ (kernel->GetStagedCount(), 0);
}

TEST_F (KernelStaging, KeptRecordsCountAgainstTheLimit)
{
    FillGuiRing (0);
    Stage (1);
    Stage (2);
    kernel->FlushMessages();
    ASSERT_EQ (kernel->GetStagedCount(), 2);
    int staged = 0;
    while (Stage (100 + staged))
        ++staged;
    EXPECT_EQ (staged, kMaxStagedMessages - 2);
}

TEST_F (KernelStaging, ARecordHoldingTheRingMarkerIsDroppedNotKept)
{
    Stage (1);
    Stage (kKernelMessageEmptyMarker);
    Stage (3);
    kernel->FlushMessages();
    EXPECT_EQ (kernel->GetStagedCount(), 0);
    EXPECT_EQ (DrainGui(), (std::vector<int> { 1, 3 }));
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
