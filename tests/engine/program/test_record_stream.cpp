/*
 * Checks how record headers are decoded, how block ids map to names, and how a byte image of
 * stored records is walked. Put builds the images word by word, and Record is the callback that
 * copies what the walk reports into a Seen handed over as the void context. The last test also
 * catches a walked block and copies its body into a record too small to hold it.
 */
#include "engine/program/block_header.h"
#include "engine/program/record_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace {

// Stores the low 16 bits of each int, low byte first on any host: 0 | 3 << 8 becomes the bytes 00
// 03.
void Put (std::vector<uint8_t>& ioBytes, std::initializer_list<int> inWords)
{
    for (int w : inWords)
    {
        ioBytes.push_back (static_cast<uint8_t> (w & 0xFF));
        ioBytes.push_back (static_cast<uint8_t> ((w >> 8) & 0xFF));
    }
}

struct Seen
{
    std::vector<int> ids;
    std::vector<size_t> available;
};

bool Record (const StoredBlock& inBlock, void* inContext)
{
    auto& seen = *static_cast<Seen*> (inContext);
    seen.ids.push_back (inBlock.blockId);
    seen.available.push_back (inBlock.availableBytes);
    return true;
}

} // namespace

TEST (RecordStream, HeaderAccessors)
{
    // Long-form Sample block of 52 bytes: level 1, version 1, in use.
    uint16_t sample[4] = { static_cast<uint16_t> (1 | 1 << 8 | 0x8000), static_cast<uint16_t> (100 | 0x8000), 1023, 52 };
    EXPECT_EQ (BlockHeader::GetForm (sample), 2);
    EXPECT_EQ (BlockHeader::GetHeaderSize (sample), 8);
    EXPECT_EQ (BlockHeader::GetType (sample), 100);
    EXPECT_EQ (BlockHeader::GetSubIndex (sample), 1023);
    // The long form holds its size in bytes, so 52 reads as 26 words; the short form below holds
    // words directly.
    EXPECT_EQ (BlockHeader::GetSizeWords (sample), 26);
    EXPECT_EQ (BlockHeader::GetWord3 (sample), 0);
    EXPECT_TRUE (BlockHeader::IsInUse (sample));

    // Short-form Keyboard block of 80 bytes.
    uint16_t keyboard[4] = { static_cast<uint16_t> (0 | 5 << 8), static_cast<uint16_t> (0 | 2 << 8), 40, 1 };
    EXPECT_EQ (BlockHeader::GetForm (keyboard), 1);
    EXPECT_EQ (BlockHeader::GetVersion (keyboard), 5);
    EXPECT_EQ (BlockHeader::GetSizeWords (keyboard), 40);
    EXPECT_TRUE (BlockHeader::IsInUse (keyboard));
    // 0 and 1 in the fourth word both count as in use; 0xFFFF, read as -1, does not.
    keyboard[3] = 0;
    EXPECT_TRUE (BlockHeader::IsInUse (keyboard));
    keyboard[3] = 0xFFFF;
    EXPECT_FALSE (BlockHeader::IsInUse (keyboard));
    EXPECT_EQ (BlockHeader::GetWord3 (keyboard), -1);
}

TEST (RecordStream, BlockNames)
{
    EXPECT_STREQ (GetModuleBlockName (0), "Keyboard");
    EXPECT_STREQ (GetModuleBlockName (1), "Oscillator 1");
    EXPECT_STREQ (GetModuleBlockName (9), "Oscillator 9");
    EXPECT_STREQ (GetModuleBlockName (21), "Vca 2");
    EXPECT_STREQ (GetModuleBlockName (49), "Effect 1");
    EXPECT_STREQ (GetModuleBlockName (1079), "Sample 1024");
    EXPECT_STREQ (GetModuleBlockName (1152), "SampleInstrument");
    EXPECT_STREQ (GetModuleBlockName (1167), "Effect 4");
    EXPECT_STREQ (GetModuleBlockName (1170), "FakeDestination");
    EXPECT_STREQ (GetModuleBlockName (1172), "StereoFilter");
    EXPECT_STREQ (GetModuleBlockName (1173), "VekTopSpec");
    EXPECT_STREQ (GetModuleBlockName (1175), "");
    EXPECT_STREQ (GetModuleBlockName (-1), "");
}

TEST (RecordStream, WalkSkipsUnknownStopsOnShortSizeAndBoundsTheLast)
{
    std::vector<uint8_t> image;
    Put (image, { 0 | 3 << 8, 8 | 3 << 8, 4, 7 });  // Oscillator sub-index 8 = block 9
    Put (image, { 0 | 3 << 8, 9 | 3 << 8, 4, 7 });  // sub-index 9: no such block, skipped
    Put (image, { 0 | 5 << 8, 0 | 2 << 8, 40 });    // Keyboard claiming 80 bytes, only 6 here
    Seen seen;
    // The unknown block still reaches the callback, with id -1, hence three ids. The first two
    // records take 16 of the 22 bytes, which leaves 6 for the last.
    const size_t end = WalkStoredBlocks (image.data(), 0, image.size(), true, Record, &seen);
    ASSERT_EQ (seen.ids.size(), 3u);
    EXPECT_EQ (seen.ids[0], 9);
    EXPECT_EQ (seen.ids[1], -1);
    EXPECT_EQ (seen.ids[2], 0);
    EXPECT_EQ (seen.available[2], 6u);
    EXPECT_GE (end, image.size());

    std::vector<uint8_t> broken;
    Put (broken, { 0 | 3 << 8, 0 | 3 << 8, 4, 7 });
    Put (broken, { 0 | 3 << 8, 1 | 3 << 8, 2 });  // size below the header: the walk ends
    Put (broken, { 0 | 3 << 8, 2 | 3 << 8, 4, 7 });
    Seen stopped;
    // The second record starts at byte 8 and claims 2 words, less than its 3 header words, so the
    // walk returns 8 and the third is not reported.
    EXPECT_EQ (WalkStoredBlocks (broken.data(), 0, broken.size(), true, Record, &stopped), 8u);
    EXPECT_EQ (stopped.ids.size(), 1u);
}

TEST (RecordStream, TakeOverTruncatesOversizeAndKeepsTheSizeWord)
{
    std::vector<uint8_t> image;
    Put (image, { 1 | 1 << 8, 0 | 45 << 8, 8, 11, 12, 13, 14, 15 }); // ProgramHeader v1 claiming 8 words
    StoredBlock block;
    WalkStoredBlocks (image.data(), 0, image.size(), true,
                      [] (const StoredBlock& b, void* c) { *static_cast<StoredBlock*> (c) = b; return true; }, &block);
    ASSERT_EQ (block.blockId, 47);
    uint16_t record[6] = { 0, 0, 6, 0, 0, 0xBEEF };
    // 10 bytes are five words, three of header and two of body, so 11 and 12 fit and 13 to 15 are
    // dropped.
    ASSERT_TRUE (TakeStoredBlockOver (block, reinterpret_cast<uint8_t*> (record), 10, false));
    EXPECT_EQ (record[2], 6);   // own size kept
    EXPECT_EQ (record[3], 11);
    EXPECT_EQ (record[4], 12);
    EXPECT_EQ (record[5], 0xBEEF); // never past the record
}
