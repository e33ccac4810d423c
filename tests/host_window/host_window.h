#pragma once
// The built VST 2.4 plug-in with its editor in a window this process makes,
// as a Linux host shows it: the library loaded through its entry point, the
// editor opened as the child of our own X window, input sent as real X
// events through XTest (so it reaches the editor through the X server, the
// way a musician's mouse and keys do), and the result read back through the
// entry point: parameters, the state chunk, a render.
//
// Thread contract: the test's thread is the host's message thread and its
// audio thread at once. Every call here is made on it; the editor's event
// loop runs only inside Pump (effEditIdle), so nothing the editor does can
// race the test's own reads.

#include "tools/vekhost/vst_host.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

// Modifier keys held during a press, a drag or a key.
enum HostModifiers : unsigned
{
    kNoModifiers = 0,
    kShift = 1u << 0,
    kCtrl = 1u << 1,
    kAlt = 1u << 2
};

// One X error the server reported on any connection of this process.
struct HostXError
{
    int requestCode = 0;
    int errorCode = 0;
    unsigned long resourceId = 0;
    std::string text;
};

// Pixels of a screenshot, 0xRRGGBB, row by row.
struct HostScreenshot
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At (int inX, int inY) const;
    // Pixels of the rectangle that differ from inOther's, for "did it draw".
    int CountDifferences (const HostScreenshot& inOther, int inX, int inY, int inWidth, int inHeight) const;
};

class HostWindow
{
public:
    // Loads the library named by VEK_VST_PATH into fresh settings and
    // temporary folders and a copy of the factory library the build wrote,
    // and opens it at 44.1 kHz with inBlockSize-frame blocks.
    explicit HostWindow (int inBlockSize = 256);
    // The same, with the user's saved preferences written first: one entry
    // of the plug-in's settings file per key (what the Preferences page
    // stores), e.g. the controller layout.
    struct SavedPreference
    {
        int key = 0;
        double value = 0.0;
    };
    HostWindow (int inBlockSize, const std::vector<SavedPreference>& inPreferences);
    ~HostWindow();

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    VstHostedPlugin& Plugin() { return *mPlugin; }
    const std::string& Error() const { return mError; }

    // Makes the host's window at the size the editor asks for, maps it (and
    // waits until it is mapped, a window manager may take a while) and opens
    // the editor in it. False with Error() set when there is no display or
    // the plug-in refuses.
    bool OpenEditor();
    void CloseEditor();
    bool IsEditorOpen() const { return mWindow != 0; }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }

    // One turn of the host: its own X events, the plug-in's interface idle
    // (the editor's event loop), and blocks rendered while the transport
    // plays, paced to the clock so that the plug-in sees a real-time host.
    void Pump();
    // Pumps until inDone answers true; false when inTimeoutSeconds passed
    // first. The timeout is only a bound for a broken build, never a wait.
    bool PumpUntil (const std::function<bool()>& inDone, double inTimeoutSeconds = 30.0);
    void PumpFor (double inSeconds);
    // Pumps until the editor has taken every event sent so far and any
    // repaint they caused has reached the screen: a round trip through the
    // server for each of our connections, then idles until the editor's
    // window stops changing.
    void Settle();

    // Input at positions inside the editor window.
    void MoveTo (int inX, int inY);
    void Press (int inButton = 1, unsigned inModifiers = kNoModifiers);
    void Release (int inButton = 1, unsigned inModifiers = kNoModifiers);
    void Click (int inX, int inY, int inButton = 1, unsigned inModifiers = kNoModifiers);
    // A hand's drag: press, move there in twenty small steps, rest over the
    // target for inRestSeconds as a hand does before letting go, release.
    void SlowDrag (int inFromX, int inFromY, int inToX, int inToY, unsigned inModifiers, double inRestSeconds)
    {
        MoveTo (inFromX, inFromY);
        Press (1, inModifiers);
        for (int i = 1; i <= 20; ++i)
        {
            MoveTo (inFromX + (inToX - inFromX) * i / 20, inFromY + (inToY - inFromY) * i / 20);
            PumpFor (0.05);
        }
        PumpFor (inRestSeconds);
        Release (1, inModifiers);
        Settle();
    }
    // The button let go while the host has hidden its window (another tab
    // or workspace shown mid-drag): the release goes to whatever lies under
    // the pointer, never to the editor; then the window is shown again.
    // False when it did not come back.
    bool ReleaseWhileHidden (int inButton = 1);
    // Arrive and click in one go, the editor given no turn in between: a
    // quick hand that clicks as soon as the pointer is there.
    void ClickOnArrival (int inX, int inY);
    void DoubleClick (int inX, int inY);
    // Press at the start, move in inSteps steps (the editor idles between
    // them, as it would between the events of a hand's drag), release at
    // the end.
    void Drag (int inFromX, int inFromY, int inToX, int inToY, unsigned inModifiers = kNoModifiers, int inSteps = 10);
    // Scroll wheel notches, up (positive) or down.
    void Wheel (int inX, int inY, int inNotches);
    // A key by its X keysym name ("Return", "Escape", "z"), with modifiers.
    void Key (const std::string& inKeysym, unsigned inModifiers = kNoModifiers);
    // Text typed key by key (ASCII; capitals with Shift).
    void Type (const std::string& inText);

    // The host window's pixels, and a PNG of them in the build folder's
    // host_window_screenshots/ (VEK_BUILD_DIR, else the working folder).
    HostScreenshot Capture();
    std::string SaveScreenshot (const std::string& inName);

    // The transport and rendering. While playing, Pump renders blocks.
    void SetPlaying (bool inPlaying, double inTempo = 120.0);
    // Whether Pump renders blocks also while the transport is stopped, as a
    // host does whose audio device keeps running: the plug-in's engine then
    // takes the editor's commands between the blocks.
    void SetAudioRunning (bool inRunning);
    // Renders inFrames frames now (blocks of the open size) with the given
    // MIDI notes at their frame offsets from the start; returns the main
    // pair interleaved L, R.
    std::vector<float> Render (int inFrames, const std::vector<std::pair<int, VstHostMidiEvent>>& inEvents = {});
    static float Peak (const std::vector<float>& inSamples);

    // Host parameter inIndex through the entry point.
    float Parameter (int inIndex) { return mPlugin->GetParameter (inIndex); }
    std::vector<uint8_t> StateChunk();

    // X errors seen since the last call (every connection of the process:
    // the handler is process-wide, as Xlib's is).
    static std::vector<HostXError> TakeXErrors();
    // Installs the counting handler again; the GUI library installs its own
    // when it first opens the display.
    static void InstallErrorCounter();

    // The name of the window manager running on the display, empty without.
    std::string WindowManagerName() const;

    // The topmost window of its own the plug-in opened (a question box, a
    // dialog; at least 50 x 50): its place in the host window's
    // coordinates, so that Click and MoveTo reach into it.
    struct OtherWindow
    {
        int x = 0, y = 0, width = 0, height = 0;
    };
    bool FindOtherWindow (OtherWindow& outWindow);
    // The same down to inMinimumSize pixels (a short menu of two items).
    bool FindOtherWindow (OtherWindow& outWindow, int inMinimumSize);
    // The plug-in's own windows titled inTitle (through a window manager's
    // frame), bottom to top: a floating editor window found by its name.
    std::vector<OtherWindow> FindWindowsTitled (const std::string& inTitle);
    // The screen's pixels of a rectangle in the host window's coordinates
    // (a window of the plug-in's own over or beside the host's).
    HostScreenshot CaptureScreenArea (int inX, int inY, int inWidth, int inHeight);
    bool SaveScreenAreaShot (const std::string& inName, int inX, int inY, int inWidth, int inHeight);

private:
    void Load (const std::vector<SavedPreference>& inPreferences);
    void RenderBlocksDue();
    void Sync();
    void FakeMotionTo (int inX, int inY);   // no turn for the editor after it

    std::unique_ptr<VstHostedPlugin> mPlugin;
    std::string mError;
    std::string mRoot;
    void* mDisplay = nullptr;   // the host's own connection
    unsigned long mWindow = 0;
    int mWidth = 0;
    int mHeight = 0;
    int mBlockSize = 256;
    bool mPlaying = false;
    bool mAudioRunning = false;
    double mRenderedSeconds = 0.0;
    double mPlayStart = 0.0;
    unsigned mHeldModifiers = 0;
    std::vector<std::vector<float>> mScratch;
};

// The test's path through X errors: the handler installed, the count read
// as one text for a failed assertion.
std::string DescribeXErrors (const std::vector<HostXError>& inErrors);

} // namespace CORVANE_ZELKO_NUVO::test
