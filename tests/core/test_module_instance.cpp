/*
 * Checks how module instances get their memory and their first contents. An instance is taken from
 * one of seven fixed-size pools chosen by its type, its pins are set to their idle state, a bind
 * attaches it to a record and the globals, and a release returns its block. The last test covers
 * the other half of a bind, the runtime record, whose header is filled from a block number.
 * Refused calls are checked through the panic log, which outlives a single test, so the tests
 * compare its count with a value read beforehand.
 */
#include "core/module_instance.h"
#include "core/pin_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// Gives each test its own full set of pools, so a test may leave blocks taken when it ends:
// destroying the pools takes the blocks with them.
class ModulePoolsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(CreateModuleInstancePools(&mPools)); }
    void TearDown() override { DestroyModuleInstancePools(&mPools); }

    int FreeCount(int inPool) const { return mPools.mPools[inPool]->GetFreeCount(); }

    ModuleInstancePools mPools;
};

// Returns the latest panic, so it must be called straight after the call under test, before
// anything else can log one.
KernelPanicEntry Newest()
{
    KernelPanicEntry entry;
    EXPECT_EQ(ReadRecentKernelPanics(&entry, 1), 1);
    return entry;
}

} // namespace

TEST_F(ModulePoolsTest, SevenPoolsWithTheirLayout)
{
    // Indexed by pool number. The counts are limits on how many modules can exist at once, 727
    // blocks in total.
    const int expectedCounts[] = {208, 64, 211, 203, 36, 4, 1};
    size_t bytes = 0;
    for (int pool = 0; pool < kModuleInstancePoolCount; ++pool)
    {
        ASSERT_NE(mPools.mPools[pool], nullptr);
        EXPECT_EQ(mPools.mPools[pool]->GetPoolId(), pool);
        EXPECT_EQ(mPools.mPools[pool]->GetBlockCount(), expectedCounts[pool]);
        EXPECT_EQ(FreeCount(pool), expectedCounts[pool]);
        EXPECT_EQ(kModuleInstancePoolLayouts[pool].mBlockBytes % 16, 0);
        // The total is built from the live pools and then compared with the figure the kernel
        // reports, so a pool whose real size drifts from the layout table is noticed.
        bytes += static_cast<size_t>(mPools.mPools[pool]->GetBlockSize()) * expectedCounts[pool];
    }
    EXPECT_EQ(bytes, GetModuleInstancePoolBytes());
    // Block sizes are rounded up to 16 bytes.
    EXPECT_EQ(kModuleInstancePoolLayouts[2].mBlockBytes, 5440);
    // Both figures are exact multiples of 16: 340 times 16 is 5440, and 541413 times 16 is
    // 8662608.
    EXPECT_EQ(kModuleInstancePoolLayouts[5].mBlockBytes, 8662608);

    // Destroying sets the pool pointers to null, and that is what lets a second call, or the
    // fixture's TearDown, run without freeing anything twice.
    DestroyModuleInstancePools(&mPools);
    DestroyModuleInstancePools(&mPools); // twice is harmless
    for (BlockPool* pool : mPools.mPools)
        EXPECT_EQ(pool, nullptr);
    // Shows that the same structure can be filled again after a destroy. TearDown then frees this
    // second set.
    ASSERT_TRUE(CreateModuleInstancePools(&mPools));
}

TEST_F(ModulePoolsTest, TypesComeFromTheirProcessGroup)
{
    struct Case
    {
        int32_t mType;
        int32_t mPool;
    };
    // A pool number of -1 marks a type that has no instance of its own. The last three rows are
    // bare ids, and the negative one must be refused without being used as an index.
    const Case cases[] = {{kModuleTypeId_OSCILLATOR, 0},   {kModuleTypeId_SAMPLE_PLAYER, 0},
                          {kModuleTypeId_SPRING_MASS, 0},  {kModuleTypeId_KEY_TRIGG, 1},
                          {kModuleTypeId_EFFECT, 1},       {kModuleTypeId_CV_MODULATOR, 1},
                          {kModuleTypeId_ENVELOPE, 2},     {kModuleTypeId_MIXER20, 2},
                          {kModuleTypeId_KEYBOARD, 3},     {kModuleTypeId_LFO, 3},
                          {kModuleTypeId_STEREO_FILTER, 3}, {kModuleTypeId_REVERB2, 4},
                          {kModuleTypeId_CHORUS, 4},       {kModuleTypeId_PARAM_EQ10, 4},
                          {kModuleTypeId_PLATE_REVERB, 5}, {kModuleTypeId_BEAT_REPEATER, 6},
                          {kModuleTypeId_PROGRAM_HEADER, -1}, {kModuleTypeId_SAMPLE_ZONE, -1},
                          {kModuleTypeId_CONNECTIONS, -1}, {71, -1},
                          {127, -1},                       {-3, -1}};
    // A plate block is handed out once announced (made resident).
    PrepareModuleInstances(&mPools, kModuleTypeId_PLATE_REVERB, 1);
    // Each block goes back before the next type is tried, so the single block of pool 6 and the
    // one prepared plate block are enough.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mType);
        EXPECT_EQ(GetModuleInstancePoolIndex(c.mType), c.mPool);
        ModuleInstance* const instance = AllocateModuleInstance(&mPools, c.mType);
        if (c.mPool < 0)
        {
            EXPECT_EQ(instance, nullptr);
            continue;
        }
        ASSERT_NE(instance, nullptr);
        // The pool number is found from the instance pointer alone. A release depends on this, as
        // its caller names neither the type nor the pool.
        EXPECT_EQ(BlockPool::GetPayloadPoolId(instance), c.mPool);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(instance) % 16, 0u);
        EXPECT_EQ(GetModuleInstanceType(instance), c.mType);
        EXPECT_TRUE(ReleaseModuleBlock(&mPools, instance));
    }
}

TEST_F(ModulePoolsTest, ExhaustRefuseReleaseReuse)
{
    std::vector<ModuleInstance*> taken;
    std::set<ModuleInstance*> distinct;
    // Takes every block of pool 1. The set catches a block that is handed out twice, which a count
    // of successes would miss.
    for (int i = 0; i < 64; ++i)
    {
        ModuleInstance* const instance = AllocateModuleInstance(&mPools, kModuleTypeId_KEY_TRIGG);
        ASSERT_NE(instance, nullptr);
        EXPECT_TRUE(distinct.insert(instance).second);
        taken.push_back(instance);
    }
    // The limit belongs to the pool and not to the type: 64 KEY_TRIGG instances leave no room for
    // an EFFECT, which shares pool 1.
    EXPECT_EQ(AllocateModuleInstance(&mPools, kModuleTypeId_EFFECT), nullptr);
    EXPECT_EQ(FreeCount(1), 0);

    ModuleInstance* const back = taken[17];
    // Dirties the block, so the later check for zero proves that it is cleared between two users.
    back->mFlags = 0xFFFFFFFFu;
    ASSERT_TRUE(ReleaseModuleBlock(&mPools, back));
    ModuleInstance* const again = AllocateModuleInstance(&mPools, kModuleTypeId_FAKE_SOURCE);
    // With the pool drained, the block just released is the one block free, so the next request
    // must return that very address, though for another type.
    EXPECT_EQ(again, back);
    EXPECT_EQ(again->mFlags, 0u); // the block was cleared
    EXPECT_EQ(GetModuleInstanceType(again), kModuleTypeId_FAKE_SOURCE);
    EXPECT_EQ(AllocateModuleInstance(&mPools, kModuleTypeId_KEY_TRIGG), nullptr);

    // The single BeatRepeater block.
    ModuleInstance* const repeater = AllocateModuleInstance(&mPools, kModuleTypeId_BEAT_REPEATER);
    ASSERT_NE(repeater, nullptr);
    EXPECT_EQ(AllocateModuleInstance(&mPools, kModuleTypeId_BEAT_REPEATER), nullptr);
    // The refusal above left the pool usable: after the release the same block can be taken again.
    EXPECT_TRUE(ReleaseModuleBlock(&mPools, repeater));
    EXPECT_EQ(AllocateModuleInstance(&mPools, kModuleTypeId_BEAT_REPEATER), repeater);
}

TEST_F(ModulePoolsTest, BadReleasesAreRefused)
{
    ModuleInstance* const instance = AllocateModuleInstance(&mPools, kModuleTypeId_OSCILLATOR);
    ASSERT_NE(instance, nullptr);
    // Read after the allocation, so the difference at the end counts just the four refused
    // releases.
    const uint64_t before = GetKernelPanicCount();

    ASSERT_TRUE(ReleaseModuleBlock(&mPools, instance));
    EXPECT_FALSE(ReleaseModuleBlock(&mPools, instance)); // twice
    EXPECT_EQ(Newest().mCode, kKernelPanicCode_MODULE);

    alignas(16) uint8_t stack[64] = {};
    // This address is correctly aligned and has 16 bytes of the test's own memory in front of it,
    // so it has to be refused for lying outside the pools and not for its alignment.
    EXPECT_FALSE(ReleaseModuleBlock(&mPools, reinterpret_cast<ModuleInstance*>(stack + 16)));
    // Eight bytes into a real block: inside a pool, but not at the start of a block.
    EXPECT_FALSE(ReleaseModuleBlock(&mPools, reinterpret_cast<ModuleInstance*>(reinterpret_cast<uint8_t*>(instance) + 8)));
    EXPECT_FALSE(ReleaseModuleBlock(&mPools, nullptr));
    EXPECT_EQ(GetKernelPanicCount(), before + 4);
    // The first release counts and the repeated one must not, otherwise this would read 209.
    EXPECT_EQ(FreeCount(0), 208);

    // Still one block per allocation.
    ModuleInstance* const a = AllocateModuleInstance(&mPools, kModuleTypeId_OSCILLATOR);
    // If the repeated release had queued the block twice, these two requests would return the same
    // address and two modules would overwrite each other.
    ModuleInstance* const b = AllocateModuleInstance(&mPools, kModuleTypeId_OSCILLATOR);
    EXPECT_NE(a, b);
}

// An idle pin is null for some types and points at the shared null buffer for others. Callers of
// GetModulePin have to cope with both, and with types that have no pins.
TEST(ModuleInstances, IdlePinsByKind)
{
    alignas(16) uint8_t storage[1024];
    ModuleInstance* const instance = reinterpret_cast<ModuleInstance*>(storage);

    // Fills the storage with a pattern, so the checks below see what InitModulePins writes itself
    // and do not rely on cleared memory.
    std::memset(storage, 0xCD, sizeof(storage));
    InitModulePins(instance, kModuleTypeId_OSCILLATOR);
    // The whole word is compared: the type sits from bit 16 upwards, and the mode, voice and bound
    // bits below must be zero.
    EXPECT_EQ(instance->mPackedWord, static_cast<uint32_t>(kModuleTypeId_OSCILLATOR) << 16);
    EXPECT_EQ(instance->mFlags, 0u);
    EXPECT_EQ(GetModulePin(instance, 0), nullptr);
    EXPECT_EQ(GetModulePin(instance, 1), nullptr);

    InitModulePins(instance, kModuleTypeId_KEYBOARD);
    for (int pin = 0; pin < 10; ++pin)
        EXPECT_EQ(GetModulePin(instance, pin), &kNullPinBuffer);
    // KEYBOARD has ten pins, 0 to 9. An index on either side of that range gives null instead of a
    // read beyond the array.
    EXPECT_EQ(GetModulePin(instance, 10), nullptr);
    EXPECT_EQ(GetModulePin(instance, -1), nullptr);

    InitModulePins(instance, kModuleTypeId_ENVELOPE);
    EXPECT_EQ(GetModulePin(instance, 0), &kNullPinBuffer);
    EXPECT_EQ(GetModulePin(instance, 1), &kNullPinBuffer);

    // The Lfo answers pin 0 for any index.
    InitModulePins(instance, kModuleTypeId_LFO);
    PinBuffer own = InitNullPinBuffer();
    GetModulePinArray(instance)[0] = &own;
    EXPECT_EQ(GetModulePin(instance, 3), &own);

    // The spring-mass model keeps its pin array after its state.
    InitModulePins(instance, kModuleTypeId_SPRING_MASS);
    // Code that assumes the pins follow the instance header directly would write into this type's
    // state, so the array has to be found through GetModulePinArray.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(GetModulePinArray(instance)),
              storage + sizeof(ModuleInstance) + kSpringMassStateBytes);
    EXPECT_EQ(GetModulePin(instance, 0), nullptr);

    // Types without a pin array.
    for (int32_t type : {kModuleTypeId_DUAL_STEREO_FILTER, kModuleTypeId_FAKE_DESTINATION,
                         kModuleTypeId_PROGRAM_HEADER, kModuleTypeId_SCRATCHER})
    {
        InitModulePins(instance, type);
        // GetModulePin must test for this null array before it looks up an index.
        EXPECT_EQ(GetModulePinArray(instance), nullptr);
        EXPECT_EQ(GetModulePin(instance, 0), nullptr);
    }
}

TEST(ModuleInstances, BindModuleCommon)
{
    alignas(16) uint8_t storage[256] = {};
    ModuleInstance* const instance = reinterpret_cast<ModuleInstance*>(storage);
    InitModulePins(instance, kModuleTypeId_VCA);
    instance->mPackedWord |= 0x42; // mode byte survives
    PinBuffer left = InitSilentPinBuffer();
    // Moved away from 0.5, so that the bind's return to that level can be seen.
    left.mOffset = 0.0f;
    PinBuffer** pins = GetModulePinArray(instance);
    pins[0] = &left;
    // The second pin is a shared buffer, and the bind must leave its level at 0.5 for its other
    // users.
    pins[1] = &kSilentPinBuffer;
    instance->mFlags = kModuleKeepStateFlag;

    auto globals = std::make_unique<KernelGlobals>();
    uint8_t record[64] = {};
    // Voice 70 does not fit the six bits kept for it. 70 is 64 + 6, so the instance stores 6 and
    // the type bits above stay intact.
    PinBuffer** const returned = BindModuleCommon(instance, record, 70, kModuleTypeId_VCA, globals.get());
    EXPECT_EQ(returned, pins);
    EXPECT_EQ(instance->mGlobals, globals.get());
    EXPECT_EQ(instance->mRecord, record);
    EXPECT_EQ(GetModuleInstanceVoice(instance), 70 & 0x3F);
    EXPECT_EQ(GetModuleInstanceType(instance), kModuleTypeId_VCA);
    EXPECT_TRUE(IsModuleInstanceBound(instance));
    // The bind adds voice, type and bound mark to the packed word without losing the mode that was
    // set before it.
    EXPECT_EQ(instance->mPackedWord & kModuleModeMask, 0x42u);
    EXPECT_EQ(left.mOffset, 0.5f); // kept state: levels back to 0.5
    EXPECT_EQ(kSilentPinBuffer.mOffset, 0.5f);

    const uint64_t before = GetKernelPanicCount();
    // A null instance yields a null pin array and one panic, so a module's own bind must check the
    // result before it writes to the pins.
    EXPECT_EQ(BindModuleCommon(nullptr, record, 0, kModuleTypeId_VCA, globals.get()), nullptr);
    EXPECT_EQ(GetKernelPanicCount(), before + 1);
}

TEST(RuntimeRecords, InitModuleInstanceFromTheBlockMap)
{
    struct Case
    {
        int32_t mBlock;
        int32_t mType;
        int32_t mInstance;
        int32_t mLevel;
    };
    // The type alone does not fix the level: EFFECT is at level 1 for block 50 and at level 2 for
    // block 1167. The last row is the highest valid block.
    const Case cases[] = {{0, kModuleTypeId_KEYBOARD, 0, 0},     {9, kModuleTypeId_OSCILLATOR, 8, 0},
                          {50, kModuleTypeId_EFFECT, 1, 1},      {1079, kModuleTypeId_SAMPLE, 255, 1},
                          {1167, kModuleTypeId_EFFECT, 3, 2},    {1174, kModuleTypeId_BEAT_REPEATER, 0, 2}};
    auto globals = std::make_unique<KernelGlobals>();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mBlock);
        uint8_t record[64];
        // The pattern makes the zeros expected below count as written by the call, and shows at
        // byte 24 where its writes stop.
        std::memset(record, 0xEE, sizeof(record));
        EXPECT_EQ(InitModuleInstance(record, 5, c.mBlock, globals.get()), c.mInstance);
        const RuntimeRecordHeader* const header = GetRuntimeRecordHeader(record);
        EXPECT_EQ(header->mGlobals, globals.get());
        EXPECT_EQ(header->mInputConnectionCount, 0);
        EXPECT_EQ(header->mOutputConnectionCount, 0);
        EXPECT_EQ(header->mTypeId, c.mType);
        EXPECT_EQ(header->mInstance, c.mInstance);
        EXPECT_EQ(header->mPass, 0);
        EXPECT_EQ(header->mLevel, c.mLevel);
        EXPECT_EQ(header->mOwner, 5);
        EXPECT_EQ(header->mBlockId, c.mBlock);
        EXPECT_EQ(record[24], 0xEE); // the type's own words are not touched
    }

    const uint64_t before = GetKernelPanicCount();
    uint8_t record[32];
    std::memset(record, 0xEE, sizeof(record));
    // Block 1174 is accepted above, so 1175 is the first number past the end of the map.
    EXPECT_EQ(InitModuleInstance(record, 0, 1175, globals.get()), -1);
    EXPECT_EQ(InitModuleInstance(record, 0, -1, globals.get()), -1);
    // The block number is checked before anything is written, so a refused record keeps its old
    // bytes.
    EXPECT_EQ(record[10], 0xEE);
    // Block 3 is valid, so the null record is the single reason for this refusal, and being the
    // last it is the one Newest reports.
    EXPECT_EQ(InitModuleInstance(nullptr, 0, 3, globals.get()), -1);
    EXPECT_EQ(GetKernelPanicCount(), before + 3);
    EXPECT_EQ(Newest().mSubCode, kKernelPanicSub_NULL_RECORD);
}
