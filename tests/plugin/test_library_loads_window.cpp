// A kit load from the library in the plug-in's real editor window: posted on
// the window's bus as the tool bar posts it, it runs on the worker with its
// progress while the window stays responsive, leaves its undo step, and the
// instance then plays exactly as a fresh one given its project.

#include "plugin_test_support.h"
#include "../gui/editor/library_load_fixture.h"
#include "../gui/toolkit/gui_test_harness.h"

#include "gui/toolkit/vek_look_and_feels.h"
#include "platform/dialogs/scripted_dialog_service.h"
#include "plugin/vek_editor_component.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

using namespace library_loads;

TEST (LibraryLoadsWindow, AKitLoadPostedInTheWindowShowsItsProgressAndPlaysAsAFreshInstance)
{
    ScriptedDialogService dialogs;
    VekLookAndFeel::CreateInstance();
    ProcessorPtr processor = NewInstance(); // from the default project
    Library& projects = Projects();
    ASSERT_NE (projects.Source(), nullptr);
    processor->prepareToPlay (44100.0, kBlock);
    std::unique_ptr<VekEditorComponent> editor (dynamic_cast<VekEditorComponent*> (processor->createEditor()));
    ASSERT_NE (editor, nullptr);
    ShowOnDesktop (*editor);
    ProgressLog progress;
    editor->GetCore()->AddGuiMessageListener (kGuiMessage_PROGRESS, &progress);
    juce::AudioBuffer<float> block (34, kBlock);
    auto run = [&] (int inMs) {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (inMs);
        do
        {
            juce::MidiBuffer none;
            processor->processBlock (block, none);
            Pump (2);
        } while (juce::Time::getMillisecondCounter() < end);
    };
    run (100);
    editor->GetCore()->PostGuiMessage (kGuiMessage_SHOW_LIBRARY, new ZuGuiMessage (0, 0), false);
    run (100);
    processor->GetUndoManager().clearUndoHistory();

    // The tool bar names no filter manager: the library's is taken.
    VekPresetFilterManager& library = *processor->GetFilterManager (0);
    library.MarkListDirty();
    const int index = library.IndexOfPreset (projects.Source());
    ASSERT_GE (index, 0);
    auto* message = new ZuGuiMessageWithFilterManager (0, 3, nullptr);
    message->GetInts()[0] = 2;
    message->GetInts()[1] = index;
    message->GetInts()[2] = 0;
    editor->GetCore()->PostGuiMessage (kGuiMessage_LIBRARY_ACTION, message, false);
    VekUIEventManager& commands = *processor->GetUIEventManager();
    ASSERT_TRUE (PumpUntil ([&] {
        juce::MidiBuffer none;
        processor->processBlock (block, none);
        return ! progress.shown.empty();
    }, 5000));
    Screenshot (*editor, "library_kit_load_running");
    const auto start = juce::Time::getMillisecondCounter();
    do
        run (10);
    while (((commands.GetLoader() != nullptr && commands.GetLoader()->isThreadRunning()) || commands.IsBusy())
           && juce::Time::getMillisecondCounter() - start < 20000);
    run (50);
    Screenshot (*editor, "library_kit_loaded");

    EXPECT_EQ (progress.shown.front().second, "Loading Kit from Load Source");
    EXPECT_EQ (progress.shown.back().first, -1.0f) << "the display ends";
    EXPECT_TRUE (HasFilter (*processor, 3)) << "the kit's instrument";
    EXPECT_FALSE (commands.IsBusy());
    EXPECT_TRUE (dialogs.GetRequests().empty()) << "nothing went wrong";

    editor->GetCore()->RemoveGuiMessageListener (kGuiMessage_PROGRESS, &progress);
    editor->removeFromDesktop();
    editor.reset();
    Pump (20);
    VekLookAndFeel::DeleteInstance();
    EXPECT_TRUE (Play (*processor) == PlayFresh (StateOf (*processor))) << "bit for bit";
    // The values the hand-over re-applied are steps of their own after the load's.
    juce::UndoManager& undo = processor->GetUndoManager();
    bool step = false;
    for (int i = 0; i < 100 && undo.canUndo() && ! step; ++i)
        step = undo.getUndoDescription() == "Load Kit" || ! undo.undo();
    EXPECT_TRUE (step) << "one step for the load";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
