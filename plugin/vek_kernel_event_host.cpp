#include "plugin/vek_kernel_event_host.h"

#include "gui/editor/vek_ui_event_manager.h"
#include "kernel/audio_kernel_proxy.h"
#include "kernel/kernel_message.h"
#include "kernel/vek_software_kernel.h"
#include "plugin/vek_audio_processor.h"
#include "store/vek_preset_chunk_manager.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kSettleCheckCommand = 36;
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

void VekKernelEventHost::BeginHostChangeGesture (int inId)
{
    if (auto* parameter = HostParameter (inId))
        parameter->beginChangeGesture();
}

void VekKernelEventHost::EndHostChangeGesture (int inId)
{
    if (auto* parameter = HostParameter (inId))
        parameter->endChangeGesture();
}

bool VekKernelEventHost::IsToggleFlagSet (int inId) { return mProcessor.IsEditPending (inId); }

void VekKernelEventHost::ClearToggleFlag (int inId) { mProcessor.ClearPendingEdit (inId); }

void VekKernelEventHost::SendKernelIndexedValue (int inId, float inValue)
{
    VekSoftwareKernel* const kernel = mProcessor.GetKernel();
    if (kernel == nullptr)
        return;
    KernelMessage message;
    message.Clear();
    message.words[0] = 12;
    // A long command: bytes 2-3 of the header give its length from the header on.
    message.words[1] = static_cast<int32_t> (kKernelMessageType_KERNEL_COMMAND_LONG | (kSettleCheckCommand << 8) | (12 << 16));
    message.words[2] = inId;
    std::memcpy (&message.words[3], &inValue, sizeof (float));
    kernel->GetProxy().PostToKernelRaw (message);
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

void VekKernelEventHost::Undo() { mProcessor.GetUndoManager().undo(); }

void VekKernelEventHost::Redo() { mProcessor.GetUndoManager().redo(); }

PatternStore* VekKernelEventHost::GetPatternStore() { return mProcessor.GetPatternStore(); }

// The kernel's copy of the store taken when recording started.
const PatternStore* VekKernelEventHost::GetRecordedPatternCopy()
{
    VekSoftwareKernel* const kernel = mProcessor.GetKernel();
    return kernel != nullptr ? kernel->GetRecordedPatternCopy() : nullptr;
}

bool VekKernelEventHost::MapControllerItem (int, int&, int&) { return false; }

void VekKernelEventHost::PerformPatternEdit (const ZuKernelMessage&) {}

void VekKernelEventHost::PerformSongEdit (const ZuKernelMessage&) {}

void VekKernelEventHost::SaveCurrentPreset() {}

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

void VekKernelEventHost::OnPatternStoreChanged()
{
    // Every parameter group of every track from the restored store.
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
