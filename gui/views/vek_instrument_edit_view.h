#pragma once
// The studio page's editor of one instrument slot: its large pad, the
// instrument part (type, category, name and the type's own controls), a
// filter part (type, cutoff, resonance) and a volume/pan part (volume, pan,
// mute, solo, choke group). It follows the selected instrument (parameter
// 3116) and handles the request to load a sound file into a sample layer
// (GUI message 19), asking first when that changes the instrument's type.
//
// Thread contract: message thread only.

#include "gui/toolkit/vek_controls.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/vek_mute_solo.h"
#include "gui/views/vek_kit_pads.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;
class VekInstrumentPart;
class VekPresetChunkManager;
class VekPresetFilterManager;

// The look of the edit view's two short lists (filter type, choke group):
// the skin's box, and a pop-up as dark as the editor's other menus, on
// which the ticked item's light text stands out on its darker row.
class VekEditViewListLookAndFeel : public VekLookAndFeel
{
public:
    VekEditViewListLookAndFeel();
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
};

class VekFilterPart : public juce::Component, public juce::ComboBox::Listener
{
public:
    explicit VekFilterPart (ZuGuiInterface* inGui);
    ~VekFilterPart() override;
    void SetInstrument (int inInstrument, int inFilterTypeIndex);
    juce::ComboBox& GetTypeBox() { return typeBox; }
    VekMixerKnob& GetCutoffKnob() { return *cutoffKnob; }
    VekMixerKnob& GetResonanceKnob() { return *resonanceKnob; }
    void comboBoxChanged (juce::ComboBox*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    ZuGuiInterface* gui;
    uint8_t instrument = 0;
    VekEditViewListLookAndFeel listLook; // outlives the box that uses it
    juce::ComboBox typeBox { "Filter Type" };
    std::unique_ptr<VekMixerKnob> cutoffKnob, resonanceKnob;
};

class VekVolumePanPart : public VekMuteSoloButtonHandler, public juce::ComboBox::Listener
{
public:
    VekVolumePanPart (ZuGuiInterface* inGui, VekTimer* inBlinkTimer, VekTimer* inSecondTimer);
    ~VekVolumePanPart() override;
    void SetInstrument (int inInstrument);
    juce::ComboBox& GetChokeBox() { return chokeBox; }
    VekMixerKnob& GetVolumeKnob() { return *volumeKnob; }
    VekMixerKnob& GetPanKnob() { return *panKnob; }
    void comboBoxChanged (juce::ComboBox*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    uint8_t instrument = 0;
    std::unique_ptr<VekMixerKnob> volumeKnob, panKnob;
    VekEditViewListLookAndFeel listLook; // outlives the box that uses it
    juce::ComboBox chokeBox { "Choke Group" };
};

class VekInstrumentEditView : public juce::Component,
                              public juce::Button::Listener,
                              public ZuParameterListener,
                              public ZuGuiMessageListener
{
public:
    VekInstrumentEditView (ZuGuiInterface* inGui, VekTimer* inBlinkTimer, VekTimer* inSecondTimer, CorvanePreset* inPreset,
                           VekPresetChunkManager* inChunkManager, VekPresetFilterManager* inFilterManager,
                           VekPresetFilterManager* inOtherFilterManager);
    ~VekInstrumentEditView() override;

    void SetCurrentPreset (CorvanePreset* inPreset);
    void SetCurrentInstrument (int inInstrument);

    int GetInstrument() const { return instrument; }
    int GetGeneratorType() const { return generatorType; }
    DrumSetButton& GetPad() { return *pad; }
    VekFilterPart& GetFilterPart() { return *filterPart; }
    VekVolumePanPart& GetVolumePanPart() { return *volumePanPart; }
    VekInstrumentPart& GetInstrumentPart() { return *instrumentPart; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;

private:
    int ShownSelectedInstrument() const;
    int ShownKind() const;
    void LoadFileIntoLayer (int inInstrument, bool inAsk, const juce::File& inFile, int inTypeBefore);

    ZuGuiInterface* gui;
    CorvanePreset* preset; // borrowed
    uint8_t instrument = 0;
    int generatorType = 0, drumKind = 0, filterTypeIndex = 0;
    juce::Image background;
    std::unique_ptr<VekInstrumentPart> instrumentPart;
    std::unique_ptr<VekFilterPart> filterPart;
    std::unique_ptr<DrumSetButton> pad;
    std::unique_ptr<VekVolumePanPart> volumePanPart;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
    ParameterSubscription drumKindSubscription; // the shown instrument's
    GuiMessageSubscription messageSubscription;
};

} // namespace CORVANE_ZELKO_NUVO
