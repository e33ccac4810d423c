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

// How a kind is asked for through the bus, what its worker shows and the one
// step it leaves.
struct LoadKind
{
    const char* name;
    std::function<void (LibraryLoads&, CorvanePreset*)> ask;
    std::string title;   // the worker's progress text
    juce::String step;   // its undo step; empty: the history starts anew
    std::function<bool (LibraryLoads&)> landed;
    // Its whole progress, where no sample count shapes it.
    std::vector<std::pair<float, std::string>> shown {};
};

std::vector<LoadKind> Kinds()
{
    auto patternAt = [] (LibraryLoads& inTest) { return GetStepVelocity (*inTest.processor->GetPatternStore(), 0, 0, 4, 0); };
    auto memoryIn = [] (LibraryLoads& inTest, int inSlot) {
        return MemorySampleArrives (*inTest.processor, inSlot, [&inTest] (int inMs) { inTest.Run (inMs); });
    };
    return {
        { "project", [] (LibraryLoads& t, CorvanePreset* p) { t.PostLibraryLoad (1, p); }, "Loading Preset Load Source", "",
          [=] (LibraryLoads& t) {
              return HasFilter (*t.processor, 3) && t.Library0().GetCurrentPreset()->GetName() == "Load Source"
                     && memoryIn (t, kMemorySlot);
          } },
        { "kit", [] (LibraryLoads& t, CorvanePreset* p) { t.PostLibraryLoad (2, p, { 0 }); }, "Loading Kit from Load Source",
          "Load Kit", [=] (LibraryLoads& t) {
              return HasFilter (*t.processor, 3) && patternAt (t) == 0 && PlaysItsSample (*t.processor, kSampleSlot)
                     && memoryIn (t, kMemorySlot);
          } },
        { "bank", [] (LibraryLoads& t, CorvanePreset* p) { t.PostLibraryLoad (6, p, { 0, 0 }); }, "Loading Bank..", "Load Bank",
          [=] (LibraryLoads& t) { return ! HasFilter (*t.processor, 3) && patternAt (t) == 64; },
          { { 0.0f, "" }, { 0.2f, "Loading Bank.." }, { 1.0f, "Loading Bank.." }, { -1.0f, "Loading Bank.." } } },
        { "pattern", [] (LibraryLoads& t, CorvanePreset* p) { t.PostLibraryLoad (5, p, { 0, 0, 0, 0 }); }, "Loading Pattern",
          "Load Pattern", [=] (LibraryLoads& t) { return ! HasFilter (*t.processor, 3) && patternAt (t) == 64; },
          { { 0.0f, "" }, { 0.2f, "Loading Pattern" }, { 1.0f, "Loading Pattern" }, { -1.0f, "Loading Pattern" } } },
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
        // The source's sample oscillator comes with its memory sample.
        { "memory instrument",
          [] (LibraryLoads& t, CorvanePreset* p) {
              t.Commands().LoadInstrument (VekUIEventManager::kInstrumentLoad_FROM_PROJECT, p, kMemorySlot, 10);
          },
          "Loading Drum", "Load Instrument", [=] (LibraryLoads& t) { return memoryIn (t, 10); } },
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
        if (! kind.shown.empty())
        {
            EXPECT_EQ (progress.shown, kind.shown);
        }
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

// Undo and redo bring a sample oscillator's memory sample back with its
// program: a kit load undone and redone, then an instrument loaded over the
// oscillator and undone; the instance then plays as a fresh one given its
// project, bit for bit. (One bar only: a second would start where the first
// left the sequencer.)
TEST_F (LibraryLoads, UndoAndRedoReopenTheMemorySamplesOfTheInstrumentsTheyPutBack)
{
    Library& projects = Projects();
    ASSERT_NE (projects.Source(), nullptr);
    auto run = [this] (int inMs) { Run (inMs); };
    auto undoUntil = [this] (const juce::String& inStep) {
        // The values a hand-over re-applied are steps after its load.
        while (Undo().canUndo() && Undo().getUndoDescription() != inStep)
            Undo().undo();
        return Undo().getUndoDescription() == inStep && Undo().undo();
    };
    Undo().clearUndoHistory();
    PostLibraryLoad (2, projects.Source(), { 0 });
    RunUntilEditsSettle();
    ASSERT_TRUE (MemorySampleArrives (*processor, kMemorySlot, run));

    ASSERT_TRUE (undoUntil ("Load Kit"));
    RunUntilIdle();
    EXPECT_TRUE (processor->GetProgramSection()->IsDefaultProgram (kMemorySlot + 1)) << "the kit is undone";
    ASSERT_TRUE (Undo().redo());
    RunUntilIdle();
    EXPECT_TRUE (MemorySampleArrives (*processor, kMemorySlot, run)) << "the redone kit plays its memory sample";

    Undo().clearUndoHistory();
    ASSERT_TRUE (Commands().LoadInstrument (VekUIEventManager::kInstrumentLoad_FROM_PROJECT, projects.Source(), 2, kMemorySlot));
    RunUntilIdle();
    ASSERT_TRUE (HasFilter (*processor, kMemorySlot + 1)) << "the filter instrument took the oscillator's slot";
    RunUntilEditsSettle();
    ASSERT_TRUE (undoUntil ("Load Instrument"));
    RunUntilIdle();
    EXPECT_TRUE (MemorySampleArrives (*processor, kMemorySlot, run)) << "the oscillator is back with its sample";
    EXPECT_TRUE (Play (*processor) == PlayFresh (StateOf (*processor))) << "the engine plays what the project holds, bit for bit";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
