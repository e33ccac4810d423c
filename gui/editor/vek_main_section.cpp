#include "gui/editor/vek_main_section.h"

#include "gui/editor/vek_transport_section.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/vek_controls.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kTempoParameter = 3114;
constexpr int kTempoScaleParameter = 3824;
constexpr int kTempoLockParameter = 3017;
constexpr int kPadModeParameter = 3124;
constexpr int kAlternateLookParameter = 3029;
constexpr int kTapParameter = 3792;
constexpr int kMetronomeParameter = 3153;
constexpr int kHostBindingParameter = 3780;
constexpr int kHelpParameter = 3830;
constexpr int kControllerLightEvent = 2;
constexpr int kTapLightItem = 49;
constexpr int kSelectPadMode = 1;
constexpr float kTempoScaleNudge = 0.24f;
constexpr int kMetronomeLabel = 17; // "Metronome"
constexpr int kPushPullLabel = 18;  // "Push/Pull"

// Second functions under the keys: above them lies the step strip. (Each
// label's text is centred in its 200 x 20 box.)
const juce::Point<int> kTapLabelPlace { 144, 12 + 47 - 4 };
const juce::Point<int> kPushPullLabelPlace { 198, 12 + 47 - 4 };
const std::array<int, 5> kTapImages { 283, 282, 281, 280, 284 };
const juce::Image* const kNoImages[8] = {};

bool InSelectMode (ZuGuiInterface* inGui) { return static_cast<int> (inGui->GetParameter (kPadModeParameter)) == kSelectPadMode; }
} // namespace

VekMainSection::VekMainSection (const VekPanelContext& inContext, const Layout& inLayout)
    : UIEventSender (inContext.gui, inContext.blinkTimer, inContext.secondTimer), VekSection ("Main"), layout (inLayout)
{
    transport = dynamic_cast<VekTransportSection*> (CreateTransportSection (inContext));
    if (transport != nullptr)
        addAndMakeVisible (transport);

    encoder = new VekEncoder (gui, -1, false, -1);
    encoder->setRange (0.0, 1.0, 0.0001);
    encoder->setValue (0.5, juce::dontSendNotification);
    encoder->setValue (gui->GetParameter (kTempoParameter), juce::dontSendNotification);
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

    for (int id : { kTempoParameter, kTempoLockParameter, kPadModeParameter, kAlternateLookParameter })
        gui->AddParameterListener (id, this);
    AddKernelListener (kControllerLightEvent, this);
    ApplyTempoLock (gui->GetParameter (kTempoLockParameter) == 0.0f);
}

VekMainSection::~VekMainSection()
{
    for (int id : { kTempoParameter, kTempoLockParameter, kPadModeParameter, kAlternateLookParameter })
        gui->RemoveParameterListener (id, this);
    RemoveKernelListener (kControllerLightEvent, this);
    encoder->removeListener (this);
    tap->removeListener (this);
}

void VekMainSection::ReloadTapImages() { SetPageButtonImages (*tap, gui, kTapImages); }

void VekMainSection::ApplyTempoLock (bool inEnabled)
{
    if (gui->GetParameter (kHostBindingParameter) == 1.0f)
        return;
    encoder->setEnabled (inEnabled);
    // The engine takes the editor's tempo again once the lock is gone.
    if (inEnabled)
        gui->SetParameter (2, kTempoParameter, gui->GetParameter (kTempoParameter), false);
}

void VekMainSection::Refresh()
{
    encoder->setValue (gui->GetParameter (kTempoParameter), juce::dontSendNotification);
    if (transport != nullptr)
        transport->Refresh();
}

void VekMainSection::sliderValueChanged (juce::Slider* inSlider)
{
    if (inSlider != encoder)
        return;
    const float value = static_cast<float> (encoder->getValue());
    if (! InSelectMode (gui))
        gui->SetParameter (2, kTempoParameter, value, true);
    else
        gui->SetParameter (2, kTempoScaleParameter, gui->GetParameter (kTempoScaleParameter) + kTempoScaleNudge * (value - lastValue), true);
    lastValue = value;
}

void VekMainSection::buttonClicked (juce::Button* inButton)
{
    if (inButton != tap)
        return;
    if (! InSelectMode (gui))
        gui->SetParameter (2, kTapParameter, 1.0f, false);
    else
        gui->SetParameter (2, kMetronomeParameter, gui->GetParameter (kMetronomeParameter) != 0.0f ? 0.0f : 1.0f, true);
}

void VekMainSection::ParameterChanged (int inId, float inValue)
{
    if (inId == kTempoLockParameter)
        ApplyTempoLock (inValue == 0.0f);
    else if (inId == kTempoParameter)
        encoder->setValue (inValue, juce::dontSendNotification);
    else if (inId == kPadModeParameter && inValue == 0.0f)
        encoder->setValue (gui->GetParameter (kTempoParameter), juce::dontSendNotification);
    else if (inId == kAlternateLookParameter)
        ReloadTapImages();
}

void VekMainSection::HandleKernelMessage (int inEventCode, const int32_t* inIntegers, int inCount)
{
    if (inEventCode != kControllerLightEvent || inIntegers == nullptr || inCount < 1)
        return;
    const auto word = static_cast<uint32_t> (inIntegers[0]);
    if (static_cast<int> ((word >> 16) & 0xFFu) == kTapLightItem)
        tap->setToggleState (((word >> 24) & 0xFFu) != 0, juce::dontSendNotification);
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

VekZelkoMainSection::VekZelkoMainSection (const VekPanelContext& inContext)
    : VekMainSection (inContext, { { 0, 0, 220, 95 }, { 220, 12, 53, 66 }, { 275, 12 }, true })
{
    encoder->SetParameterAndShortcut (kToolbarLabels[kPushPullLabel], this, kHelpParameter, kPushPullLabelPlace.x, kPushPullLabelPlace.y,
                                      juce::Colours::transparentBlack);
    tap->SetParameterAndShortcut (kToolbarLabels[kMetronomeLabel], this, kHelpParameter, kTapLabelPlace.x, kTapLabelPlace.y,
                                  juce::Colours::transparentBlack);
}

VekTovikMainSection::VekTovikMainSection (const VekPanelContext& inContext)
    : VekMainSection (inContext, { { 0, 50, 260, 102 }, {}, { 269, 37 }, false })
{
    encoder->SetParameterAndShortcut (kToolbarLabels[kPushPullLabel], this, kHelpParameter, -1, -2, juce::Colour (99, 147, 195));
}

} // namespace CORVANE_ZELKO_NUVO
