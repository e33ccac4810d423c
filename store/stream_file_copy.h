#pragma once
// Copies a stretch of a stream into a file through a temporary name, so a
// failed or short copy leaves the old file (or none) in place.
// Thread contract: any thread but the audio thread (file I/O).

#include <juce_core/juce_core.h>

namespace CORVANE_ZELKO_NUVO {

// Copies exactly inByteCount bytes into inFile, making its folder first;
// false, with nothing written, when the stream holds fewer bytes or the
// file refuses them.
bool CopyStreamToFile (juce::InputStream& inStream, juce::int64 inByteCount, const juce::File& inFile);

} // namespace CORVANE_ZELKO_NUVO
