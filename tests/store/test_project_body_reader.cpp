// A project body staged whole (checked, kept compact) and then applied must
// leave the project exactly as a whole read does; one that cannot be read
// whole is refused before anything is written.

#include "store/corvane_preset.h"
#include "patterns/pattern_store.h"
#include "patterns/pattern_store_stream.h"
#include "store/project_body_reader.h"
#include "store/project_image.h"
#include "store/sample_path_list.h"
#include "store/shared_project_bodies.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/chunk_test_support.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace {

using test::WriteChunk;

// The compressor holds back its last bytes until it is flushed, which its destructor does. The
// inner scope therefore has to end before the memory block is taken, or the stream would lack its
// end and its check sum.
juce::MemoryBlock Deflate (const juce::MemoryBlock& inPlain)
{
    juce::MemoryOutputStream out;
    {
        juce::GZIPCompressorOutputStream zlib (out, 6);
        zlib.write (inPlain.getData(), inPlain.getSize());
    }
    return out.getMemoryBlock();
}

// Success is judged by the returned pointer alone: null means the body was refused. outStaged is
// overwritten either way, so a chunk left from an earlier call does not survive a refusal.
bool Stage (VekPresetChunkManager& inChunks, const juce::MemoryBlock& inBody, bool inCompressed,
            const CorvanePreset& inPreset, std::shared_ptr<StagedProjectChunk>& outStaged)
{
    outStaged = inChunks.StageProjectChunk (static_cast<const uint8_t*> (inBody.getData()), inBody.getSize(),
                                            inCompressed, inPreset);
    return outStaged != nullptr;
}

// Steps, motion and a non-finite value spread over the banks, the last
// pattern included; every other pattern stays reset.
void FillPatterns (PatternStore& ioStore)
{
    // The velocity calls take bank, pattern, step, track; the channel calls take the channel
    // first, then bank, pattern, track, step. The cells land in patterns 0/0, 1/5, 2/7 and 3/15,
    // and the test of reset patterns expects exactly these four, so a change here must be made
    // there too.
    SetStepVelocity (ioStore, 0, 0, 0, 0, 110);
    SetStepVelocityAndShift (ioStore, 1, 5, 9, 3, 90, 140);
    SetStepChannelValue (ioStore, kMotionChannel_ASSIGN_FIRST, 2, 7, 4, 12, 2, 0.625f);
    SetStepChannelValue (ioStore, 20, 3, 15, 15, 63, 3, 0.25f);
    ioStore.mSongChain.mEntries[3] = 17;
    ioStore.mSongChain.mLength = 9;
}

// What the store holds besides its reset state, so a write that skips a
// pattern it should have reset shows.
void Dirty (VekPresetChunkManager& ioChunks)
{
    PatternStore& store = *ioChunks.GetPatternStore();
    // Within a bank, patterns 0, 3, 6 and so on are dirtied. Most of them have no cells in the
    // suite's body, for example bank 0 pattern 3, so a reader that merely skips empty patterns
    // leaves these cells behind.
    for (int bank = 0; bank < kPatternBankCount; ++bank)
        for (int pattern = 0; pattern < kPatternsPerBank; pattern += 3)
        {
            SetStepVelocity (store, bank, pattern, 63, 15, 33);
            SetStepChannelValue (store, 5, bank, pattern, 0, 1, 1, 0.5f);
        }
    store.mSongChain.mLength = 2;
    // Ids that are multiples of 7 get 0.123, a value the suite's body does not hold for ids 7 and
    // 14 (0.007 and 0.014). The tests read those two ids to see whether anything was written.
    for (int id = 0; id < kChunkParameterCount; id += 7)
        ioChunks.GetProject().SetParameterValue (id, 0.123f);
}

// The same body in an older chunk version (before the sample path list).
juce::MemoryBlock OlderChunk (const juce::MemoryBlock& inBody, int inVersion)
{
    // The body starts with the version in byte 0 and the image length as a little-endian word in
    // bytes 2 to 5; the image begins at byte 6 and the path list follows it. With an image of
    // 1000, a list of 50 and a body of 2000 bytes, the result has 1950: 1006 up to the end of the
    // image, then the 944 that followed the list.
    const auto* data = static_cast<const uint8_t*> (inBody.getData());
    const std::size_t image = juce::ByteOrder::littleEndianInt (data + 2);
    const std::size_t list = GetSamplePathListSize (data + 6 + image, inBody.getSize() - 6 - image);
    juce::MemoryBlock older (inBody.getSize() - list);
    auto* out = static_cast<uint8_t*> (older.getData());
    std::memcpy (out, data, 6 + image);
    std::memcpy (out + 6 + image, data + 6 + image + list, inBody.getSize() - 6 - image - list);
    out[0] = static_cast<uint8_t> (inVersion);
    return older;
}

// The same body with its pattern section in an older layout: headers and
// cells of varied bytes (steps, masks, plain and non-finite values).
juce::MemoryBlock OlderImage (const juce::MemoryBlock& inBody, int inLayout)
{
    // The pattern section sits between the image's head and its records. It is swapped for one of
    // the older size, so the layout byte that ends the head and the image length in bytes 2 to 5
    // both have to change with it. The chunk version and the path list stay as they were.
    const auto* data = static_cast<const uint8_t*> (inBody.getData());
    const std::size_t image = juce::ByteOrder::littleEndianInt (data + 2);
    const std::size_t head = 6 + kProjectImageMagicBytes + 1;
    const std::size_t records = image - (kProjectImageMagicBytes + 1) - kPatternSectionSizeV7;
    const std::size_t section = PatternSectionSize (inLayout);
    std::vector<uint8_t> older (data, data + head);
    older.back() = static_cast<uint8_t> (inLayout);
    const uint32_t length = static_cast<uint32_t> (kProjectImageMagicBytes + 1 + section + records);
    std::memcpy (older.data() + 2, &length, 4);
    // The first 40 bytes of every 613 follow a rising pattern, so byte 39 is 273 % 251 = 22.
    // Outside those runs, multiples of 997 become 0xFF, as byte 997 does, and the rest are zero.
    // The content is fixed, so a failure repeats.
    for (std::size_t i = 0; i < section; ++i)
        older.push_back (static_cast<uint8_t> (i % 613 < 40 ? (i * 7) % 251 : i % 997 == 0 ? 0xFF : 0));
    // The tail is taken from behind the current section to the end of the body, which brings the
    // records and all that follows the image along unchanged.
    const uint8_t* rest = data + head + kPatternSectionSizeV7;
    older.insert (older.end(), rest, data + inBody.getSize());
    return juce::MemoryBlock (older.data(), older.size());
}

// Holds one plain body and its deflated twin for the tests that use this fixture. The tests see
// them through const references and must copy a body before damaging it, since later tests read
// the same bytes.
class StagedProjectBodyTest : public ::testing::Test
{
protected:
    // One project for the whole suite: writing and deflating 38 MB is the
    // slow part.
    static void SetUpTestSuite()
    {
        VekPresetChunkManager source (nullptr);
        for (int id = 0; id < kChunkParameterCount; ++id)
            source.GetProject().SetParameterValue (id, 0.001f * static_cast<float> (id % 991));
        FillPatterns (*source.GetPatternStore());
        sPlain = new juce::MemoryBlock (WriteChunk (source, *sPreset));
        sCompressed = new juce::MemoryBlock (Deflate (*sPlain));
    }

    static void TearDownTestSuite()
    {
        delete sPlain;
        delete sCompressed;
    }

    static inline VekPreset* sPreset = new VekPreset ("U_9", "Staged");
    static inline juce::MemoryBlock* sPlain = nullptr;
    static inline juce::MemoryBlock* sCompressed = nullptr;
    // These references are bound when a test's fixture object is built. That happens after
    // SetUpTestSuite has filled the static pointers; bound any earlier, plain and compressed would
    // dereference null.
    VekPreset& preset = *sPreset;
    const juce::MemoryBlock& plain = *sPlain;
    const juce::MemoryBlock& compressed = *sCompressed;
};

} // namespace

TEST_F (StagedProjectBodyTest, StagingThenApplyingLeavesWhatAWholeReadLeaves)
{
    struct Case
    {
        const char* what;
        bool compressed;
        int chunkVersion; // 0: as written
        int patternLayout; // 0: as written
    };
    for (const Case& c : { Case { "deflated", true, 0, 0 }, Case { "plain, an older chunk version", false, 3, 0 },
                           Case { "deflated, an older pattern layout", true, 0, 6 } })
    {
        SCOPED_TRACE (c.what);
        // The chunk version is looked at first, so a row that set both fields would get only the
        // older chunk version. The rows here set at most one.
        const juce::MemoryBlock body = c.chunkVersion != 0   ? OlderChunk (plain, c.chunkVersion)
                                       : c.patternLayout != 0 ? OlderImage (plain, c.patternLayout)
                                                              : plain;

        // The reference result: a fresh manager reads the inflated body in one go, also in the
        // cases where the staged side is given the deflated one.
        VekPresetChunkManager whole (nullptr);
        {
            juce::MemoryInputStream in (body, false);
            ASSERT_TRUE (whole.ReadProjectChunk (&in, preset));
        }

        VekPresetChunkManager staged (nullptr);
        // The staged side starts from foreign content, so whatever applying forgets to overwrite
        // or reset shows up in the comparisons below.
        Dirty (staged);
        const juce::MemoryBlock given = c.compressed ? Deflate (body) : body;
        std::shared_ptr<StagedProjectChunk> chunk;
        ASSERT_TRUE (Stage (staged, given, c.compressed, preset, chunk));
        // Id 7 was dirtied to 0.123 and the body holds 0.007 for it, so the old value proves that
        // staging left the parameters alone until the apply call.
        EXPECT_EQ (staged.GetProject().GetParameterValue (7), 0.123f) << "staging changes nothing";
        staged.ApplyStagedProjectChunk (*chunk, preset);

        EXPECT_EQ (std::memcmp (whole.GetPatternStore(), staged.GetPatternStore(), sizeof (PatternStore)), 0)
            << "the store, byte for byte";
        for (int id = 0; id < kChunkParameterCount; ++id)
            ASSERT_EQ (whole.GetProject().GetParameterValue (id), staged.GetProject().GetParameterValue (id)) << id;
        // Writing both projects out again also compares what the chunk carries besides the pattern
        // store and the parameters checked above.
        EXPECT_TRUE (WriteChunk (whole, preset) == WriteChunk (staged, preset)) << "the file saved next";
        // In the older layout case the section was replaced by generated bytes, so the velocity of
        // 90 from FillPatterns can be expected only in the other two.
        if (c.patternLayout == 0)
            EXPECT_EQ (GetStepVelocity (*staged.GetPatternStore(), 1, 5, 9, 3), 90);
    }
}

TEST_F (StagedProjectBodyTest, ResetPatternsAreToldApartAndTheSectionIsNotKept)
{
    StagedProjectBody body;
    ASSERT_TRUE (StageProjectBody (static_cast<const uint8_t*> (compressed.getData()), compressed.getSize(), true, body));
    // A pattern's bit is bank * 16 + pattern: 1/5 gives 21, 2/7 gives 39 and 3/15 gives 63, the
    // top bit of the mask. These are the patterns filled by FillPatterns.
    const uint64_t withCells = uint64_t {1} << 0 | uint64_t {1} << 21 | uint64_t {1} << 39 | uint64_t {1} << 63;
    EXPECT_EQ (StagedPatternsWithCells (body), withCells);
    EXPECT_EQ (body.body.size(), plain.getSize() - kPatternSectionSizeV7) << "all but the section is kept";
}

TEST_F (StagedProjectBodyTest, ABodyThatCannotBeReadWholeIsRefusedBeforeAnyWrite)
{
    const uint32_t imageLength = juce::ByteOrder::littleEndianInt (static_cast<const char*> (plain.getData()) + 2);
    struct Case
    {
        const char* what;
        bool compressed;
        std::function<void (juce::MemoryBlock&)> damage;
    };
    // Each row breaks one thing. A zlib stream ends in a four-byte check sum, so cutting 3 bytes
    // or flipping the last one leaves the inflated data whole and the refusal has to come from the
    // stream's end. In the plain rows byte 0 is the version, byte 6 the first of the image magic,
    // and 6 + imageLength the first of the path list.
    const Case cases[] = {
        { "deflated, cut inside the patterns", true, [] (juce::MemoryBlock& b) { b.setSize (b.getSize() / 3); } },
        { "deflated, cut in its last bytes", true, [] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 3); } },
        { "deflated, its check sum wrong", true, [] (juce::MemoryBlock& b) { b[b.getSize() - 1] ^= 0x5A; } },
        { "not a zlib stream", true, [] (juce::MemoryBlock& b) { b[0] = 0x12; } },
        { "plain, cut inside the programs", false, [] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 200000); } },
        { "plain, chunk version 7", false, [] (juce::MemoryBlock& b) { b[0] = 7; } },
        { "plain, image magic", false, [] (juce::MemoryBlock& b) { b[6] = 'X'; } },
        { "plain, image shorter than its pattern section", false, [imageLength] (juce::MemoryBlock& b) {
              // Only the stored length shrinks; the body keeps its size and its bytes.
              const uint32_t shorter = imageLength - 1400;
              std::memcpy (static_cast<char*> (b.getData()) + 2, &shorter, 4);
          } },
        { "plain, image length over the capacity", false, [] (juce::MemoryBlock& b) {
              // One more than the capacity is the smallest length that must be refused.
              const uint32_t huge = static_cast<uint32_t> (kProjectImageCapacity + 1);
              std::memcpy (static_cast<char*> (b.getData()) + 2, &huge, 4);
          } },
        { "plain, sample path list damaged", false, [imageLength] (juce::MemoryBlock& b) { b[6 + imageLength] = 'X'; } },
    };
    // One target serves all cases and its snapshot is taken once before the loop, so a write by
    // any refused body differs from the snapshot at once.
    VekPresetChunkManager target (nullptr);
    Dirty (target);
    std::vector<uint8_t> before (sizeof (PatternStore));
    std::memcpy (before.data(), target.GetPatternStore(), before.size());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryBlock bad (c.compressed ? compressed : plain);
        c.damage (bad);
        std::shared_ptr<StagedProjectChunk> chunk;
        EXPECT_FALSE (Stage (target, bad, c.compressed, preset, chunk));
        EXPECT_EQ (target.GetProject().GetParameterValue (14), 0.123f);
        EXPECT_EQ (std::memcmp (before.data(), target.GetPatternStore(), before.size()), 0);
    }
}

TEST (ResetPatternCellsInPlace, ResetsOnlyTheCellsAndKeepsThemResident)
{
    auto store = CreatePatternStore();
    ASSERT_NE (store, nullptr);
    // Pattern 5 is the one to be reset; 4 and 6 lie on either side of it and get cells at their
    // first, middle and last steps, so a reset that runs past its bounds is noticed.
    for (int pattern : { 4, 5, 6 })
        for (int step : { 0, 31, 63 })
            SetStepVelocity (*store, 1, pattern, step, pattern == 5 ? 15 : 0, 99);
    SetStepChannelValue (*store, 7, 1, 5, 8, 40, 2, 0.5f);
    RecallPattern& pattern = store->mPatterns[1][5];
    pattern.mLength = 48;

    ResetPatternCellsInPlace (pattern);
    // Reset cells are all zero bytes, so the whole track area can be compared with a zeroed
    // buffer, the motion value set above included.
    const std::vector<uint8_t> zero (sizeof (pattern.mTracks), 0);
    EXPECT_EQ (std::memcmp (&pattern.mTracks, zero.data(), zero.size()), 0);
    EXPECT_EQ (pattern.mLength, 48) << "the header stays";
    for (int neighbour : { 4, 6 })
        for (int step : { 0, 31, 63 })
            EXPECT_EQ (GetStepVelocity (*store, 1, neighbour, step, 0), 99) << neighbour << " " << step;

#if ! defined(__SANITIZE_ADDRESS__)
    // Resident, so the audio thread takes no fault on the reset pages.
    const std::size_t page = static_cast<std::size_t> (sysconf (_SC_PAGESIZE));
    // mincore wants a page-aligned start, so begin is rounded down and the number of flags is
    // rounded up. With pages of 4096, tracks at 10000 and a size of 9000, begin is 8192, the span
    // is 10808 and three flags are needed.
    const auto begin = reinterpret_cast<std::uintptr_t> (&pattern.mTracks) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t> (&pattern.mTracks) + sizeof (pattern.mTracks);
    std::vector<unsigned char> flags ((end - begin + page - 1) / page);
    ASSERT_EQ (mincore (reinterpret_cast<void*> (begin), end - begin, flags.data()), 0);
    // Only the lowest bit of a flag tells whether the page is resident; the others must not be
    // compared.
    for (unsigned char flag : flags)
        ASSERT_EQ (flag & 1u, 1u);
#endif
}

// A body staged once for the process and read by several chunk managers
// leaves each as a whole read of it does; one whose patterns with cells sit
// early in the section is kept and handed out again, one whose cells reach
// the last pattern is read all the same but not kept.
TEST_F (StagedProjectBodyTest, ASharedBodyLeavesEveryReaderAsAWholeReadDoes)
{
    juce::MemoryBlock early;
    {
        VekPresetChunkManager source (nullptr);
        for (int id = 0; id < kChunkParameterCount; ++id)
            source.GetProject().SetParameterValue (id, 0.002f * static_cast<float> (id % 457));
        // Cells go into patterns 0 and 1 of bank 0 only, which makes this the body that is
        // expected to be kept.
        SetStepVelocity (*source.GetPatternStore(), 0, 0, 3, 2, 100);
        SetStepChannelValue (*source.GetPatternStore(), kMotionChannel_ASSIGN_FIRST, 0, 1, 4, 12, 0, 0.5f);
        early = WriteChunk (source, preset);
    }
    struct Case
    {
        const char* what;
        const juce::MemoryBlock* body;
        bool compressed;
        bool kept;
    };
    // Bodies are kept for the whole process, so the store is emptied first; the exact counts at
    // the end rely on it.
    ReleaseSharedProjectBodies();
    for (const Case& c : { Case { "cells early, plain", &early, false, true },
                           Case { "cells in the last pattern, deflated", &compressed, true, false },
                           Case { "cells in the last pattern, plain", &plain, false, false } })
    {
        SCOPED_TRACE (c.what);
        const auto* stored = static_cast<const uint8_t*> (c.body->getData());
        VekPresetChunkManager whole (nullptr);
        {
            // ReadProjectChunk takes a plain body, so a deflated one is inflated first. The stream
            // below reads the block without copying it, so inflated has to outlive the stream.
            juce::MemoryBlock inflated;
            if (c.compressed)
                ASSERT_TRUE (InflateZlib (stored, c.body->getSize(), kPresetMaxBodyBytes, inflated));
            juce::MemoryInputStream in (c.compressed ? inflated : *c.body, false);
            ASSERT_TRUE (whole.ReadProjectChunk (&in, preset));
        }
        const int keptBefore = CountSharedProjectBodies();
        // Holding the first body keeps its address in use. If it were let go, a newly staged body
        // could land at the same address and pass for the kept one.
        std::shared_ptr<const SharedProjectBody> first;
        for (int reader = 0; reader < 2; ++reader)
        {
            const auto body = FindOrStageSharedProjectBody (stored, c.body->getSize(), c.compressed);
            ASSERT_NE (body, nullptr);
            if (reader == 0)
                first = body;
            else
                EXPECT_EQ (body == first, c.kept) << "the second reader gets the kept body";
            VekPresetChunkManager shared (nullptr);
            Dirty (shared);
            ASSERT_TRUE (shared.ReadSharedProjectChunk (*body, preset));
            EXPECT_EQ (std::memcmp (whole.GetPatternStore(), shared.GetPatternStore(), sizeof (PatternStore)), 0)
                << "the store, byte for byte";
            for (int id = 0; id < kChunkParameterCount; ++id)
                ASSERT_EQ (whole.GetProject().GetParameterValue (id), shared.GetProject().GetParameterValue (id)) << id;
            EXPECT_TRUE (WriteChunk (whole, preset) == WriteChunk (shared, preset)) << "the file saved next";
        }
        // Two lookups of a kept body add one entry, not two; a body that is not kept adds none.
        EXPECT_EQ (CountSharedProjectBodies(), keptBefore + (c.kept ? 1 : 0));
    }
    // A damaged body is refused, and nothing of it is kept.
    juce::MemoryBlock damaged (compressed.getData(), compressed.getSize() / 2);
    // Half of the deflated stream cannot be inflated to its end. The count stays at 1, which is
    // the early body from the first case.
    EXPECT_EQ (FindOrStageSharedProjectBody (static_cast<const uint8_t*> (damaged.getData()), damaged.getSize(), true), nullptr);
    EXPECT_EQ (CountSharedProjectBodies(), 1);
    // Releasing must also drop the shared parameter documents, which are counted apart from the
    // bodies.
    ReleaseSharedProjectBodies();
    EXPECT_EQ (CountSharedProjectBodies(), 0);
    EXPECT_EQ (CountSharedParameterDocuments(), 0);
}
