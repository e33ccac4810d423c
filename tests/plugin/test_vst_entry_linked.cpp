// The VST 2.4 entry linked into this executable (the GUI library's wrapper
// and our process glue, as the built library has them), so a test reaches
// the processor behind the effect while a host drives the effect through
// VSTPluginMain, the dispatcher and processReplacing. The wrapper runs its
// own message thread, as it does inside a host.
//
// - Another thread works on the processor while a render thread calls
//   processReplacing holding no lock, as a VST 2.4 host runs it: state
//   restores, step edits and MIDI learn (edits_while_rendering_scenarios.h,
//   the same scenarios the processor runs when called directly) and
//   controller input. The checked build (tools/sanitize.sh tsan) fails these
//   on any data race; the plain build checks that every edit lands and the
//   blocks keep coming.
// - The process call neither allocates, frees, locks, waits nor makes a
//   blocking system call (support/realtime_counters.h) while the groove
//   plays and a state restore, a pattern switch, an effect type change and
//   MIDI learn land.

#include <gtest/gtest.h>
#include "plugin/vek_audio_processor.h"
#include "plugin/vst_process_entry.h"
#include "tools/vekhost/vst_host.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "hardware/hw_mapper.h"
#include "hardware/hw_msg_manager.h"
#include "kernel/sequencer_player.h"
#include "kernel/vek_software_kernel.h"
#include "midi/corvane_midi_manager.h"
#include "patterns/pattern_store.h"
#include "../hardware/controller_emulator.h"
#include "edits_while_rendering_scenarios.h"
#include "support/realtime_counters.h"
#include "support/render_thread.h"
#include "kernel/parameter_ids.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

extern "C" Vst2::AEffect* VSTPluginMain (Vst2::audioMasterCallback inAudioMaster);

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr int kFrames = 64;
constexpr int kOutputs = 34;
constexpr int kLevel1 = 40;            // the first track's level
constexpr int kMaster1 = 0, kReturn1 = 2;   // project effect slots
constexpr int kCompressor = 63, kDelay = 28;

std::atomic<std::int64_t> gLinkClock { 9000000 };

// Short MIDI messages for the next block, in storage the host reserved.
struct BlockEvents
{
    BlockEvents()
    {
        events.reserve (16);
        storage.resize (sizeof (Vst2::VstEvents) + 16 * sizeof (Vst2::VstEvent*));
    }
    void Add (int inStatus, int inData1, int inData2, int inOffset)
    {
        Vst2::VstMidiEvent e {};
        e.type = Vst2::kVstMidiType;
        e.byteSize = sizeof (e);
        e.deltaFrames = inOffset;
        e.midiData[0] = char (inStatus);
        e.midiData[1] = char (inData1);
        e.midiData[2] = char (inData2);
        if (events.size() < 16)
            events.push_back (e);
    }
    // effProcessEvents, when there are events; the list is emptied.
    void Send (VstHostedPlugin& ioPlugin)
    {
        if (events.empty())
            return;
        auto* list = reinterpret_cast<Vst2::VstEvents*> (storage.data());
        list->numEvents = static_cast<Vst2::VstInt32> (events.size());
        for (size_t i = 0; i < events.size(); ++i)
            list->events[i] = reinterpret_cast<Vst2::VstEvent*> (&events[i]);
        ioPlugin.DispatchRaw (Vst2::effProcessEvents, 0, 0, list);
        events.clear();
    }
    std::vector<Vst2::VstMidiEvent> events;
    std::vector<char> storage;
};

class VstEntryLinked : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto root = std::filesystem::temp_directory_path() / ("vek-vst-linked-" + std::to_string (getpid()));
        std::filesystem::create_directories (root / "library");
        setenv ("VEK_SETTINGS_DIR", (root / "settings").c_str(), 1);
        setenv ("VEK_LIBRARY_DIR", (root / "library").c_str(), 1);
        setenv ("VEK_TEMP_DIR", (root / "temp").c_str(), 1);
    }

    void SetUp() override
    {
        outputs.assign (kOutputs, std::vector<float> (kFrames));
        for (auto& c : outputs)
            outs.push_back (c.data());
        inputs.assign (2, std::vector<float> (kFrames));
        for (auto& c : inputs)
            ins.push_back (c.data());
        ASSERT_TRUE (plugin.LoadLinked (reinterpret_cast<void*> (&VSTPluginMain))) << plugin.GetError();
        ASSERT_TRUE (plugin.Open (44100.0, kFrames)) << plugin.GetError();
        processor = dynamic_cast<VekAudioProcessor*> (VstProcessEntry::ProcessorOf (static_cast<Vst2::AEffect*> (plugin.GetEffect())));
        ASSERT_NE (processor, nullptr);
        VstHostTransport transport;
        transport.playing = true;
        plugin.SetTransport (transport);
    }

    void TearDown() override
    {
        StopRendering();
        plugin.Close();
    }

public:
    // The road the scenarios drive (edits_while_rendering_scenarios.h).
    VekAudioProcessor& Processor() { return *processor; }
    bool SaveState (std::vector<uint8_t>& outState) { return plugin.GetChunk (outState); }
    bool RestoreState (const std::vector<uint8_t>& inState) { return plugin.SetChunk (inState); }

    // One host block: the pending events, then processReplacing.
    void Block()
    {
        events.Send (plugin);
        plugin.ProcessRaw (kFrames, ins.data(), outs.data());
    }

    // A message posted with Send goes into the next block's events.
    void StartRendering()
    {
        renderer.Start ([this] (int inMessage) {
            if (inMessage != 0)
                events.Add (inMessage >> 16, (inMessage >> 8) & 0xff, inMessage & 0xff, 3);
            Block();
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        });
    }
    void StopRendering() { renderer.Stop(); }
    void Send (int inStatus, int inData1, int inData2) { renderer.Send (inStatus, inData1, inData2); }
    void WaitBlocks (int inCount) { renderer.WaitBlocks (inCount); }
    template <typename Condition>
    bool WaitFor (Condition&& inCondition) { return renderer.WaitFor (inCondition, 3000); }

protected:
    VstHostedPlugin plugin;
    VekAudioProcessor* processor = nullptr;
    std::vector<std::vector<float>> outputs, inputs;
    std::vector<float*> outs, ins;
    BlockEvents events;
    test::RenderThread renderer;
};

TEST_F (VstEntryLinked, StateRestoresWhileTheHostRenders)
{
    test::ExpectStateRestoresLandBetweenBlocks (*this);
}

TEST_F (VstEntryLinked, StepEditsWhileTheHostRenders)
{
    test::ExpectStepEditsReachThePlayingSequencer (*this);
}

TEST_F (VstEntryLinked, MidiLearnWhileTheHostRenders)
{
    test::ExpectMidiLearnWhileRendering (*this);
}

// The controller is found when the instance is made, as in a host: its
// ports and link come first.
class VstEntryLinkedWithController : public VstEntryLinked
{
protected:
    void SetUp() override
    {
        library = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        VekHWMapper::DeleteInstance();
        mapper = VekHWMapper::CreateInstance (&ports, [] { return gLinkClock.load(); }, [] (int) {});
        emulator = std::make_unique<test::ControllerEmulator> (ports, "Zelko In", "Zelko Out", test::ControllerEmulator::kLarge);
        VstEntryLinked::SetUp();
    }

    void TearDown() override
    {
        // The polls still queued run before the mapper goes (while the
        // wrapper's message thread still runs).
        juce::WaitableEvent drained;
        juce::MessageManager::callAsync ([&drained] { drained.signal(); });
        drained.wait (2000);
        VstEntryLinked::TearDown();
        emulator.reset();
        VekHWMapper::DeleteInstance();
        library.reset();
    }

    // The link's clock runs on; its timers run on the wrapper's message
    // thread, as a real clock's timer would.
    void Pump (int inMs)
    {
        for (int t = 0; t < inMs; t += 2)
        {
            gLinkClock += 20;
            juce::MessageManager::callAsync ([m = mapper] { m->PollLink(); });
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> library;
    test::LoopbackPorts ports { { "Zelko In" }, { "Zelko Out" } };
    VekHWMapper* mapper = nullptr;
    std::unique_ptr<test::ControllerEmulator> emulator;
};

// The controller's buttons, pads and knobs arrive on the port's thread (here
// the test's) while the host renders on another.
TEST_F (VstEntryLinkedWithController, ControllerInputWhileTheHostRenders)
{
    processor->GetHWMsgManager()->RequestProcessorRebind();
    StartRendering();
    for (int i = 0; i < 300 && mapper->GetOwner() != processor; ++i)
        Pump (10);
    ASSERT_EQ (mapper->GetOwner(), processor);
    PatternStore* store = processor->GetPatternStore();
    SetStepVelocity (*store, 0, 0, 0, 2, 100);
    emulator->PressButton (48);   // erase mode
    Pump (300);
    const float modeOn = processor->getParameter (3781);
    emulator->HitPad (2, 100);
    Pump (300);
    emulator->PressButton (21);
    emulator->Turn (1, 40);
    Pump (200);
    StopRendering();
    emulator->Settle();
    EXPECT_EQ (modeOn, 1.0f);
    EXPECT_EQ (GetStepVelocity (*store, 0, 0, 0, 2), 0) << "the erase reached the store";
}

// What one stretch of counted process calls did.
struct Offences
{
    long allocations = 0, frees = 0, locks = 0, calls = 0;
    std::string first;

    void Add()
    {
        allocations += gAllocations;
        frees += gFrees;
        locks += gLocks;
        calls += gBlockingCalls;
        if (first.empty() && gFirstOffence.load() != nullptr)
            first = gFirstOffence.load();
    }
};

// Blocks on this thread, each process call counted (events and
// processReplacing both: the host calls them on its audio thread).
class CountedRender
{
public:
    CountedRender (VstHostedPlugin& ioPlugin, BlockEvents& ioEvents, std::vector<float*>& ioIns, std::vector<float*>& ioOuts)
        : plugin (ioPlugin), events (ioEvents), ins (ioIns), outs (ioOuts) {}

    void Blocks (int inCount, Offences& ioOffences)
    {
        for (int b = 0; b < inCount; ++b, ++block)
        {
            if (pads && block % 6 == 0)
                for (int pad = 0; pad < 3; ++pad)
                    events.Add (0x99, 60 + (block / 6 + pad * 5) % 16, 100 + pad * 9, (block * 7 + pad * 11) % kFrames);
            {
                RealtimeCounting counting;
                events.Send (plugin);
                plugin.ProcessRaw (kFrames, ins.data(), outs.data());
                ioOffences.Add();
            }
            for (int s = 0; s < kFrames; ++s)
                peak = std::max (peak, std::abs (outs[0][s]));
        }
    }

    float peak = 0.0f;
    bool pads = true;   // a few pads struck every sixth block

private:
    VstHostedPlugin& plugin;
    BlockEvents& events;
    std::vector<float*>& ins;
    std::vector<float*>& outs;
    int block = 0;
};

void ExpectClean (const Offences& inOffences, const char* inWhat)
{
    EXPECT_EQ (inOffences.allocations, 0) << inWhat << ", first: " << inOffences.first;
    EXPECT_EQ (inOffences.frees, 0) << inWhat << ", first: " << inOffences.first;
    EXPECT_EQ (inOffences.locks, 0) << inWhat << ", first: " << inOffences.first;
    EXPECT_EQ (inOffences.calls, 0) << inWhat << ", first: " << inOffences.first;
}

TEST_F (VstEntryLinked, TheProcessCallNeitherAllocatesLocksNorBlocks)
{
    if (! VEK_REALTIME_COUNTING)
        GTEST_SKIP() << "a sanitizer build counts nothing";
    processor->GetKernel()->SetEditorOpen (true);   // the learn flow runs with the editor
    PatternStore& store = *processor->GetPatternStore();
    for (int pattern : { 0, 7 })
    {
        MakeResidentForWrite (store, 0, pattern);
        for (int step = 0; step < 16; step += 2)
            SetStepVelocity (store, 0, pattern, step, step % 5, 100);
    }
    VekUIEventManager& ui = *processor->GetUIEventManager();
    // The command layer is the message thread's; this host thread takes its
    // lock for each of its calls.
    const auto onMessageThread = [] (auto&& inCall) {
        const juce::MessageManagerLock messageThread;
        return inCall();
    };
    onMessageThread ([&] { ui.SetParameter (kParam_PlayState, 1.0f, true); return true; });
    std::vector<uint8_t> chunk;
    ASSERT_TRUE (plugin.GetChunk (chunk));
    CountedRender host (plugin, events, ins, outs);
    Offences warmUp;
    host.Blocks (100, warmUp);   // the first blocks may set things up

    Offences groove;
    host.Blocks (400, groove);
    ExpectClean (groove, "the groove");
    EXPECT_GT (host.peak, 0.01f);

    Offences restore;
    ASSERT_TRUE (plugin.SetChunk (chunk));
    host.Blocks (400, restore);
    ExpectClean (restore, "a state restore");

    Offences patternSwitch;
    onMessageThread ([&] {
        ui.SetParameter (kParam_SwitchInstantly, 1.0f, true);
        ui.SetParameter (kParam_NextBank, 0.0f, true);
        ui.SetParameter (kParam_NextPattern, 7.0f, true);
        return true;
    });
    host.Blocks (400, patternSwitch);
    ExpectClean (patternSwitch, "a pattern switch");

    Offences effectChange;
    ASSERT_TRUE (onMessageThread ([&] { return ui.SetEffectKind (0, kMaster1, true, true, kCompressor); }));
    host.Blocks (200, effectChange);
    ASSERT_TRUE (onMessageThread ([&] { return ui.SetEffectKind (0, kReturn1, true, true, kDelay); }));
    host.Blocks (200, effectChange);
    ExpectClean (effectChange, "an effect type change");

    // The pads rest while the controller is learned (a note would be learned).
    Offences learn;
    host.pads = false;
    auto& midi = processor->GetMidiManager();
    midi.StartCCLearn (kLevel1);
    for (int i = 0; i < 2000 && midi.GetCCForParameter (kLevel1) != 22; ++i)
    {
        if (midi.GetCCLearnTarget() == kLevel1)
            events.Add (0xb0, 22, 5, 1);
        host.Blocks (1, learn);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    EXPECT_EQ (midi.GetCCForParameter (kLevel1), 22);
    for (int i = 0; i < 2000 && processor->getParameter (kLevel1) < 0.99f; ++i)
    {
        events.Add (0xb0, 22, 127, 1);
        host.Blocks (1, learn);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    EXPECT_GT (processor->getParameter (kLevel1), 0.99f);
    ExpectClean (learn, "MIDI learn");
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
