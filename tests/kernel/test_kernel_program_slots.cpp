// The kernel's programs are the product's programs: the kernel's own module
// lookup finds the insert slots, a program's start binds them and its stop
// resets them without touching its records, and the kernel's set-up gives
// the sample-instrument records their defaults.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "engine/program/program.h"
#include "mix_kernel.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kTrack = kTrackA;
constexpr size_t kBody = kFirstModuleFieldId * sizeof (uint32_t);

WiredProgram SineProgram()
{
    const WiredModule kb { kModuleTypeId_KEYBOARD, 0 }, osc { kModuleTypeId_OSCILLATOR, 0 },
        env { kModuleTypeId_ENVELOPE, 0 }, vca { kModuleTypeId_VCA, 0 };
    return { { kb, osc, env, vca }, { { kb, 0, env, 0 }, { env, 0, vca, 1 }, { osc, 0, vca, 0 } } };
}

// The kernel's stop of one program, as a reload of its connections does it.
struct SlotKernel : MixKernel
{
    using VekSoftwareKernel::StopProgram;
};

class KernelProgramSlots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel = std::make_unique<SlotKernel>();
        ASSERT_TRUE (kernel->IsValid());
        kernel->Init();
        kernel->Reset();
        kernel->SetParameterReader (&kernel->parameters);
    }

    void Load()
    {
        ASSERT_TRUE (CORVANE_ZELKO_NUVO::LoadVoiceProgram (*kernel, kTrack + 1, [this] (int inBlocks) { kernel->Render (inBlocks); },
                                                           SineProgram()));
    }

    std::unique_ptr<SlotKernel> kernel;
};

TEST_F (KernelProgramSlots, TheKernelsProgramsAreItsInstrumentsAndFindTheirInsertSlots)
{
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        VekProgram* const instrument = kernel->GetInstrument (t);
        ASSERT_NE (instrument, nullptr);
        EXPECT_EQ (static_cast<Program*> (instrument), kernel->GetProgram (t)) << "track " << t;
        // Through the kernel's own lookup (program numbers from 1).
        EXPECT_EQ (kernel->GetModuleInstance (t + 1, kFirstInsertSlotBlock), instrument->GetInsertSlot (kFirstInsertSlotBlock));
        EXPECT_EQ (kernel->GetModuleInstance (t + 1, kSecondInsertSlotBlock), instrument->GetInsertSlot (kSecondInsertSlotBlock));
        EXPECT_EQ (kernel->GetModuleInstance (t + 1, 51), nullptr);
        // The program's output is slot 2's pair, through the base too.
        EXPECT_EQ (kernel->GetProgram (t)->GetOutputBuffer (0), instrument->GetInsertBuffer (2));
        EXPECT_EQ (kernel->GetProgram (t)->GetOutputBuffer (1), instrument->GetInsertBuffer (3));
    }
}

TEST_F (KernelProgramSlots, TheKernelsSetUpGivesEveryProgramItsSampleRecordDefaults)
{
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        const uint8_t* const zone = kernel->GetProgram (t)->GetModuleRecord (kFirstSampleZoneBlock + 63);
        ASSERT_NE (zone, nullptr);
        const uint8_t range[4] = { 0, 127, 0, 127 };
        EXPECT_EQ (std::memcmp (zone + kBody, range, 4), 0) << "track " << t << ": keys and velocities 0-127";
        int16_t layer = 0;
        std::memcpy (&layer, zone + kBody + 44, 2);
        EXPECT_EQ (layer, -1) << "track " << t << ": no layer";
    }
}

TEST_F (KernelProgramSlots, StoppingAProgramResetsItsSlotsAndKeepsItsRecords)
{
    Load();
    VekProgram* const instrument = kernel->GetInstrument (kTrack);
    ASSERT_TRUE (kernel->GetProgram (kTrack)->IsRunning());

    // A note wakes the program through the base's note hook.
    instrument->MarkIdle();
    ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, 60, 100));
    kernel->Render (4);
    EXPECT_FALSE (instrument->IsIdle());

    // What a loaded sample record holds survives the stop.
    uint8_t* const sample = kernel->GetProgram (kTrack)->GetModuleRecord (kFirstSampleBlock + 5);
    ASSERT_NE (sample, nullptr);
    const float marker = 72.5f;
    std::memcpy (sample + kBody + 4, &marker, 4);
    for (int i = 2; i < 4; ++i)
        instrument->GetInsertBuffer (i)->mValues[7] = 0.25f;

    kernel->StopProgram (kTrack);
    EXPECT_TRUE (kernel->GetProgram (kTrack)->IsStopped());
    float kept = 0.0f;
    std::memcpy (&kept, sample + kBody + 4, 4);
    EXPECT_EQ (kept, marker);
    for (int i = 0; i < 4; ++i)
        for (float v : instrument->GetInsertBuffer (i)->mValues)
            ASSERT_EQ (v, 0.0f) << "buffer " << i;
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
