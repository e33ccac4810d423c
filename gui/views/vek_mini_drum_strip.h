#pragma once
// One instrument slot on the studio page: number, drum category, generator
// type, icon, display name, volume and pan knobs, mute and solo and an edit
// switch. Pressing the icon plays the instrument (the velocity grows towards
// the icon's top edge) and releasing it selects it; the name opens the
// browser to load into the slot; dropping another strip's icon on the icon
// asks to copy (or, with Ctrl, swap) the two instruments.
//
// Thread contract: message thread only; filter-manager events arrive as
// posted messages and the strip never waits for the manager's lock.

#include "gui/toolkit/vek_controls.h"
#include "gui/toolkit/vek_mute_solo.h"
#include "gui/toolkit/vek_switch_button.h"
#include "gui/views/vek_kit_pads.h"
#include "store/vek_preset_filter_manager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;
class CorvanePresetManager;
class VekPresetChunkManager;

// How the strips report to the studio page.
class VekMiniDrumViewListener
{
public:
    virtual ~VekMiniDrumViewListener() = default;
    virtual void SetDragSource (int inStrip) = 0;
    virtual void DropOn (int inStrip) = 0;
    virtual void EditInstrument (int inStrip, bool inOn) = 0;
    virtual void HighlightInstrument (int inStrip, bool inOn) = 0;
    virtual void InstrumentPresetChanged (int inStrip) = 0;
};

// A text button that draws only its text, brighter under the mouse.
class VekTransparentButton : public juce::TextButton
{
public:
    explicit VekTransparentButton (const juce::String& inName);
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;
};

class VekMiniDrumView : public VekMuteSoloButtonHandler,
                        public juce::Button::Listener,
                        public juce::Slider::Listener,
                        public CorvanePresetFilterManagerListener,
                        public juce::DragAndDropContainer,
                        public VekDrumsDroppedListener
{
public:
    VekMiniDrumView (ZuGuiInterface* inGui, int inInstrument, VekTimer* inBlinkTimer, VekTimer* inSecondTimer,
                     VekPresetFilterManager* inOtherFilterManager, VekPresetFilterManager* inFilterManager,
                     VekPresetChunkManager* inChunkManager, CorvanePresetManager* inPresetManager,
                     VekMiniDrumViewListener* inListener);
    ~VekMiniDrumView() override;

    void SetCurrentPreset (CorvanePreset* inPreset);
    void SetInstrument (int inInstrument);
    void SetSelected (bool inOn);
    void SetHighlighted (bool inOn);
    void SetCompactLayout (bool inOn);
    void SetVolumeKnob (float inValue);
    void SetPanKnob (float inValue);
    void Refresh();

    int GetInstrument() const { return instrument; }
    bool IsSelected() const { return selected; }
    bool IsHighlighted() const { return highlighted; }
    bool IsCompact() const { return compact; }
    DrumSetIconDropTarget& GetIcon() { return *icon; }
    VekMixerKnob& GetVolumeKnob() { return *volumeKnob; }
    VekMixerKnob& GetPanKnob() { return *panKnob; }
    VekTransparentButton& GetNameButton() { return *nameButton; }
    VekSwitchButton& GetEditSwitch() { return *editSwitch; }
    juce::Label& GetCategoryLabel() { return *categoryLabel; }
    juce::Label& GetNumberLabel() { return *numberLabel; }
    juce::Label& GetTypeLabel() { return *typeLabel; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override {}
    void HandleFilterManagerEvent (int inCode, int inA, int inB, void* inPointer) override;

    void InstrumentDropped (int inTargetInstrument, int inSourceInstrument, int inDragMode) override;
    void DragStarted (bool inIsInstrument) override;

private:
    juce::Label& MakeLabel (std::unique_ptr<juce::Label>& outLabel, const juce::String& inName, const juce::String& inText,
                            juce::Justification inJustification);
    void SetLabelColours();

    int instrument;
    CorvanePreset* preset = nullptr;            // borrowed
    VekPresetFilterManager* filterManager;      // borrowed
    VekMiniDrumViewListener* listener;          // borrowed
    bool selected = true, highlighted = false, compact = false;
    bool iconDragged = false; // the icon's press became a drag

    std::unique_ptr<juce::Label> categoryLabel, numberLabel, typeLabel, volumeLabel, panLabel;
    std::unique_ptr<DrumSetIconDropTarget> icon;
    std::unique_ptr<VekMixerKnob> volumeKnob, panKnob;
    std::unique_ptr<VekTransparentButton> nameButton;
    std::unique_ptr<VekSwitchButton> editSwitch;
};

} // namespace CORVANE_ZELKO_NUVO
