#pragma once
// The six assignable knobs ("Param 1" to "Param 6") of the instrument shown
// in the edit view, each labelled with what it controls. In sound-designer
// mode the labels can be renamed by a double click, an "Assign" button by
// each knob opens that knob's assignment window, and Alt + right click on a
// knob swaps two assignments with their values and recorded motion.
//
// Thread contract: message thread only.

#include "gui/toolkit/vek_controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;
class VekAnalogPart;
class VekPresetChunkManager;
class VekPresetFilterManager;
class VekUIEventManager;

// The parameter a knob's value is, and the one its recorded motion is.
int GetAssignKnobParameter (int inKnob, int inInstrument);
int GetAssignKnobMotionParameter (int inKnob, int inInstrument);
// The short form of a knob label for the small label under the knob.
juce::String ShortenAssignName (const juce::String& inText);

class VekAssignedParameterKnob : public VekMixerKnob
{
public:
    VekAssignedParameterKnob (ZuGuiInterface* inGui, VekPresetChunkManager* inChunkManager, VekPresetFilterManager* inFilterManager,
                              int inInstrument, int inKnob, VekAnalogPart* inOwner);
    void SetInstrument (int inInstrument) { instrument = static_cast<uint8_t> (inInstrument); }
    int GetKnob() const { return knob; }
    void mouseDown (const juce::MouseEvent&) override;
    // Exchanges this knob's assignment with knob inOther's (names, values,
    // assignment slots and recorded motion of the instrument's track).
    void SwapWith (int inOther);

private:
    uint8_t instrument, knob;
    VekPresetChunkManager* chunkManager;   // borrowed
    VekPresetFilterManager* filterManager; // borrowed
    VekAnalogPart* owner;                  // borrowed
};

class VekAnalogPart : public juce::Component, public juce::Button::Listener, public juce::Label::Listener, public ZuParameterListener
{
public:
    VekAnalogPart (ZuGuiInterface* inGui, int inInstrument, CorvanePreset* inPreset, VekPresetChunkManager* inChunkManager,
                   VekPresetFilterManager* inFilterManager);
    ~VekAnalogPart() override;

    void SetPreset (CorvanePreset* inPreset) { preset = inPreset; }
    // The command layer, whose programs a swap edits (none: no swap).
    void SetCommands (VekUIEventManager* inCommands) { commands = inCommands; }
    VekUIEventManager* GetCommands() const { return commands; }
    void SetInstrument (int inInstrument);
    int GetInstrument() const { return instrument; }
    VekAssignedParameterKnob& GetKnob (int inKnob) { return *knobs[static_cast<size_t> (inKnob % 6)]; }
    juce::Label& GetLabel (int inKnob) { return *labels[static_cast<size_t> (inKnob % 6)]; }
    juce::Button& GetAssignButton (int inKnob) { return *assignButtons[static_cast<size_t> (inKnob % 6)]; }

    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;
    void ParameterChanged (int inId, float inValue) override;
    void resized() override;
    void paint (juce::Graphics&) override;

private:
    CorvanePreset* CurrentPreset() const;
    void ShowDesignerControls (bool inOn);

    ZuGuiInterface* gui;
    uint8_t instrument;
    CorvanePreset* preset;                 // borrowed
    VekPresetFilterManager* filterManager; // borrowed
    VekUIEventManager* commands = nullptr; // borrowed
    std::array<std::unique_ptr<juce::Label>, 6> labels;
    std::array<std::unique_ptr<VekAssignedParameterKnob>, 6> knobs;
    std::array<std::unique_ptr<VekLcdTextButton>, 6> assignButtons;
    // Last: removed before the members the callbacks read.
    ParameterSubscription motionSubscription; // the instrument's six assign knobs
    ParameterSubscription designerSubscription;
};

} // namespace CORVANE_ZELKO_NUVO
