// Loader workers: progress as GUI message 40, the load's notice posted by
// the message thread, the undo step handed over when the job is done, and a
// stop that ends the display without a step.

#include "command_layer_rig.h"
#include "editor_test_support.h"
#include "support/fake_gui_interface.h"
#include "support/kernel_probe.h"

#include "gui/editor/vek_preset_loader.h"
#include "core/stream_server.h"
#include "services/sample_copy_question.h"
#include "platform/dialogs/scripted_dialog_service.h"
#include "patterns/pattern_store.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"
#include "kernel/parameter_ids.h"

#include <atomic>
#include <memory>
#include <cstring>
#include <thread>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Each test starts or builds a VekPresetLoader with a small job and then watches what comes out on
// the message thread: the fake editor's posted messages, the commands that reach the kernel probe,
// the undo history and a count of finished loads. The job runs on a worker and hands its undo
// action and progress to the loader, while the test pumps the message loop until the expected
// result has arrived. A worker goes on until its job is reported done, the engine hand-over comes
// or it is stopped, so each test arranges one of these before its locals go out of scope.
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment (new GuiLibraryEnvironment());

struct LoaderFixture : ::testing::Test, CommandLayerRig
{
    LoaderFixture()
    {
        commands->AttachEditor (&editor);
        commands->SetLoaderFinishedCallback ([this] (VekPresetLoader&) { ++finished; });
    }
    // The order matters: the worker is stopped first, while the editor and the counter its
    // callback uses still exist. These members are destroyed before the rig base that holds the
    // commands, so the editor is detached here to leave no pointer to it behind.
    ~LoaderFixture() override
    {
        commands->StopLoader();
        commands->AttachEditor (nullptr);
    }

    // The bound only ends a failing test: a loaded machine may take long.
    bool WaitFor (const std::function<bool()>& inCondition, int inMs = 60000)
    {
        // Unsigned subtraction keeps the elapsed time right when the counter wraps: a start of
        // 4294967290 and a reading of 10 give 16 ms.
        const auto start = juce::Time::getMillisecondCounter();
        while (! inCondition() && juce::Time::getMillisecondCounter() - start < static_cast<juce::uint32> (inMs))
        {
            // The awaited results arrive as messages on this very thread, so sleeping without
            // pumping would wait for the full bound.
            PumpMessages();
            juce::Thread::sleep (2);
        }
        // One more pump delivers what was posted just as the condition came true or time ran out.
        // The condition is then evaluated again for the result, so it must bear being called
        // repeatedly.
        PumpMessages();
        return inCondition();
    }
    // Rebuilds the display's history as (value, title) pairs in posting order; messages of another
    // type or class are skipped. Each call returns a fresh copy, so a test can compare it before
    // and after a step.
    std::vector<std::pair<float, std::string>> Progress() const
    {
        std::vector<std::pair<float, std::string>> shown;
        for (const auto& p : editor.postedGuiMessages)
            if (p.type == kGuiMessage_PROGRESS)
                if (auto* m = dynamic_cast<ZuGuiMessageWithMultipleString*> (p.message.get()))
                    shown.emplace_back (m->GetFloat (0), m->GetTexts()[0].toStdString());
        return shown;
    }

    FakeGuiInterface editor;
    int finished = 0;
};

TEST_F (LoaderFixture, ABankLoadShowsItsProgressAndLeavesOneUndoStepThatRestoresTheStore)
{
    PatternStore& store = *chunks.GetPatternStore();
    // A mark in bank 2 that the job's reset wipes out, so the comparison after undo cannot pass on
    // a store that was merely left reset.
    SetStepVelocity (store, 2, 0, 0, 0, 99);
    std::unique_ptr<uint8_t[]> before (new uint8_t[kPatternStoreSize]);
    std::memcpy (before.get(), &store, kPatternStoreSize);

    auto loader = std::make_unique<VekPresetLoader> (
        *commands, 6, 0.0,
        [this, &store] (VekPresetLoader& ioLoader) {
            // The snapshot has to come before the writes below, or undo would bring back the
            // loaded bank. By the time the step is performed the store already holds the new
            // content.
            ioLoader.SetPendingUndoAction (VekMemoryBlockAction::CreateSnapshot (*commands, store, "Load Bank"));
            ResetBank (store, 2, true); // what the bank load writes
            SetStepVelocity (store, 2, 5, 3, 7, 42);
            ioLoader.SetProgress (1.0f);
            ioLoader.SetJobDone();
        },
        "Loading Bank..", 0.2);
    ASSERT_TRUE (commands->StartLoader (std::move (loader), true));
    ASSERT_TRUE (WaitFor ([this] { return finished == 1; }));

    // 0.2 is the start value given to the constructor, 1.0 comes from the job's SetProgress, and
    // -1.0 closes the display.
    EXPECT_EQ (Progress(), (std::vector<std::pair<float, std::string>> { { 0.0f, "" },
                                                                        { 0.2f, "Loading Bank.." },
                                                                        { 1.0f, "Loading Bank.." },
                                                                        { -1.0f, "Loading Bank.." } }))
        << "the display opens at 0 without a title before the start of 0.2";
    probe->Drain();
    const ProbedMessage* notice = probe->Last (kKernelMessageType_KERNEL_COMMAND);
    ASSERT_NE (notice, nullptr) << "the notice reaches the kernel through the message thread";
    EXPECT_EQ (notice->a1, 17);
    // The 6 is the kind the loader was constructed with.
    EXPECT_EQ (notice->a2, 6) << "\"Bank Loaded\", not \"Project Loaded\"";

    EXPECT_EQ (undo.getUndoDescription(), "Load Bank");
    EXPECT_EQ (GetStepVelocity (store, 2, 5, 3, 7), 42) << "the first perform changes nothing";
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (std::memcmp (before.get(), &store, kPatternStoreSize), 0) << "the store comes back byte for byte";
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (GetStepVelocity (store, 2, 5, 3, 7), 42);
}

TEST_F (LoaderFixture, AWorkerStoppedBeforeItsHandOverEndsTheDisplayWithoutAStep)
{
    // Shared between the test and the job, so the flag lives as long as either still holds it.
    auto jobDone = std::make_shared<std::atomic<bool>> (false);
    auto loader = std::make_unique<VekPresetLoader> (
        *commands, 1, 16.0,
        [this, jobDone] (VekPresetLoader& ioLoader) {
            ioLoader.SetTitle ("Loading Preset Demo");
            // Handed over before the flag is raised, so the stop is certain to meet a worker that
            // has a step to discard.
            ioLoader.SetPendingUndoAction (VekMemoryBlockAction::CreateSnapshot (*commands, *chunks.GetPatternStore(), "Never"));
            // The engine hand-over never comes.
            *jobDone = true;
        });
    ASSERT_TRUE (commands->StartLoader (std::move (loader)));
    EXPECT_TRUE (commands->IsBusy());
    EXPECT_FALSE (commands->StartLoader (std::make_unique<VekPresetLoader> (*commands, 1, 16.0, nullptr)))
        << "one load at a time";
    // Stopped while it waits for the hand-over, its job done.
    ASSERT_TRUE (WaitFor ([jobDone] { return jobDone->load(); }));
    commands->StopLoader(); // returns: the waiting worker is woken and ends, never killed
    // The result is not checked here: the expectations below test the same parts one at a time and
    // show which is missing. The end of the display and the kernel command are separate messages,
    // so the wait covers both.
    WaitFor ([this] {
        probe->Drain();
        const auto shown = Progress();
        const ProbedMessage* command = probe->Last (kKernelMessageType_KERNEL_COMMAND);
        return ! shown.empty() && shown.back().first == -1.0f && command != nullptr && command->a1 == 13;
    });
    const auto shown = Progress();
    ASSERT_FALSE (shown.empty());
    EXPECT_EQ (shown.back().first, -1.0f);
    EXPECT_FALSE (undo.canUndo());
    // A stopped load does not count as finished; the callback stays silent.
    EXPECT_EQ (finished, 0);
    probe->Drain();
    ASSERT_NE (probe->Last (kKernelMessageType_KERNEL_COMMAND), nullptr);
    EXPECT_EQ (probe->Last (kKernelMessageType_KERNEL_COMMAND)->a1, 13) << "sample loading abandoned";
}

TEST_F (LoaderFixture, AProjectLoadsProgressCountsSamplesAndInstruments)
{
    // Never started, so a null job will do and the reports are counted from this thread.
    VekPresetLoader loader (*commands, 1, 16.0, nullptr);
    loader.AddExpectedSamples (40);
    // The total is 40 samples plus 16 instruments plus a further 16 that count as done from the
    // start: 72 in all, with 56 remaining.
    EXPECT_DOUBLE_EQ (loader.GetTotal(), 72.0);
    EXPECT_DOUBLE_EQ (loader.GetRemaining(), 56.0);
    // Each report takes one off the remainder: 56 falls to 16 after the samples and to 0 after the
    // instruments.
    for (int i = 0; i < 40; ++i)
        loader.SampleLoaded();
    for (int i = 0; i < 16; ++i)
        loader.InstrumentLoaded();
    EXPECT_DOUBLE_EQ (loader.GetRemaining(), 0.0);
    WaitFor ([this] {
        const auto shown = Progress();
        return ! shown.empty() && shown.back().first == 1.0f;
    });
    const auto shown = Progress();
    ASSERT_FALSE (shown.empty());
    // One entry precedes the first sample report, which shows the 16 counted from the start plus
    // 1, out of 72.
    EXPECT_NEAR (shown[1].first, 17.0f / 72.0f, 1e-6f) << "the first sample report";
    EXPECT_FLOAT_EQ (shown.back().first, 1.0f);
}

TEST_F (LoaderFixture, AnInstrumentWithSamplesStillEndsItsWorkerWithItsUndoStep)
{
    // The engine takes the instrument over; no sample report reaches the
    // worker, yet its wait ends with the hand-over and its step lands.
    SamplePathMap map;
    map[57] = { -1, "/library/User/Kit/kick.wav", false, false, true };
    map[58] = { -1, "/library/User/Kit/snare.wav", false, false, true };
    chunks.SetSamplePaths (4, map);
    auto loader = std::make_unique<VekPresetLoader> (
        *commands, 3, 1.0,
        [this] (VekPresetLoader& ioLoader) {
            // The job returns without calling SetJobDone, so it is the reload of slot 4 below that
            // lets the worker end.
            ioLoader.SetPendingUndoAction (VekMemoryBlockAction::CreateSnapshot (*commands, *chunks.GetPatternStore(), "Load Instrument"));
        },
        "Loading Drum", 0.2);
    ASSERT_TRUE (commands->StartLoader (std::move (loader), true));
    ASSERT_TRUE (commands->ReloadInstrumentSlot (4));
    // Draining inside the condition keeps taking the kernel's messages while the test waits.
    ASSERT_TRUE (WaitFor ([this] { probe->Drain(); return finished == 1; }));
    EXPECT_EQ (undo.getUndoDescription(), "Load Instrument");
    EXPECT_FALSE (commands->IsBusy());
    EXPECT_FLOAT_EQ (Progress().back().first, -1.0f);
}

TEST_F (LoaderFixture, StreamedSampleReportsMoveTheRunningWorkersProgressOnly)
{
    // The streaming service's notices arrive on its worker thread.
    StreamingService::Listener* reports = commands->GetSampleLoadListener();
    ASSERT_NE (reports, nullptr);
    // Holds the worker inside its job until the reports have been checked. The job captures it by
    // reference, so the load must finish before this test returns.
    std::atomic<bool> release { false };
    auto loader = std::make_unique<VekPresetLoader> (
        *commands, 1, 16.0,
        [&] (VekPresetLoader&) {
            while (! release.load())
                juce::Thread::sleep (1);
        },
        "Loading Preset Demo");
    loader->AddExpectedSamples (4);
    ASSERT_TRUE (commands->StartLoader (std::move (loader), true));
    // Ownership went to the commands with the move, so this borrowed pointer is good just as long
    // as the load runs.
    VekPresetLoader* running = commands->GetLoader();
    std::thread streaming ([reports] {
        for (int uid = 0; uid < 4; ++uid)
            reports->SampleObjectLoaded (uid);
    });
    // Joining first means that all four reports are in before the remainder is read.
    streaming.join();
    // The total is 4 + 16 + 16 = 36; 16 start as done and 4 were reported, which leaves 16 and
    // shows 20/36.
    EXPECT_DOUBLE_EQ (running->GetRemaining(), 16.0) << "4 samples and 16 instruments, 4 reported";
    EXPECT_TRUE (WaitFor ([this] { return ! Progress().empty() && Progress().back().first == 20.0f / 36.0f; }));
    // No instrument is ever reported, so the end is declared by hand. SetJobDone is the last use
    // of the pointer, as the loader may be gone once its worker ends.
    release = true;
    running->AllSamplesLoaded();
    running->SetJobDone();
    ASSERT_TRUE (WaitFor ([this] { return finished == 1; }));
    // Once it ended, reports (of another load's objects) move nothing.
    const size_t shown = Progress().size();
    reports->SampleObjectLoaded (9);
    WaitFor ([] { return false; }, 50);
    EXPECT_EQ (Progress().size(), shown);
}

TEST_F (LoaderFixture, AnUndosReloadHasAWorkerOfItsOwnThatEndsWithTheHandOver)
{
    commands->QueueReload (4);
    ASSERT_NE (commands->GetLoader(), nullptr) << "the reload shows its progress";
    // Kind 0 sets this worker apart from the loads above, whose kinds are 1, 3 and 6.
    EXPECT_EQ (commands->GetLoader()->GetKind(), 0) << "no load notice";
    EXPECT_EQ (commands->GetLoader()->GetTitle(), "");
    EXPECT_TRUE (commands->IsBusy());
    ASSERT_TRUE (WaitFor ([this] { probe->Drain(); return finished == 1; }));
    EXPECT_FALSE (commands->IsBusy());
    EXPECT_EQ (commands->GetQueuedReloadCount(), 0);
    ASSERT_FALSE (Progress().empty());
    EXPECT_EQ (Progress().back(), std::make_pair (-1.0f, std::string()));
    EXPECT_FALSE (undo.canUndo()) << "the undo step is the one that asked";
}

TEST_F (LoaderFixture, ASaveAsksAboutTheSamplesAsTheSettingSaysAndSavesOnAWorker)
{
    ScriptedDialogService dialogs;
    SamplePathMap map;
    map[57] = { -1, "/library/User/Kit/kick.wav", false, false, true };
    chunks.SetSamplePaths (3, map);

    // Atomic because the job writes them on the worker while the test reads them here. They are
    // captured by reference, so each save is waited for before the test moves on.
    std::atomic<int> saves { 0 };
    std::atomic<bool> copied { false }, onWorker { false };
    std::atomic<bool> release { true };
    auto job = [&] (bool inCopy) {
        copied = inCopy;
        onWorker = ! juce::MessageManager::getInstance()->isThisTheMessageThread();
        while (! release.load())
            juce::Thread::sleep (1);
        ++saves;
    };

    // "Ask me": Yes with "Don't ask me again" copies and makes the setting Always.
    commands->SetParameter (kParam_SaveSampleCopies, 2.0f);
    // Both answers are queued before the save, because the question is asked in the course of the
    // call that follows.
    dialogs.QueueAnswer (true);
    dialogs.QueueToggle (true);
    ASSERT_TRUE (commands->SavePresetAsync (job));
    ASSERT_TRUE (WaitFor ([&] { return finished == 1; }));
    EXPECT_EQ (saves.load(), 1);
    EXPECT_TRUE (copied.load());
    EXPECT_TRUE (onWorker.load()) << "the save never stalls the message thread";
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    EXPECT_EQ (dialogs.GetRequests()[0].title, "Save a copy?");
    // The ticked box reaches the editor as a single parameter change to 1, the setting's value for
    // Always.
    ASSERT_EQ (editor.parameterCalls.size(), 1u);
    EXPECT_EQ (editor.parameterCalls[0].id, kParam_SaveSampleCopies);
    EXPECT_EQ (editor.parameterCalls[0].value, 1.0f);
    const auto shown = Progress();
    ASSERT_FALSE (shown.empty());
    EXPECT_EQ (shown.front().second, "Saving ...");

    // "Never": nothing asked, nothing copied; a second save while one runs is refused.
    commands->SetParameter (kParam_SaveSampleCopies, 0.0f);
    // Keeps the first save running while the second is tried; otherwise it might end in between
    // and the second would be accepted.
    release = false;
    ASSERT_TRUE (commands->SavePresetAsync (job));
    EXPECT_FALSE (commands->SavePresetAsync (job)) << "one save at a time";
    release = true;
    ASSERT_TRUE (WaitFor ([&] { return finished == 2; }));
    // Two runs in total: the refused save never reached the job.
    EXPECT_EQ (saves.load(), 2);
    EXPECT_FALSE (copied.load());
    EXPECT_EQ (dialogs.GetRequests().size(), 1u);

    // No editor: "Ask me" saves without asking or copying.
    commands->SetParameter (kParam_SaveSampleCopies, 2.0f);
    // The finished callback is independent of the editor, so the count still reaches 3.
    commands->AttachEditor (nullptr);
    ASSERT_TRUE (commands->SavePresetAsync (job));
    ASSERT_TRUE (WaitFor ([&] { return finished == 3; }));
    EXPECT_FALSE (copied.load());
    EXPECT_EQ (dialogs.GetRequests().size(), 1u);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
