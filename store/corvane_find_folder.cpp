#include "store/corvane_find_folder.h"

#include "platform/system/system_folders.h"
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

// The registry of other systems is a properties file here; an entry that is
// not an absolute path counts as absent.
juce::String ReadRegistryPath (const juce::File& inRegistryFile, const char* inValueName)
{
    if (! inRegistryFile.existsAsFile())
        return {};

    auto registry = OpenSettingsPropertiesFile (inRegistryFile);
    if (registry == nullptr)
        return {};

    const juce::String value = registry->getValue (inValueName).trim();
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

void WriteRegistryValue (const juce::File& inRegistryFile, const char* inValueName, const juce::String& inValue)
{
    auto registry = OpenSettingsPropertiesFile (inRegistryFile);
    if (registry == nullptr)
        return;

    registry->setValue (inValueName, inValue);
    if (! registry->save())
        std::fprintf (stderr, "CorvaneFindFolder::WriteRegistryValue (cannot write %s)\n",
                      inRegistryFile.getFullPathName().toRawUTF8());
}

} // namespace

CorvaneFindFolder* CorvaneFindFolder::CreateInstance()
{
    std::lock_guard<std::mutex> lock (gInstanceMutex);
    if (gInstance == nullptr)
        gInstance = new CorvaneFindFolder();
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

CorvaneFindFolder::CorvaneFindFolder()
{
    mSettingsFolder = FileFromPath (GetSettingsFolderPath());
    mResourcesFolder = FileFromPath (GetResourcesFolderPath());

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

    const juce::File fxFolder = mSettingsFolder.getChildFile ("Fx");
    if (! fxFolder.isDirectory() && ! fxFolder.createDirectory())
        std::fprintf (stderr, "CorvaneFindFolder::CorvaneFindFolder (cannot create %s)\n",
                      fxFolder.getFullPathName().toRawUTF8());
    mFxPresetFile = fxFolder.getChildFile ("presets.fx");
    mPresetEditFile = mSettingsFolder.getChildFile ("preset_edit.prefs");
}

CorvaneFindFolder::~CorvaneFindFolder()
{
    RemoveTempFolder();
    mLibraryPathProperties.reset();
}

juce::File CorvaneFindFolder::GetLibraryFolder()
{
    const juce::ScopedLock lock (mLibraryLock);
    if (mLibraryFolder != juce::File())
        return mLibraryFolder;

    juce::String path = ReadRegistryPath (mRegistryFile, kLibraryPathValueName);
    juce::File folder = path.isNotEmpty() ? juce::File (path) : FileFromPath (GetDefaultLibraryFolderPath());

    if (! folder.isDirectory())
        std::fprintf (stderr, "CorvaneFindFolder::GetLibraryFolder (library folder not found: %s)\n",
                      folder.getFullPathName().toRawUTF8());

    mLibraryFolder = folder;
    return mLibraryFolder;
}

void CorvaneFindFolder::SetLibraryFolder (const juce::String& inPath)
{
    const juce::ScopedLock lock (mLibraryLock);
    WriteRegistryValue (mRegistryFile, kLibraryPathValueName, inPath);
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
    return FileFromPath (GetTempFolderPath());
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
