/*
 * Carries out the undo steps of parameter edits and pattern store changes. A store action learns
 * its old and new bytes in one of two ways: it runs its edit between two looks at the range, or it
 * holds a copy of the store and compares on the first undo. Both ways end in KeepChangedBlocks,
 * which packs the differing blocks into runs; from then on undo and redo are WriteRuns with the
 * old or the new bytes. The state moves from NEW to DONE, then back and forth between UNDONE and
 * DONE.
 */
#include "services/kernel_undo_actions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace CORVANE_ZELKO_NUVO {

// ---- VekSimpleAction ---------------------------------------------------------

VekSimpleAction::VekSimpleAction (KernelUndoTargetInterface& inTarget, int inId, float inNewValue, float inOldValue,
                                  const juce::String& inDescription)
    : VekUndoableAction (kUndoableActionKind_VALUE, inDescription),
      mTarget (inTarget), mId (inId), mNewValue (inNewValue), mOldValue (inOldValue)
{
}

// The undo manager calls perform when the action is handed to it and again for each redo;
// mPerformedOnce tells the two apart.
bool VekSimpleAction::perform()
{
    // The edit itself put the new value in place; only a redo sets it.
    if (! mPerformedOnce)
    {
        mPerformedOnce = true;
        return true;
    }
    mTarget.SetParameterFromUndo (mId, mNewValue);
    mTarget.AnnounceUndoStep ("Redo Change\n" + GetDescription(), false, -1);
    return true;
}

bool VekSimpleAction::undo()
{
    mTarget.SetParameterFromUndo (mId, mOldValue);
    mTarget.AnnounceUndoStep ("Undo Change\n" + GetDescription(), false, -1);
    return true;
}

// ---- VekMemoryBlockAction ----------------------------------------------------

namespace {

// The offset is tested first because the subtraction is unsigned and would wrap for an offset past
// the end. A range of 64 bytes that starts 10 bytes before the end comes out as 10.
std::size_t ClipLength (std::size_t inOffset, std::size_t inLength)
{
    if (inOffset >= kPatternStoreSize)
        return 0;
    return std::min (inLength, kPatternStoreSize - inOffset);
}

} // namespace

VekMemoryBlockAction::VekMemoryBlockAction (KernelUndoTargetInterface& inTarget, PatternStore& inStore,
                                            std::size_t inOffset, std::size_t inLength, Edit inEdit,
                                            const juce::String& inDescription, uint64_t inUntouched)
    : VekUndoableAction (kUndoableActionKind_MEMORY_BLOCK, inDescription),
      mTarget (inTarget), mStore (inStore),
      mOffset (std::min (inOffset, kPatternStoreSize)), mLength (ClipLength (inOffset, inLength)),
      mEdit (std::move (inEdit)), mUntouched (inUntouched)
{
}

// Leaves mEdit empty: a non-null mSnapshot is what sends perform and undo down the other path.
VekMemoryBlockAction::VekMemoryBlockAction (VekUndoableActionKind inKind, KernelUndoTargetInterface& inTarget,
                                            PatternStore& inStore, std::unique_ptr<PatternStore> inOldStore,
                                            const juce::String& inDescription)
    : VekUndoableAction (inKind, inDescription),
      mTarget (inTarget), mStore (inStore), mOffset (0), mLength (kPatternStoreSize),
      mSnapshot (std::move (inOldStore))
{
}

VekMemoryBlockAction::~VekMemoryBlockAction() = default;

uint8_t* VekMemoryBlockAction::RangeStart()
{
    return reinterpret_cast<uint8_t*> (&mStore) + mOffset;
}

// A snapshot counts with its full length, even though its reset patterns may take no memory;
// changed blocks count twice, once as old and once as new bytes.
std::size_t VekMemoryBlockAction::GetHeldByteCount() const
{
    return (mSnapshot != nullptr ? mLength : 0) + 2 * mChangedBytes;
}

// Three MiB held gives 13 units, anything below one MiB gives 10, so large steps use up the undo
// manager's limit sooner.
int VekMemoryBlockAction::getSizeInUnits()
{
    // The undo manager's default weight per action, plus one unit per MiB held.
    return 10 + static_cast<int> (GetHeldByteCount() >> 20);
}

namespace {

// True when [inBegin, inEnd) (store offsets) lies wholly inside the cells of
// one pattern of the mask.
bool InsideCellsOf (uint64_t inPatterns, std::size_t inBegin, std::size_t inEnd)
{
    // Bytes from the song chain on belong to no pattern, so they can never be skipped.
    if (inPatterns == 0 || inBegin >= kSongChainOffset)
        return false;
    const std::size_t index = inBegin / kRecallPatternSize;
    // A pattern's header comes before its cells and is not part of them. A block that reaches into
    // a header or into the next pattern therefore fails the test below and is compared like any
    // other.
    const std::size_t cells = index * kRecallPatternSize + kRecallPatternHeaderSize;
    return ((inPatterns >> index) & 1) != 0 && inBegin >= cells && inEnd <= (index + 1) * kRecallPatternSize;
}

} // namespace

// Works in two passes: the first marks and counts the blocks that differ, the second copies them
// into buffers of exactly that size. The members are replaced only after the last allocation has
// succeeded, so a false return leaves the action as it was.
bool VekMemoryBlockAction::KeepChangedBlocks (const uint8_t* inBefore, uint64_t inUntouched)
{
    const uint8_t* now = RangeStart();
    // Rounded up so a short last block counts too: a range of 100 bytes has two blocks, of 64 and
    // 36 bytes.
    const std::size_t blockCount = (mLength + kCompareBlockBytes - 1) / kCompareBlockBytes;

    // The audio thread may write the store meanwhile (recording): the block
    // choice is made once and the copies below follow it, so the counts hold.
    std::unique_ptr<uint8_t[]> changed (new (std::nothrow) uint8_t[blockCount > 0 ? blockCount : 1]);
    if (changed == nullptr)
        return false;

    std::size_t runCount = 0;
    std::size_t byteCount = 0;
    bool inRun = false;
    for (std::size_t b = 0; b < blockCount; ++b)
    {
        const std::size_t offset = b * kCompareBlockBytes;
        const std::size_t length = std::min (kCompareBlockBytes, mLength - offset);
        // The pattern test must stay in front of memcmp: a skipped block is then never read,
        // neither in the store nor in inBefore, where its bytes may not have been filled in.
        changed[b] = ! InsideCellsOf (inUntouched, mOffset + offset, mOffset + offset + length)
                             && std::memcmp (inBefore + offset, now + offset, length) != 0
                         ? 1
                         : 0;
        if (changed[b] != 0)
        {
            runCount += inRun ? 0 : 1;
            byteCount += length;
        }
        inRun = changed[b] != 0;
    }

    std::unique_ptr<Run[]> runs;
    std::unique_ptr<uint8_t[]> oldBytes;
    std::unique_ptr<uint8_t[]> newBytes;
    if (runCount > 0)
    {
        runs.reset (new (std::nothrow) Run[runCount]);
        oldBytes.reset (new (std::nothrow) uint8_t[byteCount]);
        newBytes.reset (new (std::nothrow) uint8_t[byteCount]);
        if (runs == nullptr || oldBytes == nullptr || newBytes == nullptr)
            return false;
    }

    // With five full blocks marked 0 1 1 0 1 there are two runs and 192 bytes: run 0 has offset
    // 64, length 128, data 0; run 1 has offset 256, length 64, data 128.
    std::size_t run = 0;
    std::size_t data = 0;
    for (std::size_t b = 0; b < blockCount; ++b)
    {
        if (changed[b] == 0)
            continue;
        const std::size_t offset = b * kCompareBlockBytes;
        const std::size_t length = std::min (kCompareBlockBytes, mLength - offset);
        // A run opens where the block before it is unmarked, the same rule by which the first pass
        // counted them, so the run index stays inside the array.
        if (b == 0 || changed[b - 1] == 0)
            runs[run++] = Run { offset, 0, data };
        runs[run - 1].length += length;
        std::memcpy (oldBytes.get() + data, inBefore + offset, length);
        std::memcpy (newBytes.get() + data, now + offset, length);
        data += length;
    }

    mRuns = std::move (runs);
    mRunCount = runCount;
    mOldBytes = std::move (oldBytes);
    mNewBytes = std::move (newBytes);
    mChangedBytes = byteCount;
    return true;
}

// Skipped blocks are left as they are in outTo. Whoever reads a buffer filled here has to skip by
// the same mask.
void VekMemoryBlockAction::CopyTouchedBlocks (uint8_t* outTo, const uint8_t* inFrom)
{
    if (mUntouched == 0)
    {
        std::memcpy (outTo, inFrom, mLength);
        return;
    }
    for (std::size_t offset = 0; offset < mLength; offset += kCompareBlockBytes)
    {
        const std::size_t length = std::min (kCompareBlockBytes, mLength - offset);
        if (! InsideCellsOf (mUntouched, mOffset + offset, mOffset + offset + length))
            std::memcpy (outTo + offset, inFrom + offset, length);
    }
}

// Puts one side of the kept bytes back into the store; blocks outside the runs are not touched, so
// changes made there since then survive.
void VekMemoryBlockAction::WriteRuns (bool inNewBytes)
{
    const uint8_t* source = inNewBytes ? mNewBytes.get() : mOldBytes.get();
    uint8_t* range = RangeStart();
    // The patterns written are resident and marked before the write.
    for (std::size_t r = 0; r < mRunCount; ++r)
    {
        const std::size_t begin = mOffset + mRuns[r].offset;
        // Run offsets count from the range start, the pattern index from the store start, hence
        // mOffset. The end is cut at the song chain, which has no pattern to make resident.
        const std::size_t end = std::min (begin + mRuns[r].length, kSongChainOffset);
        // Begins with the pattern that holds the run's first byte and goes on while a pattern
        // starts before the end, so a run across a border prepares both. With 16 patterns in a
        // bank, index 17 is bank 1, pattern 1.
        for (std::size_t index = begin / kRecallPatternSize; index * kRecallPatternSize < end && index < kPatternCount; ++index)
            MakeResidentForWrite (mStore, static_cast<int> (index) / kPatternsPerBank, static_cast<int> (index) % kPatternsPerBank);
    }
    // Only the copies run inside the callback; the patterns have been prepared by then.
    mTarget.WritePatternStoreBetweenBlocks ([this, source, range] {
        for (std::size_t r = 0; r < mRunCount; ++r)
            std::memcpy (range + mRuns[r].offset, source + mRuns[r].data, mRuns[r].length);
    });
}

// A false return leaves the state at NEW and makes the undo manager drop the action.
bool VekMemoryBlockAction::perform()
{
    switch (mState)
    {
        case kState_DONE:
            return true;

        case kState_UNDONE:
            WriteRuns (true);
            mState = kState_DONE;
            mTarget.OnPatternStoreChanged();
            mTarget.AnnounceUndoStep ("Redo\n" + GetDescription(), true, 16);
            return true;

        case kState_NEW:
            break;
    }

    if (mSnapshot != nullptr)
    {
        // The change has happened (or is still happening) elsewhere.
        mState = kState_DONE;
        return true;
    }

    if (! mEdit || mLength == 0)
        return false;

    std::unique_ptr<uint8_t[]> before (new (std::nothrow) uint8_t[mLength]);
    if (before == nullptr)
    {
        std::printf ("VekMemoryBlockAction::perform (cannot hold %zu bytes for \"%s\")\n", mLength,
                     GetDescription().toRawUTF8());
        return false;
    }
    // The buffer is not initialised, and the blocks of mUntouched stay that way; KeepChangedBlocks
    // gets the same mask below for this reason.
    CopyTouchedBlocks (before.get(), RangeStart());

    mEdit (mStore);
    // Redo works from the kept bytes, so the edit and whatever it captured can go now. After a
    // failure below, a further perform finds no edit and returns false.
    mEdit = nullptr;

    if (! KeepChangedBlocks (before.get(), mUntouched))
    {
        // Without the old bytes there could be no undo, so the edit is taken back while the copy
        // still exists.
        CopyTouchedBlocks (RangeStart(), before.get());
        std::printf ("VekMemoryBlockAction::perform (cannot keep the changes of \"%s\": not done)\n",
                     GetDescription().toRawUTF8());
        return false;
    }
    if (mRunCount == 0)
        return false; // nothing changed: no undo step

    mState = kState_DONE;
    mTarget.OnPatternStoreChanged();
    return true;
}

bool VekMemoryBlockAction::undo()
{
    // Refuses an action that was never performed or is already undone; WriteRuns would have
    // nothing to write, or would write the old bytes a second time.
    if (mState != kState_DONE)
        return false;

    // A snapshot action first compares here, not in perform, because the change came after
    // perform. The store as it stands now supplies the new bytes for redo.
    if (mSnapshot != nullptr)
    {
        // Patterns never written on either side are not read (reading would
        // make their pages resident).
        const uint64_t untouched = ~(PatternsThatMayHoldCells (mStore) | PatternsThatMayHoldCells (*mSnapshot));
        // On failure both the snapshot and the DONE state stay, so the undo can be tried again.
        if (! KeepChangedBlocks (reinterpret_cast<const uint8_t*> (mSnapshot.get()), untouched))
        {
            std::printf ("VekMemoryBlockAction::undo (cannot keep the changes of \"%s\")\n",
                         GetDescription().toRawUTF8());
            return false;
        }
        // The runs now hold what undo and redo need, and the full copy is freed.
        mSnapshot.reset();
    }

    WriteRuns (false);
    mState = kState_UNDONE;
    mTarget.OnPatternStoreChanged();
    mTarget.AnnounceUndoStep ("Undo\n" + GetDescription(), true, 16);
    return true;
}

std::unique_ptr<VekMemoryBlockAction> VekMemoryBlockAction::CreateSnapshot (KernelUndoTargetInterface& inTarget,
                                                                            PatternStore& inStore,
                                                                            const juce::String& inDescription)
{
    std::unique_ptr<PatternStore> copy = CopyPatternStore (inStore);
    if (copy == nullptr)
        return nullptr;
    // Plain new instead of make_unique: the constructor is protected, and a failed allocation has
    // to give null rather than throw.
    return std::unique_ptr<VekMemoryBlockAction> (new (std::nothrow) VekMemoryBlockAction (
        kUndoableActionKind_MEMORY_BLOCK, inTarget, inStore, std::move (copy), inDescription));
}

// ---- VekRecordAction ---------------------------------------------------------

VekRecordAction::VekRecordAction (KernelUndoTargetInterface& inTarget, PatternStore& inStore,
                                  std::unique_ptr<PatternStore> inSnapshot)
    : VekMemoryBlockAction (kUndoableActionKind_RECORD, inTarget, inStore, std::move (inSnapshot), "Record Session")
{
}

// Takes a copy made earlier instead of reading inStore, which by the end of a recording already
// holds the new notes.
std::unique_ptr<VekRecordAction> VekRecordAction::Create (KernelUndoTargetInterface& inTarget, PatternStore& inStore,
                                                          const PatternStore& inSnapshot)
{
    std::unique_ptr<PatternStore> copy = CopyPatternStore (inSnapshot);
    if (copy == nullptr)
        return nullptr;
    return std::unique_ptr<VekRecordAction> (new (std::nothrow) VekRecordAction (inTarget, inStore, std::move (copy)));
}

} // namespace CORVANE_ZELKO_NUVO
