/*
 * Runs the play/pause, stop and record keys and keeps their lights in step with the transport. A
 * click on play or stop writes the play state, where 0 is stopped, 1 playing and 2 paused, while
 * record works through its own bound parameter. Parameter changes, controller light events and
 * blink ticks come back to the section, which sets the lights without notification so that they
 * don't count as clicks.
 */
#include "gui/editor/vek_transport_section.h"

#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/image_ids.h"
#include "kernel/parameter_ids.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
// Light events and blink ticks both carry an item number; only this one drives the play key's
// light.
constexpr int kPlayLightItem = 50;
constexpr int kRecQuantizeLabel = 16; // "RecQ/UnQ"

const std::array<int, 5> kPlayPauseImages = KeyImages (kImage_PlayPauseKey, kKeyOrderFifthOnDown);
const std::array<int, 5> kStopImages = KeyImages (kImage_StopKey, kKeyOrderFifthOnDown);
const std::array<int, 5> kRecordImages = KeyImages (kImage_RecordKey, kKeyOrderFifthOnDown);
// The base classes take an image array at construction, so the keys pass these empty slots and
// load their real images straight afterwards in ReloadImages.
const juce::Image* const kNoImages[8] = {};

bool IsStandAlone (ZuGuiInterface* inGui) { return inGui->GetParameter (kParam_HostBinding) == 1.0f; }

// A key of the replica: no background of its own, and no keyboard focus
// (Return would click a focused key again).
void MakeTransparent (juce::Button& ioButton)
{
    ioButton.setWantsKeyboardFocus (false);
    ioButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    ioButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
}
} // namespace

//==============================================================================
VekTransportKey::VekTransportKey (ZuGuiInterface* inGui, const juce::String& inName, int inLearnParameterId,
                                  const std::array<int, 5>& inImages)
    : ZuSwitchButton (inGui, -1, kNoImages), learnParameterId (inLearnParameterId), imageIds (inImages)
{
    setName (inName);
    MakeTransparent (*this);
    // With self-toggling on, a click would flip the light by itself, so pausing could turn it off
    // and a second press on stop would unlight that key.
    setClickingTogglesState (false); // the section sets the keys from the transport state
    ReloadImages();
    // Fallback size for a key that still has no width after its images were loaded; at zero width
    // it could be neither seen nor clicked.
    if (getWidth() == 0)
        setSize (47, 54);
}

void VekTransportKey::ReloadImages() { SetPageButtonImages (*this, gui, imageIds); }

void VekTransportKey::mouseUp (const juce::MouseEvent& e)
{
    // Releasing with Ctrl held opens the MIDI note bubble for this key's parameter. The base
    // mouseUp is skipped, so the transport doesn't also start or stop.
    if (e.mods.isCtrlDown() && gui != nullptr)
    {
        setState (juce::Button::buttonNormal); // no click
        gui->ShowMidiNoteBubble (learnParameterId, this);
        return;
    }
    ZuSwitchButton::mouseUp (e);
}

VekPlayPauseButton::VekPlayPauseButton (ZuGuiInterface* inGui)
    : VekTransportKey (inGui, "VekPlayPauseButton", kParam_PlayPause, kPlayPauseImages)
{
}

VekStopButton::VekStopButton (ZuGuiInterface* inGui) : VekTransportKey (inGui, "VekStopButton", kParam_Stop, kStopImages) {}

//==============================================================================
VekRecordButton::VekRecordButton (ZuGuiInterface* inGui) : VekSwitchButton ("VekRecordButton", kNoImages, inGui, -1)
{
    MakeTransparent (*this);
    // Unlike play and stop, this key flips its own state on a click, and the section doesn't
    // listen to it.
    setClickingTogglesState (true);
    ReloadImages();
    if (getWidth() == 0)
        setSize (47, 54);
    SetParameterId (kParam_Record);
}

void VekRecordButton::ReloadImages() { SetPageButtonImages (*this, gui, kRecordImages); }

void VekRecordButton::mouseDown (const juce::MouseEvent& e)
{
    // A popup click opens the quantize menu and returns before the base class sees the press, so
    // choosing a mode doesn't toggle recording.
    if (e.mods.isPopupMenu())
    {
        const bool quantized = gui->GetParameter (kParam_QuantizeRecord) > 0.0f;
        juce::PopupMenu menu;
        menu.addItem (1, "Record quantized", true, quantized);
        menu.addItem (2, "Record unquantized", true, ! quantized);
        menuOpen = true;
        // The menu returns at once and its callback runs later, when the button may already be
        // deleted; the SafePointer then reads null and the callback stops.
        juce::Component::SafePointer<VekRecordButton> alive (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [alive] (int inChoice) {
            if (alive == nullptr)
                return;
            alive->menuOpen = false;
            alive->ApplyQuantizeMenuChoice (inChoice);
        });
        return;
    }
    // A press with Shift held is swallowed here and never reaches the base class.
    if (e.mods.isShiftDown())
        return;
    VekSwitchButton::mouseDown (e);
}

void VekRecordButton::ApplyQuantizeMenuChoice (int inChoice)
{
    // The parameter is read again because it may have changed while the menu was open. A value is
    // written only if the choice differs: choice 1 at 0 writes 1, choice 1 at 1 writes nothing,
    // and 0, a dismissed menu, matches neither branch.
    const bool quantized = gui->GetParameter (kParam_QuantizeRecord) > 0.0f;
    if (inChoice == 1 && ! quantized)
        gui->SetValue (kParam_QuantizeRecord, 1.0f);
    else if (inChoice == 2 && quantized)
        gui->SetValue (kParam_QuantizeRecord, 0.0f);
}

//==============================================================================
VekTransportSection::VekTransportSection (ZuGuiInterface* inGui, VekTimer* inBlinkTimer, VekTimer* inSecondTimer,
                                          const VekTransportPlaces& inPlaces)
    : UIEventSender (inGui, inBlinkTimer, inSecondTimer), VekSection ("Transport"), layout (inPlaces)
{
    playPause = new VekPlayPauseButton (gui);
    stop = new VekStopButton (gui);
    record = new VekRecordButton (gui);
    for (juce::Button* button : { (juce::Button*) playPause, (juce::Button*) stop, (juce::Button*) record })
        addAndMakeVisible (button);
    playPause->addListener (this);
    stop->addListener (this);
    // Space and backspace become shortcuts only when the host binding parameter reads 1. Plugin
    // hosts commonly use the space bar for their own transport.
    if (IsStandAlone (gui))
    {
        playPause->addShortcut (juce::KeyPress (juce::KeyPress::spaceKey));
        stop->addShortcut (juce::KeyPress (juce::KeyPress::backspaceKey));
    }
    // Subscriptions follow only after the keys exist and show the current state, since the
    // callbacks use the key pointers unchecked.
    ShowTransportState (gui->GetParameter (kParam_PlayState));
    parameterSubscription = ParameterSubscription (gui, this, { kParam_AlternateLook, kParam_PlayState, kParam_QuantizeRecord });
    kernelSubscription = KernelListenerSubscription (gui, this, { kKernelEvent_CONTROLLER_LIGHT });

    record->SetParameterAndShortcut (kToolbarLabels[kRecQuantizeLabel], this, kParam_HelpDisplay, layout.helpLabel.x,
                                     layout.helpLabel.y, juce::Colours::transparentBlack);
    record->SetShortcutLabelActive (gui->GetParameter (kParam_QuantizeRecord) == 1.0f);
}

VekTransportSection::~VekTransportSection()
{
    playPause->removeListener (this);
    stop->removeListener (this);
}

void VekTransportSection::ShowTransportState (float inState)
{
    // The cast drops the fraction, so 0.0 is stopped, 1.0 playing, and 2.0 falls through to the
    // last branch as paused.
    const int state = static_cast<int> (inState);
    if (state == 0)
    {
        stop->setToggleState (true, juce::dontSendNotification);
        playPause->setToggleState (false, juce::dontSendNotification);
    }
    else if (state == 1)
    {
        stop->setToggleState (false, juce::dontSendNotification);
        playPause->setToggleState (true, juce::dontSendNotification);
    }
    else
        stop->setToggleState (false, juce::dontSendNotification); // paused: the play light stays as it is
}

void VekTransportSection::Refresh()
{
    // Any nonzero record value lights the key.
    record->setToggleState (gui->GetParameter (kParam_Record) != 0.0f, juce::dontSendNotification);
    ShowTransportState (gui->GetParameter (kParam_PlayState));
}

void VekTransportSection::buttonClicked (juce::Button* inButton)
{
    if (inButton == playPause)
    {
        // Play and pause share one key: from stopped (0) or paused (2) a click writes 1, and from
        // playing (1) it writes 2.
        const bool playing = gui->GetParameter (kParam_PlayState) == 1.0f;
        const float next = playing ? 2.0f : 1.0f;
        gui->SetValue (kParam_PlayState, next);
        stop->setToggleState (false, juce::dontSendNotification);
        // Only a start lights the key here. On a pause the light keeps its state, and later light
        // events or blink ticks may change it.
        if (next == 1.0f)
            playPause->setToggleState (true, juce::dontSendNotification);
    }
    else if (inButton == stop)
    {
        gui->SetValue (kParam_PlayState, 0.0f);
        stop->setToggleState (true, juce::dontSendNotification);
        playPause->setToggleState (false, juce::dontSendNotification);
    }
}

void VekTransportSection::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_QuantizeRecord)
        record->SetShortcutLabelActive (inValue == 1.0f);
    else if (inId == kParam_PlayState)
        ShowTransportState (inValue);
    else if (inId == kParam_AlternateLook)
    {
        // After a switch of look each key loads its images again, and only then does resized place
        // the keys and the record label anew.
        playPause->ReloadImages();
        stop->ReloadImages();
        record->ReloadImages();
        resized();
    }
}

void VekTransportSection::HandleKernelEvent (const ZuKernelEvent& inEvent)
{
    // The light member is read without checking the event's kind, which holds because the
    // constructor subscribes to controller light events only. Subscribing to another kind would
    // need a check here first.
    if (inEvent.light.item == kPlayLightItem)
        playPause->setToggleState (inEvent.light.on, juce::dontSendNotification);
}

void VekTransportSection::OnBlink (int inItemIndex, bool inPhase)
{
    // Follows the blink phase, on in one half and off in the other; ticks for other items are
    // ignored.
    if (inItemIndex == kPlayLightItem)
        playPause->setToggleState (inPhase, juce::dontSendNotification);
}

void VekTransportSection::resized()
{
    // Only positions are set, so each key keeps the size it got when it was built or its images
    // were loaded.
    record->setTopLeftPosition (layout.record);
    stop->setTopLeftPosition (layout.stop);
    playPause->setTopLeftPosition (layout.playPause);
    // Comes after the record key has moved, because the label is placed relative to it.
    record->PlaceShortcutLabelBesideButton();
}

} // namespace CORVANE_ZELKO_NUVO
