// The browser window in the editor the plug-in opens: its tabs and size,
// the tab selector and the controller's tab button, the project tab's
// filters, info rows and loads (heard), the jog's two-line texts, and the
// state that survives closing and reopening.

#include "browser_fixture.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

TEST_F (BrowserOnProcessor, OpensWithItsTabsAndSizeAndTheShownTabsButtonClosesIt)
{
    OpenEditor();
    auto& window = OpenBrowser (0);
    auto& content = window.GetContent();
    EXPECT_EQ (window.getWidth(), 800);
    EXPECT_EQ (window.getHeight(), 720);
    EXPECT_EQ (Commands().GetParameter (3805), 1.0f);
    EXPECT_TRUE (content.GetProjectBrowser().isVisible());
    EXPECT_FALSE (content.GetSelector().GetTabButton (3).isVisible()) << "the disk tab is reached by the tab button";
    Screenshot (window, "browser_tab_projects");

    ClickCentre (content.GetSelector().GetTabButton (2));
    RunFor (40);
    EXPECT_EQ (content.GetCurrentTab(), 2);
    EXPECT_EQ (Commands().GetParameter (3801), 2.0f);
    EXPECT_TRUE (content.GetInstrumentBrowser().isVisible());
    EXPECT_FALSE (content.GetProjectBrowser().isVisible());
    Screenshot (window, "browser_tab_instruments");

    ClickCentre (content.GetSelector().GetTabButton (1));
    RunFor (40);
    EXPECT_EQ (content.GetCurrentTab(), 1);
    EXPECT_TRUE (content.GetProjectBrowser().isVisible()) << "projects and kits share the tab";
    Screenshot (window, "browser_tab_kits");

    // The controller's tab button: another tab switches, the shown one closes.
    Commands().GetWheelHandler()->OnWheelParameter (3801, 3.0f);
    RunFor (40);
    EXPECT_EQ (content.GetCurrentTab(), 3);
    EXPECT_TRUE (content.GetSampleBrowser().isVisible());
    EXPECT_TRUE (content.GetSelector().GetTabButton (2).getToggleState()) << "Instr lights for the disk tab";
    Screenshot (window, "browser_tab_disk");
    Commands().GetWheelHandler()->OnWheelParameter (3801, 3.0f);
    EXPECT_TRUE (RunUntilClosed());
    EXPECT_EQ (Commands().GetParameter (3805), 0.0f);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
