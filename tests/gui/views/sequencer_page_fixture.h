#pragma once
// The fixture of the sequencer page's window tests: the plug-in's own editor
// on a real processor with its sequencer screen open, and the helpers that
// write the store, find step points and measure what the engine renders.

#include "../../plugin/editor_sections_fixture.h"

#include "gui/views/vek_editable_label.h"
#include "gui/views/vek_sequencer_page.h"
#include "gui/views/vek_sequencer_support.h"

#include <cmath>
#include <map>
#include <stdexcept>

namespace CORVANE_ZELKO_NUVO::test {

struct SequencerPage : Sections
{
    VekSequencerView& OpenPage()
    {
        Open();
        editor->OpenBottomPanel (true, 1);
        RunUntil ([&] { return FindVisible<VekSequencerView> (*editor) != nullptr; }, 3000);
        RunFor (1100); // the screen slides open
        auto* view = FindVisible<VekSequencerView> (*editor);
        if (view == nullptr)
            throw std::runtime_error ("the sequencer page does not show");
        return *view;
    }
    juce::UndoManager& Undo() { return *processor->GetUIEventManager()->GetUndoManager(); }
    int Velocity (int inStep, int inTrack, int inBank = 0, int inPattern = 0)
    {
        return GetStepVelocity (Store(), inBank, inPattern, inStep, inTrack);
    }
    // A point inside a step's pad, in the grid's coordinates.
    static juce::Point<int> StepPoint (int inPosition) { return { 1 + 40 * inPosition + 20, 20 }; }
    void Write (const std::function<void (PatternStore&)>& inWrite)
    {
        processor->WritePatternStoreBetweenBlocks ([&] { inWrite (Store()); });
        editor->GetCore()->PostGuiMessage (kGuiMessage_TRACK_CHANGED, MakeTrackMessage (16), true);
        RunFor (30);
    }
    static ZuGuiMessage* MakeTrackMessage (int inTrack)
    {
        auto* message = new ZuGuiMessage (0, 1);
        message->SetInt (0, inTrack);
        return message;
    }
    // The peak of the output's first two channels over some blocks.
    float RenderPeak (int inBlocks)
    {
        float peak = 0.0f;
        for (int i = 0; i < inBlocks; ++i)
        {
            Render();
            peak = std::max ({ peak, buffer.getMagnitude (0, 0, kBlock), buffer.getMagnitude (1, 0, kBlock) });
        }
        return peak;
    }
    double RenderEnergy (int inBlocks)
    {
        double energy = 0.0;
        for (int i = 0; i < inBlocks; ++i)
        {
            Render();
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < kBlock; ++n)
                    energy += static_cast<double> (buffer.getSample (c, n)) * buffer.getSample (c, n);
        }
        return energy;
    }
};

} // namespace CORVANE_ZELKO_NUVO::test
