// What the command layer sets up when it is made and what its abstract
// interface carries: the nine-argument parameter write with its flag bits,
// the jog wheel handler that hears the MIDI-learn manager's controller
// changes and the GUI's own edits, the browser window that a push opens once
// no preset change is pending, the shared audio formats, and the sample
// layers of a drum's sample instrument (the instance's, scripted here) that
// an in-patch preview borrows.

#include "editor_test_support.h"
#include <functional>
#include "command_layer_rig.h"
#include "support/kernel_probe.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "engine/program/effect_catalogue.h"
#include "services/vek_parameter_handler.h"
#include "gui/editor/vek_undo_actions.h"
#include "midi/corvane_midi_manager.h"
#include "store/corvane_preset.h"
#include "store/vek_preset_filter_manager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment (new GuiLibraryEnvironment());

constexpr int kWheelStep = 3790, kWheelPush = 3791, kBrowserRequest = 3801, kBrowserOpen = 3805, kOpenMode = 3870;

struct FakeBrowserWindow : WheelBrowserWindow
{
    explicit FakeBrowserWindow (std::vector<std::pair<int, float>>& outInputs) : inputs (outInputs) {}
    void HandleControllerInput (int inId, float inValue) override { inputs.emplace_back (inId, inValue); }
    std::vector<std::pair<int, float>>& inputs;
};

// What the layer is made with beyond the rig's own collaborators.
struct Surroundings
{
    CorvaneMidiManager midi;
    VekPresetFilterManager filter0;
    VekParameterHandler parameterHandler { 0 };
    std::vector<std::pair<int, int>> windowsMade; // mode, tab
    std::vector<std::pair<int, float>> windowInputs;
};

struct CommandLayerHooks : ::testing::Test, Surroundings, CommandLayerRig
{
    CommandLayerHooks()
        : CommandLayerRig (1024, [this] (VekUIEventManager::Collaborators& c) {
              c.midiManager = &midi;
              c.filterManager0 = &filter0;
              c.parameterHandler = &parameterHandler;
              c.makeBrowserWindow = [this] (int inMode, int inTab) {
                  windowsMade.emplace_back (inMode, inTab);
                  return std::make_unique<FakeBrowserWindow> (windowInputs);
              };
          })
    {
        filter0.Attach (&chunks, nullptr, kFilterManagerMode_BROWSER);
    }

    void RunFor (int inMs)
    {
        const auto start = juce::Time::getMillisecondCounter();
        do
        {
            PumpMessages();
            probe->Drain();
            juce::Thread::sleep (1);
        } while (juce::Time::getMillisecondCounter() - start < static_cast<juce::uint32> (inMs));
    }
    // Pumps until inDone answers true, or for at most 10 s.
    bool RunUntil (const std::function<bool()>& inDone)
    {
        const auto start = juce::Time::getMillisecondCounter();
        while (! inDone())
        {
            if (juce::Time::getMillisecondCounter() - start > 10000u)
                return false;
            RunFor (1);
        }
        return true;
    }
    // The flag byte of each message 140 of the id since the last look.
    std::vector<int> FlagsSent (int inId)
    {
        probe->Drain();
        std::vector<int> flags;
        for (const ProbedMessage& m : probe->messages)
            if (m.type == kKernelMessageType_SET_PARAMETER && m.GetParameterId() == inId)
                flags.push_back (m.a3);
        probe->messages.clear();
        return flags;
    }
};

TEST_F (CommandLayerHooks, TheInterfaceCarriesTheFlagsInTheirBitsAndTheMirrorOnlyFromTheGui)
{
    UIEventManagerInterface& ui = *commands;
    struct Case
    {
        bool send, flag0, fromGui, flag1, flag3, flag2, flag4;
        int bits;          // -1: nothing posted
        float mirrorAfter; // the mirror once the write of 0.5 is made
    };
    const Case cases[] = {
        { true, true, true, false, true, false, true, 0x19, 0.5f },  // the wheel's and the panel's toggles
        { true, true, true, false, false, true, false, 0x05, 0.5f }, // the panel's instrument and layer
        { true, false, false, true, false, true, false, 0x06, 0.0f }, // the engine alone: the mirror waits for its echo
        { false, true, false, true, true, true, true, -1, 0.5f },    // the funnel's road: the mirror, nothing posted
    };
    for (const Case& c : cases)
    {
        commands->SetParameter (3026, 0.0f, false, false);
        FlagsSent (3026);
        ParameterRoute route;
        route.toEngine = c.send;
        route.fromGui = c.fromGui;
        route.tell = { c.flag0, c.flag1, c.flag2, c.flag3, c.flag4 };
        EXPECT_TRUE (ui.SetParameter (3026, 0.5f, route));
        if (! c.send)
            commands->ApplyFunnelChanges();
        EXPECT_FLOAT_EQ (ui.GetParameter (3026), c.mirrorAfter) << c.bits;
        EXPECT_EQ (FlagsSent (3026), c.bits < 0 ? std::vector<int> {} : std::vector<int> { c.bits });
    }
    EXPECT_FALSE (ui.SetParameter (70000, 0.5f, ParameterRoute::GuiEdit().LightController().TellHost().EchoToGui().FollowUpItem().UndoPoint())) << "ids above 65535 are refused";
    EXPECT_EQ (ui.GetCmdSender(), commands->GetCmdSender());
    juce::String name = "stale";
    EXPECT_EQ (&ui.GetParameterName (name, 3026), &name);
}

TEST_F (CommandLayerHooks, TheWheelHandlerHearsTheControllerAndTheGuisOwnEdits)
{
    ASSERT_NE (commands->GetWheelHandler(), nullptr);
    commands->SetParameter (kBrowserRequest, 2.0f, false, false);

    // A push from the controller with no window open: the window opens a
    // moment later on the tab 3801 names; the push itself is lost.
    midi.NotifyExternalParameterChange (kWheelPush, 1.0f);
    EXPECT_TRUE (windowsMade.empty());
    EXPECT_EQ (commands->GetBrowserWindow (false), nullptr);
    ASSERT_TRUE (RunUntil ([this] { return ! windowsMade.empty(); }));
    ASSERT_EQ (windowsMade.size(), 1u);
    EXPECT_EQ (windowsMade[0], (std::pair<int, int> (0, 2)));
    EXPECT_FLOAT_EQ (commands->GetParameter (kBrowserOpen), 1.0f);
    EXPECT_TRUE (windowInputs.empty());

    // Turns of the wheel reach the open window, from the controller and
    // from the GUI's own edits, but not from the engine's or the funnel's.
    midi.NotifyExternalParameterChange (kWheelStep, 0.25f);
    commands->SetParameter (kWheelStep, 0.5f, true, KernelParameterFlags {}, true);
    commands->SetParameter (kWheelStep, 0.6f, true, KernelParameterFlags {}, false);
    commands->SetParameter (kWheelStep, 0.7f, false, false);
    EXPECT_EQ (windowInputs, (std::vector<std::pair<int, float>> { { kWheelStep, 0.25f }, { kWheelStep, 0.5f } }));

    // While 3870 holds a mode open a push closes it, sent as a GUI change
    // with the controller lights, the item follow-up and an undo point.
    commands->SetParameter (kOpenMode, 1.0f, false, false);
    FlagsSent (kOpenMode);
    windowInputs.clear();
    midi.NotifyExternalParameterChange (kWheelPush, 1.0f);
    EXPECT_FLOAT_EQ (commands->GetParameter (kOpenMode), 0.0f);
    EXPECT_EQ (FlagsSent (kOpenMode), std::vector<int> { 0x19 });
    EXPECT_TRUE (windowInputs.empty());

    // A second request while the window is open makes no second window.
    midi.NotifyExternalParameterChange (kBrowserRequest, 1.0f);
    RunFor (30);
    EXPECT_EQ (windowsMade.size(), 1u);
    EXPECT_EQ (windowInputs, (std::vector<std::pair<int, float>> { { kBrowserRequest, 1.0f } }));

    commands->CloseBrowserWindow();
    EXPECT_FLOAT_EQ (commands->GetParameter (kBrowserOpen), 0.0f);
    EXPECT_EQ (commands->GetBrowserWindow (false), nullptr);

    // Gone, the layer's handler hears the manager no more.
    probe.reset();
    commands.reset();
    midi.NotifyExternalParameterChange (kWheelPush, 1.0f);
    juce::Thread::sleep (30);
    PumpMessages();
    EXPECT_EQ (windowsMade.size(), 1u);
}

TEST_F (CommandLayerHooks, TheBrowserWaitsForAPendingPresetChange)
{
    // The layer listens to filter manager 0, which the parameter handler knows too.
    EXPECT_EQ (parameterHandler.GetPresetFilterManager(), &filter0);

    commands->SetPresetChangePending (true);
    midi.NotifyExternalParameterChange (kBrowserRequest, 1.0f);
    RunFor (60);
    EXPECT_TRUE (windowsMade.empty()) << "no window while another preset is on its way";

    CorvanePreset preset ("P1", "Arriving");
    filter0.SetCurrentPreset (&preset);
    RunFor (40);
    EXPECT_FALSE (commands->IsPresetChangePending());
    EXPECT_EQ (windowsMade.size(), 1u);
}

// A restore writes an effect slot's switch and mix under both their ids, one
// after the other, while the message thread takes the funnel's marks. Held,
// a round takes none, so the id not written yet is never copied over its
// twin; released, the marks are all still there.
TEST_F (CommandLayerHooks, AHeldFunnelNeverCopiesAHalfWrittenTwinAcross)
{
    const int host = effect_catalogue::GetEffectParamIdBase (1, 0, true) + 10;
    const int panel = effect_catalogue::GetEffectParamIdBase (1, 0, false) + 10;
    ASSERT_GT (host, 0);
    ASSERT_GT (panel, host);

    // As a restore on a host thread does it, while the message thread runs
    // its rounds: the values there before go out first, then the new ones in
    // id order, the ids between taking the time they take.
    std::atomic<bool> restored { false };
    int torn = 0;
    std::thread restore ([&] {
        for (int i = 1; i <= 150; ++i)
        {
            const float value = static_cast<float> (i % 7) / 8.0f;
            commands->HoldFunnelChanges();
            for (int id = 0; id <= panel; ++id)
                commands->SetParameter (id, commands->GetParameter (id), false, false);
            for (int id = 0; id <= panel; ++id)
            {
                commands->SetParameter (id, id == host || id == panel ? value : commands->GetParameter (id), false, false);
                if (id % 32 == 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (20)); // a restore's pace
            }
            torn += commands->GetParameter (host) != value || commands->GetParameter (panel) != value;
            commands->ReleaseFunnelChanges();
        }
        restored = true;
    });
    while (! restored.load())
        commands->ApplyFunnelChanges();
    restore.join();
    EXPECT_EQ (torn, 0);

    // Held, the marks wait; the next round after the release takes them,
    // and the twin follows.
    commands->SetParameter (host, 0.25f, false, false);
    commands->ApplyFunnelChanges();
    ASSERT_FLOAT_EQ (commands->GetParameter (panel), 0.25f);
    commands->HoldFunnelChanges();
    commands->SetParameter (host, 0.5f, false, false);
    commands->ApplyFunnelChanges();
    EXPECT_FLOAT_EQ (commands->GetParameter (panel), 0.25f);
    commands->ReleaseFunnelChanges();
    commands->ApplyFunnelChanges();
    EXPECT_FLOAT_EQ (commands->GetParameter (panel), 0.5f);
}

TEST_F (CommandLayerHooks, AudioFormatsAreSharedAndTheSampleFolderStartsInDocuments)
{
    juce::AudioFormatManager& formats = commands->GetAudioFormats();
    EXPECT_EQ (formats.getNumKnownFormats(), 2);
    EXPECT_NE (formats.findFormatForFileExtension ("wav"), nullptr);
    EXPECT_NE (formats.findFormatForFileExtension ("aiff"), nullptr);
    {
        CommandLayerRig second;
        EXPECT_EQ (&second.commands->GetAudioFormats(), &formats);
        EXPECT_EQ (formats.getNumKnownFormats(), 2) << "a second layer registers them once more, not twice";
    }
    EXPECT_EQ (formats.getNumKnownFormats(), 2) << "kept while a layer still uses them";

    EXPECT_EQ (commands->GetSampleFolder(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName());
    commands->SetSampleFolder ("/tmp/kits");
    EXPECT_EQ (commands->GetSampleFolder(), "/tmp/kits");
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kTrack = 4;

// The instance's sample layers as a script: each file goes into the slot's
// sample paths (what the command layer reads back), every call is logged,
// and a file can be refused.
struct ScriptedSampleLayers : SampleLayerEditor
{
    explicit ScriptedSampleLayers (VekPresetChunkManager& inChunks) : chunks (inChunks) {}

    bool AssignSample (int inSlot, int inLayer, int inGeneratorKind, const juce::File& inFile, bool inSetUp, bool inApply) override
    {
        calls.push_back ("assign " + juce::String (inSlot) + "/" + juce::String (inLayer) + " " + juce::String (inGeneratorKind) + " "
                         + inFile.getFullPathName() + (inSetUp ? " set-up" : "") + (inApply ? "" : " no-apply"));
        if (refuseFiles)
            return false;
        SamplePathMap map = chunks.GetSamplePaths (inSlot);
        map[kFirstSampleBlock + inLayer].path = inFile.getFullPathName();
        chunks.SetSamplePaths (inSlot, map);
        return true;
    }
    bool ClearSample (int inSlot, int inLayer) override
    {
        calls.push_back ("clear " + juce::String (inSlot) + "/" + juce::String (inLayer));
        SamplePathMap map = chunks.GetSamplePaths (inSlot);
        map.erase (kFirstSampleBlock + inLayer);
        chunks.SetSamplePaths (inSlot, map);
        return true;
    }
    void RefreshInstrumentSampleInfo (int inSlot) override { calls.push_back ("refresh " + juce::String (inSlot)); }
    juce::File GetLayerSampleFile (int inSlot, int inLayer) override
    {
        const SamplePathMap map = chunks.GetSamplePaths (inSlot);
        const auto found = map.find (kFirstSampleBlock + inLayer);
        return found != map.end() ? juce::File (found->second.path) : juce::File();
    }
    // The calls since the last look.
    std::vector<juce::String> Calls() { return std::exchange (calls, {}); }

    VekPresetChunkManager& chunks;
    std::vector<juce::String> calls;
    bool refuseFiles = false;
};

// The browsed files are real, short WAVs: a file the engine could not read
// would be refused before it reached a layer.
juce::String BrowsedFile (const char* inName)
{
    static const juce::File folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("vek_browse_" + juce::String (juce::Time::currentTimeMillis()) + "_"
                                    + juce::String (juce::Random::getSystemRandom().nextInt()));
        f.createDirectory();
        return f;
    }();
    const juce::File file = folder.getChildFile (inName);
    if (! file.existsAsFile())
    {
        juce::AudioBuffer<float> buffer (1, 64);
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    return file.getFullPathName();
}

struct SampleLayers : ::testing::Test, Surroundings, CommandLayerRig
{
    SampleLayers()
        : CommandLayerRig (1024, [this] (VekUIEventManager::Collaborators& c) {
              c.midiManager = &midi;
              c.filterManager0 = &filter0;
              c.parameterHandler = &parameterHandler;
              c.sampleLayers = &layers;
          })
    {
        filter0.Attach (&chunks, nullptr, kFilterManagerMode_BROWSER);
        programs.LoadDefaultProgram (kTrack + 1, 3); // a sample player
        commands->SetParameter (3096 + kTrack, 3.0f, false, false);
        commands->SetParameter (3116, kTrack / 15.0f, false, false);
        probe->Drain();
        probe->Clear();
    }
    void RunFor (int inMs)
    {
        const auto start = juce::Time::getMillisecondCounter();
        do
        {
            PumpMessages();
            probe->Drain();
            juce::Thread::sleep (1);
        } while (juce::Time::getMillisecondCounter() - start < static_cast<juce::uint32> (inMs));
    }
    juce::String PathOf (int inLayer, int inTrack = kTrack)
    {
        const SamplePathMap map = chunks.GetSamplePaths (inTrack);
        const auto found = map.find (kFirstSampleBlock + inLayer);
        return found != map.end() ? found->second.path : juce::String ("-");
    }

    ScriptedSampleLayers layers { chunks };
};

using Calls = std::vector<juce::String>;

TEST_F (SampleLayers, EachFileGoesToTheInstancesLayerWhichThenFollowsItsSamples)
{
    int result = 0;
    ASSERT_TRUE (commands->AssignSample (kTrack, 0, 0, 0, 3, "/samples/kick.wav", false, true, result));
    EXPECT_EQ (result, kFirstSampleBlock);
    EXPECT_EQ (layers.Calls(), (Calls { "assign 4/0 3 /samples/kick.wav", "refresh 4" }));
    EXPECT_EQ (PathOf (0), "/samples/kick.wav");
    commands->AssignSample (kTrack, 2, 0, 0, 3, "/samples/kick3.wav", true, true, result);
    EXPECT_EQ (result, kFirstSampleBlock + 2);
    EXPECT_EQ (layers.Calls(), (Calls { "assign 4/2 3 /samples/kick3.wav set-up", "refresh 4" }));

    // An empty path clears the layer; ClearSample is the same.
    ASSERT_TRUE (commands->AssignSample (kTrack, 2, 0, 0, 3, {}, false, true, result));
    ASSERT_TRUE (commands->ClearSample (kTrack, 0));
    EXPECT_EQ (layers.Calls(), (Calls { "clear 4/2", "refresh 4", "clear 4/0", "refresh 4" }));
    EXPECT_EQ (PathOf (0), "-");

    // A file the instance refuses is reported and changes nothing further;
    // a relative path never reaches it; layers beyond six and tracks beyond
    // sixteen are refused.
    layers.refuseFiles = true;
    ASSERT_TRUE (commands->AssignSample (kTrack, 3, 0, 0, 3, "/samples/notes.txt", false, true, result));
    EXPECT_EQ (result, -1);
    EXPECT_EQ (layers.Calls(), (Calls { "assign 4/3 3 /samples/notes.txt" }));
    layers.refuseFiles = false;
    commands->AssignSample (kTrack, 3, 0, 0, 3, "samples/kick.wav", false, true, result);
    EXPECT_EQ (result, -1);
    EXPECT_FALSE (commands->AssignSample (kTrack, 6, 0, 0, 3, "/samples/kick.wav", false, true, result));
    EXPECT_FALSE (commands->AssignSample (16, 0, 0, 0, 3, "/samples/kick.wav", false, true, result));
    // Another generator kind, or no apply, leaves the layers alone.
    commands->AssignSample (kTrack, 3, 0, 0, 2, "/samples/kick.wav", false, true, result);
    commands->AssignSample (kTrack, 3, 0, 0, 3, "/samples/kick.wav", false, false, result);
    EXPECT_TRUE (layers.Calls().empty());
    EXPECT_EQ (PathOf (3), "-");
}

TEST_F (SampleLayers, AnInPatchPreviewBorrowsTheCurrentLayerUntilThePendingLayersAreFlushed)
{
    int result = 0;
    commands->AssignSample (kTrack, 0, 0, 0, 3, "/samples/kick.wav", false, true, result);

    // Two files auditioned on layer 0, one on the empty layer 2.
    commands->SetParameter (3867, 0.0f, false, false);
    commands->LoadPreviewSampleIntoInstrument (BrowsedFile ("a.wav"));
    commands->LoadPreviewSampleIntoInstrument (BrowsedFile ("b.wav"));
    commands->SetParameter (3867, 2.0f, false, false);
    commands->LoadPreviewSampleIntoInstrument (BrowsedFile ("c.wav"));
    EXPECT_EQ (PathOf (0), BrowsedFile ("b.wav"));
    EXPECT_EQ (PathOf (2), BrowsedFile ("c.wav"));
    EXPECT_TRUE (commands->IsSamplePending (kTrack, 0) && commands->IsSamplePending (kTrack, 2));
    EXPECT_FALSE (commands->IsSamplePending (kTrack, 1));

    // Every borrowed layer returns to what it held before the first audition.
    layers.Calls();
    commands->FlushPendingSamples();
    EXPECT_EQ (PathOf (0), "/samples/kick.wav");
    EXPECT_EQ (PathOf (2), "-");
    const Calls flushed = layers.Calls();
    EXPECT_NE (std::find (flushed.begin(), flushed.end(), "refresh 4"), flushed.end()) << "the instrument follows its samples again";
    EXPECT_FALSE (commands->IsSamplePending (kTrack, 0) || commands->IsSamplePending (kTrack, 2));
    commands->FlushPendingSamples();
    EXPECT_TRUE (layers.Calls().empty()) << "nothing is pending any more";
}

TEST_F (SampleLayers, AFileOnAnInstrumentOfAnotherKindSurvivesAHandOverThatWaitsForTheEngine)
{
    constexpr int kOther = 7;
    commands->SetParameter (3096 + kOther, 1.0f, false, false); // not a sample player yet
    commands->SetParameter (3116, kOther / 15.0f, false, false);
    commands->SetParameter (3867, 0.0f, false, false);
    // Tracks still play: the new program has to wait for them.
    commands->OnKernelAllTracksState (0x0000);
    commands->LoadPreviewSampleIntoInstrument (BrowsedFile ("a.wav"));
    EXPECT_FLOAT_EQ (commands->GetParameter (3096 + kOther), 3.0f);
    EXPECT_NE (commands->GetPendingReloadStep(), 4) << "the hand-over waits";

    commands->OnKernelAllTracksState (0xFFFF);
    RunFor (200);
    EXPECT_EQ (commands->GetPendingReloadStep(), 0);
    EXPECT_EQ (PathOf (0, kOther), BrowsedFile ("a.wav")) << "the sample player the hand-over brought still holds the file";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
