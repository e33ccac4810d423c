// The sequencer page in the plug-in's own editor, on a real processor, in a
// real window: steps clicked and painted (one undo step each), the grid's
// length, resolution and beat rules, the tool bar's menus, the track rows,
// automation drawn and then heard, and edits made while the pattern plays.
// Each area leaves a screenshot.

#include "../../plugin/editor_sections_fixture.h"

#include "gui/views/vek_sequencer_page.h"
#include "gui/views/vek_sequencer_support.h"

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

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
