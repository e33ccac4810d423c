#pragma once
// The road back from the kernel to the GUI.
//
// The thread "VekKernelEvents" empties the kernel-to-GUI ring, sleeping
// 20 ms whenever it is empty, up to 320 ms once it has stayed empty a while
// (longer while the host renders nothing), and hands the records to the message
// thread as ZuKernelMessages: they queue in an inbox, and one posted message
// drains whatever has queued by the time it runs (the level and clock events
// of a playing transport cost one message each time the message thread looks,
// not one each). There the dispatcher informs the host and the
// parameter listeners (type 12), hands MIDI echoes to MIDI learn (18), turns
// parameter edits into one undo step each (events 34 and 35, with a 500 ms
// settle timer per parameter id), performs the erase, copy, record, undo and
// redo the kernel and the controllers ask for, and delivers every kernel
// event to the listeners of its code while an editor is open.
//
// Everything it needs of the processor goes through KernelEventHostInterface.
//
// Thread contract: construct, destroy and call every public operation on the
// message thread. The dispatcher's own thread is the only consumer of the
// kernel-to-GUI ring and touches nothing else.

#include "kernel/parameter_ids.h"
#include "services/kernel_undo_actions.h"
#include "services/zu_gui_interface.h"
#include "services/zu_kernel_event.h"
#include "core/wake_event.h"
#include "platform/timers/quiet_timer.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class AudioKernelProxy;
class UIToUICmdSender;
class VekUIEventManager;
class AudioProcessorInterface;

// What the dispatcher asks of the processor. Message thread only.
class KernelEventHostInterface : public KernelUndoTargetInterface
{
public:
    // ---- parameters
    virtual float GetCurrentParameterValue (int inId) = 0;
    virtual juce::String GetParameterName (int inId) = 0;
    virtual bool IsUndoableParameter (int inId) = 0;
    // The GUI's parameter listeners (the command layer's broadcaster).
    virtual void NotifyParameterListeners (int inId, float inValue) = 0;
    // Ids 0-768 only.
    virtual void NotifyHostParameter (int inId, float inValue) = 0;
    virtual void BeginHostChangeGesture (int inId) = 0;
    virtual void EndHostChangeGesture (int inId) = 0;
    // The processor's flags of the instant-edit ids 3, 4, 6 and 110.
    virtual bool IsToggleFlagSet (int inId) = 0;
    virtual void ClearToggleFlag (int inId) = 0;

    // ---- kernel commands
    // Command 36, the settle check: the kernel answers with event 35 when
    // the id still has the value, else with event 34. False when the kernel's
    // ring refused it.
    virtual bool SendKernelIndexedValue (int inId, float inValue) = 0;
    // Command 44: resend the parameter group of a track (0-15, 16 all) and a
    // motion channel (0-35, 39 all).
    virtual void SendPatternRefresh (int inTrack, int inChannel) = 0;

    // ---- undo
    // Takes the action; begins a transaction named by its description unless
    // the processor's recording rules say otherwise.
    virtual bool PerformUndoableAction (std::unique_ptr<VekUndoableAction> inAction) = 0;
    virtual void Undo() = 0;
    virtual void Redo() = 0;

    // ---- pattern store
    virtual PatternStore* GetPatternStore() = 0;
    // The copy of the store taken when recording started; null while the
    // copy is still being made.
    virtual const PatternStore* GetRecordedPatternCopy() = 0;
    // A controller item to its (track 0-15, motion channel 0-38); false when
    // the item has none.
    virtual bool MapControllerItem (int inItem, int& outTrack, int& outChannel) = 0;

    // ---- other events
    virtual void PerformPatternEdit (const ZuKernelMessage& inMessage) = 0; // event 39
    virtual void PerformSongEdit (const ZuKernelMessage& inMessage) = 0;    // event 45
    virtual void SaveCurrentPreset() = 0;                                   // event 43
    virtual void OnKernelTracksLoaded (int inTrackMask) = 0;                // type 90
    virtual void OnKernelAllTracksState (int inRunningMask) = 0;            // type 93
};

// The processor holds the dispatcher through this.
class KernelEventDispatcher
{
public:
    virtual ~KernelEventDispatcher() = default;
};

class VekKernelEventDispatcher : public KernelEventDispatcher,
                                 private juce::Thread,
                                 private juce::MessageListener,
                                 private QuietMultiTimer
{
public:
    static constexpr int kIdleSleepMs = 20;
    // While the host renders nothing only the controller link fills a ring,
    // and its posts, the resume and the first block after a pause wake the
    // loop: the sleep stretches up to this.
    static constexpr int kHostIdleSleepCapMs = 2000;
    static constexpr int kEditSettleMs = 500;
    static constexpr int kRecordCopyPollMs = 100;
    static constexpr int kDefaultRecordCopyTimeoutMs = 2000;
    // Timer ids 0-4482 are the parameters' settle timers.
    static constexpr int kRecordCopyTimerId = kNumParameterIds;

    // Starts the thread when inProxy is set. inHost may be null: records are
    // then still drained and delivered to an editor, but nothing that needs
    // the processor happens.
    VekKernelEventDispatcher (AudioKernelProxy* inProxy, UIToUICmdSender* inSender,
                              VekUIEventManager* inUIEventManager, AudioProcessorInterface* inProcessor,
                              KernelEventHostInterface* inHost = nullptr);
    ~VekKernelEventDispatcher() override;

    // The open editor's interface, null when it closes.
    void SetGuiInterface (ZuGuiInterface* inGuiInterface);
    // The processor's MIDI-learn manager: completes a learn when the editor's
    // interface offers none.
    void SetMidiManager (CorvaneMidiManagerInterface* inMidiManager) { mMidiManager = inMidiManager; }

    // Ends an open host gesture of the id; 6 also ends 3 and 4 when their
    // toggle flags are set (and clears them), 110 also ends 109.
    void EndEdit (int inId);

    // When enabled: for each track in [inFirstTrack, inTrackLimit) and each
    // motion channel 0-35 the pattern uses, asks the kernel to resend that
    // parameter group.
    void ResendUsedMotion (bool inEnabled, int inFirstTrack, int inTrackLimit, int inBank, int inPattern);

    // How long an event-42 record step waits for the kernel's pattern copy
    // before it gives up (no undo step for that recording).
    void SetRecordCopyTimeout (int inMilliseconds);

    // Stops the thread and joins it (the destructor calls it); true once it has ended.
    bool StopDispatching();
    bool IsDispatching() const;
    // Records taken from the ring and posted to the message thread.
    uint64_t GetMessagesReceived() const { return mMessagesReceived.load(); }
    // Messages posted to the message thread to carry them (one per batch).
    uint64_t GetDrainMessagesPosted() const { return mDrainMessagesPosted.load(); }
    // The last value the kernel reported for an id (0 before any, or for a
    // bad id). Message thread.
    float GetReportedValue (int inId) const { return IsValidParameterId (inId) ? mReportedValues[inId] : 0.0f; }
    // How many values the kernel has told the host for a host id (0 for
    // other ids); the last of them is the reported value. Message thread.
    uint32_t GetHostNoticeCount (int inId) const
    {
        return inId >= 0 && inId < kNumHostParameters ? mHostNoticeCounts[inId] : 0u;
    }

    // Edit state of an id, for inspection. -1.0 when idle.
    float GetEditStartValue (int inId) const;
    float GetLastSeenValue (int inId) const;
    bool IsEditOpen (int inId) const;
    bool IsWaitingForRecordCopy() const { return mWaitingForRecordCopy; }

private:
    class DrainMessage;
    struct PendingRecord
    {
        int type;
        int word0;
        std::unique_ptr<ZuKernelMessage> message;
    };

    void run() override;
    void handleMessage (const juce::Message& inMessage) override;
    void timerCallback (int inTimerId) override;

    void HandleRecord (PendingRecord& ioRecord);
    void HandleParameterChanged (const ZuKernelMessage& inMessage);
    void HandleMidiEcho (const ZuKernelMessage& inMessage);
    void HandleKernelEvent (int inCode, PendingRecord& ioRecord);
    void HandleMidiLearn (const ZuKernelMessage& inMessage);

    void StartEdit (int inId, float inBefore, float inNew, bool inGesture);
    void FinishEdit (int inId, float inFinal);
    void Erase (int inKind, int inIndex);
    void Copy (const ZuKernelMessage& inMessage);
    bool GetCurrentBankAndPattern (int& outBank, int& outPattern);

    void StartRecordWait();
    bool TryPerformRecordAction();
    void FinishRecordWait();

    AudioKernelProxy* mProxy;
    UIToUICmdSender* mSender;
    VekUIEventManager* mUIEventManager;
    AudioProcessorInterface* mProcessor;
    KernelEventHostInterface* mHost;
    ZuGuiInterface* mGuiInterface = nullptr;
    CorvaneMidiManagerInterface* mMidiManager = nullptr;

    float mReportedValues[kNumParameterIds] {};
    uint32_t mHostNoticeCounts[kNumHostParameters] {};
    float mEditStartValues[kNumParameterIds];
    float mLastSeenValues[kNumParameterIds];
    uint8_t mEditOpen[kNumParameterIds];
    uint8_t mEditStarted[kNumParameterIds]; // an edit start value is held

    bool mWaitingForRecordCopy = false;
    uint32_t mRecordWaitStartMs = 0;
    int mRecordCopyTimeoutMs = kDefaultRecordCopyTimeoutMs;
    std::unique_ptr<ZuKernelMessage> mRecordEventMessage; // the event 42 being waited for
    std::deque<PendingRecord> mDeferred;                  // arrived while waiting for the copy

    std::atomic<uint64_t> mMessagesReceived { 0 };
    // Records the thread has handed over and the message thread not yet
    // taken, in ring order; a drain message is posted while mDrainPosted is
    // clear, so at most one waits in the message queue.
    juce::CriticalSection mInboxLock;
    std::vector<PendingRecord> mInbox;
    std::atomic<bool> mDrainPosted { false };
    std::atomic<uint64_t> mDrainMessagesPosted { 0 };
    bool mWatched = false; // set before the loop starts
    int mSleeperPlace = -1; // likewise
    VekWakeEvent mWake;
    static void WakeLoop (void* inDispatcher);
    void ForgetWakers();
};

} // namespace CORVANE_ZELKO_NUVO
