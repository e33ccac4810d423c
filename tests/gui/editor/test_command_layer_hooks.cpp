// What the command layer sets up when it is made and what its abstract
// interface carries: the nine-argument parameter write with its flag bits,
// the jog wheel handler that hears the MIDI-learn manager's controller
// changes and the GUI's own edits, the browser window that a push opens once
// no preset change is pending, the shared audio formats, and the sample
// layers of a drum's sample instrument that an in-patch preview borrows.

#include "editor_test_support.h"
#include "command_layer_rig.h"
#include "support/kernel_probe.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "services/vek_parameter_handler.h"
#include "midi/corvane_midi_manager.h"
#include "store/corvane_preset.h"
#include "store/vek_preset_filter_manager.h"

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
    // The streaming service's sample objects, as the processor makes them.
    int nextObject = 100;
    bool refuseFiles = false;
    std::vector<int> releasedObjects;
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
              c.createSampleObject = [this] (const juce::String&, juce::String& outReason) {
                  if (refuseFiles)
                      outReason = "not a sound file";
                  return refuseFiles ? -1 : nextObject++;
              };
              c.releaseSampleObject = [this] (int inObject) { releasedObjects.push_back (inObject); };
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
        EXPECT_TRUE (ui.SetParameter (3026, 0.5f, c.send, c.flag0, c.fromGui, c.flag1, c.flag3, c.flag2, c.flag4));
        if (! c.send)
            commands->ApplyFunnelChanges();
        EXPECT_FLOAT_EQ (ui.GetParameter (3026), c.mirrorAfter) << c.bits;
        EXPECT_EQ (FlagsSent (3026), c.bits < 0 ? std::vector<int> {} : std::vector<int> { c.bits });
    }
    EXPECT_FALSE (ui.SetParameter (70000, 0.5f, true, true, true, true, true, true, true)) << "ids above 65535 are refused";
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
    RunFor (40);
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

struct SampleLayers : CommandLayerHooks
{
    SampleLayers()
    {
        programs.LoadDefaultProgram (kTrack + 1, 3); // a sample player
        commands->SetParameter (3096 + kTrack, 3.0f, false, false);
        commands->SetParameter (3116, kTrack / 15.0f, false, false);
        probe->Drain();
        probe->Clear();
    }
    const uint8_t* Zone() { return programs.GetProgram (kTrack + 1)->GetStoredBlock (kFirstSampleZoneBlock); }
    std::vector<int> Splits()
    {
        std::vector<int> splits;
        for (int i = 0; i < 35; ++i)
            if (Zone()[16 + i] != 0xFF)
                splits.push_back (Zone()[16 + i]);
        return splits;
    }
    int LayerEntry (int inLayer)
    {
        int16_t entry = 0;
        programs.GetProgram (kTrack + 1)->GetStoredWord (kFirstSampleZoneBlock, 26 + inLayer, &entry);
        return entry;
    }
    int StoredObject (int inLayer)
    {
        int16_t id = 0;
        programs.GetProgram (kTrack + 1)->GetStoredWord (kFirstSampleBlock + inLayer, 4, &id);
        return static_cast<uint16_t> (id);
    }
    juce::String PathOf (int inLayer)
    {
        const SamplePathMap map = chunks.GetSamplePaths (kTrack);
        const auto found = map.find (kFirstSampleBlock + inLayer);
        return found != map.end() ? found->second.path : juce::String ("-");
    }
    // The records of the track's program posted since the last look: (type, instance).
    std::vector<std::pair<int, int>> RecordsSent()
    {
        probe->Drain();
        std::vector<std::pair<int, int>> sent;
        for (const ProbedMessage& m : probe->messages)
            if (m.type == kKernelMessageType_LOAD_MODULE_RECORD && m.a1 == kTrack + 1)
                sent.emplace_back (m.a3, m.instance);
        probe->Clear();
        return sent;
    }
};

TEST_F (SampleLayers, EachFileTakesItsLayerItsObjectAndTheVelocitySplits)
{
    int result = 0;
    ASSERT_TRUE (commands->AssignSample (kTrack, 0, 0, 0, 3, "/samples/kick.wav", false, true, result));
    EXPECT_EQ (result, kFirstSampleBlock);
    EXPECT_EQ (PathOf (0), "/samples/kick.wav");
    EXPECT_EQ (StoredObject (0), 100);
    EXPECT_EQ (LayerEntry (0), 0);
    EXPECT_TRUE (Splits().empty()) << "one layer needs no split";
    EXPECT_EQ (RecordsSent(), (std::vector<std::pair<int, int>> { { kModuleTypeId_SAMPLE, 0 }, { kModuleTypeId_SAMPLE_ZONE, 0 } }));

    commands->AssignSample (kTrack, 1, 0, 0, 3, "/samples/kick2.wav", false, true, result);
    commands->AssignSample (kTrack, 2, 0, 0, 3, "/samples/kick3.wav", false, true, result);
    EXPECT_EQ (Splits(), (std::vector<int> { 42, 84 }));

    // A new file on a layer lets the layer's earlier object go.
    commands->AssignSample (kTrack, 0, 0, 0, 3, "/samples/snare.wav", false, true, result);
    EXPECT_EQ (releasedObjects, std::vector<int> { 100 });
    EXPECT_EQ (StoredObject (0), 103);
    EXPECT_EQ (Splits(), (std::vector<int> { 42, 84 }));

    // Clearing a layer, even one without a sample, rebuilds the splits and re-sends the zone.
    RecordsSent();
    ASSERT_TRUE (commands->ClearSample (kTrack, 2));
    EXPECT_EQ (LayerEntry (2), -1);
    EXPECT_EQ (PathOf (2), "-");
    EXPECT_EQ (Splits(), std::vector<int> { 63 });
    EXPECT_EQ (releasedObjects.back(), 102);
    ASSERT_TRUE (commands->ClearSample (kTrack, 5));
    EXPECT_EQ (Splits(), std::vector<int> { 63 });
    const auto sent = RecordsSent();
    EXPECT_EQ (std::count (sent.begin(), sent.end(), std::pair<int, int> (kModuleTypeId_SAMPLE_ZONE, 0)), 2);

    commands->ClearSample (kTrack, 0);
    commands->ClearSample (kTrack, 1);
    EXPECT_TRUE (Splits().empty()) << "the last sample gone, every split byte is 0xFF";

    // A file the engine refuses changes nothing; layers beyond six are refused.
    refuseFiles = true;
    ASSERT_TRUE (commands->AssignSample (kTrack, 3, 0, 0, 3, "/samples/notes.txt", false, true, result));
    EXPECT_EQ (result, -1);
    EXPECT_EQ (PathOf (3), "-");
    EXPECT_EQ (LayerEntry (3), -1);
    EXPECT_FALSE (commands->AssignSample (kTrack, 6, 0, 0, 3, "/samples/kick.wav", false, true, result));
    EXPECT_FALSE (commands->AssignSample (16, 0, 0, 0, 3, "/samples/kick.wav", false, true, result));
    // Another generator kind, or no apply, leaves the layers alone.
    refuseFiles = false;
    commands->AssignSample (kTrack, 3, 0, 0, 2, "/samples/kick.wav", false, true, result);
    commands->AssignSample (kTrack, 3, 0, 0, 3, "/samples/kick.wav", false, false, result);
    EXPECT_EQ (PathOf (3), "-");
}

TEST_F (SampleLayers, AnInPatchPreviewBorrowsTheCurrentLayerUntilThePendingLayersAreFlushed)
{
    int result = 0;
    commands->AssignSample (kTrack, 0, 0, 0, 3, "/samples/kick.wav", false, true, result);

    // Two files auditioned on layer 0, one on the empty layer 2.
    commands->SetParameter (3867, 0.0f, false, false);
    commands->LoadPreviewSampleIntoInstrument ("/browse/a.wav");
    commands->LoadPreviewSampleIntoInstrument ("/browse/b.wav");
    commands->SetParameter (3867, 2.0f, false, false);
    commands->LoadPreviewSampleIntoInstrument ("/browse/c.wav");
    EXPECT_EQ (PathOf (0), "/browse/b.wav");
    EXPECT_EQ (PathOf (2), "/browse/c.wav");
    EXPECT_TRUE (commands->IsSamplePending (kTrack, 0) && commands->IsSamplePending (kTrack, 2));
    EXPECT_FALSE (commands->IsSamplePending (kTrack, 1));

    // Every borrowed layer returns to what it held before the first audition.
    commands->FlushPendingSamples();
    EXPECT_EQ (PathOf (0), "/samples/kick.wav");
    EXPECT_EQ (PathOf (2), "-");
    EXPECT_EQ (LayerEntry (2), -1);
    EXPECT_FALSE (commands->IsSamplePending (kTrack, 0) || commands->IsSamplePending (kTrack, 2));
    const int released = static_cast<int> (releasedObjects.size());
    commands->FlushPendingSamples();
    EXPECT_EQ (static_cast<int> (releasedObjects.size()), released) << "nothing is pending any more";
}

TEST_F (SampleLayers, AFileOnAnInstrumentOfAnotherKindSurvivesAHandOverThatWaitsForTheEngine)
{
    constexpr int kOther = 7;
    commands->SetParameter (3096 + kOther, 1.0f, false, false); // not a sample player yet
    commands->SetParameter (3116, kOther / 15.0f, false, false);
    commands->SetParameter (3867, 0.0f, false, false);
    // Tracks still play: the new program has to wait for them.
    commands->OnKernelAllTracksState (0x0000);
    commands->LoadPreviewSampleIntoInstrument ("/browse/a.wav");
    EXPECT_FLOAT_EQ (commands->GetParameter (3096 + kOther), 3.0f);
    EXPECT_NE (commands->GetPendingReloadStep(), 4) << "the hand-over waits";

    commands->OnKernelAllTracksState (0xFFFF);
    RunFor (200);
    EXPECT_EQ (commands->GetPendingReloadStep(), 0);
    int16_t entry = -1;
    ASSERT_TRUE (programs.GetProgram (kOther + 1)->GetStoredWord (kFirstSampleZoneBlock, 26, &entry));
    EXPECT_EQ (entry, 0) << "the sample player the hand-over brought still holds the file";
    const SamplePathMap map = chunks.GetSamplePaths (kOther);
    ASSERT_EQ (map.count (kFirstSampleBlock), 1u);
    EXPECT_EQ (map.at (kFirstSampleBlock).path, "/browse/a.wav");
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
