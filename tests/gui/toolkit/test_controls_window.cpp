// Knobs, switch buttons and the product controls in real windows, driven by
// the window's own mouse handling.

#include <gtest/gtest.h>
#include "gui_test_harness.h"
#include "gui_test_input.h"
#include "gui/toolkit/image_resource_registry.h"
#include "gui/toolkit/vek_controls.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/vek_switch_button.h"
#include "gui/toolkit/zu_switch_button.h"
#include "gui/toolkit/zu_look_and_feel.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace test;

// Gives each test a fresh look and feel and its own FakeEditor, which plays the plug-in side.
// Tests put values and settings into it, place a control in a Window, send mouse events or
// NotifyParameterChanged, then read the control's state and the calls, bubble ids and messages
// that the editor recorded. Those records pile up within a test, so a step that counts calls or
// checks for none clears them first. The editor is a fixture member and so outlives the controls
// that a test body creates on its stack.
class Controls : public ::testing::Test
{
protected:
    void SetUp() override { VekLookAndFeel::CreateInstance(); }
    void TearDown() override
    {
        // A menu still closing holds the pointer: the next test's presses
        // would only dismiss it.
        juce::PopupMenu::dismissAllActiveMenus();
        PumpUntil ([] { return FindOpenMenu() == nullptr; }, 5000);
        Pump (20);
        // The test body's locals are already destroyed here, and each Window has dropped its
        // pointer to this look and feel, so deleting it leaves no component using it.
        VekLookAndFeel::DeleteInstance();
        ImageResourceRegistry::DeleteInstance();
    }
    FakeEditor gui;
};

// A window holding one control at (10, 10).
struct Window : juce::Component
{
    // The child is not owned. It is moved to (10, 10) here, so a test that needs another place
    // must set it after building the window. The child's pixels therefore appear in window
    // screenshots shifted by 10 both ways.
    explicit Window (juce::Component& inChild, int inW = 120, int inH = 120)
    {
        setLookAndFeel (VekLookAndFeel::GetInstance());
        // An opaque component must fill its whole area itself, which paint does with one colour.
        setOpaque (true);
        setSize (inW, inH);
        addAndMakeVisible (inChild);
        inChild.setTopLeftPosition (10, 10);
        ShowOnDesktop (*this);
        // Pop-up menus stay open only while one of our components has focus.
        setWantsKeyboardFocus (true);
        grabKeyboardFocus();
    }
    // JUCE requires a look and feel to be detached before either side goes away.
    ~Window() override { setLookAndFeel (nullptr); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff0f1d2au)); }
};

TEST_F (Controls, KnobDragSweepsTheRangeOver250PixelsInsideAGesture)
{
    // Turns off the bubble that a press would otherwise open, so this test deals with the drag
    // alone.
    gui.settings["CvnEditShowPopupOnClic"] = "no";
    gui.values[100] = 0.0f;
    ZuKnob knob (&gui, 100);
    knob.setSize (40, 40);
    // The height leaves room for the full sweep: with the knob at y 270 the press lands at window
    // y 290, and 260 pixels up is y 30, still inside.
    Window window (knob, 80, 330);
    knob.setTopLeftPosition (20, 270);

    const juce::Point<int> start { 20, 20 };
    PressAt (knob, start);
    DragTo (knob, start.translated (0, -1));
    EXPECT_NEAR (knob.getValue(), 0.004, 1e-9); // one pixel is 1/250 of the range
    DragTo (knob, start.translated (0, -125));
    // Distance counts from the press, not from the last move: 125 / 250 = 0.5.
    EXPECT_NEAR (knob.getValue(), 0.5, 1e-9);

    // An echo or another writer during the drag neither moves the knob nor
    // lands later.
    gui.NotifyParameterChanged (100, 0.9f, true);
    EXPECT_NEAR (knob.getValue(), 0.5, 1e-9);
    DragTo (knob, start.translated (0, -250));
    // Ten pixels past the full range would give 260 / 250 = 1.04; the value stops at 1.0.
    DragTo (knob, start.translated (0, -260));
    EXPECT_DOUBLE_EQ (knob.getValue(), 1.0);
    ReleaseAt (knob, start.translated (0, -260));
    Screenshot (window, "knob_after_drag");

    const auto kinds = gui.Kinds (100);
    // Asserted, not just expected, because front and back on an empty list would be undefined.
    // Four is a start, at least two changes and an end.
    ASSERT_GE (kinds.size(), 4u);
    EXPECT_EQ (kinds.front(), 0);
    EXPECT_EQ (kinds.back(), 1);
    // Kind 0 opens the gesture, 1 closes it and 2 carries a value. The bounds skip the first and
    // last entries, so a second start or end inside the gesture fails here.
    for (size_t i = 1; i + 1 < kinds.size(); ++i)
        EXPECT_EQ (kinds[i], 2);
    // The start carries the value from before the drag and the end the final one, so neither is a
    // placeholder.
    EXPECT_FLOAT_EQ (gui.Calls (0, 100).front(), 0.0f);
    EXPECT_FLOAT_EQ (gui.Calls (1, 100).front(), 1.0f);
    // Values sent during the drag lie on a 0.001 grid: 0.004 times 1000 is 4, a whole number. The
    // tolerance covers float error only.
    for (float v : gui.Calls (2, 100))
        EXPECT_NEAR (v * 1000.0f, std::round (v * 1000.0f), 1e-3f) << v;

    // After mouse-up another writer moves it.
    gui.NotifyParameterChanged (100, 0.25f, true);
    EXPECT_NEAR (knob.getValue(), 0.25, 1e-9);
}

TEST_F (Controls, CtrlClickLearnsOnlyOnKnobsBoundAtConstruction)
{
    ZuKnob bound (&gui, 7);
    bound.setSize (40, 40);
    Window window (bound);
    ClickWith (bound, { 20, 20 }, LeftCtrl());
    EXPECT_EQ (gui.midiCcBubbleId, 7);
    EXPECT_TRUE (gui.Kinds (7).empty()); // no gesture

    // Back to -1, so a bubble opened by the second knob could not hide behind the 7 left by the
    // first.
    gui.midiCcBubbleId = -1;
    ZuKnob later (&gui, -1);
    // This sets the parameter but does not turn on learning: Ctrl is then ignored and the press
    // starts an ordinary drag.
    later.SetParameterId (8);
    later.setSize (40, 40);
    Window other (later);
    PressAt (later, { 20, 20 }, LeftCtrl());
    DragTo (later, { 20, 10 }, LeftCtrl());
    ReleaseAt (later, { 20, 10 }, LeftCtrl());
    EXPECT_EQ (gui.midiCcBubbleId, -1);
    // Ten pixels up from 0 is 10 / 250 = 0.04, the same scale as a drag without Ctrl.
    EXPECT_NEAR (later.getValue(), 0.04, 1e-9);
    EXPECT_EQ (gui.Kinds (8).front(), 0);
    EXPECT_EQ (gui.Kinds (8).back(), 1);

    // Unbound by a negative id: shows 0.5 and sends nothing.
    gui.parameterCalls.clear();
    later.SetParameterId (-1);
    EXPECT_DOUBLE_EQ (later.getValue(), 0.5);
    ClickWith (later, { 20, 20 }, Left());
    EXPECT_TRUE (gui.parameterCalls.empty());
}

TEST_F (Controls, HoverAndClickBubblesFollowTheSettings)
{
    gui.intSettings["CvnPopupDelayTime"] = 0;
    ZuKnob knob (&gui, 5);
    knob.setSize (40, 40);
    Window window (knob);
    // Starts outside the knob, which covers 10 to 50, so the next move counts as entering it.
    MouseMove (window, { 2, 2 });
    MouseMove (knob, { 20, 20 });
    // Pending, or already shown: with no delay a loaded machine may get to
    // the bubble's timer before this look.
    EXPECT_TRUE (knob.IsHoverBubblePending() || gui.parameterBubbleId == 5);
    EXPECT_TRUE (PumpUntil ([&] { return gui.parameterBubbleId == 5; }));
    EXPECT_TRUE (knob.isScrollWheelEnabled());
    // Leaving the knob both closes the bubble and switches the wheel off again, so scrolling acts
    // on a knob only while it is hovered.
    MouseMove (window, { 2, 2 });
    EXPECT_EQ (gui.parameterBubbleId, -1);
    EXPECT_FALSE (knob.isScrollWheelEnabled());

    // The click bubble shows on press and goes on release.
    PressAt (knob, { 20, 20 });
    EXPECT_EQ (gui.parameterBubbleId, 5);
    ReleaseAt (knob, { 20, 20 });
    EXPECT_EQ (gui.parameterBubbleId, -1);

    MouseMove (window, { 2, 2 });
    Pump (150);
    // The knob already exists, so this also shows that the settings are looked up at each hover
    // and press, not once at construction.
    gui.settings["CvnEditShowPopupOnOver"] = "no";
    gui.settings["CvnEditShowPopupOnClic"] = "no";
    MouseMove (knob, { 20, 20 });
    EXPECT_FALSE (knob.isTimerRunning());
    // Leaves time for a wrongly started bubble to appear before the check that there is none.
    Pump (250);
    EXPECT_EQ (gui.parameterBubbleId, -1);
    EXPECT_FALSE (knob.isScrollWheelEnabled());
    PressAt (knob, { 20, 20 });
    EXPECT_EQ (gui.parameterBubbleId, -1);
    ReleaseAt (knob, { 20, 20 });
}

TEST_F (Controls, HighlightAndShortcutLabelOfAKnob)
{
    juce::Component parent;
    parent.setSize (200, 120);
    gui.values[3830] = 0.0f;
    ZuKnob knob (&gui, 9);
    parent.addAndMakeVisible (knob);
    knob.setBounds (50, 50, 40, 40);
    // Puts a label into the parent, not into the knob, and ties its visibility to parameter 3830:
    // hidden at 0, shown at 1.
    knob.SetParameterAndShortcut ("F1", &parent, 3830, -1, -2, juce::Colours::transparentBlack);
    auto* label = knob.GetShortcutLabel();
    ASSERT_NE (label, nullptr);
    EXPECT_FALSE (label->isVisible());
    gui.NotifyParameterChanged (3830, 1.0f, true);
    EXPECT_TRUE (label->isVisible());
    // The 200 wide label is centred under the knob: the centre is 50 + 20 = 70, and 70 - 100 =
    // -30; its top is the knob's bottom, 50 + 40 = 90.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (-30, 90, 200, 20));
    // The computed position is kept when the knob moves.
    knob.setTopLeftPosition (60, 60);
    // Following the knob would have given (-20, 100).
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (-30, 90, 200, 20));

    // The highlight type is the value cut to an integer, not rounded: 2.7 gives 2.
    knob.SecondaryParameterChanged (9, 2.7f);
    EXPECT_EQ (knob.GetHighlightType(), 2);
    knob.SecondaryParameterChanged (9, -1.0f);
    EXPECT_EQ (knob.GetHighlightType(), -1);
    // Id 10 is not this knob's parameter, so the call is ignored and the type stays -1.
    knob.SecondaryParameterChanged (10, 3.0f);
    EXPECT_EQ (knob.GetHighlightType(), -1);
}

TEST_F (Controls, FilmStripsShowTheFrameOfTheValue)
{
    auto* registry = ImageResourceRegistry::GetInstance();
    const auto* data = registry->GetImageData (26, 0, 0);
    const int size = registry->GetImageSize (26, 0, 0);
    ASSERT_NE (data, nullptr);
    ZuBKnob knob (&gui, 3, data, size, 65);
    EXPECT_EQ (knob.getWidth(), 47);
    EXPECT_EQ (knob.getHeight(), 47);
    struct Case { double value; int frame; };
    // The frame is the value times 64, rounded down: 0.999 * 64 = 63.9 gives 63, so the last of
    // the 65 frames shows only at the very top.
    for (auto c : { Case { 1.0, 64 }, Case { 0.5, 32 }, Case { 0.999, 63 }, Case { 0.0, 0 } })
    {
        // The frame must follow even when no listener is told of the change.
        knob.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (knob.GetFrameIndex(), c.frame) << c.value;
    }
    Window window (knob, 70, 70);
    // Transparent corners take no clicks.
    EXPECT_FALSE (knob.hitTest (0, 0));
    EXPECT_TRUE (knob.hitTest (23, 23));
    knob.setValue (0.0, juce::dontSendNotification);
    const auto low = Screenshot (window, "filmstrip_knob_min");
    knob.setValue (1.0, juce::dontSendNotification);
    const auto high = Screenshot (window, "filmstrip_knob_max");
    int differing = 0;
    // The 47 pixel knob sits at 10, so it covers 10 to 56 in the window. Counting changed pixels
    // proves that the frame is really drawn, not just computed.
    for (int y = 10; y < 57; ++y)
        for (int x = 10; x < 57; ++x)
            differing += low.getPixelAt (x, y) != high.getPixelAt (x, y);
    EXPECT_GT (differing, 20);

    // The mixer knob: frame 64 at the top of the range, frame 0 at the bottom.
    gui.values[40] = 1.0f;
    VekMixerKnob mixer (&gui, 40, data, size, -1, false);
    EXPECT_EQ (mixer.GetFrameIndex(), 64);
    // Unlike the knob above, the mixer knob takes clicks in the transparent corner of the same
    // strip.
    EXPECT_TRUE (mixer.hitTest (0, 0));
    gui.NotifyParameterChanged (40, 0.0f, true);
    EXPECT_EQ (mixer.GetFrameIndex(), 0);

    // The encoder takes the replica's strip and takes it again on a layout change.
    VekEncoder encoder (&gui, 41, false, -1);
    EXPECT_EQ (encoder.GetFrameCount(), 65);
    EXPECT_EQ (encoder.GetFilmstrip().getHeight() / 65, 38); // skin 3
    // Set before 3029 is announced, so that a reload set off by the notification already finds it.
    gui.values[4480] = 1.0f;
    gui.NotifyParameterChanged (3029, 1.0f, true);
    EXPECT_TRUE (encoder.GetFilmstrip().isValid());
    VekWheelEncoder wheel (&gui, 42, 24);
    EXPECT_EQ (wheel.getWidth(), wheel.GetFilmstrip().getWidth());
}

TEST_F (Controls, SkewedKnobMapsPositionAndValueByItsPower)
{
    auto* registry = ImageResourceRegistry::GetInstance();
    const auto* data = registry->GetImageData (26, 0, 0);
    const int size = registry->GetImageSize (26, 0, 0);
    gui.values[50] = 0.5f;
    VekBKnob knob (&gui, 50, data, size, 65, -1, false);
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.5); // skew 1: the value itself
    knob.skew = 0.3;
    // The knob's position is the parameter to the power 1 / skew: 0.5 ^ (1 / 0.3) is about 0.0992.
    // The tolerance leaves room for rounding to 0.001.
    knob.SetNormalisedValue (0.5);
    EXPECT_NEAR (knob.getValue(), 0.099, 0.0006);
    gui.parameterCalls.clear();
    knob.setValue (0.5, juce::sendNotificationSync);
    ASSERT_EQ (gui.Calls (2, 50).size(), 1u);
    // Sending goes the other way, position to the power skew: 0.5 ^ 0.3 is about 0.812. The two
    // mappings must stay inverse, or a value sent and read back would move the knob.
    EXPECT_NEAR (gui.Calls (2, 50)[0], std::pow (0.5, 0.3), 1e-6);

    // A drag sends the mapped value at both ends of the gesture.
    Window window (knob, 70, 70);
    gui.parameterCalls.clear();
    // Silent, so the calls checked below come from the press and release alone.
    knob.setValue (0.5, juce::dontSendNotification);
    PressAt (knob, { 23, 23 });
    ReleaseAt (knob, { 23, 23 });
    EXPECT_NEAR (gui.Calls (0, 50).at (0), std::pow (0.5, 0.3), 1e-6);
    EXPECT_NEAR (gui.Calls (1, 50).at (0), std::pow (0.5, 0.3), 1e-6);

    // A disabled knob takes no mouse at all.
    gui.parameterCalls.clear();
    knob.setEnabled (false);
    ClickWith (knob, { 23, 23 }, Left());
    EXPECT_TRUE (gui.parameterCalls.empty());
}

TEST_F (Controls, MotionMenuPostsTheChoiceAndNothingWhenDismissed)
{
    gui.values[60] = 0.2f;
    VekKnob knob (&gui, 60);
    knob.setSize (40, 40);
    Window window (knob);

    // Without a second parameter a right click does nothing.
    ClickWith (knob, { 20, 20 }, Right());
    Pump (100);
    EXPECT_EQ (FindOpenMenu(), nullptr);
    EXPECT_TRUE (gui.Kinds (60).empty());

    // A second parameter is what makes the right-click menu available.
    knob.SetSecondaryParameterId (61);
    gui.motionLit[60] = true;
    struct Case { int item; int first; };
    // Item numbers count from 0, while the first integer of the message runs the other way: item 1
    // posts 0 and item 0 posts 1.
    for (auto c : { Case { 1, 0 }, Case { 0, 1 } }) // "Edit motion" is the second item
    {
        gui.postedGuiMessages.clear();
        ClickWith (knob, { 20, 20 }, Right());
        ASSERT_TRUE (ChooseMenuItem (c.item));
        // The choice reaches the editor only after the menu has closed, through the message loop,
        // so the test must pump for it. The next assert guards the indexing that follows.
        ASSERT_TRUE (PumpUntil ([&] { return ! gui.postedGuiMessages.empty(); }, 10000));
        ASSERT_EQ (gui.postedGuiMessages.size(), 1u);
        const auto& posted = gui.postedGuiMessages[0];
        EXPECT_EQ (posted.type, 31);
        EXPECT_TRUE (posted.now);
        EXPECT_EQ (posted.message->GetInts()[0], c.first);
        EXPECT_EQ (posted.message->GetInts()[1], 60);
        EXPECT_EQ (posted.message->GetInts()[2], 1);
    }
    gui.postedGuiMessages.clear();
    ClickWith (knob, { 20, 20 }, Right());
    // Without this wait the dismissal could come before the menu opens, and the check for no
    // message would prove nothing.
    ASSERT_TRUE (PumpUntil ([] { return FindOpenMenu() != nullptr; }));
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (PumpUntil ([] { return FindOpenMenu() == nullptr; }, 5000));
    // A late result from the closed menu would still arrive in this time and be caught.
    Pump (50);
    EXPECT_TRUE (gui.postedGuiMessages.empty());
    EXPECT_TRUE (gui.Kinds (60).empty());

    // The second parameter moves a VekKnob only while no button is down on it.
    gui.NotifyParameterChanged (61, 0.7f, true);
    EXPECT_NEAR (knob.getValue(), 0.7, 1e-6);
}

TEST_F (Controls, ThumbSliderPlacesItsThumbAndDrawsIt)
{
    gui.values[70] = 0.0f;
    VekMixerVolumeSlider slider (&gui, 70);
    slider.setSize (19, 120);
    struct Case { double value; float y; };
    // The thumb centre keeps 20 pixels from both ends, leaving 80 of the 120 for travel: y = 100 -
    // 80 * value, so 0.5 gives 60.
    for (auto c : { Case { 0.0, 100.0f }, Case { 0.5, 60.0f }, Case { 1.0, 20.0f } })
    {
        slider.setValue (c.value, juce::dontSendNotification);
        EXPECT_FLOAT_EQ (slider.GetThumbCentreY(), c.y) << c.value;
    }
    VekFxDryWetSlider dryWet (&gui);
    dryWet.setSize (15, 80);
    Window window (slider, 60, 140);
    window.addAndMakeVisible (dryWet);
    dryWet.setTopLeftPosition (35, 10);
    slider.setValue (0.5, juce::dontSendNotification);
    const auto shot = Screenshot (window, "thumb_sliders");
    EXPECT_NE (shot.getPixelAt (19, 70), shot.getPixelAt (19, 25)); // thumb at 60 + 10
    // A press does not jump the thumb; an upward drag moves it.
    PressAt (slider, { 9, 20 });
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.5);
    DragTo (slider, { 9, 0 });
    ReleaseAt (slider, { 9, 0 });
    // Twenty pixels add 20 / 250 = 0.08, the knobs' scale. The thumb does not track the pointer,
    // which would have added 20 / 80 = 0.25.
    EXPECT_NEAR (slider.getValue(), 0.58, 1e-9);
}

// Despite the name this is a filled circle on a cleared image. The transparent corners matter: the
// hit test below relies on them.
juce::Image Solid (juce::Colour inColour, int inSize = 20)
{
    juce::Image image (juce::Image::ARGB, inSize, inSize, true);
    juce::Graphics g (image);
    g.setColour (inColour);
    g.fillEllipse (0.0f, 0.0f, (float) inSize, (float) inSize);
    return image;
}

TEST_F (Controls, SwitchButtonShowsItsStateAndWritesItsParameter)
{
    juce::Image off = Solid (juce::Colours::blue), on = Solid (juce::Colours::orange);
    // Of the eight slots, 0 holds the off picture and 4 the on picture; the others may stay null.
    const juce::Image* images[8] = { &off, nullptr, nullptr, nullptr, &on, nullptr, nullptr, nullptr };
    gui.values[12] = 0.5f;
    ZuSwitchButton button (&gui, 12, images);
    EXPECT_EQ (button.getWidth(), 20);
    EXPECT_FALSE (button.getToggleState());
    // The switch is on strictly above one half: 0.5 was off, 0.51 is on.
    gui.NotifyParameterChanged (12, 0.51f, true);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_TRUE (gui.parameterCalls.empty()); // following writes nothing back

    Window window (button, 40, 40);
    EXPECT_EQ (Screenshot (window, "switch_on").getPixelAt (20, 20).getARGB(), juce::Colours::orange.getARGB());
    ClickCentre (button);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (Screenshot (window, "switch_off").getPixelAt (20, 20).getARGB(), juce::Colours::blue.getARGB());
    // A click writes a single value, with no gesture start or end around it.
    ASSERT_EQ (gui.parameterCalls.size(), 1u);
    EXPECT_EQ (gui.parameterCalls[0].changeKind, 2);
    EXPECT_FLOAT_EQ (gui.parameterCalls[0].value, 0.0f);
    EXPECT_FALSE (button.hitTest (0, 0)); // transparent corner

    // Ctrl+click: parameter 0 presses normally, any other opens the bubble.
    ClickWith (button, { 10, 10 }, LeftCtrl());
    EXPECT_EQ (gui.midiCcBubbleId, 12);
    EXPECT_FALSE (button.getToggleState());
    ZuSwitchButton zero (&gui, 0, images);
    window.addAndMakeVisible (zero);
    zero.setTopLeftPosition (10, 10);
    // Both buttons lie at the same place; hiding the first leaves the click to the second.
    button.setVisible (false);
    gui.midiCcBubbleId = -1;
    ClickWith (zero, { 10, 10 }, LeftCtrl());
    EXPECT_EQ (gui.midiCcBubbleId, -1);
    EXPECT_TRUE (zero.getToggleState());
}

TEST_F (Controls, SwitchButtonLabelsAndLateBinding)
{
    juce::Image off = Solid (juce::Colours::blue);
    const juce::Image* images[8] = { &off, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    juce::Component parent;
    ZuSwitchButton button (&gui, 20, images);
    parent.addAndMakeVisible (button);
    button.setTopLeftPosition (30, 30);
    gui.values[3830] = 1.0f;
    button.SetParameterAndShortcut ("A", &parent, 3830, -1, -2, juce::Colours::transparentBlack);
    // A second call replaces the first completely: one label remains, and the listener moves from
    // 3830 to 3831.
    button.SetParameterAndShortcut ("B", &parent, 3831, -1, -2, juce::Colours::red);
    int labels = 0;
    for (auto* child : parent.getChildren())
        labels += child->getName() == "shortcut";
    EXPECT_EQ (labels, 1);
    EXPECT_EQ (gui.parameterListeners.count (3830), 0u);
    EXPECT_EQ (gui.parameterListeners.count (3831), 1u);
    auto* label = dynamic_cast<juce::Label*> (button.GetShortcutLabel());
    ASSERT_NE (label, nullptr);
    EXPECT_FALSE (label->isVisible()); // 3831 is 0
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colours::red);
    gui.NotifyParameterChanged (3831, 1.0f, true);
    EXPECT_TRUE (label->isVisible());
    // Centred as for the knob: 30 + 10 - 100 = -60, and the top is 30 + 20 = 50.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (-60, 50, 200, 20)); // directly below
    button.SetShortcutLabelActive (true);
    // The active colour takes over from the red given with the shortcut.
    EXPECT_EQ (label->findColour (juce::Label::textColourId), GetShortcutLabelActiveColour());

    // Without a first image: nothing drawn, nothing bound; a later binding
    // does not make clicks toggle.
    const ZuSwitchButton::ImageData none[8] = {};
    ZuSwitchButton bare (&gui, 21, none);
    EXPECT_EQ (gui.parameterListeners.count (21), 0u);
    bare.SetParameterId (22);
    EXPECT_EQ (gui.parameterListeners.count (22), 1u);
    // There is no image to take a size from, so the test gives one for the click to land on.
    bare.setSize (20, 20);
    Window window (bare, 40, 40);
    ClickCentre (bare);
    ASSERT_EQ (gui.Calls (2, 22).size(), 1u);
    // The click still writes, but it sends the unchanged off state, 0.
    EXPECT_FLOAT_EQ (gui.Calls (2, 22)[0], 0.0f);
    EXPECT_FALSE (bare.getToggleState());
}

TEST_F (Controls, ProductSwitchButtonBoundToAParameter)
{
    juce::Image off = Solid (juce::Colours::blue), on = Solid (juce::Colours::orange);
    juce::MemoryOutputStream offPng, onPng;
    juce::PNGImageFormat().writeImageToStream (off, offPng);
    juce::PNGImageFormat().writeImageToStream (on, onPng);
    // This button takes encoded image bytes. The pointers lead into the streams' own buffers, so
    // both streams are written in full first and stay in scope.
    const VekSwitchButton::ImageData images[8] = { { offPng.getData(), (int) offPng.getDataSize() }, {}, {}, {},
                                                   { onPng.getData(), (int) onPng.getDataSize() }, {}, {}, {} };
    gui.values[30] = 1.0f;
    VekSwitchButton button ("rec", images, &gui, 30);
    EXPECT_TRUE (button.getToggleState());
    gui.NotifyParameterChanged (30, 0.5f, true);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_TRUE (gui.parameterCalls.empty());
    Window window (button, 40, 40);
    ClickWith (button, { 10, 10 }, Left());
    EXPECT_TRUE (button.getToggleState());
    ASSERT_EQ (gui.Calls (2, 30).size(), 1u);
    EXPECT_FLOAT_EQ (gui.Calls (2, 30)[0], 1.0f);
    ClickWith (button, { 10, 10 }, LeftCtrl());
    EXPECT_EQ (gui.midiCcBubbleId, 30);
    EXPECT_TRUE (button.getToggleState());
    // Still the one call from the plain click: Ctrl+click neither toggles nor writes.
    EXPECT_EQ (gui.Calls (2, 30).size(), 1u);

    // The toolkit switch's own services: a late binding and a shortcut label.
    button.SetParameterId (31);
    // Puts the switch off through the new parameter, so the next click must send 1 to 31.
    gui.NotifyParameterChanged (31, 0.0f, true);
    EXPECT_FALSE (button.getToggleState());
    ClickWith (button, { 10, 10 }, Left());
    ASSERT_EQ (gui.Calls (2, 31).size(), 1u);
    EXPECT_FLOAT_EQ (gui.Calls (2, 31)[0], 1.0f);
    gui.values[3000] = 0.0f;
    button.SetParameterAndShortcut ("F1", &window, 3000, -1, -2, {});
    ASSERT_NE (button.GetShortcutLabel(), nullptr);
    EXPECT_FALSE (button.GetShortcutLabel()->isVisible());
    gui.NotifyParameterChanged (3000, 1.0f, true);
    EXPECT_TRUE (button.GetShortcutLabel()->isVisible());
}

TEST_F (Controls, LcdTextButtonInvertsWhenOn)
{
    VekLcdTextButton button ("SHIFT", false);
    button.setSize (60, 20);
    Window window (button, 80, 40);
    const auto off = Screenshot (window, "lcd_button_off");
    button.setToggleState (true, juce::dontSendNotification);
    const auto on = Screenshot (window, "lcd_button_on");
    auto* lf = VekLookAndFeel::GetInstance();
    // Window pixel (14, 14) is 4 pixels inside the button's corner, so it samples the fill. The
    // expected colours come from the look and feel: the text colour becomes the fill when on.
    EXPECT_EQ (off.getPixelAt (14, 14).getARGB(), lf->backgroundColour.getARGB());
    EXPECT_EQ (on.getPixelAt (14, 14).getARGB(), lf->textColour.getARGB());
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
