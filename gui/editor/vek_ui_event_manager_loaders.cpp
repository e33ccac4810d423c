// The command layer's loaders: preset saves and loads of banks, patterns, kits,
// projects and instruments, run on a worker and handed back to the message thread.

#include "gui/editor/vek_ui_event_manager.h"
#include "services/thread_contract.h"
#include "platform/dialogs/dialog_service.h"
#include "gui/editor/vek_preset_loader.h"
#include "gui/editor/vek_undo_actions.h"
#include "gui/editor/vek_ui_event_manager_detail.h"

#include "engine/program/block_header.h"
#include "core/kernel_message.h"
#include "services/kernel_undo_actions.h"
#include "services/sample_copy_question.h"
#include "services/vek_parameter_handler.h"
#include "services/zu_gui_interface.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "patterns/pattern_store.h"
#include "store/project_image.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"
#include "kernel/parameter_ids.h"

#include <cmath>
#include <cstdio>

namespace CORVANE_ZELKO_NUVO {

using namespace ui_event_detail;

namespace {

// Runs saves and loads as jobs on one worker at a time, held in mLoader and numbered by a serial.
// A job reads files or changes the project off the message thread, then leaves the rest to
// AfterJob or onFinished, which run on the message thread. A newer loader stops the older one
// first and carries out what that one still owed. Pattern loads fill a spare store and copy it
// into the live one between blocks. mBusy keeps whole-store pattern, kit, project and instrument
// loads from overlapping; saves and single bank or pattern loads never raise it.
constexpr int kKernelCommand_ABORT_SAMPLE_LOAD = 13;

} // namespace

// ---------------------------------------------------------------- loaders

bool VekUIEventManager::StartLoader (std::unique_ptr<VekPresetLoader> inLoader, bool inIgnoreBusy)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // With inIgnoreBusy a busy layer does not refuse the start, and mBusy stays as it was.
    if (inLoader == nullptr || (! inIgnoreBusy && mBusy > 0))
        return false;
    if (! inIgnoreBusy)
        mBusy = 1;
    // StopLoader waits for the old worker, and only then does the serial below move on. AfterJob
    // reads mLoaderSerial from the worker's thread, so raising it while the old job still ran
    // would file that job's step under the new loader.
    StopLoader();
    mLoader = std::move (inLoader);
    mLoader->serial = ++mLoaderSerial;
    // Serial and target are both set before the thread starts, since the job may reach AfterJob at
    // once.
    SetSampleLoadTarget (mLoader.get());
    mLoader->startThread (juce::Thread::Priority::normal);
    return true;
}

// Blocks the message thread until the worker has ended. A job that waited for the message thread
// without heeding the exit signal would therefore hang both; AfterJob and callAsync only post.
void VekUIEventManager::StopLoader()
{
    VEK_ASSERT_MESSAGE_THREAD();
    // Cleared before the loader is destroyed further down, so the target does not keep pointing at
    // it.
    SetSampleLoadTarget (nullptr);
    if (mLoader == nullptr)
        return;
    if (mLoader->isThreadRunning())
    {
        // The exit is asked first: a worker woken by the job's end must see
        // it, or it would hand over (and perform the step) as if finished.
        mLoader->signalThreadShouldExit();
        mLoader->SetJobDone();
        PostShortCommand (kKernelCommand_ABORT_SAMPLE_LOAD, 0, 0);
        mLoader->notify();
        mLoader->stopThread (-1); // it wakes at once and ends; never killed
    }
    // The worker has ended, and its job with it. What the job changed is
    // not lost to the newer load: the hand-over it asked for still runs (the
    // engine plays what the store holds, and the busy flag ends with it),
    // with the load's undo step; patterns read into a spare store still
    // come in. The stopped worker hears nothing more of it.
    std::function<void()> step = TakeAfterJobStep (mLoader->serial);
    // LoadKit and LoadInstrument hand in their action just before they mark the project changed. A
    // job that failed or ended earlier thus adds nothing to the undo history.
    std::unique_ptr<VekUndoableAction> undoStep;
    if (mLoader->HasChangedProject())
        undoStep = mLoader->TakePendingUndoAction();
    std::function<void()> finish;
    if (mLoader->finishWhenStopped)
        finish = std::move (mLoader->onFinished);
    // A finish without finishWhenStopped is dropped here, unrun.
    mLoader->onFinished = nullptr;
    // The loader goes before any step runs, so the steps below see an empty mLoader; LoadProject's
    // step tests for that. The undo action and the finish had to be moved out first, or they would
    // have been destroyed with it.
    mLoader.reset();
    // While the layer closes, the pieces taken above are destroyed without being run.
    if (mClosing)
        return;
    // The order matters: the hand-over comes first, so for a kit or an instrument the mirror
    // already holds the new values when the undo action is performed.
    if (step)
        step();
    if (undoStep != nullptr)
        PerformUndoableAction (std::move (undoStep));
    if (finish)
        finish();
}

// The serial tells a late report from a current one: if worker 4 reports its end when loader 5 is
// in place, 5 differs from 4 and the call does nothing.
void VekUIEventManager::LoaderEnded (uint64_t inSerial)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mLoader == nullptr || mLoader->serial != inSerial)
        return; // stopped and replaced meanwhile
    SetSampleLoadTarget (nullptr);
    if (mLoader->onFinished)
    {
        // Once: a later stop of this ended worker must not bring it in again.
        auto finish = std::move (mLoader->onFinished);
        // A moved-from std::function has no defined content, so it is emptied by hand. Doing so
        // before the call also covers a finish that starts another loader: StopLoader then finds
        // nothing to run a second time.
        mLoader->onFinished = nullptr;
        finish();
    }
    // The finish above may have changed mLoader, so it is tested again before it is dereferenced.
    if (mOnLoaderFinished && mLoader != nullptr)
        mOnLoaderFinished (*mLoader);
}

// Callers must expect null. With mHandOverSerial at 7, loader 7 is returned while its thread runs;
// once it has ended, or when loader 8 has taken its place, the answer is null. A serial of 0
// stands for no hand-over at all.
VekPresetLoader* VekUIEventManager::HandOverLoader() const
{
    // An ended worker's display is closed: nothing may open it again.
    return mLoader != nullptr && mHandOverSerial != 0 && mLoader->serial == mHandOverSerial && mLoader->isThreadRunning()
               ? mLoader.get()
               : nullptr;
}

// Ties the request to the loader in place now. When StopLoader runs the step, mLoader is already
// empty, so the serial becomes 0 and the request goes on without a loader.
void VekUIEventManager::ArmRequest (const PendingRequest& inRequest)
{
    mRequest = inRequest;
    mHandOverSerial = mLoader != nullptr ? mLoader->serial : 0;
}

// Both the posted message and StopLoader come here for the step; the first gets it and the other
// gets an empty function. The step is returned rather than run, so it executes after the lock is
// released and cannot hold up a worker in AfterJob.
std::function<void()> VekUIEventManager::TakeAfterJobStep (uint64_t inSerial)
{
    const juce::ScopedLock lock (mAfterJobLock);
    if (mAfterJobSerial != inSerial || ! mAfterJobStep)
        return {};
    std::function<void()> step = std::move (mAfterJobStep);
    mAfterJobStep = nullptr;
    return step;
}

// Shows a dialog, so it belongs on the message thread; jobs reach it through AfterJob or
// onFinished. inWhat opens the title as given and is lower-cased inside the sentence: "Kit" reads
// "The kit of ...".
void VekUIEventManager::ReportLoadFailure (const juce::String& inWhat, const CorvanePreset& inSource)
{
    const juce::String name = inSource.GetName().isNotEmpty() ? inSource.GetName() : juce::String ("New Project");
    juce::String message;
    message << "The " << inWhat.toLowerCase() << " of \"" << name
            << "\" could not be loaded: its file is missing, unreadable or damaged (" << inSource.GetFile().getFullPathName()
            << ").\n\nThe current project plays on unchanged.";
    ShowStatusText (inWhat + " not loaded", true, false, 0, 0);
    GetDialogService().ShowAlert (DialogIcon::warning, inWhat + " not loaded", message, {});
}

// The cause goes below the sentence after a blank line; without a cause the sentence stands alone.
juce::String DescribeSaveFailure (const juce::String& inWhat, const juce::String& inCause)
{
    return inCause.isNotEmpty() ? inWhat + "\n\n" + inCause : inWhat;
}

// True means that the question was put, not that anything was saved. The saving comes later on a
// worker, and the save jobs made in these sources report their failures through alerts of their
// own.
bool VekUIEventManager::SavePresetAsync (SaveJob inSave)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mBusy > 0 || mSaveQuestionOpen || (mLoader != nullptr && mLoader->isThreadRunning())
        || mCollaborators.chunkManager == nullptr)
        return false;
    // An empty job stands for saving the current project under its own name.
    if (! inSave)
    {
        VekPresetFilterManager* library = mCollaborators.filterManager0;
        if (library == nullptr)
            return false;
        inSave = MakeProjectSaveJob (*library);
    }
    // Blocks a second save while the question is open. It is raised before the call below, so that
    // an answer given from within that call would still clear it; raised afterwards, it would stay
    // set and refuse later saves.
    mSaveQuestionOpen = true;
    // Adding 0.5 before the cast rounds to the nearest step, and the limit keeps the result in 0
    // to 2: 1.4 gives 1, 1.5 gives 2, and 7.0 gives 2.
    const int setting = juce::jlimit (0, 2, static_cast<int> (GetParameter (kParam_SaveSampleCopies) + 0.5f));
    // A weak pointer to a pointer: the layer counts as gone when the holder has expired or when
    // the pointer inside is null, so both are tested before use.
    std::weak_ptr<VekUIEventManager*> alive = mAlive;
    // The answer may come after this layer is gone: then nothing is saved.
    SaveWithSampleQuestion (*mCollaborators.chunkManager, setting, mEditor,
                            [alive, save = std::move (inSave)] (bool inCopySamples) {
                                auto self = alive.lock();
                                if (self == nullptr || *self == nullptr)
                                    return;
                                // From here on the code runs on behalf of the layer, and the flag
                                // is cleared before anything else so that a new save can be asked
                                // for.
                                VekUIEventManager& commands = **self;
                                commands.mSaveQuestionOpen = false;
                                // The file holds what plays now: every value an edit,
                                // the host or a controller set since the last load.
                                if (commands.mCollaborators.bringProjectToValues)
                                    commands.mCollaborators.bringProjectToValues();
                                // The job keeps its own copy of save, because the answer's
                                // function may be gone by the time the worker runs.
                                auto saver = std::make_unique<VekPresetLoader> (
                                    commands, 0, 0.0,
                                    [save, inCopySamples] (VekPresetLoader& ioSaver) {
                                        ioSaver.SetProgress (0.5f);
                                        save (inCopySamples);
                                        ioSaver.SetProgress (1.0f);
                                        ioSaver.SetJobDone();
                                    },
                                    "Saving ...");
                                // Started past the busy test, so mBusy stays 0 during a save.
                                // SaveProjectAsAsync relies on this: the LoadProject it posts
                                // would be refused if the saver had raised the flag.
                                commands.StartLoader (std::move (saver), true);
                            });
    return true;
}

// The job keeps a bare pointer to the library, which must therefore outlive the save.
VekUIEventManager::SaveJob VekUIEventManager::MakeProjectSaveJob (VekPresetFilterManager& inLibrary)
{
    VekPresetFilterManager* library = &inLibrary;
    return [library] (bool inCopySamples) {
        juce::StringArray uncopied;
        juce::String cause;
        const bool saved = library->SaveCurrentProject (inCopySamples, &uncopied, &cause) != nullptr;
        // Only a full success is silent. A saved project with samples left behind still gets a
        // message that lists their paths.
        if (saved && uncopied.isEmpty())
            return;
        juce::String message;
        if (! saved)
            message = DescribeSaveFailure ("Can not save the project.", cause);
        else
        {
            message = "Can not copy these samples into the project:";
            for (const auto& path : uncopied)
                message << "\n" << path;
            message << "\n\nThe project keeps them where they are.";
        }
        // The job runs on a worker, so the alert is posted to the message thread with its own copy
        // of the text.
        juce::MessageManager::callAsync ([message] { GetDialogService().ShowAlert (DialogIcon::warning, "Error", message, {}); });
    };
}

// Saves a copy under the trimmed name and then loads that copy, so work goes on in the new
// project. A name of blanks only is refused before any question is asked.
bool VekUIEventManager::SaveProjectAsAsync (const juce::String& inName)
{
    VEK_ASSERT_MESSAGE_THREAD();
    VekPresetFilterManager* library = mCollaborators.filterManager0;
    VekPresetChunkManager* chunks = mCollaborators.chunkManager;
    if (library == nullptr || chunks == nullptr || inName.trim().isEmpty())
        return false;
    std::weak_ptr<VekUIEventManager*> alive = mAlive;
    const juce::String name = inName.trim();
    return SavePresetAsync ([library, alive, name] (bool inCopySamples) {
        juce::StringArray uncopied;
        juce::String cause;
        CorvanePreset* saved = library->SaveCurrentProjectAsCopy (name, inCopySamples, &uncopied, false, &cause);
        // Without a saved copy the job ends here and the current project stays loaded.
        if (saved == nullptr)
        {
            const juce::String message = DescribeSaveFailure ("Can not save the project.", cause);
            juce::MessageManager::callAsync ([message] {
                GetDialogService().ShowAlert (DialogIcon::warning, "Error", message, {});
            });
            return;
        }
        // Samples that could not be copied only bring a warning; the new project is loaded all the
        // same.
        if (! uncopied.isEmpty())
        {
            juce::String message = "Can not copy these samples into the project:";
            for (const auto& path : uncopied)
                message << "\n" << path;
            message << "\n\nThe project keeps them where they are.";
            juce::MessageManager::callAsync ([message] { GetDialogService().ShowAlert (DialogIcon::warning, "Error", message, {}); });
        }
        // The staged load replaces every slot's sample map with the file's.
        juce::MessageManager::callAsync ([alive, saved] {
            // Posted because LoadProject must run on the message thread. Its StartLoader also
            // waits for the saver, should that still be winding down. If another load has raised
            // mBusy in the meantime, the copy stays on disk and the current project is kept.
            auto self = alive.lock();
            if (self != nullptr && *self != nullptr && ! (*self)->LoadProject (saved))
                std::fprintf (stderr, "VekUIEventManager::SaveProjectAsAsync (the saved project could not be loaded)\n");
        });
    });
}

// May be called from either side: on the message thread the message goes to the editor at once,
// from a worker it is posted. Without an editor it is destroyed undelivered.
void VekUIEventManager::PostToEditor (int inType, std::unique_ptr<ZuGuiMessage> inMessage)
{
    if (IsMessageThread())
    {
        if (mEditor != nullptr)
            mEditor->PostGuiMessage (inType, inMessage.release(), false);
        return;
    }
    std::weak_ptr<VekUIEventManager*> alive = mAlive;
    // callAsync takes a copyable function, which a captured unique_ptr would rule out, so the
    // message crosses as a raw pointer. The posted function takes ownership again first, which
    // frees it if the layer or its editor has gone.
    auto* raw = inMessage.release();
    juce::MessageManager::callAsync ([alive, inType, raw] {
        std::unique_ptr<ZuGuiMessage> owned (raw);
        auto self = alive.lock();
        if (self != nullptr && *self != nullptr && (*self)->mEditor != nullptr)
            (*self)->mEditor->PostGuiMessage (inType, owned.release(), false);
    });
}

namespace {
// Null for a null preset as well as for one of another type, so callers need a single test.
VekPreset* AsProjectPreset (CorvanePreset* inPreset) { return dynamic_cast<VekPreset*> (inPreset); }
} // namespace

namespace {

// A spare store lent to one load; it goes back to its lender when the load
// is over, whichever thread lets go of it last.
struct SpareStoreLease
{
    std::unique_ptr<PatternStore> store;
    // May be empty, as when no return function was supplied; the store is then simply freed with
    // the lease.
    std::function<void (std::unique_ptr<PatternStore>)> giveBack;
    ~SpareStoreLease()
    {
        if (store != nullptr && giveBack)
            giveBack (std::move (store));
    }
};

// What a pattern load from another project shares between its worker and
// the message thread.
struct PatternLoadState
{
    // Shared, so the store lives as long as the worker's job or the finish still holds this state.
    std::shared_ptr<SpareStoreLease> lease;
    std::size_t offset = 0;
    std::size_t length = 0;
    // Bank 2, pattern 5 gives 2 * 16 + 5 = 37.
    int firstPattern = 0; // bank * 16 + pattern
    int patternCount = 0;
    // Set by the worker after it has filled the spare store and tested on the message thread
    // before that store is read. The atomic makes the patterns visible along with the flag.
    std::atomic<bool> read { false };
    // Raised by the copy into the live store, which shows the finish whether the undo action
    // carried it out.
    bool applied = false; // message thread
};

} // namespace

bool VekUIEventManager::LoadBank (CorvanePreset* inSource, int inSourceBank, int inDestinationBank)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // A pattern of -1 on both sides selects the whole bank.
    return StartPatternLoad (inSource, inSourceBank, inDestinationBank, -1, -1);
}

bool VekUIEventManager::LoadPattern (CorvanePreset* inSource, int inSourceBank, int inDestinationBank,
                                     int inSourcePattern, int inDestinationPattern)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // A negative pattern would be taken for a whole bank further down and overwrite 16 patterns
    // instead of one.
    if (inSourcePattern < 0 || inDestinationPattern < 0)
        return false;
    return StartPatternLoad (inSource, inSourceBank, inDestinationBank, inSourcePattern, inDestinationPattern);
}

bool VekUIEventManager::StartPatternLoad (CorvanePreset* inSource, int inSourceBank, int inDestinationBank,
                                          int inSourcePattern, int inDestinationPattern)
{
    const bool wholeBank = inSourcePattern < 0;
    VekPreset* source = AsProjectPreset (inSource);
    VekPreset* project = AsProjectPreset (GetCurrentPresetOfProject());
    PatternStore* live = GetPatternStoreMemory();
    // For a whole bank the patterns are -1, so 0 is put in their place and only the bank number is
    // really tested.
    if (source == nullptr || project == nullptr || live == nullptr || mCollaborators.chunkManager == nullptr
        || ! IsValidPatternAddress (inSourceBank, wholeBank ? 0 : inSourcePattern)
        || ! IsValidPatternAddress (inDestinationBank, wholeBank ? 0 : inDestinationPattern))
        return false;

    auto state = std::make_shared<PatternLoadState>();
    // The range is kept twice: as offset and length for the undo action, and as pattern numbers
    // for CopyPatterns. Bank 2, pattern 5 gives two bank sizes plus five pattern sizes, first
    // pattern 37, count 1; the whole of bank 2 gives first pattern 32, count 16.
    state->offset = static_cast<std::size_t> (inDestinationBank) * kRecallBankSize
                    + (wholeBank ? 0 : static_cast<std::size_t> (inDestinationPattern) * kRecallPatternSize);
    state->length = wholeBank ? kRecallBankSize : kRecallPatternSize;
    state->firstPattern = inDestinationBank * kPatternsPerBank + (wholeBank ? 0 : inDestinationPattern);
    state->patternCount = wholeBank ? kPatternsPerBank : 1;
    state->lease = std::make_shared<SpareStoreLease>();
    // A lent store is preferred; without a lender a new one is made. The live store is not touched
    // by the worker either way, so what plays is undisturbed while the file is read.
    state->lease->store = mCollaborators.borrowSpareStore ? mCollaborators.borrowSpareStore() : CreatePatternStore();
    state->lease->giveBack = mCollaborators.returnSpareStore;
    if (state->lease->store == nullptr)
    {
        std::fprintf (stderr, "VekUIEventManager::LoadBank (no memory for the patterns; nothing loaded)\n");
        return false;
    }
    // The destination as it plays now: what the read leaves alone stays.
    CopyPatterns (*state->lease->store, *live, state->firstPattern, state->patternCount);

    VekPresetChunkManager* chunks = mCollaborators.chunkManager;
    const juce::String description = wholeBank ? "Load Bank" : "Load Pattern";
    auto loader = std::make_unique<VekPresetLoader> (
        *this, wholeBank ? 6 : 5, 0.0,
        [=] (VekPresetLoader& ioLoader) {
            PatternStore* spare = state->lease->store.get();
            const bool read = wholeBank
                                  ? project->ReadPatternBankFrom (*chunks, *source, inSourceBank, inDestinationBank, spare)
                                  : project->ReadPatternFrom (*chunks, *source, inSourceBank, inDestinationBank,
                                                              inSourcePattern, inDestinationPattern, spare);
            // Stored after the read has returned, never before: a true value tells the finish that
            // the spare store is complete.
            state->read.store (read);
            if (read)
                ioLoader.SetProgress (1.0f);
            else
                std::fprintf (stderr, "VekUIEventManager::%s (the source project could not be read; nothing loaded)\n",
                              wholeBank ? "LoadBank" : "LoadPattern");
            ioLoader.SetJobDone();
        },
        wholeBank ? "Loading Bank.." : "Loading Pattern", 0.2);

    // Lets StopLoader run the finish too, so patterns already read are not lost when a newer load
    // replaces this worker.
    loader->finishWhenStopped = true;
    loader->onFinished = [this, state, description, source, inDestinationBank, inDestinationPattern, wholeBank] {
        PatternStore* store = GetPatternStoreMemory();
        if (! state->read.load())
            ReportLoadFailure (wholeBank ? "Bank" : "Pattern", *source);
        if (! state->read.load() || store == nullptr)
            return;
        // Written as a function of the target store, so that the undo action can perform the copy
        // itself and record the range around it.
        auto bringIn = [this, state] (PatternStore& ioLive) {
            const PatternStore* from = state->lease->store.get();
            PatternStore* to = &ioLive;
            WritePatternStoreBetweenBlocks ([from, to, state] {
                CopyPatterns (*to, *from, state->firstPattern, state->patternCount);
            });
            state->applied = true;
        };
        // One undo step that keeps the range's changed blocks; while the
        // sequencer records it is refused, and the load comes in all the same.
        PerformUndoableAction (std::make_unique<VekMemoryBlockAction> (*this, *store, state->offset, state->length,
                                                                       bringIn, description));
        // Still false when the action did not run bringIn. The copy is then made directly, without
        // an undo step, and the refresh is sent from here.
        if (! state->applied)
        {
            bringIn (*store);
            // Only a load into what is selected needs the refresh: for one into bank 2, pattern 5,
            // both parameters must match, while for the whole of bank 2 the bank alone decides.
            if (static_cast<int> (GetParameter (kParam_Bank)) == inDestinationBank
                && (wholeBank || static_cast<int> (GetParameter (kParam_Pattern)) == inDestinationPattern))
                SendPatternRefresh (16, 39);
        }
        // Gives the spare store back now. The copies of bringIn hold this state as well, so
        // waiting for the last of them could keep the store away far longer.
        state->lease.reset();
    };
    // Accepted even while another load has the layer busy; that load is stopped and its hand-over
    // is run first.
    return StartLoader (std::move (loader), true);
}

bool VekUIEventManager::LoadPatterns (CorvanePreset* inSource)
{
    VEK_ASSERT_MESSAGE_THREAD();
    return StartPatternsLoad (inSource);
}

bool VekUIEventManager::StartPatternsLoad (CorvanePreset* inSource)
{
    VekPreset* source = AsProjectPreset (inSource);
    VekPreset* project = AsProjectPreset (GetCurrentPresetOfProject());
    PatternStore* live = GetPatternStoreMemory();
    // StartLoader would refuse a busy layer as well, but only after a store had been borrowed and
    // filled for nothing.
    if (source == nullptr || project == nullptr || live == nullptr || mCollaborators.chunkManager == nullptr || mBusy > 0)
        return false;
    auto state = std::make_shared<PatternLoadState>();
    // The pattern range keeps its defaults, because this load copies whole stores and adds no undo
    // step.
    state->length = kPatternStoreSize;
    state->lease = std::make_shared<SpareStoreLease>();
    state->lease->store = mCollaborators.borrowSpareStore ? mCollaborators.borrowSpareStore() : CreatePatternStore();
    state->lease->giveBack = mCollaborators.returnSpareStore;
    if (state->lease->store == nullptr)
    {
        std::fprintf (stderr, "VekUIEventManager::LoadPatterns (no memory for the patterns; nothing loaded)\n");
        return false;
    }
    // Starts the spare as a full copy of what plays, since the finish writes all of it back.
    CopyWholePatternStore (*state->lease->store, *live);

    VekPresetChunkManager* chunks = mCollaborators.chunkManager;
    const juce::String name = source->GetName().isNotEmpty() ? source->GetName() : juce::String ("New Project");
    auto loader = std::make_unique<VekPresetLoader> (
        *this, 4, 16.0,
        [state, source, project, chunks] (VekPresetLoader& ioLoader) {
            const bool read = project->ReadPatternsFrom (*chunks, *source, state->lease->store.get());
            state->read.store (read);
            if (read)
                ioLoader.SetProgress (1.0f);
            else
                std::fprintf (stderr, "VekUIEventManager::LoadPatterns (the source project could not be read; nothing loaded)\n");
            ioLoader.SetJobDone();
        },
        "Loading Patterns from " + name);
    // Also needed for mBusy: the finish is what clears it, so a stop without the finish would
    // leave the layer busy.
    loader->finishWhenStopped = true;
    loader->onFinished = [this, state, source] {
        // Cleared first, so that a failed read and a missing store end the busy state too.
        mBusy = 0;
        PatternStore* store = GetPatternStoreMemory();
        if (! state->read.load())
            ReportLoadFailure ("Patterns", *source);
        if (state->read.load() && store != nullptr)
        {
            const PatternStore* from = state->lease->store.get();
            WritePatternStoreBetweenBlocks ([from, store] { CopyWholePatternStore (*store, *from); });
            SendPatternRefresh (16, 39);
        }
        state->lease.reset();
    };
    return StartLoader (std::move (loader));
}

// Sends a job's last part to the message thread without waiting for it. There is room for one
// step, so a job should call this once; a second call before the first step has run would replace
// it.
void VekUIEventManager::AfterJob (std::function<void()> inStep)
{
    // Called by the running worker's job (its serial stays while it runs).
    // The step runs once: posted, or by StopLoader when a newer load stops
    // the worker first.
    uint64_t mine = 0;
    {
        const juce::ScopedLock lock (mAfterJobLock);
        mine = mAfterJobSerial = mLoaderSerial;
        mAfterJobStep = std::move (inStep);
    }
    // The posted function carries the serial, not the step. If StopLoader has already taken the
    // step, or a newer job has stored its own, the serial or the empty slot makes this message do
    // nothing.
    std::weak_ptr<VekUIEventManager*> alive = mAlive;
    juce::MessageManager::callAsync ([alive, mine] {
        auto self = alive.lock();
        if (self == nullptr || *self == nullptr)
            return;
        if (auto step = (*self)->TakeAfterJobStep (mine))
            step();
    });
}

// Brings the parameter mirror level with the project after a load. Values come from three places:
// the handler for the chunk's range, and the project itself for the generator and drum kinds.
void VekUIEventManager::TakeProjectValuesIntoMirror()
{
    VEK_ASSERT_MESSAGE_THREAD();
    VekParameterHandler* handler = mCollaborators.chunkManager != nullptr ? mCollaborators.chunkManager->GetParameterHandler() : nullptr;
    if (handler == nullptr)
        return;
    // What the funnel changed first, so that no value it brought looks like a load's.
    ApplyFunnelChanges();
    auto take = [this, handler] (int inId) {
        const float value = handler->GetParameterValue (inId);
        // NaN and infinite values are skipped, so the mirror keeps its last usable value, and
        // equal ones are not written again.
        if (std::isfinite (value) && value != mMirror.Get (inId))
            mMirror.Set (inId, value);
    };
    for (int id = 0; id < kChunkParameterCount; ++id)
        take (id);
    TakeGeneratorKindsIntoMirror();
    // Each slot's drum kind (3080 + slot, its icon and pad picture) lies
    // past the chunk's values: a copied or swapped instrument brings its
    // own, which the project holds. The strips and the edit view redraw
    // their pictures when told; they read the kind before it lands here.
    const VekProjectPreset& project = mCollaborators.chunkManager->GetProject();
    for (int track = 0; track < 16; ++track)
    {
        // Track 4 reads 3080 + 4 = 3084.
        const int id = kParam_FirstDrumKind + track;
        const float value = project.GetParameterValue (id);
        if (std::isfinite (value) && value != mMirror.Get (id))
        {
            // Set before the listeners are told, so one that asks the mirror gets the new kind.
            // Tracks whose kind did not change notify nobody.
            mMirror.Set (id, value);
            NotifyParameterListeners (id, value);
        }
    }
}

void VekUIEventManager::TakeGeneratorKindsIntoMirror()
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mCollaborators.chunkManager == nullptr)
        return;
    // The generator kinds are the project's own (from its instruments'
    // attributes): the engine's parameter set does not keep them, so they
    // are read from the project itself.
    const VekProjectPreset& project = mCollaborators.chunkManager->GetProject();
    for (int track = 0; track < 16; ++track)
    {
        const int id = kParam_FirstGeneratorKind + track;
        const float value = project.GetParameterValue (id);
        if (std::isfinite (value) && value != mMirror.Get (id))
            mMirror.Set (id, value);
    }
}

void VekUIEventManager::ReopenSlotSamples (const std::vector<int>& inSlots)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // The collaborator works in two halves: the call itself, and the function it returns. Here
    // both run at once on the message thread, while the kit and instrument jobs make the call on
    // the worker and leave the returned function to their step.
    if (mCollaborators.openReplacedSlotSamples)
        if (std::function<void()> keepSamples = mCollaborators.openReplacedSlotSamples (inSlots))
            keepSamples();
}

bool VekUIEventManager::LoadKit (CorvanePreset* inSource, bool inResetPatterns)
{
    VEK_ASSERT_MESSAGE_THREAD();
    VekPreset* source = AsProjectPreset (inSource);
    VekPresetFilterManager* library = mCollaborators.filterManager0;
    if (source == nullptr || library == nullptr || mBusy > 0)
        return false;
    const juce::String name = source->GetName().isNotEmpty() ? source->GetName() : juce::String ("New Project");
    auto loader = std::make_unique<VekPresetLoader> (
        *this, 2, 16.0,
        [this, source, library, inResetPatterns] (VekPresetLoader& ioLoader) {
            // The step is taken before anything changes.
            auto step = std::make_unique<VekLoadSnapshotAction> (*this, std::vector<int>());
            // On failure the snapshot dies with this scope, so no undo step appears. No request is
            // armed on this path, which is why its step clears mBusy itself.
            if (! library->LoadKitFromPreset (*source, false))
            {
                std::fprintf (stderr, "VekUIEventManager::LoadKit (the source project could not be read; nothing loaded)\n");
                AfterJob ([this, source] {
                    mBusy = 0;
                    ReportLoadFailure ("Kit", *source);
                });
                ioLoader.SetJobDone();
                return;
            }
            // The action is in place before the project is marked changed, as StopLoader takes it
            // only when it finds that mark.
            ioLoader.SetPendingUndoAction (std::move (step));
            ioLoader.MarkProjectChanged();
            std::function<void()> keepSamples = mCollaborators.openReplacedSlotSamples
                                                    ? mCollaborators.openReplacedSlotSamples ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 })
                                                    : std::function<void()>();
            // The job does not report itself done on this path. The step arms the request while
            // the worker may still be running, which is when HandOverLoader returns it.
            AfterJob ([this, inResetPatterns, keepSamples] {
                if (keepSamples)
                    keepSamples();
                // Every bank is reset inside one write between blocks, so the engine does not play
                // a half-reset store.
                if (inResetPatterns)
                    if (PatternStore* store = GetPatternStoreMemory())
                        WritePatternStoreBetweenBlocks ([store] {
                            for (int bank = 0; bank < kPatternBankCount; ++bank)
                                ResetBank (*store, bank, true);
                        });
                // The mirror is refreshed before the pending step runs, so that the step does not
                // start from the values of the kit before.
                TakeProjectValuesIntoMirror();
                ArmRequest (PendingRequest { 1, -1, -1, -1, 0 });
                RunPendingStep();
            });
        },
        "Loading Kit from " + name);
    return StartLoader (std::move (loader));
}

bool VekUIEventManager::LoadProject (CorvanePreset* inPreset)
{
    VEK_ASSERT_MESSAGE_THREAD();
    VekPreset* source = AsProjectPreset (inPreset);
    VekPresetFilterManager* library = mCollaborators.filterManager0;
    VekPresetChunkManager* chunks = mCollaborators.chunkManager;
    // A preset without a file has nothing to read and is refused here, before a worker is started.
    if (source == nullptr || library == nullptr || chunks == nullptr || ! mCollaborators.loadStagedProject || mBusy > 0
        || source->GetFile() == juce::File())
        return false;
    const juce::String name = source->GetName().isNotEmpty() ? source->GetName() : juce::String ("New Project");
    auto loader = std::make_unique<VekPresetLoader> (
        *this, 1, 16.0,
        [this, source, chunks] (VekPresetLoader& ioLoader) {
            // Read and checked whole here; nothing changes until the engine takes it.
            juce::MemoryBlock data;
            PresetFileParts parts;
            std::shared_ptr<StagedProjectChunk> staged;
            // Three tests in a row: the file loads, it parses, and it has a body. If one fails, or
            // staging returns null, staged stays null and the project is left as it was.
            if (source->GetFile().loadFileAsData (data)
                && ParsePresetFile (data.getData(), data.getSize(), parts, nullptr, false) && parts.hasBody)
                staged = chunks->StageProjectChunk (parts.storedBody, parts.storedBodySize, parts.storedBodyCompressed, *source);
            if (staged == nullptr)
            {
                std::fprintf (stderr, "VekUIEventManager::LoadProject (%s could not be read; the project is kept)\n",
                              source->GetFile().getFullPathName().toRawUTF8());
                AfterJob ([this, source] {
                    mBusy = 0;
                    ReportLoadFailure ("Project", *source);
                });
                ioLoader.SetJobDone();
                return;
            }
            ioLoader.MarkProjectChanged();
            // Counted here on the worker, so the step has only to pass the number on.
            const int samples = VekPresetChunkManager::CountStagedSamples (*staged);
            AfterJob ([this, staged, source, samples] {
                VekPresetFilterManager* main = mCollaborators.filterManager0;
                // The preset becomes current first, because the reader fetched on the next line is
                // whatever is current then.
                SetCurrentPreset (source);
                CorvanePreset* reader = main->GetCurrentPreset();
                // The expected count goes up before the engine is given the project, so that
                // samples loaded from there on have a total to count against.
                if (mLoader != nullptr)
                    mLoader->AddExpectedSamples (samples);
                const bool loaded = reader != nullptr && mCollaborators.loadStagedProject (*staged, *reader);
                // A false result is only logged. The rest of the step still runs, so the mirror,
                // the undo history and mBusy are brought up to date in either case.
                if (! loaded)
                    std::fprintf (stderr, "VekUIEventManager::LoadProject (the project did not reach the engine whole)\n");
                TakeProjectValuesIntoMirror();
                // The steps of the project before belong to it: undone on
                // this one they would write its slots and patterns over.
                if (juce::UndoManager* undo = mCollaborators.undoManager)
                    undo->clearUndoHistory();
                mPresetChangePending = false;
                mBusy = 0;
                // Empty when StopLoader runs this step, as the loader is gone by then; there is no
                // progress left to complete.
                if (mLoader != nullptr)
                {
                    for (int i = 0; i < 16; ++i)
                        mLoader->InstrumentLoaded();
                    if (mLoader->GetRemaining() > 0.0)
                        mLoader->AllSamplesLoaded();
                    // The job itself reports done only on failure. On success this is the call
                    // that does so, once the engine has been handed the project.
                    mLoader->SetJobDone();
                }
            });
        },
        "Loading Preset " + name);
    return StartLoader (std::move (loader));
}

bool VekUIEventManager::LoadInstrument (int inMode, CorvanePreset* inSource, int inSourceSlot, int inDestinationSlot,
                                        bool inPreview)
{
    VEK_ASSERT_MESSAGE_THREAD();
    VekPresetFilterManager* library = mCollaborators.filterManager0;
    VekPreset* source = AsProjectPreset (inSource);
    // The range test relies on FROM_PROJECT being the lowest mode and SWAP the highest. Equal
    // slots are fine between two projects, so slot 3 into slot 3 passes there, but within one
    // project it would change nothing and is refused. Only FROM_PROJECT needs a source.
    if (library == nullptr || mBusy > 0 || inMode < kInstrumentLoad_FROM_PROJECT || inMode > kInstrumentLoad_SWAP
        || ! IsTrack (inSourceSlot) || ! IsTrack (inDestinationSlot)
        || (inMode == kInstrumentLoad_FROM_PROJECT && source == nullptr)
        || (inMode != kInstrumentLoad_FROM_PROJECT && inSourceSlot == inDestinationSlot))
        return false;
    const int a = inSourceSlot, b = inDestinationSlot;
    auto loader = std::make_unique<VekPresetLoader> (
        *this, 3, 1.0,
        [this, library, source, inMode, a, b] (VekPresetLoader& ioLoader) {
            // A move and a swap change both slots: the step keeps both.
            const bool both = inMode == kInstrumentLoad_MOVE || inMode == kInstrumentLoad_SWAP;
            // Taken before the switch changes the slots. Copying 3 to 5 keeps slot 5 only; moving
            // 3 to 5 keeps 3 and 5, since the source slot changes too.
            std::unique_ptr<VekUndoableAction> step = std::make_unique<VekLoadSnapshotAction> (
                *this, both ? std::vector<int> { a, b } : std::vector<int> { b });
            bool done = false;
            switch (inMode)
            {
                case kInstrumentLoad_FROM_PROJECT:
                    done = library->CopyInstrumentFromPreset (*source, a, b, true);
                    // A preview's instrument is the project's now: the preview ends.
                    if (done && source == library->GetPreset (-1))
                        library->EndPreview();
                    break;
                case kInstrumentLoad_COPY: done = library->CopyInstrument (a, b, true); break;
                case kInstrumentLoad_MOVE: done = library->MoveInstrument (a, b); break;
                // Only SWAP can get here, because the modes were range-checked before the loader
                // was made.
                default: done = library->SwapInstruments (a, b); break;
            }
            if (! done)
            {
                // Slots count from 0 in the code and from 1 in the log.
                std::fprintf (stderr, "VekUIEventManager::LoadInstrument (slot %d into %d could not be loaded)\n", a + 1, b + 1);
                AfterJob ([this, source] {
                    mBusy = 0;
                    // Copies, moves and swaps may come without a source; they then fail with the
                    // log line alone.
                    if (source != nullptr)
                        ReportLoadFailure ("Instrument", *source);
                });
                ioLoader.SetJobDone();
                return;
            }
            ioLoader.SetPendingUndoAction (std::move (step));
            ioLoader.MarkProjectChanged();
            std::function<void()> keepSamples;
            // The same slots as in the snapshot: both for a move or a swap, otherwise the
            // destination.
            if (mCollaborators.openReplacedSlotSamples)
                keepSamples = mCollaborators.openReplacedSlotSamples (inMode == kInstrumentLoad_MOVE || inMode == kInstrumentLoad_SWAP
                                                                          ? std::vector<int> { a, b }
                                                                          : std::vector<int> { b });
            ioLoader.SetProgress (1.0f);
            // The returned sample function runs first, then the mirror is filled, and only then is
            // the request armed and run.
            AfterJob ([this, inMode, a, b, keepSamples] {
                if (keepSamples)
                    keepSamples();
                TakeProjectValuesIntoMirror();
                // A move and a swap change both slots.
                ArmRequest (inMode == kInstrumentLoad_MOVE || inMode == kInstrumentLoad_SWAP
                                ? PendingRequest { 3, -1, a, b, 0 }
                                : PendingRequest { 2, -1, -1, b, 0 });
                RunPendingStep();
            });
        },
        "Loading Drum", 0.2);
    // Unlike the pattern loads, this finish does not ask to be run on a stop.
    if (inPreview)
        loader->onFinished = [this, b] {
            // The gain is scaled to 127 steps and rounded: 0.25 gives 31.75 and so 32, and 1.0
            // gives 127.
            PressPad (b, juce::roundToInt (GetParameter (kParam_InstrumentPreviewGain) * 127.0f));
            // Noted before the timer starts, so the track to release is known when it fires.
            mPreviewReleaseTrack = b;
            startTimer (kTimer_PREVIEW_RELEASE, kPreviewNoteMs);
        };
    return StartLoader (std::move (loader));
}

} // namespace CORVANE_ZELKO_NUVO
