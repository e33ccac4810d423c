/*
 * Binds a rotary slider to one parameter and draws it either as a plain slider or from a film
 * strip. User input runs from mouseDown, which begins a gesture, through sliderValueChanged, which
 * sends values, to mouseUp, which ends it. Changes from elsewhere arrive in ParameterChanged and
 * are set without notification, so they are not sent back. Hovering runs on a polling timer whose
 * state is hoverStartTime, where zero means nothing is pending. A second subscription shows or
 * hides the shortcut label.
 */
#include "gui/toolkit/zu_knob.h"

#include "gui/toolkit/zu_look_and_feel.h"
#include "gui/toolkit/zu_switch_button.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

ZuKnob::ZuKnob (ZuGuiInterface* inGui, int inParameterId)
    : juce::Slider ("CorvaneSlider"), gui (inGui), parameterSubscription (inGui, this), shortcutSubscription (inGui, this)
{
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setRange (0.0, 1.0, 0.001);
    // The wheel stays off until the hover bubble appears, so a wheel movement passing over the
    // knob does not change the parameter.
    setScrollWheelEnabled (false);
    setMouseDragSensitivity (250);
    // Ctrl must not switch the drag to velocity mode.
    setVelocityModeParameters (1.0, 1, 0.0, false);
    setPopupMenuEnabled (false);
    setPopupDisplayEnabled (false, false, nullptr);
    setDoubleClickReturnValue (false, 0.0);
    if (inParameterId != -1)
    {
        parameterId = inParameterId;
        setValue (gui->GetParameter (inParameterId), juce::dontSendNotification);
        addListener (this);
        parameterSubscription.Add (inParameterId);
        // Set here and not in SetParameterId, so a knob bound later does not offer Ctrl+click
        // learning.
        boundAtConstruction = true;
    }
}

ZuKnob::~ZuKnob()
{
    stopTimer();
    removeListener (this);
}

void ZuKnob::SetParameterId (int inId)
{
    if (parameterId >= 0)
    {
        parameterSubscription.Reset();
        removeListener (this);
    }
    addListener (this);
    parameterId = inId;
    if (inId < 0)
    {
        // An unbound knob rests at its middle position and gets no subscription.
        setValue (0.5, juce::dontSendNotification);
        return;
    }
    parameterSubscription.Add (inId);
    setValue (gui->GetParameter (inId), juce::dontSendNotification);
}

void ZuKnob::SetParameterAndShortcut (const juce::String& inText, juce::Component* inParent, int inVisibilityParameterId,
                                      int inLabelX, int inLabelY, const juce::Colour& inColour)
{
    shortcutVisibilityParameterId = inVisibilityParameterId;
    shortcutLabel = AttachShortcutLabel (inText, inParent);
    if (inVisibilityParameterId != -1)
        shortcutSubscription.Add (inVisibilityParameterId);
    // Without a visibility parameter the label is always shown.
    const bool visible = inVisibilityParameterId == -1 || gui->GetParameter (inVisibilityParameterId) != 0.0f;
    if (shortcutLabel != nullptr)
    {
        shortcutLabel->setVisible (visible);
        // A transparent colour means that the label keeps the colour it already has.
        if (! inColour.isTransparent())
            shortcutLabel->setColour (juce::Label::textColourId, inColour);
    }
    shortcutLabelX = inLabelX;
    shortcutLabelY = inLabelY;
}

void ZuKnob::ParameterChanged (int inId, float inValue)
{
    if (inId == shortcutVisibilityParameterId && inId != -1)
    {
        if (shortcutLabel != nullptr)
            shortcutLabel->setVisible (inValue != 0.0f);
        PlaceShortcutLabel();
        return;
    }
    // While the button is held the user's drag wins over incoming values.
    if (! mouseIsDown)
        setValue (inValue, juce::dontSendNotification);
}

void ZuKnob::SecondaryParameterChanged (int inId, float inValue)
{
    // The secondary value carries the highlight type, with -1 for no frame; repeats of the same
    // type cause no repaint.
    if (inId == parameterId && static_cast<int> (inValue) != highlightType)
    {
        highlightType = static_cast<int> (inValue);
        repaint();
    }
}

// A setting that was not stored falls back to "yes" and therefore counts as on.
bool ZuKnob::IsSettingOn (const char* inKey) { return gui->GetSetting (inKey, "yes") == "yes"; }

float ZuKnob::GetSentValue() const
{
    const double maximum = getMaximum();
    // Scales to a share of the maximum: 0.5 with a maximum of 2 is sent as 0.25, while the default
    // maximum of 1 leaves the value as it is. A zero maximum skips the division.
    return static_cast<float> (maximum != 0.0 ? getValue() / maximum : getValue());
}

void ZuKnob::mouseEnter (const juce::MouseEvent& e)
{
    if (IsSettingOn ("CvnEditShowPopupOnOver"))
    {
        // The counter may read 0, which is reserved for "no hover pending", so the start is at
        // least 1.
        hoverStartTime = juce::jmax<juce::uint32> (1, juce::Time::getMillisecondCounter());
        hoverDelay = gui->GetIntSetting ("CvnPopupDelayTime", 1000);
        setScrollWheelEnabled (false);
        startTimer (100);
    }
    juce::Slider::mouseEnter (e);
}

void ZuKnob::timerCallback()
{
    // Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps. With a
    // delay of 1000 and a tick every 100 ms, the bubble comes up to about one tick late.
    if (hoverStartTime != 0 && juce::Time::getMillisecondCounter() - hoverStartTime > static_cast<juce::uint32> (hoverDelay))
    {
        setScrollWheelEnabled (true);
        gui->ShowParameterBubble (parameterId, this);
        hoverStartTime = 0;
    }
    // Leaving or pressing the knob just zeroes the start time; the next tick then stops the timer
    // here.
    if (hoverStartTime == 0)
        stopTimer();
}

void ZuKnob::mouseExit (const juce::MouseEvent& e)
{
    hoverStartTime = 0;
    gui->HideParameterBubble();
    setScrollWheelEnabled (false);
    juce::Slider::mouseExit (e);
}

void ZuKnob::mouseDown (const juce::MouseEvent& e)
{
    mouseIsDown = true;
    if (IsCtrlLearnClick (e))
    {
        gui->ShowMidiCcBubble (parameterId, this);
        // Returns before gestureActive is set, so the matching mouseUp sends no gesture end.
        return;
    }
    if (IsSettingOn ("CvnEditShowPopupOnClic"))
        gui->ShowParameterBubble (parameterId, this);
    hoverStartTime = 0;
    // Begins before the slider handles the press, so that any value change the press causes falls
    // inside the gesture.
    if (parameterId >= 0)
        gui->BeginGesture (parameterId, GetSentValue());
    gestureActive = true;
    juce::Slider::mouseDown (e);
}

void ZuKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (IsCtrlLearnClick (e))
    {
        gui->ShowMidiCcBubble (parameterId, this);
        return;
    }
    juce::Slider::mouseDrag (e);
}

void ZuKnob::mouseUp (const juce::MouseEvent& e)
{
    mouseIsDown = false;
    gui->HideParameterBubble();
    if (gestureActive && parameterId >= 0)
        gui->EndGesture (parameterId, GetSentValue());
    gestureActive = false;
    juce::Slider::mouseUp (e);
}

void ZuKnob::sliderValueChanged (juce::Slider*)
{
    if (parameterId >= 0)
        gui->SetValue (parameterId, GetSentValue());
}

void ZuKnob::DrawHighlight (juce::Graphics& g)
{
    if (highlightType != -1)
        DrawHighlightFrame (g, highlightType, 0, 0, getWidth() - 1, getHeight() - 1);
}

void ZuKnob::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);
    DrawHighlight (g);
}

void ZuKnob::PlaceShortcutLabel()
{
    CORVANE_ZELKO_NUVO::PlaceShortcutLabelBeside (shortcutLabel.getComponent(), *this, shortcutLabelX, shortcutLabelY);
}

void ZuKnob::LiftShortcutLabel (juce::Component& inHost)
{
    if (LiftShortcutLabelInto (shortcutLabel.getComponent(), *this, inHost))
        PlaceShortcutLabel();
}

// Moving the knob does not by itself move the label, so it is placed again.
void ZuKnob::moved() { PlaceShortcutLabel(); }

ZuBKnob::ZuBKnob (ZuGuiInterface* inGui, int inParameterId, const void* inImageData, int inImageSize, int inFrameCount)
    : ZuKnob (inGui, inParameterId), frameCount (juce::jmax (1, inFrameCount))
{
    if (inImageData != nullptr && inImageSize > 0)
        SetFilmstrip (juce::ImageCache::getFromMemory (inImageData, inImageSize));
    // The knob takes the size of one frame: a 64 x 6464 strip of 101 frames gives 64 x 64. The
    // frame count is at least 1, which keeps this division valid.
    setSize (filmstrip.getWidth(), filmstrip.getHeight() / frameCount);
}

void ZuBKnob::SetFilmstrip (const juce::Image& inImage)
{
    filmstrip = inImage;
    repaint();
}

int ZuBKnob::GetFrameIndex() const
{
    double maximum = getMaximum();
    if (maximum == 0.0)
        maximum = 1.0;
    // The cast truncates, so the last frame shows only at the maximum: with 101 frames, 0.5 gives
    // frame 50 and 0.999 gives 99.
    const int frame = static_cast<int> (static_cast<float> (frameCount - 1) * (static_cast<float> (getValue()) / static_cast<float> (maximum)));
    return juce::jlimit (0, frameCount - 1, frame);
}

void ZuBKnob::paint (juce::Graphics& g)
{
    if (filmstrip.isValid())
    {
        const int frameHeight = filmstrip.getHeight() / frameCount;
        const int sourceY = GetFrameIndex() * frameHeight;
        const int x = static_cast<int> ((getWidth() - filmstrip.getWidth()) * 0.5);
        const int y = static_cast<int> ((getHeight() - frameHeight) * 0.5);
        const int w = filmstrip.getWidth();
        g.drawImage (filmstrip, x, y, w, frameHeight, 0, sourceY, w, frameHeight);
        if (isMouseOverOrDragging())
        {
            g.setColour (PaletteColour (Palette::lightInkColourId).withAlpha (0.1f));
            // The final true uses the strip's alpha as a mask for the pale colour, which lightens
            // the knob's own pixels and not the transparent corners.
            g.drawImage (filmstrip, x, y, w, frameHeight, 0, sourceY, w, frameHeight, true);
        }
    }
    DrawHighlight (g);
}

bool ZuBKnob::hitTest (int x, int y)
{
    if (! filmstrip.isValid())
        return false;
    const int frameHeight = filmstrip.getHeight() / frameCount;
    if (x < 0 || y < 0 || x >= filmstrip.getWidth() || y >= frameHeight)
        return false;
    // Reads the top frame whatever the value, so the clickable shape stays the same as the knob
    // turns. An alpha of 127 out of 255 sets the limit at about half opaque.
    return filmstrip.getPixelAt (x, y).getAlpha() >= 127;
}

} // namespace CORVANE_ZELKO_NUVO
