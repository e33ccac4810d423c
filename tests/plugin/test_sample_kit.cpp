// A kit made of one-shots the test writes itself: pads whose programs play
// samples from memory (sample oscillator, loaded by the sample loader
// through the kernel's assign command) or from disk (sample player, streams
// chosen by the zone lookup). Overlapping hits of one pad sound as the sum
// of the solo hits, frame for frame, whatever the host's block size.

#include "sample_kit_fixture.h"
#include "gui/editor/vek_ui_event_manager.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kOscTrack = 0;
constexpr int kPlayerTrack = 2;
constexpr int kHitFrames = 6000;

// Renders inFrames of channel 0 with the hits given (absolute frames).
std::vector<float> Take (SampleKit& ioKit, int inFrames, int inBlockSize,
                         const std::vector<std::pair<int, juce::MidiMessage>>& inEvents)
{
    std::vector<std::vector<float>> frames (2);
    ioKit.Render (inFrames, inBlockSize, inEvents, &frames);
    return frames[0];
}

float Peak (const std::vector<float>& inFrames)
{
    float peak = 0.0f;
    for (float v : inFrames)
        peak = std::max (peak, std::fabs (v));
    return peak;
}

// A kit with one memory pad and one streamed pad (two velocity layers, the
// loud one a round robin of two samples).
struct LoadedKit
{
    SampleKit kit;
    std::string oneShot = WriteOneShot ("osc", SeededOneShot (11u, kHitFrames, 0.25f));
    std::string soft = WriteOneShot ("soft", SeededOneShot (21u, kHitFrames, 0.1f));
    std::string loudA = WriteOneShot ("loudA", SeededOneShot (31u, kHitFrames, 0.3f));
    std::string loudB = WriteOneShot ("loudB", SeededOneShot (41u, kHitFrames, 0.3f));

    ~LoadedKit()
    {
        kit.processor.reset();
        for (const auto& path : { oneShot, soft, loudA, loudB })
            std::filesystem::remove (path);
    }

    void Build (int inBlockSize)
    {
        ASSERT_TRUE (kit.Prepare());
        ASSERT_TRUE (kit.Load (kOscTrack, kModuleTypeId_SAMPLE_OSCILLATOR));
        ASSERT_TRUE (kit.Load (kPlayerTrack, kModuleTypeId_SAMPLE_PLAYER));
        ASSERT_TRUE (kit.processor->AssignSample (kOscTrack, 0, 0, 0, oneShot));
        ASSERT_TRUE (kit.WaitForSample (kOscTrack, 0, 0, 0));

        std::string message;
        const int ids[3] = { kit.processor->CreateStreamSample (soft, &message),
                             kit.processor->CreateStreamSample (loudA, &message),
                             kit.processor->CreateStreamSample (loudB, &message) };
        for (int id : ids)
            ASSERT_GE (id, 0) << message;
        InstrumentWriter writer { kit.processor->GetKernel()->GetProgram (kPlayerTrack) };
        for (int s = 0; s < 3; ++s)
            writer.SetSample (s, ids[s]);
        writer.SetZone (0, 0, 63, 1, { 0 });
        writer.SetZone (1, 64, 127, 1, { 1, 2 });
        writer.SetGroupZones (2);
        // Let the worker load the first blocks of the new sample objects.
        ASSERT_TRUE (StreamingService_WaitIdle (5000));
        kit.Render (32 * 8, inBlockSize);
    }
};

class SampleKitHits : public ::testing::TestWithParam<int>
{
};

TEST_P (SampleKitHits, OverlappingHitsSoundAsTheSumOfTheSoloHits)
{
    const int blockSize = GetParam();
    LoadedKit loaded;
    loaded.Build (blockSize);
    if (HasFatalFailure())
        return;
    SampleKit& kit = loaded.kit;

    // Hits on kernel-block boundaries: 32 x 40 frames apart, well inside the
    // one-shot, so the second starts while the first still sounds.
    const int first = 32 * 3, second = 32 * 43, window = 32 * 400;
    for (int track : { kOscTrack, kPlayerTrack })
    {
        SCOPED_TRACE (track);
        for (int velocity : { 40, 100 })
        {
            SCOPED_TRACE (velocity);
            const auto hit = Hit (track, velocity);
            const auto release = juce::MidiMessage::noteOff (1, 60 + track);
            auto settle = [&] {
                kit.Render (32 * 2, blockSize, { { 0, release }, { 32, release } });
                kit.Render (32 * 2800, blockSize);
            };
            // The player's loud layer alternates between its two samples, so
            // the solo hits take the layers the overlapping pair will take.
            const std::vector<float> soloA = Take (kit, window, blockSize, { { first, hit } });
            settle();
            const std::vector<float> soloB = Take (kit, window, blockSize, { { second, hit } });
            settle();
            const std::vector<float> both = Take (kit, window, blockSize, { { first, hit }, { second, hit } });
            settle();

            ASSERT_GT (Peak (soloA), 1.0e-2f);
            ASSERT_GT (Peak (soloB), 1.0e-2f);
            for (int i = 0; i < first; ++i)
                ASSERT_EQ (soloA[static_cast<size_t> (i)], 0.0f) << "nothing before the hit, frame " << i;
            size_t onset = 0;
            while (onset < soloA.size() && soloA[onset] == 0.0f)
                ++onset;
            EXPECT_LT (onset, static_cast<size_t> (first + 64)) << "the hit sounds at once";
            float worst = 0.0f;
            for (size_t i = 0; i < both.size(); ++i)
                worst = std::max (worst, std::fabs (both[i] - (soloA[i] + soloB[i])));
            EXPECT_LT (worst, 1.0e-5f) << "overlapping hits are the sum of the solo hits";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (HostBlockSizes, SampleKitHits, ::testing::Values (32, 100));

TEST (SampleKit, VelocityLayersAndRoundRobinPickTheirSamples)
{
    LoadedKit loaded;
    loaded.Build (32);
    if (::testing::Test::HasFatalFailure())
        return;
    SampleKit& kit = loaded.kit;
    auto hitAndSettle = [&] (int inVelocity) {
        const std::vector<float> taken = Take (kit, 32 * 100, 32, { { 0, Hit (kPlayerTrack, inVelocity) } });
        kit.Render (32 * 2, 32, { { 0, juce::MidiMessage::noteOff (1, 60 + kPlayerTrack) } });
        kit.Render (32 * 1400, 32);
        return taken;
    };
    const float softPeak = Peak (hitAndSettle (30));
    const std::vector<float> loud1 = hitAndSettle (110);
    const std::vector<float> loud2 = hitAndSettle (110);
    const std::vector<float> loud3 = hitAndSettle (110);
    EXPECT_GT (softPeak, 1.0e-3f);
    EXPECT_GT (Peak (loud1), 2.0f * softPeak) << "the loud layer";
    auto distance = [] (const std::vector<float>& a, const std::vector<float>& b) {
        float d = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            d = std::max (d, std::fabs (a[i] - b[i]));
        return d;
    };
    EXPECT_GT (distance (loud1, loud2), 1.0e-2f) << "round robin: the second loud hit takes the other sample";
    EXPECT_LT (distance (loud1, loud3), 1.0e-5f) << "and the third the first again";
}

TEST (SampleKit, AReplacedSampleIsHeardFromTheNextHitOn)
{
    LoadedKit loaded;
    loaded.Build (32);
    if (::testing::Test::HasFatalFailure())
        return;
    SampleKit& kit = loaded.kit;
    const std::vector<float> before = Take (kit, 32 * 60, 32, { { 0, Hit (kOscTrack) } });
    // Reassigned while the first hit still sounds: the voice keeps its sample.
    ASSERT_TRUE (kit.processor->AssignSample (kOscTrack, 0, 0, 0, loaded.loudA));
    const std::vector<float> during = Take (kit, 32 * 40, 32, {});
    EXPECT_GT (Peak (during), 1.0e-3f) << "the sounding hit goes on";
    kit.Render (32 * 2, 32, { { 0, juce::MidiMessage::noteOff (1, 60) } });
    kit.Render (32 * 1400, 32);
    VekSampleLoader* loader = kit.processor->GetKernel()->GetSampleBank()->GetLoader();
    for (int i = 0; i < 400 && loader->GetSample (0) != nullptr && loader->GetSample (0)->mPath != loaded.loudA; ++i)
    {
        kit.Render (32, 32);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    ASSERT_NE (loader->GetSample (0), nullptr);
    const std::vector<float> after = Take (kit, 32 * 60, 32, { { 0, Hit (kOscTrack) } });
    EXPECT_GT (Peak (after), Peak (before)) << "the louder one-shot now";

    // An empty path empties the position: the pad falls silent.
    kit.Render (32 * 2, 32, { { 0, juce::MidiMessage::noteOff (1, 60) } });
    kit.Render (32 * 1400, 32);
    ASSERT_TRUE (kit.processor->AssignSample (kOscTrack, 0, 0, 0, ""));
    kit.Render (32 * 100, 32);
    for (int i = 0; i < 100 && kit.processor->GetKernel()->GetSampleBank()->GetLoader()->GetSample (0) != nullptr; ++i)
    {
        kit.Render (32, 32);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    EXPECT_EQ (Peak (Take (kit, 32 * 60, 32, { { 0, Hit (kOscTrack) } })), 0.0f);
}

TEST (SampleKit, ABadFileOrPositionIsRefusedAndAForgedTicketDoesNothing)
{
    SampleKit kit;
    ASSERT_TRUE (kit.Prepare());
    EXPECT_FALSE (kit.processor->AssignSample (0, 0, 0, 0, "/nonexistent/none.wav"));
    EXPECT_FALSE (kit.processor->AssignSample (16, 0, 0, 0, "x.wav"));
    EXPECT_FALSE (kit.processor->AssignSample (0, 6, 0, 0, "x.wav"));
    std::string message;
    EXPECT_EQ (kit.processor->CreateStreamSample ("/nonexistent/none.wav", &message), -1);
    EXPECT_FALSE (message.empty());

    // A command naming a ticket the kernel never issued is ignored.
    KernelMessage forged;
    forged.Clear();
    forged.words[0] = 28;
    forged.words[1] = static_cast<int32_t> (kKernelMessageType_KERNEL_COMMAND_LONG | (kCommand_AssignSample << 8) | (28 << 16));
    forged.words[4] = 0x12345601;
    forged.words[5] = 0x7FFF0000;
    ASSERT_TRUE (kit.processor->GetKernel()->GetProxy().PostToKernelRaw (forged));
    kit.Render (32 * 4);
    EXPECT_EQ (kit.processor->GetKernel()->GetSampleBank()->GetLoader()->GetSample (0), nullptr);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
