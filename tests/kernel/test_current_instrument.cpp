// The current instrument's value (parameter 3116): what each instrument
// writes reads back as that instrument, and values from elsewhere (older
// projects, hosts, a stray NaN) read as an instrument within 0 to 15.

#include "kernel/current_instrument.h"

#include <gtest/gtest.h>

#include <limits>

namespace CORVANE_ZELKO_NUVO {
namespace {

TEST (CurrentInstrument, EveryInstrumentAndTheHalfwayValuesOfOlderProjectsReadBackAsThemselves)
{
    for (int n = 0; n < 16; ++n)
    {
        EXPECT_EQ (CurrentInstrumentToValue (n), static_cast<float> (n) / 15.0f) << n;
        EXPECT_EQ (CurrentInstrumentFromValue (CurrentInstrumentToValue (n)), n) << n;
        // Half a step below, as projects saved before held it (-1/30 for the
        // first instrument): still that instrument, never the one before.
        EXPECT_EQ (CurrentInstrumentFromValue ((static_cast<float> (n) - 0.5f) / 15.0f), n) << n;
    }
}

TEST (CurrentInstrument, OutsideValuesStayWithinTheSixteenInstruments)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& [value, instrument] : { std::pair<float, int> { -1.0f, 0 }, { -1.0e30f, 0 }, { 1.5f, 15 },
                                             { 3.0e38f, 15 }, { inf, 0 }, { -inf, 0 },
                                             { std::numeric_limits<float>::quiet_NaN(), 0 } })
        EXPECT_EQ (CurrentInstrumentFromValue (value), instrument) << value;
    EXPECT_EQ (CurrentInstrumentToValue (-1), 0.0f);
    EXPECT_EQ (CurrentInstrumentToValue (16), 1.0f);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
