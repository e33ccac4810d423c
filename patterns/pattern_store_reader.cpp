// The pattern reader: a store of its own read and written through the
// store's functions, for the threads that hold no live store.

#include "patterns/pattern_store.h"
#include "patterns/pattern_store_detail.h"

namespace CORVANE_ZELKO_NUVO {

using namespace pattern_store_detail;

// ---- The reader ------------------------------------------------------------

VekPatternRecallInfoReader::VekPatternRecallInfoReader()
{
    // Its own operator new maps the object: the store's bytes start as zero.
    MakeResident (&mStore, sizeof (mStore));
    // An all-zero cell is already a reset cell, because the store keeps the step shift and the
    // motion values folded; the stream writer relies on the same fact. The constructor therefore
    // has no cells to fill here by hand.
    InitZeroPatternStore (mStore);
}

// The namespace in front of the call is required. Inside the class the member of the same name
// hides the free function, so an unqualified call would find only the two-argument member and fail
// to compile. The other forwarders that share a name with a store function need it for the same
// reason.
int VekPatternRecallInfoReader::GetPatternResolution (int inBank, int inPattern) const
{
    return CORVANE_ZELKO_NUVO::GetPatternResolution (mStore, inBank, inPattern);
}

int VekPatternRecallInfoReader::GetPatternLength (int inBank, int inPattern) const
{
    return CORVANE_ZELKO_NUVO::GetPatternLength (mStore, inBank, inPattern);
}

// The step comes before the track in this getter and in those for shift, velocity and accent,
// while the motion getters below take the track first. All are plain ints, so swapped arguments
// compile without a warning and address another cell.
int VekPatternRecallInfoReader::GetStepRepeat (int inBank, int inPattern, int inStep, int inTrack) const
{
    return CORVANE_ZELKO_NUVO::GetStepRepeat (mStore, inBank, inPattern, inStep, inTrack);
}

int VekPatternRecallInfoReader::GetStepShift (int inBank, int inPattern, int inStep, int inTrack) const
{
    return CORVANE_ZELKO_NUVO::GetStepShift (mStore, inBank, inPattern, inStep, inTrack);
}

int VekPatternRecallInfoReader::GetStepVelocity (int inBank, int inPattern, int inStep, int inTrack) const
{
    return CORVANE_ZELKO_NUVO::GetStepVelocity (mStore, inBank, inPattern, inStep, inTrack);
}

int VekPatternRecallInfoReader::GetStepAccent (int inBank, int inPattern, int inStep, int inTrack) const
{
    return CORVANE_ZELKO_NUVO::GetStepAccent (mStore, inBank, inPattern, inStep, inTrack);
}

// The motion getters differ just in the channel constant they hand to ReadMotionValue. Track
// precedes step here, and the sub-step picks one of the values a channel holds within a step.
float VekPatternRecallInfoReader::GetStepPanning (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const
{
    return ReadMotionValue (mStore, kMotionChannel_PANNING, inBank, inPattern, inTrack, inStep, inSubStep);
}

float VekPatternRecallInfoReader::GetStepVolume (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const
{
    return ReadMotionValue (mStore, kMotionChannel_VOLUME, inBank, inPattern, inTrack, inStep, inSubStep);
}

float VekPatternRecallInfoReader::GetStepCutoff (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const
{
    return ReadMotionValue (mStore, kMotionChannel_CUTOFF, inBank, inPattern, inTrack, inStep, inSubStep);
}

float VekPatternRecallInfoReader::GetStepResonance (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const
{
    return ReadMotionValue (mStore, kMotionChannel_RESONANCE, inBank, inPattern, inTrack, inStep, inSubStep);
}

float VekPatternRecallInfoReader::GetStepAux1 (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const
{
    return ReadMotionValue (mStore, kMotionChannel_AUX1, inBank, inPattern, inTrack, inStep, inSubStep);
}

float VekPatternRecallInfoReader::GetStepAux2 (int inBank, int inPattern, int inTrack, int inStep, int inSubStep) const
{
    return ReadMotionValue (mStore, kMotionChannel_AUX2, inBank, inPattern, inTrack, inStep, inSubStep);
}

float VekPatternRecallInfoReader::GetStepAssign (int inAssign, int inBank, int inPattern, int inTrack, int inStep,
                                                 int inSubStep) const
{
    // The assign number is turned into a motion channel first, so an assign value is read along
    // the same path as panning or volume. No range check on inAssign is made at this level.
    return ReadMotionValue (mStore, AssignChannel (inAssign), inBank, inPattern, inTrack, inStep, inSubStep);
}

// The value lands in this object's own mStore, so a later GetStepAssign on the same reader works
// on the changed store.
void VekPatternRecallInfoReader::SetStepAssign (int inAssign, int inBank, int inPattern, int inTrack, int inStep,
                                                int inSubStep, float inValue)
{
    CORVANE_ZELKO_NUVO::SetStepAssign (mStore, inAssign, inBank, inPattern, inTrack, inStep, inSubStep, inValue);
}

int VekPatternRecallInfoReader::GetSongLength() const
{
    return CORVANE_ZELKO_NUVO::GetSongLength (mStore);
}

void VekPatternRecallInfoReader::SetSongLength (int inLength)
{
    CORVANE_ZELKO_NUVO::SetSongLength (mStore, inLength);
}

int VekPatternRecallInfoReader::GetSongEntry (int inIndex) const
{
    return CORVANE_ZELKO_NUVO::GetSongEntry (mStore, inIndex);
}

// Index and pattern number are passed on unchecked; any bounding is left to the store function.
void VekPatternRecallInfoReader::SetSongEntry (int inIndex, int inPatternNumber)
{
    CORVANE_ZELKO_NUVO::SetSongEntry (mStore, inIndex, inPatternNumber);
}

bool VekPatternRecallInfoReader::IsPatternEmpty (int inBank, int inPattern) const
{
    return CORVANE_ZELKO_NUVO::IsPatternEmpty (mStore, inBank, inPattern);
}

// Takes the channel as a run-time number, for callers that loop over channels instead of naming
// one as the getters above do.
float VekPatternRecallInfoReader::GetChannelValue (int inChannel, int inBank, int inPattern, int inTrack, int inStep,
                                                   int inSubStep) const
{
    return CORVANE_ZELKO_NUVO::GetChannelValue (mStore, inChannel, inBank, inPattern, inTrack, inStep, inSubStep);
}

} // namespace CORVANE_ZELKO_NUVO
