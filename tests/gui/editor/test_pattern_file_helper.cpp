// A pattern moved between the step store and files by the editor: the MIDI
// file a drag-out writes (its name and its notes), a dropped MIDI file or
// loop read into the current pattern with the results the editor is told,
// and the MIDI-learn maps of the pads and tracks.

#include "command_layer_rig.h"
#include "editor_test_support.h"
#include "../../midi/temp_folder.h"

#include "gui/editor/vek_editor_core.h"
#include "gui/editor/vek_pattern_file_helper.h"
#include "midi/corvane_midi_manager.h"
#include "midi/midi_file_io.h"
#include "patterns/pattern_store.h"
#include "platform/system/system_folders.h"
#include "store/corvane_preset.h"

#include <cstdlib>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// The registration runs during static initialisation, before RUN_ALL_TESTS, so the GUI library is
// set up ahead of the first test. GoogleTest owns the environment from here on and deletes it;
// nothing here may.
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment (new GuiLibraryEnvironment());

// Parameter ids, looked up in services.values. Bank and pattern hold zero-based indices as floats:
// 1.0 and 6.0 are the pattern that exports call "B7".
constexpr int kBank = 3133, kPattern = 3134, kDrumMap = 2988;

// Hands out a MIDI manager of its own, so a test can read back the maps the helper has written
// through the editor.
class ServicesWithMidi : public FakeProcessorServices
{
public:
    CorvaneMidiManager midi;
    CorvaneMidiManagerInterface* GetMidiManager() override { return &midi; }
};

// Keeps the messages in the order they arrive, as the type with a copy of its ints, so a test can
// check order and content after the message itself is gone.
struct Heard : ZuGuiMessageListener
{
    std::vector<std::pair<int, std::vector<int>>> messages;
    juce::StringArray files;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override
    {
        messages.emplace_back (inType, std::vector<int> (inMessage->GetInts(), inMessage->GetInts() + inMessage->GetIntCount()));
        // Other message types leave the list alone, so the paths from a slices message are still
        // there after the messages that follow it.
        if (auto* withFiles = dynamic_cast<ZuGuiMessageWithMultipleFilename*> (inMessage))
            files = withFiles->GetPaths();
    }
};

// Note number and tick of every note-on of a written file.
std::vector<std::pair<int, int>> NotesOf (const juce::File& inFile)
{
    juce::FileInputStream in (inFile);
    juce::MidiFile file;
    std::vector<std::pair<int, int>> notes;
    // An unreadable file gives an empty list, so a comparison with the expected notes fails
    // instead of the test crashing.
    if (! in.openedOk() || ! file.readFrom (in))
        return notes;
    // Notes are listed track by track, not merged by time. The time stamps are still ticks,
    // because nothing converts them to seconds.
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* event : *file.getTrack (t))
            if (event->message.isNoteOn())
                notes.emplace_back (event->message.getNoteNumber(), static_cast<int> (event->message.getTimeStamp()));
    return notes;
}

struct PatternFiles : ::testing::Test
{
    PatternFiles()
    {
        // The export folder is located once per process: keep it in one place.
        static ScopedTempFolder* exportFolder = [] {
            auto* folder = new ScopedTempFolder();
            // This must be set before the export folder is first asked for, since a later change
            // would not move it. setenv copies the text, so the temporary string may go.
            setenv ("VEK_TEMP_DIR", folder->GetChildFile ("temp").getFullPathName().toRawUTF8(), 1);
            folder->GetChildFile ("temp").createDirectory();
            return folder;
        }();
        root = exportFolder;
        InitPatternStore (*store);
        // Messages of other types are not recorded, so the message counts in the tests cover these
        // four alone.
        for (int type : { kGuiMessage_MIDI_IMPORT_RESULT, kGuiMessage_TRACK_CHANGED, kGuiMessage_REX_SLICES, kGuiMessage_REX_IMPORT_RESULT })
            editor.AddGuiMessageListener (type, &heard);
    }
    // The listener is taken off in the body, while both heard and editor are still alive; heard is
    // the last member and so the first to be destroyed.
    ~PatternFiles() override
    {
        for (int type : { kGuiMessage_MIDI_IMPORT_RESULT, kGuiMessage_TRACK_CHANGED, kGuiMessage_REX_SLICES, kGuiMessage_REX_IMPORT_RESULT })
            editor.RemoveGuiMessageListener (type, &heard);
    }
    // A velocity of 0 means the step is off; any other value makes it a note.
    void Step (int inBank, int inPattern, int inTrack, int inStep, int inVelocity)
    {
        store->mPatterns[inBank][inPattern].mTracks[inTrack].mSteps[inStep].mVelocity = static_cast<uint8_t> (inVelocity);
    }
    int Velocity (int inBank, int inPattern, int inTrack, int inStep)
    {
        return store->mPatterns[inBank][inPattern].mTracks[inTrack].mSteps[inStep].mVelocity;
    }
    // A new helper for each call: what carries over between calls lives in the editor, its
    // services and the store, not in the helper.
    VekPatternFileHelper Helper() { return VekPatternFileHelper (&editor, store.get()); }

    ScopedTempFolder* root = nullptr;
    std::unique_ptr<PatternStore> store { new PatternStore };
    ServicesWithMidi services;
    FakeBubbles bubbles;
    // Declared after services and bubbles, because it is built from both and must be destroyed
    // before them.
    PlainEditorCore editor { services, &bubbles };
    Heard heard;
};

TEST_F (PatternFiles, ExportsAreNamedByBankPatternAndTrackInTheExportFolderAndHoldTheirNotes)
{
    services.values[kBank] = 1.0f;
    services.values[kPattern] = 6.0f;
    Step (1, 6, 2, 0, 100);
    Step (1, 6, 5, 4, 90);
    Step (2, 0, 0, 0, 80);
    Step (0, 4, 0, 8, 70);
    // A second track in the same pattern, so that the export of track 0 alone shows it leaves the
    // others out.
    Step (0, 4, 3, 0, 70);

    const juce::File folder (GetEditorMidiExportFolder());
    ASSERT_TRUE (folder.isDirectory());
    // A track of -1 exports the whole pattern, and a bank or pattern of -1 means the current one.
    // Names count from A and 1: bank 0, pattern 4, track 0 is "A5_T1". Notes are 60 plus the
    // track, and a step is 120 ticks: track 5 at step 4 is note 65 at tick 480.
    struct Case { int track, bank, pattern; const char* name; std::vector<std::pair<int, int>> notes; };
    for (const Case& c : { Case { -1, -1, -1, "Kit_B7.mid", { { 62, 0 }, { 65, 480 } } },
                           Case { -1, 2, 0, "Kit_C1.mid", { { 60, 0 } } },
                           Case { 0, 0, 4, "Kit_A5_T1.mid", { { 60, 960 } } },
                           Case { 5, -1, -1, "Kit_B7_T6.mid", { { 65, 480 } } } })
    {
        SCOPED_TRACE (c.name);
        const juce::String written = c.track < 0 ? Helper().ExportPatternAsMidi ({}, "Kit", c.bank, c.pattern)
                                                 : Helper().ExportPatternAsMidiNamed ({}, "Kit", c.track, c.bank, c.pattern);
        EXPECT_EQ (written, folder.getChildFile (c.name).getFullPathName());
        EXPECT_EQ (NotesOf (juce::File (written)), c.notes);
    }
    // A path given is kept; an address outside the store writes nothing.
    const auto given = root->GetChildFile ("given.mid");
    EXPECT_EQ (Helper().ExportPatternAsMidi (given.getFullPathName(), "Kit", 2, 0), given.getFullPathName());
    EXPECT_EQ (NotesOf (given), (std::vector<std::pair<int, int>> { { 60, 0 } }));
    // Bank 4 and pattern 16 are each one past the highest index used in these tests (3 and 15).
    // The answer is an empty path, as it is without a store.
    EXPECT_EQ (Helper().ExportPatternAsMidi ({}, "Kit", 4, 0), juce::String());
    EXPECT_EQ (Helper().ExportPatternAsMidi ({}, "Kit", 0, 16), juce::String());
    EXPECT_EQ (VekPatternFileHelper (&editor, static_cast<PatternStore*> (nullptr)).ExportPatternAsMidi ({}, "Kit", 0, 0), juce::String());
}

TEST_F (PatternFiles, ADroppedMidiFileFillsTheCurrentPatternAndTheEditorIsToldTheResult)
{
    Step (0, 0, 1, 0, 100);
    Step (0, 0, 7, 12, 64);
    const juce::String file = Helper().ExportPatternAsMidi (root->GetChildFile ("drop.mid").getFullPathName(), "Kit", 0, 0);
    ASSERT_TRUE (file.isNotEmpty());

    // The file came from bank 0, pattern 0. Another pattern is made current, so the import has to
    // follow the parameters and not where the notes came from.
    services.values[kBank] = 3.0f;
    services.values[kPattern] = 15.0f;
    services.values[kDrumMap] = static_cast<float> (kDrumMap_ZELKO);
    Step (3, 15, 9, 3, 50); // replaced by the import
    EXPECT_TRUE (Helper().ImportMidiFile (file));
    // The messages are posted, not sent directly, so they reach the listener once the message loop
    // runs.
    PumpMessages();
    EXPECT_EQ (Velocity (3, 15, 1, 0), 100);
    EXPECT_EQ (Velocity (3, 15, 7, 12), 64);
    EXPECT_EQ (Velocity (3, 15, 9, 3), 0);
    ASSERT_EQ (heard.messages.size(), 2u);
    EXPECT_EQ (heard.messages[0].first, kGuiMessage_MIDI_IMPORT_RESULT);
    EXPECT_EQ (heard.messages[0].second[0], kDrumMap_ZELKO);
    EXPECT_EQ (heard.messages[0].second[1], 4);
    EXPECT_EQ (heard.messages[0].second[2], 4);
    EXPECT_EQ (heard.messages[1], (std::pair<int, std::vector<int>> { kGuiMessage_TRACK_CHANGED, { 16 } }));

    // A damaged or missing file: the failure, the refresh, and the pattern as it was.
    const auto damaged = root->GetChildFile ("damaged.mid");
    damaged.replaceWithText ("MThd garbage");
    // Three ways to fail: a file that starts like a MIDI file but has no valid header, a path with
    // no file, and an empty path.
    for (const juce::String& bad : { damaged.getFullPathName(), root->GetChildFile ("none.mid").getFullPathName(), juce::String() })
    {
        heard.messages.clear();
        EXPECT_FALSE (Helper().ImportMidiFile (bad));
        PumpMessages();
        ASSERT_EQ (heard.messages.size(), 2u);
        // The map is reported as -1 although the drum map parameter is still set; the refresh
        // follows a failure just as it does a success.
        EXPECT_EQ (heard.messages[0], (std::pair<int, std::vector<int>> { kGuiMessage_MIDI_IMPORT_RESULT, { -1, 0, 0, 0 } }));
        EXPECT_EQ (heard.messages[1], (std::pair<int, std::vector<int>> { kGuiMessage_TRACK_CHANGED, { 16 } }));
        EXPECT_EQ (Velocity (3, 15, 1, 0), 100);
    }
}

TEST_F (PatternFiles, AnImportThroughTheEditorIsWrittenBetweenBlocksOnly)
{
    Step (0, 0, 4, 0, 100);
    const juce::String file = Helper().ExportPatternAsMidi (root->GetChildFile ("between.mid").getFullPathName(), "Kit", 0, 0);
    // The step is cleared after the export, so a velocity of 100 seen later can come from the
    // import alone.
    Step (0, 0, 4, 0, 0);
    // -1 is no possible velocity, so it would show that the callback never ran.
    int betweenBlocks = 0, velocitySeenInside = -1;
    CommandLayerRig rig { 1024, [&] (VekUIEventManager::Collaborators& c) {
                             c.writeBetweenBlocks = [&] (const std::function<void()>& inWrite) {
                                 // The callback has to run inWrite itself. Reading the step
                                 // straight afterwards, still inside the callback, proves that the
                                 // pattern is written by inWrite and not before or after it.
                                 ++betweenBlocks;
                                 inWrite();
                                 velocitySeenInside = Velocity (0, 0, 4, 0);
                             };
                         } };
    VekEditorCore core { services, nullptr, *rig.commands };
    EXPECT_TRUE (VekPatternFileHelper (&core, store.get()).ImportMidiFile (file));
    EXPECT_EQ (betweenBlocks, 1);
    EXPECT_EQ (velocitySeenInside, 100);
    // A refused file writes nothing at all.
    EXPECT_FALSE (VekPatternFileHelper (&core, store.get()).ImportMidiFile (root->GetChildFile ("none.mid").getFullPathName()));
    // Still the one call from the successful import: the file is refused before a write is asked
    // for.
    EXPECT_EQ (betweenBlocks, 1);
    // Runs the message loop while core and rig still exist, so messages from the two imports are
    // not left for a later test.
    PumpMessages();
}

TEST_F (PatternFiles, ALoopWithoutADecoderPostsNothingAndTouchesNothing)
{
    Step (0, 0, 0, 0, 100);
    const auto loop = root->GetChildFile ("loop.rx2");
    loop.replaceWithText ("not a loop");
    Helper().ImportRexFile (loop.getFullPathName(), root->GetChildFile ("no-decoder.so").getFullPathName().toStdString());
    PumpMessages();
    // Unlike a refused MIDI file, this gives neither a failure result nor a refresh.
    EXPECT_TRUE (heard.messages.empty());
    EXPECT_EQ (Velocity (0, 0, 0, 0), 100);
}

#ifdef VEK_STAND_IN_LOOP_DECODER
TEST_F (PatternFiles, ALoopFillsTheCurrentPatternAndHandsOverItsSlicesThenTheResultThenTheRefresh)
{
    services.values[kBank] = 1.0f;
    services.values[kPattern] = 2.0f;
    juce::MemoryOutputStream out;
    out.write ("VLP1", 4);
    const int quarter = 15360;
    // writeInt stores little-endian 32-bit values. The third is the length, 4 * 15360 = 61440, and
    // the four slice positions that follow are 0, 15360, 30720 and 46080.
    for (int v : { 1, 4, 4 * quarter, 4, 4, 100 })
        out.writeInt (v);
    for (int p : { 0, quarter, 2 * quarter, 3 * quarter })
        out.writeInt (p);
    const auto loop = root->GetChildFile ("beat.rx2");
    loop.replaceWithData (out.getData(), out.getDataSize());
    Helper().ImportRexFile (loop.getFullPathName(), VEK_STAND_IN_LOOP_DECODER);
    PumpMessages();
    ASSERT_EQ (heard.messages.size(), 3u);
    EXPECT_EQ (heard.messages[0].first, kGuiMessage_REX_SLICES);
    EXPECT_EQ (heard.messages[1], (std::pair<int, std::vector<int>> { kGuiMessage_REX_IMPORT_RESULT, { 0 } }));
    EXPECT_EQ (heard.messages[2], (std::pair<int, std::vector<int>> { kGuiMessage_TRACK_CHANGED, { 16 } }));
    ASSERT_EQ (heard.files.size(), 96);
    EXPECT_TRUE (juce::File (heard.files[0]).existsAsFile());
    // Counts the steps that are on over all tracks, so the check does not depend on which track or
    // step a slice lands on. Four slices must give four steps.
    int trigs = 0;
    for (int track = 0; track < kPatternTrackCount; ++track)
        for (int step = 0; step < kPatternStepCount; ++step)
            trigs += Velocity (1, 2, track, step) != 0 ? 1 : 0;
    EXPECT_EQ (trigs, 4);
}
#endif

TEST_F (PatternFiles, TheControllerMapDrivesEightGroupsOfSixteenAndThePadMapLearnsANoteForEachPad)
{
    Helper().ApplyControllerMap();
    // The pairs probe the edges of the groups. Within a group parameters run on with the
    // controllers: 0 to 15 give 39 to 54. The next group starts at 57, not 55, so one fixed offset
    // would not do. Controller 47 ends the third group at 158, and 127 ends the eighth at 334.
    for (auto [controller, parameter] : { std::pair { 0, 39 }, { 15, 54 }, { 16, 57 }, { 17, 58 }, { 47, 158 }, { 80, 287 }, { 127, 334 } })
        EXPECT_EQ (services.midi.GetCCForParameter (parameter), controller) << controller;

    // A second manager, because the first already holds the controller map, and the checks for -1
    // below need one with nothing assigned.
    ServicesWithMidi other;
    PlainEditorCore otherEditor { other, &bubbles };
    VekPatternFileHelper (&otherEditor, store.get()).ApplyPadNoteMap (kDrumMap_GENERAL_MIDI, nullptr);
    EXPECT_EQ (other.midi.GetNoteForParameter (3040), -1); // no preset: nothing
    EXPECT_EQ (other.midi.GetCCForParameter (39), -1);

    VekPreset preset { "P1", "Kit" };
    VekPatternFileHelper (&otherEditor, store.get()).ApplyPadNoteMap (kDrumMap_GENERAL_MIDI, &preset);
    int used[16];
    for (int& n : used)
        n = -1;
    for (int pad = 1; pad <= 16; ++pad)
    {
        // used holds the notes given to earlier pads, with -1 for pads not yet reached. Each
        // default may depend on them, so the pads must be taken in order from 1 to 16. Pad 1 is
        // parameter 3040 and pad 16 is 3055.
        used[pad - 1] = DefaultPadNote (pad, used, kDrumMap_GENERAL_MIDI);
        EXPECT_EQ (other.midi.GetNoteForParameter (3039 + pad), used[pad - 1]) << pad;
    }
    // Applying the pad map with a preset sets the controller map as well.
    EXPECT_EQ (other.midi.GetCCForParameter (334), 127);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

namespace CORVANE_ZELKO_NUVO::test {
TEST (EditorAccessors, DocumentAndLibraryTexts)
{
    EXPECT_EQ (GetProjectFileExtension(), ".vek");
    // The wildcard must stay the extension with a star in front, or a file chooser using it would
    // miss the projects.
    EXPECT_EQ (GetProjectFileWildcard(), "*.vek");
    EXPECT_EQ (GetUserSourceName(), "User");
}
} // namespace CORVANE_ZELKO_NUVO::test
