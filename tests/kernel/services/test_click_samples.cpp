#include <gtest/gtest.h>
#include "kernel/services/click_samples.h"
#include <cstdlib>

namespace CORVANE_ZELKO_NUVO {
namespace {

juce::File BuiltResources()
{
    return juce::File (juce::String (std::getenv ("VEK_BUILD_DIR"))).getChildFile ("resources");
}

TEST (ClickSamples, OurClicksDecodeAsShortFiniteBursts)
{
    ClickSample clicks[kClickCount];
    LoadClickSamples (BuiltResources(), clicks);
    for (const auto& click : clicks)
    {
        ASSERT_EQ (click.channels.size(), 1u);
        EXPECT_GT (click.GetLength(), 100);
        EXPECT_LT (click.GetLength(), 44100);
        float peak = 0.0f;
        for (float s : click.channels[0])
        {
            ASSERT_TRUE (std::isfinite (s));
            peak = std::max (peak, std::abs (s));
        }
        EXPECT_GT (peak, 0.3f);
        EXPECT_LE (peak, 1.0f);
        EXPECT_LT (std::abs (click.channels[0].back()), 0.01f);   // decays to silence
    }
}

TEST (ClickSamples, AMissingClickStaysSilentWhileTheOtherSounds)
{
    const auto folder = juce::File::createTempFile ("clicks");
    folder.getChildFile ("Audio").createDirectory();
    ASSERT_TRUE (BuiltResources().getChildFile ("Audio/ClickLow.aif").copyFileTo (folder.getChildFile ("Audio/ClickLow.aif")));
    folder.getChildFile ("Audio/ClickHigh.aif").replaceWithText ("not an aiff file");

    ClickSample clicks[kClickCount];
    LoadClickSamples (folder, clicks);
    EXPECT_EQ (clicks[0].GetLength(), 0);
    EXPECT_GT (clicks[1].GetLength(), 0);
    folder.deleteRecursively();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
