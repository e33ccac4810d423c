#pragma once
// The library index of presets. It scans the library folder for preset
// files (headers only), keeps the records by id, keeps the attribute
// catalogue and an index from attribute values to presets, creates, copies,
// moves and deletes presets, and tells its listeners of every change through
// queued library events (store/library_events.h).
//
// Records stay owned by the manager for its whole life: a record dropped by
// a rescan or replaced under its id is kept aside (filter models and views
// may still hold it) and freed with the manager.
//
// Thread contract: the singleton is created and deleted by the process-wide
// set-up and teardown. Every operation runs on the message thread, except
// lookups (FindPreset*, GetInitialPreset, GetNewProjectPreset), which the
// host's state threads use too, and CreatePresetFromStream, which the project
// importer calls on its worker while the message thread waits; the manager's
// own re-entrant lock serialises them. Listeners are called on the message
// thread only, from DeliverEvents.

#include "store/corvane_prefered_presets.h"
#include "store/corvane_preset.h"
#include "store/library_events.h"
#include "store/preset_attribute_catalogue.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class CorvaneFindFolder;
class CorvanePresetChunkInterface;

class CorvanePresetManagerListener
{
public:
    virtual ~CorvanePresetManagerListener() = default;
    virtual void HandlePresetManagerEvent (int inCode, int inA, int inB, void* inPointer) = 0;
};

// One instrument slot of one preset.
struct InstrumentKey
{
    juce::String id;
    int slot = 0;
    bool operator< (const InstrumentKey& inOther) const
    {
        return id != inOther.id ? id < inOther.id : slot < inOther.slot;
    }
    bool operator== (const InstrumentKey& inOther) const { return id == inOther.id && slot == inOther.slot; }
};

class CorvanePresetManager : public CorvanePresetManagerInterface
{
public:
    // inNumber names the preferred-preset file; the product passes 0.
    explicit CorvanePresetManager (CorvaneFindFolder* inFolders, int inNumber = 0);
    ~CorvanePresetManager() override;

    CorvanePresetManager (const CorvanePresetManager&) = delete;
    CorvanePresetManager& operator= (const CorvanePresetManager&) = delete;

    // Takes the catalogue and the file conventions, then scans the library.
    void Initialise (const PresetAttributeCatalogue& inCatalogue, const juce::String& inExtension,
                     const juce::String& inRootTag, const juce::String& inDefaultNewName);

    CorvaneFindFolder* GetFolderLocator() const { return mFolders; }
    juce::File GetLibraryFolder() const;
    const juce::String& GetExtension() const { return mExtension; }
    const juce::String& GetRootTag() const { return mRootTag; }

    // Takes the preset; refuses (null) one without an id or with an id
    // already taken ("New Project" is the template's).
    CorvanePreset* RegisterPreset (std::unique_ptr<CorvanePreset> inPreset);
    // Registers a record, replacing one stored under its id (which is kept
    // aside, not freed). With notify, event 5.
    virtual CorvanePreset* RegisterPreset (std::unique_ptr<CorvanePreset> inPreset, bool inNotify,
                                           CorvaneProgressListener* inProgress);

    // The preset of that key (the template answers "New Project"); null
    // when there is none.
    CorvanePreset* FindPresetByKey (const juce::String& inKey);
    // The registered preset of that id, else the default "New Project" preset.
    CorvanePreset* FindPresetById (const juce::String& inId);
    CorvanePreset* FindPreset (const juce::String& inId, CorvanePresetChunkInterface* inChunks);

    // The preset a new instance starts with: the first preferred preset,
    // else the default "New Project" preset.
    CorvanePreset* GetInitialPreset (CorvanePresetChunkInterface* inChunkInterface);
    const CorvanePreferedPresetManager& GetPreferredPresets() const { return *mPreferred; }

    // The "New Project" template, made on first use. With a chunk interface
    // its file is written once (the engine's project at that moment).
    CorvanePreset* GetNewProjectPreset();
    virtual CorvanePreset* GetNewProjectPreset (CorvanePresetChunkInterface* inChunks);

    // Events and listeners.
    void AddListener (CorvanePresetManagerListener* inListener);
    void RemoveListener (CorvanePresetManagerListener* inListener);
    void PostEvent (int inCode, int inA = 0, int inB = 0, void* inPointer = nullptr);
    // Removes the listener from inManager when that manager still exists
    // (a listener may outlive the manager it was attached to).
    static void RemoveListenerIfAlive (CorvanePresetManager* inManager, CorvanePresetManagerListener* inListener);
    int DeliverEvents() { return mEvents.Deliver(); }
    PresetEventQueue& GetEventQueue() { return mEvents; }

    // The scan: every regular file below the library folder whose extension
    // is exactly the manager's, each folder entered once (links included);
    // records of another edition are skipped. Records sharing an id (a
    // copied project folder) are all kept: the copies get ids of their own.
    // A folder that does not answer (a dead mount) holds the scan at most
    // kLibraryWalkStallMs, once per process, and is left out
    // (store/library_walk.h).
    void ScanLibrary();

    // Catalogue and index.
    void AddAttributeValue (const juce::String& inKey, const juce::String& inValue);
    void GetAttributeKeys (juce::StringArray& outKeys) const;
    void GetAttributeValues (const juce::String& inKey, juce::StringArray& outValues);
    bool IsOrCombinedKey (const juce::String& inKey) const;
    bool IsMultiValuedKey (const juce::String& inKey) const override;
    bool IsPersistentKey (const juce::String& inKey) const override;
    juce::String GetKeyAtPosition (int inPosition) const;
    void SetValuesIgnoreCase (bool inIgnore) { mValuesIgnoreCase = inIgnore; }
    const PresetAttributeCatalogue& GetCatalogue() const { return mCatalogue; }
    bool IsIndexDirty() const { return mIndexDirty; }
    void RebuildIndexIfDirty();
    virtual void RebuildIndex();
    virtual void GetIndexedKeys (juce::StringArray& outKeys);
    virtual void GetIndexedValues (const juce::String& inKey, juce::StringArray& outValues);
    virtual void GetPresetsWithValue (const juce::String& inKey, const juce::String& inValue,
                                      std::set<juce::String>& outIds);
    // The ids of every registered preset (id order).
    const std::set<juce::String>& GetIds() const { return mIds; }
    std::vector<CorvanePreset*> GetRegisteredPresets() const;

    // Creation, copies and deletion.
    CorvanePreset* NewPreset (CorvanePresetChunkInterface& inChunks, const juce::String& inName);
    CorvanePreset* NewDefaultPreset (CorvanePresetChunkInterface& inChunks);
    virtual CorvanePreset* CopyPresetAs (CorvanePresetChunkInterface& inChunks, CorvanePreset& inPreset, bool inNotify,
                                         const juce::String& inName);
    // The generic stream import: the file name comes from a sanitised,
    // unique form of inName, never from the stream. Null when the bytes
    // could not be written.
    CorvanePreset* CreatePresetFromStream (const juce::String& inName, juce::InputStream& inStream,
                                           juce::int64 inByteCount, const juce::File& inFolder);
    virtual std::unique_ptr<CorvanePreset> CreatePresetFromFile (const juce::File& inFile);
    void MakeUserPreset (CorvanePreset& inPreset);
    void MakeFactoryPreset (CorvanePreset& inPreset);
    void MakeDemoPreset (CorvanePreset& inPreset);
    void MakeStartUpPreset (CorvanePreset& inPreset);
    // With notify: event 6 and false; without: whether the file was deleted.
    // The record stays alive (kept aside) for whoever still holds it.
    virtual bool DeletePreset (CorvanePreset& inPreset, bool inNotify);
    juce::File MakeUserSubfolder (const juce::String& inName);

    void ReloadPresetHeader (CorvanePreset* inPreset);
    bool LoadPresetData (CorvanePreset* inPreset, CorvanePresetChunkInterface* inChunks);
    bool RewritePresetHeader (CorvanePreset* inPreset);
    bool SavePreset (CorvanePreset* inPreset, CorvanePresetChunkInterface& inChunks, bool inNotify);
    void SetPresetModified (CorvanePreset* inPreset, bool inModified, bool inNotify);

    juce::String MakeUniqueName (const juce::String& inName) const;
    // Whether a registered preset has exactly this name.
    bool IsNameTaken (const juce::String& inName) const;
    juce::String MakeUniqueId (const juce::String& inId) const;

    // CorvanePresetManagerInterface.
    void OnPresetAttributeChanged (CorvanePreset& inPreset) override;
    void OnPresetRenamed (CorvanePreset& inPreset) override;
    void OnPresetSaved (CorvanePreset& inPreset) override;
    void OnPresetSet (CorvanePreset& inPreset);
    void OnPresetModified (CorvanePreset& inPreset);

protected:
    virtual std::unique_ptr<CorvanePreset> MakeNewProjectPreset() const;
    // Called with the lock held when the id set is cleared or one preset leaves.
    virtual void OnRegistryCleared() {}
    virtual void OnPresetRemoved (const juce::String&) {}
    void DeliverToListeners (const PresetManagerEvent& inEvent);
    CorvanePreset* StorePreset (std::unique_ptr<CorvanePreset> inPreset);
    void GiveCopiesTheirOwnIds (std::vector<std::unique_ptr<CorvanePreset>>& ioFound);

    CorvaneFindFolder* mFolders = nullptr;
    mutable juce::CriticalSection mPresetsLock;
    PresetAttributeCatalogue mCatalogue;
    juce::String mExtension { ".dat" };
    juce::String mRootTag { "VekProject" };
    juce::String mDefaultNewName { "Untitled" };
    bool mValuesIgnoreCase = true;
    bool mIndexDirty = true;
    std::set<juce::String> mIds;
    std::map<juce::String, std::unique_ptr<CorvanePreset>> mPresets;
    std::vector<std::unique_ptr<CorvanePreset>> mRetired;
    std::unique_ptr<CorvanePreset> mNewProjectPreset;
    std::mutex mTemplateFileMutex; // guards the template's file; taken before the project lock
    bool mNewProjectFileWritten = false;
    std::map<juce::String, std::multimap<juce::String, juce::String>> mValueIndex;
    std::unique_ptr<CorvanePreferedPresetManager> mPreferred;

    std::mutex mListenerMutex;
    std::vector<CorvanePresetManagerListener*> mListeners;
    PresetEventQueue mEvents;
};

// The product's library index, one per process.
class VekPresetManager : public CorvanePresetManager
{
public:
    static VekPresetManager* CreateInstance (CorvaneFindFolder* inFolders);
    // Null before CreateInstance.
    static VekPresetManager* GetInstance();
    static void DeleteInstance();

    ~VekPresetManager() override;

    // The library scan, then event 5.
    void RescanLibrary();

    CorvanePreset* RegisterPreset (std::unique_ptr<CorvanePreset> inPreset, bool inNotify,
                                   CorvaneProgressListener* inProgress) override;
    using CorvanePresetManager::RegisterPreset;
    std::unique_ptr<CorvanePreset> CreatePresetFromFile (const juce::File& inFile) override;
    CorvanePreset* CopyPresetAs (CorvanePresetChunkInterface& inChunks, CorvanePreset& inPreset, bool inNotify,
                                 const juce::String& inName) override;
    CorvanePreset* GetNewProjectPreset (CorvanePresetChunkInterface* inChunks) override;
    using CorvanePresetManager::GetNewProjectPreset;
    void RebuildIndex() override;
    void GetIndexedKeys (juce::StringArray& outKeys) override;
    void GetIndexedValues (const juce::String& inKey, juce::StringArray& outValues) override;
    void GetPresetsWithValue (const juce::String& inKey, const juce::String& inValue,
                              std::set<juce::String>& outIds) override;
    void GetInstrumentsWithValue (const juce::String& inKey, const juce::String& inValue,
                                  std::set<InstrumentKey>& outKeys);
    const std::set<InstrumentKey>& GetInstrumentEntries() const { return mInstrumentEntries; }

    // The project importer's form: the file is inFolder/(inName + ".dat")
    // (inName is sanitised first), the record gets a unique form of inId.
    // Null when the folder or file could not be written.
    CorvanePreset* CreatePresetFromStream (const juce::String& inId, const juce::String& inName,
                                           juce::InputStream& inStream, juce::int64 inByteCount,
                                           const juce::File& inFolder, CorvaneProgressListener* inProgress);

    static juce::String GetInstrumentDrum (const VekPreset& inPreset, int inInstrument);
    static juce::String GetDrumName (const VekPreset& inPreset, int inInstrument);
    static juce::String MakeFxPresetModifiedKey (int inTrack, int inSlot);
    static juce::String MakeFxPresetNumKey (int inTrack, int inSlot);
    // inParameterName: the GUI's parameter names (may be empty).
    static juce::String GetAssignKnobName (int inChannel, int inInstrument, const VekPreset* inPreset,
                                           const std::function<juce::String (int)>& inParameterName);
    bool HasUserPresetNamed (const juce::String& inDisplayName) const;

    // The sample file an old project (stored before sample path lists)
    // names for instrument inInstrument, slot inIndex (0-5; -1: the root
    // folder of a physical model). Stored texts are outside input: '\'
    // separates, and a result outside the library folder is refused
    // (empty), as is a result for a slot that names nothing.
    juce::String GetLegacySamplePath (const VekPreset& inPreset, int inInstrument, int inIndex) const;
    // The first file of inFolder (not its subfolders) matching the velocity
    // layer patterns of A = a + 1, B = b + 1, C = c + 1 (three digits each).
    static juce::File FindVelocityLayerFile (const juce::File& inFolder, int inA, int inB, int inC);

private:
    explicit VekPresetManager (CorvaneFindFolder* inFolders);

    std::unique_ptr<CorvanePreset> MakeNewProjectPreset() const override;
    void OnRegistryCleared() override;
    void OnPresetRemoved (const juce::String& inId) override;

    std::map<juce::String, std::multimap<juce::String, InstrumentKey>> mInstrumentIndex;
    std::set<InstrumentKey> mInstrumentEntries;
};

// "LPF CUTOFF" -> "LPF Cutoff", "env amount" -> "Env Amount".
juce::String TitleCaseLabel (const juce::String& inText);
// A name that is safe as one file or folder name: no separators, no "..",
// no control characters, at most 64 characters; "Untitled" when nothing is left.
juce::String MakeSafeFileName (const juce::String& inName);

} // namespace CORVANE_ZELKO_NUVO
