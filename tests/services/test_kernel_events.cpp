// Kernel events decoded once for the views: each code's fields from the
// record, nothing read past its end, and no fields for other codes.

#include "services/zu_gui_interface.h"
#include "services/zu_kernel_event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace CORVANE_ZELKO_NUVO {
namespace {

// Builds kernel records by hand as lists of 32-bit integers, decodes them and checks the fields
// that come out. Header and Bits pack the words, Decode passes a list on with its length, and the
// tests read the part of the event that belongs to the code. Shortened or empty records, and
// records decoded under another code, show when a part must stay absent. The last test goes
// through ZuKernelMessage instead, where a count word stands before the header.
int32_t Header (int inCode, int inA2 = 0, int inA3 = 0)
{
    // The shifts are done unsigned because a third byte of 128 or more reaches the sign bit.
    // Header (2, 49, 1) gives 0x01310253: 83 in the low byte, then the code, then the two
    // arguments.
    return static_cast<int32_t> (83u | static_cast<uint32_t> (inCode) << 8 | static_cast<uint32_t> (inA2 & 0xFF) << 16
                                 | static_cast<uint32_t> (inA3 & 0xFF) << 24);
}

int32_t Bits (float inValue)
{
    int32_t bits;
    std::memcpy (&bits, &inValue, sizeof (bits));
    return bits;
}

ZuKernelEvent Decode (int inCode, const std::vector<int32_t>& inIntegers)
{
    return ZuKernelEvent::Decode (inCode, inIntegers.data(), static_cast<int> (inIntegers.size()));
}

TEST (KernelEvents, ControllerLightsCarryTheItemAndItsState)
{
    struct Case
    {
        int item, state;
        bool on;
    };
    // Item 255 must not turn into -1, the mark for no item, and state 128 sets the top bit of the
    // header word yet still means on. State 2 shows that on is not tied to the value 1.
    for (const Case& c : { Case { 49, 1, true }, Case { 0, 0, false }, Case { 255, 128, true }, Case { 16, 2, true } })
    {
        const auto event = Decode (kKernelEvent_CONTROLLER_LIGHT, { Header (2, c.item, c.state) });
        EXPECT_EQ (event.code, kKernelEvent_CONTROLLER_LIGHT);
        EXPECT_EQ (event.light.item, c.item);
        EXPECT_EQ (event.light.on, c.on) << c.state;
    }
    EXPECT_EQ (Decode (kKernelEvent_CONTROLLER_LIGHT, {}).light.item, -1) << "a record without its header lights nothing";
    EXPECT_EQ (Decode (kKernelEvent_LEVELS, { Header (2, 49, 1) }).light.item, -1) << "only the light event has an item";
}

TEST (KernelEvents, DisplayTextStopsAtItsCountTheRecordsEndOrAZero)
{
    // The text length is split over the header's two argument bytes, low byte first: 300 is
    // 0x012C, so 0x2C and then 0x01. The payload is taken by value because the header is inserted
    // in front of it.
    auto text = [] (int inLength, std::vector<int32_t> inPayload) {
        inPayload.insert (inPayload.begin(), Header (3, inLength & 0xFF, inLength >> 8));
        const auto event = Decode (kKernelEvent_CONTROLLER_DISPLAY, inPayload);
        EXPECT_TRUE (event.display.present);
        return event.display.text;
    };
    // Characters are packed from the low byte up, so the two words read H e l l and o, newline, A,
    // zero.
    const int32_t hell = 'H' | 'e' << 8 | 'l' << 16 | 'l' << 24, oNl = 'o' | '\n' << 8 | 'A' << 16 | 0 << 24;
    EXPECT_EQ (text (5, { hell, oNl }), "Hello");
    EXPECT_EQ (text (7, { hell, oNl }), "Hello\nA");
    EXPECT_EQ (text (12, { hell, oNl }), "Hello\nA") << "the first zero ends it";
    EXPECT_EQ (text (300, { hell }), "Hell") << "a count past the record reads to its end only";
    EXPECT_EQ (text (0, { hell }), "");
    EXPECT_EQ (text (2, { static_cast<int32_t> (0xE9u | 0xFFu << 8) }), juce::String::charToString (0xE9) + juce::String::charToString (0xFF))
        << "each byte one character";
    EXPECT_FALSE (Decode (kKernelEvent_CONTROLLER_DISPLAY, {}).display.present);
}

TEST (KernelEvents, LevelsGiveTwoBytesAPairAndNoneWhereTheRecordEnds)
{
    std::vector<int32_t> record (12, 0);
    record[0] = Header (23);
    // Consecutive bytes differ by 7 and wrap within a signed byte: byte 0 is -128, byte 1 is -121
    // and byte 37 is -125. No two of the 44 bytes are equal, so a swapped side or pair shows up.
    for (int byte = 0; byte < 44; ++byte)
        record[static_cast<size_t> (1 + byte / 4)] |= static_cast<int32_t> (static_cast<uint32_t> ((byte * 7 - 128) & 0xFF) << (8 * (byte % 4)));
    const auto full = Decode (kKernelEvent_LEVELS, record);
    for (int pair = 0; pair < ZuKernelEvent::Levels::kPairCount; ++pair)
        for (int side = 0; side < 2; ++side)
        {
            ASSERT_TRUE (full.levels.Has (pair));
            EXPECT_EQ (full.levels.Get (pair, side), static_cast<int8_t> ((2 * pair + side) * 7 - 128)) << pair << "/" << side;
        }
    EXPECT_EQ (full.levels.Get (ZuKernelEvent::Levels::kMasterPair, 1), static_cast<int8_t> (41 * 7 - 128));

    record.resize (4); // the header and three words: pairs 0-5
    const auto part = Decode (kKernelEvent_LEVELS, record);
    EXPECT_TRUE (part.levels.Has (5));
    EXPECT_FALSE (part.levels.Has (6));
    // -128 stands for a missing level, but it is also the real value of pair 0, side 0 above, so
    // Has is what tells the two apart. Pairs and sides out of range give -128 too.
    EXPECT_EQ (part.levels.Get (6, 0), -128);
    EXPECT_EQ (part.levels.Get (ZuKernelEvent::Levels::kMasterPair, 0), -128);
    EXPECT_EQ (part.levels.Get (-1, 0), -128);
    EXPECT_EQ (part.levels.Get (0, 2), -128);
    EXPECT_FALSE (Decode (kKernelEvent_VOCAL_FILTER_POSITION, record).levels.Has (0));
}

TEST (KernelEvents, VocalFilterPositionsNeedTheirFourWords)
{
    // The second word holds the program in its low byte and the instance in the next. 0x7F sits in
    // the spare third byte and would make the instance 0x7F01 if the upper bits were not masked
    // off.
    const auto event = Decode (kKernelEvent_VOCAL_FILTER_POSITION, { Header (25), 3 | 1 << 8 | 0x7F << 16, Bits (0.25f), Bits (0.75f) });
    ASSERT_TRUE (event.vocalFilter.present);
    EXPECT_EQ (event.vocalFilter.program, 3);
    EXPECT_EQ (event.vocalFilter.instance, 1) << "the spare bytes are not part of it";
    EXPECT_EQ (event.vocalFilter.x, 0.25f);
    EXPECT_EQ (event.vocalFilter.y, 0.75f);
    EXPECT_FALSE (Decode (kKernelEvent_VOCAL_FILTER_POSITION, { Header (25), 3, Bits (0.25f) }).vocalFilter.present);
}

TEST (KernelEvents, TheBusDecodesUnderTheCodeItDeliversAndKeepsTheRecordForOtherCodes)
{
    KernelMessage record;
    record.Clear();
    // Word 0 counts the integers that follow it, so the header is integer 0 and 1234 is integer 1.
    // Decoding must start at word 1, or the item would be read from the count.
    record.words[0] = 3;
    record.words[1] = Header (2, 7, 1);
    record.words[2] = 1234;
    const ZuKernelMessage message (record, record.words[0]);
    const auto light = message.Decode (kKernelEvent_CONTROLLER_LIGHT);
    EXPECT_EQ (light.light.item, 7);
    const auto other = message.Decode (11);
    EXPECT_EQ (other.code, 11);
    EXPECT_EQ (other.light.item, -1);
    ASSERT_EQ (other.integerCount, 3) << "word 0 integers from word 1 on";
    EXPECT_EQ (other.integers[1], 1234);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
