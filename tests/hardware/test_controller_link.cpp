// The controller link, mapper, item mappings and message thread against the
// emulator: identification, lights and display frames, ownership between
// instances, controls mapped to commands, and instances that go away.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "controller_emulator.h"
#include "hardware/controller_mode_state.h"
#include "hardware/hw_mapper.h"
#include "hardware/hw_msg_manager.h"
#include "recording_processor.h"

using namespace CORVANE_ZELKO_NUVO;
using namespace CORVANE_ZELKO_NUVO::test;

namespace {

std::atomic<std::int64_t> gNow { 1000000 };

template <typename Condition>
bool Eventually (Condition&& inCondition)
{
    for (int i = 0; i < 400; ++i)
    {
        if (inCondition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return inCondition();
}

bool IsIdentityRequest (const juce::MidiMessage& inMessage)
{
    const std::uint8_t request[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
    return inMessage.getRawDataSize() == 6 && std::memcmp (inMessage.getRawData(), request, 6) == 0;
}

int FindCommand (const std::vector<ControllerCommand>& inCommands, int inKind, int inId, int* outValue = nullptr)
{
    int found = 0;
    for (const auto& c : inCommands)
        if (c.kind == inKind && c.id == inId)
        {
            ++found;
            if (outValue != nullptr)
                *outValue = c.value;
        }
    return found;
}

class ControllerLink : public ::testing::Test
{
protected:
    ControllerLink()
        : ports ({ "Other In", "Zelko In", "Spare In" }, { "Other Out", "Zelko Out", "Spare Out" })
    {
    }

    void SetUp() override
    {
        VekHWMapper::DeleteInstance();
        mapper = VekHWMapper::CreateInstance (&ports, [] { return gNow.load(); }, [] (int) {});
    }

    void TearDown() override
    {
        VekHWMapper::DeleteInstance();
    }

    void MakeEmulator (ControllerEmulator::Model inModel)
    {
        emulator = std::make_unique<ControllerEmulator> (ports, "Zelko In", "Zelko Out", inModel);
    }

    // Moves the link's clock, running its timers as the message thread would.
    void Advance (int inMs)
    {
        for (int t = 0; t < inMs; t += 50)
        {
            gNow += 50;
            mapper->PollLink();
            if (emulator != nullptr)
                emulator->Settle();
        }
    }

    // Asks for the controller as an instance's message thread does and runs
    // the reconnect timer and the scan until it is bound.
    void Identify (AudioProcessorInterface* inProcessor)
    {
        mapper->AttachProcessor (inProcessor);
        Advance (3000);
    }

    LoopbackPorts ports;
    VekHWMapper* mapper = nullptr;
    std::unique_ptr<ControllerEmulator> emulator;
};

} // namespace

TEST_F (ControllerLink, IdentityRequestGoesToEachOutputInTurnAndTheReplyMakesTheOwner)
{
    MakeEmulator (ControllerEmulator::kLarge);
    RecordingProcessor a;
    mapper->AttachProcessor (&a);
    EXPECT_EQ (mapper->GetPending(), &a);
    EXPECT_EQ (mapper->GetOwner(), nullptr);
    Advance (3000);

    // Output 0 first, then the controller's output, which answered; the scan
    // ends there and the third port is never asked.
    const auto other = ports.GetSent ("Other Out");
    ASSERT_EQ (other.size(), 1u);
    EXPECT_TRUE (IsIdentityRequest (other[0]));
    const auto zelko = ports.GetSent ("Zelko Out");
    ASSERT_FALSE (zelko.empty());
    EXPECT_TRUE (IsIdentityRequest (zelko[0]));
    EXPECT_TRUE (ports.GetSent ("Spare Out").empty());

    EXPECT_EQ (mapper->GetOwner(), &a);
    EXPECT_EQ (mapper->GetPending(), nullptr);
    EXPECT_TRUE (mapper->GetLink().IsBound());
    EXPECT_EQ (mapper->GetLink().GetBoundInputName(), "Zelko In");
    EXPECT_EQ (mapper->GetLink().GetBoundOutputName(), "Zelko Out");
    EXPECT_EQ (ports.GetOpenInputCount(), 1); // the other inputs are closed again
    EXPECT_EQ (mapper->GetFirmwareVersion(), 0x07020101u);

    const auto commands = a.Drain();
    int present = -1, lowVersion = -1, highVersion = -1;
    EXPECT_EQ (FindCommand (commands, kControllerCommandKind_SET_PARAMETER_INT, 3793, &present), 1);
    EXPECT_EQ (present, 1);
    FindCommand (commands, kControllerCommandKind_SET_PARAMETER_INT, 3794, &lowVersion);
    FindCommand (commands, kControllerCommandKind_SET_PARAMETER_INT, 3797, &highVersion);
    EXPECT_EQ (lowVersion, 1);
    EXPECT_EQ (highVersion, 7);
}

TEST_F (ControllerLink, ScanWithoutControllerTellsThePendingInstance)
{
    RecordingProcessor a;
    mapper->AttachProcessor (&a);
    Advance (3000);
    EXPECT_EQ (mapper->GetOwner(), nullptr);
    EXPECT_EQ (mapper->GetPending(), nullptr);
    EXPECT_FALSE (mapper->IsControllerScanRunning());
    int present = -1;
    EXPECT_EQ (FindCommand (a.Drain(), kControllerCommandKind_SET_PARAMETER_INT, 3793, &present), 1);
    EXPECT_EQ (present, 0);
    for (const char* out : { "Other Out", "Zelko Out", "Spare Out" })
        EXPECT_EQ (ports.GetSent (out).size(), 1u) << out;
    EXPECT_EQ (ports.GetOpenInputCount(), 0);
}

TEST_F (ControllerLink, OwnerLightsAndDisplayArriveAndASecondInstanceSendsNothing)
{
    MakeEmulator (ControllerEmulator::kLarge);
    RecordingProcessor a, b;
    a.names[3117] = { "Volume", "0.50" };
    a.names[3118] = { "Pan", "C" };
    {
        VekHWMsgManager messagesA (&a, mapper);
        VekHWMsgManager messagesB (&b, mapper);
        Identify (&a);
        ASSERT_EQ (mapper->GetOwner(), &a);
        a.Drain();

        messagesA.PostLight (20, 1);
        messagesA.PostLight (53, 1);
        messagesA.PostLight (80, 1); // not on the larger controller: refused
        messagesA.PostDisplayText ("Kit\nBank A", 10, 0, 0);
        messagesA.Wake();
        ASSERT_TRUE (Eventually ([&] { emulator->Settle(); return emulator->GetLine (2) == "     Bank A     "; }));
        EXPECT_EQ (emulator->GetLine (1), "       Kit      ");
        auto lights = emulator->GetLights();
        EXPECT_TRUE (lights[20]);
        EXPECT_TRUE (lights[53]);
        EXPECT_EQ (lights.count (80), 0u);

        // The on-screen mirror: line 1, a line feed, line 2.
        std::int32_t words[VekHWMsgManager::kProcessorEventWords] = {};
        ASSERT_TRUE (Eventually ([&] { return messagesA.PopProcessorEvent (words); }));
        EXPECT_STREQ (reinterpret_cast<const char*> (words), "Kit\nBank A");

        // A parameter value display of a pair of parameters.
        messagesA.PostDisplayValue (3118);
        // The two lines travel as frames of their own: both are waited for.
        ASSERT_TRUE (Eventually ([&] {
            emulator->Settle();
            return emulator->GetLine (1).trim() == "Pan:C" && emulator->GetLine (2).trim() != "Bank A";
        }));
        EXPECT_EQ (emulator->GetLine (2).trim(), "Volume:0.50");

        // The stored setting goes out as command 27 on a change of 3806.
        messagesA.ParameterChanged (3806, 5.0f);
        ASSERT_TRUE (Eventually ([&] { emulator->Settle(); return emulator->GetStoredSetting() == 5; }));

        // The second instance: nothing reaches the controller, its mirror fills.
        const int before = emulator->GetReceivedCount();
        messagesB.PostLight (21, 1);
        messagesB.PostDisplayText ("Other\nInstance", 14, 0, 0);
        messagesB.ParameterChanged (3806, 9.0f);
        messagesB.Wake();
        ASSERT_TRUE (Eventually ([&] { return messagesB.PopProcessorEvent (words); }));
        EXPECT_STREQ (reinterpret_cast<const char*> (words), "Other\nInstance");
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
        emulator->Settle();
        EXPECT_EQ (emulator->GetReceivedCount(), before);
        EXPECT_EQ (emulator->GetLights().count (21), 0u);
    }
}

TEST_F (ControllerLink, OwnershipMovesBetweenInstancesAndWhenTheOwnerCloses)
{
    MakeEmulator (ControllerEmulator::kLarge);
    RecordingProcessor a, b;
    auto messagesA = std::make_unique<VekHWMsgManager> (&a, mapper);
    VekHWMsgManager messagesB (&b, mapper);
    Identify (&a);
    a.Set (3793, 1.0f);
    a.Drain();

    messagesB.RequestProcessorRebind();
    ASSERT_TRUE (Eventually ([&] { return mapper->GetOwner() == &b; }));
    int present = -1;
    EXPECT_EQ (FindCommand (a.Drain(), kControllerCommandKind_SET_PARAMETER_INT, 3793, &present), 1);
    EXPECT_EQ (present, 0);
    const auto toB = b.Drain();
    EXPECT_EQ (FindCommand (toB, kControllerCommandKind_SET_PARAMETER_INT, 3793, &present), 1);
    EXPECT_EQ (present, 1);
    EXPECT_EQ (FindCommand (toB, kControllerCommandKind_SET_PARAMETER_INT, 3797, &present), 1);
    EXPECT_EQ (present, 7);

    // Now only b's lights go out.
    messagesA->PostLight (30, 1);
    messagesB.PostLight (31, 1);
    messagesA->Wake();
    messagesB.Wake();
    ASSERT_TRUE (Eventually ([&] { emulator->Settle(); return emulator->GetLights().count (31) == 1; }));
    EXPECT_EQ (emulator->GetLights().count (30), 0u);

    // b (the owner) closes: the disconnect notice goes out, nobody owns it.
    mapper->ForgetProcessor (&b);
    emulator->Settle();
    EXPECT_EQ (emulator->GetFramesOfCommand (kMakerCommand_DISCONNECT).size(), 1u);
    EXPECT_EQ (mapper->GetOwner(), nullptr);
    EXPECT_FALSE (mapper->GetLink().IsBound());

    // a asks again and becomes the owner.
    messagesA->RequestProcessorRebind();
    ASSERT_TRUE (Eventually ([&] { return mapper->GetPending() == &a; }));
    Advance (3000);
    EXPECT_EQ (mapper->GetOwner(), &a);
    messagesA.reset(); // the owner's message thread goes: it lets the controller go
    emulator->Settle();
    EXPECT_EQ (mapper->GetOwner(), nullptr);
    EXPECT_EQ (emulator->GetFramesOfCommand (kMakerCommand_DISCONNECT).size(), 2u);
}

TEST_F (ControllerLink, ADyingInstanceNeverBecomesTheOwner)
{
    MakeEmulator (ControllerEmulator::kLarge);
    auto dying = std::make_unique<RecordingProcessor>();
    {
        VekHWMsgManager messages (dying.get(), mapper);
        mapper->AttachProcessor (dying.get());
        EXPECT_EQ (mapper->GetPending(), dying.get());
    } // the instance's message thread dies first, then the instance
    EXPECT_EQ (mapper->GetPending(), nullptr);
    dying.reset();
    Advance (3000); // the scan the instance asked for still finds the controller
    EXPECT_TRUE (mapper->GetLink().IsBound());
    EXPECT_EQ (mapper->GetOwner(), nullptr);

    // Controls of an unowned controller post nothing anywhere.
    emulator->PressButton (20);
    RecordingProcessor next;
    mapper->AttachProcessor (&next);
    EXPECT_EQ (mapper->GetOwner(), &next);
}

TEST_F (ControllerLink, LargeControllerControlsBecomeCommandsForTheOwner)
{
    MakeEmulator (ControllerEmulator::kLarge);
    RecordingProcessor a;
    Identify (&a);
    a.Drain();

    emulator->HitPad (2, 100);           // pad 3
    emulator->PressButton (21);          // pattern 6
    emulator->PressButton (33);          // bank B
    emulator->PressButton (48);          // erase mode (copy in pad mode 1)
    emulator->Turn (31, 70);             // master volume, relative
    emulator->Press (3, 90);             // pad 4 pressure
    a.Set (3124, 1.0f);
    emulator->PressButton (48);
    const auto commands = a.Drain();
    ASSERT_EQ (commands.size(), 7u);
    EXPECT_EQ (commands[0].kind, kControllerCommandKind_CONTROLLER_EVENT);
    EXPECT_EQ (commands[0].id, 3042);
    EXPECT_EQ (commands[0].value, 0x90 | (2 << 8) | (100 << 16));
    EXPECT_EQ (commands[1].id, 3065);
    EXPECT_EQ (commands[2].id, 3057);
    EXPECT_EQ (commands[3].id, 3781);
    EXPECT_EQ ((commands[3].value >> 16) & 0xFF, 1);
    EXPECT_EQ (commands[4].kind, kControllerCommandKind_RELATIVE_CHANGE);
    EXPECT_EQ (commands[4].id, 0);
    EXPECT_FLOAT_EQ (commands[4].GetValueAsFloat(), 6.0f / 127.0f);
    EXPECT_EQ (commands[5].kind, kControllerCommandKind_PAD_PRESSURE);
    EXPECT_EQ (commands[5].id, 3);
    EXPECT_EQ (commands[5].value, 90);
    EXPECT_EQ ((commands[6].value >> 16) & 0xFF, 2);

    // With a step held the pressure edits the held steps, through a command.
    a.Set (3124, 0.0f);
    a.Set (3764, 4.0f);
    emulator->Press (3, 90);
    const auto held = a.Drain();
    EXPECT_EQ (FindCommand (held, kControllerCommandKind_PAD_PRESSURE, 3), 0);
    EXPECT_EQ (FindCommand (held, kControllerCommandKind_HELD_STEP_VELOCITY, 0), 1);

    // Two presses of button 38 within 200 ms: pad mode, then 3830.
    a.Set (3764, 0.0f);
    emulator->PressButton (38);
    emulator->PressButton (38);
    const auto doubled = a.Drain();
    ASSERT_EQ (doubled.size(), 2u);
    EXPECT_EQ (doubled[0].id, 3124);
    EXPECT_EQ (doubled[1].id, 3830);

    // Both chord buttons pressed and released toggle 2986 once.
    emulator->PressButton (37);
    emulator->PressButton (36);
    emulator->ReleaseButton (37);
    emulator->ReleaseButton (36);
    const auto chord = a.Drain();
    EXPECT_EQ (FindCommand (chord, kControllerCommandKind_SET_PARAMETER_FLOAT, 2986), 1);
    EXPECT_EQ (FindCommand (chord, kControllerCommandKind_CONTROLLER_EVENT, 3803), 1); // the first press only
    EXPECT_EQ (FindCommand (chord, kControllerCommandKind_CONTROLLER_EVENT, 3804), 0);
}

TEST_F (ControllerLink, SmallControllerLightsSettingAndDisconnectNotice)
{
    MakeEmulator (ControllerEmulator::kSmall);
    emulator->SetSetting (42);
    RecordingProcessor a;
    VekHWMsgManager messages (&a, mapper);
    Identify (&a);
    int present = -1;
    EXPECT_EQ (FindCommand (a.Drain(), kControllerCommandKind_SET_PARAMETER_INT, 3793, &present), 1);
    EXPECT_EQ (present, 3);

    // The pattern light of pattern 5 is note 5 with pad mode 2, note 17 with 0.
    EXPECT_EQ (TovikMessageSender::NoteForItem (21, 2), 5);
    EXPECT_EQ (TovikMessageSender::NoteForItem (21, 0), 17);
    a.Set (3844, 2.0f);
    messages.PostLight (21, 1);
    messages.Wake();
    ASSERT_TRUE (Eventually ([&] { emulator->Settle(); return emulator->GetLights().count (5) == 1; }));

    // A present smaller controller is asked for its stored setting.
    messages.ParameterChanged (3793, 3.0f);
    int setting = -1;
    ASSERT_TRUE (Eventually ([&] { return FindCommand (a.Peek(), kControllerCommandKind_SET_PARAMETER_INT, 3806, &setting) == 1; }));
    EXPECT_EQ (setting, 42);

    // Pads are notes 60-67.
    a.Drain();
    emulator->HitPad (61, 80);
    const auto pads = a.Drain();
    ASSERT_EQ (pads.size(), 1u);
    EXPECT_EQ (pads[0].id, 3041);

    // The controller's disconnect notice stops all sending at once; a second later it is gone.
    emulator->SendMakerFrame (kMakerCommand_DISCONNECT, nullptr, 0);
    EXPECT_TRUE (mapper->GetLink().IsClosing());
    const int before = emulator->GetReceivedCount();
    messages.PostLight (22, 1);
    messages.Wake();
    std::this_thread::sleep_for (std::chrono::milliseconds (120));
    emulator->Settle();
    EXPECT_EQ (emulator->GetReceivedCount(), before);
    Advance (1100);
    EXPECT_FALSE (mapper->GetLink().IsBound());
    EXPECT_EQ (FindCommand (a.Drain(), kControllerCommandKind_SET_PARAMETER_INT, 3793, &present), 1);
    EXPECT_EQ (present, 0);
}

TEST_F (ControllerLink, EverySixteenthSendPausesAndBrokenFramesAreDropped)
{
    int pauses = 0;
    VekHWMapper::DeleteInstance();
    mapper = VekHWMapper::CreateInstance (&ports, [] { return gNow.load(); }, [&pauses] (int ms) { if (ms == 10) ++pauses; });
    MakeEmulator (ControllerEmulator::kLarge);
    RecordingProcessor a;
    Identify (&a);
    a.Drain();
    const int before = mapper->GetLink().GetSendCount();
    for (int i = 0; i < 32; ++i)
        mapper->GetLink().SendToController (juce::MidiMessage::noteOn (1, 16, (juce::uint8) 1));
    EXPECT_EQ (pauses, (before + 32) / 16 - before / 16);

    // A stored-setting frame with a wrong checksum is not applied.
    MakerSysExFrame frame;
    const std::uint8_t value[] = { 9 };
    BuildMakerSysEx (frame, kMakerCommand_SETTING, value, 1);
    frame.bytes[9] ^= 0x01;
    emulator->Send (frame.ToMidiMessage());
    EXPECT_EQ (FindCommand (a.Drain(), kControllerCommandKind_SET_PARAMETER_INT, 3806), 0);
    frame.bytes[9] ^= 0x01;
    emulator->Send (frame.ToMidiMessage());
    int setting = -1;
    EXPECT_EQ (FindCommand (a.Drain(), kControllerCommandKind_SET_PARAMETER_INT, 3806, &setting), 1);
    EXPECT_EQ (setting, 9);
}

// The copy and erase mode's texts, lights and staged engine events.
TEST (ControllerModeTexts, CopyEraseCancelAndLengthTexts)
{
    RecordingProcessor processor;
    ControllerModeState mode (&processor);
    auto run = [&mode] (int inBlocks) { for (int i = 0; i < inBlocks; ++i) mode.Update(); };

    // Copy, bank A current: pattern 2, then pattern 5.
    processor.Set (3781, 2.0f);
    mode.SetCopyEraseMode (2);
    run (2);
    mode.AddSelectedItem (2, { kControllerSelectionKind_PAD, 0 }); // pads are ignored in copy mode
    mode.AddSelectedItem (2, { kControllerSelectionKind_PATTERN, 1 });
    run (1);
    mode.AddSelectedItem (2, { kControllerSelectionKind_PATTERN, 4 });
    run (3);
    ASSERT_GE (processor.displays.size(), 3u);
    EXPECT_EQ (processor.displays[0], "Copy: Press\nPattern or Bank");
    EXPECT_EQ (processor.displays[1], "Copy Pattern\nA2");
    EXPECT_EQ (processor.displays[2], "Copying Pattern\nA2 to A5");
    ASSERT_EQ (processor.stagedEvents.size(), 1u);
    EXPECT_EQ (processor.stagedEvents[0].subCode, 41);
    EXPECT_EQ (processor.stagedEvents[0].words, (std::vector<int> { 2, 1, 2, 4, 0, -1, 0, -1 }));
    ASSERT_FALSE (processor.lights.empty());
    EXPECT_EQ (processor.lights.back().first, 16 + 4);

    // Bank B to bank C lights item 34.
    ControllerModeState banks (&processor);
    banks.SetCopyEraseMode (2);
    banks.Update();
    banks.Update();
    banks.AddSelectedItem (2, { kControllerSelectionKind_BANK, 1 });
    banks.Update();
    banks.AddSelectedItem (2, { kControllerSelectionKind_BANK, 2 });
    banks.Update();
    EXPECT_EQ (processor.displays.back(), "Copying Bank\nB to C");
    EXPECT_EQ (processor.lights.back().first, 34);

    // Erase: the third pad.
    processor.displays.clear();
    processor.stagedEvents.clear();
    processor.Set (3781, 1.0f);
    ControllerModeState erase (&processor);
    erase.SetCopyEraseMode (1);
    erase.Update();
    erase.Update();
    erase.AddSelectedItem (1, { kControllerSelectionKind_PAD, 2 });
    erase.Update();
    erase.Update();
    ASSERT_EQ (processor.displays.size(), 2u);
    EXPECT_EQ (processor.displays[0], "Erase: Press\nPad, Pattern or Bank");
    EXPECT_EQ (processor.displays[1], "Erasing\nPad 3 ");
    ASSERT_EQ (processor.stagedEvents.size(), 1u);
    EXPECT_EQ (processor.stagedEvents[0].subCode, 40);
    EXPECT_EQ (processor.stagedEvents[0].words, (std::vector<int> { 1, 2 }));

    // Turning copy mode off while choosing.
    ControllerModeState cancel (&processor);
    cancel.SetCopyEraseMode (2);
    cancel.Update();
    cancel.Update();
    cancel.SetCopyEraseMode (0);
    cancel.Update();
    EXPECT_EQ (processor.displays.back(), "Copy cancelled");

    // Pattern length: shown, then committed when toggled while not idle.
    ControllerModeState length (&processor);
    length.TogglePatternLengthMode (1.0f);
    length.Update();
    EXPECT_EQ (processor.displays.back(), "Pattern Length\n   16 Step(s)");
    length.TogglePatternLengthMode (1.0f);
    length.Update();
    EXPECT_EQ (processor.displays.back(), "New Length Set\n   16 Step(s)");
    EXPECT_EQ (processor.GetParameter (3142), 16.0f);
}

TEST_F (ControllerLink, TouchSurfacePressAxesAndSlots)
{
    MakeEmulator (ControllerEmulator::kSmall);
    RecordingProcessor a;
    Identify (&a);
    a.Drain();
    a.Set (3863, 0.0f); // master filter
    a.Set (3840, -1.0f);
    a.Set (5, 2.0f / 7.0f);

    emulator->HitPad (57, 100); // the surface is touched
    auto commands = a.Drain();
    int bits = 0;
    EXPECT_EQ (FindCommand (commands, kControllerCommandKind_SET_PARAMETER_FLOAT, 3800, &bits), 1);
    EXPECT_EQ (FindCommand (commands, kControllerCommandKind_SET_PARAMETER_FLOAT, 6, &bits), 1);
    EXPECT_EQ (FindCommand (commands, kControllerCommandKind_SET_PARAMETER_FLOAT, 5), 1);

    emulator->Turn (59, 127); // first axis: the filter's first control
    commands = a.Drain();
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0].id, 3);
    EXPECT_FLOAT_EQ (commands[0].GetValueAsFloat(), 1.0f);

    // While the mode button is held the axis picks the filter type.
    a.Set (3840, 0.0f);
    emulator->Turn (59, 100);
    commands = a.Drain();
    EXPECT_EQ (FindCommand (commands, kControllerCommandKind_SET_PARAMETER_FLOAT, 3841), 1);
    EXPECT_EQ (FindCommand (commands, kControllerCommandKind_SET_PARAMETER_FLOAT, 3842), 1);
    int value = 0;
    ASSERT_EQ (FindCommand (commands, kControllerCommandKind_SET_PARAMETER_FLOAT, 5, &value), 1);
    float type = 0.0f;
    std::memcpy (&type, &value, sizeof (type));
    EXPECT_FLOAT_EQ (type, 3.0f / 7.0f);

    // Released: the filter is bypassed again unless its mode is on.
    a.Set (3840, -1.0f);
    emulator->ReleasePad (57);
    commands = a.Drain();
    ASSERT_EQ (FindCommand (commands, kControllerCommandKind_SET_PARAMETER_FLOAT, 6, &value), 1);
    std::memcpy (&type, &value, sizeof (type));
    EXPECT_FLOAT_EQ (type, 1.0f);
    emulator->Turn (59, 10); // untouched: nothing
    EXPECT_TRUE (a.Drain().empty());
}
