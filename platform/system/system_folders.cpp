#include "platform/system/system_folders.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace fs = std::filesystem;

namespace {

const char* const kMakerFolderName = "Corvane";
const char* const kProductFolderName = "Zelko Nuvo";
const char* const kLibraryFolderName = "Library";
const char* const kResourcesFolderName = "Resources";
const char* const kTempFolderTemplate = "ZelkoNuvo-XXXXXX";
const char* const kRenderFolderName = "Renders";

#ifdef VEK_BUILD_RESOURCES_DIR
const char* const kBuildResourcesFolder = VEK_BUILD_RESOURCES_DIR;
#else
const char* const kBuildResourcesFolder = "";
#endif

// An absolute path from the environment, or empty. Relative values are
// ignored as the XDG rules ask; they would depend on the host's working folder.
std::string GetEnvironmentPath (const char* inName)
{
    const char* value = std::getenv (inName);
    if (value == nullptr || value[0] != '/')
        return {};
    return fs::path (value).lexically_normal().string();
}

std::string WithoutTrailingSeparator (std::string inPath)
{
    while (inPath.size() > 1 && inPath.back() == '/')
        inPath.pop_back();
    return inPath;
}

std::string GetHomeFolderPath()
{
    std::string home = GetEnvironmentPath ("HOME");
    if (! home.empty())
        return home;

    std::vector<char> buffer (16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r (getuid(), &entry, buffer.data(), buffer.size(), &found) == 0
        && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;

    std::fprintf (stderr, "GetHomeFolderPath (no home folder, using /tmp)\n");
    return "/tmp";
}

std::string GetXdgBasePath (const char* inVariable, const char* inDefaultBelowHome)
{
    std::string base = GetEnvironmentPath (inVariable);
    if (base.empty())
        base = (fs::path (GetHomeFolderPath()) / inDefaultBelowHome).string();
    return base;
}

void CreateFolder (const std::string& inPath, const char* inCaller)
{
    std::error_code error;
    fs::create_directories (inPath, error);
    if (error)
        std::fprintf (stderr, "%s (cannot create %s: %s)\n", inCaller, inPath.c_str(), error.message().c_str());
}

bool IsFolder (const fs::path& inPath)
{
    std::error_code error;
    return fs::is_directory (inPath, error);
}

// "<inShared>/zelko-nuvo-<uid>", mode 0700, made when missing. Refused (empty)
// when the name is taken by anything but a real folder of this user with no
// access for others: a symbolic link or a stranger's folder there is an attack
// or a mistake, and nothing of ours goes into it.
std::string MakePerUserFolder (const std::string& inShared)
{
    CreateFolder (inShared, "GetTempFolderPath");
    const std::string path = (fs::path (inShared) / ("zelko-nuvo-" + std::to_string (getuid()))).string();
    if (mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
    {
        std::fprintf (stderr, "GetTempFolderPath (cannot create %s)\n", path.c_str());
        return {};
    }
    struct stat info {};
    if (lstat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != getuid()
        || (info.st_mode & 0077) != 0)
    {
        std::fprintf (stderr, "GetTempFolderPath (%s is not a private folder of this user; not used)\n", path.c_str());
        return {};
    }
    return path;
}

// The process-wide temporary folder, owned by the process that made it.
std::mutex gTempMutex;
std::string gTempPath;
pid_t gTempOwner = 0;

} // namespace

std::string GetSettingsFolderPath()
{
    std::string path = GetEnvironmentPath ("VEK_SETTINGS_DIR");
    if (path.empty())
        path = (fs::path (GetXdgBasePath ("XDG_CONFIG_HOME", ".config")) / kMakerFolderName / kProductFolderName).string();
    path = WithoutTrailingSeparator (path);
    CreateFolder (path, "GetSettingsFolderPath");
    return path;
}

std::string GetDefaultLibraryFolderPath()
{
    std::string path = GetEnvironmentPath ("VEK_LIBRARY_DIR");
    if (path.empty())
        path = (fs::path (GetXdgBasePath ("XDG_DATA_HOME", ".local/share"))
                / kMakerFolderName / kProductFolderName / kLibraryFolderName).string();
    return WithoutTrailingSeparator (path);
}

std::string GetLoadedBinaryPath()
{
    Dl_info info {};
    if (dladdr (reinterpret_cast<void*> (&GetLoadedBinaryPath), &info) != 0
        && info.dli_fname != nullptr && info.dli_fname[0] == '/')
        return info.dli_fname;

    // The main program is reported under the name it was started with.
    std::error_code error;
    fs::path self = fs::read_symlink ("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

std::string GetResourcesFolderPath()
{
    std::string path = GetEnvironmentPath ("VEK_RESOURCES_DIR");
    if (! path.empty())
        return WithoutTrailingSeparator (path);

    fs::path binaryFolder = fs::path (GetLoadedBinaryPath()).parent_path();
    const fs::path besideBinary = binaryFolder / kResourcesFolderName;
    const fs::path bundleResources = (binaryFolder / ".." / kResourcesFolderName).lexically_normal();

    if (! binaryFolder.empty())
    {
        if (IsFolder (besideBinary))
            return besideBinary.string();
        if (IsFolder (bundleResources))
            return bundleResources.string();
    }
    if (kBuildResourcesFolder[0] == '/' && IsFolder (kBuildResourcesFolder))
        return WithoutTrailingSeparator (kBuildResourcesFolder);

    return binaryFolder.empty() ? std::string() : besideBinary.string();
}

std::string GetTempFolderPath()
{
    std::lock_guard<std::mutex> lock (gTempMutex);

    const pid_t self = getpid();
    if (! gTempPath.empty() && gTempOwner == self && IsFolder (gTempPath))
        return gTempPath;

    // A folder inherited through fork, or one that vanished, is left alone:
    // this process makes a fresh one.
    gTempPath.clear();

    std::string root = GetEnvironmentPath ("VEK_TEMP_DIR");
    if (root.empty())
    {
        // The shared temporary folder gets a per-user folder of ours first, so
        // no other user can see, guess or pre-empt the names inside.
        std::string shared = GetEnvironmentPath ("TMPDIR");
        if (shared.empty())
            shared = "/tmp";
        root = MakePerUserFolder (shared);
        if (root.empty())
            return {};
    }
    else
        CreateFolder (root, "GetTempFolderPath");

    std::string pattern = (fs::path (root) / kTempFolderTemplate).string();
    std::vector<char> buffer (pattern.begin(), pattern.end());
    buffer.push_back ('\0');
    if (mkdtemp (buffer.data()) == nullptr)
    {
        std::fprintf (stderr, "GetTempFolderPath (mkdtemp failed in %s)\n", root.c_str());
        return {};
    }

    gTempPath = buffer.data();
    gTempOwner = self;
    return gTempPath;
}

std::string GetRenderFolderPath()
{
    std::string path = GetEnvironmentPath ("VEK_RENDER_DIR");
    if (path.empty())
    {
        const std::string sandbox = GetEnvironmentPath ("VEK_TEMP_DIR");
        path = ! sandbox.empty() ? (fs::path (sandbox) / "renders").string()
                                 : (fs::path (GetXdgBasePath ("XDG_DATA_HOME", ".local/share")) / kMakerFolderName
                                    / kProductFolderName / kRenderFolderName).string();
    }
    path = WithoutTrailingSeparator (path);
    CreateFolder (fs::path (path).parent_path().string(), "GetRenderFolderPath");
    if (mkdir (path.c_str(), 0755) == 0)
        chmod (path.c_str(), 0755); // whatever the umask: readable, written by its owner only
    else if (errno != EEXIST)
    {
        std::fprintf (stderr, "GetRenderFolderPath (cannot create %s)\n", path.c_str());
        return {};
    }
    // A link, a stranger's folder or one anybody may write into could hand
    // a user's files to someone else, or swap them: nothing goes there.
    struct stat info {};
    if (lstat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != getuid()
        || (info.st_mode & S_IWOTH) != 0)
    {
        std::fprintf (stderr, "GetRenderFolderPath (%s is not a folder of this user that others cannot write; not used)\n",
                      path.c_str());
        return {};
    }
    return path;
}

bool RemoveTempFolder()
{
    std::lock_guard<std::mutex> lock (gTempMutex);

    const bool ours = ! gTempPath.empty() && gTempOwner == getpid();
    const std::string path = gTempPath;
    gTempPath.clear();
    if (! ours)
        return false;

    std::error_code error;
    const auto removed = fs::remove_all (path, error);
    if (error)
    {
        std::fprintf (stderr, "RemoveTempFolder (cannot remove %s: %s)\n", path.c_str(), error.message().c_str());
        return false;
    }
    return removed > 0;
}

} // namespace CORVANE_ZELKO_NUVO
