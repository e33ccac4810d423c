#pragma once
// The browser window's four tab buttons ("Proj", "Kit", "Instr", "Disk").
// A click reports itself only through the browser tab parameter (3801),
// which the window hears as any controller input; the jog walks the buttons
// while the window hands it to the selector.
//
// Thread contract: message thread only.

#include "gui/browser/vek_browser_buttons.h"

#include <array>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class UIEventManagerInterface;
class VekBrowserSelectorListener;

class VekBrowserSelector : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr int kTabCount = 4;

    VekBrowserSelector (VekBrowserSelectorListener* inListener, UIEventManagerInterface* inCommands);

    void SetSelectedTab (int inTab);
    void HandleParameterChange (int inParameterId, float inValue);
    void buttonClicked (juce::Button*) override;
    void resized() override;

    VekBrowserButton& GetTabButton (int inTab) { return *buttons[static_cast<size_t> (inTab)]; }
    int GetSelectedTab() const { return selectedTab; }
    int GetHighlightedTab() const { return highlightedTab; }

private:
    VekBrowserSelectorListener* listener; // borrowed
    UIEventManagerInterface* commands;    // borrowed
    std::array<std::unique_ptr<VekBrowserButton>, kTabCount> buttons;
    int selectedTab = 0, highlightedTab = 0;
};

} // namespace CORVANE_ZELKO_NUVO
