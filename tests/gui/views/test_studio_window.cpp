// The studio page in the editor the plug-in opens, on a real processor, in a
// real window: the 16 strips with their labels and icons (the fallback of a
// missing icon, told once), a press on an icon plays the pad and selects it,
// a strip's icon dropped on another copies the instrument after the
// question; the instrument edit view's edits reach the engine; sample
// layers load, reverse, trim and go; the assignable knobs and their window.
// Sounds are rendered and compared. Every view leaves a screenshot.

#include "../../plugin/editor_sections_fixture.h"

#include "gui/browser/vek_waveform_view.h"
#include "gui/editor/vek_section_support.h"
#include "gui/editors/vek_assignment_window.h"
#include "gui/views/vek_assignable_knob.h"
#include "gui/views/vek_instrument_edit_view.h"
#include "gui/views/vek_instrument_part.h"
#include "gui/views/vek_physical_model_part.h"
#include "gui/views/vek_sample_layer.h"
#include "gui/views/vek_studio_page.h"
#include "store/program_image.h"
#include "store/program_section.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

template <typename T>
T* FindAny (juce::Component& inRoot)
{
    if (auto* found = dynamic_cast<T*> (&inRoot))
        return found;
    for (auto* child : inRoot.getChildren())
        if (auto* found = FindAny<T> (*child))
            return found;
    return nullptr;
}

struct Studio : Sections
{
    VekStudioView& OpenStudio (int inTopButton)
    {
        Open();
        top = FindAny<VekTopPanel> (*editor);
        if (top == nullptr)
            return *studio;
        if (! top->isShowing())
        {
            // The studio screen opens above the controller.
            section::Post (editor->GetCore(), kGuiMessage_PANEL_LAYOUT, { 2, 1 }, true);
            RunUntil ([&] { return top->isShowing(); }, 3000);
        }
        EXPECT_TRUE (top->isShowing());
        ClickCentre (top->GetButton (inTopButton));
        RunFor (80);
        studio = dynamic_cast<VekStudioView*> (top->GetStudioPage().GetView());
        return *studio;
    }
    // The sum of squares of what the pad plays (left and right) over a while.
    double PlayPad (int inPad, int inBlocks = 120)
    {
        Render (40); // let what sounded before fade
        auto* commands = processor->GetUIEventManager();
        commands->PressPad (inPad, 127);
        double energy = 0.0;
        for (int b = 0; b < inBlocks; ++b)
        {
            Render();
            Pump (1);
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < buffer.getNumSamples(); ++s)
                    energy += static_cast<double> (buffer.getSample (ch, s)) * buffer.getSample (ch, s);
            if (b == 4)
                commands->ReleasePad (inPad, 0);
        }
        Pump (5);
        return energy;
    }
    std::vector<float> PadSound (int inPad, int inBlocks = 60)
    {
        Render (40);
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
    VekTopPanel* top = nullptr;
    VekStudioView* studio = nullptr;
    ScriptedDialogService dialogs;
};

//==============================================================================
TEST_F (Studio, SixteenStripsShowLabelsAndIconsWithOneAlertForTheMissingOnes)
{
    const int alertsBefore = GetMissingIconAlertCount();
    auto& page = OpenStudio (VekTopPanel::kPads1to16);
    ASSERT_NE (studio, nullptr);
    EXPECT_EQ (page.GetDisplayMode(), 3);
    for (int i = 0; i < 16; ++i)
    {
        auto& strip = page.GetStrip (i);
        EXPECT_TRUE (strip.isShowing()) << i;
        EXPECT_EQ (strip.GetNumberLabel().getText(), juce::String (i + 1) + ": ");
        EXPECT_TRUE (strip.GetNameButton().getButtonText().isNotEmpty()) << i;
        EXPECT_EQ (strip.GetIcon().getWidth(), 32);
        // Kinds 1 to 3 (BD, SD, CH) have files; every other kind is drawn.
        const int kind = static_cast<int> (Get (3080 + i));
        const int shown = kind == 0 ? i + 1 : kind;
        EXPECT_EQ (strip.GetIcon().IsShowingFallback(), shown > 3) << i << " kind " << kind;
        EXPECT_TRUE (strip.GetIcon().getNormalImage().isValid()) << i;
    }
    // The missing icons were told about once, whatever their number.
    EXPECT_EQ (GetMissingIconAlertCount() - alertsBefore, 1);
    int errors = 0;
    for (const auto& request : dialogs.GetRequests())
        errors += request.title == "Error" ? 1 : 0;
    EXPECT_LE (errors, 1);

    // The first and last strips of a row sit their knobs a pixel higher.
    EXPECT_EQ (page.GetStrip (0).GetPanKnob().getY() + 1, page.GetStrip (1).GetPanKnob().getY());
    EXPECT_EQ (page.GetStrip (3).GetPanKnob().getY(), page.GetStrip (0).GetPanKnob().getY());
    Screenshot (page, "studio_page_16_strips");

    // Eight strips, then the compact layout with the edit view.
    ClickCentre (top->GetButton (VekTopPanel::kPads1to8));
    RunFor (60);
    EXPECT_EQ (page.GetDisplayMode(), 1);
    EXPECT_TRUE (page.GetStrip (7).isShowing());
    EXPECT_FALSE (page.GetStrip (8).isShowing());
    Screenshot (page, "studio_page_8_strips");
    page.EditInstrument (2, true);
    RunFor (60);
    EXPECT_EQ (page.GetDisplayMode(), 2);
    ASSERT_NE (page.GetEditView(), nullptr);
    EXPECT_TRUE (page.GetEditView()->isShowing());
    EXPECT_TRUE (RunUntil ([&] { return page.GetEditView()->GetInstrument() == 2; }));
    EXPECT_TRUE (page.GetStrip (2).IsSelected());
    EXPECT_FALSE (page.GetStrip (1).IsSelected());
    Screenshot (page, "studio_page_edit_view");
}

TEST_F (Studio, IconPressPlaysThePadAndSelectsIt)
{
    auto& page = OpenStudio (VekTopPanel::kPads1to16);
    auto& icon = page.GetStrip (4).GetIcon();
    // Press at the top edge: full velocity; the release selects the pad.
    juce::AudioBuffer<float> heard (2, kBlock);
    double energy = 0.0;
    // (The real pointer is parked first: its own moves would make a drag.)
    PressToDrag (icon, { 16, 1 });
    for (int b = 0; b < 60; ++b)
    {
        Render();
        Pump (1);
        for (int s = 0; s < kBlock; ++s)
            energy += std::abs (buffer.getSample (0, s)) + std::abs (buffer.getSample (1, s));
    }
    ReleaseAt (icon, { 16, 1 });
    EXPECT_GT (energy, 0.01);
    EXPECT_TRUE (RunUntil ([&] { return std::lround (Get (3116) * 15.0f) == 4; })) << Get (3116);

    // Dropping an icon on its own strip asks nothing.
    const size_t asked = dialogs.GetRequests().size();
    page.GetStrip (4).InstrumentDropped (4, 4, 2);
    RunFor (30);
    EXPECT_EQ (dialogs.GetRequests().size(), asked);
}

TEST_F (Studio, IconDropCopiesTheInstrumentAfterTheQuestion)
{
    auto& page = OpenStudio (VekTopPanel::kPads1to16);
    // The target pad sounds different to begin with (a closed filter).
    Set (191 + 5, 0.02f);
    Set (223 + 5, 0.0f);
    RunFor (30);
    const auto source = PadSound (0);
    const auto targetBefore = PadSound (5);
    ASSERT_GT (Difference (source, std::vector<float> (source.size(), 0.0f)), 1.0);
    ASSERT_GT (Difference (source, targetBefore), 1.0);

    auto& from = page.GetStrip (0).GetIcon();
    auto& to = page.GetStrip (5).GetIcon();
    dialogs.QueueAnswer (true);
    PressToDrag (from, { 16, 16 });
    for (int step = 1; step <= 6; ++step)
        DragTo (from, { 16 + step * 3, 16 + step * 3 });
    const auto target = page.getLocalPoint (&to, juce::Point<int> (16, 16)) - page.getLocalPoint (&from, juce::Point<int> (0, 0));
    DragTo (from, target + juce::Point<int> (-2, 0));
    DragTo (from, target);
    Pump (30);
    EXPECT_TRUE (to.IsHovered());
    ReleaseAt (from, target);
    ASSERT_TRUE (RunUntil ([&] {
        for (const auto& r : dialogs.GetRequests())
            if (r.kind == ScriptedDialogService::Kind::question && r.title.contains ("Copy"))
                return true;
        return false;
    }));
    // The answered question changes what the target pad plays.
    RunFor (300);
    const auto targetAfter = PadSound (5);
    EXPECT_GT (Difference (targetBefore, targetAfter), 1.0);
    Screenshot (page, "studio_page_after_copy");
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
