#pragma once
// The sound designer's editor of one assignable knob of one instrument: the
// four entries behind the knob, each driving one module parameter or one
// modulation connection's amount between a minimum and a maximum,
// absolutely or relative to the target's value. One floating window per
// (instrument, knob); any number may be open. Edits land at once in the
// instrument's stored program (there is no apply step), which is what the
// engine reads when the knob moves.
//
// Thread contract: message thread only.

#include "services/zu_gui_interface.h"
#include "services/zu_gui_subscription.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class ProgramImageSection;
class VekPresetChunkManager;
class VekProgramPreset;

// One entry's row: mode, module, target and the range.
class VekParameterAssignSlide : public juce::Component,
                                public juce::ComboBox::Listener,
                                public juce::Slider::Listener,
                                public ZuGuiMessageListener
{
public:
    VekParameterAssignSlide (ZuGuiInterface* inGui, VekPresetChunkManager* inChunkManager, ProgramImageSection* inPrograms,
                             int inInstrument, int inSlot, int inEntry);
    ~VekParameterAssignSlide() override;

    juce::ComboBox& GetModeBox() { return modeBox; }
    juce::ComboBox& GetModuleBox() { return moduleBox; }
    juce::ComboBox& GetParamBox() { return paramBox; }
    juce::Slider& GetMinSlider() { return minSlider; }
    juce::Slider& GetMaxSlider() { return maxSlider; }
    // The entry's 15 words as stored now (zeros without the record).
    std::array<int16_t, 15> ReadEntry() const;

    void resized() override;
    void comboBoxChanged (juce::ComboBox*) override;
    void sliderValueChanged (juce::Slider*) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;

private:
    VekProgramPreset* Program() const;
    const uint8_t* StoredBlock (int inBlockId, int& outSize) const;
    int16_t* Entry() const;
    void RestoreFromEntry();
    void FillTargetList (int inBlock);
    void SelectModule (int inId);
    void SelectTarget (int inId);
    void ClearEntry();
    void Recompute();
    void PublishTuneKind();
    void SetRanges (double inMin, double inMax, double inMinValue, double inMaxValue, bool inVisible, bool inNotify);

    ZuGuiInterface* gui;
    VekPresetChunkManager* chunkManager; // borrowed
    ProgramImageSection* programs;       // borrowed
    uint8_t instrument, slot, entry;
    juce::ComboBox modeBox { "Mode" }, moduleBox { "Module" }, paramBox { "Param" };
    juce::Slider minSlider { "MinVal" }, maxSlider { "MaxVal" };
    bool restoring = false;
    // Last: removed before the members the callbacks read.
    GuiMessageSubscription messageSubscription;
};

class VekParameterAssignPanel : public juce::Component, public juce::Button::Listener
{
public:
    VekParameterAssignPanel (ZuGuiInterface* inGui, VekPresetChunkManager* inChunkManager, ProgramImageSection* inPrograms,
                             int inInstrument, int inSlot);
    ~VekParameterAssignPanel() override;
    VekParameterAssignSlide& GetSlide (int inRow) { return *slides[static_cast<size_t> (inRow & 3)]; }
    juce::TextButton& GetUnitButton (int inRow) { return *unitButtons[static_cast<size_t> (inRow & 3)]; }
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    ZuGuiInterface* gui;
    uint8_t instrument, slot;
    std::array<std::unique_ptr<juce::TextButton>, 4> unitButtons;
    std::array<std::unique_ptr<VekParameterAssignSlide>, 4> slides;
};

class VekIntrumentParamAssignWindow : public juce::DocumentWindow
{
public:
    VekIntrumentParamAssignWindow (ZuGuiInterface* inGui, VekPresetChunkManager* inChunkManager, ProgramImageSection* inPrograms,
                                   int inInstrument, int inSlot);
    ~VekIntrumentParamAssignWindow() override;

    // The open window of (instrument, slot), else a new one.
    static VekIntrumentParamAssignWindow* FindOrCreate (ZuGuiInterface* inGui, VekPresetChunkManager* inChunkManager,
                                                        ProgramImageSection* inPrograms, int inInstrument, int inSlot);
    static void CloseAll();
    static int GetOpenCount();
    static VekIntrumentParamAssignWindow* GetOpen (int inIndex);

    int GetInstrument() const { return instrument; }
    int GetSlot() const { return slot; }
    VekParameterAssignPanel& GetPanel() { return *panel; }
    void closeButtonPressed() override;

private:
    uint8_t instrument, slot;
    VekParameterAssignPanel* panel; // owned as the content
};

} // namespace CORVANE_ZELKO_NUVO
