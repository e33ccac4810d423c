#pragma once
// The product's knobs and sliders on the toolkit knob: the motion menu on
// right-click (switch per-step motion of the knob's parameter on or off, or
// open its editor; posted as GUI message 31), a second parameter the knob
// follows, the film-strip knob with a power-law mapping (skew) between its
// position and the parameter value, the mixer knob, the controller replica's
// encoder and jog wheel, thumb sliders and the lit display text button.
//
// Thread contract: message thread only.

#include "gui/toolkit/zu_knob.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

// Shows the motion menu of a parameter at the mouse (asynchronous) and posts
// GUI message 31 (choice, parameter, motion on) for a choice.
void ShowMotionMenu (ZuGuiInterface* inGui, int inParameterId, juce::Component* inTarget);

class VekKnob : public ZuKnob
{
public:
    VekKnob (ZuGuiInterface* inGui, int16_t inParameterId);
    ~VekKnob() override;

    void SetSecondaryParameterId (int inId);
    int GetSecondaryParameterId() const { return secondParameterId; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    int secondParameterId = -1;
    // Last: removed before the members the callbacks read.
    ParameterSubscription secondSubscription;
};

class VekThumbSlider : public VekKnob
{
public:
    struct ImageData
    {
        const void* data = nullptr;
        int size = 0;
    };
    VekThumbSlider (ZuGuiInterface* inGui, int16_t inParameterId, ImageData inPressed, ImageData inNormal, ImageData inOver);

    void paint (juce::Graphics&) override;
    bool hitTest (int, int) override { return true; }
    // Centre of the thumb: 20 pixels below the top at the maximum, 20 above
    // the bottom at the minimum.
    float GetThumbCentreY() const;

private:
    juce::Image thumbPressedImage, thumbImage, thumbOverImage;
};

// Unbound until an effect editor binds it (15 x 23 thumb).
class VekFxDryWetSlider : public VekThumbSlider
{
public:
    explicit VekFxDryWetSlider (ZuGuiInterface* inGui);
};

// The mixer strip's fader (19 x 38 thumb).
class VekMixerVolumeSlider : public VekThumbSlider
{
public:
    VekMixerVolumeSlider (ZuGuiInterface* inGui, int16_t inParameterId);
};

class VekBKnob : public ZuBKnob
{
public:
    VekBKnob (ZuGuiInterface* inGui, int16_t inParameterId, const void* inImageData, int inImageSize, int inFrameCount,
              int inSecondParameterId, bool inDragFlag);
    ~VekBKnob() override;

    void SetSecondaryParameterId (int inId);
    void SetParameterId (int inId) override;
    void SetNormalisedValue (double inValue);
    // Slider position for a parameter value, and the parameter value for the
    // current position.
    double ValueFromNormalised (double inValue) const;
    double GetMappedValue() const;

    void ParameterChanged (int inId, float inValue) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    double skew = 1.0; // 0.3 on the mixer's level knobs

protected:
    int secondParameterId = -1;
    bool dragFlag = false;

private:
    // Last: removed before the members the callbacks read.
    ParameterSubscription secondSubscription;
};

class VekMixerKnob : public VekBKnob
{
public:
    VekMixerKnob (ZuGuiInterface* inGui, int16_t inParameterId, const void* inImageData, int inImageSize,
                  int inSecondParameterId, bool inDragFlag);
    bool hitTest (int, int) override { return true; }
};

// The controller replica's endless encoder (registry image 26); it takes its
// image again when the controller layout (parameter 3029) changes.
class VekEncoder : public VekBKnob
{
public:
    VekEncoder (ZuGuiInterface* inGui, int16_t inParameterId, bool inDragFlag, int inSecondParameterId);
    ~VekEncoder() override;
    void ParameterChanged (int inId, float inValue) override;

private:
    // Last: removed before the members the callbacks read.
    ParameterSubscription lookSubscription;
};

// The controller replica's jog wheel (registry image 27).
class VekWheelEncoder : public ZuBKnob
{
public:
    VekWheelEncoder (ZuGuiInterface* inGui, int16_t inParameterId, int inFrameCount);
};

// A text button drawn as a lit display label; inverted while pressed or on.
class VekLcdTextButton : public juce::Button
{
public:
    VekLcdTextButton (const juce::String& inName, bool inSmallFont);
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;

private:
    bool smallFont;
};

} // namespace CORVANE_ZELKO_NUVO
