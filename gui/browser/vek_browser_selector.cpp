/*
 * Shows the row of browser tab buttons and turns clicks and jog moves into writes of the browser
 * tab parameter. A click goes out through buttonClicked; the window answers with SetSelectedTab,
 * which sets the lasting selection. The jog moves a separate highlight and its release clicks the
 * highlighted button, so both kinds of input share one path.
 */
#include "gui/browser/vek_browser_selector.h"

#include "gui/browser/vek_browser_params.h"
#include "gui/editor/ui_event_manager_interface.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/image_ids.h"
#include "kernel/parameter_ids.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
// Registry image rows of the tab buttons (normal, over, down, on).
constexpr int kTabImages[VekBrowserSelector::kTabCount] = { kImage_ProjectTab, kImage_KitTab, kImage_InstrumentTab, kImage_DiskTab };
} // namespace

VekBrowserSelector::VekBrowserSelector (VekBrowserSelectorListener* inListener, UIEventManagerInterface* inCommands)
    : listener (inListener), commands (inCommands)
{
    for (int tab = 0; tab < kTabCount; ++tab)
    {
        // The button takes its on image first although that is the last of the four in the
        // registry, hence first + 3 ahead of first.
        const int first = kTabImages[tab];
        auto button = std::make_unique<VekBrowserButton> (kBrowserSourceNames[tab], first + 3, first, first + 1, first + 2);
        button->addListener (this);
        if (tab == 3)
            addChildComponent (*button); // the disk tab is reached by the controller's tab button
        else
            addAndMakeVisible (*button);
        buttons[static_cast<size_t> (tab)] = std::move (button);
    }
}

void VekBrowserSelector::resized()
{
    int x = 0;
    for (auto& button : buttons)
    {
        button->setTopLeftPosition (x, 0);
        x += button->getWidth();
    }
}

void VekBrowserSelector::SetSelectedTab (int inTab)
{
    // The disk tab lights the instrument button: tab 3 gives shown = 2, and the jog's next walk
    // starts from 2 as well.
    const int shown = inTab == 3 ? 2 : inTab;
    selectedTab = highlightedTab = shown;
    for (int tab = 0; tab < kTabCount; ++tab)
        buttons[static_cast<size_t> (tab)]->setToggleState (tab == shown, juce::dontSendNotification);
}

void VekBrowserSelector::buttonClicked (juce::Button* inButton)
{
    for (int tab = 0; tab < kTabCount; ++tab)
    {
        auto& button = *buttons[static_cast<size_t> (tab)];
        if (&button != inButton)
            continue;
        if (commands != nullptr)
            SetBrowserParameter (*commands, kParam_BrowserTab, static_cast<float> (tab));
        // Without dontSendNotification these state changes could come back here as clicks.
        button.setToggleState (true, juce::dontSendNotification);
        for (int other = 0; other < kTabCount; ++other)
            if (other != tab)
            {
                buttons[static_cast<size_t> (other)]->SetSelected (false);
                buttons[static_cast<size_t> (other)]->setToggleState (false, juce::dontSendNotification);
            }
        return;
    }
}

void VekBrowserSelector::HandleParameterChange (int inParameterId, float inValue)
{
    if (inParameterId == kParam_JogTurn)
    {
        // The highlight may have moved off the selected tab, so both are cleared before the new
        // one is set.
        buttons[static_cast<size_t> (selectedTab)]->SetSelected (false);
        buttons[static_cast<size_t> (highlightedTab)]->SetSelected (false);
        // Clamped, not wrapped: from 2, a turn of 5 stops at 3 and a turn of -5 at 0.
        highlightedTab = juce::jlimit (0, kTabCount - 1, highlightedTab + static_cast<int> (inValue));
        buttons[static_cast<size_t> (highlightedTab)]->SetSelected (true);
    }
    else if (inParameterId == kParam_JogPress && inValue == 0.0f)
    {
        buttons[static_cast<size_t> (highlightedTab)]->Trigger();
    }
}

} // namespace CORVANE_ZELKO_NUVO
