// Files written by JUCE's own WAV and AIFF writers read through our bounded
// reader give the same samples JUCE's readers give.
#include <gtest/gtest.h>
#include "core/audio_file_helper.h"
#include <juce_audio_formats/juce_audio_formats.h>

namespace CORVANE_ZELKO_NUVO {
namespace {

// JUCE's own reader supplies the reference rather than the sine that was written, so the rounding
// done by the writer at 16 or 24 bits cancels out and only the two decoders are compared.
TEST (AudioFilesFromJuce, OurReaderAgreesWithJuceOnEveryLayoutItWrites)
{
    const auto folder = juce::File::createTempFile ("juce-files");
    folder.createDirectory();
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    struct Case { juce::AudioFormat* format; const char* ext; int bits; };
    const Case cases[] = { { &wav, ".wav", 16 }, { &wav, ".wav", 24 }, { &wav, ".wav", 32 },
                           { &aiff, ".aif", 16 }, { &aiff, ".aif", 24 } };   // JUCE writes 32-bit WAV as float and has no 32-bit AIFF
    constexpr int kFrames = 3000;
    for (const auto& c : cases)
        for (int channels = 1; channels <= 2; ++channels)
        {
            SCOPED_TRACE (juce::String (c.ext) + " " + juce::String (c.bits) + " bits, channels " + juce::String (channels));
            juce::AudioBuffer<float> buffer (channels, kFrames);
            // The second channel runs at twice the frequency of the first, so swapped or
            // duplicated channels would fail the comparison. The 0.7 amplitude stays inside full
            // scale and avoids clipping.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < kFrames; ++i)
                    buffer.setSample (ch, i, 0.7f * std::sin (0.013f * float (i) * float (ch + 1)));
            const auto file = folder.getChildFile ("f" + juce::String (c.bits) + "_" + juce::String (channels) + c.ext);
            {
                // The inner scope matters: destroying the writer completes the header and closes
                // the file, which has to happen before either reader opens it.
                std::unique_ptr<juce::AudioFormatWriter> writer (c.format->createWriterFor (
                    file.createOutputStream().release(), 48000.0, unsigned (channels), c.bits, {}, 0));
                ASSERT_NE (writer, nullptr);
                ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, kFrames));
            }
            std::unique_ptr<juce::AudioFormatReader> juceReader (c.format->createReaderFor (file.createInputStream().release(), true));
            ASSERT_NE (juceReader, nullptr);
            juce::AudioBuffer<float> expected (channels, kFrames);
            juceReader->read (&expected, 0, kFrames, 0, true, true);

            FILE* f = OpenCountedFile (file.getFullPathName().toRawUTF8(), "rb");
            AudioFileInfo info;
            std::string message;
            ASSERT_EQ (ReadAudioFileInfo (f, &info, &message), 0) << message;
            EXPECT_EQ (info.mFrameCount, uint32_t (kFrames));
            EXPECT_EQ (info.mSampleRate, 48000.0f);
            // Both buffers exist even for mono, so out always holds two valid pointers; with one
            // channel r is simply not compared.
            std::vector<float> l (kFrames), r (kFrames);
            // The raw buffer is sized from info, so the header has to be read first. It holds all
            // 3000 frames, as they are fetched in a single call.
            std::vector<uint8_t> raw (size_t (kFrames) * info.GetFrameBytes());
            float* out[2] = { l.data(), r.data() };
            ReadAudioFrames (f, info, out, raw.data(), kFrames, 0);
            StdioFileClose (f);
            for (int i = 0; i < kFrames; ++i)
            {
                // One 16-bit step is about 3.1e-5, so at that depth this bound catches an error of
                // a single step, while at 24 bits it allows about eight.
                ASSERT_NEAR (l[size_t (i)], expected.getSample (0, i), 1e-6f) << i;
                if (channels == 2)
                {
                    ASSERT_NEAR (r[size_t (i)], expected.getSample (1, i), 1e-6f) << i;
                }
            }
        }
    folder.deleteRecursively();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
