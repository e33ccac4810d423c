// The song page in the editor the plug-in opens, on a real processor in a
// real window: the bar cells, the two tool bars, patterns dropped on bars,
// selections copied, pasted, inserted, deleted and dragged (each one undo
// step), the summary, song mode's double-click and the reset.

#include "song_page_fixture.h"

#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"

#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

TEST (SongCells, ShowTheirPatternAndTheirState)
{
    const std::pair<int, const char*> texts[] = { { 0, "A1" }, { 18, "B3" }, { 36, "C5" }, { 37, "C6" }, { 63, "D16" }, { 64, "" }, { 255, "" }, { -1, "" } };
    for (const auto& [value, text] : texts)
        EXPECT_EQ (GetSongPatternText (value), juce::String (text)) << value;

    VekPatternSongButton cell (4, nullptr);
    EXPECT_EQ (cell.getName(), "5");
    EXPECT_EQ (cell.GetLabel().getName(), "PatternSong5");
    cell.SetPattern (63);
    EXPECT_EQ (cell.GetLabel().getText(), "D16");
    cell.SetPattern (-1);
    EXPECT_EQ (cell.GetLabel().getText(), "");
    cell.SetPattern (5);
    cell.SetOutsideSong (true);
    EXPECT_EQ (cell.GetLabel().getText(), "") << "outside the song no text, whatever the bar holds";
    EXPECT_EQ (cell.GetShownImageKind(), VekPatternSongButton::kOutside);
    cell.SetOutsideSong (false);
    EXPECT_EQ (cell.GetLabel().getText(), "A6");
    cell.selected = true;
    EXPECT_EQ (cell.GetShownImageKind(), VekPatternSongButton::kActive);
    EXPECT_FLOAT_EQ (cell.GetShownOpacity(), 0.5f);
    cell.SetPlaying (true);
    EXPECT_FLOAT_EQ (cell.GetShownOpacity(), 1.0f) << "a playing bar is drawn opaque even when selected";

    // A ring button takes clicks on its key only, not on the corners of its image.
    VekPatternSelectorToolBar ring (nullptr, nullptr);
    ring.setSize (266, 220);
    auto& button = ring.GetPatternButton (4);
    EXPECT_FALSE (button.hitTest (1, 1));
    EXPECT_TRUE (button.hitTest (button.getWidth() / 2, button.getHeight() / 2));
    EXPECT_EQ (button.value, 4);
    ring.GetBankButton (2).setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (button.value, 36) << "bank C's fifth pattern, shown as C5";
    ring.ShowPlayingPattern (true, 18, true);
    EXPECT_TRUE (ring.GetPatternButton (2).playing);
    EXPECT_TRUE (ring.GetBankButton (1).playing);
    EXPECT_FALSE (ring.GetBankButton (2).playing);
    ring.ShowPlayingPattern (true, 255, true);
    EXPECT_FALSE (ring.GetPatternButton (2).playing) << "an empty bar lights nothing";
}

TEST_F (SongPage, ThePageShowsTheSongAndItsSummaryAndTakesDroppedPatterns)
{
    auto& view = OpenSong();
    CorvanePreset* preset = editor->GetContent()->GetSeqPanel().GetPage (VekSeqPanel::kSong).GetPreset();
    SetSong ({ 0, 1, 18, 37 });
    EXPECT_EQ (Chain().GetCell (2).GetLabel().getText(), "B3");
    EXPECT_TRUE (Chain().GetCell (4).IsOutsideSong());
    EXPECT_FALSE (Chain().GetBarName (4).isVisible());
    EXPECT_TRUE (Chain().GetBarName (3).isVisible());
    EXPECT_EQ (view.GetHintText(), VekSongChainView::kIdleHint);
    EXPECT_EQ (view.GetSummaryText (VekSongView::kMadeOfRow), "4 patterns | 4 bars | 64 steps");
    if (preset != nullptr)
    {
        // Four 16-step bars at 120 BPM: 8 seconds; a missing or zero tempo
        // shows no duration instead of dividing by it.
        const std::pair<const char*, const char*> tempi[] = { { "120", "0:08" }, { "30", "0:32" }, { "0", "0:00" }, { "", "0:00" } };
        for (const auto& [bpm, length] : tempi)
        {
            preset->SetAttribute ("ProjectBPM", bpm);
            view.RefreshSummary();
            EXPECT_EQ (view.GetSummaryText (VekSongView::kLengthRow), juce::String (length)) << bpm;
        }
        preset->SetAttribute ("ProjectBPM", "120");
        view.RefreshSummary();
        EXPECT_EQ (view.GetSummaryText (VekSongView::kTempoRow), "120.0 bpm");
        EXPECT_EQ (view.GetSummaryText (VekSongView::kSongRow), preset->GetName());
    }
    Screenshot (*editor, "song_page");

    // A pattern dropped on a bar's left half is inserted, on its right half it replaces the bar.
    SetSong ({ 0, 1, 2, 3 });
    DropPattern (1, 2, Left (0)); // B3 before bar 1
    EXPECT_EQ (Song(), (std::vector<int> { 18, 0, 1, 2, 3 }));
    EXPECT_EQ (Chain().GetCell (0).GetLabel().getText(), "B3");
    DropPattern (2, 4, Right (2)); // C5 over bar 3
    EXPECT_EQ (Song(), (std::vector<int> { 18, 0, 36, 2, 3 }));
    EXPECT_EQ (Chain().GetSelectionStart(), 2);
    Undo().undo();
    RunFor (30);
    EXPECT_EQ (Song(), (std::vector<int> { 18, 0, 1, 2, 3 }));
    EXPECT_EQ (Chain().GetCell (2).GetLabel().getText(), "A2") << "the chain follows the undo";
    Undo().undo();
    RunFor (30);
    EXPECT_EQ (Song(), (std::vector<int> { 0, 1, 2, 3 }));
    RunFor (300); // the undo's refreshes of the chain, before the next drag

    // Replacing the bar the song stands on: the engine's bank and pattern follow.
    ASSERT_EQ (Get (3145), 0.0f);
    DropPattern (1, 2, Right (0));
    EXPECT_EQ (Song(), (std::vector<int> { 18, 1, 2, 3 }));
    EXPECT_TRUE (RunUntil ([&] { return Get (3133) == 1.0f && Get (3134) == 2.0f; }));
    Screenshot (*editor, "song_page_after_drop");
}

TEST_F (SongPage, SelectionsCopyPasteInsertAndDeleteEachAsOneUndoStepCutToTheChain)
{
    OpenSong();
    auto& tools = View().GetToolBar();
    std::vector<int> longSong (24, 7);
    SetSong (longSong);
    for (int b : { VekSongToolBar::kCopy, VekSongToolBar::kPaste, VekSongToolBar::kInsert, VekSongToolBar::kDelete })
        EXPECT_FALSE (tools.GetButton (b).isEnabled()) << b;

    // Bar 4 to bar 21 (second row, column 6): the column difference sets the length.
    Select (3, 20);
    EXPECT_EQ (Chain().GetSelectionStart(), 3);
    EXPECT_EQ (Chain().GetSelectionLength(), 2);
    EXPECT_TRUE (tools.GetButton (VekSongToolBar::kCopy).isEnabled());
    SetSong ({ 0, 1, 2, 3, 4, 5 });
    Select (3, 4);
    EXPECT_FALSE (tools.GetButton (VekSongToolBar::kPaste).isEnabled());
    ClickTool (VekSongToolBar::kCopy);
    EXPECT_EQ (View().GetCopiedLabelText(), "2 copied: [A4][A5]");
    EXPECT_TRUE (tools.GetButton (VekSongToolBar::kPaste).isEnabled());

    Select (0, 0);
    ClickTool (VekSongToolBar::kPaste);
    EXPECT_EQ (Song(), (std::vector<int> { 3, 4, 2, 3, 4, 5 }));
    ClickTool (VekSongToolBar::kInsert);
    EXPECT_EQ (Song(), (std::vector<int> { 3, 4, 3, 4, 2, 3, 4, 5 }));
    Select (1, 1);
    ClickTool (VekSongToolBar::kDelete);
    EXPECT_EQ (Song(), (std::vector<int> { 3, 3, 4, 2, 3, 4, 5 }));

    // Three steps, undone one at a time.
    const std::vector<int> history[] = { { 3, 4, 3, 4, 2, 3, 4, 5 }, { 3, 4, 2, 3, 4, 5 }, { 0, 1, 2, 3, 4, 5 } };
    for (const auto& expected : history)
    {
        Undo().undo();
        EXPECT_EQ (Song(), expected);
    }

    // A click past the song's end clears the selection: Copy and Delete grey out.
    Select (10, 10);
    EXPECT_EQ (Chain().GetSelectionStart(), -1);
    EXPECT_FALSE (tools.GetButton (VekSongToolBar::kCopy).isEnabled());
    EXPECT_FALSE (tools.GetButton (VekSongToolBar::kDelete).isEnabled());
    EXPECT_TRUE (tools.GetButton (VekSongToolBar::kPaste).isEnabled()) << "once something was copied";

    // Pastes and inserts that would reach past bar 64 are cut to fit.
    std::vector<int> full (62, 0);
    SetSong (full);
    Select (0, 5);
    ClickTool (VekSongToolBar::kCopy);
    Select (60, 60);
    ClickTool (VekSongToolBar::kInsert);
    EXPECT_EQ (Store().mSongChain.mLength, 64) << "two of the six fit";
    Undo().undo();
    EXPECT_EQ (Store().mSongChain.mLength, 62);
    Select (61, 61);
    ClickTool (VekSongToolBar::kPaste);
    EXPECT_EQ (Store().mSongChain.mLength, 62);
    for (int i = 0; i < 64; ++i)
        EXPECT_LE (Store().mSongChain.mEntries[i] == 255 ? 0 : Store().mSongChain.mEntries[i], 63);
}

TEST_F (SongPage, BarsDraggedMoveCopyWithAltAndComeBackWhenReleasedOutside)
{
    OpenSong();
    SetSong ({ 0, 1, 2, 3, 4 });
    // Bars 4 and 5 onto the left half of bar 1: moved to the start, one undo step.
    Select (3, 4);
    Drag (Centre (3), Left (0));
    EXPECT_EQ (Song(), (std::vector<int> { 3, 4, 0, 1, 2 }));
    EXPECT_EQ (Chain().GetSelectionStart(), 0);
    Undo().undo();
    EXPECT_EQ (Song(), (std::vector<int> { 0, 1, 2, 3, 4 }));

    // With Alt the bars are copied over bar 3 and the ones after it.
    Select (0, 1);
    const juce::ModifierKeys alt (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
    Drag (Centre (0), Right (2), alt);
    EXPECT_EQ (Song(), (std::vector<int> { 0, 1, 0, 1, 4 }));
    Undo().undo();
    EXPECT_EQ (Song(), (std::vector<int> { 0, 1, 2, 3, 4 }));

    // Released outside any bar: the song is as it was.
    Select (1, 2);
    Drag (Centre (1), { Chain().getWidth() - 20, 5 });
    EXPECT_EQ (Song(), (std::vector<int> { 0, 1, 2, 3, 4 }));
    Screenshot (*editor, "song_page_after_drags");
}

TEST_F (SongPage, DoubleClickInSongModeMovesTheSongPositionAndResetRestoresTheChain)
{
    OpenSong();
    SetSong ({ 0, 18, 37 });
    struct Catcher : ZuGuiMessageListener
    {
        std::vector<std::vector<int>> received;
        void HandleGuiMessage (int, ZuGuiMessage* inMessage) override
        {
            received.push_back ({ inMessage->GetInts()[0], inMessage->GetInts()[1] });
        }
    } catcher;
    editor->GetCore()->AddGuiMessageListener (kGuiMessage_PATTERN_REQUEST, &catcher);
    juce::MouseEvent::setDoubleClickTimeout (400);
    Click (Chain(), Centre (2));
    Click (Chain(), Centre (2));
    RunFor (30);
    EXPECT_TRUE (catcher.received.empty()) << "outside song mode a double-click does nothing";
    Set (3144, 1.0f);
    RunFor (20);
    Click (Chain(), Centre (1));
    Click (Chain(), Centre (1));
    RunFor (60);
    EXPECT_EQ (Get (3145), 1.0f);
    ASSERT_FALSE (catcher.received.empty());
    EXPECT_EQ (catcher.received.back(), (std::vector<int> { 2, 1 })) << "pattern 3 of bank B";
    editor->GetCore()->RemoveGuiMessageListener (kGuiMessage_PATTERN_REQUEST, &catcher);

    // The reset restores the chain and drops the undo steps it invalidates.
    Set (3144, 0.0f);
    SetSong ({ 5, 6 });
    DropPattern (0, 0, Left (0));
    ASSERT_TRUE (Undo().canUndo());
    // "Reset" from the page's menu, offered in sound-designer mode only.
    const juce::Point<int> bare (300, 20);
    ClickWith (View(), bare, test::Right());
    RunFor (20);
    EXPECT_EQ (FindOpenMenu(), nullptr);
    Set (3828, 1.0f);
    RunFor (10);
    ClickWith (View(), bare, test::Right());
    RunFor (50);
    ASSERT_NE (FindOpenMenu(), nullptr);
    ASSERT_TRUE (ChooseMenuItem (0));
    RunFor (40);
    Set (3828, 0.0f);
    EXPECT_EQ (Store().mSongChain.mLength, 64);
    EXPECT_EQ (Store().mSongChain.mEntries[5], 5);
    EXPECT_FALSE (Undo().canUndo());
    EXPECT_EQ (Chain().GetCell (63).GetLabel().getText(), "D16") << "the chain shows the reset";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
