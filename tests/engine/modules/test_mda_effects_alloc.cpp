// Binding, rendering, swapping and resetting every insert effect of the mda
// family and the vocal filter inside an Effect slot allocates nothing, frees
// nothing and takes no lock (the dub delay's memory comes from the delay
// block pool). malloc, free and the pthread locks are interposed in this
// executable and counted on this thread while counting is on.

#include "test_mda_effects_fixture.h"

#include "engine/program/module_glue.h"
#include "engine/program/program_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/realtime_counters.h"

namespace CORVANE_ZELKO_NUVO::test
{
namespace
{

TEST(MdaEffectsRealtime, SlotBindsRendersAndResetsWithoutAllocating)
{
    RegisterSoundModules();
    KernelGlobals globals;
    SetKernelSampleRate(&globals, 48000.0f);
    PinBufferPool pins;
    globals.mPinBufferPool = &pins;
    ModuleInstancePools pools;
    ASSERT_TRUE(CreateModuleInstancePools(&pools));
    globals.mModuleInstancePools = &pools;
    auto delayPool = std::make_unique<DelayBlockPool>();
    delayPool->Prepare(kDelayPoolBlockCount); // bound directly, no post ahead
    globals.mDelayBlockPool = delayPool.get();

    const int32_t types[] = {kModuleTypeId_MDA_DEGRADE, kModuleTypeId_MDA_FLANGER, kModuleTypeId_MDA_ROUND_PANNER,
                             kModuleTypeId_MDA_SUB_BASS, kModuleTypeId_MDA_LIMITER, kModuleTypeId_MDA_DUB_DELAY,
                             kModuleTypeId_MDA_DETUNE, kModuleTypeId_MDA_LESLIE, kModuleTypeId_VOCAL_FILTER};
    std::vector<std::vector<uint8_t>> records;
    for (int32_t type : types)
    {
        std::vector<uint8_t> record(kEffectRecordBytes, 0);
        ASSERT_GE(InitModuleInstance(record.data(), 1, kFirstInsertSlotBlock, &globals), 0);
        ASSERT_TRUE(ModuleBench::RunRecordLoader(&Effect_LoadRecord,
                                                 ModuleBench::MakeEffectStoredRecord(type, kRawParameterMax),
                                                 record.data(), &globals));
        records.push_back(record);
    }
    ModuleInstance* slot = AllocateModuleInstance(&pools, kModuleTypeId_EFFECT);
    ASSERT_NE(slot, nullptr);
    PinBuffer left = InitSilentPinBuffer();
    PinBuffer right = InitSilentPinBuffer();
    float in[32];
    for (int n = 0; n < 32; ++n)
        in[n] = 0.3f * static_cast<float>(n % 7) - 0.9f;
    const StereoBlock input{in, in};
    const float gains[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    long allocations = 0, frees = 0, locks = 0;
    {
        RealtimeCounting counting;
        for (int round = 0; round < 2; ++round)
            for (std::vector<uint8_t>& record : records)
            {
                ResetModuleByType(slot);
                InitModulePins(slot, kModuleTypeId_EFFECT);
                SetModulePin(slot, 0, &left);
                SetModulePin(slot, 1, &right);
                BindModuleByType(slot, kModuleTypeId_EFFECT, record.data(), 0, &globals);
                for (int b = 0; b < 100; ++b)
                {
                    float display = 0.0f;
                    ParameterUnitCode unit = 0;
                    int32_t ids[4] = {}, values[4] = {};
                    Effect_SetParameter(b * 160, 13 + b % 8, &display, &unit, ids, values, record.data(), &globals);
                    Effect_ProcessBlock(slot, &input, gains, 0);
                }
            }
        ResetModuleByType(slot);
        allocations = gAllocations;
        frees = gFrees;
        locks = gLocks;
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(delayPool->GetFreeBlockCount(), kDelayPoolBlockCount); // the dub delay gave its memory back
    ReleaseModuleBlock(&pools, slot);
    DestroyModuleInstancePools(&pools);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
