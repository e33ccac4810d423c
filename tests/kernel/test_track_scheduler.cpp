// Track event scheduling: which voices a note gets (re-used, free, cached,
// stolen from the tail), the events queued for the dispatch, the tail passes,
// and that a whole run of blocks never touches the heap.

#include "test_voice_fixture.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;
using namespace voice_test;

namespace
{

// Off except during the counted pass of BlocksNeverTouchTheHeap, because the rigs, the event
// vectors and the test framework allocate freely elsewhere. Both are atomic since operator new may
// be called from any thread.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

void* CountedAllocate(std::size_t inSize)
{
    if (gCounting.load())
        ++gAllocations;
    // malloc(0) may return null, which the check below would take for a failure, so an empty
    // request asks for one byte.
    void* const p = std::malloc(inSize == 0 ? 1 : inSize);
    if (p == nullptr)
        std::abort();
    return p;
}

// One event unpacked from the ring: the four bytes of its first word, and the second word for the
// kinds that have one. For the other kinds the payload stays 0.
struct Event
{
    int mKind;
    int mA1;
    int mA2;
    int mA3;
    uint32_t mPayload;
};

// The committed events, without taking them.
std::vector<Event> PeekEvents(const KernelEventRing& inRing)
{
    std::vector<Event> events;
    uint32_t word = 0;
    // Reads by offset and pops nothing, so the dispatch still finds the events afterwards. The
    // walk ends when PeekWord has no word at the offset.
    for (int offset = 0; inRing.PeekWord(offset, &word);)
    {
        // The kind sits in the lowest byte and the three arguments above it. A word 0x643C0F01
        // gives kind 1, first argument 15, second 60 and third 100.
        Event event = {static_cast<int>(word & 0xFFu), static_cast<int>((word >> 8) & 0xFFu),
                       static_cast<int>((word >> 16) & 0xFFu), static_cast<int>((word >> 24) & 0xFFu), 0};
        ++offset;
        // These three kinds take two words. A new kind with a payload has to be added here, or its
        // second word would be read as the next event's header and the events after it would come
        // out wrong.
        if (event.mKind == kTrackEvent_START || event.mKind == kTrackEvent_LEGATO || event.mKind == kTrackEvent_RELEASE)
        {
            inRing.PeekWord(offset, &event.mPayload);
            ++offset;
        }
        events.push_back(event);
    }
    return events;
}

// Keeps the order in which the set holds the voices, so the tests check that order too.
std::vector<int> SetVoices(uint32_t inSet)
{
    std::vector<int> voices;
    for (int i = 0; i < GetVoiceSetCount(inSet); ++i)
        voices.push_back(GetVoiceSetVoice(inSet, i));
    return voices;
}

// The framework builds a new fixture, and with it a new rig, for each test. Log() lies outside the
// rig and is shared, which is why tests that turn mEnvelopeActive on turn it off again before they
// end.
class SchedulerTest : public ::testing::Test
{
protected:
    void Instrument(int inProgram, bool inWithLfo = true)
    {
        rig.BuildInstrument(inProgram, inWithLfo);
        rig.StartProgram(inProgram);
    }
    // On and Off only hand the note to the program. Voices are chosen and events queued when
    // ScheduleTrackEvents runs, either called directly or as part of a Block.
    void On(int inProgram, int inNote) { rig.P(inProgram).AssignNote(inNote, 100, true); }
    void Off(int inProgram, int inNote) { rig.P(inProgram).AssignNote(inNote, 0, false); }
    // Kind is the voice list's view and State is the voice's own. The two can differ until
    // SyncVoiceStates brings the list up to date.
    int Kind(int inVoice) { return rig.List().GetEntry(inVoice)->mKind; }
    int State(int inVoice) { return GetVoiceState(&rig.V(inVoice)); }

    KernelRig rig;
};

} // namespace

// These replace the global operators for the whole program, so an allocation made inside a library
// container is counted as well. The array and nothrow forms go through the same function, hence a
// failed allocation aborts in all four.
void* operator new(std::size_t inSize) { return CountedAllocate(inSize); }
void* operator new[](std::size_t inSize) { return CountedAllocate(inSize); }
void* operator new(std::size_t inSize, const std::nothrow_t&) noexcept { return CountedAllocate(inSize); }
void* operator new[](std::size_t inSize, const std::nothrow_t&) noexcept { return CountedAllocate(inSize); }
// The memory came from malloc, so each form of delete has to hand it back to free.
void operator delete(void* inPointer) noexcept { std::free(inPointer); }
void operator delete[](void* inPointer) noexcept { std::free(inPointer); }
void operator delete(void* inPointer, std::size_t) noexcept { std::free(inPointer); }
void operator delete[](void* inPointer, std::size_t) noexcept { std::free(inPointer); }

TEST_F(SchedulerTest, ANoteStartsInItsBlockAndSoundsFromTheNext)
{
    Instrument(0);
    On(0, 60);
    // Scheduling alone, without a dispatch: the event is queued and the list entry assigned, but
    // the voice itself has not started.
    ASSERT_EQ(rig.scheduler.ScheduleTrackEvents(0), 0);
    std::vector<Event> events = PeekEvents(*rig.ring);
    ASSERT_EQ(events.size(), 2u); // the start and the key trigger
    EXPECT_EQ(events[0].mKind, kTrackEvent_START);
    // The shift binds tighter than the or, so this byte holds 0 in its upper four bits and the
    // kernel index below them.
    EXPECT_EQ(events[0].mA1, 0 << 4 | kSchedulerKernelIndex);
    EXPECT_EQ(events[0].mA2, 60);
    EXPECT_EQ(events[0].mA3, 100);
    EXPECT_EQ(SetVoices(events[0].mPayload), (std::vector<int>{0}));
    EXPECT_EQ(GetVoiceSetMarker(events[0].mPayload), kSchedulerKernelIndex);
    EXPECT_EQ(events[1].mKind, kTrackEvent_KEY_TRIGGER);
    EXPECT_EQ(events[1].mA2, 1);
    EXPECT_EQ(Kind(0), kVoiceEntryKind_ASSIGNED);
    EXPECT_EQ(rig.List().GetEntry(0)->mFlags, kVoiceEntryFlag_WEIGHT | kVoiceEntryFlag_RESOURCES);
    // The note entry keeps the same set word that went out with the start, which ties the held
    // note to its voices.
    EXPECT_EQ(rig.P(0).GetNoteEvents().Head()->mVoiceSet, events[0].mPayload);

    // The rest of that block: nothing renders yet; the dispatch starts it.
    rig.RenderVoices();
    EXPECT_EQ(rig.V(0).mRenderedBlocks, 0u);
    rig.Dispatch();
    // Without this the list entry would still read ASSIGNED although the dispatch has moved the
    // voice to GATE_ON.
    rig.scheduler.SyncVoiceStates();
    EXPECT_EQ(State(0), kVoiceState_GATE_ON);
    EXPECT_EQ(Kind(0), kVoiceEntryKind_GATE_ON);

    // The first rendered block is what turns GATE_ON into PLAYING, one block after the start was
    // queued.
    rig.Block();
    EXPECT_EQ(rig.V(0).mRenderedBlocks, 1u);
    EXPECT_EQ(State(0), kVoiceState_PLAYING);
    EXPECT_EQ(Kind(0), kVoiceEntryKind_PLAYING);
    EXPECT_EQ(rig.mix[0][0], 1.0f);
}

TEST_F(SchedulerTest, AFinishedVoiceIsReusedByItsProgramWithoutAllocating)
{
    Instrument(0);
    On(0, 60);
    rig.Block();
    rig.Block();
    Off(0, 60);
    rig.Block(); // release queued and dispatched
    EXPECT_EQ(State(0), kVoiceState_GATE_OFF);
    EXPECT_EQ(Kind(0), kVoiceEntryKind_ENDED);
    EXPECT_EQ(rig.List().GetTail(), 0); // a normal entry now
    rig.Block(); // renders the release; envelopes idle: done, then cached
    EXPECT_EQ(State(0), kVoiceState_READY);
    EXPECT_EQ(Kind(0), kVoiceEntryKind_CACHED);
    EXPECT_EQ(rig.List().GetEntry(0)->mGroup, 0);
    // A cached voice is off the list but keeps its group and its modules, and that is what lets
    // the same program take it up again.
    EXPECT_FALSE(rig.List().IsListed(0));
    EXPECT_EQ(rig.P(0).GetNoteEvents().GetUsedCount(), 0);
    EXPECT_TRUE(VoiceHoldsModules(&rig.V(0)));

    // Equal counts before and after the second note show that the voice came back with the modules
    // it already held, with nothing taken from the pools or returned to them.
    const PoolCounts held = rig.Counts();
    On(0, 62);
    rig.Block();
    EXPECT_EQ(State(0), kVoiceState_GATE_ON);
    EXPECT_EQ(GetVoiceNote(&rig.V(0)), 62);
    EXPECT_EQ(rig.Counts(), held);
    EXPECT_EQ(State(1), kVoiceState_SETUP); // never used
}

TEST_F(SchedulerTest, StealingTakesTheOldestNormalEntryBeforeAnyUrgentOne)
{
    Instrument(0);
    Instrument(1, false);
    Log().mEnvelopeActive = true; // released voices keep sounding
    // Sixteen notes occupy the voices in order, voice v playing note 40 + v, so the victims below
    // can be named by number: note 43 is on voice 3 and note 45 on voice 5.
    for (int note = 40; note < 56; ++note)
        On(0, note);
    rig.Block();
    for (int v = 0; v < kKernelVoiceCount; ++v)
        ASSERT_EQ(GetVoiceNote(&rig.V(v)), 40 + v);
    Off(0, 43);
    Off(0, 45);
    rig.Block();
    // The tail is where stealing begins. Note 43 was released first, so its voice 3 stands there,
    // with voice 5 as the other normal entry.
    EXPECT_EQ(rig.List().GetTail(), 3);
    EXPECT_EQ(rig.List().GetNormalCount(), 2);

    const int expected[] = {3, 5, 0}; // the oldest release, the next, then the oldest urgent
    int note = 70;
    for (const int victim : expected)
    {
        On(1, note);
        rig.Block();
        EXPECT_EQ(rig.V(victim).mProgram, &rig.P(1)) << note;
        EXPECT_EQ(GetVoiceNote(&rig.V(victim)), note);
        EXPECT_EQ(rig.List().GetEntry(victim)->mGroup, 1);
        ++note;
    }
    // The old program lost those notes, the held one whose voice was taken
    // included.
    NoteEventList& old = rig.P(0).GetNoteEvents();
    EXPECT_EQ(old.FindByNote(43), nullptr);
    EXPECT_EQ(old.FindByNote(45), nullptr);
    EXPECT_EQ(old.FindByNote(40), nullptr);
    // 16 notes less the three that lost their voices.
    EXPECT_EQ(old.GetUsedCount(), 13);
    Log().mEnvelopeActive = false;
}

TEST_F(SchedulerTest, ShortPoolsTakeSurplusVoicesForTheirResources)
{
    Instrument(0, false);
    Instrument(1, true); // one module more per voice than program 0
    for (int note : {60, 61, 62})
        On(0, note);
    rig.Block();
    for (int note : {60, 61, 62})
        Off(0, note);
    // With the envelopes idle, the first block releases the voices and the second ends and caches
    // them.
    rig.Block();
    rig.Block();
    for (int v : {0, 1, 2})
        ASSERT_EQ(Kind(v), kVoiceEntryKind_CACHED) << v;

    // Nothing free in the pools: the cached voices must make the room.
    rig.scheduler.SetAvailability(PoolUnitCounts());
    // Program 1 needs one module more than a voice of program 0 holds, so the modules of a single
    // cached voice do not suffice. Voice 1 is given up for its modules, voice 0 carries the note,
    // and voice 2 can stay as it is.
    On(1, 70);
    ASSERT_EQ(rig.scheduler.ScheduleTrackEvents(1), 0);
    const std::vector<Event> events = PeekEvents(*rig.ring);
    ASSERT_GE(events.size(), 2u);
    // The order in the ring matters: the voice has to be freed before the start is dispatched,
    // because the start needs the modules that this sets free.
    EXPECT_EQ(events[0].mKind, kTrackEvent_FREE_VOICE);
    EXPECT_EQ(events[0].mA1, kSchedulerKernelIndex);
    EXPECT_EQ(events[0].mA2, 1);
    EXPECT_EQ(Kind(1), kVoiceEntryKind_TAKEN);
    EXPECT_EQ(events[1].mKind, kTrackEvent_START);
    EXPECT_EQ(SetVoices(events[1].mPayload), (std::vector<int>{0}));
    EXPECT_EQ(Kind(2), kVoiceEntryKind_CACHED); // not needed

    rig.RenderVoices();
    rig.Dispatch();
    rig.scheduler.SyncVoiceStates();
    // A voice given up stays TAKEN until its event has been dispatched and the list synced; only
    // then does this pass turn it into NEVER_USED.
    rig.scheduler.ReclaimVoices(0x3);
    EXPECT_EQ(State(1), kVoiceState_SETUP);
    EXPECT_EQ(Kind(1), kVoiceEntryKind_NEVER_USED);
    EXPECT_FALSE(VoiceHoldsModules(&rig.V(1)));
    EXPECT_EQ(rig.V(0).mProgram, &rig.P(1));
    EXPECT_EQ(State(0), kVoiceState_GATE_ON);
}

TEST_F(SchedulerTest, AStartNoVoicesCanCarryChangesNothing)
{
    Instrument(0);
    rig.scheduler.SetAvailability(PoolUnitCounts());
    // A recognisable value that must survive the call, to show that a failed allocation does not
    // write its output.
    uint32_t set = 0xDEAD;
    EXPECT_EQ(rig.scheduler.AllocateNoteVoices(0, 0, 1, 0, &set, 60, false), -1);
    EXPECT_EQ(set, 0xDEADu);
    On(0, 60);
    // A note that finds no voice is not an error of the scheduling call, which still returns 0.
    // Other events may be queued, so the loop below rules out only a START.
    EXPECT_EQ(rig.scheduler.ScheduleTrackEvents(0), 0);
    for (const Event& event : PeekEvents(*rig.ring))
        EXPECT_NE(event.mKind, kTrackEvent_START);
    EXPECT_EQ(rig.List().GetCount(), 0);
    for (int v = 0; v < kKernelVoiceCount; ++v)
        EXPECT_EQ(Kind(v), kVoiceEntryKind_NEVER_USED);
    // The note stays in the program's list as held, with an empty voice set.
    EXPECT_EQ(rig.P(0).GetNoteEvents().Head()->mVoiceSet, 0u);
}

TEST_F(SchedulerTest, MonophonicSecondStartKeepsTheSharedVoice)
{
    // The two cases run the same notes and differ only in the option: without it the second note
    // binds the voice again and puts it back to GATE_ON, with it the voice plays on and nothing is
    // bound.
    struct Case
    {
        bool mLegatoOption;
        int mBindsAtTheSecondNote;
    };
    for (const Case c : {Case{false, 5}, Case{true, 0}})
    {
        // A rig of its own for each case, so that the second one does not begin with the voice and
        // notes of the first.
        KernelRig local;
        local.BuildInstrument(0);
        local.StartProgram(0);
        local.SetMode(0, kVoiceMode_MONO_LOW, 1, c.mLegatoOption);
        local.P(0).AssignNote(60, 100, true);
        local.Block();
        local.Block();
        EXPECT_TRUE((local.List().GetEntry(0)->mBits & kVoiceListEntryBit_PROTECTED) != 0);
        local.P(0).AssignNote(55, 90, true);
        ASSERT_EQ(local.scheduler.ScheduleTrackEvents(0), 0);
        const std::vector<Event> events = PeekEvents(*local.ring);
        // One LEGATO event and nothing else: no START, and no second key trigger while the first
        // key is still down.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].mKind, kTrackEvent_LEGATO);
        EXPECT_EQ(events[0].mA2, 55);
        EXPECT_EQ(SetVoices(events[0].mPayload), (std::vector<int>{0}));
        EXPECT_EQ(local.List().GetEntry(0)->mKind, kVoiceEntryKind_PLAYING);
        EXPECT_EQ(local.List().GetHead(), 0);

        Log().Clear();
        local.RenderVoices();
        // Clears what rendering logged, so that the binds counted below come from the dispatch
        // alone.
        Log().Clear();
        local.Dispatch();
        EXPECT_EQ(Log().mBinds, c.mBindsAtTheSecondNote) << c.mLegatoOption;
        EXPECT_EQ(Log().mLastKeyboardNote, 55);
        EXPECT_EQ(GetVoiceState(&local.V(0)), c.mLegatoOption ? kVoiceState_PLAYING : kVoiceState_GATE_ON);
        EXPECT_EQ(GetVoiceState(&local.V(1)), kVoiceState_SETUP);
    }
}

TEST_F(SchedulerTest, OneShotLegatoFadesForABlockThenRestartsWithThePendingNote)
{
    Instrument(0);
    rig.SetMode(0, kVoiceMode_ONE_SHOT);
    Log().mEnvelopeActive = true;
    On(0, 60);
    rig.Block();
    rig.Block();
    ASSERT_EQ(State(0), kVoiceState_PLAYING);
    EXPECT_TRUE(IsVoiceOneShot(&rig.V(0)));
    On(0, 62);
    rig.Block(); // legato event: fast release with 62 pending
    EXPECT_EQ(State(0), kVoiceState_FAST_RELEASE);
    EXPECT_EQ(GetVoicePendingNote(&rig.V(0)), 62);
    rig.Block(); // the fade block; its restart event starts the voice again
    EXPECT_EQ(State(0), kVoiceState_GATE_ON);
    EXPECT_EQ(GetVoiceNote(&rig.V(0)), 62);
    // The restart used voice 0 again; a second voice would have left SETUP.
    EXPECT_EQ(GetVoiceState(&rig.V(1)), kVoiceState_SETUP);
    // Envelopes done: the one-shot voice ends by itself.
    Log().mEnvelopeActive = false;
    rig.Block();
    rig.Block();
    EXPECT_EQ(Kind(0), kVoiceEntryKind_CACHED);
    // The shared set is emptied when the voice ends. No Off was sent in this test, so a one-shot
    // voice does not depend on one to finish.
    EXPECT_EQ(rig.P(0).GetNoteEvents().mSharedVoiceSet, 0u);
}

TEST_F(SchedulerTest, KeyTriggerRequestsBecomeEventsOnce)
{
    Instrument(0);
    On(0, 60);
    rig.Block();
    Off(0, 60);
    // Off leaves the request in the note list. Scheduling turns it into one event and resets it to
    // NONE, so the next block does not send it again.
    ASSERT_EQ(rig.P(0).GetNoteEvents().mKeyTriggerRequest, kKeyTriggerRequest_OFF);
    ASSERT_EQ(rig.scheduler.ScheduleTrackEvents(0), 0);
    const std::vector<Event> events = PeekEvents(*rig.ring);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].mKind, kTrackEvent_RELEASE);
    EXPECT_EQ(events[1].mKind, kTrackEvent_KEY_TRIGGER);
    EXPECT_EQ(events[1].mA1, 0);
    // 0 marks the key going up; the first test expects 1 here for a key going down.
    EXPECT_EQ(events[1].mA2, 0);
    EXPECT_EQ(rig.P(0).GetNoteEvents().mKeyTriggerRequest, kKeyTriggerRequest_NONE);
}

TEST_F(SchedulerTest, AFullRingLeavesTheNotePendingForTheNextBlock)
{
    Instrument(0);
    // Leaves a single free word. A START takes two, its header and its voice set, so it cannot
    // fit.
    while (rig.ring->GetFreeCount() > 1)
        rig.ring->PushWord(0);
    rig.ring->Commit();
    On(0, 60);
    EXPECT_EQ(rig.scheduler.ScheduleTrackEvents(0), -1);
    // The changed mark has to survive the failure, because it is what makes the next call try the
    // note again.
    EXPECT_TRUE(IsNoteEntryChanged(rig.P(0).GetNoteEvents().Head()));
    EXPECT_EQ(rig.List().GetCount(), 0); // no voice taken without its event
    uint32_t word = 0;
    // Drains the filler words to make room; the same call that failed before then queues the
    // start.
    while (rig.ring->PopWord(&word))
    {
    }
    EXPECT_EQ(rig.scheduler.ScheduleTrackEvents(0), 0);
    EXPECT_EQ(PeekEvents(*rig.ring)[0].mKind, kTrackEvent_START);
}

TEST_F(SchedulerTest, VoicesPerNoteAreClampedToFour)
{
    Instrument(0);
    rig.SetMode(0, kVoiceMode_POLY, 7);
    On(0, 60);
    ASSERT_EQ(rig.scheduler.ScheduleTrackEvents(0), 0);
    const uint32_t set = PeekEvents(*rig.ring)[0].mPayload;
    // Seven voices were asked for and four are given, which the set lists from the last taken to
    // the first.
    EXPECT_EQ(SetVoices(set), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(GetVoiceSetMarker(set), kSchedulerKernelIndex);
    rig.RenderVoices();
    rig.Dispatch();
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(State(v), kVoiceState_GATE_ON) << v;
    EXPECT_EQ(State(4), kVoiceState_SETUP);

    Off(0, 60);
    rig.Block();
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(State(v), kVoiceState_GATE_OFF) << v;
    // Renders the release with idle envelopes, so all four voices end in this block.
    rig.Block();
    // The note's entry goes with its last voice.
    EXPECT_EQ(rig.P(0).GetNoteEvents().GetUsedCount(), 0);
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(Kind(v), kVoiceEntryKind_CACHED) << v;
}

TEST_F(SchedulerTest, ReleasedVoicesOfAStoppedProgramAreReclaimed)
{
    Instrument(0);
    On(0, 60);
    rig.Block();
    rig.Block();
    // No event is dispatched after the stop: sync and reclaim alone take the voice back. It goes
    // to NEVER_USED and not to CACHED, and the control buffers are all in their pool again.
    rig.P(0).Stop(0, 0);
    rig.scheduler.SyncVoiceStates();
    rig.scheduler.ReclaimVoices(0);
    EXPECT_EQ(Kind(0), kVoiceEntryKind_NEVER_USED);
    EXPECT_EQ(rig.List().GetCount(), 0);
    EXPECT_EQ(State(0), kVoiceState_SETUP);
    EXPECT_EQ(rig.Counts().mControl, kControlPinBufferCount);
}

// The kernel's tail leaves the two passes out while no voice asks for a
// step of either: through notes starting, retriggering, ending, stolen and a
// program stopping, a rig that runs it keeps every voice, list entry and
// held note where one that runs both passes each block keeps them.
TEST(SchedulerPasses, RunningThemAsOneLeavesEveryVoiceWhereBothPassesDo)
{
    // Both rigs get identical notes in each block, so a difference can only come from how the
    // passes are run.
    KernelRig plain, joined;
    joined.passesAsOne = true;
    for (KernelRig* rig : {&plain, &joined})
    {
        for (int p = 0; p < 3; ++p)
        {
            rig->BuildInstrument(p, p != 1);
            rig->StartProgram(p);
        }
        rig->SetMode(1, kVoiceMode_MONO_LAST);
    }
    int differences = 0, quietBlocks = 0;
    for (int block = 0; block < 400; ++block)
    {
        // Bursts of notes, then stretches in which everything has ended.
        const bool busy = block % 100 < 40;
        bool unchanged = true;
        for (KernelRig* rig : {&plain, &joined})
        {
            if (busy && block % 3 == 0)
                rig->P(0).AssignNote(40 + (block * 7) % 24, 100, true);
            // Releases the note begun two blocks earlier by working out its number again: block 9
            // starts 40 + 63 % 24 = 55, and block 11 computes (11 - 2) * 7 = 63 and releases 55.
            if (busy && block % 3 == 2)
                rig->P(0).AssignNote(40 + ((block - 2) * 7) % 24, 0, false);
            if (busy && block % 5 == 0)
                rig->P(1).AssignNote(60 + block % 12, 90, block % 10 == 0);
            if (busy && block % 7 == 0)
                rig->P(2).AssignNote(50, 80, block % 14 == 0);
            // The stop falls in the middle of the third burst and the restart in the quiet stretch
            // after it, so the last burst plays the program afresh.
            if (block == 230)
                rig->P(2).Stop(0, 0);
            if (block == 260)
                rig->StartProgram(2);
            Log().mEnvelopeActive = busy;
            std::vector<int> before;
            // State and entry kind are packed into one number, the state above the low eight bits,
            // so one comparison catches a change in either.
            for (int v = 0; v < kKernelVoiceCount; ++v)
                before.push_back(GetVoiceState(&rig->V(v)) << 8 | rig->List().GetEntry(v)->mKind);
            rig->Block();
            for (int v = 0; v < kKernelVoiceCount; ++v)
                unchanged = unchanged && before[size_t(v)] == (GetVoiceState(&rig->V(v)) << 8 | rig->List().GetEntry(v)->mKind);
        }
        // A block counts as quiet only if no voice changed in either rig.
        quietBlocks += unchanged ? 1 : 0;
        for (int v = 0; v < kKernelVoiceCount; ++v)
        {
            const VoiceListEntry& a = *plain.List().GetEntry(v);
            const VoiceListEntry& b = *joined.List().GetEntry(v);
            // Each voice adds at most 1 per block, however many of its fields differ. Summing up
            // and checking once at the end keeps a mismatch from printing hundreds of failures.
            differences += GetVoiceState(&plain.V(v)) != GetVoiceState(&joined.V(v)) || plain.V(v).mStateWord != joined.V(v).mStateWord
                           || a.mKind != b.mKind || a.mFlags != b.mFlags || a.mGroup != b.mGroup
                           || plain.List().IsListed(v) != joined.List().IsListed(v);
        }
        differences += plain.List().GetCount() != joined.List().GetCount();
        differences += plain.scheduler.GetWeightSum() != joined.scheduler.GetWeightSum();
        for (int p = 0; p < 3; ++p)
        {
            const NoteEventEntry* x = plain.P(p).GetNoteEvents().Head();
            const NoteEventEntry* y = joined.P(p).GetNoteEvents().Head();
            // Walks both note lists in step, so the order of the notes has to agree too. If one
            // list is longer, the line after the loop adds 1 for it.
            for (; x != nullptr && y != nullptr; x = plain.P(p).GetNoteEvents().Next(x), y = joined.P(p).GetNoteEvents().Next(y))
                differences += x->mNote != y->mNote || x->mVoiceSet != y->mVoiceSet || x->mFlags != y->mFlags;
            differences += (x == nullptr) != (y == nullptr);
        }
    }
    Log().mEnvelopeActive = false;
    EXPECT_EQ(differences, 0);
    // The quiet stretches cover 60 of every 100 blocks, 240 in all, so more than 100 unchanged
    // blocks is a modest demand. Without it the test could pass with the joined passes hardly left
    // out at all.
    EXPECT_GT(quietBlocks, 100); // the voice list did rest between the bursts
}

TEST_F(SchedulerTest, BlocksNeverTouchTheHeap)
{
    Instrument(0);
    Instrument(1, false);
    rig.SetMode(1, kVoiceMode_MONO_LAST);
    // A warm-up pass, then the same work counted.
    long allocations = -1;
    // Taken before the work, since the count may already hold panics from earlier tests.
    const uint64_t panics = GetKernelPanicCount();
    int sounding = 0;
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1)
        {
            // Reset before counting is switched on, so that nothing from the first pass is carried
            // in.
            gAllocations = 0;
            gCounting = true;
        }
        for (int round = 0; round < 40; ++round)
        {
            // Six notes five semitones apart, shifted by seven each round: round 1 plays 47, 52,
            // 57, 62, 67 and 72. Only every second one is released further down, here 47, 57 and
            // 67, so the rest stay held and later notes have to compete for voices.
            for (int n = 0; n < 6; ++n)
                rig.P(0).AssignNote(40 + (round * 7 + n * 5) % 40, 100, true);
            rig.P(1).AssignNote(60 + round % 12, 90, true);
            // The envelopes are idle in every third round, starting with round 0, so voices get to
            // end and be cached as well as stolen.
            Log().mEnvelopeActive = (round % 3) != 0;
            rig.Block();
            for (int n = 0; n < 6; n += 2)
                rig.P(0).AssignNote(40 + (round * 7 + n * 5) % 40, 0, false);
            if (round % 4 == 3)
                rig.P(1).AssignNote(60 + round % 12, 0, false);
            rig.Block();
            for (int v = 0; v < kKernelVoiceCount; ++v)
                sounding += IsSoundingVoiceState(GetVoiceState(&rig.V(v))) ? 1 : 0;
        }
        if (pass == 1)
        {
            // Switched off before the checks below, which may allocate on their own account.
            gCounting = false;
            allocations = gAllocations.load();
        }
    }
    Log().mEnvelopeActive = false;
    // The variable starts at -1, so 0 can only come from a counted pass that really ran.
    EXPECT_EQ(allocations, 0);
    // Guards against an empty run: silent voices would allocate nothing either.
    EXPECT_GT(sounding, 200);
    EXPECT_EQ(GetKernelPanicCount(), panics); // the list never got out of step
    // Two passes of 40 rounds with two blocks each make 160 blocks.
    EXPECT_GT(rig.globals->mBlockCounter, 100u);
}
