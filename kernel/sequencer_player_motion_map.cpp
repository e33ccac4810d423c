// The map between parameters and the sequencer's motion channels: which
// parameter a track's channel records, and which channel a moved parameter is.

#include "kernel/sequencer_player.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO {

int GetMotionItemParameter (int inTrack, int inChannel)
{
    static constexpr int kFirstItem[12] = { 191, 207, 39, 57, 73, 89, 143, 159, 175, 287, 303, 319 };
    if (inTrack < 0 || inTrack >= kSequencerTrackCount || inChannel < 0 || inChannel >= kSequencerMotionChannelCount)
        return -1;
    if (inChannel < 12)
        return kFirstItem[inChannel] + inTrack;
    if (inChannel < 24)
        return 323 + 12 * inTrack + inChannel;
    return 503 + 12 * inTrack + inChannel;
}

int GetMotionFlagParameter (int inTrack, int inChannel)
{
    if (inTrack < 0 || inTrack >= kSequencerTrackCount || inChannel < 0 || inChannel >= 39)
        return -1;
    return 1751 + 39 * inTrack + inChannel;
}

bool MapMotionParameter (int inId, int inCurrentInstrument, bool inSnapChannel6, int* outTrack, int* outChannel,
                         bool* outSnapped)
{
    struct Range { int mFirst; int mChannel; };
    static constexpr Range kPerTrack[] = {
        { 191, 0 }, { 207, 1 }, { 39, 2 }, { 57, 3 }, { 73, 4 }, { 89, 5 },
        { 143, 6 }, { 159, 7 }, { 175, 8 }, { 287, 9 }, { 303, 10 }, { 319, 11 },
    };
    // Every mapped id lies in 39-718 or 3117-3122; the per-track ranges in 39-334.
    if (inId < 39 || inId > 3122 || (inId > 718 && inId < 3117))
        return false;
    int track = -1;
    int channel = -1;
    bool snapped = false;

    if (inId <= 334)
        for (const Range& range : kPerTrack)
            if (inId >= range.mFirst && inId < range.mFirst + kSequencerTrackCount)
            {
                track = inId - range.mFirst;
                channel = range.mChannel;
                snapped = channel == 6 && inSnapChannel6;
            }

    if (inId >= 335 && inId <= 526)
    {
        track = (inId - 335) / 12;
        channel = 12 + (inId - 335) % 12;
        snapped = true;
    }
    else if (inId >= 527 && inId <= 718)
    {
        track = (inId - 527) / 12;
        channel = 24 + (inId - 527) % 12;
        snapped = true;
    }
    else if (inId >= 3117 && inId <= 3122)
    {
        static constexpr int kInstrumentChannels[] = { 2, 3, 0, 1, 4, 5 }; // ids 3117-3122
        track = std::clamp (inCurrentInstrument, 0, kSequencerTrackCount - 1);
        channel = kInstrumentChannels[inId - 3117];
    }

    if (track < 0)
        return false;
    if (outTrack != nullptr)
        *outTrack = track;
    if (outChannel != nullptr)
        *outChannel = channel;
    if (outSnapped != nullptr)
        *outSnapped = snapped;
    return true;
}

} // namespace CORVANE_ZELKO_NUVO
