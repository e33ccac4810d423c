/*
 * Checks the bit crusher from its setter to its rendered sound, and the gain scaling of the bypass
 * module. The sound tests write parameters into the rig's record, bind, render a signal and
 * compare the output with values worked out by hand or by BitCrusher_Quantise. Shared helpers take
 * on the loader, slot, rate, fuzz and denormal checks.
 */
#include "test_insert_effect_rig.h"

#include "engine/modules/bit_crusher.h"

using namespace CORVANE_ZELKO_NUVO;
using namespace CORVANE_ZELKO_NUVO::effect_test;

namespace
{

// Values are multiples of 1/64 within ±50/64, exact in float. They change on each frame and differ
// between the channels, so a delay off by one frame or a channel swap shows: frames 0, 1 and 2 on
// the left are -50/64, -13/64 and 24/64.
Signal Steps()
{
    return [](int64_t n, int c) { return static_cast<float>(((n * 37 + c * 11) % 101) - 50) / 64.0f; };
}

} // namespace

TEST(BitCrusherSetter, BitsAreRawPlusOneWithinOneToSixteen)
{
    EffectRig rig(kModuleTypeId_BIT_CRUSHER);
    const struct { int32_t raw; int32_t bits; } cases[] = {{15, 16}, {0, 1}, {7, 8}, {40, 16}, {-5, 1}, {32767, 16}};
    for (const auto& c : cases)
    {
        ParameterUnitCode unit = -1;
        EXPECT_EQ(rig.Set(9, c.raw, &unit), static_cast<float>(c.bits)) << c.raw;
        EXPECT_EQ(unit, 8);
        EXPECT_EQ(GetRecordInt(rig.Record(), kBitCrusherField_BITS), c.bits) << c.raw;
    }
    rig.Set(10, 3);
    EXPECT_EQ(GetRecordInt(rig.Record(), kBitCrusherField_HOLD_STEP), 3);
    ParameterUnitCode unit = -1;
    EXPECT_FLOAT_EQ(rig.Set(7, 8128, &unit), 0.5f);
    EXPECT_EQ(unit, 11);
}

TEST(BitCrusherSound, HoldStepZeroDelaysByOneFrameAndSixteenBitsBarelyChangeIt)
{
    EffectRig rig(kModuleTypeId_BIT_CRUSHER);
    rig.Set(9, 15);
    rig.Set(10, 0);
    ASSERT_TRUE(rig.Bind());
    std::vector<float> out[2];
    rig.Render(Steps(), 256, out);
    // The first taken sample is frame 1; before it the output holds 0.
    EXPECT_EQ(out[0][0], 0.0f);
    EXPECT_EQ(out[0][1], 0.0f);
    for (size_t n = 2; n < out[0].size(); ++n)
    {
        const float in = Steps()(static_cast<int64_t>(n - 1), 0);
        // The expected value uses the quantiser itself, so this line pins the delay; the next one
        // bounds the quantiser's own error.
        EXPECT_EQ(out[0][n], BitCrusher_Quantise(in, 16)) << n;
        EXPECT_NEAR(out[0][n], in, 1.0f / 65544.0f) << n;
    }
}

TEST(BitCrusherSound, HoldStepGlidesFromOneTakenSampleToTheNext)
{
    EffectRig rig(kModuleTypeId_BIT_CRUSHER);
    rig.Set(9, 15);
    rig.Set(10, 1); // hold length 9 frames
    ASSERT_TRUE(rig.Bind());
    std::vector<float> out[2];
    rig.Render([](int64_t, int) { return 0.5f; }, 64, out);
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(out[0][n], 0.0f) << n;
    // The first sample is taken at frame 9 and reached nine frames later: frame 10 gives 0.5 / 9,
    // frame 17 gives 0.5 * 8 / 9 and frame 18 the full 0.5. Later samples are equal, so the line
    // stays flat.
    for (int n = 10; n < 18; ++n)
        EXPECT_NEAR(out[0][n], 0.5f * (n - 9) / 9.0f, 2e-5f) << n;
    for (int n = 18; n < 64; ++n)
        EXPECT_NEAR(out[0][n], 0.5f, 2e-5f) << n;
}

TEST(BitCrusherSound, OneBitFavoursTheSaturatedCopyOnTenSteps)
{
    EXPECT_FLOAT_EQ(BitCrusher_Quantise(0.5f, 1), 0.2f);
    EXPECT_FLOAT_EQ(BitCrusher_Quantise(-0.5f, 1), -0.2f);
    // Too small for the first step, so it falls to zero.
    EXPECT_EQ(BitCrusher_Quantise(0.02f, 1), 0.0f);
    // Out-of-range depths act as the nearest end.
    EXPECT_EQ(BitCrusher_Quantise(0.5f, 99), BitCrusher_Quantise(0.5f, 16));
    EXPECT_EQ(BitCrusher_Quantise(0.5f, -3), BitCrusher_Quantise(0.5f, 1));
}

TEST(BypassEffect, BlockProcessScalesByTheInputGains)
{
    EffectRig rig(kModuleTypeId_BYPASS);
    ASSERT_TRUE(rig.Bind());
    float l[kBlock], r[kBlock];
    for (int i = 0; i < kBlock; ++i)
    {
        l[i] = Steps()(i, 0);
        r[i] = Steps()(i, 1);
    }
    // 0.5 and 2 scale floats exactly, which allows strict equality, and unequal gains reveal a
    // swap. The inputs are reused for the second pair, so the block process must leave them
    // unchanged.
    const struct { float left; float right; } gains[] = {{1.0f, 1.0f}, {0.5f, 2.0f}};
    for (const auto& g : gains)
    {
        const float values[2] = {g.left, g.right};
        StereoBlock io{l, r};
        ProcessBlockByType(rig.Instance(), &io, values, 0);
        for (int i = 0; i < kBlock; ++i)
        {
            EXPECT_EQ(rig.Bench().GetOutputPin(0)->mValues[i], l[i] * g.left);
            EXPECT_EQ(rig.Bench().GetOutputPin(1)->mValues[i], r[i] * g.right);
        }
    }
}

TEST(BitCrusherRobustness, FuzzedParametersStayFiniteAndBounded)
{
    FuzzEffect(kModuleTypeId_BIT_CRUSHER, 7, 11, 0xC0FFEEu, 2.0f);
}

TEST(BitCrusherRecord, LoaderMatchesTheSetter)
{
    ExpectLoaderMatchesSetter(kModuleTypeId_BIT_CRUSHER, {{7, 4000}, {8, 12000}, {9, 5}, {10, 2}, {11, 1}}, Steps());
    // Raw values outside the controls' range reload as the live setter clamps them.
    ExpectLoaderMatchesSetter(kModuleTypeId_BIT_CRUSHER, {{9, 300}, {10, -7}}, Steps());
}

TEST(BitCrusherSlot, EffectSlotCarriesIt)
{
    ExpectSlotCarries(kModuleTypeId_BIT_CRUSHER, 9, 3, Steps());
    ExpectSlotCarries(kModuleTypeId_BYPASS, 7, 0, Steps());
}

TEST(BitCrusherRates, RendersAtEverySupportedRate)
{
    // Raw 3 means 4 bits.
    ExpectRendersAtEveryRate(kModuleTypeId_BIT_CRUSHER, [](EffectRig& rig) { rig.Set(9, 3); rig.Set(10, 2); });
}

TEST(BitCrusherRates, TailHasNoDenormals)
{
    ExpectNoDenormalsInTheTail(kModuleTypeId_BIT_CRUSHER, [](EffectRig& rig) { rig.Set(10, 40); });
}
