// The frequency shifter: its curve, setter and loader; the measured shift of
// a sine and the rejection of its image at two sample rates; modulation with
// and without an "AM" connection; the still oscillator at 0 Hz; and finite,
// bounded, denormal-free output at every legal setting; and the block
// render, bit for bit, against the plain per-sample form, with the quiet
// tail ended or left running; and the render's four- and eight-lane forms,
// bit for bit, against a plain per-section form of the chains and against
// each other through whole modules.

#include "engine/modules/frequency_shifter.h"

#include "dsp_test_util.h"
#include "engine/module_bench.h"
#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/module_registration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;
using namespace CORVANE_ZELKO_NUVO::dsp_test;

namespace
{
// A case's denormal mode: flush-to-zero set, or denormals left visible;
// the host's mode comes back when the case ends, however it ends.
class ScopedDenormalMode
{
public:
    explicit ScopedDenormalMode(bool inFlushToZero)
    {
        if (!inFlushToZero)
            mVisible = std::make_unique<ScopedDenormalsVisible>();
#ifdef VEK_TEST_HAS_MXCSR
        mSaved = _mm_getcsr();
        if (inFlushToZero)
            _mm_setcsr(mSaved | 0x8040u);
#endif
    }
    ~ScopedDenormalMode()
    {
#ifdef VEK_TEST_HAS_MXCSR
        _mm_setcsr(mSaved);
#endif
    }
    ScopedDenormalMode(const ScopedDenormalMode&) = delete;
    ScopedDenormalMode& operator=(const ScopedDenormalMode&) = delete;

private:
    std::unique_ptr<ScopedDenormalsVisible> mVisible;
    unsigned mSaved = 0;
};


constexpr int32_t kFull = kRawParameterMax;

ModuleBenchOptions Rate(float inRate)
{
    ModuleBenchOptions options;
    options.mSampleRate = inRate;
    return options;
}

// One second of a sine at a whole frequency: it repeats without a jump.
BenchSignal OneSecondSine(double inHz, float inRate, double inAmplitude = 0.5)
{
    std::vector<float> samples(static_cast<size_t>(inRate));
    for (size_t n = 0; n < samples.size(); ++n)
        samples[n] = static_cast<float>(inAmplitude * std::sin(2.0 * kPi * inHz * n / inRate));
    return BenchSignal::Audio(std::move(samples));
}

struct ShifterRig
{
    explicit ShifterRig(float inRate = 44100.0f) : rate(inRate), bench(kModuleTypeId_BOD_SHIFT, Rate(inRate))
    {
        RegisterSoundModules();
    }

    // Sets the mode and frequency setting straight into the record (so the
    // shift is any value), then the base shift as the setter would.
    void SetShift(int32_t inMode, float inX)
    {
        void* const record = bench.GetRecord();
        SetRecordFloat(record, kBodShiftField_MODE, static_cast<float>(inMode));
        SetRecordFloat(record, kBodShiftField_FREQUENCY, inX);
        SetRecordFloat(record, kBodShiftField_SHIFT_HZ, BodShift_MapFrequency(record));
    }

    float Shift() { return GetRecordFloat(bench.GetRecord(), kBodShiftField_SHIFT_HZ); }

    std::vector<float> Output(int32_t inPin) const { return bench.GetCapture(inPin); }

    float rate;
    ModuleBench bench;
};

// |X(f)| of a Hann-windowed stretch, in the signal's own amplitude.
double WindowedAmplitude(const std::vector<float>& inSignal, size_t inStart, size_t inCount, double inHz,
                         double inRate)
{
    std::complex<double> sum = 0.0;
    const double omega = 2.0 * kPi * inHz / inRate;
    const std::complex<double> step = std::polar(1.0, -omega);
    std::complex<double> phasor = 1.0;
    for (size_t n = 0; n < inCount; ++n)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * n / inCount);
        sum += w * static_cast<double>(inSignal[inStart + n]) * phasor;
        phasor *= step;
    }
    return 4.0 * std::abs(sum) / static_cast<double>(inCount);
}

// The frequency of the spectral peak within +-inSpan of inGuess: a scan,
// then a golden-section search on the windowed amplitude.
double PeakFrequency(const std::vector<float>& inSignal, size_t inStart, size_t inCount, double inGuess,
                     double inSpan, double inRate)
{
    double best = inGuess;
    double bestAmplitude = -1.0;
    for (double f = inGuess - inSpan; f <= inGuess + inSpan; f += 0.25)
    {
        const double a = WindowedAmplitude(inSignal, inStart, inCount, f, inRate);
        if (a > bestAmplitude)
        {
            bestAmplitude = a;
            best = f;
        }
    }
    double lo = best - 0.25;
    double hi = best + 0.25;
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    for (int i = 0; i < 40; ++i)
    {
        const double a = hi - g * (hi - lo);
        const double b = lo + g * (hi - lo);
        if (WindowedAmplitude(inSignal, inStart, inCount, a, inRate)
            > WindowedAmplitude(inSignal, inStart, inCount, b, inRate))
            hi = b;
        else
            lo = a;
    }
    return 0.5 * (lo + hi);
}

// ---------------------------------------------------------------------------
// Curve, setter, loader

TEST(BodShiftCurve, ShiftByModeAndSetting)
{
    struct Case
    {
        float mode;
        float x;
        float hz;
    };
    const Case cases[] = {
        {0, 0.0f, 1.0f},     {0, 0.5f, 32.0f},   {0, 1.0f, 1024.0f}, {1, 0.0f, -5.0f},  {1, 0.5f, 0.0f},
        {1, 1.0f, 5.0f},     {2, 0.75f, 25.0f},  {3, 0.0f, -500.0f}, {4, 1.0f, 5000.0f}, {5, 1.0f, 0.0f},
        {-1, 1.0f, 0.0f},    {NAN, 1.0f, 0.0f},  {4, 3.0f, 5000.0f}, {0, -1.0f, 1.0f},
    };
    std::vector<uint8_t> record(40, 0);
    for (const Case& c : cases)
    {
        SetRecordFloat(record.data(), kBodShiftField_MODE, c.mode);
        SetRecordFloat(record.data(), kBodShiftField_FREQUENCY, c.x);
        EXPECT_FLOAT_EQ(BodShift_MapFrequency(record.data()), c.hz) << c.mode << " " << c.x;
    }
}

TEST(BodShiftSetter, StoresFieldsWithUnitsAndPairs)
{
    RegisterSoundModules();
    ModuleBench bench(kModuleTypeId_BOD_SHIFT);
    void* const record = bench.GetRecord();
    float display = 0.0f;
    ParameterUnitCode unit = 0;
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};

    BodShift_SetParameter(4, kBodShiftParam_RANGE, &display, &unit, ids, values, record, bench.GetGlobals());
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kBodShiftField_MODE), 4.0f);
    EXPECT_FLOAT_EQ(display, 4.0f);
    EXPECT_EQ(unit, 8);
    EXPECT_EQ(ids[0], kBodShiftField_MODE);
    EXPECT_EQ(values[0], FloatBits(4.0f));
    EXPECT_EQ(ids[1], kBodShiftField_SHIFT_HZ);
    EXPECT_EQ(values[1], FloatBits(GetRecordFloat(record, kBodShiftField_SHIFT_HZ)));

    BodShift_SetParameter(kFull, kBodShiftParam_FREQUENCY, &display, &unit, ids, values, record, bench.GetGlobals());
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kBodShiftField_FREQUENCY), 1.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kBodShiftField_SHIFT_HZ), 5000.0f);
    EXPECT_FLOAT_EQ(display, 5000.0f);
    EXPECT_EQ(unit, 15);
    EXPECT_EQ(ids[0], kBodShiftField_FREQUENCY);
    EXPECT_EQ(ids[1], kBodShiftField_SHIFT_HZ);
    EXPECT_EQ(values[1], FloatBits(5000.0f));

    bench.SetParameter(kBodShiftParam_RANGE, 1);
    BodShift_SetParameter(0, kBodShiftParam_FREQUENCY, &display, &unit, ids, values, record, bench.GetGlobals());
    EXPECT_FLOAT_EQ(display, -5.0f);
    EXPECT_EQ(unit, 1);

    BodShift_SetParameter(kFull / 4, kBodShiftParam_MIXTURE, &display, &unit, ids, values, record,
                          bench.GetGlobals());
    EXPECT_NEAR(GetRecordFloat(record, kBodShiftField_MIXTURE), 0.25f, 1e-6f);
    EXPECT_EQ(unit, 4);
    EXPECT_EQ(ids[0], kBodShiftField_MIXTURE);

    display = -7.0f;
    unit = -7;
    BodShift_SetParameter(kFull, 8, &display, &unit, ids, values, record, bench.GetGlobals());
    EXPECT_EQ(display, -7.0f);
    EXPECT_EQ(unit, -7);
}

TEST(BodShiftLoader, DefaultAndStoredWords)
{
    RegisterSoundModules();
    ModuleBench bench(kModuleTypeId_BOD_SHIFT);
    void* const record = bench.GetRecord();
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kBodShiftField_MODE), 0.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kBodShiftField_SHIFT_HZ), 1.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kBodShiftField_MIXTURE), 0.0f);

    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_BOD_SHIFT);
    ModuleBench::PutStoredWord(&stored, 9, 3);
    ModuleBench::PutStoredWord(&stored, 10, 0);
    ModuleBench::PutStoredWord(&stored, 11, kFull);
    ASSERT_TRUE(bench.LoadStoredRecord(stored.data(), stored.size()));
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kBodShiftField_MODE), 3.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kBodShiftField_SHIFT_HZ), -500.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kBodShiftField_MIXTURE), 1.0f);
}

// ---------------------------------------------------------------------------
// Shift accuracy and image rejection

class BodShiftSpectrum : public testing::TestWithParam<float>
{
};

// A 1 kHz sine: "Audio A" peaks at 1 kHz + shift, "Audio B" at 1 kHz -
// shift, each with its image at least 40 dB down; a negative shift trades
// the two outputs.
TEST_P(BodShiftSpectrum, PeakAtInputPlusShiftAndImageRejected)
{
    const float rate = GetParam();
    constexpr double kInput = 1000.0;
    struct Case
    {
        int32_t mode;
        float x;
    };
    const Case cases[] = {{3, 0.6374f}, {3, 0.3626f}, {2, 0.9f}, {4, 0.53f}, {4, 0.56f}};
    const size_t start = static_cast<size_t>(rate / 4);
    const size_t count = 32768;
    for (const Case& c : cases)
    {
        ShifterRig rig(rate);
        rig.SetShift(c.mode, c.x);
        const double shift = rig.Shift();
        rig.bench.AddInput(kBodShiftInput_AUDIO, OneSecondSine(kInput, rate));
        ASSERT_EQ(rig.bench.Bind(), 0);
        rig.bench.Process(static_cast<int32_t>((start + count) / kKernelBlockFrames) + 1);
        const std::vector<float> a = rig.Output(kBodShiftOutput_A);
        const std::vector<float> b = rig.Output(kBodShiftOutput_B);
        const double up = kInput + shift;
        const double down = kInput - shift;

        EXPECT_NEAR(PeakFrequency(a, start, count, up, 5.0, rate), up, 0.02) << "shift " << shift;
        EXPECT_NEAR(PeakFrequency(b, start, count, down, 5.0, rate), down, 0.02) << "shift " << shift;
        // The oscillator runs at amplitude 0.5 and the input at 0.5.
        EXPECT_NEAR(WindowedAmplitude(a, start, count, up, rate), 0.25, 0.02) << "shift " << shift;
        const double rejectionA = ToDecibels(WindowedAmplitude(a, start, count, up, rate)
                                             / WindowedAmplitude(a, start, count, down, rate));
        const double rejectionB = ToDecibels(WindowedAmplitude(b, start, count, down, rate)
                                             / WindowedAmplitude(b, start, count, up, rate));
        // The image's share is tan(e / 2) for a quadrature error e: the
        // chains stay within 0.6 degrees of 90 across the band, and the
        // oscillator's two outputs are half its step (theta / 2) apart from
        // quadrature, so larger shifts reject less.
        const double theta = 2.0 * kPi * std::fabs(shift) / rate;
        const double chainError = 0.6 * kPi / 180.0;
        const double expected = ToDecibels(1.0 / std::tan(0.5 * (0.5 * theta + chainError))) - 0.5;
        EXPECT_GT(rejectionA, expected) << "shift " << shift;
        EXPECT_GT(rejectionB, expected) << "shift " << shift;
        RecordProperty("rejection_db_" + std::to_string(static_cast<int>(shift)) + "_" +
                           std::to_string(static_cast<int>(rate)),
                       std::to_string(std::min(rejectionA, rejectionB)));
    }
}

// "MIX" blends A and B sample by sample.
TEST_P(BodShiftSpectrum, MixBlendsTheSidebands)
{
    const float rate = GetParam();
    ShifterRig rig(rate);
    rig.SetShift(3, 0.7f);
    rig.bench.SetParameter(kBodShiftParam_MIXTURE, kFull / 4);
    const float mix = GetRecordFloat(rig.bench.GetRecord(), kBodShiftField_MIXTURE);
    rig.bench.AddInput(kBodShiftInput_AUDIO, OneSecondSine(440.0, rate), kFull / 2);
    ASSERT_EQ(rig.bench.Bind(), 0);
    rig.bench.Process(50);
    const std::vector<float> a = rig.Output(kBodShiftOutput_A);
    const std::vector<float> b = rig.Output(kBodShiftOutput_B);
    const std::vector<float> m = rig.Output(kBodShiftOutput_MIX);
    ASSERT_EQ(m.size(), 50u * kKernelBlockFrames);
    double energy = 0.0;
    for (size_t n = 0; n < m.size(); ++n)
    {
        ASSERT_NEAR(m[n], (1.0f - mix) * a[n] + mix * b[n], 1e-6f) << n;
        energy += m[n] * m[n];
    }
    EXPECT_GT(energy, 1.0);
}

INSTANTIATE_TEST_SUITE_P(SampleRates, BodShiftSpectrum, testing::Values(44100.0f, 96000.0f));

// ---------------------------------------------------------------------------
// Modulation

TEST(BodShiftModulation, ShiftFrequencyByModeClampAndDepth)
{
    std::vector<uint8_t> record(40, 0);
    struct Case
    {
        float mode;
        float base;
        bool modulated;
        float fm;
        float depth;
        float rate;
        float hz;
    };
    const Case cases[] = {
        {4, 300.0f, false, 1.0f, 1.0f, 44100.0f, 300.0f},   // nothing connected
        {1, 2.0f, true, 0.5f, 1.0f, 44100.0f, 4.5f},        // m * 5 + base
        {2, 2.0f, true, 0.5f, 0.5f, 44100.0f, 14.5f},       // m * 50 + base
        {3, 0.0f, true, -1.0f, 1.0f, 44100.0f, -500.0f},
        {4, 4000.0f, true, 1.0f, 1.0f, 44100.0f, 5000.0f},  // held at 5 kHz
        {4, -4000.0f, true, -1.0f, 1.0f, 44100.0f, -5000.0f},
        {0, 32.0f, true, 0.5f, 1.0f, 44100.0f, 1024.0f},    // 1024^m * base
        {0, 1024.0f, true, 1.0f, 1.0f, 44100.0f, 5000.0f},
        {0, 32.0f, true, -1e3f, 1.0f, 44100.0f, 0.0f},     // far below: 0
        {0, 32.0f, true, -1e30f, 1e30f, 44100.0f, 32.0f},  // not finite: unmodulated
        {6, 0.0f, true, 1.0f, 1.0f, 44100.0f, 0.0f},        // an unknown mode keeps the base
        {4, 100.0f, true, NAN, 1.0f, 44100.0f, 100.0f},
        {4, 4000.0f, true, 0.0f, 1.0f, 8000.0f, 3600.0f},   // below the rate's limit
    };
    for (const Case& c : cases)
    {
        SetRecordFloat(record.data(), kBodShiftField_MODE, c.mode);
        SetRecordFloat(record.data(), kBodShiftField_SHIFT_HZ, c.base);
        EXPECT_NEAR(BodShift_ShiftFrequency(record.data(), c.rate, c.modulated, c.fm, c.depth), c.hz, 1e-3f)
            << c.mode << " " << c.base << " " << c.fm;
    }
}

// With "FM" connected and "AM" not, the modulation runs at full depth; an
// "AM" connection's amount scales it.
TEST(BodShiftModulation, FmDepthWithAndWithoutAmConnection)
{
    constexpr float kRate = 44100.0f;
    constexpr double kInput = 1000.0;
    const size_t start = 11025;
    const size_t count = 32768;
    struct Case
    {
        bool am;
        int32_t amAmount;
        double shift;
    };
    const Case cases[] = {{false, 0, 500.0}, {true, kFull / 2, 250.0}, {true, -kFull / 2, -250.0}};
    for (const Case& c : cases)
    {
        ShifterRig rig(kRate);
        rig.SetShift(4, 0.5f); // base 0 Hz
        rig.bench.AddInput(kBodShiftInput_AUDIO, OneSecondSine(kInput, kRate));
        rig.bench.AddInput(kBodShiftInput_FM, BenchSignal::Constant(0.1f));
        if (c.am)
            rig.bench.AddInput(kBodShiftInput_AM, BenchSignal::Constant(0.0f), c.amAmount);
        ASSERT_EQ(rig.bench.Bind(), 0);
        rig.bench.Process(static_cast<int32_t>((start + count) / kKernelBlockFrames) + 1);
        const std::vector<float> a = rig.Output(kBodShiftOutput_A);
        const double expected = kInput + c.shift;
        EXPECT_NEAR(PeakFrequency(a, start, count, expected, 5.0, kRate), expected, 0.5) << c.shift;
    }
}

// Heavy modulation over a long run keeps the oscillator on its orbit: the
// output stays as loud as the input allows.
TEST(BodShiftModulation, OscillatorAmplitudeHoldsUnderModulation)
{
    ShifterRig rig;
    rig.SetShift(4, 0.5f);
    rig.bench.AddInput(kBodShiftInput_AUDIO, OneSecondSine(700.0, 44100.0f, 1.0));
    BenchSignal sweep = BenchSignal::Ramp(-1.0f, 1.0f, 7);
    rig.bench.AddInput(kBodShiftInput_FM, sweep);
    ASSERT_EQ(rig.bench.Bind(), 0);
    for (int round = 0; round < 3000; ++round)
        rig.bench.Process(7);
    const BodShiftState* const state = GetBodShiftState(rig.bench.GetInstance());
    const float s = state->mSine;
    const float c = state->mCosine;
    EXPECT_NEAR(std::sqrt(s * s + c * c), 0.5f, 0.2f);
    float peak = 0.0f;
    for (float v : rig.Output(kBodShiftOutput_A))
        peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 1.5f);
}

// The block's oscillator step is kept while what it comes from stays: under
// a moving "FM" input, an "AM" amount and a mode change half way, the
// shifter plays bit for bit as one that works the step out every block.
TEST(BodShiftModulation, AKeptStepFollowsEveryChange)
{
    ShifterRig kept, fresh;
    for (ShifterRig* rig : {&kept, &fresh})
    {
        rig->SetShift(4, 0.55f);
        rig->bench.AddInput(kBodShiftInput_AUDIO, OneSecondSine(700.0, 44100.0f));
        rig->bench.AddInput(kBodShiftInput_FM, BenchSignal::Ramp(-0.3f, 0.3f, 90));
        rig->bench.AddInput(kBodShiftInput_AM, BenchSignal::Constant(0.0f), kFull / 3);
        ASSERT_EQ(rig->bench.Bind(), 0);
    }
    for (int block = 0; block < 400; ++block)
    {
        if (block == 200)
            for (ShifterRig* rig : {&kept, &fresh})
                rig->SetShift(2, 0.8f);
        GetBodShiftState(fresh.bench.GetInstance())->mStepKnown = 0;
        kept.bench.ProcessBlock();
        fresh.bench.ProcessBlock();
    }
    for (int32_t pin = 0; pin < kBodShiftOutputCount; ++pin)
    {
        const std::vector<float> got = kept.Output(pin);
        const std::vector<float> expected = fresh.Output(pin);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), sizeof(float) * got.size()), 0) << pin;
    }
}

// ---------------------------------------------------------------------------
// Still oscillator, missing inputs, extremes

// A shift of exactly 0 Hz after a full bind: every output is half the
// in-phase chain's output.
TEST(BodShiftEdges, ZeroShiftGivesHalfTheInPhaseChain)
{
    ShifterRig rig;
    rig.SetShift(1, 0.5f);
    ASSERT_EQ(rig.Shift(), 0.0f);
    BenchSignal input = OneSecondSine(300.0, 44100.0f);
    rig.bench.AddInput(kBodShiftInput_AUDIO, input);
    ASSERT_EQ(rig.bench.Bind(), 0);
    rig.bench.Process(20);

    const float amount = static_cast<float>(kFull) * kRawToFraction;
    BodShiftSection chain[kBodShiftSections] = {};
    for (int n = 0; n < 20 * kKernelBlockFrames; ++n)
    {
        float value = input.At(n) * amount;
        for (int i = 0; i < kBodShiftSections; ++i)
        {
            const float out = FlushDenormal((value + chain[i].mLastOut) * kBodShiftInPhaseCoefficients[i]
                                            - chain[i].mLastIn);
            chain[i] = BodShiftSection{value, out};
            value = out;
        }
        for (int32_t pin : {kBodShiftOutput_A, kBodShiftOutput_B, kBodShiftOutput_MIX})
            ASSERT_NEAR(rig.Output(pin)[n], 0.5f * value, 1e-7f) << pin << " " << n;
    }
}

TEST(BodShiftEdges, SilentWithoutInputOrConnections)
{
    ShifterRig rig;
    rig.SetShift(3, 0.8f);
    ASSERT_EQ(rig.bench.Bind(), 0);
    for (int32_t pin = 0; pin < kBodShiftOutputCount; ++pin)
        FillPinBuffer(rig.bench.GetOutputPin(pin), 0.7f);
    rig.bench.Process(2); // no connection at all
    for (int32_t pin = 0; pin < kBodShiftOutputCount; ++pin)
        for (float v : rig.Output(pin))
            ASSERT_EQ(v, 0.0f);

    // Only "FM" connected: still no audio, the outputs are cleared.
    rig.bench.AddInput(kBodShiftInput_FM, BenchSignal::Constant(0.3f));
    for (int32_t pin = 0; pin < kBodShiftOutputCount; ++pin)
        FillPinBuffer(rig.bench.GetOutputPin(pin), 0.7f);
    rig.bench.Process(1);
    for (int32_t pin = 0; pin < kBodShiftOutputCount; ++pin)
        for (float v : rig.bench.GetOutputPin(pin)->mValues)
            ASSERT_EQ(v, 0.0f);

    // Unattached outputs: the block runs into scratch and the shared zero
    // buffers stay zero.
    BodShiftState* const state = GetBodShiftState(rig.bench.GetInstance());
    state->mPins[0] = nullptr;
    state->mPins[1] = &kSilentPinBuffer;
    rig.bench.AddInput(kBodShiftInput_AUDIO, OneSecondSine(500.0, 44100.0f));
    rig.bench.Process(3);
    for (float v : kSilentPinBuffer.mValues)
        ASSERT_EQ(v, 0.0f);
}

// Shifters of one kernel hand their chains' last block on: a second one fed
// the same block from the same states (the other side of a mono sample)
// takes the run over, one fed another block runs its own. Either way it
// plays bit for bit as a shifter of a kernel of its own, all three outputs.
TEST(BodShiftEdges, ChainsHandedOnPlayAsOnesRunAlone)
{
    constexpr int32_t kBlocks = 200;
    std::vector<float> shared(32 * kBlocks), other(32 * kBlocks);
    for (size_t n = 0; n < shared.size(); ++n)
    {
        shared[n] = static_cast<float>(0.6 * std::sin(0.05 * n) * std::exp(-0.0004 * n));
        // The first shifter's input leaves the second's half way.
        other[n] = n < shared.size() / 2 ? shared[n] : -0.5f * shared[n];
    }
    ShifterRig first, second, alone;
    first.bench.AddInput(kBodShiftInput_AUDIO, BenchSignal::Audio(other));
    for (ShifterRig* rig : {&second, &alone})
        rig->bench.AddInput(kBodShiftInput_AUDIO, BenchSignal::Audio(shared));
    for (ShifterRig* rig : {&first, &second, &alone})
    {
        rig->SetShift(3, 0.5f);
        rig->bench.SetParameter(kBodShiftParam_MIXTURE, kFull);
        ASSERT_EQ(rig->bench.Bind(), 0);
    }
    second.bench.GetInstance()->mGlobals = first.bench.GetGlobals();
    for (int32_t block = 0; block < kBlocks; ++block)
        for (ShifterRig* rig : {&first, &second, &alone})
            rig->bench.ProcessBlock();
    for (int32_t pin = 0; pin < kBodShiftOutputCount; ++pin)
    {
        const std::vector<float> got = second.Output(pin);
        const std::vector<float> expected = alone.Output(pin);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), sizeof(float) * got.size()), 0) << pin;
    }
    float peak = 0.0f;
    for (float v : alone.Output(kBodShiftOutput_MIX))
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f);
}

#ifdef VEK_TEST_HAS_MXCSR
// Inside a flushed kernel block the chains' hand-on goes by the block's
// number for the floating-point mode: a run from another block (here under
// another rounding) is never taken, one from the same block always is.
TEST(BodShiftEdges, ChainsHandedOnWithinTheirFlushedBlockOnly)
{
    constexpr int32_t kBlocks = 40;
    constexpr unsigned kTowardZero = 0x6000u;
    std::vector<float> input(32 * kBlocks);
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = static_cast<float>(0.6 * std::sin(0.05 * n) + 0.3 * std::sin(0.71 * n));
    const unsigned saved = _mm_getcsr();
    for (const bool sameBlock : {false, true})
    {
        SCOPED_TRACE(sameBlock ? "same block" : "next block");
        ShifterRig first, second, alone;
        for (ShifterRig* rig : {&first, &second, &alone})
        {
            // A power of two times the raw step is the same under either
            // rounding.
            rig->bench.AddInput(kBodShiftInput_AUDIO, BenchSignal::Audio(input), 8192);
            rig->SetShift(3, 0.5f);
            rig->bench.SetParameter(kBodShiftParam_MIXTURE, kFull);
            ASSERT_EQ(rig->bench.Bind(), 0);
            rig->bench.GetGlobals()->mDenormalsFlushed = true;
        }
        KernelGlobals* const shared = first.bench.GetGlobals();
        second.bench.GetInstance()->mGlobals = shared;
        // The second and its plain twin round toward zero unless they share
        // the first's block (whose mode cannot change within it).
        const unsigned secondMode = (saved | 0x8040u) | (sameBlock ? 0u : kTowardZero);
        for (int32_t block = 0; block < kBlocks; ++block)
        {
            shared->mBlockCounter = static_cast<uint32_t>(2 * block);
            _mm_setcsr(saved | 0x8040u);
            first.bench.ProcessBlock();
            if (!sameBlock)
                ++shared->mBlockCounter;
            _mm_setcsr(secondMode);
            second.bench.ProcessBlock();
            alone.bench.ProcessBlock();
        }
        _mm_setcsr(saved);
        for (int32_t pin = 0; pin < kBodShiftOutputCount; ++pin)
        {
            const std::vector<float> got = second.Output(pin);
            const std::vector<float> expected = alone.Output(pin);
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_EQ(std::memcmp(got.data(), expected.data(), sizeof(float) * got.size()), 0) << pin;
        }
        // Toward zero gives other bits than the first's run, so a taken run
        // would show.
        const std::vector<float> firstOut = first.Output(kBodShiftOutput_MIX);
        const std::vector<float> aloneOut = alone.Output(kBodShiftOutput_MIX);
        EXPECT_EQ(std::memcmp(firstOut.data(), aloneOut.data(), sizeof(float) * firstOut.size()) == 0, sameBlock);
    }
}
#endif

// Every mode (and one outside the list), the ends of the frequency and
// mixture settings, wild modulation and a loud input: finite, bounded; and
// after the input stops, no denormal numbers ever appear.
TEST(BodShiftEdges, FiniteBoundedAndDenormalFree)
{
    ScopedDenormalsVisible visible;
    for (int32_t mode = 0; mode <= 5; ++mode)
        for (float x : {0.0f, 0.5f, 1.0f})
            for (int32_t mix : {0, kFull})
            {
                ShifterRig rig;
                rig.SetShift(mode, x);
                rig.bench.SetParameter(kBodShiftParam_MIXTURE, mix);
                std::vector<float> burst(44100, 0.0f);
                for (size_t n = 0; n < 4410; ++n)
                    burst[n] = static_cast<float>(std::sin(0.3 * n) + 0.5 * std::sin(2.1 * n));
                rig.bench.AddInput(kBodShiftInput_AUDIO, BenchSignal::Audio(burst));
                rig.bench.AddInput(kBodShiftInput_FM, BenchSignal::Ramp(-50.0f, 50.0f, 600));
                ASSERT_EQ(rig.bench.Bind(), 0);
                rig.bench.Process(1300);
                for (int32_t pin = 0; pin < kBodShiftOutputCount; ++pin)
                {
                    const std::vector<float> out = rig.Output(pin);
                    for (size_t n = 0; n < out.size(); ++n)
                    {
                        ASSERT_TRUE(std::isfinite(out[n])) << mode << " " << x << " " << n;
                        ASSERT_LT(std::fabs(out[n]), 4.0f) << mode << " " << x << " " << n;
                        ASSERT_TRUE(IsZeroOrNormal(out[n])) << mode << " " << x << " " << n;
                    }
                }
            }
}

} // namespace

// ---------------------------------------------------------------------------
// The block render against the plain per-sample form

namespace
{

// The shifter one sample at a time, every section flushed on its own. The
// oscillator starts each block where the module left it (holding its orbit
// is not what this checks).
struct PlainShifter
{
    BodShiftSection inPhase[kBodShiftSections] = {};
    BodShiftSection quadrature[kBodShiftSections] = {};
    BodShiftSection kept[2][kBodShiftSections] = {};
    int sample = 0;

    static float Chain(BodShiftSection* ioSections, const float* inCoefficients, float inValue)
    {
        for (int i = 0; i < kBodShiftSections; ++i)
        {
            const float out = FlushDenormal((inValue + ioSections[i].mLastOut) * inCoefficients[i]
                                            - ioSections[i].mLastIn);
            ioSections[i] = BodShiftSection{inValue, out};
            inValue = out;
        }
        return inValue;
    }

    // The quiet tail's end: a silent block that leaves every value the module
    // keeps within
    // kQuietTailEnd clears them all.
    void EndQuietTail()
    {
        for (int i = 0; i < kBodShiftSections; ++i)
            for (const BodShiftSection& section : {kept[0][i], kept[1][i]})
                if (!(std::fabs(section.mLastIn) <= kQuietTailEnd && std::fabs(section.mLastOut) <= kQuietTailEnd))
                    return;
        for (int i = 0; i < kBodShiftSections; ++i)
            inPhase[i] = quadrature[i] = kept[0][i] = kept[1][i] = BodShiftSection{0.0f, 0.0f};
    }

    // One sample: A, B and MIX.
    void Sample(float inX, float inStep, float inMix, float& ioS, float& ioC, float* outABMix)
    {
        const float x = inX == inX ? std::min(std::max(inX, -1.0e6f), 1.0e6f) : 0.0f;
        ioS -= inStep * ioC;
        ioC += inStep * ioS;
        const float i = Chain(inPhase, kBodShiftInPhaseCoefficients, x);
        const float q = Chain(quadrature, kBodShiftQuadratureCoefficients, x);
        // The module keeps section j as it stood after sample 31 - j.
        const int lag = kKernelBlockFrames - 1 - (sample++ % kKernelBlockFrames);
        if (lag < kBodShiftSections)
        {
            kept[0][lag] = inPhase[lag];
            kept[1][lag] = quadrature[lag];
        }
        const float a = ioC * q + ioS * i;
        const float b = ioS * i - ioC * q;
        outABMix[0] = a;
        outABMix[1] = b;
        outABMix[2] = (1.0f - inMix) * a + inMix * b;
    }
};

bool SameBits(float inA, float inB)
{
    return std::memcmp(&inA, &inB, sizeof(float)) == 0;
}

} // namespace

// A burst (loud, clipped and NaN samples among it) and then silence long
// enough for every section to fall below 2^-58 into its flushed tail; with
// denormals visible and under flush-to-zero as the processor runs; a still,
// a turning and a backward oscillator; the quiet tail left running (where the
// flush keeps it circling) or ended (the chains then rest at exactly zero,
// and silence into them takes the short way). With denormals visible every
// output sample matches bit for bit, as do the sections' states at the end;
// under flush-to-zero the module leaves the per-section flush out, so its
// values part from the flushed ones only where the flush rounds values
// below 2^-58, and stay within 2^-40 of them.
TEST(BodShiftBlockRender, MatchesThePlainPerSampleForm)
{
    struct Case
    {
        int32_t mode;
        float x;
        int32_t mixture;
    };
    const Case cases[] = {{3, 0.5f, kFull}, {3, 0.8f, 5000}, {2, 0.1f, 12000}, {0, 0.9f, 0}};
    std::vector<float> burst(44100 + 123, 0.0f);
    for (size_t n = 0; n < 3000; ++n)
        burst[n] = static_cast<float>(0.8 * std::sin(0.07 * n) + 0.3 * std::sin(1.9 * n + 0.4));
    burst[17] = 3.0e6f;
    burst[18] = -5.0e7f;
    burst[19] = std::nanf("");
    burst[20] = 1e-40f;
    const float amount = static_cast<float>(kFull) * kRawToFraction;
    constexpr int32_t kBlocks = 2400;

    for (bool endTails : {false, true})
    for (bool flushToZero : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " x " << c.x << " ftz " << flushToZero
                                            << " tails end " << endTails);
            const ScopedDenormalMode denormals(flushToZero);
            ShifterRig rig;
            rig.bench.GetGlobals()->mEndQuietTails = endTails;
            rig.SetShift(c.mode, c.x);
            rig.bench.SetParameter(kBodShiftParam_MIXTURE, c.mixture);
            const BenchSignal input = BenchSignal::Audio(burst);
            rig.bench.AddInput(kBodShiftInput_AUDIO, input);
            ASSERT_EQ(rig.bench.Bind(), 0);
            BodShiftState* const state = GetBodShiftState(rig.bench.GetInstance());
            const float step = BodShift_OscillatorStep(rig.Shift(), 44100.0f);
            const float mix = GetRecordFloat(rig.bench.GetRecord(), kBodShiftField_MIXTURE);

            PlainShifter plain;
            bool same = true;
            const float tolerance = flushToZero ? 0x1p-40f : 0.0f;
            auto Matches = [&](float inGot, float inExpected) {
                return SameBits(inGot, inExpected) || std::fabs(inGot - inExpected) <= tolerance;
            };
            for (int32_t block = 0; block < kBlocks && same; ++block)
            {
                float s = state->mSine;
                float cosine = state->mCosine;
                rig.bench.ProcessBlock();
                bool silent = true;
                for (int n = 0; n < kKernelBlockFrames && same; ++n)
                {
                    float expected[3];
                    const float x = input.At(block * kKernelBlockFrames + n) * amount;
                    silent = silent && (x == 0.0f || x != x);
                    plain.Sample(x, step, mix, s, cosine, expected);
                    for (int32_t pin = 0; pin < kBodShiftOutputCount; ++pin)
                    {
                        const float got = rig.bench.GetOutputPin(pin)->mValues[n];
                        if (!Matches(got, expected[pin]))
                        {
                            ADD_FAILURE() << "block " << block << " sample " << n << " pin " << pin << ": " << got
                                          << " against " << expected[pin];
                            same = false;
                        }
                    }
                }
                if (endTails && silent)
                    plain.EndQuietTail();
            }
            for (int chain = 0; chain < 2 && same; ++chain)
                for (int i = 0; i < kBodShiftSections; ++i)
                {
                    const BodShiftSection got = GetBodShiftSection(state->mWave, chain, i);
                    EXPECT_TRUE(Matches(got.mLastIn, plain.kept[chain][i].mLastIn)) << chain << " " << i;
                    EXPECT_TRUE(Matches(got.mLastOut, plain.kept[chain][i].mLastOut)) << chain << " " << i;
                }
            // The tail was reached: the last section holds a value below
            // 2^-58, or the tail has ended and every section rests at zero.
            EXPECT_LT(std::fabs(GetBodShiftSection(state->mWave, 0, kBodShiftSections - 1).mLastOut), 0x1p-58f);
            if (endTails)
            {
                for (int i = 0; i < kBodShiftSections; ++i)
                    EXPECT_TRUE(GetBodShiftSection(state->mWave, 0, i).mLastOut == 0.0f
                                && GetBodShiftSection(state->mWave, 1, i).mLastOut == 0.0f)
                        << i;
            }
        }
}

// ---------------------------------------------------------------------------
// The chains' forms: four lanes, eight, and plain floats

namespace
{

void SetSection(float (&ioWave)[kBodShiftWaveRows][4], int inChain, int inSection, BodShiftSection inValue)
{
    if (inSection == kBodShiftSections - 1)
    {
        ioWave[kBodShiftWave_INOUT_4][inChain] = inValue.mLastIn;
        ioWave[kBodShiftWave_INOUT_4][2 + inChain] = inValue.mLastOut;
        return;
    }
    const int row = inSection < 2 ? kBodShiftWave_IN_01 : kBodShiftWave_IN_23;
    const int lane = 2 * (inSection % 2) + inChain;
    ioWave[row][lane] = inValue.mLastIn;
    ioWave[row + 1][lane] = inValue.mLastOut;
}

// The chains one section after another over the block in plain floats, no
// wavefront: section j stands after sample -1 - j of the block and runs on
// to sample 35 - j (its input past the block's end being zero at the first
// section), keeping its state after sample 31 - j; the last section's
// samples 0..31 are the block's outputs.
void PlainChains(float (&ioWave)[kBodShiftWaveRows][4], const float* inHeld, float* outChains, bool inFlush)
{
    constexpr int kLag = kBodShiftSections - 1;
    constexpr int kSteps = kKernelBlockFrames + kLag;
    BodShiftSection kept[2][kBodShiftSections];
    for (int chain = 0; chain < 2; ++chain)
    {
        const float* const coefficients = chain == 0 ? kBodShiftInPhaseCoefficients : kBodShiftQuadratureCoefficients;
        float in[kSteps];
        for (int t = 0; t < kSteps; ++t)
            in[t] = t < kKernelBlockFrames ? inHeld[t] : 0.0f;
        for (int j = 0; j < kBodShiftSections; ++j)
        {
            BodShiftSection section = GetBodShiftSection(ioWave, chain, j);
            float next[kSteps];
            next[0] = section.mLastOut;
            for (int t = 0; t < kSteps; ++t)
            {
                float y = (in[t] + section.mLastOut) * coefficients[j] - section.mLastIn;
                if (inFlush)
                    y = (y + kDenormalGuard) - kDenormalGuard;
                section = BodShiftSection{in[t], y};
                if (t + 1 < kSteps)
                    next[t + 1] = y;
                if (t == kKernelBlockFrames - 1)
                    kept[chain][j] = section;
                if (j == kLag && t >= kLag)
                    outChains[2 * (t - kLag) + chain] = y;
            }
            std::memcpy(in, next, sizeof(in));
        }
    }
    for (int chain = 0; chain < 2; ++chain)
        for (int j = 0; j < kBodShiftSections; ++j)
            SetSection(ioWave, chain, j, kept[chain][j]);
}

bool SameFloatBits(const float* inA, const float* inB, size_t inCount)
{
    return std::memcmp(inA, inB, inCount * sizeof(float)) == 0;
}

// Forces a chain form for the scope.
struct ScopedChainForm
{
    explicit ScopedChainForm(BodShiftChainForm inForm) : saved(BodShift_GetChainForm())
    {
        available = BodShift_UseChainForm(inForm);
    }
    ~ScopedChainForm() { BodShift_UseChainForm(saved); }
    BodShiftChainForm saved;
    bool available = false;
};

std::vector<BodShiftChainForm> AvailableChainForms()
{
    std::vector<BodShiftChainForm> forms{kBodShiftChains_SSE};
    if (BodShift_HasChainForm(kBodShiftChains_AVX))
        forms.push_back(kBodShiftChains_AVX);
    return forms;
}

} // namespace

// The render takes the widest form there is; the four-lane one is always
// there, and asking for a form that is not leaves the choice alone.
TEST(BodShiftChainForms, TheWidestFormIsChosenAndAMissingOneRefused)
{
    EXPECT_TRUE(BodShift_HasChainForm(kBodShiftChains_SSE));
    const BodShiftChainForm chosen = BodShift_GetChainForm();
    EXPECT_EQ(chosen, BodShift_HasChainForm(kBodShiftChains_AVX) ? kBodShiftChains_AVX : kBodShiftChains_SSE);
    {
        const ScopedChainForm sse(kBodShiftChains_SSE);
        EXPECT_TRUE(sse.available);
        EXPECT_EQ(BodShift_GetChainForm(), kBodShiftChains_SSE);
    }
    EXPECT_EQ(BodShift_GetChainForm(), chosen);
    if (!BodShift_HasChainForm(kBodShiftChains_AVX))
    {
        EXPECT_FALSE(BodShift_UseChainForm(kBodShiftChains_AVX));
        EXPECT_EQ(BodShift_GetChainForm(), chosen);
        BodShiftState state{};
        float held[kKernelBlockFrames] = {};
        float chains[2 * kKernelBlockFrames] = {};
        EXPECT_FALSE(BodShift_RunChains(kBodShiftChains_AVX, &state, held, chains, true));
    }
}

// Blocks of edge and denormal inputs, loud and tiny ones, impulses into
// chains in flight and silence after them, through each form and the plain
// one from the same states: every output and every state the same bits,
// with the flush, without it under flush-to-zero, and without it with
// denormals visible (where nothing flushes them at all).
TEST(BodShiftChainForms, EachFormRunsThePlainChainsBitForBit)
{
    struct Input
    {
        const char* name;
        float (*at)(int block, int n);
    };
    const Input inputs[] = {
        {"sine", [](int b, int n) { return 0.8f * std::sin(0.05f * static_cast<float>(32 * b + n)); }},
        {"full scale, alternating", [](int, int n) { return n % 2 != 0 ? 1.0e6f : -1.0e6f; }},
        {"impulse, then silence", [](int b, int n) { return b == 0 && n == 5 ? 1.0f : 0.0f; }},
        {"denormals",
         [](int b, int n) {
             const float values[] = {1e-39f, -1e-40f, 1e-45f, -1.17549435e-38f, 0.0f, -0.0f, 3e-39f, 1e-44f};
             return values[(b + n) % 8];
         }},
        {"tiny, into the flush", [](int b, int n) { return b < 2 ? 2e-30f * static_cast<float>(n % 5) : 0.0f; }},
        {"loud burst, then tiny", [](int b, int n) { return b == 0 ? (n % 3 == 0 ? 5e5f : -7e5f) : 1e-38f; }},
    };
    enum Mode
    {
        kFlushed,
        kFlushToZero,
        kDenormalsVisible
    };
    constexpr int kBlocks = 24;
    for (const Mode mode : {kFlushed, kFlushToZero, kDenormalsVisible})
        for (const Input& input : inputs)
        {
            SCOPED_TRACE(testing::Message() << input.name << ", mode " << mode);
            const ScopedDenormalMode denormals(mode == kFlushToZero);
            const bool flush = mode == kFlushed;
            BodShiftState plain{};
            std::vector<BodShiftState> states(AvailableChainForms().size(), BodShiftState{});
            for (int block = 0; block < kBlocks; ++block)
            {
                float held[kKernelBlockFrames];
                for (int n = 0; n < kKernelBlockFrames; ++n)
                    held[n] = input.at(block, n);
                float expected[2 * kKernelBlockFrames];
                PlainChains(plain.mWave, held, expected, flush);
                for (size_t f = 0; f < states.size(); ++f)
                {
                    float got[2 * kKernelBlockFrames];
                    ASSERT_TRUE(BodShift_RunChains(AvailableChainForms()[f], &states[f], held, got, flush));
                    ASSERT_TRUE(SameFloatBits(got, expected, 2 * kKernelBlockFrames))
                        << "form " << AvailableChainForms()[f] << " block " << block;
                    ASSERT_TRUE(SameFloatBits(&states[f].mWave[0][0], &plain.mWave[0][0], 4 * kBodShiftWaveRows))
                        << "form " << AvailableChainForms()[f] << " block " << block;
                }
            }
        }
}

// Whole modules with each form forced: shifts of zero, up and down, large,
// and a shift swept through zero by "FM" (with and without "AM"), on a
// sine, on clipped, NaN and infinite samples, and on denormal and tiny
// tails that end or keep circling; with the flush and under flush-to-zero.
// Every output of every block and the states are the same bits.
TEST(BodShiftChainForms, ModulesRenderTheSameBitsWithEachForm)
{
    if (!BodShift_HasChainForm(kBodShiftChains_AVX))
        GTEST_SKIP() << "the processor has no AVX";
    struct Case
    {
        const char* name;
        int32_t mode;
        float x;
        bool fm;
        bool am;
        int input;
    };
    const Case cases[] = {
        {"0 Hz", 3, 0.5f, false, false, 0},
        {"up", 3, 0.8f, false, false, 0},
        {"down", 2, 0.1f, false, false, 0},
        {"far up", 0, 0.9f, false, false, 1},
        {"swept through zero", 4, 0.5f, true, false, 0},
        {"swept, with AM", 3, 0.45f, true, true, 1},
        {"edges", 3, 0.7f, false, false, 1},
        {"denormal tail", 3, 0.3f, false, false, 2},
    };
    std::vector<float> sine(4000);
    for (size_t n = 0; n < sine.size(); ++n)
        sine[n] = static_cast<float>(0.7 * std::sin(0.031 * n) + 0.2 * std::sin(1.3 * n));
    std::vector<float> edges(3000, 0.0f);
    for (size_t n = 0; n < 1500; ++n)
        edges[n] = n % 7 == 0 ? 3.0e6f : n % 11 == 0 ? std::nanf("") : n % 13 == 0 ? -INFINITY : 0.5f * sine[n];
    std::vector<float> tail(6000, 0.0f);
    for (size_t n = 0; n < 200; ++n)
        tail[n] = n % 2 != 0 ? 1e-39f : -3e-30f * static_cast<float>(n);
    const std::vector<float>* const signals[] = {&sine, &edges, &tail};
    constexpr int32_t kBlocks = 400;

    for (bool flushToZero : {false, true})
        for (bool endTails : {false, true})
            for (const Case& c : cases)
            {
                SCOPED_TRACE(testing::Message() << c.name << " ftz " << flushToZero << " tails end " << endTails);
                const ScopedDenormalMode denormals(flushToZero);
                std::vector<float> outputs[2][kBodShiftOutputCount];
                float wave[2][4 * kBodShiftWaveRows];
                for (const BodShiftChainForm form : {kBodShiftChains_SSE, kBodShiftChains_AVX})
                {
                    const ScopedChainForm forced(form);
                    ASSERT_TRUE(forced.available);
                    ShifterRig rig;
                    rig.bench.GetGlobals()->mDenormalsFlushed = flushToZero;
                    rig.bench.GetGlobals()->mEndQuietTails = endTails;
                    rig.SetShift(c.mode, c.x);
                    rig.bench.SetParameter(kBodShiftParam_MIXTURE, 9000);
                    rig.bench.AddInput(kBodShiftInput_AUDIO, BenchSignal::Audio(*signals[c.input]));
                    if (c.fm)
                        rig.bench.AddInput(kBodShiftInput_FM, BenchSignal::Ramp(-1.0f, 1.0f, kBlocks));
                    if (c.am)
                        rig.bench.AddInput(kBodShiftInput_AM, BenchSignal::Constant(0.0f), -kFull / 3);
                    ASSERT_EQ(rig.bench.Bind(), 0);
                    rig.bench.Process(kBlocks);
                    for (int pin = 0; pin < kBodShiftOutputCount; ++pin)
                        outputs[form][pin] = rig.Output(pin);
                    std::memcpy(wave[form], GetBodShiftState(rig.bench.GetInstance())->mWave, sizeof(wave[form]));
                }
                for (int pin = 0; pin < kBodShiftOutputCount; ++pin)
                {
                    ASSERT_EQ(outputs[0][pin].size(), static_cast<size_t>(kBlocks * kKernelBlockFrames));
                    ASSERT_EQ(outputs[1][pin].size(), outputs[0][pin].size());
                    EXPECT_TRUE(SameFloatBits(outputs[0][pin].data(), outputs[1][pin].data(), outputs[0][pin].size()))
                        << "pin " << pin;
                }
                EXPECT_TRUE(SameFloatBits(wave[0], wave[1], 4 * kBodShiftWaveRows));
            }
}

namespace
{
// The waiting storage of the rig whose block the process below begins.
void* gBegunPending = nullptr;
bool gBegunWaits = false;

int32_t BeginIntoPending(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                         const int32_t* inPinCounts)
{
    gBegunWaits = BodShift_BeginBlock(ioInstance, inConnections, inSources, inPinCounts, gBegunPending);
    return 0;
}

struct alignas(16) PendingStorage
{
    uint8_t bytes[kBodShiftPendingBytes];
};
} // namespace

// Shifters of several voices, each at its own shift and on its own input
// (sines of other pitches and phases, one of them silent for a while, one
// mono pair feeding two shifters the same block), begun one after another
// and their waiting chains run side by side, against each run whole on its
// own: every output of every block and every state the same bits, for each
// count of voices in the table, through both forms, with the flush and
// under flush-to-zero.
TEST(BodShiftSideBySide, ShiftersOfManyVoicesRenderAsEachAlone)
{
    constexpr int kBlocks = 60;
    for (const BodShiftChainForm form : AvailableChainForms())
        for (const bool flushToZero : {false, true})
            for (const int voices : {1, 3, 4, 5, 8, 13})
            {
                SCOPED_TRACE(testing::Message() << "form " << form << " ftz " << flushToZero << " voices " << voices);
                const ScopedChainForm forced(form);
                ASSERT_TRUE(forced.available);
                const ScopedDenormalMode denormals(flushToZero);
                std::vector<std::vector<float>> signals(static_cast<size_t>(voices));
                for (int v = 0; v < voices; ++v)
                {
                    // Voice 2 plays voice 1's block, as a voice's second
                    // shifter does on a mono sample.
                    const int source = v == 2 ? 1 : v;
                    std::vector<float>& signal = signals[static_cast<size_t>(v)];
                    signal.resize(kBlocks * kKernelBlockFrames);
                    for (size_t n = 0; n < signal.size(); ++n)
                        signal[n] = static_cast<float>(0.6 * std::sin(0.013 * (source + 1) * n + source)
                                                       + 0.1 * std::sin(0.7 * n + 2 * source));
                    if (source == 4)
                        std::fill(signal.begin() + 10 * kKernelBlockFrames, signal.begin() + 30 * kKernelBlockFrames,
                                  0.0f);
                }
                auto makeRigs = [&]() {
                    std::vector<std::unique_ptr<ShifterRig>> rigs;
                    for (int v = 0; v < voices; ++v)
                    {
                        auto rig = std::make_unique<ShifterRig>();
                        rig->bench.GetGlobals()->mDenormalsFlushed = flushToZero;
                        rig->SetShift(v % 5, 0.2f + 0.05f * static_cast<float>(v % 9));
                        rig->bench.SetParameter(kBodShiftParam_MIXTURE, 3000 + 700 * v);
                        rig->bench.AddInput(kBodShiftInput_AUDIO, BenchSignal::Audio(signals[static_cast<size_t>(v)]));
                        EXPECT_EQ(rig->bench.Bind(), 0);
                        rigs.push_back(std::move(rig));
                    }
                    return rigs;
                };
                auto alone = makeRigs();
                auto together = makeRigs();
                std::vector<PendingStorage> storage(static_cast<size_t>(voices));
                for (PendingStorage& s : storage)
                    BodShift_ClearPending(s.bytes);
                int waited = 0;
                for (int block = 0; block < kBlocks; ++block)
                {
                    std::vector<void*> waiting;
                    for (int v = 0; v < voices; ++v)
                    {
                        alone[static_cast<size_t>(v)]->bench.ProcessBlock();
                        gBegunPending = storage[static_cast<size_t>(v)].bytes;
                        together[static_cast<size_t>(v)]->bench.ProcessBlock(&BeginIntoPending);
                        if (gBegunWaits)
                            waiting.push_back(gBegunPending);
                    }
                    waited += static_cast<int>(waiting.size());
                    BodShift_RunPending(waiting.data(), static_cast<int>(waiting.size()));
                    for (int v = 0; v < voices; ++v)
                    {
                        ModuleBench& a = alone[static_cast<size_t>(v)]->bench;
                        ModuleBench& b = together[static_cast<size_t>(v)]->bench;
                        for (int pin = 0; pin < kBodShiftOutputCount; ++pin)
                            ASSERT_TRUE(SameFloatBits(a.GetOutputPin(pin)->mValues, b.GetOutputPin(pin)->mValues,
                                                      kKernelBlockFrames))
                                << "voice " << v << " pin " << pin << " block " << block;
                        const BodShiftState* const sa = GetBodShiftState(a.GetInstance());
                        const BodShiftState* const sb = GetBodShiftState(b.GetInstance());
                        ASSERT_TRUE(SameFloatBits(&sa->mWave[0][0], &sb->mWave[0][0], 4 * kBodShiftWaveRows))
                            << "voice " << v << " block " << block;
                        ASSERT_TRUE(SameFloatBits(&sa->mSine, &sb->mSine, 1) && SameFloatBits(&sa->mCosine, &sb->mCosine, 1));
                    }
                }
                EXPECT_GT(waited, 0) << "chains waited";
            }
}
