// The factory library as a fixture: the tool writes the same bytes on every
// run, the projects read back with the store's own code, with the attributes,
// samples, patterns and song the library promises.

#include "store/corvane_preset.h"
#include "patterns/pattern_store.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/program_section.h"
#include "engine/program/block_header.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

using namespace CORVANE_ZELKO_NUVO;

namespace {

// Runs the generator with the target folder as its one argument and hands the same folder back, so
// a call can be used as the library's root. The output is read to its end first, which keeps the
// tool from stalling on a full pipe and means the exit code is asked for once it has finished.
juce::File RunTool (const juce::File& inTarget)
{
    juce::ChildProcess tool;
    EXPECT_TRUE (tool.start (juce::StringArray { MAKE_FACTORY_LIBRARY_PATH, inTarget.getFullPathName() }));
    tool.readAllProcessOutput();
    EXPECT_EQ (tool.getExitCode(), 0u);
    return inTarget;
}

// Keys each file by its path relative to the root, so two libraries written to different folders
// compare equal with == when both names and bytes agree. A file that can't be read still gets an
// entry, with an empty block. Folders without files leave no trace in the map.
std::map<juce::String, juce::MemoryBlock> Contents (const juce::File& inRoot)
{
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& entry : juce::RangedDirectoryIterator (inRoot, true, "*", juce::File::findFiles))
        entry.getFile().loadFileAsData (files[entry.getFile().getRelativePathFrom (inRoot)]);
    return files;
}

// All zeros means the file was not accepted; the expectations on channels, rate and frames then
// fail without a separate error flag.
struct WavInfo
{
    int channels = 0, rate = 0, bits = 0, frames = 0;
    float peak = 0.0f;
};

// Accepts just the plain 44-byte header, with the data chunk straight after a 16-byte format
// chunk. An extra chunk in front of the data puts other bytes at offset 36 and gives the empty
// result.
WavInfo ReadWav (const juce::File& inFile)
{
    WavInfo info;
    juce::MemoryBlock data;
    if (! inFile.loadFileAsData (data) || data.getSize() < 44)
        return info;
    const auto* b = static_cast<const uint8_t*> (data.getData());
    if (std::memcmp (b, "RIFF", 4) != 0 || std::memcmp (b + 8, "WAVEfmt ", 8) != 0 || std::memcmp (b + 36, "data", 4) != 0)
        return info;
    info.channels = b[22] | (b[23] << 8);
    info.rate = static_cast<int> (juce::ByteOrder::littleEndianInt (b + 24));
    info.bits = b[34] | (b[35] << 8);
    const int bytes = static_cast<int> (juce::ByteOrder::littleEndianInt (b + 40));
    // The declared size must account for the whole file: 10044 bytes have to declare 10000. The
    // sign is tested before the cast, because a negative int would turn into a huge size_t. On a
    // mismatch the format fields are already set, but frames and peak stay zero.
    if (bytes < 0 || static_cast<size_t> (bytes) + 44 != data.getSize())
        return info;
    // Two bytes a frame holds for 16-bit mono, which the test checks for separately. 10000 data
    // bytes give 5000 frames.
    info.frames = bytes / 2;
    // The byte pair is narrowed to int16_t before the division so that 0xFF 0xFF counts as -1 and
    // not 65535. The peak lies between 0 and 1, with 1 reached by -32768.
    for (int i = 0; i < info.frames; ++i)
        info.peak = std::max (info.peak, std::abs (static_cast<int16_t> (b[44 + 2 * i] | (b[45 + 2 * i] << 8)) / 32768.0f));
    return info;
}

} // namespace

TEST (FactoryLibrary, IsReproducibleAndReadsBackWhole)
{
    // This only picks an unused name and creates nothing, so the tool has to make the folders it
    // is given.
    const juce::File root = juce::File::createTempFile ("factory-library");
    const juce::File first = RunTool (root.getChildFile ("a"));
    const juce::File second = RunTool (root.getChildFile ("b"));
    const auto a = Contents (first), b = Contents (second);
    // Two empty maps would compare equal, so an idle tool must be caught before the comparison.
    ASSERT_FALSE (a.empty());
    EXPECT_TRUE (a == b) << "the same bytes on every run";

    // The build's own copy is the same library.
    const char* build = std::getenv ("VEK_BUILD_DIR");
    if (build != nullptr)
        EXPECT_TRUE (Contents (juce::File (juce::String (build)).getChildFile ("factory-library")) == a);

    // The preferred preset names the default project.
    juce::MemoryBlock preferred;
    ASSERT_TRUE (first.getChildFile ("prefered_preset_0.prefs").loadFileAsData (preferred));
    // The id text starts after the first four bytes of the file.
    const juce::String preferredId (static_cast<const char*> (preferred.getData()) + 4);

    const struct
    {
        const char* file;
        bool demo;
        int songLength;
    } projects[] = {
        // A project without a song keeps the default chain of all 64 patterns.
        { "Factory/Init Kit/Init Kit.dat", false, 64 },
        { "Factory/Four On The Floor/Four On The Floor.dat", false, 64 },
        { "Factory/Backbeat/Backbeat.dat", false, 64 },
        { "Factory/Sixteenth Hats/Sixteenth Hats.dat", false, 64 },
        { "Factory/Demo/Demo Song/Demo Song.dat", true, 6 },
    };
    for (const auto& project : projects)
    {
        SCOPED_TRACE (project.file);
        const juce::File file = first.getChildFile (project.file);
        // The preset, chunk manager and program section are new for each project, so nothing read
        // from one can satisfy the checks on the next. The section and the library folder are
        // attached before Load, and the programs are read from that section afterwards.
        VekPreset preset (nullptr, file, "VekProject");
        VekPresetChunkManager chunks (nullptr);
        VekProgramSection programs;
        chunks.SetProgramImageSection (&programs);
        chunks.SetLibraryFolder (first);
        ASSERT_TRUE (preset.Load (&chunks, nullptr));
        EXPECT_TRUE (preset.IsOfCurrentEdition());
        EXPECT_EQ (preset.GetAttribute ("Fact_User"), "Factory");
        EXPECT_EQ (preset.GetAttribute ("Demo"), project.demo ? "True" : "False");
        EXPECT_TRUE (preset.GetAttribute ("ProjectBPM").getIntValue() > 0);
        EXPECT_TRUE (preset.GetAttribute ("Style").isNotEmpty());
        EXPECT_TRUE (preset.GetAttribute ("Characteristics").isNotEmpty());
        // Comparing two booleans tests both directions: Init Kit must carry the preferred id and
        // the other projects must not.
        EXPECT_EQ (preset.GetId() == preferredId, juce::String (project.file).contains ("Init Kit"));
        // Its cover, drawn by the tool, is the author image the library shows.
        const juce::File cover = file.getParentDirectory().getChildFile (preset.GetAttribute ("PresetAuthorImage"));
        EXPECT_EQ (cover.getFileExtension(), ".png");
        const juce::Image image = juce::ImageFileFormat::loadFrom (cover);
        // An image that failed to load has width and height 0, so these lines also catch a missing
        // or broken cover.
        EXPECT_EQ (image.getWidth(), 256);
        EXPECT_EQ (image.getHeight(), 256);

        // Every pad plays a sound of the library's own.
        const char* drums[] = { "Bass Drum", "Snare Drum", "Closed Hi-Hat", "Open Hi-Hat", "Hi-Tom", "Mid-Tom",
                                "Low-Tom", "Crash", "Clap", "Rimshot", "Ride", "Perc", "Perc", "Perc", "Perc", "Fx" };
        // Counted over all 16 pads and 16 steps together; a single pad may be silent in this
        // pattern.
        int hits = 0;
        for (int slot = 0; slot < 16; ++slot)
        {
            EXPECT_EQ (preset.GetInstrumentAttribute (slot, "Generator"), "Sample");
            EXPECT_EQ (preset.GetInstrumentAttribute (slot, "Drum"), drums[slot]);
            EXPECT_TRUE (preset.GetInstrumentAttribute (slot, "Drum_name").isNotEmpty());
            const SamplePathMap paths = chunks.GetSamplePaths (slot);
            // Has to stop the test here, since the next line dereferences the first entry.
            ASSERT_EQ (paths.size(), 1u);
            const SamplePathEntry& entry = paths.begin()->second;
            // The instrument is a sample player whose Sample record names that file.
            EXPECT_EQ (paths.begin()->first, kFirstSampleBlockId);
            // Pads count from 0 and programs from 1: pad 0 is program 1, pad 15 is program 16.
            ASSERT_FALSE (programs.IsDefaultProgram (slot + 1));
            const VekProgramPreset& program = *programs.GetProgram (slot + 1);
            int16_t player = -1, note = -1;
            EXPECT_TRUE (program.GetStoredWord (45, 3, &player) && player == 0) << "a sample player";
            EXPECT_TRUE (BlockHeader::IsInUse (program.GetStoredBlock (kFirstSampleBlockId)));
            // The notes run upwards from 60, so pad 0 holds 60 and pad 15 holds 75.
            EXPECT_TRUE (program.GetStoredWord (47, 25, &note) && note == 60 + slot) << "its own pad";
            EXPECT_TRUE (entry.exists && entry.relative && entry.factory);
            EXPECT_TRUE (juce::File (entry.path).isAChildOf (file.getParentDirectory().getChildFile ("Audio")));
            const WavInfo wav = ReadWav (juce::File (entry.path));
            EXPECT_EQ (wav.channels, 1);
            EXPECT_EQ (wav.rate, 44100);
            EXPECT_EQ (wav.bits, 16);
            // 2000 frames are about 45 ms at this rate. The peak limits below rule out a nearly
            // silent sound as well as one close to full scale.
            EXPECT_GT (wav.frames, 2000);
            EXPECT_GT (wav.peak, 0.2f) << entry.path;
            EXPECT_LE (wav.peak, 0.9f);
            for (int step = 0; step < 16; ++step)
                hits += GetStepVelocity (*chunks.GetPatternStore(), 0, 0, step, slot) > 0 ? 1 : 0;
        }
        EXPECT_GT (hits, 8) << "a pattern in A1";
        const SongChain& song = chunks.GetPatternStore()->mSongChain;
        EXPECT_EQ (song.mLength, project.songLength);
        if (project.demo)
        {
            // Entries are zero-based pattern numbers, one byte each: A1 A1 A2 A2 A3 A4. The
            // comparison covers these six and ignores what follows in the array.
            const uint8_t chain[] = { 0, 0, 1, 1, 2, 3 };
            EXPECT_EQ (std::memcmp (song.mEntries, chain, sizeof (chain)), 0);
            // A1 was covered by the hit count, so this looks at A2 to A4 and wants the first pad
            // struck on the first step of each.
            for (int p = 1; p < 4; ++p)
                EXPECT_GT (GetStepVelocity (*chunks.GetPatternStore(), 0, p, 0, 0), 0) << "pattern A" << p + 1;
        }
    }
    root.deleteRecursively();
}
