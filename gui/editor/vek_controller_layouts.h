#pragma once
// The on-screen controller's layouts as data: one table per controller
// layout (the controller layout parameter: 0 the larger controller, 1 the
// smaller; any other value has none and builds nothing). A table holds where
// every piece of the replica sits and the builders of its pieces. A piece
// that only sits elsewhere on the other controller is one class reading its
// places from the table; a piece that behaves differently has a class of its
// own, which its table's builder names.
//
// To move a key, change its place in gui/editor/vek_controller_layouts.cpp.
//
// Thread contract: constant tables, read and built from on the message thread.

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace juce {
class Component;
}

namespace CORVANE_ZELKO_NUVO {

struct VekPanelContext;
class VekMainPanel;
class VekSection;

// A piece's bounds in its parent; a width or height of 0 or below counts
// back from the parent's own (-80: the parent's width less 80).
struct VekPlace
{
    int x, y, width, height;
    juce::Rectangle<int> In (int inParentWidth, int inParentHeight) const
    {
        return { x, y, width > 0 ? width : inParentWidth + width, height > 0 ? height : inParentHeight + height };
    }
};

// The replica's panel: its sections, display, encoders and keys.
struct VekMainPanelPlaces
{
    int width, height;
    VekPlace sequencer, stepStrip, help, mainSection, lcd, about, aboutWithHelp, patternRecall, instrumentEdit, instrumentSelect,
        stepModeKeys;
    // The live pad's height is an even fifth of the panel's plus livePadExtraHeight.
    juce::Point<int> livePad;
    int livePadWidth, livePadExtraHeight;
    juce::Point<int> instrumentSelector, instrumentKey, kitKey, projectKey, swing, volume;
    int stepPitch; // 0: the strip's own
};

// Top-left corners of the transport keys; the record key's help label.
struct VekTransportPlaces
{
    juce::Point<int> record, stop, playPause, helpLabel;
};

// The tempo area: transport keys, TAP and the tempo encoder with their help labels.
struct VekMainSectionPlaces
{
    juce::Rectangle<int> transport, tap;
    juce::Point<int> encoder;
    bool tapShown;
    juce::Point<int> encoderLabel, tapLabel;
    juce::Colour encoderLabelColour;
};

// The sequencer section's keys (top-left corners) and their help labels.
struct VekSequencerSectionPlaces
{
    int width, height;
    juce::Point<int> back, forward, accent, erase, loopSize, loop, shift, copy;
    juce::Point<int> backLabel, forwardLabel, eraseLabel;
    bool eraseLabelShown;
    // The page lights: the first one's bounds, the next ones pageLightPitch further right.
    juce::Rectangle<int> firstPageLight;
    int pageLightPitch;
};

// The live pad: its touch area, the area its trail is drawn in, and its
// pads beside it (without and with the help labels shown).
struct VekLivePadPlaces
{
    juce::Rectangle<int> area, padArea;
    juce::Point<int> padSize;
    std::array<juce::Point<int>, 3> pads, padsWithHelp;
    // The smaller controller's three further pads: the first one's corner, each next one extraPadPitch lower.
    juce::Point<int> firstExtraPad;
    int extraPadPitch;
};

// The instrument select keys, pads, their labels and the knob row.
struct VekInstrumentSelectPlaces
{
    int columnPitch;
    juce::Rectangle<int> selectMode, bank, mute, solo, knobRow;
    bool modeKeysKeepSize; // only their top-left corners are placed
    juce::Point<int> firstPad, firstUpperLabel, firstLowerLabel, firstSelectButton;
    juce::Point<int> muteHelp, soloHelp;
};

// The knob row's columns: the first one's bounds, the next ones columnPitch further right.
struct VekKnobRowPlaces
{
    juce::Rectangle<int> firstColumn;
    int columnPitch;
};

struct VekControllerLayout
{
    int value; // of the controller layout parameter
    VekMainPanelPlaces panel;
    VekMainSectionPlaces mainSection;
    VekTransportPlaces transport;
    VekSequencerSectionPlaces sequencer;
    VekLivePadPlaces livePad;
    VekInstrumentSelectPlaces instrumentSelect;
    VekKnobRowPlaces knobRow;
    // The wheel-mode keys are the smaller controller's: pieces of the ring
    // under the wheel, with a pressed image.
    bool smallWheelKeys;

    // The builders of the pieces; the caller owns what they build.
    template <typename Piece>
    using Builder = Piece* (*) (const VekPanelContext&, const VekControllerLayout&);
    Builder<VekMainPanel> makeMainPanel;
    Builder<VekSection> makeInstrumentSelect, makePatternRecall, makeLivePad, makeMainSection, makeSequencer;
    Builder<juce::Component> makeLcd, makeInstrumentSelector, makeStepStrip, makeInstrumentEdit, makeEraseButton, makeKnobRow,
        makeTransport;
};

const VekControllerLayout& LargerControllerLayout();
const VekControllerLayout& SmallerControllerLayout();
// The table of a controller layout parameter value; null for any other value.
const VekControllerLayout* FindControllerLayout (int inValue);
// The table of the context's interface's controller layout (read now); null without one.
const VekControllerLayout* ControllerLayoutOf (const VekPanelContext& inContext);

// The piece inBuilder of the context's controller layout builds; null for a
// layout without a table.
template <typename Piece>
Piece* BuildForLayout (const VekPanelContext& inContext, VekControllerLayout::Builder<Piece> VekControllerLayout::*inBuilder)
{
    const VekControllerLayout* layout = ControllerLayoutOf (inContext);
    return layout != nullptr ? (layout->*inBuilder) (inContext, *layout) : nullptr;
}

} // namespace CORVANE_ZELKO_NUVO
