#pragma once
// The strip above the sequencer page's tracks: the current pattern's time
// signature, step resolution, length in bars and in steps, the bank and
// pattern to play next, the four page buttons (draggable onto each other to
// copy or swap pages) and, in sound-designer mode, the erase button. Each
// text button opens a menu of the values that fit in 64 steps.
//
// Length, resolution and erase changes write the store between two blocks
// and cannot be undone; they clear the undo history, whose older pattern
// steps would otherwise act on changed data.
//
// Thread contract: message thread only.

#include "gui/toolkit/vek_draggable_buttons.h"
#include "kernel/parameter_ids.h"
#include "services/zu_gui_subscription.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class VekPreset;
class VekUIEventManager;
struct PatternStore;

// A text button that acts on press; orange under the mouse or while on.
class VekToolbarButton : public juce::TextButton
{
public:
    explicit VekToolbarButton (const juce::String& inName);
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;
};

class VekSequencerToolBar : public juce::Component,
                            public juce::Button::Listener,
                            public juce::DragAndDropContainer,
                            public ZuKernelListener,
                            public ZuParameterListener,
                            public ZuGuiMessageListener
{
public:
    enum Menu { kNumerator, kDenominator, kResolution, kBars, kSteps, kBank, kPattern, kErase, kMenuCount };

    VekSequencerToolBar (ZuGuiInterface* inGui, VekUIEventManager* inCommands);
    ~VekSequencerToolBar() override;

    void SetCurrentPreset (VekPreset* inPreset);
    VekToolbarButton& GetButton (Menu inMenu) { return *buttons[static_cast<size_t> (inMenu)]; }
    juce::Button& GetPageButton (int inPage) { return *pageButtons[static_cast<size_t> (inPage & 3)]; }
    juce::TextButton& GetEraseButton() { return *eraseButton; }

    // The menu a button opens now, and a choice from it (0: dismissed).
    // Erase choices ask first; the answer comes through the dialog service.
    juce::PopupMenu BuildMenu (Menu inMenu) const;
    void ApplyMenuChoice (Menu inMenu, int inChoice);
    void UpdateTexts();
    void UpdatePageButtons();
    void SelectPage (int inPage);

    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;

private:
    struct Timing
    {
        int numerator = 4, denominator = 4, resolution = 5, length = 16;
        float quarters = 4.0f, stepsPerQuarter = 4.0f, stepsPerBar = 16.0f;
        int bars = 1; // as the bars button shows it
    };
    Timing ReadTiming() const;
    void SetLength (int inLength);
    void SetResolution (int inResolution);
    void SetSignature (int inNumerator, int inDenominator, int inLength);
    void CopyBars (int inFromBars, int inToBars, int inStepsPerBar);
    void Erase (bool inAll);
    void PostAllTracksRefresh();
    // A change that cannot be undone makes the older pattern steps stale.
    void ForgetUndoSteps();

    ZuGuiInterface* gui;
    VekUIEventManager* commands;
    VekPreset* preset = nullptr;
    std::array<std::unique_ptr<VekToolbarButton>, 7> buttons;
    std::array<std::unique_ptr<VekDraggableImageButton>, 4> pageButtons;
    std::unique_ptr<juce::TextButton> eraseButton;
    // Last: removed before the members the callbacks read.
    GuiMessageSubscription messageSubscription;
    KernelListenerSubscription kernelSubscription;
    ParameterSubscription parameterSubscription;
};

} // namespace CORVANE_ZELKO_NUVO
