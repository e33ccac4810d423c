/*
 * Builds a row of six knobs and keeps them bound to the current instrument. A change of instrument
 * gives the knobs new parameter ids, while a change of one of the six followed parameters just
 * moves the matching knob. The tables and the encoder array share the order of the Knob enum, so
 * an entry moved in one must move in the others.
 */
#include "gui/editor/vek_instrument_edit_section.h"

#include "gui/editor/vek_section_support.h"
#include "gui/toolkit/vek_controls.h"
#include "kernel/current_instrument.h"
#include "kernel/parameter_ids.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
// Per knob (in Knob order): the instrument's first parameter, the first
// parameter the knob also follows, and the controller encoder it mirrors.
constexpr int kBound[6] = { 39, 57, 73, 89, 191, 207 };
constexpr int kSecond[6] = { 3219, 3235, 3251, 3267, 3187, 3203 };
constexpr int kFollows[6] = { kParam_CurrentVolume, kParam_CurrentPan, kParam_CurrentSend1, kParam_CurrentSend2,
                              kParam_CurrentCutoff, kParam_CurrentResonance };
// Listed in Knob order, not screen order: from left to right the row reads cutoff, resonance, the
// two sends, pan and volume, 64 pixels apart.
constexpr int kX[6] = { 326, 262, 134, 198, 6, 70 };
} // namespace

VekInstrumentEditSection::VekInstrumentEditSection (const VekPanelContext& inContext)
    : UIEventSender (inContext.gui, inContext.blinkTimer, inContext.secondTimer), VekSection ({})
{
    const char* names[kKnobCount] = { "Volume", "Pan", "Aux1", "Aux2", "Cutoff", "Reso" };
    for (int k = 0; k < kKnobCount; ++k)
    {
        // Created with -1 for its ids; BindToCurrentInstrument supplies the real ones before the
        // constructor ends.
        auto* encoder = new VekEncoder (gui, -1, false, -1);
        encoder->setName (names[k]);
        encoder->setRange (0.0, 1.0, 0.001);
        encoder->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
        if (k == kAux1 || k == kAux2)
            encoder->skew = 0.3;
        encoder->SetNormalisedValue (0.5);
        addAndMakeVisible (encoder);
        encoders[static_cast<size_t> (k)] = encoder;
    }
    setSize (375, 70);
    BindToCurrentInstrument();
    parameterSubscription = ParameterSubscription (gui, this, { kParam_CurrentInstrument });
    for (int id : kFollows)
        parameterSubscription.Add (id);
}

VekInstrumentEditSection::~VekInstrumentEditSection() = default;

void VekInstrumentEditSection::BindToCurrentInstrument()
{
    const int instrument = CurrentInstrumentFromValue (gui->GetParameter (kParam_CurrentInstrument));
    for (int k = 0; k < kKnobCount; ++k)
    {
        auto* encoder = encoders[static_cast<size_t> (k)];
        // Both tables hold the id for instrument 0, to which the instrument is added: for
        // instrument 4 the cutoff knob gets 191 + 4 = 195 and 3187 + 4 = 3191. The blocks have
        // room for 16 instruments, so a larger number would run into the next knob's ids.
        encoder->SetSecondaryParameterId (kSecond[k] + instrument);
        encoder->SetParameterId (kBound[k] + instrument);
    }
}

void VekInstrumentEditSection::Refresh() { BindToCurrentInstrument(); }

void VekInstrumentEditSection::resized()
{
    for (int k = 0; k < kKnobCount; ++k)
        encoders[static_cast<size_t> (k)]->setTopLeftPosition (kX[k], 23);
}

void VekInstrumentEditSection::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_CurrentInstrument)
    {
        BindToCurrentInstrument();
        return;
    }
    for (int k = 0; k < kKnobCount; ++k)
        if (inId == kFollows[k])
            encoders[static_cast<size_t> (k)]->SetNormalisedValue (inValue);
}

} // namespace CORVANE_ZELKO_NUVO
