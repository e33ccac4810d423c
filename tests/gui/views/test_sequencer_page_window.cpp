// The sequencer page in the plug-in's own editor, on a real processor, in a
// real window: steps clicked and painted (one undo step each), the grid's
// length, resolution and beat rules, the tool bar's menus, the track rows,
// automation drawn and then heard, and edits made while the pattern plays.
// Each area leaves a screenshot.

#include "../../plugin/editor_sections_fixture.h"

#include "gui/views/vek_sequencer_page.h"
#include "gui/views/vek_sequencer_support.h"
#include "gui/views/vek_editable_label.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

struct SequencerPage : Sections
{
    VekSequencerView& OpenPage()
    {
        Open();
        editor->OpenBottomPanel (true, 1);
        RunUntil ([&] { return FindVisible<VekSequencerView> (*editor) != nullptr; }, 3000);
        RunFor (1100); // the screen slides open
        auto* view = FindVisible<VekSequencerView> (*editor);
        if (view == nullptr)
            throw std::runtime_error ("the sequencer page does not show");
        return *view;
    }
    juce::UndoManager& Undo() { return *processor->GetUIEventManager()->GetUndoManager(); }
    int Velocity (int inStep, int inTrack, int inBank = 0, int inPattern = 0)
    {
        return GetStepVelocity (Store(), inBank, inPattern, inStep, inTrack);
    }
    // A point inside a step's pad, in the grid's coordinates.
    static juce::Point<int> StepPoint (int inPosition) { return { 1 + 40 * inPosition + 20, 20 }; }
    void Write (const std::function<void (PatternStore&)>& inWrite)
    {
        processor->WritePatternStoreBetweenBlocks ([&] { inWrite (Store()); });
        editor->GetCore()->PostGuiMessage (kGuiMessage_TRACK_CHANGED, MakeTrackMessage (16), true);
        RunFor (30);
    }
    static ZuGuiMessage* MakeTrackMessage (int inTrack)
    {
        auto* message = new ZuGuiMessage (0, 1);
        message->SetInt (0, inTrack);
        return message;
    }
    // The peak of the output's first two channels over some blocks.
    float RenderPeak (int inBlocks)
    {
        float peak = 0.0f;
        for (int i = 0; i < inBlocks; ++i)
        {
            Render();
            peak = std::max ({ peak, buffer.getMagnitude (0, 0, kBlock), buffer.getMagnitude (1, 0, kBlock) });
        }
        return peak;
    }
    double RenderEnergy (int inBlocks)
    {
        double energy = 0.0;
        for (int i = 0; i < inBlocks; ++i)
        {
            Render();
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < kBlock; ++n)
                    energy += static_cast<double> (buffer.getSample (c, n)) * buffer.getSample (c, n);
        }
        return energy;
    }
};

TEST_F (SequencerPage, AClickTogglesAStepAndADragPaintsTheNewStateEachOneUndoStep)
{
    auto& view = OpenPage();
    Screenshot (*editor, "sequencer_page_editor");
    auto& grid = view.GetTracks().GetRow (3).GetSteps();
    ASSERT_TRUE (grid.isShowing());
    ASSERT_NE (seq::CurrentInstrument (editor->GetCore()), 3);

    Undo().clearUndoHistory();
    Click (grid, StepPoint (2));
    RunFor (30);
    EXPECT_EQ (Velocity (2, 3), 64);
    EXPECT_TRUE (grid.GetButton (2).IsOn());
    EXPECT_EQ (Undo().getUndoDescription(), "Pattern Edit");

    // A press on step 4 and a drag over 5 to 7 paints them all on: one step.
    PressAt (grid, StepPoint (4));
    for (int p = 5; p <= 7; ++p)
        DragTo (grid, StepPoint (p));
    DragTo (grid, StepPoint (4)); // back over the start step: nothing
    ReleaseAt (grid, StepPoint (4));
    RunFor (30);
    for (int p = 4; p <= 7; ++p)
        EXPECT_EQ (Velocity (p, 3), 64) << p;
    Screenshot (view, "sequencer_page_steps");

    ASSERT_TRUE (Undo().undo());
    RunFor (30);
    for (int p = 4; p <= 7; ++p)
        EXPECT_EQ (Velocity (p, 3), 0) << p;
    EXPECT_EQ (Velocity (2, 3), 64);
    EXPECT_FALSE (grid.GetButton (5).IsOn());
    ASSERT_TRUE (Undo().undo());
    RunFor (30);
    EXPECT_EQ (Velocity (2, 3), 0);
}


TEST_F (SequencerPage, TheGridFollowsLengthResolutionSignatureAccentAndFixedVelocity)
{
    auto& view = OpenPage();
    auto& grid = view.GetTracks().GetRow (5).GetSteps();
    // A 12-step pattern: positions 12-15 are disabled and take no press.
    Write ([] (PatternStore& s) { SetPatternLength (s, 0, 0, 12); });
    EXPECT_EQ (grid.GetPatternLength(), 12);
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ (grid.GetButton (p).isEnabled(), p < 12) << p;
    EXPECT_EQ (grid.GetButton (13).GetLook(), VekPatternViewSeqStepButton::Look::kDisabled);
    Click (grid, StepPoint (13));
    RunFor (30);
    EXPECT_EQ (Velocity (13, 5), 0);
    Screenshot (view, "sequencer_page_twelve_steps");

    // Beat markers: 4/4 at 16 per whole note on 0, 4, 8, 12; 3/4 at 12 per whole note every third step.
    Write ([] (PatternStore& s) { SetPatternLength (s, 0, 0, 16); });
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ (grid.GetButton (p).beatMarker, p % 4 == 0) << p;
    Write ([] (PatternStore& s) {
        SetPatternSignature (s, 0, 0, 3, 4);
        SetPatternResolution (s, 0, 0, 4);
    });
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ (grid.GetButton (p).beatMarker, p % 3 == 0) << p;
    Write ([] (PatternStore& s) {
        SetPatternSignature (s, 0, 0, 4, 4);
        SetPatternResolution (s, 0, 0, 5);
    });

    // The edit band: a press 14 px from the top edits nothing; at 15 it does.
    PressAt (grid, { StepPoint (1).x, 14 });
    ReleaseAt (grid, { StepPoint (1).x, 14 });
    RunFor (20);
    EXPECT_EQ (Velocity (1, 5), 0);
    // Beyond the last step the press edits step 15 of the page.
    grid.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 700.0f, 20.0f }, {}, 1.0f, 0, 0, 0, 0, &grid,
                                      &grid, juce::Time::getCurrentTime(), { 700.0f, 20.0f }, juce::Time::getCurrentTime(), 1, false));
    grid.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 700.0f, 20.0f }, {}, 1.0f, 0, 0, 0, 0, &grid,
                                    &grid, juce::Time::getCurrentTime(), { 700.0f, 20.0f }, juce::Time::getCurrentTime(), 1, false));
    EXPECT_EQ (Velocity (15, 5), 64);

    // Fixed pad velocity at 0.5 stores 63.
    Set (3025, 1.0f);
    Set (3026, 0.5f);
    Click (grid, StepPoint (0));
    RunFor (20);
    EXPECT_EQ (Velocity (0, 5), 63);
    Set (3025, 0.0f);

    // Accent mode shows and writes accents, never velocities.
    Set (3138, 1.0f);
    RunFor (30);
    EXPECT_FALSE (grid.GetButton (0).IsOn());
    Click (grid, StepPoint (0));
    RunFor (20);
    EXPECT_EQ (GetStepAccent (Store(), 0, 0, 0, 5), 1);
    EXPECT_EQ (Velocity (0, 5), 63);
    EXPECT_TRUE (grid.GetButton (0).IsOn());
    Set (3138, 0.0f);
    RunFor (30);

    // The second page: a click writes step 16 + position.
    view.GetToolBar().ApplyMenuChoice (VekSequencerToolBar::kSteps, 32);
    view.GetToolBar().SelectPage (1);
    RunFor (40);
    EXPECT_EQ (grid.GetShownPage(), 1);
    Click (grid, StepPoint (3));
    RunFor (20);
    EXPECT_EQ (Velocity (19, 5), 64);
}

TEST_F (SequencerPage, TheCurrentInstrumentsTrackIsEditedByTheEngineAsAControllerStepPress)
{
    auto& view = OpenPage();
    const int current = seq::CurrentInstrument (editor->GetCore());
    auto& grid = view.GetTracks().GetRow (current).GetSteps();
    ASSERT_EQ (Velocity (6, current), 0);
    Click (grid, StepPoint (6));
    ASSERT_TRUE (RunUntil ([&] { return Velocity (6, current) != 0; }));
    EXPECT_TRUE (RunUntil ([&] { return grid.GetButton (6).IsOn(); }));
}

TEST_F (SequencerPage, AStepSetWhileThePatternPlaysIsHeardAtItsStepAndNothingBefore)
{
    auto& view = OpenPage();
    auto& grid = view.GetTracks().GetRow (1).GetSteps();
    Set (3147, 1.0f); // play
    ASSERT_TRUE (RunUntil ([&] { return Get (3147) == 1.0f; }));
    // Half a bar in (steps 0-7), an empty pattern is silent.
    ASSERT_TRUE (RunUntil ([&] { return Get (3137) >= 1.0f && Get (3137) < 4.0f; }, 3000));
    Click (grid, StepPoint (12));
    Pump (5);
    ASSERT_EQ (Velocity (12, 1), 64);
    float before = 0.0f, after = 0.0f;
    // Render until step 12 starts (the mirror of the play step follows).
    for (int i = 0; i < 3000 && Get (3137) < 12.0f; ++i)
    {
        before = std::max (before, RenderPeak (1));
        Pump (0);
    }
    after = RenderPeak (120);
    EXPECT_LT (before, 1.0e-4f) << "the edit itself is not heard";
    EXPECT_GT (after, 1.0e-2f) << "the new step plays";
    Set (3147, 0.0f);
    RunFor (30);
}

TEST_F (SequencerPage, TheToolBarShowsTheTimingAndItsMenusChangeThePattern)
{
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
    Write ([] (PatternStore& s) {
        SetStepVelocity (s, 0, 0, 2, 0, 100);
        SetStepVelocity (s, 0, 0, 5, 9, 90);
        SetStepCutoff (s, 0, 0, 9, 5, 1, 0.25f);
    });
    // Through the real menu: the third item.
    Click (bar.GetButton (TB::kBars), { 10, 8 });
    ASSERT_TRUE (PumpUntil ([] { return FindOpenMenu() != nullptr; }));
    ASSERT_TRUE (ChooseMenuItem (2));
    ASSERT_TRUE (RunUntil ([&] { return GetPatternLength (Store(), 0, 0) == 48; }));
    for (int bar2 : { 16, 32 })
    {
        EXPECT_EQ (Velocity (2 + bar2, 0), 100);
        EXPECT_EQ (Velocity (5 + bar2, 9), 90);
        EXPECT_FLOAT_EQ (GetChannelValue (Store(), 0, 0, 0, 9, 5 + bar2, 1), 0.25f);
    }
    EXPECT_EQ (Velocity (48, 0), 0) << "nothing beyond the new length";
    EXPECT_EQ (text (TB::kBars), "3");
    EXPECT_EQ (text (TB::kSteps), "48");
    EXPECT_TRUE (bar.GetPageButton (2).isEnabled());
    EXPECT_FALSE (bar.GetPageButton (3).isEnabled());

    // A length change cannot be undone: the older step edits are forgotten.
    Click (view.GetTracks().GetRow (4).GetSteps(), StepPoint (1));
    RunFor (20);
    ASSERT_TRUE (Undo().canUndo());
    bar.ApplyMenuChoice (TB::kSteps, 16);
    EXPECT_FALSE (Undo().canUndo());
    EXPECT_EQ (GetPatternLength (Store(), 0, 0), 16);
    EXPECT_FLOAT_EQ (Get (3142), 16.0f);

    // 1/32 keeps one bar: 32 steps. With two bars 1/64 is not offered.
    bar.ApplyMenuChoice (TB::kResolution, 8);
    EXPECT_EQ (GetPatternResolution (Store(), 0, 0), 7);
    EXPECT_EQ (GetPatternLength (Store(), 0, 0), 32);
    EXPECT_EQ (text (TB::kResolution), "1/32");
    bar.ApplyMenuChoice (TB::kResolution, 6);
    bar.ApplyMenuChoice (TB::kBars, 2);
    EXPECT_EQ (GetPatternLength (Store(), 0, 0), 32);
    juce::StringArray offered;
    const juce::PopupMenu resolutions = bar.BuildMenu (TB::kResolution);
    for (juce::PopupMenu::MenuItemIterator it (resolutions); it.next();)
        offered.add (it.getItem().text);
    EXPECT_TRUE (offered.contains ("1/32"));
    EXPECT_FALSE (offered.contains ("1/64"));

    // 20 steps at 16 per bar read 2 bars and open pages 1 and 2.
    bar.ApplyMenuChoice (TB::kSteps, 20);
    EXPECT_EQ (text (TB::kBars), "2");
    EXPECT_TRUE (bar.GetPageButton (1).isEnabled());
    EXPECT_FALSE (bar.GetPageButton (2).isEnabled());
    Screenshot (bar, "sequencer_toolbar_twenty_steps");

    // A denominator of 8 halves the bar.
    bar.ApplyMenuChoice (TB::kSteps, 16);
    bar.ApplyMenuChoice (TB::kDenominator, 8);
    int numerator = 0, denominator = 0;
    GetPatternSignature (Store(), 0, 0, numerator, denominator);
    EXPECT_EQ (denominator, 8);
    EXPECT_EQ (GetPatternLength (Store(), 0, 0), 8);
    bar.ApplyMenuChoice (TB::kDenominator, 4);

    // Bank "C" writes 2 and shows at once.
    bar.ApplyMenuChoice (TB::kBank, 3);
    EXPECT_FLOAT_EQ (Get (3135), 2.0f);
    EXPECT_TRUE (RunUntil ([&] { return text (TB::kBank) == "C"; }));
    bar.ApplyMenuChoice (TB::kPattern, 5);
    EXPECT_FLOAT_EQ (Get (3136), 4.0f);
    EXPECT_TRUE (RunUntil ([&] { return text (TB::kPattern) == "5"; }));
    const float chosen = Get (3135);
    bar.ApplyMenuChoice (TB::kBank, 0); // dismissed
    EXPECT_FLOAT_EQ (Get (3135), chosen);
    bar.ApplyMenuChoice (TB::kBank, 1);
    bar.ApplyMenuChoice (TB::kPattern, 1);
    ASSERT_TRUE (RunUntil ([&] { return Get (3133) == 0.0f && Get (3134) == 0.0f; }));
    EXPECT_TRUE (RunUntil ([&] { return text (TB::kBank) == "A" && text (TB::kPattern) == "1"; }));

    // Erase asks first and cannot be undone.
    Write ([] (PatternStore& s) { SetStepVelocity (s, 0, 0, 3, 2, 80); });
    Click (view.GetTracks().GetRow (4).GetSteps(), StepPoint (2));
    RunFor (20);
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
