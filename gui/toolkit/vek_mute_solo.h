#pragma once
// The "M" and "S" buttons of a track row, mixer strip or pad view, bound to
// the track's mute (7 + track) and solo (23 + track) parameters, and the
// refresh of all 32 buttons from the parameters after a project change.
//
// Thread contract: message thread only.

#include "gui/toolkit/ui_event_sender.h"
#include "gui/toolkit/vek_switch_button.h"

#include <array>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;


// A bound image toggle with a one-letter text drawn over its image.
class VekMuteSoloButton : public VekSwitchButton
{
public:
    VekMuteSoloButton (ZuGuiInterface* inGui, int inParameterId, const ImageData (&inImages)[8], const juce::String& inText);
    void paintOverChildren (juce::Graphics&) override;
};

// The shared base of views that carry a track's two buttons; the view places
// them. Tracks 16 and up (return and master strips) keep them hidden.
class VekMuteSoloButtonHandler : public UIEventSender, public juce::Component, public ZuParameterListener
{
public:
    // The timers are the deriving view's (borrowed, may be null).
    VekMuteSoloButtonHandler (ZuGuiInterface* inGui, uint8_t inTrack, VekTimer* inBlinkTimer = nullptr,
                              VekTimer* inSecondTimer = nullptr);

    void SetMuteState (bool inOn) { muteButton->setToggleState (inOn, juce::dontSendNotification); }
    void SetSoloState (bool inOn) { soloButton->setToggleState (inOn, juce::dontSendNotification); }
    VekMuteSoloButton& GetMuteButton() { return *muteButton; }
    VekMuteSoloButton& GetSoloButton() { return *soloButton; }
    uint8_t GetTrack() const { return track; }

    void ParameterChanged (int, float) override {}

protected:
    uint8_t track;
    std::unique_ptr<VekMuteSoloButton> muteButton, soloButton;
};

// The base of views holding the 16 handlers.
class VekMuteSoloButtonHandlerOwner : public UIEventSender
{
public:
    explicit VekMuteSoloButtonHandlerOwner (ZuGuiInterface* inGui, VekTimer* inBlinkTimer = nullptr,
                                            VekTimer* inSecondTimer = nullptr)
        : UIEventSender (inGui, inBlinkTimer, inSecondTimer)
    {
    }

    // Shows exactly the parameters' states; writes nothing.
    void RefreshMuteSolo (CorvanePreset* inPreset);

protected:
    std::array<VekMuteSoloButtonHandler*, 16> handlers {}; // filled by the deriving view
    CorvanePreset* currentPreset = nullptr;                 // borrowed
};

} // namespace CORVANE_ZELKO_NUVO
