#pragma once
// The on-screen controller's tempo area: the transport keys, the TAP key
// and the endless tempo encoder. The encoder sets the tempo (parameter 3114)
// or, while the pads select instruments (pad mode 1), nudges the tempo scale
// (3824); TAP taps the tempo, or switches the metronome (3153) in pad mode 1.
// While the tempo is locked to the host (3017) the encoder is disabled.
//
// Thread contract: message thread only.

#include "gui/editor/vek_controller_layouts.h"
#include "gui/editor/vek_main_window_body.h"

namespace CORVANE_ZELKO_NUVO {

class VekTransportSection;

class VekMainSection : public UIEventSender,
                       public VekSection,
                       public juce::Button::Listener,
                       public ZuParameterListener,
                       public ZuKernelListener,
                       public juce::Slider::Listener
{
public:
    // Built with the places of inLayout, its transport keys too.
    VekMainSection (const VekPanelContext& inContext, const VekControllerLayout& inLayout);
    ~VekMainSection() override;

    void Refresh() override;
    void buttonClicked (juce::Button*) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override;
    void sliderValueChanged (juce::Slider*) override;
    void resized() override;

    VekEncoder& GetTempoEncoder() { return *encoder; }
    ZuSwitchButton& GetTapButton() { return *tap; }
    VekTransportSection* GetTransportSection() const { return transport; }
    const VekMainSectionPlaces& GetPlaces() const { return layout; }

private:
    void ApplyTempoLock (bool inEnabled);
    void ReloadTapImages();

    VekEncoder* encoder = nullptr;
    ZuSwitchButton* tap = nullptr;
    const VekMainSectionPlaces& layout;
    VekTransportSection* transport = nullptr;
    float lastValue = 0.5f;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
    KernelListenerSubscription kernelSubscription;
};

} // namespace CORVANE_ZELKO_NUVO
