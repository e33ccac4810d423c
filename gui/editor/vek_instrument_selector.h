#pragma once
// Two keys of the on-screen controller that stand for hardware elements:
// the jog wheel (VekInstrumentSelector) and the sequencer's erase key
// (VekEraseButton; VekTovikEraseButton on the smaller controller).
//
// The wheel turns with the controller's jog position (parameters 3790 and
// 3837) and a click on it is a push of the jog wheel (parameter 3791). Every
// push is released: at the mouse-up (after a click or a drag, in every wheel
// mode that pushes), at once for a Shift-click, and when the press is never
// seen released (the window lost the keyboard focus, or the wheel went away
// while held), so the engine is never left with a jog held down.
//
// Thread contract: message thread only.

#include "gui/toolkit/vek_controls.h"
#include "gui/toolkit/zu_switch_button.h"

namespace CORVANE_ZELKO_NUVO {

class VekWheelHandler;

class VekInstrumentSelector : public VekWheelEncoder
{
public:
    static constexpr int kPositions = 23;

    // inWheelHandler is borrowed and kept for the panel; the wheel itself
    // does not use it.
    VekInstrumentSelector (ZuGuiInterface* inGui, VekWheelHandler* inWheelHandler, int inFrameCount);
    ~VekInstrumentSelector() override;

    // True between a press the engine was told of and its release.
    bool IsJogHeld() const { return jogHeld; }
    // Tells the engine the jog is no longer held, when it is.
    void ReleaseHeldJog();

    // 0 to 22, the frame the wheel shows.
    int GetWheelPosition() const;

    void ParameterChanged (int inId, float inValue) override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void focusLost (FocusChangeType) override;
    bool keyPressed (const juce::KeyPress&) override { return false; }
    void sliderValueChanged (juce::Slider*) override {}

private:
    void SetJog (float inValue);
    // The Shift-click's push and release, in the pads' select mode.
    void PushWithShift();

    VekWheelHandler* wheelHandler;
    float lastY = 0.0f;
    bool plainGesture = false; // a mouse-down without Shift, not yet let go
    bool jogHeld = false;
    // Last: removed before the members the callbacks read.
    ParameterSubscription wheelParameters;
};

class VekEraseButton : public ZuSwitchButton, public juce::Timer
{
public:
    static constexpr int kHoldMs = 2000;

    VekEraseButton (ZuGuiInterface* inGui, int inParameterId);
    ~VekEraseButton() override;

    void buttonClicked (juce::Button*) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;
    bool IsHoldTimerRunning() const { return isTimerRunning(); }

protected:
    // The erase mode a click asks for, from the current one.
    virtual float GetClickedValue (float inCurrent) const;
};

class VekTovikEraseButton : public VekEraseButton
{
public:
    VekTovikEraseButton (ZuGuiInterface* inGui, int inParameterId);
    void ParameterChanged (int inId, float inValue) override;

protected:
    float GetClickedValue (float inCurrent) const override;
};

} // namespace CORVANE_ZELKO_NUVO
