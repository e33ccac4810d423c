#include "gui/editor/vek_preset_loader.h"

#include "gui/editor/vek_ui_event_manager.h"
#include "services/zu_gui_message.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO {

VekPresetLoader::VekPresetLoader (VekUIEventManager& inCommands, int inKind, double inExtraUnits, Job inJob,
                                  const juce::String& inTitle, double inInitialProgress)
    : juce::Thread ("Zelko Project Loader"), mCommands (inCommands), mAlive (inCommands.GetAliveToken()),
      mKind (inKind), mExtraUnits (inExtraUnits), mJob (std::move (inJob)), mTitle (inTitle)
{
    // A worker that starts further on opens the display at 0 without a
    // title first, so the display counts up from the start as for any load.
    if (inInitialProgress > 0.0)
        PostProgress (0.0f, {});
    SetProgress (static_cast<float> (inInitialProgress));
}

VekPresetLoader::~VekPresetLoader()
{
    stopThread (-1); // the worker polls at most every 200 ms: an unbounded join never kills it
}

juce::String VekPresetLoader::GetTitle() const
{
    const juce::ScopedLock lock (mLock);
    return mTitle;
}

void VekPresetLoader::SetTitle (const juce::String& inTitle)
{
    const juce::ScopedLock lock (mLock);
    mTitle = inTitle;
}

void VekPresetLoader::SetPendingUndoAction (std::unique_ptr<VekUndoableAction> inAction)
{
    const juce::ScopedLock lock (mLock);
    mPendingUndo = std::move (inAction);
}

std::unique_ptr<VekUndoableAction> VekPresetLoader::TakePendingUndoAction()
{
    const juce::ScopedLock lock (mLock);
    return std::move (mPendingUndo);
}

void VekPresetLoader::AddExpectedSamples (int inCount)
{
    if (mCountingStopped.load())
        return;
    const double remaining = std::max (inCount, 0) + mExtraUnits;
    mRemaining.store (remaining);
    mTotal.store (mTotal.load() + remaining);
}

void VekPresetLoader::InstrumentLoaded()
{
    mRemaining.store (mRemaining.load() - 1.0);
    const double total = mTotal.load();
    SetProgress (static_cast<float> ((total - mRemaining.load()) / total));
}

void VekPresetLoader::SampleLoaded()
{
    // Reports of samples nobody waits for (another instance's, or after the
    // count was closed) move nothing.
    if (mCountingStopped.load() || mRemaining.load() <= 0.0)
        return;
    mRemaining.store (mRemaining.load() - 1.0);
    const double total = mTotal.load();
    SetProgress (std::min (1.0f, static_cast<float> ((total - mRemaining.load()) / total)));
}

void VekPresetLoader::AllSamplesLoaded()
{
    mRemaining.store (0.0);
    mCountingStopped.store (true);
    SetProgress (1.0f);
}

void VekPresetLoader::PostProgress (float inProgress, const juce::String& inTitle)
{
    auto message = std::make_unique<ZuGuiMessageWithMultipleString> (1, 0, juce::StringArray (inTitle));
    message->SetFloat (0, inProgress);
    mCommands.PostToEditor (kGuiMessage_PROGRESS, std::move (message));
}

void VekPresetLoader::SetProgress (float inProgress)
{
    PostProgress (inProgress, GetTitle());
    if (inProgress >= 1.0f)
        mCommands.SendLoadFinished (mKind);
}

void VekPresetLoader::run()
{
    if (mJob)
        mJob (*this);

    while (! threadShouldExit())
    {
        if (mDone.load() && mRemaining.load() <= 0.0)
        {
            if (threadShouldExit())
                break;
            SetProgress (-1.0f);
            mDone.store (false);
            std::unique_ptr<VekUndoableAction> action;
            {
                const juce::ScopedLock lock (mLock);
                action = std::move (mPendingUndo);
            }
            // The step is performed on the message thread, as is the end.
            std::weak_ptr<VekUIEventManager*> alive = mAlive;
            auto* raw = action.release();
            const uint64_t mine = serial;
            juce::MessageManager::callAsync ([alive, raw, mine] {
                std::unique_ptr<VekUndoableAction> owned (raw);
                auto commands = alive.lock();
                if (commands == nullptr || *commands == nullptr)
                    return;
                if (owned != nullptr)
                    (*commands)->PerformUndoableAction (std::move (owned));
                (*commands)->LoaderEnded (mine);
            });
            return;
        }
        wait (kPollMs);
    }
    // Asked to stop before the hand-over: the progress display ends. A job
    // that changed nothing leaves no undo step; one that changed the project
    // leaves it to the command layer, which finishes the hand-over.
    SetProgress (-1.0f);
    if (! mProjectChanged.load())
    {
        const juce::ScopedLock lock (mLock);
        mPendingUndo.reset();
    }
}

} // namespace CORVANE_ZELKO_NUVO
