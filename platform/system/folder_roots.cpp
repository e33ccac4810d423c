#include "platform/system/folder_roots.h"

#include "platform/system/system_folders.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace CORVANE_ZELKO_NUVO {

std::string SystemFolderRoots::GetSettingsFolder() { return GetSettingsFolderPath(); }
std::string SystemFolderRoots::GetDefaultLibraryFolder() { return GetDefaultLibraryFolderPath(); }
std::string SystemFolderRoots::GetResourcesFolder() { return GetResourcesFolderPath(); }
std::string SystemFolderRoots::GetTempFolder() { return GetTempFolderPath(); }
bool SystemFolderRoots::RemoveTempFolder() { return CORVANE_ZELKO_NUVO::RemoveTempFolder(); }

FolderRoots& GetSystemFolderRoots()
{
    static SystemFolderRoots roots;
    return roots;
}

std::string ScriptedFolderRoots::GetTempFolder()
{
    if (temp.empty())
        return {};
    std::error_code error;
    std::filesystem::create_directories (temp, error);
    if (error)
        return {};
    chmod (temp.c_str(), 0700);
    return temp;
}

bool ScriptedFolderRoots::RemoveTempFolder()
{
    ++tempRemovals;
    std::error_code error;
    return ! temp.empty() && std::filesystem::remove_all (temp, error) > 0 && ! error;
}

} // namespace CORVANE_ZELKO_NUVO
