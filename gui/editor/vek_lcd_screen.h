#pragma once
// The two-line display of the on-screen controller: it mirrors the text the
// engine sends to the hardware display, shows the results of MIDI and REX
// imports, the name of a preset that was renamed or saved, and one-line
// messages from other views. A line longer than the hardware's 16
// characters scrolls: a pause at each end, then one character at a time.
//
// Thread contract: message thread only; the scrolling timers are
// message-thread timers.

#include "services/zu_gui_interface.h"
#include "services/zu_gui_subscription.h"
#include "store/vek_preset_filter_manager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO {

class VekLcdScreenLabel : public juce::Label, public juce::Timer
{
public:
    static constexpr int kLineWidth = 16;      // characters of one hardware line
    static constexpr int kPauseMs = 500;       // at the start and at the end
    static constexpr int kStepMs = 180;        // between two characters

    explicit VekLcdScreenLabel (const juce::String& inName) : juce::Label (inName) {}
    ~VekLcdScreenLabel() override { stopTimer(); }

    // Shows the text as it is; ends any scrolling.
    void SetText (const juce::String& inText, juce::NotificationType inNotify);
    // Shows the text up to its first newline, scrolling it when it is
    // longer than one line.
    void SetScrollingText (const juce::String& inText, juce::NotificationType inNotify);

    bool IsScrolling() const { return isTimerRunning(); }
    int GetScrollPosition() const { return scrollPosition; }
    const juce::String& GetFullText() const { return fullText; }

    void timerCallback() override;

private:
    juce::String fullText;
    juce::String secondText; // kept empty
    int scrollPosition = 0;
    bool scrolling = false;
};

class VekLcdScreenComponent : public juce::Component,
                              public CorvanePresetFilterManagerListener,
                              public ZuParameterListener,
                              public ZuGuiMessageListener,
                              public ZuKernelListener
{
public:
    static constexpr int kDisplayTextEvent = kKernelEvent_CONTROLLER_DISPLAY;

    // inFilterManager may be null (then no preset names are shown).
    VekLcdScreenComponent (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterManager);
    ~VekLcdScreenComponent() override;

    // Black text for the white look, white otherwise (both at alpha 0.8).
    void SetTextColour (bool inBlack);

    VekLcdScreenLabel& GetTopLine() { return *topLine; }
    VekLcdScreenLabel& GetBottomLine() { return *bottomLine; }

    void resized() override;
    void HandleFilterManagerEvent (int inCode, int inA, int inB, void* inPointer) override;
    void ParameterChanged (int, float) override {}
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override;

private:
    void ShowImportResult (const juce::String& inTop, const juce::String& inBottom);

    ZuGuiInterface* gui;
    VekPresetFilterManager* filterManager;
    CorvanePreset* displayedPreset = nullptr;
    VekLcdScreenLabel* topLine = nullptr;
    VekLcdScreenLabel* bottomLine = nullptr;
    // Last: removed before the members the callbacks read.
    GuiMessageSubscription messageSubscription;
    KernelListenerSubscription kernelSubscription;
};

} // namespace CORVANE_ZELKO_NUVO
