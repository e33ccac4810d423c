/*
 * Shows and edits the song page: a 64-bar chain of pattern cells, the summary of the current song,
 * and the beat pulse behind the pattern ring. The chain reads bars from the pattern store and
 * draws them into its cells; mouse gestures become undoable actions on that store, after which
 * RefreshBars rebuilds the cells from it. A bar move cuts at the start of the drag and inserts or
 * pastes at its end, so the cut bars live only in the copied list in between, and each way out of
 * a drag must put them somewhere. Playback reaches the chain as parameter changes and kernel light
 * events. The page is the chain's listener and passes its reports on to the tool bars, labels and
 * summary.
 */
#include "gui/views/vek_song_view.h"

#include "gui/editor/vek_ui_event_manager.h"
#include "gui/editor/vek_undo_actions.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "patterns/pattern_store.h"
#include "patterns/step_resolution.h"
#include "services/zu_gui_message.h"
#include "store/corvane_find_folder.h"
#include "store/corvane_preset.h"
#include "store/library_author_images.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <algorithm>
#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {

// An inclusive range of 16 lights, one for each pattern of a bank. HandleKernelEvent drops
// controller lights outside it.
constexpr int kFirstPatternLight = 16, kLastPatternLight = 31;

constexpr int kCellWidth = VekPatternSongButton::kWidth;
constexpr int kCellHeight = VekPatternSongButton::kHeight;
// The pitch of the cells. The left offset of 7 and top offset of 15 in resized return in
// StartBarDrag, and the 6 and 7 in FindDropPoint are built on the same layout, so these places
// have to change together.
constexpr int kCellStep = kCellWidth + 1;       // d
constexpr int kRowStep = kCellHeight + 20;      // one row of cells and numbers

// Computed once during static initialisation from the palette's default accent, not looked up when
// the captions are painted.
const juce::Colour kCaptionColour = Palette::Default (Palette::accentColourId).withAlpha (0.8f);

// The page's backdrop: a dark plate with the ring's well and the summary's frame.
juce::Image MakePageBackground()
{
    // The page draws this image at (4, 5). The ellipse spans 517 to 727 across and 2 to 212 down,
    // so its centre (622, 107) lands on (626, 112), and 112 is the height at which paint centres
    // the beat pulse.
    juce::Image image (juce::Image::ARGB, 738, 212, true);
    juce::Graphics g (image);
    g.setColour (PaletteColour (Palette::songGroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, 738.0f, 212.0f, 6.0f);
    g.setColour (PaletteColour (Palette::songLineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, 737.0f, 211.0f, 6.0f, 1.0f);
    g.setColour (PaletteColour (Palette::songShadeColourId));
    g.fillRoundedRectangle (10.0f, 12.0f, 147.0f, 147.0f, 4.0f);
    g.drawRoundedRectangle (154.0f, 44.0f, 318.0f, 80.0f, 4.0f, 1.0f);
    g.setColour (PaletteColour (Palette::songHeaderColourId));
    g.fillEllipse (517.0f, 2.0f, 210.0f, 210.0f);
    return image;
}

// Keeps a position usable as an index into the cells: -3 gives bar 0, and 255 gives the last bar.
int ClampBar (int inBar) { return juce::jlimit (0, VekSongChainView::kBarCount - 1, inBar); }

} // namespace

//==============================================================================
VekSongChainView::VekSongChainView (const VekPanelContext& inContext, VekPatternChainViewListener* inListener)
    : juce::Component ("VekSongChainView"), UIEventSender (inContext.gui, inContext.blinkTimer, inContext.secondTimer),
      commands (inContext.commands), patternStore (inContext.patternStore), listener (inListener)
{
    // The cells must exist before the subscriptions below, because the handlers index into them
    // without a null check.
    for (int i = 0; i < kBarCount; ++i)
    {
        auto& cell = cells[static_cast<size_t> (i)];
        cell = std::make_unique<VekPatternSongButton> (i, this);
        addAndMakeVisible (*cell);
        auto& name = names[static_cast<size_t> (i)];
        name = std::make_unique<VekBarName> (juce::String (i + 1));
        // Added hidden; RefreshBars shows the numbers of the bars inside the song.
        addChildComponent (*name);
    }
    parameterSubscription = ParameterSubscription (gui, this, { kParam_SongBarWritten, kParam_SongPosition, kParam_SongMode, kParam_PlayState });
    // A single bar's undo step announces itself as a change of all tracks.
    messageSubscription = GuiMessageSubscription (gui, this, { kGuiMessage_SONG_CHANGED, kGuiMessage_TRACK_CHANGED });
    kernelSubscription = KernelListenerSubscription (gui, this, { kKernelEvent_CONTROLLER_LIGHT });
    if (listener != nullptr)
        listener->ShowHint (kIdleHint);
}

VekSongChainView::~VekSongChainView()
{
    // The watched window holds a plain pointer to this view as its listener, so the view has to
    // sign off before it goes.
    WatchForPress (false);
}

// The store behind the commands comes first, the page's own pattern store is the fallback. It is
// looked up anew on each call and not kept, and it can be null, so callers check it before they
// edit.
PatternStore* VekSongChainView::Store() const
{
    if (commands != nullptr)
        if (PatternStore* store = commands->GetPatternStoreMemory())
            return store;
    return patternStore != nullptr ? &patternStore->GetStore() : nullptr;
}

int VekSongChainView::GetSongLength() const
{
    const PatternStore* store = Store();
    // The namespace is spelled out because the member of the same name hides the free function;
    // without it the call would not find the version that takes a store.
    return store != nullptr ? CORVANE_ZELKO_NUVO::GetSongLength (*store) : 0;
}

// Returns -1 when there is no store, which mouseDoubleClick treats like any other value outside 0
// to 63.
int VekSongChainView::GetSongBar (int inBar) const
{
    const PatternStore* store = Store();
    return store != nullptr ? GetSongEntry (*store, inBar) : -1;
}

// Splits the view into 4 equal rows and 16 equal columns over the width less 90 pixels. Positions
// outside are clamped to the nearest row and column, so a pointer dragged off the view still names
// a bar. Row 2, column 3 gives bar 35. The result can lie past the song's end; callers compare it
// with GetSongLength.
int VekSongChainView::GetBarAt (juce::Point<int> inPosition) const
{
    const int width = std::max (1, getWidth() - 90), height = std::max (1, getHeight());
    const int row = juce::jlimit (0, 3, static_cast<int> (std::floor (inPosition.y * 4.0 / height)));
    const int column = juce::jlimit (0, 15, static_cast<int> (std::floor (inPosition.x * 16.0 / width)));
    return row * 16 + column;
}

// Cells keep their own size and are placed on a fixed grid, whatever the view's size. Bar 18 goes
// to column 2 of the second row.
void VekSongChainView::resized()
{
    for (int i = 0; i < kBarCount; ++i)
    {
        const int x = kCellStep * (i % 16) + 7;
        cells[static_cast<size_t> (i)]->setTopLeftPosition (x, kRowStep * (i / 16) + 15);
        names[static_cast<size_t> (i)]->setBounds (x, kRowStep * (i / 16) + 3, kCellWidth + 1, 10);
    }
}

// Redraws the chain from the store and so also wipes a drop preview: hidden cells return and
// shifted patterns go back to their real bars. The listener calls at the end bring the copied text
// and the summary up to date, so edits that finish here need no separate refresh.
void VekSongChainView::RefreshBars()
{
    const int length = GetSongLength();
    for (int i = 0; i < kBarCount; ++i)
    {
        auto& cell = *cells[static_cast<size_t> (i)];
        cell.setVisible (true);
        cell.SetOutsideSong (i >= length);
        cell.SetPattern (GetSongBar (i));
        names[static_cast<size_t> (i)]->setVisible (i < length);
    }
    if (listener != nullptr)
    {
        listener->ShowCopiedText (GetCopiedText());
        listener->ChainChanged();
    }
}

juce::String VekSongChainView::GetCopiedText() const
{
    if (copied.empty())
        return {};
    juce::String text = juce::String (static_cast<int> (copied.size())) + " copied: ";
    for (int value : copied)
        text << "[" << GetSongPatternText (value) << "]";
    return text;
}

// A start of -1 means no selection, whatever selectionLength holds; the length is deliberately
// left standing during a drag, where it sets the width of the drop preview.
void VekSongChainView::MarkSelection()
{
    for (int i = 0; i < kBarCount; ++i)
    {
        auto& cell = *cells[static_cast<size_t> (i)];
        cell.selected = selectionStart != -1 && i >= selectionStart && i < selectionStart + selectionLength;
        cell.repaint();
    }
    if (listener != nullptr)
        listener->SelectionChanged (selectionStart == -1);
}

// Groups the edits of one gesture into one undo step. The first action goes through the commands
// and sets joinTransaction; later ones go straight to the undo manager, which adds them to the
// transaction already open. A move is thus undone as a whole, cut and insert together. Without an
// undo manager the action is carried out once and destroyed.
void VekSongChainView::Perform (std::unique_ptr<VekUndoableAction> inAction)
{
    juce::UndoManager* undo = commands != nullptr ? commands->GetUndoManager() : nullptr;
    if (undo == nullptr)
    {
        inAction->perform();
        return;
    }
    if (joinTransaction)
    {
        // The undo manager takes ownership of the raw pointer, hence the release.
        undo->perform (inAction.release());
        return;
    }
    joinTransaction = true;
    commands->PerformUndoableAction (std::move (inAction));
}

// Replaces the copied list; with no selection the old list stays. Must run before a delete, since
// it reads the bars from the store.
void VekSongChainView::CopySelection()
{
    if (selectionStart == -1)
        return;
    copied.clear();
    for (int i = selectionStart; i < std::min (selectionStart + selectionLength, static_cast<int> (kBarCount)); ++i)
        copied.push_back (GetSongBar (i));
    RefreshBars();
}

void VekSongChainView::DeleteSelection (bool inEnd)
{
    const int length = GetSongLength();
    PatternStore* store = Store();
    if (length == 0 || store == nullptr || selectionStart < 0 || selectionStart >= length)
        return;
    // Only bars inside the song are deleted: with 10 bars and a selection of 4 from bar index 8,
    // the count is 2.
    const int count = std::min (selectionLength, length - selectionStart);
    if (count < 1)
        return;
    // The old values are read before the edit, as the action is given them along with the start
    // bar.
    std::vector<int32_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back (GetSongBar (selectionStart + i));
    Perform (std::make_unique<VekSongEditAction> (store, commands, VekSongEditAction::kDelete, selectionStart, values));
    // Closing the transaction here makes the next edit an undo step of its own. CutSelection
    // passes false, so that the insert which follows a cut joins it.
    if (inEnd)
        joinTransaction = false;
}

// The order matters: the bars have to be in the copied list before they leave the store. During a
// drag that list is their only place.
void VekSongChainView::CutSelection()
{
    CopySelection();
    DeleteSelection (false);
    RefreshBars();
}

std::vector<int32_t> VekSongChainView::CopiedFrom (int inBar) const
{
    // The song has 64 bars: what would land past the last one is left out.
    const size_t room = static_cast<size_t> (std::max (0, kBarCount - inBar));
    // With 4 bars copied and inBar 62 there is room for 2, so the first two are returned. The
    // copied list itself stays whole.
    return std::vector<int32_t> (copied.begin(), copied.begin() + static_cast<std::ptrdiff_t> (std::min (room, copied.size())));
}

// Accepts any bar from 0 up to the song's length, where the length itself means appending. Returns
// without an edit if there is nothing to insert or no store.
void VekSongChainView::InsertCopied (int inBar)
{
    const int length = GetSongLength();
    PatternStore* store = Store();
    if (inBar < 0 || inBar > length || store == nullptr)
        return;
    std::vector<int32_t> values = CopiedFrom (inBar);
    // A full song takes no more bars: an insert pushing bars off its end
    // would lose them for good (its undo cannot bring them back).
    values.resize (std::min (values.size(), static_cast<size_t> (kBarCount - length)));
    // Two limits have been applied by now. With 62 bars in the song, 5 copied and inBar 10,
    // CopiedFrom keeps all 5, but only 2 fit in the song. If nothing is left because the song is
    // full, the hint says so.
    if (values.empty())
    {
        if (length >= kBarCount && ! copied.empty() && listener != nullptr)
            listener->ShowHint (kFullSongHint);
        return;
    }
    Perform (std::make_unique<VekSongEditAction> (store, commands, VekSongEditAction::kInsert, inBar, values));
}

// Unlike an insert, a paste is cut short only by the last bar of the grid and not by the free room
// in the song, as the action is told to paste over bars and not to push them along.
void VekSongChainView::PasteCopied (int inBar)
{
    const int length = GetSongLength();
    PatternStore* store = Store();
    if (inBar < 0 || inBar > length || store == nullptr)
        return;
    const std::vector<int32_t> values = CopiedFrom (inBar);
    if (values.empty())
        return;
    Perform (std::make_unique<VekSongEditAction> (store, commands, VekSongEditAction::kPaste, inBar, values));
}

// Previews an insert in the cells alone; the store is not touched. RefreshBars comes first to
// clear the preview of the previous pointer position. A negative bar means there is no place to
// drop and clears targetBar.
void VekSongChainView::ShowInsertPoint (int inBar)
{
    RefreshBars();
    const int length = GetSongLength();
    if (inBar > length)
        return;
    if (inBar < 0)
    {
        if (listener != nullptr)
            listener->ShowHint ("Drag Selection to new location...");
        targetBar = -1;
        return;
    }
    insertMode = true;
    if (listener != nullptr)
        listener->ShowHint (length >= kBarCount ? juce::String (kFullSongHint)
                                                : "Insert selection at  bar " + juce::String (inBar + 1));
    // Opens a gap as wide as the selection. For inBar 3 and a count of 2, cells 3 and 4 are
    // hidden, cell 5 shows bar 3 and cell 6 shows bar 4. Patterns are read from the store and not
    // from neighbouring cells, so earlier steps of the loop cannot disturb later ones.
    const int count = std::max (1, selectionLength);
    for (int k = kBarCount - 1; k >= inBar; --k)
    {
        auto& cell = *cells[static_cast<size_t> (k)];
        const bool shifted = k >= inBar + count && k >= count;
        cell.setVisible (shifted);
        if (shifted)
            cell.SetPattern (GetSongBar (k - count));
        cell.SetOutsideSong (k >= length + count);
    }
    targetBar = inBar;
    repaint();
}

// Previews a paste by drawing the cells that would be overwritten as outside the song. For inBar 2
// and a count of 3 the hint names bars 3-5, counted from 1. Clearing insertMode makes the drop
// overwrite instead of insert.
void VekSongChainView::ShowPastePoint (int inBar)
{
    RefreshBars();
    const int length = GetSongLength();
    if (inBar > length)
        return;
    if (inBar < 0)
    {
        targetBar = -1;
        return;
    }
    insertMode = false;
    const int count = std::max (1, selectionLength);
    if (listener != nullptr)
        listener->ShowHint (count < 2 ? "Paste selection on bar " + juce::String (inBar + 1)
                                      : "Paste selection on bars [" + juce::String (inBar + 1) + "-"
                                            + juce::String (inBar + count) + "]");
    // The loop stops at the last cell, as a wide selection dropped near the end would run past the
    // array.
    for (int k = inBar; k < std::min (inBar + count, static_cast<int> (kBarCount)); ++k)
    {
        auto& cell = *cells[static_cast<size_t> (k)];
        cell.SetOutsideSong (true);
    }
    targetBar = inBar;
}

// Turns a pointer position into a drop: the left half of a cell inserts before that bar, the right
// half pastes over it. It sets targetBar and insertMode through the two preview methods, and the
// drop handlers then act on those.
void VekSongChainView::FindDropPoint (juce::Point<int> inPosition, bool inForPatternDrop)
{
    const int length = GetSongLength();
    const int band = getHeight() / 4;
    // The bar just past the end is tested too, so that its left half can append. A full song has
    // no such cell, hence the limit.
    for (int i = 0; i <= std::min (length, kBarCount - 1); ++i)
    {
        const int g = kCellStep * (i % 16);
        const int top = band * (i / 16);
        if (inPosition.y < top || inPosition.y >= top + band)
            continue;
        // The right zone of one cell and the left zone of the next share two pixels. The lower bar
        // is tested first and wins there.
        if (inPosition.x >= g + 6 && inPosition.x <= g + kCellStep / 2 + 7)
        {
            ShowInsertPoint (i);
            return;
        }
        if (inPosition.x > g + kCellStep / 2 + 7 && inPosition.x <= g + kCellStep + 7)
        {
            // The right half of the first free cell has no bar to paste over, so both other
            // branches clear the target. For a pattern from the ring the insert variant also
            // resets the hint.
            if (i < length)
                ShowPastePoint (i);
            else if (inForPatternDrop)
                ShowInsertPoint (-1);
            else
                ShowPastePoint (-1);
            return;
        }
    }
    ShowInsertPoint (-1);
}

// Starts moving or copying the selected bars. The image under the pointer is taken before the cut,
// while the cells still show these bars, and covers only the part of the selection in its first
// row: 5 bars from column 14 give an image of 2.
void VekSongChainView::StartBarDrag()
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (selectionStart < 0)
        return;
    const juce::Rectangle<int> area (kCellStep * (selectionStart % 16) + 7, kRowStep * (selectionStart / 16) + 15,
                                     kCellStep * std::min (selectionLength, 16 - selectionStart % 16), kRowStep);
    if (container != nullptr)
    {
        const juce::Point<int> offset (-kCellStep / 2, 0);
        container->startDragging (kBarDragDescription, this, juce::ScaledImage (createComponentSnapshot (area)), false, &offset);
    }
    draggingBars = true;
    // Armed before the cut, so that a press after a lost release can find the drag and put the
    // bars back.
    WatchForPress (true);
    if (! copyMode)
        CutSelection();
    else
        CopySelection();
    // Records that the bars are out of the song and owed back. The origin is saved before the
    // selection is cleared, because a drag that ends without a target returns them there.
    moved = ! copyMode;
    dragOrigin = selectionStart;
    targetBar = -1;
    selectionStart = -1;
    MarkSelection();
    RefreshBars();
}

// Switches a running drag between move and copy. Releasing Alt cuts the bars at their origin, for
// which the selection is set again for a moment; pressing Alt inserts the cut bars there again. In
// both cases moved must follow, or the end of the drag would restore bars that never left or lose
// ones that did.
void VekSongChainView::ApplyAltChange (bool inAltDown)
{
    if (copyMode && ! inAltDown)
    {
        selectionStart = dragOrigin;
        CutSelection();
        selectionStart = -1;
        moved = true;
    }
    else if (! copyMode && inAltDown)
    {
        InsertCopied (dragOrigin);
        moved = false;
    }
    copyMode = inAltDown;
    repaint();
    selectionStart = -1;
    MarkSelection();
}

// Lets go of the old window before taking a new one, so this view is not left registered with a
// window it no longer remembers.
void VekSongChainView::WatchForPress (bool inWatch)
{
    if (watchedWindow != nullptr)
        watchedWindow->removeComponentListener (this);
    watchedWindow = inWatch ? getTopLevelComponent() : nullptr;
    if (watchedWindow != nullptr)
        watchedWindow->addComponentListener (this);
}

// The window comes to the front on every press of a button. During a bar
// drag that press cannot be the drag's own: its release went elsewhere
// (the host hid the window, another program held the pointer), and the
// GUI library would take this press's release for it and drop the cut
// bars wherever the drummer clicks next.
void VekSongChainView::componentBroughtToFront (juce::Component&)
{
    if (draggingBars)
        AbandonBarDrag();
}

// Ends a bar drag without a drop. Cut bars return to dragOrigin, and the copied list and moved are
// cleared, so a second call cannot insert them twice. In copy mode nothing was cut and the copied
// list stays.
void VekSongChainView::AbandonBarDrag()
{
    WatchForPress (false);
    if (dragOrigin != -1 && moved && ! copied.empty())
    {
        InsertCopied (dragOrigin);
        copied.clear();
    }
    draggingBars = gesture = copyMode = moved = clickInSelection = false;
    dragOrigin = targetBar = -1;
    RefreshBars();
    if (listener != nullptr)
        listener->ShowHint (kIdleHint);
    repaint();
}

void VekSongChainView::mouseDown (const juce::MouseEvent& e)
{
    // A bar drag whose release never arrived (the drag ended elsewhere)
    // still holds the bars it cut: they go back before anything else.
    if (dragOrigin != -1 && moved && ! copied.empty())
        AbandonBarDrag();
    BeginEditGesture();
    gesture = true;
    clickInSelection = draggingBars = false;
    const int bar = GetBarAt (e.getPosition());
    // A press inside the selection leaves it alone, because it may be the start of a bar drag. A
    // press elsewhere selects one bar, or nothing beyond the song's end.
    if (selectionStart != -1 && bar >= selectionStart && bar < selectionStart + selectionLength)
    {
        clickInSelection = true;
        return;
    }
    if (bar < GetSongLength())
    {
        selectionStart = bar;
        selectionLength = 1;
    }
    else
    {
        selectionStart = -1;
        selectionLength = 0;
    }
    targetBar = selectionStart;
    MarkSelection();
    repaint();
}

// Serves three phases: an ongoing bar drag updates its preview, a press outside the old selection
// stretches the new one, and a press inside it starts the bar drag at the first real movement.
void VekSongChainView::mouseDrag (const juce::MouseEvent& e)
{
    if (draggingBars)
    {
        lastDragPosition = e.getPosition();
        // Alt is compared with copyMode here as well as in modifierKeysChanged, so the mode is
        // right before the drop point is worked out.
        if (e.mods.isAltDown() != copyMode)
            ApplyAltChange (e.mods.isAltDown());
        FindDropPoint (e.getPosition(), false);
        repaint();
        return;
    }
    if (! clickInSelection)
    {
        const int bar = GetBarAt (e.getPosition());
        if (bar < GetSongLength() && selectionStart != -1)
        {
            // The column difference sets the length (the row is not looked
            // at); at least the start bar, never past the song's end.
            const int length = juce::jlimit (1, std::max (1, GetSongLength() - selectionStart),
                                             bar % 16 - selectionStart % 16 + 1);
            // For a selection starting at bar 18, column 2, a pointer over bar 21, column 5, gives
            // a length of 4. Cells are marked again only if the length has changed.
            if (length != selectionLength)
            {
                selectionLength = length;
                MarkSelection();
            }
        }
        return;
    }
    if (e.mouseWasDraggedSinceMouseDown())
    {
        copyMode = e.mods.isAltDown();
        lastDragPosition = e.getPosition();
        StartBarDrag();
    }
}

void VekSongChainView::mouseUp (const juce::MouseEvent& e)
{
    // The button was let go out of our sight and the GUI library noticed
    // only now, with the pointer elsewhere: no drop where it never was.
    if (draggingBars && e.getPosition().getDistanceFrom (lastDragPosition) > 2)
    {
        AbandonBarDrag();
        return;
    }
    const bool wasDraggingBars = draggingBars;
    draggingBars = gesture = false;
    WatchForPress (false);
    if (wasDraggingBars && dragOrigin != -1)
    {
        // The target counts bars in the song as it is after the cut. Moving bars 2 and 3 of an
        // 8-bar song to the end means inserting at bar 6 of the remaining 6, and they become bars
        // 6 and 7.
        if (targetBar != -1)
        {
            if (insertMode)
                InsertCopied (targetBar);
            else
                PasteCopied (targetBar);
            selectionStart = targetBar;
            MarkSelection();
        }
        else if (moved && ! copied.empty())
        {
            InsertCopied (dragOrigin);
            copied.clear();
        }
    }
    dragOrigin = -1;
    moved = false;
    RefreshBars();
    if (listener != nullptr)
        listener->ShowHint (kIdleHint);
    copyMode = false;
    repaint();
}

// Catches Alt being pressed or released while the pointer rests, when no mouseDrag arrives.
void VekSongChainView::modifierKeysChanged (const juce::ModifierKeys& inMods)
{
    if (gesture && draggingBars && inMods.isAltDown() != copyMode)
        ApplyAltChange (inMods.isAltDown());
}

// Draws a small mark up and left of the pointer: a plus while copying, coloured by whether there
// is a target, or a cross while moving without one. A move with a valid target needs no mark.
void VekSongChainView::paintOverChildren (juce::Graphics& g)
{
    if (! draggingBars)
        return;
    const auto p = getMouseXYRelative();
    const float a = static_cast<float> (p.x - 4), b = static_cast<float> (p.y - 10);
    if (copyMode)
    {
        g.setColour (targetBar != -1 ? PaletteColour (Palette::acceptColourId) : PaletteColour (Palette::warningColourId).withAlpha (0.7f));
        g.drawLine (a, b - 4.0f, a, b + 4.0f, 2.0f);
        g.drawLine (a - 4.0f, b, a + 4.0f, b, 2.0f);
    }
    else if (targetBar == -1)
    {
        g.setColour (PaletteColour (Palette::warningColourId).withAlpha (0.7f));
        g.drawLine (a - 3.0f, b - 3.0f, a + 3.0f, b + 3.0f, 2.0f);
        g.drawLine (a - 3.0f, b + 3.0f, a + 3.0f, b - 3.0f, 2.0f);
    }
}

void VekSongChainView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (gui->GetParameter (kParam_SongMode) <= 0.0f)
        return;
    const int bar = GetBarAt (e.getPosition());
    // A position change normally shows the remembered bar and stores the new one for later.
    // Resetting the memory first keeps the light in place: with bar 4 shown and bar 9 clicked,
    // that change shows 4 again and the following one shows 9.
    rememberedPosition = shownPosition;
    gui->SetValue (kParam_SongPosition, static_cast<float> (bar));
    // The receivers read (pattern, bank): they get the pattern of the bar.
    const int value = GetSongBar (bar);
    if (value < 0 || value >= 64)
        return;
    auto* message = new ZuGuiMessage (0, 2);
    // Splits the stored value into pattern and bank: 37 becomes pattern 5 of bank 2.
    message->GetInts()[0] = value % 16;
    message->GetInts()[1] = value / 16;
    gui->PostGuiMessage (kGuiMessage_PATTERN_REQUEST, message, false);
}

// Takes only patterns dragged from the ring. Drags of the chain's own bars are followed by
// mouseDrag and mouseUp instead.
bool VekSongChainView::isInterestedInDragSource (const SourceDetails& inDetails)
{
    return inDetails.description.toString() == VekPatternSelectorToolBar::kDragDescription;
}

void VekSongChainView::itemDragEnter (const SourceDetails&)
{
    BeginEditGesture();
    selectionStart = -1;
    // One pattern is dropped at a time, so the preview gap must be one bar wide even if more bars
    // were selected before.
    selectionLength = 1;
    MarkSelection();
}

void VekSongChainView::itemDragMove (const SourceDetails& inDetails)
{
    FindDropPoint (inDetails.localPosition, true);
}

void VekSongChainView::itemDragExit (const SourceDetails&)
{
    targetBar = -1;
    RefreshBars();
    if (listener != nullptr)
        listener->ShowHint (kIdleHint);
}

void VekSongChainView::itemDropped (const SourceDetails& inDetails)
{
    // The cast rejects a source that is not a pattern button or no longer exists, as the value is
    // read from the button itself at the drop.
    auto* source = dynamic_cast<VekPatternSelectButton*> (inDetails.sourceComponent.get());
    PatternStore* store = Store();
    if (targetBar == -1 || source == nullptr || store == nullptr)
        return;
    const int value = juce::jlimit (0, 63, source->value);
    if (insertMode)
    {
        if (GetSongLength() >= kBarCount)
        {
            // Said, not silently dropped: the drummer sees why the song stayed as it was.
            RefreshBars();
            if (listener != nullptr)
                listener->ShowHint (kFullSongHint);
            return;
        }
        Perform (std::make_unique<VekSongEditAction> (store, commands, VekSongEditAction::kInsert, targetBar,
                                                      std::vector<int32_t> { value }));
    }
    else
        Perform (std::make_unique<VekSongAction> (store, commands, targetBar, value));
    // A drop is a complete edit; the next one must not join its undo step.
    joinTransaction = false;
    selectionStart = targetBar;
    MarkSelection();
    RefreshBars();
    if (listener != nullptr)
        listener->ShowHint (kIdleHint);
}

void VekSongChainView::SetPlayingBar (int inBar)
{
    const int bar = ClampBar (inBar);
    for (int i = 0; i < kBarCount; ++i)
        cells[static_cast<size_t> (i)]->SetPlaying (i == bar);
    if (listener != nullptr)
        listener->ShowPlayingPattern (true, GetSongBar (bar), true);
}

void VekSongChainView::ParameterChanged (int inId, float inValue)
{
    switch (inId)
    {
        case kParam_SongMode:
            if (rememberedPosition > 0)
                cells[static_cast<size_t> (ClampBar (rememberedPosition))]->SetPlaying (false);
            break;
        case kParam_SongPosition:
        {
            if (gui->GetParameter (kParam_SongMode) <= 0.0f)
                break;
            int shown;
            // When recording with a play state other than 1, the announced position is shown at
            // once. Otherwise the display runs one announcement behind: a change to 5 shows the
            // bar remembered before and keeps 5 for the next change.
            if (gui->GetParameter (kParam_Record) > 0.0f && static_cast<int> (gui->GetParameter (kParam_PlayState)) != 1)
            {
                shown = static_cast<int> (inValue);
                rememberedPosition = shown;
            }
            else
            {
                shown = rememberedPosition;
                rememberedPosition = static_cast<int> (inValue) & 0xFF;
            }
            shownPosition = ClampBar (shown);
            SetPlayingBar (shownPosition);
            break;
        }
        case kParam_PlayState:
            if (inValue == 0.0f && listener != nullptr)
                listener->Beat (false);
            break;
        case kParam_SongBarWritten:
            // The written pattern arrives as the parameter's value, so just the shown cell is
            // updated, without a full refresh from the store.
            cells[static_cast<size_t> (ClampBar (shownPosition))]->SetPattern (static_cast<int> (inValue));
            break;
        default: break;
    }
}

void VekSongChainView::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    // A refresh would wipe the drop preview in the middle of a drag. The drag refreshes the cells
    // itself when it ends.
    if (draggingBars)
        return;
    if (inType == kGuiMessage_SONG_CHANGED
        || (inType == kGuiMessage_TRACK_CHANGED && inMessage != nullptr && inMessage->GetIntCount() > 0 && inMessage->GetInts()[0] == 16))
        RefreshBars();
}

void VekSongChainView::HandleKernelEvent (const ZuKernelEvent& inEvent)
{
    if (inEvent.code != kKernelEvent_CONTROLLER_LIGHT || gui->GetParameter (kParam_SongMode) <= 0.0f)
        return;
    const int item = inEvent.light.item;
    if (item < kFirstPatternLight || item > kLastPatternLight)
        return;
    const bool on = inEvent.light.on;
    // The blink goes to the remembered bar, which can already be the next one while SetPlayingBar
    // still lights the shown one. The ring is updated non-exclusively, so its other buttons keep
    // their state.
    const int bar = ClampBar (rememberedPosition);
    cells[static_cast<size_t> (bar)]->SetPlaying (on);
    if (listener != nullptr)
    {
        listener->ShowPlayingPattern (on, GetSongBar (bar), false);
        listener->Beat (on);
    }
}

//==============================================================================
VekSongView::VekSongView (const VekPanelContext& inContext)
    : gui (inContext.gui), commands (inContext.commands), patternStore (inContext.patternStore),
      filterManager (inContext.filterManager),
      authorImages (std::make_unique<AuthorImageCache> (CorvaneFindFolder::GetInstanceIfExists(), nullptr)),
      background (MakePageBackground())
{
    setName ("VekSongView");
    static const char* const kCaptions[kRowCount] = { "Song:", "Tempo:", "Length:", "Made of:" };
    for (int i = 0; i < kRowCount; ++i)
    {
        auto& value = values[static_cast<size_t> (i)];
        value = std::make_unique<juce::Label> ("value " + juce::String (kCaptions[i]), juce::String());
        value->setFont (CurrentSkinFont (13.0f));
        value->setColour (juce::Label::textColourId, CurrentSkinColour());
        value->setBorderSize ({});
        addAndMakeVisible (*value);
        auto& caption = captions[static_cast<size_t> (i)];
        caption = std::make_unique<juce::Label> (kCaptions[i], kCaptions[i]);
        caption->setFont (CurrentSkinFont (13.0f));
        caption->setColour (juce::Label::textColourId, kCaptionColour);
        caption->setBorderSize ({});
        addAndMakeVisible (*caption);
    }
    for (auto* label : { &copiedLabel, &hint })
    {
        label->setFont (CurrentSkinFont (13.0f));
        label->setColour (juce::Label::textColourId, CurrentSkinColour());
        label->setBorderSize ({});
        // Clicks pass through to the page, whose mouseDown opens the reset menu.
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }
    copiedLabel.setBounds (200, 170, 300, 15);
    hint.setBounds (200, 190, 300, 15);
    // The chain's constructor already calls ShowHint on this page, which needs only the hint
    // label. The tool bar takes a pointer to the chain and therefore has to be built after it.
    chain = std::make_unique<VekSongChainView> (inContext, this);
    addAndMakeVisible (*chain);
    toolBar = std::make_unique<VekSongToolBar> (gui, patternStore, chain.get());
    addAndMakeVisible (*toolBar);
    selector = std::make_unique<VekPatternSelectorToolBar> (gui, inContext.secondTimer);
    addAndMakeVisible (*selector);
    parameterSubscription = ParameterSubscription (gui, this, { kParam_TempoNormalised, kParam_Length, kParam_Resolution });
    if (filterManager != nullptr)
        filterManager->AddListener (this);
    // The first refresh comes last because it leads through ChainChanged to RefreshSummary, which
    // writes to the value labels.
    chain->RefreshBars();
}

VekSongView::~VekSongView()
{
    *alive = false;
    if (filterManager != nullptr)
        filterManager->RemoveListener (this);
    // The views go below, before the members: no change may reach them.
    parameterSubscription.Reset();
    stopTimer();
    // The tool bar holds a pointer to the chain, so the chain goes last.
    selector.reset();
    toolBar.reset();
    chain.reset();
}

void VekSongView::resized()
{
    selector->setBounds (480, 0, std::max (0, getWidth() - 480), 220);
    toolBar->setBounds (0, 167, 300, 43);
    chain->setBounds (0, 220, getWidth(), std::max (0, getHeight() - 220));
    static const int kRowY[kRowCount] = { 56, 71, 86, 101 };
    for (int i = 0; i < kRowCount; ++i)
    {
        captions[static_cast<size_t> (i)]->setBounds (164, kRowY[i], 50, 15);
        values[static_cast<size_t> (i)]->setBounds (214, kRowY[i], 268, 15);
    }
}

void VekSongView::paint (juce::Graphics& g)
{
    const float a = pulseLevel;
    g.drawImageAt (background, 4, 5);
    // The pulse grows as it fades: at level 1 the diameter is 0, at 0.5 it is 69.5 with an opacity
    // of 0.1, and near 0 it approaches 139 and vanishes.
    if (a != 0.0f && std::abs (a) <= 1.0f)
    {
        const float diameter = (1.0f - a) * 139.0f;
        g.setColour (CurrentSkinColour().withAlpha (a * 0.2f));
        g.fillEllipse (getWidth() - 111 - diameter / 2.0f, 112.0f - diameter / 2.0f, diameter, diameter);
    }
    if (authorImage.isValid())
        g.drawImage (authorImage, juce::Rectangle<float> (16.0f, 19.0f, 135.0f, 135.0f), juce::RectanglePlacement::stretchToFit);
}

void VekSongView::SetCurrentPreset (CorvanePreset* inPreset)
{
    // Set before the chain is refreshed, as that refresh calls back into RefreshSummary, which
    // compares and reads currentPreset.
    currentPreset = inPreset;
    chain->SetCurrentPreset (inPreset);
    chain->RefreshBars();
    if (inPreset == nullptr)
        return;
    authorImage = authorImages->GetPresetAuthorImage (inPreset, false);
    RefreshSummary();
    repaint();
}

void VekSongView::RefreshSummary()
{
    // While the filter manager already holds another preset, the summary waits, so that one
    // preset's name and tempo are not mixed with the bars of another.
    if (filterManager != nullptr && filterManager->GetCurrentPreset() != currentPreset)
        return;
    const juce::String bpmText = currentPreset != nullptr ? currentPreset->GetAttribute ("ProjectBPM") : juce::String();
    const double tempo = bpmText.getDoubleValue();
    // Text that does not parse as a number is shown as it stands; 120 becomes 120.0.
    const juce::String tempoText = tempo != 0.0 ? juce::String::formatted ("%.01f", tempo) : bpmText;

    const PatternStore* store = commands != nullptr ? commands->GetPatternStoreMemory() : nullptr;
    if (store == nullptr && patternStore != nullptr)
        store = &patternStore->GetStore();
    const int length = store != nullptr ? GetSongLength (*store) : 0;
    int steps = 0, bars = 0;
    double seconds = 0.0;
    for (int b = 0; b < length && store != nullptr; ++b)
    {
        // Empty bars and other values that name no pattern add no steps or time, though they still
        // count in the number of patterns shown.
        const int value = static_cast<int> (store->mSongChain.mEntries[b]);
        if (value >= kPatternCount)
            continue;
        const int bank = value / 16, pattern = value % 16;
        const int n = GetPatternLength (*store, bank, pattern);
        const double r = GetStepsPerQuarter (GetPatternResolution (*store, bank, pattern));
        int numerator = 4, denominator = 4;
        GetPatternSignature (*store, bank, pattern, numerator, denominator);
        // The length of a bar in quarter notes: 4/4 gives 4 and 6/8 gives 3. At 4 steps per
        // quarter, a 16-step pattern in 4/4 is one bar; at 120 bpm its 4 quarters last 2 seconds.
        const int quartersPerBar = std::max (1, numerator * 4 / std::max (1, denominator));
        steps += n;
        bars = static_cast<int> (bars + n / (quartersPerBar * r));
        // Without a project tempo the song has no duration to show.
        if (tempo > 0.0 && std::isfinite (tempo))
            seconds += n / r / tempo * 60.0;
    }
    values[kMadeOfRow]->setText (juce::String (length) + " patterns | " + juce::String (bars) + " bars | "
                                     + juce::String (steps) + " steps",
                                 juce::dontSendNotification);
    values[kTempoRow]->setText (tempoText + " bpm", juce::dontSendNotification);
    // Whole seconds are split into minutes and a two-digit rest: 125.7 seconds reads 2:05.
    const int minutes = static_cast<int> (seconds / 60.0);
    const int rest = static_cast<int> (seconds) - minutes * 60;
    values[kLengthRow]->setText (juce::String (minutes) + ":" + (rest < 10 ? "0" : "") + juce::String (rest),
                                 juce::dontSendNotification);
    values[kSongRow]->setText (currentPreset != nullptr ? currentPreset->GetName() : juce::String(), juce::dontSendNotification);
}

// Each beat restarts the pulse at full level; an off report is ignored and the pulse fades by
// itself.
void VekSongView::StartTempoFlash (bool inOn)
{
    if (! inOn)
        return;
    pulseLevel = 1.0f;
    if (! chain->IsDraggingBars())
        repaint();
    // The normalised range 0 to 1 maps to 10 to 300 bpm. The level falls by 0.05 a tick, so 20
    // ticks must fill one beat: at 120 bpm the interval is 25 ms and the pulse lasts 500 ms. The
    // lower limit keeps the interval from reaching 0.
    const float tempo = gui->GetParameter (kParam_TempoNormalised) * 290.0f + 10.0f;
    startTimer (std::max (1, static_cast<int> (60000.0f / (tempo * 20.0f))));
}

void VekSongView::timerCallback()
{
    pulseLevel -= 0.05f;
    // Repeated subtraction of 0.05 need not hit 0 exactly, so the level is set to 0 before the
    // last repaint, which removes the circle.
    if (pulseLevel <= 0.0f)
    {
        pulseLevel = 0.0f;
        stopTimer();
    }
    if (! chain->IsDraggingBars())
        repaint();
}

void VekSongView::mouseDown (const juce::MouseEvent& e)
{
    if (gui->GetParameter (kParam_SoundDesignerMode) == 0.0f || ! e.mods.isRightButtonDown())
        return;
    juce::PopupMenu menu;
    menu.addItem (1, "Reset");
    // The menu answers later, when the page may be gone. The token is tested before anything is
    // reached through this; the destructor sets the flag to false.
    std::weak_ptr<bool> token = alive;
    menu.showMenuAsync (juce::PopupMenu::Options(), [this, token] (int inChoice) {
        if (inChoice == 1 && ! token.expired() && *token.lock())
            ResetSong();
    });
}

void VekSongView::ResetSong()
{
    PatternStore* store = commands != nullptr ? commands->GetPatternStoreMemory() : nullptr;
    if (store == nullptr && patternStore != nullptr)
        store = &patternStore->GetStore();
    if (store == nullptr)
        return;
    // Captures the store pointer by value, so the same reset can be handed to the commands or run
    // here directly when there are none.
    auto reset = [store] { ResetSongChain (store->mSongChain); };
    if (commands != nullptr)
        commands->WritePatternStoreBetweenBlocks (reset);
    else
        reset();
    // Older song steps would now act on bars that have changed under them.
    if (juce::UndoManager* undo = commands != nullptr ? commands->GetUndoManager() : nullptr)
        undo->clearUndoHistory();
    chain->BeginEditGesture();
    // The chain answers this message with RefreshBars, which also renews the summary, so nothing
    // is redrawn here.
    gui->PostGuiMessage (kGuiMessage_SONG_CHANGED, new ZuGuiMessage (0, 0), false);
}

void VekSongView::SelectionChanged (bool inNoSelection) { toolBar->SetSelectionState (inNoSelection); }
void VekSongView::CopiedListChanged (const std::vector<int>& inValues) { toolBar->SetCopiedList (inValues); }
void VekSongView::ShowHint (const juce::String& inText) { hint.setText (inText, juce::dontSendNotification); }
void VekSongView::ShowCopiedText (const juce::String& inText) { copiedLabel.setText (inText, juce::dontSendNotification); }
void VekSongView::ChainChanged() { RefreshSummary(); }
void VekSongView::Beat (bool inOn) { StartTempoFlash (inOn); }
void VekSongView::ShowPlayingPattern (bool inOn, int inValue, bool inExclusive)
{
    selector->ShowPlayingPattern (inOn, inValue, inExclusive);
}

// The new value itself is not used. RefreshSummary takes the tempo from the preset's attribute and
// the lengths from the store.
void VekSongView::ParameterChanged (int inId, float)
{
    if (inId == kParam_TempoNormalised || inId == kParam_Length || inId == kParam_Resolution)
        RefreshSummary();
}

void VekSongView::HandleFilterManagerEvent (int inCode, int, int, void*)
{
    if (inCode == 2 && filterManager != nullptr)
        authorImage = authorImages->GetPresetAuthorImage (filterManager->GetCurrentPreset(), false);
}

} // namespace CORVANE_ZELKO_NUVO
