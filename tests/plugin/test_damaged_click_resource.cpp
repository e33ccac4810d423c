// A damaged click file in the resources folder: the built VST library still
// creates and opens an instance promptly (the click is refused and reported).

#include <gtest/gtest.h>
#include "tools/vekhost/vst_host.h"
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

namespace CORVANE_ZELKO_NUVO {
namespace {

TEST (DamagedClickResource, InstanceCreationReturnsPromptly)
{
    const auto root = std::filesystem::temp_directory_path() / ("vek-damaged-click-" + std::to_string (getpid()));
    std::filesystem::remove_all (root);
    std::filesystem::create_directories (root / "resources" / "Audio");
    const auto built = std::filesystem::path (std::getenv ("VEK_BUILD_DIR")) / "resources" / "Audio";
    std::filesystem::copy_file (built / "ClickLow.aif", root / "resources" / "Audio" / "ClickLow.aif");

    // ClickHigh.aif: the good click with its sample size's top bit set.
    std::ifstream in (built / "ClickHigh.aif", std::ios::binary);
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), {});
    size_t comm = 12;
    while (comm + 16 < bytes.size() && std::memcmp (bytes.data() + comm, "COMM", 4) != 0)
        comm += 8 + ((size_t (uint8_t (bytes[comm + 4])) << 24) | (size_t (uint8_t (bytes[comm + 5])) << 16)
                     | (size_t (uint8_t (bytes[comm + 6])) << 8) | uint8_t (bytes[comm + 7]));
    ASSERT_LT (comm + 16, bytes.size());
    bytes[comm + 14] = char (bytes[comm + 14] | 0x80);
    std::ofstream (root / "resources" / "Audio" / "ClickHigh.aif", std::ios::binary).write (bytes.data(), long (bytes.size()));

    setenv ("VEK_RESOURCES_DIR", (root / "resources").c_str(), 1);
    setenv ("VEK_SETTINGS_DIR", (root / "settings").c_str(), 1);
    setenv ("VEK_LIBRARY_DIR", (root / "library").c_str(), 1);
    setenv ("VEK_TEMP_DIR", (root / "temp").c_str(), 1);

    auto job = std::async (std::launch::async, [] {
        VstHostedPlugin plugin;
        if (! plugin.Load (std::getenv ("VEK_VST_PATH")) || ! plugin.Open (44100.0, 64))
            return std::string ("load failed: ") + plugin.GetError();
        std::vector<std::vector<float>> channels (34, std::vector<float> (64, 0.0f));
        std::vector<float*> outs;
        for (auto& c : channels)
            outs.push_back (c.data());
        for (int i = 0; i < 10; ++i)
            if (! plugin.Process (64, nullptr, outs.data(), nullptr, 0))
                return std::string ("process failed");
        plugin.Close();
        return std::string();
    });
    if (job.wait_for (std::chrono::seconds (60)) != std::future_status::ready)
    {
        ADD_FAILURE() << "creating an instance did not return";
        std::fflush (nullptr);
        std::_Exit (1);   // the stuck thread cannot be joined
    }
    EXPECT_EQ (job.get(), "");
    std::filesystem::remove_all (root);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
