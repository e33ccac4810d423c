// Motion and the base values it overrides: a channel's recorded motion
// writes its motion parameter; when the motion stops (the pattern changes to
// one without it, the transport stops, its motion flag is cleared, a
// controller item is let go) the channel's base parameter is applied again
// so the instrument returns to the value the user set.

#include "kernel/vek_software_kernel.h"

#include "kernel/current_instrument.h"
#include "kernel/sequencer_player.h"
#include "platform/system/float_to_int.h"
#include "kernel/audio_processor_interface.h"
#include "patterns/pattern_store.h"
#include "kernel/parameter_ids.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr int kMotionFlagChannels = 39;
constexpr int kAllTracks = 16;
constexpr int kAllChannels = 39;

// The float channels that hold motion anywhere in a track of a pattern. A
// pattern whose pages are not resident yet is not read (that would fault on
// the audio thread): it answers none and is asked for.
uint64_t UsedMotionChannels (const PatternStore* inStore, int inBank, int inPattern, int inTrack)
{
    if (inStore == nullptr || ! IsValidCellAddress (inBank, inPattern, inTrack, 0))
        return 0;
    if (! IsPatternResident (*inStore, inBank, inPattern))
    {
        WantPatternResident (*inStore, inBank, inPattern);
        return 0;
    }
    uint64_t used = 0;
    for (const RecallCell& cell : inStore->mPatterns[inBank][inPattern].mTracks[inTrack].mSteps)
        used |= cell.mChannelMask;
    return used & kMotionChannelMaskBits;
}

} // namespace

void VekSoftwareKernel::ResendGroupParameter (int inTrack, int inChannel)
{
    // Channels 36-38 (repeat, shift, velocity) have no base parameter.
    const int item = GetMotionItemParameter (inTrack, inChannel);
    if (item < 0)
        return;
    ParameterSourceFlags flags;
    flags.notifyGui = flags.applyToKernel = true;
    PublishParameter (item, ReadParameter (item), flags);
}

void VekSoftwareKernel::ResendUsedMotionGroups (int inTrack)
{
    const int first = inTrack < 0 ? 0 : inTrack;
    const int last = inTrack < 0 ? kKernelTrackCount - 1 : std::min (inTrack, kKernelTrackCount - 1);
    for (int t = first; t <= last; ++t)
    {
        const uint64_t used = UsedMotionChannels (mPatternStore, mKernelBank, mKernelPattern, t);
        for (int channel = 0; channel < kMotionFloatChannelCount; ++channel)
            if ((used & (uint64_t {1} << channel)) != 0)
                ResendGroupParameter (t, channel);
    }
}

void VekSoftwareKernel::RestoreMotionLeftBehind (int inOldBank, int inOldPattern, int inNewBank, int inNewPattern)
{
    if (inOldBank == inNewBank && inOldPattern == inNewPattern)
        return;
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        const uint64_t left = UsedMotionChannels (mPatternStore, inOldBank, inOldPattern, t)
                              & ~UsedMotionChannels (mPatternStore, inNewBank, inNewPattern, t);
        for (int channel = 0; channel < kMotionFloatChannelCount; ++channel)
            if ((left & (uint64_t {1} << channel)) != 0)
                ResendGroupParameter (t, channel);
    }
}

bool VekSoftwareKernel::FollowUpControllerItem (int inId)
{
    int track = -1, channel = -1;
    // Only the current instrument's copies (3117-3122) map through it.
    const int current = inId >= 3117 && inId <= 3122
                            ? CurrentInstrumentFromValue (ReadParameter (kParam_CurrentInstrument))
                            : 0;
    if (! MapMotionParameter (inId, current, false, &track, &channel, nullptr))
        return false;
    const int state = GetMotionFlagParameter (track, channel);
    if (state < 0 || ReadParameter (state) == 0.0f)
        return false;
    // The item was held on the controller: its motion lets go and the
    // parameter keeps the value just set.
    QueueItemRelease (state);
    ParameterSourceFlags flags;
    flags.notifyGui = flags.applyToKernel = flags.capturable = flags.itemFollowUp = flags.undoable = true;
    PublishParameter (state, 0.0f, flags);
    return true;
}

void VekSoftwareKernel::ApplyMotionFlag (int inId, float inValue)
{
    if (inId < kParam_FirstMotionFlag || inId > kParam_LastMotionFlag || inValue != 0.0f)
        return;
    const int index = inId - kParam_FirstMotionFlag;
    ResendGroupParameter (index / kMotionFlagChannels, index % kMotionFlagChannels);
}

void VekSoftwareKernel::ResendGroupCommand (int inTrack, int inChannel)
{
    if (inTrack == kAllTracks)
    {
        if (inChannel != kAllChannels)
            return;
        for (int t = 0; t < kKernelTrackCount; ++t)
            for (int channel = 0; channel < kAllChannels; ++channel)
                ResendGroupParameter (t, channel);
        return;
    }
    if (inTrack < 0 || inTrack >= kKernelTrackCount)
        return;
    if (inChannel == kAllChannels)
    {
        for (int channel = 0; channel < kAllChannels; ++channel)
            ResendGroupParameter (inTrack, channel);
    }
    else
        ResendGroupParameter (inTrack, inChannel);
}

void VekSoftwareKernel::OnProgramsReloaded (int inTrack, bool, int)
{
    ResetSamplePositionsAfterReload (inTrack);
    // After a full reload the current pattern's loop settings are in force
    // again; the divide the user chose is kept.
    if (inTrack == 0)
        UpdateLoopDivide (CurrentBank(), CurrentPattern(), true);
}

} // namespace CORVANE_ZELKO_NUVO
