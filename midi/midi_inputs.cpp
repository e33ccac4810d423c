#include "midi/midi_inputs.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
VekMidiInputs* gMidiInputs = nullptr;
std::int32_t gMidiInputUsers = 0;
} // namespace

void VekMidiInputs::AddUser()
{
    if (gMidiInputs == nullptr)
        gMidiInputs = new VekMidiInputs();
    ++gMidiInputUsers;
}

void VekMidiInputs::RemoveUser()
{
    if (gMidiInputUsers <= 0)
        return;
    if (--gMidiInputUsers == 0)
    {
        delete gMidiInputs;
        gMidiInputs = nullptr;
    }
}

VekMidiInputs* VekMidiInputs::GetInstance() noexcept
{
    return gMidiInputs;
}

std::int32_t VekMidiInputs::GetUserCount() noexcept
{
    return gMidiInputUsers;
}

int VekMidiInputs::OpenInput (VekMidiInputListener* inListener, const juce::String& inDeviceName)
{
    if (inDeviceName == kSkippedPortName)
        return 0;
    return -1;
}

void VekMidiInputs::CloseInput (VekMidiInputListener* inListener, int inHandle)
{
}

bool VekMidiInputs::IsInputOpen (const juce::String& inDeviceName) const
{
    return false;
}

bool VekMidiInputs::MidiInputDeviceExists (const juce::String& inDeviceName)
{
    for (const auto& device : juce::MidiInput::getAvailableDevices())
        if (device.name == inDeviceName)
            return true;
    return false;
}

void VekMidiInputs::handleIncomingMidiMessage (juce::MidiInput* inSource, const juce::MidiMessage& inMessage)
{
}

void VekMidiInputs::handlePartialSysexMessage (juce::MidiInput* inSource, const juce::uint8* inData,
                                               int inNumBytes, double inTimestamp)
{
}

} // namespace CORVANE_ZELKO_NUVO
