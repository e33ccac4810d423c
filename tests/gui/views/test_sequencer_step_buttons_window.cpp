// The step cells on their own, in a real window against the fake editor: the
// looks of each variant, which mouse events reach the grid, the smaller
// controller's learn and drag, the controller strip's second-function labels
// and the automation bubble's setting.

#include "../toolkit/gui_test_harness.h"
#include "../toolkit/gui_test_input.h"

#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/palette.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/views/vek_automation_graph.h"
#include "gui/views/vek_step_grid.h"
#include "services/zu_gui_message.h"

#include <gtest/gtest.h>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// A grid stand-in that counts what its cells hand on.
struct Recorder : juce::Component
{
    // The cells are added as children of this component, so a count that rises means the cell
    // passed the event to its parent, and one that stands still means it kept it.
    int downs = 0, drags = 0, ups = 0, enters = 0, exits = 0;
    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    void mouseDrag (const juce::MouseEvent&) override { ++drags; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    void mouseEnter (const juce::MouseEvent&) override { ++enters; }
    void mouseExit (const juce::MouseEvent&) override { ++exits; }
};

struct StepButtons : ::testing::Test
{
    StepButtons() { VekLookAndFeel::CreateInstance(); }
    ~StepButtons() override
    {
        // The host leaves the desktop and lets go of its children first, then pending messages
        // run, and the shared look-and-feel goes last, so that nothing handled in the pump finds
        // it gone.
        host.removeFromDesktop();
        host.removeAllChildren();
        Pump (10);
        VekLookAndFeel::DeleteInstance();
    }
    // The press point and the current point are both (5, 15), so the event reads as a single click
    // that has not moved. Tests call the handlers with it directly, which also reaches disabled
    // cells.
    juce::MouseEvent Event (juce::Component& inOn, juce::ModifierKeys inMods = {})
    {
        return { juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 15.0f }, inMods, 1.0f, 0, 0, 0, 0, &inOn, &inOn,
                 juce::Time::getCurrentTime(), { 5.0f, 15.0f }, juce::Time::getCurrentTime(), 1, false };
    }
    FakeEditor gui;
    Recorder host;
};

TEST_F (StepButtons, DisabledCellsPassNoPressAndEveryVariantShowsItsState)
{
    host.setSize (200, 80);
    // The index counts from 0 and the name from 1, so index 2 is called "3".
    VekPatternViewSeqStepButton cell (2, &gui);
    cell.setBounds (40, 0, 40, 59);
    host.addAndMakeVisible (cell);
    ShowOnDesktop (host);
    EXPECT_EQ (cell.getName(), "3");
    using Look = VekPatternViewSeqStepButton::Look;

    Click (cell, { 20, 20 });
    EXPECT_EQ (host.downs, 1);
    EXPECT_EQ (host.ups, 1);
    cell.setEnabled (false);
    EXPECT_EQ (cell.GetLook(), Look::kDisabled);
    Click (cell, { 20, 20 });
    EXPECT_EQ (host.downs, 1) << "a step beyond the pattern takes no press";
    // Earlier clicks and the real pointer may have added to the count, so it is compared with a
    // fresh reading. A disabled cell refuses presses but still passes on hovering.
    const int enters = host.enters;
    cell.mouseEnter (Event (cell));
    cell.mouseExit (Event (cell));
    EXPECT_EQ (host.enters, enters + 1);
    cell.setEnabled (true);

    // Leaving while pressed clears the pressed look.
    cell.mouseDown (Event (cell));
    EXPECT_TRUE (cell.IsPressed());
    cell.mouseExit (Event (cell));
    EXPECT_FALSE (cell.IsPressed());

    // Accent mode swaps the two hit looks.
    cell.on = true;
    EXPECT_EQ (cell.GetLook(), Look::kOn);
    cell.SetPlaying (true);
    EXPECT_EQ (cell.GetLook(), Look::kOnPlaying);
    // The return value says whether the mode changed, which is why the same call gives false the
    // second time.
    EXPECT_TRUE (cell.SetAccentMode (true));
    EXPECT_FALSE (cell.SetAccentMode (true));
    // The cell is on and playing, which read kOnPlaying a moment ago; accent mode turns that into
    // kOn, and stopping turns it back into kOnPlaying.
    EXPECT_EQ (cell.GetLook(), Look::kOn);
    cell.SetPlaying (false);
    EXPECT_EQ (cell.GetLook(), Look::kOnPlaying);
    cell.beatMarker = true;
    Screenshot (host, "sequencer_step_cell");

    // The controller cell's images by state.
    VekHWSeqStepButton hw (0, &gui);
    using HwLook = VekHWSeqStepButton::Look;
    EXPECT_EQ (hw.GetLook(), HwLook::kOff);
    hw.on = true;
    EXPECT_EQ (VekHWSeqStepButton::ImageIdOf (hw.GetLook()), 20);
    hw.SetPlaying (true);
    EXPECT_EQ (VekHWSeqStepButton::ImageIdOf (hw.GetLook()), 18);
    // No release follows, so the cell stays pressed for the checks below, and it is still playing:
    // 22 is the pressed image while on, 23 while off.
    hw.mouseDown (Event (hw));
    EXPECT_EQ (VekHWSeqStepButton::ImageIdOf (hw.GetLook()), 22);
    hw.on = false;
    EXPECT_EQ (VekHWSeqStepButton::ImageIdOf (hw.GetLook()), 23);
    // Disabled wins over the pressed and playing states the cell still has.
    hw.setEnabled (false);
    EXPECT_EQ (VekHWSeqStepButton::ImageIdOf (hw.GetLook()), 24);
}

// The cells paint with the palette's step roles as the look-and-feel holds
// them: a role set there recolours every cell in that look, and only those.
TEST_F (StepButtons, CellsPaintTheirLookInTheStepColoursOfTheLookAndFeel)
{
    VekPatternViewSeqStepButton cell (0, &gui);
    cell.setSize (40, 59);
    // One pixel inside the 40 x 59 cell stands for its fill. A new snapshot is painted on each
    // call, so a colour changed in between shows up.
    const auto fillOf = [&cell] { return cell.createComponentSnapshot (cell.getLocalBounds()).getPixelAt (20, 19); };
    using Look = VekPatternViewSeqStepButton::Look;
    const struct { bool on, playing, enabled; Look look; Palette::ColourIds role; } cases[] = {
        { true, false, true, Look::kOn, Palette::stepOnColourId },
        { true, true, true, Look::kOnPlaying, Palette::stepOnPlayingColourId },
        { false, false, true, Look::kOff, Palette::stepOffColourId },
        { false, true, true, Look::kOffPlaying, Palette::stepOffPlayingColourId },
        { false, false, false, Look::kDisabled, Palette::stepDisabledColourId },
    };
    auto& look = *VekLookAndFeel::GetInstance();
    for (const auto& c : cases)
    {
        cell.on = c.on;
        cell.SetPlaying (c.playing);
        cell.setEnabled (c.enabled);
        // The look is settled first, so a wrong pixel after this points to the painting and not to
        // the state.
        ASSERT_EQ (cell.GetLook(), c.look);
        EXPECT_EQ (fillOf(), Palette::Default (c.role)) << Palette::kRoleNames[c.role - Palette::kFirstColourId];
        // The colour is fully opaque, so the painted pixel can be compared exactly, without
        // blending.
        const juce::Colour recoloured (0xff123456u);
        look.setColour (c.role, recoloured);
        EXPECT_EQ (fillOf(), recoloured) << Palette::kRoleNames[c.role - Palette::kFirstColourId];
        // The look-and-feel is shared, so the default goes back in before the next case reads its
        // own colour.
        look.setColour (c.role, Palette::Default (c.role));
    }
}

TEST_F (StepButtons, TheSmallerControllersCellsLearnNotesAndDropPatternsOnEachOther)
{
    host.setSize (400, 80);
    VekTovikSeqStepButton step3 (2, &gui), step5 (4, &gui), step7 (6, &gui);
    for (auto* cell : { &step3, &step5, &step7 })
    {
        cell->setBounds (cell->GetIndex() * 40, 0, 40, 59);
        host.addAndMakeVisible (*cell);
    }
    ShowOnDesktop (host);

    gui.values[3844] = 2.0f;
    // Ctrl with the left button asks to learn a note. With 3844 at 2, step index 4 opens the
    // bubble for 3064; with 3844 at 1, index 1 opens it for 3057.
    step5.mouseDown (Event (step5, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier)));
    EXPECT_EQ (gui.midiNoteBubbleId, 3064);
    EXPECT_EQ (host.downs, 0) << "a learn press is not a step press";
    gui.values[3844] = 1.0f;
    VekTovikSeqStepButton step2 (1, &gui);
    step2.mouseDown (Event (step2, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier)));
    EXPECT_EQ (gui.midiNoteBubbleId, 3057);

    // Pattern mode: step 3 dragged with Ctrl onto step 7.
    gui.values[3844] = 2.0f;
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
    auto drag = Event (step3, ctrl).withNewPosition (juce::Point<float> (30.0f, 15.0f));
    step3.mouseDown (Event (step3, ctrl));
    // The press was at x = 5 and the pointer is now at 30, with the moved flag set, so the cell
    // sees a drag of 25 px and not a click.
    step3.mouseDrag (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 30.0f, 15.0f }, ctrl, 1.0f, 0, 0, 0, 0,
                                       &step3, &step3, juce::Time::getCurrentTime(), { 5.0f, 15.0f }, juce::Time::getCurrentTime(), 1, true));
    EXPECT_EQ (step3.GetDragMode(), 3);
    EXPECT_EQ (host.drags, 0) << "in pattern mode no drag reaches the grid";
    // The drop is played by hand with the details a real drag would carry. The description marks
    // it as a step cell's drag, and the source is refused as its own target.
    const juce::DragAndDropTarget::SourceDetails details (VekTovikSeqStepButton::kDragDescription, &step3, {});
    EXPECT_TRUE (step7.isInterestedInDragSource (details));
    EXPECT_FALSE (step3.isInterestedInDragSource (details));
    step7.itemDropped (details);
    EXPECT_TRUE (step7.IsOn());
    // Guards the call to back() on the next line, which is undefined on an empty list.
    ASSERT_FALSE (gui.postedGuiMessages.empty());
    const auto& posted = gui.postedGuiMessages.back();
    EXPECT_EQ (posted.type, kGuiMessage_EXCHANGE_ITEMS);
    ASSERT_EQ (posted.message->GetIntCount(), 4);
    // The leading 3 equals the drag mode checked above; the last two values are the zero-based
    // source and target, 2 and 6.
    EXPECT_EQ (std::vector<int> (posted.message->GetInts(), posted.message->GetInts() + 4), (std::vector<int> { 3, 6, 2, 6 }));
    // The light goes out by itself, so messages must be pumped; 1500 ms leaves room beyond the
    // half second on a slow machine.
    EXPECT_TRUE (PumpUntil ([&] { return ! step7.IsOn(); }, 1500)) << "the target lights for half a second";
}

TEST_F (StepButtons, TheControllerStripLabelsFollowTheLayoutAndState)
{
    VekSequencerStepsComponent strip (&gui, 0, nullptr, nullptr, nullptr, 1, false);
    // Setting a value in the fake editor queues its notification, and DeliverPosted hands it out
    // at once, so the labels can be read straight after.
    auto set = [&] (int inId, float inValue) {
        gui.SetParameter (2, inId, inValue, true);
        gui.DeliverPosted();
    };
    auto label = [&] (int inStep) {
        auto* hw = dynamic_cast<VekHWSeqStepButton*> (&strip.GetButton (inStep));
        return hw != nullptr && hw->GetLabel() != nullptr ? hw->GetLabel()->getText() : juce::String ("<none>");
    };
    EXPECT_EQ (label (0), kToolbarLabels[0]);
    EXPECT_EQ (label (12), kToolbarLabels[12]);
    EXPECT_EQ (label (13), "");
    set (4480, 1.0f);
    set (3793, 2.0f);
    // With 4480 on, the value of 3793 decides which cell carries a text: at 2 it is step index 13,
    // at 1 it is index 12 again, and the other one is blank.
    EXPECT_EQ (label (12), "");
    EXPECT_EQ (label (13), kToolbarLabels[13]);
    set (3793, 1.0f);
    EXPECT_EQ (label (12), kToolbarLabels[12]);
    EXPECT_EQ (label (13), "");
    set (3830, 1.0f);
    EXPECT_TRUE (dynamic_cast<VekHWSeqStepButton&> (strip.GetButton (0)).GetLabel()->isVisible());

    // A track row's grid has no labels.
    VekTrackStepComp row (&gui, 3, nullptr, nullptr, nullptr);
    // The row builds the pattern view's kind of cell, and the label lookup above casts to the
    // controller's kind.
    EXPECT_NE (dynamic_cast<VekPatternViewSeqStepButton*> (&row.GetButton (0)), nullptr);
}

TEST_F (StepButtons, TheAutomationBubbleShowsAfterItsDelayUnlessTurnedOff)
{
    VekSequencerGraphComponent graph (&gui, 0, nullptr, nullptr, nullptr);
    graph.setBounds (0, 0, 635, 114);
    host.setSize (640, 120);
    host.addAndMakeVisible (graph);
    ShowOnDesktop (host);
    // A delay of 40 ms keeps the test short. It is set before the pointer moves, since the move is
    // what starts the wait.
    gui.intSettings["CvnPopupDelayTime"] = 40;
    graph.mouseMove (Event (graph).withNewPosition (juce::Point<float> (130.0f, 30.0f)));
    // The real pointer may move over the window too: any step's bubble counts.
    EXPECT_TRUE (PumpUntil ([&] { return gui.stringBubbleText.contains ("\nStep "); }, 500)) << gui.stringBubbleText;
    // Velocity has one value per step, so index 3 is step 4, and 0.5 * 127 = 63.5 is cut to 63.
    EXPECT_EQ (graph.BubbleText (3, 0.5f), "Drum 1 Velocity\nStep 4\n63");
    EXPECT_TRUE (PumpUntil ([&] { return gui.stringBubbleText.isEmpty(); }, 2000));
    gui.settings["CvnEditShowPopupOnOver"] = "no";
    // The pointer goes to a different step, and the 120 ms pumped next are three times the delay,
    // so a bubble that was still enabled would have shown by then.
    graph.mouseMove (Event (graph).withNewPosition (juce::Point<float> (250.0f, 30.0f)));
    Pump (120);
    EXPECT_TRUE (gui.stringBubbleText.isEmpty());
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
