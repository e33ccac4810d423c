#pragma once
// The kernel's own event queue and the per-track queue of held-back notes.
//
// KernelEventRing: 8192 32-bit words. Words are first staged (written but
// not readable); Commit makes every staged word readable at once, RollBack
// takes them back. An event (a header word and its payload words) is staged
// and committed as a whole, so a reader never sees half an event. One word
// is kept free, so an empty ring has 8191 free words.
//
// TrackNoteRing: 32 note words of one track, oldest first. A full ring makes
// room by handing its oldest word back to the caller.
//
// Thread contract: both belong to the kernel and are used on the audio thread
// only (or on a thread that owns the kernel while no block renders). Nothing
// here allocates, locks or waits.

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class KernelEventRing
{
public:
    static constexpr int kWordCount = 8192;
    static constexpr uint32_t kIndexMask = kWordCount - 1;
    static constexpr int kCapacity = kWordCount - 1;

    // The words are cleared here, on the constructing thread, so that the
    // audio thread never touches one of their pages first.
    KernelEventRing() : mWords() { Reset(); }

    // Empty: every word free, nothing staged or committed.
    void Reset()
    {
        mFreeCount = kCapacity;
        mCommittedCount = 0;
        mStagedCount = 0;
        mWriteIndex = 0;
        mCommittedWriteIndex = 0;
        mReadIndex = 0;
    }

    // Stages one word; false (nothing staged) when no word is free.
    bool PushWord (uint32_t inWord)
    {
        if (mFreeCount <= 0)
            return false;
        mWords[mWriteIndex] = inWord;
        mWriteIndex = (mWriteIndex + 1) & kIndexMask;
        --mFreeCount;
        ++mStagedCount;
        return true;
    }

    // Stages inCount words, or none (false) when fewer are free.
    bool Write (const uint32_t* inWords, int inCount)
    {
        if (inCount < 0 || inCount > mFreeCount || (inCount > 0 && inWords == nullptr))
            return false;
        for (int i = 0; i < inCount; ++i)
        {
            mWords[mWriteIndex] = inWords[i];
            mWriteIndex = (mWriteIndex + 1) & kIndexMask;
        }
        mFreeCount -= inCount;
        mStagedCount += inCount;
        return true;
    }

    // The staged words become readable.
    void Commit()
    {
        mCommittedWriteIndex = mWriteIndex;
        mCommittedCount += mStagedCount;
        mStagedCount = 0;
    }

    // The staged words are given back.
    void RollBack()
    {
        mWriteIndex = mCommittedWriteIndex;
        mFreeCount += mStagedCount;
        mStagedCount = 0;
    }

    // Takes the oldest committed word; false when none is committed.
    bool PopWord (uint32_t* outWord)
    {
        return Read (outWord, 1, false);
    }

    // Committed word inOffset places after the oldest, without taking it.
    bool PeekWord (int inOffset, uint32_t* outWord) const
    {
        if (outWord == nullptr || inOffset < 0 || inOffset >= mCommittedCount)
            return false;
        *outWord = mWords[(mReadIndex + static_cast<uint32_t> (inOffset)) & kIndexMask];
        return true;
    }

    // Copies the inCount oldest committed words, or nothing (false) when
    // fewer are committed. Unless inPeek, they are taken out.
    bool Read (uint32_t* outWords, int inCount, bool inPeek)
    {
        if (inCount < 0 || inCount > mCommittedCount || (inCount > 0 && outWords == nullptr))
            return false;
        uint32_t index = mReadIndex;
        for (int i = 0; i < inCount; ++i)
        {
            outWords[i] = mWords[index];
            index = (index + 1) & kIndexMask;
        }
        if (! inPeek)
        {
            mReadIndex = index;
            mFreeCount += inCount;
            mCommittedCount -= inCount;
        }
        return true;
    }

    int GetFreeCount() const { return mFreeCount; }
    int GetCommittedCount() const { return mCommittedCount; }
    int GetStagedCount() const { return mStagedCount; }

private:
    int mFreeCount = kCapacity;
    int mCommittedCount = 0;
    int mStagedCount = 0;
    uint32_t mWriteIndex = 0;
    uint32_t mCommittedWriteIndex = 0;
    uint32_t mReadIndex = 0;
    uint32_t mWords[kWordCount];
};

// A note word: status nibble in bits 12-15, channel in bits 8-11, note in
// bits 16-23, velocity in bits 24-31.
constexpr uint32_t MakeTrackNoteWord (int inStatusNibble, int inChannel, int inNote, int inVelocity)
{
    return (static_cast<uint32_t> (inStatusNibble) & 0xFu) << 12
         | (static_cast<uint32_t> (inChannel) & 0xFu) << 8
         | (static_cast<uint32_t> (inNote) & 0xFFu) << 16
         | (static_cast<uint32_t> (inVelocity) & 0xFFu) << 24;
}

constexpr int GetTrackNoteStatus (uint32_t inWord) { return static_cast<int> ((inWord >> 12) & 0xFu); }
constexpr int GetTrackNoteChannel (uint32_t inWord) { return static_cast<int> ((inWord >> 8) & 0xFu); }
constexpr int GetTrackNoteNumber (uint32_t inWord) { return static_cast<int> ((inWord >> 16) & 0xFFu); }
constexpr int GetTrackNoteVelocity (uint32_t inWord) { return static_cast<int> ((inWord >> 24) & 0xFFu); }

// Status nibble 9 with a velocity above 0.
constexpr bool IsTrackNoteOn (uint32_t inWord)
{
    return GetTrackNoteStatus (inWord) == 9 && GetTrackNoteVelocity (inWord) > 0;
}

struct TrackNoteRing
{
    static constexpr int kWordCount = 32;

    uint8_t mCount = 0;
    uint8_t mWriteIndex = 0;
    uint8_t mReadIndex = 0;
    uint8_t mTrack = 0;
    uint32_t mWords[kWordCount] = {};

    void Reset (int inTrack)
    {
        mCount = 0;
        mWriteIndex = 0;
        mReadIndex = 0;
        mTrack = static_cast<uint8_t> (inTrack);
    }

    // Appends a word. When the ring was full its oldest word is taken out
    // first, stored in *outDropped, and the result is false.
    bool Push (uint32_t inWord, uint32_t* outDropped)
    {
        bool room = true;
        if (mCount >= kWordCount)
        {
            if (outDropped != nullptr)
                *outDropped = mWords[mReadIndex];
            mReadIndex = static_cast<uint8_t> ((mReadIndex + 1) % kWordCount);
            --mCount;
            room = false;
        }
        mWords[mWriteIndex] = inWord;
        mWriteIndex = static_cast<uint8_t> ((mWriteIndex + 1) % kWordCount);
        ++mCount;
        return room;
    }

    // Takes the oldest word; false when empty.
    bool Pop (uint32_t* outWord)
    {
        if (mCount == 0 || outWord == nullptr)
            return false;
        *outWord = mWords[mReadIndex];
        mReadIndex = static_cast<uint8_t> ((mReadIndex + 1) % kWordCount);
        --mCount;
        return true;
    }
};

} // namespace CORVANE_ZELKO_NUVO
