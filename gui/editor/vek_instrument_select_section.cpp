/*
 * Shows eight columns of pads, select keys and name labels for sixteen instruments in two banks,
 * and turns clicks on them into parameter changes and messages. The parameters hold the state: a
 * click writes a value, the change comes back through ParameterChanged, and Refresh copies bank,
 * instrument and pad mode into members and sets the controls from them. What a pad press does
 * depends on the pad mode. Pad hits, notes and controller lights arrive by separate callbacks and
 * change how pads and keys look. Two subclasses supply the layouts, and one adds numbered buttons.
 */
#include "gui/editor/vek_instrument_select_section.h"

#include "engine/program/effect_catalogue.h"
#include "gui/editor/vek_knob_parameter_comp.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/image_ids.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "kernel/current_instrument.h"
#include "services/zu_gui_message.h"
#include "store/vek_preset_filter_manager.h"
#include "store/vek_preset_manager.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kInstruments = 16;
constexpr int kFirstPadNote = 60;
constexpr int kSoloModeLight = 39, kMuteModeLight = 40, kFirstPadLight = 53;
constexpr int kSelectModeBlinkItem = 38;
constexpr int kClearLabel = 22; // "Clear"
constexpr int kNoEffectKind = 22;

// These are the values written to and read from kParam_PadMode. The order counts too:
// ParameterChanged tests padMode < kMuteMode to mean trig or select.
enum PadMode { kTrigMode = 0, kSelectMode = 1, kMuteMode = 2, kSoloMode = 3 };

const juce::Colour kOrange (Palette::Default (Palette::accentColourId));
const juce::Colour kUpperLabelColour (Palette::Default (Palette::instrumentUpperLabelColourId));
const juce::Colour kLowerLabelColour (Palette::Default (Palette::padLineColourId));

const std::array<int, 5> kBankImages = KeyImages (kImage_BankKey);
const std::array<int, 5> kMuteModeImages = KeyImages (kImage_MuteKey);
const std::array<int, 5> kSoloModeImages = KeyImages (kImage_SoloKey);
const std::array<int, 5> kSelectModeImages = KeyImages (kImage_SelectKey);
const juce::Image* const kNoImages[8] = {};

// Converting NaN, infinity or a float too large for int is undefined, so those give 0. The limit
// of one million lies well inside the int range; 2.9 gives 2.
int TruncatedInt (float inValue) { return std::isfinite (inValue) && std::abs (inValue) < 1.0e6f ? static_cast<int> (inValue) : 0; }

// The select keys' LED: unlit normally, lit while on or pressed.
void SetSelectButtonImages (ZuSwitchButton& ioButton, ZuGuiInterface* inGui)
{
    const juce::Image off = GetBodyImage (inGui, kImage_SelectLight + 1), lit = GetBodyImage (inGui, kImage_SelectLight);
    auto pointer = [] (const juce::Image& inImage) { return inImage.isValid() ? &inImage : nullptr; };
    // The set follows DrawableButton's order: normal, over, down, disabled, then the same four for
    // the on state. The lit image therefore serves both down and on, and an image that is not
    // valid goes in as null.
    const juce::Image* const set[8] = { pointer (off), nullptr, pointer (lit), nullptr, pointer (lit), nullptr, nullptr, nullptr };
    ioButton.SetButtonImages (set);
}

// The bank key writes the bank itself, except on a Shift-click, which only
// shows the bank again.
class BankKey : public ZuSwitchButton
{
public:
    explicit BankKey (ZuGuiInterface* inGui) : ZuSwitchButton (inGui, -1, kNoImages) {}
    void buttonClicked (juce::Button* inButton) override
    {
        // On a Shift-click the base handler is skipped, so no bank is written; the section's own
        // buttonClicked puts the toggle back.
        if (! juce::ModifierKeys::currentModifiers.isShiftDown())
            ZuSwitchButton::buttonClicked (inButton);
    }
};

ZuSwitchButton* MakeKey (ZuGuiInterface* inGui, int inParameterId, const juce::String& inName)
{
    auto* key = inParameterId == kParam_PadBank ? new BankKey (inGui) : new ZuSwitchButton (inGui, -1, kNoImages);
    key->setName (inName);
    key->setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    key->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    key->setClickingTogglesState (true);
    key->setWantsKeyboardFocus (false);
    // Keys made with -1 are not tied to a parameter; the section sets their state and writes for
    // them.
    if (inParameterId >= 0)
        key->SetParameterId (inParameterId);
    return key;
}

void AddEffectItems (juce::PopupMenu& ioMenu, const std::vector<effect_catalogue::EffectMenuItem>& inItems)
{
    for (const effect_catalogue::EffectMenuItem& item : inItems)
    {
        if (item.subItems.empty())
            ioMenu.addItem (item.id, item.text, item.enabled, item.ticked);
        else
        {
            juce::PopupMenu sub;
            AddEffectItems (sub, item.subItems);
            ioMenu.addSubMenu (item.text, sub, item.enabled);
        }
    }
}

// Receivers read the numbers by position, so the order in the list is part of the message's
// meaning. HandleGuiMessage, for one, takes the instrument of a pad hit from place 0.
void PostInts (ZuGuiInterface* inGui, int inType, std::initializer_list<int> inInts, bool inNow)
{
    auto* message = new ZuGuiMessage (0, static_cast<int> (inInts.size()));
    int i = 0;
    for (int value : inInts)
        message->SetInt (i++, value);
    inGui->PostGuiMessage (inType, message, inNow);
}
} // namespace

//==============================================================================
VekInstrumentSelectButton::VekInstrumentSelectButton (ZuGuiInterface* inGui, int inIndex)
    : juce::Button (juce::String (inIndex + 1)), gui (inGui), index (inIndex)
{
    setButtonText (juce::String (index + 1));
    setWantsKeyboardFocus (false);
    parameterSubscription = ParameterSubscription (gui, this, { kParam_PadBank });
    // Calling the handler once by hand takes in the current bank, so a button built for column 0
    // while the second bank is on starts as 9.
    ParameterChanged (kParam_PadBank, gui->GetParameter (kParam_PadBank));
}

VekInstrumentSelectButton::~VekInstrumentSelectButton() = default;

void VekInstrumentSelectButton::ParameterChanged (int inId, float inValue)
{
    if (inId != kParam_PadBank)
        return;
    index = index % 8 + (inValue != 0.0f ? 8 : 0);
    setButtonText (juce::String (index + 1));
    repaint();
}

void VekInstrumentSelectButton::paintButton (juce::Graphics& g, bool inOver, bool)
{
    auto* lookAndFeel = VekLookAndFeel::GetInstance();
    juce::Font font = lookAndFeel != nullptr ? lookAndFeel->GetSkinFont() : juce::Font (12.0f, juce::Font::bold);
    juce::Colour colour = inOver ? PaletteColour (Palette::textColourId) : PaletteColour (Palette::skinColourId);
    if (getToggleState())
    {
        colour = kOrange;
        font = font.withHeight (14.0f);
    }
    g.setFont (font);
    g.setColour (colour);
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centredRight, 1, 0.7f);
}

juce::PopupMenu VekInstrumentSelectButton::BuildMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Edit");
    juce::PopupMenu inserts;
    const char* names[2] = { "Insert 1", "Insert 2" };
    for (int slot = 0; slot < 2; ++slot)
    {
        // Menu ids carry the slot and the action: the base opens the slot's page, base + 1
        // switches the bypass, and from base + 2 on an id picks an effect. ApplyMenuChoice relies
        // on these ranges, so a change here needs the same change there.
        const int base = slot == 0 ? 1000 : 2000;
        const int kindParameter = (slot == 0 ? kParam_FirstInsert1Kind : kParam_FirstInsert2Kind) + index;
        const int bypassParameter = InsertBypassParameter (slot, index);
        // The parameter counts from kNoEffectKind, so a stored 0 becomes kind 22, no effect, and a
        // stored -20 becomes kind 2.
        const int kind = TruncatedInt (gui->GetParameter (kindParameter) + static_cast<float> (kNoEffectKind));
        std::vector<effect_catalogue::EffectMenuItem> items;
        effect_catalogue::FillEffectSlotMenu (slot, items, base, gui->GetParameter (bypassParameter) == 0.0f, kind);
        juce::PopupMenu slotMenu;
        AddEffectItems (slotMenu, items);
        slotMenu.addItem (base, "Edit");
        inserts.addSubMenu (names[slot], slotMenu);
    }
    menu.addSubMenu ("FX", inserts);
    return menu;
}

void VekInstrumentSelectButton::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
    {
        juce::Button::mouseDown (e);
        return;
    }
    // Set while the menu is showing and cleared by its callback, which juce also runs, with 0,
    // when the menu is dismissed; 0 matches no branch of ApplyMenuChoice.
    menuOpen = true;
    juce::Component::SafePointer<VekInstrumentSelectButton> alive (this);
    BuildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [alive] (int inChoice) {
        if (alive == nullptr)
            return;
        alive->menuOpen = false;
        alive->ApplyMenuChoice (inChoice);
    });
}

// The ids 1000 and 1001 and their counterparts 2000 and 2001 are matched exactly, the effect ids
// by range. 1005 posts { index, 0, 5 } and 2002 posts { index, 1, 2 }; an id that fits no branch
// does nothing.
void VekInstrumentSelectButton::ApplyMenuChoice (int inChoice)
{
    if (inChoice == 1)
    {
        gui->SetValue (kParam_CurrentInstrument, CurrentInstrumentToValue (index));
        PostInts (gui, kGuiMessage_SHOW_INSTRUMENT_EDIT, { index }, false);
    }
    else if (inChoice == 1000 || inChoice == 2000)
        PostInts (gui, kGuiMessage_SHOW_MIXER, { index, inChoice == 1000 ? 0 : 1 }, false);
    else if (inChoice == 1001 || inChoice == 2001)
    {
        const int bypass = InsertBypassParameter (inChoice == 1001 ? 0 : 1, index);
        const float value = gui->GetParameter (bypass) == 0.0f ? 1.0f : 0.0f;
        // A host parameter: told to the host as one gesture.
        gui->BeginGesture (bypass, value);
        gui->SetValue (bypass, value);
        gui->EndGesture (bypass, value);
    }
    else if (inChoice >= 1002 && inChoice <= 1999)
        PostInts (gui, kGuiMessage_SET_FX_TYPE, { index, 0, inChoice - 1000 }, true);
    else if (inChoice >= 2002 && inChoice <= 2999)
        PostInts (gui, kGuiMessage_SET_FX_TYPE, { index, 1, inChoice - 2000 }, true);
}

//==============================================================================
VekInstrumentSelectSection::VekInstrumentSelectSection (const VekPanelContext& inContext, const VekControllerLayout& inLayout)
    : UIEventSender (inContext.gui, inContext.blinkTimer, inContext.secondTimer), VekSection ("Instrument"), layout (inLayout.instrumentSelect),
      filterManager (inContext.filterManager)
{
    for (int j = 0; j < kColumns; ++j)
    {
        auto* select = MakeKey (gui, -1, "Select " + juce::String (j + 1));
        SetSelectButtonImages (*select, gui);
        if (select->getWidth() == 0)
            select->setSize (21, 21);
        // Radio groups work among the children of one parent. The numbered buttons of the larger
        // layout use group 1, so the two rows do not switch each other off.
        select->setRadioGroupId (2);
        select->addListener (this);
        selectButtons[static_cast<size_t> (j)] = select;
        addAndMakeVisible (select);
    }
    selectButtons[0]->setToggleState (true, juce::dontSendNotification);
    for (int j = 0; j < kColumns; ++j)
    {
        pads[static_cast<size_t> (j)] = new VekInstrumentButton (gui, this, j);
        addAndMakeVisible (pads[static_cast<size_t> (j)]);
    }
    for (int j = 0; j < kColumns; ++j)
    {
        for (auto* labels : { &upperLabels, &lowerLabels })
        {
            auto* label = new juce::Label ("NAME", {});
            label->setFont (juce::Font (labels == &upperLabels ? 12.0f : 10.0f));
            label->setJustificationType (juce::Justification::centred);
            label->setBorderSize ({ 0, 0, 0, 0 });
            label->setMinimumHorizontalScale (0.6f);
            // The labels let clicks through, so one lying over a pad does not block it.
            label->setInterceptsMouseClicks (false, false);
            (*labels)[static_cast<size_t> (j)] = label;
            addAndMakeVisible (label);
        }
    }
    bankButton = MakeKey (gui, kParam_PadBank, "Bank");
    muteModeButton = MakeKey (gui, -1, "Mute");
    soloModeButton = MakeKey (gui, -1, "Solo");
    selectModeButton = MakeKey (gui, -1, "Select");
    // Must follow the four MakeKey calls, whose keys it dereferences, and come before the width
    // test below, which gives a size to a key that still has none once its images are set.
    ReloadImages();
    for (auto* key : { bankButton, muteModeButton, soloModeButton, selectModeButton })
    {
        if (key->getWidth() == 0)
            key->setSize (38, 47);
        key->addListener (this);
        addAndMakeVisible (key);
    }
    knobRow = inLayout.makeKnobRow (inContext, inLayout);
    if (knobRow != nullptr)
        addAndMakeVisible (knobRow);

    muteModeButton->SetParameterAndShortcut (kToolbarLabels[kClearLabel], this, kParam_HelpDisplay, layout.muteHelp.x,
                                             layout.muteHelp.y, juce::Colours::transparentBlack);
    soloModeButton->SetParameterAndShortcut (kToolbarLabels[kClearLabel + 1], this, kParam_HelpDisplay, layout.soloHelp.x,
                                             layout.soloHelp.y, juce::Colours::transparentBlack);

    // Read once, at construction: a later change of kParam_HostBinding neither adds nor removes
    // the Tab shortcut.
    if (gui->GetParameter (kParam_HostBinding) == 1.0f)
        bankButton->addShortcut (juce::KeyPress (juce::KeyPress::tabKey));
    // Notes 60 to 75 stand for instruments 0 to 15; OnNote subtracts the first note again.
    if (auto* midi = gui->GetMidiManager())
        for (int note = kFirstPadNote; note < kFirstPadNote + kInstruments; ++note)
            midi->AddNoteListener (this, note);
    // Subscriptions come after the pads, keys and labels are built, because the callbacks use
    // those without null checks.
    messageSubscription = GuiMessageSubscription (gui, this, { kGuiMessage_PAD_HIT });
    parameterSubscription = ParameterSubscription (gui, this, { kParam_CurrentInstrument, kParam_PadMode });
    for (int k = 0; k < kColumns; ++k)
        parameterSubscription.Add (kParam_FirstControllerPad + k);
    // Both banks are followed, not just the one shown: a solo in the hidden bank can grey the
    // visible pads. The three blocks of 16 knob assignments are split apart again in
    // ParameterChanged.
    for (int i = 0; i < kInstruments; ++i)
        for (int id : { kParam_FirstKnobAssignment + i, kParam_FirstKnobAssignment + 16 + i, kParam_FirstKnobAssignment + 32 + i,
                        kParam_FirstDrumKind + i, kParam_FirstMute + i, kParam_FirstSolo + i })
            parameterSubscription.Add (id);
    for (int id : { kParam_PadBank, kParam_HelpDisplay, kParam_AlternateLook })
        parameterSubscription.Add (id);
    kernelSubscription = KernelListenerSubscription (gui, this, { kKernelEvent_CONTROLLER_LIGHT });
    // The select-mode key's light is checked on every blink.
    if (blinkTimer != nullptr)
        blinkTimer->AddListener (kSelectModeBlinkItem, this);
}

VekInstrumentSelectSection::~VekInstrumentSelectSection()
{
    // The blink item here and the note range below must match those of the constructor, or a
    // registration would outlive the section.
    if (blinkTimer != nullptr)
        blinkTimer->RemoveListener (kSelectModeBlinkItem, this);
    if (auto* midi = gui->GetMidiManager())
        for (int note = kFirstPadNote; note < kFirstPadNote + kInstruments; ++note)
            midi->RemoveNoteListener (this, note);
    for (auto* select : selectButtons)
        select->removeListener (this);
    for (auto* key : { bankButton, muteModeButton, soloModeButton, selectModeButton })
        key->removeListener (this);
}

void VekInstrumentSelectSection::ReloadImages()
{
    for (auto* select : selectButtons)
        SetSelectButtonImages (*select, gui);
    SetPageButtonImages (*bankButton, gui, kBankImages);
    SetPageButtonImages (*muteModeButton, gui, kMuteModeImages);
    SetPageButtonImages (*soloModeButton, gui, kSoloModeImages);
    SetPageButtonImages (*selectModeButton, gui, kSelectModeImages);
}

int VekInstrumentSelectSection::CurrentInstrument() const { return CurrentInstrumentFromValue (gui->GetParameter (kParam_CurrentInstrument)); }

void VekInstrumentSelectSection::KnobRowRefresh()
{
    // The row may be null or of another type; the cast then gives null and the call does nothing.
    // The next three methods work the same way.
    if (auto* row = dynamic_cast<VekKnobParameterComp*> (knobRow))
        row->Refresh();
}

void VekInstrumentSelectSection::KnobRowClosePopup()
{
    if (auto* row = dynamic_cast<VekKnobParameterComp*> (knobRow))
        row->ClosePopup();
}

void VekInstrumentSelectSection::KnobRowAssignmentChanged (int inInstrument, int inKnob, int inCode)
{
    if (auto* row = dynamic_cast<VekKnobParameterComp*> (knobRow))
        row->OnAssignmentChanged (inInstrument, inKnob, inCode);
}

void VekInstrumentSelectSection::KnobRowSetCurrentInstrument (int inInstrument)
{
    if (auto* row = dynamic_cast<VekKnobParameterComp*> (knobRow))
        row->SetCurrentInstrument (inInstrument);
}

void VekInstrumentSelectSection::Refresh()
{
    if (filterManager != nullptr)
        currentPreset = filterManager->GetCurrentPreset();
    // These copies are taken before the controls are set from them, and callbacks such as
    // FlashShown go on using them until the next refresh.
    firstBank = gui->GetParameter (kParam_PadBank) == 0.0f;
    currentInstrument = CurrentInstrument();
    padMode = TruncatedInt (gui->GetParameter (kParam_PadMode));

    soloModeButton->setToggleState (padMode == kSoloMode, juce::dontSendNotification);
    muteModeButton->setToggleState (padMode == kMuteMode, juce::dontSendNotification);
    selectModeButton->setToggleState (padMode == kSelectMode, juce::dontSendNotification);

    // Solo is looked up across all sixteen instruments: in trig mode, with just instrument 12
    // soloed, the pads of the first bank are greyed too.
    bool anySolo = false;
    for (int i = 0; i < kInstruments; ++i)
        anySolo = anySolo || gui->GetParameter (kParam_FirstSolo + i) != 0.0f;

    for (int j = 0; j < kColumns; ++j)
    {
        auto* pad = pads[static_cast<size_t> (j)];
        const int e = ColumnInstrument (j);
        // Stops a running flash; its timer would otherwise overwrite the state set below with the
        // one from before the flash.
        pad->stopTimer();
        // Undoes greying left from an earlier refresh, so that pads can be pressed in the other
        // modes and trig mode decides afresh which to grey.
        pad->setEnabled (true);
        const bool muted = gui->GetParameter (kParam_FirstMute + e) > 0.0f;
        const bool soloed = gui->GetParameter (kParam_FirstSolo + e) > 0.0f;
        if (padMode == kMuteMode)
            pad->setToggleState (muted, juce::dontSendNotification);
        else if (padMode == kSoloMode)
            pad->setToggleState (soloed, juce::dontSendNotification);
        else if (padMode == kSelectMode)
            pad->setToggleState (e == currentInstrument, juce::dontSendNotification);
        else if (padMode == kTrigMode)
        {
            // A pad that would not sound is greyed; a soloed pad sounds even when muted.
            if (! soloed && (muted || anySolo))
                pad->setEnabled (false);
            else if (pad->getToggleState())
                pad->setToggleState (false, juce::dontSendNotification);
        }
        selectButtons[static_cast<size_t> (j)]->setToggleState (e == currentInstrument, juce::dontSendNotification);
    }
    KnobRowRefresh();
    RefreshNameLabels();
}

void VekInstrumentSelectSection::RefreshNameLabels()
{
    // Without a VekPreset there are no names to show, and the labels keep their last text.
    auto* preset = dynamic_cast<VekPreset*> (currentPreset);
    if (preset == nullptr)
        return;
    const bool help = gui->GetParameter (kParam_HelpDisplay) != 0.0f;
    for (int i = 0; i < kColumns; ++i)
    {
        auto* upper = upperLabels[static_cast<size_t> (i)];
        auto* lower = lowerLabels[static_cast<size_t> (i)];
        const bool current = ColumnInstrument (i) == currentInstrument;
        if (! help)
        {
            upper->setFont (upper->getFont().withHeight (12.0f));
            upper->setText (VekPresetManager::GetInstrumentDrum (*preset, ColumnInstrument (i)), juce::dontSendNotification);
            upper->setColour (juce::Label::textColourId, current ? kOrange : kUpperLabelColour);
            lower->setVisible (false);
        }
        else
        {
            // Both banks at once: 1 to 8 above, 9 to 16 below.
            upper->setFont (upper->getFont().withHeight (10.0f));
            upper->setText (juce::String (i + 1) + "-" + preset->GetInstrumentAttribute (i, "Drum_name"), juce::dontSendNotification);
            lower->setText (juce::String (i + 9) + "-" + preset->GetInstrumentAttribute (i + 8, "Drum_name"), juce::dontSendNotification);
            upper->setColour (juce::Label::textColourId, current ? kOrange : kUpperLabelColour);
            lower->setColour (juce::Label::textColourId, current ? kOrange : kLowerLabelColour);
            lower->setVisible (true);
        }
    }
}

void VekInstrumentSelectSection::SelectInstrument (int inColumn)
{
    const int e = ColumnInstrument (inColumn);
    // Updated at once, before the parameter change comes back; the bank key, knob row and labels
    // follow in ParameterChanged.
    currentInstrument = e;
    gui->SetValue (kParam_CurrentInstrument, CurrentInstrumentToValue (e));
}

void VekInstrumentSelectSection::ToggleHostParameter (int inId)
{
    // The state comes from the parameter, not from the pad's light, which a flash may have
    // inverted for the moment.
    const float value = gui->GetParameter (inId) == 0.0f ? 1.0f : 0.0f;
    // Mutes and solos are host parameters: the host sees the change as one gesture.
    gui->BeginGesture (inId, value);
    gui->SetValue (inId, value);
    gui->EndGesture (inId, value);
}

void VekInstrumentSelectSection::InstrumentButtonPressed (int inPad, bool inFromController)
{
    if (inPad < 0 || inPad >= kColumns)
        return;
    // Read afresh, so that a press acts on the mode now in force and not on the copy from the last
    // Refresh.
    padMode = TruncatedInt (gui->GetParameter (kParam_PadMode));
    const int e = ColumnInstrument (inPad);
    // In trig mode a press from the controller ends here without action; the code below needs a
    // press height, which comes from the mouse.
    if (inFromController || padMode != kTrigMode)
    {
        if (padMode == kSelectMode)
            SelectInstrument (inPad);
        else if (padMode == kMuteMode)
            ToggleHostParameter (kParam_FirstMute + e);
        else if (padMode == kSoloMode)
            ToggleHostParameter (kParam_FirstSolo + e);
        return;
    }
    // A mouse press in trig mode plays the instrument; the higher on the pad,
    // the louder (never velocity 0, which a receiver takes for a release).
    const auto* pad = pads[static_cast<size_t> (inPad)];
    const int velocity = VekInstrumentButton::GetPressVelocity (gui, pad->getHeight(), pad->GetLastPressY());
    // This section listens for the same message, so the pad's flash comes back through
    // HandleGuiMessage. The matching release is posted by the pad itself.
    PostInts (gui, kGuiMessage_PAD_HIT, { e, velocity }, true);
}

// By the time a listener is called the key has already toggled, so a mode key that is now on
// writes its mode and one that is now off writes 0, trig mode. Clicking the lit Mute key thus goes
// back to playing.
void VekInstrumentSelectSection::buttonClicked (juce::Button* inButton)
{
    if (inButton == bankButton)
    {
        if (juce::ModifierKeys::currentModifiers.isShiftDown())
        {
            // The click has flipped the toggle although BankKey wrote nothing, so it is set back
            // to the bank in use.
            bankButton->setToggleState (! firstBank, juce::dontSendNotification);
            return;
        }
        firstBank = ! firstBank;
        repaint();
    }
    else if (inButton == selectModeButton)
        gui->SetValue (kParam_PadMode, selectModeButton->getToggleState() ? 1.0f : 0.0f);
    else if (inButton == muteModeButton)
        gui->SetValue (kParam_PadMode, muteModeButton->getToggleState() ? 2.0f : 0.0f);
    else if (inButton == soloModeButton)
        gui->SetValue (kParam_PadMode, soloModeButton->getToggleState() ? 3.0f : 0.0f);
    else
        for (int j = 0; j < kColumns; ++j)
            if (inButton == selectButtons[static_cast<size_t> (j)])
                SelectInstrument (j);
}

void VekInstrumentSelectSection::SetPadsFromMuteOrSolo (int inFirstId, int inId, float inValue, int inMode, ZuSwitchButton& ioModeButton)
{
    if (padMode != inMode)
    {
        bool any = false;
        for (int i = 0; i < kInstruments; ++i)
            any = any || gui->GetParameter (inFirstId + i) != 0.0f;
        if (inValue == 0.0f && ! any)
            ioModeButton.setToggleState (false, juce::dontSendNotification);
    }
    else
    {
        // The offset of the id is the instrument, and 8 is taken off in the second bank. Offset 10
        // gives pad 2 there, while offset 3 gives -5 and touches no pad.
        const int k = inId - inFirstId - (firstBank ? 0 : kColumns);
        if (k >= 0 && k < kColumns)
            pads[static_cast<size_t> (k)]->setToggleState (inValue > 0.0f, juce::dontSendNotification);
    }
    // Needed even for an instrument in the hidden bank, as one solo can change which pads are
    // greyed in trig mode.
    Refresh();
}

// Ids are sorted out by single value or by block. A knob assignment's offset is split by 16:
// offset 37 is instrument 5, the remainder, and knob 2, the quotient. Changes of the controller
// pad ids go to InstrumentButtonPressed as controller presses.
void VekInstrumentSelectSection::ParameterChanged (int inId, float inValue)
{
    // Fetched ahead of the branches because RefreshNameLabels works on currentPreset, and the
    // preset may have been replaced since the last call.
    if (filterManager != nullptr)
        currentPreset = filterManager->GetCurrentPreset();
    if (inId == kParam_HelpDisplay)
        RefreshNameLabels();
    else if (inId == kParam_PadBank)
        Refresh();
    else if (inId == kParam_AlternateLook)
        ReloadImages();
    else if (inId == kParam_PadMode)
    {
        KnobRowClosePopup();
        Refresh();
    }
    else if (inId >= kParam_FirstKnobAssignment && inId < kParam_FirstKnobAssignment + 3 * kInstruments)
        KnobRowAssignmentChanged ((inId - kParam_FirstKnobAssignment) % kInstruments, (inId - kParam_FirstKnobAssignment) / kInstruments,
                                  TruncatedInt (inValue));
    else if (inId == kParam_CurrentInstrument)
    {
        const int f = CurrentInstrumentFromValue (inValue);
        // Set before the bank key is changed, because a changed toggle sends its click at once;
        // that click flips firstBank and writes the bank, and code run from it already finds the
        // new instrument. With the first bank shown, f 9 turns the key on; f 3 leaves it alone and
        // sends no click.
        currentInstrument = f;
        // The bank follows the selection; the bank key writes the bank.
        bankButton->setToggleState (f > 7, juce::sendNotificationSync);
        KnobRowSetCurrentInstrument (f);
        RefreshNameLabels();
        for (int i = 0; i < kColumns; ++i)
        {
            if (padMode < kMuteMode)
                pads[static_cast<size_t> (i)]->setToggleState (false, juce::dontSendNotification);
            if (i == f % kColumns)
            {
                pads[static_cast<size_t> (i)]->setToggleState (padMode == kSelectMode, juce::dontSendNotification);
                // Turning one key on is enough; radio group 2 turns the others off.
                selectButtons[static_cast<size_t> (i)]->setToggleState (true, juce::dontSendNotification);
            }
        }
        repaint();
    }
    else if (inId >= kParam_FirstControllerPad && inId < kParam_FirstControllerPad + kColumns)
        InstrumentButtonPressed (inId - kParam_FirstControllerPad, true);
    else if (inId >= kParam_FirstDrumKind && inId < kParam_FirstDrumKind + kInstruments)
        Refresh();
    else if (inId >= kParam_FirstMute && inId < kParam_FirstMute + kInstruments)
        SetPadsFromMuteOrSolo (kParam_FirstMute, inId, inValue, kMuteMode, *muteModeButton);
    else if (inId >= kParam_FirstSolo && inId < kParam_FirstSolo + kInstruments)
        SetPadsFromMuteOrSolo (kParam_FirstSolo, inId, inValue, kSoloMode, *soloModeButton);
}

// The inverted flash is used in the modes where a pad may already be lit, so that a hit shows
// there too. An instrument of the hidden bank falls outside 0 to 7 and is skipped: instrument 10
// flashes pad 2 in the second bank and nothing in the first.
void VekInstrumentSelectSection::FlashShown (int inInstrument)
{
    const int k = inInstrument - (firstBank ? 0 : kColumns);
    if (k >= 0 && k < kColumns)
        pads[static_cast<size_t> (k)]->Flash (padMode == kSelectMode || padMode == kMuteMode || padMode == kSoloMode);
}

void VekInstrumentSelectSection::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    if (inType == kGuiMessage_PAD_HIT && inMessage != nullptr && inMessage->GetIntCount() > 0)
        FlashShown (inMessage->GetInt (0));
}

void VekInstrumentSelectSection::OnNote (int inNote, bool inOn)
{
    if (inOn)
        FlashShown (inNote - kFirstPadNote);
}

void VekInstrumentSelectSection::OnBlink (int inItemIndex, bool)
{
    if (inItemIndex == kSelectModeBlinkItem && padMode != kSelectMode)
        selectModeButton->setToggleState (false, juce::dontSendNotification);
}

void VekInstrumentSelectSection::HandleKernelEvent (const ZuKernelEvent& inEvent)
{
    // The light member is read without a type check because the section subscribes to controller
    // light events alone.
    const int item = inEvent.light.item;
    const bool on = inEvent.light.on;
    // A mode key obeys the controller's light while its own mode is off; in its own mode the event
    // leaves it alone. Pad lights 53 to 60 go straight to columns 0 to 7, with no bank offset.
    if (item == kSoloModeLight && padMode != kSoloMode)
        soloModeButton->setToggleState (on, juce::dontSendNotification);
    else if (item == kMuteModeLight && padMode != kMuteMode)
        muteModeButton->setToggleState (on, juce::dontSendNotification);
    else if (item >= kFirstPadLight && item < kFirstPadLight + kColumns)
        pads[static_cast<size_t> (item - kFirstPadLight)]->setToggleState (on, juce::dontSendNotification);
}

void VekInstrumentSelectSection::resized()
{
    auto place = [this] (ZuSwitchButton* inKey, const juce::Rectangle<int>& inBounds) {
        // The flag also governs the select keys below: when it is set, a key keeps the size it got
        // at construction and is just moved.
        if (layout.modeKeysKeepSize)
            inKey->setTopLeftPosition (inBounds.getPosition());
        else
            inKey->setBounds (inBounds);
    };
    place (selectModeButton, layout.selectMode);
    place (bankButton, layout.bank);
    place (muteModeButton, layout.mute);
    place (soloModeButton, layout.solo);
    // The labels are placed relative to their keys, so this must follow the moves above.
    muteModeButton->PlaceShortcutLabelBesideButton();
    soloModeButton->PlaceShortcutLabelBesideButton();
    if (knobRow != nullptr)
        knobRow->setBounds (layout.knobRow);
    for (int j = 0; j < kColumns; ++j)
    {
        const int dx = layout.columnPitch * j;
        auto* pad = pads[static_cast<size_t> (j)];
        pad->setTopLeftPosition (layout.firstPad.translated (dx, 0));
        upperLabels[static_cast<size_t> (j)]->setBounds (layout.firstUpperLabel.x + dx, layout.firstUpperLabel.y, pad->getWidth(), 20);
        lowerLabels[static_cast<size_t> (j)]->setBounds (layout.firstLowerLabel.x + dx, layout.firstLowerLabel.y, pad->getWidth(), 10);
        auto* select = selectButtons[static_cast<size_t> (j)];
        if (layout.modeKeysKeepSize)
            select->setTopLeftPosition (layout.firstSelectButton.translated (dx, 0));
        else
            select->setBounds (layout.firstSelectButton.x + dx, layout.firstSelectButton.y, 21, 21);
    }
}

//==============================================================================

VekZelkoInstrumentSelectSection::VekZelkoInstrumentSelectSection (const VekPanelContext& inContext)
    : VekInstrumentSelectSection (inContext, LargerControllerLayout())
{
    for (int j = 0; j < kColumns; ++j)
    {
        auto* numbered = new VekInstrumentSelectButton (gui, j);
        numbered->setClickingTogglesState (true);
        numbered->setRadioGroupId (1);
        numbered->addListener (this);
        numberedButtons[static_cast<size_t> (j)] = numbered;
        addAndMakeVisible (numbered);
    }
    // Called here and not in the base constructor, where a virtual call would reach just the base
    // version and the numbered buttons would not exist yet.
    Refresh();
}

VekZelkoInstrumentSelectSection::~VekZelkoInstrumentSelectSection()
{
    for (auto*& numbered : numberedButtons)
    {
        numbered->removeListener (this);
        // A juce component leaves its parent when deleted, so no dangling child remains. The null
        // set next is what the checks in ShowNumberedButtons and resized look for.
        delete numbered;
        numbered = nullptr;
    }
}

void VekZelkoInstrumentSelectSection::ShowNumberedButtons()
{
    for (int j = 0; j < kColumns; ++j)
        if (auto* numbered = numberedButtons[static_cast<size_t> (j)])
            numbered->setToggleState (ColumnInstrument (j) == currentInstrument, juce::dontSendNotification);
}

void VekZelkoInstrumentSelectSection::Refresh()
{
    // The base runs first because it updates currentInstrument and the bank, from which the
    // numbered buttons are then set.
    VekInstrumentSelectSection::Refresh();
    ShowNumberedButtons();
}

void VekZelkoInstrumentSelectSection::buttonClicked (juce::Button* inButton)
{
    for (int j = 0; j < kColumns; ++j)
        if (inButton == numberedButtons[static_cast<size_t> (j)])
        {
            SelectInstrument (j);
            return;
        }
    VekInstrumentSelectSection::buttonClicked (inButton);
}

void VekZelkoInstrumentSelectSection::ParameterChanged (int inId, float inValue)
{
    VekInstrumentSelectSection::ParameterChanged (inId, inValue);
    ShowNumberedButtons();
}

void VekZelkoInstrumentSelectSection::resized()
{
    VekInstrumentSelectSection::resized();
    // The x positions run from 140 to 140 + 96 * 7 = 812.
    for (int j = 0; j < kColumns; ++j)
        if (auto* numbered = numberedButtons[static_cast<size_t> (j)])
            numbered->setBounds (140 + 96 * j, 202, 20, 20);
}

VekTovikInstrumentSelectSection::VekTovikInstrumentSelectSection (const VekPanelContext& inContext)
    : VekInstrumentSelectSection (inContext, SmallerControllerLayout())
{
    // Puts the row above its siblings; false leaves the keyboard focus where it is.
    if (knobRow != nullptr)
        knobRow->toFront (false);
    Refresh();
}

void VekTovikInstrumentSelectSection::ParameterChanged (int inId, float inValue)
{
    VekInstrumentSelectSection::ParameterChanged (inId, inValue);
    if (inId == kParam_CurrentInstrument)
        KnobRowSetCurrentInstrument (CurrentInstrumentFromValue (inValue));
}

} // namespace CORVANE_ZELKO_NUVO
