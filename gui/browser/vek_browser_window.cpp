/*
 * Runs the browser window from opening to closing: its tab views, the controller input they
 * receive, delayed instrument previews, and the final load or its undoing. MakeBrowserWindow
 * builds the window and its content, then Show restores the stored state. A selected row is kept
 * in chosenItem; on the instrument tab it also loads itself after a pause. Open and Cancel,
 * however triggered, arrive in buttonClicked, which saves, hides and calls Finish. Finish may run
 * repeatedly on a timer while the command layer is busy, before RequestClose has the window
 * closed.
 */
#include "gui/browser/vek_browser_window.h"

#include "gui/browser/vek_browser_params.h"
#include "gui/editor/vek_preset_loader.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "store/settings_file.h"
#include "store/vek_preset_filter_manager.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kLongPressMs = 1000;
constexpr int kInstrumentLoadDelayMs = 500;
// Shared by busy instrument previews and by Finish; only Finish counts its tries against
// kRetryLimit.
constexpr int kRetryMs = 100;
constexpr int kRetryLimit = 100; // ten seconds of a busy command layer
// Ids 0 to 2 also index timerFlags, so their values matter; the finish timer keeps no flag.
enum ContentTimer { kTimer_SHIFT_HOLD = 0, kTimer_HOLD = 1, kTimer_INSTRUMENT_LOAD = 2, kTimer_FINISH = 3 };
} // namespace

// ---------------------------------------------------------------- content
VekBrowserWindow::ContentComponent::ContentComponent (VekBrowserWindow& inWindow, const VekBrowserWindowServices& inServices,
                                                      int inTab)
    : window (inWindow), services (inServices), selector (this, inServices.commands)
{
    title = window.getName();
    settings = OpenSettingsPropertiesFile (services.settingsFile != juce::File() ? services.settingsFile
                                                                                  : juce::File());
    if (settings == nullptr)
        settings = OpenSettingsPropertiesFile (juce::String ("sample_browser.prefs"));
    instrumentActions.loadInstrumentFromBrowser = [this] (int inRow) { LoadInstrumentFromBrowser (inRow); };
    instrumentActions.triggerInstrumentPreview = [this] {
        if (services.commands != nullptr)
            services.commands->PlayPadNote (CurrentInstrumentSlot (*services.commands));
    };
    instrumentActions.finishPendingLoad = [this] { FinishPendingLoad(); };

    addAndMakeVisible (selector);
    auto* commands = services.commands;
    if (commands != nullptr)
    {
        // The preview component borrows the host, and the sample browser below borrows the
        // component, so they are built in this order. Without a command layer both stay null.
        previewHost = std::make_unique<VekSamplePreviewHost> (*commands, services.previewEngine);
        samplePreview = std::make_unique<AudioSamplePreviewComponent> (previewHost.get(), CurrentInstrumentSlot (*commands));
    }
    auto alert = services.alert;
    if (! alert)
        alert = [] (const juce::String& inTitle, const juce::String& inText) { ShowAlertOk (0, inTitle, inText); };
    sampleBrowser = std::make_unique<VekSampleBrowserComponent> (
        samplePreview.get(), this, commands,
        [commands] (const juce::File& inFile) {
            if (commands != nullptr)
                commands->LoadPreviewSampleIntoInstrument (inFile.getFullPathName());
        },
        alert);
    addChildComponent (*sampleBrowser);
    instrumentBrowser = std::make_unique<VekInstrumentBrowserComponent> (
        services.filterManager1, commands, this, &instrumentActions,
        [fm = services.filterManager0] { return fm != nullptr ? fm->GetCurrentPreset() : nullptr; });
    addChildComponent (*instrumentBrowser);
    projectBrowser = std::make_unique<VekProjectBrowserComponent> (services.filterManager0, commands, this, services.authorImage);
    addChildComponent (*projectBrowser);
    // The keys click the buttons, so Escape and Return take the same way through buttonClicked as
    // the mouse.
    cancelButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    openButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (openButton);
    // Set before SelectTab so that TabChanged sees no change away from tab 2 and releases no
    // target instrument. All three views must exist by now, since TabChanged shows and hides them.
    currentTab = inTab;
    SelectTab (inTab);
}

VekBrowserWindow::ContentComponent::~ContentComponent()
{
    // Timers stop first, as their callbacks reach into the members torn down below. Those then go
    // in reverse order of construction, each before the object it borrows.
    stopTimer (kTimer_SHIFT_HOLD);
    stopTimer (kTimer_HOLD);
    stopTimer (kTimer_INSTRUMENT_LOAD);
    stopTimer (kTimer_FINISH);
    projectBrowser.reset();
    instrumentBrowser.reset();
    sampleBrowser.reset();
    samplePreview.reset();
    previewHost.reset();
}

void VekBrowserWindow::ContentComponent::SelectTab (int inTab)
{
    selector.SetSelectedTab (inTab);
    TabChanged (inTab);
}

// Tabs 0 and 1 share the project view. A tab outside 0 to 3 leaves the views and currentTab alone,
// but the jog still goes back from the tab buttons to the view.
void VekBrowserWindow::ContentComponent::TabChanged (int inTab)
{
    if (currentTab == 2 && inTab != 2)
        instrumentBrowser->ReleaseTargetInstrument();
    if (inTab >= 0 && inTab <= 3)
    {
        sampleBrowser->setVisible (inTab == 3);
        instrumentBrowser->setVisible (inTab == 2);
        projectBrowser->setVisible (inTab <= 1);
        currentTab = inTab;
    }
    jogToBrowser = true;
}

bool VekBrowserWindow::ContentComponent::Shift()
{
    return services.commands != nullptr && services.commands->GetParameter (kParam_PadMode) == 1.0f;
}

// Routes one controller change to the shown view or, once a long hold has moved the jog there, to
// the tab buttons. Choosing a tab sends the jog back to the view through TabChanged.
void VekBrowserWindow::ContentComponent::HandleControllerInput (int inParameterId, float inValue)
{
    // Any input ends a running hold, so a long press counts only if nothing else arrives for
    // kLongPressMs. A press at 0 ms and a turn at 400 ms leave the flag false: the turn is dropped
    // and the release still acts as a short press.
    stopTimer (kTimer_SHIFT_HOLD);
    stopTimer (kTimer_HOLD);
    const bool shift = Shift();
    switch (inParameterId)
    {
        // Goes to the instrument and disk views even while the jog is walking the tab buttons, and
        // never on to the selector.
        case kParam_CurrentInstrument:
            if (currentTab == 2)
                instrumentBrowser->HandleParameterChange (inParameterId, inValue);
            else if (currentTab == 3)
                sampleBrowser->HandleParameterChange (inParameterId, inValue);
            return;
        case kParam_JogTurn:
            if (services.commands != nullptr && services.commands->GetParameter (kParam_JogPress) != 0.0f)
            {
                // Turned while held: after a long hold the turns walk the tabs.
                if (timerFlags[kTimer_HOLD])
                {
                    jogToBrowser = false;
                    selector.HandleParameterChange (inParameterId, inValue);
                }
                return;
            }
            break;
        case kParam_JogPress:
        {
            // Shift picks which hold is timed: with shift the timer cancels the window, without it
            // the timer only raises the flag that lets turns walk the tabs.
            const int flag = shift ? kTimer_SHIFT_HOLD : kTimer_HOLD;
            if (inValue == 1.0f)
            {
                timerFlags[flag] = false;
                startTimer (flag, kLongPressMs);
            }
            else if (timerFlags[flag])
            {
                return; // the release that ends a long press
            }
            break;
        }
        // Choosing the tab that is already shown works as Cancel; another tab is opened. Clicks on
        // the tab buttons arrive here too, through the parameter they write.
        case kParam_BrowserTab:
            if (static_cast<int> (inValue) != currentTab)
                SelectTab (static_cast<int> (inValue));
            else
                cancelButton.triggerClick();
            return;
        default:
            break;
    }
    if (jogToBrowser)
    {
        if (currentTab <= 1)
            projectBrowser->HandleParameterChange (inParameterId, inValue);
        else if (currentTab == 2)
            instrumentBrowser->HandleParameterChange (inParameterId, inValue);
        else
            sampleBrowser->HandleParameterChange (inParameterId, inValue);
    }
    else if (! shift)
    {
        selector.HandleParameterChange (inParameterId, inValue);
    }
}

// The row must be stored before the click, because Finish reads chosenItem and gets no row of its
// own.
void VekBrowserWindow::ContentComponent::OpenItem (int inRow)
{
    chosenItem = inRow;
    openButton.triggerClick();
}

// Keeps the row for Finish and shows its details. On the instrument tab it also aims the target
// box at the row and, for a user's choice, starts the delayed preview load.
void VekBrowserWindow::ContentComponent::ItemSelected (int inRow, const juce::String& inName, bool inUserAction)
{
    chosenItem = inRow;
    CorvanePreset* preset = nullptr;
    if (currentTab <= 1)
    {
        preset = services.filterManager0 != nullptr ? services.filterManager0->GetPreset (inRow) : nullptr;
    }
    else if (currentTab == 2)
    {
        chosenName = inName;
        timerFlags[kTimer_INSTRUMENT_LOAD] = false;
        // Each new choice restarts the delay, so quick browsing loads only the last row: rows 4, 5
        // and 6 chosen 200 ms apart give one load, of row 6, 500 ms after it was chosen.
        if (inUserAction)
            startTimer (kTimer_INSTRUMENT_LOAD, kInstrumentLoadDelayMs);
        instrumentBrowser->SetTargetInstrument (inRow, inName,
                                                services.filterManager1 != nullptr ? services.filterManager1->GetInstrumentIndex (inRow) : -1);
        preset = services.filterManager1 != nullptr ? services.filterManager1->GetPreset (inRow) : nullptr;
    }
    // The cast also stops a null preset, which is what the disk tab and a missing filter manager
    // leave here.
    if (dynamic_cast<VekPreset*> (preset) != nullptr)
        PresetInfoChanged (preset, currentTab);
}

void VekBrowserWindow::ContentComponent::PresetInfoChanged (CorvanePreset* inPreset, int inTab)
{
    shownPreset = inPreset;
    // Details meant for tab 0 are also accepted while tab 1 is shown, since both use the project
    // view. Other reports for a tab not shown are dropped, though shownPreset has already been
    // updated.
    if (inTab != currentTab && ! (inTab == 0 && currentTab == 1))
        return;
    if (currentTab <= 1)
        projectBrowser->ShowPresetInfo (inPreset);
    else if (currentTab == 2)
        instrumentBrowser->SetCurrentPreset (inPreset);
}

// Loads the row's instrument into the current slot as a preview. The previewed row, its target and
// the count of loads are recorded only when the load is accepted, because Finish relies on them to
// skip a repeated load or to undo the previews.
void VekBrowserWindow::ContentComponent::LoadInstrumentFromBrowser (int inRow)
{
    auto* commands = services.commands;
    auto* library = services.filterManager1;
    if (commands == nullptr || library == nullptr || services.filterManager0 == nullptr)
        return;
    CorvanePreset* source = library->GetPreset (inRow);
    const int sourceSlot = library->GetInstrumentIndex (inRow);
    const int target = CurrentInstrumentSlot (*commands);
    // Already there (the target box and the current instrument both ask
    // when the box picks a slot).
    if (source == nullptr || sourceSlot < 0 || (inRow == previewedItem && target == previewTarget))
        return;
    // The project as it was before the first preview, to put back on Cancel.
    services.filterManager0->BeginPreview();
    const bool heard = commands->GetParameter (kParam_InstrumentAutoPreview) != 0.0f;
    if (commands->LoadInstrument (VekUIEventManager::kInstrumentLoad_FROM_PROJECT, source, sourceSlot, target, heard))
    {
        previewedItem = inRow;
        previewTarget = target;
        ++previewLoads;
    }
    else if (commands->IsBusy() || commands->GetLoader() != nullptr)
    {
        // The retry goes through timerCallback, which loads the row chosen by then, not
        // necessarily inRow.
        startTimer (kTimer_INSTRUMENT_LOAD, kRetryMs); // the load before it is still under way
    }
}

// Runs a waiting preview load at once instead of letting its delay pass; with none waiting it does
// nothing. If the command layer is busy, the load starts the timer again and so is still pending
// on return.
void VekBrowserWindow::ContentComponent::FinishPendingLoad()
{
    if (! isTimerRunning (kTimer_INSTRUMENT_LOAD))
        return;
    stopTimer (kTimer_INSTRUMENT_LOAD);
    timerCallback (kTimer_INSTRUMENT_LOAD);
}

void VekBrowserWindow::ContentComponent::timerCallback (int inTimerId)
{
    // MultiTimer repeats until stopped, so this makes each timer fire once. It has to come before
    // the switch, where a busy load or Finish may start the same timer again.
    stopTimer (inTimerId);
    if (inTimerId >= 0 && inTimerId < 3)
        timerFlags[inTimerId] = true;
    switch (inTimerId)
    {
        case kTimer_SHIFT_HOLD:
            // Shift is read again because it may have been let go during the hold.
            if (Shift())
                cancelButton.triggerClick();
            break;
        case kTimer_INSTRUMENT_LOAD:
            if (chosenItem >= 0)
                LoadInstrumentFromBrowser (chosenItem);
            break;
        case kTimer_FINISH:
            // A retry of Finish: buttonClicked has already stored the choice in result, so the
            // same answer is passed again.
            window.Finish (window.result == 1);
            break;
        default:
            break;
    }
}

void VekBrowserWindow::ContentComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    selector.setBounds (0, 26, w, 40);
    for (juce::Component* tab : { static_cast<juce::Component*> (projectBrowser.get()),
                                  static_cast<juce::Component*> (instrumentBrowser.get()),
                                  static_cast<juce::Component*> (sampleBrowser.get()) })
        tab->setBounds (0, 80, w, h - 80);
    // The views reach down to the bottom edge, and these buttons, added after them, lie on top. At
    // a width of 800 they cover x 610 to 695 and 705 to 790.
    openButton.setBounds (w * 3 / 4 + 10, h - 40, 85, 26);
    cancelButton.setBounds (w * 3 / 4 + 105, h - 40, 85, 26);
}

void VekBrowserWindow::ContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (PaletteColour (Palette::browserGroundColourId));
    g.setColour (BrowserColours::kRowText);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<int> (0, 0, getWidth(), 26), juce::Justification::centred, true);
}

// ---------------------------------------------------------------- window
VekBrowserWindow::VekBrowserWindow (const juce::String& inTitle, const VekBrowserWindowServices& inServices, int inMode,
                                    int inTab)
    : juce::ResizableWindow (inTitle, PaletteColour (Palette::browserGroundColourId), false), services (inServices), mode (inMode)
{
    setUsingNativeTitleBar (true);
    content = std::make_unique<ContentComponent> (*this, services, inTab);
    // The window only borrows the content, which the content member owns; false keeps the window
    // from taking its size from it.
    setContentNonOwned (content.get(), false);
    content->openButton.addListener (this);
    content->cancelButton.addListener (this);
    constrainer.setSizeLimits (800, 720, 1200, 1000);
    setConstrainer (&constrainer);
    setResizable (true, true);
    setSize (kDefaultWidth, kDefaultHeight);
    // The base constructor was told not to do this, since a virtual call made there would miss
    // this class's style flags.
    addToDesktop (getDesktopWindowStyleFlags());
}

VekBrowserWindow::~VekBrowserWindow()
{
    // Closed from outside (the editor went, another opening): the state is kept all the same.
    if (! stateSaved)
        SaveState();
    // The listeners and the window's borrowed pointer are removed while the content still exists;
    // only then is it deleted.
    content->openButton.removeListener (this);
    content->cancelButton.removeListener (this);
    clearContentComponent();
    content.reset();
    setLookAndFeel (nullptr);
}

int VekBrowserWindow::getDesktopWindowStyleFlags() const
{
    return juce::ResizableWindow::getDesktopWindowStyleFlags() | juce::ComponentPeer::windowHasCloseButton
           | juce::ComponentPeer::windowHasTitleBar;
}

// A stored position wins over the arguments. Otherwise a negative inX centres the window and a
// size of zero or less takes the default, so -1, -1, 0, 0 gives a centred window of default size.
void VekBrowserWindow::Show (int inX, int inY, int inWidth, int inHeight)
{
    auto* settings = content->GetSettings();
    bool placed = false;
    if (settings != nullptr)
        if (auto position = settings->getXmlValue ("Window position"))
            if (position->hasTagName ("last_window_position") && position->getStringAttribute ("position").isNotEmpty())
                placed = restoreWindowStateFromString (position->getStringAttribute ("position"));
    if (! placed)
    {
        const int width = inWidth > 0 ? inWidth : kDefaultWidth;
        const int height = inHeight > 0 ? inHeight : kDefaultHeight;
        if (inX < 0)
            centreWithSize (width, height);
        else
            setBounds (inX, inY, width, height);
    }
    std::unique_ptr<juce::XmlElement> state = settings != nullptr ? settings->getXmlValue ("Browser Properties") : nullptr;
    if (state != nullptr && ! state->hasTagName ("all_browser_properties"))
        state.reset();
    // Each view is restored before the window appears, and gets null when nothing usable was
    // stored.
    content->sampleBrowser->RestoreStateXml (state.get());
    content->instrumentBrowser->RestoreStateXml (state.get());
    content->projectBrowser->RestoreStateXml (state.get());
    setVisible (true);
    toFront (true);
}

void VekBrowserWindow::SaveState()
{
    auto* settings = content->GetSettings();
    if (settings == nullptr)
        return;
    // Tells the destructor that the state is already kept, so a normal close writes it once.
    stateSaved = true;
    const auto stored = settings->getXmlValue ("Browser Properties");
    // Copies a view's previously stored element, for a view that was not loaded this time. If only
    // the project view was loaded, the old instrument_properties are written back instead of being
    // lost. It must be a copy: stored still owns the original, and addChildElement takes ownership
    // of what it is given.
    auto keep = [&stored] (const char* inName) -> juce::XmlElement* {
        const auto* child = stored != nullptr ? stored->getChildByName (inName) : nullptr;
        return child != nullptr ? new juce::XmlElement (*child) : nullptr;
    };
    juce::XmlElement document ("all_browser_properties");
    document.addChildElement (content->sampleBrowser->CreateStateXml().release());
    auto* instrument = content->instrumentBrowser->IsLoaded() ? content->instrumentBrowser->CreateStateXml().release()
                                                              : keep ("instrument_properties");
    if (instrument != nullptr)
        document.addChildElement (instrument);
    auto* project = content->projectBrowser->IsLoaded() ? content->projectBrowser->CreateStateXml().release()
                                                        : keep ("project_properties");
    if (project != nullptr)
        document.addChildElement (project);
    settings->setValue ("Browser Properties", &document);
    juce::XmlElement position ("last_window_position");
    position.setAttribute ("position", getWindowStateAsString());
    settings->setValue ("Window position", &position);
    settings->save();
}

// Accepts the first Open or Cancel only. result goes from -1 to 1 for Open or 0 for Cancel, and
// stays set while Finish waits and retries.
void VekBrowserWindow::buttonClicked (juce::Button* inButton)
{
    const bool open = inButton == &content->openButton;
    if (! open && inButton != &content->cancelButton)
        return;
    if (result != -1)
        return; // already closing
    if (services.commands != nullptr)
        SetBrowserParameter (*services.commands, kParam_BrowserOpenMode, 1.0f);
    result = open ? 1 : 0;
    // Saved while the views still hold the user's state, then hidden at once, so a wait in Finish
    // happens out of sight.
    SaveState();
    setVisible (false);
    Finish (open);
}

// Carries out the choice for the current tab, then asks to be closed. Every early return after a
// successful retryLater means that the timer will call again from the top, so nothing before such
// a return may be harmful to repeat.
void VekBrowserWindow::Finish (bool inConfirmed)
{
    auto* commands = services.commands;
    if (commands == nullptr)
        return;
    auto& c = *content;
    // A load still under way finishes first; the next is tried again shortly.
    auto retryLater = [&c] {
        // Once the limit is passed the answer is false, and the caller goes on to close instead of
        // waiting longer.
        if (++c.finishRetries > kRetryLimit)
            return false;
        c.startTimer (kTimer_FINISH, kRetryMs);
        return true;
    };
    const int tab = c.currentTab;
    const int item = c.chosenItem;
    if (tab <= 1 && inConfirmed && item >= 0 && services.filterManager0 != nullptr)
    {
        CorvanePreset* preset = services.filterManager0->GetPreset (item);
        const bool started = preset != nullptr && (tab == 0 ? commands->LoadProject (preset) : commands->LoadKit (preset, false));
        // Only a busy command layer is worth another try; a load refused for other reasons just
        // lets the window close.
        if (! started && preset != nullptr && commands->IsBusy() && retryLater())
            return;
    }
    else if (tab == 2)
    {
        // A delayed preview must not start between the retries or after the decision.
        c.stopTimer (kTimer_INSTRUMENT_LOAD);
        auto* library = services.filterManager1;
        // If the chosen row is the one last previewed, it is already loaded, and confirming simply
        // keeps it.
        if (inConfirmed && item >= 0 && item != c.previewedItem && library != nullptr)
        {
            CorvanePreset* source = library->GetPreset (item);
            const int sourceSlot = library->GetInstrumentIndex (item);
            if (source != nullptr && sourceSlot >= 0
                && ! commands->LoadInstrument (VekUIEventManager::kInstrumentLoad_FROM_PROJECT, source, sourceSlot,
                                               CurrentInstrumentSlot (*commands))
                && (commands->IsBusy() || commands->GetLoader() != nullptr) && retryLater())
                return;
        }
        else if (! inConfirmed && c.previewLoads > 0)
        {
            // Cancel puts back what the previews replaced: each preview load
            // is one undo step, which brings back the slot's program, its
            // samples and its values exactly. Only our own steps are undone.
            if ((commands->IsBusy() || (commands->GetLoader() != nullptr && commands->GetLoader()->isThreadRunning()))
                && retryLater())
                return;
            // Stops at the first undo step with another description, at a failed undo, or when the
            // count reaches zero. With three preview loads but only two matching steps on top, two
            // are undone. Without an undo manager, the slot last previewed into is loaded again
            // from the project kept by BeginPreview.
            if (auto* undo = commands->GetUndoManager())
                while (c.previewLoads > 0 && undo->getUndoDescription() == "Load Instrument" && undo->undo())
                    --c.previewLoads;
            else if (services.filterManager0 != nullptr)
                if (CorvanePreset* before = services.filterManager0->GetPreset (-1))
                    commands->LoadInstrument (VekUIEventManager::kInstrumentLoad_FROM_PROJECT, before, c.previewTarget,
                                              c.previewTarget);
            c.previewLoads = 0;
            c.previewedItem = -1;
        }
    }
    else if (tab == 3)
    {
        // Runs on Cancel as well, before the chosen file is looked at. A folder or a file that has
        // since gone fails existsAsFile and loads nothing.
        commands->FlushPendingSamples();
        const juce::File file = GetChosenFile();
        if (inConfirmed && file.existsAsFile())
        {
            commands->SetSampleFolder (file.getParentDirectory().getFullPathName());
            commands->LoadSampleFile (file.getFullPathName());
        }
    }
    c.finishRetries = 0;
    if (c.samplePreview != nullptr)
        c.samplePreview->ClearFile();
    RequestClose();
}

// Closing waits for a later message because this runs inside the window's own button or timer
// callback.
void VekBrowserWindow::RequestClose()
{
    if (services.commands == nullptr)
        return;
    // By the time the message runs, the command layer or this window may be gone. The token
    // detects the first case; for the second, self is only compared with the current window and
    // never dereferenced, so a window opened since stays open.
    std::weak_ptr<VekUIEventManager*> alive = services.commands->GetAliveToken();
    WheelBrowserWindow* self = this;
    juce::MessageManager::callAsync ([alive, self] {
        if (auto token = alive.lock())
            if (auto* commands = *token; commands != nullptr && commands->GetBrowserWindow (false) == self)
                commands->CloseBrowserWindow();
    });
}

std::unique_ptr<WheelBrowserWindow> MakeBrowserWindow (const VekBrowserWindowServices& inServices, int inMode, int inTab)
{
    // Finish does not end the preview itself, so the project kept for an earlier window is let go
    // here, before the new window can begin its own.
    if (inServices.filterManager0 != nullptr)
        inServices.filterManager0->EndPreview();
    // The jog's push belongs to the window now, whatever mode opened it.
    if (inServices.commands != nullptr)
        SetBrowserParameter (*inServices.commands, kParam_BrowserOpenMode, 0.0f);
    auto window = std::make_unique<VekBrowserWindow> ("Please Select A File", inServices, inMode, inTab);
    if (auto* look = VekDialogLookAndFeel::GetInstance())
        window->setLookAndFeel (look);
    window->Show (-1, -1, 0, 0);
    return window;
}

} // namespace CORVANE_ZELKO_NUVO
