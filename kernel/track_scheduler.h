#pragma once

// Track event scheduling: once per block, before any voice renders, the
// pending entries of every track's held-note list get voices (free ones, the
// ones the same program used before, or voices stolen from other programs,
// within what the pools can carry), and the kernel events that start,
// retrigger and release them are queued. After the block's events have been
// dispatched, two passes bring the voice list in line with the voices' states
// and give the resources of finished voices back.
//
// Thread contract: audio thread only, inside the kernel's block (Init while
// no block renders). Nothing here allocates, locks or logs; the work per
// call is bounded by the 16 voices.

#include "core/kernel_event_ring.h"
#include "core/kernel_globals.h"
#include "engine/program/program_base.h"
#include "engine/program/voice.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

// Entry kinds of the voice list as the scheduler uses them.
enum VoiceEntryKind
{
    kVoiceEntryKind_NEVER_USED = 1,
    kVoiceEntryKind_FREED = 2,
    kVoiceEntryKind_CACHED = 3,   // free form: keeps its modules for the program in its group
    kVoiceEntryKind_DONE = 4,
    kVoiceEntryKind_GATE_ON = 5,
    kVoiceEntryKind_PLAYING = 6,  // also: re-used for a new start
    kVoiceEntryKind_ENDED = 7,    // release asked by the note logic
    kVoiceEntryKind_RELEASING = 10,
    kVoiceEntryKind_ASSIGNED = 11,
    kVoiceEntryKind_TAKEN = 12    // taken for its resources; freed by its kind-80 event
};

// Entry flags byte.
constexpr uint8_t kVoiceEntryFlag_WEIGHT = 1u;
constexpr uint8_t kVoiceEntryFlag_RESOURCES = 2u;
constexpr uint8_t kVoiceEntryFlag_SKIP_NOTES = 4u;

// Kernel events the scheduler queues. Header: byte 0 kind, bytes 1-3 A1-A3.
enum TrackEventKind
{
    kTrackEvent_START = 26,       // A1 track << 4 | kernel, A2 note, A3 velocity; payload the voice set
    kTrackEvent_RELEASE = 27,     // A2 note; payload the voice set
    kTrackEvent_LEGATO = 51,      // as kind 26, the voices keep sounding
    kTrackEvent_KEY_TRIGGER = 66, // A1 track, A2 1 on / 0 off
    kTrackEvent_FREE_VOICE = 80   // A1 kernel, A2 voice
};

constexpr int kSchedulerKernelIndex = 1;
constexpr int32_t kVoiceWeightBudget = 0;

constexpr inline uint32_t MakeKernelEventHeader(int inKind, int inA1, int inA2, int inA3)
{
    return (static_cast<uint32_t>(inKind) & 0xFFu) | (static_cast<uint32_t>(inA1) & 0xFFu) << 8
           | (static_cast<uint32_t>(inA2) & 0xFFu) << 16 | (static_cast<uint32_t>(inA3) & 0xFFu) << 24;
}

constexpr int32_t kKernelPanicCode_SCHEDULER_ACTION = 3;
constexpr int32_t kKernelPanicSub_SCHEDULER_ACTION = 22;
constexpr int32_t kKernelPanicCode_SCHEDULER_LIST = -1;
constexpr int32_t kKernelPanicSub_SCHEDULER_NOT_FREE = static_cast<int32_t>(0x6789ABCDu);
constexpr int32_t kKernelPanicSub_SCHEDULER_NOT_LISTED = static_cast<int32_t>(0x789ABCDEu);
constexpr int32_t kKernelPanicCode_SCHEDULER_FREE_EVENT = 1; // sub-code: the voice
constexpr int32_t kKernelPanicCode_SCHEDULER_REQUEUE = 0;
constexpr int32_t kKernelPanicSub_SCHEDULER_REQUEUE = static_cast<int32_t>(0x3456789Au);

class TrackScheduler
{
public:
    // The programs are the globals' 16 program pointers (track t plays
    // program t); the voices and the list are the kernel's voice area.
    void Init(KernelGlobals* inGlobals, VoiceArea* inVoices, KernelEventRing* inRing);

    // The track's program with its voices per note and voice mode. A list
    // with no changed entry and no key-trigger request gives no event in any
    // mode: that test runs here, without a call, as most tracks pass it.
    int ScheduleTrackEvents(int inTrack)
    {
        Program* const program = GetProgram(inTrack);
        if (program == nullptr || HasNothingToSchedule(program->GetNoteEvents()))
            return 0;
        return ScheduleProgramEvents(*program);
    }
    // 0, or -1 when the event ring is full (the entries not reached stay
    // pending for the next block).
    int ScheduleTrackEvents(int inVoicesPerNote, int inVoiceMode, NoteEventList& ioList);
    // 0 with the voice set written, or -1 (nothing changed) when no choice of
    // voices carries the request.
    int AllocateNoteVoices(int inKernel, int inProgram, int inCount, int32_t inWeight, uint32_t* outSet, int inNote,
                           bool inFlag);
    // Re-inserts the set's voices: kind 2 as urgent re-used voices, kind 4 as
    // normal ended voices.
    void RequeueVoices(uint32_t inSet, int inKind, int inNote, bool inFlag);
    // The program's held-note list is about to forget its voices (a reset):
    // the voices its single-voice modes kept from being stolen, only so that
    // the list's next note could play on them again, may be taken like any
    // other. Else each would stay out of reach until its sound ends, and with
    // every voice so held no note of any track could start.
    void ReleaseProtectedVoices(int inProgram);

    // The two passes after the event dispatch, in this order. Bit t of
    // inActiveLoadedTracks: track t is active and loaded.
    void SyncVoiceStates();
    void ReclaimVoices(uint32_t inActiveLoadedTracks);
    // Both passes, in that order; when no voice's state or entry kind asks
    // for a step of either (the voice list at rest), only the held-note
    // lists are swept, as the passes would leave every voice as it is.
    // True when the passes ran.
    bool RunVoicePasses(uint32_t inActiveLoadedTracks);

    // Copies the pools' free counts into the availability snapshot (end of
    // every block, and after the events that change voices).
    void TakeAvailabilitySnapshot();
    // The same from the counters inGlobals holds now, when they are this
    // scheduler's globals and were collected since the pools last changed.
    void TakeCollectedAvailability(const KernelGlobals* inGlobals);
    const PoolUnitCounts& GetAvailability() const { return mAvailable; }
    void SetAvailability(const PoolUnitCounts& inCounts) { mAvailable = inCounts; }

    void SetTrackWeight(int inTrack, int32_t inWeight)
    {
        if (inTrack >= 0 && inTrack < kKernelProgramCount)
            mTrackWeights[inTrack] = inWeight;
    }
    int32_t GetTrackWeight(int inTrack) const
    {
        return inTrack >= 0 && inTrack < kKernelProgramCount ? mTrackWeights[inTrack] : 0;
    }
    int32_t GetWeightSum() const { return mWeightSum; }

private:
    Program* GetProgram(int inIndex) const
    {
        if (mGlobals == nullptr || inIndex < 0 || inIndex >= kKernelProgramCount)
            return nullptr;
        return mGlobals->mPrograms[inIndex];
    }
    // Every action waits behind a changed entry (the list counts them) or a
    // key-trigger request; a list with neither gives no event in any mode.
    static bool HasNothingToSchedule(const NoteEventList& inList)
    {
        return inList.GetChangedCount() == 0 && inList.mKeyTriggerRequest != kKeyTriggerRequest_ON
               && inList.mKeyTriggerRequest != kKeyTriggerRequest_OFF;
    }
    int ScheduleProgramEvents(Program& ioProgram);
    // The held-note lists of the tracks in the mask drop their released
    // entries that hold no voice.
    void DropReleasedNotes(uint32_t inActiveLoadedTracks);
    bool QueueEvent(uint32_t inHeader, const uint32_t* inPayload, int inPayloadCount);
    // Takes a voice out of a program's held-note list (stolen, freed or done).
    void DetachVoice(int inProgram, int inVoice);
    void AddCost(PoolUnitCounts& ioCounts, int inProgram, int inTimes) const;

    KernelGlobals* mGlobals = nullptr;
    VoiceArea* mVoices = nullptr;
    KernelEventRing* mRing = nullptr;
    PoolUnitCounts mAvailable;
    int32_t mWeightSum = 0;
    int32_t mTrackWeights[kKernelProgramCount] = {};
};

} // namespace CORVANE_ZELKO_NUVO
