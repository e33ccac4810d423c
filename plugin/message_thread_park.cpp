#include "plugin/message_thread_park.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

namespace {
std::atomic<unsigned long> gParks { 0 };
} // namespace

struct MessageThreadPark::State
{
    std::mutex lock;
    std::condition_variable changed;
    bool parked = false;   // the message thread waits in the message
    bool released = false; // the destroyer is done (or gave up)
};

unsigned long MessageThreadPark::GetParkCount() { return gParks.load(); }

bool MessageThreadPark::Park()
{
    if (mState != nullptr)
        return true;
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread() || messages->currentThreadHasLockedMessageManager())
        return true;
    auto state = std::make_shared<State>();
    const bool posted = juce::MessageManager::callAsync ([state] {
        std::unique_lock<std::mutex> guard (state->lock);
        if (state->released)
            return;
        state->parked = true;
        state->changed.notify_all();
        state->changed.wait (guard, [&] { return state->released; });
    });
    if (! posted)
        return false;
    std::unique_lock<std::mutex> guard (state->lock);
    if (! state->changed.wait_for (guard, std::chrono::milliseconds (kLongestWaitMs), [&] { return state->parked; }))
    {
        state->released = true; // the message, should it still run, returns at once
        return false;
    }
    ++gParks;
    mState = std::move (state);
    return true;
}

void MessageThreadPark::Release()
{
    if (mState == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> guard (mState->lock);
        mState->released = true;
    }
    mState->changed.notify_all();
    mState.reset();
}

} // namespace CORVANE_ZELKO_NUVO
