/*
 * Turns mouse gestures on knobs and sliders into parameter edits, and parameter changes into
 * control positions. User moves of the film-strip knob leave through its slider callbacks to the
 * GUI interface, bracketed by a begin and an end of gesture; engine values come in through
 * ParameterChanged. Positions set from code use dontSendNotification, so a value that is only
 * being shown is not sent back as an edit. A second subscription feeds the same ParameterChanged
 * as the main parameter. Thumb sliders take embedded art by name, the controller replica takes its
 * images from the registry.
 */
#include "gui/toolkit/vek_controls.h"

#include "gui/toolkit/editor_services.h"
#include "gui/toolkit/embedded_art.h"
#include "gui/toolkit/image_ids.h"
#include "gui/toolkit/image_resource_registry.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "services/zu_gui_message.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kEncoderImageId = kImage_Encoder;
constexpr int kWheelImageId = kImage_Wheel;

// The size starts at 0, so a lookup that leaves it untouched yields an image the slider's decode
// step rejects.
VekThumbSlider::ImageData Named (const char* inName)
{
    int size = 0;
    const unsigned char* data = FindEmbeddedArt (inName, size);
    return { data, size };
}

struct RegistryData
{
    const void* data;
    int size;
};

// Looks the data and its size up with the same skin and layout, since the two must describe one
// image. The result reflects the skin and layout at the time of the call.
RegistryData RegistryImage (ZuGuiInterface* inGui, int inId)
{
    auto* registry = ImageResourceRegistry::GetInstance();
    const int skin = inGui->GetSkinIndex(), layout = inGui->GetControllerLayout();
    return { registry->GetImageData (inId, skin, layout), registry->GetImageSize (inId, skin, layout) };
}
} // namespace

void ShowMotionMenu (ZuGuiInterface* inGui, int inParameterId, juce::Component* inTarget)
{
    auto* editor = GetEditorServices (inGui);
    // Without editor services the motion counts as off and the menu offers to enable it.
    const bool on = editor != nullptr && editor->IsHWItemLit (inParameterId);
    juce::PopupMenu menu;
    menu.addItem (2, on ? "Disable motion" : "Enable motion");
    menu.addItem (1, "Edit motion");
    // The menu returns at once and the callback runs later, so inGui must still be valid when the
    // user chooses. The on state is the one read at opening, matching the label the user saw. A
    // dismissed menu gives 0 and posts nothing.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (inTarget).withMousePosition(), [inGui, inParameterId, on] (int inResult) {
        if (inResult != 1 && inResult != 2)
            return;
        auto* message = new ZuGuiMessage (0, 3);
        // Menu id 1 (edit) becomes choice 0, and id 2 (enable or disable) becomes choice 1.
        message->GetInts()[0] = inResult - 1;
        message->GetInts()[1] = inParameterId;
        message->GetInts()[2] = on ? 1 : 0;
        inGui->PostGuiMessage (kGuiMessage_MOTION, message, true);
    });
}

// --- VekKnob -------------------------------------------------------------------

VekKnob::VekKnob (ZuGuiInterface* inGui, int16_t inParameterId) : ZuKnob (inGui, inParameterId), secondSubscription (inGui, this)
{
    if (inParameterId >= 0)
        setValue (gui->GetParameter (inParameterId), juce::dontSendNotification);
}

VekKnob::~VekKnob() = default;

void VekKnob::SetSecondaryParameterId (int inId)
{
    // Drops the old parameter first; otherwise it would go on moving the knob alongside the new
    // one. A negative id leaves the knob without a second parameter.
    secondSubscription.Reset();
    secondParameterId = inId;
    if (inId >= 0)
        secondSubscription.Add (inId);
}

void VekKnob::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        // The second parameter only decides whether there is a menu; the menu itself acts on the
        // main parameter.
        if (secondParameterId != -1)
            ShowMotionMenu (gui, parameterId, this);
        return;
    }
    ZuKnob::mouseDown (e);
}

// Right-button drags and releases are held back because mouseDown never passed the matching press
// to the base class.
void VekKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        ZuKnob::mouseDrag (e);
}

void VekKnob::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        ZuKnob::mouseUp (e);
}

// --- thumb sliders ----------------------------------------------------------------

VekThumbSlider::VekThumbSlider (ZuGuiInterface* inGui, int16_t inParameterId, ImageData inPressed, ImageData inNormal, ImageData inOver)
    : VekKnob (inGui, inParameterId)
{
    // Absent or empty art becomes an invalid image, which paint skips, so such a slider draws
    // nothing.
    auto decode = [] (ImageData d) { return d.data != nullptr && d.size > 0 ? juce::ImageCache::getFromMemory (d.data, d.size) : juce::Image(); };
    thumbPressedImage = decode (inPressed);
    thumbImage = decode (inNormal);
    thumbOverImage = decode (inOver);
}

float VekThumbSlider::GetThumbCentreY() const
{
    // The const_cast is needed because JUCE's valueToProportionOfLength is not const. At height
    // 200 the thumb travels 160 pixels: proportion 0.25 gives 160 * 0.75 + 20 = 140.
    const double p = const_cast<VekThumbSlider*> (this)->valueToProportionOfLength (getValue());
    return static_cast<float> ((getHeight() - 40) * (1.0 - p) + 20.0);
}

void VekThumbSlider::paint (juce::Graphics& g)
{
    // Pressed wins over hovered, so the thumb keeps its pressed look during a drag even when the
    // mouse leaves the slider.
    const juce::Image& image = isMouseButtonDown() ? thumbPressedImage : isMouseOver() ? thumbOverImage : thumbImage;
    if (! image.isValid())
        return;
    g.setOpacity (1.0f);
    g.drawImageAt (image, 0, static_cast<int> (GetThumbCentreY() - image.getHeight() * 0.5f));
}

VekFxDryWetSlider::VekFxDryWetSlider (ZuGuiInterface* inGui)
    : VekThumbSlider (inGui, -1, Named ("fx_thumb_down"), Named ("fx_thumb_normal"), Named ("fx_thumb_over"))
{
}

VekMixerVolumeSlider::VekMixerVolumeSlider (ZuGuiInterface* inGui, int16_t inParameterId)
    : VekThumbSlider (inGui, inParameterId, Named ("mixer_thumb_down"), Named ("mixer_thumb_normal"), Named ("mixer_thumb_over"))
{
}

// --- VekBKnob ---------------------------------------------------------------------

VekBKnob::VekBKnob (ZuGuiInterface* inGui, int16_t inParameterId, const void* inImageData, int inImageSize, int inFrameCount,
                    int inSecondParameterId, bool inDragFlag)
    : ZuBKnob (inGui, inParameterId, inImageData, inImageSize, inFrameCount),
      secondParameterId (inSecondParameterId), dragFlag (inDragFlag), secondSubscription (inGui, this)
{
    if (secondParameterId >= 0)
        secondSubscription.Add (secondParameterId);
    // The skew is still 1 at this point. Setting it later does not move the slider, so the caller
    // must then set the value again for the position to fit.
    if (inParameterId >= 0)
        SetNormalisedValue (gui->GetParameter (inParameterId));
    // The strip's width serves for both sides, as a frame is taken to be square.
    setSize (filmstrip.getWidth(), filmstrip.getWidth());
}

VekBKnob::~VekBKnob() = default;

void VekBKnob::SetSecondaryParameterId (int inId)
{
    secondSubscription.Reset();
    secondParameterId = inId;
    if (inId >= 0)
        secondSubscription.Add (inId);
}

void VekBKnob::SetParameterId (int inId)
{
    ZuKnob::SetParameterId (inId);
    // An unbound knob rests at the position for 0.5. The second parameter is left as it was.
    SetNormalisedValue (inId < 0 ? 0.5 : gui->GetParameter (inId));
}

// Raises the value to 1 / skew and spreads it over the slider's range. With skew 0.3 and a range
// of 0 to 1, 0.5 lands at about 0.099. Zero and below bypass the logarithm, which has no finite
// result there.
double VekBKnob::ValueFromNormalised (double inValue) const
{
    if (skew == 1.0)
        return inValue;
    const double x = inValue > 0.0 ? std::exp (std::log (inValue) / skew) : inValue;
    return getMinimum() + (getMaximum() - getMinimum()) * x;
}

// Undoes ValueFromNormalised on a range of 0 to 1: with skew 0.3, position 0.099 gives 0.5 again.
// A maximum of 0 is replaced by 1 to avoid dividing by zero.
double VekBKnob::GetMappedValue() const
{
    const double maximum = getMaximum() != 0.0 ? getMaximum() : 1.0;
    const double n = getValue() / maximum;
    if (skew == 1.0)
        return n * maximum;
    return std::pow ((n - getMinimum()) / (getMaximum() - getMinimum()), skew);
}

void VekBKnob::SetNormalisedValue (double inValue) { setValue (ValueFromNormalised (inValue), juce::dontSendNotification); }

void VekBKnob::ParameterChanged (int inId, float inValue)
{
    // The shortcut parameter's value is not a knob position, so it goes to the base class. Any
    // other id, main or second parameter, moves the knob. The -1 test keeps an unset shortcut id
    // from matching.
    if (inId == shortcutVisibilityParameterId && inId != -1)
    {
        ZuKnob::ParameterChanged (inId, inValue);
        return;
    }
    // Neither the parameter's echo nor its motion lane's moves a knob under
    // the hand: the gesture ends on the value the user set, not on an older
    // one the engine told meanwhile.
    if (! mouseIsDown)
        SetNormalisedValue (inValue);
}

void VekBKnob::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    if (e.mods.isRightButtonDown())
    {
        if (secondParameterId != -1)
            ShowMotionMenu (gui, parameterId, this);
        return;
    }
    // Set before the learn branch, so incoming values are held off until release for a learn click
    // too. They are dropped, not queued.
    mouseIsDown = true;
    if (IsCtrlLearnClick (e))
    {
        gui->ShowMidiCcBubble (parameterId, this);
        return;
    }
    if (IsSettingOn ("CvnEditShowPopupOnClic"))
        gui->ShowParameterBubble (parameterId, this);
    hoverStartTime = 0;
    // The gesture opens before the slider sees the press, because JUCE's mouseDown can already
    // start the drag and change the value.
    if (parameterId >= 0)
        gui->BeginGesture (parameterId, static_cast<float> (GetMappedValue()));
    gestureActive = true;
    juce::Slider::mouseDown (e);
}

void VekBKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (isEnabled() && ! e.mods.isRightButtonDown())
        ZuKnob::mouseDrag (e);
}

void VekBKnob::mouseUp (const juce::MouseEvent& e)
{
    if (! isEnabled() || e.mods.isRightButtonDown())
        return;
    mouseIsDown = false;
    gui->HideParameterBubble();
    // A learn click returns before gestureActive is set, so its release ends no gesture that was
    // never begun.
    if (gestureActive && parameterId >= 0)
        gui->EndGesture (parameterId, static_cast<float> (GetMappedValue()));
    gestureActive = false;
    juce::Slider::mouseUp (e);
}

void VekBKnob::mouseEnter (const juce::MouseEvent& e)
{
    if (isEnabled())
        ZuKnob::mouseEnter (e);
}

void VekBKnob::mouseExit (const juce::MouseEvent& e)
{
    if (isEnabled())
        ZuKnob::mouseExit (e);
}

void VekBKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (isEnabled())
        ZuKnob::mouseWheelMove (e, wheel);
}

// Sends each user move with the notice Neither; the drag callbacks below send the value again at
// both ends of a drag, with notices that depend on dragFlag.
void VekBKnob::sliderValueChanged (juce::Slider*)
{
    if (parameterId < 0)
        return;
    double mapped = getValue() / (getMaximum() != 0.0 ? getMaximum() : 1.0);
    // The same mapping as GetMappedValue, except that the position is rounded to float before the
    // power.
    if (skew != 1.0)
        mapped = std::pow ((static_cast<double> (static_cast<float> (mapped)) - getMinimum()) / (getMaximum() - getMinimum()), skew);
    else
        mapped *= getMaximum();
    gui->SetValue (parameterId, static_cast<float> (mapped), true, EditNotice::Neither());
}

void VekBKnob::sliderDragStarted (juce::Slider*)
{
    if (parameterId >= 0)
        gui->SetValue (parameterId, static_cast<float> (GetMappedValue()), true, EditNotice::ControllerOnlyIf (dragFlag));
}

void VekBKnob::sliderDragEnded (juce::Slider*)
{
    if (parameterId >= 0)
        gui->SetValue (parameterId, static_cast<float> (GetMappedValue()), true, EditNotice::HostOnlyIf (dragFlag));
}

VekMixerKnob::VekMixerKnob (ZuGuiInterface* inGui, int16_t inParameterId, const void* inImageData, int inImageSize,
                            int inSecondParameterId, bool inDragFlag)
    : VekBKnob (inGui, inParameterId, inImageData, inImageSize, 65, inSecondParameterId, inDragFlag)
{
    if (inParameterId >= 0)
        SetNormalisedValue (gui->GetParameter (inParameterId));
    setSize (filmstrip.getWidth(), filmstrip.getWidth());
}

// --- controller replica -------------------------------------------------------------

VekEncoder::VekEncoder (ZuGuiInterface* inGui, int16_t inParameterId, bool inDragFlag, int inSecondParameterId)
    : VekBKnob (inGui, inParameterId, RegistryImage (inGui, kEncoderImageId).data, RegistryImage (inGui, kEncoderImageId).size, 65,
                inSecondParameterId, inDragFlag)
{
    lookSubscription = ParameterSubscription (gui, this, { kParam_AlternateLook });
}

VekEncoder::~VekEncoder() = default;

// A look change must return here: the base class takes the value of nearly any id as a knob
// position, so passing it on would turn the encoder.
void VekEncoder::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_AlternateLook)
    {
        SetFilmstrip (ImageResourceRegistry::GetInstance()->GetImage (kEncoderImageId, gui->GetSkinIndex(), gui->GetControllerLayout()));
        repaint();
        return;
    }
    VekBKnob::ParameterChanged (inId, inValue);
}

// Built directly on the film-strip base, so the wheel has no skew, no second parameter and no
// motion menu from VekBKnob; the parameter value is the slider position.
VekWheelEncoder::VekWheelEncoder (ZuGuiInterface* inGui, int16_t inParameterId, int inFrameCount)
    : ZuBKnob (inGui, inParameterId, RegistryImage (inGui, kWheelImageId).data, RegistryImage (inGui, kWheelImageId).size, inFrameCount)
{
    if (inParameterId >= 0)
        setValue (gui->GetParameter (inParameterId), juce::dontSendNotification);
    setSize (filmstrip.getWidth(), filmstrip.getWidth());
}

// --- VekLcdTextButton ------------------------------------------------------------------

VekLcdTextButton::VekLcdTextButton (const juce::String& inName, bool inSmallFont) : juce::Button (inName), smallFont (inSmallFont) {}

void VekLcdTextButton::paintButton (juce::Graphics& g, bool inOver, bool inDown)
{
    // Without a look-and-feel instance the button still draws, with text height 11 and the
    // palette's colours.
    auto* lf = VekLookAndFeel::GetInstance();
    const float height = smallFont ? 10.0f : static_cast<float> (lf != nullptr ? lf->GetTextHeight() : 11);
    const juce::Colour background = lf != nullptr ? lf->backgroundColour : PaletteColour (Palette::toolkitBackgroundColourId);
    const juce::Colour text = lf != nullptr ? lf->textColour : PaletteColour (Palette::toolkitTextColourId);
    juce::Colour fill = background, ink = text;
    // Disabled is tested first, so a button that is on but disabled shows faded text on the normal
    // background instead of inverted colours.
    if (! isEnabled())
        ink = text.withMultipliedAlpha (0.5f);
    else if (inDown || getToggleState())
        std::swap (fill, ink);
    g.setColour (fill);
    g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (getWidth()), static_cast<float> (getHeight()), 4.0f);
    g.setColour (ink);
    VekLookAndFeel::DrawRoundedFrame (g, 0, 0, getWidth(), getHeight(), inOver ? 3.0f : 1.0f);
    g.setFont (juce::Font (height));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

} // namespace CORVANE_ZELKO_NUVO
