#include "plugin/vek_editor_stand_in.h"
#include "plugin/vek_audio_processor.h"

namespace CORVANE_ZELKO_NUVO {

VekEditorStandIn::VekEditorStandIn (VekAudioProcessor& inProcessor, bool inRenders)
    : juce::AudioProcessorEditor (inProcessor),
      mProcessor (inProcessor),
      mNotice (inRenders ? juce::String ("Zelko Nuvo") : juce::String ("Too many instance of Zelko"))
{
    setSize (920, 710);
}

VekEditorStandIn::~VekEditorStandIn()
{
    mProcessor.EditorClosed();
}

void VekEditorStandIn::paint (juce::Graphics& inGraphics)
{
    inGraphics.fillAll (juce::Colour (0xff1c1e22));
    inGraphics.setColour (juce::Colours::white);
    inGraphics.setFont (22.0f);
    inGraphics.drawText (mNotice, getLocalBounds(), juce::Justification::centred);
}

} // namespace CORVANE_ZELKO_NUVO
