#include "plugin/vek_editor_stand_in.h"
#include "plugin/vek_audio_processor.h"
#include "gui/toolkit/vek_look_and_feels.h"

namespace CORVANE_ZELKO_NUVO {

VekEditorStandIn::VekEditorStandIn (VekAudioProcessor& inProcessor, bool inRenders)
    : juce::AudioProcessorEditor (inProcessor),
      mProcessor (inProcessor),
      mNotice (inRenders ? juce::String ("Zelko Nuvo") : juce::String ("Too many instance of Zelko"))
{
    if (auto* lookAndFeel = VekLookAndFeel::GetInstance())
        setLookAndFeel (lookAndFeel);
    setSize (920, 710);
}

VekEditorStandIn::~VekEditorStandIn()
{
    setLookAndFeel (nullptr);
    mProcessor.EditorClosed();
}

void VekEditorStandIn::paint (juce::Graphics& inGraphics)
{
    auto* lookAndFeel = VekLookAndFeel::GetInstance();
    inGraphics.fillAll (lookAndFeel != nullptr ? lookAndFeel->backgroundColour : juce::Colour (0xff1e1e1du));
    if (ImageResourceRegistry::Exists())
        DrawRegistryImage (inGraphics, ImageResourceRegistry::GetInstance()->GetImage (0, 3, 0), 20, 20);
    inGraphics.setColour (lookAndFeel != nullptr ? lookAndFeel->textColour : juce::Colours::white);
    inGraphics.setFont (lookAndFeel != nullptr ? lookAndFeel->GetTitleFont().withHeight (22.0f) : juce::Font (22.0f));
    inGraphics.drawText (mNotice, getLocalBounds(), juce::Justification::centred);
}

} // namespace CORVANE_ZELKO_NUVO
