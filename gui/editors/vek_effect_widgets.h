#pragma once
// The controls of the effect panels: the effect knob and slider, the
// parameter-bound tick box, the two- to four-position switch, the preset
// combo, the "Save" and "Del" push buttons, the outlined hot spot over an
// effect's printed name, and the flat button faces the mixer strips and the
// panels draw their buttons with.
//
// Thread contract: message thread only.

#include "gui/toolkit/vek_controls.h"
#include "gui/toolkit/vek_switch_button.h"

#include <array>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class VekFxPanel;

// A flat button face: state 0 normal, 1 over, 2 down, 3 on, 4 disabled.
juce::Image MakeFlatButtonImage (int inWidth, int inHeight, int inState, juce::Colour inLitColour);
// The eight switch-button images of a flat button lit in inLitColour.
struct FlatButtonImages
{
    FlatButtonImages (int inWidth, int inHeight, juce::Colour inLitColour);
    juce::Image images[8];
    const juce::Image* pointers[8];
};

// The effect knob (35 x 35) on the embedded knob strip.
class VekFXKnob : public VekMixerKnob
{
public:
    VekFXKnob (ZuGuiInterface* inGui, int inIndex, VekFxPanel* inOwner);
    int GetIndex() const { return index; }
    void sliderDragStarted (juce::Slider*) override;

private:
    int index;
    VekFxPanel* owner;
};

class VekFXSlider : public VekFxDryWetSlider
{
public:
    VekFXSlider (ZuGuiInterface* inGui, int inIndex, VekFxPanel* inOwner);
    int GetIndex() const { return index; }
    void sliderDragStarted (juce::Slider*) override;

private:
    int index;
    VekFxPanel* owner;
};

// A tick box with its text; carries the parameter index (or id) it writes.
class VekToggleButton : public juce::ToggleButton
{
public:
    VekToggleButton (const juce::String& inText, int inIndex) : juce::ToggleButton (inText), index (inIndex) {}
    int GetIndex() const { return index; }
    void SetIndex (int inIndex) { index = inIndex; }

private:
    int index;
};

class VekFxToggleButton : public VekToggleButton
{
public:
    VekFxToggleButton (const juce::String& inText, int inIndex, VekFxPanel* inOwner)
        : VekToggleButton (inText, inIndex), owner (inOwner) {}
    void mouseUp (const juce::MouseEvent&) override;

private:
    VekFxPanel* owner;
};

class VekTwoOrThreeOrFourValueSwitch;

class VekTwoOrThreeOrFourValueSwitchListener
{
public:
    virtual ~VekTwoOrThreeOrFourValueSwitchListener() = default;
    virtual void SwitchValueChanged (int inIndex, int inParameterId, int inPosition) = 0;
};

// A slide switch of 2, 3 or 4 positions; every press and drag reports the
// position under the pointer, changed or not.
class VekTwoOrThreeOrFourValueSwitch : public juce::Component
{
public:
    VekTwoOrThreeOrFourValueSwitch (VekTwoOrThreeOrFourValueSwitchListener* inListener, int inIndex, int inPositions,
                                    bool inVertical);
    int GetIndex() const { return index; }
    int GetPositions() const { return positions; }
    bool IsVertical() const { return vertical; }
    int GetPosition() const { return position; }
    int GetParameterId() const { return parameterId; }
    void SetParameterId (int inId) { parameterId = inId; }
    // Shows a position (clamped to the switch's range) without reporting it.
    void SetPosition (int inPosition);
    // The position a point of the switch selects.
    int PositionAt (juce::Point<int> inPoint) const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void Press (juce::Point<int> inPoint);

    VekTwoOrThreeOrFourValueSwitchListener* listener;
    int index, positions;
    bool vertical;
    int parameterId = -1;
    int position = 0;
};

// Refills its list from the owner's presets before it opens.
class VekPresetCombo : public juce::ComboBox
{
public:
    explicit VekPresetCombo (VekFxPanel* inOwner) : juce::ComboBox ("Presets"), owner (inOwner) {}
    void mouseDown (const juce::MouseEvent&) override;

private:
    VekFxPanel* owner;
};

// "Save" and "Del": push buttons (a click does not toggle them).
class VekPresetFxButton : public VekSwitchButton
{
public:
    explicit VekPresetFxButton (const juce::String& inName);
    void paintOverChildren (juce::Graphics&) override;
};

// Draws a rounded outline only while the mouse is over it.
class VeInvisibleButton : public juce::Button
{
public:
    VeInvisibleButton() : juce::Button ({}) {}
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;
};

} // namespace CORVANE_ZELKO_NUVO
