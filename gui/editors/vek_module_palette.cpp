// The module palette (the program's free blocks, in block order) and the
// canvas overview that scrolls the editor's viewport.

#include "gui/editors/vek_module_graph_editor.h"

#include "core/block_map.h"
#include "store/engine_memory_access.h"
#include "gui/toolkit/palette.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO {

namespace {
// Keeps a sorted list of the blocks that are still free to place, and draws a small picture of the
// canvas that also works as a scroll control. SetBlockUsed takes a block out of the list or puts
// it back, and the row painting looks blocks up in that same list. In the navigator, Refresh
// starts a timer, the timer callback takes the picture, and paint draws it with the visible area
// marked on top. Mouse presses and drags both go through ScrollTo, which moves the viewport.
constexpr int kSampleServerSettingsType = 59;
constexpr int kThumbnailDelayMs = 500;
// Blocks the sound designer never places by hand.
bool IsHiddenBlock (int inBlock) { return GetModuleBlockType (inBlock) == kSampleServerSettingsType; }
} // namespace

ModulesListComponent::ModulesListComponent() : juce::ListBox ("Modules", nullptr)
{
    setModel (this);
    for (int b = 0; b < kGraphBlockCount; ++b)
        if (! IsHiddenBlock (b))
            freeBlocks.push_back (b);
}

// Repeating a call changes nothing, since a block is erased only if present and inserted only if
// absent. Inserting at lower_bound keeps the block order: with 2, 5 and 9 free, releasing 7 gives
// 2, 5, 7, 9.
void ModulesListComponent::SetBlockUsed (int inBlock, bool inUsed)
{
    auto it = std::find (freeBlocks.begin(), freeBlocks.end(), inBlock);
    if (inUsed && it != freeBlocks.end())
        freeBlocks.erase (it);
    else if (! inUsed && it == freeBlocks.end() && inBlock >= 0 && inBlock < kGraphBlockCount && ! IsHiddenBlock (inBlock))
        freeBlocks.insert (std::lower_bound (freeBlocks.begin(), freeBlocks.end(), inBlock), inBlock);
    updateContent();
}

int ModulesListComponent::GetBlockAt (int inRow) const
{
    return inRow >= 0 && inRow < GetRowCount() ? freeBlocks[static_cast<size_t> (inRow)] : -1;
}

void ModulesListComponent::paintListBoxItem (int inRow, juce::Graphics& g, int w, int h, bool inSelected)
{
    if (inSelected)
        g.fillAll (PaletteColour (Palette::modulePaletteGroundColourId));
    g.setColour (PaletteColour (Palette::darkInkColourId));
    g.drawText (GetBlockDisplayName (GetBlockAt (inRow)), 4, 0, w - 8, h, juce::Justification::centredLeft);
}

//==============================================================================
ViewportNavigator::ViewportNavigator (juce::Viewport& inViewport) : viewport (inViewport) {}

void ViewportNavigator::Refresh()
{
    // Starting a running JUCE timer begins its interval again, so a burst of calls less than 500
    // ms apart ends in one snapshot.
    startTimer (kThumbnailDelayMs);
}

void ViewportNavigator::timerCallback()
{
    // JUCE timers repeat until stopped; this makes each Refresh a single shot, even when the
    // checks below return early.
    stopTimer();
    juce::Component* viewed = viewport.getViewedComponent();
    if (viewed == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    // The smaller ratio keeps the snapshot's proportions: a 2000 x 500 canvas in a 200 x 100
    // navigator gives 0.1, so an image of 200 x 50.
    const float scale = std::min (getWidth() / float (viewed->getWidth()), getHeight() / float (viewed->getHeight()));
    thumbnail = viewed->createComponentSnapshot (viewed->getLocalBounds(), true, scale);
    repaint();
}

juce::Rectangle<float> ViewportNavigator::GetVisibleMark() const
{
    juce::Component* viewed = viewport.getViewedComponent();
    if (viewed == nullptr || viewed->getWidth() <= 0 || viewed->getHeight() <= 0)
        return {};
    // Each axis has its own scale because paint stretches the thumbnail over the full bounds.
    const float sx = getWidth() / float (viewed->getWidth()), sy = getHeight() / float (viewed->getHeight());
    const auto area = viewport.getViewArea().toFloat();
    return { area.getX() * sx, area.getY() * sy, area.getWidth() * sx, area.getHeight() * sy };
}

void ViewportNavigator::paint (juce::Graphics& g)
{
    g.fillAll (PaletteColour (Palette::lightInkColourId));
    if (thumbnail.isValid())
        g.drawImage (thumbnail, getLocalBounds().toFloat());
    g.setColour (PaletteColour (Palette::warningColourId));
    g.drawRect (GetVisibleMark(), 1.0f);
    g.setColour (PaletteColour (Palette::mediumGreyColourId));
    g.drawRect (getLocalBounds());
}

void ViewportNavigator::ScrollTo (juce::Point<float> inPoint)
{
    juce::Component* viewed = viewport.getViewedComponent();
    if (viewed == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    // The mark's centre goes under the mouse; the point is in the
    // navigator's own pixels, the view position in the canvas's.
    const float cx = inPoint.x * viewed->getWidth() / float (getWidth());
    const float cy = inPoint.y * viewed->getHeight() / float (getHeight());
    // With a navigator 200 wide, a canvas 2000 wide and a view 600 wide, a press at x = 50 gives
    // cx = 500 and a view position of 200.
    viewport.setViewPosition (juce::roundToInt (cx - viewport.getViewWidth() * 0.5f),
                              juce::roundToInt (cy - viewport.getViewHeight() * 0.5f));
    repaint();
}

void ViewportNavigator::mouseDown (const juce::MouseEvent& e) { ScrollTo (e.position); }
void ViewportNavigator::mouseDrag (const juce::MouseEvent& e) { ScrollTo (e.position); }

} // namespace CORVANE_ZELKO_NUVO
