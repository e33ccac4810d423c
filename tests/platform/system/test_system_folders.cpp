#include "platform/system/system_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

using namespace CORVANE_ZELKO_NUVO;
namespace fs = std::filesystem;

namespace {

const char* const kVariables[] = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR",
                                   "VEK_SETTINGS_DIR", "VEK_LIBRARY_DIR", "VEK_RESOURCES_DIR", "VEK_TEMP_DIR",
                                   "VEK_RENDER_DIR" };

// Every test runs in a fresh folder with every variable the folders depend
// on cleared, and restores the environment afterwards.
class SystemFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : kVariables)
        {
            const char* value = std::getenv (name);
            saved[name] = value ? std::optional<std::string> (value) : std::nullopt;
            unsetenv (name);
        }
        std::string pattern = (fs::temp_directory_path() / "vek-system-test-XXXXXX").string();
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        root = pattern;
        // Nothing may fall back on the real home folder.
        Set ("HOME", root / "home");
        RemoveTempFolder();
    }

    void TearDown() override
    {
        RemoveTempFolder();
        for (auto& [name, value] : saved)
        {
            if (value)
                setenv (name.c_str(), value->c_str(), 1);
            else
                unsetenv (name.c_str());
        }
        fs::remove_all (root);
    }

    static void Set (const char* inName, const fs::path& inValue) { setenv (inName, inValue.c_str(), 1); }

    fs::path root;
    std::map<std::string, std::optional<std::string>> saved;
};

} // namespace

TEST_F (SystemFolders, EnvironmentOverridesEveryRoot)
{
    Set ("VEK_SETTINGS_DIR", root / "settings/");
    Set ("VEK_LIBRARY_DIR", root / "library");
    Set ("VEK_RESOURCES_DIR", root / "resources");
    Set ("VEK_TEMP_DIR", root / "temp");
    // The XDG values lose against the overrides.
    Set ("XDG_CONFIG_HOME", root / "xdg-config");
    Set ("XDG_DATA_HOME", root / "xdg-data");

    EXPECT_EQ (GetSettingsFolderPath(), (root / "settings").string());
    EXPECT_TRUE (fs::is_directory (root / "settings"));
    EXPECT_EQ (GetDefaultLibraryFolderPath(), (root / "library").string());
    EXPECT_FALSE (fs::exists (root / "library")) << "the library folder is never made here";
    EXPECT_EQ (GetResourcesFolderPath(), (root / "resources").string());

    const fs::path temp = GetTempFolderPath();
    EXPECT_EQ (temp.parent_path(), root / "temp");
    EXPECT_FALSE (fs::exists (root / "xdg-config"));
}

TEST_F (SystemFolders, XdgDefaults)
{
    struct Case
    {
        const char* configHome; // null: unset
        const char* dataHome;
        fs::path settings;      // relative to root
        fs::path library;
    };
    const Case cases[] = {
        { nullptr, nullptr, "home/.config/Corvane/Zelko Nuvo", "home/.local/share/Corvane/Zelko Nuvo/Library" },
        { "cfg", "data", "cfg/Corvane/Zelko Nuvo", "data/Corvane/Zelko Nuvo/Library" },
        // Relative values are ignored, as the XDG rules ask.
        { "relative", "relative", "home/.config/Corvane/Zelko Nuvo", "home/.local/share/Corvane/Zelko Nuvo/Library" },
        { "", "", "home/.config/Corvane/Zelko Nuvo", "home/.local/share/Corvane/Zelko Nuvo/Library" },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.configHome ? c.configHome : "(unset)");
        unsetenv ("XDG_CONFIG_HOME");
        unsetenv ("XDG_DATA_HOME");
        const bool relative = c.configHome && std::string (c.configHome) == "relative";
        const bool empty = c.configHome && c.configHome[0] == '\0';
        if (c.configHome)
            setenv ("XDG_CONFIG_HOME", (relative || empty) ? c.configHome : (root / c.configHome).c_str(), 1);
        if (c.dataHome)
            setenv ("XDG_DATA_HOME", (relative || empty) ? c.dataHome : (root / c.dataHome).c_str(), 1);

        EXPECT_EQ (GetSettingsFolderPath(), (root / c.settings).string());
        EXPECT_TRUE (fs::is_directory (root / c.settings));
        EXPECT_EQ (GetDefaultLibraryFolderPath(), (root / c.library).string());
        fs::remove_all (root / "home");
    }
}

TEST_F (SystemFolders, TempFolderIsPrivateAndMadeOnFirstUse)
{
    Set ("TMPDIR", root / "tmpdir");
    fs::create_directories (root / "tmpdir");

    const fs::path first = GetTempFolderPath();
    ASSERT_FALSE (first.empty());
    const fs::path perUser = root / "tmpdir" / ("zelko-nuvo-" + std::to_string (getuid()));
    EXPECT_EQ (first.parent_path(), perUser);
    ASSERT_TRUE (fs::is_directory (first));
    EXPECT_EQ (GetTempFolderPath(), first.string()) << "one folder for the process's whole use";

    struct stat info {};
    ASSERT_EQ (stat (first.c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    std::ofstream (first / "file.txt") << "x";
    EXPECT_TRUE (RemoveTempFolder());
    EXPECT_FALSE (fs::exists (first));
    EXPECT_FALSE (RemoveTempFolder());

    // VEK_TEMP_DIR wins over TMPDIR, and a fresh folder is made after removal.
    Set ("VEK_TEMP_DIR", root / "vek-temp");
    const fs::path second = GetTempFolderPath();
    EXPECT_EQ (second.parent_path(), root / "vek-temp");
    EXPECT_TRUE (fs::is_directory (second));
    EXPECT_NE (second, first);

    // A folder removed behind our back is replaced, not reused.
    fs::remove_all (second);
    const fs::path third = GetTempFolderPath();
    EXPECT_TRUE (fs::is_directory (third));
}

TEST_F (SystemFolders, PerUserTempFolderThatIsNotOursIsRefused)
{
    Set ("TMPDIR", root / "tmpdir");
    const fs::path perUser = root / "tmpdir" / ("zelko-nuvo-" + std::to_string (getuid()));
    fs::create_directories (root / "elsewhere");

    // A symbolic link planted under our name, then a folder others may enter.
    fs::create_directories (root / "tmpdir");
    fs::create_directory_symlink (root / "elsewhere", perUser);
    EXPECT_EQ (GetTempFolderPath(), "");
    EXPECT_TRUE (fs::is_empty (root / "elsewhere")) << "nothing is made through the link";

    fs::remove (perUser);
    fs::create_directory (perUser);
    chmod (perUser.c_str(), 0777);
    EXPECT_EQ (GetTempFolderPath(), "");
    EXPECT_TRUE (fs::is_empty (perUser));

    chmod (perUser.c_str(), 0700);
    const fs::path made = GetTempFolderPath();
    EXPECT_EQ (made.parent_path(), perUser);
    EXPECT_TRUE (RemoveTempFolder());
    EXPECT_TRUE (fs::is_directory (perUser)) << "the per-user folder is never removed";
}

TEST_F (SystemFolders, RendersGoToAFolderOfTheUsersThatOutlivesTheTemporaryOne)
{
    // The user's data folder by default, beside the library.
    Set ("XDG_DATA_HOME", root / "data");
    const fs::path renders = GetRenderFolderPath();
    EXPECT_EQ (renders, root / "data" / "Corvane" / "Zelko Nuvo" / "Renders");
    EXPECT_TRUE (fs::is_directory (renders));
    struct stat info {};
    ASSERT_EQ (stat (renders.c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 0022, 0u) << "made for its owner to write";
    std::ofstream (renders / "kept.wav") << "RIFF";
    GetTempFolderPath();
    EXPECT_TRUE (RemoveTempFolder());
    EXPECT_TRUE (fs::exists (renders / "kept.wav")) << "the temporary folder's end leaves the renders";

    // A sandbox of the temporary root keeps them inside; VEK_RENDER_DIR wins.
    Set ("VEK_TEMP_DIR", root / "sandbox");
    EXPECT_EQ (fs::path (GetRenderFolderPath()), root / "sandbox" / "renders");
    Set ("VEK_RENDER_DIR", root / "mine/");
    EXPECT_EQ (fs::path (GetRenderFolderPath()), root / "mine");

    // A link planted there, or a folder others may write into: refused.
    fs::create_directories (root / "elsewhere");
    fs::create_directory_symlink (root / "elsewhere", root / "linked");
    Set ("VEK_RENDER_DIR", root / "linked");
    EXPECT_EQ (GetRenderFolderPath(), "");
    fs::create_directory (root / "shared");
    chmod ((root / "shared").c_str(), 0777);
    Set ("VEK_RENDER_DIR", root / "shared");
    EXPECT_EQ (GetRenderFolderPath(), "");
}

TEST_F (SystemFolders, TempFolderIsNeverSharedWithAnotherProcess)
{
    Set ("VEK_TEMP_DIR", root / "temp");
    const std::string parentFolder = GetTempFolderPath();
    ASSERT_FALSE (parentFolder.empty());

    int channel[2];
    ASSERT_EQ (pipe (channel), 0);
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // The child inherited the parent's cached path; it must make its own
        // and must not remove the parent's.
        close (channel[0]);
        const std::string own = GetTempFolderPath();
        const bool ok = ! own.empty() && own != parentFolder && fs::is_directory (own);
        const std::string reply = own + (ok ? "\n1" : "\n0");
        (void) write (channel[1], reply.data(), reply.size());
        RemoveTempFolder();
        close (channel[1]);
        _exit (0);
    }

    close (channel[1]);
    std::string reply;
    char buffer[512];
    ssize_t got;
    while ((got = read (channel[0], buffer, sizeof (buffer))) > 0)
        reply.append (buffer, static_cast<size_t> (got));
    close (channel[0]);
    int status = 0;
    waitpid (child, &status, 0);

    ASSERT_EQ (reply.substr (reply.size() - 2), "\n1") << reply;
    EXPECT_NE (reply.substr (0, reply.size() - 2), parentFolder);
    EXPECT_TRUE (fs::is_directory (parentFolder)) << "the child removed only its own folder";
    EXPECT_FALSE (fs::exists (reply.substr (0, reply.size() - 2)));
}

TEST_F (SystemFolders, ResourcesBesideTheLoadedBinary)
{
    // Linked statically into this test, the code lives in the executable.
    const fs::path binary = GetLoadedBinaryPath();
    EXPECT_EQ (fs::canonical (binary), fs::canonical ("/proc/self/exe"));

    const fs::path beside = binary.parent_path() / "Resources";
    const fs::path bundle = (binary.parent_path() / ".." / "Resources").lexically_normal();
    ASSERT_FALSE (fs::exists (beside));
    ASSERT_FALSE (fs::exists (bundle));

    fs::create_directories (bundle);
    EXPECT_EQ (GetResourcesFolderPath(), bundle.string());
    fs::create_directories (beside);
    EXPECT_EQ (GetResourcesFolderPath(), beside.string()) << "the folder right beside wins";
    fs::remove_all (beside);
    fs::remove_all (bundle);

    Set ("VEK_RESOURCES_DIR", root / "res");
    EXPECT_EQ (GetResourcesFolderPath(), (root / "res").string());
}
