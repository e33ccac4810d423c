// Queued events are executed by kind after the block's audio; note messages
// are routed at once; record parts and field writes stay inside their
// records; bad events are refused without upsetting the ones after them.

#include "recording_kernel.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr uint32_t H (int inType, int inA1, int inA2, int inA3)
{
    return MakeKernelMessageHeader (inType, inA1, inA2, inA3);
}

// A kernel whose track 0 runs a stand-in program listening on channel 0.
class KernelDispatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel = MakeRecordingKernel();
        ASSERT_NE (kernel, nullptr);
        kernel->programChannel[0] = 0;
        kernel->LoadTrack (0);
        ASSERT_TRUE (kernel->IsTrackRunning (0));
        kernel->calls.clear();
    }

    void PostRaw (const KernelMessage& inMessage) { ASSERT_TRUE (kernel->GetProxy().PostToKernelRaw (inMessage)); }

    std::unique_ptr<RecordingKernel> kernel;
};

TEST_F (KernelDispatch, ParameterMessageReachesTheParameterEntryWithItsFlagsInOrder)
{
    // Flags f0..f4 arrive as echo, host, GUI, follow-up, undo.
    struct FlagCase { int flag; int recorded; };
    const FlagCase cases[] = { { 0, 2 }, { 1, 4 }, { 2, 1 }, { 3, 8 }, { 4, 16 } };
    for (const FlagCase& c : cases)
    {
        kernel->calls.clear();
        const bool f[5] = { c.flag == 0, c.flag == 1, c.flag == 2, c.flag == 3, c.flag == 4 };
        ASSERT_TRUE (kernel->GetProxy().PostSetParameter (3133, 0.25f, f[0], f[1], f[2], f[3], f[4]));
        kernel->Render();
        ASSERT_EQ (kernel->Count ("ForwardParameter"), 1);
        const HookCall* call = kernel->Find ("ForwardParameter");
        EXPECT_EQ (call->a, 3133);
        EXPECT_EQ (call->value, 0.25f);
        EXPECT_EQ (call->b, c.recorded) << "flag f" << c.flag;
    }
}

TEST_F (KernelDispatch, UnlistedLongKindIsDroppedAndTheNextMessageParsed)
{
    const uint64_t panics = GetKernelPanicCount();
    PostRaw (MakeRecord ({ H (0x85, 0, 0, 0), 1 }, 8));
    PostRaw (MakeRecord ({ H (211, 17, 200, 0), 1, 2 }, 12)); // claims 200 bytes
    ASSERT_TRUE (kernel->GetProxy().PostSetParameter (7, 1.0f, false, false, false, false, false));
    kernel->Render();
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_PARSER, kKernelPanicSub_PARSER_MALFORMED_KIND));
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_PARSER, kKernelPanicSub_PARSER_UNFRAMED));
    EXPECT_EQ (kernel->Count ("ForwardParameter"), 1);
}

TEST_F (KernelDispatch, MidiByStatusReachesTheTracksOfItsMask)
{
    struct MidiCase { int status, data1, data2; const char* hook; int calls; float value; };
    const MidiCase cases[] = {
        { 0xA1, 60, 127, "PolyPressure", 1, 127.0f / 127.0f - 0.5f },
        { 0xB1, 1, 64, "Controller", 1, 0.0f },
        { 0xB1, 7, 64, "Controller", 0, 0.0f },    // other controllers are ignored
        { 0xD1, 0, 0, "ChannelPressure", 1, -0.5f },
        { 0xE1, 0, 64, "PitchBend", 1, 0.0f },
        { 0xD2, 0, 0, "ChannelPressure", 0, 0.0f }, // mask selects track 2 only
        { 0xD0, 0, 0, "ChannelPressure", 0, 0.0f }, // channel nibble 0 selects no track
    };
    for (const MidiCase& c : cases)
    {
        kernel->calls.clear();
        ASSERT_TRUE (kernel->GetProxy().PostHostMidi (c.status, c.data1, c.data2));
        kernel->Render();
        EXPECT_EQ (kernel->Count (c.hook), c.calls) << std::hex << c.status;
        if (c.calls > 0)
        {
            EXPECT_EQ (kernel->Find (c.hook)->a, 0);
            if (c.value != 0.0f)
            {
                EXPECT_FLOAT_EQ (kernel->Find (c.hook)->value, c.value);
            }
        }
    }

    // All notes off on 0xB3 resets tracks 1 and 2 only.
    kernel->programChannel[1] = 1;
    kernel->LoadTrack (1);
    kernel->calls.clear();
    kernel->GetProxy().PostHostMidi (0xB3, 123, 0);
    kernel->Render();
    EXPECT_EQ (kernel->Count ("ReleaseTrackVoices"), 2);
    EXPECT_EQ (kernel->Count ("ResetProgramNotes"), 2);
}

TEST_F (KernelDispatch, NotesAreRoutedAtOnceToTheTracksThatTakeThem)
{
    kernel->GetProxy().PostHostMidi (0x90, 60, 100);
    kernel->GetProxy().PostHostMidi (0x91, 61, 100); // no program listens on channel 1
    kernel->GetProxy().PostHostMidi (0x90, 62, 0);   // velocity 0: a note off
    kernel->Render();
    ASSERT_EQ (kernel->Count ("PlayTrackNote"), 2);
    EXPECT_EQ (kernel->Find ("PlayTrackNote")->c, 60);
    // Played as the ring is drained, before the block's audio.
    EXPECT_LT (kernel->IndexOf ("PlayTrackNote"), kernel->IndexOf ("WriteOutputs"));
    EXPECT_EQ (kernel->GetEventRing().GetCommittedCount(), 0);

    // While a reload is under way notes are refused.
    kernel->GetProxy().PostReloadProgram (2);
    kernel->Render();
    kernel->calls.clear();
    kernel->GetProxy().PostHostMidi (0x90, 60, 100);
    kernel->Render();
    EXPECT_EQ (kernel->Count ("PlayTrackNote"), 0);
}

TEST_F (KernelDispatch, HeldNoteOffsWaitAndReplayInOrderWhenTheHoldEnds)
{
    PostRaw (MakeShortRecord (85, 0, 1, 0)); // hold track 0
    kernel->Render();
    ASSERT_TRUE (kernel->IsTrackHeld (0));

    for (int note = 0; note < 33; ++note)
        kernel->GetProxy().PostHostMidi (0x80, note, 0);
    kernel->GetProxy().PostHostMidi (0x90, 100, 90); // note ons are not held back
    kernel->Render();
    // The 33rd note off pushed the oldest out at once.
    ASSERT_EQ (kernel->Count ("PlayTrackNote"), 2);
    EXPECT_EQ (kernel->Find ("PlayTrackNote")->c, 0);
    EXPECT_EQ (kernel->GetQueuedTrackNotes (0), 32);

    PostRaw (MakeShortRecord (85, 0, 0, 0));
    kernel->Render();
    kernel->calls.clear();
    kernel->Render();
    std::vector<int> replayed;
    for (const HookCall& call : kernel->calls)
        if (std::string (call.name) == "PlayTrackNote")
            replayed.push_back (call.c);
    ASSERT_EQ (replayed.size(), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (replayed[static_cast<size_t> (i)], i + 1);
}

TEST_F (KernelDispatch, WeightedNoteOnPlaysAndSetsTheTrackWeight)
{
    PostRaw (MakeRecord ({ H (0xD1, 0, 64, 90), 0x0012 }, 8));
    kernel->Render();
    ASSERT_EQ (kernel->Count ("PlayTrackNote"), 1);
    EXPECT_EQ (kernel->GetVoiceWeight (0), 0x1200);
}

TEST_F (KernelDispatch, KernelEventsByKind)
{
    // Internal voice events address kernel 1 and a track in A1's nibbles.
    const uint32_t start[] = { H (26, 0x01, 60, 100), 77 };
    const uint32_t pending[] = { H (51, 0x01, 61, 90), 78 };
    const uint32_t otherTrack[] = { H (26, 0x11, 62, 80), 79 };
    ASSERT_TRUE (kernel->QueueKernelEvent (start, 2));
    ASSERT_TRUE (kernel->QueueKernelEvent (pending, 2));
    ASSERT_TRUE (kernel->QueueKernelEvent (otherTrack, 2)); // track 1 is not running
    const uint32_t keyTrigger = H (66, 0, 1, 0);
    const uint32_t release = H (80, 1, 5, 0);
    const uint32_t releaseMarked = H (76, 1, 6, 0);
    const uint32_t releaseOtherKernel = H (80, 2, 7, 0);
    for (uint32_t word : { keyTrigger, release, releaseMarked, releaseOtherKernel })
        ASSERT_TRUE (kernel->QueueKernelEvent (&word, 1));
    PostRaw (MakeShortRecord (20, 0, 0, 0)); // track 0 inactive
    PostRaw (MakeShortRecord (83, 4, 0, 0)); // a kernel command
    kernel->Render();

    ASSERT_EQ (kernel->Count ("StartProgramVoices"), 2);
    const HookCall* first = kernel->Find ("StartProgramVoices");
    EXPECT_EQ (first->b, 60);
    EXPECT_EQ (first->c, 100);
    EXPECT_EQ (first->d, 0);
    EXPECT_EQ (first->value, 77.0f);
    EXPECT_EQ (kernel->GetKeyTriggerState (0), 1);
    EXPECT_EQ (kernel->Count ("SetProgramKeyTrigger"), 1);
    ASSERT_EQ (kernel->Count ("ReleaseVoice"), 2);
    EXPECT_FALSE (kernel->IsTrackActive (0));
    EXPECT_EQ (kernel->Count ("HandleCommand"), 1);

    kernel->calls.clear();
    PostRaw (MakeShortRecord (21, 0, 0, 0));
    const uint32_t resetAll = H (45, 0, 0, 0);
    kernel->QueueKernelEvent (&resetAll, 1);
    kernel->Render();
    EXPECT_TRUE (kernel->IsTrackActive (0));
    EXPECT_EQ (kernel->Count ("ReleaseTrackVoices"), kKernelTrackCount);
}

TEST_F (KernelDispatch, ValuesForTheModulesAreScaledFromRawValues)
{
    PostRaw (MakeRecord ({ H (164, 3, 4, 0), 16256u | 8128u << 16 }, 8)); // long 36
    PostRaw (MakeRecord ({ H (197, 5, 0, 0), 0 }, 6));                     // long 69
    kernel->Render();
    EXPECT_FLOAT_EQ (kernel->GetEventValue (3), 0.5f);
    EXPECT_NEAR (kernel->GetEventValue (4), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ (kernel->GetEventValue (5), -0.5f);
}

TEST_F (KernelDispatch, ABadEventIsRefusedAndTheNextStillActs)
{
    const uint64_t panics = GetKernelPanicCount();
    PostRaw (MakeShortRecord (82, 0, 0, 0)); // needs a payload it cannot carry
    PostRaw (MakeShortRecord (12, 0, 0, 0)); // a parameter without its value
    PostRaw (MakeShortRecord (99, 0, 0, 0)); // unknown: the command slot refuses it
    PostRaw (MakeShortRecord (20, 0, 0, 0));
    kernel->Render();
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_SHORT_PAYLOAD));
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_DISPATCH, kKernelPanicSub_DISPATCH_COMMAND));
    EXPECT_EQ (kernel->Count ("ForwardParameter"), 0);
    EXPECT_FALSE (kernel->IsTrackActive (0));
}

TEST_F (KernelDispatch, ARefusingEventHookLeavesTheEventsQueued)
{
    kernel->refuseEvents = true;
    const uint64_t panics = GetKernelPanicCount();
    kernel->GetProxy().PostSetParameter (9, 0.5f, false, false, false, false, false);
    kernel->Render();
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_DISPATCH, kKernelPanicSub_DISPATCH_REFUSED));
    EXPECT_EQ (kernel->GetEventRing().GetCommittedCount(), 2);
    kernel->refuseEvents = false;
    kernel->Render();
    EXPECT_EQ (kernel->Count ("ForwardParameter"), 1);
}

// ---------------------------------------------------------------- records

TEST_F (KernelDispatch, GlobalRecordPartsLoadAndKeepTheKernelsHeader)
{
    constexpr int kSettingsBlock = 1171;
    std::vector<uint8_t> record (112, 0xAB);
    std::memset (record.data(), 0x5A, 24); // a foreign header
    SetRecordFloat (record.data(), 6, 90.0f);
    ASSERT_TRUE (kernel->GetProxy().PostModuleRecord (0, 2, kModuleTypeId_GLOBAL_KERNEL_SETTINGS, 0, record.data(),
                                                      112, false));
    kernel->Render();

    const uint8_t* loaded = static_cast<const uint8_t*> (kernel->GetModuleRecord (0, kSettingsBlock));
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (std::memcmp (loaded + 24, record.data() + 24, 112 - 24), 0);
    const RuntimeRecordHeader* header = reinterpret_cast<const RuntimeRecordHeader*> (loaded);
    EXPECT_EQ (header->mGlobals, kernel->GetGlobals());
    EXPECT_EQ (header->mBlockId, kSettingsBlock);
    EXPECT_EQ (header->mTypeId, kModuleTypeId_GLOBAL_KERNEL_SETTINGS);
    EXPECT_EQ (header->mInputConnectionCount, 0);
    EXPECT_EQ (kernel->GetTempo(), 90.0f);
    EXPECT_EQ (kernel->GetKernelTempo(), 90.0f);
}

TEST_F (KernelDispatch, RecordPartsPastTheTypesRecordSizeAreRefused)
{
    std::vector<uint8_t> record (300, 0x77);
    const uint8_t* const before = static_cast<const uint8_t*> (kernel->GetModuleRecord (0, 1171));
    const std::vector<uint8_t> kept (before, before + 112);
    const uint64_t panics = GetKernelPanicCount();
    ASSERT_TRUE (kernel->GetProxy().PostModuleRecord (0, 2, kModuleTypeId_GLOBAL_KERNEL_SETTINGS, 0, record.data(),
                                                      300, false));
    kernel->Render();
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_RECORD_WRITE, kKernelPanicSub_RECORD_PART_OUTSIDE));
    const uint8_t* loaded = static_cast<const uint8_t*> (kernel->GetModuleRecord (0, 1171));
    for (int i = 24; i < 112; ++i)
        ASSERT_EQ (loaded[i], kept[i]) << i;
    // The neighbouring record was not touched either.
    const uint8_t* next = static_cast<const uint8_t*> (kernel->GetModuleRecord (0, 1161));
    EXPECT_EQ (next[24], 0);

    // A block the map does not have, and a block without a record.
    ASSERT_TRUE (kernel->GetProxy().PostModuleRecord (0, 2, kModuleTypeId_GLOBAL_KERNEL_SETTINGS, 1, record.data(),
                                                      8, false));
    ASSERT_TRUE (kernel->GetProxy().PostModuleRecord (0, 2, kModuleTypeId_FAKE_DESTINATION, 0, record.data(), 8, false));
    kernel->Render();
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_BAD_BLOCK));
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_NULL, kKernelPanicSub_NULL_RECORD));
}

TEST_F (KernelDispatch, AGlobalEffectRecordBindsItsSlot)
{
    std::vector<uint8_t> record (160, 0);
    record[24] = kModuleTypeId_BYPASS;      // the slot's effect type
    record[40 + 10] = kModuleTypeId_BYPASS; // the carried record's type
    ASSERT_TRUE (kernel->GetProxy().PostModuleRecord (0, 2, kModuleTypeId_EFFECT, 0, record.data(), 160, false));
    kernel->Render();

    ModuleInstance* slot = kernel->GetModuleInstance (0, 1164);
    ASSERT_NE (slot, nullptr);
    EXPECT_TRUE (IsModuleInstanceBound (slot));
    EffectSlotState* state = GetEffectSlotState (slot);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->mCarriedType, kModuleTypeId_BYPASS);
    EXPECT_EQ (GetModulePinArray (slot)[0], &kSilentPinBuffer);
    const int freeBlocks = kernel->GetAvailability().mModuleBlocks[4];

    // Loading it again gives the carried instance back first.
    kernel->GetProxy().PostModuleRecord (0, 2, kModuleTypeId_EFFECT, 0, record.data(), 160, false);
    kernel->Render();
    EXPECT_EQ (kernel->GetAvailability().mModuleBlocks[4], freeBlocks);
}

TEST_F (KernelDispatch, ConnectionListsGoToTheProgramsLoaderInParts)
{
    std::vector<uint8_t> record (672, 1);
    ASSERT_TRUE (kernel->GetProxy().PostModuleRecord (1, 1, kModuleTypeId_CONNECTIONS, 0, record.data(), 672, false));
    kernel->Render();
    std::vector<HookCall> parts;
    for (const HookCall& call : kernel->calls)
        if (std::string (call.name) == "ReceiveProgramConnectionWords")
            parts.push_back (call);
    ASSERT_EQ (parts.size(), 3u);
    EXPECT_EQ (parts[0].b, 64);
    EXPECT_TRUE (parts[0].c && ! parts[0].d);
    EXPECT_TRUE (! parts[1].c && ! parts[1].d);
    EXPECT_EQ (parts[2].b, 40);
    EXPECT_TRUE (! parts[2].c && parts[2].d);
}

TEST_F (KernelDispatch, FieldWritesStayInsideTheRecord)
{
    kernel->recordTrack = 0;
    kernel->recordBlock = kProgramHeaderBlock; // 64 bytes: words 6..15
    kernel->programRecordSize = 64;

    const int32_t ids[4] = { 6, 15, 0, 0 };
    const int32_t values[4] = { 3, 1234, 0, 0 };
    ASSERT_TRUE (kernel->GetProxy().PostModuleFieldValues (1, kProgramHeaderBlock, ids, values));
    kernel->Render();
    EXPECT_EQ (GetRecordInt (kernel->programRecord, 6), 3);
    EXPECT_EQ (GetRecordInt (kernel->programRecord, 15), 1234);
    EXPECT_EQ (kernel->Count ("ResetProgramNotes"), 1); // the voice mode changed

    const uint64_t panics = GetKernelPanicCount();
    const int32_t outside[4] = { 16, 2, 200, 0 };
    const int32_t junk[4] = { -1, -1, -1, 0 };
    ASSERT_TRUE (kernel->GetProxy().PostModuleFieldValues (1, kProgramHeaderBlock, outside, junk));
    kernel->Render();
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_RECORD_WRITE, kKernelPanicSub_RECORD_FIELD_OUTSIDE));
    for (int w = 16; w < 256; ++w)
        ASSERT_EQ (GetRecordInt (kernel->programRecord, w), 0) << w;

    // No record for the program: the values are dropped.
    ASSERT_TRUE (kernel->GetProxy().PostModuleFieldValues (2, kProgramHeaderBlock, ids, values));
    kernel->Render();
}

TEST_F (KernelDispatch, Word13WritesNeedARecordLongEnough)
{
    PostRaw (MakeShortRecord (86, 1, kProgramHeaderBlock, 99));
    kernel->recordTrack = 0;
    kernel->recordBlock = kProgramHeaderBlock;
    kernel->programRecordSize = 64;
    kernel->Render();
    EXPECT_EQ (GetRecordInt (kernel->programRecord, 13), 99);

    const uint64_t panics = GetKernelPanicCount();
    kernel->programRecordSize = 52;                    // storage shorter than word 13
    PostRaw (MakeShortRecord (86, 1, kProgramHeaderBlock, 7));
    PostRaw (MakeShortRecord (86, 3, kProgramHeaderBlock, 7)); // no record at all
    kernel->Render();
    EXPECT_EQ (GetRecordInt (kernel->programRecord, 13), 99);
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_RECORD_WRITE, kKernelPanicSub_RECORD_FIELD_OUTSIDE));
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_NULL, kKernelPanicSub_NULL_RECORD));
}

TEST_F (KernelDispatch, SampleFieldWritesFollowTheirDescriptor)
{
    kernel->recordTrack = 0;
    kernel->recordBlock = kSampleInstrumentBlock; // 40 bytes
    kernel->programRecordSize = 40;
    const uint8_t value[4] = { 1, 2, 3, 4 };

    // Without descriptors the write is refused.
    uint64_t panics = GetKernelPanicCount();
    ASSERT_TRUE (kernel->GetProxy().PostSampleInstrumentValue (1, kSampleInstrumentBlock, 0, value, 4));
    kernel->Render();
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_NULL, kKernelPanicSub_NULL_DESCRIPTOR));

    // Field 0: 4 bytes at 8; field 1: 4 bytes at 14, past the 40-byte record.
    const uint16_t descriptors[] = { 4, 4, 8, 4, 4, 14 };
    const ModuleFieldTable table { descriptors, 2 };
    kernel->fieldTable = &table;
    const uint32_t changes = kernel->GetSampleChangeCounter();
    ASSERT_TRUE (kernel->GetProxy().PostSampleInstrumentValue (1, kSampleInstrumentBlock, 0, value, 4));
    kernel->Render();
    EXPECT_EQ (std::memcmp (kernel->programRecord + 24 + 8, value, 4), 0);
    EXPECT_EQ (kernel->GetSampleChangeCounter(), changes + 1);

    panics = GetKernelPanicCount();
    ASSERT_TRUE (kernel->GetProxy().PostSampleInstrumentValue (1, kSampleInstrumentBlock, 1, value, 4));
    ASSERT_TRUE (kernel->GetProxy().PostSampleInstrumentValue (1, kSampleInstrumentBlock, 0, value, 2)); // too short
    kernel->Render();
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_RECORD_WRITE, kKernelPanicSub_RECORD_FIELD_OUTSIDE));
    EXPECT_EQ (kernel->programRecord[40], 0);
}

TEST_F (KernelDispatch, ConnectionEditsReachTheProgramsListAndItsInsertMemory)
{
    kernel->connectionTrack = 0;
    ConnectionManager scratch (nullptr);
    ASSERT_EQ (scratch.AddConnection (GetModuleOutputPinKind (kModuleTypeId_KEYBOARD, 0), kKeyboardBlock, 0, 0, 14, 0,
                                      1000, 0, 0), 0);
    uint16_t fields[kConnectionFieldCount];
    scratch.GetConnectionAt (0).UnpackToFields (fields, 0);

    kernel->insertFlags[0] = 1;
    const int freeBefore = kernel->GetAvailability().mAudioPinBuffers;
    ASSERT_TRUE (kernel->GetProxy().PostAddConnection (1, 0, fields));
    kernel->Render();
    ASSERT_EQ (kernel->connections.GetConnectionCount(), 1);
    EXPECT_EQ (kernel->GetInsertFlags (0), 1u);
    EXPECT_EQ (kernel->GetAvailability().mAudioPinBuffers, freeBefore - 2);
    EXPECT_TRUE (IsPoolOwnedPinBuffer (kernel->GetInsertBuffer (0, 0, 0)));
    EXPECT_EQ (kernel->GetInsertBuffer (0, 1, 0), &kSilentPinBuffer);

    ASSERT_TRUE (kernel->GetProxy().PostSetConnectionAmount (1, 0, 1234));
    ASSERT_TRUE (kernel->GetProxy().PostSetConnectionPolarity (1, 0, 2));
    kernel->Render();
    EXPECT_EQ (kernel->connections.GetConnectionAt (0).GetAmount(), 1234);
    EXPECT_EQ (kernel->connections.GetConnectionAt (0).GetPolarity(), 2);

    // Edits for a track without a loaded program change nothing.
    ASSERT_TRUE (kernel->GetProxy().PostRemoveConnection (2, 0));
    kernel->insertFlags[0] = 0;
    ASSERT_TRUE (kernel->GetProxy().PostRemoveConnection (1, 0));
    kernel->Render();
    EXPECT_EQ (kernel->connections.GetConnectionCount(), 0);
    EXPECT_EQ (kernel->GetInsertFlags (0), 0u);
    EXPECT_EQ (kernel->GetAvailability().mAudioPinBuffers, freeBefore);
    EXPECT_EQ (kernel->GetInsertBuffer (0, 0, 0), &kSilentPinBuffer);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
