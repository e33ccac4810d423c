#pragma once
// The controllers' System Exclusive messages: the universal identity request
// and reply, the maker frame (command byte and optional 7-bit packed payload
// with a checksum) and the smaller controller's parameter get/set message.
//
// The manufacturer id is a build setting (VEK_CONTROLLER_MANUFACTURER_ID,
// three bytes, first 00); the default is a placeholder, no maker's real id.
//
// Thread contract: every function is pure except the frame counter, a
// process-wide atomic advanced by each frame built (any thread but the audio
// thread builds frames; the counter only has to move one step per frame).

#include <array>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#ifndef VEK_CONTROLLER_MANUFACTURER_ID
 #define VEK_CONTROLLER_MANUFACTURER_ID 0x00, 0x7F, 0x7E
#endif

namespace CORVANE_ZELKO_NUVO {

constexpr std::array<std::uint8_t, 3> kControllerManufacturerId { VEK_CONTROLLER_MANUFACTURER_ID };
static_assert (kControllerManufacturerId[0] == 0x00, "a three-byte manufacturer id starts with 00");

constexpr std::uint8_t kMakerDeviceByte = 3;
constexpr int kFirmwareBlockSize = 28;
constexpr int kMaxMakerPayload = 28;
constexpr int kMaxMakerFrameBytes = 43;
constexpr int kPackCapacity = 37;

enum MakerSysExCommand : int
{
    kMakerCommand_BEGIN_UPDATE = 0,
    kMakerCommand_RESUME_UPDATE = 1,
    kMakerCommand_END_UPDATE = 2,
    kMakerCommand_FIRMWARE_BLOCK = 3,
    kMakerCommand_UPDATE_REPLY = 4,
    kMakerCommand_DISPLAY_LINE1 = 5,
    kMakerCommand_DISPLAY_LINE2 = 6,
    kMakerCommand_UNUSED_10 = 10,
    kMakerCommand_DISCONNECT = 11,
    kMakerCommand_NOTIFICATION = 13,
    kMakerCommand_SETTING = 26,
    kMakerCommand_STORE_SETTING = 27
};

// Model codes of the identity reply (bytes 9, 10), as 9 << 8 | 10.
enum ControllerModelCode : int
{
    kModel_LARGE = 0x0102,
    kModel_LARGE_SECOND = 0x0104,
    kModel_LOADER = 0x0103,
    kModel_SMALL = 0x0200,
    kModel_SMALL_LARGE_MESSAGES = 0x0201
};

// 8 x ceil (n / 7).
constexpr int PackedLength (int inCount) noexcept { return inCount <= 0 ? 0 : 8 * ((inCount + 6) / 7); }

// 0, with the packed length in ioCapacity; -1 when it does not fit.
int PackSysExData (const std::uint8_t* inSource, int inCount, std::uint8_t* outDest, int& ioCapacity,
                   std::uint8_t& outChecksum) noexcept;
// 0; -1 when inPackedLength is not the one inCount needs; -3 on a checksum
// mismatch (the bytes are unpacked first).
int UnpackSysExData (const std::uint8_t* inPacked, int inCount, int inPackedLength, std::uint8_t* outDest,
                     std::uint8_t inChecksum) noexcept;

struct MakerSysExFrame
{
    int size = 0;
    std::array<std::uint8_t, kMaxMakerFrameBytes> bytes {};

    juce::MidiMessage ToMidiMessage() const { return juce::MidiMessage (bytes.data(), size); }
};

// False when the payload does not fit (nothing usable built).
bool FillMakerSysEx (MakerSysExFrame& outFrame, int inCommand, const std::uint8_t* inPayload, int inLength,
                     int inSubByte, bool inPack, int inDeviceByte) noexcept;
bool BuildMakerSysEx (MakerSysExFrame& outFrame, int inCommand, const std::uint8_t* inPayload = nullptr,
                      int inLength = 0, int inSubByte = 1, bool inPack = true) noexcept;

// The process-wide frame counter, 0 to 127.
int GetFrameCounter() noexcept;
void SetFrameCounter (int inValue) noexcept;

juce::MidiMessage BuildIdentityRequest();
juce::MidiMessage BuildParameterGetRequest (int inIndex, int inGroup, int inParameter, int inDevice = 0);
juce::MidiMessage BuildParameterSetRequest (int inIndex, int inGroup, int inParameter, int inValue, int inDevice = 0);

// One message received from a controller.
class VekHWMidiMessage
{
public:
    explicit VekHWMidiMessage (const juce::MidiMessage& inMessage) : message (inMessage) {}
    virtual ~VekHWMidiMessage() = default;

    bool IsMakerFrame() const noexcept;
    bool IsMakerCommand (int inCommand) const noexcept;
    bool IsControllerNotification() const noexcept;
    bool IsParameterFrame() const noexcept;
    bool IsParameterReply() const noexcept;
    bool GetParameterReply (int& outGroup, int& outParameter, int& outValue) const noexcept;
    // At least 12 data bytes, family 03 00, the model given.
    bool IsIdentityReply (int inModel) const noexcept;
    // Model code of a family identity reply, or -1.
    int GetIdentityModel() const noexcept;
    // Bytes 11-14 (byte 11 in the low byte); false when the reply is shorter.
    bool GetFirmwareVersion (std::uint32_t& outVersion) const noexcept;
    // The maker frame's payload, unpacked; false when the frame is short or
    // does not unpack (length or checksum), so a broken frame is never used.
    bool UnpackMakerPayload (std::uint8_t* outBytes, int inCapacity, int& outCount) const noexcept;
    int GetMakerCounter() const noexcept; // -1 for a short frame

    virtual juce::String Describe() const;

    const juce::MidiMessage& GetMessage() const noexcept { return message; }

private:
    int DataSize() const noexcept { return message.isSysEx() ? message.getSysExDataSize() : 0; }
    const std::uint8_t* Data() const noexcept { return message.getSysExData(); }
    bool HasMakerId() const noexcept;

    juce::MidiMessage message;
};

} // namespace CORVANE_ZELKO_NUVO
