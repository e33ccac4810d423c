// Every page of the two screens and the About panel in a host's window, in
// both layouts: each opened by a click as a musician opens it, each changing
// what the window shows, each left as a screenshot to look at.

#include "host_window/host_window_fixture.h"

#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

struct Point
{
    int x, y;
};

// Where a layout's controls sit in the host window. The screens' page keys
// lie along their lower edge; the window scrolls to show the screen opened.
struct TourPlaces
{
    const char* layout;
    Point sequencerOpen;                 // upper left open/close button, closed
    std::vector<Point> sequencerPages;   // sequencer, song, preferences
    Point sequencerClose;                // the same button with the screen open
    Point studioOpen;                    // lower left open/close button
    std::vector<Point> studioPages;      // the studio screen's page keys
    Point about;                         // the maker's plate
};

void Tour (HostWindowTest& inTest, HostWindow& ioHost, const TourPlaces& inPlaces,
           const std::function<bool (double)>& inWaitUntilStill)
{
    const std::string prefix = std::string ("tour_") + inPlaces.layout + "_";
    // A page is shown once the window has come to rest after the click and
    // differs from before by more than a light's blink.
    auto showAndKeep = [&] (const Point& inAt, const std::string& inName) {
        ASSERT_TRUE (inWaitUntilStill (10.0)) << "before " << inName;
        const auto before = ioHost.Capture();
        ioHost.Click (inAt.x, inAt.y);
        ASSERT_TRUE (inWaitUntilStill (10.0)) << inName << " never came to rest";
        const auto after = ioHost.Capture();
        EXPECT_GT (after.CountDifferences (before, 0, 0, after.width, after.height), after.width * after.height / 50)
            << inName << " changed nothing on screen";
        ioHost.SaveScreenshot (prefix + inName);
    };
    // The About panel's credits scroll while it shows: it has come up once
    // most of its box has changed.
    {
        const auto before = ioHost.Capture();
        ioHost.Click (inPlaces.about.x, inPlaces.about.y);
        EXPECT_TRUE (ioHost.PumpUntil ([&] {
            return HostWindowTest::ShareChanged (before, ioHost.Capture(), inPlaces.about.x - 150, inPlaces.about.y - 80, 300, 160) > 0.5;
        }, 10.0)) << "the About panel did not come up";
        ioHost.SaveScreenshot (prefix + "about");
        ioHost.Click (inPlaces.about.x, inPlaces.about.y);
    }
    (void) inTest;
    showAndKeep (inPlaces.sequencerOpen, "sequencer_screen");
    for (size_t i = 0; i < inPlaces.sequencerPages.size(); ++i)
        showAndKeep (inPlaces.sequencerPages[i], "sequencer_page_" + std::to_string (i + 1));
    showAndKeep (inPlaces.sequencerClose, "sequencer_closed");
    showAndKeep (inPlaces.studioOpen, "studio_screen");
    for (size_t i = 0; i < inPlaces.studioPages.size(); ++i)
        showAndKeep (inPlaces.studioPages[i], "studio_page_" + std::to_string (i + 1));
}

// The sequencer screen's keys: sequencer and song on the left, preferences
// on the right; the studio screen's: studio, mixer and library on the left.
const TourPlaces kZelko { "zelko", { 36, 58 }, { { 176, 470 }, { 794, 470 }, { 104, 470 } }, { 36, 546 }, { 36, 660 },
                          { { 176, 629 }, { 248, 629 }, { 104, 629 } }, { 443, 296 } };
const TourPlaces kTovik { "tovik", { 22, 58 }, { { 176, 470 }, { 794, 470 }, { 104, 470 } }, { 22, 546 }, { 22, 560 },
                          { { 176, 523 }, { 248, 523 }, { 104, 523 } }, { 458, 87 } };

TEST_F (HostWindowTest, EveryPageAndTheAboutPanelOpenByAClick)
{
    Tour (*this, *host, kZelko, [this] (double inSeconds) { return WaitUntilStill (inSeconds); });
}

TEST_F (TovikHostWindowTest, EveryPageAndTheAboutPanelOpenByAClick)
{
    Tour (*this, *host, kTovik, [this] (double inSeconds) { return WaitUntilStill (inSeconds); });
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
