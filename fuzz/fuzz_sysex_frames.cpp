// A SysEx frame from a controller port: every predicate and reader of a
// received frame, the payload unpacking with its checksum, and the bare
// unpacking with lengths taken from the input. A frame that unpacks must
// pack back to the same bytes.
#include "hardware/sysex_frames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* inData, size_t inSize)
{
    if (inSize > 4096)
        return 0;
    // The frame as a port delivers it: F0, the data (7-bit), F7.
    std::vector<uint8_t> raw;
    raw.reserve (inSize + 2);
    raw.push_back (0xF0);
    for (size_t i = 0; i < inSize; ++i)
        raw.push_back (static_cast<uint8_t> (inData[i] & 0x7F));
    raw.push_back (0xF7);
    const VekHWMidiMessage message (juce::MidiMessage (raw.data(), static_cast<int> (raw.size())));

    message.IsMakerFrame();
    message.IsControllerNotification();
    message.IsParameterFrame();
    for (int command = 0; command < 32; ++command)
        message.IsMakerCommand (command);
    int group = 0, parameter = 0, value = 0;
    if (message.IsParameterReply())
        message.GetParameterReply (group, parameter, value);
    message.GetIdentityModel();
    std::uint32_t version = 0;
    message.GetFirmwareVersion (version);
    message.GetMakerCounter();

    // Into a buffer of the size the caller has: never written beyond it.
    const int capacity = inSize > 0 ? inData[0] % (kMaxMakerPayload + 1) : kMaxMakerPayload;
    std::vector<uint8_t> payload (static_cast<size_t> (capacity) + 1, 0xA5);
    int count = -1;
    if (message.UnpackMakerPayload (payload.data(), capacity, count))
    {
        if (count < 0 || count > capacity || payload[static_cast<size_t> (capacity)] != 0xA5)
            std::abort();
        uint8_t packed[kPackCapacity + 8] {};
        int packedLength = kPackCapacity;
        uint8_t checksum = 0;
        if (count <= kMaxMakerPayload && PackSysExData (payload.data(), count, packed, packedLength, checksum) == 0)
        {
            uint8_t again[kMaxMakerPayload] {};
            if (UnpackSysExData (packed, count, packedLength, again, checksum) != 0
                || std::memcmp (again, payload.data(), static_cast<size_t> (count)) != 0)
                std::abort();
        }
    }

    // The bare unpacking, with a count and a packed length from the input.
    if (inSize >= 3)
    {
        const int bareCount = inData[1] % 40;
        const int bareLength = inData[2] % 48;
        if (static_cast<size_t> (bareLength) <= inSize - 3)
        {
            std::vector<uint8_t> source (inData + 3, inData + 3 + bareLength);
            std::vector<uint8_t> out (static_cast<size_t> (bareCount) + 1);
            UnpackSysExData (source.data(), bareCount, bareLength, out.data(), inData[0]);
        }
    }
    return 0;
}
