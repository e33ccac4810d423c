// The command layer's side of undo: performing actions and putting back what
// they changed.

#include "gui/editor/vek_ui_event_manager.h"
#include "services/thread_contract.h"
#include "gui/editor/vek_preset_loader.h"
#include "gui/editor/vek_undo_actions.h"
#include "gui/editor/vek_ui_event_manager_detail.h"

#include "services/kernel_undo_actions.h"
#include "services/vek_parameter_handler.h"
#include "services/zu_gui_interface.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "patterns/pattern_store.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"
#include "kernel/parameter_ids.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO {

using namespace ui_event_detail;

// ---------------------------------------------------------------- undo

PatternStore* VekUIEventManager::GetPatternStoreMemory()
{
    VEK_ASSERT_MESSAGE_THREAD();
    // A supplied patternStore callback wins over the chunk manager, even when it returns null.
    // With neither collaborator the result is null, so callers must check it.
    if (mCollaborators.patternStore)
        return mCollaborators.patternStore();
    return mCollaborators.chunkManager != nullptr ? mCollaborators.chunkManager->GetPatternStore() : nullptr;
}

bool VekUIEventManager::IsRecordingSession()
{
    // A session needs both conditions: any nonzero record value, and a play state of exactly 1.0.
    // Other play states do not count, even with record on.
    return GetParameter (kParam_Record) != 0.0f && GetParameter (kParam_PlayState) == 1.0f;
}

bool VekUIEventManager::TakesUndoStep (VekUndoableActionKind inKind)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // This mirrors the filter in PerformUndoableAction, so a caller can ask before building an
    // action. The two must change together.
    return mCollaborators.undoManager != nullptr
           && (! IsRecordingSession() || inKind == kUndoableActionKind_PATTERN || inKind == kUndoableActionKind_RECORD);
}

void VekUIEventManager::TakeNoValueStepFor (int inId)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // An id is listed once however often it is announced, so two calls before the edit still drop
    // only one step.
    if (std::find (mValuesWithoutStep.begin(), mValuesWithoutStep.end(), inId) == mValuesWithoutStep.end())
        mValuesWithoutStep.push_back (inId);
}

bool VekUIEventManager::PerformUndoableAction (std::unique_ptr<VekUndoableAction> inAction)
{
    VEK_ASSERT_MESSAGE_THREAD();
    juce::UndoManager* undo = mCollaborators.undoManager;
    if (inAction == nullptr || undo == nullptr)
        return false;
    // Only a VekSimpleAction can use up an entry. Other kinds of action leave the list as it is.
    if (auto* value = dynamic_cast<const VekSimpleAction*> (inAction.get()); value != nullptr && ! mValuesWithoutStep.empty())
    {
        const auto it = std::find (mValuesWithoutStep.begin(), mValuesWithoutStep.end(), value->GetParameterId());
        if (it != mValuesWithoutStep.end())
        {
            // The entry works once: the next edit of the same parameter keeps its step again.
            mValuesWithoutStep.erase (it);
            return false; // dropped: the edit keeps no step
        }
    }
    if (IsRecordingSession())
    {
        // No new transaction is begun here, so a pattern edit made while recording joins the one
        // already open. After a RECORD action has opened a transaction, one undo takes back the
        // recorded steps together. The empty name leaves the transaction's name alone.
        if (inAction->GetKind() == kUndoableActionKind_PATTERN)
            return undo->perform (inAction.release(), juce::String());
        if (inAction->GetKind() != kUndoableActionKind_RECORD)
            return false; // dropped
    }
    // The description is read before release() hands the action to the manager, which owns it from
    // then on and deletes it if perform() fails.
    undo->beginNewTransaction (inAction->GetDescription());
    return undo->perform (inAction.release());
}

bool VekUIEventManager::PerformUndoableAction (VekUndoableAction* inAction)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // Ownership passes here at once, so the action is deleted even when it is dropped, and the
    // caller must not touch the pointer afterwards.
    return PerformUndoableAction (std::unique_ptr<VekUndoableAction> (inAction));
}

void VekUIEventManager::Announce (const juce::String& inText, bool inRefresh, int inTrack)
{
    VEK_ASSERT_MESSAGE_THREAD();
    ShowStatusText (inText, true, inRefresh, 0, 0);
    // A negative track means status text only, with no message to the views.
    if (mEditor == nullptr || inTrack < 0)
        return;
    if (inTrack == kAnnounceSongChain)
    {
        mEditor->PostGuiMessage (kGuiMessage_SONG_CHANGED, new ZuGuiMessage (0, 0), false);
        return;
    }
    auto* message = new ZuGuiMessage (0, 1);
    // 16 is let through as well as the tracks 0 to 15. Actions that concern no single track pass
    // it.
    message->SetInt (0, std::clamp (inTrack, 0, 16));
    mEditor->PostGuiMessage (kGuiMessage_TRACK_CHANGED, message, false);
}

void VekUIEventManager::QueueReload (int inTrack)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // A negative entry stands for the whole kit, others for one slot.
    mQueuedReloads.push_back (inTrack);
    RunQueuedReloads();
}

void VekUIEventManager::RunQueuedReloads()
{
    while (! mQueuedReloads.empty())
    {
        const int track = mQueuedReloads.front();
        // The entry stays at the front until its reload has succeeded, so the order of requests
        // holds. When busy, the timer is set for another attempt.
        if (mBusy > 0 || (mLoader != nullptr && mLoader->isThreadRunning()))
        {
            startTimer (kTimer_QUEUED_RELOAD, kPendingStepMs);
            return;
        }
        // An undo's reload has a worker of its own with nothing to do: it
        // shows the progress and ends with the hand-over.
        StartLoader (std::make_unique<VekPresetLoader> (*this, 0, 0.0, nullptr), true);
        if (! (track < 0 ? ReloadKit() : ReloadInstrumentSlot (track)))
        {
            // The loader was started before the reload was tried, so a failed reload has to stop
            // it before waiting.
            StopLoader();
            startTimer (kTimer_QUEUED_RELOAD, kPendingStepMs);
            return;
        }
        mQueuedReloads.pop_front();
    }
}

void VekUIEventManager::RestoreParameterValue (int inId, float inValue)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // The value goes straight to the mirror and the parameter handler and bypasses SetParameter,
    // because a snapshot restore calls this for the whole range of ids and reloads afterwards.
    mMirror.Set (inId, inValue);
    if (mCollaborators.chunkManager != nullptr)
        if (VekParameterHandler* handler = mCollaborators.chunkManager->GetParameterHandler())
            handler->SetParameterValue (inId, inValue);
}

CorvanePreset* VekUIEventManager::GetCurrentPresetOfProject() const
{
    return mCollaborators.filterManager0 != nullptr ? mCollaborators.filterManager0->GetCurrentPreset() : nullptr;
}

void VekUIEventManager::SetParameterFromUndo (int inId, float inValue)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // Mirror, image and kernel; the kernel echoes it to the GUI (bit 2).
    KernelParameterFlags flags;
    flags.echoToGui = true;
    SetParameter (inId, inValue, true, flags, true);
}

} // namespace CORVANE_ZELKO_NUVO
