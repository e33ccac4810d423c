#include "engine/program/record_stream.h"

#include "engine/program/block_header.h"
#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "engine/program/record_upgrade.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr int kShortHeaderWords = 3;
constexpr int kLongHeaderWords = 4;

struct BlockNames
{
    std::array<std::string, kModuleBlockCount> names;

    BlockNames()
    {
        for (int block = 0; block < kModuleBlockCount; ++block)
        {
            const int type = GetModuleBlockType(block);
            const int level = GetModuleBlockLevel(block);
            const char* typeName = GetModuleTypeName(type);
            // A type with several blocks in its level is numbered from 1.
            const bool several = GetModuleBlockId(level, type, 1) >= 0;
            // The instance byte wraps for the 1024 samples: count from the first block.
            const int number = block - GetModuleBlockId(level, type, 0) + 1;
            names[block] = several ? std::string(typeName) + " " + std::to_string(number) : std::string(typeName);
        }
    }
};

const BlockNames& Names()
{
    static const BlockNames names;
    return names;
}

} // namespace

const char* GetModuleBlockName(int inBlockId)
{
    if (inBlockId < 0 || inBlockId >= kModuleBlockCount)
        return "";
    return Names().names[static_cast<size_t>(inBlockId)].c_str();
}

size_t WalkStoredBlocks(const uint8_t* inImage, size_t inStart, size_t inLength, bool inAllowLongForm,
                        StoredBlockVisitor inVisitor, void* inContext)
{
    size_t position = inStart;
    while (inImage != nullptr && position < inLength)
    {
        const size_t left = inLength - position;
        const uint8_t* block = inImage + position;
        if (left < static_cast<size_t>(BlockHeader::kShortFormBytes))
            break;
        const bool longForm = BlockHeader::GetForm(block) == 2;
        if (longForm && left < static_cast<size_t>(BlockHeader::kLongFormBytes))
            break;
        const int sizeWords = BlockHeader::GetSizeWords(block);
        if (sizeWords < (longForm ? kLongHeaderWords : kShortHeaderWords))
            break;
        const size_t blockBytes = static_cast<size_t>(longForm ? BlockHeader::GetBlockBytes(block) : 2 * sizeWords);
        if (blockBytes < static_cast<size_t>(BlockHeader::GetHeaderSize(block)))
            break;

        StoredBlock stored;
        stored.bytes = block;
        stored.availableBytes = std::min(blockBytes, left);
        stored.type = BlockHeader::GetType(block);
        stored.scope = BlockHeader::GetScope(block);
        stored.subIndex = BlockHeader::GetSubIndex(block);
        stored.version = BlockHeader::GetVersion(block);
        stored.sizeWords = sizeWords;
        stored.longForm = longForm;
        stored.blockId = (longForm && !inAllowLongForm)
                             ? kNoModuleBlock
                             : GetModuleBlockId(stored.scope, stored.type, stored.subIndex);
        if (!inVisitor(stored, inContext))
            break;
        position += blockBytes;
    }
    return position;
}

bool TakeStoredBlockOver(const StoredBlock& inBlock, uint8_t* ioRecord, size_t inRecordBytes, bool inCopySizeWord)
{
    if (ioRecord == nullptr || inBlock.bytes == nullptr || inBlock.blockId < 0)
        return false;
    const int current = GetModuleRecordVersion(inBlock.type);
    if (current == kNoRecordVersion)
        return false;
    if (inBlock.version != current)
        return UpgradeModuleRecord(inBlock.type, inBlock.scope, inBlock.subIndex, inBlock.version, current,
                                   inBlock.bytes, inBlock.availableBytes, ioRecord, inRecordBytes);

    const size_t headerBytes = inBlock.longForm ? BlockHeader::kLongFormBytes : BlockHeader::kShortFormBytes;
    const size_t claimed = 2 * static_cast<size_t>(inBlock.sizeWords);
    // Never past the record, the block, or the bytes the image holds.
    const size_t copyBytes = std::min({claimed, inBlock.availableBytes, inRecordBytes});
    if (copyBytes < 4)
        return false;
    std::memcpy(ioRecord, inBlock.bytes, 4); // words 0 and 1
    if (inBlock.longForm)
    {
        if (copyBytes >= headerBytes)
            std::memcpy(ioRecord + 4, inBlock.bytes + 4, 4);
    }
    else if (inCopySizeWord && copyBytes >= headerBytes)
    {
        std::memcpy(ioRecord + 4, inBlock.bytes + 4, 2);
    }
    if (copyBytes > headerBytes)
        std::memcpy(ioRecord + headerBytes, inBlock.bytes + headerBytes, copyBytes - headerBytes);
    return true;
}

} // namespace CORVANE_ZELKO_NUVO
