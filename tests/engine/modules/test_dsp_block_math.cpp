// The whole-block denormal helpers against the per-value flush, bit for bit.

#include "engine/modules/dsp/block_math.h"
#include "tests/engine/modules/dsp_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

uint32_t Bits(float inValue)
{
    uint32_t bits;
    std::memcpy(&bits, &inValue, sizeof(bits));
    return bits;
}

// Every kind of value the flush treats differently, on both sides of its
// floor; 37 of them, so the four-wide part and the scalar tail both run.
std::vector<float> EdgeValues()
{
    const float floor = kDenormalFlushFloor;
    std::vector<float> values = {
        0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
        1e-40f, -1e-40f, std::numeric_limits<float>::min(), -std::numeric_limits<float>::min(),
        1e-30f, -1e-30f, std::nextafter(floor, 0.0f), -std::nextafter(floor, 0.0f), floor, -floor,
        std::nextafter(floor, 1.0f), 1e-17f, 0.5f, -1.0f, 3.0e38f,
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
        1e-25f, -1e-25f, 6e-33f, -6e-33f, 1e-20f, 2.0f, -2.0f, 1e-10f, 7e-39f, 1.0f, -0.25f, 1e-33f, 3e-18f, 4e-18f};
    return values;
}

} // namespace

TEST(BlockMath, FlushOfABlockEqualsTheFlushOfEachValue)
{
    dsp_test::ScopedDenormalsVisible visible;
    const std::vector<float> values = EdgeValues();
    // Every start offset, so each value meets each lane and the tail.
    for (size_t start = 0; start < 4; ++start)
    {
        std::vector<float> block(values.begin() + static_cast<long>(start), values.end());
        const std::vector<float> original = block;
        FlushDenormalsInBlock(block.data(), static_cast<int>(block.size()));
        for (size_t i = 0; i < block.size(); ++i)
            EXPECT_EQ(Bits(block[i]), Bits(FlushDenormal(original[i]))) << "value " << original[i];
    }
}

TEST(BlockMath, KeptByTheFlushExactlyWhenEveryValueComesBackUnchanged)
{
    dsp_test::ScopedDenormalsVisible visible;
    const std::vector<float> values = EdgeValues();
    // Each value alone among values the flush keeps, at every place of a
    // 32-value block.
    for (float value : values)
    {
        const bool kept = Bits(FlushDenormal(value)) == Bits(value);
        for (int place = 0; place < 32; ++place)
        {
            float block[32];
            for (float& v : block)
                v = 0.75f;
            block[place] = value;
            EXPECT_EQ(IsKeptByDenormalFlush(block, 32), kept) << "value " << value << " at " << place;
            EXPECT_EQ(IsKeptByDenormalFlush(block, place + 1), kept) << "value " << value << " last of " << place + 1;
        }
    }
    EXPECT_TRUE(IsKeptByDenormalFlush(nullptr, 0));
}
