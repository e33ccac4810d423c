#pragma once
// The GUI's undo actions: step and pattern edits, song chain entries and
// edits, and instrument and kit loads (snapshots of what a load replaced).
// Each is performed through the command layer's PerformUndoableAction (the
// processor's undo manager) and announces itself after an undo or redo: a
// text on the controller display and a refresh of the step grids (GUI
// message 0 with the track, 16 for all) or the song views (GUI message 1).
// The parameter-edit and pattern-store snapshot actions are the kernel
// services' own (services/kernel_undo_actions.h).
//
// Thread contract: message thread (the undo manager's thread). Load
// snapshots may be taken on a loader thread before the load changes anything;
// they are performed on the message thread.

#include "services/kernel_undo_actions.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class VekUIEventManager;
class VekProgramPreset;

// The description of a pattern action kind ("" outside 0-42).
juce::String GetPatternActionDescription (int inKind);
// The motion lane a kind writes (-1 for the kinds without one).
int GetPatternActionLane (int inKind);

// One step or pattern value: the first perform applies it.
class VekPatternAction final : public VekUndoableAction
{
public:
    // inNewValue / inOldValue: the low byte for kinds 0-3 and 13-15, the
    // float's bits for the motion kinds (-2.0 marks no value).
    VekPatternAction (int inKind, int inBank, int inPattern, int inStep, int inTrack, uint32_t inNewValue,
                      uint32_t inOldValue, PatternStore* inStore, VekUIEventManager* inCommands, int inSubStep = 0);

    bool perform() override;
    bool undo() override;

    bool IsStepEdit() const { return mKind == 2 || mKind == 3; }
    int GetTrack() const { return mTrack; }
    // The value a kind holds now at the action's place (what a creator
    // passes as the old value).
    static uint32_t ReadValue (const PatternStore& inStore, int inKind, int inBank, int inPattern, int inStep, int inTrack,
                               int inSubStep);

private:
    bool Apply (uint32_t inValue);

    int mKind;
    int mBank, mPattern, mStep, mTrack, mSubStep;
    uint32_t mNewValue, mOldValue;
    PatternStore* mStore;
    VekUIEventManager* mCommands;
    bool mPerformedOnce = false;
};

// One song chain place: the first perform applies it.
class VekSongAction final : public VekUndoableAction
{
public:
    VekSongAction (PatternStore* inStore, VekUIEventManager* inCommands, int inPosition, int inNewEntry);

    bool perform() override;
    bool undo() override;

private:
    bool Apply (int inEntry);

    PatternStore* mStore;
    VekUIEventManager* mCommands;
    int mPosition;
    int8_t mNewEntry;
    int8_t mOldEntry;
};

// Delete (0), paste (1) or insert (2) of a selection of song places.
// Every write stays inside places 0-63 and the length inside 0-64.
class VekSongEditAction final : public VekUndoableAction
{
public:
    enum EditKind { kDelete = 0, kPaste = 1, kInsert = 2 };

    VekSongEditAction (PatternStore* inStore, VekUIEventManager* inCommands, int inKind, int inPosition,
                       const std::vector<int32_t>& inSelection);

    bool perform() override;
    bool undo() override;

private:
    bool Delete();
    bool Insert();
    bool Paste();
    void Announce();

    PatternStore* mStore;
    VekUIEventManager* mCommands;
    int mKind;
    int8_t mPosition;
    std::vector<int32_t> mSelection;
};

// What an instrument or kit load replaced: the parameter mirror, the
// program images (and, for a kit, the project image with its patterns),
// the sample paths and the instruments' stored attributes. Taken at
// construction, before the load; the first perform changes nothing. Undo and
// redo restore byte-exact and then hand the programs to the engine again
// (the command layer's reload); a reload refused because another load runs
// is retried from the command layer's timer, never by pumping the loop.
class VekLoadSnapshotAction final : public VekUndoableAction
{
public:
    // inSlots: the instrument slots 0-15 a load replaces (one or two); empty
    // for a kit load (all 16 and the project image).
    VekLoadSnapshotAction (VekUIEventManager& inCommands, const std::vector<int>& inSlots);
    ~VekLoadSnapshotAction() override;

    bool perform() override;
    bool undo() override;

    bool IsKitLoad() const { return mKit; }

private:
    struct State;
    void Capture (State& outState);
    void Restore (const State& inState);
    bool RestoreAndReload (const State& inState, const char* inPrefix);

    VekUIEventManager& mCommands;
    std::vector<int> mSlots;
    bool mKit;
    std::unique_ptr<State> mOld;
    std::unique_ptr<State> mNew;
    bool mPerformedOnce = false;
};

// The insert effects (both slots, kind and settings) of one instrument slot
// (0-15) moved (operation 1: the source's become fresh ones), copied (2) or
// swapped (3) onto another's. The first perform makes the change; undo and
// redo put the records back; each record reaches the engine whole, so the
// slot sounds with them from the next block.
class VekInsertEffectsAction final : public VekUndoableAction
{
public:
    VekInsertEffectsAction (VekUIEventManager& inCommands, int inOperation, int inSource, int inDestination,
                            const juce::String& inDescription);

    bool perform() override;
    bool undo() override;

private:
    static constexpr int kRecordBytes = 80;
    using Inserts = std::array<std::array<uint8_t, kRecordBytes>, 2>;

    void Apply (const std::array<Inserts, 2>& inRecords);

    VekUIEventManager& mCommands;
    std::array<int, 2> mSlots; // source, destination
    std::array<Inserts, 2> mOld {};
    std::array<Inserts, 2> mNew {};
    bool mValid = false;
    bool mPerformedOnce = false;
};

// What a sample load changes: the file on a layer (0-5) of an instrument
// slot's (0-15) sample instrument, kept by the instance that owns the
// programs and the engine.
class SampleLayerEditor
{
public:
    virtual ~SampleLayerEditor() = default;
    // inFile on the layer (the generator kind 3 is the sample player; other
    // kinds only set up). With inSetUp the slot first becomes a fresh sample
    // instrument; without inApply nothing else changes. False when it could
    // not be played.
    virtual bool AssignSample (int inSlot, int inLayer, int inGeneratorKind, const juce::File& inFile, bool inSetUp,
                               bool inApply) = 0;
    virtual bool ClearSample (int inSlot, int inLayer) = 0;
    // The instrument's length-dependent settings follow its samples.
    virtual void RefreshInstrumentSampleInfo (int inSlot) = 0;
    // The file the layer plays now (File() when none).
    virtual juce::File GetLayerSampleFile (int inSlot, int inLayer) = 0;
    // A whole kit at once: inFiles[6 * slot + layer] (File(): that layer
    // stays empty), slots 0-15. Every slot reached becomes a fresh sample
    // instrument whose first zone plays its playable files with play mode
    // inPlayMode and the velocity splits of their count; the engine takes
    // all of them once. False when a slot could not be made.
    virtual bool LoadSampleKit (const std::vector<juce::File>& inFiles, int inPlayMode)
    {
        juce::ignoreUnused (inFiles, inPlayMode);
        return false;
    }

    // The engine's sample objects behind the Sample records the sample
    // instrument commands write (the engine streams each from its object).
    // CreateSampleObject: an object of inFile at the engine's rate playing
    // the region (direction 2 reverse, start and end in percent), its first
    // block read; its uid, or -1 with outReason (none: it cannot be played).
    virtual int CreateSampleObject (const juce::File& inFile, int inDirection, float inStartPercent, float inEndPercent,
                                    juce::String* outReason)
    {
        juce::ignoreUnused (inFile, inDirection, inStartPercent, inEndPercent);
        if (outReason != nullptr)
            *outReason = "no sample objects";
        return -1;
    }
    virtual void SetSampleObjectRegion (int inUid, int inDirection, float inStartPercent, float inEndPercent)
    {
        juce::ignoreUnused (inUid, inDirection, inStartPercent, inEndPercent);
    }
    // No record names the object any more: it is released once no voice the
    // engine started before could still be playing it (never at once, so a
    // sounding hit ends as it began).
    virtual void RetireSampleObject (int inUid) { juce::ignoreUnused (inUid); }
};

class ZuGuiMessageWithFile;

// A sample put on (or taken off) a layer of a sample instrument, from GUI
// message 4 (ints: slot, layer, set-up flag, apply flag; the file). The
// first perform does the load; the undo puts the layer's previous file
// back, or says it cannot when that file is gone.
class VekSampleLoadAction final : public VekUndoableAction
{
public:
    VekSampleLoadAction (VekUIEventManager* inCommands, SampleLayerEditor& inLayers, const ZuGuiMessageWithFile& inMessage);

    bool perform() override;
    bool undo() override;

    // "Load sample" when the new file exists as a file, else "Unload sample".
    static juce::String DescribeLoad (const juce::File& inNewFile);
    const juce::File& GetOldFile() const { return mOldFile; }

private:
    void Announce (const juce::String& inText);

    VekUIEventManager* mCommands;
    SampleLayerEditor& mLayers;
    juce::File mNewFile, mOldFile;
    uint8_t mSlot, mLayer;
    bool mSetUp, mApply;
};

} // namespace CORVANE_ZELKO_NUVO
