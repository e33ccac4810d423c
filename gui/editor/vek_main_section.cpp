/*
 * Turns encoder moves and TAP clicks into parameter writes, with the pad mode choosing the target
 * of each. Input runs from the JUCE listener callbacks to gui->SetValue; changes made elsewhere
 * come back through ParameterChanged and HandleKernelEvent, which update the controls without
 * notifying, so a change is not echoed as new input. The children are raw pointers that the
 * VekSection base class deletes. lastValue links one turn to the next, because a tempo scale nudge
 * is relative while a tempo write is absolute.
 */
#include "gui/editor/vek_main_section.h"

#include "gui/editor/vek_transport_section.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/image_ids.h"
#include "gui/toolkit/vek_controls.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kTapLightItem = 49;
constexpr int kSelectPadMode = 1;
constexpr float kTempoScaleNudge = 0.24f;
constexpr int kMetronomeLabel = 17; // "Metronome"
constexpr int kPushPullLabel = 18;  // "Push/Pull"

const std::array<int, 5> kTapImages = KeyImages (kImage_TapKey, kKeyOrderFifthOnDown);
const juce::Image* const kNoImages[8] = {};

bool InSelectMode (ZuGuiInterface* inGui) { return static_cast<int> (inGui->GetParameter (kParam_PadMode)) == kSelectPadMode; }
} // namespace

VekMainSection::VekMainSection (const VekPanelContext& inContext, const VekControllerLayout& inLayout)
    : UIEventSender (inContext.gui, inContext.blinkTimer, inContext.secondTimer), VekSection ("Main"), layout (inLayout.mainSection)
{
    // The cast gives null when the layout's factory returns nothing or another type, so each later
    // use of transport tests it first.
    transport = dynamic_cast<VekTransportSection*> (inLayout.makeTransport (inContext, inLayout));
    if (transport != nullptr)
        addAndMakeVisible (transport);

    encoder = new VekEncoder (gui, -1, false, -1);
    encoder->setRange (0.0, 1.0, 0.0001);
    encoder->setValue (0.5, juce::dontSendNotification);
    encoder->setValue (gui->GetParameter (kParam_TempoNormalised), juce::dontSendNotification);
    // Read back from the encoder rather than from the parameter, so the first nudge is measured
    // from the position the encoder really took.
    lastValue = static_cast<float> (encoder->getValue());
    encoder->addListener (this);
    addAndMakeVisible (encoder);

    tap = new ZuSwitchButton (gui, -1, kNoImages);
    tap->setName ("TAP");
    tap->setButtonText ("TAP");
    tap->setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    tap->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    tap->setClickingTogglesState (false);
    tap->setWantsKeyboardFocus (false);
    ReloadTapImages();
    if (tap->getWidth() == 0)
        tap->setSize (53, 66);
    tap->addListener (this);
    addChildComponent (tap);
    tap->setVisible (layout.tapShown);

    // The callbacks use encoder and tap without a null test, so both must exist before the
    // subscriptions start.
    parameterSubscription = ParameterSubscription (gui, this, { kParam_TempoNormalised, kParam_FollowHostTempo, kParam_PadMode, kParam_AlternateLook });
    kernelSubscription = KernelListenerSubscription (gui, this, { kKernelEvent_CONTROLLER_LIGHT });
    ApplyTempoLock (gui->GetParameter (kParam_FollowHostTempo) == 0.0f);

    encoder->SetParameterAndShortcut (kToolbarLabels[kPushPullLabel], this, kParam_HelpDisplay, layout.encoderLabel.x, layout.encoderLabel.y,
                                      layout.encoderLabelColour);
    if (layout.tapShown)
        tap->SetParameterAndShortcut (kToolbarLabels[kMetronomeLabel], this, kParam_HelpDisplay, layout.tapLabel.x, layout.tapLabel.y,
                                      juce::Colours::transparentBlack);
}

VekMainSection::~VekMainSection()
{
    // The listeners go while both controls still exist; the VekSection destructor deletes them
    // afterwards.
    encoder->removeListener (this);
    tap->removeListener (this);
}

void VekMainSection::ReloadTapImages() { SetPageButtonImages (*tap, gui, kTapImages); }

void VekMainSection::ApplyTempoLock (bool inEnabled)
{
    // With the host binding at 1 the encoder keeps its present enabled state and no tempo is
    // written back.
    if (gui->GetParameter (kParam_HostBinding) == 1.0f)
        return;
    encoder->setEnabled (inEnabled);
    // The engine takes the editor's tempo again once the lock is gone.
    if (inEnabled)
        gui->SetValue (kParam_TempoNormalised, gui->GetParameter (kParam_TempoNormalised), false);
}

void VekMainSection::Refresh()
{
    encoder->setValue (gui->GetParameter (kParam_TempoNormalised), juce::dontSendNotification);
    if (transport != nullptr)
        transport->Refresh();
}

void VekMainSection::sliderValueChanged (juce::Slider* inSlider)
{
    if (inSlider != encoder)
        return;
    const float value = static_cast<float> (encoder->getValue());
    // Outside pad mode 1 the encoder position is the tempo itself. In pad mode 1 just the distance
    // turned counts: from 0.50 to 0.60 adds 0.24 * 0.10 = 0.024 to the tempo scale.
    if (! InSelectMode (gui))
        gui->SetValue (kParam_TempoNormalised, value);
    else
        gui->SetValue (kParam_TempoScale, gui->GetParameter (kParam_TempoScale) + kTempoScaleNudge * (value - lastValue));
    lastValue = value;
}

void VekMainSection::buttonClicked (juce::Button* inButton)
{
    if (inButton != tap)
        return;
    if (! InSelectMode (gui))
        gui->SetValue (kParam_TapTempo, 1.0f, false);
    else
        gui->SetValue (kParam_Metronome, gui->GetParameter (kParam_Metronome) != 0.0f ? 0.0f : 1.0f);
}

void VekMainSection::ParameterChanged (int inId, float inValue)
{
    // In pad mode 1 the encoder moves without changing the tempo, so the return to pad mode 0 puts
    // it back on the stored tempo.
    if (inId == kParam_FollowHostTempo)
        ApplyTempoLock (inValue == 0.0f);
    else if (inId == kParam_TempoNormalised)
        encoder->setValue (inValue, juce::dontSendNotification);
    else if (inId == kParam_PadMode && inValue == 0.0f)
        encoder->setValue (gui->GetParameter (kParam_TempoNormalised), juce::dontSendNotification);
    else if (inId == kParam_AlternateLook)
        ReloadTapImages();
}

void VekMainSection::HandleKernelEvent (const ZuKernelEvent& inEvent)
{
    // Light events for other items are ignored; the toggle state serves as the key's lamp here,
    // which is why clicking does not flip it.
    if (inEvent.light.item == kTapLightItem)
        tap->setToggleState (inEvent.light.on, juce::dontSendNotification);
}

void VekMainSection::resized()
{
    if (transport != nullptr)
        transport->setBounds (layout.transport);
    if (layout.tapShown)
    {
        tap->setBounds (layout.tap);
        tap->PlaceShortcutLabelBesideButton();
    }
    encoder->setTopLeftPosition (layout.encoder);
}

} // namespace CORVANE_ZELKO_NUVO
