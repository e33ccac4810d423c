/*
 * Drives the stereo ladder filter at three levels: its mapping functions alone, one instance fed
 * block by block through StereoFilterRig, and the registered module inside ModuleBench. A rig test
 * calls Set to fill the record, Bind to hand the record to the instance, and then Run, so the
 * order of those three matters. The spectral tests feed small sines and compare the measured
 * amplitude with the linearised response in ladder_model. The others check bounds, bypass, kept
 * state, record loading and error reporting.
 */
#include "engine/modules/stereo_filter.h"

#include "dsp_test_util.h"
#include "engine/module_bench.h"
#include "engine/modules/dual_stereo_filter.h"
#include "engine/modules/module_registration.h"
#include "engine/modules/multi_mode_filter.h"
#include "engine/program/program.h"
#include "test_stereo_filter_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// Frames per block. Run advances its inputs by this count and copies this many samples from each
// pin, so the literal 32s in the input lengths below depend on it.
constexpr int kFrames = 32;
// Swept by the maximum resonance test; the response cases name their own rates.
constexpr float kRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};

// One filter instance driven directly, the way the kernel drives its
// master filter.
class StereoFilterRig
{
public:
    // Builds an instance that is ready for Bind but not yet bound. InitModulePins comes before the
    // two SetModulePin calls so that the pins end up on the rig's own buffers.
    explicit StereoFilterRig(float inRate = 44100.0f) : mGlobals(new KernelGlobals())
    {
        // The rate travels in the globals that Bind passes on, so each rig carries its own.
        SetKernelSampleRate(mGlobals.get(), inRate);
        InitModulePins(Instance(), kModuleTypeId_STEREO_FILTER);
        SetModulePin(Instance(), 0, &mOut[0]);
        SetModulePin(Instance(), 1, &mOut[1]);
        StereoFilter_WriteKernelDefaults(mRecord);
        // Overrides the kernel defaults to an engaged filter. A test that wants bypass has to ask
        // for it through Set, and a test that binds without Set gets the default frequency and
        // resonance, not bypassed.
        SetRecordInt(mRecord, kStereoFilterField_BYPASS, 0);
    }

    // The instance lives in the rig's own byte array, so this pointer and whatever State() returns
    // are valid only as long as the rig.
    ModuleInstance* Instance() { return reinterpret_cast<ModuleInstance*>(mStorage); }
    StereoFilterState* State() { return GetStereoFilterState(Instance()); }
    void* Record() { return mRecord; }
    float Rate() const { return mGlobals->mRate.mSampleRate; }

    // Changes the record only; the tests follow it with Bind. The mode is stored unclamped, which
    // lets a test put -1 or 8 in the record and exercise the filter's own handling of it.
    void Set(float inFrequency, float inResonance, int32_t inMode, int32_t inBypass = 0)
    {
        SetRecordFloat(mRecord, kStereoFilterField_FREQUENCY, inFrequency);
        SetRecordFloat(mRecord, kStereoFilterField_RESONANCE, inResonance);
        SetRecordInt(mRecord, kStereoFilterField_TYPE, inMode);
        SetRecordInt(mRecord, kStereoFilterField_BYPASS, inBypass);
    }

    // Sets or clears the keep flag on every call, so an earlier Bind(true) cannot carry over into
    // a plain Bind. The assertion inside returns from Bind alone: on failure the test is marked
    // failed but its body goes on.
    void Bind(bool inKeepState = false)
    {
        if (inKeepState)
            Instance()->mFlags |= kModuleKeepStateFlag;
        else
            Instance()->mFlags &= ~kModuleKeepStateFlag;
        ASSERT_EQ(StereoFilter_Bind(Instance(), mRecord, 0, kModuleTypeId_STEREO_FILTER, mGlobals.get()), 0);
    }

    // Runs whole blocks of the two inputs; appends the outputs.
    void Run(const std::vector<float>& inLeft, const std::vector<float>& inRight, std::vector<float>* outLeft,
             std::vector<float>* outRight, float inFm = 0.0f, float inRm = 0.0f, float inAm = 1.0f)
    {
        // A remainder shorter than a block is dropped: 8192 samples make 256 blocks, while 8200
        // would make the same 256. Only the left length is tested, so the right input must be at
        // least as long.
        for (size_t start = 0; start + kFrames <= inLeft.size(); start += kFrames)
        {
            StereoFilterBlockIo io{inLeft.data() + start, inRight.data() + start, inFm, inRm, inAm};
            StereoFilter_ProcessBlock(Instance(), &io);
            // A null vector skips the capture for that side. Passing one vector for both sides is
            // allowed and stores the blocks alternately, left then right.
            if (outLeft != nullptr)
                outLeft->insert(outLeft->end(), mOut[0].mValues, mOut[0].mValues + kFrames);
            if (outRight != nullptr)
                outRight->insert(outRight->end(), mOut[1].mValues, mOut[1].mValues + kFrames);
        }
    }

    // Public so that tests can plant a value in a pin before a call and read it back afterwards.
    PinBuffer mOut[2] = {InitSilentPinBuffer(), InitSilentPinBuffer()};

private:
    std::unique_ptr<KernelGlobals> mGlobals;
    alignas(16) uint8_t mStorage[kStereoFilterInstanceBytes] = {};
    uint32_t mRecord[kStereoFilterRecordWords] = {};
};

std::vector<float> Constant(size_t inCount, float inValue)
{
    return std::vector<float>(inCount, inValue);
}

// A loud square wave with a few sharp edges.
std::vector<float> Square(size_t inCount, int inPeriod, float inAmplitude)
{
    // The sign flips every inPeriod samples, so a full cycle is twice that: with 37, samples 0 to
    // 36 are positive and 37 to 73 negative. A period of zero would divide by zero. Since 37 is
    // not a multiple of 32, the edges fall at changing places within the blocks.
    std::vector<float> out(inCount);
    for (size_t n = 0; n < inCount; ++n)
        out[n] = (n / static_cast<size_t>(inPeriod)) % 2 == 0 ? inAmplitude : -inAmplitude;
    return out;
}

} // namespace

TEST(StereoFilterTables, FrequencyCurveAndModeGains)
{
    // The knob range 0 to 1 covers 20 Hz to 30 kHz. Values outside it take the nearer end, and NaN
    // takes the low end, so a corrupt record still yields a finite cutoff.
    EXPECT_FLOAT_EQ(StereoFilter_MapFrequency(0.0f), 20.0f);
    EXPECT_FLOAT_EQ(StereoFilter_MapFrequency(1.0f), 30000.0f);
    EXPECT_FLOAT_EQ(StereoFilter_MapFrequency(1.5f), 30000.0f);
    EXPECT_FLOAT_EQ(StereoFilter_MapFrequency(-0.2f), 20.0f);
    EXPECT_FLOAT_EQ(StereoFilter_MapFrequency(std::nanf("")), 20.0f);
    // Halfway between the points at 917 and 2000 Hz the curve must give their mean, 1458.5 Hz,
    // which pins the interpolation as linear in Hz and not in pitch.
    EXPECT_NEAR(StereoFilter_MapFrequency(0.55f), 0.5f * (917.0f + 2000.0f), 0.05f);
    EXPECT_NEAR(StereoFilter_MapFrequency(0.99f), 28500.0f, 0.5f);

    // The mode gain is the resonance times a factor belonging to the mode. Half resonance in mode
    // 4 gives 1.225, half of that mode's 2.45.
    EXPECT_FLOAT_EQ(StereoFilter_GetModeGain(1.0f, 0), 2.45f);
    EXPECT_FLOAT_EQ(StereoFilter_GetModeGain(1.0f, 1), 2.5f);
    EXPECT_FLOAT_EQ(StereoFilter_GetModeGain(1.0f, 3), 2.1f);
    EXPECT_FLOAT_EQ(StereoFilter_GetModeGain(1.0f, 5), 2.1f);
    EXPECT_FLOAT_EQ(StereoFilter_GetModeGain(0.5f, 4), 1.225f);
    // A stored mode outside the table reads as its clamped row.
    EXPECT_EQ(ClampLadderMode(-4), 0);
    // The last row is 7, so 1000 reads as mode 7, and its factor 2.45 is what the next check
    // expects.
    EXPECT_EQ(ClampLadderMode(1000), 7);
    EXPECT_FLOAT_EQ(GetLadderModeResonanceGain(1000), 2.45f);
}

// The measured gain at several frequencies around the cutoff equals the
// ladder's own transfer function at the cutoff the curve gives.
TEST(StereoFilterResponse, FollowsTheCutoffCurveInEveryMode)
{
    struct Case
    {
        float rate;
        int32_t mode;
        float frequency;
        float resonance;
    };
    // Modes 0, 1, 2 and 4 at 44.1, 48, 96 and 192 kHz, with resonances from 0 to 0.8.
    const Case cases[] = {
        {44100.0f, 0, 0.5f, 0.3f}, {44100.0f, 0, 0.7f, 0.0f}, {44100.0f, 2, 0.55f, 0.5f},
        {44100.0f, 4, 0.45f, 0.3f}, {48000.0f, 4, 0.65f, 0.6f}, {96000.0f, 0, 0.62f, 0.8f},
        {96000.0f, 2, 0.4f, 0.2f}, {192000.0f, 4, 0.75f, 0.4f}, {44100.0f, 1, 0.6f, 0.5f},
    };
    // The test tone makes a whole number of cycles in this window, so its amplitude can be read
    // without leakage. The 8192 frames before it let the start-up transient die away. Both lengths
    // are multiples of the block size, so Run drops nothing.
    constexpr size_t kWindow = 4096;
    constexpr size_t kSettle = 8192;
    for (const Case& c : cases)
    {
        const double fc = StereoFilter_MapFrequency(c.frequency);
        for (double ratio : {0.25, 0.5, 1.0, 2.0, 4.0})
        {
            // Tones above 0.4 of the rate are left out; at 44.1 kHz that limit is 17640 Hz.
            const double target = fc * ratio;
            if (target > c.rate * 0.4)
                continue;
            // Moves the tone to the nearest whole bin. At 44.1 kHz, 917 Hz is 85.17 bins and
            // becomes 85. The floor of 1 keeps a very low target from rounding to a constant
            // signal.
            const double bin = std::max(1.0, std::round(target * kWindow / c.rate));
            const double omega = 2.0 * ladder_model::kPi * bin / kWindow;

            StereoFilterRig rig(c.rate);
            rig.Set(c.frequency, c.resonance, c.mode);
            rig.Bind();
            // The amplitude of 0.01 keeps the saturator close to its slope at zero, which is the
            // only part of it the linear model knows. A louder tone would compress and drift from
            // the prediction.
            const std::vector<float> input = dsp_test::MakeSine(kSettle + kWindow, omega, 0.01);
            std::vector<float> left, right;
            rig.Run(input, input, &left, &right);

            // The cutoff the filter settled on (the curve plus its slow drift).
            const double settled = std::min(13000.0, rig.State()->cutoffBase + 0.2 * rig.State()->driftPhase);
            const double g = ladder_model::CutoffCoefficient(settled, c.rate);
            // The model takes the resonance already multiplied by the cutoff compensation. For
            // resonance 0.3 in mode 0 at 917 Hz that is 0.735 x 1.748, about 1.285.
            const double resK = StereoFilter_GetModeGain(c.resonance, c.mode) * ladder_model::Compensation(settled);
            // Turns the model's gain into an output amplitude: 0.01 is the input level and 0.5 the
            // filter's output scale. The saturator slope is the first table step divided by 0.1.
            const double expected =
                0.5 * std::abs(ladder_model::Response(omega, g, resK, kFastTanhTable[1] / 0.1, c.mode)) * 0.01;
            const double measured = dsp_test::Amplitude(left, omega, kSettle, kWindow);
            if (expected < 1e-5)
                continue; // far in the stop band: below what the window resolves
            // A quarter of a decibel allows about 3 % between measured and predicted amplitude.
            EXPECT_NEAR(dsp_test::ToDecibels(measured / expected), 0.0, 0.25)
                << "rate " << c.rate << " mode " << c.mode << " fc " << settled << " at " << ratio << " x fc";
            // Both channels were fed the same tone, so their ladders must agree far more closely
            // than either agrees with the model.
            EXPECT_NEAR(dsp_test::Amplitude(right, omega, kSettle, kWindow), measured, 1e-6);
        }
    }
}

TEST(StereoFilterResponse, LowPassPassesBelowAndCutsAboveItsCutoff)
{
    StereoFilterRig rig;
    rig.Set(0.5f, 0.0f, 0); // 917 Hz
    rig.Bind();
    // Bins 20 and 800 are whole cycles of the 4096-frame window. One run checks both ends of the
    // response, with the low tone on the left and the high tone on the right.
    const double low = 2.0 * ladder_model::kPi * 20.0 / 4096.0;   // ~215 Hz
    const double high = 2.0 * ladder_model::kPi * 800.0 / 4096.0; // ~8.6 kHz
    std::vector<float> a, b;
    rig.Run(dsp_test::MakeSine(8192, low, 0.01), dsp_test::MakeSine(8192, high, 0.01), &a, &b);
    // In the pass band the 0.01 tone comes out at about 0.005, because the output is halved. The
    // high tone must stay below 2 % of that, about 34 dB down.
    EXPECT_NEAR(dsp_test::Amplitude(a, low, 4096, 4096), 0.005, 0.0008);
    EXPECT_LT(dsp_test::Amplitude(b, high, 4096, 4096), 0.005 * 0.02);
}

TEST(StereoFilterStability, FiniteAndBoundedAtMaximumResonanceAtEveryRate)
{
    // Modes -1 and 8 lie one step outside the table on either side, so the clamped rows are also
    // processed and not merely looked up.
    for (float rate : kRates)
        for (int32_t mode = -1; mode <= 8; ++mode)
            for (float frequency : {0.0f, 0.5f, 1.0f})
            {
                StereoFilterRig rig(rate);
                rig.Set(frequency, 1.0f, mode);
                rig.Bind();
                const std::vector<float> input = Square(32 * 200, 37, 4.0f);
                std::vector<float> left, right;
                // The second run continues from the state the first one left, with the frequency
                // modulation turned from +1 to -1. That swings the cutoff abruptly while the
                // ladder is still ringing at full resonance.
                rig.Run(input, input, &left, &right, 1.0f, 1.0f, 1.0f);
                rig.Run(input, input, &left, &right, -1.0f, 1.0f, 1.0f);
                float peak = 0.0f;
                for (float v : left)
                {
                    ASSERT_TRUE(std::isfinite(v)) << rate << " mode " << mode;
                    peak = std::max(peak, std::fabs(v));
                }
                // 16 is the largest mix sum (mode 5) on a stage bounded by 1.
                EXPECT_LE(peak, 16.0f) << rate << " mode " << mode;
            }
}

TEST(StereoFilterStability, NoDenormalsAfterSilence)
{
    // Has to cover the filter runs as well as the checks: if the processor flushed subnormals to
    // zero, the test would pass whatever the filter left behind.
    dsp_test::ScopedDenormalsVisible visible;
    for (int32_t mode = 0; mode < kLadderModeCount; ++mode)
        for (float frequency : {0.0f, 1.0f})
        {
            StereoFilterRig rig;
            rig.Set(frequency, 1.0f, mode);
            rig.Bind();
            std::vector<float> out;
            // The left ladder is excited and must decay, while the right one never sees a signal.
            // Clearing the output afterwards limits the sample check to the silent part.
            rig.Run(dsp_test::MakeSine(32 * 50, 0.05, 0.5), Constant(32 * 50, 0.0f), &out, nullptr);
            out.clear();
            // 96000 frames of silence, a little over two seconds at 44.1 kHz, give a slow tail
            // time to shrink into the subnormal range if nothing stops it. Both outputs go into
            // the same vector.
            rig.Run(Constant(32 * 3000, 0.0f), Constant(32 * 3000, 0.0f), &out, &out);
            for (float v : out)
                ASSERT_TRUE(dsp_test::IsZeroOrNormal(v)) << "mode " << mode;
            // Reads both channels' state as one flat run of floats. This holds only while
            // StereoFilterChannel consists of floats; another kind of member would be misread
            // here.
            const float* state = reinterpret_cast<const float*>(rig.State()->channel);
            for (size_t i = 0; i < sizeof(rig.State()->channel) / (sizeof(float)); ++i)
                EXPECT_TRUE(dsp_test::IsZeroOrNormal(state[i])) << "mode " << mode << " word " << i;
        }
}

TEST(StereoFilterBypass, FadesToHalfTheInputWhichTheOutputStageDoublesToUnity)
{
    StereoFilterRig rig;
    rig.Set(0.99f, 0.1f, 0, 1); // the kernel's master defaults
    rig.Bind();
    const double omega = 2.0 * ladder_model::kPi * 10.0 / 4096.0;
    const std::vector<float> input = dsp_test::MakeSine(4096 * 2, omega, 0.8);
    std::vector<float> left, right;
    rig.Run(input, input, &left, &right);
    // After the fade the filter is out of the path: half the input exactly.
    for (size_t n = 4096; n < input.size(); ++n)
    {
        // Exact comparison works because halving and then doubling a float of this size loses
        // nothing. It also proves that no share of the filtered signal remains by frame 4096.
        ASSERT_EQ(left[n], 0.5f * input[n]) << n;
        ASSERT_EQ(right[n], 0.5f * input[n]) << n;
        ASSERT_EQ(2.0f * left[n], input[n]); // the kernel doubles the master chain
    }
    // The fade: about 20 frames, 5 % per frame.
    EXPECT_GT(std::fabs(left[10] - 0.5f * input[10]), 1e-4f);

    // Engaged with the same settings the level differs by a couple of dB
    // (the ladder's resonance loss), not the 6 dB of an unscaled dry path.
    StereoFilterRig engaged;
    engaged.Set(0.99f, 0.1f, 0, 0);
    engaged.Bind();
    std::vector<float> wet;
    engaged.Run(input, input, &wet, nullptr);
    // Positive decibels mean the bypassed path is the louder one. Measuring from frame 4096 leaves
    // the fade out of both figures.
    const double change = dsp_test::ToDecibels(dsp_test::Amplitude(left, omega, 4096, 4096) /
                                               dsp_test::Amplitude(wet, omega, 4096, 4096));
    EXPECT_GT(change, 0.0);
    EXPECT_LT(change, 2.5);
}

TEST(StereoFilterBypass, AmplitudeInputScalesOnlyTheFilteredPart)
{
    StereoFilterRig rig;
    rig.Set(0.6f, 0.2f, 0, 1);
    rig.Bind();
    const std::vector<float> input = dsp_test::MakeSine(32, 0.3, 0.7);
    std::vector<float> left;
    // With the amplitude input at 0 the filtered part vanishes, so what is left is the dry share
    // alone and the fade can be read off directly.
    rig.Run(input, input, &left, nullptr, 0.0f, 0.0f, 0.0f);
    float wet = 1.0f;
    for (int n = 0; n < kFrames; ++n)
    {
        // The wet share falls before it is used: frame 0 already has 0.95 wet and 0.05 dry, giving
        // 0.025 of the input. By frame 31 the wet share is about 0.19.
        wet *= 0.95f;
        EXPECT_NEAR(left[n], 0.5f * input[n] * (1.0f - wet), 1e-6f) << n;
    }
    // Not bypassed, AM1 = 0 silences the output entirely.
    rig.Set(0.6f, 0.2f, 0, 0);
    // This Bind must also return the wet share to 1. Any dry share left from the bypassed run
    // would leak into the output and break the exact zeros below.
    rig.Bind();
    left.clear();
    rig.Run(input, input, &left, nullptr, 0.0f, 0.0f, 0.0f);
    for (float v : left)
        EXPECT_EQ(v, 0.0f);
}

TEST(StereoFilterChannels, OnlyTheConnectedOutputRuns)
{
    StereoFilterRig rig;
    rig.Set(0.5f, 0.5f, 0);
    rig.Bind();
    // Disconnected after Bind, so the filter has to look at its pins while processing and not only
    // when bound.
    SetModulePin(rig.Instance(), 1, nullptr);
    const StereoFilterChannel before = rig.State()->channel[1];
    const std::vector<float> input = dsp_test::MakeSine(32 * 8, 0.2, 0.5);
    std::vector<float> left;
    rig.Run(input, input, &left, nullptr);
    // The right ladder must be untouched byte for byte even though its input was fed. The non-zero
    // fourth stage on the left shows that the blocks really ran.
    EXPECT_EQ(std::memcmp(&before, &rig.State()->channel[1], sizeof(before)), 0);
    EXPECT_NE(rig.State()->channel[0].y[3], 0.0f);
    EXPECT_EQ(StereoFilter_GetOutput(rig.Instance(), 1), nullptr);
}

TEST(StereoFilterChannels, KeepStateFlagKeepsTheLadderAcrossBinds)
{
    StereoFilterRig rig;
    rig.Set(0.5f, 0.5f, 0);
    rig.Bind();
    const std::vector<float> input = dsp_test::MakeSine(32 * 8, 0.2, 0.5);
    rig.Run(input, input, nullptr, nullptr);
    const float kept = rig.State()->channel[0].y[2];
    // Without a non-zero value here, a kept ladder and a cleared one would look the same.
    ASSERT_NE(kept, 0.0f);
    rig.Bind(true);
    EXPECT_EQ(rig.State()->channel[0].y[2], kept);
    EXPECT_EQ(rig.State()->wet, 1.0f);
    rig.Bind(false);
    EXPECT_EQ(rig.State()->channel[0].y[2], 0.0f);
}

TEST(StereoFilterParameters, SetterStoresReportsAndDisplays)
{
    uint32_t record[kStereoFilterRecordWords] = {};
    struct Case
    {
        int32_t index;
        int32_t raw;
        int32_t field;
        int32_t storedBits;
        float display;
        ParameterUnitCode unit;
    };
    // The cases share one record and run in order: the resonance row displays 2.45 because the row
    // before it left mode 2 stored. The type setting clamps to the choices 0, 1 and 2 and stores
    // twice the choice, so raw 7 displays 2 and stores 4. Raw 16256 stands for 1.0 and 8128 for
    // 0.5.
    const Case cases[] = {
        {7, 16256, kStereoFilterField_FREQUENCY, FloatBits(1.0f), 30000.0f, 15},
        {7, 0, kStereoFilterField_FREQUENCY, FloatBits(0.0f), 20.0f, 15},
        {9, 7, kStereoFilterField_TYPE, 4, 2.0f, 8},
        {9, -1, kStereoFilterField_TYPE, 0, 0.0f, 8},
        {9, 1, kStereoFilterField_TYPE, 2, 1.0f, 8},
        {8, 16256, kStereoFilterField_RESONANCE, FloatBits(1.0f), 2.45f, 4}, // mode 2 now
        {10, 8128, kStereoFilterField_DRIVE, FloatBits(0.5f), 0.5f, 4},
        {11, 5, kStereoFilterField_BYPASS, 1, 1.0f, 9},
        {11, -3, kStereoFilterField_BYPASS, 0, 0.0f, 9},
    };
    for (const Case& c : cases)
    {
        // Starting values the setter would not produce, so an output it failed to write shows up.
        float display = -99.0f;
        ParameterUnitCode unit = -1;
        int32_t ids[kMaxModuleFieldUpdates] = {};
        int32_t values[kMaxModuleFieldUpdates] = {};
        StereoFilter_SetParameter(c.raw, c.index, &display, &unit, ids, values, record, nullptr);
        EXPECT_EQ(ids[0], c.field) << c.index;
        EXPECT_EQ(values[0], c.storedBits) << c.index << " raw " << c.raw;
        EXPECT_EQ(GetRecordInt(record, c.field), c.storedBits) << c.index;
        EXPECT_NEAR(display, c.display, 1e-4f) << c.index << " raw " << c.raw;
        EXPECT_EQ(unit, c.unit) << c.index;
    }
    // Mode 1 (not a choice, but a stored record may hold it) gives its own gain.
    SetRecordInt(record, kStereoFilterField_TYPE, 1);
    float display = 0.0f;
    // The setter must accept null for the unit and for the reported ids and values.
    StereoFilter_SetParameter(16256, 8, &display, nullptr, nullptr, nullptr, record, nullptr);
    EXPECT_FLOAT_EQ(display, 2.5f);

    // Other indices change and report nothing.
    for (int32_t index : {3, 6, 12, 13, 40})
    {
        // Taken afresh for each index, so a failure points at the index that caused it.
        uint32_t before[kStereoFilterRecordWords];
        std::memcpy(before, record, sizeof(record));
        float shown = -99.0f;
        int32_t ids[kMaxModuleFieldUpdates] = {};
        int32_t values[kMaxModuleFieldUpdates] = {};
        StereoFilter_SetParameter(100, index, &shown, nullptr, ids, values, record, nullptr);
        EXPECT_EQ(std::memcmp(before, record, sizeof(record)), 0) << index;
        EXPECT_EQ(ids[0], 0);
        EXPECT_EQ(shown, -99.0f);
    }
}

TEST(StereoFilterParameters, LoaderReadsFrequencyResonanceAndTypeOnly)
{
    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_STEREO_FILTER);
    ASSERT_FALSE(stored.empty());
    ModuleBench::PutStoredWord(&stored, 7, 16256);
    ModuleBench::PutStoredWord(&stored, 8, 8128);
    ModuleBench::PutStoredWord(&stored, 9, 9); // out of range: the high-pass
    ModuleBench::PutStoredWord(&stored, 10, 1);
    ModuleBench::PutStoredWord(&stored, 11, 1);
    uint32_t record[kStereoFilterRecordWords] = {};
    SetRecordInt(record, kStereoFilterField_BYPASS, 1);
    // If the loader took stored word 10, the drive would no longer be 0.25.
    SetRecordFloat(record, kStereoFilterField_DRIVE, 0.25f);
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&StereoFilter_LoadRecord, stored, record, nullptr));
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kStereoFilterField_FREQUENCY), 1.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kStereoFilterField_RESONANCE), 0.5f);
    EXPECT_EQ(GetRecordInt(record, kStereoFilterField_TYPE), 4);
    EXPECT_EQ(GetRecordInt(record, kStereoFilterField_BYPASS), 1);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kStereoFilterField_DRIVE), 0.25f);

    // A record too short for a word leaves its field alone.
    uint32_t partial[kStereoFilterRecordWords] = {};
    // The loader expects its address to lie kModuleRecordAddressBias bytes before the first word,
    // so the direct call needs that many padding bytes in front.
    std::vector<uint8_t> padded(stored.size() + kModuleRecordAddressBias, 0);
    std::memcpy(padded.data() + kModuleRecordAddressBias, stored.data(), stored.size());
    // A size of 8 words reaches word 7 and stops. Words 8 and 9 hold non-zero values, so the zeros
    // below show that they were not read.
    StereoFilter_LoadRecord(padded.data(), 8, partial, nullptr);
    EXPECT_FLOAT_EQ(GetRecordFloat(partial, kStereoFilterField_FREQUENCY), 1.0f);
    EXPECT_EQ(GetRecordFloat(partial, kStereoFilterField_RESONANCE), 0.0f);
    EXPECT_EQ(GetRecordInt(partial, kStereoFilterField_TYPE), 0);
}

TEST(StereoFilterGraph, ProcessReadsPinsAndModulation)
{
    RegisterSoundModules();
    const float rate = 44100.0f;
    const BenchSignal tone = BenchSignal::Sine(5000.0f, 0.5f, rate);
    // Returns the RMS of the last 1024 output frames. Each call builds a new bench, so no ladder
    // state passes between the three runs. The capture must hold at least 1024 frames, or the
    // unsigned start index would wrap.
    auto run = [&](bool inFm, bool inAmZero) {
        ModuleBench bench(kModuleTypeId_STEREO_FILTER);
        EXPECT_TRUE(bench.IsValid());
        bench.SetParameter(7, 0); // 20 Hz
        bench.AddInput(kStereoFilterInput_AUDIO_L, tone);
        bench.AddInput(kStereoFilterInput_AUDIO_R, tone);
        if (inFm)
            bench.AddInput(kStereoFilterInput_FM, BenchSignal::Constant(1.0f));
        if (inAmZero)
            bench.AddInput(kStereoFilterInput_AM, BenchSignal::Constant(0.0f));
        EXPECT_EQ(bench.Bind(), 0);
        bench.Process(64);
        const std::vector<float>& out = bench.GetCapture(0);
        double sum = 0.0;
        for (size_t n = out.size() - 1024; n < out.size(); ++n)
            sum += static_cast<double>(out[n]) * out[n];
        return std::sqrt(sum / 1024.0);
    };
    const double closed = run(false, false);
    // 192 semitones are 16 octaves, which would take 20 Hz past 1 MHz, so the ceiling decides the
    // cutoff and the 5 kHz tone gets through.
    const double opened = run(true, false); // FM1 +1: 192 semitones up, at the 13 kHz ceiling
    const double silenced = run(true, true);
    EXPECT_LT(closed, 1e-3);
    EXPECT_GT(opened, 0.1);
    EXPECT_EQ(silenced, 0.0);
}

TEST(StereoFilterGraph, MissingOutputsPanicAndMissingConnectionsClear)
{
    RegisterSoundModules();
    StereoFilterRig rig;
    rig.Bind();
    // The count is global and may already be above zero, so the checks compare with this baseline.
    const uint64_t panics = GetKernelPanicCount();
    // A planted value, so that the zero read after the call proves the buffer was cleared. Missing
    // connection information is an ordinary case: it returns 0 and raises no panic.
    rig.mOut[0].mValues[3] = 1.0f;
    EXPECT_EQ(StereoFilter_Process(rig.Instance(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(rig.mOut[0].mValues[3], 0.0f);
    EXPECT_EQ(GetKernelPanicCount(), panics);

    // A null pin and the shared silent buffer both count as no output. With neither side usable,
    // the process call must raise exactly one panic.
    SetModulePin(rig.Instance(), 0, nullptr);
    SetModulePin(rig.Instance(), 1, &kSilentPinBuffer);
    StereoFilter_Process(rig.Instance(), nullptr, nullptr, nullptr);
    EXPECT_EQ(GetKernelPanicCount(), panics + 1);
    KernelErrorRecord error;
    ASSERT_TRUE(GetKernelErrorRecord(&error));
    EXPECT_EQ(error.mCode, -1);
    EXPECT_EQ(error.mSubCode, -1);
    // The error record outlives this test, so it is cleared for those that follow.
    ClearKernelErrorFlag();
}

TEST(StereoFilterTables, RecordSizesMatchTheRegistry)
{
    // The registry counts bytes and the constants count 32-bit words, hence the factor 4.
    EXPECT_EQ(GetModuleRecordSize(kModuleTypeId_STEREO_FILTER), 4 * kStereoFilterRecordWords);
    EXPECT_EQ(GetModuleRecordSize(kModuleTypeId_MULTI_MODE_FILTER), 4 * kMultiModeFilterRecordWords);
    EXPECT_EQ(GetModuleRecordSize(kModuleTypeId_DUAL_STEREO_FILTER), 4 * kDualStereoFilterRecordWords);
    EXPECT_EQ(GetModuleParameterSetter(kModuleTypeId_STEREO_FILTER), &StereoFilter_SetParameter);
    EXPECT_EQ(GetModuleRecordLoader(kModuleTypeId_DUAL_STEREO_FILTER), &DualStereoFilter_LoadRecord);
    EXPECT_EQ(GetModuleParameterSetter(kModuleTypeId_MULTI_MODE_FILTER), &MultiModeFilter_SetParameter);
}
