/*
 * Opens a plain X window, hands its ID to the hosted plug-in as the editor's parent and runs a
 * timed loop on the calling thread that drains X events, idles the plug-in and calls the render
 * step. At the end it can read the window back from the X server and encode it as a PNG. Failures
 * come back as false with outError set; once the window exists, a failure still passes through the
 * same closing steps.
 */
#include "tools/vekhost/editor_window.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace CORVANE_ZELKO_NUVO {

namespace {
// Without a window manager (Xvfb) some requests of the plug-in's windows
// fail; Xlib's default handler would end the host on the first one.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool SaveWindow(Display* inDisplay, Window inWindow, int inWidth, int inHeight, const std::string& inPath, std::string& outError)
{
    XImage* image = XGetImage(inDisplay, inWindow, 0, 0, unsigned(inWidth), unsigned(inHeight), AllPlanes, ZPixmap);
    if (image == nullptr)
    {
        outError = "cannot read the window's pixels";
        return false;
    }
    juce::Image picture(juce::Image::RGB, inWidth, inHeight, false);
    {
        // The inner scope ends the write access before the encoder reads the picture.
        juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < inHeight; ++y)
            for (int x = 0; x < inWidth; ++x)
            {
                // Takes eight bits each for red, green and blue from the top down: 0x336699 gives
                // 0x33, 0x66 and 0x99.
                const unsigned long value = XGetPixel(image, x, y);
                pixels.setPixelColour(x, y, juce::Colour(juce::uint8((value >> 16) & 0xFF), juce::uint8((value >> 8) & 0xFF),
                                                          juce::uint8(value & 0xFF)));
            }
    }
    XDestroyImage(image);
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(inPath));
    // FileOutputStream appends to a file that is there, so an old screenshot must go first.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(picture, stream))
    {
        outError = "cannot write '" + inPath + "'";
        return false;
    }
    return true;
}
} // namespace

bool ShowEditorInWindow(VstHostedPlugin& inPlugin, double inSeconds, const std::string& inScreenshotPath,
                        const std::function<void()>& inRenderStep, std::string& outError)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        outError = "no X display (set DISPLAY, or run under xvfb-run -a)";
        return false;
    }
    XSetErrorHandler(IgnoreXError);
    int width = 0, height = 0;
    inPlugin.GetEditorSize(width, height);
    if (width <= 0 || height <= 0)
        width = 920, height = 710;
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height), 0,
                                              BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, window, "vekhost editor");
    XSelectInput(display, window, ExposureMask | StructureNotifyMask);
    XMapWindow(display, window);
    // Waits until the server has made the window, as the editor may use the ID over a connection
    // of its own.
    XSync(display, False);

    bool ok = inPlugin.OpenEditor(reinterpret_cast<void*>(window));
    if (!ok)
        outError = "the plug-in did not open its editor";
    // The editor may ask for another size once it is open.
    int openWidth = width, openHeight = height;
    if (ok && inPlugin.GetEditorSize(openWidth, openHeight) && openWidth > 0 && openHeight > 0
        && (openWidth != width || openHeight != height))
    {
        XResizeWindow(display, window, unsigned(openWidth), unsigned(openHeight));
        width = openWidth;
        height = openHeight;
    }

    const auto start = std::chrono::steady_clock::now();
    auto nextIdle = start;
    while (ok && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < inSeconds)
    {
        // Nothing here acts on the events; they are removed so the queue can't grow. XPending also
        // flushes waiting requests such as the resize.
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
        }
        if (std::chrono::steady_clock::now() >= nextIdle)
        {
            inPlugin.Idle(); // a host's interface timer, 20 times a second
            // Steps from the planned time, not from now, so a slow pass is made up by idling on
            // the next passes.
            nextIdle += std::chrono::milliseconds(50);
        }
        if (inRenderStep)
            inRenderStep();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ok && !inScreenshotPath.empty())
    {
        inPlugin.Idle();
        XSync(display, False);
        ok = SaveWindow(display, window, width, height, inScreenshotPath, outError);
    }
    // Runs after a failed open too. The editor goes before the window that holds it.
    inPlugin.CloseEditor();
    inPlugin.Idle();
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return ok;
}

} // namespace CORVANE_ZELKO_NUVO
