// The command layer's module graph edits: nodes, connections, module and effect
// parameters and the records that carry them to the kernel.

#include "gui/editor/vek_ui_event_manager.h"
#include "services/thread_contract.h"
#include "gui/editor/vek_ui_event_manager_detail.h"

#include "engine/program/block_header.h"
#include "core/block_map.h"
#include "engine/program/connection.h"
#include "engine/program/effect_catalogue.h"
#include "core/module_type_registry.h"
#include "kernel/audio_kernel_proxy.h"
#include "core/kernel_message.h"
#include "core/module_instance.h"
#include "kernel/parameter_display.h"
#include "patterns/pattern_store.h"
#include "services/zu_gui_interface.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/project_image.h"
#include "store/vek_preset_chunk_manager.h"

#include <algorithm>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

using namespace ui_event_detail;

namespace {

// Raw amount a new connection starts with; AddConnection divides it by 4 for two filter pins,
// giving 4064.
constexpr int kDefaultConnectionAmount = 16256;
// Slots 0 to 3 of the project map to blocks 1164 to 1167 by plain addition, so these four blocks
// must stay consecutive.
constexpr int kFirstProjectEffectBlock = 1164;
// Insert records are copied with one constant and filled by the catalogue's builders, which know
// the other. If the two sizes differed, a caller's buffer could be overrun or a record cut short.
static_assert (VekUIEventManager::kInsertEffectRecordBytes == effect_catalogue::kEffectRecordBytes);

} // namespace

// ---------------------------------------------------------------- module graph

VekProgramPreset* VekUIEventManager::GetProgramPreset (int inInstrument) const
{
    VEK_ASSERT_MESSAGE_THREAD();
    // Null stands for both a missing program store and an instrument number out of range, so
    // callers test one pointer instead of checking each cause.
    return mCollaborators.programs != nullptr && IsInstrument (inInstrument) ? mCollaborators.programs->GetProgram (inInstrument)
                                                                              : nullptr;
}

// Has the program build the block's live record afresh and then posts that whole record. The
// program comes in by reference because the build writes into it. Returns false, with nothing
// posted, when the block has no record size, no valid instance or no live record.
bool VekUIEventManager::PostRecordOfBlock (VekProgramPreset& ioProgram, int inInstrument, int inBlock)
{
    const int type = GetModuleBlockType (inBlock);
    const int level = GetModuleBlockLevel (inBlock);
    const int first = GetModuleBlockId (level, type, 0);
    // The kernel addresses a record by level, type and instance, not by block id. The instance is
    // the distance from the first block of the same level and type: if that first block were 10,
    // block 12 would be instance 2.
    const int instance = inBlock - first;
    // Records travel as 16-bit words, so an odd size is rounded down: 37 bytes would go as 36.
    const int bytes = GetModuleRecordSize (type) & ~1;
    if (bytes <= 0 || first < 0 || instance < 0 || instance > 255)
        return false;
    // The build has to come before the live block is read, or the post would carry the values from
    // before the last edit.
    if (! ioProgram.BuildLiveRecord (inBlock, mCollaborators.engineContext))
        return false;
    const uint8_t* live = ioProgram.GetLiveBlock (inBlock);
    return live != nullptr && PostRecordOrQueue (inInstrument, level, type, instance, live, bytes, false);
}

// Sends a block again without changing it. It takes the program through GetProgram, not
// EditProgram, so a default program is not turned into an edited one by a mere resend.
bool VekUIEventManager::ResendModule (int inInstrument, int inBlock)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsInstrument (inInstrument) || mCollaborators.programs == nullptr)
        return false;
    VekProgramPreset* program = mCollaborators.programs->GetProgram (inInstrument);
    return program != nullptr && PostRecordOfBlock (*program, inInstrument, inBlock);
}

// Stores the node first and posts its record second, so the engine gets what the graph holds. A
// false result can therefore also mean that the node was stored but its record could not be
// posted.
bool VekUIEventManager::AddModuleNode (int inInstrument, int inBlock, int inVariant, int inX, int inY)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsInstrument (inInstrument) || mCollaborators.programs == nullptr || ! IsValidModuleBlockId (inBlock)
        || inBlock > kLastProgramBlock)
        return false;
    VekProgramPreset* program = mCollaborators.programs->EditProgram (inInstrument);
    // 65535 is -1 read as an unsigned 16-bit word; both coordinates are turned back to -1 before
    // they are stored. Other values pass through unchanged.
    const int x = inX == 0xFFFF ? -1 : inX;
    const int y = inY == 0xFFFF ? -1 : inY;
    // A refused node (20 held) is not sent: the engine plays what the stored graph holds.
    if (program == nullptr || program->AddModuleNode (inBlock, inVariant, x, y) != 0)
        return false;
    return PostRecordOfBlock (*program, inInstrument, inBlock);
}

// The proxy is checked before the program is edited, so a node is not taken out of the stored
// graph when there is no way to tell the kernel. The last argument is ignored.
bool VekUIEventManager::RemoveModuleNode (int inInstrument, int inBlock, int)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsInstrument (inInstrument) || mCollaborators.programs == nullptr || mCollaborators.proxy == nullptr)
        return false;
    VekProgramPreset* program = mCollaborators.programs->EditProgram (inInstrument);
    if (program == nullptr || program->RemoveModuleNode (inBlock) != 0)
        return false;
    // Type, level and instance follow from the block id alone, so they can still be worked out
    // after the node has left the graph.
    const int type = GetModuleBlockType (inBlock);
    const int level = GetModuleBlockLevel (inBlock);
    const int instance = inBlock - GetModuleBlockId (level, type, 0);
    return mCollaborators.proxy->PostRemoveModuleNode (inInstrument, type, instance, level);
}

// Returns the new connection's index in the program's list, or a negative number on failure. A
// negative result of the program is passed on as it is, while an index past the limit becomes -1.
// Without a proxy the connection is still stored and its index returned.
int VekUIEventManager::AddConnection (int inInstrument, int inSourceBlock, int inSourcePin, int inDestinationBlock,
                                      int inDestinationPin)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsInstrument (inInstrument) || mCollaborators.programs == nullptr)
        return -1;
    const int destinationType = GetModuleBlockType (inDestinationBlock);
    // These two filter inputs start at a quarter of the usual amount, 4064 instead of 16256. The
    // pin number differs between the two types, so type and pin must be tested together.
    const bool quarter = (destinationType == kModuleTypeId_FILTER && inDestinationPin == 1)
                      || (destinationType == kModuleTypeId_STEREO_FILTER && inDestinationPin == 2);
    const int amount = quarter ? kDefaultConnectionAmount / 4 : kDefaultConnectionAmount;
    VekProgramPreset* program = mCollaborators.programs->EditProgram (inInstrument);
    if (program == nullptr)
        return -1;
    const int index = program->AddConnection (inSourceBlock, inSourcePin, inDestinationBlock, inDestinationPin, amount, 0, 0);
    // A refused add posts nothing: the kernel would install a connection at
    // an index the list does not have.
    if (index < 0 || index >= kMaxConnections)
        return index < 0 ? index : -1;
    // The fields are unpacked from the stored entry rather than from the arguments, so the kernel
    // receives what the list really holds.
    uint16_t fields[8] = {};
    program->GetConnectionManager().GetConnections()[index].UnpackToFields (fields, 0);
    if (mCollaborators.proxy != nullptr)
        mCollaborators.proxy->PostAddConnection (inInstrument, index, fields);
    return index;
}

// The list reports the index the connection had, and the kernel is told to drop that same index.
// Later amount and polarity edits also go by index, so both sides must remove the same entry.
bool VekUIEventManager::RemoveConnection (int inInstrument, int inSourceBlock, int inSourcePin, int inDestinationBlock,
                                          int inDestinationPin)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsInstrument (inInstrument) || mCollaborators.programs == nullptr || mCollaborators.proxy == nullptr)
        return false;
    VekProgramPreset* program = mCollaborators.programs->EditProgram (inInstrument);
    if (program == nullptr)
        return false;
    const int index = program->RemoveConnection (inSourceBlock, inSourcePin, inDestinationBlock, inDestinationPin);
    if (index < 0 || index >= kMaxConnections)
        return false;
    return mCollaborators.proxy->PostRemoveConnection (inInstrument, index);
}

namespace {
constexpr int kKeyboardGatePin = 5;
constexpr int kEnvelopeTriggerPin = 5;
// The search for an amplitude envelope covers these six blocks, 14 to 19, both ends included.
constexpr int kFirstEnvelopeBlock = 14;
constexpr int kLastEnvelopeBlock = 19;
constexpr int kLastVcaBlock = kFirstVcaBlock + 1;
} // namespace

// Finds the envelope that drives a VCA by looking through the program's connections. Returns its
// block id, or -1 when there is no program or no such connection.
int VekUIEventManager::FindAmplitudeEnvelope (int inInstrument) const
{
    VEK_ASSERT_MESSAGE_THREAD();
    const VekProgramPreset* program = GetProgramPreset (inInstrument);
    if (program == nullptr)
        return -1;
    const ConnectionManager& list = program->GetConnectionManager();
    // The envelopes form the outer loop, so the lowest block wins whatever the order of the list:
    // if 16 and 14 both feed a VCA and 16 was connected first, the result is still 14.
    for (int envelope = kFirstEnvelopeBlock; envelope <= kLastEnvelopeBlock; ++envelope)
        for (int i = 0; i < list.GetConnectionCount(); ++i)
        {
            const Connection& c = list.GetConnections()[i];
            if (c.GetSourceBlock() == envelope && c.GetDestinationBlock() >= kFirstVcaBlock
                && c.GetDestinationBlock() <= kLastVcaBlock && c.GetSourcePinKind() == 0)
                return envelope;
        }
    return -1;
}

// Tracks count from 0 and instruments from 1, so track 0 edits instrument 1. The link needs an
// envelope that already feeds a VCA; without one nothing is added and the result is false.
bool VekUIEventManager::AddKeyboardToEnvelopeLink (int inTrack)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsTrack (inTrack))
        return false;
    const int envelope = FindAmplitudeEnvelope (inTrack + 1);
    return envelope >= 0 && AddConnection (inTrack + 1, kKeyboardBlock, kKeyboardGatePin, envelope, kEnvelopeTriggerPin) >= 0;
}

// Looks for the envelope again instead of remembering the one that was linked. If the VCA
// connections have changed since the link was made, a different envelope may be found, and a link
// to the earlier one is left alone.
bool VekUIEventManager::RemoveKeyboardToEnvelopeLink (int inTrack)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsTrack (inTrack))
        return false;
    const int envelope = FindAmplitudeEnvelope (inTrack + 1);
    const VekProgramPreset* program = GetProgramPreset (inTrack + 1);
    if (envelope < 0 || program == nullptr)
        return false;
    const ConnectionManager& list = program->GetConnectionManager();
    for (int i = 0; i < list.GetConnectionCount(); ++i)
    {
        const Connection& c = list.GetConnections()[i];
        // The destination pin is not part of the match; the pin found is handed on so that
        // RemoveConnection names that exact entry. The loop returns at once because the removal
        // changes the list it is walking.
        if (c.GetSourceBlock() == kKeyboardBlock && c.GetDestinationBlock() == envelope && c.GetSourcePin() == kKeyboardGatePin)
            return RemoveConnection (inTrack + 1, kKeyboardBlock, kKeyboardGatePin, envelope, c.GetDestinationPin());
    }
    return false;
}

// Common path of the amount and polarity setters: finds the connection by its key and calls the
// edit with the list and the index. The edit both changes the entry and posts the message, and its
// result is returned.
bool VekUIEventManager::EditConnection (int inInstrument, uint32_t inKey,
                                        const std::function<bool (ConnectionManager&, int)>& inEdit)
{
    // The key is looked up in the program as it stands first, so an unknown key or a missing proxy
    // ends here without turning a default program into an edited one.
    VekProgramPreset* current = GetProgramPreset (inInstrument);
    if (current == nullptr || mCollaborators.proxy == nullptr || current->GetConnectionManager().IndexOfKey (inKey) < 0)
        return false;
    // The index is looked up again in the list that EditProgram returns, since that is the list
    // the edit will write to.
    ConnectionManager& connections = mCollaborators.programs->EditProgram (inInstrument)->GetConnectionManager();
    return inEdit (connections, connections.IndexOfKey (inKey));
}

bool VekUIEventManager::SetConnectionAmount (int inInstrument, uint32_t inKey, int inRawAmount)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // The edit is run before EditConnection returns, so it may capture the arguments by reference.
    return EditConnection (inInstrument, inKey, [&] (ConnectionManager& ioConnections, int inIndex) {
        ioConnections.SetAmountAt (inIndex, inRawAmount);
        return mCollaborators.proxy->PostSetConnectionAmount (inInstrument, inIndex, inRawAmount);
    });
}

bool VekUIEventManager::SetConnectionPolarity (int inInstrument, uint32_t inKey, int inPolarity)
{
    VEK_ASSERT_MESSAGE_THREAD();
    return EditConnection (inInstrument, inKey, [&] (ConnectionManager& ioConnections, int inIndex) {
        // Polarity is held in two bits; the same mask is applied to the stored and the posted
        // value so that they agree. A value of 5 becomes 1.
        ioConnections.SetPolarityAt (inIndex, inPolarity & 3);
        return mCollaborators.proxy->PostSetConnectionPolarity (inInstrument, inIndex, inPolarity & 3);
    });
}

// The amount is read as an unsigned 16-bit word, so a stored -1 comes back as 65535. A result of 0
// can mean a zero amount or a key that was not found.
int VekUIEventManager::GetConnectionAmountRaw (int inInstrument, uint32_t inKey)
{
    VEK_ASSERT_MESSAGE_THREAD();
    VekProgramPreset* program = GetProgramPreset (inInstrument);
    const Connection* found = program != nullptr ? program->GetConnectionManager().FindByKey (inKey) : nullptr;
    return found != nullptr ? static_cast<uint16_t> (found->GetAmount()) : 0;
}

float VekUIEventManager::GetConnectionAmount (int inInstrument, uint32_t inKey)
{
    VEK_ASSERT_MESSAGE_THREAD();
    return static_cast<float> (GetConnectionAmountRaw (inInstrument, inKey)) * kRawToNormalised;
}

int VekUIEventManager::GetConnectionPolarity (int inInstrument, uint32_t inKey)
{
    VEK_ASSERT_MESSAGE_THREAD();
    VekProgramPreset* program = GetProgramPreset (inInstrument);
    const Connection* found = program != nullptr ? program->GetConnectionManager().FindByKey (inKey) : nullptr;
    return found != nullptr ? found->GetPolarity() : 0;
}

// Stores one raw value in the program, or in the project when the instrument is 0, and then tells
// the engine if asked. The message is either a set of field values or the block's whole live
// record. The value is already stored when posting starts, so a false result from that stage does
// not undo it.
bool VekUIEventManager::SetModuleParameter (int inInstrument, int inBlock, int inParameterIndex, int inRawValue, bool inSend)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mCollaborators.chunkManager == nullptr || inInstrument < 0 || inInstrument > 16 || ! IsValidModuleBlockId (inBlock))
        return false;
    // An effect's kind changes with its whole record (SetEffectKind), never as one word.
    if (IsEffectKindWord (inBlock, inParameterIndex))
        return false;
    // One parameter may reach up to four fields of the record. The pairs are declared outside the
    // locked part because the messages below are built from them after the lock is released.
    int32_t ids[4] = {}, values[4] = {};
    {
        // The store and the refresh of the assign entries happen under one lock, so another holder
        // of the project lock cannot see the new value beside an old assign base.
        const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
        VekProgramPreset* program = nullptr;
        if (IsInstrument (inInstrument))
        {
            if (mCollaborators.programs == nullptr)
                return false;
            program = mCollaborators.programs->EditProgram (inInstrument);
        }
        if (! StoreBlockParameter (mCollaborators.chunkManager->GetProject(), program, inBlock, inParameterIndex, inRawValue,
                                   ids, values, mCollaborators.engineContext))
            return false;
        // A relative assign knob moves its parameters from the values they
        // have now: the ones on this block take the edit.
        if (program != nullptr)
            for (int slot = 0; slot < kAssignSlotCount; ++slot)
                for (int entry = 0; entry < kAssignEntriesPerSlot; ++entry)
                    if (const int16_t* e = program->EditAssignEntry (slot, entry);
                        e != nullptr && e[0] == 1 && GetModuleBlockId (e[2], e[3], e[4]) == inBlock)
                        program->UpdateAssignValue (slot, entry);
    }
    // With sending off, the stored value and the assign entries have changed but the engine has
    // not been told; bringing it up to date is left to the caller.
    if (! inSend)
        return true;
    if (mCollaborators.proxy == nullptr)
        return false;
    // Field ids end at the first 0.
    int32_t postedIds[4] = {};
    // Copying stops at the first id that is not positive and the rest stay 0: ids 5, 7, 0, 9 are
    // posted as 5, 7, 0, 0.
    for (int k = 0; k < 4 && ids[k] > 0; ++k)
        postedIds[k] = ids[k];
    if (! IsInstrument (inInstrument) || inBlock > 255)
    {
        // Field messages name a block in one byte: the project's blocks and
        // the high program blocks go over as their whole live record.
        const int type = GetModuleBlockType (inBlock);
        const int level = GetModuleBlockLevel (inBlock);
        const int instance = inBlock - GetModuleBlockId (level, type, 0);
        const uint8_t* live = nullptr;
        {
            const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
            // The live record is taken as it stands here, with no rebuild, unlike in
            // PostRecordOfBlock.
            live = IsInstrument (inInstrument)
                       ? (mCollaborators.programs != nullptr && mCollaborators.programs->GetProgram (inInstrument) != nullptr
                              ? mCollaborators.programs->GetProgram (inInstrument)->GetLiveBlock (inBlock)
                              : nullptr)
                       : mCollaborators.chunkManager->GetProject().GetRecords().GetLiveBlock (inBlock);
        }
        return live != nullptr && instance >= 0 && instance <= 255
               && PostRecordOrQueue (inInstrument, level, type, instance, live, GetModuleRecordSize (type) & ~1, false);
    }
    // An edit of block 20 or 21 is posted to both, so the engine keeps the pair equal. Block 20
    // goes first, and if that post fails the second is not tried.
    if (inBlock == 20 || inBlock == 21)
        return mCollaborators.proxy->PostModuleFieldValues (inInstrument, 20, postedIds, values)
               && mCollaborators.proxy->PostModuleFieldValues (inInstrument, 21, postedIds, values);
    return mCollaborators.proxy->PostModuleFieldValues (inInstrument, inBlock, postedIds, values);
}

// Translates a slot into its block and leaves storing and posting to SetModuleParameter.
// Instrument 3 with slot 1 edits block 50; instrument 0 with slot 2 edits block 1166. The index of
// the effect's kind is refused there.
bool VekUIEventManager::SetEffectParameter (int inInstrument, int inSlot, int inParameterIndex, int inRawValue)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // A program's two insert slots (blocks 49, 50); the project's four effect slots.
    if (IsInstrument (inInstrument) && inSlot >= 0 && inSlot <= 1)
        return SetModuleParameter (inInstrument, kFirstInsertSlotBlock + inSlot, inParameterIndex, inRawValue, true);
    if (inInstrument == 0 && inSlot >= 0 && inSlot <= 3)
        return SetModuleParameter (0, kFirstProjectEffectBlock + inSlot, inParameterIndex, inRawValue, true);
    return false;
}

// Sends a program whole: the records of the modules present, then the connection list. A failed
// post does not stop the rest; it only makes the result false.
bool VekUIEventManager::SendProgramModules (int inInstrument)
{
    VEK_ASSERT_MESSAGE_THREAD();
    VekProgramPreset* program = GetProgramPreset (inInstrument);
    if (program == nullptr)
        return false;
    bool all = true;
    for (int id = kFirstVoiceBlock; id <= kLastProgramBlock; ++id)
    {
        const uint8_t* stored = program->GetStoredBlock (id);
        const ModuleRecordLoader loader = GetModuleRecordLoader (GetModuleBlockType (id));
        // A block with no stored place, or whose type has no real loader, has nothing to build a
        // live record from and is passed over without counting as a failure.
        if (stored == nullptr || loader == nullptr || loader == static_cast<ModuleRecordLoader> (&EmptySlotFunction))
            continue;
        // Presence is marked in two ways: a voice block is absent when word 3 of its header is -1,
        // while the blocks after the voice range carry an in-use mark.
        const bool present = id <= kLastVoiceBlock ? BlockHeader::GetWord3 (stored) != -1 : BlockHeader::IsInUse (stored);
        if (present)
            all = PostRecordOfBlock (*program, inInstrument, id) && all;
    }
    // The connection list: the record's head, then the packed entries.
    const ConnectionManager& connections = program->GetConnectionManager();
    const int count = connections.GetConnectionCount();
    // The head stays zero and the entries are copied in behind it. An empty list is still sent, as
    // the head alone, so connections from an earlier program are not left unmentioned.
    std::vector<uint8_t> record (kConnectionsRecordEntryOffset + sizeof (Connection) * static_cast<size_t> (count), 0);
    if (count > 0)
        std::memcpy (record.data() + kConnectionsRecordEntryOffset, connections.GetConnections(), sizeof (Connection) * static_cast<size_t> (count));
    // The post stands to the left of the test of the earlier results, so the connections go out
    // even if a module record failed.
    return PostRecordOrQueue (inInstrument, kModuleLevel_PROGRAM, kModuleTypeId_CONNECTIONS, 0, record.data(),
                              static_cast<int> (record.size()) & ~1, false)
           && all;
}

// The project's counterpart of PostRecordOfBlock: it clears the live record, initialises it, loads
// the stored words into it and posts it as instrument 0. True means posted or nothing to post, so
// a caller may run it over a range of blocks with gaps.
bool VekUIEventManager::PostProjectRecordOfBlock (int inBlock)
{
    if (mCollaborators.chunkManager == nullptr)
        return false;
    // SendProjectModules already holds this lock when it calls here; a JUCE critical section may
    // be entered again by the same thread.
    const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
    ProjectImageRecords& records = mCollaborators.chunkManager->GetProject().GetRecords();
    int storedBytes = 0, liveBytes = 0;
    const uint8_t* stored = records.GetStoredBlock (inBlock, &storedBytes);
    uint8_t* live = records.GetLiveBlock (inBlock, &liveBytes);
    const int type = GetModuleBlockType (inBlock);
    const ModuleRecordLoader loader = GetModuleRecordLoader (type);
    if (stored == nullptr || live == nullptr || loader == nullptr || loader == static_cast<ModuleRecordLoader> (&EmptySlotFunction))
        return true; // nothing the engine keeps for this block
    // Clearing comes before the initialisation so that no value of the previous contents survives
    // in a field that neither the initialisation nor the loader writes.
    std::memset (live, 0, static_cast<size_t> (liveBytes));
    if (InitModuleInstance (live, 0, inBlock, mCollaborators.engineContext) < 0)
        return true;
    // The loader is given the start of this buffer, while the record itself begins
    // kModuleRecordAddressBias bytes in. The 64 spare bytes at the end are zero, so a read
    // slightly past the record finds zeros.
    std::vector<uint8_t> padded (static_cast<size_t> (storedBytes + kModuleRecordAddressBias + 64), 0);
    std::memcpy (padded.data() + kModuleRecordAddressBias, stored, static_cast<size_t> (storedBytes));
    // The size in the header is limited to the space the block really has, counted in two-byte
    // words: a place of 100 bytes gives at most 50 words even if the header says 60.
    const int sizeWords = std::min (BlockHeader::GetSizeWords (stored), storedBytes / 2);
    loader (padded.data(), sizeWords, live, mCollaborators.engineContext);
    const int level = GetModuleBlockLevel (inBlock);
    const int instance = inBlock - GetModuleBlockId (level, type, 0);
    return PostRecordOrQueue (0, level, type, instance, live, GetModuleRecordSize (type) & ~1, false);
}

// Holds the project lock over the whole pass, so the records posted all come from one state of the
// project.
bool VekUIEventManager::SendProjectModules()
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mCollaborators.chunkManager == nullptr)
        return false;
    const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
    bool all = true;
    // The call comes first in the expression, so the remaining blocks are still sent after one has
    // failed.
    for (int id = kFirstKernelBlock; id <= kLastKernelBlock; ++id)
        all = PostProjectRecordOfBlock (id) && all;
    return all;
}

// With defaults applied, writes a fresh record of the wanted kind into the slot; kKeepEffectKind
// resets the present kind to its defaults. Without them inKind is ignored and the stored record is
// kept. Either way the slot's parameter values are refreshed from the record, and it is posted if
// asked.
bool VekUIEventManager::SetEffectKind (int inInstrument, int inSlot, bool inSend, bool inApplyDefaults, int inKind)
{
    VEK_ASSERT_MESSAGE_THREAD();
    namespace fx = effect_catalogue;
    const bool program = IsInstrument (inInstrument);
    if (mCollaborators.chunkManager == nullptr || (program && (inSlot < 0 || inSlot > 1 || mCollaborators.programs == nullptr))
        || (! program && (inInstrument != 0 || inSlot < 0 || inSlot > 3)))
        return false;
    // The slot as the catalogue numbers it: a track's two inserts; the
    // project's two master slots (track 18) and the two returns (16, 17).
    const int block = program ? kFirstInsertSlotBlock + inSlot : kFirstProjectEffectBlock + inSlot;
    const int track = program ? inInstrument - 1 : (inSlot < 2 ? 18 : 14 + inSlot);
    // The two returns have a track number each, 16 and 17, so their index within the track is 0.
    // The inserts and the two master slots share a track and keep their slot number.
    const int subIndex = program || inSlot < 2 ? inSlot : 0;
    // The id that shows the slot's kind: instrument 3 gives 840 for its first insert and 856 for
    // its second, and the project's slots give 834 to 837. The inserts' bases lie 16 apart, one id
    // for each instrument.
    const int kindId = program ? (inSlot == 0 ? 838 : 854) + inInstrument - 1 : 834 + inSlot;

    // A local copy of the record, so the values can be mirrored after the project lock is
    // released.
    uint8_t record[fx::kEffectRecordBytes] = {};
    int kind = 0;
    {
        const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
        const uint8_t* current = nullptr;
        int storedBytes = 0;
        if (program)
        {
            const VekProgramPreset* preset = mCollaborators.programs->GetProgram (inInstrument);
            current = preset != nullptr ? preset->GetStoredBlock (block) : nullptr;
            storedBytes = preset != nullptr ? preset->GetStoredPlaceBytes (block) : 0;
        }
        else
            current = mCollaborators.chunkManager->GetProject().GetRecords().GetStoredBlock (block, &storedBytes);
        if (current == nullptr || storedBytes < fx::kEffectRecordBytes)
            return false;
        std::memcpy (record, current, sizeof (record));
        int16_t kindWord = 0;
        std::memcpy (&kindWord, record + 2 * (fx::kEffectNestedFirstWord + 1), 2);
        // The kind is the high byte of this word. Going through an unsigned type keeps the sign
        // out of the shift: 0x0C05 gives kind 12.
        kind = (static_cast<uint16_t> (kindWord) >> 8) & 0xFF;
        if (inApplyDefaults)
        {
            const int wanted = inKind == kKeepEffectKind ? kind : inKind;
            // Only the kinds the slot's menu offers (an unknown kind is in none).
            if (wanted < 0 || wanted > 0xFF || fx::IsEffectTypeExcluded (wanted, track))
                return false;
            kind = wanted;
            // The record names its block's own instance (a return's is 2 or 3,
            // though the catalogue numbers its parameters as slot 0): a restore
            // places each record by that instance.
            fx::BuildDefaultEffectSetting (kind, track, inSlot, record);
            // The kind's default tweaks belong to its defaults: a kept record keeps its values.
            fx::AdjustDefaultEffectRecord (kind, record);
            // A default program becomes an edited one only now (a kept kind stays default).
            uint8_t* stored = program ? mCollaborators.programs->EditProgram (inInstrument)->GetStoredBlock (block)
                                      : mCollaborators.chunkManager->GetProject().GetRecords().GetStoredBlock (block);
            if (stored == nullptr)
                return false;
            std::memcpy (stored, record, sizeof (record));
        }
    }

    // The parameter counts from the bypass kind, so a bypassed slot reads 0.
    RestoreParameterValue (kindId, static_cast<float> (kind - fx::kBypassKind));
    MirrorEffectParameters (track, subIndex, kind, record);
    if (! inSend)
        return true;
    // The stored record is already up to date; both roads rebuild the live record from it before
    // posting.
    if (program)
    {
        VekProgramPreset* preset = mCollaborators.programs->GetProgram (inInstrument);
        return preset != nullptr && PostRecordOfBlock (*preset, inInstrument, block);
    }
    return PostProjectRecordOfBlock (block);
}

// Copies an insert's stored record out. The buffer must hold kInsertEffectRecordBytes, and it is
// left untouched when the result is false. Reading goes through GetProgram, so a default program
// stays default.
bool VekUIEventManager::GetInsertEffectRecord (int inInstrument, int inSlot, uint8_t* outRecord)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mCollaborators.chunkManager == nullptr || mCollaborators.programs == nullptr || ! IsInstrument (inInstrument)
        || inSlot < 0 || inSlot > 1 || outRecord == nullptr)
        return false;
    const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
    const VekProgramPreset* preset = mCollaborators.programs->GetProgram (inInstrument);
    const int block = kFirstInsertSlotBlock + inSlot;
    const uint8_t* stored = preset != nullptr ? preset->GetStoredBlock (block) : nullptr;
    if (stored == nullptr || preset->GetStoredPlaceBytes (block) < kInsertEffectRecordBytes)
        return false;
    std::memcpy (outRecord, stored, kInsertEffectRecordBytes);
    return true;
}

// Fills the caller's buffer without touching a program. Nothing is checked here: the instrument
// must be 1 to 16, the slot 0 or 1, and the buffer kInsertEffectRecordBytes long.
void VekUIEventManager::BuildFreshInsertEffectRecord (int inInstrument, int inSlot, uint8_t* outRecord)
{
    namespace fx = effect_catalogue;
    // What choosing no effect in the slot's menu writes.
    std::memset (outRecord, 0, kInsertEffectRecordBytes);
    // The adjustment works on a record that already holds the defaults, so it has to follow the
    // build, as it does in SetEffectKind.
    fx::BuildDefaultEffectSetting (fx::kBypassKind, inInstrument - 1, inSlot, outRecord);
    fx::AdjustDefaultEffectRecord (fx::kBypassKind, outRecord);
}

// Puts a complete record into an insert slot, such as one taken by GetInsertEffectRecord or built
// by BuildFreshInsertEffectRecord. The order is store, mirror, tell the views, then post to the
// engine.
bool VekUIEventManager::SetInsertEffectRecord (int inInstrument, int inSlot, const uint8_t* inRecord)
{
    VEK_ASSERT_MESSAGE_THREAD();
    namespace fx = effect_catalogue;
    if (mCollaborators.chunkManager == nullptr || mCollaborators.programs == nullptr || ! IsInstrument (inInstrument)
        || inSlot < 0 || inSlot > 1 || inRecord == nullptr)
        return false;
    const int block = kFirstInsertSlotBlock + inSlot;
    const int track = inInstrument - 1;
    int16_t kindWord = 0;
    std::memcpy (&kindWord, inRecord + 2 * (fx::kEffectNestedFirstWord + 1), 2);
    const int kind = (static_cast<uint16_t> (kindWord) >> 8) & 0xFF;
    // The kind inside the record is tested before the program is opened for editing, so a refused
    // record changes nothing.
    if (fx::IsEffectTypeExcluded (kind, track))
        return false;
    {
        const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
        VekProgramPreset* preset = mCollaborators.programs->EditProgram (inInstrument);
        uint8_t* stored = preset != nullptr ? preset->GetStoredBlock (block) : nullptr;
        if (stored == nullptr || preset->GetStoredPlaceBytes (block) < kInsertEffectRecordBytes)
            return false;
        std::memcpy (stored, inRecord, kInsertEffectRecordBytes);
    }
    const int kindId = (inSlot == 0 ? 838 : 854) + track;
    RestoreParameterValue (kindId, static_cast<float> (kind - fx::kBypassKind));
    MirrorEffectParameters (track, inSlot, kind, inRecord);
    if (mEditor != nullptr)
    {
        // Nothing else tells the views: the slot's knobs and switches read again.
        mEditor->NotifyParameterChanged (kindId, mMirror.Get (kindId), false);
        // The views are handed values from the mirror, so this must come after
        // MirrorEffectParameters. The counts match what that method writes: 12 ids in one
        // numbering, 16 in the other.
        for (bool page : { true, false })
            if (const int base = fx::GetEffectParamIdBase (track, inSlot, page); base > 0)
                for (int p = 0; p < (page ? 12 : 16); ++p)
                    mEditor->NotifyParameterChanged (base + p, mMirror.Get (base + p), false);
    }
    VekProgramPreset* preset = mCollaborators.programs->GetProgram (inInstrument);
    return preset != nullptr && PostRecordOfBlock (*preset, inInstrument, block);
}

// Spreads one effect record over the slot's parameter ids, which exist in two numberings. A
// numbering whose base is not positive does not exist for this slot and is skipped.
void VekUIEventManager::MirrorEffectParameters (int inTrack, int inSlot, int inKind, const uint8_t* inRecord)
{
    namespace fx = effect_catalogue;
    // The record is a plain byte pointer that need not be aligned for 16-bit reads, so each word
    // is copied out.
    auto word = [inRecord] (int inWord) {
        int16_t value = 0;
        std::memcpy (&value, inRecord + 2 * inWord, 2);
        return value;
    };
    // The slot's switch (index 10) lies in word 7, where the display targets
    // it, and its dry/wet (11) in word 9: in both numberings.
    constexpr int kEffectSwitchWord = 7;
    const float switchValue = word (kEffectSwitchWord) != 0 ? 1.0f : 0.0f;
    const float dryWet = static_cast<float> (word (fx::kEffectDryWetWord)) * kRawToNormalised;
    if (const int base = fx::GetEffectParamIdBase (inTrack, inSlot, true); base > 0)
    {
        const int count = fx::GetEffectParamCount (inKind, true);
        // Indexes beyond the kind's own parameters are set to 0, so nothing of the kind before
        // lingers: a kind with 6 parameters clears 6 to 9.
        for (int p = 0; p < 10; ++p)
            RestoreParameterValue (base + p, p < count ? fx::GetEffectParamNormalised (inRecord, inKind, p, true) : 0.0f);
        RestoreParameterValue (base + 10, switchValue);
        RestoreParameterValue (base + 11, dryWet);
        // The shown text is worked out from the values just mirrored, so this follows the loop
        // above. It covers the parameters the kind has, at most 10; the cleared ones, the switch
        // and the dry/wet get no new text here.
        if (ParameterDisplay* display = mCollaborators.parameterDisplay)
            for (int p = 0; p < std::min (count, 10); ++p)
            {
                float shown = 0.0f;
                ParameterUnitCode unit = 13;
                if (display->GetDisplayValue (base + p, mMirror.Get (base + p), shown, unit))
                    display->StoreValue (base + p, shown, unit);
            }
    }
    if (const int base = fx::GetEffectParamIdBase (inTrack, inSlot, false); base > 0)
    {
        const int count = fx::GetEffectParamCount (inKind, false);
        // Here the switch and the dry/wet sit in the middle of the range and take precedence over
        // the kind's own parameters 10 and 11. With a count of 14, indexes 0 to 9, 12 and 13 come
        // from the record, and 14 and 15 become 0.
        for (int p = 0; p < 16; ++p)
            RestoreParameterValue (base + p, p == 10   ? switchValue
                                             : p == 11 ? dryWet
                                             : p < count ? fx::GetEffectParamNormalised (inRecord, inKind, p, false)
                                                         : 0.0f);
    }
}

} // namespace CORVANE_ZELKO_NUVO
