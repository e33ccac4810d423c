#pragma once
// The editor window the host binding opens until the full editor exists: it
// names the product, or shows that this instance does not render.
//
// Thread contract: message thread.

#include <juce_audio_processors/juce_audio_processors.h>

namespace CORVANE_ZELKO_NUVO {

class VekAudioProcessor;

class VekEditorStandIn : public juce::AudioProcessorEditor
{
public:
    VekEditorStandIn (VekAudioProcessor& inProcessor, bool inRenders);
    ~VekEditorStandIn() override;

    void paint (juce::Graphics& inGraphics) override;
    juce::String GetNotice() const { return mNotice; }

private:
    VekAudioProcessor& mProcessor;
    juce::String mNotice;
};

} // namespace CORVANE_ZELKO_NUVO
