#pragma once
// The blink clock of one processor instance for the on-screen controller: one
// phase shared by every blinking element, listeners per controller item.
// It ticks once started (Start, every 500 ms unless told otherwise); stopped,
// it costs no thread a wake-up.
//
// Thread contract: message thread only.

#include "platform/timers/quiet_timer.h"

#include <map>

namespace CORVANE_ZELKO_NUVO {

class VekTimerListener
{
public:
    virtual ~VekTimerListener() = default;
    virtual void OnBlink (int inItemIndex, bool inPhase) = 0;
};

class VekTimer : public QuietTimer
{
public:
    static constexpr int kControllerItemCount = 69; // items 0 to 68

    VekTimer() = default;
    ~VekTimer() override;

    // Listeners are borrowed; each removes itself before it goes away.
    void AddListener (int inItemIndex, VekTimerListener* inListener);
    void RemoveListener (int inItemIndex, VekTimerListener* inListener);

    static constexpr int kDefaultPeriodMs = 500;
    void Start (int inPeriodMs = kDefaultPeriodMs) { startTimer (inPeriodMs > 0 ? inPeriodMs : kDefaultPeriodMs); }
    void Stop() { stopTimer(); }

    bool GetBlinkPhase() const noexcept { return blinkPhase; }

    // One tick: toggle the phase and tell the listeners of items 0 to 68 in order.
    void timerCallback() override;

private:
    std::multimap<int, VekTimerListener*> listeners;
    bool blinkPhase = false;
};

} // namespace CORVANE_ZELKO_NUVO
