// The value, text and MIDI-learn bubbles, and the shared small widgets, in
// real windows.

#include <gtest/gtest.h>
#include "gui_test_harness.h"
#include "gui_test_input.h"
#include "gui/toolkit/bubbles.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/vek_widgets.h"
#include "midi/corvane_midi_manager.h"

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace test;

// Checks how bubble values are formatted, then drives the bubbles, the panel, the close button and
// the label editors as children of one page shown in a real window. The fixture supplies the page,
// two targets of different shape, a MIDI manager and a fake editor that points at that manager. In
// the window tests a bubble is bound to a parameter, placed and made visible, and the page is then
// shown for screenshots or clicks. Learning runs from a click on the button to the manager, and
// the manager's result comes back into the bubble while the message loop is pumped.
TEST (BubbleTexts, ValueTextsByUnit)
{
    struct Case { float value; int unit; const char* text; };
    // Numbers printed whole lose their fraction instead of being rounded: -12.7 gives "-12 db" and
    // 120.9 gives "120 bpm". Semitones carry an explicit plus sign when positive. Units 7 and -1
    // have no text of their own and give two blanks, not an empty string.
    const Case cases[] = {
        { -12.7f, 0, "-12 db" },   { 0.25f, 1, "0.25" },       { 120.9f, 2, "120 bpm" },
        { 0.0f, 3, "Stopped" },    { 1.0f, 3, "Tempo" },       { 2.0f, 3, "Tempo * 2" },
        { -2.0f, 3, "Tempo / 2" }, { 35.6f, 5, "35 ms" },      { 7.9f, 6, "+7 semitone" },
        { -3.2f, 6, "-3 semitone" }, { 50.0f, 11, "50%" },     { 90.0f, 12, "90 deg" },
        { 3.0f, 7, "  " },         { 3.0f, -1, "  " },         { 1.5f, 15, "1.5" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FormatBubbleValue (c.value, c.unit), juce::String (c.text)) << c.value << " unit " << c.unit;
}

// Members are destroyed in reverse order, so gui goes before the manager it points to, and the two
// targets go before the page that holds them.
class Bubbles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shared look and feel must exist before the page takes its pointer; the page's
        // children then inherit it.
        VekLookAndFeel::CreateInstance();
        page.setLookAndFeel (VekLookAndFeel::GetInstance());
        page.setSize (500, 300);
        page.setOpaque (true);
        // The target is a 40 by 40 square for placement at the side. The flat one is 200 by 20,
        // with 200 pixels of page above it and 80 below.
        page.addAndMakeVisible (target);
        target.setBounds (200, 130, 40, 40);
        page.addAndMakeVisible (flat);
        flat.setBounds (150, 200, 200, 20);
        gui.midiManager = &manager;
    }
    void TearDown() override
    {
        // Menus close and their messages are dispatched first, so that no open menu reaches into
        // the next test. The page then lets go of the look and feel before it is deleted, because
        // a component keeps only a reference to it.
        juce::PopupMenu::dismissAllActiveMenus();
        Pump (20);
        page.setLookAndFeel (nullptr);
        VekLookAndFeel::DeleteInstance();
    }
    struct Page : juce::Component
    {
        // The page is declared opaque, so its paint has to fill the whole area itself.
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1e1e1du)); }
    } page;
    juce::Component target, flat;
    CorvaneMidiManager manager;
    FakeEditor gui;
};

// An editor's parameter bubble with enabled and disabled parameters.
struct BubbleGui : FakeEditor
{
    // Id 99 stands for the disabled parameter; the others count as enabled.
    bool IsParameterEnabled (int inId) override { return inId != 99; }
};

TEST_F (Bubbles, ParameterBubbleFollowsItsBoundParameterOnly)
{
    BubbleGui bubbleGui;
    bubbleGui.names[10] = "Cutoff";
    bubbleGui.names[11] = "Level";
    bubbleGui.names[99] = "Swing";
    bubbleGui.values[10] = 0.5f;
    ZuBubbleParamComponent bubble (&bubbleGui);
    bubble.SetParameterId (10);
    // The text is the name, a blank, a line break and the value, here with two decimals: 0.5
    // becomes "0.50".
    EXPECT_EQ (bubble.GetText(), "Cutoff \n0.50");
    bubbleGui.values[10] = 0.75f;
    bubbleGui.NotifyParameterChanged (10, 0.75f, true);
    EXPECT_EQ (bubble.GetText(), "Cutoff \n0.75");
    // An enabled parameter ignores ShowValue.
    bubble.ShowValue (3.0f, 0);
    EXPECT_EQ (bubble.GetText(), "Cutoff \n0.75");

    bubble.SetParameterId (11);
    // After the rebinding to 11, a change of 10 must no longer reach the bubble. Otherwise the
    // text would go back to "Cutoff".
    bubbleGui.NotifyParameterChanged (10, 0.1f, true);
    EXPECT_TRUE (bubble.GetText().startsWith ("Level"));

    // A disabled parameter shows what it is told, by unit.
    bubble.SetParameterId (99);
    EXPECT_EQ (bubble.GetText(), "Swing \n  ");
    bubble.ShowValue (-3.2f, 6);
    EXPECT_EQ (bubble.GetText(), "Swing \n-3 semitone");
    // A disabled parameter gets no listener; its text changes through ShowValue alone.
    EXPECT_EQ (bubbleGui.parameterListeners.count (99), 0u);

    // Placed beside the knob in a real window.
    page.addChildComponent (bubble);
    // The position is computed from the target's place on the page, so the bubble is already a
    // child of the page here. addChildComponent leaves it hidden until setVisible.
    bubble.setPosition (&target);
    bubble.setVisible (true);
    ShowOnDesktop (page);
    Screenshot (page, "parameter_bubble");
    // Beside the target (left or right only), level with it.
    EXPECT_EQ (bubble.getBounds().getCentreY(), target.getBounds().getCentreY());
    EXPECT_TRUE (bubble.getBounds().getCentreX() > target.getRight() || bubble.getBounds().getCentreX() < target.getX());
    page.removeChildComponent (&bubble);
}

TEST_F (Bubbles, TextBubbleShowsOnlyTheLastText)
{
    ZuBubbleStringComponent bubble;
    // A second text replaces the first; nothing is queued or joined.
    bubble.SetText ("A");
    bubble.SetText ("B");
    EXPECT_EQ (bubble.GetText(), "B");
    int w = 0, h = 0;
    bubble.getContentSize (w, h);
    EXPECT_GT (w, 26);
    bubble.SetText ({});
    bubble.getContentSize (w, h);
    EXPECT_EQ (w, 26); // empty: only the margins
    bubble.SetText ("Drop samples here to load them into the pad");
    page.addChildComponent (bubble);
    bubble.setPosition (&target);
    bubble.setVisible (true);
    ShowOnDesktop (page);
    Screenshot (page, "text_bubble");
    page.removeChildComponent (&bubble);
}

TEST_F (Bubbles, PlacementPrefersTheLongSideOfAFlatTarget)
{
    ZuBubbleMidiSettings all (&gui, 0);
    // Lifts the limit to left and right that the second bubble below still has, so above and below
    // become possible too.
    all.SetAllowedPlacement (15);
    page.addChildComponent (all);
    all.SetPosition (flat.getBounds()); // wide and flat, room above
    EXPECT_TRUE (all.GetSide() == ZuBubbleComponent::kSideAbove || all.GetSide() == ZuBubbleComponent::kSideBelow);
    EXPECT_EQ (all.getBounds().getCentreX(), flat.getBounds().getCentreX());
    // The arrow tip is in the bubble's own coordinates. Adding the bubble's top gives page
    // coordinates, here the flat target's top edge at 200.
    EXPECT_EQ (all.getY() + (int) all.GetArrowTip().y, flat.getY()); // the tip touches the target
    EXPECT_LT (all.getBounds().getCentreY(), flat.getY());

    // Only left or right allowed: beside, on the side with more room.
    ZuBubbleMidiSettings sideways (&gui, 0);
    page.addChildComponent (sideways);
    // The target spans x 400 to 440 on a page 500 wide. That leaves 400 pixels on the left and 60
    // on the right, so the bubble goes left with its tip at x 400.
    sideways.SetPosition (juce::Rectangle<int> (400, 130, 40, 40));
    EXPECT_EQ (sideways.GetSide(), ZuBubbleComponent::kSideLeft);
    EXPECT_EQ (sideways.getX() + (int) sideways.GetArrowTip().x, 400);
    EXPECT_LT (sideways.getBounds().getCentreX(), 400);
    EXPECT_EQ (sideways.getBounds().getCentreY(), 150);
    page.removeChildComponent (&all);
    page.removeChildComponent (&sideways);
}

TEST_F (Bubbles, MidiLearnBubbleLearnsAControllerThroughTheManager)
{
    gui.names[120] = "Drive";
    // Kind 0 learns controllers; the note test below uses kind 1.
    ZuBubbleMidiSettings bubble (&gui, 0);
    page.addChildComponent (bubble);
    ShowOnDesktop (page);
    page.setWantsKeyboardFocus (true);
    // JUCE offers a key press to the focused component and then to its parents, so the page takes
    // the focus for the Escape sent near the end.
    page.grabKeyboardFocus();
    bubble.SetParameter (120);
    bubble.ShowNextTo (&target);
    bubble.setVisible (true);
    auto& settings = bubble.GetSettings();
    EXPECT_TRUE (settings.isVisible());
    EXPECT_EQ (settings.nameLabel.getText(), "Drive");
    EXPECT_EQ (settings.valueField.getText(), "none");
    EXPECT_EQ (settings.kindLabel.getText(), "Midi CC : ");

    // Learn twice: off again.
    ClickCentre (settings.learnButton);
    EXPECT_EQ (settings.learnButton.getButtonText(), "Learning ...");
    EXPECT_EQ (manager.GetCCLearnTarget(), 120);
    ClickCentre (settings.learnButton);
    EXPECT_EQ (settings.learnButton.getButtonText(), "Learn");
    EXPECT_EQ (manager.GetCCLearnTarget(), -1);

    // Learn, and the controller that arrives is shown and ends learning.
    ClickCentre (settings.learnButton);
    Screenshot (page, "midi_learn_bubble_learning");
    // Stands for controller 20 arriving while learning is on. The bubble may show it only after
    // messages have run, hence the pumped wait. A failed wait ends the test, as the checks below
    // build on the new state.
    manager.CompleteCCLearn (20);
    ASSERT_TRUE (PumpUntil ([&] { return settings.valueField.getText() == "20"; }));
    EXPECT_EQ (settings.learnButton.getButtonText(), "Learn");
    EXPECT_FALSE (settings.learnButton.getToggleState());
    EXPECT_EQ (manager.GetCCForParameter (120), 20);
    Screenshot (page, "midi_learn_bubble_learned");

    // The value menu: "none" unbinds.
    ClickCentre (settings.valueField);
    // Position 0 is the first selectable item: one Down key, then Return.
    ASSERT_TRUE (ChooseMenuItem (0));
    ASSERT_TRUE (PumpUntil ([&] { return settings.valueField.getText() == "none"; }));
    EXPECT_EQ (manager.GetCCForParameter (120), -1);

    // Escape closes it and stops learning.
    ClickCentre (settings.learnButton);
    // Marks the bubble as open in the fake editor, so that the -1 checked after Escape proves that
    // closing was reported.
    gui.midiCcBubbleId = 120;
    PressKey (page, juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (gui.midiCcBubbleId, -1);
    EXPECT_EQ (manager.GetCCLearnTarget(), -1);
    EXPECT_EQ (settings.learnButton.getButtonText(), "Learn");
    page.removeChildComponent (&bubble);
}

TEST_F (Bubbles, NoteBubbleLearnsANote)
{
    ZuBubbleMidiSettings bubble (&gui, 1);
    page.addChildComponent (bubble);
    ShowOnDesktop (page);
    bubble.SetParameter (3060);
    bubble.ShowNextTo (&target);
    bubble.setVisible (true);
    auto& settings = bubble.GetSettings();
    EXPECT_EQ (settings.kindLabel.getText(), "Midi Note : ");
    ClickCentre (settings.learnButton);
    EXPECT_EQ (manager.GetNoteLearnTarget(), 3060);
    manager.CompleteNoteLearn (50);
    ASSERT_TRUE (PumpUntil ([&] { return settings.valueField.getText() == "50"; }));
    // The close button hides the note bubble.
    gui.midiNoteBubbleId = 3060;
    ClickCentre (*settings.closeButton);
    EXPECT_EQ (gui.midiNoteBubbleId, -1);
    page.removeChildComponent (&bubble);
}

TEST_F (Bubbles, PanelCloseButtonAndTextEditorFactory)
{
    ZuPanel panel;
    panel.setSize (30, 30);
    juce::Image image (juce::Image::ARGB, 120, 60, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    // With false the panel keeps its 30 by 30 size; with true it takes the image's 120 by 60.
    panel.SetBackgroundImage (image, false);
    EXPECT_EQ (panel.getWidth(), 30);
    panel.SetBackgroundImage (image, true);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 120, 60));

    VekCloseButton close (juce::Colour (100, 100, 100));
    EXPECT_EQ (close.getName(), "CloseButton");
    EXPECT_EQ (close.getWidth(), 10);
    EXPECT_EQ (close.getHeight(), 10);
    page.addAndMakeVisible (panel);
    page.addAndMakeVisible (close);
    // Places the button just right of the 120 pixel wide panel, so that it cannot cover the pixel
    // checked below.
    close.setTopLeftPosition (130, 5);
    ShowOnDesktop (page);
    const auto shot = Screenshot (page, "panel_and_close_button");
    EXPECT_EQ (shot.getPixelAt (60, 30).getARGB(), juce::Colours::orange.getARGB());

    // On Linux labels are edited in the plain editor, inside the window.
    std::unique_ptr<juce::TextEditor> editor (CreateLabelTextEditor ("name", 0));
    EXPECT_EQ (dynamic_cast<HackedTextEditor1*> (editor.get()), nullptr);
    EXPECT_TRUE (HostNeedsPlainTextEditor ("Cakewalk SONAR"));
    page.removeChildComponent (&panel);
    page.removeChildComponent (&close);
}

// While it has the focus, this editor is a window of its own on the desktop. Losing the focus must
// put it back under its old parent at the old bounds, with the typed text kept.
TEST_F (Bubbles, DesktopTextEditorGoesBackToItsParent)
{
    HackedTextEditor1 editor ("label", 0);
    page.addAndMakeVisible (editor);
    editor.setBounds (20, 20, 120, 20);
    // A second editor exists only to take the focus away from the first.
    juce::TextEditor other;
    page.addAndMakeVisible (other);
    other.setBounds (20, 60, 120, 20);
    ShowOnDesktop (page);
    editor.grabKeyboardFocus();
    // The move to the desktop is given some message loop time before it is checked; the same holds
    // for the way back.
    Pump (30);
    EXPECT_TRUE (editor.isOnDesktop());
    editor.insertTextAtCaret ("Kick 1");
    other.grabKeyboardFocus();
    Pump (30);
    EXPECT_FALSE (editor.isOnDesktop());
    EXPECT_EQ (editor.getParentComponent(), &page);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (20, 20, 120, 20));
    EXPECT_EQ (editor.getText(), "Kick 1");
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
