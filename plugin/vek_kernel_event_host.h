#pragma once
// The processor as the kernel event dispatcher sees it: current values and
// names, host notices and change gestures, the pending-edit flags, the
// settle check sent to the kernel, the undo manager and the pattern store.
//
// Thread contract: message thread only (the dispatcher's contract).

#include "services/vek_kernel_event_dispatcher.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace CORVANE_ZELKO_NUVO {

class VekAudioProcessor;

class VekKernelEventHost final : public KernelEventHostInterface
{
public:
    explicit VekKernelEventHost (VekAudioProcessor& inProcessor) : mProcessor (inProcessor) {}

    float GetCurrentParameterValue (int inId) override;
    juce::String GetParameterName (int inId) override;
    bool IsUndoableParameter (int inId) override;
    void NotifyParameterListeners (int inId, float inValue) override;
    void NotifyHostParameter (int inId, float inValue) override;
    void BeginHostChangeGesture (int inId) override;
    void EndHostChangeGesture (int inId) override;
    bool IsToggleFlagSet (int inId) override;
    void ClearToggleFlag (int inId) override;
    bool SendKernelIndexedValue (int inId, float inValue) override;
    void SendPatternRefresh (int inTrack, int inChannel) override;
    bool PerformUndoableAction (std::unique_ptr<VekUndoableAction> inAction) override;
    void Undo() override;
    void Redo() override;
    PatternStore* GetPatternStore() override;
    const PatternStore* GetRecordedPatternCopy() override;
    bool MapControllerItem (int inItem, int& outTrack, int& outChannel) override;
    void PerformPatternEdit (const ZuKernelMessage& inMessage) override;
    void PerformSongEdit (const ZuKernelMessage& inMessage) override;
    void SaveCurrentPreset() override;
    void OnKernelTracksLoaded (int inTrackMask) override;
    void OnKernelAllTracksState (int inRunningMask) override;
    void SetParameterFromUndo (int inId, float inValue) override;
    void OnPatternStoreChanged() override;
    void AnnounceUndoStep (const juce::String& inText, bool inRefresh, int inTrack) override;
    void WritePatternStoreBetweenBlocks (const std::function<void()>& inWrite) override;

private:
    juce::AudioProcessorParameter* HostParameter (int inId);

    VekAudioProcessor& mProcessor;
};

} // namespace CORVANE_ZELKO_NUVO
