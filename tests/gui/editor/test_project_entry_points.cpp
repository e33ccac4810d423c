// The command layer's project entry points on a real processor, driven as the
// editor drives them: a new project reaches the engine whole, a project made
// current ends the states the last session left running, and the wait for
// an idle layer never holds the message thread.

#include "library_load_fixture.h"

#include "store/library_events.h"

#include <string>
#include <utility>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

using namespace library_loads;

// A new project: the template replaces what the instance played (its
// instruments, patterns and values), the engine plays it exactly as a fresh
// instance given its project, and the history starts anew. The first new
// project of the process writes the template; the next instance's comes
// from the template's file, and is the same.
TEST_F (LibraryLoads, ANewProjectPlaysAsAFreshInstanceGivenItAndStartsANewHistory)
{
    Library& projects = Projects();
    ASSERT_NE (projects.Source(), nullptr);
    std::vector<float> played[2];
    const char* const names[2] = { "Fresh Start", "Second Start" };
    for (int made = 0; made < 2; ++made)
    {
        SCOPED_TRACE (names[made]);
        if (made > 0)
            Reopen();
        PostLibraryLoad (2, projects.Source(), { 0 });
        RunUntilIdle();
        ASSERT_TRUE (HasFilter (*processor, 3));
        ASSERT_TRUE (Undo().canUndo());

        EXPECT_EQ (Commands().CreateNewProject ("  "), nullptr) << "a project needs a name";
        CorvanePreset* madeWhenDone = nullptr;
        bool then = false;
        CorvanePreset* created = Commands().CreateNewProject (names[made], [&] (CorvanePreset* inMade) {
            then = true;
            madeWhenDone = inMade;
            EXPECT_FALSE (Commands().IsBusy()) << "told once the engine plays it";
        });
        ASSERT_NE (created, nullptr);
        EXPECT_EQ (Commands().CreateNewProject ("Another"), nullptr) << "one at a time";
        RunUntilIdle();
        EXPECT_TRUE (then);
        EXPECT_EQ (madeWhenDone, created);
        EXPECT_TRUE (created->GetFile().existsAsFile());
        EXPECT_EQ (Library0().GetCurrentPreset()->GetName(), created->GetName());
        EXPECT_FALSE (HasFilter (*processor, 3)) << "the kit is gone";
        EXPECT_FALSE (Undo().canUndo());
        EXPECT_FALSE (Commands().IsBusy());
        played[made] = Play (*processor);
        EXPECT_TRUE (played[made] == PlayFresh (StateOf (*processor))) << "the engine plays the new project, bit for bit";
        created->GetFolder().deleteRecursively();
    }
    EXPECT_TRUE (played[0] == played[1]) << "both new projects are the template's";
}

// Another project made current (a load from the library) ends loop,
// recording, the pattern-length and copy/erase modes, the function mode, the
// held pad and the effects bypass; the two the controller shows go to the
// engine.
TEST_F (LibraryLoads, AnotherProjectMadeCurrentEndsWhatTheLastSessionLeftRunning)
{
    Library& projects = Projects();
    ASSERT_NE (projects.Source(), nullptr);
    struct State
    {
        int id;
        float running, reset;
    };
    const std::vector<State> states { { 105, 1.0f, 0.0f },  { 3146, 1.0f, 0.0f }, { 3143, 1.0f, 0.0f }, { 3781, 2.0f, 0.0f },
                                      { 3124, 1.0f, 0.0f }, { 3840, 5.0f, -1.0f }, { 3798, 1.0f, 0.0f } };
    auto leaveRunning = [&] {
        for (const State& s : states)
            Commands().SetParameter (s.id, s.running, false, KernelParameterFlags {}, true);
    };
    leaveRunning();
    PostLibraryLoad (1, projects.Source());
    RunUntilIdle();
    ASSERT_EQ (Library0().GetCurrentPreset()->GetName(), "Load Source");
    for (const State& s : states)
        EXPECT_EQ (Commands().GetParameter (s.id), s.reset) << "parameter " << s.id;
    // The engine reads the mirror: the sequencer neither loops nor records.
    EXPECT_EQ (processor->getParameter (105), 0.0f);
    EXPECT_EQ (processor->getParameter (3146), 0.0f);
    EXPECT_FALSE (Undo().canUndo());
}

// The wait for an idle layer is a timer: while a load runs the message loop
// goes on (the load finishes meanwhile); then the instrument a browser
// preview replaced is put back from the preview's snapshot. For a program
// with a Filter, a sample player with its streamed sample and a sample
// oscillator with its memory sample, the slot then plays as before.
TEST_F (LibraryLoads, WaitUntilIdleLetsTheLoadFinishThenPutsThePreviewedSlotBack)
{
    Library& projects = Projects();
    ASSERT_NE (projects.Source(), nullptr);
    constexpr int kTarget = 6;
    for (const int source : { 2, kSampleSlot, kMemorySlot })
    {
        SCOPED_TRACE ("source slot " + std::to_string (source));
        if (source != 2)
            Reopen();
        Run (20);
        const std::vector<float> before = PlayFresh (StateOf (*processor));
        const juce::MemoryBlock slotBefore = processor->GetChunkManager()->GetStoredProgramImage (kTarget + 1);
        ASSERT_TRUE (Library0().BeginPreview()) << "the project as it was before the preview";
        // The first hand-over ends with the previewed instrument in the slot.
        bool previewed = false, first = true;
        Commands().SetHandOverFinishedCallback ([&] (int) {
            if (std::exchange (first, false))
                previewed = processor->GetChunkManager()->GetStoredProgramImage (kTarget + 1) != slotBefore;
        });
        ASSERT_TRUE (Commands().LoadInstrument (VekUIEventManager::kInstrumentLoad_FROM_PROJECT, projects.Source(), source, kTarget));
        const auto start = juce::Time::getMillisecondCounter();
        Commands().WaitUntilIdle (kTarget);
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 50u) << "the message thread is not held";
        EXPECT_TRUE (Commands().IsWaitingUntilIdle());
        RunUntilIdle();
        while (Commands().IsWaitingUntilIdle() && juce::Time::getMillisecondCounter() - start < 20000)
            Run (20);
        RunUntilIdle();
        Commands().SetHandOverFinishedCallback ({});
        EXPECT_TRUE (previewed) << "the preview played first";
        EXPECT_TRUE (processor->GetChunkManager()->GetStoredProgramImage (kTarget + 1) == slotBefore)
            << "the previewed instrument is gone again";
        EXPECT_EQ (Library0().GetPreset (-1), nullptr) << "the preview ended";
        EXPECT_TRUE (Play (*processor) == before) << "the slot plays as before the preview, bit for bit";
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
