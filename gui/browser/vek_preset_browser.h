#pragma once
// The common base of the project and instrument tabs: the "Factory (all)",
// "User (all)" and "Clear (all)" switches, the preset list, the jog's walk
// over the filter items (browse mode 1) or the presets (any other mode),
// the two-line texts it puts on the controller display, and the tab's part
// of the saved browser state.
//
// Thread contract: message thread only.

#include "gui/browser/vek_filter_list.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class VekPresetBrowserComponent : public juce::Component, public juce::Button::Listener
{
public:
    // Keys of the filter items the base makes; the tabs add their lists
    // under 0, 1, 5 and 6.
    enum ItemKey
    {
        kKey_FACTORY_ALL = 2,
        kKey_USER_ALL = 3,
        kKey_CLEAR_ALL = 4,
    };

    VekPresetBrowserComponent (CorvanePresetFilterManager* inFilterManager, UIEventManagerInterface* inCommands,
                               VekBrowserListener* inListener, int inTabValue);
    ~VekPresetBrowserComponent() override;

    virtual bool IsItemStateSaved (int) { return true; }
    virtual void BuildNavigationOrder() = 0;

    virtual void HandleParameterChange (int inParameterId, float inValue);
    bool IsLoaded() const { return loaded; }
    std::unique_ptr<juce::XmlElement> CreateStateXml (const juce::String& inTag);
    // inState: the saved "Browser Properties" document (may be null).
    void RestoreStateXml (const juce::XmlElement* inState, const juce::String& inTag);

    void visibilityChanged() override;
    void buttonClicked (juce::Button*) override;

    VekProjectPresetBrowserList& GetPresetList() { return *presetList; }
    VekAllBrowserFiltersList* GetItem (int inKey);
    VekFilterBrowserList* GetFilterList (int inKey) { return dynamic_cast<VekFilterBrowserList*> (GetItem (inKey)); }
    VekBrowserToggleButton& GetFactoryAll() { return *factoryAll; }
    VekBrowserToggleButton& GetUserAll() { return *userAll; }
    VekBrowserButton& GetClearAll() { return *clearAll; }
    VekSelectableButton* GetFocusedItem() const { return focusedItem; }
    int GetFocusIndex() const { return focusIndex; }
    int GetItemCount() const { return itemCount; }

    std::pair<int, int> GetFilterItemAt (int inFlat);

protected:
    void AddFilterList (int inKey, std::unique_ptr<VekFilterBrowserList> inList);
    void FocusFilterItem (int inKey, int inRow, int inFlat, int inDirection);
    VekSelectableButton* GetSelectableItem (int inKey, int inRow);
    void ShowFilterItemText (int inKey, int inRow, int inFlat, int inDirection);
    void ApplyAllButton (int inButtonKey, int inListKey, bool inNotify);
    std::unique_ptr<juce::XmlElement> CreateActiveButtonsXml();
    // Refreshes the preset list when it no longer matches the filter.
    void RefreshIfStale();

    CorvanePresetFilterManager* filterManager; // borrowed
    UIEventManagerInterface* commands;         // borrowed
    VekBrowserListener* listener;              // borrowed
    std::map<int, VekAllBrowserFiltersList*> items; // owned through ownedItems
    std::vector<std::unique_ptr<juce::Component>> ownedItems;
    std::vector<std::pair<int, VekAllBrowserFiltersList*>> navigation;
    int itemCount = 3;
    VekSelectableButton* focusedItem = nullptr;
    int focusIndex = 0;
    int lastDirection = 1;
    bool pressed = false;
    bool loaded = false;
    std::unique_ptr<VekProjectPresetBrowserList> presetList;
    VekNonRoundedBrowserToggleButton* factoryAll = nullptr;
    VekNonRoundedBrowserToggleButton* userAll = nullptr;
    VekBrowserButton* clearAll = nullptr;
};

} // namespace CORVANE_ZELKO_NUVO
