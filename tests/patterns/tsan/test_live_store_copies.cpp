// An exchange of patterns rewrites a played store while the memory keeper
// looks at its bytes (whether a pattern's cells may hold data), even with
// the kernel suspended: the copy's every load and store is a relaxed atomic,
// so ThreadSanitizer sees no race, and the bytes arrive whole.

#include <gtest/gtest.h>

#include "patterns/pattern_store.h"

#include <atomic>
#include <thread>
#include <vector>

namespace CORVANE_ZELKO_NUVO {
namespace {

TEST (LiveStoreCopies, PatternsSwappedWhileTheKeeperLooksRaceWithNothing)
{
    std::unique_ptr<PatternStore> store = CreatePatternStore();
    ASSERT_NE (store, nullptr);
    SetStepVelocity (*store, 0, 1, 3, 2, 100);
    SetStepVelocity (*store, 0, 2, 5, 4, 70);

    std::atomic<bool> stop { false };
    std::atomic<int> looks { 0 };
    std::thread keeper ([&] {
        while (! stop.load())
        {
            for (int pattern = 0; pattern < 3; ++pattern)
                (void) PatternCellsAreReset (*store, 0, pattern);
            ++looks;
        }
    });
    // Three swaps, each while the keeper looks at least once.
    std::vector<unsigned char> temporary (sizeof (RecallPattern));
    RecallPattern& one = store->mPatterns[0][1];
    RecallPattern& two = store->mPatterns[0][2];
    for (int swap = 0; swap < 3; ++swap)
    {
        const int seen = looks.load();
        CopySharedBytes (temporary.data(), &one, sizeof (RecallPattern));
        CopySharedBytes (&one, &two, sizeof (RecallPattern));
        CopySharedBytes (&two, temporary.data(), sizeof (RecallPattern));
        while (looks.load() == seen)
            std::this_thread::yield();
    }
    stop = true;
    keeper.join();

    EXPECT_EQ (GetStepVelocity (*store, 0, 2, 3, 2), 100);
    EXPECT_EQ (GetStepVelocity (*store, 0, 1, 5, 4), 70);
    EXPECT_EQ (GetStepVelocity (*store, 0, 1, 3, 2), 0);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
