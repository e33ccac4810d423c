/*
 * Connects the controller link to the MIDI port service in both directions. Outputs are wrapped
 * ports that send straight away on the caller's thread. Inputs take a longer path: the port's
 * callback calls Enqueue, which queues the message with its handle, and RunDelivery passes it to
 * that handle's listener on the delivery thread. Maps keyed by handle tie listener, callback and
 * port together, and one mutex with one condition variable serves the queue, the waiting in
 * CloseInput and the shutdown. Inputs must be closed before the delivery thread is stopped, which
 * the destructor sees to.
 */
#include "hardware/platform_controller_ports.h"

#include "platform/midi/midi_ports.h"

namespace CORVANE_ZELKO_NUVO {

namespace {

class PlatformOutput final : public ControllerMidiOutput
{
public:
    PlatformOutput (juce::String inName, std::unique_ptr<VekMidiOutputPort> inPort)
        : name (std::move (inName)), port (std::move (inPort)) {}

    // The listed name, so that it can be found again by name.
    juce::String GetName() const override { return name; }

    bool Send (const juce::MidiMessage& inMessage) override
    {
        // An empty message is refused before the lock is taken. True means that the message was
        // handed to the port; no outcome of SendMessageNow is looked at.
        if (inMessage.getRawDataSize() <= 0)
            return false;
        std::lock_guard<std::mutex> guard (sendLock); // one sender at a time per port
        port->SendMessageNow (inMessage);
        return true;
    }

private:
    const juce::String name;
    std::unique_ptr<VekMidiOutputPort> port;
    std::mutex sendLock;
};

juce::StringArray NamesOf (const std::vector<VekMidiPortInfo>& inPorts)
{
    juce::StringArray names;
    for (const auto& info : inPorts)
        names.add (info.name);
    return names;
}

} // namespace

// Only queues: it may run on the sending thread, under the port layer's lock.
class PlatformControllerMidiPorts::InputCallback final : public VekMidiInputCallback
{
public:
    InputCallback (PlatformControllerMidiPorts& inOwner, int inHandle) : owner (inOwner), handle (inHandle) {}
    void HandleIncomingMidi (VekMidiInputPort*, const juce::MidiMessage& inMessage) override
    {
        owner.Enqueue (handle, inMessage);
    }

private:
    PlatformControllerMidiPorts& owner;
    const int handle;
};

PlatformControllerMidiPorts::PlatformControllerMidiPorts()
{
    // Started in the body, once the members are initialised, because RunDelivery uses the lock,
    // the queue and the flags at once.
    delivery = std::thread ([this] { RunDelivery(); });
}

PlatformControllerMidiPorts::~PlatformControllerMidiPorts()
{
    // The handles are copied first because CloseInput takes the same non-recursive lock and erases
    // from the map being walked.
    std::vector<int> open;
    {
        std::lock_guard<std::mutex> guard (lock);
        for (const auto& entry : ports)
            open.push_back (entry.first);
    }
    for (int handle : open)
        CloseInput (handle);
    {
        std::lock_guard<std::mutex> guard (lock);
        // Set under the lock so that RunDelivery cannot miss it between testing its condition and
        // going to sleep.
        stopping = true;
    }
    wake.notify_all();
    delivery.join();
}

juce::StringArray PlatformControllerMidiPorts::GetInputNames()
{
    return NamesOf (GetMidiPortService().GetInputs());
}

juce::StringArray PlatformControllerMidiPorts::GetOutputNames()
{
    return NamesOf (GetMidiPortService().GetOutputs());
}

std::unique_ptr<ControllerMidiOutput> PlatformControllerMidiPorts::OpenOutput (int inIndex)
{
    auto& service = GetMidiPortService();
    // The index applies to the list as it stands now; if devices came or went since
    // GetOutputNames, the same index can mean another port.
    const auto outputs = service.GetOutputs();
    if (inIndex < 0 || inIndex >= (int) outputs.size())
        return nullptr;
    auto port = service.OpenOutput (outputs[(size_t) inIndex].identifier);
    if (port == nullptr)
        return nullptr;
    return std::make_unique<PlatformOutput> (outputs[(size_t) inIndex].name, std::move (port));
}

std::unique_ptr<ControllerMidiOutput> PlatformControllerMidiPorts::OpenOutputByName (const juce::String& inName)
{
    if (inName.isEmpty())
        return nullptr;
    auto& service = GetMidiPortService();
    auto port = service.OpenOutput (service.FindOutputIdentifier (inName));
    if (port == nullptr)
        return nullptr;
    return std::make_unique<PlatformOutput> (inName, std::move (port));
}

int PlatformControllerMidiPorts::OpenInput (const juce::String& inName, ControllerMidiInputListener* inListener)
{
    if (inListener == nullptr || inName.isEmpty())
        return -1;
    auto& service = GetMidiPortService();
    const juce::String identifier = service.FindInputIdentifier (inName);
    if (identifier.isEmpty())
        return -1;

    int handle;
    {
        std::lock_guard<std::mutex> guard (lock);
        // Handles start at 1 because 0 in delivering means that no listener runs.
        handle = nextHandle++;
        if (nextHandle <= 0)
            nextHandle = 1;
    }
    // The callback must exist before the port, which is opened with its address. It lives on the
    // heap, so moving the unique_ptr into the map leaves that address valid.
    auto callback = std::make_unique<InputCallback> (*this, handle);
    auto port = service.OpenInput (identifier, callback.get());
    if (port == nullptr)
        return -1;
    {
        std::lock_guard<std::mutex> guard (lock);
        // Registered before the port starts, since Enqueue drops messages whose handle has no
        // listener.
        listeners[handle] = inListener;
        callbacks[handle] = std::move (callback);
        ports[handle] = std::move (port);
    }
    // Start outside the lock: the port layer may call back at once.
    VekMidiInputPort* started = nullptr;
    {
        std::lock_guard<std::mutex> guard (lock);
        auto it = ports.find (handle);
        started = it != ports.end() ? it->second.get() : nullptr;
    }
    if (started != nullptr)
        started->Start();
    return handle;
}

void PlatformControllerMidiPorts::CloseInput (int inHandle)
{
    std::unique_ptr<VekMidiInputPort> port;
    std::unique_ptr<InputCallback> callback;
    {
        std::unique_lock<std::mutex> guard (lock);
        auto portIt = ports.find (inHandle);
        // An unknown or already closed handle ends here, so closing twice has no further effect.
        if (portIt == ports.end())
            return;
        port = std::move (portIt->second);
        ports.erase (portIt);
        // From here Enqueue refuses the handle, and the loop below drops what it had queued: with
        // handles 1, 2, 1 waiting, closing 1 leaves just 2.
        listeners.erase (inHandle);
        for (auto it = queue.begin(); it != queue.end();)
            it = it->handle == inHandle ? queue.erase (it) : it + 1;
        // A listener running now finishes before we return (unless this is
        // that listener itself, which the contract rules out).
        if (std::this_thread::get_id() != delivery.get_id())
            wake.wait (guard, [&] { return delivering != inHandle; });
    }
    // The port stops outside our lock: it may wait for a callback that is
    // queueing into us. After that the callback object is unused.
    port->Stop();
    // The port is destroyed before the callback whose raw pointer it was opened with.
    port.reset();
    std::lock_guard<std::mutex> guard (lock);
    auto it = callbacks.find (inHandle);
    if (it != callbacks.end())
    {
        callback = std::move (it->second);
        callbacks.erase (it);
    }
}

int PlatformControllerMidiPorts::GetOpenInputCount() const
{
    std::lock_guard<std::mutex> guard (lock);
    return (int) ports.size();
}

void PlatformControllerMidiPorts::Enqueue (int inHandle, const juce::MidiMessage& inMessage)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        if (stopping || listeners.count (inHandle) == 0)
            return; // closed: late messages go nowhere
        queue.push_back ({ inHandle, inMessage });
    }
    // Wakes all waiters because CloseInput waits on the same condition variable: a single wake-up
    // could land there and leave the delivery thread asleep.
    wake.notify_all();
}

void PlatformControllerMidiPorts::RunDelivery()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        wake.wait (guard, [this] { return stopping || ! queue.empty(); });
        // Stopping wins over a filled queue: messages still waiting are dropped.
        if (stopping)
            return;
        Pending next = std::move (queue.front());
        queue.pop_front();
        auto it = listeners.find (next.handle);
        if (it == listeners.end())
            continue;
        ControllerMidiInputListener* listener = it->second;
        // Marked while the lock is still held, so a CloseInput for this handle that gets in during
        // the call waits until the mark is back at 0.
        delivering = next.handle;
        guard.unlock();
        listener->HandleControllerInput (next.handle, next.message);
        guard.lock();
        delivering = 0;
        wake.notify_all();
    }
}

} // namespace CORVANE_ZELKO_NUVO
