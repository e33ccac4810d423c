/*
 * Declares a page that sits between its widgets and the editor. Gestures in the lists, icons and
 * cover flow arrive as listener callbacks, and different gestures can end in the same method, as
 * the cover flow's load and a project drop do. Outgoing work leaves through the borrowed service
 * pointers, and news comes back as parameter changes, GUI messages and filter manager events. The
 * state in between, such as the selected projects, the edit bank, the blinking row and the pending
 * render, is shared by these handlers. The page owns its widgets but not the presets it shows.
 */
#pragma once
// The library page: the current project and one library project side by
// side. The upper half shows the current project (its banks, patterns,
// kit and details, or the cover flow of all projects); the lower half the
// library's projects (Factory and User) with the banks, patterns and kit of
// the one selected. Library items reach the current project by double
// click or drag; every change goes to the editor as a GUI message or a
// command, never to the engine directly.
//
// Thread contract: message thread only. Lock order: the filter manager's
// preset lock (a try) before the view's lock, released before it.

#include "gui/browser/vek_cover_flow.h"
#include "gui/browser/vek_library_icons.h"
#include "gui/browser/vek_library_labels.h"
#include "gui/browser/vek_library_list.h"
#include "gui/editor/vek_view_factories.h"
#include "services/zu_gui_interface.h"
#include "services/zu_gui_subscription.h"
#include "store/library_author_images.h"
#include "store/library_events.h"
#include "store/vek_preset_filter_manager.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

// These types are named here without their definitions, so code that uses the panel returned by
// GetDeletePanel or GetSaveAsPanel has to include that panel's own header.
class VekDeletePanel;
class VekPatternRecallInfoReader;
struct PatternStore;
class VekSaveAsPanel;
class VekUIEventManager;

// The page is both a drag container and a drag target. JUCE looks for the container by walking up
// the parents of the component that starts the drag, so drags that start in child lists and icons
// can run through this page.
class VekLibraryAllView : public VekPageView,
                          public juce::Label::Listener,
                          public juce::Button::Listener,
                          public juce::ComboBox::Listener,
                          public VekLibraryListListener,
                          public juce::DragAndDropContainer,
                          public ZuParameterListener,
                          public juce::MultiTimer,
                          public VekDrumsDroppedListener,
                          public VekProjectDroppedListener,
                          public CorvanePresetFilterManagerListener,
                          public VekCoverFlowListener,
                          public juce::DragAndDropTarget,
                          public juce::KeyListener,
                          public ZuGuiMessageListener,
                          public juce::TextEditor::Listener
{
public:
    // The values are written out because StartBlink and GetBlinkKind pass them as plain int.
    // Pattern is 0, a valid kind, which is why "nothing blinks" has to be reported as -1.
    enum BlinkKind { kBlinkPattern = 0, kBlinkInstrument = 1, kBlinkProject = 2, kBlinkBank = 3, kBlinkKit = 4 };

    // All borrowed; inCommands and inPatterns may be null.
    VekLibraryAllView (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterManager, VekPatternRecallInfoReader* inPatterns,
                       VekUIEventManager* inCommands);
    // Has to be defined where VekSaveAsPanel and VekDeletePanel are complete types, because the
    // unique_ptr members delete them there. Defaulting it in this header would not compile.
    ~VekLibraryAllView() override;

    // The page interface's entry point; it adds nothing of its own, so a change to how a project
    // is taken over belongs in SetCurrentPreset.
    void SetPreset (CorvanePreset* inPreset) override { SetCurrentPreset (inPreset); }
    void SetCurrentPreset (CorvanePreset* inPreset);
    int GetSelectedProjectId();

    virtual void HighlightPatternList (bool inOn, int inRow);
    virtual void HighlightBankList (bool inOn, int inRow);
    // Stores the bank and nothing more: no list is redrawn and no message is sent, so a caller
    // that needs the view to follow has to refresh it separately.
    virtual void SetEditBank (int inBank) { editBank = inBank; }
    virtual void DragPatternOut (int inRow);
    virtual void DragBankOut (int inRow);

    void setVisible (bool inVisible) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Library lists.
    void ListSelectionChanged (int inRow, const juce::String& inDescription) override;
    void ListDragStarted (int inKind) override;
    void PatternDroppedOnRow (int inRow) override;
    void BankDroppedOnRow (int inRow) override;
    void ProjectDoubleClicked() override;
    void BankDoubleClicked() override;
    void PatternDoubleClicked() override;
    void PatternRowHovered (int inRow) override;
    void BankRowHovered (int inRow) override;
    void ShowRenderHint (bool inVisible) override;
    void RenderPatternMenu() override;
    void RenderBankMenu() override;
    // The choice of the render menus (1 "Render Audio"); the menus call it.
    void ApplyRenderChoice (bool inBank, int inChoice);

    // Icons and project drop targets.
    void InstrumentDropped (int inSource, int inTarget) override;
    void KitDropped() override;
    void DragStarted (bool inIsInstrument) override;
    void DragEntered (bool inEntered, int inInstrument) override;
    void KitDoubleClicked() override;
    void InstrumentDoubleClicked (int inInstrument) override;
    void ProjectDropped() override;
    void ProjectDragHover (bool inOn) override;

    // Cover flow.
    void ShowCoverFlow (bool inOn);
    bool IsCoverFlowMode() const { return coverFlowMode; }
    // Calls ShowCoverFlow directly, so it runs even when the mode is already off, unlike
    // HideCoverFlow, which tests the mode first.
    void CloseCoverFlow() override { ShowCoverFlow (false); }
    // Loading from the cover flow takes the same path as dropping a project, so a change to
    // ProjectDropped alters both gestures.
    void LoadSelectedProject() override { ProjectDropped(); }
    void CoverFlowReady() override;
    void CoverChosen (int inIndex, bool inOpen, const juce::String& inText) override;

    // Requests and files.
    void RequestPatternCopy (int inTargetBank, int inTargetPattern);
    // Target before source, the reverse of InstrumentDropped.
    void RequestInstrumentCopy (int inTarget, int inSource);
    void ExportSelectedPatternAsMidi();
    void ExportSelectedPatternAsAudio();
    void ImportMidiOrRexFile();
    // The choices of the export (1-5) and import (1-2) menus.
    void ApplyExportChoice (int inChoice);
    void ApplyImportChoice (int inChoice);
    juce::PopupMenu MakeExportMenu();
    juce::String MakePatternWavPath (int inBank, int inPattern) const;
    juce::String MakeBankWavPath (int inBank) const;
    // Takes a single pattern key, whereas MakePatternWavPath takes bank and pattern apart. Being
    // const, the lookup cannot use the map's operator[], which would insert an empty entry for an
    // unknown key.
    juce::String GetRenderedPattern (int inKey) const;
    juce::String GetRenderedBank (int inBank) const;
    // The external drag of files; tests replace it (the drag loop of the
    // system would wait for a real drop).
    std::function<void (const juce::StringArray&)> startExternalDrag;
    // Whether the pointer still holds the drag that waits for its render.
    std::function<bool()> isDragHeld;

    void SelectFirstProject();
    void RefreshProjectList();
    void RefreshFromCurrentPreset();

    // Listeners.
    void ParameterChanged (int inParameterId, float inValue) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;
    void HandleFilterManagerEvent (int inCode, int inA, int inB, void* inPointer) override;
    // All timers of the page arrive here and differ by id alone: 0 drives the blinking and
    // kRetryTimer is 2. A new timer needs an id of its own, since starting an id that is already
    // running only changes that timer's interval.
    void timerCallback (int inTimerId) override;
    // Returning true tells JUCE that the key is used up; false lets it travel on to other
    // handlers.
    bool keyPressed (const juce::KeyPress& inKey, juce::Component* inOrigin) override;
    void labelTextChanged (juce::Label* inLabel) override;
    void buttonClicked (juce::Button* inButton) override;
    void comboBoxChanged (juce::ComboBox* inCombo) override;
    void textEditorReturnKeyPressed (juce::TextEditor& inEditor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor& inEditor) override;
    // JUCE also takes the focus away when a focused editor is hidden, so this can follow the
    // Return or Escape callback for the same edit and must cope with an edit that is already
    // finished.
    void textEditorFocusLost (juce::TextEditor& inEditor) override;
    bool isInterestedInDragSource (const SourceDetails& inDetails) override;
    void itemDropped (const SourceDetails& inDetails) override;
    // Always refuses, so JUCE never turns an internal drag that leaves the window into a file drag
    // by itself. Files go out through startExternalDrag instead.
    bool shouldDropFilesWhenDraggedExternally (const SourceDetails&, juce::StringArray&, bool&) override { return false; }

    // Tests and the page's own children.
    VekLibraryList& GetProjectList() { return *projectList; }
    VekLibraryList& GetBankList() { return *bankList; }
    VekLibraryList& GetPatternList() { return *patternList; }
    VekLibraryListDropTarget& GetBankEditList() { return *bankEditList; }
    VekLibraryListDropTarget& GetPatternEditList() { return *patternEditList; }
    // The index must be 0 to 15, as for the other icon and radio getters: std::array's operator[]
    // does no range check, and the cast turns -1 into a huge index.
    VekLibraryIcon& GetLibraryIcon (int i) { return *libraryIcons[static_cast<size_t> (i)]; }
    VekLibraryIcon& GetCurrentIcon (int i) { return *currentIcons[static_cast<size_t> (i)]; }
    VekLibraryIcon& GetLibraryKitIcon() { return *libraryKit; }
    VekLibraryIcon& GetCurrentKitIcon() { return *currentKit; }
    juce::ToggleButton& GetLibraryRadio (int i) { return *libraryRadios[static_cast<size_t> (i)]; }
    juce::ToggleButton& GetCurrentRadio (int i) { return *currentRadios[static_cast<size_t> (i)]; }
    Vek3ColorsColorLabel& GetLibraryKitLabel() { return *libraryKitLabel; }
    Vek3ColorsColorLabel& GetCurrentKitLabel() { return *currentKitLabel; }
    Vek3ColorsColorLabel& GetLibraryInstrumentLabel() { return *libraryInstrumentLabel; }
    Vek3ColorsColorLabel& GetCurrentInstrumentLabel() { return *currentInstrumentLabel; }
    VekLabelProject& GetProjectNameLabel() { return *projectName; }
    VekLabelEdit& GetStatusLabel() { return *statusLabel; }
    juce::Label& GetAuthorLabel() { return *authorName; }
    juce::Label& GetKitNameEditLabel() { return *kitNameEdit; }
    juce::ToggleButton& GetUserToggle() { return *userToggle; }
    juce::ToggleButton& GetFactoryToggle() { return *factoryToggle; }
    juce::ComboBox& GetStyleCombo() { return *styleCombo; }
    juce::ComboBox& GetBankCombo() { return *bankCombo; }
    juce::TextEditor& GetNewStyleEditor() { return *newStyleEditor; }
    juce::TextEditor& GetNewBankEditor() { return *newBankEditor; }
    juce::Button& GetButton (const juce::String& inName);
    AlertRenderingAudio& GetRenderOverlay() { return *renderOverlay; }
    VekDeletePanel& GetDeletePanel() { return *deletePanel; }
    // Returns a pointer, unlike the neighbouring getters, because the panel may not exist; test
    // for null before use.
    VekSaveAsPanel* GetSaveAsPanel() { return saveAsPanel.get(); }
    CoverFlowComponent& GetCoverFlow() { return *coverFlow; }
    juce::Component& GetDetails() { return details; }
    CorvanePreset* GetLibraryProject() const { return libraryProject; }
    CorvanePreset* GetCurrentProject() const { return currentProject; }
    int GetEditBank() const { return editBank; }
    // The running timer decides, not blinkKind, which starts at 0 and would read as a blinking
    // pattern on a fresh page. With timer 0 running and blinkKind 3 this gives 3 (bank); with the
    // timer stopped it gives -1.
    int GetBlinkKind() const { return isTimerRunning (0) ? blinkKind : -1; }
    // This and the next two getters return the stored row whether or not the timer runs, so ask
    // GetBlinkKind first to know if the row is blinking now.
    int GetBlinkBankRow() const { return blinkBank; }
    int GetBlinkPatternRow() const { return blinkPattern; }
    int GetBlinkInstrumentRow() const { return blinkInstrument; }
    bool IsAuthorImageDimmed() const { return authorDim; }
    float GetLoadProgress() const { return loadProgress; }

private:
    // Tells the status line how far an export or import job is, from the
    // job's own thread. It lives as long as the job that holds it, so a page
    // closed during the job is never called; the page detaches it first.
    class JobProgress : public CorvaneProgressListener
    {
    public:
        JobProgress (ZuGuiInterface* inGui, const juce::String& inText) : gui (inGui), text (inText) {}
        void SetProgress (float inFraction) override;
        void Detach();

    private:
        // Guards gui, which the job's thread uses while the page may be detaching. Detach has to
        // hold it while clearing the pointer, so that a progress call already under way ends
        // before the page goes on closing.
        juce::CriticalSection guard;
        ZuGuiInterface* gui = nullptr;
        // Const and set in the constructor, so the job's thread can read it without the guard.
        const juce::String text;
    };
    // The object is shared between the job and the page: the job's reference keeps it alive after
    // the page has closed, and the page's entry in jobProgress lets it reach the object to detach
    // it.
    std::shared_ptr<JobProgress> StartJobProgress (const juce::String& inText);
    void StartBlink (int inKind);
    void StopBlink();
    // Does nothing when the cover flow is already off, so handlers can call it freely without
    // setting off another layout change.
    void HideCoverFlow() { if (coverFlowMode) ShowCoverFlow (false); }
    void SelectCurrentProject();
    void RefreshPatternNames (bool inEdit);
    // After a render: the status label says where the file went.
    void TellWhereRendered (const juce::String& inFile, bool inDragged);
    juce::String RenderedStatusText() const;
    static juce::String KitWord (const juce::String& inKit);
    void PlaceKitNameEdit();
    void ShowLibraryKit();
    void ShowLibraryInstrumentName();
    void ShowCurrentInstrumentName();
    void ShowProjectDetails();
    void FillCombo (juce::ComboBox& ioCombo, const juce::String& inKey, const juce::String& inNewItem);
    void FillCovers (bool inShowCurrent);
    juce::String GetCurrentKitGenerators();
    juce::String GetLibraryKitGenerators() const;
    bool IsListed (const CorvanePreset* inPreset) const;
    bool IsSoundDesigner();
    size_t RegisteredProjectCount() const;
    // A null preset, a missing attribute and any value other than "User" all give false, so false
    // does not prove that the project is a factory one.
    bool IsUser (const CorvanePreset* inPreset) const { return inPreset != nullptr && inPreset->GetAttribute ("Fact_User") == "User"; }
    // The values of an initializer_list live only until the calling expression ends. An action
    // that is carried out later has to copy them, not keep the list.
    void PostLibraryAction (std::initializer_list<int> inInts, bool inWithFilterManager, bool inNow);
    void PostRender (const juce::StringArray& inFiles, int inBank, int inPattern, int inDrag);
    void RunExternalDrag (const juce::StringArray& inFiles);
    void EndDragRender (bool inFinished);
    juce::String UniqueSibling (const juce::String& inPath) const;
    PatternStore* Store() const;
    bool IsPatternModified (int inBank, int inPattern) const;
    void ClearPatternModified (int inBank, int inPattern);
    void ReportFailure (const juce::String& inWhat);

    ZuGuiInterface* gui = nullptr;
    VekPresetFilterManager* filterManager = nullptr;
    VekPatternRecallInfoReader* patterns = nullptr;
    VekUIEventManager* commands = nullptr;
    AuthorImageCache authorImages;

    CorvanePreset* currentProject = nullptr;
    // A string of its own beside the raw pointer, so the project can still be compared by id
    // without reading the preset. GetSelectedProjectId, in contrast, returns an int.
    juce::String currentProjectId;
    CorvanePreset* libraryProject = nullptr;
    juce::StringArray projectNames;
    // Indexing a juce::Array out of range gives 0 instead of failing, so check the row first if a
    // missing project must not be taken for id 0.
    juce::Array<int> projectIds;
    juce::StringArray patternRowNames;
    // The position is the bank number: 0 is "A" and 3 is "D". JUCE returns an empty string for an
    // index outside 0 to 3.
    const juce::StringArray bankLetters { "A", "B", "C", "D" };
    int editBank = 0;
    int selectedLibraryInstrument = 0, selectedCurrentInstrument = 0;
    // The page starts in cover flow mode, so the first HideCoverFlow does call ShowCoverFlow
    // (false).
    bool coverFlowMode = true, coversWanted = false;
    // -1 means no row, as 0 is a valid first row.
    int blinkKind = 0, blinkBank = -1, blinkPattern = -1, blinkInstrument = -1, blinkElapsed = 0;
    bool blinkPhase = false, authorDim = false;
    float loadProgress = -1.0f;
    std::map<int, juce::String> renderedPatterns;
    std::map<int, juce::String> renderedBanks;
    // Both start at -1, since 0 would name a real bank.
    int pendingPatternKey = -1, pendingBank = -1;
    juce::StringArray pendingFiles;
    bool dragRender = false;
    // The last render's file: the status label names it (its tooltip the path).
    juce::String lastRenderedFile;
    juce::String lastImportLocation;
    juce::Image authorImage;
    std::vector<std::shared_ptr<JobProgress>> jobProgress;
    // A juce::CriticalSection is re-entrant, so a method that holds it can call another that takes
    // it again. That does not relax the order against the preset lock.
    juce::CriticalSection lock;

    // Declared ahead of the widgets, so it is destroyed after them; a widget placed inside it can
    // still detach itself from a living parent.
    juce::Component details;
    std::unique_ptr<VekLibraryList> projectList, bankList, patternList;
    std::unique_ptr<VekLibraryListDropTarget> bankEditList, patternEditList;
    std::unique_ptr<CoverFlowComponent> coverFlow;
    std::array<std::unique_ptr<VekLibraryIconSource>, 16> libraryIcons;
    std::array<std::unique_ptr<VekLibraryIconDropTarget>, 16> currentIcons;
    std::array<std::unique_ptr<juce::ToggleButton>, 16> libraryRadios, currentRadios;
    std::unique_ptr<VekLibraryIconSource> libraryKit;
    std::unique_ptr<VekLibraryIconDropTarget> currentKit;
    std::unique_ptr<Vek3ColorsColorLabel> libraryKitLabel, currentKitLabel, libraryInstrumentLabel, currentInstrumentLabel;
    std::unique_ptr<juce::Label> kitNameEdit, byLabel, authorName, factLabel, vemaLabel, userLabel, factoryLabel;
    std::unique_ptr<VekLabelProject> projectName;
    std::unique_ptr<VekLabelEdit> statusLabel;
    std::unique_ptr<juce::ToggleButton> userToggle, factoryToggle, factToggle, vemaToggle;
    std::unique_ptr<juce::ComboBox> styleCombo, bankCombo;
    std::unique_ptr<juce::TextEditor> newStyleEditor, newBankEditor;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    std::unique_ptr<VekSaveAsPanel> saveAsPanel;
    std::unique_ptr<VekDeletePanel> deletePanel;
    std::unique_ptr<AlertRenderingAudio> renderOverlay;
    juce::Image upperBackground, lowerBackground;
    // Kept apart from id 0, which GetBlinkKind reads as the blink timer; sharing that id would
    // make a pending retry look like a blinking row.
    static constexpr int kRetryTimer = 2;
    std::vector<int> retryEvents;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
    // Members are destroyed in reverse order of declaration, so this subscription ends first and
    // the parameter one next. A widget or cache declared below this line would be gone while
    // callbacks could still reach it; add new members above the subscriptions.
    GuiMessageSubscription messageSubscription;
};

} // namespace CORVANE_ZELKO_NUVO
