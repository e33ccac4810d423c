// A program keeps its image in a mapping whose parted sample records (the
// ones no connection can name) stay out of memory until prepared. Held
// against a program whose reset wrote a plain image: every record reads the
// same once prepared, before or after the reset, and a part never prepared
// takes no page.

#include <gtest/gtest.h>

#include "core/block_map.h"
#include "core/kernel_globals.h"
#include "engine/program/program.h"
#include "support/resident_pages.h"

#include <cstring>
#include <memory>

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr int kProgramIndex = 5;

struct Programs
{
    std::unique_ptr<KernelGlobals> globals { new KernelGlobals() };
    std::unique_ptr<ProgramImage> plainImage { new ProgramImage() };
    std::unique_ptr<VekProgram> plain { new VekProgram (globals.get()) };
    std::unique_ptr<VekProgram> parted { new VekProgram (globals.get()) };

    Programs()
    {
        BuildProgramImageLayout (*plainImage);
        plain->SetProgramIndex (kProgramIndex);
        plain->SetProgramImage (plainImage.get());
        parted->SetProgramIndex (kProgramIndex);
        parted->SetProgramImage (&parted->GetImage());
    }

    const uint8_t* PlainRecord (int inBlock) { return GetProgramImageRecord (*plainImage, inBlock); }
    const uint8_t* PartedRecord (int inBlock) { return parted->GetModuleRecord (inBlock); }
    bool SameRecord (int inBlock)
    {
        return std::memcmp (PlainRecord (inBlock), PartedRecord (inBlock),
                            static_cast<size_t> (GetModuleBlockRecordSize (inBlock))) == 0;
    }
    // The whole pages that hold parted records only.
    size_t PartedPagesResident()
    {
        const size_t page = ReservedRegion::GetPageBytes();
        const uintptr_t base = reinterpret_cast<uintptr_t> (&parted->GetImage());
        const uintptr_t from = (base + GetModuleBlockRecordOffset (kFirstPartedRecordBlock) + page - 1) / page * page;
        const uintptr_t to = (base + GetModuleBlockRecordOffset (kLastPartedRecordBlock + 1)) / page * page;
        return to > from ? test::ResidentBytes (reinterpret_cast<const void*> (from), to - from) : 0;
    }
};

TEST (ProgramRecordParts, PartsStayOutOfMemoryUntilPreparedAndReadAsThePlainReset)
{
    Programs p;
    ASSERT_GT (GetModuleBlockRecordSize (kFirstSampleBlock), 0) << "the module table gives the record sizes";
    p.plain->ResetSampleRecords();
    p.parted->ResetSampleRecords();
    EXPECT_EQ (p.PartedPagesResident(), 0u);
    for (int block = 0; block <= kLastProgramBlock; ++block)
        EXPECT_EQ (p.parted->IsRecordPrepared (block), block < kFirstPartedRecordBlock || block > kLastPartedRecordBlock)
            << block;
    // Everything outside the parts is there at once, as the plain reset left it.
    for (int block = 0; block < kFirstPartedRecordBlock; ++block)
        EXPECT_TRUE (p.SameRecord (block)) << block;
    for (int block = kLastPartedRecordBlock + 1; block <= kLastProgramBlock; ++block)
        EXPECT_TRUE (p.SameRecord (block)) << block;

    // One record: its part (a page, and the one its last record reaches into).
    const int block = kFirstSampleBlock + 500;
    p.parted->PrepareRecord (block);
    EXPECT_TRUE (p.parted->IsRecordPrepared (block));
    EXPECT_TRUE (p.SameRecord (block));
    EXPECT_GT (p.PartedPagesResident(), 0u);
    EXPECT_LE (p.PartedPagesResident(), 2 * ReservedRegion::GetPageBytes());
    const int part = p.parted->GetRecordPart (block);
    for (int other = kFirstPartedRecordBlock; other <= kLastPartedRecordBlock; ++other)
        EXPECT_EQ (p.parted->IsRecordPrepared (other), p.parted->GetRecordPart (other) == part) << other;

    // Every part, the last two in place: the image reads as the plain one.
    for (int other = kFirstPartedRecordBlock; other <= kLastPartedRecordBlock; ++other)
        if (other < kLastPartedRecordBlock - 100)
            p.parted->PrepareRecord (other);
        else
            p.parted->PrepareRecordInPlace (other);
    for (int other = 0; other <= kLastProgramBlock; ++other)
        EXPECT_TRUE (p.SameRecord (other)) << other;

    // A later reset writes the prepared parts again, as the plain one does.
    std::memset (p.parted->GetModuleRecord (block), 0x5A, 72);
    std::memset (GetProgramImageRecord (*p.plainImage, block), 0x5A, 72);
    p.plain->ResetSampleRecords();
    p.parted->ResetSampleRecords();
    EXPECT_TRUE (p.SameRecord (block));
}

TEST (ProgramRecordParts, APartPreparedBeforeTheResetReadsZerosThenTheDefaults)
{
    Programs p;
    const int block = kFirstSampleBlock + 200;
    p.parted->PrepareRecord (block);
    const uint8_t* const record = p.PartedRecord (block);
    for (int i = 0; i < GetModuleBlockRecordSize (block); ++i)
        ASSERT_EQ (record[i], 0) << i; // a cleared image, as before any reset
    p.plain->ResetSampleRecords();
    p.parted->ResetSampleRecords();
    EXPECT_TRUE (p.SameRecord (block));
    // A part prepared after the reset gets the same defaults.
    p.parted->PrepareRecord (kFirstSampleBlock + 900);
    EXPECT_TRUE (p.SameRecord (kFirstSampleBlock + 900));
}

TEST (ProgramRecordParts, ABaseProgramsPartsReadZeros)
{
    std::unique_ptr<KernelGlobals> globals (new KernelGlobals());
    Program program (globals.get());
    const int block = kFirstSampleBlock + 700;
    EXPECT_FALSE (program.IsRecordPrepared (block));
    program.PrepareRecord (block);
    EXPECT_TRUE (program.IsRecordPrepared (block));
    const uint8_t* const record = program.GetModuleRecord (block);
    for (int i = 0; i < GetModuleBlockRecordSize (block); ++i)
        EXPECT_EQ (record[i], 0) << i;
    EXPECT_EQ (program.GetRecordPart (kFirstSampleBlock), -1);
    EXPECT_EQ (program.GetRecordPart (kFirstSampleZoneBlock), -1);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
