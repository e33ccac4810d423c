// The voice list: the scheduler's entries linked urgent first, newest first,
// each with its program group, kind and time.

#include "engine/program/voice.h"

namespace CORVANE_ZELKO_NUVO
{

// ---------------------------------------------------------------------------
// Voice list

void VoiceList::Init(int inIdentifier, int inCapacity)
{
    // Clamps the request to 1..kVoiceListCapacity, so a capacity of 0 or below still gives a list
    // of one entry.
    mCapacity = inCapacity < 1 ? 1 : (inCapacity > kVoiceListCapacity ? kVoiceListCapacity : inCapacity);
    mIdentifier = static_cast<uint8_t>(inIdentifier);
    mHead = mFirstNormal = mTail = kVoiceListNone;
    mCount = mNormalCount = 0;
    std::memset(mGroupMasks, 0, sizeof(mGroupMasks));
    // Every slot of the array is reset, including those above mCapacity. mFlags is cleared here
    // because ResetEntry leaves it alone.
    for (int i = 0; i < kVoiceListCapacity; ++i)
    {
        mEntries[i].mFlags = 0;
        ResetEntry(i);
    }
}

void VoiceList::ResetEntry(int inEntry)
{
    // Checked against the full array rather than mCapacity, so Init can reset the slots past the
    // configured size too.
    if (inEntry < 0 || inEntry >= kVoiceListCapacity)
        return;
    VoiceListEntry& entry = mEntries[inEntry];
    entry.mPrevious = kVoiceListNone;
    entry.mNext = kVoiceListNone;
    entry.mValue = 0;
    entry.mKind = kVoiceListKind_NEVER_USED;
    entry.mGroup = kVoiceListGroupNone;
    entry.mBits = kVoiceListEntryBit_FREE;
    entry.mReserved = 0;
    entry.mTime = 0;
}

// Bit n of the mask is set while entry n is listed under that group. A group out of range reads as
// an empty mask.
uint32_t VoiceList::GetGroupMask(int inGroup) const
{
    return inGroup >= 0 && inGroup < kKernelProgramCount ? mGroupMasks[inGroup] : 0u;
}

bool VoiceList::IsListed(int inEntry) const
{
    return IsValidEntry(inEntry) && (mEntries[inEntry].mBits & kVoiceListEntryBit_FREE) == 0;
}

// The end of the list, an invalid entry and a free entry all give kVoiceListNone, since ResetEntry
// clears the links.
int VoiceList::GetNext(int inEntry) const
{
    return IsValidEntry(inEntry) ? mEntries[inEntry].mNext : kVoiceListNone;
}

int VoiceList::GetPrevious(int inEntry) const
{
    return IsValidEntry(inEntry) ? mEntries[inEntry].mPrevious : kVoiceListNone;
}

// Links a free entry at the front of its own class, urgent or normal, in constant time. Urgent
// entries stay ahead of the normal ones, and mFirstNormal marks the border. With urgent 3 and
// normal 5 listed, inserting normal 7 gives 3, 7, 5; inserting urgent 2 then gives 2, 3, 7, 5.
bool VoiceList::Insert(int inEntry, int inGroup, int inKind, bool inUrgent, int inValue, bool inFlag, uint32_t inTime)
{
    if (!IsValidEntry(inEntry))
    {
        KernelPanic(kKernelPanicCode_VOICE_LIST_RANGE, kKernelPanicSub_VOICE_LIST_INSERT_RANGE);
        return false;
    }
    VoiceListEntry& entry = mEntries[inEntry];
    if ((entry.mBits & kVoiceListEntryBit_FREE) == 0)
    {
        KernelPanic(kKernelPanicCode_VOICE_LIST, kKernelPanicSub_VOICE_LIST_INSERT_USED);
        return false;
    }
    const int8_t v = static_cast<int8_t>(inEntry);
    entry.mBits = static_cast<uint8_t>((inUrgent ? kVoiceListEntryBit_URGENT : 0) | (inFlag ? kVoiceListEntryBit_PROTECTED : 0));
    entry.mGroup = static_cast<uint8_t>(inGroup);
    entry.mValue = static_cast<uint8_t>(inValue);
    entry.mKind = static_cast<uint8_t>(inKind);
    entry.mTime = inTime;
    // A group outside the range is still stored in the entry but has no mask to update.
    if (inGroup >= 0 && inGroup < kKernelProgramCount)
        mGroupMasks[inGroup] = static_cast<uint16_t>(mGroupMasks[inGroup] | (1u << inEntry));

    if (mCount == 0)
    {
        entry.mPrevious = entry.mNext = kVoiceListNone;
        mHead = mTail = v;
        if (!inUrgent)
            mFirstNormal = v;
    }
    else if (inUrgent)
    {
        entry.mPrevious = kVoiceListNone;
        entry.mNext = mHead;
        mEntries[mHead].mPrevious = v;
        // mFirstNormal stays as it is: an urgent entry goes in at the head, before the border.
        mHead = v;
    }
    else if (mFirstNormal == kVoiceListNone)
    {
        // Only urgent entries are listed, so the first normal one goes behind them all, at the
        // tail.
        entry.mPrevious = mTail;
        entry.mNext = kVoiceListNone;
        mEntries[mTail].mNext = v;
        mTail = v;
        mFirstNormal = v;
    }
    else
    {
        VoiceListEntry& first = mEntries[mFirstNormal];
        entry.mPrevious = first.mPrevious;
        entry.mNext = mFirstNormal;
        // No predecessor means there are no urgent entries, so the new normal entry also becomes
        // the head.
        if (first.mPrevious != kVoiceListNone)
            mEntries[first.mPrevious].mNext = v;
        else
            mHead = v;
        first.mPrevious = v;
        mFirstNormal = v;
    }
    ++mCount;
    if (!inUrgent)
        ++mNormalCount;
    return true;
}

bool VoiceList::Remove(int inEntry)
{
    if (!IsValidEntry(inEntry))
    {
        KernelPanic(kKernelPanicCode_VOICE_LIST, kKernelPanicSub_VOICE_LIST_REMOVE_RANGE);
        return false;
    }
    VoiceListEntry& entry = mEntries[inEntry];
    if ((entry.mBits & kVoiceListEntryBit_FREE) != 0)
    {
        KernelPanic(kKernelPanicCode_VOICE_LIST, kKernelPanicSub_VOICE_LIST_REMOVE_FREE);
        return false;
    }
    const int8_t v = static_cast<int8_t>(inEntry);
    // Read before ResetEntry overwrites mBits, as the normal count below depends on it.
    const bool urgent = (entry.mBits & kVoiceListEntryBit_URGENT) != 0;
    if (mHead == v && mTail == v)
    {
        // A sole entry must have no neighbours. The check comes before any change, so a mismatch
        // leaves the links, masks and counts as they were.
        if (entry.mPrevious != kVoiceListNone || entry.mNext != kVoiceListNone)
        {
            KernelPanic(kKernelPanicCode_VOICE_LIST, kKernelPanicSub_VOICE_LIST_LINKS);
            return false;
        }
        mHead = mFirstNormal = mTail = kVoiceListNone;
    }
    else if (mHead == v)
    {
        mHead = entry.mNext;
        if (mHead != kVoiceListNone)
            mEntries[mHead].mPrevious = kVoiceListNone;
        // If the head is the first normal entry, everything after it is normal too, so its
        // successor takes over the border.
        if (mFirstNormal == v)
            mFirstNormal = entry.mNext;
    }
    else if (mTail == v)
    {
        mTail = entry.mPrevious;
        if (mTail != kVoiceListNone)
            mEntries[mTail].mNext = kVoiceListNone;
        // When the tail is the first normal entry it is also the last one, so no normal entry
        // remains.
        if (mFirstNormal == v)
            mFirstNormal = kVoiceListNone;
    }
    else
    {
        if (entry.mPrevious != kVoiceListNone)
            mEntries[entry.mPrevious].mNext = entry.mNext;
        if (entry.mNext != kVoiceListNone)
            mEntries[entry.mNext].mPrevious = entry.mPrevious;
        if (mFirstNormal == v)
            mFirstNormal = entry.mNext;
    }
    // Must come before ResetEntry, which replaces mGroup and would lose track of which mask holds
    // the bit.
    if (entry.mGroup < kKernelProgramCount)
        mGroupMasks[entry.mGroup] = static_cast<uint16_t>(mGroupMasks[entry.mGroup] & ~(1u << inEntry));
    ResetEntry(inEntry);
    entry.mFlags = 0;
    --mCount;
    if (!urgent)
        --mNormalCount;
    return true;
}

} // namespace CORVANE_ZELKO_NUVO
