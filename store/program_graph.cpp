// The module graph of a program (present modules, node positions,
// connections) and the assignment slots of its six macro knobs.

#include "store/program_image.h"

#include "engine/program/block_header.h"
#include "core/module_type_registry.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

// A free entry matches no block, so scans may run over unused slots.
bool NamesBlock (const ProgramNode& inNode, int inBlockId)
{
    return ! inNode.IsFree() && inNode.scope == GetModuleBlockLevel (inBlockId)
           && inNode.type == GetModuleBlockType (inBlockId) && inNode.subIndex == GetModuleBlockInstance (inBlockId);
}

bool IsVoiceBlock (int inBlockId)
{
    return inBlockId >= kFirstVoiceBlock && inBlockId <= kLastVoiceBlock;
}

struct PitchTarget
{
    int type, word, kind;
};
constexpr PitchTarget kPitchTargets[] = {
    { kModuleTypeId_SAMPLE_OSCILLATOR, 7, 2 },
    { kModuleTypeId_SAMPLE_PLAYER, 5, 2 },
    { kModuleTypeId_OSCILLATOR, 10, 1 },
};

// Compares words 3 and 5 only; word 0, which tells whether the entry is in use, is left to the
// caller.
int PitchKindOf (const int16_t* inEntry)
{
    for (const PitchTarget& t : kPitchTargets)
        if (inEntry[3] == t.type && inEntry[5] == t.word)
            return t.kind;
    return 0;
}

} // namespace

// ---------------------------------------------------------------- modules

int VekProgramPreset::AddModuleNode (int inBlockId, int inVariant, int inX, int inY)
{
    // Only voice blocks can be added, and none once the module limit is reached. Adding a block
    // that is already present starts it again from its defaults.
    if (! IsVoiceBlock (inBlockId) || mModuleCount >= kProgramModuleLimit)
        return -1;
    ResetBlockToDefault (inBlockId);
    uint8_t* const block = GetStoredBlock (inBlockId);
    // Word 3 is the variant only in a form 1 header; in form 2 it holds the record's size, which
    // must not be overwritten.
    if (BlockHeader::GetForm (block) == 1 && BlockHeader::GetWord3 (block) != static_cast<int16_t> (inVariant))
        SetStoredWord (inBlockId, 3, inVariant);
    if (GetModuleBlockType (inBlockId) == kModuleTypeId_ENVELOPE)
        SetStoredWord (inBlockId, 18, 1);
    // A coordinate of -1 means no position was given, so the node list is left alone.
    if (inX != -1 && inY != -1)
        SetNodePosition (inBlockId, inX, inY);
    CountPresentModules();
    return 0;
}

// A block is absent when word 3 is -1; the rest of its record keeps its bytes. A second removal of
// the same block finds that -1 and changes nothing.
int VekProgramPreset::RemoveModuleNode (int inBlockId)
{
    if (! IsVoiceBlock (inBlockId) || mModuleCount <= 0 || BlockHeader::GetWord3 (GetStoredBlock (inBlockId)) == -1)
        return -1;
    SetStoredWord (inBlockId, 3, -1);
    mConnections->RemoveConnectionsOfBlock (inBlockId);
    mConnectionCount = mConnections->GetConnectionCount();
    RemoveNode (inBlockId);
    CountPresentModules();
    return 0;
}

// ---------------------------------------------------------------- connections

int VekProgramPreset::AddConnection (int inSourceBlock, int inOutputIndex, int inDestinationBlock, int inInputIndex,
                                     int inAmount, int inSecondValue, int inPolarity)
{
    const int kind = GetModuleOutputPinKind (GetModuleBlockType (inSourceBlock), inOutputIndex);
    if (kind < 0)
        return -1;
    const int index = mConnections->AddConnection (kind, inSourceBlock, inOutputIndex, 0, inDestinationBlock,
                                                   inInputIndex, inAmount, inSecondValue, inPolarity);
    // mConnectionCount mirrors the manager's list, so it is read back after the call, whatever
    // index was returned.
    mConnectionCount = mConnections->GetConnectionCount();
    return index;
}

int VekProgramPreset::RemoveConnection (int inSourceBlock, int inOutputIndex, int inDestinationBlock, int inInputIndex)
{
    const int index = mConnections->RemoveConnection (inSourceBlock, inOutputIndex, 0, inDestinationBlock, inInputIndex);
    mConnectionCount = mConnections->GetConnectionCount();
    return index;
}

// The first connection in list order from an envelope to a VCA decides. The result is the
// envelope's instance number, not its block id, or -1 when there is none.
int VekProgramPreset::FindAmpEnvelope() const
{
    for (int i = 0; i < mConnections->GetConnectionCount(); ++i)
    {
        const Connection c = mConnections->GetConnectionAt (i);
        if (GetModuleBlockType (c.GetSourceBlock()) == kModuleTypeId_ENVELOPE
            && GetModuleBlockType (c.GetDestinationBlock()) == kModuleTypeId_VCA)
            return GetModuleBlockInstance (c.GetSourceBlock());
    }
    return -1;
}

// ---------------------------------------------------------------- nodes

int VekProgramPreset::SetNodePosition (int inBlockId, int inX, int inY)
{
    // Returns the new entry's index when one is appended, but the node count when existing entries
    // were moved. -1 means an invalid id or a full list.
    if (! IsValidModuleBlockId (inBlockId))
        return -1;
    bool updated = false;
    for (int i = 0; i < mNodeCount; ++i)
        if (NamesBlock (mNodes[static_cast<size_t> (i)], inBlockId))
            mNodes[static_cast<size_t> (i)].x = static_cast<int16_t> (inX), mNodes[static_cast<size_t> (i)].y = static_cast<int16_t> (inY), updated = true;
    // A position read into the overflow list moves with the node, or the
    // search would still find the old one.
    for (ProgramNode& node : mOverflowNodes)
        if (NamesBlock (node, inBlockId))
            node.x = static_cast<int16_t> (inX), node.y = static_cast<int16_t> (inY), updated = true;
    if (updated)
        return mNodeCount;
    if (mNodeCount >= kProgramNodeCapacity)
        return -1;
    ProgramNode& node = mNodes[static_cast<size_t> (mNodeCount)];
    node.scope = static_cast<int16_t> (GetModuleBlockLevel (inBlockId));
    node.type = static_cast<int16_t> (GetModuleBlockType (inBlockId));
    node.subIndex = static_cast<int16_t> (GetModuleBlockInstance (inBlockId));
    node.x = static_cast<int16_t> (inX), node.y = static_cast<int16_t> (inY);
    return mNodeCount++;
}

void VekProgramPreset::GetNodePosition (int inBlockId, int* outX, int* outY) const
{
    int x = -1, y = -1;
    // Both lists are scanned side by side over their whole capacity, without the count. This
    // relies on unused slots being free nodes, which NamesBlock rejects. At the same index the
    // main list comes first.
    for (int i = 0; i < kProgramNodeCapacity && x == -1 && y == -1; ++i)
        for (const ProgramNode* node : { &mNodes[static_cast<size_t> (i)], &mOverflowNodes[static_cast<size_t> (i)] })
            if (NamesBlock (*node, inBlockId))
            {
                x = node->x, y = node->y;
                break;
            }
    if (outX != nullptr)
        *outX = x;
    if (outY != nullptr)
        *outY = y;
}

// Removes at most one entry, the first found in the same side-by-side order as GetNodePosition.
void VekProgramPreset::RemoveNode (int inBlockId)
{
    // The list stays dense: later entries move down, so the first count
    // entries are always the live nodes the writer stores.
    auto removeAt = [] (auto& ioList, int inIndex, int inUsed) {
        for (int i = inIndex; i + 1 < inUsed; ++i)
            ioList[static_cast<size_t> (i)] = ioList[static_cast<size_t> (i + 1)];
        // Clearing the vacated last slot stops whole-capacity scans from finding a stale copy.
        // Removing index 0 of 3 moves entries 1 and 2 down to 0 and 1, then frees slot 2.
        ioList[static_cast<size_t> (inUsed - 1)] = ProgramNode();
    };
    for (int i = 0; i < kProgramNodeCapacity; ++i)
    {
        if (i < mNodeCount && NamesBlock (mNodes[static_cast<size_t> (i)], inBlockId))
        {
            removeAt (mNodes, i, mNodeCount);
            --mNodeCount;
            return;
        }
        if (NamesBlock (mOverflowNodes[static_cast<size_t> (i)], inBlockId))
        {
            // The overflow list has no count, so its full capacity is shifted. The writer stops at
            // the first free entry, and a gap would lose those behind it.
            removeAt (mOverflowNodes, i, kProgramNodeCapacity);
            return;
        }
    }
}

void VekProgramPreset::ClearNodes()
{
    mNodes.fill (ProgramNode());
    mOverflowNodes.fill (ProgramNode());
    mNodeCount = 0;
}

const ProgramNode& VekProgramPreset::GetNode (int inIndex) const
{
    // An index out of range yields a shared free node, so the returned reference stays valid.
    // Overflow entries cannot be reached here.
    static const ProgramNode kFree;
    return inIndex >= 0 && inIndex < kProgramNodeCapacity ? mNodes[static_cast<size_t> (inIndex)] : kFree;
}

// ---------------------------------------------------------------- assignment slots

void VekProgramPreset::UpdateAssignValue (int inSlot, int inEntry)
{
    // The cache does not follow edits by itself: SetStoredWord and AddConnection leave it alone,
    // so this has to be called after them. An empty entry or a target that is not found keeps the
    // previous cached value.
    if (inSlot < 0 || inSlot >= kAssignSlotCount || inEntry < 0 || inEntry >= kAssignEntriesPerSlot)
        return;
    const int16_t* const e = AssignEntry (inSlot, inEntry);
    int value = 0;
    // Word 0 selects the target. 1 is a word of a stored block: words 2 to 4 give its level, type
    // and instance, word 5 the word index.
    if (e[0] == 1)
    {
        int16_t word = 0;
        if (! GetStoredWord (GetModuleBlockId (e[2], e[3], e[4]), e[5], &word))
            return;
        value = word;
    }
    else if (e[0] == 2)
    {
        // 2 is a connection, whose amount is the value: words 2 to 4 name the source block, 9 to
        // 11 the destination, 12 the output and 13 the input.
        const int source = GetModuleBlockId (e[2], e[3], e[4]);
        const int destination = GetModuleBlockId (e[9], e[10], e[11]);
        if (source < 0 || destination < 0)
            return;
        const int index = mConnections->IndexOf (source, e[12], 0, destination, e[13]);
        if (index < 0)
            return;
        value = mConnections->GetConnectionAt (index).GetAmount();
    }
    else
        return;
    // The cache holds each slot's entries together, one slot after another. Values are divided by
    // 16256, so 8128 is stored as about 0.5.
    mAssignCache[static_cast<size_t> (kAssignEntriesPerSlot * inSlot + inEntry)] = static_cast<float> (value) * (1.0f / 16256.0f);
}

float VekProgramPreset::GetAssignValue (int inSlot, int inEntry) const
{
    if (inSlot < 0 || inSlot >= kAssignSlotCount || inEntry < 0 || inEntry >= kAssignEntriesPerSlot)
        return 0.0f;
    return mAssignCache[static_cast<size_t> (kAssignEntriesPerSlot * inSlot + inEntry)];
}

int VekProgramPreset::GetAssignPitchKind (int inSlot) const
{
    if (inSlot < 0 || inSlot >= kAssignSlotCount)
        return 0;
    // The first entry sets the kind and later ones can only cancel it, when they are in use and
    // not a pitch target. Differing pitch kinds do not cancel: 1 followed by 2 stays 1.
    int kind = PitchKindOf (AssignEntry (inSlot, 0));
    for (int e = 1; e < kAssignEntriesPerSlot; ++e)
    {
        const int16_t* const entry = AssignEntry (inSlot, e);
        if (entry[0] != 0 && PitchKindOf (entry) == 0)
            kind = 0;
    }
    return kind;
}

int VekProgramPreset::WriteAssignPitchReport (int inSlot, juce::OutputStream* outStream, bool* outNotPitch,
                                              int* outRangeCount, bool inVerbose) const
{
    // A slot out of range returns before either output is written, so callers must set them
    // beforehand.
    if (inSlot < 0 || inSlot >= kAssignSlotCount)
        return 0;
    if (outNotPitch != nullptr)
        *outNotPitch = GetAssignPitchKind (inSlot) == 0;
    int ranges = 0, pitches = 0;
    for (int i = 0; i < kAssignEntriesPerSlot; ++i)
    {
        const int16_t* const e = AssignEntry (inSlot, i);
        if (e[0] != 1)
            continue;
        const bool oscillator = e[3] == kModuleTypeId_OSCILLATOR && e[5] == 10;
        const bool sampleOsc = e[3] == kModuleTypeId_SAMPLE_OSCILLATOR && e[5] == 7;
        if (! oscillator && ! sampleOsc)
            continue;
        const bool range = e[7] != 0 && e[8] != kRawParameterMax;
        ranges += range ? 1 : 0;
        // Only the text depends on inVerbose and the stream; both counts come out the same without
        // them.
        if (inVerbose && outStream != nullptr)
        {
            juce::String line = oscillator ? juce::String ("\t\tPitch Oscill Coarse ") + (inSlot == 0 ? "P0 " : " ")
                                                 + (i == 0 ? "sP0 " : " ")
                                           : juce::String ("\t\tPitch Sample Osc") + (inSlot == 0 ? "P0 " : "")
                                                 + (i == 0 ? "sP0 " : "");
            line << (range ? " -> Pitch Range: " : " ") << static_cast<int> (e[7]) << "-" << static_cast<int> (e[8])
                 << (range && inSlot != 0 ? "Range not default on pitch not in param 0" : "") << "\n";
            outStream->writeString (line);
        }
        ++pitches;
    }
    if (inVerbose && outStream != nullptr)
        outStream->writeString (juce::String ("\t\t---- Number of pitches: ") + juce::String (pitches) + "\n");
    if (outRangeCount != nullptr)
        *outRangeCount = ranges;
    return pitches;
}

} // namespace CORVANE_ZELKO_NUVO
