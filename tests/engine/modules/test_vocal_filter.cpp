// Vocal filter and its formant bank: band-pass gains and widths, vowel
// points, formant peaks where the vowel weights put them, clamped weights,
// the cursor LFO.

#include "test_mda_effects_fixture.h"

#include "core/kernel_globals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test
{
namespace
{

// Row k here and row k of kVowelTable describe the same vowel, so the two tables must keep the
// same order.
constexpr float kVowelPads[kVowelCount][2] = {{0.5f, 0.1f}, {0.7f, 0.3f}, {0.6f, 0.7f}, {0.4f, 0.7f}, {0.3f, 0.3f}};
// Frequencies in Hz, one row per vowel and one column per formant. The tests hold their own copy
// to compute expected values independently of the filter's state.
constexpr float kVowelTable[kVowelCount][kFormantCount] = {{800, 1150, 2900, 3900, 4950},
                                                           {376, 1200, 2100, 2900, 4000},
                                                           {270, 2140, 2950, 3900, 4950},
                                                           {450, 800, 2830, 3800, 4950},
                                                           {200, 1500, 2100, 3500, 4950}};

// Gain of a settled bank at one frequency (all five formants at inFormant Hz).
double BankGain(float inFormant, float inWidthControl, float inProbe)
{
    KernelGlobals globals;
    SetKernelSampleRate(&globals, 44100.0f);
    FormantBank bank;
    FormantBank_Init(&bank, &globals);
    // Fully wet, so the measured gain is that of the bands alone.
    FormantBank_SetMix(&bank, 1.0f);
    FormantBank_SetWidth(&bank, inWidthControl);
    const BenchSignal sine = BenchSignal::Sine(inProbe, 0.1f, 44100.0f, 44100);
    std::vector<float> out;
    float in[32], left[32], right[32];
    // The first 2000 blocks let the bank settle. The last 1000 give 32000 frames, about 0.73
    // seconds, to measure.
    for (int b = 0; b < 3000; ++b)
    {
        for (int i = 0; i < 32; ++i)
            in[i] = sine.At(b * 32 + i);
        for (int j = 0; j < kFormantCount; ++j)
        {
            bank.frequency[j] = inFormant;
            Formant_ComputeCoefficients(&bank, j);
        }
        FormantBank_ProcessStereo(&bank, in, in, left, right);
        if (b >= 2000)
            out.insert(out.end(), left, left + 32);
    }
    // Dividing by the input amplitude of 0.1 turns the tone level into a gain. The tone is looked
    // up at a whole number of Hz: a probe at 953.02 Hz is measured at 953.
    return ToneAmplitude(out, std::round(inProbe) , 44100.0) / 0.1;
}

TEST(FormantBank, WidthsAndUnitPeakGain)
{
    KernelGlobals globals;
    FormantBank bank;
    FormantBank_Init(&bank, &globals);
    // The first two pairs fit a width of 5 x (1 - control) + 0.05. The third shows the control
    // held at 1, since the same line would give -4.95 for a control of 2.
    for (const auto& [control, width] : {std::pair<float, float>{1.0f, 0.05f}, {0.0f, 5.05f}, {2.0f, 0.05f}})
    {
        FormantBank_SetWidth(&bank, control);
        // The first and last bands are read to show that one call reaches both ends of the bank.
        EXPECT_FLOAT_EQ(bank.width[0], width);
        EXPECT_FLOAT_EQ(bank.width[4], width);
    }
    // Width 5.05: 0.505 octaves; each band has unit gain at its centre, so
    // five bands at 800 Hz give the sum of the formant gains, and half the
    // power at the band edges.
    const double sum = 5.0 + 3.0 + 1.8 + 1.08 + 0.648;
    EXPECT_NEAR(BankGain(800.0f, 0.0f, 800.0f), sum, sum * 0.01);
    // The upper edge lies half the bandwidth above the centre: 800 x 2^0.2525 is about 953 Hz.
    // Half the power means an amplitude of 11.528 / sqrt(2), about 8.15.
    const double edge = 800.0 * std::pow(2.0, 0.505 / 2.0);
    EXPECT_NEAR(BankGain(800.0f, 0.0f, static_cast<float>(edge)), sum / std::sqrt(2.0), sum * 0.05);
}

TEST(FormantBank, MixZeroIsTheDryInput)
{
    KernelGlobals globals;
    FormantBank bank;
    FormantBank_Init(&bank, &globals);
    // A negative mix must act as 0. If it were used as it stands, the result would not be the dry
    // input.
    FormantBank_SetMix(&bank, -3.0f);
    float in[32], left[32], right[32];
    for (int i = 0; i < 32; ++i)
        in[i] = std::sin(0.3f * i);
    // Only the last block's output is compared, after 8000 passes over the same input, so the mix
    // has time to reach its end value.
    for (int b = 0; b < 8000; ++b)
        FormantBank_ProcessStereo(&bank, in, in, left, right);
    for (int i = 0; i < 32; ++i)
        EXPECT_NEAR(left[i], in[i], 1e-6f);
}

TEST(VowelPoint, ChangedOnceAndFormantVariants)
{
    VowelPoint point;
    VowelPoint_Init(&point);
    float x, y;
    // This first call clears whatever change flag Init left, so the results below depend on the
    // Set calls alone.
    VowelPoint_Get(&point, &x, &y);
    VowelPoint_Set(&point, 0.2f, 0.3f);
    EXPECT_TRUE(VowelPoint_Get(&point, &x, &y));
    // Setting the same coordinates again must not raise the flag. Get also clears it, or the
    // change already reported would be seen twice.
    VowelPoint_Set(&point, 0.2f, 0.3f);
    EXPECT_FALSE(VowelPoint_Get(&point, &x, &y));
    // Coordinates are kept within 0 to 1: NaN becomes 0 and 7 becomes 1. NaN needs care in a clamp
    // because every ordered comparison with it is false.
    VowelPoint_Set(&point, std::nanf(""), 7.0f);
    VowelPoint_Get(&point, &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 1.0f);

    // Variant 1 of vowel 4 differs from its row in kVowelTable only in the first formant, 150
    // instead of 200.
    VowelPoint_SetFormants(&point, 4, 1);
    const float variant[kFormantCount] = {150, 1500, 2100, 3500, 4950};
    for (int j = 0; j < kFormantCount; ++j)
        EXPECT_EQ(point.formants[j], variant[j]);
    // Vowel 5 and variant 2 are both out of range and must leave the stored formants alone, so the
    // 150 from the valid call survives.
    VowelPoint_SetFormants(&point, 5, 0);
    VowelPoint_SetFormants(&point, 0, 2);
    EXPECT_EQ(point.formants[0], 150.0f);
}

// A vocal filter with the five vowels on the pad, the cursor target set.
std::unique_ptr<EffectRig> MakeVocalFilter(float inX, float inY, double inResonance,
                                           const float (*inPads)[2] = kVowelPads)
{
    auto rig = std::make_unique<EffectRig>(kModuleTypeId_VOCAL_FILTER);
    rig->Set(3, kRawParameterMax);   // wet only
    rig->Set(4, RawOf(inResonance));
    // Each vowel takes three consecutive parameters starting at 9, with the pad position in the
    // second and third. Vowel 4 therefore uses 21 to 23.
    for (int k = 0; k < kVowelCount; ++k)
    {
        rig->Set(9 + 3 * k, 1);
        rig->Set(10 + 3 * k, RawOf(inPads[k][0]));
        rig->Set(11 + 3 * k, RawOf(inPads[k][1]));
    }
    rig->Set(7, RawOf(inX));
    rig->Set(8, RawOf(inY));
    rig->Bind();
    return rig;
}

TEST(VocalFilter, FormantPeaksSitWhereTheVowelWeightsPutThem)
{
    // The cursor on vowel 0; the weights (1 - d^2)^16, normalised.
    const float cx = RawOf(0.5) * kRawToFraction, cy = RawOf(0.1) * kRawToFraction;
    double weights[kVowelCount], sum = 0.0;
    for (int k = 0; k < kVowelCount; ++k)
    {
        // Positions go through RawOf and back, like the cursor above, so the expected weights
        // include the rounding of the stored parameters.
        const double px = RawOf(kVowelPads[k][0]) * kRawToFraction, py = RawOf(kVowelPads[k][1]) * kRawToFraction;
        const double d2 = (cx - px) * (cx - px) + (cy - py) * (cy - py);
        // Vowels 1 and 4 lie at d^2 = 0.08 and weigh 0.92^16, about 0.263. Vowels 2 and 3, at
        // 0.37, weigh about 0.0006. After normalising, vowel 0 holds about 65% and the first
        // formant lands near 623 Hz, not at 800.
        weights[k] = std::pow(std::max(0.0, 1.0 - d2), 16.0);
        sum += weights[k];
    }
    for (int j = 0; j < kFormantCount; ++j)
    {
        double expected = 0.0;
        for (int k = 0; k < kVowelCount; ++k)
            expected += weights[k] / sum * kVowelTable[k][j];
        // Each probe frequency gets its own rig, so ringing from one measurement cannot leak into
        // the next.
        auto peakRig = MakeVocalFilter(0.5f, 0.1f, 0.9);
        const double atPeak = SineGain(peakRig.get(), expected, 44100.0f, 1500, 300);
        EXPECT_NEAR(GetVocalFilterState(peakRig->Instance())->bank.frequency[j], expected, 0.5) << j;
        auto belowRig = MakeVocalFilter(0.5f, 0.1f, 0.9);
        const double below = SineGain(belowRig.get(), expected * 0.93, 44100.0f, 1500, 300);
        auto aboveRig = MakeVocalFilter(0.5f, 0.1f, 0.9);
        const double above = SineGain(aboveRig.get(), expected * 1.07, 44100.0f, 1500, 300);
        // The response must fall by a third or more at 7% to either side, which shows a real peak
        // and not a broad plateau.
        EXPECT_GT(atPeak, 1.5 * below) << j;
        EXPECT_GT(atPeak, 1.5 * above) << j;
        EXPECT_NEAR(atPeak, kFormantGains[j], kFormantGains[j] * 0.25) << j;
    }
}

TEST(VocalFilter, FarCornerWeighsNothing)
{
    // Cursor on vowel 0 at (1, 1); vowel 1 in the opposite corner (d^2 = 2,
    // where (1 - d^2)^16 would be 1 again); the others at distance 1.
    const float pads[kVowelCount][2] = {{1.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}};
    auto rig = MakeVocalFilter(1.0f, 1.0f, 0.5, pads);
    rig->Input(BenchSignal::Sine(500.0f, 0.3f, 44100.0f));
    rig->Run(200);
    const VocalFilterState* s = GetVocalFilterState(rig->Instance());
    // Vowel 0 must be the sole contributor. If the opposite corner counted with weight 1, the two
    // would share equally and the first formant would be (800 + 376) / 2 = 588 Hz.
    for (int j = 0; j < kFormantCount; ++j)
        EXPECT_NEAR(s->bank.frequency[j], kVowelTable[0][j], 0.01f) << j;
}

TEST(VocalFilter, CursorFarFromEveryVowelStaysFinite)
{
    // Every vowel is at d^2 = 2 from the cursor, so all clamped weights are 0 and so is their sum.
    // A plain normalisation would divide 0 by 0.
    const float pads[kVowelCount][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    auto rig = MakeVocalFilter(1.0f, 1.0f, 1.0, pads);
    rig->Input(BenchSignal::Sine(500.0f, 0.3f, 44100.0f));
    for (float v : rig->Run(200))
        ASSERT_TRUE(std::isfinite(v));
    const VocalFilterState* s = GetVocalFilterState(rig->Instance());
    // A NaN weight fails this as well, because the comparison is then false.
    for (int k = 0; k < kVowelCount; ++k)
        EXPECT_LE(s->smoothedWeights[k], 1.0f);
    for (int j = 0; j < kFormantCount; ++j)
        EXPECT_TRUE(std::isfinite(s->bank.frequency[j]));
}

TEST(VocalFilter, LfoTurnsTheCursorRoundTheCentre)
{
    // The start point is 0.3 to the right of the centre (0.5, 0.5), which sets the radius checked
    // below.
    auto rig = MakeVocalFilter(0.8f, 0.5f, 0.5);
    rig->Set(5, 1);                 // LFO on
    EXPECT_NEAR(rig->Set(6, RawOf(0.5)), 9.99f * 0.5f + 0.01f, 1e-3f);
    rig->Input(BenchSignal::Constant(0.0f));
    // The cursor must already be on its circle before the first angle is taken.
    rig->Run(2);
    const VocalFilterState* s = GetVocalFilterState(rig->Instance());
    double previous = std::atan2(s->cursorY - 0.5, s->cursorX - 0.5);
    // The turn per block of 32 frames, about 0.00228 radians. Twenty blocks add up to less than
    // 0.05, starting near angle 0, so atan2 does not wrap and plain differences are enough.
    const double expected = 2.0 * 3.14159265358979 * (RawOf(0.5) * kRawToFraction) * 32.0 / 44100.0;
    for (int b = 0; b < 20; ++b)
    {
        rig->Run(1);
        const double angle = std::atan2(s->cursorY - 0.5, s->cursorX - 0.5);
        EXPECT_NEAR(angle - previous, expected, 1e-4);
        EXPECT_NEAR(std::hypot(s->cursorX - 0.5, s->cursorY - 0.5), 0.3, 1e-3);
        previous = angle;
    }
}

TEST(VocalFilter, CursorStaysAtTheCentreUntilItsTargetIsSet)
{
    EffectRig rig(kModuleTypeId_VOCAL_FILTER);
    // The counter has to be cleared before Bind so that the new instance starts without a target.
    SetRecordInt(rig.Record(), kVocalFilterField_JUMP_COUNTER, 0); // a target never set
    ASSERT_EQ(rig.Bind(), 0);
    rig.Input(BenchSignal::Constant(0.0f));
    rig.Run(3);
    const VocalFilterState* s = GetVocalFilterState(rig.Instance());
    EXPECT_EQ(s->cursorX, 0.5f);
    EXPECT_EQ(s->cursorY, 0.5f);
    // Setting one axis is enough to release the cursor. Two blocks later it must be within 1e-4 of
    // the target, so there is no room for a slow glide. The pointer s reads the live state, so it
    // shows the move.
    rig.Set(7, RawOf(0.9));
    rig.Run(2);
    EXPECT_NEAR(s->cursorX, 0.9f, 1e-4f);
}

TEST(VocalFilter, ReloadedRecordPutsTheCursorWhereItWasSaved)
{
    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_VOCAL_FILTER);
    // The two values differ from each other and from 0.5, so swapped axes or a cursor left at the
    // centre would both fail.
    ModuleBench::PutStoredWord(&stored, 7, RawOf(0.2));
    ModuleBench::PutStoredWord(&stored, 8, RawOf(0.7));
    EffectRig rig(kModuleTypeId_VOCAL_FILTER);
    // The record is loaded before Bind and no parameter is set afterwards, so the position can
    // come only from the stored words.
    ASSERT_TRUE(rig.Bench().LoadStoredRecord(stored.data(), stored.size()));
    ASSERT_EQ(rig.Bind(), 0);
    rig.Input(BenchSignal::Constant(0.0f));
    rig.Run(3);
    const VocalFilterState* s = GetVocalFilterState(rig.Instance());
    EXPECT_NEAR(s->cursorX, 0.2f, 1e-4f);
    EXPECT_NEAR(s->cursorY, 0.7f, 1e-4f);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
