// The editor's command handler, headless: GUI messages posted on the bus of
// an editor core over a command layer whose kernel side is a probe, a host
// double that records what the window was asked, and the scripted dialog
// service answering the questions (yes, no, or nothing: a closed box).

#include "command_layer_rig.h"
#include "editor_test_support.h"

#include "gui/editor/vek_editor_command_handler.h"
#include "gui/editor/vek_editor_core.h"
#include "platform/dialogs/scripted_dialog_service.h"
#include "gui/editor/vek_undo_actions.h"
#include "patterns/pattern_store.h"
#include "store/corvane_preset.h"
#include "store/vek_preset_filter_manager.h"

#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment (new GuiLibraryEnvironment());

struct RecordingHost : EditorCommandHost
{
    std::vector<std::string> calls;
    void Record (const std::string& inCall) { calls.push_back (inCall); }
    void OpenTopPanel (bool inOpen, int inPage) override { Record ("top " + std::to_string (inOpen) + " " + std::to_string (inPage)); }
    void OpenBottomPanel (bool inOpen, int inPage) override { Record ("bottom " + std::to_string (inOpen) + " " + std::to_string (inPage)); }
    void CloseBottomPanel() override { Record ("close bottom"); }
    void RefreshContent() override { Record ("refresh"); }
    void SetControllerItemState (int inItem, int inState) override { Record ("item " + std::to_string (inItem) + " " + std::to_string (inState)); }
    void ResendGroupParameter (int inTrack, int inChannel) override { Record ("group " + std::to_string (inTrack) + " " + std::to_string (inChannel)); }
    juce::String GetInstrumentName (int inSlot) override { return "Drum" + juce::String (inSlot); }
    bool LoadSample (const ZuGuiMessageWithFile& inMessage) override
    {
        Record ("sample " + inMessage.GetPath().toStdString());
        return true;
    }
    void RenderAudio (const juce::File& inFile, int inBank, int inPattern) override
    {
        Record ("render " + inFile.getFileName().toStdString() + " " + std::to_string (inBank) + " " + std::to_string (inPattern));
    }
    void SetRenderHold (bool inHold) override { Record ("hold " + std::to_string (inHold)); }
};

// The instance's sample layers, recording what was put where.
struct RecordingLayers : SampleLayerEditor
{
    std::vector<std::string> calls;
    bool AssignSample (int inSlot, int inLayer, int inKind, const juce::File& inFile, bool inSetUp, bool inApply) override
    {
        calls.push_back ("assign " + std::to_string (inSlot) + " " + std::to_string (inLayer) + " " + std::to_string (inKind) + " "
                         + inFile.getFileName().toStdString() + " " + std::to_string (inSetUp) + std::to_string (inApply));
        return true;
    }
    bool ClearSample (int, int) override { return false; }
    void RefreshInstrumentSampleInfo (int inSlot) override { calls.push_back ("fit " + std::to_string (inSlot)); }
    juce::File GetLayerSampleFile (int, int) override { return {}; }
};

struct TrackChanges : ZuGuiMessageListener
{
    std::vector<int> tracks;
    void HandleGuiMessage (int, ZuGuiMessage* inMessage) override { tracks.push_back (inMessage->GetInts()[0]); }
};

struct CommandHandler : ::testing::Test
{
    CommandHandler()
    {
        InitPatternStore (*store);
        filter0.Attach (&rig.chunks, nullptr, kFilterManagerMode_BROWSER);
        filter0.SetCurrentPreset (&preset);
        core.AddGuiMessageListener (kGuiMessage_TRACK_CHANGED, &trackChanges);
    }
    ~CommandHandler() override { core.RemoveGuiMessageListener (kGuiMessage_TRACK_CHANGED, &trackChanges); }

    void Post (int inType, std::initializer_list<int> inInts, ZuGuiMessage* inMessage = nullptr)
    {
        auto* message = inMessage != nullptr ? inMessage : new ZuGuiMessage (0, static_cast<int> (inInts.size()));
        int i = 0;
        for (int value : inInts)
            message->GetInts()[i++] = value;
        core.PostGuiMessage (inType, message, false);
        PumpMessages();
    }
    std::vector<ProbedMessage> Sent()
    {
        rig.probe->messages.clear();
        rig.probe->Drain();
        return rig.probe->messages;
    }

    std::unique_ptr<PatternStore> store { new PatternStore };
    RecordingLayers layers;
    VekPresetFilterManager filter0;
    VekPreset preset { "P1", "Kit" };
    CommandLayerRig rig { 1024, [this] (VekUIEventManager::Collaborators& c) {
                             c.patternStore = [this] { return store.get(); };
                             c.sampleLayers = &layers;
                             c.filterManager0 = &filter0;
                         } };
    FakeProcessorServices services;
    VekEditorCore core { services, nullptr, *rig.commands };
    RecordingHost host;
    VekEditorCommandHandler handler { core, *rig.commands, host };
    ScriptedDialogService dialogs;
    TrackChanges trackChanges;
};

TEST_F (CommandHandler, ScreenMessagesOpenAndCloseTheWindowsScreens)
{
    struct Case
    {
        int type;
        std::initializer_list<int> ints;
        const char* call;
    };
    const Case cases[] = {
        { kGuiMessage_PANEL_LAYOUT, { 0, 0 }, "close bottom" },
        { kGuiMessage_PANEL_LAYOUT, { 1, 1 }, "bottom 1 0" },
        { kGuiMessage_PANEL_LAYOUT, { 1, 3 }, "bottom 1 3" },
        { kGuiMessage_PANEL_LAYOUT, { 1, 0 }, "bottom 0 0" },
        { kGuiMessage_PANEL_LAYOUT, { 2, 1 }, "top 1 0" },
        { kGuiMessage_PANEL_LAYOUT, { 2, 0 }, "top 0 0" },
        { kGuiMessage_SHOW_INSTRUMENT_EDIT, { 4 }, "top 1 0" },
        { kGuiMessage_SHOW_MIXER, {}, "top 1 1" },
        { kGuiMessage_SHOW_LIBRARY, {}, "top 1 2" },
        { kGuiMessage_MOTION, { 0, 0, 0 }, "bottom 1 1" },
        { kGuiMessage_MOTION, { 1, 7, 0 }, "item 7 1" },
        { kGuiMessage_MOTION, { 1, 7, 1 }, "item 7 0" },
    };
    for (const Case& c : cases)
    {
        host.calls.clear();
        Post (c.type, c.ints);
        ASSERT_EQ (host.calls.size(), 1u) << c.call;
        EXPECT_EQ (host.calls[0], c.call);
    }
}

TEST_F (CommandHandler, PadsPatternsAndValuesReachTheEngine)
{
    Sent();
    Post (kGuiMessage_PATTERN_REQUEST, { 5, 2 });
    auto sent = Sent();
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].GetParameterId(), 3135);
    EXPECT_EQ (sent[1].GetParameterId(), 3136);
    EXPECT_EQ (rig.commands->GetParameter (3135), 2.0f);
    EXPECT_EQ (rig.commands->GetParameter (3136), 5.0f);
    // In copy or erase mode the bank stays.
    rig.commands->SetParameter (3781, 1.0f);
    Post (kGuiMessage_PATTERN_REQUEST, { 6, 3 });
    sent = Sent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].GetParameterId(), 3136);
    EXPECT_EQ (rig.commands->GetParameter (3135), 2.0f);

    Post (kGuiMessage_PAD_HIT, { 3, 100 });
    sent = Sent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].type, 83);
    EXPECT_EQ (sent[0].GetSubCode(), 31);
    EXPECT_EQ (sent[0].a2, 63);
    EXPECT_EQ (sent[0].a3, 100);
    Post (kGuiMessage_PAD_RELEASE, { 3 });
    sent = Sent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].GetSubCode(), 32);
    EXPECT_EQ (sent[0].a2, 63);
    Post (kGuiMessage_PAD_PRESSURE, { 2, 50 });
    sent = Sent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].type, 91);
    EXPECT_EQ (sent[0].a1, 160);
    EXPECT_EQ (sent[0].a2, 62);
    EXPECT_EQ (sent[0].a3, 50);

    // A message too short for its type does nothing.
    Post (kGuiMessage_PAD_HIT, { 3 });
    EXPECT_TRUE (Sent().empty());
}

TEST_F (CommandHandler, SamplesAndExportsGoToTheWindow)
{
    Post (kGuiMessage_LOAD_SAMPLE, {}, new ZuGuiMessageWithFile (0, 0, "/tmp/kick.wav"));
    Post (kGuiMessage_RENDER_AUDIO, { 0, 3, 1 }, new ZuGuiMessageWithMultipleFilename (0, 3, juce::StringArray ("/tmp/out.wav")));
    Post (kGuiMessage_RENDER_AUDIO, { 0, 3, 1 }, new ZuGuiMessageWithMultipleFilename (0, 3, juce::StringArray()));
    Post (kGuiMessage_RENDER_AUDIO, { 0, 3, 1 });
    const std::vector<std::string> expected { "sample /tmp/kick.wav", "render out.wav 0 3", "hold 1" };
    EXPECT_EQ (host.calls, expected);
}

TEST_F (CommandHandler, FitEnvelopeFollowsTheInstrumentsLongestSound)
{
    Post (kGuiMessage_FIT_ENVELOPE, { 3 });
    Post (kGuiMessage_FIT_ENVELOPE, {});
    EXPECT_EQ (layers.calls, std::vector<std::string> { "fit 3" });
}

TEST_F (CommandHandler, ASampleFolderPutsItsVelocityLayerFilesOnTheInstrument)
{
    const juce::File folder = juce::File::createTempFile ("vek-sample-folder");
    ASSERT_TRUE (folder.createDirectory());
    // Values 0 and 1 of the instrument's two sample parameters; layers 1 and
    // 2 as .wav and .aif, layer 3 in a format the player cannot read, layer 4
    // with an extension written in capitals (compared as written).
    for (const char* name : { "Kick_001_x_002_velo_001.wav", "Kick_001_x_002_velo_002.aif", "Kick_001_x_002_velo_003.mp3",
                              "Kick_001_x_002_velo_004.WAV" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
    rig.commands->SetParameter (1602 + 2, 1.0f);
    rig.commands->SetParameter (1618 + 2, 1.0f);
    preset.SetInstrumentAttribute (2, "PARAM1_SAMPLE_VAL_0", "0", false);
    preset.SetInstrumentAttribute (2, "PARAM2_SAMPLE_VAL_0", "1", false);

    Post (kGuiMessage_LOAD_SAMPLE_FOLDER, { 2 }, new ZuGuiMessageWithFile (0, 1, folder.getFullPathName()));
    const std::vector<std::string> expected { "assign 2 0 3 Kick_001_x_002_velo_001.wav 01", "assign 2 1 3 Kick_001_x_002_velo_002.aif 01",
                                              "fit 2" };
    EXPECT_EQ (layers.calls, expected);
    EXPECT_EQ (preset.GetInstrumentAttribute (2, "ROOT_PATH"), folder.getFullPathName());
    EXPECT_EQ (preset.GetInstrumentAttribute (2, "SAMPLE_PACKED"), "False");

    // A folder that is not there, and an instrument outside 0-15, change nothing.
    layers.calls.clear();
    Post (kGuiMessage_LOAD_SAMPLE_FOLDER, { 2 }, new ZuGuiMessageWithFile (0, 1, folder.getChildFile ("gone").getFullPathName()));
    Post (kGuiMessage_LOAD_SAMPLE_FOLDER, { 16 }, new ZuGuiMessageWithFile (0, 1, folder.getFullPathName()));
    EXPECT_TRUE (layers.calls.empty());
    folder.deleteRecursively();
}

TEST_F (CommandHandler, ExchangesAskFirstAndChangeOnlyOnYes)
{
    rig.commands->SetParameter (3133, 1.0f);
    rig.commands->SetParameter (3134, 4.0f);
    SetStepVelocity (*store, 1, 4, 2, 5, 99); // bank B, pattern 5, step 3, track 6

    // No, then a box closed without an answer: nothing changes.
    dialogs.QueueAnswer (false);
    Post (kGuiMessage_EXCHANGE_ITEMS, { 1, 5, 5, 9 });
    Post (kGuiMessage_EXCHANGE_ITEMS, { 1, 5, 5, 9 });
    ASSERT_EQ (dialogs.GetRequests().size(), 2u);
    EXPECT_EQ (dialogs.GetRequests()[0].title, "Move sequencer tracks ");
    EXPECT_EQ (dialogs.GetRequests()[0].message, "Are you sure you want to\nmove sequencer tracks 6 to 10 ?\n");
    EXPECT_EQ (dialogs.GetRequests()[0].cancelText, "No");
    EXPECT_EQ (GetStepVelocity (*store, 1, 4, 2, 5), 99);
    EXPECT_TRUE (host.calls.empty());

    dialogs.QueueAnswer (true);
    Post (kGuiMessage_EXCHANGE_ITEMS, { 1, 5, 5, 9 });
    EXPECT_EQ (GetStepVelocity (*store, 1, 4, 2, 9), 99);
    EXPECT_EQ (GetStepVelocity (*store, 1, 4, 2, 5), 0) << "a move leaves a fresh track";
    EXPECT_EQ (host.calls, std::vector<std::string> { "refresh" });

    // Swap of patterns in the current bank, and the other texts.
    dialogs.QueueAnswer (true);
    Post (kGuiMessage_EXCHANGE_ITEMS, { 3, 0, 4, 0 });
    EXPECT_EQ (dialogs.GetRequests().back().message, "Are you sure you want to\nswap patterns B5 and B1 ?\n");
    EXPECT_EQ (GetStepVelocity (*store, 1, 0, 2, 9), 99);
    EXPECT_EQ (GetStepVelocity (*store, 1, 4, 2, 9), 0);

    juce::String title, message;
    ASSERT_TRUE (handler.DescribeExchange (2, 2, 0, 15, title, message));
    EXPECT_EQ (message, "Are you sure you want to\ncopy instruments Drum0 to Drum15 ?\n");
    ASSERT_TRUE (handler.DescribeExchange (2, 4, 0, 1, title, message));
    EXPECT_EQ (title, "Copy insert FXs ");
    EXPECT_FALSE (handler.DescribeExchange (4, 0, 0, 1, title, message));

    // Insert effects: asked, nothing changes.
    const auto before = std::make_unique<PatternStore>();
    std::memcpy (before.get(), store.get(), sizeof (PatternStore));
    dialogs.QueueAnswer (true);
    Post (kGuiMessage_EXCHANGE_ITEMS, { 2, 4, 0, 1 });
    EXPECT_EQ (std::memcmp (before.get(), store.get(), sizeof (PatternStore)), 0);
}

TEST_F (CommandHandler, ResetsAskAndResendWhatTheClearedMotionNoLongerOverrides)
{
    SetStepVelocity (*store, 0, 1, 0, 2, 80);
    SetStepChannelValue (*store, 1, 0, 1, 2, 0, 0, 0.5f);
    dialogs.QueueAnswer (false);
    Post (kGuiMessage_RESET_TRACK, { 2, 2, 0, 1, 0 });
    EXPECT_EQ (GetStepVelocity (*store, 0, 1, 0, 2), 80);
    EXPECT_TRUE (trackChanges.tracks.empty()) << "a refused reset posts nothing";

    // The current automation only: one group parameter, not the track's.
    Sent();
    dialogs.QueueAnswer (true);
    Post (kGuiMessage_RESET_TRACK, { 4, 2, 0, 1, 1 });
    EXPECT_EQ (dialogs.GetRequests().back().title, "Reset current automation ?\n");
    EXPECT_EQ (host.calls, std::vector<std::string> { "group 2 1" });
    EXPECT_TRUE (Sent().empty());
    EXPECT_EQ (GetStepVelocity (*store, 0, 1, 0, 2), 80);

    // The whole track: cleared, its twelve values sent again, the views told.
    dialogs.QueueAnswer (true);
    Post (kGuiMessage_RESET_TRACK, { 2, 2, 0, 1, 0 });
    EXPECT_EQ (GetStepVelocity (*store, 0, 1, 0, 2), 0);
    const auto sent = Sent();
    std::vector<int> ids;
    for (const auto& m : sent)
        if (m.type == 140)
            ids.push_back (m.GetParameterId());
    const std::vector<int> expected { 193, 209, 41, 59, 75, 91, 145, 161, 177, 289, 305, 321 };
    EXPECT_EQ (ids, expected);
    EXPECT_EQ (trackChanges.tracks, (std::vector<int> { 2, 2 }));

    // Other actions and tracks out of range ask nothing.
    const size_t asked = dialogs.GetRequests().size();
    Post (kGuiMessage_RESET_TRACK, { 1, 2, 0, 1, 0 });
    Post (kGuiMessage_RESET_TRACK, { 2, 16, 0, 1, 0 });
    EXPECT_EQ (dialogs.GetRequests().size(), asked);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

