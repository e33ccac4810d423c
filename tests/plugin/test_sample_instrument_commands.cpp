// The sample-instrument tree edited through the command layer on a real
// processor: what the engine plays after each edit and after its undo, and
// the audio thread while the edits reach it.

#include "plugin_test_support.h"
#include "sample_kit_fixture.h"
#include "support/realtime_counters.h"

#include "engine/program/block_header.h"
#include "engine/program/value_variant.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "platform/dialogs/scripted_dialog_service.h"
#include "platform/system/steady_clock.h"
#include "plugin/sample_layers.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"

#include <algorithm>
#include <cmath>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kInstrument = 1; // track 0
constexpr int kZone = kFirstSampleZoneBlock, kGroup = kFirstSampleZoneGroupBlock;

struct SampleTree : ::testing::Test
{
    SampleTree()
    {
        EXPECT_TRUE (kit.Prepare());
        files[0] = WriteOneShot ("tree-a", SeededOneShot (21u, 6000, 0.3f));
        files[1] = WriteOneShot ("tree-b", SeededOneShot (22u, 6000, 0.3f));
        files[2] = WriteOneShot ("tree-long", SeededOneShot (23u, 30000, 0.3f));
        // Track 0 becomes a sample instrument playing file a on its first zone.
        Commands().SetParameter (39, 90.0f / 114.0f, true);
        EXPECT_TRUE (Layers().AssignSample (0, 0, 3, juce::File (files[0]), true, true));
        kit.Render (32 * 8);
        // The first hit after the set-up starts a block sooner than the ones
        // after it: the tests compare those.
        HitSound();
        Undo().clearUndoHistory();
    }
    ~SampleTree() override
    {
        kit.processor.reset();
        for (const auto& file : files)
            std::filesystem::remove (file);
    }

    VekUIEventManager& Commands() { return *kit.processor->GetUIEventManager(); }
    ProcessorSampleLayers& Layers() { return static_cast<ProcessorSampleLayers&> (kit.processor->GetSampleLayers()); }
    juce::UndoManager& Undo() { return kit.processor->GetUndoManager(); }
    VekProgramPreset& Program() { return *kit.processor->GetProgramSection()->GetProgram (kInstrument); }
    juce::String Path (int inFile) const { return juce::String (files[static_cast<size_t> (inFile)]); }

    // One hit of track 0 at velocity 100, then silence until its end.
    std::vector<float> HitSound (int inFrames = 32 * 256, int inVelocity = 100)
    {
        std::vector<std::vector<float>> out (1);
        kit.Render (inFrames, 32, { { 0, Hit (0, inVelocity) }, { 32 * 16, juce::MidiMessage::noteOff (1, 60) } }, &out);
        // Long enough for every tail to die away to nothing.
        kit.Render (32 * 2000);
        return out[0];
    }
    static float Peak (const std::vector<float>& inFrames)
    {
        float peak = 0.0f;
        for (float v : inFrames)
            peak = std::max (peak, std::abs (v));
        return peak;
    }
    SampleInstrumentItem Item (int inGroupBlock = kGroup, int inZonePosition = 0, int inZoneBlock = kZone, int inSlot = 0,
                               int inSampleBlock = kFirstSampleBlock)
    {
        SampleInstrumentItem item;
        item.words = { 0, 0, kInstrument - 1, 0, inGroupBlock - kGroup, inGroupBlock, inZonePosition, inZoneBlock, inSlot, inSampleBlock };
        return item;
    }
    int ZoneSplit (int inZoneBlock, int inIndex) { return Program().GetStoredBlock (inZoneBlock)[16 + inIndex]; }
    int ZoneSlot (int inZoneBlock, int inSlot)
    {
        int16_t value = 0;
        Program().GetStoredWord (inZoneBlock, 26 + inSlot, &value);
        return value;
    }

    SampleKit kit;
    std::string files[3];
};

TEST_F (SampleTree, ASwappedSampleIsHeardAndTheUndosBringTheFirstSoundBackBitForBit)
{
    const std::vector<float> first = HitSound();
    ASSERT_GT (Peak (first), 1.0e-2f);
    ASSERT_EQ (HitSound(), first) << "a hit sounds the same each time";

    ASSERT_TRUE (Commands().RemoveSample (kInstrument, kZone, kFirstSampleBlock, 0, true));
    EXPECT_EQ (Undo().getUndoDescription(), "Unload sample");
    EXPECT_EQ (ZoneSlot (kZone, 0), -1);
    EXPECT_EQ (Program().GetStoredBlock (kFirstSampleBlock)[2], 0x64) << "the record is the empty Sample record";
    EXPECT_EQ (kit.processor->GetChunkManager()->GetSamplePaths (0).count (kFirstSampleBlock), 0u);
    EXPECT_LT (Peak (HitSound()), 1.0e-6f) << "a zone without its sample is silent";

    ASSERT_EQ (Commands().LoadSampleIntoZone (Path (1), kInstrument, kZone, 0, true), kFirstSampleBlock);
    EXPECT_EQ (Undo().getUndoDescription(), "Load sample");
    EXPECT_EQ (kit.processor->GetChunkManager()->GetSamplePaths (0).at (kFirstSampleBlock).path, Path (1));
    const std::vector<float> swapped = HitSound();
    EXPECT_GT (Peak (swapped), 1.0e-2f);
    EXPECT_NE (swapped, first) << "the other file is heard";

    ASSERT_TRUE (Undo().undo());
    EXPECT_EQ (Commands().GetLastStatusText(), "Undo Load sample");
    EXPECT_LT (Peak (HitSound()), 1.0e-6f);
    ASSERT_TRUE (Undo().undo());
    EXPECT_EQ (HitSound(), first) << "the first sample is back, bit for bit";
    ASSERT_TRUE (Undo().redo());
    ASSERT_TRUE (Undo().redo());
    EXPECT_EQ (Commands().GetLastStatusText(), "Redo Load sample");
    EXPECT_EQ (HitSound(), swapped);

    // Another file chosen for the sample item: its path comes back and the
    // next hit plays it; undone, the first sound again.
    while (Undo().canUndo())
        ASSERT_TRUE (Undo().undo());
    ScriptedDialogService dialogs;
    dialogs.QueueFile (juce::File (Path (1)));
    ValueVariant value { std::string() };
    Commands().SetSampleInstrumentValue (VekUIEventManager::kSampleItem_SAMPLE, Item(), 1, value);
    std::string chosen;
    EXPECT_EQ (value.GetString (&chosen), 0);
    EXPECT_EQ (chosen, Path (1).toStdString());
    EXPECT_EQ (Undo().getUndoDescription(), "Replace sample");
    EXPECT_EQ (kit.processor->GetChunkManager()->GetSamplePaths (0).at (kFirstSampleBlock).path, Path (1));
    const std::vector<float> replaced = HitSound();
    EXPECT_GT (Peak (replaced), 1.0e-2f);
    EXPECT_NE (replaced, first);
    ASSERT_TRUE (Undo().undo());
    EXPECT_EQ (HitSound(), first);
    EXPECT_FALSE (kit.processor->GetKernelSuspendedFlag().load()) << "no edit suspended the engine";
}

// The energy of the first frames of a hit (the note is held that long).
double HeadEnergy (const std::vector<float>& inFrames)
{
    double sum = 0.0;
    for (size_t i = 0; i < std::min<size_t> (inFrames.size(), 32 * 16); ++i)
        sum += static_cast<double> (inFrames[i]) * inFrames[i];
    return sum;
}

TEST_F (SampleTree, DirectionAndPlayedPartEditsAreHeardAtTheNextHitAndUndone)
{
    // The file decays: played from its end or its middle, a hit starts quiet.
    const std::vector<float> first = HitSound();
    ASSERT_GT (HeadEnergy (first), 1.0e-3);
    const int kept = Layers().GetKeptSampleObjectCount();

    struct Edit
    {
        int property;
        ValueVariant value;
        const char* what;
    };
    const Edit edits[] = { { 4, ValueVariant (static_cast<int64_t> (2)), "reversed" },
                           { 8, ValueVariant (50.0f), "from the middle" },
                           { 9, ValueVariant (50.0f), "first half only" } };
    for (const Edit& edit : edits)
    {
        ValueVariant value = edit.value;
        Commands().SetSampleInstrumentValue (VekUIEventManager::kSampleItem_SAMPLE, Item(), edit.property, value);
        const std::vector<float> heard = HitSound();
        if (edit.property == 9)
            EXPECT_NE (heard, first) << edit.what;
        else
            EXPECT_LT (HeadEnergy (heard), 0.25 * HeadEnergy (first)) << edit.what;
        // The layer put on again (as the layer view does) keeps what its record plays.
        ASSERT_TRUE (Layers().AssignSample (0, 0, 3, juce::File (Path (0)), false, true));
        EXPECT_EQ (HitSound(), heard) << edit.what << ", put on again";
        while (Undo().canUndo())
            ASSERT_TRUE (Undo().undo());
        EXPECT_EQ (HitSound(), first) << edit.what << ", undone";
        Undo().clearUndoHistory();
    }
    EXPECT_FALSE (kit.processor->GetKernelSuspendedFlag().load()) << "no edit suspended the engine";
    // The objects the edits left behind go once no hit can read them.
    kit.Render (32 * 6000);
    Layers().SweepSampleObjects();
    kit.Render (32 * 6000);
    Layers().SweepSampleObjects();
    EXPECT_LE (Layers().GetKeptSampleObjectCount(), kept + 1);
}

TEST_F (SampleTree, ZonesAndGroupsAreAddedAndRemovedAsHeard)
{
    const std::vector<float> first = HitSound();
    // A second zone in group 0 with file b: both zones answer the hit.
    const int zone = Commands().AddSampleInstrumentItem (VekUIEventManager::kSampleItem_GROUP, Item(), 1);
    ASSERT_EQ (zone, kZone + 1);
    EXPECT_EQ (Undo().getUndoDescription(), "Add sample zone");
    ASSERT_EQ (Commands().LoadSampleIntoZone (Path (1), kInstrument, zone, 0, true), kFirstSampleBlock + 1);
    const std::vector<float> layered = HitSound();
    EXPECT_GT (Peak (layered), Peak (first));

    // Removing it takes its sample too; the first sound is back, bit for bit.
    Commands().RemoveSampleInstrumentItem (VekUIEventManager::kSampleItem_ZONE, Item (kGroup, 1, zone));
    EXPECT_EQ (Undo().getUndoDescription(), "Remove sample zone");
    EXPECT_FALSE (BlockHeader::IsInUse (Program().GetStoredBlock (kFirstSampleBlock + 1)));
    EXPECT_EQ (kit.processor->GetChunkManager()->GetSamplePaths (0).count (kFirstSampleBlock + 1), 0u);
    EXPECT_EQ (HitSound(), first);
    ASSERT_TRUE (Undo().undo());
    EXPECT_EQ (HitSound(), layered) << "the undo brings the zone and its sample back";
    ASSERT_TRUE (Undo().redo());

    // The first zone removed: silence, its list closed up; undone: as before.
    Commands().RemoveSampleInstrumentItem (VekUIEventManager::kSampleItem_ZONE, Item());
    int16_t listed = 0;
    ASSERT_TRUE (Program().GetStoredWord (kGroup, 24, &listed));
    EXPECT_EQ (listed, -1);
    EXPECT_LT (Peak (HitSound()), 1.0e-6f);
    ASSERT_TRUE (Undo().undo());
    EXPECT_EQ (HitSound(), first);

    // A group: added under the instrument; group 0 removed with its zones: silence.
    const int group = Commands().AddSampleInstrumentItem (VekUIEventManager::kSampleItem_INSTRUMENT, Item(), 1);
    ASSERT_EQ (group, kGroup + 1);
    EXPECT_TRUE (BlockHeader::IsInUse (Program().GetStoredBlock (group)));
    Commands().RemoveSampleInstrumentItem (VekUIEventManager::kSampleItem_GROUP, Item());
    EXPECT_EQ (Undo().getUndoDescription(), "Remove sample group");
    EXPECT_LT (Peak (HitSound()), 1.0e-6f);
    EXPECT_TRUE (kit.processor->GetChunkManager()->GetSamplePaths (0).empty());
    ASSERT_TRUE (Undo().undo());
    EXPECT_EQ (HitSound(), first);

    // Groups run out after eight: the user is told, nothing changes.
    ScriptedDialogService dialogs;
    for (int position = 2; position < 8; ++position)
        EXPECT_GE (Commands().AddSampleInstrumentItem (VekUIEventManager::kSampleItem_INSTRUMENT, Item(), position), 0);
    const std::vector<uint8_t> listBefore (Program().GetStoredBlock (kSampleInstrumentBlock),
                                           Program().GetStoredBlock (kSampleInstrumentBlock) + 24);
    EXPECT_EQ (Commands().AddSampleInstrumentItem (VekUIEventManager::kSampleItem_INSTRUMENT, Item(), 0), -1);
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    EXPECT_EQ (dialogs.GetRequests()[0].title, "Sample Instrument Editor");
    EXPECT_EQ (dialogs.GetRequests()[0].message, "No More Available Zone Group");
    EXPECT_EQ (std::vector<uint8_t> (Program().GetStoredBlock (kSampleInstrumentBlock),
                                     Program().GetStoredBlock (kSampleInstrumentBlock) + 24),
               listBefore);
    // A sample has no children.
    EXPECT_EQ (Commands().AddSampleInstrumentItem (VekUIEventManager::kSampleItem_SAMPLE, Item(), 0), -1);
    EXPECT_EQ (HitSound(), first);
}

TEST_F (SampleTree, RemovingTheFirstOfTwoZonesLeavesTheOtherSounding)
{
    const std::vector<float> first = HitSound();
    ASSERT_EQ (Commands().AddSampleInstrumentItem (VekUIEventManager::kSampleItem_GROUP, Item(), 1), kZone + 1);
    ASSERT_EQ (Commands().LoadSampleIntoZone (Path (1), kInstrument, kZone + 1, 0, true), kFirstSampleBlock + 1);

    Commands().RemoveSampleInstrumentItem (VekUIEventManager::kSampleItem_ZONE, Item());
    int16_t listed = -1;
    ASSERT_TRUE (Program().GetStoredWord (kGroup, 24, &listed));
    ASSERT_EQ (listed, 1) << "the list closed up behind the removed zone";
    const std::vector<float> alone = HitSound();
    EXPECT_GT (Peak (alone), 1.0e-2f) << "the second zone still sounds";
    EXPECT_NE (alone, first);

    // The same zone heard beside an emptied first zone: the same sound.
    ASSERT_TRUE (Undo().undo());
    ASSERT_TRUE (Commands().RemoveSample (kInstrument, kZone, kFirstSampleBlock, 0, true));
    EXPECT_EQ (HitSound(), alone);
}

TEST_F (SampleTree, ZonesOfEveryGroupSoundAndVelocitySplitsAcrossGroups)
{
    const std::vector<float> soft = HitSound (32 * 256, 30);
    const std::vector<float> loud = HitSound();
    ASSERT_GT (Peak (soft), 1.0e-3f);

    // File b in a zone of a second group: both groups answer the hit.
    const int group = Commands().AddSampleInstrumentItem (VekUIEventManager::kSampleItem_INSTRUMENT, Item(), 1);
    ASSERT_EQ (group, kGroup + 1);
    const int zone = Commands().AddSampleInstrumentItem (VekUIEventManager::kSampleItem_GROUP, Item (group), 0);
    ASSERT_GT (zone, kZone);
    ASSERT_EQ (Commands().LoadSampleIntoZone (Path (1), kInstrument, zone, 0, true), kFirstSampleBlock + 1);
    const std::vector<float> both = HitSound();
    EXPECT_GT (Peak (both), Peak (loud));

    // Group 1 alone, with group 0's zone emptied, is heard.
    ASSERT_TRUE (Commands().RemoveSample (kInstrument, kZone, kFirstSampleBlock, 0, true));
    const std::vector<float> second = HitSound();
    EXPECT_GT (Peak (second), 1.0e-2f);
    ASSERT_TRUE (Undo().undo());
    ASSERT_EQ (HitSound(), both);

    // Group 0 answers velocities 0-63, group 1 64-127: each hit hears one group.
    ValueVariant top (int64_t (63)), bottom (int64_t (64));
    Commands().SetSampleInstrumentValue (VekUIEventManager::kSampleItem_ZONE, Item(), 3, top);
    Commands().SetSampleInstrumentValue (VekUIEventManager::kSampleItem_ZONE, Item (group, 0, zone), 2, bottom);
    ASSERT_EQ (Program().GetStoredBlock (kZone)[8 + 3], 63);
    ASSERT_EQ (Program().GetStoredBlock (zone)[8 + 2], 64);
    EXPECT_EQ (HitSound (32 * 256, 30), soft);
    EXPECT_EQ (HitSound(), second);
}

TEST_F (SampleTree, SplitsFollowTheZonesSamplesAndValuesReachTheEngine)
{
    ASSERT_EQ (Commands().LoadSampleIntoZone (Path (1), kInstrument, kZone, 1, true), kFirstSampleBlock + 1);
    ASSERT_EQ (Commands().LoadSampleIntoZone (Path (2), kInstrument, kZone, 2, true), kFirstSampleBlock + 2);
    EXPECT_EQ (ZoneSplit (kZone, 0), 42);
    EXPECT_EQ (ZoneSplit (kZone, 1), 84);
    EXPECT_EQ (ZoneSplit (kZone, 2), 0xFF);
    for (int slot : { 2, 1, 0 })
        ASSERT_TRUE (Commands().RemoveSample (kInstrument, kZone, kFirstSampleBlock + slot, slot, true));
    for (int i = 0; i < 35; ++i)
        EXPECT_EQ (ZoneSplit (kZone, i), 0xFF) << "split " << i;
    // An empty slot still rebuilds the splits.
    EXPECT_TRUE (Commands().RemoveSample (kInstrument, kZone, kFirstSampleBlock, 0, true));
    while (Undo().canUndo())
        ASSERT_TRUE (Undo().undo());
    EXPECT_EQ (ZoneSlot (kZone, 0), 0);
    EXPECT_EQ (ZoneSlot (kZone, 1), -1);
    // A slot that names another record is not this one's to empty.
    EXPECT_FALSE (Commands().RemoveSample (kInstrument, kZone, kFirstSampleBlock + 5, 0, true));
    EXPECT_EQ (ZoneSlot (kZone, 0), 0);

    // The sample's level, halved: the hit at half its peak.
    const float full = Peak (HitSound());
    ValueVariant level (0.5f);
    Commands().SetSampleInstrumentValue (VekUIEventManager::kSampleItem_SAMPLE, Item(), 10, level);
    EXPECT_EQ (Undo().getUndoDescription(), "Set sample value");
    EXPECT_NEAR (Peak (HitSound()), 0.5f * full, 0.01f * full);
    ASSERT_TRUE (Undo().undo());
    EXPECT_NEAR (Peak (HitSound()), full, 1.0e-6f);

    // A file the engine cannot play: said, and nothing changes.
    ScriptedDialogService dialogs;
    const juce::File text = juce::File (Path (0)).getSiblingFile ("tree-not-audio.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    EXPECT_EQ (Commands().LoadSampleIntoZone (text.getFullPathName(), kInstrument, kZone, 3, true), -2);
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    EXPECT_EQ (dialogs.GetRequests()[0].message, "Unsupported File Format (Must Be uncompressed AIFF/WAV)");
    EXPECT_EQ (ZoneSlot (kZone, 3), -1);
    EXPECT_FALSE (BlockHeader::IsInUse (Program().GetStoredBlock (kFirstSampleBlock + 1)));
    text.deleteFile();

    // A sample chosen for a zone item is loaded into it.
    dialogs.QueueFile (juce::File (Path (1)));
    EXPECT_EQ (Commands().AddSampleInstrumentItem (VekUIEventManager::kSampleItem_ZONE, Item(), 4), kFirstSampleBlock + 1);
    EXPECT_EQ (dialogs.GetRequests().back().title, "Please choose a sample file");
    EXPECT_EQ (ZoneSlot (kZone, 4), 1);
}

TEST_F (SampleTree, MovingAnItemOnlySaysWhatWasAsked)
{
    testing::internal::CaptureStderr();
    SampleInstrumentItem source, destination;
    source.words = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    destination.words = { 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 };
    Commands().MoveSampleInstrumentItem (2, source, { 3, 4 }, destination, 5);
    EXPECT_EQ (testing::internal::GetCapturedStderr(),
               "VekUIEventManager::MoveSampleInstrumentItem\nPARENT LEVEL 2\n"
               "SRC: PARENT 1/2 3/4 5/6 7/8 9/10 CHILDNUM 3 4\nDST: PARENT 10/9 8/7 6/5 4/3 2/1 CHILDNUM 5\n");
    EXPECT_FALSE (Undo().canUndo());
}

// A hit sounding when its sample is taken away (or another file is put on
// a layer) plays out as it began (no cut, no click, the engine never held
// up); the sample's object goes only once no hit can read it, and the audio
// thread neither allocates nor locks while the edits land.
TEST_F (SampleTree, EditsLandBetweenBlocksWithoutCuttingASoundingHit)
{
    ASSERT_TRUE (Commands().RemoveSample (kInstrument, kZone, kFirstSampleBlock, 0, true));
    ASSERT_EQ (Commands().LoadSampleIntoZone (Path (2), kInstrument, kZone, 0, true), kFirstSampleBlock);
    const int kept = Layers().GetKeptSampleObjectCount();
    ASSERT_GE (kept, 1);
    const std::vector<float> whole = HitSound (32 * 1400);
    ASSERT_GT (Peak (whole), 1.0e-2f);
    ASSERT_GT (Peak (std::vector<float> (whole.begin() + 32 * 120, whole.begin() + 32 * 400)), 1.0e-3f) << "it still sounds when the edits come";

    // A host at the device's pace (a scripted clock): the audio thread never
    // waits for the disk, as in a live set. The sample lies in its first
    // block, which the object holds from the start.
    ScriptedSteadyClock clock;
    kit.processor->SetHostPaceClock (clock);
    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    std::vector<float> heard;
    long allocations = 0, frees = 0, locks = 0;
    for (int block = 0; block < 1400; ++block)
    {
        midi.clear();
        if (block == 0)
            midi.addEvent (Hit (0), 0);
        // Edits between the blocks while the hit sounds: the layer's sample
        // is taken away (a zone and a sample come and go meanwhile).
        if (block == 100)
        {
            ASSERT_TRUE (Commands().RemoveSample (kInstrument, kZone, kFirstSampleBlock, 0, true));
        }
        if (block == 150)
        {
            ASSERT_GE (Commands().AddSampleInstrumentItem (VekUIEventManager::kSampleItem_GROUP, Item(), 1), 0);
        }
        if (block == 200)
        {
            ASSERT_TRUE (Undo().undo());
        }
        // A file put on another layer the way the sample views put one.
        if (block == 250)
        {
            ASSERT_TRUE (Layers().AssignSample (0, 1, 3, juce::File (Path (1)), false, true));
        }
        if (block % 50 == 0)
            Layers().SweepSampleObjects();
        clock.Advance (static_cast<int64_t> (std::llround (32 / 44100.0 * 1.0e9)));
        {
            RealtimeCounting counting;
            kit.processor->processBlock (buffer, midi);
            allocations += gAllocations;
            frees += gFrees;
            locks += gLocks;
        }
        heard.insert (heard.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 32);
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_EQ (heard, whole) << "the sounding hit played out whole";
    EXPECT_FALSE (kit.processor->GetKernelSuspendedFlag().load());
    EXPECT_EQ (Layers().GetLayerSampleFile (0, 1), juce::File (Path (1)));
    EXPECT_GT (Peak (HitSound()), 1.0e-2f) << "the next hit plays the layer's file";
    ASSERT_TRUE (Layers().ClearSample (0, 1));
    EXPECT_LT (Peak (HitSound()), 1.0e-6f) << "and then finds no sample";

    // Once no hit can be reading it, the removed sample's object goes.
    kit.Render (32 * 6000);
    Layers().SweepSampleObjects();
    EXPECT_LT (Layers().GetKeptSampleObjectCount(), kept);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
