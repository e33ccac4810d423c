/*
 * Forwards jog-wheel, push and tab events from the MIDI manager to the browser window that the
 * host supplies. The handler registers itself as a listener for its lifetime, so a non-null
 * manager must outlive it. The one piece of state kept between events is whether the last push was
 * spent on closing the open mode.
 */
#include "gui/toolkit/wheel_handler.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
} // namespace

juce::Colour GetOnOffTextColour (int, bool inOn) { return PaletteColour (inOn ? Palette::accentColourId : Palette::valueColourId); }

VekWheelHandler::VekWheelHandler (WheelBrowserHost* inHost, CorvaneMidiManagerInterface* inMidiManager)
    : host (inHost), midiManager (inMidiManager)
{
    if (midiManager != nullptr)
        midiManager->AddParameterListener (this);
}

VekWheelHandler::~VekWheelHandler()
{
    if (midiManager != nullptr)
        midiManager->RemoveParameterListener (this);
}

void VekWheelHandler::OnWheelParameter (int inParameterId, float inValue)
{
    if (host == nullptr)
        return;
    switch (inParameterId)
    {
        case kParam_CurrentInstrument:
        case kParam_PadMode:
        case kParam_JogTurn:
            // Passing false means that turning the wheel reaches a window that is already open but
            // does not open one.
            if (auto* window = host->GetBrowserWindow (false))
                window->HandleControllerInput (inParameterId, inValue);
            break;
        case kParam_JogPress:
            // A push that only closed the open mode has its release go the
            // same way: with 3870 now 0 it would open the window the push
            // kept shut.
            if (inValue == 0.0f && pushClosedOpenMode)
            {
                pushClosedOpenMode = false;
                break;
            }
            pushClosedOpenMode = false;
            if (host->GetParameter (kParam_BrowserOpenMode) == 0.0f)
            {
                // If no window exists this schedules one and yields null, so the event that asked
                // for it is not delivered.
                if (auto* window = host->GetBrowserWindow (true))
                    window->HandleControllerInput (kParam_JogPress, inValue);
            }
            else if (inValue != 0.0f)
            {
                pushClosedOpenMode = true;
                host->SetParameter (kParam_BrowserOpenMode, 0.0f);
            }
            break;
        case kParam_BrowserTab:
            // The open mode is cleared first, whether or not a window is there to take the tab
            // change.
            host->SetParameter (kParam_BrowserOpenMode, 0.0f);
            if (auto* window = host->GetBrowserWindow (true))
                window->HandleControllerInput (kParam_BrowserTab, inValue);
            break;
        default:
            break;
    }
}

} // namespace CORVANE_ZELKO_NUVO
