// The plug-in library loaded and unloaded again and again in one process, as
// a host scanning or reopening sessions does: the constant tables and the
// process-wide objects are built at load without the GUI library being
// initialised, every instance renders, and unloading leaves nothing mapped.

#include <gtest/gtest.h>
#include "tools/vekhost/vst_host.h"

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace CORVANE_ZELKO_NUVO {
namespace {

TEST (ProcessWideObjects, LibraryLoadsAndUnloadsRepeatedly)
{
    const char* path = std::getenv ("VEK_VST_PATH");
    ASSERT_NE (path, nullptr);
    const auto root = std::filesystem::temp_directory_path() / ("vek-process-wide-" + std::to_string (getpid()));
    std::filesystem::create_directories (root);
    setenv ("VEK_SETTINGS_DIR", (root / "settings").c_str(), 1);
    setenv ("VEK_LIBRARY_DIR", (root / "library").c_str(), 1);
    setenv ("VEK_TEMP_DIR", (root / "temp").c_str(), 1);

    // Raw load and unload: only the load-time tables run.
    for (int round = 0; round < 3; ++round)
    {
        void* handle = dlopen (path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror();
        EXPECT_NE (dlsym (handle, "VSTPluginMain"), nullptr);
        EXPECT_EQ (dlclose (handle), 0);
        EXPECT_EQ (dlopen (path, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed mapped after round " << round;
    }

    // Instances created, rendered and closed, the library unloaded each time.
    for (int round = 0; round < 3; ++round)
    {
        {
            VstHostedPlugin plugin;
            ASSERT_TRUE (plugin.Load (path)) << plugin.GetError();
            ASSERT_TRUE (plugin.Open (44100.0, 256));
            EXPECT_EQ (plugin.GetEffectName(), "Zelko Nuvo");
            std::vector<std::vector<float>> channels (34, std::vector<float> (256, 1.0f));
            std::vector<float*> outs;
            for (auto& c : channels)
                outs.push_back (c.data());
            for (int block = 0; block < 4; ++block)
                EXPECT_TRUE (plugin.Process (256, nullptr, outs.data(), nullptr, 0));
            for (float v : channels[0])
                ASSERT_TRUE (std::isfinite (v));
            plugin.Close();
        }
        void* still = dlopen (path, RTLD_NOW | RTLD_NOLOAD);
        if (still != nullptr)
            dlclose (still);
        EXPECT_EQ (still, nullptr) << "the library stayed mapped after instance round " << round;
    }
    std::filesystem::remove_all (root);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
