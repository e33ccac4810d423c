// The command layer against a probe that plays the kernel: graph edits reach
// the ring and the stored program alike, records wait for room instead of
// being dropped, reloads hand programs over in order, and the funnel's road
// stays free of allocation and locks.

#include "editor_test_support.h"
#include "command_layer_rig.h"
#include "support/kernel_probe.h"
#include "support/realtime_counters.h"

#include "engine/program/block_header.h"
#include "core/block_map.h"
#include "services/kernel_undo_actions.h"
#include "engine/program/connection.h"
#include "core/module_type_registry.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"
#include "gui/editor/vek_ui_event_manager_detail.h"

#include <functional>
#include <thread>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Built during static initialisation, so the environment is registered before the first test
// starts. googletest takes ownership of the object; the pointer exists to give the call an
// initialiser to run from and must not be deleted.
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment (new GuiLibraryEnvironment());

// The fixture is built afresh for each test, so edits and probed messages do not carry over. The
// probe learns of a message when something drains the ring, which lets a test look at the state
// between a post and its delivery.
struct CommandLayerFixture : ::testing::Test, CommandLayerRig
{
    explicit CommandLayerFixture (int inRingSlots = 1024) : CommandLayerRig (inRingSlots) {}

    // Runs the message loop (timers included) while the probe drains the ring.
    void RunFor (int inMs)
    {
        // The counter is an unsigned 32-bit value, so the difference from start stays right even
        // when the counter wraps during the wait.
        const auto start = juce::Time::getMillisecondCounter();
        do
        {
            // Pumping comes before draining, so whatever a timer or posted callback writes to the
            // ring is collected in the same pass.
            PumpMessages();
            probe->Drain();
            juce::Thread::sleep (1);
        } while (juce::Time::getMillisecondCounter() - start < static_cast<juce::uint32> (inMs));
        // One more pass after the last sleep: work that came due during it is run and drained
        // before the test looks at the probe.
        PumpMessages();
        probe->Drain();
    }
    // Runs as above (at least once) until the condition holds: a checked
    // build is slow. Returns the condition.
    bool RunUntil (const std::function<bool()>& inCondition, int inBoundMs = 10000)
    {
        const auto start = juce::Time::getMillisecondCounter();
        // The condition is first tested after one round of RunFor, so a condition that already
        // holds still gets the message loop pumped once. On a timeout the loop just ends; callers
        // that ignore the result depend on their later assertions to fail.
        do
            RunFor (1);
        while (! inCondition() && juce::Time::getMillisecondCounter() - start < static_cast<juce::uint32> (inBoundMs));
        return inCondition();
    }

};

// Block ids, not type ids: the same function gives 14 for voice envelope 0 and 21 for voice Vca 1.
// Messages about a module carry its type separately, in a3.
const int kOscillator = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_OSCILLATOR, 0);
const int kFilter = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_FILTER, 0);

TEST (EffectTwins, TheTableAnswersAsTheScanOverEverySlotForEveryId)
{
    int twins = 0;
    // The range runs four ids past either end, so ids outside the table are held to the scan's
    // answer as well.
    for (int id = -4; id < kNumParameterIds + 4; ++id)
    {
        const int twin = ui_event_detail::EffectSwitchOrMixTwin (id);
        EXPECT_EQ (twin, ui_event_detail::ScanEffectSwitchOrMixTwin (id)) << id;
        // Zero is a valid twin id; a negative answer alone means there is none. Counting the twins
        // keeps the comparison honest: two functions that both answered -1 everywhere would agree,
        // but miss the total of 144.
        twins += twin >= 0 ? 1 : 0;
    }
    EXPECT_EQ (twins, 4 * 36) << "a switch and an amount in both numberings of 36 slots";
}

TEST_F (CommandLayerFixture, GraphEditsReachTheRingAndTheStoredProgramAlike)
{
    ASSERT_TRUE (commands->AddModuleNode (3, kOscillator, 0, 10, 20));
    ASSERT_TRUE (commands->AddModuleNode (3, kFilter, 0, 30, 40));
    probe->Drain();
    // Counts run over all messages since the last Clear, so this covers both additions; Last then
    // describes the filter, the later of the two.
    ASSERT_EQ (probe->Count (kKernelMessageType_LOAD_MODULE_RECORD), 2) << "each added module is sent";
    EXPECT_EQ (probe->Last (kKernelMessageType_LOAD_MODULE_RECORD)->a3, kModuleTypeId_FILTER);
    EXPECT_EQ (probe->Last (kKernelMessageType_LOAD_MODULE_RECORD)->a1, 3);

    // Into pin 1 of a Filter the amount starts at a quarter; into pin 2 at full.
    const int quarter = commands->AddConnection (3, kOscillator, 0, kFilter, 1);
    const int full = commands->AddConnection (3, kOscillator, 0, kFilter, 2);
    ASSERT_GE (quarter, 0);
    ASSERT_GE (full, 0);
    const uint32_t quarterKey = Connection::MakeKey (kOscillator, 0, 0, kFilter, 1);
    const uint32_t fullKey = Connection::MakeKey (kOscillator, 0, 0, kFilter, 2);
    // Full scale is 16256 raw, which the float getter reports as 1.0; a quarter of it is 16256 / 4
    // = 4064.
    EXPECT_EQ (commands->GetConnectionAmountRaw (3, quarterKey), 4064);
    EXPECT_EQ (commands->GetConnectionAmountRaw (3, fullKey), 16256);
    EXPECT_FLOAT_EQ (commands->GetConnectionAmount (3, fullKey), 1.0f);
    probe->Drain();
    ASSERT_EQ (probe->Count (kKernelMessageType_ADD_CONNECTION), 2);
    // The fields posted are the stored entry's.
    const ProbedMessage* added = probe->Last (kKernelMessageType_ADD_CONNECTION);
    // The message names the connection by its index in the program's list, carried in a3, while
    // the command layer's callers name it by a key made from its two ends.
    const Connection stored = programs.GetProgram (3)->GetConnectionManager().GetConnections()[added->a3];
    uint16_t fields[8] = {};
    stored.UnpackToFields (fields, 0);
    // The first payload word packs two 16-bit fields, the first in the low half: 0x1234 and 0x5678
    // would travel as 0x56781234.
    EXPECT_EQ (static_cast<uint32_t> (added->payload[0]), fields[0] | static_cast<uint32_t> (fields[1]) << 16);

    // Amount and polarity: stored and posted by index.
    EXPECT_TRUE (commands->SetConnectionAmount (3, fullKey, 8000));
    EXPECT_TRUE (commands->SetConnectionPolarity (3, fullKey, 2));
    EXPECT_EQ (commands->GetConnectionAmountRaw (3, fullKey), 8000);
    EXPECT_EQ (commands->GetConnectionPolarity (3, fullKey), 2);
    probe->Drain();
    EXPECT_EQ (probe->Last (kKernelMessageType_SET_CONNECTION_AMOUNT)->payload[0], 8000);
    EXPECT_EQ (probe->Last (kKernelMessageType_SET_CONNECTION_POLARITY)->payload[0], 2);

    // Removal: the connection, then the module.
    const int index = programs.GetProgram (3)->GetConnectionManager().IndexOfKey (quarterKey);
    EXPECT_TRUE (commands->RemoveConnection (3, kOscillator, 0, kFilter, 1));
    EXPECT_TRUE (commands->RemoveModuleNode (3, kFilter, 0));
    probe->Drain();
    EXPECT_EQ (probe->Last (kKernelMessageType_REMOVE_CONNECTION)->a3, index);
    EXPECT_EQ (probe->Last (kKernelMessageType_REMOVE_MODULE_NODE)->a3, kModuleTypeId_FILTER);
    EXPECT_EQ (programs.GetProgram (3)->GetConnectionManager().IndexOfKey (fullKey), -1)
        << "the module's connections went with it";
}

TEST_F (CommandLayerFixture, TheKeyboardLinksToTheEnvelopeThatFeedsAVca)
{
    const int kEnvelope0 = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_ENVELOPE, 0);
    const int kVca1 = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_VCA, 1);
    // The literals 14 and 16 below rely on this numbering, so a change in the block map fails here
    // first.
    ASSERT_EQ (kEnvelope0, 14);
    ASSERT_EQ (kVca1, 21);
    // Envelope 14 shapes a filter only; envelope 16 drives the second Vca.
    ASSERT_TRUE (commands->AddModuleNode (4, kFilter, 0, 1, 1));
    ASSERT_TRUE (commands->AddModuleNode (4, 14, 0, 2, 2));
    ASSERT_TRUE (commands->AddModuleNode (4, 16, 0, 3, 3));
    // A decoy: this envelope has a connection, but into a filter, so the search for an envelope
    // that feeds a Vca has to pass it over.
    ASSERT_GE (commands->AddConnection (4, 14, 0, kFilter, 1), 0);
    EXPECT_FALSE (commands->AddKeyboardToEnvelopeLink (3)) << "no envelope feeds a Vca yet";
    EXPECT_FALSE (commands->RemoveKeyboardToEnvelopeLink (3));
    ASSERT_GE (commands->AddConnection (4, 16, 0, kVca1, 1), 0);
    probe->Drain();
    const int posted = probe->Count (kKernelMessageType_ADD_CONNECTION);

    // The argument counts instruments from zero, so 3 edits program 4. The envelope is not passed
    // in; it is found from the program's connections, here block 16 through its link into block
    // 21.
    ASSERT_TRUE (commands->AddKeyboardToEnvelopeLink (3));
    const uint32_t link = Connection::MakeKey (0, 5, 0, 16, 5);
    EXPECT_GE (programs.GetProgram (4)->GetConnectionManager().IndexOfKey (link), 0) << "keyboard pin 5 into envelope 16 pin 5";
    probe->Drain();
    EXPECT_EQ (probe->Count (kKernelMessageType_ADD_CONNECTION), posted + 1);

    ASSERT_TRUE (commands->RemoveKeyboardToEnvelopeLink (3));
    EXPECT_EQ (programs.GetProgram (4)->GetConnectionManager().IndexOfKey (link), -1);
    probe->Drain();
    // Exactly one in the whole test, so the refused removal before the link existed posted
    // nothing.
    EXPECT_EQ (probe->Count (kKernelMessageType_REMOVE_CONNECTION), 1);
    EXPECT_FALSE (commands->RemoveKeyboardToEnvelopeLink (3)) << "nothing left to remove";
    // Counted from zero, 16 would be a seventeenth instrument, one past the last.
    EXPECT_FALSE (commands->AddKeyboardToEnvelopeLink (16));
}

TEST_F (CommandLayerFixture, ModuleAndEffectValuesAreStoredAndSentByTheirBlock)
{
    // An insert slot of a program: its field values, by block.
    ASSERT_TRUE (commands->SetEffectParameter (7, 1, 0, 8000));
    probe->Drain();
    const ProbedMessage* fields = probe->Last (kKernelMessageType_MODULE_FIELD_VALUES);
    ASSERT_NE (fields, nullptr);
    EXPECT_EQ (fields->a1, 7);
    EXPECT_EQ (fields->a2, 50);
    int16_t stored = 0;
    ASSERT_TRUE (programs.GetProgram (7)->GetStoredWord (50, 0, &stored));
    EXPECT_EQ (stored, 8000) << "the stored program holds the value";

    // Either Vca: the values go to both.
    probe->Clear();
    // The edit names block 20 alone; block 21 gets its own message straight after it.
    ASSERT_TRUE (commands->SetModuleParameter (7, 20, 9, 5000, true));
    probe->Drain();
    ASSERT_EQ (probe->Count (kKernelMessageType_MODULE_FIELD_VALUES), 2);
    EXPECT_EQ (probe->messages[0].a2, 20);
    EXPECT_EQ (probe->messages[1].a2, 21);

    // A project effect slot: a block a field message cannot name goes over whole.
    probe->Clear();
    if (commands->SetEffectParameter (0, 2, 0, 6000))
    {
        probe->Drain();
        ASSERT_NE (probe->Last (kKernelMessageType_LOAD_MODULE_RECORD), nullptr);
        EXPECT_EQ (probe->Last (kKernelMessageType_LOAD_MODULE_RECORD)->a1, 0);
        EXPECT_EQ (probe->Count (kKernelMessageType_MODULE_FIELD_VALUES), 0);
    }
    EXPECT_FALSE (commands->SetEffectParameter (3, 2, 0, 1)) << "a program has two slots";
}

TEST_F (CommandLayerFixture, RefusedEditsPostNothing)
{
    const uint32_t missing = Connection::MakeKey (kOscillator, 0, 0, kFilter, 1);
    // Nothing has been connected in program 5, so the key is well formed but matches no stored
    // entry.
    EXPECT_FALSE (commands->SetConnectionAmount (5, missing, 100));
    EXPECT_FALSE (commands->SetConnectionPolarity (5, missing, 1));
    EXPECT_EQ (commands->GetConnectionAmount (5, missing), 0.0f);
    EXPECT_FALSE (commands->RemoveConnection (5, kOscillator, 0, kFilter, 1));
    // An output the source does not have: the program refuses the connection.
    EXPECT_LT (commands->AddConnection (5, kOscillator, 15, kFilter, 1), 0);
    EXPECT_FALSE (commands->AddModuleNode (0, kFilter, 0, 0, 0)) << "instrument 0 has no graph";
    EXPECT_FALSE (commands->RemoveModuleNode (5, kFilter, 0)) << "not present";
    // One drain at the end covers every refusal above: a single message from any of them would
    // show up here.
    probe->Drain();
    EXPECT_TRUE (probe->messages.empty());
}

TEST_F (CommandLayerFixture, AModuleRefusedAtTwentyNodesIsNotSent)
{
    // Fill the graph until the program refuses a module.
    VekProgramPreset* program = programs.EditProgram (6);
    int freeBlock = -1;
    // The loop does two jobs: each AddModuleNode that succeeds fills the graph a little more, and
    // the first that fails leaves its block in freeBlock and ends the search.
    for (int block = kFirstVoiceBlock; block <= kLastVoiceBlock && freeBlock < 0; ++block)
    {
        const uint8_t* stored = program->GetStoredBlock (block);
        // The order of the tests matters: the null check guards the header read, and a third word
        // of -1 picks out blocks not yet in the graph, so a non-zero result from AddModuleNode is
        // not just a duplicate being turned down.
        if (stored != nullptr && BlockHeader::GetWord3 (stored) == -1 && program->AddModuleNode (block, 0, 1, 1) != 0)
            freeBlock = block;
    }
    ASSERT_GE (freeBlock, 0);
    ASSERT_EQ (program->GetModuleCount(), 20);
    // The filling went straight to the stored program, past the command layer, so any module
    // record in the ring could come only from this call.
    EXPECT_FALSE (commands->AddModuleNode (6, freeBlock, 0, 1, 1));
    probe->Drain();
    EXPECT_EQ (probe->Count (kKernelMessageType_LOAD_MODULE_RECORD), 0)
        << "the engine never plays a module the stored graph lacks";
}

TEST_F (CommandLayerFixture, AReloadHandsTheProgramOverInOrder)
{
    // Parameter 42, the strip level of the slot counted as 3 from zero. Setting it this way posts
    // nothing, so the message with id 42 found below must come from the reload.
    commands->SetParameter (39 + 3, 0.7f, false, false); // the strip level the track gets back
    ASSERT_TRUE (commands->ReloadInstrumentSlot (3));
    EXPECT_TRUE (commands->IsBusy());
    EXPECT_FALSE (commands->ReloadKit()) << "one hand-over at a time";
    // Both conditions are needed: records can still be waiting in the outbox for room in the ring
    // when the hand-over itself is done.
    RunUntil ([&] { return ! commands->IsBusy() && commands->GetOutboxSize() == 0; });

    const std::vector<int> types = probe->Types();
    ASSERT_FALSE (types.empty());
    EXPECT_EQ (types.front(), kKernelMessageType_RELOAD_PROGRAM);
    EXPECT_EQ (probe->messages.front().GetProgram(), 4);
    const auto loaded = std::find (types.begin(), types.end(), kKernelMessageType_PROGRAM_LOADED);
    ASSERT_NE (loaded, types.end());
    EXPECT_EQ (probe->messages[static_cast<size_t> (loaded - types.begin())].GetProgram(), 4);
    // Records and the connection list before "loaded", the track's values after it.
    const auto records = std::count (types.begin(), loaded, kKernelMessageType_LOAD_MODULE_RECORD);
    EXPECT_GT (records, 0);
    // The message just before "loaded" is the connection list, so the modules it refers to have
    // already been sent.
    EXPECT_EQ (probe->messages[static_cast<size_t> (loaded - types.begin() - 1)].a3, kModuleTypeId_CONNECTIONS);
    EXPECT_EQ (std::count (loaded, types.end(), kKernelMessageType_SET_PARAMETER), 13);
    const ProbedMessage* strip = nullptr;
    for (const auto& m : probe->messages)
        if (m.type == kKernelMessageType_SET_PARAMETER && m.GetParameterId() == 42)
            strip = &m;
    ASSERT_NE (strip, nullptr);
    EXPECT_FLOAT_EQ (strip->GetFloat (0), 0.7f);
    EXPECT_EQ (strip->a3, 16) << "re-applied with the undo flag only";
    EXPECT_FALSE (commands->IsBusy());
}

TEST_F (CommandLayerFixture, AProjectLoadWaitsForEveryTrackAndSendsAllSixteen)
{
    // The probe keeps quiet about reloads here, so the test itself can report the tracks ready in
    // two parts.
    probe->answerReloads = false;
    ASSERT_TRUE (commands->BeginProjectLoad());
    RunUntil ([&] { return probe->Count (kKernelMessageType_RELOAD_PROGRAM) != 0; });
    ASSERT_EQ (probe->Count (kKernelMessageType_RELOAD_PROGRAM), 1);
    // Program 0 stands for the whole project, so one reload message covers all sixteen tracks.
    EXPECT_EQ (probe->Last (kKernelMessageType_RELOAD_PROGRAM)->GetProgram(), 0);

    // One bit per track: 0x7FFF sets bits 0 to 14. Reports add up, so 0x8000 later supplies only
    // the missing bit and completes 0xFFFF.
    commands->OnKernelTracksLoaded (0x7FFF); // fifteen ready: nothing is re-sent yet
    RunFor (5);
    EXPECT_EQ (probe->Count (kKernelMessageType_PROGRAM_LOADED), 0);

    commands->OnKernelTracksLoaded (0x8000);
    RunUntil ([&] { return ! commands->IsBusy() && commands->GetOutboxSize() == 0; });
    std::vector<int> loadedPrograms;
    for (const auto& m : probe->messages)
        if (m.type == kKernelMessageType_PROGRAM_LOADED)
            loadedPrograms.push_back (m.GetProgram());
    std::vector<int> expected;
    for (int i = 1; i <= 16; ++i)
        expected.push_back (i);
    // The project comes last, after every instrument has been handed over.
    expected.push_back (0);
    EXPECT_EQ (loadedPrograms, expected) << "instruments 1-16, then the project";
    EXPECT_EQ (probe->Count (kKernelMessageType_SET_PARAMETER), 16 * 13) << "every track's values re-applied";
    EXPECT_FALSE (commands->IsBusy());
}

struct SmallRingFixture : CommandLayerFixture
{
    SmallRingFixture() : CommandLayerFixture (16) {}
};

TEST_F (SmallRingFixture, RecordsWaitForRoomInsteadOfBeingDropped)
{
    // What one program sends through a ring with room for everything.
    ASSERT_TRUE (commands->SendProgramModules (2));
    RunUntil ([&] { return commands->GetOutboxSize() == 0; });
    // A copy, since the probe's list is cleared before the second run.
    const auto reference = probe->messages;
    ASSERT_GT (reference.size(), 4u);
    probe->Clear();

    // Four programs at once overflow the ring: each post still reports true
    // and the rest follows as the "kernel" drains.
    for (int prog = 1; prog <= 4; ++prog)
        EXPECT_TRUE (commands->SendProgramModules (prog));
    // Nothing has drained the ring since the first post, so with 16 slots the surplus has to be
    // sitting in the outbox.
    EXPECT_GT (commands->GetOutboxSize(), 0);
    RunUntil ([&] { return commands->GetOutboxSize() == 0; });
    EXPECT_EQ (commands->GetOutboxSize(), 0);
    ASSERT_EQ (probe->messages.size(), 4 * reference.size());
    for (size_t i = 0; i < reference.size(); ++i)
    {
        // Programs leave in the order they were posted and each sends equally many records, so
        // with 40 per program the second program's share would start at index 40.
        const ProbedMessage& got = probe->messages[reference.size() + i]; // program 2's share
        EXPECT_EQ (got.a1, 2);
        EXPECT_EQ (got.record, reference[i].record) << "record " << i << " arrives whole";
    }
}

TEST_F (CommandLayerFixture, StatusTextsPadsAndCommandsAreShortKernelMessages)
{
    ASSERT_TRUE (commands->ShowStatusText ("Hello", true, false, 7, 9));
    probe->Drain();
    const ProbedMessage* text = probe->Last (kKernelMessageType_KERNEL_COMMAND_LONG);
    ASSERT_NE (text, nullptr);
    EXPECT_EQ (text->GetSubCode(), 3);
    EXPECT_EQ (text->length, 16) << "5 characters padded to 8, plus header and flags";
    // The length is split into a low byte in a2 and a high byte in a3: 16 gives 16 and 0, while
    // 300 would give 44 and 1.
    EXPECT_EQ (text->a2 | text->a3 << 8, 16);
    // The first flag sits in bit 0 and the two numbers in the upper bytes, making 0x09070001; the
    // second flag is false and adds no bit.
    EXPECT_EQ (text->payload[0], 1 | 7 << 16 | 9 << 24);
    EXPECT_EQ (text->GetText(), "Hello");

    probe->Clear();
    commands->PressPad (2, 100);
    commands->ReleasePad (2, 0);
    commands->SendPadPressure (2, 55);
    probe->Drain();
    ASSERT_EQ (probe->messages.size(), 3u);
    EXPECT_EQ (probe->messages[0].type, kKernelMessageType_KERNEL_COMMAND);
    EXPECT_EQ (probe->messages[0].a1, 31);
    // Pad notes start at 60, so pad 2 plays note 62 and pad 1, further down, note 61.
    EXPECT_EQ (probe->messages[0].a2, 62);
    EXPECT_EQ (probe->messages[0].a3, 100);
    EXPECT_EQ (probe->messages[1].a1, 32);
    EXPECT_EQ (probe->messages[2].type, kKernelMessageType_PAD_MIDI);
    // MIDI status bytes on the first channel: 160 is polyphonic key pressure, and below 144 is
    // note on and 128 note off.
    EXPECT_EQ (probe->messages[2].a1, 160);

    // A GUI-played pad: velocity 64 without the default-velocity switch,
    // the note off 10 ms later from a timer (the message thread never sleeps).
    probe->Clear();
    commands->SetParameter (3026, 1.0f, false, false);
    ASSERT_TRUE (commands->PlayPadNote (1));
    probe->Drain();
    // Draining does not run timers, so the note off cannot have arrived yet; it takes the message
    // pumping in RunUntil to bring it.
    ASSERT_EQ (probe->messages.size(), 1u);
    EXPECT_EQ (probe->messages[0].a1, 144);
    EXPECT_EQ (probe->messages[0].a2, 61);
    EXPECT_EQ (probe->messages[0].a3, 64);
    RunUntil ([&] { return probe->messages.size() >= 2; });
    ASSERT_EQ (probe->messages.size(), 2u);
    EXPECT_EQ (probe->messages[1].a1, 128);
    EXPECT_EQ (probe->messages[1].a2, 61);
}

TEST_F (CommandLayerFixture, ALoadedNoticeFromAWorkerIsPostedByTheMessageThread)
{
    std::thread worker ([&] { commands->SendLoadFinished (3); });
    // Joined before the drain, so anything the worker had written to the ring would be seen by the
    // next check.
    worker.join();
    probe->Drain();
    EXPECT_TRUE (probe->messages.empty()) << "the worker never writes the ring";
    RunUntil ([&] { return ! probe->messages.empty(); });
    ASSERT_EQ (probe->messages.size(), 1u);
    EXPECT_EQ (probe->messages[0].a1, 17);
    EXPECT_EQ (probe->messages[0].a2, 3);
}

TEST_F (CommandLayerFixture, TheFunnelsRoadWritesTheMirrorWithoutAllocatingOrLocking)
{
    // Starting at -1 means the zeros expected below can only have been stored by the thread.
    long allocations = -1, locks = -1;
    std::thread audio ([&] {
        // Counting starts inside the thread, which keeps the allocations made in creating it out
        // of the totals.
        RealtimeCounting counting;
        for (int id = 0; id < 400; ++id)
            commands->SetParameter (id, 0.25f, false, false);
        // The totals are copied out while counting is still on, and the join makes them visible to
        // the test's thread.
        allocations = gAllocations.load();
        locks = gLocks.load();
    });
    audio.join();
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_EQ (commands->GetParameter (399), 0.25f);
    probe->Drain();
    EXPECT_TRUE (probe->messages.empty()) << "the funnel's road posts nothing";
}

TEST_F (CommandLayerFixture, WhileRecordingOnlyPatternAndRecordStepsAreTaken)
{
    // Both directions succeed, so a false result below comes from the command layer and not from
    // the action.
    struct Noop : VekUndoableAction
    {
        Noop (VekUndoableActionKind inKind) : VekUndoableAction (inKind, "Step") {}
        bool perform() override { return true; }
        bool undo() override { return true; }
    };
    EXPECT_TRUE (commands->PerformUndoableAction (new Noop (kUndoableActionKind_VALUE)));
    commands->SetParameter (3146, 1.0f, false, false);
    commands->SetParameter (3147, 1.0f, false, false);
    EXPECT_FALSE (commands->PerformUndoableAction (new Noop (kUndoableActionKind_VALUE))) << "refused and dropped";
    EXPECT_TRUE (commands->PerformUndoableAction (new Noop (kUndoableActionKind_PATTERN)));
    // The first value step and the pattern step make two; the refused step left no trace in the
    // transaction.
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 2) << "the pattern step joined the running transaction";
    EXPECT_TRUE (commands->PerformUndoableAction (new Noop (kUndoableActionKind_RECORD)));
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 1) << "a record step begins its own";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
