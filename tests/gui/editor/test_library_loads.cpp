// Library loads asked for through the editor's bus on a real processor: each
// kind runs on the worker with its progress texts and its undo step, and
// afterwards the instance sounds exactly as a fresh one given its project. A
// damaged file changes nothing and says why; a load asked for while one runs
// is refused, or (patterns) comes in after the first without losing it.

#include "library_load_fixture.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "engine/program/block_header.h"
#include "gui/editor/vek_editor_command_handler.h"
#include "gui/editor/vek_editor_core.h"
#include "gui/editor/vek_preset_loader.h"
#include "kernel/vek_software_kernel.h"
#include "patterns/pattern_store.h"
#include "platform/dialogs/scripted_dialog_service.h"
#include "plugin/vek_editor_services.h"
#include "services/sample_copy_question.h"
#include "services/vek_kernel_event_dispatcher.h"
#include "services/zu_gui_message.h"
#include "store/corvane_find_folder.h"
#include "store/corvane_preset.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/vek_preset_filter_manager.h"
#include "store/vek_preset_manager.h"

#include <functional>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

using namespace library_loads;

// The editor window's part in the commands: nothing here needs a window.
struct HeadlessHost : EditorCommandHost
{
    void OpenTopPanel (bool, int) override {}
    void OpenBottomPanel (bool, int) override {}
    void CloseBottomPanel() override {}
    void RefreshContent() override {}
    void SetControllerItemState (int, int) override {}
    void ResendGroupParameter (int, int) override {}
    juce::String GetInstrumentName (int inSlot) override { return "Drum " + juce::String (inSlot + 1); }
    bool LoadSample (const ZuGuiMessageWithFile&) override { return false; }
    void RenderAudio (const juce::File&, int, int) override {}
    void SetRenderHold (bool) override {}
};


struct LibraryLoads : ::testing::Test
{
    LibraryLoads() { Open(); }
    ~LibraryLoads() override { Close(); }

    void Open()
    {
        processor->prepareToPlay (44100.0, kBlock);
        services = std::make_unique<VekEditorServices> (*processor);
        editor = std::make_unique<VekEditorCore> (*services, &bubbles, Commands(), processor->GetChunkManager(),
                                                  processor->GetFilterManager (0));
        processor->GetKernel()->SetEditorOpen (true);
        processor->GetKernelEventDispatcher()->SetGuiInterface (editor.get());
        editor->AddGuiMessageListener (kGuiMessage_PROGRESS, &progress);
        handler = std::make_unique<VekEditorCommandHandler> (*editor, Commands(), host);
        Run (40);
    }
    void Close()
    {
        handler.reset();
        editor->RemoveGuiMessageListener (kGuiMessage_PROGRESS, &progress);
        processor->GetKernelEventDispatcher()->SetGuiInterface (nullptr);
        editor.reset();
        services.reset();
    }
    // A new instance with its editor core in place of this one.
    void Reopen()
    {
        Close();
        processor = NewInstance();
        progress.shown.clear();
        Open();
    }

    VekUIEventManager& Commands() { return *processor->GetUIEventManager(); }
    juce::UndoManager& Undo() { return processor->GetUndoManager(); }
    VekPresetFilterManager& Library0() { return *processor->GetFilterManager (0); }

    void Run (int inMs)
    {
        juce::AudioBuffer<float> block (34, kBlock);
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (inMs);
        do
        {
            juce::MidiBuffer none;
            processor->processBlock (block, none);
            PumpMessages();
            juce::Thread::sleep (1);
        } while (juce::Time::getMillisecondCounter() < end);
    }
    // Until no worker runs, nothing is busy and no reload waits.
    void RunUntilIdle()
    {
        const auto start = juce::Time::getMillisecondCounter();
        do
            Run (10);
        while (((Commands().GetLoader() != nullptr && Commands().GetLoader()->isThreadRunning()) || Commands().IsBusy()
                || Commands().GetQueuedReloadCount() > 0)
               && juce::Time::getMillisecondCounter() - start < 20000);
        Run (30);
    }

    // GUI message 15 as the library view posts it: the load kind, the
    // preset's index in filter manager 0's list, then the kind's bytes.
    void PostLibraryLoad (int inKind, CorvanePreset* inSource, std::vector<int> inMore = {})
    {
        Library0().MarkListDirty();
        const int index = Library0().IndexOfPreset (inSource);
        ASSERT_GE (index, 0) << "the library lists the stored project";
        auto* message = new ZuGuiMessageWithFilterManager (0, 2 + static_cast<int> (inMore.size()), &Library0());
        message->GetInts()[0] = inKind;
        message->GetInts()[1] = index;
        for (size_t i = 0; i < inMore.size(); ++i)
            message->GetInts()[2 + i] = inMore[i];
        editor->PostGuiMessage (kGuiMessage_LIBRARY_ACTION, message, false);
    }
    void Post (int inType, std::initializer_list<int> inInts)
    {
        auto* message = new ZuGuiMessage (0, static_cast<int> (inInts.size()));
        int i = 0;
        for (int value : inInts)
            message->GetInts()[i++] = value;
        editor->PostGuiMessage (inType, message, false);
    }

    std::vector<std::string> Titles() const
    {
        std::vector<std::string> titles;
        for (const auto& [value, title] : progress.shown)
            if (value >= 0.0f && (titles.empty() || titles.back() != title))
                titles.push_back (title);
        return titles;
    }


    ScriptedDialogService dialogs;
    ProcessorPtr processor = NewInstance();
    std::unique_ptr<VekEditorServices> services;
    FakeBubbles bubbles;
    std::unique_ptr<VekEditorCore> editor;
    HeadlessHost host;
    std::unique_ptr<VekEditorCommandHandler> handler;
    ProgressLog progress;
};

// How a kind is asked for through the bus, what its worker shows and the one
// step it leaves.
struct LoadKind
{
    const char* name;
    std::function<void (LibraryLoads&, CorvanePreset*)> ask;
    std::string title;   // the worker's progress text
    juce::String step;   // its undo step; empty: the history starts anew
    std::function<bool (LibraryLoads&)> landed;
};

std::vector<LoadKind> Kinds()
{
    auto patternAt = [] (LibraryLoads& inTest) { return GetStepVelocity (*inTest.processor->GetPatternStore(), 0, 0, 4, 0); };
    return {
        { "project", [] (LibraryLoads& t, CorvanePreset* p) { t.PostLibraryLoad (1, p); }, "Loading Preset Load Source", "",
          [] (LibraryLoads& t) { return HasFilter (*t.processor, 3) && t.Library0().GetCurrentPreset()->GetName() == "Load Source"; } },
        { "kit", [] (LibraryLoads& t, CorvanePreset* p) { t.PostLibraryLoad (2, p, { 0 }); }, "Loading Kit from Load Source",
          "Load Kit", [=] (LibraryLoads& t) { return HasFilter (*t.processor, 3) && patternAt (t) == 0 && PlaysItsSample (*t.processor, kSampleSlot); } },
        { "bank", [] (LibraryLoads& t, CorvanePreset* p) { t.PostLibraryLoad (6, p, { 0, 0 }); }, "Loading Bank..", "Load Bank",
          [=] (LibraryLoads& t) { return ! HasFilter (*t.processor, 3) && patternAt (t) == 64; } },
        { "pattern", [] (LibraryLoads& t, CorvanePreset* p) { t.PostLibraryLoad (5, p, { 0, 0, 0, 0 }); }, "Loading Pattern",
          "Load Pattern", [=] (LibraryLoads& t) { return ! HasFilter (*t.processor, 3) && patternAt (t) == 64; } },
        { "instrument",
          [] (LibraryLoads& t, CorvanePreset*) {
              t.dialogs.QueueAnswer (true); // "Copy instruments": Yes
              t.Post (kGuiMessage_EXCHANGE_ITEMS, { 2, 2, 0, 5 });
          },
          "Loading Drum", "Load Instrument", [] (LibraryLoads& t) { return HasFilter (*t.processor, 6); } },
        // The source's sample instrument comes with its sample.
        { "sample instrument",
          [] (LibraryLoads& t, CorvanePreset* p) {
              t.Commands().LoadInstrument (VekUIEventManager::kInstrumentLoad_FROM_PROJECT, p, kSampleSlot, 9);
          },
          "Loading Drum", "Load Instrument", [] (LibraryLoads& t) { return PlaysItsSample (*t.processor, 9); } },
    };
}

TEST_F (LibraryLoads, EachKindLoadsOnTheWorkerWithItsProgressAndStepAndPlaysAsAFreshInstanceGivenItsProject)
{
    Library& projects = Projects();
    ASSERT_NE (projects.Source(), nullptr);
    for (const LoadKind& kind : Kinds())
    {
        SCOPED_TRACE (kind.name);
        // The instrument row copies a slot of the instance's own project:
        // slot 0 gets the filter first, and the target's closed cutoff makes
        // it sound otherwise until the copy brings slot 0's.
        if (kind.name == std::string ("instrument"))
        {
            ASSERT_TRUE (Commands().AddModuleNode (1, FilterBlock(), 0, 7, 7));
            ParameterSourceFlags flags;
            flags.applyToKernel = flags.notifyGui = true;
            processor->SetParameterFromSource (191 + 5, 0.02f, flags);
        }
        Run (20);
        Undo().clearUndoHistory();
        progress.shown.clear();
        // The instance plays only once, after the load: a second bar would
        // start from where the first left the sequencer.
        const std::vector<float> before = PlayFresh (StateOf (*processor));

        kind.ask (*this, projects.Source());
        Run (5);
        EXPECT_TRUE (Commands().GetLoader() != nullptr) << "a worker does the load";
        RunUntilIdle();

        EXPECT_TRUE (kind.landed (*this));
        ASSERT_FALSE (progress.shown.empty());
        EXPECT_EQ (Titles(), std::vector<std::string> { kind.title });
        EXPECT_EQ (progress.shown.back().first, -1.0f) << "the display ends";
        if (kind.step.isEmpty())
            EXPECT_FALSE (Undo().canUndo()) << "a new project starts a new history";
        else
        {
            // The values the hand-over re-applied are steps after it.
            int steps = 0;
            while (Undo().canUndo() && Undo().getUndoDescription() != kind.step)
                Undo().undo(), ++steps;
            EXPECT_EQ (Undo().getUndoDescription(), kind.step);
            for (; steps > 0; --steps)
                Undo().redo();
        }
        EXPECT_FALSE (Commands().IsBusy());

        const std::vector<float> after = Play (*processor);
        EXPECT_NE (after, before) << "the load is heard";
        const std::vector<float> fresh = PlayFresh (StateOf (*processor));
        EXPECT_TRUE (after == fresh) << "the engine plays what the project holds, bit for bit";
        Reopen(); // the next kind on a new instance
    }
}

// A damaged file, for each kind: the load says which project could not be
// read and why, and the instance plays on as it did, with nothing to undo.
TEST_F (LibraryLoads, ADamagedFileLeavesTheSoundAsItWasAndSaysWhy)
{
    Library& projects = Projects();
    ASSERT_NE (projects.Damaged(), nullptr);
    struct Case
    {
        const char* title;
        std::function<void (LibraryLoads&, CorvanePreset*)> ask;
    };
    const std::vector<Case> cases {
        { "Project not loaded", [] (LibraryLoads& t, CorvanePreset* p) { t.PostLibraryLoad (1, p); } },
        { "Kit not loaded", [] (LibraryLoads& t, CorvanePreset* p) { t.PostLibraryLoad (2, p, { 1 }); } },
        { "Patterns not loaded", [] (LibraryLoads& t, CorvanePreset* p) { t.PostLibraryLoad (4, p); } },
        { "Bank not loaded", [] (LibraryLoads& t, CorvanePreset* p) { t.PostLibraryLoad (6, p, { 0, 0 }); } },
        { "Pattern not loaded", [] (LibraryLoads& t, CorvanePreset* p) { t.PostLibraryLoad (5, p, { 0, 0, 0, 0 }); } },
        { "Instrument not loaded",
          [] (LibraryLoads& t, CorvanePreset* p) {
              t.Commands().LoadInstrument (VekUIEventManager::kInstrumentLoad_FROM_PROJECT, p, 2, 9);
          } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.title);
        Undo().clearUndoHistory();
        const juce::MemoryBlock state = StateOf (*processor);
        const CorvanePreset* current = Library0().GetCurrentPreset();
        const size_t asked = dialogs.GetRequests().size();

        c.ask (*this, projects.Damaged());
        RunUntilIdle();

        ASSERT_EQ (dialogs.GetRequests().size(), asked + 1) << "one alert";
        const auto& alert = dialogs.GetRequests().back();
        EXPECT_EQ (alert.title, c.title);
        EXPECT_TRUE (alert.message.contains ("\"Load Damaged\"")) << alert.message;
        EXPECT_TRUE (alert.message.contains (projects.damagedFile.getFullPathName())) << alert.message;
        EXPECT_EQ (Commands().GetLastStatusText(), c.title);
        EXPECT_FALSE (Commands().IsBusy()) << "the next load is taken";
        EXPECT_FALSE (Undo().canUndo());
        EXPECT_EQ (Library0().GetCurrentPreset(), current) << "the project is kept";
        for (const auto& [value, title] : progress.shown)
            EXPECT_LT (value, 1.0f) << "no load is reported done";
        progress.shown.clear();
        EXPECT_TRUE (Play (*processor) == PlayFresh (state)) << "the sound is the project's as before, bit for bit";
        Reopen();
    }
}

// A second load asked for while the first runs: a project or kit load is
// refused and the first comes in whole; a bank load stops the first worker,
// whose kit still reaches the engine with its undo step, and then comes in.
TEST_F (LibraryLoads, ALoadAskedForWhileOneRunsIsRefusedOrComesInAfterIt)
{
    Library& projects = Projects();
    ASSERT_NE (projects.Source(), nullptr);
    const CorvanePreset* current = Library0().GetCurrentPreset();

    PostLibraryLoad (2, projects.Source(), { 0 });
    Run (5);
    ASSERT_TRUE (Commands().IsBusy());
    EXPECT_FALSE (Commands().LoadProject (projects.Source())) << "one load at a time";
    PostLibraryLoad (1, projects.Source());
    RunUntilIdle();
    EXPECT_EQ (Library0().GetCurrentPreset(), current) << "the refused project load changed nothing";
    EXPECT_TRUE (HasFilter (*processor, 3)) << "the kit came in";
    EXPECT_EQ (Titles(), std::vector<std::string> { "Loading Kit from Load Source" });
    EXPECT_TRUE (Play (*processor) == PlayFresh (StateOf (*processor)));

    Reopen();
    Undo().clearUndoHistory();
    // Both on the bus at once: the bank's arrives while the kit's worker reads.
    PostLibraryLoad (2, projects.Source(), { 0 });
    PostLibraryLoad (6, projects.Source(), { 0, 0 });
    RunUntilIdle();
    EXPECT_TRUE (HasFilter (*processor, 3)) << "the kit is not lost";
    EXPECT_EQ (GetStepVelocity (*processor->GetPatternStore(), 0, 0, 4, 0), 64) << "the bank came in";
    EXPECT_FALSE (Commands().IsBusy());
    EXPECT_EQ (progress.shown.back().first, -1.0f) << "the display ends";
    std::vector<juce::String> steps;
    for (int i = 0; i < Undo().getNumActionsInCurrentTransaction() + 100 && Undo().canUndo(); ++i)
    {
        const juce::String step = Undo().getUndoDescription();
        if (step.startsWith ("Load"))
            steps.insert (steps.begin(), step);
        Undo().undo();
    }
    for (size_t i = 0; i < 100 && Undo().canRedo(); ++i)
        Undo().redo();
    RunUntilIdle();
    EXPECT_EQ (steps, (std::vector<juce::String> { "Load Kit", "Load Bank" })) << "one step each, in order";
    EXPECT_TRUE (Play (*processor) == PlayFresh (StateOf (*processor))) << "the engine plays both, bit for bit";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
