#include "store/corvane_find_folder.h"

#include "platform/settings/settings_store.h"
#include "platform/system/folder_roots.h"
#include "store/settings_file.h"

#include <cstdio>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

namespace {

const char* const kLibraryPathValueName = "LIB_PATH";

std::mutex gInstanceMutex;
CorvaneFindFolder* gInstance = nullptr;

juce::File FileFromPath (const std::string& inPath)
{
    const juce::String path (inPath);
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// The registry of other systems is a settings store here; an entry that is
// not an absolute path counts as absent.
juce::String ReadRegistryPath (SettingsStore& inSettings, const char* inValueName)
{
    const juce::String value = inSettings.GetValue (inValueName).trim();
    if (value.isEmpty())
        return {};
    if (! juce::File::isAbsolutePath (value))
    {
        std::fprintf (stderr, "CorvaneFindFolder::ReadRegistryPath (%s is not an absolute path: %s)\n",
                      inValueName, value.toRawUTF8());
        return {};
    }
    return value;
}

} // namespace

CorvaneFindFolder* CorvaneFindFolder::CreateInstance (FolderRoots* inRoots, SettingsStore* inSettings)
{
    std::lock_guard<std::mutex> lock (gInstanceMutex);
    if (gInstance == nullptr)
        gInstance = new CorvaneFindFolder (inRoots != nullptr ? *inRoots : GetSystemFolderRoots(), inSettings);
    return gInstance;
}

CorvaneFindFolder* CorvaneFindFolder::GetInstance()
{
    return CreateInstance();
}

CorvaneFindFolder* CorvaneFindFolder::GetInstanceIfExists()
{
    std::lock_guard<std::mutex> lock (gInstanceMutex);
    return gInstance;
}

void CorvaneFindFolder::DeleteInstance()
{
    std::lock_guard<std::mutex> lock (gInstanceMutex);
    delete gInstance;
    gInstance = nullptr;
}

CorvaneFindFolder::CorvaneFindFolder (FolderRoots& inRoots, SettingsStore* inSettings) : mRoots (inRoots)
{
    mSettingsFolder = FileFromPath (mRoots.GetSettingsFolder());
    mResourcesFolder = FileFromPath (mRoots.GetResourcesFolder());

    // Opened for the locator's lifetime and never written by the plug-in.
    mLibraryPathSettingsFile = mSettingsFolder.getChildFile ("library_path.prefs");
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 0;
    mLibraryPathProperties = OpenGuardedPropertiesFile (mLibraryPathSettingsFile, options);

    mStandaloneSettingsFile = mSettingsFolder.getChildFile ("standalone.prefs");
    mLastPresetFile = mSettingsFolder.getChildFile ("last_preset.prefs");
    mLastControllerFile = mSettingsFolder.getChildFile ("last_controller.prefs");
    mSampleBrowserFile = mSettingsFolder.getChildFile ("sample_browser.prefs");
    mPluginSettingsFile = mSettingsFolder.getChildFile ("plugin.prefs");
    mMidiMappingFile = mSettingsFolder.getChildFile ("midi.prefs");
    mRegistryFile = mSettingsFolder.getChildFile ("registry.prefs");
    if (inSettings == nullptr)
        mOwnedSettings = std::make_unique<PropertiesFileSettingsStore> (mRegistryFile);
    mSettings = inSettings != nullptr ? inSettings : mOwnedSettings.get();

    const juce::File fxFolder = mSettingsFolder.getChildFile ("Fx");
    if (! fxFolder.isDirectory() && ! fxFolder.createDirectory())
        std::fprintf (stderr, "CorvaneFindFolder::CorvaneFindFolder (cannot create %s)\n",
                      fxFolder.getFullPathName().toRawUTF8());
    mFxPresetFile = fxFolder.getChildFile ("presets.fx");
    mPresetEditFile = mSettingsFolder.getChildFile ("preset_edit.prefs");
}

CorvaneFindFolder::~CorvaneFindFolder()
{
    // Only this process's own folder goes; nothing shared is touched.
    mRoots.RemoveTempFolder();
    mLibraryPathProperties.reset();
}

juce::File CorvaneFindFolder::GetLibraryFolder()
{
    const juce::ScopedLock lock (mLibraryLock);
    if (mLibraryFolder != juce::File())
        return mLibraryFolder;

    juce::String path = ReadRegistryPath (*mSettings, kLibraryPathValueName);
    juce::File folder = path.isNotEmpty() ? juce::File (path) : FileFromPath (mRoots.GetDefaultLibraryFolder());

    if (! folder.isDirectory())
        std::fprintf (stderr, "CorvaneFindFolder::GetLibraryFolder (library folder not found: %s)\n",
                      folder.getFullPathName().toRawUTF8());

    mLibraryFolder = folder;
    return mLibraryFolder;
}

void CorvaneFindFolder::SetLibraryFolder (const juce::String& inPath)
{
    const juce::ScopedLock lock (mLibraryLock);
    if (! mSettings->SetValue (kLibraryPathValueName, inPath))
        std::fprintf (stderr, "CorvaneFindFolder::SetLibraryFolder (cannot store %s)\n", inPath.toRawUTF8());
    mLibraryFolder = juce::File();
}

juce::File CorvaneFindFolder::GetStandaloneSettingsFile() const { return mStandaloneSettingsFile; }
juce::File CorvaneFindFolder::GetLastPresetFile() const { return mLastPresetFile; }
juce::File CorvaneFindFolder::GetLastControllerFile() const { return mLastControllerFile; }
juce::File CorvaneFindFolder::GetSampleBrowserFile() const { return mSampleBrowserFile; }
juce::File CorvaneFindFolder::GetPluginSettingsFile() const { return mPluginSettingsFile; }
juce::File CorvaneFindFolder::GetMidiMappingFile() const { return mMidiMappingFile; }
juce::File CorvaneFindFolder::GetPresetEditFile() const { return mPresetEditFile; }
juce::File CorvaneFindFolder::GetSettingsFolder() const { return mSettingsFolder; }
juce::File CorvaneFindFolder::GetResourcesFolder() const { return mResourcesFolder; }
juce::File CorvaneFindFolder::GetFxPresetFile() const { return mFxPresetFile; }
juce::File CorvaneFindFolder::GetLibraryPathSettingsFile() const { return mLibraryPathSettingsFile; }
juce::File CorvaneFindFolder::GetRegistryFile() const { return mRegistryFile; }

juce::File CorvaneFindFolder::GetTempFolder() const
{
    return FileFromPath (mRoots.GetTempFolder());
}

void CorvaneFindFolder::SetDialogLookAndFeel (juce::LookAndFeel* inLookAndFeel)
{
    mDialogLookAndFeel.store (inLookAndFeel);
}

juce::LookAndFeel* CorvaneFindFolder::GetDialogLookAndFeel() const
{
    return mDialogLookAndFeel.load();
}

} // namespace CORVANE_ZELKO_NUVO
