// The editor base's bubble calls put the toolkit's bubbles on screen, in a
// real window: next to their target, with the target's text.

#include "editor_test_support.h"
#include "../toolkit/gui_test_harness.h"

#include "gui/editor/editor_toolkit_bubbles.h"
#include "gui/toolkit/bubbles.h"
#include "midi/corvane_midi_manager.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Shows an editor's MIDI CC, value and text bubbles on one real page and checks which are up,
// where they sit and what they say. The fake services supply parameter names and texts,
// PlainEditorCore takes the show and hide calls, and EditorToolkitBubbles hands back the
// components to inspect. Order matters: the MIDI bubble is checked while it holds off the text
// bubble, then hidden so the other two can appear.
struct ServicesWithMidi : FakeProcessorServices
{
    CorvaneMidiManager midi;
    CorvaneMidiManagerInterface* GetMidiManager() override { return &midi; }
};

struct Page : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1e1e1du)); }
};

// A control stand-in, drawn so the screenshot shows what a bubble points at.
struct Box : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff5a5a5au)); }
};

// The bubble's box beside the target's box, touching or close, never over it.
void ExpectBeside (juce::Component& inBubble, juce::Component& inTarget)
{
    // getBounds() is relative to the parent, so both components must share one for the comparison
    // to mean anything.
    const auto bubble = inBubble.getBounds();
    const auto target = inTarget.getBounds();
    EXPECT_FALSE (bubble.reduced (16).intersects (target)) << "the bubble covers its target";
    // The target's centre must lie within the bubble grown by 50 px a side. For the pad, centred
    // at (280, 80), a bubble to its right must start at x = 330 or less.
    EXPECT_TRUE (bubble.expanded (50).contains (target.getCentre()))
        << "bubble " << bubble.toString() << " target " << target.toString();
}

TEST (EditorBubblesWindow, TheEditorBaseShowsTheToolkitBubblesBesideTheirTargets)
{
    Page page;
    page.setSize (520, 320);
    Box knob, pad, label;
    for (auto* c : { &knob, &pad, &label })
        page.addAndMakeVisible (c);
    knob.setBounds (60, 140, 40, 40);
    pad.setBounds (260, 60, 40, 40);
    label.setBounds (380, 220, 60, 20);

    ServicesWithMidi services;
    services.names[10] = "Cutoff";
    services.texts[10] = "1.2 kHz";
    services.names[12] = "Decay";
    EditorToolkitBubbles bubbles (page);
    PlainEditorCore editor (services, &bubbles);
    bubbles.Attach (&editor);
    ShowOnDesktop (page);

    editor.ShowMidiCcBubble (12, &pad);
    // isShowing() needs the whole parent chain on screen, unlike isVisible(), so the page goes on
    // the desktop first.
    PumpUntil ([&] {
        auto* shown = bubbles.GetMidiBubble (kEditorBubble_MIDI_CC);
        return shown != nullptr && shown->isShowing();
    }, 10000);
    ZuBubbleMidiSettings& midi = *bubbles.GetMidiBubble (kEditorBubble_MIDI_CC);
    ASSERT_TRUE (midi.isShowing());
    EXPECT_EQ (midi.getParentComponent(), &page);
    ExpectBeside (midi, pad);
    EXPECT_EQ (midi.GetSettings().kindLabel.getText(), "Midi CC : ");
    EXPECT_EQ (midi.GetSettings().nameLabel.getText(), "Decay");
    EXPECT_EQ (midi.GetSettings().valueField.getText(), "none");
    Screenshot (page, "editor_bubbles_midi_cc");

    editor.ShowStringBubble ("Refused", &label);
    EXPECT_FALSE (bubbles.GetStringBubble()->isVisible()) << "a MIDI-learn bubble keeps the front";
    editor.HideMidiCcBubble();

    editor.ShowParameterBubble (10, &knob);
    editor.ShowStringBubble ("Swing 54%", &label);
    PumpUntil ([&] {
        return bubbles.GetParameterBubble() != nullptr && bubbles.GetParameterBubble()->isShowing()
               && bubbles.GetStringBubble() != nullptr && bubbles.GetStringBubble()->isShowing();
    }, 10000);
    ZuBubbleParamComponent& value = *bubbles.GetParameterBubble();
    ZuBubbleStringComponent& text = *bubbles.GetStringBubble();
    ASSERT_TRUE (value.isShowing());
    ASSERT_TRUE (text.isShowing());
    EXPECT_FALSE (midi.isVisible());
    // Built from names[10], a space, a line break and texts[10].
    EXPECT_EQ (value.GetText(), "Cutoff \n1.2 kHz");
    EXPECT_EQ (text.GetText(), "Swing 54%");
    ExpectBeside (value, knob);
    ExpectBeside (text, label);
    Screenshot (page, "editor_bubbles_value_and_text");

    editor.HideParameterBubble();
    editor.HideStringBubble();
    EXPECT_FALSE (value.isVisible());
    EXPECT_FALSE (text.isVisible());
    EXPECT_EQ (value.GetParameterId(), -1) << "a hidden value bubble follows no parameter";
    // Locals are destroyed in reverse order, so the editor dies before the bubbles, which would
    // otherwise still be attached to it.
    bubbles.Attach (nullptr); // the bubbles let go of the editor before it goes
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
