// The delay-line building blocks: four-lane element lengths, steps and the
// allpass growth, the chorus line's reads, the plate's decay table, the
// behaviour without memory and the sliced clear.

#include "engine/modules/dsp/delay_networks.h"
#include "core/delay_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace CORVANE_ZELKO_NUVO
{
namespace
{

class DelayNetworks : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sPool = new DelayBlockPool();
        sPool->Prepare(kDelayPoolBlockCount); // every run resident, as the runs below are about
    }
    static void TearDownTestSuite()
    {
        delete sPool;
        sPool = nullptr;
    }
    static DelayBlockPool* sPool;
};

DelayBlockPool* DelayNetworks::sPool = nullptr;

void ClearAll(LaneDelay* ioDelay, int32_t inCount)
{
    SliceClear clear;
    SliceClear_Reset(&clear);
    SliceClear_Add(&clear, ioDelay->mBuffer, inCount);
    while (!SliceClear_Step(&clear, 1000))
    {
    }
}

TEST_F(DelayNetworks, LaneLengthsFollowTheirRanges)
{
    struct Case
    {
        int32_t asked;
        int32_t plain;
        int32_t longer;
        int32_t allpass;
    };
    const Case cases[] = {{0, 16384, 32768, 4}, {20000, 16384, 20000, 20000}, {1001, 1000, 1000, 1000},
                          {200000, 16384, 32768, 131072}, {-5, 16384, 32768, 4}};
    for (const Case& c : cases)
    {
        LaneDelay d{};
        LaneDelay_Init(&d, 0.5f, c.asked, false, nullptr);
        EXPECT_EQ(d.mLength, c.plain) << c.asked;
        LaneDelay_InitLong(&d, 0.5f, c.asked, false, nullptr);
        EXPECT_EQ(d.mLength, c.longer) << c.asked;
        LaneAllpass_Init(&d, 0.5f, 0.5f, c.asked, false, nullptr);
        EXPECT_EQ(d.mLength, c.allpass) << c.asked;
    }
}

TEST_F(DelayNetworks, CombRepeatsOneLengthLaterAndAllpassGrowthClears)
{
    LaneDelay comb{};
    LaneDelay_Init(&comb, 0.5f, 8, true, sPool);
    ASSERT_TRUE(LaneDelay_HasMemory(&comb));
    ClearAll(&comb, comb.mLength);
    LaneVector x{{1.0f, 0.0f, 0.0f, 0.0f}};
    EXPECT_FLOAT_EQ(LaneComb_Step(&comb, x).v[0], 0.5f);
    LaneVector zero{};
    EXPECT_FLOAT_EQ(LaneComb_Step(&comb, zero).v[0], 0.0f);
    EXPECT_FLOAT_EQ(LaneComb_Step(&comb, zero).v[0], 0.25f); // one length (8) later
    LaneDelay_Free(&comb);

    LaneDelay allpass{};
    LaneAllpass_Init(&allpass, 0.5f, 0.5f, 1000, true, sPool);
    ASSERT_TRUE(LaneDelay_HasMemory(&allpass));
    for (int32_t n = 0; n < kLaneAllpassMaxLength; ++n)
        allpass.mBuffer[n] = 7.0f;
    LaneAllpass_Init(&allpass, 0.5f, 0.5f, 2000, false, nullptr);
    EXPECT_EQ(allpass.mBuffer[999], 7.0f);
    for (int32_t n = 1000; n < 2000; ++n)
        ASSERT_EQ(allpass.mBuffer[n], 0.0f) << n;
    EXPECT_EQ(allpass.mBuffer[2000], 7.0f);
    LaneDelay_Free(&allpass);
}

TEST_F(DelayNetworks, ElementsWithoutMemoryReadSilence)
{
    LaneDelay d{};
    LaneDelay_Init(&d, 0.5f, 100, true, nullptr);
    EXPECT_FALSE(LaneDelay_HasMemory(&d));
    LaneVector x{{1.0f, 1.0f, 1.0f, 1.0f}};
    EXPECT_EQ(LaneAllpass_Step(&d, x).v[0], 0.0f);
    EXPECT_EQ(LaneComb_Step(&d, x).v[3], 0.0f);
    EXPECT_EQ(LaneDelay_TapDamped(&d).v[1], 0.0f);
    ChorusDelay line{};
    ChorusDelay_Init(&line, 1.0f, kChorusInterpolation_QUADRATIC, nullptr);
    ChorusDelay_Push(&line, 1.0f);
    EXPECT_EQ(ChorusDelay_Read(&line, 0.0f, 44100.0f), 0.0f);
}

TEST_F(DelayNetworks, ChorusLineReadsKeepTheSignal)
{
    ChorusDelay line{};
    ChorusDelay_Init(&line, 0.01f, kChorusInterpolation_NONE, sPool);
    ASSERT_NE(line.mBuffer, nullptr);
    EXPECT_EQ(line.mLength, 1920);
    SliceClear clear;
    SliceClear_Reset(&clear);
    SliceClear_Add(&clear, line.mBuffer, 2 * line.mLength);
    SliceClear_Step(&clear, 1 << 20);
    // Wrap the ring several times so the double write is exercised.
    for (int n = 0; n < 5000; ++n)
        ChorusDelay_Push(&line, static_cast<float>(n));
    const float fs = 192000.0f;
    EXPECT_EQ(ChorusDelay_Read(&line, 0.0f, fs), 4999.0f); // newest
    EXPECT_EQ(ChorusDelay_Read(&line, 10.0f / fs, fs), 4989.0f);
    line.mMode = kChorusInterpolation_LINEAR;
    EXPECT_NEAR(ChorusDelay_Read(&line, 10.25f / fs, fs), 4988.75f, 1e-3f);
    // The quadratic read at t = 0 is the mean of p(i) and p(i + 1), with the
    // input's own sign.
    line.mMode = kChorusInterpolation_QUADRATIC;
    EXPECT_NEAR(ChorusDelay_Read(&line, 10.0f / fs, fs), (4989.0f + 4988.0f) * 0.5f, 1e-3f);
    // Reads far beyond the line stay inside it.
    EXPECT_TRUE(std::isfinite(ChorusDelay_Read(&line, 100.0f, fs)));
    ChorusDelay_Free(&line);
    EXPECT_EQ(line.mBuffer, nullptr);
}

TEST_F(DelayNetworks, PlateDecayTable)
{
    auto network = std::make_unique<PlateNetwork>();
    PlateNetwork_ComputeDecays(network.get());
    EXPECT_NEAR(network->mCombTimes[0], 42.60f, 0.01f);
    EXPECT_NEAR(network->mCombGains[0], 0.858f, 0.001f);
    EXPECT_NEAR(network->mCombTimes[10], 80.0f, 1e-4f);
    EXPECT_NEAR(network->mCombGains[10], 0.75f, 1e-5f);
}

TEST_F(DelayNetworks, PlateWidthSeparatesOrMixesTheSides)
{
    auto network = std::make_unique<PlateNetwork>();
    PlateNetwork_Init(network.get(), 44100.0f, 1u);
    SliceClear clear;
    SliceClear_Reset(&clear);
    ASSERT_TRUE(PlateNetwork_AddBuffers(network.get(), &clear));
    while (!SliceClear_Step(&clear, kSliceClearFloatsPerBlock))
    {
    }
    double difference = 0.0;
    double energy = 0.0;
    for (int n = 0; n < 20000; ++n)
    {
        float left = n == 0 ? 1.0f : 0.0f;
        float right = 0.0f;
        PlateNetwork_ProcessSample(network.get(), &left, &right, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
        difference += std::fabs(left - right);
        energy += left * left;
    }
    EXPECT_EQ(difference, 0.0); // width 0: the same mix on both sides
    EXPECT_GT(energy, 0.0);
}

TEST_F(DelayNetworks, SliceClearKeepsToItsBudget)
{
    std::vector<float> a(1000, 1.0f), b(500, 1.0f);
    SliceClear clear;
    SliceClear_Reset(&clear);
    SliceClear_Add(&clear, a.data(), 1000);
    SliceClear_Add(&clear, nullptr, 10);
    SliceClear_Add(&clear, b.data(), 500);
    EXPECT_FALSE(SliceClear_Step(&clear, 600));
    EXPECT_EQ(a[599], 0.0f);
    EXPECT_EQ(a[600], 1.0f);
    EXPECT_FALSE(SliceClear_Step(&clear, 600));
    EXPECT_EQ(b[199], 0.0f);
    EXPECT_EQ(b[200], 1.0f);
    EXPECT_TRUE(SliceClear_Step(&clear, 600));
    EXPECT_EQ(b[499], 0.0f);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
