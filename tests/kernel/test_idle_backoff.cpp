#include "core/idle_backoff.h"
#include "kernel/kernel_memory_keeper.h"
#include "kernel/pattern_info_copier.h"
#include "patterns/pattern_store.h"
#include "tests/support/realtime_counters.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;
using std::chrono::milliseconds;

// A worker's sleep across a run of looks: it doubles up to the cap only while
// the host is suspended and renders nothing, and falls back to the short
// period at once on work, on a rendered block or on the resume.
TEST (IdleBackoff, StretchesOnlyWhileTheHostIsSuspended)
{
    struct Look { bool suspended; bool work; int renderedMore; long sleepMs; };
    const std::vector<Look> looks = {
        { false, false, 0, 2 },  { false, false, 0, 2 }, // a host that merely pauses: short
        { true, false, 0, 4 },   { true, false, 0, 8 },   { true, false, 0, 16 }, { true, false, 0, 25 },
        { true, false, 0, 25 },  { true, true, 0, 2 },    { true, false, 0, 4 },  { true, false, 3, 2 },
        { true, false, 0, 4 },   { false, false, 0, 2 },  { false, false, 0, 2 },
    };
    HostRenderWatch watch;
    IdleBackoff backoff (milliseconds (2), milliseconds (25));
    int index = 0;
    for (const Look& look : looks)
    {
        watch.SetHostSuspended (look.suspended);
        for (int i = 0; i < look.renderedMore; ++i)
            watch.NoteBlockRendered();
        EXPECT_EQ (backoff.Next (&watch, look.work).count(), look.sleepMs) << "look " << index;
        ++index;
    }
    IdleBackoff blind (milliseconds (10), milliseconds (30));
    EXPECT_EQ (blind.Next (nullptr, false).count(), 10);
}

// A worker with a sleeper place: the period stays short while blocks come
// and for a pause shorter than kHostPause; after it the worker sleeps the cap
// with its place armed, and the next block signals its event, disarms the
// place and brings the short period back.
TEST (IdleBackoff, APausedHostLetsASleeperSleepTheCapUntilTheNextBlock)
{
    struct Look { int advanceMs; int blocks; bool work; long sleepMs; bool armed; };
    const std::vector<Look> looks = {
        { 0, 1, false, 2, false },   { 100, 0, false, 2, false }, { 299, 0, false, 2, false },
        { 1, 0, false, 500, true },  { 500, 0, false, 500, true }, // 400 ms without a block
        { 1, 1, false, 2, false },   // the block after the pause
        { 399, 0, false, 2, false }, { 1, 0, true, 2, false },     // work counts as activity
        { 399, 0, false, 2, false }, { 1, 0, false, 500, true },
        { 3000, 2, false, 2, false },
    };
    ScriptedSteadyClock clock;
    HostRenderWatch watch;
    VekWakeEvent event;
    const int place = watch.AddSleeper (&event);
    ASSERT_GE (place, 0);
    IdleBackoff backoff (milliseconds (2), milliseconds (500), clock);
    backoff.SetSleeperPlace (place);
    int index = 0;
    for (const Look& look : looks)
    {
        clock.Advance (look.advanceMs * 1000000LL);
        const bool wasArmed = watch.IsSleeperArmed (place);
        for (int i = 0; i < look.blocks; ++i)
            watch.NoteBlockRendered();
        EXPECT_EQ (event.Wait (0), wasArmed && look.blocks > 0) << "look " << index << ": the block signals only an armed sleeper";
        EXPECT_EQ (backoff.Next (&watch, look.work).count(), look.sleepMs) << "look " << index;
        EXPECT_EQ (watch.IsSleeperArmed (place), look.armed) << "look " << index;
        ++index;
    }

    // A block between the look and the arming keeps the period short and
    // the place disarmed.
    const uint32_t seen = watch.GetRendered();
    watch.NoteBlockRendered();
    EXPECT_FALSE (watch.ArmSleeper (place, seen));
    EXPECT_FALSE (watch.IsSleeperArmed (place));

    // A removed place is never signalled; a full watch refuses more, and a
    // worker without a place keeps the short period through any pause.
    watch.RemoveSleeper (place);
    std::vector<VekWakeEvent> others (HostRenderWatch::kSleeperPlaces + 1);
    int added = 0;
    for (VekWakeEvent& other : others)
        added += watch.AddSleeper (&other) >= 0 ? 1 : 0;
    EXPECT_EQ (added, HostRenderWatch::kSleeperPlaces);
    IdleBackoff placeless (milliseconds (2), milliseconds (500), clock);
    clock.Advance (10000000000LL);
    EXPECT_EQ (placeless.Next (&watch, false).count(), 2);
}

// The resume runs every waker left on the watch, once; a removed one is not
// run, and a full watch refuses more.
TEST (IdleBackoff, ResumeRunsTheWakers)
{
    HostRenderWatch watch;
    int woken[8] = {};
    const auto wake = [] (void* inCount) { ++*static_cast<int*> (inCount); };
    int added = 0;
    for (int& count : woken)
        added += watch.AddWaker (wake, &count) ? 1 : 0;
    EXPECT_LT (added, 8);
    watch.RemoveWaker (wake, &woken[0]);
    watch.SetHostSuspended (true);
    watch.SetHostSuspended (true);
    EXPECT_EQ (woken[1], 0);
    watch.SetHostSuspended (false);
    watch.SetHostSuspended (false);
    EXPECT_EQ (woken[0], 0);
    for (int i = 1; i < added; ++i)
        EXPECT_EQ (woken[i], 1) << i;
    for (int i = added; i < 8; ++i)
        EXPECT_EQ (woken[i], 0) << i;
}

namespace
{
// Context switches (voluntary and not) of this process's threads whose name
// starts with inPrefix: each is one wake-up.
long CountSwitches (const char* inPrefix)
{
    long total = 0;
    DIR* tasks = opendir ("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    while (const dirent* entry = readdir (tasks))
    {
        if (entry->d_name[0] == '.')
            continue;
        const std::string status = std::string ("/proc/self/task/") + entry->d_name + "/status";
        FILE* f = std::fopen (status.c_str(), "r");
        if (f == nullptr)
            continue;
        char line[256];
        bool named = false;
        long switches = 0;
        while (std::fgets (line, sizeof (line), f) != nullptr)
        {
            long value = 0;
            if (std::strncmp (line, "Name:\t", 6) == 0)
                named = std::strncmp (line + 6, inPrefix, std::strlen (inPrefix)) == 0;
            else if (std::sscanf (line, "voluntary_ctxt_switches: %ld", &value) == 1
                     || std::sscanf (line, "nonvoluntary_ctxt_switches: %ld", &value) == 1)
                switches += value;
        }
        std::fclose (f);
        if (named)
            total += switches;
    }
    closedir (tasks);
    return total;
}
} // namespace

// The two kernel workers an instance starts: over an idle second with the
// host suspended they wake a handful of times (not the 600 of their short
// periods), and the resume brings the short period back at once (the copy
// asked right after it is made within a few of those periods, not a cap).
TEST (IdleBackoff, SuspendedHostWorkersSleepAndResumeWakesThem)
{
    HostRenderWatch watch;
    DelayBlockPool* noBlocks = nullptr;
    KernelMemoryKeeper keeper;
    VekPatternInfoCopier copier;
    ASSERT_TRUE (copier.IsValid());
    watch.SetHostSuspended (true);
    keeper.Start (nullptr, noBlocks, nullptr, &watch);
    copier.Start (&watch);
    // Let both stretch their sleep first (doubling from 2 and 10 ms).
    std::this_thread::sleep_for (milliseconds (300));
    const long before = CountSwitches ("Vek");
    ASSERT_GE (before, 0);
    std::this_thread::sleep_for (milliseconds (1000));
    const long idle = CountSwitches ("Vek") - before;
    EXPECT_LE (idle, 12) << "wake-ups of the two workers over an idle second";

    const auto source = CreateBlankPatternStore();
    ASSERT_NE (source, nullptr);
    watch.SetHostSuspended (false);
    watch.NoteBlockRendered();
    const uint32_t completed = copier.GetCompletedCount();
    ASSERT_TRUE (copier.Request (source.get()));
    // Woken by the resume, the copier makes the copy within a few of its
    // short periods; left asleep (by now its sleep has stretched to a
    // second) it would make it some 700 ms later. The bound lies between.
    int polls = 0;
    while (copier.GetCompletedCount() == completed && polls < 5000)
    {
        std::this_thread::sleep_for (milliseconds (1));
        ++polls;
    }
    EXPECT_LT (polls, 300) << "the copy waited for a backed-off sleep";
    copier.Stop();
    keeper.Stop();
}

// The two kernel workers when the host merely stops calling (not suspended):
// while blocks come, a block makes no system call, takes no lock and
// allocates nothing; once no block has come for a while the workers sleep
// (a handful of wake-ups a second, not the 600 of their short periods); the
// first block after the pause signals each of them once, and the work it
// asks for (a pattern copy, a pattern made resident) is done within a few
// short periods, while the blocks after it are free of system calls again.
TEST (IdleBackoff, PausedHostWorkersSleepAndTheFirstBlockWakesThem)
{
    HostRenderWatch watch;
    DelayBlockPool* noBlocks = nullptr;
    KernelMemoryKeeper keeper;
    VekPatternInfoCopier copier;
    ASSERT_TRUE (copier.IsValid());
    const auto played = CreateSparsePatternStore();
    const auto source = CreateBlankPatternStore();
    ASSERT_NE (played, nullptr);
    ASSERT_NE (source, nullptr);
    keeper.Start (nullptr, noBlocks, nullptr, &watch);
    keeper.SetPatternStore (played.get());
    copier.Start (&watch);

    struct Counts { long allocations = 0, locks = 0, calls = 0; };
    auto renderBlock = [&watch] (const std::function<void()>& inAlso) {
        Counts counts;
        {
            RealtimeCounting counting;
            if (inAlso)
                inAlso();
            watch.NoteBlockRendered();
            counts = { gAllocations.load(), gLocks.load(), gBlockingCalls.load() };
        }
        return counts;
    };
    Counts steady;
    for (int block = 0; block < 200; ++block)
    {
        const Counts counts = renderBlock ({});
        steady.allocations += counts.allocations;
        steady.locks += counts.locks;
        steady.calls += counts.calls;
        std::this_thread::sleep_for (milliseconds (1));
    }
    EXPECT_EQ (steady.allocations, 0);
    EXPECT_EQ (steady.locks, 0);
    EXPECT_EQ (steady.calls, 0) << "a block while the workers poll made a system call";

    // The pause: past kHostPause both workers sleep long.
    std::this_thread::sleep_for (IdleBackoff::kHostPause + milliseconds (300));
    const long before = CountSwitches ("Vek");
    ASSERT_GE (before, 0);
    std::this_thread::sleep_for (milliseconds (1000));
    EXPECT_LE (CountSwitches ("Vek") - before, 12) << "wake-ups of the two workers over a paused second";

    ASSERT_FALSE (IsPatternResident (*played, 1, 3));
    const uint32_t completed = copier.GetCompletedCount();
    const Counts first = renderBlock ([&] {
        WantPatternResident (*played, 1, 3);
        copier.Request (source.get());
    });
    EXPECT_EQ (first.allocations, 0);
    EXPECT_EQ (first.locks, 0);
    // The block's end wakes the paused workers, and the first ask for a
    // pattern signals the keeper itself: when the keeper has woken and is
    // waiting again between the two, that is one more wake.
    EXPECT_LE (first.calls, 3) << "one signal per sleeping worker, and one for the keeper's ask, at most";

    Counts after;
    int blocks = 0;
    while ((copier.GetCompletedCount() == completed || ! IsPatternResident (*played, 1, 3)) && blocks < 5000)
    {
        const Counts counts = renderBlock ({});
        after.calls += counts.calls;
        after.locks += counts.locks;
        std::this_thread::sleep_for (milliseconds (1));
        ++blocks;
    }
    // Left asleep, the workers would serve these only at the end of a
    // backed-off sleep (up to two seconds); woken, within a few periods.
    EXPECT_LT (blocks, 300) << "the work asked on the first block waited for a backed-off sleep";
    EXPECT_EQ (after.calls, 0);
    EXPECT_EQ (after.locks, 0);
    copier.Stop();
    keeper.SetPatternStore (nullptr);
    keeper.Stop();
}
