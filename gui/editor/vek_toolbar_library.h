#pragma once
// The tool bar's Load and Save menus over the current-project filter model:
// the lists are the model's filtered projects ("Fact_User" selections), a
// save goes through the command layer's asynchronous save.
//
// Thread contract: message thread only (as the tool bar and the model's
// selection calls).

#include "gui/toolkit/toolbar.h"
#include "store/vek_preset_filter_manager.h"

#include <functional>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class VekUIEventManager;

// Listens to the model while a tool bar listens to it, and passes the
// model's events on.
class VekToolbarLibrary : public ToolbarProjectLibrary,
                          private CorvanePresetFilterManagerListener
{
public:
    // inCommands may be null (then Save does nothing).
    VekToolbarLibrary (VekPresetFilterManager& inLibrary, VekUIEventManager* inCommands);
    ~VekToolbarLibrary() override;

    void AddListener (ToolbarProjectLibraryListener* inListener) override;
    void RemoveListener (ToolbarProjectLibraryListener* inListener) override;

    juce::String GetCurrentPresetName() override;
    bool IsCurrentPresetUser() override;
    void ClearSelections() override;
    void SetAttributeSelection (const juce::String& inKey, const juce::String& inValue, bool inAdd) override;
    juce::StringArray GetPresetNames() override;
    bool IsDefaultPreset (int inIndex) override;
    void RebuildList() override;
    // An empty base names a new project.
    juce::String MakeUniqueName (const juce::String& inBase) override;
    void SaveCurrentProject() override;
    void ShowSaveAsPanel (juce::Component* inParent, juce::Rectangle<int> inBounds, bool inCreateMode, const juce::String& inName) override;

    // Opens the save-as panel; set by the editor that owns one.
    std::function<void (juce::Component*, juce::Rectangle<int>, bool, const juce::String&)> showSaveAsPanel;

private:
    void HandleFilterManagerEvent (int inCode, int inA, int inB, void* inPointer) override;

    VekPresetFilterManager& mLibrary;
    VekUIEventManager* mCommands;
    std::vector<ToolbarProjectLibraryListener*> mListeners;
};

} // namespace CORVANE_ZELKO_NUVO
