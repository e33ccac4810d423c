// Equaliser bands: magnitude response measured with sines against the
// cookbook transfer functions, setter clamps, parameter glide, snapping,
// stability guards and the denormal floor.

#include "engine/modules/dsp/biquad_band.h"

#include "dsp_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;
using namespace CORVANE_ZELKO_NUVO::dsp_test;

namespace
{

constexpr double kRate = 44100.0;
constexpr size_t kWindow = 4096;
constexpr size_t kSettle = 8192;

double BinHz(int inBin)
{
    return inBin * kRate / kWindow;
}

// |H(e^jw)| of the cookbook section for the band's current values, in double.
double AnalyticMagnitude(int inType, double inGain, double inBandwidth, double inHz, double inOmega)
{
    const double w0 = 2.0 * kPi * inHz / kRate;
    const double c = std::cos(w0);
    const double s = std::sin(w0);
    const double alpha = s * std::sinh(std::log(2.0) / 2.0 * inBandwidth * w0 / s);
    const double A = inGain;
    const double k = std::sqrt(2.0 * A) * s;
    double b0, b1, b2, a0, a1, a2;
    switch (inType)
    {
    case kBiquadType_HIGH_PASS:
        b0 = b2 = (1 + c) / 2, b1 = -(1 + c), a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case kBiquadType_BAND_PASS:
        b0 = alpha, b1 = 0, b2 = -alpha, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case kBiquadType_PEAK:
        b0 = 1 + alpha * A, b1 = -2 * c, b2 = 1 - alpha * A, a0 = 1 + alpha / A, a1 = -2 * c, a2 = 1 - alpha / A;
        break;
    case kBiquadType_LOW_SHELF:
        b0 = A * ((A + 1) - (A - 1) * c + k), b1 = 2 * A * ((A - 1) - (A + 1) * c),
        b2 = A * ((A + 1) - (A - 1) * c - k), a0 = (A + 1) + (A - 1) * c + k, a1 = -2 * ((A - 1) + (A + 1) * c),
        a2 = (A + 1) + (A - 1) * c - k;
        break;
    case kBiquadType_HIGH_SHELF:
        b0 = A * ((A + 1) + (A - 1) * c + k), b1 = -2 * A * ((A - 1) + (A + 1) * c),
        b2 = A * ((A + 1) + (A - 1) * c - k), a0 = (A + 1) - (A - 1) * c + k, a1 = 2 * ((A - 1) - (A + 1) * c),
        a2 = (A + 1) - (A - 1) * c - k;
        break;
    default:
        b0 = b2 = (1 - c) / 2, b1 = 1 - c, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    }
    const std::complex<double> z1 = std::polar(1.0, -inOmega);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
}

class BiquadBandTest : public testing::Test
{
protected:
    void Configure(int32_t inType, float inGain, float inBandwidth, float inHz)
    {
        Biquad_Init(&mBand, static_cast<float>(1.0 / kRate));
        mBand.seed = 1u;
        Biquad_SetType(&mBand, inType);
        Biquad_SetGain(&mBand, inGain);
        Biquad_SetBandwidth(&mBand, inBandwidth);
        Biquad_SetFrequency(&mBand, inHz);
        Biquad_Snap(&mBand);
    }

    // Runs both channels through the band in 32-frame calls.
    void Run(std::vector<float>* ioLeft, std::vector<float>* ioRight)
    {
        for (size_t start = 0; start + 32 <= ioLeft->size(); start += 32)
            Biquad_ProcessStereo(&mBand, ioLeft->data() + start, ioRight->data() + start, 32);
    }

    // Measured gain of both channels at bin k (left a cosine, right a sine
    // at half the level).
    void Measure(int inBin, double* outLeft, double* outRight)
    {
        const double omega = 2.0 * kPi * inBin / kWindow;
        std::vector<float> left = MakeSine(kSettle + kWindow, omega);
        std::vector<float> right = MakeSine(kSettle + kWindow, omega, 0.5, -kPi / 2);
        Run(&left, &right);
        *outLeft = Amplitude(left, omega, kSettle, kWindow);
        *outRight = Amplitude(right, omega, kSettle, kWindow) / 0.5;
    }

    BiquadBand mBand;
};

} // namespace

TEST_F(BiquadBandTest, MagnitudeResponseMatchesTheCookbookForms)
{
    struct Case
    {
        int32_t type;
        float gain;
        float bandwidth;
        int centreBin;
    };
    const Case cases[] = {
        {kBiquadType_LOW_PASS, 1.0f, 1.0f, 93},     {kBiquadType_LOW_PASS, 1.0f, 0.3f, 465},
        {kBiquadType_HIGH_PASS, 1.0f, 1.0f, 93},    {kBiquadType_HIGH_PASS, 1.0f, 2.0f, 20},
        {kBiquadType_BAND_PASS, 1.0f, 0.5f, 93},    {kBiquadType_BAND_PASS, 1.0f, 3.0f, 465},
        {kBiquadType_PEAK, 2.0f, 0.5f, 93},         {kBiquadType_PEAK, 0.25f, 1.0f, 465},
        {kBiquadType_LOW_SHELF, 2.0f, 1.0f, 93},    {kBiquadType_LOW_SHELF, 0.5f, 1.0f, 20},
        {kBiquadType_HIGH_SHELF, 2.0f, 1.0f, 465},  {kBiquadType_HIGH_SHELF, 0.3f, 1.0f, 93},
    };
    const int bins[] = {1, 5, 20, 46, 93, 186, 465, 930, 1672};
    for (const Case& c : cases)
    {
        const float hz = static_cast<float>(BinHz(c.centreBin));
        Configure(c.type, c.gain, c.bandwidth, hz);
        for (int bin : bins)
        {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " gain " << c.gain << " bw " << c.bandwidth
                                            << " f0 " << hz << " at " << BinHz(bin) << " Hz");
            const double expected = AnalyticMagnitude(c.type, c.gain, c.bandwidth, hz, 2.0 * kPi * bin / kWindow);
            double left = 0.0;
            double right = 0.0;
            Measure(bin, &left, &right);
            EXPECT_NEAR(left, expected, 0.005 * expected + 1e-5);
            EXPECT_NEAR(right, expected, 0.005 * expected + 1e-5);
        }
    }
}

TEST_F(BiquadBandTest, CharacteristicGainsOfEachShape)
{
    double left = 0.0;
    double right = 0.0;
    // Peak: A^2 at the centre (the gain is the cookbook amplitude A).
    Configure(kBiquadType_PEAK, 2.0f, 0.5f, static_cast<float>(BinHz(93)));
    Measure(93, &left, &right);
    EXPECT_NEAR(left, 4.0, 0.01);
    // Band-pass: unity at the centre.
    Configure(kBiquadType_BAND_PASS, 1.0f, 1.0f, static_cast<float>(BinHz(93)));
    Measure(93, &left, &right);
    EXPECT_NEAR(left, 1.0, 0.005);
    // Shelves: A^2 on their side, unity on the other.
    Configure(kBiquadType_LOW_SHELF, 2.0f, 1.0f, static_cast<float>(BinHz(93)));
    Measure(1, &left, &right);
    EXPECT_NEAR(left, 4.0, 0.02);
    Measure(1860, &left, &right);
    EXPECT_NEAR(left, 1.0, 0.01);
    Configure(kBiquadType_HIGH_SHELF, 2.0f, 1.0f, static_cast<float>(BinHz(93)));
    Measure(1, &left, &right);
    EXPECT_NEAR(left, 1.0, 0.01);
    Measure(1860, &left, &right);
    EXPECT_NEAR(left, 4.0, 0.02);
    // Low-pass and high-pass reject the far side.
    Configure(kBiquadType_LOW_PASS, 1.0f, 1.0f, static_cast<float>(BinHz(46)));
    Measure(930, &left, &right);
    EXPECT_LT(ToDecibels(left), -48.0);
    Configure(kBiquadType_HIGH_PASS, 1.0f, 1.0f, static_cast<float>(BinHz(465)));
    Measure(5, &left, &right);
    EXPECT_LT(ToDecibels(left), -70.0);
}

TEST_F(BiquadBandTest, OtherTypesAreLowPass)
{
    for (int32_t type : {3, 7, -1, 1000})
    {
        Configure(type, 1.0f, 1.0f, 2000.0f);
        const BiquadCoefficients other = mBand.coefficients;
        Configure(kBiquadType_LOW_PASS, 1.0f, 1.0f, 2000.0f);
        EXPECT_EQ(other.b0, mBand.coefficients.b0) << "type " << type;
        EXPECT_EQ(other.b1, mBand.coefficients.b1);
        EXPECT_EQ(other.b2, mBand.coefficients.b2);
        EXPECT_EQ(other.a1, mBand.coefficients.a1);
        EXPECT_EQ(other.a2, mBand.coefficients.a2);
    }
}

TEST_F(BiquadBandTest, UnityPeakPassesTheSignal)
{
    Configure(kBiquadType_PEAK, 1.0f, 2.0f, 1000.0f);
    std::vector<float> left = MakeSine(8192, 0.05);
    std::vector<float> right = MakeSine(8192, 0.3, 0.7);
    const std::vector<float> dryLeft = left;
    const std::vector<float> dryRight = right;
    Run(&left, &right);
    for (size_t n = 0; n < left.size(); ++n)
    {
        ASSERT_NEAR(left[n], dryLeft[n], 1e-5) << n; // float coefficients
        ASSERT_NEAR(right[n], dryRight[n], 1e-5) << n;
    }
}

TEST_F(BiquadBandTest, SettersClampTheirTargets)
{
    Biquad_Init(&mBand, static_cast<float>(1.0 / kRate));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float in;
        float frequency;
        float bandwidth;
    };
    const Case cases[] = {{5.0f, 10.0f, 5.0f}, {30000.0f, 20000.0f, 15.0f}, {20.0f, 20.0f, 15.0f},
                          {0.01f, 10.0f, 0.1f}, {nan, 10.0f, 0.1f},         {-7.0f, 10.0f, 0.1f}};
    for (const Case& c : cases)
    {
        Biquad_SetFrequency(&mBand, c.in);
        Biquad_SetBandwidth(&mBand, c.in);
        EXPECT_EQ(mBand.frequencyTarget, c.frequency) << c.in;
        EXPECT_EQ(mBand.bandwidthTarget, c.bandwidth) << c.in;
    }
    Biquad_SetGain(&mBand, 37.0f); // no clamp on the target
    EXPECT_EQ(mBand.gainTarget, 37.0f);
    Biquad_SetGain(&mBand, nan);
    EXPECT_EQ(mBand.gainTarget, 1.0f);
    // The setters only move targets.
    EXPECT_EQ(mBand.frequency, 1000.0f);
    EXPECT_EQ(mBand.bandwidth, 0.5f);
    EXPECT_EQ(mBand.gain, 0.1f);
}

TEST_F(BiquadBandTest, FrequencyGlidesATenthPerCallThenStopsRecomputing)
{
    Configure(kBiquadType_PEAK, 2.0f, 1.0f, 1000.0f);
    Biquad_SetFrequency(&mBand, 2000.0f);
    float left[32] = {};
    float right[32] = {};
    int lastChange = 0;
    BiquadCoefficients previous = mBand.coefficients;
    for (int call = 1; call <= 200; ++call)
    {
        Biquad_ProcessStereo(&mBand, left, right, 32);
        const double expected = 2000.0 - 1000.0 * std::pow(0.9, call);
        ASSERT_NEAR(mBand.frequency, expected, 2e-3) << "call " << call;
        if (mBand.coefficients.b1 != previous.b1 || mBand.coefficients.a2 != previous.a2)
            lastChange = call;
        previous = mBand.coefficients;
    }
    // 1000 * 0.9^n falls below 0.01 Hz after 110 calls.
    EXPECT_NEAR(lastChange, 109, 2);
    // The coefficients it stopped at are those of a band within 0.01 Hz of 2000.
    const BiquadCoefficients glided = mBand.coefficients;
    Configure(kBiquadType_PEAK, 2.0f, 1.0f, 2000.0f);
    EXPECT_NEAR(glided.b1, mBand.coefficients.b1, 1e-5);
    EXPECT_NEAR(glided.a2, mBand.coefficients.a2, 1e-5);
}

TEST_F(BiquadBandTest, AFreshBandGlidesInUnlessSnapped)
{
    // Init leaves a 0.1 peak at 1000 Hz: without a snap the first blocks
    // still carry that dip.
    Biquad_Init(&mBand, static_cast<float>(1.0 / kRate));
    Biquad_SetGain(&mBand, 1.0f);
    float left[32];
    float right[32];
    for (int i = 0; i < 32; ++i)
        left[i] = right[i] = 0.0f;
    Biquad_ProcessStereo(&mBand, left, right, 32);
    EXPECT_LT(mBand.gain, 0.5f);

    Configure(kBiquadType_PEAK, 1.0f, 0.5f, 5000.0f);
    EXPECT_EQ(mBand.gain, 1.0f);
    EXPECT_EQ(mBand.frequency, 5000.0f);
    std::vector<float> l = MakeSine(4096, 2.0 * kPi * 93 / kWindow);
    std::vector<float> r = l;
    const std::vector<float> dry = l;
    Run(&l, &r);
    for (size_t n = 0; n < l.size(); ++n)
        ASSERT_NEAR(l[n], dry[n], 1e-5) << n; // unity from the first frame
}

TEST_F(BiquadBandTest, ExtremeLegalSettingsStayFiniteAndBounded)
{
    // Gain 0 divides by zero in the peak and takes a square root of 0 in the
    // shelves; the widest bandwidth near the top of the range sends alpha to
    // 1e21. All stay finite.
    const float gains[] = {0.0f, 1e-9f, 0.5f, 4.0f, -1.0f};
    const float bandwidths[] = {0.1f, 15.0f};
    const float frequencies[] = {10.0f, 1000.0f, 20000.0f};
    const int32_t types[] = {0, 1, 2, 4, 5, 6};
    uint32_t seed = 99u;
    for (int32_t type : types)
        for (float gain : gains)
            for (float bandwidth : bandwidths)
                for (float hz : frequencies)
                {
                    SCOPED_TRACE(testing::Message() << "type " << type << " gain " << gain << " bw " << bandwidth
                                                    << " f " << hz);
                    Configure(type, gain, bandwidth, hz);
                    float peak = 0.0f;
                    for (int block = 0; block < 400; ++block)
                    {
                        float left[32];
                        float right[32];
                        for (int i = 0; i < 32; ++i)
                        {
                            seed = seed * 1664525u + 1013904223u;
                            left[i] = static_cast<float>(static_cast<int32_t>(seed)) * 4.656613e-10f;
                            right[i] = block % 50 == 0 ? 1.0f : 0.0f;
                        }
                        Biquad_ProcessStereo(&mBand, left, right, 32);
                        for (int i = 0; i < 32; ++i)
                        {
                            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
                            peak = std::fmax(peak, std::fmax(std::fabs(left[i]), std::fabs(right[i])));
                        }
                    }
                    EXPECT_LT(peak, 2000.0f);
                }
}

TEST_F(BiquadBandTest, StateNeverGoesDenormalAfterSilence)
{
    ScopedDenormalsVisible visible;
    for (int32_t type : {0, 1, 2, 4, 5, 6})
    {
        Configure(type, 2.0f, 1.0f, 40.0f);
        std::vector<float> left = MakeSine(4096, 0.01);
        std::vector<float> right = left;
        Run(&left, &right);
        float silence[32];
        float silence2[32];
        for (int block = 0; block < 20000; ++block)
        {
            for (int i = 0; i < 32; ++i)
                silence[i] = silence2[i] = 0.0f;
            Biquad_ProcessStereo(&mBand, silence, silence2, 32);
        }
        const float values[] = {mBand.left.x1,  mBand.left.x2,  mBand.left.y1,  mBand.left.y2,
                                mBand.right.x1, mBand.right.x2, mBand.right.y1, mBand.right.y2,
                                silence[31],    silence2[31]};
        for (float v : values)
            EXPECT_TRUE(IsZeroOrNormal(v)) << "type " << type << " value " << v;
        // The noise floor stays far below audibility.
        EXPECT_LT(std::fabs(silence[31]), 1e-15f);
    }
}
