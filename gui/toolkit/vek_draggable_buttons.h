#pragma once
// Pattern, bank, instrument and position buttons that can be dragged onto a
// sibling of the same kind: a drop copies the source onto the target, or
// swaps the two when Ctrl is held at the drop. The drop is reported as GUI
// message 17 (drag mode 2 copy / 3 swap, target kind, source index, target
// index); the receiver decides what happens. A target lights while a drag
// hovers over it and flashes for 500 ms after a drop; when the drag leaves,
// or the flash ends, the button gets back the state it had (a lit current
// pattern stays lit).
//
// Thread contract: message thread only.

#include "gui/toolkit/vek_switch_button.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class VekPatternRecallInfoReader;

// 3 when Ctrl is held, else 2.
int GetDragModeFromModifiers (const juce::MouseEvent& e);
void SetToggleStateSilently (juce::Button& ioButton, bool inOn);

class VekDraggableImageButton : public VekSwitchButton, public juce::DragAndDropTarget, public juce::Timer
{
public:
    // Kind: index into the drag kinds table; the images in switch-button order.
    VekDraggableImageButton (ZuGuiInterface* inGui, int inKind, uint8_t inIndex, const juce::String& inName,
                             const juce::Image* const (&inImages)[8]);
    VekDraggableImageButton (ZuGuiInterface* inGui, int inKind, uint8_t inIndex, const juce::String& inName,
                             const ImageData (&inImages)[8]);

    int GetKind() const { return kind; }
    uint8_t GetIndex() const { return index; }
    int GetDragMode() const { return dragMode; }
    bool IsDragHovering() const { return dragHover; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void timerCallback() override;

private:
    void Init (const juce::String& inName);

    bool dragHover = false;
    bool dragging = false;
    bool stateBeforeDrag = false; // restored when the drag leaves or the flash ends
    int kind;
    uint8_t index;
    int dragMode = 0;
    juce::String dragDescription;
};

// Bank (kind 1) and pattern (kind 0) buttons of the pattern-recall section:
// Ctrl+click opens the MIDI-note learn bubble (banks 3056-3059, patterns
// 3060-3075).
class VekPatternRecallDraggableImageButton : public VekDraggableImageButton
{
public:
    using VekDraggableImageButton::VekDraggableImageButton;
    void mouseDown (const juce::MouseEvent&) override;
};

class VekPatternDraggableImageButton : public VekPatternRecallDraggableImageButton
{
public:
    VekPatternDraggableImageButton (ZuGuiInterface* inGui, VekPatternRecallInfoReader* inPatterns, int inKind, uint8_t inIndex,
                                    const juce::String& inName, const juce::Image* const (&inImages)[8])
        : VekPatternRecallDraggableImageButton (inGui, inKind, inIndex, inName, inImages), patterns (inPatterns)
    {
    }
    VekPatternRecallInfoReader* GetPatterns() const { return patterns; }

private:
    VekPatternRecallInfoReader* patterns; // borrowed
};

} // namespace CORVANE_ZELKO_NUVO
