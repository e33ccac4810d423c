#include "gui_test_harness.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#undef KeyPress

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
juce::ComponentPeer* PeerOf (juce::Component& inComponent, juce::Point<int>& ioPoint)
{
    auto* top = inComponent.getTopLevelComponent();
    auto* peer = top->getPeer();
    juce::Desktop::setMousePosition (inComponent.localPointToGlobal (ioPoint));
    ioPoint = top->getLocalPoint (&inComponent, ioPoint);
    return peer;
}

juce::int64 gTime = 1000;
} // namespace

void Pump (int inMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) inMilliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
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
    Pump (50);
}

void MouseMove (juce::Component& inComponent, juce::Point<int> inPoint)
{
    if (auto* peer = PeerOf (inComponent, inPoint))
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPoint.toFloat(), juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, gTime += 10);
    Pump (10);
}

void Click (juce::Component& inComponent, juce::Point<int> inPoint)
{
    auto* peer = PeerOf (inComponent, inPoint);
    if (peer == nullptr)
        return;
    const auto position = inPoint.toFloat();
    const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, 0.0f, gTime += 10);
    juce::ModifierKeys::currentModifiers = down;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, down,
                            juce::MouseInputSource::defaultPressure, 0.0f, gTime += 10);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, 0.0f, gTime += 10);
    Pump (20);
}

void ClickCentre (juce::Component& inComponent) { Click (inComponent, inComponent.getLocalBounds().getCentre()); }

void PressKey (juce::Component& inComponent, const juce::KeyPress& inKey)
{
    if (auto* peer = inComponent.getTopLevelComponent()->getPeer())
        peer->handleKeyPress (inKey);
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
