// A rendered export replaces an older file only when the whole render is
// on disk; a failure anywhere keeps the old file and reports a failed export.
#include "plugin_test_support.h"

#include "patterns/pattern_store.h"
#include "support/file_fault_injection.h"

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

} // namespace CORVANE_ZELKO_NUVO::test
