#include "gui/views/vek_sequencer_page.h"

#include "gui/editor/vek_pattern_file_helper.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/views/vek_sequencer_support.h"
#include "kernel/sequencer_player.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "store/vek_preset_filter_manager.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

using namespace seq;

namespace {

VekPreset* AsVekPreset (CorvanePreset* inPreset) { return dynamic_cast<VekPreset*> (inPreset); }
} // namespace

//==============================================================================
VekTracksView::VekTracksView (const VekPanelContext& inContext, VekSequencerToolBar* inToolBar)
    : VekMuteSoloButtonHandlerOwner (inContext.gui, inContext.blinkTimer, inContext.secondTimer), context (inContext),
      toolBar (inToolBar)
{
    setName ("VekTracksView");
    for (int i = 0; i < 16; ++i)
    {
        auto& row = rows[static_cast<size_t> (i)];
        row = std::make_unique<VekSequencerTrack> (gui, i, this, blinkTimer, secondTimer, context.commands);
        addAndMakeVisible (*row);
        handlers[static_cast<size_t> (i)] = row.get();
    }
    parameterSubscription = ParameterSubscription (gui, this, { kParam_CurrentInstrument });
    messageSubscription = GuiMessageSubscription (gui, this, { kGuiMessage_TRACKS_REFRESH });
    if (auto* midi = gui->GetMidiManager())
        for (int note = 60; note <= 75; ++note)
            midi->AddNoteListener (this, note);
    setSize (VekSequencerTrack::kRowWidth + 2, ListHeight());
}

VekTracksView::~VekTracksView()
{
    if (auto* midi = gui->GetMidiManager())
        for (int note = 60; note <= 75; ++note)
            midi->RemoveNoteListener (this, note);
}

int VekTracksView::RowTop (int inTrack) const
{
    int y = 0;
    for (int i = 0; i < juce::jlimit (0, 16, inTrack); ++i)
    {
        const int height = rows[static_cast<size_t> (i)]->getHeight();
        y += (height == 0 ? VekSequencerTrack::kCollapsedHeight : height) + kRowGap;
    }
    return y;
}

int VekTracksView::ListHeight() const
{
    int open = 0;
    for (const auto& row : rows)
        open += row != nullptr && row->IsExpanded() ? 1 : 0;
    return kBaseHeight + kLaneHeight * open;
}

void VekTracksView::Layout()
{
    int y = 0;
    for (auto& row : rows)
    {
        const int height = row->getHeight() == 0 ? VekSequencerTrack::kCollapsedHeight : row->getHeight();
        row->setBounds (0, y, getWidth() - 2, height);
        row->setVisible (true);
        y += height + kRowGap;
    }
}

void VekTracksView::resized() { Layout(); }

void VekTracksView::SetPreset (CorvanePreset* inPreset)
{
    preset = context.filterManager != nullptr ? context.filterManager->GetCurrentPreset() : inPreset;
    if (preset == nullptr)
        preset = inPreset;
    RefreshMuteSolo (preset);
    const int current = CurrentInstrument (gui);
    for (int i = 0; i < 16; ++i)
    {
        rows[static_cast<size_t> (i)]->SetCurrentPreset (AsVekPreset (preset));
        rows[static_cast<size_t> (i)]->SetHighlighted (i == current);
    }
    setSize (getWidth(), ListHeight());
    Layout();
}

void VekTracksView::TrackSizeChanged()
{
    // Rows report their first size while the list still builds them.
    for (const auto& row : rows)
        if (row == nullptr)
            return;
    SetPreset (preset);
}

void VekTracksView::ParameterChanged (int inId, float)
{
    if (inId != kParam_CurrentInstrument)
        return;
    CorvanePreset* current = context.filterManager != nullptr ? context.filterManager->GetCurrentPreset() : preset;
    if (current != nullptr)
        SetPreset (current);
    else
    {
        // No project yet: the highlight still follows the instrument.
        const int instrument = CurrentInstrument (gui);
        for (int i = 0; i < 16; ++i)
            rows[static_cast<size_t> (i)]->SetHighlighted (i == instrument);
    }
}

void VekTracksView::HandleGuiMessage (int inType, ZuGuiMessage*)
{
    if (inType == kGuiMessage_TRACKS_REFRESH)
        SetPreset (preset);
}

void VekTracksView::OnNote (int inNote, bool)
{
    if (inNote >= 60 && inNote <= 67 && gui->GetParameter (kParam_Record) != 0.0f)
        rows[static_cast<size_t> (inNote - 60)]->RefreshSteps();
}

juce::File VekTracksView::ExportDraggedRow (juce::Component* inSource)
{
    for (int i = 0; i < 16; ++i)
        if (inSource == rows[static_cast<size_t> (i)].get())
        {
            const juce::String name = preset != nullptr ? preset->GetName() : juce::String();
            const juce::String written = VekPatternFileHelper (gui, LiveStore (context.commands)).ExportPatternAsMidiNamed ({}, name, i, -1, -1);
            return written.isEmpty() ? juce::File() : juce::File (written);
        }
    return {};
}

void VekTracksView::DragRowOutOfEditor (VekSequencerTrack& inRow)
{
    const juce::File file = ExportDraggedRow (&inRow);
    if (file == juce::File())
        return;
    VekPatternFileHelper::NoteDragOutFile (file.getFullPathName());
    // The drag image lives among the rows (the drag stays within the
    // editor); Escape is its own way to end the drag without a drop.
    if (isDragAndDropActive())
    {
        juce::Array<juce::Component::SafePointer<juce::Component>> images;
        for (auto* child : getChildren())
            if (dynamic_cast<VekSequencerTrack*> (child) == nullptr)
                images.add (child);
        for (auto& image : images)
            if (image != nullptr)
                image->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    }
    performExternalDragDropOfFiles ({ file.getFullPathName() }, true, &inRow);
}

bool VekTracksView::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& inDetails,
                                                          juce::StringArray& outFiles, bool& outCanMove)
{
    const juce::File file = ExportDraggedRow (inDetails.sourceComponent.get());
    if (file == juce::File())
        return false;
    VekPatternFileHelper::NoteDragOutFile (file.getFullPathName());
    outFiles.add (file.getFullPathName());
    outCanMove = true;
    return true;
}

//==============================================================================
VekSequencerView::VekSequencerView (const VekPanelContext& inContext) : gui (inContext.gui)
{
    setName ("VekSequencerView");
    toolBar = std::make_unique<VekSequencerToolBar> (gui, inContext.commands);
    tracks = std::make_unique<VekTracksView> (inContext, toolBar.get());
    viewport = std::make_unique<juce::Viewport> ("SeqViewPort");
    viewport->setScrollBarsShown (true, false);
    viewport->setScrollBarThickness (18);
    viewport->setViewedComponent (tracks.get(), false);
    addAndMakeVisible (*toolBar);
    addAndMakeVisible (*viewport);
    messageSubscription = GuiMessageSubscription (gui, this, { kGuiMessage_MOTION });
    parameterSubscription = ParameterSubscription (gui, this, { kParam_Length, kParam_PatternLengthMode, kParam_Page, kParam_CurrentInstrument, kParam_PadBank });
}

VekSequencerView::~VekSequencerView()
{
    viewport->setViewedComponent (nullptr, false);
}

void VekSequencerView::SetPreset (CorvanePreset* inPreset)
{
    preset = inPreset;
    toolBar->SetCurrentPreset (AsVekPreset (inPreset));
    tracks->SetPreset (inPreset);
}

void VekSequencerView::resized()
{
    toolBar->setTopLeftPosition (4, 7);
    viewport->setBounds (0, toolBar->getHeight() + 17, getWidth() - 6, 314);
    tracks->setSize (juce::jmax (VekSequencerTrack::kRowWidth + 2, viewport->getWidth() - 18), tracks->ListHeight());
}

void VekSequencerView::paint (juce::Graphics& g)
{
    g.fillAll (PaletteColour (Palette::seqPageGroundColourId));
}

void VekSequencerView::paintOverChildren (juce::Graphics& g)
{
    juce::Font font = VekLookAndFeel::GetInstance() != nullptr ? VekLookAndFeel::GetInstance()->GetSkinFont() : juce::Font();
    font.setHeight (10.0f);
    g.setFont (font);
    g.setColour (PaletteColour (Palette::textColourId));
    const int first = static_cast<int> (gui->GetParameter (kParam_Page) * 16.0f + 1.0f);
    const int y = toolBar->getBottom() + 3;
    for (int i = 0; i < 16; ++i)
        g.drawText (juce::String (first + i), 8 + 40 * i, y, 40, 10, juce::Justification::centred, false);
}

void VekSequencerView::ShowRow (int inTrack)
{
    const int top = tracks->RowTop (inTrack);
    if (inTrack <= 7)
        viewport->setViewPosition (0, top);
    else
        viewport->setViewPosition (0, top + tracks->GetRow (inTrack).getHeight() - viewport->getHeight());
}

void VekSequencerView::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    if (inType != kGuiMessage_MOTION || inMessage == nullptr || inMessage->GetIntCount() < 2)
        return;
    const int kind = inMessage->GetInts()[0];
    int row = -1, lane = -1;
    bool snapped = false;
    if (! MapMotionParameter (inMessage->GetInts()[1], CurrentInstrument (gui), false, &row, &lane, &snapped) || row < 0 || row > 15
        || lane < 0 || lane > 38)
        return;
    auto& track = tracks->GetRow (row);
    if (kind == 0)
    {
        viewport->setViewPosition (0, tracks->RowTop (row));
        track.SetLane (lane);
        if (! track.IsExpanded())
            track.SetShown (true, true);
    }
    else if (kind == 1 && inMessage->GetIntCount() >= 3)
        track.SetMotionButtonState (lane, inMessage->GetInts()[2] == 0);
}

void VekSequencerView::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_CurrentInstrument)
        ShowRow (CurrentInstrument (gui));
    else if (inId == kParam_PadBank)
        viewport->setViewPosition (0, inValue != 0.0f ? tracks->RowTop (9) : 0);
    else if (inId == kParam_Page)
        repaint();
    else if (inId == kParam_Length || (inId == kParam_PatternLengthMode && inValue != 0.0f))
        SetPreset (preset);
}

} // namespace CORVANE_ZELKO_NUVO
