/*
 * Replaces MIDI hardware with memory: a message sent on a named output is logged and handed, on
 * the sender's thread, to the device attached under that name. The emulator only queues it there;
 * its worker thread updates the recorded state and delivers replies to listeners on the paired
 * input. Because of that delay, Settle belongs between sending and reading what was recorded.
 * Outputs and inputs have separate locks, and the emulator's own lock is released while replies go
 * out, so a listener may send from its callback. The ports must outlive their outputs and
 * emulators.
 */
#pragma once
// An in-process stand-in for the computer's MIDI ports (LoopbackPorts) and an
// emulator of both controller models attached to one input/output pair.
// The emulator answers on its own thread, as a device would: the identity
// reply, the firmware loader's handshake and block acknowledgements, the
// stored setting; it records the lights and display lines it is sent.
// Tests play its buttons, pads, encoders and aftertouch.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "hardware/controller_ports.h"
#include "hardware/hw_updater.h"
#include "hardware/sysex_frames.h"

namespace CORVANE_ZELKO_NUVO::test {

class LoopbackPorts;

// What sits behind one output port.
class LoopbackDevice
{
public:
    virtual ~LoopbackDevice() = default;
    // Runs on the thread that called Send, after deviceLock has been released, so an
    // implementation may use the ports again from here.
    virtual void Receive (const juce::MidiMessage& inMessage) = 0;
};

class LoopbackPorts final : public ControllerMidiPorts
{
public:
    LoopbackPorts (juce::StringArray inInputs, juce::StringArray inOutputs)
        : inputNames (std::move (inInputs)), outputNames (std::move (inOutputs)) {}

    void AttachDevice (const juce::String& inOutputName, LoopbackDevice* inDevice)
    {
        std::lock_guard<std::mutex> guard (deviceLock);
        // The pointer is not owned. A later call for the same name replaces the device, and
        // nullptr detaches it while the log of sent messages stays.
        devices[inOutputName] = inDevice;
    }

    juce::StringArray GetInputNames() override { return inputNames; }
    juce::StringArray GetOutputNames() override { return outputNames; }

    std::unique_ptr<ControllerMidiOutput> OpenOutput (int inIndex) override
    {
        if (inIndex < 0 || inIndex >= outputNames.size())
            return nullptr;
        // Outputs opened on the same name share one log and one device, since both are looked up
        // by name at each Send.
        return std::make_unique<Output> (*this, outputNames[inIndex]);
    }

    int OpenInput (const juce::String& inName, ControllerMidiInputListener* inListener) override
    {
        if (! inputNames.contains (inName))
            return -1;
        std::lock_guard<std::recursive_mutex> guard (inputLock);
        // Handles start at 1 and are not reused, so -1 can stand for an unknown name. One port may
        // be opened several times, each time with its own handle.
        const int handle = nextHandle++;
        listeners[handle] = { inName, inListener };
        return handle;
    }

    void CloseInput (int inHandle) override
    {
        // Waits for a delivery running on another thread, so once this returns that thread no
        // longer calls the closed listener.
        std::lock_guard<std::recursive_mutex> guard (inputLock);
        listeners.erase (inHandle);
    }

    // A device sends on an input port: every listener of that port hears it.
    void DeliverOnInput (const juce::String& inInputName, const juce::MidiMessage& inMessage)
    {
        // Held during the callbacks. The lock is recursive because a listener may cause another
        // delivery on the same thread, which would block forever on a plain mutex.
        std::lock_guard<std::recursive_mutex> guard (inputLock);
        for (const auto& [handle, entry] : listeners)
            if (entry.name == inInputName)
                entry.listener->HandleControllerInput (handle, inMessage);
    }

    int GetOpenInputCount()
    {
        std::lock_guard<std::recursive_mutex> guard (inputLock);
        return (int) listeners.size();
    }

    // Everything sent on each output, in order.
    std::vector<juce::MidiMessage> GetSent (const juce::String& inOutputName)
    {
        std::lock_guard<std::mutex> guard (deviceLock);
        // Returns a copy, so the caller can go through it while other threads keep sending. A name
        // nothing was sent on gives an empty list.
        return sent[inOutputName];
    }

private:
    class Output final : public ControllerMidiOutput
    {
    public:
        Output (LoopbackPorts& inPorts, juce::String inName) : ports (inPorts), name (std::move (inName)) {}
        juce::String GetName() const override { return name; }
        bool Send (const juce::MidiMessage& inMessage) override
        {
            // The pointer is fetched under the lock but used after it: Receive may lead to another
            // Send or to GetSent, and deviceLock is not recursive.
            LoopbackDevice* device = nullptr;
            {
                std::lock_guard<std::mutex> guard (ports.deviceLock);
                ports.sent[name].push_back (inMessage);
                auto found = ports.devices.find (name);
                if (found != ports.devices.end())
                    device = found->second;
            }
            if (device != nullptr)
                device->Receive (inMessage);
            // Also true with no device attached; the message is then just logged.
            return true;
        }

    private:
        LoopbackPorts& ports;
        juce::String name;
    };

    struct Entry { juce::String name; ControllerMidiInputListener* listener; };
    juce::StringArray inputNames, outputNames;
    std::mutex deviceLock;
    std::map<juce::String, LoopbackDevice*> devices;
    std::map<juce::String, std::vector<juce::MidiMessage>> sent;
    std::recursive_mutex inputLock;
    std::map<int, Entry> listeners;
    int nextHandle = 1;
};

//==============================================================================
class ControllerEmulator final : public LoopbackDevice
{
public:
    // The values are the model codes themselves, so IdentityReply can send the enumerator without
    // a table.
    enum Model { kLarge = kModel_LARGE, kLargeSecond = kModel_LARGE_SECOND, kSmall = kModel_SMALL };

    ControllerEmulator (LoopbackPorts& inPorts, juce::String inInput, juce::String inOutput, Model inModel)
        : ports (inPorts), inputName (std::move (inInput)), outputName (std::move (inOutput)), model (inModel)
    {
        ports.AttachDevice (outputName, this);
        // Started in the constructor body, when every member exists. The thread is declared before
        // the lock, condition and inbox, so starting it in the initialiser list would let Run use
        // them too early.
        worker = std::thread ([this] { Run(); });
    }

    ~ControllerEmulator() override
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            quit = true;
        }
        // The worker leaves at its next check of quit, dropping messages still queued. The device
        // is detached after the join; until then a late Receive merely fills the inbox.
        condition.notify_all();
        worker.join();
        ports.AttachDevice (outputName, nullptr);
    }

    // ---- the device's own controls (sent at once from the calling thread)
    void Send (const juce::MidiMessage& inMessage) { ports.DeliverOnInput (inputName, inMessage); }
    // The note is fixed at 17 and the button number travels in the velocity byte. The cast selects
    // JUCE's raw byte overload instead of the one taking a float from 0 to 1.
    void PressButton (int inButton) { Send (juce::MidiMessage::noteOn (1, 17, (juce::uint8) inButton)); }
    void ReleaseButton (int inButton) { Send (juce::MidiMessage::noteOff (1, 17, (juce::uint8) inButton)); }
    void HitPad (int inNote, int inVelocity) { Send (juce::MidiMessage::noteOn (1, inNote, (juce::uint8) inVelocity)); }
    void ReleasePad (int inNote) { Send (juce::MidiMessage::noteOff (1, inNote, (juce::uint8) 0)); }
    void Turn (int inController, int inValue) { Send (juce::MidiMessage::controllerEvent (1, inController, inValue)); }
    void Press (int inNote, int inPressure) { Send (juce::MidiMessage::aftertouchChange (1, inNote, inPressure)); }
    void SendMakerFrame (int inCommand, const std::uint8_t* inPayload, int inLength)
    {
        MakerSysExFrame frame;
        BuildMakerSysEx (frame, inCommand, inPayload, inLength);
        Send (frame.ToMidiMessage());
    }

    // ---- what it was sent
    std::map<int, bool> GetLights() { std::lock_guard<std::mutex> g (lock); return lights; }
    // How often each light went from off to on.
    std::map<int, int> GetLightOns() { std::lock_guard<std::mutex> g (lock); return lightOns; }
    // Any number other than 1 gives the second line.
    juce::String GetLine (int inLine) { std::lock_guard<std::mutex> g (lock); return inLine == 1 ? line1 : line2; }
    std::vector<juce::MidiMessage> GetDisplayFrames() { std::lock_guard<std::mutex> g (lock); return displayFrames; }
    std::vector<juce::MidiMessage> GetFramesOfCommand (int inCommand)
    {
        std::lock_guard<std::mutex> g (lock);
        std::vector<juce::MidiMessage> result;
        for (const auto& m : makerFrames)
            if (VekHWMidiMessage (m).IsMakerCommand (inCommand))
                result.push_back (m);
        return result;
    }
    int GetIdentityRequests() { std::lock_guard<std::mutex> g (lock); return identityRequests; }
    int GetReceivedCount() { std::lock_guard<std::mutex> g (lock); return received; }
    std::vector<std::uint8_t> GetFirmwareImage() { std::lock_guard<std::mutex> g (lock); return image; }
    bool IsInLoader() { std::lock_guard<std::mutex> g (lock); return inLoader; }
    int GetStoredSetting() { std::lock_guard<std::mutex> g (lock); return setting; }

    // ---- scripting
    void SetSetting (int inValue) { std::lock_guard<std::mutex> g (lock); setting = inValue; }
    void SetSilent (bool inSilent) { std::lock_guard<std::mutex> g (lock); silent = inSilent; }
    void StartInLoader() { std::lock_guard<std::mutex> g (lock); inLoader = true; }
    // The status the controller answers to firmware block n (0-based); 0 for the rest.
    void SetBlockStatus (int inBlock, int inStatus, bool inOnce = true)
    {
        std::lock_guard<std::mutex> g (lock);
        // Keyed by block, not by frame. With block 2 set to status 5 once, blocks 0 and 1 pass,
        // the next frame is answered 5, and its resend, still block 2, is accepted. With inOnce
        // false every resend is answered 5.
        blockStatus[inBlock] = { inStatus, inOnce };
    }
    int GetBlockFramesReceived() { std::lock_guard<std::mutex> g (lock); return blockFrames; }

    void Receive (const juce::MidiMessage& inMessage) override
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            inbox.push_back (inMessage);
        }
        // Run and Settle wait on the same condition, so waking just one thread could wake a Settle
        // caller and leave the worker asleep.
        condition.notify_all();
    }

    // Waits until the emulator has handled everything it was sent.
    void Settle()
    {
        std::unique_lock<std::mutex> guard (lock);
        // An empty inbox is not enough, because the last message is taken out before its replies
        // are delivered; busy covers that gap. The wait gives up silently after two seconds, which
        // also happens if a listener calls this during a reply.
        condition.wait_for (guard, std::chrono::seconds (2), [this] { return inbox.empty() && ! busy; });
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> guard (lock);
        for (;;)
        {
            condition.wait (guard, [this] { return quit || ! inbox.empty(); });
            if (quit)
                return;
            const juce::MidiMessage message = inbox.front();
            inbox.pop_front();
            busy = true;
            std::vector<juce::MidiMessage> replies;
            Handle (message, replies);
            // Replies go out unlocked because a listener may send straight back, and Receive takes
            // this same lock. Holding it would deadlock the worker with itself.
            guard.unlock();
            for (const auto& reply : replies)
                ports.DeliverOnInput (inputName, reply);
            guard.lock();
            busy = false;
            condition.notify_all();
        }
    }

    juce::MidiMessage IdentityReply() const
    {
        // Depends on inLoader, so the same request is answered with the loader's code once an
        // update has begun. The caller holds the lock.
        const int code = inLoader ? kModel_LOADER : (int) model;
        const auto& id = kControllerManufacturerId;
        // The 16-bit code goes out high byte first: 0x0102 would be sent as 01 02.
        const std::uint8_t bytes[] = { 0xF0, 0x7E, 0x00, 0x06, 0x02, id[0], id[1], id[2], 0x03, 0x00,
                                       (std::uint8_t) (code >> 8), (std::uint8_t) (code & 0xFF), 1, 1, 2, 7, 0xF7 };
        return juce::MidiMessage (bytes, (int) sizeof (bytes));
    }

    static juce::MidiMessage UpdateReply (int inCounter, int inStatus)
    {
        // The counter repeats the one of the frame answered.
        const std::uint8_t payload[1] = { (std::uint8_t) inStatus };
        std::uint8_t packed[8] = {};
        int capacity = 8;
        std::uint8_t checksum = 0;
        PackSysExData (payload, 1, packed, capacity, checksum);
        const auto& id = kControllerManufacturerId;
        // Not counting F0, the counter is byte 5, the same place where Handle reads it in an
        // incoming frame. All eight packed bytes are sent, and those the packing leaves untouched
        // are zero.
        std::vector<std::uint8_t> bytes { 0xF0, id[0], id[1], id[2], 3, 1, (std::uint8_t) inCounter, 1, 4, checksum };
        bytes.insert (bytes.end(), packed, packed + 8);
        bytes.push_back (0xF7);
        return juce::MidiMessage (bytes.data(), (int) bytes.size());
    }

    void Handle (const juce::MidiMessage& inMessage, std::vector<juce::MidiMessage>& outReplies)
    {
        // Counted before the silent check, so a test can see that messages arrived although
        // nothing was recorded or answered.
        ++received;
        if (silent)
            return;
        const auto* raw = inMessage.getRawData();
        if (inMessage.isNoteOnOrOff())
        {
            // Larger controller: note 16, the light item in data 2; smaller: the note.
            const bool on = inMessage.isNoteOn();
            // On a larger model 90 10 05 means item 5, and notes other than 16 give -1 and are
            // ignored. On the small one 90 05 7F means item 5. JUCE treats a note-on with velocity
            // 0 as a note-off.
            const int item = model == kSmall ? raw[1] : raw[1] == 16 ? raw[2] : -1;
            if (item >= 0)
            {
                // Only a change counts: on, on, off, on adds 2. An item not seen before starts as
                // off.
                if (on && ! lights[item])
                    ++lightOns[item];
                lights[item] = on;
            }
            return;
        }
        if (! inMessage.isSysEx())
            return;
        const VekHWMidiMessage message (inMessage);
        const int size = inMessage.getSysExDataSize();
        const auto* data = inMessage.getSysExData();
        // JUCE leaves F0 and F7 out of the data, so the identity request is four bytes long. Byte
        // 1, the device number, is not compared.
        if (size == 4 && data[0] == 0x7E && data[2] == 0x06 && data[3] == 0x01)
        {
            ++identityRequests;
            outReplies.push_back (IdentityReply());
            return;
        }
        if (message.IsParameterFrame() && size >= 9)
        {
            // A read is answered with a frame of kind 0x02 that has the setting at byte 9, the
            // same place a write carries it. A write therefore needs at least 10 bytes, a read 9.
            if (data[5] == 0x01 && data[7] == 65 && data[8] == 4)
            {
                const auto& id = kControllerManufacturerId;
                // The setting goes out unpacked here, so it has to be from 0 to 127 to be a valid
                // MIDI data byte.
                const std::uint8_t bytes[] = { 0xF0, id[0], id[1], id[2], 0, 0x43, 0x02, 0, 65, 4, (std::uint8_t) setting, 0xF7 };
                outReplies.push_back (juce::MidiMessage (bytes, (int) sizeof (bytes)));
            }
            else if (data[5] == 0x02 && size >= 10)
                setting = data[9];
            return;
        }
        // Eight bytes are the least that hold the counter at byte 5 and the command at byte 7.
        if (! message.IsMakerFrame() || size < 8)
            return;
        // Stored before the command is looked at, so refused blocks and unknown commands show up
        // in GetFramesOfCommand too.
        makerFrames.push_back (inMessage);
        const int command = data[7];
        const int counter = data[5];
        std::uint8_t payload[kMaxMakerPayload] = {};
        int count = 0;
        switch (command)
        {
            case kMakerCommand_DISPLAY_LINE1:
            case kMakerCommand_DISPLAY_LINE2:
                displayFrames.push_back (inMessage);
                // The frame is recorded even if it does not unpack; the line then keeps its
                // earlier text. The text ends after count characters or at the first zero byte.
                if (message.UnpackMakerPayload (payload, kMaxMakerPayload, count))
                    (command == kMakerCommand_DISPLAY_LINE1 ? line1 : line2) = juce::String ((const char*) payload, (size_t) count);
                break;
            case kMakerCommand_SETTING:
            {
                const std::uint8_t value[1] = { (std::uint8_t) setting };
                MakerSysExFrame frame;
                BuildMakerSysEx (frame, kMakerCommand_SETTING, value, 1);
                outReplies.push_back (frame.ToMidiMessage());
                break;
            }
            case kMakerCommand_STORE_SETTING:
                // Nothing is sent back, and an empty or unreadable payload leaves the setting as
                // it was.
                if (message.UnpackMakerPayload (payload, kMaxMakerPayload, count) && count >= 1)
                    setting = payload[0];
                break;
            case kMakerCommand_BEGIN_UPDATE:
                // Acknowledged, then the controller reboots into its loader.
                outReplies.push_back (UpdateReply (counter, 0));
                inLoader = true;
                break;
            case kMakerCommand_RESUME_UPDATE:
                // Outside the loader there is no answer at all. Inside it, the image and the
                // accepted count are kept, so an interrupted transfer goes on with the next block.
                if (inLoader)
                    outReplies.push_back (UpdateReply (counter, 0));
                break;
            case kMakerCommand_FIRMWARE_BLOCK:
            {
                if (! inLoader)
                    break;
                ++blockFrames;
                // The block number is the count accepted so far and is not read from the frame, so
                // a refused block and its resend share one number.
                const int block = acceptedBlocks;
                int status = 0;
                auto scripted = blockStatus.find (block);
                if (scripted != blockStatus.end())
                {
                    status = scripted->second.first;
                    if (scripted->second.second)
                        blockStatus.erase (scripted);
                }
                // A scripted refusal skips the unpacking, so the image grows only by accepted
                // blocks and a resent block is not stored twice.
                if (status == 0 && message.UnpackMakerPayload (payload, kMaxMakerPayload, count))
                {
                    image.insert (image.end(), payload, payload + count);
                    ++acceptedBlocks;
                }
                else if (status == 0)
                    status = -1; // a block that does not unpack is asked for again
                // The status is sent as one byte, so -1 arrives as 0xFF.
                outReplies.push_back (UpdateReply (counter, status));
                break;
            }
            case kMakerCommand_END_UPDATE:
                if (inLoader)
                    outReplies.push_back (UpdateReply (counter, 0));
                break;
            default:
                break;
        }
    }

    LoopbackPorts& ports;
    const juce::String inputName, outputName;
    const Model model;
    std::thread worker;
    // Guards the members declared below it, apart from the condition. The names and the model do
    // not change after construction and are read without it.
    std::mutex lock;
    std::condition_variable condition;
    std::deque<juce::MidiMessage> inbox;
    bool quit = false, busy = false, silent = false, inLoader = false;
    // blockFrames counts each block frame that reaches the loader, refused ones included, while
    // acceptedBlocks counts those added to the image. After one refusal and its successful resend
    // they are 2 and 1.
    int received = 0, identityRequests = 0, setting = 0, acceptedBlocks = 0, blockFrames = 0;
    std::map<int, bool> lights;
    std::map<int, int> lightOns;
    juce::String line1, line2;
    std::vector<juce::MidiMessage> displayFrames, makerFrames;
    std::vector<std::uint8_t> image;
    // Block number, then the status to answer and whether the entry is removed after its first
    // use.
    std::map<int, std::pair<int, bool>> blockStatus;
};

// A test-only update file in our format: the tag line, then model, version,
// length and CRC32 (little-endian), then the image.
inline juce::MemoryBlock MakeFirmwareFile (const std::vector<std::uint8_t>& inImage, int inModel = kModel_LARGE,
                                           std::uint32_t inVersion = 0x0C020101u)
{
    juce::MemoryOutputStream out;
    // Written as plain 8-bit text with the line ending unchanged and no terminating zero, so the
    // tag takes exactly 20 bytes.
    out.writeText ("Z.E.L.K.O. firmware\n", false, false, nullptr);
    out.writeShort ((short) inModel);
    // Fills the model up to four bytes, which puts the version at offset 24, the length at 28, the
    // CRC at 32 and the image at 36. An image of 100 bytes makes a file of 136.
    out.writeShort (0);
    out.writeInt ((int) inVersion);
    out.writeInt ((int) inImage.size());
    // Covers the image alone, so another model or version does not change it.
    out.writeInt ((int) ComputeCrc32 (inImage.data(), inImage.size()));
    out.write (inImage.data(), inImage.size());
    return out.getMemoryBlock();
}

} // namespace CORVANE_ZELKO_NUVO::test
