// What the command layer sets up when it is made and what its abstract
// interface carries: the nine-argument parameter write with its flag bits,
// the jog wheel handler that hears the MIDI-learn manager's controller
// changes and the GUI's own edits, the browser window that a push opens once
// no preset change is pending, and the shared audio formats.

#include "editor_test_support.h"
#include "command_layer_rig.h"
#include "support/kernel_probe.h"

#include "kernel/services/vek_parameter_handler.h"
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
