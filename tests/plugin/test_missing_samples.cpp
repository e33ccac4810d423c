// The samples a project load could not find are told to the user once, in
// one alert, on the message thread, and only when the editor is open: a
// host restoring the state on its own thread, or one that only loads or
// scans the plug-in, never sees a window.

#include "plugin_test_support.h"
#include "platform/dialogs/scripted_dialog_service.h"
#include "plugin/missing_sample_reporter.h"
#include "store/corvane_find_folder.h"
#include "store/vek_preset_chunk_manager.h"

#include <mutex>
#include <thread>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Jobs the chunk manager posts to the message thread, run when the test says.
struct MessageQueue
{
    void Post (std::function<void()> inJob)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        jobs.push_back ({ std::move (inJob), std::this_thread::get_id() });
    }
    int RunAll()
    {
        std::vector<std::pair<std::function<void()>, std::thread::id>> now;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            now.swap (jobs);
        }
        for (auto& job : now)
            job.first();
        return static_cast<int> (now.size());
    }
    std::mutex mutex;
    std::vector<std::pair<std::function<void()>, std::thread::id>> jobs;
};

TEST (MissingSamples, ARestoredProjectTellsItsMissingSamplesOnceTheEditorIsOpen)
{
    ScriptedDialogService dialogs;
    const juce::File gone = CorvaneFindFolder::GetInstance()->GetLibraryFolder().getChildFile ("User/Lost/Samples/gone.wav");

    // A project whose instrument 3 names a sample that is not there.
    ProcessorPtr original (VekAudioProcessor::Create());
    ASSERT_NE (original, nullptr);
    SamplePathMap paths;
    paths[56] = { -1, gone.getFullPathName(), false, false, false };
    original->GetChunkManager()->SetSamplePaths (2, paths);
    juce::MemoryBlock chunk;
    original->getStateInformation (chunk);

    ProcessorPtr restored (VekAudioProcessor::Create());
    ASSERT_NE (restored, nullptr);
    MessageQueue messages;
    restored->GetChunkManager()->SetMessageThreadPoster ([&] (std::function<void()> inJob) { messages.Post (std::move (inJob)); });

    // The host restores on a thread of its own: nothing is asked there.
    std::thread host ([&] { restored->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize())); });
    host.join();
    EXPECT_TRUE (dialogs.GetRequests().empty()) << "no window on the host's state thread";
    EXPECT_EQ (restored->GetChunkManager()->GetSamplePaths (2).at (56).path, gone.getFullPathName())
        << "the project loads with the missing sample's entry";

    // On the message thread, with no editor (the host only loaded it): still no window.
    EXPECT_EQ (messages.RunAll(), 1) << "one report per load";
    EXPECT_TRUE (dialogs.GetRequests().empty());

    // The user opens the editor: one alert lists the sample.
    std::unique_ptr<juce::AudioProcessorEditor> editor (restored->createEditor());
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    const auto& alert = dialogs.GetRequests()[0];
    EXPECT_EQ (alert.kind, ScriptedDialogService::Kind::alert);
    EXPECT_EQ (alert.icon, DialogIcon::warning);
    EXPECT_EQ (alert.title, "File not found");
    EXPECT_TRUE (alert.message.contains ("Can not find " + gone.getFullPathName() + " (instrument 3)")) << alert.message;

    // Closing and opening the editor again does not repeat it.
    editor.reset();
    editor.reset (restored->createEditor());
    EXPECT_EQ (dialogs.GetRequests().size(), 1u) << "once per load";

    // A load while the editor is open is told as soon as its report arrives.
    restored->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    EXPECT_EQ (dialogs.GetRequests().size(), 1u) << "not from inside the load";
    EXPECT_EQ (messages.RunAll(), 1);
    EXPECT_EQ (dialogs.GetRequests().size(), 2u);
    editor.reset();

    // A project with all its samples tells nothing.
    ProcessorPtr clean (VekAudioProcessor::Create());
    juce::MemoryBlock cleanChunk;
    clean->getStateInformation (cleanChunk);
    restored->setStateInformation (cleanChunk.getData(), static_cast<int> (cleanChunk.getSize()));
    EXPECT_EQ (messages.RunAll(), 0);
    editor.reset (restored->createEditor());
    EXPECT_EQ (dialogs.GetRequests().size(), 2u);
    editor.reset();
}

TEST (MissingSamples, TheAlertListsALongReportShortAndSaysWhatWasRefused)
{
    std::vector<MissingSample> missing;
    missing.push_back ({ 0, 56, "/elsewhere/kick.wav", true });
    for (int i = 1; i < MissingSampleReporter::kListedSamples + 3; ++i)
        missing.push_back ({ i % 16, 56 + i, "/lib/s" + juce::String (i) + ".wav", false });
    const juce::String text = MissingSampleReporter::DescribeMissingSamples (missing);
    EXPECT_TRUE (text.startsWith ("Can not use /elsewhere/kick.wav (it lies outside the library) (instrument 1)\n")) << text;
    EXPECT_TRUE (text.contains ("Can not find /lib/s11.wav (instrument 12)"));
    EXPECT_FALSE (text.contains ("/lib/s12.wav"));
    EXPECT_TRUE (text.contains ("... and 3 more samples"));

    // A report that waits is replaced by a newer load's; it shows when the editor opens.
    ScriptedDialogService dialogs;
    MissingSampleReporter reporter;
    reporter.OnMissingSamples ({ { 1, 57, "/lib/old.wav", false } });
    reporter.OnMissingSamples ({ { 4, 60, "/lib/new.wav", false } });
    EXPECT_TRUE (dialogs.GetRequests().empty());
    reporter.SetEditorOpen (true);
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    EXPECT_TRUE (dialogs.GetRequests()[0].message.contains ("/lib/new.wav"));
    EXPECT_FALSE (dialogs.GetRequests()[0].message.contains ("/lib/old.wav"));
    EXPECT_FALSE (reporter.HasPendingReport());
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
