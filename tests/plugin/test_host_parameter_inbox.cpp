// The host's parameter writes waiting for the next block: a drain with
// nothing posted since the last one takes no word, and no write is lost or
// applied twice however posts and drains fall, on one thread or two.

#include "plugin/host_parameter_inbox.h"

#include <gtest/gtest.h>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

std::map<int, float> DrainAll (HostParameterInbox& ioInbox)
{
    std::map<int, float> applied;
    ioInbox.Drain ([&applied] (int inId, float inValue) {
        EXPECT_EQ (applied.count (inId), 0u) << "applied twice: " << inId;
        applied[inId] = inValue;
    });
    return applied;
}

TEST (HostParameterInbox, DrainsEachPostedIdOnceWithItsLastValue)
{
    HostParameterInbox inbox;
    EXPECT_TRUE (DrainAll (inbox).empty()) << "nothing posted";

    EXPECT_TRUE (inbox.Post (0, 0.25f));
    EXPECT_TRUE (inbox.Post (kNumHostParameters - 1, 0.5f));
    EXPECT_TRUE (inbox.Post (33, 0.1f));
    EXPECT_TRUE (inbox.Post (33, 0.75f)); // coalesces into the last
    EXPECT_FALSE (inbox.Post (kNumHostParameters, 1.0f));
    EXPECT_FALSE (inbox.Post (-1, 1.0f));
    EXPECT_FALSE (inbox.Post (5, std::nanf ("")));
    float peeked = 0.0f;
    EXPECT_TRUE (inbox.Peek (33, peeked));
    EXPECT_EQ (peeked, 0.75f);

    const std::map<int, float> expected { { 0, 0.25f }, { 33, 0.75f }, { kNumHostParameters - 1, 0.5f } };
    EXPECT_EQ (DrainAll (inbox), expected);
    EXPECT_TRUE (DrainAll (inbox).empty()) << "the first drain took every write";
    EXPECT_FALSE (inbox.Peek (33, peeked));

    // A refused post raises nothing; a later one is drained again.
    EXPECT_FALSE (inbox.Post (kNumHostParameters, 1.0f));
    EXPECT_TRUE (DrainAll (inbox).empty());
    EXPECT_TRUE (inbox.Post (700, 0.5f));
    EXPECT_EQ (DrainAll (inbox), (std::map<int, float> { { 700, 0.5f } }));
}

// A writer thread posts while the reader drains as blocks do: once the writer
// has finished and one more drain ran, every id holds the last value posted.
TEST (HostParameterInbox, NoWriteIsLostWhilePostsAndDrainsRace)
{
    HostParameterInbox inbox;
    constexpr int kRounds = 20000;
    std::atomic<bool> done { false };
    std::vector<float> seen (kNumHostParameters, -1.0f);
    std::thread writer ([&inbox, &done] {
        for (int round = 0; round < kRounds; ++round)
            inbox.Post ((round * 37) % kNumHostParameters, static_cast<float> (round));
        done.store (true);
    });
    const auto drain = [&inbox, &seen] { inbox.Drain ([&seen] (int inId, float inValue) { seen[inId] = inValue; }); };
    while (! done.load())
        drain();
    writer.join();
    drain();

    std::vector<float> expected (kNumHostParameters, -1.0f);
    for (int round = 0; round < kRounds; ++round)
        expected[(round * 37) % kNumHostParameters] = static_cast<float> (round);
    EXPECT_EQ (seen, expected);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
