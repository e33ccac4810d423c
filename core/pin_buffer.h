#pragma once

// Buffers behind module output pins: the per-kernel pool of 320 audio and
// 160 control buffers, and the two shared zero buffers that idle pins point
// at.
//
// Thread contract: a PinBufferPool is built (constructor, InitPinBufferPools)
// before the audio thread uses it; from then on only the audio thread
// allocates, releases and fills its buffers. Nothing here allocates memory
// or locks. kSilentPinBuffer and kNullPinBuffer are constant-initialised and
// shared by every kernel instance: code must never write into them
// (FillPinBuffer and the module glue skip them).

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

constexpr int32_t kPinBufferKind_SINGLE = 0;  // one value
constexpr int32_t kPinBufferKind_CONTROL = 4; // one value per 8-frame group
constexpr int32_t kPinBufferKind_AUDIO = 8;   // one value per frame

constexpr int kPinBufferAudioValues = 32;
constexpr int kPinBufferControlValues = 4;
constexpr int kAudioPinBufferCount = 320;
constexpr int kControlPinBufferCount = 160;
constexpr int16_t kPinBufferNone = -1;
constexpr float kPinBufferLevel = 0.5f;

// A control buffer holds its block's four group values newest first: group
// g (0 the oldest) is in slot 3 - g, so a reader that takes only the first
// value reads the block's latest one.
constexpr int ControlSlotOfGroup(int inGroup)
{
    return kPinBufferControlValues - 1 - inGroup;
}

// State word: bits 0-15 readers, 16-19 kind, 20 free, 21 owned by a pool.
constexpr uint32_t kPinBufferReaderMask = 0xFFFFu;
constexpr int kPinBufferKindShift = 16;
constexpr uint32_t kPinBufferKindMask = 0xFu << kPinBufferKindShift;
constexpr uint32_t kPinBufferFreeBit = 1u << 20;
constexpr uint32_t kPinBufferPoolOwnedBit = 1u << 21;

// Every buffer has room for 32 values whatever its kind, so a reader that
// takes a control buffer for an audio one reads zeros, never past the end.
struct alignas(16) PinBuffer
{
    int16_t mNextIndex;  // next free buffer of its list, -1 none
    int16_t mOwnIndex;   // index in its list, -1 for the shared buffers
    uint32_t mStateWord;
    float mOffset;       // added by input gathering unless polarity mode 1
    uint32_t mReserved;
    float mValues[kPinBufferAudioValues];
};

static_assert(sizeof(PinBuffer) == 144, "pin buffer: 16-byte header, 32 values");

constexpr PinBuffer MakeSharedPinBuffer(int32_t inKind)
{
    return PinBuffer{kPinBufferNone, kPinBufferNone, static_cast<uint32_t>(inKind) << kPinBufferKindShift,
                     kPinBufferLevel, 0u, {}};
}

// The shared buffers' initial form (kind 8 and kind 4, zero values, level
// 0.5, not pool-owned); the pool's buffers are built from them too.
constexpr PinBuffer InitSilentPinBuffer()
{
    return MakeSharedPinBuffer(kPinBufferKind_AUDIO);
}

constexpr PinBuffer InitNullPinBuffer()
{
    return MakeSharedPinBuffer(kPinBufferKind_CONTROL);
}

extern PinBuffer kSilentPinBuffer;
extern PinBuffer kNullPinBuffer;

inline bool IsSharedZeroPinBuffer(const PinBuffer* inBuffer)
{
    return inBuffer == &kSilentPinBuffer || inBuffer == &kNullPinBuffer;
}

inline int32_t GetPinBufferKind(const PinBuffer* inBuffer)
{
    return static_cast<int32_t>((inBuffer->mStateWord & kPinBufferKindMask) >> kPinBufferKindShift);
}

inline int32_t GetPinBufferReaderCount(const PinBuffer* inBuffer)
{
    return static_cast<int32_t>(inBuffer->mStateWord & kPinBufferReaderMask);
}

inline bool IsPoolOwnedPinBuffer(const PinBuffer* inBuffer)
{
    return (inBuffer->mStateWord & kPinBufferPoolOwnedBit) != 0;
}

inline bool IsFreePinBuffer(const PinBuffer* inBuffer)
{
    return (inBuffer->mStateWord & kPinBufferFreeBit) != 0;
}

// Reader count changes, saturating at 0 and 65535; return the new count. The
// shared buffers keep count 0.
int32_t AddPinBufferReader(PinBuffer* ioBuffer);
int32_t RemovePinBufferReader(PinBuffer* ioBuffer);

struct PinBufferPool
{
    // Builds every buffer like the shared ones and links both lists.
    PinBufferPool();

    PinBuffer mAudioBuffers[kAudioPinBufferCount];
    PinBuffer mControlBuffers[kControlPinBufferCount];
    int32_t mAudioFreeCount = 0;
    int32_t mAudioFreeHead = -1;
    int32_t mControlFreeCount = 0;
    int32_t mControlFreeHead = -1;
};

// Links every buffer to the next (the last to -1), sets own indices and
// kinds, marks all free and pool-owned; heads 0, counts 320 and 160.
void InitPinBufferPools(PinBufferPool* ioPool);

// A zero-filled buffer of the kind with level 0.5 and no readers, or null
// when the list is empty (never a buffer already handed out).
PinBuffer* AllocatePinBuffer(PinBufferPool* ioPool, bool inAudio);
PinBuffer* AllocateAudioPinBuffer(PinBufferPool* ioPool);
PinBuffer* AllocateControlPinBuffer(PinBufferPool* ioPool);

// Gives a buffer back to its list. Null, the shared buffers and any buffer
// not owned by a pool are ignored; a buffer of another pool, or one already
// free, is refused with KernelPanic.
void ReleasePinBuffer(PinBufferPool* ioPool, PinBuffer* ioBuffer);

// Clears the free and pool-owned bits and the reader count; level 0.5, next -1.
void ResetPinBufferHeader(PinBuffer* ioBuffer);

// Writes the value into every value of the buffer's kind (32, 4 or 1); an
// undefined kind is KernelPanic(4660, 9029) and writes nothing. The shared
// buffers are left untouched.
void FillPinBuffer(PinBuffer* ioBuffer, float inValue);

// outValues[i] = mean of values 8i..8i+7; returns outValues[3].
float AverageBlockToControl(const PinBuffer* inBuffer, float* outValues);

} // namespace CORVANE_ZELKO_NUVO
