/*
 * Runs a browser tab whose filter switches and lists are reached by key through one map, and by
 * the jog through one flat index. In filter mode a jog step goes from HandleParameterChange to
 * GetFilterItemAt, which turns the index into a key and row, then to FocusFilterItem, which moves
 * the highlight and sends the display text. Clicks on the three switches arrive in buttonClicked
 * and are passed on to the lists. Jog turns and presses share the focused item, its index and the
 * last direction. A derived tab has to add its lists, fill navigation and set itemCount before the
 * jog can walk them.
 */
#include "gui/browser/vek_preset_browser.h"

#include "gui/browser/vek_browser_listener.h"
#include "gui/browser/vek_browser_params.h"
#include "gui/toolkit/image_ids.h"
#include "kernel/parameter_ids.h"

namespace CORVANE_ZELKO_NUVO {

VekPresetBrowserComponent::VekPresetBrowserComponent (CorvanePresetFilterManager* inFilterManager,
                                                      UIEventManagerInterface* inCommands, VekBrowserListener* inListener,
                                                      int inTabValue)
    : filterManager (inFilterManager), commands (inCommands), listener (inListener)
{
    auto factory = std::make_unique<VekNonRoundedBrowserToggleButton> ("Factory (all)");
    auto user = std::make_unique<VekNonRoundedBrowserToggleButton> ("User (all)");
    auto clear = std::make_unique<VekBrowserButton> ("Clear (all)", kImage_ClearAllKey + 3, kImage_ClearAllKey, kImage_ClearAllKey + 1,
                                                     kImage_ClearAllKey + 2);
    // The raw pointers are taken before the unique_ptrs move into ownedItems below; after that the
    // locals are empty and ownedItems alone keeps the buttons alive.
    factoryAll = factory.get();
    userAll = user.get();
    clearAll = clear.get();
    items[kKey_FACTORY_ALL] = factoryAll;
    items[kKey_USER_ALL] = userAll;
    items[kKey_CLEAR_ALL] = clearAll;
    for (juce::Button* button : { static_cast<juce::Button*> (factoryAll), static_cast<juce::Button*> (userAll),
                                  static_cast<juce::Button*> (clearAll) })
    {
        button->addListener (this);
        addAndMakeVisible (*button);
    }
    ownedItems.push_back (std::move (factory));
    ownedItems.push_back (std::move (user));
    ownedItems.push_back (std::move (clear));
    presetList = std::make_unique<VekProjectPresetBrowserList> (inFilterManager, inCommands, inListener, inTabValue);
    addAndMakeVisible (*presetList);
}

VekPresetBrowserComponent::~VekPresetBrowserComponent()
{
    presetList.reset();
    // The pointers in items and navigation dangle from here on, so no item may be looked up
    // afterwards.
    ownedItems.clear();
}

// inList must not be null, as it is dereferenced here. A second list under the same key would
// replace the first in the map while ownedItems kept both.
void VekPresetBrowserComponent::AddFilterList (int inKey, std::unique_ptr<VekFilterBrowserList> inList)
{
    items[inKey] = inList.get();
    addAndMakeVisible (*inList);
    ownedItems.push_back (std::move (inList));
}

// Uses find because operator[] would insert a null entry for an unknown key. The key -1, which
// GetFilterItemAt gives when nothing matches, comes back as null.
VekAllBrowserFiltersList* VekPresetBrowserComponent::GetItem (int inKey)
{
    const auto found = items.find (inKey);
    return found != items.end() ? found->second : nullptr;
}

void VekPresetBrowserComponent::visibilityChanged()
{
    if (! isVisible())
        return;
    // Stays true after the tab is hidden again; the list is refreshed on each showing, not just
    // the first.
    loaded = true;
    presetList->Refresh();
}

// Copies the switch's present toggle state to a whole list, so it has to run after the click has
// flipped the switch. If the list or button is missing, nothing happens.
void VekPresetBrowserComponent::ApplyAllButton (int inButtonKey, int inListKey, bool inNotify)
{
    auto* list = GetFilterList (inListKey);
    auto* button = dynamic_cast<juce::Button*> (GetItem (inButtonKey));
    if (list != nullptr && button != nullptr)
        list->SetAllSelected (button->getToggleState(), inNotify);
}

void VekPresetBrowserComponent::buttonClicked (juce::Button* inButton)
{
    if (inButton == factoryAll)
        ApplyAllButton (kKey_FACTORY_ALL, 0, true);
    else if (inButton == userAll)
        ApplyAllButton (kKey_USER_ALL, 1, true);
    else if (inButton == clearAll)
    {
        // The lists are picked by type, so one without an "All" switch of its own is cleared too,
        // and the buttons in the map are passed over.
        for (auto& [key, item] : items)
            if (auto* list = dynamic_cast<VekFilterBrowserList*> (item))
                list->ClearSelection (true);
        // Done without notification, since a click message from here would come back into
        // buttonClicked and run ApplyAllButton on lists that were just cleared.
        factoryAll->setToggleState (false, juce::dontSendNotification);
        userAll->setToggleState (false, juce::dontSendNotification);
    }
}

void VekPresetBrowserComponent::RefreshIfStale()
{
    // Judged by the row count alone: a list of 10 rows is rebuilt when 7 presets pass the filter.
    if (filterManager != nullptr && presetList->getNumRows() != filterManager->GetPresetCount())
        presetList->Refresh();
}

void VekPresetBrowserComponent::HandleParameterChange (int inParameterId, float inValue)
{
    // Read afresh for each event; without commands the jog works on the presets.
    const bool filterMode = commands != nullptr && commands->GetParameter (kParam_PadMode) == 1.0f;
    switch (inParameterId)
    {
        // Goes by the incoming value, not filterMode: the highlight comes on when the mode becomes
        // 1 and goes off for any other, while the focus itself is kept for the next walk.
        case kParam_PadMode:
            if (focusedItem != nullptr)
                focusedItem->SetSelected (inValue == 1.0f);
            break;
        case kParam_JogTurn:
        {
            const int step = static_cast<int> (inValue);
            if (filterMode)
            {
                // May run past either end, as GetFilterItemAt and FocusFilterItem both wrap it.
                // With 10 items, focus 9 and step 1 give 10, which becomes item 0.
                const int target = focusIndex + step;
                const auto [key, row] = GetFilterItemAt (target);
                lastDirection = step;
                FocusFilterItem (key, row, target, step);
                break;
            }
            // Comes first so that the row count and the wrap below belong to the current filter.
            RefreshIfStale();
            const int n = presetList->getNumRows();
            // An empty list has nothing to select and would make r % n divide by zero.
            if (n == 0)
                break;
            int r = presetList->GetSelectedRow() + step;
            // With 5 rows, row 0 and step -1 give -1 and then 4; row 4 and step 1 give 5, and 5 %
            // 5 is 0.
            if (r < 0)
                r += n;
            presetList->SelectRowFromController (r % n, step);
            break;
        }
        case kParam_JogPress:
            if (filterMode)
            {
                // In the filter walk an item switches on release, value 0; the press itself is
                // ignored.
                if (inValue != 0.0f)
                    break;
                if (clearAll->IsSelected())
                {
                    clearAll->Trigger();
                    // Clear is an action and not a state, so it is not left switched on. A
                    // notification here would count as another click.
                    clearAll->setToggleState (false, juce::dontSendNotification);
                }
                else if (focusedItem != nullptr)
                {
                    // Synchronous, so the listeners have run before the text below reads the
                    // toggles: "Factory (all)" passes its state to list 0 first, and a
                    // neighbouring row there is then read with its new state.
                    if (auto* button = dynamic_cast<juce::Button*> (focusedItem))
                        button->setToggleState (! button->getToggleState(), juce::sendNotificationSync);
                    // Only the flat index is stored, so the key and row are worked out from it
                    // again.
                    const auto [key, row] = GetFilterItemAt (focusIndex);
                    ShowFilterItemText (key, row, focusIndex, lastDirection);
                }
                break;
            }
            if (inValue == 1.0f)
            {
                // Arms the release. A press made during the filter walk does not get here, so it
                // does not by itself open a preset if the mode changes before the release.
                pressed = true;
            }
            else if (inValue == 0.0f && pressed)
            {
                RefreshIfStale();
                const int row = presetList->GetSelectedRow();
                // The refresh may have shortened the list or left no selection, hence both bounds.
                if (row >= 0 && row < presetList->getNumRows() && listener != nullptr)
                    listener->OpenItem (row);
                pressed = false;
            }
            break;
        default:
            break;
    }
}

// Adds up the row counts in navigation order until the total passes the index. With counts 1, 4
// and 1, index 3 gets past total 1, stops at total 5 and gives row 3 - 1 = 2 of the second item.
// Items without rows are stepped over, as they do not raise the total. The key is -1 when
// itemCount is not positive or the index lies beyond the summed counts.
std::pair<int, int> VekPresetBrowserComponent::GetFilterItemAt (int inFlat)
{
    if (itemCount <= 0)
        return { -1, 0 };
    int flat = inFlat;
    if (flat < 0)
        flat += itemCount;
    // A C++ remainder keeps the sign, so itemCount is added before the second one: with 10 items,
    // -13 was raised to -3 above and becomes 7 here.
    flat = ((flat % itemCount) + itemCount) % itemCount;
    int total = 0;
    for (const auto& [key, item] : navigation)
    {
        const int before = total;
        total += item->GetNumItems();
        if (total > flat)
            return { key, flat - before };
    }
    return { -1, 0 };
}

VekSelectableButton* VekPresetBrowserComponent::GetSelectableItem (int inKey, int inRow)
{
    auto* item = GetItem (inKey);
    if (auto* list = dynamic_cast<VekFilterBrowserList*> (item))
    {
        // Selects this row alone and scrolls it into view before its toggle is asked for. The
        // toggle may still be null, which FocusFilterItem allows for.
        list->GetListBox().selectRow (inRow, false, true);
        return list->GetRowToggle (inRow);
    }
    return dynamic_cast<VekSelectableButton*> (item);
}

// focusedItem has to be set before ShowFilterItemText, which takes the focused line from it. If
// the key and row give no item, the focus becomes null and no text is sent, but focusIndex still
// moves, so the next step carries on from there.
void VekPresetBrowserComponent::FocusFilterItem (int inKey, int inRow, int inFlat, int inDirection)
{
    if (focusedItem != nullptr)
        focusedItem->SetSelected (false);
    focusedItem = GetSelectableItem (inKey, inRow);
    if (focusedItem != nullptr)
        focusedItem->SetSelected (true);
    ShowFilterItemText (inKey, inRow, inFlat, inDirection);
    focusIndex = itemCount > 0 ? ((inFlat % itemCount) + itemCount) % itemCount : 0;
}

// The focused line starts with ">", the neighbour's with a blank, and "*" follows for a toggle
// that is on. With "A" on and "B" off after it, direction 1 gives ">*A" above "  B"; any other
// direction puts the neighbour on top.
void VekPresetBrowserComponent::ShowFilterItemText (int inKey, int inRow, int inFlat, int inDirection)
{
    auto* focused = dynamic_cast<juce::Button*> (focusedItem);
    if (focused == nullptr || commands == nullptr)
        return;
    const juce::String a = (focused->getToggleState() ? "*" : " ") + focused->getButtonText();
    int neighbourKey = inKey, neighbourRow = inRow + inDirection;
    auto* item = GetItem (inKey);
    // Beyond the item's own rows the flat index finds the adjoining item and wraps at the ends.
    // Row 3 of 4 with direction 1 gives row 4, which is out of range and takes this path.
    if (item == nullptr || neighbourRow < 0 || neighbourRow >= item->GetNumItems())
        std::tie (neighbourKey, neighbourRow) = GetFilterItemAt (inFlat + inDirection);
    juce::String b;
    juce::Button* neighbour = nullptr;
    auto* neighbourItem = GetItem (neighbourKey);
    if (auto* list = dynamic_cast<VekFilterBrowserList*> (neighbourItem))
    {
        // Scrolled to but not selected, so the selection made for the focused row stays put.
        list->GetListBox().scrollToEnsureRowIsOnscreen (neighbourRow);
        neighbour = list->GetRowToggle (neighbourRow);
    }
    else
    {
        neighbour = dynamic_cast<juce::Button*> (neighbourItem);
    }
    if (neighbour != nullptr)
        b = (neighbour->getToggleState() ? "*" : " ") + neighbour->getButtonText();
    const juce::String line1 = PadDisplayLine (">" + a);
    const juce::String line2 = PadDisplayLine (" " + b);
    commands->ShowStatusText (inDirection == 1 ? line1 + "\n" + line2 : line2 + "\n" + line1, true, false, 2, 2);
}

// Writes one child per saved item, named by its key, with a numbered entry for each toggle that is
// on. The number runs on across items: two rows on under key 0 and one under key 1 become entries
// 0, 1 and 2. Names are stored instead of row numbers because RestoreStateXml finds rows by name.
std::unique_ptr<juce::XmlElement> VekPresetBrowserComponent::CreateActiveButtonsXml()
{
    auto element = std::make_unique<juce::XmlElement> ("active_buttons");
    int n = 0;
    for (auto& [key, item] : items)
    {
        if (! IsItemStateSaved (key) || key == kKey_CLEAR_ALL)
            continue;
        auto* child = element->createNewChildElement (juce::String (key));
        if (key == kKey_FACTORY_ALL || key == kKey_USER_ALL)
        {
            auto* toggle = dynamic_cast<juce::Button*> (item);
            if (toggle != nullptr && toggle->getToggleState())
                child->createNewChildElement (juce::String (n++))->setAttribute ("name", toggle->getButtonText());
        }
        else if (auto* list = dynamic_cast<VekFilterBrowserList*> (item))
        {
            for (int row = 0; row < list->getNumRows(); ++row)
                if (auto* toggle = list->GetRowToggle (row); toggle != nullptr && toggle->getToggleState())
                    child->createNewChildElement (juce::String (n++))->setAttribute ("name", toggle->getButtonText());
        }
    }
    return element;
}

std::unique_ptr<juce::XmlElement> VekPresetBrowserComponent::CreateStateXml (const juce::String& inTag)
{
    auto element = std::make_unique<juce::XmlElement> (inTag);
    // release() gives up ownership, as the parent element deletes its children.
    element->addChildElement (CreateActiveButtonsXml().release());
    element->createNewChildElement ("last_selected_preset")
        ->setAttribute ("name", presetList->GetRowName (presetList->GetSelectedRow()));
    return element;
}

// Only switches toggles on: those already on stay on, and saved names that no longer occur in a
// list are dropped. A null state or a missing tag leaves the tab as it is.
void VekPresetBrowserComponent::RestoreStateXml (const juce::XmlElement* inState, const juce::String& inTag)
{
    if (inState == nullptr)
        return;
    const auto* tab = inState->getChildByName (inTag);
    if (tab == nullptr)
        return;
    if (const auto* active = tab->getChildByName ("active_buttons"))
    {
        for (auto& [key, item] : items)
        {
            const auto* saved = active->getChildByName (juce::String (key));
            if (saved == nullptr || saved->getNumChildElements() == 0 || key == kKey_CLEAR_ALL)
                continue;
            if (key == kKey_FACTORY_ALL || key == kKey_USER_ALL)
            {
                auto* toggle = dynamic_cast<juce::Button*> (item);
                // Set silently, since a click message would make buttonClicked apply the switch to
                // its whole list instead of leaving the rows to their own saved entries.
                for (const auto* value : saved->getChildIterator())
                    if (toggle != nullptr && value->getStringAttribute ("name") == toggle->getButtonText())
                        toggle->setToggleState (true, juce::dontSendNotification);
                continue;
            }
            auto* list = dynamic_cast<VekFilterBrowserList*> (item);
            if (list == nullptr)
                continue;
            // The values are matched against the list's values, not only
            // the rows it has laid out, so a list that has not been shown
            // yet gets its selection back too.
            juce::StringArray names;
            for (const auto* value : saved->getChildIterator())
            {
                const juce::String name = value->getStringAttribute ("name");
                for (int row = 0; row < list->getNumRows(); ++row)
                    if (list->GetValue (row) == name)
                    {
                        if (auto* toggle = list->GetRowToggle (row))
                            toggle->setToggleState (true, juce::dontSendNotification);
                        names.addIfNotAlreadyThere (name);
                        break;
                    }
            }
            // Without a match the filter manager is left alone and not handed an empty selection.
            if (! names.isEmpty() && filterManager != nullptr)
            {
                names.sort (false);
                filterManager->SetSelectedValues (list->GetCategory(), names, true);
                list->GetListBox().updateContent();
            }
        }
    }
    if (const auto* last = tab->getChildByName ("last_selected_preset"))
    {
        // Comes after the filters so that the refresh below works with the restored ones. A hidden
        // tab gets its refresh from visibilityChanged when it is shown.
        presetList->RestoreSelectedName (last->getStringAttribute ("name"));
        // A tab shown before its state came back lists and selects again.
        if (isVisible())
            presetList->Refresh();
    }
}

} // namespace CORVANE_ZELKO_NUVO
