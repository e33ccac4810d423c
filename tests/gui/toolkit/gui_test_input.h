#pragma once
// Pointer gestures with buttons and modifier keys held, and menu choices,
// through the window's peer as the GUI library's own event handling sees
// them. Points are in the component's coordinates.
//
// Thread contract: the test's main thread is the message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include "services/zu_gui_interface.h"
#include "gui/toolkit/editor_services.h"
#include "support/fake_gui_interface.h"

namespace CORVANE_ZELKO_NUVO::test {

// Left button unless inMods names another; inMods may add Ctrl. Drags and
// releases leave the real pointer where it is.
void PressAt (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods = {});
// For drag and drop: parks the real pointer outside every window first, so
// that the server's own pointer events (no button down) cannot reach the
// drag image window and end the drag; then presses.
void PressToDrag (juce::Component& inComponent, juce::Point<int> inPoint);
void DragTo (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods = {});
void ReleaseAt (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods = {});
// The release alone, with nothing dispatched after it: what it did at once
// can be looked at before any timer of the product runs.
void ReleaseNow (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods = {});
void ClickWith (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods);

// The pop-up menu window on screen now, or null.
juce::Component* FindOpenMenu();
// Picks the menu's item by its position among the selectable items (0 the
// first) with the arrow keys and Return; false when no menu is open.
bool ChooseMenuItem (int inIndex);

juce::ModifierKeys Left();
juce::ModifierKeys LeftCtrl();
juce::ModifierKeys Right();

// The fake interface with settings, and the editor's extra services.
class FakeEditor : public FakeGuiInterface, public ZuEditorServices
{
public:
    std::map<juce::String, juce::String> settings;
    std::map<juce::String, int> intSettings;
    std::map<int, bool> motionLit;
    int connectionPopups = 0;

    juce::String GetSetting (const juce::String& inKey, const juce::String& inDefault) override
    {
        auto it = settings.find (inKey);
        return it == settings.end() ? inDefault : it->second;
    }
    int GetIntSetting (const juce::String& inKey, int inDefault) override
    {
        auto it = intSettings.find (inKey);
        return it == intSettings.end() ? inDefault : it->second;
    }
    bool IsHWItemLit (int inId) override { return motionLit[inId]; }
    void ShowConnectionPopup() override { ++connectionPopups; }

    // Calls of one change kind for one parameter, in order.
    std::vector<float> Calls (int inKind, int inId) const
    {
        std::vector<float> out;
        for (const auto& c : parameterCalls)
            if (c.changeKind == inKind && c.id == inId)
                out.push_back (c.value);
        return out;
    }
    std::vector<int> Kinds (int inId) const
    {
        std::vector<int> out;
        for (const auto& c : parameterCalls)
            if (c.id == inId)
                out.push_back (c.changeKind);
        return out;
    }
};

} // namespace CORVANE_ZELKO_NUVO::test
