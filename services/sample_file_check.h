#pragma once
// Whether a sound file can play on a sample layer, decided before anything
// is changed for it: the file is read the way the engine will read it (a
// regular file, a WAV or AIFF header the engine takes, some frames), so a
// damaged file is refused with its reason instead of leaving a silent pad.
//
// Thread contract: any thread but the audio thread (file I/O); no state.

#include <juce_core/juce_core.h>

namespace CORVANE_ZELKO_NUVO {

// Empty when the file can play; otherwise why not, in a few words.
juce::String GetSampleFileRefusal (const juce::File& inFile);

// The alert text of a refused sound file: the product's own sentence, then
// the file's name and the reason when there is one.
juce::String DescribeRefusedSampleFile (const juce::File& inFile, const juce::String& inReason);

// A kit's files checked before anything changes for it: every non-empty
// path must name a file that can play. Empty when all can; otherwise the
// alert text for the first that cannot (its name and why), as
// DescribeRefusedSampleFile gives it.
juce::String GetSampleKitRefusal (const juce::StringArray& inPaths);

// The title and sentence of that alert.
extern const char* const kSampleFileRefusedTitle;
extern const char* const kSampleFileRefusedText;

} // namespace CORVANE_ZELKO_NUVO
