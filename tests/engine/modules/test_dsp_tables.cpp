// Curve lookup and the semitone-to-ratio table against their defining
// formulas, with the clamps at the ends and NaN input.

#include "engine/modules/dsp/curve_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// The curve as its definition reads, in double.
double CurveAt(double inX, const float* inTable, int inCount)
{
    if (inX >= 1.0)
        return inTable[inCount - 1];
    if (!(inX >= 0.0))
        return inTable[0];
    const double p = (inCount - 1) * inX;
    const int i = static_cast<int>(p);
    const double f = p - i;
    return (1.0 - f) * inTable[i] + f * inTable[i + 1];
}

} // namespace

TEST(MapCurveTable, MatchesTheLinearCurveEverywhere)
{
    // Followed by a NaN sentinel: a read past the last point would show.
    const float table[11] = {0.02f, 1.0f, 6.0f, 60.0f, 180.0f, 600.0f, 1200.0f, 2400.0f, 4000.0f, 5400.0f,
                             std::numeric_limits<float>::quiet_NaN()};
    for (int count : {2, 3, 5, 10})
    {
        for (int k = -500; k <= 1500; ++k)
        {
            const float x = static_cast<float>(k) / 1000.0f;
            const float value = MapCurveTable(x, table, count);
            ASSERT_NEAR(value, CurveAt(x, table, count), 1e-6 * std::fabs(CurveAt(x, table, count)) + 1e-6)
                << "count " << count << " x " << x;
        }
        // Just below 1 the last segment is read, never past the end.
        float x = 1.0f;
        for (int k = 0; k < 64; ++k)
        {
            x = std::nextafter(x, 0.0f);
            const float value = MapCurveTable(x, table, count);
            ASSERT_TRUE(std::isfinite(value));
            ASSERT_NEAR(value, table[count - 1], 1e-3f * table[count - 1]);
        }
    }
}

TEST(MapCurveTable, EndsClampAndNaNReadsTheFirstPoint)
{
    const float table[10] = {0.0f, 1.0f, 2.0f, 3.0f, 10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 90.0f};
    EXPECT_EQ(MapCurveTable(1.0f, table, 10), 90.0f);
    EXPECT_EQ(MapCurveTable(7.0f, table, 10), 90.0f);
    EXPECT_EQ(MapCurveTable(std::numeric_limits<float>::infinity(), table, 10), 90.0f);
    EXPECT_EQ(MapCurveTable(-0.1f, table, 10), 0.0f);
    EXPECT_EQ(MapCurveTable(-std::numeric_limits<float>::infinity(), table, 10), 0.0f);
    EXPECT_EQ(MapCurveTable(std::numeric_limits<float>::quiet_NaN(), table, 10), 0.0f);
    // 0.5 of a 10-point table lies half way between points 4 and 5.
    EXPECT_FLOAT_EQ(MapCurveTable(0.5f, table, 10), 15.0f);
    // Degenerate tables.
    EXPECT_EQ(MapCurveTable(0.3f, table, 1), 0.0f);
    EXPECT_EQ(MapCurveTable(0.3f, table + 4, 1), 10.0f);
    EXPECT_EQ(MapCurveTable(0.3f, table, 0), 0.0f);
    EXPECT_EQ(MapCurveTable(0.3f, nullptr, 5), 0.0f);
}

TEST(SampleSemitonesToRatio, TableHoldsTwoToTheSemitonesOverTwelve)
{
    for (int k = 0; k < kSampleSemitoneTableSize; ++k)
    {
        const double expected = std::pow(2.0, (k - 192) / 12.0);
        ASSERT_NEAR(kSampleSemitoneTable[k] / expected, 1.0, 1e-7) << "entry " << k;
    }
    EXPECT_EQ(kSampleSemitoneTable[0], 1.0f / 65536.0f);
    EXPECT_EQ(kSampleSemitoneTable[192], 1.0f);
    EXPECT_EQ(kSampleSemitoneTable[384], 65536.0f);
}

TEST(SampleSemitonesToRatio, InterpolatesTheExponentialClosely)
{
    // Linear steps between semitones: the largest error of the chord of
    // 2^(s/12) is (ln 2 / 12)^2 / 8, about 4.2e-4 relative.
    for (int k = -19200; k < 19200; k += 7)
    {
        const float s = static_cast<float>(k) / 100.0f;
        const double expected = std::pow(2.0, s / 12.0);
        ASSERT_NEAR(SampleSemitonesToRatio(s) / expected, 1.0, 4.5e-4) << "semitones " << s;
    }
    EXPECT_EQ(SampleSemitonesToRatio(0.0f), 1.0f);
    EXPECT_EQ(SampleSemitonesToRatio(12.0f), 2.0f);
    EXPECT_EQ(SampleSemitonesToRatio(-24.0f), 0.25f);
    EXPECT_EQ(SampleSemitonesToRatio(-192.0f), 1.0f / 65536.0f);
}

TEST(SampleSemitonesToRatio, ClampsBeyondTheTableAndRefusesNaN)
{
    const float high = SampleSemitonesToRatio(191.5f);
    EXPECT_GT(high, std::pow(2.0f, 191.0f / 12.0f));
    EXPECT_LT(high, 65536.0f);
    EXPECT_EQ(SampleSemitonesToRatio(192.0f), 65536.0f);
    EXPECT_EQ(SampleSemitonesToRatio(200.0f), 65536.0f);
    EXPECT_EQ(SampleSemitonesToRatio(std::numeric_limits<float>::infinity()), 65536.0f);
    EXPECT_EQ(SampleSemitonesToRatio(-300.0f), 1.0f / 65536.0f);
    EXPECT_EQ(SampleSemitonesToRatio(-std::numeric_limits<float>::infinity()), 1.0f / 65536.0f);
    // The largest value below +192 rounds to the last entry, never past it.
    const float justBelow = SampleSemitonesToRatio(std::nextafter(192.0f, 0.0f));
    EXPECT_TRUE(std::isfinite(justBelow));
    EXPECT_LE(justBelow, 65536.0f);
    EXPECT_GE(justBelow, kSampleSemitoneTable[383]);
    EXPECT_EQ(SampleSemitonesToRatio(std::numeric_limits<float>::quiet_NaN()), 1.0f);
}
