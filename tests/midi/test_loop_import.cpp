// Loop import through the stand-in decoder: slices as WAV files in the
// private temporary folder and steps of the pattern; without a decoder the
// import says so and writes nothing.

#include <gtest/gtest.h>

#include "midi/rex_importer.h"
#include "platform/system/system_folders.h"
#include "temp_folder.h"

#include <cstdlib>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace {

ScopedTempFolder* gFolder = nullptr;

class TempEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        gFolder = new ScopedTempFolder();
        gFolder->GetChildFile ("temp").createDirectory();
        gFolder->GetChildFile ("drop").createDirectory();
        setenv ("VEK_TEMP_DIR", gFolder->GetChildFile ("temp").getFullPathName().toRawUTF8(), 1);
    }
    void TearDown() override
    {
        RemoveTempFolder();
        delete gFolder;
    }
};
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment (new TempEnvironment());

constexpr int kQuarter = kLoopTicksPerQuarter;

// A stand-in loop description in the drop folder.
juce::File MakeLoop (const char* inName, int inChannels, int inQuarters, std::vector<int> inPositions, int inFrames = 100)
{
    juce::MemoryOutputStream out;
    out.write ("VLP1", 4);
    for (int v : { inChannels, (int) inPositions.size(), inQuarters * kQuarter, 4, 4, inFrames })
        out.writeInt (v);
    for (int p : inPositions)
        out.writeInt (p);
    const auto file = gFolder->GetChildFile ("drop").getChildFile (inName);
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

std::vector<int> Even (int inSlices, int inQuarters)
{
    std::vector<int> positions;
    for (int n = 0; n < inSlices; ++n)
        positions.push_back ((int) ((long long) n * inQuarters * kQuarter / inSlices));
    return positions;
}

struct Pattern
{
    Pattern() { InitRecallPattern (p); }
    RecallPattern p;
};

int Velocity (const RecallPattern& inPattern, int inTrack, int inStep) { return inPattern.mTracks[inTrack].mSteps[inStep].mVelocity; }

} // namespace

TEST (LoopImport, SlicesBecomeWavFilesInTheTemporaryFolderAndSteps)
{
    VekRexImporter importer (VEK_STAND_IN_LOOP_DECODER);
    ASSERT_EQ (importer.GetLoadStatus(), kRexImport_OK);

    // Two bars of 4/4 with 12 slices, one every two eighths... of a third.
    const auto loop = MakeLoop ("groove.rx2", 2, 8, Even (12, 8));
    juce::StringArray list;
    Pattern pattern;
    ASSERT_EQ (importer.RenderRexSlices (loop, list, pattern.p), kRexImport_OK);
    EXPECT_EQ (pattern.p.mResolution, 5);
    EXPECT_EQ (pattern.p.mLength, 32);
    ASSERT_EQ (list.size(), 96);
    const auto folder = VekRexImporter::GetSliceFolder();
    EXPECT_EQ (folder.getParentDirectory().getFullPathName(), juce::String (GetTempFolderPath()));
    EXPECT_FALSE (loop.getSiblingFile ("VEK_Temp").exists()) << "nothing is written beside the dropped file";
    for (int n = 0; n < 12; ++n)
    {
        const int step = (int) (n * 8.0 * 4.0 / 12.0 + 0.5);
        EXPECT_EQ (Velocity (pattern.p, n, step), 127) << n;
        const auto expected = folder.getChildFile ("groove_Slice_" + juce::String (n) + ".wav");
        EXPECT_EQ (list[6 * n], expected.getFullPathName());
        ASSERT_TRUE (expected.existsAsFile());
        EXPECT_EQ (expected.getSize(), 44 + 100 * 2 * 2);

        // The synthesised slice comes back as 16-bit samples.
        juce::MemoryBlock wav;
        expected.loadFileAsData (wav);
        const auto* bytes = static_cast<const uint8_t*> (wav.getData());
        const int16_t left = (int16_t) (bytes[44] | bytes[45] << 8);
        const int16_t right = (int16_t) (bytes[46] | bytes[47] << 8);
        EXPECT_EQ (left, (int16_t) ((n + 1) / 256.0 * 32767.0));
        EXPECT_EQ (right, (int16_t) (-(n + 1) / 256.0 * 32767.0));
    }
    for (int i = 0; i < 96; ++i)
        if (i % 6 != 0 || i / 6 >= 12)
            EXPECT_TRUE (list[i].isEmpty()) << i;
    // Slice 1 at 2/3 of a quarter: step 3 (2.67 rounded), a third of a step early.
    EXPECT_EQ (pattern.p.mTracks[1].mSteps[3].mShift, (int) ((8.0 / 3.0 - 3.0) * 255.0 + 128.0));
}

TEST (LoopImport, LayersLengthsAndLimitsAsTheLoopNeeds)
{
    VekRexImporter importer (VEK_STAND_IN_LOOP_DECODER);
    juce::StringArray list;
    Pattern pattern;

    // 40 slices: three rows of velocity layers on the 16 tracks.
    ASSERT_EQ (importer.RenderRexSlices (MakeLoop ("layers.rx2", 1, 16, Even (40, 16)), list, pattern.p), kRexImport_OK);
    const int spq = 4; // 16 quarters: code 5
    EXPECT_EQ (pattern.p.mResolution, 5);
    EXPECT_EQ (pattern.p.mLength, 64);
    auto stepOf = [&] (int n) { return (int) (n * 16.0 * spq / 40.0 + 0.5); };
    EXPECT_EQ (Velocity (pattern.p, 0, stepOf (0)), 1);
    EXPECT_EQ (Velocity (pattern.p, 1, stepOf (17)), 63);
    EXPECT_EQ (Velocity (pattern.p, 7, stepOf (39)), 127);
    EXPECT_TRUE (list[7].endsWith ("layers_Slice_17.wav"));
    EXPECT_EQ (VekRexImporter::GetSliceFolder().getChildFile ("layers_Slice_17.wav").getSize(), 44 + 100 * 2);

    // 17 quarter notes: three steps a quarter, 51 steps.
    ASSERT_EQ (importer.RenderRexSlices (MakeLoop ("seventeen.rx2", 2, 17, Even (4, 17)), list, pattern.p), kRexImport_OK);
    EXPECT_EQ (pattern.p.mResolution, 4);
    EXPECT_EQ (pattern.p.mLength, 51);

    // 80 quarter notes: one step a quarter, 64 steps; slices past step 63 are skipped.
    ASSERT_EQ (importer.RenderRexSlices (MakeLoop ("long.rx2", 2, 80, { 0, 70 * kQuarter }), list, pattern.p), kRexImport_TOO_LONG);
    EXPECT_EQ (pattern.p.mResolution, 1);
    EXPECT_EQ (pattern.p.mLength, 64);
    EXPECT_EQ (Velocity (pattern.p, 0, 0), 127);
    EXPECT_TRUE (list[6].isEmpty());
    EXPECT_FALSE (VekRexImporter::GetSliceFolder().getChildFile ("long_Slice_1.wav").exists());

    // 100 slices: the first 96 are used.
    ASSERT_EQ (importer.RenderRexSlices (MakeLoop ("many.rx2", 1, 16, Even (100, 16)), list, pattern.p), kRexImport_TOO_MANY_SLICES);
    EXPECT_TRUE (VekRexImporter::GetSliceFolder().getChildFile ("many_Slice_95.wav").existsAsFile());
    EXPECT_FALSE (VekRexImporter::GetSliceFolder().getChildFile ("many_Slice_96.wav").exists());

    // A slice exactly between two steps goes to the later one with shift 0.
    ASSERT_EQ (importer.RenderRexSlices (MakeLoop ("half.rx2", 1, 4, { kQuarter / 8 }), list, pattern.p), kRexImport_OK);
    EXPECT_EQ (Velocity (pattern.p, 0, 1), 127);
    EXPECT_EQ (pattern.p.mTracks[0].mSteps[1].mShift, 0);
}

TEST (LoopImport, FailuresAreReportedAndNothingIsListedUnwritten)
{
    juce::StringArray list;
    Pattern pattern;
    pattern.p.mTracks[3].mSteps[3].mVelocity = 55;

    // No decoder: said clearly, nothing written, the pattern kept.
    {
        VekRexImporter absent (gFolder->GetChildFile ("no-decoder.so").getFullPathName().toStdString());
        EXPECT_EQ (absent.GetLoadStatus(), kRexImport_NO_LIBRARY);
        EXPECT_EQ (absent.RenderRexSlices (MakeLoop ("x.rx2", 1, 4, { 0 }), list, pattern.p), kRexImport_NO_LIBRARY);
        EXPECT_TRUE (GetRexImportMessage (kRexImport_NO_LIBRARY).contains ("no loop decoder is installed"));
        EXPECT_EQ (Velocity (pattern.p, 3, 3), 55);
        EXPECT_TRUE (list.isEmpty());
        EXPECT_FALSE (VekRexImporter::GetSliceFolder().getChildFile ("x_Slice_0.wav").exists());
    }
    {
        VekRexImporter byDefault; // nothing installed in the resources folder
        EXPECT_EQ (byDefault.GetLoadStatus(), kRexImport_NO_LIBRARY);
    }

    VekRexImporter importer (VEK_STAND_IN_LOOP_DECODER);
    // Not a loop, an empty file, no file.
    const auto bogus = gFolder->GetChildFile ("drop").getChildFile ("bogus.rx2");
    bogus.replaceWithText ("RIFF but not a loop");
    EXPECT_EQ (importer.RenderRexSlices (bogus, list, pattern.p), kRexImport_FAILED);
    const auto empty = gFolder->GetChildFile ("drop").getChildFile ("empty.rx2");
    empty.create();
    EXPECT_EQ (importer.RenderRexSlices (empty, list, pattern.p), kRexImport_UNREADABLE);
    EXPECT_EQ (importer.RenderRexSlices (juce::File(), list, pattern.p), kRexImport_FAILED);
    EXPECT_EQ (Velocity (pattern.p, 3, 3), 55) << "a refused loop leaves the pattern";

    // The slice folder cannot be made: the import says so and lists nothing.
    const auto folder = VekRexImporter::GetSliceFolder();
    folder.deleteRecursively();
    folder.replaceWithText ("in the way");
    EXPECT_EQ (importer.RenderRexSlices (MakeLoop ("blocked.rx2", 2, 4, { 0, kQuarter }), list, pattern.p),
               kRexImport_SLICES_NOT_WRITTEN);
    EXPECT_EQ (Velocity (pattern.p, 0, 0), 127);
    for (const auto& entry : list)
        EXPECT_TRUE (entry.isEmpty());
    folder.deleteFile();
}

TEST (WavWriter, SixteenBitRiffOfThreeStereoFrames)
{
    const float left[3] = { 0.5f, 1.5f, -0.25f };
    const float right[3] = { -1.0f, 0.0f, 0.999f };
    const float* const channels[2] = { left, right };
    juce::MemoryOutputStream out;
    ASSERT_TRUE (WriteWavFile16 (out, 3, 2, 16, 44100, channels));
    ASSERT_EQ (out.getDataSize(), 56u);
    const auto* b = static_cast<const uint8_t*> (out.getData());
    auto u32 = [&] (int at) { return (uint32_t) (b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t) b[at + 3] << 24); };
    auto s16 = [&] (int at) { return (int16_t) (b[at] | b[at + 1] << 8); };
    EXPECT_EQ (std::memcmp (b, "RIFF", 4), 0);
    EXPECT_EQ (u32 (4), 48u);
    EXPECT_EQ (std::memcmp (b + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ (u32 (16), 16u);
    EXPECT_EQ (s16 (20), 1);
    EXPECT_EQ (s16 (22), 2);
    EXPECT_EQ (u32 (24), 44100u);
    EXPECT_EQ (u32 (28), 176400u);
    EXPECT_EQ (s16 (32), 4);
    EXPECT_EQ (s16 (34), 16);
    EXPECT_EQ (u32 (40), 12u);
    EXPECT_EQ (s16 (44), 16383);
    EXPECT_EQ (s16 (46), -32768);
    EXPECT_EQ (s16 (48), 32767);
    EXPECT_EQ (s16 (50), 0);
    EXPECT_EQ (s16 (52), (int16_t) (-0.25 * 32767.0));
    EXPECT_EQ (s16 (54), (int16_t) (0.999 * 32767.0));

    juce::MemoryOutputStream quad;
    ASSERT_TRUE (WriteWavFile16 (quad, 3, 4, 16, 44100, channels));
    EXPECT_EQ (quad.getDataSize(), 44u) << "other channel counts write no samples";
}
