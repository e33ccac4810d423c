// The ring-modulation core: dry path at depth 0, sidebands of the sine
// carrier, the second-input form, the sweep, and finite output at extremes.

#include "engine/modules/dsp/ring_mod_core.h"

#include "dsp_test_util.h"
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
constexpr size_t kWindow = 2048;

class RingModCoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mGlobals = std::make_unique<KernelGlobals>();
        SetRate(mGlobals.get(), static_cast<float>(kRate));
        mParams.depth = 1.0f;
        mParams.carrierHz = 600.0f;
        Init();
    }

    void Init()
    {
        mCore.seed = 777u;
        RingModCore_Init(&mCore, &mParams, mGlobals.get());
    }

    std::vector<float> RunSine(const std::vector<float>& inInput, int inTriggerBlock = -1)
    {
        std::vector<float> out(inInput.size());
        for (size_t b = 0; b + 32 <= inInput.size(); b += 32)
            RingModCore_ProcessSine(&mCore, &inInput[b], &out[b], static_cast<int>(b / 32) == inTriggerBlock ? 1 : 0);
        return out;
    }

    std::unique_ptr<KernelGlobals> mGlobals;
    RingModCoreParams mParams;
    RingModCore mCore;
};

double BinOmega(int inBin)
{
    return 2.0 * kPi * inBin / kWindow;
}

} // namespace

TEST_F(RingModCoreTest, DepthZeroIsTheOversampledDryPath)
{
    mParams.depth = 0.0f;
    Init();
    const std::vector<float> in = MakeSine(32 * 100, 0.37);
    const std::vector<float> out = RunSine(in);
    OversampleState up;
    OversampleState down;
    for (size_t b = 0; b < in.size(); b += 32)
    {
        float doubled[64];
        float expected[32];
        Interpolate2x(&in[b], doubled, &up, 1.0f);
        Decimate2x(doubled, expected, &down, 1.0f);
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(out[b + i], expected[i]) << "frame " << b + i;
    }
}

TEST_F(RingModCoreTest, SineCarrierMakesSidebandsAtTheSetFrequency)
{
    // Input at bin 93 (2003 Hz); carrier set to bin 28 (603 Hz): full depth
    // leaves the two sidebands at half amplitude each and no input.
    const int inputBin = 93;
    const int carrierBin = 28;
    mParams.carrierHz = static_cast<float>(carrierBin * kRate / kWindow);
    Init();
    const size_t settle = 32 * 64;
    const std::vector<float> out = RunSine(MakeSine(settle + kWindow, BinOmega(inputBin)));
    const double lower = Amplitude(out, BinOmega(inputBin - carrierBin), settle, kWindow);
    const double upper = Amplitude(out, BinOmega(inputBin + carrierBin), settle, kWindow);
    const double carrierLeak = Amplitude(out, BinOmega(inputBin), settle, kWindow);
    EXPECT_NEAR(lower, 0.5, 0.03);
    EXPECT_NEAR(upper, 0.5, 0.03);
    EXPECT_LT(carrierLeak, 0.01);
}

TEST_F(RingModCoreTest, HalfDepthKeepsHalfTheDrySignal)
{
    mParams.depth = 0.5f;
    Init();
    const size_t settle = 32 * 64;
    const std::vector<float> out = RunSine(MakeSine(settle + kWindow, BinOmega(93)));
    EXPECT_NEAR(Amplitude(out, BinOmega(93), settle, kWindow), 0.5, 0.01);
    EXPECT_NEAR(Amplitude(out, BinOmega(93 + 28), settle, kWindow), 0.25, 0.02);
}

TEST_F(RingModCoreTest, SecondInputMultipliesTheSignal)
{
    const std::vector<float> in = MakeSine(32 * 200, BinOmega(93));
    const std::vector<float> zero(in.size(), 0.0f);
    std::vector<float> out(in.size());
    for (size_t b = 0; b < in.size(); b += 32)
        RingModCore_ProcessInput(&mCore, &in[b], &out[b], &zero[b]);
    for (float v : out)
        ASSERT_EQ(v, 0.0f); // a zero carrier at full depth is silence

    // A carrier at bin 28: sidebands at half amplitude.
    Init();
    const std::vector<float> carrier = MakeSine(in.size(), BinOmega(28));
    for (size_t b = 0; b < in.size(); b += 32)
        RingModCore_ProcessInput(&mCore, &in[b], &out[b], &carrier[b]);
    const size_t start = in.size() - kWindow;
    EXPECT_NEAR(Amplitude(out, BinOmega(93 - 28), start, kWindow), 0.5, 0.01);
    EXPECT_NEAR(Amplitude(out, BinOmega(93 + 28), start, kWindow), 0.5, 0.01);

    // The depth glides by 5 % per block.
    mParams.depth = 0.0f;
    float block[32];
    RingModCore_ProcessInput(&mCore, &in[0], block, &carrier[0]);
    EXPECT_NEAR(mCore.depth, 0.95f, 1e-6f);
}

TEST_F(RingModCoreTest, SweepRisesAndFallsOverItsTimes)
{
    mParams.sweepAttackMs = 100.0f;
    mParams.sweepDecayMs = 200.0f;
    mParams.sweepAmountHz = 500.0f;
    Init();
    const double blockMs = 32000.0 / kRate;
    std::vector<float> in(32, 0.1f);
    std::vector<float> out(32);
    RingModCore_ProcessSine(&mCore, in.data(), out.data(), 1);
    EXPECT_EQ(mCore.sweepState, kRingModSweep_RISING);
    int rising = 1;
    while (mCore.sweepState == kRingModSweep_RISING && rising < 10000)
    {
        RingModCore_ProcessSine(&mCore, in.data(), out.data(), 0);
        ++rising;
    }
    int falling = 0;
    while (mCore.sweepState == kRingModSweep_FALLING && falling < 10000)
    {
        RingModCore_ProcessSine(&mCore, in.data(), out.data(), 0);
        ++falling;
    }
    EXPECT_EQ(mCore.sweepState, kRingModSweep_IDLE);
    // With curve 2 each part takes about its time in milliseconds.
    EXPECT_NEAR(rising * blockMs, 100.0, 15.0);
    EXPECT_NEAR(falling * blockMs, 200.0, 30.0);

    // A trigger while falling restarts from the base frequency.
    RingModCore_ProcessSine(&mCore, in.data(), out.data(), 1);
    for (int b = 0; b < rising + 5 && mCore.sweepState != kRingModSweep_FALLING; ++b)
        RingModCore_ProcessSine(&mCore, in.data(), out.data(), 0);
    ASSERT_EQ(mCore.sweepState, kRingModSweep_FALLING);
    RingModCore_ProcessSine(&mCore, in.data(), out.data(), 1);
    EXPECT_EQ(mCore.sweepState, kRingModSweep_RISING);
    EXPECT_EQ(mCore.sweep.start, 300.0f);
    EXPECT_EQ(mCore.sweep.target, 800.0f);
}

TEST_F(RingModCoreTest, ExtremeSettingsStayFiniteAndBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const RingModCoreParams cases[] = {
        {1.0f, 6000.0f, 0.0f, 0.0f, 0.0f},   {1.0f, 0.02f, 0.0f, 0.0f, 0.0f},    {nan, nan, nan, nan, nan},
        {5.0f, inf, 1.0f, 1.0f, 1e9f},        {-2.0f, 6000.0f, 1e6f, 1e6f, 6000.0f},
    };
    const std::vector<float> in = MakeSine(32 * 400, 2.5);
    for (const RingModCoreParams& c : cases)
    {
        mParams = c;
        Init();
        const std::vector<float> out = RunSine(in, 3);
        for (float v : out)
        {
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_LT(std::fabs(v), 3.0f);
        }
        EXPECT_LT(std::fabs(mCore.carrierPhase), 2.0f * static_cast<float>(kPi));
        std::vector<float> second(32);
        RingModCore_ProcessInput(&mCore, in.data(), second.data(), in.data());
        for (float v : second)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST_F(RingModCoreTest, SmoothersAndFiltersStayOutOfDenormals)
{
    ScopedDenormalsVisible visible;
    RunSine(MakeSine(32 * 100, 1.3));
    mParams.depth = 0.0f;
    const std::vector<float> silence(32 * 40000, 0.0f);
    const std::vector<float> out = RunSine(silence);
    for (float v : out)
        ASSERT_TRUE(IsZeroOrNormal(v));
    EXPECT_TRUE(IsZeroOrNormal(mCore.depth));
    EXPECT_TRUE(IsZeroOrNormal(mCore.carrierFreq));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(IsZeroOrNormal(mCore.interpolator.channel[0].y[i]));
        EXPECT_TRUE(IsZeroOrNormal(mCore.decimator.y[i]));
    }
}
