/*
 * Turns mouse gestures on a filmstrip wheel and on an erase key into parameter writes, and draws
 * both from the values that come back. A plain press on the wheel may hold the jog, a drag steps
 * the slider, and the release lets the jog go; a Shift-click sends its whole push when the button
 * comes up. Parameter changes move the wheel silently, so they don't count as turns by the user.
 * The erase key separates a click from a hold with a timer: a click writes the next erase mode, a
 * hold posts a message instead.
 */
#include "gui/editor/vek_instrument_selector.h"

#include "gui/editor/vek_main_window_body.h"
#include "gui/toolkit/image_ids.h"
#include "platform/system/float_to_int.h"
#include "services/zu_gui_message.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kSelectPadMode = 1;
// One wheel position as a slider value. The slider snaps to the same interval, so the float
// rounding in this step does not build up over a long drag.
constexpr float kStep = 1.0f / static_cast<float> (VekInstrumentSelector::kPositions);
constexpr int kStepDistance = 10;

// The wheel modes in which a click pushes the jog: 0 to 3.
bool PushesInWheelMode (ZuGuiInterface* inGui)
{
    const int mode = TruncatedInt (inGui->GetParameter (kParam_BrowserTab), -1, 4, -1);
    return mode >= 0 && mode <= 3;
}
} // namespace

VekInstrumentSelector::VekInstrumentSelector (ZuGuiInterface* inGui, VekWheelHandler* inWheelHandler, int inFrameCount)
    : VekWheelEncoder (inGui, -1, inFrameCount), wheelHandler (inWheelHandler)
{
    setName ("VekInstrumentSelector");
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRotaryParameters (0.0f, juce::MathConstants<float>::pi, false);
    setRange (0.0, 1.0, 1.0 / kPositions);
    setValue (1.0 / (2.0 * kPositions), juce::dontSendNotification);
    addListener (this);
    // Keyboard focus goes with a press, so a window that loses the focus
    // while the wheel is held tells the wheel (focusLost).
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    if (filmstrip.isValid())
        setSize (filmstrip.getWidth(), filmstrip.getHeight() / juce::jmax (1, frameCount));
    wheelParameters = ParameterSubscription (gui, this, { kParam_JogTurn, kParam_TuneOffset });
    juce::ignoreUnused (wheelHandler);
}

VekInstrumentSelector::~VekInstrumentSelector()
{
    ReleaseHeldJog();
    removeListener (this);
}

int VekInstrumentSelector::GetWheelPosition() const
{
    // Rounding absorbs values that land a hair below a position. The slider's end value 1.0 would
    // give kPositions, one past the last position, so it is limited to kPositions - 1.
    return juce::jlimit (0, kPositions - 1, juce::roundToInt (getValue() * kPositions));
}

void VekInstrumentSelector::paint (juce::Graphics& g)
{
    if (! filmstrip.isValid())
        return;
    // The frame is the wheel position itself (a product of float steps
    // would land one frame short at some positions).
    const int frameHeight = filmstrip.getHeight() / juce::jmax (1, frameCount);
    // A strip with fewer frames than positions stays on its last frame instead of reading below
    // the image.
    const int frame = juce::jmin (GetWheelPosition(), frameCount - 1);
    const int w = filmstrip.getWidth();
    const int x = (getWidth() - w) / 2, y = (getHeight() - frameHeight) / 2;
    g.drawImage (filmstrip, x, y, w, frameHeight, 0, frame * frameHeight, w, frameHeight);
    if (isMouseOverOrDragging())
    {
        g.setColour (PaletteColour (Palette::lightInkColourId).withAlpha (0.1f));
        // The last argument fills the frame's alpha shape with the current colour, so the hover
        // tint covers the knob and not its transparent surround.
        g.drawImage (filmstrip, x, y, w, frameHeight, 0, frame * frameHeight, w, frameHeight, true);
    }
}

void VekInstrumentSelector::SetJog (float inValue)
{
    gui->SetValue (kParam_JogPress, inValue);
    jogHeld = inValue != 0.0f;
}

void VekInstrumentSelector::ReleaseHeldJog()
{
    // The flag makes repeated releases harmless: mouse-up, focus loss and the destructor can
    // follow one another and a single 0 is sent for each press.
    if (jogHeld)
        SetJog (0.0f);
}

// Both wheel parameters set the same position, so whichever changed last is the one shown. Other
// ids go to the base class.
void VekInstrumentSelector::ParameterChanged (int inId, float inValue)
{
    if (inId != kParam_JogTurn && inId != kParam_TuneOffset)
    {
        VekWheelEncoder::ParameterChanged (inId, inValue);
        return;
    }
    if (! std::isfinite (inValue))
        return;
    // The fraction is dropped before wrapping, so the result is whole. For example 2.9 gives 2,
    // kPositions gives 0, and -1 stays -1 after fmod and becomes kPositions - 1.
    const double wrapped = std::fmod (std::trunc (static_cast<double> (inValue)), static_cast<double> (kPositions));
    const int position = TableIndex (wrapped < 0.0 ? wrapped + kPositions : wrapped, kPositions);
    setValue (static_cast<double> (position) / kPositions, juce::dontSendNotification);
    repaint();
}

void VekInstrumentSelector::mouseDown (const juce::MouseEvent& e)
{
    // A Shift-click pushes at its release.
    if (e.mods.isShiftDown())
        return;
    // Marks a gesture begun without Shift. Drag and release go by this flag, so pressing Shift
    // halfway does not change the kind of gesture.
    plainGesture = true;
    lastY = e.position.y;
    if (PushesInWheelMode (gui))
        SetJog (1.0f);
    VekWheelEncoder::mouseDown (e);
}

void VekInstrumentSelector::mouseDrag (const juce::MouseEvent& e)
{
    if (! plainGesture)
        return;
    // Measured from the last step, not the last event, so small moves add up: three moves of 4
    // pixels step once, at 12. One event gives at most one step, so a jump of 25 pixels also moves
    // one position and the rest is dropped. Upward movement raises the value.
    const float moved = e.position.y - lastY;
    double value = getValue();
    if (moved > kStepDistance)
        value -= kStep;
    else if (moved < -kStepDistance)
        value += kStep;
    else
        return;
    setValue (value, juce::dontSendNotification);
    repaint();
    lastY = e.position.y;
    // Called directly because the value was set without notification. It therefore runs once per
    // step, even when the slider was already at the end of its range.
    sliderValueChanged (this);
}

void VekInstrumentSelector::mouseUp (const juce::MouseEvent& e)
{
    if (! plainGesture)
    {
        // Shift must still be down at the release; letting it go first cancels the push.
        if (e.mods.isShiftDown())
            PushWithShift();
        return;
    }
    // The press of the mouse-down is released whatever happened since (a
    // drag, a change of wheel mode, Shift pressed meanwhile): with a jog left
    // held the browser reads every later turn as a turn while held.
    plainGesture = false;
    ReleaseHeldJog();
    VekWheelEncoder::mouseUp (e);
}

void VekInstrumentSelector::PushWithShift()
{
    // The pads' select mode stands for the controller's Shift key, so the
    // push and its release both go out in it; the browser pairs a release
    // with its press by that mode.
    const float padMode = gui->GetParameter (kParam_PadMode);
    const bool otherMode = TruncatedInt (padMode, -1, 4, -1) != kSelectPadMode;
    if (otherMode)
        gui->SetValue (kParam_PadMode, static_cast<float> (kSelectPadMode), false);
    SetJog (1.0f);
    SetJog (0.0f);
    // Puts back the value as it was read, not its truncated form.
    if (otherMode)
        gui->SetValue (kParam_PadMode, padMode, false);
}

void VekInstrumentSelector::focusLost (FocusChangeType inCause)
{
    ReleaseHeldJog();
    VekWheelEncoder::focusLost (inCause);
}

//==============================================================================
namespace {

void SetEraseImages (ZuSwitchButton& ioButton, ZuGuiInterface* inGui)
{
    const std::array<int, 5> ids = KeyImages (kImage_EraseKey);
    const juce::Image normal = GetBodyImage (inGui, ids[0]), over = GetBodyImage (inGui, ids[1]), down = GetBodyImage (inGui, ids[2]),
                      on = GetBodyImage (inGui, ids[3]);
    auto pointer = [] (const juce::Image& inImage) { return inImage.isValid() ? &inImage : nullptr; };
    // The slots run normal, over, down, disabled, then the same four for the lit state. A null
    // leaves that state without an image of its own, and an image that failed to load is passed as
    // null too.
    const juce::Image* const set[8] = { pointer (normal), pointer (over), pointer (down), nullptr,
                                        pointer (on),     nullptr,        pointer (down), nullptr };
    ioButton.SetButtonImages (set);
}

const juce::Image* const kNoImages[8] = {};
} // namespace

VekEraseButton::VekEraseButton (ZuGuiInterface* inGui, int inParameterId) : ZuSwitchButton (inGui, -1, kNoImages)
{
    setName ("VekEraseButton");
    SetEraseImages (*this, gui);
    setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    // The light follows the erase mode the engine holds, never the click alone.
    setClickingTogglesState (false);
    setWantsKeyboardFocus (false);
    if (getWidth() == 0)
        setSize (40, 40);
    SetParameterId (inParameterId);
}

VekEraseButton::~VekEraseButton() { stopTimer(); }

// Any running erase mode is switched off first: 1 or 2 gives 0. From 0 the pad mode decides, 2 in
// select mode and 1 otherwise.
float VekEraseButton::GetClickedValue (float inCurrent) const
{
    if (TruncatedInt (inCurrent, -1, 3, 0) != 0)
        return 0.0f;
    return gui->GetParameter (kParam_PadMode) == static_cast<float> (kSelectPadMode) ? 2.0f : 1.0f;
}

void VekEraseButton::buttonClicked (juce::Button*)
{
    if (gui == nullptr || parameterId < 0)
        return;
    gui->SetValue (parameterId, GetClickedValue (gui->GetParameter (parameterId)));
}

void VekEraseButton::mouseDown (const juce::MouseEvent& e)
{
    ZuSwitchButton::mouseDown (e);
    startTimer (kHoldMs);
}

void VekEraseButton::mouseUp (const juce::MouseEvent& e)
{
    // A timer still running means the hold time has not passed, so the base class may finish the
    // click. The test has to come before stopTimer, which would make every release look like a
    // hold.
    if (isTimerRunning())
        ZuSwitchButton::mouseUp (e);
    else
        setState (juce::Button::buttonNormal); // the hold already acted: no click
    stopTimer();
}

void VekEraseButton::timerCallback()
{
    // One shot: stopping here is also what tells mouseUp that the hold has acted.
    stopTimer();
    if (gui != nullptr)
        gui->PostGuiMessage (kGuiMessage_COPY_MODE, new ZuGuiMessage (0, 0), true);
}

VekTovikEraseButton::VekTovikEraseButton (ZuGuiInterface* inGui, int inParameterId) : VekEraseButton (inGui, inParameterId)
{
    setName ("VekTovikEraseButton");
    // While the base constructor runs, virtual calls reach the base class's version, so the light
    // is set again here by this class's own rule.
    if (gui != nullptr && parameterId >= 0)
        ParameterChanged (parameterId, gui->GetParameter (parameterId));
}

// Ignores the pad mode and swaps between 0 and 1; a 2 set elsewhere becomes 1.
float VekTovikEraseButton::GetClickedValue (float inCurrent) const { return inCurrent == 1.0f ? 0.0f : 1.0f; }

void VekTovikEraseButton::ParameterChanged (int inId, float inValue)
{
    if (inId != parameterId)
    {
        ZuSwitchButton::ParameterChanged (inId, inValue); // the help label
        return;
    }
    // Lit for mode 1 alone, so mode 2 shows as off, in step with GetClickedValue, which turns a 2
    // into 1.
    setToggleState (inValue == 1.0f, juce::dontSendNotification);
}

} // namespace CORVANE_ZELKO_NUVO
