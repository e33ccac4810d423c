// The project's 16 programs through the project chunk: edited programs come
// back record for record, unedited slots travel as their default program,
// and one damaged image refuses the chunk before any program changes.

#include "store/corvane_preset.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/scoped_test_folders.h"
#include "store/chunk_test_support.h"

#include <gtest/gtest.h>

#include <string>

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

