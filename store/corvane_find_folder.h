#pragma once
// The process-wide folder locator: the one place that knows where the
// product's files live. Paths come from platform/system (settings folder,
// default library, resources, this process's private temporary folder).
//
// The library folder is the entry "LIB_PATH" of "registry.prefs" in the
// settings folder, else the default library folder. A missing library
// folder is returned as it is; nothing asks the user here (no dialog exists
// before an editor does), and a later SetLibraryFolder clears the cache.
//
// Thread contract: CreateInstance, GetInstance and DeleteInstance run on the
// thread that creates and deletes plug-in instances (creation is serialised,
// deletion must not overlap any use). The getters may be called from any
// thread but the audio thread. SetLibraryFolder and GetLibraryFolder are
// serialised by the locator.

#include "store/settings_file.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

namespace juce { class LookAndFeel; }

namespace CORVANE_ZELKO_NUVO {

class FolderRoots;
class SettingsStore;

class CorvaneFindFolder
{
public:
    // inRoots and inSettings (borrowed, may be null) replace the system's
    // folders and the settings store "registry.prefs" for tests; they must
    // outlive the instance.
    static CorvaneFindFolder* CreateInstance (FolderRoots* inRoots = nullptr, SettingsStore* inSettings = nullptr);
    // Creates the locator first when there is none.
    static CorvaneFindFolder* GetInstance();
    // Null when there is none; never creates one.
    static CorvaneFindFolder* GetInstanceIfExists();
    static void DeleteInstance();

    virtual ~CorvaneFindFolder();

    virtual juce::File GetLibraryFolder();
    virtual void SetLibraryFolder (const juce::String& inPath);

    virtual juce::File GetStandaloneSettingsFile() const;
    virtual juce::File GetLastPresetFile() const;
    virtual juce::File GetLastControllerFile() const;
    virtual juce::File GetSampleBrowserFile() const;
    virtual juce::File GetPluginSettingsFile() const;
    virtual juce::File GetMidiMappingFile() const;
    virtual juce::File GetPresetEditFile() const;
    virtual juce::File GetSettingsFolder() const;
    virtual juce::File GetResourcesFolder() const;
    // This process's private folder, made on first use; never shared.
    virtual juce::File GetTempFolder() const;
    virtual juce::File GetFxPresetFile() const;

    juce::File GetLibraryPathSettingsFile() const;
    // Holds the per-user values that live in the registry elsewhere.
    juce::File GetRegistryFile() const;

    // Borrowed; the alerts of the locator use it. Null clears it.
    void SetDialogLookAndFeel (juce::LookAndFeel* inLookAndFeel);
    juce::LookAndFeel* GetDialogLookAndFeel() const;

    CorvaneFindFolder (const CorvaneFindFolder&) = delete;
    CorvaneFindFolder& operator= (const CorvaneFindFolder&) = delete;

private:
    CorvaneFindFolder (FolderRoots& inRoots, SettingsStore* inSettings);

    FolderRoots& mRoots;
    std::unique_ptr<SettingsStore> mOwnedSettings;
    SettingsStore* mSettings = nullptr;

    juce::File mSettingsFolder;
    juce::File mResourcesFolder;
    juce::File mStandaloneSettingsFile;
    juce::File mLastPresetFile;
    juce::File mLastControllerFile;
    juce::File mSampleBrowserFile;
    juce::File mPluginSettingsFile;
    juce::File mMidiMappingFile;
    juce::File mPresetEditFile;
    juce::File mFxPresetFile;
    juce::File mLibraryPathSettingsFile;
    juce::File mRegistryFile;

    std::unique_ptr<SettingsPropertiesFile> mLibraryPathProperties;

    juce::CriticalSection mLibraryLock;
    juce::File mLibraryFolder; // empty until first asked for

    std::atomic<juce::LookAndFeel*> mDialogLookAndFeel { nullptr };
};

} // namespace CORVANE_ZELKO_NUVO
