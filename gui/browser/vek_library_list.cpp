/*
 * Draws the rows of the library lists and turns their gestures into calls on one listener. The
 * drag description given to the constructor decides which call a click, double click or row drag
 * ends in, and which drags a drop target takes. Painting works from state pushed in beforehand:
 * items, row pictures, current row, blink and rendered flags. A library row dragged over a drop
 * target is reported as hover while it moves and as a drop at the end, always with the row under
 * the pointer.
 */
#include "gui/browser/vek_library_list.h"

#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
juce::Image MakeRowImage (int inHeight, juce::Colour inTop, juce::Colour inBottom)
{
    juce::Image image (juce::Image::ARGB, 8, inHeight, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (inTop, 0.0f, 0.0f, inBottom, 0.0f, static_cast<float> (inHeight), false));
    g.fillAll();
    return image;
}

// A small loudspeaker-like wedge marking a pattern that has a rendered file.
juce::Image MakeRenderedMark (int inHeight)
{
    juce::Image image (juce::Image::ARGB, 12, inHeight, true);
    juce::Graphics g (image);
    const float mid = static_cast<float> (inHeight) / 2.0f;
    juce::Path wedge;
    wedge.addTriangle (3.0f, mid - 4.0f, 3.0f, mid + 4.0f, 10.0f, mid);
    g.setColour (PaletteColour (Palette::libraryMarkColourId).withAlpha (0.9f));
    g.fillPath (wedge);
    return image;
}

// The index is the number that ListDragStarted expects, so the table order is fixed:
// "VEK_BANK_EDIT" gives 3. An unknown description gives -1, which mouseDrag does not report.
int kDragKind (const juce::String& inDescription)
{
    const char* const kinds[] = { "VEK_PROJECT", "VEK_BANK", "VEK_PATTERNS", "VEK_BANK_EDIT", "VEK_PATTERNS_EDIT" };
    for (int i = 0; i < 5; ++i)
        if (inDescription == kinds[i])
            return i;
    return -1;
}
} // namespace

VekLibraryListImages VekLibraryListImages::MakeDefault (int inRowHeight)
{
    VekLibraryListImages images;
    images.normal = MakeRowImage (inRowHeight, PaletteColour (Palette::libraryRowTopColourId), PaletteColour (Palette::libraryRowBottomColourId));
    images.current = MakeRowImage (inRowHeight, PaletteColour (Palette::libraryRowCurrentTopColourId), PaletteColour (Palette::libraryRowCurrentBottomColourId));
    images.selected = MakeRowImage (inRowHeight, PaletteColour (Palette::libraryRowSelectedTopColourId), PaletteColour (Palette::libraryRowSelectedBottomColourId));
    // One pixel high and eight wide; painting stretches it over the row's width. The three
    // pictures for the last row stay invalid here, so that row falls back to the plain ones.
    images.separator = juce::Image (juce::Image::ARGB, 8, 1, true);
    images.separator.clear (images.separator.getBounds(), PaletteColour (Palette::darkInkColourId).withAlpha (0.6f));
    return images;
}

VekLibraryList::VekLibraryList (const juce::String& inName, const juce::String& inDescription,
                                VekLibraryListListener* inListener, VekLibraryListImages inImages, int inLookFlag)
    : juce::ListBox (inName, nullptr), listener (inListener), description (inDescription), images (std::move (inImages))
{
    setModel (this);
    setMultipleSelectionEnabled (false);
    setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    setRowHeight (36);
    // The row components inside the list box get the mouse events, not the list itself. Listening
    // to nested children brings their moves, drags and releases here, which hover and drag
    // reporting rely on.
    addMouseListener (this, true);
    // The wedge spans four pixels either side of the middle, so eight is the least height that
    // shows it whole. Without a normal picture the mark is made for a 13 pixel row.
    renderedMark = MakeRenderedMark (juce::jmax (8, images.normal.isValid() ? images.normal.getHeight() : 13));
    juce::ignoreUnused (inLookFlag);
}

VekLibraryList::~VekLibraryList()
{
    removeMouseListener (this);
    setModel (nullptr);
}

void VekLibraryList::SetItems (const juce::StringArray& inItems)
{
    items = inItems;
    updateContent();
    repaint();
}

void VekLibraryList::SetRowImages (const juce::Array<juce::Image>& inImages)
{
    rowImages = inImages;
    updateContent();
    repaint();
}

void VekLibraryList::SetBlink (bool inOn, int inRow)
{
    // Row -1 stands for the whole list, as paintListBoxItem reads it.
    blinkOn = inOn;
    blinkRow = inRow;
    if (inRow != -1)
        repaintRow (inRow);
    repaint();
}

void VekLibraryList::SetRenderedFlag (int inRow, bool inOn)
{
    // There are 16 flags, one per pattern of a bank; other rows are ignored. Nothing is repainted
    // here, so the caller has to do that after setting them.
    if (inRow >= 0 && inRow < 16)
        rendered[static_cast<size_t> (inRow)] = inOn;
}

bool VekLibraryList::GetRenderedFlag (int inRow) const
{
    return inRow >= 0 && inRow < 16 && rendered[static_cast<size_t> (inRow)];
}

void VekLibraryList::ClearRenderedFlags() { rendered.fill (false); }

void VekLibraryList::paintListBoxItem (int inRow, juce::Graphics& g, int inWidth, int inHeight, bool inSelected)
{
    // Hover is worked out at paint time and not stored, which is why mouseMove and mouseExit do
    // nothing but repaint.
    const auto mouse = getMouseXYRelative();
    const bool hovered = isMouseOver (true) && getRowContainingPosition (mouse.x, mouse.y) == inRow;
    const bool last = inRow == getNumRows() - 1;
    const juce::Image* background = inRow == currentRow ? &images.current : inSelected ? &images.selected : &images.normal;
    if (last)
    {
        const juce::Image* variant = inRow == currentRow ? &images.lastCurrent : inSelected ? &images.lastSelected : &images.lastNormal;
        if (variant->isValid())
            background = variant;
    }
    // One pixel more than the picture leaves room for the separator: 13 gives rows of 14, 37 gives
    // 38. Comparing first keeps a paint from starting a new layout when the height already fits.
    const int wanted = background->isValid() ? background->getHeight() + 1 : 40;
    if (wanted != getRowHeight())
        setRowHeight (wanted);

    if (blinkOn && (blinkRow == -1 || blinkRow == inRow))
        g.setOpacity (0.5f);
    else
        g.setOpacity (1.0f);
    if (background->isValid())
    {
        const int h = background->getHeight();
        // A hovered row stretches the picture without its top and bottom three pixels: of 13
        // lines, the middle 7 fill the full height. At six or fewer nothing would be left to
        // stretch.
        if (hovered && h > 6)
            g.drawImage (*background, 0, 0, inWidth, h, 0, 3, background->getWidth(), h - 6);
        else
            g.drawImage (*background, 0, 0, inWidth, h, 0, 0, background->getWidth(), h);
    }
    g.setOpacity (1.0f);
    if (inRow < rowImages.size() && rowImages[inRow].isValid())
    {
        const auto& image = rowImages.getReference (inRow);
        if (hovered)
            g.drawImage (image, 4, 1, 36, 36, 0, 0, image.getWidth(), image.getHeight());
        else
            g.drawImage (image, 5, 2, 34, 34, 0, 0, image.getWidth(), image.getHeight());
    }
    if (images.separator.isValid() && ! last)
        g.drawImage (images.separator, 0, inHeight - 1, inWidth, 1, 0, 0, images.separator.getWidth(), 1);

    // The tests below run from weakest to strongest, each overwriting the last: selected, then
    // current, then hovered.
    juce::Colour text = findColour (juce::Label::textColourId);
    if (inSelected)
        text = description == "VEK_PROJECT" ? PaletteColour (Palette::libraryProjectTextColourId) : PaletteColour (Palette::librarySelectedTextColourId);
    if (inRow == currentRow)
        text = PaletteColour (Palette::accentColourId).withAlpha (0.6f);
    if (hovered)
        text = PaletteColour (Palette::libraryTextColourId).withAlpha (0.9f);
    g.setColour (text);
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    g.drawText (items[inRow], textIndent, 0, inWidth - textIndent, inHeight, juce::Justification::centredLeft, true);

    if (description == "VEK_PATTERNS_EDIT" && GetRenderedFlag (inRow))
        g.drawImageAt (renderedMark, inWidth - renderedMark.getWidth(), 0);
}

void VekLibraryList::selectedRowsChanged (int inLastRow)
{
    if (listener != nullptr)
        listener->ListSelectionChanged (inLastRow, description);
}

void VekLibraryList::listBoxItemClicked (int, const juce::MouseEvent& inEvent)
{
    if (! inEvent.mods.isPopupMenu() || listener == nullptr || getSelectedRow() < 0)
        return;
    if (description == "VEK_PATTERNS_EDIT")
        listener->RenderPatternMenu();
    else if (description == "VEK_BANK_EDIT")
        listener->RenderBankMenu();
}

void VekLibraryList::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    if (listener == nullptr)
        return;
    if (description == "VEK_PROJECT")
        listener->ProjectDoubleClicked();
    else if (description == "VEK_BANK")
        listener->BankDoubleClicked();
    else if (description == "VEK_PATTERNS")
        listener->PatternDoubleClicked();
}

void VekLibraryList::resized()
{
    juce::ListBox::resized();
    // This gives 14, right for 13 pixel pictures. A list with taller ones gets its height back at
    // the next paint.
    setRowHeight (static_cast<int> (11 * 1.3));
}

void VekLibraryList::mouseDrag (const juce::MouseEvent& inEvent)
{
    juce::ListBox::mouseDrag (inEvent);
    // The list box starts a row drag on its own; report it once it runs.
    if (dragReported || listener == nullptr)
        return;
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
        container != nullptr && container->isDragAndDropActive()
        && container->getCurrentDragDescription().toString() == description)
    {
        // Set before the listener runs, so drag events that arrive during its work are not
        // reported again. mouseUp clears it for the next drag.
        dragReported = true;
        if (const int kind = kDragKind (description); kind >= 0)
            listener->ListDragStarted (kind);
    }
}

void VekLibraryList::mouseUp (const juce::MouseEvent& inEvent)
{
    juce::ListBox::mouseUp (inEvent);
    dragReported = false;
}

bool VekLibraryListDropTarget::Accepts (const juce::String& inSource) const
{
    return (inSource == "VEK_PATTERNS" && GetDescription() == "VEK_PATTERNS_EDIT")
        || (inSource == "VEK_BANK" && GetDescription() == "VEK_BANK_EDIT");
}

bool VekLibraryListDropTarget::isInterestedInDragSource (const SourceDetails& inDetails)
{
    const auto source = inDetails.description.toString();
    // Wider than Accepts on purpose of the move handler: patterns are also followed over the bank
    // list, where itemDragMove selects the bank under the pointer, while a drop there is refused.
    return (source == "VEK_BANK" && GetDescription() == "VEK_BANK_EDIT") || source == "VEK_PATTERNS";
}

void VekLibraryListDropTarget::itemDragEnter (const SourceDetails& inDetails)
{
    if (listener == nullptr || ! Accepts (inDetails.description.toString()))
        return;
    const int row = getRowContainingPosition (inDetails.localPosition.x, inDetails.localPosition.y);
    if (GetDescription() == "VEK_PATTERNS_EDIT")
        listener->PatternRowHovered (row);
    else
        listener->BankRowHovered (row);
}

void VekLibraryListDropTarget::itemDragMove (const SourceDetails& inDetails)
{
    if (listener == nullptr)
        return;
    const auto source = inDetails.description.toString();
    const int x = inDetails.localPosition.x, y = inDetails.localPosition.y;
    const int row = getRowContainingPosition (x, y);
    if (GetDescription() == "VEK_BANK_EDIT")
    {
        // A bank, or a pattern on its way to the pattern list: the bank under
        // the pointer becomes the target bank of a following pattern drop.
        if (row >= 0)
        {
            // The selection reaches the listener through selectedRowsChanged, and the page takes
            // its target bank from it.
            selectRow (row);
            listener->BankRowHovered (row);
        }
        return;
    }
    if (source != "VEK_PATTERNS")
        return;
    if (y >= getHeight() - 3)
    {
        lastDragY = y;
        return;
    }
    // Near the edges the selection steps on by one row. In a list 159 high the lower zone starts
    // at 139: going from 145 to 152 is more than five pixels, so row 9 becomes row 10. After a
    // drag leaves, lastDragY is 1000, so the first move of the next one cannot count as downward.
    if (y - lastDragY > 5 && y >= getHeight() - 20 && row >= 0 && row < getNumRows() - 1)
    {
        selectRow (row + 1);
        listener->PatternRowHovered (row + 1);
    }
    else if (std::abs (y - lastDragY) > 5 && y <= 20 && row > 0)
    {
        selectRow (row - 1);
        listener->PatternRowHovered (row - 1);
    }
    lastDragY = y;
}

void VekLibraryListDropTarget::itemDropped (const SourceDetails& inDetails)
{
    if (listener == nullptr || ! Accepts (inDetails.description.toString()))
        return;
    // Below the last row this is -1, so the listener has to check the range.
    const int row = getRowContainingPosition (inDetails.localPosition.x, inDetails.localPosition.y);
    if (GetDescription() == "VEK_PATTERNS_EDIT")
        listener->PatternDroppedOnRow (row);
    else
        listener->BankDroppedOnRow (row);
}

} // namespace CORVANE_ZELKO_NUVO
