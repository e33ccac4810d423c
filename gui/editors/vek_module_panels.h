#pragma once
// The parameter panels of the module windows: knobs, faders, choice boxes
// and a toggle, each bound to one stored parameter word of the module's
// record. A control writes through the command layer (the stored program,
// the engine and the assign entries follow); the panel shows the stored
// values it was opened with, and moves its controls, without writing, as
// the instrument's first three assign knobs drive the module's parameters.
// Three panels also draw what their parameters do (envelope shape, filter
// response, spring-mass chain) from the module's runtime record.
//
// Thread contract: message thread only.

#include "gui/editors/vek_module_graph_editor.h"
#include "services/zu_gui_interface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

// Stored values of the oscillator's "Range" items "Low", "32'" ... "2'".
extern const int kOscRangeRawValues[6];

// Where a view finds the module's runtime record each time it paints (null
// when the program has none).
using RuntimeRecordSource = std::function<const uint8_t*()>;

class ModulePanel : public juce::Component,
                    public juce::Button::Listener,
                    public juce::Slider::Listener,
                    public juce::ComboBox::Listener,
                    public ZuParameterListener
{
public:
    ModulePanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo, int inWidth, int inHeight);
    ~ModulePanel() override;

    // The panel of the block's module type; null for a type without one.
    static std::unique_ptr<ModulePanel> Create (PresetGraph& inGraph, const ModuleNodeInfo& inInfo);

    // What a control shows for a stored value, and the stored value of a
    // control's value. Knobs and faders: value / 16256; choices: the item id
    // (stored value + 1); panels with other mappings override both.
    virtual float RawToControlValue (int inIndex, int inRaw) const;
    virtual int ControlToRawValue (int inIndex, double inControl) const;

    juce::Slider* AddKnob (const juce::String& inName, juce::Slider::SliderStyle inStyle, int inIndex, double inMinimum,
                           double inMaximum, double inStep, juce::Rectangle<int> inBounds);
    // Item i gets inTexts[i] and the id inIds[i].
    juce::ComboBox* AddChoice (const juce::String& inName, const juce::String* inTexts, const int* inIds, int inCount,
                               int inIndex, juce::Rectangle<int> inBounds);
    // A choice whose item i stores inValues[i] (id = value + 1).
    juce::ComboBox* AddStandardChoice (const juce::String& inName, const juce::String* inTexts, const int* inValues,
                                       int inCount, int inIndex, juce::Rectangle<int> inBounds);
    juce::ToggleButton* AddToggle (const juce::String& inName, int inIndex, juce::Rectangle<int> inBounds);
    // The two filter panels' shared layout: cutoff (7) and resonance (8)
    // knobs, the type choice at inTypeIndex, and the response view below.
    void AddFilterControls (const juce::String* inTypeNames, int inTypeCount, int inTypeIndex, juce::Component& ioView);

    // Shows a stored value on the control of that parameter, writing nothing.
    void ShowParameterValue (int inIndex, int inRaw);
    // The assign knobs' values: the controls they drive follow.
    void ParameterChanged (int inId, float inValue) override;
    void paint (juce::Graphics& g) override;

    juce::Slider* GetSlider (int inIndex) const;
    juce::ComboBox* GetChoice (int inIndex) const;
    // Any control by its name (toggles included).
    juce::Component* FindControl (const juce::String& inName) const;
    int GetStoredValue (int inIndex) const;
    const uint8_t* GetRuntimeRecord() const;
    RuntimeRecordSource GetRecordSource() const;

    PresetGraph& graph;
    const int block, programNumber;

protected:
    // After a control wrote its parameter: what shows the runtime record.
    virtual void ParameterWritten (int) {}

private:
    void sliderValueChanged (juce::Slider* inSlider) override;
    void comboBoxChanged (juce::ComboBox* inBox) override;
    void buttonClicked (juce::Button* inButton) override;
    void Write (juce::Component* inControl, double inControlValue);
    void AttachLabel (juce::Component& inControl, const juce::String& inName);

    juce::OwnedArray<juce::Component> controls;
    juce::OwnedArray<juce::Label> labels;
    std::map<int, juce::Slider*> sliders;
    std::map<int, juce::ComboBox*> choices;
    std::map<const juce::Component*, int> indexOfControl;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
};

// The magnitude response of a filter over 2 Hz to 20 kHz (log) and -100 to
// +50 dB, in a W x H area: cutoff in Hz, resonance, type in the order of the
// filter panel's "Type" list (0-7; other values draw no curve).
void DrawFilterResponse (juce::Graphics& g, float inCutoff, float inResonance, int inType, int inWidth, int inHeight);

class OscillatorPanel : public ModulePanel
{
public:
    OscillatorPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo);
    float RawToControlValue (int inIndex, int inRaw) const override;
    int ControlToRawValue (int inIndex, double inControl) const override;
    void RefreshFrequency();
    juce::Label frequency { "freq" };

private:
    void ParameterWritten (int) override { RefreshFrequency(); }
};

class FilterPanel : public ModulePanel
{
public:
    class FilterCurveView : public juce::Component
    {
    public:
        explicit FilterCurveView (RuntimeRecordSource inRecord) : record (std::move (inRecord)) {}
        void paint (juce::Graphics& g) override;
        RuntimeRecordSource record;
    };
    FilterPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo);
    FilterCurveView view;

private:
    void ParameterWritten (int) override { view.repaint(); }
};

class StereoFilterPanel : public ModulePanel
{
public:
    class StereoFilterCurveView : public juce::Component
    {
    public:
        explicit StereoFilterCurveView (RuntimeRecordSource inRecord) : record (std::move (inRecord)) {}
        void paint (juce::Graphics& g) override;
        RuntimeRecordSource record;
    };
    StereoFilterPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo);
    StereoFilterCurveView view;

private:
    void ParameterWritten (int) override { view.repaint(); }
};

class EnvelopePanel : public ModulePanel
{
public:
    class EnveleoppeCurveView : public juce::Component
    {
    public:
        explicit EnveleoppeCurveView (RuntimeRecordSource inRecord) : record (std::move (inRecord)) {}
        void paint (juce::Graphics& g) override;
        // The time scale (ms) for a total time T: the first of 10, 50, 250,
        // 1250, 6250, 31250 ms above T, and past that further steps of five
        // times the last; the ten tick labels and the unit text with it.
        static double ChooseScale (double inTotalMs, juce::String outLabels[10], juce::String& outUnit);
        RuntimeRecordSource record;
    };
    EnvelopePanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo);
    EnveleoppeCurveView view;

private:
    void ParameterWritten (int) override { view.repaint(); }
};

class LFOPanel : public ModulePanel
{
public:
    LFOPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo);
    float RawToControlValue (int inIndex, int inRaw) const override;
    int ControlToRawValue (int inIndex, double inControl) const override;
};

class VcaPanel : public ModulePanel
{
public:
    VcaPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo);
};

class MiniMixerPanel : public ModulePanel
{
public:
    MiniMixerPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo);
};

class RingModPanel : public ModulePanel
{
public:
    RingModPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo);
};

class BodShiftPanel : public ModulePanel
{
public:
    BodShiftPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo);
};

class CVModulatorPanel : public ModulePanel
{
public:
    CVModulatorPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo);
    float RawToControlValue (int inIndex, int inRaw) const override;
    int ControlToRawValue (int inIndex, double inControl) const override;
};

class KarplusStrongPanel : public ModulePanel
{
public:
    KarplusStrongPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo);
};

class SpringMassPanel : public ModulePanel
{
public:
    class SpringMassView : public juce::Component
    {
    public:
        explicit SpringMassView (RuntimeRecordSource inRecord) : record (std::move (inRecord)) {}
        void paint (juce::Graphics& g) override;
        RuntimeRecordSource record;
    };
    SpringMassPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo);
    SpringMassView view;

private:
    void ParameterWritten (int) override { view.repaint(); }
};

} // namespace CORVANE_ZELKO_NUVO
