#pragma once
// The product's image button: up to eight embedded images (off normal, off
// mouse over, off down, off disabled, on normal, on mouse over, on down, on
// disabled), optionally bound to a parameter. A point hits the button only
// inside the image shown now; without an image every point hits.
//
// Thread contract: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO {

class ZuGuiInterface;

class VekSwitchButton : public juce::Button
{
public:
    struct ImageData
    {
        const void* data = nullptr;
        int size = 0;
    };
    // Images in the order above; a pair of null and 0 leaves one out.
    // inParameterId -1: bound to no parameter.
    VekSwitchButton (const juce::String& inName, const ImageData (&inImages)[8], ZuGuiInterface* inGuiInterface = nullptr,
                     int inParameterId = -1);
    VekSwitchButton (const juce::String& inName, const juce::Image (&inImages)[8]);

    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics&, bool inHighlighted, bool inDown) override;

    // The image painted for the current state (falls back to off normal).
    juce::Image GetCurrentImage() const;
    int GetParameterId() const { return mParameterId; }

private:
    juce::Image mImages[8];
    ZuGuiInterface* mGuiInterface = nullptr; // borrowed; the parameter binding of the switch-button base
    int mParameterId = -1;
};

} // namespace CORVANE_ZELKO_NUVO
