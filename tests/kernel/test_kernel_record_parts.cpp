// A program's parted sample records become resident on the posting thread:
// every message that writes one, and every zone record that names one,
// prepares it before it is queued, so the rendering thread that applies the
// messages and plays the zone takes no page fault. Records no post reached
// read as the reset left them.

#include <gtest/gtest.h>

#include "engine/program/program.h"
#include "playing_load_fixture.h"

#include <cstring>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kZoneLayerByte = 24 + 44;

std::vector<uint8_t> ZoneNaming (std::initializer_list<int16_t> inSamples)
{
    std::vector<uint8_t> zone (static_cast<size_t> (GetModuleRecordSize (kModuleTypeId_SAMPLE_ZONE)), 0);
    const uint8_t ranges[4] = { 0, 127, 0, 127 };
    std::memcpy (zone.data() + 24, ranges, sizeof (ranges));
    std::memset (zone.data() + kZoneLayerByte, 0xFF, 72);
    int layer = 0;
    for (const int16_t sample : inSamples)
        std::memcpy (zone.data() + kZoneLayerByte + 2 * layer++, &sample, 2);
    return zone;
}

TEST (KernelRecordParts, PostsPrepareTheRecordsTheyWriteAndTheSamplesAZoneNames)
{
    auto kernel = std::make_unique<MixKernel>();
    ASSERT_TRUE (kernel->IsValid());
    kernel->Init();
    kernel->Reset();
    kernel->SetParameterReader (&kernel->parameters);
    CountedBlocks run;
    RenderCountedBlocks (*kernel, 100, run); // settled: what the first blocks touch is in
    const int prog = kTrackB + 1;
    Program* const program = kernel->GetProgram (kTrackB);
    ASSERT_NE (program, nullptr);
    auto prepared = [&] (int inSample) { return program->IsRecordPrepared (kFirstSampleBlock + inSample); };
    ASSERT_FALSE (prepared (130));
    ASSERT_FALSE (prepared (500));

    AudioKernelProxy& proxy = kernel->GetProxy();
    const std::vector<uint8_t> zone = ZoneNaming ({ 500, 130, 900 });
    ASSERT_TRUE (proxy.PostModuleRecord (prog, kModuleLevel_PROGRAM, kModuleTypeId_SAMPLE_ZONE, 3, zone.data(),
                                         static_cast<int> (zone.size()), false));
    std::vector<uint8_t> sample (static_cast<size_t> (GetModuleRecordSize (kModuleTypeId_SAMPLE)), 0);
    sample[24 + 8] = 7;
    ASSERT_TRUE (proxy.PostModuleRecord (prog, kModuleLevel_PROGRAM, kModuleTypeId_SAMPLE, 200, sample.data(),
                                         static_cast<int> (sample.size()), false));
    const int32_t ids[4] = { 10, 0, 0, 0 }, values[4] = { 123, 0, 0, 0 };
    ASSERT_TRUE (proxy.PostModuleFieldValues (prog, kFirstSampleBlock + 100, ids, values));
    // A raw copy of a zone's record part: the samples it names too.
    KernelMessage raw;
    raw.Clear();
    const std::vector<uint8_t> rawZone = ZoneNaming ({ 640 });
    raw.words[0] = static_cast<int32_t> (rawZone.size()) + 8;
    raw.words[1] = static_cast<int32_t> (MakeKernelMessageHeader (kKernelMessageType_COPY_MODULE_RECORD, prog,
                                                                  kModuleLevel_PROGRAM, kModuleTypeId_SAMPLE_ZONE));
    raw.words[2] = static_cast<int32_t> (4u | static_cast<uint32_t> (rawZone.size() / 2 + 4) << 8 | 1u << 16);
    std::memcpy (&raw.words[3], rawZone.data(), rawZone.size());
    ASSERT_TRUE (proxy.PostToKernelRaw (raw));

    // Before the kernel has seen any of them.
    for (const int named : { 500, 130, 900, 200, 100, 640 })
        EXPECT_TRUE (prepared (named)) << named;
    EXPECT_FALSE (prepared (300));

    run.Clear();
    RenderCountedBlocks (*kernel, 4, run);
    EXPECT_EQ (run.faults, 0);
    EXPECT_EQ (run.allocations, 0);
    const uint8_t* const written = static_cast<const uint8_t*> (kernel->GetModuleRecord (prog, kFirstSampleBlock + 200));
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written[24 + 8], 7);

    // What the program's reset left, as a plain image holds it.
    auto plainImage = std::make_unique<ProgramImage>();
    BuildProgramImageLayout (*plainImage);
    VekProgram plain (kernel->GetGlobals());
    plain.SetProgramIndex (kTrackB);
    plain.SetProgramImage (plainImage.get());
    plain.ResetSampleRecords();
    const int size = GetModuleBlockRecordSize (kFirstSampleBlock);
    for (const int unwritten : { 500, 130, 900, 640, 300, 1023 })
        EXPECT_EQ (std::memcmp (kernel->GetModuleRecord (prog, kFirstSampleBlock + unwritten),
                                GetProgramImageRecord (*plainImage, kFirstSampleBlock + unwritten), static_cast<size_t> (size)),
                   0)
            << unwritten;
    EXPECT_TRUE (prepared (300)); // looked up: prepared where it was
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
