// The kernel's system parameters: pad modes keep the solos and mutes aside,
// tap tempo, next pattern from the host, the current step's page follow,
// pattern pages with bar copying, and the bypass of every effect.

#include "engine/program/program_records.h"
#include "patterns/pattern_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "mix_kernel.h"
#include "kernel/parameter_ids.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kFirstMute = 7;
constexpr int kFirstSolo = 23;
constexpr int kCurrentStep = 3137;
constexpr int kHeldSteps = 3764;
constexpr int kFollowMode = 2986;
constexpr int kTapTempo = 3792;
constexpr int kTappedTempo = 3827;
constexpr int kTempoNormalised = 3114;
constexpr int kBypassAllEffects = 3798;

class KernelParameters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = CreatePatternStore();
        kernel = std::make_unique<MixKernel>();
        ASSERT_TRUE (kernel->IsValid());
        kernel->Init();
        kernel->Reset();
        kernel->SetParameterReader (&kernel->parameters);
        kernel->SetPatternStore (store.get());
    }

    // As the GUI sets it: the mirror, then the kernel.
    void Set (int inId, float inValue)
    {
        kernel->parameters.Set (inId, inValue);
        kernel->SetParameter (inId, inValue, false);
    }
    float Get (int inId) { return kernel->parameters.Get (inId); }
    bool Published (int inId)
    {
        return std::any_of (kernel->published.begin(), kernel->published.end(),
                            [inId] (const auto& p) { return p.first == inId; });
    }

    std::unique_ptr<PatternStore> store;
    std::unique_ptr<MixKernel> kernel;
};

TEST_F (KernelParameters, MuteModeTwiceDoesNotSaveTheSolosAgain)
{
    Set (kFirstSolo + 0, 1.0f);
    Set (kParam_PadMode, 2.0f); // the solos go aside
    EXPECT_EQ (Get (kFirstSolo + 0), 0.0f);
    Set (kFirstSolo + 1, 1.0f);
    Set (kParam_PadMode, 2.0f); // again: nothing saved a second time
    EXPECT_EQ (Get (kFirstSolo + 1), 0.0f);
    Set (kParam_PadMode, 3.0f); // solo mode brings the saved solos back
    EXPECT_EQ (Get (kFirstSolo + 0), 1.0f);
    EXPECT_EQ (Get (kFirstSolo + 1), 0.0f);

    // The mutes were set aside when solo mode began; a mute set after that
    // is not saved again on the next entry to solo mode, so mute mode brings
    // back the earlier, cleared one.
    Set (kFirstMute + 4, 1.0f);
    Set (kParam_PadMode, 0.0f);
    Set (kParam_PadMode, 3.0f);
    EXPECT_EQ (Get (kFirstMute + 4), 0.0f) << "solo mode clears the mutes";
    Set (kParam_PadMode, 2.0f);
    EXPECT_EQ (Get (kFirstMute + 4), 0.0f);
}

TEST_F (KernelParameters, TheFirstTapOnlyArmsTheNextSetsTheTempo)
{
    Set (kTapTempo, 1.0f);
    EXPECT_TRUE (Published (kTappedTempo));
    EXPECT_FALSE (Published (kTempoNormalised));
    kernel->published.clear();
    Set (kTapTempo, 1.0f); // a moment later: faster than 300 BPM, held at 300
    ASSERT_TRUE (Published (kTempoNormalised));
    EXPECT_FLOAT_EQ (Get (kTempoNormalised), 1.0f);
}

TEST_F (KernelParameters, NextPatternFromTheHostAndThePageFollow)
{
    Set (kParam_NextPattern, -1.0f);
    kernel->published.clear();
    Set (767, 0.0f); // the current pattern (0): nothing changes
    EXPECT_FALSE (Published (kParam_NextPattern));
    Set (767, 3.0f / 15.0f);
    EXPECT_EQ (Get (kParam_NextPattern), 3.0f);

    Set (kFollowMode, 1.0f);
    Set (kCurrentStep, 37.0f);
    EXPECT_EQ (Get (kParam_Page), 2.0f);
    Set (kHeldSteps, 0.0f);
    kernel->parameters.Set (kHeldSteps, 4.0f); // a step held: no follow
    Set (kCurrentStep, 5.0f);
    EXPECT_EQ (Get (kParam_Page), 2.0f);
    kernel->parameters.Set (kHeldSteps, 0.0f);
    Set (kCurrentStep, 64.0f); // outside the pattern: ignored
    EXPECT_EQ (Get (kParam_Page), 2.0f);
}

TEST_F (KernelParameters, PatternPagesWrapAndGrowBarByBar)
{
    SetPatternLength (*store, 0, 0, 32);
    Set (kParam_Page, 1.0f);
    Set (3804, 1.0f);
    Set (3804, 0.0f); // up from the last page: back to page 0
    EXPECT_EQ (Get (kParam_Page), 0.0f);
    Set (3803, 0.0f); // down from page 0: the last page
    EXPECT_EQ (Get (kParam_Page), 1.0f);

    // In pad mode 1 a page up on a one-bar pattern adds a bar copied from bar 0.
    SetPatternLength (*store, 0, 0, 16);
    for (int t = 0; t < 16; ++t)
        SetStepVelocity (*store, 0, 0, 3, t, static_cast<uint8_t> (10 + t));
    Set (kParam_PadMode, 1.0f);
    Set (3804, 0.0f);
    EXPECT_EQ (GetPatternLength (*store, 0, 0), 32);
    EXPECT_EQ (Get (kParam_Length), 32.0f);
    EXPECT_EQ (Get (kParam_Page), 1.0f);
    for (int t = 0; t < 16; ++t)
        EXPECT_EQ (GetStepVelocity (*store, 0, 0, 16 + 3, t), 10 + t) << t;
}

TEST_F (KernelParameters, BypassingEveryEffectKeepsTheOnesBypassedOnTheirOwn)
{
    auto bypassed = [this] (int inBlock) {
        return kernel->GetGlobalModuleRecord (inBlock).mBytes[kEffectField_SLOT_WORD * 4 + 1] != 0;
    };
    Set (kBypassAllEffects, 1.0f);
    for (int block = 1164; block <= 1167; ++block)
        EXPECT_TRUE (bypassed (block)) << block;
    kernel->parameters.Set (741, 1.0f); // Return 2 bypassed on its own
    Set (kBypassAllEffects, 0.0f);
    EXPECT_FALSE (bypassed (1164));
    EXPECT_FALSE (bypassed (1166));
    EXPECT_TRUE (bypassed (1167));
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
