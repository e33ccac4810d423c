// Undo and redo of step edits, song chain edits and instrument loads through
// the command layer: what they put back, what they announce, and that a load
// undo restores the program byte for byte and hands it to the engine again.

#include "command_layer_rig.h"
#include "editor_test_support.h"
#include "support/fake_gui_interface.h"
#include "support/kernel_probe.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "gui/editor/vek_undo_actions.h"
#include "patterns/pattern_store.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Undoable actions are performed, undone and redone on a real pattern store and real programs, and
// the results are read back from the data itself. Around each step the tests also look at what was
// announced: controller texts and kernel messages collected by the probe, and GUI messages kept by
// the fake editor. The probe has to be drained before its messages are counted or read. Values an
// action must restore are read before it is performed.
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment (new GuiLibraryEnvironment());

// The bytes of a block (JUCE's own comparison hands memcmp a null pointer
// for an empty block).
std::vector<uint8_t> BytesOf (const juce::MemoryBlock& inBlock)
{
    // An empty block may give a null pointer; null plus zero is still a valid empty range, so the
    // vector comes out empty.
    const auto* bytes = static_cast<const uint8_t*> (inBlock.getData());
    return std::vector<uint8_t> (bytes, bytes + inBlock.getSize());
}

struct UndoFixture : ::testing::Test, CommandLayerRig
{
    UndoFixture()
    {
        commands->AttachEditor (&editor);
    }
    // The editor is a member of this struct while the command layer belongs to the base, which is
    // destroyed later. Detaching here keeps the command layer from holding a pointer to a
    // destroyed editor.
    ~UndoFixture() override { commands->AttachEditor (nullptr); }

    PatternStore& Store() { return *chunks.GetPatternStore(); }

    // The controller texts posted so far, with their refresh flags.
    std::vector<std::pair<std::string, bool>> Texts()
    {
        // The messages pile up over the whole test, so the result holds every text since its start
        // and back() is the newest.
        probe->Drain();
        std::vector<std::pair<std::string, bool>> texts;
        // The refresh flag is bit 8 of the first payload word: 0x100 shifted right by 8 gives 1,
        // while 0x0FF gives 0.
        for (const auto& m : probe->messages)
            if (m.type == kKernelMessageType_KERNEL_COMMAND_LONG && m.GetSubCode() == 3)
                texts.emplace_back (m.GetText(), ((m.payload[0] >> 8) & 1) != 0);
        return texts;
    }
    std::vector<std::pair<int, int>> GuiMessages() // (type, int 0)
    {
        std::vector<std::pair<int, int>> posted;
        for (const auto& p : editor.postedGuiMessages)
            posted.emplace_back (p.type, p.message->GetInt (0, -1));
        return posted;
    }

    FakeGuiInterface editor;
};

TEST_F (UndoFixture, AStepEditIsAppliedUndoneAndRedoneWithItsTexts)
{
    // The old value is read first and handed to the action, which needs it for the undo. The
    // numbers after the kind, 1, 3, 7, 5, are the ones GetStepVelocity takes below.
    const uint32_t before = VekPatternAction::ReadValue (Store(), 2, 1, 3, 7, 5, 0);
    ASSERT_TRUE (commands->PerformUndoableAction (new VekPatternAction (2, 1, 3, 7, 5, 100, before, &Store(), commands.get())));
    EXPECT_EQ (GetStepVelocity (Store(), 1, 3, 7, 5), 100) << "the first perform makes the change";
    EXPECT_EQ (undo.getUndoDescription(), "Set trig");

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (GetStepVelocity (Store(), 1, 3, 7, 5), static_cast<int> (before));
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (GetStepVelocity (Store(), 1, 3, 7, 5), 100);

    // The first perform sends an empty text; only undo and redo name the action.
    EXPECT_EQ (Texts(), (std::vector<std::pair<std::string, bool>> { { "", true }, { "Undo Set trig", true }, { "Redo Set trig", true } }));
    EXPECT_EQ (GuiMessages(), (std::vector<std::pair<int, int>> { { 0, 5 }, { 0, 5 }, { 0, 5 } })) << "the track's grids redraw";
    EXPECT_EQ (probe->Count (kKernelMessageType_KERNEL_COMMAND), 0) << "a trig needs no group resend";
}

TEST_F (UndoFixture, AMotionEditRefreshesItsLaneOnUndoAndRedoOnly)
{
    // Kind 11: the cutoff lane (0), a float value.
    const float value = 0.75f;
    // The action carries its value as 32 bits, so the float goes in by its bit pattern, 0.75 as
    // 0x3F400000. A plain conversion to an integer would give 0.
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    const uint32_t before = VekPatternAction::ReadValue (Store(), 11, 0, 0, 2, 4, 1);
    ASSERT_TRUE (commands->PerformUndoableAction (new VekPatternAction (11, 0, 0, 2, 4, bits, before, &Store(), commands.get(), 1)));
    // This accessor takes the action's fourth and fifth numbers in the other order: 2, 4 above
    // becomes 4, 2 here.
    EXPECT_FLOAT_EQ (GetChannelValue (Store(), 0, 0, 0, 4, 2, 1), 0.75f);
    EXPECT_TRUE (IsChannelUsedInTrack (Store(), 0, 0, 4, 0)) << "the step's mask bit is set";
    probe->Drain();
    // Checked before the undo, so that the message found afterwards can only come from the undo.
    EXPECT_EQ (probe->Count (kKernelMessageType_KERNEL_COMMAND), 0);

    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (GetChannelValue (Store(), 0, 0, 0, 4, 2, 1), kMotionNoValue);
    EXPECT_FALSE (IsChannelUsedInTrack (Store(), 0, 0, 4, 0)) << "cleared with the last value";
    probe->Drain();
    const ProbedMessage* refresh = probe->Last (kKernelMessageType_KERNEL_COMMAND);
    ASSERT_NE (refresh, nullptr);
    EXPECT_EQ (refresh->a1, 44);
    // The 4 is the action's fifth number.
    EXPECT_EQ (refresh->a2, 4);
    EXPECT_EQ (refresh->a3, 0);
}

TEST_F (UndoFixture, SongEditsStayInsideTheChainAndUndoRestoresIt)
{
    // Places 0 to 9 hold 20 to 29, so a shifted entry shows where it came from.
    for (int i = 0; i < 10; ++i)
        Store().mSongChain.mEntries[i] = static_cast<uint8_t> (i + 20);
    SetSongLength (Store(), 10);
    std::vector<uint8_t> before (Store().mSongChain.mEntries, Store().mSongChain.mEntries + kSongChainEntryCount);

    // Mode 0 deletes. Taking 25 and 26 out at place 5 moves 27 down to place 5, shortens the song
    // from 10 to 8 and fills the freed places 8 and 9 with 255.
    ASSERT_TRUE (commands->PerformUndoableAction (new VekSongEditAction (&Store(), commands.get(), 0, 5, { 25, 26 })));
    EXPECT_EQ (GetSongLength (Store()), 8);
    EXPECT_EQ (Store().mSongChain.mEntries[5], 27);
    EXPECT_EQ (Store().mSongChain.mEntries[8], 255);
    EXPECT_EQ (Store().mSongChain.mEntries[9], 255);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (GetSongLength (Store()), 10);
    EXPECT_EQ (std::vector<uint8_t> (Store().mSongChain.mEntries, Store().mSongChain.mEntries + 10),
               std::vector<uint8_t> (before.begin(), before.begin() + 10));
    EXPECT_EQ (GuiMessages().back().first, kGuiMessage_SONG_CHANGED);
    EXPECT_EQ (Texts().back().first, "Delete Pattern in Song");

    // Deletes with a negative place or more entries than the song holds
    // write nothing before the chain (the end of the last pattern).
    const uint8_t* lastPatternEnd = reinterpret_cast<const uint8_t*> (&Store()) + kSongChainOffset - 64;
    std::vector<uint8_t> tail (lastPatternEnd, lastPatternEnd + 64);
    // This delete is accepted although it names 12 entries from place -3. The length ends at 0,
    // not at 10 - 12 = -2.
    ASSERT_TRUE (commands->PerformUndoableAction (new VekSongEditAction (&Store(), commands.get(), 0, -3, std::vector<int32_t> (12, 1))));
    EXPECT_EQ (std::vector<uint8_t> (lastPatternEnd, lastPatternEnd + 64), tail);
    EXPECT_EQ (GetSongLength (Store()), 0);

    // Insert and paste refuse a negative place; a paste beyond 63 is cut.
    EXPECT_FALSE (commands->PerformUndoableAction (new VekSongEditAction (&Store(), commands.get(), 2, -1, { 1 })));
    // Of the three entries only 7 and 8 fit, at places 62 and 63. The 9 would fall on the length
    // byte.
    ASSERT_TRUE (commands->PerformUndoableAction (new VekSongEditAction (&Store(), commands.get(), 1, 62, { 7, 8, 9 })));
    EXPECT_EQ (Store().mSongChain.mEntries[62], 7);
    EXPECT_EQ (Store().mSongChain.mEntries[63], 8);
    EXPECT_EQ (Store().mSongChain.mLength, 0) << "the length byte after the entries is untouched";
}

TEST_F (UndoFixture, ASongPlaceTakesOnlyPatternsAndThePlayedPlaceFollows)
{
    // 255 is what a delete leaves in freed places, so it cannot be set as a pattern.
    EXPECT_FALSE (commands->PerformUndoableAction (new VekSongAction (&Store(), commands.get(), 3, 255)));
    EXPECT_FALSE (undo.canUndo()) << "a refused action is not kept";

    commands->SetParameter (3145, 3.0f, false, false); // place 3 is being played
    ASSERT_TRUE (commands->PerformUndoableAction (new VekSongAction (&Store(), commands.get(), 3, 37)));
    EXPECT_EQ (GetSongEntry (Store(), 3), 37);
    // The pattern number is split by 16: 37 = 2 * 16 + 5, so 3133 gets 2 and 3134 gets 5, while
    // 3829 holds the whole number.
    EXPECT_FLOAT_EQ (commands->GetParameter (3133), 2.0f);
    EXPECT_FLOAT_EQ (commands->GetParameter (3134), 5.0f);
    EXPECT_FLOAT_EQ (commands->GetParameter (3829), 37.0f);
    probe->Drain();
    const ProbedMessage* pattern = probe->Last (kKernelMessageType_SET_PARAMETER);
    ASSERT_NE (pattern, nullptr);
    EXPECT_EQ (pattern->GetParameterId(), 3134) << "the kernel follows";
    EXPECT_EQ (Texts().back().first, "Song Action");
}

TEST_F (UndoFixture, AnInstrumentLoadUndoRestoresTheProgramByteForByteAndReloadsIt)
{
    // Programs are counted one above the instrument index, so index 3 in the action and in 39 + 3
    // belongs to program 4.
    juce::MemoryBlock original;
    ASSERT_TRUE (programs.WriteProgramImage (4, original));
    commands->SetParameter (39 + 3, 0.2f, false, false);

    // What a load of instrument 4 does: the action first, then the change.
    auto* action = new VekLoadSnapshotAction (*commands, { 3 });
    // The action above was built while the old program was still in place, which is the state its
    // undo must bring back. It is performed only after the change, and its redo must return the
    // changed state.
    const int oscillator = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_OSCILLATOR, 2);
    ASSERT_EQ (programs.EditProgram (4)->AddModuleNode (oscillator, 0, 9, 9), 0);
    commands->SetParameter (39 + 3, 0.9f, false, false);
    juce::MemoryBlock loaded;
    ASSERT_TRUE (programs.WriteProgramImage (4, loaded));
    // If the two images were equal, the comparisons after undo and redo would prove nothing.
    ASSERT_NE (BytesOf (loaded), BytesOf (original));
    ASSERT_TRUE (commands->PerformUndoableAction (action));
    EXPECT_EQ (undo.getUndoDescription(), "Load Instrument");
    probe->Drain();
    EXPECT_EQ (probe->Count (kKernelMessageType_RELOAD_PROGRAM), 0) << "the first perform changes nothing";

    ASSERT_TRUE (undo.undo());
    juce::MemoryBlock restored;
    ASSERT_TRUE (programs.WriteProgramImage (4, restored));
    EXPECT_EQ (BytesOf (restored), BytesOf (original));
    EXPECT_FLOAT_EQ (commands->GetParameter (39 + 3), 0.2f);
    probe->Drain(); // the reload, answered
    probe->Drain(); // the hand-over
    ASSERT_NE (probe->Last (kKernelMessageType_RELOAD_PROGRAM), nullptr);
    EXPECT_EQ (probe->Last (kKernelMessageType_RELOAD_PROGRAM)->GetProgram(), 4) << "the engine takes it over";
    ASSERT_NE (probe->Last (kKernelMessageType_PROGRAM_LOADED), nullptr);
    EXPECT_EQ (probe->Last (kKernelMessageType_PROGRAM_LOADED)->GetProgram(), 4);

    ASSERT_TRUE (undo.redo());
    juce::MemoryBlock redone;
    ASSERT_TRUE (programs.WriteProgramImage (4, redone));
    EXPECT_EQ (BytesOf (redone), BytesOf (loaded));
    EXPECT_FLOAT_EQ (commands->GetParameter (39 + 3), 0.9f);
    const auto texts = Texts();
    // Stops the test before size() - 2 could wrap around on a short list.
    ASSERT_GE (texts.size(), 2u);
    EXPECT_EQ (texts[texts.size() - 2].first, "Undo Load Instrument");
    EXPECT_EQ (texts.back().first, "Redo Load Instrument");
}

TEST_F (UndoFixture, AReloadAnUndoAsksForWhileAnotherRunsWaitsForIt)
{
    // With no answer from the probe the first reload stays open, so the second one has to queue.
    probe->answerReloads = false;
    ASSERT_TRUE (commands->ReloadInstrumentSlot (0));
    commands->QueueReload (1);
    EXPECT_EQ (commands->GetQueuedReloadCount(), 1) << "refused while the first runs";
    probe->Drain();
    commands->OnKernelTracksLoaded (1); // the first hand-over completes
    // The loop gives up after 20 seconds, and the count check below then fails instead of the test
    // hanging. The unsigned difference stays right even if the counter wraps.
    const auto start = juce::Time::getMillisecondCounter();
    while (commands->GetQueuedReloadCount() > 0 && juce::Time::getMillisecondCounter() - start < 20000)
    {
        PumpMessages();
        juce::Thread::sleep (2);
    }
    EXPECT_EQ (commands->GetQueuedReloadCount(), 0);
    probe->Drain();
    ASSERT_NE (probe->Last (kKernelMessageType_RELOAD_PROGRAM), nullptr);
    // Slot 1 reaches the engine as program 2.
    EXPECT_EQ (probe->Last (kKernelMessageType_RELOAD_PROGRAM)->GetProgram(), 2);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
