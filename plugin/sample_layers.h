#pragma once
// The instance's side of a sample load on one layer of an instrument's
// sample player: the layer's file in the slot's sample paths, the stored
// program's first zone and Sample records, and the engine taking the
// program with its samples again. A slot that is no sample player yet (or a
// load that sets up) first becomes the default sample player.
//
// It also keeps the sample objects the sample-instrument commands make: each
// is released once no record names it and no hit the engine started before
// could still be reading it (counted in the engine's blocks, so a sounding
// hit plays out), and an object a whole reload left unnamed goes the same way.
//
// Thread contract: message thread; the engine reload suspends the kernel
// for its length (as a restore does).

#include "gui/editor/vek_undo_actions.h"
#include "store/sample_path_list.h"
#include "platform/timers/quiet_timer.h"

#include <juce_events/juce_events.h>

#include <vector>

namespace CORVANE_ZELKO_NUVO {

class VekAudioProcessor;

class ProcessorSampleLayers final : public SampleLayerEditor, private QuietTimer
{
public:
    static constexpr int kLayerCount = 6;
    // How often kept objects are looked at while there are any.
    static constexpr int kObjectSweepMs = 250;

    explicit ProcessorSampleLayers (VekAudioProcessor& inProcessor) : mProcessor (inProcessor) {}
    ~ProcessorSampleLayers() override;

    bool AssignSample (int inSlot, int inLayer, int inGeneratorKind, const juce::File& inFile, bool inSetUp,
                       bool inApply) override;
    bool ClearSample (int inSlot, int inLayer) override;
    void RefreshInstrumentSampleInfo (int inSlot) override;
    juce::File GetLayerSampleFile (int inSlot, int inLayer) override;
    bool LoadSampleKit (const std::vector<juce::File>& inFiles, int inPlayMode) override;

    int CreateSampleObject (const juce::File& inFile, int inDirection, float inStartPercent, float inEndPercent,
                            juce::String* outReason) override;
    // Any thread: an object for the file that no one keeps yet (-1: refused,
    // with the reason); its first block is read before it returns.
    int MakeSampleObject (const juce::File& inFile, int inDirection, float inStartPercent, float inEndPercent,
                          juce::String* outReason);
    // Message thread: objects made by MakeSampleObject are kept from now on.
    void KeepSampleObjects (const std::vector<int>& inUids);
    void SetSampleObjectRegion (int inUid, int inDirection, float inStartPercent, float inEndPercent) override;
    void RetireSampleObject (int inUid) override;
    // Objects made here and not yet released (retired ones included).
    int GetKeptSampleObjectCount() const { return static_cast<int> (mObjects.size()); }
    // Releases the retired objects whose time has come, and retires those no
    // sample map names any more (the timer's round, callable by tests).
    void SweepSampleObjects();

private:
    struct KeptObject
    {
        int uid = -1;
        bool retired = false;
        uint32_t retiredAtBlock = 0; // the engine's rendered blocks then
        uint32_t graceBlocks = 0;
    };
    void timerCallback() override { SweepSampleObjects(); }
    void Retire (KeptObject& ioObject);
    uint32_t RenderedBlocks() const;
    std::vector<KeptObject> mObjects;
    int mClient = -1;

    bool SetLayer (int inSlot, int inLayer, const juce::File& inFile, bool inSetUp);
    // Only a file the engine can play at its rate goes on a layer.
    bool IsPlayable (const juce::File& inFile);
    SamplePathEntry MakeEntry (const juce::File& inFile);

    VekAudioProcessor& mProcessor;
};

} // namespace CORVANE_ZELKO_NUVO
