#include "kernel/services/click_samples.h"
#include <juce_audio_formats/juce_audio_formats.h>

namespace CORVANE_ZELKO_NUVO {

bool LoadClickSample (const juce::File& inFile, ClickSample& outClick)
{
    outClick.channels.clear();
    auto stream = inFile.createInputStream();
    if (stream == nullptr)
        return false;

    juce::AiffAudioFormat aiff;
    std::unique_ptr<juce::AudioFormatReader> reader (aiff.createReaderFor (stream.release(), true));
    if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > 2 || reader->lengthInSamples <= 0)
        return false;

    const int length = static_cast<int> (juce::jmin<juce::int64> (reader->lengthInSamples, kMaxClickFrames));
    const int channels = static_cast<int> (reader->numChannels);
    std::vector<std::vector<int>> raw (static_cast<size_t> (channels), std::vector<int> (static_cast<size_t> (length), 0));
    std::vector<int*> pointers;
    for (auto& c : raw)
        pointers.push_back (c.data());
    pointers.push_back (nullptr);
    if (! reader->read (pointers.data(), channels, 0, length, false))
        return false;

    constexpr float kScale = 1.0f / 2147483648.0f;
    outClick.channels.assign (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (length), 0.0f));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            outClick.channels[static_cast<size_t> (c)][static_cast<size_t> (i)] = static_cast<float> (raw[static_cast<size_t> (c)][static_cast<size_t> (i)]) * kScale;
    return true;
}

void LoadClickSamples (const juce::File& inResourcesFolder, ClickSample (&outClicks)[kClickCount])
{
    LoadClickSample (inResourcesFolder.getChildFile ("Audio/ClickHigh.aif"), outClicks[0]);
    LoadClickSample (inResourcesFolder.getChildFile ("Audio/ClickLow.aif"), outClicks[1]);
}

} // namespace CORVANE_ZELKO_NUVO
