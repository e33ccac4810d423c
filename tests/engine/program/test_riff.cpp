// Chunk writer and readers: layout, growth, round trips and bad input.

#include "engine/program/riff_chunk_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

std::vector<uint8_t> Bytes(const ChunkWriter& inWriter)
{
    return std::vector<uint8_t>(inWriter.GetData(), inWriter.GetData() + inWriter.GetSize());
}

std::vector<uint8_t> Expected(std::initializer_list<int> inBytes)
{
    std::vector<uint8_t> bytes;
    for (int b : inBytes)
        bytes.push_back(static_cast<uint8_t>(b));
    return bytes;
}

const uint32_t kSamplePathList = MakeChunkId("SPth");

} // namespace

TEST(ChunkWriter, PathChunksAreEvenInLength)
{
    ChunkWriter a;
    ASSERT_EQ(a.WritePathChunk("a", true, false), 0);
    EXPECT_EQ(Bytes(a), Expected({'P', 'a', 't', 'h', 4, 0, 0, 0, 1, 0, 'a', 0}));

    ChunkWriter ab;
    ASSERT_EQ(ab.WritePathChunk("ab", false, true), 0);
    EXPECT_EQ(Bytes(ab), Expected({'P', 'a', 't', 'h', 6, 0, 0, 0, 0, 1, 'a', 'b', 0, 0}));

    ChunkWriter empty;
    ASSERT_EQ(empty.WritePathChunk("", false, false), 0);
    EXPECT_EQ(Bytes(empty), Expected({'P', 'a', 't', 'h', 4, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ChunkWriter, ChunkIdIsStoredFirstCharacterFirst)
{
    ChunkWriter writer;
    const uint8_t data[3] = {7, 8, 9};
    ASSERT_EQ(writer.WriteChunk(MakeChunkId("abcd"), 3, data), 0);
    EXPECT_EQ(Bytes(writer), Expected({'a', 'b', 'c', 'd', 3, 0, 0, 0, 7, 8, 9}));
    EXPECT_EQ(MakeChunkId("abcd"), 0x61626364u);
}

TEST(ChunkWriter, ListSizeCountsTypeAndChunks)
{
    ChunkWriter writer;
    uint32_t sizePosition = 0;
    ASSERT_EQ(writer.BeginList(kSamplePathList, &sizePosition), 0);
    EXPECT_EQ(sizePosition, 4u);
    const uint8_t twelve[12] = {};
    ASSERT_EQ(writer.WriteChunk(MakeChunkId("data"), 12, twelve), 0);
    ASSERT_EQ(writer.EndList(sizePosition), 0);
    const std::vector<uint8_t> bytes = Bytes(writer);
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12),
              Expected({'L', 'I', 'S', 'T', 24, 0, 0, 0, 'S', 'P', 't', 'h'}));
    EXPECT_EQ(writer.GetPosition(), 32u);
}

TEST(ChunkWriter, NestedListsAndRefusedEndPositions)
{
    ChunkWriter writer;
    uint32_t outer = 0;
    uint32_t inner = 0;
    ASSERT_EQ(writer.BeginList(MakeChunkId("OUTR"), &outer), 0);
    ASSERT_EQ(writer.BeginList(MakeChunkId("INNR"), &inner), 0);
    ASSERT_EQ(writer.WritePathChunk("x", false, false), 0);
    ASSERT_EQ(writer.EndList(inner), 0);
    ASSERT_EQ(writer.EndList(outer), 0);
    const std::vector<uint8_t> bytes = Bytes(writer);
    EXPECT_EQ(bytes[4], 4 + 12 + 12); // outer: type, inner list header, path chunk
    EXPECT_EQ(bytes[16], 4 + 12);     // inner: type, path chunk

    // A position outside the data, or past the current position, is refused.
    EXPECT_EQ(writer.EndList(writer.GetSize()), -1);
    EXPECT_EQ(writer.EndList(0xFFFFFFFEu), -1);
    EXPECT_EQ(Bytes(writer), bytes);
    EXPECT_EQ(writer.GetPosition(), bytes.size());
}

TEST(ChunkWriter, GrowsKeepingEveryByte)
{
    ChunkWriter writer;
    std::vector<uint8_t> expected;
    for (int i = 0; i < 70000; i += 1000)
    {
        std::vector<uint8_t> data(1000);
        for (size_t k = 0; k < data.size(); ++k)
            data[k] = static_cast<uint8_t>(i / 1000 + k * 7);
        ASSERT_EQ(writer.WriteChunk(MakeChunkId("blok"), 1000, data.data()), 0);
        const uint8_t header[8] = {'b', 'l', 'o', 'k', 0xE8, 0x03, 0, 0};
        expected.insert(expected.end(), header, header + 8);
        expected.insert(expected.end(), data.begin(), data.end());
    }
    EXPECT_GT(writer.GetSize(), 65536u);
    EXPECT_EQ(writer.GetCapacity() % ChunkWriter::kGrowthBytes, 0u);
    EXPECT_EQ(writer.GetCapacity(), 3 * ChunkWriter::kGrowthBytes); // grew twice
    EXPECT_EQ(Bytes(writer), expected);

    writer.Init();
    EXPECT_EQ(writer.GetSize(), 0u);
    EXPECT_EQ(writer.GetCapacity(), ChunkWriter::kInlineBytes);
}

TEST(ChunkReaders, PathListRoundTrip)
{
    const std::vector<std::string> paths = {"", "a", "ab", "Kits/Kick 01.wav", "Samples/\xC3\xA9t\xC3\xA9.wav",
                                            std::string(600, 'p'), std::string(511, 'q'), std::string(512, 'r')};
    ChunkWriter writer;
    uint32_t sizePosition = 0;
    ASSERT_EQ(writer.BeginList(kSamplePathList, &sizePosition), 0);
    for (size_t i = 0; i < paths.size(); ++i)
        ASSERT_EQ(writer.WritePathChunk(paths[i], i % 2 == 0, i % 3 == 0), 0);
    ASSERT_EQ(writer.EndList(sizePosition), 0);

    MemoryChunkInputStream stream(writer.GetData(), writer.GetSize());
    uint32_t listSize = 0;
    ASSERT_EQ(ExpectList(stream, kSamplePathList, &listSize), 0);
    EXPECT_EQ(listSize, writer.GetSize() - 8);
    for (size_t i = 0; i < paths.size(); ++i)
    {
        SCOPED_TRACE(i);
        std::string path;
        bool flag1 = false;
        bool flag2 = false;
        ASSERT_EQ(ReadPathChunk(stream, &path, &flag1, &flag2), 0);
        EXPECT_EQ(path, paths[i]);
        EXPECT_EQ(flag1, i % 2 == 0);
        EXPECT_EQ(flag2, i % 3 == 0);
    }
    EXPECT_EQ(stream.GetPosition(), writer.GetSize());
}

TEST(ChunkReaders, ChunkRoundTripAndMismatches)
{
    ChunkWriter writer;
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(writer.WriteChunk(MakeChunkId("dat1"), 5, data), 0);
    ASSERT_EQ(writer.WriteChunk(MakeChunkId("dat2"), 0, nullptr), 0);

    {
        MemoryChunkInputStream stream(writer.GetData(), writer.GetSize());
        uint8_t buffer[5] = {};
        uint32_t size = sizeof(buffer);
        ASSERT_EQ(ReadChunk(stream, MakeChunkId("dat1"), &size, buffer), 0);
        EXPECT_EQ(size, 5u);
        EXPECT_EQ(buffer[4], 5);
        uint32_t id = 0;
        ASSERT_EQ(ReadChunkHeader(stream, &id, &size), 0);
        EXPECT_EQ(id, MakeChunkId("dat2"));
        EXPECT_EQ(size, 0u);
    }
    {
        // Wrong id, and a buffer too small: refused, nothing copied.
        MemoryChunkInputStream stream(writer.GetData(), writer.GetSize());
        uint8_t buffer[4] = {9, 9, 9, 9};
        uint32_t size = sizeof(buffer);
        EXPECT_EQ(ReadChunk(stream, MakeChunkId("dat2"), &size, buffer), -1);
        MemoryChunkInputStream again(writer.GetData(), writer.GetSize());
        EXPECT_EQ(ReadChunk(again, MakeChunkId("dat1"), &size, buffer), -1);
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(buffer[0], 9);
    }
    {
        MemoryChunkInputStream stream(writer.GetData(), writer.GetSize());
        uint32_t size = 0;
        EXPECT_EQ(ExpectChunk(stream, MakeChunkId("dat1"), &size), 0);
        EXPECT_EQ(size, 5u);
        EXPECT_EQ(stream.GetPosition(), 8u); // data left unread
        uint32_t type = 0;
        MemoryChunkInputStream notList(writer.GetData(), writer.GetSize());
        EXPECT_EQ(ReadListHeader(notList, &type, &size), -1);
    }
}

TEST(ChunkReaders, TruncatedInputIsRefusedAtEveryLength)
{
    ChunkWriter writer;
    uint32_t sizePosition = 0;
    ASSERT_EQ(writer.BeginList(kSamplePathList, &sizePosition), 0);
    ASSERT_EQ(writer.WritePathChunk("Kits/Snare.wav", true, true), 0);
    ASSERT_EQ(writer.EndList(sizePosition), 0);
    const std::vector<uint8_t> whole = Bytes(writer);

    for (size_t length = 0; length < whole.size(); ++length)
    {
        SCOPED_TRACE(length);
        // An exact-size heap copy, so any read past its end would be a real overrun.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + length);
        MemoryChunkInputStream stream(cut.data(), cut.size());
        uint32_t listSize = 0;
        if (ExpectList(stream, kSamplePathList, &listSize) != 0)
        {
            EXPECT_LT(length, 12u);
            continue;
        }
        std::string path = "untouched";
        bool flag1 = false;
        bool flag2 = false;
        EXPECT_EQ(ReadPathChunk(stream, &path, &flag1, &flag2), -1);
        EXPECT_EQ(path, "untouched");
        EXPECT_LE(stream.GetPosition(), cut.size());
    }
}

TEST(ChunkReaders, CorruptSizesAndIdsAreRefused)
{
    // A "Path" chunk whose size claims 4 GB but whose data is 4 bytes.
    const uint8_t huge[] = {'P', 'a', 't', 'h', 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 'a', 0};
    MemoryChunkInputStream hugeStream(huge, sizeof(huge));
    std::string path = "untouched";
    bool flag1 = false;
    bool flag2 = false;
    EXPECT_EQ(ReadPathChunk(hugeStream, &path, &flag1, &flag2), -1);
    EXPECT_EQ(path, "untouched");

    // Sizes below the two flag bytes.
    for (uint8_t size : {0, 1})
    {
        const uint8_t small[] = {'P', 'a', 't', 'h', size, 0, 0, 0, 1, 1};
        MemoryChunkInputStream stream(small, sizeof(small));
        EXPECT_EQ(ReadPathChunk(stream, &path, &flag1, &flag2), -1);
    }

    // Another chunk id where a path is expected.
    const uint8_t other[] = {'P', 'a', 't', 'X', 4, 0, 0, 0, 1, 0, 'a', 0};
    MemoryChunkInputStream otherStream(other, sizeof(other));
    EXPECT_EQ(ReadPathChunk(otherStream, &path, &flag1, &flag2), -1);

    // A list of another type.
    const uint8_t list[] = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'X', 'X', 'X', 'X'};
    MemoryChunkInputStream listStream(list, sizeof(list));
    uint32_t size = 0;
    EXPECT_EQ(ExpectList(listStream, kSamplePathList, &size), -1);

    // A path without its NUL still ends inside the chunk; flags read as any non-zero byte.
    const uint8_t unterminated[] = {'P', 'a', 't', 'h', 4, 0, 0, 0, 7, 0, 'x', 'y'};
    MemoryChunkInputStream unterminatedStream(unterminated, sizeof(unterminated));
    ASSERT_EQ(ReadPathChunk(unterminatedStream, &path, &flag1, &flag2), 0);
    EXPECT_EQ(path, "xy");
    EXPECT_TRUE(flag1);
    EXPECT_FALSE(flag2);
}
