/*
 * Runs the main filter manager against a throwaway library on disk and checks what is left behind:
 * files, registered ids, sample paths, attributes and queued events. A typical test builds the
 * project "Song" through the fixture, changes the manager's current preset or the engine's chunk
 * manager, calls one manager operation, then reads the result back from disk with a second chunk
 * manager or preset object. That second reading matters, because the objects in memory could look
 * right while the file is wrong. Jobs, dialogs and listener events are asynchronous by design, so
 * tests wait for jobs or deliver events before they check them.
 */
#include "library_test_support.h"

#include "store/library_author_images.h"
#include "store/library_export.h"
#include "store/library_walk.h"

#include "platform/dialogs/scripted_dialog_service.h"
#include "platform/files/file_write_system.h"

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

using namespace CORVANE_ZELKO_NUVO;

namespace {

// A processor's-eye view over fresh folders: the library index, the main
// filter manager and a real project.
class LibraryProject : public LibraryManagersTest
{
protected:
    // A saved user project "Song" whose instrument 1 plays samples.
    VekPreset* MakeSongProject()
    {
        auto song = std::make_unique<VekPreset> ("U_song", "Song");
        song->SetAttribute ("Fact_User", "User");
        song->SetAttribute ("ZelkoByGenreVersion", kProductEditionCode);
        // Slots count from 0 while folder names and messages count from 1: slot 0 is instrument 1,
        // and its copied samples land under Audio/Drum1.
        song->SetInstrumentAttribute (0, "Generator", "Sample");
        // A second instrument that is not a sample player lets a test show that paths stored for
        // it are left out of sample copying.
        song->SetInstrumentAttribute (1, "Generator", "Analog");
        song->SetLibraryRoot (Library());
        // The project has to be on disk before it is registered, since later tests read its file
        // and folder. EXPECT is used because ASSERT would need a function that returns void.
        EXPECT_TRUE (song->Save (*chunks, false));
        // Ownership moves to the library here, so song is empty afterwards and the returned
        // pointer is the one to use.
        auto* stored = static_cast<VekPreset*> (presets->RegisterPreset (std::move (song), false, nullptr));
        filter->SetCurrentPreset (stored);
        // The preset is fetched back from the manager instead of returning stored, so that a test
        // edits the object the manager itself works on and not the library's record.
        return static_cast<VekPreset*> (filter->GetCurrentPreset());
    }

    // The content is plain text, not audio; the tests compare it byte for byte and do not decode
    // it. Missing parent folders are created first, because writing the file would otherwise fail.
    juce::File WriteSample (const juce::String& inRelative, const juce::String& inBytes)
    {
        const juce::File file = Library().getChildFile (inRelative);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (inBytes);
        return file;
    }

    // The entry claims that the file exists without looking at the disk. A test can therefore name
    // a file that was not written, such as Elsewhere/gone.wav, and see how a save deals with it.
    // The relative flag keeps its default unless the test sets it.
    static SamplePathEntry Entry (const juce::File& inFile, bool inFactory = false)
    {
        SamplePathEntry entry;
        entry.path = inFile.getFullPathName();
        entry.factory = inFactory;
        entry.exists = true;
        return entry;
    }

    // Exports from the manager's current state into memory. Sample paths or attributes set after
    // the last save are part of the result, so tests need not save first.
    juce::MemoryBlock Export()
    {
        juce::MemoryOutputStream out;
        EXPECT_TRUE (filter->WriteProjectExport (out, nullptr));
        return out.getMemoryBlock();
    }

    bool Import (const juce::MemoryBlock& inFile, const juce::String& inName)
    {
        // The stream reads the caller's block in place (false means no copy), so the block must
        // stay alive until the import returns. The result is passed on unchecked because some
        // tests expect a refusal.
        juce::MemoryInputStream in (inFile, false);
        return filter->ImportProjectFile (in, inName, nullptr);
    }

    // Every file below the library, relative.
    juce::StringArray LibraryFiles() const
    {
        juce::StringArray files;
        for (const auto& entry : juce::RangedDirectoryIterator (Library(), true, "*", juce::File::findFiles))
            files.add (entry.getFile().getRelativePathFrom (Library()));
        // A directory iterator promises no order, so two listings can be compared only after
        // sorting. The sort is case-sensitive.
        files.sort (false);
        return files;
    }

};

// Keeps the code and the first argument of the events in the order they arrive. Nothing is
// recorded until the manager delivers its queue, and the listener must be removed before it goes
// out of scope.
struct FilterListener : CorvanePresetFilterManagerListener
{
    void HandleFilterManagerEvent (int inCode, int inA, int, void*) override { events.emplace_back (inCode, inA); }
    std::vector<std::pair<int, int>> events;
};

// writeString also writes a terminating zero byte, which belongs to the format: "Nuvo_start" takes
// 11 bytes, so the integer after it begins at offset 11.
void WriteText (juce::OutputStream& outStream, const char* inText)
{
    outStream.writeString (inText);
}

} // namespace

TEST_F (LibraryProject, HostStateCarriesTheCategoriesIntoANewInstance)
{
    MakeSongProject();
    // Category 5 has a key and two values, category 2 only a key. Together they cover both forms a
    // restore must bring back, and the gap between the numbers shows that positions are kept
    // rather than packed.
    filter->SetCategoryKey (5, "Bank");
    filter->SetSelectedValues (5, { "A", "B" }, false);
    filter->SetCategoryKey (2, "Style");
    juce::MemoryOutputStream saved;
    ASSERT_TRUE (filter->SaveHostState (saved));

    // A new instance, with categories of its own, takes the saved ones.
    VekPresetChunkManager otherChunks (nullptr);
    VekPresetFilterManager other;
    // Without a poster the events stay queued until the test delivers them, which makes the
    // lifetime of retired copies further down observable.
    other.GetEventQueue().SetPoster (nullptr);
    other.Attach (&otherChunks, presets, kFilterManagerMode_MAIN);
    // This category must disappear in the restore. If the saved ones were merged in instead, the
    // size below would be 3 and not 2.
    other.SetCategoryKey (0, "Drum");
    other.SetSelectedValues (0, { "Clap" }, false);
    juce::MemoryInputStream in (saved.getData(), saved.getDataSize(), false);
    ASSERT_TRUE (other.LoadHostState (in));
    const FilterCategories& restored = other.GetCategories();
    // The size is asserted first, because at() throws on a missing position and would end the test
    // with a less useful message.
    ASSERT_EQ (restored.size(), 2u);
    EXPECT_EQ (restored.at (5).key, "Bank");
    EXPECT_EQ (restored.at (5).values, (juce::StringArray { "A", "B" }));
    EXPECT_EQ (restored.at (2).key, "Style");
    EXPECT_TRUE (restored.at (2).values.isEmpty()) << "a key alone, no selection";
    EXPECT_TRUE (other.IsValueSelected ("Bank", "B"));
    EXPECT_FALSE (other.IsValueSelected ("Drum", "Clap"));
    ASSERT_NE (other.GetCurrentPreset(), nullptr);
    EXPECT_EQ (other.GetCurrentPreset()->GetId(), "U_song");

    // The processor's two-step restore (read whole, then commit) brings them too.
    {
        VekPresetChunkManager thirdChunks (nullptr);
        VekPresetFilterManager third;
        third.GetEventQueue().SetPoster (nullptr);
        third.Attach (&thirdChunks, presets, kFilterManagerMode_MAIN);
        auto contents = std::make_unique<HostStateContents>();
        auto defaults = std::make_unique<ProjectParameterValues>();
        defaults->fill (0.0f);
        CorvanePreset* preset = nullptr;
        juce::MemoryInputStream twoStep (saved.getData(), saved.getDataSize(), false);
        // Reading fills contents and preset but leaves the manager untouched, so a chunk that
        // fails halfway cannot leave a half-restored state. The commit must get the same contents
        // and preset that the read produced.
        ASSERT_TRUE (third.ReadHostState (twoStep, *contents, *defaults, preset));
        EXPECT_TRUE (third.GetCategories().empty()) << "nothing changes before the commit";
        third.CommitHostState (*contents, preset);
        EXPECT_EQ (third.GetCategories().size(), 2u);
        EXPECT_TRUE (third.IsValueSelected ("Bank", "A"));
    }

    // The copy a restore replaces stays alive until the views were told.
    CorvanePreset* shown = other.GetCurrentPreset();
    juce::MemoryInputStream again (saved.getData(), saved.getDataSize(), false);
    ASSERT_TRUE (other.LoadHostState (again));
    // Comparing the addresses is meaningful because the old copy is still alive; had it been
    // freed, the new copy could have been given the same address.
    EXPECT_NE (other.GetCurrentPreset(), shown);
    EXPECT_EQ (shown->GetId(), "U_song") << "still readable";
    EXPECT_GE (other.GetRetiredCopyCount(), 1);
    // Delivery releases the retired copies, so shown dangles from here on and must not be read
    // again.
    other.DeliverEvents();
    EXPECT_EQ (other.GetRetiredCopyCount(), 0);

    // A state without categories clears them all.
    filter->ClearCategories();
    juce::MemoryOutputStream empty;
    ASSERT_TRUE (filter->SaveHostState (empty));
    juce::MemoryInputStream emptyIn (empty.getData(), empty.getDataSize(), false);
    ASSERT_TRUE (other.LoadHostState (emptyIn));
    EXPECT_TRUE (other.GetCategories().empty());
    EXPECT_FALSE (other.IsValueSelected ("Bank", "A"));

    // A chunk of the older layout (no categories) leaves them as they are.
    other.SetCategoryKey (1, "Style");
    // Built from the state saved with no categories: its last four bytes are cut off and byte 19
    // is set to 3. A change to the layout of the host state means these two numbers must be looked
    // at again.
    juce::MemoryBlock older (empty.getData(), empty.getDataSize() - 4);
    older[19] = 3;
    juce::MemoryInputStream olderIn (older, false);
    ASSERT_TRUE (other.LoadHostState (olderIn));
    // The key set just before survives. The full-length state above, which holds an empty set of
    // categories, cleared them instead; absent and empty are different cases.
    EXPECT_EQ (other.GetCategories().size(), 1u);
}

TEST_F (LibraryProject, ExportAndImportTwiceWithSamplesAndAuthorImage)
{
    VekPreset* current = MakeSongProject();
    const juce::File aif = WriteSample ("Samples/x.aif", "user sample bytes");
    const juce::File factory = WriteSample ("Factory/Sounds/kick.wav", "factory");
    SamplePathMap map;
    // The offset from the first block id selects the layer, counted from 1 in folder names: offset
    // 0 becomes Layer1 and offset 2 would become Layer3. The user sample must travel with the
    // archive, the factory sample must not.
    map[kFirstSampleBlockId + 0] = Entry (aif);
    map[kFirstSampleBlockId + 2] = Entry (factory, true);
    chunks->SetSamplePaths (0, map);
    current->GetFolder().getChildFile ("me.png").replaceWithText ("png bytes");
    // The attribute is set in memory and not saved, so the image can reach the archive only if the
    // export uses the current preset and not the file from the last save.
    current->SetAttribute ("PresetAuthorImage", "me.png");

    const juce::MemoryBlock exported = Export();
    // The current project keeps its own references and the user's file.
    EXPECT_EQ (chunks->GetSamplePaths (0).at (kFirstSampleBlockId).path, aif.getFullPathName());
    // Inside the archive the references are rewritten. This and the check above show that the
    // rewriting happens on a copy and does not leak into the playing project.
    EXPECT_FALSE (chunks->GetSamplePaths (0).at (kFirstSampleBlockId).relative);
    EXPECT_EQ (aif.loadFileAsString(), "user sample bytes");
    EXPECT_FALSE (CorvaneFindFolder::GetInstance()->GetTempFolder().getChildFile ("EXPORT").exists()) << "work folder gone";
    EXPECT_FALSE (Library().getChildFile ("EXPORT").exists());

    // A folder of the user tree that no library preset names is never written into.
    const juce::File foreign = Library().getChildFile ("User/Song_2/keep.txt");
    foreign.getParentDirectory().createDirectory();
    foreign.replaceWithText ("mine");

    // The same archive is imported twice under the same name, which forces a fresh id and a fresh
    // name on the second run as well as on the first.
    ASSERT_TRUE (Import (exported, "Song"));
    ASSERT_TRUE (Import (exported, "Song"));
    EXPECT_EQ (Library().getChildFile ("User/Song_2").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_TRUE (Library().getChildFile ("User/Song_3/Song_3.dat").existsAsFile());
    std::vector<VekPreset*> imported;
    // An import that kept the id of the exported project would be skipped here and make the count
    // below come out wrong.
    for (auto* preset : presets->GetRegisteredPresets())
        if (preset->GetId() != "U_song")
            imported.push_back (dynamic_cast<VekPreset*> (preset));
    ASSERT_EQ (imported.size(), 2u);
    EXPECT_NE (imported[0]->GetId(), imported[1]->GetId());
    EXPECT_NE (imported[0]->GetName(), imported[1]->GetName());

    for (auto* preset : imported)
    {
        SCOPED_TRACE (preset->GetName().toStdString());
        const juce::File folder = preset->GetFolder();
        EXPECT_TRUE (folder.isAChildOf (Library().getChildFile ("User")));
        // Slot 0 gives Drum1 and block offset 0 gives Layer1. The file was x.aif when it was
        // exported and arrives with the extension aiff.
        const juce::File sample = folder.getChildFile ("Audio/Drum1/Layer1/x.aiff");
        EXPECT_EQ (sample.loadFileAsString(), "user sample bytes");
        EXPECT_FALSE (folder.getChildFile ("Audio/Drum1/Layer3").exists()) << "factory samples stay in the library";
        EXPECT_EQ (preset->GetAttribute ("PresetAuthorImage"), "me.png");
        EXPECT_EQ (folder.getChildFile ("me.png").loadFileAsString(), "png bytes");

        // What the user gets back: the project loads with its own copy.
        VekPresetChunkManager fresh (nullptr);
        ASSERT_TRUE (preset->Load (&fresh, nullptr));
        const SamplePathMap loaded = fresh.GetSamplePaths (0);
        // The block is counted before at() is used on it, because at() throws when the block is
        // missing.
        ASSERT_EQ (loaded.count (kFirstSampleBlockId), 1u);
        EXPECT_EQ (juce::File (loaded.at (kFirstSampleBlockId).path), sample);
    }
}

TEST_F (LibraryProject, FactorySamplesFindTheImportingLibrarysOwnAndTheMissingOnesAreNamed)
{
    VekPreset* current = MakeSongProject();
    ASSERT_NE (current, nullptr);
    SamplePathMap map;
    map[kFirstSampleBlockId + 0] = Entry (WriteSample ("Factory/Sounds/kick.wav", "factory kick"), true);
    map[kFirstSampleBlockId + 1] = Entry (WriteSample ("Factory/Sounds/snare.wav", "factory snare"), true);
    chunks->SetSamplePaths (0, map);
    // Stores the two factory references in the project's file as well, so file and engine agree
    // before the export.
    ASSERT_TRUE (current->Save (*chunks, false));
    const juce::MemoryBlock exported = Export();
    // The archive is kept as a file in the common root, outside either library, because the import
    // job at the end needs a path to read after the managers have been rebuilt.
    const juce::File archive (folders.root.string() + "/song.zke");
    ASSERT_TRUE (archive.replaceWithData (exported.getData(), exported.getSize()));

    // Another installation: its library elsewhere, with the kick of its own
    // factory content but no snare.
    TearDown();
    const juce::File other (folders.root.string() + "/other-library");
    // The variable must be set after the teardown and before the new setup, because the library
    // folder is worked out from it. The assertion below confirms that the new folder is in use;
    // otherwise the import would find the first library's snare.
    setenv ("VEK_LIBRARY_DIR", other.getFullPathName().toRawUTF8(), 1);
    const juce::File kick = other.getChildFile ("Factory/Sounds/kick.wav");
    kick.getParentDirectory().createDirectory();
    kick.replaceWithText ("factory kick");
    SetUp();
    ASSERT_EQ (CorvaneFindFolder::GetInstance()->GetLibraryFolder(), other);

    std::vector<MissingSample> unplaced;
    juce::MemoryInputStream in (exported, false);
    // False does not mean that nothing was imported. The project is registered and usable, and the
    // list names what could not be placed: slot 0, block offset 1, the snare.
    EXPECT_FALSE (filter->ImportProjectFile (in, "Song", nullptr, &unplaced)) << "a sample was not placed";
    ASSERT_EQ (unplaced.size(), 1u);
    EXPECT_EQ (unplaced[0].slot, 0);
    EXPECT_EQ (unplaced[0].blockId, kFirstSampleBlockId + 1);
    EXPECT_TRUE (unplaced[0].path.endsWith ("Factory/Sounds/snare.wav")) << unplaced[0].path;

    // What the user gets: the project plays this library's kick.
    VekPreset* imported = nullptr;
    // The import is recognised by its folder under the new library's User tree, so the test does
    // not depend on the id or name it was given.
    for (auto* preset : presets->GetRegisteredPresets())
        if (preset->GetFolder().isAChildOf (other.getChildFile ("User")))
            imported = dynamic_cast<VekPreset*> (preset);
    ASSERT_NE (imported, nullptr);
    VekPresetChunkManager fresh (nullptr);
    ASSERT_TRUE (imported->Load (&fresh, nullptr));
    const SamplePathMap loaded = fresh.GetSamplePaths (0);
    ASSERT_EQ (loaded.count (kFirstSampleBlockId), 1u) << "the factory reference is kept";
    EXPECT_EQ (juce::File (loaded.at (kFirstSampleBlockId).path), kick);
    EXPECT_TRUE (loaded.at (kFirstSampleBlockId).exists);
    EXPECT_TRUE (loaded.at (kFirstSampleBlockId).factory);

    // Through the import job the user is told which sample, once.
    ScriptedDialogService dialogs;
    // -1 means the callback has not run, 0 a reported failure and 1 a success. It is atomic
    // because a job may report from another thread, and it must outlive the job since the callback
    // holds a reference to it.
    std::atomic<int> done { -1 };
    ASSERT_TRUE (filter->ImportProjectsFrom ({ archive }, nullptr, [&] (bool inOk) { done = inOk ? 1 : 0; }));
    // Without this wait, done and the dialog requests could be read before the job has finished.
    filter->WaitForJobs();
    EXPECT_EQ (done.load(), 0);
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    EXPECT_EQ (dialogs.GetRequests()[0].title, "Samples not imported");
    // Slot 0 is shown to the user as instrument 1. The dialog service is not passed to the
    // manager; it receives the request merely by existing at this point.
    EXPECT_TRUE (dialogs.GetRequests()[0].message.contains ("snare.wav (instrument 1)")) << dialogs.GetRequests()[0].message;
    EXPECT_FALSE (dialogs.GetRequests()[0].message.contains ("kick.wav"));
}

TEST_F (LibraryProject, RefusedExportFilesChangeNothing)
{
    MakeSongProject();
    const juce::MemoryBlock good = Export();
    // The files and ids are noted before the first attempt and compared after each case, so a
    // leftover of one refused import would also show up in the cases after it.
    const juce::StringArray before = LibraryFiles();
    const std::set<juce::String> ids = presets->GetIds();

    // Overwrites four bytes in a copy of the good archive. Offset 11 is the version, directly
    // behind "Nuvo_start" and its zero byte, so withInt (11, 2) makes a version 2 file that is
    // otherwise intact.
    auto withInt = [&] (std::size_t inOffset, int32_t inValue) {
        juce::MemoryBlock bad (good);
        bad.copyFrom (&inValue, inOffset, 4);
        return bad;
    };
    juce::MemoryBlock wrongMarker (good);
    wrongMarker[0] = 'X';
    // Another edition: the same file with the header's edition code changed.
    juce::MemoryBlock otherEdition (good);
    // The size is passed explicitly because the archive contains zero bytes, which would end a
    // plain C string early.
    const std::string text (static_cast<const char*> (good.getData()), good.getSize());
    // The search is case-sensitive, so it passes over the "Nuvo" of the start marker and finds the
    // edition code in the project's header.
    const auto at = text.find ("NUVO");
    ASSERT_NE (at, std::string::npos);
    // The replacement has the same four-letter length, so nothing behind it shifts and the edition
    // is the only reason left for a refusal.
    otherEdition.copyFrom ("ORLA", at, 4);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "start marker", wrongMarker },
        { "version 2", withInt (11, 2) },
        { "other edition", otherEdition },
        { "truncated", juce::MemoryBlock (good.getData(), 40) },
    };
    for (const auto& [what, file] : cases)
    {
        SCOPED_TRACE (what);
        EXPECT_FALSE (Import (file, "Song"));
        EXPECT_EQ (LibraryFiles(), before);
        EXPECT_EQ (presets->GetIds(), ids);
    }

    // A damaged end marker keeps the project but reports failure.
    juce::MemoryBlock badEnd (good);
    // The archive ends with "Nuvo_end" and a zero byte. Counting back, the zero is at size - 1, d
    // at size - 2 and n at size - 3, so the marker now reads "Nuvo_eXd".
    badEnd[badEnd.getSize() - 3] = 'X';
    EXPECT_FALSE (Import (badEnd, "Song"));
    // By the time the end marker is read the project is complete, so it is kept and adds exactly
    // one id.
    EXPECT_EQ (presets->GetIds().size(), ids.size() + 1);
}

// Builds an archive by hand whose record names point outside the new project or at files it must
// not replace, and checks that a refused record is skipped without stopping the ones behind it.
TEST_F (LibraryProject, HostileRecordsWriteOnlyInsideTheNewProject)
{
    VekPreset* current = MakeSongProject();
    juce::MemoryOutputStream projectFile;
    // A real project file is embedded, so the import gets past the header and reaches the sample
    // records this test is about.
    ASSERT_TRUE (current->AppendFileToStream (projectFile));

    juce::MemoryOutputStream out;
    WriteText (out, "Nuvo_start");
    out.writeInt (1);
    out.writeInt (1);
    out.write (projectFile.getData(), projectFile.getDataSize());
    WriteText (out, "SAMPLES_EXPORT_BEGIN");
    const std::pair<const char*, const char*> records[] = {
        { "../../Factory/Other/Other.dat", "overwrite" },
        { "Evil.dat", "own file" },
        { "/tmp/evil.wav", "absolute" },
        { "Audio/run.sh", "not audio" },
        { "Audio\\..\\..\\x.wav", "climbs out" },
        { "Audio/ok.wav", "fine" },
    };
    // A record is slot, layer, byte count, name and then the bytes; the count of 4 matches "RIFF".
    // The records have a layer of their own each, so none can replace another by position. The
    // loop limit must follow the size of the table.
    for (int layer = 0; layer < 6; ++layer)
    {
        out.writeInt (0);
        out.writeInt (layer);
        out.writeInt (4);
        WriteText (out, records[layer].first);
        out.write ("RIFF", 4);
    }
    WriteText (out, "SAMPLES_EXPORT_END");
    WriteText (out, "AUTHOR_IMAGE_TAG");
    out.writeInt (3);
    // The image record carries its length before its name too. Its name would lead out of
    // User/Evil and up to the library folder.
    WriteText (out, "../../Evil.dat");
    out.write ("img", 3);
    WriteText (out, "Nuvo_end");

    // This is the file the first record aims at: from User/Evil, "../.." reaches the library
    // folder, and Factory/Other/Other.dat lies below that. Its content must survive.
    const juce::File other = WriteSample ("Factory/Other/Other.dat", "other project");
    EXPECT_FALSE (Import (out.getMemoryBlock(), "Evil")) << "refused records are reported";
    EXPECT_EQ (other.loadFileAsString(), "other project");
    EXPECT_FALSE (juce::File ("/tmp/evil.wav").exists());
    const juce::File folder = Library().getChildFile ("User/Evil");
    EXPECT_EQ (folder.getChildFile ("Audio/ok.wav").loadFileAsString(), "RIFF") << "the record after the refused ones";
    EXPECT_FALSE (folder.getChildFile ("Audio/run.sh").exists());
    // With the backslashes taken as separators, Audio\..\..\x.wav goes from User/Evil/Audio up two
    // levels to User, hence this location.
    EXPECT_FALSE (Library().getChildFile ("User/x.wav").exists());
    // The header is read from disk through a separate preset object, because the "Evil.dat" record
    // would have replaced the file and not the preset in memory.
    VekPreset check (nullptr, folder.getChildFile ("Evil.dat"), "VekProject");
    check.ReadHeader();
    EXPECT_EQ (check.GetAttribute ("ZelkoByGenreVersion"), "NUVO") << "its own file is intact";
    EXPECT_EQ (check.GetAttribute ("PresetAuthorImage"), "");

    // Lengths beyond what remains stop the reading.
    juce::MemoryOutputStream longer;
    WriteText (longer, "Nuvo_start");
    longer.writeInt (1);
    longer.writeInt (1);
    longer.writeString ("U_x");
    // Claims 2147483632 bytes although the stream ends here. The length must be checked against
    // what remains before it is used, and the import must fail before it creates a folder.
    longer.writeInt (0x7FFFFFF0);
    EXPECT_FALSE (Import (longer.getMemoryBlock(), "Long"));
    EXPECT_FALSE (Library().getChildFile ("User/Long").exists());
}

TEST_F (LibraryProject, InstrumentEditsGoThroughSnapshots)
{
    VekPreset* current = MakeSongProject();
    // Slot 1 gets a name and a sample, slot 2 only a name, so a swap that forgets either the
    // attributes or the sample paths is noticed.
    current->SetInstrumentAttribute (1, "Drum_name", "Snare");
    current->SetInstrumentAttribute (2, "Drum_name", "Tom");
    const juce::File snare = WriteSample ("Samples/snare.wav", "s");
    SamplePathMap map;
    map[kFirstSampleBlockId] = Entry (snare);
    chunks->SetSamplePaths (1, map);

    ASSERT_TRUE (filter->SwapInstruments (1, 2));
    EXPECT_EQ (current->GetInstrumentAttribute (1, "Drum_name"), "Tom");
    EXPECT_EQ (current->GetInstrumentAttribute (2, "Drum_name"), "Snare");
    // Slot 2 had no samples before the swap, so slot 1 must end up empty and not keep its old
    // paths.
    EXPECT_TRUE (chunks->GetSamplePaths (1).empty());
    ASSERT_EQ (chunks->GetSamplePaths (2).count (kFirstSampleBlockId), 1u);

    // A move copies through its own snapshot, then resets the source slot.
    ASSERT_TRUE (filter->MoveInstrument (2, 7));
    EXPECT_EQ (current->GetInstrumentAttribute (7, "Drum_name"), "Snare");
    EXPECT_EQ (chunks->GetSamplePaths (7).count (kFirstSampleBlockId), 1u);
    EXPECT_EQ (current->GetInstrumentAttribute (2, "Drum_name"), "") << "the source slot is reset";

    // No snapshot is left behind in the private folder.
    const juce::File temp = CorvaneFindFolder::GetInstance()->GetTempFolder();
    // The swap and the move both work through snapshot files, so a leftover from either would be
    // counted here.
    EXPECT_EQ (temp.getNumberOfChildFiles (juce::File::findFiles, "snapshot_*"), 0);

    int copied = 0;
    struct Counter : CorvanePresetFilterManagerListener
    {
        int* count;
        void HandleFilterManagerEvent (int inCode, int, int, void*) override { *count += inCode == kPresetEvent_InstrumentCopied; }
    } counter;
    // The pointer has no initial value and must be set before the listener can receive an event.
    counter.count = &copied;
    filter->AddListener (&counter);
    // The listener was added after the edits and still hears of them, because the events wait in
    // the queue until this call.
    filter->DeliverEvents();
    EXPECT_EQ (copied, 2);
    // The listener is a local object, so the manager must let go of it before the function ends.
    filter->RemoveListener (&counter);

    // Preview: a copy in the private folder, gone again at the end.
    ASSERT_TRUE (filter->BeginPreview());
    // Index -1 stands for the running preview and gives null when there is none, as the end of
    // this test checks.
    CorvanePreset* preview = filter->GetPreset (-1);
    ASSERT_NE (preview, nullptr);
    EXPECT_EQ (preview->GetName(), "Song_preview");
    // The file path is copied out now, because the preview preset itself must not be used once the
    // preview has ended.
    const juce::File previewFile = preview->GetFile();
    EXPECT_TRUE (previewFile.isAChildOf (temp));
    filter->EndPreview();
    EXPECT_FALSE (previewFile.exists());
    EXPECT_EQ (filter->GetPreset (-1), nullptr);
}

TEST_F (LibraryProject, SaveSaveAsCopyAndNewProject)
{
    // Writes a factory project straight to disk; the library learns of it through the rescan that
    // follows.
    WriteProject (Library(), { "Factory", "Kit A", "F_a", { { "Kit", "Acoustic" } } }, "unused");
    presets->RescanLibrary();
    CorvanePreset* factory = presets->FindPresetByKey ("F_a");
    ASSERT_NE (factory, nullptr);
    filter->SetCurrentPreset (factory);

    // A factory project is saved as a user copy named after it.
    CorvanePreset* saved = filter->SaveCurrentProject();
    ASSERT_NE (saved, nullptr);
    // The project name gets a 2 appended directly, with no separator, unlike the underscore that
    // new projects get below.
    EXPECT_EQ (saved->GetName(), "Kit A2");
    EXPECT_TRUE (saved->IsUserPreset());
    EXPECT_EQ (filter->GetCurrentPreset()->GetId(), saved->GetId());
    EXPECT_EQ (factory->GetFile().getParentDirectory().getFileName(), "Kit A") << "the factory file is untouched";

    // Saving the user project again writes it in place; the library record follows.
    const juce::File snare = WriteSample ("Samples/snare.wav", "s");
    SamplePathMap map;
    map[kFirstSampleBlockId] = Entry (snare);
    chunks->SetSamplePaths (3, map);
    filter->GetCurrentPreset()->SetAttribute ("Style", "Dub");
    CorvanePreset* again = filter->SaveCurrentProject();
    // The same record object is returned, so pointers to it held elsewhere stay valid across a
    // save in place. The attribute was changed on the manager's current preset and has to be
    // carried over to this record.
    ASSERT_EQ (again, saved);
    EXPECT_EQ (saved->GetAttribute ("Style"), "Dub");
    VekPresetChunkManager fresh (nullptr);
    ASSERT_TRUE (saved->Load (&fresh, nullptr));
    EXPECT_EQ (fresh.GetSamplePaths (3).count (kFirstSampleBlockId), 1u) << "the engine's project was written";

    CorvanePreset* copy = filter->SaveCurrentProjectAsCopy ("Kit A2");
    ASSERT_NE (copy, nullptr);
    // The taken name "Kit A2" is not counted up to "Kit A3"; a further 2 is appended to it, which
    // gives "Kit A22".
    EXPECT_EQ (copy->GetName(), "Kit A22");
    EXPECT_NE (copy->GetId(), saved->GetId());

    CorvanePreset* fresh1 = filter->CreateNewProject ("Fresh");
    ASSERT_NE (fresh1, nullptr);
    EXPECT_EQ (fresh1->GetName(), "Fresh");
    EXPECT_EQ (fresh1->GetAttribute ("ZelkoByGenreVersion"), "NUVO");
    EXPECT_TRUE (fresh1->GetFile().existsAsFile());
    EXPECT_EQ (filter->GetCurrentPreset()->GetId(), fresh1->GetId());
    CorvanePreset* fresh2 = filter->CreateNewProject ("Fresh");
    ASSERT_NE (fresh2, nullptr);
    EXPECT_EQ (fresh2->GetName(), "Fresh_2");
}

TEST_F (LibraryProject, ASaveWritesTheFileOnceAndAFullDiskSaysWhyAndLosesNothing)
{
    VekPreset* song = MakeSongProject();
    ASSERT_NE (song, nullptr);
    const juce::File file = song->GetFile();
    ScriptedFileWriteSystem disk;
    // Declared after disk so that it is destroyed first: the scripted system is uninstalled before
    // it goes away.
    ScopedFileWriteSystem installed (disk);

    // One save is one file written, its header included.
    song->SetAttribute ("Style", "Dub");
    // Drops the counts so that only the steps of the next save are measured.
    disk.Reset();
    ASSERT_NE (filter->SaveCurrentProject(), nullptr);
    // A save that wrote the project first and then rewrote its header would create two files and
    // give 2 here.
    EXPECT_EQ (disk.GetCallCount (FileWriteStep::create), 1);
    EXPECT_EQ (presets->CreatePresetFromFile (file)->GetAttribute ("Style"), "Dub");

    const juce::String before = file.loadFileAsString();
    // The number of entries in the folder reveals a temporary file left behind by a failed save,
    // which the content check alone would miss.
    const auto listing = file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, true).size();
    const std::set<juce::String> ids = presets->GetIds();
    // An unsaved change is pending during the failing saves. If "Trap" reached the file, the
    // comparison with before would fail.
    song->SetAttribute ("Style", "Trap");
    for (bool copySamples : { false, true })
    {
        SCOPED_TRACE (copySamples ? "copying samples" : "plain");
        // Save in place: the old file stays, and the caller learns why.
        disk.Reset();
        // The fault hits the first write step. It is armed again for the second save below, after
        // a reset that also clears what this one left.
        disk.FailAt (FileWriteStep::write, 0, FileWriteFault::diskFull);
        juce::String cause;
        EXPECT_EQ (filter->SaveCurrentProject (copySamples, nullptr, &cause), nullptr);
        EXPECT_TRUE (cause.contains ("No space left on device")) << cause;
        EXPECT_EQ (file.loadFileAsString(), before);
        EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, true).size(), listing);

        // Save as: no folder is left behind, the current project stays.
        disk.Reset();
        disk.FailAt (FileWriteStep::write, 0, FileWriteFault::diskFull);
        cause.clear();
        // This path has to create a folder before it can write, so a failure must also undo that
        // folder and leave the registered ids as they were.
        EXPECT_EQ (filter->SaveCurrentProjectAsCopy ("Other Song", copySamples, nullptr, false, &cause), nullptr);
        EXPECT_TRUE (cause.contains ("No space left on device")) << cause;
        EXPECT_FALSE (Library().getChildFile ("User/Other Song").exists());
        EXPECT_EQ (filter->GetCurrentPreset(), song);
        EXPECT_EQ (presets->GetIds(), ids);
    }
}

TEST_F (LibraryProject, ASaveThatCopiesTheSamplesLeavesCopiesTheProjectNamesOrSaysWhichFailed)
{
    // Instrument 1 (a sample instrument) plays three files: one elsewhere in
    // the library, one a factory sample kept relative, one gone.
    VekPreset* song = MakeSongProject();
    ASSERT_NE (song, nullptr);
    const juce::File kick = WriteSample ("Elsewhere/kick.wav", "kick bytes");
    const juce::File hat = WriteSample ("Factory/Samples/hat.wav", "hat");
    SamplePathMap map;
    map[kFirstSampleBlockId] = Entry (kick);
    map[kFirstSampleBlockId + 1] = Entry (hat, true);
    map[kFirstSampleBlockId + 1].relative = true;
    // The entry says the file exists, but it was not written. The save must find that out for
    // itself, and it does not count the missing file as a failed copy: uncopied stays empty and
    // the old path is kept.
    map[kFirstSampleBlockId + 2] = Entry (Library().getChildFile ("Elsewhere/gone.wav"));
    chunks->SetSamplePaths (0, map);
    // An analog instrument's paths are not its samples to copy.
    SamplePathMap analog;
    // Uses the same kick as the sample instrument, so a copy made for this slot would show as a
    // changed path further down.
    analog[kFirstSampleBlockId] = Entry (kick);
    chunks->SetSamplePaths (1, analog);

    juce::StringArray uncopied;
    CorvanePreset* saved = filter->SaveCurrentProject (true, &uncopied);
    ASSERT_NE (saved, nullptr);
    EXPECT_TRUE (uncopied.isEmpty()) << uncopied.joinIntoString (", ");
    const juce::File copy = saved->GetFolder().getChildFile ("Audio/Drum1/Layer1/kick.wav");
    ASSERT_TRUE (copy.existsAsFile()) << "the sample is copied into the project's folder";
    EXPECT_EQ (copy.loadFileAsString(), "kick bytes");
    EXPECT_TRUE (kick.existsAsFile()) << "the user's own file stays";

    // The saved project names the copy; what it need not copy stays as it was.
    VekPresetChunkManager fresh (nullptr);
    // The hat and the new kick copy are marked relative, so the fresh manager needs the library
    // folder to turn stored paths back into full ones.
    fresh.SetLibraryFolder (Library());
    ASSERT_TRUE (saved->Load (&fresh, nullptr));
    const SamplePathMap loaded = fresh.GetSamplePaths (0);
    EXPECT_EQ (loaded.at (kFirstSampleBlockId).path, copy.getFullPathName());
    EXPECT_TRUE (loaded.at (kFirstSampleBlockId).relative);
    EXPECT_TRUE (loaded.at (kFirstSampleBlockId).exists);
    EXPECT_FALSE (loaded.at (kFirstSampleBlockId).factory) << "a user project's copy";
    EXPECT_EQ (loaded.at (kFirstSampleBlockId + 1).path, hat.getFullPathName());
    EXPECT_EQ (loaded.at (kFirstSampleBlockId + 2).path, Library().getChildFile ("Elsewhere/gone.wav").getFullPathName());
    EXPECT_EQ (fresh.GetSamplePaths (1).at (kFirstSampleBlockId).path, kick.getFullPathName());
    EXPECT_EQ (chunks->GetSamplePaths (0).at (kFirstSampleBlockId).path, copy.getFullPathName())
        << "the playing project names the copy too";

    // A copy that cannot be made is named, and the project keeps the file where it was.
    const juce::File snare = WriteSample ("Elsewhere/snare.wav", "snare");
    // The map is read again because the save has changed the kick's path to the copy; writing back
    // the first map would undo that.
    map = chunks->GetSamplePaths (0);
    map[kFirstSampleBlockId + 3] = Entry (snare);
    chunks->SetSamplePaths (0, map);
    // Block offset 3 belongs in Layer4. A plain file of that name makes it impossible to create
    // the folder, so the copy fails while the project itself can still be written.
    saved->GetFolder().getChildFile ("Audio/Drum1/Layer4").replaceWithText ("a file in the folder's place");
    uncopied.clear();
    // A failed copy does not fail the save: a preset is returned, and the list names the source
    // file that was not copied.
    ASSERT_NE (filter->SaveCurrentProject (true, &uncopied), nullptr);
    EXPECT_EQ (uncopied, juce::StringArray (snare.getFullPathName()));
    EXPECT_EQ (chunks->GetSamplePaths (0).at (kFirstSampleBlockId + 3).path, snare.getFullPathName());

    // Without the answer nothing is copied.
    const juce::File tom = WriteSample ("Elsewhere/tom.wav", "tom");
    map[kFirstSampleBlockId + 3] = Entry (tom);
    chunks->SetSamplePaths (0, map);
    ASSERT_NE (filter->SaveCurrentProject (false, &uncopied), nullptr);
    EXPECT_FALSE (saved->GetFolder().getChildFile ("Audio/Drum1/Layer4/tom.wav").exists());
    EXPECT_EQ (chunks->GetSamplePaths (0).at (kFirstSampleBlockId + 3).path, tom.getFullPathName());
}

TEST_F (LibraryProject, ChoosersStartTheExportAndImportJobs)
{
    MakeSongProject();
    ScriptedDialogService dialogs;
    const juce::File desk (folders.root.string() + "/desk");
    desk.createDirectory();

    // A cancelled chooser does nothing.
    dialogs.QueueFile ({});
    filter->ExportProject (nullptr, [] (bool) { FAIL() << "no job after a cancel"; });
    filter->WaitForJobs();

    struct Progress : CorvaneProgressListener
    {
        void SetProgress (float inFraction) override { last = inFraction; }
        // Starts at -1 so that a job that reported no progress cannot be mistaken for one at 0. It
        // is atomic because the job may report from its own thread.
        std::atomic<float> last { -1.0f };
    } progress;
    std::atomic<int> done { -1 };
    dialogs.QueueFile (desk.getChildFile (" song.wav"));
    filter->ExportProject (&progress, [&] (bool inOk) { done = inOk ? 1 : 0; });
    filter->WaitForJobs();
    EXPECT_EQ (done.load(), 1);
    EXPECT_FLOAT_EQ (progress.last.load(), 1.0f);
    const juce::File target = desk.getChildFile ("song.zke");
    EXPECT_TRUE (target.existsAsFile()) << "the name trimmed, the extension replaced";
    ASSERT_GE (dialogs.GetRequests().size(), 2u);
    // Request 0 was the cancelled chooser, so the one that led to this export is request 1.
    EXPECT_EQ (dialogs.GetRequests()[1].title, "Select the output file");

    done = -1;
    dialogs.QueueFile (target);
    filter->ImportProject (nullptr, [&] (bool inOk) { done = inOk ? 1 : 0; });
    filter->WaitForJobs();
    EXPECT_EQ (done.load(), 1);
    // The project is named after the archive file, song.zke, and not after the exported "Song".
    // The two folders differ only in case, so this test needs a case-sensitive file system.
    EXPECT_TRUE (Library().getChildFile ("User/song/song.dat").existsAsFile());
    EXPECT_EQ (dialogs.GetRequests().back().title, "Select the project to import");

    // Two files chosen at once: both imported, the second under a unique name.
    done = -1;
    dialogs.QueueFiles ({ target, target });
    filter->ImportProject (nullptr, [&] (bool inOk) { done = inOk ? 1 : 0; });
    filter->WaitForJobs();
    EXPECT_EQ (done.load(), 1);
    juce::StringArray users;
    for (const auto& folder : Library().getChildFile ("User").findChildFiles (juce::File::findDirectories, false))
        users.add (folder.getFileName());
    EXPECT_TRUE (users.contains ("song_2") && users.contains ("song_3")) << users.joinIntoString (",");
    // The four folders are Song from the setup, song from the first import, and song_2 and song_3
    // from the two files chosen together.
    EXPECT_EQ (users.size(), 4);
}

TEST_F (LibraryProject, AChooserAnsweredAfterItsManagerIsGoneStartsNothing)
{
    MakeSongProject();
    // Keeps the choosers open until the test answers them.
    struct HeldChoosers : ScriptedDialogService
    {
        // Keeps the callback instead of answering, as a real chooser does while it is open. That
        // leaves a time in which the manager can go away.
        void ChooseFile (const juce::String&, const juce::File&, const juce::String&, bool,
                         std::function<void (const juce::File&)> onChosen) override { file = std::move (onChosen); }
        void ChooseFiles (const juce::String&, const juce::File&, const juce::String&,
                          std::function<void (const juce::Array<juce::File>&)> onChosen) override { files = std::move (onChosen); }
        std::function<void (const juce::File&)> file;
        std::function<void (const juce::Array<juce::File>&)> files;
    } dialogs;
    const juce::File target (folders.root.string() + "/late.zke");
    filter->ExportProject (nullptr, [] (bool) { FAIL() << "no job once the manager is gone"; });
    filter->ImportProject (nullptr, [] (bool) { FAIL() << "no job once the manager is gone"; });
    // Both callbacks must have been handed over, since calling an empty std::function throws.
    ASSERT_TRUE (dialogs.file && dialogs.files);
    // Ends the manager while both choosers are still open. The callbacks called next must notice
    // this themselves and not reach into the manager that is gone.
    filter = nullptr;
    dialogs.file (target);
    dialogs.files ({ target });
    EXPECT_FALSE (target.exists());
}

TEST_F (LibraryProject, AuthorImageChain)
{
    VekPreset* current = MakeSongProject();
    const juce::File folder = current->GetFolder();
    // Writes a real image of 4 by 4 pixels, because the cache has to decode it; the text used as
    // image content in other tests would not load.
    auto writePng = [] (const juce::File& inFile) {
        juce::Image image (juce::Image::RGB, 4, 4, true);
        juce::FileOutputStream out (inFile);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    };
    // Declared before the cache because the cache's alert callback holds a reference to it.
    std::vector<juce::String> alerts;
    AuthorImageCache images (CorvaneFindFolder::GetInstance(),
                             [&] (const juce::String&, const juce::String& inText) { alerts.push_back (inText); });

    // A missing named file, nothing else: the resource image is missing too.
    current->SetAttribute ("PresetAuthorImage", "gone.png");
    EXPECT_FALSE (images.GetPresetAuthorImage (current, false).isValid());
    // The missing image leads to one alert, and the attribute stays as it was because there is no
    // replacement to name.
    EXPECT_EQ (alerts.size(), 1u);
    EXPECT_EQ (current->GetAttribute ("PresetAuthorImage"), "gone.png") << "kept";

    // A broken named file and a loadable name + ".jpg" stand-in (PNG bytes).
    folder.getChildFile ("broken.png").replaceWithText ("not an image");
    current->SetAttribute ("PresetAuthorImage", "broken.png");
    // PNG data under a jpg name loads because the format is recognised from the content and not
    // from the extension.
    writePng (folder.getChildFile ("Song.jpg"));
    EXPECT_TRUE (images.GetPresetAuthorImage (current, true).isValid());
    EXPECT_EQ (current->GetAttribute ("PresetAuthorImage"), "Song.jpg");
    // Reading the header into a new object proves that the new image name was written to disk and
    // not just set on the current preset.
    VekPreset reread (nullptr, current->GetFile(), "VekProject");
    reread.ReadHeader();
    EXPECT_EQ (reread.GetAttribute ("PresetAuthorImage"), "Song.jpg") << "the header was rewritten";
}

TEST_F (LibraryProject, KitAndPatternLoadsFromAnotherProject)
{
    auto other = std::make_unique<VekPreset> ("U_other", "Other Kit");
    other->SetAttribute ("Fact_User", "User");
    other->SetAttribute ("ZelkoByGenreVersion", kProductEditionCode);
    // The source differs from "Song" in slot 4 and has no "Kit" attribute, so the kit name has to
    // fall back to the project's name.
    other->SetInstrumentAttribute (4, "Drum_name", "Cowbell");
    other->SetLibraryRoot (Library());
    ASSERT_TRUE (other->Save (*chunks, false));
    auto* source = static_cast<VekPreset*> (presets->RegisterPreset (std::move (other), false, nullptr));

    VekPreset* current = MakeSongProject();
    FilterListener listener;
    filter->AddListener (&listener);
    ASSERT_TRUE (filter->LoadKitFromPreset (*source, true));
    EXPECT_EQ (current->GetInstrumentAttribute (4, "Drum_name"), "Cowbell");
    EXPECT_EQ (current->GetAttribute ("Kit"), "Other Kit") << "the source's name when it has no kit name";
    EXPECT_TRUE (current->IsModified());

    EXPECT_FALSE (filter->LoadPatternsFromPreset (*current)) << "a project never loads its own patterns";
    ASSERT_TRUE (filter->LoadPatternsFromPreset (*source));
    EXPECT_FALSE (filter->LoadPatternBankFromPreset (*source, 4, 0)) << "no bank 4";
    ASSERT_TRUE (filter->LoadSinglePatternFromPreset (*source, 0, 3, 1, 5));
    filter->DeliverEvents();
    // Events are counted only when they carry both the data-loaded code and the main manager's
    // mode. Three loads succeed above, yet two such events are expected.
    int loaded = 0;
    for (const auto& [code, a] : listener.events)
        loaded += code == kPresetEvent_PresetDataLoaded && a == kFilterManagerMode_MAIN ? 1 : 0;
    EXPECT_EQ (loaded, 2);
    filter->RemoveListener (&listener);
}

TEST_F (LibraryProject, AProjectMovesWithItsLinksAsLinksAndARefusedMoveSaysWhy)
{
    ScriptedDialogService dialogs;
    VekPreset* song = MakeSongProject();
    const juce::File folder = song->GetFolder();
    const juce::File kick = WriteSample ("User/Song/Samples/kick.wav", "kick");
    // A folder of samples outside the library, linked from the project.
    const juce::File outside = juce::File (folders.settings().string()).getChildFile ("Shared");
    // create() also makes the missing parent folder, which the write after it relies on.
    outside.getChildFile ("big.wav").create();
    outside.getChildFile ("big.wav").replaceWithText ("shared");
    auto link = [] (const std::string& inText, const juce::File& inLink) {
        ASSERT_EQ (symlink (inText.c_str(), inLink.getFullPathName().toRawUTF8()), 0);
    };
    link (outside.getFullPathName().toStdString(), folder.getChildFile ("shared"));
    link (".", folder.getChildFile ("self"));                 // a loop
    // A relative link is resolved from the folder that holds it: from User/Song, "../.." is the
    // library folder.
    link ("../..", folder.getChildFile ("up"));               // the library, relative
    link (kick.getFullPathName().toStdString(), folder.getChildFile ("Samples/again.wav"));

    ASSERT_TRUE (filter->MakeFactoryPreset (*song));
    EXPECT_TRUE (dialogs.GetRequests().empty());
    const juce::File moved = Library().getChildFile ("Factory/Song");
    EXPECT_FALSE (folder.exists());
    // The preset object stays the same and follows the move; its file path is updated in place.
    EXPECT_EQ (song->GetFile(), moved.getChildFile ("Song.dat"));
    EXPECT_EQ (moved.getChildFile ("Samples/kick.wav").loadFileAsString(), "kick");
    struct Expected { const char* link; std::string text; };
    // Shows how the text of a link changes in a move. An absolute link to the outside and a link
    // within the project written as "." stay as they are. A relative link that leaves the project
    // becomes absolute, and an absolute link into the old folder is redirected to the new one.
    const Expected links[] = {
        { "shared", outside.getFullPathName().toStdString() },
        { "self", "." },
        { "up", Library().getFullPathName().toStdString() },
        { "Samples/again.wav", moved.getChildFile ("Samples/kick.wav").getFullPathName().toStdString() },
    };
    for (const auto& expected : links)
    {
        EXPECT_TRUE (moved.getChildFile (expected.link).isSymbolicLink()) << expected.link;
        // The text of the link is compared, not what it leads to, since a wrong text can still
        // resolve while the old place exists.
        EXPECT_EQ (ReadLinkText (moved.getChildFile (expected.link)), expected.text) << expected.link;
    }
    EXPECT_EQ (outside.getChildFile ("big.wav").loadFileAsString(), "shared") << "what a link pointed at stays";
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A pipe in the folder cannot be copied: the move is refused with its
    // reason and the project stays whole where it was.
    ASSERT_EQ (mkfifo (moved.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (filter->MakeUserPreset (*song));
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    EXPECT_EQ (dialogs.GetRequests()[0].title, VekPresetFilterManager::kMoveRefusedTitle);
    EXPECT_EQ (dialogs.GetRequests()[0].message,
               "The project was not moved: pipe.wav is not a file, a folder or a link (a pipe, socket or device), "
               "which cannot be copied.\nThe project stays where it was.");
    EXPECT_FALSE (Library().getChildFile ("User/Song").exists());
    EXPECT_EQ (song->GetFile(), moved.getChildFile ("Song.dat"));
    EXPECT_TRUE (song->GetFile().existsAsFile());
    // The first move had changed this from "User" to "Factory"; a refused move back must not have
    // switched it already.
    EXPECT_EQ (song->GetAttribute ("Fact_User"), "Factory");
    EXPECT_TRUE (moved.getChildFile ("shared").isSymbolicLink());

    // A project folder that is itself a link moves as that link.
    moved.getChildFile ("pipe.wav").deleteFile();
    const juce::File linkedHome = juce::File (folders.settings().string()).getChildFile ("Projects");
    WriteProject (linkedHome, { "", "Linked", "U_linked", { { "Fact_User", "User" } } });
    // Written relative to its folder: moved, it must still reach the same place.
    const juce::File linkedFolder = linkedHome.getChildFile ("Linked");
    // The link lies in User, so its text is made relative to that folder. The move is expected to
    // replace it with the absolute path of the target.
    link (linkedFolder.getRelativePathFrom (Library().getChildFile ("User")).toStdString(), Library().getChildFile ("User/Linked"));
    presets->RescanLibrary();
    auto* linked = dynamic_cast<VekPreset*> (presets->FindPresetByKey ("U_linked"));
    ASSERT_NE (linked, nullptr);
    ASSERT_TRUE (filter->MakeFactoryPreset (*linked));
    EXPECT_FALSE (Library().getChildFile ("User/Linked").isSymbolicLink());
    EXPECT_EQ (ReadLinkText (Library().getChildFile ("Factory/Linked")), linkedFolder.getFullPathName().toStdString());
    // Opens the file at its real place and not through the moved link, so the check holds whatever
    // the link itself says.
    VekPreset reread (nullptr, linkedHome.getChildFile ("Linked/Linked.dat"), "VekProject");
    ASSERT_TRUE (reread.ReadHeader());
    EXPECT_EQ (reread.GetAttribute ("Fact_User"), "Factory") << "the header is written where the link leads";
}
