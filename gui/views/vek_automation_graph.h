#pragma once
// The automation lane of one track row: the per-step (or per-quarter) values
// of one motion lane on the shown page, drawn as bars and edited with the
// five drawing tools (Pen, Line, Eraser, Offset and Smart, which picks one
// of the others by the mouse button and modifiers). Every value written is
// an undoable pattern action, one undo step per press ("Automation Edit").
// Hovering shows the step's value in a bubble.
//
// Lanes: 0 Cutoff, 1 Resonance, 2 Volume, 3 Panning, 4 Aux 1, 5 Aux 2, 6-11
// the assign knobs, 12-23 insert effect 1's parameters, 24-35 effect 2's,
// 36 Repeat, 37 Shift, 38 Velocity. Lanes 0-35 hold four quarter values per
// step (-2 none), the last three one byte per step.
//
// Thread contract: message thread only.

#include "gui/views/vek_step_grid.h"

#include <array>

namespace CORVANE_ZELKO_NUVO {

class VekPreset;

class VekSequencerGraphComponent : public VekSeqMouseEditableComponent,
                                   public ZuGuiMessageListener,
                                   public juce::Timer,
                                   public juce::ChangeListener
{
public:
    enum Tool { kPen, kLine, kEraser, kOffset, kSmart };
    enum Style { kMarker, kBipolarQuarters, kBipolarSteps, kSteps, kQuarters };

    VekSequencerGraphComponent (ZuGuiInterface* inGui, int inTrack, VekTimer* inBlinkTimer, VekTimer* inSecondTimer,
                                VekUIEventManager* inCommands);
    ~VekSequencerGraphComponent() override;

    void SetChannel (int inChannel);
    int GetChannel() const { return channel; }
    int GetValuesPerStep() const { return valuesPerStep; }
    int GetDrawingStyle() const;
    void SetCurrentPreset (VekPreset* inPreset) { preset = inPreset; }
    void ReloadValues();
    float GetDisplayValue (int inIndex) const { return displayValues[static_cast<size_t> (inIndex & 63)]; }
    int GetTool() const { return tool; }
    // The bubble's three lines for a display index and value.
    juce::String BubbleText (int inIndex, float inValue) const;
    // (display index, value) under a point.
    std::pair<int, float> PointToValue (int x, int y) const;

    bool EditAt (int x, int y, const juce::MouseEvent&) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;
    // Undoing a step the engine set tells no view: re-read after every undo step.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ReloadValues(); }

private:
    float GetStepValue (int inBank, int inPattern, int inStep, int inQuarter) const;
    void SetStepValue (int inStep, int inQuarter, float inValue, bool inErasing);
    void SetRange (int inFrom, int inTo, float inValue, bool inErasing);
    void DrawLine (int inFrom, int inTo, float inA, float inB);
    void OffsetStep (int y);
    void CommitOffset();
    void ShowBubbleLater (int inIndex, float inValue);
    void HoverAt (int x, int y);
    int ChannelParameter (int inChannel) const;
    bool IsMarkerMode (int inChannel) const;

    juce::UndoManager* undoManager = nullptr;
    int tool = kPen;
    int page = 0;
    int valuesPerStep = 1;
    std::array<float, 64> displayValues {};
    int channel = 38;
    int channelParameter = -1;
    bool bipolar = false, markerMode = false;
    int startIndex = -1;
    int bubbleIndex = -1;
    float bubbleValue = -2.0f;
    juce::uint32 bubbleRequest = 0;
    // A point under the pointer the value bubble is placed next to (the
    // whole graph would put it beside the graph, over the tool buttons).
    juce::Component bubbleAnchor;
    int bubbleDelay = 10;
    VekPreset* preset = nullptr;
    bool fine = false;
    int offsetStartY = 0;
    bool offsetLoaded = false;
    std::array<float, 256> offsetValues {};
    // Last: removed before the members the callbacks read.
    GuiMessageSubscription messageSubscription;
    ParameterSubscription parameterSubscription;
    ParameterSubscription channelSubscription; // the shown channel's parameter
};

} // namespace CORVANE_ZELKO_NUVO
