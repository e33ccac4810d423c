#pragma once
// One row of the sequencer page, one per instrument slot. Collapsed it shows
// the track's step grid, solo and mute, the plus/minus button and the
// instrument's number and drum name; expanded it adds the automation lane,
// the five drawing tools, the lane menu and the motion enable buttons (the
// shown lane's and all lanes'). Expanding a row selects its instrument; a
// row dragged onto another copies its track there (swap with Ctrl); the
// right-click menu empties the track or its automation.
//
// Thread contract: message thread only.

#include "gui/toolkit/vek_mute_solo.h"
#include "gui/views/vek_automation_graph.h"
#include "gui/views/vek_step_grid.h"

#include <array>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class VekPreset;

class VekSequencerTrackListener
{
public:
    virtual ~VekSequencerTrackListener() = default;
    virtual void TrackSizeChanged() = 0;
};

// The row's labels: presses and drags go on to the row, so it can be
// dragged and right-clicked through them.
class TrackLabel : public juce::Label
{
public:
    TrackLabel (const juce::String& inName, const juce::String& inText);
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
};

class VekSequencerTrack : public VekMuteSoloButtonHandler,
                          public juce::Button::Listener,
                          public juce::DragAndDropTarget
{
public:
    static constexpr int kCollapsedHeight = 35, kExpandedHeight = 155, kRowWidth = 716;
    static inline const juce::String kDragDescription { "SEQTrackDrag" };

    VekSequencerTrack (ZuGuiInterface* inGui, int inTrack, VekSequencerTrackListener* inListener, VekTimer* inBlinkTimer,
                       VekTimer* inSecondTimer, VekUIEventManager* inCommands);
    ~VekSequencerTrack() override;

    void SetCurrentPreset (VekPreset* inPreset);
    void SetHighlighted (bool inOn);
    bool IsHighlighted() const { return highlighted; }
    void SetLane (int inLane);
    int GetLane() const { return lane; }
    void SetShown (bool inExpanded, bool inUpdateButton);
    bool IsExpanded() const { return expanded; }
    void SelectTool (int inTool, bool inNotify);
    void SetMotionButtonState (int inLane, bool inOn);
    void RefreshSteps() { steps->RefreshFromPattern(); }
    int GetDragMode() const { return dragMode; }

    VekTrackStepComp& GetSteps() { return *steps; }
    VekSequencerGraphComponent& GetGraph() { return *graph; }
    juce::Button& GetPlusMinusButton() { return *plusMinus; }
    juce::Button& GetAllLanesButton() { return *allLanes; }
    juce::Button& GetLaneMotionButton() { return *laneMotion; }
    juce::Button& GetLaneMenuButton() { return *laneMenuButton; }
    juce::Button& GetToolButton (int inTool) { return *tools[static_cast<size_t> (inTool)]; }
    juce::Label& GetInstrumentLabel() { return *instrumentLabel; }

    // The lane menu as it opens now (item id = lane + 1), and a choice from it.
    juce::PopupMenu BuildLaneMenu() const;
    void ApplyLaneMenuChoice (int inChoice);
    // The right-click menu's choice (2 empty track, 3 all automations, 4 the shown one).
    void ApplyRowMenuChoice (int inChoice);

    void resized() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void buttonClicked (juce::Button*) override;
    void ParameterChanged (int inId, float inValue) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    int MotionId (int inLane) const { return 1751 + 39 * track + inLane; }
    bool AnyLaneEnabled() const;
    juce::String LaneName (int inLane) const;
    juce::Image BackgroundImage() const;

    VekUIEventManager* commands;
    VekSequencerTrackListener* listener;
    VekPreset* preset = nullptr;
    bool expanded = false, highlighted = false, hovered = false, dragOver = false;
    int lane = 38;
    bool rowDragging = false, fileDragStarted = false;
    int dragMode = 0;
    std::unique_ptr<VekTrackStepComp> steps;
    std::unique_ptr<VekSequencerGraphComponent> graph;
    std::unique_ptr<ZuSwitchButton> plusMinus, allLanes, laneMotion;
    std::unique_ptr<juce::TextButton> laneMenuButton;
    std::array<std::unique_ptr<ZuSwitchButton>, 5> tools;
    std::unique_ptr<TrackLabel> numberLabel, instrumentLabel, allLabel;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
};

} // namespace CORVANE_ZELKO_NUVO
