// What the sequencer player takes in live: pads pressed, played and recorded,
// and knob moves recorded as motion.

#include "kernel/current_instrument.h"
#include "kernel/sequencer_player.h"
#include "kernel/sequencer_player_detail.h"
#include "platform/system/float_to_int.h"

#include "patterns/pattern_store.h"

#include <algorithm>
#include <cmath>

namespace CORVANE_ZELKO_NUVO {

using namespace sequencer_detail;

bool SequencerPlayer::RecordMotion (int inId, float inValue)
{
    NoteChange();
    if (! IsReady() || mCurrentStep < 0 || ! std::isfinite (inValue))
        return false;
    const int instrument = CurrentInstrumentFromValue (ReadParameter (kParam_CurrentInstrument));
    bool snapChannel6 = false;
    if (inId >= 143 && inId <= 158)
    {
        const float snap = ReadParameter (inId + 3028);
        snapChannel6 = snap == 1.0f || snap == 2.0f;
    }
    int track = 0;
    int channel = 0;
    bool snapped = false;
    if (! MapMotionParameter (inId, instrument, snapChannel6, &track, &channel, &snapped))
        return false;

    const double fraction = Frac (Phase (mPosition));
    const int step = MotionStep (fraction);
    const int quarter = snapped ? 0 : std::min (3, static_cast<int> (4.0 * fraction));
    RecallCell* const cell = FindCell (*mStore, mBank, mPattern, track, step);
    if (cell == nullptr)
        return false;

    MotionRecordState& record = mMotionRecord[track][channel];
    if (record.mRecording)
        FillRecordedGap (track, channel, record.mStep, record.mQuarter, step, quarter);
    cell->mMotion[channel][quarter] = std::clamp (inValue, 0.0f, 1.0f);
    cell->mChannelMask |= uint64_t {1} << channel;
    mStore->mPatterns[mBank][mPattern].mModified = 1;
    record.mRecording = true;
    mRecordingChannels[track] |= uint64_t {1} << channel;
    record.mStep = step;
    record.mQuarter = quarter;
    record.mValue = inValue;
    return true;
}

void SequencerPlayer::FillRecordedGap (int inTrack, int inChannel, int inFromStep, int inFromQuarter, int inToStep,
                                       int inToQuarter)
{
    const int quarters = 4 * mPatternLength;
    const int from = inFromStep * 4 + inFromQuarter;
    const int gap = Mod (inToStep * 4 + inToQuarter - from, quarters);
    if (gap <= 1 || gap > 4)
        return; // neighbours, the same quarter, or a jump: nothing to fill
    for (int i = 1; i < gap; ++i)
    {
        const int position = (from + i) % quarters;
        RecallCell* const cell = FindCell (*mStore, mBank, mPattern, inTrack, position / 4);
        if (cell == nullptr)
            return;
        cell->mMotion[inChannel][position % 4] = kMotionNoValue;
        bool empty = true;
        for (int q = 0; q < kMotionSubStepCount; ++q) // packed cell: no references into it
            empty = empty && cell->mMotion[inChannel][q] == kMotionNoValue;
        if (empty)
            cell->mChannelMask &= ~(uint64_t {1} << inChannel);
    }
}

// ---- pads ------------------------------------------------------------------------

bool SequencerPlayer::IsPadPressed (int inPad) const
{
    return inPad >= 0 && inPad < kSequencerTrackCount && mTracks[inPad].mPressed;
}

bool SequencerPlayer::IsEraseHeld (int inPad) const
{
    return inPad >= 0 && inPad < kSequencerTrackCount && mEraseHeld[inPad];
}

void SequencerPlayer::ClearEraseMarks()
{
    NoteChange();
    for (bool& held : mEraseHeld)
        held = false;
}

bool SequencerPlayer::HandlePadNote (int inStatus, int inNote, int inVelocity)
{
    NoteChange();
    const int kind = inStatus & 0xF0;
    if (kind == kStatusChannelPressure)
    {
        for (int p = 0; p < kSequencerTrackCount; ++p)
            SetPadPressure (p, inNote);
        return false;
    }
    if (inNote < kSequencerFirstPadNote || inNote > kLastPadNote)
        return false;
    const int pad = inNote - kSequencerFirstPadNote;
    if (kind == kStatusPolyPressure)
    {
        SetPadPressure (pad, inVelocity);
        return false;
    }
    // A note on of velocity 0 is a release, as everywhere in MIDI.
    if (kind == kStatusNoteOff || (kind == kStatusNoteOn && inVelocity == 0))
    {
        PressPad (pad, false, 0);
        return false;
    }
    if (kind == kStatusNoteOn)
        return PressPad (pad, true, inVelocity);
    return false;
}

void SequencerPlayer::SetPadPressure (int inPad, int inValue)
{
    NoteChange();
    if (inPad < 0 || inPad >= kSequencerTrackCount || ! mTracks[inPad].mPressed)
        return;
    if (mVelocityRamp && ReadSwitch (kParam_RollerVelocityRamp))
        return;
    mTracks[inPad].mRepeatVelocity = ClampVelocity (inValue);
}

bool SequencerPlayer::PressPad (int inPad, bool inPressed, int inVelocity)
{
    NoteChange();
    if (inPad < 0 || inPad >= kSequencerTrackCount)
        return false;
    TrackState& pad = mTracks[inPad];
    if (pad.mPressed == inPressed)
        return false;
    pad.mPressed = inPressed;
    if (! inPressed)
    {
        pad.mFirstNotePending = false;
        return false;
    }

    if (ReadSwitch (kParam_RollerVelocityRamp))
    {
        pad.mRepeatVelocity = static_cast<int> (kRepeatRampStart);
        mVelocityRamp = true;
    }
    else
        pad.mRepeatVelocity = ClampVelocity (inVelocity);
    pad.mTripletCycle = 0;

    const bool active = ReadParameter (kParam_RollerBypass) == 0.0f;
    if (active)
    {
        double r = RepeatInterval();
        while (r > 1.0)
            r *= 0.5;
        pad.mFirstNotePending = true;
        pad.mPressTime = Wrap ((std::floor (mGrid / r) + 1.0) * r, mPatternLength);
        pad.mLastRepeatTime = pad.mPressTime;
    }
    return active;
}

bool SequencerPlayer::RecordPadNote (int inStatus, int inNote, int inVelocity, bool inHoldWrite)
{
    NoteChange();
    if (mCurrentStep < 0)
        return true;
    const int kind = inStatus & 0xF0;
    const bool noteOn = kind == kStatusNoteOn && inVelocity > 0;
    const bool noteOff = kind == kStatusNoteOff || (kind == kStatusNoteOn && inVelocity == 0);
    const bool erase = ReadParameter (kParam_CopyEraseMode) == 1.0f;
    const bool isPad = inNote >= kSequencerFirstPadNote && inNote <= kLastPadNote;
    const int pad = inNote - kSequencerFirstPadNote;

    if (noteOn && erase)
    {
        // Erasing writes the store as the steps pass: while it may not be
        // written, the pad only plays.
        if (inHoldWrite)
            return true;
        if (isPad)
            mEraseHeld[pad] = true;
        return false;
    }
    if (! isPad)
        return true;
    if (noteOn)
    {
        if (mStore == nullptr)
            return true;
        int timing = kStepShiftOnGrid;
        if (! ReadSwitch (kParam_QuantizeRecord))
            timing = (kStepShiftOnGrid + static_cast<int> (255.0 * Frac (Phase (mPosition)))) % 256;
        const int step = std::clamp (mLoopOn ? mLoopStep : mCurrentStep, 0, kPatternStepCount - 1);
        const auto velocity = static_cast<uint8_t> (ClampVelocity (inVelocity));
        if (! inHoldWrite)
            SetStepVelocityAndShift (*mStore, mBank, mPattern, step, pad, velocity, static_cast<uint8_t> (timing));
        else if (mHeldNoteCount < kMaxHeldRecordedNotes) // more within the snapshot's few ms: the latest are not kept
            mHeldNotes[mHeldNoteCount++] = { static_cast<int16_t> (mBank), static_cast<int16_t> (mPattern),
                                             static_cast<int16_t> (step), static_cast<int16_t> (pad), velocity,
                                             static_cast<uint8_t> (timing) };
        ClearStepNote (pad);
        return true;
    }
    if (noteOff && erase)
        mEraseHeld[pad] = false;
    return true;
}

void SequencerPlayer::WriteHeldRecordedNotes()
{
    if (mHeldNoteCount == 0)
        return;
    NoteChange();
    if (mStore != nullptr)
        for (int i = 0; i < mHeldNoteCount; ++i)
        {
            const HeldRecordedNote& note = mHeldNotes[i];
            SetStepVelocityAndShift (*mStore, note.bank, note.pattern, note.step, note.pad, note.velocity, note.shift);
        }
    mHeldNoteCount = 0;
}

} // namespace CORVANE_ZELKO_NUVO
