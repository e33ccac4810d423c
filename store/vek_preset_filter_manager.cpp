/*
 * Keeps a filtered and sorted list of the library's presets, passes library events on to
 * listeners, and holds the current preset with the saving and restoring of host state. Changed
 * selections, categories or sort order mark the list dirty, and the next call that needs it
 * rebuilds it from the preset manager's ids. Events go through a queue to the listeners, which
 * also times the release of replaced preset copies. Where both locks are taken, the preset lock
 * comes before the project lock. Host state loads in one call, or is staged by ReadHostState and
 * applied by CommitHostState.
 */
#include "store/vek_preset_filter_manager.h"
#include "patterns/pattern_store_stream.h"

#include "store/host_state_chunk.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_manager.h"

#include "patterns/pattern_store.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace CORVANE_ZELKO_NUVO {

namespace {

// A zero-terminated UTF-8 text of at most 4096 bytes (longer texts are cut
// at that bound and the rest up to the zero is skipped).
juce::String ReadBoundedString (juce::InputStream& inStream)
{
    juce::MemoryOutputStream bytes;
    for (int count = 0;; ++count)
    {
        char c = 0;
        // Counting goes on past the bound so that the stream ends up just after the zero and the
        // next field is read from its right place. Of a 5000-byte text, 4096 bytes are kept and
        // 904 dropped. The end of the stream ends the text too.
        if (inStream.read (&c, 1) != 1 || c == 0)
            break;
        if (count < 4096)
            bytes.writeByte (c);
    }
    // Text that is not valid UTF-8 names nothing (it could not be a path).
    if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()),
                                                 static_cast<int> (bytes.getDataSize())))
        return {};
    return bytes.toUTF8();
}

} // namespace


//==============================================================================
CorvanePresetFilterManager::CorvanePresetFilterManager()
    : mEvents ([this] (const PresetManagerEvent& inEvent) { OnQueuedEvent (inEvent); })
{
}

// Queued events arrive here for delivery. VekPresetFilterManager has its own form, which takes out
// its release events and hands the rest to this one.
void CorvanePresetFilterManager::OnQueuedEvent (const PresetManagerEvent& inEvent)
{
    NotifyListeners (inEvent.code, inEvent.a, inEvent.b, inEvent.pointer);
}

CorvanePresetFilterManager::~CorvanePresetFilterManager()
{
    // Without this the manager would go on calling a destroyed listener. mManager is passed as a
    // plain value and not called through, since the manager may be gone first.
    CorvanePresetManager::RemoveListenerIfAlive (mManager, this);
}

void CorvanePresetFilterManager::AddListener (CorvanePresetFilterManagerListener* inListener)
{
    const std::lock_guard<std::mutex> lock (mListenerMutex);
    // Null and repeated listeners are ignored, so each listener gets an event once and a single
    // RemoveListener takes it out.
    if (inListener != nullptr && std::find (mListeners.begin(), mListeners.end(), inListener) == mListeners.end())
        mListeners.push_back (inListener);
}

void CorvanePresetFilterManager::RemoveListener (CorvanePresetFilterManagerListener* inListener)
{
    const std::lock_guard<std::mutex> lock (mListenerMutex);
    mListeners.erase (std::remove (mListeners.begin(), mListeners.end(), inListener), mListeners.end());
}

// Queues the event for OnQueuedEvent. What inPointer points to must still exist at delivery, not
// just at the time of this call.
void CorvanePresetFilterManager::PostEvent (int inCode, int inA, int inB, void* inPointer)
{
    mEvents.Post (inCode, inA, inB, inPointer);
}

void CorvanePresetFilterManager::NotifyListeners (int inCode, int inA, int inB, void* inPointer)
{
    // The handlers run on a copy, without the mutex held: a handler may call AddListener or
    // RemoveListener, which would otherwise block on a mutex its own thread already holds.
    std::vector<CorvanePresetFilterManagerListener*> listeners;
    {
        const std::lock_guard<std::mutex> lock (mListenerMutex);
        listeners = mListeners;
    }
    for (auto* listener : listeners)
    {
        // Looked up again right before each call, because an earlier handler may have removed a
        // later listener. With A and B registered, B is skipped if A's handler takes it out. A
        // listener added meanwhile waits for the next event.
        bool still = false;
        {
            const std::lock_guard<std::mutex> lock (mListenerMutex);
            still = std::find (mListeners.begin(), mListeners.end(), listener) != mListeners.end();
        }
        if (still)
            listener->HandleFilterManagerEvent (inCode, inA, inB, inPointer);
    }
}

void CorvanePresetFilterManager::HandlePresetManagerEvent (int inCode, int inA, int inB, void* inPointer)
{
    // A changed attribute can wait for the next getter. A changed library rebuilds the list at
    // once, so the preset pointers are looked up afresh before the event is passed on.
    if (inCode == kPresetEvent_AttributeChanged)
        mListDirty = true;
    else if (inCode == kPresetEvent_LibraryChanged)
    {
        mListDirty = true;
        RebuildList();
    }
    PostEvent (inCode, inA, inB, inPointer);
}

void CorvanePresetFilterManager::SetAttributeSelection (const juce::String& inKey, const juce::String& inValue, bool inAdd)
{
    // A key can hold several values. Removing with an empty value drops the whole key; removing
    // with a value drops just the pairs that match it.
    if (inAdd)
        mSelections.emplace (inKey, inValue);
    else if (inValue.isEmpty())
        mSelections.erase (inKey);
    else
    {
        const auto range = mSelections.equal_range (inKey);
        // erase returns the following entry, so the loop must not step again after it;
        // range.second lies outside the erased entries and stays valid.
        for (auto it = range.first; it != range.second;)
            it = it->second == inValue ? mSelections.erase (it) : std::next (it);
    }
    // Also set after a removal. If no selection is left, Filter finds no key in use and returns
    // everything.
    mFilterActive = true;
    mListDirty = true;
}

bool CorvanePresetFilterManager::IsValueSelected (const juce::String& inKey, const juce::String& inValue) const
{
    const auto range = mSelections.equal_range (inKey);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == inValue)
            return true;
    return false;
}

void CorvanePresetFilterManager::ClearSelections (bool inNotify)
{
    mSelections.clear();
    mFilterActive = false;
    mListDirty = true;
    if (inNotify)
        PostEvent (kPresetEvent_SelectionChanged, 0);
}

bool CorvanePresetFilterManager::HasFilteredPresetWith (const juce::String& inKey, const juce::String& inValue)
{
    // Without a filter nothing is hidden, so the answer is true even for a value no preset
    // carries.
    if (! mFilterActive || mManager == nullptr)
        return true;
    RebuildIfDirty();
    std::set<juce::String> ids;
    mManager->GetPresetsWithValue (inKey, inValue, ids);
    for (const auto& id : ids)
        if (mFilteredIds.count (id) != 0)
            return true;
    return false;
}

void CorvanePresetFilterManager::SetCategoryKey (int inCategory, const juce::String& inKey)
{
    // Creates the category if the index is new and leaves its values alone. The selections are not
    // rebuilt here: the key takes effect with the next SetSelectedValues.
    mCategories[inCategory].key = inKey;
    mListDirty = true;
    PostEvent (kPresetEvent_CategoryKeySet, inCategory);
}

void CorvanePresetFilterManager::SetSelectedValues (int inCategory, const juce::StringArray& inValues, bool inImmediate)
{
    mCategories[inCategory].values = inValues;
    // mSelections is one pool for all categories, so it is emptied and refilled from every
    // category, not just the changed one. Clearing is silent, which leaves a single event at the
    // end.
    ClearSelections (false);
    for (const auto& [index, category] : mCategories)
    {
        if (category.key.isEmpty())
            continue;
        // The empty value with false removes the key's selections, including those a category
        // earlier in this loop added under the same key.
        if (category.values.isEmpty())
            SetAttributeSelection (category.key, {}, false);
        else
            for (const auto& value : category.values)
                SetAttributeSelection (category.key, value, true);
    }
    // The immediate form runs the listeners on this thread before returning; the other leaves them
    // to the queue.
    if (inImmediate)
        NotifyListeners (kPresetEvent_SelectionChanged, inCategory, 0, nullptr);
    else
        PostEvent (kPresetEvent_SelectionChanged, inCategory);
}

juce::StringArray CorvanePresetFilterManager::GetSelectedValues (int inCategory)
{
    // An unknown index gets an empty category as a side effect of the lookup, which is why this
    // method is not const.
    return mCategories[inCategory].values;
}

void CorvanePresetFilterManager::ClearCategories()
{
    mCategories.clear();
    ClearSelections (false);
}

void CorvanePresetFilterManager::SetSortKey (const juce::String& inKey, int inOrder)
{
    mSortKey = inKey;
    mSortOrder = inOrder;
    mListDirty = true;
    // The event carries the address of the member, not of inKey, which may be gone by delivery. A
    // listener therefore reads the key as it is then: after two quick changes both events show the
    // second one.
    PostEvent (kPresetEvent_SortChanged, inOrder, 0, &mSortKey);
}

juce::String CorvanePresetFilterManager::GetSortKey (int* outOrder) const
{
    if (outOrder != nullptr)
        *outOrder = mSortOrder;
    return mSortKey;
}

void CorvanePresetFilterManager::RebuildIfDirty()
{
    if (mListDirty)
        RebuildList();
}

int CorvanePresetFilterManager::GetPresetCount()
{
    RebuildIfDirty();
    return static_cast<int> (mPresetList.size());
}

void CorvanePresetFilterManager::GetPresetNames (juce::StringArray& outNames)
{
    RebuildIfDirty();
    // Names are appended without clearing outNames. Their order is that of mPresetList, so the
    // position among the added names is the index GetPreset takes.
    for (auto* preset : mPresetList)
        outNames.add (preset == mCurrentForNames && preset->IsModified() ? preset->GetName() + "*" : preset->GetName());
}

CorvanePreset* CorvanePresetFilterManager::GetPreset (int inIndex)
{
    // Index -1 stands for the preview preset, null when there is none; it needs no list, so
    // nothing is rebuilt.
    if (inIndex == -1)
        return mPreviewPreset.get();
    RebuildIfDirty();
    return inIndex >= 0 && inIndex < static_cast<int> (mPresetList.size()) ? mPresetList[static_cast<size_t> (inIndex)]
                                                                          : nullptr;
}

int CorvanePresetFilterManager::IndexOfPreset (const CorvanePreset* inPreset)
{
    if (inPreset == nullptr)
        return -1;
    RebuildIfDirty();
    for (size_t i = 0; i < mPresetList.size(); ++i)
        if (mPresetList[i]->GetId() == inPreset->GetId())
            return static_cast<int> (i);
    return -1;
}

CorvanePreset* CorvanePresetFilterManager::FindPresetById (const juce::String& inId)
{
    return mManager != nullptr ? mManager->FindPresetById (inId) : nullptr;
}

juce::String CorvanePresetFilterManager::MakeUniqueName (const juce::String& inName) const
{
    return mManager != nullptr ? mManager->MakeUniqueName (inName) : inName;
}

juce::String CorvanePresetFilterManager::GetKeyAtPosition (int inPosition) const
{
    return mManager != nullptr ? mManager->GetKeyAtPosition (inPosition) : juce::String();
}

void CorvanePresetFilterManager::GetAttributeValues (const juce::String& inKey, juce::StringArray& outValues)
{
    if (mManager != nullptr)
        mManager->GetAttributeValues (inKey, outValues);
}

void CorvanePresetFilterManager::AddAttributeValue (const juce::String& inKey, const juce::String& inValue)
{
    if (mManager != nullptr)
        mManager->AddAttributeValue (inKey, inValue);
}

void CorvanePresetFilterManager::DeletePreset (CorvanePreset& inPreset, bool inNotify)
{
    if (mManager != nullptr)
        mManager->DeletePreset (inPreset, inNotify);
    // The list may still hold a pointer to the deleted preset, so it has to be rebuilt before its
    // next use.
    mListDirty = true;
}

CorvanePreset* CorvanePresetFilterManager::CopyPresetAs (CorvanePreset& inPreset, const juce::String& inName)
{
    if (mManager == nullptr || mChunks == nullptr)
        return nullptr;
    mListDirty = true;
    return mManager->CopyPresetAs (*mChunks, inPreset, true, inName);
}

CorvanePreset* CorvanePresetFilterManager::GetDefaultPreset()
{
    return mManager != nullptr ? mManager->GetNewProjectPreset() : nullptr;
}

// Values selected under one key widen each other. Results of ordinary keys are intersected in r,
// those of or-combined keys are joined in u, and the answer is what both share. From A, B, C, D,
// an ordinary key matching A, B, C and two or-combined keys matching B and D give r = {A, B, C}
// and u = {B, D}, hence B.
template <typename Id>
std::set<Id> CorvanePresetFilterManager::Filter (
    const std::set<Id>& inUniverse,
    const std::function<void (const juce::String&, const juce::String&, std::set<Id>&)>& inLookup) const
{
    if (! mFilterActive)
        return inUniverse;
    std::set<Id> r = inUniverse, u;
    bool used = false;
    juce::StringArray keys;
    // With the filter active the manager must exist; RebuildList checks that before calling. Only
    // keys the manager lists are visited, so a selection under another key has no effect.
    mManager->GetAttributeKeys (keys);
    for (const auto& key : keys)
    {
        const auto range = mSelections.equal_range (key);
        if (range.first == range.second)
            continue;
        std::set<Id> matches;
        for (auto it = range.first; it != range.second; ++it)
            inLookup (key, it->second, matches);
        used = true;
        if (mManager->IsOrCombinedKey (key))
            u.insert (matches.begin(), matches.end());
        else
        {
            std::set<Id> both;
            // set_intersection needs both ranges sorted by the same order, which std::set
            // provides.
            std::set_intersection (r.begin(), r.end(), matches.begin(), matches.end(), std::inserter (both, both.end()));
            r.swap (both);
        }
    }
    if (! used)
        return inUniverse;
    // With ordinary keys alone u stays empty, and intersecting with it would wipe out the result,
    // so r is the answer.
    if (u.empty())
        return r;
    std::set<Id> both;
    std::set_intersection (u.begin(), u.end(), r.begin(), r.end(), std::inserter (both, both.end()));
    return both;
}

// The template's body is in this source file, so other files can link only to the types
// instantiated here. A further Id type needs its own line.
template std::set<juce::String> CorvanePresetFilterManager::Filter<juce::String> (
    const std::set<juce::String>&,
    const std::function<void (const juce::String&, const juce::String&, std::set<juce::String>&)>&) const;
template std::set<InstrumentKey> CorvanePresetFilterManager::Filter<InstrumentKey> (
    const std::set<InstrumentKey>&,
    const std::function<void (const juce::String&, const juce::String&, std::set<InstrumentKey>&)>&) const;

void CorvanePresetFilterManager::RebuildList()
{
    mPresetList.clear();
    // Cleared before the manager is checked: without a manager the list is simply empty, and
    // Attach marks it dirty again.
    mListDirty = false;
    if (mManager == nullptr)
        return;
    // The ids and the lookups by value depend on the manager's index, so it is brought up to date
    // before the filter runs.
    mManager->RebuildIndexIfDirty();
    CorvanePreset* newProject = mManager->GetNewProjectPreset();
    mFilteredIds = Filter<juce::String> (mManager->GetIds(), [this] (const juce::String& inKey, const juce::String& inValue,
                                                                     std::set<juce::String>& outIds) {
        mManager->GetPresetsWithValue (inKey, inValue, outIds);
    });
    // The list is filled in id order. An id that no longer resolves is skipped, and the
    // new-project preset is not listed.
    for (const auto& id : mFilteredIds)
        if (auto* preset = mManager->FindPresetById (id))
            if (preset != newProject)
                mPresetList.push_back (preset);
    SortList();
}

void CorvanePresetFilterManager::SortList()
{
    const juce::String key = mSortKey;
    const bool ascending = mSortOrder >= 1;
    // The order setting turns only the attribute comparison; equal attributes fall back to names
    // from A to Z either way. With mSortOrder 0, "pad" comes before "bass", yet two "pad" presets
    // stay in name order. Equal names keep the id order, since the sort is stable.
    std::stable_sort (mPresetList.begin(), mPresetList.end(), [&] (CorvanePreset* inP, CorvanePreset* inQ) {
        if (key.isNotEmpty())
        {
            const juce::String p = inP->GetAttribute (key).toLowerCase();
            const juce::String q = inQ->GetAttribute (key).toLowerCase();
            if (p != q)
                return ascending ? p < q : p > q;
        }
        return inP->GetName().compareIgnoreCase (inQ->GetName()) < 0;
    });
}

bool CorvanePresetFilterManager::WritePresetBank (const std::set<juce::String>& inIds, juce::OutputStream& outStream,
                                                  CorvaneProgressListener* inProgress)
{
    // The bank starts with a zero-terminated mark, the mode and the preset count; ReadPresetBank
    // expects them in this order.
    if (! (outStream.writeString ("PFM_start") && outStream.writeInt (mMode)
           && outStream.writeInt (static_cast<int> (inIds.size()))))
        return false;
    int written = 0;
    for (const auto& id : inIds)
    {
        // Reported before each preset is written: four presets give 0, 0.25, 0.5 and 0.75. With no
        // ids the loop does not run, so there is no division by zero.
        if (inProgress != nullptr)
            inProgress->SetProgress (static_cast<float> (written) / static_cast<float> (inIds.size()));
        CorvanePreset* preset = FindPresetById (id);
        // The count is already on the stream, so leaving out a preset would make it wrong; the
        // whole write fails instead, and what was written stays there.
        if (preset == nullptr || ! preset->AppendFileToStream (outStream))
            return false;
        ++written;
    }
    return outStream.writeString ("PFM_end");
}

std::vector<CorvanePreset*> CorvanePresetFilterManager::ReadPresetBank (juce::InputStream& inStream,
                                                                        const juce::String& inFolderName)
{
    std::vector<CorvanePreset*> created;
    if (mManager == nullptr)
        return created;
    const juce::File folder = mManager->MakeUserSubfolder (inFolderName);
    // The mode must be this manager's own, so a bank written by a manager in another mode creates
    // no presets.
    if (ReadBoundedString (inStream) != "PFM_start" || inStream.readInt() != mMode)
        return created;
    const int count = inStream.readInt();
    // The count comes from the stream, so the loop also ends when the data does.
    for (int i = 0; i < count && ! inStream.isExhausted(); ++i)
    {
        const juce::String id = ReadBoundedString (inStream);
        const int size = inStream.readInt();
        // Checked before the size is used. A stream of unknown length reports a negative rest and
        // is refused here too. Stopping hands back the presets created so far.
        if (size <= 0 || size > inStream.getNumBytesRemaining())
            return created;
        auto* preset = mManager->CreatePresetFromStream (id, inStream, size, folder);
        if (preset == nullptr)
            return created;
        created.push_back (preset);
    }
    if (ReadBoundedString (inStream) == "PFM_end")
    {
        // The event waits for the end mark, so a whole bank is announced once instead of preset by
        // preset.
        PostEvent (kPresetEvent_LibraryChanged);
        mListDirty = true;
    }
    return created;
}

//==============================================================================
VekPresetFilterManager::VekPresetFilterManager() = default;

VekPresetFilterManager::~VekPresetFilterManager()
{
    // The jobs end first, so that none is running while the exporter, the importer and the preview
    // go. The current pointer is cleared before the copy behind it is destroyed with the members.
    WaitForJobs();
    mExporter = nullptr;
    mImporter = nullptr;
    mCurrentPreset.store (nullptr);
    EndPreview();
}

void VekPresetFilterManager::Attach (VekPresetChunkManager* inChunkManager, VekPresetManager* inPresetManager,
                                     int inMode, CorvanePreset* inInitialPreset)
{
    const juce::ScopedLock lock (mPresetLock);
    // Leaves the old manager while mManager still names it. Attaching the same manager again
    // therefore does not register this object twice.
    CorvanePresetManager::RemoveListenerIfAlive (mManager, this);
    mChunkManager = inChunkManager;
    mPresetManager = inPresetManager;
    mManager = inPresetManager;
    mChunks = inChunkManager;
    // Must be set before ReplaceCurrentPreset below, which decides by the mode whether to copy the
    // preset.
    mMode = inMode;
    if (mManager != nullptr)
        mManager->AddListener (this);
    mListDirty = true;
    if (inInitialPreset != nullptr)
        ReplaceCurrentPreset (inInitialPreset);
}

void VekPresetFilterManager::SetCurrentPreset (CorvanePreset* inPreset)
{
    const juce::ScopedLock lock (mPresetLock);
    ReplaceCurrentPreset (inPreset);
}

// Caller holds the preset lock.
void VekPresetFilterManager::ReplaceCurrentPreset (CorvanePreset* inPreset, bool inAnotherProject)
{
    if (mMode != kFilterManagerMode_MAIN)
    {
        // Outside the main mode the given preset itself is used, not a copy: it still belongs to
        // the caller and must live as long as it is current.
        mCurrentPreset.store (inPreset);
        mCurrentForNames = inPreset;
        mListDirty = true;
        PostEvent (kPresetEvent_PresetSet, inAnotherProject ? kPresetSet_AnotherProject : 0, 0, inPreset);
        return;
    }
    // The held copy is already current; going on would clone it and retire the original for
    // nothing.
    if (inPreset != nullptr && inPreset == mOwnedPreset.get())
        return;

    std::unique_ptr<CorvanePreset> copy = inPreset != nullptr ? inPreset->Clone() : nullptr;
    // Published before RetireAfterDelivery, which reads mCurrentPreset to fill the event the views
    // receive.
    mCurrentPreset.store (copy.get());
    mCurrentForNames = copy.get();
    mListDirty = true;
    // The copy it replaces may still be shown: it lives until the views
    // have been told of the new one.
    RetireAfterDelivery (std::move (mOwnedPreset), inAnotherProject);
    // Comes after the old copy has been moved out. Assigning first would destroy that copy while
    // views may still show it.
    mOwnedPreset = std::move (copy);
}

void VekPresetFilterManager::RetireAfterDelivery (std::unique_ptr<CorvanePreset> inPreset, bool inAnotherProject)
{
    int generation = 0;
    {
        const std::lock_guard<std::mutex> lock (mRetiredMutex);
        // The number ties a retired copy to its release event. Two quick replacements tag the old
        // copies 1 and 2; release 1 frees the first, while the second, which the first event
        // announced, stays until release 2.
        generation = ++mRetireGeneration;
        if (inPreset != nullptr)
            mAwaitingDelivery.emplace_back (generation, std::move (inPreset));
    }
    // Posted even when there was no copy to retire, since the views still have to learn of the new
    // preset.
    PostEvent (kPresetEvent_PresetSet, inAnotherProject ? kPresetSet_AnotherProject : 0, 0, mCurrentPreset.load());
    // Delivered after that event 9 has reached every listener.
    PostEvent (kReleaseRetiredEvent, generation);
}

void VekPresetFilterManager::OnQueuedEvent (const PresetManagerEvent& inEvent)
{
    if (inEvent.code != kReleaseRetiredEvent)
    {
        CorvanePresetFilterManager::OnQueuedEvent (inEvent);
        return;
    }
    // Declared outside the locked block, so the presets are destroyed after the mutex is free;
    // their destructors do not run under it.
    std::vector<std::unique_ptr<CorvanePreset>> released;
    {
        const std::lock_guard<std::mutex> lock (mRetiredMutex);
        for (auto it = mAwaitingDelivery.begin(); it != mAwaitingDelivery.end();)
        {
            // Compared with <= rather than equality, so an older copy still waiting goes along
            // with this one.
            if (it->first <= inEvent.a)
            {
                released.push_back (std::move (it->second));
                it = mAwaitingDelivery.erase (it);
            }
            else
                ++it;
        }
    }
}

int VekPresetFilterManager::GetRetiredCopyCount()
{
    const std::lock_guard<std::mutex> lock (mRetiredMutex);
    return static_cast<int> (mAwaitingDelivery.size());
}

CorvanePreset* VekPresetFilterManager::GetCurrentOrDefaultPreset() const
{
    if (auto* current = GetCurrentPreset())
        return current;
    return mPresetManager != nullptr ? mPresetManager->GetNewProjectPreset() : nullptr;
}

CorvanePreset* VekPresetFilterManager::FindPreset (const juce::String& inKey) const
{
    return mPresetManager != nullptr ? mPresetManager->FindPresetByKey (inKey) : nullptr;
}

// Lets a caller hold the preset lock across several calls. Each successful true needs one false
// from the same thread; the lock can be taken repeatedly.
bool VekPresetFilterManager::LockPresets (bool inLock)
{
    const std::thread::id self = std::this_thread::get_id();
    if (inLock)
    {
        // Does not wait: false means another thread holds the lock, and the caller must not go on
        // as if it had it.
        if (! mPresetLock.tryEnter())
            return false;
        // The depth changes only while the lock is held. Lock, lock, unlock leaves depth 1 with
        // the owner unchanged; the second unlock brings 0 and clears the owner.
        if (mLockPresetsDepth++ == 0)
            mLockPresetsOwner.store (self);
        return true;
    }

    // Leaving a lock this thread never took would break it for its owner.
    if (mLockPresetsOwner.load() != self || mLockPresetsDepth <= 0)
    {
        std::fprintf (stderr, "VekPresetFilterManager::LockPresets (false without a held lock)\n");
        return false;
    }
    // The owner is cleared before the lock is left. Afterwards another thread could already have
    // entered and stored its id, which a late clearing would wipe out.
    if (--mLockPresetsDepth == 0)
        mLockPresetsOwner.store (std::thread::id());
    mPresetLock.exit();
    return true;
}

bool VekPresetFilterManager::SaveHostState (juce::OutputStream& inStream, const ProjectParameterValues* inValues)
{
    if (mChunkManager == nullptr)
    {
        std::fprintf (stderr, "VekPresetFilterManager::SaveHostState (not attached)\n");
        return false;
    }

    // LoadHostState and CommitHostState take the two locks in this same order; the reverse in one
    // of them could leave two threads waiting for each other.
    const juce::ScopedLock presetLock (mPresetLock);
    const juce::ScopedLock projectLock (mChunkManager->GetProjectLock());

    auto contents = std::make_unique<HostStateContents>();
    CorvanePreset* current = GetCurrentPreset();
    if (current != nullptr)
        contents->presetKey = current->GetId();
    // Values handed in by the caller take the place of the project's stored ones in the parameter
    // table.
    if (inValues != nullptr)
        contents->parameterValues = *inValues;
    else
        mChunkManager->GetProject().CopyParameterValues (contents->parameterValues);
    contents->categories = mCategories;

    // The whole project travels as its preset file: header, then the project
    // chunk (image with the patterns, sample paths, programs, values).
    std::unique_ptr<CorvanePreset> writer = current != nullptr ? current->Clone()
                                                               : std::make_unique<VekPreset> ("", "Untitled");
    juce::MemoryOutputStream file (contents->presetFile, false);
    if (! writer->WriteToStream (*mChunkManager, file))
    {
        std::fprintf (stderr, "VekPresetFilterManager::SaveHostState (the project chunk could not be written)\n");
        return false;
    }
    file.flush();
    // The block may have grown beyond the data, and the reader takes its size as the length of the
    // file, so it is cut to the bytes written.
    contents->presetFile.setSize (file.getDataSize());
    return WriteHostStateChunk (inStream, *contents);
}

bool VekPresetFilterManager::LoadHostState (juce::InputStream& inStream)
{
    if (mChunkManager == nullptr || mPresetManager == nullptr)
    {
        std::fprintf (stderr, "VekPresetFilterManager::LoadHostState (not attached)\n");
        return false;
    }

    const juce::ScopedLock presetLock (mPresetLock);
    const juce::ScopedLock projectLock (mChunkManager->GetProjectLock());

    auto contents = std::make_unique<HostStateContents>();
    if (! ReadHostStateChunk (inStream, *contents))
        return false;

    CorvanePreset* preset = mPresetManager->FindPresetById (contents->presetKey);
    // The cast gives null both for a missing preset and for one of another type, so this one test
    // covers both, before anything is changed.
    if (dynamic_cast<VekPreset*> (preset) == nullptr)
    {
        std::fprintf (stderr, "VekPresetFilterManager::LoadHostState (preset \"%s\" is not a project)\n",
                      contents->presetKey.toRawUTF8());
        return false;
    }

    if (contents->presetFile.getSize() > 0)
    {
        // The null target sends the patterns into the project's own store. On success preset may
        // point to the restored record instead of the library's.
        if (! ReadProjectFromPresetFile (*contents, *preset, nullptr, preset))
            return false;
    }
    // The patterns go first: a section the store refuses leaves everything
    // as it was.
    else if (! contents->patternSection.empty())
    {
        PatternStore* const store = mChunkManager->GetPatternStore();
        uint32_t position = 0;
        if (store == nullptr
            || ! ReadPatternStore (*store, contents->patternVersion, contents->patternSection.data(),
                                   contents->patternSection.size(), position))
        {
            std::fprintf (stderr, "VekPresetFilterManager::LoadHostState (pattern section refused)\n");
            return false;
        }
    }
    // Comes after the project read, which sets values of its own: the host's values have the last
    // word.
    mChunkManager->GetProject().SetParameterValues (contents->parameterValues);
    ApplyCategories (*contents);
    ReplaceCurrentPreset (preset);
    return true;
}

bool VekPresetFilterManager::ReadHostState (juce::InputStream& inStream, HostStateContents& ioContents,
                                            const ProjectParameterValues& inDefaults, CorvanePreset*& outPreset)
{
    outPreset = nullptr;
    if (mChunkManager == nullptr || mPresetManager == nullptr)
    {
        std::fprintf (stderr, "VekPresetFilterManager::ReadHostState (not attached)\n");
        return false;
    }
    if (! ReadHostStateChunk (inStream, ioContents, &inDefaults))
        return false;
    CorvanePreset* preset = mPresetManager->FindPresetById (ioContents.presetKey);
    if (dynamic_cast<VekPreset*> (preset) == nullptr)
    {
        std::fprintf (stderr, "VekPresetFilterManager::ReadHostState (preset \"%s\" is not a project)\n",
                      ioContents.presetKey.toRawUTF8());
        return false;
    }
    // Checks the project without applying it, so the refusals come here and not in
    // CommitHostState. As in LoadHostState, preset may be replaced by the restored record.
    if (ioContents.presetFile.getSize() > 0 && ! StageProjectFromPresetFile (ioContents, *preset, preset))
        return false;
    // The patterns are part of a staged preset file, so having one counts as having read them.
    ioContents.patternsRead = ioContents.patternsRead || ioContents.presetFile.getSize() > 0;
    outPreset = preset;
    return true;
}

namespace {

// The record as it was saved, tied to the library record's place so relative
// sample paths resolve where the project lives. Only a preset the library
// knows comes back as saved (null otherwise): an unknown key loads into the
// default preset, as older chunks do.
std::unique_ptr<VekPreset> RestoredPresetFor (const PresetFileParts& inParts, CorvanePreset& inLibraryPreset,
                                              const juce::String& inKey)
{
    auto restored = std::make_unique<VekPreset> (nullptr, inLibraryPreset.GetFile(), inLibraryPreset.GetRootTag());
    restored->ReadXml (inParts.header.get());
    if (restored->GetId() != inKey || inLibraryPreset.GetId() != inKey)
        return nullptr;
    restored->SetLibraryRoot (inLibraryPreset.GetLibraryRoot());
    return restored;
}

} // namespace

bool VekPresetFilterManager::ReadProjectFromPresetFile (const HostStateContents& inContents, CorvanePreset& inLibraryPreset,
                                                        PatternStore* inPatternTarget, CorvanePreset*& outPreset)
{
    PresetFileParts parts;
    if (! ParsePresetFile (inContents.presetFile.getData(), inContents.presetFile.getSize(), parts) || ! parts.hasBody)
    {
        std::fprintf (stderr, "VekPresetFilterManager (the project in the host state is damaged; nothing changed)\n");
        return false;
    }
    std::unique_ptr<VekPreset> restored = RestoredPresetFor (parts, inLibraryPreset, inContents.presetKey);
    // The record as saved is preferred, so the read uses the attributes stored with the project
    // rather than the library's present ones.
    CorvanePreset& reader = restored != nullptr ? static_cast<CorvanePreset&> (*restored) : inLibraryPreset;

    // The stream reads parts.body in place without a copy, so parts has to outlive it.
    juce::MemoryInputStream body (parts.body, false);
    if (! mChunkManager->ReadProjectChunkInto (&body, reader, inPatternTarget))
        return false;
    if (restored != nullptr)
    {
        // Kept only after a successful read; a refusal leaves the earlier restored preset in
        // place. Ownership moves but the object does not, so outPreset stays valid.
        mRestoredPreset = std::move (restored);
        outPreset = mRestoredPreset.get();
    }
    return true;
}

bool VekPresetFilterManager::StageProjectFromPresetFile (HostStateContents& ioContents, CorvanePreset& inLibraryPreset,
                                                         CorvanePreset*& outPreset)
{
    // The file's body is read where it lies in the chunk, inflated as a
    // stream: no whole copy of it is made.
    PresetFileParts parts;
    // The last argument leaves the body as stored. parts.storedBody then points into
    // ioContents.presetFile, which must not change while it is being staged.
    if (! ParsePresetFile (ioContents.presetFile.getData(), ioContents.presetFile.getSize(), parts, nullptr, false)
        || ! parts.hasBody)
    {
        std::fprintf (stderr, "VekPresetFilterManager (the project in the host state is damaged; nothing changed)\n");
        return false;
    }
    std::unique_ptr<VekPreset> restored = RestoredPresetFor (parts, inLibraryPreset, ioContents.presetKey);
    CorvanePreset& reader = restored != nullptr ? static_cast<CorvanePreset&> (*restored) : inLibraryPreset;

    ioContents.stagedProject = mChunkManager->StageProjectChunk (parts.storedBody, parts.storedBodySize,
                                                                 parts.storedBodyCompressed, reader);
    if (ioContents.stagedProject == nullptr)
        return false;
    // CommitHostState needs this same preset again. When it is the restored record,
    // mRestoredPreset owns it, so no other restore may replace that member before the commit.
    ioContents.stagedReader = &reader;
    if (restored != nullptr)
    {
        mRestoredPreset = std::move (restored);
        outPreset = mRestoredPreset.get();
    }
    return true;
}

void VekPresetFilterManager::CommitHostState (HostStateContents& ioContents, CorvanePreset* inPreset)
{
    if (mChunkManager == nullptr || inPreset == nullptr)
        return;
    const HostStateContents& inContents = ioContents;
    const juce::ScopedLock presetLock (mPresetLock);
    const juce::ScopedLock projectLock (mChunkManager->GetProjectLock());
    // The project's own store is written here: the caller keeps its
    // readers away meanwhile.
    if (ioContents.stagedProject != nullptr && ioContents.stagedReader != nullptr)
    {
        // Applied with the preset it was staged with, as the chunk manager requires. Dropping the
        // staged project afterwards keeps a second commit from applying it again.
        mChunkManager->ApplyStagedProjectChunk (*ioContents.stagedProject, *ioContents.stagedReader);
        ioContents.stagedProject = nullptr;
    }
    else if (! ioContents.patternSection.empty())
    {
        // An older chunk's section, checked for its size when read.
        uint32_t position = 0;
        if (PatternStore* const store = mChunkManager->GetPatternStore())
            ReadPatternStore (*store, ioContents.patternVersion, ioContents.patternSection.data(),
                              ioContents.patternSection.size(), position);
    }
    // Set after the staged project for the same reason as in LoadHostState: the project brings its
    // own values, and the host's must win.
    mChunkManager->GetProject().SetParameterValues (inContents.parameterValues);
    ApplyCategories (inContents);
    ReplaceCurrentPreset (inPreset);
}

// Older chunks carry no categories and leave them as they are.
void VekPresetFilterManager::ApplyCategories (const HostStateContents& inContents)
{
    if (! inContents.hasCategories)
        return;
    // Categories the stored state does not name must not survive, so all are dropped first; this
    // posts no event.
    ClearCategories();
    for (const auto& [index, category] : inContents.categories)
    {
        // The key goes in before the values, because SetSelectedValues passes over a category
        // without a key. A category with no values keeps just its key and filters nothing.
        SetCategoryKey (index, category.key);
        if (! category.values.isEmpty())
            SetSelectedValues (index, category.values, false);
    }
}

} // namespace CORVANE_ZELKO_NUVO
