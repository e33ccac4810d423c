#include "gui/views/vek_step_buttons.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
void PassOn (juce::Component& inChild, const juce::MouseEvent& e, void (juce::Component::*inHandler) (const juce::MouseEvent&))
{
    if (auto* parent = inChild.getParentComponent())
        (parent->*inHandler) (e.getEventRelativeTo (parent));
}
} // namespace

VekStepSeqButton::VekStepSeqButton (int inIndex, ZuGuiInterface* inGui)
    : juce::Component (juce::String (inIndex + 1)), index (inIndex), gui (inGui)
{
}

void VekStepSeqButton::SetPlaying (bool inPlaying)
{
    playing = inPlaying;
    repaint();
}

void VekStepSeqButton::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    pressed = true;
    PassOn (*this, e, &juce::Component::mouseDown);
}

void VekStepSeqButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    PassOn (*this, e, &juce::Component::mouseDrag);
}

void VekStepSeqButton::mouseUp (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    pressed = false;
    repaint();
    PassOn (*this, e, &juce::Component::mouseUp);
}

void VekStepSeqButton::mouseEnter (const juce::MouseEvent& e)
{
    hovered = true;
    repaint();
    PassOn (*this, e, &juce::Component::mouseEnter);
}

void VekStepSeqButton::mouseExit (const juce::MouseEvent& e)
{
    hovered = false;
    pressed = false;
    repaint();
    PassOn (*this, e, &juce::Component::mouseExit);
}

bool VekPatternViewSeqStepButton::SetAccentMode (bool inAccent)
{
    const bool changed = accentMode != inAccent;
    accentMode = inAccent;
    return changed;
}

VekPatternViewSeqStepButton::Look VekPatternViewSeqStepButton::GetLook() const
{
    if (! isEnabled())
        return Look::kDisabled;
    if (on)
    {
        // In accent mode the two hit looks trade places, so accents read apart from hits.
        const bool lit = accentMode ? ! playing : playing;
        return lit ? Look::kOnPlaying : Look::kOn;
    }
    if (playing)
        return Look::kOffPlaying;
    return hovered ? Look::kOffHover : Look::kOff;
}

void VekPatternViewSeqStepButton::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> pad (0.5f, 9.5f, 38.0f, 19.0f);
    juce::Colour fill, edge (0xff14181c);
    switch (GetLook())
    {
        case Look::kOn: fill = juce::Colour (0xffff9900); break;
        case Look::kOnPlaying: fill = juce::Colour (0xffffd27a); edge = juce::Colour (0xfffff2d0); break;
        case Look::kOff: fill = juce::Colour (0xff34495a); break;
        case Look::kOffPlaying: fill = juce::Colour (0xff5f86a3); edge = juce::Colour (0xffbfdfff); break;
        case Look::kOffHover: fill = juce::Colour (0xff44617a); break;
        case Look::kDisabled: fill = juce::Colour (0xff1c2329); edge = juce::Colour (0xff262e35); break;
    }
    g.setColour (fill);
    g.fillRoundedRectangle (pad, 3.0f);
    g.setColour (edge);
    g.drawRoundedRectangle (pad, 3.0f, 1.0f);
    if (beatMarker)
    {
        g.setColour (juce::Colour (191, 223, 255));
        g.fillEllipse (static_cast<float> (static_cast<int> (getWidth() * 0.5 - 2)), 1.0f, 5.0f, 5.0f);
    }
}

} // namespace CORVANE_ZELKO_NUVO
