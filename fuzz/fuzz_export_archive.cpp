// A project export file (".zke") imported into a scratch library. Beyond
// the sanitizers, every file the import writes must lie in the library's
// "User" tree.
#include "store/corvane_find_folder.h"
#include "store/library_export.h"
#include "store/vek_preset_manager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

using namespace CORVANE_ZELKO_NUVO;

namespace {

juce::File gRoot;

juce::File SetUpFolders()
{
    // In memory where possible: every file the import writes is synced.
    std::string pattern = std::string (access ("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/vek-fuzz-export-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();
    const juce::File root (pattern);
    for (const char* name : { "settings", "library", "resources", "temp" })
        root.getChildFile (name).createDirectory();
    setenv ("VEK_SETTINGS_DIR", root.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
    setenv ("VEK_LIBRARY_DIR", root.getChildFile ("library").getFullPathName().toRawUTF8(), 1);
    setenv ("VEK_RESOURCES_DIR", root.getChildFile ("resources").getFullPathName().toRawUTF8(), 1);
    setenv ("VEK_TEMP_DIR", root.getChildFile ("temp").getFullPathName().toRawUTF8(), 1);
    std::atexit ([] {
        VekPresetManager::DeleteInstance();
        CorvaneFindFolder::DeleteInstance();
        gRoot.deleteRecursively();
    });
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* inData, size_t inSize)
{
    static int runs = 0;
    if (gRoot == juce::File())
        gRoot = SetUpFolders();
    const juce::File library = gRoot.getChildFile ("library");
    const juce::File user = library.getChildFile ("User");

    VekPresetManager* manager = VekPresetManager::CreateInstance (CorvaneFindFolder::GetInstance());
    manager->GetEventQueue().SetPoster (nullptr);
    {
        juce::MemoryInputStream stream (inData, inSize, false);
        int imported = 0;
        ImportProjectArchive (*manager, stream, "Fuzz", nullptr, imported);
        manager->DeliverEvents();
    }

    // The standard library's walk: the GUI library's iterator clears a large
    // buffer per folder, which cost more than the import itself.
    static const std::filesystem::path root = gRoot.getFullPathName().toStdString();
    static const std::filesystem::path userTree = user.getFullPathName().toStdString();
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator (root, error);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment (error))
    {
        const std::filesystem::path& path = entry->path();
        if (path == userTree || path == root / "temp" || path == root / "settings")
            entry.disable_recursion_pending();
        else if (! entry->is_directory (error))
            std::abort(); // written outside the library's User tree
    }
    std::filesystem::remove_all (userTree, error);
    // The manager keeps every record it ever held and indexes them all after
    // each import; start afresh often, so the index stays small.
    if (++runs % 16 == 0)
        VekPresetManager::DeleteInstance();
    return 0;
}
