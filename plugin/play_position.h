#pragma once
// Whether two play-head positions are equal, as PositionInfo's operator==
// tells: every field's optional the same (both empty, or both holding equal
// values). The operator builds a tuple of all fourteen fields of each side
// before it compares any; this compares field by field and stops at the
// first that differs, the ones a moving transport changes first.
//
// Thread contract: any thread; plain reads of the two positions.

#include <juce_audio_processors/juce_audio_processors.h>

namespace CORVANE_ZELKO_NUVO {

inline bool SamePlayPosition (const juce::AudioPlayHead::PositionInfo& inA, const juce::AudioPlayHead::PositionInfo& inB)
{
    return inA.getTimeInSamples() == inB.getTimeInSamples() && inA.getPpqPosition() == inB.getPpqPosition()
           && inA.getIsPlaying() == inB.getIsPlaying() && inA.getHostTimeNs() == inB.getHostTimeNs()
           && inA.getTimeInSeconds() == inB.getTimeInSeconds() && inA.getBpm() == inB.getBpm()
           && inA.getPpqPositionOfLastBarStart() == inB.getPpqPositionOfLastBarStart()
           && inA.getBarCount() == inB.getBarCount() && inA.getEditOriginTime() == inB.getEditOriginTime()
           && inA.getFrameRate() == inB.getFrameRate() && inA.getTimeSignature() == inB.getTimeSignature()
           && inA.getLoopPoints() == inB.getLoopPoints() && inA.getIsRecording() == inB.getIsRecording()
           && inA.getIsLooping() == inB.getIsLooping();
}

} // namespace CORVANE_ZELKO_NUVO
