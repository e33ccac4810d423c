/*
 * Works out the settings and resources paths once at construction and hands them out as fixed
 * values, while the library folder is resolved on first request and cached under mLibraryLock.
 * LocateLibraryFolder drives a chain of asynchronous dialogs: the install offer or the locate
 * question leads to the folder chooser, and the chain goes round until EndLocate hands the result
 * to the queued callbacks. SetLibraryFolder drops the cache and the cancel mark together, so the
 * next lookup reads the settings store again. Dialog answers reach the locator through a weak
 * pointer to mAlive and do nothing once it is gone.
 */
#include "store/corvane_find_folder.h"

#include "platform/dialogs/dialog_service.h"
#include "platform/settings/settings_store.h"
#include "platform/system/folder_roots.h"
#include "store/library_walk.h"
#include "store/settings_file.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

namespace {

const char* const kLibraryPathValueName = "LIB_PATH";
// Every check of a folder here runs under the library walk's watch
// (store/library_walk.h): a folder that does not answer (a dead mount)
// holds the caller, the host's thread at start-up, at most
// kLibraryWalkStallMs, and is then left out; the question says so.
const char* const kLibraryDoesNotAnswerText = "\n\nThe folder does not answer: the drive it is on may be unreachable.";

// Guards the pointer itself, not the use of the object: a caller that still holds the pointer
// while DeleteInstance runs is left with a deleted locator.
std::mutex gInstanceMutex;
CorvaneFindFolder* gInstance = nullptr;

// Turns a root path into a File; an empty or relative path gives File(), which the code here
// treats as "no such folder".
juce::File FileFromPath (const std::string& inPath)
{
    const juce::String path (inPath);
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// The registry of other systems is a settings store here; an entry that is
// not an absolute path counts as absent.
juce::String ReadRegistryPath (SettingsStore& inSettings, const char* inValueName)
{
    // Trimmed first, so an entry of blanks counts as empty and falls back to the default folder
    // without a message; a relative path is logged and then falls back too.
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

const char* const CorvaneFindFolder::kCannotFindLibraryText = "Can not find Zelko Nuvo Library folder:\n";
const char* const CorvaneFindFolder::kSelectLibraryTitle = "Please select your Zelko Nuvo Library Folder";

// The arguments count for the call that builds the locator; once one exists they are ignored and
// the existing locator is returned.
CorvaneFindFolder* CorvaneFindFolder::CreateInstance (FolderRoots* inRoots, SettingsStore* inSettings)
{
    std::lock_guard<std::mutex> lock (gInstanceMutex);
    if (gInstance == nullptr)
        gInstance = new CorvaneFindFolder (inRoots != nullptr ? *inRoots : GetSystemFolderRoots(), inSettings);
    return gInstance;
}

CorvaneFindFolder* CorvaneFindFolder::GetInstance()
{
    // Takes no lock here: CreateInstance locks gInstanceMutex, and a std::mutex must not be locked
    // twice by one thread.
    return CreateInstance();
}

CorvaneFindFolder* CorvaneFindFolder::GetInstanceIfExists()
{
    std::lock_guard<std::mutex> lock (gInstanceMutex);
    return gInstance;
}

void CorvaneFindFolder::DeleteInstance()
{
    // The destructor runs with gInstanceMutex held, so nothing it calls may come back to
    // GetInstance or GetInstanceIfExists, which would wait on the same mutex.
    std::lock_guard<std::mutex> lock (gInstanceMutex);
    delete gInstance;
    gInstance = nullptr;
}

// mAlive holds a pointer to this object. Dialog callbacks keep a weak reference to it, which lets
// them find out that the locator was deleted while a question was open.
CorvaneFindFolder::CorvaneFindFolder (FolderRoots& inRoots, SettingsStore* inSettings)
    : mRoots (inRoots), mAlive (std::make_shared<CorvaneFindFolder*> (this))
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
    // The store is built on mRegistryFile, so that path has to be set first. A store passed in is
    // borrowed and leaves mOwnedSettings empty.
    if (inSettings == nullptr)
        mOwnedSettings = std::make_unique<PropertiesFileSettingsStore> (mRegistryFile);
    mSettings = inSettings != nullptr ? inSettings : mOwnedSettings.get();

    // Under the library walk's watch, as every check of a folder here: a
    // folder that does not answer holds the host's thread at most that long.
    const juce::File fxFolder = mSettingsFolder.getChildFile ("Fx");
    // The watched call may still be running after the wait is given up, so it owns copies: the
    // flag is shared and the File is captured by value. References to locals of this constructor
    // would dangle then.
    auto made = std::make_shared<std::atomic<bool>> (false);
    const WatchedCall fx = CallWatched (fxFolder.getFullPathName().toStdString(),
                                        [made, fxFolder] (LibraryWalkFileSystem&, const struct stat* inInfo) {
                                            made->store ((inInfo != nullptr && S_ISDIR (inInfo->st_mode))
                                                         || fxFolder.createDirectory().wasOk());
                                        });
    // made is read once the call has answered. A failure is logged and construction goes on; the
    // preset path below is set either way.
    if (fx != WatchedCall::answered)
        std::fprintf (stderr, "CorvaneFindFolder::CorvaneFindFolder (%s does not answer)\n",
                      fxFolder.getFullPathName().toRawUTF8());
    else if (! made->load())
        std::fprintf (stderr, "CorvaneFindFolder::CorvaneFindFolder (cannot create %s)\n",
                      fxFolder.getFullPathName().toRawUTF8());
    mFxPresetFile = fxFolder.getChildFile ("presets.fx");
    mPresetEditFile = mSettingsFolder.getChildFile ("preset_edit.prefs");
}

CorvaneFindFolder::~CorvaneFindFolder()
{
    *mAlive = nullptr;
    // Only this process's own folder goes; nothing shared is touched.
    mRoots.RemoveTempFolder();
    mLibraryPathProperties.reset();
}

// Reads the store once and caches the outcome, so later calls return without touching the disk.
// The lock is held across the folder check, which means a second caller can wait as long as the
// first one's watch lasts.
juce::File CorvaneFindFolder::GetLibraryFolder()
{
    const juce::ScopedLock lock (mLibraryLock);
    if (mLibraryFolder != juce::File())
        return mLibraryFolder;

    juce::String path = ReadRegistryPath (*mSettings, kLibraryPathValueName);
    juce::File folder = path.isNotEmpty() ? juce::File (path) : FileFromPath (mRoots.GetDefaultLibraryFolder());

    bool found = false;
    if (IsFolderWatched (folder, found) != WatchedCall::answered)
        std::fprintf (stderr, "CorvaneFindFolder::GetLibraryFolder (library folder does not answer: %s)\n",
                      folder.getFullPathName().toRawUTF8());
    else if (! found)
        std::fprintf (stderr, "CorvaneFindFolder::GetLibraryFolder (library folder not found: %s)\n",
                      folder.getFullPathName().toRawUTF8());

    // Cached even when missing or silent, so the message is logged once per path and not at each
    // call. If there is no default folder either, the value is File(), the cache still counts as
    // empty and the next call tries again.
    mLibraryFolder = folder;
    return mLibraryFolder;
}

void CorvaneFindFolder::SetLibraryFolder (const juce::String& inPath)
{
    const juce::ScopedLock lock (mLibraryLock);
    // The path is stored as given. When it is read back, an empty or relative one counts as absent
    // and GetLibraryFolder returns the default folder.
    if (! mSettings->SetValue (kLibraryPathValueName, inPath))
        std::fprintf (stderr, "CorvaneFindFolder::SetLibraryFolder (cannot store %s)\n", inPath.toRawUTF8());
    // Emptying the cache is what makes the next GetLibraryFolder read the store. The cancel
    // belonged to the previous folder, so it goes in the same locked step.
    mLibraryFolder = juce::File();
    mLocateCancelled = false;
}

// Needs no lock for mLocateOpen and mLocateWaiters because they are used on the message thread
// alone; mLocateCancelled is shared with SetLibraryFolder and is read under the lock.
void CorvaneFindFolder::LocateLibraryFolder (std::function<void (const juce::File&, bool)> onDone)
{
    if (mLocateOpen)
    {
        mLocateWaiters.push_back (std::move (onDone));
        return;
    }
    const juce::File folder = GetLibraryFolder();
    bool cancelled = false;
    {
        const juce::ScopedLock lock (mLibraryLock);
        cancelled = mLocateCancelled;
    }
    bool found = false;
    // After a cancel the disk is not looked at, so a dead drive does not hold the message thread
    // again. found then stays false, and the cancelled test below ends the call.
    const bool answered = cancelled || IsFolderWatched (folder, found) == WatchedCall::answered;
    if (found || cancelled)
    {
        if (onDone)
            onDone (folder, false);
        return;
    }
    // Set before a dialog opens, so that a call arriving while the question is up joins the
    // waiters. An empty callback may be queued as well; EndLocate skips it.
    mLocateOpen = true;
    mLocateWaiters.push_back (std::move (onDone));
    // A folder that does not answer may well be there: nothing is
    // installed into it.
    const juce::File factory = answered ? GetShippedFactoryLibrary() : juce::File();
    if (factory != juce::File())
        AskToInstallFactoryLibrary (folder, factory);
    else
        AskToLocate (folder, false);
}

const char* const CorvaneFindFolder::kShippedFactoryLibraryName = "Factory Library";

juce::File CorvaneFindFolder::GetShippedFactoryLibrary() const
{
    if (mResourcesFolder == juce::File())
        return {};
    const juce::File factory = mResourcesFolder.getChildFile (kShippedFactoryLibraryName);
    // The folder's presence alone is not enough: the file that
    // CorvanePreferedPresetManager::MakeFileName gives for number 0 has to be in it.
    return factory.getChildFile ("prefered_preset_0.prefs").existsAsFile() ? factory : juce::File();
}

void CorvaneFindFolder::AskToInstallFactoryLibrary (const juce::File& inMissing, const juce::File& inFactory)
{
    std::weak_ptr<CorvaneFindFolder*> alive = mAlive;
    GetDialogService().AskChoice (
        DialogIcon::none, "Error",
        juce::String (kCannotFindLibraryText) + inMissing.getFullPathName()
            + "\n\nThe factory library that came with the plug-in can be installed there.",
        { "Install Factory Library", "Locate", "Cancel" },
        [alive, inMissing, inFactory] (int inButton) {
            // The weak pointer expires with the locator. The second test covers the time inside
            // the destructor, which clears the pointer before mAlive itself is released.
            auto self = alive.lock();
            if (self == nullptr || *self == nullptr)
                return;
            CorvaneFindFolder& locator = **self;
            // Buttons count from 1 in the order of the list above: 1 installs, 2 opens the
            // chooser, and every other number is taken as a cancel.
            if (inButton == 1)
            {
                // Only into a folder that is still missing: nothing of the
                // user's can be overwritten.
                if (! inMissing.exists() && inMissing.createDirectory() && inFactory.copyDirectoryTo (inMissing))
                {
                    // Reported as changed although the path is the same, because the folder has
                    // content now that it did not have when the question was asked.
                    locator.EndLocate (inMissing, true);
                    return;
                }
                std::fprintf (stderr, "CorvaneFindFolder (cannot install the factory library into %s)\n",
                              inMissing.getFullPathName().toRawUTF8());
                // Reached when the folder turned up in the meantime or when making or copying it
                // failed. If a directory stands there now, the question ends with it; otherwise
                // the plain locate question follows.
                if (inMissing.isDirectory())
                {
                    locator.EndLocate (inMissing, true);
                    return;
                }
                locator.AskToLocate (inMissing, false);
                return;
            }
            if (inButton == 2)
            {
                locator.ChooseLibraryFolder (false);
                return;
            }
            {
                // Set before EndLocate runs the callbacks, so a callback that calls
                // LocateLibraryFolder again is answered at once and opens no second question.
                const juce::ScopedLock lock (locator.mLibraryLock);
                locator.mLocateCancelled = true;
            }
            locator.EndLocate (inMissing, false);
        });
}

// inChanged travels through the rounds: if the user chose a folder in an earlier round and cancels
// in this one, the callbacks still hear that the library changed.
void CorvaneFindFolder::AskToLocate (const juce::File& inMissing, bool inChanged)
{
    // Looked at again (at once when it stalled before): the question says
    // whether the folder is missing or did not answer.
    bool found = false;
    const bool answered = IsFolderWatched (inMissing, found) == WatchedCall::answered;
    std::weak_ptr<CorvaneFindFolder*> alive = mAlive;
    GetDialogService().AskQuestion (
        DialogIcon::none, "Error",
        juce::String (kCannotFindLibraryText) + inMissing.getFullPathName() + (answered ? "" : kLibraryDoesNotAnswerText),
        "Locate", "Cancel",
        [alive, inMissing, inChanged] (bool inLocate) {
            auto self = alive.lock();
            if (self == nullptr || *self == nullptr)
                return;
            CorvaneFindFolder& locator = **self;
            if (! inLocate)
            {
                // The missing folder stays the library; nothing asks again
                // until another folder is set.
                {
                    const juce::ScopedLock lock (locator.mLibraryLock);
                    locator.mLocateCancelled = true;
                }
                locator.EndLocate (inMissing, inChanged);
                return;
            }
            locator.ChooseLibraryFolder (inChanged);
        });
}

// Does the second half of a round. The chain has no limit: a folder that is not found leads back
// to AskToLocate, and a cancel there or a folder that is found ends it.
void CorvaneFindFolder::ChooseLibraryFolder (bool inChanged)
{
    std::weak_ptr<CorvaneFindFolder*> alive = mAlive;
    GetDialogService().ChooseFolder (
        kSelectLibraryTitle, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
        [alive, inChanged] (const juce::File& inChosen) {
            auto again = alive.lock();
            if (again == nullptr || *again == nullptr)
                return;
            CorvaneFindFolder& locator = **again;
            bool changed = inChanged;
            if (inChosen != juce::File())
            {
                // Stored at once, even before it is checked.
                locator.SetLibraryFolder (inChosen.getFullPathName());
                changed = true;
            }
            // After SetLibraryFolder this resolves the new path; when the chooser was closed
            // without a choice it returns the cached folder, which is then checked again.
            const juce::File folder = locator.GetLibraryFolder();
            bool found = false;
            // The result can be ignored: found stays the deciding value, and AskToLocate checks
            // again by itself to word the question.
            IsFolderWatched (folder, found);
            if (found)
                locator.EndLocate (folder, changed);
            else
                locator.AskToLocate (folder, changed);
        });
}

void CorvaneFindFolder::EndLocate (const juce::File& inFolder, bool inChanged)
{
    // Closed before the callbacks run, so one of them may start a new question.
    mLocateOpen = false;
    // The list is moved to a local because a callback can call LocateLibraryFolder, which appends
    // to mLocateWaiters; growing the vector being walked would invalidate the loop. A moved-from
    // vector has unspecified content, hence the clear.
    auto waiters = std::move (mLocateWaiters);
    mLocateWaiters.clear();
    for (auto& waiter : waiters)
        if (waiter)
            waiter (inFolder, inChanged);
}

// These paths are set in the constructor and not changed afterwards, so the getters return copies
// without taking mLibraryLock.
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
    // Asked of the roots at each call and not cached with the other paths, so constructing the
    // locator does not request the folder.
    return FileFromPath (mRoots.GetTempFolder());
}

void CorvaneFindFolder::SetDialogLookAndFeel (juce::LookAndFeel* inLookAndFeel)
{
    // Atomic for the pointer alone; the object behind it has to stay alive until it is replaced or
    // cleared with null.
    mDialogLookAndFeel.store (inLookAndFeel);
}

juce::LookAndFeel* CorvaneFindFolder::GetDialogLookAndFeel() const
{
    return mDialogLookAndFeel.load();
}

} // namespace CORVANE_ZELKO_NUVO
