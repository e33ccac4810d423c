/*
 * Passes a job's progress fractions on to the editor as GUI messages. On the message thread
 * SetProgress posts at once; on another thread it leaves the fraction in an atomic and queues one
 * callback that posts it. The callback holds only a weak reference to the shared state, so it does
 * nothing once the adapter is gone.
 */
#include "services/library_job_progress.h"

#include "services/zu_gui_interface.h"
#include "services/zu_gui_message.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace CORVANE_ZELKO_NUVO {

// Outlives the adapter while a hand-over is still queued.
struct LibraryJobProgress::Shared
{
    juce::String text;
    ZuGuiInterface* gui = nullptr;        // message thread only
    std::atomic<float> latest { 0.0f };
    std::atomic<bool> handOverQueued { false };

    void Post (float inFraction)
    {
        if (gui == nullptr)
            return;
        auto* message = new ZuGuiMessageWithMultipleString (1, 0, juce::StringArray (text));
        message->SetFloat (0, inFraction);
        gui->PostGuiMessage (kGuiMessage_PROGRESS, message, false);
    }
};

juce::String LibraryJobProgress::GetText (Job inJob)
{
    return inJob == Job::exportProject ? "Exporting project..." : "Importing project...";
}

LibraryJobProgress::LibraryJobProgress (Job inJob, ZuGuiInterface* inGui) : mShared (std::make_shared<Shared>())
{
    mShared->text = GetText (inJob);
    mShared->gui = inGui;
}

LibraryJobProgress::~LibraryJobProgress()
{
    mShared->gui = nullptr;
}

void LibraryJobProgress::SetGuiInterface (ZuGuiInterface* inGui)
{
    mShared->gui = inGui;
}

void LibraryJobProgress::SetProgress (float inFraction)
{
    const float fraction = juce::jlimit (0.0f, 1.0f, inFraction);
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr)
        return; // no editor can show it
    if (messages->isThisTheMessageThread())
    {
        mShared->Post (fraction);
        return;
    }

    // Stored before the flag is tested, so a callback that is already queued can pick this value
    // up.
    mShared->latest.store (fraction);
    if (mShared->handOverQueued.exchange (true))
        return; // the queued hand-over will post this newer fraction
    std::weak_ptr<Shared> weak = mShared;
    const bool queued = juce::MessageManager::callAsync ([weak] {
        if (auto shared = weak.lock())
        {
            // Cleared before latest is read: a fraction stored after that read finds the flag down
            // and queues again. In the other order the last fraction could be lost.
            shared->handOverQueued.store (false);
            shared->Post (shared->latest.load());
        }
    });
    // If the flag stayed up, later fractions would wait for a callback that never comes.
    if (! queued)
        mShared->handOverQueued.store (false);
}

} // namespace CORVANE_ZELKO_NUVO
