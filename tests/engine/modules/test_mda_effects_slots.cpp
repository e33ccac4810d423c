// The insert effects where the instrument plays them: an instrument's insert
// slot carries an effect and plays exactly what the effect makes; the
// kernel's master inserts and returns bind them from a posted record and
// render through them.

#include "test_mda_effects_fixture.h"

#include "engine/program/module_glue.h"
#include "engine/program/program.h"
#include "engine/program/program_records.h"
#include "kernel/mix_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test
{
namespace
{

// The program takes this index as it is, while InitModuleInstance is given the index plus one.
constexpr int32_t kProgramIndex = 2;

// Two copies of an effect run in step, one inside a program's insert slot and one bound directly,
// and their outputs are compared block by block.
TEST(MdaEffectsInSlots, InstrumentInsertPlaysWhatTheEffectMakes)
{
    RegisterSoundModules();
    for (int32_t type : {kModuleTypeId_MDA_ROUND_PANNER, kModuleTypeId_MDA_LESLIE, kModuleTypeId_VOCAL_FILTER})
    {
        KernelGlobals globals;
        SetKernelSampleRate(&globals, 44100.0f);
        PinBufferPool pins;
        globals.mPinBufferPool = &pins;
        ModuleInstancePools pools;
        ASSERT_TRUE(CreateModuleInstancePools(&pools));
        globals.mModuleInstancePools = &pools;
        {
            // The image, the program and the direct rig live in this inner block, so they are
            // destroyed before DestroyModuleInstancePools runs. The globals, pins and pools they
            // work with are declared outside it and outlive them.
            auto image = std::make_unique<ProgramImage>();
            BuildProgramImageLayout(*image);
            VekProgram program(&globals);
            program.SetProgramIndex(kProgramIndex);
            program.SetProgramImage(image.get());
            // The record lies inside the image that the program was given, so the loader fills it
            // in place. That has to happen before BindInsertSlots.
            uint8_t* const record = GetProgramImageRecord(*image, kFirstInsertSlotBlock);
            ASSERT_GE(InitModuleInstance(record, kProgramIndex + 1, kFirstInsertSlotBlock, &globals), 0);
            ASSERT_TRUE(ModuleBench::RunRecordLoader(
                &Effect_LoadRecord, ModuleBench::MakeEffectStoredRecord(type, kRawParameterMax), record, &globals));
            ASSERT_EQ(program.BindInsertSlots(), 0);
            // The directly bound effect has no wet mix around it. A slot still moving towards
            // fully wet would differ from it in the first blocks, so the mix is settled before any
            // audio runs.
            SettleEffectSlotWet(program.GetInsertSlot(kFirstInsertSlotBlock));
            program.Wake(60, 100, 1); // a note plays: the inserts run

            // This rig keeps its default parameters, so the outputs can match only if the slot's
            // stored record carries the same defaults.
            EffectRig direct(type);
            ASSERT_EQ(direct.Bind(), 0);
            const BenchSignal sine = BenchSignal::Sine(500.0f, 0.4f, 44100.0f);
            direct.Input(sine);
            float left[32], right[32];
            for (int b = 0; b < 300; ++b)
            {
                // The position counts from the start of the test, so the sine runs on without a
                // jump between blocks, just as the direct rig's input does.
                for (int n = 0; n < 32; ++n)
                    left[n] = right[n] = sine.At(b * 32 + n);
                const StereoBlock input{left, right};
                program.ProcessInserts(1, 0, &input);
                std::vector<float> l, r;
                // The direct rig advances a single block per pass to stay level with the slot.
                direct.RunStereo(1, &l, &r);
                for (int n = 0; n < 32; ++n)
                {
                    ASSERT_NEAR(program.GetOutputValues(0)[n], l[n], 1e-6f) << type << " block " << b;
                    ASSERT_NEAR(program.GetOutputValues(1)[n], r[n], 1e-6f) << type << " block " << b;
                }
            }
        }
        DestroyModuleInstancePools(&pools);
    }
}

// Every test starts with a fresh kernel in which one track already sounds a held note, so whatever
// is posted to a master slot has a signal to work on.
class MdaEffectsInKernel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterSoundModules();
        kernel = std::make_unique<MixKernel>();
        ASSERT_TRUE(kernel->IsValid());
        kernel->Init();
        kernel->Reset();
        kernel->SetParameterReader(&kernel->parameters);
        // All tracks get the same filter settings, put in place before the program is loaded and
        // the note starts.
        for (int t = 0; t < kKernelTrackCount; ++t)
        {
            kernel->parameters.Set(kParam_FirstInstrumentFilterType + t, 0.0f);
            kernel->parameters.Set(kParam_FirstInstrumentCutoff + t, 1.0f);
            kernel->parameters.Set(kParam_FirstInstrumentCutoffMotion + t, 1.0f);
        }
        // The loader is handed a way to render, so that the kernel can advance while the program
        // is being loaded.
        ASSERT_TRUE(LoadVoiceProgram(*kernel, kTrack + 1, [this](int inBlocks) { kernel->Render(inBlocks); }));
        kernel->SetStripLevel(kTrack, 0.5f);
        // 0x90 is a note-on. No note-off follows, so the note is not released while a test
        // measures.
        ASSERT_TRUE(kernel->GetProxy().PostHostMidi(0x90, kTrackNoteBase + kTrack, 100));
        kernel->Render(400);
    }

    // Posts an Effect record carrying inType (fully wet) to a kernel slot
    // (0, 1 the master inserts, 2, 3 the returns), its effect's parameters
    // set through the slot's setter.
    void PostSlot(int inSlot, int32_t inType, const std::vector<std::pair<int32_t, int32_t>>& inParameters)
    {
        std::vector<uint8_t> record(kEffectRecordBytes, 0);
        // Kernel slot n has block number 1164 + n, the same number the tests later pass to
        // GlobalInstance.
        ASSERT_GE(InitModuleInstance(record.data(), 0, 1164 + inSlot, kernel->GetGlobals()), 0);
        ASSERT_TRUE(ModuleBench::RunRecordLoader(&Effect_LoadRecord,
                                                 ModuleBench::MakeEffectStoredRecord(inType, kRawParameterMax),
                                                 record.data(), kernel->GetGlobals()));
        for (const auto& [index, raw] : inParameters)
        {
            float display = 0.0f;
            ParameterUnitCode unit = 0;
            int32_t ids[4] = {}, values[4] = {};
            // The pairs hold the carried effect's own index first, but the setter takes the raw
            // value first and wants the slot's index, hence the swap and the offset.
            Effect_SetParameter(raw, index + kEffectCarriedParameterOffset, &display, &unit, ids, values,
                                record.data(), kernel->GetGlobals());
        }
        // This just posts the record. A caller has to render before it looks at the slot.
        ASSERT_TRUE(kernel->GetProxy().PostModuleRecord(0, 2, kModuleTypeId_EFFECT, inSlot, record.data(),
                                                        kEffectRecordBytes, false));
    }

    static constexpr int kTrack = 2;
    std::unique_ptr<MixKernel> kernel;
};

TEST_F(MdaEffectsInKernel, MasterInsertLimiterHoldsTheMainOutputDown)
{
    // The open level is taken before the limiter is posted, as the reference for the comparison
    // below. The minimum makes sure that the note is really heard.
    const float open = kernel->Peak(0, 200);
    ASSERT_GT(open, 0.03f);
    // -40 dB hard-knee threshold, unity trim, fast attack.
    PostSlot(0, kModuleTypeId_MDA_LIMITER, {{7, 0}, {8, RawOf(0.5)}, {9, 0}, {11, 0}});
    // Rendering gives the kernel time to take up the posted record, and the instance is looked up
    // afterwards.
    kernel->Render(400);
    ModuleInstance* const slot = kernel->GlobalInstance(1164);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(GetEffectSlotState(slot)->mCarriedType, kModuleTypeId_MDA_LIMITER);
    SettleEffectSlotWet(slot);
    kernel->Render(50);
    const float limited = kernel->Peak(0, 400);
    // The limiter must take at least 6 dB off. The check against zero keeps a muted output from
    // passing as a limited one.
    EXPECT_LT(limited, 0.5f * open);
    EXPECT_GT(limited, 0.0f);
}

TEST_F(MdaEffectsInKernel, ReturnsAndMasterInsertsCarryEveryEffect)
{
    const int32_t types[] = {kModuleTypeId_MDA_DEGRADE, kModuleTypeId_MDA_FLANGER, kModuleTypeId_MDA_ROUND_PANNER,
                             kModuleTypeId_MDA_SUB_BASS, kModuleTypeId_MDA_LIMITER, kModuleTypeId_MDA_DUB_DELAY,
                             kModuleTypeId_MDA_DETUNE, kModuleTypeId_MDA_LESLIE, kModuleTypeId_VOCAL_FILTER};
    int n = 0;
    for (int32_t type : types)
    {
        // Nine effects go round four slots, so slots are reused while the kernel runs: slot 0
        // carries the degrade, then the limiter, then the vocal filter.
        const int slot = n++ % 4;
        PostSlot(slot, type, {});
        kernel->Render(50);
        ModuleInstance* const effect = kernel->GlobalInstance(1164 + slot);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(GetEffectSlotState(effect)->mCarriedType, type) << slot;
        // The type alone would not show that the carried effect can render, so its instance must
        // be bound as well.
        EXPECT_TRUE(IsModuleInstanceBound(GetEffectSlotState(effect)->mCarried)) << type;
        // Rendering one block at a time lets the output buffer be checked after each of the 20
        // blocks.
        for (int b = 0; b < 20; ++b)
        {
            kernel->Render(1);
            for (int i = 0; i < 2 * kKernelFrames; ++i)
                ASSERT_TRUE(std::isfinite(kernel->out[i])) << type;
        }
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
