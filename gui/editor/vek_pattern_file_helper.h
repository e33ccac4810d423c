#pragma once
// Moves one pattern of the project's step store between the editor and a
// file: a pattern (all tracks or one) out as a Standard MIDI File, a dropped
// MIDI file or sliced loop into the current pattern, and the MIDI-learn maps
// of the pads and tracks. Made on the caller's stack for one operation; it
// owns nothing and is copied freely.
//
// Thread contract: message thread only. The audio thread may play the store
// meanwhile: a pattern is read into and decoded into a scratch copy, and only
// a finished import is stored into the live pattern, byte by byte as every
// other edit of a live pattern is made, between two blocks when the editor's
// command layer can hand it over, so an unreadable file leaves the pattern
// as it was and nothing races the engine's reads.

#include <juce_core/juce_core.h>

#include <string>

namespace CORVANE_ZELKO_NUVO {

class ZuGuiInterface;
class CorvanePreset;
struct PatternStore;
struct RecallPattern;
class VekPatternRecallInfoReader;

class VekPatternFileHelper
{
public:
    // inStore may be null (no project): exports and imports then do nothing.
    VekPatternFileHelper (ZuGuiInterface* inGui, PatternStore* inStore) noexcept : gui (inGui), store (inStore) {}
    VekPatternFileHelper (ZuGuiInterface* inGui, VekPatternRecallInfoReader* inStore) noexcept;

    // Bank or pattern -1: the current one. An empty path names the file in
    // the MIDI export folder: name, "_", bank letter, pattern from 1, ".mid".
    // Returns the file written, or an empty text when nothing was written.
    juce::String ExportPatternAsMidi (const juce::String& inPath, const juce::String& inName, int inBank, int inPattern) const;
    // The same for one track (0-15); the default name ends "_T" and the track from 1.
    juce::String ExportPatternAsMidiNamed (const juce::String& inPath, const juce::String& inName, int inTrack, int inBank,
                                          int inPattern) const;

    // Fills the current pattern from the file through the drum map chosen
    // in the editor, then tells the editor the result and refreshes the tracks.
    // A file this editor offered in a drag out of its window is refused: a
    // track dragged out and let go over its own page must not replace the
    // pattern it came from.
    bool ImportMidiFile (const juce::String& inFile) const;

    // Marks a file written for a drag out of the editor (message thread).
    static void NoteDragOutFile (const juce::String& inFile);
    static bool IsDragOutFile (const juce::String& inFile);
    // Fills the current pattern from a sliced loop and hands its slice files
    // to the editor; nothing when no loop decoder is installed.
    // inDecoderPath empty: the decoder's default place.
    void ImportRexFile (const juce::String& inFile, const std::string& inDecoderPath = {}) const;

    // Learns a note for each of the 16 pads from drum map inKind (existing
    // mappings stay), then the controller map.
    void ApplyPadNoteMap (int inKind, CorvanePreset* inPreset) const;
    // Controllers 0-127 in eight groups of 16 onto the tracks' parameters.
    void ApplyControllerMap() const;

    // The parameter controller inController (0-127) is learned to; -1 outside.
    static int GetControllerMapParameter (int inController) noexcept;

private:
    bool ResolveAddress (int& ioBank, int& ioPattern) const;
    juce::String Export (const juce::String& inPath, const juce::String& inName, int inTrack, int inBank, int inPattern) const;
    void StoreImported (const RecallPattern& inPattern, int inBank, int inPatternIndex) const;

    ZuGuiInterface* gui;
    PatternStore* store;
};

// The editor shell's accessors of its document and library texts.
juce::String GetProjectFileExtension();  // ".vek"
juce::String GetProjectFileWildcard();   // "*.vek"
juce::String GetUserSourceName();        // "User"
// The MIDI export folder, located once and then kept for the process.
juce::String GetEditorMidiExportFolder();

} // namespace CORVANE_ZELKO_NUVO
