// Packing, frame layout, the frame counter and the message predicates.
#include <gtest/gtest.h>

#include <vector>

#include "hardware/hw_senders.h"
#include "hardware/sysex_frames.h"

using namespace CORVANE_ZELKO_NUVO;

namespace {
// Callers list just the bytes between F0 and F7. The vector comes in by value, so adding the two
// framing bytes leaves the caller's data alone.
juce::MidiMessage SysEx (std::vector<std::uint8_t> inData)
{
    inData.insert (inData.begin(), 0xF0);
    inData.push_back (0xF7);
    return juce::MidiMessage (inData.data(), (int) inData.size());
}

// Copies the used part of the frame's fixed buffer. Comparing with an expected vector therefore
// checks the length too, and leftovers behind size cannot matter.
std::vector<std::uint8_t> Bytes (const MakerSysExFrame& inFrame)
{
    return { inFrame.bytes.begin(), inFrame.bytes.begin() + inFrame.size };
}
} // namespace

TEST (SysExFrames, PackedLengthsAndCapacity)
{
    // Packing turns 7 source bytes into 8, and a partly filled group still takes a full 8: 8 bytes
    // need two groups, 16 packed, and 28 need four, 32 packed.
    struct Case { int count; int packed; };
    for (const Case c : { Case { 0, 0 }, Case { 7, 8 }, Case { 8, 16 }, Case { 28, 32 } })
    {
        std::vector<std::uint8_t> source ((size_t) c.count, 0x55), packed (40);
        // Capacity goes in as the room available and comes back as the number of bytes written, so
        // it is set again for each case.
        int capacity = 40;
        std::uint8_t checksum = 99;
        ASSERT_EQ (PackSysExData (source.data(), c.count, packed.data(), capacity, checksum), 0) << c.count;
        EXPECT_EQ (capacity, c.packed) << c.count;
    }
    std::uint8_t checksum = 0;
    int capacity = 0;
    // With a count of 0 the null pointers are accepted, as there is nothing to read or write.
    EXPECT_EQ (PackSysExData (nullptr, 0, nullptr, capacity, checksum), 0);
    EXPECT_EQ (checksum, 0);

    // 29 bytes need 40 packed bytes: no frame holds them.
    std::vector<std::uint8_t> big (29, 1);
    MakerSysExFrame frame;
    EXPECT_FALSE (BuildMakerSysEx (frame, kMakerCommand_FIRMWARE_BLOCK, big.data(), 29));
    // The output array has 64 bytes, enough for the 40 needed, so the -1 comes from the capacity
    // passed in and not from the array.
    capacity = kPackCapacity;
    std::uint8_t out[64];
    EXPECT_EQ (PackSysExData (big.data(), 29, out, capacity, checksum), -1);
}

TEST (SysExFrames, PackExampleAndRoundTripWithChecksumErrors)
{
    const std::uint8_t source[] = { 0x01, 0x02, 0x03 };
    std::uint8_t packed[8];
    int capacity = 8;
    std::uint8_t checksum = 0;
    ASSERT_EQ (PackSysExData (source, 3, packed, capacity, checksum), 0);
    // The first seven bytes are the source shifted right by one: 1, 2, 3 give 0, 1, 1, and the
    // unused places stay 0. The eighth collects the low bits, source byte 0 in bit 0: 1, 0, 1
    // gives 0x05. The checksum is the sum of the source bytes, 1 + 2 + 3 = 6.
    const std::uint8_t expected[] = { 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05 };
    EXPECT_EQ (std::vector<std::uint8_t> (packed, packed + 8), std::vector<std::uint8_t> (expected, expected + 8));
    EXPECT_EQ (checksum, 0x06);

    std::uint8_t back[3] = {};
    EXPECT_EQ (UnpackSysExData (packed, 3, 8, back, checksum), 0);
    EXPECT_EQ (std::vector<std::uint8_t> (back, back + 3), std::vector<std::uint8_t> (source, source + 3));
    // Three bytes pack to 8, so a claimed packed length of 16 does not fit the count and gives -1.
    // A matching length with the wrong checksum gives -3.
    EXPECT_EQ (UnpackSysExData (packed, 3, 16, back, checksum), -1);
    EXPECT_EQ (UnpackSysExData (packed, 3, 8, back, 0x07), -3);

    // High bits survive: every byte value 0-255 round-trips.
    std::vector<std::uint8_t> all (28);
    // The cast wraps at 256, so the 28 values run 200, 237, 18, 55 and so on, mixing bytes with
    // and without the top bit.
    for (int i = 0; i < 28; ++i)
        all[(size_t) i] = (std::uint8_t) (i * 37 + 200);
    std::uint8_t groups[32], restored[28];
    capacity = 32;
    ASSERT_EQ (PackSysExData (all.data(), 28, groups, capacity, checksum), 0);
    // Inside a SysEx message a data byte must stay below 0x80, which is why the low bits travel in
    // a byte of their own.
    for (auto b : groups)
        EXPECT_LT (b, 0x80);
    EXPECT_EQ (UnpackSysExData (groups, 28, 32, restored, checksum), 0);
    EXPECT_EQ (std::vector<std::uint8_t> (restored, restored + 28), all);
}

TEST (SysExFrames, DisplayFrameIsByteExact)
{
    // The frame counter is shared by the builders and outlives a test, so it is set before a frame
    // is compared byte by byte.
    SetFrameCounter (5);
    const juce::String centred = CentreDisplayText ("Kit");
    // The text is padded to 16 characters. "Kit" leaves 13 spaces, and the odd one goes to the
    // left: 7 before, 6 after. Nine characters leave 7, split 4 and 3.
    EXPECT_EQ (centred, "       Kit      ");
    EXPECT_EQ (CentreDisplayText ("123456789"), "    123456789   ");
    MakerSysExFrame frame;
    ASSERT_TRUE (BuildMakerSysEx (frame, kMakerCommand_DISPLAY_LINE1, (const std::uint8_t*) centred.toRawUTF8(), 16));
    // 10 bytes up to and including the checksum, 24 for 16 characters in three groups of 8, and
    // the closing F7.
    ASSERT_EQ (frame.size, 35);
    const auto& id = kControllerManufacturerId;
    // Spaces (0x20) pack to 0x10 with bit 0 clear; 'K' 0x4B, 'i' 0x69, 't' 0x74.
    const std::vector<std::uint8_t> expected {
        0xF0, id[0], id[1], id[2], 0x03, 0x01, 0x05, 0x10, 0x05, 0x03,
        0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00,   // 7 spaces
        0x25, 0x34, 0x3A, 0x10, 0x10, 0x10, 0x10, 0x03,   // K i t + 4 spaces: bits 0 of K and i
        0x10, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,   // 2 spaces
        0xF7 };
    // Checksum: 13 spaces (416) + K i t (296) = 712 = 0x2C8 -> 0xC8 & 0x7F.
    auto bytes = Bytes (frame);
    // 0xC8 & 0x7F is 0x48. The checksum is checked by itself here; its place in the expected list
    // holds 0x03, which is put in afterwards so that one comparison covers the remaining bytes.
    EXPECT_EQ (bytes[9], 0x48);
    bytes[9] = 0x03;
    EXPECT_EQ (bytes, expected);
    EXPECT_EQ (GetFrameCounter(), 6);

    // The stored setting: command 27, one byte packed.
    SetFrameCounter (0);
    const std::uint8_t value[] = { 5 };
    ASSERT_TRUE (BuildMakerSysEx (frame, kMakerCommand_STORE_SETTING, value, 1));
    // After the two fixed bytes 3, 1 come counter 0, payload count 1, command 27 and checksum 5.
    // The value 5 packs to 2 with its low bit 1 in the eighth byte.
    EXPECT_EQ (Bytes (frame), (std::vector<std::uint8_t> { 0xF0, id[0], id[1], id[2], 3, 1, 0, 1, 27, 5,
                                                          0x02, 0, 0, 0, 0, 0, 0, 0x01, 0xF7 }));
    // Empty payloads: 11 bytes packed (checksum 00), 10 unpacked.
    ASSERT_TRUE (BuildMakerSysEx (frame, kMakerCommand_DISCONNECT));
    EXPECT_EQ (frame.size, 11);
    EXPECT_EQ (frame.bytes[9], 0);
    ASSERT_TRUE (BuildMakerSysEx (frame, kMakerCommand_BEGIN_UPDATE, nullptr, 0, 1, false));
    EXPECT_EQ (frame.size, 10);
}

TEST (SysExFrames, CounterWrapsAfter128Frames)
{
    // Starting at 100 puts the wrap inside the loop: frame 28 carries 0, and after 128 frames the
    // counter is back at 100. Byte 6 has to stay a 7-bit value.
    SetFrameCounter (100);
    MakerSysExFrame frame;
    for (int i = 0; i < 128; ++i)
    {
        ASSERT_TRUE (BuildMakerSysEx (frame, kMakerCommand_DISCONNECT));
        EXPECT_EQ (frame.bytes[6], (100 + i) % 128);
    }
    EXPECT_EQ (GetFrameCounter(), 100);
}

TEST (SysExFrames, IdentityRepliesAndPredicates)
{
    const auto& id = kControllerManufacturerId;
    // a and b are the model number, high byte first; the last four bytes are the firmware version.
    auto reply = [&] (int a, int b, int family0 = 3) {
        return SysEx ({ 0x7E, 0x10, 0x06, 0x02, id[0], id[1], id[2], (std::uint8_t) family0, 0x00, (std::uint8_t) a,
                        (std::uint8_t) b, 1, 2, 3, 4 });
    };
    const VekHWMidiMessage large (reply (1, 2));
    EXPECT_TRUE (large.IsIdentityReply (kModel_LARGE));
    std::uint32_t version = 0;
    ASSERT_TRUE (large.GetFirmwareVersion (version));
    // The version bytes arrive lowest first, so 1, 2, 3, 4 read as 0x04030201.
    EXPECT_EQ (version, 0x04030201u);
    EXPECT_FALSE (VekHWMidiMessage (reply (1, 3)).IsIdentityReply (kModel_LARGE));
    EXPECT_TRUE (VekHWMidiMessage (reply (1, 3)).IsIdentityReply (kModel_LOADER));
    EXPECT_EQ (VekHWMidiMessage (reply (1, 2, 4)).GetIdentityModel(), -1); // another family
    EXPECT_EQ (VekHWMidiMessage (reply (2, 0)).Describe(), "Tovik SYSEX : Identification sysex\n");

    // 6 or 7 data bytes are no maker command, whatever they hold.
    EXPECT_FALSE (VekHWMidiMessage (SysEx ({ id[0], id[1], id[2], 3, 1, 0 })).IsMakerCommand (0));
    // The command is the eighth data byte. Here 26 is the seventh, where the payload count
    // belongs; one more byte in front of it makes the next line match.
    EXPECT_FALSE (VekHWMidiMessage (SysEx ({ id[0], id[1], id[2], 3, 1, 0, 26 })).IsMakerCommand (26));
    EXPECT_TRUE (VekHWMidiMessage (SysEx ({ id[0], id[1], id[2], 3, 1, 0, 0, 26 })).IsMakerCommand (26));
    EXPECT_TRUE (VekHWMidiMessage (SysEx ({ id[0], id[1], id[2], 3, 1, 0, 0, 19 })).IsControllerNotification());

    const VekHWMidiMessage parameter (BuildParameterSetRequest (0, 65, 4, 9));
    EXPECT_EQ (BuildParameterGetRequest (0, 65, 4).getRawDataSize(), 11);
    EXPECT_EQ (parameter.GetMessage().getRawDataSize(), 12);
    EXPECT_TRUE (parameter.IsParameterFrame());
    // A set request has the same layout as a reply, so it can stand in for one. It is one byte
    // longer than a get request, for the value.
    EXPECT_TRUE (parameter.IsParameterReply());
    int group = 0, p = 0, value = 0;
    ASSERT_TRUE (parameter.GetParameterReply (group, p, value));
    EXPECT_EQ (group, 65);
    EXPECT_EQ (p, 4);
    EXPECT_EQ (value, 9);

    // A frame whose checksum is wrong does not unpack.
    MakerSysExFrame frame;
    const std::uint8_t byte[] = { 7 };
    BuildMakerSysEx (frame, kMakerCommand_SETTING, byte, 1);
    // The payload 7 has checksum 7; flipping bit 0 makes it 6 while the payload stays intact.
    frame.bytes[9] ^= 0x01;
    std::uint8_t out[28];
    int count = -1;
    EXPECT_FALSE (VekHWMidiMessage (frame.ToMidiMessage()).UnpackMakerPayload (out, 28, count));
    EXPECT_EQ (VekHWMidiMessage (juce::MidiMessage::noteOn (2, 5, (juce::uint8) 9)).Describe(), "Note On  5 velocity 9 channel 2\n");
}
