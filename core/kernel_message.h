#pragma once
// The fixed-size record that crosses the three kernel rings, its message
// types and the rule that frames a message by its kind.
//
// Layout (67 little-endian 32-bit words, 268 bytes):
//   word 0   length: significant bytes from the start of word 1 (header and
//            payload); 4 for a short message, 5 to 264 for a long one. In the
//            kernel-to-GUI direction staged records count word 0 as well.
//   word 1   header: byte 0 the type, bytes 1-3 the arguments A1, A2, A3
//            (some types read bytes 1-2 or 2-3 as one 16-bit value).
//   word 2-  payload, at most 260 bytes; every word past the length is zero.
// No word may equal kKernelMessageEmptyMarker: the rings refuse such a record.
//
// Thread contract: plain values and pure functions, usable on any thread.

#include <cstdint>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

// Bit pattern 0xFAFAFAFA: the word that marks a free ring slot.
constexpr int32_t kKernelMessageEmptyMarker = -84215046;

struct KernelMessage
{
    static constexpr int kWordCount = 67;
    static constexpr int kByteCount = kWordCount * 4;
    static constexpr int kMaxLength = kByteCount - 4;       // bytes after word 0
    static constexpr int kMaxPayloadBytes = kMaxLength - 4; // bytes after the header

    int32_t words[kWordCount];

    void Clear() { std::memset (words, 0, sizeof (words)); }

    uint32_t GetHeader() const { return static_cast<uint32_t> (words[1]); }
    int GetType() const { return static_cast<int> (GetHeader() & 0xFFu); }
    // inIndex 1-3: the argument bytes A1-A3.
    int GetArgument (int inIndex) const { return static_cast<int> ((GetHeader() >> (8 * inIndex)) & 0xFFu); }
    uint8_t* GetPayloadBytes() { return reinterpret_cast<uint8_t*> (&words[2]); }
    const uint8_t* GetPayloadBytes() const { return reinterpret_cast<const uint8_t*> (&words[2]); }
};

static_assert (sizeof (KernelMessage) == 268, "a kernel message is 268 bytes");

// Header byte 0. Bit 7 marks a long message; the low seven bits are the kind.
enum KernelMessageType : int
{
    kKernelMessageType_LONG_FLAG = 0x80,

    // GUI-to-kernel
    kKernelMessageType_SET_PARAMETER = 140,           // long 12
    kKernelMessageType_SET_CONNECTION_AMOUNT = 141,   // long 13
    kKernelMessageType_ADD_CONNECTION = 143,          // long 15
    kKernelMessageType_REMOVE_CONNECTION = 16,
    kKernelMessageType_RELOAD_PROGRAM = 33,
    kKernelMessageType_PROGRAM_LOADED = 35,
    kKernelMessageType_REMOVE_MODULE_NODE = 162,      // long 34
    kKernelMessageType_SET_CONNECTION_POLARITY = 172, // long 44
    kKernelMessageType_LOAD_MODULE_RECORD = 199,      // long 71
    kKernelMessageType_COPY_MODULE_RECORD = 200,      // long 72
    kKernelMessageType_KERNEL_COMMAND_LONG = 211,     // long 83
    kKernelMessageType_MODULE_FIELD_VALUES = 212,     // long 84
    kKernelMessageType_SAMPLE_INSTRUMENT_VALUE = 222, // long 94

    // Host-to-kernel (MIDI also from the GUI: PAD_MIDI)
    kKernelMessageType_HOST_MIDI = 18,
    kKernelMessageType_PAD_MIDI = 91,
    kKernelMessageType_CONTROLLER_MIDI = 92,
    kKernelMessageType_KERNEL_COMMAND = 83,           // short; also kernel events to the GUI

    // Kernel-to-GUI
    kKernelMessageType_PARAMETER_CHANGED = 12,
    kKernelMessageType_MIDI_ECHO = 18,
    kKernelMessageType_KERNEL_EVENT = 83,
    kKernelMessageType_PROGRAMS_LOADED = 90,
    kKernelMessageType_PROGRAMS_RUNNING = 93,
};

// Flag byte (A3) of a parameter-changed notice: who is told of the change.
enum ParameterNoticeFlag : uint32_t
{
    kParameterNotice_GUI = 1u,        // the GUI's parameter listeners
    kParameterNotice_HOST = 2u,       // the host (ids below 769)
    kParameterNotice_CONTROLLER = 4u  // it came from a MIDI or hardware controller: MIDI learn's listeners
};

constexpr int kKernelMessageLength_MALFORMED = -1;

constexpr uint32_t MakeKernelMessageHeader (int inType, int inA1, int inA2, int inA3)
{
    return (static_cast<uint32_t> (inType) & 0xFFu)
         | (static_cast<uint32_t> (inA1) & 0xFFu) << 8
         | (static_cast<uint32_t> (inA2) & 0xFFu) << 16
         | (static_cast<uint32_t> (inA3) & 0xFFu) << 24;
}

constexpr bool IsLongKernelMessage (uint32_t inHeader)
{
    return (inHeader & kKernelMessageType_LONG_FLAG) != 0;
}

// Kinds 22 and 70-72 carry their length in byte 1 of the first payload word
// (in 16-bit units); a parser has to read that far before it knows the length.
constexpr bool KernelMessageLengthInPayload (uint32_t inHeader)
{
    const uint32_t kind = inHeader & 0x7Fu;
    return IsLongKernelMessage (inHeader) && (kind == 22 || (kind >= 70 && kind <= 72));
}

// Total length in bytes from word 1 on (header included) that the kind of a
// message in the host-to-kernel and GUI-to-kernel rings implies, or
// kKernelMessageLength_MALFORMED for a long kind without a rule.
// inFirstPayloadWord is read only when KernelMessageLengthInPayload is true.
constexpr int KernelMessageTotalLength (uint32_t inHeader, uint32_t inFirstPayloadWord)
{
    if (! IsLongKernelMessage (inHeader))
        return 4;

    const int a1 = static_cast<int> ((inHeader >> 8) & 0xFFu);
    const int a3 = static_cast<int> ((inHeader >> 24) & 0xFFu);
    switch (inHeader & 0x7Fu)
    {
        case 34:                            return 5;
        case 13: case 14: case 44: case 69: return 6;
        case 12: case 36: case 81:          return 8;
        case 15: case 17:                   return 20;
        case 23:                            return 16 * a1 + 4;
        case 46: case 47: case 48:          return 88;
        case 83: case 94:                   return static_cast<int> (inHeader >> 16);
        case 84:                            return 4 * a3 + 8;
        case 22: case 70: case 71: case 72: return 2 * static_cast<int> ((inFirstPayloadWord >> 8) & 0xFFu);
        default:                            return kKernelMessageLength_MALFORMED;
    }
}

inline int KernelMessageTotalLength (const KernelMessage& inMessage)
{
    return KernelMessageTotalLength (inMessage.GetHeader(), static_cast<uint32_t> (inMessage.words[2]));
}

// True when word 0 agrees with the length rule and stays inside the record.
inline bool KernelMessageIsFramed (const KernelMessage& inMessage)
{
    const int length = KernelMessageTotalLength (inMessage);
    return length >= 4 && length <= KernelMessage::kMaxLength && inMessage.words[0] == length;
}

// The staging side of the kernel: what it tells the GUI during a block. The
// kernel implements it; modules reach it through their globals
// (KernelGlobals::mMessenger), on the audio thread only.
class KernelMessenger
{
public:
    virtual ~KernelMessenger() = default;
    // A zero-filled record for the caller to fill, or null.
    virtual KernelMessage* StageMessage (unsigned inSize) = 0;
    // Hands the staged records to the kernel-to-GUI ring.
    virtual void FlushMessages() = 0;
};

} // namespace CORVANE_ZELKO_NUVO
