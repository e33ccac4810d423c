/*
 * Draws the cells of a step grid and turns what the mouse does on them into events for the grid. A
 * cell's look is worked out at paint time from flags, some written by the grid and some by the
 * cell's own mouse handlers. Presses, drags and releases go on to the parent in the parent's
 * coordinates, so the editing happens there. The controller cells add pictures and a label that
 * sits in the grid but is deleted by the cell. The last kind can also be dragged onto a sibling,
 * which posts a message naming both cells.
 */
#include "gui/views/vek_step_buttons.h"

#include "gui/editor/vek_main_window_body.h"
#include "gui/toolkit/image_ids.h"
#include "gui/toolkit/vek_draggable_buttons.h"
#include "gui/toolkit/zu_switch_button.h"
#include "services/zu_gui_message.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {

// Calls the handler on the parent with the position converted to the parent's coordinates, since
// the grid finds the step from x. The handler is virtual, so the parent's override runs. A cell
// without a parent drops the event.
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
    // The order of the tests matters: disabled hides the other states, a hit hides the hover, and
    // hover shows only on an empty cell that is not playing.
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
    // The half-pixel offsets let the 1 px outline fill whole pixels: with the stroke the pad
    // covers x 0 to 39 and y 9 to 29.
    const juce::Rectangle<float> pad (0.5f, 9.5f, 38.0f, 19.0f);
    juce::Colour fill, edge (PaletteColour (Palette::stepEdgeColourId));
    switch (GetLook())
    {
        case Look::kOn: fill = PaletteColour (Palette::stepOnColourId); break;
        case Look::kOnPlaying: fill = PaletteColour (Palette::stepOnPlayingColourId); edge = PaletteColour (Palette::stepOnPlayingEdgeColourId); break;
        case Look::kOff: fill = PaletteColour (Palette::stepOffColourId); break;
        case Look::kOffPlaying: fill = PaletteColour (Palette::stepOffPlayingColourId); edge = PaletteColour (Palette::stepOffPlayingEdgeColourId); break;
        case Look::kOffHover: fill = PaletteColour (Palette::stepOffHoverColourId); break;
        case Look::kDisabled: fill = PaletteColour (Palette::stepDisabledColourId); edge = PaletteColour (Palette::stepDisabledEdgeColourId); break;
    }
    g.setColour (fill);
    g.fillRoundedRectangle (pad, 3.0f);
    g.setColour (edge);
    g.drawRoundedRectangle (pad, 3.0f, 1.0f);
    if (beatMarker)
    {
        g.setColour (PaletteColour (Palette::stepBeatMarkColourId));
        // The cast keeps the dot on a whole pixel: a width of 39 gives 17.5, cut to 17, so the dot
        // spans 17 to 22 around the centre at 19.5.
        g.fillEllipse (static_cast<float> (static_cast<int> (getWidth() * 0.5 - 2)), 1.0f, 5.0f, 5.0f);
    }
}

//==============================================================================
VekHWSeqStepButton::VekHWSeqStepButton (int inIndex, ZuGuiInterface* inGui) : VekStepSeqButton (inIndex, inGui)
{
    LoadImages();
    parameterSubscription = ParameterSubscription (gui, this, { kParam_HelpDisplay, kParam_AlternateLook });
}

VekHWSeqStepButton::~VekHWSeqStepButton()
{
    // The label goes below, before the members: no change may reach it.
    parameterSubscription.Reset();
    // The label may already have been deleted elsewhere; the safe pointer then reads null and the
    // delete does nothing.
    delete label.getComponent();
}

// The pictures must lie in the order of the Look enum: kOn has the value 2, so it takes
// kImage_StepKey + 2. Reordering the enum would pair looks with other pictures.
int VekHWSeqStepButton::ImageIdOf (Look inLook) { return kImage_StepKey + static_cast<int> (inLook); }

void VekHWSeqStepButton::LoadImages()
{
    for (int i = 0; i < 8; ++i)
        images[i] = GetBodyImage (gui, kImage_StepKey + i);
}

VekHWSeqStepButton::Look VekHWSeqStepButton::GetLook() const
{
    if (! isEnabled())
        return Look::kDisabled;
    if (pressed)
        return on ? Look::kPressedOn : Look::kPressedOff;
    if (on)
        return playing ? Look::kOnPlaying : Look::kOn;
    if (playing)
        return Look::kOffPlaying;
    return hovered ? Look::kOffHover : Look::kOff;
}

void VekHWSeqStepButton::paint (juce::Graphics& g)
{
    const juce::Image& image = images[static_cast<int> (GetLook())];
    if (image.isValid())
        g.drawImageAt (image, 0, 0);
}

void VekHWSeqStepButton::SetLabel (const juce::String& inText, juce::Component* inGrid)
{
    // The old label goes first, so repeated calls, as when the controller layout changes, do not
    // pile labels up on one cell.
    delete label.getComponent();
    label = dynamic_cast<juce::Label*> (AttachShortcutLabel (inText, inGrid));
    if (auto* shown = label.getComponent())
    {
        shown->setFont (juce::Font (10.0f));
        shown->setJustificationType (juce::Justification::centred);
        shown->setColour (juce::Label::textColourId, GetShortcutLabelColour());
        // The label is 200 px wide and can reach over neighbouring cells, so it must let clicks
        // through to them.
        shown->setInterceptsMouseClicks (false, false);
        shown->setVisible (gui != nullptr && gui->GetParameter (kParam_HelpDisplay) != 0.0f);
    }
    PlaceLabel();
}

void VekHWSeqStepButton::PlaceLabel()
{
    // Centres the 200 px label 5 px left of the cell's middle, in the grid's coordinates. A cell
    // 40 px wide at x 100 gives 100 - 80 - 5 = 15, so the label runs from 15 to 215 around 115.
    if (auto* shown = label.getComponent())
        shown->setBounds (getX() + (getWidth() - 200) / 2 - 5, -8, 200, 40);
}

void VekHWSeqStepButton::SetLabelLit (bool inLit)
{
    if (auto* shown = label.getComponent())
        shown->setColour (juce::Label::textColourId, inLit ? GetShortcutLabelActiveColour() : GetShortcutLabelColour());
}

void VekHWSeqStepButton::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_HelpDisplay)
    {
        if (auto* shown = label.getComponent())
            shown->setVisible (inValue != 0.0f);
    }
    else if (inId == kParam_AlternateLook)
    {
        LoadImages();
        repaint();
    }
}

//==============================================================================
VekTovikSeqStepButton::VekTovikSeqStepButton (int inIndex, ZuGuiInterface* inGui) : VekHWSeqStepButton (inIndex, inGui) {}

VekTovikSeqStepButton::~VekTovikSeqStepButton() { stopTimer(); }

void VekTovikSeqStepButton::mouseDown (const juce::MouseEvent& e)
{
    dragMode = 0;
    dragging = false;
    const int mode = gui != nullptr ? static_cast<int> (gui->GetParameter (kParam_SongState)) : 0;
    if ((mode == 1 || mode == 2) && e.mods.isCtrlDown())
    {
        gui->ShowMidiNoteBubble ((mode == 1 ? kParam_FirstBankNote : kParam_FirstPatternNote) + index, this);
        // Returning here keeps the Ctrl+click from the grid, so no step is edited.
        return;
    }
    VekHWSeqStepButton::mouseDown (e);
}

void VekTovikSeqStepButton::mouseDrag (const juce::MouseEvent& e)
{
    if (gui == nullptr || gui->GetParameter (kParam_SongState) != 2.0f)
    {
        VekHWSeqStepButton::mouseDrag (e);
        return;
    }
    if (! isEnabled() || ! e.mouseWasDraggedSinceMouseDown())
        return;
    // Read again at each drag event, before the early return, so the modifiers at the last
    // movement count when the drop target asks for the mode.
    dragMode = GetDragModeFromModifiers (e);
    if (dragging)
        return;
    // Set once per gesture and cleared by the next press, so later drag events do not start a
    // second drag.
    dragging = true;
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
        {
            juce::Graphics g (image);
            paint (g);
        }
        image.multiplyAllAlphas (0.5f);
        container->startDragging (kDragDescription, this, juce::ScaledImage (image), true);
    }
}

bool VekTovikSeqStepButton::isInterestedInDragSource (const SourceDetails& inDetails)
{
    // Only a sibling in the same grid is taken: a drag from another grid or onto the cell itself
    // is refused.
    auto* source = dynamic_cast<VekTovikSeqStepButton*> (inDetails.sourceComponent.get());
    return inDetails.description.toString() == kDragDescription && source != nullptr && source->GetIndex() != index
           && source->getParentComponent() == getParentComponent();
}

void VekTovikSeqStepButton::itemDragEnter (const SourceDetails&)
{
    on = true;
    repaint();
}

void VekTovikSeqStepButton::itemDragExit (const SourceDetails&)
{
    on = false;
    repaint();
}

void VekTovikSeqStepButton::itemDropped (const SourceDetails& inDetails)
{
    on = true;
    startTimer (500);
    repaint();
    auto* source = dynamic_cast<VekTovikSeqStepButton*> (inDetails.sourceComponent.get());
    if (source == nullptr || gui == nullptr)
        return;
    auto* message = new ZuGuiMessage (0, 4);
    // The values are the drag mode, 6, the source index and the target index, in this order:
    // dragging cell "3" onto cell "7" sends 2 and 6 as the last two.
    const int values[4] = { source->GetDragMode(), 6, source->GetIndex(), index };
    for (int i = 0; i < 4; ++i)
        message->SetInt (i, values[i]);
    gui->PostGuiMessage (kGuiMessage_EXCHANGE_ITEMS, message, false);
}

void VekTovikSeqStepButton::timerCallback()
{
    on = false;
    stopTimer();
    repaint();
}

} // namespace CORVANE_ZELKO_NUVO
