// Degrade, flanger and round panner: hold lengths, the stopped sweep's
// delay, and the panner turning at the speed its display shows.

#include "test_mda_effects_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test
{
namespace
{

constexpr double kPi = 3.14159265358979323846;

// Zero counts as not positive, so a signal resting at zero adds no changes. An empty vector gives
// 0.
int SignChanges(const std::vector<float>& inValues)
{
    int changes = 0;
    for (size_t i = 1; i < inValues.size(); ++i)
        changes += (inValues[i] > 0.0f) != (inValues[i - 1] > 0.0f);
    return changes;
}

TEST(MdaDegrade, RateControlsTheHoldLength)
{
    struct Case
    {
        int32_t raw;
        int32_t hold;
    };
    int changesAtFullRate = 0;
    // The full-rate case must run first, because the held case is measured against the count it
    // leaves behind.
    for (const Case& c : {Case{kRawParameterMax, 1}, Case{0, 8103}})
    {
        EffectRig rig(kModuleTypeId_MDA_DEGRADE);
        rig.Set(9, c.raw);
        rig.Set(10, kRawParameterMax); // post filter open
        EXPECT_FLOAT_EQ(rig.Field(kMdaDegradeField_RATE), c.raw * kRawToFraction * 0.5f);
        ASSERT_EQ(rig.Bind(), 0);
        rig.Input(BenchSignal::Sine(1000.0f, 0.5f, 44100.0f));
        const std::vector<float> out = rig.Run(600);
        EXPECT_EQ(GetMdaDegradeState(rig.Instance())->tn, c.hold);
        if (c.hold == 1)
            changesAtFullRate = SignChanges(out);
        else
            EXPECT_LT(SignChanges(out) * 20, changesAtFullRate); // the held signal barely moves
    }
    // 600 blocks of 32 frames are 0.435 s, in which a 1 kHz sine changes sign about 870 times. At
    // a hold of 8103 frames only two or three values fit into the same run.
    EXPECT_GT(changesAtFullRate, 500);
}

TEST(MdaDegrade, LowestPostFilterAtTheHighestRateStaysFinite)
{
    for (float rate : {44100.0f, 192000.0f})
    {
        EffectRig rig(kModuleTypeId_MDA_DEGRADE, rate);
        rig.Set(10, 0);
        ASSERT_EQ(rig.Bind(), 0);
        rig.Input(BenchSignal::Sine(100.0f, 0.5f, rate));
        const std::vector<float> out = rig.Run(2000);
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v));
        // Silence is finite too, so the level check shows that the nearly closed filter still
        // passes some signal.
        EXPECT_GT(Rms(out), 1e-4);
        const MdaDegradeState* s = GetMdaDegradeState(rig.Instance());
        EXPECT_GE(s->fo2, 0.0f);
        EXPECT_LT(s->fo2, 1.0f);
    }
}

TEST(MdaFlanger, StoppedSweepDelaysByDepthAndNegates)
{
    EffectRig rig(kModuleTypeId_MDA_FLANGER);
    rig.Set(7, 0);                    // rate below 0.01: phase 0
    rig.Set(8, RawOf(0.5));           // depth: 2000 x 0.25 = 500 samples
    rig.Set(9, RawOf(0.5));           // feedback 1.9 x 0.5 - 0.95 = 0
    rig.Set(10, RawOf(0.25));         // the minimum only splits the same delay
    ASSERT_EQ(rig.Bind(), 0);
    std::vector<float> impulse(32 * 64, 0.0f);
    impulse[0] = 1.0f;
    rig.Input(BenchSignal::Audio(impulse));
    // 32 blocks give 1024 frames, enough to hold the echo at 500. With feedback 0 there is a
    // single echo, and the expected 0 at frame 0 means that no dry impulse comes through.
    const std::vector<float> out = rig.Run(32);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], i == 500 ? -1.0f : 0.0f, 1e-4f) << i;
}

TEST(MdaFlanger, DisplaysAndSweep)
{
    EffectRig rig(kModuleTypeId_MDA_FLANGER);
    EXPECT_NEAR(rig.Set(9, kRawParameterMax), 100.0f, 1e-3f);
    EXPECT_NEAR(rig.Set(10, RawOf(0.5)), 50.0f, 1e-2f);
    rig.Set(7, RawOf(0.6));
    rig.Set(8, RawOf(0.8));
    ASSERT_EQ(rig.Bind(), 0);
    rig.Input(BenchSignal::Sine(2000.0f, 0.5f, 44100.0f));
    // A moving notch: the level changes from block group to group.
    double low = 1e9, high = 0.0;
    for (int k = 0; k < 40; ++k)
    {
        // Each group is 1280 frames, about 58 periods of the tone, so a standing delay would give
        // nearly equal levels. Successive runs go on from the same effect state.
        const double level = Rms(rig.Run(40));
        low = std::min(low, level);
        high = std::max(high, level);
    }
    EXPECT_GT(high, 2.0 * low);
}

// The pan angle from the two gains: left = -sin(a - pi/4), right = cos(a - pi/4).
double PanAngle(float inLeft, float inRight)
{
    // Only the ratio and signs of the gains matter, so a common level drops out. At the centre
    // both are 0.7071: atan2 gives -pi/4 and the sum is 0.
    return std::atan2(-inLeft, inRight) + kPi / 4.0;
}

TEST(MdaRoundPanner, TurnsAtTheSpeedItsDisplayShows)
{
    struct Case
    {
        bool set;      // false: the default record's rate 0, straight after the bind
        int32_t raw;
    };
    for (float rate : {44100.0f, 96000.0f})
        for (const Case& c : {Case{false, 0}, Case{true, RawOf(0.8)}, Case{true, RawOf(0.6)}, Case{true, RawOf(0.5)}})
        {
            EffectRig rig(kModuleTypeId_MDA_ROUND_PANNER, rate);
            // The unset case has no setter call to return a display, so it is worked out here:
            // about -515.7 degrees per second.
            float display = 57.296f * -9.0f; // rate 0: -9 rad/s
            if (c.set)
                display = rig.Set(8, c.raw);
            ASSERT_EQ(rig.Bind(), 0);
            rig.Input(BenchSignal::Constant(1.0f));
            std::vector<float> left, right;
            rig.RunStereo(static_cast<int32_t>(rate / 32.0f), &left, &right); // one second
            // Unwrapped angle a = phi / 2; phi turns at the speed.
            double turned = 0.0;
            double previous = PanAngle(left[0], right[0]);
            for (size_t i = 1; i < left.size(); ++i)
            {
                const double angle = PanAngle(left[i], right[i]);
                double step = angle - previous;
                // Brings a jump at the edge of atan2's range back to the short way round: -6.2
                // becomes 0.083. This holds while the true step per frame stays under half a turn,
                // and 9 rad/s is far below that.
                step -= 2.0 * kPi * std::round(step / (2.0 * kPi));
                turned += step;
                previous = angle;
            }
            // Counted from the steps between frames, because rate / 32 is cut to whole blocks:
            // 44100 gives 1378 blocks, or 44096 frames.
            const double seconds = static_cast<double>(left.size() - 1) / rate;
            const double degreesPerSecond = 2.0 * turned / seconds * 180.0 / kPi;
            // The fixed 0.01 carries the held case, whose display is 0 and would otherwise leave
            // no tolerance.
            EXPECT_NEAR(degreesPerSecond, display, std::fabs(display) * 0.002 + 0.01) << c.raw << " at " << rate;
        }
}

TEST(MdaRoundPanner, PanControlJumpsThePosition)
{
    EffectRig rig(kModuleTypeId_MDA_ROUND_PANNER);
    rig.Set(8, RawOf(0.5)); // held
    EXPECT_NEAR(rig.Set(7, RawOf(0.75)), 32.0f, 0.01f);
    ASSERT_EQ(rig.Bind(), 0);
    rig.Input(BenchSignal::Constant(1.0f));
    std::vector<float> left, right;
    rig.RunStereo(4, &left, &right);
    // phi = (0.75 - 0.5) 2 pi, a = phi / 2.
    EXPECT_NEAR(PanAngle(left.back(), right.back()), 0.25 * kPi, 1e-3);
    // The speed is held, so only the control can move the angle: phi = (0.25 - 0.5) 2 pi, a =
    // -pi/4. Checking the first frame after the change tells a jump from a glide.
    rig.Set(7, RawOf(0.25));
    rig.RunStereo(1, &left, &right);
    EXPECT_NEAR(PanAngle(left[0], right[0]), -0.25 * kPi, 1e-3);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
