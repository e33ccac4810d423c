// The one conversion of outside floats to integers and indexes.
#include <gtest/gtest.h>

#include "platform/system/float_to_int.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

TEST (FloatToInt, EdgeValuesStayInRange)
{
    const double kInf = std::numeric_limits<double>::infinity();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case { double value; int truncated, floored, rounded, index; };
    // Range -3..7, non-finite gives 5; the index is into a table of 8.
    const Case cases[] = {
        { kNaN, 5, 5, 5, 0 },      { -kNaN, 5, 5, 5, 0 },      { kInf, 5, 5, 5, 0 },    { -kInf, 5, 5, 5, 0 },
        { 1e30, 7, 7, 7, 7 },      { -1e30, -3, -3, -3, 0 },   { -0.0, 0, 0, 0, 0 },    { 0.0, 0, 0, 0, 0 },
        { 2.5, 2, 2, 3, 2 },       { -2.5, -2, -3, -3, 0 },    { -0.5, 0, -1, -1, 0 },  { 6.99, 6, 6, 7, 6 },
        { 7.0, 7, 7, 7, 7 },       { 7.5, 7, 7, 7, 7 },        { -3.0, -3, -3, -3, 0 }, { -3.5, -3, -3, -3, 0 },
        { 3e9, 7, 7, 7, 7 },       { -3e9, -3, -3, -3, 0 },
        { std::numeric_limits<double>::denorm_min(), 0, 0, 0, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (TruncatedInt (c.value, -3, 7, 5), c.truncated);
        EXPECT_EQ (FlooredInt (c.value, -3, 7, 5), c.floored);
        EXPECT_EQ (RoundedInt (c.value, -3, 7, 5), c.rounded);
        EXPECT_EQ (TableIndex (c.value, 8), c.index);
    }
    // The whole int range as the target, and an empty table.
    const int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    EXPECT_EQ (TruncatedInt (1e30, kMin, kMax, 0), kMax);
    EXPECT_EQ (TruncatedInt (-1e30, kMin, kMax, 0), kMin);
    EXPECT_EQ (TruncatedInt (2147483647.5, kMin, kMax, 0), kMax);
    EXPECT_EQ (TableIndex (3.0, 0), 0);
    EXPECT_EQ (FiniteOrFallback (std::numeric_limits<float>::quiet_NaN(), 0.25f), 0.25f);
    EXPECT_EQ (FiniteOrFallback (-std::numeric_limits<float>::infinity(), 0.25f), 0.25f);
    EXPECT_EQ (FiniteOrFallback (1e30f, 0.25f), 1e30f);
}

// The library's rounding on the halves and their neighbours, a fine grid
// around zero and every float just below the top of the range.
TEST (FloatToInt, SmallFloatsRoundAsTheLibraryRounds)
{
    std::vector<float> values = { 0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 1e6f, -1e6f, 8388607.0f,
                                  -8388607.0f, 8388607.5f - 1.0f, 4194303.5f, -4194303.5f };
    for (float half = 0.5f; half < 300.0f; half += 1.0f)
        for (float v : { half, -half })
            for (float n : { std::nextafter (v, 0.0f), v, std::nextafter (v, 2.0f * v) })
                values.push_back (n);
    for (int k = -3 * 4096; k <= 3 * 4096; ++k)
        values.push_back (static_cast<float> (k) / 4096.0f);
    values.push_back (std::numeric_limits<float>::denorm_min());
    values.push_back (-std::numeric_limits<float>::denorm_min());
    for (float v = 8388000.0f; v < 8388608.0f; v = std::nextafter (v, 1e7f))
        values.push_back (v);
    for (float v : values)
        ASSERT_EQ (RoundedSmallFloat (v), std::lround (v)) << v;
}
