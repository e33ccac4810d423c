// The library page in the editor the plug-in opens: the cover flow first,
// the projects of the library with their banks, patterns and kit, loads and
// copies by double click and drop with the blink, the letter jump, the
// details and the delete panel.

#include "library_window_fixture.h"

#include "gui/browser/vek_browser_window.h"
#include "gui/toolkit/wheel_handler.h"

#include <atomic>
#include <thread>

namespace CORVANE_ZELKO_NUVO::test {

TEST_F (Library, TheCoverFlowComesFirstAndThePageListsTheLibrarysProjects)
{
    auto& view = OpenLibrary();
    EXPECT_TRUE (view.IsCoverFlowMode());
    EXPECT_FALSE (view.GetDetails().isVisible());
    ASSERT_GT (view.GetProjectList().getNumRows(), 1);
    // The default project is never listed; the current one is marked.
    for (const auto& name : view.GetProjectList().GetItems())
        EXPECT_NE (name, Filter().GetDefaultPreset()->GetName());
    EXPECT_GE (view.GetProjectList().GetCurrentRow(), 0);
    Screenshot (*editor, "library_cover_flow");

    view.CloseCoverFlow();
    RunFor (60);
    EXPECT_TRUE (view.GetDetails().isShowing());
    EXPECT_FALSE (view.GetCoverFlow().isVisible());
    EXPECT_EQ (view.GetProjectNameLabel().getText(), processor->GetCurrentPreset()->GetName());
    const auto& kitLine = view.GetCurrentKitLabel();
    EXPECT_TRUE (kitLine.GetPart (1).endsWith ("| "));
    EXPECT_FALSE ((kitLine.GetPart (0) + kitLine.GetPart (1)).contains ("Kit Kit")) << kitLine.GetPart (0);
    Screenshot (*editor, "library_details");

    // The toggles filter the list; both off leave it empty.
    view.GetUserToggle().setToggleState (false, juce::sendNotification);
    view.GetFactoryToggle().setToggleState (false, juce::sendNotification);
    EXPECT_EQ (view.GetProjectList().getNumRows(), 0);
    view.GetFactoryToggle().setToggleState (true, juce::sendNotification);
    EXPECT_GT (view.GetProjectList().getNumRows(), 0);

    // While another thread holds the presets the refresh waits, then runs.
    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&] {
        held = Filter().LockPresets (true);
        while (! release)
            juce::Thread::sleep (2);
        Filter().LockPresets (false);
    });
    while (! held)
        juce::Thread::sleep (2);
    view.GetFactoryToggle().setToggleState (false, juce::sendNotification);
    EXPECT_GT (view.GetProjectList().getNumRows(), 0) << "not refreshed under another's lock";
    release = true;
    holder.join();
    EXPECT_TRUE (PumpUntil ([&] { return view.GetProjectList().getNumRows() == 0; }, 1000)) << "the refresh is not lost";
}

TEST_F (Library, ADoubleClickedProjectLoadsWithTheBlinkAndTheLetterJumpMovesTheList)
{
    auto& view = OpenLibrary();
    view.CloseCoverFlow();
    RunFor (40);
    const int row = OtherRow (view);
    ASSERT_GE (row, 0);
    const juce::String name = view.GetProjectList().GetItems()[row];
    DoubleClickRow (view.GetProjectList(), row);
    EXPECT_EQ (view.GetBlinkKind(), VekLibraryAllView::kBlinkProject);
    ASSERT_TRUE (RunUntil ([&] { return processor->GetCurrentPreset() != nullptr && processor->GetCurrentPreset()->GetName() == name; }, 4000));
    RunUntil ([&] { return view.GetProjectNameLabel().getText() == name; });
    EXPECT_EQ (view.GetProjectNameLabel().getText(), name);
    Screenshot (*editor, "library_loaded_project");
    // The blink ends by itself.
    RunUntil ([&] { return view.GetBlinkKind() == -1; }, 4000);
    EXPECT_EQ (view.GetBlinkKind(), -1);

    // The letter jump: the first project starting with the typed letter.
    const auto& names = view.GetProjectList().GetItems();
    const juce::String last = names[names.size() - 1];
    view.GetProjectList().selectRow (0);
    PressKey (view.GetProjectList(), juce::KeyPress (static_cast<int> (last[0]), {}, last[0]));
    EXPECT_TRUE (names[view.GetProjectList().getSelectedRow()].startsWithIgnoreCase (last.substring (0, 1)));
    const int before = view.GetProjectList().getSelectedRow();
    PressKey (view.GetProjectList(), juce::KeyPress ('#', {}, '#'));
    EXPECT_EQ (view.GetProjectList().getSelectedRow(), before);
}

TEST_F (Library, DoubleClicksAndDropsOfBanksAndPatternsPostTheirCopies)
{
    auto& view = OpenLibrary();
    view.CloseCoverFlow();
    RunFor (40);
    const int row = OtherRow (view);
    view.GetProjectList().selectRow (row);
    const int id = view.GetSelectedProjectId();
    ASSERT_GE (id, 0);

    // A library pattern double clicked with no current selection copies into the same numbers.
    view.GetBankEditList().deselectAllRows();
    view.GetPatternEditList().deselectAllRows();
    view.GetBankList().selectRow (1);
    view.GetPatternList().selectRow (5);
    view.GetBankEditList().deselectAllRows();
    view.GetPatternEditList().deselectAllRows();
    probe.requests.clear();
    DoubleClickRow (view.GetPatternList(), 5);
    ASSERT_FALSE (probe.requests.empty());
    EXPECT_EQ (probe.requests.back().ints, (std::vector<int> { 5, id, 1, 1, 5, 5 }));
    EXPECT_EQ (view.GetBlinkKind(), VekLibraryAllView::kBlinkPattern);

    // A library bank dropped on row 2 of the current banks.
    probe.requests.clear();
    view.BankDroppedOnRow (2);
    RunFor (30);
    ASSERT_EQ (probe.requests.size(), 1u);
    EXPECT_EQ (probe.requests.back().ints, (std::vector<int> { 6, id, 1, 2 }));

    // Dragging a library pattern onto the current pattern list.
    probe.requests.clear();
    view.GetBankEditList().selectRow (3);
    view.GetPatternList().selectRow (7);
    auto& source = view.GetPatternList();
    auto& target = view.GetPatternEditList();
    const auto from = source.getRowPosition (7, true).getCentre();
    // A row drag's image is a window of its own; under Xvfb the server's own
    // pointer (no button held) may end the drag before the release, which a
    // user's held button never does: the gesture is made again.
    for (int attempt = 0; attempt < 3 && probe.requests.empty(); ++attempt)
    {
        PressToDrag (source, from);
        for (int step = 1; step <= 8; ++step)
        {
            const auto to = editor->getLocalPoint (&target, target.getRowPosition (4, true).getCentre());
            const auto start = editor->getLocalPoint (&source, from);
            DragTo (*editor, start + (to - start) * step / 8);
            Pump (20);
        }
        ReleaseAt (*editor, editor->getLocalPoint (&target, target.getRowPosition (4, true).getCentre()));
        RunFor (60);
        if (probe.requests.empty())
            RunFor (400); // the image of a lost drag slides back first
    }
    ASSERT_FALSE (probe.requests.empty());
    EXPECT_EQ (probe.requests.back().ints, (std::vector<int> { 5, id, 1, 3, 7, 4 }));
}

TEST_F (Library, DeleteAsksWithTheSamplesToggleUnsetAndKeepsAFolderThatHoldsOtherFiles)
{
    auto& view = OpenLibrary();
    view.CloseCoverFlow();
    // A user project with samples and a stranger's file in its folder.
    auto* saved = Filter().SaveCurrentProjectAsCopy ("Delete Me");
    ASSERT_NE (saved, nullptr);
    const juce::File folder = saved->GetFolder();
    folder.getChildFile ("Audio").createDirectory();
    folder.getChildFile ("Audio/kick.wav").replaceWithText ("x");
    RunFor (100);
    view.RefreshProjectList();
    const int row = view.GetProjectList().GetItems().indexOf ("Delete Me");
    ASSERT_GE (row, 0);
    view.GetProjectList().selectRow (row);
    ClickCentre (view.GetButton ("Delete"));
    auto& panel = view.GetDeletePanel();
    ASSERT_TRUE (panel.isShowing());
    EXPECT_TRUE (panel.GetSamplesToggle().isVisible());
    EXPECT_FALSE (panel.GetSamplesToggle().getToggleState());
    ClickCentre (panel.GetSamplesToggle());
    EXPECT_TRUE (panel.GetWarning().isVisible());
    Screenshot (*editor, "library_delete_panel");
    ClickCentre (panel.GetCancelButton());
    EXPECT_FALSE (panel.isVisible());
    // The next opening starts unset again.
    ClickCentre (view.GetButton ("Delete"));
    EXPECT_FALSE (panel.GetSamplesToggle().getToggleState());

    ScriptedDialogService dialogs;
    ClickCentre (panel.GetSamplesToggle());
    EXPECT_TRUE (VekDeletePanel::FolderHoldsOnlyProject (*saved));
    folder.getChildFile ("someone else.txt").replaceWithText ("keep");
    EXPECT_FALSE (VekDeletePanel::FolderHoldsOnlyProject (*saved));
    ClickCentre (panel.GetOkButton());
    RunFor (100);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_TRUE (folder.getChildFile ("someone else.txt").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("Audio/kick.wav").existsAsFile());
    EXPECT_EQ (view.GetProjectList().GetItems().indexOf ("Delete Me"), -1);
}

// The browser's tabs over the factory library, left as screenshots to look at.
TEST_F (Library, TheBrowserTabsShowTheFactoryLibrary)
{
    OpenLibrary();
    const bool ownLook = VekDialogLookAndFeel::GetInstance() == nullptr;
    VekDialogLookAndFeel::CreateInstance();
    auto& commands = *processor->GetUIEventManager();
    commands.OpenBrowser (0, 0);
    ASSERT_TRUE (RunUntil ([&] { return commands.GetBrowserWindow (false) != nullptr; }));
    auto* window = dynamic_cast<VekBrowserWindow*> (commands.GetBrowserWindow (false));
    ASSERT_NE (window, nullptr);
    window->setVisible (true);
    const char* const names[] = { "projects", "kits", "instruments", "disk" };
    for (int tab = 0; tab < 4; ++tab)
    {
        // The disk tab is reached by the controller's tab button.
        if (tab == 3)
            commands.GetWheelHandler()->OnWheelParameter (3801, 3.0f);
        else if (tab > 0)
            ClickCentre (window->GetContent().GetSelector().GetTabButton (tab));
        ASSERT_TRUE (RunUntil ([&] { return window->GetContent().GetCurrentTab() == tab; })) << names[tab];
        RunFor (100);
        Screenshot (*window, juce::String ("browser_factory_") + names[tab]);
    }
    commands.CloseBrowserWindow();
    RunFor (20);
    if (ownLook)
        VekDialogLookAndFeel::DeleteInstance();
}

} // namespace CORVANE_ZELKO_NUVO::test
