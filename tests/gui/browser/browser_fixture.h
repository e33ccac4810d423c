/*
 * Runs a whole plug-in by hand on the test's own thread. The waiting helpers alternate between
 * rendering one 64-frame block and pumping the message loop, so audio and GUI work both move on
 * while a test waits. RunUntil is the core of this: opening, closing, saving and becoming idle are
 * all waited for through it. A test typically saves projects at different levels, opens the
 * browser on a tab, acts on it and tells what got loaded by the peak of a pad hit.
 */
#pragma once
// The browser window on a real processor: the plug-in's editor open, the
// window opened through the command layer (as a view or the jog wheel
// opens it), the engine rendering while the message loop runs, and a small
// library of saved projects that sound different.

#include "../../plugin/plugin_test_support.h"
#include "../toolkit/gui_test_harness.h"
#include "../toolkit/gui_test_input.h"

#include "gui/browser/vek_browser_window.h"
#include "gui/editor/vek_preset_loader.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "gui/toolkit/image_resource_registry.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "platform/dialogs/scripted_dialog_service.h"
#include "store/corvane_find_folder.h"
#include "store/settings_file.h"
#include "store/vek_preset_manager.h"

#include <functional>

namespace CORVANE_ZELKO_NUVO::test {

struct BrowserOnProcessor : ::testing::Test
{
    BrowserOnProcessor()
    {
        VekLookAndFeel::CreateInstance();
        VekDialogLookAndFeel::CreateInstance();
        processor->prepareToPlay (44100.0, kBlock);
        Render (4);
        // Removes the stored browser settings, so a test doesn't start with what an earlier one
        // left behind.
        BrowserSettings().deleteFile();
    }
    ~BrowserOnProcessor() override
    {
        // The order matters: browser window first, then the editor, then a pump so that pending
        // messages run, and only then the look-and-feels that the windows draw with. The processor
        // is a member and outlives all of this.
        Commands().CloseBrowserWindow();
        if (editor != nullptr)
        {
            editor->removeFromDesktop();
            editor.reset();
        }
        Pump (20);
        VekDialogLookAndFeel::DeleteInstance();
        VekLookAndFeel::DeleteInstance();
    }

    VekUIEventManager& Commands() { return *processor->GetUIEventManager(); }
    static juce::File BrowserSettings() { return SettingsFolder().getChildFile ("sample_browser.prefs"); }

    void Render (int inBlocks = 1)
    {
        for (int i = 0; i < inBlocks; ++i)
        {
            buffer.clear();
            // The MIDI buffer is emptied after each block, so a queued event sounds once, in the
            // next block rendered.
            processor->processBlock (buffer, midi);
            midi.clear();
        }
    }
    void RunFor (int inMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (inMs);
        while (juce::Time::getMillisecondCounter() < end)
        {
            Render();
            Pump (2);
        }
    }
    // Checks before each block and once more at the deadline, so a condition met by the last pump
    // still counts. False means time ran out. The limit is in real milliseconds, so the number of
    // blocks varies.
    bool RunUntil (const std::function<bool()>& inCondition, int inMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (inMs);
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (inCondition())
                return true;
            Render();
            Pump (2);
        }
        return inCondition();
    }
    bool IsIdle()
    {
        // A loader that was never made counts as idle.
        return ! Commands().IsBusy() && Commands().GetPendingReloadStep() == 0 && ! Commands().IsSaveQuestionOpen()
               && (Commands().GetLoader() == nullptr || ! Commands().GetLoader()->isThreadRunning());
    }
    void RunUntilIdle()
    {
        RunUntil ([&] { return IsIdle(); }, 20000);
        // One finished step may set off another; the pause lets it begin so the second wait can
        // catch it.
        RunFor (30);
        RunUntil ([&] { return IsIdle(); }, 20000);
    }

    // The peak of a pad hit on track inTrack.
    float HitPeak (int inTrack = 0)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + inTrack, static_cast<juce::uint8> (120)), 0);
        float peak = 0.0f;
        // 100 blocks of 64 frames are 6400 frames, about 145 ms at 44100 Hz. Only channel 0 is
        // measured.
        for (int i = 0; i < 100; ++i)
        {
            Render();
            peak = std::max (peak, buffer.getMagnitude (0, 0, kBlock));
        }
        midi.addEvent (juce::MidiMessage::noteOff (1, 60 + inTrack), 0);
        // The note-off goes out with the first of these blocks; the rest, about 290 ms in all, let
        // the sound fade before the next hit.
        Render (200);
        return peak;
    }

    void OpenEditor()
    {
        editor.reset (processor->createEditor());
        ShowOnDesktop (*editor);
        RunFor (60);
    }

    // Opened as a view does (GUI message 48 reaches OpenBrowser).
    VekBrowserWindow& OpenBrowser (int inTab)
    {
        Commands().OpenBrowser (0, inTab);
        auto* window = dynamic_cast<VekBrowserWindow*> (Commands().GetBrowserWindow (false));
        EXPECT_NE (window, nullptr);
        RunUntil ([window] { return window->isShowing(); });
        RunFor (40);
        return *window;
    }
    VekBrowserWindow* Window() { return dynamic_cast<VekBrowserWindow*> (Commands().GetBrowserWindow (false)); }
    // Window() is null once the browser is gone.
    bool RunUntilClosed() { return RunUntil ([&] { return Window() == nullptr; }); }

    // A saved user project whose track 0 plays at inLevel, with its bank and style.
    CorvanePreset* SaveProject (const juce::String& inName, float inLevel, const juce::String& inBank, const juce::String& inStyle)
    {
        Commands().SetParameter (2987, 2.0f); // never copy samples: no question
        RunUntilIdle();
        Commands().SetParameter (39, inLevel, true, true);
        RunFor (40);
        // Saving is asynchronous and makes the new project current, so a changed id together with
        // the name marks the end.
        auto* before = processor->GetFilterManager (0)->GetCurrentPreset();
        const juce::String beforeId = before != nullptr ? before->GetId() : juce::String();
        EXPECT_TRUE (Commands().SaveProjectAsAsync (inName));
        // The library outlives a test: a name taken before gets a unique form.
        RunUntil ([&] {
            auto* current = processor->GetFilterManager (0)->GetCurrentPreset();
            return current != nullptr && current->GetId() != beforeId && current->GetName().startsWith (inName);
        }, 20000);
        RunUntilIdle();
        RunFor (200); // the loaded project's samples
        CorvanePreset* saved = VekPresetManager::GetInstance()->FindPresetByKey (processor->GetFilterManager (0)->GetCurrentPreset()->GetId());
        EXPECT_NE (saved, nullptr);
        if (saved != nullptr)
        {
            saved->SetAttribute ("Bank", inBank, true);
            saved->SetAttribute ("Style", inStyle, true);
        }
        return saved;
    }

    static constexpr int kBlock = 64;
    ProcessorPtr processor { VekAudioProcessor::Create() };
    juce::AudioBuffer<float> buffer { 34, kBlock };
    juce::MidiBuffer midi;
    // Declared after the processor, so it is destroyed first.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

} // namespace CORVANE_ZELKO_NUVO::test
