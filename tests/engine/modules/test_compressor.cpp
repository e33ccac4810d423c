/*
 * Checks a hard-knee compressor at three levels: the setters that turn raw controls into record
 * fields, the static gain curve, and the running effect with its smoothed settings. Tests write
 * raw values through the rig, bind, render a signal and then read the output or the live state.
 * Raw steps round the dB or ratio asked for, so expected levels come from values read back from
 * the record. Settings made before the bind are in force from the first block, while a later
 * threshold change glides in, so the order of Set, Bind and Render matters.
 */
#include "test_insert_effect_rig.h"

#include "engine/modules/compressor.h"

using namespace CORVANE_ZELKO_NUVO;
using namespace CORVANE_ZELKO_NUVO::effect_test;

namespace
{

int32_t RawFor(double inX)
{
    // Rounds to the nearest raw step without clamping, so callers must pass a fraction from 0 to
    // 1.
    return static_cast<int32_t>(std::lround(inX * kRawParameterMax));
}

// Threshold raw for a dB value (-50..0) and ratio raw for a ratio (1..20).
int32_t ThresholdRaw(double inDb) { return RawFor((inDb + 50.0) / 50.0); }
// Inverts a cubic control curve: ratio 4 needs cbrt(3 / 19) = 0.5405 of the raw range, ratio 20
// all of it.
int32_t RatioRaw(double inRatio) { return RawFor(std::cbrt((inRatio - 1.0) / 19.0)); }

// Settled output of a DC input on both channels.
float SettledDc(float inThresholdDb, float inRatio, float inInput, float* outMakeup = nullptr)
{
    EffectRig rig(kModuleTypeId_COMPRESSOR);
    rig.Set(9, ThresholdRaw(inThresholdDb));
    rig.Set(10, RatioRaw(inRatio));
    // Unity input gain and the shortest attack and release let the envelope settle well within the
    // 6400 frames rendered. Makeup is not set here, so the caller gets the stored value to divide
    // out.
    rig.Set(8, 8128);
    rig.Set(12, 0);
    rig.Set(13, 0);
    EXPECT_TRUE(rig.Bind());
    std::vector<float> out[2];
    rig.Render([inInput](int64_t, int) { return inInput; }, 32 * 200, out);
    if (outMakeup != nullptr)
        *outMakeup = GetRecordFloat(rig.Record(), kCompressorField_MAKEUP_GAIN);
    return out[0].back();
}

} // namespace

TEST(CompressorSetter, ControlsMapToTheirRanges)
{
    EffectRig rig(kModuleTypeId_COMPRESSOR);
    // Display and field differ in scale: 12 dB is stored as the gain 3.98107 and 1000 ms as 1.0 s.
    // Raw 99999 must end at the same values as 16256.
    const struct { int32_t index; int32_t raw; float display; ParameterUnitCode unit; int32_t field; float value; } cases[] = {
        {9, 0, -50.0f, 0, kCompressorField_THRESHOLD, -50.0f},
        {9, 16256, 0.0f, 0, kCompressorField_THRESHOLD, 0.0f},
        {10, 0, 1.0f, 8, kCompressorField_RATIO, 1.0f},
        {10, 16256, 20.0f, 8, kCompressorField_RATIO, 20.0f},
        {8, 8128, 0.0f, 0, kCompressorField_INPUT_GAIN, 1.0f},
        {8, 16256, 12.0f, 0, kCompressorField_INPUT_GAIN, 3.98107f},
        {11, 16256, 48.0f, 0, kCompressorField_MAKEUP_GAIN, 251.189f},
        {11, 0, -24.0f, 0, kCompressorField_MAKEUP_GAIN, 0.0630957f},
        {12, 0, 0.1f, 5, kCompressorField_ATTACK, 0.0001f},
        {12, 16256, 1000.0f, 5, kCompressorField_ATTACK, 1.0f},
        {13, 0, 5.0f, 5, kCompressorField_RELEASE, 0.005f},
        {13, 16256, 2000.0f, 5, kCompressorField_RELEASE, 2.0f},
        {13, 99999, 2000.0f, 5, kCompressorField_RELEASE, 2.0f},
    };
    for (const auto& c : cases)
    {
        // Starts at -1 so that a setter which leaves the unit unwritten fails the comparison.
        ParameterUnitCode unit = -1;
        EXPECT_NEAR(rig.Set(c.index, c.raw, &unit), c.display, 1e-3f * (1.0f + std::fabs(c.display))) << c.index;
        EXPECT_EQ(unit, c.unit) << c.index;
        EXPECT_NEAR(GetRecordFloat(rig.Record(), c.field), c.value, 1e-4f * (1.0f + std::fabs(c.value))) << c.index;
    }
}

TEST(CompressorGainCurve, SettledLevelsFollowTheHardKnee)
{
    // Envelope of |L| + |R| = 2 c; out dB = (L - T) / R + T - L above T.
    const struct { float threshold; float ratio; float levelDb; } cases[] = {
        {-20.0f, 20.0f, -10.0f}, // 10 dB above with ratio 20: 9.5 dB down
        {-20.0f, 4.0f, -8.0f},
        {-30.0f, 2.0f, -6.0f},
        {-20.0f, 1.0f, -6.0f},   // ratio 1: makeup only
        {-20.0f, 8.0f, -26.0f},  // below the threshold: untouched
    };
    for (const auto& c : cases)
    {
        // Halved because the two equal channels add up in the envelope: -10 dB is 0.3162, so each
        // channel gets 0.1581.
        const float input = 0.5f * std::pow(10.0f, c.levelDb / 20.0f);
        float makeup = 0.0f;
        const float out = SettledDc(c.threshold, c.ratio, input, &makeup);
        // The ratio's raw step and the makeup's are not exact: use the stored values.
        EffectRig probe(kModuleTypeId_COMPRESSOR);
        // The probe needs no bind, since the setters write straight into its record.
        probe.Set(10, RatioRaw(c.ratio));
        probe.Set(9, ThresholdRaw(c.threshold));
        const float ratio = GetRecordFloat(probe.Record(), kCompressorField_RATIO);
        const float threshold = GetRecordFloat(probe.Record(), kCompressorField_THRESHOLD);
        const float expectedDb = Compressor_GainDb(c.levelDb, threshold, ratio);
        // Dividing by input and makeup leaves the curve's gain alone, such as 12 / 4 - 12 = -9 dB
        // for a level 12 dB above the threshold at ratio 4.
        EXPECT_NEAR(20.0f * std::log10(out / (input * makeup)), expectedDb, 0.02f) << c.levelDb;
    }
    EXPECT_NEAR(Compressor_GainDb(-10.0f, -20.0f, 20.0f), -9.5f, 1e-5f);
}

TEST(CompressorBind, StartsAtItsSettingsWithoutABurst)
{
    // Ratio 1 and threshold -50 with a -6 dB tone: from 0, the smoothed ratio
    // and threshold would lift the first blocks by tens of dB.
    EffectRig rig(kModuleTypeId_COMPRESSOR);
    rig.Set(9, 0);
    rig.Set(10, 0);
    rig.Set(8, 8128);
    ASSERT_TRUE(rig.Bind());
    std::vector<float> out[2];
    rig.Render(Sine(1000.0, 0.5, 44100.0), 32 * 64, out);
    const std::vector<float> first(out[0].begin(), out[0].begin() + 128);
    const std::vector<float> later(out[0].begin() + 1024, out[0].end());
    EXPECT_LE(Peak(first), Peak(later) * 1.01f);
    EXPECT_GT(Peak(first), 0.0f);
}

TEST(CompressorSound, SilenceReadsMinus140AndThresholdGlidesAQuarterPerBlock)
{
    EffectRig rig(kModuleTypeId_COMPRESSOR);
    rig.Set(9, ThresholdRaw(-10.0));
    ASSERT_TRUE(rig.Bind());
    std::vector<float> out[2];
    rig.Render([](int64_t, int) { return 0.0f; }, 64, out);
    const CompressorState* const s = GetCompressorState(rig.Instance());
    EXPECT_EQ(s->mLevelDb, kCompressorSilentLevelDb);
    EXPECT_EQ(Peak(out[0]), 0.0f);
    const float before = s->mThreshold;
    rig.Set(9, ThresholdRaw(-30.0));
    const float target = GetRecordFloat(rig.Record(), kCompressorField_THRESHOLD);
    // Exactly one block: from -10 towards -30 dB the threshold should reach about -15 dB. A second
    // block would take it to about -18.75.
    rig.Render([](int64_t, int) { return 0.0f; }, 32, out);
    EXPECT_NEAR(s->mThreshold, before + (target - before) * 0.25f, 1e-5f);
}

// Those 60 dB are a factor of 1000, so the bound of 1100 leaves a tenth to spare.
TEST(CompressorRobustness, FuzzedParametersStayFiniteAndBounded)
{
    // The largest legal gain is +12 dB in and +48 dB of makeup.
    FuzzEffect(kModuleTypeId_COMPRESSOR, 8, 13, 0xC03Du, 1100.0f);
}

TEST(CompressorRecord, LoaderMatchesTheSetter)
{
    ExpectLoaderMatchesSetter(kModuleTypeId_COMPRESSOR, {{8, 9000}, {9, 6000}, {10, 12000}, {11, 7000}, {12, 3000}, {13, 8000}},
                              Sine(200.0, 0.7, 44100.0));
}

TEST(CompressorSlot, EffectSlotCarriesIt)
{
    ExpectSlotCarries(kModuleTypeId_COMPRESSOR, 9, 4000, Sine(200.0, 0.7, 44100.0));
}

TEST(CompressorRates, RendersAtEverySupportedRate)
{
    ExpectRendersAtEveryRate(kModuleTypeId_COMPRESSOR, [](EffectRig& rig) { rig.Set(9, 4000); rig.Set(10, 16256); });
}

TEST(CompressorSound, AThresholdDropNeverBoostsWhileItGlides)
{
    EffectRig rig(kModuleTypeId_COMPRESSOR);
    rig.Set(9, kRawParameterMax); // 0 dB
    rig.Set(10, 0);               // ratio 1
    rig.Set(8, 8128);
    ASSERT_TRUE(rig.Bind());
    std::vector<float> out[2];
    const Signal loud = Sine(500.0, 0.9, 44100.0);
    rig.Render(loud, 32 * 50, out);
    const float makeup = GetRecordFloat(rig.Record(), kCompressorField_MAKEUP_GAIN);
    rig.Set(9, 0); // -50 dB
    // After eight blocks 0.75^8, or a tenth, of the 50 dB glide remains. At ratio 1 the curve
    // gives 0 dB for any threshold, so the peak may not pass the input times makeup at any point
    // on the way.
    rig.Render(loud, 32 * 8, out);
    EXPECT_LE(Peak(out[0]), 0.9f * makeup * 1.001f);
}

TEST(CompressorRates, TailHasNoDenormals)
{
    // The longest release, 2 s, makes the envelope's tail last longest.
    ExpectNoDenormalsInTheTail(kModuleTypeId_COMPRESSOR, [](EffectRig& rig) { rig.Set(13, kRawParameterMax); });
}
