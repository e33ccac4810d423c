// The sequencer, song, studio and mixer pages as a drummer uses them in a
// host's window, with the factory kit the plug-in starts with: rows dragged
// onto rows, patterns dragged onto the song, the strips' and edit view's
// texts. Each edit is checked by what the engine plays or by reading the
// parameter back through the entry point.

#include "host_window/host_window_bars.h"
#include "host_window/host_window_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {


// The Zelko layout's sequencer screen: its open button, and the sequencer
// page's rows (16 steps 40 px apart from x 104, rows 40 px apart from y 139;
// the instrument label of a row right of its solo/mute buttons).
constexpr int kSequencerOpenX = 36, kSequencerOpenY = 58;
constexpr int kSongPageX = 176, kSongPageY = 470;
constexpr int kSequencerPageX = 104, kSequencerPageY = 470;
constexpr int kFirstStepX = 104, kStepPitch = 40, kFirstRowY = 139, kRowPitch = 40;
constexpr int kRowLabelX = 765, kRowLabelOffsetY = -20;

// The song page's bar cells: four rows of 16 from bar 1 (A1).
constexpr int kFirstBarX = 104, kFirstBarY = 312, kBarPitchX = 41;

int StepX (int inStep) { return kFirstStepX + inStep * kStepPitch; }
int RowY (int inRow) { return kFirstRowY + inRow * kRowPitch; }

bool IsLit (uint32_t inPixel)
{
    const int r = int (inPixel >> 16) & 0xFF, g = int (inPixel >> 8) & 0xFF, b = int (inPixel) & 0xFF;
    return r > 200 && g > 100 && g < 200 && b < 80; // the orange of a set step
}

class PagesTest : public HostWindowTest
{
protected:
    std::vector<float> RenderBar() { return RenderBarFromSongStart (*host); }



    // The screen slides in: it is open once the kick's row shows the
    // factory groove's four trigs at their places (a loaded machine can
    // stall the slide for longer than any still picture lasts).
    void OpenSequencerScreen()
    {
        ASSERT_TRUE (WaitUntilStill());
        host->Click (kSequencerOpenX, kSequencerOpenY);
        const std::vector<bool> fourOnTheFloor { true, false, false, false, true, false, false, false,
                                                 true, false, false, false, true, false, false, false };
        ASSERT_TRUE (host->PumpUntil ([&] { return LitSteps (host->Capture(), 0) == fourOnTheFloor; }, 30.0))
            << "the sequencer screen did not open";
        ASSERT_TRUE (WaitUntilStill());
    }

    // The song page is up once its first bar cell (A1) shows, light, at its place.
    void OpenSongPage()
    {
        host->Click (kSongPageX, kSongPageY);
        ASSERT_TRUE (host->PumpUntil ([&] {
            const uint32_t cell = host->Capture().At (kFirstBarX - 12, kFirstBarY);
            return ((cell >> 16) & 0xFF) > 120 && ((cell >> 8) & 0xFF) > 120 && (cell & 0xFF) > 120;
        }, 30.0)) << "the song page did not come up";
        ASSERT_TRUE (WaitUntilStill());
    }

    std::vector<bool> LitSteps (const HostScreenshot& inShot, int inRow)
    {
        std::vector<bool> lit;
        for (int s = 0; s < 16; ++s)
            lit.push_back (IsLit (inShot.At (StepX (s), RowY (inRow))));
        return lit;
    }

    // Waits for a question box, keeps a picture of it and clicks its first
    // button ("Yes") or its second ("No"). The buttons sit side by side,
    // centred, near the box's lower edge.
    bool Answer (bool inYes, const std::string& inScreenshot)
    {
        HostWindow::OtherWindow box;
        if (! host->PumpUntil ([&] { return host->FindOtherWindow (box); }, 20.0))
            return false;
        WaitUntilStill();
        host->SaveScreenAreaShot (inScreenshot, box.x, box.y, box.width, box.height);
        const int y = box.y + box.height * 95 / 100 - 14;
        host->Click (box.x + box.width / 2 + (inYes ? -30 : 30), y);
        return host->PumpUntil ([&] { return ! host->FindOtherWindow (box); }, 20.0);
    }

    void SlowDrag (int inFromX, int inFromY, int inToX, int inToY, unsigned inModifiers)
    {
        host->SlowDrag (inFromX, inFromY, inToX, inToY, inModifiers, 1.0);
    }
};

// MIDI files in the plug-in's temporary folder (where a track dragged out
// of the window is written).
int MidiFilesWritten()
{
    const char* temp = std::getenv ("VEK_TEMP_DIR");
    if (temp == nullptr || ! std::filesystem::exists (temp))
        return 0;
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator (temp))
        if (entry.path().extension() == ".mid")
            ++count;
    return count;
}

TEST_F (PagesTest, ARowDraggedOntoAnotherIsCopiedOrWithCtrlSwappedAfterTheQuestion)
{
    host->SetAudioRunning (true);
    OpenSequencerScreen();
    const auto original = RenderBar();
    // The bar's play light has to go out before the rows are read.
    ASSERT_TRUE (WaitUntilStill());
    const auto before = host->Capture();
    const auto kick = LitSteps (before, 0), snare = LitSteps (before, 1), closedHat = LitSteps (before, 2);
    ASSERT_NE (kick, LitSteps (before, 3)) << "the open hi-hat's row must differ from the kick's to show a copy";

    // The kick's row onto the open hi-hat's, held there a while as a hand does.
    SlowDrag (kRowLabelX, RowY (0) + kRowLabelOffsetY, kRowLabelX, RowY (3) + kRowLabelOffsetY, kNoModifiers);
    EXPECT_EQ (LitSteps (host->Capture(), 3), LitSteps (before, 3)) << "copied before the question was answered";
    ASSERT_TRUE (Answer (true, "pages_rows_copy_question")) << "no question came up";
    ASSERT_TRUE (host->PumpUntil ([&] { return LitSteps (host->Capture(), 3) == kick; })) << "the row was not copied";
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenshot ("pages_rows_copied");
    const auto shot = host->Capture();
    EXPECT_EQ (LitSteps (shot, 0), kick) << "the source row changed";
    EXPECT_EQ (LitSteps (shot, 2), closedHat) << "another row changed";
    EXPECT_EQ (MidiFilesWritten(), 0) << "a drag within the editor wrote a MIDI file";

    // The engine plays the copy: the open hi-hat sounds with the kick.
    const auto copied = RenderBar();
    EXPECT_GT (DifferenceAtStep (original, copied, 0), 0.002) << "the copied track is not heard";

    // With Ctrl the kick's and the snare's rows swap.
    SlowDrag (kRowLabelX, RowY (0) + kRowLabelOffsetY, kRowLabelX, RowY (1) + kRowLabelOffsetY, kCtrl);
    ASSERT_TRUE (Answer (true, "pages_rows_swap_question")) << "no question came up";
    ASSERT_TRUE (host->PumpUntil ([&] {
        const auto now = host->Capture();
        return LitSteps (now, 0) == snare && LitSteps (now, 1) == kick;
    })) << "the rows were not swapped";
    const auto swapped = RenderBar();
    EXPECT_GT (DifferenceAtStep (copied, swapped, 0), 0.002) << "the swap is not heard";
    EXPECT_EQ (MidiFilesWritten(), 0);
}

// The step lights as the transport leaves them: after a bar played and the
// host stopped, no column stays lit as the playing step.
TEST_F (PagesTest, ThePlayingStepsLightGoesOutWhenTheTransportStops)
{
    host->SetAudioRunning (true);
    OpenSequencerScreen();
    // An empty row's steps at rest, before anything played.
    const auto atRest = host->Capture();
    auto rowAsAtRest = [&] (const HostScreenshot& inShot) {
        for (int s = 0; s < 16; ++s)
            if (inShot.At (StepX (s), RowY (4)) != atRest.At (StepX (s), RowY (4)))
                return false;
        return true;
    };
    for (int bar = 0; bar < 3; ++bar)
    {
        RenderBar();
        EXPECT_TRUE (host->PumpUntil ([&] { return rowAsAtRest (host->Capture()); }, 10.0))
            << "a step is still lit as playing after the stop (bar " << bar << ")";
    }
    host->SaveScreenshot ("pages_stopped");
}

// The song page: the ring's pattern keys dragged onto the bars.
constexpr int kRingFiveX = 795, kRingFiveY = 174;   // pattern 5 of the ring

TEST_F (PagesTest, APatternDraggedFromTheRingOntoABarLandsOnRelease)
{
    OpenSequencerScreen();
    OpenSongPage();
    const auto before = host->Capture();
    // Onto the right half of bar 2: the bar takes pattern A5.
    const int barX = kFirstBarX + kBarPitchX;
    host->Drag (kRingFiveX, kRingFiveY, barX + 10, kFirstBarY);
    EXPECT_TRUE (host->PumpUntil ([&] { return host->Capture().CountDifferences (before, barX - 18, kFirstBarY - 8, 36, 16) > 20; }, 10.0))
        << "the bar did not change on release";
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenshot ("pages_song_dropped");
}

// The factory song has all 64 bars: a pattern let go between two bars
// inserts nothing, and the page says why.
TEST_F (PagesTest, AnInsertIntoTheFullSongChangesNoBarAndSaysWhy)
{
    OpenSequencerScreen();
    OpenSongPage();
    const auto before = host->Capture();
    const int barX = kFirstBarX + kBarPitchX;
    // The hint line between the tool bar and the ring.
    constexpr int kHintX = 250, kHintY = 258, kHintWidth = 360, kHintHeight = 16;
    host->Drag (kRingFiveX, kRingFiveY, barX - 16, kFirstBarY);
    EXPECT_TRUE (host->PumpUntil ([&] { return host->Capture().CountDifferences (before, kHintX, kHintY, kHintWidth, kHintHeight) > 50; }, 10.0))
        << "nothing says why the pattern was not inserted";
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenshot ("pages_song_full");
    host->MoveTo (450, 200); // off the bars: no cell lit by the pointer
    ASSERT_TRUE (WaitUntilStill());
    const auto after = host->Capture();
    // Every bar cell as it was (the four rows of 16 bars).
    EXPECT_EQ (after.CountDifferences (before, 84, 300, 660, 145), 0) << "the full song's bars changed";
}

// Share of a rectangle's pixels far (more than 40 in a channel) from its
// lower left corner's: a panel's plain or shaded background is near 0,
// drawn controls, texts or a waveform more.
double ShareDrawn (const HostScreenshot& inShot, int inX, int inY, int inWidth, int inHeight)
{
    const uint32_t background = inShot.At (inX, inY + inHeight - 1);
    auto channel = [] (uint32_t inPixel, int inShift) { return int (inPixel >> inShift) & 0xFF; };
    int drawn = 0;
    for (int y = inY; y < inY + inHeight; ++y)
        for (int x = inX; x < inX + inWidth; ++x)
        {
            const uint32_t pixel = inShot.At (x, y);
            bool far = false;
            for (int shift : { 0, 8, 16 })
                far = far || std::abs (channel (pixel, shift) - channel (background, shift)) > 40;
            drawn += far ? 1 : 0;
        }
    return double (drawn) / double (inWidth * inHeight);
}

// The studio page with the factory kit the plug-in starts with: the edit
// view shows the current instrument's sample layer and assignable knobs,
// and each mini strip names its instrument's type.
TEST_F (PagesTest, TheFactoryKitsInstrumentsShowTheirLayersKnobsAndTypeOnTheStudioPage)
{
    constexpr int kStudioOpenX = 36, kStudioOpenY = 660, kStudioPageX = 104, kStudioPageY = 629;
    ASSERT_TRUE (WaitUntilStill());
    host->Click (kStudioOpenX, kStudioOpenY);
    ASSERT_TRUE (WaitUntilStill());
    host->Click (kStudioPageX, kStudioPageY);
    // The page is up once the edit view's pad shows its letters.
    ASSERT_TRUE (host->PumpUntil ([&] { return ShareDrawn (host->Capture(), 352, 265, 195, 105) > 0.05; }, 20.0))
        << "the studio page did not come up";
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenshot ("pages_studio_factory_kit");
    const auto shot = host->Capture();
    // Below the pad picture: the layer's waveform, then the knob row.
    EXPECT_GT (ShareDrawn (shot, 275, 410, 280, 110), 0.2) << "no sample layer under the pad";
    EXPECT_GT (ShareDrawn (shot, 280, 562, 340, 40), 0.1) << "no assignable knobs";
    // The type label in the upper left corner of the first mini strip and
    // of the first strip on the right.
    EXPECT_GT (ShareDrawn (shot, 86, 257, 48, 11), 0.05) << "the first mini strip shows no type";
    EXPECT_GT (ShareDrawn (shot, 644, 257, 48, 11), 0.05) << "the fifth mini strip shows no type";
}

// The song tool bar: its four keys show their letters and its captions
// "Copy", "Paste", "Insert" and "Delete" keep apart.
TEST_F (PagesTest, TheSongToolBarsKeysShowTheirLettersAndTheirCaptionsKeepApart)
{
    constexpr int kFirstKeyX = 83, kKeyPitch = 34, kKeyY = 250, kKeySize = 16;
    constexpr int kCaptionY = 267, kCaptionHeight = 10;
    OpenSequencerScreen();
    OpenSongPage();
    host->SaveScreenshot ("pages_song_tool_bar");
    const auto shot = host->Capture();
    auto isLetter = [] (uint32_t inPixel) { return ((inPixel >> 16) & 0xFF) < 40 && ((inPixel >> 8) & 0xFF) < 40 && (inPixel & 0xFF) < 40; };
    auto isCaption = [] (uint32_t inPixel) { return (inPixel & 0xFF) > 150 && ((inPixel >> 16) & 0xFF) < 180; };
    const char* letters[4] = { "C", "P", "I", "D" };
    for (int k = 0; k < 4; ++k)
    {
        int dark = 0;
        for (int y = kKeyY; y < kKeyY + kKeySize; ++y)
            for (int x = kFirstKeyX + k * kKeyPitch + 2; x < kFirstKeyX + k * kKeyPitch + 2 + kKeySize; ++x)
                dark += isLetter (shot.At (x, y)) ? 1 : 0;
        EXPECT_GT (dark, 5) << "the key " << letters[k] << " shows no letter";
    }
    // Between two captions (each centred under its key) a gap is left.
    for (int k = 1; k < 4; ++k)
    {
        const int between = kFirstKeyX - 7 + k * kKeyPitch;
        int text = 0;
        for (int y = kCaptionY; y < kCaptionY + kCaptionHeight; ++y)
            for (int x = between - 2; x <= between + 1; ++x)
                text += isCaption (shot.At (x, y)) ? 1 : 0;
        EXPECT_EQ (text, 0) << "captions " << k << " and " << k + 1 << " run into each other";
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
