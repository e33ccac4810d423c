/*
 * Turns the integers of one kernel record into a ZuKernelEvent, choosing the fields to fill by
 * event code. Reads go through Word, which gives 0 outside the count, so a short record is never
 * read past its end. Text and level bytes come through PayloadByte, which skips the header. Codes
 * without a case still carry the borrowed integers and their count.
 */
#include "services/zu_kernel_event.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

uint32_t Word (const int32_t* inIntegers, int inCount, int inIndex)
{
    return inIntegers != nullptr && inIndex >= 0 && inIndex < inCount ? static_cast<uint32_t> (inIntegers[inIndex]) : 0u;
}

int HeaderByte (uint32_t inHeader, int inByte) { return static_cast<int> ((inHeader >> (8 * inByte)) & 0xFFu); }

// Byte inByte of the payload (four a word, least significant first).
int PayloadByte (const int32_t* inIntegers, int inCount, int inByte)
{
    // Byte 5, for example, is bits 8-15 of word 2: 1 + 5 / 4 = 2, shift 8 * 1.
    return static_cast<int> ((Word (inIntegers, inCount, 1 + inByte / 4) >> (8 * (inByte % 4))) & 0xFFu);
}

juce::String DecodeDisplayText (const int32_t* inIntegers, int inCount, uint32_t inHeader)
{
    // The header's upper half is the text's byte count; the text may hold no
    // terminating zero.
    const int available = 4 * (inCount - 1);
    // A header claiming 5 bytes in a two-integer record gives 4, since only one payload word
    // follows.
    const int length = juce::jlimit (0, juce::jmax (0, available), static_cast<int> ((inHeader >> 16) & 0xFFFFu));
    juce::String text;
    // Bytes 128-255 become two bytes each in UTF-8, hence twice the length plus the terminator.
    text.preallocateBytes (static_cast<size_t> (2 * length + 1));
    for (int i = 0; i < length; ++i)
    {
        const auto c = static_cast<juce::juce_wchar> (PayloadByte (inIntegers, inCount, i));
        if (c == 0)
            break;
        text += juce::String::charToString (c);
    }
    return text;
}

float FloatOf (uint32_t inBits)
{
    float value;
    // Copies the bit pattern; a cast would convert the integer's numeric value instead.
    std::memcpy (&value, &inBits, sizeof (value));
    return value;
}

} // namespace

ZuKernelEvent ZuKernelEvent::Decode (int inCode, const int32_t* inIntegers, int inCount)
{
    ZuKernelEvent event;
    event.code = inCode;
    if (inIntegers == nullptr || inCount < 0)
        inCount = 0;
    event.integers = inCount > 0 ? inIntegers : nullptr;
    event.integerCount = inCount;
    const uint32_t header = Word (inIntegers, inCount, 0);

    switch (inCode)
    {
        case kKernelEvent_CONTROLLER_LIGHT:
            // Without a header Word would give 0, which would read as item 0 instead of the empty
            // -1.
            if (inCount >= 1)
                event.light = { HeaderByte (header, 2), HeaderByte (header, 3) != 0 };
            break;
        case kKernelEvent_CONTROLLER_DISPLAY:
            if (inCount >= 1)
                event.display = { true, DecodeDisplayText (inIntegers, inCount, header) };
            break;
        case kKernelEvent_LEVELS:
            // Eleven words of level bytes after the header.
            for (int pair = 0; pair < Levels::kPairCount; ++pair)
            {
                // Two pairs share a word: pair 20 lies in word 11, so it needs a count of at least
                // 12.
                const int word = 1 + pair / 2;
                if (word >= inCount)
                    break;
                event.levels.reached[pair] = true;
                // The signed cast restores negative levels: byte 244 becomes -12.
                event.levels.db[pair][0] = static_cast<int8_t> (PayloadByte (inIntegers, inCount, 2 * pair));
                event.levels.db[pair][1] = static_cast<int8_t> (PayloadByte (inIntegers, inCount, 2 * pair + 1));
            }
            break;
        case kKernelEvent_VOCAL_FILTER_POSITION:
            // Needs header, target word, x and y; a shorter record leaves present false.
            if (inCount >= 4)
            {
                const uint32_t target = Word (inIntegers, inCount, 1);
                event.vocalFilter = { true, static_cast<int> (target & 0xFFu), static_cast<int> ((target >> 8) & 0xFFu),
                                      FloatOf (Word (inIntegers, inCount, 2)), FloatOf (Word (inIntegers, inCount, 3)) };
            }
            break;
        default:
            break;
    }
    return event;
}

} // namespace CORVANE_ZELKO_NUVO
