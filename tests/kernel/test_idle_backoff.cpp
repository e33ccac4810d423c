#include "kernel/idle_backoff.h"
#include "kernel/kernel_memory_keeper.h"
#include "kernel/pattern_info_copier.h"
#include "patterns/pattern_store.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
