// The sample browser's preview panel on a real processor, in a real window:
// a click on Play is heard at the main outputs at the panel's volume, the
// play button's bar follows the engine's read position, and closing the
// panel silences the preview at once without waiting for the engine.

#include "../../plugin/plugin_test_support.h"
#include "../toolkit/gui_test_harness.h"
#include "../toolkit/gui_test_input.h"

#include "gui/editor/vek_sample_preview_host.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "gui/toolkit/sample_preview.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "plugin/vek_editor_services.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

struct PreviewOnProcessor : ::testing::Test
{
    PreviewOnProcessor()
    {
        VekLookAndFeel::CreateInstance();
        processor->prepareToPlay (44100.0, kBlock);
        Render (4);
    }
    ~PreviewOnProcessor() override
    {
        Pump (20);
        VekLookAndFeel::DeleteInstance();
        file.deleteFile();
    }

    // One block; the peak of the main pair.
    float Render()
    {
        juce::MidiBuffer none;
        buffer.clear();
        processor->processBlock (buffer, none);
        return std::max (buffer.getMagnitude (0, 0, kBlock), buffer.getMagnitude (1, 0, kBlock));
    }
    float Render (int inBlocks)
    {
        float peak = 0.0f;
        for (int i = 0; i < inBlocks; ++i)
            peak = std::max (peak, Render());
        return peak;
    }
    // Renders while the message loop runs, as a host and the editor would.
    float RunFor (int inMs)
    {
        float peak = 0.0f;
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (inMs);
        while (juce::Time::getMillisecondCounter() < end)
        {
            peak = std::max (peak, Render());
            Pump (2);
        }
        return peak;
    }

    static constexpr int kBlock = 64;
    ProcessorPtr processor { VekAudioProcessor::Create() };
    juce::AudioBuffer<float> buffer { 34, kBlock };
    // Three seconds at a steady 0.4, so the peak is the level.
    juce::File file = [] {
        auto f = juce::File::createTempFile (".wav");
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), 44100.0, 1, 24, {}, 0));
        juce::AudioBuffer<float> samples (1, 3 * 44100);
        for (int i = 0; i < samples.getNumSamples(); ++i)
            samples.setSample (0, i, 0.4f);
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        return f;
    }();
};

TEST_F (PreviewOnProcessor, PlayIsHeardAtTheVolumeFollowedByTheBarAndClosingSilences)
{
    VekSamplePreviewHost host (*processor->GetUIEventManager(), MakeSamplePreviewEngine (*processor));
    auto panel = std::make_unique<AudioSamplePreviewComponent> (&host, 0);
    panel->setLookAndFeel (VekLookAndFeel::GetInstance());
    panel->setSize (220, 420);
    ShowOnDesktop (*panel);
    panel->SetFileToPreview (file, false);
    ASSERT_TRUE (PumpUntil ([&] { return panel->GetLoadCount() == 1; }));
    EXPECT_EQ (RunFor (40), 0.0f) << "nothing before Play";

    ClickWith (panel->playButton, { 45, 40 }, Left());
    ASSERT_TRUE (host.IsPreviewPlaying()) << host.GetLastRefusal();
    EXPECT_NEAR (RunFor (250), 0.4f, 1e-4f);
    const double progress = panel->playButton.GetProgress();
    EXPECT_GT (progress, 0.0) << "the bar follows the engine's read position";
    EXPECT_LT (progress, 0.5);
    Screenshot (*panel, "sample_preview_on_processor_playing");

    // The volume knob: half the level, and parameter 3869 at a quarter.
    panel->gainSlider.setValue (0.5, juce::sendNotificationSync);
    Render(); // the block that was under way
    EXPECT_NEAR (Render (8), 0.2f, 1e-4f);
    EXPECT_FLOAT_EQ (processor->GetUIEventManager()->GetParameter (3869), 0.25f);
    RunFor (150);
    EXPECT_GT (panel->playButton.GetProgress(), progress);

    // Closed while it plays, with no block rendering meanwhile: the panel
    // does not wait for the engine, and the next block is exactly silent.
    panel->removeFromDesktop();
    panel->setLookAndFeel (nullptr);
    panel.reset();
    EXPECT_FALSE (host.IsPreviewPlaying());
    EXPECT_EQ (Render (20), 0.0f);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
