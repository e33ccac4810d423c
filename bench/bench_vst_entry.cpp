// The built VST 2.4 library driven through VSTPluginMain by our own
// in-process host, as a real host drives it: the built-in kit playing a
// groove of 16th notes, an idle instance, and a heavy case (all 16 pads on
// every 16th, each voice held until the next one), at 32- and 256-frame host
// blocks, and one hit followed by silence. Each reports the cost per 32
// frames, the real-time factor (audio time / processing time), the 99th
// percentile and the worst host call (and the instructions per 32 frames
// where the machine counts them).
// Besides: resident memory of the process after creating 1 and 4 instances,
// and the time one instance takes to create.
//
// Run on one core for steady figures:
//   taskset -c 3 build/bench/bench_vst_entry
// The groove plays the built-in kit of an empty library; for the factory
// kit (the sample-player voices a user gets) point the library at it:
//   VEK_LIBRARY_DIR=$PWD/build/factory-library build/bench/bench_vst_entry
// and for instruction counts per 32 frames, a short render under callgrind:
//   VEK_BENCH_SECONDS=4 valgrind --tool=callgrind build/bench/bench_vst_entry --benchmark_filter=Groove/32
// and for the instructions the process's first instance takes to create
// (the entry point alone, with the factory library a user installs):
//   VEK_LIBRARY_DIR=$PWD/build/factory-library valgrind --tool=callgrind --toggle-collect=VSTPluginMain \
//     build/tools/vekhost/vekhost --plugin build/plugin/vek_plugin_artefacts/Release/VST/VekVst.so --seconds 0.1
// and for each of four instances in turn (one profile per instance,
// callgrind.out.1 the first; a scratch copy of the library, as instances
// write into it):
//   VEK_LIBRARY_DIR=<copy of build/factory-library> valgrind --tool=callgrind --toggle-collect=VSTPluginMain \
//     --dump-after=VSTPluginMain build/bench/bench_vst_entry --benchmark_filter=Create

#include "tools/vekhost/vst_host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr double kRate = 44100.0;
constexpr double kTempo = 120.0;
constexpr int kOutputs = 34;

std::string PluginPath()
{
    const char* path = std::getenv ("VEK_VST_PATH");
    return path != nullptr ? path : VEK_DEFAULT_VST_PATH;
}

void UseScratchFolders()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const auto root = std::filesystem::temp_directory_path() / ("vek-bench-vst-" + std::to_string (getpid()));
    std::filesystem::create_directories (root);
    setenv ("VEK_SETTINGS_DIR", (root / "settings").c_str(), 0);
    setenv ("VEK_LIBRARY_DIR", (root / "library").c_str(), 0);
    setenv ("VEK_TEMP_DIR", (root / "temp").c_str(), 0);
}

double ResidentMegabytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Page faults taken by this thread (and threads it starts) since the first
// call: on a virtual machine each costs microseconds, so they follow creation
// time closely and, unlike it, stay steady on a loaded machine. Counted by
// the kernel's software event, which leaves out pages made resident in one
// call (madvise), as those take no fault. -1 where the event is refused.
long PageFaults()
{
    static const int counter = [] {
        perf_event_attr attr {};
        attr.type = PERF_TYPE_SOFTWARE;
        attr.size = sizeof (attr);
        attr.config = PERF_COUNT_SW_PAGE_FAULTS;
        attr.inherit = 1;
        attr.exclude_kernel = 0;
        return static_cast<int> (syscall (SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }();
    long long count = 0;
    if (counter < 0 || read (counter, &count, sizeof (count)) != static_cast<ssize_t> (sizeof (count)))
        return -1;
    return static_cast<long> (count);
}

// Instructions this thread ran in user space since the first call (the
// process calls run on it); -1 where the machine gives no such counter.
long long UserInstructions()
{
    static const int counter = [] {
        perf_event_attr attr {};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof (attr);
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        return static_cast<int> (syscall (SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }();
    long long count = 0;
    if (counter < 0 || read (counter, &count, sizeof (count)) != static_cast<ssize_t> (sizeof (count)))
        return -1;
    return count;
}

struct TimedEvent
{
    int64_t sample;
    uint8_t bytes[3];
};

double StepFrames() { return kRate * 60.0 / kTempo / 4.0; }

// The command-line host's groove: two bars of 16ths on channel 10 over the
// kit's notes 60 to 75, hats on every 16th.
std::vector<TimedEvent> BuildGroove (int64_t inFrames)
{
    struct Hit { int step; uint8_t note; uint8_t velocity; };
    static const Hit kGroove[] = {
        {0, 60, 124}, {0, 70, 100}, {3, 60, 70}, {8, 60, 118}, {10, 60, 96},
        {16, 60, 124}, {24, 60, 118}, {27, 60, 80}, {29, 60, 90},
        {4, 62, 120}, {12, 62, 120}, {15, 62, 42}, {20, 62, 120}, {23, 62, 40},
        {28, 62, 124}, {31, 62, 48}, {28, 63, 96},
        {14, 66, 92}, {30, 66, 96}, {22, 65, 64}, {6, 65, 60},
        {18, 73, 70}, {26, 73, 84}, {21, 72, 50}, {25, 72, 54},
        {9, 74, 66}, {11, 75, 58}, {29, 67, 88}, {30, 68, 84}, {31, 69, 80},
        {13, 61, 52}, {19, 71, 60},
    };
    std::vector<TimedEvent> events;
    const double step = StepFrames();
    for (int64_t s = 0;; ++s)
    {
        const int64_t on = std::llround (double (s) * step);
        const int64_t off = std::llround ((double (s) + 0.5) * step);
        if (on >= inFrames)
            break;
        const int inLoop = int (s % 32);
        if (inLoop != 14 && inLoop != 30)
        {
            const uint8_t velocity = inLoop % 4 == 0 ? 112 : (inLoop % 2 == 0 ? 84 : 56);
            events.push_back ({ on, { 0x99, 64, velocity } });
            events.push_back ({ off, { 0x89, 64, 0 } });
        }
        for (const Hit& hit : kGroove)
            if (hit.step == inLoop)
            {
                events.push_back ({ on, { 0x99, hit.note, hit.velocity } });
                events.push_back ({ off, { 0x89, hit.note, 0 } });
            }
    }
    std::stable_sort (events.begin(), events.end(), [] (const TimedEvent& a, const TimedEvent& b) { return a.sample < b.sample; });
    return events;
}

// All 16 pads on every 16th; each note is held until just before the next.
std::vector<TimedEvent> BuildHeavy (int64_t inFrames)
{
    std::vector<TimedEvent> events;
    const double step = StepFrames();
    for (int64_t s = 0;; ++s)
    {
        const int64_t on = std::llround (double (s) * step);
        if (on >= inFrames)
            break;
        const int64_t off = std::llround (double (s + 1) * step) - 1;
        for (uint8_t note = 60; note < 76; ++note)
        {
            events.push_back ({ on, { 0x99, note, uint8_t (80 + (note * 7 + s) % 40) } });
            events.push_back ({ off, { 0x89, note, 0 } });
        }
    }
    std::stable_sort (events.begin(), events.end(), [] (const TimedEvent& a, const TimedEvent& b) { return a.sample < b.sample; });
    return events;
}

std::unique_ptr<VstHostedPlugin> OpenPlugin (int inBlock, bool inPlaying = true)
{
    UseScratchFolders();
    auto plugin = std::make_unique<VstHostedPlugin>();
    if (! plugin->Load (PluginPath()) || ! plugin->Open (kRate, inBlock))
        return nullptr;
    VstHostTransport transport;
    transport.tempo = kTempo;
    transport.playing = inPlaying;
    plugin->SetTransport (transport);
    return plugin;
}

// kIdle: the host's transport runs and sends no notes (the project's own
// pattern plays, if it has one); kStopped: the transport stands still and
// nothing plays at all; kOneHit: as kIdle after one kick at the start, timed
// only from two seconds on (the hit's sample has long ended: it should cost
// what kIdle does).
enum Scenario { kGroove = 0, kIdle = 1, kHeavy = 2, kStopped = 3, kOneHit = 4 };
constexpr double kOneHitSilenceSeconds = 2.0;

// Renders inSeconds of the scenario once per benchmark iteration and reports
// the statistics of every host call over all iterations.
void RunScenario (benchmark::State& state, Scenario inScenario, double inSeconds)
{
    const int block = static_cast<int> (state.range (0));
    auto plugin = OpenPlugin (block, inScenario != kStopped);
    if (plugin == nullptr)
    {
        state.SkipWithError ("cannot load the VST library (set VEK_VST_PATH)");
        return;
    }
    const int64_t frames = std::llround (inSeconds * kRate);
    std::vector<TimedEvent> events = inScenario == kGroove ? BuildGroove (frames)
                                   : inScenario == kHeavy  ? BuildHeavy (frames)
                                                           : std::vector<TimedEvent>();
    int64_t timedFrom = 0;
    if (inScenario == kOneHit)
    {
        events = { { 0, { 0x99, 60, 110 } }, { int64_t (StepFrames() / 2), { 0x89, 60, 0 } } };
        timedFrom = std::llround (kOneHitSilenceSeconds * kRate);
    }

    std::vector<std::vector<float>> outputs (kOutputs, std::vector<float> (size_t (block), 0.0f));
    std::vector<float*> outs;
    for (auto& channel : outputs)
        outs.push_back (channel.data());
    std::vector<VstHostMidiEvent> blockEvents;
    std::vector<double> calls;
    calls.reserve (size_t (frames / block + 1) * 4);
    double totalSeconds = 0.0;
    int64_t totalFrames = 0;
    long long instructions = 0;
    bool counted = UserInstructions() >= 0;

    for (auto _ : state)
    {
        size_t next = 0;
        for (int64_t done = 0; done < frames; done += block)
        {
            blockEvents.clear();
            while (next < events.size() && events[next].sample < done + block)
            {
                VstHostMidiEvent e;
                e.sampleOffset = int32_t (std::max<int64_t> (0, events[next].sample - done));
                std::memcpy (e.bytes, events[next].bytes, 3);
                blockEvents.push_back (e);
                ++next;
            }
            const long long i0 = UserInstructions();
            const auto t0 = std::chrono::steady_clock::now();
            plugin->Process (block, nullptr, outs.data(), blockEvents.data(), int (blockEvents.size()));
            const auto t1 = std::chrono::steady_clock::now();
            const long long i1 = UserInstructions();
            if (done < timedFrom)
                continue;
            const double seconds = std::chrono::duration<double> (t1 - t0).count();
            calls.push_back (seconds);
            totalSeconds += seconds;
            instructions += i1 - i0;
            counted = counted && i0 >= 0 && i1 >= 0;
        }
        totalFrames += std::max<int64_t> (0, frames - timedFrom);
        benchmark::DoNotOptimize (outputs[0][0]);
    }
    if (calls.empty())
        return;
    std::sort (calls.begin(), calls.end());
    const double audioSeconds = double (totalFrames) / kRate;
    state.counters["us_per_32"] = 1e6 * totalSeconds / (double (totalFrames) / 32.0);
    state.counters["rt_factor"] = audioSeconds / totalSeconds;
    state.counters["p99_us"] = 1e6 * calls[std::min (calls.size() - 1, size_t (double (calls.size()) * 0.99))];
    state.counters["worst_us"] = 1e6 * calls.back();
    if (counted)
        state.counters["instructions_per_32"] = double (instructions) / (double (totalFrames) / 32.0);
    plugin->Close();
}

// VEK_BENCH_SECONDS renders that many seconds of each scenario instead (short
// runs under callgrind, whose instruction counts are steady on a loaded machine).
double ScenarioSeconds (double inDefault)
{
    const char* seconds = std::getenv ("VEK_BENCH_SECONDS");
    return seconds != nullptr && std::atof (seconds) > 0.0 ? std::atof (seconds) : inDefault;
}

void BM_VstGroove (benchmark::State& state) { RunScenario (state, kGroove, ScenarioSeconds (120.0)); }
void BM_VstIdle (benchmark::State& state) { RunScenario (state, kIdle, ScenarioSeconds (30.0)); }
void BM_VstHeavy (benchmark::State& state) { RunScenario (state, kHeavy, ScenarioSeconds (30.0)); }
void BM_VstStopped (benchmark::State& state) { RunScenario (state, kStopped, ScenarioSeconds (30.0)); }
void BM_VstOneHitThenSilence (benchmark::State& state)
{
    RunScenario (state, kOneHit, kOneHitSilenceSeconds + ScenarioSeconds (30.0));
}

BENCHMARK (BM_VstGroove)->Arg (32)->Arg (256)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_VstIdle)->Arg (32)->Arg (256)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_VstHeavy)->Arg (32)->Arg (256)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_VstStopped)->Arg (32)->Arg (256)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_VstOneHitThenSilence)->Arg (32)->Arg (256)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// The host's editor idle call (effEditIdle), editor closed.
void BM_VstEditIdle (benchmark::State& state)
{
    auto plugin = OpenPlugin (256);
    if (plugin == nullptr)
    {
        state.SkipWithError ("cannot load the VST library (set VEK_VST_PATH)");
        return;
    }
    for (auto _ : state)
        plugin->Idle();
    plugin->Close();
}
BENCHMARK (BM_VstEditIdle)->Unit (benchmark::kMicrosecond)->UseRealTime();

// Creation time of one instance (on average, the first, and each further
// one), the page faults and (where the machine counts them) the instructions
// creating one takes on the creating thread, and resident memory with 1 and
// 4 live, and with the 4 after each has restored a state.
void BM_VstCreateAndResident (benchmark::State& state)
{
    UseScratchFolders();
    double createSeconds = 0.0, firstSeconds = 0.0;
    long faults = 0, firstFaults = 0;
    long long instructions = 0, firstInstructions = 0;
    const bool counted = UserInstructions() >= 0;
    double rssBefore = 0.0, rssOne = 0.0, rssFour = 0.0, rssFourRestored = 0.0;
    int created = 0;
    for (auto _ : state)
    {
        rssBefore = ResidentMegabytes();
        std::vector<std::unique_ptr<VstHostedPlugin>> plugins;
        for (int i = 0; i < 4; ++i)
        {
            const long faultsBefore = PageFaults();
            const long long instructionsBefore = UserInstructions();
            const auto t0 = std::chrono::steady_clock::now();
            auto plugin = OpenPlugin (256);
            const auto t1 = std::chrono::steady_clock::now();
            const long long instructionsTaken = UserInstructions() - instructionsBefore;
            const long faultsTaken = PageFaults() - faultsBefore;
            faults += faultsTaken;
            instructions += instructionsTaken;
            if (i == 0)
            {
                firstFaults += faultsTaken;
                firstInstructions += instructionsTaken;
            }
            if (plugin == nullptr)
            {
                state.SkipWithError ("cannot load the VST library (set VEK_VST_PATH)");
                return;
            }
            // A few blocks, so that what the first render needs is counted.
            std::vector<std::vector<float>> outputs (kOutputs, std::vector<float> (256, 0.0f));
            std::vector<float*> outs;
            for (auto& channel : outputs)
                outs.push_back (channel.data());
            for (int b = 0; b < 16; ++b)
                plugin->Process (256, nullptr, outs.data(), nullptr, 0);
            createSeconds += std::chrono::duration<double> (t1 - t0).count();
            if (i == 0)
                firstSeconds += std::chrono::duration<double> (t1 - t0).count();
            ++created;
            plugins.push_back (std::move (plugin));
            // A copy of the mappings after each instance, to see where its memory goes.
            if (const char* prefix = std::getenv ("VEK_BENCH_SMAPS"))
            {
                std::ifstream in ("/proc/self/smaps");
                std::ofstream (std::string (prefix) + "." + std::to_string (i + 1)) << in.rdbuf();
            }
            if (i == 0)
            {
                rssOne = ResidentMegabytes();
                if (std::getenv ("VEK_BENCH_PAUSE") != nullptr) // time to read /proc/<pid>/smaps
                    sleep (static_cast<unsigned> (std::atoi (std::getenv ("VEK_BENCH_PAUSE"))));
            }
        }
        rssFour = ResidentMegabytes();
        // As a host opens a saved project: every instance restores a state.
        std::vector<uint8_t> chunk;
        if (plugins[0]->GetChunk (chunk))
            for (auto& plugin : plugins)
                plugin->SetChunk (chunk);
        rssFourRestored = ResidentMegabytes();
        for (auto& plugin : plugins)
            plugin->Close();
    }
    state.counters["create_ms"] = created > 0 ? 1e3 * createSeconds / created : 0.0;
    const double iterations = static_cast<double> (state.iterations());
    state.counters["create_ms_first"] = iterations > 0 ? 1e3 * firstSeconds / iterations : 0.0;
    state.counters["create_ms_further"] = created > iterations ? 1e3 * (createSeconds - firstSeconds) / (created - iterations) : 0.0;
    state.counters["faults_first"] = iterations > 0 ? static_cast<double> (firstFaults) / iterations : 0.0;
    state.counters["faults_further"] = created > iterations ? static_cast<double> (faults - firstFaults) / (created - iterations) : 0.0;
    if (counted)
    {
        state.counters["Minstr_first"] = iterations > 0 ? 1e-6 * static_cast<double> (firstInstructions) / iterations : 0.0;
        state.counters["Minstr_further"] = created > iterations
                                               ? 1e-6 * static_cast<double> (instructions - firstInstructions) / (created - iterations)
                                               : 0.0;
    }
    state.counters["rss_MB_before"] = rssBefore;
    state.counters["rss_MB_1"] = rssOne;
    state.counters["rss_MB_4"] = rssFour;
    state.counters["MB_per_instance"] = (rssFour - rssOne) / 3.0;
    state.counters["rss_MB_4_restored"] = rssFourRestored;
}
// Run it in a process of its own (--benchmark_filter=Create) so that it
// sees the process before any instance lived.
BENCHMARK (BM_VstCreateAndResident)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// With the host idle (an instance open, no audio calls, no editor) the
// plug-in's own threads should sleep: this counts their wake-ups (context
// switches) and CPU time over two seconds, per thread name and in all.
// Argument 1: the host suspended the plug-in (effMainsChanged 0), as a host
// does when it stops its engine; 0: the host merely stopped calling.
// Threads whose names are longer than the 15 characters Linux keeps run
// unnamed (under the process's name): the GUI library's message thread (the
// one near 800 wake-ups/s), the kernel event dispatcher, the MIDI clock.
struct ThreadActivity
{
    std::string name;
    long switches = 0;
    long long cpuNs = 0;
};

std::vector<std::pair<int, ThreadActivity>> ReadThreads()
{
    std::vector<std::pair<int, ThreadActivity>> threads;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        const int tid = std::atoi (entry.path().filename().c_str());
        ThreadActivity activity;
        if (FILE* f = std::fopen ((entry.path() / "status").c_str(), "r"))
        {
            char line[256];
            while (std::fgets (line, sizeof (line), f) != nullptr)
            {
                long value = 0;
                char name[64] = {};
                if (std::sscanf (line, "Name: %63[^\n]", name) == 1)
                    activity.name = name;
                else if (std::sscanf (line, "voluntary_ctxt_switches: %ld", &value) == 1
                         || std::sscanf (line, "nonvoluntary_ctxt_switches: %ld", &value) == 1)
                    activity.switches += value;
            }
            std::fclose (f);
        }
        // Nanoseconds on a core, finer than the clock ticks of stat.
        if (FILE* f = std::fopen ((entry.path() / "schedstat").c_str(), "r"))
        {
            long long onCpu = 0;
            if (std::fscanf (f, "%lld", &onCpu) == 1)
                activity.cpuNs = onCpu;
            std::fclose (f);
        }
        threads.emplace_back (tid, activity);
    }
    return threads;
}

constexpr int32_t kEffMainsChanged = 12; // the VST 2.4 opcode that suspends (0) and resumes (1)

void BM_VstHostIdleWakeups (benchmark::State& state)
{
    UseScratchFolders();
    auto plugin = OpenPlugin (256);
    if (plugin == nullptr)
    {
        state.SkipWithError ("cannot load the VST library (set VEK_VST_PATH)");
        return;
    }
    std::vector<std::vector<float>> outputs (kOutputs, std::vector<float> (256, 0.0f));
    std::vector<float*> outs;
    for (auto& channel : outputs)
        outs.push_back (channel.data());
    for (int b = 0; b < 16; ++b)
        plugin->Process (256, nullptr, outs.data(), nullptr, 0);
    if (state.range (0) != 0)
        plugin->DispatchRaw (kEffMainsChanged, 0, 0, nullptr);
    // Let start-up work (loading the kit, first copies) finish first.
    usleep (1500 * 1000);
    const int self = static_cast<int> (getpid());
    constexpr double kSeconds = 2.0;
    double wakeups = 0.0, cpu = 0.0;
    for (auto _ : state)
    {
        const auto before = ReadThreads();
        usleep (static_cast<useconds_t> (kSeconds * 1e6));
        const auto after = ReadThreads();
        for (const auto& [tid, now] : after)
        {
            if (tid == self)
                continue; // the host's own thread
            const auto then = std::find_if (before.begin(), before.end(), [tid = tid] (const auto& t) { return t.first == tid; });
            const long switches = now.switches - (then != before.end() ? then->second.switches : 0);
            const long long cpuNs = now.cpuNs - (then != before.end() ? then->second.cpuNs : 0);
            wakeups += static_cast<double> (switches);
            cpu += static_cast<double> (cpuNs);
            if (std::getenv ("VEK_BENCH_THREADS") != nullptr)
                std::fprintf (stderr, "%-20s %6.1f wake-ups/s %7.3f%% of a core\n", now.name.c_str(),
                              static_cast<double> (switches) / kSeconds, 100.0 * static_cast<double> (cpuNs) * 1e-9 / kSeconds);
        }
    }
    const double iterations = static_cast<double> (state.iterations());
    state.counters["wakeups_per_s"] = wakeups / (kSeconds * iterations);
    state.counters["core_percent"] = 100.0 * cpu * 1e-9 / (kSeconds * iterations);
    plugin->Close();
}
// Run it in a process of its own (--benchmark_filter=HostIdle), so that no
// instance of another case is still about.
BENCHMARK (BM_VstHostIdleWakeups)->Arg (1)->Arg (0)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace CORVANE_ZELKO_NUVO
