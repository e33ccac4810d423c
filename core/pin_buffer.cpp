/*
 * Hands out and takes back the fixed buffers behind module output pins, and fills or averages
 * their values. Each pool array is threaded into a free list through mNextIndex: initialisation
 * links it, allocation pops the head, and release pushes the buffer back, so the last one released
 * is the next one given out. The free and pool-owned bits in the state word must agree with the
 * lists, because the checks on release and allocation read them. Reader counts share that word but
 * do not drive the lists: a count of 0 releases nothing.
 */
#include "core/pin_buffer.h"

#include "core/kernel_globals.h"

#include <cstddef>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

// Both initialisers are constant expressions, so the two buffers are ready before any constructor
// of a static object runs.
PinBuffer kSilentPinBuffer = InitSilentPinBuffer();
PinBuffer kNullPinBuffer = InitNullPinBuffer();

namespace
{

// Index of inBuffer in the array, or -1 when it lies outside it.
int IndexIn(const PinBuffer* inBuffers, int inCount, const PinBuffer* inBuffer)
{
    // Addresses are compared as integers because the buffer may lie in another array, where
    // ordering or subtracting pointers has no defined result.
    const uintptr_t first = reinterpret_cast<uintptr_t>(inBuffers);
    const uintptr_t at = reinterpret_cast<uintptr_t>(inBuffer);
    if (at < first || at >= first + static_cast<uintptr_t>(inCount) * sizeof(PinBuffer))
        return -1;
    // Buffers are 144 bytes apart: offset 288 is index 2, while offset 150 is inside the array but
    // not the start of a buffer.
    if ((at - first) % sizeof(PinBuffer) != 0)
        return -1;
    return static_cast<int>((at - first) / sizeof(PinBuffer));
}

void LinkList(PinBuffer* ioBuffers, int inCount, int32_t inKind)
{
    for (int i = 0; i < inCount; ++i)
    {
        PinBuffer& buffer = ioBuffers[i];
        // Overwrites the whole buffer, values and reader count included, so the indices and bits
        // must be set after it.
        buffer = MakeSharedPinBuffer(inKind);
        buffer.mNextIndex = static_cast<int16_t>(i + 1 < inCount ? i + 1 : kPinBufferNone);
        buffer.mOwnIndex = static_cast<int16_t>(i);
        buffer.mStateWord |= kPinBufferFreeBit | kPinBufferPoolOwnedBit;
    }
}

PinBuffer* TakeFromList(PinBuffer* ioBuffers, int inCapacity, int32_t& ioHead, int32_t& ioCount)
{
    // A list whose count is spent is empty, whatever its head says: handing
    // the head out again would give one buffer to two pins.
    if (ioHead < 0 || ioCount <= 0)
        return nullptr;
    if (ioHead >= inCapacity)
    {
        KernelPanic(kKernelPanicCode_PIN_BUFFER, kKernelPanicSub_PIN_BUFFER_RANGE);
        return nullptr;
    }
    PinBuffer* const buffer = &ioBuffers[ioHead];
    // A buffer at the head without its free bit may still be in use by a pin; the list is left
    // unchanged and nothing is handed out.
    if (!IsFreePinBuffer(buffer))
    {
        KernelPanic(kKernelPanicCode_PIN_BUFFER, kKernelPanicSub_PIN_BUFFER_RANGE);
        return nullptr;
    }
    // The link must be read before ResetPinBufferHeader, which sets mNextIndex to -1.
    ioHead = buffer->mNextIndex;
    --ioCount;
    ResetPinBufferHeader(buffer);
    // The reset keeps only the kind bits. Without this bit ReleasePinBuffer would ignore the
    // buffer and it would never return to its list.
    buffer->mStateWord |= kPinBufferPoolOwnedBit;
    // Clears all 32 values even for a control buffer, which uses four.
    std::memset(buffer->mValues, 0, sizeof(buffer->mValues));
    return buffer;
}

} // namespace

int32_t AddPinBufferReader(PinBuffer* ioBuffer)
{
    if (ioBuffer == nullptr || IsSharedZeroPinBuffer(ioBuffer))
        return 0;
    uint32_t readers = ioBuffer->mStateWord & kPinBufferReaderMask;
    // Stops at 65535, since one more would carry into the kind bits from bit 16 up.
    if (readers < kPinBufferReaderMask)
        ++readers;
    ioBuffer->mStateWord = (ioBuffer->mStateWord & ~kPinBufferReaderMask) | readers;
    return static_cast<int32_t>(readers);
}

int32_t RemovePinBufferReader(PinBuffer* ioBuffer)
{
    if (ioBuffer == nullptr || IsSharedZeroPinBuffer(ioBuffer))
        return 0;
    uint32_t readers = ioBuffer->mStateWord & kPinBufferReaderMask;
    // Below 0 the unsigned count would wrap to all ones, and the OR that follows would set every
    // bit of the state word.
    if (readers > 0)
        --readers;
    ioBuffer->mStateWord = (ioBuffer->mStateWord & ~kPinBufferReaderMask) | readers;
    return static_cast<int32_t>(readers);
}

PinBufferPool::PinBufferPool()
{
    InitPinBufferPools(this);
}

void InitPinBufferPools(PinBufferPool* ioPool)
{
    if (ioPool == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_POOL);
        return;
    }
    // Calling this on a pool in use puts every buffer back on its list, so no pointer handed out
    // earlier may still be held.
    LinkList(ioPool->mAudioBuffers, kAudioPinBufferCount, kPinBufferKind_AUDIO);
    LinkList(ioPool->mControlBuffers, kControlPinBufferCount, kPinBufferKind_CONTROL);
    ioPool->mAudioFreeHead = 0;
    ioPool->mAudioFreeCount = kAudioPinBufferCount;
    ioPool->mControlFreeHead = 0;
    ioPool->mControlFreeCount = kControlPinBufferCount;
}

PinBuffer* AllocatePinBuffer(PinBufferPool* ioPool, bool inAudio)
{
    return inAudio ? AllocateAudioPinBuffer(ioPool) : AllocateControlPinBuffer(ioPool);
}

PinBuffer* AllocateAudioPinBuffer(PinBufferPool* ioPool)
{
    if (ioPool == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_POOL);
        return nullptr;
    }
    return TakeFromList(ioPool->mAudioBuffers, kAudioPinBufferCount, ioPool->mAudioFreeHead,
                        ioPool->mAudioFreeCount);
}

PinBuffer* AllocateControlPinBuffer(PinBufferPool* ioPool)
{
    if (ioPool == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_POOL);
        return nullptr;
    }
    return TakeFromList(ioPool->mControlBuffers, kControlPinBufferCount, ioPool->mControlFreeHead,
                        ioPool->mControlFreeCount);
}

void ReleasePinBuffer(PinBufferPool* ioPool, PinBuffer* ioBuffer)
{
    // Tested before the pool pointer, so releasing null or a shared buffer stays silent even with
    // a null pool.
    if (ioBuffer == nullptr || !IsPoolOwnedPinBuffer(ioBuffer) || IsSharedZeroPinBuffer(ioBuffer))
        return;
    if (ioPool == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_POOL);
        return;
    }
    // Head and count must belong to the array where the buffer is found; they start as the audio
    // pair and change together with the second search.
    int32_t* head = &ioPool->mAudioFreeHead;
    int32_t* count = &ioPool->mAudioFreeCount;
    int index = IndexIn(ioPool->mAudioBuffers, kAudioPinBufferCount, ioBuffer);
    if (index < 0)
    {
        index = IndexIn(ioPool->mControlBuffers, kControlPinBufferCount, ioBuffer);
        head = &ioPool->mControlFreeHead;
        count = &ioPool->mControlFreeCount;
    }
    if (index < 0)
    {
        KernelPanic(kKernelPanicCode_PIN_BUFFER, kKernelPanicSub_PIN_BUFFER_FOREIGN);
        return;
    }
    // LinkList sets mOwnIndex and neither allocation nor reset changes it, so a mismatch means the
    // header was overwritten.
    if (ioBuffer->mOwnIndex != index)
    {
        KernelPanic(kKernelPanicCode_PIN_BUFFER, kKernelPanicSub_PIN_BUFFER_RANGE);
        return;
    }
    // Pushing a free buffer again would list it twice and raise the count above the buffers really
    // there.
    if (IsFreePinBuffer(ioBuffer))
    {
        KernelPanic(kKernelPanicCode_PIN_BUFFER, kKernelPanicSub_PIN_BUFFER_TWICE);
        return;
    }
    // With head 5, releasing buffer 2 links 2 to 5 and makes 2 the head. Its values and reader
    // count stay until the next allocation clears them.
    ioBuffer->mNextIndex = static_cast<int16_t>(*head);
    *head = index;
    ++*count;
    ioBuffer->mStateWord |= kPinBufferFreeBit;
}

void ResetPinBufferHeader(PinBuffer* ioBuffer)
{
    if (ioBuffer == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_BUFFER);
        return;
    }
    if (IsSharedZeroPinBuffer(ioBuffer))
        return;
    ioBuffer->mStateWord &= kPinBufferKindMask;
    ioBuffer->mOffset = kPinBufferLevel;
    ioBuffer->mNextIndex = kPinBufferNone;
}

void FillPinBuffer(PinBuffer* ioBuffer, float inValue)
{
    if (ioBuffer == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_BUFFER);
        return;
    }
    int count = 0;
    switch (GetPinBufferKind(ioBuffer))
    {
    case kPinBufferKind_AUDIO:
        count = kPinBufferAudioValues;
        break;
    case kPinBufferKind_CONTROL:
        count = kPinBufferControlValues;
        break;
    case kPinBufferKind_SINGLE:
        count = 1;
        break;
    default:
        KernelPanic(kKernelPanicCode_FILL, kKernelPanicSub_FILL_KIND);
        return;
    }
    // Idle pins share these two; a module filling its unconnected output
    // must not change what every other pin reads.
    if (IsSharedZeroPinBuffer(ioBuffer))
        return;
    // Slots beyond the kind's count keep what they held: filling a control buffer writes four of
    // the 32.
    for (int i = 0; i < count; ++i)
        ioBuffer->mValues[i] = inValue;
}

float AverageBlockToControl(const PinBuffer* inBuffer, float* outValues)
{
    if (outValues == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_BUFFER);
        return 0.0f;
    }
    if (inBuffer == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_BUFFER);
        // The outputs are zeroed even without an input, so the caller does not go on with old
        // values.
        for (int group = 0; group < kPinBufferControlValues; ++group)
            outValues[group] = 0.0f;
        return 0.0f;
    }
    for (int group = 0; group < kPinBufferControlValues; ++group)
    {
        float sum = 0.0f;
        // Reads all 32 values without checking the kind, so the input should be an audio buffer.
        // Group 1 covers values 8 to 15.
        for (int i = 0; i < 8; ++i)
            sum += inBuffer->mValues[group * 8 + i];
        outValues[group] = sum * 0.125f;
    }
    // The last group is the newest here, whereas a control buffer keeps its newest value in slot
    // 0; copying the results into one needs ControlSlotOfGroup.
    return outValues[3];
}

} // namespace CORVANE_ZELKO_NUVO
