/*
 * Checks how presets are registered, looked up, copied or borrowed, locked and given attributes,
 * and which values a project's parameters refuse. Most tests create the one manager of the
 * process, register a preset with it and attach filter managers, which look presets up through it
 * and hold a current one. The manager and the folder locator are shared by the whole process, so
 * the fixture deletes both after each test and the next one starts without them. The lock test
 * needs a second thread, because the lock is re-entrant for the thread that holds it.
 */
#include "store/store.h"

#include "store/scoped_test_folders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace CORVANE_ZELKO_NUVO;

namespace {

class Presets : public ::testing::Test
{
protected:
    // Runs before the fixture's own members are destroyed, so both single instances are gone by
    // the time folders is.
    void TearDown() override
    {
        // The manager goes first because it keeps a pointer to the folder locator, which
        // GetFolderLocator hands out.
        VekPresetManager::DeleteInstance();
        CorvaneFindFolder::DeleteInstance();
    }

    ScopedTestFolders folders;
};

// Answers what LockPresets returns on a thread that does not hold the lock. The thread ends
// without leaving a lock it took, so this is for calls that are expected to fail.
bool TryLockOnAnotherThread (VekPresetFilterManager& inFilter, bool inLock)
{
    bool result = false;
    std::thread other ([&] { result = inFilter.LockPresets (inLock); });
    // The join makes the result readable without further locking. It also means that a LockPresets
    // that waited would hang here whenever the caller holds the lock.
    other.join();
    return result;
}

} // namespace

TEST_F (Presets, PresetManagerIsOnePerProcess)
{
    // Asking for the instance does not create it; CreateInstance has to come first.
    EXPECT_EQ (VekPresetManager::GetInstance(), nullptr);
    VekPresetManager* manager = VekPresetManager::CreateInstance (CorvaneFindFolder::GetInstance());
    ASSERT_NE (manager, nullptr);
    EXPECT_EQ (VekPresetManager::CreateInstance (nullptr), manager) << "an existing instance is left alone";
    EXPECT_EQ (VekPresetManager::GetInstance(), manager);
    // The second creation passed a null locator. The first one is still in place, so the argument
    // was ignored as well.
    EXPECT_EQ (manager->GetFolderLocator(), CorvaneFindFolder::GetInstance());
    VekPresetManager::DeleteInstance();
    EXPECT_EQ (VekPresetManager::GetInstance(), nullptr);
}

TEST_F (Presets, LookupsAndTheNewProjectPreset)
{
    VekPresetManager* manager = VekPresetManager::CreateInstance (CorvaneFindFolder::GetInstance());
    CorvanePreset* kit = manager->RegisterPreset (std::make_unique<VekPreset> ("U_7", "Kit"));
    ASSERT_NE (kit, nullptr);
    // A refused registration answers null. The three cases are an id already taken, an empty id,
    // and the id of the new project preset, which is refused even though nobody has asked for that
    // preset yet.
    EXPECT_EQ (manager->RegisterPreset (std::make_unique<VekPreset> ("U_7", "Again")), nullptr);
    EXPECT_EQ (manager->RegisterPreset (std::make_unique<VekPreset> ("", "No id")), nullptr);
    EXPECT_EQ (manager->RegisterPreset (std::make_unique<VekPreset> ("New Project", "Clash")), nullptr);

    CorvanePreset* newProject = manager->GetNewProjectPreset();
    ASSERT_NE (newProject, nullptr);
    EXPECT_EQ (newProject->GetId(), "New Project");
    EXPECT_EQ (newProject->GetName(), "New Project");
    EXPECT_NE (dynamic_cast<VekPreset*> (newProject), nullptr);
    EXPECT_FALSE (newProject->IsUserPreset());
    EXPECT_EQ (manager->GetInitialPreset (nullptr), newProject);

    EXPECT_EQ (manager->FindPresetById ("U_7"), kit);
    // The manager falls back to the new project preset for an unknown id. The filter manager below
    // answers null for the same id, so callers can't swap one lookup for the other.
    EXPECT_EQ (manager->FindPresetById ("U_missing"), newProject);

    VekPresetFilterManager filter;
    EXPECT_EQ (filter.FindPreset ("U_7"), nullptr) << "not attached";
    EXPECT_EQ (filter.GetCurrentOrDefaultPreset(), nullptr);
    VekPresetChunkManager chunks (nullptr);
    // No preset is passed, so the filter has no current one and GetCurrentOrDefaultPreset ends at
    // the new project preset.
    filter.Attach (&chunks, manager, kFilterManagerMode_MAIN);
    EXPECT_EQ (filter.FindPreset ("U_7"), kit);
    EXPECT_EQ (filter.FindPreset ("U_missing"), nullptr) << "a stored key whose preset is gone finds nothing";
    EXPECT_EQ (filter.FindPreset ("New Project"), newProject);
    EXPECT_EQ (filter.GetCurrentOrDefaultPreset(), newProject);
}

TEST_F (Presets, MainModeOwnsACopyOtherModesBorrow)
{
    VekPresetManager* manager = VekPresetManager::CreateInstance (CorvaneFindFolder::GetInstance());
    CorvanePreset* kit = manager->RegisterPreset (std::make_unique<VekPreset> ("U_7", "Kit"));
    VekPresetChunkManager chunks (nullptr);

    VekPresetFilterManager main;
    main.Attach (&chunks, manager, kFilterManagerMode_MAIN, kit);
    EXPECT_EQ (main.GetMode(), kFilterManagerMode_MAIN);
    ASSERT_NE (main.GetCurrentPreset(), nullptr);
    // A different pointer with the same id shows that the main mode cloned the preset it was
    // given.
    EXPECT_NE (main.GetCurrentPreset(), kit);
    EXPECT_EQ (main.GetCurrentPreset()->GetId(), "U_7");

    // Renaming the copy leaves the library's record alone.
    main.GetCurrentPreset()->SetName ("Edited");
    EXPECT_EQ (kit->GetName(), "Kit");

    // Setting the current copy again changes nothing; null clears it.
    CorvanePreset* copy = main.GetCurrentPreset();
    // The pointer passed in is the one the filter owns. Cloning it or deleting it first would
    // change or invalidate the current preset, so the same pointer must come back.
    main.SetCurrentPreset (copy);
    EXPECT_EQ (main.GetCurrentPreset(), copy);
    main.SetCurrentPreset (nullptr);
    EXPECT_EQ (main.GetCurrentPreset(), nullptr);

    VekPresetFilterManager browser;
    browser.Attach (&chunks, manager, kFilterManagerMode_BROWSER, kit);
    // The browser mode keeps the library's own pointer, so a rename made through it would reach
    // the registered preset.
    EXPECT_EQ (browser.GetCurrentPreset(), kit);
}

TEST_F (Presets, LockPresetsTriesWithoutWaiting)
{
    VekPresetFilterManager filter;

    EXPECT_FALSE (filter.LockPresets (false)) << "nothing to leave";
    ASSERT_TRUE (filter.LockPresets (true));
    // Each successful take has to be matched by a leave: two takes here, two leaves below, and a
    // third leave answers false.
    ASSERT_TRUE (filter.LockPresets (true)) << "re-entrant for its owner";

    EXPECT_FALSE (TryLockOnAnotherThread (filter, true));
    EXPECT_FALSE (TryLockOnAnotherThread (filter, false)) << "another thread cannot leave our lock";

    EXPECT_TRUE (filter.LockPresets (false));
    EXPECT_FALSE (TryLockOnAnotherThread (filter, true)) << "still held once";
    EXPECT_TRUE (filter.LockPresets (false));
    EXPECT_FALSE (filter.LockPresets (false));

    // Free again: another thread takes and leaves it.
    std::thread other ([&] {
        // Taking and leaving happen on the same thread, since a thread that does not hold the lock
        // is refused when it tries to leave it.
        EXPECT_TRUE (filter.LockPresets (true));
        EXPECT_TRUE (filter.LockPresets (false));
    });
    other.join();
}

TEST_F (Presets, AttributesAndInstrumentAttributes)
{
    VekPreset preset ("U_1", "Kit");
    // The preset's name is Kit, but a name is not an attribute: an unknown key gives an empty
    // string.
    EXPECT_EQ (preset.GetAttribute ("Kit"), "");
    preset.AddAttribute ("Style", "House");
    // Adding a key that exists keeps the first value, so House stays. SetAttribute is the call
    // that replaces it.
    preset.AddAttribute ("Style", "Techno");
    EXPECT_EQ (preset.GetAttribute ("Style"), "House");
    preset.SetAttribute ("Style", "Dub");
    EXPECT_EQ (preset.GetAttribute ("Style"), "Dub");
    // The user mark is an ordinary attribute, and IsUserPreset follows it.
    preset.SetAttribute ("Fact_User", "User");
    EXPECT_TRUE (preset.IsUserPreset());

    EXPECT_TRUE (preset.SetInstrumentAttribute (0, "Generator", "Sample"));
    // Slots run from 0 to 15. The loop below tries the neighbours on both sides, -1 and 16, and
    // one far off.
    EXPECT_TRUE (preset.SetInstrumentAttribute (15, "Drum", "3"));
    EXPECT_EQ (preset.GetInstrumentAttribute (0, "Generator"), "Sample");
    EXPECT_EQ (preset.GetInstrumentAttribute (15, "Drum"), "3");
    EXPECT_EQ (preset.GetInstrumentAttribute (1, "Generator"), "");
    for (int slot : { -1, 16, 1000 })
    {
        EXPECT_FALSE (preset.SetInstrumentAttribute (slot, "Drum", "1"));
        EXPECT_EQ (preset.GetInstrumentAttribute (slot, "Drum"), "");
    }

    auto clone = preset.Clone();
    auto* vekClone = dynamic_cast<VekPreset*> (clone.get());
    ASSERT_NE (vekClone, nullptr);
    // The clone carries the attributes of the slots as well as those of the preset, and it keeps
    // its concrete type, without which the cast would give null.
    EXPECT_EQ (vekClone->GetInstrumentAttribute (0, "Generator"), "Sample");
    EXPECT_EQ (vekClone->GetAttribute ("Style"), "Dub");
}

TEST_F (Presets, ProjectStandInRefusesOutsideValues)
{
    VekPresetChunkManager chunks (nullptr);
    VekProjectPreset& project = chunks.GetProject();

    EXPECT_TRUE (project.SetParameterValue (0, 0.5f));
    EXPECT_TRUE (project.SetParameterValue (kProjectParameterCount - 1, 1.0f));
    EXPECT_EQ (project.GetParameterValue (0), 0.5f);
    EXPECT_EQ (project.GetParameterValue (kProjectParameterCount - 1), 1.0f);

    // Reading an id outside the range gives 0 and no error, so a caller can't tell it from a
    // stored 0; the setter's answer is what tells.
    for (int id : { -1, kProjectParameterCount, 1 << 30 })
    {
        EXPECT_FALSE (project.SetParameterValue (id, 1.0f));
        EXPECT_EQ (project.GetParameterValue (id), 0.0f);
    }
    // The range of the id is not the only check: a value that is not finite is refused too, and
    // the parameter keeps its 0.
    EXPECT_FALSE (project.SetParameterValue (5, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE (project.SetParameterValue (5, std::numeric_limits<float>::infinity()));
    EXPECT_EQ (project.GetParameterValue (5), 0.0f);

    // Starts at -1 so that the 0 below can only come from GetBlock, which sets the size even when
    // it answers null.
    int size = -1;
    EXPECT_EQ (chunks.GetBlock (1, 1080, &size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (chunks.GetLiveBlock (0, 1153), nullptr);
    EXPECT_NE (chunks.GetPatternStore(), nullptr) << "the project owns its pattern store";
    // Both getters must name one lock object. With two, callers going through different getters
    // would not exclude each other.
    EXPECT_EQ (&chunks.GetProjectLock(), &project.GetProjectLock());
}
