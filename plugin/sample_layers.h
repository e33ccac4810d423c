#pragma once
// The instance's side of a sample load on one layer of an instrument's
// sample player: the layer's file in the slot's sample paths, the stored
// program's first zone and Sample records, and the engine taking the
// program with its samples again. A slot that is no sample player yet (or a
// load that sets up) first becomes the default sample player.
//
// Thread contract: message thread; the engine reload suspends the kernel
// for its length (as a restore does).

#include "gui/editor/vek_undo_actions.h"
#include "store/sample_path_list.h"

namespace CORVANE_ZELKO_NUVO {

class VekAudioProcessor;

class ProcessorSampleLayers final : public SampleLayerEditor
{
public:
    static constexpr int kLayerCount = 6;

    explicit ProcessorSampleLayers (VekAudioProcessor& inProcessor) : mProcessor (inProcessor) {}

    bool AssignSample (int inSlot, int inLayer, int inGeneratorKind, const juce::File& inFile, bool inSetUp,
                       bool inApply) override;
    bool ClearSample (int inSlot, int inLayer) override;
    void RefreshInstrumentSampleInfo (int inSlot) override;
    juce::File GetLayerSampleFile (int inSlot, int inLayer) override;
    bool LoadSampleKit (const std::vector<juce::File>& inFiles, int inPlayMode) override;

private:
    bool SetLayer (int inSlot, int inLayer, const juce::File& inFile, bool inSetUp);
    // Only a file the engine can play at its rate goes on a layer.
    bool IsPlayable (const juce::File& inFile);
    SamplePathEntry MakeEntry (const juce::File& inFile);

    VekAudioProcessor& mProcessor;
};

} // namespace CORVANE_ZELKO_NUVO
