/*
 * Builds the mixer's channel strips and keeps their controls in step with the gui's parameters.
 * VekSlice holds what the strips share: meters, labels, volume, mute and solo, and effect buttons;
 * the instrument, return and master strips add their own controls and texts on top. One channel
 * number, kept as track, selects the parameters by offset and the effect slots at the
 * FXEditorListener. SetPreset runs the base part first, which asks that listener for each slot's
 * effect, and then reads the levels from the parameters. Later changes arrive through
 * subscriptions, and a strip state message switches between the full and the shortened strip.
 */
#include "gui/views/vek_mixer_strips.h"

#include "engine/program/effect_catalogue.h"
#include "gui/editors/vek_effect_widgets.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/embedded_art.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "kernel/current_instrument.h"
#include "services/vek_parameter_handler.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace fx = effect_catalogue;

namespace {
// The one effect type whose availability also depends on its own parameter; see IsUnavailable.
constexpr int kDistortionType = 32;
constexpr int kStripWidth = 35, kStripHeight = 375;
const juce::Colour kSelectedLabelColour (Palette::Default (Palette::accentColourId));
const juce::Colour kLabelColour (Palette::Default (Palette::skinColourId));

ZuSwitchButton::ImageData Art (const char* inName)
{
    int size = 0;
    const unsigned char* data = FindEmbeddedArt (inName, size);
    return { data, size };
}

// The knob is created with id -1 and bound to its real parameter last, after its range and skew
// have been set. The caller owns the result.
std::unique_ptr<VekMixerKnob> MakeKnob (ZuGuiInterface* inGui, int inParameter, int inMotion, double inSkew)
{
    const auto strip = Art ("tb_click_knob");
    auto knob = std::make_unique<VekMixerKnob> (inGui, static_cast<int16_t> (-1), strip.data, strip.size, inMotion, false);
    knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob->setRange (0.0, 1.0, 0.001);
    knob->skew = inSkew;
    knob->SetParameterId (inParameter);
    return knob;
}

// A bounded whole number from a parameter value.
int WholeValue (float inValue, int inMinimum, int inMaximum)
{
    // This test has to come before the cast, since a not-a-number or infinite float has no int
    // value. Finite values are truncated and then limited: with bounds 0 and 15, 3.7 gives 3 and
    // 20 gives 15.
    if (! std::isfinite (inValue))
        return inMinimum;
    return juce::jlimit (inMinimum, inMaximum, static_cast<int> (inValue));
}
} // namespace

// The bypass switch lies ten ids after the slot's base, so a base of 200 gives 210. A result of 0
// stands for no bypass parameter, and the VekFXButton constructor tests for it before subscribing.
int GetFxBypassParameterId (int inChannel, int inSlot)
{
    const int base = fx::GetEffectParamIdBase (inChannel, inSlot, true);
    return base > 0 ? base + 10 : 0;
}

// --- meters and labels -----------------------------------------------------------

void VekMixerMeter::paint (juce::Graphics& g)
{
    g.fillAll (PaletteColour (Palette::darkInkColourId));
    // A level of zero or less leaves just the dark ground.
    const float level = GetLevel();
    if (level <= 0.0f)
        return;
    const int h = getHeight();
    // Levels above 1 fill the whole meter. At a height of 115 a level of 0.5 gives 57 pixels,
    // drawn from y 58 downwards.
    const int filled = static_cast<int> (static_cast<float> (h) * juce::jmin (1.0f, level));
    // The gradient spans the full height rather than the filled part, so a colour belongs to a
    // fixed level: the hot end shows only when the bar nears the top. Orange sits a fifth of the
    // way down, at y 23 for a height of 115.
    juce::ColourGradient gradient (PaletteColour (Palette::meterHotColourId), 0.0f, 0.0f, PaletteColour (Palette::valueColourId), 0.0f,
                                   static_cast<float> (h), false);
    gradient.addColour (0.2, kOrangeColour);
    g.setGradientFill (gradient);
    g.fillRect (0, h - filled, getWidth(), filled);
}

VekDoubleClickableLabel::VekDoubleClickableLabel (ZuGuiInterface* inGui, int inChannel, const juce::String& inText)
    : juce::Label ({}, inText), gui (inGui), channel (inChannel)
{
    setFont (juce::Font (11.0f));
    setJustificationType (juce::Justification::centred);
    // A long text is squeezed to half its width before JUCE shortens it.
    setMinimumHorizontalScale (0.5f);
    setBorderSize ({ 1, 0, 1, 0 });
    setColour (juce::Label::textColourId, kLabelColour);
    setInterceptsMouseClicks (false, false); // a click reaches the strip, which selects
}

// --- effect button -----------------------------------------------------------------

VekFXButton::VekFXButton (ZuGuiInterface* inGui, FXEditorListener* inListener, int inChannel, int inSlot, const juce::String& inText)
    : VekDraggableImageButton (inGui, 4, static_cast<uint8_t> (inSlot), inText, FlatButtonImages (33, 17, kOrangeColour).pointers),
      listener (inListener), channel (inChannel), slot (inSlot), bypassId (GetFxBypassParameterId (inChannel, inSlot))
{
    setButtonText (inText);
    // A click must not flip the light, which shows whether the effect is running. The strip
    // listens for the click and passes it on as a selection.
    setClickingTogglesState (false);
    // A slot whose bypass id is 0 has nothing to listen to.
    if (bypassId > 0)
        bypassSubscription = ParameterSubscription (gui, this, { bypassId });
    if (listener != nullptr)
    {
        type = listener->GetFxType (channel, slot);
        setToggleState (listener->IsFxActive (channel, slot) && type != kNoEffectType, juce::dontSendNotification);
    }
}

VekFXButton::~VekFXButton() = default;

// The button lights only when the slot is active, holds a real effect and the bypass for all
// effects is zero. The type is stored first because the light and IsUnavailable both read it.
void VekFXButton::SetEffect (const juce::String& inName, int inType, bool inActive)
{
    setButtonText (inName);
    type = inType;
    setToggleState (inActive && type != kNoEffectType && gui->GetParameter (kParam_BypassAllEffects) == 0.0f,
                    juce::dontSendNotification);
    repaint();
}

// Works out the light from the stored type and the current parameters, without asking the
// listener. Bypass values are inverted: zero means the effect runs.
void VekFXButton::RefreshLight()
{
    const bool on = type != kNoEffectType && gui->GetParameter (bypassId) == 0.0f
                    && gui->GetParameter (kParam_BypassAllEffects) == 0.0f;
    setToggleState (on, juce::dontSendNotification);
    repaint();
}

bool VekFXButton::IsUnavailable() const
{
    // The exclusion by channel is checked first and holds for any type, so the parameter is read
    // just for the one special type.
    if (fx::IsEffectTypeExcluded (type, channel))
        return true;
    if (type != kDistortionType)
        return false;
    // The parameter is scaled and truncated, so a small band of values matches: 0.00015 gives 2.44
    // and thus 2, while 0.0002 gives 3.25 and does not match.
    const float first = gui->GetParameter (fx::GetEffectParamIdBase (channel, slot, true) + 1);
    return std::isfinite (first) && static_cast<int> (first * 16256.0f) == 2;
}

void VekFXButton::ParameterChanged (int inId, float inValue)
{
    // For its own bypass the button uses the value delivered with the change instead of reading it
    // back. Other ids go on to the base class, which must keep receiving them.
    if (inId == bypassId)
    {
        setToggleState (inValue == 0.0f && type != kNoEffectType && gui->GetParameter (kParam_BypassAllEffects) == 0.0f,
                        juce::dontSendNotification);
        repaint();
        return;
    }
    VekDraggableImageButton::ParameterChanged (inId, inValue);
}

void VekFXButton::paintOverChildren (juce::Graphics& g)
{
    g.setColour (PaletteColour (Palette::darkInkColourId));
    // Without a look and feel instance the text falls back to a plain font.
    juce::Font font = VekLookAndFeel::GetInstance() != nullptr ? VekLookAndFeel::GetInstance()->GetSkinFont() : juce::Font (10.0f);
    g.setFont (font.withHeight (10.0f));
    g.drawFittedText (getButtonText(), 0, -2, getWidth(), getHeight(), juce::Justification::centred, 1, 0.7f);
    // Drawn after the text, so the half transparent warning colour tints the face and the caption
    // together.
    if (IsUnavailable())
        g.fillAll (PaletteColour (Palette::warningColourId).withAlpha (0.5f));
}

// --- output routing button ---------------------------------------------------------

VekOutputSelectButton::VekOutputSelectButton (ZuGuiInterface* inGui, int inInstrument)
    : VekSwitchButton ("Output", FlatButtonImages (33, 15, kCyanColour).pointers), gui (inGui), instrument (inInstrument)
{
    // The lit state means routed away from Master and is set by Refresh, so a click must not
    // toggle it; the click opens the strip's menu instead.
    setClickingTogglesState (false);
    parameterSubscription = ParameterSubscription (gui, this, { kParam_FirstAuxOutputPair + instrument, kParam_HostBinding });
    Refresh();
}

VekOutputSelectButton::~VekOutputSelectButton() = default;

void VekOutputSelectButton::Refresh()
{
    // The stored value counts from 0 but the captions from 1: 0 shows Master unlit, 1 shows Out 2
    // lit and 15 shows Out 16.
    const int a = WholeValue (gui->GetParameter (kParam_FirstAuxOutputPair + instrument), 0, 15);
    setButtonText (a == 0 ? juce::String ("Master") : "Out " + juce::String (a + 1));
    setToggleState (a >= 1, juce::dontSendNotification);
    // A host binding of exactly 1 disables the button, which is why the constructor subscribes to
    // that parameter as well.
    setEnabled (gui->GetParameter (kParam_HostBinding) != 1.0f);
    repaint();
}

void VekOutputSelectButton::ParameterChanged (int inId, float)
{
    if (inId == kParam_FirstAuxOutputPair + instrument || inId == kParam_HostBinding)
        Refresh();
}

void VekOutputSelectButton::paintOverChildren (juce::Graphics& g)
{
    g.setColour (PaletteColour (Palette::darkInkColourId));
    juce::Font font = VekLookAndFeel::GetInstance() != nullptr ? VekLookAndFeel::GetInstance()->GetSkinFont() : juce::Font (10.0f);
    g.setFont (font.withHeight (10.0f));
    // Inside the key's rim: "Master" is squeezed rather than cut at its ends.
    g.drawFittedText (getButtonText(), 3, -1, getWidth() - 6, getHeight(), juce::Justification::centred, 1, 0.5f);
}

// --- strip base --------------------------------------------------------------------

VekSlice::VekSlice (ZuGuiInterface* inGui, FXEditorListener* inListener, VekTimer* inBlinkTimer, VekTimer* inSecondTimer,
                    int inChannel, int inSlotCount)
    : VekMuteSoloButtonHandler (inGui, static_cast<uint8_t> (inChannel), inBlinkTimer, inSecondTimer),
      listener (inListener), topLabel (inGui, inChannel, {}), bottomLabel (inGui, inChannel, {})
{
    // The shared look and feel is not owned here and is detached again in the destructor, as JUCE
    // requires before either side goes away.
    setLookAndFeel (VekMixerLookAndFeel::GetInstance());
    setOpaque (false);
    addAndMakeVisible (leftMeter);
    addAndMakeVisible (rightMeter);
    addAndMakeVisible (topLabel);
    addAndMakeVisible (bottomLabel);
    // Channels 0 to 17, the instruments and the returns, use consecutive level parameters; higher
    // channels get id 0.
    const int volumeId = inChannel < 16 ? kParam_FirstLevel + inChannel : inChannel < 18 ? kParam_FirstLevel + inChannel : 0;
    volume = std::make_unique<VekMixerVolumeSlider> (inGui, static_cast<int16_t> (volumeId));
    volume->setSliderStyle (juce::Slider::LinearVertical);
    volume->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    volume->setRange (0.0, 1.0, 0.001);
    // More travel near the top, where a mix is set.
    volume->setSkewFactor (1.7);
    volume->SetParameterId (volumeId);
    // The secondary motion parameter is set for the sixteen instrument channels alone.
    if (inChannel < 16)
        volume->SetSecondaryParameterId (kParam_FirstLevelMotion + inChannel);
    addAndMakeVisible (*volume);
    for (int s = 0; s < inSlotCount; ++s)
    {
        // A single slot is captioned FX; with two slots they read FX 1 and FX 2.
        const juce::String text = inSlotCount == 1 ? juce::String ("FX") : "FX " + juce::String (s + 1);
        auto button = std::make_unique<VekFXButton> (inGui, inListener, inChannel, s, text);
        button->addListener (this);
        addAndMakeVisible (*button);
        fxButtons.push_back (std::move (button));
    }
    // Subscribed after the children exist, because the handlers work on the effect buttons, the
    // volume slider and the bottom label.
    messageSubscription = GuiMessageSubscription (gui, this, { kGuiMessage_STRIP_STATE });
    parameterSubscription = ParameterSubscription (gui, this, { kParam_BypassAllEffects });
    // The size change lays out the base part. During this constructor a virtual call still
    // resolves to VekSlice, so a derived strip has to lay out its own controls afterwards.
    setSize (kStripWidth, kStripHeight);
}

VekSlice::~VekSlice() { setLookAndFeel (nullptr); }

void VekSlice::SetPreset (CorvanePreset* inPreset)
{
    preset = inPreset;
    RefreshFxButtons();
}

// Without a listener the buttons keep their present text, type and light.
void VekSlice::RefreshFxButtons()
{
    if (listener == nullptr)
        return;
    for (int s = 0; s < GetFxSlotCount(); ++s)
    {
        // The returns are one slot each: return 2 is channel 17, slot 0.
        fxButtons[static_cast<size_t> (s)]->SetEffect (listener->GetFxName (track, s), listener->GetFxType (track, s),
                                                        listener->IsFxActive (track, s));
    }
}

// The effect window covers the lower part, so what the base owns there is hidden, and the repaint
// draws the shorter panel. VekInstrumentSlice adds mute and solo to this.
void VekSlice::UpdateForFxWindow()
{
    bottomLabel.setVisible (! fxWindowOpen);
    volume->setVisible (! fxWindowOpen);
    repaint();
}

// A repaint is enough, because paint also hands the label colours on.
void VekSlice::SetSelected (bool inSelected)
{
    if (selected == inSelected)
        return;
    selected = inSelected;
    repaint();
}

void VekSlice::MeterDecayTick()
{
    leftMeter.DecayTick();
    rightMeter.DecayTick();
}

void VekSlice::SetMeterLevels (int8_t inLeftDb, int8_t inRightDb)
{
    leftMeter.SetLevelDb (inLeftDb);
    rightMeter.SetLevelDb (inRightDb);
}

void VekSlice::SetMetersVisible (bool inVisible)
{
    leftMeter.setVisible (inVisible);
    rightMeter.setVisible (inVisible);
}

void VekSlice::ParameterChanged (int inId, float inValue)
{
    if (inId != kParam_BypassAllEffects)
        return;
    // With the bypass for all effects on, each light goes out. Once it is off again, a slot's own
    // bypass decides; a slot without an effect is left untouched, so it stays dark rather than
    // lighting up.
    for (auto& button : fxButtons)
    {
        if (inValue != 0.0f)
            button->setToggleState (false, juce::dontSendNotification);
        else if (gui->GetParameter (button->GetBypassId()) != 0.0f)
            button->setToggleState (false, juce::dontSendNotification);
        else if (button->GetType() != kNoEffectType)
            button->setToggleState (true, juce::dontSendNotification);
        button->repaint();
    }
}

void VekSlice::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    // The first integer is read only after the message is known to carry one; any value but zero
    // means the effect window is open.
    if (inType != kGuiMessage_STRIP_STATE || inMessage == nullptr || inMessage->GetIntCount() < 1)
        return;
    fxWindowOpen = inMessage->GetInt (0) != 0;
    UpdateForFxWindow();
}

void VekSlice::buttonClicked (juce::Button* inButton)
{
    // The button's position in the list is its slot number. A button that is not in the list falls
    // through without effect.
    for (int s = 0; s < GetFxSlotCount(); ++s)
        if (inButton == fxButtons[static_cast<size_t> (s)].get() && listener != nullptr)
        {
            listener->SelectFx (track, s);
            return;
        }
}

juce::Colour VekSlice::LabelColour() const { return selected ? kSelectedLabelColour : kLabelColour; }

void VekSlice::paint (juce::Graphics& g)
{
    // The strip's panel from y 14 down; shorter while the effect window covers the lower part.
    const float bottom = fxWindowOpen ? 210.0f : static_cast<float> (getHeight());
    // The half pixel offsets put the one pixel outline on pixel centres. The panel ends at 209.5
    // when shortened and at 374.5 at the full height of 375.
    juce::Rectangle<float> area (0.5f, 14.5f, static_cast<float> (getWidth()) - 1.0f, bottom - 15.0f);
    const juce::Colour top = selected ? PaletteColour (Palette::mixerStripSelectedColourId) : PaletteColour (Palette::mixerStripColourId);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, area.getY(), PaletteColour (Palette::mixerStripBottomColourId), 0.0f, area.getBottom(), false));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour ((selected ? kOrangeColour : kPaleBlueColour).withAlpha (0.45f));
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
    const juce::Colour labels = LabelColour();
    // Setting colours while painting does not loop: JUCE reports a colour change only if the
    // stored value differs, so a repeated paint triggers nothing new.
    topLabel.setColour (juce::Label::textColourId, labels);
    bottomLabel.setColour (juce::Label::textColourId, labels);
}

void VekSlice::resized()
{
    topLabel.setBounds (0, -2, getWidth(), 15);
    // Slots are 19 pixels apart, at 176 and 195, which leaves the second one above the solo and
    // mute row at 216.
    for (int k = 0; k < GetFxSlotCount(); ++k)
        fxButtons[static_cast<size_t> (k)]->setTopLeftPosition (1, 176 + 19 * k);
    soloButton->setTopLeftPosition (1, 216);
    muteButton->setTopLeftPosition (17, 216);
    // The cast truncates before the sign is turned: at a width of 35, -17.5 becomes -17, then 17,
    // and the slider starts at x 15, just right of the meters that end at 13.
    volume->setBounds (-static_cast<int> (getWidth() * -0.5) - 2, 236, 24, 130);
    leftMeter.setBounds (2, 241, 4, 115);
    rightMeter.setBounds (9, 241, 4, 115);
    bottomLabel.setBounds (0, 357, getWidth(), 20);
}

// --- instrument strip --------------------------------------------------------------

VekInstrumentSlice::VekInstrumentSlice (ZuGuiInterface* inGui, FXEditorListener* inListener, VekTimer* inBlinkTimer,
                                        VekTimer* inSecondTimer, int inInstrument)
    : VekSlice (inGui, inListener, inBlinkTimer, inSecondTimer, inInstrument, 2)
{
    setName ("VekInstrumentSlice");
    topLabel.setText (juce::String (inInstrument + 1), juce::dontSendNotification);
    pan = MakeKnob (inGui, kParam_FirstPan + inInstrument, kParam_FirstPanMotion + inInstrument, 1.0);
    send1 = MakeKnob (inGui, kParam_FirstSend1 + inInstrument, kParam_FirstSend1Motion + inInstrument, 0.3);
    send2 = MakeKnob (inGui, kParam_FirstSend2 + inInstrument, kParam_FirstSend2Motion + inInstrument, 0.3);
    output = std::make_unique<VekOutputSelectButton> (inGui, inInstrument);
    output->addListener (this);
    for (juce::Component* c : std::initializer_list<juce::Component*> { pan.get(), send1.get(), send2.get(), output.get() })
        addAndMakeVisible (*c);
    // Set without notification, so showing the stored level is not reported as a user's edit.
    volume->setValue (gui->GetParameter (kParam_FirstLevel + inInstrument), juce::dontSendNotification);
    // Needed because the base constructor's layout could not reach the knobs and the output
    // button, which did not exist yet.
    resized();
}

VekInstrumentSlice::~VekInstrumentSlice() = default;

void VekInstrumentSlice::SetPreset (CorvanePreset* inPreset)
{
    VekSlice::SetPreset (inPreset);
    // Kind 0 stands when the preset is null or not a VekPreset, and the bottom label then shows
    // the short name for that kind.
    int kind = 0;
    if (auto* instruments = dynamic_cast<VekPreset*> (inPreset))
        kind = GetDrumCategoryOfAttribute (instruments->GetInstrumentAttribute (track, kDrumKey));
    bottomLabel.setText (GetDrumCategoryShortName (kind), juce::dontSendNotification);
    SetPanValue (gui->GetParameter (kParam_FirstPan + track));
    SetVolumeValue (gui->GetParameter (kParam_FirstLevel + track));
    SetSend1Value (gui->GetParameter (kParam_FirstSend1 + track));
    SetSend2Value (gui->GetParameter (kParam_FirstSend2 + track));
    output->Refresh();
}

void VekInstrumentSlice::UpdateForFxWindow()
{
    // Mute and solo sit at y 216, below the shortened panel's end at 210, so they are hidden while
    // the effect window is open.
    muteButton->setVisible (! fxWindowOpen);
    soloButton->setVisible (! fxWindowOpen);
    VekSlice::UpdateForFxWindow();
}

void VekInstrumentSlice::buttonClicked (juce::Button* inButton)
{
    if (inButton == output.get())
    {
        ShowOutputMenu();
        return;
    }
    VekSlice::buttonClicked (inButton);
}

void VekInstrumentSlice::ShowOutputMenu()
{
    juce::PopupMenu menu;
    const int current = WholeValue (gui->GetParameter (kParam_FirstAuxOutputPair + track), 0, 15);
    // Ids start at 1 because JUCE returns 0 for a dismissed menu. The stored value is the id less
    // one, so Out 2 has id 2 and stores 1.
    for (int id = 1; id <= 16; ++id)
        menu.addItem (id, id == 1 ? juce::String ("Master") : "Out " + juce::String (id), true, id - 1 == current);
    // The menu returns at once and answers later, when the strip may already be gone; the pointer
    // then reads as null and the choice is dropped.
    juce::Component::SafePointer<VekInstrumentSlice> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (output.get()), [self] (int inChoice) {
        if (self == nullptr || inChoice < 1 || inChoice > 16)
            return;
        self->gui->SetValue (kParam_FirstAuxOutputPair + self->track, static_cast<float> (inChoice - 1), false);
        self->output->Refresh();
    });
}

void VekInstrumentSlice::mouseDown (const juce::MouseEvent& e)
{
    // The labels let clicks through, so a press on them arrives as a press on the strip and
    // selects its instrument.
    if (e.eventComponent == this || e.eventComponent == &topLabel || e.eventComponent == &bottomLabel)
        gui->SetValue (kParam_CurrentInstrument, CurrentInstrumentToValue (track));
}

void VekInstrumentSlice::resized()
{
    VekSlice::resized();
    // The output button is created last of the four, so once it exists the two send knobs and the
    // pan knob do too.
    if (output == nullptr)
        return;
    output->setBounds (1, 18, getWidth() - 2, 15);
    send1->setTopLeftPosition (0, 39);
    send2->setTopLeftPosition (0, 84);
    pan->setTopLeftPosition (0, 130);
}

// --- return and master strips ------------------------------------------------------

VekReturnSlice::VekReturnSlice (ZuGuiInterface* inGui, FXEditorListener* inListener, VekTimer* inBlinkTimer,
                                VekTimer* inSecondTimer, int inReturnIndex)
    : VekSlice (inGui, inListener, inBlinkTimer, inSecondTimer, kMixerReturnChannel + inReturnIndex, 1)
{
    setName ("VekReturnSlice");
    const juce::String name = "Return " + juce::String (inReturnIndex + 1);
    topLabel.setText (name, juce::dontSendNotification);
    bottomLabel.setText (name, juce::dontSendNotification);
    // Return levels continue the instruments' block, so the channel number serves as the offset
    // here too.
    volume->setValue (gui->GetParameter (kParam_FirstLevel + track), juce::dontSendNotification);
}

void VekReturnSlice::SetPreset (CorvanePreset* inPreset)
{
    VekSlice::SetPreset (inPreset);
    volume->setValue (gui->GetParameter (kParam_FirstLevel + track), juce::dontSendNotification);
}

VekMasterSlice::VekMasterSlice (ZuGuiInterface* inGui, FXEditorListener* inListener, VekTimer* inBlinkTimer,
                                VekTimer* inSecondTimer)
    : VekSlice (inGui, inListener, inBlinkTimer, inSecondTimer, kMixerMasterChannel, 2)
{
    setName ("VekMasterSlice");
    topLabel.setText ("Master", juce::dontSendNotification);
    bottomLabel.setText ("Master", juce::dontSendNotification);
    // The master reads its own volume parameter instead of an entry in the level block; SetPreset
    // below does the same after each preset change.
    volume->setValue (gui->GetParameter (kParam_MasterVolume), juce::dontSendNotification);
}

void VekMasterSlice::SetPreset (CorvanePreset* inPreset)
{
    VekSlice::SetPreset (inPreset);
    volume->setValue (gui->GetParameter (kParam_MasterVolume), juce::dontSendNotification);
}

} // namespace CORVANE_ZELKO_NUVO
