#include "test_insert_effect_rig.h"

#include "engine/modules/param_eq.h"

using namespace CORVANE_ZELKO_NUVO;
using namespace CORVANE_ZELKO_NUVO::effect_test;

namespace
{

// The raw value whose frequency is closest to inHz (20 x 1000^x).
int32_t RawForHz(double inHz)
{
    return static_cast<int32_t>(std::lround(std::log(inHz / 20.0) / std::log(1000.0) * kRawParameterMax));
}

Signal Noise()
{
    return [](int64_t n, int c) {
        uint32_t x = static_cast<uint32_t>(n * 2 + c) * 2654435761u;
        x ^= x >> 15;
        x *= 2246822519u;
        return static_cast<float>(static_cast<int32_t>(x)) * 2e-10f;
    };
}

} // namespace

TEST(ParamEQSetter, GainDisplayFollowsTheTwoSlopes)
{
    EffectRig rig(kModuleTypeId_PARAM_EQ);
    const struct { int32_t raw; float db; } cases[] = {{8128, 0.0f}, {0, -20.0f}, {16256, 10.0f}, {4064, -10.0f}, {12192, 5.0f}};
    for (const auto& c : cases)
    {
        ParameterUnitCode unit = -1;
        EXPECT_NEAR(rig.Set(12, c.raw, &unit), c.db, 1e-4f) << c.raw;
        EXPECT_EQ(unit, 0);
        EXPECT_NEAR(GetRecordFloat(rig.Record(), kParamEQField_PEAK1_GAIN), std::pow(10.0f, c.db / 20.0f), 1e-4f);
    }
    EXPECT_NEAR(rig.Set(9, 0), 20.0f, 1e-3f);
    EXPECT_NEAR(rig.Set(9, kRawParameterMax), 20000.0f, 1.0f);
    EXPECT_NEAR(rig.Set(13, 0), 0.7f, 1e-5f);
    EXPECT_NEAR(rig.Set(13, kRawParameterMax), 4.0f, 1e-4f);
    EXPECT_EQ(rig.Set(19, 7), 1.0f);
    EXPECT_EQ(rig.Set(19, -7), 0.0f);
}

TEST(ParamEQSound, AudibleGainAtTheCentreEqualsTheDisplayedGain)
{
    const int32_t gains[] = {0, 4064, 8128, 12192, 16256};
    for (int32_t raw : gains)
    {
        // Peak 1 at 1 kHz, narrowest bandwidth.
        EffectRig peak(kModuleTypeId_PARAM_EQ);
        const float hz = peak.Set(11, RawForHz(1000.0));
        peak.Set(13, 0);
        const float shown = peak.Set(12, raw);
        peak.Set(20, 1);
        ASSERT_TRUE(peak.Bind());
        EXPECT_NEAR(ToneGainDb(peak, hz), shown, 0.05) << raw;

        // Low shelf at 100 Hz heard at 15 Hz; high shelf at 1 kHz heard at 15 kHz.
        EffectRig low(kModuleTypeId_PARAM_EQ);
        low.Set(9, RawForHz(100.0));
        const float lowShown = low.Set(10, raw);
        low.Set(19, 1);
        ASSERT_TRUE(low.Bind());
        EXPECT_NEAR(ToneGainDb(low, 15.0), lowShown, 0.3) << raw;

        EffectRig high(kModuleTypeId_PARAM_EQ);
        high.Set(17, RawForHz(1000.0));
        const float highShown = high.Set(18, raw);
        high.Set(22, 1);
        ASSERT_TRUE(high.Bind());
        EXPECT_NEAR(ToneGainDb(high, 15000.0), highShown, 0.3) << raw;
    }
}

TEST(ParamEQSound, AllBandsOffPassesTheInputUnchanged)
{
    EffectRig rig(kModuleTypeId_PARAM_EQ);
    rig.Set(12, kRawParameterMax);
    ASSERT_TRUE(rig.Bind());
    std::vector<float> out[2];
    rig.Render(Noise(), 1024, out);
    for (int64_t n = 0; n < 1024; ++n)
    {
        ASSERT_EQ(out[0][static_cast<size_t>(n)], Noise()(n, 0));
        ASSERT_EQ(out[1][static_cast<size_t>(n)], Noise()(n, 1));
    }
}

TEST(ParamEQSound, BandsStartAtTheirSettingsOnTheFirstBlock)
{
    // Every band on at 0 dB: flat from the first frame, no sweep in.
    EffectRig rig(kModuleTypeId_PARAM_EQ);
    for (int32_t index = 19; index <= 22; ++index)
        rig.Set(index, 1);
    ASSERT_TRUE(rig.Bind());
    std::vector<float> out[2];
    rig.Render(Noise(), 64, out);
    for (int64_t n = 0; n < 64; ++n)
        EXPECT_NEAR(out[0][static_cast<size_t>(n)], Noise()(n, 0), 1e-4f) << n;
}

TEST(ParamEq10Setter, GainsAreTwiceTheFractionAndTheDisplayIsTheGainApplied)
{
    EffectRig rig(kModuleTypeId_PARAM_EQ10);
    const struct { int32_t index; int32_t field; } bands[] = {
        {5, kParamEq10Field_LOW_SHELF_GAIN}, {6, kParamEq10Field_HIGH_SHELF_GAIN}, {7, 7}, {14, 14}};
    for (const auto& b : bands)
    {
        EXPECT_EQ(rig.Set(b.index, 8128), 0.0f);
        EXPECT_FLOAT_EQ(GetRecordFloat(rig.Record(), b.field), 1.0f);
        EXPECT_EQ(rig.Set(b.index, 16256), 12.0f); // 40 log10(2)
        EXPECT_FLOAT_EQ(GetRecordFloat(rig.Record(), b.field), 2.0f);
        EXPECT_EQ(rig.Set(b.index, 0), -120.0f);
        EXPECT_EQ(GetRecordFloat(rig.Record(), b.field), 0.0f);
    }
    EXPECT_NEAR(ParamEq10_BandwidthValue(1000.0f, 44100.0f), 1.40924f, 1e-4f);
}

TEST(ParamEq10Sound, AudibleGainAtABandCentreEqualsItsDisplay)
{
    for (int32_t raw : {16256, 12000, 8128, 4000})
    {
        EffectRig rig(kModuleTypeId_PARAM_EQ10);
        const float shown = rig.Set(11, raw); // the 1 kHz band
        ASSERT_TRUE(rig.Bind());
        EXPECT_NEAR(ToneGainDb(rig, 1000.0), shown, 1.0) << raw;
    }
}

TEST(ParamEq10Sound, ZeroGainIsFiniteAndDeep)
{
    // An amplitude of 0 would divide by zero in the peak's coefficients.
    EffectRig rig(kModuleTypeId_PARAM_EQ10);
    for (int32_t index = 5; index <= 14; ++index)
        rig.Set(index, 0);
    ASSERT_TRUE(rig.Bind());
    const double db = ToneGainDb(rig, 1000.0);
    EXPECT_TRUE(std::isfinite(db));
    EXPECT_LT(db, -60.0);
}

TEST(ParamEQRobustness, FuzzedParametersStayFiniteAndBounded)
{
    FuzzEffect(kModuleTypeId_PARAM_EQ, 9, 22, 0xE0u, 200.0f);
    FuzzEffect(kModuleTypeId_PARAM_EQ10, 3, 14, 0xE10u, 200.0f);
}

TEST(ParamEQRecord, LoaderMatchesTheSetter)
{
    ExpectLoaderMatchesSetter(kModuleTypeId_PARAM_EQ,
                              {{9, 3000}, {10, 12000}, {11, 9000}, {12, 2000}, {13, 5000}, {14, 12000}, {15, 16256},
                               {16, 100}, {17, 15000}, {18, 0}, {19, 1}, {20, 1}, {21, 5}, {22, 1}},
                              Noise());
    ExpectLoaderMatchesSetter(kModuleTypeId_PARAM_EQ10,
                              {{3, 100}, {4, 200}, {5, 0}, {6, 16256}, {7, 4000}, {10, 12000}, {14, 9000}}, Noise());
}

TEST(ParamEQSlot, EffectSlotCarriesBoth)
{
    ExpectSlotCarries(kModuleTypeId_PARAM_EQ, 20, 1, Noise());
    ExpectSlotCarries(kModuleTypeId_PARAM_EQ10, 11, 16256, Noise());
}

TEST(ParamEQRates, RendersAtEverySupportedRate)
{
    ExpectRendersAtEveryRate(kModuleTypeId_PARAM_EQ, [](EffectRig& rig) {
        for (int32_t index = 19; index <= 22; ++index)
            rig.Set(index, 1);
        rig.Set(18, kRawParameterMax);
    });
    ExpectRendersAtEveryRate(kModuleTypeId_PARAM_EQ10, [](EffectRig& rig) { rig.Set(6, kRawParameterMax); });
}

TEST(ParamEQRates, TailHasNoDenormals)
{
    ExpectNoDenormalsInTheTail(kModuleTypeId_PARAM_EQ, [](EffectRig& rig) {
        for (int32_t index = 19; index <= 22; ++index)
            rig.Set(index, 1);
        rig.Set(12, kRawParameterMax);
    });
    ExpectNoDenormalsInTheTail(kModuleTypeId_PARAM_EQ10, [](EffectRig& rig) { rig.Set(5, kRawParameterMax); });
}
