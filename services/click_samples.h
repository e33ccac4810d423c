#pragma once
// Decodes the metronome clicks ("Audio/ClickHigh.aif" for the first beat,
// "Audio/ClickLow.aif" for the others) from the resources folder through the
// bounded sample-file reader (a damaged file is refused, never decoded without
// end), and plays them at the engine's rate without conversion.
//
// Thread contract: the thread that resets the kernel (never the audio thread:
// this reads files and allocates). The kernel only borrows the decoded arrays.

#include <juce_core/juce_core.h>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

constexpr int kClickCount = 2;
// The longest click the kernel takes, in frames (10 s at 192 kHz); a longer
// file is cut there so a bad resource cannot make us allocate without bound.
constexpr int kMaxClickFrames = 1920000;

struct ClickSample
{
    std::vector<std::vector<float>> channels;   // empty: the click is silent
    int GetLength() const { return channels.empty() ? 0 : static_cast<int> (channels[0].size()); }
};

// False (and the click silent) when the file is missing, not AIFF or damaged;
// outMessage (when given) then says why.
bool LoadClickSample (const juce::File& inFile, ClickSample& outClick, std::string* outMessage = nullptr);

// Both clicks from a resources folder; a missing or refused one stays silent
// and is reported on stderr.
void LoadClickSamples (const juce::File& inResourcesFolder, ClickSample (&outClicks)[kClickCount]);

} // namespace CORVANE_ZELKO_NUVO
