#pragma once
// Tests of GUI components in real top-level windows (under Xvfb in CI): the
// GUI library is initialised once per executable with an X error handler of
// our own, components are shown on the desktop, events go through the
// window's peer as the library's own mouse and key handling sees them, and
// every tested component leaves a PNG screenshot in the build folder
// (gui_screenshots/).
//
// Thread contract: the test's main thread is the message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO::test {

// Runs the message loop for a while (the harness's own pump; product code
// never runs one).
void Pump (int inMilliseconds = 30);
// Pumps until the condition holds or the time runs out; returns the condition.
bool PumpUntil (const std::function<bool()>& inCondition, int inMilliseconds = 10000);
// Returns once the X server has handled every request made so far and every
// event and message they caused has been dispatched: after a pointer warp,
// a window shown or a synthetic event, the server's own events for it can no
// longer arrive in the middle of the next gesture.
void Settle();

// Shows the component as a top-level window at (x, y) and waits until the
// window is on screen.
void ShowOnDesktop (juce::Component& inComponent, int inX = 40, int inY = 40);

// Mouse and key events through the top-level peer of the component. Points
// are in the component's own coordinates.
void MouseMove (juce::Component& inComponent, juce::Point<int> inPoint);
void Click (juce::Component& inComponent, juce::Point<int> inPoint);
void ClickCentre (juce::Component& inComponent);
void PressKey (juce::Component& inComponent, const juce::KeyPress& inKey);

// Writes a snapshot of the component to <build>/gui_screenshots/<name>.png
// and returns the image.
juce::Image Screenshot (juce::Component& inComponent, const juce::String& inName);
juce::File GetScreenshotFolder();

} // namespace CORVANE_ZELKO_NUVO::test
