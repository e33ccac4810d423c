// The sequencer page's track rows in the plug-in's own editor, on a real
// processor, in a real window: rows opening and selecting their instrument,
// lane menus and enables, rows dragged onto each other, the automation tools
// drawing a lane that is then heard, files dropped on a grid, the list's
// scrolling and export, and the editable label. Each area leaves a screenshot.

#include "sequencer_page_fixture.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

TEST_F (SequencerPage, RowsExpandSelectTheirInstrumentOfferTheirLanesAndCopyOntoEachOther)
{
    ScriptedDialogService dialogs;
    auto& view = OpenPage();
    auto& tracks = view.GetTracks();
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
    ASSERT_TRUE (row5.GetLaneMotionButton().getToggleState());
    Click (row5.GetLaneMotionButton(), row5.GetLaneMotionButton().getLocalBounds().getCentre());
    RunFor (20);
    EXPECT_FLOAT_EQ (Get (1751 + 39 * 5 + 2), 0.0f);
    EXPECT_FALSE (row5.GetAllLanesButton().getToggleState());
    Click (row5.GetLaneMotionButton(), row5.GetLaneMotionButton().getLocalBounds().getCentre());
    RunFor (20);
    EXPECT_TRUE (row5.GetAllLanesButton().getToggleState());

    // The lane menu marks disabled lanes and ticks the lanes holding values.
    Write ([] (PatternStore& s) {
        SetStepVolume (s, 0, 0, 5, 3, 0, 0.5f);
        UpdateStepChannelMask (s, 0, 0, 5, 3, uint64_t {1} << 2, 0.5f);
    });
    Set (838 + 5, -22.0f); // no effect in slot 1
    std::map<int, std::pair<juce::String, bool>> items;
    bool hasFx1 = false;
    const juce::PopupMenu lanes = row5.BuildLaneMenu();
    for (juce::PopupMenu::MenuItemIterator it (lanes, true); it.next();)
    {
        const auto& item = it.getItem();
        hasFx1 = hasFx1 || item.text == "FX1";
        if (item.itemID > 0)
            items[item.itemID] = { item.text, item.isTicked };
    }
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
        SetStepVelocity (s, 0, 0, 0, 8, 70);
        SetStepVelocity (s, 0, 0, 1, 10, 50);
    });
    auto& from = tracks.GetRow (8);
    auto& to = tracks.GetRow (10);
    view.GetViewport().setViewPosition (0, tracks.RowTop (7));
    RunFor (30);
    const juce::Point<int> start (680, 4);
    dialogs.QueueAnswer (true);
    PressToDrag (from, start);
    for (int step = 1; step <= 4; ++step)
        DragTo (from, start.translated (step * 2, 0), LeftCtrl());
    RunFor (60);
    const auto end = from.getLocalPoint (&to, juce::Point<int> (680, 4));
    DragTo (from, end.translated (-3, 0), LeftCtrl());
    DragTo (from, end, LeftCtrl());
    RunFor (60);
    ReleaseAt (from, end, LeftCtrl());
    ASSERT_TRUE (RunUntil ([&] { return Velocity (0, 10) == 70; }, 3000));
    EXPECT_EQ (Velocity (1, 8), 50);
    EXPECT_EQ (Velocity (0, 8), 0);
    ASSERT_FALSE (dialogs.GetRequests().empty());

    // "Empty track" empties it after its question.
    dialogs.QueueAnswer (true);
    tracks.GetRow (10).ApplyRowMenuChoice (2);
    ASSERT_TRUE (RunUntil ([&] { return Velocity (0, 10) == 0; }));
    EXPECT_EQ (dialogs.GetRequests().back().title, "Reset track ?\n");
}

TEST_F (SequencerPage, TheAutomationToolsDrawTheLaneAndWhatIsDrawnPlays)
{
    auto& view = OpenPage();
    auto& row = view.GetTracks().GetRow (0);
    row.SetShown (true, true);
    RunFor (40);
    auto& graph = row.GetGraph();
    ASSERT_TRUE (graph.isShowing());
    const int h = graph.getHeight();
    auto xOf = [&] (int inStep, int inQuarter = 0) { return 1 + static_cast<int> ((inStep * 4 + inQuarter + 0.5f) * (graph.getWidth() - 1) / 64.0f); };
    auto vol = [&] (int inStep, int inQuarter) { return GetChannelValue (Store(), 2, 0, 0, 0, inStep, inQuarter); };

    // Volume: Pen without Ctrl sets all four quarters of the step, with Ctrl one.
    row.ApplyLaneMenuChoice (3);
    Undo().clearUndoHistory();
    Click (graph, { xOf (1, 2), h / 2 });
    RunFor (20);
    for (int q = 0; q < 4; ++q)
        EXPECT_NEAR (vol (1, q), 0.5f, 0.02f) << q;
    EXPECT_EQ (Undo().getUndoDescription(), "Automation Edit");
    ClickWith (graph, { xOf (2, 1), h / 4 }, LeftCtrl());
    RunFor (20);
    EXPECT_NEAR (vol (2, 1), 0.75f, 0.02f);
    EXPECT_FLOAT_EQ (vol (2, 0), -2.0f);
    Screenshot (row, "sequencer_automation_pen");

    // Line from step 4 at 0 to step 7 at 1 writes 0, 0.25, 0.5, 0.75.
    row.SelectTool (1, true);
    RunFor (20);
    EXPECT_EQ (graph.GetTool(), 1);
    PressAt (graph, { xOf (4), h - 1 });
    DragTo (graph, { xOf (6), h / 2 });
    DragTo (graph, { xOf (7), 0 });
    ReleaseAt (graph, { xOf (7), 0 });
    RunFor (20);
    const float expected[4] = { 0.0f, 0.25f, 0.5f, 0.75f };
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR (vol (4 + k, 3), expected[k], 0.01f) << k;
    Screenshot (row, "sequencer_automation_line");

    // Offset shifts every value of the page; -2 stays -2.
    row.SelectTool (3, true);
    RunFor (20);
    const float step1 = vol (1, 0);
    PressAt (graph, { xOf (10), h / 2 });
    DragTo (graph, { xOf (10), h / 2 - h / 10 });
    ReleaseAt (graph, { xOf (10), h / 2 - h / 10 });
    RunFor (20);
    EXPECT_NEAR (vol (1, 0), step1 + 0.1f, 0.02f);
    EXPECT_FLOAT_EQ (vol (2, 0), -2.0f);
    Screenshot (row, "sequencer_automation_offset");

    // Eraser clears a range; on Shift it writes 128 (no shift).
    row.SelectTool (2, true);
    RunFor (20);
    PressAt (graph, { xOf (4), h / 2 });
    DragTo (graph, { xOf (5), h / 2 });
    ReleaseAt (graph, { xOf (5), h / 2 });
    RunFor (20);
    EXPECT_FLOAT_EQ (vol (4, 0), -2.0f);
    EXPECT_FLOAT_EQ (vol (5, 3), -2.0f);
    EXPECT_NEAR (vol (6, 0), 0.6f, 0.02f) << "the offset moved it";
    Screenshot (row, "sequencer_automation_eraser");
    row.ApplyLaneMenuChoice (38);
    Write ([] (PatternStore& s) { SetStepShift (s, 0, 0, 3, 0, 200); });
    Click (graph, { 40 * 3 + 10, h / 2 });
    RunFor (20);
    EXPECT_EQ (GetStepShift (Store(), 0, 0, 3, 0), 128);

    // Smart: Shift draws a line; velocity drawn there lights the step grid.
    row.SelectTool (4, true);
    row.ApplyLaneMenuChoice (39);
    RunFor (20);
    ClickWith (graph, { 40 * 9 + 10, h / 4 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    RunFor (40);
    EXPECT_EQ (Velocity (9, 0), static_cast<int> (0.75f * 127.0f));
    EXPECT_TRUE (row.GetSteps().GetButton (9).IsOn());
    Screenshot (row, "sequencer_automation_smart_velocity");

    // The bubble texts.
    row.ApplyLaneMenuChoice (3);
    EXPECT_TRUE (graph.BubbleText (4, 0.5f).endsWith ("\nStep 2  Quarter 1\n-12 db"));
    EXPECT_TRUE (graph.BubbleText (0, 1.0f).endsWith ("12 db"));
    EXPECT_TRUE (graph.BubbleText (0, 0.0f).endsWith ("-100 db"));
    row.ApplyLaneMenuChoice (4);
    EXPECT_TRUE (graph.BubbleText (0, 0.25f).endsWith ("0.5 left"));
    EXPECT_TRUE (graph.BubbleText (0, -2.0f).endsWith ("None"));

    // What is drawn plays: the bass drum on every step, then its volume lane drawn to the floor.
    Write ([] (PatternStore& s) {
        for (int step = 0; step < 16; ++step)
            SetStepVelocity (s, 0, 0, step, 0, 110);
        for (int step = 0; step < 16; ++step)
            for (int q = 0; q < 4; ++q)
                SetStepVolume (s, 0, 0, 0, step, q, -2.0f);
    });
    Set (1751 + 2, 1.0f);
    Set (3147, 1.0f);
    RunFor (50);
    const double loud = RenderEnergy (1400);
    row.ApplyLaneMenuChoice (3);
    row.SelectTool (0, true);
    RunFor (20);
    PressAt (graph, { 2, h - 1 });
    for (int step = 0; step < 16; ++step)
        for (int q = 0; q < 4; ++q)
            DragTo (graph, { xOf (step, q), h - 1 });
    ReleaseAt (graph, { xOf (15, 3), h - 1 });
    RunFor (40);
    EXPECT_LT (vol (8, 2), 0.05f);
    Screenshot (row, "sequencer_automation_volume_floor");
    RenderEnergy (200);
    const double quiet = RenderEnergy (1400);
    Set (3147, 0.0f);
    RunFor (30);
    EXPECT_GT (loud, 0.0);
    EXPECT_LT (quiet, loud * 0.1) << "the drawn volume turns the drum down";
}

TEST_F (SequencerPage, HoverShowsTheStepsValueLaterAndOffsetMovesAllSixtyFourStepsWhenAsked)
{
    auto& view = OpenPage();
    auto& row = view.GetTracks().GetRow (0);
    row.SetShown (true, true);
    row.ApplyLaneMenuChoice (3); // volume
    RunFor (40);
    auto& graph = row.GetGraph();
    const int h = graph.getHeight();
    Write ([] (PatternStore& s) {
        for (int q = 0; q < 4; ++q)
        {
            SetStepVolume (s, 0, 0, 0, 2, q, 0.5f);
            SetStepVolume (s, 0, 0, 0, 40, q, 0.5f);
        }
    });
    auto bubble = [] () -> ZuBubbleStringComponent* {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* found = FindVisible<ZuBubbleStringComponent> (*juce::Desktop::getInstance().getComponent (i)))
                return found;
        return nullptr;
    };
    const juce::Point<int> over (40 * 2 + 12, h / 2);
    MouseMove (graph, over.translated (-1, 0));
    MouseMove (graph, over);
    ASSERT_TRUE (RunUntil ([&] { return bubble() != nullptr; }, 1000));
    EXPECT_TRUE (bubble()->GetText().contains ("Step 3  Quarter 2"));
    EXPECT_TRUE (bubble()->GetText().endsWith ("-12 db"));
    Screenshot (*editor, "sequencer_automation_bubble");
    EXPECT_TRUE (RunUntil ([&] { return bubble() == nullptr; }, 2500)) << "hidden a second later";

    // With 3033 on, an offset drag moves the values of every page.
    auto vol = [&] (int inStep) { return GetChannelValue (Store(), 2, 0, 0, 0, inStep, 0); };
    Set (3033, 1.0f);
    row.SelectTool (3, true);
    RunFor (20);
    PressAt (graph, { 300, h / 2 });
    DragTo (graph, { 300, h / 2 + h / 5 });
    ReleaseAt (graph, { 300, h / 2 + h / 5 });
    RunFor (30);
    EXPECT_NEAR (vol (2), 0.3f, 0.02f);
    EXPECT_NEAR (vol (40), 0.3f, 0.02f);
    EXPECT_FLOAT_EQ (vol (3), -2.0f);
    Set (3033, 0.0f);
    PressAt (graph, { 300, h / 2 });
    DragTo (graph, { 300, h / 2 - h / 5 });
    ReleaseAt (graph, { 300, h / 2 - h / 5 });
    RunFor (30);
    EXPECT_NEAR (vol (2), 0.5f, 0.02f);
    EXPECT_NEAR (vol (40), 0.3f, 0.02f) << "only the shown page";
    row.SelectTool (0, true);

    // A recorded note refreshes only its row while recording; notes 68-75 nothing.
    Write ([] (PatternStore&) {});
    processor->WritePatternStoreBetweenBlocks ([&] { SetStepVelocity (Store(), 0, 0, 5, 1, 90); });
    auto& tracks = view.GetTracks();
    tracks.OnNote (61, true);
    EXPECT_FALSE (tracks.GetRow (1).GetSteps().GetButton (5).IsOn()) << "not recording";
    processor->GetUIEventManager()->SetParameter (3146, 1.0f, false, false, true, false, false, false, false);
    tracks.OnNote (69, true);
    EXPECT_FALSE (tracks.GetRow (1).GetSteps().GetButton (5).IsOn());
    tracks.OnNote (61, true);
    EXPECT_TRUE (tracks.GetRow (1).GetSteps().GetButton (5).IsOn());
    processor->GetUIEventManager()->SetParameter (3146, 0.0f, false, false, true, false, false, false, false);
}

TEST_F (SequencerPage, AMidiFileDroppedOnTheGridFillsThePattern)
{
    auto& view = OpenPage();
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
        juce::FileOutputStream out (path);
        ASSERT_TRUE (file.writeTo (out));
    }
    ASSERT_TRUE (IsPatternEmpty (Store(), 0, 0));
    auto& grid = view.GetTracks().GetRow (0).GetSteps();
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
    EXPECT_EQ (view.GetViewport().getViewPositionY() + view.GetViewport().getHeight(), tracks.GetRow (12).getBottom());
    Set (3123, 0.0f);
    RunFor (30);
    EXPECT_EQ (view.GetViewport().getViewPositionY(), 0);
    view.ShowRow (7);
    EXPECT_EQ (view.GetViewport().getViewPositionY(), tracks.GetRow (7).getY());
    Set (3116, 0.0f);
    RunFor (30);
    Write ([] (PatternStore& s) { SetStepVelocity (s, 0, 0, 0, 3, 100); });
    const juce::File exported = tracks.ExportDraggedRow (&tracks.GetRow (3));
    EXPECT_TRUE (exported.existsAsFile());
    exported.deleteFile();
    EXPECT_EQ (tracks.ExportDraggedRow (&view.GetToolBar()), juce::File());
}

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

    auto open = [&] {
        const juce::Point<int> centre = label.getLocalBounds().getCentre();
        label.mouseDoubleClick ({ juce::Desktop::getInstance().getMainMouseSource(), centre.toFloat(), {}, 1.0f, 0, 0, 0, 0, &label,
                                  &label, juce::Time::getCurrentTime(), centre.toFloat(), juce::Time::getCurrentTime(), 2, false });
        Pump (30);
    };
    open();
    ASSERT_TRUE (label.IsEditing());
    EXPECT_EQ (label.GetEditor()->getText(), "Kick");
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
