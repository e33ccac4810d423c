#pragma once
// The product's image button: up to eight embedded images (off normal, off
// mouse over, off down, off disabled, on normal, on mouse over, on down, on
// disabled), optionally bound to a parameter. A point hits the button only
// inside the image shown now; without an image every point hits.
//
// Bound (an interface and an id of 0 or more): clicks toggle it and write 1
// or 0 to the parameter, it follows the parameter (on above 0.5) without
// writing back, and Ctrl+click on an id above 0 opens the MIDI-CC bubble.
//
// Thread contract: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include "kernel/services/zu_gui_interface.h"

namespace CORVANE_ZELKO_NUVO {

class VekSwitchButton : public juce::Button, private ZuParameterListener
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
    ~VekSwitchButton() override;

    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics&, bool inHighlighted, bool inDown) override;

    // The image painted for the current state (falls back to off normal).
    juce::Image GetCurrentImage() const;
    int GetParameterId() const { return mParameterId; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void clicked() override;

private:
    void ParameterChanged (int inParameterId, float inValue) override;
    bool IsBound() const { return mGuiInterface != nullptr && mParameterId >= 0; }

    juce::Image mImages[8];
    ZuGuiInterface* mGuiInterface = nullptr; // borrowed; the parameter binding of the switch-button base
    int mParameterId = -1;
    bool mLearnPress = false;
};

} // namespace CORVANE_ZELKO_NUVO
