#include "test_insert_effect_rig.h"

#include "engine/modules/dual_phaser.h"

#include <complex>

using namespace CORVANE_ZELKO_NUVO;
using namespace CORVANE_ZELKO_NUVO::effect_test;

namespace
{

// Five one-pole allpass stages at inHz, as the chain's coefficient series
// gives them, mixed half and half with the dry signal: |0.5 + 0.5 H^5|.
double MixedMagnitude(double inHz, double inStageHz, double inRate)
{
    const double b = -2.0 * kPi * inStageHz / inRate;
    const double c = ((b / 6.0 + 0.5) * b + 1.0) * b + 1.0;
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * inHz / inRate);
    const std::complex<double> h = (c - z1) / (1.0 - c * z1);
    return std::abs(0.5 + 0.5 * std::pow(h, 5));
}

// Output of the rig mixed half and half with its input.
double MixedGainDb(double inHz, float inRate = 44100.0f)
{
    EffectRig rig(kModuleTypeId_ANALOG_DUAL_PHASER, inRate);
    rig.Set(12, 0); // depth 1
    rig.Set(17, 0); // depth 2
    rig.Set(10, 0); // no feedback
    rig.Set(15, 0);
    rig.Set(7, 0);  // output gain 1
    EXPECT_TRUE(rig.Bind());
    const int64_t frames = 32 * 1024;
    const Signal tone = Sine(inHz, 0.25, inRate);
    std::vector<float> out[2];
    rig.Render(tone, frames, out);
    for (int64_t n = 0; n < frames; ++n)
        out[0][static_cast<size_t>(n)] = 0.5f * (out[0][static_cast<size_t>(n)] + tone(n, 0));
    return 20.0 * std::log10(AmplitudeAt(out[0], frames / 2, inHz, inRate) / 0.25);
}

Signal Stereo()
{
    return [](int64_t n, int c) {
        return static_cast<float>(0.4 * std::sin(0.031 * n + c) + 0.2 * std::sin(0.173 * n * (c + 1)));
    };
}

} // namespace

TEST(DualPhaserSetter, RateCurveSyncCodesAndDisplays)
{
    EffectRig rig(kModuleTypeId_ANALOG_DUAL_PHASER);
    ParameterUnitCode unit = -1;
    EXPECT_FLOAT_EQ(rig.Set(14, 8128, &unit), 1.0f);
    EXPECT_EQ(unit, 1);
    EXPECT_FLOAT_EQ(GetRecordFloat(rig.Record(), kDualPhaserField_RATE1), 1.0f);
    EXPECT_EQ(GetRecordInt(rig.Record(), kDualPhaserField_SYNC1), -7);
    rig.Set(22, 1);
    EXPECT_EQ(rig.Set(19, 16256, &unit), 2.0f);
    EXPECT_EQ(unit, 3);
    EXPECT_FLOAT_EQ(GetRecordFloat(rig.Record(), kDualPhaserField_RATE2), 12.0f);

    const struct { float x; int32_t code; } codes[] = {
        {0.0f, -15}, {0.07f, -14}, {13.5f / 16, -2}, {14.5f / 16, 1}, {15.5f / 16, 2}, {1.0f, 2}, {-3.0f, -15}};
    for (const auto& c : codes)
        EXPECT_EQ(AnalogDualPhaser_SyncCode(c.x), c.code) << c.x;
    EXPECT_FLOAT_EQ(AnalogDualPhaser_MapRate(0.0f), 0.001f);
    EXPECT_FLOAT_EQ(AnalogDualPhaser_MapRate(0.05f), 0.0105f);
}

TEST(DualPhaserSound, DepthZeroHoldsTheNotchesOfFiveStagesAt520Hz)
{
    // Where half the wet chain cancels half the dry signal, and where they add.
    double notch = 0.0, peak = 0.0, lowest = 1.0, highest = 0.0;
    for (double hz = 100.0; hz < 15000.0; hz += 1.0)
    {
        const double m = MixedMagnitude(hz, kDualPhaserCentreHz, 44100.0);
        if (m < lowest)
        {
            lowest = m;
            notch = hz;
        }
        if (hz > 2000.0 && m > highest)
        {
            highest = m;
            peak = hz;
        }
    }
    EXPECT_LT(MixedGainDb(notch), -30.0) << notch;
    EXPECT_NEAR(MixedGainDb(peak), 0.0, 0.2) << peak;
    // The chain itself is an allpass: flat when heard alone.
    for (double hz : {100.0, 520.0, 3000.0})
    {
        EffectRig rig(kModuleTypeId_ANALOG_DUAL_PHASER);
        rig.Set(12, 0);
        rig.Set(7, 0);
        ASSERT_TRUE(rig.Bind());
        EXPECT_NEAR(ToneGainDb(rig, hz), 0.0, 0.05) << hz;
    }
}

TEST(DualPhaserSound, DualModeGivesIdenticalChannels)
{
    EffectRig rig(kModuleTypeId_ANALOG_DUAL_PHASER);
    rig.Set(23, 1);
    rig.Set(10, 12000);
    rig.Set(15, 9000);
    ASSERT_TRUE(rig.Bind());
    std::vector<float> out[2];
    rig.Render(Stereo(), 4096, out);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_GT(Peak(out[0]), 0.1f);
}

TEST(DualPhaserSound, SyncCodeOneAt120BpmRunsTheSineAtOneHertz)
{
    EffectRig rig(kModuleTypeId_ANALOG_DUAL_PHASER, 44100.0f, 120.0f);
    rig.Set(22, 1);
    rig.Set(14, 14732); // code 1
    ASSERT_TRUE(rig.Bind());
    std::vector<float> out[2];
    const int blocks = 1000;
    rig.Render(Stereo(), 32 * blocks, out);
    const double expected = std::fmod(2.0 * kPi * 32.0 * blocks / 44100.0, 2.0 * kPi);
    EXPECT_NEAR(GetAnalogDualPhaserState(rig.Instance())->mPhase[0], expected, 1e-3);
}

TEST(DualPhaserRobustness, FuzzedParametersStayFiniteAndBounded)
{
    FuzzEffect(kModuleTypeId_ANALOG_DUAL_PHASER, 7, 28, 0xFA5Eu, 64.0f);
}

TEST(DualPhaserRecord, LoaderMatchesTheSetter)
{
    // A shape word of 1 selects noise when loaded as it does when set.
    ExpectLoaderMatchesSetter(kModuleTypeId_ANALOG_DUAL_PHASER,
                              {{7, 4000}, {10, 9000}, {12, 12000}, {13, 1}, {14, 7000}, {15, 3000}, {17, 5000},
                               {18, 1}, {19, 15000}, {22, 1}, {23, 0}, {25, 10}, {26, 20}, {27, 8000}, {28, 1}},
                              Stereo());
}

TEST(DualPhaserSlot, EffectSlotCarriesIt)
{
    ExpectSlotCarries(kModuleTypeId_ANALOG_DUAL_PHASER, 10, 12000, Stereo());
}

TEST(DualPhaserRates, RendersAtEverySupportedRate)
{
    ExpectRendersAtEveryRate(kModuleTypeId_ANALOG_DUAL_PHASER, [](EffectRig& rig) { rig.Set(13, 1); rig.Set(10, 16256); });
    for (float rate : kRates)
        EXPECT_GT(MixedGainDb(100.0, rate), -60.0) << rate;
}

TEST(DualPhaserRates, TailHasNoDenormals)
{
    ExpectNoDenormalsInTheTail(kModuleTypeId_ANALOG_DUAL_PHASER, [](EffectRig& rig) { rig.Set(10, 16256); rig.Set(13, 1); });
}
