// Patterns of the pattern store played through the kernel: steps start their
// instrument on the right blocks at several tempos, the metronome clicks on
// the beats while playing, stop ends the steps, and choke groups silence the
// instruments that share a group.

#include "core/global_kernel_records.h"
#include "patterns/pattern_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "mix_kernel.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kPlayState = 3147;
constexpr int kMetronome = 3153;

// Records each voice start on its way into MixKernel, so a test can check when steps trigger
// without analysing audio; playback itself is unchanged.
class PatternKernel : public MixKernel
{
public:
    struct Onset
    {
        int track;
        // Absolute value of the kernel's block counter at the call; a test subtracts its own start
        // value to get a position.
        uint32_t block;
    };
    std::vector<Onset> onsets;

protected:
    void StartProgramVoices (int inTrack, int inNote, int inVelocity, uint32_t inPayload, bool inPending) override
    {
        onsets.push_back ({ inTrack, GetBlockCounter() });
        MixKernel::StartProgramVoices (inTrack, inNote, inVelocity, inPayload, inPending);
    }
};

class KernelPatterns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = CreatePatternStore();
        ASSERT_NE (store, nullptr);
        kernel = std::make_unique<PatternKernel>();
        ASSERT_TRUE (kernel->IsValid());
        kernel->Init();
        kernel->Reset();
        kernel->SetParameterReader (&kernel->parameters);
        kernel->SetPatternStore (store.get());
        for (int t = 0; t < 3; ++t)
        {
            // Track t is loaded through number t + 1, and the callback lets the loader render
            // blocks while it works.
            ASSERT_TRUE (LoadVoiceProgram (*kernel, t + 1, [this] (int inBlocks) { kernel->Render (inBlocks); }));
            kernel->SetStripLevel (t, 0.5f);
        }
        kernel->Render (4);
    }

    // The play state is held in two places, the kernel and the parameter reader, and both must
    // agree before the next Render. Stopping updates them in the reverse order.
    void Play() { kernel->SetParameter (kPlayState, 1.0f, false), kernel->parameters.Set (kPlayState, 1.0f); }
    void StopPlaying() { kernel->parameters.Set (kPlayState, 0.0f), kernel->SetParameter (kPlayState, 0.0f, false); }

    // Declared before the kernel, so it is destroyed after the kernel that was handed its raw
    // pointer.
    std::unique_ptr<PatternStore> store;
    std::unique_ptr<PatternKernel> kernel;
};

TEST_F (KernelPatterns, StepsStartTheirInstrumentsOnTheGridAtSeveralTempos)
{
    // Track 0 on every beat of a 16-step pattern of 16ths, track 1 on step 2.
    for (int step : { 0, 4, 8, 12 })
        SetStepVelocity (*store, 0, 0, step, 0, 100);
    SetStepVelocity (*store, 0, 0, 2, 1, 90);

    for (float tempo : { 120.0f, 90.0f })
    {
        SCOPED_TRACE (tempo);
        kernel->SetTempo (tempo);
        kernel->onsets.clear();
        Play();
        // Read after Play but before any rendering, so step 0 lies at offset zero.
        const uint32_t start = kernel->GetBlockCounter();
        // A 16th is a quarter of a beat: 0.125 s or 5512.5 frames at 120 BPM, 7350 frames at 90,
        // divided by the frames of a block.
        const double blocksPerStep = 60.0 / tempo / 4.0 * 44100.0 / kKernelFrames;
        kernel->Render (static_cast<int> (blocksPerStep * 16 + 4)); // one pass and the next downbeat
        StopPlaying();

        std::vector<double> track0;
        int track1 = 0;
        for (const auto& onset : kernel->onsets)
        {
            if (onset.track == 0)
                track0.push_back ((onset.block - start) / blocksPerStep);
            else if (onset.track == 1)
            {
                ++track1;
                // Positions are in steps, so the tolerance of two blocks is converted to steps
                // too, plus 0.02 for rounding.
                EXPECT_NEAR ((onset.block - start) / blocksPerStep, 2.0, 2.0 / blocksPerStep + 0.02);
            }
        }
        // Track 0 starts at steps 0, 4, 8, 12 and 16. Rendering ends before step 18, which is why
        // track 1 is expected just once.
        ASSERT_EQ (track0.size(), 5u) << "four beats and the next pass's first";
        for (size_t i = 0; i < track0.size(); ++i)
            EXPECT_NEAR (track0[i], 4.0 * static_cast<double> (i), 2.0 / blocksPerStep + 0.02) << i;
        EXPECT_EQ (track1, 1);

        // Stopped: no step plays any more.
        kernel->onsets.clear();
        // Eight steps span two beats, so a pattern still running would show up here.
        kernel->Render (static_cast<int> (blocksPerStep * 8));
        EXPECT_TRUE (kernel->onsets.empty());
        kernel->Render (2000); // the voices end
    }
}

TEST_F (KernelPatterns, TheMetronomeClicksOnEveryBeatWhilePlaying)
{
    // 1000 samples are far shorter than the 22050 frames of a beat at 120 BPM, so the click falls
    // inactive between beats and each one can be counted.
    std::vector<float> click (1000, 0.25f);
    const float* channels[1] = { click.data() };
    kernel->SetClickSamples (0, channels, 1, static_cast<int> (click.size()));
    kernel->SetClickSamples (1, channels, 1, static_cast<int> (click.size()));
    kernel->parameters.Set (kMetronome, 1.0f);
    kernel->Render (200);
    EXPECT_FALSE (kernel->IsClickActive()) << "silent while stopped";

    Play();
    int clicks = 0;
    bool was = false;
    // No tempo is set in this test, so the count relies on the kernel being at 120 BPM after
    // SetUp.
    const int blocks = static_cast<int> (2.0 * 44100.0 / kKernelFrames); // four beats at 120 BPM
    for (int b = 0; b < blocks; ++b)
    {
        kernel->Render (1);
        const bool now = kernel->IsClickActive();
        // Counts changes from inactive to active; rendering one block at a time keeps a click
        // lasting several blocks from counting twice.
        clicks += now && ! was ? 1 : 0;
        was = now;
    }
    EXPECT_GE (clicks, 4);
    // A fifth click is allowed because the window ends right at the next beat.
    EXPECT_LE (clicks, 5);
}

TEST_F (KernelPatterns, AChokeGroupSilencesTheOtherInstrumentsOfTheGroup)
{
    // Instruments 0 and 1 share group 1; instrument 2 is in group 2.
    uint8_t* const settings = kernel->GetGlobalModuleRecord (kGlobalKernelSettingsBlock).mBytes;
    // The choke fields are consecutive, one per instrument, holding its group number.
    SetRecordInt (settings, kGlobalKernelSettingsField_FIRST_CHOKE + 0, 1);
    SetRecordInt (settings, kGlobalKernelSettingsField_FIRST_CHOKE + 1, 1);
    SetRecordInt (settings, kGlobalKernelSettingsField_FIRST_CHOKE + 2, 2);

    auto peak = [this] (int inTrack) {
        // Largest absolute sample over both channels of the block now in the output, not over
        // everything rendered.
        float p = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kKernelFrames; ++i)
                p = std::max (p, std::fabs (kernel->GetInstrumentOutput (inTrack, c)[i]));
        return p;
    };
    ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, kTrackNoteBase + 0, 100));
    ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, kTrackNoteBase + 2, 100));
    kernel->Render (60);
    // Both must be audible first, or the silence checked later would prove nothing.
    ASSERT_GT (peak (0), 1.0e-3f);
    ASSERT_GT (peak (2), 1.0e-3f);

    ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, kTrackNoteBase + 1, 100));
    // A single block, so instrument 0 must be exactly zero in the first block after the note, with
    // no fade allowed.
    kernel->Render (1);
    EXPECT_EQ (peak (0), 0.0f) << "choked at once";
    kernel->Render (40);
    EXPECT_GT (peak (1), 1.0e-3f);
    EXPECT_GT (peak (2), 1.0e-3f) << "another group plays on";
    // Checked again 40 blocks later, so the choked voice must not come back.
    EXPECT_EQ (peak (0), 0.0f);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
