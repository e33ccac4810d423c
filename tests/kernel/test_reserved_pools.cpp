// The kernel's large pools are reserved whole but resident only as far as
// they are used plus a headroom, kept ahead off the audio thread; committing
// never disturbs memory already in use.

#include <gtest/gtest.h>

#include "kernel/delay_memory.h"
#include "kernel/kernel_memory_keeper.h"
#include "kernel/module_instance.h"
#include "platform/system/reserved_memory.h"

#include <chrono>
#include <memory>
#include <thread>

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr size_t kBlockBytes = kDelayPoolBlockBytes;

TEST (ReservedRegion, CommitKeepsContentsAndClipsToTheRegion)
{
    ReservedRegion region;
    ASSERT_TRUE (region.Reserve (10 * ReservedRegion::GetPageBytes() + 1));
    EXPECT_EQ (region.GetSize(), 11 * ReservedRegion::GetPageBytes());
    EXPECT_EQ (region.GetCommittedPrefix(), 0u);

    auto* words = static_cast<int*> (region.GetData());
    words[0] = 1234; // already in use before the commit
    region.CommitPrefix (4 * ReservedRegion::GetPageBytes());
    EXPECT_EQ (words[0], 1234);
    EXPECT_EQ (words[ReservedRegion::GetPageBytes()], 0); // fresh pages read zero
    EXPECT_EQ (region.GetCommittedPrefix(), 4 * ReservedRegion::GetPageBytes());

    region.CommitPrefix (2 * ReservedRegion::GetPageBytes()); // never shrinks
    EXPECT_EQ (region.GetCommittedPrefix(), 4 * ReservedRegion::GetPageBytes());
    region.CommitPrefix (1000 * ReservedRegion::GetPageBytes());
    EXPECT_EQ (region.GetCommittedPrefix(), region.GetSize());
    region.Commit (region.GetSize() - 4, 1000); // clipped, no fault past the end
    EXPECT_FALSE (ReservedRegion().Reserve (0));
}

TEST (DelayBlockPool, ResidentUpToItsHighestRunPlusTheHeadroomWithEveryBlockAvailable)
{
    auto pool = std::make_unique<DelayBlockPool>();
    ASSERT_TRUE (pool->HasMemory());
    const size_t headroom = DelayBlockPool::kCommitHeadroomBlocks * kBlockBytes;
    EXPECT_EQ (pool->GetCommittedBytes(), headroom);
    EXPECT_EQ (pool->GetFreeBlockCount(), kDelayPoolBlockCount); // capacity kept

    float* const first = pool->AllocateBlocks (3000); // runs past the headroom
    ASSERT_NE (first, nullptr);
    first[0] = 7.0f;
    first[3000 * kDelayPoolBlockWords - 1] = 9.0f;
    pool->KeepCommitted();
    EXPECT_EQ (pool->GetCommittedBytes(), (3000 + DelayBlockPool::kCommitHeadroomBlocks) * kBlockBytes);
    EXPECT_EQ (first[0], 7.0f);
    EXPECT_EQ (first[3000 * kDelayPoolBlockWords - 1], 9.0f);

    // The whole pool can still be handed out, and freed runs come back zeroed.
    float* const rest = pool->AllocateBlocks (kDelayPoolBlockCount - 3000);
    ASSERT_NE (rest, nullptr);
    pool->KeepCommitted();
    EXPECT_EQ (pool->GetCommittedBytes(), kDelayPoolStorageBytes);
    EXPECT_TRUE (pool->FreeBlocks (first, 3000));
    float* const again = pool->AllocateBlocks (1);
    ASSERT_EQ (again, first);
    EXPECT_EQ (again[0], 0.0f);
}

TEST (ModuleInstancePools, LargePoolsKeepOneFreeBlockResidentAheadOfUse)
{
    ModuleInstancePools pools;
    ASSERT_TRUE (CreateModuleInstancePools (&pools));
    const int plate = GetModuleInstancePoolIndex (kModuleTypeId_PLATE_REVERB);
    ASSERT_GE (plate, 0);
    const size_t plateBlock = static_cast<size_t> (pools.mPools[plate]->GetBlockSize());
    const size_t before = GetModuleInstancePoolCommittedBytes (&pools);
    EXPECT_LT (before, GetModuleInstancePoolBytes() / 2) << "the pools are not resident whole";

    KernelMemoryKeeper keeper;
    keeper.Start (&pools, nullptr);
    ModuleInstance* const a = AllocateModuleInstance (&pools, kModuleTypeId_PLATE_REVERB);
    ASSERT_NE (a, nullptr);
    // The keeper's own timer brings the next block in; nobody signals it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (GetModuleInstancePoolCommittedBytes (&pools) < before + plateBlock
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_EQ (GetModuleInstancePoolCommittedBytes (&pools), before + plateBlock);
    keeper.Stop();

    // Every block of the pool is still there to take.
    int taken = 1;
    while (AllocateModuleInstance (&pools, kModuleTypeId_PLATE_REVERB) != nullptr)
        ++taken;
    EXPECT_EQ (taken, pools.mPools[plate]->GetBlockCount());
    DestroyModuleInstancePools (&pools);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
