#pragma once
// The song page of the editor the plug-in opens, on a real processor: the
// helpers that open it, set and read the song, and drive its chain, tool
// bar and pattern ring with simulated input.

#include "../../plugin/editor_sections_fixture.h"

#include "gui/editor/vek_main_window_body.h"
#include "gui/views/vek_song_view.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"

#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

struct SongPage : Sections
{
    VekSongView& OpenSong()
    {
        Open();
        // The sequencer screen slides open over the controller.
        editor->GetContent()->OpenSequencerScreen (true, 2);
        RunFor (VekContentComponent::kSlideMs + 100);
        auto* view = dynamic_cast<VekSongView*> (editor->GetContent()->GetSeqPanel().GetPage (VekSeqPanel::kSong).GetView());
        EXPECT_NE (view, nullptr);
        return *view;
    }
    // A song of the given pattern values.
    void SetSong (const std::vector<int>& inValues)
    {
        for (int i = 0; i < 64; ++i)
            Store().mSongChain.mEntries[i] = i < static_cast<int> (inValues.size()) ? static_cast<uint8_t> (inValues[static_cast<size_t> (i)]) : 255;
        Store().mSongChain.mLength = static_cast<uint8_t> (inValues.size());
        Chain().RefreshBars();
        Undo().clearUndoHistory();
    }
    std::vector<int> Song()
    {
        std::vector<int> values;
        for (int i = 0; i < Store().mSongChain.mLength; ++i)
            values.push_back (Store().mSongChain.mEntries[i]);
        return values;
    }
    VekSongView& View() { return *dynamic_cast<VekSongView*> (editor->GetContent()->GetSeqPanel().GetPage (VekSeqPanel::kSong).GetView()); }
    VekSongChainView& Chain() { return View().GetChain(); }
    juce::UndoManager& Undo() { return *processor->GetUIEventManager()->GetUndoManager(); }
    // Points of a bar's cell in the chain: its left half, right half, centre.
    juce::Point<int> Left (int inBar) { return Chain().getLocalPoint (&Chain().GetCell (inBar), juce::Point<int> (6, 10)); }
    juce::Point<int> Right (int inBar) { return Chain().getLocalPoint (&Chain().GetCell (inBar), juce::Point<int> (32, 10)); }
    juce::Point<int> Centre (int inBar) { return CentreIn (Chain().GetCell (inBar), Chain()); }
    void Drag (juce::Point<int> inFrom, juce::Point<int> inTo, juce::ModifierKeys inMods = {})
    {
        PressToDrag (Chain(), inFrom);
        DragTo (Chain(), inFrom + juce::Point<int> (3, 0), inMods);
        DragTo (Chain(), (inFrom + inTo) / 2, inMods);
        DragTo (Chain(), inTo, inMods);
        ReleaseAt (Chain(), inTo, inMods);
        RunFor (30);
    }
    // A fresh selection: a click past the song's end clears the last one first.
    void Select (int inFrom, int inTo)
    {
        PressAt (Chain(), Centre (63));
        ReleaseAt (Chain(), Centre (63));
        PressAt (Chain(), Centre (inFrom));
        DragTo (Chain(), Centre (inTo));
        ReleaseAt (Chain(), Centre (inTo));
    }
    void ClickTool (int inButton)
    {
        ClickCentre (View().GetToolBar().GetButton (inButton));
        RunFor (30);
    }
    // Drags pattern button inIndex of the ring (bank inBank) onto a point of the chain.
    void DropPattern (int inBank, int inIndex, juce::Point<int> inTarget)
    {
        auto& selector = View().GetSelector();
        ClickCentre (selector.GetBankButton (inBank));
        auto& source = selector.GetPatternButton (inIndex);
        const auto start = source.getLocalBounds().getCentre();
        PressToDrag (source, start);
        DragTo (source, start + juce::Point<int> (6, 6));
        DragTo (source, start + juce::Point<int> (12, 12));
        const auto target = source.getLocalPoint (&Chain(), inTarget);
        DragTo (source, (start + target) / 2);
        DragTo (source, target);
        DragTo (source, target + juce::Point<int> (0, 1));
        ReleaseAt (source, target + juce::Point<int> (0, 1));
        RunFor (40);
    }
};

} // namespace CORVANE_ZELKO_NUVO::test
