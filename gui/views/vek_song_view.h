#pragma once
// The song page of the lower panel: the ring of patterns to drag from, the
// Copy / Paste / Insert / Delete tool bar, a summary of the song (name,
// tempo, length, bars and steps) with the project's author image and a tempo
// pulse, and the chain of 64 bars in which the user selects, copies, pastes,
// inserts, deletes and drags bars. The page keeps no song of its own: it
// reads the pattern store the engine plays on every refresh, and every edit
// is an undo step of the command layer.
//
// Thread contract: message thread only.

#include "gui/editor/vek_main_window_body.h"
#include "gui/editor/vek_view_factories.h"
#include "gui/toolkit/ui_event_sender.h"
#include "gui/views/vek_song_cells.h"
#include "gui/views/vek_song_toolbars.h"
#include "store/vek_preset_filter_manager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class AuthorImageCache;
class VekUIEventManager;
class VekUndoableAction;
struct PatternStore;

// What the chain tells its page.
class VekPatternChainViewListener
{
public:
    virtual ~VekPatternChainViewListener() = default;
    virtual void SelectionChanged (bool inNoSelection) = 0;
    virtual void CopiedListChanged (const std::vector<int>& inValues) = 0;
    virtual void ShowHint (const juce::String& inText) = 0;
    virtual void ShowCopiedText (const juce::String& inText) = 0;
    virtual void ChainChanged() = 0;
    virtual void Beat (bool inOn) = 0;
    virtual void ShowPlayingPattern (bool inOn, int inValue, bool inExclusive) = 0;
};

class VekSongChainView : public juce::Component,
                         public ZuGuiMessageListener,
                         public ZuParameterListener,
                         public VekPatternSongButtonListener,
                         public juce::DragAndDropTarget,
                         public ZuKernelListener,
                         public UIEventSender,
                         private juce::ComponentListener
{
public:
    static constexpr int kBarCount = 64;
    static constexpr const char* kBarDragDescription = "SONGBarDrag";
    static constexpr const char* kIdleHint = "Select patterns in the circle and drag&drop them onto bars...";
    static constexpr const char* kFullSongHint = "The song is full: 64 bars, no bar can be inserted";

    VekSongChainView (const VekPanelContext& inContext, VekPatternChainViewListener* inListener);
    ~VekSongChainView() override;

    void SetCurrentPreset (CorvanePreset* inPreset) { currentPreset = inPreset; }

    void RefreshBars();
    void MarkSelection();
    void CopySelection();
    // inEnd: the edit closes its undo step (the Delete button).
    void DeleteSelection (bool inEnd);
    void CutSelection();
    void InsertCopied (int inBar);
    void PasteCopied (int inBar);
    juce::String GetCopiedText() const;
    void ShowInsertPoint (int inBar);
    void ShowPastePoint (int inBar);
    void StartBarDrag();
    void SetPlayingBar (int inBar);
    // The next edit starts an undo step of its own (each click of a tool
    // button and each mouse gesture is one step).
    void BeginEditGesture() { joinTransaction = false; }

    // The song as the engine plays it (bars 0-63; -1 outside).
    int GetSongLength() const;
    int GetSongBar (int inBar) const;
    // The bar (0-63) under a point of this view.
    int GetBarAt (juce::Point<int> inPosition) const;
    // Where Paste and Insert go: the start of the last mouse selection.
    int GetTargetBar() const { return targetBar; }
    int GetSelectionStart() const { return selectionStart; }
    int GetSelectionLength() const { return selectionLength; }
    const std::vector<int>& GetCopiedList() const { return copied; }
    bool IsDraggingBars() const { return draggingBars; }
    VekPatternSongButton& GetCell (int inBar) { return *cells[static_cast<size_t> (inBar)]; }
    VekBarName& GetBarName (int inBar) { return *names[static_cast<size_t> (inBar)]; }

    void resized() override;
    void paintOverChildren (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    void ParameterChanged (int inId, float inValue) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override;

private:
    PatternStore* Store() const;
    void Perform (std::unique_ptr<VekUndoableAction> inAction);
    // The copied list cut to the bars from inBar to the last one.
    std::vector<int32_t> CopiedFrom (int inBar) const;
    void ApplyAltChange (bool inAltDown);
    // A bar drag whose release never reached us ends: bars it cut go back.
    void AbandonBarDrag();
    // While bars are dragged the window's press notices are watched: a
    // press means the release that should have ended the drag was lost.
    void WatchForPress (bool inWatch);
    void componentBroughtToFront (juce::Component&) override;
    void FindDropPoint (juce::Point<int> inPosition, bool inForPatternDrop);

    VekUIEventManager* commands;
    VekPatternRecallInfoReader* patternStore;
    VekPatternChainViewListener* listener;
    CorvanePreset* currentPreset = nullptr;
    std::array<std::unique_ptr<VekPatternSongButton>, kBarCount> cells;
    std::array<std::unique_ptr<VekBarName>, kBarCount> names;

    int selectionStart = -1, selectionLength = 0;
    int targetBar = -1;
    int dragOrigin = -1;
    std::vector<int> copied;
    int shownPosition = 0, rememberedPosition = 0;
    bool gesture = false, clickInSelection = false, draggingBars = false, moved = false;
    // Where the last bar-drag event was: a release anywhere else is one
    // the GUI library made up after the real one was lost.
    juce::Point<int> lastDragPosition;
    juce::Component::SafePointer<juce::Component> watchedWindow;
    bool insertMode = false, copyMode = false, joinTransaction = false;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
    GuiMessageSubscription messageSubscription;
    KernelListenerSubscription kernelSubscription;
};

class VekSongView : public VekPageView,
                    public juce::DragAndDropContainer,
                    public VekPatternChainViewListener,
                    public ZuParameterListener,
                    public CorvanePresetFilterManagerListener,
                    private juce::Timer
{
public:
    explicit VekSongView (const VekPanelContext& inContext);
    ~VekSongView() override;

    void SetPreset (CorvanePreset* inPreset) override { SetCurrentPreset (inPreset); }
    void SetCurrentPreset (CorvanePreset* inPreset);
    void RefreshSummary();
    void StartTempoFlash (bool inOn);
    float GetPulseLevel() const { return pulseLevel; }

    // The summary's texts: 0 "Song:", 1 "Tempo:", 2 "Length:", 3 "Made of:".
    enum SummaryRow { kSongRow, kTempoRow, kLengthRow, kMadeOfRow, kRowCount };
    juce::String GetSummaryText (int inRow) const { return values[static_cast<size_t> (inRow)]->getText(); }
    juce::String GetHintText() const { return hint.getText(); }
    juce::String GetCopiedLabelText() const { return copiedLabel.getText(); }
    VekSongChainView& GetChain() { return *chain; }
    VekSongToolBar& GetToolBar() { return *toolBar; }
    VekPatternSelectorToolBar& GetSelector() { return *selector; }
    // "Reset" of the right-click menu (sound-designer mode): the song back to
    // bars 1-64 playing patterns A1-D16. It cannot be undone, so the undo
    // steps it would make wrong are dropped.
    void ResetSong();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    void SelectionChanged (bool inNoSelection) override;
    void CopiedListChanged (const std::vector<int>& inValues) override;
    void ShowHint (const juce::String& inText) override;
    void ShowCopiedText (const juce::String& inText) override;
    void ChainChanged() override;
    void Beat (bool inOn) override;
    void ShowPlayingPattern (bool inOn, int inValue, bool inExclusive) override;

    void ParameterChanged (int inId, float inValue) override;
    void HandleFilterManagerEvent (int inCode, int inA, int inB, void* inPointer) override;

private:
    void timerCallback() override;

    ZuGuiInterface* gui;
    VekUIEventManager* commands;
    VekPatternRecallInfoReader* patternStore;
    VekPresetFilterManager* filterManager;
    CorvanePreset* currentPreset = nullptr;
    std::unique_ptr<AuthorImageCache> authorImages;
    juce::Image authorImage;
    float pulseLevel = 0.0f;
    juce::Image background;
    std::array<std::unique_ptr<juce::Label>, kRowCount> captions, values;
    juce::Label hint, copiedLabel;
    std::unique_ptr<VekSongChainView> chain;
    std::unique_ptr<VekSongToolBar> toolBar;
    std::unique_ptr<VekPatternSelectorToolBar> selector;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
};

} // namespace CORVANE_ZELKO_NUVO
