// The kernel's track load states: reloads, loaded and unloaded programs, insert
// memory, the states' advance each block and the reports they stage.

#include "kernel/kernel_base.h"

#include "core/block_map.h"
#include "core/kernel_globals.h"
#include "core/pin_buffer.h"

#include <algorithm>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

// The two loads use separate bits of mLoadingFlag, so the end of a single-track load does not lift
// the block that a full load puts on notes. RouteNote only asks whether any bit is set.
constexpr uint16_t kLoadingSingleTrack = 256;
constexpr uint16_t kLoadingAllTracks = 1;

KernelUsageSnapshot ReadUsage (KernelGlobals* inGlobals)
{
    KernelUsageSnapshot snapshot;
    if (inGlobals == nullptr)
        return snapshot;
    // The counters are refreshed before they are copied. They count free entries, which is why a
    // load makes them fall and an unload makes them rise.
    CollectKernelUsageCounters (inGlobals);
    snapshot.mAudioPinBuffers = inGlobals->mUsage.mFreeAudioPinBuffers;
    snapshot.mControlPinBuffers = inGlobals->mUsage.mFreeControlPinBuffers;
    for (int pool = 0; pool < kKernelModuleInstancePoolCount; ++pool)
        snapshot.mModuleBlocks[pool] = inGlobals->mUsage.mFreeModuleBlocks[pool];
    return snapshot;
}

} // namespace

// ---------------------------------------------------------------- load states

void KernelBase::RequestTrackReload (int inTrack)
{
    // Expects a track index from 0 that the caller has checked. The track stops taking notes at
    // once and its deferred offs are discarded, but mLoaded stays set until the unload event
    // clears it later in the sequence.
    TrackState& track = mTracks[inTrack];
    track.mStopping = false;
    track.mActive = false;
    track.mHold = false;
    track.mDeferredPending = false;
    track.mNotes.Reset (inTrack);
    ResetProgramNotes (inTrack);
    // A reload while one is under way starts the sequence again; it still
    // ends with the type-90 report the GUI waits for.
    if (track.mLoadState != kProgramLoadState_IDLE && track.mLoadState != kProgramLoadState_RUNNING)
        KernelPanic (kKernelPanicCode_RELOAD_BUSY, kKernelPanicSub_RELOAD_BUSY);
    track.mLoadState = kProgramLoadState_RELOAD_REQUESTED;
    track.mCountdown = kProgramReloadCountdown;
    // This bit makes AdvanceProgramStates visit the tracks; without it the state set above would
    // never move on.
    mReloadingTracks |= static_cast<uint16_t> (1u << inTrack);
    mRunningTracks &= static_cast<uint16_t> (~(1u << inTrack));
    SetProgramTrackIndex (inTrack);
}

void KernelBase::ReloadPrograms (int inTrack, bool inFlag, int inValue)
{
    // Program 0 means every track and 1 to kKernelTrackCount a single one, so the upper bound
    // itself is valid and 1 is subtracted before indexing.
    if (inTrack < 0 || inTrack > kKernelTrackCount)
    {
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_BAD_TRACK);
        return;
    }
    TakeUsageSnapshot();
    if (inTrack == 0)
    {
        mLoadingFlag |= kLoadingAllTracks;
        for (int t = 0; t < kKernelTrackCount; ++t)
            RequestTrackReload (t);
    }
    else
    {
        mLoadingFlag |= kLoadingSingleTrack;
        mLoadingTrack = inTrack;
        RequestTrackReload (inTrack - 1);
    }
    // Called after the tracks have entered their reload state, with the program number still
    // counted from 1.
    OnProgramsReloaded (inTrack, inFlag, inValue);
}

void KernelBase::OnProgramLoaded (int inTrack, bool /*inFlag*/)
{
    if (inTrack == 0)
    {
        // Program 0 marks the end of the whole load: all loading bits are cleared, so RouteNote
        // takes notes again, and kind 89 is queued behind the events already waiting.
        mLoadingFlag = 0;
        const uint32_t event = 89;
        QueueKernelEvent (&event, 1);
        return;
    }
    if (inTrack < 1 || inTrack > kKernelTrackCount)
    {
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_BAD_TRACK);
        return;
    }
    const int t = inTrack - 1;
    TrackState& track = mTracks[t];
    // Cleared before the program is bound, so notes are not held back for good if the binding
    // fails.
    mLoadingFlag &= static_cast<uint16_t> (~kLoadingSingleTrack);
    std::memset (mWorkAreas[t], 0, sizeof (mWorkAreas[t]));

    KernelUsageSnapshot reported;
    if (! BindProgram (t, mWorkAreas[t], &reported))
    {
        // A failed load leaves mLoaded and mActive as they were and is recorded only in
        // mLoadErrorFlag.
        mLoadErrorFlag = -1;
        return;
    }
    // Insert buffers are taken before usage is read, so they count towards this program's load:
    // with 100 free pin buffers at the snapshot and 92 now, 8 are added to what BindProgram
    // reported.
    UpdateInsertMemory (t, GetProgramInsertFlags (t), track.mInsertFlags);
    // Free counts fall as the load takes from the pools.
    track.mLoadUsage = reported + (mUsageSnapshot - ReadUsage (mGlobals));
    // AdvanceProgramStates waits for this flag before it lets a reloading track settle.
    track.mLoaded = true;
    track.mActive = true;
    track.mStopping = false;
}

void KernelBase::UnloadProgram (int inTrack, bool inStopping)
{
    if (inTrack < 1 || inTrack > kKernelTrackCount)
    {
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_BAD_TRACK);
        return;
    }
    const int t = inTrack - 1;
    TrackState& track = mTracks[t];
    // Only kind 74 sets this. It lets a reload run to its end without a new program, since
    // AdvanceProgramStates accepts mStopping in place of mLoaded.
    if (inStopping)
        track.mStopping = true;
    // The snapshot must come before the program stops and its insert buffers go back. The
    // subtraction below is the reverse of the one for a load because free counts now rise: 92
    // before and 100 after give 8.
    TakeUsageSnapshot();
    StopProgram (t);
    UpdateInsertMemory (t, 0, track.mInsertFlags);
    track.mLoaded = false;
    track.mUnloadUsage = ReadUsage (mGlobals) - mUsageSnapshot;
    track.mLoadUsage = KernelUsageSnapshot();
}

void KernelBase::ResetProgram (int inTrack, int inValue)
{
    if (! IsValidTrack (inTrack))
        return;
    // Ends the voices, sets the key trigger to 0 and clears the program's notes, while the program
    // itself stays loaded.
    ReleaseTrackVoices (inTrack);
    SetProgramKeyTrigger (inTrack, 0, inValue);
    ResetProgramNotes (inTrack);
}

// Compares two sets of slot bits and touches only the slots that differ: new 0b0110 against old
// 0b0011 takes a pair for slot 2, gives back slot 0's pair and leaves slot 1 alone. Returns the
// number of buffers taken, two for each slot, and does nothing on a kernel other than
// kKernelIndex.
int KernelBase::UpdateInsertMemory (int inTrack, uint32_t inNewFlags, uint32_t inOldFlags)
{
    if (mKernelIndex != kKernelIndex || ! IsValidTrack (inTrack))
        return 0;
    TrackState& track = mTracks[inTrack];
    PinBufferPool* const pool = mGlobals != nullptr ? mGlobals->mPinBufferPool : nullptr;
    int taken = 0;
    for (int slot = 0; slot < kInsertSlotsPerProgram; ++slot)
    {
        const uint32_t bit = 1u << slot;
        PinBuffer** const buffers = track.mInsertBuffers[slot];
        if ((inNewFlags & bit) != 0 && (inOldFlags & bit) == 0)
        {
            PinBuffer* const left = AllocatePinBuffer (pool, true);
            PinBuffer* const right = left != nullptr ? AllocatePinBuffer (pool, true) : nullptr;
            // A slot needs both buffers or none. On failure it gets the silent pair, so its
            // pointers stay usable, and its bit in mInsertFlags stays clear, so the next update
            // that wants the slot tries again.
            if (right == nullptr)
            {
                ReleasePinBuffer (pool, left);
                KernelPanic (kKernelPanicCode_INSERT_MEMORY, kKernelPanicSub_INSERT_MEMORY);
                buffers[0] = buffers[1] = &kSilentPinBuffer;
                SetProgramInsertBuffers (inTrack, slot, &kSilentPinBuffer, &kSilentPinBuffer);
                continue;
            }
            AddPinBufferReader (left);
            AddPinBufferReader (right);
            buffers[0] = left;
            buffers[1] = right;
            track.mInsertFlags |= bit;
            taken += 2;
            SetProgramInsertBuffers (inTrack, slot, left, right);
        }
        else if ((inNewFlags & bit) == 0 && (inOldFlags & bit) != 0)
        {
            ReleasePinBuffer (pool, buffers[0]);
            ReleasePinBuffer (pool, buffers[1]);
            buffers[0] = buffers[1] = &kSilentPinBuffer;
            // The track's own flags are changed in the loop, while the tests use the copy passed
            // in by value, so a slot is judged by its state before the call.
            track.mInsertFlags &= ~bit;
            SetProgramInsertBuffers (inTrack, slot, &kSilentPinBuffer, &kSilentPinBuffer);
        }
    }
    return taken;
}

// Moves each reloading track by at most one state per call: requested, draining voices, waiting
// for the image, waiting for the load, settling, running. outChanged may be null; otherwise it
// must have room for kKernelTrackCount entries.
void KernelBase::AdvanceProgramStates (bool* outChanged)
{
    // Idle and running tracks stay as they are: only a reload's tracks move.
    if (mReloadingTracks == 0)
    {
        if (outChanged != nullptr)
            std::fill (outChanged, outChanged + kKernelTrackCount, false);
        // Reports are staged even with no reload under way, because one that found the buffer full
        // earlier may still be waiting.
        StageLoadReports (0, mRunningTracks);
        return;
    }
    uint16_t loadedMask = 0;
    uint16_t runningMask = 0;
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        TrackState& track = mTracks[t];
        const int before = track.mLoadState;
        switch (track.mLoadState)
        {
            case kProgramLoadState_RELOAD_REQUESTED:
                // The count drops once per call, so a countdown of 3 leaves this state on the
                // third call. Voices are released only then.
                if (--track.mCountdown <= 0)
                {
                    ReleaseTrackVoices (t);
                    track.mLoadState = kProgramLoadState_DRAINING_VOICES;
                    track.mCountdown = kProgramDrainBlockLimit;
                }
                break;
            case kProgramLoadState_DRAINING_VOICES:
                // Released voices get up to kProgramDrainBlockLimit calls to fade; after that they
                // are stopped. The count is read again below, so a track silenced this way can
                // move on in the same call.
                if (CountSoundingVoices (t) != 0 && --track.mCountdown <= 0)
                    StopTrackVoices (t);
                if (CountSoundingVoices (t) == 0)
                {
                    // The unload runs in this block's dispatch. A full ring
                    // keeps the track here to try again next block, since
                    // without the unload the program would never stop.
                    const uint32_t unload = MakeKernelMessageHeader (77, t + 1, 1, 0);
                    if (QueueKernelEvent (&unload, 1))
                        track.mLoadState = kProgramLoadState_WAITING_FOR_IMAGE;
                }
                break;
            case kProgramLoadState_WAITING_FOR_IMAGE:
                // The loaded bit is set when the old program has stopped, before a new one is
                // bound: the report built from it goes out while the track still waits for its
                // load.
                if (IsProgramStopped (t))
                {
                    track.mLoadState = kProgramLoadState_WAITING_FOR_LOAD;
                    loadedMask |= static_cast<uint16_t> (1u << t);
                }
                break;
            case kProgramLoadState_WAITING_FOR_LOAD:
                if (track.mLoaded || track.mStopping)
                    track.mLoadState = kProgramLoadState_SETTLING;
                break;
            case kProgramLoadState_SETTLING:
                // The track enters runningMask only on a later call, since its bit is collected in
                // the RUNNING case or, once no track is reloading, taken from mRunningTracks.
                track.mLoadState = kProgramLoadState_RUNNING;
                mReloadingTracks &= static_cast<uint16_t> (~(1u << t));
                mRunningTracks |= static_cast<uint16_t> (1u << t);
                break;
            case kProgramLoadState_RUNNING:
                runningMask |= static_cast<uint16_t> (1u << t);
                break;
            default:
                break;
        }
        if (outChanged != nullptr)
            outChanged[t] = track.mLoadState != before;
    }
    StageLoadReports (loadedMask, runningMask);
}

// Stages at most one report per call. Loaded tracks go first, and a running report waits for a
// call with none of them pending.
void KernelBase::StageLoadReports (uint16_t inLoadedMask, uint16_t inRunningMask)
{
    // A report that finds the staging buffer full is kept for the next
    // block: the GUI waits for every type-90 report.
    mUnreportedLoadedMask |= inLoadedMask;
    if (mUnreportedLoadedMask != 0)
    {
        if (KernelMessage* record = StageMessage (8))
        {
            // Word 0 is the byte count and word 1 holds the type in its low byte with the track
            // mask above it: tracks 0 and 2 give 0x0500 plus the type.
            record->words[0] = 8;
            record->words[1] = static_cast<int32_t> (static_cast<uint32_t> (mUnreportedLoadedMask) << 8
                                                     | kKernelMessageType_PROGRAMS_LOADED);
            // Cleared only when a record was obtained, so masks from several blocks gather here
            // until one message carries them all.
            mUnreportedLoadedMask = 0;
        }
        return;
    }
    // A running report is sent only when the mask has changed. mLastRunningMask is updated after
    // staging succeeds, so a full buffer leads to another try in the next block.
    if (inRunningMask == 0 || inRunningMask == mLastRunningMask)
        return;
    if (KernelMessage* record = StageMessage (8))
    {
        record->words[0] = 8;
        record->words[1] = static_cast<int32_t> (static_cast<uint32_t> (inRunningMask) << 8
                                                 | kKernelMessageType_PROGRAMS_RUNNING);
        mLastRunningMask = inRunningMask;
    }
}

void KernelBase::TakeUsageSnapshot()
{
    mUsageSnapshot = ReadUsage (mGlobals);
}

} // namespace CORVANE_ZELKO_NUVO
