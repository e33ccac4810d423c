#pragma once
// Message-thread timers that cost nothing while none runs.
//
// JUCE's own timer thread, once any JUCE timer has ever started in the
// process, looks at its queue at least every 100 ms for the rest of the
// process's life, timers running or not. The processor's timers run with no
// editor shown (a host idling with the plug-in loaded), so they use these:
// one process-wide thread ("VekTimers") sleeps until the earliest deadline
// of the timers running, waits on its event with none running, and posts the
// callbacks that are due to the message thread.
//
// The interface follows juce::Timer and juce::MultiTimer: starting a running
// timer restarts its countdown; a timer stopped before its callback is
// delivered gets none, and stopping one whose callback is under way on
// another thread waits for that callback to end. The thread exists while
// any timer object does.
//
// Thread contract: callbacks come on the message thread. Construct, start
// and stop from any thread but the audio thread (a stop may wait for a
// callback); destroy on any such thread, after stopAllTimers in the most
// derived destructor when the object may die off the message thread.

#include <memory>

namespace CORVANE_ZELKO_NUVO {

class QuietTimerService;

class QuietMultiTimer
{
public:
    QuietMultiTimer();
    virtual ~QuietMultiTimer();
    QuietMultiTimer (const QuietMultiTimer&) = delete;
    QuietMultiTimer& operator= (const QuietMultiTimer&) = delete;

    // inMs below 1 is taken as 1.
    void startTimer (int inId, int inMs);
    void stopTimer (int inId);
    bool isTimerRunning (int inId) const;
    // The period of a running timer, 0 when it is stopped.
    int getTimerInterval (int inId) const;

    virtual void timerCallback (int inId) = 0;

protected:
    // Stops every timer of this object. A derived class calls it first in
    // its destructor: a callback under way on another thread (which may use
    // what the derived class owns) is waited for, and none starts after.
    void stopAllTimers();

private:
    std::shared_ptr<QuietTimerService> mService;
};

class QuietTimer : private QuietMultiTimer
{
public:
    QuietTimer() = default;
    ~QuietTimer() override = default;

    void startTimer (int inMs) { QuietMultiTimer::startTimer (0, inMs); }
    void stopTimer() { QuietMultiTimer::stopTimer (0); }
    bool isTimerRunning() const { return QuietMultiTimer::isTimerRunning (0); }
    int getTimerInterval() const { return QuietMultiTimer::getTimerInterval (0); }

    virtual void timerCallback() = 0;

private:
    void timerCallback (int) override { timerCallback(); }
};

// Wake-ups of the timers' thread so far (for tests: none while no timer runs).
unsigned long GetQuietTimerThreadWakeups() noexcept;

} // namespace CORVANE_ZELKO_NUVO
