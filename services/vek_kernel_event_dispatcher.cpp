/*
 * Carries kernel records from the kernel-to-GUI ring to the message thread and acts on them there.
 * run() pops records on its own thread into mInbox and posts one DrainMessage; handleMessage takes
 * the whole inbox, and HandleRecord passes each record on to the host, the MIDI manager or the GUI
 * interface. Parameter edits open in StartEdit, settle through a timer and can become an undo step
 * in FinishEdit. While a recording's pattern copy is awaited, later records queue in mDeferred and
 * run in order afterwards. The threads share mInbox, under mInboxLock, and the atomic
 * mDrainPosted.
 */
#include "services/vek_kernel_event_dispatcher.h"
#include "core/idle_backoff.h"
#include "platform/system/float_to_int.h"

#include "kernel/audio_kernel_proxy.h"
#include "midi/corvane_midi_manager_interface.h"
#include "kernel/parameter_ids.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace CORVANE_ZELKO_NUVO {

namespace {


// Type-12 notices that reach the parameter listeners while no editor is open.
bool IsNoticedWithoutEditor (int inId)
{
    return inId == kParam_CurrentInstrument || inId == 3790 || inId == 3791 || inId == 3801;
}

// Their edit events are not coalesced: no settle timer.
bool IsInstantEditId (int inId)
{
    return inId == 3 || inId == 4 || inId == 6 || inId == 109 || inId == 110;
}

// NaN counts as equal to NaN: with a plain comparison a NaN parameter would look as if it still
// moved at every settle tick, and its edit would never be finished.
bool SameValue (float inA, float inB)
{
    return inA == inB || (std::isnan (inA) && std::isnan (inB));
}

juce::String BankLetter (int inBank)
{
    return juce::String::charToString (static_cast<juce::juce_wchar> ('A' + inBank));
}

// Zero-based in, one-based out: bank 1, pattern 4 reads B5.
juce::String PatternName (int inBank, int inPattern)
{
    return BankLetter (inBank) + juce::String (inPattern + 1);
}

enum CopyPairKind
{
    kCopyPairKind_PATTERN = 2,
    kCopyPairKind_BANK = 3,
};

constexpr int kEraseKind_PAD = 1;
constexpr int kEraseKind_PATTERN = 2;
constexpr int kEraseKind_BANK = 3;
constexpr int kEraseKind_MOTION = 4;

} // namespace

// Tells the message thread that records wait in the inbox.
class VekKernelEventDispatcher::DrainMessage final : public juce::Message
{
};

VekKernelEventDispatcher::VekKernelEventDispatcher (AudioKernelProxy* inProxy, UIToUICmdSender* inSender,
                                                    VekUIEventManager* inUIEventManager,
                                                    AudioProcessorInterface* inProcessor,
                                                    KernelEventHostInterface* inHost)
    : juce::Thread ("VekKernelEvents"), // 15 characters: the longest name a Linux thread keeps
      mProxy (inProxy), mSender (inSender), mUIEventManager (inUIEventManager), mProcessor (inProcessor),
      mHost (inHost)
{
    std::fill (std::begin (mEditStartValues), std::end (mEditStartValues), -1.0f);
    std::fill (std::begin (mLastSeenValues), std::end (mLastSeenValues), -1.0f);
    std::fill (std::begin (mEditOpen), std::end (mEditOpen), uint8_t { 0 });
    std::fill (std::begin (mEditStarted), std::end (mEditStarted), uint8_t { 0 });

    if (mProxy != nullptr)
    {
        // The controller link, the host's resume and the first block after a
        // pause wake the loop, so it may sleep long while the host renders
        // nothing.
        mWatched = mProxy->GetRenderWatch().AddWaker (&VekKernelEventDispatcher::WakeLoop, this);
        // Both registrations must precede startThread, because run() reads mWatched and
        // mSleeperPlace without a lock. If the waker is refused, the loop gets no render watch and
        // no sleeper place.
        mSleeperPlace = mWatched ? mProxy->GetRenderWatch().AddSleeper (&mWake) : -1;
        mProxy->SetControllerPostWaker (&VekKernelEventDispatcher::WakeLoop, this);
        startThread (juce::Thread::Priority::normal);
    }
}

void VekKernelEventDispatcher::WakeLoop (void* inDispatcher)
{
    static_cast<VekKernelEventDispatcher*> (inDispatcher)->mWake.Signal();
}

// Call it once the loop has ended, because run() uses mWatched and the sleeper place, and before
// the object dies, because the proxy holds its address and that of mWake.
void VekKernelEventDispatcher::ForgetWakers()
{
    if (mProxy == nullptr)
        return;
    mProxy->SetControllerPostWaker (nullptr, nullptr);
    mProxy->GetRenderWatch().RemoveWaker (&VekKernelEventDispatcher::WakeLoop, this);
    mProxy->GetRenderWatch().RemoveSleeper (mSleeperPlace);
    mWatched = false;
    mSleeperPlace = -1;
}

VekKernelEventDispatcher::~VekKernelEventDispatcher()
{
    // A settle or copy callback under way on another thread ends first.
    stopAllTimers();
    StopDispatching();
    ForgetWakers();
    // Records still queued for the message thread are dropped with this
    // listener; the settle and copy timers die with the MultiTimer.
}

bool VekKernelEventDispatcher::StopDispatching()
{
    if (! isThreadRunning())
        return true;
    // The loop checks for exit after every record and its idle wait is woken,
    // so it ends at once; it is joined without a time limit, never killed.
    signalThreadShouldExit();
    // Signalled after the exit flag is set, so the woken loop sees it. The notify inside
    // stopThread would not end a wait on mWake.
    mWake.Signal();
    return stopThread (-1);
}

bool VekKernelEventDispatcher::IsDispatching() const
{
    return isThreadRunning();
}

// Null means no editor: kernel events then end with the host's part and MIDI echoes are dropped.
// The pointer is kept as given and not deleted here.
void VekKernelEventDispatcher::SetGuiInterface (ZuGuiInterface* inGuiInterface)
{
    mGuiInterface = inGuiInterface;
}

// Negative times become 0, which still leaves one more try at the first poll tick before the wait
// is given up.
void VekKernelEventDispatcher::SetRecordCopyTimeout (int inMilliseconds)
{
    mRecordCopyTimeoutMs = std::max (0, inMilliseconds);
}

float VekKernelEventDispatcher::GetEditStartValue (int inId) const
{
    return IsValidParameterId (inId) && mEditStarted[inId] != 0 ? mEditStartValues[inId] : -1.0f;
}

float VekKernelEventDispatcher::GetLastSeenValue (int inId) const
{
    return IsValidParameterId (inId) ? mLastSeenValues[inId] : -1.0f;
}

bool VekKernelEventDispatcher::IsEditOpen (int inId) const
{
    return IsValidParameterId (inId) && mEditOpen[inId] != 0;
}

// ---- dispatcher thread ----------------------------------------------------------

void VekKernelEventDispatcher::run()
{
    // Ten empty looks (200 ms) in a row, then 40, 80, 160 and at most 320 ms.
    constexpr int kQuietLooksBeforeStretch = 10;
    int quietLooks = 0;
    KernelMessage record;
    IdleBackoff backoff { std::chrono::milliseconds { kIdleSleepMs }, std::chrono::milliseconds { kHostIdleSleepCapMs } };
    backoff.SetSleeperPlace (mSleeperPlace);
    while (! threadShouldExit())
    {
        record.Clear();
        bool received = false;
        while (mProxy->PopToGui (record))
        {
            received = true;
            if (threadShouldExit())
                return;

            // Word 0 comes from another thread: the copy stops at the record's end.
            std::unique_ptr<ZuKernelMessage> message (new (std::nothrow) ZuKernelMessage (record, record.words[0]));
            if (message != nullptr)
            {
                {
                    // Held for the append only, as handleMessage holds it for the swap only, so
                    // neither thread waits while records are being handled.
                    const juce::ScopedLock lock (mInboxLock);
                    mInbox.push_back (PendingRecord { record.GetType(), record.words[0], std::move (message) });
                }
                // One message carries everything queued until it runs.
                if (! mDrainPosted.exchange (true))
                {
                    auto* posted = new (std::nothrow) DrainMessage();
                    if (posted != nullptr)
                    {
                        ++mDrainMessagesPosted;
                        postMessage (posted);
                    }
                    else
                        mDrainPosted = false; // the next record tries again
                }
            }
            ++mMessagesReceived; // counted once handed on
            record.Clear();
        }
        int sleepMs = static_cast<int> (backoff.Next (mWatched ? &mProxy->GetRenderWatch() : nullptr, received).count());
        // While the host renders and nothing comes (no transport, no edit),
        // the looks thin out step by step; the first record brings the
        // short period back.
        quietLooks = received ? 0 : std::min (quietLooks + 1, kQuietLooksBeforeStretch + 4);
        // Only the base period is stretched, not a longer sleep that backoff chose. With 20 ms and
        // a count of 11 the shift is 1 and gives 40 ms; the count stops at 14, which gives 20 << 4
        // = 320 ms.
        if (sleepMs == kIdleSleepMs && quietLooks > kQuietLooksBeforeStretch)
            sleepMs = kIdleSleepMs << (quietLooks - kQuietLooksBeforeStretch);
        mWake.Wait (sleepMs);
    }
}

// ---- message thread -------------------------------------------------------------

void VekKernelEventDispatcher::handleMessage (const juce::Message& inMessage)
{
    if (dynamic_cast<const DrainMessage*> (&inMessage) == nullptr)
        return;
    // Cleared before the inbox is taken: a record queued after this posts
    // the next drain, so none is left waiting.
    mDrainPosted = false;
    // The batch is this call's own: a handler that runs the message loop
    // again drains the next batch without touching this one.
    std::vector<PendingRecord> batch;
    {
        const juce::ScopedLock lock (mInboxLock);
        batch.swap (mInbox);
    }
    for (auto& record : batch)
    {
        if (record.message == nullptr)
            continue;
        // Tested for each record, since one earlier in the same batch can start the wait: of a
        // snapshot followed by an edit start, the edit start is put aside here.
        if (mWaitingForRecordCopy)
        {
            // Keep the order: what follows a recording start waits for its undo step.
            mDeferred.push_back (std::move (record));
            continue;
        }
        HandleRecord (record);
    }
}

void VekKernelEventDispatcher::HandleRecord (PendingRecord& ioRecord)
{
    const ZuKernelMessage& message = *ioRecord.message;
    // Bits 8 to 23 of the header: 0x00000500 gives 5, a mask with bits 0 and 2 set. In a parameter
    // record the same bits hold the id, which HandleParameterChanged reads for itself.
    const int mask16 = static_cast<int> ((message.GetHeader() >> 8) & 0xFFFFu);

    switch (ioRecord.type)
    {
        case kKernelMessageType_PARAMETER_CHANGED:
            HandleParameterChanged (message);
            break;
        case kKernelMessageType_MIDI_ECHO:
            HandleMidiEcho (message);
            break;
        case kKernelMessageType_KERNEL_EVENT:
            HandleKernelEvent (message.GetArgument (1), ioRecord);
            break;
        case kKernelMessageType_PROGRAMS_LOADED:
            if (mHost != nullptr)
                mHost->OnKernelTracksLoaded (mask16);
            break;
        case kKernelMessageType_PROGRAMS_RUNNING:
            if (mHost != nullptr)
                mHost->OnKernelAllTracksState (mask16);
            break;
        default:
            break;
    }
    // The message, if still held, goes with the record.
}

void VekKernelEventDispatcher::HandleParameterChanged (const ZuKernelMessage& inMessage)
{
    const int id = static_cast<int> ((inMessage.GetHeader() >> 8) & 0xFFFFu);
    const int bits = inMessage.GetArgument (3);
    const float value = inMessage.GetRecordFloat (2);
    if (! IsValidParameterId (id))
        return;
    mReportedValues[id] = value;
    if (mHost == nullptr)
        return;

    // The notice bits are tested independently, so one record can reach the listeners, the host
    // and the MIDI manager.
    if ((bits & kParameterNotice_GUI) != 0 && (mGuiInterface != nullptr || IsNoticedWithoutEditor (id)))
        mHost->NotifyParameterListeners (id, value);
    if ((bits & kParameterNotice_HOST) != 0 && id < kNumHostParameters)
    {
        ++mHostNoticeCounts[id];
        mHost->NotifyHostParameter (id, value);
    }
    if ((bits & kParameterNotice_CONTROLLER) != 0)
    {
        // The wheel handler and the learn bubbles follow controller changes.
        CorvaneMidiManagerInterface* midi = mGuiInterface != nullptr ? mGuiInterface->GetMidiManager() : nullptr;
        // The editor's MIDI manager comes first; mMidiManager stands in when no editor is open or
        // its interface has none.
        if (midi == nullptr)
            midi = mMidiManager;
        if (midi != nullptr)
        {
            midi->NotifyMidiActivity();
            midi->NotifyExternalParameterChange (id, value);
        }
    }
}

// Rebuilds a short MIDI message from the record and hands it to the editor's MIDI manager. Unlike
// a learn result, an echo has no fallback to mMidiManager: without an editor it is dropped.
void VekKernelEventDispatcher::HandleMidiEcho (const ZuKernelMessage& inMessage)
{
    if (mGuiInterface == nullptr)
        return;
    CorvaneMidiManagerInterface* midi = mGuiInterface->GetMidiManager();
    if (midi == nullptr)
        return;

    const uint8_t bytes[3] = { static_cast<uint8_t> (inMessage.GetArgument (1)),
                               static_cast<uint8_t> (inMessage.GetArgument (2)),
                               static_cast<uint8_t> (inMessage.GetArgument (3)) };
    // The first byte must be a status byte. 0xF0 and 0xF7 belong to system exclusive data, whose
    // length the first byte does not tell.
    if (bytes[0] < 0x80 || bytes[0] == 0xF0 || bytes[0] == 0xF7)
        return;
    // At most 3, so the array is not read past its end. 0x90 gives 3 and both data bytes are
    // checked; 0xC0 gives 2 and the third byte is ignored. A data byte has its top bit clear, so
    // 0x80 or more drops the message.
    const int length = juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]);
    for (int k = 1; k < length; ++k)
        if (bytes[k] >= 0x80)
            return;

    const juce::MidiMessage message (bytes, length);
    midi->NotifyMidiActivity();
    midi->HandleIncomingMidi (message);
}

void VekKernelEventDispatcher::HandleMidiLearn (const ZuKernelMessage& inMessage)
{
    CorvaneMidiManagerInterface* midi = mGuiInterface != nullptr ? mGuiInterface->GetMidiManager() : nullptr;
    if (midi == nullptr)
        midi = mMidiManager;
    if (midi == nullptr)
        return;

    // MIDI controller and note numbers end at 127, so a higher one is dropped. Argument 2 tells
    // what was learned: 0 a controller, 1 a note; other kinds are ignored.
    const int number = inMessage.GetArgument (3);
    if (number > 127)
        return;
    if (inMessage.GetArgument (2) == 0)
        midi->CompleteCCLearn (number);
    else if (inMessage.GetArgument (2) == 1)
        midi->CompleteNoteLearn (number);
}

// Does the host's part of an event first, then hands the same message to the GUI interface, which
// it reaches even without a host. Two codes leave this path: a learn result ends after
// HandleMidiLearn, and a recording snapshot that must wait is handed over later by
// FinishRecordWait.
void VekKernelEventDispatcher::HandleKernelEvent (int inCode, PendingRecord& ioRecord)
{
    const ZuKernelMessage& message = *ioRecord.message;

    if (inCode == kKernelEvent_MIDI_LEARN)
    {
        HandleMidiLearn (message); // instead of the listeners
        return;
    }

    if (mHost != nullptr)
    {
        switch (inCode)
        {
            case kKernelEvent_EDIT_START:
                StartEdit (message.GetRecordWord (2), message.GetRecordFloat (3), message.GetRecordFloat (4),
                           message.GetRecordWord (5) != 0);
                break;
            case kKernelEvent_EDIT_END:
                FinishEdit (message.GetRecordWord (2), message.GetRecordFloat (3));
                break;
            case kKernelEvent_UNDO_REDO:
                if (message.GetRecordWord (2) == 1)
                    mHost->Undo();
                else
                    mHost->Redo();
                break;
            case kKernelEvent_PATTERN_EDIT:
                mHost->PerformPatternEdit (message);
                break;
            case kKernelEvent_ERASE:
                Erase (message.GetRecordWord (2), message.GetRecordWord (3));
                break;
            case kKernelEvent_COPY:
                Copy (message);
                break;
            case kKernelEvent_RECORD_SNAPSHOT:
                StartRecordWait();
                if (mWaitingForRecordCopy)
                {
                    // Its listeners hear of it once the undo step exists.
                    mRecordEventMessage = std::move (ioRecord.message);
                    return;
                }
                break;
            case kKernelEvent_SAVE_PROJECT:
                mHost->SaveCurrentPreset();
                break;
            case kKernelEvent_SONG_EDIT:
                mHost->PerformSongEdit (message);
                break;
            default:
                break;
        }
    }

    if (mGuiInterface != nullptr && ioRecord.message != nullptr)
    {
        // SendKernelMessage gets the address of the pointer so that it can take the message over
        // and set the pointer to null. The record must let go first, or the message would be freed
        // twice.
        ZuKernelMessage* handed = ioRecord.message.release();
        mGuiInterface->SendKernelMessage (inCode, &handed);
        delete handed; // null when the interface took it, as it should
    }
}

// ---- parameter edits ------------------------------------------------------------

void VekKernelEventDispatcher::StartEdit (int inId, float inBefore, float inNew, bool inGesture)
{
    if (! IsValidParameterId (inId))
        return;

    // A settle answer that finds the value moving again comes back as a new
    // edit start; the edit keeps the value it started from, so that it stays
    // one undo step back to where it began.
    if (mEditStarted[inId] == 0 || IsInstantEditId (inId))
    {
        mEditStartValues[inId] = inBefore;
        mEditStarted[inId] = 1;
    }
    // Set to the old value so that the first settle tick sees the change: from 0.2 to 0.5, tick
    // one finds 0.5 and stores it, tick two finds 0.5 again and asks the kernel. A value still
    // changing keeps putting that off.
    mLastSeenValues[inId] = inBefore;

    if (IsInstantEditId (inId))
    {
        // EndEdit on these two also closes gestures of the ids tied to them. With a new value of 1
        // the work ends here; with another value the gesture part below still runs.
        if (inId == 6 || inId == 110)
        {
            mHost->ClearToggleFlag (inId);
            EndEdit (inId);
            if (inNew == 1.0f)
                return;
        }
    }
    else
    {
        startTimer (inId, kEditSettleMs);
    }

    if (inGesture && inId < kNumHostParameters)
    {
        // An open gesture is ended before the next begins, so the host sees begins and ends in
        // pairs.
        if (mEditOpen[inId] != 0)
            mHost->EndHostChangeGesture (inId);
        mEditOpen[inId] = 1;
        mHost->BeginHostChangeGesture (inId);
    }
}

// Closes the host gesture of an edit but leaves the undo bookkeeping to FinishEdit. Ids 6 and 110
// pull others along: 6 ends 3 and 4 when their toggle flag is set, 110 ends 109 in any case. Those
// three pull nothing further, so the recursion is one level deep.
void VekKernelEventDispatcher::EndEdit (int inId)
{
    if (! IsValidParameterId (inId))
        return;

    if (mEditOpen[inId] != 0)
    {
        // Cleared before the host is called, so that a call coming back in here finds the gesture
        // closed and does not end it twice.
        mEditOpen[inId] = 0;
        if (mHost != nullptr)
            mHost->EndHostChangeGesture (inId);
    }

    if (mHost == nullptr)
        return;
    if (inId == 6)
    {
        for (int id : { 3, 4 })
        {
            if (mHost->IsToggleFlagSet (id))
            {
                EndEdit (id);
                mHost->ClearToggleFlag (id);
            }
        }
    }
    else if (inId == 110)
    {
        EndEdit (109);
    }
}

// Runs when the kernel reports an edit's end; HandleKernelEvent calls it only with a host, which
// is why mHost is not tested. One edit gives at most one undo step, from its first start value to
// inFinal.
void VekKernelEventDispatcher::FinishEdit (int inId, float inFinal)
{
    if (! IsValidParameterId (inId))
        return;

    if (inId < kNumHostParameters)
        EndEdit (inId);

    // No start on record, as after a second end for the same edit, means there is nothing to undo.
    if (mEditStarted[inId] == 0)
        return;
    const float start = mEditStartValues[inId];
    mEditStartValues[inId] = -1.0f;
    mEditStarted[inId] = 0;

    // An edit that comes back to where it began leaves no step: from 0.3 to 0.8 and back to 0.3
    // nothing is recorded. The action takes the final value first, then the start value.
    if (! SameValue (inFinal, start) && mHost->IsUndoableParameter (inId))
        mHost->PerformUndoableAction (
            std::make_unique<VekSimpleAction> (*mHost, inId, inFinal, start, mHost->GetParameterName (inId)));
}

// Serves two kinds of timer: kRecordCopyTimerId polls for the recorded pattern copy, and any other
// valid id is the number of the parameter whose edit is settling.
void VekKernelEventDispatcher::timerCallback (int inTimerId)
{
    if (inTimerId == kRecordCopyTimerId)
    {
        if (TryPerformRecordAction())
        {
            FinishRecordWait();
        }
        else if (juce::Time::getMillisecondCounter() - mRecordWaitStartMs >= static_cast<uint32_t> (mRecordCopyTimeoutMs))
        {
            std::printf ("VekKernelEventDispatcher::timerCallback (the recorded pattern copy is not ready after %d ms:"
                         " the recording gets no undo step)\n", mRecordCopyTimeoutMs);
            // Giving up ends the wait in the same way as success, so the held event and the
            // deferred records still go on.
            FinishRecordWait();
        }
        return;
    }

    if (! IsValidParameterId (inTimerId) || mHost == nullptr)
    {
        stopTimer (inTimerId);
        return;
    }

    const float current = mHost->GetCurrentParameterValue (inTimerId);
    if (! SameValue (current, mLastSeenValues[inTimerId]))
    {
        mLastSeenValues[inTimerId] = current; // still moving
        return;
    }

    // A check the kernel's ring refused goes again at the next tick: without
    // an answer the edit and its host gesture would stay open.
    if (! mHost->SendKernelIndexedValue (inTimerId, current))
        return;
    // Only the polling ends here. The edit stays started until the kernel's edit end reaches
    // FinishEdit, which closes the gesture and decides on the undo step.
    stopTimer (inTimerId);
    mLastSeenValues[inTimerId] = -1.0f;
}

// ---- recording snapshot -----------------------------------------------------------

void VekKernelEventDispatcher::StartRecordWait()
{
    if (TryPerformRecordAction())
        return;
    // Poll instead of sleeping on the message thread, and give up after the
    // timeout: a copier that never finishes must not freeze the GUI.
    mWaitingForRecordCopy = true;
    mRecordWaitStartMs = juce::Time::getMillisecondCounter();
    startTimer (kRecordCopyTimerId, kRecordCopyPollMs);
}

// True means the wait is over, not that an undo step exists: a missing store or a failed Create
// also returns true. False means only that the copy is not ready, and it alone keeps the polling
// going.
bool VekKernelEventDispatcher::TryPerformRecordAction()
{
    const PatternStore* copy = mHost->GetRecordedPatternCopy();
    if (copy == nullptr)
        return false;

    PatternStore* store = mHost->GetPatternStore();
    if (store == nullptr)
    {
        std::printf ("VekKernelEventDispatcher::TryPerformRecordAction (no pattern store: no undo step)\n");
        return true;
    }
    std::unique_ptr<VekRecordAction> action = VekRecordAction::Create (*mHost, *store, *copy);
    if (action == nullptr)
    {
        std::printf ("VekKernelEventDispatcher::TryPerformRecordAction (cannot hold the %zu-byte snapshot)\n",
                     kPatternStoreSize);
        return true;
    }
    mHost->PerformUndoableAction (std::move (action));
    return true;
}

// Ends the wait, then catches up in the order the records came: first the snapshot event to the
// interface, then the deferred records. The flag must be cleared before the loop below, which runs
// only while no wait is on.
void VekKernelEventDispatcher::FinishRecordWait()
{
    stopTimer (kRecordCopyTimerId);
    mWaitingForRecordCopy = false;

    if (mGuiInterface != nullptr && mRecordEventMessage != nullptr)
    {
        ZuKernelMessage* handed = mRecordEventMessage.release();
        mGuiInterface->SendKernelMessage (kKernelEvent_RECORD_SNAPSHOT, &handed);
        delete handed;
    }
    mRecordEventMessage.reset();

    // A deferred recording start may begin a new wait: the rest waits again.
    while (! mWaitingForRecordCopy && ! mDeferred.empty())
    {
        // Taken off the queue before it is handled: if it starts a new wait, the rest stays in
        // mDeferred and handleMessage appends newer records behind it.
        PendingRecord record = std::move (mDeferred.front());
        mDeferred.pop_front();
        HandleRecord (record);
    }
}

// ---- erase and copy ---------------------------------------------------------------

bool VekKernelEventDispatcher::GetCurrentBankAndPattern (int& outBank, int& outPattern)
{
    const float bank = mHost->GetCurrentParameterValue (kParam_Bank);
    const float pattern = mHost->GetCurrentParameterValue (kParam_Pattern);
    // Tested before rounding, as NaN and infinity have no integer. The outputs are written even
    // when the address then proves invalid, so a caller must go by the result, as Copy does with
    // haveCurrent.
    if (! std::isfinite (bank) || ! std::isfinite (pattern))
        return false;
    outBank = RoundedInt (bank, -1, 100, -1);
    outPattern = RoundedInt (pattern, -1, 100, -1);
    return IsValidPatternAddress (outBank, outPattern);
}

// Asks for a refresh of each motion float channel that the given pattern uses, on tracks from
// inFirstTrack up to but not including inTrackLimit: 3 and 4 means track 3 alone. The limits are
// clamped to the existing tracks, and inEnabled lets a caller pass its condition along.
void VekKernelEventDispatcher::ResendUsedMotion (bool inEnabled, int inFirstTrack, int inTrackLimit, int inBank,
                                                 int inPattern)
{
    if (! inEnabled || mHost == nullptr)
        return;
    const PatternStore* store = mHost->GetPatternStore();
    if (store == nullptr)
        return;
    for (int track = std::max (0, inFirstTrack); track < std::min (inTrackLimit, kPatternTrackCount); ++track)
        for (int channel = 0; channel < kMotionFloatChannelCount; ++channel)
            if (IsChannelUsedInTrack (*store, inBank, inPattern, track, channel))
                mHost->SendPatternRefresh (track, channel);
}

// Turns an erase record into one undoable action on the pattern store. Each case checks its index,
// names the block by offset and size, and gives the function that clears it. The functions capture
// plain numbers, since the action is handed to the host and may outlive this call.
void VekKernelEventDispatcher::Erase (int inKind, int inIndex)
{
    PatternStore* store = mHost->GetPatternStore();
    int bank = 0;
    int pattern = 0;
    if (store == nullptr || ! GetCurrentBankAndPattern (bank, pattern))
    {
        std::printf ("VekKernelEventDispatcher::Erase (no store or no current pattern: kind %d ignored)\n", inKind);
        return;
    }

    std::unique_ptr<VekMemoryBlockAction> action;
    switch (inKind)
    {
        case kEraseKind_PAD:
        {
            if (inIndex < 0 || inIndex >= kPatternTrackCount)
                return;
            // Which channels are in use must be read while the store still holds the track, so
            // this comes before the action is performed.
            ResendUsedMotion (true, inIndex, inIndex + 1, bank, pattern);
            action = std::make_unique<VekMemoryBlockAction> (
                *mHost, *store, PatternOffset (bank, pattern), kRecallPatternSize,
                [bank, pattern, track = inIndex] (PatternStore& ioStore) { ClearTrack (ioStore, bank, pattern, track); },
                "Erase Pad " + juce::String (inIndex + 1));
            break;
        }
        case kEraseKind_PATTERN:
        {
            if (inIndex < 0 || inIndex >= kPatternsPerBank)
                return;
            // Only the current pattern needs the refresh: erasing pattern 2 while pattern 5 is
            // current sends none.
            ResendUsedMotion (inIndex == pattern, 0, kPatternTrackCount, bank, pattern);
            action = std::make_unique<VekMemoryBlockAction> (
                *mHost, *store, PatternOffset (bank, inIndex), kRecallPatternSize,
                [bank, target = inIndex] (PatternStore& ioStore) { ResetPattern (ioStore, bank, target, true); },
                "Erase Pattern " + PatternName (bank, inIndex));
            break;
        }
        case kEraseKind_BANK:
        {
            if (inIndex < 0 || inIndex >= kPatternBankCount)
                return;
            // A bank erase refreshes just the current pattern, and only when it lies in the erased
            // bank.
            ResendUsedMotion (inIndex == bank, 0, kPatternTrackCount, bank, pattern);
            action = std::make_unique<VekMemoryBlockAction> (
                *mHost, *store, PatternOffset (inIndex, 0), kRecallBankSize,
                [target = inIndex] (PatternStore& ioStore) { ResetBank (ioStore, target, true); },
                "Erase Bank " + BankLetter (inIndex));
            break;
        }
        case kEraseKind_MOTION:
        {
            int track = -1;
            int channel = -1;
            if (! mHost->MapControllerItem (inIndex, track, channel) || track < 0 || track >= kPatternTrackCount
                || channel < 0 || channel >= kMotionChannelCount)
                return;
            action = std::make_unique<VekMemoryBlockAction> (
                *mHost, *store, PatternOffset (bank, pattern), kRecallPatternSize,
                [bank, pattern, track, channel] (PatternStore& ioStore) {
                    EraseTrackChannelMotion (ioStore, bank, pattern, track, channel);
                },
                "Erase Motion " + mHost->GetParameterName (inIndex));
            // The channel is already known, so the store need not be searched and the refresh can
            // follow the erase; this case therefore performs its action itself and returns.
            mHost->PerformUndoableAction (std::move (action));
            if (channel < kMotionFloatChannelCount) // repeat, shift and velocity have no parameter group
                mHost->SendPatternRefresh (track, channel);
            return;
        }
        default:
            return;
    }
    mHost->PerformUndoableAction (std::move (action));
}

// Copies a pattern or a bank as one undoable action, with the current bank filled in where the
// record names none. With bank 0 current, the pairs (2, 0), (3, 1), (2, 4) copy its pattern 0 to
// pattern 4 of bank 1, titled Copy Pattern A1 to B5.
void VekKernelEventDispatcher::Copy (const ZuKernelMessage& inMessage)
{
    // Up to four (kind, value) pairs in words 2-9; the list ends at the first
    // pair that is neither a pattern nor a bank.
    int kinds[4] = {};
    int values[4] = {};
    int count = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int kind = inMessage.GetRecordWord (2 + 2 * i);
        if (kind != kCopyPairKind_PATTERN && kind != kCopyPairKind_BANK)
            break;
        kinds[i] = kind;
        values[i] = inMessage.GetRecordWord (3 + 2 * i);
        ++count;
    }

    PatternStore* store = mHost->GetPatternStore();
    // A copy needs at least a source and a target. Unread entries of kinds stay 0, so they match
    // neither isPattern nor isBank below.
    if (store == nullptr || count < 2)
        return;

    int currentBank = 0;
    int currentPattern = 0;
    // Not a reason to stop yet: the forms that name their banks work without a current pattern.
    const bool haveCurrent = GetCurrentBankAndPattern (currentBank, currentPattern);

    const auto isPattern = [&] (int i) { return kinds[i] == kCopyPairKind_PATTERN; };
    const auto isBank = [&] (int i) { return kinds[i] == kCopyPairKind_BANK; };

    if (isBank (0) && isBank (1))
    {
        const int from = values[0];
        const int to = values[1];
        if (from < 0 || from >= kPatternBankCount || to < 0 || to >= kPatternBankCount)
            return;
        mHost->PerformUndoableAction (std::make_unique<VekMemoryBlockAction> (
            *mHost, *store, PatternOffset (to, 0), kRecallBankSize,
            [from, to] (PatternStore& ioStore) {
                // memcpy must not be given overlapping blocks, so a bank copied onto itself is
                // left as it is, though the action is still handed to the host.
                if (from == to)
                    return;
                for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
                    MakeResidentForWrite (ioStore, to, pattern);
                std::memcpy (&ioStore.mPatterns[to][0], &ioStore.mPatterns[from][0], kRecallBankSize);
            },
            "Copy Bank " + BankLetter (from) + " to " + BankLetter (to)));
        return;
    }

    int fromBank = -1, fromPattern = -1, toBank = -1, toPattern = -1;
    if (isPattern (0) && isPattern (1))
    {
        fromBank = toBank = currentBank;
        fromPattern = values[0];
        toPattern = values[1];
        if (! haveCurrent)
            return;
    }
    else if (count >= 3 && isPattern (0) && isBank (1) && isPattern (2))
    {
        if (! haveCurrent)
            return;
        fromBank = currentBank;
        fromPattern = values[0];
        toBank = values[1];
        toPattern = values[2];
    }
    else if (count >= 4 && isBank (0) && isPattern (1) && isBank (2) && isPattern (3))
    {
        fromBank = values[0];
        fromPattern = values[1];
        toBank = values[2];
        toPattern = values[3];
    }
    else
    {
        return; // incomplete
    }

    // The numbers come from the record, so this one check keeps the offset and the array indices
    // in range for all three pattern forms.
    if (! IsValidPatternAddress (fromBank, fromPattern) || ! IsValidPatternAddress (toBank, toPattern))
        return;

    mHost->PerformUndoableAction (std::make_unique<VekMemoryBlockAction> (
        *mHost, *store, PatternOffset (toBank, toPattern), kRecallPatternSize,
        [fromBank, fromPattern, toBank, toPattern] (PatternStore& ioStore) {
            if (fromBank == toBank && fromPattern == toPattern)
                return;
            MakeResidentForWrite (ioStore, toBank, toPattern);
            std::memcpy (&ioStore.mPatterns[toBank][toPattern], &ioStore.mPatterns[fromBank][fromPattern],
                         kRecallPatternSize);
        },
        "Copy Pattern " + PatternName (fromBank, fromPattern) + " to " + PatternName (toBank, toPattern)));
}

} // namespace CORVANE_ZELKO_NUVO
