#pragma once
// The toolkit's knob: a rotary slider bound to one engine parameter. Every
// user change goes out as a value framed by a gesture begin (mouse down) and
// a gesture end (mouse up); a vertical drag of 250 pixels sweeps the range in
// steps of 0.001. The knob follows changes others make to its parameter
// (except while the mouse is down on it), shows the value bubble on click or
// after hovering, and opens the MIDI-CC learn bubble on Ctrl+click when it
// was bound at construction. ZuBKnob draws a film strip instead.
//
// Thread contract: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include "services/zu_gui_interface.h"
#include "services/zu_gui_subscription.h"

namespace CORVANE_ZELKO_NUVO {

class ZuKnob : public juce::Slider, public juce::Slider::Listener, public ZuParameterListener, public juce::Timer
{
public:
    // inParameterId -1: unbound.
    ZuKnob (ZuGuiInterface* inGui, int inParameterId);
    ~ZuKnob() override;

    virtual void SetParameterId (int inId);
    int GetParameterId() const { return parameterId; }

    void SetParameterAndShortcut (const juce::String& inText, juce::Component* inParent, int inVisibilityParameterId,
                                  int inLabelX, int inLabelY, const juce::Colour& inColour);
    juce::Component* GetShortcutLabel() const { return shortcutLabel.getComponent(); }
    // As ZuSwitchButton::LiftShortcutLabel: the label moves into inHost, an
    // ancestor, keeps its place beside the knob and lets clicks through.
    void LiftShortcutLabel (juce::Component& inHost);
    void PlaceShortcutLabelBesideKnob() { PlaceShortcutLabel(); }
    int GetHighlightType() const { return highlightType; }
    bool IsHoverBubblePending() const { return hoverStartTime != 0; }

    void ParameterChanged (int inId, float inValue) override;
    void SecondaryParameterChanged (int inId, float inValue) override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void moved() override;
    void sliderValueChanged (juce::Slider*) override;
    void timerCallback() override;

protected:
    // The value sent with gesture begin and end: slider value / maximum.
    virtual float GetSentValue() const;
    bool IsSettingOn (const char* inKey);
    void PlaceShortcutLabel();
    void DrawHighlight (juce::Graphics&);
    bool IsCtrlLearnClick (const juce::MouseEvent& e) const { return boundAtConstruction && e.mods.isCtrlDown(); }

    ZuGuiInterface* gui; // borrowed, never null
    int parameterId = -1;
    juce::uint32 hoverStartTime = 0;
    int hoverDelay = 1000;
    bool mouseIsDown = false;
    bool boundAtConstruction = false;
    bool gestureActive = false;
    int highlightType = -1;
    juce::Component::SafePointer<juce::Component> shortcutLabel; // owned by its parent
    int shortcutVisibilityParameterId = -1;
    int shortcutLabelX = -1, shortcutLabelY = -1;

private:
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
    ParameterSubscription shortcutSubscription; // every visibility parameter given
};

// A knob drawn from a film strip: frames stacked vertically, frame 0 (the
// minimum) at the top. Only opaque pixels of the strip take clicks.
class ZuBKnob : public ZuKnob
{
public:
    ZuBKnob (ZuGuiInterface* inGui, int inParameterId, const void* inImageData, int inImageSize, int inFrameCount);

    void paint (juce::Graphics&) override;
    bool hitTest (int x, int y) override;

    // The frame shown for the current value.
    int GetFrameIndex() const;
    int GetFrameCount() const { return frameCount; }
    const juce::Image& GetFilmstrip() const { return filmstrip; }

protected:
    void SetFilmstrip (const juce::Image& inImage);

    juce::Image filmstrip;
    int frameCount = 1;
};

} // namespace CORVANE_ZELKO_NUVO
