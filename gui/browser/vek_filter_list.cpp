/*
 * Backs the browser's preset list and its filter lists with one preset filter manager. A toggle
 * click changes a filter list's set of selected values and hands that set to the manager under the
 * list's category. When a filter-changed event arrives, the preset list reads the passing names
 * again and reselects the remembered one, while a filter list copies back the manager's selection
 * for its own category. The lists register with the manager in their constructors and unregister
 * in their destructors, so a manager that is not null must outlive them.
 */
#include "gui/browser/vek_filter_list.h"

#include "gui/browser/vek_browser_listener.h"
#include "gui/editor/ui_event_manager_interface.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kFilterChangedEvent = 0;
} // namespace

juce::String PadDisplayLine (const juce::String& inText)
{
    return inText.paddedRight (' ', 16);
}

VekPresetBrowserList::VekPresetBrowserList()
{
    // With zero alpha the list box covers nothing, so the rounded background drawn by paint()
    // stays visible behind the rows.
    listBox.setColour (juce::ListBox::backgroundColourId, PaletteColour (Palette::lightInkColourId).withAlpha (0.0f));
    listBox.setRowHeight (22);
    addAndMakeVisible (listBox);
}

void VekPresetBrowserList::paint (juce::Graphics& g)
{
    g.setColour (BrowserColours::kBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
}

// ---------------------------------------------------------------- preset list
VekProjectPresetBrowserList::VekProjectPresetBrowserList (CorvanePresetFilterManager* inFilterManager,
                                                          UIEventManagerInterface* inCommands,
                                                          VekBrowserListener* inListener, int inTabValue)
    : filterManager (inFilterManager), commands (inCommands), listener (inListener), tabValue (inTabValue)
{
    if (filterManager != nullptr)
    {
        filterManager->AddListener (this);
        if (names.isEmpty())
            filterManager->GetPresetNames (names);
    }
    // Set last because setModel makes the list box ask for the row count at once, and the names
    // have to be there by then.
    listBox.setModel (this);
}

VekProjectPresetBrowserList::~VekProjectPresetBrowserList()
{
    if (filterManager != nullptr)
        filterManager->RemoveListener (this);
}

// Rereads the names and selects the remembered one by name, since its row may have moved. With "B"
// remembered and the names going from A, B, C to B, C, row 0 is selected and the listener gets (0,
// "B", false). The false comes from userAction, which is down during the reselection so that the
// listener can tell it from a user's choice.
void VekProjectPresetBrowserList::Refresh()
{
    listBox.deselectAllRows();
    userAction = false;
    names.clear();
    if (filterManager != nullptr)
        filterManager->GetPresetNames (names);
    // The list box refuses rows beyond the count it last read, so it must learn the new count
    // before a row is selected.
    listBox.updateContent();
    // A name that the filter now hides gives -1 and SelectRow does nothing. The name itself stays
    // remembered, so a later Refresh selects it again once it passes.
    currentRow = names.indexOf (rememberedName);
    SelectRow (currentRow);
    userAction = true;
    ++refreshCount;
}

void VekProjectPresetBrowserList::SelectRow (int inRow)
{
    if (inRow < 0)
        return;
    listBox.selectRow (inRow, false, true);
}

void VekProjectPresetBrowserList::selectedRowsChanged (int inLastRow)
{
    // Deselecting reports -1: it is stored here, but the range check keeps it from the listener.
    currentRow = inLastRow;
    if (listener != nullptr && inLastRow >= 0 && inLastRow < names.size())
        listener->ItemSelected (inLastRow, names[inLastRow], userAction);
}

void VekProjectPresetBrowserList::listBoxItemClicked (int, const juce::MouseEvent&)
{
    // Clicks, controller moves and RestoreSelectedName change the remembered name; other selection
    // changes do not, so Refresh goes back to the last name set in one of these ways.
    rememberedName = currentRow >= 0 && currentRow < names.size() ? names[currentRow] : juce::String();
}

void VekProjectPresetBrowserList::listBoxItemDoubleClicked (int inRow, const juce::MouseEvent&)
{
    if (listener != nullptr)
        listener->OpenItem (inRow);
}

void VekProjectPresetBrowserList::SelectRowFromController (int inRow, int inDirection)
{
    SelectRow (inRow);
    rememberedName = currentRow >= 0 && currentRow < names.size() ? names[currentRow] : juce::String();
    const int n = names.size();
    if (n == 0)
        return;
    const juce::String lineA = PadDisplayLine (">" + rememberedName);
    // The neighbour wraps at both ends; the added n keeps the index positive. With 3 names, row 2
    // and direction 1 give 0, and row 0 and direction -1 give 2.
    const juce::String lineB = PadDisplayLine (" " + names[((inRow + inDirection) % n + n) % n]);
    // The two lines keep list order: the neighbour stands below the chosen name for direction 1
    // and above it otherwise.
    const juce::String text = inDirection == 1 ? lineA + "\n" + lineB : lineB + "\n" + lineA;
    if (commands != nullptr)
        commands->ShowStatusText (text, true, false, 1, 1);
}

juce::String VekProjectPresetBrowserList::GetRowName (int inRow) const
{
    return inRow >= 0 && inRow < names.size() ? names[inRow] : juce::String();
}

void VekProjectPresetBrowserList::HandleFilterManagerEvent (int inCode, int, int, void*)
{
    if (inCode != kFilterChangedEvent || commands == nullptr)
        return;
    const int tab = static_cast<int> (commands->GetParameter (kParam_BrowserTab));
    // The list made with tab value 0 serves tabs 0 and 1; another list reacts only when the
    // browser tab equals its own value.
    if (tab == tabValue || (tabValue == 0 && (tab == 0 || tab == 1)))
        Refresh();
}

void VekProjectPresetBrowserList::paintListBoxItem (int inRow, juce::Graphics& g, int inWidth, int inHeight, bool inSelected)
{
    if (inRow < 0 || inRow >= names.size())
        return;
    // The rounded outline of the whole list, seen from this row.
    juce::Path outline;
    outline.addRoundedRectangle (juce::Rectangle<float> (0.0f, static_cast<float> (-inRow * inHeight),
                                                         static_cast<float> (inWidth),
                                                         static_cast<float> (listBox.getHeight())), 5.0f);
    g.reduceClipRegion (outline);
    const auto area = juce::Rectangle<int> (0, 0, inWidth, inHeight).toFloat();
    if (inSelected)
    {
        g.setGradientFill (BrowserColours::HighlightGradient (area));
        g.fillRect (area);
        g.setColour (BrowserColours::kBackground);
    }
    else
    {
        g.setColour (BrowserColours::kRowText);
    }
    g.setFont (juce::Font (15.0f));
    g.drawFittedText (names[inRow], juce::Rectangle<int> (2, 0, inWidth - 4, inHeight), juce::Justification::centredLeft, 1, 0.7f);
}

// ---------------------------------------------------------------- filter list
VekFilterBrowserList::VekFilterBrowserList (CorvanePresetFilterManager* inFilterManager, const juce::String& inAttributeKey,
                                            int inCategory)
    : filterManager (inFilterManager), attributeKey (inAttributeKey), category (inCategory)
{
    if (filterManager != nullptr)
    {
        // The category gets its key and an empty selection before this list starts listening. The
        // values are read once, here, so the rows stay the same for the list's lifetime.
        filterManager->SetCategoryKey (category, attributeKey);
        filterManager->SetSelectedValues (category, {}, true);
        filterManager->AddListener (this);
        filterManager->GetAttributeValues (attributeKey, values);
    }
    listBox.setModel (this);
}

VekFilterBrowserList::~VekFilterBrowserList()
{
    if (filterManager != nullptr)
        filterManager->RemoveListener (this);
}

// The list box hands over ownership of inExisting, so it is either deleted or returned. Toggles
// are reused for other rows, which is why text and state are both set again from values and
// selected. Setting the state silently keeps buttonClicked from taking it for a click.
juce::Component* VekFilterBrowserList::refreshComponentForRow (int inRow, bool, juce::Component* inExisting)
{
    if (inRow >= values.size())
    {
        delete inExisting;
        return nullptr;
    }
    auto* toggle = dynamic_cast<VekBrowserToggleButton*> (inExisting);
    if (toggle == nullptr)
    {
        delete inExisting;
        toggle = new VekBrowserToggleButton (values[inRow]);
        toggle->addListener (this);
    }
    else
    {
        toggle->setButtonText (values[inRow]);
    }
    toggle->setToggleState (selected.contains (values[inRow]), juce::dontSendNotification);
    return toggle;
}

VekBrowserToggleButton* VekFilterBrowserList::GetRowToggle (int inRow)
{
    return dynamic_cast<VekBrowserToggleButton*> (listBox.getComponentForRowNumber (inRow));
}

void VekFilterBrowserList::buttonClicked (juce::Button* inButton)
{
    const juce::String value = inButton->getButtonText();
    if (inButton->getToggleState())
        selected.addIfNotAlreadyThere (value);
    else
        selected.removeString (value);
    // Sorting makes the selection independent of click order: B then A gives the same array as A
    // then B.
    selected.sort (false);
    if (filterManager != nullptr)
        filterManager->SetSelectedValues (category, selected, true);
}

// Turning all on takes the values from the manager, then updateContent makes the visible toggles
// follow. The manager receives the new selection in either case; inNotify is just passed on to it.
void VekFilterBrowserList::SetAllSelected (bool inOn, bool inNotify)
{
    selected.clear();
    if (inOn)
    {
        if (filterManager != nullptr)
            filterManager->GetAttributeValues (attributeKey, selected);
        for (int row = 0; row < values.size(); ++row)
            listBox.selectRow (row, true, true);
        listBox.updateContent();
    }
    else
    {
        // Called with false so that the manager is told once, by the call at the end.
        ClearSelection (false);
    }
    if (filterManager != nullptr)
        filterManager->SetSelectedValues (category, selected, inNotify);
}

// With inNotify false the manager is not told at all and keeps its old selection, so the caller
// has to send the new one itself.
void VekFilterBrowserList::ClearSelection (bool inNotify)
{
    selected.clear();
    if (inNotify && filterManager != nullptr)
        filterManager->SetSelectedValues (category, {}, true);
    listBox.deselectAllRows();
    listBox.updateContent();
}

void VekFilterBrowserList::HandleFilterManagerEvent (int inCode, int inA, int, void*)
{
    // Copies the selection but leaves the toggles alone; they show it when the list box next
    // refreshes its rows.
    if (inCode == kFilterChangedEvent && inA == category && filterManager != nullptr)
        selected = filterManager->GetSelectedValues (category);
}

void VekNonRoundedFilterBrowserList::paint (juce::Graphics& g)
{
    VekPresetBrowserList::paint (g);
    g.setColour (BrowserColours::kBackground);
    // Paints over the top corners that the base class has just rounded.
    g.fillRect (0, 0, getWidth(), 20);
}

} // namespace CORVANE_ZELKO_NUVO
