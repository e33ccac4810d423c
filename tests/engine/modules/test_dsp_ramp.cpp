// Ramp segments and the ramped five-input mixer.

#include "engine/modules/dsp/ramp.h"
#include "engine/modules/dsp/ramped_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// The smallest n with 1 - (1 - 1/time)^n >= 1 - e^-curve.
int ExpectedSteps(double inTime, double inCurve)
{
    const double rate = 1.0 / inTime;
    const double goal = 1.0 - std::exp(-inCurve);
    double reached = 0.0;
    int n = 0;
    while (reached < goal)
    {
        reached += (1.0 - reached) * rate;
        ++n;
    }
    return n;
}

struct RampCase
{
    float start;
    float target;
    float time;
    float curve;
};

} // namespace

TEST(Ramp, ReachesItsTargetAfterTheStatedSteps)
{
    const RampCase cases[] = {
        {0.0f, 1.0f, 100.0f, 2.0f},   {1.0f, 0.0f, 100.0f, 2.0f},    {0.2f, 0.9f, 50.0f, 0.1f},
        {5.0f, -3.0f, 1000.0f, 10.0f}, {-1.0f, 1.0f, 10.0f, 5.0f},   {300.0f, 800.0f, 37.5f, 2.0f},
    };
    for (const RampCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " -> " << c.target << " time " << c.time << " curve " << c.curve);
        Ramp ramp;
        Ramp_Start(&ramp, c.start, c.target, c.time, c.curve);
        const int expected = ExpectedSteps(c.time, c.curve);
        // About curve * time steps, as the shape promises.
        EXPECT_NEAR(expected, c.curve * c.time, 0.5 * c.curve * c.time + 2.0);

        const float low = std::fmin(c.start, c.target);
        const float high = std::fmax(c.start, c.target);
        float previous = c.start;
        int steps = 0;
        float value = c.start;
        while (!Ramp_IsDone(&ramp) && steps < 100000)
        {
            value = Ramp_Next(&ramp);
            ++steps;
            // Monotonic toward the target, never past it.
            EXPECT_GE(value, low);
            EXPECT_LE(value, high);
            if (c.target > c.start)
                EXPECT_GE(value, previous);
            else
                EXPECT_LE(value, previous);
            previous = value;
        }
        EXPECT_NEAR(steps, expected, 1 + 0.005 * expected); // float rounding of the phase
        EXPECT_EQ(value, c.target);      // lands exactly
        EXPECT_EQ(Ramp_Next(&ramp), c.target);
    }
}

TEST(Ramp, ShapeFollowsTheNormalisedOnePole)
{
    // Value after m steps: start + (target - start) * (1 - (1 - r)^m) / (1 - e^-curve).
    const float time = 200.0f;
    const float curve = 3.0f;
    Ramp ramp;
    Ramp_Start(&ramp, 10.0f, 110.0f, time, curve);
    const double norm = 1.0 / (1.0 - std::exp(-static_cast<double>(curve)));
    for (int m = 1; m <= 400; ++m)
    {
        const float value = Ramp_Next(&ramp);
        const double a = (1.0 - std::pow(1.0 - 1.0 / time, m)) * norm;
        const double expected = a >= 1.0 ? 110.0 : 10.0 + 100.0 * a;
        ASSERT_NEAR(value, expected, 2e-3) << "step " << m;
    }
    // A large curve is fast-then-slow: more than half the way in the first
    // third of the segment.
    Ramp convex;
    Ramp_Start(&convex, 0.0f, 1.0f, 100.0f, 6.0f);
    float value = 0.0f;
    for (int m = 0; m < ExpectedSteps(100.0, 6.0) / 3; ++m)
        value = Ramp_Next(&convex);
    EXPECT_GT(value, 0.6f);
}

TEST(Ramp, ShortTimesAndFlatSegmentsEndAtOnce)
{
    Ramp ramp;
    Ramp_Start(&ramp, 0.0f, 4.0f, 0.5f, 2.0f); // time below 1: rate 1
    EXPECT_EQ(Ramp_Next(&ramp), 4.0f);
    EXPECT_TRUE(Ramp_IsDone(&ramp));

    Ramp flat;
    Ramp_Start(&flat, 0.7f, 0.7f, 1000.0f, 2.0f);
    for (int m = 0; m < 10; ++m)
        EXPECT_EQ(Ramp_Next(&flat), 0.7f);
}

TEST(Ramp, SetShapeRetimesWithoutAJump)
{
    Ramp ramp;
    Ramp_Start(&ramp, 0.0f, 1.0f, 10000.0f, 2.0f);
    float value = 0.0f;
    for (int m = 0; m < 100; ++m)
        value = Ramp_Next(&ramp);
    ASSERT_LT(value, 0.05f);

    Ramp_SetShape(&ramp, 20.0f, 2.0f);
    EXPECT_EQ(ramp.start, 0.0f);
    EXPECT_EQ(ramp.target, 1.0f);
    int steps = 0;
    float previous = value;
    while (!Ramp_IsDone(&ramp) && steps < 1000)
    {
        const float next = Ramp_Next(&ramp);
        EXPECT_GE(next, previous);
        EXPECT_LT(next - previous, 0.15f); // continues from where it was
        previous = next;
        ++steps;
    }
    EXPECT_LE(steps, ExpectedSteps(20.0, 2.0));
    EXPECT_EQ(previous, 1.0f);
}

TEST(Ramp, LongSegmentsWithLargeCurvesStillEnd)
{
    // A float phase stalls where (1 - phase) * rate is below half a step of
    // the float: about 1 - 0.03 for a time of a million steps, short of the
    // 1 - e^-10 that curve 10 needs.
    for (float time : {1e4f, 2e5f, 1e6f})
    {
        Ramp ramp;
        Ramp_Start(&ramp, 1.0f, 0.0f, time, 10.0f);
        const long limit = static_cast<long>(10.0f * time) + 10;
        long steps = 0;
        float value = 1.0f;
        float previous = 1.0f;
        while (!Ramp_IsDone(&ramp) && steps < limit)
        {
            value = Ramp_Next(&ramp);
            ASSERT_LE(value, previous);
            previous = value;
            ++steps;
        }
        EXPECT_TRUE(Ramp_IsDone(&ramp)) << "time " << time;
        EXPECT_EQ(Ramp_Next(&ramp), 0.0f);
        // The first half of the phase keeps the one-pole shape.
        Ramp_Start(&ramp, 1.0f, 0.0f, time, 10.0f);
        const long half = static_cast<long>(time * 0.7f); // 1 - e^-0.7 = 50 % of the phase
        for (long m = 0; m < half; ++m)
            value = Ramp_Next(&ramp);
        const double expected = 1.0 - (1.0 - std::exp(-static_cast<double>(half) / time)) / (1.0 - std::exp(-10.0));
        EXPECT_NEAR(value, expected, 2e-3) << "time " << time;
    }
}

TEST(Ramp, DegenerateShapesStayFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A curve of 0 (or below, or NaN) would divide by zero: the segment ends
    // on its first step instead.
    for (float curve : {0.0f, -3.0f, nan})
    {
        Ramp ramp;
        Ramp_Start(&ramp, 1.0f, 2.0f, 100.0f, curve);
        EXPECT_EQ(Ramp_Next(&ramp), 2.0f);
    }
    // A NaN time behaves as a time below one step.
    Ramp quick;
    Ramp_Start(&quick, 1.0f, 2.0f, nan, 2.0f);
    EXPECT_EQ(Ramp_Next(&quick), 2.0f);
    // An endless segment holds its start.
    Ramp endless;
    Ramp_Start(&endless, 1.0f, 2.0f, inf, 2.0f);
    for (int m = 0; m < 100; ++m)
        EXPECT_EQ(Ramp_Next(&endless), 1.0f);
    // A huge curve still ends once the phase reaches 1.
    Ramp steep;
    Ramp_Start(&steep, 0.0f, 1.0f, 10.0f, 200.0f);
    int steps = 0;
    while (!Ramp_IsDone(&steep) && steps < 100000)
    {
        ASSERT_TRUE(std::isfinite(Ramp_Next(&steep)));
        ++steps;
    }
    EXPECT_LT(steps, 100000);
}

// ---------------------------------------------------------------------------

TEST(MixFiveInputsRamped, GainsRunFromOldTowardNewWithinTheBlock)
{
    float inputs[5][32];
    const float* pointers[5];
    for (int j = 0; j < 5; ++j)
    {
        for (int i = 0; i < 32; ++i)
            inputs[j][i] = static_cast<float>(j + 1) * (i % 2 == 0 ? 1.0f : -0.5f);
        pointers[j] = inputs[j];
    }
    const float oldGains[5] = {0.0f, 1.0f, 0.5f, -1.0f, 2.0f};
    const float newGains[5] = {1.0f, 0.0f, 0.5f, 1.0f, 0.0f};
    float out[32];
    MixFiveInputsRamped(out, pointers, oldGains, newGains);
    for (int i = 0; i < 32; ++i)
    {
        double expected = 0.0;
        for (int j = 0; j < 5; ++j)
            expected += inputs[j][i] * (oldGains[j] + i * (newGains[j] - oldGains[j]) / 32.0);
        EXPECT_NEAR(out[i], expected, 1e-5) << "frame " << i;
    }
}

TEST(MixFiveInputsRamped, GlidesAcrossBlocksWithoutSteps)
{
    // A constant input through gains that change every block: the stream
    // moves by the same small step every frame, block edges included.
    float ones[32];
    float zeros[32] = {};
    for (float& v : ones)
        v = 1.0f;
    const float* pointers[5] = {ones, zeros, zeros, zeros, zeros};
    const float targets[] = {1.0f, 1.0f, -0.5f, 0.25f, 0.25f, 2.0f, 0.0f};
    float oldGains[5] = {};
    std::vector<float> stream;
    for (float target : targets)
    {
        const float newGains[5] = {target, 0.0f, 0.0f, 0.0f, 0.0f};
        float out[32];
        MixFiveInputsRamped(out, pointers, oldGains, newGains);
        stream.insert(stream.end(), out, out + 32);
        oldGains[0] = target;
    }
    float previousTarget = 0.0f;
    for (size_t block = 0; block < sizeof(targets) / sizeof(targets[0]); ++block)
    {
        const double step = (targets[block] - previousTarget) / 32.0;
        for (size_t i = 0; i < 32; ++i)
        {
            const size_t n = block * 32 + i;
            if (n == 0)
                continue;
            // Within a block and across its start the step is (new - old) / 32.
            const double expectedStep = i == 0 ? (previousTarget - (block >= 2 ? targets[block - 2] : 0.0f)) / 32.0 : step;
            EXPECT_NEAR(stream[n] - stream[n - 1], expectedStep, 1e-6) << "frame " << n;
        }
        previousTarget = targets[block];
    }
}
