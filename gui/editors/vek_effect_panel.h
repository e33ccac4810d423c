#pragma once
// The base of the effect panels: one panel edits one effect slot of one
// mixer channel. It binds its effect's controls to the slot's parameters
// (base + index; base + 10 the bypass flag, base + 11 dry/wet) and carries
// the controls every effect shares: "Disable", the hot spot over the effect
// name that opens the effect-type menu, "Save" and "Del", the preset combo,
// the dry/wet slider and the save-as panel. Subclasses add their controls
// through AddKnob, AddSlider, AddToggle and AddSwitch.
//
// Thread contract: message thread only.

#include "gui/editor/vek_save_as_panels.h"
#include "gui/editors/vek_effect_listeners.h"
#include "gui/editors/vek_effect_presets.h"
#include "gui/editors/vek_effect_widgets.h"
#include "services/zu_gui_subscription.h"

#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;

constexpr int kFxPanelWidth = 367;
constexpr int kFxPanelHeight = 126;
extern const juce::String kSelectPresetText;     // "Select Preset"
extern const juce::String kPresetNameUsedText;   // "Preset name already used.."
extern const juce::String kEnterValidNameText;   // "Enter a valid name.."

// The project attribute keys of a slot's preset state.
juce::String MakeFxPresetNumKey (int inChannel, int inSlot);
juce::String MakeFxPresetModifiedKey (int inChannel, int inSlot);

class VekFxPanel : public juce::Component,
                   public juce::Button::Listener,
                   public juce::Slider::Listener,
                   public juce::ComboBox::Listener,
                   public ZuParameterListener,
                   public VekTwoOrThreeOrFourValueSwitchListener,
                   public VekSaveAsPresetPanelListener
{
public:
    VekFxPanel (ZuGuiInterface* inGui, FXEditorListener* inListener, int inType, const juce::String& inName);
    ~VekFxPanel() override;

    virtual void AddFactoryPresets();
    virtual void UpdateControlStates() {}
    virtual void BindSliders();
    virtual void BindKnobs();
    virtual void ReadToggles();
    virtual void ReadSwitches();
    // A switch's position for a parameter value and the value written for a
    // position (default: the whole part, and the position itself).
    virtual int SwitchPositionFromValue (int inIndex, float inValue) const;
    virtual float SwitchValueFromPosition (int inIndex, int inPosition) const;

    VekFXKnob* AddKnob (int inIndex, double inMinimum, double inMaximum, double inStep);
    VekFXSlider* AddSlider (int inIndex, double inMinimum, double inMaximum, double inStep);
    VekFxToggleButton* AddToggle (const juce::String& inText, int inIndex);
    VekTwoOrThreeOrFourValueSwitch* AddSwitch (int inIndex, int inPositions, bool inVertical);

    void SetChannel (int inChannel, int inSlot, CorvanePreset* inPreset);
    void BringControlsToFront();

    int GetType() const { return type; }
    const juce::String& GetEffectName() const { return effectName; }
    int GetChannel() const { return channel; }
    int GetSlot() const { return slot; }
    int GetBase() const;
    int GetMotionBase() const;
    int GetSecondBase() const;

    // Presets.
    void RemovePresetsOfType (int inType);
    void ReadPresetFile();
    // Merges the presets another instance wrote meanwhile, then writes the
    // type's file; inDeleted is left out of the merge.
    bool WritePresetFile (const juce::String& inDeleted = {});
    void MergePresetFile (const juce::String& inDeleted = {});
    bool IsPresetNameUsed (const juce::String& inName) const;
    void FillPresetList();
    void ShowMatchingPreset();
    FxPreset CapturePreset (const juce::String& inName) const;
    // False when no preset bears the name or it is a factory preset.
    bool DeletePreset (const juce::String& inName);
    void MarkPresetModified();
    bool IsPresetGuardSet() const { return presetGuard; }

    // The controls, in creation order.
    const std::vector<VekFXKnob*>& GetKnobs() const { return knobs; }
    const std::vector<VekFXSlider*>& GetSliders() const { return sliders; }
    const std::vector<VekFxToggleButton*>& GetToggles() const { return toggles; }
    const std::vector<VekTwoOrThreeOrFourValueSwitch*>& GetSwitches() const { return switches; }
    VekToggleButton& GetDisableToggle() { return *disable; }
    VeInvisibleButton& GetTitleHotSpot() { return *titleHotSpot; }
    VekPresetFxButton& GetSaveButton() { return *saveButton; }
    VekPresetFxButton& GetDeleteButton() { return *deleteButton; }
    VekPresetCombo& GetPresetCombo() { return *presetCombo; }
    VekFxDryWetSlider& GetDryWetSlider() { return *dryWet; }
    VekSaveAsPresetPanel& GetSaveAsPanel() { return *saveAsPanel; }
    // Applies the preset named in the combo as if the user had picked it.
    void ApplyPresetByName (const juce::String& inName);

    void ParameterChanged (int inId, float inValue) override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override {}
    void comboBoxChanged (juce::ComboBox*) override;
    void SwitchValueChanged (int inIndex, int inParameterId, int inPosition) override;
    bool SaveAsPresetPanelAnswered (bool inOkPressed, const juce::String& inName) override;
    void paint (juce::Graphics&) override;
    // Greys disabled controls, and the whole panel while it is disabled.
    void paintOverChildren (juce::Graphics&) override;
    void enablementChanged() override { repaint(); }
    void resized() override;

protected:
    // Draws the effect's name, control captions and frame (no artwork of
    // its own); subclasses may add to it.
    virtual void PaintBackground (juce::Graphics&);
    void ShowTypeMenu();
    void SetControlCaption (juce::Component& inControl, const juce::String& inCaption);

    ZuGuiInterface* gui;
    FXEditorListener* listener;
    CorvanePreset* currentPreset = nullptr;
    int type;
    int channel = 0, slot = 0;
    juce::String effectName;
    int listenedBypassId = -1;
    bool presetGuard = false;

    std::vector<VekTwoOrThreeOrFourValueSwitch*> switches;
    std::vector<VekFXKnob*> knobs;
    std::vector<VekFXSlider*> sliders;
    std::vector<VekFxToggleButton*> toggles;
    std::vector<std::unique_ptr<juce::Component>> ownedControls;

    std::unique_ptr<VekToggleButton> disable;
    std::unique_ptr<VeInvisibleButton> titleHotSpot;
    std::unique_ptr<VekPresetFxButton> saveButton, deleteButton;
    std::unique_ptr<VekPresetCombo> presetCombo;
    std::unique_ptr<VekFxDryWetSlider> dryWet;
    std::unique_ptr<VekSaveAsPresetPanel> saveAsPanel;

private:
    void ApplySelectedPreset (int inItemId, const juce::String& inName);

    // Last: removed before the members the callbacks read.
    ParameterSubscription bypassSubscription;
};

} // namespace CORVANE_ZELKO_NUVO
