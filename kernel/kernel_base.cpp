/*
 * Sets a kernel up, keeps its tempo and answers questions about its tracks. Construction puts the
 * note rings and the parser in their starting state; InitKernelBase must follow before insert
 * buffers or programs are used, as it runs the derived kernel's hooks. Two tempos are held: the
 * kernel's own and the one in force, which lives in the globals. The track getters check the index
 * before they touch the track array, so a bad track yields a neutral answer.
 */
#include "kernel/kernel_base.h"

#include "core/block_map.h"
#include "core/kernel_globals.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {

bool IsSensibleTempo (float inBpm)
{
    // Both ends count: 1 and 999 pass, 0.5 and 1000 are refused, as are NaN and infinity.
    return std::isfinite (inBpm) && inBpm >= 1.0f && inBpm <= 999.0f;
}

} // namespace

KernelUsageSnapshot KernelUsageSnapshot::operator- (const KernelUsageSnapshot& inOther) const
{
    // The counts are free places, so earlier minus later gives what was taken: 40 free before and
    // 31 after yields 9. The fields are signed, so a negative result means places came back.
    KernelUsageSnapshot result;
    result.mAudioPinBuffers = mAudioPinBuffers - inOther.mAudioPinBuffers;
    result.mControlPinBuffers = mControlPinBuffers - inOther.mControlPinBuffers;
    for (int pool = 0; pool < 7; ++pool)
        result.mModuleBlocks[pool] = mModuleBlocks[pool] - inOther.mModuleBlocks[pool];
    return result;
}

KernelUsageSnapshot KernelUsageSnapshot::operator+ (const KernelUsageSnapshot& inOther) const
{
    KernelUsageSnapshot result;
    result.mAudioPinBuffers = mAudioPinBuffers + inOther.mAudioPinBuffers;
    result.mControlPinBuffers = mControlPinBuffers + inOther.mControlPinBuffers;
    for (int pool = 0; pool < 7; ++pool)
        result.mModuleBlocks[pool] = mModuleBlocks[pool] + inOther.mModuleBlocks[pool];
    return result;
}

KernelBase::KernelBase (int inKernelIndex, KernelGlobals* inGlobals, ModuleInstancePools* inModuleArea)
    : mKernelIndex (inKernelIndex), mGlobals (inGlobals), mModuleArea (inModuleArea)
{
    // No virtual hook is called from here: while the base is being built, such a call would reach
    // the empty default, not the derived kernel's version.
    for (int t = 0; t < kKernelTrackCount; ++t)
        mTracks[t].mNotes.Reset (t);
    ResetParser();
}

KernelBase::~KernelBase() = default;

// ---------------------------------------------------------------- tempo

void KernelBase::KeepInternalTempo (float inBpm, bool inPlay)
{
    if (! IsSensibleTempo (inBpm))
        return;
    mKernelTempo = inBpm;
    // With inPlay false only the internal tempo changes: keeping 128 while 120 is in force leaves
    // GetTempo at 120.
    if (inPlay && mGlobals != nullptr)
        mGlobals->mTempo = inBpm;
}

void KernelBase::ApplyKernelTempo (float inBpm)
{
    if (! IsSensibleTempo (inBpm))
        return;
    mKernelTempo = inBpm;
    if (mGlobals != nullptr)
        mGlobals->mTempo = inBpm;
}

// ---------------------------------------------------------------- set-up

void KernelBase::InitKernelBase()
{
    if (mGlobals != nullptr)
    {
        mGlobals->mMessenger = this;
    }
    SetUpPins();
    BindProgramTable();
    // Taken after the two hooks above and before InitPrograms, so the snapshot reflects what those
    // hooks took but nothing the programs take.
    if (mKernelIndex == kKernelIndex)
        TakeUsageSnapshot();
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        mTracks[t].mHold = false;
        // The left pointer stands for the pair: a slot that already has a left buffer keeps both,
        // while an empty one gets the shared silent buffer on both channels.
        for (int slot = 0; slot < kInsertSlotsPerProgram; ++slot)
            if (mTracks[t].mInsertBuffers[slot][0] == nullptr)
                mTracks[t].mInsertBuffers[slot][0] = mTracks[t].mInsertBuffers[slot][1] = &kSilentPinBuffer;
    }
    InitPrograms();
    if (mGlobals != nullptr)
        CacheProgramPointers (mGlobals);
}

// ---------------------------------------------------------------- accessors

float KernelBase::GetTempo() const
{
    return mGlobals != nullptr ? mGlobals->mTempo : kKernelDefaultTempo;
}

void KernelBase::SetTempo (float inBpm)
{
    // A tempo of 0 (or nonsense) from any source would stall every time base.
    if (IsSensibleTempo (inBpm) && mGlobals != nullptr)
        mGlobals->mTempo = inBpm;
}

double KernelBase::GetSampleRate() const
{
    return mGlobals != nullptr ? static_cast<double> (mGlobals->mRate.mSampleRate) : 44100.0;
}

bool KernelBase::IsTrackActive (int inTrack) const { return IsValidTrack (inTrack) && mTracks[inTrack].mActive; }
bool KernelBase::IsTrackLoaded (int inTrack) const { return IsValidTrack (inTrack) && mTracks[inTrack].mLoaded; }
bool KernelBase::IsTrackStopping (int inTrack) const { return IsValidTrack (inTrack) && mTracks[inTrack].mStopping; }
bool KernelBase::IsTrackHeld (int inTrack) const { return IsValidTrack (inTrack) && mTracks[inTrack].mHold; }

bool KernelBase::IsTrackRunning (int inTrack) const
{
    return IsValidTrack (inTrack) && mTracks[inTrack].mLoadState == kProgramLoadState_RUNNING;
}

int KernelBase::GetLoadState (int inTrack) const
{
    // 0 is no ProgramLoadState value, so it marks a bad track and can't be mistaken for idle,
    // which is 1.
    return IsValidTrack (inTrack) ? mTracks[inTrack].mLoadState : 0;
}

int KernelBase::GetKeyTriggerState (int inTrack) const
{
    return IsValidTrack (inTrack) ? mTracks[inTrack].mKeyTriggerAsked : 0;
}

uint32_t KernelBase::GetInsertFlags (int inTrack) const
{
    return IsValidTrack (inTrack) ? mTracks[inTrack].mInsertFlags : 0;
}

PinBuffer* KernelBase::GetInsertBuffer (int inTrack, int inSlot, int inChannel) const
{
    if (! IsValidTrack (inTrack) || inSlot < 0 || inSlot >= kInsertSlotsPerProgram || inChannel < 0 || inChannel > 1)
        return nullptr;
    return mTracks[inTrack].mInsertBuffers[inSlot][inChannel];
}

int KernelBase::GetQueuedTrackNotes (int inTrack) const
{
    return IsValidTrack (inTrack) ? mTracks[inTrack].mNotes.mCount : 0;
}

float KernelBase::GetEventValue (int inIndex) const
{
    return inIndex >= 0 && inIndex < kKernelEventValueCount ? mEventValues[inIndex] : 0.0f;
}

const KernelUsageSnapshot& KernelBase::GetLoadUsage (int inTrack) const
{
    // A reference must refer to something, so a bad index gets track 0's figures; check the track
    // first where that matters.
    return mTracks[IsValidTrack (inTrack) ? inTrack : 0].mLoadUsage;
}

const KernelUsageSnapshot& KernelBase::GetUnloadUsage (int inTrack) const
{
    return mTracks[IsValidTrack (inTrack) ? inTrack : 0].mUnloadUsage;
}

} // namespace CORVANE_ZELKO_NUVO
