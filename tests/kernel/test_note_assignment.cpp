// Note assignment: the held-note list in each voice mode, the note range,
// the controller values, the fade and the connection list that arrives in
// parts.

#include "test_voice_fixture.h"

#include <vector>

using namespace CORVANE_ZELKO_NUVO;
using namespace voice_test;

namespace
{

std::vector<int> Notes(NoteEventList& inList)
{
    std::vector<int> notes;
    for (NoteEventEntry* entry = inList.Head(); entry != nullptr; entry = inList.Next(entry))
        notes.push_back(entry->mNote);
    return notes;
}

std::vector<int> ChangedNotes(NoteEventList& inList)
{
    std::vector<int> notes;
    for (NoteEventEntry* entry = inList.Head(); entry != nullptr; entry = inList.Next(entry))
    {
        if (IsNoteEntryChanged(entry))
            notes.push_back(entry->mNote);
    }
    return notes;
}

// What the scheduler does to the pending entries.
void TakePending(NoteEventList& ioList)
{
    for (NoteEventEntry* entry = ioList.Head(); entry != nullptr; entry = ioList.Next(entry))
    {
        ioList.ClearChanged(entry);
        entry->mFlags &= ~kNoteEntryFirstBit;
    }
}

class NoteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        program = std::make_unique<Program>(nullptr);
        program->Init(0, nullptr, 0, nullptr, nullptr, 0);
    }

    void Mode(int inMode, int inVoicesPerNote = 1)
    {
        uint32_t word = SetBitField(0, static_cast<uint32_t>(inMode), kProgramModeVoiceMode);
        program->SetModeWord(SetBitField(word, static_cast<uint32_t>(inVoicesPerNote), kProgramModeVoicesPerNote));
    }

    void On(int inNote, int inVelocity = 100) { program->AssignNote(inNote, inVelocity, true); }
    void Off(int inNote) { program->AssignNote(inNote, 0, false); }
    NoteEventList& List() { return program->GetNoteEvents(); }

    std::unique_ptr<Program> program;
};

} // namespace

TEST_F(NoteTest, HighestNoteModeFollowsTheHighestHeldNote)
{
    Mode(kVoiceMode_MONO_HIGH);
    On(60);
    On(64);
    On(62);
    EXPECT_EQ(Notes(List()), (std::vector<int>{60, 62, 64}));
    EXPECT_EQ(List().Last()->mNote, 64);
    // Only the sounding note waits for the scheduler.
    EXPECT_EQ(ChangedNotes(List()), (std::vector<int>{64}));
    TakePending(List());

    Off(64);
    EXPECT_EQ(ChangedNotes(List()), (std::vector<int>{62}));
    EXPECT_EQ(GetNoteEntryState(List().Last()), kNoteEntryState_START);
    TakePending(List());
    Off(60);
    EXPECT_EQ(ChangedNotes(List()), (std::vector<int>{}));
    EXPECT_EQ(Notes(List()), (std::vector<int>{62}));
    // The last note released: its entry stays, released, for the voice's tail.
    Off(62);
    EXPECT_EQ(GetNoteEntryState(List().Head()), kNoteEntryState_RELEASED);
    EXPECT_EQ(ChangedNotes(List()), (std::vector<int>{62}));
}

TEST_F(NoteTest, LowestNoteModeIgnoresANoteAboveAFullList)
{
    Mode(kVoiceMode_MONO_LOW);
    for (int note = 40; note < 72; ++note)
        On(note);
    ASSERT_EQ(List().GetUsedCount(), 32);
    EXPECT_EQ(List().Head()->mNote, 40);
    TakePending(List());

    On(100);
    EXPECT_EQ(List().GetUsedCount(), 32);
    EXPECT_EQ(List().FindByNote(100), nullptr);
    EXPECT_EQ(List().Last()->mNote, 71);

    On(50); // replaces the highest
    EXPECT_EQ(List().GetUsedCount(), 32);
    EXPECT_EQ(List().FindByNote(71), nullptr);
    EXPECT_EQ(Notes(List())[10], 50);
    EXPECT_EQ(Notes(List())[11], 50); // placed before the 50 already held
    EXPECT_EQ(ChangedNotes(List()), (std::vector<int>{})); // not the sounding note
    On(30);
    EXPECT_EQ(List().Head()->mNote, 30);
    EXPECT_EQ(ChangedNotes(List()), (std::vector<int>{30}));
}

TEST_F(NoteTest, LastNoteModeMovesThePendingMark)
{
    Mode(kVoiceMode_MONO_LAST);
    On(60);
    EXPECT_TRUE(IsNoteEntryFirst(List().Head()));
    On(62);
    EXPECT_EQ(ChangedNotes(List()), (std::vector<int>{62}));
    TakePending(List());
    Off(62); // the sounding one: 60 sounds again
    EXPECT_EQ(ChangedNotes(List()), (std::vector<int>{60}));
    EXPECT_EQ(GetNoteEntryState(List().Last()), kNoteEntryState_START);

    // With a full list the oldest note makes room.
    TakePending(List());
    for (int note = 70; note < 101; ++note)
        On(note);
    ASSERT_EQ(List().GetUsedCount(), 32);
    On(120);
    EXPECT_EQ(List().GetUsedCount(), 32);
    EXPECT_EQ(List().FindByNote(60), nullptr);
    EXPECT_EQ(List().Last()->mNote, 120);
}

TEST_F(NoteTest, AFirstNoteReleasedBeforeItWasScheduledIsDropped)
{
    for (int mode : {kVoiceMode_MONO_LOW, kVoiceMode_MONO_HIGH, kVoiceMode_MONO_LAST})
    {
        List().Init(0);
        Mode(mode);
        On(60);
        Off(60);
        EXPECT_EQ(List().GetUsedCount(), 0) << mode;
        EXPECT_EQ(List().GetChangedCount(), 0) << mode;
    }
}

TEST_F(NoteTest, OneShotModeRetriggersOneEntryAndIgnoresNoteOffs)
{
    Mode(kVoiceMode_ONE_SHOT);
    On(60);
    NoteEventEntry* const entry = List().Head();
    TakePending(List());
    Off(60);
    EXPECT_EQ(List().GetUsedCount(), 1);
    EXPECT_EQ(List().GetChangedCount(), 0);
    EXPECT_EQ(GetNoteEntryState(entry), kNoteEntryState_START);
    On(67, 20);
    EXPECT_EQ(List().GetUsedCount(), 1);
    EXPECT_EQ(List().Head(), entry);
    EXPECT_EQ(entry->mNote, 67);
    EXPECT_EQ(entry->mVelocity, 20);
    EXPECT_TRUE(IsNoteEntryChanged(entry));
}

TEST_F(NoteTest, PolyphonicModeAtItsPolyphonyRetriggersTheOldestOrAReleasedEntry)
{
    Mode(kVoiceMode_POLY);
    program->SetPolyphony(2);
    On(60);
    On(62);
    TakePending(List());
    On(64);
    EXPECT_EQ(List().GetUsedCount(), 2);
    EXPECT_EQ(Notes(List()), (std::vector<int>{62, 64}));
    EXPECT_EQ(GetNoteEntryState(List().Last()), kNoteEntryState_RETRIGGER);
    EXPECT_EQ(List().Last()->mPressCount, 1);
    EXPECT_EQ(List().FindByKeyNote(60), nullptr);
    TakePending(List());

    Off(62);
    NoteEventEntry* const released = List().FindByNote(62);
    EXPECT_EQ(GetNoteEntryState(released), kNoteEntryState_RELEASED);
    EXPECT_EQ(List().FindByKeyNote(62), nullptr);
    On(65);
    EXPECT_EQ(Notes(List()), (std::vector<int>{64, 65}));
    EXPECT_EQ(List().Last(), released);
    EXPECT_EQ(GetNoteEntryState(released), kNoteEntryState_RETRIGGER);
}

TEST_F(NoteTest, PolyphonicNoteOffBeforeTheStartWasScheduledRemovesTheEntry)
{
    Mode(kVoiceMode_POLY);
    On(60);
    Off(60);
    EXPECT_EQ(List().GetUsedCount(), 0);
    EXPECT_EQ(List().GetChangedCount(), 0);
}

TEST_F(NoteTest, SameNoteModeCountsPressesAndReleasesOnTheLast)
{
    Mode(kVoiceMode_POLY_SAME_NOTE);
    On(60);
    TakePending(List());
    On(60);
    EXPECT_EQ(List().GetUsedCount(), 1);
    NoteEventEntry* const entry = List().Head();
    EXPECT_EQ(entry->mPressCount, 2);
    EXPECT_EQ(GetNoteEntryState(entry), kNoteEntryState_RETRIGGER);
    TakePending(List());

    Off(60);
    EXPECT_EQ(entry->mPressCount, 1);
    EXPECT_FALSE(IsNoteEntryChanged(entry)); // still held: nothing to do
    Off(60);
    EXPECT_EQ(GetNoteEntryState(entry), kNoteEntryState_RELEASED);
    EXPECT_TRUE(IsNoteEntryChanged(entry));
    TakePending(List());
    // A new note takes the released entry over.
    On(72);
    EXPECT_EQ(List().GetUsedCount(), 1);
    EXPECT_EQ(entry->mNote, 72);
    EXPECT_EQ(GetNoteEntryState(entry), kNoteEntryState_RETRIGGER);
}

TEST_F(NoteTest, NotesOutsideTheRangeChangeNothing)
{
    program->Init(3, nullptr, 0, nullptr, nullptr, 0);
    program->SetTrackNoteRange();
    EXPECT_EQ(program->GetLowestNote(), 63);
    EXPECT_EQ(program->GetHighestNote(), 63);
    EXPECT_EQ(program->AssignNote(62, 100, true), -1);
    EXPECT_EQ(program->AssignNote(64, 100, true), -1);
    EXPECT_EQ(List().GetUsedCount(), 0);
    EXPECT_EQ(List().GetPressedKeys(), 0);
    EXPECT_EQ(List().mKeyTriggerRequest, kKeyTriggerRequest_NONE);

    EXPECT_EQ(program->AssignNote(63, 100, true), 0);
    EXPECT_EQ(List().GetPressedKeys(), 1);
    EXPECT_EQ(List().mKeyTriggerRequest, kKeyTriggerRequest_ON);
    EXPECT_NE(program->GetKeyEventWord() & kKeyEventFirstKeyDown, 0u);
    program->AssignNote(63, 0, false);
    EXPECT_EQ(List().mKeyTriggerRequest, kKeyTriggerRequest_OFF);
    EXPECT_NE(program->GetKeyEventWord() & kKeyEventLastKeyUp, 0u);
    program->AssignNote(63, 0, false);
    EXPECT_EQ(List().GetPressedKeys(), 0);

    // A note word from the track ring: note on only with a velocity.
    program->HandleTrackNote(0x9000u | (63u << 16) | (90u << 24));
    EXPECT_EQ(List().GetUsedCount(), 1);
    EXPECT_EQ(List().Head()->mVelocity, 90);
    program->HandleTrackNote(0x9000u | (63u << 16));
    EXPECT_EQ(List().GetUsedCount(), 0); // released before it was ever scheduled
}

TEST_F(NoteTest, VoicesPerNoteAreLimitedToWhatAVoiceSetHolds)
{
    const int cases[][2] = {{0, 1}, {1, 1}, {3, 3}, {4, 4}, {5, 4}, {7, 4}};
    for (const auto& c : cases)
    {
        Mode(kVoiceMode_POLY, c[0]);
        EXPECT_EQ(program->GetVoicesPerNote(), c[1]) << c[0];
    }
    program->SetPolyphony(0);
    EXPECT_EQ(program->GetPolyphony(), 1);
    program->SetPolyphony(99);
    EXPECT_EQ(program->GetPolyphony(), 32);
}

TEST(NoteEventList, FixedCapacityAndRemovalCodes)
{
    NoteEventList list;
    list.Init(2);
    std::vector<NoteEventEntry*> entries;
    for (int i = 0; i < kNoteEventListSize; ++i)
        entries.push_back(list.Append());
    EXPECT_EQ(list.Append(), nullptr);
    EXPECT_EQ(list.InsertSorted(10), nullptr);
    for (int i = 0; i < kNoteEventListSize; ++i)
        entries[i]->mNote = static_cast<uint8_t>(i);

    list.MoveToEnd(entries[0]);
    EXPECT_EQ(list.Last(), entries[0]);
    EXPECT_EQ(list.Head(), entries[1]);
    EXPECT_EQ(list.RemoveByNote(99), -1);
    EXPECT_EQ(list.RemoveByNote(5), 0);
    EXPECT_EQ(list.RemoveAt(5), -1); // already free
    EXPECT_EQ(list.RemoveAt(99), -1);
    for (int i = 0; i < kNoteEventListSize; ++i)
    {
        if (i != 5 && i != 31)
            list.RemoveEntry(entries[i]);
    }
    EXPECT_EQ(list.RemoveAt(31), 1);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    // Every entry is free again.
    int appended = 0;
    while (list.Append() != nullptr)
        ++appended;
    EXPECT_EQ(appended, kNoteEventListSize);
}

TEST(NoteEventList, AVoiceLeavesItsEntryWhichGoesWithItsLastVoice)
{
    NoteEventList list;
    list.Init(0);
    NoteEventEntry* const entry = list.Append();
    list.SetState(entry, kNoteEntryState_RELEASED);
    entry->mVoiceSet = AddVoiceToSet(AddVoiceToSet(SetVoiceSetMarker(0, 1), 4), 9);
    EXPECT_EQ(list.RemoveByVoice(1, 7), -1);
    EXPECT_EQ(list.RemoveByVoice(2, 4), -1); // another marker
    EXPECT_EQ(list.RemoveByVoice(1, 4), 0);
    EXPECT_EQ(list.GetUsedCount(), 1);
    EXPECT_EQ(GetVoiceSetCount(entry->mVoiceSet), 1);
    EXPECT_EQ(list.RemoveByVoice(1, 9), 1);
    EXPECT_EQ(list.GetUsedCount(), 0);

    NoteEventEntry* const held = list.Append();
    NoteEventEntry* const empty = list.Append();
    list.SetState(held, kNoteEntryState_RELEASED);
    held->mVoiceSet = AddVoiceToSet(SetVoiceSetMarker(0, 1), 2);
    list.SetState(empty, kNoteEntryState_RELEASED);
    list.DropReleased();
    EXPECT_EQ(list.GetUsedCount(), 1);
    EXPECT_EQ(list.Head(), held);
}

TEST(ProgramControllers, ValuesAsTheProgramInputsTakeThem)
{
    EXPECT_FLOAT_EQ(PitchBendToValue(0), -0.5f);
    EXPECT_FLOAT_EQ(PitchBendToValue(8192), 0.0f);
    EXPECT_FLOAT_EQ(PitchBendToValue(16383), 0.49993896f);
    EXPECT_FLOAT_EQ(PitchBendToValue(99999), 0.49993896f);
    EXPECT_FLOAT_EQ(ChannelPressureToValue(127), 0.5f);
    auto program = std::make_unique<Program>(nullptr);
    program->SetModWheelMsb(64);
    program->SetModWheelLsb(0);
    EXPECT_FLOAT_EQ(program->GetModWheel(), 0.0f);
    program->SetController4Msb(200); // a data byte: 7 bits
    EXPECT_LT(program->GetController4(), 0.5f);
}

namespace
{

class FadingProgram : public Program
{
public:
    FadingProgram() : Program(nullptr)
    {
        for (PinBuffer& buffer : mOut)
            buffer = InitSilentPinBuffer();
    }
    PinBuffer* GetOutputBuffer(int32_t inChannel) override
    {
        return inChannel == 0 || inChannel == 1 ? &mOut[inChannel] : nullptr;
    }
    PinBuffer mOut[2];
};

} // namespace

TEST(ProgramFade, FadesToSilenceOverFourBlocks)
{
    auto program = std::make_unique<FadingProgram>();
    program->RequestFadeOut();
    for (int block = 0; block < 4; ++block)
    {
        for (PinBuffer& buffer : program->mOut)
            for (float& value : buffer.mValues)
                value = 1.0f;
        program->ProcessModules(1, nullptr);
        if (block == 0)
        {
            EXPECT_FLOAT_EQ(program->mOut[0].mValues[0], 127.0f / 128.0f);
            EXPECT_FLOAT_EQ(program->mOut[1].mValues[31], 96.0f / 128.0f);
        }
    }
    EXPECT_EQ(program->GetOutputGain(), 0.0f);
    EXPECT_EQ(program->mOut[0].mValues[31], 0.0f);
    // Pass 0 does not fade.
    program->mOut[0].mValues[0] = 1.0f;
    program->ProcessModules(0, nullptr);
    EXPECT_EQ(program->mOut[0].mValues[0], 1.0f);
}

class ConnectionWordsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        program = std::make_unique<Program>(nullptr);
        program->Init(1, nullptr, 0, nullptr, nullptr, 0);
        for (int block : {kKeyboardBlock, kOscBlock, kEnvBlock, kVcaBlock})
            InitModuleInstance(program->GetModuleRecord(block), 2, block, nullptr);
        // A stored header, then three sorted entries.
        std::memset(words, 0, sizeof(words));
        Connection entries[3] = {
            Connection::Make(kPinKind_TRIGGER, kKeyboardBlock, 0, 0, kEnvBlock, 0, 0, 16256, 0),
            Connection::Make(kPinKind_AUDIO, kOscBlock, 0, 0, kVcaBlock, 0, 0, 16256, 0),
            Connection::Make(kPinKind_ENVELOPE_LEVEL, kEnvBlock, 0, 0, kVcaBlock, 1, 0, 16256, 0),
        };
        SortConnections(entries, 3);
        std::memcpy(&words[8], entries, sizeof(entries));
    }

    uint32_t words[8 + 2 * 90];
    std::unique_ptr<Program> program;
};

TEST_F(ConnectionWordsTest, AListInPartsIsAdoptedAndCounted)
{
    ASSERT_EQ(reinterpret_cast<uintptr_t>(GetProgramImageConnectionEntries(program->GetImage())) % alignof(Connection), 0u);
    EXPECT_TRUE(program->ReceiveConnectionWords(words, 10, true, false));
    EXPECT_TRUE(program->ReceiveConnectionWords(words + 10, 4, false, true));
    const ConnectionManager& manager = program->GetConnectionManager();
    EXPECT_EQ(manager.GetConnectionCount(), 3);
    EXPECT_EQ(manager.GetProcessOrder().mVoiceBlockCount, 4);
    const RuntimeRecordHeader* const vca = GetRuntimeRecordHeader(program->GetModuleRecord(kVcaBlock));
    const RuntimeRecordHeader* const env = GetRuntimeRecordHeader(program->GetModuleRecord(kEnvBlock));
    EXPECT_EQ(vca->mInputConnectionCount, 2);
    EXPECT_EQ(vca->mOutputConnectionCount, 0);
    EXPECT_EQ(env->mInputConnectionCount, 1);
    EXPECT_EQ(env->mOutputConnectionCount, 1);
    // Counting again gives the same counts.
    program->CountRecordConnections();
    EXPECT_EQ(vca->mInputConnectionCount, 2);
}

TEST_F(ConnectionWordsTest, OversizedOrBrokenListsAreRefusedWithinTheRecord)
{
    // The first bytes of the next record (its globals pointer; the counts
    // after it are cleared by the recount).
    uint8_t* const next = program->GetModuleRecord(kConnectionsBlock + 1);
    std::memset(next, 0x5A, 8);
    const uint64_t panics = GetKernelPanicCount();

    // 81 entries: more than the record holds; the words past it go nowhere.
    EXPECT_TRUE(program->ReceiveConnectionWords(words, 8 + 2 * 80, true, false));
    EXPECT_FALSE(program->ReceiveConnectionWords(words + 8 + 2 * 80, 2, false, true));
    EXPECT_EQ(program->GetConnectionManager().GetConnectionCount(), 0);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(next[i], 0x5A);

    // Half an entry, and a negative count.
    EXPECT_FALSE(program->ReceiveConnectionWords(words, 8 + 5, true, true));
    EXPECT_FALSE(program->ReceiveConnectionWords(words, -4, true, true));
    EXPECT_EQ(program->GetConnectionManager().GetConnectionCount(), 0);
    EXPECT_GT(GetKernelPanicCount(), panics);

    // A good list afterwards is taken.
    EXPECT_TRUE(program->ReceiveConnectionWords(words, 14, true, true));
    EXPECT_EQ(program->GetConnectionManager().GetConnectionCount(), 3);
}

TEST(ProgramConnections, NoListIsWrittenUnderARunningProgram)
{
    KernelRig rig;
    rig.BuildInstrument(0);
    rig.StartProgram(0);
    uint32_t words[8] = {};
    EXPECT_FALSE(rig.P(0).ReceiveConnectionWords(words, 8, true, true));
    EXPECT_EQ(rig.P(0).GetConnectionManager().GetConnectionCount(), 4);
}
