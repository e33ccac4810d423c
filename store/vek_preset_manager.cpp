/*
 * Keeps one process-wide preset library that can be searched down to a single instrument slot of a
 * preset. Presets arrive from files, streams or copies and pass through the base class into
 * mPresets, while RebuildIndex turns their attributes into a map from key to value to preset id
 * and slot. Listing keys or values first refreshes a stale index, but the two lookups by value
 * read it as it stands. mPresetsLock covers the index and the slot entries; the new-project
 * template file has a mutex of its own.
 */
#include "store/vek_preset_manager.h"
#include "store/vek_preset_manager_detail.h"
#include "store/stream_file_copy.h"
#include "store/corvane_find_folder.h"

#include <atomic>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

using namespace preset_manager_detail;

namespace {

// Serialises creation and deletion. GetInstance does not take it and relies on the atomic pointer
// alone.
std::mutex gInstanceMutex;
std::atomic<VekPresetManager*> gInstance { nullptr };

} // namespace

//==============================================================================
namespace {

const char* const kGeneratorNames[] = { "Analog", "Physical Model", "Sample" };
const char* const kCharacteristics[] = {
    "Acid", "Agressive", "Ambient", "Bizarre", "Bright", "Complex", "Dark", "Digital", "Ensemble",
    "Funky", "Hard", "Long", "Noise", "Quiet", "Short", "Simple", "Soft", "Soundtrack",
};
// MakeNewProjectPreset reads this table with indices 0 to 5, so it must keep at least six entries.
const char* const kAssignDefaults[] = { "Pitch", "Attack", "Decay", "Freq Shift", "Shift Rate", "Shift Range" };

// Characteristics and Generator receive their values here. Style, Bank, ZelkoByGenreVersion and
// Drum start without values and gain them in RebuildIndex from the presets it meets.
PresetAttributeCatalogue MakeProductCatalogue()
{
    PresetAttributeCatalogue catalogue;
    catalogue.DefineKey ("Characteristics", kAttrMultiValued | kAttrPersistent, 0);
    for (const char* value : kCharacteristics)
        catalogue.AddValue ("Characteristics", value);
    catalogue.DefineKey ("ProjectBPM", kAttrPersistent);
    catalogue.DefineKey ("Style", kAttrPersistent, 1);
    catalogue.DefineKey ("Bank", kAttrPersistent | kAttrOrCombined, 1);
    catalogue.DefineKey ("ZelkoByGenreVersion", kAttrPersistent | kAttrOrCombined, 1);
    catalogue.DefineKey ("Drum", kAttrPersistent, 2);
    catalogue.DefineKey ("Generator", kAttrPersistent, 4);
    for (const char* value : kGeneratorNames)
        catalogue.AddValue ("Generator", value);
    return catalogue;
}

} // namespace

// The null check runs under the mutex, so two threads cannot both construct a manager. When one
// already exists, inFolders is ignored and the existing manager is returned.
VekPresetManager* VekPresetManager::CreateInstance (CorvaneFindFolder* inFolders)
{
    std::lock_guard<std::mutex> lock (gInstanceMutex);
    if (gInstance.load() == nullptr)
        gInstance.store (new VekPresetManager (inFolders));
    return gInstance.load();
}

VekPresetManager* VekPresetManager::GetInstance()
{
    return gInstance.load();
}

// The pointer is swapped to null before the delete starts, so GetInstance returns null while the
// destructor runs. Pointers fetched earlier dangle afterwards, so their users must be finished.
// Calling it with no instance does nothing.
void VekPresetManager::DeleteInstance()
{
    std::lock_guard<std::mutex> lock (gInstanceMutex);
    delete gInstance.exchange (nullptr);
}

VekPresetManager::VekPresetManager (CorvaneFindFolder* inFolders)
    : CorvanePresetManager (inFolders, 0)
{
    Initialise (MakeProductCatalogue(), ".dat", "VekProject", "New_Proj");
    SetValuesIgnoreCase (true);
}

VekPresetManager::~VekPresetManager() = default;

void VekPresetManager::RescanLibrary()
{
    ScanLibrary();
    PostEvent (kPresetEvent_LibraryChanged);
}

// Only the slot entries are dropped here; mInstrumentIndex keeps its content until RebuildIndex
// clears it.
void VekPresetManager::OnRegistryCleared()
{
    mInstrumentEntries.clear();
}

// Mirrors the insertion in RegisterPreset, which adds one entry per slot under the same id.
void VekPresetManager::OnPresetRemoved (const juce::String& inId)
{
    for (int slot = 0; slot < VekPreset::kInstrumentCount; ++slot)
        mInstrumentEntries.erase ({ inId, slot });
}

// Does not return null, and CreatePresetFromStream relies on that. The outcome of ReadHeader is
// not examined here; RegisterPreset is where a preset with an empty id is turned away.
std::unique_ptr<CorvanePreset> VekPresetManager::CreatePresetFromFile (const juce::File& inFile)
{
    auto preset = std::make_unique<VekPreset> (this, inFile, mRootTag);
    preset->SetOrigin (1);
    preset->ReadHeader();
    return preset;
}

// Returns null for a null preset or an empty id. The slot entries go in first because they need
// the id, and inPreset is given away by the move at the end. The base call receives no progress
// listener, so progress is reported from the slot loop only: slot 0 reports 0.2 + 0.3 / 16 =
// 0.21875, and a sixteenth slot would report 0.5.
CorvanePreset* VekPresetManager::RegisterPreset (std::unique_ptr<CorvanePreset> inPreset, bool inNotify,
                                                 CorvaneProgressListener* inProgress)
{
    if (inPreset == nullptr || inPreset->GetId().isEmpty())
        return nullptr;
    {
        const juce::ScopedLock lock (mPresetsLock);
        for (int slot = 0; slot < VekPreset::kInstrumentCount; ++slot)
        {
            mInstrumentEntries.insert ({ inPreset->GetId(), slot });
            if (inProgress != nullptr)
                inProgress->SetProgress (0.2f + 0.3f * static_cast<float> (slot + 1) / 16.0f);
        }
    }
    return CorvanePresetManager::RegisterPreset (std::move (inPreset), inNotify, nullptr);
}

// The base copy is told not to notify, so that the event is posted only after the copy's slot
// entries exist. Passing inNotify through would let the event go out before them.
CorvanePreset* VekPresetManager::CopyPresetAs (CorvanePresetChunkInterface& inChunks, CorvanePreset& inPreset,
                                               bool inNotify, const juce::String& inName)
{
    CorvanePreset* copy = CorvanePresetManager::CopyPresetAs (inChunks, inPreset, false, inName);
    if (copy == nullptr)
        return nullptr;
    {
        const juce::ScopedLock lock (mPresetsLock);
        for (int slot = 0; slot < VekPreset::kInstrumentCount; ++slot)
            mInstrumentEntries.insert ({ copy->GetId(), slot });
    }
    if (inNotify)
        PostEvent (kPresetEvent_LibraryChanged);
    return copy;
}

// Builds the template in memory without registering it; the caller owns the result. Drum
// categories are requested from 1 upwards, so slot 0 takes category 1. The AssignParameter_0 to
// AssignParameter_5 attributes are the ones GetAssignKnobName reads for channels 6 to 11.
std::unique_ptr<CorvanePreset> VekPresetManager::MakeNewProjectPreset() const
{
    auto preset = std::make_unique<VekPreset> (kNewProjectId, kNewProjectId);
    preset->SetRootTag (mRootTag);
    preset->SetLibraryRoot (GetLibraryFolder());
    preset->SetAttribute ("ZelkoByGenreVersion", kProductEditionCode);
    for (int slot = 0; slot < VekPreset::kInstrumentCount; ++slot)
    {
        preset->SetInstrumentAttribute (slot, "Generator", "Sample");
        preset->SetInstrumentAttribute (slot, "Drum", GetDrumCategoryName (slot + 1));
        for (int k = 0; k < 6; ++k)
            preset->SetInstrumentAttribute (slot, "AssignParameter_" + juce::String (k), kAssignDefaults[k]);
    }
    preset->SetAttribute ("Fact_User", "Factory");
    preset->SetAttribute ("Demo", "False");
    return preset;
}

// Returns the template whether or not its file could be written. The file is written at most once:
// the flag depends on both the save and the header rewrite, so after a failure the next call picks
// a new name and tries again.
CorvanePreset* VekPresetManager::GetNewProjectPreset (CorvanePresetChunkInterface* inChunks)
{
    CorvanePreset* preset = CorvanePresetManager::GetNewProjectPreset();
    // The save takes the project lock; the manager's own lock is not held
    // then (a host-state restore holds the project lock and asks the
    // manager for presets).
    const std::lock_guard<std::mutex> templateLock (mTemplateFileMutex);
    if (inChunks == nullptr || mNewProjectFileWritten || mFolders == nullptr)
        return preset;
    // Its file lives in this process's private folder and goes with it.
    const juce::File folder = mFolders->GetTempFolder();
    juce::File file;
    juce::Random random;
    // Leaves the loop at the first unused name. If all 100 attempts hit existing files, the
    // variable still names one of them, and the check after the loop gives up instead of
    // overwriting it.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        file = folder.getChildFile ("temp_" + juce::String (random.nextInt (std::numeric_limits<int>::max()))
                                    + ".vek_default_preset");
        if (! file.exists())
            break;
    }
    if (file.exists())
        return preset;
    preset->SetFile (file);
    // The base save: the template's file is the one just named, not a library place.
    if (preset->CorvanePreset::Save (*inChunks, false))
        mNewProjectFileWritten = preset->RewriteHeader();
    return preset;
}

// A value set on the whole preset wins over the slots' own values: it is indexed for every slot,
// and slots are consulted only when it is empty. With Style "House" on the preset, every slot is
// found under "House", whatever a slot itself says. Multi-valued keys follow a separate path. The
// lock is held throughout, so readers don't see a half-built index.
void VekPresetManager::RebuildIndex()
{
    const juce::ScopedLock lock (mPresetsLock);
    mInstrumentIndex.clear();
    // The keys are copied up front because AddValue changes the catalogue while the loop is
    // running.
    const juce::StringArray keys = mCatalogue.GetKeys();
    for (const auto& entry : mPresets)
    {
        // Presets of another type have no instrument slots to index and are skipped.
        auto* preset = dynamic_cast<VekPreset*> (entry.second.get());
        if (preset == nullptr)
            continue;
        const juce::String& id = entry.first;
        const bool user = preset->GetAttribute ("Fact_User") == "User";
        for (const auto& key : keys)
        {
            // This creates the key's entry even if no value follows, which is why GetIndexedKeys
            // tests for empty ones.
            auto& index = mInstrumentIndex[key];
            if (mCatalogue.IsMultiValued (key))
            {
                // The list is shared by the whole preset. Each non-empty value in it is indexed
                // for every slot, so a list of "Acid" and "Dark" gives two entries per slot, even
                // where only one slot carries "Dark".
                juce::StringArray values;
                preset->CollectAttributeValues (key, values);
                for (int slot = 0; slot < VekPreset::kInstrumentCount; ++slot)
                    preset->GetInstrumentAttributeValues (slot, key, values);
                for (const auto& value : values)
                    if (value.isNotEmpty())
                        for (int slot = 0; slot < VekPreset::kInstrumentCount; ++slot)
                            index.emplace (value, InstrumentKey { id, slot });
                continue;
            }
            juce::String value = preset->GetAttribute (key);
            // A user preset without a bank is filed under "Default", and the value is also written
            // back to the preset, so rebuilding has a side effect on presets.
            if (key == "Bank" && user && value.isEmpty())
            {
                value = "Default";
                preset->SetAttribute ("Bank", value, true);
            }
            // Only the local value is blanked; the preset keeps its attribute. The key then falls
            // through to the slots' own values below.
            if (key == "ZelkoByGenreVersion" && user)
                value = {};
            if (value.isNotEmpty())
            {
                // For these keys the catalogue learns its values from the presets. Values of other
                // keys are indexed without being added to it.
                if (key == "Style" || key == "Bank" || key == "ZelkoByGenreVersion")
                    mCatalogue.AddValue (key, value);
                for (int slot = 0; slot < VekPreset::kInstrumentCount; ++slot)
                    index.emplace (value, InstrumentKey { id, slot });
                continue;
            }
            // Reached only when no preset-wide value applies, so slots may differ and those
            // without a value get no entry.
            for (int slot = 0; slot < VekPreset::kInstrumentCount; ++slot)
            {
                const juce::String own = preset->GetInstrumentAttribute (slot, key);
                if (own.isEmpty())
                    continue;
                if (key == "Drum")
                    mCatalogue.AddValue (key, own);
                index.emplace (own, InstrumentKey { id, slot });
            }
        }
    }
    mIndexDirty = false;
}

// Appends to outKeys. Drum is left out of the list, but its values can still be queried by passing
// the key to the other lookups.
void VekPresetManager::GetIndexedKeys (juce::StringArray& outKeys)
{
    RebuildIndexIfDirty();
    const juce::ScopedLock lock (mPresetsLock);
    for (const auto& entry : mInstrumentIndex)
        if (entry.first != "Drum" && ! entry.second.empty())
            outKeys.add (entry.first);
}

void VekPresetManager::GetIndexedValues (const juce::String& inKey, juce::StringArray& outValues)
{
    RebuildIndexIfDirty();
    const juce::ScopedLock lock (mPresetsLock);
    const auto found = mInstrumentIndex.find (inKey);
    if (found != mInstrumentIndex.end())
        for (const auto& entry : found->second)
            outValues.add (entry.first);
    // The index holds a value once per slot and preset, so the raw list is full of repeats. This
    // also removes duplicates among values the caller had already put in outValues.
    outValues.removeDuplicates (mValuesIgnoreCase);
}

// Does not rebuild a stale index. Results are added to outIds, which stays untouched for an
// unknown key, and the set reduces several matching slots of one preset to a single id.
void VekPresetManager::GetPresetsWithValue (const juce::String& inKey, const juce::String& inValue,
                                            std::set<juce::String>& outIds)
{
    const juce::ScopedLock lock (mPresetsLock);
    const auto found = mInstrumentIndex.find (inKey);
    if (found == mInstrumentIndex.end())
        return;
    const auto range = found->second.equal_range (inValue);
    for (auto it = range.first; it != range.second; ++it)
        outIds.insert (it->second.id);
}

// Same lookup as GetPresetsWithValue, but the slot is kept, so one preset can contribute several
// results.
void VekPresetManager::GetInstrumentsWithValue (const juce::String& inKey, const juce::String& inValue,
                                                std::set<InstrumentKey>& outKeys)
{
    const juce::ScopedLock lock (mPresetsLock);
    const auto found = mInstrumentIndex.find (inKey);
    if (found == mInstrumentIndex.end())
        return;
    const auto range = found->second.equal_range (inValue);
    for (auto it = range.first; it != range.second; ++it)
        outKeys.insert (it->second);
}

CorvanePreset* VekPresetManager::CreatePresetFromStream (const juce::String& inId, const juce::String& inName,
                                                         juce::InputStream& inStream, juce::int64 inByteCount,
                                                         const juce::File& inFolder, CorvaneProgressListener* inProgress)
{
    // The requested id is cut to 256 characters before it is made unique, so the stored id may
    // differ from the one asked for.
    const juce::String id = MakeUniqueId (inId.isNotEmpty() ? inId.substring (0, 256) : juce::String ("U_import"));
    const juce::String name = MakeSafeFileName (inName);
    if (! inFolder.createDirectory())
        return nullptr;
    const juce::File file = inFolder.getChildFile (name + mExtension);
    // The location is checked before copying, so nothing is written when the name would resolve
    // outside inFolder.
    if (! file.isAChildOf (inFolder) || ! CopyStreamToFile (inStream, inByteCount, file))
        return nullptr;
    auto preset = CreatePresetFromFile (file);
    // Name and id replace whatever was read from the copied file's header. They are set before the
    // header is rewritten and before registration, which uses the id for the slot entries.
    preset->SetName (name);
    preset->SetId (id);
    preset->RewriteHeader();
    return RegisterPreset (std::move (preset), true, inProgress);
}

juce::String VekPresetManager::GetInstrumentDrum (const VekPreset& inPreset, int inInstrument)
{
    return inPreset.GetInstrumentAttribute (inInstrument, "Drum");
}

// A name of blanks only counts as missing and gives way to the preset's name. Any other name is
// returned untrimmed.
juce::String VekPresetManager::GetDrumName (const VekPreset& inPreset, int inInstrument)
{
    const juce::String name = inPreset.GetInstrumentAttribute (inInstrument, "Drum_name");
    return name.trim().isEmpty() ? inPreset.GetName() : name;
}

// Both numbers are used as passed, with no shift: track 2 and slot 1 give
// "Track_2_FX_1_PresetModified".
juce::String VekPresetManager::MakeFxPresetModifiedKey (int inTrack, int inSlot)
{
    return "Track_" + juce::String (inTrack) + "_FX_" + juce::String (inSlot) + "_PresetModified";
}

juce::String VekPresetManager::MakeFxPresetNumKey (int inTrack, int inSlot)
{
    return "Track_" + juce::String (inTrack) + "_FX_" + juce::String (inSlot) + "_PresetNum";
}

// Channels 0 to 5 have fixed names, 6 to 11 come from the preset, 12 to 35 from inParameterName,
// and 36 to 38 are fixed again; others give an empty string. Each instrument owns 12 consecutive
// numbers in each callback range: channel 12 maps to 335 for instrument 0 and 347 for instrument
// 1. Channel 24 of instrument 0 maps to 527, so the first range has room for 16 instruments before
// the second begins.
juce::String VekPresetManager::GetAssignKnobName (int inChannel, int inInstrument, const VekPreset* inPreset,
                                                  const std::function<juce::String (int)>& inParameterName)
{
    static const char* const kFixed[] = { "Cutoff", "Resonance", "Volume", "Panning", "Aux 1", "Aux 2" };
    juce::String label;
    if (inChannel >= 0 && inChannel <= 5)
        label = kFixed[inChannel];
    else if (inChannel >= 6 && inChannel <= 11)
    {
        // Without a preset or a stored name, channel 6 becomes "Parameter 1" and channel 11
        // "Parameter 6".
        if (inPreset != nullptr)
            label = inPreset->GetInstrumentAttribute (inInstrument, "AssignParameter_" + juce::String (inChannel - 6));
        if (label.isEmpty())
            label = "Parameter " + juce::String (inChannel - 5);
    }
    else if (inChannel >= 12 && inChannel <= 23)
        label = inParameterName ? inParameterName (inInstrument * 12 + inChannel + 323) : juce::String();
    else if (inChannel >= 24 && inChannel <= 35)
        label = inParameterName ? inParameterName (inInstrument * 12 + inChannel + 503) : juce::String();
    else if (inChannel == 36)
        label = "Repeat";
    else if (inChannel == 37)
        label = "Shift";
    else if (inChannel == 38)
        label = "Velocity";
    return label.isEmpty() ? label : TitleCaseLabel (label);
}

// Needs an exact, case-sensitive match of the display name; factory presets with the same name
// don't count.
bool VekPresetManager::HasUserPresetNamed (const juce::String& inDisplayName) const
{
    const juce::ScopedLock lock (mPresetsLock);
    for (const auto& entry : mPresets)
        if (entry.second->GetDisplayName() == inDisplayName && entry.second->GetAttribute ("Fact_User") == "User")
            return true;
    return false;
}

juce::String VekPresetManager::GetLegacySamplePath (const VekPreset& inPreset, int inInstrument, int inIndex) const
{
    // Index -1 reads SAMPLE_PACKED and ROOT_PATH, while index 3 reads SAMPLE_PACKED_3 and
    // SAMPLE_PATH_3.
    const juce::String suffix = inIndex == -1 ? juce::String() : "_" + juce::String (inIndex);
    const juce::String packing = inPreset.GetInstrumentAttribute (inInstrument, "SAMPLE_PACKED" + suffix);
    const juce::String stored = inPreset.GetInstrumentAttribute (inInstrument, inIndex == -1 ? juce::String ("ROOT_PATH")
                                                                                            : "SAMPLE_PATH" + suffix);
    const juce::File library = GetLibraryFolder();
    if (stored.isEmpty() || library == juce::File())
        return {};
    const juce::String relative = stored.replaceCharacter ('\\', '/');
    // The packing value chooses the base: "True" resolves below the library's folder for the
    // preset's Fact_User value and name, "SAMPLE_IN_LIB" below the library itself, and anything
    // else accepts only an absolute path. Whether the file exists is not checked.
    juce::File file;
    if (packing == "True")
        file = library.getChildFile (inPreset.GetAttribute ("Fact_User")).getChildFile (inPreset.GetName()).getChildFile (relative);
    else if (packing == "SAMPLE_IN_LIB")
        file = library.getChildFile (relative);
    else
        file = juce::File::isAbsolutePath (relative) ? juce::File (relative) : juce::File();
    // ".." or an absolute path that leaves the library names nothing.
    if (file == juce::File() || ! file.isAChildOf (library))
        return {};
    return file.getFullPathName();
}

// The three numbers are zero-based and appear in file names one higher, padded to three digits: 0,
// 59 and 2 first search for "*_001_*_060_velo_003.*". Patterns are tried in order and the first
// with a match wins, so their order sets the priority. Subfolders are not searched.
juce::File VekPresetManager::FindVelocityLayerFile (const juce::File& inFolder, int inA, int inB, int inC)
{
    if (! inFolder.isDirectory())
        return {};
    auto padded = [] (int inValue) { return juce::String (inValue + 1).paddedLeft ('0', 3); };
    const juce::String a = padded (inA), b = padded (inB), c = padded (inC);
    const juce::String patterns[] = {
        "*_" + a + "_*_" + b + "_velo_" + c + ".*",
        "*_velo_" + c + "_*_" + a + "_*_" + b + ".*",
        "*_" + a + "_velo_" + c + "_*_" + b + ".*",
    };
    for (const auto& pattern : patterns)
    {
        auto found = inFolder.findChildFiles (juce::File::findFiles, false, pattern);
        if (! found.isEmpty())
        {
            // Sorting makes the choice among several matches independent of the order in which the
            // directory lists them.
            found.sort();
            return found.getFirst();
        }
    }
    return {};
}

// Lowers A to Z, then raises the first letter and each letter after a space: "FREQ SHIFT" becomes
// "Freq Shift". A leading "LPF ", "BPF " or "HPF " in capitals is kept, so "LPF CUTOFF" becomes
// "LPF Cutoff". Characters outside the ASCII letters pass through unchanged.
juce::String TitleCaseLabel (const juce::String& inText)
{
    juce::String lower;
    for (auto c : inText)
        lower << juce::String::charToString (c >= 'A' && c <= 'Z' ? static_cast<juce::juce_wchar> (c + 32) : c);
    juce::String r = lower;
    if (inText.startsWith ("LPF ") || inText.startsWith ("BPF ") || inText.startsWith ("HPF "))
        r = inText.substring (0, 4) + lower.substring (4);
    // The code below reads the first character, so empty text must leave here.
    if (r.isEmpty())
        return r;
    auto upper = [] (juce::juce_wchar c) { return c >= 'a' && c <= 'z' ? static_cast<juce::juce_wchar> (c - 32) : c; };
    juce::Array<juce::juce_wchar> chars;
    for (auto c : r)
        chars.add (c);
    chars.set (0, upper (chars[0]));
    int position = 0;
    for (;;)
    {
        int space = position;
        while (space < chars.size() && chars[space] != ' ')
            ++space;
        // Stops when no space is left or the last character is one, since nothing follows it to
        // raise.
        if (space >= chars.size() - 1)
            break;
        chars.set (space + 1, upper (chars[space + 1]));
        // The search resumes at the character just handled, so in a run of spaces each is visited
        // and the letter after the last one is still raised.
        position = space + 1;
    }
    juce::String result;
    for (auto c : chars)
        result << juce::String::charToString (c);
    return result;
}

} // namespace CORVANE_ZELKO_NUVO
