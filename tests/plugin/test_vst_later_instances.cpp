// Instances made one after another in one process, through the VST 2.4
// entry as a host makes them: the library's message thread already runs
// while a further instance is created, and every one starts with the project
// on disk, whatever was made and closed before it.

#include <gtest/gtest.h>
#include "tools/vekhost/vst_host.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO {
namespace {

struct Start
{
    std::vector<uint8_t> chunk;
    std::vector<float> audio; // the first second, all 34 outputs
};

// The state straight after creation, then a second with the transport running.
Start Record (VstHostedPlugin& ioPlugin)
{
    Start start;
    EXPECT_TRUE (ioPlugin.GetChunk (start.chunk));
    VstHostTransport transport;
    transport.playing = true;
    ioPlugin.SetTransport (transport);
    std::vector<std::vector<float>> channels (34, std::vector<float> (256));
    std::vector<float*> outs;
    for (auto& c : channels)
        outs.push_back (c.data());
    for (int b = 0; b < 44100 / 256; ++b)
    {
        ioPlugin.Process (256, nullptr, outs.data(), nullptr, 0);
        for (const auto& c : channels)
            start.audio.insert (start.audio.end(), c.begin(), c.end());
    }
    return start;
}

TEST (VstLaterInstances, EveryInstanceStartsInTheFirstOnesStateAndSoundWhateverWasClosedBefore)
{
    const char* build = std::getenv ("VEK_BUILD_DIR");
    ASSERT_NE (build, nullptr);
    const auto library = std::filesystem::path (build) / "factory-library";
    ASSERT_TRUE (std::filesystem::exists (library / "prefered_preset_0.prefs")) << "the build writes the library";
    const auto root = std::filesystem::temp_directory_path() / ("vek-later-instances-" + std::to_string (getpid()));
    std::filesystem::create_directories (root / "settings");
    setenv ("VEK_SETTINGS_DIR", (root / "settings").c_str(), 1);
    setenv ("VEK_LIBRARY_DIR", library.c_str(), 1);
    setenv ("VEK_TEMP_DIR", (root / "temp").c_str(), 1);

    auto open = [] {
        auto plugin = std::make_unique<VstHostedPlugin>();
        plugin->SetOfflineRender (true);
        EXPECT_TRUE (plugin->Load (std::getenv ("VEK_VST_PATH"))) << plugin->GetError();
        EXPECT_TRUE (plugin->Open (44100.0, 256));
        return plugin;
    };

    // The process's first instance, then closed: the next ones are made with
    // the message thread running, two and three of them live at once.
    auto first = open();
    const Start reference = Record (*first);
    first->Close();
    first.reset();
    float peak = 0.0f;
    for (float v : reference.audio)
        peak = std::max (peak, std::abs (v));
    ASSERT_GT (peak, 1.0e-3f) << "the groove sounds";

    // Made while the message thread runs, a round of its timers may fall in
    // any part of a creation: a few rounds of three live instances each.
    for (int round = 0; round < 3; ++round)
    {
        std::vector<std::unique_ptr<VstHostedPlugin>> live;
        for (int made = 1; made <= 3; ++made)
        {
            live.push_back (open());
            const Start later = Record (*live.back());
            EXPECT_TRUE (later.chunk == reference.chunk) << "round " << round << ", instance " << made << ": the same state bytes";
            ASSERT_EQ (later.audio.size(), reference.audio.size());
            EXPECT_TRUE (std::memcmp (later.audio.data(), reference.audio.data(), later.audio.size() * sizeof (float)) == 0)
                << "round " << round << ", instance " << made << ": the same first second";
        }
        for (auto& plugin : live)
            plugin->Close();
    }
    std::error_code ignored;
    std::filesystem::remove_all (root, ignored);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
