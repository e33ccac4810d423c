/*
 * Implements the undoable edits of the editor: single pattern values, places and bars in the song
 * chain, kit and instrument loads, insert effect transfers and sample assignments. Each action
 * keeps both sides of its change, or captures the second side when it is undone, so that perform()
 * and undo() can write either one. The undo manager calls perform() once when it takes an action
 * and again for a redo, and several actions use mPerformedOnce to tell these apart. A false result
 * from perform() keeps the action out of the history. Edits go to the pattern store, the program
 * section or the layer editor, and the event manager then announces them to the views.
 */
#include "gui/editor/vek_undo_actions.h"
#include "services/sample_file_check.h"
#include "services/zu_gui_message.h"
#include "platform/dialogs/dialog_service.h"

#include "gui/editor/vek_ui_event_manager.h"
#include "kernel/parameter_ids.h"
#include "services/zu_gui_interface.h"
#include "services/vek_parameter_handler.h"
#include "patterns/pattern_store.h"
#include "patterns/song_chain_edits.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"

#include <algorithm>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

// Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0f. memcpy avoids
// the undefined behaviour of a pointer cast. Together with BitsOf it lets one uint32_t field carry
// either a small integer or an exact float.
float FloatOf (uint32_t inBits)
{
    float value;
    std::memcpy (&value, &inBits, sizeof (value));
    return value;
}

uint32_t BitsOf (float inValue)
{
    uint32_t bits;
    std::memcpy (&bits, &inValue, sizeof (bits));
    return bits;
}

// A kind is motion data exactly when it has a lane, so the lane table is the single place that
// decides how a value is encoded.
bool IsMotionKind (int inKind) { return GetPatternActionLane (inKind) >= 0; }

} // namespace

juce::String GetPatternActionDescription (int inKind)
{
    // The position in this table is the kind number that ReadValue and Apply switch on, so entries
    // must not be reordered or removed.
    static const char* const kFixed[] = {
        "Set pattern length", "Set pattern resolution", "Set trig", "Set accent", "Set automation pan",
        "Set automation param1", "Set automation param2", "Set automation param3", "Set automation param4",
        "Set automation param5", "Set automation param6", "Set automation cutoff", "Set automation resonance",
        "Set repeat", "Set step pos", "Set song length", "Set automation volume", "Set automation aux1 send",
        "Set automation aux2 send",
    };
    if (inKind >= 0 && inKind <= 18)
        return kFixed[inKind];
    if (inKind >= 19 && inKind <= 30)
        return "Set automation fx1 param";
    if (inKind >= 31 && inKind <= 42)
        return "Set automation fx2 param";
    // An unknown kind gets an empty description, which VekPatternAction::Apply takes as the sign
    // to refuse the edit.
    return {};
}

// Maps an action kind to its channel lane, or -1 for kinds that are not motion data. The results
// fill lanes 0 to 35 without gaps or overlaps: the six single cases give 0 to 5, kinds 5 to 10
// give 6 to 11, and kinds 19 to 42 give 12 to 35. For example, kind 31 becomes lane 24.
int GetPatternActionLane (int inKind)
{
    switch (inKind)
    {
        case 4: return 3;
        case 11: return 0;
        case 12: return 1;
        case 16: return 2;
        case 17: return 4;
        case 18: return 5;
        default: break;
    }
    if (inKind >= 5 && inKind <= 10)
        return inKind + 1;
    if (inKind >= 19 && inKind <= 42)
        return inKind - 7;
    return -1;
}

// ---------------------------------------------------------------- pattern

VekPatternAction::VekPatternAction (int inKind, int inBank, int inPattern, int inStep, int inTrack, uint32_t inNewValue,
                                    uint32_t inOldValue, PatternStore* inStore, VekUIEventManager* inCommands,
                                    int inSubStep)
    : VekUndoableAction (kUndoableActionKind_PATTERN, GetPatternActionDescription (inKind)),
      mKind (inKind), mBank (inBank), mPattern (inPattern), mStep (inStep), mTrack (inTrack), mSubStep (inSubStep),
      mNewValue (inNewValue), mOldValue (inOldValue), mStore (inStore), mCommands (inCommands)
{
}

// Returns the present value in the encoding Apply expects, so a caller can pass it on as the old
// value. Lengths, steps and the like come back as integers, motion values as raw float bits.
// Unknown kinds give 0.
uint32_t VekPatternAction::ReadValue (const PatternStore& inStore, int inKind, int inBank, int inPattern, int inStep,
                                      int inTrack, int inSubStep)
{
    switch (inKind)
    {
        case 0: return static_cast<uint32_t> (GetPatternLength (inStore, inBank, inPattern));
        case 1: return static_cast<uint32_t> (GetPatternResolution (inStore, inBank, inPattern));
        case 2: return static_cast<uint32_t> (GetStepVelocity (inStore, inBank, inPattern, inStep, inTrack));
        case 3: return static_cast<uint32_t> (GetStepAccent (inStore, inBank, inPattern, inStep, inTrack));
        case 13: return static_cast<uint32_t> (GetStepRepeat (inStore, inBank, inPattern, inStep, inTrack));
        case 14: return static_cast<uint32_t> (GetStepShift (inStore, inBank, inPattern, inStep, inTrack));
        case 15: return static_cast<uint32_t> (GetSongLength (inStore));
        default: break;
    }
    const int lane = GetPatternActionLane (inKind);
    return lane >= 0 ? BitsOf (GetChannelValue (inStore, lane, inBank, inPattern, inTrack, inStep, inSubStep))
                     : 0u;
}

bool VekPatternAction::Apply (uint32_t inValue)
{
    // The empty description rejects kinds outside 0 to 42 before anything is written.
    if (mStore == nullptr || GetDescription().isEmpty())
        return false;
    // Kind 15, the song length, belongs to no pattern cell, so its address fields are not checked.
    if (mKind != 15 && ! IsValidCellAddress (mBank, mPattern, mTrack, std::max (mStep, 0)))
        return false;
    // Only the low byte counts for kinds that are not motion data: 300 would be written as 44.
    // Motion kinds below use all 32 bits of inValue instead.
    const uint8_t byte = static_cast<uint8_t> (inValue & 0xFFu);
    PatternStore& store = *mStore;
    switch (mKind)
    {
        case 0:
        case 1:
            // Mirror and stored image only; the kernel reads the store.
            if (mCommands != nullptr)
            {
                KernelParameterFlags flags;
                flags.echoToGui = true;
                mCommands->SetParameter (mKind == 0 ? kParam_Length : kParam_Resolution, static_cast<float> (byte), false, flags, true);
            }
            if (mKind == 0)
                SetPatternLength (store, mBank, mPattern, byte);
            else
                SetPatternResolution (store, mBank, mPattern, byte);
            return true;
        case 2: SetStepVelocity (store, mBank, mPattern, mStep, mTrack, byte); return true;
        case 3: SetStepAccent (store, mBank, mPattern, mStep, mTrack, byte); return true;
        case 13: SetStepRepeat (store, mBank, mPattern, mStep, mTrack, byte); return true;
        case 14: SetStepShift (store, mBank, mPattern, mStep, mTrack, byte); return true;
        case 15: SetSongLength (store, byte); return true;
        default: break;
    }
    const int lane = GetPatternActionLane (mKind);
    // Only motion kinds get this far. The sub-step is checked here because IsValidCellAddress was
    // not given it.
    if (lane < 0 || mSubStep < 0 || mSubStep >= kMotionSubStepCount)
        return false;
    const float value = FloatOf (inValue);
    SetStepChannelValue (store, lane, mBank, mPattern, mTrack, mStep, mSubStep, value);
    // The lane's bit in the step's mask is updated along with the value. The constant is 64 bits
    // wide because lanes reach 35, and shifting a 32-bit one that far would be undefined.
    UpdateStepChannelMask (store, mBank, mPattern, mTrack, mStep, uint64_t {1} << lane, value);
    return true;
}

bool VekPatternAction::perform()
{
    // Returning false before any announcement means a refused edit neither shows a text nor
    // becomes a step.
    if (! Apply (mNewValue))
        return false;
    if (mCommands == nullptr)
        return true;
    const bool refresh = IsStepEdit();
    // The flag is set only by undo(), so this branch is a redo. The first run announces an empty
    // text, while a redo names the edit and also sends the lane refresh for motion kinds.
    if (mPerformedOnce)
    {
        if (IsMotionKind (mKind))
            mCommands->SendPatternRefresh (mTrack, GetPatternActionLane (mKind));
        mCommands->Announce ("Redo " + GetDescription(), refresh, mTrack);
    }
    else
    {
        mCommands->Announce ({}, refresh, mTrack);
    }
    return true;
}

bool VekPatternAction::undo()
{
    if (! Apply (mOldValue))
        return false;
    // Set only after the old value went back, so the next perform() reports itself as a redo.
    mPerformedOnce = true;
    if (mCommands != nullptr)
    {
        if (IsMotionKind (mKind))
            mCommands->SendPatternRefresh (mTrack, GetPatternActionLane (mKind));
        mCommands->Announce ("Undo " + GetDescription(), IsStepEdit(), mTrack);
    }
    return true;
}

// ---------------------------------------------------------------- song place

VekSongAction::VekSongAction (PatternStore* inStore, VekUIEventManager* inCommands, int inPosition, int inNewEntry)
    : VekUndoableAction (kUndoableActionKind_SONG, "Song Action"), mStore (inStore), mCommands (inCommands),
      mPosition (inPosition), mNewEntry (static_cast<int8_t> (inNewEntry)),
      mOldEntry (static_cast<int8_t> (inStore != nullptr && inPosition >= 0 && inPosition < kSongChainEntryCount
                                          ? inStore->mSongChain.mEntries[inPosition]
                                          : 255))
{
}

// Writes one place of the song chain and brings parameters and views into line. Both perform() and
// undo() come through here, so the current bank and pattern can follow in either direction. A
// refused entry changes nothing and returns false.
bool VekSongAction::Apply (int inEntry)
{
    // Negative as a byte: the empty mark or beyond the 64 patterns.
    if (inEntry < 0 || inEntry >= kPatternCount || mStore == nullptr || mPosition < 0 || mPosition >= kSongChainEntryCount)
        return false;
    SetSongEntry (*mStore, mPosition, inEntry);
    if (mCommands != nullptr)
    {
        mCommands->SetParameter (kParam_SongBarWritten, static_cast<float> (inEntry), false, KernelParameterFlags {}, true);
        if (ZuGuiInterface* editor = mCommands->GetEditor())
            editor->NotifyParameterChanged (3829, static_cast<float> (inEntry), false);
        if (static_cast<int> (mCommands->GetParameter (kParam_SongPosition)) == mPosition)
        {
            // The current bank and pattern follow the place being played.
            KernelParameterFlags flags;
            flags.lightController = flags.followUpItem = flags.undoPoint = true;
            // An entry packs bank and pattern into one number with 16 patterns to a bank: entry 37
            // gives bank 2 and pattern 5.
            mCommands->SetParameter (kParam_Bank, static_cast<float> (inEntry / 16), true, flags, true);
            mCommands->SetParameter (kParam_Pattern, static_cast<float> (inEntry % 16), true, flags, true);
        }
        // The chain belongs to no single track, so 16 is passed. The same text is shown for the
        // edit, its undo and its redo.
        mCommands->Announce ("Song Action", false, 16);
    }
    return true;
}

bool VekSongAction::perform() { return Apply (mNewEntry); }
bool VekSongAction::undo() { return Apply (mOldEntry); }

// ---------------------------------------------------------------- song edit

namespace {
const char* SongEditDescription (int inKind)
{
    switch (inKind)
    {
        case 0: return "Delete Pattern in Song";
        case 1: return "Paste Pattern in Song";
        case 2: return "Insert Pattern in Song";
        default: return "";
    }
}
} // namespace

// The action keeps its own copy of the selection. For a delete it must hold the bars being
// removed, since the deletion uses only their number but the undo inserts them again from here.
VekSongEditAction::VekSongEditAction (PatternStore* inStore, VekUIEventManager* inCommands, int inKind, int inPosition,
                                      const std::vector<int32_t>& inSelection)
    : VekUndoableAction (kUndoableActionKind_SONG, SongEditDescription (inKind)), mStore (inStore),
      mCommands (inCommands), mKind (inKind), mPosition (static_cast<int8_t> (inPosition)), mSelection (inSelection)
{
}

bool VekSongEditAction::Delete()
{
    // Only the length of the selection matters here. This also undoes an insert, by removing as
    // many bars as were put in.
    DeleteSongBars (*mStore, mPosition, static_cast<int> (mSelection.size()));
    return true;
}

bool VekSongEditAction::Insert()
{
    return InsertSongBars (*mStore, mPosition, mSelection.data(), static_cast<int> (mSelection.size()));
}

bool VekSongEditAction::Paste()
{
    // The exchange leaves the overwritten bars in mSelection, so the same call serves for edit,
    // undo and redo. With 5 in the chain and 9 in the selection, the first call puts 9 in the
    // chain and keeps 5, and the second puts 5 back.
    return SwapSongBars (*mStore, mPosition, mSelection.data(), static_cast<int> (mSelection.size()));
}

void VekSongEditAction::Announce()
{
    if (mCommands != nullptr)
        mCommands->Announce (GetDescription(), false, VekUIEventManager::kAnnounceSongChain);
}

bool VekSongEditAction::perform()
{
    if (mStore == nullptr)
        return false;
    bool done = false;
    switch (mKind)
    {
        case kDelete: done = Delete(); break;
        case kPaste: done = Paste(); break;
        case kInsert: done = Insert(); break;
        default: return false;
    }
    // The views hear of the change only if the chain was really edited. A failed insert or paste
    // returns false without a message.
    if (done)
        Announce();
    return done;
}

bool VekSongEditAction::undo()
{
    if (mStore == nullptr)
        return false;
    bool done = false;
    switch (mKind)
    {
        // Delete and insert are each other's inverse, and a paste is its own. A new kind needs an
        // entry both here and in perform().
        case kDelete: done = Insert(); break;
        case kPaste: done = Paste(); break;
        case kInsert: done = Delete(); break;
        default: return false;
    }
    if (done)
        Announce();
    return done;
}

// ---------------------------------------------------------------- loads

struct VekLoadSnapshotAction::State
{
    // One value for each parameter id, with the id as index.
    std::vector<float> mirror;
    // Arrays in this struct are indexed by slot, 0 to 15. Only the slots in mSlots are filled.
    std::array<juce::MemoryBlock, 16> programs;
    // True where the program image was really captured. It separates a slot that could not be
    // read, which Restore leaves alone, from one with an empty image, which Restore turns into the
    // default program.
    std::array<bool, 16> taken {};
    // Pattern data of the project, filled for a kit load only.
    juce::MemoryBlock project;
    std::array<SamplePathMap, 16> samplePaths;
    // Null for slots not captured, or when the current preset is not a VekPreset.
    std::array<std::unique_ptr<juce::XmlElement>, 16> attributes;
};

VekLoadSnapshotAction::VekLoadSnapshotAction (VekUIEventManager& inCommands, const std::vector<int>& inSlots)
    : VekUndoableAction (kUndoableActionKind_LOAD, inSlots.empty() ? "Load Kit" : "Load Instrument"),
      mCommands (inCommands), mSlots (inSlots), mKit (inSlots.empty()), mOld (std::make_unique<State>())
{
    // An empty list from the caller means the whole kit. mKit remembers that, because mSlots is
    // filled with all 16 slots here and no longer shows it.
    if (mKit)
        for (int i = 0; i < 16; ++i)
            mSlots.push_back (i);
    // Slots outside 0 to 15 are dropped because they index the 16-entry arrays in State.
    mSlots.erase (std::remove_if (mSlots.begin(), mSlots.end(), [] (int s) { return s < 0 || s > 15; }), mSlots.end());
    // The old state is taken in the constructor, so the action has to be built before the load
    // changes anything.
    Capture (*mOld);
}

VekLoadSnapshotAction::~VekLoadSnapshotAction() = default;

void VekLoadSnapshotAction::Capture (State& outState)
{
    outState.mirror.resize (static_cast<size_t> (kNumParameterIds));
    // The parameters come from the event manager alone, so they are captured even when there is no
    // chunk manager.
    for (int id = 0; id < kNumParameterIds; ++id)
        outState.mirror[static_cast<size_t> (id)] = mCommands.GetParameter (id);

    VekPresetChunkManager* chunks = mCommands.GetChunkManager();
    VekProgramSection* section = mCommands.GetProgramSection();
    if (chunks == nullptr)
        return;
    // Held to the end of the capture so that programs, sample paths, attributes and patterns
    // belong to the same moment.
    const juce::ScopedLock lock (chunks->GetProjectLock());
    auto* preset = dynamic_cast<VekPreset*> (mCommands.GetCurrentPresetOfProject());
    for (int slot : mSlots)
    {
        const auto s = static_cast<size_t> (slot);
        // The program section counts from 1, while the slots here count from 0.
        if (section != nullptr)
            outState.taken[s] = section->WriteProgramImage (slot + 1, outState.programs[s]);
        outState.samplePaths[s] = chunks->GetSamplePaths (slot);
        if (preset != nullptr)
        {
            outState.attributes[s] = std::make_unique<juce::XmlElement> ("old_xml");
            preset->WriteInstrumentAttributes (slot, *outState.attributes[s]);
        }
    }
    if (mKit && chunks->GetPatternStore() != nullptr)
    {
        // The stream overwrites the block from its start, and its destructor trims the block to
        // the written length. It must therefore go out of scope before the size is used.
        juce::MemoryOutputStream stream (outState.project, false);
        chunks->GetProject().WriteProjectImage (stream, *chunks->GetPatternStore());
    }
}

void VekLoadSnapshotAction::Restore (const State& inState)
{
    // The second bound keeps a mirror shorter than the id range from being read past its end.
    for (int id = 0; id < kNumParameterIds && id < static_cast<int> (inState.mirror.size()); ++id)
        mCommands.RestoreParameterValue (id, inState.mirror[static_cast<size_t> (id)]);

    VekPresetChunkManager* chunks = mCommands.GetChunkManager();
    VekProgramSection* section = mCommands.GetProgramSection();
    if (chunks == nullptr)
        return;
    const juce::ScopedLock lock (chunks->GetProjectLock());
    auto* preset = dynamic_cast<VekPreset*> (mCommands.GetCurrentPresetOfProject());
    for (int slot : mSlots)
    {
        const auto s = static_cast<size_t> (slot);
        // Without a captured image the slot's program stays as it is, though its sample paths are
        // still put back below.
        if (section != nullptr && inState.taken[s])
        {
            const juce::MemoryBlock& image = inState.programs[s];
            if (image.getSize() == 0)
                section->LoadDefaultProgram (slot + 1, 0);
            else if (section->CheckProgramImage (slot + 1, image.getData(), image.getSize()))
                section->LoadProgramImage (slot + 1, image.getData(), image.getSize());
        }
        chunks->SetSamplePaths (slot, inState.samplePaths[s]);
        if (preset != nullptr && inState.attributes[s] != nullptr)
            preset->ReadInstrumentAttributes (slot, inState.attributes[s].get());
    }
    if (mKit && inState.project.getSize() > 0 && chunks->GetPatternStore() != nullptr)
    {
        // The kit's patterns go back while no block renders.
        mCommands.WritePatternStoreBetweenBlocks ([&inState, chunks] {
            // The stream reads the snapshot's memory without copying it, so inState must outlive
            // this callback.
            juce::MemoryInputStream stream (inState.project, false);
            chunks->GetProject().LoadProjectImage (&stream, *chunks->GetPatternStore());
        });
    }
}

// Shared by undo and redo, with the prefix as the only difference in the text. The order matters:
// Restore puts the sample paths back, the samples are reopened, and only then are the reloads
// queued.
bool VekLoadSnapshotAction::RestoreAndReload (const State& inState, const char* inPrefix)
{
    Restore (inState);
    // The objects the snapshot named may be gone by now.
    mCommands.ReopenSlotSamples (mSlots);
    if (mKit)
        mCommands.QueueReload (-1);
    else
        for (int slot : mSlots)
            mCommands.QueueReload (slot);
    // One slot is announced as itself, anything else as 16: slots {3} give 3, slots {2, 5} give
    // 16.
    mCommands.Announce (juce::String (inPrefix) + GetDescription(), true, mKit || mSlots.size() != 1 ? 16 : mSlots.front());
    return true;
}

bool VekLoadSnapshotAction::perform()
{
    if (! mPerformedOnce)
    {
        mPerformedOnce = true; // the load itself made the change
        return true;
    }
    // mNew exists only after an undo, so a redo without one fails here.
    return mNew != nullptr && RestoreAndReload (*mNew, "Redo ");
}

bool VekLoadSnapshotAction::undo()
{
    // The state to return to is captured at the moment of undo, before anything is restored.
    // Parameter changes made since the load are therefore part of what a redo brings back.
    mNew = std::make_unique<State>();
    Capture (*mNew);
    return RestoreAndReload (*mOld, "Undo ");
}

// ---------------------------------------------------------------- insert effects

VekInsertEffectsAction::VekInsertEffectsAction (VekUIEventManager& inCommands, int inOperation, int inSource,
                                                int inDestination, const juce::String& inDescription)
    : VekUndoableAction (kUndoableActionKind_LOAD, inDescription), mCommands (inCommands), mSlots { inSource, inDestination }
{
    // The event manager reads and writes whole records through bare pointers, so the local buffers
    // must have exactly its record size.
    static_assert (kRecordBytes == VekUIEventManager::kInsertEffectRecordBytes);
    // Each early return leaves mValid unset, and perform() then refuses the action, so no step is
    // kept.
    if (inOperation < 1 || inOperation > 3 || inSource == inDestination)
        return;
    for (size_t side = 0; side < 2; ++side)
        for (int slot = 0; slot < 2; ++slot)
            if (! mCommands.GetInsertEffectRecord (mSlots[side] + 1, slot, mOld[side][static_cast<size_t> (slot)].data()))
                return;
    // Index 0 is the source, 1 the destination, and the destination takes the source's effects in
    // all three operations. Only the source differs: 3 gives it the destination's old effects
    // (swap), 2 leaves it unchanged (copy), and 1 gives it fresh records (move).
    mNew[1] = mOld[0];
    if (inOperation == 3)
        mNew[0] = mOld[1];
    else if (inOperation == 2)
        mNew[0] = mOld[0];
    else
        for (int slot = 0; slot < 2; ++slot)
            VekUIEventManager::BuildFreshInsertEffectRecord (inSource + 1, slot, mNew[0][static_cast<size_t> (slot)].data());
    mValid = true;
}

// Writes the given records to both instruments, two inserts each. It compares with the present
// state and not with mOld, so inserts that already match are skipped whatever happened in between.
void VekInsertEffectsAction::Apply (const std::array<Inserts, 2>& inRecords)
{
    for (size_t side = 0; side < 2; ++side)
        for (size_t slot = 0; slot < 2; ++slot)
        {
            // Unchanged inserts are left alone: the engine would restart them.
            uint8_t now[kRecordBytes] = {};
            // If the present record cannot be read, the comparison is skipped and the record is
            // written anyway.
            if (mCommands.GetInsertEffectRecord (mSlots[side] + 1, static_cast<int> (slot), now)
                && std::memcmp (now, inRecords[side][slot].data(), kRecordBytes) == 0)
                continue;
            // A post that finds the ring full waits in the layer's outbox.
            mCommands.SetInsertEffectRecord (mSlots[side] + 1, static_cast<int> (slot), inRecords[side][slot].data());
        }
}

bool VekInsertEffectsAction::perform()
{
    // Nothing to change (no such slots, or the same effects on both): no step.
    if (! mValid || mOld == mNew)
        return false;
    Apply (mNew);
    // The first run shows no text here. The track is -1, so a redo changes the status line without
    // posting a track message.
    if (mPerformedOnce)
        mCommands.Announce ("Redo\n" + GetDescription(), true, -1);
    return true;
}

bool VekInsertEffectsAction::undo()
{
    if (! mValid)
        return false;
    mPerformedOnce = true;
    Apply (mOld);
    mCommands.Announce ("Undo\n" + GetDescription(), true, -1);
    return true;
}

// ---------------------------------------------------------------- sample load

juce::String VekSampleLoadAction::DescribeLoad (const juce::File& inNewFile)
{
    // Decided once, when the action is built. An absolute path to a file that does not exist is
    // described as an unload, in line with perform(), which then clears the layer.
    return inNewFile.existsAsFile() ? "Load sample" : "Unload sample";
}

// Slot and layer are limited to 0 to 15 and 0 to 5 before they are narrowed to a byte, so a slot
// of 20 becomes 15.
VekSampleLoadAction::VekSampleLoadAction (VekUIEventManager* inCommands, SampleLayerEditor& inLayers,
                                          const ZuGuiMessageWithFile& inMessage)
    : VekUndoableAction (kUndoableActionKind_LOAD, DescribeLoad (juce::File::isAbsolutePath (inMessage.GetPath())
                                                                     ? juce::File (inMessage.GetPath())
                                                                     : juce::File())),
      mCommands (inCommands), mLayers (inLayers),
      mSlot (static_cast<uint8_t> (juce::jlimit (0, 15, inMessage.GetInt (0)))),
      mLayer (static_cast<uint8_t> (juce::jlimit (0, 5, inMessage.GetInt (1)))),
      mSetUp (inMessage.GetInt (2) != 0), mApply (inMessage.GetInt (3) != 0)
{
    // juce::File expects an absolute path. A relative or empty one leaves mNewFile empty, which
    // makes the action an unload.
    if (juce::File::isAbsolutePath (inMessage.GetPath()))
        mNewFile = juce::File (inMessage.GetPath());
    // Must be read before perform() replaces the sample, since undo() has no other record of it.
    mOldFile = mLayers.GetLayerSampleFile (mSlot, mLayer);
}

bool VekSampleLoadAction::perform()
{
    constexpr int kSampleGenerator = 3;
    // The disk is asked again on each run, so a redo depends on whether the file exists at that
    // time.
    if (mNewFile.existsAsFile())
    {
        // A file the engine refuses is said so, and no step is kept for it.
        if (! mLayers.AssignSample (mSlot, mLayer, kSampleGenerator, mNewFile, mSetUp, mApply))
        {
            GetDialogService().ShowAlert (DialogIcon::info, kSampleFileRefusedTitle,
                                          DescribeRefusedSampleFile (mNewFile, GetSampleFileRefusal (mNewFile)), {});
            return false;
        }
    }
    else
        mLayers.ClearSample (mSlot, mLayer);
    // Runs after both assigning and clearing, so the instrument's sample info follows either
    // change.
    mLayers.RefreshInstrumentSampleInfo (mSlot);
    Announce ("Redo " + GetDescription());
    return true;
}

// Distinguishes three cases: the old file is still there and is assigned again, the layer had none
// and is cleared, or the file has gone. In the last case an alert appears and the layer keeps its
// present sample.
bool VekSampleLoadAction::undo()
{
    constexpr int kSampleGenerator = 3;
    if (mOldFile.existsAsFile())
    {
        mLayers.AssignSample (mSlot, mLayer, kSampleGenerator, mOldFile, mSetUp, mApply);
        mLayers.RefreshInstrumentSampleInfo (mSlot);
    }
    else if (mOldFile == juce::File())
    {
        // The layer was empty before: the undo empties it again.
        mLayers.ClearSample (mSlot, mLayer);
        mLayers.RefreshInstrumentSampleInfo (mSlot);
    }
    else
        GetDialogService().ShowAlert (DialogIcon::none, "Error", "Can not find file", {});
    Announce ("Undo " + GetDescription());
    // True even when the old file was missing. JUCE's undo manager clears its whole history when
    // an undo returns false, so the other steps survive.
    return true;
}

void VekSampleLoadAction::Announce (const juce::String& inText)
{
    // The instrument's views read it again.
    if (mCommands != nullptr)
        mCommands->Announce (inText, true, mSlot);
}

} // namespace CORVANE_ZELKO_NUVO
