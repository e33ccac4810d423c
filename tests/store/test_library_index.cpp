/*
 * Runs the preset library index against real project files in temporary folders and checks what it
 * holds after scans, rescans, copies, moves and deletions. A typical test writes its projects
 * first and then calls Manager(), because creating the manager is what scans the library; files
 * written later are seen after RescanLibrary(). Change events are queued, so a test calls
 * DeliverEvents() before it counts what its listener got. The manager and the folder finder are
 * process-wide instances, and the fixture deletes them after each test so that the next one starts
 * from its own folders.
 */
#include "library_test_support.h"

#include "platform/system/millisecond_clock.h"

#include "store/library_walk.h"
#include "stalling_file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace CORVANE_ZELKO_NUVO;

namespace {

class LibraryIndex : public ::testing::Test
{
protected:
    // Runs before the fixture's members are destroyed, so both instances are gone while the
    // temporary folders still exist.
    void TearDown() override
    {
        // The manager was created with the folder finder's pointer, so it has to go first; the
        // other order would leave it holding a deleted object.
        VekPresetManager::DeleteInstance();
        CorvaneFindFolder::DeleteInstance();
    }

    juce::File Library() const { return juce::File (folders.library().string()); }

    // The first call in a test creates the index and scans the disk, so a test has to write its
    // projects, links and stalls before it. After DeleteInstance() the next call scans again from
    // nothing.
    VekPresetManager& Manager()
    {
        auto* manager = VekPresetManager::CreateInstance (CorvaneFindFolder::GetInstance());
        // Without a poster nothing delivers the queued events behind the test's back: they wait
        // until DeliverEvents() is called, which makes the listener counts exact.
        manager->GetEventQueue().SetPoster (nullptr);
        return *manager;
    }

    // GoogleTest builds a new fixture for each test, so no project file is carried over from one
    // test to the next.
    ScopedTestFolders folders;
};

// Writes the records one after another, each as a four-byte position, the bytes of the id and a
// closing zero byte. inCut drops that many bytes from the end to imitate a truncated file: { 0,
// "Bee" } takes 4 + 3 + 1 = 8 bytes, and a cut of 2 removes the zero and the last "e", which
// leaves "Be" without an end mark.
void WritePreferred (const juce::File& inLibrary, const std::vector<std::pair<int32_t, std::string>>& inRecords,
                     std::size_t inCut = 0)
{
    juce::MemoryOutputStream out;
    for (const auto& [position, id] : inRecords)
    {
        out.writeInt (position);
        out.write (id.data(), id.size());
        out.writeByte (0);
    }
    inLibrary.createDirectory();
    // The subtraction is unsigned, so inCut must not be larger than the data written; otherwise
    // the size wraps round to a huge number.
    inLibrary.getChildFile ("prefered_preset_0.prefs").replaceWithData (out.getData(), out.getDataSize() - inCut);
}

} // namespace

// The sixth field given to WriteProject is the edition. A project that names another edition or an
// empty one stays out of the index, while "a", which keeps the default, is taken.
TEST_F (LibraryIndex, ScanTakesExactExtensionAndThisEditionOnly)
{
    WriteProject (Library(), { "User", "a", "U_a" });
    WriteProject (Library(), { "User", "orla", "U_orla", {}, {}, "ORLA" });
    WriteProject (Library(), { "User", "none", "U_none", {}, {}, "" });
    // The same project under an upper-case and a foreign extension.
    const juce::File a = Library().getChildFile ("User/a/a.dat");
    // Both copies carry the id U_a. Were either one scanned as a project, it would count as a
    // duplicate and get an id of its own, so the exact comparison of the id set below would fail.
    a.copyFileTo (Library().getChildFile ("User/a/b.DAT"));
    a.copyFileTo (Library().getChildFile ("User/a/c.txt"));

    auto& manager = Manager();
    EXPECT_EQ (manager.GetIds(), (std::set<juce::String> { "U_a" }));
    ASSERT_NE (manager.FindPresetByKey ("U_a"), nullptr);
    EXPECT_EQ (manager.FindPresetByKey ("U_a")->GetAttribute ("Fact_User"), "User") << "folder attributes";

    // A rescan finds a project written since, and tells the listeners once.
    RecordingListener listener;
    manager.AddListener (&listener);
    // Taken before the rescan on purpose: the pointer is used again afterwards, when the index has
    // been built anew, to show that the old record was not freed.
    CorvanePreset* before = manager.FindPresetByKey ("U_a");
    WriteProject (Library(), { "Factory", "f", "F_f" });
    manager.RescanLibrary();
    manager.DeliverEvents();
    EXPECT_EQ (listener.Count (kPresetEvent_LibraryChanged), 1);
    EXPECT_EQ (manager.GetIds(), (std::set<juce::String> { "F_f", "U_a" }));
    EXPECT_EQ (before->GetName(), "a") << "a record dropped by the rescan stays alive for its holders";
    // The listener lives on this test's stack but the manager lives until TearDown(), so it has to
    // be removed before it goes out of scope.
    manager.RemoveListener (&listener);
}

// Puts pipes, link loops and links out of the library in the scan's way. Success means both that
// the id set is right and that the test ends at all.
TEST_F (LibraryIndex, ScanSkipsWhatWouldBlockAndEntersEachFolderOnce)
{
    WriteProject (Library(), { "User", "a", "U_a" });
    WriteProject (Library(), { "Factory", "f", "F_f" });
    // A FIFO named like a project, at the top and deep down: opening one
    // blocks until a writer comes, which would hang the host for ever.
    ASSERT_EQ (mkfifo (Library().getChildFile ("pipe.dat").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (mkfifo (Library().getChildFile ("User/a/pipe.dat").getFullPathName().toRawUTF8(), 0600), 0);
    // Links back up the tree (a loop), a second link to one folder, a dangling
    // link, and one to a folder outside the library, which is followed once.
    auto link = [] (const juce::File& inTarget, const juce::File& inLink) {
        // symlink() takes the target first and the new link second. A failed ASSERT inside a
        // lambda only leaves the lambda, so the test itself would carry on.
        ASSERT_EQ (symlink (inTarget.getFullPathName().toRawUTF8(), inLink.getFullPathName().toRawUTF8()), 0);
    };
    // The link leads from User/a back to the library's root, so a walk that did not remember the
    // folders it had entered would go round without end.
    link (Library(), Library().getChildFile ("User/a/loop"));
    link (Library().getChildFile ("Factory"), Library().getChildFile ("User/factory twice"));
    link (Library().getChildFile ("missing"), Library().getChildFile ("User/dangling"));
    // The settings folder is not part of the library, so the project in it can be reached through
    // the link only.
    const juce::File outside = juce::File (folders.settings().string()).getChildFile ("elsewhere");
    WriteProject (outside, { "", "linked", "U_linked" });
    link (outside, Library().getChildFile ("User/elsewhere"));

    auto& manager = Manager();
    EXPECT_EQ (manager.GetIds(), (std::set<juce::String> { "F_f", "U_a", "U_linked" }));
    ASSERT_NE (manager.FindPresetByKey ("F_f"), nullptr);
    // "Factory" sorts before "User", so the real folder is met before the link "User/factory
    // twice" that leads to the same place.
    EXPECT_EQ (manager.FindPresetByKey ("F_f")->GetFile(), Library().getChildFile ("Factory/f/f.dat"))
        << "the project is registered from the first path the walk meets";

    // A record pointed at a FIFO reads nothing rather than waiting.
    VekPreset piped (nullptr, Library().getChildFile ("pipe.dat"), "VekProject");
    // ReadHeader() returns true even though nothing could be read from the pipe, so its result
    // does not show that a project is there. Load() is the call that reports the failure.
    EXPECT_TRUE (piped.ReadHeader());
    TextChunks chunks;
    EXPECT_FALSE (piped.Load (&chunks, nullptr));
}

TEST_F (LibraryIndex, AFolderThatDoesNotAnswerIsLeftOutAndTheScanEnds)
{
    WriteProject (Library(), { "User", "a", "U_a" });
    WriteProject (Library(), { "Factory", "f", "F_f" });
    // "Net" sorts before "a": a walk that waited for it would never reach "a".
    WriteProject (Library(), { "User", "Net", "U_net" });
    // Has to exist before Manager() is called, since the stall must be in place when the creating
    // scan reaches the folder.
    StallingFileSystem system (Library().getChildFile ("User/Net").getFullPathName().toStdString());

    // The scan at the index's creation ends without the folder that hangs.
    auto& manager = Manager();
    EXPECT_EQ (manager.GetIds(), (std::set<juce::String> { "F_f", "U_a" }));
    // One stalled call and one stuck walk: the thread that asked for the folder still hangs in the
    // background while the scan has gone on without it.
    EXPECT_EQ (system.StalledCalls(), 1);
    EXPECT_EQ (CountStuckLibraryWalks(), 1);

    // A second scan leaves the folder out at once: no second call waits on it.
    manager.RescanLibrary();
    EXPECT_EQ (manager.GetIds(), (std::set<juce::String> { "F_f", "U_a" }));
    EXPECT_EQ (system.StalledCalls(), 1);

    // Once the call comes back its thread ends, and a rescan finds the project.
    system.Release();
    // The rescan must come after the stuck thread has ended. As long as the folder's call is
    // pending a scan leaves the folder out, and U_net would still be missing.
    StallingFileSystem::WaitForStuckWalks();
    manager.RescanLibrary();
    EXPECT_EQ (manager.GetIds(), (std::set<juce::String> { "F_f", "U_a", "U_net" }));
}

TEST_F (LibraryIndex, AProjectWhoseReadDoesNotAnswerIsLeftOutAndTheScanEnds)
{
    // The walk's stats answer; the read of one project's header never
    // comes back, as on a mount that answers from its cache. The files
    // come in path order: "Factory" first, then "User/Net" before "User/a".
    WriteProject (Library(), { "Factory", "f", "F_f" });
    WriteProject (Library(), { "User", "Net", "U_net" });
    WriteProject (Library(), { "User", "a", "U_a" });
    const juce::File held = Library().getChildFile ("User/Net/Net.dat");
    // Stalls::read lets the walk find the file and holds up only the reading of it, unlike the
    // test above, where the folder itself does not answer.
    StallingFileSystem system (held.getFullPathName().toStdString(), StallingFileSystem::Stalls::read);

    // The scan at the index's creation ends. The read that stalled leaves
    // out its mount: the projects read after it on the same mount (here
    // the test's whole folder) are left out at once, not waited for each.
    testing::internal::CaptureStderr();
    // The scan runs inside this call and writes its messages to stderr, so the capture has to
    // enclose exactly this line.
    auto& manager = Manager();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ (manager.GetIds(), (std::set<juce::String> { "F_f" }));
    EXPECT_EQ (system.StalledCalls(), 1);
    EXPECT_EQ (CountStuckLibraryWalks(), 1);
    // The two messages tell the cases apart: "does not answer" is for the file whose read was
    // waited for, "has not answered yet" for a later file on the same mount that was not tried.
    EXPECT_NE (told.find (held.getFullPathName().toStdString() + " does not answer: left out"), std::string::npos) << told;
    EXPECT_NE (told.find (Library().getChildFile ("User/a/a.dat").getFullPathName().toStdString() + " has not answered yet: left out"),
               std::string::npos)
        << told;

    // A rescan waits on none of the mount's files again: until the read
    // comes back, they are all left out.
    manager.RescanLibrary();
    // Even F_f is gone, although the first scan had read it before the stall. A rescan does not
    // keep records from the scan before.
    EXPECT_EQ (manager.GetIds(), (std::set<juce::String> {}));
    EXPECT_EQ (system.StalledCalls(), 1);

    // Once the read comes back, a rescan reads every project.
    system.Release();
    StallingFileSystem::WaitForStuckWalks();
    manager.RescanLibrary();
    EXPECT_EQ (manager.GetIds(), (std::set<juce::String> { "F_f", "U_a", "U_net" }));
}

// Two projects are copied at folder level, so several files claim the same id. The oldest file
// keeps id and name; each copy gets the next free id, takes its folder's name, and has its file
// renamed to match.
TEST_F (LibraryIndex, ACopiedProjectFolderKeepsBothProjects)
{
    const juce::File original = WriteProject (Library(), { "User", "Song", "U_song" }, "the original");
    const juce::File older = WriteProject (Library(), { "User", "Beat", "U_beat" }, "the beat");
    // Kept to show byte for byte that settling the duplicates, and later saving a copy, leaves the
    // source file alone.
    const std::string originalBytes = original.loadFileAsString().toStdString();
    // Copies as a file manager makes them: the same id and name in a folder
    // named otherwise, a newer file. One sorts before its source, and the
    // original must still keep its id.
    const juce::Time now = juce::Time::getCurrentTime();
    // The sources are set two hours back and the changed copies one hour back. Age is decisive
    // here: by path alone "A copy of Song" would come before "Song" and take the id U_song.
    original.setLastModificationTime (now - juce::RelativeTime::hours (2));
    older.setLastModificationTime (now - juce::RelativeTime::hours (2));
    const juce::File copyFolder = Library().getChildFile ("User/A copy of Song");
    const juce::File secondFolder = Library().getChildFile ("User/Song (2)");
    ASSERT_TRUE (original.getParentDirectory().copyDirectoryTo (copyFolder));
    ASSERT_TRUE (original.getParentDirectory().copyDirectoryTo (secondFolder));
    copyFolder.getChildFile ("Song.dat").setLastModificationTime (now - juce::RelativeTime::hours (1));
    secondFolder.getChildFile ("Song.dat").setLastModificationTime (now - juce::RelativeTime::hours (1));
    // A copy made with its times kept: path order decides.
    const juce::File keptFolder = Library().getChildFile ("User/Beat kept");
    ASSERT_TRUE (older.getParentDirectory().copyDirectoryTo (keptFolder));
    // Read back from the source file rather than computed from now, so that both times are equal
    // even if the file system rounds them. "Beat" comes before "Beat kept" when folder names are
    // compared; as whole strings the blank would sort before the slash, and the copy would come
    // first.
    keptFolder.getChildFile ("Beat.dat").setLastModificationTime (older.getLastModificationTime());

    struct Expected { const char* id; const char* name; juce::File file; };
    // The two copies of Song have the same age, so path order numbers them: "A copy of Song" gets
    // U_song_2 and "Song (2)" gets U_song_3.
    const Expected expected[] = {
        { "U_song", "Song", original },
        { "U_song_2", "A copy of Song", copyFolder.getChildFile ("A copy of Song.dat") },
        { "U_song_3", "Song (2)", secondFolder.getChildFile ("Song (2).dat") },
        { "U_beat", "Beat", older },
        { "U_beat_2", "Beat kept", keptFolder.getChildFile ("Beat kept.dat") },
    };
    // Used on the first index, after a rescan and on a new index, so that all of them are held to
    // the same table. An ASSERT that fails in here ends this check only, not the test.
    auto check = [&] (VekPresetManager& inManager) {
        EXPECT_EQ (inManager.GetIds(), (std::set<juce::String> { "U_beat", "U_beat_2", "U_song", "U_song_2", "U_song_3" }));
        for (const Expected& e : expected)
        {
            // Adds the id to any failure message from this pass of the loop, which would otherwise
            // not say which project was wrong.
            SCOPED_TRACE (e.id);
            auto* preset = inManager.FindPresetByKey (e.id);
            ASSERT_NE (preset, nullptr);
            EXPECT_EQ (preset->GetName(), e.name);
            EXPECT_EQ (preset->GetFile(), e.file);
            EXPECT_TRUE (e.file.existsAsFile());
        }
    };
    check (Manager());
    EXPECT_EQ (original.loadFileAsString().toStdString(), originalBytes) << "the original is never rewritten";
    EXPECT_FALSE (copyFolder.getChildFile ("Song.dat").exists()) << "the copy's file follows its name";

    // The copies carry id and name in their files: a reload, a rescan and a
    // new process see the same library.
    VekPreset reread (nullptr, expected[1].file, "VekProject");
    // This record is made straight from the file, without the index, so it shows what was written
    // to disk and not what the manager holds in memory.
    reread.ReadHeader();
    EXPECT_EQ (reread.GetId(), "U_song_2");
    TextChunks chunks;
    EXPECT_TRUE (reread.Load (&chunks, nullptr));
    EXPECT_EQ (chunks.project, "the original") << "the copy's body is intact";
    Manager().RescanLibrary();
    check (Manager());
    // Throws away all records in memory. The next Manager() has nothing but the files to go by, so
    // ids that were settled in memory only would show up as a difference.
    VekPresetManager::DeleteInstance();
    check (Manager());

    // Saving the copy writes its own file, never the source's.
    auto* copy = Manager().FindPresetByKey ("U_song_2");
    ASSERT_NE (copy, nullptr);
    chunks.project = "the copy, edited";
    // chunks still holds what was loaded from the copy, with the project text replaced, so this is
    // an ordinary edit and save.
    ASSERT_TRUE (copy->Save (chunks, false));
    EXPECT_EQ (copy->GetFile(), expected[1].file);
    EXPECT_EQ (original.loadFileAsString().toStdString(), originalBytes);
}

TEST_F (LibraryIndex, PreferredPresetsChooseTheStartPreset)
{
    struct Case
    {
        std::vector<std::pair<int32_t, std::string>> records;
        std::size_t cut;
        juce::StringArray expected;
    };
    // The expected lists follow from inserting each record at its position in the list built so
    // far, where a position below zero or past the end appends. { 1, "B" } goes into an empty
    // list, then { 0, "A" } goes in front: A, B. { 5, "A" } and { -1, "B" } are both appended: A,
    // B. It is not a sort, or -1 would come first.
    const Case cases[] = {
        { { { 1, "B" }, { 0, "A" } }, 0, { "A", "B" } },
        { { { 5, "A" }, { -1, "B" } }, 0, { "A", "B" } },
        { { { 0, "A" }, { 0, "Bee" } }, 2, { "Be", "A" } },   // last record cut inside its text
        { { { 0, "A" }, { 0, "" } }, 3, { "", "A" } },        // cut inside the position: 0 and an empty text
    };
    for (const auto& c : cases)
    {
        WritePreferred (Library(), c.records, c.cut);
        CorvanePreferedPresetManager list (Library().getChildFile ("prefered_preset_0.prefs"));
        EXPECT_EQ (list.GetEntries(), c.expected);
        EXPECT_EQ (list.GetName (-1), "");
        // The size is one past the last valid index; like -1 above, it gives an empty name instead
        // of reading outside the list.
        EXPECT_EQ (list.GetName (c.expected.size()), "");
    }

    WriteProject (Library(), { "Factory", "Start", "F_start" });
    WritePreferred (Library(), { { 0, "F_start" } });
    // Created only now, after the project and the preferred list are both on disk.
    auto& manager = Manager();
    TextChunks chunks;
    CorvanePreset* initial = manager.GetInitialPreset (&chunks);
    ASSERT_NE (initial, nullptr);
    EXPECT_EQ (initial->GetName(), "Start");
}

// The preferred list names a project that the scan rejects because of its edition, so the lookup
// finds nothing and the start preset has to be the built-in template.
TEST_F (LibraryIndex, StartPresetFallsBackToTheNewProjectTemplate)
{
    WriteProject (Library(), { "Factory", "Other", "F_other", {}, {}, "ORLA" });
    WritePreferred (Library(), { { 0, "F_other" } });
    auto& manager = Manager();
    TextChunks chunks;
    chunks.project = "engine now";
    CorvanePreset* initial = manager.GetInitialPreset (&chunks);
    ASSERT_NE (initial, nullptr);
    EXPECT_EQ (initial->GetId(), "New Project") << "a preset of another edition is not in the library";
    // The instrument attributes are read through VekPreset, so the cast also checks that the
    // template is of that type.
    auto* templ = dynamic_cast<VekPreset*> (initial);
    ASSERT_NE (templ, nullptr);
    EXPECT_EQ (templ->GetInstrumentAttribute (0, "Drum"), "Bass Drum");
    EXPECT_EQ (templ->GetInstrumentAttribute (13, "Drum"), "Perc");
    EXPECT_EQ (templ->GetInstrumentAttribute (15, "Drum"), "Fx");
    EXPECT_EQ (templ->GetInstrumentAttribute (4, "AssignParameter_3"), "Freq Shift");
    EXPECT_EQ (templ->GetAttribute ("ZelkoByGenreVersion"), "NUVO");
    // Its file is written on first use as a file, and lies in the private folder.
    EXPECT_FALSE (templ->GetFile().existsAsFile()) << "not at the start of an instance";
    // Asking for the new project preset gives back the same record as the start preset, and it is
    // this call that puts the template's file on disk.
    ASSERT_EQ (manager.GetNewProjectPreset (&chunks), initial);
    EXPECT_TRUE (templ->GetFile().existsAsFile());
    EXPECT_TRUE (templ->GetFile().isAChildOf (CorvaneFindFolder::GetInstance()->GetTempFolder()));
    // The scan takes .dat files only, so a file with this extension would not be picked up as a
    // project.
    EXPECT_EQ (templ->GetFile().getFileExtension(), ".vek_default_preset");
    EXPECT_EQ (manager.GetIds().count ("New Project"), 0u) << "the template is never registered";
}

// A number after the last underscore counts as a suffix and is taken off before the name is tried;
// an id is tried as it stands. The results depend on which names are registered so far, so the
// order of the add calls matters.
TEST_F (LibraryIndex, UniqueNamesAndIds)
{
    auto& manager = Manager();
    auto add = [&] (const char* inId, const char* inName) {
        ASSERT_NE (manager.RegisterPreset (std::make_unique<VekPreset> (inId, inName)), nullptr);
    };
    EXPECT_EQ (manager.MakeUniqueName ("Kit_3"), "Kit");
    EXPECT_EQ (manager.MakeUniqueName (""), "New Project_1");
    add ("U_1", "Kit");
    add ("U_2", "My_Kit");
    add ("U_3", "Kit_0");
    add ("U_4", "New Project_1");
    // "Kit" is taken now, so counting goes on from the suffix that was given: 3 + 1 = 4. Once
    // Kit_4 is registered as well, the same request gives Kit_5.
    EXPECT_EQ (manager.MakeUniqueName ("Kit_3"), "Kit_4");
    add ("U_5", "Kit_4");
    EXPECT_EQ (manager.MakeUniqueName ("Kit_3"), "Kit_5");
    // "Kit" after the underscore is not a number, so the whole name is the stem and the first
    // number added is 2. The suffix 0 is not counted as a number either, which is why Kit_0
    // becomes Kit_0_2 below.
    EXPECT_EQ (manager.MakeUniqueName ("My_Kit"), "My_Kit_2");
    EXPECT_EQ (manager.MakeUniqueName ("Kit_0"), "Kit_0_2");
    EXPECT_EQ (manager.MakeUniqueName (""), "New Project_2");
    EXPECT_EQ (manager.MakeUniqueId ("U_9"), "U_9");
    EXPECT_EQ (manager.MakeUniqueId ("U_1"), "U_1_2");
}

TEST_F (LibraryIndex, RegistrationDeletionAndEvents)
{
    auto& manager = Manager();
    RecordingListener listener;
    manager.AddListener (&listener);
    // Added a second time on purpose: the two registrations below must give two events, not four.
    manager.AddListener (&listener);

    CorvanePreset* first = manager.RegisterPreset (std::make_unique<VekPreset> ("U_1", "One"), true, nullptr);
    // Same id as the first record, so this one takes its place in the index. The first is no
    // longer found by its key, but its pointer stays usable.
    CorvanePreset* second = manager.RegisterPreset (std::make_unique<VekPreset> ("U_1", "Two"), true, nullptr);
    EXPECT_EQ (listener.events.size(), 0u) << "never delivered inside the operation";
    manager.DeliverEvents();
    EXPECT_EQ (listener.Count (kPresetEvent_LibraryChanged), 2) << "each listener once";
    EXPECT_EQ (manager.FindPresetByKey ("U_1"), second);
    EXPECT_EQ (manager.GetIds().size(), 1u);
    EXPECT_EQ (first->GetName(), "One") << "the replaced record stays alive";
    // A preset is entered once for each of its 16 instruments, numbered 0 to 15. After the
    // deletion these entries must be gone along with the preset.
    EXPECT_EQ (manager.GetInstrumentEntries().count ({ "U_1", 15 }), 1u);

    second->SetName ("Renamed");
    second->SetAttribute ("Style", "Dub", true);
    manager.DeliverEvents();
    EXPECT_EQ (listener.Count (kPresetEvent_NameChanged), 1);
    EXPECT_EQ (listener.Count (kPresetEvent_AttributeChanged), 1);
    EXPECT_TRUE (manager.IsIndexDirty());

    EXPECT_FALSE (manager.DeletePreset (*second, true)) << "with notify the result is null";
    manager.DeliverEvents();
    EXPECT_EQ (listener.Count (kPresetEvent_PresetDeleted), 1);
    EXPECT_EQ (manager.FindPresetByKey ("U_1"), nullptr);
    EXPECT_EQ (manager.GetInstrumentEntries().count ({ "U_1", 0 }), 0u);
    manager.RemoveListener (&listener);
}

// Covers which attributes are indexed, and for whom: one user preset and one factory preset, each
// with a value on a single instrument, are looked up by preset and by instrument after a rebuild.
TEST_F (LibraryIndex, IndexRulesPerInstrument)
{
    WriteProject (Library(), { "User", "UserKit", "U_u", { { "Style", "Techno" } }, { { 4, { { "Drum", "Clap" } } } } });
    WriteProject (Library(), { "Factory", "FactKit", "F_f", {}, { { 2, { { "Characteristics", "Dark" } } } } });
    auto& manager = Manager();

    // Right after the scan the keys defined after it are not indexed yet.
    juce::StringArray keys;
    manager.GetIndexedKeys (keys);
    EXPECT_FALSE (keys.contains ("Demo"));
    EXPECT_FALSE (keys.contains ("Fact_User"));
    EXPECT_FALSE (keys.contains ("Drum")) << "never listed";

    RecordingListener listener;
    manager.AddListener (&listener);
    manager.RebuildIndex();
    manager.DeliverEvents();
    EXPECT_EQ (manager.FindPresetByKey ("U_u")->GetAttribute ("Bank"), "Default") << "a user preset gets a bank";
    EXPECT_EQ (manager.FindPresetByKey ("F_f")->GetAttribute ("Bank"), "") << "a factory preset does not";
    // The single event comes from the user preset being given its bank; the factory preset is not
    // changed and so reports nothing.
    EXPECT_EQ (listener.Count (kPresetEvent_AttributeChanged), 1);
    keys.clear();
    manager.GetIndexedKeys (keys);
    EXPECT_TRUE (keys.contains ("Fact_User"));

    std::set<juce::String> ids;
    manager.GetPresetsWithValue ("ZelkoByGenreVersion", "NUVO", ids);
    EXPECT_EQ (ids, (std::set<juce::String> { "F_f" })) << "a user preset's edition is not indexed";

    std::set<InstrumentKey> dark;
    manager.GetInstrumentsWithValue ("Characteristics", "Dark", dark);
    // "Dark" was set on instrument 2 alone, yet all 16 instruments of F_f are found. "Drum" holds
    // a single value, so "Clap" below finds just instrument 4 of U_u.
    EXPECT_EQ (dark.size(), 16u) << "a multi-valued instrument value stands for the whole preset";
    std::set<InstrumentKey> clap;
    manager.GetInstrumentsWithValue ("Drum", "Clap", clap);
    EXPECT_EQ (clap, (std::set<InstrumentKey> { { "U_u", 4 } }));

    juce::StringArray values;
    manager.GetAttributeValues ("Style", values);
    EXPECT_TRUE (values.contains ("Techno")) << "the rebuild adds library values to the catalogue";
    values.clear();
    manager.GetAttributeValues ("Generator", values);
    EXPECT_EQ (values, (juce::StringArray { "Analog", "Physical Model", "Sample" }));
    EXPECT_TRUE (manager.IsOrCombinedKey ("Bank"));
    EXPECT_FALSE (manager.IsOrCombinedKey ("Style"));
    EXPECT_TRUE (manager.IsMultiValuedKey ("Characteristics"));
    EXPECT_TRUE (manager.IsPersistentKey ("PresetAuthor")) << "unknown keys are persistent";
    EXPECT_EQ (manager.GetKeyAtPosition (1), "ZelkoByGenreVersion");
    EXPECT_EQ (manager.GetKeyAtPosition (4), "Generator");
    // Positions may have gaps: 1 and 4 hold a key, 3 does not and gives an empty string.
    EXPECT_EQ (manager.GetKeyAtPosition (3), "");
    manager.RemoveListener (&listener);
}

TEST_F (LibraryIndex, NamesAndLabels)
{
    EXPECT_EQ (GetDrumCategoryIndex ("Synth"), 18);
    // An empty category gives 16, which is "Fx", while an unknown one gives 18, the same as
    // "Synth". GetDrumCategoryOfAttribute() below differs: empty text gives 0 there.
    EXPECT_EQ (GetDrumCategoryIndex (""), 16);
    EXPECT_EQ (GetDrumCategoryIndex ("Cowbell"), 18);
    EXPECT_EQ (GetDrumCategoryName (14), "Perc");
    EXPECT_EQ (GetDrumCategoryName (16), "Fx");
    // The factory kit stores the category's text, older projects its number.
    EXPECT_EQ (GetDrumCategoryOfAttribute ("Closed Hi-Hat"), 3);
    EXPECT_EQ (GetDrumCategoryOfAttribute (" 2 "), 2);
    EXPECT_EQ (GetDrumCategoryOfAttribute (""), 0);

    const std::pair<const char*, const char*> labels[] = {
        { "LPF CUTOFF", "LPF Cutoff" }, { "env amount", "Env Amount" }, { "a ", "A " }, { "", "" },
    };
    for (const auto& [in, out] : labels)
        EXPECT_EQ (TitleCaseLabel (in), out) << in;

    VekPreset kit ("U_1", "Kit");
    kit.SetInstrumentAttribute (2, "AssignParameter_0", "TONE DECAY");
    // Stands in for the lookup of parameter names. Its capitals show that the result is put
    // through the title casing too: "PARAM 347" comes back as "Param 347".
    auto names = [] (int inId) { return juce::String ("PARAM ") + juce::String (inId); };
    EXPECT_EQ (VekPresetManager::GetAssignKnobName (7, 2, &kit, names), "Parameter 2");
    // Knob 6 reads AssignParameter_0 of the given instrument, here 2. Knob 7 above has no text
    // stored in this kit and falls back to a numbered name.
    EXPECT_EQ (VekPresetManager::GetAssignKnobName (6, 2, &kit, names), "Tone Decay");
    EXPECT_EQ (VekPresetManager::GetAssignKnobName (12, 1, &kit, names), "Param 347");
    EXPECT_EQ (VekPresetManager::GetAssignKnobName (24, 0, &kit, names), "Param 527");
    EXPECT_EQ (VekPresetManager::GetAssignKnobName (38, 0, &kit, names), "Velocity");
    EXPECT_EQ (VekPresetManager::GetAssignKnobName (39, 0, &kit, names), "");
    EXPECT_EQ (VekPresetManager::MakeFxPresetNumKey (3, 1), "Track_3_FX_1_PresetNum");

    // Slashes, backslashes and the leading dots are dropped, so a path becomes one plain file
    // name. Empty text gets a fixed name, since a file cannot have none.
    EXPECT_EQ (MakeSafeFileName ("../../etc/passwd"), "etcpasswd");
    EXPECT_EQ (MakeSafeFileName ("..\\x"), "x");
    EXPECT_EQ (MakeSafeFileName (""), "Untitled");
}

TEST_F (LibraryIndex, NewCopyAndMoveKeepFilesApart)
{
    WriteProject (Library(), { "Factory", "Kit A", "F_a" }, "factory body");
    auto& manager = Manager();
    TextChunks chunks;
    CorvanePreset* factory = manager.FindPresetByKey ("F_a");
    ASSERT_NE (factory, nullptr);

    // An empty name means that the source's own name is made unique: "Kit A" is in use, so the
    // copy becomes "Kit A_2". chunks is still empty here, so the body checked below can only come
    // from the factory project's file.
    CorvanePreset* copy = manager.CopyPresetAs (chunks, *factory, true, "");
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->GetName(), "Kit A_2") << "the factory record holds the name";
    EXPECT_TRUE (copy->IsUserPreset());
    EXPECT_TRUE (copy->GetFile().isAChildOf (Library().getChildFile ("User")));
    // The copy's file is a whole project: its body reads back.
    TextChunks reader;
    VekPreset check (nullptr, copy->GetFile(), "VekProject");
    ASSERT_TRUE (check.Load (&reader, nullptr));
    EXPECT_EQ (reader.project, "factory body");
    EXPECT_EQ (check.GetId(), copy->GetId());
    EXPECT_EQ (check.GetAttribute ("Fact_User"), "User");

    CorvanePreset* fresh = manager.NewPreset (chunks, "");
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (fresh->GetName(), "New Project_1");
    EXPECT_NE (fresh->GetId(), copy->GetId());

    // Moving a project moves its own folder only; a neighbour stays.
    auto* user = dynamic_cast<VekPreset*> (copy);
    const juce::File neighbour = Library().getChildFile ("User/keep.txt");
    neighbour.replaceWithText ("mine");
    // Fetched before the move, because the record's file and folder point to the new place
    // afterwards.
    const juce::File oldFolder = user->GetFolder();
    ASSERT_TRUE (user->MoveProjectToFactory());
    EXPECT_FALSE (oldFolder.exists());
    EXPECT_TRUE (neighbour.existsAsFile());
    EXPECT_TRUE (user->GetFile().existsAsFile());
    EXPECT_TRUE (user->GetFile().isAChildOf (Library().getChildFile ("Factory")));
    // Read from the moved file itself, which shows that the new Fact_User value was written to
    // disk and not just set on the record.
    VekPreset moved (nullptr, user->GetFile(), "VekProject");
    moved.ReadHeader();
    EXPECT_EQ (moved.GetAttribute ("Fact_User"), "Factory");

    // A target that exists already refuses the move and changes nothing.
    WriteProject (Library(), { "User", user->GetName(), "U_block" });
    // The blocking project was written after the last scan, so the index has not read it; the move
    // has to notice the folder on disk. The record must keep this path and its Factory attribute.
    const juce::File placed = user->GetFile();
    EXPECT_FALSE (user->MoveProjectToUser());
    EXPECT_EQ (user->GetFile(), placed);
    EXPECT_TRUE (placed.existsAsFile());
    EXPECT_EQ (user->GetAttribute ("Fact_User"), "Factory");
}

// Old projects name their samples by relative paths with backslashes. A path is resolved against
// the project's folder or the library's root, and one that leads out of the library gives an empty
// string.
TEST_F (LibraryIndex, LegacySampleLookupsStayInTheLibrary)
{
    auto& manager = Manager();
    const juce::File library = Library();
    VekPreset old ("U_old", "Old");
    old.SetAttribute ("Fact_User", "User");
    old.SetInstrumentAttribute (0, "SAMPLE_PACKED_0", "True");
    // Packed as "True", so the path starts at the project's own folder, User/Old. With
    // SAMPLE_IN_LIB it starts at the library's root, as Models/Marimba does below.
    old.SetInstrumentAttribute (0, "SAMPLE_PATH_0", "Kick\\kick.wav");
    old.SetInstrumentAttribute (0, "SAMPLE_PACKED_1", "SAMPLE_IN_LIB");
    old.SetInstrumentAttribute (0, "SAMPLE_PATH_1", "..\\..\\etc\\passwd");
    old.SetInstrumentAttribute (0, "SAMPLE_PATH_2", "/etc/passwd");
    old.SetInstrumentAttribute (1, "SAMPLE_PACKED", "SAMPLE_IN_LIB");
    old.SetInstrumentAttribute (1, "ROOT_PATH", "Models\\Marimba");

    EXPECT_EQ (juce::File (manager.GetLegacySamplePath (old, 0, 0)), library.getChildFile ("User/Old/Kick/kick.wav"));
    EXPECT_EQ (manager.GetLegacySamplePath (old, 0, 1), "") << "climbs out of the library";
    EXPECT_EQ (manager.GetLegacySamplePath (old, 0, 2), "") << "absolute, elsewhere";
    EXPECT_EQ (manager.GetLegacySamplePath (old, 0, 3), "") << "names nothing";
    // The slot -1 selects the keys without a number, ROOT_PATH and SAMPLE_PACKED, in place of
    // SAMPLE_PATH_0 and its like.
    EXPECT_EQ (juce::File (manager.GetLegacySamplePath (old, 1, -1)), library.getChildFile ("Models/Marimba"));

    const juce::File folder = library.getChildFile ("Layers");
    folder.createDirectory();
    folder.getChildFile ("snare_002_x_001_velo_003.wav").replaceWithText ("1");
    folder.getChildFile ("snare_velo_004_x_002_y_001.wav").replaceWithText ("2");
    // The arguments count from 0 and the numbers in the file names from 1: 1, 0, 2 looks for 002,
    // 001 and velo_003. The velocity may stand at the end of the name or before the other two
    // numbers, as in the second file, found with 1, 0, 3.
    EXPECT_EQ (VekPresetManager::FindVelocityLayerFile (folder, 1, 0, 2).getFileName(), "snare_002_x_001_velo_003.wav");
    EXPECT_EQ (VekPresetManager::FindVelocityLayerFile (folder, 1, 0, 3).getFileName(), "snare_velo_004_x_002_y_001.wav");
    EXPECT_EQ (VekPresetManager::FindVelocityLayerFile (folder, 5, 5, 5), juce::File());
    // A folder that does not exist gives the same empty File as a folder without a match, so a
    // caller needs one check for both.
    EXPECT_EQ (VekPresetManager::FindVelocityLayerFile (library.getChildFile ("none"), 1, 0, 2), juce::File());
}
