// A dropped MIDI file: the bounded reader and the import into a pattern,
// through each of the three drum maps (the first byte picks one).
#include "midi/midi_file_io.h"

#include <cstddef>
#include <cstdint>

using namespace CORVANE_ZELKO_NUVO;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* inData, size_t inSize)
{
    if (inSize < 1)
        return 0;
    static RecallPattern* pattern = new RecallPattern();
    MidiImportInfo info;
    juce::String error;
    ReadDroppedMidiData (info, *pattern, inData + 1, inSize - 1, inData[0] % 3, &error);
    return 0;
}
