/*
 * Draws the kit and instrument tiles and turns mouse gestures on them into listener calls. A
 * source starts a drag whose description string tells kit from instrument; a target accepts only
 * the string of its own sort and reports the drop. The number of the dragged instrument does not
 * travel in the description but is read from the source component on drop. The listener is
 * borrowed, and each call to it is guarded against null.
 */
#include "gui/browser/vek_library_icons.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

VekLibraryIcon::VekLibraryIcon (const juce::String& inName, int inInstrument, VekDrumsDroppedListener* inListener)
    : juce::Component (inName), listener (inListener), instrument (inInstrument)
{
}

// The toggled fill wins over both base colours, and the text turns dark to stay readable on it. A
// kit tile shows "KIT" whatever its caption is.
void VekLibraryIcon::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat().reduced (1.0f);
    const auto base = instrument < 0 ? PaletteColour (Palette::libraryIconProjectColourId) : PaletteColour (Palette::libraryIconColourId);
    g.setColour (toggle ? PaletteColour (Palette::accentColourId).withAlpha (0.85f) : base);
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (PaletteColour (Palette::lightInkColourId).withAlpha (hover ? 0.4f : 0.2f));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
    g.setColour (toggle ? PaletteColour (Palette::darkInkColourId) : PaletteColour (Palette::textColourId));
    g.setFont (juce::Font (instrument < 0 ? 11.0f : 10.0f, juce::Font::bold));
    g.drawFittedText (instrument < 0 ? juce::String ("KIT") : caption, getLocalBounds().reduced (2), juce::Justification::centred, 2, 0.7f);
}

void VekLibraryIconSource::mouseDrag (const juce::MouseEvent& inEvent)
{
    // Drag events keep arriving while the mouse moves, so the flag lets one press start one drag;
    // mouseUp clears it. A move of 3 pixels is still a click, 4 starts the drag.
    if (dragging || inEvent.getDistanceFromDragStart() < 4)
        return;
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        dragging = true;
        container->startDragging (GetDragDescription(), this);
        if (listener != nullptr)
            listener->DragStarted (instrument >= 0);
    }
}

void VekLibraryIconSource::mouseDoubleClick (const juce::MouseEvent&)
{
    if (listener == nullptr)
        return;
    if (instrument < 0)
        listener->KitDoubleClicked();
    else
        listener->InstrumentDoubleClicked (instrument);
}

// These strings must match those of GetDragDescription, or no drop would be accepted.
bool VekLibraryIconDropTarget::isInterestedInDragSource (const SourceDetails& inDetails)
{
    return inDetails.description.toString() == (instrument < 0 ? "VEK_KIT" : "VEK_INSTRUMENT");
}

// Only instrument targets report hovering; a kit target stays silent until the drop.
void VekLibraryIconDropTarget::itemDragEnter (const SourceDetails&)
{
    if (listener != nullptr && instrument >= 0)
        listener->DragEntered (true, instrument);
}

void VekLibraryIconDropTarget::itemDragExit (const SourceDetails&)
{
    if (listener != nullptr && instrument >= 0)
        listener->DragEntered (false, instrument);
}

void VekLibraryIconDropTarget::itemDropped (const SourceDetails& inDetails)
{
    if (listener == nullptr)
        return;
    // The source component is a weak reference, so if it has gone the cast gives null and nothing
    // is reported. Dragging instrument 3 onto tile 7 calls InstrumentDropped (3, 7).
    if (instrument < 0)
        listener->KitDropped();
    else if (auto* source = dynamic_cast<VekLibraryIcon*> (inDetails.sourceComponent.get()))
        listener->InstrumentDropped (source->GetInstrument(), instrument);
}

} // namespace CORVANE_ZELKO_NUVO
