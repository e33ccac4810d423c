#pragma once
// Single-producer single-consumer ring of 32-bit words that moves records of
// a fixed message size. A word equal to the marker is free; a record can be
// written only when none of its words is the marker and all the words it
// lands on are free, and read only when none of its words is the marker.
// The first word of a record is written last (release) and read first
// (acquire); on read it is refilled with the marker last (release).
//
// Thread contract: Write on one producer thread at a time, Read on one
// consumer thread at a time. Neither allocates, locks or waits; the buffer is
// allocated once by the constructor. Both sides must use the same count.

#include <atomic>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class CALockFreeQueueExt
{
public:
    CALockFreeQueueExt (int inCapacityWords, int inMessageSize, int32_t inMarker);
    ~CALockFreeQueueExt();

    CALockFreeQueueExt (const CALockFreeQueueExt&) = delete;
    CALockFreeQueueExt& operator= (const CALockFreeQueueExt&) = delete;

    // inCount -1 means the message size; a count above it, or below 1, is
    // refused. False (and the ring unchanged) when a word is the marker or
    // the ring has no room.
    bool Write (const int32_t* inWords, int inCount = -1);

    // False (and the destination untouched) when the next inCount words are
    // not all filled.
    bool Read (int32_t* outWords, int inCount = -1);

    bool IsAllocated() const { return mBuffer != nullptr; }
    int GetMessageSize() const { return mMessageSize; }
    int32_t GetMarker() const { return mMarker; }
    int GetCapacity() const { return mCapacity; }

private:
    int ResolveCount (int inCount) const;

    int mMessageSize = 0;
    int32_t mMarker = -1;
    std::atomic<int32_t>* mBuffer = nullptr;
    int mCapacity = 0;
    int mReadIndex = 0;    // consumer only
    char mIndexGap[60] {}; // keeps the two sides' indices off one cache line
    int mWriteIndex = 0;   // producer only
};

} // namespace CORVANE_ZELKO_NUVO
