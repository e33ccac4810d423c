// The editor's sample preview through the processor: a file on disk is heard
// on the main outputs, sample for sample, and stops when cleared; the audio
// callback allocates nothing and takes no lock meanwhile.

#include "plugin_test_support.h"
#include "core/audio_file_fixture.h"
#include "kernel/vek_software_kernel.h"

#include <cmath>
#include <string>
#include <vector>

#include "support/realtime_counters.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// The fixture writes small WAV files into a temporary folder of its own, hands their paths to the
// processor's preview calls, and then pulls audio with Render, which calls processBlock directly
// on the test's thread. A preview therefore moves on only when a test renders, so the number of
// blocks decides how far into a file it has come. The collected main channels are judged by
// FirstSound and SoundingFrames, which rely on channel 0 of the written files never coming near
// zero.
class SamplePreview : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("vek-preview");
        folder.createDirectory();
        processor.reset (VekAudioProcessor::Create());
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, kBlock);
        buffer.setSize (34, kBlock);
        // Every test starts 20 blocks (5120 frames) into the processor's life, not on its very
        // first callback.
        Render (20);
    }
    void TearDown() override
    {
        // The processor goes before the folder whose files it was given. After a test that has
        // already reset it, this does nothing.
        processor.reset();
        folder.deleteRecursively();
    }

    // A float WAV whose every sample is non-zero.
    std::string WriteWav (const std::string& inName, uint32_t inRate, int inFrames, int inChannels = 1)
    {
        // Interleaved, frame by frame. Channel 0 stays between 0.1 and 0.5, so its first frame
        // (0.3) marks where the preview starts; a second channel is a constant -0.7, which would
        // show up at once if it were mixed in or sent to the right.
        std::vector<float> samples;
        for (int i = 0; i < inFrames; ++i)
            for (int c = 0; c < inChannels; ++c)
                samples.push_back (c == 0 ? 0.3f + 0.2f * std::sin (0.05f * static_cast<float> (i)) : -0.7f);
        WavSpec spec;
        // Tag 3 with four bytes per sample is 32-bit IEEE float, so the values reach the file
        // without rounding to integers.
        spec.tag = 3;
        spec.bytes = 4;
        spec.rate = inRate;
        spec.channels = inChannels;
        const Bytes bytes = MakeWav (spec, samples);
        const juce::File file = folder.getChildFile (inName);
        file.replaceWithData (bytes.data(), bytes.size());
        return file.getFullPathName().toStdString();
    }

    // inBlocks host blocks; the main pair's samples appended.
    void Render (int inBlocks, std::vector<float>* outLeft = nullptr, std::vector<float>* outRight = nullptr)
    {
        juce::MidiBuffer midi;
        for (int b = 0; b < inBlocks; ++b)
        {
            // The same buffer serves every call, so the previous block's output must not be there
            // as input to the next.
            buffer.clear();
            processor->processBlock (buffer, midi);
            if (outLeft != nullptr)
                outLeft->insert (outLeft->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
            if (outRight != nullptr)
                outRight->insert (outRight->end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + kBlock);
        }
    }

    // Returns the vector's size when every sample is exactly zero, so callers compare with size()
    // to mean "silent".
    static size_t FirstSound (const std::vector<float>& inSamples)
    {
        for (size_t i = 0; i < inSamples.size(); ++i)
            if (inSamples[i] != 0.0f)
                return i;
        return inSamples.size();
    }
    // Counts frames above a small threshold instead of finding an end. The quietest file sample,
    // 0.1, is far above 1e-4, so at gain 1 each file frame played at its own rate counts once.
    static size_t SoundingFrames (const std::vector<float>& inSamples)
    {
        size_t n = 0;
        for (float s : inSamples)
            n += std::fabs (s) > 1e-4f ? 1 : 0;
        return n;
    }

    static constexpr int kBlock = 256;
    juce::File folder;
    ProcessorPtr processor;
    juce::AudioBuffer<float> buffer;
};

TEST_F (SamplePreview, AFileIsHeardSampleForSampleOnBothMainChannelsAndEnds)
{
    // Two different channels, so that equal left and right outputs prove the first one feeds both.
    const std::string path = WriteWav ("tone.wav", 44100, 3000, 2);
    std::vector<float> before;
    Render (4, &before);
    ASSERT_EQ (FirstSound (before), before.size()) << "nothing sounds before the preview";

    std::string message;
    ASSERT_TRUE (processor->PreviewSampleFile (path, &message)) << message;
    EXPECT_TRUE (processor->IsSamplePreviewPlaying());
    std::vector<float> left, right;
    // Render appends to these inside the counted region; without room for all 20 blocks, the
    // vectors' own growth would be counted as allocations of the callback.
    left.reserve (20 * kBlock);
    right.reserve (20 * kBlock);
    long allocations = 0, frees = 0, locks = 0;
    {
        RealtimeCounting counting;
        Render (20, &left, &right);
        // Copied out while still counting, so the checks below, which may allocate themselves, run
        // outside the region.
        allocations = gAllocations;
        frees = gFrees;
        locks = gLocks;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);

    // The file's first channel, unscaled, then silence.
    const size_t start = FirstSound (left);
    ASSERT_LT (start, left.size());
    // The whole file must fit behind its start: 5120 frames are rendered, so the sound may begin
    // as late as frame 2120.
    ASSERT_GE (left.size() - start, 3000u);
    for (int i = 0; i < 3000; ++i)
    {
        const float expected = 0.3f + 0.2f * std::sin (0.05f * static_cast<float> (i));
        ASSERT_NEAR (left[start + static_cast<size_t> (i)], expected, 1e-6f) << i;
        ASSERT_EQ (right[start + static_cast<size_t> (i)], left[start + static_cast<size_t> (i)]) << i;
    }
    for (size_t i = start + 3000; i < left.size(); ++i)
        ASSERT_EQ (left[i], 0.0f) << i;
    EXPECT_FALSE (processor->IsSamplePreviewPlaying());
}

TEST_F (SamplePreview, StopSilencesAtOnceAndANewPreviewReplacesTheOld)
{
    const std::string longPath = WriteWav ("long.wav", 44100, 44100);
    const std::string shortPath = WriteWav ("short.wav", 44100, 1000);
    ASSERT_TRUE (processor->PreviewSampleFile (longPath));
    std::vector<float> playing;
    Render (4, &playing);
    // Of 1024 frames more than 500 must sound, which leaves room for a late start.
    EXPECT_GT (SoundingFrames (playing), 500u);

    processor->StopSamplePreview();
    // The flag drops with the call itself, before another block is rendered.
    EXPECT_FALSE (processor->IsSamplePreviewPlaying());
    std::vector<float> stopped;
    // These 2048 frames are far fewer than the long file has left, so silence here comes from the
    // stop and not from the file's end.
    Render (8, &stopped);
    EXPECT_EQ (SoundingFrames (stopped), 0u);

    // Back to back: only the newer file is heard, for its own length.
    ASSERT_TRUE (processor->PreviewSampleFile (longPath));
    // No block is rendered between the two calls. Were the long file still playing, far more than
    // 1000 of the 10240 frames would sound.
    ASSERT_TRUE (processor->PreviewSampleFile (shortPath));
    std::vector<float> replaced;
    Render (40, &replaced);
    EXPECT_EQ (SoundingFrames (replaced), 1000u);

    // Many previews in a row never run out of sources.
    for (int i = 0; i < 12; ++i)
    {
        // Blocks run only after rounds 0, 3, 6 and 9, so most previews are replaced before the
        // callback has run at all, and none reaches its end.
        ASSERT_TRUE (processor->PreviewSampleFile (shortPath)) << i;
        if (i % 3 == 0)
            Render (1);
    }
}

TEST_F (SamplePreview, TheGainScalesThePlayingPreviewAndTheNextAndProgressFollowsTheReadPosition)
{
    // Ten blocks long, so the preview is still under way after the one block at unity and the four
    // at half gain.
    const std::string path = WriteWav ("gain.wav", 44100, 10 * kBlock);
    EXPECT_EQ (processor->GetSamplePreviewProgress(), 0.0);
    ASSERT_TRUE (processor->PreviewSampleFile (path));
    std::vector<float> unity;
    Render (1, &unity);
    const double early = processor->GetSamplePreviewProgress();
    EXPECT_GT (early, 0.0);

    // Changed while it plays: every later sample at the new level, on the
    // audio thread without allocating or locking.
    processor->SetSamplePreviewGain (0.5f);
    std::vector<float> half;
    half.reserve (4 * kBlock);
    long allocations = 0, locks = 0;
    {
        RealtimeCounting counting;
        Render (4, &half);
        allocations = gAllocations + gFrees;
        locks = gLocks;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_GT (processor->GetSamplePreviewProgress(), early);
    const size_t start = FirstSound (unity);
    ASSERT_LT (start, unity.size());
    // Also the index of the next file frame: with a start at 0, half[0] must be frame 256 at half
    // level, so the new gain holds from the first sample on, without a ramp.
    const size_t played = unity.size() - start; // samples heard before the change
    for (size_t i = 0; i < 2 * kBlock; ++i)
    {
        const float x = static_cast<float> (played + i);
        ASSERT_NEAR (half[i], 0.5f * (0.3f + 0.2f * std::sin (0.05f * x)), 1e-6f) << i;
    }

    // The level holds for the next preview; out-of-range and non-finite
    // levels are bounded (above 2 plays as 2, below 0 as silence, NaN as 1).
    auto next = [&] (float inGain) {
        processor->SetSamplePreviewGain (inGain);
        EXPECT_TRUE (processor->PreviewSampleFile (path));
        std::vector<float> out;
        Render (2, &out);
        return out;
    };
    const auto louder = next (1.5f);
    const size_t first = FirstSound (louder);
    ASSERT_LT (first, louder.size());
    // One past the start is file frame 1, about 0.31 before the gain and 0.465 after it.
    EXPECT_NEAR (louder[first + 1], 1.5f * (0.3f + 0.2f * std::sin (0.05f)), 1e-6f);
    // Whole vectors are compared, so the start within the rendered blocks must match as well as
    // the level.
    EXPECT_EQ (next (7.0f), next (2.0f));
    EXPECT_EQ (SoundingFrames (next (-1.0f)), 0u);
    const auto plain = next (NAN);
    EXPECT_NEAR (plain[FirstSound (plain) + 1], 0.3f + 0.2f * std::sin (0.05f), 1e-6f);

    // 5120 frames, more than the whole file, so the last preview surely runs out.
    Render (20);
    EXPECT_FALSE (processor->IsSamplePreviewPlaying());
    EXPECT_EQ (processor->GetSamplePreviewProgress(), 0.0) << "no progress once it has ended";
}

TEST_F (SamplePreview, ARateUnlikeTheEnginesKeepsItsDuration)
{
    // Half a second at 22050 Hz lasts half a second at 44100 Hz.
    ASSERT_TRUE (processor->PreviewSampleFile (WriteWav ("slow.wav", 22050, 11025)));
    std::vector<float> left;
    // About 0.7 s, enough to hold the expected 22050 output frames. Played without rate
    // conversion, the 11025 file frames would last only 0.25 s; the tolerance is 441 frames.
    Render (120, &left);
    const double seconds = static_cast<double> (SoundingFrames (left)) / 44100.0;
    EXPECT_NEAR (seconds, 0.5, 0.01);
}

TEST_F (SamplePreview, RefusedFilesSayWhyAndLeaveThePreviewQuiet)
{
    const juce::File text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not a sound file at all, just some words");
    // Three kinds of refusal: content that is no WAV, a path with no file, and a WAV holding no
    // frames.
    for (const std::string& path : { text.getFullPathName().toStdString(), folder.getChildFile ("missing.wav").getFullPathName().toStdString(),
                                     WriteWav ("empty.wav", 44100, 0) })
    {
        // Fresh for each file, so an earlier refusal's text cannot satisfy the check.
        std::string message;
        EXPECT_FALSE (processor->PreviewSampleFile (path, &message)) << path;
        EXPECT_FALSE (message.empty()) << path;
        EXPECT_FALSE (processor->IsSamplePreviewPlaying());
    }
    std::vector<float> left;
    Render (4, &left);
    EXPECT_EQ (SoundingFrames (left), 0u);
}

TEST_F (SamplePreview, AnInstanceGoesAwayWhileItsPreviewSounds)
{
    ASSERT_TRUE (processor->PreviewSampleFile (WriteWav ("tail.wav", 44100, 44100)));
    Render (3);
    // Three blocks are 768 of 44100 frames; this makes sure the reset below really happens in
    // mid-preview.
    ASSERT_TRUE (processor->IsSamplePreviewPlaying());
    processor.reset(); // the kernel lets go first; no wait for the audio thread
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
