// The kernel's large pools are reserved whole but resident only as far as
// they are used plus a headroom, kept ahead off the audio thread; committing
// never disturbs memory already in use.

#include <gtest/gtest.h>

#include "core/delay_memory.h"
#include "kernel/kernel_memory_keeper.h"
#include "core/module_instance.h"
#include "platform/system/reserved_memory.h"
#include "support/resident_pages.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sys/mman.h>
#include <vector>
#include <memory>
#include <thread>

namespace CORVANE_ZELKO_NUVO {
namespace {

using test::ResidentBytes;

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

    // A run past what is resident is refused, not faulted in; once
    // announced it is handed out.
    EXPECT_EQ (pool->AllocateBlocks (3000), nullptr);
    pool->Prepare (3000);
    float* const first = pool->AllocateBlocks (3000);
    ASSERT_NE (first, nullptr);
    first[0] = 7.0f;
    first[3000 * kDelayPoolBlockWords - 1] = 9.0f;
    pool->KeepCommitted();
    EXPECT_EQ (pool->GetCommittedBytes(), (3000 + DelayBlockPool::kCommitHeadroomBlocks) * kBlockBytes);
    EXPECT_EQ (first[0], 7.0f);
    EXPECT_EQ (first[3000 * kDelayPoolBlockWords - 1], 9.0f);

    // The whole pool can still be handed out, and freed runs come back zeroed.
    pool->Prepare (kDelayPoolBlockCount);
    float* const rest = pool->AllocateBlocks (kDelayPoolBlockCount - 3000);
    ASSERT_NE (rest, nullptr);
    pool->KeepCommitted();
    EXPECT_EQ (pool->GetCommittedBytes(), kDelayPoolStorageBytes);
    EXPECT_TRUE (pool->FreeBlocks (first, 3000));
    float* const again = pool->AllocateBlocks (1);
    ASSERT_EQ (again, first);
    EXPECT_EQ (again[0], 0.0f);
}

bool IsResident (const void* inData, size_t inBytes)
{
    const size_t page = ReservedRegion::GetPageBytes();
    const uintptr_t start = reinterpret_cast<uintptr_t> (inData) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t> (inData) + inBytes + page - 1) / page * page;
    return ResidentBytes (inData, inBytes) == end - start;
}

TEST (ModuleInstancePools, APlateBlockIsHandedOutOnlyOnceAnnouncedAndResident)
{
    ModuleInstancePools pools;
    ASSERT_TRUE (CreateModuleInstancePools (&pools));
    const int plate = GetModuleInstancePoolIndex (kModuleTypeId_PLATE_REVERB);
    ASSERT_GE (plate, 0);
    BlockPool& blocks = *pools.mPools[plate];
    const size_t plateBlock = static_cast<size_t> (blocks.GetBlockSize());
    const size_t before = GetModuleInstancePoolCommittedBytes (&pools);
    EXPECT_LT (before, GetModuleInstancePoolBytes() / 2) << "the pools are not resident whole";
    EXPECT_EQ (pools.mRegions[plate]->GetCommittedPrefix(), 0u) << "no spare plate block";

    // Not announced: refused rather than faulting its pages in on the audio thread.
    EXPECT_EQ (AllocateModuleInstance (&pools, kModuleTypeId_PLATE_REVERB), nullptr);
    PrepareModuleInstances (&pools, kModuleTypeId_PLATE_REVERB, 1);
    ModuleInstance* const a = AllocateModuleInstance (&pools, kModuleTypeId_PLATE_REVERB);
    ASSERT_NE (a, nullptr);
    EXPECT_TRUE (IsResident (a, plateBlock - kBlockPoolHeaderBytes));
    EXPECT_EQ (AllocateModuleInstance (&pools, kModuleTypeId_PLATE_REVERB), nullptr);

    // A block given back is taken again without a new announcement.
    ASSERT_TRUE (ReleaseModuleBlock (&pools, a));
    ModuleInstance* const again = AllocateModuleInstance (&pools, kModuleTypeId_PLATE_REVERB);
    EXPECT_EQ (again, a);

    // The keeper keeps what was handed out and adds no spare.
    KernelMemoryKeeper keeper;
    keeper.Start (&pools, nullptr);
    keeper.Stop();
    EXPECT_EQ (pools.mRegions[plate]->GetCommittedPrefix(), plateBlock);

    // Every block of the pool can still be had.
    PrepareModuleInstances (&pools, kModuleTypeId_PLATE_REVERB, blocks.GetBlockCount());
    int taken = 1;
    while (AllocateModuleInstance (&pools, kModuleTypeId_PLATE_REVERB) != nullptr)
        ++taken;
    EXPECT_EQ (taken, blocks.GetBlockCount());
    // The slicer's single block is handed out with only its head resident:
    // its recording buffers follow the rate (the kernel commits them).
    const int slicer = GetModuleInstancePoolIndex (kModuleTypeId_BEAT_REPEATER);
    ModuleInstance* const repeater = AllocateModuleInstance (&pools, kModuleTypeId_BEAT_REPEATER);
    ASSERT_NE (repeater, nullptr);
    EXPECT_EQ (pools.mRegions[slicer]->GetCommittedPrefix(), static_cast<size_t> (kBeatRepeaterResidentHeadBytes));
    EXPECT_EQ (ResidentBytes (repeater, static_cast<size_t> (pools.mPools[slicer]->GetBlockSize() - kBlockPoolHeaderBytes)),
               static_cast<size_t> (kBeatRepeaterResidentHeadBytes));
    CommitModuleInstanceBytes (&pools, repeater, 1u << 20, 8192);
    EXPECT_TRUE (IsResident (reinterpret_cast<uint8_t*> (repeater) + (1u << 20), 8192));
    DecommitModuleInstanceBytes (&pools, repeater, 0, 1u << 22); // the head is kept
    EXPECT_EQ (ResidentBytes (repeater, 1u << 22), static_cast<size_t> (kBeatRepeaterResidentHeadBytes));
    DestroyModuleInstancePools (&pools);
}

TEST (ModuleInstancePools, TheInsertEffectPoolStartsInItsBlocksHeadsAndGrowsToWhatIsAnnounced)
{
    ModuleInstancePools pools;
    ASSERT_TRUE (CreateModuleInstancePools (&pools, true));
    BlockPool& blocks = *pools.mPools[kInsertEffectInstancePool];
    const size_t blockBytes = static_cast<size_t> (blocks.GetBlockSize());
    const size_t page = ReservedRegion::GetPageBytes();
    const void* const arena = pools.mArenas[kInsertEffectInstancePool];
    const size_t poolBytes = blockBytes * static_cast<size_t> (blocks.GetBlockCount());
    EXPECT_LE (ResidentBytes (arena, poolBytes), 2 * page * static_cast<size_t> (blocks.GetBlockCount()));
    ASSERT_LE (kBlockPoolHeaderBytes + GetModuleInstanceBytes (kModuleTypeId_BYPASS), kInsertEffectHeadBytes);
    EXPECT_EQ (GetModuleInstanceBytes (kModuleTypeId_COMPRESSOR), GetModuleInstancePayloadBytes (kInsertEffectInstancePool));

    // Pass-throughs fit every block's head; a whole-block effect is refused
    // until announced, and its refusal asks the keeper for it.
    std::vector<ModuleInstance*> passes;
    while (ModuleInstance* const pass = AllocateModuleInstance (&pools, kModuleTypeId_BYPASS))
        passes.push_back (pass);
    EXPECT_EQ (static_cast<int> (passes.size()), blocks.GetBlockCount());
    ASSERT_TRUE (ReleaseModuleBlock (&pools, passes.back()));
    EXPECT_EQ (AllocateModuleInstance (&pools, kModuleTypeId_COMPRESSOR), nullptr);
    KeepModulePoolsCommitted (&pools);
    ModuleInstance* const compressor = AllocateModuleInstance (&pools, kModuleTypeId_COMPRESSOR);
    ASSERT_EQ (compressor, passes.back());
    EXPECT_TRUE (IsResident (compressor, blockBytes - kBlockPoolHeaderBytes));
    EXPECT_EQ (ResidentBytes (arena, poolBytes), (poolBytes + page - 1) / page * page);

    // A block comes back cleared as far as its next instance reaches.
    auto* const bytes = reinterpret_cast<uint8_t*> (compressor);
    std::fill (bytes + sizeof (ModuleInstance), bytes + blockBytes - kBlockPoolHeaderBytes, uint8_t { 0x5a });
    ASSERT_TRUE (ReleaseModuleBlock (&pools, compressor));
    ModuleInstance* const pass = AllocateModuleInstance (&pools, kModuleTypeId_BYPASS);
    ASSERT_EQ (pass, compressor);
    const size_t passBytes = static_cast<size_t> (GetModuleInstanceBytes (kModuleTypeId_BYPASS));
    EXPECT_EQ (GetModuleInstanceType (pass), kModuleTypeId_BYPASS);
    EXPECT_EQ (std::count (bytes + sizeof (ModuleInstance), bytes + passBytes, uint8_t { 0x5a }), 0);
    ASSERT_TRUE (ReleaseModuleBlock (&pools, pass));
    ModuleInstance* const again = AllocateModuleInstance (&pools, kModuleTypeId_DISTORTION);
    ASSERT_EQ (again, compressor);
    EXPECT_EQ (std::count (bytes + sizeof (ModuleInstance), bytes + blockBytes - kBlockPoolHeaderBytes, uint8_t { 0x5a }), 0);
    DestroyModuleInstancePools (&pools);

    // Announced first, the effect is handed out without a keeper round.
    ModuleInstancePools announced;
    ASSERT_TRUE (CreateModuleInstancePools (&announced, true));
    PrepareModuleInstances (&announced, kModuleTypeId_DELAY, 1);
    EXPECT_NE (AllocateModuleInstance (&announced, kModuleTypeId_DELAY), nullptr);
    DestroyModuleInstancePools (&announced);
}

class DelayArenaResidency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (mTable->HasMemory());
        ASSERT_TRUE (mTable->Setup (mGlobals.get()));
    }

    // Takes a slot and checks that its whole line is resident.
    int32_t Take (int32_t inType, int32_t inGroup)
    {
        const int32_t slot = mTable->Allocate (inType, inGroup, 100);
        if (slot >= 0)
        {
            const DelaySlotRecord* const record = mTable->GetSlotRecord (slot);
            EXPECT_TRUE (IsResident (record->mBuffer, static_cast<size_t> (record->mCapacity) * sizeof (float)))
                << "type " << inType << " group " << inGroup;
        }
        return slot;
    }

    std::unique_ptr<KernelGlobals> mGlobals = std::make_unique<KernelGlobals>();
    std::unique_ptr<DelaySlotTable> mTable = std::make_unique<DelaySlotTable>();
};

TEST_F (DelayArenaResidency, AFreshTableHoldsOnlyItsReservesAndHandsOutResidentLines)
{
    const size_t reserves = 2 * kDelayLongBufferBytes + 4 * kDelayShortBufferBytes + 8 * 16384 * sizeof (float);
    EXPECT_EQ (mTable->GetResidentBytes(), reserves);
    EXPECT_LE (ResidentBytes (mTable->GetArena(), kDelayArenaBytes), reserves + 8 * ReservedRegion::GetPageBytes());

    // Nothing announced: one delay, one chorus and one reverb come from the
    // reserves; the next delay is refused, not faulted in.
    for (int k = 0; k < 2; ++k)
        EXPECT_GE (Take (kDelaySlotType_LONG, 5), 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_GE (Take (kDelaySlotType_SHORT, 5), 0);
    for (int k = 0; k < 8; ++k)
        EXPECT_GE (Take (kDelaySlotType_REVERB, 5), 0);
    EXPECT_EQ (mTable->Allocate (kDelaySlotType_LONG, 5, 100), -1);
    EXPECT_EQ (mTable->Allocate (kDelaySlotType_REVERB, 5, 100), -1);
    EXPECT_FALSE (mTable->IsGroupResident (5));

    // The refusal asked for the group's own lines; the keeper's round brings
    // them and renews the reserves beyond what is in use.
    KernelMemoryKeeper keeper;
    keeper.Start (nullptr, nullptr, mTable.get());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (! mTable->IsGroupResident (5) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    keeper.Stop();
    EXPECT_TRUE (mTable->IsGroupResident (5));
    EXPECT_GE (Take (kDelaySlotType_LONG, 5), 0);
    EXPECT_GE (Take (kDelaySlotType_REVERB, 5), 0);
}

// The kernel's table and pool keep no reserve or headroom until something is
// announced or refused: a project without delays holds none of their memory.
TEST (DelayMemoryOnceAnnounced, NothingIsResidentUntilAnnouncedOrAskedForAndThenAsFromTheStart)
{
    auto globals = std::make_unique<KernelGlobals>();
    auto table = std::make_unique<DelaySlotTable> (DelayReserve::kOnceAnnounced);
    auto pool = std::make_unique<DelayBlockPool> (DelayReserve::kOnceAnnounced);
    ASSERT_TRUE (table->Setup (globals.get()));
    ASSERT_TRUE (pool->HasMemory());
    EXPECT_EQ (table->GetResidentBytes(), 0u);
    EXPECT_EQ (ResidentBytes (table->GetArena(), kDelayArenaBytes), 0u);
    EXPECT_EQ (pool->GetCommittedBytes(), 0u);
    EXPECT_EQ (ResidentBytes (pool->GetStorage(), kDelayPoolBytes), 0u) << "nor the blocks' status words";

    // Unannounced: refused, not faulted in; the refusals ask for the reserve
    // (and the group's lines), which the keeper's round brings.
    EXPECT_EQ (table->Allocate (kDelaySlotType_REVERB, 0, 100), -1);
    EXPECT_EQ (table->Allocate (kDelaySlotType_LONG, 4, 100), -1);
    EXPECT_EQ (pool->AllocateBlocks (1), nullptr);
    KernelMemoryKeeper keeper;
    keeper.Start (nullptr, pool.get(), table.get());
    keeper.Stop();
    EXPECT_TRUE (table->IsGroupResident (4));
    EXPECT_EQ (pool->GetCommittedBytes(), DelayBlockPool::kCommitHeadroomBlocks * kBlockBytes);
    for (int k = 0; k < DelaySlotTable::kReserveReverbBuffers; ++k)
        EXPECT_GE (table->Allocate (kDelaySlotType_REVERB, 0, 100), 0);
    EXPECT_GE (table->Allocate (kDelaySlotType_LONG, 4, 100), 0);
    EXPECT_NE (pool->AllocateBlocks (1), nullptr);

    // Announced: resident at once, before any bind, for each shared set.
    auto announced = std::make_unique<DelaySlotTable> (DelayReserve::kOnceAnnounced);
    auto announcedPool = std::make_unique<DelayBlockPool> (DelayReserve::kOnceAnnounced);
    ASSERT_TRUE (announced->Setup (globals.get()));
    announced->PrepareFor (0, 4, 8, 8); // beyond the group's own lines: overflow
    announcedPool->Prepare (300);
    for (int k = 0; k < 4; ++k)
        EXPECT_GE (announced->Allocate (kDelaySlotType_LONG, 0, 100), 0) << k;
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_GE (announced->Allocate (kDelaySlotType_SHORT, 0, 100), 0) << k;
        EXPECT_GE (announced->Allocate (kDelaySlotType_REVERB, 0, 100), 0) << k;
    }
    EXPECT_NE (announcedPool->AllocateBlocks (300), nullptr);
    EXPECT_GE (announcedPool->GetCommittedBytes(), (300 + DelayBlockPool::kCommitHeadroomBlocks) * kBlockBytes);
}

TEST_F (DelayArenaResidency, AnnouncedEffectsFindTheirLinesResidentAndTheCapacityIsKept)
{
    // A project load announces its effects one after the other before any
    // is bound: their needs add up.
    struct Case { int group, longLines, shortLines, reverbLines; };
    const Case load[] = { { 0, 2, 0, 0 }, { 0, 2, 0, 0 }, { 0, 0, 0, 8 }, { 3, 0, 4, 0 }, { 3, 0, 4, 0 },
                          { 9, 0, 0, 8 }, { 12, 2, 4, 8 } };
    for (const Case& c : load)
        mTable->PrepareFor (c.group, c.longLines, c.shortLines, c.reverbLines);
    for (const Case& c : load)
    {
        for (int k = 0; k < c.longLines; ++k)
            EXPECT_GE (Take (kDelaySlotType_LONG, c.group), 0) << "group " << c.group;
        for (int k = 0; k < c.shortLines; ++k)
            EXPECT_GE (Take (kDelaySlotType_SHORT, c.group), 0) << "group " << c.group;
        for (int k = 0; k < c.reverbLines; ++k)
            EXPECT_GE (Take (kDelaySlotType_REVERB, c.group), 0) << "group " << c.group;
    }
    EXPECT_FALSE (mTable->IsGroupResident (9)) << "a reverb needs no group lines";
    EXPECT_LT (mTable->GetResidentBytes(), kDelayArenaBytes / 4);

    // Every line the table has can still be had once announced.
    auto table = std::make_unique<DelaySlotTable>();
    ASSERT_TRUE (table->Setup (mGlobals.get()));
    for (int g = 0; g < kDelayGroupCount; ++g)
        table->PrepareFor (g, 2, 4, 0);
    table->PrepareFor (0, 2 * 19, 4 * 19, 0);
    int longs = 0, shorts = 0;
    while (table->Allocate (kDelaySlotType_LONG, 0, 100) >= 0)
        ++longs;
    for (int g = 1; g < kDelayGroupCount; ++g)
        for (int k = 0; k < 2; ++k)
            longs += table->Allocate (kDelaySlotType_LONG, g, 100) >= 0;
    EXPECT_EQ (longs, kDelayGroupCount * kDelayLongBuffersPerGroup + kDelayOverflowLongBuffers);
    for (int s = 0; s < kDelaySlotCount; ++s)
        table->Release (s);
    while (table->Allocate (kDelaySlotType_SHORT, 0, 100) >= 0)
        ++shorts;
    EXPECT_EQ (shorts, kDelayShortBuffersPerGroup + kDelayOverflowShortBuffers);
    for (int s = 0; s < kDelaySlotCount; ++s)
        table->Release (s);
    for (int r = 0; r < kDelayReverbBufferCount / 8; ++r)
        table->PrepareFor (r % kDelayGroupCount, 0, 0, 8);
    int reverbs = 0;
    while (table->Allocate (kDelaySlotType_REVERB, 1, 100) >= 0)
        ++reverbs;
    EXPECT_EQ (reverbs, kDelayReverbBufferCount);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
