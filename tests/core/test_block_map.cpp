/*
 * Checks the map between block numbers and their level, type and instance in both directions,
 * against values written out by hand, so a change to the map needs a matching change here. The
 * same block numbers index the record pointers of a ProgramImage, whose layout is checked up to
 * its last byte. The remaining tests run a BlockPool over memory that the test owns: Init takes
 * the arena and leaves nothing free, Reset puts the blocks on offer, and Alloc and Release trade
 * payload pointers that lie behind a 16-byte header in each block.
 */
#include "core/block_map.h"
#include "core/module_type_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <memory>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// One run of consecutive blocks that share a type and level; first and last are both included. The
// instance is the distance from first, so {10, 13, 4, 0} makes block 12 instance 2 of type 4.
struct RangeCase
{
    int first;
    int last;
    int type;
    int level;
};

// Rows must stay in ascending order without gaps, because the test below walks them with a running
// counter. A type may appear at several levels: 49 is blocks 49 to 50 at level 1 and blocks 1164
// to 1167 at level 2.
const RangeCase kRanges[] = {
    {0, 0, 2, 0},        {1, 9, 3, 0},        {10, 13, 4, 0},      {14, 19, 6, 0},      {20, 21, 7, 0},
    {22, 23, 8, 0},      {24, 27, 9, 0},      {28, 29, 13, 0},     {30, 31, 14, 0},     {32, 37, 59, 0},
    {38, 39, 73, 0},     {40, 40, 74, 0},     {41, 41, 75, 0},     {42, 43, 82, 0},     {44, 44, 83, 0},
    {45, 45, 104, 0},    {46, 46, 1, 1},      {47, 47, 45, 1},     {48, 48, 47, 1},     {49, 50, 49, 1},
    {51, 51, 50, 1},     {52, 52, 58, 1},     {53, 53, 62, 1},     {54, 54, 69, 1},     {55, 55, 84, 1},
    {56, 1079, 100, 1},  {1080, 1143, 101, 1}, {1144, 1151, 102, 1}, {1152, 1152, 103, 1}, {1153, 1160, 5, 2},
    {1161, 1163, 33, 2}, {1164, 1167, 49, 2}, {1168, 1168, 51, 2}, {1169, 1169, 55, 2}, {1170, 1170, 62, 2},
    {1171, 1171, 64, 2}, {1172, 1172, 74, 2}, {1173, 1173, 85, 2}, {1174, 1174, 87, 2},
};

} // namespace

TEST(BlockMap, EveryRangeHasItsTypeLevelAndInstances)
{
    int expectedNext = 0;
    for (const RangeCase& range : kRanges)
    {
        SCOPED_TRACE(range.first);
        EXPECT_EQ(range.first, expectedNext); // the ranges cover 0..1174 without gaps
        expectedNext = range.last + 1;
        // Both ends are enough to catch a range that is shifted or has the wrong length; for a
        // range of one block the two are the same number.
        for (int block : {range.first, range.last})
        {
            EXPECT_EQ(GetModuleBlockType(block), range.type);
            EXPECT_EQ(GetModuleBlockLevel(block), range.level);
            // The lookup gives the low byte of the instance. Block 1079 is instance 1023 of its
            // range and reads as 255, so the way back to the block needs the full instance, not
            // this result.
            EXPECT_EQ(GetModuleBlockInstance(block), (block - range.first) & 0xFF);
            // The level, type and full instance lead back to the block.
            EXPECT_EQ(GetModuleBlockId(range.level, range.type, block - range.first), block);
        }
        // One instance past the end must not run on into the next range: type 3 at level 0 has
        // instances 0 to 8, and instance 9 is no block rather than block 10, which is type 4.
        EXPECT_EQ(GetModuleBlockId(range.level, range.type, range.last - range.first + 1), kNoModuleBlock);
    }
    EXPECT_EQ(expectedNext, kModuleBlockCount);
    EXPECT_EQ(kLastKernelBlock, 1174);
}

TEST(BlockMap, SampleInstancesRepeatAsBytes)
{
    // The range starts at block 56, so 311 is instance 255 and 312 is instance 256, whose low byte
    // is 0 again.
    EXPECT_EQ(GetModuleBlockInstance(56), 0);
    EXPECT_EQ(GetModuleBlockInstance(311), 255);
    EXPECT_EQ(GetModuleBlockInstance(312), 0);
    EXPECT_EQ(GetModuleBlockInstance(1079), 255);
}

TEST(BlockMap, LookupsRefuseNumbersOutsideTheMap)
{
    // -1 and kModuleBlockCount are the nearest numbers on either side of the map. Each lookup
    // answers -1, which no row of the map uses as a type, level or instance.
    for (int block : {-1, -1000, kModuleBlockCount, 70000})
    {
        EXPECT_FALSE(IsValidModuleBlockId(block));
        EXPECT_EQ(GetModuleBlockType(block), -1);
        EXPECT_EQ(GetModuleBlockInstance(block), -1);
        EXPECT_EQ(GetModuleBlockLevel(block), -1);
        EXPECT_EQ(GetModuleBlockFirstInputSlot(block), -1);
        EXPECT_EQ(GetModuleBlockRecordOffset(block), -1);
    }
}

TEST(BlockMap, GetModuleBlockId)
{
    struct Case
    {
        int level, type, instance, block;
    };
    // A block of -1 means the combination does not exist. The last rows aim at a later range by
    // distance: 40 + 1132 is 1172, 53 + 1117 is 1170 and 49 + 1115 is 1164, blocks that do have
    // the asked type but at level 2, so the lookup has to stop at the end of the level's own
    // range.
    const Case cases[] = {
        {0, 3, 0, 1},       {0, 3, 8, 9},       {0, 3, 9, -1},   {1, 49, 1, 50},      {2, 49, 3, 1167},
        {2, 87, 0, 1174},   {1, 100, 1023, 1079}, {0, 49, 0, -1}, {1, 100, 1024, -1},  {2, 87, 1, -1},
        {0, 2, 0, 0},       {0, 7, 1, 21},      {1, 62, 0, 53},  {2, 62, 0, 1170},    {2, 74, 0, 1172},
        {3, 2, 0, -1},      {-1, 2, 0, -1},     {0, 2, -1, -1},  {0, 200, 0, -1},     {0, -3, 0, -1},
        {2, 2, 0, -1},      {1, 0, 0, -1},      {0, 3, 100000, -1},
        // The same type again in a later level is not a further instance.
        {0, 74, 1132, -1},  {1, 62, 1117, -1},  {1, 49, 1115, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.level << "/" << c.type << "/" << c.instance);
        EXPECT_EQ(GetModuleBlockId(c.level, c.type, c.instance), c.block);
    }
}

TEST(BlockMap, FirstInputSlotsRunOverTheInputPinCounts)
{
    // Each value is the sum of the input pins of all earlier blocks. Blocks 0 and 1 both start at
    // 0 because block 0 has no inputs, and block 1 has four, so block 2 starts at 4.
    EXPECT_EQ(GetModuleBlockFirstInputSlot(0), 0);
    EXPECT_EQ(GetModuleBlockFirstInputSlot(1), 0);
    EXPECT_EQ(GetModuleBlockFirstInputSlot(2), 4);
    EXPECT_EQ(GetModuleBlockFirstInputSlot(49), 173);
    EXPECT_EQ(GetModuleBlockFirstInputSlot(50), 183);
    EXPECT_EQ(GetModuleBlockFirstInputSlot(53), 193); // the program blocks use slots 0..193
    EXPECT_EQ(GetModuleBlockFirstInputSlot(1174), 397);
    // The last block's start plus its own pins must equal the total, or the slot count and the pin
    // counts have drifted apart.
    EXPECT_EQ(GetModuleBlockFirstInputSlot(1174) + GetModuleInputPinCount(GetModuleBlockType(1174)),
              kModuleInputSlotCount);
}

TEST(ProgramImage, LayoutPlacesEveryRecordAfterThePointerTable)
{
    auto image = std::make_unique<ProgramImage>();
    // The fill makes sure that the null pointers and zero bytes found below were written by the
    // layout and were not there by chance.
    std::memset(image.get(), 0xA5, sizeof(ProgramImage));
    BuildProgramImageLayout(*image);
    uint8_t* const base = reinterpret_cast<uint8_t*>(image.get());

    EXPECT_EQ(sizeof(ProgramImage), 98400u);
    EXPECT_EQ(image->mRecords[0], base + kModuleBlockCount * 8);
    // This record is 40 bytes long, and 98360 + 40 is 98400, so it ends exactly where the image
    // ends.
    EXPECT_EQ(image->mRecords[1152], base + 98360);
    EXPECT_EQ(GetModuleBlockRecordSize(1152), 40);
    for (int block = kFirstKernelBlock; block <= kLastKernelBlock; ++block)
        EXPECT_EQ(image->mRecords[block], nullptr);
    for (int block = 1; block <= kLastProgramBlock; ++block)
    {
        // Records are packed back to back, and sizes that are multiples of 8 keep each start
        // aligned like the one before. One wrong size would shift all later records, hence the
        // assert that stops at the first.
        ASSERT_EQ(image->mRecords[block], image->mRecords[block - 1] + GetModuleBlockRecordSize(block - 1)) << block;
        ASSERT_EQ(GetModuleBlockRecordSize(block) % 8, 0) << block;
    }
    EXPECT_EQ(GetModuleBlockRecordSize(kConnectionsBlock), 672);
    EXPECT_EQ(GetProgramImageConnectionEntries(*image), image->mRecords[kConnectionsBlock] + 32);
    EXPECT_EQ(GetProgramImageRecord(*image, kFirstKernelBlock), nullptr);
    EXPECT_EQ(GetProgramImageRecord(*image, -1), nullptr);

    // Everything after the table is cleared.
    const uint8_t* records = image->mRecordBytes;
    // One flag is gathered over the whole area so that a failure is reported once and not per
    // byte.
    bool allZero = true;
    for (size_t i = 0; i < kProgramImageRecordBytes; ++i)
        allZero = allZero && records[i] == 0;
    EXPECT_TRUE(allZero);
}

namespace
{

struct PoolFixture : testing::Test
{
    static constexpr int kBlockSize = 64;
    // Words of 64 bits give the arena 8-byte alignment. Payload pointers point into this vector,
    // so it must not be resized while a test still uses them.
    std::vector<uint64_t> arena;
    BlockPool pool;

    // Five blocks take 5 * 64 / 8 = 40 words. Init alone offers no block; the pool becomes usable
    // with Reset, which returns how many blocks are free. A failed assert in here leaves this
    // helper but not the test that called it.
    void Make(int inBlocks, int inPoolId = 3)
    {
        arena.assign(static_cast<size_t>(inBlocks) * kBlockSize / 8, 0);
        ASSERT_TRUE(pool.Init(arena.data(), inBlocks, kBlockSize, inPoolId));
        EXPECT_EQ(pool.GetFreeCount(), 0);
        EXPECT_EQ(pool.Reset(), inBlocks);
    }

    // Steps back from a payload to the four 32-bit words of its block's header.
    uint32_t* Header(void* inPayload) { return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(inPayload) - 16); }
};

} // namespace

TEST_F(PoolFixture, OneBlockIsReturnedOnceUntilReleased)
{
    Make(1);
    void* first = pool.Alloc();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.GetFreeCount(), 0);
    EXPECT_TRUE(pool.Release(first));
    EXPECT_FALSE(pool.Release(first)); // twice is refused
    EXPECT_EQ(pool.Alloc(), first);
}

TEST_F(PoolFixture, ResetHandsOutBlocksInOrderWithTheirHeaders)
{
    Make(5, 42);
    for (int i = 0; i < 5; ++i)
    {
        void* payload = pool.Alloc();
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(payload, reinterpret_cast<uint8_t*>(arena.data()) + i * kBlockSize + 16);
        EXPECT_EQ(pool.GetBlockIndex(payload), i);
        // Word 0 packs the next index in bits 0 to 11, the own index in bits 12 to 23, the pool id
        // in bits 24 to 29 and the free flag in bit 30. For block 2 of pool 42 the low 31 bits are
        // 0x2A002FFF.
        const uint32_t word = Header(payload)[0];
        EXPECT_EQ(word & 0xFFF, 4095u);              // no next block
        EXPECT_EQ((word >> 12) & 0xFFF, uint32_t(i)); // own index
        EXPECT_EQ((word >> 24) & 0x3F, 42u);          // pool id
        EXPECT_EQ(word & (1u << 30), 0u);             // not free
        EXPECT_EQ(BlockPool::GetPayloadPoolId(payload), 42);
    }
    EXPECT_EQ(pool.Alloc(), nullptr);
    // Reset takes back blocks that are still handed out, so payload pointers from before it must
    // no longer be used.
    EXPECT_EQ(pool.Reset(), 5);
    EXPECT_EQ(pool.GetFreeCount(), 5);
    EXPECT_EQ(pool.GetBlockIndex(pool.Alloc()), 0);
}

TEST_F(PoolFixture, AllocClearsThePayloadAndKeepsTheUserHeaderWords)
{
    Make(2);
    void* payload = pool.Alloc();
    std::memset(payload, 0x5A, kBlockSize - 16);
    // Words 1 and 3 are left to the user of the block and must survive both Release and the next
    // Alloc, while the 48 payload bytes do not.
    Header(payload)[1] = 0x11111111;
    Header(payload)[3] = 0x33333333;
    ASSERT_TRUE(pool.Release(payload));
    void* again = pool.Alloc();
    // The other block is free too, yet the one released last comes back first.
    ASSERT_EQ(again, payload);
    EXPECT_EQ(Header(again)[1], 0x11111111u);
    EXPECT_EQ(Header(again)[3], 0x33333333u);
    const uint8_t* bytes = static_cast<const uint8_t*>(again);
    for (int i = 0; i < kBlockSize - 16; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(PoolFixture, ReleaseRefusesPointersThatAreNotItsBlocks)
{
    Make(3);
    void* payload = pool.Alloc();
    uint8_t* bytes = static_cast<uint8_t*>(payload);
    EXPECT_FALSE(pool.Release(nullptr));
    EXPECT_FALSE(pool.Release(bytes + 8));                 // inside a block
    EXPECT_FALSE(pool.Release(bytes - 16));                // the header
    // The arena is 192 bytes and this pointer is at offset 208, where the payload of a fourth
    // block would be.
    EXPECT_FALSE(pool.Release(bytes + 3 * kBlockSize));    // past the arena
    EXPECT_FALSE(pool.Release(bytes + kBlockSize));        // a free block
    EXPECT_EQ(pool.GetFreeCount(), 2);
    EXPECT_TRUE(pool.Release(payload));
    EXPECT_EQ(pool.GetFreeCount(), 3);
}

TEST(BlockPool, InitRefusesLayoutsItsHeadersCannotHold)
{
    std::vector<uint64_t> arena(1024);
    BlockPool pool;
    EXPECT_FALSE(pool.Init(nullptr, 4, 64, 0));
    EXPECT_FALSE(pool.Init(arena.data(), 0, 64, 0));
    EXPECT_FALSE(pool.Init(arena.data(), 4096, 16, 0)); // 4095 means "none"
    EXPECT_FALSE(pool.Init(arena.data(), 4, 8, 0));     // smaller than a header
    // 68 is a multiple of 4 but not of 8, whereas 5432 below is 679 * 8 and passes.
    EXPECT_FALSE(pool.Init(arena.data(), 4, 68, 0));
    // The header keeps the pool id in six bits, so 63 is the highest that fits.
    EXPECT_FALSE(pool.Init(arena.data(), 4, 64, 64));
    EXPECT_FALSE(pool.Init(arena.data(), 4, 64, -1));
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_TRUE(pool.Init(arena.data(), 4, 64, 63));
    EXPECT_TRUE(pool.Init(arena.data(), 1, 5432, 2)); // block sizes need only be whole words
}

// A pool over a fresh mapping hands out a never-used block without writing
// it past its header (its pages stay untouched until then), while a block
// used before comes back cleared.
TEST(BlockPool, ANeverUsedBlockOfAZeroedArenaIsGivenUntouchedAndAUsedOneCleared)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    constexpr int kBlocks = 3;
    // With 16 pages per block the header touches just the first page, and a write to the rest of
    // the payload shows up as further resident pages.
    const int blockSize = static_cast<int>(16 * page);
    const size_t bytes = static_cast<size_t>(kBlocks) * static_cast<size_t>(blockSize);
    void* const arena = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(arena, MAP_FAILED);
    BlockPool pool;
    ASSERT_TRUE(pool.Init(arena, kBlocks, blockSize, 5));
    // This is a promise about the arena's contents, which a fresh anonymous mapping keeps because
    // its pages read as zero. Over memory with old data, a first-time block would be handed out
    // uncleared.
    pool.MarkArenaZeroed();
    ASSERT_EQ(pool.Reset(), kBlocks);

    // Counts the resident pages of one block. mincore wants a page-aligned start, so the pointer
    // goes back over the header and is rounded down; the low bit of each result byte tells whether
    // that page is in memory.
    auto residentPages = [&](const void* inPayload) {
        std::vector<unsigned char> pages(16);
        const uintptr_t start = (reinterpret_cast<uintptr_t>(inPayload) - kBlockPoolHeaderBytes) / page * page;
        EXPECT_EQ(mincore(reinterpret_cast<void*>(start), 16 * page, pages.data()), 0);
        int resident = 0;
        for (unsigned char p : pages)
            resident += p & 1;
        return resident;
    };
    // Reset writes no header of a block never handed out.
    for (int block = 0; block < kBlocks; ++block)
        EXPECT_EQ(residentPages(static_cast<uint8_t*>(arena) + static_cast<size_t>(block) * static_cast<size_t>(blockSize)
                                + kBlockPoolHeaderBytes),
                  0)
            << block;
    auto* const first = static_cast<uint8_t*>(pool.Alloc());
    ASSERT_NE(first, nullptr);
    // Must be counted before the payload is read below, since reading a page brings it into memory
    // as well.
    EXPECT_EQ(residentPages(first), 1) << "only the header's page, written by Alloc";
    EXPECT_EQ(first[blockSize - kBlockPoolHeaderBytes - 1], 0);
    EXPECT_EQ(BlockPool::GetPayloadPoolId(first), 5);

    std::memset(first, 0x5A, static_cast<size_t>(blockSize - kBlockPoolHeaderBytes));
    ASSERT_TRUE(pool.Release(first));
    auto* const again = static_cast<uint8_t*>(pool.Alloc());
    ASSERT_EQ(again, first);
    // A step of 509 is shorter than a page, so every page of the block is sampled without testing
    // each byte.
    for (size_t at = 0; at < static_cast<size_t>(blockSize - kBlockPoolHeaderBytes); at += 509)
        ASSERT_EQ(again[at], 0) << at;
    munmap(arena, bytes);
}
