#pragma once
// Patterns as Standard MIDI Files: export of one track or all 16 (480 ticks
// per quarter note, 4/4, channel 10, note 60 + track, learned controllers for
// the motion), import of a dropped file into a pattern through one of three
// drum maps, and the default notes of the pads from the same maps.
//
// A dropped file is outside input: it is read by our own bounded parser
// (size, chunk lengths, event counts and ticks are all checked) and refused
// whole, with a message, before the pattern is touched.
//
// Thread contract: every function runs on the message thread (or any thread
// but the audio thread); the pattern passed in must not be played from
// while it is written (the caller copies it into the live store).

#include <juce_core/juce_core.h>

#include "patterns/pattern_store.h"

namespace CORVANE_ZELKO_NUVO {

class CorvaneMidiManagerInterface;

constexpr int kMidiExportTicksPerQuarter = 480;
constexpr int kMidiExportChannel = 10;
constexpr int kMidiExportFirstNote = 60;

enum DrumMapCode
{
    kDrumMap_ZELKO = 0,
    kDrumMap_GENERAL_MIDI = 1,
    kDrumMap_ADDICTIVE = 2
};

struct MidiImportInfo
{
    int denominator = 0;
    int numerator = 0;
    int bars = 0;
};

void ClearMidiImportInfo (MidiImportInfo& outInfo) noexcept;
void GetMidiImportInfo (const MidiImportInfo& inInfo, int& outNumerator, int& outDenominator, int& outBars) noexcept;

// Track 1-16 of a note in a drum map, 0 when the note is outside its range.
int GetDrumMapTrack (int inNote, int inMapCode) noexcept;

// Writes track inTrack (0-15) of the pattern, or all 16 for -1. An empty path
// writes "VekExport.mid" in the MIDI export folder (the private temporary
// folder); ".mid" is appended when missing. inMidi gives the learned
// controller of each motion parameter (null: no controllers). Returns the file
// written; an empty File with outError set when it could not be written.
juce::File ExportPatternToMidi (CorvaneMidiManagerInterface* inMidi, const RecallPattern& inPattern,
                                const juce::String& inPath, int inTrack, juce::String* outError = nullptr);

// The folder of exports without a path: the user's render folder
// (platform/system/system_folders.h), which outlives the instance.
juce::File GetMidiExportFolder();

// Reads a dropped file into the pattern (reset first). False, with outError
// set and the pattern unchanged, for SMPTE time and for a file that is
// unreadable, damaged or too large.
bool ReadDroppedMidiFile (MidiImportInfo& outInfo, RecallPattern& ioPattern, const juce::File& inFile,
                          int inMapCode, juce::String* outError = nullptr);
// The same from bytes in memory.
bool ReadDroppedMidiData (MidiImportInfo& outInfo, RecallPattern& ioPattern, const void* inData, size_t inSize,
                          int inMapCode, juce::String* outError = nullptr);

// The default note of pad inPad (1-16) in a map, avoiding inUsedNotes (16
// entries, -1 = none); -1 for an unknown map.
int DefaultPadNote (int inPad, const int* inUsedNotes, int inMapCode) noexcept;

juce::StringArray GetImportDrumMapNames();
juce::StringArray GetPadNoteMapNames();

// Parameter driven by motion channel inChannel (0-35) of track inTrack (0-15), or -1.
int GetMotionChannelParameter (int inTrack, int inChannel) noexcept;

} // namespace CORVANE_ZELKO_NUVO
