// Instruments copied from the library page onto the current kit, in the
// editor on a real processor: a library instrument double-clicked onto the
// chosen current pad, and one dragged onto a current pad's icon. The target
// pads then sound like the instruments copied (rendered and compared), and
// the pads left alone sound as before.

#include "library_window_fixture.h"

#include "gui/editor/vek_preset_loader.h"
#include "gui/editor/vek_ui_event_manager.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

struct LibraryCopySound : Library
{
    // What the pad plays (left channel) once what sounded before, and the
    // effects' tails of it, have faded.
    std::vector<float> PadSound (int inPad, int inBlocks = 60)
    {
        Render (700);
        auto* commands = processor->GetUIEventManager();
        commands->PressPad (inPad, 127);
        std::vector<float> out;
        for (int b = 0; b < inBlocks; ++b)
        {
            Render();
            Pump (1);
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                out.push_back (buffer.getSample (0, s));
            if (b == 4)
                commands->ReleasePad (inPad, 0);
        }
        Pump (5);
        return out;
    }
    static double Difference (const std::vector<float>& a, const std::vector<float>& b)
    {
        double d = 0.0;
        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            d += std::abs (a[i] - b[i]);
        return d;
    }
    static double Energy (const std::vector<float>& a) { return Difference (a, std::vector<float> (a.size(), 0.0f)); }
    bool Idle()
    {
        auto* commands = processor->GetUIEventManager();
        return ! commands->IsBusy() && commands->GetPendingReloadStep() == 0
               && (commands->GetLoader() == nullptr || ! commands->GetLoader()->isThreadRunning());
    }
    // A pad whose closed filter makes it sound unlike any other.
    void Muffle (int inPad)
    {
        Set (191 + inPad, 0.02f);
        Set (223 + inPad, 0.0f);
    }
};

TEST_F (LibraryCopySound, InstrumentsCopiedByDoubleClickAndByDropSoundLikeTheirSources)
{
    auto& view = OpenLibrary();
    view.CloseCoverFlow();
    // An instrument is copied, not its strip: the target strips are set to
    // their sources' levels, so that a copy sounds like its source.
    Set (39 + 6, Get (39 + 0));
    Set (39 + 8, Get (39 + 4));
    RunFor (40);
    // The library's source: the current kit saved as a project of its own.
    // Its pads 1 and 5 (tonal, so a hit sounds the same each time) are
    // heard before anything changes; pads 7 and 9 made to sound otherwise.
    CorvanePreset* saved = Filter().SaveCurrentProjectAsCopy ("Copy Source");
    ASSERT_NE (saved, nullptr);
    const juce::String savedName = saved->GetName();
    // A pad's first hit after its instrument came in starts from another
    // voice state than its later ones: both are compared.
    const auto firstHit0 = PadSound (0), firstHit4 = PadSound (4);
    for (int pad : { 5, 6, 8 })
        PadSound (pad);
    const auto source0 = PadSound (0), source4 = PadSound (4);
    ASSERT_GT (Energy (source0), 1.0);
    ASSERT_GT (Difference (source0, source4), 1.0);
    Muffle (6);
    Muffle (8);
    RunFor (30);
    const auto before6 = PadSound (6), before8 = PadSound (8), before5 = PadSound (5);
    ASSERT_GT (Difference (source0, before6), 1.0);
    ASSERT_GT (Difference (source4, before8), 1.0);
    std::vector<float> levels;
    for (int t = 0; t < 16; ++t)
        levels.push_back (Get (39 + t));

    view.RefreshProjectList();
    RunFor (40);
    int row = -1;
    for (int r = 0; r < view.GetProjectList().getNumRows() && row < 0; ++r)
    {
        view.GetProjectList().selectRow (r);
        if (auto* preset = Filter().CorvanePresetFilterManager::GetPreset (view.GetSelectedProjectId());
            preset != nullptr && preset->GetName() == savedName)
            row = r;
    }
    ASSERT_GE (row, 0) << "the saved project is listed";
    view.GetProjectList().selectRow (row);
    RunFor (60);
    ASSERT_EQ (view.GetLibraryProject() != nullptr ? view.GetLibraryProject()->GetName() : juce::String(), savedName);

    // Library pad 1 double-clicked while current pad 7 is chosen.
    ClickCentre (view.GetCurrentRadio (6));
    RunFor (20);
    auto& libraryIcon = view.GetLibraryIcon (0);
    const auto centre = libraryIcon.getLocalBounds().getCentre();
    Click (libraryIcon, centre);
    Pump (20);
    Click (libraryIcon, centre);
    Pump (20);
    ASSERT_TRUE (RunUntil ([&] { return processor->GetUndoManager().getUndoDescription() == "Load Instrument"; }, 5000));
    ASSERT_TRUE (RunUntil ([&] { return Idle(); }, 20000));
    RunFor (200);
    Screenshot (view, "library_after_instrument_copy");
    const auto after6 = PadSound (6);
    EXPECT_LT (Difference (firstHit0, after6), 1.0) << Difference (before6, after6);
    EXPECT_LT (Difference (source0, PadSound (6)), 1.0);

    // Library pad 5 dragged onto the icon of current pad 9.
    auto& from = view.GetLibraryIcon (4);
    auto& to = view.GetCurrentIcon (8);
    const auto start = from.getLocalBounds().getCentre();
    const auto target = view.getLocalPoint (&to, to.getLocalBounds().getCentre()) - view.getLocalPoint (&from, juce::Point<int>());
    PressToDrag (from, start);
    for (int step = 1; step <= 10; ++step)
    {
        DragTo (from, start + (target - start) * step / 10);
        Pump (15);
    }
    processor->GetUndoManager().clearUndoHistory();
    ReleaseAt (from, target);
    ASSERT_TRUE (RunUntil ([&] { return processor->GetUndoManager().getUndoDescription() == "Load Instrument"; }, 5000));
    ASSERT_TRUE (RunUntil ([&] { return Idle(); }, 20000));
    RunFor (200);
    const auto after8 = PadSound (8);
    EXPECT_LT (Difference (firstHit4, after8), 1.0) << Difference (before8, after8);
    EXPECT_LT (Difference (source4, PadSound (8)), 1.0);

    // The pads left alone and every level stay as they were.
    EXPECT_LT (Difference (source0, PadSound (0)), 1.0);
    EXPECT_LT (Difference (before5, PadSound (5)), 1.0);
    for (int t = 0; t < 16; ++t)
        EXPECT_FLOAT_EQ (Get (39 + t), levels[static_cast<size_t> (t)]) << t;
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
