// A state saved, set into an instance that has already rendered, and saved
// again, through the built VST 2.4 library with the factory library a user
// installs: the bytes come back as they went, with or without host writes
// before the save, and two saves in a row agree. A host that compares
// states would otherwise mark an untouched session changed.

#include <gtest/gtest.h>
#include "tools/vekhost/vst_host.h"
#include "support/inflate_chunk.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr int kFrames = 128;

std::vector<uint8_t> Inflate (const std::vector<uint8_t>& inChunk) { return test::InflateChunk (inChunk); }

// Where two plain chunks part, for the failure message: how many bytes
// differ and the first few places.
std::string Difference (const std::vector<uint8_t>& inA, const std::vector<uint8_t>& inB)
{
    std::string text;
    int differing = 0;
    const size_t n = std::min (inA.size(), inB.size());
    for (size_t i = 0; i < n; ++i)
        if (inA[i] != inB[i] && ++differing <= 6)
            text += " byte " + std::to_string (i) + ": " + std::to_string (inA[i]) + "/" + std::to_string (inB[i]) + ";";
    if (inA.size() != inB.size())
        text += " sizes " + std::to_string (inA.size()) + " / " + std::to_string (inB.size());
    return " (" + std::to_string (differing) + " bytes differ)" + text;
}

class VstRunningRestore : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const char* build = std::getenv ("VEK_BUILD_DIR");
        ASSERT_NE (build, nullptr);
        const auto library = std::filesystem::path (build) / "factory-library";
        ASSERT_TRUE (std::filesystem::exists (library / "prefered_preset_0.prefs")) << "the build writes the library";
        const auto root = std::filesystem::temp_directory_path() / ("vek-running-restore-" + std::to_string (getpid()));
        std::filesystem::create_directories (root / "settings");
        setenv ("VEK_SETTINGS_DIR", (root / "settings").c_str(), 1);
        setenv ("VEK_LIBRARY_DIR", library.c_str(), 1);
        setenv ("VEK_TEMP_DIR", (root / "temp").c_str(), 1);
    }

    static std::unique_ptr<VstHostedPlugin> Open()
    {
        auto plugin = std::make_unique<VstHostedPlugin>();
        plugin->SetOfflineRender (true);
        EXPECT_TRUE (plugin->Load (std::getenv ("VEK_VST_PATH"))) << plugin->GetError();
        EXPECT_TRUE (plugin->Open (44100.0, kFrames));
        return plugin;
    }

    // The factory groove with the transport running, and pad notes on the
    // tracks the writes touch at the start.
    static void Render (VstHostedPlugin& ioPlugin, int inBlocks)
    {
        VstHostTransport transport = ioPlugin.GetTransport();
        transport.playing = true;
        ioPlugin.SetTransport (transport);
        std::vector<std::vector<float>> channels (34, std::vector<float> (kFrames));
        std::vector<float*> outs;
        for (auto& c : channels)
            outs.push_back (c.data());
        VstHostMidiEvent notes[4];
        for (int i = 0; i < 4; ++i)
            notes[i].bytes[0] = 0x90, notes[i].bytes[1] = static_cast<uint8_t> (60 + i), notes[i].bytes[2] = 100;
        for (int b = 0; b < inBlocks; ++b)
            ASSERT_TRUE (ioPlugin.Process (kFrames, nullptr, outs.data(), notes, b == 0 ? 4 : 0)) << ioPlugin.GetError();
    }

    static std::vector<uint8_t> Chunk (VstHostedPlugin& inPlugin)
    {
        std::vector<uint8_t> chunk;
        EXPECT_TRUE (inPlugin.GetChunk (chunk)) << inPlugin.GetError();
        return chunk;
    }
};

// Track levels and pans of the first two tracks, as a host automates them.
const std::vector<std::pair<int, float>> kLevelWrites = { { 39, 0.45f }, { 40, 0.7f }, { 57, 0.3f }, { 58, 0.8f } };

TEST_F (VstRunningRestore, SaveRestoreIntoARunningInstanceSaveGivesTheSameBytes)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, float>> writes;
    };
    for (const Case& c : { Case { "no host write", {} }, Case { "track level writes", kLevelWrites } })
    {
        SCOPED_TRACE (c.name);
        auto source = Open();
        auto running = Open();
        Render (*source, 40);
        Render (*running, 40);
        for (const auto& [id, value] : c.writes)
            source->SetParameter (id, value);
        if (! c.writes.empty())
            Render (*source, 40);

        const auto chunk = Chunk (*source);
        const auto plain = Inflate (chunk);
        ASSERT_FALSE (plain.empty());
        const auto twice = Inflate (Chunk (*source));
        EXPECT_TRUE (plain == twice) << "a second save differs" << Difference (plain, twice);

        // Into the other running instance, and back into the one that made it.
        for (VstHostedPlugin* into : { running.get(), source.get() })
        {
            ASSERT_TRUE (into->SetChunk (chunk)) << into->GetError();
            const auto again = Inflate (Chunk (*into));
            EXPECT_TRUE (plain == again) << (into == source.get() ? "into its own instance" : "into another instance")
                                         << ": save, restore, save differs" << Difference (plain, again);
            Render (*into, 40);
            const auto rendered = Inflate (Chunk (*into));
            EXPECT_TRUE (plain == rendered) << (into == source.get() ? "into its own instance" : "into another instance")
                                            << ": after blocks the save differs" << Difference (plain, rendered);
        }
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
