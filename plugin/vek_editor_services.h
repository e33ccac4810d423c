#pragma once
// What the editor base needs of the processor, over VekAudioProcessor.
//
// Thread contract: message thread (as the editor).

#include "gui/editor/corvane_editor_core.h"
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
    void BeginParameterGesture (int inId) override
    {
        if (auto* parameter = HostParameter (inId))
            parameter->beginChangeGesture();
    }
    void EndParameterGesture (int inId) override
    {
        if (auto* parameter = HostParameter (inId))
            parameter->endChangeGesture();
    }
    CorvaneMidiManagerInterface* GetMidiManager() override { return &mProcessor.GetMidiManager(); }

private:
    juce::AudioProcessorParameter* HostParameter (int inId)
    {
        const auto& parameters = mProcessor.getParameters();
        return inId >= 0 && inId < parameters.size() && inId < kNumHostParameters ? parameters[inId] : nullptr;
    }

    VekAudioProcessor& mProcessor;
};

} // namespace CORVANE_ZELKO_NUVO
