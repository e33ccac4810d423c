#pragma once
// The filter model and the project side of the library.
//
// CorvanePresetFilterManager is what a browser list shows: the library
// presets that match the selected attribute values, grouped in numbered
// filter categories, sorted by an attribute. Keys of the or-combined kind
// ("Bank", "ZelkoByGenreVersion") join their matches; every other selected
// key narrows the list. Events go to the model's listeners later on the
// message thread (DeliverEvents), never inside the operation.
//
// VekPresetFilterManager adds the instrument lists (one entry per
// instrument slot of a preset, whenever a category is bound to "Drum") and
// the project side: which preset is current, the preset lock, the host
// state chunk, new projects, kit and pattern loads, instrument copies
// through temporary snapshots, previews, and export and import.
//
// Ownership of the current preset follows the mode: the main manager
// (kFilterManagerMode_MAIN) holds its own copy; the others borrow the
// pointer they are given.
//
// Thread contract: Attach, SetCurrentPreset and the lookups run on the
// message thread; SaveHostState and LoadHostState run on the thread the host
// uses for its state calls. GetCurrentPreset may be read from any thread but
// the audio thread; a replaced copy is kept alive until the next replacement
// so a reader on another thread does not lose it at once. Lock order: the
// preset lock first, then the project lock. No lock is taken on the audio
// thread.

#include "store/corvane_preset.h"

#include "store/host_state_chunk.h"

#include <juce_core/juce_core.h>

#include "store/library_events.h"
#include "store/vek_preset_manager.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class VekPresetChunkManager;
class VekPresetManager;
struct PatternStore;

class CorvanePresetFilterManagerListener
{
public:
    virtual ~CorvanePresetFilterManagerListener() = default;
    virtual void HandleFilterManagerEvent (int inCode, int inA, int inB, void* inPointer) = 0;
};

// The filter model over whole presets (message thread only).
class CorvanePresetFilterManager : public CorvanePresetManagerListener
{
public:
    CorvanePresetFilterManager();
    ~CorvanePresetFilterManager() override;

    CorvanePresetFilterManager (const CorvanePresetFilterManager&) = delete;
    CorvanePresetFilterManager& operator= (const CorvanePresetFilterManager&) = delete;

    void AddListener (CorvanePresetFilterManagerListener* inListener);
    void RemoveListener (CorvanePresetFilterManagerListener* inListener);
    void PostEvent (int inCode, int inA = 0, int inB = 0, void* inPointer = nullptr);
    // Delivers the queued events to the listeners (message thread).
    int DeliverEvents() { return mEvents.Deliver(); }
    PresetEventQueue& GetEventQueue() { return mEvents; }
    void NotifyListeners (int inCode, int inA, int inB, void* inPointer);

    // From the preset manager: 2 marks the list dirty, 5 rebuilds it; every
    // event is passed on to this model's listeners.
    void HandlePresetManagerEvent (int inCode, int inA, int inB, void* inPointer) override;

    // Selections: add inserts the pair; removing an empty value removes
    // every pair of the key.
    void SetAttributeSelection (const juce::String& inKey, const juce::String& inValue, bool inAdd);
    bool IsValueSelected (const juce::String& inKey, const juce::String& inValue) const;
    void ClearSelections (bool inNotify);
    bool IsFilterActive() const { return mFilterActive; }
    bool HasFilteredPresetWith (const juce::String& inKey, const juce::String& inValue);

    // Categories.
    void SetCategoryKey (int inCategory, const juce::String& inKey);
    void SetSelectedValues (int inCategory, const juce::StringArray& inValues, bool inImmediate);
    juce::StringArray GetSelectedValues (int inCategory);
    const FilterCategories& GetCategories() const { return mCategories; }
    void ClearCategories();

    void SetSortKey (const juce::String& inKey, int inOrder);
    juce::String GetSortKey (int* outOrder = nullptr) const;

    // The list (rebuilt first when dirty).
    virtual int GetPresetCount();
    virtual void GetPresetNames (juce::StringArray& outNames);
    // -1: the preview preset (may be null).
    virtual CorvanePreset* GetPreset (int inIndex);
    int IndexOfPreset (const CorvanePreset* inPreset);
    CorvanePreset* FindPresetById (const juce::String& inId);
    void MarkListDirty() { mListDirty = true; }

    juce::String MakeUniqueName (const juce::String& inName) const;
    juce::String GetKeyAtPosition (int inPosition) const;
    void GetAttributeValues (const juce::String& inKey, juce::StringArray& outValues);
    void AddAttributeValue (const juce::String& inKey, const juce::String& inValue);
    void DeletePreset (CorvanePreset& inPreset, bool inNotify);
    CorvanePreset* CopyPresetAs (CorvanePreset& inPreset, const juce::String& inName);
    CorvanePreset* GetDefaultPreset();

    // The preset bank stream: "PFM_start", mode, count, (id, size, file
    // bytes) per preset, "PFM_end".
    bool WritePresetBank (const std::set<juce::String>& inIds, juce::OutputStream& outStream,
                          CorvaneProgressListener* inProgress);
    // Creates each preset of a bank stream of this mode in
    // library/User/inFolderName; the presets made are returned in every case.
    std::vector<CorvanePreset*> ReadPresetBank (juce::InputStream& inStream, const juce::String& inFolderName);

    virtual void RebuildList();

protected:
    virtual void OnQueuedEvent (const PresetManagerEvent& inEvent);
    void RebuildIfDirty();
    void SortList();
    // The base filter over any id universe (or-combined keys united, the
    // others intersected); inLookup gives the ids of a key's value.
    template <typename Id>
    std::set<Id> Filter (const std::set<Id>& inUniverse,
                         const std::function<void (const juce::String&, const juce::String&, std::set<Id>&)>& inLookup) const;

    CorvanePresetManager* mManager = nullptr;
    CorvanePresetChunkInterface* mChunks = nullptr;
    int mMode = -1;
    std::multimap<juce::String, juce::String> mSelections;
    bool mFilterActive = false;
    bool mListDirty = true;
    std::set<juce::String> mFilteredIds;
    std::vector<CorvanePreset*> mPresetList;
    juce::String mSortKey;
    int mSortOrder = 1;
    FilterCategories mCategories;
    CorvanePreset* mCurrentForNames = nullptr; // the preset whose "*" the names show
    std::unique_ptr<CorvanePreset> mPreviewPreset;

    std::mutex mListenerMutex;
    std::vector<CorvanePresetFilterManagerListener*> mListeners;
    PresetEventQueue mEvents;
};

enum FilterManagerMode
{
    kFilterManagerMode_NONE = -1,     // not attached yet
    kFilterManagerMode_MAIN = 0,      // the project that plays; owns its current preset
    kFilterManagerMode_BROWSER = 1,
    kFilterManagerMode_MINI_DRUM = 2,
};

class VekPresetFilterManager : public CorvanePresetFilterManager
{
public:
    VekPresetFilterManager();
    ~VekPresetFilterManager() override;

    VekPresetFilterManager (const VekPresetFilterManager&) = delete;
    VekPresetFilterManager& operator= (const VekPresetFilterManager&) = delete;

    // Takes the project and the preset manager (both borrowed). With an
    // initial preset, the main mode stores a copy, other modes the pointer.
    void Attach (VekPresetChunkManager* inChunkManager, VekPresetManager* inPresetManager,
                 int inMode, CorvanePreset* inInitialPreset = nullptr);

    int GetMode() const { return mMode; }

    // Null when there is none.
    CorvanePreset* GetCurrentPreset() const { return mCurrentPreset.load(); }

    // Under the preset lock: the main mode replaces its copy with a copy of
    // inPreset, other modes take the pointer. Null clears it.
    void SetCurrentPreset (CorvanePreset* inPreset);

    // The current preset, else the preset manager's "New Project" preset.
    CorvanePreset* GetCurrentOrDefaultPreset() const;

    // The preset of that key through the preset manager; null when unknown.
    CorvanePreset* FindPreset (const juce::String& inKey) const;

    // true: tries to enter the preset lock without waiting and says whether
    // it got it. false: leaves it again; refused (false) on a thread that
    // holds no LockPresets (true) entry.
    bool LockPresets (bool inLock);

    // Writes the host state chunk of the current project under the preset
    // and project locks. With no current preset the chunk carries an empty
    // key, so the project is never lost. False when not attached or when the
    // stream refused a write. inValues, when given, are the values the chunk
    // carries in place of the project's (the project chunk inside it keeps
    // the project's own).
    bool SaveHostState (juce::OutputStream& inStream, const ProjectParameterValues* inValues = nullptr);

    // Reads a host state chunk under the preset and project locks. Bad data
    // is refused as a whole: false, and neither the project nor the current
    // preset changes. On success the project takes the chunk's values and
    // the preset of the chunk's key (the "New Project" preset for an unknown
    // key) becomes current.
    bool LoadHostState (juce::InputStream& inStream);

    // The two halves of a load for a caller that keeps the pattern store's
    // readers away while it is written. ReadHostState reads and checks a
    // whole chunk and changes nothing: the project is kept in ioContents,
    // non-finite values take inDefaults, and outPreset gets the preset to
    // make current. CommitHostState then writes the project (its own pattern
    // store included: nothing may read that meanwhile), makes it take the
    // values and makes the preset current.
    bool ReadHostState (juce::InputStream& inStream, HostStateContents& ioContents,
                        const ProjectParameterValues& inDefaults, CorvanePreset*& outPreset);
    void CommitHostState (HostStateContents& ioContents, CorvanePreset* inPreset);

    // The instrument lists.
    bool HasDrumCategory() const;
    int GetPresetCount() override;
    void GetPresetNames (juce::StringArray& outNames) override;
    CorvanePreset* GetPreset (int inIndex) override;
    int IndexOfInstrument (const CorvanePreset* inPreset, int inSlot);
    int GetInstrumentIndex (int inIndex);
    void RebuildList() override;

    // Project edits (message thread; the current preset and the engine
    // through the chunk manager). Each returns false when nothing changed.
    // Loads the current preset's file into the engine; event 9 (and 4).
    bool LoadCurrentPresetData();
    // A user copy of the "New Project" template under inName becomes the
    // current project; the library record is returned. inReplace as for
    // SaveCurrentProjectAsCopy.
    CorvanePreset* CreateNewProject (const juce::String& inName, bool inReplace = false);
    bool LoadKitFromPreset (const VekPreset& inSource, bool inResetPatterns);
    bool LoadPatternsFromPreset (const VekPreset& inSource);
    bool LoadPatternBankFromPreset (const VekPreset& inSource, int inSourceBank, int inDestinationBank);
    bool LoadSinglePatternFromPreset (const VekPreset& inSource, int inSourceBank, int inSourcePattern,
                                      int inDestinationBank, int inDestinationPattern);
    bool CopyInstrument (int inSource, int inDestination, bool inNotify);
    // The emptied source slot resets to the default program of its own
    // generator kind (project parameter 3096 + slot).
    bool MoveInstrument (int inSource, int inDestination);
    bool SwapInstruments (int inA, int inB);
    bool CopyInstrumentFromPreset (const VekPreset& inSource, int inSourceSlot, int inDestination, bool inNotify);
    bool BeginPreview();
    void EndPreview();
    // "SEQ_EMPTY" from the pattern store, then the header is rewritten.
    bool WritePresetHeader (CorvanePreset& inPreset);
    // "SEQ_EMPTY" from the pattern store, for a header about to be written.
    void NoteSequencerState (CorvanePreset& inPreset);
    // The main manager's copy saved into the library (a user preset is
    // saved in place; a factory one as a new user copy named like it).
    // With inCopySamples the project's samples are copied into the saved
    // project's folder and the project names the copies (see
    // CopySamplesIntoProject); outUncopied (may be null) gets the files that
    // could not be copied, which the project keeps where they were.
    // outError (may be null) gets why a failed save failed (a full disk).
    CorvanePreset* SaveCurrentProject (bool inCopySamples = false, juce::StringArray* outUncopied = nullptr,
                                       juce::String* outError = nullptr);
    // The copy is stored under the file-safe form of inName (MakeSafeFileName);
    // a name the library already holds gets a number, except that with
    // inReplace the user project of that name is written over (its file is
    // replaced once the whole copy is written, and its record by the copy's).
    // A failed copy leaves no folder it made behind.
    CorvanePreset* SaveCurrentProjectAsCopy (const juce::String& inName, bool inCopySamples = false,
                                             juce::StringArray* outUncopied = nullptr, bool inReplace = false,
                                             juce::String* outError = nullptr);
    // Whether a copy saved under inName would meet a user project: one of
    // that file-safe name, or its folder in the user tree.
    bool IsUserProjectNameTaken (const juce::String& inName) const;
    // For each instrument whose "Generator" is "Sample" (or not set), its
    // first six samples (entry j is layer j): a factory sample kept relative
    // to the library stays; any other file that exists is copied to
    // MakeSampleCopyPath (unless it lies there already) and the entry names
    // the copy, relative to the project, factory as the project is. True
    // when an entry changed.
    bool CopySamplesIntoProject (const VekPreset& inPreset, juce::StringArray* outUncopied);

    // Export and import of projects with their samples and author image.
    // The export writes a ".zke" stream of the current project; the import
    // adds the project of one such stream to library/User under a unique
    // form of inFileName. Both are the thread bodies of the export and
    // import jobs (any thread but the audio thread, one job at a time).
    // The library's moves between trees and edition changes; each rescans
    // the library (event 5). False when the project could not be moved,
    // after an alert titled kMoveRefusedTitle that says why (message thread).
    static constexpr const char* kMoveRefusedTitle = "Move Project";
    bool MakeUserPreset (VekPreset& inPreset);
    bool MakeFactoryPreset (VekPreset& inPreset);
    void SetGenreVersion (VekPreset& inPreset, const juce::String& inCode, bool inOn);
    bool IsUserPresetName (const juce::String& inName) const;
    // Where the copy of a sample goes inside the preset's folder.
    static juce::File MakeSampleCopyPath (const CorvanePreset& inPreset, const juce::File& inSample, int inInstrument,
                                          int inLayer);

    // The library view's export and import: a chooser (the dialog service),
    // then the job on its own thread ("VekPresetExporter",
    // "VekPresetImporter"), which reports to inProgress and ends with
    // inDone (true when the whole file was written or read; on the message
    // thread when one runs). A cancelled chooser does nothing. The export
    // replaces the target only once the whole file is written. The import
    // chooser takes several files; they are imported one after the other.
    void ExportProject (CorvaneProgressListener* inProgress, std::function<void (bool)> inDone);
    void ImportProject (CorvaneProgressListener* inProgress, std::function<void (bool)> inDone);
    bool ExportProjectTo (const juce::File& inTarget, CorvaneProgressListener* inProgress, std::function<void (bool)> inDone);
    bool ImportProjectsFrom (const juce::Array<juce::File>& inFiles, CorvaneProgressListener* inProgress,
                             std::function<void (bool)> inDone);
    // Waits for a running export or import to end.
    void WaitForJobs();

    // Replaced copies still waiting for their event 9 to be delivered.
    int GetRetiredCopyCount();

    bool WriteProjectExport (juce::OutputStream& outStream, CorvaneProgressListener* inProgress);
    // outUnplaced (may be null) gets the samples of the file that could not
    // be placed in this library (the import then answers false).
    bool ImportProjectFile (juce::InputStream& inStream, const juce::String& inFileName,
                            CorvaneProgressListener* inProgress, std::vector<MissingSample>* outUnplaced = nullptr);

private:
    // inAnotherProject false: the same project goes on under another record
    // (saved as a copy); event 9 then tells so.
    void ReplaceCurrentPreset (CorvanePreset* inPreset, bool inAnotherProject = true);
    void ApplyCategories (const HostStateContents& inContents);
    // A temporary snapshot of the current project in the private folder;
    // null when it could not be written.
    std::unique_ptr<VekPreset> SaveSnapshot (const juce::String& inName);
    // Posts event 9; inPreset (the replaced copy) is freed once it was delivered.
    void RetireAfterDelivery (std::unique_ptr<CorvanePreset> inPreset, bool inAnotherProject);
    void OnQueuedEvent (const PresetManagerEvent& inEvent) override;
    // Checks the project of a version 3 chunk whole and keeps it staged in
    // ioContents for the commit; false when any part is damaged. outPreset
    // becomes the record as saved when its header names the chunk's key.
    bool StageProjectFromPresetFile (HostStateContents& ioContents, CorvanePreset& inLibraryPreset,
                                     CorvanePreset*& outPreset);
    // Reads the project of a version 3 chunk whole into the engine memory
    // (patterns into inPatternTarget, else the project's store); false, with
    // nothing changed, when any part is damaged. outPreset as above.
    bool ReadProjectFromPresetFile (const HostStateContents& inContents, CorvanePreset& inLibraryPreset,
                                    PatternStore* inPatternTarget, CorvanePreset*& outPreset);

    VekPresetChunkManager* mChunkManager = nullptr;
    VekPresetManager* mPresetManager = nullptr;

    std::set<InstrumentKey> mInstrumentKeys;
    std::vector<std::pair<CorvanePreset*, int>> mInstrumentList;

    juce::CriticalSection mPresetLock;
    std::atomic<std::thread::id> mLockPresetsOwner {};
    int mLockPresetsDepth = 0; // written only by the owner while it holds the lock

    std::atomic<CorvanePreset*> mCurrentPreset { nullptr };
    std::unique_ptr<CorvanePreset> mOwnedPreset;   // main mode: the current copy
    std::unique_ptr<CorvanePreset> mRestoredPreset; // the record a host state brought
    // Copies replaced while views may still hold them: freed once the views
    // have been told of the new preset (event 9 delivered).
    std::unique_ptr<juce::Thread> mExporter;
    std::unique_ptr<juce::Thread> mImporter;
    // Expires with this manager: a chooser still open then does nothing.
    std::shared_ptr<int> mAliveToken = std::make_shared<int> (0);
    static constexpr int kReleaseRetiredEvent = -1; // internal, never reaches listeners
    std::mutex mRetiredMutex;
    int mRetireGeneration = 0;
    std::vector<std::pair<int, std::unique_ptr<CorvanePreset>>> mAwaitingDelivery;
};

} // namespace CORVANE_ZELKO_NUVO
