// Chunks written by older builds convert on reading: what the programs'
// first knobs drive (pitch) decides how their motion is kept and quantised,
// the insert effect kinds come from the programs, and a partial read only
// converts what it replaced.

#include "store/corvane_preset.h"
#include "patterns/pattern_store.h"
#include "store/program_section.h"
#include "store/sample_path_list.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/chunk_test_support.h"

#include "core/block_map.h"
#include "engine/program/block_header.h"
#include "core/module_type_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace {

constexpr int kPitchChannel = kMotionChannel_ASSIGN_FIRST;

// Programs whose first knob drives pitch on instrument 1 only, and whose
// inserts hold known effect kinds.
struct FakeSection : ProgramImageSection
{
    bool WriteProgramImage (int, juce::MemoryBlock& outImage) override
    {
        outImage.replaceAll ("prog", 4);
        return true;
    }
    bool CheckProgramImage (int, const void* inImage, std::size_t inLength) override
    {
        return inImage != nullptr && inLength > 0;
    }
    void LoadProgramImage (int, const void*, std::size_t) override {}
    void LoadDefaultProgram (int, int) override {}
    int GetProgramImageVersion (int) const override { return 6; }
    int GetAssignPitchKind (int inInstrument, int inSlot) const override
    {
        return inInstrument == 1 && inSlot == 0 ? 1 : 0;
    }
    int GetInsertEffectKind (int inInstrument, int inInsert) const override
    {
        return 30 + inInstrument + 10 * inInsert;
    }
};

using test::WriteChunk;

// The same chunk as an older version wrote it: before 6 there is no sample
// path list between the image and the programs.
juce::MemoryBlock AsVersion (int inVersion, const juce::MemoryBlock& inSix)
{
    juce::MemoryBlock chunk (inSix);
    chunk[0] = static_cast<char> (inVersion);
    if (inVersion >= 6)
        return chunk;
    const auto* data = static_cast<const uint8_t*> (inSix.getData());
    const auto imageLength = static_cast<std::size_t> (juce::ByteOrder::littleEndianInt (data + 2));
    const std::size_t listSize = GetSamplePathListSize (data + 6 + imageLength, inSix.getSize() - 6 - imageLength);
    chunk.removeSection (6 + imageLength, listSize);
    return chunk;
}

float Motion (const PatternStore& inStore, int inBank, int inTrack, int inSub, int inChannel = kPitchChannel)
{
    return GetChannelValue (inStore, inChannel, inBank, 0, inTrack, 3, inSub);
}

class ChunkConversions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        source.SetProgramImageSection (&section);
        // Instrument 1 (pitch on its first knob) and instrument 2 (none)
        // hold the same pitch motion on step 3 of bank 0, pattern 0.
        for (int track : { 0, 1 })
            for (int sub = 0; sub < 4; ++sub)
                SetStepChannelValue (*source.GetPatternStore(), kPitchChannel, 0, 0, track, 3, sub, kValues[sub]);
        source.GetProject().SetParameterValue (143, 0.53f);
        source.GetProject().SetParameterValue (838, 5.0f);
        six = WriteChunk (source, preset);
        target.SetProgramImageSection (&section);
    }

    bool Read (const juce::MemoryBlock& inChunk)
    {
        juce::MemoryInputStream in (inChunk, false);
        return target.ReadProjectChunk (&in, preset);
    }

    static constexpr float kValues[4] = { 0.53f, 0.7f, kMotionNoValue, 0.2f };
    FakeSection section;
    VekPreset preset { "U_1", "Old" };
    VekPresetChunkManager source { nullptr };
    VekPresetChunkManager target { nullptr };
    juce::MemoryBlock six;
};

} // namespace

TEST (PitchQuantisation, ValuesComeToWholeSemitonesTowardTheRoot)
{
    const struct
    {
        float in, out;
    } cases[] = {
        { 0.5f, 0.5f },          { 1.0f, 1.0f },          { 0.0f, 0.0f },
        { 0.51f, 0.5f },         { 0.53f, 25.0f / 48.0f }, { 0.2f, 10.0f / 48.0f },
        { 0.7f, 33.0f / 48.0f }, { 25.0f / 48.0f, 0.5f }, // a second pass drops a step
    };
    for (const auto& c : cases)
        EXPECT_EQ (QuantizePitchValue (c.in), static_cast<float> (c.out)) << c.in;
}

TEST_F (ChunkConversions, PitchMotionOfOlderChunksByVersion)
{
    const float q53 = QuantizePitchValue (0.53f), q70 = QuantizePitchValue (0.7f), q20 = QuantizePitchValue (0.2f);
    const struct
    {
        int version;
        float pitchTrack[4]; // instrument 1, whose first knob drives pitch
        float knob;          // its first knob's value
    } cases[] = {
        // One value per step: the first holds for the whole step, quantised.
        { 2, { q53, q53, q53, q53 }, q53 },
        { 3, { q53, q70, kMotionNoValue, q20 }, q53 },
        { 4, { 0.53f, 0.7f, kMotionNoValue, 0.2f }, 0.53f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        ASSERT_TRUE (Read (AsVersion (c.version, six)));
        const PatternStore& store = *target.GetPatternStore();
        for (int sub = 0; sub < 4; ++sub)
        {
            EXPECT_EQ (Motion (store, 0, 0, sub), c.pitchTrack[sub]) << sub;
            EXPECT_EQ (Motion (store, 0, 1, sub), kValues[sub]) << "no pitch on instrument 2: kept " << sub;
        }
        EXPECT_EQ (target.GetProject().GetParameterValue (143), c.knob);
        EXPECT_EQ (target.GetProject().GetParameterValue (144), 0.0f);
        // What the programs report, whatever the version.
        EXPECT_EQ (target.GetProject().GetParameterValue (3171), 1.0f);
        EXPECT_EQ (target.GetProject().GetParameterValue (3172), 0.0f);
        EXPECT_EQ (target.GetProject().GetParameterValue (838), 31.0f - 22.0f);
        EXPECT_EQ (target.GetProject().GetParameterValue (838 + 15), 46.0f - 22.0f);
        EXPECT_EQ (target.GetProject().GetParameterValue (854), 41.0f - 22.0f);
    }
}

TEST_F (ChunkConversions, APartialReadConvertsOnlyWhatItReplaced)
{
    // The target's own bank 0 already holds quantised motion and its knob a
    // value of its own; bank 0 of the old chunk goes into bank 1.
    const float own = 25.0f / 48.0f;
    SetStepChannelValue (*target.GetPatternStore(), kPitchChannel, 0, 0, 0, 3, 0, own);
    target.GetProject().SetParameterValue (143, 0.53f);
    const juce::MemoryBlock three = AsVersion (3, six);
    juce::MemoryInputStream in (three, false);
    ASSERT_TRUE (target.ReadPatternBankFromChunk (in, 0, 1));

    const PatternStore& store = *target.GetPatternStore();
    EXPECT_EQ (Motion (store, 1, 0, 0), QuantizePitchValue (0.53f));
    EXPECT_EQ (Motion (store, 1, 0, 1), QuantizePitchValue (0.7f));
    EXPECT_EQ (Motion (store, 1, 1, 1), 0.7f) << "instrument 2 has no pitch";
    EXPECT_EQ (Motion (store, 0, 0, 0), own) << "the project's own patterns are not quantised again";
    EXPECT_EQ (target.GetProject().GetParameterValue (143), 0.53f) << "a pattern read brings no knob values";

    // One pattern of a version 2 chunk: its pitch steps hold one value.
    const juce::MemoryBlock two = AsVersion (2, six);
    juce::MemoryInputStream in2 (two, false);
    ASSERT_TRUE (target.ReadPatternFromChunk (in2, 0, 2, 0, 5));
    for (int sub = 0; sub < 4; ++sub)
        EXPECT_EQ (GetChannelValue (store, kPitchChannel, 2, 5, 0, 3, sub), QuantizePitchValue (0.53f)) << sub;
}

TEST_F (ChunkConversions, AnInstrumentCopyTakesTheSourcesDrumCategory)
{
    VekPreset from ("U_2", "From");
    from.SetInstrumentAttribute (3, "Drum", "Closed Hi-Hat");
    VekPreset into ("U_3", "Into");
    into.SetInstrumentAttribute (9, "Drum", "Kick");
    juce::MemoryInputStream in (six, false);
    ASSERT_TRUE (target.ReadInstrumentFromChunk (in, 3, 9, from, into));
    EXPECT_EQ (target.GetProject().GetParameterValue (3080 + 9), 3.0f) << "Closed Hi-Hat, from the source's slot";
    EXPECT_EQ (target.GetProject().GetParameterValue (838 + 9), 40.0f - 22.0f) << "the destination program's insert";
}

TEST (ProgramSectionKinds, ThePitchKindAndInsertKindsComeFromTheStoredProgram)
{
    VekProgramSection section;
    VekProgramPreset* program = section.EditProgram (4);
    ASSERT_NE (program, nullptr);
    int16_t word = 0;
    ASSERT_TRUE (program->GetStoredWord (kFirstInsertSlotBlock + 1, 11, &word));
    ASSERT_TRUE (program->SetStoredWord (kFirstInsertSlotBlock + 1, 11, (37 << 8) | (word & 0xFF)));
    EXPECT_EQ (section.GetInsertEffectKind (4, 1), 37);
    EXPECT_EQ (section.GetInsertEffectKind (4, 2), -1);
    EXPECT_EQ (section.GetInsertEffectKind (17, 0), -1);
    EXPECT_EQ (section.GetAssignPitchKind (4, 0), program->GetAssignPitchKind (0));
    EXPECT_EQ (section.GetAssignPitchKind (4, 6), 0);
}

namespace {

void SetAssignEntry (VekProgramPreset& ioProgram, int inSlot, int inEntry, std::vector<int> inWords)
{
    inWords.resize (kAssignEntryWords, 0);
    for (int w = 0; w < kAssignEntryWords; ++w)
        ioProgram.SetStoredWord (kVekProgSpecBlock, 4 + kAssignEntryWords * (4 * inSlot + inEntry) + w,
                                 inWords[static_cast<size_t> (w)]);
}

// An oscillator's coarse pitch as an assignment target.
void SetPitchSlot (VekProgramPreset& ioProgram, int inSlot, int inPitches)
{
    for (int e = 0; e < 4; ++e)
        SetAssignEntry (ioProgram, inSlot, e, e < inPitches ? std::vector<int> { 1, 0, 0, kModuleTypeId_OSCILLATOR, e, 10, 0, 0, 16256 }
                                                            : std::vector<int> {});
}

std::vector<std::string> Lines (const juce::MemoryOutputStream& inText)
{
    std::vector<std::string> lines;
    const char* p = static_cast<const char*> (inText.getData());
    const char* end = p + inText.getDataSize();
    for (; p < end; p += std::strlen (p) + 1)
        lines.emplace_back (p);
    return lines;
}

} // namespace

TEST (PitchReport, CountsAndNamesTheInstrumentsByWhatTheirKnobsDrive)
{
    VekProgramSection section;
    SetPitchSlot (*section.EditProgram (1), 0, 1);                               // one pitch knob
    SetPitchSlot (*section.EditProgram (2), 0, 1);
    SetPitchSlot (*section.GetProgram (2), 2, 1);                                // two pitch knobs
    SetPitchSlot (*section.EditProgram (3), 1, 2);                               // one knob, two pitches
    VekPresetChunkManager chunks (nullptr);
    chunks.SetProgramImageSection (&section);
    chunks.GetProject().SetParameterValue (143, 0.25f);

    juce::MemoryOutputStream summary;
    int counts[5] = { -1, -1, -1, -1, -1 };
    chunks.WritePitchReport (false, summary, counts);
    EXPECT_EQ (counts[0], 13) << "no pitch";
    EXPECT_EQ (counts[1], 1) << "several pitch knobs";
    EXPECT_EQ (counts[2], 1) << "a knob driving several pitches";
    EXPECT_EQ (counts[3], 5) << "pitch targets";
    EXPECT_EQ (counts[4], 4) << "oscillator pitch knobs";
    const auto lines = Lines (summary);
    ASSERT_EQ (lines.size(), 3u);
    EXPECT_EQ (lines[0].rfind ("\tInstrument with no pitch: 13 [4]  [5] ", 0), 0u) << lines[0];
    EXPECT_EQ (lines[1], "\tInstrument with multiple param pitch: 1 [2] \n");
    EXPECT_EQ (lines[2], "\tInstrument with param handling multi pitch: 1 [3] \n");

    juce::MemoryOutputStream detail;
    chunks.WritePitchReport (true, detail, counts);
    const auto detailLines = Lines (detail);
    ASSERT_GE (detailLines.size(), 8u);
    EXPECT_EQ (detailLines[0], "\tDrum 1\n");
    EXPECT_EQ (detailLines[1], "\t\tParam 1: 0.25: 0.25\n");
    EXPECT_EQ (detailLines[7].rfind ("\t\tPitch Oscill Coarse P0 sP0", 0), 0u) << detailLines[7];
}

#include "store/legacy_sample_conversion.h"
#include "store/scoped_test_folders.h"

TEST (LegacySamples, AnOldSampleOscillatorBecomesASampleInstrumentNamedByTheAttributes)
{
    ScopedTestFolders folders;
    const juce::File library (folders.library().string());
    ASSERT_TRUE (library.getChildFile ("Kits").createDirectory());
    ASSERT_TRUE (library.getChildFile ("Kits/kick.wav").replaceWithText ("RIFF"));
    ASSERT_TRUE (library.getChildFile ("Kits/snare.wav").replaceWithText ("RIFF"));

    // Instrument 3 plays through a sample oscillator: it drives the output,
    // its first knob its pitch, and three of its sample servers are set.
    constexpr int kSampleOsc = 41, kSamplePlayer = 45, kVca1 = 20, kEnv1 = 14;
    VekProgramSection sourceSection;
    VekPresetChunkManager source (nullptr);
    source.SetProgramImageSection (&sourceSection);
    source.SetLibraryFolder (library);
    VekProgramPreset& old = *sourceSection.EditProgram (3);
    ASSERT_EQ (old.AddModuleNode (kSampleOsc, 0, 120, 80), 0);
    ASSERT_EQ (old.AddModuleNode (kEnv1, 0, 300, 80), 0);
    ASSERT_GE (old.AddConnection (kSampleOsc, 0, kVca1, 0, kRawParameterMax, 0, 0), 0);
    ASSERT_TRUE (old.SetStoredWord (kSampleOsc, 10, 1)); // oscillator mode 1
    SetAssignEntry (old, 0, 0, { 1, 0, 0, kModuleTypeId_SAMPLE_OSCILLATOR, 0, 7, 0, 0, 16256 });
    for (int k : { 0, 1, 3 })
    {
        ASSERT_TRUE (old.SetStoredWord (32 + k, 4, k == 0 ? 1 : 0));
        ASSERT_TRUE (old.SetStoredWord (32 + k, 6, 8128));
        ASSERT_TRUE (old.SetStoredWord (32 + k, 7, 16256));
    }
    VekPreset plain ("U_1", "Plain");
    const juce::MemoryBlock five = AsVersion (5, WriteChunk (source, plain));

    VekPreset attributes ("U_9", "Old");
    attributes.SetInstrumentAttribute (2, "Generator", "Sample");
    const char* paths[4] = { "Kits\\kick.wav", "Kits\\snare.wav", "..\\..\\..\\etc\\passwd", "Kits\\hat.wav" };
    for (int k = 0; k < 4; ++k)
    {
        attributes.SetInstrumentAttribute (2, "SAMPLE_PACKED_" + juce::String (k), "SAMPLE_IN_LIB");
        attributes.SetInstrumentAttribute (2, "SAMPLE_PATH_" + juce::String (k), paths[k]);
    }

    VekProgramSection section;
    VekPresetChunkManager target (nullptr);
    target.SetProgramImageSection (&section);
    target.SetLibraryFolder (library);
    std::vector<std::function<void()>> posted;
    target.SetMessageThreadPoster ([&] (std::function<void()> inJob) { posted.push_back (std::move (inJob)); });
    struct Listener : MissingSampleListener
    {
        void OnMissingSamples (const std::vector<MissingSample>& inMissing) override { missing = inMissing; }
        std::vector<MissingSample> missing;
    } listener;
    target.SetMissingSampleListener (&listener);
    juce::MemoryInputStream in (five, false);
    ASSERT_TRUE (target.ReadProjectChunk (&in, attributes));

    // Three samples in the map (the path that leaves the library is refused).
    const SamplePathMap map = target.GetSamplePaths (2);
    ASSERT_EQ (map.size(), 3u);
    std::vector<juce::String> got;
    for (const auto& [id, entry] : map)
    {
        EXPECT_GE (id, kFirstSampleBlock);
        EXPECT_EQ (entry.sampleId, id);
        EXPECT_TRUE (entry.relative);
        EXPECT_FALSE (entry.factory);
        got.push_back (entry.path);
    }
    EXPECT_EQ (got[0], library.getChildFile ("Kits/kick.wav").getFullPathName());
    EXPECT_EQ (got[1], library.getChildFile ("Kits/snare.wav").getFullPathName());
    EXPECT_EQ (got[2], library.getChildFile ("Kits/hat.wav").getFullPathName());
    ASSERT_EQ (posted.size(), 1u);
    posted[0]();
    ASSERT_EQ (listener.missing.size(), 2u);
    EXPECT_TRUE (listener.missing[0].refused);
    EXPECT_FALSE (listener.missing[1].refused);
    EXPECT_TRUE (listener.missing[1].path.endsWith ("Kits/hat.wav"));

    // The player took the oscillator's place, its output and its knob.
    const VekProgramPreset& now = *section.GetProgram (3);
    EXPECT_FALSE (HasLegacySampleOscillator (now));
    EXPECT_NE (BlockHeader::GetWord3 (now.GetStoredBlock (kSamplePlayer)), -1);
    EXPECT_GE (now.GetConnectionManager().IndexOf (kSamplePlayer, 0, 0, kVca1, 0), 0);
    EXPECT_LT (now.GetConnectionManager().IndexOf (kSampleOsc, 0, 0, kVca1, 0), 0);
    int x = 0, y = 0;
    now.GetNodePosition (kSamplePlayer, &x, &y);
    EXPECT_EQ (x, 120);
    EXPECT_EQ (y, 80);
    int16_t word = 0;
    ASSERT_TRUE (now.GetStoredWord (kVekProgSpecBlock, 4 + 3, &word));
    EXPECT_EQ (word, kModuleTypeId_SAMPLE_PLAYER);
    ASSERT_TRUE (now.GetStoredWord (kVekProgSpecBlock, 4 + 5, &word));
    EXPECT_EQ (word, 5);
    EXPECT_EQ (now.GetAssignPitchKind (0), 2) << "the knob drives the sample pitch";

    // The zone: velocity split at 42 and 84, the oscillator's mode 1 as 2.
    const uint8_t* zone = now.GetStoredBlock (kFirstSampleZoneBlock);
    ASSERT_NE (zone, nullptr);
    EXPECT_EQ (zone[16], 42);
    EXPECT_EQ (zone[17], 84);
    EXPECT_EQ (zone[8 + 6 - 2], 2);
    EXPECT_EQ (zone[8 + 3 - 2], 127);

    // The old attributes are gone from the project.
    EXPECT_TRUE (attributes.GetInstrumentAttribute (2, "SAMPLE_PATH_0").isEmpty());
    EXPECT_EQ (attributes.GetInstrumentAttribute (2, "Generator"), "Sample");

    // A current chunk names its samples itself: nothing converts.
    VekProgramSection other;
    VekPresetChunkManager current (nullptr);
    current.SetProgramImageSection (&other);
    const juce::MemoryBlock six = WriteChunk (source, plain);
    juce::MemoryInputStream in6 (six, false);
    ASSERT_TRUE (current.ReadProjectChunk (&in6, attributes));
    EXPECT_TRUE (HasLegacySampleOscillator (*other.GetProgram (3)));
}

TEST (LegacySamples, APhysicalModelFindsItsVelocityLayersInItsRootFolder)
{
    ScopedTestFolders folders;
    const juce::File library (folders.library().string());
    const juce::File root = library.getChildFile ("Models/Tom");
    ASSERT_TRUE (root.createDirectory());
    // Row value 0 and column value 1: layers 1 and 2 under the first name
    // pattern, layer 3 under the second, a near miss and a folder that match none.
    for (const char* name : { "tom_001_a_002_velo_001.wav", "tom_001_a_002_velo_002.wav", "x_velo_003_y_001_z_002.wav",
                              "tom_001_a_003_velo_004.wav" })
        ASSERT_TRUE (root.getChildFile (name).replaceWithText ("RIFF"));
    ASSERT_TRUE (root.getChildFile ("tom_001_a_002_velo_005.d").createDirectory());

    const struct
    {
        int layer;
        const char* expected;
    } cases[] = { { 0, "tom_001_a_002_velo_001.wav" }, { 1, "tom_001_a_002_velo_002.wav" },
                  { 2, "x_velo_003_y_001_z_002.wav" }, { 3, "" }, { 4, "" } };
    for (const auto& c : cases)
        EXPECT_EQ (FindVelocityLayerFile (root, 0, 1, c.layer).getFileName(), juce::String (c.expected)) << c.layer;
    EXPECT_EQ (FindVelocityLayerFile (library.getChildFile ("Nowhere"), 0, 1, 0), juce::File());

    VekProgramPreset program;
    program.SetProgramNumber (5);
    ASSERT_TRUE (program.LoadDefaultProgram (0));
    ASSERT_EQ (program.AddModuleNode (41, 0, 10, 10), 0);
    ASSERT_TRUE (program.SetStoredWord (41, 11, 1)); // one row
    ASSERT_TRUE (program.SetStoredWord (41, 12, 1)); // one column
    VekPreset preset ("U_5", "Model");
    preset.SetInstrumentAttribute (4, "Generator", "Physical Model");
    preset.SetInstrumentAttribute (4, "SAMPLE_PACKED", "SAMPLE_IN_LIB");
    preset.SetInstrumentAttribute (4, "ROOT_PATH", "Models\\Tom");
    preset.SetInstrumentAttribute (4, "PARAM1_SAMPLE_VAL_0", "0");
    preset.SetInstrumentAttribute (4, "PARAM2_SAMPLE_VAL_0", "1");
    VekProjectPreset project;
    SamplePathMap map;
    std::vector<MissingSample> missing;
    ConvertLegacySamples (project, program, 5, &preset, 4, nullptr, -1, library, map, missing);
    ASSERT_EQ (map.size(), 3u);
    EXPECT_EQ (map.begin()->second.path, root.getChildFile ("tom_001_a_002_velo_001.wav").getFullPathName());
    EXPECT_EQ (map.begin()->second.sampleId, -1);
    EXPECT_TRUE (map.begin()->second.factory);
    EXPECT_TRUE (missing.empty());
    const uint8_t* zone = program.GetStoredBlock (kFirstSampleZoneBlock);
    ASSERT_NE (zone, nullptr);
    EXPECT_EQ (zone[8 + 6 - 2], 5);
    EXPECT_EQ (zone[8 + 7 - 2], 1);
    EXPECT_EQ (zone[8 + 9 - 2], 3) << "layers of the last row and column";
    EXPECT_TRUE (preset.GetInstrumentAttribute (4, "ROOT_PATH").isEmpty());

    // A root folder that climbs out of the library is refused, never searched.
    VekProgramPreset outside;
    outside.SetProgramNumber (5);
    ASSERT_TRUE (outside.LoadDefaultProgram (0));
    ASSERT_EQ (outside.AddModuleNode (41, 0, 10, 10), 0);
    ASSERT_TRUE (outside.SetStoredWord (41, 11, 1));
    ASSERT_TRUE (outside.SetStoredWord (41, 12, 1));
    preset.SetInstrumentAttribute (4, "ROOT_PATH", "..\\..\\..\\..");
    ConvertLegacySamples (project, outside, 5, &preset, 4, nullptr, -1, library, map, missing);
    EXPECT_TRUE (map.empty());
    ASSERT_EQ (missing.size(), 1u);
    EXPECT_TRUE (missing[0].refused);
}

TEST_F (ChunkConversions, TheProjectsTempoAndGeneratorsComeFromItsAttributes)
{
    const struct
    {
        const char* bpm;
        float tempo;
    } cases[] = {
        { "90", 80.0f / 290.0f },
        { "", 11.0f / 29.0f },     // absent: 120 BPM
        { "5000", 11.0f / 29.0f }, // out of range: as absent
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        VekPreset project ("U_4", "Tempo");
        if (*c.bpm != 0)
            project.SetAttribute ("ProjectBPM", c.bpm);
        project.SetInstrumentAttribute (0, "Generator", "Sample");
        project.SetInstrumentAttribute (2, "Generator", "Physical Model");
        juce::MemoryInputStream in (six, false);
        ASSERT_TRUE (target.ReadProjectChunk (&in, project));
        EXPECT_EQ (target.GetProject().GetParameterValue (3114), c.tempo);
        EXPECT_EQ (target.GetProject().GetParameterValue (3096), 3.0f);
        EXPECT_EQ (target.GetProject().GetParameterValue (3097), 1.0f) << "no generator named: analog";
        EXPECT_EQ (target.GetProject().GetParameterValue (3098), 2.0f);
    }

    // A kit brings its instruments, not its tempo.
    VekPreset kit ("U_5", "Kit");
    kit.SetAttribute ("ProjectBPM", "200");
    kit.SetInstrumentAttribute (1, "Generator", "Sample");
    VekPreset into ("U_6", "Into");
    juce::MemoryInputStream in (six, false);
    ASSERT_TRUE (target.ReadKitFromChunk (in, kit, into));
    EXPECT_EQ (target.GetProject().GetParameterValue (3114), 11.0f / 29.0f);
    EXPECT_EQ (target.GetProject().GetParameterValue (3097), 3.0f);
}
