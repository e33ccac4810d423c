// The built VST 2.4 library with the host idle: the plug-in's own threads
// wake a handful of times a second, not hundreds, and the calls that hand
// the GUI library's event loop to the host's thread and back still return.
// A process of its own: every thread of it is counted.

#include <gtest/gtest.h>
#include "tools/vekhost/vst_host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr int32_t kEffMainsChanged = 12;
constexpr int32_t kEffEditClose = 15;

struct ThreadCount
{
    std::string name;
    long switches = 0;
};

// Context switches (each one wake-up) of every thread but the calling one.
std::map<int, ThreadCount> ReadOtherThreads()
{
    std::map<int, ThreadCount> threads;
    const int self = static_cast<int> (gettid());
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        const int tid = std::atoi (entry.path().filename().c_str());
        if (tid == self)
            continue;
        FILE* f = std::fopen ((entry.path() / "status").c_str(), "r");
        if (f == nullptr)
            continue;
        ThreadCount count;
        char line[256];
        while (std::fgets (line, sizeof (line), f) != nullptr)
        {
            long value = 0;
            char name[64] = {};
            if (std::sscanf (line, "Name: %63[^\n]", name) == 1)
                count.name = name;
            else if (std::sscanf (line, "voluntary_ctxt_switches: %ld", &value) == 1
                     || std::sscanf (line, "nonvoluntary_ctxt_switches: %ld", &value) == 1)
                count.switches += value;
        }
        std::fclose (f);
        threads[tid] = count;
    }
    return threads;
}

// Wake-ups over one second, in all and per thread name.
long WakeupsOverASecond (std::string& outBreakdown)
{
    const auto before = ReadOtherThreads();
    std::this_thread::sleep_for (std::chrono::seconds (1));
    const auto after = ReadOtherThreads();
    long total = 0;
    std::map<std::string, long> byName;
    for (const auto& [tid, now] : after)
    {
        const auto then = before.find (tid);
        const long woke = now.switches - (then != before.end() ? then->second.switches : 0);
        total += woke;
        byName[now.name] += woke;
    }
    outBreakdown.clear();
    for (const auto& [name, woke] : byName)
        outBreakdown += name + " " + std::to_string (woke) + "; ";
    return total;
}

class VstIdleWakeups : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto root = std::filesystem::temp_directory_path() / ("vek-vst-idle-" + std::to_string (getpid()));
        std::filesystem::create_directories (root);
        setenv ("VEK_SETTINGS_DIR", (root / "settings").c_str(), 1);
        setenv ("VEK_LIBRARY_DIR", (root / "library").c_str(), 1);
        setenv ("VEK_TEMP_DIR", (root / "temp").c_str(), 1);
        plugin = std::make_unique<VstHostedPlugin>();
        ASSERT_TRUE (plugin->Load (std::getenv ("VEK_VST_PATH"))) << plugin->GetError();
        ASSERT_TRUE (plugin->Open (44100.0, 256));
        RenderSome();
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->Close();
    }

    void RenderSome()
    {
        std::vector<std::vector<float>> outputs (34, std::vector<float> (256, 0.0f));
        std::vector<float*> outs;
        for (auto& channel : outputs)
            outs.push_back (channel.data());
        for (int b = 0; b < 16; ++b)
            plugin->Process (256, nullptr, outs.data(), nullptr, 0);
    }

    std::unique_ptr<VstHostedPlugin> plugin;
};

// A suspended instance: its threads, the GUI library's message thread among
// them, sleep until something happens (the message thread used to look every
// millisecond: some 700 wake-ups a second). An editor call, which stops that
// thread and starts it again, returns, and the threads sleep again after it;
// the resumed instance renders.
TEST_F (VstIdleWakeups, ASuspendedInstanceSleepsAndAnEditorCallStillReturns)
{
    plugin->DispatchRaw (kEffMainsChanged, 0, 0, nullptr);
    // Start-up work (the first copies, the kit) and the workers' back-off.
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    // What is left (some 50): the GUI library's timer thread (it looks at
    // least every 100 ms) and the timers it runs, the streaming and
    // sample-loading workers' idle polls, a few more from the others. The
    // bound leaves room for a loaded machine.
    std::string breakdown;
    const long idle = WakeupsOverASecond (breakdown);
    EXPECT_LT (idle, 150) << breakdown;

    for (int round = 0; round < 3; ++round)
    {
        plugin->DispatchRaw (kEffEditClose, 0, 0, nullptr);
        plugin->Idle();
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    const long afterEditorCalls = WakeupsOverASecond (breakdown);
    EXPECT_LT (afterEditorCalls, 150) << breakdown;

    plugin->DispatchRaw (kEffMainsChanged, 0, 1, nullptr);
    RenderSome();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
