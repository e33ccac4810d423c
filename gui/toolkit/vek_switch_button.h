#pragma once
// The product's switch button: the toolkit's switch (eight state images: off
// normal, off mouse over, off down, off disabled, on normal, on mouse over,
// on down, on disabled; clicks toggle it; bound to a parameter it writes 1 or
// 0, follows the parameter above 0.5 and opens the MIDI-CC bubble on
// Ctrl+click of an id above 0), with its own hit test: a point hits only
// inside the rectangle of the image shown now; without an image every point
// hits.
//
// Thread contract: message thread.

#include "gui/toolkit/zu_switch_button.h"

namespace CORVANE_ZELKO_NUVO {

class VekSwitchButton : public ZuSwitchButton
{
public:
    // Images in the order above; a pair of null and 0 leaves one out.
    // inParameterId -1: bound to no parameter.
    VekSwitchButton (const juce::String& inName, const ImageData (&inImages)[8], ZuGuiInterface* inGuiInterface = nullptr,
                     int inParameterId = -1);
    // Decoded images; a null pointer leaves one out.
    VekSwitchButton (const juce::String& inName, const juce::Image* const (&inImages)[8],
                     ZuGuiInterface* inGuiInterface = nullptr, int inParameterId = -1);
    // Bound to no parameter; invalid images are left out.
    VekSwitchButton (const juce::String& inName, const juce::Image (&inImages)[8]);

    bool hitTest (int x, int y) override;

    // The image painted for the current state (falls back to off normal).
    juce::Image GetCurrentImage() const;
};

} // namespace CORVANE_ZELKO_NUVO
