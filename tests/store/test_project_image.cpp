/*
 * Checks how block records and patterns are turned into one byte image and read back. Round trips
 * set a few words and steps to values unlike the defaults, write them through ProjectImageRecords
 * into a shared buffer, then read into separate records and a separate pattern store, so a match
 * shows the value travelled in the image. Other tests damage the image, load just a part of it, or
 * go through VekProjectPreset, whose streams put four bytes in front of the image. The shared
 * buffer keeps its contents from one test to the next, so a test must fill it before reading it.
 */
#include "engine/program/block_header.h"
#include "engine/program/effect_catalogue.h"
#include "patterns/pattern_store.h"
#include "store/project_image.h"
#include "store/vek_preset_chunk_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace {

// One image-sized buffer for the whole suite (each image is 38 MB).
std::vector<uint8_t>& Buffer()
{
    // Built on the first call and kept until the process ends. The 64 spare bytes make
    // buffer.size() larger than the capacity, so the writers are also exercised with more room
    // than they need.
    static std::vector<uint8_t> buffer (kProjectImageCapacity + 64);
    return buffer;
}

int Word (const uint8_t* inRecord, int inWord)
{
    int16_t value;
    std::memcpy (&value, inRecord + 2 * inWord, 2);
    return value;
}

// Stores a 16-bit word at byte offset 2 * inWord, in the machine's own byte order; memcpy makes
// this valid at odd addresses too. Nothing checks the index against the record's size, and values
// outside the int16_t range do not survive the cast.
void SetWord (uint8_t* ioRecord, int inWord, int inValue)
{
    const int16_t value = static_cast<int16_t> (inValue);
    std::memcpy (ioRecord + 2 * inWord, &value, 2);
}

// Where a block lies in a written image (records after the pattern section).
uint8_t* BlockInWrittenImage (uint8_t* inImage, int inBlockId)
{
    // The two tables run in parallel: sizes[i] is the byte length of block order[i], so an entry
    // added to one needs its partner at the same place in the other.
    const int order[] = { 1171, 1169, 1161, 1162, 1163, 1164, 1165, 1166, 1167, 1153, 1154,
                          1155, 1156, 1157, 1158, 1159, 1160, 1173, 1174 };
    const int sizes[] = { 52, 14, 170, 170, 170, 80, 80, 80, 80, 42, 42, 42, 42, 42, 42, 42, 42, 50, 24 };
    // The records are the tail of the written image, so their start is found by counting back from
    // its end.
    size_t position = kProjectImageWrittenBytes - kProjectRecordsWrittenBytes;
    for (size_t i = 0; i < sizeof (order) / sizeof (int); ++i)
    {
        // The position is tested before it is advanced, so it is the sum of the sizes in front of
        // the block. For 1165 that is 52 + 14 + 3 * 170 + 80 = 656 bytes into the records. An id
        // outside the table gives a null pointer.
        if (order[i] == inBlockId)
            return inImage + position;
        position += static_cast<size_t> (sizes[i]);
    }
    return nullptr;
}

} // namespace

TEST (ProjectImage, WrittenAndDefaultImagesHaveTheirSizes)
{
    ProjectImageRecords records;
    auto patterns = CreatePatternStore();
    auto& buffer = Buffer();
    const size_t written = records.WriteProjectImage (*patterns, buffer.data(), buffer.size());
    EXPECT_EQ (written, kProjectImageWrittenBytes);
    // The signature is seven characters, a zero byte and the version, so the version sits at index
    // 8. memcmp is needed because a string compare would stop at the zero.
    EXPECT_EQ (std::memcmp (buffer.data(), "PRJ VEK\0\7", 9), 0);
    EXPECT_EQ (records.GetImageVersion(), 7);
    // One byte too few must give a length of 0, not a shortened image.
    EXPECT_EQ (records.WriteProjectImage (*patterns, buffer.data(), kProjectImageWrittenBytes - 1), 0u);

    // The default image fills the whole capacity, unlike a written one, and so asks for a buffer
    // of at least that size.
    EXPECT_EQ (BuildDefaultProjectImage (buffer.data(), buffer.size()), kProjectImageCapacity);
    EXPECT_EQ (BuildDefaultProjectImage (buffer.data(), kProjectImageCapacity - 1), 0u);
}

TEST (ProjectImage, DefaultRecords)
{
    ProjectImageRecords records;
    auto patterns = CreatePatternStore();
    auto& buffer = Buffer();
    const size_t length = BuildDefaultProjectImage (buffer.data(), buffer.size());
    // Everything below depends on this read, so a failure ends the test here. A refused read gives
    // -1, which is why the result is compared with 0 and not merely tested for being non-zero.
    ASSERT_GT (records.ReadProjectImage (*patterns, buffer.data(), length), 0);

    EXPECT_EQ (records.GetProjectBlockWord (1161, 0), 0x0302);
    EXPECT_EQ (records.GetProjectBlockWord (1161, 4), 11379);
    // Word 84 is the last one of this block: 170 bytes hold 85 words, numbered from 0. Reading it
    // catches a record that was cut short or shifted.
    EXPECT_EQ (records.GetProjectBlockWord (1161, 84), 1);
    EXPECT_EQ (records.GetProjectBlockWord (1162, 4), 0);
    EXPECT_EQ (records.GetProjectBlockWord (1168, 0), -1);
    EXPECT_EQ (records.GetProjectBlockWord (1170, 0), -1);
    EXPECT_EQ (records.GetProjectBlockWord (1171, 4), 6166);
    // This block has 14 bytes, so word 6 is its last and word 7, tried further down, is the first
    // one outside. The -1 returned there can also be a stored value, so -1 alone does not tell a
    // caller which case it met.
    EXPECT_EQ (records.GetProjectBlockWord (1169, 6), 14305);
    EXPECT_EQ (records.GetProjectBlockWord (1172, 2), 14);
    EXPECT_EQ (records.GetProjectBlockWord (1172, 7), 16256);
    EXPECT_EQ (records.GetProjectBlockWord (1160, 14), 16256);
    EXPECT_EQ (records.GetProjectBlockWord (1174, 11), 1);
    EXPECT_EQ (records.GetProjectBlockWord (1173, 20), -1);
    EXPECT_EQ (records.GetProjectBlockWord (1173, 8), 7);
    // A word past the record is not read from the neighbouring record.
    EXPECT_EQ (records.GetProjectBlockWord (1169, 7), -1);

    std::vector<uint8_t> bypass (effect_catalogue::kEffectRecordBytes);
    // The expected bytes come from the catalogue's own builder, so this comparison follows the
    // catalogue if its default record changes.
    effect_catalogue::BuildDefaultEffectRecord (bypass.data(), 3, effect_catalogue::kBypassKind, 2);
    int bytes = 0;
    const uint8_t* effect = records.GetStoredBlock (1167, &bytes);
    // The size has to be asserted first, because the comparison below reads 80 bytes from the
    // returned pointer.
    ASSERT_EQ (bytes, 80);
    EXPECT_EQ (std::memcmp (effect, bypass.data(), 80), 0);
}

TEST (ProjectImage, RoundTripCarriesRecordsAndPatterns)
{
    ProjectImageRecords source;
    auto patterns = CreatePatternStore();
    // These indices differ from one another, so a reader or writer that swapped two of them would
    // not find 99 in the expected place.
    SetStepVelocity (*patterns, 2, 5, 7, 3, 99);
    SetPatternLength (*patterns, 2, 5, 32);
    SetWord (source.GetStoredBlock (1162), 9, 1234);
    SetWord (source.GetStoredBlock (1173), 4, 77);
    SetWord (source.GetStoredBlock (1173), 8, 5); // forced back to 7 on a read
    auto& buffer = Buffer();
    const size_t length = source.WriteProjectImage (*patterns, buffer.data(), buffer.size());
    ASSERT_EQ (length, kProjectImageWrittenBytes);

    ProjectImageRecords target;
    auto restored = CreatePatternStore();
    // A successful read returns the number of bytes it consumed, here the full written length.
    EXPECT_EQ (target.ReadProjectImage (*restored, buffer.data(), length), static_cast<long> (length));
    EXPECT_EQ (target.GetProjectBlockWord (1162, 9), 1234);
    EXPECT_EQ (target.GetProjectBlockWord (1173, 4), 77);
    EXPECT_EQ (target.GetProjectBlockWord (1173, 8), 7);
    EXPECT_EQ (GetStepVelocity (*restored, 2, 5, 7, 3), 99);
    EXPECT_EQ (GetPatternLength (*restored, 2, 5), 32);

}

TEST (ProjectImage, RefusedImagesChangeNothing)
{
    ProjectImageRecords records;
    auto patterns = CreatePatternStore();
    // The image holds 4321 and 55 while the target holds 1111 and 66, so anything copied before a
    // refusal would show in the final checks.
    SetWord (records.GetStoredBlock (1161), 4, 4321);
    SetStepVelocity (*patterns, 0, 0, 0, 0, 55);
    auto& buffer = Buffer();
    const size_t length = records.WriteProjectImage (*patterns, buffer.data(), buffer.size());

    ProjectImageRecords target;
    auto kept = CreatePatternStore();
    SetWord (target.GetStoredBlock (1161), 4, 1111);
    SetStepVelocity (*kept, 0, 0, 0, 0, 66);

    // A copy is damaged here, so the shared buffer stays valid for the attempts that follow.
    std::vector<uint8_t> wrongMagic (buffer.begin(), buffer.begin() + 64);
    wrongMagic[0] = 'X';
    EXPECT_EQ (target.ReadProjectImage (*kept, wrongMagic.data(), wrongMagic.size()), -1);
    // Cut inside the pattern section, and a version the layouts do not know.
    EXPECT_EQ (target.ReadProjectImage (*kept, buffer.data(), 1000), -1);
    // Index 8 is the version byte. The length and the rest of the image are still good, so the
    // version alone causes this refusal.
    buffer[8] = 9;
    EXPECT_EQ (target.ReadProjectImage (*kept, buffer.data(), length), -1);
    // The version is put back so that LoadKit fails because of the 1000-byte length and not for
    // the reason tested just before.
    buffer[8] = 7;
    EXPECT_FALSE (target.LoadKit (buffer.data(), 1000));
    // One check at the end covers all four refused calls, since none of them may have touched the
    // target.
    EXPECT_EQ (target.GetProjectBlockWord (1161, 4), 1111);
    EXPECT_EQ (GetStepVelocity (*kept, 0, 0, 0, 0), 66);
}

TEST (ProjectImage, KitLoadTakesOnlyTheKitAndProgramScopedEffectsLandOnTheProject)
{
    ProjectImageRecords source;
    auto patterns = CreatePatternStore();
    // Each block gets its own number, so a kit load that mixed up two blocks would show which
    // value went astray.
    SetWord (source.GetStoredBlock (1153), 7, 100);   // pair filter
    SetWord (source.GetStoredBlock (1163), 5, 200);   // mixer 3
    SetWord (source.GetStoredBlock (1169), 4, 300);   // levels
    SetWord (source.GetStoredBlock (1171), 4, 400);   // settings: not kit
    SetWord (source.GetStoredBlock (1174), 7, 500);   // beat repeater: not kit
    SetStepVelocity (*patterns, 1, 1, 1, 1, 77);
    auto& buffer = Buffer();
    const size_t length = source.WriteProjectImage (*patterns, buffer.data(), buffer.size());
    // The second project effect stored with a program's scope.
    uint8_t* effect = BlockInWrittenImage (buffer.data(), 1165);
    effect[0] = 1;
    SetWord (effect, 9, 600);

    ProjectImageRecords target;
    auto kept = CreatePatternStore();
    ASSERT_TRUE (target.LoadKit (buffer.data(), length));
    EXPECT_EQ (target.GetProjectBlockWord (1153, 7), 100);
    EXPECT_EQ (target.GetProjectBlockWord (1163, 5), 200);
    EXPECT_EQ (target.GetProjectBlockWord (1169, 4), 300);
    EXPECT_EQ (target.GetProjectBlockWord (1165, 9), 600);
    // 6166 here and 16256 below are the values a new target already has, so finding them shows
    // that 400 and 500 were left behind.
    EXPECT_EQ (target.GetProjectBlockWord (1171, 4), 6166);
    EXPECT_EQ (target.GetProjectBlockWord (1174, 7), 16256);
    // Compared with a new store instead of a fixed number, so the check holds whatever velocity a
    // new pattern starts with.
    EXPECT_EQ (GetStepVelocity (*kept, 1, 1, 1, 1), GetStepVelocity (*CreatePatternStore(), 1, 1, 1, 1));
}

TEST (ProjectImage, PartialPatternReads)
{
    ProjectImageRecords records;
    auto patterns = CreatePatternStore();
    // Two patterns of the same bank are marked, so a bank load can be told from a single-pattern
    // load: the first must carry both marks, the second just one.
    SetStepVelocity (*patterns, 1, 3, 4, 5, 88);
    SetStepVelocity (*patterns, 1, 9, 0, 0, 44);
    auto& buffer = Buffer();
    const size_t length = records.WriteProjectImage (*patterns, buffer.data(), buffer.size());

    auto bank = CreatePatternStore();
    // The last two arguments are the source bank and the target bank: bank 1 of the image lands in
    // bank 3, with pattern numbers unchanged.
    ASSERT_TRUE (records.LoadPatternBank (*bank, buffer.data(), length, 1, 3));
    EXPECT_EQ (GetStepVelocity (*bank, 3, 3, 4, 5), 88);
    EXPECT_EQ (GetStepVelocity (*bank, 3, 9, 0, 0), 44);

    auto one = CreatePatternStore();
    // The order is source bank, target bank, source pattern, target pattern. Pattern 3 of bank 1
    // becomes pattern 12 of bank 0, and the inner indices 4 and 5 stay as they were.
    ASSERT_TRUE (records.LoadPattern (*one, buffer.data(), length, 1, 0, 3, 12));
    EXPECT_EQ (GetStepVelocity (*one, 0, 12, 4, 5), 88);
    EXPECT_NE (GetStepVelocity (*one, 0, 9, 0, 0), 44);

    auto all = CreatePatternStore();
    ASSERT_TRUE (records.LoadPatterns (*all, buffer.data(), length));
    EXPECT_EQ (GetStepVelocity (*all, 1, 9, 0, 0), 44);
}

TEST (ProjectImage, BlockParametersWriteStoredWordAndLiveFields)
{
    ProjectImageRecords records;
    // Ids and values are paired by position and an id of 0 ends the list, so 7 and 9 are applied
    // and 11 is never reached.
    const int fields[4] = { 7, 9, 0, 11 };
    const int32_t values[4] = { 70, 90, 0, 110 };
    ASSERT_TRUE (records.SetProjectBlockParameter (1164, 9, 8000, fields, values));
    // The stored word takes 8000 while live field 9 takes 90: the two are set from separate
    // arguments, and neither is worked out from the other.
    EXPECT_EQ (records.GetProjectBlockWord (1164, 9), 8000);
    int32_t live[40];
    std::memcpy (live, records.GetLiveBlock (1164), sizeof (live));
    EXPECT_EQ (live[7], 70);
    EXPECT_EQ (live[9], 90);
    EXPECT_NE (live[11], 110); // stops at the first zero id
    EXPECT_FALSE (records.SetProjectBlockParameter (1168, 9, 1, fields, values));
    EXPECT_FALSE (records.SetProjectBlockParameter (1170, 0, 1, fields, values));
    // Block 1169 has just seven words, so word 900 lies far outside it, and 5000 is likewise meant
    // to be out of reach as a live field.
    const int far[4] = { 5000, 0, 0, 0 };
    EXPECT_FALSE (records.SetProjectBlockParameter (1169, 900, 1, far, values));
}

TEST (ProjectImage, StreamsUnderTheProjectLock)
{
    VekProjectPreset project;
    auto patterns = CreatePatternStore();
    SetStepVelocity (*patterns, 3, 15, 63, 15, 12);
    SetWord (project.GetRecords().GetStoredBlock (1161), 4, 999);
    juce::MemoryOutputStream out;
    ASSERT_TRUE (project.WriteProjectImage (out, *patterns));
    // The stream holds four bytes more than the image, for the length written in front of it.
    EXPECT_EQ (out.getDataSize(), kProjectImageWrittenBytes + 4);

    VekProjectPreset restored;
    auto into = CreatePatternStore();
    {
        // The false argument makes the input stream read out's memory without copying it, so out
        // must stay alive and unchanged.
        juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
        ASSERT_TRUE (restored.LoadProjectImage (&in, *into));
    }
    EXPECT_EQ (restored.GetRecords().GetProjectBlockWord (1161, 4), 999);
    EXPECT_EQ (GetStepVelocity (*into, 3, 15, 63, 15), 12);

    // A stream that ends before its stated length, or states too much, is refused.
    SetStepVelocity (*into, 3, 15, 63, 15, 13);
    {
        // The stated length is untouched while 100 bytes are missing at the end, so the loader has
        // to notice the shortfall before it changes the project.
        juce::MemoryInputStream cut (out.getData(), out.getDataSize() - 100, false);
        EXPECT_FALSE (restored.LoadProjectImage (&cut, *into));
        juce::MemoryOutputStream huge;
        // One more than the capacity is the smallest length that must be turned down for its size.
        huge.writeInt (static_cast<int> (kProjectImageCapacity) + 1);
        juce::MemoryInputStream big (huge.getData(), huge.getDataSize(), false);
        EXPECT_FALSE (restored.LoadProjectImage (&big, *into));
    }
    EXPECT_EQ (GetStepVelocity (*into, 3, 15, 63, 15), 13);
    EXPECT_EQ (restored.GetRecords().GetProjectBlockWord (1161, 4), 999);

    // No stream: the default project.
    ASSERT_TRUE (restored.LoadProjectImage (nullptr, *into));
    EXPECT_EQ (restored.GetRecords().GetProjectBlockWord (1161, 4), 11379);
}

namespace {

// Reads the second field of statm, the resident page count, and converts it with the page size:
// 2560 pages of 4096 bytes are 10 MB. It gives 0 when the file cannot be opened or parsed. /proc
// is a Linux interface.
double ResidentMegabytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Counts what is written and keeps none of it.
struct CountingStream : juce::OutputStream
{
    juce::int64 written = 0;
    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return written; }
    bool write (const void*, size_t inBytes) override
    {
        written += static_cast<juce::int64> (inBytes);
        return true;
    }
};

} // namespace

// The 38 MB room an image is written into or read from is resident only
// while an operation runs: a project that has saved and loaded holds none of it.
TEST (ProjectImage, AnImageOperationKeepsNoneOfItsRoomResident)
{
    VekProjectPreset project;
    auto patterns = CreateSparsePatternStore();
    SetStepVelocity (*patterns, 0, 0, 0, 0, 100);
    juce::MemoryOutputStream image;
    ASSERT_TRUE (project.WriteProjectImage (image, *patterns));

    // Taken after the first save, so the copy held by the image stream is part of the baseline and
    // not counted as growth.
    const double before = ResidentMegabytes();
    CountingStream discarded;
    ASSERT_TRUE (project.WriteProjectImage (discarded, *patterns));
    EXPECT_EQ (static_cast<size_t> (discarded.written), image.getDataSize());
    juce::MemoryInputStream in (image.getData(), image.getDataSize(), false);
    ASSERT_TRUE (project.LoadProjectImage (&in, *patterns));
    ASSERT_TRUE (project.LoadProjectImage (nullptr, *patterns));
    // The limit of 8 MB leaves room for ordinary allocator growth yet is far below one image, so a
    // single kept buffer would exceed it.
    EXPECT_LT (ResidentMegabytes() - before, 8.0) << "the room of a 38 MB image stayed resident";
    EXPECT_EQ (GetStepVelocity (*patterns, 0, 0, 0, 0), 0) << "the default project loaded last";
}
