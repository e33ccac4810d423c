// The plug-in's editor window on a real processor, in a real window: its
// frame in both controller layouts (tool bar, viewport, resize corner and the
// re-layout after a burst of layout changes), the screens sliding open from
// GUI messages on the bus, typed key codes, the connection and rendering
// pop-ups, the notice of an instance that does not render, the command
// handler's questions answered by the scripted dialog service, and opening
// and closing the window many times while the engine renders.

#include "midi/midi_file_io.h"
#include "plugin_test_support.h"
#include "sample_kit_fixture.h"
#include "../gui/toolkit/gui_test_harness.h"
#include "../gui/toolkit/gui_test_input.h"

#include "gui/editor/vek_content_component.h"
#include "gui/editor/vek_preset_loader.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "gui/toolkit/image_resource_registry.h"
#include "gui/toolkit/toolbar.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "hardware/hw_updater.h"
#include "platform/files/file_write_system.h"
#include "platform/dialogs/scripted_dialog_service.h"
#include "plugin/vek_editor_component.h"
#include "patterns/pattern_store.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"
#include "store/vek_preset_manager.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

long ResidentKilobytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));
    return 0;
}

struct EditorWindow : ::testing::Test
{
    EditorWindow()
    {
        VekLookAndFeel::CreateInstance();
        processor->prepareToPlay (44100.0, kBlock);
        Render (4);
    }
    ~EditorWindow() override
    {
        Close();
        Pump (20);
        VekLookAndFeel::DeleteInstance();
    }

    float Render()
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        midi.clear();
        return std::max (buffer.getMagnitude (0, 0, kBlock), buffer.getMagnitude (1, 0, kBlock));
    }
    void Render (int inBlocks)
    {
        for (int i = 0; i < inBlocks; ++i)
            Render();
    }
    // The message loop with the engine rendering alongside, as in a host.
    void RunFor (int inMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (inMs);
        while (juce::Time::getMillisecondCounter() < end)
        {
            Render();
            Pump (2);
        }
    }

    VekEditorComponent& Open()
    {
        editor.reset (dynamic_cast<VekEditorComponent*> (processor->createEditor()));
        ShowOnDesktop (*editor);
        return *editor;
    }
    void Close()
    {
        if (editor == nullptr)
            return;
        editor->removeFromDesktop();
        editor.reset();
    }
    void SetFromView (int inId, float inValue) { editor->GetCore()->SetParameter (2, inId, inValue, true); }
    void Post (int inType, std::initializer_list<int> inInts)
    {
        auto* message = new ZuGuiMessage (0, static_cast<int> (inInts.size()));
        int i = 0;
        for (int value : inInts)
            message->GetInts()[i++] = value;
        editor->GetCore()->PostGuiMessage (inType, message, false);
    }

    static constexpr int kBlock = 64;
    ProcessorPtr processor { VekAudioProcessor::Create() };
    juce::AudioBuffer<float> buffer { 34, kBlock };
    juce::MidiBuffer midi;
    std::unique_ptr<VekEditorComponent> editor;
};

TEST_F (EditorWindow, TheFrameFollowsTheLayoutWithOneRebuildPerBurst)
{
    const int missingImages = ImageResourceRegistry::GetMissingReportCount();
    auto& window = Open();
    ASSERT_TRUE (window.Renders());
    RunFor (100);
    // Opened at 920 x 710, then held to the tool bar and the body's height.
    EXPECT_EQ (window.getWidth(), 920);
    EXPECT_EQ (window.getHeight(), 30 + 665);
    EXPECT_EQ (window.GetConstrainer().getMaximumHeight(), 30 + 665);
    EXPECT_EQ (window.GetConstrainer().getMinimumHeight(), 600);
    ASSERT_NE (window.GetToolbar(), nullptr);
    EXPECT_EQ (window.GetToolbar()->getBounds(), juce::Rectangle<int> (0, 0, 920, 30));
    EXPECT_EQ (window.GetViewport()->getName(), "MainWindowViewport");
    EXPECT_EQ (window.GetViewport()->getBounds(), juce::Rectangle<int> (0, 30, 920, 665));
    EXPECT_EQ (window.GetResizeCorner()->getBounds(), juce::Rectangle<int> (905, 680, 15, 15));
    auto* content = window.GetContent();
    ASSERT_NE (content->GetMainPanel(), nullptr);
    EXPECT_EQ (content->GetMainPanel()->getName(), "VekZelkoMainPanel");
    EXPECT_EQ (content->GetMainPanel()->getBounds(), juce::Rectangle<int> (0, 2, 890, 665));
    EXPECT_EQ (content->GetButton (true, true).getPosition(), juce::Point<int> (20, 12));
    EXPECT_EQ (content->GetButton (false, false).getPosition(), juce::Point<int> (847, 615));
    EXPECT_EQ (processor->GetLastEditorSize(), juce::Point<int> (920, 695));
    Screenshot (window, "editor_window_zelko");

    // The layout already shown, told again: nothing is rebuilt.
    SetFromView (4480, 0.0f);
    RunFor (250);
    EXPECT_EQ (window.GetRelayoutCount(), 0);
    EXPECT_EQ (content->GetMainPanel()->getName(), "VekZelkoMainPanel");

    // Three changes within the delay: one rebuild, for the last value. A
    // loaded machine can stretch a pause past the delay; the counts are then
    // left unchecked, and the layout the last value gives still is.
    const int builds = content->GetMainPanelBuildCount();
    const auto first = juce::Time::getMillisecondCounter();
    SetFromView (4480, 1.0f);
    RunFor (20);
    SetFromView (4480, 0.0f);
    const auto second = juce::Time::getMillisecondCounter();
    RunFor (20);
    SetFromView (4480, 1.0f);
    const auto third = juce::Time::getMillisecondCounter();
    RunFor (40);
    const auto now = juce::Time::getMillisecondCounter();
    const auto delay = static_cast<juce::uint32> (VekEditorComponent::kRelayoutDelayMs);
    const bool keptTime = second - first < delay && third - second < delay && now - third < delay;
    if (keptTime)
        EXPECT_EQ (window.GetRelayoutCount(), 0) << "nothing is rebuilt inside the delay";
    RunFor (250);
    if (keptTime)
    {
        EXPECT_EQ (window.GetRelayoutCount(), 1);
        EXPECT_EQ (content->GetMainPanelBuildCount(), builds + 1);
    }
    EXPECT_EQ (content->GetMainPanel()->getName(), "VekTovikMainPanel");
    EXPECT_EQ (content->GetMainPanel()->getWidth(), 888);
    EXPECT_EQ (window.getHeight(), 30 + 559);
    EXPECT_EQ (window.GetConstrainer().getMinimumHeight(), 484);
    EXPECT_EQ (content->GetButton (false, true).getPosition(), juce::Point<int> (7, 512));
    Screenshot (window, "editor_window_tovik");
    SetFromView (4480, 0.0f);
    RunFor (300);
    EXPECT_EQ (window.getHeight(), 695);
    EXPECT_EQ (ImageResourceRegistry::GetMissingReportCount(), missingImages)
        << "both layouts find every image they look up";
}

TEST_F (EditorWindow, ScreensSlideOpenFromTheBusAndShrinkOnlyAfterTheSlide)
{
    auto& window = Open();
    auto* content = window.GetContent();
    const int closedHeight = content->getHeight();

    // The studio screen opens on the mixer page once the slide has ended.
    window.OpenTopPanel (true, 1);
    RunFor (200);
    EXPECT_TRUE (content->GetStudioScreen().isVisible());
    EXPECT_EQ (content->getHeight(), closedHeight + 498);
    EXPECT_FALSE (content->GetTopPanel().GetMixerPage().isVisible()) << "the page changes when the slide ends";
    RunFor (1100);
    EXPECT_TRUE (content->GetTopPanel().GetMixerPage().isVisible());
    EXPECT_TRUE (content->GetButton (false, true).getToggleState());
    EXPECT_FALSE (content->GetStudioScreen().GetUsePrimaryImage()) << "mixer and library show the alternate frame";
    // Already open: the library page at once, the buttons untouched.
    Post (kGuiMessage_SHOW_LIBRARY, {});
    RunFor (30);
    EXPECT_TRUE (content->GetTopPanel().GetLibraryPage().isVisible());

    // The sequencer screen above the panel, on its song page.
    Post (kGuiMessage_PANEL_LAYOUT, { 1, 2 });
    RunFor (1200);
    EXPECT_TRUE (content->GetSequencerScreen().isVisible());
    EXPECT_TRUE (content->GetSeqPanel().GetPage (VekSeqPanel::kSong).isVisible());
    EXPECT_EQ (content->GetMainPanel()->getY(), 498 - 8);
    window.GetViewport()->setViewPosition (0, 300);
    RunFor (50);
    Screenshot (window, "editor_window_both_screens");

    // Closing the studio screen: the component keeps its size until the slide ends.
    const int openHeight = content->getHeight();
    Post (kGuiMessage_PANEL_LAYOUT, { 2, 0 });
    RunFor (500);
    EXPECT_EQ (content->getHeight(), openHeight);
    // Hidden as soon as the slide has ended, not a second later.
    RunFor (1000);
    EXPECT_FALSE (content->GetStudioScreen().isVisible());
    EXPECT_EQ (content->getHeight(), openHeight - 498);

    // A layout change with the sequencer screen open keeps it open.
    SetFromView (4480, 1.0f);
    RunFor (300);
    EXPECT_TRUE (content->GetSequencerScreen().isVisible());
    EXPECT_EQ (content->getHeight(), 559 + 498 - 10);
    // Every open/close button lies wholly on the panel, in both layouts.
    for (const float layout : { 1.0f, 0.0f })
    {
        SetFromView (4480, layout);
        RunFor (300);
        const auto panel = content->GetMainPanel()->getBounds();
        for (const bool upper : { true, false })
            for (const bool left : { true, false })
                EXPECT_TRUE (panel.contains (content->GetButton (upper, left).getBounds()))
                    << "layout " << layout << (upper ? " upper" : " lower") << (left ? " left" : " right");
    }
}

TEST_F (EditorWindow, TypedCodesToggleTheirSettingsAndForgetAfterAPause)
{
    ScriptedDialogService dialogs;
    auto& window = Open();
    const juce::File settings = VekEditorComponent::GetPresetEditSettingsFile();
    settings.deleteFile();
    auto type = [&] (const char* inText) {
        for (const char* c = inText; *c != 0; ++c)
            window.keyPressed (juce::KeyPress (*c, {}, static_cast<juce::juce_wchar> (*c)), &window);
    };

    const float look = processor->GetUIEventManager()->GetParameter (3029);
    type ("vintremo");
    EXPECT_EQ (processor->GetUIEventManager()->GetParameter (3029), look == 1.0f ? 0.0f : 1.0f);

    type ("quex");
    ASSERT_TRUE (settings.existsAsFile());
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    EXPECT_EQ (dialogs.GetRequests()[0].title, "Info");
    EXPECT_TRUE (dialogs.GetRequests()[0].message.startsWith ("You have enabled sound designer mode."));
    type ("quex");
    EXPECT_FALSE (settings.existsAsFile());
    EXPECT_TRUE (dialogs.GetRequests().back().message.startsWith ("You have disabled sound designer mode."));

    // A disk that takes only part of the file: no fragment is left, and the
    // code says it failed instead of claiming the mode is on.
    {
        ScriptedFileWriteSystem disk;
        ScopedFileWriteSystem installed (disk);
        disk.FailAt (FileWriteStep::write, 0, FileWriteFault::shortWrite);
        type ("quex");
        EXPECT_TRUE (disk.HasFired());
        EXPECT_FALSE (settings.existsAsFile());
        EXPECT_EQ (dialogs.GetRequests().back().title, "Error");
        EXPECT_EQ (dialogs.GetRequests().back().message, "Can not open file:\n" + settings.getFullPathName());
    }

    // A code spread over a pause longer than 500 ms is not recognised.
    type ("vint");
    RunFor (650);
    EXPECT_TRUE (window.GetTypedText().isEmpty());
    const float before = processor->GetUIEventManager()->GetParameter (3029);
    type ("remo");
    EXPECT_EQ (processor->GetUIEventManager()->GetParameter (3029), before);

    type ("glimtodex");
    EXPECT_TRUE (window.GetContent()->GetStudioScreen().IsWhiteLook());
    EXPECT_TRUE (window.GetContent()->GetMainPanel()->IsWhiteLook());
}

TEST_F (EditorWindow, ConnectionAndRenderingPopUpsShowTheirStates)
{
    ScriptedDialogService dialogs;
    auto& window = Open();
    auto* popUp = window.GetConnectPopUp();

    window.ShowConnectionPopup();
    EXPECT_TRUE (popUp->isVisible());
    EXPECT_EQ (popUp->GetState(), HWConnectPopUp::kConnecting);
    RunFor (120);
    Screenshot (window, "editor_connection_connecting");
    // No answer within 10 s: failed, and the port warning when it closes.
    popUp->SetStartTime (juce::Time::getMillisecondCounter() - 10001);
    RunFor (100);
    EXPECT_EQ (popUp->GetState(), HWConnectPopUp::kFailed);
    window.ParameterChanged (3793, 0.0f);
    RunFor (1200);
    EXPECT_FALSE (popUp->isVisible());
    ASSERT_FALSE (dialogs.GetRequests().empty());
    EXPECT_EQ (dialogs.GetRequests().back().title, "Warning: MIDI Ports");

    // A controller that answers: succeeded, then disconnecting when it goes.
    window.ParameterChanged (3793, 1.0f);
    EXPECT_EQ (popUp->GetState(), HWConnectPopUp::kSucceeded);
    window.ParameterChanged (3793, 0.0f);
    EXPECT_EQ (popUp->GetState(), HWConnectPopUp::kDisconnecting);
    RunFor (1200);
    EXPECT_FALSE (popUp->isVisible());

    // Firmware 1.1.1 asks for an update; 1.1.2 does not.
    for (const auto& firmware : { std::make_pair (1, true), std::make_pair (2, false) })
    {
        const size_t asked = dialogs.GetRequests().size();
        processor->GetUIEventManager()->SetParameter (3794, 1.0f);
        processor->GetUIEventManager()->SetParameter (3795, 1.0f);
        processor->GetUIEventManager()->SetParameter (3796, static_cast<float> (firmware.first));
        window.CheckControllerFirmware (1);
        EXPECT_EQ (dialogs.GetRequests().size(), asked + (firmware.second ? 1u : 0u));
    }

    auto* render = window.GetRendererPopUp();
    window.ParameterChanged (3823, 0.5f);
    window.SetRenderHold (true);
    EXPECT_TRUE (render->isVisible());
    RunFor (30);
    Screenshot (window, "editor_rendering_popup");
    window.ParameterChanged (3823, 1.0f);
    EXPECT_FALSE (render->isVisible());
    window.ParameterChanged (3823, -1.0f);
    EXPECT_FALSE (render->isVisible());
}

TEST_F (EditorWindow, ARenderPostedOnTheBusShowsItsProgressAndOutlivesTheWindow)
{
    for (int step = 0; step < 16; step += 4)
        SetStepVelocity (*processor->GetPatternStore(), 0, 0, step, 0, 110);
    const juce::File folder = juce::File::createTempFile ("");
    ASSERT_TRUE (folder.createDirectory());
    const juce::File file = folder.getChildFile ("bank.wav");
    auto& window = Open();
    auto* message = new ZuGuiMessageWithMultipleFilename (0, 3, juce::StringArray (file.getFullPathName()));
    message->GetInts()[0] = 0; // bank A, all its patterns, the hold text shown
    message->GetInts()[1] = -1;
    message->GetInts()[2] = 1;
    window.GetCore()->PostGuiMessage (kGuiMessage_RENDER_AUDIO, message, false);
    auto* commands = processor->GetUIEventManager();
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! window.GetRendererPopUp()->isVisible() && juce::Time::getMillisecondCounter() < deadline)
        RunFor (5);
    ASSERT_NE (commands->GetAudioExporter(), nullptr);
    EXPECT_TRUE (window.GetRendererPopUp()->isVisible()) << "the bar shows while the render runs";
    RunFor (30);
    Screenshot (window, "editor_rendering_bank");
    EXPECT_FALSE (file.exists()) << "nothing to offer before the render has ended";

    Close(); // the export goes on to its end
    while (commands->GetAudioExporter()->IsRunning() && juce::Time::getMillisecondCounter() < deadline + 40000)
        RunFor (5);
    EXPECT_FALSE (commands->GetAudioExporter()->IsRunning());
    EXPECT_EQ (processor->getParameter (3823), 1.0f);
    EXPECT_FALSE (processor->isSuspended());
    EXPECT_TRUE (file.loadFileAsString().startsWith ("RIFF"));
    EXPECT_GT (file.getSize(), 16 * 44100 / 2 * 4) << "all sixteen patterns";
    folder.deleteRecursively();
}

TEST_F (EditorWindow, SliceFilesPostedOnTheBusPlayFromTheirPads)
{
    Open();
    // Two slices of a loop, as the importer lists them: six entries to an
    // instrument, so the second slice lands on instrument 1.
    const std::string first = WriteOneShot ("slice-1", SeededOneShot (21u, 6000, 0.5f));
    const std::string second = WriteOneShot ("slice-2", SeededOneShot (22u, 6000, 0.5f));
    juce::StringArray list { juce::String (first), "", "", "", "", "", juce::String (second) };
    editor->GetCore()->PostGuiMessage (kGuiMessage_REX_SLICES, new ZuGuiMessageWithMultipleFilename (0, 0, list), false);
    RunFor (100);

    auto* chunks = processor->GetChunkManager();
    ASSERT_EQ (chunks->GetSamplePaths (0).size(), 1u);
    ASSERT_EQ (chunks->GetSamplePaths (1).size(), 1u);
    EXPECT_EQ (chunks->GetSamplePaths (1).begin()->second.path, juce::String (second));
    EXPECT_EQ (processor->GetUIEventManager()->GetFirstZonePlayMode (0), 4) << "slices play one-shot";
    EXPECT_EQ (processor->GetUIEventManager()->GetParameter (3097), 3.0f);
    // Each pad plays its slice.
    for (int track : { 0, 1 })
    {
        RunFor (50);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + track, static_cast<juce::uint8> (110)), 0);
        float peak = 0.0f;
        for (int block = 0; block < 60; ++block)
            peak = std::max (peak, Render());
        EXPECT_GT (peak, 1.0e-3f) << "pad " << track;
        Render (2000);
    }
    std::remove (first.c_str());
    std::remove (second.c_str());
}

TEST_F (EditorWindow, AnOutdatedControllerOffersItsUpdateOnlyInTheStandAloneApplication)
{
    ScriptedDialogService dialogs;
    auto& window = Open();
    auto& commands = *processor->GetUIEventManager();
    for (const auto& [id, value] : { std::make_pair (3794, 1.0f), std::make_pair (3795, 1.0f), std::make_pair (3796, 1.0f) })
        commands.SetParameter (id, value);
    commands.SetParameter (3780, 1.0f); // the stand-alone binding

    // "Cancel": nothing starts.
    dialogs.QueueAnswer (false);
    window.CheckControllerFirmware (1);
    RunFor (20);
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    EXPECT_EQ (dialogs.GetRequests()[0].kind, ScriptedDialogService::Kind::question);
    EXPECT_EQ (dialogs.GetRequests()[0].title, "Warning");
    EXPECT_EQ (dialogs.GetRequests()[0].message, "Your Zelko Controller is not up to date, do you want to update it now?");
    EXPECT_EQ (processor->GetControllerFirmwareUpdate(), nullptr);

    // "Ok": the link's update runs. No update file ships here, so the user
    // chooses one; a damaged file is refused before anything is sent.
    const juce::File damaged = juce::File::createTempFile (".zku");
    ASSERT_TRUE (damaged.replaceWithText ("not an update file"));
    dialogs.QueueAnswer (true);
    dialogs.QueueFile (damaged);
    dialogs.QueueAnswer (true); // "Update Zelko Controller"
    window.CheckControllerFirmware (1);
    RunFor (20);
    FirmwareUpdateSession* update = processor->GetControllerFirmwareUpdate();
    ASSERT_NE (update, nullptr);
    const auto& asked = dialogs.GetRequests();
    ASSERT_EQ (asked.size(), 5u);
    EXPECT_EQ (asked[2].kind, ScriptedDialogService::Kind::file);
    EXPECT_EQ (asked[2].title, "Select a file");
    EXPECT_EQ (asked[3].title, "Update Zelko Controller");
    EXPECT_EQ (asked[4].message, "The update file is corrupted, please reinstall Zelko then retry the update");
    EXPECT_TRUE (update->IsFinished());
    EXPECT_EQ (update->GetOutcome(), VekHWUpdater::kOutcome_REFUSED);
    damaged.deleteFile();

    // Once an update has ended, a later offer starts a new one (choosing
    // no file ends it).
    dialogs.QueueAnswer (true);
    commands.SetParameter (3796, 0.0f);
    window.CheckControllerFirmware (1);
    RunFor (20);
    ASSERT_EQ (dialogs.GetRequests().size(), 7u);
    EXPECT_EQ (dialogs.GetRequests()[6].title, "Select a file");
    ASSERT_NE (processor->GetControllerFirmwareUpdate(), nullptr);
    EXPECT_EQ (processor->GetControllerFirmwareUpdate()->GetOutcome(), VekHWUpdater::kOutcome_DECLINED);

    // Under a plug-in binding the user is only told; the Tovik controller is never compared.
    const size_t before = dialogs.GetRequests().size();
    const FirmwareUpdateSession* last = processor->GetControllerFirmwareUpdate();
    commands.SetParameter (3780, 3.0f);
    window.CheckControllerFirmware (1);
    window.CheckControllerFirmware (3);
    RunFor (20);
    ASSERT_EQ (dialogs.GetRequests().size(), before + 1);
    EXPECT_EQ (dialogs.GetRequests().back().kind, ScriptedDialogService::Kind::alert);
    EXPECT_EQ (processor->GetControllerFirmwareUpdate(), last);
}

TEST_F (EditorWindow, TheCpuMeterShowsTheRenderLoadWhileRenderingAndNothingWhileIdle)
{
    auto& window = Open();
    VekCpuLevel& meter = window.GetToolbar()->GetCpuLevel();
    // The engine renders alongside the message loop: the meter's timer
    // reads the measured load.
    RunFor (400);
    EXPECT_GT (processor->GetCpuLoad(), 0.0f);
    const float shown = meter.getTooltip().upToFirstOccurrenceOf (" %", false, false).getFloatValue();
    EXPECT_GT (shown, 0.0f) << meter.getTooltip();
    // A heavy load fills the bar as far as it goes.
    EXPECT_EQ (meter.GetBarRows (150.0f), 15);
    // The host stops calling: after a moment the meter shows no load.
    Pump (CorvaneAudioFilter::kIdleAfterMs + 300);
    EXPECT_EQ (processor->GetCpuLoad(), 0.0f);
    EXPECT_EQ (meter.getTooltip(), "0 %");
    // Rendering again brings the load back.
    RunFor (300);
    EXPECT_GT (meter.getTooltip().upToFirstOccurrenceOf (" %", false, false).getFloatValue(), 0.0f);
}

TEST_F (EditorWindow, LearnedMidiReachesTheViewsAndAPadsNewNoteMakesTheMapTheUsers)
{
    Open();
    struct Heard : ZuParameterListener
    {
        std::vector<float> values;
        void ParameterChanged (int, float inValue) override { values.push_back (inValue); }
    } heard;
    editor->GetCore()->AddParameterListener (3200, &heard);
    processor->GetMidiManager().NotifyExternalParameterChange (3200, 0.25f);
    EXPECT_TRUE (heard.values.empty()) << "posted, never inside the controller's call";
    Pump (5);
    EXPECT_EQ (heard.values, std::vector<float> { 0.25f });
    editor->GetCore()->RemoveParameterListener (3200, &heard);

    // A note learned for a pad (3040-3055) makes the pad note map the user's;
    // one learned for another parameter leaves it.
    auto& learn = processor->GetMidiManager();
    for (const auto& [parameter, expected] : { std::pair<int, float> { 3100, 2.0f }, { 3047, 0.0f } })
    {
        SetFromView (3024, 2.0f);
        RunFor (20);
        // Choosing a map learns its notes for the pads and keeps the choice.
        EXPECT_EQ (learn.GetNoteForParameter (3040), DefaultPadNote (1, std::vector<int> (16, -1).data(), kDrumMap_GENERAL_MIDI));
        EXPECT_EQ (learn.GetCCForParameter (58), 17);
        EXPECT_EQ (editor->GetCore()->GetParameter (3024), 2.0f);
        learn.ApplyNoteLearnMenuResult (parameter, 2 + 40);
        RunFor (20);
        EXPECT_EQ (editor->GetCore()->GetParameter (3024), expected) << parameter;
    }
}

TEST_F (EditorWindow, AnInstanceThatDoesNotRenderShowsOnlyItsNotice)
{
    auto notice = std::make_unique<VekEditorComponent> (*processor, false);
    ShowOnDesktop (*notice);
    EXPECT_EQ (notice->getWidth(), 300);
    EXPECT_EQ (notice->getHeight(), 200);
    EXPECT_EQ (notice->GetCore(), nullptr) << "nothing registered: there is no bus";
    EXPECT_EQ (notice->getNumChildComponents(), 0);
    EXPECT_EQ (processor->GetUIEventManager()->GetEditor(), nullptr);
    Screenshot (*notice, "editor_notice_instance");
    notice->removeFromDesktop();
}

TEST_F (EditorWindow, ExchangeAndResetQuestionsActOnlyOnYes)
{
    ScriptedDialogService dialogs;
    auto& window = Open();
    auto& commands = *processor->GetUIEventManager();
    PatternStore* store = processor->GetPatternStore();
    ASSERT_NE (store, nullptr);
    commands.SetParameter (3133, 1.0f);
    commands.SetParameter (3134, 0.0f);
    SetStepVelocity (*store, 1, 2, 0, 0, 100);
    SetStepVelocity (*store, 1, 0, 5, 3, 77);

    // Copy pattern B3 to B4: "No" changes nothing, "Yes" copies.
    dialogs.QueueAnswer (false);
    Post (kGuiMessage_EXCHANGE_ITEMS, { 2, 0, 2, 3 });
    RunFor (30);
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    EXPECT_EQ (dialogs.GetRequests()[0].title, "Copy patterns ");
    EXPECT_EQ (dialogs.GetRequests()[0].message, "Are you sure you want to\ncopy patterns B3 to B4 ?\n");
    EXPECT_EQ (dialogs.GetRequests()[0].okText, "Yes");
    EXPECT_EQ (GetStepVelocity (*store, 1, 3, 0, 0), 0);
    dialogs.QueueAnswer (true);
    Post (kGuiMessage_EXCHANGE_ITEMS, { 2, 0, 2, 3 });
    RunFor (30);
    EXPECT_EQ (GetStepVelocity (*store, 1, 3, 0, 0), 100);

    // Swap with itself leaves it; move of bank B to C leaves B fresh.
    dialogs.QueueAnswer (true);
    Post (kGuiMessage_EXCHANGE_ITEMS, { 3, 0, 2, 2 });
    RunFor (30);
    EXPECT_EQ (GetStepVelocity (*store, 1, 2, 0, 0), 100);
    dialogs.QueueAnswer (true);
    Post (kGuiMessage_EXCHANGE_ITEMS, { 1, 1, 1, 2 });
    RunFor (30);
    EXPECT_EQ (dialogs.GetRequests().back().message, "Are you sure you want to\nmove banks B to C ?\n");
    EXPECT_EQ (GetStepVelocity (*store, 2, 2, 0, 0), 100);
    EXPECT_EQ (GetStepVelocity (*store, 1, 2, 0, 0), 0);
    EXPECT_TRUE (IsPatternEmpty (*store, 1, 2));

    // Sequencer parts name their step ranges; copy part 0 to 3 in every track.
    commands.SetParameter (3133, 2.0f);
    commands.SetParameter (3134, 0.0f);
    dialogs.QueueAnswer (true);
    Post (kGuiMessage_EXCHANGE_ITEMS, { 2, 3, 0, 3 });
    RunFor (30);
    EXPECT_EQ (dialogs.GetRequests().back().message, "Are you sure you want to\ncopy sequencer parts 1-16 to 49-64 ?\n");
    EXPECT_EQ (GetStepVelocity (*store, 2, 0, 53, 3), 77);

    // Reset track: cancelled leaves the step, confirmed clears it and tells the views.
    dialogs.QueueAnswer (false);
    Post (kGuiMessage_RESET_TRACK, { 2, 3, 2, 0, 0 });
    RunFor (30);
    EXPECT_EQ (dialogs.GetRequests().back().title, "Reset track ?\n");
    EXPECT_EQ (dialogs.GetRequests().back().message, "Are you sure you want to Reset track ?\n");
    EXPECT_EQ (GetStepVelocity (*store, 2, 0, 5, 3), 77);
    dialogs.QueueAnswer (true);
    Post (kGuiMessage_RESET_TRACK, { 2, 3, 2, 0, 0 });
    RunFor (30);
    EXPECT_EQ (GetStepVelocity (*store, 2, 0, 5, 3), 0);

    // Out-of-range indexes ask nothing.
    const size_t asked = dialogs.GetRequests().size();
    Post (kGuiMessage_EXCHANGE_ITEMS, { 2, 1, 0, 7 });
    Post (kGuiMessage_EXCHANGE_ITEMS, { 9, 0, 0, 1 });
    RunFor (30);
    EXPECT_EQ (dialogs.GetRequests().size(), asked);
}

double Energy (const std::vector<float>& inValues)
{
    double sum = 0.0;
    for (float v : inValues)
        sum += static_cast<double> (v) * v;
    return sum;
}

// How far a render is from a reference: the energy of their difference
// against the reference's own.
double Departure (const std::vector<float>& inRender, const std::vector<float>& inReference)
{
    double sum = 0.0;
    for (size_t n = 0; n < inRender.size() && n < inReference.size(); ++n)
        sum += static_cast<double> (inRender[n] - inReference[n]) * (inRender[n] - inReference[n]);
    return sum / std::max (Energy (inReference), 1e-30);
}

TEST_F (EditorWindow, InsertEffectsCopiedOntoAPadAreHeardThereUntilTheUndo)
{
    constexpr int kDistortion = 32, kDelay = 28;
    ScriptedDialogService dialogs;
    Open();
    auto& commands = *processor->GetUIEventManager();
    juce::UndoManager& undo = processor->GetUndoManager();
    // The main pair of a hit on pad 6 (pressed on screen, whatever notes
    // the pads answer; away from the pads the slice test loaded, whose files
    // it removed), once the engine has every record posted (each applies at
    // the next block) and an effect's change-over has passed.
    auto hit = [&] {
        PumpUntil ([&] {
            Render();
            return commands.GetOutboxSize() == 0;
        }, 10000);
        Render (400);
        std::vector<float> pair;
        commands.PressPad (5, 110);
        for (int block = 0; block < 300; ++block)
        {
            if (block == 100)
                commands.ReleasePad (5, 0);
            Render();
            for (int c = 0; c < 2; ++c)
                pair.insert (pair.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + kBlock);
        }
        return pair;
    };
    const std::vector<float> plain = hit();
    ASSERT_GT (Energy (plain), 1e-3) << "pad 6 sounds";
    ASSERT_LT (Departure (hit(), plain), 1e-6) << "the same hit sounds the same";

    // Pad 5 distorts and echoes; pad 6 stays as it was.
    ASSERT_TRUE (commands.SetEffectKind (5, 0, true, true, kDistortion));
    ASSERT_TRUE (commands.SetEffectKind (5, 1, true, true, kDelay));
    EXPECT_LT (Departure (hit(), plain), 1e-6);

    undo.clearUndoHistory();
    dialogs.QueueAnswer (true);
    Post (kGuiMessage_EXCHANGE_ITEMS, { 2, 4, 4, 5 });
    ASSERT_TRUE (PumpUntil ([&] {
        Render();
        return undo.getUndoDescription() == "Copy insert FXs 5 to 6";
    }, 10000));
    EXPECT_EQ (dialogs.GetRequests().back().message, juce::String ("Are you sure you want to\ncopy insert fxs 5 to 6 ?\n"));
    const std::vector<float> copied = hit();
    EXPECT_GT (Departure (copied, plain), 0.1) << "pad 6 plays through pad 5's effects";

    ASSERT_TRUE (undo.undo());
    EXPECT_LT (Departure (hit(), plain), 1e-6) << "the undo gives pad 6 its own sound back";
    ASSERT_TRUE (undo.redo());
    EXPECT_LT (Departure (hit(), copied), 1e-6);
}

// Keeps each question's answer for the test to give later, as a window would.
struct DeferredDialogs : ScriptedDialogService
{
    std::function<void (bool)> pending;
    void AskQuestion (DialogIcon, const juce::String&, const juce::String&, const juce::String&, const juce::String&,
                      std::function<void (bool)> onAnswer) override
    {
        pending = std::move (onAnswer);
    }
};

TEST_F (EditorWindow, AQuestionOpenWhenTheWindowClosesAnswersNothing)
{
    DeferredDialogs dialogs;
    Open();
    PatternStore* store = processor->GetPatternStore();
    processor->GetUIEventManager()->SetParameter (3133, 0.0f);
    SetStepVelocity (*store, 0, 0, 0, 0, 90);
    Post (kGuiMessage_EXCHANGE_ITEMS, { 1, 0, 0, 1 });
    RunFor (30);
    ASSERT_TRUE (dialogs.pending != nullptr);
    Close();
    dialogs.pending (true); // "Yes" after the editor has gone
    RunFor (30);
    EXPECT_EQ (GetStepVelocity (*store, 0, 0, 0, 0), 90);
    EXPECT_EQ (GetStepVelocity (*store, 0, 1, 0, 0), 0);
}

TEST_F (EditorWindow, OpeningAndClosingNeverDisturbsTheEngine)
{
    // As a host opens it: made, closed and deleted, while a pad sounds. A
    // second instance that never opens an editor renders the same notes from
    // the same start: every block comes out the same.
    ProcessorPtr reference { VekAudioProcessor::Create() };
    reference->prepareToPlay (44100.0, kBlock);
    juce::AudioBuffer<float> referenceBuffer { 34, kBlock };
    juce::MidiBuffer referenceMidi;
    for (int i = 0; i < 4; ++i)
    {
        referenceBuffer.clear();
        reference->processBlock (referenceBuffer, referenceMidi);
    }
    auto renderBoth = [&] {
        Render();
        referenceBuffer.clear();
        reference->processBlock (referenceBuffer, referenceMidi);
        referenceMidi.clear();
        float difference = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < kBlock; ++i)
                difference = std::max (difference, std::abs (buffer.getSample (channel, i) - referenceBuffer.getSample (channel, i)));
        return difference;
    };
    float peak = 0.0f, difference = 0.0f;
    for (int i = 0; i < 200; ++i)
    {
        if (i % 20 == 0)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (110)), 0);
            referenceMidi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (110)), 0);
        }
        editor.reset (dynamic_cast<VekEditorComponent*> (processor->createEditor()));
        difference = std::max (difference, renderBoth());
        Pump (1);
        editor.reset();
        difference = std::max (difference, renderBoth());
        peak = std::max (peak, buffer.getMagnitude (0, 0, kBlock));
    }
    EXPECT_GT (peak, 0.0f) << "the pad sounded";
    EXPECT_EQ (difference, 0.0f);
    EXPECT_EQ (processor->GetEditor(), nullptr);
    EXPECT_EQ (processor->GetUIEventManager()->GetEditor(), nullptr);
}

TEST_F (EditorWindow, OpeningAndClosingManyTimesLeavesResidentMemoryFlat)
{
    auto cycle = [this] (int inCount) {
        for (int i = 0; i < inCount; ++i)
        {
            editor.reset (dynamic_cast<VekEditorComponent*> (processor->createEditor()));
            Render (2);
            Pump (1);
            editor.reset();
            Render (2);
        }
        RunFor (50);
    };
    // The first openings fill the caches (images, glyphs) that stay.
    cycle (100);
    const long before = ResidentKilobytes();
    cycle (200);
    const long after = ResidentKilobytes();
    EXPECT_LT (after - before, 2 * 1024) << "resident memory grew from " << before << " kB to " << after << " kB";
}


// Renders until the command layer's worker has ended and no hand-over is pending.
void RenderUntilIdle (VekAudioProcessor& inProcessor, int inMs = 20000)
{
    juce::AudioBuffer<float> block (34, 64);
    auto& commands = *inProcessor.GetUIEventManager();
    const auto start = juce::Time::getMillisecondCounter();
    do
    {
        juce::MidiBuffer none;
        inProcessor.processBlock (block, none);
        Pump (1);
    } while ((commands.IsBusy() || commands.GetPendingReloadStep() != 0) && juce::Time::getMillisecondCounter() - start < static_cast<juce::uint32> (inMs));
}

// The peak of a pad hit on track 0 over 100 blocks.
float HitPeak (VekAudioProcessor& inProcessor)
{
    juce::AudioBuffer<float> block (34, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (120)), 0);
    float peak = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        block.clear();
        inProcessor.processBlock (block, midi);
        midi.clear();
        peak = std::max (peak, block.getMagnitude (0, 0, 64));
    }
    return peak;
}

TEST_F (EditorWindow, SaveAsStoresACopyThatLoadsBackToTheSameSound)
{
    ScriptedDialogService dialogs;
    auto& window = Open();
    auto& commands = *processor->GetUIEventManager();
    auto* library = processor->GetFilterManager (0);
    commands.SetParameter (2987, 2.0f); // never copy samples: no question
    RunFor (50);

    window.ShowSaveAsPanel (nullptr, { 20, 25, 180, 140 }, false, "Groove Two");
    auto* panel = window.GetSaveAsPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->isShowing());
    EXPECT_EQ (panel->GetBankButton().getButtonText(), "Default") << "an empty bank shows Default";
    // A new bank typed in place of the button.
    panel->ApplyMenuChoice (false, panel->GetMenuValues (false).size() + 1);
    EXPECT_FALSE (panel->GetBankButton().isVisible());
    EXPECT_TRUE (panel->GetNewBankEditor().isVisible());
    panel->GetNewBankEditor().setText ("Live Set", false);
    RunFor (30);
    Screenshot (window, "editor_save_as_panel");
    juce::String started;
    panel->onSaveStarted = [&] (const juce::String& inName) { started = inName; };
    ClickCentre (panel->GetOkButton());
    EXPECT_EQ (started, "Groove Two");
    PumpUntil ([&] { Render(); return library->IsUserPresetName ("Groove Two"); }, 10000);
    RenderUntilIdle (*processor);
    EXPECT_FALSE (panel->isVisible());
    ASSERT_TRUE (library->IsUserPresetName ("Groove Two")) << "the copy is in the library";
    CorvanePreset* saved = library->GetCurrentPreset();
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->GetName(), "Groove Two");
    EXPECT_EQ (saved->GetAttribute ("Bank"), "Live Set");
    juce::StringArray banks;
    library->GetAttributeValues ("Bank", banks);
    EXPECT_TRUE (banks.contains ("Live Set"));
    const float savedPeak = HitPeak (*processor);
    EXPECT_GT (savedPeak, 1.0e-3f);

    // Another instance loads it from the library and sounds the same.
    CorvanePreset* stored = VekPresetManager::GetInstance()->FindPresetByKey (saved->GetId());
    ASSERT_NE (stored, nullptr);
    ProcessorPtr other (VekAudioProcessor::Create());
    other->prepareToPlay (44100.0, 64);
    int ended = 0;
    other->GetUIEventManager()->SetLoaderFinishedCallback ([&] (VekPresetLoader&) { ++ended; });
    ASSERT_TRUE (other->GetUIEventManager()->LoadProject (stored));
    juce::AudioBuffer<float> block (34, 64);
    PumpUntil ([&] {
        juce::MidiBuffer none;
        other->processBlock (block, none);
        return ended > 0;
    }, 20000);
    ASSERT_EQ (ended, 1);
    RenderUntilIdle (*other);
    CorvanePreset* loaded = other->GetFilterManager (0)->GetCurrentPreset();
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->GetName(), "Groove Two");
    EXPECT_EQ (loaded->GetAttribute ("Bank"), "Live Set") << "read back from the saved file";
    EXPECT_NEAR (HitPeak (*other), savedPeak, 1e-4f);

    // The name exists now: asked about, and No saves nothing.
    window.ShowSaveAsPanel (nullptr, { 20, 25, 180, 140 }, false, "Groove Two");
    panel = window.GetSaveAsPanel();
    dialogs.QueueAnswer (false);
    ClickCentre (panel->GetOkButton());
    RunFor (30);
    ASSERT_FALSE (dialogs.GetRequests().empty());
    EXPECT_EQ (dialogs.GetRequests().back().title, "Preset exists");
    EXPECT_EQ (dialogs.GetRequests().back().message, "The preset Groove Two already exists. Do you want to replace it?");
    EXPECT_TRUE (panel->isVisible()) << "the panel stays for another name";

    // Characters a file name cannot hold are left out; a name of nothing else is refused.
    EXPECT_EQ (VekSaveAsPanel::MakeProjectFileName ("Beat: 2?"), "Beat 2");
    panel->GetNameEditor().setText ("?:*", false);
    ClickCentre (panel->GetOkButton());
    RunFor (30);
    EXPECT_EQ (dialogs.GetRequests().back().title, "Invalid name");
    EXPECT_TRUE (dialogs.GetRequests().back().message.contains ("can not be used as a project name"));
    EXPECT_TRUE (panel->isVisible());
    ClickCentre (panel->GetCancelButton());
    EXPECT_FALSE (panel->isVisible());
    stored->GetFolder().deleteRecursively();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
