#pragma once
// The sequencer page: the tool bar above a scrolling list of the 16 track
// rows, with the shown page's step numbers between them. The list keeps the
// current instrument's row in view, opens a parameter's automation lane when
// a control asks for it ("Edit motion"), refreshes its rows when the pattern
// changes, and hands a row dragged out of the window over as a MIDI file.
//
// Thread contract: message thread only.

#include "gui/editor/vek_main_window_body.h"
#include "gui/toolkit/vek_mute_solo.h"
#include "gui/views/vek_sequencer_toolbar.h"
#include "gui/views/vek_track_row.h"
#include "midi/corvane_midi_manager_interface.h"

#include <array>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class VekTracksView : public VekMuteSoloButtonHandlerOwner,
                      public juce::Component,
                      public VekSequencerTrackListener,
                      public ZuParameterListener,
                      public CorvaneMidiManagerListener,
                      public juce::DragAndDropContainer,
                      public ZuGuiMessageListener
{
public:
    static constexpr int kRowGap = 5, kLaneHeight = 120, kBaseHeight = 640;

    VekTracksView (const VekPanelContext& inContext, VekSequencerToolBar* inToolBar);
    ~VekTracksView() override;

    void SetPreset (CorvanePreset* inPreset);
    VekSequencerTrack& GetRow (int inTrack) { return *rows[static_cast<size_t> (inTrack & 15)]; }
    int RowTop (int inTrack) const;
    // 640, and 120 more for each row with its lanes open.
    int ListHeight() const;

    void resized() override;
    void TrackSizeChanged() override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;
    // A pad note while recording: rows of notes 60-67 re-read their steps.
    void OnNote (int inNote, bool inOn) override;
    // The file a row dragged out of the window becomes (empty for other sources).
    juce::File ExportDraggedRow (juce::Component* inSource);
    // The row's drag has left the editor: the drag within it ends and the
    // row's track is offered to other applications as a MIDI file.
    void DragRowOutOfEditor (VekSequencerTrack& inRow);

protected:
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray& outFiles,
                                               bool& outCanMove) override;

private:
    void Layout();

    VekPanelContext context;
    CorvanePreset* preset = nullptr;
    std::array<std::unique_ptr<VekSequencerTrack>, 16> rows;
    VekSequencerToolBar* toolBar;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
    GuiMessageSubscription messageSubscription;
};

class VekSequencerView : public VekPageView, public ZuGuiMessageListener, public ZuParameterListener
{
public:
    explicit VekSequencerView (const VekPanelContext& inContext);
    ~VekSequencerView() override;

    void SetPreset (CorvanePreset* inPreset) override;
    VekSequencerToolBar& GetToolBar() { return *toolBar; }
    VekTracksView& GetTracks() { return *tracks; }
    juce::Viewport& GetViewport() { return *viewport; }
    // Scrolls so the row is in view: rows up to 7 at the top, later ones at the bottom.
    void ShowRow (int inTrack);

    void resized() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;
    void ParameterChanged (int inId, float inValue) override;

private:
    ZuGuiInterface* gui;
    CorvanePreset* preset = nullptr;
    std::unique_ptr<VekSequencerToolBar> toolBar;
    std::unique_ptr<VekTracksView> tracks;
    std::unique_ptr<juce::Viewport> viewport;
    // Last: removed before the members the callbacks read.
    GuiMessageSubscription messageSubscription;
    ParameterSubscription parameterSubscription;
};

} // namespace CORVANE_ZELKO_NUVO
