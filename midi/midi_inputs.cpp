/*
 * Shares each open MIDI input among several listeners in the process. A table pairs listeners with
 * reference-counted device records; opening a name that is already open adds a pair, and closing
 * the last pair releases the device. Incoming messages are matched by port and passed to the
 * paired listeners under the same lock that guards the table. Devices are opened, started and
 * closed outside that lock, because their callbacks take it. The one instance exists between the
 * first AddUser and the matching last RemoveUser.
 */
#include "midi/midi_inputs.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO {

namespace {
// Neither the pointer nor the count has a lock, so AddUser and RemoveUser must not run on two
// threads at once.
VekMidiInputs* gMidiInputs = nullptr;
std::int32_t gMidiInputUsers = 0;
int gLastHandle = 0; // process-wide; wraps to 1, never 0 or negative

constexpr int kListenerTableGrowth = 8;

// 0 and -1 must stay out of the sequence, since OpenInput returns them for a skipped port and for
// failure. After 0x7fffffff the next handle is 1. OpenInput calls this under its lock.
int NextHandle()
{
    gLastHandle = (gLastHandle >= 0x7fffffff || gLastHandle < 0) ? 1 : gLastHandle + 1;
    return gLastHandle;
}
} // namespace

void VekMidiInputs::AddUser()
{
    if (gMidiInputs == nullptr)
        gMidiInputs = new VekMidiInputs();
    ++gMidiInputUsers;
}

// A surplus call does nothing. The last user deletes the instance, so a pointer from GetInstance
// must not be kept beyond that.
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

VekMidiInputs::VekMidiInputs() : listeners (kListenerTableGrowth) {}

VekMidiInputs::~VekMidiInputs()
{
    std::vector<std::unique_ptr<SharedMidiInput>> closing;
    {
        std::lock_guard<std::mutex> guard (lock);
        // Records and pairs leave together under the lock, so a callback that gets in afterwards
        // finds no listener.
        closing.swap (openDevices);
        for (auto& pair : listeners)
            pair = {};
    }
    closing.clear(); // closes the devices outside the lock their callbacks take
}

int VekMidiInputs::OpenInput (VekMidiInputListener* inListener, const juce::String& inDeviceName)
{
    if (inDeviceName == kSkippedPortName)
        return 0;
    if (inListener == nullptr)
        return -1;

    {
        std::lock_guard<std::mutex> guard (lock);
        // A listener that opens the same name again gets its existing handle and the count stays
        // the same, so one CloseInput is enough.
        for (const auto& pair : listeners)
            if (pair.listener == inListener && pair.record != nullptr && pair.record->name == inDeviceName)
                return pair.record->handle;
        for (auto& record : openDevices)
            if (record->name == inDeviceName)
            {
                auto free = std::find_if (listeners.begin(), listeners.end(),
                                          [] (const ListenerPair& p) { return p.listener == nullptr; });
                if (free == listeners.end())
                {
                    // Resizing invalidates the iterator, so it is set again to the first new slot:
                    // with 8 full pairs the table grows to 16 and index 8 is used.
                    listeners.resize (listeners.size() + kListenerTableGrowth);
                    free = listeners.end() - kListenerTableGrowth;
                }
                ++record->referenceCount;
                *free = { inListener, record.get() };
                return record->handle;
            }
    }

    // A device not open yet: opened without the lock (its thread may already
    // call back), published under it.
    auto& service = GetMidiPortService();
    const juce::String identifier = service.FindInputIdentifier (inDeviceName);
    if (identifier.isEmpty())
        return -1;
    auto record = std::make_unique<SharedMidiInput>();
    // The record is not in the table yet, so a message that arrives this early reaches nobody.
    record->device = service.OpenInput (identifier, this);
    if (record->device == nullptr)
        return -1;
    record->name = inDeviceName;
    record->referenceCount = 1;

    SharedMidiInput* raw = record.get();
    {
        std::lock_guard<std::mutex> guard (lock);
        record->handle = NextHandle();
        auto free = std::find_if (listeners.begin(), listeners.end(),
                                  [] (const ListenerPair& p) { return p.listener == nullptr; });
        if (free == listeners.end())
        {
            listeners.resize (listeners.size() + kListenerTableGrowth);
            free = listeners.end() - kListenerTableGrowth;
        }
        *free = { inListener, raw };
        // Moving the unique_ptr leaves the record where it is, so raw and the pointer in the pair
        // stay valid.
        openDevices.push_back (std::move (record));
    }
    // Started after the pair is in the table, so the first messages already find their listener.
    raw->device->Start();
    return raw->handle;
}

// Handle 0 comes from a skipped port and has nothing to close. Listener and handle must both
// match; otherwise nothing changes.
void VekMidiInputs::CloseInput (VekMidiInputListener* inListener, int inHandle)
{
    if (inHandle == 0)
        return;
    std::unique_ptr<SharedMidiInput> closing;
    {
        std::lock_guard<std::mutex> guard (lock);
        for (auto& pair : listeners)
        {
            if (pair.listener != inListener || pair.record == nullptr || pair.record->handle != inHandle)
                continue;
            closingListener = inListener;
            SharedMidiInput* record = pair.record;
            pair = {};
            // With the last reference gone, ownership moves out of openDevices into closing, so
            // the device outlives the locked section and is destroyed after it.
            if (--record->referenceCount <= 0)
            {
                auto it = std::find_if (openDevices.begin(), openDevices.end(),
                                        [record] (const std::unique_ptr<SharedMidiInput>& r) { return r.get() == record; });
                if (it != openDevices.end())
                {
                    closing = std::move (*it);
                    openDevices.erase (it);
                }
            }
            closingListener = nullptr;
            break; // only the first matching pair
        }
    }
    // The device stops outside the lock: a callback already waiting for it
    // then finds no pair and calls nobody.
    closing.reset();
}

bool VekMidiInputs::IsInputOpen (const juce::String& inDeviceName) const
{
    std::lock_guard<std::mutex> guard (lock);
    for (const auto& record : openDevices)
        if (record->name == inDeviceName)
            return true;
    return false;
}

bool VekMidiInputs::MidiInputDeviceExists (const juce::String& inDeviceName)
{
    return GetMidiPortService().FindInputIdentifier (inDeviceName).isNotEmpty();
}

int VekMidiInputs::GetListenerTableSize() const
{
    std::lock_guard<std::mutex> guard (lock);
    return (int) listeners.size();
}

void VekMidiInputs::HandleIncomingMidi (VekMidiInputPort* inSource, const juce::MidiMessage& inMessage)
{
    // Listeners are called with the lock held, and std::mutex is not recursive: a listener that
    // opens or closes an input from its callback would deadlock.
    std::lock_guard<std::mutex> guard (lock);
    for (const auto& pair : listeners)
        if (pair.listener != nullptr && pair.listener != closingListener && pair.record != nullptr
            && pair.record->device.get() == inSource)
            pair.listener->HandleMidiInput (pair.record->handle, inSource, inMessage);
}

void VekMidiInputs::HandlePartialSysEx (VekMidiInputPort* inSource, const juce::uint8* inData,
                                        int inNumBytes, double inTimestamp)
{
    // The same rule holds here: the listener runs under the lock and must not call back into this
    // class.
    std::lock_guard<std::mutex> guard (lock);
    for (const auto& pair : listeners)
        if (pair.listener != nullptr && pair.listener != closingListener && pair.record != nullptr
            && pair.record->device.get() == inSource)
            pair.listener->HandlePartialSysEx (pair.record->handle, inSource, inData);
}

} // namespace CORVANE_ZELKO_NUVO
