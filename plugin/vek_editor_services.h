#pragma once
// What the editor base needs of the processor, over VekAudioProcessor.
//
// Thread contract: message thread (as the editor).

#include "gui/editor/corvane_editor_core.h"
#include "gui/editor/vek_sample_preview_host.h"
#include "services/vek_kernel_event_dispatcher.h"
#include "plugin/vek_audio_processor.h"

namespace CORVANE_ZELKO_NUVO {

class VekEditorServices : public EditorProcessorServices
{
public:
    explicit VekEditorServices (VekAudioProcessor& inProcessor) : mProcessor (inProcessor) {}

    float GetParameter (int inId) override { return mProcessor.getParameter (inId); }
    juce::String GetParameterName (int inId) override { return mProcessor.GetParameterName (inId); }
    juce::String GetParameterTextForValue (int inId, float inValue) override
    {
        return mProcessor.GetParameterTextForValue (inId, inValue);
    }
    juce::String GetParameterText (int inId) override { return GetParameterTextForValue (inId, GetParameter (inId)); }
    bool IsParameterEnabled (int) override { return true; }
    bool IsMidiLearnAllowed (int inId) override { return mProcessor.IsParameterLearnable (inId); }
    void BeginParameterGesture (int inId) override { mProcessor.OpenHostGesture (inId); }
    void EndParameterGesture (int inId) override { mProcessor.CloseHostGesture (inId); }
    bool GetHostNotice (int inId, juce::uint32& outCount, float& outValue) override
    {
        const auto* dispatcher = mProcessor.GetKernelEventDispatcher();
        if (dispatcher == nullptr)
            return false;
        outCount = dispatcher->GetHostNoticeCount (inId);
        outValue = dispatcher->GetReportedValue (inId);
        return true;
    }
    CorvaneMidiManagerInterface* GetMidiManager() override { return &mProcessor.GetMidiManager(); }

private:
    VekAudioProcessor& mProcessor;
};

// The processor's preview source for the sample browser's panel.
inline VekSamplePreviewHost::PreviewEngine MakeSamplePreviewEngine (VekAudioProcessor& inProcessor)
{
    VekSamplePreviewHost::PreviewEngine engine;
    engine.play = [&inProcessor] (const juce::String& inPath, juce::String& outMessage) {
        std::string message;
        const bool played = inProcessor.PreviewSampleFile (inPath.toStdString(), &message);
        outMessage = juce::String (message);
        return played;
    };
    engine.stop = [&inProcessor] { inProcessor.StopSamplePreview(); };
    engine.isPlaying = [&inProcessor] { return inProcessor.IsSamplePreviewPlaying(); };
    engine.setGain = [&inProcessor] (float inGain) { inProcessor.SetSamplePreviewGain (inGain); };
    engine.progress = [&inProcessor] { return inProcessor.GetSamplePreviewProgress(); };
    return engine;
}

} // namespace CORVANE_ZELKO_NUVO
