#pragma once
// The process-wide folder locator: the one place that knows where the
// product's files live. Paths come from platform/system (settings folder,
// default library, resources, this process's private temporary folder).
//
// The library folder is the entry "LIB_PATH" of "registry.prefs" in the
// settings folder, else the default library folder. GetLibraryFolder never
// asks: a missing folder is returned as it is. LocateLibraryFolder asks the
// user, once the product has a window to ask from ("Locate" or "Cancel",
// then a folder chooser, through the dialog service), until the folder
// exists or the user cancels; after a cancel nothing asks again until
// SetLibraryFolder names another folder.
//
// Thread contract: CreateInstance, GetInstance and DeleteInstance run on the
// thread that creates and deletes plug-in instances (creation is serialised,
// deletion must not overlap any use). The getters may be called from any
// thread but the audio thread. SetLibraryFolder and GetLibraryFolder are
// serialised by the locator. LocateLibraryFolder: message thread only.

#include "store/settings_file.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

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

    // The texts of the question (the message is followed by the full path).
    static const char* const kCannotFindLibraryText; // "Can not find Zelko Nuvo Library folder:\n"
    static const char* const kSelectLibraryTitle;    // "Please select your Zelko Nuvo Library Folder"

    // When the library folder is missing and the user has not cancelled the
    // question for it: "Error" / kCannotFindLibraryText + path, "Locate" or
    // "Cancel". "Locate" opens the folder chooser (from the documents
    // folder); a chosen folder is stored at once and checked again, no
    // choice asks again. onDone gets the library folder and whether it
    // changed; it runs at once when nothing is asked. A question already
    // open is not asked twice: onDone then runs when that one ends.
    // When the plug-in ships a factory library in its resources
    // (GetShippedFactoryLibrary), the question offers it first:
    // "Install Factory Library" copies it into the missing folder (which is
    // made; nothing is there to overwrite), "Locate" and "Cancel" as above.
    void LocateLibraryFolder (std::function<void (const juce::File& inFolder, bool inChanged)> onDone);
    bool IsLocateQuestionOpen() const { return mLocateOpen; }

    virtual juce::File GetStandaloneSettingsFile() const;
    virtual juce::File GetLastPresetFile() const;
    virtual juce::File GetLastControllerFile() const;
    virtual juce::File GetSampleBrowserFile() const;
    virtual juce::File GetPluginSettingsFile() const;
    virtual juce::File GetMidiMappingFile() const;
    virtual juce::File GetPresetEditFile() const;
    virtual juce::File GetSettingsFolder() const;
    virtual juce::File GetResourcesFolder() const;
    // "Factory Library" in the resources folder when it holds a library
    // (its start-up project list), else File().
    juce::File GetShippedFactoryLibrary() const;
    static const char* const kShippedFactoryLibraryName; // "Factory Library"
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
    bool mLocateCancelled = false; // for the cached folder; SetLibraryFolder clears it

    void AskToLocate (const juce::File& inMissing, bool inChanged);
    void AskToInstallFactoryLibrary (const juce::File& inMissing, const juce::File& inFactory);
    void ChooseLibraryFolder (bool inChanged);
    void EndLocate (const juce::File& inFolder, bool inChanged);
    bool mLocateOpen = false;
    std::vector<std::function<void (const juce::File&, bool)>> mLocateWaiters;
    std::shared_ptr<CorvaneFindFolder*> mAlive; // the dialog's answers check it

    std::atomic<juce::LookAndFeel*> mDialogLookAndFeel { nullptr };
};

} // namespace CORVANE_ZELKO_NUVO
