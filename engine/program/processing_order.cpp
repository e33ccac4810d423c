/*
 * Turns a connection list into the order in which blocks are processed, and separately into a
 * lookup by destination. One filing pass puts each block it places in a list by role and notes
 * which output pins are in use; the build then walks those lists in turn and hands out consecutive
 * positions. The fit check runs the same filing pass and keeps just the overflow flag, so it
 * agrees with what a build of that list returns. No state lives here between calls: the remap is
 * worked out from the positions held in the order that is being replaced.
 */
#include "engine/program/processing_order.h"

#include "core/block_map.h"
#include "engine/program/connection.h"
#include "core/module_type_registry.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr int kConnectableBlockCount = kLastConnectableBlock + 1;

// Each pass clears the lowest set bit, so the loop runs once per set bit: 1011 in binary takes
// three passes and gives 3.
int CountBits(uint32_t inWord)
{
    int count = 0;
    for (; inWord != 0; inWord &= inWord - 1)
        ++count;
    return count;
}

// The blocks a list names, filed the way the order places them.
struct OrderLists
{
    // -1 means no Keyboard was named; 0 can't serve for that, because it is a valid block index.
    int keyboard = -1;
    uint8_t envelopes[kMaxOrderedEnvelopes] = {};
    int envelopeCount = 0;
    uint8_t vcas[kMaxOrderedVcas] = {};
    int vcaCount = 0;
    uint8_t others[kMaxOrderedOtherVoiceBlocks] = {};
    int otherCount = 0;
    uint8_t programs[kMaxOrderedProgramBlocks] = {};
    int programCount = 0;
    int voiceDestinations = 0;
    int programDestinations = 0;
    uint8_t vcaMask = 0;
    // One bit per output pin, so a pin that feeds several connections still counts as one used
    // output.
    uint16_t audioMask[kConnectableBlockCount] = {};
    uint16_t controlMask[kConnectableBlockCount] = {};
    bool overflow = false;

    int Total() const
    {
        return (keyboard >= 0 ? 1 : 0) + envelopeCount + vcaCount + otherCount + programCount;
    }

    // Appends inBlock to a list of fixed capacity, within the order's room.
    bool Append(uint8_t* ioList, int& ioCount, int inCapacity, int inBlock)
    {
        // Both limits are needed: the list capacities plus the Keyboard add up to 1 + 6 + 2 + 20 +
        // 14 = 43, while the order has room for 36. A refused block sets overflow, which stays set
        // for the rest of the pass.
        if (ioCount >= inCapacity || Total() >= kMaxOrderedBlocks)
        {
            overflow = true;
            return false;
        }
        ioList[ioCount++] = static_cast<uint8_t>(inBlock);
        return true;
    }
};

// Files each block at most once, at its first mention, so list order decides the order within each
// group. Destinations matter here just for the level counts and for amplifiers; other blocks get a
// place by being a source.
void FileBlocks(const Connection* inEntries, int inCount, OrderLists& outLists)
{
    bool seen[kConnectableBlockCount] = {};
    if (inEntries == nullptr || inCount <= 0)
        return;
    if (inCount > kMaxConnections)
        inCount = kMaxConnections;
    for (int i = 0; i < inCount; ++i)
    {
        const Connection& entry = inEntries[i];
        const int destination = entry.GetDestinationBlock();
        // These two count connections, not blocks: three connections into one voice block add 3.
        const int destinationLevel = GetModuleBlockLevel(destination);
        if (destinationLevel == kModuleLevel_VOICE)
            ++outLists.voiceDestinations;
        else if (destinationLevel == kModuleLevel_PROGRAM)
            ++outLists.programDestinations;

        // An amplifier is processed even when it is only ever a destination.
        if (GetModuleBlockType(destination) == kModuleTypeId_VCA && !seen[destination])
        {
            // Set before the source half of the loop runs, so an amplifier filed here isn't filed
            // again among the other voice blocks when it later appears as a source.
            seen[destination] = true;
            if (destination <= kLastVoiceBlock
                && outLists.Append(outLists.vcas, outLists.vcaCount, kMaxOrderedVcas, destination))
            {
                const int bit = destination - kFirstVcaBlock;
                if (bit >= 0 && bit < 8)
                    outLists.vcaMask = static_cast<uint8_t>(outLists.vcaMask | (1u << bit));
            }
        }

        const int source = entry.GetSourceBlock();
        const int sourcePin = entry.GetSourcePin();
        const int sourceType = GetModuleBlockType(source);
        // The pin masks are updated before the check for an already filed source, since a later
        // entry may use another pin of the same block. A negative kind goes into neither mask.
        const int kind = GetModuleOutputPinKind(sourceType, sourcePin);
        if (kind == kPinKind_AUDIO || kind == kPinKind_SYNC)
            outLists.audioMask[source] = static_cast<uint16_t>(outLists.audioMask[source] | (1u << sourcePin));
        else if (kind >= 0)
            outLists.controlMask[source] = static_cast<uint16_t>(outLists.controlMask[source] | (1u << sourcePin));

        if (seen[source])
            continue;
        seen[source] = true;
        if (source <= kLastVoiceBlock)
        {
            // The Keyboard place holds one block; a second block of that type falls through to the
            // other voice blocks.
            if (sourceType == kModuleTypeId_KEYBOARD && outLists.keyboard < 0)
            {
                if (outLists.Total() < kMaxOrderedBlocks)
                    outLists.keyboard = source;
                else
                    outLists.overflow = true;
            }
            else if (sourceType == kModuleTypeId_ENVELOPE)
                outLists.Append(outLists.envelopes, outLists.envelopeCount, kMaxOrderedEnvelopes, source);
            else
                outLists.Append(outLists.others, outLists.otherCount, kMaxOrderedOtherVoiceBlocks, source);
        }
        else
        {
            outLists.Append(outLists.programs, outLists.programCount, kMaxOrderedProgramBlocks, source);
        }
    }
}

void CountGroup(int32_t* ioGroups, int inBlock)
{
    // The range check keeps a type whose group lies outside the table from indexing past the
    // counters.
    const int group = GetModuleProcessGroup(GetModuleBlockType(inBlock));
    if (group >= 0 && group < kModuleProcessGroupCount)
        ++ioGroups[group];
}

// Walks the blocks in order position by position.
template <typename Visit>
void VisitInOrder(const OrderLists& inLists, Visit inVisit)
{
    // Positions run without gaps and voice blocks come first, so the first program block sits at
    // the voice block count. With a Keyboard, two Envelopes and one Vca, the voice blocks take 0
    // to 3 and program blocks start at 4.
    int position = 0;
    if (inLists.keyboard >= 0)
        inVisit(inLists.keyboard, position++, true);
    for (int i = 0; i < inLists.envelopeCount; ++i)
        inVisit(inLists.envelopes[i], position++, true);
    for (int i = 0; i < inLists.vcaCount; ++i)
        inVisit(inLists.vcas[i], position++, true);
    for (int i = 0; i < inLists.otherCount; ++i)
        inVisit(inLists.others[i], position++, true);
    for (int i = 0; i < inLists.programCount; ++i)
        inVisit(inLists.programs[i], position++, false);
}

} // namespace

bool BuildProcessOrder(const Connection* inEntries, int inCount, int inMode, ProcessOrder& ioOrder,
                       OrderRemapTable* outRemap)
{
    // These must be copied before the reset below wipes ioOrder. The remap has meaning only if
    // ioOrder came from an earlier build, because a default ProcessOrder holds position 0 for
    // every block instead of kNotOrdered.
    const uint8_t previousVoiceCount = ioOrder.mVoiceBlockCount;
    uint8_t oldPosition[kOrderPositionTableSize];
    std::memcpy(oldPosition, ioOrder.mPosition, sizeof(oldPosition));

    ProcessOrder& order = ioOrder;
    order = ProcessOrder();
    order.mPreviousVoiceBlockCount = previousVoiceCount;
    // The reset leaves zeros, which would read as position 0, so blocks that get no place need the
    // marker written explicitly.
    std::memset(order.mPosition, kNotOrdered, sizeof(order.mPosition));

    OrderLists lists;
    FileBlocks(inEntries, inCount, lists);

    VisitInOrder(lists, [&](int inBlock, int inPosition, bool inVoiceLevel) {
        order.mOrder[inPosition] = static_cast<uint8_t>(inBlock);
        order.mPosition[inBlock] = static_cast<uint8_t>(inPosition);
        CountGroup(inVoiceLevel ? order.mVoiceBlocksPerGroup : order.mProgramBlocksPerGroup, inBlock);
    });

    order.mKeyboardCount = lists.keyboard >= 0 ? 1 : 0;
    order.mEnvelopeCount = static_cast<uint8_t>(lists.envelopeCount);
    order.mVcaCount = static_cast<uint8_t>(lists.vcaCount);
    order.mVcaMask = lists.vcaMask;
    order.mVoiceBlockCount =
        static_cast<uint8_t>(order.mKeyboardCount + lists.envelopeCount + lists.vcaCount + lists.otherCount);
    order.mProgramBlockCount = static_cast<uint8_t>(lists.programCount);

    int voiceAudio = 0, voiceControl = 0, programAudio = 0, programControl = 0;
    for (int block = 0; block < kConnectableBlockCount; ++block)
    {
        if (block <= kLastVoiceBlock)
        {
            voiceAudio += CountBits(lists.audioMask[block]);
            voiceControl += CountBits(lists.controlMask[block]);
        }
        else
        {
            programAudio += CountBits(lists.audioMask[block]);
            programControl += CountBits(lists.controlMask[block]);
        }
    }
    // Added on top of the pins found in the masks: two filed Vcas raise the program audio count by
    // 4.
    if (inMode == 1)
        programAudio += 2 * lists.vcaCount;
    order.mVoiceAudioOutputsUsed = static_cast<uint16_t>(voiceAudio);
    order.mVoiceControlOutputsUsed = static_cast<uint16_t>(voiceControl);
    order.mProgramAudioOutputsUsed = static_cast<uint16_t>(programAudio);
    order.mProgramControlOutputsUsed = static_cast<uint16_t>(programControl);

    if (outRemap != nullptr)
    {
        std::memset(outRemap->mNewPosition, kNotOrdered, sizeof(outRemap->mNewPosition));
        // The same lists give the same positions as the first walk. A block that moved from
        // position 5 to 3 sets entry 5 to 3; a newly added block has no old position and writes
        // nothing, and the entry of a dropped block keeps kNotOrdered.
        VisitInOrder(lists, [&](int inBlock, int inPosition, bool) {
            const uint8_t old = oldPosition[inBlock];
            if (old != kNotOrdered)
                outRemap->mNewPosition[old] = static_cast<uint8_t>(inPosition);
        });
    }

    order.mOrderedCount = static_cast<uint8_t>(order.mVoiceBlockCount + order.mProgramBlockCount);
    order.mVoiceDestinationCount = static_cast<uint8_t>(lists.voiceDestinations);
    order.mVoiceOrProgramDestinationCount =
        static_cast<uint8_t>(lists.voiceDestinations + lists.programDestinations);
    return !lists.overflow;
}

bool ProcessOrderFits(const Connection* inEntries, int inCount)
{
    // A null or empty list files nothing and therefore fits.
    OrderLists lists;
    FileBlocks(inEntries, inCount, lists);
    return !lists.overflow;
}

void BuildDestinationIndex(const Connection* inEntries, int inCount, DestinationIndex& outIndex)
{
    // Cleared before the early return, so a null or empty list leaves an empty index and not the
    // previous one. Filling by byte works for the marker because the entries are single bytes.
    std::memset(outIndex.mFirstConnection, kNoFirstConnection, sizeof(outIndex.mFirstConnection));
    std::memset(outIndex.mPinConnectionCount, 0, sizeof(outIndex.mPinConnectionCount));
    if (inEntries == nullptr || inCount <= 0)
        return;
    if (inCount > kMaxConnections)
        inCount = kMaxConnections;
    int previous = -1;
    int firstSlot = 0;
    for (int i = 0; i < inCount; ++i)
    {
        const int destination = inEntries[i].GetDestinationBlock();
        // A change of destination starts a new run, so entries of one destination must be
        // adjacent; if a block came back later, its first index would be overwritten. Destinations
        // 20, 20, 27 give first connections 0 for block 20 and 2 for block 27.
        if (destination != previous)
        {
            outIndex.mFirstConnection[destination] = static_cast<uint8_t>(i);
            firstSlot = GetModuleBlockFirstInputSlot(destination);
            previous = destination;
        }
        const int slot = firstSlot + inEntries[i].GetDestinationPin();
        // A negative first slot means there is no place to count this block's pins; its first
        // connection is still recorded.
        if (firstSlot >= 0 && slot < kModuleInputSlotCount)
            ++outIndex.mPinConnectionCount[slot];
    }
}

} // namespace CORVANE_ZELKO_NUVO
