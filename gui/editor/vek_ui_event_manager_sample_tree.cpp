// The command layer's sample-instrument tree: groups, zones and samples of a
// program added, removed and changed, each one undo step, and handed to the
// engine record by record between two blocks.

#include "gui/editor/vek_ui_event_manager.h"
#include "services/thread_contract.h"
#include "gui/editor/vek_ui_event_manager_detail.h"
#include "gui/editor/vek_undo_actions.h"
#include "platform/dialogs/dialog_service.h"

#include "engine/program/block_header.h"
#include "engine/program/value_variant.h"
#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "store/corvane_find_folder.h"
#include "store/corvane_preset.h"
#include "store/default_programs.h"
#include "store/engine_memory_access.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace CORVANE_ZELKO_NUVO {

using namespace ui_event_detail;

namespace {

constexpr const char* kEditorTitle = "Sample Instrument Editor";
constexpr const char* kUnsupportedFile = "Unsupported File Format (Must Be uncompressed AIFF/WAV)";
// The tree's last block is included: loops over the tree run to it with <=, so the instrument's
// own record is captured, compared and restored along with the samples, zones and groups.
constexpr int kLastTreeBlock = kSampleInstrumentBlock;
// The engine names a record's instance in one byte: Sample records beyond
// it could never reach it.
constexpr int kEngineSampleRecords = 256;

// Stored record layouts (8-byte header first).
constexpr int kSampleRecordBytes = 52, kZoneRecordBytes = 124, kGroupRecordBytes = 176;
// These are byte offsets into a Sample record, unlike the list positions below, which are indices
// of 16-bit words and must be doubled before Put or Get can use them.
constexpr int kSampleObjectByte = 8, kSampleDirectionByte = 17, kSampleStartByte = 40, kSampleEndByte = 44;
// Slot s of a zone sits at byte 2 * (26 + s): slot 0 at byte 52 and slot 35 at byte 122, so the
// list ends exactly at kZoneRecordBytes, 124. An entry is a sample's number counted from
// kFirstSampleBlock, and a negative one means an empty slot.
constexpr int kZoneSlotWord = 26, kZoneSlots = 36;
// A group's zone list starts at byte 48, and 64 entries of two bytes end it at 176, which is
// kGroupRecordBytes. Entries count from kFirstSampleZoneBlock.
constexpr int kGroupZoneWord = 24, kGroupZones = 64;
// The instrument's group list takes words 4 to 11, right behind the 8-byte header. Its entries
// count from kFirstSampleZoneGroupBlock.
constexpr int kInstrumentGroupWord = 4, kInstrumentGroups = 8;
// Each header is written as one 32-bit value over bytes 0 to 3. That covers the word at byte 2 as
// well, so writing a header replaces whatever mark MarkInUse had set there.
constexpr uint32_t kSampleHeader = 0x648101, kZoneHeader = 0x658201, kGroupHeader = 0x668101;
// The object field is four bytes wide but is compared through its low 16 bits, so 0xFFFF there
// means that the record plays nothing.
constexpr uint16_t kNoObject = 0xFFFF;
// The tree's "Sample Selection:" choice sends its item number (from 1:
// Random, Cyclic, Stack, Velocity, Matrix); the engine reads the zone's
// selection byte as 0 random, 1 cyclic, 2 stack, 3 velocity layers, 5 matrix.
constexpr int64_t kZoneSelectionByItem[] = { 0, 1, 2, 3, 5 };

// The three ranges are half open and follow one another: samples, zones, groups.
// kSampleInstrumentBlock lies behind the last of them, so none of these tests accepts it and the
// instrument record needs a case of its own.
bool IsSampleBlock (int inBlock) { return inBlock >= kFirstSampleBlock && inBlock < kFirstSampleZoneBlock; }
bool IsZoneBlock (int inBlock) { return inBlock >= kFirstSampleZoneBlock && inBlock < kFirstSampleZoneGroupBlock; }
bool IsGroupBlock (int inBlock) { return inBlock >= kFirstSampleZoneGroupBlock && inBlock < kSampleInstrumentBlock; }

// Copying through memcpy lets a field of any type sit at any offset, without alignment or aliasing
// trouble. Nothing is bounds-checked: the caller must know that the place holds inOffset + sizeof
// (T) bytes. T is named at the calls because it alone decides how many bytes are written.
template <typename T>
void Put (uint8_t* ioRecord, int inOffset, T inValue)
{
    std::memcpy (ioRecord + inOffset, &inValue, sizeof (T));
}

template <typename T>
T Get (const uint8_t* inRecord, int inOffset)
{
    T value;
    std::memcpy (&value, inRecord + inOffset, sizeof (T));
    return value;
}

// An empty record of the table's layout into the stored place (as much of
// it as the place holds).
void WriteEmptyRecord (uint8_t* ioPlace, int inPlaceBytes, int inBlock)
{
    // A block without a stored place is passed over silently, so callers may hand on the result of
    // GetStoredBlock unchecked.
    if (ioPlace == nullptr || inPlaceBytes <= 0)
        return;
    // The record is built in a zeroed buffer as large as the biggest of the three layouts. Fields
    // not set below are therefore 0, and a place shorter than its layout receives a cut-off copy
    // instead of being overrun.
    uint8_t record[kGroupRecordBytes] = {};
    int bytes = 0;
    if (IsSampleBlock (inBlock))
    {
        bytes = kSampleRecordBytes;
        Put<uint32_t> (record, 0, kSampleHeader);
        Put<uint16_t> (record, 4, static_cast<uint16_t> (inBlock - kFirstSampleBlock));
        Put<uint16_t> (record, 6, kSampleRecordBytes);
        // All four bytes are written although RecordObject reads only the lower two, so no upper
        // half of an earlier object number stays behind.
        Put<uint32_t> (record, 8, kNoObject);
        Put<float> (record, 12, 60.0f);
        // This sets bytes 16 and 17 to 1 each, and byte 17 is kSampleDirectionByte. With the start
        // at byte 40 left at 0 and the end at byte 44 set to 100, an empty record describes the
        // same region LoadSampleIntoZone gives a new object.
        Put<uint16_t> (record, 16, 0x0101);
        Put<float> (record, 44, 100.0f);
        Put<float> (record, 48, 1.0f);
    }
    else if (IsZoneBlock (inBlock))
    {
        bytes = kZoneRecordBytes;
        Put<uint32_t> (record, 0, kZoneHeader);
        Put<uint16_t> (record, 4, static_cast<uint16_t> (inBlock - kFirstSampleZoneBlock));
        const uint8_t ranges[10] = { 0x7C, 0x00, 0x00, 0x7F, 0x00, 0x7F, 0x00, 0x06, 0x06, 0x06 };
        std::memcpy (record + 6, ranges, sizeof (ranges));
        // This fills bytes 16 to 50. Byte 51 stays 0, and the slot list begins at byte 52.
        std::memset (record + 16, 0xFF, 35);
        // Two 0xFF bytes read back as the int16_t value -1, so every slot starts out empty.
        std::memset (record + 2 * kZoneSlotWord, 0xFF, 2 * kZoneSlots);
    }
    else if (IsGroupBlock (inBlock))
    {
        bytes = kGroupRecordBytes;
        Put<uint32_t> (record, 0, kGroupHeader);
        Put<uint16_t> (record, 4, static_cast<uint16_t> (inBlock - kFirstSampleZoneGroupBlock));
        Put<uint16_t> (record, 6, kGroupRecordBytes);
        std::memset (record + 2 * kGroupZoneWord, 0xFF, 2 * kGroupZones);
    }
    // For a block in none of the three ranges, such as the instrument's, bytes is still 0 and the
    // stored place keeps its contents.
    std::memcpy (ioPlace, record, static_cast<size_t> (std::min (bytes, inPlaceBytes)));
}

// Sets the mark in the word at byte 2 and leaves that word's other bits alone. It has to come
// after WriteEmptyRecord, which writes the whole header anew.
void MarkInUse (uint8_t* ioRecord)
{
    Put<uint16_t> (ioRecord, 2, static_cast<uint16_t> (Get<uint16_t> (ioRecord, 2) | BlockHeader::kInUseMark));
}

// The entry's exists flag is left out of the comparison, so a change in that flag alone does not
// make an undo step.
bool SameEntry (const SamplePathEntry& inA, const SamplePathEntry& inB)
{
    return inA.path == inB.path && inA.relative == inB.relative && inA.factory == inB.factory && inA.sampleId == inB.sampleId;
}

// Both maps are walked side by side in their own order, so the sizes must agree before std::equal
// may read the second one.
bool SameMap (const SamplePathMap& inA, const SamplePathMap& inB)
{
    return inA.size() == inB.size()
           && std::equal (inA.begin(), inA.end(), inB.begin(),
                          [] (const auto& inX, const auto& inY) { return inX.first == inY.first && SameEntry (inX.second, inY.second); });
}

// The sample object a stored Sample record names (kNoObject for none).
int RecordObject (const uint8_t* inRecord, int inPlaceBytes)
{
    // A missing record, or one too short to hold the field, counts as having no object. This lets
    // CommitSampleTree pass the empty vectors that CaptureSampleTree leaves for blocks without a
    // stored place.
    if (inRecord == nullptr || inPlaceBytes < kSampleObjectByte + 2)
        return kNoObject;
    return Get<uint16_t> (inRecord, kSampleObjectByte);
}

void Diagnose (const juce::String& inLine)
{
    std::fputs (inLine.toRawUTF8(), stderr);
}

} // namespace

// ---------------------------------------------------------------- tree state

// Every record of the tree as stored (blocks 56-1152) and the sample map.
struct VekUIEventManager::SampleTreeState
{
    // An empty vector stands for a block that had no stored place when the state was captured.
    std::vector<std::vector<uint8_t>> records; // index: block - kFirstSampleBlock
    SamplePathMap map;

    // The index is not checked: inBlock must lie between kFirstSampleBlock and kLastTreeBlock, and
    // the vector must have been sized by CaptureSampleTree.
    const std::vector<uint8_t>& Record (int inBlock) const { return records[static_cast<size_t> (inBlock - kFirstSampleBlock)]; }
};

// One undo step holds the whole tree before and after an edit, not a list of changes. Undo and
// redo both go through RestoreSampleTree, which compares the wanted state with the current one, so
// only records that differ are written and sent. The object numbers inside the two states may have
// gone stale by then, and the restore replaces those it cannot keep.
class VekUIEventManager::SampleTreeAction final : public VekUndoableAction
{
public:
    SampleTreeAction (VekUIEventManager& inCommands, int inInstrument, std::unique_ptr<SampleTreeState> inBefore,
                      std::unique_ptr<SampleTreeState> inAfter, const juce::String& inDescription)
        : VekUndoableAction (kUndoableActionKind_LOAD, inDescription), mCommands (inCommands), mInstrument (inInstrument),
          mBefore (std::move (inBefore)), mAfter (std::move (inAfter))
    {
    }

    bool perform() override
    {
        // The first perform is the edit itself, already made.
        if (std::exchange (mFirst, false))
            return true;
        mCommands.RestoreSampleTree (mInstrument, *mAfter);
        mCommands.AnnounceUndoStep ("Redo " + GetDescription(), false, mInstrument - 1);
        return true;
    }

    bool undo() override
    {
        mCommands.RestoreSampleTree (mInstrument, *mBefore);
        mCommands.AnnounceUndoStep ("Undo " + GetDescription(), false, mInstrument - 1);
        return true;
    }

private:
    VekUIEventManager& mCommands;
    // The instrument is counted from 1, as GetProgram and EditProgram take it. AnnounceUndoStep
    // and the sample path calls take the slot counted from 0, hence the - 1 at those calls.
    const int mInstrument;
    std::unique_ptr<SampleTreeState> mBefore, mAfter;
    // True until the first perform(). CommitSampleTree has already changed the program and sent
    // the records by then, and a restore at that point would do the work twice.
    bool mFirst = true;
};

bool VekUIEventManager::CanEditSampleTree (int inInstrument) const
{
    // A default slot plays the kit's own voice, which has no tree; a running
    // load is about to replace the programs.
    return IsInstrument (inInstrument) && mCollaborators.programs != nullptr && mCollaborators.chunkManager != nullptr
           && mCollaborators.sampleLayers != nullptr && ! mCollaborators.programs->IsDefaultProgram (inInstrument) && ! IsBusy();
}

// Copies every stored record of the tree and the sample map under one hold of the project lock, so
// the two belong together. It changes nothing, which is why callers can take a state first and
// drop it when the edit turns out to be impossible. Without a program all records stay empty.
std::unique_ptr<VekUIEventManager::SampleTreeState> VekUIEventManager::CaptureSampleTree (int inInstrument)
{
    auto state = std::make_unique<SampleTreeState>();
    const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
    VekProgramPreset* const program = mCollaborators.programs->GetProgram (inInstrument);
    state->records.resize (static_cast<size_t> (kLastTreeBlock - kFirstSampleBlock + 1));
    for (int block = kFirstSampleBlock; block <= kLastTreeBlock && program != nullptr; ++block)
        if (const uint8_t* stored = program->GetStoredBlock (block))
            state->records[static_cast<size_t> (block - kFirstSampleBlock)].assign (stored, stored + program->GetStoredPlaceBytes (block));
    state->map = mCollaborators.chunkManager->GetSamplePaths (inInstrument - 1);
    return state;
}

// Finishes an edit already made in the stored program. It captures the tree again, compares it
// with inBefore block by block, sends what differs and records the step. Callers need not list
// what they touched, but they must take inBefore ahead of their first write. It returns false,
// with nothing sent or recorded, when records and map are unchanged.
bool VekUIEventManager::CommitSampleTree (int inInstrument, std::unique_ptr<SampleTreeState> inBefore, const juce::String& inDescription)
{
    std::unique_ptr<SampleTreeState> after = CaptureSampleTree (inInstrument);
    std::vector<int> changed, retired;
    for (int block = kFirstSampleBlock; block <= kLastTreeBlock; ++block)
    {
        const auto& was = inBefore->Record (block);
        const auto& now = after->Record (block);
        if (was == now)
            continue;
        // Blocks are visited in ascending order, so the list reaches HandSampleTreeToEngine with
        // zones ahead of groups and groups ahead of the instrument.
        changed.push_back (block);
        const int old = IsSampleBlock (block) ? RecordObject (was.data(), static_cast<int> (was.size())) : kNoObject;
        // An object is retired when its Sample record now names another one or none. A record
        // going from object 7 to 9 retires 7, while a record whose level alone changed keeps its
        // object.
        if (old != kNoObject && old != RecordObject (now.data(), static_cast<int> (now.size())))
            retired.push_back (old);
    }
    if (changed.empty() && SameMap (inBefore->map, after->map))
        return false;
    HandSampleTreeToEngine (inInstrument, changed, retired);
    return PerformUndoableAction (std::make_unique<SampleTreeAction> (*this, inInstrument, std::move (inBefore), std::move (after),
                                                                      inDescription));
}

// Puts a captured tree back in three passes under the project lock: copy the records that differ,
// give each listed sample an object that can play, then collect the objects no longer named.
// Sending follows after the lock is released. Undoing a load, for example, empties the Sample
// record that named object 7 and retires 7; the redo creates a new object, perhaps 9, although the
// stored state still says 7.
void VekUIEventManager::RestoreSampleTree (int inInstrument, const SampleTreeState& inState)
{
    // A slot that plays the kit's voice again has no tree to put back.
    if (mCollaborators.programs == nullptr || mCollaborators.chunkManager == nullptr || mCollaborators.sampleLayers == nullptr
        || mCollaborators.programs->IsDefaultProgram (inInstrument))
        return;
    // The tree as it stands now is needed twice: to skip records that already match, and to learn
    // which objects were in use before the copy overwrites their numbers.
    std::unique_ptr<SampleTreeState> current = CaptureSampleTree (inInstrument);
    std::vector<int> changed, retired;
    bool missing = false;
    {
        const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
        VekProgramPreset* const program = mCollaborators.programs->EditProgram (inInstrument);
        if (program == nullptr)
            return;
        for (int block = kFirstSampleBlock; block <= kLastTreeBlock; ++block)
        {
            const auto& target = inState.Record (block);
            uint8_t* const stored = program->GetStoredBlock (block);
            // The sizes must match exactly, because the copy below fills the whole place. A block
            // that had no place when the state was captured has an empty vector and is skipped
            // here too.
            if (stored == nullptr || target == current->Record (block) || static_cast<int> (target.size()) != program->GetStoredPlaceBytes (block))
                continue;
            std::memcpy (stored, target.data(), target.size());
            changed.push_back (block);
        }
        // A sample the step brings back plays from an object of its own: the
        // one it had may be gone (or another file's by now).
        SamplePathMap map = inState.map;
        // Objects are judged by what is held now and not by the numbers in inState, since those
        // may have been retired since the state was captured.
        const SamplePathMap& held = current->map;
        for (auto& [block, entry] : map)
        {
            uint8_t* const record = program->GetStoredBlock (block);
            const int bytes = program->GetStoredPlaceBytes (block);
            // A map entry whose record is not in use gets no object and no file is opened for it.
            // It stays in the map with -1.
            if (record == nullptr || bytes < kSampleRecordBytes || ! BlockHeader::IsInUse (record))
            {
                entry.sampleId = -1;
                continue;
            }
            const auto kept = held.find (block);
            // At this point the list contains only blocks whose bytes were just copied. A record
            // missing from it was the same already, which is the first condition for keeping its
            // object.
            const bool recordKept = std::find (changed.begin(), changed.end(), block) == changed.end();
            // The object is kept only if the record was not copied, the path is the same, and map
            // and record agree on a valid number. Failing any of these, a new object is made from
            // the file.
            if (recordKept && kept != held.end() && kept->second.path == entry.path && kept->second.sampleId >= 0
                && kept->second.sampleId == RecordObject (record, bytes))
            {
                entry.sampleId = kept->second.sampleId;
                continue;
            }
            // The new object takes direction, start and end from the restored record, so an undone
            // region change is heard again. A path that is not absolute is not tried and counts as
            // a missing file.
            const int uid = juce::File::isAbsolutePath (entry.path)
                                ? mCollaborators.sampleLayers->CreateSampleObject (juce::File (entry.path), record[kSampleDirectionByte],
                                                                                   Get<float> (record, kSampleStartByte),
                                                                                   Get<float> (record, kSampleEndByte), nullptr)
                                : -1;
            missing = missing || uid < 0;
            // When the file cannot be opened the record still comes back with its settings, but it
            // names no object. The alert is shown once at the end, however many files are missing.
            Put<uint32_t> (record, kSampleObjectByte, uid < 0 ? kNoObject : static_cast<uint32_t> (uid));
            entry.sampleId = uid;
            // An otherwise unchanged record has just received a new object number, so it has to be
            // sent as well. Copied records are in the list already and must not be added a second
            // time.
            if (recordKept)
                changed.push_back (block);
        }
        // The pass over the map may have appended blocks out of order. Sorting brings back the
        // ascending order in which the records are sent.
        std::sort (changed.begin(), changed.end());
        // This runs after new objects have been assigned, so each old number is compared with the
        // record's final one. Checking earlier would compare with the stale number copied from
        // inState.
        for (int block : changed)
        {
            if (! IsSampleBlock (block))
                continue;
            const auto& was = current->Record (block);
            const int old = RecordObject (was.data(), static_cast<int> (was.size()));
            if (old != kNoObject && old != RecordObject (program->GetStoredBlock (block), program->GetStoredPlaceBytes (block)))
                retired.push_back (old);
        }
        mCollaborators.chunkManager->SetSamplePaths (inInstrument - 1, map);
    }
    HandSampleTreeToEngine (inInstrument, changed, retired);
    if (missing)
        GetDialogService().ShowAlert (DialogIcon::none, "Error", "Can not find file", {});
}

// Sends the given blocks in a fixed order: Sample records in use first, then zones, groups and the
// instrument in the order of the list, and last the callbacks that retire objects. It expects
// inBlocks in ascending order and reads the program as it is now, so the edit must be complete
// before the call.
void VekUIEventManager::HandSampleTreeToEngine (int inInstrument, const std::vector<int>& inBlocks,
                                                const std::vector<int>& inRetiredObjects)
{
    VekProgramPreset* const program = mCollaborators.programs->GetProgram (inInstrument);
    if (program == nullptr)
        return;
    // The project lock is held only for this one look at the header and is released before
    // ResendModule runs.
    auto inUse = [&] (int inBlock) {
        const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
        const uint8_t* const record = program->GetStoredBlock (inBlock);
        return record != nullptr && BlockHeader::IsInUse (record);
    };
    // The engine never meets a zone that names a Sample record it has not
    // had. A Sample record let go of is not sent at all: no zone names it any
    // more, and a hit still sounding reads its settings (pitch, level) to its
    // end; whoever takes the record next sends it anew.
    for (int block : inBlocks)
        if (IsSampleBlock (block) && inUse (block))
            ResendModule (inInstrument, block);
    for (int block : inBlocks)
        if (! IsSampleBlock (block))
            ResendModule (inInstrument, block);
    // An object is let go of only once the posts that stop naming it are in the ring.
    SampleLayerEditor* const layers = mCollaborators.sampleLayers;
    for (int uid : inRetiredObjects)
        QueueCallback ([layers, uid] { layers->RetireSampleObject (uid); });
}

// ---------------------------------------------------------------- samples

int VekUIEventManager::LoadSampleIntoZone (const juce::String& inPath, int inInstrument, int inZoneBlock, int inSlot,
                                           bool inRenormalise)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! CanEditSampleTree (inInstrument) || ! IsZoneBlock (inZoneBlock) || inSlot < 0 || inSlot >= kZoneSlots
        || ! juce::File::isAbsolutePath (inPath) || inPath.getNumBytesAsUTF8() > 1023)
        return -1;
    // This state serves for the checks below and then as the undo step's earlier half, so it has
    // to be taken before the first write.
    std::unique_ptr<SampleTreeState> before = CaptureSampleTree (inInstrument);
    const auto& zoneBefore = before->Record (inZoneBlock);
    if (zoneBefore.size() < static_cast<size_t> (kZoneRecordBytes) || ! BlockHeader::IsInUse (zoneBefore.data()))
        return -1;
    // The record the program will take, checked before anything changes.
    int free = -1;
    // Only the first 256 Sample records are searched. A record qualifies when its place holds the
    // full layout and it is not marked in use; the lowest such number wins.
    for (int index = 0; index < kEngineSampleRecords && free < 0; ++index)
    {
        const auto& record = before->Record (kFirstSampleBlock + index);
        if (record.size() >= static_cast<size_t> (kSampleRecordBytes) && ! BlockHeader::IsInUse (record.data()))
            free = kFirstSampleBlock + index;
    }
    if (free < 0)
    {
        GetDialogService().ShowAlert (DialogIcon::warning, kEditorTitle, "Too Many Samples", {});
        return -1;
    }
    const juce::File file (inPath);
    juce::String reason;
    // The object is created before the project is touched and outside the lock. If the file cannot
    // be used, no record and no map entry has to be taken back.
    const int uid = mCollaborators.sampleLayers->CreateSampleObject (file, 1, 0.0f, 100.0f, &reason);
    if (uid < 0)
    {
        std::fprintf (stderr, "VekUIEventManager::LoadSampleIntoZone (%s: %s)\n", inPath.toRawUTF8(), reason.toRawUTF8());
        GetDialogService().ShowAlert (DialogIcon::warning, kEditorTitle, kUnsupportedFile, {});
        return -2;
    }

    int block = -1;
    {
        const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
        const int slot = inInstrument - 1;
        // EngineMemoryAccess is given a full table of programs with only the edited slot filled
        // in. The table is indexed from 0, whereas EditProgram and AllocSample take the instrument
        // counted from 1.
        std::array<VekProgramPreset*, kProgramSlotCount> programs {};
        VekProgramPreset* const program = mCollaborators.programs->EditProgram (inInstrument);
        programs[static_cast<size_t> (slot)] = program;
        EngineMemoryAccess memory (mCollaborators.chunkManager->GetProject(), programs);
        // The free record is emptied before it is allocated, so no settings of a sample that used
        // it earlier carry over to the new one.
        WriteEmptyRecord (program->GetStoredBlock (free), program->GetStoredPlaceBytes (free), free);
        block = memory.AllocSample (inInstrument, inZoneBlock, inSlot);
        // The search above and AllocSample must choose the same record, because the one just
        // emptied is the one found by the search. The code after this line goes by the allocator's
        // answer.
        jassert (block == free);
        uint8_t* const record = program->GetStoredBlock (block);
        // Played whole, forward, at its own pitch and level.
        const std::pair<int, ValueVariant> fields[] = {
            { 3, ValueVariant (int64_t { 1 }) }, { 4, ValueVariant (int64_t { 1 }) }, { 2, ValueVariant (0.0f) },
            { 8, ValueVariant (0.0f) },          { 9, ValueVariant (100.0f) },        { 10, ValueVariant (1.0f) },
        };
        // SetSampleField takes the slot counted from 0, unlike the AllocSample call above.
        for (const auto& [field, value] : fields)
            memory.SetSampleField (slot, block, field, value);
        // The object number is stored in the same locked section as the map entry below.
        // RestoreSampleTree keeps an object only while the two agree.
        Put<uint32_t> (record, kSampleObjectByte, static_cast<uint32_t> (uid));

        const CorvanePreset* const preset = GetCurrentPresetOfProject();
        const juce::File library = CorvaneFindFolder::GetInstance()->GetLibraryFolder();
        SamplePathEntry entry;
        entry.sampleId = uid;
        entry.path = file.getFullPathName();
        entry.exists = true;
        // A file counts as relative only when the current preset has a file of its own and the
        // sample lies somewhere below that file's folder. With an unsaved preset it is always
        // false.
        entry.relative = preset != nullptr && preset->GetFile() != juce::File() && file.isAChildOf (preset->GetFile().getParentDirectory());
        entry.factory = file.isAChildOf (library.getChildFile ("Factory"));
        // The map is copied, changed and set back whole. The lock held around all three steps
        // keeps another holder of it from changing the map in between.
        SamplePathMap map = mCollaborators.chunkManager->GetSamplePaths (slot);
        map[block] = entry;
        mCollaborators.chunkManager->SetSamplePaths (slot, map);

        // The splits follow the samples of this zone (those are what they split).
        if (inRenormalise)
        {
            uint8_t* const zone = program->GetStoredBlock (inZoneBlock);
            // Filled slots are counted, not the highest position in use: a list of 3, -1, 8
            // followed by empty slots gives 2. The count is taken after the allocation.
            int count = 0;
            for (int s = 0; s < kZoneSlots; ++s)
                count += Get<int16_t> (zone, 2 * (kZoneSlotWord + s)) >= 0 ? 1 : 0;
            WriteSampleZoneVelocitySplits (zone, count);
        }
    }
    CommitSampleTree (inInstrument, std::move (before), "Load sample");
    return block;
}

// Empties the slot and leaves the gap, so the samples behind it keep their slot numbers. Removal
// through the tree goes by RemoveSampleItem, which closes the gap.
bool VekUIEventManager::RemoveSample (int inInstrument, int inZoneBlock, int inSampleBlock, int inSlot, bool inRenormalise)
{
    VEK_ASSERT_MESSAGE_THREAD();
    return TakeSampleOutOfZone (inInstrument, inZoneBlock, inSampleBlock, inSlot, inRenormalise, false);
}

// Both ways of removing a sample meet here. The slot is cleared, the list is closed up if asked,
// the velocity splits are rebuilt for the remaining count, and the Sample record and its map entry
// are emptied. The sample's object is not touched: CommitSampleTree finds its number in the
// earlier state and has it retired after the zone has been sent.
bool VekUIEventManager::TakeSampleOutOfZone (int inInstrument, int inZoneBlock, int inSampleBlock, int inSlot, bool inRenormalise,
                                             bool inCloseUp)
{
    if (! CanEditSampleTree (inInstrument) || ! IsZoneBlock (inZoneBlock) || ! IsSampleBlock (inSampleBlock) || inSlot < 0
        || inSlot >= kZoneSlots)
        return false;
    std::unique_ptr<SampleTreeState> before = CaptureSampleTree (inInstrument);
    {
        const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
        VekProgramPreset* const program = mCollaborators.programs->EditProgram (inInstrument);
        uint8_t* const zone = program != nullptr ? program->GetStoredBlock (inZoneBlock) : nullptr;
        uint8_t* const sample = program != nullptr ? program->GetStoredBlock (inSampleBlock) : nullptr;
        if (zone == nullptr || sample == nullptr || program->GetStoredPlaceBytes (inZoneBlock) < kZoneRecordBytes)
            return false;
        // The slot holds a number counted from kFirstSampleBlock, so it is compared with the block
        // less that base. An already empty slot is accepted and goes on to the splits.
        const int held = Get<int16_t> (zone, 2 * (kZoneSlotWord + inSlot));
        // Another sample's slot is not this one's to empty.
        if (held >= 0 && held != inSampleBlock - kFirstSampleBlock)
            return false;
        Put<int16_t> (zone, 2 * (kZoneSlotWord + inSlot), -1);
        // The tree numbers a zone's samples without gaps: its list closes up
        // behind the one taken out, as group and zone lists do.
        if (inCloseUp)
        {
            // Each entry moves down one place from inSlot on. Taking slot 1 out of 5, 9, 12 gives
            // 5, 12, 12 after the loop, and the next empty entry moves in behind them. The last
            // slot has no successor and is cleared separately.
            for (int s = inSlot; s + 1 < kZoneSlots; ++s)
                Put<int16_t> (zone, 2 * (kZoneSlotWord + s), Get<int16_t> (zone, 2 * (kZoneSlotWord + s + 1)));
            Put<int16_t> (zone, 2 * (kZoneSlotWord + kZoneSlots - 1), -1);
        }
        int count = 0;
        for (int s = 0; s < kZoneSlots; ++s)
            count += Get<int16_t> (zone, 2 * (kZoneSlotWord + s)) >= 0 ? 1 : 0;
        if (inRenormalise)
            WriteSampleZoneVelocitySplits (zone, count);
        // With an empty slot, inSampleBlock is not known to belong to this zone. Its record and
        // map entry are therefore left alone.
        if (held >= 0)
        {
            WriteEmptyRecord (sample, program->GetStoredPlaceBytes (inSampleBlock), inSampleBlock);
            SamplePathMap map = mCollaborators.chunkManager->GetSamplePaths (inInstrument - 1);
            map.erase (inSampleBlock);
            mCollaborators.chunkManager->SetSamplePaths (inInstrument - 1, map);
        }
    }
    // An empty slot still hands the rebuilt splits over.
    if (! CommitSampleTree (inInstrument, std::move (before), "Unload sample"))
        ResendModule (inInstrument, inZoneBlock);
    return true;
}

int VekUIEventManager::ChooseAndLoadSample (const SampleInstrumentItem& inItem, int inSlot)
{
    // If the dialog answers before ChooseFile returns, the result is that of LoadSampleIntoZone:
    // the new block, -1 or -2. If it answers later, the caller gets -1 now and the load still
    // takes place, as an undo step of its own.
    VEK_ASSERT_MESSAGE_THREAD();
    const int instrument = inItem.GetInstrument() + 1;
    const int zone = inItem.GetZoneBlock();
    if (! CanEditSampleTree (instrument) || ! IsZoneBlock (zone) || inSlot < 0 || inSlot >= kZoneSlots)
        return -1;
    // The chooser may answer later (or at once): the load runs when it does.
    auto result = std::make_shared<int> (-1);
    // The weak pointer tells the callback whether the manager still exists, and the shared result
    // outlives this function's return. The callback holds no reference to a local variable.
    // LoadSampleIntoZone checks again that the tree can be edited, as that may have changed while
    // the dialog was open.
    std::weak_ptr<VekUIEventManager*> alive = mAlive;
    GetDialogService().ChooseFile ("Please choose a sample file", juce::File::getSpecialLocation (juce::File::userDesktopDirectory),
                                   "*.wav;*.aif;*.aiff", false, [alive, result, instrument, zone, inSlot] (const juce::File& inChosen) {
                                       const auto commands = alive.lock();
                                       if (commands == nullptr || inChosen == juce::File())
                                           return;
                                       *result = (*commands)->LoadSampleIntoZone (inChosen.getFullPathName(), instrument, zone, inSlot, true);
                                   });
    return *result;
}

// ---------------------------------------------------------------- tree items

void VekUIEventManager::EmptyZoneAndItsSamples (int inInstrument, int inZoneBlock)
{
    // Under the project lock: the zone becomes empty, then each sample it held.
    VekProgramPreset* const program = mCollaborators.programs->EditProgram (inInstrument);
    uint8_t* const zone = program != nullptr ? program->GetStoredBlock (inZoneBlock) : nullptr;
    if (zone == nullptr || program->GetStoredPlaceBytes (inZoneBlock) < kZoneRecordBytes)
        return;
    // The slot numbers are copied out first because emptying the zone overwrites its list with -1.
    int16_t held[kZoneSlots];
    for (int s = 0; s < kZoneSlots; ++s)
        held[s] = Get<int16_t> (zone, 2 * (kZoneSlotWord + s));
    WriteEmptyRecord (zone, program->GetStoredPlaceBytes (inZoneBlock), inZoneBlock);
    SamplePathMap map = mCollaborators.chunkManager->GetSamplePaths (inInstrument - 1);
    for (int s = kZoneSlots - 1; s >= 0; --s)
    {
        const int block = kFirstSampleBlock + held[s];
        // Empty slots and numbers beyond the Sample range are skipped, so a stray entry cannot
        // empty a zone or group record.
        if (held[s] < 0 || ! IsSampleBlock (block))
            continue;
        WriteEmptyRecord (program->GetStoredBlock (block), program->GetStoredPlaceBytes (block), block);
        map.erase (block);
    }
    mCollaborators.chunkManager->SetSamplePaths (inInstrument - 1, map);
}

// Under an instrument this adds a group, under a group a zone, and under a zone it asks for a
// sample file. It returns the new block, or a negative value when nothing was added at once.
int VekUIEventManager::AddSampleInstrumentItem (int inParentType, const SampleInstrumentItem& inParent, int inPosition)
{
    VEK_ASSERT_MESSAGE_THREAD();
    const int instrument = inParent.GetInstrument() + 1;
    if (inParentType == kSampleItem_ZONE)
        return ChooseAndLoadSample (inParent, inPosition);
    // Whatever is neither an instrument nor a group is turned away by the check below, so from
    // there on a false group means a new zone. Positions run to 7 for groups and to 63 for zones.
    const bool group = inParentType == kSampleItem_INSTRUMENT;
    if ((! group && inParentType != kSampleItem_GROUP) || ! CanEditSampleTree (instrument) || inPosition < 0
        || inPosition >= (group ? kInstrumentGroups : kGroupZones) || (! group && ! IsGroupBlock (inParent.GetGroupBlock())))
        return -1;
    std::unique_ptr<SampleTreeState> before = CaptureSampleTree (instrument);
    int block = -1;
    {
        const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
        std::array<VekProgramPreset*, kProgramSlotCount> programs {};
        VekProgramPreset* const program = mCollaborators.programs->EditProgram (instrument);
        programs[static_cast<size_t> (instrument - 1)] = program;
        EngineMemoryAccess memory (mCollaborators.chunkManager->GetProject(), programs);
        block = group ? memory.AllocSampleZoneGroup (instrument, kSampleInstrumentBlock, inPosition)
                      : memory.AllocSampleZone (instrument, inParent.GetGroupBlock(), inPosition);
        if (block >= 0)
        {
            // A record taken afresh starts empty, whatever it held before.
            uint8_t* const record = program->GetStoredBlock (block);
            WriteEmptyRecord (record, program->GetStoredPlaceBytes (block), block);
            // WriteEmptyRecord has just rewritten the header, including any mark the allocation
            // had set. Without this the new record would look free to the next search.
            MarkInUse (record);
        }
    }
    if (block < 0)
    {
        GetDialogService().ShowAlert (DialogIcon::warning, kEditorTitle, group ? "No More Available Zone Group" : "No More Available Sample Zone", {});
        return -1;
    }
    CommitSampleTree (instrument, std::move (before), group ? "Add sample group" : "Add sample zone");
    return block;
}

void VekUIEventManager::RemoveSampleItem (int inInstrument, const SampleInstrumentItem& inItem)
{
    // The item's place in the tree may have drifted from its stored slot (a
    // list written with gaps): the slot that names the sample is the one.
    const int zoneBlock = inItem.GetZoneBlock(), sampleBlock = inItem.GetSampleBlock();
    if (! CanEditSampleTree (inInstrument) || ! IsZoneBlock (zoneBlock) || ! IsSampleBlock (sampleBlock))
        return;
    // Sample number 9 in a list of 4, -1, 9 is the second sample in the tree but sits in slot 2.
    // Slot 1 does not name it, so the search goes through the list and finds 2. If no slot names
    // the sample, nothing is changed.
    int slot = -1;
    {
        const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
        const VekProgramPreset* const program = mCollaborators.programs->GetProgram (inInstrument);
        const uint8_t* const zone = program != nullptr ? program->GetStoredBlock (zoneBlock) : nullptr;
        if (zone == nullptr || program->GetStoredPlaceBytes (zoneBlock) < kZoneRecordBytes)
            return;
        auto names = [&] (int inSlot) { return Get<int16_t> (zone, 2 * (kZoneSlotWord + inSlot)) == sampleBlock - kFirstSampleBlock; };
        const int given = inItem.GetSampleSlot();
        // The given slot is tried first, so that when a sample is listed twice, the entry the item
        // points to is the one removed.
        if (given >= 0 && given < kZoneSlots && names (given))
            slot = given;
        for (int s = 0; s < kZoneSlots && slot < 0; ++s)
            if (names (s))
                slot = s;
    }
    // The lock is released by now. TakeSampleOutOfZone captures the tree, takes the lock itself
    // and checks the slot again before clearing it.
    if (slot >= 0)
        TakeSampleOutOfZone (inInstrument, zoneBlock, sampleBlock, slot, true, true);
}

// A sample goes through RemoveSampleItem. Removing a zone also empties its samples, and removing a
// group empties its zones with their samples. Either way the whole removal is one undo step, since
// the tree is captured once before and once after.
void VekUIEventManager::RemoveSampleInstrumentItem (int inItemType, const SampleInstrumentItem& inItem)
{
    VEK_ASSERT_MESSAGE_THREAD();
    const juce::String name ("VekUIEventManager::RemoveSampleInstrumentItem");
    const int instrument = inItem.GetInstrument() + 1;
    switch (inItemType)
    {
        case kSampleItem_SAMPLE:
            Diagnose (name + " -> REMOVE SAMPLE\n");
            Diagnose ("BEFORE REMOVE SAMPLE\n");
            RemoveSampleItem (instrument, inItem);
            return;
        case kSampleItem_GROUP:
        case kSampleItem_ZONE: break;
        default:
            Diagnose (name + " -> REMOVE ????\n");
            return;
    }
    const bool group = inItemType == kSampleItem_GROUP;
    Diagnose (name + (group ? " -> REMOVE GROUP\n" : " -> REMOVE ZONE\n"));
    const int groupBlock = inItem.GetGroupBlock();
    if (! CanEditSampleTree (instrument) || ! IsGroupBlock (groupBlock) || (! group && ! IsZoneBlock (inItem.GetZoneBlock())))
        return;
    std::unique_ptr<SampleTreeState> before = CaptureSampleTree (instrument);
    {
        const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
        VekProgramPreset* const program = mCollaborators.programs->EditProgram (instrument);
        uint8_t* const groupRecord = program != nullptr ? program->GetStoredBlock (groupBlock) : nullptr;
        if (groupRecord == nullptr || program->GetStoredPlaceBytes (groupBlock) < kGroupRecordBytes)
            return;
        // A list the item leaves closes up behind it.
        auto takeOut = [&] (int inBlock, int inFirstWord, int inCount, int inNumber) {
            // Only the first matching entry is taken out. Removing 5 from 2, 5, 7 finds it at k =
            // 1, moves 7 down to that place and leaves the list as 2, 7 with -1 behind. A number
            // that is not listed changes nothing.
            for (int k = 0; k < inCount; ++k)
            {
                int16_t entry = -1;
                if (! program->GetStoredWord (inBlock, inFirstWord + k, &entry) || entry != inNumber)
                    continue;
                for (int m = k; m + 1 < inCount; ++m)
                {
                    int16_t next = -1;
                    program->GetStoredWord (inBlock, inFirstWord + m + 1, &next);
                    program->SetStoredWord (inBlock, inFirstWord + m, next);
                }
                program->SetStoredWord (inBlock, inFirstWord + inCount - 1, -1);
                return;
            }
        };
        if (group)
        {
            // The zone numbers are read from the live group record, so this has to run before the
            // record is emptied below, which sets its whole list to -1.
            for (int k = kGroupZones - 1; k >= 0; --k)
                if (const int16_t zone = Get<int16_t> (groupRecord, 2 * (kGroupZoneWord + k)); zone >= 0 && zone < kGroupZones)
                    EmptyZoneAndItsSamples (instrument, kFirstSampleZoneBlock + zone);
            WriteEmptyRecord (groupRecord, program->GetStoredPlaceBytes (groupBlock), groupBlock);
            // This replaces the number WriteEmptyRecord derived from the block with the item's
            // group number, held to 0 through 7.
            Put<uint16_t> (groupRecord, 4, static_cast<uint16_t> (std::clamp (inItem.GetGroupNumber(), 0, kInstrumentGroups - 1)));
            // The instrument no longer lists a group it does not have.
            takeOut (kSampleInstrumentBlock, kInstrumentGroupWord, kInstrumentGroups, groupBlock - kFirstSampleZoneGroupBlock);
        }
        else
        {
            takeOut (groupBlock, kGroupZoneWord, kGroupZones, inItem.GetZoneBlock() - kFirstSampleZoneBlock);
            EmptyZoneAndItsSamples (instrument, inItem.GetZoneBlock());
        }
    }
    CommitSampleTree (instrument, std::move (before), group ? "Remove sample group" : "Remove sample zone");
}

void VekUIEventManager::MoveSampleInstrumentItem (int inParentLevel, const SampleInstrumentItem& inSourceParent,
                                                  const std::array<int, 2>& inSourceChildren,
                                                  const SampleInstrumentItem& inDestinationParent, int inDestinationChild)
{
    VEK_ASSERT_MESSAGE_THREAD();
    auto parents = [] (const SampleInstrumentItem& inItem) {
        juce::String text;
        for (int k = 0; k < 10; k += 2)
            text << (k > 0 ? " " : "") << inItem.words[static_cast<size_t> (k)] << "/" << inItem.words[static_cast<size_t> (k + 1)];
        return text;
    };
    Diagnose ("VekUIEventManager::MoveSampleInstrumentItem\n");
    Diagnose ("PARENT LEVEL " + juce::String (inParentLevel) + "\n");
    Diagnose ("SRC: PARENT " + parents (inSourceParent) + " CHILDNUM " + juce::String (inSourceChildren[0]) + " "
              + juce::String (inSourceChildren[1]) + "\n");
    Diagnose ("DST: PARENT " + parents (inDestinationParent) + " CHILDNUM " + juce::String (inDestinationChild) + "\n");
}

// Writes one property of a group, zone or sample as one undo step. A sample's file goes through
// the chooser, its direction and region go to the object it plays, and the rest is sent as changed
// records. ioValue is changed only when another file has been chosen by the time ChooseFile
// returns.
void VekUIEventManager::SetSampleInstrumentValue (int inItemType, const SampleInstrumentItem& inItem, int inProperty,
                                                  ValueVariant& ioValue)
{
    VEK_ASSERT_MESSAGE_THREAD();
    const int instrument = inItem.GetInstrument() + 1;
    const int slot = instrument - 1;
    if (! CanEditSampleTree (instrument))
        return;
    // An unknown item type falls through to the sample block here, but the check below accepts no
    // such type, so the block is never used.
    const int block = inItemType == kSampleItem_GROUP  ? inItem.GetGroupBlock()
                      : inItemType == kSampleItem_ZONE ? inItem.GetZoneBlock()
                                                       : inItem.GetSampleBlock();
    const bool known = (inItemType == kSampleItem_GROUP && IsGroupBlock (block) && (inProperty == 0 || inProperty == 1))
                       || (inItemType == kSampleItem_ZONE && IsZoneBlock (block) && inProperty >= 0 && inProperty <= 6)
                       || (inItemType == kSampleItem_SAMPLE && IsSampleBlock (block) && inProperty >= 1 && inProperty <= 10);
    if (! known)
        return;
    SampleLayerEditor* const layers = mCollaborators.sampleLayers;

    if (inItemType == kSampleItem_SAMPLE && inProperty == 1)
    {
        // Another file for the sample, on an object of its own: a hit still
        // sounding plays the old file out, the next one plays the new.
        std::weak_ptr<VekUIEventManager*> alive = mAlive;
        // These two are shared with the callback, which may run after this function has returned.
        // They tell afterwards whether the answer came at once and which path was taken.
        auto answered = std::make_shared<bool> (false);
        auto chosenPath = std::make_shared<juce::String>();
        GetDialogService().ChooseFile ("Please choose a sample file", juce::File::getSpecialLocation (juce::File::userDesktopDirectory),
                                       "*.wav;*.aif;*.aiff", false, [alive, answered, chosenPath, instrument, block] (const juce::File& inChosen) {
            const auto commands = alive.lock();
            *answered = true;
            if (commands == nullptr || inChosen == juce::File())
                return;
            VekUIEventManager& self = **commands;
            // The dialog may have stayed open for a while, so the tree, and below it the record,
            // are checked again from the state at the time of the answer.
            if (! self.CanEditSampleTree (instrument))
                return;
            std::unique_ptr<SampleTreeState> before = self.CaptureSampleTree (instrument);
            const auto& record = before->Record (block);
            if (record.size() < static_cast<size_t> (kSampleRecordBytes) || ! BlockHeader::IsInUse (record.data()))
                return;
            // The new file takes over the old one's direction, start and end from the captured
            // record. The project is still unchanged if this fails.
            const int placed = self.mCollaborators.sampleLayers->CreateSampleObject (inChosen, record[kSampleDirectionByte],
                                                                                     Get<float> (record.data(), kSampleStartByte),
                                                                                     Get<float> (record.data(), kSampleEndByte), nullptr);
            if (placed < 0)
            {
                GetDialogService().ShowAlert (DialogIcon::warning, kEditorTitle, kUnsupportedFile, {});
                return;
            }
            {
                const juce::ScopedLock lock (self.mCollaborators.chunkManager->GetProjectLock());
                if (VekProgramPreset* program = self.mCollaborators.programs->EditProgram (instrument))
                    Put<uint32_t> (program->GetStoredBlock (block), kSampleObjectByte, static_cast<uint32_t> (placed));
                SamplePathMap map = self.mCollaborators.chunkManager->GetSamplePaths (instrument - 1);
                // The entry is reset before it is filled, so the relative and factory flags of the
                // earlier file do not stick to the new one.
                SamplePathEntry& entry = map[block];
                entry = SamplePathEntry {};
                entry.sampleId = placed;
                entry.path = inChosen.getFullPathName();
                entry.exists = true;
                self.mCollaborators.chunkManager->SetSamplePaths (instrument - 1, map);
            }
            *chosenPath = inChosen.getFullPathName();
            self.CommitSampleTree (instrument, std::move (before), "Replace sample");
        });
        if (*answered && chosenPath->isNotEmpty())
            ioValue.SetString (chosenPath->toStdString());
        return;
    }

    if (inItemType == kSampleItem_ZONE)
        for (const auto& [mapBlock, entry] : mCollaborators.chunkManager->GetSamplePaths (slot))
            Diagnose ("VekUIEventManager::SetSampleInstrumentValue sample map " + juce::String (mapBlock) + " (object "
                      + juce::String (entry.sampleId) + "): " + entry.path + "\n");

    ValueVariant stored = ioValue;
    if (inItemType == kSampleItem_ZONE && inProperty == kZonePlayModeProperty)
    {
        int64_t item = 0;
        // Item numbers start at 1 and the table at 0: item 4 reads index 3 and stores 3, item 5
        // reads index 4 and stores 5. A value that is no integer, or lies outside 1 to 5, ends the
        // call without a change.
        if (ioValue.GetInt64 (&item) != 0 || item < 1 || item > static_cast<int64_t> (std::size (kZoneSelectionByItem)))
            return;
        stored = ValueVariant (kZoneSelectionByItem[item - 1]);
    }

    std::unique_ptr<SampleTreeState> before = CaptureSampleTree (instrument);
    int written = -1;
    int uid = kNoObject;
    {
        const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
        std::array<VekProgramPreset*, kProgramSlotCount> programs {};
        VekProgramPreset* const program = mCollaborators.programs->EditProgram (instrument);
        programs[static_cast<size_t> (slot)] = program;
        EngineMemoryAccess memory (mCollaborators.chunkManager->GetProject(), programs);
        // The field numbers are shifted by type: group properties 0 and 1 become fields 1 and 2,
        // zone properties 0 to 6 become fields 2 to 8, and sample properties are field numbers
        // already. Only the zone call takes the translated value.
        if (inItemType == kSampleItem_GROUP)
            written = memory.SetSampleZoneGroupField (slot, block, inProperty + 1, ioValue);
        else if (inItemType == kSampleItem_ZONE)
            written = memory.SetSampleZoneField (slot, block, inProperty + 2, stored);
        else
            written = memory.SetSampleField (slot, block, inProperty, ioValue);
        if (const uint8_t* record = program->GetStoredBlock (block); record != nullptr && inItemType == kSampleItem_SAMPLE)
            uid = RecordObject (record, program->GetStoredPlaceBytes (block));
        // Direction, start and end are what the object plays: it takes them,
        // and the engine's record has nothing to learn.
        if (written == 0 && (inProperty == 4 || inProperty == 8 || inProperty == 9) && inItemType == kSampleItem_SAMPLE && uid != kNoObject)
        {
            // The region is read back from the record after the write, so the object receives all
            // three values as they were stored, not just the one that changed.
            const uint8_t* record = program->GetStoredBlock (block);
            layers->SetSampleObjectRegion (uid, record[kSampleDirectionByte], Get<float> (record, kSampleStartByte),
                                           Get<float> (record, kSampleEndByte));
        }
    }
    // 0 means that the field was written. On anything else the captured state is dropped and no
    // undo step is made.
    if (written != 0)
        return;
    const bool regionOnly = inItemType == kSampleItem_SAMPLE && (inProperty == 4 || inProperty == 8 || inProperty == 9);
    const juce::String description = inItemType == kSampleItem_GROUP  ? "Set sample group value"
                                     : inItemType == kSampleItem_ZONE ? "Set sample zone value"
                                                                      : "Set sample value";
    if (regionOnly)
    {
        // Kept as an undo step, posting nothing.
        std::unique_ptr<SampleTreeState> after = CaptureSampleTree (instrument);
        // CommitSampleTree is bypassed because it would send the changed record. Undoing this step
        // goes through RestoreSampleTree, which finds the record's bytes different and makes a new
        // object with the earlier region.
        PerformUndoableAction (std::make_unique<SampleTreeAction> (*this, instrument, std::move (before), std::move (after), description));
        return;
    }
    CommitSampleTree (instrument, std::move (before), description);
}

// ---------------------------------------------------------------- preview

void VekUIEventManager::TriggerInstrumentPreview (bool inStart, int inType)
{
    VEK_ASSERT_MESSAGE_THREAD();
    const int track = CurrentTrack();
    if (! inStart)
    {
        ReleasePad (track, 1);
        return;
    }
    // The level is held to 0 through 1 before it is scaled to 0 through 127. The cast drops the
    // fraction, so 0.5 gives 63.
    const float level = std::clamp (GetParameter (inType == 3 ? 3869 : 3868), 0.0f, 1.0f);
    if (PressPad (track, static_cast<int> (level * 127.0f)))
    {
        // The track is remembered because another one may be current when the timer runs out. The
        // timer is started only if the pad took the press, so a refused press leaves no release
        // pending.
        mPreviewReleaseTrack = track;
        startTimer (kTimer_PREVIEW_RELEASE, kPreviewNoteMs);
    }
}

} // namespace CORVANE_ZELKO_NUVO
