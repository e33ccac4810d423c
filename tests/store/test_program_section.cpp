// The project's 16 programs through the project chunk: edited programs come
// back record for record, unedited slots travel as their default program,
// and one damaged image refuses the chunk before any program changes.

#include "store/corvane_preset.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/scoped_test_folders.h"
#include "store/chunk_test_support.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace {

using test::WriteChunk;

bool ReadChunk (VekPresetChunkManager& inChunks, const juce::MemoryBlock& inChunk, CorvanePreset& inPreset)
{
    juce::MemoryInputStream in (inChunk, false);
    return inChunks.ReadProjectChunk (&in, inPreset);
}

} // namespace

TEST (ProgramSection, TheProgramsOfTheProjectRoundTripAndADamagedOneRefusesAllSixteen)
{
    constexpr int kVca1 = 20, kOsc2 = 2;
    ScopedTestFolders folders;
    const juce::File library (folders.library().string());
    VekPreset preset { "U_7", "Groove" };
    preset.SetFile (library.getChildFile ("User").getChildFile ("Groove.dat"));
    preset.SetLibraryRoot (library);
    VekPresetChunkManager chunks (nullptr);
    chunks.SetLibraryFolder (library);
    VekProgramSection source;
    chunks.SetProgramImageSection (&source);
    ASSERT_TRUE (source.EditProgram (1)->SetStoredWord (kVca1, 8, 5000));
    ASSERT_EQ (source.EditProgram (16)->AddModuleNode (kOsc2, 0, 100, 100), 0);
    const juce::MemoryBlock chunk = WriteChunk (chunks, preset);

    VekPresetChunkManager other (nullptr);
    other.SetLibraryFolder (library);
    VekProgramSection target;
    other.SetProgramImageSection (&target);
    ASSERT_TRUE (target.EditProgram (2)->SetStoredWord (kVca1, 8, 7000));
    ASSERT_TRUE (ReadChunk (other, chunk, preset));
    int16_t level = 0;
    ASSERT_TRUE (target.GetProgram (1)->GetStoredWord (kVca1, 8, &level));
    EXPECT_EQ (level, 5000);
    EXPECT_EQ (target.GetProgram (16)->GetModuleCount(), source.GetProgram (16)->GetModuleCount());
    EXPECT_FALSE (target.IsDefaultProgram (1));
    EXPECT_TRUE (target.IsDefaultProgram (2)) << "an unedited slot travels as its default program";

    // The last program's image damaged: the chunk is refused before program 1 changes.
    juce::MemoryBlock damaged (chunk);
    const std::string bytes (static_cast<const char*> (damaged.getData()), damaged.getSize());
    const size_t last = bytes.rfind ("PGM VEK");
    ASSERT_NE (last, std::string::npos);
    ASSERT_GT (last, bytes.find ("PGM VEK"));
    static_cast<char*> (damaged.getData())[last] = 'X';
    ASSERT_TRUE (target.EditProgram (1)->SetStoredWord (kVca1, 8, 1234));
    EXPECT_FALSE (ReadChunk (other, damaged, preset));
    ASSERT_TRUE (target.GetProgram (1)->GetStoredWord (kVca1, 8, &level));
    EXPECT_EQ (level, 1234);
    EXPECT_FALSE (target.IsDefaultProgram (1));
}


namespace {

// Everything a program holds that its readers see: its stored places, its
// live records, its connections and its nodes, as bytes.
std::vector<uint8_t> ProgramBytes (VekProgramPreset& inProgram)
{
    std::vector<uint8_t> bytes;
    auto add = [&bytes] (const void* inData, std::size_t inSize) {
        const auto* data = static_cast<const uint8_t*> (inData);
        bytes.insert (bytes.end(), data, data + inSize);
    };
    for (int id = 0; id <= kLastProgramBlock; ++id)
    {
        if (const uint8_t* stored = inProgram.GetStoredBlock (id))
            add (stored, static_cast<std::size_t> (inProgram.GetStoredPlaceBytes (id)));
        if (const uint8_t* live = inProgram.GetLiveBlock (id))
            add (live, static_cast<std::size_t> (std::max (GetModuleBlockRecordSize (id), 0)));
    }
    const int connections = inProgram.GetConnectionCount();
    add (&connections, sizeof (connections));
    add (inProgram.GetConnectionManager().GetConnections(), sizeof (Connection) * static_cast<std::size_t> (connections));
    const int nodes = inProgram.GetNodeCount();
    add (&nodes, sizeof (nodes));
    for (int i = 0; i < nodes; ++i)
    {
        const ProgramNode& node = inProgram.GetNode (i);
        const int fields[5] = { node.scope, node.type, node.subIndex, node.x, node.y };
        add (fields, sizeof (fields));
    }
    const int module = inProgram.GetModuleCount();
    add (&module, sizeof (module));
    std::vector<uint8_t> image (GetProgramImageCapacity());
    image.resize (inProgram.WriteProgramImageTo (image.data(), image.size()));
    bytes.insert (bytes.end(), image.begin(), image.end());
    return bytes;
}

} // namespace

TEST (ProgramSection, DefaultsGivenLaterAndFromTheKeptImagesAreTheDefaultsBuiltAtOnce)
{
    // A section whose slots get their defaults from the caller ends as the
    // one that builds them, program for program, whichever kind comes next.
    for (const int kind : { 0, static_cast<int> (kDefaultProgram_SAMPLE_PLAYER) })
    {
        VekProgramSection built;
        VekProgramSection later (false);
        for (int slot = 1; slot <= 16; ++slot)
        {
            ASSERT_TRUE (later.GetProgram (slot)->LoadDefaultProgram (kind));
            ASSERT_TRUE (built.GetProgram (slot)->LoadDefaultProgram (kind));
            EXPECT_TRUE (ProgramBytes (*later.GetProgram (slot)) == ProgramBytes (*built.GetProgram (slot)))
                << "kind " << kind << " slot " << slot;
            EXPECT_TRUE (later.IsDefaultProgram (slot));
        }
    }

    // The default images are read from the bytes kept after the first build:
    // a program given its default again, or reading the freshly built image
    // of the same kind, holds the same.
    for (const int kind : { 0, static_cast<int> (kDefaultProgram_SAMPLE_PLAYER), static_cast<int> (kDefaultProgram_SAMPLE_OSCILLATOR) })
        for (const int number : { 1, 7, 16 })
        {
            VekProgramPreset kept, fresh;
            kept.SetProgramNumber (number);
            fresh.SetProgramNumber (number);
            ASSERT_TRUE (kept.LoadDefaultProgram (kind));
            ASSERT_TRUE (kept.LoadDefaultProgram (kind));
            std::vector<uint8_t> image (GetProgramImageCapacity(), 0);
            const std::size_t length = fresh.BuildDefaultProgram (image.data(), image.size(), kind, 1);
            ASSERT_GT (length, 0u);
            ASSERT_TRUE (fresh.ReadProgramImage (image.data(), length));
            EXPECT_TRUE (ProgramBytes (kept) == ProgramBytes (fresh)) << "kind " << kind << " program " << number;
        }
    VekProgramPreset kept, fresh;
    ASSERT_TRUE (kept.LoadDefaultSampleProgram (2));
    std::vector<uint8_t> image (GetProgramImageCapacity(), 0);
    const std::size_t length = fresh.BuildDefaultProgram (image.data(), image.size(), kDefaultProgram_SAMPLE_PLAYER, 2);
    ASSERT_TRUE (fresh.ReadProgramImage (image.data(), length));
    EXPECT_TRUE (ProgramBytes (kept) == ProgramBytes (fresh)) << "a sample player's variant";
}
