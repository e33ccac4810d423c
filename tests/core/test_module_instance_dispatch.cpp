/*
 * Checks that a call made by module type reaches the right function. Fakes that count their calls
 * are registered once for the entries a kernel may fill, and the tests then bind, process and
 * reset instances through the dispatch functions and read the counters. A bind takes its type as
 * an argument, while the later calls read it from the instance, so an instance must be initialised
 * first. The Effect slot is tested apart, because its functions belong to the kernel and pass the
 * work on to a second instance that the slot carries.
 */
#include "core/module_dispatch.h"
#include "core/pin_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// The rows of the dispatch table, written out independently of the code.
const std::set<int> kWithReset = {1, 2, 10, 24, 28, 29, 49, 75, 82, 94, 95, 104};
// The largest of the four sets: a type with a reset, process or block function also has a bind.
const std::set<int> kWithBind = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 13, 14, 22, 23, 24, 28, 29,
                                 30, 32, 33, 34, 40, 47, 49, 51, 58, 62, 63, 73, 74, 75, 82, 83, 87,
                                 88, 89, 90, 91, 92, 94, 95, 96, 97, 98, 99, 104};
const std::set<int> kWithProcess = {2,  3,  4,  6,  7,  8,  9,  13, 14, 22, 24, 28, 29,
                                    32, 33, 40, 49, 51, 73, 74, 75, 82, 83, 94, 104};
// The same set decides what an Effect slot may carry. EFFECT itself, 49, is not in it, so slots
// cannot be nested.
const std::set<int> kWithBlock = {10, 22, 23, 24, 28, 29, 30, 32, 34, 40, 63, 87,
                                  88, 89, 90, 91, 92, 94, 95, 96, 97, 98, 99};

// Counts calls per type id, so a call sent to the wrong type shows up in the wrong cell. The voice
// starts at -1 to tell "never bound" from voice 0.
struct Calls
{
    int mReset[kModuleTypeIdCount] = {};
    int mBind[kModuleTypeIdCount] = {};
    int mProcess[kModuleTypeIdCount] = {};
    int mBlock[kModuleTypeIdCount] = {};
    void* mLastBindRecord = nullptr;
    int32_t mLastBindVoice = -1;
    ModuleInstance* mLastProcessed = nullptr;
};

// Global because the table holds plain function pointers, which leave a fake no other place to
// record into.
Calls sCalls;

void FakeReset(ModuleInstance* ioInstance)
{
    ++sCalls.mReset[GetModuleInstanceType(ioInstance)];
}

int32_t FakeBind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                 KernelGlobals* inGlobals)
{
    // The real common bind is needed even in a fake: it stores the globals and the type that later
    // process and reset calls read from the instance.
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    // Counted under the type passed in, so types that share another type's bind are still told
    // apart.
    ++sCalls.mBind[inTypeId];
    sCalls.mLastBindRecord = inRecord;
    sCalls.mLastBindVoice = inVoiceIndex;
    // The 7 here and the 5 from FakeProcess differ from the 0 of an empty entry and the -1 of a
    // refusal, so a return value alone shows which path ran.
    return 7;
}

int32_t FakeProcess(ModuleInstance* ioInstance, const Connection*, PinBuffer* const*, const int32_t*)
{
    ++sCalls.mProcess[GetModuleInstanceType(ioInstance)];
    sCalls.mLastProcessed = ioInstance;
    return 5;
}

void FakeBlock(ModuleInstance* ioInstance, const StereoBlock*, const float*, int32_t)
{
    ++sCalls.mBlock[GetModuleInstanceType(ioInstance)];
}

// Registers the fakes for every entry a kernel may fill, once per process.
void RegisterFakes()
{
    // The table is global to the process and outlives each fixture, so one registration serves all
    // the tests.
    static bool done = false;
    if (done)
        return;
    done = true;
    for (int type = 0; type < kModuleTypeIdCount; ++type)
    {
        ModuleOperations operations;
        // These four have a bind fixed by the kernel: 49 has its own and the others use the Bypass
        // bind. Offering one for them would make the whole registration fail.
        const bool kernelBind = type == 49 || type == 58 || type == 62 || type == 73;
        // KEY_TRIGG, 1, and EFFECT, 49, have a reset that the kernel supplies, so they are in the
        // set but get no fake.
        if (kWithReset.count(type) && type != 1 && type != 49)
            operations.mReset = &FakeReset;
        if (kWithBind.count(type) && !kernelBind)
            operations.mBind = &FakeBind;
        if (kWithProcess.count(type) && type != 49)
            operations.mProcess = &FakeProcess;
        if (kWithBlock.count(type))
            operations.mProcessBlock = &FakeBlock;
        // Also runs for ids that are in none of the sets, such as 0. An empty set of operations is
        // accepted for any valid id.
        EXPECT_TRUE(RegisterModuleOperations(type, operations)) << type;
    }
}

class DispatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterFakes();
        // Clears the counts left by the previous test, while the registered fakes stay in place.
        sCalls = Calls();
        ASSERT_TRUE(CreateModuleInstancePools(&mPools));
        // Effect_Bind takes no pool argument. It finds the block for the carried instance through
        // the globals.
        mGlobals->mModuleInstancePools = &mPools;
        mGlobals->mPinBufferPool = mPins.get();
    }
    void TearDown() override { DestroyModuleInstancePools(&mPools); }

    ModuleInstancePools mPools;
    std::unique_ptr<PinBufferPool> mPins = std::make_unique<PinBufferPool>();
    std::unique_ptr<KernelGlobals> mGlobals = std::make_unique<KernelGlobals>();
};

KernelPanicEntry Newest()
{
    KernelPanicEntry entry;
    EXPECT_EQ(ReadRecentKernelPanics(&entry, 1), 1);
    return entry;
}

// An Effect runtime record carrying an effect of the given type.
struct EffectRecord
{
    alignas(16) uint8_t mBytes[160] = {};

    // Fills in just what Effect_Bind needs: the slot's header, the carried type in byte 24 and the
    // header of the nested record. The owner matters because it becomes the voice of the carried
    // instance.
    EffectRecord(int32_t inCarriedType, uint8_t inOwner)
    {
        RuntimeRecordHeader* const slot = GetRuntimeRecordHeader(mBytes);
        slot->mTypeId = kModuleTypeId_EFFECT;
        slot->mOwner = inOwner;
        mBytes[24] = static_cast<uint8_t>(inCarriedType);
        GetRuntimeRecordHeader(Carried())->mTypeId = static_cast<uint8_t>(inCarriedType);
    }
    void* Carried() { return mBytes + kEffectCarriedRecordOffset; }
};

} // namespace

TEST_F(DispatchTest, EveryIdReachesItsEntryOrTheSharedEmptyFunction)
{
    const ModuleResetFunction emptyReset = &EmptySlotFunction<ModuleInstance*>;
    const ModuleBindFunction emptyBind = &EmptySlotResultFunction<ModuleInstance*, void*, int32_t, int32_t, KernelGlobals*>;
    const ModuleProcessFunction emptyProcess =
        &EmptySlotResultFunction<ModuleInstance*, const Connection*, PinBuffer* const*, const int32_t*>;
    const ModuleBlockFunction emptyBlock = &EmptySlotFunction<ModuleInstance*, const StereoBlock*, const float*, int32_t>;

    // Starts two ids below the table and ends two above it. No set contains those ids, so the same
    // checks demand the shared empty function for them and not a read outside the table.
    for (int type = -2; type < kModuleTypeIdCount + 2; ++type)
    {
        SCOPED_TRACE(type);
        EXPECT_EQ(GetModuleResetFunction(type) != emptyReset, kWithReset.count(type) == 1);
        EXPECT_EQ(GetModuleBindFunction(type) != emptyBind, kWithBind.count(type) == 1);
        EXPECT_EQ(GetModuleProcessFunction(type) != emptyProcess, kWithProcess.count(type) == 1);
        EXPECT_EQ(GetModuleBlockFunction(type) != emptyBlock, kWithBlock.count(type) == 1);
        EXPECT_EQ(ModuleTypeHasBind(type), kWithBind.count(type) == 1);
        // Being carried and having a block function are the same property, so adding a block
        // function to a type also lets a slot carry it.
        EXPECT_EQ(IsCarriedEffectType(type), kWithBlock.count(type) == 1);
    }
    // The source, destination and CV modulator types bind with the Bypass bind.
    for (int type : {58, 62, 73})
        EXPECT_EQ(GetModuleBindFunction(type), &FakeBind);
    // Compared by address, as RegisterFakes leaves these entries alone and the kernel's own
    // functions must still be there.
    EXPECT_EQ(GetModuleBindFunction(49), &Effect_Bind);
    EXPECT_EQ(GetModuleResetFunction(49), &Effect_Reset);
}

TEST_F(DispatchTest, CallsReachTheFunctionOfTheInstancesType)
{
    alignas(16) uint8_t storage[1024];
    alignas(16) uint8_t record[256] = {};
    ModuleInstance* const instance = reinterpret_cast<ModuleInstance*>(storage);
    for (int type = 0; type < kModuleTypeIdCount; ++type)
    {
        if (type == kModuleTypeId_EFFECT)
            continue; // the kernel's own, below
        SCOPED_TRACE(type);
        std::memset(storage, 0, sizeof(storage));
        // Needed before any dispatch: for a type without a bind, this is the one step that puts
        // the type into the instance.
        InitModulePins(instance, type);
        const int32_t bound = BindModuleByType(instance, type, record, 3, mGlobals.get());
        const bool hasBind = kWithBind.count(type) == 1;
        // A type without a bind is not an error. Its empty entry returns 0, unlike the -1 given
        // for bad arguments.
        EXPECT_EQ(bound, hasBind ? 7 : 0);
        EXPECT_EQ(sCalls.mBind[type], hasBind ? 1 : 0);
        EXPECT_EQ(ProcessModuleByType(instance, nullptr, nullptr, nullptr), kWithProcess.count(type) ? 5 : 0);
        EXPECT_EQ(sCalls.mProcess[type], kWithProcess.count(type) ? 1 : 0);
        ProcessBlockByType(instance, nullptr, nullptr, 0);
        EXPECT_EQ(sCalls.mBlock[type], kWithBlock.count(type) ? 1 : 0);
        ResetModuleByType(instance);
        // KEY_TRIGG is in the reset set, but the kernel's own function answers for it, so the
        // fake's counter stays at 0.
        EXPECT_EQ(sCalls.mReset[type], (kWithReset.count(type) && type != 1) ? 1 : 0);
        // After the reset just the type is left: voice 3 and the bound mark are gone, and the
        // instance can be bound again.
        EXPECT_EQ(instance->mPackedWord, static_cast<uint32_t>(type) << kModuleTypeShift);
    }
}

TEST_F(DispatchTest, RegistrationRefusesEntriesATypeDoesNotHave)
{
    // Each structure fills a single entry, so a refusal can be traced to that entry.
    ModuleOperations reset;
    reset.mReset = &FakeReset;
    ModuleOperations bind;
    bind.mBind = &FakeBind;
    ModuleOperations process;
    process.mProcess = &FakeProcess;
    ModuleOperations block;
    block.mProcessBlock = &FakeBlock;

    EXPECT_FALSE(RegisterModuleOperations(kModuleTypeId_KEY_TRIGG, reset));   // the kernel's own
    EXPECT_FALSE(RegisterModuleOperations(kModuleTypeId_EFFECT, bind));
    EXPECT_FALSE(RegisterModuleOperations(kModuleTypeId_EFFECT, process));
    EXPECT_FALSE(RegisterModuleOperations(kModuleTypeId_FAKE_SOURCE, bind));  // binds as Bypass
    EXPECT_FALSE(RegisterModuleOperations(kModuleTypeId_DUAL_STEREO_FILTER, process));
    EXPECT_FALSE(RegisterModuleOperations(kModuleTypeId_OSCILLATOR, reset));
    EXPECT_FALSE(RegisterModuleOperations(kModuleTypeId_OSCILLATOR, block));
    EXPECT_FALSE(RegisterModuleOperations(kModuleTypeId_PROGRAM_HEADER, bind));
    // The operations are empty here, which leaves the id as the sole reason for refusal. 127 is
    // the last valid id.
    EXPECT_FALSE(RegisterModuleOperations(128, ModuleOperations()));
    EXPECT_FALSE(RegisterModuleOperations(-1, ModuleOperations()));
    // Ownership goes by entry and not by type: KEY_TRIGG refuses a reset but takes a bind. This
    // registers the same fake again, so later tests find the table unchanged.
    EXPECT_TRUE(RegisterModuleOperations(kModuleTypeId_KEY_TRIGG, bind));
}

TEST_F(DispatchTest, ResetGivesPinBuffersBack)
{
    ModuleInstance* const oscillator = AllocateModuleInstance(&mPools, kModuleTypeId_OSCILLATOR);
    ASSERT_NE(oscillator, nullptr);
    uint8_t record[112] = {};
    // Comes first because a reset receives just the instance, and reaches the buffer pool through
    // the globals that the bind stored in it.
    BindModuleByType(oscillator, kModuleTypeId_OSCILLATOR, record, 0, mGlobals.get());
    PinBuffer** const pins = GetModulePinArray(oscillator);
    pins[0] = AllocateAudioPinBuffer(mPins.get());
    pins[1] = AllocateAudioPinBuffer(mPins.get());
    // Set to show that a reset drops the request to keep state along with everything else.
    oscillator->mFlags = kModuleKeepStateFlag;
    EXPECT_EQ(mPins->mAudioFreeCount, kAudioPinBufferCount - 2);
    ResetModuleByType(oscillator);
    EXPECT_EQ(mPins->mAudioFreeCount, kAudioPinBufferCount);
    // The pins return to the idle state of their type, null for OSCILLATOR and the shared null
    // buffer for ENVELOPE below. A stale pointer here would let the module write to a buffer that
    // now has another owner.
    EXPECT_EQ(pins[0], nullptr);
    EXPECT_EQ(pins[1], nullptr);
    EXPECT_EQ(oscillator->mPackedWord, static_cast<uint32_t>(kModuleTypeId_OSCILLATOR) << 16);
    EXPECT_EQ(oscillator->mFlags, 0u);

    ModuleInstance* const envelope = AllocateModuleInstance(&mPools, kModuleTypeId_ENVELOPE);
    BindModuleByType(envelope, kModuleTypeId_ENVELOPE, record, 0, mGlobals.get());
    GetModulePinArray(envelope)[1] = AllocateControlPinBuffer(mPins.get());
    ResetModuleByType(envelope);
    EXPECT_EQ(GetModulePin(envelope, 0), &kNullPinBuffer);
    EXPECT_EQ(GetModulePin(envelope, 1), &kNullPinBuffer);
    // Pin 0 still pointed at the shared null buffer during the reset. An exact count shows that
    // this buffer was not pushed into the pool together with the real one.
    EXPECT_EQ(mPins->mControlFreeCount, kControlPinBufferCount);

    // KeyTrigg's reset clears its trigger value (never the shared buffer).
    ModuleInstance* const trigger = AllocateModuleInstance(&mPools, kModuleTypeId_KEY_TRIGG);
    // This trigger still has its idle pin, so the reset must skip the clearing and leave the
    // shared buffer alone.
    ResetModuleByType(trigger);
    EXPECT_EQ(kNullPinBuffer.mValues[0], 0.0f);
    PinBuffer* const gate = AllocateControlPinBuffer(mPins.get());
    gate->mValues[0] = 1.0f;
    GetModulePinArray(trigger)[0] = gate;
    // Calls the type's function directly. ResetModuleByType would also return the gate to the
    // pool, and its value could no longer be checked as the trigger's.
    GetModuleResetFunction(kModuleTypeId_KEY_TRIGG)(trigger);
    EXPECT_EQ(gate->mValues[0], 0.0f);
}

TEST_F(DispatchTest, NullArgumentsAreRefused)
{
    alignas(16) uint8_t storage[256] = {};
    ModuleInstance* const instance = reinterpret_cast<ModuleInstance*>(storage);
    InitModulePins(instance, kModuleTypeId_FILTER);
    const uint64_t before = GetKernelPanicCount();

    EXPECT_EQ(BindModuleByType(instance, kModuleTypeId_FILTER, nullptr, 0, mGlobals.get()), -1);
    // The dispatcher refuses the null record itself, so a module's bind can count on having one.
    EXPECT_EQ(sCalls.mBind[kModuleTypeId_FILTER], 0);
    EXPECT_EQ(Newest().mSubCode, kKernelPanicSub_NULL_RECORD);
    uint8_t record[88] = {};
    // Here an id outside the table is an error, though GetModuleBindFunction answers such an id
    // with the empty function.
    EXPECT_EQ(BindModuleByType(instance, 200, record, 0, mGlobals.get()), -1);
    EXPECT_EQ(BindModuleByType(nullptr, kModuleTypeId_FILTER, record, 0, mGlobals.get()), -1);
    EXPECT_EQ(ProcessModuleByType(nullptr, nullptr, nullptr, nullptr), -1);
    // This call and the next return nothing, so the panic count is the sole sign that they were
    // refused.
    ResetModuleByType(nullptr);
    ProcessBlockByType(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(Effect_Bind(instance, nullptr, 0, kModuleTypeId_EFFECT, mGlobals.get()), -1);
    // One panic for each of the seven calls above, with none reported twice on its way through the
    // dispatcher.
    EXPECT_EQ(GetKernelPanicCount(), before + 7);
}

TEST_F(DispatchTest, EffectSlotCarriesItsEffect)
{
    ModuleInstance* const slot = AllocateModuleInstance(&mPools, kModuleTypeId_EFFECT);
    ASSERT_NE(slot, nullptr);
    PinBuffer** const slotPins = GetModulePinArray(slot);
    // Must be in place before the bind, which copies these pointers into the carried instance.
    slotPins[0] = AllocateAudioPinBuffer(mPins.get());
    slotPins[1] = AllocateAudioPinBuffer(mPins.get());
    EffectRecord record(kModuleTypeId_CHORUS, 4);

    EXPECT_EQ(BindModuleByType(slot, kModuleTypeId_EFFECT, record.mBytes, 0, mGlobals.get()), 0);
    EffectSlotState* const state = GetEffectSlotState(slot);
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->mCarried, nullptr);
    ModuleInstance* const carried = state->mCarried;
    EXPECT_EQ(state->mCarriedType, kModuleTypeId_CHORUS);
    EXPECT_EQ(state->mCounter, 0u);
    EXPECT_EQ(BlockPool::GetPayloadPoolId(carried), 4);
    EXPECT_EQ(mPools.mPools[4]->GetFreeCount(), 35);
    EXPECT_EQ(sCalls.mBind[kModuleTypeId_CHORUS], 1);
    // The carried effect is bound to the record nested in the slot's own record, and its voice is
    // the owner, 4, not the 0 passed for the slot.
    EXPECT_EQ(sCalls.mLastBindRecord, record.Carried());
    EXPECT_EQ(sCalls.mLastBindVoice, 4); // the slot's owner byte
    EXPECT_EQ(GetModulePin(carried, 0), slotPins[0]); // writes straight into the slot
    EXPECT_EQ(GetModulePin(carried, 1), slotPins[1]);
    EXPECT_TRUE(IsModuleInstanceBound(slot));

    EXPECT_EQ(ProcessModuleByType(slot, nullptr, nullptr, nullptr), 5);
    EXPECT_EQ(sCalls.mLastProcessed, carried);

    // Binding again replaces the carried instance without leaking a block.
    EXPECT_EQ(Effect_Bind(slot, record.mBytes, 0, kModuleTypeId_EFFECT, mGlobals.get()), 0);
    // The old effect is reset before it is replaced. Its block goes back as the new one is taken,
    // so the count stays at 35 and does not fall to 34.
    EXPECT_EQ(sCalls.mReset[kModuleTypeId_CHORUS], 1);
    EXPECT_EQ(mPools.mPools[4]->GetFreeCount(), 35);
    // The slot owns the buffers and the carried effect just borrows them. If resetting the effect
    // returned them, the slot would go on writing into buffers the pool could hand to others.
    EXPECT_EQ(mPins->mAudioFreeCount, kAudioPinBufferCount - 2); // the slot keeps its buffers

    ResetModuleByType(slot);
    EXPECT_EQ(sCalls.mReset[kModuleTypeId_CHORUS], 2);
    EXPECT_EQ(state->mCarried, nullptr);
    // An empty slot is marked with -1, because 0 is a valid type id.
    EXPECT_EQ(state->mCarriedType, -1);
    EXPECT_EQ(mPools.mPools[4]->GetFreeCount(), 36);
    // Processing an empty slot is allowed: it does nothing and returns 0, not the -1 of a refusal.
    EXPECT_EQ(ProcessModuleByType(slot, nullptr, nullptr, nullptr), 0);
}

TEST_F(DispatchTest, EffectSlotRefusesWhatItCannotCarry)
{
    ModuleInstance* const slot = AllocateModuleInstance(&mPools, kModuleTypeId_EFFECT);
    ASSERT_NE(slot, nullptr);
    const int freeEffects = mPools.mPools[1]->GetFreeCount();

    // Not an insert effect: an Effect inside an Effect, a voice module.
    for (int32_t type : {static_cast<int32_t>(kModuleTypeId_EFFECT), static_cast<int32_t>(kModuleTypeId_OSCILLATOR), 127})
    {
        SCOPED_TRACE(type);
        EffectRecord record(type, 1);
        EXPECT_EQ(Effect_Bind(slot, record.mBytes, 0, kModuleTypeId_EFFECT, mGlobals.get()), -1);
        EXPECT_EQ(Newest().mCode, 30);
        EXPECT_EQ(Newest().mSubCode, 51);
        EXPECT_EQ(GetEffectSlotState(slot)->mCarried, nullptr);
    }
    // The nested EFFECT would have come from this same pool, so an unchanged count shows that the
    // type was checked before a block was taken.
    EXPECT_EQ(mPools.mPools[1]->GetFreeCount(), freeEffects);

    // The effect pool is exhausted: the slot stays empty.
    for (int i = 0; i < 36; ++i)
        ASSERT_NE(AllocateModuleInstance(&mPools, kModuleTypeId_DELAY), nullptr);
    EffectRecord delay(kModuleTypeId_DELAY, 2);
    EXPECT_EQ(Effect_Bind(slot, delay.mBytes, 0, kModuleTypeId_EFFECT, mGlobals.get()), -1);
    EXPECT_EQ(Newest().mCode, 30);
    // Differs from the sub code for a type that cannot be carried, so the log tells a full pool
    // from a bad record.
    EXPECT_EQ(Newest().mSubCode, 11);
    EXPECT_EQ(GetEffectSlotState(slot)->mCarried, nullptr);
    // Without a block there is no instance, so the effect's bind must not be reached.
    EXPECT_EQ(sCalls.mBind[kModuleTypeId_DELAY], 0);

    // Without pools in the globals.
    mGlobals->mModuleInstancePools = nullptr;
    // TearDown destroys the fixture's pools directly and not through the globals, so clearing the
    // pointer leaks nothing.
    EffectRecord chorus(kModuleTypeId_CHORUS, 2);
    EXPECT_EQ(Effect_Bind(slot, chorus.mBytes, 0, kModuleTypeId_EFFECT, mGlobals.get()), -1);
    // The effect pool is still drained at this point and would give -1 as well, so the panic code
    // is what identifies the missing pools.
    EXPECT_EQ(Newest().mCode, kKernelPanicCode_NULL);
}
