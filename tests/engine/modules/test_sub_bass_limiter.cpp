// Sub bass and limiter: the sub-octave, the dry path, the limiter's ceiling,
// its gain that never turns negative and the soft knee's floor.

#include "test_mda_effects_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test
{
namespace
{

// An empty vector gives 0. A NaN sample does not show up here, because std::max keeps the running
// peak when its comparison is false.
double Peak(const std::vector<float>& inValues)
{
    double peak = 0.0;
    for (float v : inValues)
        peak = std::max(peak, static_cast<double>(std::fabs(v)));
    return peak;
}

// (The divided-signal type passes its low-passed input at any level.)
TEST(MdaSubBass, QuietSignalPassesDryInTheSquareTypes)
{
    const BenchSignal sine = BenchSignal::Sine(100.0f, 0.01f, 44100.0f);
    // The second value selects source type 1. Each type gets a fresh rig, so no filter or envelope
    // state carries over from the one before.
    for (int32_t type : {0, RawOf(0.4)})
    {
        EffectRig rig(kModuleTypeId_MDA_SUB_BASS);
        rig.Set(7, type);
        rig.Set(8, RawOf(0.6));
        rig.Set(9, RawOf(0.9)); // threshold 10^-0.3 = 0.5
        ASSERT_EQ(rig.Bind(), 0);
        rig.Input(sine);
        std::vector<float> left, right;
        rig.RunStereo(200, &left, &right);
        for (size_t i = 0; i < left.size(); ++i)
        {
            const float dry = sine.At(static_cast<int64_t>(i));
            // Exact float equality is intended: the sine's 0.01 amplitude lies far below the 0.5
            // threshold, so even a tiny sub-octave leak or a dry gain slightly off 1 fails.
            ASSERT_EQ(left[i], dry) << type;
            ASSERT_EQ(right[i], dry);
        }
    }
}

TEST(MdaSubBass, DividedSquareAddsTheOctaveBelow)
{
    EffectRig rig(kModuleTypeId_MDA_SUB_BASS);
    rig.Set(7, RawOf(0.4)); // source type 1: divided square
    rig.Set(8, RawOf(0.6));
    rig.Set(9, 0);          // threshold 0.001
    ASSERT_EQ(rig.Bind(), 0);
    const BenchSignal sine = BenchSignal::Sine(100.0f, 0.5f, 44100.0f, 44100);
    rig.Input(sine);
    // Lets the effect settle for 200 blocks of 32 frames. The sine must then be read from frame
    // 6400 to line up with the next run, or the subtraction would leave dry signal in sub.
    rig.Run(200);
    const std::vector<float> out = rig.Run(1000);
    std::vector<float> sub(out.size());
    const int64_t first = 200 * 32;
    for (size_t i = 0; i < out.size(); ++i)
        sub[i] = out[i] - sine.At(first + static_cast<int64_t>(i)); // the dry path is exact
    EXPECT_GT(ToneAmplitude(sub, 50.0, 44100.0), 4.0 * ToneAmplitude(sub, 100.0, 44100.0));
    // The ratio above could be met by two negligible amplitudes, so the 50 Hz tone also needs a
    // level of its own.
    EXPECT_GT(ToneAmplitude(sub, 50.0, 44100.0), 0.01);
}

TEST(MdaSubBass, SineSourceDecaysWithTheRelease)
{
    EffectRig rig(kModuleTypeId_MDA_SUB_BASS);
    rig.Set(7, kRawParameterMax); // source type 3
    rig.Set(9, 0);
    rig.Set(10, 0);               // release 1 - 10^-2 per frame: fast
    ASSERT_EQ(rig.Bind(), 0);
    // 400 blocks, of which the first 100 carry a 60 Hz tone and the rest stay silent, so late
    // output can come only from what the effect still holds.
    std::vector<float> burst(32 * 400, 0.0f);
    for (int i = 0; i < 32 * 100; ++i)
        burst[i] = 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265 * 60.0 * i / 44100.0));
    rig.Input(BenchSignal::Audio(burst));
    const std::vector<float> out = rig.Run(400);
    const double during = Rms(std::vector<float>(out.begin() + 32 * 50, out.begin() + 32 * 100));
    // This window opens at frame 9600, 6400 frames after the burst ends. At a factor of 0.99 per
    // frame the envelope has by then shrunk to about 10^-28, far below the 1% allowed.
    const double after = Rms(std::vector<float>(out.begin() + 32 * 300, out.end()));
    EXPECT_GT(during, 0.01);
    EXPECT_LT(after, during * 0.01);
}

TEST(MdaLimiter, HardKneeHoldsTheCeiling)
{
    struct Case
    {
        double threshold; // control
        double trim;
        double ceiling;   // 10^(2t - 2) x 10^(2 trim - 1)
    };
    // The second and third cases reach the same ceiling by different routes: 10^-0.5 x 10^0
    // through the threshold, and 10^-1 x 10^0.5 through the trim.
    for (const Case& c : {Case{0.5, 0.5, 0.1}, Case{0.75, 0.5, 0.316228}, Case{0.5, 0.75, 0.316228}})
    {
        EffectRig rig(kModuleTypeId_MDA_LIMITER);
        // Set returns the displayed value, truncated to a whole number: a control of 0.5 shows -20
        // and 0.75 shows -10.
        EXPECT_FLOAT_EQ(rig.Set(7, RawOf(c.threshold)), std::trunc(40.0f * static_cast<float>(c.threshold) - 40.0f));
        rig.Set(8, RawOf(c.trim));
        rig.Set(9, RawOf(0.15));
        rig.Set(10, RawOf(0.5));
        rig.Set(11, 0); // hard knee
        ASSERT_EQ(rig.Bind(), 0);
        rig.Input(BenchSignal::Sine(200.0f, 1.0f, 44100.0f));
        // About 1.45 seconds pass unmeasured so that the opening transient does not count towards
        // the peak. The check below is two-sided, so limiting too hard fails as well.
        rig.Run(2000);
        const std::vector<float> out = rig.Run(400);
        EXPECT_NEAR(Peak(out), c.ceiling, c.ceiling * 0.05) << c.threshold << " " << c.trim;
    }
}

TEST(MdaLimiter, GainNeverTurnsNegative)
{
    // Attack 0 (coefficient 1), the lowest threshold and a huge step: the
    // gain step is far larger than the gain itself.
    EffectRig rig(kModuleTypeId_MDA_LIMITER);
    rig.Set(7, 0);
    rig.Set(8, RawOf(0.5));
    rig.Set(9, 0);
    rig.Set(11, 0);
    ASSERT_EQ(rig.Bind(), 0);
    std::vector<float> step(32 * 100, 0.1f);
    // From block 50 the level jumps from 0.1 to 100, a factor of 1000, and the sign flips every 7
    // frames, so the gain is tested on both polarities.
    for (size_t i = 32 * 50; i < step.size(); ++i)
        step[i] = (i / 7) % 2 != 0 ? 100.0f : -100.0f;
    rig.Input(BenchSignal::Audio(step));
    const std::vector<float> out = rig.Run(100);
    // The input is never zero, so a negative product can only come from a negative gain. A gain of
    // exactly 0 passes.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_GE(out[i] * step[i], 0.0f) << i; // never inverted
    EXPECT_GE(GetMdaLimiterState(rig.Instance())->gain, 0.0f);
}

TEST(MdaLimiter, NewInstanceOpensFromSilenceAndSoftKneeKeepsItsFloor)
{
    EffectRig rig(kModuleTypeId_MDA_LIMITER);
    rig.Set(7, RawOf(0.6));
    rig.Set(8, RawOf(0.5));
    rig.Set(9, RawOf(0.3));
    rig.Set(10, RawOf(0.2));
    rig.Set(11, kRawParameterMax); // soft knee: threshold 10^(1 - 1.2)
    ASSERT_EQ(rig.Bind(), 0);
    const BenchSignal sine = BenchSignal::Sine(300.0f, 0.8f, 44100.0f);
    rig.Input(sine);
    const std::vector<float> out = rig.Run(400);
    // Frame 1 is used because the strict comparison could not hold where the input is zero, as it
    // is at the start of a sine with no phase offset.
    EXPECT_LT(std::fabs(out[1]), 0.01 * std::fabs(sine.At(1))); // g starts at 0
    // The gain never drops below the target of the loudest frame.
    const double threshold = std::pow(10.0, 1.0 - 2.0 * 0.6);
    // The threshold is about 0.631, so the lowest gain is 1 / (1.6 x 0.631 + 1), about 0.498.
    const double lowest = 1.0 / (2.0 * 0.8 * threshold + 1.0);
    // The first 200 blocks are skipped because the gain is still climbing from 0 there and would
    // lie under the floor. A trim of 0.5 is a factor of 10^0 = 1, so output and input compare
    // directly.
    for (size_t i = 32 * 200; i < out.size(); ++i)
    {
        const double in = sine.At(static_cast<int64_t>(i));
        const double floor = std::fabs(in) * lowest;
        ASSERT_GE(std::fabs(out[i]), floor * 0.999 - 1e-6) << i;
        ASSERT_LE(std::fabs(out[i]), std::fabs(in) + 1e-6);
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
