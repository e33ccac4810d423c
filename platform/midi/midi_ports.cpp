#include "platform/midi/midi_ports.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

juce::String VekMidiPortService::FindInputIdentifier (const juce::String& inName)
{
    for (const auto& info : GetInputs())
        if (info.name == inName)
            return info.identifier;
    return {};
}

juce::String VekMidiPortService::FindOutputIdentifier (const juce::String& inName)
{
    for (const auto& info : GetOutputs())
        if (info.name == inName)
            return info.identifier;
    return {};
}

// ---------------------------------------------------------------- JUCE devices

namespace {

class JuceInputPort : public VekMidiInputPort, private juce::MidiInputCallback
{
public:
    JuceInputPort (const juce::String& inIdentifier, VekMidiInputCallback* inCallback)
        : callback (inCallback)
    {
        device = juce::MidiInput::openDevice (inIdentifier, this);
    }

    ~JuceInputPort() override
    {
        if (device != nullptr)
            device->stop();
        device.reset();
    }

    bool IsOpen() const noexcept { return device != nullptr; }
    juce::String GetName() const override { return device != nullptr ? device->getName() : juce::String(); }
    void Start() override { if (device != nullptr) device->start(); }
    void Stop() override  { if (device != nullptr) device->stop(); }

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& inMessage) override
    {
        if (callback != nullptr)
            callback->HandleIncomingMidi (this, inMessage);
    }

    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8* inData, int inSize, double inTime) override
    {
        if (callback != nullptr)
            callback->HandlePartialSysEx (this, inData, inSize, inTime);
    }

    VekMidiInputCallback* callback;
    std::unique_ptr<juce::MidiInput> device;
};

class JuceOutputPort : public VekMidiOutputPort
{
public:
    explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> inDevice) : device (std::move (inDevice)) {}
    juce::String GetName() const override { return device->getName(); }
    void SendMessageNow (const juce::MidiMessage& inMessage) override { device->sendMessageNow (inMessage); }

private:
    std::unique_ptr<juce::MidiOutput> device;
};

class JuceMidiPortService : public VekMidiPortService
{
public:
    std::vector<VekMidiPortInfo> GetInputs() override
    {
        std::vector<VekMidiPortInfo> result;
        for (const auto& device : juce::MidiInput::getAvailableDevices())
            result.push_back ({ device.name, device.identifier });
        return result;
    }

    std::vector<VekMidiPortInfo> GetOutputs() override
    {
        std::vector<VekMidiPortInfo> result;
        for (const auto& device : juce::MidiOutput::getAvailableDevices())
            result.push_back ({ device.name, device.identifier });
        return result;
    }

    std::unique_ptr<VekMidiInputPort> OpenInput (const juce::String& inIdentifier, VekMidiInputCallback* inCallback) override
    {
        if (inIdentifier.isEmpty())
            return nullptr;
        auto port = std::make_unique<JuceInputPort> (inIdentifier, inCallback);
        if (! port->IsOpen())
            return nullptr;
        return port;
    }

    std::unique_ptr<VekMidiOutputPort> OpenOutput (const juce::String& inIdentifier) override
    {
        if (inIdentifier.isEmpty())
            return nullptr;
        auto device = juce::MidiOutput::openDevice (inIdentifier);
        if (device == nullptr)
            return nullptr;
        return std::make_unique<JuceOutputPort> (std::move (device));
    }
};

std::atomic<VekMidiPortService*> gInstalledService { nullptr };

} // namespace

VekMidiPortService& GetMidiPortService()
{
    if (auto* installed = gInstalledService.load())
        return *installed;
    static JuceMidiPortService realService;
    return realService;
}

void SetMidiPortService (VekMidiPortService* inService)
{
    gInstalledService.store (inService);
}

// ---------------------------------------------------------------- loopback

namespace {

// What an open loopback input shares with the service: deliveries take its
// lock, so Stop returns only once no callback runs on it.
struct InputCore
{
    std::recursive_mutex lock;
    VekMidiInputCallback* callback = nullptr;
    VekMidiInputPort* port = nullptr;
    bool started = false;
};

} // namespace

struct VekMidiLoopbackService::State
{
    struct Input
    {
        bool present = true;
        std::vector<std::weak_ptr<InputCore>> open;
    };
    struct Output
    {
        bool present = true;
        int openCount = 0;
        std::vector<SentMessage> sent;
        std::vector<juce::String> links;
        std::function<void (const juce::MidiMessage&)> responder;
    };

    mutable std::mutex lock;
    std::map<juce::String, Input> inputs;
    std::map<juce::String, Output> outputs;

    static juce::String NameOf (const juce::String& inIdentifier)
    {
        return inIdentifier.startsWith ("loop:") ? inIdentifier.substring (5) : juce::String();
    }

    int Inject (const juce::String& inInputName, const juce::MidiMessage& inMessage);
};

class VekMidiLoopbackService::LoopInput : public VekMidiInputPort
{
public:
    LoopInput (std::shared_ptr<State> inState, juce::String inName, std::shared_ptr<InputCore> inCore)
        : state (std::move (inState)), name (std::move (inName)), core (std::move (inCore)) {}

    ~LoopInput() override
    {
        Stop();
        std::lock_guard<std::mutex> guard (state->lock);
        auto it = state->inputs.find (name);
        if (it != state->inputs.end())
        {
            auto& open = it->second.open;
            open.erase (std::remove_if (open.begin(), open.end(),
                                        [this] (const std::weak_ptr<InputCore>& w) { return w.lock() == core || w.expired(); }),
                        open.end());
        }
    }

    juce::String GetName() const override { return name; }
    void Start() override { std::lock_guard<std::recursive_mutex> g (core->lock); core->started = true; }
    void Stop() override  { std::lock_guard<std::recursive_mutex> g (core->lock); core->started = false; }

private:
    std::shared_ptr<State> state;
    juce::String name;
    std::shared_ptr<InputCore> core;
};

class VekMidiLoopbackService::LoopOutput : public VekMidiOutputPort
{
public:
    LoopOutput (std::shared_ptr<State> inState, juce::String inName)
        : state (std::move (inState)), name (std::move (inName)) {}

    ~LoopOutput() override
    {
        std::lock_guard<std::mutex> guard (state->lock);
        auto it = state->outputs.find (name);
        if (it != state->outputs.end())
            --it->second.openCount;
    }

    juce::String GetName() const override { return name; }

    void SendMessageNow (const juce::MidiMessage& inMessage) override
    {
        std::vector<juce::String> links;
        std::function<void (const juce::MidiMessage&)> responder;
        {
            std::lock_guard<std::mutex> guard (state->lock);
            auto it = state->outputs.find (name);
            if (it == state->outputs.end() || ! it->second.present)
                return;
            it->second.sent.push_back ({ inMessage, juce::Time::getMillisecondCounterHiRes() });
            links = it->second.links;
            responder = it->second.responder;
        }
        for (const auto& input : links)
        {
            juce::MidiMessage copy (inMessage);
            copy.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
            state->Inject (input, copy);
        }
        if (responder)
            responder (inMessage);
    }

private:
    std::shared_ptr<State> state; // shared: a port may outlive its service
    juce::String name;
};

VekMidiLoopbackService::VekMidiLoopbackService() : state (std::make_shared<State>()) {}
VekMidiLoopbackService::~VekMidiLoopbackService() = default;

void VekMidiLoopbackService::AddInput (const juce::String& inName)
{
    std::lock_guard<std::mutex> guard (state->lock);
    state->inputs[inName].present = true;
}

void VekMidiLoopbackService::AddOutput (const juce::String& inName)
{
    std::lock_guard<std::mutex> guard (state->lock);
    state->outputs[inName].present = true;
}

void VekMidiLoopbackService::RemoveInput (const juce::String& inName)
{
    std::lock_guard<std::mutex> guard (state->lock);
    auto it = state->inputs.find (inName);
    if (it != state->inputs.end())
        it->second.present = false;
}

void VekMidiLoopbackService::RemoveOutput (const juce::String& inName)
{
    std::lock_guard<std::mutex> guard (state->lock);
    auto it = state->outputs.find (inName);
    if (it != state->outputs.end())
        it->second.present = false;
}

void VekMidiLoopbackService::Link (const juce::String& inOutputName, const juce::String& inInputName)
{
    std::lock_guard<std::mutex> guard (state->lock);
    state->outputs[inOutputName].links.push_back (inInputName);
}

void VekMidiLoopbackService::SetResponder (const juce::String& inOutputName,
                                           std::function<void (const juce::MidiMessage&)> inResponder)
{
    std::lock_guard<std::mutex> guard (state->lock);
    state->outputs[inOutputName].responder = std::move (inResponder);
}

int VekMidiLoopbackService::State::Inject (const juce::String& inInputName, const juce::MidiMessage& inMessage)
{
    std::vector<std::shared_ptr<InputCore>> targets;
    {
        std::lock_guard<std::mutex> guard (lock);
        auto it = inputs.find (inInputName);
        if (it == inputs.end() || ! it->second.present)
            return 0;
        for (const auto& weak : it->second.open)
            if (auto core = weak.lock())
                targets.push_back (std::move (core));
    }

    juce::MidiMessage message (inMessage);
    if (message.getTimeStamp() == 0.0)
        message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);

    int reached = 0;
    for (const auto& core : targets)
    {
        std::lock_guard<std::recursive_mutex> g (core->lock);
        if (core->started && core->callback != nullptr)
        {
            core->callback->HandleIncomingMidi (core->port, message);
            ++reached;
        }
    }
    return reached;
}

int VekMidiLoopbackService::Inject (const juce::String& inInputName, const juce::MidiMessage& inMessage)
{
    return state->Inject (inInputName, inMessage);
}

std::vector<VekMidiLoopbackService::SentMessage> VekMidiLoopbackService::GetSent (const juce::String& inOutputName) const
{
    std::lock_guard<std::mutex> guard (state->lock);
    auto it = state->outputs.find (inOutputName);
    return it != state->outputs.end() ? it->second.sent : std::vector<SentMessage>();
}

void VekMidiLoopbackService::ClearSent (const juce::String& inOutputName)
{
    std::lock_guard<std::mutex> guard (state->lock);
    auto it = state->outputs.find (inOutputName);
    if (it != state->outputs.end())
        it->second.sent.clear();
}

int VekMidiLoopbackService::GetOpenInputCount (const juce::String& inName) const
{
    std::lock_guard<std::mutex> guard (state->lock);
    auto it = state->inputs.find (inName);
    if (it == state->inputs.end())
        return 0;
    int count = 0;
    for (const auto& weak : it->second.open)
        count += weak.expired() ? 0 : 1;
    return count;
}

int VekMidiLoopbackService::GetOpenOutputCount (const juce::String& inName) const
{
    std::lock_guard<std::mutex> guard (state->lock);
    auto it = state->outputs.find (inName);
    return it != state->outputs.end() ? it->second.openCount : 0;
}

std::vector<VekMidiPortInfo> VekMidiLoopbackService::GetInputs()
{
    std::lock_guard<std::mutex> guard (state->lock);
    std::vector<VekMidiPortInfo> result;
    for (const auto& entry : state->inputs)
        if (entry.second.present)
            result.push_back ({ entry.first, MakeIdentifier (entry.first) });
    return result;
}

std::vector<VekMidiPortInfo> VekMidiLoopbackService::GetOutputs()
{
    std::lock_guard<std::mutex> guard (state->lock);
    std::vector<VekMidiPortInfo> result;
    for (const auto& entry : state->outputs)
        if (entry.second.present)
            result.push_back ({ entry.first, MakeIdentifier (entry.first) });
    return result;
}

std::unique_ptr<VekMidiInputPort> VekMidiLoopbackService::OpenInput (const juce::String& inIdentifier,
                                                                     VekMidiInputCallback* inCallback)
{
    const juce::String name = State::NameOf (inIdentifier);
    auto core = std::make_shared<InputCore>();
    core->callback = inCallback;
    {
        std::lock_guard<std::mutex> guard (state->lock);
        auto it = state->inputs.find (name);
        if (it == state->inputs.end() || ! it->second.present)
            return nullptr;
        it->second.open.push_back (core);
    }
    auto port = std::make_unique<LoopInput> (state, name, core);
    core->port = port.get();
    return port;
}

std::unique_ptr<VekMidiOutputPort> VekMidiLoopbackService::OpenOutput (const juce::String& inIdentifier)
{
    const juce::String name = State::NameOf (inIdentifier);
    {
        std::lock_guard<std::mutex> guard (state->lock);
        auto it = state->outputs.find (name);
        if (it == state->outputs.end() || ! it->second.present)
            return nullptr;
        ++it->second.openCount;
    }
    return std::make_unique<LoopOutput> (state, name);
}

} // namespace CORVANE_ZELKO_NUVO
