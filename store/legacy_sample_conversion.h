#pragma once
// Projects stored before the sample path list named their samples in the
// preset's instrument attributes and played them through a program's sample
// oscillator. The conversion turns such a program into a sample instrument:
// the oscillator's place goes to a sample player, its connections and knob
// targets follow, and a zone holds one Sample record per named file (velocity
// split evenly). Paths come from the preset file, so they are outside input:
// separators normalised, and any path that leaves the library is refused and
// reported, never followed.
//
// Thread contract: the thread that loads a project, under the project lock;
// never the audio thread.

#include "store/sample_path_list.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace CORVANE_ZELKO_NUVO {

class VekPreset;
class VekProgramPreset;
class VekProjectPreset;

// The legacy path of sample slot 0-5 (or the root folder, index -1) of an
// instrument 0-15, as the old attributes build it under the library folder;
// empty when the attribute is empty.
juce::String GetLegacySamplePath (const VekPreset& inPreset, int inInstrument, int inIndex, const juce::File& inLibrary);

// The velocity layer inLayer (0-5) of row value inRow and column value
// inColumn in a physical-model instrument's folder (files only, the first by
// name of the first pattern that finds any); File() when none or no folder.
juce::File FindVelocityLayerFile (const juce::File& inFolder, int inRow, int inColumn, int inLayer);

// Whether the program plays through a sample oscillator in use (what the
// conversion works on).
bool HasLegacySampleOscillator (const VekProgramPreset& inProgram);

// Converts program ioProgram of instrument inInstrument (1-16). inDestination
// (may be null) gives the "Generator" attribute and loses the old sample
// attributes of slot inDestinationSlot; inSource (null: the destination)
// gives the sample attributes of slot inSourceSlot. outMap gets the new
// entries (cleared first); files not found or refused are added to ioMissing.
void ConvertLegacySamples (VekProjectPreset& ioProject, VekProgramPreset& ioProgram, int inInstrument,
                           VekPreset* inDestination, int inDestinationSlot, const VekPreset* inSource, int inSourceSlot,
                           const juce::File& inLibrary, SamplePathMap& outMap, std::vector<MissingSample>& ioMissing);

} // namespace CORVANE_ZELKO_NUVO
