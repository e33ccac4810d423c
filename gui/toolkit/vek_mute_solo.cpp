/*
 * Builds the mute and solo buttons of a track from embedded art and keeps their states in step
 * with the parameters. Each button is tied to the first mute or solo parameter id plus the track
 * number, so track 3 uses the first id plus 3. A refresh reads those same ids through the GUI
 * interface and passes the results to the handlers.
 */
#include "gui/toolkit/vek_mute_solo.h"

#include "gui/toolkit/embedded_art.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
ZuSwitchButton::ImageData Art (const char* inName)
{
    int size = 0;
    const unsigned char* data = FindEmbeddedArt (inName, size);
    return { data, size };
}
} // namespace

VekMuteSoloButton::VekMuteSoloButton (ZuGuiInterface* inGui, int inParameterId, const ImageData (&inImages)[8], const juce::String& inText)
    : VekSwitchButton (inText, inImages, inGui, inParameterId)
{
    setButtonText (inText);
}

void VekMuteSoloButton::paintOverChildren (juce::Graphics& g)
{
    // Runs after the button and its children have painted, so the letter lands on top of the art.
    g.setColour (PaletteColour (Palette::darkInkColourId));
    g.setFont (juce::Font (10.0f));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 0.7f);
}

VekMuteSoloButtonHandler::VekMuteSoloButtonHandler (ZuGuiInterface* inGui, uint8_t inTrack, VekTimer* inBlinkTimer,
                                                    VekTimer* inSecondTimer)
    : UIEventSender (inGui, inBlinkTimer, inSecondTimer), track (inTrack)
{
    const auto muteOff = Art ("mute_off"), muteOn = Art ("mute_on"), soloOff = Art ("solo_off"), soloOn = Art ("solo_on");
    const ZuSwitchButton::ImageData none {};
    const ZuSwitchButton::ImageData muteImages[8] = { muteOff, none, muteOff, none, muteOn, none, muteOff, none };
    // Differs from the mute table at index 2, which holds the on art here.
    const ZuSwitchButton::ImageData soloImages[8] = { soloOff, none, soloOn, none, soloOn, none, soloOff, none };
    muteButton = std::make_unique<VekMuteSoloButton> (inGui, kParam_FirstMute + inTrack, muteImages, "M");
    soloButton = std::make_unique<VekMuteSoloButton> (inGui, kParam_FirstSolo + inTrack, soloImages, "S");
    addChildComponent (*muteButton);
    addChildComponent (*soloButton);
    // addChildComponent leaves a new button hidden, so tracks from 16 up stay invisible.
    if (inTrack < 16)
    {
        muteButton->setVisible (true);
        soloButton->setVisible (true);
    }
}

void VekMuteSoloButtonHandlerOwner::RefreshMuteSolo (CorvanePreset* inPreset)
{
    currentPreset = inPreset;
    // Empty handler slots are skipped; any non-zero value, such as 0.5, counts as on.
    for (int t = 0; t < 16; ++t)
        if (auto* handler = handlers[static_cast<size_t> (t)])
        {
            handler->SetMuteState (gui->GetParameter (kParam_FirstMute + t) != 0.0f);
            handler->SetSoloState (gui->GetParameter (kParam_FirstSolo + t) != 0.0f);
        }
}

} // namespace CORVANE_ZELKO_NUVO
