/*
 * Implements a text field that leaves its parent for a desktop window while focused, the choice
 * between it and the plain field, an image close button and a panel with a background picture.
 * Focus drives the field: gaining it stores the parent and bounds and detaches, losing it puts
 * both back. The host check decides which field CreateLabelTextEditor makes.
 */
#include "gui/toolkit/vek_widgets.h"

#include "gui/toolkit/embedded_art.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace CORVANE_ZELKO_NUVO {

HackedTextEditor1::HackedTextEditor1 (const juce::String& inName, juce::juce_wchar inPasswordCharacter)
    : juce::TextEditor (inName, inPasswordCharacter)
{
}

void HackedTextEditor1::focusGained (FocusChangeType inCause)
{
    // Changing parents and grabbing the keyboard can raise focus events of their own; busy stops
    // them from starting a second move halfway through the first.
    if (busy)
        return;
    juce::TextEditor::focusGained (inCause);
    if (isOnDesktop() || getParentComponent() == nullptr)
        return;
    busy = true;
    homeParent = getParentComponent();
    homeBounds = getBounds();
    // Read while still attached, because the position on screen depends on the parent.
    const auto screen = getScreenBounds();
    homeParent->removeChildComponent (this);
    setBounds (screen);
    addToDesktop (0);
    setVisible (true);
    grabKeyboardFocus();
    busy = false;
}

void HackedTextEditor1::focusLost (FocusChangeType inCause)
{
    if (busy)
        return;
    if (isOnDesktop() && homeParent != nullptr)
    {
        busy = true;
        removeFromDesktop();
        homeParent->addAndMakeVisible (this);
        setBounds (homeBounds);
        busy = false;
    }
    juce::TextEditor::focusLost (inCause);
}

bool HostNeedsPlainTextEditor (const juce::String& inHostProgramName)
{
   #if JUCE_LINUX || JUCE_BSD
    juce::ignoreUnused (inHostProgramName);
    return true; // a separate desktop window takes no keys under most window managers
   #else
    const auto name = inHostProgramName.toLowerCase();
    // Lower case and a substring match let a name such as "SONAR Platinum" count.
    return name.contains ("sonar") || name.contains ("cakewalk") || name.contains ("tracktion") || name.contains ("waveform");
   #endif
}

juce::TextEditor* CreateLabelTextEditor (const juce::String& inName, juce::juce_wchar inPasswordCharacter)
{
    static const bool plain = [] {
        const juce::PluginHostType host;
        if (host.isSonar() || host.isTracktion())
            return true;
        return HostNeedsPlainTextEditor (juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileNameWithoutExtension());
    }();
    if (plain)
        return new juce::TextEditor (inName, inPasswordCharacter);
    return new HackedTextEditor1 (inName, inPasswordCharacter);
}

VekCloseButton::VekCloseButton (juce::Colour inColour) : juce::ImageButton ("CloseButton")
{
    int size = 0;
    const unsigned char* data = FindEmbeddedArt ("close_cross", size);
    const juce::Image image = data != nullptr ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
    // One picture serves all three states and just the overlay colour differs. The flags size the
    // button to the picture now and keep the picture unscaled if the button is resized later.
    setImages (true, false, true, image, 1.0f, inColour, image, 1.0f, inColour.brighter (0.2f), image, 1.0f, inColour.brighter (0.4f));
    addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
}

void ZuPanel::SetBackgroundImage (const juce::Image& inImage, bool inResize)
{
    backgroundImage = inImage;
    if (inResize && inImage.isValid())
        setSize (inImage.getWidth(), inImage.getHeight());
    // Needed when the size stays the same, since setSize then triggers no repaint.
    repaint();
}

void ZuPanel::paint (juce::Graphics& g)
{
    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, 0, 0, getWidth(), getHeight(), 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());
}

} // namespace CORVANE_ZELKO_NUVO
