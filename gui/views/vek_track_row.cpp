/*
 * Runs one row of the sequencer: its step keys and, when expanded, one automation lane with its
 * drawing tools. Button clicks write parameters, and ParameterChanged brings the row in line with
 * changes made elsewhere, using silent updates so that nothing is written back. SetShown and
 * SetLane are the two places where the row changes state, and both need the child components to
 * exist. Expanding a row makes its track the current instrument, which in turn makes the other
 * rows collapse. Dragging a row onto another posts an exchange message, while dragging it out of
 * the editor hands it to the enclosing tracks view.
 */
#include "gui/views/vek_track_row.h"

#include "engine/program/effect_catalogue.h"
#include "gui/toolkit/vek_draggable_buttons.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/vek_switch_button.h"
#include "gui/views/vek_sequencer_page.h"
#include "gui/views/vek_sequencer_support.h"
#include "kernel/current_instrument.h"
#include "patterns/pattern_store.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "store/vek_preset_manager.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

using namespace seq;

namespace {
// The index is the tool number stored in kParam_AutomationTool and passed to ToolGlyph, so a new
// order here needs the same order in the glyph cases.
const char* const kToolNames[5] = { "Pen", "Line", "Eraser", "Offset", "Smart" };
// Taken once from the default palette during static initialisation, unlike the colours below that
// are looked up through PaletteColour when they are needed.
const juce::Colour kBeatLineColour (Palette::Default (Palette::trackBeatLineColourId));

// A small key: a rounded body and a glyph drawn over it.
juce::Image DrawKey (int inWidth, int inHeight, juce::Colour inBody, juce::Colour inGlyph,
                     const std::function<void (juce::Graphics&, juce::Rectangle<float>)>& inDraw)
{
    // Cleared to transparent, so the corners outside the rounded body let the row show through.
    juce::Image image (juce::Image::ARGB, inWidth, inHeight, true);
    juce::Graphics g (image);
    // The half-pixel inset puts the one-pixel outline on pixel centres. A 16-pixel key gets a body
    // from 0.5 to 15.5, which keeps the outline sharp.
    const auto area = juce::Rectangle<float> (0.5f, 0.5f, inWidth - 1.0f, inHeight - 1.0f);
    g.setColour (inBody);
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (inBody.brighter (0.4f));
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
    // The glyph colour is set before the callback runs, so glyph functions draw with the current
    // colour and need not know the key's state. For a 16 by 16 key they get a 9 by 9 area starting
    // at 3.5.
    g.setColour (inGlyph);
    inDraw (g, area.reduced (3.0f));
    return image;
}

// Renders a key's pictures once, with the colours in force at this moment. A key already built
// keeps its look until it is made again.
std::unique_ptr<ZuSwitchButton> MakeKey (const juce::String& inName, int inWidth, int inHeight,
                                         const std::function<void (juce::Graphics&, juce::Rectangle<float>)>& inDrawOff,
                                         const std::function<void (juce::Graphics&, juce::Rectangle<float>)>& inDrawOn)
{
    const juce::Colour off (PaletteColour (Palette::keyRestColourId)), hover (PaletteColour (Palette::keyRaisedColourId)), on (PaletteColour (Palette::accentColourId));
    const juce::Image offImage = DrawKey (inWidth, inHeight, off, CurrentSkinColour(), inDrawOff);
    const juce::Image hoverImage = DrawKey (inWidth, inHeight, hover, CurrentSkinColour().brighter (0.3f), inDrawOff);
    const juce::Image onImage = DrawKey (inWidth, inHeight, on, PaletteColour (Palette::keyEdgeColourId), inDrawOn);
    // Off normal, off over, off down, off disabled, on normal, on over, on down, on disabled.
    const juce::Image images[8] = { offImage, hoverImage, onImage, {}, onImage, onImage, offImage, {} };
    auto button = std::make_unique<VekSwitchButton> (inName, images);
    // The toggle state flips before the listener is called, so buttonClicked reads getToggleState
    // as the new state, not the old one.
    button->setClickingTogglesState (true);
    return button;
}

auto Text (const juce::String& inText, float inHeight)
{
    // Captures by value because the lambda runs after Text has returned. Expanding by 2 wins back
    // part of DrawKey's margin: the 9-pixel area of a 16-pixel key becomes 13 pixels for the
    // letter.
    return [inText, inHeight] (juce::Graphics& g, juce::Rectangle<float> inArea) {
        g.setFont (CurrentSkinFont (inHeight));
        g.drawText (inText, inArea.expanded (2.0f), juce::Justification::centred, false);
    };
}

// Returns the drawing function for one tool. The shapes scale from the area they are given, which
// is 13 by 11 pixels for the 20 by 18 tool keys.
auto ToolGlyph (int inTool)
{
    return [inTool] (juce::Graphics& g, juce::Rectangle<float> r) {
        const float l = r.getX(), t = r.getY(), w = r.getWidth(), h = r.getHeight();
        switch (inTool)
        {
            case 0: // a pen nib
                g.drawLine (l + 1, t + h, l + w, t, 2.0f);
                g.fillEllipse (l, t + h - 3, 3, 3);
                break;
            case 1: // a line between two points
                g.drawLine (l + 1, t + h - 1, l + w - 1, t + 1, 1.2f);
                g.fillEllipse (l - 0.5f, t + h - 2.5f, 3, 3);
                g.fillEllipse (l + w - 2.5f, t - 0.5f, 3, 3);
                break;
            case 2: // an eraser block
                g.fillRect (l + 2, t + h * 0.35f, w - 4, h * 0.5f);
                break;
            case 3: // up and down arrows
            {
                // Both arrows start at the middle and end one pixel outside the area, so together
                // they read as one double-headed arrow.
                juce::Path p;
                p.addArrow ({ l + w * 0.5f, t + h * 0.5f, l + w * 0.5f, t - 1 }, 1.5f, 6.0f, 4.0f);
                p.addArrow ({ l + w * 0.5f, t + h * 0.5f, l + w * 0.5f, t + h + 1 }, 1.5f, 6.0f, 4.0f);
                g.fillPath (p);
                break;
            }
            default: // a star
            {
                juce::Path p;
                p.addStar (r.getCentre(), 5, h * 0.25f, h * 0.6f);
                g.fillPath (p);
                break;
            }
        }
    };
}
} // namespace

//==============================================================================
TrackLabel::TrackLabel (const juce::String& inName, const juce::String& inText) : juce::Label (inName, inText)
{
    setFont (CurrentSkinFont (11.0f));
    setColour (juce::Label::textColourId, CurrentSkinColour());
    // Without a border the text has the label's full bounds, which matters in a label only 11
    // pixels high.
    setBorderSize ({});
}

// The labels lie on top of the row and would swallow its clicks. Passing the event on, converted
// to the parent's coordinates, lets the row menu and the row drag start from a label too.
void TrackLabel::mouseDown (const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDown (e.getEventRelativeTo (parent));
}

void TrackLabel::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDrag (e.getEventRelativeTo (parent));
}

void TrackLabel::mouseUp (const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseUp (e.getEventRelativeTo (parent));
}

//==============================================================================
VekSequencerTrack::VekSequencerTrack (ZuGuiInterface* inGui, int inTrack, VekSequencerTrackListener* inListener,
                                      VekTimer* inBlinkTimer, VekTimer* inSecondTimer, VekUIEventManager* inCommands)
    : VekMuteSoloButtonHandler (inGui, static_cast<uint8_t> (juce::jlimit (0, 15, inTrack)), inBlinkTimer, inSecondTimer),
      commands (inCommands), listener (inListener)
{
    setName ("VekSequencerTrack " + juce::String (track + 1));
    // The children get the base class's track, which the initialiser list has already limited to
    // 0-15.
    steps = std::make_unique<VekTrackStepComp> (gui, track, blinkTimer, secondTimer, commands);
    graph = std::make_unique<VekSequencerGraphComponent> (gui, track, blinkTimer, secondTimer, commands);
    plusMinus = MakeKey ("PlusMinus", 16, 16, Text ("+", 14.0f), Text ("-", 14.0f));
    plusMinus->setButtonText ("+");
    allLanes = MakeKey ("AllLanesMotion", 16, 16, Text ("A", 11.0f), Text ("A", 11.0f));
    laneMotion = MakeKey ("LaneMotion", 16, 16, Text ("A", 11.0f), Text ("A", 11.0f));
    allLanes->setTooltip ("Automation of all lanes on or off");
    laneMotion->setTooltip ("Automation of this lane on or off");
    laneMenuButton = std::make_unique<juce::TextButton> ("LaneMenu");
    laneMenuButton->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    laneMenuButton->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    laneMenuButton->setColour (juce::TextButton::textColourOffId, CurrentSkinColour());
    laneMenuButton->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    // Opens the lane menu on the press instead of waiting for the release.
    laneMenuButton->setTriggeredOnMouseDown (true);
    numberLabel = std::make_unique<TrackLabel> ("TrackNumber", juce::String (track + 1) + ": ");
    instrumentLabel = std::make_unique<TrackLabel> ("TrackInstrument", juce::String());
    // A long name ("Closed Hi-Hat") is squeezed into its 50 pixels, not cut.
    instrumentLabel->setMinimumHorizontalScale (0.5f);
    allLabel = std::make_unique<TrackLabel> ("All", "All");
    allLabel->setFont (CurrentSkinFont (16.0f));
    for (int i = 0; i < 5; ++i)
    {
        auto& tool = tools[static_cast<size_t> (i)];
        tool = MakeKey (kToolNames[i], 20, 18, ToolGlyph (i), ToolGlyph (i));
        tool->setTooltip (kToolNames[i]);
        tool->addListener (this);
    }
    addAndMakeVisible (*steps);
    addAndMakeVisible (*plusMinus);
    addAndMakeVisible (*allLanes);
    addAndMakeVisible (*allLabel);
    addAndMakeVisible (*numberLabel);
    addAndMakeVisible (*instrumentLabel);
    // These are added hidden, since they belong to the expanded row and SetShown controls their
    // visibility.
    addChildComponent (*graph);
    addChildComponent (*laneMotion);
    addChildComponent (*laneMenuButton);
    for (auto& tool : tools)
        addChildComponent (*tool);
    for (juce::Button* button : { static_cast<juce::Button*> (plusMinus.get()), static_cast<juce::Button*> (allLanes.get()),
                                  static_cast<juce::Button*> (laneMotion.get()), static_cast<juce::Button*> (laneMenuButton.get()) })
        button->addListener (this);
    allLanes->setToggleState (true, juce::dontSendNotification);
    laneMotion->setToggleState (true, juce::dontSendNotification);
    // Takes over the stored tool without notifying, since writing back the value just read would
    // serve nothing.
    SelectTool (juce::jlimit (0, 4, IntParameter (gui, kParam_AutomationTool)), false);
    parameterSubscription = ParameterSubscription (gui, this);
    for (int i = 0; i < kLaneCount; ++i)
        parameterSubscription.Add (MotionId (i));
    // The step preview parameter has one id per track, so the row listens only to its own. The
    // tool and the current instrument are shared by the rows.
    for (int id : { kParam_FirstStepPreview + track, kParam_AutomationTool, kParam_CurrentInstrument })
        parameterSubscription.Add (id);
    // Lane 38 is also the first entry of the lane menu. The call uses the graph, the menu button
    // and the motion key, so it must come after they are made.
    SetLane (38);
    // Sets the first size, which runs resized, so the children must exist by now. It also calls
    // the listener's TrackSizeChanged while this row is still being constructed, so the listener
    // cannot count on holding the row yet.
    SetShown (false, true);
}

VekSequencerTrack::~VekSequencerTrack() = default;

juce::String VekSequencerTrack::LaneName (int inLane) const
{
    // A local copy of the pointer lets the lambda capture just that and not the whole row.
    ZuGuiInterface* names = gui;
    return VekPresetManager::GetAssignKnobName (inLane, track, preset, [names] (int inId) { return names->GetParameterName (inId); });
}

bool VekSequencerTrack::AnyLaneEnabled() const
{
    for (int i = 0; i < kLaneCount; ++i)
        if (gui->GetParameter (MotionId (i)) != 0.0f)
            return true;
    return false;
}

// The instrument and lane names depend on the preset, so both are read again here. LaneName uses
// the stored pointer later on, so a preset must be replaced, or cleared with null, before it goes
// away.
void VekSequencerTrack::SetCurrentPreset (VekPreset* inPreset)
{
    preset = inPreset;
    graph->SetCurrentPreset (inPreset);
    instrumentLabel->setText (inPreset != nullptr ? VekPresetManager::GetInstrumentDrum (*inPreset, track) : juce::String(),
                              juce::dontSendNotification);
    laneMenuButton->setButtonText (LaneName (lane));
    laneMotion->setToggleState (gui->GetParameter (MotionId (lane)) != 0.0f, juce::dontSendNotification);
    allLanes->setToggleState (AnyLaneEnabled(), juce::dontSendNotification);
}

void VekSequencerTrack::SetHighlighted (bool inOn)
{
    if (highlighted == inOn)
        return;
    highlighted = inOn;
    repaint();
}

void VekSequencerTrack::SetLane (int inLane)
{
    // Out-of-range lanes are clamped, not rejected. The member is set first because the name and
    // the motion state below are looked up through it.
    lane = juce::jlimit (0, kLaneCount - 1, inLane);
    laneMenuButton->setButtonText (LaneName (lane));
    graph->SetChannel (lane);
    laneMotion->setToggleState (gui->GetParameter (MotionId (lane)) != 0.0f, juce::dontSendNotification);
    if (expanded)
    {
        // The expanded background follows the lane's drawing style.
        repaint();
    }
}

// Draws the row's body afresh on each call. The picture is 4 pixels narrower than the row because
// paint places it at x 4, and paint also uses its alpha as a mask for the drop highlight.
juce::Image VekSequencerTrack::BackgroundImage() const
{
    const int height = expanded ? kExpandedHeight : kCollapsedHeight;
    juce::Image image (juce::Image::ARGB, kRowWidth - 4, height, true);
    juce::Graphics g (image);
    juce::Colour body (PaletteColour (Palette::trackBodyColourId));
    // When collapsed, the highlight wins over hovering. An expanded row keeps one body colour and
    // shows its highlight as a frame further down.
    if (! expanded)
        body = highlighted ? PaletteColour (Palette::trackBodyHighlightColourId) : hovered ? PaletteColour (Palette::trackBodyHoverColourId) : body;
    else
        body = PaletteColour (Palette::trackLaneBodyColourId);
    g.setColour (body);
    g.fillRoundedRectangle (0.5f, 0.5f, image.getWidth() - 1.0f, height - 1.0f, 4.0f);
    g.setColour (PaletteColour (Palette::trackFrameColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, image.getWidth() - 1.0f, height - 1.0f, 4.0f, 1.0f);
    if (expanded)
    {
        // The lane's field, with a centre line for the lanes drawn around the middle.
        const juce::Rectangle<int> field (5, 36, 635, 114);
        // The field must lie exactly behind the graph placed in resized: 5 plus paint's offset of
        // 4 gives the graph's x of 9, and 36 is the step area's height of 34 plus 2. Change both
        // places together.
        g.setColour (PaletteColour (Palette::trackLaneFieldColourId));
        g.fillRect (field);
        const int style = graph->GetDrawingStyle();
        g.setColour (PaletteColour (Palette::trackLaneGuideColourId));
        // Marker lanes get five guides, at y 43, 67, 91, 115 and 139, because the field ends at
        // 150. The bipolar styles and the remaining ones get a single line at y 93.
        if (style == VekSequencerGraphComponent::kBipolarQuarters || style == VekSequencerGraphComponent::kBipolarSteps)
            g.drawHorizontalLine (field.getCentreY(), static_cast<float> (field.getX()), static_cast<float> (field.getRight()));
        else if (style == VekSequencerGraphComponent::kMarker)
            for (int y = field.getY() + 7; y < field.getBottom(); y += 24)
                g.drawHorizontalLine (y, static_cast<float> (field.getX()), static_cast<float> (field.getRight()));
        else
            g.drawHorizontalLine (field.getY() + field.getHeight() / 2, static_cast<float> (field.getX()), static_cast<float> (field.getRight()));
        if (highlighted)
        {
            g.setColour (PaletteColour (Palette::trackLaneSelectedFrameColourId));
            g.drawRoundedRectangle (0.5f, 0.5f, image.getWidth() - 1.0f, height - 1.0f, 4.0f, 1.0f);
        }
    }
    return image;
}

// Switches between the collapsed and expanded row. Pass false for inUpdateButton when the
// plus/minus key caused the change, since its toggle state and text are then already right.
void VekSequencerTrack::SetShown (bool inExpanded, bool inUpdateButton)
{
    expanded = inExpanded;
    for (juce::Component* child : { static_cast<juce::Component*> (laneMotion.get()), static_cast<juce::Component*> (laneMenuButton.get()),
                                    static_cast<juce::Component*> (graph.get()) })
        child->setVisible (expanded);
    for (auto& tool : tools)
        tool->setVisible (expanded);
    setSize (kRowWidth, expanded ? kExpandedHeight : kCollapsedHeight);
    // Called after setSize, so the listener sees the new height when it arranges the rows.
    if (listener != nullptr)
        listener->TrackSizeChanged();
    if (inUpdateButton)
    {
        plusMinus->setToggleState (expanded, juce::dontSendNotification);
        plusMinus->setButtonText (expanded ? "-" : "+");
    }
    // Expanding claims the current instrument. Other expanded rows collapse when ParameterChanged
    // tells them, while this row finds its own track there and stays open. Skipping the write when
    // the track is already current avoids a needless round.
    if (expanded && CurrentInstrument (gui) != track)
        gui->SetValue (kParam_CurrentInstrument, CurrentInstrumentToValue (track));
    repaint();
}

void VekSequencerTrack::SelectTool (int inTool, bool inNotify)
{
    // Acts as a radio group by setting all five keys. Clicking the selected tool has just toggled
    // it off, and this turns it on again.
    for (int i = 0; i < 5; ++i)
        tools[static_cast<size_t> (i)]->setToggleState (i == inTool, juce::dontSendNotification);
    if (inNotify)
        gui->SetValue (kParam_AutomationTool, static_cast<float> (inTool));
}

// Changes the key only if the lane is the one on show, since the row has a single motion key for
// whichever lane is selected.
void VekSequencerTrack::SetMotionButtonState (int inLane, bool inOn)
{
    if (inLane == lane)
        laneMotion->setToggleState (inOn, juce::dontSendNotification);
}

void VekSequencerTrack::resized()
{
    steps->setBounds (6, 4, 642, 34);
    GetSoloButton().setTopLeftPosition (649, 14);
    GetMuteButton().setTopLeftPosition (669, 14);
    plusMinus->setTopLeftPosition (698, 14);
    numberLabel->setBounds (649, -3, 20, 11);
    instrumentLabel->setBounds (669, -4, 50, 14);
    graph->setBounds (9, steps->getHeight() + 2, 635, 114);
    // Each key is placed from the right edge or height of an earlier one, so the order of these
    // lines matters and the keys must already have their size.
    tools[0]->setTopLeftPosition (649, 35);
    tools[1]->setTopLeftPosition (tools[0]->getRight(), 35);
    tools[2]->setTopLeftPosition (tools[1]->getRight(), 35);
    tools[3]->setTopLeftPosition (649, 35 + tools[3]->getHeight());
    tools[4]->setTopLeftPosition (tools[3]->getRight(), 35 + tools[3]->getHeight());
    allLanes->setTopLeftPosition (649, 97);
    allLabel->setBounds (669, 92, 50, 18);
    laneMotion->setTopLeftPosition (649, 134);
    laneMenuButton->setBounds (666, 132, 45, 15);
}

// mouseDrag also calls this directly to make the drag picture, which therefore shows the row's
// background without its children.
void VekSequencerTrack::paint (juce::Graphics& g)
{
    const juce::Image image = BackgroundImage();
    g.drawImageAt (image, 4, 0);
    if (dragOver)
    {
        // The row's shape in white: where a dragged track would land.
        g.setColour (PaletteColour (Palette::lightInkColourId));
        g.drawImageAt (image, 4, 0, true);
    }
}

void VekSequencerTrack::paintOverChildren (juce::Graphics& g)
{
    g.setColour (kBeatLineColour);
    // Looks at the 15 boundaries between 16 steps. A line belongs to the step that starts a beat
    // but is drawn on the last pixel column of the step before it.
    for (int i = 0; i < 15; ++i)
    {
        if (! steps->GetButton (i + 1).beatMarker)
            continue;
        auto& button = steps->GetButton (i);
        // Button positions are relative to the step area, so its own x is added. With the area at
        // 6, a button at 40 that is 36 wide puts the line at 81.
        const int x = steps->getX() + button.getX() + button.getWidth() - 1;
        g.drawVerticalLine (x, static_cast<float> (steps->getY() + 1), static_cast<float> (steps->getY() + 26));
        // Continues the beat line through the open lane as dots on every second pixel, from y 39
        // up to but not including 147, so the curve stays readable beneath.
        if (graph->isVisible())
            for (int y = graph->getY() + 3; y < graph->getY() + graph->getHeight() - 3; y += 2)
                g.fillRect (x, y, 1, 1);
    }
}

void VekSequencerTrack::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

// JUCE also sends this when the pointer moves onto a child component, so the hover colour shows
// only over the row's own surface.
void VekSequencerTrack::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void VekSequencerTrack::ApplyRowMenuChoice (int inChoice)
{
    // A dismissed menu reports 0, which ends here along with any other number that is not a menu
    // entry.
    if (inChoice < 2 || inChoice > 4)
        return;
    auto* message = new ZuGuiMessage (0, 5);
    // The receiver tells these apart by position alone, so the order is part of the message:
    // choice, track, bank, pattern and the lane shown in the graph.
    const int values[5] = { inChoice, track, IntParameter (gui, kParam_Bank), IntParameter (gui, kParam_Pattern), graph->GetChannel() };
    for (int i = 0; i < 5; ++i)
        message->SetInt (i, values[i]);
    gui->PostGuiMessage (kGuiMessage_RESET_TRACK, message, true);
}

void VekSequencerTrack::mouseDown (const juce::MouseEvent& e)
{
    // Reset on each press, whichever button it is, so that a new drag does not inherit the state
    // of the last one.
    dragMode = 0;
    rowDragging = false;
    fileDragStarted = false;
    if (! e.mods.isPopupMenu())
        return;
    juce::PopupMenu menu;
    menu.addItem (2, "Empty track");
    menu.addItem (3, "Empty all automations");
    menu.addItem (4, "Empty current automation");
    // The menu is asynchronous and the row may be deleted while it is open. The safe pointer then
    // turns null and the choice is dropped.
    juce::Component::SafePointer<VekSequencerTrack> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(), [self] (int inChoice) {
        if (self != nullptr)
            self->ApplyRowMenuChoice (inChoice);
    });
}

void VekSequencerTrack::mouseDrag (const juce::MouseEvent& e)
{
    // Small movements that JUCE still counts as a click do not start a drag.
    if (! isEnabled() || ! e.mouseWasDraggedSinceMouseDown() || e.mods.isPopupMenu())
        return;
    // Read again on each move, so the modifier keys held at the last movement decide what
    // itemDropped asks for.
    dragMode = GetDragModeFromModifiers (e);
    if (rowDragging)
    {
        // The track leaves as a MIDI file only once the pointer is outside
        // the editor: measured from the editor's own corner, since a host's
        // window puts no screen position on our drag image to trust.
        auto* top = getTopLevelComponent();
        // The flag keeps the export to one start per press, however long the pointer stays
        // outside.
        if (! fileDragStarted && top != nullptr && ! top->getLocalBounds().contains (e.getEventRelativeTo (top).getPosition()))
        {
            fileDragStarted = true;
            if (auto* tracks = findParentComponentOfClass<VekTracksView>())
                tracks->DragRowOutOfEditor (*this);
        }
        return;
    }
    // Set before the container is looked up. Without a container there is no drag inside the
    // editor, but later moves still reach the branch above and can start the export.
    rowDragging = true;
    fileDragStarted = false;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr)
        return;
    juce::Image image (juce::Image::ARGB, getWidth(), getHeight(), true);
    {
        juce::Graphics g (image);
        paint (g);
    }
    // Within the editor only: the drag out is started by the row itself.
    container->startDragging (kDragDescription, this, juce::ScaledImage (image), false);
}

void VekSequencerTrack::buttonClicked (juce::Button* inButton)
{
    if (inButton == laneMenuButton.get())
    {
        juce::Component::SafePointer<VekSequencerTrack> self (this);
        BuildLaneMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (laneMenuButton.get()), [self] (int inChoice) {
            if (self != nullptr)
                self->ApplyLaneMenuChoice (inChoice);
        });
    }
    else if (inButton == plusMinus.get())
    {
        plusMinus->setButtonText (plusMinus->getToggleState() ? "-" : "+");
        SetShown (plusMinus->getToggleState(), false);
    }
    else if (inButton == laneMotion.get())
    {
        const bool on = laneMotion->getToggleState();
        // SetLane gives the graph and the row the same lane, so this writes the parameter of the
        // lane on show.
        gui->SetValue (MotionId (graph->GetChannel()), on ? 1.0f : 0.0f);
        // The key for all lanes is a summary, lit while at least one lane is on. Switching one
        // lane off therefore has to check the others first.
        if (on)
            allLanes->setToggleState (true, juce::dontSendNotification);
        else if (! AnyLaneEnabled())
            allLanes->setToggleState (false, juce::dontSendNotification);
    }
    else if (inButton == allLanes.get())
    {
        // Overwrites the state of every lane, so a former mix of enabled and disabled lanes is not
        // restored by a second click.
        const bool on = allLanes->getToggleState();
        for (int i = 0; i < kLaneCount; ++i)
            gui->SetValue (MotionId (i), on ? 1.0f : 0.0f);
        laneMotion->setToggleState (on, juce::dontSendNotification);
    }
    else
        for (int i = 0; i < 5; ++i)
            if (inButton == tools[static_cast<size_t> (i)].get())
                SelectTool (i, true);
}

juce::PopupMenu VekSequencerTrack::BuildLaneMenu() const
{
    const PatternStore* store = LiveStore (commands);
    const int bank = CurrentBank (gui), pattern = CurrentPattern (gui);
    // Ids are the lane plus 1 because a menu reports 0 when dismissed: lane 38 becomes item 39.
    // The tick marks lanes used in the current pattern, and without a store nothing is ticked.
    auto item = [&] (juce::PopupMenu& ioMenu, int inChannel) {
        juce::String text = LaneName (inChannel);
        if (gui->GetParameter (MotionId (inChannel)) == 0.0f)
            text << " (Disabled)";
        const bool used = store != nullptr && IsChannelUsedInTrack (*store, bank, pattern, track, inChannel);
        ioMenu.addItem (inChannel + 1, text, true, used);
    };
    juce::PopupMenu menu;
    for (int channel : { 38, 36, 37 })
        item (menu, channel);
    for (int channel = 0; channel < 12; ++channel)
        item (menu, channel);
    for (int slot = 0; slot < 2; ++slot)
    {
        // The two slots read separate blocks of parameters with one entry per track: track 3 uses
        // 841 and 857.
        const float raw = gui->GetParameter ((slot == 0 ? 838 : 854) + track);
        // Converting a non-finite float to int is undefined, so such a value becomes -1. Otherwise
        // the sum is cut to a whole number, so a raw 1.0 gives type 23.
        const int type = std::isfinite (raw) ? static_cast<int> (raw + 22.0f) : -1;
        const int count = effect_catalogue::GetEffectParamCount (type, true);
        if (count <= 0)
            continue;
        // Each slot owns twelve lanes, 12-23 and 24-35. The last one, 23 or 35, heads the submenu,
        // and effect parameters can fill the eleven before it, which is why the loop stops at 11.
        const int first = slot == 0 ? 12 : 24;
        juce::PopupMenu effect;
        item (effect, first + 11);
        for (int p = 0; p < count && p < 11; ++p)
            if (effect_catalogue::IsEffectParamEditable (type, p))
                item (effect, first + p);
        menu.addSubMenu (slot == 0 ? "FX1" : "FX2", effect);
    }
    return menu;
}

void VekSequencerTrack::ApplyLaneMenuChoice (int inChoice)
{
    // Undoes the plus 1 from BuildLaneMenu. A result of 0 leaves the lane as it is.
    if (inChoice > 0 && inChoice <= kLaneCount)
        SetLane (inChoice - 1);
}

void VekSequencerTrack::ParameterChanged (int inId, float inValue)
{
    // The range test relies on the motion ids of the lanes being consecutive.
    if (inId >= MotionId (0) && inId < MotionId (kLaneCount))
    {
        if (inId == MotionId (lane))
        {
            laneMenuButton->setButtonText (LaneName (lane));
            laneMotion->setToggleState (inValue != 0.0f, juce::dontSendNotification);
        }
        return;
    }
    // A non-finite value selects tool 0. Not notifying keeps a received change from being sent out
    // again.
    if (inId == kParam_AutomationTool)
        SelectTool (std::isfinite (inValue) ? juce::jlimit (0, 4, static_cast<int> (inValue)) : 0, false);
    else if (inId == kParam_FirstStepPreview + track)
    {
        // The value is a lane number and a negative one is ignored. Only the current instrument's
        // row reacts: it opens if needed and shows that lane, so 5.0 brings up lane 5.
        if (CurrentInstrument (gui) == track && std::isfinite (inValue) && inValue >= 0.0f)
        {
            if (! expanded)
                SetShown (true, true);
            SetLane (static_cast<int> (inValue));
        }
    }
    else if (inId == kParam_CurrentInstrument)
    {
        // Collapsing does not write the current instrument, so this cannot set off another round
        // of changes.
        if (CurrentInstrument (gui) != track && expanded)
            SetShown (false, true);
    }
}

bool VekSequencerTrack::isInterestedInDragSource (const SourceDetails& inDetails)
{
    // Accepts only another row as the source. A row dropped on itself would have nothing to
    // exchange.
    return inDetails.description.toString() == kDragDescription && inDetails.sourceComponent.get() != this
           && dynamic_cast<VekSequencerTrack*> (inDetails.sourceComponent.get()) != nullptr;
}

void VekSequencerTrack::itemDragEnter (const SourceDetails&)
{
    dragOver = true;
    repaint();
}

void VekSequencerTrack::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    repaint();
}

void VekSequencerTrack::itemDropped (const SourceDetails& inDetails)
{
    // The drag holds its source weakly, so the row may be gone by now. The cast then gives null
    // and no message is sent.
    if (auto* source = dynamic_cast<VekSequencerTrack*> (inDetails.sourceComponent.get()))
    {
        auto* message = new ZuGuiMessage (0, 4);
        // Drag mode 3 is sent as 3 and any other mode as 2. A plain drag from track 1 onto track
        // 6, counted from 0, sends 2, 5, 1, 6.
        const int values[4] = { source->GetDragMode() == 3 ? 3 : 2, 5, source->GetTrack(), track };
        for (int i = 0; i < 4; ++i)
            message->SetInt (i, values[i]);
        gui->PostGuiMessage (kGuiMessage_EXCHANGE_ITEMS, message, false);
    }
    // JUCE does not call itemDragExit after a drop, so the highlight has to be cleared here as
    // well.
    dragOver = false;
    repaint();
}

} // namespace CORVANE_ZELKO_NUVO
