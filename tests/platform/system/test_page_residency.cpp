#include "platform/system/page_residency.h"
#include "kernel/parameter_ids.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>

using namespace CORVANE_ZELKO_NUVO;

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::uint64_t kFirstPage = 1000;

const void* PageAddress (std::uint64_t inPage, std::size_t inOffset = 0)
{
    return reinterpret_cast<const void*> (inPage * kPage + inOffset);
}

} // namespace

// Each entry state the table can report, on one page inside a range of four.
TEST (PageDataProbe, OnlyPagesNeitherPresentNorSwappedReadAsUntouched)
{
    struct Case
    {
        const char* what;
        std::uint64_t entry;
        bool mayHoldData;
    };
    const Case cases[] = {
        {"never touched", 0, false},
        {"given back, frame number bits left", 0x12345, false},
        {"resident", PagemapSource::kPresentBit, true},
        {"resident, exclusive and soft-dirty flags", PagemapSource::kPresentBit | (std::uint64_t {1} << 56) | (std::uint64_t {1} << 55), true},
        {"swapped out", PagemapSource::kSwappedBit | 0x42, true},
        {"present and swapped bits both", PagemapSource::kPresentBit | PagemapSource::kSwappedBit, true},
    };
    for (const auto& c : cases)
    {
        ScriptedPagemapSource source;
        source.SetEntry (kFirstPage + 2, c.entry);
        const PageDataProbe probe (source, kPage);
        EXPECT_EQ (probe.MayHoldData (PageAddress (kFirstPage), 4 * kPage), c.mayHoldData) << c.what;
        EXPECT_EQ (probe.MayHoldData (PageAddress (kFirstPage + 2, 4095), 1), c.mayHoldData) << c.what << ", last byte";
        EXPECT_FALSE (probe.MayHoldData (PageAddress (kFirstPage), 2 * kPage)) << c.what << ", pages before";
        EXPECT_FALSE (probe.MayHoldData (PageAddress (kFirstPage + 3), kPage)) << c.what << ", page after";
    }
}

// A range that only grazes a page asks about that page too; a table that
// cannot be read answers "may" for everything past what it gave.
TEST (PageDataProbe, PartialPagesCountAndAnUnreadableTableAnswersMay)
{
    ScriptedPagemapSource source;
    source.SetEntry (kFirstPage, PagemapSource::kPresentBit);
    source.SetEntry (kFirstPage + 700, PagemapSource::kPresentBit);
    const PageDataProbe probe (source, kPage);
    EXPECT_TRUE (probe.MayHoldData (PageAddress (kFirstPage, 4095), 2));
    EXPECT_FALSE (probe.MayHoldData (PageAddress (kFirstPage + 1), 600 * kPage)) << "more pages than one read";
    EXPECT_TRUE (probe.MayHoldData (PageAddress (kFirstPage + 1), 700 * kPage)) << "last page of a long range";
    EXPECT_FALSE (probe.MayHoldData (PageAddress (kFirstPage), 0));

    source.FailFromPage (kFirstPage + 300);
    EXPECT_FALSE (probe.MayHoldData (PageAddress (kFirstPage + 1), 200 * kPage));
    EXPECT_TRUE (probe.MayHoldData (PageAddress (kFirstPage + 1), 400 * kPage)) << "short read";
}

// The system's table over a fresh mapping: untouched, then written, then given back.
TEST (PageDataProbe, SystemTableFollowsWritesAndGiveBacks)
{
    const PageDataProbe& probe = GetSystemPageDataProbe();
    const std::size_t page = probe.GetPageBytes();
    void* const block = mmap (nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE (block, MAP_FAILED);
    auto* const bytes = static_cast<unsigned char*> (block);
    if (probe.MayHoldData (block, 4 * page))
    {
        munmap (block, 4 * page);
        GTEST_SKIP() << "the page table cannot be read here: every page answers \"may\"";
    }
    bytes[2 * page + 17] = 1;
    EXPECT_TRUE (probe.MayHoldData (block, 4 * page));
    EXPECT_TRUE (probe.MayHoldData (bytes + 2 * page, 1));
    EXPECT_FALSE (probe.MayHoldData (block, 2 * page));
    EXPECT_FALSE (probe.MayHoldData (bytes + 3 * page, page));
    ASSERT_EQ (madvise (bytes + 2 * page, page, MADV_DONTNEED), 0);
    EXPECT_FALSE (probe.MayHoldData (block, 4 * page)) << "given back: reads as zeros again";
    EXPECT_EQ (bytes[2 * page + 17], 0);
    munmap (block, 4 * page);
}
