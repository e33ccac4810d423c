// The kernel's master chain with real module kernels: an instrument pair's
// filter runs only while one of its instruments needs it; the master stereo
// and multi-mode filters filter when engaged and keep the level when
// bypassed; the slicer repeats slices on the tempo grid of the transport.

#include "engine/modules/beat_repeater.h"
#include "engine/modules/dual_stereo_filter.h"
#include "core/kernel_globals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "mix_kernel.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kTrack = 2;                 // pair 1, first slot
constexpr int kPairFilterBlock = 1154;
constexpr int kMasterStereoFilterBlock = 1172;
constexpr int kMasterMultiModeFilterBlock = 1168;
constexpr int kSlicerBlock = 1174;

class KernelMasterChain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel = std::make_unique<MixKernel>();
        ASSERT_TRUE (kernel->IsValid());
        kernel->Init();
        kernel->Reset();
        kernel->SetParameterReader (&kernel->parameters);
        // Every instrument's low-pass fully open: no pair filter is needed.
        for (int t = 0; t < kKernelTrackCount; ++t)
        {
            kernel->parameters.Set (kParam_FirstInstrumentFilterType + t, 0.0f);
            kernel->parameters.Set (kParam_FirstInstrumentCutoff + t, 1.0f);
            kernel->parameters.Set (kParam_FirstInstrumentCutoffMotion + t, 1.0f);
        }
        ASSERT_TRUE (LoadVoiceProgram (*kernel, kTrack + 1, [this] (int inBlocks) { kernel->Render (inBlocks); }));
        kernel->SetStripLevel (kTrack, 0.5f);
        ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, kTrackNoteBase + kTrack, 100));
        kernel->Render (400); // past the attack and the glides
    }

    std::vector<uint8_t> PairFilterState()
    {
        const auto* state = reinterpret_cast<const uint8_t*> (GetDualStereoFilterState (kernel->GlobalInstance (kPairFilterBlock)));
        return std::vector<uint8_t> (state, state + sizeof (DualStereoFilterState));
    }

    std::unique_ptr<MixKernel> kernel;
};

TEST_F (KernelMasterChain, APairFilterRunsOnlyWhileOneOfItsInstrumentsNeedsIt)
{
    ASSERT_NE (kernel->GlobalInstance (kPairFilterBlock), nullptr);
    const std::vector<uint8_t> idle = PairFilterState();
    const float open = kernel->Peak (0, 20);
    ASSERT_GT (open, 1.0e-3f);
    EXPECT_EQ (PairFilterState(), idle) << "a fully open low-pass only splits the pair";

    // The instrument's cutoff moves: the pair's filter runs on its record,
    // here set to a low frequency.
    kernel->SetGlobalParameter (kPairFilterBlock, 7, 2000);
    kernel->parameters.Set (kParam_FirstInstrumentCutoff + kTrack, 0.2f);
    kernel->Render (600); // the cutoff glides there
    EXPECT_NE (PairFilterState(), idle);
    EXPECT_LT (kernel->Peak (0, 20), open * 0.5f) << "filtered";

    // Band-pass is always needed, whatever the cutoff says.
    kernel->parameters.Set (kParam_FirstInstrumentCutoff + kTrack, 1.0f);
    kernel->parameters.Set (kParam_FirstInstrumentFilterType + kTrack, 0.5f);
    const std::vector<uint8_t> before = PairFilterState();
    kernel->Render (4);
    EXPECT_NE (PairFilterState(), before);
}

TEST_F (KernelMasterChain, MasterFiltersFilterWhenEngagedAndKeepTheLevelWhenBypassed)
{
    const float bypassed = kernel->Peak (0, 20);
    ASSERT_GT (bypassed, 1.0e-3f);

    struct Case { uint8_t kind; int block; int frequencyIndex; int frequencyRaw; int bypassIndex; };
    for (const Case& c : { Case { 0, kMasterStereoFilterBlock, 7, 1500, 11 },
                           Case { 1, kMasterMultiModeFilterBlock, 5, 1500, 7 } })
    {
        SCOPED_TRACE (static_cast<int> (c.kind));
        kernel->SetMasterFilterKind (c.kind);
        kernel->Render (100);
        EXPECT_NEAR (kernel->Peak (0, 20), bypassed, bypassed * 0.01f) << "bypassed: the level stays";

        kernel->SetGlobalParameter (c.block, c.frequencyIndex, c.frequencyRaw);
        kernel->SetGlobalParameter (c.block, c.bypassIndex, 0);
        kernel->Render (1000); // the multi-mode cutoff glides by 1 % a block
        EXPECT_LT (kernel->Peak (0, 20), bypassed * 0.5f) << "engaged at a low cutoff";

        kernel->SetGlobalParameter (c.block, c.bypassIndex, 1);
        kernel->Render (400);
        EXPECT_NEAR (kernel->Peak (0, 20), bypassed, bypassed * 0.01f) << "bypassed again";
    }
}

TEST_F (KernelMasterChain, TheSlicerRepeatsSlicesOnTheTransportsTempoGrid)
{
    // 120 BPM at 44.1 kHz: a bar is 88200 frames, a 1/16-bar slice 5512.
    kernel->StartTransport (0.0);
    kernel->Render (44100 * 3 / kKernelFrames); // a recorded bar and more
    kernel->SetGlobalParameter (kSlicerBlock, 8, 4);  // action: 1/16 bar
    kernel->SetGlobalParameter (kSlicerBlock, 9, 64); // table without effect bits
    kernel->SetGlobalParameter (kSlicerBlock, 11, 0); // engaged

    std::vector<float> left;
    for (int b = 0; b < 44100 / kKernelFrames; ++b)
    {
        kernel->Render (1);
        left.insert (left.end(), kernel->out, kernel->out + kKernelFrames);
    }
    // After the engage fade, frame t and frame t + 5512 hold the same sample
    // (the note itself is periodic at 261.6 Hz, and 5512 frames are not a
    // whole number of its periods).
    constexpr int kSlice = 5512;
    int compared = 0, equal = 0;
    for (size_t t = 4 * kSlice; t + kSlice < left.size(); t += 7)
    {
        const size_t inSlice = t % kSlice;
        if (inSlice < 400 || inSlice > kSlice - 400)
            continue; // the slice edges fade
        ++compared;
        if (std::fabs (left[t] - left[t + kSlice]) < 1.0e-5f)
            ++equal;
    }
    ASSERT_GT (compared, 100);
    EXPECT_GT (equal, compared * 9 / 10) << "slices repeat with the grid's period";

    // Released, the live signal returns: no longer periodic at the slice.
    kernel->SetGlobalParameter (kSlicerBlock, 11, 1);
    kernel->Render (100);
    left.clear();
    for (int b = 0; b < 2 * kSlice / kKernelFrames + 2; ++b)
    {
        kernel->Render (1);
        left.insert (left.end(), kernel->out, kernel->out + kKernelFrames);
    }
    int stillEqual = 0;
    for (size_t t = 0; t + kSlice < left.size(); t += 7)
        if (std::fabs (left[t] - left[t + kSlice]) < 1.0e-5f)
            ++stillEqual;
    EXPECT_LT (stillEqual, 20);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
