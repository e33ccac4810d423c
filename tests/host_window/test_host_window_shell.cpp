// The editor's shell in a host's window: the controller replica, its screens
// and the command handler, driven by real X input.

#include "host_window/host_window_fixture.h"

#include <chrono>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// The upper and lower open/close buttons of the large layout.
constexpr int kZelkoLeftX = 36, kZelkoUpperY = 58, kZelkoLowerY = 660;
// The large layout's first row of knobs under the pads' names.
constexpr int kZelkoKnobRowY = 345;
constexpr int kZelkoKnobX[] = { 305, 368, 432, 496, 560, 625 };

// A musician's minute: the editor open and idle, then the host playing, then
// knobs dragged and screens opened and closed. A host that keeps Xlib's
// default error handler ends on the first X error, so there must be none.
TEST_F (HostWindowTest, AMinuteOpenIdlePlayingAndDraggedRaisesNoXError)
{
    host->PumpFor (15.0);
    auto errors = HostWindow::TakeXErrors();
    EXPECT_TRUE (errors.empty()) << "idle: " << DescribeXErrors (errors);
    EXPECT_FALSE (host->SaveScreenshot ("shell_zelko").empty());

    host->SetPlaying (true);
    host->PumpFor (20.0);
    errors = HostWindow::TakeXErrors();
    EXPECT_TRUE (errors.empty()) << "playing: " << DescribeXErrors (errors);

    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds (25); ++round)
    {
        const int x = kZelkoKnobX[round % 6];
        host->Drag (x, kZelkoKnobRowY + 5, x, kZelkoKnobRowY - 40 + (round % 3) * 30, round % 2 == 0 ? kNoModifiers : kShift);
        if (round % 4 == 0)
            host->Click (kZelkoLeftX, round % 8 == 0 ? kZelkoLowerY : kZelkoUpperY);
        host->PumpFor (0.2);
    }
    host->SetPlaying (false);
    errors = HostWindow::TakeXErrors();
    EXPECT_TRUE (errors.empty()) << "dragging: " << DescribeXErrors (errors);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// The upper open/close buttons' centres in the host window: on the panel's
// top edge, which moves down by the sequencer screen's height while it is open.
struct OpenButtons
{
    int leftX, rightX, closedY, openY;
};
constexpr OpenButtons kTovikUpper { 22, 864, 58, 546 };

TEST_F (TovikHostWindowTest, AClickAsSoonAsThePointerArrivesOpensAndClosesTheSequencerScreen)
{
    for (const int x : { kTovikUpper.leftX, kTovikUpper.rightX })
    {
        for (const bool opening : { true, false })
        {
            // Outside the window first, so that the click comes with the
            // pointer's arrival.
            host->MoveTo (host->Width() + 100, 300);
            ASSERT_TRUE (WaitUntilStill());
            const auto before = host->Capture();
            host->ClickOnArrival (x, opening ? kTovikUpper.closedY : kTovikUpper.openY);
            EXPECT_TRUE (host->PumpUntil ([&] { return ShareChanged (before, host->Capture(), 0, 40, 900, 300) > 0.5; }, 5.0))
                << "the first click at x " << x << (opening ? " did not open" : " did not close") << " the screen";
            ASSERT_TRUE (WaitUntilStill());
            if (opening)
                host->SaveScreenshot ("shell_tovik_sequencer_screen_" + std::to_string (x));
        }
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
