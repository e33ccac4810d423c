// The product kernel's mix: programs played through the host ring reach the
// main pair through the master strip mixer with their strip level, mute and
// solo; an instrument routed to an auxiliary pair leaves the main mix; the
// meters reach the GUI every 20 ms; the whole path allocates nothing.


#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "mix_kernel.h"
#include "support/realtime_counters.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

class KernelMix : public ::testing::Test
{
protected:
    void SetUp() override { MakeKernel (kernel); }

    static void MakeKernel (std::unique_ptr<MixKernel>& outKernel)
    {
        outKernel = std::make_unique<MixKernel>();
        MixKernel* const made = outKernel.get();
        ASSERT_TRUE (made->IsValid());
        made->Init();
        made->Reset();
        made->SetParameterReader (&made->parameters);
        for (int t = 0; t < kKernelTrackCount; ++t)
            made->parameters.Set (kParam_FirstInstrumentFilterType + t, 0.0f);
        for (int t : { kTrackA, kTrackB })
        {
            ASSERT_TRUE (LoadVoiceProgram (*made, t + 1, [made] (int inBlocks) { made->Render (inBlocks); }));
            made->SetStripLevel (t, 0.5f);
        }
        made->Render (4);
    }

    void Play (int inTrack) { ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, kTrackNoteBase + inTrack, 100)); }
    void Stop (int inTrack) { ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x80, kTrackNoteBase + inTrack, 0)); }

    // Renders until both tracks' voices have ended.
    void Settle()
    {
        Stop (kTrackA);
        Stop (kTrackB);
        for (int b = 0; b < 4000 && kernel->Peak (0, 1) > 0.0f; ++b)
            ;
        kernel->Render (4);
    }

    std::unique_ptr<MixKernel> kernel;
};

TEST_F (KernelMix, StripLevelMuteAndSoloShapeTheMainPair)
{
    EXPECT_EQ (kernel->Peak (0, 10), 0.0f) << "silent before any note";
    Play (kTrackA);
    kernel->Render (400); // past the attack and the gain glides
    const float level = kernel->Peak (0, 20);
    EXPECT_GT (level, 1.0e-3f);
    EXPECT_GT (kernel->Peak (1, 10), 1.0e-3f);

    kernel->SetStripLevel (kTrackA, 0.25f);
    kernel->Render (400);
    EXPECT_NEAR (kernel->Peak (0, 20), level * 0.5f, level * 0.02f) << "half the strip gain, half the level";

    kernel->SetStripWord (Mixer20MuteField (kTrackA), 1);
    kernel->Render (200);
    EXPECT_LT (kernel->Peak (0, 4), level * 1.0e-3f) << "muted";
    kernel->SetStripWord (Mixer20MuteField (kTrackA), 0);
    EXPECT_GT (kernel->Peak (0, 200), level * 0.3f);

    // Soloing the other strip silences this one even while the other is quiet.
    kernel->SetStripWord (Mixer20SoloField (kTrackB), 1);
    kernel->Render (200);
    EXPECT_LT (kernel->Peak (0, 4), level * 1.0e-3f) << "another strip soloed";
    Play (kTrackB);
    EXPECT_GT (kernel->Peak (0, 60), 1.0e-3f) << "the soloed strip sounds";
}

TEST_F (KernelMix, AnInstrumentRoutedToAnAuxPairLeavesTheMainMix)
{
    // Track B to auxiliary pair 2 (channels 4 and 5): its strip's output
    // number and its routing parameter say the same.
    kernel->SetStripWord (Mixer20OutputField (kTrackB), 2);
    kernel->parameters.Set (kParam_FirstAuxOutputPair + kTrackB, 2.0f);
    Play (kTrackB);
    const float aux = kernel->Peak (4, 60, kKernelMaxOutputs);
    EXPECT_GT (aux, 1.0e-3f);
    EXPECT_GT (kernel->Peak (5, 4, kKernelMaxOutputs), 1.0e-3f);
    EXPECT_EQ (kernel->Peak (0, 4, kKernelMaxOutputs), 0.0f) << "not in the main pair";
    EXPECT_EQ (kernel->Peak (2, 4, kKernelMaxOutputs), 0.0f) << "not on another pair";

    // A host with two channels gets none of it.
    EXPECT_EQ (kernel->Peak (0, 4, 2), 0.0f);

    // Track A still plays on the main pair only.
    Play (kTrackA);
    EXPECT_GT (kernel->Peak (0, 60, kKernelMaxOutputs), 1.0e-3f);
}

TEST_F (KernelMix, MetersArriveEvery20MsWithThePeaksSinceTheLastOne)
{
    kernel->SetStripWord (kMixer20Field_COMPUTE_PEAK, 1); // the GUI shows its meters
    Play (kTrackA);
    // No editor, no meters (nothing to show them).
    kernel->meterMessages.clear();
    kernel->Render (28 * 2);
    EXPECT_TRUE (kernel->meterMessages.empty());
    kernel->SetEditorOpen (true);
    kernel->meterMessages.clear();
    kernel->Render (28 * 5); // 28 blocks of 0.726 ms pass 20 ms at 44.1 kHz
    ASSERT_EQ (kernel->meterMessages.size(), 5u);
    const KernelMessage& meters = kernel->meterMessages.back();
    EXPECT_EQ (meters.words[0], kMeterMessageBytes);
    auto byteOf = [&meters] (int inValue) {
        return static_cast<int8_t> ((static_cast<uint32_t> (meters.words[2 + inValue / 4]) >> (8 * (inValue % 4))) & 0xFF);
    };
    EXPECT_GT (byteOf (2 * kTrackA), -60) << "strip left";
    EXPECT_GT (byteOf (2 * kTrackA + 1), -60) << "strip right";
    EXPECT_EQ (byteOf (2 * kTrackB), -90) << "a silent strip";
    EXPECT_GT (byteOf (kMixer20MainMeter), -60) << "main";
    EXPECT_EQ (static_cast<uint32_t> (meters.words[12]) >> 16, 0u) << "the last word holds two values";
}

TEST (KernelMeterWords, LevelsBecomeSignedDecibelBytesAndNeverTheRingMarker)
{
    struct Case { float peak; int8_t byte; };
    for (const Case& c : { Case { 1.0f, 0 }, Case { 0.5f, -6 }, Case { 0.1f, -20 }, Case { 1.0e-5f, -90 },
                           Case { 0.0f, -90 }, Case { NAN, -90 }, Case { 4.0f, 12 } })
        EXPECT_EQ (static_cast<int8_t> (VekSoftwareKernel::MeterByte (c.peak)), c.byte) << c.peak;

    const uint8_t minus6[4] = { 0xFA, 0xFA, 0xFA, 0xFA };
    const uint32_t word = VekSoftwareKernel::MeterWord (minus6, 4);
    EXPECT_NE (word, 0xFAFAFAFAu);
    EXPECT_EQ (word, 0xFAFAFAF9u) << "one level 1 dB lower, the others as they are";
    const uint8_t mixed[4] = { 0xFA, 0xFA, 0xFA, 0xF0 };
    EXPECT_EQ (VekSoftwareKernel::MeterWord (mixed, 4), 0xF0FAFAFAu);
    EXPECT_EQ (VekSoftwareKernel::MeterWord (minus6, 2), 0x0000FAFAu);
}

// The filter settings are three mirror values per track, read again only
// after a write: each write between two blocks must reach the next block.
// Against a twin whose filter stays open, the track sounds the same exactly
// while its settings leave the filter open, and differently otherwise.
TEST_F (KernelMix, EachFilterSettingWrittenBetweenBlocksReachesTheNextBlock)
{
    std::unique_ptr<MixKernel> open;
    MakeKernel (open);
    ASSERT_FALSE (HasFatalFailure());
    open->parameters.Set (kParam_FirstInstrumentCutoff + kTrackA, 1.0f);
    open->parameters.Set (kParam_FirstInstrumentCutoffMotion + kTrackA, 1.0f);
    ASSERT_TRUE (open->GetProxy().PostHostMidi (0x90, kTrackNoteBase + kTrackA, 100));
    Play (kTrackA);
    for (int b = 0; b < 40; ++b)
    {
        open->Render (1);
        kernel->Render (1);
    }

    struct Case { const char* name; float type, cutoff, motion; bool filtered; };
    const Case cases[] = {
        { "low-pass open", 0.0f, 1.0f, 1.0f, false },
        { "low-pass, cutoff down", 0.0f, 0.2f, 1.0f, true },
        { "low-pass open again", 0.0f, 1.0f, 1.0f, false },
        { "low-pass, motion down", 0.0f, 1.0f, 0.2f, true },
        { "high-pass open", 1.0f, 0.0f, 0.0f, false },
        { "high-pass, cutoff up", 1.0f, 0.6f, 0.0f, true },
        { "band-pass", 0.5f, 0.0f, 0.0f, true },
        { "no filter type", 2.0f, 0.2f, 0.2f, false },
        { "a type that is not a number", NAN, 0.2f, 0.2f, false },
        { "low-pass from just above -1", -0.74f, 0.2f, 1.0f, true },
    };
    for (const Case& c : cases)
    {
        kernel->parameters.Set (kParam_FirstInstrumentFilterType + kTrackA, c.type);
        kernel->parameters.Set (kParam_FirstInstrumentCutoff + kTrackA, c.cutoff);
        kernel->parameters.Set (kParam_FirstInstrumentCutoffMotion + kTrackA, c.motion);
        for (int b = 0; b < 3; ++b)
        {
            open->Render (1);
            kernel->Render (1);
            const bool same = std::memcmp (open->out, kernel->out, sizeof (float) * 2 * kKernelFrames) == 0;
            EXPECT_EQ (same, ! c.filtered) << c.name << ", block " << b;
        }
    }
}

// A mix at rest compares its strip words again only after a write was
// told: through a record handed out, or by the setter on another thread
// once its write has landed. Each such write between two resting blocks is
// heard as by a twin that never rests: the strip glides while the mix is
// silent, and the next note sounds the same bits.
TEST_F (KernelMix, AStripWordWrittenWhileTheMixRestsReachesTheNextBlock)
{
    constexpr int kLevelIndexA = 4 + 4 * kTrackA; // the strip setter's level index of track A
    struct Case { const char* name; void (*write) (MixKernel&); bool silences; };
    const Case cases[] = {
        { "a level written through the handed-out record", [] (MixKernel& k) { k.SetStripLevel (kTrackA, 0.2f); }, false },
        { "a mute written through the handed-out record",
          [] (MixKernel& k) { k.SetStripWord (Mixer20MuteField (kTrackA), 1); }, true },
        { "the level setter on another thread",
          [] (MixKernel& k) {
              std::thread writer ([&k] { k.ApplyRecordParameter (0, kMasterMixerBlock, kLevelIndexA, 9000, nullptr, nullptr); });
              writer.join();
          },
          false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<MixKernel> fast, full;
        MakeKernel (fast);
        MakeKernel (full);
        ASSERT_FALSE (HasFatalFailure());
        full->SetIdleStageSkipping (false);
        int mismatches = 0;
        auto renderBoth = [&] (int inBlocks) {
            for (int b = 0; b < inBlocks; ++b)
            {
                fast->Render (1);
                full->Render (1);
                mismatches += std::memcmp (fast->out, full->out, sizeof (float) * 2 * kKernelFrames) != 0;
            }
        };
        // The setup's strip glides land, then the mix rests a while.
        for (int b = 0; b < 6000 && fast->GetBlocksAtRest() == 0; ++b)
            renderBoth (1);
        renderBoth (100);
        ASSERT_GT (fast->GetBlocksAtRest(), 100u) << "the mix rests before the write";
        for (MixKernel* k : { fast.get(), full.get() })
            c.write (*k);
        renderBoth (100);
        float peak = 0.0f;
        for (MixKernel* k : { fast.get(), full.get() })
            ASSERT_TRUE (k->GetProxy().PostHostMidi (0x90, kTrackNoteBase + kTrackA, 100));
        for (int b = 0; b < 300; ++b)
        {
            renderBoth (1);
            for (int i = 0; i < 2 * kKernelFrames; ++i)
                peak = std::max (peak, std::fabs (full->out[i]));
        }
        EXPECT_EQ (mismatches, 0);
        EXPECT_EQ (full->GetBlocksAtRest(), 0u);
        EXPECT_EQ (peak > 1.0e-3f, ! c.silences);
    }
}

TEST_F (KernelMix, MixingSoundingProgramsAllocatesNothingAndTakesNoLock)
{
    long allocations = 0, frees = 0, locks = 0;
    for (int round = 0; round < 3; ++round)
    {
        Play (kTrackA);
        Play (kTrackB);
        for (int b = 0; b < 120; ++b)
        {
            RealtimeCounting counting;
            kernel->RenderBlock (0, nullptr, kKernelMaxOutputs, kernel->out, kKernelFrames);
            allocations += gAllocations;
            frees += gFrees;
            locks += gLocks;
        }
        KernelMessage drained;
        while (kernel->GetProxy().PopToGui (drained))
            ;
        Settle();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
