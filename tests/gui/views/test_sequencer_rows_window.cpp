// The sequencer page's tool bar and track rows in the plug-in's own editor,
// on a real processor, in a real window: the tool bar's menus, rows opening
// and selecting their instrument, lane menus and enables, rows dragged onto
// each other, files dropped on a grid, the list's scrolling and export, and
// the editable label. Each area leaves a screenshot.

#include "sequencer_page_fixture.h"
#include "kernel/parameter_ids.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Runs as one long story on pattern 0 of bank 0: each section starts from the length, resolution
// and signature the section before left behind, so moving a block changes the step counts that
// later ones expect. Apart from the bars menu, which is opened for real, choices go in through
// ApplyMenuChoice, and the result is read back from the store, the parameters and the button
// texts.
TEST_F (SequencerPage, TheToolBarShowsTheTimingAndItsMenusChangeThePattern)
{
    // Answers queued here stand in for the user at the erase questions below, and the requests are
    // kept so that title and message can be checked.
    ScriptedDialogService dialogs;
    auto& view = OpenPage();
    auto& bar = view.GetToolBar();
    using TB = VekSequencerToolBar;
    auto text = [&] (TB::Menu inMenu) { return bar.GetButton (inMenu).getButtonText(); };
    EXPECT_EQ (text (TB::kNumerator), "4");
    EXPECT_EQ (text (TB::kDenominator), "4");
    EXPECT_EQ (text (TB::kResolution), "1/16");
    EXPECT_EQ (text (TB::kBars), "1");
    EXPECT_EQ (text (TB::kSteps), "16");
    Screenshot (bar, "sequencer_toolbar");

    // The bars menu lists 1-4; 3 bars make 48 steps, bar 1 copied into bars 2 and 3 of every track.
    EXPECT_EQ (bar.BuildMenu (TB::kBars).getNumItems(), 4);
    // The seeds lie in steps 0 to 15, that is in bar 1, on different tracks and on one quarter of
    // a cutoff lane, so the copy is checked for velocities as well as lane values.
    Write ([] (PatternStore& s) {
        SetStepVelocity (s, 0, 0, 2, 0, 100);
        SetStepVelocity (s, 0, 0, 5, 9, 90);
        SetStepCutoff (s, 0, 0, 9, 5, 1, 0.25f);
    });
    // Through the real menu: the third item.
    Click (bar.GetButton (TB::kBars), { 10, 8 });
    // The menu opens through the message loop, so the test pumps until it exists. ChooseMenuItem
    // counts from 0: index 2 is "3", and 3 bars of 16 steps give the 48 waited for next.
    ASSERT_TRUE (PumpUntil ([] { return FindOpenMenu() != nullptr; }));
    ASSERT_TRUE (ChooseMenuItem (2));
    ASSERT_TRUE (RunUntil ([&] { return GetPatternLength (Store(), 0, 0) == 48; }));
    // 16 and 32 are the first steps of bars 2 and 3, so the seed at step 2 must turn up at 18 and
    // 34, the one at step 5 at 21 and 37.
    for (int bar2 : { 16, 32 })
    {
        EXPECT_EQ (Velocity (2 + bar2, 0), 100);
        EXPECT_EQ (Velocity (5 + bar2, 9), 90);
        EXPECT_FLOAT_EQ (GetChannelValue (Store(), 0, 0, 0, 9, 5 + bar2, 1), 0.25f);
    }
    EXPECT_EQ (Velocity (48, 0), 0) << "nothing beyond the new length";
    EXPECT_EQ (text (TB::kBars), "3");
    EXPECT_EQ (text (TB::kSteps), "48");
    // A page holds 16 steps, so 48 steps fill page indices 0 to 2 and leave index 3 closed.
    EXPECT_TRUE (bar.GetPageButton (2).isEnabled());
    EXPECT_FALSE (bar.GetPageButton (3).isEnabled());

    // A length change cannot be undone: the older step edits are forgotten.
    Click (view.GetTracks().GetRow (4).GetSteps(), StepPoint (1));
    RunFor (20);
    // Without an entry on the undo stack here, the check after the length change would pass
    // without proving anything.
    ASSERT_TRUE (Undo().canUndo());
    bar.ApplyMenuChoice (TB::kSteps, 16);
    EXPECT_FALSE (Undo().canUndo());
    EXPECT_EQ (GetPatternLength (Store(), 0, 0), 16);
    EXPECT_FLOAT_EQ (Get (3142), 16.0f);

    // 1/32 keeps one bar: 32 steps. With two bars 1/64 is not offered.
    // The resolution parameter follows, and the swing is left as it was.
    const float swing = Get (2);
    // Menu ids for the resolution are one above the stored value: choice 8 stores 7, and the
    // parameter then reads 0.7.
    bar.ApplyMenuChoice (TB::kResolution, 8);
    EXPECT_EQ (GetPatternResolution (Store(), 0, 0), 7);
    EXPECT_EQ (GetPatternLength (Store(), 0, 0), 32);
    EXPECT_EQ (text (TB::kResolution), "1/32");
    EXPECT_TRUE (RunUntil ([&] { return std::abs (Get (3141) - 0.7f) < 1.0e-6f; })) << Get (3141);
    EXPECT_FLOAT_EQ (Get (2), swing);
    bar.ApplyMenuChoice (TB::kResolution, 6);
    bar.ApplyMenuChoice (TB::kBars, 2);
    // Back at 16 steps per bar, two bars again make 32 steps. At 1/32 they would need 64, which
    // four pages of 16 can hold; at 1/64 they would need 128, hence the missing item.
    EXPECT_EQ (GetPatternLength (Store(), 0, 0), 32);
    juce::StringArray offered;
    const juce::PopupMenu resolutions = bar.BuildMenu (TB::kResolution);
    for (juce::PopupMenu::MenuItemIterator it (resolutions); it.next();)
        offered.add (it.getItem().text);
    EXPECT_TRUE (offered.contains ("1/32"));
    EXPECT_FALSE (offered.contains ("1/64"));

    // 20 steps at 16 per bar read 2 bars and open pages 1 and 2.
    bar.ApplyMenuChoice (TB::kSteps, 20);
    // 20 / 16 is 1.25 bars, rounded up to 2. Steps 16 to 19 lie on page index 1, so that page
    // opens and index 2 stays closed.
    EXPECT_EQ (text (TB::kBars), "2");
    EXPECT_TRUE (bar.GetPageButton (1).isEnabled());
    EXPECT_FALSE (bar.GetPageButton (2).isEnabled());
    Screenshot (bar, "sequencer_toolbar_twenty_steps");

    // A denominator of 8 halves the bar.
    bar.ApplyMenuChoice (TB::kSteps, 16);
    // Four eighths at 1/16 are 8 steps, so the length drops from 16 to 8 along with the signature.
    bar.ApplyMenuChoice (TB::kDenominator, 8);
    int numerator = 0, denominator = 0;
    GetPatternSignature (Store(), 0, 0, numerator, denominator);
    EXPECT_EQ (denominator, 8);
    EXPECT_EQ (GetPatternLength (Store(), 0, 0), 8);
    bar.ApplyMenuChoice (TB::kDenominator, 4);

    // Bank "C" writes 2 and shows at once.
    bar.ApplyMenuChoice (TB::kBank, 3);
    // The menu counts from 1 and the parameter from 0: choice 3 writes 2, and pattern choice 5
    // below writes 4.
    EXPECT_FLOAT_EQ (Get (3135), 2.0f);
    EXPECT_TRUE (RunUntil ([&] { return text (TB::kBank) == "C"; }));
    bar.ApplyMenuChoice (TB::kPattern, 5);
    EXPECT_FLOAT_EQ (Get (3136), 4.0f);
    EXPECT_TRUE (RunUntil ([&] { return text (TB::kPattern) == "5"; }));
    const float chosen = Get (3135);
    // Choice 0 must be caught before the one is taken off, or a closed menu would write -1 as the
    // bank.
    bar.ApplyMenuChoice (TB::kBank, 0); // dismissed
    EXPECT_FLOAT_EQ (Get (3135), chosen);
    bar.ApplyMenuChoice (TB::kBank, 1);
    bar.ApplyMenuChoice (TB::kPattern, 1);
    // The wait is on 3133 and 3134, not on the 3135 and 3136 that the menus write. Both must read
    // 0 before the erase section, whose question names pattern A 1.
    ASSERT_TRUE (RunUntil ([&] { return Get (3133) == 0.0f && Get (3134) == 0.0f; }));
    EXPECT_TRUE (RunUntil ([&] { return text (TB::kBank) == "A" && text (TB::kPattern) == "1"; }));

    // The controller's lights of pattern and bank keys light their buttons.
    Light (20, true);
    EXPECT_TRUE (bar.GetButton (TB::kPattern).getToggleState());
    Light (20, false);
    EXPECT_FALSE (bar.GetButton (TB::kPattern).getToggleState());
    Light (33, true);
    EXPECT_TRUE (bar.GetButton (TB::kBank).getToggleState());
    Light (33, false);

    // Erase asks first and cannot be undone.
    Write ([] (PatternStore& s) { SetStepVelocity (s, 0, 0, 3, 2, 80); });
    // This click gives the undo stack an entry, so that the check after the erase shows the
    // history being dropped.
    Click (view.GetTracks().GetRow (4).GetSteps(), StepPoint (2));
    RunFor (20);
    // The first answer is no: the velocity of 80 must survive, and exactly one question must have
    // been asked. The second answer then lets the same choice go through.
    dialogs.QueueAnswer (false);
    bar.ApplyMenuChoice (TB::kErase, 1);
    RunFor (30);
    EXPECT_EQ (Velocity (3, 2), 80);
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    EXPECT_EQ (dialogs.GetRequests()[0].title, "Are you sure ?");
    EXPECT_EQ (dialogs.GetRequests()[0].message, "Erase pattern A 1\nThis action can NOT be undone!");
    dialogs.QueueAnswer (true);
    bar.ApplyMenuChoice (TB::kErase, 1);
    RunFor (30);
    EXPECT_TRUE (IsPatternEmpty (Store(), 0, 0));
    EXPECT_FALSE (Undo().canUndo());
    EXPECT_FALSE (view.GetTracks().GetRow (2).GetSteps().GetButton (3).IsOn());
}

TEST_F (SequencerPage, RowsExpandSelectTheirInstrumentOfferTheirLanesAndCopyOntoEachOther)
{
    ScriptedDialogService dialogs;
    auto& view = OpenPage();
    auto& tracks = view.GetTracks();
    // The height is compared again once a row is open: 640 grows to 760, so an open row adds 120
    // px.
    EXPECT_EQ (tracks.getHeight(), 640);
    auto& row2 = tracks.GetRow (2);
    auto& row5 = tracks.GetRow (5);
    Click (row2.GetPlusMinusButton(), row2.GetPlusMinusButton().getLocalBounds().getCentre());
    RunFor (40);
    EXPECT_TRUE (row2.IsExpanded());
    EXPECT_TRUE (row2.GetGraph().isShowing());
    EXPECT_EQ (row2.GetPlusMinusButton().getButtonText(), "-");
    EXPECT_EQ (seq::CurrentInstrument (editor->GetCore()), 2);
    EXPECT_EQ (tracks.getHeight(), 760);
    EXPECT_TRUE (row2.IsHighlighted());
    Screenshot (view, "sequencer_page_row_open");

    Click (row5.GetPlusMinusButton(), row5.GetPlusMinusButton().getLocalBounds().getCentre());
    RunFor (40);
    EXPECT_TRUE (row5.IsExpanded());
    EXPECT_FALSE (row2.IsExpanded()) << "selecting another instrument closes the row";
    EXPECT_EQ (row2.GetPlusMinusButton().getButtonText(), "+");

    // A lane asked for another track than the current one changes nothing.
    Set (3872 + 2, 3.0f);
    RunFor (20);
    EXPECT_FALSE (row2.IsExpanded());
    // Lane 38 is Velocity (menu id 39), where the row already was. The requested lane 3 was
    // dropped because track 5 is the current one.
    EXPECT_EQ (row2.GetLane(), 38);
    Set (3872 + 5, 2.0f);
    RunFor (20);
    EXPECT_EQ (row5.GetLane(), 2);
    EXPECT_EQ (row5.GetGraph().GetChannel(), 2);

    // Lane enables: the last lane off turns "All" off, any lane on turns it on.
    for (int lane = 0; lane < 39; ++lane)
        Set (1751 + 39 * 5 + lane, lane == 2 ? 1.0f : 0.0f);
    RunFor (20);
    row5.SetCurrentPreset (dynamic_cast<VekPreset*> (editor->GetContent()->GetPreset()));
    // Just lane 2 of this track was switched on above, so the click that follows turns off the
    // last enabled lane, the case in which "All" must go off too.
    ASSERT_TRUE (row5.GetLaneMotionButton().getToggleState());
    Click (row5.GetLaneMotionButton(), row5.GetLaneMotionButton().getLocalBounds().getCentre());
    RunFor (20);
    // The enables lie 39 to a track from 1751 on, so lane 2 of track 5 is 1751 + 195 + 2 = 1948.
    EXPECT_FLOAT_EQ (Get (1751 + 39 * 5 + 2), 0.0f);
    EXPECT_FALSE (row5.GetAllLanesButton().getToggleState());
    Click (row5.GetLaneMotionButton(), row5.GetLaneMotionButton().getLocalBounds().getCentre());
    RunFor (20);
    EXPECT_TRUE (row5.GetAllLanesButton().getToggleState());

    // The lane menu marks disabled lanes and ticks the lanes holding values.
    Write ([] (PatternStore& s) {
        SetStepVolume (s, 0, 0, 5, 3, 0, 0.5f);
        // The value and the step's channel mask are written by separate calls; bit 2 stands for
        // lane 2, the Volume lane just filled.
        UpdateStepChannelMask (s, 0, 0, 5, 3, uint64_t {1} << 2, 0.5f);
    });
    Set (838 + 5, -22.0f); // no effect in slot 1
    std::map<int, std::pair<juce::String, bool>> items;
    bool hasFx1 = false;
    const juce::PopupMenu lanes = row5.BuildLaneMenu();
    // The iterator is told to descend into submenus, since lanes may sit below the top level.
    for (juce::PopupMenu::MenuItemIterator it (lanes, true); it.next();)
    {
        const auto& item = it.getItem();
        // The text is compared before the id filter, because headings and submenu titles can carry
        // id 0 and would otherwise slip past the FX1 check.
        hasFx1 = hasFx1 || item.text == "FX1";
        if (item.itemID > 0)
            items[item.itemID] = { item.text, item.isTicked };
    }
    // Ids are one above the lane number, so 3 is lane 2. It lacks "(Disabled)" because the second
    // click above switched it on again, while lanes 0 and 38 are still off from the loop.
    EXPECT_EQ (items[3].first, "Volume");
    EXPECT_TRUE (items[3].second);
    EXPECT_EQ (items[1].first, "Cutoff (Disabled)");
    EXPECT_FALSE (items[1].second);
    EXPECT_EQ (items[39].first, "Velocity (Disabled)");
    EXPECT_FALSE (hasFx1);
    row5.ApplyLaneMenuChoice (38); // Shift
    EXPECT_EQ (row5.GetGraph().GetChannel(), 37);
    EXPECT_EQ (row5.GetGraph().GetDrawingStyle(), VekSequencerGraphComponent::kBipolarSteps);

    // A row dragged onto another with Ctrl at the drop swaps the two tracks (after the question).
    Write ([] (PatternStore& s) {
        // The two tracks hold different steps and velocities, which tells a swap from a copy:
        // after a copy, track 8 would still have its 70 and track 10's 50 would not have moved
        // over.
        SetStepVelocity (s, 0, 0, 0, 8, 70);
        SetStepVelocity (s, 0, 0, 1, 10, 50);
    });
    auto& from = tracks.GetRow (8);
    auto& to = tracks.GetRow (10);
    // Both rows have to be on screen, as the drag between them uses their real positions.
    view.GetViewport().setViewPosition (0, tracks.RowTop (7));
    RunFor (30);
    const juce::Point<int> start (680, 4);
    // The question comes with the drop, so its answer must be waiting before the button is
    // released.
    dialogs.QueueAnswer (true);
    PressToDrag (from, start);
    // Four small moves, 8 px in all, turn the press into a drag before the pointer jumps to the
    // other row.
    for (int step = 1; step <= 4; ++step)
        DragTo (from, start.translated (step * 2, 0), LeftCtrl());
    RunFor (60);
    // Mouse events keep going to the row that was pressed, so the drop point on row 10 is
    // converted into row 8's coordinates.
    const auto end = from.getLocalPoint (&to, juce::Point<int> (680, 4));
    DragTo (from, end.translated (-3, 0), LeftCtrl());
    DragTo (from, end, LeftCtrl());
    RunFor (60);
    // Ctrl is still held at the release, since the state at the drop decides that the tracks are
    // swapped.
    ReleaseAt (from, end, LeftCtrl());
    ASSERT_TRUE (RunUntil ([&] { return Velocity (0, 10) == 70; }, 3000));
    EXPECT_EQ (Velocity (1, 8), 50);
    EXPECT_EQ (Velocity (0, 8), 0);
    ASSERT_FALSE (dialogs.GetRequests().empty());

    // "Empty track" empties it after its question.
    dialogs.QueueAnswer (true);
    // Row 10 holds the 70 that came over from row 8, so the emptying can be seen at step 0.
    tracks.GetRow (10).ApplyRowMenuChoice (2);
    ASSERT_TRUE (RunUntil ([&] { return Velocity (0, 10) == 0; }));
    EXPECT_EQ (dialogs.GetRequests().back().title, "Reset track ?\n");
}

TEST_F (SequencerPage, AMidiFileDroppedOnTheGridFillsThePattern)
{
    auto& view = OpenPage();
    // Four quarter notes on note 36 start at ticks 0, 96, 192 and 288. The factor 96 must agree
    // with the ticks per quarter note set on the file below, or the beats would shift.
    juce::MidiMessageSequence track;
    for (int beat = 0; beat < 4; ++beat)
    {
        track.addEvent (juce::MidiMessage::noteOn (10, 36, static_cast<juce::uint8> (100)), beat * 96.0);
        track.addEvent (juce::MidiMessage::noteOff (10, 36), beat * 96.0 + 20);
    }
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (96);
    file.addTrack (track);
    const juce::File path = juce::File::createTempFile (".mid");
    {
        // The inner scope closes the stream, so the data is flushed to disk before the grid opens
        // the file.
        juce::FileOutputStream out (path);
        ASSERT_TRUE (file.writeTo (out));
    }
    ASSERT_TRUE (IsPatternEmpty (Store(), 0, 0));
    auto& grid = view.GetTracks().GetRow (0).GetSteps();
    // The drop callbacks are called directly, without a system drag. Entering turns the highlight
    // on, and the drop has to turn it off again.
    grid.fileDragEnter ({ path.getFullPathName() }, 10, 10);
    EXPECT_TRUE (grid.IsDropHighlighted());
    grid.filesDropped ({ path.getFullPathName() }, 10, 10);
    RunFor (60);
    EXPECT_FALSE (grid.IsDropHighlighted());
    EXPECT_FALSE (IsPatternEmpty (Store(), 0, 0));
    path.deleteFile();
}

TEST_F (SequencerPage, TheListKeepsTheCurrentRowInViewAndARowDraggedOutBecomesAMidiFile)
{
    auto& view = OpenPage();
    auto& tracks = view.GetTracks();
    // The engine's own scroll flag (pads 9-16) shows row 10 on top; a later
    // row then ends at the viewport's bottom.
    Set (3116, 8.0f / 15.0f);
    RunFor (30);
    Set (3116, 12.0f / 15.0f);
    RunFor (30);
    // 3116 holds the instrument as a fraction of 15, so 12 / 15 selects row 12. The list scrolls
    // just far enough for that row to end at the lower edge.
    EXPECT_EQ (view.GetViewport().getViewPositionY() + view.GetViewport().getHeight(), tracks.GetRow (12).getBottom());
    Set (3123, 0.0f);
    RunFor (30);
    EXPECT_EQ (view.GetViewport().getViewPositionY(), 0);
    view.ShowRow (7);
    // ShowRow puts the row's top at the top of the viewport, unlike the selection above, which
    // lined up the bottom edge.
    EXPECT_EQ (view.GetViewport().getViewPositionY(), tracks.GetRow (7).getY());
    Set (3116, 0.0f);
    RunFor (30);
    // "Edit motion" on a control opens that lane in its track's row.
    auto* motion = new ZuGuiMessage (0, 3);
    // The second value is 39 plus the zero-based track 3, which is 42; the row that opens is
    // therefore index 3, on lane 2.
    motion->SetInt (0, 0);
    motion->SetInt (1, 39 + 3); // track 4's volume
    motion->SetInt (2, 0);
    editor->GetCore()->PostGuiMessage (kGuiMessage_MOTION, motion, true);
    RunFor (40);
    EXPECT_TRUE (tracks.GetRow (3).IsExpanded());
    EXPECT_EQ (tracks.GetRow (3).GetLane(), 2);
    EXPECT_EQ (view.GetViewport().getViewPositionY(), tracks.GetRow (3).getY());
    Screenshot (view, "sequencer_page_motion_lane");

    Write ([] (PatternStore& s) { SetStepVelocity (s, 0, 0, 0, 3, 100); });
    const juce::File exported = tracks.ExportDraggedRow (&tracks.GetRow (3));
    EXPECT_TRUE (exported.existsAsFile());
    exported.deleteFile();
    // A drag source that is not a track row yields an empty File, so nothing is written for it.
    EXPECT_EQ (tracks.ExportDraggedRow (&view.GetToolBar()), juce::File());
}

// The listener's count tells a commit from a cancel: it stays 0 after Escape, then goes to 1 with
// Return and to 2 when the focus leaves.
TEST (EditableLabel, DoubleClickEditsReturnAndFocusLossCommitEscapeRestores)
{
    VekLookAndFeel::CreateInstance();
    struct Heard : juce::Label::Listener
    {
        int count = 0;
        void labelTextChanged (juce::Label*) override { ++count; }
    } heard;
    juce::Component host;
    host.setSize (200, 60);
    VekLabel label ("Name", "Kick");
    label.setBounds (10, 10, 120, 20);
    juce::TextEditor other;
    other.setBounds (10, 35, 120, 20);
    host.addAndMakeVisible (label);
    host.addAndMakeVisible (other);
    label.addListener (&heard);
    ShowOnDesktop (host);

    label.setEnabled (false);
    label.mouseDoubleClick ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0, &label, &label,
                              juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false });
    EXPECT_FALSE (label.IsEditing());
    label.setEnabled (true);

    // A hand-made event with a click count of 2 opens the editor; the pump lets it appear and take
    // the focus before the caller uses GetEditor.
    auto open = [&] {
        const juce::Point<int> centre = label.getLocalBounds().getCentre();
        label.mouseDoubleClick ({ juce::Desktop::getInstance().getMainMouseSource(), centre.toFloat(), {}, 1.0f, 0, 0, 0, 0, &label,
                                  &label, juce::Time::getCurrentTime(), centre.toFloat(), juce::Time::getCurrentTime(), 2, false });
        Pump (30);
    };
    open();
    ASSERT_TRUE (label.IsEditing());
    EXPECT_EQ (label.GetEditor()->getText(), "Kick");
    // Passing false keeps the text editor from sending a change message, so what the listener
    // counts comes from the label's own commit.
    label.GetEditor()->setText ("Snare", false);
    PressKey (*label.GetEditor(), juce::KeyPress (juce::KeyPress::escapeKey));
    Pump (30);
    EXPECT_FALSE (label.IsEditing());
    EXPECT_EQ (label.getText(), "Kick");
    EXPECT_EQ (heard.count, 0);

    open();
    label.GetEditor()->setText ("Snare", false);
    Screenshot (host, "editable_label_editing");
    PressKey (*label.GetEditor(), juce::KeyPress (juce::KeyPress::returnKey));
    Pump (30);
    EXPECT_EQ (label.getText(), "Snare");
    EXPECT_EQ (heard.count, 1);

    open();
    label.GetEditor()->setText ("Clap", false);
    // Moving the focus to the second field is what commits here; this needs the host on the
    // desktop, as a component off screen cannot take keyboard focus.
    other.grabKeyboardFocus();
    Pump (30);
    EXPECT_FALSE (label.IsEditing());
    EXPECT_EQ (label.getText(), "Clap");
    EXPECT_EQ (heard.count, 2);
    host.removeFromDesktop();
    label.removeListener (&heard);
    VekLookAndFeel::DeleteInstance();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
