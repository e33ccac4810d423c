#pragma once
// Routes the hardware controller's jog wheel and its push to the browser
// window: wheel parameters that the MIDI-learn manager reports as changed by
// a controller (or that the command layer sets itself) reach the browser's
// content; a push opens the window, or closes the mode that parameter 3870
// holds open (and then its release does nothing either). Also the on/off
// text colour of the controller sections.
//
// Thread contract: message thread only.

#include <juce_graphics/juce_graphics.h>

#include "midi/corvane_midi_manager_interface.h"

namespace CORVANE_ZELKO_NUVO {

// On: orange; off: light blue. The skin index does not matter.
juce::Colour GetOnOffTextColour (int inSkinIndex, bool inOn);

class WheelBrowserWindow
{
public:
    virtual ~WheelBrowserWindow() = default;
    virtual void HandleControllerInput (int inParameterId, float inValue) = 0;
};

// What the handler needs of the command layer.
class WheelBrowserHost
{
public:
    virtual ~WheelBrowserHost() = default;
    // The open browser window, or null. With inOpenRequest a missing window
    // is scheduled to open (and null is returned for this call).
    virtual WheelBrowserWindow* GetBrowserWindow (bool inOpenRequest) = 0;
    virtual float GetParameter (int inParameterId) = 0;
    // Through the parameter funnel as a GUI change that notifies the views.
    virtual void SetParameter (int inParameterId, float inValue) = 0;
};

class VekWheelHandler : public CorvaneMidiManagerListener
{
public:
    VekWheelHandler (WheelBrowserHost* inHost, CorvaneMidiManagerInterface* inMidiManager);
    ~VekWheelHandler() override;

    void OnWheelParameter (int inParameterId, float inValue);
    void OnExternalParameterChange (int inParameterId, float inValue) override { OnWheelParameter (inParameterId, inValue); }

private:
    WheelBrowserHost* host;                    // borrowed
    CorvaneMidiManagerInterface* midiManager;  // borrowed; may be null
    bool pushClosedOpenMode = false;           // the last push only reset 3870
};

} // namespace CORVANE_ZELKO_NUVO
