/*
 * Builds the instrument tab: a column of filter lists and switches, the preset list, and a panel
 * for previewing an entry and picking its target slot. The panel's controls write browser
 * parameters through the commands interface and start previews and loads through the actions. When
 * the current instrument changes, the tab first updates the panel, which finishes a pending load,
 * and then sets the drum filter to that instrument's drum. An entry chosen in the list is
 * remembered with its row and slot, so that picking another target slot can load it there.
 */
#include "gui/browser/vek_instrument_browser.h"

#include "gui/browser/vek_browser_params.h"
#include "kernel/parameter_ids.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
// Must equal the row height the lists give their list box, because resized() turns item counts
// into pixel heights with it.
constexpr int kRowHeight = 22;
// Slots count from 0 to 15, but their ids in the target box run from 1 to 16, as juce::ComboBox
// keeps id 0 for "nothing selected". Hence the + 1 and - 1 wherever the two meet.
constexpr int kSlots = 16;
} // namespace

// ---------------------------------------------------------------- preview panel
AudioPreviewComponent::AudioPreviewComponent (UIEventManagerInterface* inCommands, const VekInstrumentBrowserActions* inActions)
    : commands (inCommands), actions (inActions)
{
    playButton.addListener (this);
    addAndMakeVisible (playButton);
    gainSlider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    gainSlider.setRange (0.0, 2.0, 0.0001);
    gainSlider.addListener (this);
    addAndMakeVisible (gainSlider);
    // The listener is already attached, so this synchronous change also writes the starting gain
    // to its parameter, as 0.5.
    gainSlider.setValue (1.0, juce::sendNotificationSync);
    autoPreview.addListener (this);
    addAndMakeVisible (autoPreview);
    for (int slot = 1; slot <= kSlots; ++slot)
        targetBox.addItem ("Instrument " + juce::String (slot), slot);
    // Selected silently and before the listener is added, so that building the panel neither
    // writes the current instrument nor starts a load.
    if (commands != nullptr)
        targetBox.setSelectedId (CurrentInstrumentSlot (*commands) + 1, juce::dontSendNotification);
    targetBox.addListener (this);
    addAndMakeVisible (targetBox);
    const juce::Colour caption = BrowserColours::kToggleTextOff.withAlpha (static_cast<juce::uint8> (178));
    volumeLabel.setColour (juce::Label::textColourId, caption);
    volumeLabel.setFont (juce::Font (15.0f));
    addAndMakeVisible (volumeLabel);
    // ShowPresetInfo fills the value labels by index, so this order is fixed: 0 project, 1 genre,
    // 2 bank, 3 type, 4 engine.
    const char* texts[] = { "Project:", "Genre:", "Bank:", "Type:", "Engine:" };
    for (size_t i = 0; i < captions.size(); ++i)
    {
        captions[i] = std::make_unique<juce::Label> (juce::String(), texts[i]);
        captions[i]->setColour (juce::Label::textColourId, caption);
        values[i] = std::make_unique<juce::Label>();
        values[i]->setColour (juce::Label::textColourId, BrowserColours::kRowText);
        values[i]->setMinimumHorizontalScale (0.6f); // squeezed before it is cut
        for (auto* label : { captions[i].get(), values[i].get() })
        {
            label->setFont (juce::Font (15.0f));
            addAndMakeVisible (*label);
        }
    }
}

AudioPreviewComponent::~AudioPreviewComponent()
{
    targetBox.removeListener (this);
    gainSlider.removeListener (this);
}

void AudioPreviewComponent::buttonClicked (juce::Button* inButton)
{
    if (inButton == &playButton)
    {
        if (actions != nullptr && actions->triggerInstrumentPreview)
            actions->triggerInstrumentPreview();
    }
    else if (inButton == &autoPreview && commands != nullptr)
    {
        SetBrowserParameter (*commands, kParam_InstrumentAutoPreview, autoPreview.getToggleState() ? 1.0f : 0.0f);
    }
}

void AudioPreviewComponent::comboBoxChanged (juce::ComboBox* inBox)
{
    if (inBox != &targetBox || commands == nullptr)
        return;
    // The load below is given a row but no slot, so the current instrument has to be switched
    // first. Id 3 selects slot 2. With a negative chosenRow there is no entry to load and only the
    // slot changes.
    SetBrowserParameter (*commands, kParam_CurrentInstrument, CurrentInstrumentToValue (targetBox.getSelectedId() - 1));
    // The chosen library instrument goes into the slot just picked.
    if (chosenRow >= 0 && actions != nullptr && actions->loadInstrumentFromBrowser)
        actions->loadInstrumentFromBrowser (chosenRow);
}

void AudioPreviewComponent::sliderValueChanged (juce::Slider* inSlider)
{
    // Halves the slider's range of 0 to 2 into a parameter value of 0 to 1, so unity on the slider
    // is 0.5.
    if (inSlider == &gainSlider && commands != nullptr)
        SetBrowserParameter (*commands, kParam_InstrumentPreviewGain, static_cast<float> (gainSlider.getValue() * 0.5));
}

// Has to run before ShowPresetInfo for the same entry, which looks the instrument up by this slot
// or, when the slot is negative, by the text of the name label.
void AudioPreviewComponent::SetInstrumentName (int inRow, const juce::String& inName, int inSlot)
{
    chosenRow = inRow;
    chosenSlot = inSlot;
    nameLabel.setText (inName, juce::dontSendNotification);
}

void AudioPreviewComponent::SetCurrentInstrument (int inSlot)
{
    // Sent silently: a notification would run comboBoxChanged, which writes the parameter again
    // and loads the chosen row into the slot.
    targetBox.setSelectedId (inSlot + 1, juce::dontSendNotification);
    // A delayed load for the slot left behind starts before the next.
    if (actions != nullptr && actions->finishPendingLoad)
        actions->finishPendingLoad();
}

void AudioPreviewComponent::ShowPresetInfo (CorvanePreset* inPreset)
{
    if (inPreset == nullptr)
        return;
    // The entry's own slot when the list told it: drum names repeat across
    // slots and projects. Otherwise the last slot of that drum name.
    auto* project = dynamic_cast<VekPreset*> (inPreset);
    const juce::String shown = nameLabel.getText();
    // The loop has no early exit, so a later match overwrites an earlier one: with no known slot
    // and "Kick" in slots 2 and 9, slot 9 is shown. With chosenSlot 4 only slot 4 matches,
    // whatever its name. A preset that is not a VekPreset skips the loop.
    for (int slot = 0; project != nullptr && slot < kSlots; ++slot)
    {
        const juce::String drumName = project->GetInstrumentAttribute (slot, "Drum_name");
        if (chosenSlot >= 0 ? slot == chosenSlot : (drumName.isNotEmpty() && drumName == shown))
        {
            values[3]->setText (project->GetInstrumentAttribute (slot, "Drum"), juce::dontSendNotification);
            values[4]->setText (project->GetInstrumentAttribute (slot, "Generator"), juce::dontSendNotification);
        }
    }
    values[0]->setText (inPreset->GetDisplayName(), juce::dontSendNotification);
    values[1]->setText (inPreset->GetAttribute ("Style"), juce::dontSendNotification);
    const bool factory = inPreset->GetAttribute ("Fact_User") == "Factory";
    // Factory presets show their genre version on the bank line; others show their bank.
    values[2]->setText (inPreset->GetAttribute (factory ? "ZelkoByGenreVersion" : "Bank"), juce::dontSendNotification);
    resized();
}

std::unique_ptr<juce::XmlElement> AudioPreviewComponent::CreateStateXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("preview_instrument_button_state");
    element->setAttribute ("auto_play_state", autoPreview.getToggleState() ? 1 : 0);
    // Saved on the slider's scale of 0 to 2, not as the halved parameter value; RestoreStateXml
    // reads it on the same scale.
    element->setAttribute ("volume", gainSlider.getValue());
    return element;
}

void AudioPreviewComponent::RestoreStateXml (const juce::XmlElement* inElement)
{
    if (inElement == nullptr || ! inElement->hasTagName ("preview_instrument_button_state") || inElement->getNumAttributes() == 0)
        return;
    // Both values are set with notification so that a change also reaches the parameters through
    // this panel's own callbacks. A stored volume of 3.5 is limited to 2.0, and a missing one
    // becomes 1.0.
    autoPreview.setToggleState (inElement->getIntAttribute ("auto_play_state", 0) != 0, juce::sendNotificationSync);
    gainSlider.setValue (juce::jlimit (0.0, 2.0, inElement->getDoubleAttribute ("volume", 1.0)), juce::sendNotificationSync);
}

void AudioPreviewComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    playButton.setBounds (0, 0, 90, 80);
    // Gives the slider a default size only while it has none, so a size set elsewhere survives a
    // new layout.
    if (gainSlider.getWidth() == 0)
        gainSlider.setSize (60, 60);
    // Centres the slider on y = 40, the middle of the 80 px play button. At 60 px it starts at 10,
    // which puts the volume label at 50.
    const int sliderTop = 40 - gainSlider.getHeight() / 2;
    gainSlider.setTopLeftPosition (static_cast<int> (w * 0.75) - gainSlider.getWidth() / 2, sliderTop);
    volumeLabel.setBounds (w / 2 + 20, sliderTop + gainSlider.getHeight() / 2 + 10, w / 2, 20);
    autoPreview.setBounds (5, 90, 120, 20);
    for (size_t i = 0; i < captions.size(); ++i)
    {
        const int y = 125 + 20 * static_cast<int> (i);
        captions[i]->setBounds (0, y, w / 2, 20);
        values[i]->setBounds (w / 2, y, w / 2, 20);
    }
    targetBox.setBounds (0, h - 20, 180, 20);
}

// ---------------------------------------------------------------- the tab
VekInstrumentBrowserComponent::VekInstrumentBrowserComponent (VekPresetFilterManager* inFilterManager,
                                                              UIEventManagerInterface* inCommands,
                                                              VekBrowserListener* inListener,
                                                              const VekInstrumentBrowserActions* inActions,
                                                              std::function<CorvanePreset*()> inCurrentProject)
    : VekPresetBrowserComponent (inFilterManager, inCommands, inListener, 2),
      actions (inActions),
      currentProject (std::move (inCurrentProject)),
      preview (inCommands, inActions)
{
    // The last argument is the list's category in the filter manager. Each list needs its own
    // number, because selections are stored and change events are matched by it.
    AddFilterList (kKey_GENERATOR, std::make_unique<VekNonRoundedFilterBrowserList> (inFilterManager, "Generator", 1));
    AddFilterList (kKey_DRUM, std::make_unique<VekNonRoundedFilterBrowserList> (inFilterManager, "Drum", 2));
    AddFilterList (kKey_GENRE, std::make_unique<VekNonRoundedFilterBrowserList> (inFilterManager, "ZelkoByGenreVersion", 3));
    AddFilterList (kKey_BANK, std::make_unique<VekNonRoundedFilterBrowserList> (inFilterManager, "Bank", 4));
    // The list made at construction read the names before the drum category
    // was bound: it names instrument entries from its first refresh on.
    addAndMakeVisible (preview);
    // Runs after the lists are added because it stores what GetItem returns for each key.
    BuildNavigationOrder();
    // The 3 stands for the single switches: factory all, user all and clear all.
    itemCount = GetItem (kKey_BANK)->GetNumItems() + GetItem (kKey_DRUM)->GetNumItems() + GetItem (kKey_GENRE)->GetNumItems()
                + GetItem (kKey_GENERATOR)->GetNumItems() + 3;
    // May be null, since a list that has no size yet may not have laid out its rows; resized()
    // tries again.
    focusedItem = GetFilterList (kKey_GENERATOR)->GetRowToggle (0);
}

void VekInstrumentBrowserComponent::BuildNavigationOrder()
{
    navigation.clear();
    // Follows the column from top to bottom as resized() lays it out, so a change of the layout
    // needs the same change here.
    for (int key : { static_cast<int> (kKey_GENERATOR), static_cast<int> (kKey_DRUM), static_cast<int> (kKey_FACTORY_ALL),
                     static_cast<int> (kKey_GENRE), static_cast<int> (kKey_USER_ALL), static_cast<int> (kKey_BANK),
                     static_cast<int> (kKey_CLEAR_ALL) })
        navigation.emplace_back (key, GetItem (key));
}

void VekInstrumentBrowserComponent::HandleParameterChange (int inParameterId, float inValue)
{
    if (inParameterId != kParam_CurrentInstrument)
    {
        VekPresetBrowserComponent::HandleParameterChange (inParameterId, inValue);
        return;
    }
    // The slot is read back from the commands interface instead of being worked out from inValue;
    // without one, slot 0 is used.
    const int slot = commands != nullptr ? CurrentInstrumentSlot (*commands) : 0;
    preview.SetCurrentInstrument (slot);
    SelectDrumKindOfInstrument (slot);
}

// Makes the instrument's drum the one selected value of the drum category. Without a project the
// drum is an empty string, which matches no named row but is still sent to the manager.
void VekInstrumentBrowserComponent::SelectDrumKindOfInstrument (int inSlot)
{
    auto* list = GetFilterList (kKey_DRUM);
    auto* project = dynamic_cast<VekPreset*> (currentProject ? currentProject() : nullptr);
    if (list == nullptr || filterManager == nullptr)
        return;
    const juce::String drum = project != nullptr ? project->GetInstrumentAttribute (inSlot, "Drum") : juce::String();
    // Clears the list without telling the manager, which then gets one change, from the
    // SetSelectedValues call below, instead of two.
    list->ClearSelection (false);
    for (int row = 0; row < list->getNumRows(); ++row)
        if (list->GetValue (row) == drum)
        {
            // A row that is not laid out has no toggle, hence the null check.
            if (auto* toggle = list->GetRowToggle (row))
                toggle->setToggleState (true, juce::dontSendNotification);
            break;
        }
    filterManager->SetSelectedValues (list->GetCategory(), juce::StringArray (drum), true);
    // The list's own copy of the selection is refilled by its HandleFilterManagerEvent, so the
    // rows are refreshed only after the manager has been called.
    list->GetListBox().updateContent();
}

void VekInstrumentBrowserComponent::SetTargetInstrument (int inRow, const juce::String& inName, int inSlot)
{
    targetChosen = true;
    preview.SetInstrumentName (inRow, inName, inSlot);
}

void VekInstrumentBrowserComponent::ReleaseTargetInstrument()
{
    // Nothing is finished until SetTargetInstrument has named an entry at least once.
    if (targetChosen && actions != nullptr && actions->finishPendingLoad)
        actions->finishPendingLoad();
}

std::unique_ptr<juce::XmlElement> VekInstrumentBrowserComponent::CreateStateXml()
{
    auto element = VekPresetBrowserComponent::CreateStateXml ("instrument_properties");
    // The parent element takes ownership of its child, so the pointer is released to it.
    element->addChildElement (preview.CreateStateXml().release());
    return element;
}

void VekInstrumentBrowserComponent::RestoreStateXml (const juce::XmlElement* inState)
{
    if (inState != nullptr)
        if (const auto* tab = inState->getChildByName ("instrument_properties"))
        {
            preview.RestoreStateXml (tab->getChildByName ("preview_instrument_button_state"));
            VekPresetBrowserComponent::RestoreStateXml (inState, "instrument_properties");
        }
    // Runs last, and even without saved state, so that the drum filter follows the current
    // instrument and not a restored selection.
    if (commands != nullptr)
        SelectDrumKindOfInstrument (CurrentInstrumentSlot (*commands));
}

void VekInstrumentBrowserComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // Four columns of width f share what the 40 px of margins leave, and the preset list takes two
    // of them. For w = 840, f is 200: filters start at 10, presets at 220 with a width of 400, and
    // the preview at 640, ending at the right edge.
    const int f = (w - 40) / 4;
    const int a = GetItem (kKey_GENERATOR)->GetNumItems() * kRowHeight;
    GetItem (kKey_GENERATOR)->GetComponent()->setBounds (10, 0, f, a);
    // The 100 px are kept for the gaps, the two "all" switches and the clear switch; the fixed
    // steps below use 59 px of them above the clear switch.
    const int budget = h - (a + 100);
    int e = GetItem (kKey_DRUM)->GetNumItems() * kRowHeight;
    int g = GetItem (kKey_GENRE)->GetNumItems() * kRowHeight;
    int m = GetItem (kKey_BANK)->GetNumItems() * kRowHeight;
    if (e + g + m > budget)
    {
        // Each of the three lists gives up about a third of the excess, but keeps at least one
        // row. With h = 700, a = 88 and heights of 220, 330 and 110, the sum of 660 exceeds the
        // budget of 512 by 148. The cut is 48, leaving 172, 282 and 62, and the clear switch lands
        // at y = 663.
        const int cut = static_cast<int> ((e + g + m - budget) * 0.33);
        e = std::max (kRowHeight, e - cut);
        g = std::max (kRowHeight, g - cut);
        m = std::max (kRowHeight, m - cut);
    }
    GetItem (kKey_DRUM)->GetComponent()->setBounds (10, a + 5, f, e);
    const int y1 = a + e + 10;
    factoryAll->setBounds (10, y1, f, kRowHeight);
    GetItem (kKey_GENRE)->GetComponent()->setBounds (10, y1 + kRowHeight, f, g);
    const int y2 = y1 + g + 27;
    userAll->setBounds (10, y2, f, kRowHeight);
    GetItem (kKey_BANK)->GetComponent()->setBounds (10, y2 + kRowHeight, f, m);
    clearAll->setTopLeftPosition (10, y2 + m + kRowHeight);
    presetList->setBounds (f + 20, 0, 2 * f, h - 55);
    preview.setBounds (3 * f + 40, 0, f, h - 54);
    // By now the generator list has its bounds, so its first toggle can exist where the
    // constructor may have found none.
    if (focusedItem == nullptr)
        focusedItem = GetFilterList (kKey_GENERATOR)->GetRowToggle (0);
}

} // namespace CORVANE_ZELKO_NUVO
