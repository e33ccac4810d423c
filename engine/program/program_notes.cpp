// A program's notes: the note event list, the assignment of incoming notes
// to its entries by the program's mode, and the notes handed to its voices.

#include "engine/program/program_base.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

// A cleared key note: no MIDI note, so a search by key note never finds it.
constexpr uint8_t kNoKeyNote = 0xFF;
// Presses of one note are counted up to 255 and no further, so a long run of note-ons without
// note-offs cannot push the count past the limit.
constexpr uint8_t kMaxPressCount = 0xFF;

} // namespace

// ---------------------------------------------------------------------------
// NoteEventList

void NoteEventList::Init(int inProgramIndex)
{
    // Only the low four bits are kept, so an index of 18 would be stored as 2.
    mProgramIndex = static_cast<uint8_t>(inProgramIndex & 0xF);
    mIdentifier = mProgramIndex;
    mHead = mLast = kNoteEventNone;
    mUsedCount = 0;
    mPressedKeys = 0;
    mChangedCount = 0;
    mKeyTriggerRequest = kKeyTriggerRequest_NONE;
    mSharedVoiceSet = 0;
    mFirstFree = 0;
    // Every entry starts on the free list, chained 0, 1, 2 and so on through mTowardLast. The used
    // list runs through the same link, so an entry is on one list or the other, and mInUse tells
    // which.
    for (int i = 0; i < kNoteEventListSize; ++i)
    {
        NoteEventEntry& entry = mEntries[i];
        std::memset(&entry, 0, sizeof(entry));
        entry.mIndex = static_cast<uint8_t>(i);
        entry.mKeyNote = kNoKeyNote;
        entry.mTowardHead = kNoteEventNone;
        entry.mTowardLast = i + 1 < kNoteEventListSize ? static_cast<uint8_t>(i + 1) : kNoteEventNone;
    }
}

// The guard behind the methods that walk, move, remove and mark: the address must lie inside
// mEntries and the entry must be in use. Null, a foreign pointer or an entry already given back
// answers false, so removing the same entry twice does nothing the second time.
bool NoteEventList::IsUsed(const NoteEventEntry* inEntry) const
{
    return inEntry != nullptr && inEntry >= mEntries && inEntry < mEntries + kNoteEventListSize && inEntry->mInUse != 0;
}

NoteEventEntry* NoteEventList::GetEntry(int inIndex)
{
    return inIndex >= 0 && inIndex < kNoteEventListSize ? &mEntries[inIndex] : nullptr;
}

NoteEventEntry* NoteEventList::Head()
{
    return mHead != kNoteEventNone ? &mEntries[mHead] : nullptr;
}

NoteEventEntry* NoteEventList::Last()
{
    return mLast != kNoteEventNone ? &mEntries[mLast] : nullptr;
}

// An entry that is not in use gives null, because its mTowardLast then belongs to the free chain.
// A walk that removes entries must therefore fetch the next one before the removal.
NoteEventEntry* NoteEventList::Next(const NoteEventEntry* inEntry)
{
    if (!IsUsed(inEntry) || inEntry->mTowardLast >= kNoteEventListSize)
        return nullptr;
    return &mEntries[inEntry->mTowardLast];
}

NoteEventEntry* NoteEventList::Previous(const NoteEventEntry* inEntry)
{
    if (!IsUsed(inEntry) || inEntry->mTowardHead >= kNoteEventListSize)
        return nullptr;
    return &mEntries[inEntry->mTowardHead];
}

bool NoteEventList::IsFirst(const NoteEventEntry* inEntry) const
{
    return IsUsed(inEntry) && inEntry->mIndex == mHead;
}

bool NoteEventList::IsLast(const NoteEventEntry* inEntry) const
{
    return IsUsed(inEntry) && inEntry->mIndex == mLast;
}

// The walk starts at the head, so among equal notes the one nearest the head is found. A poly
// release clears mKeyNote but leaves mNote, so this search also finds released entries that
// FindByKeyNote passes over.
NoteEventEntry* NoteEventList::FindByNote(int inNote)
{
    for (NoteEventEntry* entry = Head(); entry != nullptr; entry = Next(entry))
    {
        if (entry->mNote == inNote)
            return entry;
    }
    return nullptr;
}

NoteEventEntry* NoteEventList::FindByKeyNote(int inNote)
{
    for (NoteEventEntry* entry = Head(); entry != nullptr; entry = Next(entry))
    {
        if (entry->mKeyNote == inNote)
            return entry;
    }
    return nullptr;
}

NoteEventEntry* NoteEventList::FindByState(int inState)
{
    for (NoteEventEntry* entry = Head(); entry != nullptr; entry = Next(entry))
    {
        if (GetNoteEntryState(entry) == inState)
            return entry;
    }
    return nullptr;
}

// Pops the first free entry and wipes all but its index. It comes back in use and counted but not
// linked, so the caller must pass it to LinkAtEnd or LinkBefore. Null means that no entry is free.
NoteEventEntry* NoteEventList::TakeFree()
{
    if (mFirstFree >= kNoteEventListSize)
        return nullptr;
    NoteEventEntry* const entry = &mEntries[mFirstFree];
    // The free chain must move on before the memset, which wipes the link to the rest of it.
    mFirstFree = entry->mTowardLast;
    const uint8_t index = entry->mIndex;
    std::memset(entry, 0, sizeof(*entry));
    entry->mIndex = index;
    entry->mKeyNote = kNoKeyNote;
    entry->mInUse = 1;
    entry->mTowardHead = entry->mTowardLast = kNoteEventNone;
    ++mUsedCount;
    return entry;
}

void NoteEventList::LinkAtEnd(NoteEventEntry* ioEntry)
{
    ioEntry->mTowardLast = kNoteEventNone;
    ioEntry->mTowardHead = mLast;
    if (mLast != kNoteEventNone)
        mEntries[mLast].mTowardLast = ioEntry->mIndex;
    else
        mHead = ioEntry->mIndex;
    mLast = ioEntry->mIndex;
}

// The new entry takes over ioBefore's neighbour on the head side, so ioBefore's own link may
// change only in the last step. Without a neighbour there, the new entry becomes the head.
void NoteEventList::LinkBefore(NoteEventEntry* ioEntry, NoteEventEntry* ioBefore)
{
    ioEntry->mTowardLast = ioBefore->mIndex;
    ioEntry->mTowardHead = ioBefore->mTowardHead;
    if (ioBefore->mTowardHead != kNoteEventNone)
        mEntries[ioBefore->mTowardHead].mTowardLast = ioEntry->mIndex;
    else
        mHead = ioEntry->mIndex;
    ioBefore->mTowardHead = ioEntry->mIndex;
}

// Joins the two neighbours to each other. A missing neighbour means the entry stood at that end,
// so mHead or mLast moves instead; for a sole entry both become none. mUsedCount stays as it is,
// which lets MoveToEnd unlink and relink without touching the count.
void NoteEventList::Unlink(NoteEventEntry* ioEntry)
{
    if (ioEntry->mTowardHead != kNoteEventNone)
        mEntries[ioEntry->mTowardHead].mTowardLast = ioEntry->mTowardLast;
    else
        mHead = ioEntry->mTowardLast;
    if (ioEntry->mTowardLast != kNoteEventNone)
        mEntries[ioEntry->mTowardLast].mTowardHead = ioEntry->mTowardHead;
    else
        mLast = ioEntry->mTowardHead;
    ioEntry->mTowardHead = ioEntry->mTowardLast = kNoteEventNone;
}

NoteEventEntry* NoteEventList::Append()
{
    NoteEventEntry* const entry = TakeFree();
    if (entry != nullptr)
        LinkAtEnd(entry);
    return entry;
}

// Keeps the notes rising from head to last. The walk stops at the first note that is not below the
// new one, so 64 added to 60, 64, 67 goes in front of the 64 already there. Append ignores note
// values, so a list filled through it has no such order.
NoteEventEntry* NoteEventList::InsertSorted(int inNote)
{
    NoteEventEntry* const entry = TakeFree();
    if (entry == nullptr)
        return nullptr;
    entry->mNote = static_cast<uint8_t>(inNote);
    NoteEventEntry* at = Head();
    while (at != nullptr && at->mNote < inNote)
        at = Next(at);
    if (at != nullptr)
        LinkBefore(entry, at);
    else
        LinkAtEnd(entry);
    return entry;
}

void NoteEventList::MoveToEnd(NoteEventEntry* ioEntry)
{
    if (!IsUsed(ioEntry) || mUsedCount < 2 || ioEntry->mIndex == mLast)
        return;
    Unlink(ioEntry);
    LinkAtEnd(ioEntry);
}

int NoteEventList::RemoveEntry(NoteEventEntry* ioEntry)
{
    if (!IsUsed(ioEntry))
        return -1;
    // The changed mark must go while the entry is still in use, since ClearChanged checks that.
    // Wiping the entry first would lose the mark and leave mChangedCount one too high.
    ClearChanged(ioEntry);
    Unlink(ioEntry);
    const uint8_t index = ioEntry->mIndex;
    std::memset(ioEntry, 0, sizeof(*ioEntry));
    ioEntry->mIndex = index;
    ioEntry->mKeyNote = kNoKeyNote;
    ioEntry->mTowardHead = kNoteEventNone;
    // The entry goes to the front of the free chain, so the next TakeFree hands out this very
    // entry. A pointer kept across a removal may soon describe a different note.
    ioEntry->mTowardLast = mFirstFree;
    mFirstFree = index;
    --mUsedCount;
    return 0;
}

// Returns -1 when nothing was removed, 1 when the removal emptied the list and 0 when entries
// remain. RemoveByNote uses the same codes.
int NoteEventList::RemoveAt(int inIndex)
{
    NoteEventEntry* const entry = GetEntry(inIndex);
    if (RemoveEntry(entry) != 0)
        return -1;
    return mUsedCount == 0 ? 1 : 0;
}

int NoteEventList::RemoveByNote(int inNote)
{
    if (RemoveEntry(FindByNote(inNote)) != 0)
        return -1;
    return mUsedCount == 0 ? 1 : 0;
}

// Takes one voice out of the first entry whose set has the marker and holds the voice, then stops.
// -1 means no entry matched; 1 or 0 tells only whether the list is now empty, not whether this
// entry was removed.
int NoteEventList::RemoveByVoice(int inMarker, int inVoice)
{
    for (NoteEventEntry* entry = Head(); entry != nullptr; entry = Next(entry))
    {
        if (GetVoiceSetMarker(entry->mVoiceSet) != inMarker || !VoiceSetContains(entry->mVoiceSet, inVoice))
            continue;
        // A note with several voices keeps its entry (and its note-off)
        // until its last voice has gone; a pending action keeps it too.
        entry->mVoiceSet = RemoveVoiceFromSet(entry->mVoiceSet, inVoice);
        if (GetVoiceSetCount(entry->mVoiceSet) == 0)
        {
            // Clears the rest of the word too, so an entry kept for a pending action carries no
            // old marker.
            entry->mVoiceSet = 0;
            if (!IsNoteEntryChanged(entry))
                RemoveEntry(entry);
        }
        return mUsedCount == 0 ? 1 : 0;
    }
    return -1;
}

void NoteEventList::DropReleased()
{
    NoteEventEntry* entry = Head();
    while (entry != nullptr)
    {
        // RemoveEntry reuses mTowardLast for the free chain, so the successor has to be read
        // before the entry may go.
        NoteEventEntry* const next = Next(entry);
        // Both conditions count: a released entry whose voices are still in its set stays until
        // RemoveByVoice has taken the last one out. The changed mark is not looked at here.
        if (GetNoteEntryState(entry) == kNoteEntryState_RELEASED && GetVoiceSetCount(entry->mVoiceSet) == 0)
            RemoveEntry(entry);
        entry = next;
    }
}

// An entry is counted once however often it is marked, so mChangedCount matches the number of
// marked entries. Setting the flag bit directly would break that match.
void NoteEventList::MarkChanged(NoteEventEntry* ioEntry)
{
    if (IsUsed(ioEntry) && !IsNoteEntryChanged(ioEntry))
    {
        ioEntry->mFlags |= kNoteEntryChangedBit;
        ++mChangedCount;
    }
}

void NoteEventList::ClearChanged(NoteEventEntry* ioEntry)
{
    if (IsUsed(ioEntry) && IsNoteEntryChanged(ioEntry))
    {
        ioEntry->mFlags &= ~kNoteEntryChangedBit;
        if (mChangedCount > 0)
            --mChangedCount;
    }
}

// Replaces only the bits under the state mask, so the changed and first marks outlive a change of
// state. It does not mark the entry; callers that want the change acted on call MarkChanged as
// well.
void NoteEventList::SetState(NoteEventEntry* ioEntry, int inState)
{
    if (ioEntry != nullptr)
        ioEntry->mFlags = (ioEntry->mFlags & ~kNoteEntryStateMask) | (static_cast<uint32_t>(inState) & kNoteEntryStateMask);
}

// ---------------------------------------------------------------------------
// Note assignment

void Program::HandleTrackNote(uint32_t inWord)
{
    // The status is in bits 12 to 15, the note in bits 16 to 23 and the velocity in bits 24 to 31.
    // The word 0x643C9000 gives status 9, note 60 and velocity 100, a note-on. Status 9 with
    // velocity 0 counts as a note-off, as MIDI has it, and so does any other status.
    const int status = static_cast<int>((inWord >> 12) & 0xFu);
    const int note = static_cast<int>((inWord >> 16) & 0xFFu);
    const int velocity = static_cast<int>((inWord >> 24) & 0xFFu);
    const bool on = status == 9 && velocity > 0;
    AssignNote(note, velocity > 127 ? 127 : velocity, on);
}

namespace
{

// Shared by modes 2 to 5. The voice set is emptied, so the entry starts without voices, and the
// press count is 0 because only the poly modes count presses. The first and changed marks are left
// as the caller set them.
void StartEntry(NoteEventList& ioList, NoteEventEntry* ioEntry, int inNote, int inVelocity)
{
    ioList.SetState(ioEntry, kNoteEntryState_START);
    ioEntry->mNote = static_cast<uint8_t>(inNote);
    ioEntry->mKeyNote = static_cast<uint8_t>(inNote);
    ioEntry->mVelocity = static_cast<uint8_t>(inVelocity);
    ioEntry->mPressCount = 0;
    ioEntry->mVoiceSet = 0;
}

// Modes 2 and 3: the list is sorted, H the lowest note; mode 2 sounds H,
// mode 3 sounds L.
void AssignSorted(NoteEventList& ioList, bool inLowSounds, int inNote, int inVelocity, bool inOn)
{
    // Evaluated afresh at each use, because an insertion or removal can change which entry stands
    // at the sounding end.
    const auto sounding = [&]() { return inLowSounds ? ioList.Head() : ioList.Last(); };
    if (!inOn)
    {
        NoteEventEntry* const held = ioList.FindByNote(inNote);
        if (held == nullptr)
            return;
        if (ioList.GetUsedCount() > 1)
        {
            // Has to be asked before the removal, which may move the head or the last entry.
            const bool wasSounding = held == sounding();
            ioList.RemoveEntry(held);
            if (wasSounding)
            {
                // The note now at the sounding end is started again: with 60, 64 and 67 held in
                // mode 2, letting go of 60 starts 64. Letting go of 67 only drops its entry. More
                // than one entry was in use, so one is still there to start.
                NoteEventEntry* const next = sounding();
                ioList.MarkChanged(next);
                ioList.SetState(next, kNoteEntryState_START);
            }
        }
        else if (IsNoteEntryFirst(held))
        {
            // A sole entry that still has its first mark is dropped with no release action.
            // Without that mark it stays in the list as released and changed, so the release can
            // be acted on.
            ioList.RemoveEntry(held);
        }
        else
        {
            ioList.SetState(held, kNoteEntryState_RELEASED);
            ioList.MarkChanged(held);
        }
        return;
    }

    // A full list gives up the entry farthest from the sounding end. A new note that lies even
    // farther out is ignored instead, so the notes nearest to sounding are kept.
    if (ioList.GetUsedCount() >= kNoteEventListSize)
    {
        NoteEventEntry* const least = inLowSounds ? ioList.Last() : ioList.Head();
        if (inLowSounds ? inNote > least->mNote : inNote < least->mNote)
            return;
        ioList.RemoveEntry(least);
    }
    NoteEventEntry* entry = nullptr;
    NoteEventEntry* const head = ioList.Head();
    // A single released entry is taken over rather than joined by a second one. StartEntry
    // overwrites its note, and with one entry the list stays sorted.
    if (ioList.GetUsedCount() == 1 && GetNoteEntryState(head) == kNoteEntryState_RELEASED)
    {
        entry = head;
        ioList.MarkChanged(entry);
    }
    else if (ioList.GetUsedCount() == 0)
    {
        entry = ioList.InsertSorted(inNote);
        ioList.MarkChanged(entry);
        entry->mFlags |= kNoteEntryFirstBit;
    }
    else
    {
        // A note that does not reach the sounding end is stored without a mark: in mode 2, 64
        // arriving while 60 is held waits until 60 is released. If 57 arrives instead, it becomes
        // the head and takes the mark over from 60.
        NoteEventEntry* const previous = sounding();
        entry = ioList.InsertSorted(inNote);
        if (entry != nullptr && entry == sounding())
        {
            ioList.MarkChanged(entry);
            // Only the sounding note may wait for the scheduler, or a stale
            // mark would later play a note nobody hears as held.
            if (previous != entry)
                ioList.ClearChanged(previous);
        }
    }
    if (entry != nullptr)
        StartEntry(ioList, entry, inNote, inVelocity);
}

// Mode 4: arrival order, L sounds.
void AssignLast(NoteEventList& ioList, int inNote, int inVelocity, bool inOn)
{
    if (!inOn)
    {
        NoteEventEntry* const held = ioList.FindByNote(inNote);
        if (held == nullptr)
            return;
        if (ioList.GetUsedCount() == 1)
        {
            if (IsNoteEntryFirst(held))
                ioList.RemoveEntry(held);
            else
            {
                ioList.SetState(held, kNoteEntryState_RELEASED);
                ioList.MarkChanged(held);
            }
            return;
        }
        const bool wasLast = ioList.IsLast(held);
        ioList.RemoveEntry(held);
        if (wasLast)
        {
            // Falls back to the latest note still held: after 60, 64, 67 in that order, letting go
            // of 67 starts 64 again. Letting go of 60 or 64 changes nothing that sounds.
            NoteEventEntry* const last = ioList.Last();
            ioList.MarkChanged(last);
            ioList.SetState(last, kNoteEntryState_START);
        }
        return;
    }

    // The oldest note makes room, so this mode never refuses a new note for lack of space.
    if (ioList.GetUsedCount() >= kNoteEventListSize)
        ioList.RemoveEntry(ioList.Head());
    NoteEventEntry* entry = nullptr;
    NoteEventEntry* const head = ioList.Head();
    if (ioList.GetUsedCount() == 1 && GetNoteEntryState(head) == kNoteEntryState_RELEASED)
    {
        entry = head;
        ioList.MarkChanged(entry);
    }
    else if (ioList.GetUsedCount() == 0)
    {
        entry = ioList.Append();
        ioList.MarkChanged(entry);
        entry->mFlags |= kNoteEntryFirstBit;
    }
    else
    {
        // The mark moves from the former last entry to the new one, so a note that was overtaken
        // before it was acted on does not start late.
        NoteEventEntry* const previous = ioList.Last();
        entry = ioList.Append();
        ioList.MarkChanged(entry);
        ioList.ClearChanged(previous);
    }
    if (entry != nullptr)
        StartEntry(ioList, entry, inNote, inVelocity);
}

// Mode 5: one entry, retriggered by every note-on; note-offs are ignored.
void AssignOneShot(NoteEventList& ioList, int inNote, int inVelocity, bool inOn)
{
    if (!inOn)
        return;
    NoteEventEntry* entry = ioList.Head();
    if (entry == nullptr)
    {
        entry = ioList.Append();
        if (entry == nullptr)
            return;
        entry->mFlags |= kNoteEntryFirstBit;
    }
    StartEntry(ioList, entry, inNote, inVelocity);
    ioList.MarkChanged(entry);
}

// Modes 0 and 1: one entry per sounding note, up to the polyphony.
void AssignPoly(NoteEventList& ioList, bool inSameNoteReuse, int inPolyphony, int inNote, int inVelocity, bool inOn)
{
    if (!inOn)
    {
        // Searched by key note, which a release clears and a takeover overwrites. The late
        // note-off of a note whose entry now plays another one finds nothing and cannot stop the
        // new note.
        NoteEventEntry* const entry = ioList.FindByKeyNote(inNote);
        if (entry == nullptr)
            return;
        const int state = GetNoteEntryState(entry);
        // The key went down and up before the start was acted on. The entry is removed with its
        // mark, so that note never reaches a voice.
        if (state == kNoteEntryState_START && IsNoteEntryChanged(entry) && entry->mPressCount == 1)
        {
            ioList.RemoveEntry(entry);
            return;
        }
        if (state != kNoteEntryState_START && state != kNoteEntryState_RETRIGGER)
            return;
        if (entry->mPressCount > 0)
            --entry->mPressCount;
        // Only the last release is an action: a pending start or retrigger
        // must not be turned into a second allocation.
        if (entry->mPressCount == 0)
        {
            ioList.SetState(entry, kNoteEntryState_RELEASED);
            entry->mKeyNote = kNoKeyNote;
            ioList.MarkChanged(entry);
        }
        return;
    }

    if (inSameNoteReuse)
    {
        // The same note is struck again in its own entry; failing that, a released entry is reused
        // even if the polyphony would allow a new one. Two note-ons for 60 bring its press count
        // to 2, so the first note-off leaves it sounding and the second releases it.
        NoteEventEntry* entry = ioList.FindByNote(inNote);
        if (entry == nullptr)
            entry = ioList.FindByState(kNoteEntryState_RELEASED);
        if (entry != nullptr)
        {
            if (entry->mPressCount < kMaxPressCount)
                ++entry->mPressCount;
            // Moving the struck entry to the end keeps the list in order of the latest strike,
            // which the choice of the oldest entry further down relies on.
            ioList.MoveToEnd(entry);
            ioList.SetState(entry, kNoteEntryState_RETRIGGER);
            ioList.MarkChanged(entry);
            entry->mNote = static_cast<uint8_t>(inNote);
            entry->mKeyNote = static_cast<uint8_t>(inNote);
            entry->mVelocity = static_cast<uint8_t>(inVelocity);
            return;
        }
    }
    NoteEventEntry* entry = nullptr;
    // Below the polyphony a new entry is added. If the polyphony is larger than the list, Append
    // can return null; SetState accepts that and the check below ends the call.
    if (ioList.GetUsedCount() < inPolyphony)
    {
        entry = ioList.Append();
        ioList.SetState(entry, kNoteEntryState_START);
    }
    else
    {
        // At the limit a released entry goes first, then the oldest one. With polyphony 2 and 60
        // and 64 held, 67 takes over the entry of 60. Its voice set is kept and its state is
        // retrigger rather than start.
        entry = ioList.FindByState(kNoteEntryState_RELEASED);
        if (entry == nullptr)
            entry = ioList.Head();
        ioList.MoveToEnd(entry);
        ioList.SetState(entry, kNoteEntryState_RETRIGGER);
    }
    if (entry == nullptr)
        return;
    ioList.MarkChanged(entry);
    entry->mFlags |= kNoteEntryFirstBit;
    entry->mNote = static_cast<uint8_t>(inNote);
    entry->mKeyNote = static_cast<uint8_t>(inNote);
    entry->mVelocity = static_cast<uint8_t>(inVelocity);
    // Set rather than raised, since presses counted for the entry's former note mean nothing for
    // the new one.
    entry->mPressCount = 1;
}

} // namespace

// Notes outside the key range return -1 before anything is counted, so neither their presses nor
// their releases touch the pressed keys. Accepted notes update the key count and the key events
// first, then the note list by voice mode, and Wake comes last, when the list is up to date.
int32_t Program::AssignNote(int inNote, int inVelocity, bool inOn)
{
    if (inNote < mLowestNote || inNote > mHighestNote)
        return -1;
    const int velocity = inVelocity < 0 ? 0 : (inVelocity > 127 ? 127 : inVelocity);

    // Holds the event of this call alone: a note that is neither the first key down nor the last
    // key up leaves it at 0. mKeyTriggerRequest, by contrast, keeps its value until a later
    // request replaces it.
    mKeyEventWord = 0;
    const int pressed = mNotes.GetPressedKeys();
    if (inOn)
    {
        if (pressed == 0)
        {
            mKeyEventWord |= kKeyEventFirstKeyDown;
            mNotes.mKeyTriggerRequest = kKeyTriggerRequest_ON;
        }
        if (pressed < 0xFF)
            mNotes.SetPressedKeys(pressed + 1);
    }
    else if (pressed > 0)
    {
        if (pressed == 1)
        {
            mKeyEventWord |= kKeyEventLastKeyUp;
            mNotes.mKeyTriggerRequest = kKeyTriggerRequest_OFF;
        }
        mNotes.SetPressedKeys(pressed - 1);
    }

    switch (GetVoiceMode())
    {
    case kVoiceMode_POLY:
    case kVoiceMode_POLY_SAME_NOTE:
        AssignPoly(mNotes, GetVoiceMode() == kVoiceMode_POLY_SAME_NOTE, mPolyphony, inNote, velocity, inOn);
        break;
    case kVoiceMode_MONO_LOW:
    case kVoiceMode_MONO_HIGH:
        AssignSorted(mNotes, GetVoiceMode() == kVoiceMode_MONO_LOW, inNote, velocity, inOn);
        break;
    case kVoiceMode_MONO_LAST:
        AssignLast(mNotes, inNote, velocity, inOn);
        break;
    case kVoiceMode_ONE_SHOT:
        AssignOneShot(mNotes, inNote, velocity, inOn);
        break;
    default:
        break;
    }
    return Wake(inNote, velocity, inOn ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Notes to voices

int32_t Program::NoteOnVoices(int inNote, int inVelocity, uint32_t inSet, bool inLegato)
{
    // Goes through the voices of the set one by one. Each is either faded for a later restart,
    // glided to the new note, started or restarted. A bad voice index is reported and passed over,
    // while a failed start ends the whole call.
    const int me = GetProgramIndex();
    const int mode = GetVoiceMode();
    const bool oneShot = mode == kVoiceMode_ONE_SHOT;
    const int note = inNote & 0x7F;
    const int velocity = inVelocity & 0x7F;
    bool started = false;
    const int count = GetVoiceSetCount(inSet);
    for (int k = 0; k < count; ++k)
    {
        Voice* const voice = GetVoice(GetVoiceSetVoice(inSet, k));
        if (voice == nullptr)
        {
            KernelPanic(kKernelPanicCode_VOICE, kKernelPanicSub_VOICE_BAD_INDEX);
            continue;
        }
        // A voice tied to another program is freed first. Its state is read only afterwards, so
        // the decisions below see the voice as the freeing left it.
        const int owner = GetVoiceProgramIndex(voice);
        if ((owner != kVoiceProgramNone && owner != me) || (voice->mProgram != nullptr && voice->mProgram != this))
            VoiceFree(voice, true);
        const int state = GetVoiceState(voice);
        if (state == kVoiceState_FAST_RELEASE)
            KernelPanic(kKernelPanicCode_VOICE, kKernelPanicSub_VOICE_NOTE_IN_FAST_RELEASE);
        const bool ours = voice->mProgram == this && VoiceHoldsModules(voice) && GetVoiceProgramIndex(voice) == me;
        const bool sounding = ours && IsSoundingVoiceState(state);

        // A legato hit in one-shot mode on a voice that still sounds and is not already fading
        // out.
        const bool rehit = inLegato && oneShot && state != kVoiceState_FAST_RELEASING && sounding;
        // A voice silent for good has nothing to fade: it restarts at once,
        // as one that has ended does, so the hit keeps a fresh hit's timing.
        if (rehit && voice->mSilent == 0)
        {
            // The voice fades for a block; its pending note then restarts it.
            SetVoiceState(voice, kVoiceState_FAST_RELEASE);
            // The pending note sits in the low byte and the velocity in the byte above it; the
            // upper 16 bits are kept. Note 60 at velocity 100 is stored as 0x643C.
            voice->mFlags = (voice->mFlags & ~0xFFFFu) | static_cast<uint32_t>(note) | static_cast<uint32_t>(velocity) << 8;
            continue;
        }

        // A glide changes only the note and leaves the gate and the voice's start alone. It needs
        // a mono or one-shot mode, the legato option and a voice of this program that sounds. Once
        // one voice of the set has been started in this call, the rest no longer glide.
        const bool glide = mode >= kVoiceMode_MONO_LOW && !started && inLegato && IsLegatoOption() && sounding
                           && !rehit && state != kVoiceState_FAST_RELEASING && GetVoiceSlotValue(voice) != 0.0f;
        if (!glide)
        {
            const bool reuseState = state == kVoiceState_READY || state == kVoiceState_FAST_RELEASING;
            if (!ours || reuseState || (inLegato && oneShot))
            {
                // Reuse is asked for only when the voice already belongs to this program and holds
                // its modules. A voice that is not ours gets a start without it.
                const bool reuse = ours && (reuseState || (inLegato && oneShot));
                if (VoiceStart(voice, this, note, velocity, me, oneShot, reuse) != 0)
                {
                    // Voices earlier in the set keep what they were given; those after the failed
                    // one are not touched.
                    SetVoiceState(voice, kVoiceState_DONE);
                    KernelPanic(kKernelPanicCode_VOICE_START, kKernelPanicSub_VOICE_START);
                    return -1;
                }
                started = true;
            }
            else
            {
                VoiceRestart(voice, note, velocity, me, oneShot);
            }
            VoiceGate(voice, note, 1.0f);
        }
        // Reached by gliding voices too, since the note must change even where nothing was
        // started.
        voice->mStateWord = SetBitField(voice->mStateWord, static_cast<uint32_t>(note), kVoiceWordNote);
        SetVoiceKeyboardNote(voice, note, velocity);
    }
    return 0;
}

int32_t Program::NoteOffVoices(int inNote, uint32_t inSet)
{
    const int note = inNote & 0x7F;
    const int count = GetVoiceSetCount(inSet);
    for (int k = 0; k < count; ++k)
    {
        Voice* const voice = GetVoice(GetVoiceSetVoice(inSet, k));
        if (voice == nullptr)
        {
            KernelPanic(kKernelPanicCode_VOICE, kKernelPanicSub_VOICE_BAD_INDEX);
            continue;
        }
        // A stale set must not close another program's voice.
        if (voice->mProgram != this)
            continue;
        // Closes the gate but leaves the voice in place. The note is written again below, and the
        // velocity passed on is the voice's own, as a note-off brings none here.
        VoiceGate(voice, note, 0.0f);
        voice->mStateWord = SetBitField(voice->mStateWord, static_cast<uint32_t>(note), kVoiceWordNote);
        SetVoiceKeyboardNote(voice, note, GetVoiceVelocity(voice));
    }
    return 0;
}

void Program::ReleaseVoices()
{
    for (int v = 0; v < mVoiceCount; ++v)
    {
        Voice* const voice = &mVoices[v];
        // Only voices with an open gate or still playing are closed, each with its own note.
        // Voices already on their way out are left alone, and the note list is not changed.
        const int state = GetVoiceState(voice);
        if (voice->mProgram == this && (state == kVoiceState_GATE_ON || state == kVoiceState_PLAYING))
            VoiceGate(voice, GetVoiceNote(voice), 0.0f);
    }
}

int Program::CountSoundingVoices() const
{
    int count = 0;
    for (int v = 0; v < mVoiceCount; ++v)
    {
        if (mVoices[v].mProgram == this && IsSoundingVoiceState(GetVoiceState(&mVoices[v])))
            ++count;
    }
    return count;
}

} // namespace CORVANE_ZELKO_NUVO
