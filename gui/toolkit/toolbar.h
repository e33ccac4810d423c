#pragma once
// The 900 x 50 strip across the top of the editor: Load and Save menus, the
// project name with the loading progress bar, the metronome group, the three
// view buttons (Top, Center, Bottom: GUI message 10), host sync, the
// controller button, CPU meter, two MIDI lights, the output meters and the
// soft-clip group. Fed from parameters 3114 (tempo), 3793 (controller link),
// 3830, 3780 (stand-alone layout), kernel events 23 (levels), 46 (clock beat)
// and 2 (controller events), and GUI messages 10, 38 (levels) and 40 (load
// progress).
//
// The project list comes through ToolbarProjectLibrary, which the editor
// implements over the current-project filter model and its save-as panel.
//
// Thread contract: message thread only.

#include "gui/toolkit/toolbar_widgets.h"
#include "services/zu_gui_message.h"

#include <array>

namespace CORVANE_ZELKO_NUVO {

// Told of the filter model's events on the message thread (the model's
// event codes: 1 a preset was renamed, 9 a preset became current).
class ToolbarProjectLibraryListener
{
public:
    virtual ~ToolbarProjectLibraryListener() = default;
    virtual void HandleFilterManagerEvent (int inCode) = 0;
};

// What the tool bar needs of the current-project filter model.
class ToolbarProjectLibrary
{
public:
    virtual ~ToolbarProjectLibrary() = default;
    virtual void AddListener (ToolbarProjectLibraryListener* inListener) = 0;
    virtual void RemoveListener (ToolbarProjectLibraryListener* inListener) = 0;
    virtual juce::String GetCurrentPresetName() = 0;
    // The current project's "Fact_User" attribute is "User".
    virtual bool IsCurrentPresetUser() = 0;
    virtual void ClearSelections() = 0;
    virtual void SetAttributeSelection (const juce::String& inKey, const juce::String& inValue, bool inAdd) = 0;
    virtual juce::StringArray GetPresetNames() = 0;
    // Entry j of the list is the "New Project" template.
    virtual bool IsDefaultPreset (int inIndex) = 0;
    virtual void RebuildList() = 0;
    virtual juce::String MakeUniqueName (const juce::String& inBase) = 0;
    virtual void SaveCurrentProject() = 0;
    // The save-as panel in inParent at inBounds (the previous one goes):
    // create mode opens it for a new project named inName.
    virtual void ShowSaveAsPanel (juce::Component* inParent, juce::Rectangle<int> inBounds, bool inCreateMode, const juce::String& inName) = 0;
};

class VekToolbar : public juce::Component,
                   public juce::Button::Listener,
                   public ToolbarProjectLibraryListener,
                   public ZuGuiMessageListener,
                   public ZuParameterListener,
                   public ZuKernelListener,
                   public VekAudioMeterTimerListener
{
public:
    VekToolbar (ZuGuiInterface* inGui, ToolbarProjectLibrary* inLibrary, CpuLoadSource inCpuLoad);
    ~VekToolbar() override;

    void buttonClicked (juce::Button*) override;
    // Filter-model events: 1 (name changed) and 9 (set as current) refresh
    // the name and the tempo text, so the name follows renames and loads.
    void HandleFilterManagerEvent (int inCode) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override;
    void MeterTimerTick() override;
    // The meters' decay runs only while the tool bar can be seen.
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    // The window shown or hidden without a change of parents (JUCE tells
    // only the window itself): starts or stops the tool bar's timers.
    void ShowingChanged();
    bool IsMeterTimerRunning() const { return meterTimer->isTimerRunning(); }
    void paint (juce::Graphics&) override;
    // Lays the strip out for its height: the full 50 px of its art, or the
    // lower strip a window gives it (30 px in the editor).
    void resized() override;
    static constexpr float kCaptionFontHeight = 9.0f;
    juce::Rectangle<int> GetProjectCaptionBounds() const { return projectCaption; }
    juce::Rectangle<int> GetOutputCaptionBounds() const { return outputCaption; }
    juce::Rectangle<int> GetCpuCaptionBounds() const { return cpuCaption; }
    void paintOverChildren (juce::Graphics&) override;

    // The load bar's rectangle now (empty when none is drawn).
    juce::Rectangle<int> GetProgressBarBounds() const;
    bool IsStandalone() const { return standalone; }

    ZuSwitchButton& GetLoadButton() { return *loadButton; }
    ZuSwitchButton& GetSaveButton() { return *saveButton; }
    ZuSwitchButton& GetViewButton (int inIndex) { return *viewButtons[static_cast<size_t> (inIndex)]; } // 0 Top, 1 Center, 2 Bottom
    ZuSwitchButton& GetControllerButton() { return *controllerButton; }
    VekProjectName& GetProjectName() { return *projectName; }
    VekTempoLabel& GetTempoField() { return *tempoField; }
    VekHostComp& GetHostComp() { return *hostComp; }
    VekMidiMonitor& GetMidiLight (int inIndex) { return *midiLights[static_cast<size_t> (inIndex)]; }
    VekToolbarAudioMeter& GetMeter (int inIndex) { return *meters[static_cast<size_t> (inIndex)]; }
    VekCpuLevel& GetCpuLevel() { return *cpuLevel; }
    VekLimiterComp& GetLimiter() { return *limiterComp; }

private:
    void RefreshProjectName();
    void RefreshTempoText();
    void ShowLoadMenu();
    void ShowSaveMenu();
    void HandleLoadMenuResult (int inResult);
    void PostLayout (int inA, int inB);
    void SetViewLit (int inIndex);
    // Runs the decay timer while a meter falls and the tool bar is showing.
    void UpdateMeterTimer();

    ZuGuiInterface* gui;
    ToolbarProjectLibrary* library;
    juce::Image background, standaloneBackground;
    float loadProgress = -1.0f;
    bool standalone = false;
    std::unique_ptr<ZuSwitchButton> loadButton, saveButton, controllerButton;
    std::array<std::unique_ptr<ZuSwitchButton>, 3> viewButtons;
    std::unique_ptr<VekProjectName> projectName;
    std::unique_ptr<VekClickComp> clickComp;
    std::unique_ptr<VekTempoLabel> tempoField;
    std::unique_ptr<VekHostComp> hostComp;
    std::unique_ptr<VekCpuLevel> cpuLevel;
    std::array<std::unique_ptr<VekMidiMonitor>, 2> midiLights;
    std::array<std::unique_ptr<VekToolbarAudioMeter>, 2> meters;
    std::unique_ptr<VekLimiterComp> limiterComp;
    std::unique_ptr<VekAudioMeterTimer> meterTimer;
    juce::Rectangle<int> projectWell, tempoWell, cpuWell, outputWell, projectCaption, cpuCaption, outputCaption;
    // Last: removed before the members the callbacks read.
    KernelListenerSubscription kernelSubscription;
    ParameterSubscription parameterSubscription;
    GuiMessageSubscription messageSubscription;
    JUCE_DECLARE_WEAK_REFERENCEABLE (VekToolbar)
};

} // namespace CORVANE_ZELKO_NUVO
