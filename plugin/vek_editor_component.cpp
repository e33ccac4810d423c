/*
 * Builds and runs the plug-in's editor window: a toolbar on top, the content view in a scrolling
 * viewport below it, and two pop-ups laid over both. The editor core links the parts: the
 * constructor creates it first, then hands it to the event dispatcher, the command layer, the
 * toolbar and the views, and the destructor undoes those links before the core goes. Changes come
 * back as parameter notices, which ParameterChanged turns into pop-ups, panel moves or a delayed
 * rebuild for another controller layout. Without a UI event manager, or when told not to render,
 * the window holds no core and only paints a message.
 */
#include "plugin/vek_editor_component.h"

#include "gui/editor/vek_pattern_file_helper.h"
#include "gui/editor/vek_toolbar_library.h"
#include "gui/editor/vek_undo_actions.h"
#include "gui/browser/vek_browser_views.h"
#include "gui/views/vek_page_views.h"
#include "gui/toolkit/embedded_art.h"
#include "gui/toolkit/toolbar.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/window_manager_atoms.h"
#include "services/vek_kernel_event_dispatcher.h"
#include "midi/midi_file_io.h"
#include "platform/dialogs/dialog_service.h"
#include "platform/system/system_folders.h"
#include "plugin/vek_audio_processor.h"
#include "store/settings_file.h"
#include "store/vek_preset_filter_manager.h"
#include "store/vek_preset_manager.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
// Used both for placing the viewport in resized() and for the window's height limit in
// UpdateSizeLimits; the two must agree, or the limit would no longer fit the content.
constexpr int kToolbarHeight = 30;
constexpr int kScrollBarThickness = 18;

// keyPressed compares these codes with the end of what was typed, so letters typed before a code
// do not spoil it: "abquex" still matches.
const juce::String kCodeSoundDesigner ("quex");
const juce::String kCodeAlternateLook ("vintremo");
const juce::String kCodeWhiteLook ("glimtodex");

// Gives an invalid image when the art has no entry of that name, which is why the paint methods
// ask isValid() before they draw or measure.
juce::Image ArtImage (const char* inName)
{
    int size = 0;
    const unsigned char* data = FindEmbeddedArt (inName, size);
    return data != nullptr ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
}

// The 12 point font is only a base for the case without a look-and-feel; its height is replaced by
// inHeight in either case.
juce::Font SkinFont (float inHeight)
{
    auto* lookAndFeel = VekLookAndFeel::GetInstance();
    return (lookAndFeel != nullptr ? lookAndFeel->GetSkinFont() : juce::Font (12.0f)).withHeight (inHeight);
}

// Through the checked writer: a short write keeps the old file and says so.
std::unique_ptr<SettingsPropertiesFile> OpenSettings (const juce::File& inFile)
{
    // Never gives null: when the settings cannot be opened, callers get an object without a file
    // behind it, so they can read defaults through it without a check of their own.
    auto settings = OpenSettingsPropertiesFile (inFile);
    return settings != nullptr ? std::move (settings)
                               : std::make_unique<SettingsPropertiesFile> (juce::File(), juce::PropertiesFile::Options());
}
} // namespace

// The subscription made in the constructor is built from this array. A new branch in
// ParameterChanged needs its id here as well, or its notice is not asked for.
const int VekEditorComponent::kParameterIds[] = { kParam_PadNoteMap, kParam_CopyEraseMode, kParam_ControllerPresent,
                                                  kParam_RenderProgress, kParam_PageRequest, kParam_ControllerLayout,
                                                  3096, 3097, 3098, 3099, 3100, 3101, 3102, 3103, 3104, 3105, 3106, 3107,
                                                  3108, 3109, 3110, 3111 };

//==============================================================================
HWConnectPopUp::HWConnectPopUp (VekEditorComponent& inEditor)
    : editor (inEditor), spinnerImage (ArtImage ("popup_spinner")), panelImage (ArtImage ("popup_panel"))
{
    setName ("HWConnectPopUp");
}

// An unknown state gives an empty string, so paint simply shows no state line.
juce::String HWConnectPopUp::GetStateText (int inState)
{
    switch (inState)
    {
        case kSucceeded: return "Connection Succeeded";
        case kFailed: return "Connection Failed";
        case kDisconnecting: return "Disconnecting...";
        case kConnecting: return "Connecting...";
        default: return {};
    }
}

// The timer's period has two meanings: while connecting it is the time between spinner steps, in
// the other states it is how long the message stays. Starting the timer again replaces the period
// that was running.
void HWConnectPopUp::Show (int inState, int inTimerMs)
{
    state = inState;
    setVisible (true);
    toFront (false);
    startTimer (inTimerMs);
    repaint();
}

void HWConnectPopUp::StartConnecting()
{
    spinner = 0;
    // The start time must be set before the timer runs, as each tick measures the timeout from it.
    startTime = juce::Time::getMillisecondCounter();
    Show (kConnecting, 40);
}

// While connecting, a tick turns the spinner and checks the timeout; in another state the first
// tick is the end of the message and hides the pop-up. The state itself is kept after hiding, so
// callers that ask for it must also ask whether the pop-up is visible.
void HWConnectPopUp::timerCallback()
{
    if (state == kConnecting)
    {
        ++spinner;
        repaint();
        // The unsigned difference stays right when the millisecond counter wraps: a start at
        // 0xFFFFFFF0 and a reading of 0x10 give 32 ms.
        if (juce::Time::getMillisecondCounter() - startTime >= static_cast<juce::uint32> (kConnectTimeoutMs))
        {
            // This switches the 40 ms ticks to a single wait of one second. The port warning is
            // only armed here and is raised once the failure message has gone.
            Show (kFailed, 1000);
            ArmPortWarning();
        }
        return;
    }
    stopTimer();
    setVisible (false);
    if (portWarningArmed)
    {
        // Cleared before the call, so one failure raises one warning.
        portWarningArmed = false;
        editor.WarnMidiPortConflict();
    }
}

void HWConnectPopUp::paint (juce::Graphics& g)
{
    g.fillAll (PaletteColour (Palette::darkInkColourId).withAlpha (0.1f));
    g.setColour (PaletteColour (Palette::lightInkColourId));
    if (panelImage.isValid())
        g.drawImageAt (panelImage, (getWidth() - panelImage.getWidth()) / 2, (getHeight() - panelImage.getHeight()) / 2);
    if (spinnerImage.isValid())
    {
        const float cx = static_cast<float> (getWidth()) / 2.0f, cy = static_cast<float> (getHeight()) / 2.0f;
        // The translation puts the image's centre on the pop-up's centre, and the rotation about
        // that same point keeps it there. At 0.0833 radians a step a full turn takes about 75
        // steps, or 3 seconds at 40 ms each.
        const auto transform = juce::AffineTransform::translation (cx - static_cast<float> (spinnerImage.getWidth()) / 2.0f,
                                                                   cy - static_cast<float> (spinnerImage.getHeight()) / 2.0f)
                                   .rotated (static_cast<float> (spinner) * 0.083333336f, cx, cy);
        g.drawImageTransformed (spinnerImage, transform);
    }
    g.setFont (SkinFont (30.0f));
    // Both texts are placed from the middle of the window. At a height of 710 the title's box
    // starts at y = 289 and the state's, below, at y = 386.
    g.drawText ("Zelko Controller", 0, (getHeight() - 122) / 2 - 5, getWidth(), 30, juce::Justification::centred);
    g.setFont (SkinFont (20.0f));
    g.drawText (GetStateText (state), 0, (getHeight() + 122) / 2 - 30, getWidth(), 30, juce::Justification::centred);
}

AudioRendererPopUp::AudioRendererPopUp() : panelImage (ArtImage ("popup_panel")) { setName ("AudioRendererPopUp"); }

void AudioRendererPopUp::paint (juce::Graphics& g)
{
    g.fillAll (PaletteColour (Palette::darkInkColourId).withAlpha (0.1f));
    // Without the panel image a width of 380 stands in, so the bar keeps a sensible length and
    // place.
    const int imageWidth = panelImage.isValid() ? panelImage.getWidth() : 380;
    if (panelImage.isValid())
    {
        g.setColour (PaletteColour (Palette::lightInkColourId));
        g.drawImageAt (panelImage, (getWidth() - imageWidth) / 2, (getHeight() - panelImage.getHeight()) / 2);
    }
    auto* lookAndFeel = VekLookAndFeel::GetInstance();
    const juce::Colour skin = lookAndFeel != nullptr ? lookAndFeel->GetSkinColour() : PaletteColour (Palette::skinFallbackColourId);
    g.setColour (skin.withAlpha (0.5f));
    // Progress is clamped to 0..1 and the bar is at least one pixel wide. With a panel 380 wide, a
    // progress of 0.5 gives 320 * 0.5 = 160 pixels.
    const float barWidth = juce::jmax (1.0f, static_cast<float> (imageWidth - 60) * juce::jlimit (0.0f, 1.0f, progress));
    // The bar starts 30 pixels inside the panel's left edge: in a window 920 wide with a panel of
    // 380 that is x = 300, and a full bar of 320 ends at 620, 30 pixels before the panel's right
    // edge.
    g.fillRect (static_cast<float> (getWidth() / 2 + 30 - imageWidth / 2), static_cast<float> (getHeight() / 2), barWidth, 30.0f);
    g.setColour (PaletteColour (Palette::lightInkColourId).withAlpha (0.5f));
    g.setFont (SkinFont (30.0f));
    g.drawText ("Rendering Audio", 0, (getHeight() - 122) / 2 - 5, getWidth(), 30, juce::Justification::centred);
    if (hold)
    {
        g.setFont (SkinFont (17.0f));
        g.drawText ("hold until rendering is completed", 0, (getHeight() - 122) / 2 + 25, getWidth(), 30,
                    juce::Justification::centred);
    }
}

//==============================================================================
juce::File VekEditorComponent::GetPresetEditSettingsFile()
{
    // The constructor reads this file and keyPressed writes or deletes it; a missing file means
    // the mode is off.
    return juce::File (juce::String (GetSettingsFolderPath())).getChildFile ("preset_edit.prefs");
}

juce::File VekEditorComponent::GetLastControllerSettingsFile()
{
    return juce::File (juce::String (GetSettingsFolderPath())).getChildFile ("last_controller.prefs");
}

VekEditorComponent::VekEditorComponent (VekAudioProcessor& inProcessor, bool inRenders)
    : juce::AudioProcessorEditor (inProcessor), processor (inProcessor), renders (inRenders), services (inProcessor),
      bubbles (*this)
{
    // Before the first window of the editor exists: its creation and every
    // later "is it on screen" check read window-manager properties.
    MakeWindowManagerAtomsExist();
    setOpaque (true);
    // From here on a null core marks the bare window. The members built below stay null with it,
    // which is what the null checks in the other methods rely on.
    if (! renders || processor.GetUIEventManager() == nullptr)
    {
        setSize (300, 200);
        return;
    }
    auto& commands = *processor.GetUIEventManager();
    auto* filterManager = processor.GetFilterManager (0);
    core = std::make_unique<VekEditorCore> (services, &bubbles, commands, processor.GetChunkManager(), filterManager);
    addKeyListener (this);

    {
        const juce::File settings = GetPresetEditSettingsFile();
        // The file is opened only if it exists. The mode is read once, here: typing the code later
        // changes the file alone, so this window keeps the mode it started with.
        soundDesigner = settings.existsAsFile() && OpenSettings (settings)->getIntValue ("preset edit", 0) != 0;
        core->SetParameterInternal (kParam_SoundDesignerMode, soundDesigner ? 1.0f : 0.0f, false, false, false, false);
    }

    // The dispatcher and the command layer are both given a plain pointer to the core. The
    // destructor sets both back to null before it destroys the core.
    if (auto* dispatcher = processor.GetKernelEventDispatcher())
        dispatcher->SetGuiInterface (core.get());
    commands.AttachEditor (core.get());

    handler = std::make_unique<VekEditorCommandHandler> (*core, commands, *this);
    parameterSubscription = ParameterSubscription (core.get(), this, kParameterIds);

    if (auto* lookAndFeel = VekLookAndFeel::GetInstance())
        setLookAndFeel (lookAndFeel);
    // The tooltip window polls the mouse several times a second; it lives
    // only while the mouse is over this window, where a tip can be shown.
    addMouseListener (this, true);

    addAndMakeVisible (viewport);
    if (filterManager != nullptr)
    {
        library = std::make_unique<VekToolbarLibrary> (*filterManager, &commands);
        library->showSaveAsPanel = [this] (juce::Component* inParent, juce::Rectangle<int> inBounds, bool inCreate,
                                           const juce::String& inName) { ShowSaveAsPanel (inParent, inBounds, inCreate, inName); };
        // The meter reads the processor's measured render load on its timer.
        VekAudioProcessor* const loadSource = &processor;
        // Paired with the toolbar: the destructor switches the measurement off only if a toolbar
        // was made, so the two calls must stay together.
        processor.WatchCpuLoad (true);
        toolbar = std::make_unique<VekToolbar> (core.get(), library.get(), [loadSource] { return loadSource->GetCpuLoad(); });
        addAndMakeVisible (*toolbar);
    }
    VekPanelContext context;
    context.gui = core.get();
    context.blinkTimer = processor.GetBlinkTimer();
    context.wheelHandler = commands.GetWheelHandler();
    context.chunkManager = processor.GetChunkManager();
    context.presetManager = VekPresetManager::GetInstance();
    context.filterManager = filterManager;
    context.secondFilterManager = processor.GetFilterManager (1);
    context.commands = &commands;
    InstallPageViews (views);
    InstallBrowserViews (views);
    context.views = &views;
    juce::WeakReference<VekEditorComponent> self (this);
    // The callback may come while the content is still being constructed. The content member is
    // null until make_unique returns, so UpdateSizeLimits does nothing then; the weak reference
    // covers a call after the window has gone.
    content = std::make_unique<VekContentComponent> (context, &viewport, [self] {
        if (self != nullptr)
            self->UpdateSizeLimits();
    });
    // Remembers which layout the content was built for; the relayout timer compares against it to
    // skip needless rebuilds.
    builtLayout = core->GetControllerLayout();
    content->exportPattern = [this] (int inPattern) {
        const juce::String name = currentPreset != nullptr ? currentPreset->GetName() : juce::String();
        // The running pattern number is split into a bank and a place in it: kPatternsPerBank + 2
        // becomes bank 1, pattern 2, both counted from 0. An empty path from the export becomes an
        // empty File, which tells the caller that nothing was written.
        const juce::String written = VekPatternFileHelper (core.get(), processor.GetPatternStore())
                                         .ExportPatternAsMidi ({}, name, inPattern / kPatternsPerBank, inPattern % kPatternsPerBank);
        return written.isEmpty() ? juce::File() : juce::File (written);
    };
    // The false keeps ownership with the content member; the viewport must not delete it.
    viewport.setViewedComponent (content.get(), false);
    viewport.setScrollBarThickness (kScrollBarThickness);
    viewport.setScrollBarsShown (true, true);
    bubbles.Attach (core.get());

    connectPopUp = std::make_unique<HWConnectPopUp> (*this);
    rendererPopUp = std::make_unique<AudioRendererPopUp>();
    addChildComponent (*connectPopUp);
    addChildComponent (*rendererPopUp);
    // The corner drags within the limits of the constrainer, which UpdateSizeLimits keeps up to
    // date.
    resizeCorner = std::make_unique<juce::ResizableCornerComponent> (this, &constrainer);
    addAndMakeVisible (*resizeCorner);

    // The host's names already fit the preset that plays: opening the
    // editor tells the host nothing (a host may take any notice as an edit
    // of its session).
    SetPresetAndRefresh (filterManager != nullptr ? filterManager->GetCurrentPreset() : nullptr, false);
    if (filterManager != nullptr)
    {
        filterManager->AddListener (&filterEvents);
        // Lets the destructor remove the listener only if it was added.
        listeningToFilterManager = true;
    }
    processor.GetMidiManager().AddParameterListener (&midiEvents);
    processor.GetMidiManager().AddNoteMappingListener (&midiEvents);
    // The size is set last because it calls resized(), which places the content, both pop-ups and
    // the corner and checks only the content for null. UpdateSizeLimits follows because it reads
    // the viewport's width, which resized() has just set.
    setSize (920, WindowHeightForLayout());
    UpdateSizeLimits();
}

VekEditorComponent::~VekEditorComponent()
{
    // The timers stop first: their callback uses the core and the content, which are taken down
    // below.
    stopTimer (kTypedTextTimer);
    stopTimer (kRelayoutTimer);
    if (toolbar != nullptr)
        processor.WatchCpuLoad (false);
    if (core != nullptr)
    {
        // Done while the core and its links are still in place, since the change goes out through
        // them.
        core->SetParameterInternal (kParam_HelpDisplay, 0.0f, false, true, true, true);
        if (listeningToFilterManager)
            processor.GetFilterManager (0)->RemoveListener (&filterEvents);
        processor.GetMidiManager().RemoveParameterListener (&midiEvents);
        processor.GetMidiManager().RemoveNoteMappingListener (&midiEvents);
        // From here the window is cut off from notices: the subscription goes before the pop-ups
        // and the content that ParameterChanged uses.
        parameterSubscription.Reset();
        handler.reset();
        if (auto* dispatcher = processor.GetKernelEventDispatcher())
            dispatcher->SetGuiInterface (nullptr);
        processor.GetUIEventManager()->AttachEditor (nullptr);
        removeKeyListener (this);
        bubbles.Attach (nullptr);
        saveAsPanel.reset();
        // The children are detached before they are destroyed, and the viewport lets go of the
        // content, so neither is left holding a component that is gone.
        removeAllChildren();
        viewport.setViewedComponent (nullptr, false);
        // The views leave their registrations with the interface before it goes.
        resizeCorner.reset();
        connectPopUp.reset();
        rendererPopUp.reset();
        content.reset();
        toolbar.reset();
        library.reset();
        removeMouseListener (this);
        tooltipWindow.reset();
        // A component must not be destroyed while it still points to a shared look-and-feel. The
        // core goes after this, as the last of the parts, since the toolbar, the content and the
        // handler were built on it.
        setLookAndFeel (nullptr);
        core.reset();
    }
    // Reached by the bare window too, so the processor hears of each closed editor.
    processor.EditorClosed();
}

// Layout 1 gets the lower window; other layouts, and a window without a core, get 710.
int VekEditorComponent::WindowHeightForLayout() const { return core != nullptr && core->GetControllerLayout() == 1 ? 604 : 710; }

// The preset is not owned here and may be null. The pointer is kept for naming instruments, for
// exports and for later refreshes, so it has to be set anew whenever the filter manager's current
// preset changes.
void VekEditorComponent::SetPresetAndRefresh (CorvanePreset* inPreset, bool inTellHost)
{
    // A new kit renames the host parameters; nothing else about the
    // plug-in (latency, programs) changes with it.
    if (inTellHost)
        processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
    currentPreset = inPreset;
    if (inPreset != nullptr && inPreset->GetAttribute ("Style").isEmpty())
        inPreset->SetAttribute ("Style", "Default");
    if (content != nullptr)
        content->SetPreset (inPreset);
}

void VekEditorComponent::RefreshFromFilterManager()
{
    if (auto* filterManager = processor.GetFilterManager (0))
        SetPresetAndRefresh (filterManager->GetCurrentPreset(), true);
}

// The core needs no check here: this listener is added after the core is made and removed before
// it is destroyed.
void VekEditorComponent::MidiEvents::OnExternalParameterChange (int inParameterId, float inValue)
{
    editor.core->NotifyParameterChanged (inParameterId, inValue, false);
}

// Writing 0 here leads ParameterChanged to its map branch, where 0 applies nothing, so the notes
// just learned stay as they are.
void VekEditorComponent::MidiEvents::OnNoteMappingChanged (int inParameterId, int)
{
    // A pad learned by hand makes the map the user's own; the notes a chosen
    // map learns itself must not undo that choice.
    if (inParameterId >= kParam_FirstPad && inParameterId <= kParam_LastPad && ! editor.applyingPadNoteMap)
        editor.core->SetValue (kParam_PadNoteMap, 0.0f);
}

void VekEditorComponent::FilterEvents::HandleFilterManagerEvent (int inCode, int, int, void*)
{
    // Code 9 takes over the manager's current preset and tells the host; code 13 hands the content
    // the preset it already has and leaves the host alone.
    if (inCode == 9)
        editor.RefreshFromFilterManager();
    else if (inCode == 13)
        editor.RefreshContent();
}

void VekEditorComponent::RefreshContent()
{
    if (content != nullptr)
        content->SetPreset (currentPreset);
}

// Works out how tall the window may be from the content's present height, so it must be called
// after anything that changes that height. With a content of 900 the limits are 600 to 930; with a
// content of 500 both limits are 600, and a window of 710 shrinks to 600. Layout 1 uses 484 as the
// lower limit.
void VekEditorComponent::UpdateSizeLimits()
{
    if (content == nullptr)
        return;
    const int minimumHeight = core->GetControllerLayout() == 1 ? 484 : 600;
    const int contentHeight = kToolbarHeight + content->getHeight();
    const int maximumHeight = juce::jmax (contentHeight, minimumHeight);
    // The width is all but fixed: a viewport 920 wide allows 918 to 920.
    constrainer.setSizeLimits (viewport.getWidth() - 2, minimumHeight, viewport.getWidth(), maximumHeight);
    if (getHeight() > contentHeight)
        setSize (getWidth(), juce::jmax (minimumHeight, contentHeight));
}

void VekEditorComponent::ShowSaveAsPanel (juce::Component* inParent, juce::Rectangle<int> inBounds, bool inCreateMode,
                                          const juce::String& inName)
{
    auto* filterManager = processor.GetFilterManager (0);
    if (filterManager == nullptr || core == nullptr)
        return;
    // Assigning a new panel destroys the one from an earlier call, so at most one exists.
    saveAsPanel = std::make_unique<VekSaveAsPanel> (core.get(), *filterManager, processor.GetUIEventManager());
    juce::Component* parent = inParent != nullptr ? inParent : this;
    const juce::Rectangle<int> bounds = inBounds.isEmpty() ? saveAsPanel->getBounds().withCentre (getLocalBounds().getCentre()) : inBounds;
    // Over the whole window, so that the panel is never cut by its parent.
    addAndMakeVisible (*saveAsPanel);
    // inBounds are in the parent's coordinates; they are converted to the window's, as the panel
    // is a child of the window, and then moved or cut to fit inside it.
    saveAsPanel->setBounds (getLocalArea (parent, bounds).constrainedWithin (getLocalBounds()));
    saveAsPanel->toFront (true);
    saveAsPanel->Open (inName, true, inCreateMode);
}

// When opening, the view goes to the end of the content: with a content of 1400 and a view of 680
// it starts at y = 720. Content that fits stays at 0. Closing leaves the scroll position to the
// viewport.
void VekEditorComponent::OpenTopPanel (bool inOpen, int inPage)
{
    if (content == nullptr)
        return;
    content->OpenStudioScreen (inOpen, inPage);
    if (inOpen)
    {
        viewport.setViewPosition (0, 0);
        if (content->getHeight() > viewport.getViewHeight())
            viewport.setViewPosition (0, content->getHeight() - viewport.getViewHeight());
    }
    UpdateSizeLimits();
}

void VekEditorComponent::OpenBottomPanel (bool inOpen, int inPage)
{
    if (content == nullptr)
        return;
    content->OpenSequencerScreen (inOpen, inPage);
    if (inOpen)
        viewport.setViewPosition (0, 0);
    UpdateSizeLimits();
}

// Only scrolls to where the content's panel begins and renews the limits; no screen of the content
// is closed by this call.
void VekEditorComponent::CloseBottomPanel()
{
    if (content == nullptr)
        return;
    viewport.setViewPosition (0, content->GetPanelTop());
    UpdateSizeLimits();
}

void VekEditorComponent::SetControllerItemState (int, int) {}

// Writes the parameter's present value back to itself as an edit from the interface, so its
// followers run again although the value is the same. A negative id means that this track and
// channel have no such parameter.
void VekEditorComponent::ResendGroupParameter (int inTrack, int inChannel)
{
    const int id = GetMotionChannelParameter (inTrack, inChannel);
    if (id < 0)
        return;
    auto& commands = *processor.GetUIEventManager();
    commands.SetParameter (id, commands.GetParameter (id), ParameterRoute::GuiEdit().FollowUpItem().UndoPoint());
}

// The cast also gives null when there is no preset or it is of another kind; the name is then made
// from the slot, counted from 1: slot 0 is "Instrument 1".
juce::String VekEditorComponent::GetInstrumentName (int inSlot)
{
    if (auto* preset = dynamic_cast<VekPreset*> (currentPreset))
        return VekPresetManager::GetDrumName (*preset, inSlot);
    return "Instrument " + juce::String (inSlot + 1);
}

bool VekEditorComponent::LoadSample (const ZuGuiMessageWithFile& inMessage)
{
    // The load goes through the undo history as one action, which takes ownership of what is
    // needed to do it; the caller gets back whether it was performed.
    return processor.GetUIEventManager()->PerformUndoableAction (
        std::make_unique<VekSampleLoadAction> (processor.GetUIEventManager(), processor.GetSampleLayers(), inMessage));
}

void VekEditorComponent::RenderAudio (const juce::File& inFile, int inBank, int inPattern)
{
    // The command layer owns the export, so closing this window leaves it running.
    processor.GetUIEventManager()->RenderAudio (inFile, inBank, inPattern);
}

void VekEditorComponent::SetRenderHold (bool inHold)
{
    if (rendererPopUp != nullptr)
        rendererPopUp->SetHold (inHold);
}

void VekEditorComponent::ShowConnectionPopup()
{
    // This check covers the core as well: the pop-up is made after it and destroyed before it.
    if (connectPopUp == nullptr)
        return;
    if (core->GetParameter (kParam_ControllerPresent) != 0.0f)
        connectPopUp->Show (HWConnectPopUp::kDisconnecting, 1000);
    else
        connectPopUp->StartConnecting();
    // Asked for after the pop-up is up, because the answer arrives as a kParam_ControllerPresent
    // notice, and ParameterChanged reports a failure only if it finds the pop-up visible and
    // connecting.
    processor.GetUIEventManager()->RequestControllerCheck();
}

void VekEditorComponent::CheckControllerFirmware (int inConnectionState)
{
    if (inConnectionState != 1)
        return;
    // Only the low byte of each stored number counts as the version part.
    const int major = static_cast<int> (core->GetParameter (kParam_FirstVersion)) & 0xFF;
    const int minor = static_cast<int> (core->GetParameter (kParam_FirstVersion + 1)) & 0xFF;
    const int patch = static_cast<int> (core->GetParameter (kParam_FirstVersion + 2)) & 0xFF;
    // True for versions below 1.1.2: 0.9.5, 1.0.7 and 1.1.1 are outdated, 1.1.2 and 1.2.0 are not.
    const bool outdated = major == 0 || (major == 1 && minor == 0) || (major == 1 && minor == 1 && (patch == 0 || patch == 1));
    if (! outdated)
        return;
    if (core->GetParameter (kParam_HostBinding) == 1.0f)
    {
        // Only the stand-alone application updates the controller itself.
        juce::WeakReference<VekEditorComponent> self (this);
        // The question is answered later, when the window may be closed already, hence the weak
        // reference.
        ShowAlertOkCancel (static_cast<int> (juce::AlertWindow::WarningIcon), "Warning",
                           "Your Zelko Controller is not up to date, do you want to update it now?", {}, {},
                           [self] (bool inUpdate) {
                               if (inUpdate && self != nullptr)
                                   self->processor.StartControllerFirmwareUpdate();
                           });
        return;
    }
    ShowAlertOk (static_cast<int> (juce::AlertWindow::WarningIcon), "Warning",
                 "Your Zelko Controller is not up to date.\nPlease update it with the stand-alone application or the "
                 "controller utility.");
}

void VekEditorComponent::WarnMidiPortConflict()
{
    if (core == nullptr || core->GetParameter (kParam_HostBinding) == 1.0f || core->GetParameter (kParam_PortWarningOff) != 0.0f)
        return;
    juce::WeakReference<VekEditorComponent> self (this);
    GetDialogService().AskQuestionWithToggle (
        DialogIcon::none, "Warning: MIDI Ports",
        "You need to turn off some MIDI connections in your sequencer software.\n\nPlease go to your sequencer's MIDI settings "
        "and turn off 'Zelko Private In' and 'Zelko Private Out'",
        "Ok", "Ok", "Don't show this message again", [self] (bool, bool inToggle) {
            // The choice is stored only when the toggle is set; otherwise the warning comes again
            // after the next failure.
            if (self != nullptr && inToggle && self->core != nullptr)
                self->core->SetParameterInternal (kParam_PortWarningOff, 1.0f, true, false, false, false);
        });
}

// Receives the notices for the ids in kParameterIds. One id runs one branch, and some branches set
// further parameters, so a call can lead to another before it returns.
void VekEditorComponent::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_PadNoteMap)
    {
        const int map = static_cast<int> (inValue);
        // Value 0 stands for the user's own map and applies nothing; the others count from 1, so
        // value 3 applies map 2. The flag stops a second run and tells OnNoteMappingChanged that
        // the notes now being learned come from the map; without it the first of them would set
        // the choice back to 0.
        if (map != 0 && ! applyingPadNoteMap)
        {
            applyingPadNoteMap = true;
            VekPatternFileHelper (core.get(), processor.GetPatternStore()).ApplyPadNoteMap (map - 1, currentPreset);
            applyingPadNoteMap = false;
        }
        return;
    }
    if (inId == kParam_CopyEraseMode)
    {
        auto* message = new ZuGuiMessage (0, 1);
        message->GetInts()[0] = 16;
        core->PostGuiMessage (kGuiMessage_TRACK_CHANGED, message, false);
    }
    else if (inId == kParam_ControllerPresent)
    {
        const int state = static_cast<int> (inValue);
        if (state == 1 || state == 3)
        {
            connectPopUp->Show (HWConnectPopUp::kSucceeded, 1000);
            CheckControllerFirmware (state);
            // Only with a preference of 2 does the window follow the connected device: state 1
            // selects layout 0 and state 3 layout 1. The layout is set only if it differs, but the
            // last device is stored each time.
            if (core->GetParameter (kParam_ControllerLayoutPreference) == 2.0f)
            {
                const int layout = state == 1 ? 0 : 1;
                if (core->GetControllerLayout() != layout)
                    core->SetValue (kParam_ControllerLayout, static_cast<float> (layout));
                auto settings = OpenSettings (GetLastControllerSettingsFile());
                settings->setValue ("last_controller", layout);
                settings->saveIfNeeded();
            }
        }
        else if (state == 2 || state == 4)
        {
            ShowConnectionPopup();
            const juce::String device = state == 2 ? "Zelko" : "Tovik";
            juce::WeakReference<VekEditorComponent> self (this);
            ShowAlertOk (static_cast<int> (juce::AlertWindow::InfoIcon), "Switch to Zelko Mode",
                         "You are using " + device
                             + " in MIDI Controller mode.\nTo switch back to Zelko mode,\npress simultaneously:\n\nFilter + Slicer + Roller",
                         [self] {
                             if (self != nullptr)
                                 self->ShowConnectionPopup();
                         });
        }
        else if (connectPopUp->GetState() == HWConnectPopUp::kConnecting && connectPopUp->isVisible())
        {
            // This branch and the next take the remaining states. Visibility is tested too,
            // because a hidden pop-up still holds its last state and would otherwise appear again
            // unasked.
            connectPopUp->Show (HWConnectPopUp::kFailed, 1000);
            connectPopUp->ArmPortWarning();
        }
        else if (connectPopUp->GetState() == HWConnectPopUp::kSucceeded && connectPopUp->isVisible())
            connectPopUp->Show (HWConnectPopUp::kDisconnecting, 1000);
    }
    else if (inId == kParam_RenderProgress)
    {
        rendererPopUp->SetProgress (inValue);
        // Both 1 and -1 end the display; any other value shows the pop-up and brings it to the
        // front.
        rendererPopUp->setVisible (inValue != 1.0f && inValue != -1.0f);
        if (rendererPopUp->isVisible())
            rendererPopUp->toFront (false);
        rendererPopUp->repaint();
    }
    else if (inId == kParam_PageRequest)
    {
        // Page 0 scrolls back to the panel, 1 to 3 are passed on as they are, and 4 to 7 become
        // pages 0 to 3 of the other screen, so 6 opens page 2. Other values do nothing.
        const int page = static_cast<int> (inValue);
        if (page == 0)
            CloseBottomPanel();
        else if (page >= 1 && page <= 3)
            OpenBottomPanel (true, page);
        else if (page >= 4 && page <= 7)
            OpenTopPanel (true, page - 4);
    }
    else if (inId == kParam_ControllerLayout)
        startTimer (kRelayoutTimer, kRelayoutDelayMs);
    else if (inId >= kParam_FirstGeneratorKind && inId < kParam_FirstGeneratorKind + 16)
    {
        // The offset from the first id is the instrument's index, 0 to 15. The content is
        // refreshed afterwards so that it shows the instrument as set up.
        processor.GetUIEventManager()->SetUpSampleInstrument (inId - kParam_FirstGeneratorKind, static_cast<int> (inValue));
        RefreshContent();
    }
}

void VekEditorComponent::timerCallback (int inTimerId)
{
    // Timers repeat by themselves; stopping first makes each a single shot. As each notice starts
    // the relayout timer anew, a burst of layout changes ends in one rebuild, made with the last
    // value.
    stopTimer (inTimerId);
    if (inTimerId == kTypedTextTimer)
        typedText.clear();
    else if (inTimerId == kRelayoutTimer && content != nullptr)
    {
        // A notice that brings the layout already shown (a burst that came
        // back, or every value told again) rebuilds nothing.
        const int layout = core->GetControllerLayout();
        if (layout == builtLayout)
            return;
        builtLayout = layout;
        ++relayoutCount;
        setSize (920, WindowHeightForLayout());
        content->RebuildForLayout();
        // The limits come after the rebuild, since the content's height may have changed with it.
        UpdateSizeLimits();
    }
}

// Collects typed characters and looks for a code at their end. Apart from the early returns for a
// mode change, it gives false, so keys still reach whatever else listens for them.
bool VekEditorComponent::keyPressed (const juce::KeyPress& inKey, juce::Component*)
{
    if (core == nullptr)
        return false;
    const juce::juce_wchar character = inKey.getTextCharacter();
    // Keys without a printable character add nothing, so a shift or arrow key in the middle does
    // not break a code.
    if (character >= ' ')
        typedText += juce::String::charToString (character);
    if (typedText.endsWith (kCodeSoundDesigner))
    {
        typedText.clear();
        const juce::File file = GetPresetEditSettingsFile();
        // The same code switches the mode off again by deleting the file, as the constructor takes
        // a missing file for off.
        if (file.existsAsFile() && OpenSettings (file)->getValue ("preset edit", "0") == "1")
        {
            file.deleteFile();
            ShowAlertOk (static_cast<int> (juce::AlertWindow::InfoIcon), "Info",
                         "You have disabled sound designer mode.\nYou need to restart Zelko before using it.");
            return true;
        }
        // The folder may not exist yet; saving needs it.
        file.getParentDirectory().createDirectory();
        auto settings = OpenSettings (file);
        settings->setValue ("preset edit", 1);
        // A failed save is reported and ends here, so the message that the mode is enabled is not
        // shown for a setting that was not kept.
        if (! settings->saveIfNeeded())
        {
            ShowAlertOk (static_cast<int> (juce::AlertWindow::WarningIcon), "Error",
                         "Can not open file:\n" + file.getFullPathName());
            return true;
        }
        ShowAlertOk (static_cast<int> (juce::AlertWindow::InfoIcon), "Info",
                     "You have enabled sound designer mode.\nYou need to restart Zelko before using it.");
    }
    else if (typedText.endsWith (kCodeAlternateLook))
    {
        typedText.clear();
        core->SetValue (kParam_AlternateLook, core->GetParameter (kParam_AlternateLook) == 1.0f ? 0.0f : 1.0f);
        repaint();
    }
    else if (typedText.endsWith (kCodeWhiteLook))
    {
        typedText.clear();
        if (content != nullptr)
            content->ToggleWhiteLook();
    }
    // Each key starts the pause anew; once it passes without a key, timerCallback clears the text,
    // so a code must be typed without long gaps.
    startTimer (kTypedTextTimer, kTypedTextPauseMs);
    return false;
}

void VekEditorComponent::paint (juce::Graphics& g)
{
    g.fillAll (PaletteColour (Palette::darkInkColourId));
    if (renders)
        return;
    g.setColour (PaletteColour (Palette::warningColourId));
    g.drawFittedText ("Too many instance of Zelko", 50, 0, getWidth() - 100, getHeight(), juce::Justification::centred, 1, 0.7f);
}

void VekEditorComponent::resized()
{
    // Ends here for the bare window, so its 300 by 200 is never handed to the processor as the
    // last editor size.
    if (content == nullptr)
        return;
    if (toolbar != nullptr)
        toolbar->setBounds (0, 0, getWidth(), kToolbarHeight);
    viewport.setBounds (0, kToolbarHeight, getWidth(), getHeight() - kToolbarHeight);
    connectPopUp->setBounds (getLocalBounds());
    rendererPopUp->setBounds (getLocalBounds());
    resizeCorner->setBounds (getWidth() - 15, getHeight() - 15, 15, 15);
    resizeCorner->toFront (false);
    processor.SetLastEditorSize (getWidth(), getHeight());
}

void VekEditorComponent::mouseEnter (const juce::MouseEvent&)
{
    // The window also listens to its children, so entering any of them ends up here; the null
    // check keeps the one tooltip window.
    if (renders && tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, kTooltipDelayMs);
}

void VekEditorComponent::mouseExit (const juce::MouseEvent&)
{
    // Moving from one child to another leaves the mouse inside the window.
    if (tooltipWindow != nullptr && ! isMouseOver (true))
        tooltipWindow.reset();
}

void VekEditorComponent::FirstShowingWatcher::Check()
{
    if (told || ! editor.isShowing())
        return;
    // Set before the call, so the processor is told once even if the call leads back here.
    told = true;
    editor.processor.EditorShown();
}

void VekEditorComponent::visibilityChanged()
{
    if (toolbar != nullptr)
        toolbar->ShowingChanged();
    // A hidden window cannot show tips, and the tooltip window would go on polling; the next
    // mouseEnter makes a new one.
    if (! isShowing())
        tooltipWindow.reset();
}

void VekEditorComponent::mouseWheelMove (const juce::MouseEvent& inEvent, const juce::MouseWheelDetails& inWheel)
{
    // Wheel moves that reach the window itself are passed to the viewport, with the position
    // converted to the viewport's coordinates.
    if (content != nullptr)
        viewport.mouseWheelMove (inEvent.getEventRelativeTo (&viewport), inWheel);
}

} // namespace CORVANE_ZELKO_NUVO
