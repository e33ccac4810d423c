// Every kind of file the library writes survives a failed save unchanged:
// settings files, projects, header edits, sample copies and export archives.
#include "library_test_support.h"

#include "store/library_export.h"
#include "store/library_export_format.h"
#include "store/stream_file_copy.h"
#include "support/file_fault_injection.h"

using namespace CORVANE_ZELKO_NUVO;

namespace {

// Adds a path conversion to the library fixture. The tests share one pattern: put an old file in
// place, hand its path and a save that returns true on success to ExpectEveryFaultKeepsOldFile,
// then check the contents it passes back.
class SafeSaves : public LibraryManagersTest
{
protected:
    static std::filesystem::path PathOf (const juce::File& inFile) { return inFile.getFullPathName().toStdString(); }
};

} // namespace

TEST_F (SafeSaves, SettingsFilesAreTheLibraryLayoutAndSurviveFailedSaves)
{
    const juce::File file = juce::File (folders.settings().string()).getChildFile ("last_preset.prefs");
    const juce::File reference = file.getSiblingFile ("reference.prefs");
    // Used for both files, so that they differ only in the code that saved them. The values cover
    // characters that XML must escape, a value that is XML itself, and an empty one.
    auto fill = [] (juce::PropertiesFile& ioFile) {
        ioFile.setValue ("LastPreset", "U_1 & <\"quoted\">");
        ioFile.setValue ("Window", "<BOUNDS x=\"1\" y=\"2\"/>"); // XML values become child elements
        ioFile.setValue ("Empty", "");
    };
    {
        juce::PropertiesFile::Options options;
        // A negative delay turns off JUCE's timed saving, so the file is written by the explicit
        // save() below.
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile theirs (reference, options);
        fill (theirs);
        ASSERT_TRUE (theirs.save());
    }
    auto ours = OpenSettingsPropertiesFile (file);
    ASSERT_NE (ours, nullptr);
    fill (*ours);
    ASSERT_TRUE (ours->save());
    // The whole text is compared, so a difference in layout, order or escaping fails the test, not
    // just a lost value.
    EXPECT_EQ (file.loadFileAsString(), reference.loadFileAsString());

    ours->setValue ("LastPreset", "U_2");
    std::string saved;
    // saveIfNeeded() does nothing while the file counts as saved, so the flag is set inside the
    // lambda to make each call attempt a real write.
    ExpectEveryFaultKeepsOldFile (PathOf (file), [&] { ours->setNeedsToBeSaved (true); return ours->saveIfNeeded(); }, &saved);
    EXPECT_NE (saved.find ("val=\"U_2\""), std::string::npos);

    // A file that saves on change, and one saved by its destruction.
    juce::PropertiesFile::Options onChange;
    // With a delay of 0, JUCE saves within setValue itself, so no save() call follows before the
    // file is read.
    onChange.millisecondsBeforeSaving = 0;
    auto immediate = OpenGuardedPropertiesFile (file, onChange);
    immediate->setValue ("LastPreset", "U_3");
    EXPECT_NE (file.loadFileAsString().indexOf ("U_3"), -1);
    // This object is released before ours is used again, so U_4 is the last value written to the
    // file they share.
    immediate = nullptr;
    ours->setValue ("LastPreset", "U_4");
    ours = nullptr;
    EXPECT_NE (file.loadFileAsString().indexOf ("U_4"), -1);
}

TEST_F (SafeSaves, ProjectSavesAndHeaderEditsKeepTheOldFile)
{
    const juce::File file = WriteProject (Library(), { "User", "Song", "U_song" }, "the old body");
    VekPreset song (nullptr, file, "VekProject");
    ASSERT_TRUE (song.ReadHeader());
    TextChunks text;
    // Different text and a different length make it plain whether the old or the new body is on
    // disk.
    text.project = "a new body, longer than the old one";
    std::string saved;
    // The qualified name switches off virtual dispatch, so CorvanePreset's own Save runs even if
    // VekPreset overrides it.
    ExpectEveryFaultKeepsOldFile (PathOf (file), [&] { return song.CorvanePreset::Save (text, false); }, &saved);
    EXPECT_NE (saved.find ("Song"), std::string::npos);

    // The attribute is changed once, outside the lambda, so every attempt at RewriteHeader writes
    // the same edit.
    song.SetAttribute ("Bank", "Retagged", false);
    ExpectEveryFaultKeepsOldFile (PathOf (file), [&] { return song.RewriteHeader(); }, &saved);
    EXPECT_NE (saved.find ("Retagged"), std::string::npos);
}

TEST_F (SafeSaves, SampleCopiesKeepTheOldCopy)
{
    const juce::File file = WriteProject (Library(), { "User", "Song", "U_song" });
    VekPreset song (nullptr, file, "VekProject");
    ASSERT_TRUE (song.ReadHeader());
    const juce::File sample = Library().getChildFile ("Samples/kick.wav");
    sample.getParentDirectory().createDirectory();
    ASSERT_TRUE (sample.replaceWithText ("the new sample bytes"));
    // The folder names count from 1 while the call below counts from 0, so indices 0, 0 lead to
    // Drum1/Layer1.
    const juce::File copy = song.GetFolder().getChildFile ("Audio/Drum1/Layer1/kick.wav");
    copy.getParentDirectory().createDirectory();
    ASSERT_TRUE (copy.replaceWithText ("an older copy"));

    std::string saved;
    // Comparing the returned file with the expected one checks the destination as well as the
    // success of the copy.
    ExpectEveryFaultKeepsOldFile (PathOf (copy), [&] { return CopySampleIntoPreset (song, sample, 0, 0) == copy; }, &saved);
    EXPECT_EQ (saved, "the new sample bytes");

    const juce::String archived = "bytes from an archive";
    ExpectEveryFaultKeepsOldFile (PathOf (copy), [&] {
        // Reading uses a stream up, so each attempt needs a new one at position 0. It refers to
        // the bytes of archived without copying them.
        juce::MemoryInputStream in (archived.toRawUTF8(), archived.getNumBytesAsUTF8(), false);
        return CopyStreamToFile (in, in.getTotalLength(), copy);
    }, &saved);
    EXPECT_EQ (saved, archived.toStdString());
}

TEST_F (SafeSaves, ExportArchivesKeepTheOldArchive)
{
    auto song = std::make_unique<VekPreset> ("U_song", "Song");
    song->SetAttribute ("Fact_User", "User");
    song->SetLibraryRoot (Library());
    ASSERT_TRUE (song->Save (*chunks, false));
    // The move leaves song empty, so its attributes, library root and first save must be dealt
    // with before this call.
    filter->SetCurrentPreset (presets->RegisterPreset (std::move (song), false, nullptr));

    const juce::File archive = juce::File (folders.root.string()).getChildFile ("desk/song.zke");
    ASSERT_TRUE (archive.getParentDirectory().createDirectory());
    ASSERT_TRUE (archive.replaceWithText ("an older archive"));
    std::string saved;
    ExpectEveryFaultKeepsOldFile (PathOf (archive), [&] {
        // Starts at -1 so that a callback that never came is not taken for success; 1 means the
        // export succeeded and 0 that it failed.
        std::atomic<int> done { -1 };
        if (! filter->ExportProjectTo (archive, nullptr, [&] (bool inOk) { done = inOk ? 1 : 0; }))
            return false;
        // The callback holds a reference to done, a local of this lambda, so the jobs must finish
        // before the lambda returns.
        filter->WaitForJobs();
        return done.load() == 1;
    }, &saved, 2);
    // With a start position of 0, rfind looks only at the beginning of the string, which makes
    // this a starts-with test.
    EXPECT_EQ (saved.rfind (ExportFormat::kExportStart, 0), 0u) << "an export archive";
}
