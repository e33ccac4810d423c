#pragma once
// The browser window: a project, a kit, an instrument or a sample file to
// load, in four tabs under a tab selector, with "Open" and "Cancel". The
// command layer opens it (its window factory) and closes it; the jog wheel
// reaches it through HandleControllerInput. Confirming loads the chosen
// item through the command layer and then asks the layer to close the
// window. Its position and each tab's state are kept between openings in
// the settings file "sample_browser.prefs".
//
// Thread contract: message thread only.

#include "gui/browser/vek_browser_listener.h"
#include "gui/browser/vek_browser_selector.h"
#include "gui/browser/vek_instrument_browser.h"
#include "gui/browser/vek_project_browser.h"
#include "gui/browser/vek_sample_browser.h"
#include "gui/editor/vek_sample_preview_host.h"
#include "gui/toolkit/wheel_handler.h"

#include <functional>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class VekUIEventManager;
class VekPresetFilterManager;
class SettingsPropertiesFile;

struct VekBrowserWindowServices
{
    VekUIEventManager* commands = nullptr;
    VekPresetFilterManager* filterManager0 = nullptr; // the project that plays, and the project list
    VekPresetFilterManager* filterManager1 = nullptr; // the instrument list
    // The processor's preview source for the disk tab's panel.
    VekSamplePreviewHost::PreviewEngine previewEngine;
    // The settings file (the settings folder's "sample_browser.prefs" when empty).
    juce::File settingsFile;
    // A project's author image (none shown when empty).
    std::function<juce::Image (CorvanePreset*)> authorImage;
    // Title, text (the product's message box when empty).
    std::function<void (const juce::String&, const juce::String&)> alert;
};

class VekBrowserWindow : public juce::ResizableWindow, public WheelBrowserWindow, public juce::Button::Listener
{
public:
    static constexpr int kDefaultWidth = 800, kDefaultHeight = 720;

    class ContentComponent : public juce::Component,
                             public juce::FileBrowserListener,
                             public VekBrowserSelectorListener,
                             public VekBrowserListener,
                             public juce::MultiTimer
    {
    public:
        ContentComponent (VekBrowserWindow& inWindow, const VekBrowserWindowServices& inServices, int inTab);
        ~ContentComponent() override;

        void SelectTab (int inTab);
        void HandleControllerInput (int inParameterId, float inValue);

        void TabChanged (int inTab) override;
        void CancelRequested() override { cancelButton.triggerClick(); }
        void OpenItem (int inRow) override;
        void ItemSelected (int inRow, const juce::String& inName, bool inUserAction) override;
        void PresetInfoChanged (CorvanePreset* inPreset, int inTab) override;

        void selectionChanged() override {}
        void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
        void fileDoubleClicked (const juce::File&) override { openButton.triggerClick(); }
        void browserRootChanged (const juce::File&) override {}

        void timerCallback (int inTimerId) override;
        void resized() override;
        void paint (juce::Graphics&) override;

        VekBrowserSelector& GetSelector() { return selector; }
        VekProjectBrowserComponent& GetProjectBrowser() { return *projectBrowser; }
        VekInstrumentBrowserComponent& GetInstrumentBrowser() { return *instrumentBrowser; }
        VekSampleBrowserComponent& GetSampleBrowser() { return *sampleBrowser; }
        AudioSamplePreviewComponent& GetSamplePreview() { return *samplePreview; }
        juce::TextButton& GetOpenButton() { return openButton; }
        juce::TextButton& GetCancelButton() { return cancelButton; }
        int GetCurrentTab() const { return currentTab; }
        int GetChosenItem() const { return chosenItem; }
        bool IsJogToBrowser() const { return jogToBrowser; }
        SettingsPropertiesFile* GetSettings() { return settings.get(); }

        // The instrument tab's delayed load: starts the waiting one now.
        void FinishPendingLoad();

    private:
        friend class VekBrowserWindow;
        void LoadInstrumentFromBrowser (int inRow);
        bool Shift();

        VekBrowserWindow& window;
        VekBrowserWindowServices services;
        std::unique_ptr<SettingsPropertiesFile> settings;
        VekInstrumentBrowserActions instrumentActions;
        std::unique_ptr<VekSamplePreviewHost> previewHost;
        std::unique_ptr<AudioSamplePreviewComponent> samplePreview;
        VekBrowserSelector selector;
        std::unique_ptr<VekSampleBrowserComponent> sampleBrowser;
        std::unique_ptr<VekInstrumentBrowserComponent> instrumentBrowser;
        std::unique_ptr<VekProjectBrowserComponent> projectBrowser;
        juce::TextButton cancelButton { "Cancel" }, openButton { "Open" };
        juce::String title;
        int currentTab = 0;
        int chosenItem = -1;
        juce::String chosenName;
        bool timerFlags[3] = { false, false, false };
        CorvanePreset* shownPreset = nullptr;
        bool jogToBrowser = true;
        // The library row a delayed load last put into the target slot, and
        // the slot; -1 while none did in this opening.
        int previewedItem = -1, previewTarget = -1;
        int finishRetries = 0;
        int previewLoads = 0; // delayed loads made in this opening
    };

    VekBrowserWindow (const juce::String& inTitle, const VekBrowserWindowServices& inServices, int inMode, int inTab);
    ~VekBrowserWindow() override;

    // Places the window (a stored position wins; 0 sizes mean 800 x 720, x
    // below 0 centres it), restores the tabs' state and shows it.
    void Show (int inX, int inY, int inWidth, int inHeight);

    void HandleControllerInput (int inParameterId, float inValue) override { content->HandleControllerInput (inParameterId, inValue); }
    void buttonClicked (juce::Button*) override;
    void userTriedToCloseWindow() override { content->cancelButton.triggerClick(); }
    int getDesktopWindowStyleFlags() const override;

    int GetChosenItem() const { return content->GetChosenItem(); }
    juce::File GetChosenFile() const { return content->sampleBrowser->ForwardToFileList(); }
    int GetCurrentTab() const { return content->GetCurrentTab(); }
    ContentComponent& GetContent() { return *content; }
    // Whether the last opening ended with "Open"; -1 while open.
    int GetResult() const { return result; }

    // The saved browser state document (the tabs not filled in this opening
    // keep what was stored for them) and the window position, into the
    // settings file.
    void SaveState();

private:
    // The chosen item is loaded (or a previewed instrument put back), then
    // the command layer is asked to close the window.
    void Finish (bool inConfirmed);
    void RequestClose();

    VekBrowserWindowServices services;
    int mode;
    std::unique_ptr<ContentComponent> content;
    std::unique_ptr<juce::ResizableCornerComponent> corner;
    juce::ComponentBoundsConstrainer constrainer;
    int result = -1;
    bool stateSaved = false;
};

// The factory the command layer opens the window through.
std::unique_ptr<WheelBrowserWindow> MakeBrowserWindow (const VekBrowserWindowServices& inServices, int inMode, int inTab);

} // namespace CORVANE_ZELKO_NUVO
