// A rendered export replaces an older file only when the whole render is
// on disk; a failure anywhere keeps the old file and reports a failed export.
#include "plugin_test_support.h"

#include "gui/editor/vek_ui_event_manager.h"
#include "patterns/pattern_store.h"
#include "support/file_fault_injection.h"

#include <algorithm>
#include <vector>

namespace juce {
// The platform message pump (modal loops are compiled out).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace CORVANE_ZELKO_NUVO::test {

TEST (AudioExportFaults, AFailedRenderKeepsTheOldFileAndIsReported)
{
    ProcessorPtr processor (VekAudioProcessor::Create());
    ASSERT_NE (processor, nullptr);
    processor->prepareToPlay (44100.0, 32);
    for (int step = 0; step < 16; step += 4)
        SetStepVelocity (*processor->GetPatternStore(), 0, 0, step, 0, 110);

    const juce::File folder = juce::File::createTempFile ("");
    ASSERT_TRUE (folder.createDirectory());
    const juce::File file = folder.getChildFile ("groove.wav");
    ASSERT_TRUE (file.replaceWithText ("an older render"));
    std::string saved;
    ExpectEveryFaultKeepsOldFile (file.getFullPathName().toStdString(), [&] {
        const bool ok = processor->ExportAudio (file, 0, 0);
        if (ok)
            EXPECT_EQ (processor->getParameter (3823), 1.0f);
        EXPECT_FALSE (processor->IsOfflineExport());
        return ok;
    }, &saved, 3, true); // an export takes most of a second
    EXPECT_EQ (processor->getParameter (3823), -1.0f) << "the last run, whose rename failed, shows as a failed export";
    EXPECT_EQ (saved.rfind ("RIFF", 0), 0u);
    EXPECT_GT (saved.size(), 44u * 1000);
    folder.deleteRecursively();
}

// The exports the command layer runs on its thread, as the editor's render
// message starts them.
class CommandLayerExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (VekAudioProcessor::Create());
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 32);
        for (int step = 0; step < 16; step += 4)
            SetStepVelocity (*processor->GetPatternStore(), 0, 0, step, 0, 110);
        commands = processor->GetUIEventManager();
        ASSERT_NE (commands, nullptr);
        folder = juce::File::createTempFile ("");
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override
    {
        processor.reset();
        folder.deleteRecursively();
    }
    // Polls until the kept export has ended, noting every progress value seen.
    std::vector<float> WaitForExport()
    {
        std::vector<float> seen;
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (commands->GetAudioExporter() != nullptr && commands->GetAudioExporter()->IsRunning()
               && juce::Time::getMillisecondCounter() < deadline)
        {
            const float progress = processor->getParameter (3823);
            if (seen.empty() || seen.back() != progress)
                seen.push_back (progress);
            juce::Thread::sleep (1);
        }
        seen.push_back (processor->getParameter (3823));
        return seen;
    }
    // Waits until the running export writes the pattern's audio.
    void WaitUntilWriting()
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while (processor->getParameter (3823) < 0.55f && commands->GetAudioExporter()->IsRunning()
               && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);
    }
    void ExpectProcessorRestored (float inBank, float inPattern)
    {
        EXPECT_FALSE (processor->IsOfflineExport());
        EXPECT_FALSE (processor->isSuspended());
        EXPECT_EQ (processor->getParameter (3133), inBank);
        EXPECT_EQ (processor->getParameter (3134), inPattern);
    }
    juce::StringArray FilesInFolder() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (true);
        return names;
    }

    ProcessorPtr processor;
    VekUIEventManager* commands = nullptr;
    juce::File folder;
};

TEST_F (CommandLayerExport, RunsWithRisingProgressAndWritesWhatAnOfflineRenderWrites)
{
    const juce::File reference = folder.getChildFile ("reference.wav");
    ASSERT_TRUE (processor->ExportAudio (reference, 0, 0));
    juce::MemoryBlock expected;
    ASSERT_TRUE (reference.loadFileAsData (expected));

    const float bank = processor->getParameter (3133), pattern = processor->getParameter (3134);
    const juce::File file = folder.getChildFile ("groove.wav");
    commands->RenderAudio (file, 0, 0);
    ASSERT_NE (commands->GetAudioExporter(), nullptr);
    std::vector<float> seen = WaitForExport();
    // The reference export's end may still show until this one starts.
    seen.erase (seen.begin(), std::find_if (seen.begin(), seen.end(), [] (float p) { return p < 1.0f; }));
    ASSERT_FALSE (commands->GetAudioExporter()->IsRunning());
    EXPECT_EQ (seen.back(), 1.0f);
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end())) << "the progress never goes back: " << ::testing::PrintToString (seen);
    EXPECT_GE (std::count_if (seen.begin(), seen.end(), [] (float p) { return p > 0.0f && p < 1.0f; }), 3)
        << "the bar moves while the render runs";
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_TRUE (written == expected) << "bit for bit the offline render";
    ExpectProcessorRestored (bank, pattern);
    commands->StopAudioExporter();
    EXPECT_EQ (commands->GetAudioExporter(), nullptr);
}

// A cancel at any moment of the render: before its first block, in the
// silent run-in, while the pattern is written. Each stops at its next block,
// leaves neither a partial nor a temporary file and the processor as it was;
// the next render is whole, bit for bit.
TEST_F (CommandLayerExport, CancelStopsBetweenBlocksAndLeavesNoPartialFile)
{
    const juce::File reference = folder.getChildFile ("reference.wav");
    ASSERT_TRUE (processor->ExportAudio (reference, 0, 0));
    juce::MemoryBlock expected;
    ASSERT_TRUE (reference.loadFileAsData (expected));
    const float bank = processor->getParameter (3133), pattern = processor->getParameter (3134);
    const juce::File older = folder.getChildFile ("older.wav");
    ASSERT_TRUE (older.replaceWithText ("an older render"));
    struct Moment
    {
        const char* name;
        float progress; // the render has shown at least this much
    };
    for (const Moment& moment : { Moment { "before the first block", -1.0f }, Moment { "in the run-in", 0.05f },
                                  Moment { "while writing", 0.55f } })
        for (const juce::File& file : { older, folder.getChildFile ("fresh.wav") })
        {
            SCOPED_TRACE (std::string (moment.name) + ", " + file.getFileName().toStdString());
            commands->RenderAudio (file, 0, -1); // the whole bank: long enough to cancel anywhere
            const auto deadline = juce::Time::getMillisecondCounter() + 20000;
            while (moment.progress >= 0.0f && processor->getParameter (3823) < moment.progress
                   && commands->GetAudioExporter()->IsRunning() && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::yield();
            if (moment.progress >= 0.0f)
                ASSERT_TRUE (commands->GetAudioExporter()->IsRunning());
            const auto asked = juce::Time::getMillisecondCounter();
            commands->RenderAudio (file, -1, 0); // bank -1 cancels and starts nothing
            EXPECT_LT (juce::Time::getMillisecondCounter() - asked, 1000u) << "the render stops at its next block";
            EXPECT_EQ (commands->GetAudioExporter(), nullptr);
            EXPECT_EQ (processor->getParameter (3823), -1.0f) << "a cancelled export ends its progress as not written";
            ExpectProcessorRestored (bank, pattern);
        }
    EXPECT_EQ (older.loadFileAsString(), "an older render");
    EXPECT_EQ (FilesInFolder(), juce::StringArray ("older.wav", "reference.wav")) << "no partial or temporary file is left";

    const juce::File after = folder.getChildFile ("after.wav");
    commands->RenderAudio (after, 0, 0);
    WaitForExport();
    juce::MemoryBlock written;
    ASSERT_TRUE (after.loadFileAsData (written));
    EXPECT_TRUE (written == expected) << "the render after the cancels is the offline render, bit for bit";
}

TEST_F (CommandLayerExport, ASecondExportStopsTheRunningOneAndWritesItsOwnFile)
{
    const juce::File reference = folder.getChildFile ("reference.wav");
    ASSERT_TRUE (processor->ExportAudio (reference, 0, 0));
    juce::MemoryBlock expected;
    ASSERT_TRUE (reference.loadFileAsData (expected));

    const juce::File first = folder.getChildFile ("first.wav"), second = folder.getChildFile ("second.wav");
    commands->RenderAudio (first, 0, -1);
    WaitUntilWriting();
    commands->RenderAudio (second, 0, 0);
    WaitForExport();
    EXPECT_FALSE (first.exists()) << "the stopped export writes nothing";
    juce::MemoryBlock written;
    ASSERT_TRUE (second.loadFileAsData (written));
    EXPECT_TRUE (written == expected);
    EXPECT_EQ (processor->getParameter (3823), 1.0f);
}

// The loudest sample the instance plays from where it stands: a bar of its
// pattern with the host's transport running while pads are hit in turn.
float PlayedPeak (VekAudioProcessor& ioProcessor)
{
    constexpr int kBlock = 64;
    juce::AudioBuffer<float> block (34, kBlock);
    for (int b = 0; b < 200; ++b)
    {
        juce::MidiBuffer none;
        ioProcessor.processBlock (block, none);
    }
    QuarterNoteHead head;
    ioProcessor.setPlayHead (&head);
    float peak = 0.0f;
    for (int b = 0; b < 44100 * 2 / kBlock; ++b)
    {
        head.ppq = b * kBlock / 44100.0 * 2.0;
        juce::MidiBuffer midi;
        if (b % 40 == 3)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (b / 40) % 16, static_cast<juce::uint8> (100)), 0);
        block.clear();
        ioProcessor.processBlock (block, midi);
        peak = std::max ({ peak, block.getMagnitude (0, 0, kBlock), block.getMagnitude (1, 0, kBlock) });
    }
    head.playing = false;
    for (int b = 0; b < 50; ++b)
    {
        juce::MidiBuffer none;
        ioProcessor.processBlock (block, none);
    }
    ioProcessor.setPlayHead (nullptr);
    return peak;
}

// Renders in a row while the host keeps calling and the message loop runs:
// after each one the instance plays again, not suspended.
TEST_F (CommandLayerExport, TheInstancePlaysAfterEveryExportOfSeveralInARow)
{
    ASSERT_GT (PlayedPeak (*processor), 1.0e-3f);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("render " + std::to_string (round + 1));
        const juce::File file = folder.getChildFile ("groove" + std::to_string (round) + ".wav");
        commands->RenderAudio (file, 0, round == 2 ? -1 : round);
        // The host keeps calling and the message loop keeps running meanwhile.
        juce::AudioBuffer<float> block (34, 64);
        while (commands->GetAudioExporter()->IsRunning())
        {
            juce::MidiBuffer none;
            processor->processBlock (block, none);
            while (juce::dispatchNextMessageOnSystemQueue (true))
                ;
            juce::Thread::sleep (1);
        }
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_FALSE (processor->IsOfflineExport());
        EXPECT_FALSE (processor->isSuspended());
        EXPECT_FALSE (processor->GetKernelSuspendedFlag().load());
        EXPECT_GT (PlayedPeak (*processor), 1.0e-3f) << "the instance plays after the render";
    }
}

TEST_F (CommandLayerExport, TheInstanceEndingStopsARunningExport)
{
    commands->RenderAudio (folder.getChildFile ("groove.wav"), 0, -1);
    WaitUntilWriting();
    ASSERT_TRUE (commands->GetAudioExporter()->IsRunning());
    processor.reset(); // must neither crash nor hang on the thread
    EXPECT_EQ (FilesInFolder(), juce::StringArray());
}

} // namespace CORVANE_ZELKO_NUVO::test
