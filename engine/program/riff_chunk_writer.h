#pragma once

// RIFF-style chunk streams: an in-memory writer of chunks, lists and "Path"
// chunks, and readers of the same layout from an input stream.
//
// Chunk: 4-byte id (first character first), 4-byte little-endian data size,
// then the data. List: "LIST", a little-endian size counting the 4 type bytes
// and everything up to the end of the list's last chunk, the 4-byte type, then
// the chunks. "Path" data: flag byte 1, flag byte 2, the UTF-8 path with its
// NUL, and one zero pad byte when the UTF-8 part is odd in length.
//
// Thread contract: message thread; a writer or a stream is used by one thread
// at a time.

#include <cstddef>
#include <cstdint>
#include <string>

namespace CORVANE_ZELKO_NUVO
{

// The id of four characters as a 32-bit number, first character in the top byte.
constexpr uint32_t MakeChunkId(const char (&inId)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(inId[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(inId[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(inId[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(inId[3]));
}

constexpr uint32_t kListChunkId = MakeChunkId("LIST");
constexpr uint32_t kPathChunkId = MakeChunkId("Path");
constexpr uint32_t kChunkHeaderBytes = 8;
constexpr uint32_t kListHeaderBytes = 12;

class ChunkWriter
{
public:
    static constexpr uint32_t kInlineBytes = 32768;
    static constexpr uint32_t kGrowthBytes = 32768;

    ChunkWriter() : mData(mInline), mCapacity(kInlineBytes), mSize(0), mPosition(0) { Init(); }
    ~ChunkWriter() { Release(); }
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Back to the cleared inline area, empty (frees a grown buffer first).
    void Init();
    // Frees the data when the writer has grown beyond the inline area.
    void Release();

    // Copies the bytes at the position, growing by 32768-byte steps; false
    // with nothing written when memory cannot be obtained.
    bool Append(const void* inBytes, uint32_t inCount);

    // Each returns 0, or -1 when memory cannot be obtained.
    int32_t WriteChunk(uint32_t inId, uint32_t inSize, const void* inData);
    // Writes "LIST", a zero size placeholder and the type; the out value is
    // the placeholder's position, to hand to EndList.
    int32_t BeginList(uint32_t inListType, uint32_t* outSizePosition);
    // Fills the placeholder with the list's size and returns to the end;
    // -1 with nothing written for a position that is not a placeholder
    // inside the written data.
    int32_t EndList(uint32_t inSizePosition);
    int32_t WritePathChunk(const std::string& inUtf8Path, bool inFlag1, bool inFlag2);

    const uint8_t* GetData() const { return mData; }
    uint32_t GetSize() const { return mSize; }
    uint32_t GetPosition() const { return mPosition; }
    uint32_t GetCapacity() const { return mCapacity; }

private:
    bool Grow(uint64_t inNeeded);

    uint8_t* mData;
    uint32_t mCapacity;
    uint32_t mSize;
    uint32_t mPosition;
    uint8_t mInline[kInlineBytes];
};

// The input stream the readers take: Read returns the bytes it could read.
class ChunkInputStreamInterface
{
public:
    virtual ~ChunkInputStreamInterface() = default;
    virtual uint32_t Read(void* outBuffer, uint32_t inCount) = 0;
};

// A stream over bytes in memory (not owned).
class MemoryChunkInputStream : public ChunkInputStreamInterface
{
public:
    MemoryChunkInputStream(const void* inData, size_t inSize)
        : mData(static_cast<const uint8_t*>(inData)), mSize(inSize), mPosition(0)
    {
    }

    uint32_t Read(void* outBuffer, uint32_t inCount) override;
    size_t GetPosition() const { return mPosition; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPosition;
};

// Every reader returns 0, or -1 on a short read or a mismatch, leaving the
// stream where the failure happened and the outputs untouched.
int32_t ReadChunkHeader(ChunkInputStreamInterface& inStream, uint32_t* outId, uint32_t* outSize);
// ioSize: the buffer's capacity in, the chunk's data size out.
int32_t ReadChunk(ChunkInputStreamInterface& inStream, uint32_t inExpectedId, uint32_t* ioSize, void* outBuffer);
// Reads the header only; the data is left unread.
int32_t ExpectChunk(ChunkInputStreamInterface& inStream, uint32_t inExpectedId, uint32_t* outSize);
int32_t ReadListHeader(ChunkInputStreamInterface& inStream, uint32_t* outListType, uint32_t* outSize);
int32_t ExpectList(ChunkInputStreamInterface& inStream, uint32_t inExpectedType, uint32_t* outSize);
// Any non-zero flag byte reads as true; the path ends at its NUL.
int32_t ReadPathChunk(ChunkInputStreamInterface& inStream, std::string* outUtf8Path, bool* outFlag1, bool* outFlag2);

} // namespace CORVANE_ZELKO_NUVO
