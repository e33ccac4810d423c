// The studio page's kit pads and instrument edit view, and the sequencer
// rows' names, with the factory kit the plug-in starts with, as a drummer
// uses them in a host's window: instruments copied and swapped between pads,
// the sound designer's knob swap, generator box and module graph, the edit
// view's lists.
// Each edit is checked by what the entry point reads back (the host's names
// of the pads' parameters carry their drums) and by the screen.

#include "host_window/host_window_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// The Zelko layout's studio screen and its studio page: the screen's open
// and close keys, the page key.
constexpr int kStudioOpenX = 36, kStudioOpenY = 660, kStudioCloseX = 36, kStudioCloseY = 162;
constexpr int kStudioPageX = 104, kStudioPageY = 629;
// The left column's four mini strips (pads 1 to 4, 89 px apart and the
// middle two a pixel taller): the icon's centre and each strip's edit switch.
constexpr int kIconX = 103, kFirstIconY = 304;
constexpr int kEditSwitchX = 247, kFirstEditSwitchY = 277;
int IconY (int inStrip) { return kFirstIconY + 89 * inStrip + std::max (0, inStrip - 1); }
int EditSwitchY (int inStrip) { return kFirstEditSwitchY + IconY (inStrip) - kFirstIconY; }
// The edit view's large pad picture, its first assignable knob ("Pitch")
// with the caption row under the knobs, and its lists.
constexpr int kPadPictureX = 362, kPadPictureY = 272, kPadPictureWidth = 176, kPadPictureHeight = 92;
constexpr int kFirstKnobX = 298, kFirstKnobY = 576, kKnobCaptionsY = 590, kKnobCaptionsHeight = 13;
constexpr int kFilterBoxX = 585, kFilterBoxY = 260, kChokeBoxX = 318, kChokeBoxY = 262;
constexpr int kGeneratorBoxX = 525, kGeneratorBoxY = 534;
// The replica's Select key and the step key "Undo" with the screens closed.
constexpr int kSelectX = 111, kSelectY = 355, kUndoX = 111 + 10 * 39, kUndoY = 103;
// The replica's display.
constexpr int kLcdX = 363, kLcdY = 228, kLcdWidth = 170, kLcdHeight = 41;

// Host parameters whose names carry the instrument's drum (" 4 BD Mute"),
// and pad 4's first two assignable knobs ("Pitch" and "Attack").
constexpr int kFirstMuteParameter = 7;
constexpr int kPadFourPitchParameter = 143 + 3, kPadFourAttackParameter = 143 + 16 + 3;

int Channel (uint32_t inPixel, int inShift) { return int (inPixel >> inShift) & 0xFF; }
int Luminance (uint32_t inPixel) { return (3 * Channel (inPixel, 16) + 6 * Channel (inPixel, 8) + Channel (inPixel, 0)) / 10; }

// Share of a square's pixels that differ by more than 40 in a channel
// between two places of two pictures: near 0 for one picture shown twice.
double ShareUnlike (const HostScreenshot& inA, int inAX, int inAY, const HostScreenshot& inB, int inBX, int inBY, int inWidth,
                    int inHeight)
{
    int unlike = 0;
    for (int y = 0; y < inHeight; ++y)
        for (int x = 0; x < inWidth; ++x)
        {
            const uint32_t a = inA.At (inAX + x, inAY + y), b = inB.At (inBX + x, inBY + y);
            bool far = false;
            for (int shift : { 0, 8, 16 })
                far = far || std::abs (Channel (a, shift) - Channel (b, shift)) > 40;
            unlike += far ? 1 : 0;
        }
    return double (unlike) / double (inWidth * inHeight);
}

// A strip's icon against another's (the inner 24 x 24, off the strip's own
// background at the corners).
constexpr int kIconInner = 24;
double IconsUnlike (const HostScreenshot& inA, int inStripA, const HostScreenshot& inB, int inStripB)
{
    return ShareUnlike (inA, kIconX - kIconInner / 2, IconY (inStripA) - kIconInner / 2, inB, kIconX - kIconInner / 2,
                        IconY (inStripB) - kIconInner / 2, kIconInner, kIconInner);
}

class EditViewTest : public HostWindowTest
{
protected:
    // The studio page is up once its edit view shows the pad picture still.
    void OpenStudioPage()
    {
        ASSERT_TRUE (WaitUntilStill());
        host->Click (kStudioOpenX, kStudioOpenY);
        ASSERT_TRUE (WaitUntilStill());
        host->Click (kStudioPageX, kStudioPageY);
        ASSERT_TRUE (host->PumpUntil ([&] {
            const auto shot = host->Capture();
            return ShareUnlike (shot, kPadPictureX, kPadPictureY, shot, kPadPictureX, kPadPictureY + kPadPictureHeight + 60,
                                kPadPictureWidth, kPadPictureHeight / 2) > 0.05;
        }, 20.0)) << "the studio page did not come up";
        ASSERT_TRUE (WaitUntilStill());
    }

    // The pads show their own icons once each has loaded its picture: pads
    // 1 and 4, and 2 and 3, then look unlike. The picture of them, still.
    bool PadsShowTheirIcons (HostScreenshot& outShot)
    {
        const bool shown = host->PumpUntil ([&] {
            const auto shot = host->Capture();
            return IconsUnlike (shot, 0, shot, 3) > 0.2 && IconsUnlike (shot, 1, shot, 2) > 0.2;
        });
        WaitUntilStill();
        outShot = host->Capture();
        return shown;
    }

    void CloseStudioScreen()
    {
        host->Click (kStudioCloseX, kStudioCloseY);
        ASSERT_TRUE (WaitUntilStill());
    }

    void SlowDrag (int inFromX, int inFromY, int inToX, int inToY, unsigned inModifiers)
    {
        host->SlowDrag (inFromX, inFromY, inToX, inToY, inModifiers, 0.5);
    }

    // Waits for a question box, keeps a picture of it and clicks "Yes" (the
    // first of the two buttons side by side near its lower edge).
    bool AnswerYes (const std::string& inScreenshot)
    {
        HostWindow::OtherWindow box;
        if (! host->PumpUntil ([&] { return host->FindOtherWindow (box); }, 20.0))
            return false;
        WaitUntilStill();
        host->SaveScreenAreaShot (inScreenshot, box.x, box.y, box.width, box.height);
        host->Click (box.x + box.width / 2 - 30, box.y + box.height * 95 / 100 - 14);
        return host->PumpUntil ([&] { return ! host->FindOtherWindow (box); }, 20.0);
    }

    // The list a box pops up: clicked open, found as the topmost window of
    // the plug-in's own, kept as a picture and a screenshot.
    bool OpenList (int inX, int inY, const std::string& inScreenshot, HostWindow::OtherWindow& outList, HostScreenshot& outShot)
    {
        host->Click (inX, inY);
        if (! host->PumpUntil ([&] { return host->FindOtherWindow (outList, 20); }, 20.0))
            return false;
        WaitUntilStill();
        host->FindOtherWindow (outList, 20);
        outShot = host->CaptureScreenArea (outList.x, outList.y, outList.width, outList.height);
        host->SaveScreenAreaShot (inScreenshot, outList.x, outList.y, outList.width, outList.height);
        return outShot.width == outList.width && outShot.height == outList.height;
    }

    bool CloseList()
    {
        host->Key ("Escape");
        HostWindow::OtherWindow list;
        return host->PumpUntil ([&] { return ! host->FindOtherWindow (list, 20); }, 20.0);
    }
};

// The sound designer's editor: the mode its settings file turns on, taken
// when the editor is made (as after typing the mode's code and reopening).
class SoundDesignerEditViewTest : public EditViewTest
{
protected:
    void SetUp() override
    {
        EditViewTest::SetUp();
        if (HasFatalFailure())
            return;
        const char* settings = std::getenv ("VEK_SETTINGS_DIR");
        ASSERT_NE (settings, nullptr);
        std::filesystem::create_directories (settings);
        {
            std::ofstream prefs (std::filesystem::path (settings) / "preset_edit.prefs");
            prefs << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"preset edit\" val=\"1\"/>\n</PROPERTIES>\n";
        }
        host->CloseEditor();
        ASSERT_TRUE (host->OpenEditor()) << host->Error();
    }
};

// Kick (pad 1) dragged onto the open hi-hat (pad 4): pad 4 shows the kick's
// icon, the host reads its drum as the kick's, and selected, the edit view
// shows the kick's pad picture. Ctrl-dragged, the snare and the closed
// hi-hat (pads 2 and 3) change places with their icons.
TEST_F (EditViewTest, AnInstrumentCopiedOrSwappedOntoAnotherPadBringsItsDrumKindAndPicture)
{
    host->SetAudioRunning (true);
    OpenStudioPage();
    HostScreenshot before;
    ASSERT_TRUE (PadsShowTheirIcons (before)) << "pads 1 and 4, or 2 and 3, look alike";
    ASSERT_EQ (host->Plugin().GetParameterName (kFirstMuteParameter + 3), " 4 OH Mute");

    SlowDrag (kIconX, IconY (0), kIconX, IconY (3), kNoModifiers);
    ASSERT_TRUE (AnswerYes ("edit_view_copy_question")) << "no question came up";
    EXPECT_TRUE (host->PumpUntil ([&] { return IconsUnlike (before, 0, host->Capture(), 3) < 0.1; }, 30.0))
        << "pad 4 does not show the copied kick's icon";
    EXPECT_EQ (host->Plugin().GetParameterName (kFirstMuteParameter + 3), " 4 BD Mute");
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenshot ("edit_view_copied");

    SlowDrag (kIconX, IconY (1), kIconX, IconY (2), kCtrl);
    ASSERT_TRUE (AnswerYes ("edit_view_swap_question")) << "no question came up";
    EXPECT_TRUE (host->PumpUntil ([&] {
        const auto now = host->Capture();
        return IconsUnlike (before, 1, now, 2) < 0.1 && IconsUnlike (before, 2, now, 1) < 0.1;
    }, 30.0)) << "pads 2 and 3 do not show each other's icons";
    EXPECT_EQ (host->Plugin().GetParameterName (kFirstMuteParameter + 1), " 2 CH Mute");
    EXPECT_EQ (host->Plugin().GetParameterName (kFirstMuteParameter + 2), " 3 SD Mute");

    // Pad 4 in the edit view: the kick's large picture, as pad 1 showed it.
    host->Click (kEditSwitchX, EditSwitchY (3));
    EXPECT_TRUE (host->PumpUntil ([&] {
        return ShareUnlike (before, kPadPictureX, kPadPictureY, host->Capture(), kPadPictureX, kPadPictureY, kPadPictureWidth,
                            kPadPictureHeight) < 0.05;
    }, 30.0)) << "the edit view does not show the kick's pad picture for pad 4";
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenshot ("edit_view_swapped");
}

// The knob swap (Alt + right click in sound-designer mode) takes no undo
// step, and the steps before it would act on what it moved: after it, the
// Undo key leaves the instrument as the swap made it. The step before it
// here is a copy of the kick onto pad 4, whose undo would bring the open
// hi-hat back over the swapped knobs, and the swap's own value changes,
// whose undo would set one knob back; the host reads the pad back.
TEST_F (SoundDesignerEditViewTest, AfterAnAssignKnobSwapUndoLeavesTheSwappedInstrumentAsItIs)
{
    // Window managers bind Alt with a mouse button to moving and resizing
    // windows (openbox: Alt + right drag resizes): the click never reaches
    // the editor there.
    if (! host->WindowManagerName().empty())
        GTEST_SKIP() << host->WindowManagerName() << " takes Alt + right click for itself";
    host->SetAudioRunning (true);
    OpenStudioPage();
    HostScreenshot before;
    ASSERT_TRUE (PadsShowTheirIcons (before)) << "pads 1 and 4 look alike";
    SlowDrag (kIconX, IconY (0), kIconX, IconY (3), kNoModifiers);
    ASSERT_TRUE (AnswerYes ("edit_view_designer_copy_question")) << "no question came up";
    ASSERT_TRUE (host->PumpUntil ([&] { return IconsUnlike (before, 0, host->Capture(), 3) < 0.1; }, 30.0))
        << "the kick was not copied onto pad 4";
    host->Click (kEditSwitchX, EditSwitchY (3));
    ASSERT_TRUE (WaitUntilStill());

    // Alt + right click on "Pitch": the menu's one entry "Swap", and in its
    // list of six the second, "Attack". The two knobs' values change places.
    const float pitch = host->Parameter (kPadFourPitchParameter), attack = host->Parameter (kPadFourAttackParameter);
    ASSERT_NE (pitch, attack) << "the swap would show no change";
    const auto unswapped = host->Capture();
    host->Plugin().ClearAutomation();
    host->MoveTo (kFirstKnobX, kFirstKnobY);
    host->Press (3, kAlt);
    host->Release (3, kAlt);
    HostWindow::OtherWindow menu, list;
    ASSERT_TRUE (host->PumpUntil ([&] { return host->FindOtherWindow (menu, 20); }, 20.0)) << "no swap menu came up";
    WaitUntilStill();
    host->FindOtherWindow (menu, 20);
    host->Click (menu.x + menu.width / 2, menu.y + menu.height / 2);
    ASSERT_TRUE (host->PumpUntil ([&] { return host->FindOtherWindow (list, 20) && list.x != menu.x; }, 20.0))
        << "the Swap entry opened no list";
    WaitUntilStill();
    host->FindOtherWindow (list, 20);
    host->SaveScreenAreaShot ("edit_view_swap_list", list.x, list.y, list.width, list.height);
    host->Click (list.x + list.width / 2, list.y + 2 + (list.height - 4) * 3 / 12);
    ASSERT_TRUE (host->PumpUntil ([&] {
        return host->Capture().CountDifferences (unswapped, kFirstKnobX - 25, kKnobCaptionsY, 110, kKnobCaptionsHeight) > 20;
    }, 20.0)) << "the knobs' captions did not swap";
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenshot ("edit_view_knobs_swapped");

    ASSERT_TRUE (host->PumpUntil ([&] {
        return host->Parameter (kPadFourPitchParameter) == attack && host->Parameter (kPadFourAttackParameter) == pitch;
    })) << "the knobs' values did not change places";
    // The engine ends each value's edit (the host hears its end) once the
    // value has settled: any undo step for it is taken by then.
    auto editEnded = [&] (int inIndex) {
        for (const auto& record : host->Plugin().GetAutomation())
            if (record.kind == kVstAutomationKind_END_EDIT && record.index == inIndex)
                return true;
        return false;
    };
    ASSERT_TRUE (host->PumpUntil ([&] { return editEnded (kPadFourPitchParameter) && editEnded (kPadFourAttackParameter); }))
        << "the engine never ended the swapped values' edits";
    CloseStudioScreen();
    ASSERT_EQ (host->Plugin().GetParameterName (kFirstMuteParameter + 3), " 4 BD Mute");

    // Select, the step key "Undo" (the display answers), Select again.
    host->Click (kSelectX, kSelectY);
    ASSERT_TRUE (WaitUntilStill());
    const auto atRest = host->Capture();
    host->Click (kUndoX, kUndoY);
    EXPECT_TRUE (host->PumpUntil ([&] { return host->Capture().CountDifferences (atRest, kLcdX, kLcdY, kLcdWidth, kLcdHeight) > 20; }, 10.0))
        << "the Undo key showed nothing";
    host->SaveScreenshot ("edit_view_undo_after_swap");
    ASSERT_TRUE (WaitUntilStill());
    host->Click (kSelectX, kSelectY);
    ASSERT_TRUE (WaitUntilStill());
    // The host reads pad 4's instrument as the swap left it: the kick, its
    // knobs' values where the swap put them.
    EXPECT_EQ (host->Parameter (kPadFourPitchParameter), attack) << "the undo set a swapped knob back";
    EXPECT_EQ (host->Parameter (kPadFourAttackParameter), pitch) << "the undo set a swapped knob back";
    EXPECT_EQ (host->Plugin().GetParameterName (kFirstMuteParameter + 3), " 4 BD Mute") << "the undo brought back the open hi-hat";
    EXPECT_EQ (host->Plugin().GetParameterName (kFirstMuteParameter), " 1 BD Mute");
}

// Sound-designer mode: the generator box of the factory kick, a sample
// instrument, says "Sample": its list opens with the third entry ticked.
TEST_F (SoundDesignerEditViewTest, TheGeneratorBoxOfAFactorySampleInstrumentSaysSample)
{
    OpenStudioPage();
    HostWindow::OtherWindow list;
    HostScreenshot shot;
    ASSERT_TRUE (OpenList (kGeneratorBoxX, kGeneratorBoxY, "edit_view_generator_list", list, shot)) << "the generator box opened no list";
    // Its three rows ("Analog", "Physical Model", "Sample"): the ticked one
    // carries the tick in its left margin.
    int ticked = -1, mostInk = 0;
    for (int row = 0; row < 3; ++row)
    {
        const int top = 2 + (shot.height - 4) * row / 3, bottom = 2 + (shot.height - 4) * (row + 1) / 3;
        const uint32_t background = shot.At (shot.width - 4, (top + bottom) / 2);
        int ink = 0;
        for (int y = top + 1; y < bottom - 1; ++y)
            for (int x = 2; x < 16; ++x)
                ink += std::abs (Luminance (shot.At (x, y)) - Luminance (background)) > 40 ? 1 : 0;
        if (ink > mostInk)
            mostInk = ink, ticked = row;
    }
    EXPECT_EQ (ticked, 2) << "the generator box does not say \"Sample\" (0 Analog, 1 Physical Model)";
    EXPECT_TRUE (CloseList());
}

// The edit view's filter and choke lists pop up dark, as the editor's other
// menus, and the ticked entry ("LP" of the filter, "-" of the choke group)
// stands out from its row.
TEST_F (EditViewTest, TheFilterAndChokeListsAreDarkAndShowTheirTickedEntry)
{
    OpenStudioPage();
    struct List
    {
        const char* name;
        int x, y, rows, ticked;
    };
    for (const List& box : { List { "filter", kFilterBoxX, kFilterBoxY, 3, 0 }, List { "choke", kChokeBoxX, kChokeBoxY, 9, 8 } })
    {
        SCOPED_TRACE (box.name);
        HostWindow::OtherWindow list;
        HostScreenshot shot;
        ASSERT_TRUE (OpenList (box.x, box.y, std::string ("edit_view_list_") + box.name, list, shot)) << "no list came up";
        long sum = 0;
        for (uint32_t pixel : shot.pixels)
            sum += Luminance (pixel);
        EXPECT_LT (sum / long (shot.pixels.size()), 100) << "the list is not dark";
        // The ticked row's text (right of the tick's margin) against its own background.
        const int top = 2 + (shot.height - 4) * box.ticked / box.rows, bottom = 2 + (shot.height - 4) * (box.ticked + 1) / box.rows;
        const uint32_t background = shot.At (shot.width - 4, (top + bottom) / 2);
        int text = 0;
        for (int y = top + 1; y < bottom - 1; ++y)
            for (int x = 18; x < shot.width - 6; ++x)
                text += std::abs (Luminance (shot.At (x, y)) - Luminance (background)) > 80 ? 1 : 0;
        EXPECT_GT (text, 3) << "the ticked entry does not stand out";
        ASSERT_TRUE (CloseList());
    }
}

// The sequencer screen's rows: every instrument name fits its row whole
// ("Closed Hi-Hat", not "Closed Hi-..."): the name's last letter is a
// letter's height, not an ellipsis' dot.
constexpr int kSequencerOpenX = 36, kSequencerOpenY = 58;
constexpr int kFirstRowY = 139, kRowPitch = 40;
constexpr int kRowNameX = 744, kRowNameWidth = 56, kRowNameTop = -26, kRowNameHeight = 14;

bool IsNameInk (uint32_t inPixel) { return Channel (inPixel, 0) > 140 && Channel (inPixel, 0) - Channel (inPixel, 16) > 40; }

TEST_F (EditViewTest, EveryInstrumentNameFitsItsSequencerRowWhole)
{
    ASSERT_TRUE (WaitUntilStill());
    host->Click (kSequencerOpenX, kSequencerOpenY);
    // Up once the row names stand still where they belong.
    ASSERT_TRUE (host->PumpUntil ([&] {
        const auto shot = host->Capture();
        int ink = 0;
        for (int y = kFirstRowY + kRowNameTop; y < kFirstRowY + kRowNameTop + kRowNameHeight; ++y)
            for (int x = kRowNameX; x < kRowNameX + kRowNameWidth; ++x)
                ink += IsNameInk (shot.At (x, y)) ? 1 : 0;
        return ink > 20;
    }, 30.0)) << "the sequencer screen did not open";
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenshot ("edit_view_sequencer_rows");
    const auto shot = host->Capture();
    for (int row = 0; row < 8; ++row)
    {
        const int top = kFirstRowY + row * kRowPitch + kRowNameTop;
        int inkTop = 1 << 20, inkBottom = -1, inkRight = -1;
        for (int y = top; y < top + kRowNameHeight; ++y)
            for (int x = kRowNameX; x < kRowNameX + kRowNameWidth; ++x)
                if (IsNameInk (shot.At (x, y)))
                    inkTop = std::min (inkTop, y), inkBottom = std::max (inkBottom, y), inkRight = std::max (inkRight, x);
        ASSERT_GE (inkRight, 0) << "row " << row + 1 << " shows no name";
        // The last three columns of the name.
        int lastTop = 1 << 20, lastBottom = -1;
        for (int y = inkTop; y <= inkBottom; ++y)
            for (int x = inkRight - 2; x <= inkRight; ++x)
                if (IsNameInk (shot.At (x, y)))
                    lastTop = std::min (lastTop, y), lastBottom = std::max (lastBottom, y);
        EXPECT_GT (lastBottom - lastTop + 1, std::max (2, (inkBottom - inkTop + 1) / 2))
            << "the name of row " << row + 1 << " ends in an ellipsis";
    }
}

// Sound-designer mode: the kick's program opened as a graph from its pad's
// menu ("Edit Patch"). The wire from the sample player's left output to the
// first body shifter, lifted off that input and dropped on the empty canvas,
// comes back (a drop that makes no connection loses none); the shifter's
// "Disconnect all pins" removes its wires from the program and the sound.
TEST_F (SoundDesignerEditViewTest, ALiftedWireDroppedOnTheCanvasComesBackAndAModulesDisconnectRemovesItsWiresFromTheSound)
{
    host->SetAudioRunning (true);
    OpenStudioPage();
    constexpr uint8_t kKickNote = 60; // pad 1's note
    const auto kickPeaks = [&] {
        host->Render (4096); // what still rings of earlier hits
        const auto played = host->Render (8192, { { 0, VstHostMidiEvent { 0, { 0x90, kKickNote, 127 } } } });
        float left = 0.0f, right = 0.0f;
        for (size_t i = 0; i + 1 < played.size(); i += 2)
        {
            left = std::max (left, std::abs (played[i]));
            right = std::max (right, std::abs (played[i + 1]));
        }
        host->Render (256, { { 0, VstHostMidiEvent { 0, { 0x80, kKickNote, 0 } } } });
        return std::pair<float, float> { left, right };
    };
    const auto [leftBefore, rightBefore] = kickPeaks();
    ASSERT_GT (leftBefore, 0.05f) << "the kick plays nothing on the left";
    ASSERT_GT (rightBefore, 0.05f) << "the kick plays nothing on the right";

    // Right click on the pad picture: "Edit Patch", the first of four.
    host->MoveTo (kPadPictureX + kPadPictureWidth / 2, kPadPictureY + kPadPictureHeight / 2);
    host->Press (3);
    host->Release (3);
    HostWindow::OtherWindow menu;
    ASSERT_TRUE (host->PumpUntil ([&] { return host->FindOtherWindow (menu, 20); }, 20.0)) << "no pad menu came up";
    WaitUntilStill();
    host->FindOtherWindow (menu, 20);
    host->Click (menu.x + menu.width / 2, menu.y + 2 + (menu.height - 4) / 8);
    std::vector<HostWindow::OtherWindow> graphs;
    ASSERT_TRUE (host->PumpUntil ([&] { graphs = host->FindWindowsTitled ("Preset Editor"); return ! graphs.empty(); }, 20.0))
        << "Edit Patch opened no graph";
    WaitUntilStill();
    const auto graph = host->FindWindowsTitled ("Preset Editor").back();

    // The wire runs level into the shifter's AUDIO input (the canvas at its
    // opening scroll: the sample player's "Audio L" at x 393, the input's
    // pin at x 490, both near y 155). It is found as red pixels on a column
    // near its input end.
    constexpr int kWireColumn = 470, kWireTop = 135, kWireBottom = 175;
    const auto isWire = [] (uint32_t inPixel) { return Channel (inPixel, 16) > 200 && Channel (inPixel, 8) < 60 && Channel (inPixel, 0) < 60; };
    const auto wireRow = [&] {
        const auto shot = host->CaptureScreenArea (graph.x, graph.y, graph.width, graph.height);
        for (int y = kWireTop; y < kWireBottom; ++y)
            if (isWire (shot.At (kWireColumn, y)))
                return y;
        return -1;
    };
    const int wireY = wireRow();
    host->SaveScreenAreaShot ("edit_view_graph_opened", graph.x, graph.y, graph.width, graph.height);
    ASSERT_GE (wireY, 0) << "no wire into the first shifter's input";
    // Held over the empty canvas, the wire hangs from the player to the
    // pointer, off the column; let go, it is back.
    // The drag's first step, along the wire, still nearer its input end:
    // that end comes free.
    host->MoveTo (graph.x + kWireColumn, graph.y + wireY + 1);
    host->Press();
    host->MoveTo (graph.x + kWireColumn - 8, graph.y + wireY + 1);
    host->PumpFor (0.03);
    for (int step = 1; step <= 10; ++step)
    {
        host->MoveTo (graph.x + kWireColumn + (120 - kWireColumn) * step / 10, graph.y + wireY + 1 + (540 - wireY - 1) * step / 10);
        host->PumpFor (0.03);
    }
    EXPECT_TRUE (host->PumpUntil ([&] { return wireRow() < 0; }, 20.0)) << "the wire was not lifted";
    host->SaveScreenAreaShot ("edit_view_graph_wire_lifted", graph.x, graph.y, graph.width, graph.height);
    host->Release();
    ASSERT_TRUE (WaitUntilStill());
    EXPECT_GE (wireRow(), 0) << "the dropped wire did not come back";
    const auto [leftKept, rightKept] = kickPeaks();
    EXPECT_EQ (leftKept, leftBefore) << "the dropped wire changed the sound";
    EXPECT_EQ (rightKept, rightBefore);

    // Right click on the shifter's title: the second entry.
    constexpr int kShifterTitleX = 540, kShifterTitleY = 127;
    host->MoveTo (graph.x + kShifterTitleX, graph.y + kShifterTitleY);
    host->Press (3);
    host->Release (3);
    const auto isMenu = [&] (const HostWindow::OtherWindow& inWindow) { return inWindow.width < graph.width / 2; };
    ASSERT_TRUE (host->PumpUntil ([&] { return host->FindOtherWindow (menu, 20) && isMenu (menu); }, 20.0)) << "no module menu came up";
    WaitUntilStill();
    host->FindOtherWindow (menu, 20);
    host->SaveScreenAreaShot ("edit_view_graph_module_menu", menu.x, menu.y, menu.width, menu.height);
    host->Click (menu.x + menu.width / 2, menu.y + menu.height * 42 / 100);
    ASSERT_TRUE (host->PumpUntil ([&] { return wireRow() < 0; }, 20.0)) << "the wire is still drawn";
    host->PumpUntil ([&] { return ! (host->FindOtherWindow (menu, 20) && isMenu (menu)); }, 20.0);
    ASSERT_TRUE (WaitUntilStill());
    host->SaveScreenAreaShot ("edit_view_graph_disconnected", graph.x, graph.y, graph.width, graph.height);

    // The engine takes the change between blocks: the left output is silent
    // once it has, the right plays as before.
    float leftAfter = leftBefore, rightAfter = 0.0f;
    ASSERT_TRUE (host->PumpUntil ([&] {
        std::tie (leftAfter, rightAfter) = kickPeaks();
        return leftAfter < 1.0e-4f;
    }, 20.0)) << "the left channel still plays " << leftAfter;
    EXPECT_NEAR (rightAfter, rightBefore, 0.01f * rightBefore) << "the right channel changed";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
