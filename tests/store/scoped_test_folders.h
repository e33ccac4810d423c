#pragma once
// Points every folder root of the product at a fresh temporary folder for
// the life of the object, so tests never touch the user's real folders.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <unistd.h>

namespace CORVANE_ZELKO_NUVO {

class ScopedTestFolders
{
public:
    ScopedTestFolders()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vek-store-test-XXXXXX").string();
        if (mkdtemp (pattern.data()) != nullptr)
            root = pattern;
        Set ("HOME", root / "home");
        Set ("XDG_CONFIG_HOME", root / "xdg-config");
        Set ("XDG_DATA_HOME", root / "xdg-data");
        Set ("VEK_SETTINGS_DIR", settings());
        Set ("VEK_LIBRARY_DIR", library());
        Set ("VEK_RESOURCES_DIR", resources());
        Set ("VEK_TEMP_DIR", tempRoot());
    }

    ~ScopedTestFolders()
    {
        for (auto& [name, value] : saved)
        {
            if (value)
                setenv (name.c_str(), value->c_str(), 1);
            else
                unsetenv (name.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all (root, ignored);
    }

    std::filesystem::path settings() const { return root / "settings"; }
    std::filesystem::path library() const { return root / "library"; }
    std::filesystem::path resources() const { return root / "resources"; }
    std::filesystem::path tempRoot() const { return root / "temp"; }

    std::filesystem::path root;

private:
    void Set (const std::string& inName, const std::filesystem::path& inValue)
    {
        if (saved.count (inName) == 0)
        {
            const char* old = std::getenv (inName.c_str());
            saved[inName] = old ? std::optional<std::string> (old) : std::nullopt;
        }
        setenv (inName.c_str(), inValue.c_str(), 1);
    }

    std::map<std::string, std::optional<std::string>> saved;
};

} // namespace CORVANE_ZELKO_NUVO
