// The jog wheel's route to the browser window, through the MIDI-learn
// manager's controller notifications.

#include <gtest/gtest.h>
#include "gui/toolkit/wheel_handler.h"
#include "midi/corvane_midi_manager.h"

#include <map>
#include <vector>

namespace CORVANE_ZELKO_NUVO {
namespace {

struct FakeBrowser : WheelBrowserHost, WheelBrowserWindow
{
    bool open = false;
    int openRequests = 0;
    std::map<int, float> values;
    std::vector<std::pair<int, float>> inputs, writes;

    WheelBrowserWindow* GetBrowserWindow (bool inOpenRequest) override
    {
        if (! open && inOpenRequest)
            ++openRequests;
        return open ? this : nullptr;
    }
    float GetParameter (int inId) override { return values[inId]; }
    void SetParameter (int inId, float inValue) override
    {
        values[inId] = inValue;
        writes.emplace_back (inId, inValue);
    }
    void HandleControllerInput (int inId, float inValue) override { inputs.emplace_back (inId, inValue); }
};

TEST (WheelHandler, RoutesWheelParametersToTheBrowser)
{
    juce::ScopedJuceInitialiser_GUI juce;
    CorvaneMidiManager manager;
    FakeBrowser browser;
    {
        VekWheelHandler handler (&browser, &manager);

        // A push with no browser open schedules it and is otherwise lost.
        manager.NotifyExternalParameterChange (3791, 1.0f);
        EXPECT_EQ (browser.openRequests, 1);
        EXPECT_TRUE (browser.inputs.empty());

        // Wheel turns reach only an open window, without an open request.
        handler.OnWheelParameter (3790, 0.25f);
        EXPECT_TRUE (browser.inputs.empty());
        browser.open = true;
        const int requests = browser.openRequests;
        for (int id : { 3116, 3124, 3790 })
            handler.OnWheelParameter (id, 0.5f);
        EXPECT_EQ (browser.openRequests, requests);
        EXPECT_EQ (browser.inputs.size(), 3u);

        // While 3870 holds a mode open a push only closes it; a release does nothing.
        browser.inputs.clear();
        browser.values[3870] = 1.0f;
        handler.OnWheelParameter (3791, 0.0f);
        EXPECT_TRUE (browser.writes.empty());
        handler.OnWheelParameter (3791, 1.0f);
        EXPECT_EQ (browser.writes, (std::vector<std::pair<int, float>> { { 3870, 0.0f } }));
        EXPECT_TRUE (browser.inputs.empty());
        // That push's release goes the same way, though 3870 is 0 by now: it
        // neither opens the window nor reaches an open one.
        browser.open = false;
        const int before = browser.openRequests;
        handler.OnWheelParameter (3791, 0.0f);
        EXPECT_EQ (browser.openRequests, before);
        browser.open = true;
        browser.values[3870] = 1.0f;
        handler.OnWheelParameter (3791, 1.0f);
        handler.OnWheelParameter (3791, 0.0f);
        EXPECT_TRUE (browser.inputs.empty());
        // The next push and its release reach the window as a pair.
        handler.OnWheelParameter (3791, 1.0f);
        handler.OnWheelParameter (3791, 0.0f);
        EXPECT_EQ (browser.inputs, (std::vector<std::pair<int, float>> { { 3791, 1.0f }, { 3791, 0.0f } }));
        browser.inputs.clear();

        // The browser request always resets 3870 first.
        browser.values[3870] = 1.0f;
        handler.OnWheelParameter (3801, 1.0f);
        EXPECT_EQ (browser.values[3870], 0.0f);
        EXPECT_EQ (browser.inputs, (std::vector<std::pair<int, float>> { { 3801, 1.0f } }));
        handler.OnWheelParameter (1234, 1.0f);
        EXPECT_EQ (browser.inputs.size(), 1u);
    }
    // Unregistered: a later controller change reaches nothing.
    browser.inputs.clear();
    browser.open = true;
    manager.NotifyExternalParameterChange (3790, 1.0f);
    EXPECT_TRUE (browser.inputs.empty());

    EXPECT_EQ (GetOnOffTextColour (0, true), GetOnOffTextColour (3, true));
    EXPECT_EQ (GetOnOffTextColour (2, true).getARGB(), 0xffff9900u);
    EXPECT_EQ (GetOnOffTextColour (1, false).getARGB(), 0xff30c2ffu);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
