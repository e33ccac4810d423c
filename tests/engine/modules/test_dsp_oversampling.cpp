// 2x oversampling filters measured with sines: pass band, image and alias
// rejection against the filters' analytic response, DC gain, block-to-block
// continuity and the denormal floor.

#include "engine/modules/dsp/oversampling.h"

#include "dsp_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;
using namespace CORVANE_ZELKO_NUVO::dsp_test;

namespace
{

constexpr size_t kBaseWindow = 2048;
constexpr size_t kSettleBlocks = 64;

// The shared low-pass at the doubled rate, theta in radians per doubled frame.
double LowPassMagnitude(double inTheta)
{
    const std::complex<double> z1 = std::polar(1.0, -inTheta);
    const std::complex<double> one = 1.0;
    return std::abs(0.34450814 * (one + z1) * (one + z1)
                    / (one + 0.064064056 * z1 + 0.3139685 * z1 * z1));
}

// Interpolation: each frame held twice, then the low-pass. A base-rate
// cosine at omega gives the baseband at omega / 2 and its image at
// pi - omega / 2.
double InterpolatedBaseGain(double inOmega)
{
    const double theta = inOmega / 2.0;
    return std::cos(theta / 2.0) * LowPassMagnitude(theta);
}

double InterpolatedImageGain(double inOmega)
{
    const double theta = inOmega / 2.0;
    return std::sin(theta / 2.0) * LowPassMagnitude(kPi - theta);
}

// Decimation: g (1, 2, 1) at the doubled rate, every second frame kept, then
// one feedback tap of 0.378 on the previous output.
double DecimatedGain(double inTheta)
{
    const double fir = 4.0 * 0.34450814 * std::cos(inTheta / 2.0) * std::cos(inTheta / 2.0);
    const std::complex<double> one = 1.0;
    return fir / std::abs(one + (0.3139685 + 0.064064056) * std::polar(1.0, -2.0 * inTheta));
}

std::vector<float> InterpolateStream(const std::vector<float>& inInput, float inGain, OversampleState* ioState)
{
    std::vector<float> out(inInput.size() * 2);
    for (size_t b = 0; b + 32 <= inInput.size(); b += 32)
        Interpolate2x(inInput.data() + b, out.data() + 2 * b, ioState, inGain);
    return out;
}

std::vector<float> DecimateStream(const std::vector<float>& inInput, float inGain, OversampleState* ioState)
{
    std::vector<float> out(inInput.size() / 2);
    for (size_t b = 0; b + 64 <= inInput.size(); b += 64)
        Decimate2x(inInput.data() + b, out.data() + b / 2, ioState, inGain);
    return out;
}

double ResidualRms(const std::vector<float>& inSignal, size_t inStart, size_t inCount, const double* inOmegas,
                   int inOmegaCount)
{
    std::vector<std::complex<double>> parts;
    for (int k = 0; k < inOmegaCount; ++k)
        parts.push_back(Component(inSignal, inOmegas[k], inStart, inCount));
    double sum = 0.0;
    for (size_t n = inStart; n < inStart + inCount; ++n)
    {
        double fit = 0.0;
        for (int k = 0; k < inOmegaCount; ++k)
            fit += (parts[k] * std::polar(1.0, inOmegas[k] * static_cast<double>(n))).real();
        const double e = inSignal[n] - fit;
        sum += e * e;
    }
    return std::sqrt(sum / static_cast<double>(inCount));
}

} // namespace

TEST(Oversampling, ConstantInputSettlesAtTheGain)
{
    for (float gain : {1.0f, 2.0f, 0.25f})
    {
        std::vector<float> ones(32 * 40, 1.0f);
        OversampleState up;
        const std::vector<float> interpolated = InterpolateStream(ones, gain, &up);
        EXPECT_NEAR(interpolated.back(), gain, 1e-6 * gain) << gain;
        std::vector<float> doubled(64 * 40, 1.0f);
        OversampleState down;
        const std::vector<float> decimated = DecimateStream(doubled, gain, &down);
        EXPECT_NEAR(decimated.back(), gain, 1e-6 * gain) << gain;
    }
}

TEST(Oversampling, InterpolationPassBandAndImagesFollowTheFilter)
{
    const size_t frames = kSettleBlocks * 32 + kBaseWindow;
    for (int bin : {1, 51, 102, 205, 307, 410, 512, 614, 717, 819, 922})
    {
        const double omega = 2.0 * kPi * bin / kBaseWindow; // fraction bin / 2048 of the base rate
        SCOPED_TRACE(testing::Message() << "input at " << static_cast<double>(bin) / kBaseWindow << " of the rate");
        OversampleState state;
        const std::vector<float> out = InterpolateStream(MakeSine(frames, omega), 1.0f, &state);
        const size_t start = kSettleBlocks * 64;
        const size_t count = 2 * kBaseWindow;
        const double base = Amplitude(out, omega / 2.0, start, count);
        const double image = Amplitude(out, kPi - omega / 2.0, start, count);
        EXPECT_NEAR(base, InterpolatedBaseGain(omega), 1e-3 * InterpolatedBaseGain(omega) + 1e-6);
        EXPECT_NEAR(image, InterpolatedImageGain(omega), 1e-3 * InterpolatedImageGain(omega) + 1e-6);
        // Nothing else: block edges add no steps.
        const double omegas[2] = {omega / 2.0, kPi - omega / 2.0};
        EXPECT_LT(ResidualRms(out, start, count, omegas, 2), 1e-5);

        const double fraction = static_cast<double>(bin) / kBaseWindow;
        if (fraction <= 0.4) // flat to 0.4 of the rate
            EXPECT_NEAR(ToDecibels(base), 0.0, 1.0);
        if (fraction <= 0.1) // images far down at low frequencies
            EXPECT_LT(ToDecibels(image), -45.0);
        else if (fraction <= 0.2)
            EXPECT_LT(ToDecibels(image), -28.0);
    }
}

TEST(Oversampling, DecimationPassBandAndAliasesFollowTheFilter)
{
    const size_t outFrames = kSettleBlocks * 32 + kBaseWindow;
    for (int bin : {1, 102, 205, 410, 512, 614, 717, 819, 922, 1229, 1434, 1638, 1843, 1946})
    {
        // A cosine at the doubled rate, bin / 4096 of that rate.
        const double theta = 2.0 * kPi * bin / (2 * kBaseWindow);
        SCOPED_TRACE(testing::Message() << "input at " << static_cast<double>(bin) / (2 * kBaseWindow)
                                        << " of the doubled rate");
        OversampleState state;
        const std::vector<float> out = DecimateStream(MakeSine(2 * outFrames, theta), 1.0f, &state);
        // Kept frames see 2 theta, folded back below the base Nyquist.
        const double alias = 2.0 * theta <= kPi ? 2.0 * theta : 2.0 * kPi - 2.0 * theta;
        const size_t start = kSettleBlocks * 32;
        const double measured = Amplitude(out, alias, start, kBaseWindow);
        const double expected = DecimatedGain(theta);
        EXPECT_NEAR(measured, expected, 1e-3 * expected + 1e-6);
        EXPECT_LT(ResidualRms(out, start, kBaseWindow, &alias, 1), 1e-5);

        const double fraction = static_cast<double>(bin) / (2 * kBaseWindow);
        if (fraction <= 0.2) // pass band: within 2 dB up to 0.4 of the base rate
            EXPECT_NEAR(ToDecibels(measured), 0.9, 1.0);
        if (fraction >= 0.4) // what would alias below 0.2 of the base rate
            EXPECT_LT(ToDecibels(measured), -18.5);
        if (fraction >= 0.45)
            EXPECT_LT(ToDecibels(measured), -31.0);
    }
}

TEST(Oversampling, StereoFormsRunTheMonoFilterOnEachChannel)
{
    const std::vector<float> left = MakeSine(32 * 20, 0.3);
    const std::vector<float> right = MakeSine(32 * 20, 1.9, 0.6);
    OversampleStereoState stereo;
    OversampleState monoLeft;
    OversampleState monoRight;
    OversampleStereoState stereoDown;
    OversampleState downLeft;
    OversampleState downRight;
    for (size_t b = 0; b < left.size(); b += 32)
    {
        float upL[64], upR[64], refL[64], refR[64];
        Interpolate2xStereo(&left[b], &right[b], upL, upR, &stereo, 0.5f);
        Interpolate2x(&left[b], refL, &monoLeft, 0.5f);
        Interpolate2x(&right[b], refR, &monoRight, 0.5f);
        float dL[32], dR[32], eL[32], eR[32];
        Decimate2xStereo(upL, upR, dL, dR, &stereoDown, 2.0f);
        Decimate2x(refL, eL, &downLeft, 2.0f);
        Decimate2x(refR, eR, &downRight, 2.0f);
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_EQ(upL[i], refL[i]);
            ASSERT_EQ(upR[i], refR[i]);
        }
        for (int i = 0; i < 32; ++i)
        {
            ASSERT_EQ(dL[i], eL[i]);
            ASSERT_EQ(dR[i], eR[i]);
        }
    }
}

TEST(Oversampling, NoDenormalsWhileDecayingToSilence)
{
    ScopedDenormalsVisible visible;
    OversampleState up;
    OversampleState down;
    std::vector<float> loud = MakeSine(32 * 50, 2.1);
    InterpolateStream(loud, 1.0f, &up);
    DecimateStream(MakeSine(64 * 50, 2.9), 1.0f, &down);
    float silence[64] = {};
    for (int block = 0; block < 2000; ++block)
    {
        float up64[64];
        float down32[32];
        Interpolate2x(silence, up64, &up, 1.0f);
        Decimate2x(silence, down32, &down, 1.0f);
        for (float v : up64)
            ASSERT_TRUE(IsZeroOrNormal(v)) << "block " << block << " value " << v;
        for (float v : down32)
            ASSERT_TRUE(IsZeroOrNormal(v)) << "block " << block << " value " << v;
    }
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(up.y[i], 0.0f);
        EXPECT_EQ(down.y[i], 0.0f);
    }
}
