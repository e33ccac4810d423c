// Editor pieces on a real processor, in a real window. The sample browser's
// preview panel: a click on Play is heard at the main outputs at the panel's
// volume, the play button's bar follows the engine's read position, and
// closing the panel silences the preview at once without waiting for the
// engine. The tool bar: laid out by the engine's binding, its tempo, project
// name and meters fed by the engine through the editor core.

#include "../../plugin/plugin_test_support.h"
#include "../toolkit/gui_test_harness.h"
#include "../toolkit/gui_test_input.h"

#include "editor_test_support.h"

#include "gui/editor/vek_editor_core.h"
#include "gui/editor/vek_sample_preview_host.h"
#include "gui/editor/vek_toolbar_library.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "gui/toolkit/image_resource_registry.h"
#include "gui/toolkit/sample_preview.h"
#include "gui/toolkit/vek_controls.h"
#include "gui/toolkit/toolbar.h"
#include "services/vek_kernel_event_dispatcher.h"
#include "core/block_map.h"
#include "engine/program/program_base.h"
#include "kernel/vek_software_kernel.h"
#include "kernel/wired_program.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "plugin/vek_editor_services.h"
#include "store/vek_preset_chunk_manager.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

struct OnProcessor : ::testing::Test
{
    OnProcessor()
    {
        VekLookAndFeel::CreateInstance();
        processor->prepareToPlay (44100.0, kBlock);
        Render (4);
    }
    ~OnProcessor() override
    {
        Pump (20);
        VekLookAndFeel::DeleteInstance();
        file.deleteFile();
    }

    // One block; the peak of the main pair.
    float Render()
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        midi.clear();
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
    // Renders while the message loop runs until the condition holds: how
    // long the engine takes to report depends on the build's pace.
    bool RenderUntil (const std::function<bool()>& inCondition)
    {
        return PumpUntil ([&] { return Render() >= 0.0f && inCondition(); }, 20000);
    }

    static constexpr int kBlock = 64;
    ProcessorPtr processor { VekAudioProcessor::Create() };
    juce::AudioBuffer<float> buffer { 34, kBlock };
    juce::MidiBuffer midi; // for the next block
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

TEST_F (OnProcessor, PlayIsHeardAtTheVolumeFollowedByTheBarAndClosingSilences)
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

TEST_F (OnProcessor, InPatchPreviewPlaysTheFileOnTheChosenInstrumentUntilTheLayersAreFlushed)
{
    VekSamplePreviewHost host (*processor->GetUIEventManager(), MakeSamplePreviewEngine (*processor));
    auto panel = std::make_unique<AudioSamplePreviewComponent> (&host, 0);
    panel->setLookAndFeel (VekLookAndFeel::GetInstance());
    panel->setSize (220, 420);
    ShowOnDesktop (*panel);
    constexpr int kTrack = 10;
    panel->instrumentBox.setSelectedId (kTrack + 1, juce::sendNotificationSync);
    panel->layerBox.setSelectedId (1, juce::sendNotificationSync);
    auto layerPath = [this] {
        const SamplePathMap map = processor->GetChunkManager()->GetSamplePaths (kTrack);
        const auto found = map.find (kFirstSampleBlock);
        return found != map.end() ? found->second.path : juce::String();
    };
    const juce::String before = layerPath();
    // A tone (the instrument's chain keeps no steady level).
    const juce::File tone = juce::File::createTempFile (".wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (tone), 44100.0, 1, 24, {}, 0));
        juce::AudioBuffer<float> samples (1, 44100);
        for (int i = 0; i < samples.getNumSamples(); ++i)
            samples.setSample (0, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * static_cast<float> (i) / 44100.0f));
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }
    panel->SetFileToPreview (tone, false);
    ASSERT_TRUE (PumpUntil ([&] { return panel->GetLoadCount() == 1; }));

    // Switched on, the file goes onto the chosen instrument's layer.
    ClickCentre (panel->inPatchPreview);
    EXPECT_TRUE (panel->inPatchPreview.getToggleState());
    EXPECT_EQ (layerPath(), tone.getFullPathName());
    auto& commands = *processor->GetUIEventManager();
    ASSERT_TRUE (RenderUntil ([&] { return commands.GetPendingReloadStep() == 0 && ! commands.IsBusy(); }));
    RunFor (50);

    // Play now sounds the instrument's pad, with the file on it.
    float peak = 0.0f;
    for (int attempt = 0; attempt < 20 && peak < 0.05f; ++attempt)
    {
        ClickWith (panel->playButton, { 45, 40 }, Left());
        peak = RunFor (120);
    }
    EXPECT_GT (peak, 0.05f);
    EXPECT_FALSE (host.IsPreviewPlaying()) << "the file sounds through the instrument, not the preview source";
    Screenshot (*panel, "sample_preview_in_patch");

    // The layer list is read again: the borrowed layer is put back first.
    panel->UpdateLayerList (kTrack);
    EXPECT_EQ (layerPath(), before);
    EXPECT_FALSE (commands.IsSamplePending (kTrack, 0));
    panel->removeFromDesktop();
    panel->setLookAndFeel (nullptr);
    panel.reset();
    tone.deleteFile();
}

TEST_F (OnProcessor, TheToolBarFollowsTheEngineInBothLayouts)
{
    VekEditorServices services (*processor);
    FakeBubbles bubbles;
    VekEditorCore editor (services, &bubbles, *processor->GetUIEventManager(), processor->GetChunkManager(),
                          processor->GetFilterManager (0));
    processor->GetKernel()->SetEditorOpen (true);
    processor->GetKernelEventDispatcher()->SetGuiInterface (&editor);
    VekToolbarLibrary library (*processor->GetFilterManager (0), processor->GetUIEventManager());
    ASSERT_TRUE (LoadVoiceProgram (*processor->GetKernel(), 1, [this] (int inBlocks) { Render (inBlocks); }));

    struct Layout
    {
        float binding;
        int topX;
        const char* shot;
    };
    for (const Layout& layout : { Layout { 3.0f, 365, "toolbar_on_processor_plugin" },
                                  Layout { 1.0f, 419, "toolbar_on_processor_standalone" } })
    {
        SCOPED_TRACE (layout.shot);
        editor.SetParameter (2, 3780, layout.binding, false);
        editor.SetParameter (2, 3114, (99.5f - 10.0f) / 290.0f, false);
        RunFor (60);
        VekToolbar toolbar (&editor, &library, [] { return 35.0f; });
        toolbar.setLookAndFeel (VekLookAndFeel::GetInstance());
        ShowOnDesktop (toolbar);
        EXPECT_EQ (toolbar.getWidth(), 900);
        EXPECT_EQ (toolbar.getHeight(), 50);
        EXPECT_EQ (toolbar.GetViewButton (0).getX(), layout.topX);
        EXPECT_EQ (toolbar.GetHostComp().isVisible(), layout.binding != 1.0f);
        EXPECT_EQ (toolbar.GetProjectName().getText(), library.GetCurrentPresetName());
        if (layout.binding == 1.0f)
        {
            EXPECT_EQ (toolbar.GetTempoField().getText().trim(), "99.5");
            // A tempo the engine takes reaches the field through the bus.
            editor.SetParameter (2, 3114, (128.0f - 10.0f) / 290.0f, true);
            RenderUntil ([&] { return toolbar.GetTempoField().getText().trim() == "128.0"; });
            EXPECT_EQ (toolbar.GetTempoField().getText().trim(), "128.0");
        }

        // The engine's level report (kernel event 23) drives the meters while
        // the first track's note sounds through the master mixer.
        midi.addEvent (juce::MidiMessage::noteOn (1, kTrackNoteBase, static_cast<juce::uint8> (110)), 0);
        float peak = 0.0f;
        RenderUntil ([&] {
            peak = std::max ({ peak, buffer.getMagnitude (0, 0, kBlock), buffer.getMagnitude (1, 0, kBlock) });
            return peak > 0.0f && toolbar.GetMeter (0).GetLevel() > 0.0f && toolbar.GetMeter (1).GetLevel() > 0.0f;
        });
        EXPECT_GT (peak, 0.0f);
        EXPECT_GT (toolbar.GetMeter (0).GetLevel(), 0.0f);
        EXPECT_GT (toolbar.GetMeter (1).GetLevel(), 0.0f);
        Screenshot (toolbar, layout.shot);
        midi.addEvent (juce::MidiMessage::noteOff (1, kTrackNoteBase), 0);
        RunFor (200);
        EXPECT_TRUE (PumpUntil ([&] { return Render (4) == 0.0f && toolbar.GetMeter (0).GetLevel() == 0.0f; }, 20000))
            << "the meters fall once the engine is silent";
        toolbar.removeFromDesktop();
        toolbar.setLookAndFeel (nullptr);
    }
    processor->GetKernelEventDispatcher()->SetGuiInterface (nullptr);
}

// What the host hears of one parameter, in order: 'b' and 'e' for the ends
// of a gesture, 'v' for a value.
struct HostEvents : juce::AudioProcessorParameter::Listener
{
    std::string order;
    std::vector<float> values;
    void parameterValueChanged (int, float inValue) override
    {
        order += 'v';
        values.push_back (inValue);
    }
    void parameterGestureChanged (int, bool inStarting) override { order += inStarting ? 'b' : 'e'; }
};

TEST_F (OnProcessor, AKnobDragOnATrackLevelIsOneHostGestureHoldingItsValues)
{
    VekEditorServices services (*processor);
    FakeBubbles bubbles;
    VekEditorCore editor (services, &bubbles, *processor->GetUIEventManager(), processor->GetChunkManager(),
                          processor->GetFilterManager (0));
    processor->GetKernel()->SetEditorOpen (true);
    processor->GetKernelEventDispatcher()->SetGuiInterface (&editor);
    constexpr int kTrackLevel = 39;
    // A start the host is not told of (no flags).
    processor->GetUIEventManager()->SetParameter (kTrackLevel, 0.2f, true, KernelParameterFlags {}, true);
    RunFor (60);
    HostEvents host;
    processor->getParameters()[kTrackLevel]->addListener (&host);

    auto* registry = ImageResourceRegistry::GetInstance();
    VekMixerKnob knob (&editor, kTrackLevel, registry->GetImageData (26, 0, 0), registry->GetImageSize (26, 0, 0), -1, true);
    ShowOnDesktop (knob);
    const juce::Point<int> start { knob.getWidth() / 2, knob.getHeight() / 2 };
    // A hand's pace: the host hears each value before the next move.
    const auto heard = [&] (float inValue) {
        return RenderUntil ([&] { return ! host.values.empty() && std::abs (host.values.back() - inValue) < 1e-3f; });
    };
    // The real pointer waits outside every window: the server's own motion
    // events, late in a slow build, would drag the knob back mid-drag.
    PressToDrag (knob, start);
    ASSERT_TRUE (heard (0.2f)) << host.order;
    for (int step = 1; step <= 3; ++step)
    {
        DragTo (knob, start.translated (0, -25 * step));
        const float moved = editor.GetParameter (kTrackLevel);
        ASSERT_TRUE (heard (moved)) << "step " << step << ": " << moved << " " << host.order << " last "
                                    << (host.values.empty() ? -1.0f : host.values.back()) << " reported "
                                    << processor->GetKernelEventDispatcher()->GetReportedValue (kTrackLevel) << " notices "
                                    << processor->GetKernelEventDispatcher()->GetHostNoticeCount (kTrackLevel) << " received "
                                    << processor->GetKernelEventDispatcher()->GetMessagesReceived();
    }
    ReleaseAt (knob, start.translated (0, -75));
    // The engine holds its own edit of the level open until the value has
    // rested (half a second); the host's gesture ends when both let go.
    ASSERT_TRUE (RenderUntil ([&] { return host.order.back() == 'e'; })) << host.order;
    RunFor (100); // nothing comes after the end
    processor->getParameters()[kTrackLevel]->removeListener (&host);
    processor->GetKernelEventDispatcher()->SetGuiInterface (nullptr);

    // One gesture around every value of the drag: begin, values, end.
    ASSERT_GE (host.order.size(), 5u) << host.order;
    EXPECT_EQ (host.order.front(), 'b') << host.order;
    EXPECT_EQ (host.order.back(), 'e') << host.order;
    EXPECT_EQ (host.order.find_first_not_of ('v', 1), host.order.size() - 1) << host.order;
    ASSERT_FALSE (host.values.empty());
    EXPECT_NEAR (host.values.back(), 0.2f + 75.0f / 250.0f, 1e-3f);
    EXPECT_NEAR (processor->getParameters()[kTrackLevel]->getValue(), 0.2f + 75.0f / 250.0f, 1e-3f);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
