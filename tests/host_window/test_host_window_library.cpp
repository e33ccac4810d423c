// The library page in a host's window with the factory library, as a user
// first meets it: the cover flow shows the factory projects' covers (not a
// black box) with a visible way to the project's details; both views are
// left as screenshots.

#include "host_window/host_window_fixture.h"

#include <cstdlib>
#include <string>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Zelko layout: the studio screen's open button, then its library key.
constexpr int kStudioOpenX = 36, kStudioOpenY = 660;
constexpr int kLibraryKeyX = 248, kLibraryKeyY = 629;
// The library page's top-left corner in the host window, with the studio
// screen open, and the cover flow's area on it (right of its info column).
constexpr int kPageX = 78, kPageY = 229;
constexpr int kCoversX = kPageX + 4 + 130, kCoversY = kPageY + 4, kCoversWidth = 600, kCoversHeight = 180;
// The cover flow's "Details" key (26, 115, 70, 24 in the cover flow).
constexpr int kDetailsX = kPageX + 4 + 26 + 35, kDetailsY = kPageY + 4 + 115 + 12;

// Pixels of the rectangle brighter than the page's black.
int CountLit (const HostScreenshot& inShot, int inX, int inY, int inWidth, int inHeight)
{
    int lit = 0;
    for (int y = inY; y < inY + inHeight; ++y)
        for (int x = inX; x < inX + inWidth; ++x)
        {
            const uint32_t p = inShot.At (x, y);
            if (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) > 90)
                ++lit;
        }
    return lit;
}

class LibraryPageTest : public HostWindowTest
{
protected:
    void OpenLibraryPage()
    {
        ASSERT_TRUE (WaitUntilStill());
        host->Click (kStudioOpenX, kStudioOpenY);
        ASSERT_TRUE (WaitUntilStill());
        host->Click (kLibraryKeyX, kLibraryKeyY);
        // The page is up once the cover flow has drawn its covers.
        ASSERT_TRUE (host->PumpUntil ([&] {
            return CountLit (host->Capture(), kCoversX, kCoversY, kCoversWidth, kCoversHeight) > kCoversWidth * kCoversHeight / 20;
        }, 20.0)) << "the first view stays a black box";
        ASSERT_TRUE (WaitUntilStill());
    }
};

TEST_F (LibraryPageTest, TheFirstViewShowsTheFactoryCoversAndAKeyToTheDetails)
{
    OpenLibraryPage();
    host->SaveScreenshot ("library_page_cover_flow");
    const auto covers = host->Capture();
    host->Click (kDetailsX, kDetailsY);
    ASSERT_TRUE (WaitUntilStill());
    const auto details = host->Capture();
    EXPECT_GT (ShareChanged (covers, details, kCoversX, kCoversY, kCoversWidth, kCoversHeight), 0.2)
        << "the details key leaves the covers for the project's details";
    host->SaveScreenshot ("library_page_details");
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
