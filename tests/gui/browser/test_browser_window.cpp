// The browser window in the editor the plug-in opens: its tabs and size,
// the tab selector and the controller's tab button, the project tab's
// filters, info rows and loads (heard), the jog's two-line texts, and the
// state that survives closing and reopening.

#include "browser_fixture.h"

#include "gui/toolkit/toolbar_widgets.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Depth-first search that tests the root before its children and returns the first match, or null
// when there is none. isShowing() also needs every parent to be visible, so a match on a hidden
// page is passed over and the search goes on.
template <typename T>
T* FindShowing (juce::Component& inRoot)
{
    if (auto* found = dynamic_cast<T*> (&inRoot); found != nullptr && found->isShowing())
        return found;
    for (auto* child : inRoot.getChildren())
        if (auto* found = FindShowing<T> (*child))
            return found;
    return nullptr;
}

TEST_F (BrowserOnProcessor, OpensWithItsTabsAndSizeAndTheShownTabsButtonClosesIt)
{
    // A click on the tool bar's project name opens it.
    OpenEditor();
    auto* name = FindShowing<VekProjectName> (*editor);
    ASSERT_NE (name, nullptr);
    ClickCentre (*name);
    // The window need not exist right after the click, so the null test comes first and the wait
    // ends only once it is on screen. References into it are taken after that.
    ASSERT_TRUE (RunUntil ([&] { return Window() != nullptr && Window()->isShowing(); }));
    RunFor (40);
    auto& window = *Window();
    auto& content = window.GetContent();
    EXPECT_EQ (window.getWidth(), 800);
    EXPECT_EQ (window.getHeight(), 720);
    EXPECT_EQ (Commands().GetParameter (3805), 1.0f);
    EXPECT_TRUE (content.GetProjectBrowser().isVisible());
    EXPECT_FALSE (content.GetSelector().GetTabButton (3).isVisible()) << "the disk tab is reached by the tab button";
    Screenshot (window, "browser_tab_projects");

    ClickCentre (content.GetSelector().GetTabButton (2));
    RunFor (40);
    EXPECT_EQ (content.GetCurrentTab(), 2);
    // 3801 holds the plain tab index, not a value scaled to 0..1, so tab 2 reads as 2.0.
    EXPECT_EQ (Commands().GetParameter (3801), 2.0f);
    EXPECT_TRUE (content.GetInstrumentBrowser().isVisible());
    EXPECT_FALSE (content.GetProjectBrowser().isVisible());
    Screenshot (window, "browser_tab_instruments");

    ClickCentre (content.GetSelector().GetTabButton (1));
    RunFor (40);
    EXPECT_EQ (content.GetCurrentTab(), 1);
    EXPECT_TRUE (content.GetProjectBrowser().isVisible()) << "projects and kits share the tab";
    Screenshot (window, "browser_tab_kits");

    // The controller's tab button: another tab switches, the shown one closes.
    Commands().GetWheelHandler()->OnWheelParameter (3801, 3.0f);
    RunFor (40);
    EXPECT_EQ (content.GetCurrentTab(), 3);
    EXPECT_TRUE (content.GetSampleBrowser().isVisible());
    EXPECT_TRUE (content.GetSelector().GetTabButton (2).getToggleState()) << "Instr lights for the disk tab";
    Screenshot (window, "browser_tab_disk");
    Commands().GetWheelHandler()->OnWheelParameter (3801, 3.0f);
    EXPECT_TRUE (RunUntilClosed());
    // 3805 read 1 while the window was open; it has to drop back when the tab button closes the
    // window, not only when a button inside it does.
    EXPECT_EQ (Commands().GetParameter (3805), 0.0f);
}


// The row of the project list that shows inName (-1 when none does).
int RowOf (VekProjectPresetBrowserList& inList, const juce::String& inName)
{
    for (int row = 0; row < inList.getNumRows(); ++row)
        if (inList.GetRowName (row) == inName)
            return row;
    return -1;
}

// Loudness is measured twice, before the browser opens and after the load, so the test shows that
// the sound changed and not just the current project's name.
TEST_F (BrowserOnProcessor, FiltersNarrowTheProjectsInfoRowsShowTheChoiceAndADoubleClickLoadsItsSound)
{
    CorvanePreset* soft = SaveProject ("Soft", 0.4f, "Quiet", "Dub");
    // "Loud" is saved last, so the first peak is taken with its 0.79 level in force. Swapping the
    // two saves would leave nothing to hear when "Soft" is loaded.
    CorvanePreset* loud = SaveProject ("Loud", 0.79f, "Hard", "Rock");
    ASSERT_NE (soft, nullptr);
    ASSERT_NE (loud, nullptr);
    Render (3000); // the level's glide lands
    const float loudPeak = HitPeak();
    ASSERT_GT (loudPeak, 1.0e-3f);

    OpenEditor();
    auto& window = OpenBrowser (0);
    auto& tab = window.GetContent().GetProjectBrowser();
    auto& list = tab.GetPresetList();
    ASSERT_GE (RowOf (list, soft->GetName()), 0);
    ASSERT_GE (RowOf (list, loud->GetName()), 0);

    // The bank "Quiet" leaves only the soft project.
    auto* banks = tab.GetFilterList (1);
    ASSERT_NE (banks, nullptr);
    int quiet = -1;
    for (int row = 0; row < banks->getNumRows(); ++row)
        if (banks->GetValue (row) == "Quiet")
            quiet = row;
    // The index stays -1 when no row carries the value, so it is checked before it is used to
    // fetch a toggle.
    ASSERT_GE (quiet, 0);
    ASSERT_NE (banks->GetRowToggle (quiet), nullptr);
    ClickCentre (*banks->GetRowToggle (quiet));
    RunFor (40);
    EXPECT_TRUE (banks->GetRowToggle (quiet)->getToggleState());
    EXPECT_EQ (list.getNumRows(), 1);
    EXPECT_EQ (list.GetRowName (0), soft->GetName());

    // A click shows its details; the author is the account's folder name.
    auto& box = list.GetListBox();
    // Passing true makes the row's rectangle relative to the list box's own corner, which is the
    // space the click is given in.
    Click (box, box.getRowPosition (0, true).getCentre());
    RunFor (40);
    EXPECT_TRUE (tab.IsInfoShown());
    EXPECT_EQ (tab.GetValueLabel (0).getText(), juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFileName());
    EXPECT_EQ (tab.GetValueLabel (1).getText(), "Dub");
    EXPECT_EQ (tab.GetValueLabel (3).getText(), "Quiet");
    EXPECT_TRUE (tab.GetValueLabel (0).isShowing());
    Screenshot (window, "browser_projects_filtered_with_info");

    // A double click opens it: the window closes and the soft project plays.
    PressAt (box, box.getRowPosition (0, true).getCentre());
    // Both presses land on one point with no run step between them, because JUCE joins presses
    // into a double click only when they are close in time and place.
    ReleaseAt (box, box.getRowPosition (0, true).getCentre());
    PressAt (box, box.getRowPosition (0, true).getCentre());
    ReleaseAt (box, box.getRowPosition (0, true).getCentre());
    ASSERT_TRUE (RunUntilClosed());
    // The window closing does not show that the load has finished, so the current project is
    // polled separately. The result is not asserted here; after a timeout the name check below
    // fails and shows both names.
    RunUntil ([&] { return processor->GetFilterManager (0)->GetCurrentPreset()->GetName() == soft->GetName(); }, 20000);
    RunUntilIdle();
    EXPECT_EQ (processor->GetFilterManager (0)->GetCurrentPreset()->GetName(), soft->GetName());
    // The same settling time as before the first peak, so a level still gliding does not blur the
    // comparison.
    Render (3000);
    const float softPeak = HitPeak();
    // The saved levels are 0.4 and 0.79, about half. The limit of 0.8 asks for a clear drop
    // without fixing an exact gain ratio.
    EXPECT_LT (softPeak, loudPeak * 0.8f) << "the loaded project sounds: " << softPeak << " after " << loudPeak;
    // Silence would also pass the check above, so the hit must be heard at all.
    EXPECT_GT (softPeak, 0.0f);
}

// The jog wheel as the controller moves it (the mirror holds the value).
void Jog (VekUIEventManager& ioCommands, int inId, float inValue)
{
    // For 3790 the value is a step, 1 forward and -1 back; for 3791, 1 is the press and 0 the
    // release. The tests send the same step several times running and expect each to move, so
    // equal values must not be dropped.
    ioCommands.SetParameter (inId, inValue, false, true);
}

TEST_F (BrowserOnProcessor, TheJogWalksFiltersAndProjectsWithTwoLineTexts)
{
    SaveProject ("Soft", 0.4f, "Quiet", "Dub");
    SaveProject ("Loud", 0.79f, "Hard", "Rock");
    auto& window = OpenBrowser (0);
    auto& tab = window.GetContent().GetProjectBrowser();
    auto& commands = Commands();
    juce::StringArray banks;
    processor->GetFilterManager (0)->GetAttributeValues ("Bank", banks);
    ASSERT_GE (banks.size(), 2);

    // Browse mode 1: the focus starts on "Factory (all)"; back from it is "Clear (all)".
    Jog (commands, 3124, 1.0f);
    EXPECT_TRUE (tab.GetFactoryAll().IsSelected());
    Jog (commands, 3790, -1.0f);
    EXPECT_TRUE (tab.GetClearAll().IsSelected());
    // The items form a ring: one step back from the first lands on index count - 1.
    EXPECT_EQ (tab.GetFocusIndex(), tab.GetItemCount() - 1);
    auto* styles = tab.GetFilterList (6);
    // Each line is filled to 16 characters: "> Clear (all)" has 13 and gets three spaces. The
    // first column marks the focus and the second is kept for the "*" of a switched-on item.
    // paddedRight never shortens, so a long value would give a longer expected line.
    EXPECT_EQ (commands.GetLastStatusText(),
               ("  " + styles->GetValue (styles->getNumRows() - 1)).paddedRight (' ', 16) + "\n"
                   + juce::String ("> Clear (all)").paddedRight (' ', 16))
        << "going up, the neighbour stands above the focus";
    // Forward past the end wraps to "Factory (all)", then walks on to "User (all)".
    Jog (commands, 3790, 1.0f);
    EXPECT_TRUE (tab.GetFactoryAll().IsSelected());
    EXPECT_FALSE (tab.GetClearAll().IsSelected());
    // The second condition stops the walk at the last item. Without it, a "User (all)" that never
    // took the focus would keep the loop going round the ring for ever.
    while (! tab.GetUserAll().IsSelected() && tab.GetFocusIndex() < tab.GetItemCount() - 1)
        Jog (commands, 3790, 1.0f);
    ASSERT_TRUE (tab.GetUserAll().IsSelected());
    auto* bankList = tab.GetFilterList (1);
    // Going forward the order is reversed: the focus stands on the upper line and the item that
    // comes next, the first bank value, below it.
    EXPECT_EQ (commands.GetLastStatusText(),
               juce::String ("> User (all)").paddedRight (' ', 16) + "\n" + (juce::String ("  ") + bankList->GetValue (0)).paddedRight (' ', 16));

    // A press alone does nothing; the release switches "User (all)" on and shows the "*".
    Jog (commands, 3791, 1.0f);
    EXPECT_FALSE (tab.GetUserAll().getToggleState());
    Jog (commands, 3791, 0.0f);
    EXPECT_TRUE (tab.GetUserAll().getToggleState());
    EXPECT_TRUE (commands.GetLastStatusText().startsWith (">*User (all)"));
    EXPECT_EQ (bankList->GetSelected().size(), banks.size()) << "every bank value is on";

    // Browse mode 0: the jog walks the projects; +1 with none selected takes row 0.
    Jog (commands, 3124, 0.0f);
    EXPECT_FALSE (tab.GetUserAll().IsSelected());
    auto& list = tab.GetPresetList();
    // Any row still selected would be the starting point of the next step, so the selection is
    // cleared to test the start from none.
    list.GetListBox().deselectAllRows();
    const int n = list.getNumRows();
    // With two rows or more the first and last differ, and the neighbours at rows 1 and n - 2
    // exist.
    ASSERT_GE (n, 2);
    Jog (commands, 3790, 1.0f);
    EXPECT_EQ (list.GetSelectedRow(), 0);
    // Project lines have a single mark column, unlike the filter lines, so the name starts at the
    // second character.
    EXPECT_EQ (commands.GetLastStatusText(),
               (">" + list.GetRowName (0)).paddedRight (' ', 16) + "\n" + (" " + list.GetRowName (1)).paddedRight (' ', 16));
    Jog (commands, 3790, -1.0f);
    EXPECT_EQ (list.GetSelectedRow(), n - 1) << "back from the first row is the last";
    EXPECT_EQ (commands.GetLastStatusText(),
               (" " + list.GetRowName (n - 2)).paddedRight (' ', 16) + "\n" + (">" + list.GetRowName (n - 1)).paddedRight (' ', 16));
    Screenshot (window, "browser_projects_jog");

    // A jog click opens the selected project.
    const juce::String chosen = list.GetRowName (n - 1);
    Jog (commands, 3791, 1.0f);
    Jog (commands, 3791, 0.0f);
    ASSERT_TRUE (RunUntilClosed());
    RunUntil ([&] { return processor->GetFilterManager (0)->GetCurrentPreset()->GetName() == chosen; }, 20000);
    EXPECT_EQ (processor->GetFilterManager (0)->GetCurrentPreset()->GetName(), chosen);
    RunUntilIdle();
}

TEST_F (BrowserOnProcessor, FiltersChoiceAndPositionSurviveClosingAndReopening)
{
    SaveProject ("Soft", 0.4f, "Quiet", "Dub");
    const juce::String loud = SaveProject ("Loud", 0.79f, "Hard", "Rock")->GetName();
    {
        // The references live only in this block, because the window they point into is closed at
        // its end. The second half fetches new ones.
        auto& window = OpenBrowser (0);
        auto& tab = window.GetContent().GetProjectBrowser();
        auto* banks = tab.GetFilterList (1);
        for (int row = 0; row < banks->getNumRows(); ++row)
            if (banks->GetValue (row) == "Hard")
                ClickCentre (*banks->GetRowToggle (row));
        RunFor (30);
        ASSERT_EQ (tab.GetPresetList().getNumRows(), 1);
        auto& box = tab.GetPresetList().GetListBox();
        Click (box, box.getRowPosition (0, true).getCentre());
        window.setTopLeftPosition (120, 90);
        RunFor (30);
        // Leaving by Cancel shows that the filters, the choice and the position are kept even when
        // no project is loaded.
        ClickCentre (window.GetContent().GetCancelButton());
        ASSERT_TRUE (RunUntilClosed());
    }
    ASSERT_TRUE (BrowserSettings().existsAsFile());
    auto& window = OpenBrowser (0);
    auto& tab = window.GetContent().GetProjectBrowser();
    EXPECT_EQ (window.getScreenPosition(), juce::Point<int> (120, 90)) << "the stored position wins";
    auto* banks = tab.GetFilterList (1);
    // Every bank row is compared, so a restored filter that also switched on another bank would
    // fail.
    for (int row = 0; row < banks->getNumRows(); ++row)
        EXPECT_EQ (banks->GetRowToggle (row)->getToggleState(), banks->GetValue (row) == "Hard") << banks->GetValue (row);
    ASSERT_EQ (tab.GetPresetList().getNumRows(), 1) << "the filter is applied again";
    EXPECT_EQ (tab.GetPresetList().GetSelectedRow(), 0) << "the last chosen project is selected again";
    EXPECT_EQ (tab.GetPresetList().GetRowName (0), loud);
    EXPECT_EQ (window.GetContent().GetCurrentTab(), 0);
    Screenshot (window, "browser_projects_restored");
}

TEST_F (BrowserOnProcessor, TheProjectListKeepsItsChoiceOnlyWhileListedAndHearsOnlyItsOwnTabs)
{
    const juce::String soft = SaveProject ("Soft", 0.4f, "Quiet", "Dub")->GetName();
    const juce::String loud = SaveProject ("Loud", 0.79f, "Hard", "Rock")->GetName();
    auto& window = OpenBrowser (0);
    auto& tab = window.GetContent().GetProjectBrowser();
    auto& list = tab.GetPresetList();
    auto* banks = tab.GetFilterList (1);
    // A click flips the toggle, so calling this twice with the same bank switches it on and then
    // off again.
    auto toggleBank = [&] (const juce::String& inBank) {
        for (int row = 0; row < banks->getNumRows(); ++row)
            if (banks->GetValue (row) == inBank)
                ClickCentre (*banks->GetRowToggle (row));
        RunFor (20);
    };
    toggleBank ("Quiet");
    ASSERT_EQ (list.getNumRows(), 1);

    // One name: the neighbour wraps onto itself.
    auto& commands = Commands();
    Jog (commands, 3124, 0.0f);
    list.GetListBox().deselectAllRows();
    Jog (commands, 3790, 1.0f);
    EXPECT_EQ (commands.GetLastStatusText(), (">" + soft).paddedRight (' ', 16) + "\n" + (" " + soft).paddedRight (' ', 16));
    EXPECT_EQ (list.GetRememberedName(), soft);

    // The remembered project filtered away: nothing is selected.
    toggleBank ("Quiet");
    toggleBank ("Hard");
    ASSERT_EQ (list.getNumRows(), 1);
    EXPECT_EQ (list.GetRowName (0), loud);
    // The list does not fall back to its only row: "Loud" was never chosen here, so it must not
    // look chosen.
    EXPECT_EQ (list.GetSelectedRow(), -1);

    // A filter change while another tab is shown leaves the list alone.
    const int refreshes = list.GetRefreshCount();
    commands.SetParameter (3801, 2.0f);
    processor->GetFilterManager (0)->SetSelectedValues (1, juce::StringArray ("Quiet"), true);
    EXPECT_EQ (list.GetRefreshCount(), refreshes);
    EXPECT_EQ (list.GetRowName (0), loud);
    commands.SetParameter (3801, 1.0f); // the kit tab shares the list
    processor->GetFilterManager (0)->SetSelectedValues (1, juce::StringArray ("Hard"), true);
    // One refresh is allowed for the tab switch and the filter change together.
    EXPECT_EQ (list.GetRefreshCount(), refreshes + 1);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
