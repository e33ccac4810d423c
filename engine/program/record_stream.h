#pragma once

// Walking a sequence of stored module records (the blocks of a project or a
// program image): each block starts with its BlockHeader, so a reader can
// resolve it to a ModuleBlockId, take it over or skip it.
//
// Walk rules: a block whose size is below its own header (3 words short, 4
// long) ends the walk, as does a header that does not fit before the end;
// unknown blocks are skipped without a word; the walk ends when the position
// reaches the length. A block that claims more bytes than remain is handed
// over with only the bytes that remain.
//
// Thread contract: pure functions over the caller's buffers; any thread
// except the audio thread (images are megabytes).

#include <cstddef>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

// Display name of a block ("Oscillator 3", "Sample 1024", "VekTopSpec");
// "" outside 0..1174.
const char* GetModuleBlockName(int inBlockId);

struct StoredBlock
{
    const uint8_t* bytes = nullptr;
    size_t availableBytes = 0; // of the block, bounded by the image's end
    int blockId = -1;          // -1 when the header resolves to no block
    int type = 0;
    int scope = 0;
    int subIndex = 0;
    int version = 0;
    int sizeWords = 0;
    bool longForm = false;
};

// Called once per walkable block; return false to end the walk there.
using StoredBlockVisitor = bool (*)(const StoredBlock& inBlock, void* inContext);

// Walks the blocks from inStart to inLength; returns the position reached.
// With inAllowLongForm false a long-form header is still walked over by its
// size but reported with blockId -1.
size_t WalkStoredBlocks(const uint8_t* inImage, size_t inStart, size_t inLength, bool inAllowLongForm,
                        StoredBlockVisitor inVisitor, void* inContext);

// Takes a block over into a stored record of the same id: words 0-1 (and,
// for the long form, 2-3) from the block, the stored record's own size word
// kept in the short form (unless inCopySizeWord), then the payload, never past
// inRecordBytes or the block's available bytes. A block of another version
// than the current one goes through UpgradeModuleRecord instead. Returns
// false when nothing could be taken over.
bool TakeStoredBlockOver(const StoredBlock& inBlock, uint8_t* ioRecord, size_t inRecordBytes, bool inCopySizeWord);

} // namespace CORVANE_ZELKO_NUVO
