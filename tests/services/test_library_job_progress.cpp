// The export and import progress as the editor sees it: GUI message 40 on
// the message thread, whichever thread the job reports from.

#include "support/juce_gui_environment.h"

#include "services/library_job_progress.h"

#include "services/zu_gui_message.h"
#include "support/fake_gui_interface.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <thread>

namespace juce {
// Drives LibraryJobProgress against a fake editor and checks which progress messages reach it, and
// on which thread's turn. Reports made on the test's own thread are posted at once, while those
// from a worker wait in the JUCE queue until PumpFor dispatches them. ProgressPosts then turns the
// fake's log into plain values in posting order. The queue function is declared here by hand, so
// its parameters must match those of JUCE's definition.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace CORVANE_ZELKO_NUVO {
namespace {

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment (new test::JuceGuiEnvironment());

void PumpFor (int inMs)
{
    // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
    // 0x10 is still 32 ms.
    const uint32_t start = juce::Time::getMillisecondCounter();
    while (juce::Time::getMillisecondCounter() - start < static_cast<uint32_t> (inMs))
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

struct Posted
{
    juce::StringArray texts;
    int floatCount;
    float fraction;
};

// Bad entries are reported without stopping, since GoogleTest's fatal assertions need a function
// that returns void. A message of another class is skipped, so the caller gets a shorter list.
std::vector<Posted> ProgressPosts (const FakeGuiInterface& inGui)
{
    std::vector<Posted> posts;
    for (const auto& posted : inGui.postedGuiMessages)
    {
        EXPECT_EQ (posted.type, kGuiMessage_PROGRESS);
        const auto* message = dynamic_cast<const ZuGuiMessageWithMultipleString*> (posted.message.get());
        if (message == nullptr)
        {
            ADD_FAILURE() << "not a text message";
            continue;
        }
        posts.push_back ({ message->GetTexts(), message->GetFloatCount(), message->GetFloat (0) });
    }
    return posts;
}

TEST (LibraryJobProgress, TheMessageThreadPostsEachFractionWithTheJobsText)
{
    const struct
    {
        LibraryJobProgress::Job job;
        const char* text;
    } cases[] = { { LibraryJobProgress::Job::exportProject, "Exporting project..." },
                  { LibraryJobProgress::Job::importProject, "Importing project..." } };
    for (const auto& c : cases)
    {
        FakeGuiInterface gui;
        LibraryJobProgress progress (c.job, &gui);
        // There is no pumping between these calls and the read below, so a report from this thread
        // has to be posted inside SetProgress itself.
        progress.SetProgress (0.25f);
        progress.SetProgress (1.5f); // clamped
        const auto posts = ProgressPosts (gui);
        ASSERT_EQ (posts.size(), 2u) << c.text;
        EXPECT_EQ (posts[0].texts, juce::StringArray (c.text));
        EXPECT_EQ (posts[0].floatCount, 1);
        EXPECT_EQ (posts[0].fraction, 0.25f);
        EXPECT_EQ (posts[1].fraction, 1.0f);
    }
}

TEST (LibraryJobProgress, AWorkerThreadHandsOverAndTheLatestFractionArrives)
{
    FakeGuiInterface gui;
    LibraryJobProgress progress (LibraryJobProgress::Job::exportProject, &gui);
    std::thread worker ([&progress] {
        for (int i = 1; i <= 100; ++i)
            progress.SetProgress (static_cast<float> (i) / 100.0f);
    });
    // After the join the worker can no longer touch the fake, so its list can be read without a
    // race. Nothing has been dispatched yet either, which leaves the reports pending.
    worker.join();
    // Nothing reached the editor from the worker itself.
    EXPECT_TRUE (gui.postedGuiMessages.empty());
    PumpFor (50);
    const auto posts = ProgressPosts (gui);
    ASSERT_FALSE (posts.empty());
    // Reports may be merged while they wait, so the number of posts is left open. The last one
    // must be 100 / 100, which is exactly 1.
    EXPECT_LE (posts.size(), 100u);
    EXPECT_EQ (posts.back().fraction, 1.0f);
    EXPECT_EQ (posts.back().texts, juce::StringArray ("Exporting project..."));
}

TEST (LibraryJobProgress, NothingIsPostedOnceTheAdapterOrTheEditorIsGone)
{
    FakeGuiInterface gui;
    {
        // The inner scope destroys the adapter while the worker's report is still pending. Pumping
        // afterwards must neither post nor reach the destroyed object.
        LibraryJobProgress progress (LibraryJobProgress::Job::importProject, &gui);
        std::thread ([&progress] { progress.SetProgress (0.5f); }).join();
    }
    PumpFor (20);
    EXPECT_TRUE (gui.postedGuiMessages.empty());

    LibraryJobProgress progress (LibraryJobProgress::Job::importProject, &gui);
    std::thread ([&progress] { progress.SetProgress (0.5f); }).join();
    // Here the adapter lives on, but the editor is detached between the hand-over and the pump, so
    // the pending report finds no receiver. The later direct report covers the same state without
    // the queue.
    progress.SetGuiInterface (nullptr);
    PumpFor (20);
    progress.SetProgress (0.75f);
    EXPECT_TRUE (gui.postedGuiMessages.empty());
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
