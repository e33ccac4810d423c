// The learn file "midi.prefs": round trip, refused files and hostile numbers.
#include <gtest/gtest.h>

#include "midi/corvane_midi_manager.h"
#include "midi/temp_folder.h"

using namespace CORVANE_ZELKO_NUVO;

namespace {

std::multimap<int, int> CCMapOf (CorvaneMidiManager& inManager)
{
    return inManager.GetLearnMapBuffer().ReadLive ([] (const MidiLearnMap& m) { return m.ccMap; });
}

std::multimap<int, int> NoteMapOf (CorvaneMidiManager& inManager)
{
    return inManager.GetLearnMapBuffer().ReadLive ([] (const MidiLearnMap& m) { return m.noteMap; });
}

class MidiLearnFile : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (temp.IsValid()); }

    juce::File Write (const char* inName, const juce::String& inText)
    {
        const juce::File file = temp.GetChildFile (inName);
        EXPECT_TRUE (file.replaceWithText (inText));
        return file;
    }

    ScopedTempFolder temp;
};

} // namespace

TEST_F (MidiLearnFile, RoundTripKeepsMapsAndChannel)
{
    const juce::File file = temp.GetChildFile ("midi.prefs");
    {
        CorvaneMidiManager manager;
        manager.SetMidiChannel (3);
        manager.MapCC (21, 5);
        manager.MapCC (7, 39);
        manager.MapCC (20, 5);
        manager.StartCCLearn (60);
        manager.CompleteCCLearn (74);
        manager.MapNote (40, 3041);
        manager.MapNote (36, 3040);
        manager.MapNote (36, 107); // not a pad: stored as a negative pad index
        ASSERT_TRUE (manager.SaveMapping (file));
    }

    const juce::String text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE (text.contains ("prog_number=\"-2933\""));
    // Controllers first in ascending order, then notes in ascending order.
    EXPECT_LT (text.indexOf ("cc_number=\"7\""), text.indexOf ("cc_number=\"20\""));
    EXPECT_LT (text.indexOf ("cc_number=\"74\""), text.indexOf ("note_number=\"36\""));
    EXPECT_LT (text.indexOf ("note_number=\"36\""), text.indexOf ("note_number=\"40\""));

    CorvaneMidiManager loaded;
    ASSERT_TRUE (loaded.LoadMapping (file));
    EXPECT_EQ (loaded.GetMidiChannel(), 3);
    EXPECT_EQ (CCMapOf (loaded), (std::multimap<int, int> { { 7, 39 }, { 20, 5 }, { 21, 5 }, { 74, 60 } }));
    EXPECT_EQ (NoteMapOf (loaded), (std::multimap<int, int> { { 36, 3040 }, { 36, 107 }, { 40, 3041 } }));
    EXPECT_EQ (loaded.GetCCLearnTarget(), -1);
}

TEST_F (MidiLearnFile, EmptyManagerWritesRootWithChannelOnly)
{
    const juce::File file = temp.GetChildFile ("midi.prefs");
    CorvaneMidiManager manager;
    ASSERT_TRUE (manager.SaveMapping (file));
    const auto root = juce::parseXML (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "CorvaneMidiMapping");
    EXPECT_EQ (root->getNumAttributes(), 1);
    EXPECT_EQ (root->getIntAttribute ("channel", -1), 0);
    EXPECT_EQ (root->getNumChildElements(), 0);
}

TEST_F (MidiLearnFile, MissingForeignOrBrokenFileIsRefusedAndMapsStayEmpty)
{
    const juce::File files[] = {
        temp.GetChildFile ("absent.prefs"),
        Write ("foreign.prefs", "<?xml version=\"1.0\"?><OtherMapping channel=\"2\"><CC cc_number=\"1\" param_number=\"2\"/></OtherMapping>"),
        Write ("broken.prefs", "<CorvaneMidiMapping channel=\"2\"><CC cc_number="),
        Write ("empty.prefs", ""),
        temp.GetChildFile ("")  // the folder itself
    };
    for (const auto& file : files)
    {
        CorvaneMidiManager manager;
        EXPECT_FALSE (manager.LoadMapping (file)) << file.getFileName();
        EXPECT_TRUE (CCMapOf (manager).empty());
        EXPECT_TRUE (NoteMapOf (manager).empty());
        EXPECT_EQ (manager.GetMidiChannel(), 0);
    }
}

TEST_F (MidiLearnFile, RootInAnyCaseIsAccepted)
{
    CorvaneMidiManager manager;
    EXPECT_TRUE (manager.LoadMapping (Write ("lower.prefs", "<corvanemidimapping channel=\"4\"><cc cc_number=\"1\" param_number=\"2\"/></corvanemidimapping>")));
    EXPECT_EQ (manager.GetMidiChannel(), 4);
    EXPECT_EQ (CCMapOf (manager), (std::multimap<int, int> { { 1, 2 } }));
}

TEST_F (MidiLearnFile, OutOfRangeAndMalformedEntriesAreSkippedOneByOne)
{
    const juce::File file = Write ("hostile.prefs",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<CorvaneMidiMapping channel=\"99\">\n"
        "  <CC cc_number=\"1\" param_number=\"10\"/>\n"          // kept
        "  <CC cc_number=\"128\" param_number=\"10\"/>\n"
        "  <CC cc_number=\"-1\" param_number=\"10\"/>\n"
        "  <CC cc_number=\"2\" param_number=\"4483\"/>\n"
        "  <CC cc_number=\"3\" param_number=\"-1\"/>\n"
        "  <CC cc_number=\"7\"/>\n"
        "  <CC cc_number=\"abc\" param_number=\"10\"/>\n"
        "  <CC cc_number=\"4\" param_number=\"99999999999999\"/>\n"
        "  <CC cc_number=\"4294967301\" param_number=\"10\"/>\n"
        "  <Note note_number=\"36\" prog_number=\"0\"/>\n"       // kept: pad 3040
        "  <Note note_number=\"37\" prog_number=\"-2933\"/>\n"   // kept: parameter 107
        "  <Note note_number=\"128\" prog_number=\"1\"/>\n"
        "  <Note note_number=\"38\" prog_number=\"-3041\"/>\n"
        "  <Note note_number=\"39\" prog_number=\"1443\"/>\n"
        "  <Note note_number=\"41\" prog_number=\"2147483647\"/>\n"
        "  <Note note_number=\"42\"/>\n"
        "  <Other cc_number=\"5\" param_number=\"5\"/>\n"
        "</CorvaneMidiMapping>\n");

    CorvaneMidiManager manager;
    ASSERT_TRUE (manager.LoadMapping (file));
    EXPECT_EQ (manager.GetMidiChannel(), 16); // clamped to 0-16
    EXPECT_EQ (CCMapOf (manager), (std::multimap<int, int> { { 1, 10 } }));
    EXPECT_EQ (NoteMapOf (manager), (std::multimap<int, int> { { 36, 3040 }, { 37, 107 } }));
    EXPECT_TRUE (manager.LoadMapping (Write ("negative.prefs", "<CorvaneMidiMapping channel=\"-4\"/>")));
    EXPECT_EQ (manager.GetMidiChannel(), 0);
}

TEST_F (MidiLearnFile, LaterDuplicatesReplaceEarlierOnes)
{
    const juce::File file = Write ("dups.prefs",
        "<CorvaneMidiMapping channel=\"16\">"
        "<CC cc_number=\"20\" param_number=\"5\"/><CC cc_number=\"20\" param_number=\"6\"/>"
        "<Note note_number=\"36\" prog_number=\"0\"/><Note note_number=\"38\" prog_number=\"0\"/>"
        "<Note note_number=\"38\" prog_number=\"1\"/>"
        "</CorvaneMidiMapping>");

    CorvaneMidiManager manager;
    manager.MapCC (99, 1); // replaced by the file's maps
    ASSERT_TRUE (manager.LoadMapping (file));
    EXPECT_EQ (manager.GetMidiChannel(), 16);
    EXPECT_EQ (CCMapOf (manager), (std::multimap<int, int> { { 20, 6 } }));
    EXPECT_EQ (NoteMapOf (manager), (std::multimap<int, int> { { 38, 3040 }, { 38, 3041 } }));
}
