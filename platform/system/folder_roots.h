#pragma once
// The folder roots the store works under, as one small interface: the real
// one answers the system's folders (system_folders.h), the scripted one the
// folders a test gives it.
//
// Thread contract: as system_folders.h (any thread but the audio thread).
// The scripted roots are set up before use and then only read.

#include <string>

namespace CORVANE_ZELKO_NUVO {

class FolderRoots
{
public:
    virtual ~FolderRoots() = default;
    virtual std::string GetSettingsFolder() = 0;
    virtual std::string GetDefaultLibraryFolder() = 0;
    virtual std::string GetResourcesFolder() = 0;
    // This process's private folder, made on first use; empty when it cannot be.
    virtual std::string GetTempFolder() = 0;
    // Removes this process's temporary folder (and nothing else).
    virtual bool RemoveTempFolder() = 0;
};

class SystemFolderRoots : public FolderRoots
{
public:
    std::string GetSettingsFolder() override;
    std::string GetDefaultLibraryFolder() override;
    std::string GetResourcesFolder() override;
    std::string GetTempFolder() override;
    bool RemoveTempFolder() override;
};

FolderRoots& GetSystemFolderRoots();

// Answers the given folders; the temporary folder is created on first use
// (mode 0700) and removed again by RemoveTempFolder. Counts the removals.
class ScriptedFolderRoots : public FolderRoots
{
public:
    std::string settings, library, resources, temp;

    std::string GetSettingsFolder() override { return settings; }
    std::string GetDefaultLibraryFolder() override { return library; }
    std::string GetResourcesFolder() override { return resources; }
    std::string GetTempFolder() override;
    bool RemoveTempFolder() override;

    int tempRemovals = 0;
};

} // namespace CORVANE_ZELKO_NUVO
