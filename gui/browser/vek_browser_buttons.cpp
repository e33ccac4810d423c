/*
 * Draws the browser's buttons from registry images and the browser colours. The image button and
 * the tick toggle fetch their images in the constructor, so painting just picks one by the toggle,
 * selected and mouse state. A change of selection goes to the shared base class and then asks for
 * a repaint, since the look depends on it. The toggles paint in two steps, background before face,
 * because the background fills over whatever lies beneath.
 */
#include "gui/browser/vek_browser_buttons.h"

#include "gui/toolkit/image_ids.h"
#include "gui/toolkit/image_resource_registry.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kTickOnImage = kImage_TickOff + 1, kTickOffImage = kImage_TickOff;

juce::Image RegistryImage (int inId)
{
    return ImageResourceRegistry::GetInstance()->GetImage (inId, 0, 0);
}

} // namespace

juce::ColourGradient BrowserColours::HighlightGradient (juce::Rectangle<float> inArea)
{
    // Both points share the centre x, so the colour runs straight down from the top edge to the
    // bottom one.
    return juce::ColourGradient (kHighlightTop, inArea.getCentreX(), inArea.getY(), kHighlightBottom, inArea.getCentreX(),
                                 inArea.getBottom(), false);
}

// ---------------------------------------------------------------- image button
VekBrowserButton::VekBrowserButton (const juce::String& inName, int inOnImage, int inNormalImage, int inOverImage,
                                    int inDownImage)
    : juce::Button (inName)
{
    // The order is fixed by GetImageChoice, which returns these indices: 0 on, 1 normal, 2 over, 3
    // down.
    images[0] = RegistryImage (inOnImage);
    images[1] = RegistryImage (inNormalImage);
    images[2] = RegistryImage (inOverImage);
    images[3] = RegistryImage (inDownImage);
    // The "on" image sets the size for every state; without it the button is 87 by 34.
    setSize (images[0].isValid() ? images[0].getWidth() : 87, images[0].isValid() ? images[0].getHeight() : 34);
}

int VekBrowserButton::GetImageChoice (bool inOver, bool inDown) const
{
    // The toggle state wins over the rest: a button both toggled on and pressed shows image 0,
    // while one just pressed or selected shows the down image, 3. Hovering counts only when none
    // of these hold.
    if (getToggleState() || inDown || IsSelected())
        return getToggleState() ? 0 : 3;
    return inOver ? 2 : 1;
}

void VekBrowserButton::paintButton (juce::Graphics& g, bool inOver, bool inDown)
{
    const int choice = GetImageChoice (inOver, inDown);
    DrawRegistryImage (g, images[choice], 0, 0);
    // The registry's button faces carry no lettering: the name goes on top.
    g.setColour (choice == 0 ? BrowserColours::kToggleTextOn : BrowserColours::kRowText);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawFittedText (getButtonText(), getLocalBounds().reduced (4, 0), juce::Justification::centred, 1, 0.7f);
}

void VekBrowserButton::SetSelected (bool inSelected)
{
    VekSelectableButton::SetSelected (inSelected);
    repaint();
}

// ---------------------------------------------------------------- tick toggle
VekBrowserToggleButton::VekBrowserToggleButton (const juce::String& inText) : juce::ToggleButton (inText)
{
    tickOn = RegistryImage (kTickOnImage);
    tickOff = RegistryImage (kTickOffImage);
    // Set without a notification, so no listener is called from the constructor.
    setToggleState (false, juce::dontSendNotification);
}

void VekBrowserToggleButton::PaintBackground (juce::Graphics& g, bool inSquareBottom)
{
    g.setColour (BrowserColours::kBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    // Covers the two lower rounded corners: at height 20 the rectangle fills rows 10 to 19, and
    // the upper corners stay round.
    if (inSquareBottom)
        g.fillRect (0, getHeight() / 2, getWidth(), getHeight() / 2);
}

void VekBrowserToggleButton::PaintFace (juce::Graphics& g)
{
    const juce::Colour text = getToggleState() ? BrowserColours::kToggleTextOn : BrowserColours::kToggleTextOff;
    const juce::Image& tick = getToggleState() ? tickOn : tickOff;
    const int tickWidth = tick.isValid() ? tick.getWidth() : 15;
    // Centres the tick vertically, taking 15 pixels for a missing image: at height 21 a tick 15
    // high starts at (21 - 15) / 2 = 3.
    DrawRegistryImage (g, tick, 0, (getHeight() - (tick.isValid() ? tick.getHeight() : 15)) / 2);
    g.setColour (text);
    g.setFont (juce::Font (15.0f));
    g.drawFittedText (getButtonText(), juce::Rectangle<int> (tickWidth, -2, getWidth() - tickWidth, getHeight()),
                      juce::Justification::centredLeft, 1, 0.7f);
    // Selection shows as an outline in the text's colour, with corner radius 3 and line thickness
    // 5.
    if (IsSelected())
    {
        g.setColour (text);
        g.drawRoundedRectangle (getLocalBounds().toFloat(), 3.0f, 5.0f);
    }
}

void VekBrowserToggleButton::paintButton (juce::Graphics& g, bool, bool)
{
    PaintBackground (g, false);
    PaintFace (g);
}

void VekBrowserToggleButton::SetSelected (bool inSelected)
{
    VekSelectableButton::SetSelected (inSelected);
    repaint();
}

void VekNonRoundedBrowserToggleButton::paintButton (juce::Graphics& g, bool, bool)
{
    PaintBackground (g, true);
    PaintFace (g);
}

// ---------------------------------------------------------------- ".." row
void VekListItemButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto area = getLocalBounds().toFloat();
    g.fillAll (BrowserColours::kSurround);
    // Either branch sets the fill that both shapes below use, so the rounded area and its squared
    // lower half match.
    if (highlighted)
        g.setGradientFill (BrowserColours::HighlightGradient (area));
    else
        g.setColour (BrowserColours::kBackground);
    g.fillRoundedRectangle (area, 5.0f);
    g.fillRect (area.withTop (area.getHeight() / 2.0f));
    g.setColour (highlighted ? BrowserColours::kBackground : BrowserColours::kRowText);
    g.setFont (juce::Font (15.0f));
    g.drawText ("..", juce::Rectangle<int> (10, 0, getWidth(), getHeight()), juce::Justification::centredLeft, false);
}

} // namespace CORVANE_ZELKO_NUVO
