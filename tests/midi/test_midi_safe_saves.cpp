// The learn file and exported MIDI files survive a failed save unchanged.
#include <gtest/gtest.h>

#include "midi/corvane_midi_manager.h"
#include "midi/midi_file_io.h"
#include "support/file_fault_injection.h"
#include "temp_folder.h"

using namespace CORVANE_ZELKO_NUVO;

// Passes each save to ExpectEveryFaultKeepsOldFile with the target path and a string for the saved
// content. A different, older file is put in place first, because the rule under test is that a
// failed save leaves that file as it was. The string is then searched for data that only the new
// save could have written.
TEST (MidiSafeSaves, TheLearnFileKeepsTheUsersMapOnEveryFault)
{
    ScopedTempFolder folder;
    const juce::File file = folder.GetChildFile ("midi.prefs");
    CorvaneMidiManager manager;
    manager.MapCC (21, 5);
    manager.MapNote (36, 3040);
    ASSERT_TRUE (manager.SaveMapping (file));

    CorvaneMidiManager changed;
    changed.MapCC (7, 39);
    changed.SetMidiChannel (2);
    std::string saved;
    ExpectEveryFaultKeepsOldFile (file.getFullPathName().toStdString(), [&] { return changed.SaveMapping (file); }, &saved);

    // The old map is what the next instance reads after the last (failed) save.
    CorvaneMidiManager next;
    ASSERT_TRUE (next.LoadMapping (file));
    EXPECT_EQ (next.GetLearnMapBuffer().ReadLive ([] (const MidiLearnMap& m) { return m.ccMap; }),
               (std::multimap<int, int> { { 21, 5 } }));
    EXPECT_NE (saved.find ("cc_number=\"7\""), std::string::npos);
}

TEST (MidiSafeSaves, AnExportedMidiFileIsReplacedOnlyWhole)
{
    ScopedTempFolder folder;
    const juce::File file = folder.GetChildFile ("groove.mid");
    ASSERT_TRUE (file.replaceWithText ("an older export"));
    RecallPattern pattern;
    InitRecallPattern (pattern);
    pattern.mTracks[2].mSteps[4].mVelocity = 100;
    pattern.mTracks[0].mSteps[0].mVelocity = 90;
    std::string saved;
    ExpectEveryFaultKeepsOldFile (file.getFullPathName().toStdString(), [&] {
        // Export returns the file it wrote, so comparing it with the target turns it into the
        // success flag the helper expects.
        return ExportPatternToMidi (nullptr, pattern, file.getFullPathName(), -1) == file;
    }, &saved);
    // With start position 0, rfind matches at the very beginning or not at all; "MThd" opens a
    // standard MIDI file.
    EXPECT_EQ (saved.rfind ("MThd", 0), 0u);
}
