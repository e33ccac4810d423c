/*
 * Checks a stereo resonant filter by measuring its output against an analog model, and by looking
 * straight into its state for the coefficients and smoothed values. Most tests drive it through a
 * small rig that owns the record, the instance memory and the output pins: write the record, bind,
 * then run whole blocks. Binding takes over the record's cutoff at once, while a later change to
 * the record glides in block by block. The last groups cover bypass, the need for both inputs, and
 * the conversion of raw parameter values by setter and loader.
 */
#include "engine/modules/multi_mode_filter.h"

#include "dsp_test_util.h"
#include "engine/module_bench.h"
#include "engine/modules/module_registration.h"
#include "engine/modules/stereo_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// This is the block length the filter renders in one call; Run steps its input and reads the pins
// by it.
constexpr int kFrames = 32;
constexpr double kPi = 3.14159265358979323846;
constexpr float kRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};
constexpr uint32_t kFixedSeed = 0x2468ACE1u;

// The shapes belong to these tests. The record has no such field, and SetShape turns them into a
// morph and a band switch.
enum Shape
{
    kShape_LOW = 0,
    kShape_HIGH = 1,
    kShape_BAND = 2
};

// Holds one filter with everything it needs, without a program or instance pools. The instance's
// pins point at mOut inside this object, so a rig has to stay where it was built.
class MultiModeRig
{
public:
    explicit MultiModeRig(float inRate = 44100.0f) : mGlobals(new KernelGlobals())
    {
        SetKernelSampleRate(mGlobals.get(), inRate);
        InitModulePins(Instance(), kModuleTypeId_MULTI_MODE_FILTER);
        SetModulePin(Instance(), 0, &mOut[0]);
        SetModulePin(Instance(), 1, &mOut[1]);
        MultiModeFilter_WriteKernelDefaults(mRecord);
        // The kernel defaults come with bypass on, which would hide the filter from the tests.
        SetRecordInt(mRecord, kMultiModeFilterField_BYPASS, 0);
    }

    ModuleInstance* Instance() { return reinterpret_cast<ModuleInstance*>(mStorage); }
    MultiModeFilterState* State() { return GetMultiModeFilterState(Instance()); }
    void* Record() { return mRecord; }

    // Writes the record directly in its own units, hertz for the cutoff, without the raw value
    // mapping and limits of MultiModeFilter_SetParameter.
    void Set(float inCutoffHz, float inRes, float inMorph, int32_t inBpMultimode, int32_t inBypass = 0)
    {
        SetRecordFloat(mRecord, kMultiModeFilterField_CUTOFF, inCutoffHz);
        SetRecordFloat(mRecord, kMultiModeFilterField_RES, inRes);
        SetRecordFloat(mRecord, kMultiModeFilterField_MULTI_MODE, inMorph);
        SetRecordInt(mRecord, kMultiModeFilterField_BP_MULTIMODE, inBpMultimode);
        SetRecordInt(mRecord, kMultiModeFilterField_BYPASS, inBypass);
    }

    void SetShape(Shape inShape, float inCutoffHz, float inRes)
    {
        // Low is morph 0 and high is morph 1, both with the band switch at 1. Band sets the switch
        // to 0, where the morph has no effect.
        Set(inCutoffHz, inRes, inShape == kShape_HIGH ? 1.0f : 0.0f, inShape == kShape_BAND ? 0 : 1);
    }

    // Binds with a fixed noise seed, so two rigs run alike.
    void Bind(bool inKeepState = false)
    {
        Instance()->mFlags = inKeepState ? kModuleKeepStateFlag : 0u;
        // A failed assertion here leaves Bind but not the calling test, which goes on with an
        // unbound filter and a failure already recorded.
        ASSERT_EQ(MultiModeFilter_Bind(Instance(), mRecord, 0, kModuleTypeId_MULTI_MODE_FILTER, mGlobals.get()), 0);
        // The seed is written after the bind so that the bind can't replace it. The noise reaches
        // the damping, so rigs with different seeds would not render equal samples.
        State()->seed = kFixedSeed;
    }

    // Output is appended, not replaced, and the filter's state carries on from one call to the
    // next, so several runs can build up one signal. A null output is skipped. The three
    // modulation values hold for the whole run.
    void Run(const std::vector<float>& inLeft, const std::vector<float>& inRight, std::vector<float>* outLeft,
             std::vector<float>* outRight, float inFm = 0.0f, float inRm = 0.0f, float inMm = 0.0f)
    {
        // Whole blocks alone are rendered: of 100 input samples, 96 are used and the last 4
        // dropped.
        for (size_t start = 0; start + kFrames <= inLeft.size(); start += kFrames)
        {
            MultiModeFilterBlockIo io{inLeft.data() + start, inRight.data() + start, inFm, inRm, inMm};
            MultiModeFilter_ProcessBlock(Instance(), &io);
            if (outLeft != nullptr)
                outLeft->insert(outLeft->end(), mOut[0].mValues, mOut[0].mValues + kFrames);
            if (outRight != nullptr)
                outRight->insert(outRight->end(), mOut[1].mValues, mOut[1].mValues + kFrames);
        }
    }

    PinBuffer mOut[2] = {InitSilentPinBuffer(), InitSilentPinBuffer()};

private:
    std::unique_ptr<KernelGlobals> mGlobals;
    alignas(16) uint8_t mStorage[kMultiModeFilterInstanceBytes] = {};
    uint32_t mRecord[kMultiModeFilterRecordWords] = {};
};

// The analog state-variable prototype the filter approximates at low
// frequencies, with the output gain 0.75 of the full input and the mean of
// the hum stage (1 - 0.025 (1 - z^-1)).
double PrototypeGain(Shape inShape, double inFrequency, double inCutoff, double inDamping, double inRate)
{
    const double r = inFrequency / inCutoff;
    // At the cutoff r is 1 and the real part vanishes, leaving the damping alone. With a resonance
    // of 0.3 the damping is 1.411, so the low-pass gain there is about 0.75 / 1.411 = 0.53.
    const std::complex<double> denominator(1.0 - r * r, inDamping * r);
    std::complex<double> numerator = 1.0;
    if (inShape == kShape_HIGH)
        numerator = -r * r;
    else if (inShape == kShape_BAND)
        numerator = std::complex<double>(0.0, r);
    // This factor is close to 1 at low frequencies and falls to 0.95 at half the sample rate.
    const std::complex<double> hum = 1.0 - 0.025 * (1.0 - std::polar(1.0, -2.0 * kPi * inFrequency / inRate));
    return 0.75 * std::abs(numerator / denominator * hum);
}

std::vector<float> Constant(size_t inCount, float inValue)
{
    return std::vector<float>(inCount, inValue);
}

} // namespace

TEST(MultiModeFilterResponse, FollowsTheStateVariablePrototype)
{
    struct Case
    {
        float rate;
        Shape shape;
        float cutoff;
        float res;
    };
    const Case cases[] = {
        {44100.0f, kShape_LOW, 1000.0f, 0.3f},  {44100.0f, kShape_HIGH, 1200.0f, 0.3f},
        {44100.0f, kShape_BAND, 800.0f, 0.5f},  {96000.0f, kShape_LOW, 2500.0f, 0.6f},
        {96000.0f, kShape_HIGH, 2000.0f, 0.0f}, {48000.0f, kShape_BAND, 1500.0f, 0.2f},
    };
    constexpr size_t kWindow = 8192;
    constexpr size_t kSettle = 8192;
    for (const Case& c : cases)
    {
        // Resonance 0 gives a damping of 2.0, and the highest stored resonance, 0.9, gives 0.2327.
        const double damping = (1.0 - c.res) * 1.96364117 + 0.0363588333;
        for (double ratio : {0.25, 0.5, 1.0, 2.0, 4.0})
        {
            // The test tone is moved to a whole number of cycles in the window, so its amplitude
            // can be read without leakage. 1000 Hz at 44.1 kHz is 185.76 cycles, rounded to 186,
            // or 1001.3 Hz. The lower limit of 1 keeps the tone off zero frequency.
            const double bin = std::max(1.0, std::round(c.cutoff * ratio * kWindow / c.rate));
            const double frequency = bin * c.rate / kWindow;
            // The comparison is strict: four times 1500 Hz at 48 kHz lands on bin 1024, exactly
            // 6000 Hz, and is still measured.
            if (frequency > c.rate / 8.0)
                continue;
            const double omega = 2.0 * kPi * bin / kWindow;
            MultiModeRig rig(c.rate);
            rig.SetShape(c.shape, c.cutoff, c.res);
            rig.Bind();
            const std::vector<float> input = dsp_test::MakeSine(kSettle + kWindow, omega, 0.01);
            std::vector<float> left;
            rig.Run(input, input, &left, nullptr);
            const double expected = 0.01 * PrototypeGain(c.shape, frequency, c.cutoff, damping, c.rate);
            // The first 8192 samples are left out, so the start-up of the filter does not count.
            const double measured = dsp_test::Amplitude(left, omega, kSettle, kWindow);
            // The prototype ignores the discretisation at twice the rate:
            // a fraction of a dB below an eighth of the rate.
            EXPECT_NEAR(dsp_test::ToDecibels(measured / expected), 0.0, 0.6)
                << "rate " << c.rate << " shape " << c.shape << " at " << ratio << " x fc";
        }
    }
}

TEST(MultiModeFilterResponse, BandSwitchAndMorph)
{
    const std::vector<float> input = dsp_test::MakeSine(32 * 64, 0.07, 0.3);
    // Each render uses a new rig with the same noise seed, so the settings are the sole difference
    // between two results.
    auto render = [&](float inMorph, int32_t inBp) {
        MultiModeRig rig;
        rig.Set(1500.0f, 0.4f, inMorph, inBp);
        rig.Bind();
        std::vector<float> out;
        rig.Run(input, input, &out, nullptr);
        return out;
    };
    // Band-pass whatever the morph.
    EXPECT_EQ(render(0.0f, 0), render(1.0f, 0));
    const std::vector<float> low = render(0.0f, 1);
    const std::vector<float> high = render(1.0f, 1);
    const std::vector<float> half = render(0.5f, 1);
    EXPECT_NE(low, high);
    // The morph is a straight crossfade, so halfway must be the mean of the two ends, sample by
    // sample.
    for (size_t n = 0; n < half.size(); ++n)
        ASSERT_NEAR(half[n], 0.5f * (low[n] + high[n]), 1e-6f) << n;
}

TEST(MultiModeFilterResponse, CutoffAndDampingLimits)
{
    MultiModeRig rig;
    // Raw 16256 stores 30000 Hz; the filter runs at its 20000 Hz ceiling.
    MultiModeFilter_SetParameter(16256, 5, nullptr, nullptr, nullptr, nullptr, rig.Record(), nullptr);
    EXPECT_FLOAT_EQ(GetRecordFloat(rig.Record(), kMultiModeFilterField_CUTOFF), 30000.0f);
    MultiModeFilter_SetParameter(16256, 6, nullptr, nullptr, nullptr, nullptr, rig.Record(), nullptr);
    // Full raw resonance stores 0.9 and not 1.0, which keeps the damping above its constant part.
    EXPECT_FLOAT_EQ(GetRecordFloat(rig.Record(), kMultiModeFilterField_RES), 0.9f);
    rig.Bind();
    rig.Run(Constant(32, 0.0f), Constant(32, 0.0f), nullptr, nullptr);
    // The factor 0.5 is there because the filter runs at twice the sample rate. With the cutoff
    // held at 20000 Hz, g is about 0.864.
    EXPECT_FLOAT_EQ(rig.State()->g, std::tan(3.14159265f * 20000.0f / 44100.0f * 0.5f));
    // Damping 0.2327 plus the noise term (0.01 x n x 1.96, n in -0.5 .. 1.5).
    EXPECT_GT(rig.State()->k, 0.2327f - 0.0295f);
    EXPECT_LT(rig.State()->k, 0.2327f + 0.0099f);
    // RM1 = +1 drives the damping to its floor.
    rig.Bind();
    rig.Run(Constant(32, 0.0f), Constant(32, 0.0f), nullptr, nullptr, 0.0f, 1.0f);
    // The floor is applied after the noise, so this value can be compared exactly, unlike the
    // range above.
    EXPECT_FLOAT_EQ(rig.State()->k, kMultiModeFilterMinDamping);

    MultiModeFilter_SetParameter(0, 5, nullptr, nullptr, nullptr, nullptr, rig.Record(), nullptr);
    EXPECT_FLOAT_EQ(GetRecordFloat(rig.Record(), kMultiModeFilterField_CUTOFF), 20.0f);
}

TEST(MultiModeFilterResponse, CutoffGlideTakesTheSameTimeAtEveryRate)
{
    auto glide = [](float inRate, int inBlocks) {
        MultiModeRig rig(inRate);
        rig.Set(20.0f, 0.1f, 0.0f, 1);
        rig.Bind();
        // The record is changed after the bind, so the filter has to glide from 20 Hz. Setting
        // 10000 Hz before the bind would leave nothing to glide.
        SetRecordFloat(rig.Record(), kMultiModeFilterField_CUTOFF, 10000.0f);
        const std::vector<float> silence = Constant(32 * inBlocks, 0.0f);
        rig.Run(silence, silence, nullptr, nullptr);
        return rig.State()->cutoffSmooth;
    };
    const float at44 = glide(44100.0f, 100);
    // At 44.1 kHz each block covers one hundredth of the remaining distance. After 100 blocks
    // 0.366 of it is left, which puts the cutoff near 6347 Hz.
    EXPECT_NEAR(at44, 20.0f + 9980.0f * (1.0f - std::pow(0.99f, 100.0f)), 1.0f);
    EXPECT_NEAR(glide(88200.0f, 200) / at44, 1.0f, 0.005f);
    // The same time at 192 kHz would take 435.4 blocks. The fraction is dropped, hence the wider
    // tolerance.
    EXPECT_NEAR(glide(192000.0f, 435) / at44, 1.0f, 0.01f);
}

TEST(MultiModeFilterStability, FiniteAndBoundedAtMaximumResonanceAtEveryRate)
{
    for (float rate : kRates)
        for (Shape shape : {kShape_LOW, kShape_HIGH, kShape_BAND})
            for (float cutoff : {20.0f, 1000.0f, 8000.0f, 30000.0f})
            {
                MultiModeRig rig(rate);
                rig.SetShape(shape, cutoff, 0.9f);
                rig.Bind();
                std::vector<float> input(32 * 300);
                // A square wave of 4.0 with 23 samples to each half cycle. Since 23 does not
                // divide 32, the edges fall at changing places in the blocks.
                for (size_t n = 0; n < input.size(); ++n)
                    input[n] = (n / 23) % 2 == 0 ? 4.0f : -4.0f;
                std::vector<float> out;
                rig.Run(input, input, &out, nullptr, 0.0f, 1.0f, 0.0f);
                // The three runs share one rig without a new bind, so the modulation jumps between
                // its extremes while the filter is still ringing from the run before.
                rig.Run(input, input, &out, nullptr, 1.0f, 1.0f, 0.5f);
                rig.Run(input, input, &out, nullptr, -1.0f, -1.0f, -1.0f);
                float peak = 0.0f;
                for (float v : out)
                {
                    ASSERT_TRUE(std::isfinite(v)) << rate << " shape " << shape << " cutoff " << cutoff;
                    peak = std::max(peak, std::fabs(v));
                }
                // The bound is ten times the input's peak, or 20 dB.
                EXPECT_LT(peak, 40.0f) << rate << " shape " << shape << " cutoff " << cutoff;
            }
}

TEST(MultiModeFilterStability, NoDenormalsAfterSilence)
{
    // This has to be in force before the first rig runs and until the last check. If the processor
    // flushed denormals to zero, the test would pass without showing anything.
    dsp_test::ScopedDenormalsVisible visible;
    for (Shape shape : {kShape_LOW, kShape_HIGH, kShape_BAND})
        for (float cutoff : {20.0f, 20000.0f})
        {
            MultiModeRig rig;
            rig.SetShape(shape, cutoff, 0.9f);
            rig.Bind();
            rig.Run(dsp_test::MakeSine(32 * 50, 0.05, 0.9), dsp_test::MakeSine(32 * 50, 0.08, 0.9), nullptr, nullptr);
            std::vector<float> out;
            // 96000 silent frames, over two seconds, let the ringing die away. Both channels go
            // into the same vector, since the check needs no order.
            rig.Run(Constant(32 * 3000, 0.0f), Constant(32 * 3000, 0.0f), &out, &out);
            for (float v : out)
                ASSERT_TRUE(dsp_test::IsZeroOrNormal(v)) << "shape " << shape;
            // The state is checked as well, because a decaying value can linger in it after the
            // output already reads zero.
            for (const MultiModeFilterChannel& channel : rig.State()->channel)
            {
                EXPECT_TRUE(dsp_test::IsZeroOrNormal(channel.s1));
                EXPECT_TRUE(dsp_test::IsZeroOrNormal(channel.s2));
                EXPECT_TRUE(dsp_test::IsZeroOrNormal(channel.yp));
            }
        }
}

TEST(MultiModeFilterBypass, FadesToHalfTheInputWhichTheOutputStageDoublesToUnity)
{
    MultiModeRig rig;
    rig.Set(StereoFilter_MapFrequency(0.99f), 0.1f, 0.0f, 1, 1); // the kernel's master defaults
    rig.Bind();
    // Ten whole cycles fit in 4096 samples, so the second half of the signal is an exact measuring
    // window.
    const double omega = 2.0 * kPi * 10.0 / 4096.0;
    const std::vector<float> input = dsp_test::MakeSine(4096 * 2, omega, 0.8);
    std::vector<float> left, right;
    rig.Run(input, input, &left, &right);
    // By now the fade must have ended exactly, not nearly: any trace of the filtered signal left
    // would break the equality. Halving and doubling a float of this size loses nothing.
    for (size_t n = 4096; n < input.size(); ++n)
    {
        ASSERT_EQ(left[n], 0.5f * input[n]) << n;
        ASSERT_EQ(right[n], 0.5f * input[n]) << n;
        ASSERT_EQ(2.0f * left[n], input[n]); // the kernel doubles the master chain
    }
    EXPECT_GT(std::fabs(left[10] - 0.5f * input[10]), 1e-4f); // it fades, about 20 frames

    // Engaged wide open, the low-pass carries its 1.5 x make-up gain: bypass
    // moves the level by 3.5 dB, not by an unscaled dry path's 6.
    MultiModeRig engaged;
    engaged.Set(StereoFilter_MapFrequency(0.99f), 0.1f, 0.0f, 1, 0);
    engaged.Bind();
    std::vector<float> wet;
    engaged.Run(input, input, &wet, nullptr);
    // The filter passes this low tone at 0.75 and bypass passes it at 0.5, so the ratio is 1.5, or
    // 3.52 dB.
    const double change = dsp_test::ToDecibels(dsp_test::Amplitude(wet, omega, 4096, 4096) /
                                               dsp_test::Amplitude(left, omega, 4096, 4096));
    EXPECT_NEAR(change, dsp_test::ToDecibels(1.5), 0.1);
}

TEST(MultiModeFilterGraph, BothAudioInputsMustBeConnected)
{
    RegisterSoundModules();
    const BenchSignal tone = BenchSignal::Sine(300.0f, 0.5f, 44100.0f);
    // The result is a sum of squares over both outputs. The checks inside use EXPECT because
    // ASSERT can't be used in a function that returns a value.
    auto rms = [&](bool inRight) {
        ModuleBench bench(kModuleTypeId_MULTI_MODE_FILTER);
        EXPECT_TRUE(bench.IsValid());
        bench.SetParameter(5, 12000); // cutoff
        bench.SetParameter(3, 1);     // the morph (low-pass)
        bench.AddInput(kMultiModeFilterInput_AUDIO_L, tone);
        if (inRight)
            bench.AddInput(kMultiModeFilterInput_AUDIO_R, tone);
        EXPECT_EQ(bench.Bind(), 0);
        bench.Process(40);
        double sum = 0.0;
        for (int pin = 0; pin < 2; ++pin)
            for (float v : bench.GetCapture(pin))
                sum += static_cast<double>(v) * v;
        return sum;
    };
    // With the right input missing, both outputs stay exactly zero; the left signal is not played
    // alone.
    EXPECT_EQ(rms(false), 0.0);
    EXPECT_GT(rms(true), 1.0);
}

TEST(MultiModeFilterParameters, SetterAndLoader)
{
    uint32_t record[kMultiModeFilterRecordWords] = {};
    struct Case
    {
        int32_t index;
        int32_t raw;
        int32_t field;
        int32_t storedBits;
        float display;
        ParameterUnitCode unit;
    };
    // The stored value and the display can differ: half the raw resonance stores 0.45 but shows
    // 0.5. The cutoff is not linear either, since half the raw range gives 917 Hz and not 15010.
    // The switch word takes 5 as it is.
    const Case cases[] = {
        {3, 0, 9, 0, 0.0f, 9},
        {3, 5, 9, 5, 5.0f, 9},
        {4, 8128, 8, FloatBits(0.5f), 0.5f, 13},
        {5, 8128, 6, FloatBits(917.0f), 917.0f, 15},
        {6, 8128, 7, FloatBits(0.45f), 0.5f, 4},
        {7, 1, 10, 1, 1.0f, 9},
    };
    for (const Case& c : cases)
    {
        // Both start at values no case expects, so a setter that leaves them unwritten is caught.
        float display = -99.0f;
        ParameterUnitCode unit = -1;
        int32_t ids[kMaxModuleFieldUpdates] = {};
        int32_t values[kMaxModuleFieldUpdates] = {};
        MultiModeFilter_SetParameter(c.raw, c.index, &display, &unit, ids, values, record, nullptr);
        EXPECT_EQ(ids[0], c.field) << c.index;
        EXPECT_EQ(values[0], c.storedBits) << c.index;
        EXPECT_EQ(GetRecordInt(record, c.field), c.storedBits) << c.index;
        EXPECT_NEAR(display, c.display, 1e-4f) << c.index;
        EXPECT_EQ(unit, c.unit) << c.index;
    }
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};
    // The setter handles indexes 3 to 7. For 8 it reports no field, so the first id keeps its
    // zero, and it must cope with null display pointers.
    MultiModeFilter_SetParameter(1, 8, nullptr, nullptr, ids, values, record, nullptr);
    EXPECT_EQ(ids[0], 0);

    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_MULTI_MODE_FILTER);
    ASSERT_FALSE(stored.empty());
    // The words follow the stored order, indexes 3 to 7.
    const int32_t words[] = {0, 16256, 16256, 8128, 1};
    for (int i = 0; i < 5; ++i)
        ModuleBench::PutStoredWord(&stored, 3 + i, words[i]);
    uint32_t loaded[kMultiModeFilterRecordWords] = {};
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&MultiModeFilter_LoadRecord, stored, loaded, nullptr));
    // Fields are numbered differently from stored words: words 3, 4, 5, 6 and 7 land in fields 9,
    // 8, 6, 7 and 10. The values must be those the setter stores for the same raw input.
    EXPECT_EQ(GetRecordInt(loaded, 9), 0);
    EXPECT_FLOAT_EQ(GetRecordFloat(loaded, 8), 1.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(loaded, 6), 30000.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(loaded, 7), 0.45f);
    EXPECT_EQ(GetRecordInt(loaded, 10), 1);
}

TEST(MultiModeFilterParameters, KernelDefaultsHoldACutoffInHertz)
{
    uint32_t record[kMultiModeFilterRecordWords] = {};
    MultiModeFilter_WriteKernelDefaults(record);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kMultiModeFilterField_CUTOFF), 28500.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kMultiModeFilterField_RES), 0.1f);
    EXPECT_EQ(GetRecordInt(record, kMultiModeFilterField_BP_MULTIMODE), 1);
    EXPECT_EQ(GetRecordInt(record, kMultiModeFilterField_BYPASS), 1);
    // Un-bypassed, the default passes the audio band (a cutoff of 0.99 Hz
    // would have closed it).
    MultiModeRig rig;
    SetRecordInt(rig.Record(), kMultiModeFilterField_BYPASS, 0);
    rig.Bind();
    // 93 whole cycles in 4096 samples come to 1001.3 Hz at the rig's 44.1 kHz.
    const double omega = 2.0 * kPi * 93.0 / 4096.0; // ~1 kHz
    std::vector<float> out;
    rig.Run(dsp_test::MakeSine(8192, omega, 0.2), dsp_test::MakeSine(8192, omega, 0.2), &out, nullptr);
    // Far below the cutoff the low-pass leaves just the output gain of 0.75, so a tone of 0.2
    // comes out at 0.15.
    EXPECT_NEAR(dsp_test::Amplitude(out, omega, 4096, 4096), 0.75 * 0.2, 0.01);
}
