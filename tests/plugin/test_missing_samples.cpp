// The samples a project load could not find are asked about on the message
// thread, one question per missing file, and only when the editor is open: a
// host restoring the state on its own thread, or one that only loads or
// scans the plug-in, never sees a window. A sample the user locates plays,
// and the saved project keeps its new place.

#include "editor_on_screen.h"
#include "sample_kit_fixture.h"
#include "platform/dialogs/scripted_dialog_service.h"
#include "plugin/missing_sample_reporter.h"
#include "store/corvane_find_folder.h"
#include "store/program_image.h"
#include "store/program_section.h"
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

    // A host that makes an editor only to learn that there is one, and drops
    // it unseen: still no window.
    std::unique_ptr<juce::AudioProcessorEditor> editor (restored->createEditor());
    editor.reset();
    EXPECT_TRUE (dialogs.GetRequests().empty()) << "nothing asked of an editor never on screen";

    // The user opens the editor: one question names the sample.
    editor = OpenEditorOnScreen (*restored);
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    const auto& question = dialogs.GetRequests()[0];
    EXPECT_EQ (question.kind, ScriptedDialogService::Kind::choice);
    EXPECT_EQ (question.icon, DialogIcon::none);
    EXPECT_EQ (question.title, "File not found");
    EXPECT_EQ (question.message, "Can not find " + gone.getFullPathName());
    EXPECT_EQ (question.buttons, (juce::StringArray { "Yes", "Skip", "Skip all" }));

    // Closing and opening the editor again does not repeat it.
    editor.reset();
    editor = OpenEditorOnScreen (*restored);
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
    editor = OpenEditorOnScreen (*restored);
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
    // (Refused samples are told in one alert.)
    ScriptedDialogService dialogs;
    MissingSampleReporter reporter;
    reporter.OnMissingSamples ({ { 1, 57, "/lib/old.wav", true } });
    reporter.OnMissingSamples ({ { 4, 60, "/lib/new.wav", true } });
    EXPECT_TRUE (dialogs.GetRequests().empty());
    reporter.SetEditorOpen (true);
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    EXPECT_TRUE (dialogs.GetRequests()[0].message.contains ("/lib/new.wav"));
    EXPECT_FALSE (dialogs.GetRequests()[0].message.contains ("/lib/old.wav"));
    EXPECT_FALSE (reporter.HasPendingReport());
}

TEST (MissingSamples, EachMissingFileIsOneQuestionAndItsAnswersSkipLocateOrStopAsking)
{
    ScriptedDialogService dialogs;
    MissingSampleReporter reporter;
    std::vector<std::pair<juce::String, juce::File>> relocated;
    reporter.SetRelocator ([&] (const MissingSample& inMissing, const juce::File& inChosen) {
        relocated.emplace_back (inMissing.path, inChosen);
        return inChosen.getFileName() != "broken.wav";
    });
    reporter.OnMissingSamples ({ { 0, 56, "/lib/a.wav", false },
                                 { 5, 57, "/lib/a.wav", false }, // the same file in another instrument
                                 { 1, 56, "/lib/b.wav", false },
                                 { 2, 56, "/lib/c.wav", false },
                                 { 3, 56, "/lib/d.wav", false },
                                 { 4, 56, "/elsewhere/e.wav", true } });
    // a: "Yes", the chooser cancelled; b: "Yes" and a file that cannot take
    // its place; c: "Skip all" (d is never asked).
    dialogs.QueueChoice (1);
    dialogs.QueueFile (juce::File());
    dialogs.QueueChoice (1);
    dialogs.QueueFile (juce::File ("/picked/broken.wav"));
    dialogs.QueueChoice (3);
    reporter.SetEditorOpen (true);

    using Kind = ScriptedDialogService::Kind;
    const auto& asked = dialogs.GetRequests();
    ASSERT_EQ (asked.size(), 6u);
    const std::pair<Kind, juce::String> expected[] = {
        { Kind::choice, "Can not find /lib/a.wav" }, { Kind::file, "*.wav;*.aif;*.aiff" },
        { Kind::choice, "Can not find /lib/b.wav" }, { Kind::file, "*.wav;*.aif;*.aiff" },
        { Kind::choice, "Can not find /lib/c.wav" }, { Kind::alert, {} },
    };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (asked[i].kind, expected[i].first) << i;
        EXPECT_EQ (asked[i].message, expected[i].second) << i;
    }
    EXPECT_EQ (asked[1].title, "Please locate file...");
    ASSERT_EQ (relocated.size(), 1u);
    EXPECT_EQ (relocated[0].first, "/lib/b.wav");
    // The closing alert tells what could not be used, once.
    EXPECT_EQ (asked[5].title, "File not found");
    EXPECT_TRUE (asked[5].message.contains ("Can not use /elsewhere/e.wav (it lies outside the library) (instrument 5)")) << asked[5].message;
    EXPECT_TRUE (asked[5].message.contains ("Can not play /picked/broken.wav (instrument 2)")) << asked[5].message;
    EXPECT_FALSE (reporter.IsAsking());

    // "Skip" goes on to the next file; an unanswered box counts as "Skip".
    dialogs.QueueChoice (2);
    reporter.OnMissingSamples ({ { 0, 56, "/lib/f.wav", false }, { 0, 57, "/lib/g.wav", false } });
    ASSERT_EQ (asked.size(), 8u);
    EXPECT_EQ (asked[6].message, "Can not find /lib/f.wav");
    EXPECT_EQ (asked[7].message, "Can not find /lib/g.wav");
}

// Instruments playing a sample from memory (the sample oscillator), all
// naming the same file.
juce::MemoryBlock OscillatorProject (const std::vector<std::pair<int, juce::File>>& inSamples)
{
    ProcessorPtr source (VekAudioProcessor::Create());
    source->prepareToPlay (44100.0, 64);
    for (const auto& [slot, file] : inSamples)
    {
        VekProgramPreset* const program = source->GetProgramSection()->EditProgram (slot + 1);
        EXPECT_TRUE (program->LoadDefaultProgram (kDefaultProgram_SAMPLE_OSCILLATOR));
        uint8_t* const record = program->GetStoredBlock (kFirstSampleBlockId);
        record[3] |= 0x80; // in use
        SamplePathMap map;
        map[kFirstSampleBlockId] = { -1, file.getFullPathName(), false, false, true };
        source->GetChunkManager()->SetSamplePaths (slot, map);
        source->GetUIEventManager()->SetParameter (39 + slot, 90.0f / 114.0f, true);
    }
    juce::MemoryBlock chunk;
    source->getStateInformation (chunk);
    return chunk;
}

float HitPeak (SampleKit& ioKit, int inTrack)
{
    std::vector<std::vector<float>> frames (1);
    ioKit.Render (32 * 100, 32, { { 64, Hit (inTrack, 110) } }, &frames);
    ioKit.Render (32 * 400, 32, { { 0, juce::MidiMessage::noteOff (1, 60 + inTrack) } });
    float peak = 0.0f;
    for (float v : frames[0])
        peak = std::max (peak, std::abs (v));
    return peak;
}

TEST (MissingSamples, ALocatedSampleIsHeardAndTheSavedProjectKeepsItsNewPlace)
{
    const juce::File library = CorvaneFindFolder::GetInstance()->GetLibraryFolder();
    const juce::File lost = library.getChildFile ("Lost Kit/kick.wav");
    const juce::File lostHat = library.getChildFile ("Lost Kit/hat.wav");
    const juce::File found = library.getChildFile ("Found Kit/kick.wav");
    const juce::File outside = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("vek-outside-" + juce::String (getpid())).getChildFile ("hat.wav");
    const std::vector<float> kick = SeededOneShot (61u, 6000, 0.3f), hat = SeededOneShot (71u, 6000, 0.3f);
    WavSpec format;
    format.tag = 3;
    format.bytes = 4;
    format.rate = 44100;
    for (const auto& [file, frames] : { std::make_pair (lost, kick), std::make_pair (lostHat, hat),
                                        std::make_pair (found, kick), std::make_pair (outside, hat) })
    {
        file.getParentDirectory().createDirectory();
        WriteBytes (file.getFullPathName().toStdString(), MakeWav (format, frames));
    }
    // Instruments 1 and 2 play the kick, 3 the hat; then the kit's folder goes.
    const juce::MemoryBlock chunk = OscillatorProject ({ { 0, lost }, { 1, lost }, { 2, lostHat } });
    library.getChildFile ("Lost Kit").deleteRecursively();

    ScriptedDialogService dialogs;
    SampleKit kit;
    ASSERT_TRUE (kit.Prepare());
    MessageQueue messages;
    kit.processor->GetChunkManager()->SetMessageThreadPoster ([&] (std::function<void()> inJob) { messages.Post (std::move (inJob)); });
    kit.processor->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    messages.RunAll();
    EXPECT_EQ (HitPeak (kit, 0), 0.0f) << "missing: silent";

    // The kick is located in the library, the hat outside it.
    dialogs.QueueChoice (1);
    dialogs.QueueFile (found);
    dialogs.QueueChoice (1);
    dialogs.QueueFile (outside);
    std::unique_ptr<juce::AudioProcessorEditor> editor = OpenEditorOnScreen (*kit.processor);
    messages.RunAll();
    int questions = 0;
    for (const auto& request : dialogs.GetRequests())
        questions += request.kind == ScriptedDialogService::Kind::choice ? 1 : 0;
    EXPECT_EQ (questions, 2) << "one question per missing file, not per instrument";
    EXPECT_EQ (dialogs.GetRequests().size(), 4u) << "and nothing to report after";

    // The hat was copied into the library (a project keeps only samples in it).
    VekPresetChunkManager& chunks = *kit.processor->GetChunkManager();
    const juce::File hatCopy (chunks.GetSamplePaths (2).at (kFirstSampleBlockId).path);
    EXPECT_TRUE (hatCopy.isAChildOf (library)) << hatCopy.getFullPathName();
    EXPECT_TRUE (hatCopy.hasIdenticalContentTo (outside));
    for (int slot : { 0, 1 })
    {
        const SamplePathEntry entry = chunks.GetSamplePaths (slot).at (kFirstSampleBlockId);
        EXPECT_EQ (entry.path, found.getFullPathName()) << slot;
        EXPECT_TRUE (entry.exists);
    }
    for (int track : { 0, 1, 2 })
    {
        ASSERT_TRUE (kit.WaitForSample (track, 0, 0, 0)) << track;
        EXPECT_GT (HitPeak (kit, track), 1.0e-2f) << "the located sample plays on track " << track;
    }
    editor.reset();

    // The saved project keeps the new places and plays them.
    juce::MemoryBlock saved;
    kit.processor->getStateInformation (saved);
    SampleKit again;
    ASSERT_TRUE (again.Prepare());
    again.processor->GetChunkManager()->SetMessageThreadPoster ([&] (std::function<void()> inJob) { messages.Post (std::move (inJob)); });
    again.processor->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (messages.RunAll(), 0) << "nothing missing";
    EXPECT_EQ (again.processor->GetChunkManager()->GetSamplePaths (1).at (kFirstSampleBlockId).path, found.getFullPathName());
    EXPECT_EQ (again.processor->GetChunkManager()->GetSamplePaths (2).at (kFirstSampleBlockId).path, hatCopy.getFullPathName());
    ASSERT_TRUE (again.WaitForSample (2, 0, 0, 0));
    EXPECT_GT (HitPeak (again, 2), 1.0e-2f);
    outside.getParentDirectory().deleteRecursively();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
