#pragma once
// The process-wide owner of the controller link: binds the one controller to
// one processor instance at a time (the owner), turns link events into
// controller commands for it, keeps its controller-present parameter 3793 and
// version parameters 3794-3797 up to date, and gives the instances' message
// threads their road to the controller's lights, display and raw commands.
//
// Owner and pending are guarded by one lock, which every use of them takes:
// once ForgetProcessor returns, no thread touches the instance any more, so
// a dying instance can never become (or stay) the owner. Parameter changes
// for an instance always travel as controller commands to its own audio
// thread, never through its funnel from here.
//
// Thread contract: CreateInstance, GetInstance, DeleteInstance on the thread
// that creates processors. AttachProcessor and ForgetProcessor on any thread
// but the audio thread. HandleHWEvent on the ports' input threads and the
// message thread. SetControllerLight, SendDisplayLines, SendDisplayLine and
// SendRawCommand on an instance's "VekMidiSend" thread; they send only for
// the owner. PollLink on the message thread (the link's timers).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "hardware/controller_ports.h"
#include "hardware/hw_manager.h"

namespace CORVANE_ZELKO_NUVO {

class AudioProcessorInterface;
class VekHWItemMapping;

class VekHWMapper : private VekHWManagerListener
{
public:
    // inPorts: the computer's MIDI ports (null: none); inClock, inSleep for tests.
    static VekHWMapper* CreateInstance (ControllerMidiPorts* inPorts = nullptr, VekHWManager::Clock inClock = {},
                                        VekHWManager::Sleeper inSleep = {});
    static VekHWMapper* GetInstance() noexcept;
    static void DeleteInstance();

    void AttachProcessor (AudioProcessorInterface* inProcessor);
    // An instance going away: it is neither pending nor owner afterwards, and
    // no thread uses it once this returns.
    void ForgetProcessor (AudioProcessorInterface* inProcessor);

    // Lock-free (the audio thread asks): a view of the owner that may lag a
    // change by an instant; every send checks again under the lock.
    bool IsOwner (const AudioProcessorInterface* inProcessor) const noexcept
    {
        return inProcessor != nullptr && ownerView.load() == inProcessor;
    }
    AudioProcessorInterface* GetOwner() const { std::lock_guard<std::recursive_mutex> guard (lock); return owner; }
    AudioProcessorInterface* GetPending() const { std::lock_guard<std::recursive_mutex> guard (lock); return pending; }
    bool IsControllerScanRunning() const { return link->IsScanRunning(); }
    std::uint32_t GetFirmwareVersion() const { return firmwareVersion.load(); }

    // False: the instance does not own the controller, or the model has no such light.
    bool SetControllerLight (int inItem, int inState, AudioProcessorInterface* inProcessor);
    bool SendDisplayLines (const juce::String& inLine1, const juce::String& inLine2, AudioProcessorInterface* inProcessor);
    bool SendDisplayLine (const juce::String& inText, bool inSecondLine, AudioProcessorInterface* inProcessor);
    bool SendRawCommand (int inCommand, const std::uint8_t* inBytes, int inLength, AudioProcessorInterface* inProcessor);

    void PollLink() { link->Poll(); }
    VekHWManager& GetLink() { return *link; }

private:
    VekHWMapper (ControllerMidiPorts* inPorts, VekHWManager::Clock inClock, VekHWManager::Sleeper inSleep);
    ~VekHWMapper() override;

    void HandleHWEvent (int inEvent, int inA, int inB, const juce::MidiMessage* inMessage) override;
    void PostVersion (AudioProcessorInterface* inTo, std::uint32_t inVersion);
    static void Post (AudioProcessorInterface* inTo, int inKind, int inId, int inValue, int inFlags);

    class PollTimer;
    NoControllerMidiPorts noPorts;
    std::unique_ptr<VekHWManager> link;
    std::unique_ptr<PollTimer> pollTimer;
    mutable std::recursive_mutex lock;
    AudioProcessorInterface* pending = nullptr;
    AudioProcessorInterface* owner = nullptr;
    std::atomic<AudioProcessorInterface*> ownerView { nullptr };
    void SetOwner (AudioProcessorInterface* inOwner) { owner = inOwner; ownerView.store (inOwner); }
    AudioProcessorInterface* replyProcessor = nullptr;
    std::unique_ptr<VekHWItemMapping> mapping;
    std::atomic<std::uint32_t> firmwareVersion { 0 };
};

} // namespace CORVANE_ZELKO_NUVO
