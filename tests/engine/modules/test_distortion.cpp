#include "test_insert_effect_rig.h"

#include "engine/modules/distortion.h"
#include "engine/program/program.h"

using namespace CORVANE_ZELKO_NUVO;
using namespace CORVANE_ZELKO_NUVO::effect_test;

namespace
{

Signal Constant(float inValue)
{
    return [inValue](int64_t, int) { return inValue; };
}

float SettledOutput(int32_t inMode, int32_t inDriveRaw, float inInput)
{
    EffectRig rig(kModuleTypeId_DISTORTION);
    rig.Set(11, inMode);
    rig.Set(10, inDriveRaw);
    rig.Set(8, 8128); // -6 dB
    EXPECT_TRUE(rig.Bind());
    std::vector<float> out[2];
    rig.Render(Constant(inInput), 32 * 800, out);
    return out[0].back();
}

} // namespace

TEST(DistortionSetter, OutGainModeAndCurves)
{
    EffectRig rig(kModuleTypeId_DISTORTION);
    ParameterUnitCode unit = -1;
    EXPECT_FLOAT_EQ(rig.Set(8, 8128, &unit), -6.0f);
    EXPECT_EQ(unit, 0);
    EXPECT_NEAR(GetRecordFloat(rig.Record(), kDistortionField_OUT_GAIN), 0.501187f, 1e-5f);
    EXPECT_FLOAT_EQ(rig.Set(8, kRawParameterMax), 24.0f);
    EXPECT_NEAR(GetRecordFloat(rig.Record(), kDistortionField_OUT_GAIN), 15.8489f, 1e-3f);

    const struct { int32_t raw; int32_t mode; float modeValue; } modes[] = {
        {0, 0, 0.3f}, {1, 1, 0.000001f}, {2, 2, 1.0f}, {5, 5, 1.0f}, {6, 5, 1.0f}, {300, 5, 1.0f}, {-1, 0, 0.3f}};
    for (const auto& m : modes)
    {
        EXPECT_EQ(rig.Set(11, m.raw), static_cast<float>(m.mode)) << m.raw;
        EXPECT_EQ(GetRecordInt(rig.Record(), kDistortionField_MODE), m.mode) << m.raw;
        rig.Set(17, 4000);
        EXPECT_FLOAT_EQ(GetRecordFloat(rig.Record(), kDistortionField_MODE_VALUE), m.modeValue) << m.raw;
    }

    EXPECT_FLOAT_EQ(Distortion_MapIndex16(0.0f), 0.001f);
    EXPECT_FLOAT_EQ(Distortion_MapIndex16(0.5f), 0.2f);
    EXPECT_FLOAT_EQ(Distortion_MapIndex16(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(Distortion_MapIndex9(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(Distortion_MapIndex13(1.0f), 5.0f);
    EXPECT_FLOAT_EQ(Distortion_MapIndex13(0.95f), 2.95f);
}

TEST(DistortionTransfer, SoftSaturatorSettlesOnTheTanhOfSixTimesTheInput)
{
    // Drive 0: factor 0.02, so k = o x 0.5 / sqrt(0.02) and the tanh sees 6 x input.
    const float o = std::pow(10.0f, -6.0f / 20.0f);
    for (float c : {0.05f, 0.1f, 0.3f, -0.3f})
        EXPECT_NEAR(SettledOutput(0, 0, c), 0.1f * FastTanh(6.0f * c) * o * 0.5f / std::sqrt(0.02f), 1e-4f) << c;
}

TEST(DistortionTransfer, ClipperWithFullDriveClipsEveryPositiveExcursionAt0_7)
{
    const float o = std::pow(10.0f, -6.0f / 20.0f);
    const float g = 0.3f * 256.0f + 0.015f;
    const float k = o * 0.5f / std::sqrt(g);
    for (float c : {0.01f, 0.3f, 1.0f})
        EXPECT_NEAR(SettledOutput(1, kRawParameterMax, c), (0.07f - 0.1f) * k, 1e-4f) << c;
    // Negative swings clip at -0.7 as well (unclipped they would be 48 dB louder).
    EXPECT_NEAR(SettledOutput(1, kRawParameterMax, -0.5f), (-0.07f - 0.1f) * k, 1e-4f);
}

TEST(DistortionTransfer, RectifierPassesLargeNegativeInputsAndSaturatesPositiveOnes)
{
    // Mode 3 at drive 0: input x 0.1, rectifier, then a low-pass of DC gain 1.
    const float o = std::pow(10.0f, -6.0f / 20.0f);
    EXPECT_NEAR(SettledOutput(3, 0, -15.0f), FastTanh(-15.0f) * o, 1e-4f);
    EXPECT_NEAR(SettledOutput(3, 0, 0.5f), FastTanh(10.0f * FastTanh(0.05f)) * o, 1e-4f);
    // Between -1 and 0 (after the input gain) the tanh branch is taken.
    EXPECT_NEAR(SettledOutput(3, 0, -5.0f), FastTanh(10.0f * FastTanh(-0.5f)) * o, 1e-4f);
}

TEST(DistortionCoefficients, RateZeroSetsAreTheFixedOnesAndEveryRateHasAStableSet)
{
    const DistortionCoefficientSets base = Distortion_GetCoefficientSets(0);
    EXPECT_EQ(base.mHighPass.b0, 0.999243855f);
    EXPECT_EQ(base.mHighPass.b1, -1.99848771f);
    EXPECT_EQ(base.mHighPass.a1, -1.99848545f);
    EXPECT_EQ(base.mHighPass.a2, 0.998489976f);
    EXPECT_EQ(base.mLowPass.b0, 0.225938782f);
    EXPECT_EQ(base.mLowPass.a1, -0.491018444f);
    EXPECT_EQ(base.mLowPass.a2, 0.394773573f);
    for (int32_t index = 1; index < kKernelRateCount; ++index)
    {
        const DistortionCoefficientSets sets = Distortion_GetCoefficientSets(index);
        for (const BiquadCoefficients& k : {sets.mHighPass, sets.mLowPass})
        {
            EXPECT_NE(k.b0, 0.0f) << index;
            EXPECT_LT(std::fabs(k.a2), 1.0f) << index;
            EXPECT_LT(std::fabs(k.a1), 1.0f + k.a2) << index;
        }
        EXPECT_NEAR(sets.mHighPass.b0 + sets.mHighPass.b1 + sets.mHighPass.b2, 0.0f, 1e-6f) << index; // no DC
        const BiquadCoefficients& lp = sets.mLowPass;
        EXPECT_NEAR((lp.b0 + lp.b1 + lp.b2) / (1.0f + lp.a1 + lp.a2), 1.0f, 1e-4f) << index; // unity at DC
    }
}

TEST(DistortionRates, OversampledRectifierSoundsAlikeAtEveryRate)
{
    double reference = 0.0;
    for (float rate : kRates)
    {
        EffectRig tone(kModuleTypeId_DISTORTION, rate);
        tone.Set(11, 2);
        tone.Set(10, 0);
        tone.Set(8, 9936); // 0 dB
        ASSERT_TRUE(tone.Bind());
        const double pass = ToneGainDb(tone, 1000.0, 0.05);
        EffectRig hum(kModuleTypeId_DISTORTION, rate);
        hum.Set(11, 2);
        hum.Set(10, 0);
        hum.Set(8, 9936);
        ASSERT_TRUE(hum.Bind());
        const double low = ToneGainDb(hum, 8.0, 0.05);
        if (rate == 44100.0f)
            reference = pass;
        EXPECT_GT(pass, -3.0) << rate;          // not silent
        EXPECT_NEAR(pass, reference, 0.5) << rate;
        EXPECT_LT(low, pass - 15.0) << rate;    // the high-pass near 30 Hz
    }
    for (int32_t mode = 0; mode < kDistortionModeCount; ++mode)
        ExpectRendersAtEveryRate(kModuleTypeId_DISTORTION, [mode](EffectRig& rig) { rig.Set(11, mode); rig.Set(8, 9936); });
}

TEST(DistortionRobustness, FuzzedParametersStayFiniteAndBounded)
{
    FuzzEffect(kModuleTypeId_DISTORTION, 7, 17, 0xD157u, 32.0f);
}

TEST(DistortionRecord, LoaderMatchesTheSetter)
{
    const Signal tone = Sine(220.0, 0.6, 44100.0);
    ExpectLoaderMatchesSetter(kModuleTypeId_DISTORTION,
                              {{7, 100}, {8, 12000}, {9, 5000}, {10, 9000}, {11, 2}, {12, 300}, {13, 7},
                               {14, 3}, {15, 1}, {16, 16000}, {17, 2000}},
                              tone);
    ExpectLoaderMatchesSetter(kModuleTypeId_DISTORTION, {{10, 16256}, {11, 9}}, tone);
}

TEST(DistortionSlot, EffectSlotCarriesIt)
{
    ExpectSlotCarries(kModuleTypeId_DISTORTION, 11, 2, Sine(330.0, 0.5, 44100.0));
}

TEST(DistortionRates, TailHasNoDenormals)
{
    for (int32_t mode = 0; mode < kDistortionModeCount; ++mode)
        ExpectNoDenormalsInTheTail(kModuleTypeId_DISTORTION, [mode](EffectRig& rig) { rig.Set(11, mode); });
}
