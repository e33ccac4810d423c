/*
 * Plays step patterns one audio block at a time and sends notes, motion values, MIDI clock
 * messages and parameter changes to mSink. Control calls such as Start, SelectPattern and Locate
 * mostly set flags and pending values; ClockStep acts on them in a fixed order: transport, rewind,
 * advance, step change, motion, gates, pad repeat. SetBlockInputs belongs before ClockStep, and
 * the step and beat reports after it, since they read what that block left behind. Positions are
 * kept in beats, and step numbers are derived from them relative to mLoopStartPoint. Once halted
 * blocks repeat unchanged, a short path replaces the full block.
 */
#include "kernel/sequencer_player.h"
#include "kernel/sequencer_player_detail.h"
#include "platform/system/float_to_int.h"

#include "kernel/parameter_ids.h"
#include "kernel/parameter_mirror.h"
#include "patterns/pattern_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

using namespace sequencer_detail;

namespace {

constexpr double kStepsPerBeatByTimeBase[] = { 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0, 32.0 };
constexpr int kTimeBaseCount = 11;

// Each track's shift and roll switches sit this many ids after those of the track before it;
// TriggerTracks multiplies it by the track index.
constexpr int kTrackParameterStride = 39;
constexpr int kNoteSourceStep = 0;
constexpr int kNoteSourcePad = 1;

constexpr double kMinTempo = 1.0;
constexpr double kMaxTempo = 999.0;
// Tempo times scale may pass the 999 limit that each input obeys, so the product has its own,
// doubled ceiling.
constexpr double kMaxEffectiveTempo = 2.0 * kMaxTempo;
// An external start sits just below beat 0. ClockStep takes floor(-1e-8) + 1 = 0 as the next beat,
// so the first start request lands exactly on beat 0; until then the position is held just short
// of it.
constexpr double kExternalStartOffset = -1e-8;
constexpr double kBeatWait = 1e-9;
constexpr double kRelocationBeats = 0.25;
constexpr double kMotionTickSeconds = 0.2;
constexpr int kMaxMotionTicks = 4096;
// The repeat grid cuts a step into this many parts, so 1/64 step is both the finest position
// RepeatPads sees and the shortest interval RepeatInterval returns.
constexpr int kGridDivisions = 64;

// Resting (rewind, halted) flags of the nine transport states.
constexpr bool kTransportRewind[9] = { true, false, false, true, false, false, false, false, false };
// States 4 and 8 are halted because they wait for a clock tick before Start or Continue goes out.
// State 6 is not: the pattern plays on until the tick that sends Stop.
constexpr bool kTransportHalted[9] = { true, true, false, true, true, false, false, true, true };
// The play state each transport state stands for (the waiting states count
// as the state they wait to enter).
constexpr int kTransportPlayState[9] = { 0, 2, 1, 0, 1, 1, 2, 2, 1 };

long long FloorToLong (double inValue)
{
    // Casting NaN or an out-of-range double to an integer is undefined, so non-finite input
    // becomes 0 and the rest is clamped to 4e18, inside the range of long long.
    if (! std::isfinite (inValue))
        return 0;
    const double limit = 4.0e18;
    return static_cast<long long> (std::floor (std::clamp (inValue, -limit, limit)));
}

// True when inTime lies in (inFrom, inTo], the span wrapping at inLength.
bool InSpan (double inFrom, double inTo, double inTime)
{
    // Equal ends mean the grid did not move. Without this test the wrap case below would take them
    // for a full turn and accept every time except inFrom itself, and then that one too.
    if (inFrom == inTo)
        return false;
    if (inFrom < inTo)
        return inTime > inFrom && inTime <= inTo;
    // The span crossed the pattern end: from 15.9 to 0.1 it holds 15.95 and 0.05 but not 8.
    return inTime > inFrom || inTime <= inTo;
}

bool IsMotionValue (float inValue)
{
    return std::isfinite (inValue) && inValue >= 0.0f && inValue <= 1.0f;
}

bool SameInputs (const SequencerBlockInputs& inA, const SequencerBlockInputs& inB)
{
    // Compared field by field, so padding bytes in the struct cannot make equal inputs look
    // different. A mere difference in bits, such as -0 against 0, costs one full block and changes
    // no result.
    return std::memcmp (&inA.mSampleRate, &inB.mSampleRate, sizeof (double)) == 0
           && std::memcmp (&inA.mKernelTempo, &inB.mKernelTempo, sizeof (float)) == 0
           && std::memcmp (&inA.mExternalTempo, &inB.mExternalTempo, sizeof (float)) == 0
           && std::memcmp (&inA.mSwingAmount, &inB.mSwingAmount, sizeof (float)) == 0;
}

int StepBlocksOf (double inStepSeconds, double inBlockSeconds)
{
    const double blocks = inStepSeconds / inBlockSeconds;
    if (! std::isfinite (blocks))
        return kSequencerMaxStepBlocks;
    // At least one block even when a step is shorter than a block, so a step always has a block to
    // play in and later divisions and clamps have a valid range.
    return static_cast<int> (std::clamp (std::floor (blocks), 1.0, static_cast<double> (kSequencerMaxStepBlocks)));
}

} // namespace

double StepsPerBeatOfTimeBase (int inIndex)
{
    return kStepsPerBeatByTimeBase[std::clamp (inIndex, 0, kTimeBaseCount - 1)];
}

int GetMotionTargetParameter (int inTrack, int inChannel)
{
    if (inTrack < 0 || inTrack >= kSequencerTrackCount || inChannel < 0 || inChannel >= kSequencerMotionChannelCount)
        return -1;
    // Channels 0 to 11 group ids by channel, 16 per channel; the later ones group by track, 12 per
    // track. Track 2 gives 3187 + 16 + 2 = 3205 for channel 1, and 3379 + 1 + 24 = 3404 for
    // channel 13.
    if (inChannel < 12)
        return 3187 + 16 * inChannel + inTrack;
    if (inChannel < 24)
        return 3379 + (inChannel - 12) + 12 * inTrack;
    return 3571 + (inChannel - 24) + 12 * inTrack;
}

double SwingDepth (double inSwingAmount, double inStepSeconds, double inStepsPerBeat)
{
    // With a swing amount up to 1 the depth stays at or below 0.9 of a step, so a step shortened
    // by it keeps a positive length. A 0.125 s step at amount 0.5 gives 0.05625 s, or half that at
    // 3 steps per beat.
    double depth = 0.9 * inSwingAmount * inStepSeconds;
    if (static_cast<int> (inStepsPerBeat) == 3)
        depth *= 0.5;
    return depth;
}

// ---------------------------------------------------------------------------

SequencerPlayer::SequencerPlayer()
{
    // -1 marks an empty slot; DrainResetQueue puts it back after taking an id.
    for (auto& id : mResetIds)
        id = -1;
}

void SequencerPlayer::AttachPatternStore (PatternStore* inStore)
{
    NoteChange();
    if (inStore != mStore)
        mHeldNoteCount = 0; // recorded into the store that is going away
    mStore = inStore;
    if (mStore != nullptr)
        ReloadPattern();
}

void SequencerPlayer::AttachParameterReader (const ParameterMirror* inReader)
{
    NoteChange();
    mReader = inReader;
    // The present bank and pattern are the fallbacks, so a missing reader or an out-of-range value
    // leaves the selection as it was.
    mBank = ReadRounded (kParam_Bank, 0, kPatternBankCount - 1, mBank);
    mPattern = ReadRounded (kParam_Pattern, 0, kPatternsPerBank - 1, mPattern);
    if (mStore != nullptr)
        ReloadPattern();
}

bool SequencerPlayer::IsPlayable (int inBank, int inPattern) const
{
    // With no store there is nothing to wait for. The answer for a missing pattern depends on
    // mSwitchesWait, but the request for it goes out either way, so some callers use this method
    // only to ask for a pattern ahead of time.
    if (mStore == nullptr || IsPatternResident (*mStore, inBank, inPattern))
        return true;
    WantPatternResident (*mStore, inBank, inPattern);
    return ! mSwitchesWait;
}

void SequencerPlayer::Reset()
{
    // Assigning through the base class resets only the members held in SequencerPlayerState; those
    // the derived class declares itself keep their values.
    static_cast<SequencerPlayerState&> (*this) = SequencerPlayerState {};
    NoteChange();
    mQuietBlocks = 0;
    // Moving the head up to the tail drops the resets still queued. Their slots keep old ids,
    // which are overwritten before the tail passes them again.
    mResetHead.store (mResetTail.load (std::memory_order_acquire), std::memory_order_release);
    if (mReader != nullptr)
    {
        mBank = ReadRounded (kParam_Bank, 0, kPatternBankCount - 1, mBank);
        mPattern = ReadRounded (kParam_Pattern, 0, kPatternsPerBank - 1, mPattern);
    }
    if (mStore != nullptr)
        ReloadPattern();
}

void SequencerPlayer::SetBlockInputs (const SequencerBlockInputs& inInputs)
{
    // A value that is not finite or is out of range is ignored and the last good one stays, so the
    // divisions by sample rate and tempo never meet zero. Swing is clamped instead, because its
    // ends are usable values.
    if (std::isfinite (inInputs.mSampleRate) && inInputs.mSampleRate >= 8000.0 && inInputs.mSampleRate <= 384000.0)
        mSampleRate = inInputs.mSampleRate;
    if (std::isfinite (inInputs.mKernelTempo) && inInputs.mKernelTempo >= kMinTempo && inInputs.mKernelTempo <= kMaxTempo)
        mKernelTempo = inInputs.mKernelTempo;
    if (std::isfinite (inInputs.mExternalTempo) && inInputs.mExternalTempo >= kMinTempo
        && inInputs.mExternalTempo <= kMaxTempo)
        mExternalTempo = inInputs.mExternalTempo;
    if (std::isfinite (inInputs.mSwingAmount))
        mSwingAmount = std::clamp (inInputs.mSwingAmount, 0.0f, 1.0f);
}

// ---- parameters ------------------------------------------------------------

float SequencerPlayer::ReadParameter (int inId) const
{
    if (mReader == nullptr)
        return 0.0f;
    const float value = mReader->Get (inId);
    return std::isfinite (value) ? value : 0.0f;
}

int SequencerPlayer::ReadRounded (int inId, int inLow, int inHigh, int inFallback) const
{
    if (mReader == nullptr)
        return inFallback;
    const float value = mReader->Get (inId);
    // Unlike ReadParameter, which turns bad values into 0, this hands back the caller's fallback,
    // and it does so for values outside inLow to inHigh as well rather than clamping them.
    if (! std::isfinite (value))
        return inFallback;
    const long rounded = RoundedSmallFloat (std::clamp (value, -1.0e6f, 1.0e6f));
    return rounded >= inLow && rounded <= inHigh ? static_cast<int> (rounded) : inFallback;
}

int SequencerPlayer::ClockSource() const
{
    return ReadRounded (kParam_ClockSource, 0, 2, 0);
}

// ---- pattern ---------------------------------------------------------------

double SequencerPlayer::LoadTimeBase() const
{
    // Without a store the time base in use is kept, and LoadLength keeps the length likewise, so
    // both can be called at any time.
    if (mStore == nullptr)
        return mStepsPerBeat;
    return StepsPerBeatOfTimeBase (CORVANE_ZELKO_NUVO::GetPatternResolution (*mStore, mBank, mPattern));
}

int SequencerPlayer::LoadLength() const
{
    if (mStore == nullptr)
        return mPatternLength;
    return std::clamp (CORVANE_ZELKO_NUVO::GetPatternLength (*mStore, mBank, mPattern), static_cast<int> (kMinPatternLength),
                       static_cast<int> (kMaxPatternLength));
}

void SequencerPlayer::ReloadPattern()
{
    mBank = std::clamp (mBank, 0, kPatternBankCount - 1);
    mPattern = std::clamp (mPattern, 0, kPatternsPerBank - 1);
    // Taken as it is (a reset or an attachment has no pattern to stay on);
    // one not resident yet is asked for. Its header is always resident.
    IsPlayable (mBank, mPattern);
    mStepsPerBeat = LoadTimeBase();
    mPatternLength = LoadLength();
}

bool SequencerPlayer::ApplyPendingPattern()
{
    // A negative pattern means nothing is pending; a bank alone is not a switch and is discarded.
    if (mNextPattern < 0)
    {
        mNextBank = -1;
        return false;
    }
    // Not resident yet: the current pattern plays on and the switch is due
    // again at its next start.
    if (! IsPlayable (mNextBank >= 0 ? mNextBank : mBank, mNextPattern))
        return false;
    // Only the selection changes here. The caller has to load the matching time base and length
    // afterwards, as RewindPositions does through ReloadPattern and TriggerStep does in its later
    // lines.
    if (mNextBank >= 0)
        mBank = mNextBank;
    mPattern = mNextPattern;
    mNextBank = -1;
    mNextPattern = -1;
    mPatternChanged = true;
    return true;
}

void SequencerPlayer::SelectPattern (int inPattern, int inBank)
{
    NoteChange();
    if (inPattern < 0 || inPattern >= kPatternsPerBank)
        return;
    // -1 stands for keeping the current bank, here and in mNextBank and mWaitBank.
    if (inBank < 0 || inBank >= kPatternBankCount)
        inBank = -1;
    // A new choice replaces an instant switch that was still waiting for its pattern.
    mWaitBank = -1;
    mWaitPattern = -1;

    // While not stopped, song mode or a switched-off instant switch defers the change: it is
    // stored and taken by ApplyPendingPattern at a rewind or at the next cycle's step 0. Otherwise
    // it happens now, or waits in mWaitPattern until ClockStep finds the pattern resident.
    if (mPlayState != kSequencerPlayState_STOP
        && (ReadSwitch (kParam_SongMode) || ! ReadSwitch (kParam_SwitchInstantly)))
    {
        mNextPattern = inPattern;
        mNextBank = inBank;
        IsPlayable (inBank >= 0 ? inBank : mBank, inPattern); // asked for ahead of its start
        return;
    }

    if (! IsPlayable (inBank >= 0 ? inBank : mBank, inPattern))
    {
        mWaitBank = inBank;
        mWaitPattern = inPattern;
        return;
    }

    if (inBank >= 0)
    {
        mBank = inBank;
        Forward (kParam_Bank, static_cast<float> (mBank), true, true);
    }
    mPattern = inPattern;
    Forward (kParam_Pattern, static_cast<float> (mPattern), true, true);
    ReloadPattern();
    mNextPattern = -1;
    mNextBank = -1;
    // Stays set so that TriggerStep does not go back to older bank and pattern parameter values at
    // step 0.
    mPatternChanged = true;
    mFirstStep = true;
    // Stopped at the end (an offline render chaining patterns): the chosen
    // pattern starts from its first step, as a fresh start would.
    if (mEndReached)
    {
        mStepsPerBeat = LoadTimeBase();
        Rewind();
    }
}

// ---- transport ---------------------------------------------------------------

void SequencerPlayer::SetPlayState (int inState)
{
    if (inState == mPlayState)
        return;
    mPreviousPlayState = mPlayState;
    // Only moves into or out of STOP restart the pattern. Going between PLAY and PAUSE leaves
    // these flags alone, so play resumes where it paused.
    if (inState == kSequencerPlayState_STOP || mPlayState == kSequencerPlayState_STOP)
    {
        mRestart = true;
        mFirstStep = true;
        mFirstBeatPending = true;
    }
    if (inState == kSequencerPlayState_STOP)
        mLastLocated = -1.0;
    mPlayState = inState;
}

void SequencerPlayer::Start (double)
{
    NoteChange();
    // Called without publishing, so the tempo is current for the start but mStepStarted is left
    // for ClockStep, which uses it to move the tempo scale once per step.
    UpdateTempo (false);
    mStepsPerBeat = LoadTimeBase();
    SetPlayState (kSequencerPlayState_PLAY);
}

void SequencerPlayer::Pause()
{
    NoteChange();
    SetPlayState (kSequencerPlayState_PAUSE);
}

void SequencerPlayer::Stop()
{
    NoteChange();
    SetPlayState (kSequencerPlayState_STOP);
}

void SequencerPlayer::Rewind()
{
    NoteChange();
    // Sets flags only. The positions move in the next full ClockStep, where RewindPositions runs.
    mRestart = true;
    mFirstStep = true;
    mFirstBeatPending = true;
}

void SequencerPlayer::Locate (double inBeats, bool inRestart)
{
    // Repeating the last beat is ignored, so a host that reports the same position again does not
    // set mLocated and switch off the block's own advance.
    if (mPlayState != kSequencerPlayState_PLAY || ! std::isfinite (inBeats) || inBeats < 0.0 || inBeats == mLastLocated)
        return;
    NoteChange();
    mLastLocated = inBeats;

    // With no swing, or with the swung and unswung positions level, the host position can be taken
    // directly.
    if (mSwingAmount == 0.0f || mUnswungPosition == mEndPosition)
        mEndPosition = inBeats;
    else if (inBeats == 0.0)
    {
        mUnswungPosition = 0.0;
        mEndPosition = 0.0;
    }
    else if (ClockSource() != 1)
        mEndPosition += inBeats - mUnswungPosition;
    else if (inRestart)
        mPosition = mUnswungPosition;

    // Set after the branches above, which still need the old value to work out the jump or the old
    // position.
    mUnswungPosition = inBeats;
    if (mEndPosition < mLoopStartPoint)
    {
        // Back to the start of the pattern cycle that holds the new position.
        const double beats = PatternBeats();
        // With a 4-beat cycle, a move to 9.5 gives floor(9.5 / 4) * 4 = 8. A cycle of no length
        // falls back to 0 rather than dividing by it.
        mLoopStartPoint = beats > 0.0 ? std::floor (mEndPosition / beats) * beats : 0.0;
    }
    mLocated = true;
}

void SequencerPlayer::UpdateTempo (bool inMayPublish)
{
    const int source = ClockSource();
    const double tempo = source == 1 ? mExternalTempo : mKernelTempo;
    float scale = ReadParameter (kParam_TempoScale);
    if (! (scale > 0.0f))
        scale = 1.0f; // a scale of 0 would stop the clock: refused
    if (ReadParameter (kParam_HostBinding) == kHostBinding_StandAlone && source == 1)
        scale = 1.0f;

    const double product = tempo * scale;
    // At tempo 120 and scale 1 this gives 0.5 seconds per beat. A product that is not finite or
    // not positive keeps the last beat length.
    if (std::isfinite (product) && product > 0.0)
        mSecondsPerBeat = 60.0 / std::clamp (product, kMinTempo, kMaxEffectiveTempo);

    // Takes a fifth off the scale's distance from 1: 1.5 becomes 1.4, then 1.32. Close to 1 it
    // snaps, so the forwarding ends instead of creeping on for ever.
    float newScale = 1.0f - (1.0f - scale) * 0.8f;
    if (std::fabs (newScale - 1.0f) < 1.0e-6f)
        newScale = 1.0f;
    const bool playing = mPlayState == kSequencerPlayState_PLAY && ! mHalted;
    // While playing, the scale moves once per triggered step; halted, it may move in each full
    // block. mTempoForwarded keeps such a block from counting as quiet, since the scale is still
    // changing.
    const bool forward = inMayPublish && newScale != scale && (! playing || mStepStarted);
    if (forward)
        Forward (kParam_TempoScale, newScale, false, false);
    if (inMayPublish)
    {
        mStepStarted = false;
        mTempoForwarded = forward;
    }
}

double SequencerPlayer::TicksPerSample() const
{
    // 24 clock ticks make a beat. At 0.5 s per beat and 48000 Hz this is 24 / 24000 = 0.001 ticks
    // per sample.
    return 24.0 / (mSecondsPerBeat * mSampleRate);
}

bool SequencerPlayer::IsClockTickDue (double inTicksPerSample) const
{
    const double offset = std::trunc (std::clamp (ReadParameter (kParam_ClockOffset), -1.0e6f, 1.0e6f));
    // The offset is a whole number of samples, turned into ticks here. A tick is due when a whole
    // tick number lies between the start and end of the block, so a start of 6.98 and an end of
    // 7.01 gives one.
    const double p = mClockPosition + offset * inTicksPerSample;
    return std::floor (p) != std::floor (p + kSequencerBlockFrames * inTicksPerSample);
}

void SequencerPlayer::RunTransport (int inPlayState, bool inChanged, bool inSendingOn, bool inSendingOff,
                                    bool inTickDue)
{
    // Sending changes are tested before play changes in each state below. A play change that loses
    // to one is not lost, because ClockStep compares the play state with the transport state again
    // in the next block.
    const bool toStop = inChanged && inPlayState == kSequencerPlayState_STOP;
    const bool toPlay = inChanged && inPlayState == kSequencerPlayState_PLAY;
    const bool toPause = inChanged && inPlayState == kSequencerPlayState_PAUSE;
    const int state = mTransportState;
    int next = state;

    auto startSending = [this] (int inTarget) {
        // Lines the tick count up with the musical position at the moment sending starts; beat 2.5
        // gives tick 60.
        mClockPosition = mUnswungPosition * 24.0;
        return inTarget;
    };

    switch (state)
    {
        case 0:
            if (inSendingOn) next = startSending (3);
            else if (toPlay) next = 2;
            break;
        case 1:
            if (inSendingOn) next = startSending (7);
            else if (toStop) next = 0;
            else if (toPlay) next = 2;
            break;
        case 2:
            if (inSendingOn) next = startSending (5);
            else if (toPause) next = 1;
            else if (toStop) next = 0;
            break;
        // States 3 to 8 are the sending side of the machine. From 3, play goes to 4, a tick sends
        // Start and enters 5, pause goes to 6, a tick sends Stop and enters 7, play goes to 8, and
        // a tick sends Continue back to 5. Turning sending off returns to 0, 1 or 2.
        case 3:
            if (inSendingOff) next = 0;
            else if (toPlay) next = 4;
            break;
        case 4:
            if (inSendingOff) next = 2;
            else if (toStop) next = 3;
            else if (toPause) next = 7; // paused before the device started
            else if (inTickDue)
            {
                mSink->SendMidiClock (kSequencerClock_START);
                next = 5;
            }
            break;
        case 5:
            if (inSendingOff) next = 2;
            else if (toStop)
            {
                mSink->SendMidiClock (kSequencerClock_STOP);
                next = 3;
            }
            else if (toPause) next = 6;
            break;
        case 6:
            if (inSendingOff) next = 1;
            else if (toPlay) next = 5;
            else if (toStop)
            {
                // the device still plays: it has not had its Stop yet
                mSink->SendMidiClock (kSequencerClock_STOP);
                next = 3;
            }
            else if (inTickDue)
            {
                mSink->SendMidiClock (kSequencerClock_STOP);
                next = 7;
            }
            break;
        case 7:
            if (inSendingOff) next = 1;
            else if (toPlay) next = 8;
            else if (toStop) next = 3;
            break;
        case 8:
            if (inSendingOff) next = 2;
            else if (toStop) next = 3;
            else if (toPause) next = 7;
            else if (inTickDue)
            {
                mSink->SendMidiClock (kSequencerClock_CONTINUE);
                next = 5;
            }
            break;
        default:
            next = 0;
            break;
    }

    mTransportState = next;
    mRewind = kTransportRewind[next];
    mHalted = kTransportHalted[next];
}

void SequencerPlayer::RewindPositions (int inClockSource)
{
    mStepChanged = true;
    // Kept from before the reset. An old step of 0 or more differs from mCurrentStep - 1, now -1,
    // and that mismatch makes ClockStep trigger step 0 although no step boundary was crossed.
    mPreviousStep = mLoopOn ? mLoopStep : mCurrentStep;
    mCurrentStep = 0;
    mLoopStep = 0;
    mPosition = 0.0;
    mEndPosition = 0.0;
    mUnswungPosition = 0.0;
    mLoopStartPoint = 0.0;
    mEndReached = false;
    if (inClockSource == 1)
    {
        mPosition = kExternalStartOffset;
        mUnswungPosition = kExternalStartOffset;
    }

    if (mNextPattern >= 0 && ApplyPendingPattern())
    {
        // Published at once: the pattern start re-reads bank and pattern.
        Forward (kParam_Bank, static_cast<float> (mBank), true, true);
        Forward (kParam_Pattern, static_cast<float> (mPattern), true, true);
        ReloadPattern();
        mSink->UpdateLoopDivide (mBank, mPattern, false);
    }
    else
    {
        // Nothing to switch to, so a stray bank is dropped. A pattern that is pending but not
        // resident keeps both values for a later try.
        if (mNextPattern < 0)
            mNextBank = -1;
        ReloadPattern();
    }

    // A start that comes with a host position begins there, not at 0.
    if (mRestart && mLocated && mLastLocated > 0.0)
    {
        mPosition = mLastLocated;
        mEndPosition = mLastLocated;
        mUnswungPosition = mLastLocated;
        const double beats = PatternBeats();
        mLoopStartPoint = beats > 0.0 ? std::floor (mLastLocated / beats) * beats : 0.0;
        // Makes ClockStep work out the step from the position; the step fields still say 0 from
        // the reset above.
        mRelocateNow = true;
    }
    mPublishedUnswung = mUnswungPosition;
    mRestart = false;
}

// ---- swing -------------------------------------------------------------------

double SequencerPlayer::SwingOffset (double inStepSeconds, double inBlockSeconds)
{
    if (mSwingAmount == 0.0f)
    {
        mSwingScale = 1.0;
        return 0.0;
    }
    // Swing works on units of 1/2 to 1/64 beat, as 2 to the power of the range plus one per beat.
    // Even units get a longer step, so the swung position falls behind the unswung one, and odd
    // units a shorter one to make it up. The result is in seconds, to be added to the step length.
    const double k = mStepsPerBeat;
    const int resolution = ReadRounded (kParam_SwingRange, 0, 5, 0);
    // Range 1 gives 4 units per beat; 0.3 into a beat is then 1.2 units, which is unit 1 and odd.
    const double unitsPerBeat = std::ldexp (1.0, resolution + 1);
    const double depth = SwingDepth (mSwingAmount, inStepSeconds, k);
    const double unitPosition = Frac (mPosition - mLoopStartPoint) * unitsPerBeat;
    const long long unit = FloorToLong (unitPosition);

    double offset = depth;
    if (unit % 2 != 0)
    {
        // Catch up with the unswung clock: the step length that brings the
        // position to it within this block, never shorter than the swing
        // depth allows (a lagging position catches up over the odd unit).
        const double unswungEnd = mUnswungPosition + inBlockSeconds / inStepSeconds / k;
        const double gap = (unswungEnd - mPosition) * k;
        if (Frac (unswungEnd - mLoopStartPoint) * unitsPerBeat == unitPosition || ! (gap > 0.0))
            offset = -depth;
        else
            offset = std::clamp (inBlockSeconds / gap - inStepSeconds, -depth, depth);
    }
    // Shortened steps play softer when the velocity emphasis is on; TriggerTracks multiplies cell
    // velocities by this factor.
    mSwingScale = (offset < 0.0 && ReadParameter (kParam_VelocityEmphasis) > 0.0f) ? 0.75 : 1.0;
    return offset;
}

double SequencerPlayer::FreeRunStepSeconds (double inStepSeconds) const
{
    if (mSwingAmount == 0.0f)
        return inStepSeconds;
    const int resolution = ReadRounded (kParam_SwingRange, 0, 5, 0);
    const double unitsPerBeat = std::ldexp (1.0, resolution + 1);
    const double depth = SwingDepth (mSwingAmount, inStepSeconds, mStepsPerBeat);
    // mFreeGrid counts steps, so dividing by steps per beat gives beats. No unswung clock runs
    // beside the free grid, so the odd unit simply gives back the depth the even unit took.
    const long long unit = FloorToLong (Frac (mFreeGrid / mStepsPerBeat) * unitsPerBeat);
    return inStepSeconds + (unit % 2 == 0 ? depth : -depth);
}

// ---- the block ---------------------------------------------------------------

void SequencerPlayer::ClockStep (bool inStartRequest, bool inStopRequest, uint32_t inCallbackCount)
{
    mCallbackCount = inCallbackCount;
    mStepReportDue = false;
    mRestBlock = false;
    // A resting block ends here, having moved the clock and the free grid itself.
    if (! IsReady() || TryRestingStep())
        return;
    // What this block sees: the next one may rest only if it sees the same.
    const uint32_t generation = mReader->GetGeneration();
    const SequencerBlockInputs inputs { mSampleRate, mKernelTempo, mExternalTempo, mSwingAmount };
    const uint32_t header = ReadPatternHeader();
    const bool sameInputs = generation == mQuietGeneration && mChanges == mQuietChanges && SameInputs (inputs, mQuietInputs)
                            && header == mQuietHeader;
    // Stored before the block does its work, so a change noted while it runs, for instance by
    // SelectPattern below, differs from the stored count in the next block.
    mQuietGeneration = generation;
    mQuietChanges = mChanges;
    mQuietInputs = inputs;
    mQuietHeader = header;

    // 0: an instant switch that waited for its pattern lands once it is resident
    if (mWaitPattern >= 0 && IsPatternResident (*mStore, mWaitBank >= 0 ? mWaitBank : mBank, mWaitPattern))
        SelectPattern (mWaitPattern, mWaitBank);

    // 1-2: play state and clock source
    const int playState = ReadRounded (kParam_PlayState, 0, 2, mPlayState);
    SetPlayState (playState);
    // A change counts until the transport has followed it, so one that comes
    // with a clock edge in the same block is not lost.
    const bool changed = playState != kTransportPlayState[std::clamp (mTransportState, 0, 8)];
    const int source = ClockSource();
    const bool sending = source == 2;
    const bool sendingOn = sending && ! mWasSending;
    const bool sendingOff = ! sending && mWasSending;
    mWasSending = sending;

    // 3-4: tempo, clock tick and transport
    UpdateTempo (true);
    const double ticksPerSample = TicksPerSample();
    const bool tickDue = IsClockTickDue (ticksPerSample);
    RunTransport (playState, changed, sendingOn, sendingOff, tickDue);
    if (sending && tickDue)
        mSink->SendMidiClock (kSequencerClock_TICK);
    mClockAdvance = ticksPerSample * kSequencerBlockFrames;
    mClockPosition += mClockAdvance;

    // 5
    if (mRewind || mRestart)
        RewindPositions (source);

    // 6: halted (or stopped at the end): note offs and pad repeat only
    if (mHalted || mEndReached)
    {
        // False leaves out rolls and step notes, so gates already open run out without new pattern
        // notes starting.
        EndPadGates (false);
        RepeatPads();
        mLocated = false;
        const bool quiet = IsQuietHaltedBlock (changed, sending);
        // The first quiet block counts 1, and one that follows with the same inputs counts 2, the
        // number TryRestingStep asks for. Any block that is not quiet starts again from 0.
        mQuietBlocks = ! quiet ? 0 : sameInputs ? std::min (mQuietBlocks + 1, 2) : 1;
        return;
    }
    mQuietBlocks = 0;

    // 7-8: advance
    const double blockSeconds = kSequencerBlockFrames / mSampleRate;
    double k = mStepsPerBeat;
    const double unswungStep = mSecondsPerBeat / k;
    // A position set by Locate is used as it stands, so swing is left out of that block.
    const double stepSeconds = unswungStep + (mLocated ? 0.0 : SwingOffset (unswungStep, blockSeconds));
    // Seconds over seconds per step gives steps, and dividing by steps per beat gives beats. The
    // swung and unswung advances differ only in the step length used.
    const double advanced = blockSeconds / stepSeconds / k;
    const double unswungAdvance = blockSeconds / unswungStep / k;

    double end = mPosition + advanced;
    if (end < 0.0)
    {
        // Both ends shift by one cycle, so the block keeps its length and the step numbers keep
        // their meaning.
        end += PatternBeats();
        mPosition += PatternBeats();
    }
    if (source != 1)
    {
        if (! mLocated)
        {
            mUnswungPosition += unswungAdvance;
            mEndPosition = end;
        }
    }
    else
    {
        const double nextBeat = std::floor (mPosition) + 1.0;
        if (! mLocated)
        {
            // On the external clock a beat is entered only on a start request, which jumps
            // straight to it. Without one the position runs freely but stops 1e-9 short of the
            // beat.
            mEndPosition = inStartRequest ? nextBeat : std::min (end, nextBeat - kBeatWait);
            mUnswungPosition += unswungAdvance;
        }
        else
            mEndPosition = ! inStartRequest ? end : (inStopRequest ? mPosition : nextBeat);
        // Holding just before a beat must not pull the position back when it is already closer
        // than that.
        mEndPosition = std::max (mEndPosition, mPosition);
    }

    // 9: step boundaries sit half a step before the nominal step times,
    // counted from the anchor
    const int length = mPatternLength;
    // Adding a half makes step 4 last from phase 3.5 to 4.5, with its nominal time in the middle.
    // Notes can thereby be shifted early as well as late.
    const long long indexStart = FloorToLong (Phase (mPosition) + 0.5);
    const long long indexEnd = FloorToLong (Phase (mEndPosition) + 0.5);
    const bool relocated = mRelocateNow || std::fabs (mEndPosition - mPosition) > kRelocationBeats;
    mRelocateNow = false;
    if (relocated)
    {
        // Collapses the block onto its end, so a jump does not count as time played across the
        // steps in between.
        mPosition = mEndPosition;
        mPreviousStep = Mod (indexEnd - 1, length);
        mCurrentStep = Mod (indexEnd, length);
    }
    // Saved because a step change overwrites mPosition before PlayMotion needs the start of the
    // block.
    const double blockStartPosition = mPosition;

    // 10: the nominal time of step 0 re-anchors the pattern and brings in its
    // time base. The anchor is that nominal time itself, so step windows and
    // indices stay right whatever time base and length came before.
    const long long nominalStart = FloorToLong (Phase (mPosition));
    const long long nominalEnd = FloorToLong (Phase (mEndPosition));
    if (nominalStart != nominalEnd && mCurrentStep == 0)
    {
        // With 16 steps at 4 per beat, step 0 of the next cycle is entered at phase 15.5 and
        // passes here at phase 16. The anchor moves 16 / 4 = 4 beats and the phase starts again
        // from 0. The old k has to be used before the new one is loaded.
        mLoopStartPoint += static_cast<double> (nominalEnd) / k;
        mStepsPerBeat = LoadTimeBase();
        k = mStepsPerBeat;
    }

    // 11: step change
    if (indexStart != indexEnd || relocated || mPreviousStep != mCurrentStep - 1)
    {
        mStepChanged = false;
        mPosition = mEndPosition;
        // Worked out afresh, since the anchor and the time base may just have changed.
        mCurrentStep = Mod (FloorToLong (Phase (mEndPosition) + 0.5), length);
        // mFirstStep lets the opening step 0 through; the next one ends the run before its notes
        // are set up. Later blocks take the halted path until a rewind clears mEndReached.
        if (mStopAtEnd && mCurrentStep == 0 && ! mFirstStep)
        {
            mEndReached = true;
            mLocated = false;
            return;
        }
        const int stepBlocks = StepBlocksOf (stepSeconds, blockSeconds);
        if (relocated)
            mBlocksInStep = static_cast<int> (Frac (Phase (mEndPosition) + 0.5) * stepBlocks);
        TriggerStep (stepBlocks, relocated);
    }

    // 12
    PlayMotion (blockStartPosition);
    // True in the step's nominal block, and compared before mBlocksInStep is raised. EndPadGates
    // below matches note times against the same count.
    mStepReportDue = mBlocksInStep == mNominalBlock && mEndPosition > 0.0;
    EndPadGates (true);
    ++mBlocksInStep;
    // Has to come before RepeatPads, whose grid follows mPosition while playing.
    mPosition = mEndPosition;
    RepeatPads();
    mPublishedUnswung = mUnswungPosition;
    mFirstStep = false;
    mLocated = false;
}

bool SequencerPlayer::IsQuietHaltedBlock (bool inChanged, bool inSending) const
{
    // Transport states whose clock edge does nothing while nothing changes.
    const int state = mTransportState;
    if (! mRestingSteps || ! mHalted || inChanged || inSending || mTempoForwarded || mWaitPattern >= 0
        || mNextPattern >= 0 || mSwingAmount != 0.0f || (state != 0 && state != 1 && state != 3 && state != 7)
        || ! IsPatternResident (*mStore, mBank, mPattern))
        return false;
    // An open gate still has to count down to its note off, and a pressed pad to repeat, so
    // neither can be skipped.
    if (mOpenGates != 0)
        return false;
    for (const TrackState& track : mTracks)
        if (track.mPressed)
            return false;
    return true;
}

uint32_t SequencerPlayer::ReadPatternHeader() const
{
    const RecallPattern* const pattern = FindPattern (*mStore, mBank, mPattern);
    if (pattern == nullptr)
        return 0;
    // bank and pattern too: the same bytes of another pattern are another header
    return static_cast<uint32_t> (pattern->mResolution) | static_cast<uint32_t> (pattern->mLength) << 8
           | static_cast<uint32_t> (mBank) << 16 | static_cast<uint32_t> (mPattern) << 24;
}

bool SequencerPlayer::TryRestingStep()
{
    // Two equal quiet blocks are needed, plus unchanged parameters, control calls and inputs.
    // Under those conditions the full block would only move the clock and the free grid, which the
    // lines below do with the advances it stored.
    if (mQuietBlocks < 2 || ! mRestingSteps || mChanges != mQuietChanges || mReader->GetGeneration() != mQuietGeneration
        || ! SameInputs ({ mSampleRate, mKernelTempo, mExternalTempo, mSwingAmount }, mQuietInputs))
        return false;
    // Stopped, the full block reads the pattern's header again (an edit may
    // have changed it) and asks for the pattern if it is not resident.
    if (mRewind && (ReadPatternHeader() != mQuietHeader || ! IsPatternResident (*mStore, mBank, mPattern)))
        return false;
    mClockPosition += mClockAdvance;
    const int length = mPatternLength;
    mPreviousGrid = mGrid;
    mFreeGrid = Wrap (mFreeGrid + mFreeGridAdvance, length);
    mGrid = mFreeGrid;
    mRestBlock = true;
    ++mRestingBlocks;
    return true;
}

// ---- step trigger --------------------------------------------------------------

void SequencerPlayer::TriggerStep (int inStepBlocks, bool inRelocated)
{
    int stepBlocks = inStepBlocks;
    mStepBlocks = stepBlocks;
    // Notes without a shift fall in the middle of the window, the step's nominal time.
    mNominalBlock = stepBlocks / 2;
    if (! inRelocated)
        mBlocksInStep = mFirstStep ? mNominalBlock : 0;
    mStepStarted = true;

    if (mCurrentStep == 0)
    {
        DrainResetQueue();
        if (mNextPattern < 0)
        {
            // A switch the kernel has not published yet keeps its flag and
            // is not undone by the (older) parameter values.
            if (! mPatternChanged)
            {
                const int bank = ReadRounded (kParam_Bank, 0, kPatternBankCount - 1, mBank);
                const int pattern = ReadRounded (kParam_Pattern, 0, kPatternsPerBank - 1, mPattern);
                if (IsPlayable (bank, pattern))
                {
                    mBank = bank;
                    mPattern = pattern;
                }
            }
        }
        else
        {
            // due at the window start of the next cycle's step 0
            const double k = mStepsPerBeat;
            // With 16 steps at 4 per beat and the anchor at 0, the switch is due at beat 3.875.
            // The quarter-step tolerance below accepts it from 3.8125, while a step 0 at the start
            // of the running cycle leaves it pending.
            const double due = mLoopStartPoint + PatternBeats() - 0.5 / k;
            if (mPosition >= due - 0.25 / k && ApplyPendingPattern())
                mSink->UpdateLoopDivide (mBank, mPattern, false);
        }
        mBank = std::clamp (mBank, 0, kPatternBankCount - 1);
        mPattern = std::clamp (mPattern, 0, kPatternsPerBank - 1);
    }

    // The new time base takes over at the step's nominal time: the first
    // half of the window runs at the old step length, the second at the new
    // one, and the nominal time stays where the old half ends.
    const double timeBase = LoadTimeBase();
    if (timeBase != mStepsPerBeat)
    {
        const double x = stepBlocks;
        // A 40-block step going from 4 to 8 steps per beat gets 40 * 4 / 16 + 20 = 30 blocks: 20
        // at the old pace, then 10, half of a new 20-block step.
        stepBlocks = static_cast<int> (std::clamp (std::floor (x * mStepsPerBeat / (2.0 * timeBase) + x / 2.0), 1.0,
                                                   static_cast<double> (kSequencerMaxStepBlocks)));
        mStepBlocks = stepBlocks;
        mNominalBlock = std::min (static_cast<int> (x / 2.0), std::max (stepBlocks - 1, 0));
        if (! inRelocated)
            mBlocksInStep = mFirstStep ? mNominalBlock : 0;
    }

    // Read after the pattern choice above, so the length belongs to the pattern now playing. The
    // old notes are cleared next, and the loop step is settled before TriggerTracks reads its
    // cells.
    mPatternLength = LoadLength();
    mPreviousStep = mCurrentStep - 1;
    mPublishedStepsPerBeat = static_cast<int> (mStepsPerBeat);
    mPublishedLength = mPatternLength;
    ClearAllStepNotes();
    UpdateLoopStep();
    TriggerTracks();
}

void SequencerPlayer::UpdateLoopStep()
{
    if (! ReadSwitch (kParam_LoopMode))
    {
        mLoopOn = false;
        mLoopStep = mCurrentStep;
        return;
    }
    if (! mLoopOn)
        mLoopStartStep = mCurrentStep;
    mLoopOn = true;

    const int length = mPatternLength;
    const double divide = std::clamp (ReadParameter (kParam_LoopDivide), 0.0f, 64.0f);
    const int divideSteps = TruncatedInt (ReadParameter (kParam_LoopDivideSteps), 1, 64, 1);
    const double units = divide * divideSteps;
    const int halvings = units > 0.0 ? std::min (static_cast<int> (std::ceil (units)), 16) : 0;
    // Starts at half the pattern and is halved again for each unit. With 16 steps, divide 1 and 1
    // divide step, one halving gives 4 steps.
    double size = length / 2;
    for (int i = 0; i < halvings; ++i)
        size *= 0.5;

    double window;
    if (ReadParameter (kParam_LoopMoveMode) > 0.0f)
        window = length - size;
    else
    {
        double positions = size > 0.0 ? length / size : 0.0;
        if (positions > 1.0)
            positions -= 1.0;
        window = positions * size;
    }
    const double shiftAmount = std::clamp (ReadParameter (kParam_LoopPosition), 0.0f, 1.0f);
    const int shift = Mod (FloorToLong (shiftAmount * window), length);
    const int span = std::max (1, static_cast<int> (size));
    // Folds the running step into the loop window. With length 16, shift 6 and span 4, step 12 is
    // 6 past the shift, 6 % 4 = 2, so step 8 plays. Mod keeps steps before the shift positive:
    // step 2 is 12 past it and plays 6.
    mLoopStep = Mod (shift + Mod (mCurrentStep - shift, length) % span, length);
}

void SequencerPlayer::TriggerTracks()
{
    const int step = std::clamp (mLoopStep, 0, kPatternStepCount - 1);
    const int blocks = mStepBlocks;
    const int half = mNominalBlock;

    for (int t = 0; t < kSequencerTrackCount; ++t)
    {
        // While erase is held, each step the track reaches is emptied instead of played.
        if (mEraseHeld[t])
        {
            ClearStep (*mStore, mBank, mPattern, t, step);
            continue;
        }
        const RecallCell* const cell = FindCell (*mStore, mBank, mPattern, t, step);
        if (cell == nullptr || cell->mVelocity == 0)
            continue;

        TrackState& track = mTracks[t];
        track.mVelocity = ClampVelocity (static_cast<int> (cell->mVelocity * mSwingScale));
        mStepNotes |= 1u << t;
        track.mAccent = cell->mAccent != 0;

        int start = static_cast<int> (cell->mShift / 255.0 * blocks);
        // Keeps a shifted note inside the window, off its first block. A window of one block has
        // only block 0 to offer.
        start = blocks >= 2 ? std::clamp (start, 1, blocks - 1) : 0;
        const bool shiftOn = ReadSwitch (kParam_FirstShiftSwitch + kTrackParameterStride * t);
        // The first step begins at its nominal block, so an earlier note time would already have
        // passed and never be matched.
        if (! shiftOn || (mFirstStep && start < half))
            start = half;

        const bool rollOn = ReadSwitch (kParam_FirstRollSwitch + kTrackParameterStride * t);
        track.mRollCount = rollOn ? std::min (static_cast<int> (cell->mRepeat), kSequencerMaxRollCount) : 0;
        // Spreads the extra hits over what is left of the window: 40 blocks, a start of 20 and 3
        // repeats give 19 / 3 = 6, so notes at 20, 26, 32 and 38.
        const int spacing = track.mRollCount > 0 ? (blocks - start - 1) / track.mRollCount : 0;
        for (int i = 0; i <= kSequencerMaxRollCount; ++i)
            track.mNoteTimes[i] = i <= track.mRollCount ? start + i * spacing : -1;
        track.mRollIndex = 0;
    }
}

void SequencerPlayer::ClearStepNote (int inTrack)
{
    TrackState& track = mTracks[inTrack];
    // Drops only the notes still to come. An open gate is left alone, so the note off of one
    // already sounding is still sent.
    track.mVelocity = 0;
    mStepNotes &= ~(1u << inTrack);
    track.mAccent = false;
    track.mRollCount = 0;
    track.mRollIndex = 0;
    for (int& time : track.mNoteTimes)
        time = -1;
}

void SequencerPlayer::ClearAllStepNotes()
{
    for (int t = 0; t < kSequencerTrackCount; ++t)
        ClearStepNote (t);
}

void SequencerPlayer::EndPadGates (bool inRollsToo)
{
    // Only tracks with an open gate or a step note can act.
    for (uint32_t tracks = mOpenGates | (inRollsToo ? mStepNotes : 0u); tracks != 0; tracks &= tracks - 1)
    {
        const int t = __builtin_ctz (tracks);
        TrackState& track = mTracks[t];
        // The gate is handled before the note on, so when both fall in one block the old note ends
        // first. -1 means no gate is open.
        if (track.mGateBlocks >= 0 && ++track.mGateBlocks >= kSequencerNoteGateBlocks)
        {
            EmitNote (kStatusNoteOff, kSequencerFirstPadNote + t, 0, kNoteSourceStep);
            track.mGateBlocks = -1;
            mOpenGates &= ~(1u << t);
        }
        // mRollIndex goes one past mRollCount after the last hit, and testing it first keeps the
        // lookup in range.
        if (inRollsToo && track.mVelocity > 0 && track.mRollIndex <= track.mRollCount
            && mBlocksInStep == track.mNoteTimes[track.mRollIndex])
        {
            EmitNote (kStatusNoteOn, kSequencerFirstPadNote + t, track.mAccent ? kMaxVelocity : track.mVelocity,
                      kNoteSourceStep);
            track.mGateBlocks = 0;
            mOpenGates |= 1u << t;
            ++track.mRollIndex;
        }
    }
}

void SequencerPlayer::DrainResetQueue()
{
    uint32_t head = mResetHead.load (std::memory_order_relaxed);
    // Pairs with the release store in QueueParameterReset, so the id in each slot before the tail
    // is visible here. Ids queued after this read wait for the next step 0.
    const uint32_t tail = mResetTail.load (std::memory_order_acquire);
    while (head != tail && head <= kSequencerResetQueueSize)
    {
        const int id = mResetIds[head];
        mResetIds[head] = -1;
        if (IsValidParameterId (id))
            Forward (id, 1.0f, false, false);
        head = (head + 1) % (kSequencerResetQueueSize + 1);
    }
    mResetHead.store (tail, std::memory_order_release);
}

void SequencerPlayer::QueueParameterReset (int inId)
{
    const uint32_t tail = mResetTail.load (std::memory_order_relaxed);
    // The ring has one slot more than it can hold, and that slot stays free to tell a full queue
    // from an empty one.
    const uint32_t next = (tail + 1) % (kSequencerResetQueueSize + 1);
    if (next == mResetHead.load (std::memory_order_acquire))
        return; // full: dropped
    mResetIds[tail] = inId;
    // The slot is written before the tail is released, so the reader cannot see an unwritten id.
    // There is no guard against two callers at once; they would write the same slot.
    mResetTail.store (next, std::memory_order_release);
}

// ---- motion --------------------------------------------------------------------

int SequencerPlayer::MotionStep (double inFraction) const
{
    int step = ReadParameter (kParam_MotionFollowsCurrentStep) > 0.0f ? mCurrentStep
                                                                               : (mLoopOn ? mLoopStep : mCurrentStep);
    // The step number changes half a step before the nominal time, but motion follows nominal
    // time. At phase 3.7 the current step is already 4, while motion still belongs to step 3.
    if (inFraction >= 0.5)
        --step;
    return Mod (step, mPatternLength);
}

void SequencerPlayer::PlayMotion (double inStartPosition)
{
    const double k = mStepsPerBeat;
    // Ticks per quarter step, one for each 0.2 s of step length. A 2 s step gets 10, while a 0.125
    // s step gives 0 and is raised to 1.
    const int ticks = std::clamp (static_cast<int> (mSecondsPerBeat / k / kMotionTickSeconds), 1, kMaxMotionTicks);
    const double fraction = Frac (Phase (mEndPosition));
    const double startFraction = Frac (Phase (inStartPosition));
    const long long tick = FloorToLong (4.0 * fraction * ticks);
    // Values go out only when the tick changes. The first step is let through so that its opening
    // values are sent.
    if (tick == FloorToLong (4.0 * startFraction * ticks) && ! mFirstStep)
        return;

    const int quarter = std::min (3, static_cast<int> (4.0 * fraction));
    const int inQuarter = static_cast<int> (tick % ticks);
    const int length = mPatternLength;
    const int step = MotionStep (fraction);
    const int nextStep = (step + 1) % length;
    const int position = step * 4 + quarter;

    for (int m = 0; m < kSequencerTrackCount; ++m)
    {
        const RecallCell* const cell = FindCell (*mStore, mBank, mPattern, m, step);
        const RecallCell* const nextCell = FindCell (*mStore, mBank, mPattern, m, nextStep);
        if (cell == nullptr || nextCell == nullptr)
            return;
        // Only channels that hold values or may be recording take a step; the
        // masks are read again after each, as a step may record.
        for (int channel = 0; channel < kSequencerMotionChannelCount; ++channel)
        {
            // Shifted so that bit 0 is the current channel, which lets the zero count below skip
            // to the next one in use. Zero has to be caught first, as counting its trailing zeros
            // is undefined.
            const uint64_t ahead = (static_cast<uint64_t> (cell->mChannelMask) | mRecordingChannels[m]) >> channel;
            if (ahead == 0)
                break;
            channel += __builtin_ctzll (ahead);
            if (channel >= kSequencerMotionChannelCount)
                break;
            MotionRecordState& record = mMotionRecord[m][channel];
            if (record.mRecording)
            {
                // Distance in quarter steps since the last recorded value, wrapping at the pattern
                // end. After more than 4, one full step, recording ends; until then playback stays
                // off this channel.
                const int since = Mod (position - (record.mStep * 4 + record.mQuarter), 4 * length);
                if (since > 4)
                {
                    record.mRecording = false;
                    mRecordingChannels[m] &= ~(uint64_t {1} << channel);
                }
                continue;
            }
            // The mask only says a channel may be recording. This one is not, so its bit goes and
            // later passes can skip it.
            mRecordingChannels[m] &= ~(uint64_t {1} << channel);
            if (((cell->mChannelMask >> channel) & 1u) == 0)
                continue;
            if (! ReadSwitch (MotionFlagParameter (m, channel)))
            {
                SetMotionActive (m, channel, false);
                continue;
            }
            const float a = cell->mMotion[channel][quarter];
            // The last quarter leads into the first value of the next step, which for the last
            // step of the pattern is step 0.
            const float b = quarter < 3 ? cell->mMotion[channel][quarter + 1] : nextCell->mMotion[channel][0];
            // Without a usable end value there is no ramp, so the start value is sent once, at the
            // beginning of the quarter.
            if (! IsMotionValue (a) || (! IsMotionValue (b) && inQuarter != 0))
                continue;
            SetMotionActive (m, channel, true);
            // From 0.2 to 0.6 with 10 ticks, tick 5 gives 0.4.
            const float value = IsMotionValue (b) ? a + (b - a) * static_cast<float> (inQuarter) / ticks : a;
            EmitParameter (GetMotionTargetParameter (m, channel), value);
        }
    }
}

void SequencerPlayer::SetMotionActive (int inTrack, int inChannel, bool inActive)
{
    // The mask holds 36 bits in a float: trust our own last value over a
    // rounded read-back.
    const int id = kParam_FirstMotionActive + inTrack;
    const float current = ReadParameter (id);
    uint64_t bits = mSentActiveBits[inTrack];
    // A float keeps 24 significant bits, so bits 35 and 0 together read back as bit 35 alone. When
    // the value equals the last one sent, the exact bits are used; a different one came from
    // elsewhere and replaces them.
    if (current != mSentActiveValue[inTrack])
        bits = current > 0.0f ? static_cast<uint64_t> (std::llround (std::min (current, 6.9e10f))) : 0;
    const uint64_t bit = uint64_t {1} << inChannel;
    if (((bits & bit) != 0) == inActive)
        return;
    bits = inActive ? (bits | bit) : (bits & ~bit);
    mSentActiveBits[inTrack] = bits;
    mSentActiveValue[inTrack] = static_cast<float> (bits);
    EmitParameter (id, mSentActiveValue[inTrack]);
}

// ---- pad repeat --------------------------------------------------------------------

double SequencerPlayer::RepeatInterval() const
{
    const int rate = ReadRounded (kParam_RollerRate, 1, 32, 1);
    // In steps: 4 steps per beat at rate 8 gives half a step. Anything finer than the grid is
    // raised to one grid part.
    return std::max (mStepsPerBeat / rate, 1.0 / kGridDivisions);
}

void SequencerPlayer::UpdateRepeatGrid()
{
    mPreviousGrid = mGrid;
    const int length = mPatternLength;
    if (mPlayState == kSequencerPlayState_PLAY && ! mHalted && ! mEndReached && mCurrentStep >= 0)
    {
        const double fraction = Frac (Phase (mPosition));
        const int step = Mod (mCurrentStep - (fraction >= 0.5 ? 1 : 0), length);
        mGrid = step + std::floor (fraction * kGridDivisions) / kGridDivisions;
        // The free grid follows along while playing, so after a halt the repeats go on from the
        // same place.
        mFreeGrid = mGrid;
        return;
    }
    const double stepSeconds = FreeRunStepSeconds (mSecondsPerBeat / mStepsPerBeat);
    // Kept for TryRestingStep, which moves the grid by the same amount without working it out
    // again.
    mFreeGridAdvance = (kSequencerBlockFrames / mSampleRate) / stepSeconds;
    mFreeGrid = Wrap (mFreeGrid + mFreeGridAdvance, length);
    mGrid = mFreeGrid;
}

void SequencerPlayer::SetRepeatRate (double inInterval, bool inTriplet)
{
    if (inInterval == mRepeatInterval && inTriplet == mRepeatTriplet)
        return;
    const double length = mPatternLength;
    for (TrackState& pad : mTracks)
    {
        pad.mLastRepeatTime = std::floor (pad.mLastRepeatTime);
        if (pad.mPressed && ! pad.mFirstNotePending)
        {
            // Keep the pad on its press grid at the new interval.
            const double since = Wrap (mGrid - pad.mPressTime, length);
            // Pressed at 1.25 with the grid at 3.0 and a new interval of 0.5, 1.75 steps have
            // passed, which is 3 whole intervals, so the last hit is placed at 2.75.
            pad.mLastRepeatTime = Wrap (pad.mPressTime + std::floor (since / inInterval) * inInterval, length);
        }
    }
    mRepeatInterval = inInterval;
    mRepeatTriplet = inTriplet;
    if (inTriplet)
    {
        // Three hits share two intervals, in whole grid parts. An interval of 1 gives 128 parts,
        // split 42, 42 and 44, so the rounding is made up in the third and the cycle does not
        // drift.
        const int span = static_cast<int> (2.0 * inInterval * kGridDivisions);
        const int third = span / 3;
        mTripletIntervals[0] = std::max (third, 1) / static_cast<double> (kGridDivisions);
        mTripletIntervals[1] = mTripletIntervals[0];
        mTripletIntervals[2] = std::max (span - 2 * third, 1) / static_cast<double> (kGridDivisions);
    }
    else
    {
        mSwingInterval = inInterval;
        mSwingShort = false;
    }
}

int SequencerPlayer::NextRepeatVelocity (int inPad, double inInterval)
{
    int& velocity = mTracks[inPad].mRepeatVelocity;
    if (mVelocityRamp && ReadSwitch (kParam_RollerVelocityRamp))
    {
        // The stored velocity rises with the interval: 2 per hit at half a step, and nothing below
        // a quarter step, as the cast truncates. At the maximum the ramp switches itself off.
        velocity += static_cast<int> (4.0 * inInterval);
        if (velocity > kMaxVelocity)
        {
            velocity = kMaxVelocity;
            mVelocityRamp = false;
        }
        return std::min (kMaxVelocity, static_cast<int> (velocity + std::exp (velocity / 127.0)));
    }
    return ClampVelocity (velocity);
}

void SequencerPlayer::RepeatPads()
{
    mRepeatActive = ReadParameter (kParam_RollerBypass) == 0.0f;
    // Runs even when repeat is bypassed, so the grid is current once it is switched on.
    UpdateRepeatGrid();
    if (! mRepeatActive)
        return;

    const double interval = RepeatInterval();
    const bool choice = ReadParameter (kParam_RollerGate) < 0.5f;
    const bool triplet = choice && ReadSwitch (kParam_RollerSwing);
    const bool swing = choice && ! triplet;
    SetRepeatRate (interval, triplet);
    const double length = mPatternLength;

    for (int p = 0; p < kSequencerTrackCount; ++p)
    {
        TrackState& pad = mTracks[p];
        if (! pad.mPressed)
            continue;
        if (pad.mFirstNotePending)
        {
            // Tells whether the grid has reached the press time. In a 16-step pattern, a press at
            // 4.5 with the grid at 4.25 wraps to 15.75, past half, and waits; at 4.5 the
            // difference is 0 and the note goes out.
            if (Wrap (mGrid - pad.mPressTime, length) < 0.5 * length)
            {
                ClearStepNote (p);
                EmitNote (kStatusNoteOn, kSequencerFirstPadNote + p, ClampVelocity (pad.mRepeatVelocity), kNoteSourcePad);
                pad.mLastRepeatTime = pad.mPressTime;
                pad.mFirstNotePending = false;
            }
            break; // one waiting pad ends the pass for this block
        }

        const double step = triplet ? mTripletIntervals[pad.mTripletCycle] : (swing ? mSwingInterval : interval);
        const double next = Wrap (pad.mLastRepeatTime + step, length);
        if (! InSpan (mPreviousGrid, mGrid, next))
            continue;
        // Takes the exact due time, not the grid position that passed it, so the block size adds
        // no drift to later hits.
        pad.mLastRepeatTime = next;
        if (triplet)
            pad.mTripletCycle = (pad.mTripletCycle + 1) % 3;
        // The pad's note takes the place of the pattern notes this track still had in the step.
        ClearStepNote (p);
        EmitNote (kStatusNoteOn, kSequencerFirstPadNote + p, NextRepeatVelocity (p, interval), kNoteSourcePad);
        if (swing)
        {
            // The first repeat waits a whole interval, as SetRepeatRate left it; after that the
            // waits switch between a quarter and three quarters of it.
            mSwingShort = ! mSwingShort;
            mSwingInterval = interval * (mSwingShort ? 0.25 : 0.75);
        }
    }
}

// ---- reports -------------------------------------------------------------------------

bool SequencerPlayer::GetStepReport (int* outPreviousStep, int* outCurrentStep, bool* outPatternChanged) const
{
    const int current = std::max (0, mLoopOn ? mLoopStep : mCurrentStep);
    const int previous = mLoopOn ? mLoopStep - 1 : mPreviousStep;
    if (outPreviousStep != nullptr)
        *outPreviousStep = previous;
    if (outCurrentStep != nullptr)
        *outCurrentStep = current;
    // Told at the pattern's step 0 (whatever step a loop plays there).
    if (outPatternChanged != nullptr)
        *outPatternChanged = mPatternChanged && mCurrentStep == 0;
    return mStepReportDue;
}

bool SequencerPlayer::GetBeatReport (bool* outFlag)
{
    if (outFlag != nullptr)
        *outFlag = false;
    // A resting block follows one that reported no beat, with nothing moved.
    if (mRestBlock)
        return false;
    bool report = false;
    if (mCurrentStep >= 0)
    {
        const double k = mStepsPerBeat;
        const double fraction = Frac (Phase (mPosition));
        // Moves back to the nominal step in the second half of the phase, as MotionStep does, so
        // beats fall on nominal times and not on window starts.
        double index = Mod (mCurrentStep - (fraction >= 0.5 ? 1 : 0), mPatternLength);
        if (k < 1.0 && fraction > 0.5)
            index += 0.5;
        // Makes the first beat after a start count even when its index equals the last one
        // reported. The flag is cleared below as soon as a call sees PLAY.
        const bool forced = mFirstBeatPending && mCurrentStep == 0 && mPlayState == kSequencerPlayState_PLAY;
        if (index != mLastBeatIndex || forced)
        {
            if (k < 1.0)
            {
                report = true;
                mLastBeatIndex = index;
                // the second beat of a step marks a beat inside the step
                if (outFlag != nullptr)
                    *outFlag = index != std::floor (index);
            }
            else
            {
                // At 4 steps per beat, steps 0, 4 and 8 report a beat. Below 1 step per beat, the
                // branch above reports each half step instead.
                const long long whole = std::max (1, static_cast<int> (k));
                if (static_cast<long long> (index) % whole == 0)
                {
                    report = true;
                    mLastBeatIndex = index;
                }
            }
        }
    }
    if (mPlayState == kSequencerPlayState_PLAY)
        mFirstBeatPending = false;
    if (report)
        mQuietBlocks = 0;
    return report;
}

// ---- output -------------------------------------------------------------------------

void SequencerPlayer::EmitNote (int inStatus, int inNote, int inVelocity, float inSource)
{
    mSink->EmitSequencerEvent (MakeSequencerNoteEvent (inStatus, inNote, inVelocity), inSource);
}

void SequencerPlayer::EmitParameter (int inId, float inValue)
{
    // Drops invalid ids, among them the -1 that GetMotionTargetParameter returns for a track or
    // channel out of range.
    if (IsValidParameterId (inId))
        mSink->EmitSequencerEvent (MakeSequencerParameterEvent (inId), inValue);
}

void SequencerPlayer::Forward (int inId, float inValue, bool inNotifyGui, bool inEcho)
{
    // SelectPattern can lead here outside ClockStep, when no sink may be set, so the sink is
    // tested here and not in the Emit methods.
    if (mSink != nullptr && IsValidParameterId (inId))
        mSink->ForwardParameter (inId, inValue, inNotifyGui, inEcho, false, false, false);
}

} // namespace CORVANE_ZELKO_NUVO
