#include "platform/system/aligned_memory.h"
#include "platform/system/steady_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>

using namespace CORVANE_ZELKO_NUVO;

TEST (SteadyClock, CounterIsMonotonicAndInTheStatedUnits)
{
    ASSERT_EQ (GetHighResolutionFrequency(), 1000000000);
    EXPECT_DOUBLE_EQ (HighResolutionTicksToMilliseconds (GetHighResolutionFrequency()), 1000.0);
    EXPECT_DOUBLE_EQ (HighResolutionTicksToMilliseconds (0), 0.0);

    int64_t previous = GetHighResolutionCounter();
    for (int i = 0; i < 10000; ++i)
    {
        const int64_t now = GetHighResolutionCounter();
        ASSERT_GE (now, previous);
        previous = now;
    }

    // A sleep lasts at least as long as asked, so the counter must show it.
    const int64_t before = GetHighResolutionCounter();
    const double beforeMs = GetMillisecondsHiRes();
    std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_GE (HighResolutionTicksToMilliseconds (GetHighResolutionCounter() - before), 10.0);
    EXPECT_GE (GetMillisecondsHiRes() - beforeMs, 10.0);
}

TEST (AlignedMemory, BlocksAreAlignedAndUsable)
{
    for (std::size_t size : { std::size_t (1), std::size_t (3), std::size_t (16), std::size_t (17),
                              std::size_t (1000), std::size_t (1) << 20 })
    {
        void* blocks[4] = {};
        for (auto& block : blocks)
        {
            block = AlignedAlloc16 (size);
            ASSERT_NE (block, nullptr) << size;
            EXPECT_EQ (reinterpret_cast<std::uintptr_t> (block) % 16, 0u) << size;
            std::memset (block, 0x5A, size);
        }
        for (auto& block : blocks)
            AlignedFree (block);
    }
}

TEST (AlignedMemory, ImpossibleRequestsGiveNull)
{
    EXPECT_EQ (AlignedAlloc16 (0), nullptr);
    EXPECT_EQ (AlignedAlloc16 (std::numeric_limits<std::size_t>::max()), nullptr);
    AlignedFree (nullptr);
}
