/*
 * Runs the edit panel of one effect slot: it ties knobs, sliders, toggles and switches to the
 * slot's parameters and manages the named presets of the effect type. Controls must be added
 * before SetChannel, which derives each parameter id from the slot's base, reads the current
 * values and reloads the presets. Toggle and switch changes go to the GUI interface and mark the
 * preset as modified; applying a preset runs the same handlers with presetGuard raised, so the
 * mark stays off. Presets sit in a store shared by the panels of a type and are merged with the
 * file before it is written.
 */
#include "gui/editors/vek_effect_panel.h"

#include "engine/program/effect_catalogue.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "store/corvane_preset.h"
#include "gui/toolkit/palette.h"

#include <map>

namespace CORVANE_ZELKO_NUVO {

namespace fx = effect_catalogue;

const juce::String kSelectPresetText ("Select Preset");
// resized() also measures this text to size the save dialog, so a longer wording widens the dialog
// up to the panel's limit.
const juce::String kPresetNameUsedText ("Preset name already used..");
const juce::String kEnterValidNameText ("Enter a valid name..");

// Channel 3, slot 1 gives "Track_3_FX_1_PresetNum". The returns and the master use the same
// "Track_" prefix with their channel numbers 16 to 18.
juce::String MakeFxPresetNumKey (int inChannel, int inSlot)
{
    return "Track_" + juce::String (inChannel) + "_FX_" + juce::String (inSlot) + "_PresetNum";
}

juce::String MakeFxPresetModifiedKey (int inChannel, int inSlot)
{
    return "Track_" + juce::String (inChannel) + "_FX_" + juce::String (inSlot) + "_PresetModified";
}

namespace {
// Live panels per effect type: a type's presets leave the store with its last panel.
std::map<int, int>& LivePanels()
{
    static std::map<int, int> counts;
    return counts;
}

// Only tracks get motion ids for their controls and a subscription to the bypass parameter; the
// returns and the master go without both.
bool IsTrack (int inChannel) { return inChannel >= 0 && inChannel < 16; }

// The captions the panels draw under their controls.
std::map<const juce::Component*, juce::String>& Captions()
{
    static std::map<const juce::Component*, juce::String> captions;
    return captions;
}
} // namespace

// Builds the fixed controls but binds none of them to a parameter: the slot is unknown until
// SetChannel runs.
VekFxPanel::VekFxPanel (ZuGuiInterface* inGui, FXEditorListener* inListener, int inType, const juce::String& inName)
    : gui (inGui), listener (inListener), type (inType & 0xFF), effectName (inName)
{
    setName ("VekFxPanel");
    ++LivePanels()[type];
    disable = std::make_unique<VekToggleButton> ("Disable", -1);
    disable->setColour (juce::ToggleButton::textColourId, PaletteColour (Palette::lightInkColourId));
    titleHotSpot = std::make_unique<VeInvisibleButton>();
    saveButton = std::make_unique<VekPresetFxButton> ("Save");
    deleteButton = std::make_unique<VekPresetFxButton> ("Del");
    presetCombo = std::make_unique<VekPresetCombo> (this);
    presetCombo->setLookAndFeel (VekLookAndFeel::GetInstance());
    presetCombo->setTextWhenNothingSelected (kSelectPresetText);
    dryWet = std::make_unique<VekFxDryWetSlider> (gui);
    dryWet->setSliderStyle (juce::Slider::LinearVertical);
    dryWet->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    dryWet->setRange (0.0, 1.0, 0.0001);
    saveAsPanel = std::make_unique<VekSaveAsPresetPanel> (this);
    saveAsPanel->setLookAndFeel (VekDialogLookAndFeel::GetInstance());
    for (juce::Component* c : std::initializer_list<juce::Component*> { disable.get(), titleHotSpot.get(), saveButton.get(),
                                                                         deleteButton.get(), presetCombo.get(), dryWet.get() })
        addAndMakeVisible (*c);
    // Added without being made visible; the dialog appears only when Save is clicked.
    addChildComponent (*saveAsPanel);
    disable->addListener (this);
    titleHotSpot->addListener (this);
    saveButton->addListener (this);
    deleteButton->addListener (this);
    presetCombo->addListener (this);
    dryWet->addListener (this);
    // Setting the size calls resized(), which dereferences the fixed controls, so this has to
    // follow their creation.
    setSize (kFxPanelWidth, kFxPanelHeight);
    // resized() does not place the hot spot, so these bounds stay as set here. PaintBackground
    // lays out the title from them.
    titleHotSpot->setBounds (20, 3, 100, 20);
}

VekFxPanel::~VekFxPanel()
{
    // Captions are keyed by component address. Left behind, an entry could later label another
    // control that happens to be allocated at the same address.
    for (auto& control : ownedControls)
        Captions().erase (control.get());
    if (--LivePanels()[type] <= 0)
    {
        LivePanels().erase (type);
        RemovePresetsOfType (type);
    }
    // Both looks are shared instances that the panel only borrows, so the children let go of them
    // before they are destroyed.
    presetCombo->setLookAndFeel (nullptr);
    saveAsPanel->setLookAndFeel (nullptr);
}

// SetChannel and buttonClicked treat a base of zero or less as no parameter block and then neither
// bind nor write. Otherwise a control's parameter id is this base plus its index.
int VekFxPanel::GetBase() const { return fx::GetEffectParamIdBase (channel, slot, true); }
int VekFxPanel::GetMotionBase() const { return fx::GetEffectAltParamIdBase (channel, slot); }
int VekFxPanel::GetSecondBase() const { return fx::GetEffectParamIdBase (channel, slot, false); }

// The caption becomes the component's name and, if not empty, the text PaintBackground draws
// beside or below the control. The map outlives the panel, which is why the destructor removes the
// entries.
void VekFxPanel::SetControlCaption (juce::Component& inControl, const juce::String& inCaption)
{
    inControl.setName (inCaption);
    if (inCaption.isNotEmpty())
        Captions()[&inControl] = inCaption;
}

// ownedControls owns the knob, while knobs holds a plain pointer for typed access; the returned
// pointer is valid as long as the panel lives. inIndex is the offset from the slot's base, not a
// position in the list.
VekFXKnob* VekFxPanel::AddKnob (int inIndex, double inMinimum, double inMaximum, double inStep)
{
    auto knob = std::make_unique<VekFXKnob> (gui, inIndex, this);
    knob->setRange (inMinimum, inMaximum, inStep);
    addAndMakeVisible (*knob);
    knobs.push_back (knob.get());
    ownedControls.push_back (std::move (knob));
    return knobs.back();
}

VekFXSlider* VekFxPanel::AddSlider (int inIndex, double inMinimum, double inMaximum, double inStep)
{
    auto slider = std::make_unique<VekFXSlider> (gui, inIndex, this);
    slider->setRange (inMinimum, inMaximum, inStep);
    addAndMakeVisible (*slider);
    sliders.push_back (slider.get());
    ownedControls.push_back (std::move (slider));
    return sliders.back();
}

// The panel listens to the toggle itself, so a click ends in the last branch of buttonClicked,
// which uses the toggle's index to find the parameter.
VekFxToggleButton* VekFxPanel::AddToggle (const juce::String& inText, int inIndex)
{
    auto toggle = std::make_unique<VekFxToggleButton> (inText, inIndex, this);
    addAndMakeVisible (*toggle);
    toggle->addListener (this);
    toggle->setColour (juce::ToggleButton::textColourId, PaletteColour (Palette::lightInkColourId));
    toggles.push_back (toggle.get());
    ownedControls.push_back (std::move (toggle));
    return toggles.back();
}

VekTwoOrThreeOrFourValueSwitch* VekFxPanel::AddSwitch (int inIndex, int inPositions, bool inVertical)
{
    auto control = std::make_unique<VekTwoOrThreeOrFourValueSwitch> (this, inIndex, inPositions, inVertical);
    addAndMakeVisible (*control);
    switches.push_back (control.get());
    ownedControls.push_back (std::move (control));
    return switches.back();
}

// Moves the panel to another slot. Controls are bound and read before the presets are loaded,
// because FillPresetList ends by comparing the controls' values with each preset.
void VekFxPanel::SetChannel (int inChannel, int inSlot, CorvanePreset* inPreset)
{
    // The old subscription goes first, so no bypass change of the former slot can be taken for one
    // of the new slot.
    bypassSubscription.Reset();
    listenedBypassId = -1;
    channel = inChannel & 0xFF;
    slot = inSlot & 0xFF;
    currentPreset = inPreset;
    const int base = GetBase();
    if (IsTrack (channel) && base > 0)
    {
        listenedBypassId = base + 10;
        bypassSubscription = ParameterSubscription (gui, this, { listenedBypassId });
    }
    if (base > 0)
    {
        // Offset 10 from the base is the slot's bypass and offset 11 its dry/wet amount. The
        // bypass parameter is 0 when the effect is off, so "Disable" is ticked at 0.
        disable->SetIndex (base + 10);
        disable->setToggleState (gui->GetParameter (base + 10) == 0.0f, juce::dontSendNotification);
        dryWet->SetParameterId (base + 11);
        if (IsTrack (channel))
            dryWet->SetSecondaryParameterId (GetMotionBase() + 11);
        BindKnobs();
        BindSliders();
        ReadSwitches();
        ReadToggles();
    }
    UpdateControlStates();
    // The type's presets are dropped and read again, so the list reflects the file as it is now
    // and no name is entered twice.
    RemovePresetsOfType (type);
    ReadPresetFile();
    FillPresetList();
}

// With base 200, the knob of index 3 drives parameter 203. On a track it also gets the id at the
// same offset from the motion base as its secondary parameter.
void VekFxPanel::BindKnobs()
{
    const int base = GetBase(), motion = GetMotionBase();
    for (auto* knob : knobs)
    {
        knob->SetParameterId (base + knob->GetIndex());
        if (IsTrack (channel))
            knob->SetSecondaryParameterId (motion + knob->GetIndex());
    }
}

void VekFxPanel::BindSliders()
{
    const int base = GetBase(), motion = GetMotionBase();
    for (auto* slider : sliders)
    {
        slider->SetParameterId (base + slider->GetIndex());
        if (IsTrack (channel))
            slider->SetSecondaryParameterId (motion + slider->GetIndex());
    }
}

// Any value other than 0 counts as on. The state is set without notification, so reading a
// parameter does not write it back through buttonClicked.
void VekFxPanel::ReadToggles()
{
    for (auto* toggle : toggles)
        toggle->setToggleState (gui->GetParameter (GetBase() + toggle->GetIndex()) != 0.0f, juce::dontSendNotification);
}

void VekFxPanel::ReadSwitches()
{
    for (auto* control : switches)
    {
        // The id has to be set first, since the next line reads the parameter through
        // GetParameterId.
        control->SetParameterId (GetBase() + control->GetIndex());
        control->SetPosition (SwitchPositionFromValue (control->GetIndex(), gui->GetParameter (control->GetParameterId())));
    }
}

// Turns a parameter value into a switch position by dropping the fraction, so 1.9 gives 1. NaN and
// infinity give 0, and the limit keeps the cast within int, where an out-of-range float would be
// undefined.
int VekFxPanel::SwitchPositionFromValue (int, float inValue) const
{
    return std::isfinite (inValue) ? static_cast<int> (juce::jlimit (-1000.0f, 1000.0f, inValue)) : 0;
}

float VekFxPanel::SwitchValueFromPosition (int, int inPosition) const { return static_cast<float> (inPosition); }

// Children added later are stacked above earlier ones, so controls added after construction may
// cover the title row. The false argument leaves the keyboard focus where it is.
void VekFxPanel::BringControlsToFront()
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { saveButton.get(), deleteButton.get(), titleHotSpot.get(),
                                                                         disable.get(), presetCombo.get() })
        c->toFront (false);
}

// Keeps the "Disable" button in step when the bypass changes elsewhere. The silent update keeps
// buttonClicked from sending the value out again.
void VekFxPanel::ParameterChanged (int inId, float inValue)
{
    if (inId == listenedBypassId)
        disable->setToggleState (inValue == 0.0f, juce::dontSendNotification);
}

void VekFxPanel::buttonClicked (juce::Button* inButton)
{
    const int base = GetBase();
    if (inButton == saveButton.get())
    {
        // Clears a message left in the title by an earlier refused name.
        saveAsPanel->SetTitle ({});
        // Each save starts from an empty name, not the last one typed.
        saveAsPanel->GetNameEditor().clear();
        saveAsPanel->setVisible (true);
        saveAsPanel->toFront (true);
        // A component can take the keyboard focus only while it is showing, so this comes after
        // setVisible.
        saveAsPanel->GetNameEditor().grabKeyboardFocus();
    }
    else if (inButton == deleteButton.get())
        DeletePreset (presetCombo->getText());
    else if (inButton == disable.get())
    {
        // The button means the opposite of the parameter: ticked writes 0, unticked writes 1.
        if (base > 0)
            gui->SetValue (base + 10, disable->getToggleState() ? 0.0f : 1.0f);
    }
    else if (inButton == titleHotSpot.get())
        ShowTypeMenu();
    else if (auto* toggle = dynamic_cast<VekFxToggleButton*> (inButton))
    {
        if (base > 0)
            gui->SetValue (base + toggle->GetIndex(), toggle->getToggleState() ? 1.0f : 0.0f, false);
        MarkPresetModified();
    }
}

// Returns at once; the choice arrives later in the callback, with 0 meaning the menu was
// dismissed. The callback copies what it needs from the panel before FxTypeChosen and touches no
// member afterwards.
void VekFxPanel::ShowTypeMenu()
{
    std::vector<fx::EffectMenuItem> items;
    fx::FillEffectTypeMenu (channel, type, items, 0);
    juce::PopupMenu menu;
    for (const auto& item : items)
        menu.addItem (item.id, item.text, item.enabled, item.ticked);
    // The window may rebuild (and delete) this panel while the menu is open.
    juce::Component::SafePointer<VekFxPanel> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (titleHotSpot.get()), [self] (int inChoice) {
        if (inChoice <= 0 || self == nullptr)
            return;
        self->type = inChoice & 0xFF;
        FXEditorListener* target = self->listener;
        const int ch = self->channel, sl = self->slot;
        if (target != nullptr)
            target->FxTypeChosen (ch, sl, inChoice); // the panel may be gone after this
    });
}

// The loop only confirms that the index belongs to one of this panel's switches. The preset is
// marked modified even if no parameter is written, as with an id of zero or less.
void VekFxPanel::SwitchValueChanged (int inIndex, int inParameterId, int inPosition)
{
    MarkPresetModified();
    for (auto* control : switches)
        if (control->GetIndex() == inIndex && inParameterId > 0)
        {
            gui->SetValue (inParameterId, SwitchValueFromPosition (inIndex, inPosition), false);
            return;
        }
}

// --- presets -------------------------------------------------------------------

void VekFxPanel::RemovePresetsOfType (int inType) { fx_presets::RemoveType (inType); }

// The first preset with a given name wins. The file is read before the factory presets are added,
// so a saved preset hides a factory one of the same name; an unreadable file still leaves the
// factory presets.
void VekFxPanel::ReadPresetFile()
{
    std::vector<FxPreset> read;
    if (fx_presets::ReadPresetFile (fx_presets::GetPresetFile (type), read))
        for (const auto& preset : read)
            if (! IsPresetNameUsed (preset.name))
                fx_presets::Append (type, preset);
    AddFactoryPresets();
}

void VekFxPanel::AddFactoryPresets()
{
    for (const auto& preset : fx_presets::GetFactoryPresets (type))
        if (! IsPresetNameUsed (preset.name))
            fx_presets::Append (type, preset);
}

// With A and B in the store and A and C on disk, the store ends with A, B and C, keeping its own
// A. inDeleted is skipped because the file still holds it and would bring it back.
void VekFxPanel::MergePresetFile (const juce::String& inDeleted)
{
    // Another instance (or process) may have saved presets since this one
    // read the file: they join the store, so writing it loses none of them.
    std::vector<FxPreset> onDisk;
    if (fx_presets::ReadPresetFile (fx_presets::GetPresetFile (type), onDisk))
        for (const auto& preset : onDisk)
            if (preset.name != inDeleted && ! IsPresetNameUsed (preset.name))
                fx_presets::Append (type, preset);
}

// Merges first, then writes the type's whole list. Without a file it returns false before the
// store is touched.
bool VekFxPanel::WritePresetFile (const juce::String& inDeleted)
{
    const juce::File file = fx_presets::GetPresetFile (type);
    if (file == juce::File())
        return false;
    MergePresetFile (inDeleted);
    return fx_presets::WritePresetFile (file, fx_presets::GetPresets (type));
}

bool VekFxPanel::IsPresetNameUsed (const juce::String& inName) const { return fx_presets::IsNameUsed (type, inName); }

void VekFxPanel::FillPresetList()
{
    presetCombo->clear (juce::dontSendNotification);
    // Item ids start at 1 because a combo box reserves 0 for no selection. Items follow the
    // store's order for this type.
    int id = 1;
    for (const auto& preset : fx_presets::GetPresets (type))
        presetCombo->addItem (preset.name, id++);
    ShowMatchingPreset();
}

// Shows the first preset that holds an exactly equal value for every control, matched by kind and
// index. One knob at 0.51 against a stored 0.5 is enough to show the prompt instead. The text is
// set silently, so nothing gets applied.
void VekFxPanel::ShowMatchingPreset()
{
    auto has = [] (const FxPreset& inPreset, int inKind, int inId, float inValue) {
        for (const auto& p : inPreset.params)
            if (p.kind == inKind && p.id == inId && p.value == inValue)
                return true;
        return false;
    };
    for (const auto& preset : fx_presets::GetPresets (type))
    {
        bool match = true;
        for (auto* knob : knobs)
            match = match && has (preset, kFxPresetKnob, knob->GetIndex(), static_cast<float> (knob->getValue()));
        for (auto* slider : sliders)
            match = match && has (preset, kFxPresetSlider, slider->GetIndex(), static_cast<float> (slider->getValue()));
        for (auto* toggle : toggles)
            match = match && has (preset, kFxPresetToggle, toggle->GetIndex(), toggle->getToggleState() ? 1.0f : 0.0f);
        for (auto* control : switches)
            match = match && has (preset, kFxPresetSwitch, control->GetIndex(), static_cast<float> (control->GetPosition()));
        if (match)
        {
            presetCombo->setText (preset.name, juce::dontSendNotification);
            return;
        }
    }
    presetCombo->setText (kSelectPresetText, juce::dontSendNotification);
}

// Only controls in the four lists are captured. The dry/wet slider and the "Disable" button are
// not among them, so saving a preset leaves both out.
FxPreset VekFxPanel::CapturePreset (const juce::String& inName) const
{
    FxPreset preset;
    preset.name = inName;
    for (auto* knob : knobs)
        preset.params.push_back ({ static_cast<float> (knob->getValue()), kFxPresetKnob, knob->GetIndex() });
    for (auto* slider : sliders)
        preset.params.push_back ({ static_cast<float> (slider->getValue()), kFxPresetSlider, slider->GetIndex() });
    for (auto* toggle : toggles)
        preset.params.push_back ({ toggle->getToggleState() ? 1.0f : 0.0f, kFxPresetToggle, toggle->GetIndex() });
    for (auto* control : switches)
        preset.params.push_back ({ static_cast<float> (control->GetPosition()), kFxPresetSwitch, control->GetIndex() });
    return preset;
}

bool VekFxPanel::DeletePreset (const juce::String& inName)
{
    FxPreset found;
    // Built-in presets are read-only.
    if (! fx_presets::FindPreset (type, inName, found) || found.factory)
        return false;
    // The preset must leave the store before the file is written, and its name goes along so that
    // the merge does not fetch it back from disk.
    fx_presets::Remove (type, inName);
    WritePresetFile (inName);
    FillPresetList();
    return true;
}

// The guard stays raised after the first edit, so further edits return at once until
// ApplySelectedPreset lowers it. While a preset is being applied the guard is up as well, and its
// own changes do not count as edits.
void VekFxPanel::MarkPresetModified()
{
    if (presetGuard)
        return;
    presetGuard = true;
    if (currentPreset != nullptr)
        currentPreset->SetAttribute (MakeFxPresetModifiedKey (channel, slot), "True", false);
    presetCombo->setText (kSelectPresetText, juce::dontSendNotification);
}

// Returns true when the dialog is done, either cancelled or saved, and false when the name is
// refused, with the reason shown as the dialog's title.
bool VekFxPanel::SaveAsPresetPanelAnswered (bool inOkPressed, const juce::String& inName)
{
    if (! inOkPressed)
        return true;
    // Merging before the test makes names saved by another instance count as used.
    MergePresetFile();
    if (IsPresetNameUsed (inName))
    {
        saveAsPanel->SetTitle (kPresetNameUsedText);
        saveAsPanel->setVisible (true);
        return false;
    }
    // Trimming serves this test alone; the preset is stored under the name as typed.
    if (inName.trim().isEmpty())
    {
        saveAsPanel->SetTitle (kEnterValidNameText);
        saveAsPanel->setVisible (true);
        return false;
    }
    fx_presets::Append (type, CapturePreset (inName));
    WritePresetFile();
    presetCombo->setText (inName, juce::dontSendNotification);
    return true;
}

void VekFxPanel::comboBoxChanged (juce::ComboBox*)
{
    ApplySelectedPreset (presetCombo->getSelectedItemIndex(), presetCombo->getText());
}

// Refills the list first so that it matches the store. An unknown name applies nothing and leaves
// the box as FillPresetList set it.
void VekFxPanel::ApplyPresetByName (const juce::String& inName)
{
    FillPresetList();
    for (int i = 0; i < presetCombo->getNumItems(); ++i)
        if (presetCombo->getItemText (i) == inName)
        {
            // Applied even when the list already shows it (the box then sends no change).
            presetCombo->setSelectedItemIndex (i, juce::dontSendNotification);
            ApplySelectedPreset (i, inName);
            return;
        }
}

// The preset is looked up by name; the index is checked for range and recorded in the current
// preset. Stored parameters without a matching control are ignored, and controls the preset does
// not mention keep their values.
void VekFxPanel::ApplySelectedPreset (int inItemIndex, const juce::String& inName)
{
    presetGuard = true;
    FxPreset preset;
    if (inItemIndex < 0 || inItemIndex >= static_cast<int> (FxPresetStore.size()) || ! fx_presets::FindPreset (type, inName, preset))
    {
        // The guard has to come down on this path too, or later edits would no longer mark the
        // preset as modified.
        presetGuard = false;
        return;
    }
    for (const auto& p : preset.params)
    {
        if (! std::isfinite (p.value))
            continue;
        switch (p.kind)
        {
            case kFxPresetKnob:
                // Written even when the knob already shows the value: what it
                // shows may be a motion lane's, not the parameter's.
                for (auto* knob : knobs)
                    if (knob->GetIndex() == p.id)
                    {
                        knob->setValue (knob->ValueFromNormalised (p.value), juce::dontSendNotification);
                        knob->sliderValueChanged (knob);
                    }
                break;
            case kFxPresetToggle:
                // The synchronous notification runs buttonClicked while the guard is still raised.
                // Delivered later, it would mark the preset just applied as modified.
                for (auto* toggle : toggles)
                    if (toggle->GetIndex() == p.id)
                        toggle->setToggleState (p.value != 0.0f, juce::sendNotificationSync);
                break;
            case kFxPresetSwitch:
                for (auto* control : switches)
                    if (control->GetIndex() == p.id)
                    {
                        // Four positions are the most a switch has, so the value is held to 0 to 3
                        // and its fraction dropped: 2.7 gives 2 and 5 gives 3.
                        control->SetPosition (static_cast<int> (juce::jlimit (0.0f, 3.0f, p.value)));
                        // Passes on the position read back from the control rather than the
                        // preset's raw value.
                        SwitchValueChanged (control->GetIndex(), control->GetParameterId(), control->GetPosition());
                    }
                break;
            case kFxPresetSlider:
                for (auto* slider : sliders)
                    if (slider->GetIndex() == p.id)
                    {
                        // Sliders take the stored value as it is, whereas knobs convert theirs
                        // with ValueFromNormalised. The handler is called directly, so it runs
                        // even if the value did not change.
                        slider->setValue (p.value, juce::dontSendNotification);
                        slider->sliderValueChanged (slider);
                    }
                break;
            default: break;
        }
    }
    if (currentPreset != nullptr)
    {
        // The number counts from 1, so the first item is recorded as "1". "False" below undoes the
        // "True" that MarkPresetModified writes.
        currentPreset->SetAttribute (MakeFxPresetNumKey (channel, slot), juce::String (inItemIndex + 1), false);
        currentPreset->SetAttribute (MakeFxPresetModifiedKey (channel, slot), "False", false);
    }
    presetGuard = false;
}

// --- drawing -------------------------------------------------------------------

void VekFxPanel::paint (juce::Graphics& g) { PaintBackground (g); }

void VekFxPanel::PaintBackground (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient (PaletteColour (Palette::effectPanelTopColourId), 0.0f, 0.0f, PaletteColour (Palette::effectPanelBottomColourId), 0.0f,
                                             area.getHeight(), false));
    g.fillRoundedRectangle (area.reduced (1.0f), 4.0f);
    g.setColour (kPaleBlueColour.withAlpha (0.5f));
    g.drawRoundedRectangle (area.reduced (1.5f), 4.0f, 1.0f);
    g.drawHorizontalLine (26, 4.0f, area.getWidth() - 4.0f);
    g.setColour (kOrangeColour);
    juce::Font title = VekLookAndFeel::GetInstance() != nullptr ? VekLookAndFeel::GetInstance()->GetTitleFont() : juce::Font (13.0f);
    g.setFont (title.withHeight (13.0f));
    // The name may run past its hot spot up to the "Save" button.
    const auto hot = titleHotSpot->getBounds();
    // The hot spot starts at 20 and is 100 wide, so the width is the larger of 100 and 140, less
    // 4, which is 136. The name thus runs from 22 to 158 and stops short of the Save button at
    // 165.
    g.drawFittedText (effectName.toUpperCase(), hot.getX() + 2, hot.getY(), juce::jmax (hot.getWidth(), 160 - hot.getX()) - 4,
                      hot.getHeight(), juce::Justification::centredLeft, 1, 0.6f);
    g.setColour (kPaleBlueColour.withAlpha (0.85f));
    g.setFont (juce::Font (9.0f));
    for (auto& control : ownedControls)
    {
        auto it = Captions().find (control.get());
        if (it == Captions().end())
            continue;
        const auto b = control->getBounds();
        if (dynamic_cast<juce::ToggleButton*> (control.get()) != nullptr)
        {
            // Tick boxes on the title row are captioned beside, the others below.
            if (b.getY() < 20)
                g.drawFittedText (it->second, b.getRight() + 2, b.getY(), 70, b.getHeight(), juce::Justification::centredLeft, 1, 0.7f);
            else
                g.drawFittedText (it->second, b.getCentreX() - 30, b.getBottom() + 1, 60, 18, juce::Justification::centredTop, 2, 0.7f);
        }
        else if (dynamic_cast<VekFXSlider*> (control.get()) != nullptr)
            g.drawFittedText (it->second, b.getX() - 9, b.getBottom() - 11, b.getWidth() + 18, 10, juce::Justification::centred, 1, 0.6f);
        else
            g.drawFittedText (it->second, b.getX() - 10, b.getBottom(), b.getWidth() + 20, 9, juce::Justification::centred, 1, 0.6f);
    }
    if (dryWet->isVisible())
    {
        // Printed upwards along the dry/wet slider's left side.
        g.setColour (kPaleBlueColour.withAlpha (0.6f));
        g.setFont (juce::Font (8.0f));
        // Restores the transform at the end of the block, so the rotation applies to this label
        // only.
        juce::Graphics::ScopedSaveState state (g);
        const float x = static_cast<float> (dryWet->getX() - 2), y = 110.0f;
        // A quarter turn to the left about (x, 110) makes the text run upwards: its 80 pixel box
        // reaches from y 110 to y 30 and lies in the 9 pixels left of x.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, x, y));
        g.drawText ("DRY/WET", static_cast<int> (x), static_cast<int> (y) - 9, 80, 9, juce::Justification::centredLeft, false);
    }
}

// Dims whatever is disabled. Children of a disabled panel report themselves disabled too, so the
// early return keeps them from being veiled a second time.
void VekFxPanel::paintOverChildren (juce::Graphics& g)
{
    const juce::Colour veil (PaletteColour (Palette::effectPanelVeilColourId));
    g.setColour (veil);
    if (! isEnabled())
    {
        g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 4.0f);
        return;
    }
    for (auto& control : ownedControls)
        if (! control->isEnabled())
            g.fillRect (control->getBounds());
}

void VekFxPanel::resized()
{
    disable->setBounds (4, 4, 17, 17);
    // Only the position is set here; PaintBackground's limit of 160 for the title relies on this x
    // of 165.
    saveButton->setTopLeftPosition (165, 3);
    deleteButton->setTopLeftPosition (200, 3);
    presetCombo->setBounds (240, 6, 120, 14);
    dryWet->setBounds (getWidth() - 21, 18, 15, 114);
    // Wide enough for "Preset name already used.." as the dialog look draws
    // its message (the skin font at 15 px, never squeezed), inside the
    // panel's right edge.
    auto* dialogLook = VekDialogLookAndFeel::GetInstance();
    const int message = dialogLook != nullptr ? dialogLook->GetSkinFont().withHeight (15.0f).getStringWidth (kPresetNameUsedText) : 0;
    // The text gets 24 pixels of margin: a message of 200 gives 224, one of 150 gives the minimum
    // of 190. The inner jmax keeps the upper limit from falling below 190 on a narrow panel.
    const int width = juce::jlimit (190, juce::jmax (190, getWidth() - 20), message + 24);
    saveAsPanel->setBounds (getWidth() - width - 10, 3, width, 80);
}

} // namespace CORVANE_ZELKO_NUVO
