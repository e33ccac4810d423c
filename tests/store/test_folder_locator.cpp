/*
 * Checks how one shared locator object finds the settings, resources, temp and library folders,
 * and how a missing library is settled with the user. The library path comes from LIB_PATH in
 * registry.prefs and is then cached; SetLibraryFolder stores a new path and drops the cache.
 * LocateLibraryFolder asks through scripted dialogs, whose answers must be queued before the call,
 * and reports a folder and a flag to its callback. The last test covers the properties-file opener
 * with which the other tests reach the registry.
 */
#include "store/corvane_find_folder.h"
#include "store/settings_file.h"

#include "store/scoped_test_folders.h"

#include "platform/dialogs/scripted_dialog_service.h"

#include "stalling_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace CORVANE_ZELKO_NUVO;
namespace fs = std::filesystem;

namespace {

// The locator is a process-wide instance, so it is deleted on both sides of each test; otherwise a
// cached library path or an earlier cancel would leak into the next one.
class FolderLocator : public ::testing::Test
{
protected:
    // The folders member is already constructed when this runs, so the locator a test creates
    // later finds the test's own folders.
    void SetUp() override { CorvaneFindFolder::DeleteInstance(); }
    // Runs before the folders member is destroyed, so the locator can still remove its temp folder
    // from a tree that exists.
    void TearDown() override { CorvaneFindFolder::DeleteInstance(); }

    static fs::path PathOf (const juce::File& inFile) { return inFile.getFullPathName().toStdString(); }

    // Writes LIB_PATH straight to a file without telling the locator, which lets a test tell a
    // cached path from a freshly read one. A failed ASSERT here leaves just this helper; the
    // calling test goes on.
    static void WriteRegistry (const fs::path& inFile, const std::string& inLibraryPath)
    {
        auto registry = OpenSettingsPropertiesFile (juce::File (inFile.string()));
        registry->setValue ("LIB_PATH", juce::String (inLibraryPath));
        ASSERT_TRUE (registry->save());
    }

    ScopedTestFolders folders;
};

} // namespace

TEST_F (FolderLocator, SettingsFilesLiveInTheSettingsFolder)
{
    CorvaneFindFolder* locator = CorvaneFindFolder::GetInstance();
    ASSERT_NE (locator, nullptr);
    // Creating again while an instance exists hands back that instance.
    EXPECT_EQ (CorvaneFindFolder::CreateInstance(), locator);
    EXPECT_EQ (CorvaneFindFolder::GetInstance(), locator);

    const fs::path s = folders.settings();
    EXPECT_EQ (PathOf (locator->GetSettingsFolder()), s);
    // The Fx subfolder is on disk by now, although the test never made it.
    EXPECT_TRUE (fs::is_directory (s / "Fx"));

    const std::pair<juce::File, fs::path> files[] = {
        { locator->GetStandaloneSettingsFile(), s / "standalone.prefs" },
        { locator->GetLastPresetFile(), s / "last_preset.prefs" },
        { locator->GetLastControllerFile(), s / "last_controller.prefs" },
        { locator->GetSampleBrowserFile(), s / "sample_browser.prefs" },
        { locator->GetPluginSettingsFile(), s / "plugin.prefs" },
        { locator->GetMidiMappingFile(), s / "midi.prefs" },
        { locator->GetPresetEditFile(), s / "preset_edit.prefs" },
        { locator->GetLibraryPathSettingsFile(), s / "library_path.prefs" },
        { locator->GetRegistryFile(), s / "registry.prefs" },
        { locator->GetFxPresetFile(), s / "Fx" / "presets.fx" },
    };
    for (const auto& [file, expected] : files)
        EXPECT_EQ (PathOf (file), expected);

    EXPECT_EQ (PathOf (locator->GetResourcesFolder()), folders.resources());

    // The locator reads and writes none of the settings files itself.
    CorvaneFindFolder::DeleteInstance();
    // The locator is deleted first, so a file written during its destruction would be caught as
    // well.
    EXPECT_FALSE (fs::exists (s / "library_path.prefs"));
    EXPECT_FALSE (fs::exists (s / "standalone.prefs"));
    EXPECT_FALSE (fs::exists (s / "registry.prefs"));
}

TEST_F (FolderLocator, TempFolderIsPrivateAndGoesWithTheLocator)
{
    const fs::path first = PathOf (CorvaneFindFolder::GetInstance()->GetTempFolder());
    EXPECT_EQ (first.parent_path(), folders.tempRoot());
    ASSERT_TRUE (fs::is_directory (first));
    EXPECT_EQ (PathOf (CorvaneFindFolder::GetInstance()->GetTempFolder()), first);
    // A file inside the folder means that removal has to delete contents too, not just an empty
    // directory.
    std::ofstream (first / "snapshot.dat") << "x";

    CorvaneFindFolder::DeleteInstance();
    EXPECT_FALSE (fs::exists (first));

    // A locator made after the last one went away starts with a fresh folder.
    const fs::path second = PathOf (CorvaneFindFolder::GetInstance()->GetTempFolder());
    EXPECT_TRUE (fs::is_directory (second));
    // The first name is free again by now, yet the new locator must not reuse it.
    EXPECT_NE (second, first);
}

TEST_F (FolderLocator, LibraryFolderComesFromLibPathElseTheDefault)
{
    CorvaneFindFolder* locator = CorvaneFindFolder::GetInstance();

    // No LIB_PATH: the default, returned even while it is missing.
    EXPECT_EQ (PathOf (locator->GetLibraryFolder()), folders.library());
    EXPECT_FALSE (fs::exists (folders.library())) << "the locator never makes the library folder";

    // Cached: a value written behind its back is not seen ...
    const fs::path chosen = folders.root / "My Library";
    // The folder really exists and would be a valid answer, so getting the default below can come
    // from the cache alone.
    fs::create_directories (chosen);
    WriteRegistry (folders.settings() / "registry.prefs", chosen.string());
    EXPECT_EQ (PathOf (locator->GetLibraryFolder()), folders.library());

    // ... until SetLibraryFolder stores a value and clears the cache.
    const fs::path other = folders.root / "Other Library";
    // This folder is not created, and it is still returned below: a missing folder does not make
    // the locator fall back to the default.
    locator->SetLibraryFolder (juce::String (other.string()));
    EXPECT_EQ (PathOf (locator->GetLibraryFolder()), other);
    // Opened afresh from disk, which shows the value was saved and not merely kept in memory.
    auto registry = OpenSettingsPropertiesFile (juce::File (folders.settings().string()).getChildFile ("registry.prefs"));
    EXPECT_EQ (registry->getValue ("LIB_PATH"), juce::String (other.string()));

    // The value outlives the locator.
    CorvaneFindFolder::DeleteInstance();
    // A new locator starts with an empty cache, so this path can come from the registry file
    // alone.
    EXPECT_EQ (PathOf (CorvaneFindFolder::GetInstance()->GetLibraryFolder()), other);
}

TEST_F (FolderLocator, UnusableLibPathFallsBackToTheDefault)
{
    // An empty, a relative and a blank value: none of them is an absolute path.
    for (const char* value : { "", "relative/folder", "   " })
    {
        SCOPED_TRACE (value);
        // The library path is cached per instance, so without a new locator the second and third
        // values would never be read.
        CorvaneFindFolder::DeleteInstance();
        // The registry is written before this round's locator exists, so the test makes sure of
        // the folder itself.
        fs::create_directories (folders.settings());
        WriteRegistry (folders.settings() / "registry.prefs", value);
        EXPECT_EQ (PathOf (CorvaneFindFolder::GetInstance()->GetLibraryFolder()), folders.library());
    }
}

TEST_F (FolderLocator, AMissingLibraryIsAskedForUntilItIsFoundOrTheUserCancels)
{
    using Kind = ScriptedDialogService::Kind;
    ScriptedDialogService dialogs;
    CorvaneFindFolder* locator = CorvaneFindFolder::GetInstance();
    // One entry per finished locate call. The flag is true when the dialogs ended with a usable
    // folder, and false after a cancel or when nothing had to be asked.
    std::vector<std::pair<fs::path, bool>> done;
    auto locate = [&] { locator->LocateLibraryFolder ([&] (const juce::File& f, bool c) { done.emplace_back (PathOf (f), c); }); };
    const juce::String question = juce::String ("Can not find Zelko Nuvo Library folder:\n") + folders.library().string();

    // "Locate", then the chooser closed without a choice: the same question
    // again; "Cancel" keeps the missing default.
    dialogs.QueueAnswer (true);
    dialogs.QueueAnswer (false);
    locate();
    const auto& asked = dialogs.GetRequests();
    // Question, chooser, question again: closing the chooser does not count as a cancel.
    ASSERT_EQ (asked.size(), 3u);
    EXPECT_EQ (asked[0].kind, Kind::question);
    EXPECT_EQ (asked[0].icon, DialogIcon::none);
    EXPECT_EQ (asked[0].title, "Error");
    EXPECT_EQ (asked[0].message, question);
    EXPECT_EQ (asked[0].okText, "Locate");
    EXPECT_EQ (asked[0].cancelText, "Cancel");
    EXPECT_EQ (asked[1].kind, Kind::folder);
    EXPECT_EQ (asked[1].title, "Please select your Zelko Nuvo Library Folder");
    EXPECT_EQ (asked[2].message, question);
    ASSERT_EQ (done.size(), 1u);
    EXPECT_EQ (done[0], std::make_pair (folders.library(), false));

    // After a cancel nothing asks again, until another folder is set.
    locate();
    EXPECT_EQ (dialogs.GetRequests().size(), 3u);
    // The callback still runs when no question is shown, so a caller waiting for it is not left
    // hanging.
    EXPECT_EQ (done.size(), 2u);
    const fs::path gone = folders.root / "Gone Library";
    // Setting a folder also lifts the earlier cancel, so the next locate call may ask again.
    locator->SetLibraryFolder (juce::String (gone.string()));

    // A chosen folder that is missing is stored at once and asked about
    // again; an existing one ends the question.
    const fs::path found = folders.root / "Found Library";
    fs::create_directories (found);
    dialogs.QueueAnswer (true);
    dialogs.QueueFile (juce::File (juce::String ((folders.root / "Also Gone").string())));
    dialogs.QueueAnswer (true);
    dialogs.QueueFile (juce::File (juce::String (found.string())));
    locate();
    // Three requests from before plus two rounds of question and chooser: 3 + 2 * 2 = 7. Indexes 3
    // and 5 are the two questions, each naming the folder that was missing at that moment.
    ASSERT_EQ (dialogs.GetRequests().size(), 7u);
    EXPECT_EQ (dialogs.GetRequests()[3].message, juce::String ("Can not find Zelko Nuvo Library folder:\n") + gone.string());
    EXPECT_EQ (dialogs.GetRequests()[5].message,
               juce::String ("Can not find Zelko Nuvo Library folder:\n") + (folders.root / "Also Gone").string());
    // Both rounds belong to one locate call, so the callback fires once, with the final folder.
    ASSERT_EQ (done.size(), 3u);
    EXPECT_EQ (done[2], std::make_pair (found, true));
    EXPECT_EQ (PathOf (locator->GetLibraryFolder()), found);
    auto registry = OpenSettingsPropertiesFile (juce::File (folders.settings().string()).getChildFile ("registry.prefs"));
    EXPECT_EQ (registry->getValue ("LIB_PATH"), juce::String (found.string()));

    // An existing library asks nothing.
    locate();
    EXPECT_EQ (dialogs.GetRequests().size(), 7u);
    // The same folder as before but with false, since no dialog was needed this time.
    EXPECT_EQ (done.back(), std::make_pair (found, false));
}

TEST_F (FolderLocator, AMissingLibraryIsOfferedTheFactoryLibraryShippedInTheResources)
{
    using Kind = ScriptedDialogService::Kind;
    // A factory library beside the binary: its start-up list and a project.
    const fs::path shipped = folders.resources() / "Factory Library";
    // The library gets a file at its top and one two folders down, so the install check at the end
    // covers nested folders too.
    fs::create_directories (shipped / "Factory" / "Init Kit");
    std::ofstream (shipped / "prefered_preset_0.prefs") << "start";
    std::ofstream (shipped / "Factory" / "Init Kit" / "Init Kit.dat") << "kit";
    ScriptedDialogService dialogs;
    CorvaneFindFolder* locator = CorvaneFindFolder::GetInstance();
    EXPECT_EQ (PathOf (locator->GetShippedFactoryLibrary()), shipped);
    std::vector<std::pair<fs::path, bool>> done;
    auto locate = [&] { locator->LocateLibraryFolder ([&] (const juce::File& f, bool c) { done.emplace_back (PathOf (f), c); }); };

    // "Cancel": nothing is copied, and nothing asks again.
    dialogs.QueueChoice (3);
    locate();
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    const auto& offer = dialogs.GetRequests()[0];
    EXPECT_EQ (offer.kind, Kind::choice);
    EXPECT_EQ (offer.title, "Error");
    // Compared by its beginning, because the offer's text may go on after the path.
    EXPECT_TRUE (offer.message.startsWith (juce::String ("Can not find Zelko Nuvo Library folder:\n") + folders.library().string()));
    EXPECT_EQ (offer.buttons, juce::StringArray ({ "Install Factory Library", "Locate", "Cancel" }));
    EXPECT_FALSE (fs::exists (folders.library()));
    ASSERT_EQ (done.size(), 1u);
    EXPECT_EQ (done[0], std::make_pair (folders.library(), false));
    locate();
    EXPECT_EQ (dialogs.GetRequests().size(), 1u);

    // "Locate" leads to the folder chooser as the plain question does.
    const fs::path gone = folders.root / "Gone Library";
    // The cancel above silenced the question; setting another missing folder brings it back.
    locator->SetLibraryFolder (juce::String (gone.string()));
    const fs::path found = folders.root / "Found Library";
    fs::create_directories (found);
    dialogs.QueueChoice (2);
    dialogs.QueueFile (juce::File (juce::String (found.string())));
    locate();
    // One request so far, plus the offer and the chooser.
    ASSERT_EQ (dialogs.GetRequests().size(), 3u);
    EXPECT_EQ (dialogs.GetRequests()[2].kind, Kind::folder);
    EXPECT_EQ (done.back(), std::make_pair (found, true));
    EXPECT_TRUE (fs::is_empty (found)) << "nothing copied into a chosen folder";

    // "Install Factory Library": the missing folder is made and filled.
    locator->SetLibraryFolder (juce::String (gone.string()));
    dialogs.QueueChoice (1);
    locate();
    // One more request and no chooser: installing goes straight to the folder that was set.
    EXPECT_EQ (dialogs.GetRequests().size(), 4u);
    // True even though the path is the one already set: the flag tells that the dialogs produced a
    // usable library, not that the path changed.
    EXPECT_EQ (done.back(), std::make_pair (gone, true));
    EXPECT_TRUE (fs::exists (gone / "prefered_preset_0.prefs"));
    EXPECT_TRUE (fs::exists (gone / "Factory" / "Init Kit" / "Init Kit.dat"));
}

TEST_F (FolderLocator, ALibraryFolderThatDoesNotAnswerIsWaitedForOnceAndThenAskedFor)
{
    // The folder is there, but its mount holds every stat in the kernel.
    fs::create_directories (folders.library());
    // A factory library is shipped: it is not offered for a folder that may well hold one.
    fs::create_directories (folders.resources() / "Factory Library");
    std::ofstream (folders.resources() / "Factory Library" / "prefered_preset_0.prefs") << "start";
    // From here on, looking at the library folder blocks until Release is called.
    StallingFileSystem system (folders.library().string());
    ScriptedDialogService dialogs;

    // The first look gives up after the walk's limit and returns the folder.
    CorvaneFindFolder* locator = CorvaneFindFolder::GetInstance();
    // The call must come back although the look never finished, and it returns the configured
    // folder without knowing whether it exists.
    EXPECT_EQ (PathOf (locator->GetLibraryFolder()), folders.library());
    EXPECT_EQ (system.StalledCalls(), 1);
    // The walk that was given up is still blocked in the background and is counted as stuck until
    // the folder answers.
    EXPECT_EQ (CountStuckLibraryWalks(), 1);

    // The question comes at once (no second wait) and says why.
    std::vector<std::pair<fs::path, bool>> done;
    auto locate = [&] { locator->LocateLibraryFolder ([&] (const juce::File& f, bool c) { done.emplace_back (PathOf (f), c); }); };
    // A yes/no answer is queued and not a choice: with the factory library held back, the plain
    // question appears instead of the three-button offer.
    dialogs.QueueAnswer (false);
    locate();
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    EXPECT_EQ (dialogs.GetRequests()[0].kind, ScriptedDialogService::Kind::question);
    EXPECT_EQ (dialogs.GetRequests()[0].message,
               juce::String ("Can not find Zelko Nuvo Library folder:\n") + folders.library().string()
                   + "\n\nThe folder does not answer: the drive it is on may be unreachable.");
    // Still one stalled call, so locate used the remembered result and did not touch the folder
    // again.
    EXPECT_EQ (system.StalledCalls(), 1);
    ASSERT_EQ (done.size(), 1u);
    EXPECT_EQ (done[0], std::make_pair (folders.library(), false));
    EXPECT_TRUE (fs::is_empty (folders.library())) << "nothing installed into it";

    // Once it answers again, setting it asks nothing.
    system.Release();
    StallingFileSystem::WaitForStuckWalks();
    // The path is unchanged, but setting it clears the cached result, so the folder is looked at
    // anew.
    locator->SetLibraryFolder (juce::String (folders.library().string()));
    locate();
    EXPECT_EQ (dialogs.GetRequests().size(), 1u);
    EXPECT_EQ (done.back(), std::make_pair (folders.library(), false));
}

TEST_F (FolderLocator, DialogLookAndFeelIsBorrowed)
{
    CorvaneFindFolder* locator = CorvaneFindFolder::GetInstance();
    EXPECT_EQ (locator->GetDialogLookAndFeel(), nullptr);
    // Not a real LookAndFeel, just a recognisable address. It works because the pointer is stored
    // and compared but not used; a locator that called into it or deleted it would break here.
    auto* marker = reinterpret_cast<juce::LookAndFeel*> (&folders);
    locator->SetDialogLookAndFeel (marker);
    EXPECT_EQ (locator->GetDialogLookAndFeel(), marker);
    // Cleared before TearDown, so the locator is not destroyed while it still holds the fake
    // pointer.
    locator->SetDialogLookAndFeel (nullptr);
    EXPECT_EQ (locator->GetDialogLookAndFeel(), nullptr);
}

TEST_F (FolderLocator, SettingsPropertiesFilesAreXmlAndSavedOnlyWhenAsked)
{
    const fs::path file = folders.settings() / "last_controller.prefs";
    {
        // A bare name is resolved inside the settings folder; the overload taking a juce::File,
        // used further down, opens the given path instead.
        auto properties = OpenSettingsPropertiesFile ("last_controller.prefs");
        ASSERT_NE (properties, nullptr);
        EXPECT_EQ (properties->getFile().getFullPathName().toStdString(), file.string());
        EXPECT_EQ (properties->getIntValue ("last_controller", 0), 0);

        properties->setValue ("last_controller", 1);
        // Setting a value changes the object in memory; the file appears with saveIfNeeded.
        EXPECT_FALSE (fs::exists (file)) << "no save before the owner asks";
        ASSERT_TRUE (properties->saveIfNeeded());
        ASSERT_TRUE (fs::exists (file));
    }

    auto xml = juce::parseXML (juce::File (file.string()));
    ASSERT_NE (xml, nullptr) << "stored as XML";
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));

    // The first object is gone by the end of its block, so this 1 is read from disk. The fallback
    // of 0 would show a lost value.
    auto reopened = OpenSettingsPropertiesFile (juce::File (file.string()));
    EXPECT_EQ (reopened->getIntValue ("last_controller", 0), 1);

    // Null is the answer for an empty name, for the parent folder and for names containing a path,
    // so a name cannot lead out of the settings folder or into a subfolder.
    for (const char* bad : { "", "..", "../escape.prefs", "sub/file.prefs" })
        EXPECT_EQ (OpenSettingsPropertiesFile (juce::String (bad)), nullptr) << bad;
}
