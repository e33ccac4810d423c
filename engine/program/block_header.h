#pragma once

// Header that starts every stored module record.
//
// Short form (6 bytes, bit 15 of word 0 clear): word 0 = level | version << 8,
// word 1 = instance | type << 8, word 2 = record size in words, header
// included. Long form (8 bytes, bit 15 of word 0 set): word 0 as above,
// word 1 = type (bits 0-14) with the in-use mark in bit 15, word 2 = the
// instance, word 3 = the body size in bytes.
//
// Thread contract: plain value type; any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

struct BlockHeader
{
    static constexpr int kShortFormBytes = 6;
    static constexpr int kLongFormBytes = 8;
    static constexpr uint16_t kLongFormFlag = 0x8000;
    static constexpr uint16_t kInUseMark = 0x8000;

    uint16_t words[4] = {0, 0, 0, 0};

    // Reads a header from stored bytes; false when fewer bytes are available
    // than the header's own form needs.
    static bool Read(const void* inRecord, size_t inAvailableBytes, BlockHeader* outHeader)
    {
        if (inRecord == nullptr || inAvailableBytes < kShortFormBytes)
            return false;
        BlockHeader header;
        std::memcpy(header.words, inRecord, kShortFormBytes);
        if (header.IsLongForm())
        {
            if (inAvailableBytes < kLongFormBytes)
                return false;
            std::memcpy(header.words, inRecord, kLongFormBytes);
        }
        *outHeader = header;
        return true;
    }

    static BlockHeader MakeShort(int inLevel, int inVersion, int inInstance, int inTypeId, int inSizeWords)
    {
        BlockHeader header;
        header.words[0] = static_cast<uint16_t>((inLevel & 0xFF) | (inVersion & 0x7F) << 8);
        header.words[1] = static_cast<uint16_t>((inInstance & 0xFF) | (inTypeId & 0xFF) << 8);
        header.words[2] = static_cast<uint16_t>(inSizeWords);
        return header;
    }

    static BlockHeader MakeLong(int inLevel, int inVersion, int inInstance, int inTypeField, int inBodyBytes)
    {
        BlockHeader header;
        header.words[0] = static_cast<uint16_t>((inLevel & 0xFF) | (inVersion & 0x7F) << 8 | kLongFormFlag);
        header.words[1] = static_cast<uint16_t>(inTypeField);
        header.words[2] = static_cast<uint16_t>(inInstance);
        header.words[3] = static_cast<uint16_t>(inBodyBytes);
        return header;
    }

    // Writes the header's own form (6 or 8 bytes).
    void Write(void* outRecord) const { std::memcpy(outRecord, words, GetHeaderBytes()); }

    bool IsLongForm() const { return (words[0] & kLongFormFlag) != 0; }
    int GetHeaderBytes() const { return IsLongForm() ? kLongFormBytes : kShortFormBytes; }
    int GetLevel() const { return words[0] & 0xFF; }
    int GetVersion() const { return (words[0] >> 8) & 0x7F; }
    int GetInstance() const { return IsLongForm() ? words[2] : (words[1] & 0xFF); }
    // The whole type field: a byte in the short form, 15 bits in the long.
    int GetTypeField() const { return IsLongForm() ? (words[1] & 0x7FFF) : (words[1] >> 8); }
    int GetModuleTypeId() const { return GetTypeField() & 0x7F; }
    bool IsInUse() const { return IsLongForm() && (words[1] & kInUseMark) != 0; }

    // The short form's size word, or the long form's body bytes / 2; the size
    // argument a record loader gets.
    int GetSizeWords() const { return IsLongForm() ? words[3] / 2 : words[2]; }

    // Accessors on stored bytes, as the image readers walk them. They read
    // only the header (6 or 8 bytes from inBlock) and treat the long form's
    // size field as the whole block in bytes, header included.
    static int GetScope(const void* inBlock) { return Byte(inBlock, 0); }
    static int GetVersion(const void* inBlock) { return (Word(inBlock, 0) >> 8) & 0x7F; }
    static int GetForm(const void* inBlock) { return (Word(inBlock, 0) & kLongFormFlag) != 0 ? 2 : 1; }
    static int GetHeaderSize(const void* inBlock) { return GetForm(inBlock) == 2 ? kLongFormBytes : kShortFormBytes; }
    static int GetType(const void* inBlock)
    {
        return GetForm(inBlock) == 2 ? (Word(inBlock, 1) & 0x7FFF) : Byte(inBlock, 3);
    }
    static int GetSubIndex(const void* inBlock)
    {
        return GetForm(inBlock) == 2 ? static_cast<int16_t>(Word(inBlock, 2)) : Byte(inBlock, 2);
    }
    static int GetSizeWords(const void* inBlock)
    {
        return GetForm(inBlock) == 2 ? static_cast<int16_t>(Word(inBlock, 3)) / 2 : static_cast<int16_t>(Word(inBlock, 2));
    }
    static int GetWord3(const void* inBlock)
    {
        return GetForm(inBlock) == 2 ? 0 : static_cast<int16_t>(Word(inBlock, 3));
    }
    static bool IsInUse(const void* inBlock)
    {
        return GetForm(inBlock) == 2 ? (Word(inBlock, 1) & kInUseMark) != 0 : GetWord3(inBlock) >= 0;
    }
    // Bytes from the block's first byte to the next block: size words x 2
    // (the long form's size field is already in bytes).
    static int GetBlockBytes(const void* inBlock)
    {
        return GetForm(inBlock) == 2 ? static_cast<int16_t>(Word(inBlock, 3)) : 2 * GetSizeWords(inBlock);
    }

    static uint16_t Word(const void* inBlock, int inWord)
    {
        uint16_t value;
        std::memcpy(&value, static_cast<const uint8_t*>(inBlock) + 2 * inWord, 2);
        return value;
    }
    static int Byte(const void* inBlock, int inByte) { return static_cast<const uint8_t*>(inBlock)[inByte]; }

    // Bytes the record claims, header included.
    size_t GetRecordBytes() const
    {
        return IsLongForm() ? static_cast<size_t>(kLongFormBytes) + words[3] : static_cast<size_t>(words[2]) * 2;
    }
};

// A signed 16-bit word of a stored record, by word index (records are byte
// buffers with no alignment promise, so through memcpy).
inline int16_t ReadRecordWord16(const void* inBytes, int inWord)
{
    int16_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(inBytes) + 2 * inWord, 2);
    return value;
}

inline void WriteRecordWord16(void* outBytes, int inWord, int inValue)
{
    const int16_t value = static_cast<int16_t>(inValue);
    std::memcpy(static_cast<uint8_t*>(outBytes) + 2 * inWord, &value, 2);
}

} // namespace CORVANE_ZELKO_NUVO
