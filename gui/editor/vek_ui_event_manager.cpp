/*
 * Carries parameter values, commands and status text between the GUI and the audio kernel, and
 * keeps the stored project and program records in step with them. A value reported from another
 * thread only sets the mirror and a mark; a timer round on the message thread stores it later. A
 * GUI edit is stored at once and, if asked, also posted to the kernel. Messages the ring refuses
 * can wait in an outbox, which a retry timer empties in order. A hold keeps the timer rounds from
 * storing, so it needs a matching release.
 */
#include "gui/editor/vek_ui_event_manager.h"
#include "services/thread_contract.h"
#include "gui/editor/vek_preset_loader.h"
#include "gui/editor/vek_ui_event_manager_detail.h"

#include "engine/program/block_header.h"
#include "engine/program/connection.h"
#include "core/module_type_registry.h"
#include "kernel/current_instrument.h"
#include "kernel/audio_kernel_proxy.h"
#include "core/kernel_message.h"
#include "kernel/parameter_display.h"
#include "core/stream_server.h"
#include "services/kernel_undo_actions.h"
#include "services/vek_parameter_handler.h"
#include "services/zu_gui_interface.h"
#include "store/corvane_preset.h"
#include "patterns/pattern_store.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/project_image.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"
#include "kernel/parameter_ids.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <thread>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

using namespace ui_event_detail;

namespace {

constexpr int kKernelCommand_LOADED_NOTICE = 17;
constexpr int kKernelCommand_PAD_PRESS = 31;
constexpr int kKernelCommand_PAD_RELEASE = 32;
constexpr int kKernelCommand_CONTROLLER_CHECK = 33;
constexpr int kKernelCommand_GROUP_RESEND = 44;
constexpr int kLongCommand_DISPLAY_TEXT = 3;
constexpr int kLongCommand_SETTLE_CHECK = 36;
// A multiple of four, so padding never pushes a text past it. The largest message then counts 8 +
// 252 = 260 bytes, which the header carries as low byte 4 and high byte 1.
constexpr int kMaxStatusTextBytes = 252;

constexpr int kBrowserOpenMs = 10;

// One audio format manager for every command layer of the process, made on
// first use and deleted with the last layer that uses it.
std::shared_ptr<juce::AudioFormatManager> AcquireAudioFormats()
{
    static std::mutex lock;
    // Weak, so this static does not keep the manager alive: after the last layer lets go, lock()
    // gives null and the next caller makes a new one.
    static std::weak_ptr<juce::AudioFormatManager> shared;
    const std::lock_guard<std::mutex> guard (lock);
    auto formats = shared.lock();
    if (formats == nullptr)
    {
        formats = std::make_shared<juce::AudioFormatManager>();
        shared = formats;
    }
    formats->clearFormats();
    // The manager takes ownership of both format objects; the flag makes WAV its default format.
    formats->registerFormat (new juce::WavAudioFormat(), true);
    formats->registerFormat (new juce::AiffAudioFormat(), false);
    return formats;
}

} // namespace

// Adapter between the wheel handler and the manager. It forwards reads, edits and window requests
// through a plain reference and has no state of its own.
class VekUIEventManager::WheelHost : public WheelBrowserHost
{
public:
    explicit WheelHost (VekUIEventManager& inOwner) : mOwner (inOwner) {}
    WheelBrowserWindow* GetBrowserWindow (bool inOpenRequest) override { return mOwner.GetBrowserWindow (inOpenRequest); }
    float GetParameter (int inParameterId) override { return mOwner.GetParameter (inParameterId); }
    // Sent with the controller lights, the item follow-up and an undo point,
    // as a GUI change.
    void SetParameter (int inParameterId, float inValue) override
    {
        mOwner.SetParameter (inParameterId, inValue, ParameterRoute::GuiEdit().LightController().FollowUpItem().UndoPoint());
    }

private:
    VekUIEventManager& mOwner;
};

// The streaming service's notices on their way to the running worker.
struct VekUIEventManager::SampleLoadReports : StreamingService::Listener
{
    void SampleObjectLoaded (int) override
    {
        // Held through the call into the target, not just while the pointer is read.
        // SetSampleLoadTarget takes the same lock, so once it returns, no notice is still running
        // in the former target.
        const std::lock_guard<std::mutex> lock (mutex);
        if (target != nullptr)
            target->SampleLoaded();
    }
    void SampleObjectSwapped (int) override {}
    void SampleObjectReleased (int) override {}

    std::mutex mutex;
    // Null while no worker wants notices; they are dropped then.
    SampleLoaderListener* target = nullptr;
};

// mAlive holds a pointer back to this manager. Callbacks posted to the message thread keep a weak
// reference to it, and the destructor sets it to null, so a late callback can tell that the
// manager is gone.
VekUIEventManager::VekUIEventManager (const Collaborators& inCollaborators)
    : mCollaborators (inCollaborators),
      mFunnelMarks (new std::atomic<uint8_t>[static_cast<size_t> (kNumParameterIds)]),
      mSampleLoadReports (std::make_unique<SampleLoadReports>()),
      mAlive (std::make_shared<VekUIEventManager*> (this))
{
    // Before C++20, atomics made by new[] start without a defined value, so each mark is set to 0
    // (nothing to store) before another thread can reach the funnel.
    for (int id = 0; id < kNumParameterIds; ++id)
        mFunnelMarks[static_cast<size_t> (id)].store (0, std::memory_order_relaxed);
    mSampleFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName();
    if (mCollaborators.filterManager0 != nullptr)
        mCollaborators.filterManager0->AddListener (this);
    if (mCollaborators.parameterHandler != nullptr)
        mCollaborators.parameterHandler->SetPresetFilterManager (mCollaborators.filterManager0);
    // The host comes first because the handler is given a plain pointer to it.
    mWheelHost = std::make_unique<WheelHost> (*this);
    mWheelHandler = std::make_unique<VekWheelHandler> (mWheelHost.get(), mCollaborators.midiManager);
    mAudioFormats = AcquireAudioFormats();
    // The timers need a running message manager. Without one no poll starts, and marked changes
    // stay in the funnel until ApplyFunnelChanges is called directly.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        startTimer (kTimer_FUNNEL, kFunnelPollMs);
        // The host's resume brings the short poll back before the first
        // block; after a pause without one, the first block does (through
        // the worker it wakes).
        if (mCollaborators.proxy != nullptr)
            mFunnelWatched = mCollaborators.proxy->GetRenderWatch().AddWaker (&VekUIEventManager::ResumeFunnelPoll, this);
        if (mFunnelWatched)
            mFunnelBackoff.SetSleeperPlace (HostRenderWatch::kWakersPlace);
    }
}

// Static, with the manager passed as a plain pointer, so the waker has to be removed before the
// manager goes. The period is compared first because startTimer on a running timer restarts its
// countdown.
void VekUIEventManager::ResumeFunnelPoll (void* inManager)
{
    auto& manager = *static_cast<VekUIEventManager*> (inManager);
    if (manager.getTimerInterval (kTimer_FUNNEL) != kFunnelPollMs)
        manager.startTimer (kTimer_FUNNEL, kFunnelPollMs);
}

VekUIEventManager::~VekUIEventManager()
{
    // A timer callback under way on another thread ends before anything goes.
    stopAllTimers();
    // Removed early: the render watch would otherwise keep calling ResumeFunnelPoll on a manager
    // that is being taken apart.
    if (mFunnelWatched)
        mCollaborators.proxy->GetRenderWatch().RemoveWaker (&VekUIEventManager::ResumeFunnelPoll, this);
    CloseBrowserWindow();
    mAudioFormats.reset();
    if (mCollaborators.filterManager0 != nullptr)
        mCollaborators.filterManager0->RemoveListener (this);
    mClosing = true;
    StopLoader();
    StopAudioExporter();
    // Reverse of the order in the constructor: the handler points to the host, so it goes first.
    mWheelHandler.reset();
    mWheelHost.reset();
    *mAlive = nullptr;
    // Stopped a second time because a timer may have been started since stopAllTimers; the resume
    // callback, for one, could restart the funnel poll until its waker was removed.
    stopTimer (kTimer_FUNNEL);
    stopTimer (kTimer_BROWSER);
    stopTimer (kTimer_OUTBOX);
    stopTimer (kTimer_PENDING_STEP);
    stopTimer (kTimer_PAD_NOTE_OFF);
}

// The returned object belongs to the manager and stays the same for its whole life. The loader
// behind it changes through SetSampleLoadTarget, so a new loader needs no new registration.
StreamingService::Listener* VekUIEventManager::GetSampleLoadListener()
{
    VEK_ASSERT_MESSAGE_THREAD();
    return mSampleLoadReports.get();
}

// Pass null before a loader is deleted. The call waits for a notice under way, and later notices
// find no target.
void VekUIEventManager::SetSampleLoadTarget (VekPresetLoader* inLoader)
{
    const std::lock_guard<std::mutex> lock (mSampleLoadReports->mutex);
    mSampleLoadReports->target = inLoader;
}

// ---------------------------------------------------------------- parameters

float VekUIEventManager::GetParameter (int inId)
{
    // Reads the mirror, not the engine, so a GUI edit shows here before the kernel has applied it.
    return mMirror.Get (inId);
}

juce::String& VekUIEventManager::GetParameterName (juce::String& outName, int inId)
{
    VEK_ASSERT_MESSAGE_THREAD();
    outName = GetParameterName (inId);
    return outName;
}

bool VekUIEventManager::SetParameter (int inId, float inValue, const ParameterRoute& inRoute)
{
    VEK_ASSERT_MESSAGE_THREAD();
    return SetParameter (inId, inValue, inRoute.toEngine, inRoute.tell, inRoute.fromGui);
}

juce::String VekUIEventManager::GetParameterName (int inId)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mCollaborators.parameterDisplay != nullptr)
        return mCollaborators.parameterDisplay->GetParameterName (inId);
    return {};
}

// With both flags false this is the entry for changes reported from any thread. With either flag
// set it is a GUI edit on the message thread, with the host told if the value is sent; inFromGui
// alone updates the mirror and the stored values without sending anything.
void VekUIEventManager::SetParameter (int inId, float inValue, bool inPostToKernel, bool inFromGui)
{
    VEK_ASSERT_MESSAGE_THREAD_IF (inPostToKernel || inFromGui);
    if (! inPostToKernel && ! inFromGui)
    {
        // The funnel: any thread, the audio thread included. Only atomics
        // here; the message thread brings the display and the image along.
        if (! mMirror.Set (inId, inValue))
            return;
        // The order matters: value, then mark, then pending flag, the last two with release. A
        // round that takes the pending flag with acquire is then sure to see the mark, and through
        // the mark at least this value. When the mirror's Set returns false, no mark is left.
        mFunnelMarks[static_cast<size_t> (inId)].store (kFunnelMark_CHANGED, std::memory_order_release);
        mFunnelPending.store (true, std::memory_order_release);
        return;
    }
    KernelParameterFlags flags;
    flags.tellHost = true;
    SetParameter (inId, inValue, inPostToKernel, flags, true);
}

// A GUI edit, or a value that is not sent, goes into the mirror and the image here. A sent value
// that is not a GUI edit is only posted, and mirror and image stay as they are. Returns true when
// there was nothing to send, otherwise whether the kernel message was accepted.
bool VekUIEventManager::SetParameter (int inId, float inValue, bool inSend, const KernelParameterFlags& inFlags,
                                      bool inFromGui)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (inFromGui || ! inSend)
    {
        if (mMirror.Set (inId, inValue))
            StoreInImage (inId, inValue, true, ! inSend);
        // Wheel and encoder browsing follows the GUI's own edits too.
        if (inFromGui && mWheelHandler != nullptr)
            mWheelHandler->OnWheelParameter (inId, inValue);
    }
    if (! inSend)
        return true;
    // The id has to fit 16 bits. A false result here or from the post means the kernel did not get
    // the value, although the mirror may already hold it; parameter posts do not go through the
    // outbox.
    if (mCollaborators.proxy == nullptr || inId < 0 || inId > 0xFFFF)
        return false;
    return mCollaborators.proxy->PostSetParameter (inId, inValue, inFlags.lightController, inFlags.tellHost, inFlags.echoToGui,
                                                   inFlags.followUpItem, inFlags.undoPoint);
}

void VekUIEventManager::ApplyFunnelChanges()
{
    VEK_ASSERT_MESSAGE_THREAD();
    // Announced before the hold is read, as Hold raises the hold before it
    // reads this: either the round sees the hold, or Hold waits for the round.
    mFunnelApplying.store (true);
    // The hold is tested first, so a held round leaves the pending flag set and the changes wait
    // for a later round. The flag is cleared before the scan: if the scan has reached id 500 and
    // another thread marks id 20, the flag goes up again and the next round finds that mark.
    // Cleared after the scan, it would hide it.
    if (mFunnelHolds.load() == 0 && mFunnelPending.exchange (false, std::memory_order_acquire))
        for (int id = 0; id < kNumParameterIds; ++id)
            if (const uint8_t mark = mFunnelMarks[static_cast<size_t> (id)].exchange (0, std::memory_order_acquire); mark != 0)
                // The kernel stored the display when it applied it.
                StoreInImage (id, mMirror.Get (id), false, true, mark == kFunnelMark_CHANGED);
    mFunnelApplying.store (false);
}

// Turns the marks waiting now from CHANGED into RESTORED. The next round still brings the project
// value, twin and motion lane of such an id along, but leaves the block and program records alone.
// A change that arrives later overwrites the mark with CHANGED and is stored in full.
void VekUIEventManager::KeepRecordsOfMarkedChanges()
{
    for (int id = 0; id < kNumParameterIds; ++id)
    {
        // Set anew for each id, because a failed compare_exchange_strong writes the mark it found
        // into expected. Kept outside the loop, it would become 0 at the first unmarked id, and
        // the next unmarked id would match and be marked RESTORED.
        uint8_t expected = kFunnelMark_CHANGED;
        mFunnelMarks[static_cast<size_t> (id)].compare_exchange_strong (expected, kFunnelMark_RESTORED, std::memory_order_acq_rel);
    }
}

// When this returns, no round is storing and none will store until the release. Holds are counted,
// so they may overlap. It must not be called from inside a round: it would wait for a flag that
// only its own caller can clear.
void VekUIEventManager::HoldFunnelChanges()
{
    // Counter and applying flag use the default sequentially consistent order on both sides. Each
    // side writes its own and then reads the other's; with weaker ordering both could miss the
    // other's write and go ahead together.
    mFunnelHolds.fetch_add (1);
    while (mFunnelApplying.load())
        std::this_thread::sleep_for (std::chrono::microseconds (200));
}

void VekUIEventManager::ReleaseFunnelChanges()
{
    // Starts no round itself. Changes made during the hold kept the pending flag set, so the next
    // timer round after the last release stores them.
    mFunnelHolds.fetch_sub (1);
}

// Does on a copied value array what a round would do for the twins of marked ids, without clearing
// the marks. The array must hold kNumParameterIds floats. The loop runs upwards, so if two marked
// ids name each other as twin, the lower one's value ends up in both.
void VekUIEventManager::CarryPendingTwinsInto (float* ioValues) const
{
    if (ioValues == nullptr)
        return;
    for (int id = 0; id < kNumParameterIds; ++id)
        if (mFunnelMarks[static_cast<size_t> (id)].load (std::memory_order_acquire) != 0)
            if (const int twin = EffectSwitchOrMixTwin (id); twin >= 0 && twin < kNumParameterIds)
                ioValues[twin] = ioValues[id];
}

// Takes a full array of kNumParameterIds values and writes the project's block records from it.
// The marks are only read, so the next round still handles them. Values that are not finite leave
// their records unchanged.
void VekUIEventManager::BringProjectRecordsToValues (const float* inValues)
{
    ParameterDisplay* const display = mCollaborators.parameterDisplay;
    if (inValues == nullptr || display == nullptr || mCollaborators.chunkManager == nullptr)
        return;
    // Held over the whole loop, so whoever takes the same lock does not see a project with only
    // part of the values brought in.
    const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
    VekProjectPreset& project = mCollaborators.chunkManager->GetProject();
    for (int id = 0; id < kNumParameterIds; ++id)
    {
        const float value = inValues[id];
        if (! std::isfinite (value))
            continue;
        EngineTarget targets[kEngineTargetCount];
        int displayIndex = -1;
        float shown = value;
        ParameterUnitCode unit = 13;
        display->ResolveTargetsOnly (id, value, targets, displayIndex, shown, unit);
        // A change the message thread has not brought into a program's
        // records yet is brought now, as its round will bring it: a save
        // before that round and one after it give the same bytes.
        const bool pending = mFunnelMarks[static_cast<size_t> (id)].load (std::memory_order_acquire) == kFunnelMark_CHANGED;
        // The usable targets stand at the front of the array: the first unusable one ends the
        // list.
        for (int i = 0; i < kEngineTargetCount && IsEngineTargetUsable (targets[i]); ++i)
        {
            const EngineTarget& target = targets[i];
            if (target.mProgram != 0)
            {
                if (pending)
                    StoreProgramTarget (target, project);
                continue;
            }
            // What an effect's values mean depends on its kind, which its
            // record brings: those records are compared as stored.
            if (target.mKind != kEngineTargetKind_RECORD || (target.mBlock >= 1164 && target.mBlock <= 1167))
                continue;
            int32_t ids[4] = {}, fields[4] = {};
            StoreBlockParameter (project, nullptr, target.mBlock, target.mIndex, target.mRaw, ids, fields,
                                 mCollaborators.engineContext);
        }
    }
}

// Spreads one value in a fixed order: project value, twin and motion lane, records, then the shown
// value. The flags leave out single steps. Without a parameter display or chunk manager it ends
// after the lane. A value that is not finite changes nothing.
void VekUIEventManager::StoreInImage (int inId, float inValue, bool inUpdateDisplay, bool inProjectValue, bool inRecords)
{
    if (! std::isfinite (inValue))
        return;
    // A value on its way to the kernel reaches the project's values through
    // the funnel when the kernel applies it: the funnel still sees the value
    // it replaces, so the edit becomes an undo step.
    if (inProjectValue && mCollaborators.chunkManager != nullptr)
        if (VekParameterHandler* handler = mCollaborators.chunkManager->GetParameterHandler())
            handler->SetParameterValue (inId, inValue);
    if (const int twin = EffectSwitchOrMixTwin (inId); twin >= 0 && mMirror.Get (twin) != inValue)
        RestoreParameterValue (twin, inValue);
    // The lane starts from the value the user set: left behind, the engine's
    // next answer on the lane (or a preview's read-back of it) would carry
    // the value before the edit back to the knobs that follow the lane.
    if (const int lane = TrackEffectMotionLane (inId); lane >= 0)
        mMirror.Set (lane, inValue);

    ParameterDisplay* const display = mCollaborators.parameterDisplay;
    if (display == nullptr || mCollaborators.chunkManager == nullptr)
        return;

    EngineTarget targets[kEngineTargetCount];
    int displayIndex = -1;
    float shown = inValue;
    ParameterUnitCode unit = 13;
    display->ResolveTargetsOnly (inId, inValue, targets, displayIndex, shown, unit);

    if (inRecords)
    {
        // Covers the records only; the display is updated after the lock is released.
        const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
        VekProjectPreset& project = mCollaborators.chunkManager->GetProject();
        for (int i = 0; i < kEngineTargetCount && IsEngineTargetUsable (targets[i]); ++i)
        {
            const EngineTarget& target = targets[i];
            if (target.mKind == kEngineTargetKind_RECORD && target.mProgram == 0)
            {
                // A word that already holds the value is not written again. The comparison uses
                // the stored 16-bit width: a raw 65535 would match a stored -1. Effect kind words
                // are left out altogether.
                if (! IsEffectKindWord (target.mBlock, target.mIndex)
                    && project.GetRecords().GetProjectBlockWord (target.mBlock, target.mIndex) != static_cast<int16_t> (target.mRaw))
                {
                    int32_t ids[4] = {}, values[4] = {};
                    StoreBlockParameter (project, nullptr, target.mBlock, target.mIndex, target.mRaw, ids, values,
                                         mCollaborators.engineContext);
                }
            }
            else
                StoreProgramTarget (target, project);
            // Typed-field targets have no stored place of their own.
        }
    }
    if (! inUpdateDisplay)
        return;
    // A negative index means the resolver's own shown value and unit are final. Otherwise the
    // display works out the text value itself, and if that fails the value shown before stays.
    if (displayIndex < 0)
        display->StoreValue (inId, shown, unit);
    else
    {
        float value = shown;
        ParameterUnitCode u = unit;
        if (display->GetDisplayValue (inId, inValue, value, u))
            display->StoreValue (inId, value, u);
    }
}

// Stores one target in its program. Both callers hold the project lock. A record word is written
// when it differs or has no stored value yet; of a connection, only the amount is changed.
void VekUIEventManager::StoreProgramTarget (const EngineTarget& inTarget, VekProjectPreset& ioProject)
{
    const int program = inTarget.mProgram;
    if (! IsInstrument (program) || mCollaborators.programs == nullptr)
        return;
    // A slot that still holds its default program stays default: the
    // instance plays its own voice there, and the project's values (which
    // the chunk carries) bring the value back.
    if (mCollaborators.programs->IsDefaultProgram (program))
        return;
    // Looked at first through GetProgram; EditProgram is called only once a difference is certain,
    // so a repeated value never asks for the program to be edited.
    VekProgramPreset* current = mCollaborators.programs->GetProgram (program);
    if (inTarget.mKind == kEngineTargetKind_RECORD && ! IsEffectKindWord (inTarget.mBlock, inTarget.mIndex))
    {
        int16_t before = 0;
        if (current != nullptr && current->GetStoredWord (inTarget.mBlock, inTarget.mIndex, &before)
            && before == static_cast<int16_t> (inTarget.mRaw))
            return;
        int32_t ids[4] = {}, values[4] = {};
        StoreBlockParameter (ioProject, mCollaborators.programs->EditProgram (program), inTarget.mBlock, inTarget.mIndex,
                             inTarget.mRaw, ids, values, mCollaborators.engineContext);
    }
    else if (inTarget.mKind == kEngineTargetKind_CONNECTION && current != nullptr)
    {
        const uint32_t key = Connection::MakeKey (inTarget.mBlock, inTarget.mIndex, 0, inTarget.mExtra1, inTarget.mExtra2);
        const Connection* found = current->GetConnectionManager().FindByKey (key);
        // A connection that does not exist in the program is not created here.
        if (found == nullptr || found->GetAmount() == static_cast<int16_t> (inTarget.mRaw))
            return;
        VekProgramPreset* edited = mCollaborators.programs->EditProgram (program);
        ConnectionManager& connections = edited->GetConnectionManager();
        // The index is looked up by key in the edited program's own list, since the connection
        // found above belongs to the object GetProgram returned.
        connections.SetAmountAt (connections.IndexOfKey (key), inTarget.mRaw);
    }
}

// ---------------------------------------------------------------- ring posts

bool VekUIEventManager::PostOrQueue (const KernelMessage& inMessage)
{
    // Posts directly only while the outbox is empty, or a new message would overtake older ones:
    // with one record waiting, a short command lines up behind it. True means posted or queued,
    // false that there is no proxy.
    if (mOutbox.empty() && mCollaborators.proxy != nullptr && mCollaborators.proxy->PostToKernelRaw (inMessage))
        return true;
    if (mCollaborators.proxy == nullptr)
        return false;
    OutboxEntry entry;
    entry.kind = OutboxEntry::kRaw;
    // Copies the whole word array, not just the used length, because FlushOutbox copies the full
    // size back out.
    entry.words.assign (inMessage.words, inMessage.words + KernelMessage::kWordCount);
    mOutbox.push_back (std::move (entry));
    startTimer (kTimer_OUTBOX, kOutboxRetryMs);
    return true;
}

// The byte count must be even and between 0 and the record limit. False means the record will not
// be sent at all; true means it was posted or waits its turn in the outbox.
bool VekUIEventManager::PostRecordOrQueue (int inProg, int inLevel, int inType, int inInstance, const void* inBytes,
                                           int inCount, bool inCopyOnly)
{
    AudioKernelProxy* const proxy = mCollaborators.proxy;
    if (proxy == nullptr || inCount < 0 || inCount > AudioKernelProxy::kMaxModuleRecordBytes || (inCount & 1) != 0)
        return false;
    if (mOutbox.empty() && proxy->PostModuleRecord (inProg, inLevel, inType, inInstance, inBytes, inCount, inCopyOnly))
        return true;
    // Refused for another reason than a full ring: nothing to wait for.
    const int parts = (inCount / 2 + 127) / 128;
    // The record travels in parts of 128 words, rounded up: 258 bytes are 129 words, and (129 +
    // 127) / 128 gives 2 parts. A record with more parts than the ring has slots would not fit
    // even an empty ring, and would block the outbox for good.
    if (parts > AudioKernelProxy::kGuiToKernelSlots)
        return false;
    OutboxEntry entry;
    entry.kind = OutboxEntry::kRecord;
    // The bytes are copied, so the caller's buffer may go as soon as this returns.
    entry.bytes.assign (static_cast<const uint8_t*> (inBytes), static_cast<const uint8_t*> (inBytes) + inCount);
    entry.prog = inProg;
    entry.level = inLevel;
    entry.type = inType;
    entry.instance = inInstance;
    entry.copyOnly = inCopyOnly;
    mOutbox.push_back (std::move (entry));
    startTimer (kTimer_OUTBOX, kOutboxRetryMs);
    return true;
}

// Runs the callback once the messages queued before it have been posted. With an empty outbox it
// runs at once, so the caller must be ready for it before this call returns.
void VekUIEventManager::QueueCallback (std::function<void()> inCallback)
{
    if (mOutbox.empty())
    {
        inCallback();
        return;
    }
    OutboxEntry entry;
    entry.kind = OutboxEntry::kCallback;
    entry.callback = std::move (inCallback);
    // No timer is started: the entries already waiting have started the retry timer, or a flush is
    // under way and will reach this one.
    mOutbox.push_back (std::move (entry));
}

void VekUIEventManager::FlushOutbox()
{
    AudioKernelProxy* const proxy = mCollaborators.proxy;
    while (! mOutbox.empty() && proxy != nullptr)
    {
        OutboxEntry& entry = mOutbox.front();
        // Stays true for a callback entry, which has nothing to post.
        bool done = true;
        if (entry.kind == OutboxEntry::kRaw)
        {
            KernelMessage message;
            std::memcpy (message.words, entry.words.data(), sizeof (message.words));
            done = proxy->PostToKernelRaw (message);
        }
        else if (entry.kind == OutboxEntry::kRecord)
        {
            done = proxy->PostModuleRecord (entry.prog, entry.level, entry.type, entry.instance, entry.bytes.data(),
                                            static_cast<int> (entry.bytes.size()), entry.copyOnly);
        }
        // The refused entry stays at the front and the round ends here, which keeps the order for
        // everything behind it.
        if (! done)
        {
            startTimer (kTimer_OUTBOX, kOutboxRetryMs); // the kernel drains the ring every block
            return;
        }
        // Moved out and popped before the call, because the callback may itself post or queue and
        // so change the outbox. The entry reference is no longer valid after pop_front.
        auto callback = std::move (entry.callback);
        mOutbox.pop_front();
        if (callback)
            callback();
    }
    stopTimer (kTimer_OUTBOX);
}

// Not queued: when the ring refuses the command it is dropped and the caller gets false.
// PostOrQueue is the form that waits.
bool VekUIEventManager::PostShortCommand (int inSubCode, int inA2, int inA3)
{
    if (mCollaborators.proxy == nullptr)
        return false;
    return mCollaborators.proxy->PostToKernelRaw (MakeShort (kKernelMessageType_KERNEL_COMMAND, inSubCode, inA2, inA3));
}

// These timers repeat until stopped. The one-shot cases stop theirs first and then do the work,
// since the work may start the same timer again, as FlushOutbox does on a full ring; stopping
// afterwards would cancel that retry.
void VekUIEventManager::timerCallback (int inTimerId)
{
    switch (inTimerId)
    {
        case kTimer_FUNNEL:
        {
            // While the host renders nothing (suspended, or no block for a
            // while), quiet parameters stretch the poll up to its cap, so
            // that an idle instance does not wake the timer thread fifty
            // times a second; a change, the resume or the first block after
            // the pause brings the short period back. While the host
            // renders, the kernel's own values (the step, the play state)
            // must show within the short period.
            const bool changed = mFunnelPending.load (std::memory_order_acquire);
            // The pending flag was read beforehand because this round clears it.
            ApplyFunnelChanges();
            int interval = mFunnelWatched
                               ? static_cast<int> (mFunnelBackoff.Next (&mCollaborators.proxy->GetRenderWatch(), changed).count())
                               : kFunnelPollMs;
            // With no editor to show them, quiet looks double the period up
            // to the cap while the host renders too (a host save carries the
            // writes still in the funnel); a change brings it back.
            if (! changed && mEditor == nullptr && interval == kFunnelPollMs)
                interval = std::min (kFunnelIdlePollCapMs, std::max (kFunnelPollMs, getTimerInterval (kTimer_FUNNEL)) * 2);
            // Restarted only when the period differs. The doubling starts from the running
            // interval: with a short period P, quiet rounds without an editor run at 2P, then 4P,
            // up to the cap.
            if (interval != getTimerInterval (kTimer_FUNNEL))
                startTimer (kTimer_FUNNEL, interval);
            break;
        }
        case kTimer_OUTBOX:
            stopTimer (kTimer_OUTBOX);
            FlushOutbox();
            break;
        case kTimer_PENDING_STEP:
            stopTimer (kTimer_PENDING_STEP);
            RunPendingStep();
            break;
        case kTimer_PAD_NOTE_OFF:
            stopTimer (kTimer_PAD_NOTE_OFF);
            if (IsTrack (mPadNoteOffTrack) && mCollaborators.proxy != nullptr)
                mCollaborators.proxy->PostGuiMidiMessage (128, 60 + mPadNoteOffTrack, mPadNoteOffVelocity);
            // -1 means that no note off is waiting.
            mPadNoteOffTrack = -1;
            break;
        case kTimer_QUEUED_RELOAD:
            stopTimer (kTimer_QUEUED_RELOAD);
            RunQueuedReloads();
            break;
        case kTimer_BROWSER:
            stopTimer (kTimer_BROWSER);
            // A load that makes another preset current must land first.
            if (mPresetChangePending)
                startTimer (kTimer_BROWSER, kBrowserOpenMs);
            else
                OpenBrowser (0, static_cast<int> (GetParameter (kParam_BrowserTab)));
            break;
        case kTimer_WAIT_IDLE:
            // Unlike the one-shot cases this timer keeps running, and checks again each time until
            // nothing is busy and the loader thread has ended.
            if (! IsBusy() && (mLoader == nullptr || ! mLoader->isThreadRunning()))
            {
                stopTimer (kTimer_WAIT_IDLE);
                FinishWaitUntilIdle();
            }
            break;
        case kTimer_PREVIEW_RELEASE:
            stopTimer (kTimer_PREVIEW_RELEASE);
            // Without a remembered track, the pad of the instrument current at this moment is
            // released.
            ReleasePad (mPreviewReleaseTrack >= 0 ? mPreviewReleaseTrack : CurrentInstrumentFromValue (GetParameter (kParam_CurrentInstrument)), 0);
            mPreviewReleaseTrack = -1;
            break;
        default:
            // An id without a case would otherwise keep firing.
            stopTimer (inTimerId);
            break;
    }
}

// ---------------------------------------------------------------- status text

void VekUIEventManager::ShowStatusText (const juce::String& inText)
{
    VEK_ASSERT_MESSAGE_THREAD();
    ShowStatusText (inText, true, false, 0, 0);
}

// Remembers the full text even without a proxy; only the copy sent to the controller display is
// cut to the byte limit. A full ring queues the message.
bool VekUIEventManager::ShowStatusText (const juce::String& inText, bool inWake, bool inRefresh, int inDisplayA,
                                        int inDisplayB)
{
    VEK_ASSERT_MESSAGE_THREAD();
    {
        const juce::ScopedLock sl (mStatusLock);
        mLastStatusText = inText;
    }
    if (mCollaborators.proxy == nullptr)
        return false;
    // One byte per character (the controller display's character set).
    const int length = std::min (inText.length(), kMaxStatusTextBytes);
    // Rounds up to whole 32-bit words: 5 characters take 8 bytes, 8 stay 8.
    const int padded = (length + 3) & ~3;
    KernelMessage message;
    message.Clear();
    const int total = 8 + padded;
    // The length does not count this first word: 8 bytes for header and flag word, plus the padded
    // text.
    message.words[0] = total;
    message.words[1] = static_cast<int32_t> (MakeKernelMessageHeader (kKernelMessageType_KERNEL_COMMAND_LONG,
                                                                      kLongCommand_DISPLAY_TEXT, total & 0xFF, total >> 8));
    // One byte per field, from the lowest: wake, refresh, display A, display B. Wake alone with
    // displays 1 and 2 gives 0x02010001. The masks keep a negative display number from spilling
    // into the other fields.
    message.words[2] = static_cast<int32_t> ((inWake ? 1u : 0u) | (inRefresh ? 1u : 0u) << 8
                                             | (static_cast<uint32_t> (inDisplayA) & 0xFFu) << 16
                                             | (static_cast<uint32_t> (inDisplayB) & 0xFFu) << 24);
    auto* bytes = reinterpret_cast<uint8_t*> (&message.words[3]);
    // Fills only the text itself; the padding bytes are already zero from Clear().
    for (int i = 0; i < length; ++i)
    {
        const juce::juce_wchar c = inText[i];
        bytes[i] = static_cast<uint8_t> (c < 256 ? c : '?');
    }
    return PostOrQueue (message);
}

juce::String VekUIEventManager::GetLastStatusText() const
{
    VEK_ASSERT_MESSAGE_THREAD();
    const juce::ScopedLock sl (mStatusLock);
    return mLastStatusText;
}

// ---------------------------------------------------------------- pads

namespace {
// Returns a fixed 64 while parameter 3025 is 0, otherwise parameter 3026 scaled by 127 and cut
// down: 0.5 gives 63. The lower limit is 1 because a MIDI note on with velocity 0 counts as a note
// off. The finite check comes before the conversion, as turning NaN into an int is undefined.
int PadVelocity (const ParameterMirror& inMirror)
{
    if (inMirror.Get (3025) == 0.0f)
        return 64;
    const float v = inMirror.Get (3026) * 127.0f;
    return std::isfinite (v) ? std::clamp (static_cast<int> (v), 1, 127) : 64;
}
} // namespace

// Sends a MIDI note on for the pad, whose notes start at 60: track 3 plays note 63. The matching
// note off is left to the caller.
bool VekUIEventManager::PadNoteOn (int inTrack)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsTrack (inTrack) || mCollaborators.proxy == nullptr)
        return false;
    return mCollaborators.proxy->PostGuiMidiMessage (144, 60 + inTrack, PadVelocity (mMirror));
}

bool VekUIEventManager::PlayPadNote (int inTrack)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // The note off follows 10 ms later from a timer: the message thread never sleeps.
    if (! PadNoteOn (inTrack))
        return false;
    // Only one note off can wait at a time. An earlier one is sent now, before its track and
    // velocity are overwritten and its timer is restarted.
    if (IsTrack (mPadNoteOffTrack) && mCollaborators.proxy != nullptr)
        mCollaborators.proxy->PostGuiMidiMessage (128, 60 + mPadNoteOffTrack, mPadNoteOffVelocity);
    mPadNoteOffTrack = inTrack;
    mPadNoteOffVelocity = PadVelocity (mMirror);
    startTimer (kTimer_PAD_NOTE_OFF, kPadNoteMs);
    return true;
}

// Goes out as a kernel command, not as a MIDI message like PadNoteOn. The velocity is limited, not
// refused: 200 becomes 127, and 0 is allowed.
bool VekUIEventManager::PressPad (int inTrack, int inVelocity)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsTrack (inTrack))
        return false;
    return PostShortCommand (kKernelCommand_PAD_PRESS, 60 + inTrack, std::clamp (inVelocity, 0, 127));
}

bool VekUIEventManager::ReleasePad (int inTrack, int inVelocity)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsTrack (inTrack))
        return false;
    return PostShortCommand (kKernelCommand_PAD_RELEASE, 60 + inTrack, std::clamp (inVelocity, 0, 127));
}

bool VekUIEventManager::SendPadPressure (int inTrack, int inValue)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsTrack (inTrack) || mCollaborators.proxy == nullptr)
        return false;
    // Status 160 is MIDI key pressure, sent for the same note number that PadNoteOn uses for this
    // track.
    return mCollaborators.proxy->PostGuiMidiMessage (160, 60 + inTrack, std::clamp (inValue, 0, 127));
}

// ---------------------------------------------------------------- kernel commands

bool VekUIEventManager::SendKernelIndexedValue (int inId, float inValue)
{
    VEK_ASSERT_MESSAGE_THREAD();
    KernelMessage message;
    message.Clear();
    // Twelve bytes follow this word: header, id and value.
    message.words[0] = 12;
    message.words[1] = static_cast<int32_t> (MakeKernelMessageHeader (kKernelMessageType_KERNEL_COMMAND_LONG,
                                                                      kLongCommand_SETTLE_CHECK, 12, 0));
    message.words[2] = inId;
    // Copies the float's bit pattern; an ordinary conversion to the integer word would turn 0.5
    // into 0.
    std::memcpy (&message.words[3], &inValue, sizeof (float));
    return mCollaborators.proxy != nullptr && mCollaborators.proxy->PostToKernelRaw (message);
}

bool VekUIEventManager::SendPatternRefresh (int inTrack, int inGroup)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // Values out of range are moved to the nearest limit instead of being refused, and the command
    // waits in the outbox when the ring is full.
    return PostOrQueue (MakeShort (kKernelMessageType_KERNEL_COMMAND, kKernelCommand_GROUP_RESEND,
                                   std::clamp (inTrack, 0, 16), std::clamp (inGroup, 0, 39)));
}

bool VekUIEventManager::RequestControllerCheck()
{
    VEK_ASSERT_MESSAGE_THREAD();
    return PostShortCommand (kKernelCommand_CONTROLLER_CHECK, 0, 0);
}

// Callable from any thread with a kind from 1 to 6. From another thread, true only means that the
// notice was handed to the message thread, not that the ring took it.
bool VekUIEventManager::PostLoadedNotice (int inKind)
{
    if (mCollaborators.proxy == nullptr || inKind < 1 || inKind > 6)
        return false;
    if (! IsMessageThread())
    {
        // One producer on the ring: the message thread posts it.
        std::weak_ptr<VekUIEventManager*> alive = mAlive;
        // Captures the weak reference instead of this, since the manager may be deleted before the
        // message runs. The callback runs on the message thread and does nothing once the pointer
        // is gone or null.
        juce::MessageManager::callAsync ([alive, inKind] {
            if (auto self = alive.lock())
                if (*self != nullptr)
                    (*self)->PostLoadedNotice (inKind);
        });
        return true;
    }
    return PostOrQueue (MakeShort (kKernelMessageType_KERNEL_COMMAND, kKernelCommand_LOADED_NOTICE, inKind, 0));
}

// ---------------------------------------------------------------- other

void VekUIEventManager::SetCurrentPreset (CorvanePreset* inPreset)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // Set before the call, so whatever the call sets off already sees the change as pending. While
    // it is set, the browser timer keeps putting off the opening.
    mPresetChangePending = true;
    if (mCollaborators.filterManager0 != nullptr)
        mCollaborators.filterManager0->SetCurrentPreset (inPreset);
}

// Ends an export under way before anything else, so bank -1 serves as a plain stop request.
void VekUIEventManager::RenderAudio (const juce::File& inFile, int inBank, int inPattern)
{
    VEK_ASSERT_MESSAGE_THREAD();
    StopAudioExporter();
    if (inBank == -1 || ! mCollaborators.makeAudioExporter)
        return;
    mAudioExporter = mCollaborators.makeAudioExporter (inFile, inBank, inPattern);
    if (mAudioExporter != nullptr)
        mAudioExporter->Start();
}

void VekUIEventManager::StopAudioExporter()
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mAudioExporter == nullptr)
        return;
    // A running export gets up to 1000 ms to stop.
    if (mAudioExporter->IsRunning() && ! mAudioExporter->Stop (1000))
        std::printf ("VekUIEventManager::StopAudioExporter (the export took over a second to stop)\n");
    mAudioExporter.reset();
}

// ---------------------------------------------------------------- browser window

WheelBrowserWindow* VekUIEventManager::GetBrowserWindow (bool inOpenRequest)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // Opening is left to a timer, so the first request returns null and a later call gets the
    // window. A running timer is not restarted: requests arriving faster than its 10 ms would push
    // the opening back each time.
    if (mBrowserWindow == nullptr && inOpenRequest && ! isTimerRunning (kTimer_BROWSER))
        startTimer (kTimer_BROWSER, kBrowserOpenMs);
    return mBrowserWindow.get();
}

// Does nothing while a window is open, so a different tab passed then is ignored.
void VekUIEventManager::OpenBrowser (int inMode, int inTab)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mBrowserWindow != nullptr || ! mCollaborators.makeBrowserWindow)
        return;
    // Both values are set before the window is made, so it can read them while being built. If no
    // window comes back, the open flag is taken down again.
    mMirror.Set (kParam_BrowserOpen, 1.0f);
    mMirror.Set (kParam_BrowserTab, static_cast<float> (inTab));
    mBrowserWindow = mCollaborators.makeBrowserWindow (inMode, inTab);
    if (mBrowserWindow == nullptr)
        mMirror.Set (kParam_BrowserOpen, 0.0f);
}

void VekUIEventManager::CloseBrowserWindow()
{
    VEK_ASSERT_MESSAGE_THREAD();
    // Stopped even when no window exists: a requested opening may still be waiting, and would
    // bring the window up after the close.
    stopTimer (kTimer_BROWSER);
    if (mBrowserWindow == nullptr)
        return;
    mBrowserWindow.reset();
    mMirror.Set (kParam_BrowserOpen, 0.0f);
}


} // namespace CORVANE_ZELKO_NUVO
