#pragma once
// The mixer page: 16 instrument strips, two return strips and the master
// strip side by side, and the effect edit window, which slides up over the
// strips' lower part when a strip's effect slot is opened. The view is the
// window's and the strips' link to the engine (FXEditorListener): it reads
// the slots' effect types and bypass flags from their parameters, posts the
// user's effect choices, feeds the meters from the engine's meter event and
// marks the selected instrument's strip.
//
// The meter clock and the slide run only while the page shows.
//
// Thread contract: message thread only.

#include "gui/editor/vek_view_factories.h"
#include "gui/editors/vek_effect_window.h"
#include "gui/views/vek_mixer_strips.h"

#include <array>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

struct VekPanelContext;

constexpr int kMeterKernelEvent = kKernelEvent_LEVELS;

class VekMixerView : public VekPageView,
                     public VekMuteSoloButtonHandlerOwner,
                     public FXEditorListener,
                     public ZuParameterListener,
                     public ZuGuiMessageListener,
                     public ZuKernelListener,
                     public juce::ChangeListener,
                     public VekAudioMeterTimerListener
{
public:
    VekMixerView (ZuGuiInterface* inGui, VekTimer* inBlinkTimer, VekTimer* inSecondTimer);
    ~VekMixerView() override;

    static std::unique_ptr<VekPageView> Create (const VekPanelContext& inContext);

    void SetPreset (CorvanePreset* inPreset) override { SetCurrentPreset (inPreset); }
    void SetCurrentPreset (CorvanePreset* inPreset);
    void ShowFxEditWindow (bool inShow) override;
    void ShowFxChannel (int inChannel);

    VekSlice& GetStrip (int inChannel) { return *strips[static_cast<size_t> (inChannel)]; }
    VekFxEditWindow& GetFxWindow() { return *fxWindow; }
    bool IsFxWindowShown() const { return fxWindowShown; }
    bool IsSliding() const { return animator.isAnimating (fxWindow.get()); }
    bool IsMeterClockRunning() const { return meterTimer.isTimerRunning(); }

    // FXEditorListener
    void FxParameterChanged (int inChannel, int inSlot, int inCode, float inValue) override;
    void FxTypeChosen (int inChannel, int inSlot, int inType) override;
    void SelectFx (int inChannel, int inSlot) override;
    juce::String GetFxName (int inChannel, int inSlot) override;
    void SetFxBypassed (bool inBypassed, int inChannel, int inSlot) override;
    bool IsFxActive (int inChannel, int inSlot) override;
    int GetFxType (int inChannel, int inSlot) override;

    void ParameterChanged (int inId, float inValue) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override;
    void MeterTimerTick() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    void RefreshStripOf (int inChannel, int inSlot);
    void PostStripState (bool inShown);
    void SetAllMetersVisible (bool inVisible);
    void StartMeterClock();

    std::array<std::unique_ptr<VekSlice>, kMixerStripCount> strips;
    std::unique_ptr<VekFxEditWindow> fxWindow;
    bool fxWindowShown = false;
    bool listeningToAnimator = false;
    juce::ComponentAnimator animator;
    VekAudioMeterTimer meterTimer { this };
    // Last: removed before the members the callbacks read.
    KernelListenerSubscription kernelSubscription;
    ParameterSubscription parameterSubscription;
    GuiMessageSubscription messageSubscription;
};

} // namespace CORVANE_ZELKO_NUVO
