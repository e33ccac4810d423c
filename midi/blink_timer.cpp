#include "midi/blink_timer.h"

#include <utility>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

VekTimer::~VekTimer()
{
    stopTimer();
}

void VekTimer::AddListener (int inItemIndex, VekTimerListener* inListener)
{
    if (inListener != nullptr)
        listeners.emplace (inItemIndex, inListener);
}

void VekTimer::RemoveListener (int inItemIndex, VekTimerListener* inListener)
{
    const auto range = listeners.equal_range (inItemIndex);
    for (auto it = range.first; it != range.second;)
        it = (it->second == inListener) ? listeners.erase (it) : std::next (it);
}

void VekTimer::timerCallback()
{
    blinkPhase = ! blinkPhase;

    // A listener may remove itself while being told; call from a snapshot and
    // skip entries that are gone.
    std::vector<std::pair<int, VekTimerListener*>> snapshot;
    for (auto it = listeners.lower_bound (0); it != listeners.end() && it->first < kControllerItemCount; ++it)
        snapshot.push_back (*it);

    for (const auto& entry : snapshot)
    {
        bool registered = false;
        const auto range = listeners.equal_range (entry.first);
        for (auto it = range.first; it != range.second && ! registered; ++it)
            registered = (it->second == entry.second);
        if (registered)
            entry.second->OnBlink (entry.first, blinkPhase);
    }
}

} // namespace CORVANE_ZELKO_NUVO
