#pragma once
// The process-wide registry of MIDI input devices, shared by every instance
// and, within one, by the controller link and the MIDI clock receiver.
// For now it opens no device: OpenInput reports every port as not openable.
//
// Thread contract: AddUser, RemoveUser, GetInstance, OpenInput, CloseInput and
// the queries run on the message thread (the thread that creates and deletes
// processors). Listener callbacks would run on the devices' input threads.

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class VekMidiInputListener
{
public:
    virtual ~VekMidiInputListener() = default;
    virtual void HandleMidiInput (int inHandle, juce::MidiInput* inDevice, const juce::MidiMessage& inMessage) = 0;
    virtual void HandlePartialSysEx (int inHandle, juce::MidiInput* inDevice, const juce::uint8* inData) = 0;
};

class VekMidiInputs : public juce::MidiInputCallback
{
public:
    // The port our own loop-back driver exposes; it is never opened.
    static constexpr const char* kSkippedPortName = "IAC Driver Zelko1 Midi OUT";

    // Process-wide set-up and teardown: the first user creates the registry,
    // the last one deletes it.
    static void AddUser();
    static void RemoveUser();
    static VekMidiInputs* GetInstance() noexcept;
    static std::int32_t GetUserCount() noexcept;

    // Handle above 0 for an open port, 0 for the skipped port, -1 when the
    // device cannot be opened.
    int OpenInput (VekMidiInputListener* inListener, const juce::String& inDeviceName);
    void CloseInput (VekMidiInputListener* inListener, int inHandle);
    bool IsInputOpen (const juce::String& inDeviceName) const;
    static bool MidiInputDeviceExists (const juce::String& inDeviceName);

    void handleIncomingMidiMessage (juce::MidiInput* inSource, const juce::MidiMessage& inMessage) override;
    void handlePartialSysexMessage (juce::MidiInput* inSource, const juce::uint8* inData,
                                    int inNumBytes, double inTimestamp) override;

private:
    VekMidiInputs() = default;
    ~VekMidiInputs() override = default;
};

} // namespace CORVANE_ZELKO_NUVO
