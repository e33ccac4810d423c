#pragma once
// The loader and saver workers: each does one job on its own thread
// ("Zelko Project Loader", priority 5), shows its progress as GUI message 40,
// waits (polling every 200 ms) until the engine hand-over it started is done,
// then hands its undo step to the message thread and ends. The command layer
// owns the one worker that runs.
//
// Thread contract: construction, Start and the command layer's calls on the
// message thread; the job and the polling on the worker. The counters and
// flags are atomics. The worker reaches the GUI and the kernel only through
// the message thread (GUI messages posted not at once, kernel notices handed
// over by the command layer).

#include "services/kernel_undo_actions.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class VekUIEventManager;

class SampleLoaderListener
{
public:
    virtual ~SampleLoaderListener() = default;
    virtual void SampleLoaded() {}
    virtual void AllSamplesLoaded() {}
};

class VekPresetLoader : public juce::Thread, public SampleLoaderListener
{
public:
    static constexpr int kPollMs = 200;
    static constexpr int kPriority = 5;

    // The job runs on the worker; it may set the pending undo step (taken
    // before it changes anything) and the title. inKind: what the controller
    // display names when the progress reaches 1 (1 "Project", 2 "Kit",
    // 3 "Drum", 4 "Seq", 5 "Pattern", 6 "Bank"; 0 nothing). inExtraUnits:
    // progress units per engine reload (16, 1 or 0). inInitialProgress: the
    // first value shown with the title; a start above 0 (a bank, pattern or
    // instrument load's 0.2) follows a 0 shown without a title.
    using Job = std::function<void (VekPresetLoader&)>;
    VekPresetLoader (VekUIEventManager& inCommands, int inKind, double inExtraUnits, Job inJob,
                     const juce::String& inTitle = {}, double inInitialProgress = 0.0);
    ~VekPresetLoader() override;

    int GetKind() const { return mKind; }
    juce::String GetTitle() const;
    void SetTitle (const juce::String& inTitle);
    void SetPendingUndoAction (std::unique_ptr<VekUndoableAction> inAction);

    // Progress (any thread). SampleLoaded comes from the streaming service
    // (its worker) for each sample object it has loaded.
    void AddExpectedSamples (int inCount);
    void InstrumentLoaded();
    void SampleLoaded() override;
    void AllSamplesLoaded() override;
    void SetJobDone() { mDone.store (true); notify(); }
    bool IsJobDone() const { return mDone.load(); }
    double GetRemaining() const { return mRemaining.load(); }
    double GetTotal() const { return mTotal.load(); }
    // GUI message 40 with the title; at 1.0 or more the kind's notice.
    void SetProgress (float inProgress);

    // The job changed the project (its hand-over to the engine is asked
    // for): a stop then keeps the load's undo step for the command layer,
    // which finishes the hand-over, instead of dropping it.
    void MarkProjectChanged() { mProjectChanged.store (true); }
    bool HasChangedProject() const { return mProjectChanged.load(); }
    // Once the worker ended: its undo step, when it still holds one.
    std::unique_ptr<VekUndoableAction> TakePendingUndoAction();

    // Message thread, once the worker ended: the step a preview asked for.
    std::function<void()> onFinished;
    // Whether onFinished also runs when the worker is stopped by a newer
    // load: the job's result (patterns read into a spare store) is whole
    // once the worker ended, and a stopped load must not be lost.
    bool finishWhenStopped = false;
    // Set by the command layer when it starts the worker.
    uint64_t serial = 0;

private:
    void run() override;
    void PostProgress (float inProgress, const juce::String& inTitle);

    VekUIEventManager& mCommands;
    std::weak_ptr<VekUIEventManager*> mAlive;
    const int mKind;
    const double mExtraUnits;
    Job mJob;

    std::atomic<bool> mDone { false };
    std::atomic<double> mTotal { 16.0 };
    std::atomic<double> mRemaining { 0.0 };
    std::atomic<bool> mCountingStopped { false };
    std::atomic<bool> mProjectChanged { false };

    mutable juce::CriticalSection mLock; // title and pending step: worker and message thread
    juce::String mTitle;
    std::unique_ptr<VekUndoableAction> mPendingUndo;
};

} // namespace CORVANE_ZELKO_NUVO
