#pragma once
// The process-wide registry of MIDI input devices, shared by every instance
// and, within one, by the controller link and the MIDI clock receiver.
// Devices come from the MIDI port service (platform/midi), so tests run it
// on the in-process loopback.
//
// Thread contract: AddUser, RemoveUser, GetInstance, OpenInput, CloseInput and
// the queries run on the message thread (the thread that creates and deletes
// processors). Listener callbacks run on the devices' input threads, under
// the registry's lock: no listener is called once its CloseInput returned,
// so a listener must not open or close inputs from inside its callback.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/midi/midi_ports.h"

namespace CORVANE_ZELKO_NUVO {

class VekMidiInputListener
{
public:
    virtual ~VekMidiInputListener() = default;
    virtual void HandleMidiInput (int inHandle, VekMidiInputPort* inDevice, const juce::MidiMessage& inMessage) = 0;
    virtual void HandlePartialSysEx (int inHandle, VekMidiInputPort* inDevice, const juce::uint8* inData) = 0;
};

class VekMidiInputs : public VekMidiInputCallback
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

    void HandleIncomingMidi (VekMidiInputPort* inSource, const juce::MidiMessage& inMessage) override;
    void HandlePartialSysEx (VekMidiInputPort* inSource, const juce::uint8* inData,
                             int inNumBytes, double inTimestamp) override;

    // How many listener pairs the table holds (free ones included).
    int GetListenerTableSize() const;

private:
    struct SharedMidiInput
    {
        int referenceCount = 0;
        int handle = 0;
        juce::String name;
        std::unique_ptr<VekMidiInputPort> device;
    };
    struct ListenerPair
    {
        VekMidiInputListener* listener = nullptr;
        SharedMidiInput* record = nullptr;
    };

    VekMidiInputs();
    ~VekMidiInputs() override;

    mutable std::mutex lock;
    std::vector<std::unique_ptr<SharedMidiInput>> openDevices;
    std::vector<ListenerPair> listeners;
    VekMidiInputListener* closingListener = nullptr;
};

} // namespace CORVANE_ZELKO_NUVO
