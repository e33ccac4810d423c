#include "engine/program/riff_chunk_writer.h"

#include <cstdlib>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr uint32_t kPathStackBytes = 512;
constexpr uint32_t kPathReadStep = 512;

void PutLittleEndian32(uint8_t* outBytes, uint32_t inValue)
{
    outBytes[0] = static_cast<uint8_t>(inValue);
    outBytes[1] = static_cast<uint8_t>(inValue >> 8);
    outBytes[2] = static_cast<uint8_t>(inValue >> 16);
    outBytes[3] = static_cast<uint8_t>(inValue >> 24);
}

void PutBigEndian32(uint8_t* outBytes, uint32_t inValue)
{
    outBytes[0] = static_cast<uint8_t>(inValue >> 24);
    outBytes[1] = static_cast<uint8_t>(inValue >> 16);
    outBytes[2] = static_cast<uint8_t>(inValue >> 8);
    outBytes[3] = static_cast<uint8_t>(inValue);
}

uint32_t GetLittleEndian32(const uint8_t* inBytes)
{
    return static_cast<uint32_t>(inBytes[0]) | static_cast<uint32_t>(inBytes[1]) << 8 |
           static_cast<uint32_t>(inBytes[2]) << 16 | static_cast<uint32_t>(inBytes[3]) << 24;
}

uint32_t GetBigEndian32(const uint8_t* inBytes)
{
    return static_cast<uint32_t>(inBytes[0]) << 24 | static_cast<uint32_t>(inBytes[1]) << 16 |
           static_cast<uint32_t>(inBytes[2]) << 8 | static_cast<uint32_t>(inBytes[3]);
}

bool ReadExactly(ChunkInputStreamInterface& inStream, void* outBuffer, uint32_t inCount)
{
    return inCount == 0 || inStream.Read(outBuffer, inCount) == inCount;
}

} // namespace

void ChunkWriter::Init()
{
    Release();
    std::memset(mInline, 0, sizeof(mInline));
}

void ChunkWriter::Release()
{
    if (mData != mInline)
        std::free(mData);
    mData = mInline;
    mCapacity = kInlineBytes;
    mSize = 0;
    mPosition = 0;
}

bool ChunkWriter::Grow(uint64_t inNeeded)
{
    uint64_t capacity = mCapacity;
    while (capacity < inNeeded)
        capacity += kGrowthBytes;
    if (capacity > UINT32_MAX)
        return false;
    uint8_t* grown = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(capacity), 1));
    if (grown == nullptr)
        return false;
    std::memcpy(grown, mData, mSize);
    if (mData != mInline)
        std::free(mData);
    mData = grown;
    mCapacity = static_cast<uint32_t>(capacity);
    return true;
}

bool ChunkWriter::Append(const void* inBytes, uint32_t inCount)
{
    const uint64_t end = static_cast<uint64_t>(mPosition) + inCount;
    if (end > mCapacity && !Grow(end))
        return false;
    if (inCount > 0)
        std::memcpy(mData + mPosition, inBytes, inCount);
    mPosition = static_cast<uint32_t>(end);
    if (mPosition > mSize)
        mSize = mPosition;
    return true;
}

int32_t ChunkWriter::WriteChunk(uint32_t inId, uint32_t inSize, const void* inData)
{
    if (inSize > 0 && inData == nullptr)
        return -1;
    // Both parts or neither: make room for the whole chunk first.
    const uint64_t end = static_cast<uint64_t>(mPosition) + kChunkHeaderBytes + inSize;
    if (end > mCapacity && !Grow(end))
        return -1;
    uint8_t header[kChunkHeaderBytes];
    PutBigEndian32(header, inId);
    PutLittleEndian32(header + 4, inSize);
    if (!Append(header, kChunkHeaderBytes) || !Append(inData, inSize))
        return -1;
    return 0;
}

int32_t ChunkWriter::BeginList(uint32_t inListType, uint32_t* outSizePosition)
{
    uint8_t header[kListHeaderBytes];
    PutBigEndian32(header, kListChunkId);
    PutLittleEndian32(header + 4, 0);
    PutBigEndian32(header + 8, inListType);
    const uint32_t start = mPosition;
    if (!Append(header, kListHeaderBytes))
        return -1;
    *outSizePosition = start + 4;
    return 0;
}

int32_t ChunkWriter::EndList(uint32_t inSizePosition)
{
    const uint32_t end = mPosition;
    const uint64_t placeholderEnd = static_cast<uint64_t>(inSizePosition) + 4;
    if (placeholderEnd > mSize || placeholderEnd > end)
        return -1;
    uint8_t size[4];
    PutLittleEndian32(size, end - inSizePosition - 4);
    mPosition = inSizePosition;
    const bool written = Append(size, 4);
    mPosition = end;
    return written ? 0 : -1;
}

int32_t ChunkWriter::WritePathChunk(const std::string& inUtf8Path, bool inFlag1, bool inFlag2)
{
    // The path ends at its first NUL, as the reader sees it.
    const size_t nul = inUtf8Path.find('\0');
    const size_t n = nul == std::string::npos ? inUtf8Path.size() : nul;
    if (n > UINT32_MAX - kChunkHeaderBytes - 8)
        return -1;
    const uint32_t length = static_cast<uint32_t>(n);

    uint8_t stackBuffer[kPathStackBytes + 4];
    uint8_t* scratch = stackBuffer;
    if (length + 1 >= kPathStackBytes)
    {
        scratch = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length) + 4));
        if (scratch == nullptr)
            return -1;
    }
    std::memset(scratch, 0, static_cast<size_t>(length) + 4);
    scratch[0] = inFlag1 ? 1 : 0;
    scratch[1] = inFlag2 ? 1 : 0;
    std::memcpy(scratch + 2, inUtf8Path.data(), length);

    const uint32_t withNul = length + 1;
    const uint32_t dataSize = 2 + withNul + (withNul & 1);
    const int32_t result = WriteChunk(kPathChunkId, dataSize, scratch);
    if (scratch != stackBuffer)
        std::free(scratch);
    return result;
}

uint32_t MemoryChunkInputStream::Read(void* outBuffer, uint32_t inCount)
{
    const size_t left = mSize - mPosition;
    const size_t count = inCount < left ? inCount : left;
    if (count > 0)
        std::memcpy(outBuffer, mData + mPosition, count);
    mPosition += count;
    return static_cast<uint32_t>(count);
}

int32_t ReadChunkHeader(ChunkInputStreamInterface& inStream, uint32_t* outId, uint32_t* outSize)
{
    uint8_t header[kChunkHeaderBytes];
    if (!ReadExactly(inStream, header, kChunkHeaderBytes))
        return -1;
    *outId = GetBigEndian32(header);
    *outSize = GetLittleEndian32(header + 4);
    return 0;
}

int32_t ReadChunk(ChunkInputStreamInterface& inStream, uint32_t inExpectedId, uint32_t* ioSize, void* outBuffer)
{
    uint32_t id = 0;
    uint32_t size = 0;
    if (ReadChunkHeader(inStream, &id, &size) != 0 || id != inExpectedId || size > *ioSize)
        return -1;
    if (size > 0 && (outBuffer == nullptr || !ReadExactly(inStream, outBuffer, size)))
        return -1;
    *ioSize = size;
    return 0;
}

int32_t ExpectChunk(ChunkInputStreamInterface& inStream, uint32_t inExpectedId, uint32_t* outSize)
{
    uint32_t id = 0;
    uint32_t size = 0;
    if (ReadChunkHeader(inStream, &id, &size) != 0 || id != inExpectedId)
        return -1;
    *outSize = size;
    return 0;
}

int32_t ReadListHeader(ChunkInputStreamInterface& inStream, uint32_t* outListType, uint32_t* outSize)
{
    uint8_t header[kListHeaderBytes];
    if (!ReadExactly(inStream, header, kListHeaderBytes) || GetBigEndian32(header) != kListChunkId)
        return -1;
    *outSize = GetLittleEndian32(header + 4);
    *outListType = GetBigEndian32(header + 8);
    return 0;
}

int32_t ExpectList(ChunkInputStreamInterface& inStream, uint32_t inExpectedType, uint32_t* outSize)
{
    uint32_t type = 0;
    uint32_t size = 0;
    if (ReadListHeader(inStream, &type, &size) != 0 || type != inExpectedType)
        return -1;
    *outSize = size;
    return 0;
}

int32_t ReadPathChunk(ChunkInputStreamInterface& inStream, std::string* outUtf8Path, bool* outFlag1, bool* outFlag2)
{
    uint32_t size = 0;
    if (ExpectChunk(inStream, kPathChunkId, &size) != 0 || size < 2)
        return -1;
    uint8_t flags[2];
    if (!ReadExactly(inStream, flags, 2))
        return -1;

    // Read in steps, so a corrupt size costs no more memory than the stream
    // really holds.
    std::string text;
    uint32_t left = size - 2;
    char step[kPathReadStep];
    while (left > 0)
    {
        const uint32_t count = left < kPathReadStep ? left : kPathReadStep;
        if (!ReadExactly(inStream, step, count))
            return -1;
        text.append(step, count);
        left -= count;
    }
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);

    *outUtf8Path = text;
    *outFlag1 = flags[0] != 0;
    *outFlag2 = flags[1] != 0;
    return 0;
}

} // namespace CORVANE_ZELKO_NUVO
