#pragma once
// The replica's sequencer area: the sequencer section (back and forward,
// the 105 and 3138 buttons, the erase button, the loop-size and shift
// encoders; on the smaller controller also the copy button and four page
// lights) and under it the step strip, sixteen step buttons of the current
// instrument's track. On the smaller controller the step buttons double as
// bank, pattern and tune selectors, chosen with four step-mode buttons.
// Every state lives in engine parameters; these views only mirror them.
//
// Thread contract: message thread only.

#include "gui/editor/vek_controller_layouts.h"
#include "gui/editor/vek_main_window_body.h"

#include <array>

namespace CORVANE_ZELKO_NUVO {

struct PatternStore;

class SeqSectionStepCompListener
{
public:
    virtual ~SeqSectionStepCompListener() = default;
    virtual bool StepCompEvent (int) { return false; }
};

// A switch without a bound parameter that holds its press parameter at 1
// while pressed; a right click offers "Follow current step".
class VekPressShiftButton : public ZuSwitchButton
{
public:
    VekPressShiftButton (ZuGuiInterface* inGui, int inPressParameter, const juce::Image* const (&inImages)[8]);
    int GetPressParameter() const { return pressParameter; }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    int pressParameter;
};

// Copy mode (3781 at 2): a click switches it; a press held for two seconds
// asks for the copy dialog instead.
class VekCopyButton : public ZuSwitchButton, public juce::Timer
{
public:
    explicit VekCopyButton (ZuGuiInterface* inGui);
    ~VekCopyButton() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void ParameterChanged (int inId, float inValue) override;
    void timerCallback() override;

private:
    // Last: removed before the members the callbacks read.
    ParameterSubscription copyModeSubscription;
};

// One step of the strip: lit when the step plays, a play-position mark, the
// step number and, above the key, its second function. The key is one step
// pitch wide less a gap, so neighbours never overlap and each takes only the
// clicks on its own key.
class VekSeqStepButton : public juce::Button
{
public:
    explicit VekSeqStepButton (int inStep);
    void SetKeyWidth (int inWidth);
    // The key's face and the second function's line above it.
    juce::Rectangle<int> GetKeyArea() const;
    juce::Rectangle<int> GetLabelArea() const;
    const juce::String& GetLabel() const { return label; }
    bool hitTest (int x, int y) override;
    void SetLit (bool inLit);
    bool IsLit() const { return lit; }
    void SetPlayPosition (bool inOn);
    bool IsPlayPosition() const { return playPosition; }
    void SetLabel (const juce::String& inLabel) { label = inLabel; }
    void SetLabelLit (bool inLit);
    bool IsLabelLit() const { return labelLit; }
    void SetNumberShown (bool inShown);
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;

private:
    int step;
    int keyWidth = 36;
    bool lit = false, playPosition = false, labelLit = false, numberShown = true;
    juce::String label;
};

class VekSeqSectionStepComp : public UIEventSender,
                              public VekSection,
                              public juce::Button::Listener,
                              public ZuParameterListener,
                              public ZuGuiMessageListener,
                              public ZuKernelListener
{
public:
    VekSeqSectionStepComp (const VekPanelContext& inContext, SeqSectionStepCompListener* inListener, int inTrack, bool inSmallLayout);
    ~VekSeqSectionStepComp() override;

    void SetStepPitch (int inPitch);
    int GetStepPitch() const { return stepPitch; }
    int GetTrack() const { return track; }
    VekSeqStepButton& GetStep (int inStep) { return *steps[static_cast<size_t> (inStep)]; }

    void Refresh() override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override;

protected:
    virtual void StepPressed (int inStep);
    // The pattern's steps of the strip's track on the shown page.
    void RefreshPatternSteps();
    const PatternStore* GetStore() const;

    VekPatternRecallInfoReader* patternStore;
    SeqSectionStepCompListener* listener;
    bool smallLayout;
    int track = 0;
    int stepPitch = 39;
    int playPosition = -1;
    std::array<VekSeqStepButton*, 16> steps {};

private:
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
    GuiMessageSubscription messageSubscription;
    KernelListenerSubscription kernelSubscription;
};

class VekTovikSeqSectionStepComp : public VekSeqSectionStepComp
{
public:
    VekTovikSeqSectionStepComp (const VekPanelContext& inContext, SeqSectionStepCompListener* inListener);
    ~VekTovikSeqSectionStepComp() override;
    void Refresh() override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override;
    void paintOverChildren (juce::Graphics&) override;
    // The text drawn over step button i in the current mode ("" for none).
    juce::String GetOverlayText (int inStep) const;

protected:
    void StepPressed (int inStep) override;

private:
    void RequestPattern (int inPattern, int inBank);
    int Mode() const;
    bool TuneOn() const;

    // Last: removed before the members the callbacks read.
    ParameterSubscription tovikParameters;
};

// The smaller controller's four step-mode buttons: banks, patterns, steps, tune.
class VekTovikSequencerStepButtons : public juce::Component,
                                     public juce::Button::Listener,
                                     public ZuParameterListener,
                                     public ZuKernelListener
{
public:
    enum Mode { kBank, kPattern, kStep, kTune, kModeCount };
    explicit VekTovikSequencerStepButtons (ZuGuiInterface* inGui);
    ~VekTovikSequencerStepButtons() override;
    ZuSwitchButton& GetButton (int inMode) { return *buttons[static_cast<size_t> (inMode)]; }
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override;

private:
    ZuGuiInterface* gui;
    std::array<std::unique_ptr<ZuSwitchButton>, kModeCount> buttons;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
    KernelListenerSubscription kernelSubscription;
};

class VekSequencerSection : public UIEventSender,
                            public VekSection,
                            public juce::Slider::Listener,
                            public juce::DragAndDropContainer,
                            public juce::FileDragAndDropTarget,
                            public ZuKernelListener,
                            public SeqSectionStepCompListener,
                            public ZuParameterListener
{
public:
    // The keys at the places of inLayout, built with its erase key.
    VekSequencerSection (const VekPanelContext& inContext, const VekControllerLayout& inLayout);
    ~VekSequencerSection() override;

    void SetStepStrip (VekSeqSectionStepComp* inStrip) { stepStrip = inStrip; }
    VekSeqSectionStepComp* GetStepStrip() const { return stepStrip; }
    void RecomputeEncoderRanges();

    VekEncoder& GetLoopSizeEncoder() { return *loopSizeEncoder; }
    VekEncoder& GetShiftEncoder() { return *shiftEncoder; }
    ZuSwitchButton& Get105Button() { return *button105; }
    ZuSwitchButton& Get3138Button() { return *button3138; }
    VekPressShiftButton& GetBackButton() { return *backButton; }
    VekPressShiftButton& GetForwardButton() { return *forwardButton; }
    juce::Component* GetEraseButton() const { return eraseButton; }

    void Refresh() override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override;

    // One MIDI file or sliced loop dropped on the section or its steps fills
    // the current pattern.
    bool isInterestedInFileDrag (const juce::StringArray& inFiles) override;
    void filesDropped (const juce::StringArray& inFiles, int inX, int inY) override;

protected:
    void FetchImages();
    int CurrentPatternLength() const;

    const VekSequencerSectionPlaces& places;
    VekPatternRecallInfoReader* patternStore;
    VekEncoder* loopSizeEncoder = nullptr;
    ZuSwitchButton* button105 = nullptr;
    VekEncoder* shiftEncoder = nullptr;
    VekPressShiftButton* backButton = nullptr;
    VekPressShiftButton* forwardButton = nullptr;
    ZuSwitchButton* button3138 = nullptr;
    juce::Component* eraseButton = nullptr;
    VekSeqSectionStepComp* stepStrip = nullptr;

private:
    // Last: removed before the members the callbacks read.
    KernelListenerSubscription kernelSubscription;
    ParameterSubscription parameterSubscription;
};

class VekTovikSequencerSection : public VekSequencerSection
{
public:
    explicit VekTovikSequencerSection (const VekPanelContext& inContext);
    ~VekTovikSequencerSection() override;
    ZuSwitchButton& GetPageLight (int inPage) { return *pageLights[static_cast<size_t> (inPage)]; }
    VekCopyButton& GetCopyButton() { return *copyButton; }
    void resized() override;
    void ParameterChanged (int inId, float inValue) override;

private:
    std::array<ZuSwitchButton*, 4> pageLights {};
    VekCopyButton* copyButton = nullptr;
    // Last: removed before the members the callbacks read.
    ParameterSubscription pageSubscription;
};

} // namespace CORVANE_ZELKO_NUVO
