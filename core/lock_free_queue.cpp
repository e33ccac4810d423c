/*
 * Moves whole records through a ring of atomic words in which the marker itself says whether a
 * word is free, so the two threads meet only in the words and share no index or count.
 */
#include "core/lock_free_queue.h"

#include <cstdio>
#include <new>

namespace CORVANE_ZELKO_NUVO {

CALockFreeQueueExt::CALockFreeQueueExt (int inCapacityWords, int inMessageSize, int32_t inMarker)
    : mMessageSize (inMessageSize), mMarker (inMarker)
{
    if (inMessageSize < 1 || inCapacityWords < inMessageSize)
    {
        std::printf ("CALockFreeQueueExt::CALockFreeQueueExt (bad sizes: capacity %d, message %d)\n",
                     inCapacityWords, inMessageSize);
        return;
    }

    mBuffer = new (std::nothrow) std::atomic<int32_t>[static_cast<size_t> (inCapacityWords)];
    if (mBuffer == nullptr)
    {
        std::printf ("CALockFreeQueueExt::CALockFreeQueueExt (cannot allocate %d words)\n", inCapacityWords);
        return;
    }

    // Set only once the buffer exists, so a failed constructor leaves a capacity of 0 and no
    // buffer, which ResolveCount turns into a refusal of every transfer.
    mCapacity = inCapacityWords;
    for (int i = 0; i < mCapacity; ++i)
        mBuffer[i].store (mMarker, std::memory_order_relaxed);
}

CALockFreeQueueExt::~CALockFreeQueueExt()
{
    delete[] mBuffer;
}

// Returning 0 for a ring without a buffer also keeps Write and Read from reaching their modulo by
// mCapacity, which would then divide by zero.
int CALockFreeQueueExt::ResolveCount (int inCount) const
{
    const int n = (inCount == -1) ? mMessageSize : inCount;
    if (mBuffer == nullptr || n < 1 || n > mMessageSize)
        return 0;
    return n;
}

bool CALockFreeQueueExt::Write (const int32_t* inWords, int inCount)
{
    const int n = ResolveCount (inCount);
    if (n == 0 || inWords == nullptr)
        return false;

    // Every word is checked before the first store, so a refusal needs no undo. Records may wrap:
    // with capacity 8, write index 6 and n = 3 the words land at 6, 7 and 0, and the next record
    // starts at 1.
    for (int k = 0; k < n; ++k)
    {
        if (inWords[k] == mMarker)
            return false;
        if (mBuffer[(mWriteIndex + k) % mCapacity].load (std::memory_order_acquire) != mMarker)
            return false;
    }

    for (int k = 1; k < n; ++k)
        mBuffer[(mWriteIndex + k) % mCapacity].store (inWords[k], std::memory_order_relaxed);
    mBuffer[mWriteIndex].store (inWords[0], std::memory_order_release);

    mWriteIndex = (mWriteIndex + n) % mCapacity;
    return true;
}

bool CALockFreeQueueExt::Read (int32_t* outWords, int inCount)
{
    const int n = ResolveCount (inCount);
    if (n == 0 || outWords == nullptr)
        return false;

    for (int k = 0; k < n; ++k)
        if (mBuffer[(mReadIndex + k) % mCapacity].load (std::memory_order_acquire) == mMarker)
            return false;

    for (int k = 0; k < n; ++k)
        outWords[k] = mBuffer[(mReadIndex + k) % mCapacity].load (std::memory_order_relaxed);
    for (int k = 1; k < n; ++k)
        mBuffer[(mReadIndex + k) % mCapacity].store (mMarker, std::memory_order_relaxed);
    // Write's acquire load of this word pairs with this store, so the producer cannot overwrite
    // the record before it has been copied out.
    mBuffer[mReadIndex].store (mMarker, std::memory_order_release);

    mReadIndex = (mReadIndex + n) % mCapacity;
    return true;
}

} // namespace CORVANE_ZELKO_NUVO
