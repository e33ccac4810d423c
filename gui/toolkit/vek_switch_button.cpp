/*
 * Builds the switch from embedded data, image pointers or image objects, and limits its clickable
 * area to the image on show. The constructor taking image objects starts the base empty and
 * supplies the pictures afterwards.
 */
#include "gui/toolkit/vek_switch_button.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
const juce::Image* const kNoImages[8] = {};
} // namespace

VekSwitchButton::VekSwitchButton (const juce::String& inName, const ImageData (&inImages)[8], ZuGuiInterface* inGuiInterface,
                                  int inParameterId)
    : ZuSwitchButton (inGuiInterface, inParameterId, inImages)
{
    setName (inName);
}

VekSwitchButton::VekSwitchButton (const juce::String& inName, const juce::Image* const (&inImages)[8],
                                  ZuGuiInterface* inGuiInterface, int inParameterId)
    : ZuSwitchButton (inGuiInterface, inParameterId, inImages)
{
    setName (inName);
}

VekSwitchButton::VekSwitchButton (const juce::String& inName, const juce::Image (&inImages)[8])
    : ZuSwitchButton (nullptr, -1, kNoImages)
{
    setName (inName);
    const juce::Image* images[8];
    for (int i = 0; i < 8; ++i)
        images[i] = inImages[i].isValid() ? &inImages[i] : nullptr;
    // The off-normal image is the one that must exist; without it the button stays without images
    // and Bind is not called.
    if (images[0] == nullptr)
        return;
    SetButtonImages (images);
    Bind();
}

juce::Image VekSwitchButton::GetCurrentImage() const
{
    auto* shown = dynamic_cast<juce::DrawableImage*> (getCurrentImage());
    return shown != nullptr ? shown->getImage() : juce::Image();
}

bool VekSwitchButton::hitTest (int x, int y)
{
    auto* shown = dynamic_cast<juce::DrawableImage*> (getCurrentImage());
    if (shown == nullptr || ! shown->getImage().isValid())
        return true;
    const auto image = shown->getImage();
    const auto origin = shown->getBoundsInParent().getPosition();
    const int ix = x - origin.x, iy = y - origin.y;
    // The far edges are exclusive: a 20 x 12 image placed at (5, 3) is hit for x 5 to 24 and y 3
    // to 14.
    return ix >= 0 && iy >= 0 && ix < image.getWidth() && iy < image.getHeight();
}

} // namespace CORVANE_ZELKO_NUVO
