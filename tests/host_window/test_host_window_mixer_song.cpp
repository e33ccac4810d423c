// The mixer, song, preferences and effect pages and the studio screen's page
// keys in a host's window with the factory kit the plug-in starts with: what
// the strips and dialogs print, where the graph's bubble shows, bar drags
// whose release never came, and page keys that keep their page. Each edit is
// checked by what the plug-in stored or reads back, and by the screen.

#include "host_window/host_window_fixture.h"

#include <algorithm>
#include <chrono>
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

bool IsStepLit (uint32_t inPixel)
{
    const int r = int (inPixel >> 16) & 0xFF, g = int (inPixel >> 8) & 0xFF, b = int (inPixel) & 0xFF;
    return r > 200 && g > 100 && g < 200 && b < 80; // the orange of a set step
}

bool IsVelocityBar (uint32_t inPixel)
{
    const int r = int (inPixel >> 16) & 0xFF, b = int (inPixel) & 0xFF;
    return b > 200 && r > 120 && b - r > 30; // the graph's pale blue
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

    // The sequencer screen is up once the kick's first step shows lit.
    void OpenSequencerScreen()
    {
        ASSERT_TRUE (WaitUntilStill());
        host->Click (36, 58);
        ASSERT_TRUE (host->PumpUntil ([&] { return IsStepLit (host->Capture().At (104, 139)); }, 30.0))
            << "the sequencer screen did not open";
        ASSERT_TRUE (WaitUntilStill());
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
// key clicked meanwhile, or any time after, keeps its page; the page the
// screen was opened on must not come back as its slide ends.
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

// The effect window of strip 1's first slot, with a delay chosen from its
// type menu: the panel's Save key. The name box it opens lies at y 484 with
// its name field (white) 7 px down and its message line 28 px down.
constexpr int kFirstSlotX = 98, kFirstSlotY = 412;
constexpr int kEffectTitleX = 124, kEffectTitleY = 491, kSaveKeyX = 261, kSaveKeyY = 491;
constexpr int kNameBoxY = 484, kFieldY = kNameBoxY + 9, kMessageY = kNameBoxY + 28, kMessageHeight = 16;

// The name field's left and right ends on its middle row: the box's
// place, whatever its width.
bool FindNameField (const HostScreenshot& inShot, int& outLeft, int& outRight)
{
    outLeft = -1, outRight = -1;
    for (int x = 82; x < 446; ++x)
        if (Brightness (inShot.At (x, kFieldY + 8)) > 560)
        {
            outLeft = outLeft < 0 ? x : outLeft;
            outRight = x;
        }
    return outRight - outLeft > 100;
}

// The texts of the effect preset files the plug-in wrote.
std::string EffectPresetFiles()
{
    const char* settings = std::getenv ("VEK_SETTINGS_DIR");
    std::string all;
    if (settings == nullptr || ! std::filesystem::exists (settings))
        return all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator (settings))
        if (entry.is_regular_file() && entry.path().filename().string().rfind ("presets.fx", 0) == 0)
        {
            std::ifstream file (entry.path());
            std::stringstream text;
            text << file.rdbuf();
            all += text.str();
        }
    return all;
}

// Dark letters on the name box's pale face.
int CountDarkText (const HostScreenshot& inShot, int inX, int inY, int inWidth, int inHeight, int* outRight = nullptr)
{
    int count = 0, right = -1;
    for (int y = inY; y < inY + inHeight; ++y)
        for (int x = inX; x < inX + inWidth; ++x)
            if (Brightness (inShot.At (x, y)) < 200)
            {
                ++count;
                right = std::max (right, x);
            }
    if (outRight != nullptr)
        *outRight = right;
    return count;
}

TEST_F (MixerSongTest, TheEffectPresetNameBoxStartsEmptyAtEachSaveAndShowsItsMessageWhole)
{
    OpenStudioScreen();
    host->Click (kMixerKeyX, kPageKeyY);
    ASSERT_TRUE (host->PumpUntil ([&] { return LitPageKey (host->Capture()) == 1; }, 20.0)) << "the mixer did not come up";
    ASSERT_TRUE (WaitUntilStill());
    host->Click (kFirstSlotX, kFirstSlotY);
    ASSERT_TRUE (WaitUntilStill());
    host->Click (kEffectTitleX, kEffectTitleY);
    HostWindow::OtherWindow menu;
    ASSERT_TRUE (host->PumpUntil ([&] { return host->FindOtherWindow (menu); }, 20.0)) << "no effect type menu";
    ASSERT_TRUE (WaitUntilStill());
    host->Click (menu.x + 40, menu.y + 101); // "Delay"
    ASSERT_TRUE (host->PumpUntil ([&] { return ! host->FindOtherWindow (menu); }, 20.0));
    ASSERT_TRUE (WaitUntilStill());

    // The first save: typed with the keys, taken with OK (the box's left
    // key, under its middle).
    host->Click (kSaveKeyX, kSaveKeyY);
    int left = 0, right = 0;
    ASSERT_TRUE (host->PumpUntil ([&] { return FindNameField (host->Capture(), left, right); }, 20.0)) << "no name box";
    ASSERT_TRUE (WaitUntilStill());
    // A click into the field first, as a hand does.
    host->Click (left + 20, kFieldY + 7);
    host->Type ("MyDelay");
    ASSERT_TRUE (host->PumpUntil ([&] { return CountDarkText (host->Capture(), left + 4, kFieldY, right - left - 8, 14) > 80; }, 20.0))
        << "the typed name does not show in the field";
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenshot ("mixer_song_name_box_typed");
    host->Click ((left + right) / 2 - 25, kNameBoxY + 52);
    ASSERT_TRUE (host->PumpUntil ([] { return EffectPresetFiles().find ("\"MyDelay\"") != std::string::npos; }, 20.0))
        << "the preset was not saved as MyDelay";
    ASSERT_TRUE (WaitUntilStill());

    // The second: the field starts empty, so the same name is refused,
    // with the whole message, when Return is pressed.
    host->Click (kSaveKeyX, kSaveKeyY);
    ASSERT_TRUE (host->PumpUntil ([&] { return FindNameField (host->Capture(), left, right); }, 20.0)) << "no name box";
    ASSERT_TRUE (WaitUntilStill());
    EXPECT_EQ (CountDarkText (host->Capture(), left + 4, kFieldY, right - left - 8, 14), 0) << "the name field is not empty";
    host->Click (left + 20, kFieldY + 7);
    host->Type ("MyDelay");
    host->Key ("Return");
    ASSERT_TRUE (host->PumpUntil ([&] { return CountDarkText (host->Capture(), left, kMessageY, right - left, kMessageHeight) > 60; }, 20.0))
        << "no message says the name is used";
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenAreaShot ("mixer_song_preset_name_used", left - 16, kNameBoxY - 10, right - left + 32, 90);
    int textRight = -1;
    CountDarkText (host->Capture(), left, kMessageY, right - left, kMessageHeight, &textRight);
    // "Preset name already used.." ends before its line does: not cut.
    EXPECT_LT (textRight, right - 6) << "the message fills its line to the edge: it is cut";
    const std::string files = EffectPresetFiles();
    EXPECT_EQ (files.find ("MyDelayMyDelay"), std::string::npos) << "the second name was typed after the first";
    host->Key ("Escape");
}

// The preferences page scrolled to its MIDI rows: "Default Pad Velocity"
// with its bar and, right of the bar, its value.
constexpr int kPrefsKeyX = 794, kPrefsKeyY = 470;
constexpr int kPrefsScrollX = 806, kPrefsScrollTopY = 150, kPrefsScrollBottomY = 460;
constexpr int kEnableVelocityX = 346, kEnableVelocityY = 350;
constexpr int kVelocityRowY = 380, kVelocityBarLeft = 340, kVelocityBarRight = 748, kVelocityTextRight = 796;

bool IsOrange (uint32_t inPixel)
{
    const int r = int (inPixel >> 16) & 0xFF, g = int (inPixel >> 8) & 0xFF, b = int (inPixel) & 0xFF;
    return r > 150 && g > 70 && g < 190 && b < 90 && r - b > 100;
}

int CountOrange (const HostScreenshot& inShot, int inX, int inY, int inWidth, int inHeight)
{
    int count = 0;
    for (int y = inY; y < inY + inHeight; ++y)
        for (int x = inX; x < inX + inWidth; ++x)
            count += IsOrange (inShot.At (x, y)) ? 1 : 0;
    return count;
}

TEST_F (MixerSongTest, ThePreferencesSliderPrintsItsValueBesideItsBar)
{
    OpenSequencerScreen();
    host->Click (kPrefsKeyX, kPrefsKeyY);
    ASSERT_TRUE (WaitUntilStill());
    host->Drag (kPrefsScrollX, kPrefsScrollTopY, kPrefsScrollX, kPrefsScrollBottomY);
    ASSERT_TRUE (WaitUntilStill());
    host->Click (kEnableVelocityX, kEnableVelocityY); // "Enable default pad velocity": Yes
    ASSERT_TRUE (WaitUntilStill());
    const auto before = host->Capture();
    // The bar dragged towards its right end: the value follows.
    host->Drag ((kVelocityBarLeft + kVelocityBarRight) / 2, kVelocityRowY, kVelocityBarRight - 60, kVelocityRowY);
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenshot ("mixer_song_preferences_slider");
    const auto after = host->Capture();
    const int textX = kVelocityBarRight + 2, textWidth = kVelocityTextRight - textX;
    EXPECT_GT (CountOrange (after, textX, kVelocityRowY - 8, textWidth, 16), 10) << "no value right of the bar";
    EXPECT_GT (after.CountDifferences (before, textX, kVelocityRowY - 8, textWidth, 16), 5) << "the value did not follow the bar";
    EXPECT_EQ (CountOrange (after, kVelocityBarLeft, kVelocityRowY - 8, kVelocityBarRight - kVelocityBarLeft, 16), 0)
        << "a value is printed over the bar";
}

// The sequencer page with the kick's row opened: its velocity graph from
// x 84 to 722, its tool keys right of it from x 724.
constexpr int kRowOpenX = 783, kRowOpenY = 138;
constexpr int kGraphRight = 722;

TEST_F (MixerSongTest, TheGraphsValueBubbleShowsAtThePointer)
{
    OpenSequencerScreen();
    host->Click (kRowOpenX, kRowOpenY);
    // Open once the kick's velocity bars stand in the graph under step 1.
    ASSERT_TRUE (host->PumpUntil ([&] { return IsVelocityBar (host->Capture().At (104, 230)); }, 20.0)) << "the row did not open";
    ASSERT_TRUE (WaitUntilStill());
    host->MoveTo (300, 120); // above the graph
    ASSERT_TRUE (WaitUntilStill());
    const auto before = host->Capture();
    const int pointerX = 310, pointerY = 205;
    host->MoveTo (pointerX, pointerY);
    // The bubble: the pixels that changed, once there are a bubble's worth.
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE (host->PumpUntil ([&] {
        const auto now = host->Capture();
        left = now.width, top = now.height, right = -1, bottom = -1;
        int changed = 0;
        for (int y = 0; y < now.height; ++y)
            for (int x = 0; x < now.width; ++x)
                if (now.At (x, y) != before.At (x, y))
                {
                    ++changed;
                    left = std::min (left, x), right = std::max (right, x);
                    top = std::min (top, y), bottom = std::max (bottom, y);
                }
        if (changed > 1000)
            host->SaveScreenshot ("mixer_song_graph_bubble");
        return changed > 1000;
    }, 20.0)) << "no value bubble showed";
    const int dx = pointerX < left ? left - pointerX : pointerX > right ? pointerX - right : 0;
    const int dy = pointerY < top ? top - pointerY : pointerY > bottom ? pointerY - bottom : 0;
    EXPECT_LE (std::max (dx, dy), 30) << "the bubble (" << left << ", " << top << ")-(" << right << ", " << bottom
                                     << ") is far from the pointer";
    EXPECT_LT (right, kGraphRight) << "the bubble covers the tool keys";
}

// The song page's bar cells (four rows of 16 from bar 1), as the pages
// test finds them.
constexpr int kSongKeyX = 176, kSongKeyY = 470;
constexpr int kFirstBarX = 104, kFirstBarY = 312, kBarPitchX = 41;
constexpr int kBarsX = 84, kBarsY = 300, kBarsWidth = 660, kBarsHeight = 145;

// Pixels of the rectangle that differ clearly (more than 40 in a channel):
// a cell's text or face, not a repaint's rounding.
int CountClearlyChanged (const HostScreenshot& inA, const HostScreenshot& inB, int inX, int inY, int inWidth, int inHeight)
{
    int count = 0;
    for (int y = inY; y < inY + inHeight; ++y)
        for (int x = inX; x < inX + inWidth; ++x)
        {
            const uint32_t a = inA.At (x, y), b = inB.At (x, y);
            for (int shift : { 0, 8, 16 })
                if (std::abs (int ((a >> shift) & 0xFF) - int ((b >> shift) & 0xFF)) > 40)
                {
                    ++count;
                    break;
                }
        }
    return count;
}

TEST_F (MixerSongTest, ABarDragWhoseReleaseNeverCameLeavesTheSongWhole)
{
    OpenSequencerScreen();
    host->Click (kSongKeyX, kSongKeyY);
    ASSERT_TRUE (WaitUntilStill());
    host->MoveTo (450, 200); // off the bars: no cell lit by the pointer
    ASSERT_TRUE (WaitUntilStill());
    const auto before = host->Capture();
    const auto stateBefore = host->StateChunk();

    // Bar 5 (A5) selected, pressed again and dragged towards the second row.
    const int barX = kFirstBarX + 4 * kBarPitchX;
    host->Click (barX, kFirstBarY);
    ASSERT_TRUE (WaitUntilStill());
    host->MoveTo (barX, kFirstBarY);
    host->Press();
    for (int i = 1; i <= 10; ++i)
        host->MoveTo (barX + 12 * i, kFirstBarY + 3 * i);
    ASSERT_TRUE (host->PumpUntil ([&] { return CountClearlyChanged (host->Capture(), before, kBarsX, kBarsY, kBarsWidth, 20) > 200; }, 20.0))
        << "the drag did not take the bar";
    // The release lands elsewhere: the host hid its window meanwhile.
    ASSERT_TRUE (host->ReleaseWhileHidden());
    ASSERT_TRUE (WaitUntilStill());
    // The drummer's next click lands on the right half of bar 10 (where a
    // drag let go would paste over it).
    const int nextX = kFirstBarX + 9 * kBarPitchX + 10;
    host->Click (nextX, kFirstBarY);
    ASSERT_TRUE (WaitUntilStill());
    host->MoveTo (450, 200);
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenshot ("mixer_song_bar_drag_release_lost");
    const auto after = host->Capture();
    // Every bar as it was: the first row up to bar 10 (which the click
    // selected) and the three rows below.
    EXPECT_EQ (CountClearlyChanged (after, before, kBarsX, kBarsY, nextX - 30 - kBarsX, 25), 0) << "the first row's bars changed";
    EXPECT_EQ (CountClearlyChanged (after, before, kBarsX, kBarsY + 25, kBarsWidth, kBarsHeight - 25), 0) << "the song's later bars changed";
    EXPECT_EQ (host->StateChunk(), stateBefore) << "the song the plug-in saves changed";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
