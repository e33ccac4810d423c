// The built VST 2.4 library's process calls as careless hosts make them: the
// channel lists a host hands over (in place, null, shared channels, no
// inputs, a block longer than announced) give what distinct channels give;
// bypassed and double-precision blocks give the inputs and silence; and a
// playing block through the entry point neither allocates nor locks.

#include <gtest/gtest.h>
#include "tools/vekhost/vst_host.h"
#include "support/realtime_counters.h"

namespace Vst2
{
#include "pluginterfaces/vst2.x/aeffect.h"
#include "pluginterfaces/vst2.x/aeffectx.h"
}

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr int kOutputs = 34;
constexpr int kInputs = 2;
constexpr float kStale = 0.25f;

class VstProcessLists : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto root = std::filesystem::temp_directory_path() / ("vek-vst-lists-" + std::to_string (getpid()));
        std::filesystem::create_directories (root);
        setenv ("VEK_SETTINGS_DIR", (root / "settings").c_str(), 1);
        setenv ("VEK_LIBRARY_DIR", (root / "library").c_str(), 1);
        setenv ("VEK_TEMP_DIR", (root / "temp").c_str(), 1);
    }

    static std::unique_ptr<VstHostedPlugin> OpenOne (int inBlockSize)
    {
        auto plugin = std::make_unique<VstHostedPlugin>();
        EXPECT_TRUE (plugin->Load (std::getenv ("VEK_VST_PATH"))) << plugin->GetError();
        EXPECT_TRUE (plugin->Open (44100.0, inBlockSize)) << plugin->GetError();
        return plugin;
    }
};

// A few pads struck in block inBlock (none in most blocks).
struct Notes
{
    std::vector<Vst2::VstMidiEvent> events;
    std::vector<char> storage;

    void SendFor (VstHostedPlugin& ioPlugin, int inBlock, int inFrames)
    {
        events.clear();
        if (inBlock % 6 == 0)
            for (int pad = 0; pad < 3; ++pad)
            {
                Vst2::VstMidiEvent e {};
                e.type = Vst2::kVstMidiType;
                e.byteSize = sizeof (e);
                e.deltaFrames = (inBlock * 7 + pad * 11) % inFrames;
                e.midiData[0] = char (0x99);
                e.midiData[1] = char (60 + (inBlock / 6 + pad * 5) % 16);
                e.midiData[2] = char (100 + pad * 9);
                events.push_back (e);
            }
        if (events.empty())
            return;
        storage.assign (sizeof (Vst2::VstEvents) + events.size() * sizeof (Vst2::VstEvent*), 0);
        auto* list = reinterpret_cast<Vst2::VstEvents*> (storage.data());
        list->numEvents = static_cast<Vst2::VstInt32> (events.size());
        for (size_t i = 0; i < events.size(); ++i)
            list->events[i] = reinterpret_cast<Vst2::VstEvent*> (&events[i]);
        ioPlugin.DispatchRaw (Vst2::effProcessEvents, 0, 0, list);
    }
};

// The host's buffers: distinct outputs, inputs holding inInput; every output
// holds kStale before each call.
struct HostBuffers
{
    explicit HostBuffers (int inFrames, float inInput = 0.0f)
        : outputs (kOutputs, std::vector<float> (size_t (inFrames))), inputs (kInputs, std::vector<float> (size_t (inFrames), inInput))
    {
        for (auto& c : outputs)
            outs.push_back (c.data());
        for (auto& c : inputs)
            ins.push_back (c.data());
    }
    void Stale()
    {
        for (auto& c : outputs)
            std::fill (c.begin(), c.end(), kStale);
    }
    std::vector<std::vector<float>> outputs, inputs;
    std::vector<float*> outs, ins;
};

// Renders inBlocks calls of inFrames; inArrange may rewrite the lists the
// plug-in gets. Returns every channel's samples, channel by channel per call,
// as the host's buffers hold them after each call.
std::vector<float> Render (VstHostedPlugin& ioPlugin, int inBlocks, int inFrames,
                           const std::function<void (HostBuffers&, std::vector<float*>& ins, std::vector<float*>& outs)>& inArrange = {})
{
    HostBuffers host (inFrames);
    Notes notes;
    std::vector<float> result;
    for (int b = 0; b < inBlocks; ++b)
    {
        host.Stale();
        std::vector<float*> ins = host.ins, outs = host.outs;
        if (inArrange)
            inArrange (host, ins, outs);
        notes.SendFor (ioPlugin, b, inFrames);
        EXPECT_TRUE (ioPlugin.ProcessRaw (inFrames, ins.empty() ? nullptr : ins.data(), outs.data()));
        for (const auto& c : host.outputs)
            result.insert (result.end(), c.begin(), c.end());
    }
    return result;
}

float Peak (const std::vector<float>& inSamples)
{
    float peak = 0.0f;
    for (float s : inSamples)
        peak = std::max (peak, std::abs (s));
    return peak;
}

TEST_F (VstProcessLists, CarelessChannelListsHearWhatDistinctChannelsHear)
{
    constexpr int kFrames = 64;
    constexpr int kBlocks = 40;
    const std::vector<float> reference = Render (*OpenOne (kFrames), kBlocks, kFrames);
    ASSERT_GT (Peak (reference), 0.01f) << "the pads sounded";
    // The processor writes every output: no stale sample is left anywhere.
    for (float s : reference)
        ASSERT_NE (s, kStale);

    auto sample = [] (const std::vector<float>& inAll, int inBlock, int inChannel, int inFrame) {
        return inAll[(size_t (inBlock) * kOutputs + size_t (inChannel)) * kFrames + size_t (inFrame)];
    };
    struct Case
    {
        const char* name;
        std::function<void (HostBuffers&, std::vector<float*>&, std::vector<float*>&)> arrange;
        int nullChannel;      // its host buffer is not written (-1: none)
        int sharedBy;         // channel sharedBy holds channel sharedFrom's samples
        int sharedFrom;
    };
    const Case cases[] = {
        { "inputs in place of the first outputs",
          [] (HostBuffers& h, std::vector<float*>& ins, std::vector<float*>&) { ins[0] = h.outs[0]; ins[1] = h.outs[1]; }, -1, -1, -1 },
        { "no input list", [] (HostBuffers&, std::vector<float*>& ins, std::vector<float*>&) { ins.clear(); }, -1, -1, -1 },
        { "a null input", [] (HostBuffers&, std::vector<float*>& ins, std::vector<float*>&) { ins[1] = nullptr; }, -1, -1, -1 },
        { "a null output", [] (HostBuffers&, std::vector<float*>&, std::vector<float*>& outs) { outs[5] = nullptr; }, 5, -1, -1 },
        { "two outputs on one buffer", [] (HostBuffers& h, std::vector<float*>&, std::vector<float*>& outs) { outs[9] = h.outs[3]; }, 9, 3, 9 },
        { "a main output on an aux buffer", [] (HostBuffers& h, std::vector<float*>&, std::vector<float*>& outs) { outs[20] = h.outs[0]; }, 20, 0, 20 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plugin = OpenOne (kFrames);
        const std::vector<float> got = Render (*plugin, kBlocks, kFrames, c.arrange);
        int mismatches = 0;
        for (int b = 0; b < kBlocks; ++b)
            for (int ch = 0; ch < kOutputs; ++ch)
                for (int f = 0; f < kFrames; ++f)
                {
                    float want = sample (reference, b, ch, f);
                    if (ch == c.nullChannel)
                        want = kStale;
                    if (ch == c.sharedBy)
                        want = sample (reference, b, c.sharedFrom, f);
                    mismatches += sample (got, b, ch, f) != want ? 1 : 0;
                }
        EXPECT_EQ (mismatches, 0);
    }
}

TEST_F (VstProcessLists, ABlockLongerThanAnnouncedRendersAsAnyBlockWould)
{
    // Announced 64, given 300 with a null output (its stand-in holds 128
    // frames): the block goes in pieces and sounds as a host of 300 hears it.
    constexpr int kFrames = 300;
    const std::vector<float> reference = Render (*OpenOne (512), 8, kFrames);
    ASSERT_GT (Peak (reference), 0.01f);
    const std::vector<float> got = Render (*OpenOne (64), 8, kFrames, [] (HostBuffers&, std::vector<float*>&, std::vector<float*>& outs) {
        outs[30] = nullptr;
    });
    int mismatches = 0;
    for (size_t i = 0; i < got.size(); ++i)
    {
        const bool nullChannel = (i / kFrames) % kOutputs == 30;
        mismatches += got[i] != (nullChannel ? kStale : reference[i]) ? 1 : 0;
    }
    EXPECT_EQ (mismatches, 0);
}

TEST_F (VstProcessLists, BypassedAndDoublePrecisionBlocksGiveTheInputsAndSilence)
{
    constexpr int kFrames = 64;
    {
        auto plugin = OpenOne (kFrames);
        EXPECT_EQ (plugin->DispatchRaw (Vst2::effSetBypass, 0, 1, nullptr), 1);
        HostBuffers host (kFrames, 0.5f);
        Notes notes;
        for (int b = 0; b < 12; ++b)
        {
            host.Stale();
            notes.SendFor (*plugin, b, kFrames);
            ASSERT_TRUE (plugin->ProcessRaw (kFrames, host.ins.data(), host.outs.data()));
            for (int ch = 0; ch < kOutputs; ++ch)
                for (float s : host.outputs[size_t (ch)])
                    ASSERT_EQ (s, ch < kInputs ? 0.5f : 0.0f) << "block " << b << " channel " << ch;
        }
        // A bypassed instrument passes the host's MIDI on, as it was given.
        int notesBack = 0;
        for (const auto& e : plugin->GetReceivedMidi())
            notesBack += e.bytes[0] == 0x99 ? 1 : 0;
        EXPECT_EQ (notesBack, 6);
        EXPECT_EQ (plugin->DispatchRaw (Vst2::effSetBypass, 0, 0, nullptr), 1);
        const std::vector<float> playing = Render (*plugin, 12, kFrames);
        EXPECT_GT (Peak (playing), 0.01f) << "plays again once the bypass is off";
    }
    {
        // The processor has no double-precision block: the host gets its
        // inputs back and silence, as from the library's wrapper.
        auto plugin = OpenOne (kFrames);
        std::vector<std::vector<double>> outputs (kOutputs, std::vector<double> (kFrames, 0.25));
        std::vector<std::vector<double>> inputs (kInputs, std::vector<double> (kFrames, 0.5));
        std::vector<double*> outs, ins;
        for (auto& c : outputs)
            outs.push_back (c.data());
        for (auto& c : inputs)
            ins.push_back (c.data());
        ASSERT_TRUE (plugin->ProcessDoubleRaw (kFrames, ins.data(), outs.data()));
        for (int ch = 0; ch < kOutputs; ++ch)
            for (double s : outputs[size_t (ch)])
                ASSERT_EQ (s, ch < kInputs ? 0.5 : 0.0) << "channel " << ch;
    }
}

TEST_F (VstProcessLists, APlayingBlockThroughTheEntryNeitherAllocatesNorLocks)
{
    constexpr int kFrames = 64;
    auto plugin = OpenOne (kFrames);
    HostBuffers host (kFrames);
    Notes notes;
    for (int b = 0; b < 50; ++b)   // the first blocks may set things up
    {
        notes.SendFor (*plugin, b, kFrames);
        plugin->ProcessRaw (kFrames, host.ins.data(), host.outs.data());
    }
    long allocations = 0, frees = 0, locks = 0;
    float peak = 0.0f;
    for (int b = 50; b < 250; ++b)
    {
        // Events are built by the host before the block; the count starts at
        // the plug-in's calls.
        Notes blockNotes;
        blockNotes.events.reserve (8);
        blockNotes.storage.reserve (256);
        plugin->ClearReceivedMidi();   // keeps the host's room for what comes back
        {
            RealtimeCounting counting;
            blockNotes.SendFor (*plugin, b, kFrames);
            plugin->ProcessRaw (kFrames, host.ins.data(), host.outs.data());
            allocations += gAllocations;
            frees += gFrees;
            locks += gLocks;
        }
        peak = std::max (peak, Peak (host.outputs[0]));
    }
    EXPECT_GT (peak, 0.01f);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
}

TEST_F (VstProcessLists, AStateRestoredWhileTheHostRendersNeverSendsTheInputsOrOldSamplesOut)
{
    // A restore suspends the processor for a while; whichever block that
    // begins in, the host hears the engine or silence, never its own input
    // or what its buffers held before the call.
    constexpr int kFrames = 64;
    constexpr float kInput = 0.5f;
    auto plugin = OpenOne (kFrames);
    std::vector<uint8_t> chunk;
    ASSERT_TRUE (plugin->GetChunk (chunk));

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, leaks { 0 };
    std::thread host ([&] {
        HostBuffers buffers (kFrames, kInput);
        while (! stop.load())
        {
            buffers.Stale();
            plugin->ProcessRaw (kFrames, buffers.ins.data(), buffers.outs.data());
            for (const auto& c : buffers.outputs)
                if (std::any_of (c.begin(), c.end(), [&] (float s) { return s == kStale || s == kInput; }))
                {
                    ++leaks;
                    break;
                }
            ++blocks;
        }
    });
    for (int i = 0; i < 12; ++i)
    {
        const int before = blocks.load();
        EXPECT_TRUE (plugin->SetChunk (chunk));
        while (blocks.load() < before + 4)
            std::this_thread::yield();
    }
    stop = true;
    host.join();
    EXPECT_EQ (leaks.load(), 0);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
