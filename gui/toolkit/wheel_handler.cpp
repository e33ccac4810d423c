#include "gui/toolkit/wheel_handler.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kInstrument = 3116, kWheelMode = 3124, kWheelStep = 3790, kWheelPush = 3791, kBrowserRequest = 3801;
constexpr int kOpenMode = 3870;
} // namespace

juce::Colour GetOnOffTextColour (int, bool inOn) { return juce::Colour (inOn ? 0xffff9900u : 0xff30c2ffu); }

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
        case kInstrument:
        case kWheelMode:
        case kWheelStep:
            if (auto* window = host->GetBrowserWindow (false))
                window->HandleControllerInput (inParameterId, inValue);
            break;
        case kWheelPush:
            // A push that only closed the open mode has its release go the
            // same way: with 3870 now 0 it would open the window the push
            // kept shut.
            if (inValue == 0.0f && pushClosedOpenMode)
            {
                pushClosedOpenMode = false;
                break;
            }
            pushClosedOpenMode = false;
            if (host->GetParameter (kOpenMode) == 0.0f)
            {
                if (auto* window = host->GetBrowserWindow (true))
                    window->HandleControllerInput (kWheelPush, inValue);
            }
            else if (inValue != 0.0f)
            {
                pushClosedOpenMode = true;
                host->SetParameter (kOpenMode, 0.0f);
            }
            break;
        case kBrowserRequest:
            host->SetParameter (kOpenMode, 0.0f);
            if (auto* window = host->GetBrowserWindow (true))
                window->HandleControllerInput (kBrowserRequest, inValue);
            break;
        default:
            break;
    }
}

} // namespace CORVANE_ZELKO_NUVO
