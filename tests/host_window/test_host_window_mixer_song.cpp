// The mixer, song, preferences and effect pages and the studio screen's page
// keys in a host's window with the factory kit the plug-in starts with: what
// the strips and dialogs print, where the graph's bubble shows, bar drags
// whose release never came, and page keys that keep their page. Each edit is
// checked by what the plug-in stored or reads back, and by the screen.

#include "host_window/host_window_bars.h"
#include "host_window/host_window_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// The Zelko layout: the lower left open button and the studio screen's
// page keys (studio, mixer, library) with the screen open.
constexpr int kStudioOpenX = 36, kStudioOpenY = 660;
constexpr int kPageKeyY = 622;
constexpr int kStudioKeyX = 104, kMixerKeyX = 176, kLibraryKeyX = 248;

bool IsKeyLit (uint32_t inPixel)
{
    const int r = int (inPixel >> 16) & 0xFF, b = int (inPixel) & 0xFF;
    return b > 170 && b - r > 50;
}

class MixerSongTest : public HostWindowTest
{
protected:
    // Which of the three page keys is lit (-1 none or more than one).
    int LitPageKey (const HostScreenshot& inShot)
    {
        int lit = -1;
        const int xs[3] = { kStudioKeyX, kMixerKeyX, kLibraryKeyX };
        for (int k = 0; k < 3; ++k)
            if (IsKeyLit (inShot.At (xs[k] - 14, kPageKeyY)))
            {
                if (lit != -1)
                    return -1;
                lit = k;
            }
        return lit;
    }

    void OpenStudioScreen()
    {
        ASSERT_TRUE (WaitUntilStill());
        host->Click (kStudioOpenX, kStudioOpenY);
        ASSERT_TRUE (host->PumpUntil ([&] { return LitPageKey (host->Capture()) == 0; }, 30.0))
            << "the studio screen did not open";
        ASSERT_TRUE (WaitUntilStill());
    }
};

// The studio screen comes up at once and settles for a second: a page
// key clicked meanwhile, or any time after, keeps its page (the screen's
// own first page used to come back when the slide ended).
TEST_F (MixerSongTest, ThePageKeysClickedAsTheStudioScreenOpensKeepTheirPage)
{
    host->SetAudioRunning (true);
    ASSERT_TRUE (WaitUntilStill());
    const auto opened = std::chrono::steady_clock::now();
    host->Click (kStudioOpenX, kStudioOpenY);
    ASSERT_TRUE (host->PumpUntil ([&] { return LitPageKey (host->Capture()) == 0; }, 30.0)) << "the studio screen did not open";
    // Mixer and library in turn, past the screen's one-second slide.
    const int keys[2] = { kMixerKeyX, kLibraryKeyX };
    for (int click = 0; click < 4 || std::chrono::steady_clock::now() - opened < std::chrono::seconds (2); ++click)
    {
        const int page = 1 + click % 2;
        host->Click (keys[click % 2], kPageKeyY);
        ASSERT_TRUE (host->PumpUntil ([&] { return LitPageKey (host->Capture()) == page; }, 20.0))
            << "click " << click << " did not bring up its page";
        ASSERT_TRUE (WaitUntilStill());
        ASSERT_EQ (LitPageKey (host->Capture()), page) << "click " << click << ": another page came back";
    }
    host->SaveScreenshot ("mixer_song_page_kept");
}

// The mixer's instrument strips in the host window (the studio screen open
// on the mixer page): strip i from x 81 + 38 i, 35 wide; its output key 33
// wide at y 245, its bottom label (the drum's short name) at y 584.
constexpr int kFirstStripX = 81, kStripPitch = 38;
constexpr int kOutputKeyY = 245, kOutputKeyWidth = 33, kOutputKeyHeight = 16;
constexpr int kBottomLabelY = 586, kBottomLabelHeight = 16;

int Brightness (uint32_t inPixel) { return int ((inPixel >> 16) & 0xFF) + int ((inPixel >> 8) & 0xFF) + int (inPixel & 0xFF); }

TEST_F (MixerSongTest, EveryFactoryStripNamesItsDrumAndMasterFitsItsOutputKey)
{
    OpenStudioScreen();
    host->Click (kMixerKeyX, kPageKeyY);
    ASSERT_TRUE (host->PumpUntil ([&] { return LitPageKey (host->Capture()) == 1; }, 20.0)) << "the mixer did not come up";
    ASSERT_TRUE (WaitUntilStill());
    host->MoveTo (450, 150); // off the strips
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenshot ("mixer_song_mixer_factory_kit");
    const auto shot = host->Capture();
    for (int i = 0; i < 16; ++i)
    {
        const int x = kFirstStripX + kStripPitch * i;
        // The bottom label: light letters on the strip's dark foot.
        int letters = 0;
        for (int y = kBottomLabelY; y < kBottomLabelY + kBottomLabelHeight; ++y)
            for (int dx = 2; dx < 33; ++dx)
                letters += Brightness (shot.At (x + dx, y)) > 330 ? 1 : 0;
        EXPECT_GT (letters, 12) << "strip " << i + 1 << " shows no drum under its fader";
        // The engine names the strip's controls after the same drum.
        const std::string name = host->Plugin().GetParameterName (39 + i);
        EXPECT_GT (name.size(), 7u) << "strip " << i + 1 << "'s volume is named '" << name << "'";

        // "Master" on the output key: black letters kept inside the key's
        // rim, whose last glyph stands letter high (not the dots of a cut).
        const int keyX = x + 1;
        auto dark = [&] (int inDx, int inY) { return Brightness (shot.At (keyX + inDx, inY)) < 70; };
        auto columnHasText = [&] (int inDx) {
            for (int y = kOutputKeyY; y < kOutputKeyY + kOutputKeyHeight; ++y)
                if (dark (inDx, y))
                    return true;
            return false;
        };
        int left = 0, right = kOutputKeyWidth - 1;
        while (left < kOutputKeyWidth && ! columnHasText (left))
            ++left;
        while (right >= 0 && ! columnHasText (right))
            --right;
        ASSERT_GE (right, left) << "strip " << i + 1 << "'s output key shows no text";
        EXPECT_GE (left, 2) << "strip " << i + 1 << ": \"Master\" runs into the key's left rim";
        EXPECT_LE (right, kOutputKeyWidth - 3) << "strip " << i + 1 << ": \"Master\" runs into the key's right rim";
        int top = kOutputKeyY + kOutputKeyHeight, bottom = -1;
        for (int dx = right; dx >= left && columnHasText (dx); --dx)
            for (int y = kOutputKeyY; y < kOutputKeyY + kOutputKeyHeight; ++y)
                if (dark (dx, y))
                {
                    top = std::min (top, y);
                    bottom = std::max (bottom, y);
                }
        EXPECT_GE (bottom - top + 1, 4) << "strip " << i + 1 << ": \"Master\" ends in dots, cut short";
    }
}

TEST_F (MixerSongTest, ShotsMixer)
{
    OpenStudioScreen();
    host->Click (kMixerKeyX, kPageKeyY);
    ASSERT_TRUE (WaitUntilStill());
    for (int id : { 39, 40, 57, 3080 })
        std::printf ("param %d name '%s'\n", id, host->Plugin().GetParameterName (id).c_str());
    host->Click (98, 412);
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenshot ("ms_fx_window");
    host->Click (124, 491);
    HostWindow::OtherWindow menu;
    ASSERT_TRUE (host->PumpUntil ([&] { return host->FindOtherWindow (menu); }, 10.0));
    WaitUntilStill();
    std::printf ("menu %d %d %d %d\n", menu.x, menu.y, menu.width, menu.height);
    host->SaveScreenAreaShot ("ms_fx_menu", menu.x, menu.y, menu.width, menu.height);
}

TEST_F (MixerSongTest, ShotsSequencer)
{
    ASSERT_TRUE (WaitUntilStill());
    host->Click (36, 58);
    ASSERT_TRUE (WaitUntilStill());
    host->Click (794, 470);
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenshot ("ms_prefs");
    host->Wheel (400, 300, -15);
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenshot ("ms_prefs_down");
    host->Plugin().SetParameter (3025, 1.0f);
    ASSERT_TRUE (WaitUntilStill());
    std::printf ("3025 %f 3026 %f\n", host->Parameter (3025), host->Parameter (3026));
    host->SaveScreenshot ("ms_prefs_enabled");
    host->Click (104, 470);
    ASSERT_TRUE (WaitUntilStill());
    host->Click (783, 138);
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenshot ("ms_row_open");
    host->MoveTo (300, 200);
    host->PumpFor (0.05);
    host->MoveTo (310, 205);
    for (int i = 0; i < 10; ++i)
    {
        host->PumpFor (0.03);
        host->SaveScreenshot ("ms_bubble_" + std::to_string (i));
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
