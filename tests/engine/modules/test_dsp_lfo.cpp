// The LFO core: rates and their clamps, tempo sync, modulation, wave shapes,
// delay and fade-in, restart, and sane values at extreme settings.

#include "engine/modules/dsp/lfo_core.h"

#include "engine/modules/dsp/dsp_common.h"

#include "dsp_test_util.h"
#include "core/module_type_registry.h"
#include "core/kernel_globals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;
using namespace CORVANE_ZELKO_NUVO::dsp_test;

namespace
{

constexpr double kRate = 44100.0;
constexpr double kBlockSeconds = 32.0 / kRate;

class LfoCoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mGlobals = std::make_unique<KernelGlobals>();
        SetRate(mGlobals.get(), static_cast<float>(kRate));
        mGlobals->mTempo = 120.0f;
        SetWave(kLfoWave_SQUARE);
        SetFloat(kLfoCoreField_RATE, 1.0f);
        SetFloat(kLfoCoreField_PULSE_WIDTH, 0.5f);
        Restart();
    }

    void SetFloat(int32_t inField, float inValue) { SetRecordFloat(mRecord, inField, inValue); }
    void SetInt(int32_t inField, int32_t inValue) { SetRecordInt(mRecord, inField, inValue); }
    void SetWave(int32_t inWave) { SetInt(kLfoCoreField_WAVE, inWave); }

    void Restart()
    {
        LfoCore_Init(&mCore, mRecord, mGlobals.get());
        mCore.seed = 12345u;
    }

    float Next(const float* inInputs = nullptr, const int32_t* inConnected = nullptr)
    {
        return LfoCore_Next(&mCore, inInputs, inConnected);
    }

    std::vector<float> Run(int inBlocks, const float* inInputs = nullptr, const int32_t* inConnected = nullptr)
    {
        std::vector<float> out(inBlocks);
        for (int b = 0; b < inBlocks; ++b)
            out[b] = Next(inInputs, inConnected);
        return out;
    }

    // Rising edges of a square wave over the blocks after the first two
    // (the start block and the delay restart).
    static int CountRisingEdges(const std::vector<float>& inValues)
    {
        int edges = 0;
        for (size_t b = 3; b < inValues.size(); ++b)
            edges += inValues[b] > 0.0f && inValues[b - 1] < 0.0f ? 1 : 0;
        return edges;
    }

    double MeasuredRate(int inBlocks, const float* inInputs = nullptr, const int32_t* inConnected = nullptr)
    {
        Restart();
        return CountRisingEdges(Run(inBlocks, inInputs, inConnected)) / ((inBlocks - 3) * kBlockSeconds);
    }

    std::unique_ptr<KernelGlobals> mGlobals;
    uint32_t mRecord[18] = {};
    LfoCore mCore;
};

} // namespace

TEST_F(LfoCoreTest, RateIsClampedToTheRangeOfItsMode)
{
    struct Case
    {
        float rate;
        int32_t mode;
        double expectedHz;
    };
    const Case cases[] = {
        {5.0f, 0, 5.0}, {1000.0f, 0, 50.0}, {1000.0f, kLfoRangeMode_FAST, 800.0}, {400.0f, kLfoRangeMode_FAST, 400.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " mode " << c.mode);
        SetFloat(kLfoCoreField_RATE, c.rate);
        SetInt(kLfoCoreField_RANGE_MODE, c.mode);
        Restart();
        Next();
        // One block moves the phase by rate * block time.
        EXPECT_NEAR(mCore.phase, c.expectedHz * kBlockSeconds, 1e-5);
    }
    // Rate 0 runs at 0.001 Hz.
    SetInt(kLfoCoreField_RANGE_MODE, 0);
    SetFloat(kLfoCoreField_RATE, 0.0f);
    Restart();
    Run(1000);
    EXPECT_NEAR(mCore.phase, 0.001 * kBlockSeconds * 1000, 1e-6);
}

TEST_F(LfoCoreTest, SquareCyclesAtTheSetRate)
{
    for (float rate : {0.5f, 3.0f, 17.0f})
    {
        SetFloat(kLfoCoreField_RATE, rate);
        EXPECT_NEAR(MeasuredRate(40000), rate, rate * 0.01 + 0.05) << "rate " << rate;
    }
}

TEST_F(LfoCoreTest, TempoSyncFollowsTheBeat)
{
    SetFloat(kLfoCoreField_SYNC, 1.0f);
    SetFloat(kLfoCoreField_RATE, 33.0f); // ignored while synced
    SetFloat(kLfoCoreField_SYNC_FACTOR, -4.0f);
    EXPECT_NEAR(MeasuredRate(200000), 0.5, 0.01); // one cycle per 4 beats at 120 bpm
    SetFloat(kLfoCoreField_SYNC_FACTOR, 2.0f);
    EXPECT_NEAR(MeasuredRate(200000), 4.0, 0.02); // two cycles per beat
    mGlobals->mTempo = 90.0f;
    EXPECT_NEAR(MeasuredRate(200000), 3.0, 0.02);
}

TEST_F(LfoCoreTest, RateModulationScalesByTheBaseOfTheRange)
{
    const int32_t connected[3] = {0, 1, 0};
    // Normal range: +1 multiplies by 256, -1 divides by 256; the clamps hold.
    SetFloat(kLfoCoreField_RATE, 0.1f);
    float up[3] = {0.0f, 1.0f, 0.0f};
    Next(up, connected);
    EXPECT_NEAR(mCore.phase, 25.6 * kBlockSeconds, 1e-5);
    SetFloat(kLfoCoreField_RATE, 1.0f);
    Restart();
    Next(up, connected);
    EXPECT_NEAR(mCore.phase, 50.0 * kBlockSeconds, 1e-5);
    SetFloat(kLfoCoreField_RATE, 10.0f);
    Restart();
    float down[3] = {0.0f, -1.0f, 0.0f};
    Next(down, connected);
    EXPECT_NEAR(mCore.phase, 10.0 / 256.0 * kBlockSeconds, 1e-7);
    // Fast range: base 32.
    SetInt(kLfoCoreField_RANGE_MODE, kLfoRangeMode_FAST);
    SetFloat(kLfoCoreField_RATE, 2.0f);
    Restart();
    Next(up, connected);
    EXPECT_NEAR(mCore.phase, 64.0 * kBlockSeconds, 1e-5);
    // An unconnected pin is not read.
    const int32_t none[3] = {0, 0, 0};
    Restart();
    Next(up, none);
    EXPECT_NEAR(mCore.phase, 2.0 * kBlockSeconds, 1e-6);
}

TEST_F(LfoCoreTest, SineKeepsItsPhaseOverALongRun)
{
    SetWave(kLfoWave_SINE);
    SetInt(kLfoCoreField_RANGE_MODE, kLfoRangeMode_FAST);
    SetFloat(kLfoCoreField_RATE, 313.0f);
    Restart();
    const int blocks = 400000; // about 5 minutes
    const std::vector<float> out = Run(blocks);
    EXPECT_EQ(out[0], 0.0f); // the start block is silent
    // Block n (from 1) reads 0.5 sin(n * step), step being the per-block
    // phase step as the core rounds it.
    const float step = kDspTwoPi * 313.0f * static_cast<float>(kDspBlockFrames) * mGlobals->mRate.mInverseSampleRate;
    double worst = 0.0;
    for (int b = 1; b < blocks; ++b)
    {
        const double phase = std::fmod(static_cast<double>(step) * (b + 1), 2.0 * kPi);
        worst = std::fmax(worst, std::fabs(out[b] - 0.5 * std::sin(phase)));
    }
    EXPECT_LT(worst, 0.03); // an unwrapped float phase drifts by whole radians here
}

TEST_F(LfoCoreTest, SquareDutyFollowsThePulseWidthWithinItsLimits)
{
    struct Case
    {
        float width;
        double duty;
    };
    const Case cases[] = {{0.25f, 0.25}, {0.7f, 0.7}, {0.0f, 0.01}, {1.0f, 0.99}, {-3.0f, 0.01}};
    SetFloat(kLfoCoreField_RATE, 0.5f); // about 2756 blocks per cycle
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "width " << c.width);
        SetFloat(kLfoCoreField_PULSE_WIDTH, c.width);
        Restart();
        const std::vector<float> out = Run(2 + 2756 * 10);
        int high = 0;
        int low = 0;
        for (size_t b = 2; b < out.size(); ++b)
            (out[b] > 0.0f ? high : low) += 1;
        EXPECT_GT(high, 0); // never sticks
        EXPECT_GT(low, 0);
        EXPECT_NEAR(static_cast<double>(high) / (high + low), c.duty, 0.002);
    }
    // Width modulation adds half the pin value.
    SetFloat(kLfoCoreField_PULSE_WIDTH, 0.25f);
    Restart();
    const float inputs[3] = {0.0f, 0.0f, 0.5f};
    const int32_t connected[3] = {0, 0, 1};
    const std::vector<float> out = Run(2 + 2756 * 10, inputs, connected);
    int high = 0;
    for (size_t b = 2; b < out.size(); ++b)
        high += out[b] > 0.0f ? 1 : 0;
    EXPECT_NEAR(static_cast<double>(high) / (out.size() - 2), 0.5, 0.002);
}

TEST_F(LfoCoreTest, TriangleRisesOverTheWidthAndFallsOverTheRest)
{
    SetWave(kLfoWave_TRIANGLE);
    SetFloat(kLfoCoreField_RATE, 0.5f);
    SetFloat(kLfoCoreField_PULSE_WIDTH, 0.2f);
    Restart();
    const std::vector<float> out = Run(2 + 2756 * 3);
    // One cycle, from the restart at block 2.
    int peakBlock = 2;
    for (int b = 2; b < 2 + 2756; ++b)
        peakBlock = out[b] > out[peakBlock] ? b : peakBlock;
    EXPECT_NEAR(out[peakBlock], 0.5, 0.005);
    EXPECT_NEAR((peakBlock - 2) / 2756.0, 0.2, 0.002);
    for (int b = 3; b <= peakBlock; ++b)
        EXPECT_GT(out[b], out[b - 1]);
    for (int b = peakBlock + 1; b < 2 + 2700; ++b)
        EXPECT_LT(out[b], out[b - 1]);
    for (float v : out)
    {
        EXPECT_GE(v, -0.5f);
        EXPECT_LE(v, 0.5f);
    }
}

TEST_F(LfoCoreTest, RampRisesOncePerCycle)
{
    SetWave(kLfoWave_RAMP);
    SetFloat(kLfoCoreField_RATE, 2.0f);
    Restart();
    const std::vector<float> out = Run(4000);
    int drops = 0;
    for (size_t b = 3; b < out.size(); ++b)
    {
        EXPECT_GE(out[b], -0.5f);
        EXPECT_LT(out[b], 0.5f);
        if (out[b] < out[b - 1])
        {
            ++drops;
            EXPECT_EQ(out[b], -0.5f);
        }
        else
        {
            EXPECT_NEAR(out[b] - out[b - 1], 2.0 * kBlockSeconds, 1e-6);
        }
    }
    EXPECT_NEAR(drops, 2.0 * 4000 * kBlockSeconds, 1.0);
}

TEST_F(LfoCoreTest, RandomStepsChangeOncePerCycle)
{
    for (int32_t wave : {kLfoWave_RANDOM, kLfoWave_RANDOM_2})
    {
        SetWave(wave);
        SetFloat(kLfoCoreField_RATE, 5.0f);
        Restart();
        const std::vector<float> out = Run(20000);
        int changes = 0;
        for (size_t b = 3; b < out.size(); ++b)
        {
            EXPECT_GE(out[b], -0.5f);
            EXPECT_LE(out[b], 0.5f);
            changes += out[b] != out[b - 1] ? 1 : 0;
        }
        EXPECT_NEAR(changes, 5.0 * 20000 * kBlockSeconds, 2.0) << "wave " << wave;
    }
    // At the top of the fast range a new value comes at most once per block.
    SetWave(kLfoWave_RANDOM);
    SetInt(kLfoCoreField_RANGE_MODE, kLfoRangeMode_FAST);
    SetFloat(kLfoCoreField_RATE, 800.0f);
    Restart();
    const std::vector<float> fast = Run(1000);
    int changes = 0;
    for (size_t b = 3; b < fast.size(); ++b)
        changes += fast[b] != fast[b - 1] ? 1 : 0;
    EXPECT_GT(changes, 300);
    EXPECT_LE(changes, 997);
}

TEST_F(LfoCoreTest, DelayHoldsTheOutputAtZeroThenRestartsTheWave)
{
    SetFloat(kLfoCoreField_DELAY_MS, 500.0f);
    SetFloat(kLfoCoreField_FADE_IN_MS, 0.0f);
    SetFloat(kLfoCoreField_RATE, 3.0f);
    const float amplitude[3] = {0.8f, 0.0f, 0.0f};
    const int32_t connected[3] = {1, 0, 0};
    const std::vector<float> out = Run(700, amplitude, connected);
    for (int b = 0; b < 690; ++b)
        ASSERT_EQ(out[b], 0.0f) << "block " << b + 1;
    // Block 691: the restarted square, high, at full amplitude.
    EXPECT_FLOAT_EQ(out[690], 0.5f * 0.8f);
}

TEST_F(LfoCoreTest, FadeInRisesWithItsTimeConstant)
{
    SetFloat(kLfoCoreField_FADE_IN_MS, 100.0f);
    SetFloat(kLfoCoreField_RATE, 0.01f); // the square stays high throughout
    const std::vector<float> out = Run(2000);
    const double blockMs = 32000.0 / kRate;
    // After the restart block, fade = 1 - e^(-t / 100 ms) until it passes
    // 0.98, then 1.
    EXPECT_EQ(out[0], 0.0f);
    for (int b = 1; b < 2000; ++b)
    {
        const double fade = 1.0 - std::exp(-b * blockMs / 100.0);
        const double previousFade = 1.0 - std::exp(-(b - 1) * blockMs / 100.0);
        if (std::fabs(previousFade - 0.98) < 1e-3)
            continue; // too close to the switch to tell
        const double expected = previousFade >= 0.98 ? 1.0 : fade;
        ASSERT_NEAR(out[b], 0.5 * expected, 2e-4) << "block " << b;
    }
    EXPECT_EQ(out.back(), 0.5f);
}

TEST_F(LfoCoreTest, ResetRestartsWaveDelayAndFadeButKeepsTheSeed)
{
    SetWave(kLfoWave_RANDOM);
    SetFloat(kLfoCoreField_RATE, 5.0f);
    SetFloat(kLfoCoreField_DELAY_MS, 50.0f);
    const std::vector<float> first = Run(300);
    const uint32_t seed = mCore.seed;
    LfoCore_Reset(&mCore);
    EXPECT_EQ(mCore.seed, seed);
    EXPECT_EQ(mCore.phase, 0.0f);
    const std::vector<float> second = Run(300);
    const int delayBlocks = static_cast<int>(std::ceil(50.0 / (32000.0 / kRate)));
    for (int b = 0; b < delayBlocks; ++b)
        EXPECT_EQ(second[b], 0.0f);
    EXPECT_NE(second[delayBlocks], 0.0f);
    // The noise goes on rather than repeating the first run.
    EXPECT_NE(second[delayBlocks + 2], first[delayBlocks + 2]);
}

TEST_F(LfoCoreTest, OutputStaysFiniteAndBoundedAtExtremes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int32_t all[3] = {1, 1, 1};
    const float inputs[][3] = {{1.0f, nan, nan}, {1.0f, inf, -inf}, {1.0f, -inf, inf}, {1.0f, 40.0f, 3.0f}};
    for (int32_t mode : {0, kLfoRangeMode_FAST})
        for (int32_t wave = 0; wave <= 6; ++wave)
            for (float rate : {nan, 0.0f, 1e30f, -5.0f})
                for (const auto& in : inputs)
                {
                    SetInt(kLfoCoreField_RANGE_MODE, mode);
                    SetWave(wave);
                    SetFloat(kLfoCoreField_RATE, rate);
                    Restart();
                    for (int b = 0; b < 200; ++b)
                    {
                        const float v = Next(in, all);
                        ASSERT_TRUE(std::isfinite(v));
                        ASSERT_LE(std::fabs(v), 0.5f);
                    }
                    ASSERT_TRUE(std::isfinite(mCore.phase));
                }
    // Narrow triangles at the top rate stay inside -0.5..+0.5.
    SetInt(kLfoCoreField_RANGE_MODE, kLfoRangeMode_FAST);
    SetWave(kLfoWave_TRIANGLE);
    SetFloat(kLfoCoreField_RATE, 800.0f);
    for (float width : {0.01f, 0.99f})
    {
        SetFloat(kLfoCoreField_PULSE_WIDTH, width);
        Restart();
        for (float v : Run(5000))
            ASSERT_LE(std::fabs(v), 0.5f);
    }
    // A tempo of 0 with sync is the minimum rate.
    SetFloat(kLfoCoreField_SYNC, 1.0f);
    SetFloat(kLfoCoreField_SYNC_FACTOR, -2.0f);
    mGlobals->mTempo = 0.0f;
    Restart();
    Next();
    EXPECT_NEAR(mCore.phase, kLfoMinRate * kBlockSeconds, 1e-9);
}
