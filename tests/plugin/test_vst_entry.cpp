// The built VST 2.4 library, loaded through VSTPluginMain as a host loads it.

#include <gtest/gtest.h>
#include "tools/vekhost/vst_host.h"
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr int32_t kMagic = ('V' << 24) | ('s' << 16) | ('t' << 8) | 'P';
constexpr int32_t kFlagHasEditor = 1 << 0;
constexpr int32_t kFlagCanReplacing = 1 << 4;
constexpr int32_t kFlagProgramChunks = 1 << 5;
constexpr int32_t kFlagIsSynth = 1 << 8;

std::string PluginPath() { return std::getenv ("VEK_VST_PATH"); }

class VstEntry : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto root = std::filesystem::temp_directory_path() / ("vek-vst-entry-" + std::to_string (getpid()));
        std::filesystem::create_directories (root);
        setenv ("VEK_SETTINGS_DIR", (root / "settings").c_str(), 1);
        setenv ("VEK_LIBRARY_DIR", (root / "library").c_str(), 1);
        setenv ("VEK_TEMP_DIR", (root / "temp").c_str(), 1);
    }

    static std::unique_ptr<VstHostedPlugin> LoadOne()
    {
        auto plugin = std::make_unique<VstHostedPlugin>();
        EXPECT_TRUE (plugin->Load (PluginPath())) << plugin->GetError();
        return plugin;
    }

    // Active Sensing bytes a plug-in sent back over inCalls rendering calls.
    static int ActiveSensingOver (VstHostedPlugin& inPlugin, int inCalls)
    {
        std::vector<std::vector<float>> channels (34, std::vector<float> (64, 0.0f));
        std::vector<float*> outs;
        for (auto& c : channels)
            outs.push_back (c.data());
        std::vector<float> in (64, 0.0f);
        const float* ins[2] = { in.data(), in.data() };
        inPlugin.ClearReceivedMidi();
        for (int i = 0; i < inCalls; ++i)
            inPlugin.Process (64, ins, outs.data(), nullptr, 0);
        int count = 0;
        for (const auto& e : inPlugin.GetReceivedMidi())
            if (e.bytes[0] == 0xFE)
                ++count;
        return count;
    }
};

TEST_F (VstEntry, DescribesASynthWith2InAnd34Out)
{
    auto plugin = LoadOne();
    const auto info = plugin->GetInfo();
    EXPECT_EQ (info.magic, kMagic);
    EXPECT_EQ (info.numInputs, 2);
    EXPECT_EQ (info.numOutputs, 34);
    EXPECT_EQ (info.numParams, 769);
    EXPECT_EQ (info.numPrograms, 0);
    const int32_t wanted = kFlagIsSynth | kFlagHasEditor | kFlagProgramChunks | kFlagCanReplacing;
    EXPECT_EQ (info.flags & wanted, wanted);
    EXPECT_EQ (plugin->GetEffectName(), "Zelko Nuvo");
}

TEST_F (VstEntry, HostVersionZeroGivesNoPlugin)
{
    VstHostedPlugin plugin;
    plugin.SetVersionAnswer (0);
    EXPECT_FALSE (plugin.Load (PluginPath()));
}

TEST_F (VstEntry, RendersMidiOutAndStateThroughTheEntryPoint)
{
    auto plugin = LoadOne();
    ASSERT_TRUE (plugin->Open (48000.0, 64));
    EXPECT_EQ (ActiveSensingOver (*plugin, 100), 2);

    plugin->SetParameter (12, 0.3f);
    std::vector<float> in (64, 0.0f);
    std::vector<std::vector<float>> channels (34, std::vector<float> (64, 0.0f));
    std::vector<float*> outs;
    for (auto& c : channels)
        outs.push_back (c.data());
    const float* ins[2] = { in.data(), in.data() };
    plugin->Process (64, ins, outs.data(), nullptr, 0);
    EXPECT_FLOAT_EQ (plugin->GetParameter (12), 0.3f);

    std::vector<uint8_t> chunk;
    ASSERT_TRUE (plugin->GetChunk (chunk));
    ASSERT_FALSE (chunk.empty());

    auto other = LoadOne();
    ASSERT_TRUE (other->Open (48000.0, 64));
    ASSERT_TRUE (other->SetChunk (chunk));
    EXPECT_FLOAT_EQ (other->GetParameter (12), 0.3f);
}

TEST_F (VstEntry, FifthInstanceStaysSilentForItsWholeLife)
{
    std::vector<std::unique_ptr<VstHostedPlugin>> plugins;
    for (int i = 0; i < 5; ++i)
    {
        plugins.push_back (LoadOne());
        ASSERT_TRUE (plugins.back()->Open (44100.0, 64));
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (ActiveSensingOver (*plugins[static_cast<size_t> (i)], 50), 1) << "instance " << i;
    EXPECT_EQ (ActiveSensingOver (*plugins[4], 100), 0);

    for (int i = 0; i < 4; ++i)
        plugins[static_cast<size_t> (i)].reset();
    EXPECT_EQ (ActiveSensingOver (*plugins[4], 100), 0);

    auto sixth = LoadOne();
    ASSERT_TRUE (sixth->Open (44100.0, 64));
    EXPECT_EQ (ActiveSensingOver (*sixth, 50), 1);
}

TEST_F (VstEntry, ParameterNamesAndTextsForTheHost)
{
    auto plugin = LoadOne();
    ASSERT_TRUE (plugin->Open (44100.0, 64));
    struct Named { int id; const char* name; };
    for (const Named& n : { Named { 0, "Main Volume" }, Named { 2, "Shuffle Amount" }, Named { 3, "LPF Cut" },
                            Named { 5, "Master Filter" }, Named { 7, " 1  Mute" }, Named { 22, "16  Mute" },
                            Named { 23, " 1  Solo" }, Named { 39, " 1  Vol" }, Named { 57, " 1  Pan" },
                            Named { 191, " 1  Cutoff" }, Named { 223, " 1  Filter Type" }, Named { 110, "Slicer Bypass" },
                            Named { 729, "Return 1  - Bypass" }, Named { 753, "Master FX 1 - Bypass" },
                            Named { 767, "Next Pattern" }, Named { 768, "Next Bank" } })
        EXPECT_EQ (plugin->GetParameterName (n.id), n.name) << n.id;

    // Texts follow the value the host set, once a block has applied it.
    std::vector<std::vector<float>> channels (34, std::vector<float> (64, 0.0f));
    std::vector<float*> outs;
    for (auto& c : channels)
        outs.push_back (c.data());
    std::vector<float> in (64, 0.0f);
    const float* ins[2] = { in.data(), in.data() };
    struct Shown { int id; float value; const char* text; };
    for (const Shown& t : { Shown { 39, 0.0f, "-90 db" }, Shown { 39, 0.5f, "-33 db" }, Shown { 6, 0.0f, "OFF" },
                            Shown { 5, 0.0f, "LPF" }, Shown { 3, 0.0f, "  20Hz" } })
    {
        plugin->SetParameter (t.id, t.value);
        plugin->Process (64, ins, outs.data(), nullptr, 0);
        EXPECT_FLOAT_EQ (plugin->GetParameter (t.id), t.value) << t.id;
        EXPECT_EQ (plugin->GetParameterDisplay (t.id), t.text) << t.id << " at " << t.value;
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
