#pragma once
// The sixteen cells of a step grid. Plain components: each paints its state
// (hit, playing, hovered, pressed, beat marker, disabled beyond the pattern's
// length) and hands its mouse events on to the grid, which does all editing.
// A disabled cell passes no press, drag or release, so steps beyond the
// pattern's end cannot be edited.
//
// Thread contract: message thread only.

#include "services/zu_gui_interface.h"
#include "services/zu_gui_subscription.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO {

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
    int GetIndex() const { return index; }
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

// The cell of the on-screen controller's step strip, drawn with the
// controller's images, with the label of the step button's second function
// (a child of the grid, shown while parameter 3830 is on).
class VekHWSeqStepButton : public VekStepSeqButton, public ZuParameterListener
{
public:
    enum class Look { kOnPlaying, kOffPlaying, kOn, kOff, kPressedOn, kPressedOff, kDisabled, kOffHover };

    VekHWSeqStepButton (int inIndex, ZuGuiInterface* inGui);
    ~VekHWSeqStepButton() override;

    // Replaces the label; it is placed over the button in the grid's coordinates.
    void SetLabel (const juce::String& inText, juce::Component* inGrid);
    void SetLabelLit (bool inLit);
    juce::Label* GetLabel() const { return label.getComponent(); }
    Look GetLook() const;
    // The registry image of a look (18-25).
    static int ImageIdOf (Look inLook);

    void paint (juce::Graphics&) override;
    void resized() override { PlaceLabel(); }
    void moved() override { PlaceLabel(); }
    void ParameterChanged (int inId, float inValue) override;

private:
    void LoadImages();
    void PlaceLabel();

    juce::Image images[8];
    juce::Component::SafePointer<juce::Label> label;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
};

// The smaller controller's variant: in bank or pattern mode (3844 at 1 or 2)
// Ctrl+click learns a MIDI note for the bank or pattern, and in pattern mode
// a step dragged onto another copies (swaps with Ctrl) the two patterns.
class VekTovikSeqStepButton : public VekHWSeqStepButton, public juce::DragAndDropTarget, public juce::Timer
{
public:
    static inline const juce::String kDragDescription { "StepButton" };

    VekTovikSeqStepButton (int inIndex, ZuGuiInterface* inGui);
    ~VekTovikSeqStepButton() override;
    int GetDragMode() const { return dragMode; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void timerCallback() override;

private:
    int dragMode = 0;
    bool dragging = false;
};

} // namespace CORVANE_ZELKO_NUVO
