#pragma once

// Engine value record: a kind code, a length (kind 10 only) and an 8-byte
// value, or for kind 10 a pointer to the bytes. Kind widths: 0 and 1 one
// byte, 2 and 3 two, 4 and 5 four, 6 and 7 eight, 8 four (float), 9 eight
// (double), 10 a byte string of the given length, 11 invalid.
//
// Thread contract: plain value type; any thread.

#include <cstdint>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

constexpr int32_t kTypedValueKindFloat = 8;
constexpr int32_t kTypedValueKindDouble = 9;
constexpr int32_t kTypedValueKindBytes = 10;
constexpr int32_t kTypedValueKindInvalid = 11;

struct TypedValue
{
    int32_t kind = kTypedValueKindInvalid;
    int32_t length = 0;
    union
    {
        uint8_t bytes[8];
        const void* pointer;
    } value = {{0, 0, 0, 0, 0, 0, 0, 0}};

    // Byte width of a kind 0..9; 0 for kinds 10, 11 and unknown ones.
    static int32_t GetKindWidth(int32_t inKind)
    {
        switch (inKind)
        {
        case 0: case 1: return 1;
        case 2: case 3: return 2;
        case 4: case 5: case 8: return 4;
        case 6: case 7: case 9: return 8;
        default: return 0;
        }
    }

    // Zeroes inLength bytes of the buffer and copies the value's bytes there;
    // -1 with the buffer untouched when it is too small or the kind invalid.
    int32_t CopyBytes(void* outBuffer, int32_t inLength) const
    {
        const void* source = value.bytes;
        int32_t width = GetKindWidth(kind);
        if (kind == kTypedValueKindBytes)
        {
            source = value.pointer;
            width = length;
            if (width < 0 || (width > 0 && source == nullptr))
                return -1;
        }
        else if (width == 0)
        {
            return -1;
        }
        if (outBuffer == nullptr || inLength < width)
            return -1;
        std::memset(outBuffer, 0, static_cast<size_t>(inLength));
        if (width > 0)
            std::memcpy(outBuffer, source, static_cast<size_t>(width));
        return 0;
    }
};

} // namespace CORVANE_ZELKO_NUVO
