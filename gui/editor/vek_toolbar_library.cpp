/*
 * Serves the tool bar's project menus by forwarding calls to the filter model, and relays the
 * model's events back to the tool bar's listeners. The adapter registers itself with the model
 * when the first listener arrives and leaves when the last one goes. A save is handed as a job to
 * the command object, and the save-as panel is reached through a callback that may be unset.
 */
#include "vek_toolbar_library.h"

#include "vek_ui_event_manager.h"
#include "store/corvane_preset.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO {

namespace {
const char* const kNewProjectId = "New Project";
}

VekToolbarLibrary::VekToolbarLibrary (VekPresetFilterManager& inLibrary, VekUIEventManager* inCommands)
    : mLibrary (inLibrary), mCommands (inCommands)
{
}

VekToolbarLibrary::~VekToolbarLibrary()
{
    mLibrary.RemoveListener (this);
}

void VekToolbarLibrary::AddListener (ToolbarProjectLibraryListener* inListener)
{
    // Null and duplicate listeners are dropped, so a listener added twice is told once and one
    // removal takes it out.
    if (inListener == nullptr || std::find (mListeners.begin(), mListeners.end(), inListener) != mListeners.end())
        return;
    mListeners.push_back (inListener);
    // A size of 1 just after the push means this is the first listener, so the adapter joins the
    // model once however many listeners follow.
    if (mListeners.size() == 1)
        mLibrary.AddListener (this);
}

void VekToolbarLibrary::RemoveListener (ToolbarProjectLibraryListener* inListener)
{
    mListeners.erase (std::remove (mListeners.begin(), mListeners.end(), inListener), mListeners.end());
    if (mListeners.empty())
        mLibrary.RemoveListener (this);
}

void VekToolbarLibrary::HandleFilterManagerEvent (int inCode, int, int, void*)
{
    // A listener may go while it is told (a load that closes the editor).
    const auto listeners = mListeners;
    // The loop walks the copy but checks the live list before each call: a listener removed by an
    // earlier one is skipped, and one added meanwhile first hears the next event.
    for (auto* listener : listeners)
        if (std::find (mListeners.begin(), mListeners.end(), listener) != mListeners.end())
            listener->HandleFilterManagerEvent (inCode);
}

juce::String VekToolbarLibrary::GetCurrentPresetName()
{
    const CorvanePreset* current = mLibrary.GetCurrentPreset();
    return current != nullptr ? current->GetName() : juce::String();
}

bool VekToolbarLibrary::IsCurrentPresetUser()
{
    const CorvanePreset* current = mLibrary.GetCurrentPreset();
    // Without a current project the answer is false, the same as for a project whose "Fact_User"
    // attribute has another value.
    return current != nullptr && current->GetAttribute ("Fact_User") == "User";
}

void VekToolbarLibrary::ClearSelections()
{
    mLibrary.ClearSelections (true);
}

void VekToolbarLibrary::SetAttributeSelection (const juce::String& inKey, const juce::String& inValue, bool inAdd)
{
    mLibrary.SetAttributeSelection (inKey, inValue, inAdd);
}

juce::StringArray VekToolbarLibrary::GetPresetNames()
{
    juce::StringArray names;
    mLibrary.GetPresetNames (names);
    return names;
}

bool VekToolbarLibrary::IsDefaultPreset (int inIndex)
{
    // A negative index, such as -1 for no selection, is answered here and never reaches the model.
    if (inIndex < 0)
        return false;
    const CorvanePreset* preset = mLibrary.GetPreset (inIndex);
    // The id is compared, not the displayed name.
    return preset != nullptr && preset->GetId() == kNewProjectId;
}

void VekToolbarLibrary::RebuildList()
{
    mLibrary.RebuildList();
}

juce::String VekToolbarLibrary::MakeUniqueName (const juce::String& inBase)
{
    // The fallback name is chosen before the model makes it unique, so an empty base is treated
    // just like the base "New Project".
    return mLibrary.MakeUniqueName (inBase.isNotEmpty() ? inBase : juce::String (kNewProjectId));
}

void VekToolbarLibrary::SaveCurrentProject()
{
    if (mCommands == nullptr)
        return;
    mCommands->SavePresetAsync (VekUIEventManager::MakeProjectSaveJob (mLibrary));
}

void VekToolbarLibrary::ShowSaveAsPanel (juce::Component* inParent, juce::Rectangle<int> inBounds, bool inCreateMode,
                                         const juce::String& inName)
{
    // Calling an empty std::function throws, so the request is dropped until a panel opener has
    // been set.
    if (showSaveAsPanel)
        showSaveAsPanel (inParent, inBounds, inCreateMode, inName);
}

} // namespace CORVANE_ZELKO_NUVO
