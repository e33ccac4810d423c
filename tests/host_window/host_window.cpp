/*
 * Runs a plug-in inside a real X11 window, as a host would, so that a test can operate its editor
 * and look at the result. Construction makes a temporary folder for settings and library, points
 * the environment at it and loads the plug-in; a failure is kept in mError, which stops
 * OpenEditor. Once the editor is open, input goes out as XTest events and is followed by Settle,
 * which alternates server round trips with Pump. Pump gives the plug-in its idle time and renders
 * the audio that is due by the clock. Window searches and screen captures settle first, then read
 * the X server. X errors gather in one list for the whole process.
 */
#include "host_window/host_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

extern "C" int _Xdebug;   // Xlib: a display opened while set is synchronous

namespace CORVANE_ZELKO_NUVO::test {

namespace {

// Process gets the output pointers without a count, so nothing in that call tells the plug-in how
// many buffers there are.
constexpr int kChannels = 34;

// Xlib has one error handler per process and calls it on the thread that met the error. The list
// is therefore global too, and locked.
std::mutex gErrorMutex;
std::vector<HostXError> gErrors;

// Records the error and returns, so the process goes on; Xlib's default handler would end it. It
// must not send X requests of its own, as it runs in the middle of Xlib's work.
int CountXError (Display* inDisplay, XErrorEvent* inEvent)
{
    HostXError error;
    error.requestCode = inEvent->request_code;
    error.errorCode = inEvent->error_code;
    error.resourceId = inEvent->resourceid;
    char text[128] = {};
    XGetErrorText (inDisplay, inEvent->error_code, text, sizeof (text));
    error.text = text;
    if (std::getenv ("VEK_X_ERROR_TRACE") != nullptr)
    {
        // With VEK_X_SYNC=1 the call that failed is on this stack.
        std::fprintf (stderr, "X error %s, request %d\n", text, inEvent->request_code);
        void* frames[48];
        // Writes straight to descriptor 2, stderr, without allocating memory for the names.
        backtrace_symbols_fd (frames, backtrace (frames, 48), 2);
    }
    std::lock_guard<std::mutex> lock (gErrorMutex);
    gErrors.push_back (error);
    return 0;
}

// Seconds on the steady clock. The starting point is arbitrary, so use differences; setting the
// system time does not disturb them.
double Now()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

Display* AsDisplay (void* inDisplay) { return static_cast<Display*> (inDisplay); }

// Writes one PNG chunk: length, type, data, CRC, with the numbers big-endian. The length counts
// the data alone, while the CRC covers type and data. An empty IEND thus takes 12 bytes: length 0,
// the type and its CRC.
void AppendChunk (std::ofstream& ioFile, const char* inType, const std::vector<unsigned char>& inData)
{
    const auto length = static_cast<uint32_t> (inData.size());
    const unsigned char lengthBytes[4] = { (unsigned char) (length >> 24), (unsigned char) (length >> 16),
                                           (unsigned char) (length >> 8), (unsigned char) length };
    ioFile.write (reinterpret_cast<const char*> (lengthBytes), 4);
    ioFile.write (inType, 4);
    if (! inData.empty())
        ioFile.write (reinterpret_cast<const char*> (inData.data()), std::streamsize (inData.size()));
    uLong crc = crc32 (0, reinterpret_cast<const Bytef*> (inType), 4);
    // An empty vector may have a null data pointer, and crc32 answers null with its start value,
    // which would lose the CRC of the type.
    if (! inData.empty())
        crc = crc32 (crc, inData.data(), static_cast<uInt> (inData.size()));
    const unsigned char crcBytes[4] = { (unsigned char) (crc >> 24), (unsigned char) (crc >> 16),
                                        (unsigned char) (crc >> 8), (unsigned char) crc };
    ioFile.write (reinterpret_cast<const char*> (crcBytes), 4);
}

// An RGB PNG of the screenshot: no image library in a host's process.
bool WritePng (const HostScreenshot& inShot, const std::string& inPath)
{
    std::vector<unsigned char> raw;
    // A row takes three bytes a pixel and one in front: at 920 x 710 that is 2761 x 710 = 1960310
    // bytes.
    raw.reserve (size_t (inShot.height) * (size_t (inShot.width) * 3 + 1));
    for (int y = 0; y < inShot.height; ++y)
    {
        // PNG wants a filter type at the start of each row; 0 leaves the row's bytes as they are.
        raw.push_back (0);
        for (int x = 0; x < inShot.width; ++x)
        {
            const uint32_t p = inShot.At (x, y);
            raw.push_back ((unsigned char) (p >> 16));
            raw.push_back ((unsigned char) (p >> 8));
            raw.push_back ((unsigned char) p);
        }
    }
    // compressBound gives the worst case. compress2 then replaces packedSize with the real length,
    // and the vector is cut to it before it becomes a chunk.
    uLongf packedSize = compressBound (static_cast<uLong> (raw.size()));
    std::vector<unsigned char> packed (packedSize);
    if (compress2 (packed.data(), &packedSize, raw.data(), static_cast<uLong> (raw.size()), 6) != Z_OK)
        return false;
    packed.resize (packedSize);

    std::ofstream file (inPath, std::ios::binary | std::ios::trunc);
    if (! file)
        return false;
    const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    file.write (reinterpret_cast<const char*> (signature), 8);
    const auto w = static_cast<uint32_t> (inShot.width), h = static_cast<uint32_t> (inShot.height);
    // Width and height big-endian, then 8 bits a channel, colour type 2 for RGB without alpha, and
    // zeros for compression, filter method and no interlacing.
    AppendChunk (file, "IHDR", { (unsigned char) (w >> 24), (unsigned char) (w >> 16), (unsigned char) (w >> 8), (unsigned char) w,
                                 (unsigned char) (h >> 24), (unsigned char) (h >> 16), (unsigned char) (h >> 8), (unsigned char) h,
                                 8, 2, 0, 0, 0 });
    AppendChunk (file, "IDAT", packed);
    AppendChunk (file, "IEND", {});
    // A write that failed leaves the stream in its failed state, so one check here covers the
    // chunks before it.
    return bool (file);
}

} // namespace

// Outside the picture the answer is 0, the same as a black pixel, so callers may run over the
// edge.
uint32_t HostScreenshot::At (int inX, int inY) const
{
    if (inX < 0 || inY < 0 || inX >= width || inY >= height)
        return 0;
    return pixels[size_t (inY) * size_t (width) + size_t (inX)];
}

// The area may reach past either picture. A place outside both counts as equal; a place outside
// just one counts as different unless the other has black there.
int HostScreenshot::CountDifferences (const HostScreenshot& inOther, int inX, int inY, int inWidth, int inHeight) const
{
    int count = 0;
    for (int y = inY; y < inY + inHeight; ++y)
        for (int x = inX; x < inX + inWidth; ++x)
            if (At (x, y) != inOther.At (x, y))
                ++count;
    return count;
}

// The first line gives the full number, but at most 8 errors are spelled out, to keep a failure
// message readable.
std::string DescribeXErrors (const std::vector<HostXError>& inErrors)
{
    std::string text = std::to_string (inErrors.size()) + " X errors";
    for (size_t i = 0; i < inErrors.size() && i < 8; ++i)
        text += "\n  " + inErrors[i].text + " (request " + std::to_string (inErrors[i].requestCode) + ", resource "
                + std::to_string (inErrors[i].resourceId) + ")";
    return text;
}

HostWindow::HostWindow (int inBlockSize) : mBlockSize (inBlockSize) { Load ({}); }

HostWindow::HostWindow (int inBlockSize, const std::vector<SavedPreference>& inPreferences) : mBlockSize (inBlockSize)
{
    Load (inPreferences);
}

// The environment is set before the plug-in is loaded, so its code finds these folders from the
// start. The variables belong to the process: a second HostWindow points them at its own folder.
void HostWindow::Load (const std::vector<SavedPreference>& inPreferences)
{
    // Must be set before a display is opened, as Xlib looks at it then.
    if (std::getenv ("VEK_X_SYNC") != nullptr)
        _Xdebug = 1;
    static int instance = 0;
    // The process id separates test programs running side by side, the counter separates windows
    // within one program.
    const auto root = std::filesystem::temp_directory_path()
                      / ("vek-host-window-" + std::to_string (getpid()) + "-" + std::to_string (instance++));
    std::filesystem::create_directories (root);
    mRoot = root.string();
    setenv ("VEK_SETTINGS_DIR", (root / "settings").c_str(), 1);
    setenv ("VEK_TEMP_DIR", (root / "temp").c_str(), 1);
    // The factory library the build wrote, copied so that what a test saves
    // stays its own.
    const char* build = std::getenv ("VEK_BUILD_DIR");
    const auto factory = std::filesystem::path (build != nullptr ? build : ".") / "factory-library";
    std::error_code copyError;
    // With an error code the copy does not throw. The failure goes into mError, and loading stops
    // further down.
    std::filesystem::copy (factory, root / "library", std::filesystem::copy_options::recursive, copyError);
    if (copyError)
        mError = "cannot copy the factory library from " + factory.string() + ": " + copyError.message();
    setenv ("VEK_LIBRARY_DIR", (root / "library").c_str(), 1);
    if (! inPreferences.empty())
    {
        std::filesystem::create_directories (root / "settings");
        std::ofstream prefs (root / "settings" / "plugin.prefs");
        prefs << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
        // Key and value are written as they stand, so they must already be valid inside a quoted
        // XML attribute.
        for (const auto& preference : inPreferences)
            prefs << "  <VALUE name=\"" << preference.key << "\" val=\"" << preference.value << "\"/>\n";
        prefs << "</PROPERTIES>\n";
    }

    mScratch.assign (kChannels, std::vector<float> (size_t (mBlockSize), 0.0f));
    // Made even when the copy failed, because Pump and the destructor use mPlugin without a check.
    mPlugin = std::make_unique<VstHostedPlugin>();
    // The plug-in asks here for a new size. Without a window, or with a size that is not positive,
    // the answer is no. Otherwise mWidth and mHeight follow, so the next Capture covers the new
    // area. The handler keeps this, so the object must stay where it is.
    mPlugin->SetSizeWindowHandler ([this] (int inWidth, int inHeight) {
        if (mWindow == 0 || inWidth <= 0 || inHeight <= 0)
            return false;
        mWidth = inWidth;
        mHeight = inHeight;
        XResizeWindow (AsDisplay (mDisplay), mWindow, unsigned (inWidth), unsigned (inHeight));
        XFlush (AsDisplay (mDisplay));
        return true;
    });
    const char* path = std::getenv ("VEK_VST_PATH");
    // The handler is in place by now, but an earlier error is kept and the plug-in is not loaded.
    if (! mError.empty())
        return;
    if (path == nullptr)
        mError = "VEK_VST_PATH is not set";
    else if (! mPlugin->Load (path))
        mError = mPlugin->GetError();
    else if (! mPlugin->Open (44100.0, mBlockSize))
        mError = "the plug-in did not open at 44.1 kHz";
}

// The order matters: the editor goes while its parent window and the display still exist, the
// plug-in is closed and freed next, and its folder is deleted last, when it can no longer write
// there.
HostWindow::~HostWindow()
{
    CloseEditor();
    mPlugin->Close();
    mPlugin.reset();
    if (mDisplay != nullptr)
        XCloseDisplay (AsDisplay (mDisplay));
    std::error_code ignored;
    std::filesystem::remove_all (mRoot, ignored);
}

void HostWindow::InstallErrorCounter()
{
    XSetErrorHandler (CountXError);
}

// The swap empties the shared list, so an error is handed out once. It may come from another
// HostWindow of the same process.
std::vector<HostXError> HostWindow::TakeXErrors()
{
    std::lock_guard<std::mutex> lock (gErrorMutex);
    std::vector<HostXError> errors;
    errors.swap (gErrors);
    return errors;
}

// The display is opened once and kept for later calls; the window is made anew each time. A
// failure stays in mError, so calls after it return false at once.
bool HostWindow::OpenEditor()
{
    if (! mError.empty())
        return false;
    if (mDisplay == nullptr)
    {
        // Has to come before the display is opened, or that connection would work without Xlib's
        // locks.
        XInitThreads();
        InstallErrorCounter();
        mDisplay = XOpenDisplay (nullptr);
        if (mDisplay == nullptr)
        {
            mError = "no X display (run under xvfb-run -a)";
            return false;
        }
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (! XTestQueryExtension (AsDisplay (mDisplay), &eventBase, &errorBase, &major, &minor))
        {
            mError = "the X server has no XTest extension";
            return false;
        }
    }
    Display* display = AsDisplay (mDisplay);
    // A first guess, as the editor is not open yet; 920 x 710 stands in when no usable size comes
    // back. The size is asked again after opening.
    mPlugin->GetEditorSize (mWidth, mHeight);
    if (mWidth <= 0 || mHeight <= 0)
        mWidth = 920, mHeight = 710;
    const int screen = DefaultScreen (display);
    mWindow = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, unsigned (mWidth), unsigned (mHeight), 0,
                                   BlackPixel (display, screen), BlackPixel (display, screen));
    XStoreName (display, mWindow, "host window");
    // StructureNotifyMask brings the MapNotify awaited below, so it must be selected before the
    // window is mapped.
    XSelectInput (display, mWindow, ExposureMask | StructureNotifyMask);
    XMapWindow (display, mWindow);
    XSync (display, False);

    bool mapped = false;
    const double start = Now();
    while (! mapped && Now() - start < 20.0)
    {
        // XNextEvent blocks on an empty queue, which would defeat the 20 s limit; XPending keeps
        // it from being called then.
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if (event.type == MapNotify && event.xmap.window == mWindow)
                mapped = true;
        }
        if (! mapped)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    if (! mapped)
    {
        mError = "the host window was never mapped";
        return false;
    }
    // The window id itself travels in the pointer argument; there is no object behind it.
    if (! mPlugin->OpenEditor (reinterpret_cast<void*> (mWindow)))
    {
        mError = "the plug-in did not open its editor";
        XDestroyWindow (display, mWindow);
        // With mWindow back at 0, CloseEditor and the destructor do not touch the destroyed
        // window.
        mWindow = 0;
        return false;
    }
    int openWidth = 0, openHeight = 0;
    // If the plug-in already asked for its size through the handler, mWidth and mHeight agree and
    // nothing is resized twice.
    if (mPlugin->GetEditorSize (openWidth, openHeight) && openWidth > 0 && openHeight > 0
        && (openWidth != mWidth || openHeight != mHeight))
    {
        mWidth = openWidth;
        mHeight = openHeight;
        XResizeWindow (display, mWindow, unsigned (mWidth), unsigned (mHeight));
    }
    // The GUI library put its own handler in when it opened its display.
    InstallErrorCounter();
    Settle();
    return true;
}

// Does nothing without a window, so it may be called twice. The plug-in gets one more idle turn
// after closing its editor, while the parent window still exists.
void HostWindow::CloseEditor()
{
    if (mWindow == 0)
        return;
    mPlugin->CloseEditor();
    mPlugin->Idle();
    XDestroyWindow (AsDisplay (mDisplay), mWindow);
    XSync (AsDisplay (mDisplay), False);
    mWindow = 0;
}

// Keeps rendered time level with the clock. A block of 512 lasts 11.6 ms, so after a pause of 100
// ms nine are due; this turn renders four and the following turns catch up.
void HostWindow::RenderBlocksDue()
{
    if (! mPlaying && ! mAudioRunning)
        return;
    const double due = Now() - mPlayStart;
    std::vector<float*> outs;
    for (auto& channel : mScratch)
        outs.push_back (channel.data());
    // At most a few blocks per turn: a stalled turn is not made up at once,
    // which would look like an offline render to the plug-in.
    for (int i = 0; i < 4 && mRenderedSeconds < due; ++i)
    {
        mPlugin->Process (mBlockSize, nullptr, outs.data(), nullptr, 0);
        mRenderedSeconds += mBlockSize / 44100.0;
    }
    // More than half a second behind, the backlog is dropped: with 3.0 s due and 1.0 s rendered,
    // the count jumps to 3.0 and those 2 s are not rendered.
    if (due - mRenderedSeconds > 0.5)
        mRenderedSeconds = due;
}

// Events for our own window are read and thrown away so that the queue does not grow. Without a
// display this still idles the plug-in and renders.
void HostWindow::Pump()
{
    if (mDisplay != nullptr)
    {
        Display* display = AsDisplay (mDisplay);
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
        }
    }
    mPlugin->Idle();
    RenderBlocksDue();
}

// The condition is tested after a pump and before the clock, so even a timeout of 0 gets one turn
// and one test, and success on the last turn counts.
bool HostWindow::PumpUntil (const std::function<bool()>& inDone, double inTimeoutSeconds)
{
    const double start = Now();
    for (;;)
    {
        Pump();
        if (inDone())
            return true;
        if (Now() - start > inTimeoutSeconds)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

// Unlike PumpUntil, a time of 0 or less does not pump at all.
void HostWindow::PumpFor (double inSeconds)
{
    const double start = Now();
    while (Now() - start < inSeconds)
    {
        Pump();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

// Waits until the server has handled what was sent. False keeps the queued events, which Pump
// reads later.
void HostWindow::Sync()
{
    if (mDisplay != nullptr)
        XSync (AsDisplay (mDisplay), False);
}

void HostWindow::Settle()
{
    // Our events are in the editor's input once the server has answered a
    // round trip; the editor handles them in its idle, and what they posted
    // runs in the idles after.
    Sync();
    // A fixed number of turns, not a condition. For work that may take longer, such as a timer in
    // the editor, wait with PumpUntil.
    for (int i = 0; i < 4; ++i)
    {
        Pump();
        Sync();
    }
}

// XTest wants root coordinates, while callers give them relative to the host window. The event is
// sent without settling, which ClickOnArrival depends on.
void HostWindow::FakeMotionTo (int inX, int inY)
{
    Display* display = AsDisplay (mDisplay);
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates (display, mWindow, DefaultRootWindow (display), inX, inY, &rootX, &rootY, &child);
    XTestFakeMotionEvent (display, DefaultScreen (display), rootX, rootY, CurrentTime);
}

void HostWindow::MoveTo (int inX, int inY)
{
    FakeMotionTo (inX, inY);
    Settle();
}

namespace {
// Presses or releases the left-hand key of each flag set. Whatever goes down here must come up
// again, as the server keeps the key state beyond this call.
void FakeModifiers (Display* inDisplay, unsigned inModifiers, bool inDown)
{
    const std::pair<unsigned, KeySym> keys[] = { { kShift, XK_Shift_L }, { kCtrl, XK_Control_L }, { kAlt, XK_Alt_L } };
    for (const auto& [flag, sym] : keys)
        if ((inModifiers & flag) != 0)
            XTestFakeKeyEvent (inDisplay, XKeysymToKeycode (inDisplay, sym), inDown ? True : False, CurrentTime);
}
} // namespace

// The modifiers go down first so that the button event already carries them. They are remembered
// for Release and ReleaseWhileHidden.
void HostWindow::Press (int inButton, unsigned inModifiers)
{
    Display* display = AsDisplay (mDisplay);
    FakeModifiers (display, inModifiers, true);
    mHeldModifiers = inModifiers;
    XTestFakeButtonEvent (display, unsigned (inButton), True, CurrentTime);
    Settle();
}

void HostWindow::Release (int inButton, unsigned inModifiers)
{
    Display* display = AsDisplay (mDisplay);
    XTestFakeButtonEvent (display, unsigned (inButton), False, CurrentTime);
    // Lets go of what either call named: Press with kCtrl and Release with no modifiers still
    // frees Ctrl. The button goes up first, so its event still shows the modifiers.
    FakeModifiers (display, inModifiers | mHeldModifiers, false);
    mHeldModifiers = 0;
    Settle();
}

bool HostWindow::ReleaseWhileHidden (int inButton)
{
    Display* display = AsDisplay (mDisplay);
    // IsViewable also needs the parents mapped, so a window whose frame was taken away counts as
    // hidden too.
    auto viewable = [&] {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (display, mWindow, &attributes) != 0 && attributes.map_state == IsViewable;
    };
    // A window out of sight ends the editor's pointer grab. A window
    // manager is asked to iconify it (it keeps its frame, whose tree the
    // GUI library still reads); a bare server has the window unmapped.
    if (WindowManagerName().empty())
        XUnmapWindow (display, mWindow);
    else
        XIconifyWindow (display, mWindow, DefaultScreen (display));
    XSync (display, False);
    if (! PumpUntil ([&] { return ! viewable(); }, 20.0))
        return false;
    // Sent while the window is out of sight and the grab has ended, so the button comes up without
    // the editor's grab to catch it.
    XTestFakeButtonEvent (display, unsigned (inButton), False, CurrentTime);
    FakeModifiers (display, mHeldModifiers, false);
    mHeldModifiers = 0;
    XSync (display, False);
    // Mapping brings the window back from both states, unmapped and iconified.
    XMapWindow (display, mWindow);
    XSync (display, False);
    if (! PumpUntil ([&] { return viewable(); }, 20.0))
        return false;
    Settle();
    return true;
}

void HostWindow::Click (int inX, int inY, int inButton, unsigned inModifiers)
{
    MoveTo (inX, inY);
    Press (inButton, inModifiers);
    Release (inButton, inModifiers);
}

// Motion, press and release go out in a row. The editor gets no idle turn between arriving and
// being clicked, unlike in Click, which settles after each step.
void HostWindow::ClickOnArrival (int inX, int inY)
{
    Display* display = AsDisplay (mDisplay);
    FakeMotionTo (inX, inY);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    Settle();
}

void HostWindow::DoubleClick (int inX, int inY)
{
    MoveTo (inX, inY);
    Display* display = AsDisplay (mDisplay);
    // No settling between the clicks: idle turns could stretch the gap beyond the double-click
    // time.
    for (int i = 0; i < 2; ++i)
    {
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
    }
    Settle();
}

void HostWindow::Drag (int inFromX, int inFromY, int inToX, int inToY, unsigned inModifiers, int inSteps)
{
    MoveTo (inFromX, inFromY);
    Press (1, inModifiers);
    const int steps = std::max (1, inSteps);
    // Multiplying before dividing makes the last step land exactly on the target. From 10 to 20 in
    // 4 steps: 12, 15, 17, 20.
    for (int i = 1; i <= steps; ++i)
        MoveTo (inFromX + (inToX - inFromX) * i / steps, inFromY + (inToY - inFromY) * i / steps);
    Release (1, inModifiers);
}

void HostWindow::Wheel (int inX, int inY, int inNotches)
{
    MoveTo (inX, inY);
    Display* display = AsDisplay (mDisplay);
    // X reports the wheel as buttons, 4 for up and 5 for down, with one press and release per
    // notch. -3 sends three clicks of button 5, and 0 just moves the pointer.
    const unsigned button = inNotches > 0 ? 4 : 5;
    for (int i = 0; i < std::abs (inNotches); ++i)
    {
        XTestFakeButtonEvent (display, button, True, CurrentTime);
        XTestFakeButtonEvent (display, button, False, CurrentTime);
    }
    Settle();
}

void HostWindow::Key (const std::string& inKeysym, unsigned inModifiers)
{
    Display* display = AsDisplay (mDisplay);
    const KeySym sym = XStringToKeysym (inKeysym.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode (display, sym);
    // An unknown name, or a keysym that no key produces, ends here before a modifier has been
    // pressed.
    if (code == 0)
        return;
    FakeModifiers (display, inModifiers, true);
    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    FakeModifiers (display, inModifiers, false);
    Settle();
}

// Letters and digits are their own keysym names; punctuation needs the table. A character in
// neither, such as '+', is skipped without notice, because Key finds no keysym for it.
void HostWindow::Type (const std::string& inText)
{
    static const std::pair<char, const char*> kNamed[] = {
        { ' ', "space" }, { '.', "period" }, { ',', "comma" }, { ':', "colon" }, { '-', "minus" }, { '_', "underscore" },
        { '/', "slash" }, { '!', "exclam" }, { '?', "question" }, { '(', "parenleft" }, { ')', "parenright" }
    };
    for (const char c : inText)
    {
        std::string name (1, c);
        for (const auto& [ch, keysym] : kNamed)
            if (ch == c)
                name = keysym;
        // Shift is needed where the keysym sits on the key's second level.
        Display* display = AsDisplay (mDisplay);
        const KeySym sym = XStringToKeysym (name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode (display, sym);
        // Looks at what the key gives without Shift. For 'A' the key found gives 'a', so Shift is
        // added; for 'a' it matches.
        const bool shifted = code != 0 && XkbKeycodeToKeysym (display, code, 0, 0) != sym;
        Key (name, shifted ? kShift : kNoModifiers);
    }
}

// Without a window, or when the server gives no image, the result is an empty picture. Settling
// comes before the size is read, as the editor may ask for a new one meanwhile.
HostScreenshot HostWindow::Capture()
{
    HostScreenshot shot;
    if (mWindow == 0)
        return shot;
    Settle();
    Display* display = AsDisplay (mDisplay);
    XImage* image = XGetImage (display, mWindow, 0, 0, unsigned (mWidth), unsigned (mHeight), AllPlanes, ZPixmap);
    if (image == nullptr)
        return shot;
    shot.width = mWidth;
    shot.height = mHeight;
    shot.pixels.resize (size_t (mWidth) * size_t (mHeight));
    // The mask drops the top byte, whose content could make equal colours compare as different,
    // and leaves 0xRRGGBB as WritePng expects.
    for (int y = 0; y < mHeight; ++y)
        for (int x = 0; x < mWidth; ++x)
            shot.pixels[size_t (y) * size_t (mWidth) + size_t (x)] = uint32_t (XGetPixel (image, x, y) & 0xFFFFFF);
    XDestroyImage (image);
    return shot;
}

// Returns the path, or an empty string when writing failed. A second picture of the same name
// replaces the first.
std::string HostWindow::SaveScreenshot (const std::string& inName)
{
    const char* build = std::getenv ("VEK_BUILD_DIR");
    const std::filesystem::path folder = std::filesystem::path (build != nullptr ? build : ".") / "host_window_screenshots";
    std::filesystem::create_directories (folder);
    const auto path = (folder / (inName + ".png")).string();
    return WritePng (Capture(), path) ? path : std::string();
}

// Changes two fields and keeps the rest of the transport. The render clock starts again from 0 on
// stopping too, so audio that keeps running goes on from now.
void HostWindow::SetPlaying (bool inPlaying, double inTempo)
{
    auto transport = mPlugin->GetTransport();
    transport.playing = inPlaying;
    transport.tempo = inTempo;
    mPlugin->SetTransport (transport);
    mPlaying = inPlaying;
    mPlayStart = Now();
    mRenderedSeconds = 0.0;
}

void HostWindow::SetAudioRunning (bool inRunning)
{
    // The clock is restarted just when nothing was rendering. Otherwise the idle time since the
    // old start would count as due; while playing, the clock is already right.
    if (inRunning && ! mAudioRunning && ! mPlaying)
    {
        mPlayStart = Now();
        mRenderedSeconds = 0.0;
    }
    mAudioRunning = inRunning;
}

// Renders at once, without regard to the clock that RenderBlocksDue follows. Returns channels 0
// and 1 interleaved, two samples a frame. Event frames count from the start of this call.
std::vector<float> HostWindow::Render (int inFrames, const std::vector<std::pair<int, VstHostMidiEvent>>& inEvents)
{
    std::vector<float> mainPair;
    mainPair.reserve (size_t (inFrames) * 2);
    std::vector<float*> outs;
    for (auto& channel : mScratch)
        outs.push_back (channel.data());
    for (int done = 0; done < inFrames; done += mBlockSize)
    {
        const int frames = std::min (mBlockSize, inFrames - done);
        std::vector<VstHostMidiEvent> events;
        for (const auto& [frame, event] : inEvents)
            if (frame >= done && frame < done + frames)
            {
                auto e = event;
                e.sampleOffset = frame - done;
                events.push_back (e);
            }
        mPlugin->Process (frames, nullptr, outs.data(), events.empty() ? nullptr : events.data(), int (events.size()));
        for (int i = 0; i < frames; ++i)
        {
            mainPair.push_back (mScratch[0][size_t (i)]);
            mainPair.push_back (mScratch[1][size_t (i)]);
        }
    }
    return mainPair;
}

// The largest absolute sample, or 0 for an empty list.
float HostWindow::Peak (const std::vector<float>& inSamples)
{
    float peak = 0.0f;
    for (const float s : inSamples)
        peak = std::max (peak, std::abs (s));
    return peak;
}

std::vector<uint8_t> HostWindow::StateChunk()
{
    std::vector<uint8_t> chunk;
    mPlugin->GetChunk (chunk);
    return chunk;
}

// The root window names a check window, and that one carries the window manager's name. An empty
// result makes ReleaseWhileHidden unmap the window instead of iconifying it.
std::string HostWindow::WindowManagerName() const
{
    if (mDisplay == nullptr)
        return {};
    Display* display = AsDisplay (mDisplay);
    // True asks for existing atoms. If one is missing, no client has used it on this server, so
    // there is nothing to read.
    const Atom check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", True);
    const Atom name = XInternAtom (display, "_NET_WM_NAME", True);
    const Atom utf8 = XInternAtom (display, "UTF8_STRING", True);
    if (check == None || name == None || utf8 == None)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data)
            != Success
        || data == nullptr || items == 0)
        return {};
    // Xlib hands out 32-bit properties as an array of long, which is the size of Window, so the
    // cast also holds on 64-bit systems.
    const Window wm = *reinterpret_cast<Window*> (data);
    XFree (data);
    data = nullptr;
    std::string result;
    // The length is counted in units of 4 bytes, so 256 allows names of up to 1024 bytes.
    if (XGetWindowProperty (display, wm, name, 0, 256, False, utf8, &type, &format, &items, &after, &data) == Success && data != nullptr)
    {
        result.assign (reinterpret_cast<const char*> (data), items);
        XFree (data);
    }
    return result;
}

namespace {
// Keeps the server's stacking order, which FindOtherWindow relies on. Hidden windows and those
// below the minimum in width or height are left out.
std::vector<Window> ViewableChildren (Display* inDisplay, Window inWindow, int inMinimumSize)
{
    std::vector<Window> result;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree (inDisplay, inWindow, &root, &parent, &children, &count) == 0)
        return result;
    for (unsigned i = 0; i < count; ++i) // bottom to top
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (inDisplay, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && attributes.width >= inMinimumSize && attributes.height >= inMinimumSize)
            result.push_back (children[i]);
    }
    if (children != nullptr)
        XFree (children);
    return result;
}

// Climbs from inWindow through its parents; a window counts as its own ancestor. With a window
// manager the chain is root, frame, client, so the frame is recognised as ours.
bool IsAncestorOf (Display* inDisplay, Window inAncestor, Window inWindow)
{
    for (Window w = inWindow; w != 0;)
    {
        if (w == inAncestor)
            return true;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree (inDisplay, w, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree (children);
        // The climb ends below the root, so the root itself is compared here.
        if (parent == root)
            return parent == inAncestor;
        w = parent;
    }
    return false;
}
} // namespace

namespace {
// The server held for a walk of the window tree: no window the walk found
// can go before it is asked about (a menu closing, a frame torn down).
struct ServerGrab
{
    // While the grab lasts, requests from other connections wait, the editor's among them. Do not
    // pump the plug-in in this scope, or it may wait for an answer that cannot come; callers
    // settle first.
    explicit ServerGrab (Display* inDisplay) : display (inDisplay) { XGrabServer (display); }
    ~ServerGrab()
    {
        XUngrabServer (display);
        // XUngrabServer is merely buffered. Without this sync the other connections could stay
        // blocked until our next flush.
        XSync (display, False);
    }
    Display* display;
};
} // namespace

bool HostWindow::FindOtherWindow (OtherWindow& outWindow) { return FindOtherWindow (outWindow, 50); }

// Finds the topmost window that is not ours, such as an open menu. The position is relative to the
// host window, so it can be negative and fits Click and CaptureScreenArea.
bool HostWindow::FindOtherWindow (OtherWindow& outWindow, int inMinimumSize)
{
    if (mDisplay == nullptr || mWindow == 0)
        return false;
    Settle();
    Display* display = AsDisplay (mDisplay);
    const ServerGrab grab (display);
    const Window root = DefaultRootWindow (display);
    auto tops = ViewableChildren (display, root, inMinimumSize);
    // The list runs from bottom to top, so it is walked backwards to meet the topmost window
    // first.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    {
        // Skips our own window, or the frame a window manager put around it.
        if (IsAncestorOf (display, *it, mWindow))
            continue;
        // A window manager's frame holds the client: take the one inner
        // window as long as there is just one.
        Window found = *it;
        for (int depth = 0; depth < 3; ++depth)
        {
            const auto inner = ViewableChildren (display, found, inMinimumSize);
            if (inner.size() != 1)
                break;
            found = inner.front();
        }
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, found, &attributes) == 0)
            continue;
        Window child = 0;
        int x = 0, y = 0;
        // Turns the found window's top left corner into host window coordinates.
        XTranslateCoordinates (display, found, mWindow, 0, 0, &x, &y, &child);
        outWindow = { x, y, attributes.width, attributes.height };
        return true;
    }
    return false;
}

namespace {
// Prefers the UTF-8 title and falls back to WM_NAME when that is missing or empty. Trailing zeros
// are cut in both cases, as they would spoil the comparison in CollectTitled.
std::string WindowTitle (Display* inDisplay, Window inWindow)
{
    std::string title;
    const Atom name = XInternAtom (inDisplay, "_NET_WM_NAME", True);
    const Atom utf8 = XInternAtom (inDisplay, "UTF8_STRING", True);
    if (name != None && utf8 != None)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (inDisplay, inWindow, name, 0, 256, False, utf8, &type, &format, &items, &after, &data) == Success
            && data != nullptr)
        {
            title.assign (reinterpret_cast<const char*> (data), items);
            XFree (data);
        }
    }
    // A title may be stored with its terminating zero.
    while (! title.empty() && title.back() == '\0')
        title.pop_back();
    if (title.empty())
    {
        // WM_NAME, in whatever encoding it was set (the GUI library sets
        // UTF-8 text there).
        XTextProperty property {};
        if (XGetWMName (inDisplay, inWindow, &property) != 0 && property.value != nullptr)
        {
            title.assign (reinterpret_cast<const char*> (property.value), property.nitems);
            XFree (property.value);
        }
    }
    while (! title.empty() && title.back() == '\0')
        title.pop_back();
    return title;
}

// Searches four levels, depth 0 to 3, enough to reach a client inside a frame. Below a match it
// does not look further, so a frame and its client with the same title give one entry.
void CollectTitled (Display* inDisplay, Window inWindow, const std::string& inTitle, int inDepth, std::vector<Window>& ioFound)
{
    for (const Window child : ViewableChildren (inDisplay, inWindow, 1))
    {
        if (WindowTitle (inDisplay, child) == inTitle)
            ioFound.push_back (child);
        else if (inDepth < 3)
            CollectTitled (inDisplay, child, inTitle, inDepth + 1, ioFound);
    }
}
} // namespace

// Our own window is not left out here: asking for its title finds it as well. Positions are
// relative to the host window.
std::vector<HostWindow::OtherWindow> HostWindow::FindWindowsTitled (const std::string& inTitle)
{
    std::vector<OtherWindow> result;
    if (mDisplay == nullptr || mWindow == 0)
        return result;
    Settle();
    Display* display = AsDisplay (mDisplay);
    const ServerGrab grab (display);
    std::vector<Window> found;
    CollectTitled (display, DefaultRootWindow (display), inTitle, 0, found);
    for (const Window window : found)
    {
        XWindowAttributes attributes {};
        // A window whose attributes cannot be read is left out, so the result may be shorter than
        // the list found.
        if (XGetWindowAttributes (display, window, &attributes) == 0)
            continue;
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates (display, window, mWindow, 0, 0, &x, &y, &child);
        result.push_back ({ x, y, attributes.width, attributes.height });
    }
    return result;
}

// Reads from the root window, so menus and other windows lying over the area are in the picture,
// also beyond the host window's edges.
HostScreenshot HostWindow::CaptureScreenArea (int inX, int inY, int inWidth, int inHeight)
{
    HostScreenshot shot;
    if (mDisplay == nullptr || mWindow == 0 || inWidth <= 0 || inHeight <= 0)
        return shot;
    Settle();
    Display* display = AsDisplay (mDisplay);
    Window child = 0;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates (display, mWindow, DefaultRootWindow (display), inX, inY, &rootX, &rootY, &child);
    const int screenWidth = DisplayWidth (display, DefaultScreen (display));
    const int screenHeight = DisplayHeight (display, DefaultScreen (display));
    // Asking for pixels off the screen would be an X error, so the area is cut to it. An area 100
    // wide starting at root x -20 gives 80 columns, and column 0 is then inX + 20.
    const int x0 = std::max (0, rootX), y0 = std::max (0, rootY);
    const int x1 = std::min (screenWidth, rootX + inWidth), y1 = std::min (screenHeight, rootY + inHeight);
    if (x1 <= x0 || y1 <= y0)
        return shot;
    XImage* image = XGetImage (display, DefaultRootWindow (display), x0, y0, unsigned (x1 - x0), unsigned (y1 - y0), AllPlanes, ZPixmap);
    if (image == nullptr)
        return shot;
    shot.width = x1 - x0;
    shot.height = y1 - y0;
    shot.pixels.resize (size_t (shot.width) * size_t (shot.height));
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            shot.pixels[size_t (y) * size_t (shot.width) + size_t (x)] = uint32_t (XGetPixel (image, x, y) & 0xFFFFFF);
    XDestroyImage (image);
    return shot;
}

// The same folder and naming as SaveScreenshot, but the answer is just whether the file was
// written.
bool HostWindow::SaveScreenAreaShot (const std::string& inName, int inX, int inY, int inWidth, int inHeight)
{
    const char* build = std::getenv ("VEK_BUILD_DIR");
    const std::filesystem::path folder = std::filesystem::path (build != nullptr ? build : ".") / "host_window_screenshots";
    std::filesystem::create_directories (folder);
    return WritePng (CaptureScreenArea (inX, inY, inWidth, inHeight), (folder / (inName + ".png")).string());
}

} // namespace CORVANE_ZELKO_NUVO::test
