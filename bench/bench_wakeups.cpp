// Wake-ups of the plug-in's threads, per thread and in all, through the VST
// 2.4 entry (our own in-process host), the LV2 bundle (lilv) and the VST3
// module (the tests' in-process host): with the host idle (no call at all)
// and with the host processing blocks at real-time pace (32 frames; 64
// through VST3) while nothing plays (the workers have nothing to do). Each
// thread's wake-ups are its context switches (voluntary and not), read from
// /proc; the host's own threads are left out. Counters are per second.
//
//   build/bench/bench_wakeups
//   VEK_BENCH_SECONDS=5 build/bench/bench_wakeups --benchmark_filter=Lv2
//
// The LV2 bundle is looked for at VEK_LV2_BUNDLE and the VST3 binary at
// VEK_VST3_PATH (the build's by default).

#include "tests/plugin/vst3_test_host.h"
#include "tools/vekhost/vst_host.h"

#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace CORVANE_ZELKO_NUVO {
namespace {

using Clock = std::chrono::steady_clock;
// A block of 32 frames at 44100 Hz lasts about 0.73 ms, so the VST 2.4 and LV2 loops make roughly
// 1378 calls per second. The output buffers and the LV2 block length option use the same constant
// and stay in step with it.
constexpr int kFrames = 32;
constexpr double kRate = 44100.0;

// A value of 0.2 or less, or text that atof reads as 0, gives the default: "0.1" measures for 3
// seconds, not for a tenth of one.
double WindowSeconds()
{
    const char* text = std::getenv ("VEK_BENCH_SECONDS");
    const double seconds = text != nullptr ? std::atof (text) : 3.0;
    return seconds > 0.2 ? seconds : 3.0;
}

// Each fixture's Open calls this before it loads the plug-in, so the variables are set by the time
// plug-in code can read them.
void UseScratchFolders()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const auto root = std::filesystem::temp_directory_path() / ("vek-bench-wakeups-" + std::to_string (getpid()));
    std::filesystem::create_directories (root);
    // The last argument 0 keeps a variable that is already set, so folders chosen by the caller
    // win over the scratch ones.
    setenv ("VEK_SETTINGS_DIR", (root / "settings").c_str(), 0);
    setenv ("VEK_LIBRARY_DIR", (root / "library").c_str(), 0);
    setenv ("VEK_TEMP_DIR", (root / "temp").c_str(), 0);
}

// switches adds up both kernel counters over the thread's whole life; only the difference of two
// samples says anything about a window.
struct ThreadSample
{
    std::string name;
    long switches = 0;
};

std::map<int, ThreadSample> ReadThreads()
{
    std::map<int, ThreadSample> threads;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        const int tid = std::atoi (entry.path().filename().c_str());
        FILE* f = std::fopen ((entry.path() / "status").c_str(), "r");
        // A thread can end between the directory listing and this open. Its status file is then
        // gone and the thread is left out of the snapshot.
        if (f == nullptr)
            continue;
        ThreadSample sample;
        char line[256];
        while (std::fgets (line, sizeof (line), f) != nullptr)
        {
            long value = 0;
            char name[64] = {};
            // The scan set runs to the end of the line, so a name with spaces stays whole. The
            // patterns match from the start of the line, so the voluntary one does not take the
            // nonvoluntary line as well and each counter is added once.
            if (std::sscanf (line, "Name: %63[^\n]", name) == 1)
                sample.name = name;
            else if (std::sscanf (line, "voluntary_ctxt_switches: %ld", &value) == 1
                     || std::sscanf (line, "nonvoluntary_ctxt_switches: %ld", &value) == 1)
                sample.switches += value;
        }
        std::fclose (f);
        threads[tid] = sample;
    }
    return threads;
}

// The threads that exist before the plug-in is loaded are the host's.
std::set<int> HostThreads()
{
    std::set<int> ids;
    for (const auto& [tid, sample] : ReadThreads())
        ids.insert (tid);
    return ids;
}

// Runs inPace (null: nothing) over the window and reports the wake-ups of
// every thread not in inHost and not the calling one, by thread name.
template <typename Pace>
void ReportWakeups (benchmark::State& ioState, const std::set<int>& inHost, Pace inPace)
{
    // The calling thread sleeps after each block, and those switches belong to the host. It is
    // normally in inHost too, as the fixture is built on this same thread.
    const int self = static_cast<int> (gettid());
    std::map<std::string, double> byName;
    double total = 0.0, seconds = 0.0;
    for (auto _ : ioState)
    {
        const auto before = ReadThreads();
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (WindowSeconds()));
        inPace (end);
        const auto after = ReadThreads();
        // The rates are divided by the time that really passed, including the second reading of
        // /proc, not by the nominal window.
        seconds += std::chrono::duration<double> (Clock::now() - start).count();
        // Only the later snapshot is walked: a thread that ended within the window is not counted,
        // and one that started in it counts from 0. A thread at 500 before and 530 after adds 30,
        // which is 10 per second over 3 seconds.
        for (const auto& [tid, now] : after)
        {
            if (tid == self || inHost.count (tid) != 0)
                continue;
            const auto then = before.find (tid);
            const double woke = static_cast<double> (now.switches - (then != before.end() ? then->second.switches : 0));
            // Threads that share a name are summed into one counter, so equally named workers show
            // up as a single figure.
            byName[now.name] += woke;
            total += woke;
        }
    }
    // The division is done by hand because the library's rate flag divides by CPU time by default,
    // and a thread that sleeps through the window uses hardly any.
    for (const auto& [name, woke] : byName)
        ioState.counters[name] = benchmark::Counter (woke / seconds);
    ioState.counters["all"] = benchmark::Counter (total / seconds);
}

void IdleUntil (Clock::time_point inEnd)
{
    std::this_thread::sleep_until (inEnd);
}

// ---- VST 2.4

struct VstFixture
{
    // Members are initialised in order of declaration, so this snapshot is taken before Open loads
    // any plug-in code. Taken after Load, it would class the plug-in's own threads as the host's
    // and drop them from the result.
    std::set<int> host = HostThreads();
    std::unique_ptr<VstHostedPlugin> plugin;
    // outs keeps raw pointers into these buffers, so they must not be resized once Open has filled
    // it, and Open is to be called once per fixture, since it appends.
    std::vector<std::vector<float>> outputs = std::vector<std::vector<float>> (34, std::vector<float> (kFrames, 0.0f));
    std::vector<float*> outs;

    bool Open()
    {
        UseScratchFolders();
        // VEK_VST_PATH, when set, replaces the library path built into the program.
        const char* path = std::getenv ("VEK_VST_PATH");
        plugin = std::make_unique<VstHostedPlugin>();
        if (! plugin->Load (path != nullptr ? path : VEK_DEFAULT_VST_PATH) || ! plugin->Open (kRate, kFrames))
            return false;
        for (auto& channel : outputs)
            outs.push_back (channel.data());
        // Start-up work (the first copies, the kit) is not measured.
        ProcessUntil (Clock::now() + std::chrono::seconds (2));
        return true;
    }
    void ProcessUntil (Clock::time_point inEnd)
    {
        // Each sleep aims at a fixed grid that starts from the first block, so processing time
        // does not add up to drift. After a block that overran, sleep_until returns at once and
        // the loop catches up.
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (kFrames / kRate));
        for (auto next = Clock::now(); next < inEnd; next += period)
        {
            plugin->Process (kFrames, nullptr, outs.data(), nullptr, 0);
            std::this_thread::sleep_until (next + period);
        }
    }
};

void Vst2_HostIdle (benchmark::State& ioState)
{
    VstFixture fixture;
    if (! fixture.Open())
        return ioState.SkipWithError ("the VST 2.4 library did not open");
    // Open has already run two seconds of blocks, so this measures a plug-in whose host has
    // stopped calling, not one that has never processed.
    ReportWakeups (ioState, fixture.host, IdleUntil);
}

void Vst2_HostProcessingNothing (benchmark::State& ioState)
{
    VstFixture fixture;
    if (! fixture.Open())
        return ioState.SkipWithError ("the VST 2.4 library did not open");
    ReportWakeups (ioState, fixture.host, [&] (Clock::time_point inEnd) { fixture.ProcessUntil (inEnd); });
}

// ---- LV2

constexpr const char* kLv2Uri = "http://corvane.invalid/plugins/zelko-nuvo";

// The plug-in receives pointers to map, blockLength and the port buffers, and map itself points
// back to the fixture. The fixture must therefore stay at one address, uncopied, for as long as
// the instance lives.
struct Lv2Fixture
{
    std::set<int> host = HostThreads();
    LilvWorld* world = nullptr;
    LilvInstance* instance = nullptr;
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map { this, &Lv2Fixture::Map };
    std::vector<std::vector<float>> audio;
    std::vector<std::vector<uint8_t>> atoms;
    std::vector<float> controls;
    int32_t blockLength = kFrames;

    // URIs are numbered from 1 in the order they are first asked for, since LV2 reserves 0 for no
    // id. emplace leaves an existing entry alone, so a repeated URI gets the same number.
    static LV2_URID Map (LV2_URID_Map_Handle inHandle, const char* inUri)
    {
        auto& ids = static_cast<Lv2Fixture*> (inHandle)->ids;
        return ids.emplace (inUri, static_cast<LV2_URID> (ids.size() + 1)).first->second;
    }

    bool Open()
    {
        UseScratchFolders();
        const char* bundle = std::getenv ("VEK_LV2_BUNDLE");
        std::string path = bundle != nullptr ? bundle : VEK_DEFAULT_LV2_BUNDLE;
        // A bundle URI has to end in a slash for lilv to resolve the files inside the bundle.
        if (path.empty() || path.back() != '/')
            path += '/';
        world = lilv_world_new();
        LilvNode* bundleUri = lilv_new_file_uri (world, nullptr, path.c_str());
        lilv_world_load_bundle (world, bundleUri);
        lilv_node_free (bundleUri);
        LilvNode* uri = lilv_new_uri (world, kLv2Uri);
        // The world owns the plug-in description, so it is not freed here. After a false return
        // the destructor still frees the world.
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        if (plugin == nullptr)
            return false;

        const LV2_URID intType = Map (this, LV2_ATOM__Int);
        // The zeroed last entry ends the list. The block length is passed by address and is a
        // member, so that address stays valid after Open returns.
        const LV2_Options_Option options[] = {
            { LV2_OPTIONS_INSTANCE, 0, Map (this, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature mapFeature { LV2_URID__map, &map };
        const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
        const LV2_Feature* features[] = { &mapFeature, &bounded, &optionsFeature, nullptr };
        instance = lilv_plugin_instantiate (plugin, kRate, features);
        if (instance == nullptr)
            return false;

        LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        const uint32_t ports = lilv_plugin_get_num_ports (plugin);
        // All three vectors get their full size before any port is connected; resizing them later
        // would leave the instance with dangling pointers.
        audio.resize (ports);
        atoms.resize (ports);
        controls.assign (ports, 0.0f);
        for (uint32_t p = 0; p < ports; ++p)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
            if (lilv_port_is_a (plugin, port, audioClass))
            {
                audio[p].assign (kFrames, 0.0f);
                lilv_instance_connect_port (instance, p, audio[p].data());
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                atoms[p].assign (8192, 0);
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atoms[p].data());
                const bool input = lilv_port_is_a (plugin, port, inputClass);
                // An atom's size leaves out its own 8-byte header. An input starts as a sequence
                // with no events, just the 8-byte body, while an output offers 8192 - 8 = 8184
                // bytes of room.
                sequence->atom.size = input ? sizeof (LV2_Atom_Sequence_Body) : 8192 - sizeof (LV2_Atom);
                sequence->atom.type = input ? Map (this, LV2_ATOM__Sequence) : Map (this, LV2_ATOM__Chunk);
                lilv_instance_connect_port (instance, p, atoms[p].data());
            }
            else
            {
                const LilvNode* name = lilv_port_get_symbol (plugin, port);
                (void) name;
                LilvNode* def = nullptr;
                lilv_port_get_range (plugin, port, &def, nullptr, nullptr);
                // Ports that are neither audio nor atom start at the default the bundle declares,
                // or at 0 without one.
                controls[p] = def != nullptr ? lilv_node_as_float (def) : 0.0f;
                if (def != nullptr)
                    lilv_node_free (def);
                lilv_instance_connect_port (instance, p, &controls[p]);
            }
        }
        for (LilvNode* node : { audioClass, atomClass, inputClass })
            lilv_node_free (node);
        // LV2 requires activation before the first run, and the ports are connected by now. The
        // destructor makes the matching deactivate call.
        lilv_instance_activate (instance);
        ProcessUntil (Clock::now() + std::chrono::seconds (2));
        return true;
    }

    void ProcessUntil (Clock::time_point inEnd)
    {
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (kFrames / kRate));
        const LV2_URID chunk = Map (this, LV2_ATOM__Chunk);
        for (auto next = Clock::now(); next < inEnd; next += period)
        {
            for (auto& bytes : atoms)
                if (! bytes.empty())
                {
                    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (bytes.data());
                    if (sequence->atom.type == chunk || sequence->atom.size > sizeof (LV2_Atom_Sequence_Body))
                    {
                        // Outputs get their room back each block.
                        sequence->atom.size = 8192 - sizeof (LV2_Atom);
                        sequence->atom.type = chunk;
                    }
                }
            lilv_instance_run (instance, kFrames);
            std::this_thread::sleep_until (next + period);
        }
    }

    // The instance goes before the world that describes its plug-in. The null checks let this run
    // after an Open that stopped half-way.
    ~Lv2Fixture()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        if (world != nullptr)
            lilv_world_free (world);
    }
};

void Lv2_HostIdle (benchmark::State& ioState)
{
    Lv2Fixture fixture;
    if (! fixture.Open())
        return ioState.SkipWithError ("the LV2 bundle did not open");
    ReportWakeups (ioState, fixture.host, IdleUntil);
}

void Lv2_HostProcessingNothing (benchmark::State& ioState)
{
    Lv2Fixture fixture;
    if (! fixture.Open())
        return ioState.SkipWithError ("the LV2 bundle did not open");
    ReportWakeups (ioState, fixture.host, [&] (Clock::time_point inEnd) { fixture.ProcessUntil (inEnd); });
}

// ---- VST3

struct Vst3Fixture
{
    std::set<int> host = HostThreads();
    vst3_test::TestHostApplication application;
    std::unique_ptr<vst3_test::Vst3Module> module;
    std::unique_ptr<vst3_test::Vst3Instance> instance;
    std::vector<float> out;

    bool Open()
    {
        UseScratchFolders();
        const char* path = std::getenv ("VEK_VST3_PATH");
        module = std::make_unique<vst3_test::Vst3Module>();
        if (! module->Load (path != nullptr ? path : VEK_DEFAULT_VST3_PATH))
            return false;
        instance = std::make_unique<vst3_test::Vst3Instance>();
        if (! instance->Create (*module, application))
            return false;
        ProcessUntil (Clock::now() + std::chrono::seconds (2));
        return true;
    }
    void ProcessUntil (Clock::time_point inEnd)
    {
        // The VST3 instance has its own block size, so the period is taken from it: 64 frames last
        // about 1.45 ms, or some 689 calls per second.
        const auto period =
            std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (vst3_test::kBlock / kRate));
        for (auto next = Clock::now(); next < inEnd; next += period)
        {
            // clear drops the samples but keeps the storage, so the buffer need not be allocated
            // afresh for each block.
            out.clear();
            instance->Run (0.0f, 0.0f, nullptr, false, out);
            std::this_thread::sleep_until (next + period);
        }
    }
    ~Vst3Fixture()
    {
        // The instance goes before the module that holds its code.
        instance.reset();
        module.reset();
    }
};

void Vst3_HostIdle (benchmark::State& ioState)
{
    Vst3Fixture fixture;
    if (! fixture.Open())
        return ioState.SkipWithError ("the VST3 module did not open");
    ReportWakeups (ioState, fixture.host, IdleUntil);
}

void Vst3_HostProcessingNothing (benchmark::State& ioState)
{
    Vst3Fixture fixture;
    if (! fixture.Open())
        return ioState.SkipWithError ("the VST3 module did not open");
    ReportWakeups (ioState, fixture.host, [&] (Clock::time_point inEnd) { fixture.ProcessUntil (inEnd); });
}

// One iteration is one whole window. Left to choose, the library would repeat the case until
// enough CPU time had gone by, which a sleeping thread hardly ever reaches.
BENCHMARK (Vst2_HostIdle)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (Vst2_HostProcessingNothing)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (Lv2_HostIdle)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (Lv2_HostProcessingNothing)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (Vst3_HostIdle)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (Vst3_HostProcessingNothing)->Iterations (1)->Unit (benchmark::kMillisecond);

} // namespace
} // namespace CORVANE_ZELKO_NUVO
