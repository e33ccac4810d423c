// The sequencer page's automation lanes in the plug-in's own editor, on a
// real processor, in a real window: the five tools drawing a lane that is
// then heard, the value bubble and the offset over all 64 steps. Each tool
// leaves a screenshot.

#include "sequencer_page_fixture.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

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
    // Smart with the right button erases.
    ClickWith (graph, { 40 * 9 + 10, h / 4 }, Right());
    RunFor (40);
    EXPECT_EQ (Velocity (9, 0), 0);
    EXPECT_FALSE (row.GetSteps().GetButton (9).IsOn());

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
    ASSERT_TRUE (RunUntil ([&] { return bubble() != nullptr && bubble()->GetText().contains ("Step 3  Quarter 2"); }, 1000))
        << (bubble() != nullptr ? bubble()->GetText() : juce::String ("no bubble"));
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
    // The drag's edit lands between blocks; under load that takes longer than a few ms.
    RunUntil ([&] { return std::abs (vol (2) - 0.3f) < 0.02f && std::abs (vol (40) - 0.3f) < 0.02f; }, 2000);
    EXPECT_NEAR (vol (2), 0.3f, 0.02f);
    EXPECT_NEAR (vol (40), 0.3f, 0.02f);
    EXPECT_FLOAT_EQ (vol (3), -2.0f);
    Set (3033, 0.0f);
    PressAt (graph, { 300, h / 2 });
    DragTo (graph, { 300, h / 2 - h / 5 });
    ReleaseAt (graph, { 300, h / 2 - h / 5 });
    RunUntil ([&] { return std::abs (vol (2) - 0.5f) < 0.02f; }, 2000);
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
    processor->GetUIEventManager()->SetParameter (3146, 1.0f, ParameterRoute::GuiMirror());
    tracks.OnNote (69, true);
    EXPECT_FALSE (tracks.GetRow (1).GetSteps().GetButton (5).IsOn());
    tracks.OnNote (61, true);
    EXPECT_TRUE (tracks.GetRow (1).GetSteps().GetButton (5).IsOn());
    processor->GetUIEventManager()->SetParameter (3146, 0.0f, ParameterRoute::GuiMirror());
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
