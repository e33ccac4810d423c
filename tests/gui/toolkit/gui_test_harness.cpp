// Before the X11 headers, whose macros clash with its names.
#include <gtest/gtest.h>
// The library's X connection is reached through its own X11 declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "gui_test_harness.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace juce {
// The library's own Linux message pump step.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace CORVANE_ZELKO_NUVO::test {

namespace {
// Without a window manager some requests fail; Xlib's default handler would
// end the process on the first one.
int IgnoreXError (Display*, XErrorEvent*) { return 0; }

class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        mJuce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        XSetErrorHandler (IgnoreXError);
    }
    void TearDown() override
    {
        Pump (20);
        mJuce.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mJuce;
};

[[maybe_unused]] auto* const gEnvironment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment());

// The peer, with the point moved into its coordinates. The real pointer goes
// there too, as the library checks hovering against it.
// The server's own motion event for the warp is handled before the
// synthetic events: it carries no button and would end a press.
juce::ComponentPeer* PeerOf (juce::Component& inComponent, juce::Point<int>& ioPoint)
{
    auto* top = inComponent.getTopLevelComponent();
    auto* peer = top->getPeer();
    juce::Desktop::setMousePosition (inComponent.localPointToGlobal (ioPoint));
    Settle();
    ioPoint = top->getLocalPoint (&inComponent, ioPoint);
    return peer;
}

juce::int64 gTime = 1000;

::Display* LibraryDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

// Any round trip on the library's connection (a pointer query, a focus
// look) reads the events that came before its reply into Xlib's own queue,
// where the message loop's poll on the socket never sees them: they would
// wait there until the server next writes. Handles them now.
bool DispatchQueuedXEvents()
{
    auto* display = LibraryDisplay();
    if (display == nullptr)
        return false;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (XEventsQueued (display, QueuedAlready) == 0)
            return false;
    }
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
    return true;
}

bool DispatchOne()
{
    const bool queued = DispatchQueuedXEvents();
    return juce::dispatchNextMessageOnSystemQueue (true) || queued;
}
} // namespace

void Pump (int inMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) inMilliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! DispatchOne())
            juce::Thread::sleep (1);
}

void Settle()
{
    auto* display = LibraryDisplay();
    // Only a guard: a repeating timer can keep the queue busy for ever on a
    // loaded machine, and then what is queued at the start has long been
    // handled.
    const auto guard = juce::Time::getMillisecondCounter() + 5000;
    for (int round = 0; round < 20 && juce::Time::getMillisecondCounter() < guard; ++round)
    {
        if (display != nullptr)
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            XSync (display, False);
        }
        bool any = false;
        while (DispatchOne() && juce::Time::getMillisecondCounter() < guard)
            any = true;
        // A second round trip with nothing new: the server has delivered
        // the input events it queued while handling the first.
        if (! any && round > 0)
            return;
    }
}

bool PumpUntil (const std::function<bool()>& inCondition, int inMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) inMilliseconds;
    while (! inCondition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        Pump (5);
    }
    return true;
}

void ShowOnDesktop (juce::Component& inComponent, int inX, int inY)
{
    inComponent.setTopLeftPosition (inX, inY);
    inComponent.addToDesktop (0);
    inComponent.setVisible (true);
    PumpUntil ([&] { return inComponent.isShowing() && inComponent.getPeer() != nullptr; });
    // Mapped, exposed and painted once, with the pointer's crossing into it
    // handled, before the first event of the test.
    if (auto* peer = inComponent.getPeer())
        peer->performAnyPendingRepaintsNow();
    Settle();
}

void MouseMove (juce::Component& inComponent, juce::Point<int> inPoint)
{
    if (auto* peer = PeerOf (inComponent, inPoint))
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPoint.toFloat(), juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, gTime += 10);
    Settle();
    Pump (10);
}

void Click (juce::Component& inComponent, juce::Point<int> inPoint)
{
    auto* peer = PeerOf (inComponent, inPoint);
    if (peer == nullptr)
        return;
    const auto position = inPoint.toFloat();
    const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, 0.0f, gTime += 10);
    // The button is in the press's event only, not the global modifiers: a
    // pop-up menu the press opens must not see it held (opened late on a
    // loaded machine, a menu takes the release as a choice).
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, down,
                            juce::MouseInputSource::defaultPressure, 0.0f, gTime += 10);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, 0.0f, gTime += 10);
    Settle();
    Pump (20);
}

void ClickCentre (juce::Component& inComponent) { Click (inComponent, inComponent.getLocalBounds().getCentre()); }

void PressKey (juce::Component& inComponent, const juce::KeyPress& inKey)
{
    if (auto* peer = inComponent.getTopLevelComponent()->getPeer())
        peer->handleKeyPress (inKey);
    Settle();
    Pump (20);
}

juce::File GetScreenshotFolder()
{
    const auto build = juce::SystemStats::getEnvironmentVariable ("VEK_BUILD_DIR", juce::File::getCurrentWorkingDirectory().getFullPathName());
    return juce::File (build).getChildFile ("gui_screenshots");
}

juce::Image Screenshot (juce::Component& inComponent, const juce::String& inName)
{
    Pump (20);
    auto image = inComponent.createComponentSnapshot (inComponent.getLocalBounds(), true, 1.0f);
    const auto folder = GetScreenshotFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (inName + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}

} // namespace CORVANE_ZELKO_NUVO::test
