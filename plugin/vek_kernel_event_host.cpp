#include "plugin/vek_kernel_event_host.h"

#include "gui/editor/vek_ui_event_manager.h"
#include "hardware/hw_msg_manager.h"
#include "services/kernel_undo_actions.h"
#include "kernel/audio_kernel_proxy.h"
#include "core/kernel_message.h"
#include "kernel/vek_software_kernel.h"
#include "plugin/vek_audio_processor.h"
#include "store/vek_preset_chunk_manager.h"
#include "kernel/parameter_ids.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kSettleCheckCommand = 36;

// A step's trig (kind 2) or accent (kind 3) set from the controller's step
// buttons: the first perform applies the new value, undo the old one.
class ControllerStepAction final : public VekUndoableAction
{
public:
    ControllerStepAction (KernelUndoTargetInterface& inTarget, PatternStore& inStore, int inKind, int inBank, int inPattern,
                          int inStep, int inTrack, int inValue, int inOld)
        : VekUndoableAction (kUndoableActionKind_PATTERN, inKind == 3 ? "Set accent" : "Set trig"),
          mTarget (inTarget), mStore (inStore), mAccent (inKind == 3), mBank (inBank), mPattern (inPattern),
          mStep (inStep), mTrack (inTrack), mValue (inValue), mOld (inOld) {}

    // The first perform is the edit itself and says nothing; an undo and
    // each later perform (a redo) name the step on the controller display.
    bool perform() override
    {
        Apply (mValue);
        if (mUndoneOnce)
            mTarget.AnnounceUndoStep ("Redo " + GetDescription(), true, mTrack);
        return true;
    }
    bool undo() override
    {
        Apply (mOld);
        mUndoneOnce = true;
        mTarget.AnnounceUndoStep ("Undo " + GetDescription(), true, mTrack);
        return true;
    }

private:
    bool Apply (int inValue)
    {
        const auto value = static_cast<uint8_t> (inValue);
        if (mAccent)
            SetStepAccent (mStore, mBank, mPattern, mStep, mTrack, value);
        else
            SetStepVelocity (mStore, mBank, mPattern, mStep, mTrack, value);
        mTarget.OnPatternStoreChanged();
        return true;
    }

    KernelUndoTargetInterface& mTarget;
    PatternStore& mStore;
    const bool mAccent;
    const int mBank, mPattern, mStep, mTrack, mValue, mOld;
    bool mUndoneOnce = false;
};

// One place of the song chain: the first perform puts the new pattern code
// there, undo the old one; while the song position is that place, the
// current bank and pattern follow.
class ControllerSongAction final : public VekUndoableAction
{
public:
    ControllerSongAction (KernelUndoTargetInterface& inTarget, PatternStore& inStore, float inSongPosition, int inPosition,
                          int inValue, int inOld)
        : VekUndoableAction (kUndoableActionKind_VALUE, "Song Action"), mTarget (inTarget), mStore (inStore),
          mSongPosition (inSongPosition), mPosition (inPosition), mValue (inValue), mOld (inOld) {}

    bool perform() override { return Apply (mValue); }
    bool undo() override { return Apply (mOld); }

private:
    bool Apply (int inCode)
    {
        if (inCode < 0 || inCode >= kPatternCount)
            return false;
        SetSongEntry (mStore, mPosition, inCode);
        if (static_cast<int> (mSongPosition) == mPosition)
        {
            mTarget.SetParameterFromUndo (kParam_Bank, static_cast<float> (inCode / 16));
            mTarget.SetParameterFromUndo (kParam_Pattern, static_cast<float> (inCode % 16));
        }
        mTarget.OnPatternStoreChanged();
        return true;
    }

    KernelUndoTargetInterface& mTarget;
    PatternStore& mStore;
    const float mSongPosition;
    const int mPosition, mValue, mOld;
};
} // namespace

juce::AudioProcessorParameter* VekKernelEventHost::HostParameter (int inId)
{
    const auto& parameters = mProcessor.getParameters();
    return inId >= 0 && inId < parameters.size() && inId < kNumHostParameters ? parameters[inId] : nullptr;
}

float VekKernelEventHost::GetCurrentParameterValue (int inId) { return mProcessor.getParameter (inId); }

juce::String VekKernelEventHost::GetParameterName (int inId) { return mProcessor.GetParameterName (inId); }

bool VekKernelEventHost::IsUndoableParameter (int inId) { return VekAudioProcessor::IsUndoableParameter (inId); }

void VekKernelEventHost::NotifyParameterListeners (int inId, float inValue)
{
    if (auto* manager = mProcessor.GetUIEventManager())
        manager->NotifyParameterListeners (inId, inValue);
}

void VekKernelEventHost::NotifyHostParameter (int inId, float inValue)
{
    if (auto* parameter = HostParameter (inId))
        parameter->sendValueChangedMessageToListeners (inValue);
}

void VekKernelEventHost::BeginHostChangeGesture (int inId) { mProcessor.OpenHostGesture (inId); }

void VekKernelEventHost::EndHostChangeGesture (int inId) { mProcessor.CloseHostGesture (inId); }

bool VekKernelEventHost::IsToggleFlagSet (int inId) { return mProcessor.IsEditPending (inId); }

void VekKernelEventHost::ClearToggleFlag (int inId) { mProcessor.ClearPendingEdit (inId); }

bool VekKernelEventHost::SendKernelIndexedValue (int inId, float inValue)
{
    VekSoftwareKernel* const kernel = mProcessor.GetKernel();
    if (kernel == nullptr)
        return true; // nothing to ask
    KernelMessage message;
    message.Clear();
    message.words[0] = 12;
    // A long command: bytes 2-3 of the header give its length from the header on.
    message.words[1] = static_cast<int32_t> (kKernelMessageType_KERNEL_COMMAND_LONG | (kSettleCheckCommand << 8) | (12 << 16));
    message.words[2] = inId;
    std::memcpy (&message.words[3], &inValue, sizeof (float));
    return kernel->GetProxy().PostToKernelRaw (message);
}

void VekKernelEventHost::SendPatternRefresh (int, int)
{
    // Group resends come with the controller link.
}

bool VekKernelEventHost::PerformUndoableAction (std::unique_ptr<VekUndoableAction> inAction)
{
    if (inAction == nullptr)
        return false;
    // The command layer applies the recording rules (only pattern and record
    // steps while the sequencer records).
    if (auto* manager = mProcessor.GetUIEventManager())
        return manager->PerformUndoableAction (std::move (inAction));
    auto& undo = mProcessor.GetUndoManager();
    undo.beginNewTransaction (inAction->GetDescription());
    return undo.perform (inAction.release());
}

void VekKernelEventHost::Undo() { mProcessor.Undo(); }

void VekKernelEventHost::Redo() { mProcessor.Redo(); }

PatternStore* VekKernelEventHost::GetPatternStore() { return mProcessor.GetPatternStore(); }

// The kernel's copy of the store taken when recording started.
const PatternStore* VekKernelEventHost::GetRecordedPatternCopy()
{
    VekSoftwareKernel* const kernel = mProcessor.GetKernel();
    return kernel != nullptr ? kernel->GetRecordedPatternCopy() : nullptr;
}

bool VekKernelEventHost::MapControllerItem (int, int&, int&) { return false; }

// Event 39 from the controller's step buttons: kind, the packed place, the
// new value and the old one. Fields outside their ranges drop the edit.
void VekKernelEventHost::PerformPatternEdit (const ZuKernelMessage& inMessage)
{
    PatternStore* store = mProcessor.GetPatternStore();
    const int kind = inMessage.GetRecordWord (2);
    const auto place = static_cast<uint32_t> (inMessage.GetRecordWord (3));
    const int bank = static_cast<int> (place & 0xFF), pattern = static_cast<int> ((place >> 8) & 0xFF);
    const int step = static_cast<int> ((place >> 16) & 0xFF), track = static_cast<int> (place >> 24);
    const int value = inMessage.GetRecordWord (4), old = inMessage.GetRecordWord (5);
    if (store == nullptr || (kind != 2 && kind != 3) || bank >= kPatternBankCount || pattern >= kPatternsPerBank
        || step >= kPatternStepCount || track >= kPatternTrackCount || value < 0 || value > 127 || old < 0 || old > 127)
        return;
    PerformUndoableAction (std::make_unique<ControllerStepAction> (*this, *store, kind, bank, pattern, step, track, value, old));
}

// Event 45 from a pattern button in song mode: the song position, the new
// pattern code and the old one.
void VekKernelEventHost::PerformSongEdit (const ZuKernelMessage& inMessage)
{
    PatternStore* store = mProcessor.GetPatternStore();
    const int position = inMessage.GetRecordWord (2);
    const int value = inMessage.GetRecordWord (3), old = inMessage.GetRecordWord (4);
    if (store == nullptr || position < 0 || position >= kSongChainEntryCount || value < 0 || value >= kPatternCount)
        return;
    PerformUndoableAction (std::make_unique<ControllerSongAction> (*this, *store, mProcessor.getParameter (kParam_SongPosition), position,
                                                                   value, old));
}

// The controller's save button: the project is saved as the tool bar saves
// it, and the status text says so only when the save has started.
void VekKernelEventHost::SaveCurrentPreset()
{
    VekUIEventManager* const manager = mProcessor.GetUIEventManager();
    if (manager != nullptr && manager->ReloadCurrentPreset())
        manager->ShowStatusText ("Saving project...");
}

void VekKernelEventHost::OnKernelTracksLoaded (int inTrackMask)
{
    if (auto* manager = mProcessor.GetUIEventManager())
        manager->OnKernelTracksLoaded (inTrackMask);
}

void VekKernelEventHost::OnKernelAllTracksState (int inRunningMask)
{
    if (auto* manager = mProcessor.GetUIEventManager())
        manager->OnKernelAllTracksState (inRunningMask);
}

void VekKernelEventHost::SetParameterFromUndo (int inId, float inValue)
{
    // Through the GUI's road into the kernel block (the funnel belongs to
    // the audio thread): applied, shown and echoed, never staged as a new
    // edit; the host hears of it here.
    if (VekSoftwareKernel* const kernel = mProcessor.GetKernel())
        kernel->GetProxy().PostSetParameter (inId, inValue, true, false, true, true, false);
    NotifyHostParameter (inId, inValue);
}

// The controller's step lights and every parameter group of every track
// follow the store.
void VekKernelEventHost::OnPatternStoreChanged()
{
    if (VekHWMsgManager* hw = mProcessor.GetHWMsgManager())
        hw->RequestLightRefresh();
    if (auto* manager = mProcessor.GetUIEventManager())
        manager->SendPatternRefresh (16, 39);
}

void VekKernelEventHost::WritePatternStoreBetweenBlocks (const std::function<void()>& inWrite)
{
    mProcessor.WritePatternStoreBetweenBlocks (inWrite);
}

void VekKernelEventHost::AnnounceUndoStep (const juce::String& inText, bool inRefresh, int inTrack)
{
    if (auto* manager = mProcessor.GetUIEventManager())
        manager->Announce (inText, inRefresh, inTrack);
}

} // namespace CORVANE_ZELKO_NUVO
