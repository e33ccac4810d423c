#include <gtest/gtest.h>
#include "engine/program/sample_slot_bank.h"
#include "engine/program/program_records.h"
#include "core/module_type_registry.h"
#include "core/audio_file_fixture.h"
#include <filesystem>
#include <thread>

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace test;

struct Server
{
    uint32_t words[16] = {};
    Server (float start = 0.0f, float fadeIn = 0.0f, float fadeOut = 1.0f, float end = 1.0f, float gain = 0.5f, int reverse = 0)
    {
        SetRecordInt (words, kSampleServerField_REVERSE, reverse);
        SetRecordFloat (words, kSampleServerField_START, start);
        SetRecordFloat (words, kSampleServerField_FADE_IN_END, fadeIn);
        SetRecordFloat (words, kSampleServerField_FADE_OUT_START, fadeOut);
        SetRecordFloat (words, kSampleServerField_END, end);
        SetRecordFloat (words, kSampleServerField_GAIN, gain);
    }
};

class SampleSlotBankTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("vek_bank_" + std::to_string (getpid()));
        std::filesystem::create_directories (folder);
        std::vector<float> ramp;
        for (int i = 0; i < 1000; ++i)
            ramp.push_back (float (i) / 1000.0f);
        WavSpec s;
        s.tag = 3;
        s.bytes = 4;
        path = (folder / "ramp.wav").string();
        WriteBytes (path, MakeWav (s, ramp));
        bank.Init (&rate, 2);
    }
    void TearDown() override
    {
        bank.Shutdown();
        std::filesystem::remove_all (folder);
    }
    void Assign (int i0, int i1, int i2, int i3, const Server& server)
    {
        bank.AssignSample (i0, i1, i2, i3, OpenCountedFile (path.c_str(), "rb"), "ramp", server.words, nullptr);
        for (int i = 0; i < 5000 && bank.GetLoader()->GetSample (SampleSlotIndex (i0, i1, i2, i3)) == nullptr; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_NE (bank.GetLoader()->GetSample (SampleSlotIndex (i0, i1, i2, i3)), nullptr);
    }

    std::atomic<float> rate { 44100.0f };
    SampleSlotBank bank;
    std::filesystem::path folder;
    std::string path;
    Server plain;
    int playerTags[16] = {};
};

TEST_F (SampleSlotBankTest, VelocityChoosesServersAndCrossfadesPerPlayer)
{
    for (int j = 0; j < 4; ++j)
        Assign (2, j, 0, 0, plain);
    Assign (5, 0, 0, 0, plain);
    Assign (5, 1, 0, 0, plain);
    Assign (5, 2, 0, 0, plain);
    Assign (7, 0, 0, 0, plain);
    Assign (7, 1, 0, 0, plain);
    const int a = bank.RegisterPlayer (&playerTags[0], 5);
    const int b = bank.RegisterPlayer (&playerTags[1], 5);
    EXPECT_EQ (bank.RegisterPlayer (&playerTags[0], 5), a);
    struct Case { int player_instrument, mode, velocity, first, second; float crossfade; };
    const Case cases[] = {
        { 5, 0, 64, 1, -1, 0.25f }, { 7, 0, 80, 0, 1, 0.875f }, { 2, 4, 127, 3, -1, 0.0f }, { 5, 0, 127, 2, -1, 0.234375f },
        { 5, 1, 10, kSampleServerAll, -1, 0.0f }, { 5, 3, 10, 0, -1, 0.0f }, { 5, 9, 10, -1, -1, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.player_instrument) + " mode " + std::to_string (c.mode) + " velocity " + std::to_string (c.velocity));
        const int p = bank.RegisterPlayer (&playerTags[2 + c.player_instrument], c.player_instrument);
        bank.SelectZones (p, c.mode, c.velocity, 0, 0);
        EXPECT_EQ (bank.GetFirstServer (p), c.first);
        EXPECT_EQ (bank.GetSecondServer (p), c.second);
        EXPECT_FLOAT_EQ (bank.GetCrossfade (p), c.crossfade);
        bank.UnregisterPlayer (&playerTags[2 + c.player_instrument]);
    }
    // A second note of the instrument keeps the first note's choice intact.
    bank.SelectZones (a, 0, 127, 0, 0);
    bank.SelectZones (b, 0, 0, 0, 0);
    EXPECT_EQ (bank.GetFirstServer (a), 2);
    EXPECT_EQ (bank.GetFirstServer (b), 0);
    // Rows and columns outside the tables are clamped, never indexed.
    bank.SelectZones (a, 0, 64, 200, -7);
    EXPECT_EQ (bank.GetFirstServer (a), -1);
    // Resetting instrument 3 leaves instrument 5 alone.
    bank.Reset (3);
    bank.SelectZones (b, 0, 64, 0, 0);
    EXPECT_EQ (bank.GetFirstServer (b), 1);
}

TEST_F (SampleSlotBankTest, RenderPlaysTheWindowWithHistoryAndFiniteOverlappingFades)
{
    const Server window (0.1f, 0.1f, 0.9f, 0.9f, 0.5f);
    Assign (0, 0, 0, 0, window);
    const int p = bank.RegisterPlayer (&playerTags[0], 0);
    bank.SelectZones (p, 3, 100, 0, 0);
    const float* l = nullptr;
    const float* r = nullptr;
    bool silent = true;
    bank.BeginBlock();
    bank.RenderPlayerSource (p, 32.0f, true, &l, &r, &silent);
    EXPECT_FALSE (silent);
    EXPECT_EQ (l[kSampleBankHistoryFrames], 0.1f);   // frame 100 at gain 2 x 0.5
    EXPECT_EQ (l[kSampleBankHistoryFrames - 1], 0.0f);   // before the window
    EXPECT_NEAR (l[kSampleBankHistoryFrames + 10], 0.11f, 1e-6f);
    EXPECT_EQ (bank.GetPlayPosition (p), 132.0f);
    int blocks = 0;
    while (! silent && blocks < 100)
    {
        bank.RenderPlayerSource (p, 32.0f, false, &l, &r, &silent);
        ++blocks;
    }
    EXPECT_EQ (bank.GetPlayPosition (p), 900.0f);

    // Fade-out starting before the fade-in ends: every frame finite and within the sample's range.
    const Server overlap (0.0f, 0.8f, 0.2f, 1.0f, 0.5f);
    Assign (1, 0, 0, 0, overlap);
    const int q = bank.RegisterPlayer (&playerTags[1], 1);
    bank.SelectZones (q, 3, 100, 0, 0);
    silent = false;
    for (int i = 0; i < 40 && ! silent; ++i)
    {
        bank.RenderPlayerSource (q, 32.0f, i == 0, &l, &r, &silent);
        for (int f = 0; f < kSampleBankRenderFrames; ++f)
        {
            ASSERT_TRUE (std::isfinite (l[f]));
            ASSERT_LE (std::abs (l[f]), 1.0f);
        }
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
