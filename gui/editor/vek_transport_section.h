#pragma once
// The on-screen controller's three transport keys: record, stop and
// play/pause. Clicks write the transport state (parameter 3147: 0 stopped,
// 1 playing, 2 paused) and the record arm (3146); the keys follow the
// engine's transport state, the record quantize mode (2989) and the
// controller's play light (kernel event 2, item 50).
//
// Thread contract: message thread only.

#include "gui/editor/vek_controller_layouts.h"
#include "gui/editor/vek_main_window_body.h"
#include "gui/toolkit/vek_switch_button.h"
#include "midi/blink_timer.h"

namespace CORVANE_ZELKO_NUVO {

// Play/pause and stop: a Ctrl-release opens the MIDI-note learn bubble of
// their command parameter instead of clicking.
class VekTransportKey : public ZuSwitchButton
{
public:
    VekTransportKey (ZuGuiInterface* inGui, const juce::String& inName, int inLearnParameterId, const std::array<int, 5>& inImages);
    void ReloadImages();
    void mouseUp (const juce::MouseEvent&) override;

private:
    int learnParameterId;
    std::array<int, 5> imageIds;
};

class VekPlayPauseButton : public VekTransportKey
{
public:
    explicit VekPlayPauseButton (ZuGuiInterface* inGui);
};

class VekStopButton : public VekTransportKey
{
public:
    explicit VekStopButton (ZuGuiInterface* inGui);
};

// Bound to the record arm; a right click offers the record quantize mode.
class VekRecordButton : public VekSwitchButton
{
public:
    explicit VekRecordButton (ZuGuiInterface* inGui);
    void ReloadImages();
    void mouseDown (const juce::MouseEvent&) override;
    // The menu's answer (1 quantized, 2 unquantized, 0 dismissed).
    void ApplyQuantizeMenuChoice (int inChoice);
    bool IsQuantizeMenuOpen() const { return menuOpen; }

private:
    bool menuOpen = false;
};

class VekTransportSection : public UIEventSender,
                            public VekSection,
                            public VekTimerListener,
                            public juce::Button::Listener,
                            public ZuKernelListener,
                            public ZuParameterListener
{
public:
    // The keys at inPlaces (a controller layout's table).
    VekTransportSection (ZuGuiInterface* inGui, VekTimer* inBlinkTimer, VekTimer* inSecondTimer, const VekTransportPlaces& inPlaces);
    ~VekTransportSection() override;

    void Refresh() override;
    void buttonClicked (juce::Button*) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override;
    void OnBlink (int inItemIndex, bool inPhase) override;
    void resized() override;

    VekPlayPauseButton& GetPlayPauseButton() { return *playPause; }
    VekStopButton& GetStopButton() { return *stop; }
    VekRecordButton& GetRecordButton() { return *record; }
    const VekTransportPlaces& GetPlaces() const { return layout; }

private:
    void ShowTransportState (float inState);

    const VekTransportPlaces& layout;
    VekPlayPauseButton* playPause = nullptr;
    VekStopButton* stop = nullptr;
    VekRecordButton* record = nullptr;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
    KernelListenerSubscription kernelSubscription;
};

} // namespace CORVANE_ZELKO_NUVO
