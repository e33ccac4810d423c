// Undo and redo from the controller replica in a host's window: with the
// Select key held down (latched), the step keys "Undo" and "Redo" take back
// and bring again an edit made by clicks, the replica's display says what
// was undone, and the engine plays the pattern as it was.

#include "host_window/host_window_bars.h"
#include "host_window/host_window_fixture.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Where the keys this test presses sit in the host window, per layout: the
// step strip's first key and its pitch, the instrument section's Select key
// and the replica's display.
struct ReplicaKeys
{
    const char* name;
    int firstStepX, stepPitch, stepY;
    int selectX, selectY;
    int lcdX, lcdY, lcdWidth, lcdHeight;
};
// Zelko: strip at (80, 28) of the panel, keys 39 apart; Select key at (88, 27)
// of the instrument section, which starts at the panel's y 267; the panel
// starts 34 px down (toolbar and the closed screen's edge).
constexpr ReplicaKeys kZelkoKeys { "zelko", 111, 39, 103, 111, 355, 363, 228, 170, 41 };
// Tovik: strip at (56, 341), keys 49 apart; Select key at (48, 145).
constexpr ReplicaKeys kTovikKeys { "tovik", 87, 49, 416, 72, 205, 605, 64, 165, 65 };

// The second functions of the step keys (the key's index, counted from 0).
constexpr int kRedoStep = 9, kUndoStep = 10;
// The edit: a trig on the current instrument's (the kick's) second step,
// empty in the initial pattern.
constexpr int kEditedStep = 1;


class UndoHarness
{
public:
    UndoHarness (HostWindow& inHost, const ReplicaKeys& inKeys) : host (inHost), keys (inKeys) {}

    int StepX (int inStep) const { return keys.firstStepX + inStep * keys.stepPitch; }

    std::vector<float> RenderBar() { return RenderBarFromSongStart (host); }


    HostScreenshot Lcd() { return host.Capture(); }

    // Clicks a key, waits until the replica's display shows a new text and
    // keeps a picture of it, then waits until the display is back at rest
    // (the status text is shown for a while only).
    bool ClickAndShowDisplay (int inX, int inY, const std::string& inScreenshot)
    {
        const auto before = host.Capture();
        host.Click (inX, inY);
        const bool shown = host.PumpUntil ([&] {
            return host.Capture().CountDifferences (before, keys.lcdX, keys.lcdY, keys.lcdWidth, keys.lcdHeight) > 20;
        }, 10.0);
        host.SaveScreenshot (inScreenshot);
        host.PumpUntil ([&] {
            return host.Capture().CountDifferences (before, keys.lcdX, keys.lcdY, keys.lcdWidth, keys.lcdHeight) == 0;
        }, 10.0);
        return shown;
    }

    HostWindow& host;
    const ReplicaKeys& keys;
};

void UndoAndRedoAnEditedStep (HostWindowTest& /*inTest*/, HostWindow& host, const ReplicaKeys& inKeys,
                              const std::function<bool()>& inWaitUntilStill)
{
    UndoHarness h (host, inKeys);
    // The engine takes the replica's commands between the audio blocks.
    host.SetAudioRunning (true);
    const std::string prefix = std::string ("undo_") + inKeys.name;
    ASSERT_TRUE (inWaitUntilStill());
    const auto original = h.RenderBar();
    ASSERT_GT (HostWindow::Peak (original), 0.01f) << "the initial pattern plays nothing";

    // With nothing done yet, there is nothing to undo.
    host.Click (inKeys.selectX, inKeys.selectY);
    ASSERT_TRUE (inWaitUntilStill());
    EXPECT_TRUE (h.ClickAndShowDisplay (h.StepX (kUndoStep), inKeys.stepY, prefix + "_nothing_to_undo"))
        << "the Undo key left the display as it was";
    host.Click (inKeys.selectX, inKeys.selectY);
    ASSERT_TRUE (inWaitUntilStill());

    // The edit: the step key toggles a trig on the kick's track.
    const auto unlit = host.Capture();
    host.Click (h.StepX (kEditedStep), inKeys.stepY);
    ASSERT_TRUE (host.PumpUntil ([&] {
        return host.Capture().CountDifferences (unlit, h.StepX (kEditedStep) - 10, inKeys.stepY - 10, 20, 20) > 200;
    })) << "the step key did not light";
    ASSERT_TRUE (inWaitUntilStill());
    const auto edited = h.RenderBar();
    const double editedBy = DifferenceAtStep (original, edited, kEditedStep);
    ASSERT_GT (editedBy, 0.005) << "the new trig is not heard";

    // Undo: Select, then the step key "Undo".
    host.Click (inKeys.selectX, inKeys.selectY);
    ASSERT_TRUE (inWaitUntilStill());
    EXPECT_TRUE (h.ClickAndShowDisplay (h.StepX (kUndoStep), inKeys.stepY, prefix + "_undone")) << "undo showed no text";
    host.Click (inKeys.selectX, inKeys.selectY);
    ASSERT_TRUE (inWaitUntilStill());
    EXPECT_TRUE (host.PumpUntil ([&] {
        return host.Capture().CountDifferences (unlit, h.StepX (kEditedStep) - 10, inKeys.stepY - 10, 20, 20) == 0;
    })) << "the undone step key is still lit";
    const auto undone = h.RenderBar();
    EXPECT_LT (DifferenceAtStep (original, undone, kEditedStep), editedBy / 10.0) << "the undone trig still plays";

    // Redo: Select, then the step key "Redo".
    host.Click (inKeys.selectX, inKeys.selectY);
    ASSERT_TRUE (inWaitUntilStill());
    EXPECT_TRUE (h.ClickAndShowDisplay (h.StepX (kRedoStep), inKeys.stepY, prefix + "_redone")) << "redo showed no text";
    host.Click (inKeys.selectX, inKeys.selectY);
    ASSERT_TRUE (inWaitUntilStill());
    EXPECT_TRUE (host.PumpUntil ([&] {
        return host.Capture().CountDifferences (unlit, h.StepX (kEditedStep) - 10, inKeys.stepY - 10, 20, 20) > 200;
    })) << "the redone step key is not lit";
    const auto redone = h.RenderBar();
    EXPECT_LT (DifferenceAtStep (edited, redone, kEditedStep), editedBy / 10.0) << "the redone trig does not play";
}

TEST_F (HostWindowTest, TheStepKeysUndoAndRedoATrigSetByAClick)
{
    UndoAndRedoAnEditedStep (*this, *host, kZelkoKeys, [this] { return WaitUntilStill(); });
}

TEST_F (TovikHostWindowTest, TheStepKeysUndoAndRedoATrigSetByAClick)
{
    UndoAndRedoAnEditedStep (*this, *host, kTovikKeys, [this] { return WaitUntilStill(); });
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
