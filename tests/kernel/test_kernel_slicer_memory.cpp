// The kernel's slicer follows the sample rate: it records up to that rate's
// limit, and of its recording buffers only a headroom ahead of what it has
// recorded is resident, made so when the rate is set, and nothing past the
// limit; its memory keeper grows that part while it records.

#include <gtest/gtest.h>

#include "engine/modules/beat_repeater.h"
#include "mix_kernel.h"
#include "platform/system/reserved_memory.h"
#include "support/resident_pages.h"

#include <cstdint>
#include <memory>
#include <sys/mman.h>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

TEST (KernelSlicerMemory, RecordsAndIsResidentAsFarAsEachRateNeeds)
{
    auto kernel = std::make_unique<MixKernel>();
    ASSERT_TRUE (kernel->IsValid());
    kernel->Init();
    kernel->Reset();
    ModuleInstance* const slicer = kernel->GetModuleInstance (0, 1174);
    ASSERT_NE (slicer, nullptr);
    BeatRepeaterState* const state = GetBeatRepeaterState (slicer);
    const size_t page = ReservedRegion::GetPageBytes();
    const size_t whole = sizeof (state->mBuffers);

    for (const double rate : { 44100.0, 192000.0, 48000.0, 96000.0, 44100.0 })
    {
        kernel->SetSampleRate (rate, 256);
        const int32_t limit = BeatRepeater_GetRecordLimit (static_cast<float> (rate));
        EXPECT_EQ (state->mRecordLimit, limit) << rate;
        EXPECT_EQ (state->mRecordPosition, 0) << rate << ": set up again";
        const size_t used = static_cast<size_t> (limit) * sizeof (float);
        const size_t headroom = static_cast<size_t> (BeatRepeater_GetHeadroomSamples (limit)) * sizeof (float);
        for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 2; ++c)
                EXPECT_GE (ResidentBytes (state->mBuffers[b][c], headroom), headroom) << rate << " buffer " << b << c;
        EXPECT_LE (ResidentBytes (state->mBuffers, whole), 4 * (used + 2 * page)) << rate;
        kernel->Render (8);
    }
    // Nothing recorded yet: only the headroom is resident. What the keeper's
    // round sees recorded grows it ahead, never past the limit.
    const int32_t limit = state->mRecordLimit;
    const size_t headroom = static_cast<size_t> (BeatRepeater_GetHeadroomSamples (limit)) * sizeof (float);
    EXPECT_LE (ResidentBytes (state->mBuffers, whole), 4 * (headroom + 2 * page));
    state->mRecordedEnd = limit / 2;
    kernel->GetMemoryKeeper().KeepNow();
    EXPECT_GE (ResidentBytes (state->mBuffers[1][1], static_cast<size_t> (limit) * sizeof (float)),
               static_cast<size_t> (limit / 2) * sizeof (float) + headroom - page);
    state->mRecordedEnd = limit;
    kernel->GetMemoryKeeper().KeepNow();
    EXPECT_LE (ResidentBytes (state->mBuffers, whole), 4 * (static_cast<size_t> (limit) * sizeof (float) + 2 * page));
    state->mRecordedEnd = 0;
    // Setting the same rate again changes nothing.
    state->mRecordPosition = 123;
    kernel->SetSampleRate (44100.0, 256);
    EXPECT_EQ (state->mRecordPosition, 123);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
