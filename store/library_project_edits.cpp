// The project side of the main filter manager: instrument lists, new
// projects, kit and pattern loads, instrument copies through temporary
// snapshots, previews and saves.
#include "store/vek_preset_filter_manager.h"

#include "store/corvane_find_folder.h"
#include "store/library_export.h"
#include "patterns/pattern_store.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_manager.h"

#include "platform/dialogs/dialog_service.h"
#include "platform/system/millisecond_clock.h"
#include "kernel/parameter_ids.h"

#include <algorithm>
#include <cstdio>

namespace CORVANE_ZELKO_NUVO {

namespace {


// The match is exact and case-sensitive, so an empty generator or one spelled "sample" is refused.
// RebuildList uses this to keep such slots out of the mini drum list.
bool IsGeneratorName (const juce::String& inText)
{
    return inText == "Analog" || inText == "Physical Model" || inText == "Sample";
}

// inName is already file-safe.
bool IsUserTreeNameTaken (const VekPresetManager& inLibrary, const juce::String& inName)
{
    // Both checks are needed: a folder on disk counts as taken even when no library preset bears
    // its name, and a preset name counts even when its folder is called something else.
    return inLibrary.GetLibraryFolder().getChildFile ("User").getChildFile (inName).exists()
           || inLibrary.HasUserPresetNamed (inName);
}

} // namespace

// This answer decides what an index means throughout the list methods: with a "Drum" category set
// the list holds one entry per instrument slot, without it the base class's list of presets is
// used. Changing the categories therefore changes which list the same index points into.
bool VekPresetFilterManager::HasDrumCategory() const
{
    for (const auto& entry : mCategories)
        if (entry.second.key == "Drum")
            return true;
    return false;
}

// Fills mInstrumentList, the vector of preset and slot pairs behind the count, name and index
// methods below. Without a drum category or a preset manager the work goes to the base class and
// the two instrument containers stay as they were.
void VekPresetFilterManager::RebuildList()
{
    const juce::ScopedLock lock (mPresetLock);
    if (! HasDrumCategory() || mPresetManager == nullptr)
    {
        CorvanePresetFilterManager::RebuildList();
        return;
    }
    mListDirty = false;
    mInstrumentKeys.clear();
    mInstrumentList.clear();
    CorvanePreset* newProject = mPresetManager->GetNewProjectPreset();
    if (mMode == kFilterManagerMode_MINI_DRUM)
    {
        // The mini drum list only refreshes an index marked dirty, while the full list further
        // down rebuilds it on each pass.
        mPresetManager->RebuildIndexIfDirty();
        // The results for "1" to "18" gather in one set, so a slot that matches two categories is
        // listed once. The entries then keep the set's key order, since this branch returns before
        // the sort.
        for (int category = 1; category <= 18; ++category)
            mPresetManager->GetInstrumentsWithValue ("Drum", juce::String (category), mInstrumentKeys);
        for (const auto& key : mInstrumentKeys)
        {
            // The slot's generator can only be asked of a VekPreset, so an id that finds nothing
            // or finds another preset type is passed over. The new-project template is left out as
            // well, as its slots are not drums to choose from.
            auto* preset = dynamic_cast<VekPreset*> (mPresetManager->FindPresetById (key.id));
            if (preset == nullptr || preset == newProject
                || ! IsGeneratorName (preset->GetInstrumentAttribute (key.slot, "Generator")))
                continue;
            mInstrumentList.emplace_back (preset, key.slot);
        }
        return;
    }

    mPresetManager->RebuildIndex();
    // Filter gets the full set of instrument entries and a callback that collects the slots
    // matching one key and value. The result replaces the whole set, so nothing from an earlier
    // filter remains.
    mInstrumentKeys = Filter<InstrumentKey> (
        mPresetManager->GetInstrumentEntries(),
        [this] (const juce::String& inKey, const juce::String& inValue, std::set<InstrumentKey>& outKeys) {
            mPresetManager->GetInstrumentsWithValue (inKey, inValue, outKeys);
        });
    // A key whose id no longer finds a preset is dropped here, so mInstrumentList can be shorter
    // than mInstrumentKeys. Positions are valid in the list only, not in the key set.
    for (const auto& key : mInstrumentKeys)
        if (auto* preset = mPresetManager->FindPresetById (key.id))
            mInstrumentList.emplace_back (preset, key.slot);

    const bool ascending = mSortOrder >= 1;
    // Names are compared in lower case and without leading spaces, so " Kick" and "kick" tie. A
    // preset that is not a VekPreset gives an empty name, which comes first in ascending order and
    // last in descending order.
    auto drumName = [] (CorvanePreset* inPreset, int inSlot) {
        auto* vek = dynamic_cast<VekPreset*> (inPreset);
        return vek != nullptr ? vek->GetInstrumentAttribute (inSlot, "Drum_name").toLowerCase().trimStart() : juce::String();
    };
    std::stable_sort (mInstrumentList.begin(), mInstrumentList.end(), [&] (const auto& inP, const auto& inQ) {
        const juce::String p = drumName (inP.first, inP.second), q = drumName (inQ.first, inQ.second);
        if (p != q)
            return ascending ? p < q : p > q;
        // The sort direction applies to drum names alone. Two entries called "kick", one in "Kit
        // B" slot 0 and one in "Kit A" slot 5, put "Kit A" first in both directions, and within
        // one preset the lower slot comes first.
        const int names = inP.first->GetName().compareIgnoreCase (inQ.first->GetName());
        if (names != 0)
            return names < 0;
        return inP.second < inQ.second;
    });
}

int VekPresetFilterManager::GetPresetCount()
{
    if (! HasDrumCategory())
        return CorvanePresetFilterManager::GetPresetCount();
    RebuildIfDirty();
    return static_cast<int> (mInstrumentList.size());
}

// In the drum list the names are appended to outNames, which is not cleared here, so a caller that
// reuses an array has to empty it first.
void VekPresetFilterManager::GetPresetNames (juce::StringArray& outNames)
{
    if (! HasDrumCategory())
    {
        CorvanePresetFilterManager::GetPresetNames (outNames);
        return;
    }
    RebuildIfDirty();
    CorvanePreset* newProject = mPresetManager != nullptr ? mPresetManager->GetNewProjectPreset() : nullptr;
    for (const auto& [preset, slot] : mInstrumentList)
    {
        auto* vek = dynamic_cast<VekPreset*> (preset);
        if (preset == newProject || vek == nullptr)
            continue;
        // The preset's name is added only when the drum name does not already begin with it:
        // "Kick" in "Kit A" is shown as "Kick (Kit A)", while "Kit A Kick" stays as it is.
        juce::String name = VekPresetManager::GetDrumName (*vek, slot);
        if (! name.startsWith (preset->GetName()))
            name << " (" << preset->GetName() << ")";
        outNames.add (name);
    }
}

CorvanePreset* VekPresetFilterManager::GetPreset (int inIndex)
{
    // Index -1 goes to the base class in both list modes, before any range check, so it is a
    // special value and not an error. Other indices outside the drum list give a null pointer.
    if (inIndex == -1 || ! HasDrumCategory())
        return CorvanePresetFilterManager::GetPreset (inIndex);
    RebuildIfDirty();
    return inIndex >= 0 && inIndex < static_cast<int> (mInstrumentList.size())
               ? mInstrumentList[static_cast<size_t> (inIndex)].first
               : nullptr;
}

int VekPresetFilterManager::IndexOfInstrument (const CorvanePreset* inPreset, int inSlot)
{
    if (inPreset == nullptr || inSlot < 0)
        return -1;
    // The base list has one entry per preset, so the slot plays no part in the answer here.
    if (! HasDrumCategory())
        return IndexOfPreset (inPreset);
    RebuildIfDirty();
    // Presets are compared by id and not by address, so a separate object such as a clone with the
    // same id still finds its entry. The slot must match too, because one preset can fill several
    // entries.
    for (size_t i = 0; i < mInstrumentList.size(); ++i)
        if (mInstrumentList[i].first->GetId() == inPreset->GetId() && mInstrumentList[i].second == inSlot)
            return static_cast<int> (i);
    return -1;
}

// Takes a position in the list and returns the instrument slot stored there, so it is not the
// inverse of IndexOfInstrument. With "Kit A" slot 5 at position 2, passing 2 gives 5. The value -1
// means the position is out of range or the list holds whole presets.
int VekPresetFilterManager::GetInstrumentIndex (int inIndex)
{
    if (! HasDrumCategory())
        return -1;
    RebuildIfDirty();
    return inIndex >= 0 && inIndex < static_cast<int> (mInstrumentList.size())
               ? mInstrumentList[static_cast<size_t> (inIndex)].second
               : -1;
}

//==============================================================================
bool VekPresetFilterManager::LoadCurrentPresetData()
{
    // The lock is held until the method returns, so the preset that was loaded is also the one
    // both events name. The events go out for a failed load too, and only the return value tells
    // the two apart.
    const juce::ScopedLock lock (mPresetLock);
    CorvanePreset* current = GetCurrentPreset();
    if (current == nullptr || mChunkManager == nullptr)
        return false;
    const bool loaded = current->Load (mChunkManager, nullptr);
    PostEvent (kPresetEvent_PresetSet, 0, 0, current);
    PostEvent (kPresetEvent_PresetDataLoaded, mMode, 0, current);
    return loaded;
}

// Makes the new-project template current, brings its project into the engine, and then stores that
// project under inName. With inReplace the storing goes through SaveCurrentProjectAsCopy,
// otherwise through the preset manager's CopyPresetAs under a unique name. A null result means
// that a manager or the template was absent, or that the final copy failed.
CorvanePreset* VekPresetFilterManager::CreateNewProject (const juce::String& inName, bool inReplace)
{
    const juce::ScopedLock lock (mPresetLock);
    if (mPresetManager == nullptr || mChunkManager == nullptr)
        return nullptr;
    CorvanePreset* templ = mPresetManager->GetNewProjectPreset();
    if (templ == nullptr)
        return nullptr;
    ReplaceCurrentPreset (templ);
    // The current preset is fetched again after the replacement instead of using templ, so the
    // steps below work on whatever object the manager now holds as current.
    CorvanePreset* current = GetCurrentPreset();
    // The template's file holds the built-in default project; until it is
    // written the engine takes that default whole, and only then is the
    // template's file written from it, so it never keeps the kit that
    // played when the first new project was asked for.
    if (! current->GetFile().existsAsFile() || ! current->Load (mChunkManager, nullptr))
    {
        mChunkManager->ReadProjectChunk (nullptr, *current);
        current->SetFile (mPresetManager->GetNewProjectPreset (mChunkManager)->GetFile());
    }
    if (auto* vek = dynamic_cast<VekPreset*> (current))
        vek->SetGenreVersion (kProductEditionCode, true);
    // The engine holds the template's project now: a copy of it goes over
    // the user project that the new one replaces.
    if (inReplace)
        return SaveCurrentProjectAsCopy (inName, false, nullptr, true);
    // The copy is made from the template while it is still current and its project is in the
    // engine, so this has to come before the current preset is switched to the new record.
    CorvanePreset* library = mPresetManager->CopyPresetAs (*mChunkManager, *current, true,
                                                           mPresetManager->MakeUniqueName (inName));
    if (library != nullptr)
    {
        // The project that plays is the library's new record.
        ReplaceCurrentPreset (library, false);
        mListDirty = true;
    }
    return library;
}

bool VekPresetFilterManager::LoadKitFromPreset (const VekPreset& inSource, bool inResetPatterns)
{
    const juce::ScopedLock lock (mPresetLock);
    auto* current = dynamic_cast<VekPreset*> (GetCurrentPreset());
    if (current == nullptr || mChunkManager == nullptr || ! current->ReadKitFrom (*mChunkManager, inSource))
        return false;
    // The kit keeps the label it carries in its source, and the source preset's own name stands in
    // when that label is empty. A source "Funk" with an empty "Kit" attribute therefore sets "Kit"
    // to "Funk".
    const juce::String kit = inSource.GetAttribute ("Kit");
    current->SetAttribute ("Kit", kit.isNotEmpty() ? kit : inSource.GetName(), true);
    if (inResetPatterns)
        if (PatternStore* store = mChunkManager->GetPatternStore())
        {
            // The pattern store belongs to the project the engine uses, so all banks are reset
            // under one hold of the project lock and no other holder of it sees half of them
            // cleared. The order is preset lock first, then project lock, and new code should take
            // them the same way round.
            const juce::ScopedLock project (mChunkManager->GetProjectLock());
            for (int bank = 0; bank < kPatternBankCount; ++bank)
                ResetBank (*store, bank, true);
        }
    PostEvent (kPresetEvent_PresetSet, 0, 0, current);
    return true;
}

bool VekPresetFilterManager::LoadPatternsFromPreset (const VekPreset& inSource)
{
    const juce::ScopedLock lock (mPresetLock);
    auto* current = dynamic_cast<VekPreset*> (GetCurrentPreset());
    // The current preset is refused as its own source, by address. The check stands before
    // ReadHeader so that a refused call changes nothing.
    if (current == nullptr || mChunkManager == nullptr || &inSource == current)
        return false;
    current->ReadHeader();
    current->SetModified (false);
    if (! current->ReadPatternsFrom (*mChunkManager, inSource))
        return false;
    // The event carries the source preset and not the current one, unlike the bank and
    // single-pattern loads below. The const_cast is there only because the event takes a non-const
    // pointer.
    PostEvent (kPresetEvent_PresetDataLoaded, mMode, 0, const_cast<VekPreset*> (&inSource));
    return true;
}

bool VekPresetFilterManager::LoadPatternBankFromPreset (const VekPreset& inSource, int inSourceBank, int inDestinationBank)
{
    const juce::ScopedLock lock (mPresetLock);
    auto* current = dynamic_cast<VekPreset*> (GetCurrentPreset());
    if (current == nullptr || mChunkManager == nullptr
        || ! current->ReadPatternBankFrom (*mChunkManager, inSource, inSourceBank, inDestinationBank))
        return false;
    PostEvent (kPresetEvent_PresetDataLoaded, mMode, 0, current);
    return true;
}

bool VekPresetFilterManager::LoadSinglePatternFromPreset (const VekPreset& inSource, int inSourceBank, int inSourcePattern,
                                                          int inDestinationBank, int inDestinationPattern)
{
    const juce::ScopedLock lock (mPresetLock);
    auto* current = dynamic_cast<VekPreset*> (GetCurrentPreset());
    // ReadPatternFrom takes both banks first and then both patterns, while this method takes bank
    // and pattern together for each side. All four are plain integers, so a mix-up would compile
    // without complaint.
    if (current == nullptr || mChunkManager == nullptr
        || ! current->ReadPatternFrom (*mChunkManager, inSource, inSourceBank, inDestinationBank, inSourcePattern,
                                       inDestinationPattern))
        return false;
    PostEvent (kPresetEvent_PresetDataLoaded, mMode, 0, current);
    return true;
}

// Writes the engine's project as it is now, unsaved edits included, to a temporary file and
// returns a preset that points to it. The caller owns the object and must call DeleteFile itself,
// as the copy, swap and preview methods do. Null means a missing part, no usable folder or a
// failed write.
std::unique_ptr<VekPreset> VekPresetFilterManager::SaveSnapshot (const juce::String& inName)
{
    auto* current = dynamic_cast<VekPreset*> (GetCurrentPreset());
    CorvaneFindFolder* folders = mPresetManager != nullptr ? mPresetManager->GetFolderLocator() : nullptr;
    if (current == nullptr || mChunkManager == nullptr || folders == nullptr)
        return nullptr;
    auto clone = current->Clone();
    // The static cast relies on a VekPreset cloning to a VekPreset, which is why current is
    // checked with a dynamic cast above. The clone is then detached from its manager, as it is no
    // library entry.
    std::unique_ptr<VekPreset> snapshot (static_cast<VekPreset*> (clone.release()));
    snapshot->SetManager (nullptr);
    const juce::File folder = folders->GetTempFolder();
    if (! folder.createDirectory())
        return nullptr;
    snapshot->SetName (inName);
    // The snapshot's own place in this process's private folder.
    snapshot->SetFile (folder.getNonexistentChildFile ("snapshot_" + MakeSafeFileName (inName), ".dat", false));
    // The qualified name calls the base class's Save directly and bypasses any override in
    // VekPreset, so a snapshot does not go through the fuller project save.
    if (! snapshot->CorvanePreset::Save (*mChunkManager, false))
        return nullptr;
    return snapshot;
}

bool VekPresetFilterManager::CopyInstrument (int inSource, int inDestination, bool inNotify)
{
    const juce::ScopedLock lock (mPresetLock);
    auto* current = dynamic_cast<VekPreset*> (GetCurrentPreset());
    // The instrument is read back from a snapshot of the playing project and not from the preset's
    // own file, so edits that were never saved are copied too. SaveSnapshot also checks the chunk
    // manager, which is why it is not tested again here.
    auto snapshot = SaveSnapshot ("copy");
    if (current == nullptr || snapshot == nullptr)
        return false;
    const bool read = current->ReadInstrumentFrom (*mChunkManager, *snapshot, inSource, inDestination);
    snapshot->DeleteFile();
    if (read && inNotify)
        PostEvent (kPresetEvent_InstrumentCopied, inDestination, -1, current);
    return read;
}

bool VekPresetFilterManager::MoveInstrument (int inSource, int inDestination)
{
    // CopyInstrument takes the same lock again. This works because a JUCE CriticalSection can be
    // re-entered by the thread that holds it.
    const juce::ScopedLock lock (mPresetLock);
    auto* current = dynamic_cast<VekPreset*> (GetCurrentPreset());
    // Equal slots are refused first, since the reset below would otherwise wipe the only copy. The
    // copy must also have succeeded before the source is touched, and its own event is turned off
    // so that listeners hear of the move once.
    if (current == nullptr || inSource == inDestination || ! CopyInstrument (inSource, inDestination, false))
        return false;
    // The generator kinds lie in consecutive parameters, so slot 3 is read from
    // kParam_FirstGeneratorKind + 3. The kind is passed to the reset so that the emptied slot is
    // reset for the generator it already had.
    const int kind = static_cast<int> (mChunkManager->GetProject().GetParameterValue (kParam_FirstGeneratorKind + inSource));
    current->ResetInstrument (*mChunkManager, inSource, kind);
    PostEvent (kPresetEvent_InstrumentCopied, inSource, inDestination, current);
    return true;
}

bool VekPresetFilterManager::SwapInstruments (int inA, int inB)
{
    const juce::ScopedLock lock (mPresetLock);
    auto* current = dynamic_cast<VekPreset*> (GetCurrentPreset());
    auto snapshot = SaveSnapshot ("swap");
    if (current == nullptr || snapshot == nullptr)
        return false;
    // Both slots come from the one snapshot, so neither read sees the other's result.
    const bool first = current->ReadInstrumentFrom (*mChunkManager, *snapshot, inA, inB);
    // The second read runs even when the first one failed, and the result is true only when both
    // succeeded.
    const bool second = current->ReadInstrumentFrom (*mChunkManager, *snapshot, inB, inA);
    snapshot->DeleteFile();
    PostEvent (kPresetEvent_InstrumentCopied, inA, inB, current);
    return first && second;
}

bool VekPresetFilterManager::CopyInstrumentFromPreset (const VekPreset& inSource, int inSourceSlot, int inDestination,
                                                       bool inNotify)
{
    const juce::ScopedLock lock (mPresetLock);
    auto* current = dynamic_cast<VekPreset*> (GetCurrentPreset());
    if (current == nullptr || mChunkManager == nullptr
        || ! current->ReadInstrumentFrom (*mChunkManager, inSource, inSourceSlot, inDestination))
        return false;
    // A plain copy sends the destination with -1 as the second value, while a move or swap sends
    // two slots. A listener can tell the cases apart by that -1.
    if (inNotify)
        PostEvent (kPresetEvent_InstrumentCopied, inDestination, -1, current);
    return true;
}

bool VekPresetFilterManager::BeginPreview()
{
    const juce::ScopedLock lock (mPresetLock);
    // A preview already under way keeps its first snapshot, so repeated calls succeed without
    // replacing the saved state with one that a preview has since altered.
    if (mPreviewPreset != nullptr)
        return true;
    CorvanePreset* current = GetCurrentPreset();
    if (current == nullptr)
        return false;
    auto snapshot = SaveSnapshot (current->GetName() + "_preview");
    if (snapshot == nullptr)
        return false;
    mPreviewPreset = std::move (snapshot);
    return true;
}

void VekPresetFilterManager::EndPreview()
{
    const juce::ScopedLock lock (mPresetLock);
    if (mPreviewPreset == nullptr)
        return;
    // The file goes first, while the object that knows its path still exists. Ending a preview
    // only discards the snapshot and does not read it back into the engine.
    mPreviewPreset->DeleteFile();
    mPreviewPreset = nullptr;
}

void VekPresetFilterManager::NoteSequencerState (CorvanePreset& inPreset)
{
    if (mChunkManager != nullptr)
        if (const PatternStore* store = mChunkManager->GetPatternStore())
        {
            const juce::ScopedLock project (mChunkManager->GetProjectLock());
            // The attribute says whether the store is empty, so "1" means no patterns and "0"
            // means some. When there is no chunk manager or store, the old value stays.
            inPreset.SetAttribute ("SEQ_EMPTY", IsStoreEmpty (*store) ? "1" : "0");
        }
}

bool VekPresetFilterManager::WritePresetHeader (CorvanePreset& inPreset)
{
    if (! inPreset.GetFile().existsAsFile())
        return false;
    // The attribute is set before the rewrite so that the header on disk carries it. The file
    // check above comes earlier still, so a preset without a file is left unaltered.
    NoteSequencerState (inPreset);
    return inPreset.RewriteHeader();
}

CorvanePreset* VekPresetFilterManager::SaveCurrentProject (bool inCopySamples, juce::StringArray* outUncopied,
                                                           juce::String* outError)
{
    const juce::ScopedLock lock (mPresetLock);
    auto* current = dynamic_cast<VekPreset*> (GetCurrentPreset());
    if (current == nullptr || mChunkManager == nullptr || mPresetManager == nullptr)
        return nullptr;
    // Only a user project is written in place. A factory project, or the template with the id "New
    // Project", is saved as a user copy under its current name, so the returned record may have
    // another name and id.
    if (! current->IsUserPreset() || current->GetId() == "New Project")
        return SaveCurrentProjectAsCopy (current->GetName(), inCopySamples, outUncopied, false, outError);
    auto failed = [&] {
        if (outError != nullptr)
            *outError = current->GetLastWriteError();
        return nullptr;
    };
    // The header takes what the sequencer holds before the one write.
    NoteSequencerState (*current);
    if (! current->Save (*mChunkManager, true))
        return failed();
    // The copies go into the folder the project now lies in; the project is
    // written again when it names them.
    if (inCopySamples && CopySamplesIntoProject (*current, outUncopied) && ! current->Save (*mChunkManager, true))
        return failed();
    // The library's record takes the header as saved.
    CorvanePreset* library = mPresetManager->FindPresetByKey (current->GetId());
    // The library may hold its own object for this id. That one is pointed at the saved file and
    // reads its header again, while a project the library does not know yet is registered as a
    // clone. When the record is the current preset itself there is nothing to bring up to date.
    if (library != nullptr && library != current)
    {
        library->SetFile (current->GetFile());
        library->ReadHeader();
    }
    else if (library == nullptr)
        library = mPresetManager->RegisterPreset (current->Clone(), true, nullptr);
    mListDirty = true;
    return library;
}

CorvanePreset* VekPresetFilterManager::SaveCurrentProjectAsCopy (const juce::String& inName, bool inCopySamples,
                                                                 juce::StringArray* outUncopied, bool inReplace,
                                                                 juce::String* outError)
{
    const juce::ScopedLock lock (mPresetLock);
    auto* current = dynamic_cast<VekPreset*> (GetCurrentPreset());
    if (current == nullptr || mChunkManager == nullptr || mPresetManager == nullptr)
        return nullptr;
    // The first name that neither tree holds as a project folder: "Kit A"
    // becomes "Kit A2" when the factory holds "Kit A".
    const juce::File library = mPresetManager->GetLibraryFolder();
    const juce::String base = MakeSafeFileName (inName);
    juce::String name = base;
    auto taken = [&] (const juce::String& inCandidate) {
        return library.getChildFile ("Factory").getChildFile (inCandidate).exists()
               || (! (inReplace && inCandidate == base) && IsUserTreeNameTaken (*mPresetManager, inCandidate));
    };
    // The number is always added to the base and not to the last attempt, so the names tried are
    // "Kit A", "Kit A2", "Kit A3". With inReplace only the plain base may be taken in the user
    // tree; a factory folder of that name still forces a number.
    for (int number = 2; taken (name) && number < 100000; ++number)
        name = base + juce::String (number);

    // The record of the file written over: the copy takes its id, so the
    // library holds the copy in its place.
    CorvanePreset* replaced = nullptr;
    const juce::String legal = juce::File::createLegalFileName (name);
    const juce::File folder = library.getChildFile ("User").getChildFile (legal);
    // A record is looked for only when the plain base name was kept. If the factory holds "Kit A",
    // the copy becomes "Kit A2" and the user's "Kit A" stays untouched. Folder and file name must
    // both match, so other presets in the same folder are not taken for it.
    if (inReplace && name == base)
        for (CorvanePreset* stored : mPresetManager->GetRegisteredPresets())
            if (stored->GetAttribute ("Fact_User") == "User" && stored->GetFile().getParentDirectory() == folder
                && stored->GetFile().getFileNameWithoutExtension() == legal)
                replaced = stored;

    // The copy is written from the engine's project now, not from a file.
    auto clone = current->Clone();
    auto* copy = static_cast<VekPreset*> (clone.get());
    copy->SetName (name);
    // Reusing the replaced record's id keeps one library entry for the file. Otherwise the id is
    // built from the clock, so a reading of 5000 gives "U_5000", and MakeUniqueId settles a clash
    // with an existing id.
    copy->SetId (replaced != nullptr
                     ? replaced->GetId()
                     : mPresetManager->MakeUniqueId ("U_" + juce::String (GetSystemMillisecondClock().GetMilliseconds())));
    copy->SetAttribute ("Fact_User", "User");
    copy->SetAttribute ("Demo", "False");
    copy->SetLibraryRoot (library);
    copy->SetOrigin (1);
    // A failed save leaves no trace: a folder made for it goes again, with
    // any sample copied into it.
    const bool folderWasThere = folder.exists();
    auto failed = [&] {
        if (outError != nullptr)
            *outError = copy->GetLastWriteError();
        if (! folderWasThere)
            folder.deleteRecursively();
        return nullptr;
    };
    NoteSequencerState (*copy);
    if (! copy->Save (*mChunkManager, false))
        return failed();
    // The project must be saved once before its samples are copied, because they go into the
    // folder it lies in. The second save runs only when some path was changed, and it stores those
    // new paths.
    if (inCopySamples && CopySamplesIntoProject (*copy, outUncopied) && ! copy->Save (*mChunkManager, false))
        return failed();
    // Ownership passes to the library here, and the failure handler reads the clone through a raw
    // pointer. Any step that can still fail and needs that handler belongs above this line.
    CorvanePreset* stored = mPresetManager->RegisterPreset (std::move (clone), true, nullptr);
    ReplaceCurrentPreset (stored, false);
    mListDirty = true;
    return stored;
}

namespace {

// A refused move is said, not only returned: the toggle the user pressed
// would otherwise just spring back.
void TellMoveRefused (const juce::String& inWhy)
{
    GetDialogService().ShowAlert (DialogIcon::warning, VekPresetFilterManager::kMoveRefusedTitle,
                                  "The project was not moved: " + inWhy + ".\nThe project stays where it was.", {});
}

} // namespace

bool VekPresetFilterManager::MakeUserPreset (VekPreset& inPreset)
{
    juce::String why;
    const bool moved = inPreset.MoveProjectToUser (&why);
    // The library is scanned again whether or not the move succeeded, and before the alert, so the
    // list already matches the disk when the user reads the message.
    if (mPresetManager != nullptr)
        mPresetManager->RescanLibrary();
    if (! moved)
        TellMoveRefused (why);
    return moved;
}

bool VekPresetFilterManager::MakeFactoryPreset (VekPreset& inPreset)
{
    juce::String why;
    const bool moved = inPreset.MoveProjectToFactory (&why);
    if (mPresetManager != nullptr)
        mPresetManager->RescanLibrary();
    if (! moved)
        TellMoveRefused (why);
    return moved;
}

void VekPresetFilterManager::SetGenreVersion (VekPreset& inPreset, const juce::String& inCode, bool inOn)
{
    inPreset.SetGenreVersion (inCode, inOn);
    if (mPresetManager != nullptr)
        mPresetManager->RescanLibrary();
}

bool VekPresetFilterManager::IsUserPresetName (const juce::String& inName) const
{
    return mPresetManager != nullptr && mPresetManager->HasUserPresetNamed (inName);
}

bool VekPresetFilterManager::IsUserProjectNameTaken (const juce::String& inName) const
{
    // The name is made file-safe first because the helper compares it with folder names.
    // IsUserPresetName above takes the name as typed and does not look at the disk.
    return mPresetManager != nullptr && IsUserTreeNameTaken (*mPresetManager, MakeSafeFileName (inName));
}

// Copies samples from outside the project's folder into it and points the engine's sample paths at
// the copies. It returns true when at least one slot's paths were set again, and the callers then
// save the project once more. A sample that cannot be copied is reported in outUncopied and keeps
// its old path, while the others go on.
bool VekPresetFilterManager::CopySamplesIntoProject (const VekPreset& inPreset, juce::StringArray* outUncopied)
{
    if (mChunkManager == nullptr || inPreset.GetFile() == juce::File())
        return false;
    constexpr int kCopiedLayers = 6;
    const bool factory = inPreset.GetAttribute ("Fact_User") == "Factory";
    const juce::File folder = inPreset.GetFolder();
    bool changed = false;
    const juce::ScopedLock project (mChunkManager->GetProjectLock());
    for (int slot = 0; slot < kSamplePathSlotCount; ++slot)
    {
        // A slot with no generator named is treated like a sample slot, so its paths are still
        // looked at. Only a slot that names a different generator is skipped.
        const juce::String generator = inPreset.GetInstrumentAttribute (slot, "Generator");
        if (generator.isNotEmpty() && generator != "Sample")
            continue;
        SamplePathMap map = mChunkManager->GetSamplePaths (slot);
        bool slotChanged = false;
        int layer = 0;
        // The layer is the entry's position in the map, not its key, and it advances for skipped
        // entries too. With the second of three entries missing on disk, the third is still copied
        // as layer 2. Entries past the sixth are left alone.
        for (auto it = map.begin(); it != map.end() && layer < kCopiedLayers; ++it, ++layer)
        {
            SamplePathEntry& entry = it->second;
            if (entry.relative && entry.factory)
                continue; // a factory sample the library already holds
            const juce::File file (entry.path);
            if (! file.existsAsFile())
                continue;
            juce::File copy = file;
            // A file already inside the project's folder is not copied again, but its entry is
            // still marked as relative and counts as a change. An empty File from the copy step
            // means failure.
            if (! file.isAChildOf (folder))
                copy = CopySampleIntoPreset (inPreset, file, slot, layer);
            if (copy == juce::File())
            {
                std::fprintf (stderr, "VekPresetFilterManager::CopySamplesIntoProject (cannot copy %s)\n",
                              file.getFullPathName().toRawUTF8());
                if (outUncopied != nullptr)
                    outUncopied->add (file.getFullPathName());
                continue;
            }
            entry.path = copy.getFullPathName();
            entry.relative = true;
            entry.exists = true;
            entry.factory = factory;
            slotChanged = true;
        }
        // The map is a local copy, so the edits reach the engine only through this call, and slots
        // without a change are not written back.
        if (slotChanged)
            mChunkManager->SetSamplePaths (slot, map);
        changed = changed || slotChanged;
    }
    return changed;
}

// Only works out where a sample copy belongs and touches nothing on disk. The file name is made
// legal before the slot and layer go into the path, so two slots using the same sample can be told
// apart by their numbers.
juce::File VekPresetFilterManager::MakeSampleCopyPath (const CorvanePreset& inPreset, const juce::File& inSample,
                                                       int inInstrument, int inLayer)
{
    return inPreset.GetFolder().getChildFile (
        MakeLayerSamplePath (juce::File::createLegalFileName (inSample.getFileName()), inInstrument, inLayer));
}

} // namespace CORVANE_ZELKO_NUVO
