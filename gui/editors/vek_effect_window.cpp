/*
 * Presents the two effect panels of a chosen mixer channel and switches the effects on and off.
 * ShowChannel stores the channel, preset and slot type first, because CreatePanel reads them from
 * the members when it builds and places a panel. The switch takes its state from the bypass
 * parameter there and writes it back in buttonClicked, which also enables or disables the panels.
 * The mouse handlers and paint share the hover flag: a move sets it, paint lights the hide icon
 * from it, and a release over the bar needs it before the listener is asked to hide the window.
 */
#include "gui/editors/vek_effect_window.h"

#include "gui/editors/vek_effect_panels.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

VekFxEditWindow::VekFxEditWindow (ZuGuiInterface* inGui, FXEditorListener* inListener) : gui (inGui), listener (inListener)
{
    setName ("VekFxEditWindow");
    effectsSwitch = std::make_unique<juce::ToggleButton>();
    effectsSwitch->setClickingTogglesState (true);
    effectsSwitch->setToggleState (true, juce::dontSendNotification);
    effectsSwitch->setTooltip ("Effects on/off");
    addAndMakeVisible (*effectsSwitch);
    effectsSwitch->addListener (this);
    // Pointer moves over the panels light the hide icon off again.
    addMouseListener (this, true);
}

VekFxEditWindow::~VekFxEditWindow()
{
    // The window is registered as its own mouse listener, so it unregisters before the panels go.
    // They are destroyed here while the switch and the other members still exist.
    removeMouseListener (this);
    panels[0].reset();
    panels[1].reset();
}

void VekFxEditWindow::ShowChannel (int inChannel, const std::array<int, 2>& inTypes, CorvanePreset* inPreset)
{
    channel = inChannel & 0xFF;
    preset = inPreset;
    // The parameter is a bypass, so its sense is the reverse of the switch: a nonzero value shows
    // the switch off. Without dontSendNotification the refresh could reach buttonClicked and write
    // the parameter back.
    const bool effectsOff = gui->GetParameter (kParam_BypassAllEffects) != 0.0f;
    effectsSwitch->setToggleState (! effectsOff, juce::dontSendNotification);
    for (int s = 0; s < 2; ++s)
    {
        // Slot 0's new panel exists before slot 1's old one goes, so a type
        // shown in both keeps its presets in the store.
        panels[static_cast<size_t> (s)].reset();
        types[static_cast<size_t> (s)] = inTypes[static_cast<size_t> (s)] & 0xFF;
        CreatePanel (s);
        if (effectsOff)
            panels[static_cast<size_t> (s)]->setEnabled (false);
    }
    repaint();
}

void VekFxEditWindow::CreatePanel (int inSlot)
{
    auto& panel = panels[static_cast<size_t> (inSlot)];
    panel = CreateFxPanel (types[static_cast<size_t> (inSlot)], gui, listener);
    panel->SetChannel (channel, inSlot, preset);
    addAndMakeVisible (*panel);
    panel->BringControlsToFront();
    // Adding a child does not change the window's size, so JUCE would not call resized for it and
    // the panel would miss its place.
    resized();
}

void VekFxEditWindow::buttonClicked (juce::Button* inButton)
{
    if (inButton != effectsSwitch.get())
        return;
    const bool on = effectsSwitch->getToggleState();
    gui->SetValue (kParam_BypassAllEffects, on ? 0.0f : 1.0f);
    for (auto& panel : panels)
        if (panel != nullptr)
            panel->setEnabled (on);
}

void VekFxEditWindow::mouseMove (const juce::MouseEvent& e)
{
    // Moves over nested children arrive in the child's coordinates, so the point is converted
    // first. The bar covers y up to 33; the panels start at 34.
    const auto p = e.getEventRelativeTo (this).getPosition();
    const bool over = p.y <= 33 && e.eventComponent != effectsSwitch.get();
    if (over != hover)
    {
        hover = over;
        repaint();
    }
}

void VekFxEditWindow::mouseExit (const juce::MouseEvent& e)
{
    // An exit from a child is ignored, since the pointer may still be inside the window.
    if (e.eventComponent == this && hover)
    {
        hover = false;
        repaint();
    }
}

void VekFxEditWindow::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo (this).getPosition();
    if (hover && p.y < 34 && e.eventComponent != effectsSwitch.get())
    {
        hover = false;
        repaint();
        if (listener != nullptr)
            listener->ShowFxEditWindow (false);
    }
}

// Channels 0 to 15 read as tracks 1 to 16, so channel 3 with slot 1 gives "TRACK 4 - FX 2".
// Channels 16 and 17 give the return titles, anything higher the master.
juce::String VekFxEditWindow::GetTitle (int inSlot) const
{
    if (channel < 16)
        return "TRACK " + juce::String (channel + 1) + (inSlot == 0 ? " - FX 1" : " - FX 2");
    if (channel < 18)
        return inSlot == 0 ? "RETURN 1 - FX" : "RETURN 2 - FX";
    return inSlot == 0 ? "MASTER - FX 1" : "MASTER - FX 2";
}

void VekFxEditWindow::paint (juce::Graphics& g)
{
    g.fillAll (PaletteColour (Palette::effectWindowGroundColourId));
    g.setColour (kPaleBlueColour);
    g.drawHorizontalLine (2, 0.0f, static_cast<float> (getWidth()));
    // The title strip.
    const juce::Rectangle<float> strip (0.0f, 6.0f, static_cast<float> (kTitleStripWidth), 25.0f);
    g.setGradientFill (juce::ColourGradient (PaletteColour (Palette::effectWindowStripTopColourId), 0.0f, strip.getY(), PaletteColour (Palette::effectWindowStripBottomColourId), 0.0f,
                                             strip.getBottom(), false));
    g.fillRoundedRectangle (strip, 3.0f);
    g.setColour (kPaleBlueColour.withAlpha (0.4f));
    g.drawRoundedRectangle (strip.reduced (0.5f), 3.0f, 1.0f);
    // The hide icon: a downward chevron in a ring, lit while the pointer is over the bar.
    const juce::Rectangle<float> icon (static_cast<float> (kTitleStripWidth - 27), 6.0f, 25.0f, 25.0f);
    g.setColour (hover ? kOrangeColour : kPaleBlueColour.withAlpha (0.6f));
    g.drawEllipse (icon.reduced (3.0f), 1.5f);
    juce::Path chevron;
    const auto c = icon.getCentre();
    chevron.startNewSubPath (c.x - 5.0f, c.y - 2.0f);
    chevron.lineTo (c.x, c.y + 3.0f);
    chevron.lineTo (c.x + 5.0f, c.y - 2.0f);
    g.strokePath (chevron, juce::PathStrokeType (2.0f));
    // The two titles.
    g.setColour (kPaleBlueColour.withAlpha (0.5f));
    juce::Font font = VekLookAndFeel::GetInstance() != nullptr ? VekLookAndFeel::GetInstance()->GetSkinFont() : juce::Font (8.0f);
    font = font.withExtraKerningFactor (0.1f);
    font.setHeightWithoutChangingWidth (8.0f);
    g.setFont (font);
    for (int s = 0; s < 2; ++s)
    {
        // Each title is right-aligned in 300 pixels: slot 0 spans x 30 to 330 and slot 1 spans 399
        // to 699, which ends left of the hide icon at 711.
        const int x = s == 0 ? kTitleStripWidth / 2 - 339 : kTitleStripWidth - 339;
        g.drawFittedText (GetTitle (s), x, 11, 300, 18, juce::Justification::bottomRight, 1, 0.7f);
    }
}

void VekFxEditWindow::resized()
{
    effectsSwitch->setBounds (4, 10, 17, 17);
    if (panels[0] != nullptr)
        panels[0]->setTopLeftPosition (0, 34);
    if (panels[1] != nullptr)
        panels[1]->setTopLeftPosition (getWidth() / 2, 34);
}

} // namespace CORVANE_ZELKO_NUVO
