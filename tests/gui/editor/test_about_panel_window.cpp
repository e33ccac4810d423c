// The About panel of the editor the plug-in opens, in a real window: its
// lines (with the controller's version only while one is connected), the
// credits scrolling while it shows and starting again from the top each
// time it is opened.

#include "../../plugin/editor_sections_fixture.h"

#include "gui/editor/vek_main_window_body.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

using AboutPanel = Sections;

TEST_F (AboutPanel, ShowsItsLinesAndTheControllerVersionOnlyWhenConnected)
{
    auto& panel = *Open().GetAboutPanel();
    const juce::String info = panel.GetInfoText();
    EXPECT_TRUE (info.startsWith ("Zelko Nuvo 1.7.2\nBuild 293 (rev: 6112d31) 64 bit\nBuild date: ")) << info;
    EXPECT_TRUE (info.endsWith ("\n"));
    EXPECT_FALSE (info.contains ("Controller Version"));

    const float versions[] = { 1.0f, 2.0f, 3.0f, 40.0f };
    for (int i = 0; i < 4; ++i)
        Set (3794 + i, versions[i]);
    for (float state : { 1.0f, 3.0f, 2.0f })
    {
        Set (3793, state);
        RunFor (10);
        EXPECT_EQ (panel.GetInfoText().contains ("\nController Version: 1.2.3.40\nBuild date: "), state != 2.0f) << state;
    }
}

TEST_F (AboutPanel, TheCreditsScrollWhileItShowsAndRestartWhenReopened)
{
    auto& main = Open();
    auto& panel = *main.GetAboutPanel();
    EXPECT_FALSE (panel.isVisible());
    ClickCentre (*main.GetAboutButton());
    RunFor (20);
    ASSERT_TRUE (panel.isVisible());
    auto& credits = panel.GetCredits();
    EXPECT_EQ (credits.getWidth(), 500);
    EXPECT_EQ (credits.getHeight(), 232);
    EXPECT_TRUE (credits.isVisible());
    EXPECT_GT (credits.GetScrollRange(), CScrollableText::kCreditsTop + 100) << "the credits are longer than the box";

    // Ten pixels a second, wrapping round the text.
    const int first = credits.GetScrollOffset();
    RunFor (600);
    EXPECT_GT (credits.GetScrollOffset(), first);
    const auto now = juce::Time::getMillisecondCounter();
    credits.Step (now + 20000);
    const int later = credits.GetScrollOffset();
    EXPECT_LE (later, credits.GetScrollRange());
    const float pulse = credits.GetPulseLevel();
    EXPECT_GT (pulse, 0.0f);
    EXPECT_LE (pulse, 1.0f);
    Screenshot (*editor, "about_panel");
    // Legible over the rings at every point of the pulse: the lettering is
    // near white, whatever the pulse's colour left in the context.
    for (int step = 0; step < 3; ++step)
    {
        for (int i = 0; i < 13; ++i)
            credits.Step (now + 20000);
        const auto picture = credits.createComponentSnapshot (credits.getLocalBounds(), false);
        float brightest = 0.0f;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = CScrollableText::kCreditsX; x < picture.getWidth(); ++x)
                brightest = std::max (brightest, picture.getPixelAt (x, y).getPerceivedBrightness() * picture.getPixelAt (x, y).getFloatAlpha());
        EXPECT_GT (brightest, 0.6f) << "pulse " << credits.GetPulseLevel();
    }

    // Closed by a click; shown again it starts from the top.
    ClickCentre (panel);
    RunFor (20);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (credits.isVisible());
    ClickCentre (*main.GetAboutButton());
    RunFor (5);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_LE (credits.GetScrollOffset(), credits.getHeight() + 12) << "restarted at the box height";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
