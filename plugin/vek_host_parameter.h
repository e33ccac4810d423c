#pragma once
// One host-visible parameter (ids 0 to 768). Reads come from the GUI-side
// mirror; writes go to the processor's host write road.
//
// Thread contract: any thread, as the host calls it.

#include <juce_audio_processors/juce_audio_processors.h>

namespace CORVANE_ZELKO_NUVO {

class VekAudioProcessor;

class VekHostParameter : public juce::AudioProcessorParameter
{
public:
    VekHostParameter (VekAudioProcessor& inProcessor, int inId) : mProcessor (inProcessor), mId (inId) {}

    float getValue() const override;
    void setValue (float inNewValue) override;
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int inMaximumLength) const override;
    juce::String getLabel() const override { return {}; }
    juce::String getText (float inValue, int inMaximumLength) const override;
    float getValueForText (const juce::String& inText) const override { return inText.getFloatValue(); }
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return false; }

private:
    VekAudioProcessor& mProcessor;
    const int mId;
};

} // namespace CORVANE_ZELKO_NUVO
