#pragma once
// One layer (0-5) of a sample instrument in the instrument edit view: the
// sample's name (a click opens the browser for the slot), its waveform
// with start and end points, a reverse switch, a remove switch and a gain
// knob. The layer's file, points and direction all come from the one
// sample record the instrument's first zone names for the layer, and the
// edits go back to that record through the command layer.
//
// Thread contract: message thread only.

#include "gui/browser/vek_waveform_view.h"
#include "gui/toolkit/vek_controls.h"
#include "gui/toolkit/vek_switch_button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;
class VekInstrumentPart;
class ProgramImageSection;
class VekPresetChunkManager;
class VekPresetFilterManager;
class VekUIEventManager;
class ZuGuiInterface;

// Where layer k of an instrument plays from: the sample record the first
// zone names for it (-1 when none), the file of that record and its points.
struct VekLayerSample
{
    int blockId = -1;
    juce::File file;
    juce::String path; // as stored (may name a file that is gone)
    float start = 0.0f, end = 1.0f; // 0 to 1
    bool reversed = false;
};
// inPrograms holds the instruments' stored programs, inChunks their sample paths.
VekLayerSample ReadLayerSample (ProgramImageSection* inPrograms, VekPresetChunkManager* inChunks, int inInstrument, int inLayer);

class VekClickableLabel : public juce::Label
{
public:
    VekClickableLabel (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterManager, const juce::String& inName,
                       const juce::String& inText, int inInstrument, int inLayer);
    ~VekClickableLabel() override;
    void SetInstrument (int inInstrument) { instrument = static_cast<uint8_t> (inInstrument); }
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    ZuGuiInterface* gui;
    uint8_t instrument, layer;
};

class VekLayerPart : public juce::Component,
                     public juce::Slider::Listener,
                     public juce::Button::Listener,
                     public VekWaveformComponentListener
{
public:
    VekLayerPart (ZuGuiInterface* inGui, int inInstrument, int inLayer, VekInstrumentPart* inOwner,
                  VekPresetFilterManager* inFilterManager, VekPresetChunkManager* inChunkManager);
    ~VekLayerPart() override;

    void SetCommands (VekUIEventManager* inCommands) { commands = inCommands; }
    void SetPreset (CorvanePreset* inPreset) { preset = inPreset; }
    // Shows the layer as the instrument's record holds it now.
    void SetSample (const juce::File& inFile, int inInstrument, int inLayer);
    void SetReversed (bool inOn);

    int GetLayer() const { return layer; }
    const juce::File& GetFile() const { return file; }
    VekClickableLabel& GetLabel() { return *label; }
    VekSwitchButton& GetReverseSwitch() { return *reverseSwitch; }
    VekSwitchButton& GetRemoveSwitch() { return *removeSwitch; }
    VekWaveformComponent& GetWaveform() { return *waveform; }
    VekMixerKnob& GetGainKnob() { return *gainKnob; }

    void MarkersChanged (float inStart, float inLoopStart, float inLoopEnd, float inEnd) override;
    void SoundFileDropped (const juce::String& inPath) override;
    void MarkersReleased() override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override {}
    void resized() override;
    void paint (juce::Graphics&) override;

private:
    // Writes fields of the layer's sample record; the engine then takes the
    // instrument with its samples again, so what plays follows the record.
    void WriteRecord (std::initializer_list<std::pair<int, float>> inFields);
    VekLayerSample ReadSample() const;

    ZuGuiInterface* gui;
    uint8_t instrument, layer;
    VekInstrumentPart* owner;              // borrowed
    VekPresetFilterManager* filterManager; // borrowed
    VekPresetChunkManager* chunkManager;   // borrowed
    VekUIEventManager* commands = nullptr; // borrowed
    CorvanePreset* preset = nullptr;       // borrowed
    juce::File file;
    int recordBlock = -1;
    std::unique_ptr<VekClickableLabel> label;
    std::unique_ptr<VekSwitchButton> reverseSwitch, removeSwitch;
    std::unique_ptr<VekWaveformComponent> waveform;
    std::unique_ptr<VekMixerKnob> gainKnob;
};

} // namespace CORVANE_ZELKO_NUVO
