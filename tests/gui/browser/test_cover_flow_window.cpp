// The cover flow alone in a real window under Xvfb: the GL view draws its
// covers, slides toward a new selection, picks the cover under a click,
// frees its textures when the covers go and draws nothing while hidden.

#include "../toolkit/gui_test_harness.h"
#include "../toolkit/gui_test_input.h"

#include "gui/browser/vek_cover_flow.h"

#include <gtest/gtest.h>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

struct Listener : VekCoverFlowListener
{
    int closes = 0, loads = 0, ready = 0;
    std::vector<std::pair<int, bool>> chosen;
    void CloseCoverFlow() override { ++closes; }
    void LoadSelectedProject() override { ++loads; }
    void CoverFlowReady() override { ++ready; }
    void CoverChosen (int inIndex, bool inOpen, const juce::String&) override { chosen.push_back ({ inIndex, inOpen }); }
};

juce::Image MakeCover (juce::Colour inColour, int inWidth = 128, int inHeight = 128)
{
    juce::Image image (juce::Image::ARGB, inWidth, inHeight, true);
    juce::Graphics g (image);
    g.fillAll (inColour);
    g.setColour (juce::Colours::white);
    g.drawRect (0, 0, inWidth, inHeight, 6);
    return image;
}

int CountLit (const juce::Image& inImage)
{
    int lit = 0;
    for (int y = 0; y < inImage.getHeight(); y += 2)
        for (int x = 0; x < inImage.getWidth(); x += 2)
            if (inImage.getPixelAt (x, y).getBrightness() > 0.2f)
                ++lit;
    return lit;
}

struct CoverFlow : ::testing::Test
{
    CoverFlow()
    {
        flow.setBounds (0, 0, 720, 189);
        ShowOnDesktop (flow);
        PumpUntil ([&] { return listener.ready > 0; }, 4000);
    }
    ~CoverFlow() override { flow.removeFromDesktop(); }
    void Fill (int inCount)
    {
        const juce::Colour colours[] = { juce::Colours::red, juce::Colours::green, juce::Colours::blue, juce::Colours::yellow,
                                         juce::Colours::orange, juce::Colours::purple };
        for (int i = 0; i < inCount; ++i)
            flow.GetContext().AddCover ("Author " + juce::String (i), "Cover " + juce::String (i), MakeCover (colours[i % 6]));
    }
    juce::Image Frame()
    {
        flow.GetContext().RequestFrameCapture();
        const int before = flow.GetContext().GetFramesDrawn();
        PumpUntil ([&] { return flow.GetContext().GetFramesDrawn() > before + 1; }, 2000);
        return flow.GetContext().GetLastFrame();
    }

    Listener listener;
    CoverFlowComponent flow { &listener };
};

} // namespace

TEST_F (CoverFlow, DrawsItsCoversAndShowsTheSelectedOnesNameWithTheRightButton)
{
    ASSERT_EQ (listener.ready, 1) << "the GL context came up";
    // No covers: no buttons, empty labels, only the background.
    EXPECT_FALSE (flow.GetCloseButton().isVisible());
    EXPECT_FALSE (flow.GetLoadButton().isVisible());
    EXPECT_EQ (CountLit (Frame()), 0);

    Fill (6);
    flow.SetCurrentProjectIndex (2);
    flow.SelectCover (2);
    EXPECT_EQ (flow.GetNameLabel().getText(), "Cover 2");
    EXPECT_EQ (flow.GetAuthorLabel().getText(), "Author 2");
    EXPECT_TRUE (flow.GetCloseButton().isVisible());
    EXPECT_FALSE (flow.GetLoadButton().isVisible());
    PumpUntil ([&] { return std::abs (flow.GetContext().GetPosition() - 2.0f) < 0.01f; }, 3000);
    const auto frame = Frame();
    ASSERT_TRUE (frame.isValid());
    EXPECT_GT (CountLit (frame), 500);
    juce::PNGImageFormat png;
    juce::FileOutputStream out (GetScreenshotFolder().getChildFile ("cover_flow_frame.png"));
    out.setPosition (0);
    out.truncate();
    png.writeImageToStream (frame, out);
    Screenshot (flow, "cover_flow_component");

    flow.SelectCover (4);
    EXPECT_FALSE (flow.GetCloseButton().isVisible());
    EXPECT_TRUE (flow.GetLoadButton().isVisible());
    ClickCentre (flow.GetLoadButton());
    EXPECT_EQ (listener.loads, 1);
    // The details are one visible click away whichever cover is in front.
    ASSERT_TRUE (flow.GetDetailsButton().isShowing());
    ClickCentre (flow.GetDetailsButton());
    EXPECT_EQ (listener.closes, 1);

    // -1 selects the first cover but names none.
    flow.SelectCover (-1);
    EXPECT_EQ (flow.GetContext().GetTargetIndex(), 0);
    EXPECT_EQ (flow.GetNameLabel().getText(), "");
}

TEST_F (CoverFlow, SlidesTowardTheSelectionAndPicksTheCoverUnderAClick)
{
    Fill (6);
    flow.SelectCover (0);
    PumpUntil ([&] { return flow.GetContext().GetPosition() == 0.0f; }, 2000);
    flow.SelectCover (3);
    // The first step seen, however late a loaded machine lets it come.
    ASSERT_TRUE (PumpUntil ([&] { return flow.GetContext().GetPosition() > 0.0f; }, 4000)) << "the slide never starts";
    const float early = flow.GetContext().GetPosition();
    EXPECT_LT (early, 3.0f) << "the slide eases, it does not jump";
    ASSERT_TRUE (PumpUntil ([&] { return std::abs (flow.GetContext().GetPosition() - 3.0f) < 0.01f; }, 4000));

    // A click right of the front cover picks a neighbour on that side.
    auto& gl = flow.GetContext();
    listener.chosen.clear();
    Click (gl, { gl.getWidth() * 58 / 100, gl.getHeight() / 2 });
    ASSERT_TRUE (PumpUntil ([&] { return ! listener.chosen.empty(); }, 2000));
    EXPECT_GT (listener.chosen.front().first, 3);
    EXPECT_FALSE (listener.chosen.front().second);
    EXPECT_EQ (flow.GetContext().GetTargetIndex(), listener.chosen.front().first);
    EXPECT_EQ (flow.GetNameLabel().getText(), "Cover " + juce::String (listener.chosen.front().first));
}

TEST_F (CoverFlow, FreesTheTexturesWhenTheCoversGoAndDrawsNothingWhileHidden)
{
    Fill (5);
    ASSERT_TRUE (PumpUntil ([&] { return flow.GetContext().GetLiveTextureCount() == 5; }, 2000));
    flow.ClearCovers();
    EXPECT_TRUE (PumpUntil ([&] { return flow.GetContext().GetLiveTextureCount() == 0; }, 2000));

    Fill (3);
    ASSERT_TRUE (PumpUntil ([&] { return flow.GetContext().GetLiveTextureCount() == 3; }, 2000));
    flow.setVisible (false);
    EXPECT_EQ (flow.GetContext().GetCoverCount(), 0) << "hiding empties the view";
    Pump (100);
    EXPECT_EQ (flow.GetContext().GetLiveTextureCount(), 0);
    const int frames = flow.GetContext().GetFramesDrawn();
    Pump (300);
    EXPECT_EQ (flow.GetContext().GetFramesDrawn(), frames);

    // Shown again, the context comes back and asks to be filled.
    flow.setVisible (true);
    EXPECT_TRUE (PumpUntil ([&] { return listener.ready == 2; }, 3000));
}

// Ticks of a 20 ms timer on the message thread: the span over which an idle
// view must neither wake its thread nor draw (the old thread woke on every
// tick of its own 10 to 20 ms period).
struct Ticks : juce::Timer
{
    int count = 0;
    void timerCallback() override { ++count; }
    void SpanOf (int inTicks)
    {
        count = 0;
        startTimer (20);
        PumpUntil ([&] { return count >= inTicks; }, 20000);
        stopTimer();
    }
};

TEST_F (CoverFlow, SleepsWhileHiddenOrAtRestAndDrawsOnlyWhileTheCoversMove)
{
    auto& gl = flow.GetContext();
    Fill (6);
    flow.SelectCover (0);
    ASSERT_TRUE (PumpUntil ([&] { return gl.GetPosition() == 0.0f; }, 4000));
    Ticks ticks;
    // The frames asked for by the fill and the arrival come out first: the
    // count holds still over a span of ticks.
    const auto framesSettled = [&] {
        int last = -1;
        return PumpUntil (
            [&] {
                const int now = gl.GetFramesDrawn();
                const bool still = now == last;
                last = now;
                ticks.SpanOf (10); // a frame asked for late on a loaded machine still lands inside the span
                return still;
            },
            10000);
    };
    ASSERT_TRUE (framesSettled());

    // At rest and shown: no wake-up, no frame.
    int wakeUps = gl.GetWakeUps();
    int frames = gl.GetFramesDrawn();
    ticks.SpanOf (10);
    EXPECT_EQ (gl.GetWakeUps(), wakeUps);
    EXPECT_EQ (gl.GetFramesDrawn(), frames);

    // A new selection wakes it; it draws the slide and rests again at the cover.
    flow.SelectCover (4);
    ASSERT_TRUE (PumpUntil ([&] { return gl.GetPosition() == 4.0f; }, 6000));
    ASSERT_TRUE (framesSettled());
    EXPECT_GT (gl.GetFramesDrawn(), frames + 5) << "the slide is drawn";
    wakeUps = gl.GetWakeUps();
    frames = gl.GetFramesDrawn();
    ticks.SpanOf (10);
    EXPECT_EQ (gl.GetWakeUps(), wakeUps);
    EXPECT_EQ (gl.GetFramesDrawn(), frames);

    // Hidden, it stays asleep.
    flow.setVisible (false);
    wakeUps = gl.GetWakeUps();
    ticks.SpanOf (10);
    EXPECT_LE (gl.GetWakeUps(), wakeUps + 1);
}

TEST (CoverFlowRenderer, FitsCoversAndFadesThoseAtTheEdgesOfTheWindow)
{
    EXPECT_EQ (CoverFlowOpenGL::CoverSize (128, 128), juce::Point<float> (2.0f, 2.0f));
    EXPECT_EQ (CoverFlowOpenGL::CoverSize (400, 300), juce::Point<float> (2.0f, 1.5f));
    EXPECT_EQ (CoverFlowOpenGL::CoverSize (300, 400), juce::Point<float> (1.5f, 2.0f));

    CoverFlowScene scene;
    scene.count = 30;
    scene.coversLeft = 6;
    scene.coversRight = 12;
    scene.position = 10.0f;
    for (int i = 4; i <= 21; ++i)
        EXPECT_EQ (CoverFlowOpenGL::CoverAlpha (i, scene), 1.0f) << i;
    EXPECT_EQ (CoverFlowOpenGL::CoverAlpha (22, scene), 0.0f);
    scene.position = 10.5f;
    EXPECT_FLOAT_EQ (CoverFlowOpenGL::CoverAlpha (4, scene), 0.5f);
    EXPECT_FLOAT_EQ (CoverFlowOpenGL::CoverAlpha (22, scene), 0.5f);

    std::vector<CoverFlowOpenGL::Hit> hits;
    juce::Random random (7);
    for (int i = 0; i < 40; ++i)
        hits.push_back ({ i, random.nextFloat() });
    CoverFlowOpenGL::SortHitsByDepth (hits);
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_LE (hits[i - 1].depth, hits[i].depth);
}

} // namespace CORVANE_ZELKO_NUVO::test
