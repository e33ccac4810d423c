/*
 * Collects events from callers under a mutex and hands them to one handler in batches, in the
 * order posted. Post asks the poster for a delivery only when none is outstanding, so three quick
 * posts lead to one Deliver call that returns 3.
 */
#include "store/library_events.h"

#include <juce_events/juce_events.h>

namespace CORVANE_ZELKO_NUVO {

PresetEventQueue::PresetEventQueue (Handler inHandler)
    : mHandler (std::move (inHandler)), mAlive (std::make_shared<int> (0))
{
    mPoster = [] (std::function<void()> inJob) {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync (std::move (inJob));
    };
}

PresetEventQueue::~PresetEventQueue() = default;

void PresetEventQueue::SetPoster (std::function<void (std::function<void()>)> inPoster)
{
    const std::lock_guard<std::mutex> lock (mMutex);
    mPoster = std::move (inPoster);
}

void PresetEventQueue::Post (int inCode, int inA, int inB, void* inPointer)
{
    std::function<void (std::function<void()>)> poster;
    {
        const std::lock_guard<std::mutex> lock (mMutex);
        mPending.push_back ({ inCode, inA, inB, inPointer });
        if (mDeliveryAsked || ! mPoster)
            return;
        mDeliveryAsked = true;
        poster = mPoster;
    }
    // The poster is called outside the lock, because one that runs the job at once enters Deliver,
    // which takes the same mutex. The weak pointer makes a job that starts after the queue is gone
    // do nothing.
    std::weak_ptr<int> alive = mAlive;
    poster ([this, alive] {
        if (alive.lock() != nullptr)
            Deliver();
    });
}

int PresetEventQueue::Deliver()
{
    std::vector<PresetManagerEvent> events;
    {
        const std::lock_guard<std::mutex> lock (mMutex);
        // Taking the batch and clearing the flag under one lock means a later event asks for a new
        // delivery. The handler runs unlocked, so it may call Post itself.
        events.swap (mPending);
        mDeliveryAsked = false;
    }
    for (const auto& event : events)
        if (mHandler)
            mHandler (event);
    return static_cast<int> (events.size());
}

} // namespace CORVANE_ZELKO_NUVO
