// Patterns out to Standard MIDI Files and dropped files into patterns.

#include <gtest/gtest.h>

#include "midi/corvane_midi_manager.h"
#include "midi/midi_file_io.h"
#include "patterns/step_resolution.h"
#include "platform/system/system_folders.h"
#include "temp_folder.h"

#include <juce_audio_basics/juce_audio_basics.h>

using namespace CORVANE_ZELKO_NUVO;

namespace {

struct Event
{
    int tick;
    int status, data1, data2;
};

std::vector<Event> EventsOf (const juce::File& inFile, int* outDivision = nullptr)
{
    juce::FileInputStream stream (inFile);
    juce::MidiFile file;
    EXPECT_TRUE (file.readFrom (stream, false));
    if (outDivision != nullptr)
        *outDivision = file.getTimeFormat();
    std::vector<Event> events;
    EXPECT_EQ (file.getNumTracks(), 1);
    for (const auto* holder : *file.getTrack (0))
    {
        const auto& m = holder->message;
        if (m.isMetaEvent())
            events.push_back ({ (int) m.getTimeStamp(), 0xFF, m.getMetaEventType(), m.isTimeSignatureMetaEvent() ? m.getMetaEventData()[0] : 0 });
        else
            events.push_back ({ (int) m.getTimeStamp(), m.getRawData()[0], m.getRawData()[1], m.getRawDataSize() > 2 ? m.getRawData()[2] : 0 });
    }
    return events;
}

struct Pattern
{
    Pattern() { InitRecallPattern (p); }
    RecallPattern p;
};

// A one-track file of (quarter-note time, note, velocity) hits at 480 ticks per quarter.
juce::MemoryBlock MakeGroove (const std::vector<std::tuple<double, int, int>>& inHits, bool inTimeSignature = true,
                              int inTicks = 480, double inEndQuarters = -1.0)
{
    juce::MidiMessageSequence sequence;
    if (inTimeSignature)
        sequence.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    double last = 0.0;
    for (const auto& [q, note, velocity] : inHits)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) velocity), q * inTicks);
        sequence.addEvent (juce::MidiMessage::noteOff (10, note), (q + 0.25) * inTicks);
        last = std::max (last, q + 0.25);
    }
    sequence.addEvent (juce::MidiMessage::endOfTrack(), (inEndQuarters >= 0.0 ? inEndQuarters : last) * inTicks);
    sequence.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (inTicks);
    file.addTrack (sequence);
    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    return out.getMemoryBlock();
}

bool Import (const juce::MemoryBlock& inData, RecallPattern& ioPattern, MidiImportInfo& outInfo,
             int inMap = kDrumMap_GENERAL_MIDI, juce::String* outError = nullptr)
{
    return ReadDroppedMidiData (outInfo, ioPattern, inData.getData(), inData.getSize(), inMap, outError);
}

int Velocity (const RecallPattern& inPattern, int inTrack, int inStep) { return inPattern.mTracks[inTrack].mSteps[inStep].mVelocity; }

} // namespace

TEST (MidiFileExport, NotesAndLearnedControllersOnTheirTicks)
{
    ScopedTempFolder folder;
    Pattern pattern;
    pattern.p.mTracks[2].mSteps[4].mVelocity = 100; // shift 128: on the grid
    pattern.p.mTracks[0].mSteps[0].mVelocity = 90;
    pattern.p.mTracks[0].mSteps[0].mShift = 0;      // 128/255 of a step early: clipped to tick 0
    RecallCell& motion = pattern.p.mTracks[0].mSteps[1];
    motion.mChannelMask = (1u << 2) | (1u << 0);    // Volume, and Cutoff that has no controller
    motion.mMotion[2][2] = 0.5f;
    motion.mMotion[0][1] = 0.9f;

    CorvaneMidiManager midi;
    ASSERT_TRUE (midi.MapCC (7, 39)); // track 1 volume

    const auto all = ExportPatternToMidi (&midi, pattern.p, folder.GetChildFile ("groove").getFullPathName(), -1);
    EXPECT_EQ (all.getFileName(), "groove.mid");
    int division = 0;
    const auto events = EventsOf (all, &division);
    EXPECT_EQ (division, 480);
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (events[0].status, 0xFF);
    EXPECT_EQ (events[0].data1, 0x58); // 4/4 at tick 0
    EXPECT_EQ (events[0].data2, 4);
    auto has = [&] (Event e) {
        return std::any_of (events.begin(), events.end(), [&] (const Event& x) {
            return x.tick == e.tick && x.status == e.status && x.data1 == e.data1 && x.data2 == e.data2; });
    };
    EXPECT_TRUE (has ({ 480, 0x99, 62, 100 }));
    EXPECT_TRUE (has ({ 600, 0x89, 62, 0 }));
    EXPECT_TRUE (has ({ 0, 0x99, 60, 90 }));
    EXPECT_TRUE (has ({ 180, 0xB9, 7, 63 }));
    int controllers = 0, tempos = 0;
    for (const auto& e : events)
    {
        controllers += (e.status & 0xF0) == 0xB0;
        tempos += e.status == 0xFF && e.data1 == 0x51;
    }
    EXPECT_EQ (controllers, 1) << "cutoff has no learned controller";
    EXPECT_EQ (tempos, 0);

    // One track only; an existing file is replaced.
    const auto one = ExportPatternToMidi (&midi, pattern.p, all.getFullPathName(), 2);
    EXPECT_EQ (one, all);
    int notes = 0;
    for (const auto& e : EventsOf (one))
        notes += (e.status & 0xF0) == 0x90;
    EXPECT_EQ (notes, 1);

    // Without a path: "VekExport.mid" in the user's render folder, which
    // outlives the instance.
    const auto fallback = ExportPatternToMidi (nullptr, pattern.p, {}, -1);
    EXPECT_EQ (fallback.getFileName(), "VekExport.mid");
    EXPECT_EQ (fallback.getParentDirectory().getFullPathName(), juce::String (GetRenderFolderPath()));
    EXPECT_TRUE (fallback.existsAsFile());

    juce::String error;
    EXPECT_EQ (ExportPatternToMidi (nullptr, pattern.p, "/proc/no/such/folder/x.mid", -1, &error), juce::File());
    EXPECT_FALSE (error.isEmpty());
    RemoveTempFolder();
}

TEST (MidiFileImport, GeneralMidiGrooveAndTheResolutionItNeeds)
{
    // Kick on every quarter of two bars, snare on beats 2 and 4.
    std::vector<std::tuple<double, int, int>> hits;
    for (int q = 0; q < 8; ++q)
    {
        hits.emplace_back (q, 36, 100);
        if (q % 2 == 1)
            hits.emplace_back (q, 38, 90);
    }
    Pattern pattern;
    MidiImportInfo info;
    ASSERT_TRUE (Import (MakeGroove (hits, true, 480, 8.0), pattern.p, info));
    EXPECT_EQ (pattern.p.mResolution, 5);
    EXPECT_EQ (pattern.p.mLength, 32);
    EXPECT_EQ (info.numerator, 4);
    EXPECT_EQ (info.denominator, 4);
    EXPECT_EQ (info.bars, 2);
    for (int step = 0; step < 32; ++step)
    {
        EXPECT_EQ (Velocity (pattern.p, 0, step), step % 4 == 0 ? 100 : 0) << step;        // kick on track 1
        EXPECT_EQ (Velocity (pattern.p, 1, step), step % 8 == 4 ? 90 : 0) << step;          // snare on track 2
    }
    EXPECT_EQ (pattern.p.mTracks[0].mSteps[4].mShift, 128);

    // Eighth-note hi-hats: two hits in one quarter, spacing 0, 16 steps a quarter.
    std::vector<std::tuple<double, int, int>> hats;
    for (int e = 0; e < 16; ++e)
        hats.emplace_back (e * 0.5, 42, 80);
    ASSERT_TRUE (Import (MakeGroove (hats), pattern.p, info));
    EXPECT_EQ (pattern.p.mResolution, 9);
    EXPECT_EQ (pattern.p.mLength, 64);
    EXPECT_EQ (Velocity (pattern.p, 2, 8), 80);  // the hat on track 3, the second hit on step 8
    EXPECT_EQ (Velocity (pattern.p, 2, 56), 80);
    EXPECT_EQ (Velocity (pattern.p, 0, 0), 0) << "the pattern was reset first";

    // A note just late of the grid keeps its offset in the shift.
    ASSERT_TRUE (Import (MakeGroove ({ { 0.0, 36, 100 }, { 1.05, 36, 100 }, { 2.0, 36, 100 }, { 3.0, 36, 100 } }), pattern.p, info));
    EXPECT_EQ (pattern.p.mResolution, 5);
    EXPECT_GT (pattern.p.mTracks[0].mSteps[4].mShift, 128);
}

TEST (MidiFileImport, ShiftsComeBackOnTheirTimeEarlyOrLate)
{
    // A hit d ticks off beat 2: the stored shift must place it back within
    // half a 255th of a step, early and late alike, at the resolution the
    // import chose.
    for (int d = -55; d <= 55; d += 5)
    {
        Pattern pattern;
        MidiImportInfo info;
        ASSERT_TRUE (Import (MakeGroove ({ { 0.0, 36, 100 }, { 1.0 + d / 480.0, 36, 100 }, { 2.0, 36, 100 }, { 3.0, 36, 100 } }),
                             pattern.p, info));
        const double stepsPerQuarter = GetStepsPerQuarter (pattern.p.mResolution);
        const double position = stepsPerQuarter * (1.0 + d / 480.0);
        const int step = (int) std::lround (position);
        ASSERT_EQ (Velocity (pattern.p, 0, step), 100) << d;
        const double placed = step + (pattern.p.mTracks[0].mSteps[step].mShift - 128) / 255.0;
        EXPECT_NEAR (placed, position, 0.5 / 255.0 + 1e-9) << "offset " << d << " ticks";
    }

    // Exported and dropped back: shifts that land on whole ticks return unchanged.
    ScopedTempFolder folder;
    for (int shift : { 26, 60, 111, 128, 145, 196, 230 })
    {
        Pattern pattern;
        pattern.p.mResolution = 5;
        pattern.p.mLength = 16;
        for (int s = 0; s < 16; s += 4)
            pattern.p.mTracks[0].mSteps[s].mVelocity = 100;
        pattern.p.mTracks[1].mSteps[6].mVelocity = 100; // alone on its track, mid-beat
        pattern.p.mTracks[1].mSteps[6].mShift = (uint8_t) shift;
        const auto file = ExportPatternToMidi (nullptr, pattern.p, folder.GetChildFile ("shift").getFullPathName(), -1);
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        Pattern back;
        MidiImportInfo info;
        ASSERT_TRUE (Import (data, back.p, info, kDrumMap_ZELKO));
        ASSERT_EQ (back.p.mResolution, 5) << shift;
        ASSERT_EQ (Velocity (back.p, 1, 6), 100) << shift;
        EXPECT_EQ (back.p.mTracks[1].mSteps[6].mShift, shift);
    }
    RemoveTempFolder();
}

TEST (MidiFileImport, NoSignatureTooManyNotesAndEventsBeyondTheLength)
{
    Pattern pattern;
    MidiImportInfo info;

    // Without a time signature: 64 steps at 4 a quarter, no signature info.
    ASSERT_TRUE (Import (MakeGroove ({ { 0.0, 36, 100 }, { 15.75, 36, 70 }, { 16.0, 36, 60 } }, false), pattern.p, info));
    EXPECT_EQ (pattern.p.mResolution, 5);
    EXPECT_EQ (pattern.p.mLength, 64);
    EXPECT_EQ (info.numerator, 0);
    EXPECT_EQ (info.denominator, 0);
    EXPECT_EQ (info.bars, 0);
    EXPECT_EQ (Velocity (pattern.p, 0, 0), 100);
    EXPECT_EQ (Velocity (pattern.p, 0, 63), 70);
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 64; ++s)
            if (! (t == 0 && (s == 0 || s == 63)))
                EXPECT_EQ (Velocity (pattern.p, t, s), 0) << "the note beyond the length is dropped";

    // Twenty distinct notes: sixteen tracks fill, the rest are dropped.
    std::vector<std::tuple<double, int, int>> many;
    for (int n = 0; n < 20; ++n)
        many.emplace_back (n * 0.25, 40 + n, 100);
    ASSERT_TRUE (Import (MakeGroove (many), pattern.p, info));
    int filled = 0, hits = 0;
    for (int t = 0; t < 16; ++t)
    {
        int onTrack = 0;
        for (int s = 0; s < 64; ++s)
            onTrack += Velocity (pattern.p, t, s) != 0;
        filled += onTrack > 0;
        hits += onTrack;
    }
    EXPECT_EQ (filled, 16);
    EXPECT_EQ (hits, 16);

    // General MIDI 42 and 44 both map to track 3: the second takes 12.
    ASSERT_TRUE (Import (MakeGroove ({ { 0.0, 42, 100 }, { 1.0, 44, 100 }, { 2.0, 42, 100 } }), pattern.p, info));
    EXPECT_EQ (Velocity (pattern.p, 2, 0), 100);
    EXPECT_EQ (Velocity (pattern.p, 2, 8), 100);
    EXPECT_EQ (Velocity (pattern.p, 11, 4), 100);

    // One tick a quarter and a note 2^30 ticks out (four longest deltas, text
    // events between): far beyond the pattern, dropped; its step never
    // becomes an out-of-range integer on the way.
    juce::MemoryOutputStream far;
    far.write ("MThd\0\0\0\6\0\0\0\1\0\1", 14);
    const uint8_t longest[] = { 0xFF, 0xFF, 0xFF, 0x7F }; // 2^28 - 1
    juce::MemoryOutputStream events;
    events.write ("\0\x99\x24\x64", 4);
    for (int i = 0; i < 3; ++i)
    {
        events.write (longest, 4);
        events.write ("\xFF\x01\0", 3);
    }
    events.write (longest, 4);
    events.write ("\x99\x24\x64\0\xFF\x2F\0", 7);
    far.write ("MTrk", 4);
    far.writeIntBigEndian ((int) events.getDataSize());
    far << events.getMemoryBlock();
    ASSERT_TRUE (Import (far.getMemoryBlock(), pattern.p, info));
    EXPECT_EQ (Velocity (pattern.p, 0, 0), 100);
    for (int s = 1; s < 64; ++s)
        EXPECT_EQ (Velocity (pattern.p, 0, s), 0) << "step " << s;
}

TEST (MidiFileImport, SmpteAndDamagedFilesAreRefusedAndThePatternKept)
{
    Pattern pattern;
    pattern.p.mTracks[5].mSteps[3].mVelocity = 77;
    pattern.p.mLength = 48;
    const RecallPattern before = pattern.p;
    auto unchanged = [&] { return std::memcmp (&before, &pattern.p, sizeof (RecallPattern)) == 0; };

    const auto groove = MakeGroove ({ { 0.0, 36, 100 }, { 1.0, 38, 100 } });
    std::vector<juce::MemoryBlock> refused;

    juce::MemoryBlock smpte (groove);
    static_cast<uint8_t*> (smpte.getData())[12] = 0xE7; // -25 frames a second
    static_cast<uint8_t*> (smpte.getData())[13] = 40;
    refused.push_back (smpte);
    refused.push_back (juce::MemoryBlock (groove.getData(), groove.getSize() - 7)); // cut short
    juce::MemoryBlock longTrack (groove);
    static_cast<uint8_t*> (longTrack.getData())[18] = 0x7F; // a track length past the end
    refused.push_back (longTrack);
    juce::MemoryBlock varlen (groove);
    std::memset (static_cast<uint8_t*> (varlen.getData()) + 22, 0xFF, 6); // endless delta time
    refused.push_back (varlen);
    refused.push_back (juce::MemoryBlock ("not a midi file at all", 22));
    refused.push_back (juce::MemoryBlock());

    for (size_t i = 0; i < refused.size(); ++i)
    {
        MidiImportInfo info;
        juce::String error;
        EXPECT_FALSE (Import (refused[i], pattern.p, info, kDrumMap_GENERAL_MIDI, &error)) << i;
        EXPECT_FALSE (error.isEmpty()) << i;
        EXPECT_TRUE (unchanged()) << i;
    }

    // Every truncation of a good file either imports or is refused; none overruns.
    for (size_t size = 0; size < groove.getSize(); ++size)
    {
        Pattern scratch;
        MidiImportInfo info;
        Import (juce::MemoryBlock (groove.getData(), size), scratch.p, info);
    }

    // The file road gives the file's name in its message.
    ScopedTempFolder folder;
    const auto file = folder.GetChildFile ("broken.mid");
    file.replaceWithData (longTrack.getData(), longTrack.getSize());
    MidiImportInfo info;
    juce::String error;
    EXPECT_FALSE (ReadDroppedMidiFile (info, pattern.p, file, kDrumMap_GENERAL_MIDI, &error));
    EXPECT_TRUE (error.contains ("broken.mid")) << error;
    EXPECT_TRUE (unchanged());
}

TEST (MidiFileImport, ExportedPatternComesBackThroughTheZelkoMap)
{
    ScopedTempFolder folder;
    Pattern pattern;
    for (int t = 0; t < 16; ++t)
        pattern.p.mTracks[t].mSteps[(t * 3) % 16].mVelocity = (uint8_t) (40 + t);
    const auto file = ExportPatternToMidi (nullptr, pattern.p, folder.GetChildFile ("all.mid").getFullPathName(), -1);
    Pattern back;
    MidiImportInfo info;
    ASSERT_TRUE (ReadDroppedMidiFile (info, back.p, file, kDrumMap_ZELKO));
    for (int t = 0; t < 16; ++t)
        EXPECT_EQ (Velocity (back.p, t, (t * 3) % 16), 40 + t) << t;
}

TEST (DrumMaps, DefaultPadNotesAndNames)
{
    const int none[16] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    EXPECT_EQ (DefaultPadNote (1, none, kDrumMap_GENERAL_MIDI), 35);
    EXPECT_EQ (DefaultPadNote (2, none, kDrumMap_GENERAL_MIDI), 38);
    EXPECT_EQ (DefaultPadNote (16, none, kDrumMap_GENERAL_MIDI), 83);
    int used[16] = { 35, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    EXPECT_EQ (DefaultPadNote (1, used, kDrumMap_GENERAL_MIDI), 36);
    EXPECT_EQ (DefaultPadNote (3, none, kDrumMap_ZELKO), 62);
    EXPECT_EQ (DefaultPadNote (1, none, 7), -1);
    EXPECT_EQ (GetDrumMapTrack (76, kDrumMap_ZELKO), 3);
    EXPECT_EQ (GetDrumMapTrack (42, kDrumMap_ADDICTIVE), 10);
    EXPECT_EQ (GetImportDrumMapNames(), juce::StringArray ({ "Zelko", "General Midi", "Addictive" }));
    EXPECT_EQ (GetPadNoteMapNames(), juce::StringArray ({ "Custom", "Zelko", "General Midi" }));
}
