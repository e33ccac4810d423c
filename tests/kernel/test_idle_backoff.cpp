#include "kernel/idle_backoff.h"

#include <gtest/gtest.h>

#include <vector>

using namespace CORVANE_ZELKO_NUVO;
using std::chrono::milliseconds;

// A worker's sleep across a run of looks: it doubles up to the cap while
// nothing comes and the host renders nothing, and falls back to the short
// period at once on work or on a rendered block.
TEST (IdleBackoff, StretchesOnlyWhileIdleAndSnapsBack)
{
    struct Look { bool work; int renderedMore; long sleepMs; };
    const std::vector<Look> looks = {
        { false, 0, 4 },  { false, 0, 8 },   { false, 0, 16 },  { false, 0, 25 }, { false, 0, 25 },
        { true, 0, 2 },   { false, 0, 4 },   { false, 3, 2 },   { false, 1, 2 },  { false, 0, 4 },
        { false, 0, 8 },  { false, 1, 2 },
    };
    std::atomic<uint32_t> rendered { 0 };
    IdleBackoff backoff (milliseconds (2), milliseconds (25));
    int index = 0;
    for (const Look& look : looks)
    {
        rendered.store (rendered.load() + static_cast<uint32_t> (look.renderedMore));
        EXPECT_EQ (backoff.Next (&rendered, look.work).count(), look.sleepMs) << "look " << index;
        ++index;
    }
}

// The render count wraps; a count that moved across the wrap is still a
// rendering host. Without a count only work resets the period.
TEST (IdleBackoff, WrappedCountAndNoCount)
{
    std::atomic<uint32_t> rendered { 0xffffffffu };
    IdleBackoff watched (milliseconds (10), milliseconds (250));
    watched.Next (&rendered, false);
    EXPECT_EQ (watched.Next (&rendered, false).count(), 20);
    rendered.store (0u);
    EXPECT_EQ (watched.Next (&rendered, false).count(), 10);

    IdleBackoff blind (milliseconds (10), milliseconds (30));
    EXPECT_EQ (blind.Next (nullptr, false).count(), 20);
    EXPECT_EQ (blind.Next (nullptr, false).count(), 30);
    EXPECT_EQ (blind.Next (nullptr, true).count(), 10);
}
