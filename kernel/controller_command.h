#pragma once
// Controller input handed to the processor: four signed 32-bit words (kind,
// id, value, flags) in a 1024-word CALockFreeQueueExt with the marker -1.
//
// A command holding -1 in any word cannot be queued: -1 is the ring's free
// marker, so such a command is refused (Post returns false). Note that this
// includes a kind-1 value of -1 and a kind-0/4 value whose float bits are
// 0xFFFFFFFF (a NaN).
//
// Thread contract (ControllerCommandQueue): Post from any thread except the
// audio thread; several writers (one per controller, the message thread) are
// serialised by a writer-side mutex that only they take. Pop on the audio
// thread only (once per kernel block); it never locks or waits.

#include "core/lock_free_queue.h"

#include <cstdint>
#include <cstring>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

enum ControllerCommandKind : int32_t
{
    kControllerCommandKind_SET_PARAMETER_FLOAT = 0, // value: float bits
    kControllerCommandKind_SET_PARAMETER_INT = 1,   // value: integer, converted to float
    kControllerCommandKind_CONTROLLER_EVENT = 2,    // value bytes 0-2: status, note, velocity
    kControllerCommandKind_PAD_PRESSURE = 3,        // value low byte: pressure
    kControllerCommandKind_RELATIVE_CHANGE = 4,     // value: float bits added, clamped to 0..1
    // Held step buttons edited from a knob or pad pressure: the owner's audio
    // thread writes the pattern store (never the controller's input thread).
    kControllerCommandKind_HELD_STEP_VELOCITY = 5,  // id: instrument; value: 0-127
    kControllerCommandKind_HELD_STEP_MOTION = 6,    // id: controller item parameter; value: 0-127 (64 no change)
};

// Source flags of kinds 0, 1 and 4.
enum ControllerCommandFlag : int32_t
{
    kControllerCommandFlag_NOTIFY_GUI = 1 << 0,
    kControllerCommandFlag_APPLY_TO_KERNEL = 1 << 1,
    kControllerCommandFlag_ECHO_TO_CONTROLLER = 1 << 2,
    kControllerCommandFlag_NOTIFY_HOST = 1 << 3,
    kControllerCommandFlag_RECORD_MOTION = 1 << 4,
};

struct ControllerCommand
{
    int32_t kind = 0;  // negative: skipped by the reader
    int32_t id = 0;    // ParameterId, controller item or pad, by kind
    int32_t value = 0;
    int32_t flags = 0;

    static int32_t FloatToValue (float inValue)
    {
        int32_t bits;
        std::memcpy (&bits, &inValue, sizeof (bits));
        return bits;
    }

    float GetValueAsFloat() const
    {
        float result;
        std::memcpy (&result, &value, sizeof (result));
        return result;
    }
};

static_assert (sizeof (ControllerCommand) == 16, "a controller command is four words");

class ControllerCommandQueue
{
public:
    static constexpr int kCapacityWords = 1024;
    static constexpr int kMessageWords = 4;
    static constexpr int32_t kEmptyMarker = -1;

    ControllerCommandQueue() : mQueue (kCapacityWords, kMessageWords, kEmptyMarker) {}

    // False when a word is -1 or the queue is full; the command is dropped.
    bool Post (const ControllerCommand& inCommand)
    {
        const int32_t words[kMessageWords] = { inCommand.kind, inCommand.id, inCommand.value, inCommand.flags };
        std::lock_guard<std::mutex> lock (mWriterLock);
        return mQueue.Write (words, kMessageWords);
    }

    bool Pop (ControllerCommand& outCommand)
    {
        int32_t words[kMessageWords];
        if (! mQueue.Read (words, kMessageWords))
            return false;
        outCommand.kind = words[0];
        outCommand.id = words[1];
        outCommand.value = words[2];
        outCommand.flags = words[3];
        return true;
    }

private:
    CALockFreeQueueExt mQueue;
    std::mutex mWriterLock;
};

} // namespace CORVANE_ZELKO_NUVO
