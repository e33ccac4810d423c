// The byte parser frames each ring record by its kind's length rule, queues
// its words as one committed event, and drops a bad record without touching
// the records after it. The event ring stages, commits and rolls back.

#include "recording_kernel.h"

#include <gtest/gtest.h>

#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

class KernelParser : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sKernel = MakeRecordingKernel().release(); }
    static void TearDownTestSuite() { delete sKernel; sKernel = nullptr; }

    void SetUp() override
    {
        ASSERT_NE (sKernel, nullptr);
        kernel = sKernel;
        kernel->GetEventRing().Reset();
        kernel->ResetParser();
        kernel->calls.clear();
        kernel->consumeMidi = false;
    }

    std::vector<uint32_t> Committed() const
    {
        KernelEventRing& ring = kernel->GetEventRing();
        std::vector<uint32_t> words (static_cast<size_t> (ring.GetCommittedCount()));
        ring.Read (words.data(), ring.GetCommittedCount(), true);
        return words;
    }

    static RecordingKernel* sKernel;
    RecordingKernel* kernel = nullptr;
};

RecordingKernel* KernelParser::sKernel = nullptr;

constexpr uint32_t H (int inType, int inA1, int inA2, int inA3)
{
    return MakeKernelMessageHeader (inType, inA1, inA2, inA3);
}

struct RecordCase
{
    const char* what;
    KernelMessage record;
    int result;
    std::vector<uint32_t> queued; // the event words it leaves in the ring
    int32_t panicSub;             // parser panic expected, 0 none
};

TEST_F (KernelParser, FramesEachRecordByItsKind)
{
    const uint32_t one = FloatBitsOf (1.0f);
    const std::vector<RecordCase> cases = {
        { "short kernel command", MakeShortRecord (83, 5, 6, 7), 1, { H (83, 5, 6, 7) }, 0 },
        { "set parameter", MakeRecord ({ H (140, 0x34, 0x12, 5), one }, 8), 1, { H (140, 0x34, 0x12, 5), one }, 0 },
        { "connection amount, half a word", MakeRecord ({ H (141, 1, 0, 3), 0x1234 }, 6), 1,
          { H (141, 1, 0, 3), 0x1234 }, 0 },
        { "add connection", MakeRecord ({ H (143, 1, 0, 2), 1, 2, 3, 4 }, 20), 1, { H (143, 1, 0, 2), 1, 2, 3, 4 }, 0 },
        { "record part without bytes", MakeRecord ({ H (199, 0, 2, 64), 0x00010400 }, 8), 1,
          { H (199, 0, 2, 64), 0x00010400 }, 0 },
        { "record part, ten bytes", MakeRecord ({ H (199, 0, 2, 64), 0x00010900, 0x11111111, 0x22222222, 0x3333 }, 18),
          1, { H (199, 0, 2, 64), 0x00010900, 0x11111111, 0x22222222, 0x3333 }, 0 },
        { "two field values", MakeRecord ({ H (212, 1, 47, 2), 0x0706, 10, 20 }, 16), 1,
          { H (212, 1, 47, 2), 0x0706, 10, 20 }, 0 },
        { "sample instrument value, odd length",
          MakeRecord ({ H (222, 0, 13, 0), 0x00041152, 0x44332211, 0x55 }, 13), 1,
          { H (222, 0, 13, 0), 0x00041152, 0x44332211, 0x55 }, 0 },
        { "channel pressure", MakeShortRecord (18, 0xD1, 64, 0), 1, { H (18, 0xD1, 64, 0) }, 0 },
        { "note on goes to the router", MakeShortRecord (18, 0x90, 60, 100), 1, {}, 0 },
        { "unlisted long kind", MakeRecord ({ H (0x85, 0, 0, 0), 7 }, 8), -2, {}, kKernelPanicSub_PARSER_MALFORMED_KIND },
        { "word 0 beyond the kind's length", MakeRecord ({ H (140, 1, 0, 0), one, 9 }, 12), -2, {},
          kKernelPanicSub_PARSER_UNFRAMED },
        { "word 0 short of the kind's length", MakeRecord ({ H (143, 1, 0, 2), 1 }, 8), -2, {},
          kKernelPanicSub_PARSER_UNFRAMED },
        { "length field past the record", MakeRecord ({ H (211, 17, 200, 0), 1, 2 }, 12), -2, {},
          kKernelPanicSub_PARSER_UNFRAMED },
        { "record part length below its header", MakeRecord ({ H (199, 0, 2, 64), 0x00010100 }, 2), -2, {},
          kKernelPanicSub_PARSER_UNFRAMED },
        { "a kind only the kernel queues", MakeShortRecord (51, 0x11, 60, 100), -2, {},
          kKernelPanicSub_PARSER_RESERVED_KIND },
    };

    for (const RecordCase& c : cases)
    {
        SetUp();
        const uint64_t panics = GetKernelPanicCount();
        EXPECT_EQ (kernel->ParseRingMessage (c.record), c.result) << c.what;
        EXPECT_EQ (Committed(), c.queued) << c.what;
        EXPECT_EQ (kernel->GetEventRing().GetStagedCount(), 0) << c.what;
        if (c.panicSub != 0)
            EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_PARSER, c.panicSub)) << c.what;
        else
            EXPECT_EQ (GetKernelPanicCount(), panics) << c.what;
    }
}

TEST_F (KernelParser, MalformedRecordsNeverSwallowTheRecordsAfterThem)
{
    const uint32_t one = FloatBitsOf (1.0f);
    const std::vector<KernelMessage> stream = {
        MakeShortRecord (83, 1, 0, 0),
        MakeRecord ({ H (211, 17, 200, 0), 1, 2 }, 12), // says 200 bytes, holds 12
        MakeRecord ({ H (140, 7, 0, 0), one }, 8),
        MakeRecord ({ H (0x85, 0, 0, 0), 7 }, 8),
        MakeRecord ({ H (140, 8, 0, 0) }, 4),           // word 0 cuts the payload off
        MakeShortRecord (83, 2, 0, 0),
    };
    for (const KernelMessage& record : stream)
        kernel->ParseRingMessage (record);

    EXPECT_EQ (Committed(), (std::vector<uint32_t> { H (83, 1, 0, 0), H (140, 7, 0, 0), one, H (83, 2, 0, 0) }));
}

TEST_F (KernelParser, BytesFedDirectlyAreDroppedWhenTruncatedOrOversize)
{
    // A set-parameter message cut after two payload bytes.
    const int32_t truncated[] = { static_cast<int32_t> (H (140, 1, 0, 0)), 0x3F80 };
    uint64_t panics = GetKernelPanicCount();
    EXPECT_EQ (kernel->ParseMessageBytes (truncated, 6), kKernelParse_TRUNCATED);
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_PARSER, kKernelPanicSub_PARSER_TRUNCATED));
    EXPECT_TRUE (Committed().empty());

    // A long command claiming 2000 bytes: more than 255 payload words.
    std::vector<int32_t> oversize (500, 0x01010101);
    oversize[0] = static_cast<int32_t> (H (211, 17, 2000 & 0xFF, 2000 >> 8));
    panics = GetKernelPanicCount();
    EXPECT_EQ (kernel->ParseMessageBytes (oversize.data(), 2000), kKernelParse_OVERSIZE);
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_PARSER, kKernelPanicSub_PARSER_OVERSIZE));
    EXPECT_TRUE (Committed().empty());

    // The parser starts clean on the next message.
    const int32_t good[] = { static_cast<int32_t> (H (83, 9, 0, 0)) };
    EXPECT_EQ (kernel->ParseMessageBytes (good, 4), kKernelParse_DONE);
    EXPECT_EQ (Committed(), (std::vector<uint32_t> { H (83, 9, 0, 0) }));

    // Two messages back to back in one feed are both taken.
    const int32_t two[] = { static_cast<int32_t> (H (83, 1, 0, 0)), static_cast<int32_t> (H (83, 2, 0, 0)) };
    kernel->GetEventRing().Reset();
    EXPECT_EQ (kernel->ParseMessageBytes (two, 8), kKernelParse_DONE);
    EXPECT_EQ (Committed().size(), 2u);
}

TEST_F (KernelParser, MidiIsOfferedToTheProductKernelFirst)
{
    kernel->consumeMidi = true;
    EXPECT_EQ (kernel->ParseRingMessage (MakeShortRecord (91, 0xD2, 5, 0)), kKernelParse_DONE);
    EXPECT_TRUE (Committed().empty());
    const HookCall* call = kernel->Find ("HandleMidiInput");
    ASSERT_NE (call, nullptr);
    EXPECT_EQ (call->a, 0xD2);
    EXPECT_EQ (call->b, 5);
    EXPECT_EQ (call->d, 91);

    // Not a MIDI kind: never offered.
    kernel->calls.clear();
    kernel->ParseRingMessage (MakeShortRecord (83, 0xD2, 5, 0));
    EXPECT_EQ (kernel->Count ("HandleMidiInput"), 0);
}

TEST_F (KernelParser, AFullEventRingRefusesTheWholeMessageAndRollsBack)
{
    KernelEventRing& ring = kernel->GetEventRing();
    std::vector<uint32_t> filler (KernelEventRing::kCapacity - 1, 5u);
    ASSERT_TRUE (ring.Write (filler.data(), static_cast<int> (filler.size())));
    ring.Commit();
    ASSERT_EQ (ring.GetFreeCount(), 1);

    const uint64_t panics = GetKernelPanicCount();
    EXPECT_EQ (kernel->ParseRingMessage (MakeRecord ({ H (140, 1, 0, 0), 0 }, 8)), kKernelParse_RING_FULL);
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_PARSER, kKernelPanicSub_PARSER_RING_FULL));
    EXPECT_EQ (ring.GetFreeCount(), 1);
    EXPECT_EQ (ring.GetStagedCount(), 0);

    // One word still fits a short message; after that the ring is full.
    EXPECT_EQ (kernel->ParseRingMessage (MakeShortRecord (83, 1, 0, 0)), kKernelParse_DONE);
    EXPECT_EQ (kernel->ParseRingMessage (MakeShortRecord (83, 2, 0, 0)), kKernelParse_RING_FULL);
    EXPECT_EQ (ring.GetFreeCount(), 0);
    EXPECT_EQ (ring.GetCommittedCount(), KernelEventRing::kCapacity);
}

TEST (KernelEventRing, StagesCommitsAndRollsBack)
{
    auto ring = std::make_unique<KernelEventRing>();
    EXPECT_EQ (ring->GetFreeCount(), 8191);

    ASSERT_TRUE (ring->PushWord (1));
    ASSERT_TRUE (ring->PushWord (2));
    uint32_t word = 0;
    EXPECT_FALSE (ring->PopWord (&word)); // staged words are not readable
    ring->RollBack();
    EXPECT_EQ (ring->GetFreeCount(), 8191);
    EXPECT_EQ (ring->GetStagedCount(), 0);

    const uint32_t event[] = { 10, 11, 12 };
    ASSERT_TRUE (ring->Write (event, 3));
    ring->Commit();
    ASSERT_TRUE (ring->PushWord (99));
    ring->RollBack(); // takes only what was staged after the commit
    EXPECT_EQ (ring->GetCommittedCount(), 3);

    uint32_t read[3] = {};
    ASSERT_TRUE (ring->Read (read, 3, true));
    EXPECT_EQ (ring->GetCommittedCount(), 3); // a peek takes nothing
    EXPECT_FALSE (ring->Read (read, 4, false));
    ASSERT_TRUE (ring->Read (read, 3, false));
    EXPECT_EQ (read[2], 12u);
    EXPECT_EQ (ring->GetFreeCount(), 8191);
}

TEST (KernelEventRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit)
{
    auto ring = std::make_unique<KernelEventRing>();
    std::vector<uint32_t> words (5000);
    uint32_t next = 0, expected = 0;
    for (int round = 0; round < 5; ++round)
    {
        for (uint32_t& w : words)
            w = next++;
        ASSERT_TRUE (ring->Write (words.data(), 5000));
        ring->Commit();
        std::vector<uint32_t> out (5000);
        ASSERT_TRUE (ring->Read (out.data(), 5000, false));
        for (uint32_t w : out)
            ASSERT_EQ (w, expected++);
    }

    std::vector<uint32_t> full (8191, 1u);
    ASSERT_TRUE (ring->Write (full.data(), 8191));
    EXPECT_FALSE (ring->PushWord (2));
    ring->RollBack();
    EXPECT_FALSE (ring->Write (full.data(), 8192));
    EXPECT_EQ (ring->GetFreeCount(), 8191);
}

TEST (TrackNoteRing, AFullRingHandsBackItsOldestWord)
{
    TrackNoteRing ring;
    ring.Reset (3);
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < 32; ++i)
        ASSERT_TRUE (ring.Push (i, &dropped));
    EXPECT_FALSE (ring.Push (32, &dropped));
    EXPECT_EQ (dropped, 0u);
    uint32_t word = 0;
    ASSERT_TRUE (ring.Pop (&word));
    EXPECT_EQ (word, 1u);
    EXPECT_EQ (ring.mCount, 31);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
