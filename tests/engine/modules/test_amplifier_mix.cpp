// MiniMixer, RingMod and CVModulator: outputs against their formulas, the
// ramped gains, the cases without inputs, setters and loaders.

#include "engine/modules/amplifier.h"

#include "engine/module_bench.h"
#include "engine/modules/module_registration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// Raw parameter values run from 0 to kRawParameterMax. The tests below expect kHalf to land as
// exactly 0.5 in a record, so changing either constant shifts many of the expected numbers.
constexpr int32_t kFull = kRawParameterMax;
constexpr int32_t kHalf = kRawParameterMax / 2;

// Changes the sample rate alone; every other bench option keeps its default.
ModuleBenchOptions Rate(float inRate)
{
    ModuleBenchOptions options;
    options.mSampleRate = inRate;
    return options;
}

// A block is 32 samples, so this covers two blocks. Longer runs read past the 64 values and count
// on the bench carrying the signal on at the same level.
std::vector<float> Constant(float inValue)
{
    return std::vector<float>(64, inValue);
}

// Scales a raw value the way the expected formulas need it. 8128 gives 0.5, so the 4064 and 12192
// used below are a quarter and three quarters.
float Fraction(int32_t inRaw)
{
    return static_cast<float>(inRaw) * kRawToFraction;
}

// Audio sources are read raw (no level), so a constant audio block of v
// reads v.
BenchSignal AudioConstant(float inValue)
{
    return BenchSignal::Audio(Constant(inValue));
}

// ---------------------------------------------------------------------------
// MiniMixer

// out = sum of gain k x amount k x (4 AM + 1) x input k, first connections only.
TEST(MiniMixer, MixesAgainstItsFormula)
{
    // Tests that bind and process a bench register the modules first, so each can run alone or in
    // any order. Tests that only look at a record after construction do without it.
    RegisterSoundModules();
    ModuleBench bench(kModuleTypeId_MINI_MIXER);
    // One gain is zero on purpose: input 4 carries 0.4 at full amount and must still add nothing.
    const int32_t gainRaw[5] = {kFull, kHalf, 4064, 0, kFull};
    for (int k = 0; k < 5; ++k)
        bench.SetParameter(7 + k, gainRaw[k]);
    const float inputs[5] = {0.1f, -0.2f, 0.3f, 0.4f, -0.5f};
    const int32_t amounts[5] = {kFull, kHalf, kFull, kFull, 12192};
    for (int k = 0; k < 5; ++k)
        bench.AddInput(k, AudioConstant(inputs[k]), amounts[k]);
    // A second connection of input 1 is ignored.
    bench.AddInput(0, AudioConstant(100.0f));
    // AM of 0.25 makes the common factor 4 x 0.25 + 1 = 2, which is the 2.0 in the expected sum.
    bench.AddInput(kMiniMixerInput_AM, BenchSignal::Constant(0.25f));
    ASSERT_EQ(bench.Bind(), 0);
    bench.Process(3);
    // With these numbers the terms are 0.2, -0.1, 0.15, 0 and -0.75, so every sample should be
    // -0.5. Had the second connection of input 1 counted, the result would be off by hundreds.
    double expected = 0.0;
    for (int k = 0; k < 5; ++k)
        expected += Fraction(gainRaw[k]) * Fraction(amounts[k]) * 2.0 * inputs[k];
    // The first block already runs at its gains.
    for (float value : bench.GetCapture(0))
        ASSERT_NEAR(value, expected, 1e-5);
}

TEST(MiniMixer, GainChangesRampAcrossTheBlock)
{
    RegisterSoundModules();
    ModuleBench bench(kModuleTypeId_MINI_MIXER);
    bench.AddInput(0, AudioConstant(1.0f));
    ASSERT_EQ(bench.Bind(), 0);
    // These two blocks settle the mixer at its default gain of 1, giving the ramp a known starting
    // point.
    bench.Process(2);
    bench.SetParameter(7, kHalf);
    bench.Process(2);
    // The capture holds all four blocks: samples 64 to 95 are the first block after the change, 96
    // to 127 the second.
    const std::vector<float>& out = bench.GetCapture(0);
    for (int i = 0; i < 32; ++i)
    {
        // The ramp starts at the old gain and moves by 1/32 of the difference per sample: 1.0 at i
        // = 0, 0.75 at i = 16, about 0.516 at i = 31. The target itself is first reached at the
        // start of the next block.
        EXPECT_NEAR(out[64 + i], 1.0f - 0.5f * i / 32.0f, 1e-5f) << i;
        EXPECT_NEAR(out[96 + i], 0.5f, 1e-6f);
    }
}

TEST(MiniMixer, SilentWithoutInputsAndNegativeAmClampsToZero)
{
    RegisterSoundModules();
    {
        ModuleBench bench(kModuleTypeId_MINI_MIXER);
        ASSERT_EQ(bench.Bind(), 0);
        // Leaves a non-zero value in the output, so the zeros below can only come from the mixer
        // writing them and not from a buffer that was empty anyway.
        FillPinBuffer(bench.GetOutputPin(0), 0.7f);
        bench.Process(2);
        for (float value : bench.GetCapture(0))
            EXPECT_EQ(value, 0.0f);
    }
    {
        ModuleBench bench(kModuleTypeId_MINI_MIXER);
        bench.AddInput(2, AudioConstant(0.5f));
        // The factor would be 4 x -3 + 1 = -11. Without the clamp the input would come through
        // inverted and loud.
        bench.AddInput(kMiniMixerInput_AM, BenchSignal::Constant(-3.0f));
        ASSERT_EQ(bench.Bind(), 0);
        bench.Process(2);
        for (float value : bench.GetCapture(0))
            EXPECT_EQ(value, 0.0f);
    }
}

TEST(MiniMixer, NoOutputBufferIsAPanic)
{
    RegisterSoundModules();
    ModuleBench bench(kModuleTypeId_MINI_MIXER);
    bench.AddInput(0, AudioConstant(0.5f));
    ASSERT_EQ(bench.Bind(), 0);
    // Pointing the output at the shared silent buffer stands for having no output. The error flag
    // is cleared next, so a record left by an earlier test cannot satisfy the check.
    SetModulePin(bench.GetInstance(), 0, &kSilentPinBuffer);
    ClearKernelErrorFlag();
    bench.Process(1);
    KernelErrorRecord error;
    ASSERT_TRUE(GetKernelErrorRecord(&error));
    EXPECT_EQ(error.mCode, kKernelPanicCode_MINI_MIXER_NO_OUTPUT);
    EXPECT_EQ(error.mSubCode, kKernelPanicSub_MINI_MIXER_NO_OUTPUT);
    // The silent buffer is shared, so the mixer must report the error without writing its mix
    // there.
    for (float value : kSilentPinBuffer.mValues)
        EXPECT_EQ(value, 0.0f);
}

TEST(MiniMixer, GainDisplayAndSetter)
{
    // The display is not computed from the mixing factor: a gain of 1 shows as 12 and a gain of
    // 0.5 as -12, while the mix multiplies by 1 and 0.5.
    EXPECT_FLOAT_EQ(MiniMixer_GainDisplay(0.0f), -100.0f);
    EXPECT_NEAR(MiniMixer_GainDisplay(0.05f), -80.0f, 1e-3f);
    EXPECT_NEAR(MiniMixer_GainDisplay(0.5f), -12.0f, 1e-4f);
    EXPECT_FLOAT_EQ(MiniMixer_GainDisplay(1.0f), 12.0f);

    // The setter works on plain record bytes, so a zeroed buffer of the right size is enough and
    // no bench is needed.
    std::vector<uint8_t> record(static_cast<size_t>(GetModuleRecordSize(kModuleTypeId_MINI_MIXER)), 0);
    float display = 0.0f;
    // Starts at -1 because 0 is a real unit code that the first check expects.
    ParameterUnitCode unit = -1;
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};
    MiniMixer_SetParameter(kHalf, 11, &display, &unit, ids, values, record.data(), nullptr);
    EXPECT_FLOAT_EQ(GetRecordFloat(record.data(), 11), 0.5f);
    EXPECT_NEAR(display, -12.0f, 1e-4f);
    EXPECT_EQ(unit, 0);
    EXPECT_EQ(ids[0], 11);
    // This parameter is stored as the integer it came in as, with no scaling to a fraction.
    MiniMixer_SetParameter(3, 3, &display, &unit, ids, values, record.data(), nullptr);
    EXPECT_EQ(GetRecordInt(record.data(), kMiniMixerField_SYNTH_TYPE), 3);
    EXPECT_EQ(unit, 8);
    // Indices the mixer does not have change nothing.
    ids[0] = 0;
    // Index 12 is one past the last gain, 11. The id was reset because the earlier calls had
    // filled it, so a remaining 0 shows that no update was reported.
    MiniMixer_SetParameter(kHalf, 12, &display, &unit, ids, values, record.data(), nullptr);
    EXPECT_EQ(ids[0], 0);

    // The loader reads the five gains and leaves field 6 alone.
    ModuleBench bench(kModuleTypeId_MINI_MIXER);
    for (int k = 0; k < 5; ++k)
        EXPECT_FLOAT_EQ(GetRecordFloat(bench.GetRecord(), 7 + k), 1.0f);
    EXPECT_EQ(GetRecordInt(bench.GetRecord(), kMiniMixerField_SYNTH_TYPE), 0);
}

// ---------------------------------------------------------------------------
// RingMod

TEST(RingMod, CarrierCurve)
{
    EXPECT_FLOAT_EQ(RingMod_MapFrequency(0.0f), 0.02f);
    EXPECT_FLOAT_EQ(RingMod_MapFrequency(0.5f), 600.0f);
    EXPECT_FLOAT_EQ(RingMod_MapFrequency(1.0f), 6000.0f);
    // This position lies between the curve's 6 and 60 and is joined by a straight line, giving 33.
    // A purely exponential curve would give about 19.
    EXPECT_FLOAT_EQ(RingMod_MapFrequency(0.25f), 0.5f * (6.0f + 60.0f));
    // Positions outside 0 to 1 are held at the ends of the curve.
    EXPECT_FLOAT_EQ(RingMod_MapFrequency(-1.0f), 0.02f);
    EXPECT_FLOAT_EQ(RingMod_MapFrequency(2.0f), 6000.0f);

    std::vector<uint8_t> record(static_cast<size_t>(GetModuleRecordSize(kModuleTypeId_RING_MOD)), 0);
    float display = 0.0f;
    ParameterUnitCode unit = -1;
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};
    // The record keeps the mapped frequency, not the 0.5 position, so code reading this field must
    // not map it again.
    RingMod_SetParameter(kHalf, 13, &display, &unit, ids, values, record.data(), nullptr);
    EXPECT_FLOAT_EQ(GetRecordFloat(record.data(), kRingModField_CARRIER), 600.0f);
    EXPECT_FLOAT_EQ(display, 600.0f);
    EXPECT_EQ(unit, 15);
    // Depth, unlike the carrier, is stored as the plain fraction, and only the display is
    // multiplied by 100.
    RingMod_SetParameter(kHalf, 7, &display, &unit, ids, values, record.data(), nullptr);
    EXPECT_FLOAT_EQ(GetRecordFloat(record.data(), kRingModField_DEPTH), 0.5f);
    EXPECT_FLOAT_EQ(display, 50.0f);
    EXPECT_EQ(unit, 11);
}

// With a second input: out = in x (carrier x depth + 1 - depth); both inputs
// constant, so the doubled-rate filters pass the product unchanged.
TEST(RingMod, SecondInputAgainstItsFormula)
{
    RegisterSoundModules();
    for (int32_t depthRaw : {kFull, kHalf, 0})
    {
        ModuleBench bench(kModuleTypeId_RING_MOD);
        bench.SetParameter(7, depthRaw);
        bench.AddInput(kRingModInput_AUDIO, AudioConstant(0.5f));
        bench.AddInput(kRingModInput_MULT, AudioConstant(0.6f));
        ASSERT_EQ(bench.Bind(), 0);
        // Runs 1920 samples so that the filters settle from their start; only the last sample is
        // compared.
        bench.Process(60);
        const float depth = Fraction(depthRaw);
        const std::vector<float>& out = bench.GetCapture(0);
        // The expected values are 0.3 at full depth, 0.4 at half and 0.5 at zero, where the second
        // input no longer matters.
        EXPECT_NEAR(out.back(), 0.5f * (0.6f * depth + 1.0f - depth), 1e-4f) << depthRaw;
    }
}

// The internal sine at full depth: a constant input comes out as the carrier.
TEST(RingMod, SineCarrierAtItsFrequency)
{
    RegisterSoundModules();
    for (float rate : {44100.0f, 96000.0f})
    {
        ModuleBench bench(kModuleTypeId_RING_MOD, Rate(rate));
        // The default depth is 0.5, which would let half of the constant input through beside the
        // carrier and upset both measurements.
        bench.SetParameter(7, kFull);
        bench.SetParameter(13, kHalf); // 600 Hz
        bench.AddInput(kRingModInput_AUDIO, AudioConstant(1.0f));
        ASSERT_EQ(bench.Bind(), 0);
        // About one second of sound at either rate: 1378 blocks at 44100, 3000 at 96000.
        const int blocks = static_cast<int>(rate / 32.0f);
        bench.Process(blocks);
        const std::vector<float>& out = bench.GetCapture(0);
        // Only the second half is measured, so the start-up of the filters does not count. That
        // leaves about 300 periods of 600 Hz, close enough to a whole number for the correlation.
        const size_t from = out.size() / 2;
        const size_t count = out.size() - from;
        double power = 0.0;
        std::complex<double> at600 = 0.0;
        for (size_t n = 0; n < count; ++n)
        {
            const double v = out[from + n];
            ASSERT_TRUE(std::isfinite(v));
            power += v * v;
            // Correlates with a 600 Hz rotation. The unknown phase of the carrier drops out
            // because only the magnitude is used, and after scaling by 2 / count a pure unit sine
            // would give 1.0.
            at600 += v * std::polar(1.0, -2.0 * M_PI * 600.0 * static_cast<double>(n) / rate);
        }
        // A unit sine has an RMS of the square root of 0.5, about 0.707.
        const double rms = std::sqrt(power / count);
        EXPECT_NEAR(rms, std::sqrt(0.5), 0.03) << rate;
        // Most of it sits at the carrier (the small jitter spreads a little).
        EXPECT_GT(std::abs(at600) * 2.0 / count, 0.6) << rate;
    }
}

TEST(RingMod, WithoutAudioTheOutputIsSilent)
{
    RegisterSoundModules();
    ModuleBench bench(kModuleTypeId_RING_MOD);
    bench.AddInput(kRingModInput_MULT, AudioConstant(1.0f));
    ASSERT_EQ(bench.Bind(), 0);
    // As in the mixer test, the zeros have to be written by the module.
    FillPinBuffer(bench.GetOutputPin(0), 0.3f);
    bench.Process(2);
    for (float value : bench.GetCapture(0))
        EXPECT_EQ(value, 0.0f);

    // Here the output pin is null, and audio is still unconnected, so the panic comes from the
    // idle path, which has its own sub code.
    SetModulePin(bench.GetInstance(), 0, nullptr);
    ClearKernelErrorFlag();
    bench.ProcessBlock();
    KernelErrorRecord error;
    ASSERT_TRUE(GetKernelErrorRecord(&error));
    EXPECT_EQ(error.mCode, kKernelPanicCode_RING_MOD);
    EXPECT_EQ(error.mSubCode, kKernelPanicSub_RING_MOD_NO_OUTPUT_IDLE);
}

TEST(RingMod, LoaderReadsDepthAndRate)
{
    ModuleBench bench(kModuleTypeId_RING_MOD);
    // The default record holds 8128 for "dry wet" (word 7) and "rate" (word 13).
    EXPECT_FLOAT_EQ(GetRecordFloat(bench.GetRecord(), kRingModField_DEPTH), 0.5f);
    EXPECT_FLOAT_EQ(GetRecordFloat(bench.GetRecord(), kRingModField_CARRIER), 600.0f);
    // A record cut short keeps the fields it has no word for.
    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_RING_MOD);
    // Both words differ from their defaults, so it shows which of them the loader took.
    ModuleBench::PutStoredWord(&stored, 7, kFull);
    ModuleBench::PutStoredWord(&stored, 13, 0);
    const uint16_t words = 10;
    // Bytes 4 and 5 of the stored record hold its word count. With 10 words, word 7 is still
    // inside and word 13 is not, so depth becomes 1 while the carrier stays at 600 from
    // construction. Had word 13 been read, the carrier would have been 0.02.
    std::memcpy(stored.data() + 4, &words, 2);
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&RingMod_LoadRecord, stored, bench.GetRecord(), bench.GetGlobals()));
    EXPECT_FLOAT_EQ(GetRecordFloat(bench.GetRecord(), kRingModField_DEPTH), 1.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(bench.GetRecord(), kRingModField_CARRIER), 600.0f);
}

// ---------------------------------------------------------------------------
// CVModulator

struct CvCase
{
    // The three raw values go to parameters 7, 8 and 9 in this order.
    int32_t gainRaw;
    int32_t offsetRaw;
    int32_t amDepthRaw;
    float cv;  // the CV source's stored value (read bare); NAN: not connected
    float am;  // NAN: not connected
};

class CVModulatorFormula : public testing::TestWithParam<CvCase>
{
};

// value = clamp((c + b) gain cv + (offset - 0.5) 2, -1, 1), b = AM or 1,
// c = 2 depth - 1 or 0; the pin's level = b gain / 2.
TEST_P(CVModulatorFormula, Output)
{
    RegisterSoundModules();
    const CvCase c = GetParam();
    ModuleBench bench(kModuleTypeId_CV_MODULATOR);
    bench.SetParameter(7, c.gainRaw);
    bench.SetParameter(8, c.offsetRaw);
    bench.SetParameter(9, c.amDepthRaw);
    // The module reads this connection without taking the level off, so the level is added here to
    // make the number it sees equal c.cv.
    if (!std::isnan(c.cv))
        bench.AddInput(kCVModulatorInput_CV, BenchSignal::Constant(c.cv + kPinBufferLevel), kFull,
                       kConnectionPolarity_ADD_WITHOUT_OFFSET);
    if (!std::isnan(c.am))
        bench.AddInput(kCVModulatorInput_AM, BenchSignal::Constant(c.am));
    ASSERT_EQ(bench.Bind(), 0);
    bench.Process(2);
    const float gain = Fraction(c.gainRaw);
    const float offset = Fraction(c.offsetRaw);
    float value;
    float level;
    // With nothing connected the module follows another rule: gain x offset with the offset not
    // centred, and a fixed level of 0.5. The second case gives 0.75 x 0.25 = 0.1875.
    if (std::isnan(c.cv) && std::isnan(c.am))
    {
        value = gain * offset;
        level = 0.5f;
    }
    else
    {
        const bool am = !std::isnan(c.am);
        const float b = am ? c.am : 1.0f;
        // The depth counts only when AM is connected. It maps 0 to 1 onto -1 to 1, so half depth
        // adds nothing and 12192 adds 0.5.
        const float cc = am ? Fraction(c.amDepthRaw) * 2.0f - 1.0f : 0.0f;
        const float cv = std::isnan(c.cv) ? 0.0f : c.cv;
        // For the AM case, b = 0.6 and c = 0.5, so the value is 1.1 x 0.5 = 0.55. A missing CV
        // counts as 0 and leaves just the offset.
        value = std::max(-1.0f, std::min(1.0f, (cc + b) * gain * cv + (offset - 0.5f) * 2.0f));
        // The level follows b and gain but not c, the offset or the clamp; the AM case gives 0.3.
        level = b * 0.5f * gain;
    }
    const std::vector<float>& out = bench.GetCapture(0);
    // A control output carries four values per block, so two blocks give eight.
    ASSERT_EQ(out.size(), 8u);
    for (float v : out)
        EXPECT_NEAR(v, value, 1e-5f);
    EXPECT_NEAR(bench.GetOutputPin(0)->mOffset, level, 1e-6f);
}

// The last two cases share their inputs: the first reaches 3 x 0.9 + 1 = 3.7 and is clamped to 1,
// the second gives 1 x 0.9 - 1 = -0.1.
INSTANTIATE_TEST_SUITE_P(Cases, CVModulatorFormula,
                         testing::Values(CvCase{kFull, kHalf, kHalf, NAN, NAN},   // nothing connected
                                         CvCase{12192, 4064, kHalf, NAN, NAN},
                                         CvCase{kFull, kHalf, kHalf, 0.3f, NAN},  // gain only
                                         CvCase{kHalf, 12192, kHalf, -0.4f, NAN}, // with offset
                                         CvCase{kFull, kHalf, 12192, 0.5f, 0.6f}, // with AM
                                         CvCase{kFull, kFull, kFull, 0.9f, 2.0f}, // clamped at +1
                                         CvCase{kFull, 0, 0, 0.9f, 2.0f}));       // c + b = 1, offset -1

// The CV input is followed group by group, so a moving source reaches the
// output without being held for a whole block.
TEST(CVModulator, FollowsTheInputPerGroup)
{
    RegisterSoundModules();
    ModuleBench bench(kModuleTypeId_CV_MODULATOR);
    bench.SetParameter(7, kFull);
    bench.AddInput(kCVModulatorInput_CV, BenchSignal::Ramp(0.0f, 1.0f, 8));
    ASSERT_EQ(bench.Bind(), 0);
    bench.Process(4);
    // This capture is in time order, so every value must exceed the one before it; a value held
    // for a whole block would fail at once.
    const std::vector<float> out = bench.GetCaptureByGroup(0);
    for (size_t n = 1; n < out.size(); ++n)
        EXPECT_GT(out[n], out[n - 1]) << n;
    // Newest first, as it came in: a reader of the first value takes the
    // block's latest.
    const std::vector<float>& stored = bench.GetCapture(0);
    // Within a block the pin stores its four values in reverse, so its first entry equals the
    // fourth in time order.
    EXPECT_EQ(stored[0], out[3]);
}

TEST(CVModulator, SetterDisplays)
{
    std::vector<uint8_t> record(static_cast<size_t>(GetModuleRecordSize(kModuleTypeId_CV_MODULATOR)), 0);
    float display = 0.0f;
    ParameterUnitCode unit = -1;
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};
    CVModulator_SetParameter(kFull, 7, &display, &unit, ids, values, record.data(), nullptr);
    EXPECT_FLOAT_EQ(display, 12.0f);
    EXPECT_EQ(unit, 0);
    // The display shows 2 x depth - 1, so a stored 0 reads as -1. The record keeps the plain
    // fraction.
    CVModulator_SetParameter(0, 9, &display, &unit, ids, values, record.data(), nullptr);
    EXPECT_FLOAT_EQ(display, -1.0f);
    EXPECT_EQ(unit, 13);
    EXPECT_EQ(ids[0], kCVModulatorField_AM_DEPTH);
    EXPECT_FLOAT_EQ(GetRecordFloat(record.data(), kCVModulatorField_AM_DEPTH), 0.0f);

    ModuleBench bench(kModuleTypeId_CV_MODULATOR);
    // These are record field numbers, not the parameter indices 7 to 9 that the setter takes. The
    // default record leaves each at one half.
    for (int field : {6, 7, 8})
        EXPECT_FLOAT_EQ(GetRecordFloat(bench.GetRecord(), field), 0.5f);
}

} // namespace
