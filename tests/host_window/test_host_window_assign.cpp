// The assignment windows as a sound designer meets them in a host's window,
// with the factory kit the plug-in starts with: opened from the studio
// page's "Assign" buttons, driven by real clicks and keys, and checked by
// what the host's state chunk keeps of the instrument's program.

#include "host_window/host_window_fixture.h"
#include "support/inflate_chunk.h"

#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// What the host keeps of the session, read back from its state chunk: the
// project's parameter values and, per instrument, the assignment record of
// its program (the six knobs' four entries of fifteen words).
struct SavedSession
{
    std::vector<float> values;
    std::vector<std::vector<int16_t>> assignments; // instrument 0-15: 24 x 15 words
    bool complete = false;

    const int16_t* Entry (int inInstrument, int inSlot, int inEntry) const
    {
        return assignments[size_t (inInstrument)].data() + (inSlot * 4 + inEntry) * 15;
    }
};

std::vector<uint8_t> InflateStream (const uint8_t* inData, size_t inSize)
{
    std::vector<uint8_t> out;
    z_stream stream {};
    if (inflateInit (&stream) != Z_OK)
        return out;
    stream.next_in = const_cast<Bytef*> (inData);
    stream.avail_in = static_cast<uInt> (inSize);
    std::vector<uint8_t> buffer (1u << 20);
    int result = Z_OK;
    while (result == Z_OK)
    {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt> (buffer.size());
        result = inflate (&stream, Z_NO_FLUSH);
        out.insert (out.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
    }
    inflateEnd (&stream);
    return result == Z_STREAM_END ? out : std::vector<uint8_t>();
}

template <typename T>
bool ReadAt (const std::vector<uint8_t>& inBytes, size_t inAt, T& outValue)
{
    if (inAt + sizeof (T) > inBytes.size())
        return false;
    std::memcpy (&outValue, inBytes.data() + inAt, sizeof (T));
    return true;
}

// The chunk: its magic, version, key and values, then the current project's
// preset file, whose body (after "XML", its header and "DATA") is the
// compressed project chunk holding the sixteen program images.
SavedSession ReadSession (const std::vector<uint8_t>& inChunk)
{
    SavedSession session;
    const auto plain = InflateChunk (inChunk);
    size_t at = 0;
    auto skipText = [&] {
        while (at < plain.size() && plain[at] != 0)
            ++at;
        ++at;
    };
    skipText();
    int32_t version = 0, count = 0;
    if (! ReadAt (plain, at, version) || version < 3)
        return session;
    at += 4;
    skipText();
    if (! ReadAt (plain, at, count) || count <= 0 || at + 4 + size_t (count) * 4 > plain.size())
        return session;
    at += 4;
    session.values.resize (size_t (count));
    std::memcpy (session.values.data(), plain.data() + at, size_t (count) * 4);
    at += size_t (count) * 4;
    uint32_t fileBytes = 0;
    if (! ReadAt (plain, at, fileBytes) || at + 4 + fileBytes > plain.size())
        return session;
    at += 4;
    const std::vector<uint8_t> file (plain.begin() + long (at), plain.begin() + long (at + fileBytes));
    int32_t headerBytes = 0;
    if (! ReadAt (file, 4, headerBytes) || headerBytes < 0 || size_t (headerBytes) + 17 > file.size())
        return session;
    const size_t body = 8 + size_t (headerBytes) + 5 + 4;
    const auto project = InflateStream (file.data() + body, file.size() - body);
    const std::string magic ("PGM VEK\0", 8);
    const std::string record ("\x00\x54\x6c\x01", 4); // instance 0, type 84, 364 words
    const std::string_view text (reinterpret_cast<const char*> (project.data()), project.size());
    size_t image = text.find (magic);
    for (int instrument = 0; instrument < 16 && image != std::string_view::npos; ++instrument)
    {
        const size_t next = text.find (magic, image + 8);
        const size_t found = text.find (record, image);
        if (found == std::string_view::npos || found < 2 || (next != std::string_view::npos && found > next)
            || found - 2 + 8 + 24 * 30 > project.size())
            return session;
        std::vector<int16_t> words (24 * 15);
        std::memcpy (words.data(), project.data() + found - 2 + 8, words.size() * 2);
        session.assignments.push_back (std::move (words));
        image = next;
    }
    session.complete = session.assignments.size() == 16;
    return session;
}

std::string Words (const int16_t* inWords)
{
    std::string text;
    for (int w = 0; w < 15; ++w)
        text += (w > 0 ? " " : "") + std::to_string (inWords[w]);
    return text;
}

// The studio page's assignable knobs (Zelko layout, the kick in the edit
// view): the sound designer's "Assign" button left of each knob.
constexpr int kStudioOpenX = 36, kStudioOpenY = 660, kStudioPageX = 104, kStudioPageY = 629;
constexpr int kFirstAssignButtonX = 278, kAssignButtonPitch = 59, kAssignButtonY = 568;
// A window moved out of the way leaves the knob row free above this.
constexpr int kParkedWindowTop = 590;
// The panel inside a window: four rows 45 apart from y 10, each a "Unit"
// button and the row's boxes and sliders from x 80.
constexpr int kPanelWidth = 580, kPanelHeight = 200, kRowTop = 10, kRowPitch = 45, kRowLeft = 80;
enum Column { kMode = 40, kModule = 150, kParam = 280, kMinVal = 380, kMaxVal = 450 };

std::string Title (int inKnob) { return "Assign Instrument 1 Parameter " + std::to_string (inKnob + 1); }

class AssignTest : public HostWindowTest
{
protected:
    void SetUp() override
    {
        host = std::make_unique<HostWindow> (256, std::vector<HostWindow::SavedPreference> {
                                                      { kLayoutPreferenceKey, double (int (Layout())) } });
        ASSERT_TRUE (host->Error().empty()) << host->Error();
        // Sound-designer mode, as the plug-in keeps it once switched on.
        const char* settings = std::getenv ("VEK_SETTINGS_DIR");
        ASSERT_NE (settings, nullptr);
        std::filesystem::create_directories (settings);
        std::ofstream (std::filesystem::path (settings) / "preset_edit.prefs")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"preset edit\" val=\"1\"/>\n</PROPERTIES>\n";
        ASSERT_TRUE (host->OpenEditor()) << host->Error();
        const char* variant = std::getenv ("VEK_HOST_WINDOW_VARIANT");
        if (variant != nullptr && std::string (variant) == "openbox")
        {
            ASSERT_TRUE (host->PumpUntil ([this] { return ! host->WindowManagerName().empty(); }));
        }
    }

    // The page is up once the knob row shows its first "Assign" button.
    void OpenStudioPage()
    {
        ASSERT_TRUE (WaitUntilStill());
        host->Click (kStudioOpenX, kStudioOpenY);
        ASSERT_TRUE (WaitUntilStill());
        host->Click (kStudioPageX, kStudioPageY);
        ASSERT_TRUE (host->PumpUntil ([&] { return AssignButtonShows (host->Capture()); }, 60.0)) << "the studio page did not come up";
        ASSERT_TRUE (WaitUntilStill());
    }

    // The first "Assign" button stands out from the part's background.
    static bool AssignButtonShows (const HostScreenshot& inShot)
    {
        const uint32_t background = inShot.At (kFirstAssignButtonX - 10, kAssignButtonY - 10);
        int drawn = 0;
        for (int y = kAssignButtonY - 6; y < kAssignButtonY + 6; ++y)
            for (int x = kFirstAssignButtonX - 6; x < kFirstAssignButtonX + 7; ++x)
                for (int shift : { 0, 8, 16 })
                    if (std::abs (int ((inShot.At (x, y) >> shift) & 0xFF) - int ((background >> shift) & 0xFF)) > 40)
                    {
                        ++drawn;
                        break;
                    }
        return drawn > 20;
    }

    size_t CountWindows (int inKnob) { return host->FindWindowsTitled (Title (inKnob)).size(); }

    // Clicks knob inKnob's "Assign" button and waits for its window.
    bool ClickAssign (int inKnob, HostWindow::OtherWindow& outWindow)
    {
        // A click that reaches a window manager busy with the window just
        // closed may not reach the button; a hand clicks again (an open
        // window stays the one window of its knob).
        bool open = false;
        for (int attempt = 0; attempt < 3 && ! open; ++attempt)
        {
            host->Click (kFirstAssignButtonX + inKnob * kAssignButtonPitch, kAssignButtonY);
            open = host->PumpUntil ([&] { return CountWindows (inKnob) == 1; }, 20.0);
        }
        if (! open)
        {
            host->SaveScreenAreaShot ("assign_window_missing", -100, -100, 1400, 1200);
            return false;
        }
        outWindow = host->FindWindowsTitled (Title (inKnob)).front();
        return WaitUntilDrawn (outWindow);
    }

    // A window just mapped takes input once it has drawn itself: its
    // picture has its title bar's text and stays the same for a while.
    bool WaitUntilDrawn (const HostWindow::OtherWindow& inWindow)
    {
        auto last = host->CaptureScreenArea (inWindow.x, inWindow.y, inWindow.width, inWindow.height);
        auto sameSince = std::chrono::steady_clock::now();
        return host->PumpUntil ([&] {
            auto now = host->CaptureScreenArea (inWindow.x, inWindow.y, inWindow.width, inWindow.height);
            if (now.pixels != last.pixels)
                sameSince = std::chrono::steady_clock::now();
            last = std::move (now);
            bool varied = false;
            for (size_t i = 1; i < last.pixels.size() && ! varied; ++i)
                varied = last.pixels[i] != last.pixels[0];
            return varied && std::chrono::steady_clock::now() - sameSince > std::chrono::milliseconds (250);
        }, 60.0);
    }

    // As a designer does with a window over the knobs: drags it by its title
    // bar down to the screen's lower edge, below the knob row.
    bool Park (int inKnob, HostWindow::OtherWindow& ioWindow)
    {
        // The screen's lower edge in the host window's coordinates: where a
        // tall picture from the window's top is cut off.
        const int screenBottom = host->CaptureScreenArea (0, 0, 1, 4000).height;
        const int parkedY = screenBottom - ioWindow.height - 4;
        if (parkedY < kParkedWindowTop)
            return false;
        // A window manager busy with the new window (focus, raise) may let
        // the first drag pass; a hand tries again.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const int grabX = ioWindow.x + 100, grabY = ioWindow.y + 12;
            host->Drag (grabX, grabY, grabX, parkedY + 12, kNoModifiers, 20);
            const bool moved = host->PumpUntil ([&] {
                const auto found = host->FindWindowsTitled (Title (inKnob));
                if (found.size() != 1 || found.front().y < parkedY - 20)
                    return false;
                ioWindow = found.front();
                return true;
            }, 5.0);
            if (moved)
                return WaitUntilDrawn (ioWindow);
            const auto found = host->FindWindowsTitled (Title (inKnob));
            if (found.size() != 1)
                return false;
            ioWindow = found.front();
        }
        return false;
    }

    bool OpenParked (int inKnob, HostWindow::OtherWindow& outWindow) { return ClickAssign (inKnob, outWindow) && Park (inKnob, outWindow); }

    // The panel fills the window below its title bar.
    static int PanelX (const HostWindow::OtherWindow& inWindow) { return inWindow.x + (inWindow.width - kPanelWidth) / 2; }
    static int PanelY (const HostWindow::OtherWindow& inWindow)
    {
        return inWindow.y + inWindow.height - kPanelHeight - (inWindow.width - kPanelWidth) / 2;
    }
    static int RowY (const HostWindow::OtherWindow& inWindow, int inRow) { return PanelY (inWindow) + kRowTop + inRow * kRowPitch; }

    // Opens a row's list and walks it with the arrow keys, as far as a
    // designer reads it, then takes the item with Return. The list is a
    // window of its own over the knob's window; once it has gone, the
    // knob's window (where a window manager keeps it) is on top again.
    bool Choose (int inKnob, HostWindow::OtherWindow& ioWindow, int inRow, Column inColumn, const std::string& inKey, int inPresses)
    {
        auto isWindow = [&] (const HostWindow::OtherWindow& inTop) { return inTop.width == ioWindow.width && inTop.height == ioWindow.height; };
        host->Click (PanelX (ioWindow) + kRowLeft + inColumn, RowY (ioWindow, inRow) + 10);
        HostWindow::OtherWindow top;
        if (! host->PumpUntil ([&] { return host->FindOtherWindow (top, 10) && ! isWindow (top); }, 60.0))
        {
            host->SaveScreenAreaShot ("assign_no_list", ioWindow.x, ioWindow.y, ioWindow.width, ioWindow.height);
            return false;
        }
        for (int i = 0; i < inPresses; ++i)
            host->Key (inKey);
        host->Key ("Return");
        if (! host->PumpUntil ([&] { return host->FindOtherWindow (top, 10) && isWindow (top); }, 60.0))
        {
            host->SaveScreenAreaShot ("assign_list_stays", -100, -100, 1400, 1200);
            return false;
        }
        const auto found = host->FindWindowsTitled (Title (inKnob));
        if (found.size() != 1)
            return false;
        ioWindow = found.front();
        return true;
    }

    // Types a value into a row's slider box.
    bool TypeValue (const HostWindow::OtherWindow& inWindow, int inRow, Column inColumn, const std::string& inText)
    {
        const int x = PanelX (inWindow) + kRowLeft + inColumn, y = RowY (inWindow, inRow) + 10;
        const auto before = host->CaptureScreenArea (x - 30, y - 10, 60, 20);
        host->Click (x, y);
        if (! host->PumpUntil ([&] { return host->CaptureScreenArea (x - 30, y - 10, 60, 20).pixels != before.pixels; }, 60.0))
            return false;
        host->Key ("a", kCtrl);
        host->Type (inText);
        host->Key ("Return");
        return true;
    }

    bool CloseWindow (int inKnob, const HostWindow::OtherWindow& inWindow)
    {
        host->Click (inWindow.x + inWindow.width - 17, inWindow.y + 13);
        return host->PumpUntil ([&] { return CountWindows (inKnob) == 0; }, 60.0);
    }

    SavedSession Session() { return ReadSession (host->StateChunk()); }

    // Pumps until the host's saved session shows what inCheck wants.
    bool SessionShows (const std::function<bool (const SavedSession&)>& inCheck)
    {
        return host->PumpUntil ([&] {
            const auto session = Session();
            return session.complete && inCheck (session);
        }, 60.0);
    }
};

bool EntryIs (const SavedSession& inSession, int inSlot, int inEntry, const std::vector<int16_t>& inWords)
{
    const int16_t* words = inSession.Entry (0, inSlot, inEntry);
    for (size_t w = 0; w < inWords.size(); ++w)
        if (words[w] != inWords[w])
            return false;
    return true;
}

// The "Assign" button of a knob opens that knob's window, titled by its
// instrument and knob; asked again it leaves the open one alone; another
// knob's opens beside it. Opening writes nothing. The close button closes
// one window, closing the editor every one.
TEST_F (AssignTest, EachKnobsAssignButtonOpensItsOneWindowWhichClosesWithItsButtonOrTheEditor)
{
    OpenStudioPage();
    host->SaveScreenshot ("assign_studio_designer");
    const auto before = Session();
    ASSERT_TRUE (before.complete) << "the state chunk holds no assignments";

    HostWindow::OtherWindow first, second;
    ASSERT_TRUE (OpenParked (0, first)) << "no window for the first knob";
    host->SaveScreenAreaShot ("assign_window_pitch", first.x, first.y, first.width, first.height);
    // Asked again, then another knob: the second knob's window shows once
    // the first knob's second ask has been taken.
    host->Click (kFirstAssignButtonX, kAssignButtonY);
    ASSERT_TRUE (ClickAssign (1, second)) << "no window for the second knob";
    EXPECT_EQ (CountWindows (0), 1u) << "a second window for the same knob";

    const auto opened = Session();
    ASSERT_TRUE (opened.complete);
    EXPECT_EQ (opened.assignments, before.assignments) << "opening the windows changed the stored assignments";

    ASSERT_TRUE (CloseWindow (1, second)) << "the close button left the window open";
    EXPECT_EQ (CountWindows (0), 1u) << "closing one window closed another";

    host->CloseEditor();
    host->Settle();
    ASSERT_TRUE (host->OpenEditor()) << host->Error();
    ASSERT_TRUE (WaitUntilStill());
    EXPECT_EQ (CountWindows (0), 0u) << "a window outlived the editor";
}

// A row's choices land in the instrument's stored program as they are made
// (there is no apply step): the module, the target and its range, the mode,
// "None" for the target and for the module; a connection's amount ranges
// from -1 to 1. Closing keeps them; reopening shows them and writes
// nothing. The "Unit" buttons choose the entry the knob's value follows.
TEST_F (AssignTest, ARowsChoicesAreStoredAsTheyAreMadeAndKeptWhenTheWindowCloses)
{
    OpenStudioPage();
    const auto factory = Session();
    ASSERT_TRUE (factory.complete);
    HostWindow::OtherWindow window;
    ASSERT_TRUE (OpenParked (0, window));

    // The list of modules: "None", then Keyboard 1, Envelope 1, Envelope 2,
    // Vca 1, Vca 2, BodShift 1, BodShift 2, SamplePlayer 1, SampleGroup 0.
    ASSERT_TRUE (Choose (0, window, 1, kModule, "Down", 8));
    EXPECT_TRUE (SessionShows ([] (const SavedSession& s) { return EntryIs (s, 0, 1, { 0, 1, 0, 104, 0 }); }))
        << "choosing the sample player: " << Words (Session().Entry (0, 0, 1));
    // Its targets: "None", "Module parameters", "Pitch" (the list opens
    // with nothing chosen).
    ASSERT_TRUE (Choose (0, window, 1, kParam, "Down", 2));
    EXPECT_TRUE (SessionShows ([] (const SavedSession& s) { return EntryIs (s, 0, 1, { 1, 1, 0, 104, 0, 5, 0, 0, 16256 }); }))
        << "choosing its pitch: " << Words (Session().Entry (0, 0, 1));
    ASSERT_TRUE (TypeValue (window, 1, kMaxVal, "0.5"));
    EXPECT_TRUE (SessionShows ([] (const SavedSession& s) { return s.Entry (0, 0, 1)[8] == 8128; }))
        << "a maximum of 0.5: " << Words (Session().Entry (0, 0, 1));
    ASSERT_TRUE (Choose (0, window, 1, kMode, "Down", 1));
    EXPECT_TRUE (SessionShows ([] (const SavedSession& s) { return s.Entry (0, 0, 1)[14] == 1; }))
        << "the mode Relative: " << Words (Session().Entry (0, 0, 1));
    host->SaveScreenAreaShot ("assign_window_row_chosen", window.x, window.y, window.width, window.height);

    // "None" as the target leaves the module; "None" as the module clears
    // the entry.
    ASSERT_TRUE (Choose (0, window, 1, kParam, "Up", 1));
    EXPECT_TRUE (SessionShows ([] (const SavedSession& s) { return EntryIs (s, 0, 1, { 0, 1, 0, 104, 0, -1 }); }))
        << "no target: " << Words (Session().Entry (0, 0, 1));
    ASSERT_TRUE (Choose (0, window, 1, kModule, "Up", 8));
    EXPECT_TRUE (SessionShows ([] (const SavedSession& s) {
        return EntryIs (s, 0, 1, { 0, 0, 0, 0, 0, 0, 0, 0, 16256, 0, 0, 0, 0, 0, 0 });
    })) << "no module: " << Words (Session().Entry (0, 0, 1));

    // Vca 1's targets: its input from Envelope 1 (the envelope's output 0
    // into its input 1), an amount from -1 to 1.
    ASSERT_TRUE (Choose (0, window, 2, kModule, "Down", 4));
    ASSERT_TRUE (Choose (0, window, 2, kParam, "Down", 2));
    EXPECT_TRUE (SessionShows ([] (const SavedSession& s) {
        return EntryIs (s, 0, 2, { 2, 1, 0, 6, 0, 0, 0, -16256, 16256, 0, 7, 0, 0, 1, 0 });
    })) << "the envelope's amount: " << Words (Session().Entry (0, 0, 2));

    // The knob's value follows the fourth entry.
    host->Click (PanelX (window) + 40, RowY (window, 3) + 12);
    EXPECT_TRUE (SessionShows ([] (const SavedSession& s) { return s.values.size() > 1638 && s.values[1638] == 3.0f; }))
        << "the Unit button of the fourth row";

    const auto edited = Session();
    ASSERT_TRUE (edited.complete);
    EXPECT_TRUE (EntryIs (edited, 0, 0, std::vector<int16_t> (factory.Entry (0, 0, 0), factory.Entry (0, 0, 0) + 15)))
        << "the first entry changed";
    for (int instrument = 1; instrument < 16; ++instrument)
        EXPECT_EQ (edited.assignments[size_t (instrument)], factory.assignments[size_t (instrument)]) << "instrument " << instrument + 1;

    // Closed and opened again: the same entries, nothing written.
    ASSERT_TRUE (CloseWindow (0, window));
    ASSERT_TRUE (ClickAssign (0, window)) << "the window did not open again";
    ASSERT_TRUE (Park (0, window)) << "the window did not move";
    host->SaveScreenAreaShot ("assign_window_reopened", window.x, window.y, window.width, window.height);
    const auto reopened = Session();
    ASSERT_TRUE (reopened.complete);
    EXPECT_EQ (reopened.assignments, edited.assignments) << "reopening changed the stored assignments";
    EXPECT_EQ (reopened.values[1638], 3.0f);
    // The fourth row's "Unit" is the one lit.
    auto litRows = [&] {
        const auto shot = host->CaptureScreenArea (window.x, window.y, window.width, window.height);
        std::vector<bool> lit;
        for (int row = 0; row < 4; ++row)
        {
            int count = 0;
            const int top = RowY (window, row) - window.y, left = PanelX (window) - window.x + 10;
            for (int y = top; y < top + 25; ++y)
                for (int x = left; x < left + 60; ++x)
                {
                    const uint32_t p = shot.At (x, y);
                    count += (((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) > 100 && ((p >> 8) & 0xFF) < 170 && (p & 0xFF) < 80) ? 1 : 0;
                }
            lit.push_back (count > 300);
        }
        return lit;
    };
    const std::vector<bool> fourth { false, false, false, true };
    EXPECT_TRUE (host->PumpUntil ([&] { return litRows() == fourth; }, 30.0)) << "the fourth row's Unit is not the one lit";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
