// Whether a host renders faster than real time, told from its calls alone:
// driven by a scripted clock at the paces real devices and exports give.

#include "plugin/host_pace_monitor.h"

#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr double kRate = 44100.0;

// Host calls of inCallFrames, inBurst of them handed over at once each
// device period (a device buffer the host splits); the clock runs at
// inSpeed times slower than the audio (1: the device's pace, 0.1: ten
// times faster than real time).
struct Pace
{
    const char* name;
    int callFrames;
    int burst;
    double speed;   // wall seconds per second of audio
};

struct PacedHost
{
    HostPaceMonitor monitor;
    ScriptedSteadyClock clock;
    int64_t frames = 0;
    PacedHost() { monitor.SetClock (clock); monitor.Reset (kRate); }

    // Renders inSeconds of audio at the pace; returns the frame of the first
    // call answered as inWanted (-1 when none was).
    int64_t Drive (const Pace& inPace, double inSeconds, bool inWanted, int64_t inOwnWaitPerCall = 0)
    {
        int64_t first = -1;
        const int64_t end = frames + static_cast<int64_t> (inSeconds * kRate);
        int inBurst = 0;
        while (frames < end)
        {
            if (monitor.OnHostCall (inPace.callFrames) == inWanted && first < 0)
                first = frames;
            frames += inPace.callFrames;
            // The plug-in's own waits pass on the clock but are not the host's pace.
            clock.Advance (inOwnWaitPerCall);
            monitor.AddOwnWait (inOwnWaitPerCall);
            if (++inBurst == inPace.burst)
            {
                inBurst = 0;
                const double period = inPace.callFrames * inPace.burst / kRate * inPace.speed;
                clock.Advance (static_cast<int64_t> (std::llround (period * 1.0e9)));
            }
        }
        return first;
    }
};

TEST (HostPaceMonitor, AHostAtTheDevicesPaceIsNeverTakenForOffline)
{
    const std::vector<Pace> paces = {
        { "32-frame calls", 32, 1, 1.0 },
        { "512-frame calls", 512, 1, 1.0 },
        { "8192-frame calls", 8192, 1, 1.0 },
        { "a 4096-frame device buffer in 8 calls at once", 512, 8, 1.0 },
        { "an 8192-frame device buffer in 64 calls at once", 128, 64, 1.0 },
        { "a loaded machine, slower than real time", 256, 1, 1.2 },
        { "a host slightly fast (a device clock 20 percent off)", 512, 1, 0.8 },
    };
    for (const Pace& pace : paces)
    {
        PacedHost run;
        EXPECT_EQ (run.Drive (pace, 20.0, true), -1) << pace.name;
    }
}

TEST (HostPaceMonitor, AnExportFasterThanRealTimeIsSeenWithinTheFirstStreamedBlock)
{
    // The first 32768 frames of a sample are in memory: the monitor must
    // answer before a hit at the very start reads past them.
    const std::vector<Pace> paces = {
        { "10x, 512-frame calls", 512, 1, 0.1 },
        { "100x, 64-frame calls", 64, 1, 0.01 },
        { "4x, 256-frame calls", 256, 1, 0.25 },
        { "10x, 32768-frame calls", 32768, 1, 0.1 },
        { "no time at all between calls", 1024, 1, 0.0 },
    };
    for (const Pace& pace : paces)
    {
        PacedHost run;
        const int64_t first = run.Drive (pace, 10.0, true);
        EXPECT_GE (first, 0) << pace.name;
        EXPECT_LE (first, 32768) << pace.name;
        EXPECT_EQ (run.Drive (pace, 10.0, false), -1) << pace.name << ": and stays so";
    }
}

TEST (HostPaceMonitor, TheHostsPaceLeavesOutThePluginsOwnWaits)
{
    // Ten times faster than real time, but the plug-in waited for its disk
    // so long that each call took twice its audio's length.
    PacedHost run;
    const Pace pace { "10x", 512, 1, 0.1 };
    const int64_t waitPerCall = static_cast<int64_t> (2.0 * 512 / kRate * 1.0e9);
    const int64_t first = run.Drive (pace, 1.0, true, waitPerCall);
    EXPECT_GE (first, 0);
    EXPECT_EQ (run.Drive (pace, 10.0, false, waitPerCall), -1) << "it is still an export";
}

TEST (HostPaceMonitor, AfterAnExportTheDevicesPaceIsRealTimeAgainWithinHalfASecond)
{
    PacedHost run;
    ASSERT_GE (run.Drive ({ "export", 512, 1, 0.05 }, 5.0, true), 0);
    const int64_t exportEnd = run.frames;
    const int64_t back = run.Drive ({ "device", 512, 1, 1.0 }, 5.0, false);
    ASSERT_GE (back, 0);
    EXPECT_LE (back - exportEnd, static_cast<int64_t> (0.5 * kRate));
    EXPECT_EQ (run.Drive ({ "device", 512, 1, 1.0 }, 10.0, true), -1) << "and stays so";

    // A new rate starts over: nothing is known until a window has passed.
    run.monitor.Reset (96000.0);
    EXPECT_FALSE (run.monitor.OnHostCall (512));
}

// The monitor finds its deciding mark from where the last one stood; the
// plain form walks every mark from the newest. Both see the same calls and
// clock through paces that speed up, slow down, change block size, pass
// empty calls and start over, and answer the same on every call.
TEST (HostPaceMonitor, TheDecidingMarkIsTheOneAPlainWalkFinds)
{
    struct PlainMonitor
    {
        struct Mark { int64_t time; int64_t frames; };
        Mark marks[16] {};
        int count = 0, newest = -1;
        int64_t frames = 0, window = 22050;
        bool faster = false;
        bool OnHostCall (int64_t inNow, int inFrames)
        {
            for (int i = 0; i < count; ++i)
            {
                const Mark& mark = marks[(newest - i + 16) % 16];
                if (frames - mark.frames < window)
                    continue;
                const double audio = static_cast<double> (frames - mark.frames) / kRate;
                const double wall = static_cast<double> (std::max<int64_t> (0, inNow - mark.time)) / 1.0e9;
                if (! faster && audio > 3.0 * wall)
                    faster = true;
                else if (faster && audio < 1.5 * wall)
                    faster = false;
                break;
            }
            if (count == 0 || frames - marks[newest].frames >= window / 8)
            {
                newest = (newest + 1) % 16;
                marks[newest] = Mark { inNow, frames };
                count = std::min (count + 1, 16);
            }
            frames += std::max (0, inFrames);
            return faster;
        }
    };

    ScriptedSteadyClock clock;
    HostPaceMonitor monitor (clock);
    monitor.Reset (kRate);
    PlainMonitor plain;
    const Pace paces[] = {
        { "device", 512, 1, 1.0 },   { "export", 256, 1, 0.05 }, { "huge calls", 30000, 1, 0.2 },
        { "burst", 64, 32, 1.0 },    { "empty calls", 0, 1, 1.0 }, { "tiny fast", 32, 1, 0.3 },
        { "slow", 4096, 1, 1.4 },    { "export", 8192, 1, 0.02 }, { "device", 128, 1, 1.0 },
    };
    int calls = 0, offline = 0;
    for (int round = 0; round < 2; ++round)
    {
        for (const Pace& pace : paces)
            for (int call = 0; call < 600; ++call, ++calls)
            {
                const bool answer = monitor.OnHostCall (pace.callFrames);
                ASSERT_EQ (answer, plain.OnHostCall (clock.GetNanoseconds(), pace.callFrames))
                    << pace.name << ", call " << call << " of round " << round;
                offline += answer ? 1 : 0;
                if ((call + 1) % pace.burst == 0)
                    clock.Advance (std::llround (pace.callFrames * pace.burst / kRate * pace.speed * 1.0e9));
            }
        // Starting over forgets the marks on both sides.
        monitor.Reset (kRate);
        plain = PlainMonitor {};
    }
    EXPECT_GT (offline, 0);
    EXPECT_LT (offline, calls);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
