/*
 * Checks the loading of the metronome clicks, first with the files of the build and then with a
 * text file or an altered AIFF header in place of one. The altered cases work in a temporary
 * folder that has the same Audio subfolder as the resources, so the loader follows its usual paths
 * and the built files stay as they are. A click that cannot be read must end with length zero and
 * must not stop the other from loading.
 */
#include <gtest/gtest.h>
#include "services/click_samples.h"
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {
namespace {

// The environment has to name a build whose resources folder already holds the Audio files; the
// tests do not create them.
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
        // This has to be fatal, because the lines below index channel 0.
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
    // The first slot belongs to ClickHigh and the second to ClickLow, so the text file may empty
    // slot 0 only.
    EXPECT_EQ (clicks[0].GetLength(), 0);
    EXPECT_GT (clicks[1].GetLength(), 0);
    folder.deleteRecursively();
}

// A sample size with its top bit set once sent the decoder into an endless
// loop; the bounded reader refuses it at once and says why.
TEST (ClickSamples, ADamagedClickIsRefusedPromptlyWithItsReason)
{
    const auto folder = juce::File::createTempFile ("clicks");
    folder.getChildFile ("Audio").createDirectory();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (BuiltResources().getChildFile ("Audio/ClickLow.aif").loadFileAsData (bytes));
    auto* data = static_cast<uint8_t*> (bytes.getData());
    // Chunks start after the 12-byte FORM header. Each has a 4-byte name and a big-endian 4-byte
    // size, so a size of 18 moves the offset on by 26.
    size_t comm = 12;
    while (comm + 16 < bytes.getSize() && std::memcmp (data + comm, "COMM", 4) != 0)
        comm += 8 + ((size_t (data[comm + 4]) << 24) | (size_t (data[comm + 5]) << 16) | (size_t (data[comm + 6]) << 8) | data[comm + 7]);
    ASSERT_LT (comm + 16, bytes.getSize());
    // From the start of COMM, 8 header bytes, 2 for channels and 4 for frames put the sample size
    // at offset 14. A 16-bit size becomes 0x8010.
    data[comm + 14] |= 0x80;   // sample size, top bit
    ASSERT_TRUE (folder.getChildFile ("Audio/ClickHigh.aif").replaceWithData (bytes.getData(), bytes.getSize()));

    ClickSample click;
    std::string message;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (LoadClickSample (folder.getChildFile ("Audio/ClickHigh.aif"), click, &message));
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
    EXPECT_NE (message.find ("sample size"), std::string::npos) << message;
    EXPECT_EQ (click.GetLength(), 0);
    folder.deleteRecursively();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
