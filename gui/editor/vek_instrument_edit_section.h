#pragma once
// The larger controller's instrument edit row: six endless encoders for the
// current instrument's cutoff, resonance, two aux sends, pan and volume.
// They follow the current instrument (parameter 3116) and the controller's
// own encoders (3117-3122).
//
// Thread contract: message thread only.

#include "gui/editor/vek_main_window_body.h"

#include <array>

namespace CORVANE_ZELKO_NUVO {

class VekInstrumentEditSection : public UIEventSender, public VekSection, public ZuParameterListener
{
public:
    enum Knob { kVolume, kPan, kAux1, kAux2, kCutoff, kReso, kKnobCount };

    explicit VekInstrumentEditSection (const VekPanelContext& inContext);
    ~VekInstrumentEditSection() override;

    VekEncoder& GetEncoder (int inKnob) { return *encoders[static_cast<size_t> (inKnob)]; }

    void Refresh() override;
    void resized() override;
    void ParameterChanged (int inId, float inValue) override;

private:
    void BindToCurrentInstrument();

    std::array<VekEncoder*, kKnobCount> encoders {};
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
};

} // namespace CORVANE_ZELKO_NUVO
