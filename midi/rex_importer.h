#pragma once
// Loop import: a sliced loop file becomes a pattern and one 16-bit WAV file
// per slice, rendered by the loop decoder library (platform/loops), which is
// loaded at run time and is absent unless installed. The slices go to
// "VEK_Temp" in the process's private temporary folder, never beside the
// dropped file (which may be read-only, or a shared folder).
//
// Thread contract: one importer per import, created, used and deleted on one
// thread (the message thread); never the audio thread.

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

#include "platform/loops/loop_decoder.h"
#include "patterns/pattern_store.h"

namespace CORVANE_ZELKO_NUVO {

// Load status and import results.
enum RexImportCode
{
    kRexImport_OK = 0,
    kRexImport_FAILED = 1,           // not loadable for another reason / the file cannot be opened or described
    kRexImport_TOO_MANY_SLICES = 2,  // imported; only the first 96 slices are used
    kRexImport_TOO_LONG = 4,         // imported; the loop is longer than 64 quarter notes
    kRexImport_UNREADABLE = 5,       // the file cannot be read whole
    kRexImport_SLICES_NOT_WRITTEN = 6, // imported; some slice files could not be written (their entries stay empty)
    kRexImport_NO_LIBRARY = 7,       // no decoder library, also not on the second attempt
    kRexImport_INCOMPATIBLE = 8      // the installed decoder is not compatible
};

constexpr int kRexMaxSlices = 96;
constexpr int kRexOutputSampleRate = 44100;

// What the user is told for a code; empty for a plain success.
juce::String GetRexImportMessage (int inCode);

class VekRexImporter
{
public:
    // inLibraryPath empty: the decoder's default place. inAskInstall answers
    // the offer to install a compatible decoder ("Yes" = true); without one
    // the answer is "No".
    explicit VekRexImporter (const std::string& inLibraryPath = {}, std::function<bool()> inAskInstall = {});
    ~VekRexImporter();

    int GetLoadStatus() const noexcept { return loadStatus; }

    // Imports into ioPattern (reset first); outList gets 96 entries: list
    // entry r + 6 c is the slice file of track c, layer r (empty: none).
    int RenderRexSlices (const juce::File& inFile, juce::StringArray& outList, RecallPattern& ioPattern);

    // The folder the slices go to.
    static juce::File GetSliceFolder();

private:
    int loadStatus = kRexImport_FAILED;
    std::string libraryPath;
    VekLoopDecoderLibrary library;
};

// A RIFF/WAVE PCM file of 16-bit samples, written from the stream's current
// position: mono or interleaved stereo (other channel counts write no
// samples). False when the stream refused a write or a seek.
bool WriteWavFile16 (juce::OutputStream& ioStream, int inFrames, int inChannels, int inBitsPerSample,
                     int inSampleRate, const float* const* inBuffers);

} // namespace CORVANE_ZELKO_NUVO
