#pragma once
// The instrument edit view's main part: the generator type (sound-designer
// mode only), the drum category (with a way to type a new one), the
// display name, and the type's own controls: the six assignable knobs for
// every type, the physical-model part and the six sample layers.
//
// Thread contract: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;
class VekAnalogPart;
class VekLayerPart;
class VekPhysicalPart;
class VekPresetChunkManager;
class VekPresetFilterManager;
class VekUIEventManager;
class ZuGuiInterface;

class VekInstrumentPart : public juce::Component,
                          public juce::ComboBox::Listener,
                          public juce::Button::Listener,
                          public juce::Label::Listener,
                          public juce::TextEditor::Listener,
                          private juce::Timer
{
public:
    VekInstrumentPart (ZuGuiInterface* inGui, CorvanePreset* inPreset, VekPresetChunkManager* inChunkManager,
                       VekPresetFilterManager* inFilterManager, VekPresetFilterManager* inOtherFilterManager);
    ~VekInstrumentPart() override;

    void SetCommands (VekUIEventManager* inCommands);
    void SetPreset (CorvanePreset* inPreset);
    void SetInstrument (int inInstrument, int inGeneratorType, const juce::String& inCategory);
    void SelectLayer (int inLayer);
    // Puts a WAV or AIFF file on the current layer (as one undo step through
    // the command layer); any other file, or one the engine cannot read, is
    // refused with an alert.
    bool LoadLayerFile (const juce::File& inFile);
    // True when a layer can play the file; otherwise outReason says why
    // (empty for a file that is no WAV or AIFF at all).
    static bool IsLoadableSoundFile (const juce::File& inFile, juce::String* outReason = nullptr);
    // The alert for a file no layer can take, with the reason when known.
    void RefuseFile (const juce::File& inFile = {}, const juce::String& inReason = {});

    int GetInstrument() const { return instrument; }
    int GetCurrentLayer() const { return currentLayer; }
    int GetGeneratorType() const { return generatorType; }
    juce::ComboBox& GetTypeBox() { return typeBox; }
    juce::ComboBox& GetDrumBox() { return drumBox; }
    juce::Label& GetNameLabel() { return nameLabel; }
    juce::TextEditor& GetCategoryEditor() { return categoryEditor; }
    VekLayerPart& GetLayer (int inLayer) { return *layers[static_cast<size_t> (inLayer % 6)]; }
    VekAnalogPart& GetAnalogPart() { return *analogPart; }
    VekPhysicalPart& GetPhysicalPart() { return *physicalPart; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override {}
    void labelTextChanged (juce::Label*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

private:
    void FillDrumBox();
    void CloseCategoryEditor();
    juce::String InstrumentAttribute (const juce::String& inKey) const;
    void SetInstrumentAttribute (const juce::String& inKey, const juce::String& inValue);
    void ReportMissingFile (const juce::String& inPath);
    // A load runs in the command layer after the request: the layer shows
    // the record again once the engine's layer holds the file.
    void timerCallback() override;
    void WatchLoad (int inLayer, const juce::File& inFile);
    juce::File pendingFile;
    int pendingLayer = -1, pendingTicks = 0;

    ZuGuiInterface* gui;
    CorvanePreset* preset;                 // borrowed
    VekPresetFilterManager* filterManager; // borrowed
    VekPresetChunkManager* chunkManager;   // borrowed
    uint8_t instrument = 0, currentLayer = 0;
    int generatorType = 0;
    juce::ComboBox typeBox { "Gen Type" }, drumBox { "Drum" };
    juce::Label nameLabel { "name" };
    juce::TextEditor categoryEditor { "category" };
    std::array<std::unique_ptr<VekLayerPart>, 6> layers;
    std::unique_ptr<VekPhysicalPart> physicalPart;
    std::unique_ptr<VekAnalogPart> analogPart;
    juce::StringArray reportedMissing; // one alert per missing file
    bool settingCategory = false;
    VekUIEventManager* commands = nullptr; // borrowed
    juce::File LayerFile (int inLayer, juce::String* outPath = nullptr) const;
};

} // namespace CORVANE_ZELKO_NUVO
