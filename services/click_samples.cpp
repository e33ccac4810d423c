/*
 * Turns the two metronome click files into float channel arrays owned by the caller.
 * LoadClickSamples walks the fixed file names and hands each to LoadClickSample, which checks the
 * header, decodes the frames in one read and closes the file. The output is emptied first and
 * filled only after the last check, so a refused file leaves a silent click.
 */
#include "services/click_samples.h"
#include "core/audio_file_helper.h"
#include <cstdio>

namespace CORVANE_ZELKO_NUVO {

bool LoadClickSample (const juce::File& inFile, ClickSample& outClick, std::string* outMessage)
{
    outClick.channels.clear();
    auto fail = [&] (const std::string& inText) { if (outMessage != nullptr) *outMessage = inText; return false; };
    FILE* file = OpenCountedFile (inFile.getFullPathName().toRawUTF8(), "rb");
    if (file == nullptr)
        return fail ("LoadClickSample (file cannot be opened)");

    AudioFileInfo info;
    std::string message;
    if (ReadAudioFileInfo (file, &info, &message, true) != 0)
        return fail (message);
    if (info.mKind != kAudioFileKind_AIFF && info.mKind != kAudioFileKind_AIFC)
    {
        StdioFileClose (file);
        return fail ("LoadClickSample (not an AIFF file)");
    }
    if (info.mFrameCount == 0)
    {
        StdioFileClose (file);
        return fail ("LoadClickSample (no frames)");
    }

    // The reader has bounded the frame count by the file; the cap bounds it by what a click needs.
    const uint32_t length = juce::jmin<uint32_t> (info.mFrameCount, static_cast<uint32_t> (kMaxClickFrames));
    const int channels = info.mChannels;
    std::vector<float> left (length), right (length);
    // Widened before the multiplication, so frames times bytes per frame is not computed in 32
    // bits.
    std::vector<uint8_t> raw (static_cast<size_t> (length) * info.GetFrameBytes());
    // Both pointers are valid even for a mono file; the right array is then simply dropped below.
    float* out[2] = { left.data(), right.data() };
    ReadAudioFrames (file, info, out, raw.data(), length, 0);
    StdioFileClose (file);

    outClick.channels.push_back (std::move (left));
    if (channels == 2)
        outClick.channels.push_back (std::move (right));
    return true;
}

void LoadClickSamples (const juce::File& inResourcesFolder, ClickSample (&outClicks)[kClickCount])
{
    const char* const names[kClickCount] = { "Audio/ClickHigh.aif", "Audio/ClickLow.aif" };
    for (int i = 0; i < kClickCount; ++i)
    {
        const juce::File file = inResourcesFolder.getChildFile (names[i]);
        std::string message;
        // A file that does not exist is passed over without a line on stderr; one that exists but
        // was refused is reported.
        if (! LoadClickSample (file, outClicks[i], &message) && file.existsAsFile())
            std::fprintf (stderr, "LoadClickSamples (%s refused: %s)\n", names[i], message.c_str());
    }
}

} // namespace CORVANE_ZELKO_NUVO
