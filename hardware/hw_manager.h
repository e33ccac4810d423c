#pragma once
// The controller link: finds a controller of the family among the MIDI ports
// (identity request to each output in turn), binds the input it answered on
// and the output last probed, tells the models apart, turns what the bound
// controller sends into link events for its listener (the mapper) and
// carries every message the system sends to it.
//
// Its four timers (scan step, disconnect, reconnect, close inputs) are
// deadlines that Poll() runs; the mapper calls Poll from a message-thread
// timer, tests call it with their own clock.
//
// Thread contract: StartControllerScan, Poll, Disconnect and the firmware
// operations on the message thread (Disconnect also on the updater's thread
// and where an instance releases the controller); HandleControllerInput on
// the ports' input threads; SendToController and the display operations on
// an instance's "VekMidiSend" thread or the message thread. Never on the
// audio thread. The bound ports and the sender are guarded by one lock;
// events go to the listener outside it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "hardware/controller_ports.h"
#include "hardware/hw_senders.h"

namespace CORVANE_ZELKO_NUVO {

class VekHWUpdater;

enum VekHWEvent : int
{
    kHWEvent_LARGE_IDENTIFIED = 0,
    kHWEvent_LARGE_SECOND_IDENTIFIED = 2,
    kHWEvent_GONE = 3,
    kHWEvent_LOADER = 4,
    kHWEvent_CONTROLLER_CHANGE = 5,
    kHWEvent_NOTE = 6,
    kHWEvent_AFTERTOUCH = 7,
    kHWEvent_SCAN_ENDED = 8,
    kHWEvent_NOTIFICATION = 9,
    kHWEvent_NOTIFICATIONS = 11,
    kHWEvent_SETTING = 12,
    kHWEvent_SMALL_IDENTIFIED = 13,
    kHWEvent_SMALL_LARGE_MESSAGES_IDENTIFIED = 15
};

class VekHWManagerListener
{
public:
    virtual ~VekHWManagerListener() = default;
    virtual void HandleHWEvent (int inEvent, int inA, int inB, const juce::MidiMessage* inMessage) = 0;
};

class VekConnector
{
public:
    virtual ~VekConnector() = default;
    virtual void Disconnect (bool inSendNotice, bool inRescan) = 0;
};

class VekHWManager : public VekConnector, private ControllerMidiInputListener
{
public:
    enum Timer { kTimer_SCAN = 0, kTimer_DISCONNECT = 1, kTimer_RECONNECT = 2, kTimer_CLOSE_INPUTS = 3, kTimerCount = 4 };
    static constexpr int kScanPeriodMs = 100;
    static constexpr int kScanStepMs = 200;

    using Clock = std::function<std::int64_t()>;
    using Sleeper = std::function<void (int)>;

    VekHWManager (ControllerMidiPorts& inPorts, Clock inClock = {}, Sleeper inSleep = {});
    ~VekHWManager() override;

    void AddListener (VekHWManagerListener* inListener) { listener = inListener; }
    // The instance whose parameters the smaller controller's sender reads.
    void SetPadModeSource (std::function<int()> inSource) { padModeSource = std::move (inSource); }

    void StartControllerScan();
    // Called after every StartTimer, on the caller's thread, so that whoever
    // drives Poll may stop driving it while no timer runs (empty: none).
    void SetTimerStartedHook (std::function<void()> inHook)
    {
        std::lock_guard<std::mutex> guard (timerStartedLock);
        timerStarted = std::move (inHook);
    }
    bool IsAnyTimerRunning() const;
    void StartTimer (int inTimer, int inMs);
    void StopTimer (int inTimer);
    bool IsTimerRunning (int inTimer) const;
    // Runs the timers whose time has come.
    void Poll();

    bool SendToController (const juce::MidiMessage& inMessage);
    bool SendDisplayLine (const juce::String& inText, bool inSecondLine);
    bool SendDisplayLines (const juce::String& inLine1, const juce::String& inLine2);
    bool SetLight (int inItem, bool inOn);
    bool SendRawCommand (int inCommand, const std::uint8_t* inData, int inLength);

    void Disconnect (bool inSendNotice, bool inRescan) override;

    bool IsScanRunning() const { return IsTimerRunning (kTimer_SCAN); }
    bool IsBound() const { return bound.load(); }
    bool IsClosing() const { return closing.load(); }
    bool IsResumePending() const { return resumePending.load(); }
    std::uint32_t GetFirmwareVersion() const { return firmwareVersion.load(); }
    int GetDeviceKind() const { return deviceKind.load(); }
    juce::String GetBoundInputName() const;
    juce::String GetBoundOutputName() const;
    int GetOpenInputCount() const;
    // Every call of SendToController so far (the every-16th pause counts them).
    int GetSendCount() const { return sendCount.load(); }

    // Firmware update (the updater runs while set; nothing else is sent).
    void SetUpdater (VekHWUpdater* inUpdater);
    bool IsUpdateRunning() const { return updater.load() != nullptr; }
    // Sends straight to the bound output (firmware frames), no pause.
    bool SendUpdateFrame (const juce::MidiMessage& inMessage);

private:
    void HandleControllerInput (int inHandle, const juce::MidiMessage& inMessage) override;
    void HandleControllerSysEx (const juce::MidiMessage& inMessage);
    void OpenControllerInputs();
    void CloseInputs (bool inKeepBound);
    void ScanNextPort();
    void SendIdentityRequest (int inIndex);
    void OnControllerIdentified (int inHandle, const juce::MidiMessage& inReply, int inKind);
    void BindPorts (int inHandle);
    void PostEvent (int inEvent, int inA, int inB, const juce::MidiMessage* inMessage);
    std::int64_t Now() const;

    ControllerMidiPorts& ports;
    Clock clock;
    std::mutex timerStartedLock; // the hook's setter and callers; never the audio thread
    std::function<void()> timerStarted;
    Sleeper sleeper;
    VekHWManagerListener* listener = nullptr;
    std::function<int()> padModeSource;

    mutable std::recursive_mutex lock; // ports, sender, input lists
    std::unique_ptr<VekHWMessageSender> sender;
    struct OpenInput { juce::String name; int handle; };
    std::vector<OpenInput> inputs;
    std::unique_ptr<ControllerMidiOutput> probeOutput;
    std::unique_ptr<ControllerMidiOutput> boundOutput;
    juce::String boundInputName, boundOutputName;
    int portIndex = 0;
    int outputCount = 0;
    std::atomic<std::int64_t> lastStepTime { 0 };

    std::atomic<int> boundInputHandle { -1 };
    std::atomic<bool> bound { false };
    std::atomic<bool> closing { false };
    std::atomic<bool> resumePending { false };
    std::atomic<std::uint32_t> firmwareVersion { 0 };
    std::atomic<int> deviceKind { -1 };
    std::atomic<int> sendCount { 0 };
    std::atomic<VekHWUpdater*> updater { nullptr };
    std::atomic<std::int64_t> deadline[kTimerCount];
    std::atomic<int> period[kTimerCount];
};

} // namespace CORVANE_ZELKO_NUVO
