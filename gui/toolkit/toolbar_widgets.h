#pragma once
// The small components of the tool bar: metronome group, host-sync group,
// soft-clip group with its clip lights, CPU meter, MIDI activity lights,
// project name and tempo fields, the output level meters and the 50 ms meter
// clock (also used by the mixer view).
//
// Thread contract: message thread only.

#include "gui/toolkit/vek_controls.h"
#include "gui/toolkit/vek_switch_button.h"

#include <functional>

namespace CORVANE_ZELKO_NUVO {

// A tool-bar switch (the product's switch button) from the named images
// <base>_0 (normal), _1 (over), _2 (pressed) and _4 (disabled, when present);
// its on state shows the pressed image. Bound to inParameterId when not -1.
std::unique_ptr<ZuSwitchButton> MakeToolbarSwitch (ZuGuiInterface* inGui, const char* inBase, int inParameterId = -1);

// A level meter with the tool bar's ballistics: a new peak in dB (-90 empty,
// +24 full) replaces a lower shown level at once and falls by 0.1 per tick.
class AudioMeter : public juce::Component
{
public:
    void SetLevelDb (int8_t inDb);
    void DecayTick();
    float GetLevel() const { return level; }
    // True while the level still falls: the decay timer is needed only then.
    bool IsDecaying() const { return decaySteps > 0 && level > 0.0f; }

private:
    // Repaints only when the drawn bar changes length.
    void RepaintIfChanged();

    float level = -1.0f; // below 0: nothing shown yet
    int decaySteps = 0;
    int shownWidth = -1;
};

class VekToolbarAudioMeter : public AudioMeter
{
public:
    VekToolbarAudioMeter();
    void resized() override;
    void paint (juce::Graphics&) override;

private:
    juce::Image image;
};

class VekAudioMeterTimerListener
{
public:
    virtual ~VekAudioMeterTimerListener() = default;
    virtual void MeterTimerTick() = 0;
};

class VekAudioMeterTimer : public juce::Timer
{
public:
    explicit VekAudioMeterTimer (VekAudioMeterTimerListener* inListener = nullptr) : listener (inListener) {}
    void SetListener (VekAudioMeterTimerListener* inListener) { listener = inListener; }
    void timerCallback() override
    {
        if (listener != nullptr)
            listener->MeterTimerTick();
    }

private:
    VekAudioMeterTimerListener* listener;
};

class VekClickComp : public juce::Component, public juce::Slider::Listener
{
public:
    explicit VekClickComp (ZuGuiInterface* inGui);
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;
    ZuSwitchButton& GetSwitch() { return *clickSwitch; }
    VekMixerKnob& GetKnob() { return *volumeKnob; }

private:
    ZuGuiInterface* gui;
    std::unique_ptr<ZuSwitchButton> clickSwitch;
    std::unique_ptr<VekMixerKnob> volumeKnob;
};

class VekHostComp : public juce::Component, public juce::Button::Listener
{
public:
    explicit VekHostComp (ZuGuiInterface* inGui);
    void resized() override;
    void buttonClicked (juce::Button*) override;
    ZuSwitchButton& GetHost() { return *hostSwitch; }
    ZuSwitchButton& GetTempo() { return *tempoSwitch; }

private:
    ZuGuiInterface* gui;
    std::unique_ptr<ZuSwitchButton> hostSwitch, tempoSwitch;
};

class VekLimiterComp : public juce::Component, public juce::Button::Listener, public ZuParameterListener
{
public:
    explicit VekLimiterComp (ZuGuiInterface* inGui);
    ~VekLimiterComp() override;
    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void buttonClicked (juce::Button*) override;
    void ParameterChanged (int inId, float inValue) override;
    bool AreClipLightsOn() const { return clipLightLeft && clipLightRight; }
    ZuSwitchButton& GetSwitch() { return *softClipSwitch; }

private:
    ZuGuiInterface* gui;
    std::unique_ptr<ZuSwitchButton> softClipSwitch;
    juce::Image lightImage;
    bool clipLightLeft = false, clipLightRight = false;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
};

// Reads the processor's smoothed CPU load in percent.
// The tool bar's full height (its art's) and its buttons' (their art's).
constexpr int kToolbarFullHeight = 50;
constexpr int kToolbarButtonHeight = 33;
// Where a tool-bar button's top edge goes on a strip of inHeight: on the
// full strip as its art was drawn, on a lower one centred, so that its
// label keeps clear of both edges.
inline int ToolbarButtonY (int inHeight) { return inHeight >= kToolbarFullHeight ? -2 : (inHeight - kToolbarButtonHeight) / 2; }

using CpuLoadSource = std::function<float()>;

class VekCpuLevel : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    explicit VekCpuLevel (CpuLoadSource inLoad);
    void timerCallback() override;
    // The load is polled only while the bar can be seen.
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    // Rows of the bar drawn for a load.
    int GetBarRows (float inLoad) const;

private:
    CpuLoadSource load;
    juce::Image image;
    float shownLoad = -1.0f;
    int shownRows = -1;
};

class VekMidiMonitor : public juce::Component, public juce::Timer
{
public:
    explicit VekMidiMonitor (int inMonitorIndex) : monitorIndex (static_cast<uint8_t> (inMonitorIndex)) {}
    void Flash();
    bool IsLit() const { return lit; }
    void timerCallback() override;
    void paint (juce::Graphics&) override;

private:
    bool lit = false;
    uint8_t monitorIndex;
};

class VekPresetFilterManager;

class VekProjectName : public juce::Label
{
public:
    VekProjectName (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterModel);
    void mouseUp (const juce::MouseEvent&) override;

private:
    ZuGuiInterface* gui;
    VekPresetFilterManager* filterModel; // borrowed
};

class VekTempoLabel : public juce::Label
{
public:
    explicit VekTempoLabel (ZuGuiInterface* inGui);
    juce::TextEditor* createEditorComponent() override;
    void textWasEdited() override;
    // The text keeps the line break its refresh gives it, but shows as one line.
    void paint (juce::Graphics&) override;

private:
    ZuGuiInterface* gui;
};

} // namespace CORVANE_ZELKO_NUVO
