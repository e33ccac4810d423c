#pragma once
// The lists of the project and instrument tabs: one list of toggles per
// filter category (the known values of one attribute key) and the list of
// the presets that pass the filter. Both are views of a preset filter
// manager of the store; neither scans the library itself.
//
// Thread contract: message thread only.

#include "gui/browser/vek_browser_buttons.h"
#include "store/vek_preset_filter_manager.h"

namespace CORVANE_ZELKO_NUVO {

class UIEventManagerInterface;
class VekBrowserListener;

// Pads inText on the right with spaces to at least 16 characters (a line
// of the controller display).
juce::String PadDisplayLine (const juce::String& inText);

// One ListBox "Preset Browser List" (22 px rows, transparent) that fills the
// component; each list becomes its model once it can answer for its rows.
class VekPresetBrowserList : public juce::Component, public juce::ListBoxModel
{
public:
    VekPresetBrowserList();
    void resized() override { listBox.setBounds (getLocalBounds()); }
    void paint (juce::Graphics&) override;
    juce::ListBox& GetListBox() { return listBox; }

protected:
    juce::ListBox listBox { "Preset Browser List", nullptr };
};

class VekProjectPresetBrowserList : public VekPresetBrowserList, public CorvanePresetFilterManagerListener
{
public:
    VekProjectPresetBrowserList (CorvanePresetFilterManager* inFilterManager, UIEventManagerInterface* inCommands,
                                 VekBrowserListener* inListener, int inTabValue);
    ~VekProjectPresetBrowserList() override;

    int getNumRows() override { return names.size(); }
    void paintListBoxItem (int inRow, juce::Graphics&, int inWidth, int inHeight, bool inSelected) override;
    void listBoxItemClicked (int inRow, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int inRow, const juce::MouseEvent&) override;
    void selectedRowsChanged (int inLastRow) override;

    void Refresh();
    void SelectRow (int inRow);
    void SelectRowFromController (int inRow, int inDirection);
    juce::String GetRowName (int inRow) const;
    int GetSelectedRow() const { return listBox.getSelectedRow(); }
    // The name the list selects again at its next Refresh.
    void RestoreSelectedName (const juce::String& inName) { rememberedName = inName; }
    const juce::String& GetRememberedName() const { return rememberedName; }
    int GetRefreshCount() const { return refreshCount; }

    void HandleFilterManagerEvent (int inCode, int inA, int inB, void* inPointer) override;

private:
    CorvanePresetFilterManager* filterManager;
    UIEventManagerInterface* commands;
    VekBrowserListener* listener;
    juce::StringArray names;
    int currentRow = 0;
    int tabValue;
    juce::String rememberedName;
    bool userAction = true;
    int refreshCount = 0;
};

class VekFilterBrowserList : public VekPresetBrowserList,
                             public CorvanePresetFilterManagerListener,
                             public juce::Button::Listener,
                             public VekAllBrowserFiltersList
{
public:
    VekFilterBrowserList (CorvanePresetFilterManager* inFilterManager, const juce::String& inAttributeKey, int inCategory);
    ~VekFilterBrowserList() override;

    int getNumRows() override { return values.size(); }
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int inRow, bool inSelected, juce::Component* inExisting) override;
    void buttonClicked (juce::Button*) override;

    void SetAllSelected (bool inOn, bool inNotify);
    void ClearSelection (bool inNotify);
    juce::String GetValue (int inRow) const { return values[inRow]; }
    int GetCategory() const { return category; }
    const juce::StringArray& GetSelected() const { return selected; }
    // The row's toggle, when the list has laid that row out.
    VekBrowserToggleButton* GetRowToggle (int inRow);

    int GetNumItems() override { return values.size(); }
    juce::String GetItemText() override { return values[listBox.getSelectedRow()]; }
    juce::Component* GetComponent() override { return this; }

    void HandleFilterManagerEvent (int inCode, int inA, int inB, void* inPointer) override;

private:
    CorvanePresetFilterManager* filterManager;
    juce::StringArray values, selected;
    juce::String attributeKey;
    int category;
};

// Square top corners: the list hangs under its "all" switch.
class VekNonRoundedFilterBrowserList : public VekFilterBrowserList
{
public:
    using VekFilterBrowserList::VekFilterBrowserList;
    void paint (juce::Graphics&) override;
};

} // namespace CORVANE_ZELKO_NUVO
