/*
 * Turns switch buttons into drag sources and drop targets for one another. A press clears the drag
 * state, the first real drag event starts a JUCE drag that carries the kind's description, and
 * later drag events keep the source's mode current. The target vets the source, lights up while
 * hovered, and on a drop reads the mode from the source and posts the exchange message. The
 * target's callbacks share stateBeforeDrag, which is saved on entry and put back on exit or by the
 * timer.
 */
#include "gui/toolkit/vek_draggable_buttons.h"

#include "gui/toolkit/constant_tables.h"
#include "services/zu_gui_message.h"

namespace CORVANE_ZELKO_NUVO {

int GetDragModeFromModifiers (const juce::MouseEvent& e) { return e.mods.isCtrlDown() ? 3 : 2; }

void SetToggleStateSilently (juce::Button& ioButton, bool inOn) { ioButton.setToggleState (inOn, juce::dontSendNotification); }

VekDraggableImageButton::VekDraggableImageButton (ZuGuiInterface* inGui, int inKind, uint8_t inIndex, const juce::String& inName,
                                                  const juce::Image* const (&inImages)[8])
    : VekSwitchButton (inName, inImages, inGui, -1), kind (inKind), index (inIndex)
{
    Init (inName);
}

VekDraggableImageButton::VekDraggableImageButton (ZuGuiInterface* inGui, int inKind, uint8_t inIndex, const juce::String& inName,
                                                  const ImageData (&inImages)[8])
    : VekSwitchButton (inName, inImages, inGui, -1), kind (inKind), index (inIndex)
{
    Init (inName);
}

void VekDraggableImageButton::Init (const juce::String& inName)
{
    setName (inName);
    setTooltip (inName);
    // Clicking on release leaves room for a press to become a drag.
    setTriggeredOnMouseDown (false);
    // A kind outside the table leaves the description empty, and mouseDrag then starts no drag.
    if (kind >= 0 && kind < kDraggableButtonKindCount)
        dragDescription = kDraggableButtonKinds[kind];
}

void VekDraggableImageButton::mouseDown (const juce::MouseEvent& e)
{
    dragMode = 0;
    dragging = false;
    VekSwitchButton::mouseDown (e);
}

void VekDraggableImageButton::mouseDrag (const juce::MouseEvent& e)
{
    if (isEnabled() && e.mouseWasDraggedSinceMouseDown())
    {
        if (! dragging)
        {
            if (dragDescription.isEmpty())
                return;
            dragMode = GetDragModeFromModifiers (e);
            dragging = true;
            if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
            {
                auto snapshot = createComponentSnapshot (getLocalBounds(), true, 1.0f);
                snapshot.multiplyAllAlphas (0.6f);
                container->startDragging (dragDescription, this, juce::ScaledImage (snapshot), true);
            }
            return;
        }
        // Re-read on each drag event, so Ctrl may be pressed or let go midway.
        dragMode = GetDragModeFromModifiers (e);
        return;
    }
    // A button disabled during its drag still keeps the mode current.
    if (dragging)
        dragMode = GetDragModeFromModifiers (e);
}

void VekDraggableImageButton::mouseUp (const juce::MouseEvent& e) { VekSwitchButton::mouseUp (e); }

bool VekDraggableImageButton::hitTest (int x, int y)
{
    if (kind == 0 || kind == 1)
        return ZuSwitchButton::hitTest (x, y);
    return VekSwitchButton::hitTest (x, y);
}

bool VekDraggableImageButton::isInterestedInDragSource (const SourceDetails& inDetails)
{
    // The shared parent keeps a drag inside its own group, and the index test stops a button from
    // being its own target.
    auto* source = dynamic_cast<VekDraggableImageButton*> (inDetails.sourceComponent.get());
    return inDetails.description.toString() == dragDescription && source != nullptr && source->index != index
           && source->getParentComponent() == getParentComponent();
}

void VekDraggableImageButton::itemDragEnter (const SourceDetails&)
{
    // A flash still running ends first: its state is the one to keep.
    if (isTimerRunning())
    {
        stopTimer();
        SetToggleStateSilently (*this, stateBeforeDrag);
    }
    stateBeforeDrag = getToggleState();
    dragHover = true;
    SetToggleStateSilently (*this, true);
    setState (juce::Button::buttonOver);
    repaint();
}

void VekDraggableImageButton::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    SetToggleStateSilently (*this, stateBeforeDrag);
    setState (juce::Button::buttonNormal);
    repaint();
}

void VekDraggableImageButton::itemDropped (const SourceDetails& inDetails)
{
    auto* source = dynamic_cast<VekDraggableImageButton*> (inDetails.sourceComponent.get());
    SetToggleStateSilently (*this, true);
    startTimer (500);
    // JUCE may not call itemDragExit after a drop, so the hover ends here.
    dragHover = false;
    setState (juce::Button::buttonNormal);
    repaint();
    // The source is held weakly and may be gone by now; the flash still runs, but nothing is
    // posted.
    if (source == nullptr || gui == nullptr)
        return;
    // Dragging index 2 onto index 5 of kind 0 with Ctrl held posts 3, 0, 2, 5.
    auto* message = new ZuGuiMessage (0, 4);
    message->GetInts()[0] = source->dragMode;
    message->GetInts()[1] = kind;
    message->GetInts()[2] = source->index;
    message->GetInts()[3] = index;
    gui->PostGuiMessage (kGuiMessage_EXCHANGE_ITEMS, message, false);
}

void VekDraggableImageButton::timerCallback()
{
    // A JUCE timer repeats until stopped, and one flash is wanted.
    stopTimer();
    SetToggleStateSilently (*this, stateBeforeDrag);
}

void VekPatternRecallDraggableImageButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isCtrlDown() && gui != nullptr)
    {
        // Index 2 gives 3058 for kind 1 and 3062 for kind 0.
        gui->ShowMidiNoteBubble (3056 + GetIndex() + (GetKind() == 0 ? 4 : 0), this);
        SwallowPress();
        return;
    }
    VekDraggableImageButton::mouseDown (e);
}

} // namespace CORVANE_ZELKO_NUVO
