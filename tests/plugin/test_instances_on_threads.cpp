// Instances made and destroyed on host threads other than the one that
// renders or shows them, in the three builds a host loads (VST 2.4, VST3,
// LV2): while an instance's timers run on the GUI library's message thread,
// a host thread destroys it (as hosts do on a sample-rate change), and
// several host threads open and close instances at once. Every close ends,
// nothing crashes, and no thread is killed by force (the GUI library says so
// on stderr, which this process reads back).

#include "lv2_test_host.h"
#include "vst3_test_host.h"
#include "tools/vekhost/vst_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr const char* kKilled = "killing thread by force";

// What the process writes to stderr while this lives, passed on as well.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush (stderr);
        mSaved = dup (2);
        if (mSaved < 0 || pipe (mPipe) != 0)
            return;
        dup2 (mPipe[1], 2);
        mReader = std::thread ([this] {
            char buffer[4096];
            for (ssize_t got; (got = read (mPipe[0], buffer, sizeof (buffer))) > 0;)
            {
                [[maybe_unused]] const auto passed = write (mSaved, buffer, static_cast<size_t> (got));
                const std::lock_guard<std::mutex> guard (mLock);
                mText.append (buffer, static_cast<size_t> (got));
            }
        });
    }
    ~StderrCapture()
    {
        Stop();
        if (mSaved >= 0)
            close (mSaved);
    }
    // Everything written so far; the capture ends.
    std::string Stop()
    {
        if (mReader.joinable())
        {
            std::fflush (stderr);
            dup2 (mSaved, 2);
            close (mPipe[1]);
            mReader.join();
            close (mPipe[0]);
        }
        const std::lock_guard<std::mutex> guard (mLock);
        return mText;
    }

private:
    int mSaved = -1;
    int mPipe[2] { -1, -1 };
    std::thread mReader;
    std::mutex mLock;
    std::string mText;
};

// Runs inJob on a thread of its own and waits for it to end. The deadline
// is far beyond any loaded machine's pace: it only fails a run that hangs
// (whose thread then cannot be joined, so the process ends).
void RunOnHostThreadAndWait (const std::function<void()>& inJob, int inDeadlineSeconds = 600)
{
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread host ([&] {
        inJob();
        const std::lock_guard<std::mutex> guard (lock);
        done = true;
        ended.notify_all();
    });
    std::unique_lock<std::mutex> guard (lock);
    if (! ended.wait_for (guard, std::chrono::seconds (inDeadlineSeconds), [&] { return done; }))
    {
        std::fprintf (stderr, "a host thread never finished: hung\n");
        std::fflush (stderr);
        std::_Exit (1);
    }
    guard.unlock();
    host.join();
}

class InstancesOnThreads : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto root = std::filesystem::temp_directory_path() / ("vek-instances-threads-" + std::to_string (getpid()));
        std::filesystem::create_directories (root);
        setenv ("VEK_SETTINGS_DIR", (root / "settings").c_str(), 1);
        setenv ("VEK_LIBRARY_DIR", (root / "library").c_str(), 1);
        setenv ("VEK_TEMP_DIR", (root / "temp").c_str(), 1);
    }
};

// Hands the message thread parameter changes to carry, so that its timers
// have work when the instance goes.
void RenderVst (VstHostedPlugin& ioPlugin, int inBlocks)
{
    std::vector<std::vector<float>> outputs (34, std::vector<float> (256, 0.0f));
    std::vector<float*> outs;
    for (auto& channel : outputs)
        outs.push_back (channel.data());
    for (int b = 0; b < inBlocks; ++b)
    {
        ioPlugin.SetParameter (b % 16, static_cast<float> (b % 8) / 8.0f);
        const VstHostMidiEvent note { 0, { 0x90, static_cast<uint8_t> (60 + b % 16), 100 } };
        ioPlugin.Process (256, nullptr, outs.data(), &note, 1);
    }
}

TEST_F (InstancesOnThreads, Vst2InstancesOpenedAndClosedOnSeveralThreadsAtOnceAllClose)
{
    const char* path = std::getenv ("VEK_VST_PATH");
    ASSERT_NE (path, nullptr);
    // Held for the whole test: the library stays loaded between instances,
    // as in a host.
    void* library = dlopen (path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    StderrCapture log;

    constexpr int kThreads = 4, kRounds = 10;
    std::atomic<int> failures { 0 };
    RunOnHostThreadAndWait ([&] {
        std::vector<std::thread> hosts;
        for (int t = 0; t < kThreads; ++t)
            hosts.emplace_back ([&] {
                for (int round = 0; round < kRounds; ++round)
                {
                    VstHostedPlugin plugin;
                    if (! plugin.Load (path) || ! plugin.Open (44100.0, 256))
                        ++failures;
                    else
                        RenderVst (plugin, 8);
                    plugin.Close();
                }
            });
        for (auto& host : hosts)
            host.join();
    });
    EXPECT_EQ (failures.load(), 0);
    EXPECT_EQ (log.Stop().find (kKilled), std::string::npos);
    dlclose (library);
}

TEST_F (InstancesOnThreads, Vst2InstanceClosedOnAnotherThreadWhileItsTimersRun)
{
    const char* path = std::getenv ("VEK_VST_PATH");
    ASSERT_NE (path, nullptr);
    void* library = dlopen (path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    StderrCapture log;
    for (int round = 0; round < 4; ++round)
    {
        auto plugin = std::make_unique<VstHostedPlugin>();
        ASSERT_TRUE (plugin->Load (path) && plugin->Open (44100.0, 256)) << plugin->GetError();
        RenderVst (*plugin, 12);
        RunOnHostThreadAndWait ([&] { plugin.reset(); });
    }
    EXPECT_EQ (log.Stop().find (kKilled), std::string::npos);
    dlclose (library);
}

TEST_F (InstancesOnThreads, Lv2InstanceFreedOnAnotherThreadWhileItsTimersRun)
{
    lv2_test::Lv2World world;
    ASSERT_NE (world.plugin, nullptr) << "bundle not found (VEK_LV2_BUNDLE)";
    StderrCapture log;
    // One instance stays: the wrapper's message thread runs throughout, as
    // in a host with other instances open.
    lv2_test::Lv2Instance keeper;
    ASSERT_TRUE (keeper.Create (world));
    std::vector<float> out;
    for (int round = 0; round < 4; ++round)
    {
        auto instance = std::make_unique<lv2_test::Lv2Instance>();
        ASSERT_TRUE (instance->Create (world));
        for (int block = 0; block < 24; ++block)
        {
            out.clear();
            instance->Run (0.0f, 0.0f, block % 4 == 0 ? 60 + block % 16 : -1, out);
        }
        RunOnHostThreadAndWait ([&] { instance.reset(); });
    }
    EXPECT_EQ (log.Stop().find (kKilled), std::string::npos);
}

TEST_F (InstancesOnThreads, Vst3InstanceDestroyedOnAnotherThreadWhileItsTimersRun)
{
    const char* path = std::getenv ("VEK_VST3_PATH");
    ASSERT_NE (path, nullptr);
    vst3_test::TestHostApplication host;
    vst3_test::Vst3Module module;
    ASSERT_TRUE (module.Load (path));
    StderrCapture log;
    std::vector<float> out;
    for (int round = 0; round < 4; ++round)
    {
        auto instance = std::make_unique<vst3_test::Vst3Instance>();
        ASSERT_TRUE (instance->Create (module, host));
        for (int block = 0; block < 24; ++block)
        {
            vst3_test::NoteList notes;
            if (block % 4 == 0)
                notes.AddNoteOn (60 + block % 16, 0.8f);
            out.clear();
            instance->Run (0.0f, 0.0f, &notes, true, out);
        }
        RunOnHostThreadAndWait ([&] { instance.reset(); });
    }
    EXPECT_EQ (log.Stop().find (kKilled), std::string::npos);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
