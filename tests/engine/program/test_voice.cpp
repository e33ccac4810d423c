// Voices: the voice list's order, voice sets, start and free (and what they
// take from the pools), gates, the render order and the one-block state
// steps.

#include "kernel/test_voice_fixture.h"

#include <vector>

using namespace CORVANE_ZELKO_NUVO;
using namespace voice_test;

namespace
{

// The walk stops at 20 entries. The lists here have room for 16, so a cycle in the links shows up
// as a wrong order and not as a hang.
std::vector<int> ListOrder(const VoiceList& inList)
{
    std::vector<int> order;
    for (int i = inList.GetHead(); i != kVoiceListNone && order.size() < 20; i = inList.GetNext(i))
        order.push_back(i);
    return order;
}

// Follows the previous links from the tail. The two link directions are stored apart, so an insert
// or remove that mends only one of them passes ListOrder and fails here.
std::vector<int> ListOrderBackwards(const VoiceList& inList)
{
    std::vector<int> order;
    for (int i = inList.GetTail(); i != kVoiceListNone && order.size() < 20; i = inList.GetPrevious(i))
        order.push_back(i);
    return order;
}

} // namespace

TEST(VoiceList, UrgentEntriesFirstThenNormalNewestFirst)
{
    VoiceList list;
    // 16 is the number of entries, so indices 0 to 15 are valid; the refusal test below relies on
    // 16 being the first one outside.
    list.Init(1, 16);
    const int a = 0, b = 1, c = 2, d = 3, e = 4;
    ASSERT_TRUE(list.Insert(a, 2, 11, true, 60, false, 1));
    ASSERT_TRUE(list.Insert(b, 2, 11, true, 61, false, 2));
    ASSERT_TRUE(list.Insert(c, 3, 11, true, 62, false, 3));
    ASSERT_TRUE(list.Insert(d, 3, 7, false, 63, false, 4));
    ASSERT_TRUE(list.Insert(e, 3, 7, false, 64, false, 5));

    // Urgent entries go in at the head: a, then b a, then c b a. The normal d goes behind them
    // all, and e goes in front of d but still behind a, which gives c b a e d.
    EXPECT_EQ(ListOrder(list), (std::vector<int>{c, b, a, e, d}));
    EXPECT_EQ(ListOrderBackwards(list), (std::vector<int>{d, e, a, b, c}));
    EXPECT_EQ(list.GetTail(), d);
    EXPECT_EQ(list.GetFirstNormal(), e);
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_EQ(list.GetNormalCount(), 2);
    // A group's mask has one bit per voice index, and urgent and normal entries share it: group 3
    // holds the urgent c and the normal d and e, so bits 2, 3 and 4 are set.
    EXPECT_EQ(list.GetGroupMask(2), (1u << a) | (1u << b));
    EXPECT_EQ(list.GetGroupMask(3), (1u << c) | (1u << d) | (1u << e));

    // Taking out the head must move the head on to b and clear only bit 2 of group 3's mask.
    ASSERT_TRUE(list.Remove(c));
    EXPECT_EQ(list.GetHead(), b);
    EXPECT_EQ(list.GetGroupMask(3), (1u << d) | (1u << e));
    ASSERT_TRUE(list.Remove(e)); // the first normal entry in the middle
    // With e gone, the mark for the first normal entry has to step to the next one, d. A stale
    // mark would send the next normal insert to a free entry.
    EXPECT_EQ(list.GetFirstNormal(), d);
    ASSERT_TRUE(list.Remove(d)); // the tail, the last normal one
    EXPECT_EQ(list.GetFirstNormal(), kVoiceListNone);
    EXPECT_EQ(list.GetTail(), a);
    // A normal entry into a list of urgent ones goes to the tail.
    ASSERT_TRUE(list.Insert(d, 3, 7, false, 63, false, 6));
    EXPECT_EQ(ListOrder(list), (std::vector<int>{b, a, d}));
    EXPECT_EQ(list.GetNormalCount(), 1);

    // Removed entries are back in their free form.
    const VoiceListEntry* const removed = list.GetEntry(c);
    EXPECT_FALSE(list.IsListed(c));
    EXPECT_EQ(removed->mKind, kVoiceListKind_NEVER_USED);
    EXPECT_EQ(removed->mGroup, kVoiceListGroupNone);
    EXPECT_EQ(removed->mPrevious, kVoiceListNone);
    EXPECT_EQ(removed->mNext, kVoiceListNone);
}

TEST(VoiceList, RefusalsChangeNothing)
{
    VoiceList list;
    list.Init(1, 16);
    ASSERT_TRUE(list.Insert(5, 0, 11, false, 60, false, 0));
    // Each refused call reports one kernel panic, so the five calls below must raise this count by
    // exactly 5 while the list stays as it was.
    const uint64_t panics = GetKernelPanicCount();

    EXPECT_FALSE(list.Insert(5, 0, 11, true, 60, false, 0)); // already listed
    // One past the last index, since the list was made with 16 entries.
    EXPECT_FALSE(list.Insert(16, 0, 11, true, 60, false, 0));
    EXPECT_FALSE(list.Insert(-1, 0, 11, true, 60, false, 0));
    EXPECT_FALSE(list.Remove(4)); // free
    EXPECT_FALSE(list.Remove(99));
    EXPECT_EQ(GetKernelPanicCount(), panics + 5);
    EXPECT_EQ(ListOrder(list), (std::vector<int>{5}));

    ASSERT_TRUE(list.Remove(5));
    // Removing the only entry has to reset the head, the tail and the first normal mark together;
    // entry 5 was all three.
    EXPECT_EQ(list.GetHead(), kVoiceListNone);
    EXPECT_EQ(list.GetFirstNormal(), kVoiceListNone);
    EXPECT_EQ(list.GetTail(), kVoiceListNone);
    EXPECT_EQ(list.GetCount(), 0);
    // A group outside the masks is stored but never indexes them.
    ASSERT_TRUE(list.Insert(3, 200, 11, true, 60, false, 0));
    EXPECT_EQ(list.GetGroupMask(200), 0u);
    // Remove must also manage an entry that never had a mask bit, and must not touch the masks
    // with group 200.
    EXPECT_TRUE(list.Remove(3));
}

TEST(VoiceSet, HoldsAtMostFourVoicesNewestInTheLowBits)
{
    // The marker shares the word with the voices and the count, so it is set first and read again
    // after each kind of edit to show that neither adding nor removing disturbs it.
    uint32_t set = SetVoiceSetMarker(0, 1);
    for (int voice : {3, 7, 12, 15, 9})
        set = AddVoiceToSet(set, voice);
    EXPECT_EQ(GetVoiceSetCount(set), 4);
    EXPECT_EQ(GetVoiceSetMarker(set), 1);
    // Adding 3, 7, 12, 15 shifts the older voices up, so position 0 is 15 and position 3 is 3. The
    // fifth voice, 9, finds the set full and is dropped; it pushes nobody out.
    EXPECT_EQ(GetVoiceSetVoice(set, 0), 15);
    EXPECT_EQ(GetVoiceSetVoice(set, 3), 3);
    EXPECT_FALSE(VoiceSetContains(set, 9));

    // 7 sits at position 2. Taking it out closes the gap, so 15, 12, 3 remain and voice 3 moves
    // from position 3 to 2.
    set = RemoveVoiceFromSet(set, 7);
    EXPECT_EQ(GetVoiceSetCount(set), 3);
    EXPECT_EQ(GetVoiceSetVoice(set, 0), 15);
    EXPECT_EQ(GetVoiceSetVoice(set, 2), 3);
    EXPECT_EQ(GetVoiceSetMarker(set), 1);
    // Removing a voice that isn't in the set gives back the same word, bit for bit.
    EXPECT_EQ(RemoveVoiceFromSet(set, 9), set);

    // A count field above 4 from a stored word reads as 4.
    EXPECT_EQ(GetVoiceSetCount(0xF0000000u), 4);
    // Only positions 0 to 3 exist; asking for another one gives -1, which can't be mistaken for a
    // voice index.
    EXPECT_EQ(GetVoiceSetVoice(set, 4), -1);
}

// Gives each test a fresh rig with program 0 built and running. The tests take voices from it,
// free them and compare the pool counts with start, so a block or buffer that isn't given back
// shows up as a difference.
class VoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.BuildInstrument(0);
        rig.StartProgram(0);
        // Counted after StartProgram, so whatever the running program holds for itself is already
        // in the baseline and only the voices' share shows in later differences.
        start = rig.Counts();
    }

    // Starts a voice for program 0 at velocity 100, neither as a one-shot nor reusing held
    // modules. It stays READY until a test gates it. The check is an EXPECT because gtest's ASSERT
    // macros can't be used in a function that returns a value.
    Voice& Started(int inIndex, int inNote = 64)
    {
        Voice& voice = rig.V(inIndex);
        EXPECT_EQ(VoiceStart(&voice, &rig.P(0), inNote, 100, 0, false, false), 0);
        return voice;
    }

    KernelRig rig;
    PoolCounts start;
};

TEST_F(VoiceTest, StartBindsEveryVoiceModuleAndFreeGivesEverythingBack)
{
    const uint64_t panics = GetKernelPanicCount();
    Voice& voice = Started(3, 64);
    EXPECT_EQ(GetVoiceState(&voice), kVoiceState_READY);
    EXPECT_TRUE(VoiceHoldsModules(&voice));
    EXPECT_EQ(GetVoiceNote(&voice), 64);
    EXPECT_EQ(GetVoiceVelocity(&voice), 100);
    EXPECT_EQ(GetVoiceProgramIndex(&voice), 0);
    // The program index is kept twice, in the voice and in this global table. Start has to write
    // both and free has to clear both.
    EXPECT_EQ(rig.globals->mVoicePrograms[3].mProgram, 0);
    EXPECT_EQ(Log().mBinds, 5);
    for (int block : {kKeyboardBlock, kOscBlock, kEnvBlock, kVcaBlock, kLfoBlock})
    {
        ModuleInstance* const instance = GetVoiceModule(&voice, block);
        ASSERT_NE(instance, nullptr) << block;
        EXPECT_EQ(GetModuleInstanceVoice(instance), 3);
        EXPECT_TRUE(IsModuleInstanceBound(instance));
        // The instance points at the program's own record and not at a copy, so a change to the
        // record reaches a voice that is already bound.
        EXPECT_EQ(instance->mRecord, rig.P(0).GetModuleRecord(block));
    }
    // Four sources read by connections: the oscillator's audio, three controls.
    PoolCounts used = rig.Counts();
    EXPECT_EQ(start.mAudio - used.mAudio, 1);
    EXPECT_EQ(start.mControl - used.mControl, 3);
    PoolUnitCounts cost;
    // GetVoiceCost must foretell exactly what VoiceStart takes, per buffer kind and per block
    // pool; the counts measured around the start are the check.
    rig.P(0).GetVoiceCost(&cost);
    EXPECT_EQ(cost.mAudioBuffers, 1);
    EXPECT_EQ(cost.mControlBuffers, 3);
    for (int pool = 0; pool < kKernelModuleInstancePoolCount; ++pool)
        EXPECT_EQ(start.mBlocks[pool] - used.mBlocks[pool], cost.mPoolBlocks[pool]) << pool;

    // Each connection reads its source's buffer, with one reader counted.
    const Connection* const connections = rig.P(0).GetConnectionManager().GetConnections();
    // mBuffers runs parallel to the program's connection list: entry i holds the buffer of
    // connection i's source pin in this voice.
    for (int i = 0; i < rig.P(0).GetConnectionManager().GetConnectionCount(); ++i)
    {
        ASSERT_NE(voice.mBuffers[i], nullptr);
        ModuleInstance* const source = GetVoiceModule(&voice, connections[i].GetSourceBlock());
        EXPECT_EQ(voice.mBuffers[i], GetModulePin(source, connections[i].GetSourcePin()));
        EXPECT_EQ(GetPinBufferReaderCount(voice.mBuffers[i]), 1);
    }

    // False leaves out the modules' resets, so the return of the pin buffers can't depend on what
    // a module does in its own reset.
    VoiceFree(&voice, false);
    EXPECT_EQ(GetVoiceState(&voice), kVoiceState_FREE);
    EXPECT_FALSE(VoiceHoldsModules(&voice));
    EXPECT_EQ(rig.globals->mVoicePrograms[3].mProgram, kVoiceProgramNone);
    for (int slot = 0; slot < kVoiceModuleSlotCount; ++slot)
        EXPECT_EQ(voice.mModules[slot], nullptr);
    // Even without the modules' resets, their pin buffers go back.
    EXPECT_EQ(rig.Counts(), start);
    EXPECT_EQ(GetKernelPanicCount(), panics);
}

// A start with the last argument true runs on the modules the voice already holds: same instances,
// no pool traffic, new note. Their output buffers still have to be zeroed, or a reader could pick
// up the previous note's samples.
TEST_F(VoiceTest, ReuseKeepsTheModulesAndClearsTheirOutputs)
{
    Voice& voice = Started(0);
    ModuleInstance* const oscillator = GetVoiceModule(&voice, kOscBlock);
    // Marks the output with a value that a cleared buffer can't have, so the zero read at sample
    // 31 proves the start wiped it.
    FillPinBuffer(GetModulePin(oscillator, 0), 0.7f);
    const PoolCounts before = rig.Counts();
    ASSERT_EQ(VoiceStart(&voice, &rig.P(0), 67, 90, 0, false, true), 0);
    EXPECT_EQ(GetVoiceModule(&voice, kOscBlock), oscillator);
    EXPECT_EQ(rig.Counts(), before);
    EXPECT_EQ(GetModulePin(oscillator, 0)->mValues[31], 0.0f);
    EXPECT_EQ(GetVoiceNote(&voice), 67);
    VoiceFree(&voice, true);
    EXPECT_EQ(rig.Counts(), start);
}

TEST_F(VoiceTest, ExhaustedPoolsLeaveTheVoiceFreeWithNothingHeld)
{
    // Oscillators come from pool 0: take every block of it.
    std::vector<ModuleInstance*> taken;
    // Allocates until the pool answers null, without needing to know its size.
    while (ModuleInstance* instance = AllocateModuleInstance(rig.pools, kModuleTypeId_OSCILLATOR))
        taken.push_back(instance);
    // Taken with the pool already empty: the failed start must leave these counts as it found
    // them, whatever it had tried to take for the voice's other modules.
    const PoolCounts exhausted = rig.Counts();

    Voice& voice = rig.V(2);
    // -1 says a module instance was missing; a missing pin buffer gives -2 further down.
    EXPECT_EQ(VoiceStart(&voice, &rig.P(0), 64, 100, 0, false, false), -1);
    EXPECT_EQ(GetVoiceState(&voice), kVoiceState_FREE);
    EXPECT_EQ(GetVoiceProgramIndex(&voice), kVoiceProgramNone);
    EXPECT_EQ(rig.globals->mVoicePrograms[2].mProgram, kVoiceProgramNone);
    EXPECT_EQ(rig.Counts(), exhausted);
    for (ModuleInstance* instance : taken)
        ReleaseModuleBlock(rig.pools, instance);

    // Now the control pin buffers: none left for the voice's sources.
    std::vector<PinBuffer*> buffers;
    while (PinBuffer* buffer = AllocateControlPinBuffer(rig.pins.get()))
        buffers.push_back(buffer);
    const PoolCounts noBuffers = rig.Counts();
    // The oscillator blocks are back by now, so the start gets past the modules and fails at the
    // buffers. The unchanged counts show that the modules went back as well.
    EXPECT_EQ(VoiceStart(&voice, &rig.P(0), 64, 100, 0, false, false), -2);
    EXPECT_EQ(GetVoiceState(&voice), kVoiceState_FREE);
    EXPECT_EQ(rig.Counts(), noBuffers);
    // Everything drained by hand has to be returned before the last check, which compares with the
    // counts from before the drain.
    for (PinBuffer* buffer : buffers)
        ReleasePinBuffer(rig.pins.get(), buffer);
    EXPECT_EQ(rig.Counts(), start);
}

TEST_F(VoiceTest, GatesSetTheStateAndTheModesOfLfosAndAmplifiers)
{
    Voice& voice = Started(1);
    ModuleInstance* const lfo = GetVoiceModule(&voice, kLfoBlock);
    ModuleInstance* const vca = GetVoiceModule(&voice, kVcaBlock);

    struct Case
    {
        float mGate;
        int mState;
        int mLfoMode;
        int mVcaMode;
        float mTrig;
    };
    // The cases run in order on one voice and build on each other: the gate of 0.5 finds the voice
    // in GATE_ON already and leaves it there. It does write mode 0 to the LFO and the amplifier,
    // where 1.0 wrote 1. At 0.0 the two part: the LFO gets 2, the amplifier 0.
    const Case cases[] = {
        {1.0f, kVoiceState_GATE_ON, 1, 1, 1.0f},
        {0.5f, kVoiceState_GATE_ON, 0, 0, 0.5f}, // no state change
        {0.0f, kVoiceState_GATE_OFF, 2, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        VoiceGate(&voice, 64, c.mGate);
        EXPECT_EQ(GetVoiceState(&voice), c.mState) << c.mGate;
        EXPECT_EQ(ModeByte(lfo), c.mLfoMode) << c.mGate;
        EXPECT_EQ(ModeByte(vca), c.mVcaMode) << c.mGate;
        EXPECT_EQ(GetVoiceSlotValue(&voice), c.mTrig) << c.mGate;
    }
    // A gate-on never leaves a fast release.
    SetVoiceState(&voice, kVoiceState_FAST_RELEASE);
    VoiceGate(&voice, 64, 1.0f);
    EXPECT_EQ(GetVoiceState(&voice), kVoiceState_FAST_RELEASE);
    VoiceFree(&voice, true);
}

TEST_F(VoiceTest, RenderRunsTheModulesInTheirOrderAndSkipsSilentStates)
{
    Voice& voice = Started(4);
    // Clears what the start left in the log, so the counts below belong to the renders alone.
    Log().Clear();
    EXPECT_EQ(VoiceRender(&voice, nullptr), 0); // READY: not rendered
    EXPECT_EQ(Log().mCount, 0);
    EXPECT_EQ(voice.mRenderedBlocks, 0u);

    VoiceGate(&voice, 64, 1.0f);
    float mix[4][kKernelBlockFrames] = {};
    // The first row lists one side of both pairs and the second row the other side. Pair 0 is
    // therefore mix[0] with mix[1], and pair 1 is mix[2] with mix[3].
    VoiceOutputPairs pairs = {{mix[0], mix[2]}, {mix[1], mix[3]}};
    EXPECT_EQ(VoiceRender(&voice, &pairs), 0);
    const std::vector<int> types(Log().mTypes, Log().mTypes + Log().mCount);
    // The keyboard, envelope and LFO run before the oscillator and the amplifier, so the audio
    // modules read control values of this block and not of the one before.
    EXPECT_EQ(types, (std::vector<int>{kModuleTypeId_KEYBOARD, kModuleTypeId_ENVELOPE, kModuleTypeId_LFO,
                                       kModuleTypeId_OSCILLATOR, kModuleTypeId_VCA}));
    EXPECT_EQ(GetVoiceState(&voice), kVoiceState_PLAYING);
    EXPECT_EQ(voice.mRenderedBlocks, 1u);
    // The first amplifier adds into the first pair only.
    EXPECT_EQ(mix[0][0], 1.0f);
    EXPECT_EQ(mix[1][31], 1.0f);
    EXPECT_EQ(mix[2][0], 0.0f);

    // A module that aborts stops the voice's block there.
    Log().Clear();
    Log().mAbortType = kModuleTypeId_LFO;
    // The log counts the aborting module too: keyboard, envelope and LFO make 3, and the
    // oscillator and amplifier never run. The caller sees the abort as -1.
    EXPECT_EQ(VoiceRender(&voice, &pairs), -1);
    EXPECT_EQ(Log().mCount, 3);
    Log().mAbortType = -1;
    VoiceFree(&voice, true);
}

// Each row starts voice 5 anew, forces a state, renders one block and looks at the state after it.
// Idle envelopes end a voice only when it is releasing or a one-shot; a held voice plays on.
TEST_F(VoiceTest, StateStepsOfOneBlock)
{
    struct Case
    {
        const char* mName;
        int mState;
        bool mOneShot;
        bool mEnvelopeActive;
        int mAfter;
    };
    const Case cases[] = {
        {"gate on plays", kVoiceState_GATE_ON, false, true, kVoiceState_PLAYING},
        {"playing stays", kVoiceState_PLAYING, false, false, kVoiceState_PLAYING},
        {"gate off releases", kVoiceState_GATE_OFF, false, true, kVoiceState_RELEASING},
        {"gate off with idle envelopes ends in the same block", kVoiceState_GATE_OFF, false, false, kVoiceState_DONE},
        {"releasing ends when the envelopes are idle", kVoiceState_RELEASING, false, false, kVoiceState_DONE},
        {"releasing goes on while an envelope runs", kVoiceState_RELEASING, false, true, kVoiceState_RELEASING},
        {"one-shot with idle envelopes ends", kVoiceState_PLAYING, true, false, kVoiceState_DONE},
        {"one-shot with a running envelope plays", kVoiceState_PLAYING, true, true, kVoiceState_PLAYING},
        {"fast release becomes fast releasing", kVoiceState_FAST_RELEASE, false, false, kVoiceState_FAST_RELEASING},
    };
    for (const Case& c : cases)
    {
        Voice& voice = rig.V(5);
        ASSERT_EQ(VoiceStart(&voice, &rig.P(0), 64, 100, 0, c.mOneShot, false), 0) << c.mName;
        // Has to come after VoiceStart, which leaves the voice READY and would overwrite the state
        // under test.
        SetVoiceState(&voice, c.mState);
        Log().mEnvelopeActive = c.mEnvelopeActive;
        ASSERT_EQ(VoiceRender(&voice, nullptr), 0) << c.mName;
        EXPECT_EQ(GetVoiceState(&voice), c.mAfter) << c.mName;
        if (c.mState == kVoiceState_FAST_RELEASE)
        {
            // Entering the fast release puts the amplifier into mode 2, a mode that none of the
            // plain gates in the gate test gives it.
            EXPECT_EQ(ModeByte(GetVoiceModule(&voice, kVcaBlock)), 2) << c.mName;
        }
        if (c.mAfter == kVoiceState_DONE)
        {
            // The block in which a voice ends isn't counted as rendered, so the counter is still 0
            // after the start.
            EXPECT_EQ(voice.mRenderedBlocks, 0u) << c.mName;
        }
        // Frees the voice even when it is DONE. That state still holds the modules, and the next
        // row starts the voice without reuse.
        VoiceFree(&voice, true);
    }
    Log().mEnvelopeActive = false;
    EXPECT_EQ(rig.Counts(), start);
}

TEST_F(VoiceTest, RestartRebindsInPlaceAndStopsAtAMissingInstance)
{
    Voice& voice = Started(6);
    const PoolCounts held = rig.Counts();
    Log().Clear();
    // Takes no program: the voice stays with the one it was started for. All five modules are
    // bound again where they are, so the bind count rises by 5 while the pool counts stand still.
    EXPECT_EQ(VoiceRestart(&voice, 70, 33, 0, true), 0);
    EXPECT_EQ(Log().mBinds, 5);
    EXPECT_EQ(rig.Counts(), held);
    EXPECT_EQ(GetVoiceNote(&voice), 70);
    EXPECT_TRUE(IsVoiceOneShot(&voice));

    ModuleInstance* const kept = voice.mModules[1];
    // Empties one slot behind the voice's back to stand for a lost instance. Restart must report
    // it with -1 and one panic and not bind through the null pointer.
    voice.mModules[1] = nullptr;
    const uint64_t panics = GetKernelPanicCount();
    EXPECT_EQ(VoiceRestart(&voice, 71, 33, 0, false), -1);
    EXPECT_EQ(GetKernelPanicCount(), panics + 1);
    // The instance has to be back in its slot before the free; otherwise nobody would return it
    // and the final counts would be short.
    voice.mModules[1] = kept;
    VoiceFree(&voice, true);
    EXPECT_EQ(rig.Counts(), start);
}

TEST_F(VoiceTest, VoiceOfAnotherProgramIsFreedBeforeItStartsForThisOne)
{
    // False builds the instrument without an LFO. That tells the two programs' module sets apart
    // once the voice has changed hands.
    rig.BuildInstrument(1, false);
    rig.StartProgram(1);
    Voice& voice = Started(7);
    ModuleInstance* const oldLfo = GetVoiceModule(&voice, kLfoBlock);
    ASSERT_NE(oldLfo, nullptr);
    const uint32_t set = AddVoiceToSet(SetVoiceSetMarker(0, 1), 7);
    // The voice still belongs to program 0 here. NoteOnVoices has to free it, start it for program
    // 1 and gate it, which is why the state is GATE_ON and not READY.
    EXPECT_EQ(rig.P(1).NoteOnVoices(50, 80, set, false), 0);
    EXPECT_EQ(voice.mProgram, &rig.P(1));
    EXPECT_EQ(GetVoiceProgramIndex(&voice), 1);
    EXPECT_EQ(GetVoiceState(&voice), kVoiceState_GATE_ON);
    EXPECT_EQ(GetVoiceModule(&voice, kLfoBlock), nullptr); // program 1 has no Lfo
    EXPECT_EQ(Log().mLastKeyboardNote, 50);
    EXPECT_EQ(Log().mLastKeyboardVelocity, 80);

    // A note-off from a stale set never closes another program's voice.
    rig.P(0).NoteOffVoices(50, set);
    EXPECT_EQ(GetVoiceState(&voice), kVoiceState_GATE_ON);
    rig.P(1).NoteOffVoices(50, set);
    EXPECT_EQ(GetVoiceState(&voice), kVoiceState_GATE_OFF);
}

TEST_F(VoiceTest, StoppingTheProgramFreesItsVoices)
{
    Voice& playing = Started(8);
    VoiceGate(&playing, 64, 1.0f);
    Started(9); // finished and kept (READY)
    // One of the two voices counts: a READY voice holds its modules but doesn't sound. Stop must
    // free it all the same.
    EXPECT_EQ(rig.P(0).CountSoundingVoices(), 1);
    rig.P(0).Stop(0, 0);
    EXPECT_EQ(rig.P(0).CountSoundingVoices(), 0);
    EXPECT_EQ(GetVoiceState(&playing), kVoiceState_FREE);
    EXPECT_EQ(GetVoiceState(&rig.V(9)), kVoiceState_FREE);
    const PoolCounts empty = rig.Counts();
    // Compared with the full pool sizes and not with start, because Stop also gives back what the
    // program itself held.
    EXPECT_EQ(empty.mAudio, kAudioPinBufferCount);
    EXPECT_EQ(empty.mControl, kControlPinBufferCount);
}

TEST(VoiceConnections, EditsWhilePlayingCarryTheSoundingVoiceAcross)
{
    KernelRig local;
    local.BuildInstrument(0, false);
    local.StartProgram(0);
    const PoolCounts idle = local.Counts();
    Voice& voice = local.V(0);
    ASSERT_EQ(VoiceStart(&voice, &local.P(0), 60, 100, 0, false, false), 0);
    VoiceGate(&voice, 60, 1.0f);
    ModuleInstance* const osc = GetVoiceModule(&voice, kOscBlock);
    ASSERT_NE(osc, nullptr);
    // The state that both the refused edit and the add and remove pair must return to: voice
    // sounding, no LFO taken.
    const PoolCounts playing = local.Counts();

    const Connection lfo = Connection::Make(kPinKind_CONTROL, kLfoBlock, 0, 0, kOscBlock, 0, 0, 8000, 0);
    const int count = local.P(0).GetConnectionManager().GetConnectionCount();
    // The list is kept sorted by key and this connection's key belongs at the front, so putting it
    // at the end is refused. A refusal must leave the list, the voice and the pools untouched.
    EXPECT_EQ(local.P(0).AddRuntimeConnection(count, lfo), -1); // out of key order: refused
    EXPECT_EQ(local.P(0).GetConnectionManager().GetConnectionCount(), count);
    EXPECT_EQ(GetVoiceState(&voice), kVoiceState_GATE_ON);
    EXPECT_EQ(local.Counts(), playing);

    // The voice keeps its modules; the new source joins it gated as the
    // voice is.
    EXPECT_EQ(local.P(0).AddRuntimeConnection(0, lfo), 0);
    EXPECT_TRUE(local.P(0).IsRunning());
    EXPECT_EQ(GetVoiceState(&voice), kVoiceState_GATE_ON);
    EXPECT_EQ(GetVoiceModule(&voice, kOscBlock), osc);
    ModuleInstance* const added = GetVoiceModule(&voice, kLfoBlock);
    ASSERT_NE(added, nullptr);
    // Mode 1 is what a gate of 1.0 gives an LFO. The added module missed that gate, so the edit
    // has to pass it on.
    EXPECT_EQ(ModeByte(added), 1);
    EXPECT_EQ(voice.mBuffers[0], GetModulePin(added, 0)) << "the new connection reads the voice's LFO";
    EXPECT_EQ(GetPinBufferReaderCount(voice.mBuffers[0]), 1);
    // The record counts the connections that read the module. The count has to follow each edit,
    // as a module without readers is left out of the voice.
    EXPECT_EQ(GetRuntimeRecordHeader(local.P(0).GetModuleRecord(kLfoBlock))->mOutputConnectionCount, 1);
    EXPECT_FALSE(local.Counts() == playing);

    EXPECT_EQ(local.P(0).RemoveRuntimeConnection(0), 0);
    EXPECT_EQ(local.P(0).RemoveRuntimeConnection(80), 0); // outside: ignored
    EXPECT_EQ(local.Counts(), playing) << "the LFO's instance and buffer are back";
    EXPECT_EQ(GetVoiceState(&voice), kVoiceState_GATE_ON);
    EXPECT_EQ(GetVoiceModule(&voice, kOscBlock), osc);
    EXPECT_EQ(GetVoiceModule(&voice, kLfoBlock), nullptr);
    EXPECT_EQ(GetRuntimeRecordHeader(local.P(0).GetModuleRecord(kLfoBlock))->mOutputConnectionCount, 0);
    VoiceFree(&voice, true);
    EXPECT_EQ(local.Counts(), idle);
}

TEST(VoiceConnections, AProgramLevelSourceAddedWhilePlayingFeedsEveryVoiceAndGoesBack)
{
    KernelRig local;
    local.BuildInstrument(0, false);
    Program& program = local.P(0);
    // Prepares the record for the program inputs before the start. Nothing reads the block yet, so
    // its instance is taken only when the connection below is added.
    InitModuleInstance(program.GetModuleRecord(kProgInputsBlock), 1, kProgInputsBlock, local.globals.get());
    local.StartProgram(0);
    Voice& first = local.V(0);
    Voice& second = local.V(1);
    ASSERT_EQ(VoiceStart(&first, &program, 60, 100, 0, false, false), 0);
    ASSERT_EQ(VoiceStart(&second, &program, 62, 100, 0, false, false), 0);
    VoiceGate(&first, 60, 1.0f);
    VoiceGate(&second, 62, 1.0f);
    const PoolCounts playing = local.Counts();

    const int type = GetModuleBlockType(kProgInputsBlock);
    const Connection macro =
        Connection::Make(GetModuleOutputPinKind(type, 0), kProgInputsBlock, 0, 0, kOscBlock, 1, 0, 16256, 0);
    const int index = 0;
    // Index 0 is only legal if the new key sorts before the present first one. Checked here so
    // that a change of the key layout fails at this line and not as a refused add.
    ASSERT_LT(macro.GetKey(), program.GetConnectionManager().GetConnectionAt(0).GetKey());
    ASSERT_EQ(program.AddRuntimeConnection(index, macro), 0);
    ModuleInstance* const inputs = program.GetModuleInstance(kProgInputsBlock);
    ASSERT_NE(inputs, nullptr) << "the program-level source is taken and bound";
    PinBuffer* const pin = GetModulePin(inputs, 0);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(program.GetConnectionBuffers()[index], pin);
    // Unlike a voice's own source, a program-level one exists once: both voices point at the same
    // buffer and none of them gets a copy.
    EXPECT_EQ(first.mBuffers[index], pin);
    EXPECT_EQ(second.mBuffers[index], pin);
    EXPECT_EQ(GetPinBufferReaderCount(pin), 3) << "the program and both voices read it";
    EXPECT_EQ(GetVoiceState(&first), kVoiceState_GATE_ON);
    EXPECT_EQ(GetVoiceState(&second), kVoiceState_GATE_ON);

    ASSERT_EQ(program.RemoveRuntimeConnection(index), 0);
    // Removing the last connection that reads it has to drop all three readers and release the
    // instance while both voices go on sounding.
    EXPECT_EQ(program.GetModuleInstance(kProgInputsBlock), nullptr);
    EXPECT_EQ(local.Counts(), playing) << "its instance and buffer are back";
    EXPECT_EQ(GetVoiceState(&first), kVoiceState_GATE_ON);
    VoiceFree(&first, true);
    VoiceFree(&second, true);
    program.Stop(0, 0);
    EXPECT_EQ(local.Counts().mAudio, kAudioPinBufferCount);
    EXPECT_EQ(local.Counts().mControl, kControlPinBufferCount);
}

namespace
{

// What each module was handed in the last block, by instance.
struct SeenInputs
{
    const ModuleInstance* mInstance = nullptr;
    const Connection* mFirst = nullptr;
    PinBuffer* const* mSources = nullptr;
    const int32_t* mCounts = nullptr;
};

// Filled by RecordingProcess in the order the modules run. The test has to zero sSeenCount before
// each block, or entries of earlier blocks would be counted again.
SeenInputs sSeen[kVoiceModuleSlotCount];
int sSeenCount = 0;
int sOtherOscillatorRuns = 0;

// Keeps the pointers and not what they point at, so the test can tell whether the voice was handed
// places in the present list or in an outdated one. The work itself is still done by FakeProcess.
int32_t RecordingProcess(ModuleInstance* ioInstance, const Connection* inFirst, PinBuffer* const* inSources,
                         const int32_t* inCounts)
{
    if (sSeenCount < kVoiceModuleSlotCount)
        sSeen[sSeenCount++] = {ioInstance, inFirst, inSources, inCounts};
    return FakeProcess(ioInstance, inFirst, inSources, inCounts);
}

// Doesn't record, so a block in which it replaces the oscillator's process shows one entry fewer
// in sSeen.
int32_t OtherOscillatorProcess(ModuleInstance*, const Connection*, PinBuffer* const*, const int32_t*)
{
    ++sOtherOscillatorRuns;
    return 0;
}

// Sets only the process and leaves the other operations at their defaults. A failed ASSERT leaves
// this function, not the test that called it.
void RegisterProcess(int inType, ModuleProcessFunction inProcess)
{
    ModuleOperations operations;
    operations.mProcess = inProcess;
    ASSERT_TRUE(RegisterModuleOperations(inType, operations));
}

// Includes the LFO although the instrument is built without one, because the test adds it while
// the voice plays.
constexpr int kFakeTypes[] = {kModuleTypeId_KEYBOARD, kModuleTypeId_OSCILLATOR, kModuleTypeId_ENVELOPE,
                              kModuleTypeId_VCA, kModuleTypeId_LFO};

// Every module of the voice ran once with the inputs its list gives it now.
void ExpectInputsOfTheList(Voice& inVoice)
{
    const ConnectionManager& manager = inVoice.mProgram->GetConnectionManager();
    const ProcessOrder& order = manager.GetProcessOrder();
    int modules = 0;
    for (int slot = 0; slot < order.mVoiceBlockCount && slot < kVoiceModuleSlotCount; ++slot)
    {
        const ModuleInstance* const instance = inVoice.mModules[slot];
        if (instance == nullptr)
            continue;
        ++modules;
        const int32_t* counts = nullptr;
        const Connection* first = nullptr;
        const int index = GetConnectionInputs(manager, order.mOrder[slot], &counts, &first);
        const SeenInputs* seen = nullptr;
        for (int i = 0; i < sSeenCount; ++i)
            seen = sSeen[i].mInstance == instance ? &sSeen[i] : seen;
        ASSERT_NE(seen, nullptr) << "slot " << slot;
        EXPECT_EQ(seen->mFirst, first) << "slot " << slot;
        EXPECT_EQ(seen->mCounts, counts) << "slot " << slot;
        // The sources start at the buffer of the module's first connection. An index past the
        // voice's buffer table must arrive as null and not as a pointer beyond its end.
        EXPECT_EQ(seen->mSources, index < kVoiceConnectionBufferCount ? inVoice.mBuffers + index : nullptr)
            << "slot " << slot;
    }
    // The search above takes the last match, so a module that ran twice would pass it; the total
    // catches that, and also a module that isn't in the list.
    EXPECT_EQ(sSeenCount, modules);
}

} // namespace

// A voice works out its modules' inputs and processes once per connection
// list: an edit while it plays, and a process registered while it plays,
// reach it from its next block.
TEST(VoiceConnections, EachBlockRunsWithTheInputsAndProcessesInForceNow)
{
    KernelRig local;
    local.BuildInstrument(0, false);
    local.StartProgram(0);
    Program& program = local.P(0);
    for (int type : kFakeTypes)
        RegisterProcess(type, &RecordingProcess);
    Voice& voice = local.V(0);
    ASSERT_EQ(VoiceStart(&voice, &program, 60, 100, 0, false, false), 0);
    VoiceGate(&voice, 60, 1.0f);
    float mix[4][kKernelBlockFrames] = {};
    VoiceOutputPairs pairs = {{mix[0], mix[2]}, {mix[1], mix[3]}};
    const auto render = [&] {
        sSeenCount = 0;
        EXPECT_EQ(VoiceRender(&voice, &pairs), 0);
    };
    render();
    ExpectInputsOfTheList(voice);

    // The new first connection moves every other one's index.
    const Connection lfo = Connection::Make(kPinKind_CONTROL, kLfoBlock, 0, 0, kOscBlock, 0, 0, 8000, 0);
    // The former connection 0 becomes connection 1, and so on. Inputs worked out before the edit
    // would be one entry off for every module that reads a connection.
    ASSERT_EQ(program.AddRuntimeConnection(0, lfo), 0);
    render();
    ExpectInputsOfTheList(voice);
    ASSERT_EQ(program.RemoveRuntimeConnection(0), 0);
    render();
    ExpectInputsOfTheList(voice);

    // A record written over without its readers (a plain copy) leaves its
    // module out from that block, without any change of the list.
    RuntimeRecordHeader* const oscillator = GetRuntimeRecordHeader(program.GetModuleRecord(kOscBlock));
    oscillator->mOutputConnectionCount = 0;
    render();
    // Without an LFO the voice has four modules; with the oscillator left out, three record.
    EXPECT_EQ(sSeenCount, 3);
    oscillator->mOutputConnectionCount = 1;
    render();
    ExpectInputsOfTheList(voice);

    RegisterProcess(kModuleTypeId_OSCILLATOR, &OtherOscillatorProcess);
    render();
    // The new process is used from the very next block, without a restart of the voice or a change
    // of the list.
    EXPECT_EQ(sOtherOscillatorRuns, 1);
    EXPECT_EQ(sSeenCount, 3) << "keyboard, envelope and amplifier as before";

    // The registrations belong to the module types and not to this rig, so they are put back for
    // the tests that run after this one.
    for (int type : kFakeTypes)
        RegisterProcess(type, &FakeProcess);
    render();
    EXPECT_EQ(sSeenCount, 0);
    EXPECT_EQ(sOtherOscillatorRuns, 1);
    VoiceFree(&voice, true);
}
