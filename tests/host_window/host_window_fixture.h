#pragma once
// A test with the editor open in a host's window. Each test ends with no X
// error counted on any connection of the process.

#include "host_window/host_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace CORVANE_ZELKO_NUVO::test {

// The controller layouts the Preferences page offers (its stored choice).
constexpr int kLayoutPreferenceKey = 53;
enum class ControllerLayout { kZelko = 0, kTovik = 1 };

class HostWindowTest : public ::testing::Test
{
protected:
    virtual ControllerLayout Layout() const { return ControllerLayout::kZelko; }

    void SetUp() override
    {
        host = std::make_unique<HostWindow> (256, std::vector<HostWindow::SavedPreference> {
                                                      { kLayoutPreferenceKey, double (int (Layout())) } });
        ASSERT_TRUE (host->Error().empty()) << host->Error();
        ASSERT_TRUE (host->OpenEditor()) << host->Error();
        const char* variant = std::getenv ("VEK_HOST_WINDOW_VARIANT");
        if (variant != nullptr && std::strcmp (variant, "openbox") == 0)
        {
            ASSERT_TRUE (host->PumpUntil ([this] { return ! host->WindowManagerName().empty(); }))
                << "the window manager never announced itself";
        }
    }

    void TearDown() override
    {
        if (host == nullptr)
            return;
        host->Settle();
        const auto errors = HostWindow::TakeXErrors();
        EXPECT_TRUE (errors.empty()) << DescribeXErrors (errors);
        host.reset();
    }

public:
    // Share of the rectangle's pixels that differ between two pictures: a
    // screen sliding in changes most of them, a blinking light a few.
    static double ShareChanged (const HostScreenshot& inBefore, const HostScreenshot& inAfter, int inX, int inY, int inWidth,
                                int inHeight)
    {
        return double (inAfter.CountDifferences (inBefore, inX, inY, inWidth, inHeight)) / double (inWidth * inHeight);
    }

protected:
    // Pumps until the picture has stayed the same for a quarter of a second
    // (several frames of any slide or fade): what the last input started
    // has ended.
    bool WaitUntilStill (double inTimeoutSeconds = 10.0)
    {
        auto last = host->Capture();
        auto sameSince = std::chrono::steady_clock::now();
        return host->PumpUntil (
            [&] {
                auto now = host->Capture();
                if (now.pixels != last.pixels)
                    sameSince = std::chrono::steady_clock::now();
                last = std::move (now);
                return std::chrono::steady_clock::now() - sameSince > std::chrono::milliseconds (250);
            },
            inTimeoutSeconds);
    }

    std::unique_ptr<HostWindow> host;
};

class TovikHostWindowTest : public HostWindowTest
{
protected:
    ControllerLayout Layout() const override { return ControllerLayout::kTovik; }
};

} // namespace CORVANE_ZELKO_NUVO::test
