// The sequencer page's step grids in the plug-in's own editor, on a real
// processor, in a real window: steps clicked and painted (one undo step
// each), the grid's length, resolution, signature and accent rules, the
// engine's own track, and edits made while the pattern plays. Each area
// leaves a screenshot.

#include "sequencer_page_fixture.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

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
    EXPECT_EQ (dynamic_cast<VekPatternViewSeqStepButton&> (grid.GetButton (13)).GetLook(), VekPatternViewSeqStepButton::Look::kDisabled);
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
    Undo().clearUndoHistory();
    Click (grid, StepPoint (6));
    ASSERT_TRUE (RunUntil ([&] { return Velocity (6, current) != 0; }));
    EXPECT_TRUE (RunUntil ([&] { return grid.GetButton (6).IsOn(); }));
    // The engine's edit is an undo step of its own.
    ASSERT_TRUE (RunUntil ([&] { return Undo().canUndo(); }));
    EXPECT_EQ (Undo().getUndoDescription(), "Set trig");
    ASSERT_TRUE (Undo().undo());
    EXPECT_TRUE (RunUntil ([&] { return Velocity (6, current) == 0 && ! grid.GetButton (6).IsOn(); }))
        << Velocity (6, current) << " " << grid.GetButton (6).IsOn() << " " << Undo().getUndoDescription() << " " << Undo().getRedoDescription();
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

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
