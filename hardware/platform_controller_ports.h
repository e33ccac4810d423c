#pragma once
// The controller link's ports over the platform MIDI port service (the
// system's devices, or the loopback a test installed).
//
// Incoming messages are handed on to the listeners from one delivery thread
// of our own, never from the port's callback: the platform layer may call
// back on the sending thread or while it holds its own locks, and a listener
// that takes the link's lock there could deadlock against a thread that
// holds the link's lock while it sends. So the listener never runs on the
// sending thread and never under a lock of the platform layer.
//
// Thread contract: as ControllerMidiPorts (listing, opening and closing on
// the message thread or a controller worker thread, never the audio thread).
// Listener callbacks run on the delivery thread; once CloseInput returns, no
// callback for that handle runs or is still running.

#include "hardware/controller_ports.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace CORVANE_ZELKO_NUVO {

class VekMidiInputPort;

class PlatformControllerMidiPorts final : public ControllerMidiPorts
{
public:
    PlatformControllerMidiPorts();
    ~PlatformControllerMidiPorts() override; // closes the inputs still open

    juce::StringArray GetInputNames() override;
    juce::StringArray GetOutputNames() override;
    std::unique_ptr<ControllerMidiOutput> OpenOutput (int inIndex) override;
    std::unique_ptr<ControllerMidiOutput> OpenOutputByName (const juce::String& inName) override;
    int OpenInput (const juce::String& inName, ControllerMidiInputListener* inListener) override;
    void CloseInput (int inHandle) override;

    int GetOpenInputCount() const;

private:
    class InputCallback;
    struct Pending
    {
        int handle;
        juce::MidiMessage message;
    };

    void Enqueue (int inHandle, const juce::MidiMessage& inMessage);
    void RunDelivery();

    // Guards everything below; never held while a port or a listener is called.
    mutable std::mutex lock;
    std::condition_variable wake;
    std::map<int, ControllerMidiInputListener*> listeners;
    std::map<int, std::unique_ptr<InputCallback>> callbacks;
    std::map<int, std::unique_ptr<VekMidiInputPort>> ports;
    std::deque<Pending> queue;
    int nextHandle = 1;
    int delivering = 0; // the handle whose listener runs now, or 0
    bool stopping = false;
    std::thread delivery;
};

} // namespace CORVANE_ZELKO_NUVO
