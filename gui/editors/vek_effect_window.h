#pragma once
// The effect edit window: the two effect slots of one mixer channel side by
// side (both returns together as channel 16), each as the panel of its
// slot's effect type, under a title bar with the effects switch (all insert
// effects on or off, parameter 3798) and a hide icon that slides the window
// out again. Every ShowChannel builds both panels anew.
//
// Thread contract: message thread only.

#include "gui/editors/vek_effect_panel.h"

#include <array>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;

class VekFxEditWindow : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr int kTitleStripWidth = 738;

    VekFxEditWindow (ZuGuiInterface* inGui, FXEditorListener* inListener);
    ~VekFxEditWindow() override;

    // The channel's two slot types (22: no effect).
    void ShowChannel (int inChannel, const std::array<int, 2>& inTypes, CorvanePreset* inPreset);

    int GetChannel() const { return channel; }
    int GetType (int inSlot) const { return types[static_cast<size_t> (inSlot & 1)]; }
    VekFxPanel* GetPanel (int inSlot) const { return panels[static_cast<size_t> (inSlot & 1)].get(); }
    juce::ToggleButton& GetEffectsSwitch() { return *effectsSwitch; }
    bool IsHideIconLit() const { return hover; }
    juce::String GetTitle (int inSlot) const;

    void buttonClicked (juce::Button*) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void CreatePanel (int inSlot);

    ZuGuiInterface* gui;
    FXEditorListener* listener;
    int channel = 0;
    std::array<int, 2> types { { 22, 22 } };
    CorvanePreset* preset = nullptr;
    std::array<std::unique_ptr<VekFxPanel>, 2> panels;
    std::unique_ptr<juce::ToggleButton> effectsSwitch;
    bool hover = false;
};

} // namespace CORVANE_ZELKO_NUVO
