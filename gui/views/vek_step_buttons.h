#pragma once
// The sixteen cells of a step grid. Plain components: each paints its state
// (hit, playing, hovered, pressed, beat marker, disabled beyond the pattern's
// length) and hands its mouse events on to the grid, which does all editing.
// A disabled cell passes no press, drag or release, so steps beyond the
// pattern's end cannot be edited.
//
// Thread contract: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO {

class ZuGuiInterface;

class VekStepSeqButton : public juce::Component
{
public:
    // Named by the step number, "1" to "16".
    VekStepSeqButton (int inIndex, ZuGuiInterface* inGui);

    bool IsOn() const { return on; }
    void SetPlaying (bool inPlaying);
    bool IsPlaying() const { return playing; }
    bool IsHovered() const { return hovered; }
    bool IsPressed() const { return pressed; }
    // Returns whether the look changed; the base has no accent look.
    virtual bool SetAccentMode (bool) { return false; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    // Set by the grid, which repaints.
    bool on = false;
    bool beatMarker = false;

protected:
    int index;
    ZuGuiInterface* gui;
    bool hovered = false, playing = false, pressed = false;
};

// The cell of the sequencer page's track rows: a 39 x 20 pad drawn 9 px from
// the top, with the beat marker dot above it.
class VekPatternViewSeqStepButton : public VekStepSeqButton
{
public:
    enum class Look { kOn, kOnPlaying, kOff, kOffPlaying, kOffHover, kDisabled };

    using VekStepSeqButton::VekStepSeqButton;
    bool SetAccentMode (bool inAccent) override;
    bool IsAccentMode() const { return accentMode; }
    // Which of the six pad looks paint draws now.
    Look GetLook() const;
    void paint (juce::Graphics&) override;

private:
    bool accentMode = false;
};

} // namespace CORVANE_ZELKO_NUVO
