#pragma once
// The sound designer's panel of a physical-model instrument: the root
// folder of the samples recorded from the model and, for each of its two
// recorded parameters, how many values were recorded (0-6) and which
// (1-128 on screen).
//
// Thread contract: message thread only.

#include "gui/toolkit/vek_controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;
class VekPresetFilterManager;

class VekPhysicalPart : public juce::Component, public juce::Button::Listener, public juce::Slider::Listener
{
public:
    VekPhysicalPart (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterManager);
    ~VekPhysicalPart() override;

    void SetInstrument (int inInstrument) { instrument = static_cast<uint8_t> (juce::jlimit (0, 15, inInstrument)); }
    void SetPreset (CorvanePreset* inPreset);
    void Refresh();

    juce::Slider& GetCountSlider (int inParameter) { return inParameter == 0 ? firstCount : secondCount; }
    juce::Slider& GetValueSlider (int inParameter, int inIndex)
    {
        return *(inParameter == 0 ? firstValues : secondValues)[static_cast<size_t> (inIndex % 6)];
    }
    juce::Button& GetRootButton() { return rootButton; }

    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void resized() override;
    void paint (juce::Graphics&) override;
    // What the value slider's release does (also used for typed values).
    void StoreValue (int inParameter, int inIndex);

private:
    ZuGuiInterface* gui;
    uint8_t instrument = 0;
    CorvanePreset* preset = nullptr;       // borrowed
    VekPresetFilterManager* filterManager; // borrowed
    VekLcdTextButton rootButton { "Select Root", true };
    juce::Label firstLabel { "first values", "First parameter recorded values" };
    juce::Label secondLabel { "second values", "Second parameter recorded values" };
    juce::Slider firstCount { "Nb Samples" }, secondCount { "Nb Samples" };
    std::array<std::unique_ptr<juce::Slider>, 6> firstValues, secondValues;
    bool refreshing = false;
};

} // namespace CORVANE_ZELKO_NUVO
