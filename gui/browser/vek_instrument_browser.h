#pragma once
// The "Instr" tab: one instrument of the library (a slot of a stored
// project) to load into a slot of the current project. Its lists filter the
// instrument entries by generator, drum kind, genre and bank; the drum-kind
// filter follows the current instrument's kind. The preview panel on the
// right picks the target slot, plays the current instrument, sets the
// preview gain and "Auto preview", and shows the chosen entry's details.
//
// Thread contract: message thread only.

#include "gui/browser/vek_preset_browser.h"
#include "gui/toolkit/sample_preview.h"

#include <array>
#include <functional>

namespace CORVANE_ZELKO_NUVO {

// What the instrument tab asks of the window beyond parameters.
struct VekInstrumentBrowserActions
{
    // Loads library row inRow into the current instrument slot.
    std::function<void (int inRow)> loadInstrumentFromBrowser;
    // Plays the current instrument once.
    std::function<void()> triggerInstrumentPreview;
    // Lets a delayed instrument load still waiting start now.
    std::function<void()> finishPendingLoad;
};

class AudioPreviewComponent : public juce::Component,
                              public juce::Button::Listener,
                              public juce::Slider::Listener,
                              public juce::ComboBox::Listener
{
public:
    AudioPreviewComponent (UIEventManagerInterface* inCommands, const VekInstrumentBrowserActions* inActions);
    ~AudioPreviewComponent() override;

    // inSlot: the entry's slot in its project (-1: found by the drum name).
    void SetInstrumentName (int inRow, const juce::String& inName, int inSlot = -1);
    void SetCurrentInstrument (int inSlot);
    void ShowPresetInfo (CorvanePreset* inPreset);
    std::unique_ptr<juce::XmlElement> CreateStateXml() const;
    void RestoreStateXml (const juce::XmlElement* inElement);

    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void sliderValueChanged (juce::Slider*) override;
    void resized() override;

    // Caption / value rows: 0 project, 1 genre, 2 bank, 3 type, 4 engine.
    juce::String GetValueText (int inRow) const { return values[static_cast<size_t> (inRow)]->getText(); }
    int GetChosenRow() const { return chosenRow; }

    AudioSamplePreviewPlayButton playButton;
    AudioSamplePreviewGainSlider gainSlider;
    juce::ToggleButton autoPreview { "Auto preview" };
    juce::ComboBox targetBox { "instr_num" };

private:
    UIEventManagerInterface* commands;          // borrowed
    const VekInstrumentBrowserActions* actions; // borrowed
    int chosenRow = -1;
    int chosenSlot = -1;
    juce::Label nameLabel;
    juce::Label volumeLabel { {}, "VOLUME" };
    std::array<std::unique_ptr<juce::Label>, 5> captions, values;
};

class VekInstrumentBrowserComponent : public VekPresetBrowserComponent
{
public:
    VekInstrumentBrowserComponent (VekPresetFilterManager* inFilterManager, UIEventManagerInterface* inCommands,
                                   VekBrowserListener* inListener, const VekInstrumentBrowserActions* inActions,
                                   std::function<CorvanePreset*()> inCurrentProject);

    bool IsItemStateSaved (int inKey) override { return inKey != kKey_DRUM; }
    void BuildNavigationOrder() override;
    void HandleParameterChange (int inParameterId, float inValue) override;
    void SetTargetInstrument (int inRow, const juce::String& inName, int inSlot = -1);
    void ReleaseTargetInstrument();
    void SetCurrentPreset (CorvanePreset* inPreset) { preview.ShowPresetInfo (inPreset); }
    std::unique_ptr<juce::XmlElement> CreateStateXml();
    void RestoreStateXml (const juce::XmlElement* inState);
    void SelectDrumKindOfInstrument (int inSlot);
    void resized() override;

    AudioPreviewComponent& GetPreview() { return preview; }
    bool IsTargetChosen() const { return targetChosen; }

    enum InstrumentKey { kKey_GENRE = 0, kKey_BANK = 1, kKey_GENERATOR = 5, kKey_DRUM = 6 };

private:
    const VekInstrumentBrowserActions* actions;
    std::function<CorvanePreset*()> currentProject;
    bool targetChosen = false;
    AudioPreviewComponent preview;
};

} // namespace CORVANE_ZELKO_NUVO
