#pragma once
// One host-visible parameter (ids 0 to 768). Reads come from the GUI-side
// mirror; writes go to the processor's host write road. Its string id is
// "p" and the index ("p0" to "p768"): JUCE makes the VST3 id and the LV2
// symbol and URI from it, so they never change between builds.
//
// Thread contract: any thread, as the host calls it.

#include <juce_audio_processors/juce_audio_processors.h>

namespace CORVANE_ZELKO_NUVO {

class VekAudioProcessor;

class VekHostParameter : public juce::AudioProcessorParameterWithID
{
public:
    static juce::String MakeStringId (int inId) { return "p" + juce::String (inId); }
    // The same string, made once per process for ids 0 to 768 (every
    // instance names its parameters so; a copy shares the text).
    static const juce::String& GetStringId (int inId);

    VekHostParameter (VekAudioProcessor& inProcessor, int inId)
        : juce::AudioProcessorParameterWithID (juce::ParameterID (GetStringId (inId), 1), GetStringId (inId)),
          mProcessor (inProcessor), mId (inId) {}

    float getValue() const override;
    void setValue (float inNewValue) override;
    // The value a new project gives it (the parameter cache's default).
    float getDefaultValue() const override;
    juce::String getName (int inMaximumLength) const override;
    juce::String getLabel() const override { return {}; }
    juce::String getText (float inValue, int inMaximumLength) const override;
    float getValueForText (const juce::String& inText) const override { return inText.getFloatValue(); }
    // A parameter that controls nothing is not offered for automation.
    bool isAutomatable() const override;
    bool isMetaParameter() const override { return false; }

private:
    VekAudioProcessor& mProcessor;
    const int mId;
};

} // namespace CORVANE_ZELKO_NUVO
