// A project export file (".zke") imported into a scratch library. Beyond
// the sanitizers, every file the import writes must lie in the library's
// "User" tree.
#include "store/corvane_find_folder.h"
#include "store/library_export.h"
#include "store/vek_preset_manager.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace {

juce::File gRoot;

// The folders outside the library's User tree, each with what changes when
// an entry is added to it or taken from it: on tmpfs, a folder's size grows
// with each entry, so a file made within the clock's resolution of the last
// look is still seen. Elsewhere every input walks.
class OutsideFolders
{
public:
    bool StillHolds() const
    {
        if (! mOnTmpfs || mFolders.empty())
            return false;
        struct stat now = {};
        for (const Folder& folder : mFolders)
            if (stat (folder.mPath.c_str(), &now) != 0 || now.st_size != folder.mSize || now.st_nlink != folder.mLinks
                || now.st_mtim.tv_sec != folder.mChanged.tv_sec || now.st_mtim.tv_nsec != folder.mChanged.tv_nsec)
                return false;
        return true;
    }

    // Aborts on any file outside the folders that may hold files (the User
    // tree, the temporary and settings folders); notes every other folder.
    // The standard library's walk: the GUI library's iterator clears a large
    // buffer per folder.
    void Walk (const std::filesystem::path& inRoot, const std::vector<std::filesystem::path>& inWritable)
    {
        struct statfs disk = {};
        mOnTmpfs = statfs (inRoot.c_str(), &disk) == 0 && disk.f_type == TMPFS_MAGIC;
        mFolders.clear();
        Note (inRoot);
        std::error_code error;
        for (auto entry = std::filesystem::recursive_directory_iterator (inRoot, error);
             entry != std::filesystem::recursive_directory_iterator(); entry.increment (error))
        {
            const std::filesystem::path& path = entry->path();
            if (std::find (inWritable.begin(), inWritable.end(), path) != inWritable.end())
                entry.disable_recursion_pending();
            else if (! entry->is_directory (error))
                std::abort(); // written outside the library's User tree
            else
                Note (path);
        }
    }

private:
    struct Folder
    {
        std::string mPath;
        off_t mSize;
        nlink_t mLinks;
        timespec mChanged;
    };
    void Note (const std::filesystem::path& inFolder)
    {
        struct stat now = {};
        if (stat (inFolder.c_str(), &now) == 0)
            mFolders.push_back ({ inFolder.string(), now.st_size, now.st_nlink, now.st_mtim });
        else
            mOnTmpfs = false;
    }

    std::vector<Folder> mFolders;
    bool mOnTmpfs = false;
};

OutsideFolders gOutside;

// Empties a folder without the heap: the C library's opendir takes a 32 KB
// buffer per folder, which a checked build makes dearer than the import.
void RemoveContents (int inFolder)
{
    alignas (8) char entries[4096];
    for (;;)
    {
        const ssize_t got = getdents64 (inFolder, entries, sizeof (entries));
        if (got <= 0)
            return;
        int removed = 0;
        for (ssize_t at = 0; at < got;)
        {
            const auto* entry = reinterpret_cast<const struct dirent64*> (entries + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
                continue;
            if (entry->d_type == DT_DIR)
            {
                const int child = openat (inFolder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0)
                {
                    RemoveContents (child);
                    close (child);
                }
                removed += unlinkat (inFolder, name, AT_REMOVEDIR) == 0 ? 1 : 0;
            }
            else
                removed += unlinkat (inFolder, name, 0) == 0 ? 1 : 0;
        }
        // The entries removed shift what the folder lists: start again from
        // its beginning, unless nothing could be removed.
        if (removed == 0)
            return;
        lseek (inFolder, 0, SEEK_SET);
    }
}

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

    // Only the User tree may change; the folders outside it are walked
    // again only when one of them changed (walking costs more than the
    // import in a checked build).
    static const std::filesystem::path root = gRoot.getFullPathName().toStdString();
    static const std::filesystem::path userTree = user.getFullPathName().toStdString();
    if (! gOutside.StillHolds())
        gOutside.Walk (root, { userTree, root / "temp", root / "settings" });
    // The User folder stays (its parent is one of the noted folders): only
    // what the import put in it goes.
    const int folder = open (userTree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        RemoveContents (folder);
        close (folder);
    }
    // The manager keeps every record it ever held and indexes them all after
    // each import; start afresh often, so the index stays small.
    if (++runs % 16 == 0)
        VekPresetManager::DeleteInstance();
    return 0;
}
