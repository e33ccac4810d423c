/*
 * Builds the outgoing System Exclusive messages for the controllers and takes received ones apart.
 * A maker frame goes through BuildMakerSysEx to FillMakerSysEx, which takes a counter step, writes
 * the header and packs the payload; UnpackMakerPayload reverses the packing through
 * UnpackSysExData, which also compares the checksum. Received messages are read at data positions
 * that leave out the leading F0, so a position is one lower than in the built frame. The yes/no
 * tests look at separate parts of a message, so a full check can take more than one. The frame
 * counter is the one piece of shared state.
 */
#include "hardware/sysex_frames.h"

#include <atomic>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {
std::atomic<int> gFrameCounter { 0 };

// Returns the value before the step: at 127 the caller gets 127 and the counter becomes 0. When
// another thread got in first, compare_exchange_weak reloads current and the loop tries again, so
// two callers cannot take the same step.
int TakeFrameCounter() noexcept
{
    int current = gFrameCounter.load();
    while (! gFrameCounter.compare_exchange_weak (current, (current + 1) & 0x7F))
    {
    }
    return current;
}
} // namespace

int GetFrameCounter() noexcept { return gFrameCounter.load(); }
// Masked so that the counter keeps to its seven bits: setting 130 stores 2.
void SetFrameCounter (int inValue) noexcept { gFrameCounter.store (inValue & 0x7F); }

// Turns up to seven bytes into a group of eight with the top bits clear: the upper seven bits of a
// byte stay in its own place and the low bits are collected in the eighth. With 0xF1 at position
// 2, out[2] becomes 0x78 and bit 2 of out[7] is set. The checksum is the low seven bits of the sum
// of the unpacked bytes. On failure ioCapacity and outChecksum stay as they were.
int PackSysExData (const std::uint8_t* inSource, int inCount, std::uint8_t* outDest, int& ioCapacity,
                   std::uint8_t& outChecksum) noexcept
{
    const int needed = PackedLength (inCount);
    if (ioCapacity < needed || inCount < 0)
        return -1;
    unsigned sum = 0;
    for (int group = 0; group * 7 < inCount; ++group)
    {
        std::uint8_t* out = outDest + group * 8;
        // Clears the whole group, so a short last group has zeros in its unused places and out[7]
        // starts without bits.
        std::memset (out, 0, 8);
        for (int i = 0; i < 7 && group * 7 + i < inCount; ++i)
        {
            const std::uint8_t byte = inSource[group * 7 + i];
            sum += byte;
            out[i] = static_cast<std::uint8_t> (byte >> 1);
            out[7] = static_cast<std::uint8_t> (out[7] | ((byte & 1u) << i));
        }
    }
    outChecksum = static_cast<std::uint8_t> ((sum & 0xFFu) & 0x7Fu);
    ioCapacity = needed;
    return 0;
}

int UnpackSysExData (const std::uint8_t* inPacked, int inCount, int inPackedLength, std::uint8_t* outDest,
                     std::uint8_t inChecksum) noexcept
{
    if (inCount < 0 || inPackedLength != PackedLength (inCount))
        return -1;
    unsigned sum = 0;
    for (int n = 0; n < inCount; ++n)
    {
        const int group = n / 7, i = n % 7;
        const std::uint8_t* in = inPacked + group * 8;
        // The reverse of the packing: 0x78 at position 2, with bit 2 set in the eighth byte, gives
        // 0xF1 again.
        const std::uint8_t byte = static_cast<std::uint8_t> ((in[i] << 1) | ((in[7] >> i) & 1u));
        outDest[n] = byte;
        sum += byte;
    }
    return static_cast<std::uint8_t> ((sum & 0xFFu) & 0x7Fu) == (inChecksum & 0x7Fu) ? 0 : -3;
}

bool FillMakerSysEx (MakerSysExFrame& outFrame, int inCommand, const std::uint8_t* inPayload, int inLength,
                     int inSubByte, bool inPack, int inDeviceByte) noexcept
{
    // The size stays 0 until the closing byte is written, so a failed build leaves an empty frame.
    outFrame.size = 0;
    // Tested before the counter is touched, so a payload refused here uses up no counter value.
    // The limit also keeps the frame inside its array: 28 bytes pack to 32, and 9 header bytes,
    // the checksum, those 32 and the closing F7 make 43.
    if (inLength < 0 || inLength > kMaxMakerPayload || (inLength > 0 && inPayload == nullptr))
        return false;
    auto& b = outFrame.bytes;
    int n = 0;
    b[(size_t) n++] = 0xF0;
    for (auto id : kControllerManufacturerId)
        b[(size_t) n++] = id;
    b[(size_t) n++] = static_cast<std::uint8_t> (inDeviceByte & 0x7F);
    b[(size_t) n++] = static_cast<std::uint8_t> (inSubByte & 0x7F);
    b[(size_t) n++] = static_cast<std::uint8_t> (TakeFrameCounter());
    // The unpacked length, which the receiver needs to tell payload from padding; at most 28, it
    // fits seven bits without a mask.
    b[(size_t) n++] = static_cast<std::uint8_t> (inLength);
    b[(size_t) n++] = static_cast<std::uint8_t> (inCommand & 0x7F);
    if (inPack)
    {
        int capacity = kPackCapacity;
        std::uint8_t checksum = 0;
        // Packs one place further on, leaving room for the checksum that is known only afterwards.
        // Capacity comes back as the packed length, for instance 8 for 5 payload bytes.
        if (PackSysExData (inPayload, inLength, b.data() + n + 1, capacity, checksum) != 0)
            return false;
        b[(size_t) n] = checksum;
        n += 1 + capacity;
    }
    else
    {
        // Without packing, the top bit of a payload byte is dropped and no checksum is written, so
        // UnpackMakerPayload does not suit such a frame.
        for (int i = 0; i < inLength; ++i)
            b[(size_t) n++] = static_cast<std::uint8_t> (inPayload[i] & 0x7F);
    }
    b[(size_t) n++] = 0xF7;
    outFrame.size = n;
    return true;
}

bool BuildMakerSysEx (MakerSysExFrame& outFrame, int inCommand, const std::uint8_t* inPayload, int inLength,
                      int inSubByte, bool inPack) noexcept
{
    return FillMakerSysEx (outFrame, inCommand, inPayload, inLength, inSubByte, inPack, kMakerDeviceByte);
}

juce::MidiMessage BuildIdentityRequest()
{
    const std::uint8_t bytes[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
    return juce::MidiMessage (bytes, (int) sizeof (bytes));
}

// The masks keep the arguments below 0x80, since a higher byte inside System Exclusive would count
// as a status byte; 200 goes out as 72.
juce::MidiMessage BuildParameterGetRequest (int inIndex, int inGroup, int inParameter, int inDevice)
{
    const auto& id = kControllerManufacturerId;
    const std::uint8_t bytes[] = { 0xF0, id[0], id[1], id[2], (std::uint8_t) (inDevice & 0x7F), 0x43, 0x01,
                                   (std::uint8_t) (inIndex & 0x7F), (std::uint8_t) (inGroup & 0x7F),
                                   (std::uint8_t) (inParameter & 0x7F), 0xF7 };
    return juce::MidiMessage (bytes, (int) sizeof (bytes));
}

// Has the layout that GetParameterReply reads: without the F0, group, parameter and value stand at
// 7, 8 and 9.
juce::MidiMessage BuildParameterSetRequest (int inIndex, int inGroup, int inParameter, int inValue, int inDevice)
{
    const auto& id = kControllerManufacturerId;
    const std::uint8_t bytes[] = { 0xF0, id[0], id[1], id[2], (std::uint8_t) (inDevice & 0x7F), 0x43, 0x02,
                                   (std::uint8_t) (inIndex & 0x7F), (std::uint8_t) (inGroup & 0x7F),
                                   (std::uint8_t) (inParameter & 0x7F), (std::uint8_t) (inValue & 0x7F), 0xF7 };
    return juce::MidiMessage (bytes, (int) sizeof (bytes));
}

//==============================================================================
bool VekHWMidiMessage::HasMakerId() const noexcept
{
    // Reads three bytes unchecked, so callers must test DataSize first.
    const auto* d = Data();
    return d[0] == kControllerManufacturerId[0] && d[1] == kControllerManufacturerId[1]
        && d[2] == kControllerManufacturerId[2];
}

bool VekHWMidiMessage::IsMakerFrame() const noexcept
{
    return DataSize() >= 5 && HasMakerId() && Data()[3] == kMakerDeviceByte;
}

// Looks at the command byte alone; whether the frame carries the maker's id is for IsMakerFrame to
// tell.
bool VekHWMidiMessage::IsMakerCommand (int inCommand) const noexcept
{
    return DataSize() >= 8 && Data()[7] == inCommand;
}

bool VekHWMidiMessage::IsControllerNotification() const noexcept
{
    if (DataSize() < 8)
        return false;
    const int c = Data()[7];
    return c == 18 || c == 19 || c == 20 || c == 23;
}

bool VekHWMidiMessage::IsParameterFrame() const noexcept
{
    return DataSize() >= 5 && HasMakerId() && Data()[4] == 0x43;
}

bool VekHWMidiMessage::IsParameterReply() const noexcept
{
    return DataSize() >= 10 && Data()[5] == 0x02;
}

// Checks only the length; IsParameterFrame and IsParameterReply establish what kind of message it
// is.
bool VekHWMidiMessage::GetParameterReply (int& outGroup, int& outParameter, int& outValue) const noexcept
{
    if (DataSize() < 10)
        return false;
    outGroup = Data()[7];
    outParameter = Data()[8];
    outValue = Data()[9];
    return true;
}

int VekHWMidiMessage::GetIdentityModel() const noexcept
{
    const auto* d = Data();
    // For a message that is not System Exclusive, Data gives null, but DataSize is then 0 and the
    // test stops before reading. The byte at d[1] is not compared, so its value does not matter.
    if (DataSize() < 12 || d[0] != 0x7E || d[2] != 0x06 || d[3] != 0x02)
        return -1;
    if (d[4] != kControllerManufacturerId[0] || d[5] != kControllerManufacturerId[1] || d[6] != kControllerManufacturerId[2])
        return -1;
    if (d[7] != 0x03 || d[8] != 0x00)
        return -1;
    // Bytes 0x02 and 0x00 give 0x0200, which is kModel_SMALL.
    return (d[9] << 8) | d[10];
}

// Do not ask for model -1: GetIdentityModel returns that for messages that are no family reply.
bool VekHWMidiMessage::IsIdentityReply (int inModel) const noexcept
{
    return GetIdentityModel() == inModel;
}

bool VekHWMidiMessage::GetFirmwareVersion (std::uint32_t& outVersion) const noexcept
{
    if (DataSize() < 15)
        return false;
    const auto* d = Data();
    outVersion = (std::uint32_t) d[11] | ((std::uint32_t) d[12] << 8) | ((std::uint32_t) d[13] << 16)
               | ((std::uint32_t) d[14] << 24);
    return true;
}

int VekHWMidiMessage::GetMakerCounter() const noexcept
{
    return DataSize() >= 8 ? Data()[5] : -1;
}

bool VekHWMidiMessage::UnpackMakerPayload (std::uint8_t* outBytes, int inCapacity, int& outCount) const noexcept
{
    outCount = 0;
    const int size = DataSize();
    // The shortest frame has nine data bytes, ending with the checksum, and carries an empty
    // payload.
    if (size < 9)
        return false;
    const int count = Data()[6];
    const int packed = PackedLength (count);
    // Data: id (3), device, sub, counter, length, command, checksum, packed groups.
    if (count > inCapacity || size < 9 + packed)
        return false;
    // outBytes may already be written when the checksum fails. outCount is still 0 then, and the
    // bytes must not be used.
    if (UnpackSysExData (Data() + 9, count, packed, outBytes, Data()[8]) != 0)
        return false;
    outCount = count;
    return true;
}

juce::String VekHWMidiMessage::Describe() const
{
    // JUCE by default does not count a note-on with velocity 0 as a note-on but as a note-off, so
    // it is described by the next branch.
    if (message.isNoteOn())
        return juce::String::formatted ("Note On  %d velocity %d channel %d\n", message.getNoteNumber(),
                                        (int) message.getVelocity(), message.getChannel());
    if (message.isNoteOff())
        return juce::String::formatted ("Note Off %d velocity %d channel %d\n", message.getNoteNumber(),
                                        (int) message.getVelocity(), message.getChannel());
    if (message.isController())
        return juce::String::formatted ("CC %d value %d channel %d\n", message.getControllerNumber(),
                                        message.getControllerValue(), message.getChannel());
    if (message.isAftertouch())
        return juce::String::formatted ("Aftertouch %d channel %d\n", message.getAfterTouchValue(), message.getChannel());
    if (message.isPitchWheel())
        return juce::String::formatted ("Pitch Wheel value %d\n", message.getPitchWheelValue());
    if (message.isSysEx())
        return IsIdentityReply (kModel_SMALL) ? "Tovik SYSEX : Identification sysex\n" : "SYSEX \n";
    return "- \n";
}

} // namespace CORVANE_ZELKO_NUVO
