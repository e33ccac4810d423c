#pragma once
// Undo actions that the kernel event dispatcher performs through the
// processor's undo manager: one parameter edit, and byte changes of the
// pattern store (erase, copy, a recording session).
//
// The store actions keep only what changed: the bytes of the touched range
// are compared before and after the edit in 64-byte blocks, and the blocks
// that differ are kept twice (old and new). An erase of an empty pattern
// therefore costs nothing; the full range is held only while the edit runs.
// A recording session has to hold the whole store as it was when recording
// started until its first undo, which reduces it to the changed blocks.
//
// Thread contract: message thread only (the undo manager's thread). Undo
// and redo write the store through the target's WritePatternStoreBetweenBlocks,
// so a block never reads a store half put back.

#include "patterns/pattern_store.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

// What the actions change when they run. Implemented by the processor.
class KernelUndoTargetInterface
{
public:
    virtual ~KernelUndoTargetInterface() = default;

    // Puts back an undone or redone value. Must not stage a new parameter
    // edit event, or the undo would record itself as a new edit.
    virtual void SetParameterFromUndo (int inId, float inValue) = 0;

    // The pattern store was changed by an action (performed, undone or
    // redone): step grids and song views need a refresh.
    virtual void OnPatternStoreChanged() = 0;

    // After an undo or redo: the step's text on the controller display and
    // a refresh of the views (inTrack 0-15 one track, 16 all; -1 none).
    virtual void AnnounceUndoStep (const juce::String& /*inText*/, bool /*inRefresh*/, int /*inTrack*/) {}

    // Runs a write of the pattern store while no block renders: the audio
    // thread sees the store before it or after it, never between. Without an
    // audio thread (the default) the write simply runs.
    virtual void WritePatternStoreBetweenBlocks (const std::function<void()>& inWrite) { inWrite(); }
};

enum VekUndoableActionKind : int
{
    kUndoableActionKind_VALUE = 0,
    kUndoableActionKind_MEMORY_BLOCK = 1,
    kUndoableActionKind_PATTERN = 2,
    kUndoableActionKind_RECORD = 3,
    kUndoableActionKind_SONG = 4,
    kUndoableActionKind_LOAD = 5,
};

// Base of the actions: a kind the processor tells actions apart by, and the
// description that names the transaction.
class VekUndoableAction : public juce::UndoableAction
{
public:
    VekUndoableAction (VekUndoableActionKind inKind, const juce::String& inDescription)
        : mKind (inKind), mDescription (inDescription) {}

    VekUndoableActionKind GetKind() const { return mKind; }
    const juce::String& GetDescription() const { return mDescription; }

private:
    VekUndoableActionKind mKind;
    juce::String mDescription;
};

// One finished parameter edit: from the old value to the new one. The first
// perform changes nothing (the edit has already happened).
class VekSimpleAction final : public VekUndoableAction
{
public:
    VekSimpleAction (KernelUndoTargetInterface& inTarget, int inId, float inNewValue, float inOldValue,
                     const juce::String& inDescription);

    bool perform() override;
    bool undo() override;

    int GetParameterId() const { return mId; }
    float GetNewValue() const { return mNewValue; }
    float GetOldValue() const { return mOldValue; }

private:
    KernelUndoTargetInterface& mTarget;
    int mId;
    float mNewValue;
    float mOldValue;
    bool mPerformedOnce = false;
};

// An edit of the pattern store confined to one byte range. The edit runs on
// the first perform; the range's changed blocks are kept for undo and redo.
// A perform that changes nothing (or cannot get memory) returns false, so
// the undo manager keeps no empty step.
class VekMemoryBlockAction : public VekUndoableAction
{
public:
    using Edit = std::function<void (PatternStore&)>;

    static constexpr std::size_t kCompareBlockBytes = 64;

    // The range is clipped to the store. inUntouched (bit bank * 16 +
    // pattern): patterns inside the range that the edit never writes (those
    // between two it exchanges); their cells are neither read nor kept.
    VekMemoryBlockAction (KernelUndoTargetInterface& inTarget, PatternStore& inStore, std::size_t inOffset,
                          std::size_t inLength, Edit inEdit, const juce::String& inDescription, uint64_t inUntouched = 0);
    ~VekMemoryBlockAction() override;

    // The whole store as it is now, for a change that follows elsewhere (a
    // load): the first perform changes nothing. Null when the memory cannot be had.
    static std::unique_ptr<VekMemoryBlockAction> CreateSnapshot (KernelUndoTargetInterface& inTarget, PatternStore& inStore,
                                                                 const juce::String& inDescription);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override;

    std::size_t GetOffset() const { return mOffset; }
    std::size_t GetLength() const { return mLength; }
    // Bytes held now: the changed blocks twice, or a whole snapshot.
    std::size_t GetHeldByteCount() const;

protected:
    // The whole store, whose old bytes are given (a copy taken earlier);
    // the first perform changes nothing.
    VekMemoryBlockAction (VekUndoableActionKind inKind, KernelUndoTargetInterface& inTarget, PatternStore& inStore,
                          std::unique_ptr<PatternStore> inOldStore, const juce::String& inDescription);

private:
    struct Run
    {
        std::size_t offset; // from the range start
        std::size_t length;
        std::size_t data;   // into the old and new byte buffers
    };

    enum State
    {
        kState_NEW,
        kState_DONE,
        kState_UNDONE,
    };

    uint8_t* RangeStart();
    // Keeps the blocks where inBefore and the store's range differ. False
    // when the memory cannot be had (nothing kept). Blocks wholly inside the
    // cells of the patterns in inUntouched (bit bank * 16 + pattern: reset
    // and never written on both sides) are not read.
    bool KeepChangedBlocks (const uint8_t* inBefore, uint64_t inUntouched = 0);
    void WriteRuns (bool inNewBytes);
    // Copies the range between the store and a buffer of its length, but
    // for the blocks wholly inside the cells of mUntouched.
    void CopyTouchedBlocks (uint8_t* outTo, const uint8_t* inFrom);

    KernelUndoTargetInterface& mTarget;
    PatternStore& mStore;
    std::size_t mOffset = 0;
    std::size_t mLength = 0;
    Edit mEdit;
    uint64_t mUntouched = 0;
    State mState = kState_NEW;

    // The whole store before, until the blocks are kept; its reset patterns
    // are not resident (CopyPatternStore).
    std::unique_ptr<PatternStore> mSnapshot;
    std::unique_ptr<Run[]> mRuns;
    std::size_t mRunCount = 0;
    std::unique_ptr<uint8_t[]> mOldBytes;
    std::unique_ptr<uint8_t[]> mNewBytes;
    std::size_t mChangedBytes = 0;
};

// A recording session: the whole store as it was when recording started.
// Performing it changes nothing; undo puts the snapshot back.
class VekRecordAction final : public VekMemoryBlockAction
{
public:
    // Copies the snapshot. Null when the memory cannot be had.
    static std::unique_ptr<VekRecordAction> Create (KernelUndoTargetInterface& inTarget, PatternStore& inStore,
                                                    const PatternStore& inSnapshot);

private:
    VekRecordAction (KernelUndoTargetInterface& inTarget, PatternStore& inStore, std::unique_ptr<PatternStore> inSnapshot);
};

} // namespace CORVANE_ZELKO_NUVO
