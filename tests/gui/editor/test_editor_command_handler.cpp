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
#include "core/block_map.h"
#include "core/kernel_message.h"
#include "core/module_type_registry.h"
#include "engine/program/connection.h"
#include "engine/program/value_variant.h"
#include "store/corvane_preset.h"
#include "store/default_programs.h"
#include "store/program_image.h"
#include "store/vek_preset_filter_manager.h"

#include "core/audio_file_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// The initializer runs before main, so the environment is registered before RUN_ALL_TESTS, as
// GoogleTest requires. GoogleTest takes ownership of the object; deleting it through this pointer
// would free it twice.
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment (new GuiLibraryEnvironment());

// Turns calls into short lines of text kept in call order, so a test can compare a whole sequence
// with one vector. Flags print as 1 or 0: OpenTopPanel (true, 2) becomes "top 1 2".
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
    // Not recorded, because the exchange texts ask for names and such a lookup must not show up in
    // the expected call lists.
    juce::String GetInstrumentName (int inSlot) override { return "Drum" + juce::String (inSlot); }
    bool LoadSample (const ZuGuiMessageWithFile& inMessage) override
    {
        Record ("sample " + inMessage.GetPath().toStdString());
        return true;
    }
    // Only the file name is kept, while LoadSample keeps the full path, so the expected lines
    // differ in form: "render out.wav 0 3" but "sample /tmp/kick.wav".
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
    // The last two digits are the flags written without a space between them: "01" means inSetUp
    // was false and inApply was true.
    bool AssignSample (int inSlot, int inLayer, int inKind, const juce::File& inFile, bool inSetUp, bool inApply) override
    {
        calls.push_back ("assign " + std::to_string (inSlot) + " " + std::to_string (inLayer) + " " + std::to_string (inKind) + " "
                         + inFile.getFileName().toStdString() + " " + std::to_string (inSetUp) + std::to_string (inApply));
        return true;
    }
    bool ClearSample (int, int) override { return false; }
    void RefreshInstrumentSampleInfo (int inSlot) override { calls.push_back ("fit " + std::to_string (inSlot)); }
    juce::File GetLayerSampleFile (int, int) override { return {}; }
    // An empty file is written as "-" instead of being left out, so the text still shows at which
    // position of the kit the gap was.
    bool LoadSampleKit (const std::vector<juce::File>& inFiles, int inPlayMode) override
    {
        std::string call = "kit " + std::to_string (inFiles.size()) + " mode " + std::to_string (inPlayMode);
        for (const auto& file : inFiles)
            call += " " + (file == juce::File() ? std::string ("-") : file.getFileName().toStdString());
        calls.push_back (call);
        return true;
    }
};

// Collects the first int of each message it hears, which the tests compare with the track number.
// A message without ints must not be routed here, since entry 0 is read unchecked.
struct TrackChanges : ZuGuiMessageListener
{
    std::vector<int> tracks;
    void HandleGuiMessage (int, ZuGuiMessage* inMessage) override { tracks.push_back (inMessage->GetInts()[0]); }
};

// The order of the members is part of the setup. The rig's lambda hands out the store, the layers
// and the filter manager, so these come before it; the core needs the rig, and the handler needs
// core, rig and host. Destruction runs the other way, so the users go before what they use.
struct CommandHandler : ::testing::Test
{
    CommandHandler()
    {
        InitPatternStore (*store);
        // This has to wait for the constructor body: filter0 is declared before rig, so rig.chunks
        // does not exist yet when filter0 itself is built.
        filter0.Attach (&rig.chunks, nullptr, kFilterManagerMode_BROWSER);
        filter0.SetCurrentPreset (&preset);
        core.AddGuiMessageListener (kGuiMessage_TRACK_CHANGED, &trackChanges);
        // Making the project current refreshes every track once; the tests
        // look at what their own messages refresh.
        PumpMessages();
        // Cleared only after the pump, because the refreshes are queued messages and would
        // otherwise arrive later, among those of the test.
        trackChanges.tracks.clear();
    }
    // trackChanges is the last member and so the first to be destroyed. Without this the core
    // would, for a while, hold a pointer to a listener that no longer exists.
    ~CommandHandler() override { core.RemoveGuiMessageListener (kGuiMessage_TRACK_CHANGED, &trackChanges); }

    // Posts a message and pumps the queue, so its effects can be checked as soon as this returns.
    // Without inMessage it makes a plain one with exactly as many ints as the list, which is how
    // the tests build messages that are too short. A message passed in must already have room for
    // the ints, as they are written without a check.
    void Post (int inType, std::initializer_list<int> inInts, ZuGuiMessage* inMessage = nullptr)
    {
        auto* message = inMessage != nullptr ? inMessage : new ZuGuiMessage (0, static_cast<int> (inInts.size()));
        int i = 0;
        for (int value : inInts)
            message->GetInts()[i++] = value;
        core.PostGuiMessage (inType, message, false);
        PumpMessages();
    }
    // Returns what reached the kernel probe since the last look, as a copy that later calls do not
    // alter. The list is cleared before draining, so a call whose result is ignored serves to
    // discard the messages of the setup.
    std::vector<ProbedMessage> Sent()
    {
        rig.probe->messages.clear();
        rig.probe->Drain();
        return rig.probe->messages;
    }
    // The texts sent to the controller display since the last look.
    std::vector<std::string> DisplayTexts()
    {
        // Reads through Sent(), so it uses up all waiting messages and not just the texts. A test
        // that needs both has to take Sent() once and filter it itself.
        std::vector<std::string> texts;
        for (const auto& m : Sent())
            if (m.type == kKernelMessageType_KERNEL_COMMAND_LONG && m.GetSubCode() == 3)
                texts.push_back (m.GetText());
        return texts;
    }

    std::unique_ptr<PatternStore> store { new PatternStore };
    RecordingLayers layers;
    VekPresetFilterManager filter0;
    VekPreset preset { "P1", "Kit" };
    // The store is handed over as a function that is asked when needed, the other two as plain
    // pointers. The lambda captures this, so it relies on the members declared above it.
    CommandLayerRig rig { 1024, [this] (VekUIEventManager::Collaborators& c) {
                             c.patternStore = [this] { return store.get(); };
                             c.sampleLayers = &layers;
                             c.filterManager0 = &filter0;
                         } };
    FakeProcessorServices services;
    VekEditorCore core { services, nullptr, *rig.commands };
    RecordingHost host;
    VekEditorCommandHandler handler { core, *rig.commands, host };
    // Answers are queued before the message that leads to the question. Requests stay listed after
    // they are answered, so tests compare counts or look at the last one.
    ScriptedDialogService dialogs;
    TrackChanges trackChanges;
};

// A table of messages, each of which must lead to exactly one call on the window.
TEST_F (CommandHandler, ScreenMessagesOpenAndCloseTheWindowsScreens)
{
    struct Case
    {
        int type;
        // Brace initialization of the array keeps the numbers behind each list alive as long as
        // cases itself. If Case were given a constructor taking the list, the numbers would be
        // gone before the loop reads them.
        std::initializer_list<int> ints;
        const char* call;
    };
    // For PANEL_LAYOUT the first int picks the panel (0 closes the bottom one, 1 is bottom, 2 is
    // top) and the second says what to show. On the bottom panel 0 closes, 1 opens page 0 and 3
    // opens page 3. In MOTION with a leading 1 the last int arrives inverted: { 1, 7, 0 } sets
    // item 7 to 1.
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
        // Stops the test here if the count is wrong, as the next line reads entry 0. Since the
        // list is cleared for each row, it also catches a second, unwanted call.
        ASSERT_EQ (host.calls.size(), 1u) << c.call;
        EXPECT_EQ (host.calls[0], c.call);
    }
}

// Checks the ids, the order and the arguments of what the engine receives, and that the stored
// parameters agree.
TEST_F (CommandHandler, PadsPatternsAndValuesReachTheEngine)
{
    Sent();
    // The ints are pattern, then bank, but they are sent the other way round: 3135 takes the bank
    // (2) first, then 3136 the pattern (5).
    Post (kGuiMessage_PATTERN_REQUEST, { 5, 2 });
    auto sent = Sent();
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].GetParameterId(), 3135);
    EXPECT_EQ (sent[1].GetParameterId(), 3136);
    EXPECT_EQ (rig.commands->GetParameter (3135), 2.0f);
    EXPECT_EQ (rig.commands->GetParameter (3136), 5.0f);
    // In copy or erase mode the bank stays.
    rig.commands->SetParameter (3781, 1.0f);
    // Bank 3 is asked for, yet 3135 must still hold 2 and only the pattern goes out. The single
    // message also shows that setting 3781 above sent nothing to the engine by itself.
    Post (kGuiMessage_PATTERN_REQUEST, { 6, 3 });
    sent = Sent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].GetParameterId(), 3136);
    EXPECT_EQ (rig.commands->GetParameter (3135), 2.0f);

    // Pads are counted from 0 and reach the engine as 60 plus the pad: pad 3 gives 63 here and in
    // the release below, pad 2 gives 62 in the pressure message. The second int is passed on
    // unchanged.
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

// Four messages give three calls. Only the one that names a file leads to a render, with bank 0
// and pattern 3 taken from its first two ints; the two without a file name must not add another.
TEST_F (CommandHandler, SamplesAndExportsGoToTheWindow)
{
    Post (kGuiMessage_LOAD_SAMPLE, {}, new ZuGuiMessageWithFile (0, 0, "/tmp/kick.wav"));
    Post (kGuiMessage_RENDER_AUDIO, { 0, 3, 1 }, new ZuGuiMessageWithMultipleFilename (0, 3, juce::StringArray ("/tmp/out.wav")));
    Post (kGuiMessage_RENDER_AUDIO, { 0, 3, 1 }, new ZuGuiMessageWithMultipleFilename (0, 3, juce::StringArray()));
    Post (kGuiMessage_RENDER_AUDIO, { 0, 3, 1 });
    const std::vector<std::string> expected { "sample /tmp/kick.wav", "render out.wav 0 3", "hold 1" };
    EXPECT_EQ (host.calls, expected);
}

// The request is passed to the sample layers, where it shows as "fit 3". The second message
// carries no instrument and must add no call.
TEST_F (CommandHandler, FitEnvelopeFollowsTheInstrumentsLongestSound)
{
    Post (kGuiMessage_FIT_ENVELOPE, { 3 });
    Post (kGuiMessage_FIT_ENVELOPE, {});
    EXPECT_EQ (layers.calls, std::vector<std::string> { "fit 3" });
}

TEST_F (CommandHandler, ASampleFolderPutsItsVelocityLayerFilesOnTheInstrument)
{
    // createTempFile only picks an unused name and creates nothing, so a folder can be made under
    // it.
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
    // The first two numbers in the file names are these values plus one: "0" matches 001 and "1"
    // matches 002. The number after velo is the layer, also counted from 1, so velo_001 goes to
    // layer 0. The files hold just an "x"; on this path they are chosen by name and not by
    // content.
    preset.SetInstrumentAttribute (2, "PARAM1_SAMPLE_VAL_0", "0", false);
    preset.SetInstrumentAttribute (2, "PARAM2_SAMPLE_VAL_0", "1", false);

    Post (kGuiMessage_LOAD_SAMPLE_FOLDER, { 2 }, new ZuGuiMessageWithFile (0, 1, folder.getFullPathName()));
    // The .mp3 and the .WAV file are passed over without a call. The fit comes once, after the
    // last assignment, since it needs the layers in place.
    const std::vector<std::string> expected { "assign 2 0 3 Kick_001_x_002_velo_001.wav 01", "assign 2 1 3 Kick_001_x_002_velo_002.aif 01",
                                              "fit 2" };
    EXPECT_EQ (layers.calls, expected);
    // Loading also records in the preset where the samples came from, and that they lie loose in a
    // folder.
    EXPECT_EQ (preset.GetInstrumentAttribute (2, "ROOT_PATH"), folder.getFullPathName());
    EXPECT_EQ (preset.GetInstrumentAttribute (2, "SAMPLE_PACKED"), "False");

    // A folder that is not there, and an instrument outside 0-15, change nothing.
    layers.calls.clear();
    Post (kGuiMessage_LOAD_SAMPLE_FOLDER, { 2 }, new ZuGuiMessageWithFile (0, 1, folder.getChildFile ("gone").getFullPathName()));
    Post (kGuiMessage_LOAD_SAMPLE_FOLDER, { 16 }, new ZuGuiMessageWithFile (0, 1, folder.getFullPathName()));
    EXPECT_TRUE (layers.calls.empty());
    folder.deleteRecursively();
}

// Follows a list of slices into the kit. Two different counts matter: the channel values are reset
// for one instrument per slice, up to sixteen, while the samples fill the instruments six at a
// time.
TEST_F (CommandHandler, SliceFilesBecomeTheKitSixToAnInstrument)
{
    // The slices as the importer writes them: short sounds the engine can play.
    const juce::File folder = juce::File::createTempFile ("vek-slices");
    ASSERT_TRUE (folder.createDirectory());
    // Makes a list of inCount paths and writes files that are not there yet, so later calls reuse
    // the earlier ones. The eighth entry (i == 7) is left empty; lists of three or six are too
    // short to contain it.
    const auto slices = [&folder] (int inCount) {
        juce::StringArray paths;
        for (int i = 0; i < inCount; ++i)
        {
            const juce::File file = folder.getChildFile ("loop_Slice_" + juce::String (i + 1) + ".wav");
            if (! file.existsAsFile())
                WriteBytes (file.getFullPathName().toStdString(), MakeWav (WavSpec {}, TestTone (64, 1)));
            paths.add (i == 7 ? juce::String() : file.getFullPathName());
        }
        return paths;
    };
    // Six parameter bases, to which the instrument number is added, and in plain the value each
    // has after a reset. The 0.25 set below equals none of the reset values, so a reset shows on
    // each of them.
    const int strip[] = { 143, 159, 175, 287, 303, 319 };
    const float plain[] = { 0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f };
    for (int k = 0; k < 16; ++k)
        for (int base : strip)
            rig.commands->SetParameter (base + k, 0.25f);

    // Three slices: only instruments 0 to 2 are reset; the kit gets all three.
    Post (kGuiMessage_REX_SLICES, {}, new ZuGuiMessageWithMultipleFilename (0, 0, slices (3)));
    ASSERT_EQ (layers.calls.size(), 1u);
    EXPECT_EQ (layers.calls[0], "kit 3 mode 4 loop_Slice_1.wav loop_Slice_2.wav loop_Slice_3.wav");
    // Goes one instrument past the three slices: instrument 3 has to keep its 0.25.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (rig.commands->GetParameter (strip[i] + k), k < 3 ? plain[i] : 0.25f) << k << " " << strip[i];
    EXPECT_EQ (preset.GetInstrumentAttribute (2, "AssignParameter_0"), "Pitch");
    EXPECT_EQ (preset.GetInstrumentAttribute (2, "AssignParameter_5"), "Shift Range");
    EXPECT_EQ (preset.GetInstrumentAttribute (3, "AssignParameter_0"), "");
    EXPECT_EQ (rig.commands->GetParameter (3096), 3.0f) << "the one instrument the three reach plays samples";
    // Three slices fit into the six places of instrument 0, so instrument 1 is not switched to
    // samples although its channel values were reset.
    EXPECT_NE (rig.commands->GetParameter (3097), 3.0f);
    EXPECT_EQ (host.calls, std::vector<std::string> { "refresh" });

    // Twenty: instruments 0 to 15 are reset, all twenty go to the layers
    // (six to an instrument: four instruments), an empty entry stays empty.
    layers.calls.clear();
    Post (kGuiMessage_REX_SLICES, {}, new ZuGuiMessageWithMultipleFilename (0, 0, slices (20)));
    ASSERT_EQ (layers.calls.size(), 1u);
    // rfind with position 0 can match only at the start of the string, so the result 0 means the
    // text begins with this.
    EXPECT_EQ (layers.calls[0].rfind ("kit 20 mode 4 loop_Slice_1.wav", 0), 0u);
    // The empty eighth entry keeps its place. If it were dropped, slice 9 and all after it would
    // move up by one and could land on another instrument.
    EXPECT_NE (layers.calls[0].find ("loop_Slice_7.wav - loop_Slice_9.wav"), std::string::npos);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (rig.commands->GetParameter (175 + k), 1.0f) << k;
    // Twenty slices fill 6 + 6 + 6 + 2 places, so instruments 0 to 3 get the value 3 and the
    // others read 0.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (rig.commands->GetParameter (3096 + k), k < 4 ? 3.0f : 0.0f) << k;

    // While a load runs the kit is refused: the layers hear nothing.
    layers.calls.clear();
    rig.commands->SetBusy();
    EXPECT_FALSE (rig.commands->LoadSampleKit (slices (6)));
    // Must come before the next message. Otherwise that one would be refused for being busy, and
    // the missing file list would not be tested.
    rig.commands->ClearBusy();
    Post (kGuiMessage_REX_SLICES, { 1 }); // no file list
    EXPECT_TRUE (layers.calls.empty());
    folder.deleteRecursively();
}

// A kit is checked as a whole before anything is changed, so one bad file leaves layers,
// parameters and preset as they were. The refusal names the file and the reason.
TEST_F (CommandHandler, AKitWithAFileThatCannotPlayIsRefusedWithItsNameAndNothingChanges)
{
    // Hides the fixture's member of the same name; the requests counted in this test are read from
    // this one.
    ScriptedDialogService dialogs;
    const juce::File folder = juce::File::createTempFile ("vek-slices");
    ASSERT_TRUE (folder.createDirectory());
    const juce::File good = folder.getChildFile ("good.wav");
    ASSERT_TRUE (WriteBytes (good.getFullPathName().toStdString(), MakeWav (WavSpec {}, TestTone (64, 1))));
    const juce::File text = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not a sound"));
    WavSpec silent;
    silent.channels = 0;
    const juce::File noChannels = folder.getChildFile ("silent.wav");
    ASSERT_TRUE (WriteBytes (noChannels.getFullPathName().toStdString(), MakeWav (silent, {})));
    const juce::File pipe = folder.getChildFile ("pipe.wav");
    // A named pipe with a .wav name. Opening a pipe for reading normally waits until somebody
    // writes to it, and nobody does here, so the kind of file has to be found out before it is
    // opened. Otherwise the test would hang.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const juce::File gone = folder.getChildFile ("gone.wav");

    // A value a reset would replace: a plain channel has 1.0 at 175, as the test before shows.
    // Together with kind and before it reveals a partly loaded kit.
    for (int k = 0; k < 16; ++k)
        rig.commands->SetParameter (175 + k, 0.25f);
    const float kind = rig.commands->GetParameter (3096);
    const juce::String before = preset.GetInstrumentAttribute (0, "AssignParameter_0");
    const juce::String sentence = "The file you selected is not supported by the application\n\n";
    const std::pair<juce::File, juce::String> cases[] = {
        { text, "notes.wav: neither WAV nor AIFF" },
        { noChannels, "silent.wav: no channels" },
        { pipe, "pipe.wav: not a regular file" },
        { gone, "gone.wav: the file does not exist" },
    };
    for (const auto& [bad, named] : cases)
    {
        // The bad file is the second slice: the first could load, and must not.
        const juce::StringArray paths { good.getFullPathName(), bad.getFullPathName(), good.getFullPathName() };
        // Taken anew in each round, so a dialog raised by the direct LoadSampleKit call at the end
        // of the loop does not upset the next count.
        const size_t asked = dialogs.GetRequests().size();
        Post (kGuiMessage_REX_SLICES, {}, new ZuGuiMessageWithMultipleFilename (0, 0, paths));
        ASSERT_EQ (dialogs.GetRequests().size(), asked + 1) << named;
        EXPECT_EQ (dialogs.GetRequests().back().title, "File not supported");
        EXPECT_EQ (dialogs.GetRequests().back().message, sentence + named);
        EXPECT_TRUE (layers.calls.empty()) << named;
        EXPECT_EQ (rig.commands->GetParameter (175), 0.25f) << named;
        EXPECT_EQ (rig.commands->GetParameter (3096), kind) << named;
        EXPECT_EQ (preset.GetInstrumentAttribute (0, "AssignParameter_0"), before) << named;
        EXPECT_FALSE (rig.commands->LoadSampleKit (paths)) << named;
        // A refusal has to leave the command layer free, since a busy one turns down the next kit
        // whatever its files are.
        EXPECT_FALSE (rig.commands->IsBusy());
    }
    EXPECT_TRUE (layers.calls.empty());
    // An entry beyond the sixteenth instrument is never loaded, so never refused.
    juce::StringArray full;
    // Sixteen instruments with six places take 96 entries, all of them playable. The text file
    // added after them has index 96, the first one with no place to go.
    for (int i = 0; i < 16 * 6; ++i)
        full.add (good.getFullPathName());
    full.add (text.getFullPathName());
    const size_t asked = dialogs.GetRequests().size();
    EXPECT_TRUE (rig.commands->LoadSampleKit (full));
    EXPECT_EQ (dialogs.GetRequests().size(), asked);
    folder.deleteRecursively();
}

// Switching an instrument to play mode 4 removes the link from the keyboard to its amplitude
// envelope, and leaving that mode restores it. Instruments count from 0 and programs from 1, so
// instrument 3 is program 4, and the calls below use one or the other.
TEST_F (CommandHandler, TheOneShotKindTakesTheKeyboardGateOffTheAmplitudeEnvelope)
{
    VekProgramPreset* program = rig.programs.EditProgram (4);
    ASSERT_TRUE (MakeSamplePlayerKitProgram (*program, { SampleZoneLayout { 0, 127, 3, {} } }));
    const int envelope = rig.commands->FindAmplitudeEnvelope (4);
    ASSERT_GE (envelope, 0) << "the sample player's envelope drives its Vca";
    // The key identifies the connection by its two ends. It is built from the envelope just found,
    // because that block's number depends on the program.
    const uint32_t gate = Connection::MakeKey (0, 5, 0, envelope, 5);
    // Looks the key up anew at each call, so it follows the edits made in between. A negative
    // index means there is no such connection.
    auto gated = [&] { return program->GetConnectionManager().IndexOfKey (gate) >= 0; };
    // The test needs the link in place at the start, whether or not the new program brings it
    // along. This call takes the instrument number 3, while FindAmplitudeEnvelope above took the
    // program number 4.
    if (! gated())
        ASSERT_TRUE (rig.commands->AddKeyboardToEnvelopeLink (3));
    ASSERT_EQ (rig.commands->GetFirstZonePlayMode (3), 3);
    Sent();

    // To one-shot: the gate goes, the zone plays mode 4 and goes to the engine.
    Post (kGuiMessage_SET_INSTRUMENT_KIND, { 3, 4 });
    EXPECT_FALSE (gated());
    EXPECT_EQ (rig.commands->GetFirstZonePlayMode (3), 4);
    const auto sent = Sent();
    // The zone's record must go to program 4, with the module type in a3. Other records may be
    // sent too, so one match is enough.
    const bool zoneSent = std::any_of (sent.begin(), sent.end(), [] (const ProbedMessage& m) {
        return m.type == kKernelMessageType_LOAD_MODULE_RECORD && m.a1 == 4 && m.a3 == kModuleTypeId_SAMPLE_ZONE;
    });
    EXPECT_TRUE (zoneSent);
    // Exactly one connection is removed, so nothing but the gate is unlinked.
    EXPECT_EQ (std::count_if (sent.begin(), sent.end(), [] (const ProbedMessage& m) {
                   return m.type == kKernelMessageType_REMOVE_CONNECTION;
               }),
               1);

    // Back from one-shot the gate returns; between other kinds it stays.
    Post (kGuiMessage_SET_INSTRUMENT_KIND, { 3, 3 });
    EXPECT_TRUE (gated());
    EXPECT_EQ (rig.commands->GetFirstZonePlayMode (3), 3);
    // Going from mode 3 to 1 touches neither side of one-shot, so the count must stay the same: no
    // second gate added, none removed.
    const int connections = program->GetConnectionManager().GetConnectionCount();
    Post (kGuiMessage_SET_INSTRUMENT_KIND, { 3, 1 });
    EXPECT_EQ (program->GetConnectionManager().GetConnectionCount(), connections);
    EXPECT_EQ (rig.commands->GetFirstZonePlayMode (3), 1);

    // An instrument outside 0-15 or a short message changes nothing.
    Sent();
    Post (kGuiMessage_SET_INSTRUMENT_KIND, { 16, 4 });
    Post (kGuiMessage_SET_INSTRUMENT_KIND, { 3 });
    EXPECT_TRUE (Sent().empty());
    EXPECT_EQ (rig.commands->GetFirstZonePlayMode (3), 1);
    // Values of other items keep to their own blocks and properties.
    EXPECT_FALSE (rig.commands->SetSampleInstrumentValue (VekUIEventManager::kSampleItem_ZONE, 3, kFirstSampleBlock,
                                                          VekUIEventManager::kZonePlayModeProperty, ValueVariant (int64_t (2))));
    // Here item and block fit together but the property does not; the call after it offers a zone
    // block to the instrument item. Both return false.
    EXPECT_FALSE (rig.commands->SetSampleInstrumentValue (VekUIEventManager::kSampleItem_ZONE, 3, kFirstSampleZoneBlock, 7,
                                                          ValueVariant (int64_t (2))));
    EXPECT_FALSE (rig.commands->SetSampleInstrumentValue (VekUIEventManager::kSampleItem_INSTRUMENT, 3, kFirstSampleZoneBlock, 4,
                                                          ValueVariant (int64_t (2))));
    // Still 1 and not the 2 the refused calls offered, so they wrote nothing before giving up.
    EXPECT_EQ (rig.commands->GetFirstZonePlayMode (3), 1);
}

// The ints are operation, kind, source and destination. Operation 1 moves, 2 copies, 3 swaps and 4
// is refused. The numbers count from 0, while the texts count from 1: { 1, 5, 5, 9 } asks about
// tracks 6 to 10.
TEST_F (CommandHandler, ExchangesAskFirstAndChangeOnlyOnYes)
{
    // Sets the current bank (1, shown as B) and the current pattern (4, shown as 5). The track
    // exchange below names neither and works on these.
    rig.commands->SetParameter (3133, 1.0f);
    rig.commands->SetParameter (3134, 4.0f);
    SetStepVelocity (*store, 1, 4, 2, 5, 99); // bank B, pattern 5, step 3, track 6

    // No, then a box closed without an answer: nothing changes.
    dialogs.QueueAnswer (false);
    Post (kGuiMessage_EXCHANGE_ITEMS, { 1, 5, 5, 9 });
    Post (kGuiMessage_EXCHANGE_ITEMS, { 1, 5, 5, 9 });
    // One answer was queued for two messages, so the second question was put and left unanswered.
    // It must count as a no.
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
    // Carries the step moved just before: the 99 on track index 9 goes from pattern index 4 to 0,
    // and the untouched pattern comes back in its place.
    Post (kGuiMessage_EXCHANGE_ITEMS, { 3, 0, 4, 0 });
    EXPECT_EQ (dialogs.GetRequests().back().message, "Are you sure you want to\nswap patterns B5 and B1 ?\n");
    EXPECT_EQ (GetStepVelocity (*store, 1, 0, 2, 9), 99);
    EXPECT_EQ (GetStepVelocity (*store, 1, 4, 2, 9), 0);

    juce::String title, message;
    ASSERT_TRUE (handler.DescribeExchange (2, 2, 0, 15, title, message));
    // Instruments appear under the names the host gives them, not as numbers, so this text depends
    // on GetInstrumentName.
    EXPECT_EQ (message, "Are you sure you want to\ncopy instruments Drum0 to Drum15 ?\n");
    ASSERT_TRUE (handler.DescribeExchange (2, 4, 0, 1, title, message));
    EXPECT_EQ (title, "Copy insert FXs ");
    EXPECT_FALSE (handler.DescribeExchange (4, 0, 0, 1, title, message));

    // Insert effects belong to the programs: no pattern changes.
    const auto before = std::make_unique<PatternStore>();
    // The comparison covers the whole store byte for byte, so the copy has to be made with memcpy
    // as well, which also takes over any padding.
    std::memcpy (before.get(), store.get(), sizeof (PatternStore));
    dialogs.QueueAnswer (true);
    Post (kGuiMessage_EXCHANGE_ITEMS, { 2, 4, 0, 1 });
    EXPECT_EQ (std::memcmp (before.get(), store.get(), sizeof (PatternStore)), 0);
}

TEST_F (CommandHandler, EachPatternMemoryExchangeIsOneUndoStepThatPutsBackEveryByte)
{
    rig.commands->SetParameter (3133, 1.0f);
    rig.commands->SetParameter (3134, 4.0f);
    // The velocities differ from one another, so data that ends up in the wrong place cannot pass
    // for the right one.
    SetStepVelocity (*store, 1, 4, 2, 5, 99);  // B5, track 6
    SetStepVelocity (*store, 1, 4, 60, 0, 55); // B5, its last part
    SetStepVelocity (*store, 1, 0, 7, 1, 33);  // B1
    SetStepVelocity (*store, 1, 8, 0, 0, 11);  // B9, between B1 and B16
    SetStepVelocity (*store, 1, 15, 1, 1, 22); // B16
    SetStepVelocity (*store, 0, 3, 0, 2, 44);  // A4
    SetStepVelocity (*store, 3, 3, 0, 2, 66);  // D4
    struct Case
    {
        int operation, kind, source, destination;
        const char* step;
    };
    // In this order each finds something to change.
    const Case cases[] = {
        { 1, 5, 5, 9, "Move sequencer tracks 6 to 10" },
        { 3, 0, 4, 0, "Swap patterns B5 and B1" },
        { 3, 6, 0, 15, "Swap patterns B1 and B16" },
        { 2, 0, 15, 2, "Copy patterns B16 to B3" },
        { 1, 1, 0, 2, "Move banks A to C" },
        { 3, 1, 0, 3, "Swap banks A and D" },
        { 2, 3, 0, 3, "Copy sequencer parts 1-16 to 49-64" },
        { 3, 3, 3, 1, "Swap sequencer parts 49-64 and 17-32" },
    };
    const auto before = std::make_unique<PatternStore>();
    const auto after = std::make_unique<PatternStore>();
    // The rows build on each other, as each ends with its exchange redone. The 33 from B1 shows
    // it: the pattern swap brings it to step index 7 of B5, the part copy puts it at 48 + 7 = 55
    // as well, and the last swap takes it from there to 16 + 7 = 23. Changing the order can leave
    // a row with nothing to change.
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.step);
        // With an empty history, a second step left over after one undo can only come from this
        // exchange.
        rig.undo.clearUndoHistory();
        std::memcpy (before.get(), store.get(), sizeof (PatternStore));
        dialogs.QueueAnswer (true);
        Post (kGuiMessage_EXCHANGE_ITEMS, { c.operation, c.kind, c.source, c.destination });
        // Guards the checks below: if the exchange changed nothing, the comparison after the undo
        // would pass without proving anything.
        ASSERT_NE (std::memcmp (before.get(), store.get(), sizeof (PatternStore)), 0);
        std::memcpy (after.get(), store.get(), sizeof (PatternStore));
        EXPECT_EQ (rig.undo.getUndoDescription(), c.step);

        ASSERT_TRUE (rig.undo.undo());
        EXPECT_EQ (std::memcmp (before.get(), store.get(), sizeof (PatternStore)), 0) << "one undo puts back every byte";
        EXPECT_FALSE (rig.undo.canUndo()) << "the exchange is one step";
        ASSERT_TRUE (rig.undo.redo());
        EXPECT_EQ (std::memcmp (after.get(), store.get(), sizeof (PatternStore)), 0);
    }
    // The undo announces itself on the display, the redo again.
    Sent();
    // Works on the last row, which the loop left redone, so there is a step to undo.
    ASSERT_TRUE (rig.undo.undo());
    ASSERT_TRUE (rig.undo.redo());
    const std::vector<std::string> texts = DisplayTexts();
    EXPECT_EQ (texts, (std::vector<std::string> { "Undo\nSwap sequencer parts 49-64 and 17-32",
                                                  "Redo\nSwap sequencer parts 49-64 and 17-32" }));

    // Nothing to change (a pattern swapped with itself): no step.
    rig.undo.clearUndoHistory();
    // The question is asked and answered with yes, so the missing step comes from the unchanged
    // data and not from a refusal.
    dialogs.QueueAnswer (true);
    Post (kGuiMessage_EXCHANGE_ITEMS, { 3, 0, 2, 2 });
    EXPECT_FALSE (rig.undo.canUndo());

    // While the sequencer records, the exchange is made without a step.
    SetStepVelocity (*store, 1, 1, 60, 0, 77);
    // Both parameters are needed to put the sequencer into recording. The copy from B2 to B7 must
    // still take place; only its undo step is left out.
    rig.commands->SetParameter (3146, 1.0f);
    rig.commands->SetParameter (3147, 1.0f);
    dialogs.QueueAnswer (true);
    Post (kGuiMessage_EXCHANGE_ITEMS, { 2, 0, 1, 6 });
    EXPECT_EQ (GetStepVelocity (*store, 1, 6, 60, 0), 77);
    EXPECT_FALSE (rig.undo.canUndo());
}

// The whole stored record of an insert (kind and settings).
std::vector<uint8_t> InsertRecord (VekUIEventManager& ioCommands, int inTrack, int inSlot)
{
    // Starts as zeros, so a failed read returns a defined record. The helper uses EXPECT, because
    // GoogleTest's ASSERT macros work only in functions that return void.
    std::vector<uint8_t> record (VekUIEventManager::kInsertEffectRecordBytes, 0);
    EXPECT_TRUE (ioCommands.GetInsertEffectRecord (inTrack + 1, inSlot, record.data()));
    return record;
}

// Insert effects live in the programs and not in the pattern store, so these exchanges are checked
// through the records, the parameters and the messages to the engine.
TEST_F (CommandHandler, InsertEffectsAreMovedCopiedAndSwappedWithTheirSettingsEachOneUndoStep)
{
    constexpr int kDistortion = 32, kDelay = 28, kChorus = 24, kNone = 22;
    VekUIEventManager& commands = *rig.commands;
    // Track 3 (program 3): a distortion with a setting of its own and a
    // delay; track 8 (program 8): a chorus.
    ASSERT_TRUE (commands.SetEffectKind (3, 0, true, true, kDistortion));
    // Makes this record differ from that of a new distortion. Without it, copying the kind alone
    // would look the same as copying the settings too.
    ASSERT_TRUE (commands.SetEffectParameter (3, 0, 10, 1234));
    ASSERT_TRUE (commands.SetEffectKind (3, 1, true, true, kDelay));
    ASSERT_TRUE (commands.SetEffectKind (8, 0, true, true, kChorus));
    // Indexed by side and slot: side 0 is track index 2 (program 3), side 1 is track index 7
    // (program 8). Undo is measured against these records.
    const std::vector<uint8_t> original[2][2] = { { InsertRecord (commands, 2, 0), InsertRecord (commands, 2, 1) },
                                                  { InsertRecord (commands, 7, 0), InsertRecord (commands, 7, 1) } };
    auto kinds = [this] (int inTrack) {
        return std::vector<int> { rig.programs.GetInsertEffectKind (inTrack + 1, 0), rig.programs.GetInsertEffectKind (inTrack + 1, 1) };
    };
    // The programs whose records went to the engine.
    auto posted = [this] {
        // Takes the messages through Sent(), so each call reports only what came since the last
        // one. Calling it without using the result empties the list.
        std::vector<int> programs;
        for (const auto& m : Sent())
            if (m.type == kKernelMessageType_LOAD_MODULE_RECORD)
                programs.push_back (m.a1);
        return programs;
    };
    posted();

    struct Case
    {
        int operation;
        std::vector<int> sourceKinds, destinationKinds;
        std::vector<int> programsPosted;
        const char* step;
    };
    // A copy leaves the source alone, so only program 8 is sent, once for each of its two slots.
    // Move and swap change both sides, hence two records for program 3 and then two for 8. The
    // destination ends up the same in all three rows.
    const Case cases[] = {
        { 2, { kDistortion, kDelay }, { kDistortion, kDelay }, { 8, 8 }, "Copy insert FXs 3 to 8" },
        { 1, { kNone, kNone }, { kDistortion, kDelay }, { 3, 3, 8, 8 }, "Move insert FXs 3 to 8" },
        { 3, { kChorus, kNone }, { kDistortion, kDelay }, { 3, 3, 8, 8 }, "Swap insert FXs 3 and 8" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.step);
        rig.undo.clearUndoHistory();
        posted();
        dialogs.QueueAnswer (true);
        Post (kGuiMessage_EXCHANGE_ITEMS, { c.operation, 4, 2, 7 });
        EXPECT_EQ (kinds (2), c.sourceKinds);
        EXPECT_EQ (kinds (7), c.destinationKinds);
        EXPECT_EQ (InsertRecord (commands, 7, 0), original[0][0]) << "the settings come with the kind";
        // The parameter holds the kind counted from kNone: 32 - 22 = 10 for the distortion in the
        // first slot and 28 - 22 = 6 for the delay in the second. It must follow the record, or
        // the control would show another effect than the one that plays.
        EXPECT_FLOAT_EQ (commands.GetParameter (838 + 7), static_cast<float> (kDistortion - kNone));
        EXPECT_FLOAT_EQ (commands.GetParameter (854 + 7), static_cast<float> (kDelay - kNone));
        EXPECT_EQ (posted(), c.programsPosted) << "each changed insert reaches the engine whole";
        EXPECT_EQ (rig.undo.getUndoDescription(), c.step);

        ASSERT_TRUE (rig.undo.undo());
        EXPECT_FALSE (rig.undo.canUndo()) << "the exchange is one step";
        for (int side = 0; side < 2; ++side)
            for (int slot = 0; slot < 2; ++slot)
                EXPECT_EQ (InsertRecord (commands, side == 0 ? 2 : 7, slot), original[side][slot]) << side << "/" << slot;
        // Undo has to put the parameter back as well as the record: 24 - 22 = 2 for the chorus.
        EXPECT_FLOAT_EQ (commands.GetParameter (838 + 7), static_cast<float> (kChorus - kNone));
        EXPECT_EQ (posted(), c.programsPosted);
        ASSERT_TRUE (rig.undo.redo());
        EXPECT_EQ (kinds (7), c.destinationKinds);
        // Ends the row in the original state, on which the next row's expected kinds are based.
        // The messages this sends are discarded by posted() at the top of the loop.
        ASSERT_TRUE (rig.undo.undo());
    }
    // The undo and redo texts of the last.
    Sent();
    // The loop left the swap undone, so redo comes first here and the texts arrive in that order.
    ASSERT_TRUE (rig.undo.redo());
    ASSERT_TRUE (rig.undo.undo());
    const std::vector<std::string> texts = DisplayTexts();
    EXPECT_EQ (texts, (std::vector<std::string> { "Redo\nSwap insert FXs 3 and 8", "Undo\nSwap insert FXs 3 and 8" }));

    // The same effects on both sides: nothing changes, no step.
    rig.undo.clearUndoHistory();
    dialogs.QueueAnswer (true);
    // Tracks 1 and 2 were not touched by the setup and hold equal inserts, so even a confirmed
    // copy has nothing to record or send.
    Post (kGuiMessage_EXCHANGE_ITEMS, { 2, 4, 0, 1 });
    EXPECT_FALSE (rig.undo.canUndo());
    EXPECT_TRUE (posted().empty());
}

// The ints are the action, the track, the bank, the pattern and the channel. Action 2 resets the
// whole track and 4 only the current automation.
TEST_F (CommandHandler, ResetsAskAndResendWhatTheClearedMotionNoLongerOverrides)
{
    SetStepVelocity (*store, 0, 1, 0, 2, 80);
    SetStepChannelValue (*store, 1, 0, 1, 2, 0, 0, 0.5f);
    dialogs.QueueAnswer (false);
    Post (kGuiMessage_RESET_TRACK, { 2, 2, 0, 1, 0 });
    // The no must be honoured before anything is cleared or announced.
    EXPECT_EQ (GetStepVelocity (*store, 0, 1, 0, 2), 80);
    EXPECT_TRUE (trackChanges.tracks.empty()) << "a refused reset posts nothing";

    // The current automation only: one group parameter, not the track's.
    Sent();
    dialogs.QueueAnswer (true);
    Post (kGuiMessage_RESET_TRACK, { 4, 2, 0, 1, 1 });
    EXPECT_EQ (dialogs.GetRequests().back().title, "Reset current automation ?\n");
    // The host gets track 2 and channel 1 from the message and is left to send the value. The
    // command layer itself sends nothing, and the steps keep their velocity.
    EXPECT_EQ (host.calls, std::vector<std::string> { "group 2 1" });
    EXPECT_TRUE (Sent().empty());
    EXPECT_EQ (GetStepVelocity (*store, 0, 1, 0, 2), 80);

    // The whole track: cleared, its twelve values sent again, the views told.
    dialogs.QueueAnswer (true);
    Post (kGuiMessage_RESET_TRACK, { 2, 2, 0, 1, 0 });
    EXPECT_EQ (GetStepVelocity (*store, 0, 1, 0, 2), 0);
    const auto sent = Sent();
    std::vector<int> ids;
    // Keeps only the messages that carry a parameter value, as the reset may send others too.
    for (const auto& m : sent)
        if (m.type == 140)
            ids.push_back (m.GetParameterId());
    // The ids belong to track 2. The last six are the channel bases from the slice test plus 2,
    // such as 143 + 2 = 145. The order is part of the check.
    const std::vector<int> expected { 193, 209, 41, 59, 75, 91, 145, 161, 177, 289, 305, 321 };
    EXPECT_EQ (ids, expected);
    // The list has not been cleared since the start of the test, so it covers both confirmed
    // resets.
    EXPECT_EQ (trackChanges.tracks, (std::vector<int> { 2, 2 }));

    // Other actions and tracks out of range ask nothing.
    const size_t asked = dialogs.GetRequests().size();
    Post (kGuiMessage_RESET_TRACK, { 1, 2, 0, 1, 0 });
    Post (kGuiMessage_RESET_TRACK, { 2, 16, 0, 1, 0 });
    // Comparing the number of requests shows that the messages were dropped before the question,
    // not merely turned down by an unanswered box.
    EXPECT_EQ (dialogs.GetRequests().size(), asked);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

