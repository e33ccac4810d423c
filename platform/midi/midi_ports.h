#pragma once
// MIDI devices of the system, behind one small interface: the real service
// (JUCE's MIDI devices, ALSA on Linux) and an in-process loopback that tests
// install in its place. Everything above platform/ opens MIDI ports only
// through GetMidiPortService().
//
// Thread contract:
// - GetMidiPortService, SetMidiPortService and the service's list and open
//   operations: message thread (any thread but the audio thread).
// - VekMidiInputPort::Start / Stop and destruction: the thread that opened it.
//   After Stop (or the destructor) returns, its callback is never called again.
// - VekMidiInputCallback operations: the port's own input thread (for the
//   loopback, the thread that injects or sends the message).
// - VekMidiOutputPort::SendMessageNow: one thread at a time per port; it may
//   block on the device, so never the audio thread.

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

struct VekMidiPortInfo
{
    juce::String name;       // what users see and choose; names may repeat
    juce::String identifier; // unique while the device is present
};

class VekMidiInputPort;

class VekMidiInputCallback
{
public:
    virtual ~VekMidiInputCallback() = default;
    // One complete message; its time stamp is in seconds of the
    // millisecond counter (juce::Time::getMillisecondCounterHiRes / 1000).
    virtual void HandleIncomingMidi (VekMidiInputPort* inPort, const juce::MidiMessage& inMessage) = 0;
    virtual void HandlePartialSysEx (VekMidiInputPort* inPort, const juce::uint8* inData, int inSize,
                                     double inTimeStamp) {}
};

class VekMidiInputPort
{
public:
    virtual ~VekMidiInputPort() = default;
    virtual juce::String GetName() const = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
};

class VekMidiOutputPort
{
public:
    virtual ~VekMidiOutputPort() = default;
    virtual juce::String GetName() const = 0;
    virtual void SendMessageNow (const juce::MidiMessage& inMessage) = 0;
};

class VekMidiPortService
{
public:
    virtual ~VekMidiPortService() = default;
    virtual std::vector<VekMidiPortInfo> GetInputs() = 0;
    virtual std::vector<VekMidiPortInfo> GetOutputs() = 0;
    // Null when the device is gone or refuses to open. The port starts stopped.
    virtual std::unique_ptr<VekMidiInputPort> OpenInput (const juce::String& inIdentifier,
                                                         VekMidiInputCallback* inCallback) = 0;
    virtual std::unique_ptr<VekMidiOutputPort> OpenOutput (const juce::String& inIdentifier) = 0;

    // The first port of that name, or an empty identifier.
    juce::String FindInputIdentifier (const juce::String& inName);
    juce::String FindOutputIdentifier (const juce::String& inName);
};

// The service in force: the real one unless a test installed another.
VekMidiPortService& GetMidiPortService();
// Null restores the real service. The caller keeps ownership and must restore
// before the installed service goes away.
void SetMidiPortService (VekMidiPortService* inService);

// ---------------------------------------------------------------- loopback

// In-process MIDI ports for tests (and for emulating a device): named inputs
// that a test feeds, named outputs that record what is sent, and links that
// pass whatever is sent to an output on to an input (a clock source and sink,
// or a controller emulator's replies through a responder).
class VekMidiLoopbackService : public VekMidiPortService
{
public:
    struct SentMessage
    {
        juce::MidiMessage message;
        double timeMs; // millisecond counter when it was sent
    };

    VekMidiLoopbackService();
    ~VekMidiLoopbackService() override;

    // Port names double as identifiers ("loop:" + name).
    void AddInput (const juce::String& inName);
    void AddOutput (const juce::String& inName);
    void RemoveInput (const juce::String& inName);  // open ports stay open but go quiet
    void RemoveOutput (const juce::String& inName);
    // Messages sent to the output are also delivered to the input.
    void Link (const juce::String& inOutputName, const juce::String& inInputName);
    // Called with every message sent to the output, on the sending thread.
    void SetResponder (const juce::String& inOutputName, std::function<void (const juce::MidiMessage&)> inResponder);

    // Delivers the message to every started port opened on that input, on the
    // calling thread; a message without a time stamp gets the counter's time.
    // Returns the number of ports it reached.
    int Inject (const juce::String& inInputName, const juce::MidiMessage& inMessage);

    std::vector<SentMessage> GetSent (const juce::String& inOutputName) const;
    void ClearSent (const juce::String& inOutputName);
    int GetOpenInputCount (const juce::String& inName) const;
    int GetOpenOutputCount (const juce::String& inName) const;

    std::vector<VekMidiPortInfo> GetInputs() override;
    std::vector<VekMidiPortInfo> GetOutputs() override;
    std::unique_ptr<VekMidiInputPort> OpenInput (const juce::String& inIdentifier,
                                                 VekMidiInputCallback* inCallback) override;
    std::unique_ptr<VekMidiOutputPort> OpenOutput (const juce::String& inIdentifier) override;

    static juce::String MakeIdentifier (const juce::String& inName) { return "loop:" + inName; }

private:
    struct State;
    class LoopInput;
    class LoopOutput;
    std::shared_ptr<State> state;
};

// Installs a loopback service for the life of the object.
class ScopedMidiLoopback
{
public:
    ScopedMidiLoopback() { SetMidiPortService (&service); }
    ~ScopedMidiLoopback() { SetMidiPortService (nullptr); }
    VekMidiLoopbackService& operator*() noexcept { return service; }
    VekMidiLoopbackService* operator->() noexcept { return &service; }

private:
    VekMidiLoopbackService service;
};

} // namespace CORVANE_ZELKO_NUVO
