// The built VST 2.4 library, loaded through VSTPluginMain as a host loads it.

#include <gtest/gtest.h>
#include "tools/vekhost/vst_host.h"
#include "support/inflate_chunk.h"
#include "patterns/pattern_store.h"
#include "patterns/pattern_store_stream.h"
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <cstring>
#include <zlib.h>
#include <cmath>

namespace CORVANE_ZELKO_NUVO {
namespace {

// Loads the built plug-in and drives it as a host would: it reads the description, renders blocks
// of 64 frames, exchanges state chunks and looks at the MIDI sent back. Each test makes its
// instances through LoadOne and opens them before rendering. RenderBlocks collects the audio for
// exact comparison, while ActiveSensingOver counts one MIDI byte to tell a working instance from a
// silent one. The instances of a test share one process, which the tests with several of them
// depend on.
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
        // The process id keeps test processes running at the same time out of each other's
        // folders. The variables are set once, before the first test of the suite loads a plug-in,
        // and the final 1 replaces values inherited from the shell.
        const auto root = std::filesystem::temp_directory_path() / ("vek-vst-entry-" + std::to_string (getpid()));
        std::filesystem::create_directories (root);
        setenv ("VEK_SETTINGS_DIR", (root / "settings").c_str(), 1);
        setenv ("VEK_LIBRARY_DIR", (root / "library").c_str(), 1);
        setenv ("VEK_TEMP_DIR", (root / "temp").c_str(), 1);
    }

    static std::unique_ptr<VstHostedPlugin> LoadOne()
    {
        // EXPECT is used because ASSERT cannot leave a function that returns a value. A failed
        // load is therefore reported here, yet the caller still gets a non-null object.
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
        // Messages from earlier rendering are dropped, so the count covers only the calls made
        // below.
        inPlugin.ClearReceivedMidi();
        for (int i = 0; i < inCalls; ++i)
            inPlugin.Process (64, ins, outs.data(), nullptr, 0);
        int count = 0;
        // 0xFE is the MIDI status byte of Active Sensing, a message of one byte, so the first byte
        // is enough to recognise it.
        for (const auto& e : inPlugin.GetReceivedMidi())
            if (e.bytes[0] == 0xFE)
                ++count;
        return count;
    }
};

// Renders inBlocks blocks of 64 frames; every output channel appended. The
// inputs carry inInput, the outputs hold inStale before each call.
std::vector<float> RenderBlocks (VstHostedPlugin& ioPlugin, int inBlocks, float inInput = 0.0f, float inStale = 0.0f)
{
    // Samples are laid out block by block, then channel by channel: frame f of channel c in block
    // b is at (b * 34 + c) * 64 + f. Eight blocks give 8 * 34 * 64 = 17408 values.
    std::vector<float> out;
    std::vector<std::vector<float>> channels (34, std::vector<float> (64));
    std::vector<float*> outs;
    for (auto& c : channels)
        outs.push_back (c.data());
    std::vector<float> in (64, inInput);
    const float* ins[2] = { in.data(), in.data() };
    for (int b = 0; b < inBlocks; ++b)
    {
        // The same buffers serve every call, so they are refilled each time. With a non-zero
        // inStale, a channel the plug-in leaves unwritten shows up in the result.
        for (auto& c : channels)
            std::fill (c.begin(), c.end(), inStale);
        ioPlugin.Process (64, ins, outs.data(), nullptr, 0);
        for (auto& c : channels)
            out.insert (out.end(), c.begin(), c.end());
    }
    return out;
}

std::vector<uint8_t> Inflate (const std::vector<uint8_t>& inChunk) { return test::InflateChunk (inChunk); }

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
    // Only the four wanted bits are compared; further flags may be set without failing the test.
    EXPECT_EQ (info.flags & wanted, wanted);
    EXPECT_EQ (plugin->GetEffectName(), "Zelko Nuvo");

    EXPECT_EQ (plugin->GetInputName (0), "Input L");
    EXPECT_EQ (plugin->GetInputName (1), "Input R");
}

TEST_F (VstEntry, AChunkLoadedIntoAFreshInstanceRendersBitIdentically)
{
    auto original = LoadOne();
    auto restored = LoadOne();
    for (auto* p : { original.get(), restored.get() })
    {
        // Both instances get the same rate, block size and two blocks of rendering, so they have
        // the same history before the state is exchanged.
        ASSERT_TRUE (p->Open (44100.0, 64));
        RenderBlocks (*p, 2);
    }

    // Pattern steps reach a VST 2.4 instance only inside a chunk: a chunk of
    // the older layout (the original's values, then a pattern section with
    // track 0 on every other step and track 3 off the beat) is loaded, then
    // parameters are set, then the original's own chunk goes to the other.
    std::vector<uint8_t> chunk;
    ASSERT_TRUE (original->GetChunk (chunk));
    std::vector<uint8_t> plain = Inflate (chunk);
    ASSERT_FALSE (plain.empty());
    // The name takes 18 bytes, its terminator one and the next field four, so the key starts at
    // byte 23. The loop stops at the key's own terminator; with that at byte k, the values end at
    // k + 1 + 4 + 17932.
    size_t valuesEnd = std::strlen ("ZelkoNuvoHostState") + 1 + 4;
    while (valuesEnd < plain.size() && plain[valuesEnd] != 0)
        ++valuesEnd;
    valuesEnd += 1 + 4 + 4 * 4483;      // key end, count, values
    ASSERT_LT (valuesEnd, plain.size());
    plain.resize (valuesEnd);
    // This is byte 19, the first of the four after the name's terminator; the other three are
    // kept.
    plain[std::strlen ("ZelkoNuvoHostState") + 1] = 2; // the layout with a bare pattern section
    auto patterns = CreatePatternStore();
    for (int step = 0; step < 16; step += 2)
        SetStepVelocity (*patterns, 0, 0, step, 0, 110);
    for (int step = 1; step < 16; step += 4)
        SetStepVelocity (*patterns, 0, 0, step, 3, 90);
    std::vector<uint8_t> section (kPatternSectionSizeV7);
    uint32_t position = 0;
    ASSERT_TRUE (WritePatternStore (*patterns, section.data(), section.size(), position));
    // Version and section size go ahead of the section, each as four bytes with the lowest first:
    // 0x1234 becomes 34 12 00 00.
    for (uint32_t word : { static_cast<uint32_t> (kPatternStreamVersion), static_cast<uint32_t> (section.size()) })
        for (int b = 0; b < 4; ++b)
            plain.push_back (static_cast<uint8_t> (word >> (8 * b)));
    plain.insert (plain.end(), section.begin(), section.end());
    ASSERT_TRUE (original->SetChunk (plain));
    // These follow SetChunk because the values inside the chunk would otherwise replace them.
    for (const auto& [id, value] : std::vector<std::pair<int, float>> { { 0, 0.7f }, { 39, 0.95f }, { 57, 0.1f },
                                                                        { 42, 0.6f }, { 60, 0.9f }, { 3, 0.4f } })
        original->SetParameter (id, value);

    // No block is rendered between setting the parameters and saving, so the chunk has to carry
    // values that no process call has seen yet.
    ASSERT_TRUE (original->GetChunk (chunk));
    ASSERT_TRUE (restored->SetChunk (chunk));
    EXPECT_FLOAT_EQ (restored->GetParameter (39), 0.95f);

    std::vector<float> out[2];
    for (int i = 0; i < 2; ++i)
    {
        // Each instance goes through the same sequence: 8 blocks before the transport is set to
        // playing, then 400 after, about 0.58 seconds at 44100 Hz.
        auto& p = i == 0 ? *original : *restored;
        out[i] = RenderBlocks (p, 8);
        VstHostTransport transport;
        transport.playing = true;
        p.SetTransport (transport);
        const auto playing = RenderBlocks (p, 400);
        out[i].insert (out[i].end(), playing.begin(), playing.end());
    }
    // Two silent renders would also match, so the comparison counts only if something was heard.
    float peak = 0.0f;
    for (float v : out[0])
        peak = std::max (peak, std::fabs (v));
    ASSERT_GT (peak, 1.0e-3f) << "the groove sounds";
    // The sizes must agree first, since memcmp reads the length of out[0] from both buffers. It
    // compares bits, so even 0.0 against -0.0 would fail.
    ASSERT_EQ (out[0].size(), out[1].size());
    EXPECT_TRUE (std::memcmp (out[0].data(), out[1].data(), out[0].size() * sizeof (float)) == 0);
}

TEST_F (VstEntry, HostVersionZeroGivesNoPlugin)
{
    VstHostedPlugin plugin;
    // The answer has to be in place before Load, because the load itself is what must fail.
    plugin.SetVersionAnswer (0);
    EXPECT_FALSE (plugin.Load (PluginPath()));
}

TEST_F (VstEntry, RendersMidiOutAndStateThroughTheEntryPoint)
{
    auto plugin = LoadOne();
    ASSERT_TRUE (plugin->Open (48000.0, 64));
    // 100 calls are 6400 frames, about 133 ms at 48000 Hz, and two messages are due in that time.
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
    // This instance never renders, so the value read back can only have come from the chunk.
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
    // 50 calls are 3200 frames, about 73 ms at 44100 Hz, long enough for exactly one message from
    // each of the first four.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (ActiveSensingOver (*plugins[static_cast<size_t> (i)], 50), 1) << "instance " << i;
    EXPECT_EQ (ActiveSensingOver (*plugins[4], 100), 0);

    // Audio on the host's inputs and stale data in its output buffers: the
    // fifth instance answers with silence on every output.
    for (float v : RenderBlocks (*plugins[4], 4, 0.5f, 0.25f))
        ASSERT_EQ (v, 0.0f);

    // reset leaves null entries in the vector, so index 4 still refers to the fifth instance. It
    // must stay silent even after the other four are gone.
    for (int i = 0; i < 4; ++i)
        plugins[static_cast<size_t> (i)].reset();
    EXPECT_EQ (ActiveSensingOver (*plugins[4], 100), 0);

    // The fifth is still loaded here, yet a new instance works: room freed by the others goes to
    // instances made later, not to one that already exists.
    auto sixth = LoadOne();
    ASSERT_TRUE (sixth->Open (44100.0, 64));
    EXPECT_EQ (ActiveSensingOver (*sixth, 50), 1);
}

TEST_F (VstEntry, ParameterNamesAndTextsForTheHost)
{
    auto plugin = LoadOne();
    ASSERT_TRUE (plugin->Open (44100.0, 64));
    // Names are compared exactly, including the leading space that pads one-digit strip numbers,
    // as in " 1 BD Mute" beside "16 FX Mute".
    struct Named { int id; const char* name; };
    // Without a library the built-in kit plays; its drums name the strips too.
    for (const Named& n : { Named { 0, "Main Volume" }, Named { 2, "Shuffle Amount" }, Named { 3, "LPF Cut" },
                            Named { 5, "Master Filter" }, Named { 7, " 1 BD Mute" }, Named { 22, "16 FX Mute" },
                            Named { 23, " 1 BD Solo" }, Named { 39, " 1 BD Vol" }, Named { 57, " 1 BD Pan" },
                            Named { 191, " 1 BD Cutoff" }, Named { 223, " 1 BD Filter Type" }, Named { 110, "Slicer Bypass" },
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
        // The order matters: set, render one block, then read the value and its text. Parameter 39
        // is shown at two values, so a text left over from the first would fail the second.
        plugin->SetParameter (t.id, t.value);
        plugin->Process (64, ins, outs.data(), nullptr, 0);
        EXPECT_FLOAT_EQ (plugin->GetParameter (t.id), t.value) << t.id;
        EXPECT_EQ (plugin->GetParameterDisplay (t.id), t.text) << t.id << " at " << t.value;
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
