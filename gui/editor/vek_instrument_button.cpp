/*
 * Runs one on-screen pad: it turns mouse presses, drags and drops into calls on its owner and GUI
 * messages, and shows its light. A press stores its height and calls the owner, which reads that
 * height back to work out the velocity; a drag and a release post messages directly. The index is
 * the instrument 0 to 15, column plus 8 in the second bank, and ParameterChanged keeps it current.
 * The locked flag, set by the erase mode, holds back flashes, drag lighting and drops.
 */
#include "gui/editor/vek_instrument_button.h"

#include "gui/editor/vek_section_support.h"
#include "kernel/current_instrument.h"
#include "kernel/parameter_ids.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kFlashMs = 50;
const juce::String kDrumsDragDescription ("VEK_DRUMS");

// Height above the press point as a share of the pad, 0 at 15 pixels above the bottom.
float PadHeightShare (int inHeight, int inY)
{
    // The 15 pixels at the top and at the bottom are margins. On a pad 95 high 65 pixels count: y
    // up to 15 gives 1, y 47 gives 33 / 65 or about 0.51, and y from 80 gives 0. A height of 30 or
    // less leaves no range and gives 1, which also avoids dividing by zero.
    const float usable = static_cast<float> (inHeight - 30);
    if (usable <= 0.0f)
        return 1.0f;
    return juce::jlimit (0.0f, 1.0f, (usable - static_cast<float> (inY - 15)) / usable);
}
} // namespace

VekInstrumentButton::VekInstrumentButton (ZuGuiInterface* inGui, VekInstrumentButtonOwner* inOwner, int inColumn)
    : ZuSwitchButton (inGui, kParam_FirstControllerPad + juce::jlimit (0, 7, inColumn),
                      section::ButtonImages (inGui, section::KeyButtonImages (kImage_InstrumentPad, kKeyOrderFifthOnDown)).pointers),
      owner (inOwner), index (static_cast<uint8_t> (juce::jlimit (0, 7, inColumn)))
{
    // Bound to the pad's controller item; its state is set by the section,
    // the flash, erase mode and drags, never by the item (see ParameterChanged).
    setName ("Pad " + juce::String (index + 1));
    setSize (91, 95);
    setClickingTogglesState (false);
    setTriggeredOnMouseDown (true);
    // The second bank may already be on when the pad is built; column 2 then starts as index 10
    // and reads 11.
    if (gui->GetParameter (kParam_PadBank) != 0.0f)
        index = static_cast<uint8_t> (index + 8);
    setButtonText (juce::String (index + 1));
    padParameters = ParameterSubscription (gui, this, { kParam_AlternateLook, kParam_PadBank, kParam_CopyEraseMode });
}

VekInstrumentButton::~VekInstrumentButton() { stopTimer(); }

int VekInstrumentButton::GetPressVelocity (ZuGuiInterface* inGui, int inHeight, int inY)
{
    float v = PadHeightShare (inHeight, inY);
    // Later tests override earlier ones: the fixed velocity replaces the height, and full velocity
    // replaces both.
    if (inGui->GetParameter (kParam_FixedPadVelocityOn) != 0.0f)
        v = juce::jlimit (0.0f, 1.0f, inGui->GetParameter (kParam_FixedPadVelocity));
    if (inGui->GetParameter (kParam_FullVelocity) != 0.0f)
        v = 1.0f;
    // jlimit passes NaN through, and converting NaN to int is undefined.
    if (! std::isfinite (v))
        v = 1.0f;
    return juce::jlimit (1, 127, static_cast<int> (v * 127.0f));
}

int VekInstrumentButton::GetPressure (int inHeight, int inY)
{
    return juce::jlimit (0, 127, static_cast<int> (PadHeightShare (inHeight, inY) * 127.0f));
}

void VekInstrumentButton::FetchImages()
{
    section::ButtonImages images (gui, section::KeyButtonImages (kImage_InstrumentPad, kKeyOrderFifthOnDown));
    SetButtonImages (images.pointers);
    setSize (91, 95);
}

void VekInstrumentButton::ShowEditMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Edit");
    // The menu answers later, when the pad may be gone; the safe pointer is then null.
    juce::Component::SafePointer<VekInstrumentButton> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [self] (int inChoice) {
        if (self != nullptr && inChoice == 1)
            self->EditInstrument();
    });
}

void VekInstrumentButton::EditInstrument()
{
    section::Set (gui, kParam_CurrentInstrument, CurrentInstrumentToValue (index));
    section::Post (gui, kGuiMessage_SHOW_INSTRUMENT_EDIT, { index }, false);
}

void VekInstrumentButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        ShowEditMenu();
        return;
    }
    if (e.mods.isCtrlDown())
    {
        gui->ShowMidiNoteBubble (kParam_FirstPad + index, this);
        return;
    }
    // The pad plays through its owner; the button's own press (a click) never runs.
    lastPressY = e.getPosition().y;
    // The column is passed, so index 10 goes out as 2 and the owner works out the instrument. The
    // height is stored before this call because the owner asks for it through GetLastPressY while
    // handling the press.
    if (owner != nullptr)
        owner->InstrumentButtonPressed (index % 8, false);
}

void VekInstrumentButton::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
        return;
    section::Post (gui, kGuiMessage_PAD_PRESSURE, { index, GetPressure (getHeight(), e.getPosition().y) }, true);
}

void VekInstrumentButton::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
        return;
    juce::DrawableButton::mouseUp (e);
    // In pad mode 1 a press selects and plays nothing, so there is no note to release.
    if (section::IntOf (gui, kParam_PadMode) != 1)
        section::Post (gui, kGuiMessage_PAD_RELEASE, { index }, true);
}

void VekInstrumentButton::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_AlternateLook)
        FetchImages();
    else if (inId == kParam_PadBank)
    {
        // The remainder drops the old bank before the new one is added, so hearing the same bank
        // twice leaves index 10 at 10 and not 18.
        index = static_cast<uint8_t> (index % 8 + (inValue != 0.0f ? 8 : 0));
        setButtonText (juce::String (index + 1));
        repaint();
    }
    else if (inId == kParam_CopyEraseMode)
    {
        locked = inValue == 1.0f;
        const int mode = section::IntOf (gui, kParam_PadMode);
        bool on = locked;
        if (mode == 2)
            on = locked || gui->GetParameter (kParam_FirstMute + index) != 0.0f;
        else if (mode == 3)
            on = locked || gui->GetParameter (kParam_FirstSolo + index) != 0.0f;
        setToggleState (on, juce::dontSendNotification);
    }
}

void VekInstrumentButton::Flash (bool inInvert)
{
    if (locked)
        return;
    if (inInvert)
    {
        // An inverted flash on a lit pad makes it dark for 50 ms, then lit again. A plain flash
        // stores nothing and ends dark, because the timer resets rememberedOn to false after use.
        rememberedOn = getToggleState();
        setToggleState (! rememberedOn, juce::dontSendNotification);
    }
    else
        setToggleState (true, juce::dontSendNotification);
    repaint();
    startTimer (kFlashMs);
}

void VekInstrumentButton::timerCallback()
{
    if (locked)
        return;
    setToggleState (rememberedOn, juce::dontSendNotification);
    rememberedOn = false;
    repaint();
    stopTimer();
}

bool VekInstrumentButton::isInterestedInDragSource (const SourceDetails& inDetails)
{
    return inDetails.description.toString() == kDrumsDragDescription;
}

void VekInstrumentButton::itemDragEnter (const SourceDetails&)
{
    if (! locked)
        setToggleState (true, juce::dontSendNotification);
}

void VekInstrumentButton::itemDragExit (const SourceDetails&)
{
    if (! locked)
        setToggleState (false, juce::dontSendNotification);
}

void VekInstrumentButton::itemDropped (const SourceDetails& inDetails)
{
    // The kit view's icons carry the project id and the instrument as
    // properties of the drag source ("projectId", "instrument").
    if (inDetails.description.toString() != kDrumsDragDescription || inDetails.sourceComponent == nullptr)
        return;
    const auto& properties = inDetails.sourceComponent->getProperties();
    // A missing property reads as -1, so a drag source lacking either one is ignored.
    const int project = properties.getWithDefault ("projectId", -1);
    const int instrument = properties.getWithDefault ("instrument", -1);
    if (project != -1 && instrument >= 0 && instrument <= 15)
        InstrumentDropped (project, instrument);
}

void VekInstrumentButton::InstrumentDropped (int inProjectId, int inSourceInstrument)
{
    // The lock is tested here because itemDropped does not test it. The message carries project,
    // target pad and source instrument in that order.
    if (locked)
        return;
    section::Post (gui, kGuiMessage_LIBRARY_ITEM_ACTION, { inProjectId, index, inSourceInstrument }, false);
}

} // namespace CORVANE_ZELKO_NUVO
