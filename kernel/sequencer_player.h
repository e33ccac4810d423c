#pragma once
// SequencerPlayer: the kernel's step sequencer clock. Once per 32-frame block
// it turns the transport parameters, the tempo and the pattern store into
// step triggers (pad note 60 + track), motion playback (parameter changes),
// pad repeat notes, the MIDI clock transport, and the step and beat reports
// the kernel publishes. While recording it writes pad notes and motion back
// into the pattern store.
//
// Everything it produces goes out through a SequencerEventSink, which the
// kernel implements (and tests replace with a recorder):
//   EmitSequencerEvent (MakeSequencerNoteEvent (status, note, velocity), v)
//       kind 92, byte 1 status, byte 2 note, byte 3 velocity; v = 0 for the
//       step notes and their note offs, v = 1 for pad repeat notes
//   EmitSequencerEvent (MakeSequencerParameterEvent (id), value)
//       kind 12, bytes 1-2 the parameter id: motion values and the per-track
//       motion-active masks (3155 + track)
//   ForwardParameter (id, value, flags...)   the kernel's parameter entry:
//       tempo scale 3824, bank 3133, pattern 3134, queued resets to 1.0
//   UpdateLoopDivide (bank, pattern, false)  after a pattern switch at wrap
//   SendMidiClock (0 tick, 1 start, 2 stop, 3 continue)
//
// Per block the kernel calls, in this order:
//   SetBlockInputs (rate, kernel tempo, external tempo, swing amount)
//   ClockStep (start request, stop request, host callback count)
//   GetStepReport (...) and GetBeatReport (...)
//   ClearPatternChanged() once it has published a reported pattern switch.
// Start, Pause, Stop (from parameter 3147, which ClockStep also reads),
// Locate, SelectPattern and the pad and recording calls come between blocks.
// A Locate right after a start makes the first block begin at that position.
//
// A pattern becomes current only once its pages are resident (pattern_store.h
// residency): a switch to one that is not yet keeps the current pattern
// playing, asks the memory keeper for it, and lands at the first block (an
// instant switch) or pattern start (a queued switch, the step-0 re-read)
// where it is resident. Stores made resident whole never wait.
//
// Thread contract: every operation runs on the audio thread (or while no
// block renders), except QueueParameterReset, which one other thread at a
// time may call (a lock-free single-producer ring). Nothing here allocates,
// locks or logs. Recording and erase-held pads write the pattern store in
// place (single bytes and floats). Values read from the store and the
// parameters are bounded before use: a tempo that is 0, negative or not
// finite is refused, pattern lengths are kept within 1-64 and time base
// indices within 0-10.

#include "kernel/parameter_ids.h"

#include <atomic>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class ParameterMirror;
struct PatternStore;
struct RecallPattern;

constexpr int kSequencerTrackCount = 16;
constexpr int kSequencerMotionChannelCount = 36;
constexpr int kSequencerFirstPadNote = 60;
constexpr int kSequencerBlockFrames = 32;
constexpr int kSequencerNoteGateBlocks = 31;
constexpr int kSequencerMaxRollCount = 9;            // 10 note-on times per step
constexpr int kSequencerResetQueueSize = 576;
constexpr int kSequencerMaxStepBlocks = 1 << 20;
constexpr int kSequencerEventKind_NOTE = 92;
constexpr int kSequencerEventKind_PARAMETER = 12;

// Play states (parameter 3147).
enum SequencerPlayState
{
    kSequencerPlayState_STOP = 0,
    kSequencerPlayState_PLAY = 1,
    kSequencerPlayState_PAUSE = 2,
};

// MIDI clock operations of the sink.
enum SequencerClockOperation
{
    kSequencerClock_TICK = 0,
    kSequencerClock_START = 1,
    kSequencerClock_STOP = 2,
    kSequencerClock_CONTINUE = 3,
};

constexpr uint32_t MakeSequencerNoteEvent (int inStatus, int inNote, int inVelocity)
{
    return static_cast<uint32_t> (kSequencerEventKind_NOTE) | (static_cast<uint32_t> (inStatus) & 0xFFu) << 8
         | (static_cast<uint32_t> (inNote) & 0xFFu) << 16 | (static_cast<uint32_t> (inVelocity) & 0xFFu) << 24;
}

constexpr uint32_t MakeSequencerParameterEvent (int inId)
{
    return static_cast<uint32_t> (kSequencerEventKind_PARAMETER) | (static_cast<uint32_t> (inId) & 0xFFFFu) << 8;
}

// What the player sends; the kernel implements it (audio thread).
class SequencerEventSink
{
public:
    virtual ~SequencerEventSink() = default;
    // A note (kind 92) or a parameter set (kind 12); see the header comment.
    virtual void EmitSequencerEvent (uint32_t inEvent, float inValue) = 0;
    // The kernel's parameter entry: applied and recorded, capturable, with
    // the five flags given here.
    virtual void ForwardParameter (int inId, float inValue, bool inNotifyGui, bool inEchoToController,
                                   bool inNotifyHost, bool inItemFollowUp, bool inUndoable) = 0;
    virtual void UpdateLoopDivide (int inBank, int inPattern, bool inKeepDivide) = 0;
    virtual void SendMidiClock (int inOperation) = 0;
};

// Timing inputs of one block. A value that is not usable (rate outside
// 8000-384000, tempo not finite or outside 1-999 BPM, swing not finite)
// is refused and the last accepted one stays in force.
struct SequencerBlockInputs
{
    double mSampleRate = 44100.0;
    float mKernelTempo = 120.0f;    // BPM
    float mExternalTempo = 120.0f;  // BPM of the MIDI clock followed under clock source 1
    float mSwingAmount = 0.0f;      // shuffle fraction, 0 = straight
};

// Steps per beat of a time base index; an index outside 0-10 is bounded.
double StepsPerBeatOfTimeBase (int inIndex);
// Parameter driven by motion channel inChannel (0-35) of track inTrack, or -1.
int GetMotionTargetParameter (int inTrack, int inChannel);
// The base parameter (the controller item) whose value motion channel
// inChannel (0-35) of track inTrack overrides, or -1: the inverse of
// MapMotionParameter for the per-track ids.
int GetMotionItemParameter (int inTrack, int inChannel);
// The motion flag of a track's channel (0-38): 1751 + 39 x track + channel, or -1.
int GetMotionFlagParameter (int inTrack, int inChannel);
// Maps a recordable parameter id to (track, channel); false for any other
// id. outSnapped tells whether the value is stored on the step's first
// quarter (inSnapChannel6: the snap choice of parameter id + 3028).
bool MapMotionParameter (int inId, int inCurrentInstrument, bool inSnapChannel6, int* outTrack, int* outChannel,
                         bool* outSnapped);
// Depth of the swing offset in seconds for unswung step seconds inStepSeconds.
double SwingDepth (double inSwingAmount, double inStepSeconds, double inStepsPerBeat);

// Everything the player keeps between blocks, with its values after
// construction (Reset assigns a fresh copy).
struct SequencerPlayerState
{
    struct TrackState
    {
        // step note
        int mVelocity = 0;
        bool mAccent = false;
        int mRollCount = 0;
        int mRollIndex = 0;
        int mNoteTimes[kSequencerMaxRollCount + 1] = {};
        int mGateBlocks = -1;          // blocks since the last note on, -1 none
        // pad
        bool mPressed = false;
        bool mFirstNotePending = false;
        double mPressTime = 0.0;       // steps
        double mLastRepeatTime = 0.0;  // steps
        int mTripletCycle = 0;
        int mRepeatVelocity = 0;
    };

    struct MotionRecordState
    {
        bool mRecording = false;
        int mStep = 0;
        int mQuarter = 0;
        float mValue = 0.0f;
    };

    // transport
    int mPlayState = kSequencerPlayState_STOP;
    int mPreviousPlayState = kSequencerPlayState_STOP;
    int mTransportState = 0;
    bool mRewind = true;
    bool mHalted = true;
    bool mRestart = true;
    bool mWasSending = false;
    bool mStopAtEnd = false;
    bool mEndReached = false;
    bool mFirstBeatPending = true;
    bool mLocated = false;
    bool mRelocateNow = false;   // the next running block starts at the located position
    bool mStepStarted = false;
    uint32_t mCallbackCount = 0;

    // timing
    double mSampleRate = 44100.0;
    float mKernelTempo = 120.0f;
    float mExternalTempo = 120.0f;
    float mSwingAmount = 0.0f;
    double mSwingScale = 1.0;
    double mSecondsPerBeat = 0.5;
    double mStepsPerBeat = 4.0;
    int mPatternLength = 16;

    // steps
    int mCurrentStep = -2;
    int mPreviousStep = -2;
    bool mStepChanged = true;
    bool mFirstStep = true;
    int mStepBlocks = 1;
    int mBlocksInStep = 0;
    int mNominalBlock = 0;       // the step's nominal time, in blocks from its window start
    bool mStepReportDue = false;
    double mLastBeatIndex = -1.0;

    // loop
    bool mLoopOn = false;
    int mLoopStartStep = 0;
    int mLoopStep = 0;

    // positions (beats)
    double mPosition = 0.0;
    double mEndPosition = 0.0;
    double mUnswungPosition = 0.0;
    double mPublishedUnswung = 0.0;
    double mLoopStartPoint = 0.0;
    double mLastLocated = -1.0;
    double mClockPosition = 0.0;
    int mPublishedStepsPerBeat = 4;
    int mPublishedLength = 16;

    // patterns
    int mBank = 0;
    int mPattern = 0;
    int mNextBank = -1;
    int mNextPattern = -1;
    bool mPatternChanged = false;
    // An instant switch waiting for its pattern to become resident.
    int mWaitBank = -1;
    int mWaitPattern = -1;

    TrackState mTracks[kSequencerTrackCount];
    // Bit t: track t's gate is open (mGateBlocks >= 0), its step note has a
    // velocity. The gate pass walks only these.
    uint32_t mOpenGates = 0;
    uint32_t mStepNotes = 0;
    bool mEraseHeld[kSequencerTrackCount] = {};
    MotionRecordState mMotionRecord[kSequencerTrackCount][kSequencerMotionChannelCount];
    // Bit c of track t: channel c may be recording (every recording one is).
    uint64_t mRecordingChannels[kSequencerTrackCount] = {};
    // the motion-active masks as last sent, to tell our own sets from others'
    uint64_t mSentActiveBits[kSequencerTrackCount] = {};
    float mSentActiveValue[kSequencerTrackCount] = {};

    // pad repeat
    bool mRepeatActive = false;
    double mRepeatInterval = 4.0;
    bool mRepeatTriplet = false;
    double mTripletIntervals[3] = { 4.0, 4.0, 4.0 };
    double mSwingInterval = 4.0;
    bool mSwingShort = false;
    bool mVelocityRamp = false;
    double mGrid = 0.0;          // steps
    double mPreviousGrid = 0.0;
    double mFreeGrid = 0.0;
};

class SequencerPlayer : private SequencerPlayerState
{
public:
    SequencerPlayer();

    SequencerPlayer (const SequencerPlayer&) = delete;
    SequencerPlayer& operator= (const SequencerPlayer&) = delete;

    // Borrowed; the player does nothing audible until all three are set.
    void AttachSink (SequencerEventSink* inSink) { mSink = inSink; }
    void AttachPatternStore (PatternStore* inStore);
    // Stores the reader and takes the bank (3133) and pattern (3134) from it.
    void AttachParameterReader (const ParameterMirror* inReader);

    // Back to the state after construction; the attachments stay.
    void Reset();

    void SetBlockInputs (const SequencerBlockInputs& inInputs);
    void ClockStep (bool inStartRequest, bool inStopRequest, uint32_t inCallbackCount);

    // True in the block where the step reaches its nominal time.
    bool GetStepReport (int* outPreviousStep, int* outCurrentStep, bool* outPatternChanged) const;
    // True when a beat was passed since the last report; outFlag marks a beat
    // inside a step (time bases below one step per beat).
    bool GetBeatReport (bool* outFlag);
    void ClearPatternChanged() { mPatternChanged = false; }

    // Transport (the kernel's application of parameter 3147).
    void Start (double inPosition);
    void Pause();
    void Stop();
    void Rewind();
    // Follows the host's position in beats while playing.
    void Locate (double inBeats, bool inRestart);

    void SelectPattern (int inPattern, int inBank);

    // Pads and recording (the kernel's MIDI input).
    bool HandlePadNote (int inStatus, int inNote, int inVelocity);
    void SetPadPressure (int inPad, int inValue);
    // Returns true when the pad went from released to pressed with the
    // repeat engine active.
    bool PressPad (int inPad, bool inPressed, int inVelocity);
    // inHoldWrite: the store may not be written now (its undo snapshot is
    // being taken); a recorded note's cell is kept, with the step and timing
    // it was played at, until WriteHeldRecordedNotes. Erasing waits too.
    bool RecordPadNote (int inStatus, int inNote, int inVelocity, bool inHoldWrite = false);
    // Writes the cells held by RecordPadNote, in the order they were played.
    void WriteHeldRecordedNotes();
    bool HasHeldRecordedNotes() const { return mHeldNoteCount > 0; }
    bool RecordMotion (int inId, float inValue);

    // Appends an id set to 1.0 at the next pattern start; dropped when 576
    // are queued. Any one thread at a time.
    void QueueParameterReset (int inId);
    void ClearEraseMarks();
    void SetStopAtEnd (bool inStopAtEnd)
    {
        NoteChange();
        mStopAtEnd = inStopAtEnd;
    }
    // Rendering faster than real time (offline), a switch never waits for a
    // pattern's pages: it lands where it always did and a page fault costs
    // nothing audible. The pattern is still asked for.
    void SetSwitchesWaitForResidency (bool inWait) { mSwitchesWait = inWait; }
    // A halted block that provably does what the two before it did (no
    // input, parameter, pattern or transport change since, no gate, pad,
    // switch, clock output or beat pending) only moves the MIDI clock and
    // the free-running repeat grid, as the full block would. Off, every
    // block takes the full path; the state and output are the same.
    void SetRestingSteps (bool inRest) { mRestingSteps = inRest; }
    // Blocks that took the resting step so far.
    uint32_t GetRestingBlocks() const { return mRestingBlocks; }

    // ---- state
    int GetPlayState() const { return mPlayState; }
    int GetTransportState() const { return mTransportState; }
    bool IsHalted() const { return mHalted; }
    bool IsEndReached() const { return mEndReached; }
    int GetCurrentStep() const { return mCurrentStep; }
    int GetLoopStep() const { return mLoopStep; }
    int GetBank() const { return mBank; }
    int GetPattern() const { return mPattern; }
    int GetNextBank() const { return mNextBank; }
    int GetNextPattern() const { return mNextPattern; }
    bool IsPatternChanged() const { return mPatternChanged; }
    // True after a ClockStep that took the resting step (no step, no beat).
    bool IsRestingBlock() const { return mRestBlock; }
    double GetStepsPerBeat() const { return mStepsPerBeat; }
    int GetPatternLength() const { return mPatternLength; }
    double GetSecondsPerBeat() const { return mSecondsPerBeat; }
    int GetStepBlocks() const { return mStepBlocks; }
    int GetBlocksInStep() const { return mBlocksInStep; }
    bool IsRepeatActive() const { return mRepeatActive; }
    bool IsPadPressed (int inPad) const;
    bool IsEraseHeld (int inPad) const;
    double GetSwingScale() const { return mSwingScale; }

    // Positions the kernel publishes (beats; MIDI clock in ticks).
    double GetPosition() const { return mPosition; }
    double GetUnswungPosition() const { return mPublishedUnswung; }
    double GetClockPosition() const { return mClockPosition; }
    int GetPublishedStepsPerBeat() const { return mPublishedStepsPerBeat; }
    int GetPublishedLength() const { return mPublishedLength; }

private:
    // A recorded note whose cell waits for the store (see RecordPadNote).
    struct HeldRecordedNote
    {
        int16_t bank, pattern, step, pad;
        uint8_t velocity, shift;
    };
    static constexpr int kMaxHeldRecordedNotes = 256;
    HeldRecordedNote mHeldNotes[kMaxHeldRecordedNotes] = {};
    int mHeldNoteCount = 0;

    float ReadParameter (int inId) const;
    bool ReadSwitch (int inId) const { return ReadParameter (inId) != 0.0f; }
    int ReadRounded (int inId, int inLow, int inHigh, int inFallback) const;
    int ClockSource() const;
    bool IsReady() const { return mSink != nullptr && mStore != nullptr && mReader != nullptr; }

    void SetPlayState (int inState);
    void UpdateTempo (bool inMayPublish);
    double TicksPerSample() const;
    bool IsClockTickDue (double inTicksPerSample) const;
    void RunTransport (int inPlayState, bool inChanged, bool inSendingOn, bool inSendingOff, bool inTickDue);
    void RewindPositions (int inClockSource);
    bool ApplyPendingPattern();
    // True when the pattern may be played now (its pages resident); else
    // asks the memory keeper for it, and the switch waits.
    bool IsPlayable (int inBank, int inPattern) const;
    void ReloadPattern();
    double LoadTimeBase() const;
    int LoadLength() const;
    double PatternBeats() const { return mPatternLength / mStepsPerBeat; }
    // Steps since the anchor (the nominal time of the pattern's step 0).
    double Phase (double inPosition) const { return (inPosition - mLoopStartPoint) * mStepsPerBeat; }
    double SwingOffset (double inStepSeconds, double inBlockSeconds);
    double FreeRunStepSeconds (double inStepSeconds) const;

    void TriggerStep (int inStepBlocks, bool inRelocated);
    void UpdateLoopStep();
    void TriggerTracks();
    void ClearStepNote (int inTrack);
    void ClearAllStepNotes();
    void PlayMotion (double inStartPosition);
    void SetMotionActive (int inTrack, int inChannel, bool inActive);
    void EndPadGates (bool inRollsToo);
    void RepeatPads();
    double RepeatInterval() const;
    void SetRepeatRate (double inInterval, bool inTriplet);
    int NextRepeatVelocity (int inPad, double inInterval);
    void UpdateRepeatGrid();
    int MotionStep (double inFraction) const;
    void FillRecordedGap (int inTrack, int inChannel, int inFromStep, int inFromQuarter, int inToStep, int inToQuarter);
    void DrainResetQueue();

    // Every input that may change what a block does moves the change count.
    void NoteChange() { ++mChanges; }
    bool TryRestingStep();
    // The current pattern's header bytes the full block reads while stopped.
    uint32_t ReadPatternHeader() const;
    // Whether the halted block just run may be followed by resting ones.
    bool IsQuietHaltedBlock (bool inChanged, bool inSending) const;

    void EmitNote (int inStatus, int inNote, int inVelocity, float inSource);
    void EmitParameter (int inId, float inValue);
    void Forward (int inId, float inValue, bool inNotifyGui, bool inEcho);

    SequencerEventSink* mSink = nullptr;
    PatternStore* mStore = nullptr;
    bool mSwitchesWait = true;
    const ParameterMirror* mReader = nullptr;

    // The resting step: the inputs the last full block saw, how many full
    // halted blocks in a row were quiet with those inputs (2: a third
    // would only move the clocks), and what each block moves them by.
    bool mRestingSteps = true;
    bool mRestBlock = false;
    bool mTempoForwarded = false;
    int mQuietBlocks = 0;
    uint32_t mChanges = 0;
    uint32_t mQuietChanges = 0;
    uint32_t mQuietGeneration = 0;
    SequencerBlockInputs mQuietInputs;
    uint32_t mQuietHeader = 0;
    double mClockAdvance = 0.0;
    double mFreeGridAdvance = 0.0;
    uint32_t mRestingBlocks = 0;

    // parameter ids set to 1.0 at the next pattern start
    int32_t mResetIds[kSequencerResetQueueSize + 1] = {};
    std::atomic<uint32_t> mResetHead { 0 };
    std::atomic<uint32_t> mResetTail { 0 };
};

} // namespace CORVANE_ZELKO_NUVO
