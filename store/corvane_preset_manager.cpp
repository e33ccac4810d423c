// The preset manager every product's manager builds on: the library scan, the
// registry of presets, their attribute index, names and files, and its listeners.

#include "store/vek_preset_manager.h"
#include "store/vek_preset_manager_detail.h"
#include "store/stream_file_copy.h"
#include "store/corvane_find_folder.h"
#include "store/library_walk.h"

#include "platform/system/millisecond_clock.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

using namespace preset_manager_detail;

namespace {

// Guards the set of living managers. RemoveListenerIfAlive holds it for the whole removal, so the
// destructor waits at its own lock until that removal is done. The order of locks is this one
// first, then a manager's mListenerMutex.
std::mutex gLiveManagersMutex;
// Never destroyed: a manager deleted from an exit handler must still find it.
std::set<CorvanePresetManager*>& LiveManagers()
{
    static auto* managers = new std::set<CorvanePresetManager*>();
    return *managers;
}

// A free function because the constructor's initialiser list needs the path before the object is
// complete. Without folders the preferred manager is built on an empty File.
juce::File PreferredFileOf (CorvaneFindFolder* inFolders, int inNumber)
{
    if (inFolders == nullptr)
        return {};
    return inFolders->GetLibraryFolder().getChildFile (CorvanePreferedPresetManager::MakeFileName (inNumber));
}

} // namespace

// Turns any text into one plain path component without an extension. For "  ../My Song " the slash
// goes first, trimming leaves "..My Song", and the leading dots are stripped last, which gives "My
// Song". A text with nothing usable left, such as "...", becomes "Untitled".
juce::String MakeSafeFileName (const juce::String& inName)
{
    juce::String name = juce::File::createLegalFileName (inName.removeCharacters ("/\\").trim());
    // Control characters and DEL are dropped one by one.
    juce::String clean;
    for (auto c : name)
        if (c >= 32 && c != 127)
            clean << juce::String::charToString (c);
    // The cut comes before the trim, so a cut that falls just behind a space leaves no trailing
    // space.
    clean = clean.substring (0, 64).trim();
    // Without leading dots the result can be neither "." nor "..", nor a hidden file on Unix
    // systems.
    while (clean.startsWithChar ('.'))
        clean = clean.substring (1);
    return clean.isEmpty() ? juce::String ("Untitled") : clean;
}

//==============================================================================
CorvanePresetManager::CorvanePresetManager (CorvaneFindFolder* inFolders, int inNumber)
    : mFolders (inFolders),
      mPreferred (std::make_unique<CorvanePreferedPresetManager> (PreferredFileOf (inFolders, inNumber))),
      mEvents ([this] (const PresetManagerEvent& inEvent) { DeliverToListeners (inEvent); })
{
    // The constructor body runs after the members are built, so a manager that is found in the set
    // already has its listener list and mutex.
    const std::lock_guard<std::mutex> lock (gLiveManagersMutex);
    LiveManagers().insert (this);
}

CorvanePresetManager::~CorvanePresetManager()
{
    // Leaves the set before the members are destroyed. A late RemoveListenerIfAlive either
    // finishes before this line or no longer finds the manager.
    const std::lock_guard<std::mutex> lock (gLiveManagersMutex);
    LiveManagers().erase (this);
}

// For listeners that may outlive their manager. The pointer is only compared with the set at first
// and is dereferenced once it was found there, so a pointer to a destroyed manager may be passed.
void CorvanePresetManager::RemoveListenerIfAlive (CorvanePresetManager* inManager, CorvanePresetManagerListener* inListener)
{
    const std::lock_guard<std::mutex> lock (gLiveManagersMutex);
    if (inManager != nullptr && LiveManagers().count (inManager) != 0)
        inManager->RemoveListener (inListener);
}

// Without folders this is an empty File, which ScanLibrary treats as a library with no presets.
juce::File CorvanePresetManager::GetLibraryFolder() const
{
    return mFolders != nullptr ? mFolders->GetLibraryFolder() : juce::File();
}

// Stores the settings, then scans. The scan depends on them: mExtension selects the files,
// mRootTag goes into each record and mCatalogue decides which keys the index gets.
void CorvanePresetManager::Initialise (const PresetAttributeCatalogue& inCatalogue, const juce::String& inExtension,
                                       const juce::String& inRootTag, const juce::String& inDefaultNewName)
{
    {
        const juce::ScopedLock lock (mPresetsLock);
        mCatalogue = inCatalogue;
        mExtension = inExtension;
        mRootTag = inRootTag;
        mDefaultNewName = inDefaultNewName;
    }
    ScanLibrary();
    const juce::ScopedLock lock (mPresetsLock);
    // Demo is defined without flags, while Fact_User is marked persistent. Both have a fixed pair
    // of values.
    mCatalogue.DefineKey ("Demo", 0);
    mCatalogue.AddValue ("Demo", "True");
    mCatalogue.AddValue ("Demo", "False");
    mCatalogue.DefineKey ("Fact_User", kAttrPersistent);
    mCatalogue.AddValue ("Fact_User", "Factory");
    mCatalogue.AddValue ("Fact_User", "User");
}

// Replaces the whole registry by what the disk holds now. The preset lock is held throughout, file
// walk included, so other threads see the registry before or after a scan but not in between. The
// methods called below take the same lock again, which works because a JUCE critical section is
// re-entrant.
void CorvanePresetManager::ScanLibrary()
{
    const juce::File library = GetLibraryFolder();
    const juce::ScopedLock lock (mPresetsLock);
    mIds.clear();
    // Old records are retired instead of destroyed: callers hold raw pointers from FindPreset and
    // GetRegisteredPresets, and those must not dangle after a rescan.
    for (auto& entry : mPresets)
        mRetired.push_back (std::move (entry.second));
    mPresets.clear();
    // The hook runs when the map is already empty and before the first new record is stored.
    OnRegistryCleared();
    mIndexDirty = true;

    // The records are collected first and registered later. Registered at once, a second record
    // with the same id would push the first one out in StorePreset, and GiveCopiesTheirOwnIds
    // could not see both.
    std::vector<std::unique_ptr<CorvanePreset>> found;
    LibraryWalkResult walk;
    if (library != juce::File())
        walk = ForEachRegularFileBelow (library, [&] (const juce::File& inFile) {
            // Exactly the extension: "b.DAT" is not a preset file.
            if (inFile.getFileExtension() != mExtension || ! inFile.isAChildOf (library))
                return;
            // A record without an id is left out because the id is its key in the registry.
            auto preset = CreatePresetFromFile (inFile);
            if (preset != nullptr && preset->IsOfCurrentEdition() && preset->GetId().isNotEmpty())
                found.push_back (std::move (preset));
        });
    // A folder that did not answer (a dead mount) is left out of this scan;
    // the projects it holds come back with a rescan once it answers.
    for (const auto& path : walk.stalled)
        std::fprintf (stderr, "CorvanePresetManager::ScanLibrary (%s does not answer: left out)\n", path.toRawUTF8());
    for (const auto& path : walk.skipped)
        std::fprintf (stderr, "CorvanePresetManager::ScanLibrary (%s has not answered yet: left out)\n", path.toRawUTF8());
    // Must come before the registration below, which relies on each id occurring once.
    GiveCopiesTheirOwnIds (found);
    for (auto& preset : found)
        RegisterPreset (std::move (preset), false, nullptr);
    // Each StorePreset call marked the index dirty; one rebuild at the end covers them all.
    RebuildIndex();
}

void CorvanePresetManager::GiveCopiesTheirOwnIds (std::vector<std::unique_ptr<CorvanePreset>>& ioFound)
{
    // A project folder copied in a file manager carries its source's id and
    // name. The oldest file (then the first path) keeps the id, so whatever
    // a host or the last-project setting stored still finds the project it
    // meant. Each copy gets an id of its own and is named after its folder,
    // its file renamed to match: a save files a project under its name, and
    // under the source's name it would write over the source. Both are
    // written into the copy, so it stays apart in every later scan.
    std::map<juce::String, std::vector<CorvanePreset*>> byId;
    // Starts with the template's reserved id, so that no copy can be given it. The ids of all the
    // found records follow before the first new id is made.
    std::set<juce::String> taken { kNewProjectId };
    for (auto& preset : ioFound)
    {
        byId[preset->GetId()].push_back (preset.get());
        taken.insert (preset->GetId());
    }
    for (auto& [id, twins] : byId)
    {
        if (twins.size() < 2)
            continue;
        // Records with equal times keep the order in which the walk found them, so the sort has to
        // be stable.
        std::stable_sort (twins.begin(), twins.end(), [] (const CorvanePreset* inA, const CorvanePreset* inB) {
            return inA->GetFile().getLastModificationTime() < inB->GetFile().getLastModificationTime();
        });
        // Starts at 1: the oldest record, at 0, stays as it is.
        for (std::size_t i = 1; i < twins.size(); ++i)
        {
            CorvanePreset& copy = *twins[i];
            // Counts up from 2 until the id is free. If three files share "A" and another record
            // is already called "A_2", the two copies become "A_3" and "A_4".
            juce::String fresh;
            for (int number = 2; fresh.isEmpty() || taken.count (fresh) != 0; ++number)
                fresh = id + "_" + juce::String (number);
            taken.insert (fresh);
            copy.SetId (fresh);

            // The path as scanned. The header is rewritten under this path first and the file is
            // moved afterwards; the record gets the new path only when the move succeeded, so it
            // keeps pointing at a file that exists.
            const juce::File file = copy.GetFile();
            const juce::File folder = file.getParentDirectory();
            const juce::String folderName = folder.getFileName();
            const juce::File renamed = folder.getChildFile (folderName + mExtension);
            // Recognises a project folder that was duplicated as a whole. With "Beat/Beat.dat"
            // copied to "Beat copy/Beat.dat", the file is still named after the record and the
            // folder is not, so the record becomes "Beat copy" and its file "Beat copy.dat". The
            // folder's name must also be a legal file name, the new file name must be free and the
            // folder must hold just this one preset file. Otherwise the copy gets a new id but
            // keeps its name and file.
            const bool copiedFolder = file.getFileNameWithoutExtension() == copy.GetName() && folderName != copy.GetName()
                                      && juce::File::createLegalFileName (folderName) == folderName && ! renamed.exists()
                                      && folder.getNumberOfChildFiles (juce::File::findFiles, "*" + mExtension) == 1;
            if (copiedFolder)
            {
                copy.SetManager (nullptr);   // no rename event for a record not listed yet
                copy.SetName (folderName);
                copy.SetManager (this);
                // SetName marked the record modified, but this renaming is no edit by the user and
                // goes into the header right below.
                copy.SetModified (false);
            }
            // A read-only library keeps the new id and name for this session only.
            if (! copy.RewriteHeader())
                std::fprintf (stderr, "CorvanePresetManager::ScanLibrary (cannot give %s its own id)\n",
                              file.getFullPathName().toRawUTF8());
            else if (copiedFolder && file.moveFileTo (renamed))
                copy.SetFile (renamed);
        }
    }
}

// Takes ownership and files the record under its id. A different record already stored there is
// retired, not destroyed, so pointers to it stay valid. The returned pointer is owned by the
// registry.
CorvanePreset* CorvanePresetManager::StorePreset (std::unique_ptr<CorvanePreset> inPreset)
{
    const juce::ScopedLock lock (mPresetsLock);
    // Taken now because inPreset is empty after the move below.
    CorvanePreset* stored = inPreset.get();
    mIds.insert (inPreset->GetId());
    auto& slot = mPresets[inPreset->GetId()];
    if (slot != nullptr && slot.get() != stored)
        mRetired.push_back (std::move (slot));
    slot = std::move (inPreset);
    mIndexDirty = true;
    return stored;
}

// The strict form: it refuses null, an empty id, the template's id and an id that is already
// registered. A refused record is destroyed on return, since it was passed by value. The form with
// three arguments replaces a record of the same id instead.
CorvanePreset* CorvanePresetManager::RegisterPreset (std::unique_ptr<CorvanePreset> inPreset)
{
    if (inPreset == nullptr || inPreset->GetId().isEmpty() || inPreset->GetId() == kNewProjectId)
        return nullptr;
    // Held from the check to the store, so that no other thread can register the same id in
    // between.
    const juce::ScopedLock lock (mPresetsLock);
    if (mPresets.count (inPreset->GetId()) != 0)
        return nullptr;
    return RegisterPreset (std::move (inPreset), false, nullptr);
}

CorvanePreset* CorvanePresetManager::RegisterPreset (std::unique_ptr<CorvanePreset> inPreset, bool inNotify,
                                                     CorvaneProgressListener*)
{
    if (inPreset == nullptr || inPreset->GetId().isEmpty())
        return nullptr;
    // Set before the record is listed, so changes made to it from then on are reported to this
    // manager.
    inPreset->SetManager (this);
    CorvanePreset* stored = StorePreset (std::move (inPreset));
    if (inNotify)
        PostEvent (kPresetEvent_LibraryChanged);
    return stored;
}

// The template is not part of mPresets, so its reserved id is answered separately. An unknown id
// gives null.
CorvanePreset* CorvanePresetManager::FindPresetByKey (const juce::String& inKey)
{
    if (inKey == kNewProjectId)
        return GetNewProjectPreset();
    const juce::ScopedLock lock (mPresetsLock);
    const auto found = mPresets.find (inKey);
    return found != mPresets.end() ? found->second.get() : nullptr;
}

// Falls back to the template when the id is unknown, where FindPresetByKey gives null.
CorvanePreset* CorvanePresetManager::FindPresetById (const juce::String& inId)
{
    if (auto* preset = FindPresetByKey (inId))
        return preset;
    return GetNewProjectPreset();
}

// The reserved id skips the lookup, so the template is requested through the overload that is
// given inChunks.
CorvanePreset* CorvanePresetManager::FindPreset (const juce::String& inId, CorvanePresetChunkInterface* inChunks)
{
    if (inId != kNewProjectId)
        if (auto* preset = FindPresetByKey (inId))
            return preset;
    return GetNewProjectPreset (inChunks);
}

// The first preferred entry is used as an id. If that preset is no longer in the library, the
// result is the template.
CorvanePreset* CorvanePresetManager::GetInitialPreset (CorvanePresetChunkInterface*)
{
    // The template's file is written when a copy of it is first made, not
    // here: an instance's start must not spend a whole project save.
    return FindPreset (mPreferred->GetName (0), nullptr);
}

CorvanePreset* CorvanePresetManager::GetNewProjectPreset()
{
    // The template is made at the first request, under the lock so that two threads cannot make
    // two. ScanLibrary does not touch it, so the pointer outlasts a rescan.
    const juce::ScopedLock lock (mPresetsLock);
    if (mNewProjectPreset == nullptr)
    {
        mNewProjectPreset = MakeNewProjectPreset();
        mNewProjectPreset->SetManager (this);
    }
    return mNewProjectPreset.get();
}

CorvanePreset* CorvanePresetManager::GetNewProjectPreset (CorvanePresetChunkInterface*)
{
    return GetNewProjectPreset();
}

// Id and name are both the reserved text, and the record gets no file here. The attributes are set
// without notification, which also leaves it unmodified.
std::unique_ptr<CorvanePreset> CorvanePresetManager::MakeNewProjectPreset() const
{
    auto preset = std::make_unique<CorvanePreset> (kNewProjectId, kNewProjectId);
    preset->SetAttribute ("Fact_User", "Factory");
    preset->SetAttribute ("Demo", "True");
    preset->SetLibraryRoot (GetLibraryFolder());
    return preset;
}

//==============================================================================
void CorvanePresetManager::AddListener (CorvanePresetManagerListener* inListener)
{
    const std::lock_guard<std::mutex> lock (mListenerMutex);
    // Null and a listener that is already listed are ignored, so adding twice still means one call
    // per event and one removal.
    if (inListener != nullptr && std::find (mListeners.begin(), mListeners.end(), inListener) == mListeners.end())
        mListeners.push_back (inListener);
}

void CorvanePresetManager::RemoveListener (CorvanePresetManagerListener* inListener)
{
    const std::lock_guard<std::mutex> lock (mListenerMutex);
    mListeners.erase (std::remove (mListeners.begin(), mListeners.end(), inListener), mListeners.end());
}

// The event goes to mEvents, which passes it on to DeliverToListeners through the callback set in
// the constructor.
void CorvanePresetManager::PostEvent (int inCode, int inA, int inB, void* inPointer)
{
    mEvents.Post (inCode, inA, inB, inPointer);
}

void CorvanePresetManager::DeliverToListeners (const PresetManagerEvent& inEvent)
{
    // Works on a copy, because a handler may add or remove listeners, which changes mListeners.
    // One that is added during a round first hears the next event.
    std::vector<CorvanePresetManagerListener*> listeners;
    {
        const std::lock_guard<std::mutex> lock (mListenerMutex);
        listeners = mListeners;
    }
    for (auto* listener : listeners)
    {
        // The lock covers the check only. Holding it during the call would deadlock a handler that
        // calls AddListener or RemoveListener, since std::mutex is not re-entrant.
        bool stillListening = false;
        {
            const std::lock_guard<std::mutex> lock (mListenerMutex);
            // A listener removed by an earlier one in this round is skipped.
            stillListening = std::find (mListeners.begin(), mListeners.end(), listener) != mListeners.end();
        }
        if (stillListening)
            listener->HandlePresetManagerEvent (inEvent.code, inEvent.a, inEvent.b, inEvent.pointer);
    }
}

void CorvanePresetManager::OnPresetAttributeChanged (CorvanePreset& inPreset)
{
    // Marks the index only. It is rebuilt at the next query, so a series of edits costs one
    // rebuild and not one each.
    mIndexDirty = true;
    PostEvent (kPresetEvent_AttributeChanged, 0, 0, &inPreset);
}

void CorvanePresetManager::OnPresetRenamed (CorvanePreset& inPreset)
{
    PostEvent (kPresetEvent_NameChanged, 0, 0, &inPreset);
}

void CorvanePresetManager::OnPresetSaved (CorvanePreset& inPreset)
{
    PostEvent (kPresetEvent_PresetSaved, 0, 0, &inPreset);
}

void CorvanePresetManager::OnPresetSet (CorvanePreset& inPreset)
{
    PostEvent (kPresetEvent_PresetSet, 0, 0, &inPreset);
}

void CorvanePresetManager::OnPresetModified (CorvanePreset& inPreset)
{
    PostEvent (kPresetEvent_ModifiedChanged, 0, 0, &inPreset);
}

//==============================================================================
void CorvanePresetManager::AddAttributeValue (const juce::String& inKey, const juce::String& inValue)
{
    const juce::ScopedLock lock (mPresetsLock);
    mCatalogue.AddValue (inKey, inValue);
}

void CorvanePresetManager::GetAttributeKeys (juce::StringArray& outKeys) const
{
    const juce::ScopedLock lock (mPresetsLock);
    outKeys = mCatalogue.GetKeys();
}

void CorvanePresetManager::GetAttributeValues (const juce::String& inKey, juce::StringArray& outValues)
{
    const juce::ScopedLock lock (mPresetsLock);
    // A library-valued key offers what the registered presets really carry, added to outValues.
    // For other keys the catalogue's list replaces the contents of outValues.
    if (mCatalogue.IsLibraryValued (inKey))
        GetIndexedValues (inKey, outValues);
    else
        outValues = mCatalogue.GetValues (inKey);
}

bool CorvanePresetManager::IsOrCombinedKey (const juce::String& inKey) const { return mCatalogue.IsOrCombined (inKey); }
// Decides how a record's SetAttribute treats a value when it notifies: a multi-valued key gains an
// entry, any other key has its value replaced.
bool CorvanePresetManager::IsMultiValuedKey (const juce::String& inKey) const { return mCatalogue.IsMultiValued (inKey); }
bool CorvanePresetManager::IsPersistentKey (const juce::String& inKey) const { return mCatalogue.IsPersistent (inKey); }
juce::String CorvanePresetManager::GetKeyAtPosition (int inPosition) const { return mCatalogue.GetKeyAtPosition (inPosition); }

void CorvanePresetManager::RebuildIndexIfDirty()
{
    const juce::ScopedLock lock (mPresetsLock);
    if (mIndexDirty)
        RebuildIndex();
}

// Builds the index from nothing: key, then value, then the ids of the presets that have it. The
// template is not included, as it is not in mPresets.
void CorvanePresetManager::RebuildIndex()
{
    const juce::ScopedLock lock (mPresetsLock);
    mValueIndex.clear();
    const juce::StringArray keys = mCatalogue.GetKeys();
    for (const auto& entry : mPresets)
    {
        const CorvanePreset& preset = *entry.second;
        for (const auto& key : keys)
        {
            // A multi-valued key contributes all its values, any other key its first one. A preset
            // "P1" with "House" and "Techno" under a multi-valued key is filed twice, once below
            // each value.
            juce::StringArray values;
            if (mCatalogue.IsMultiValued (key))
                preset.CollectAttributeValues (key, values);
            else
                values.add (preset.GetAttribute (key));
            // GetAttribute gives an empty text for an absent key; skipping it keeps presets
            // without the key out of the index.
            for (const auto& value : values)
                if (value.isNotEmpty())
                    mValueIndex[key].emplace (value, entry.first);
        }
    }
    mIndexDirty = false;
}

// Lists only keys for which some preset has a value, since a key enters the index with its first
// non-empty value. The keys are added to outKeys.
void CorvanePresetManager::GetIndexedKeys (juce::StringArray& outKeys)
{
    RebuildIndexIfDirty();
    const juce::ScopedLock lock (mPresetsLock);
    for (const auto& entry : mValueIndex)
        outKeys.add (entry.first);
}

void CorvanePresetManager::GetIndexedValues (const juce::String& inKey, juce::StringArray& outValues)
{
    RebuildIndexIfDirty();
    const juce::ScopedLock lock (mPresetsLock);
    const auto found = mValueIndex.find (inKey);
    if (found != mValueIndex.end())
        for (const auto& entry : found->second)
            outValues.add (entry.first);
    // The index has one entry per preset, so a value shared by three presets was added three
    // times. This runs over the whole array, including values the caller had put there before.
    outValues.removeDuplicates (mValuesIgnoreCase);
}

// Reads the index as it was last built; call RebuildIndexIfDirty first when records may have
// changed. Ids are added to outIds, so calls for several values collect their union.
void CorvanePresetManager::GetPresetsWithValue (const juce::String& inKey, const juce::String& inValue,
                                                std::set<juce::String>& outIds)
{
    const juce::ScopedLock lock (mPresetsLock);
    const auto found = mValueIndex.find (inKey);
    if (found == mValueIndex.end())
        return;
    const auto range = found->second.equal_range (inValue);
    for (auto it = range.first; it != range.second; ++it)
        outIds.insert (it->second);
}

// A snapshot in order of id, without the template. The records still belong to the registry.
std::vector<CorvanePreset*> CorvanePresetManager::GetRegisteredPresets() const
{
    const juce::ScopedLock lock (mPresetsLock);
    std::vector<CorvanePreset*> presets;
    for (const auto& entry : mPresets)
        presets.push_back (entry.second.get());
    return presets;
}

//==============================================================================
juce::String CorvanePresetManager::MakeUniqueName (const juce::String& inName) const
{
    // Held until the name is chosen. The name is not reserved by this, so it counts as taken only
    // once its record is registered.
    const juce::ScopedLock lock (mPresetsLock);
    auto taken = [this] (const juce::String& inCandidate) {
        for (const auto& entry : mPresets)
            if (entry.second->GetName() == inCandidate)
                return true;
        return false;
    };
    juce::String base = inName;
    int number = 1;
    juce::String candidate = inName;
    if (inName.isEmpty())
    {
        // An unnamed preset starts at the reserved text plus "_1" and continues with "_2".
        base = kNewProjectId;
        candidate = base + "_1";
    }
    else if (inName.containsChar ('_'))
    {
        // A number behind the last underscore is taken as an earlier copy's counter. "Beat_3"
        // first tries "Beat" and, if that is taken, goes on with "Beat_4". "My_Song" has no number
        // there, so the whole name stays the base and the next try is "My_Song_2".
        const int at = inName.lastIndexOfChar ('_');
        const int tail = inName.substring (at + 1).getIntValue();
        if (tail != 0)
        {
            base = inName.substring (0, at);
            number = tail;
            candidate = base;
        }
    }
    // Bounded: there are never more presets than this.
    for (int guard = 0; taken (candidate) && guard < 1000000; ++guard)
        candidate = base + "_" + juce::String (++number);
    return candidate;
}

bool CorvanePresetManager::IsNameTaken (const juce::String& inName) const
{
    const juce::ScopedLock lock (mPresetsLock);
    for (const auto& entry : mPresets)
        if (entry.second->GetName() == inName)
            return true;
    return false;
}

// Gives the id itself when it is free, else adds a counter from 2 on: "U_5" becomes "U_5_2", then
// "U_5_3". The template's id counts as taken. Nothing is reserved until the record is stored.
juce::String CorvanePresetManager::MakeUniqueId (const juce::String& inId) const
{
    const juce::ScopedLock lock (mPresetsLock);
    juce::String candidate = inId;
    int number = 1;
    while (mIds.count (candidate) != 0 || candidate == kNewProjectId)
        candidate = inId + "_" + juce::String (++number);
    return candidate;
}

// A new preset is a user copy of the template, under a name made unique first. Null when the copy
// could not be made; the registry is then unchanged.
CorvanePreset* CorvanePresetManager::NewPreset (CorvanePresetChunkInterface& inChunks, const juce::String& inName)
{
    const juce::String name = MakeUniqueName (inName);
    CorvanePreset* templ = GetNewProjectPreset (&inChunks);
    if (templ == nullptr)
        return nullptr;
    auto copy = templ->CopyAsUserPreset (inChunks, GetLibraryFolder().getChildFile ("User"), name,
                                         GetSystemMillisecondClock());
    if (copy == nullptr)
        return nullptr;
    // CopyAsUserPreset has already written the file with an id from the clock. The id settled here
    // is therefore written into the header again before the record is listed.
    copy->SetId (MakeUniqueId (copy->GetId()));
    copy->SetManager (this);
    copy->RewriteHeader();
    return RegisterPreset (std::move (copy), true, nullptr);
}

CorvanePreset* CorvanePresetManager::NewDefaultPreset (CorvanePresetChunkInterface& inChunks)
{
    return NewPreset (inChunks, mDefaultNewName);
}

CorvanePreset* CorvanePresetManager::CopyPresetAs (CorvanePresetChunkInterface& inChunks, CorvanePreset& inPreset,
                                                   bool inNotify, const juce::String& inName)
{
    // A name given by the caller is used as it is; only the source's own name is made unique.
    const juce::String name = inName.isNotEmpty() ? inName : MakeUniqueName (inPreset.GetName());
    auto copy = inPreset.CopyAsUserPreset (inChunks, GetLibraryFolder().getChildFile ("User"), name,
                                           GetSystemMillisecondClock());
    if (copy == nullptr)
    {
        std::fprintf (stderr, "CorvanePresetManager::CopyPresetAs (the copy of \"%s\" could not be written)\n",
                      inPreset.GetName().toRawUTF8());
        return nullptr;
    }
    // Two copies in one millisecond must not share an id.
    const juce::String id = MakeUniqueId (copy->GetId());
    // The copy's header already holds its id, so the file is written a second time only when the
    // id had to change.
    if (id != copy->GetId())
    {
        copy->SetId (id);
        copy->RewriteHeader();
    }
    copy->SetManager (this);
    CorvanePreset* stored = StorePreset (std::move (copy));
    if (inNotify)
        PostEvent (kPresetEvent_LibraryChanged);
    return stored;
}

// Reads the header only; the body stays in the file until LoadPresetData. The record is returned
// even when the header did not answer, so a caller has to check its id, as ScanLibrary does.
std::unique_ptr<CorvanePreset> CorvanePresetManager::CreatePresetFromFile (const juce::File& inFile)
{
    auto preset = std::make_unique<CorvanePreset> (this, inFile, mRootTag);
    preset->ReadHeader();
    return preset;
}

CorvanePreset* CorvanePresetManager::CreatePresetFromStream (const juce::String& inName, juce::InputStream& inStream,
                                                             juce::int64 inByteCount, const juce::File& inFolder)
{
    // The id from the stream only names the record; the file name is a
    // sanitised form of it.
    const juce::String fileId = MakeUniqueId (MakeSafeFileName (inName));
    const juce::File file = inFolder.getChildFile (fileId + mExtension);
    // The order matters: an existing file is refused before anything is written, the folder is
    // made only for an acceptable path, and the stream is consumed last.
    if (! file.isAChildOf (inFolder) || file.exists() || ! inFolder.createDirectory()
        || ! CopyStreamToFile (inStream, inByteCount, file))
        return nullptr;
    auto preset = CreatePresetFromFile (file);
    // The record is not registered yet, so its own name does not count as taken.
    preset->SetName (MakeUniqueName (preset->GetName()));
    // Replaces the id found in the file. Importing a preset that the library already has thus adds
    // a second record and leaves the first in place.
    preset->SetId (fileId);
    preset->RewriteHeader();
    return RegisterPreset (std::move (preset), true, nullptr);
}

void CorvanePresetManager::MakeUserPreset (CorvanePreset& inPreset)
{
    inPreset.MoveToUser();
    // Set with notification, so a changed value marks the index dirty and reaches the listeners.
    inPreset.SetAttribute ("StartUp", "False", true);
}

void CorvanePresetManager::MakeFactoryPreset (CorvanePreset& inPreset)
{
    inPreset.MoveToFactory();
    inPreset.SetAttribute ("StartUp", "False", true);
}

void CorvanePresetManager::MakeDemoPreset (CorvanePreset& inPreset)
{
    inPreset.MoveToDemo();
    inPreset.SetAttribute ("StartUp", "False", true);
}

// A start-up preset lies in the demo tree like any demo; only the StartUp value tells them apart.
void CorvanePresetManager::MakeStartUpPreset (CorvanePreset& inPreset)
{
    inPreset.MoveToDemo();
    inPreset.SetAttribute ("StartUp", "True", true);
}

bool CorvanePresetManager::DeletePreset (CorvanePreset& inPreset, bool inNotify)
{
    {
        const juce::ScopedLock lock (mPresetsLock);
        const auto found = mPresets.find (inPreset.GetId());
        // Compares the object as well as the id, so a record that is not listed cannot remove
        // another one stored under its id.
        if (found != mPresets.end() && found->second.get() == &inPreset)
        {
            mIds.erase (inPreset.GetId());
            OnPresetRemoved (inPreset.GetId());
            // Retired, not destroyed: inPreset refers to this very object and is still needed
            // below to delete its file.
            mRetired.push_back (std::move (found->second));
            mPresets.erase (found);
        }
        mIndexDirty = true;
    }
    // Outside the lock, so that other threads need not wait for the disk.
    const bool deleted = inPreset.DeleteFile();
    if (inNotify)
    {
        PostEvent (kPresetEvent_PresetDeleted);
        return false;
    }
    return deleted;
}

juce::File CorvanePresetManager::MakeUserSubfolder (const juce::String& inName)
{
    // The cleaned name holds no separators and no leading dots, so the folder lies directly below
    // "User".
    const juce::File folder = GetLibraryFolder().getChildFile ("User").getChildFile (MakeSafeFileName (inName));
    folder.createDirectory();
    return folder;
}

void CorvanePresetManager::ReloadPresetHeader (CorvanePreset* inPreset)
{
    if (inPreset != nullptr)
        inPreset->ReadHeader();
}

bool CorvanePresetManager::LoadPresetData (CorvanePreset* inPreset, CorvanePresetChunkInterface* inChunks)
{
    // Without a stream, Load reads the preset's own file.
    return inPreset != nullptr && inPreset->Load (inChunks, nullptr);
}

bool CorvanePresetManager::RewritePresetHeader (CorvanePreset* inPreset)
{
    return inPreset != nullptr && inPreset->RewriteHeader();
}

bool CorvanePresetManager::SavePreset (CorvanePreset* inPreset, CorvanePresetChunkInterface& inChunks, bool inNotify)
{
    return inPreset != nullptr && inPreset->Save (inChunks, inNotify);
}

void CorvanePresetManager::SetPresetModified (CorvanePreset* inPreset, bool inModified, bool inNotify)
{
    // SetModified tells whether the flag changed, so setting the same state again posts nothing.
    // The event is posted without the record, unlike the one from OnPresetModified.
    if (inPreset != nullptr && inPreset->SetModified (inModified) && inNotify)
        PostEvent (kPresetEvent_ModifiedChanged);
}
} // namespace CORVANE_ZELKO_NUVO
