#pragma once
// The plug-in's editor window: the tool bar, the scrolling main viewport
// "MainWindowViewport" with the body, the controller connection and audio
// rendering pop-ups and the resize corner. Its size follows the controller
// layout (a change is applied 100 ms later, once per burst of changes), it
// answers the views' GUI messages through the command handler, and typed key
// codes toggle sound-designer mode, the alternate controller look and the
// white look. An instance that does not render shows only its notice and
// registers nothing.
//
// Thread contract: message thread only (host calls, listeners, timers and
// keys). The engine reaches the window only through the bus, one turn of the
// message loop later; nothing here is written from the audio thread.

#include "gui/editor/editor_toolkit_bubbles.h"
#include "gui/editor/vek_content_component.h"
#include "gui/editor/vek_editor_command_handler.h"
#include "gui/editor/vek_editor_core.h"
#include "gui/editor/vek_save_as_panels.h"
#include "gui/editor/vek_view_factories.h"
#include "plugin/vek_editor_services.h"
#include "store/vek_preset_filter_manager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace CORVANE_ZELKO_NUVO {

class VekAudioProcessor;
class VekToolbar;
class VekToolbarLibrary;
class VekEditorComponent;

// The controller connection pop-up: "Connecting..." with a spinner, then
// its outcome for a second.
class HWConnectPopUp : public juce::Component, public juce::Timer
{
public:
    enum State { kSucceeded = 0, kFailed = 1, kDisconnecting = 2, kConnecting = 3 };
    static constexpr int kConnectTimeoutMs = 10000;

    explicit HWConnectPopUp (VekEditorComponent& inEditor);
    void Show (int inState, int inTimerMs);
    void StartConnecting();
    int GetState() const { return state; }
    void ArmPortWarning() { portWarningArmed = true; }
    bool IsPortWarningArmed() const { return portWarningArmed; }
    static juce::String GetStateText (int inState);
    // Tests: the time the connection attempt started.
    void SetStartTime (juce::uint32 inMs) { startTime = inMs; }

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    VekEditorComponent& editor;
    int spinner = 0;
    int state = kSucceeded;
    juce::uint32 startTime = 0;
    bool portWarningArmed = false;
    juce::Image spinnerImage, panelImage;
};

// Shown while an export renders, with its progress.
class AudioRendererPopUp : public juce::Component
{
public:
    AudioRendererPopUp();
    void SetProgress (float inProgress) { progress = inProgress; }
    float GetProgress() const { return progress; }
    void SetHold (bool inHold) { hold = inHold; }
    bool GetHold() const { return hold; }
    void paint (juce::Graphics&) override;

private:
    juce::Image panelImage;
    float progress = 0.0f;
    bool hold = false;
};

class VekEditorComponent : public juce::AudioProcessorEditor,
                           public ZuParameterListener,
                           public juce::KeyListener,
                           public juce::MultiTimer,
                           public EditorCommandHost
{
public:
    static constexpr int kTypedTextTimer = 0;
    static constexpr int kRelayoutTimer = 2;
    static constexpr int kTypedTextPauseMs = 500;
    static constexpr int kRelayoutDelayMs = 100;
    static constexpr int kTooltipDelayMs = 700;

    VekEditorComponent (VekAudioProcessor& inProcessor, bool inRenders);
    ~VekEditorComponent() override;

    bool Renders() const { return renders; }
    // The interface every view of this window is built with (null in an
    // instance that does not render).
    VekEditorCore* GetCore() const { return core.get(); }
    VekContentComponent* GetContent() const { return content.get(); }
    VekToolbar* GetToolbar() const { return toolbar.get(); }
    juce::Viewport* GetViewport() { return renders ? &viewport : nullptr; }
    HWConnectPopUp* GetConnectPopUp() const { return connectPopUp.get(); }
    AudioRendererPopUp* GetRendererPopUp() const { return rendererPopUp.get(); }
    juce::ComponentBoundsConstrainer& GetConstrainer() { return constrainer; }
    juce::ResizableCornerComponent* GetResizeCorner() const { return resizeCorner.get(); }
    VekEditorCommandHandler* GetCommandHandler() const { return handler.get(); }
    const juce::String& GetTypedText() const { return typedText; }
    VekSaveAsPanel* GetSaveAsPanel() const { return saveAsPanel.get(); }
    // The project's save-as panel in inParent at inBounds (the tool bar's request).
    void ShowSaveAsPanel (juce::Component* inParent, juce::Rectangle<int> inBounds, bool inCreateMode, const juce::String& inName);
    int GetRelayoutCount() const { return relayoutCount; }
    bool IsSoundDesignerMode() const { return soundDesigner; }

    void SetPresetAndRefresh (CorvanePreset* inPreset, bool inTellHost);
    void RefreshFromFilterManager();
    void UpdateSizeLimits();
    void ShowConnectionPopup();
    void CheckControllerFirmware (int inConnectionState);
    void WarnMidiPortConflict();

    // The settings files of the typed codes and the connected controller.
    static juce::File GetPresetEditSettingsFile();
    static juce::File GetLastControllerSettingsFile();

    // EditorCommandHost.
    void OpenTopPanel (bool inOpen, int inPage) override;
    void OpenBottomPanel (bool inOpen, int inPage) override;
    void CloseBottomPanel() override;
    void RefreshContent() override;
    void SetControllerItemState (int inItem, int inState) override;
    void ResendGroupParameter (int inTrack, int inChannel) override;
    juce::String GetInstrumentName (int inSlot) override;
    bool LoadSample (const ZuGuiMessageWithFile& inMessage) override;
    void RenderAudio (const juce::File& inFile, int inBank, int inPattern) override;
    void SetRenderHold (bool inHold) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // Starts or stops the timers of what can no longer be seen.
    void visibilityChanged() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    // Present only while the mouse is over the window.
    juce::TooltipWindow* GetTooltipWindow() const { return tooltipWindow.get(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void ParameterChanged (int inId, float inValue) override;
    void timerCallback (int inTimerId) override;

private:
    int WindowHeightForLayout() const;
    // Filter manager 0's events: a new current project (9) is shown, a
    // filter change (13) hands the preset down again.
    struct FilterEvents : CorvanePresetFilterManagerListener
    {
        explicit FilterEvents (VekEditorComponent& inEditor) : editor (inEditor) {}
        void HandleFilterManagerEvent (int inCode, int, int, void*) override;
        VekEditorComponent& editor;
    };
    FilterEvents filterEvents { *this };
    bool listeningToFilterManager = false;
    bool applyingPadNoteMap = false; // the chosen pad note map is being learned
    // The MIDI-learn manager's news: values a controller changed reach the
    // views, and a pad learning a new note makes the pad note map the user's.
    struct MidiEvents : CorvaneMidiManagerListener
    {
        explicit MidiEvents (VekEditorComponent& inEditor) : editor (inEditor) {}
        void OnExternalParameterChange (int inParameterId, float inValue) override;
        void OnNoteMappingChanged (int inParameterId, int inNote) override;
        VekEditorComponent& editor;
    };
    MidiEvents midiEvents { *this };
    void HandleTypedCode();

    // Tells the processor the first time this window is on screen, which
    // may be when a parent the host gave it becomes visible.
    struct FirstShowingWatcher : juce::ComponentMovementWatcher
    {
        FirstShowingWatcher (VekEditorComponent& inEditor)
            : juce::ComponentMovementWatcher (&inEditor), editor (inEditor) {}
        void componentMovedOrResized (bool, bool) override {}
        void componentPeerChanged() override { Check(); }
        void componentVisibilityChanged() override { Check(); }
        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;
        void Check();
        VekEditorComponent& editor;
        bool told = false;
    };

    VekAudioProcessor& processor;
    const bool renders;
    VekEditorServices services;
    EditorToolkitBubbles bubbles;
    std::unique_ptr<VekEditorCore> core;
    std::unique_ptr<VekToolbarLibrary> library;
    std::unique_ptr<VekToolbar> toolbar;
    juce::Viewport viewport { "MainWindowViewport" };
    VekViewFactories views;
    std::unique_ptr<VekContentComponent> content;
    std::unique_ptr<HWConnectPopUp> connectPopUp;
    std::unique_ptr<AudioRendererPopUp> rendererPopUp;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> resizeCorner;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<VekEditorCommandHandler> handler;
    std::unique_ptr<VekSaveAsPanel> saveAsPanel;
    FirstShowingWatcher showingWatcher { *this };
    CorvanePreset* currentPreset = nullptr;
    juce::String typedText;
    bool soundDesigner = false;
    int relayoutCount = 0;
    int builtLayout = 0;   // the controller layout the content was last built for
    static const int kParameterIds[];
    // Reset by the destructor while the interface it registers with still lives.
    ParameterSubscription parameterSubscription;
    JUCE_DECLARE_WEAK_REFERENCEABLE (VekEditorComponent)
};

} // namespace CORVANE_ZELKO_NUVO
