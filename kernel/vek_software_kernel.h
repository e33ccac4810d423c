#pragma once
// The product kernel: the plug-in kernel specialised for 16 instrument
// programs, a fixed mixer and a master chain. The processor drives it: it
// renders fixed 32-frame blocks (RenderBlock), takes staged GUI reports
// (StageMessage, FlushMessages), transport, tempo and the sample rate.
//
// It holds the records of the global module blocks (1153-1174) in one area
// and their runtime instances (the 8 instrument filters, the three strip
// mixers, the four global Effect slots, the two master filters and the
// slicer), taken from the module instance pools when the kernel is built and
// bound on every reset. Kernel commands (kind 83) are accepted and left to
// the command handler that comes with them.
//
// Mix (after the voices): the voices of instruments 2k and 2k+1 are
// interleaved into pair buffer k (L1 R1 L2 R2 per frame), filtered by the
// pair's instrument filter when one of them needs it (else only split),
// then each instrument runs its two insert effects. The 16 instrument
// outputs feed the two send mixers and their return effects, then the
// master strip mixer (with both returns on strips 16 and 17), the two
// master inserts, the slicer and the selected master filter. Every 20 ms the
// master mixer's 42 peak meters are staged for the GUI.
//
// Thread contract: constructed, initialised and destroyed on the thread that
// creates the processor; RenderBlock, StageMessage, FlushMessages, the
// transport hooks, SetParameter and the MIDI hooks on the audio thread (or
// while no block renders); SetEditorOpen and IsEditorOpen on any thread;
// GetProxy's rings follow their own contracts. SetClickSamples,
// SetPreviewSource and DetachPreviewSources while no block renders (or on the
// audio thread itself); TriggerClick on the audio thread;
// RegisterPreviewSource and ReleasePreviewSource on one message-side thread.
//
// Output stage (WriteOutputs): master gain glide toward the levels record's
// master level, the sample preview, hard clip or limiter (the top record's
// soft clip switch), the main pair, the auxiliary pairs chosen per
// instrument (parameters 1735-1750) and the metronome click (pair 3010,
// volume 3011) added after the master stage.

#include "kernel/midi_output_interfaces.h"
#include "kernel/parameter_mirror.h"
#include "kernel/pattern_info_copier.h"
#include "kernel/plugin_software_kernel.h"
#include "kernel/sequencer_player.h"
#include "core/stream_server.h"
#include "kernel/parameter_ids.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

class SampleSlotBank;
class SampleLoadListener;

// The streaming service's notices about sample objects. The kernel needs
// none; they go on to whoever counts them (the loader workers' progress).
// The notices come on the streaming worker; SetForward may be called from
// any other thread but the audio thread, and no notice reaches a forward
// target after SetForward has replaced it.
class KernelStreamListener : public StreamingService::Listener
{
public:
    void SetForward (StreamingService::Listener* inListener)
    {
        const std::lock_guard<std::mutex> lock (mForwardMutex);
        mForward = inListener;
    }
    void SampleObjectLoaded (int inUid) override
    {
        const std::lock_guard<std::mutex> lock (mForwardMutex);
        if (mForward != nullptr)
            mForward->SampleObjectLoaded (inUid);
    }
    void SampleObjectSwapped (int inUid) override
    {
        const std::lock_guard<std::mutex> lock (mForwardMutex);
        if (mForward != nullptr)
            mForward->SampleObjectSwapped (inUid);
    }
    void SampleObjectReleased (int inUid) override
    {
        const std::lock_guard<std::mutex> lock (mForwardMutex);
        if (mForward != nullptr)
            mForward->SampleObjectReleased (inUid);
    }

private:
    std::mutex mForwardMutex;
    StreamingService::Listener* mForward = nullptr;
};

class AudioProcessorInterface;
class ParameterDisplay;
class ParameterMirror;
class VekProgram;
struct PatternStore;
struct ParameterSourceFlags;
struct EngineTarget;
struct StereoBlock;

// A one-channel source of preview audio (the processor adapts its player).
class SamplePreviewSource
{
public:
    virtual ~SamplePreviewSource() = default;
    virtual bool IsLoaded() const = 0;
    virtual int64_t GetNextReadPosition() const = 0;
    virtual int64_t GetTotalLength() const = 0;
    // Fills outSamples[0 .. inCount) and advances.
    virtual void GetNextBlock (float* outSamples, int inCount) = 0;
    // The kernel's command 15 starts (playing, from 0) or stops a source.
    virtual void SetPlaying (bool) {}
    virtual void SetNextReadPosition (int64_t) {}
};

constexpr int kKernelClickCount = 2;
constexpr int kAuxInstrumentCount = 16;

constexpr int kGlobalRecordAreaBytes = 2984;
constexpr int kGlobalEffectSlotCount = 4;
constexpr int kInstrumentPairCount = 8;
constexpr int kGlobalMixerCount = 3;          // master (1161), send 1 (1162), send 2 (1163)
constexpr int kFirstGlobalMixerBlock = 1161;
constexpr int kGlobalMixBufferCount = 20;     // output pins of the global mixing modules
constexpr int kMeterMessageBytes = 52;
constexpr uint32_t kMeterMessageHeader = 5971; // type 83, event code 23

// Sample assignments waiting for the kernel's command 14: the message side
// fills a ticket (the file, its path and the listener) and the command names
// the ticket, so no file or object address travels through a ring. A ticket
// the kernel does not hold (stale, forged or already taken) is ignored.
constexpr int kSampleAssignmentTickets = 64;
constexpr int kCommand_CancelSampleLoads = 13;
constexpr int kCommand_AssignSample = 14;
// Controller light (A2 0 on, 1 off; A3 item), controller display text (a
// flags word and up to 32 text words), the "... Loaded" text (A2 kind 1-6).
constexpr int kCommand_ControllerLight = 2;
constexpr int kCommand_ControllerDisplay = 3;
constexpr int kCommand_ShowLoadedText = 17;
// The preview source: the message side registers a source and gets a
// ticket; command 15 names the ticket in its first payload word (the second
// word is 0), never an address. 0, a stale or a forged ticket clears the
// preview. A registered source is freed by the message side only once the
// kernel has let go of it (ReleasePreviewSource says so).
constexpr int kCommand_SetPreviewSource = 15;
constexpr int kPreviewSourceTickets = 4;
// 20 log10 of a magnitude for level meters (-140 for zero, at most 200):
// within 2e-4 dB of the library's log, without its call. Any thread.
float MeterLevelDb (float inMagnitude);
// MeterLevelDb of 32 magnitudes at once; each level equals MeterLevelDb's bit for bit.
void MeterLevelsDb (const float* inMagnitudes, float* outLevels);

class VekSoftwareKernel : public PluginSoftwareKernel, public SequencerEventSink
{
public:
    VekSoftwareKernel();
    ~VekSoftwareKernel() override;

    void Init() override;
    // Clears the global records and the transport; the pools and rings stay.
    void Reset();

    // Lets the kernel read parameters (the GUI-side mirror); may be null.
    void SetParameterReader (const ParameterMirror* inMirror);
    float ReadParameter (int inId) const { return mParameters != nullptr ? mParameters->Get (inId) : 0.0f; }

    using PluginSoftwareKernel::SetSampleRate;
    bool SetSampleRate (double inRate) override;
    // Returns true when the rate in force changed.
    bool SetSampleRate (double inRate, int inHostBlockSize);
    // Kernel blocks in 20 ms, truncated (27 at 44100 Hz).
    uint32_t GetBlocksPer20ms() const { return mBlocksPer20ms; }

    void SetCallbackCount (uint32_t inCount) { mCallbackCount = inCount; }
    uint32_t GetCallbackCount() const { return mCallbackCount; }

    // The host's transport: start keeps the position for the player and
    // publishes play, stop publishes stop (or pause), locate follows the
    // host's position.
    void StartTransport (double inPpq) override;
    void StopTransport (bool inStop) override;
    void Locate (double inPpq, int inFlags) override;
    bool IsTransportPlaying() const { return mTransportPlaying; }
    // The sequencer is playing.
    bool IsPlaying() const;
    // Before (true) and after (false) an offline render.
    void PrepareExport (bool inStopAtEnd);
    // A released controller item's parameter returns to its base value at
    // the next pattern start. One thread at a time.
    void QueueItemRelease (int inId);
    SequencerPlayer* GetSequencer() { return mPlayer; }

    // The sequencer's events (audio thread).
    void EmitSequencerEvent (uint32_t inEvent, float inValue) override;
    void UpdateLoopDivide (int inBank, int inPattern, bool inKeepDivide) override;
    void SendMidiClock (int inOperation) override;
    // Applies the base value of every channel with motion in the current
    // pattern again, for one track or all (-1).
    void ResendUsedMotionGroups (int inTrack);

    // The kernel's MIDI input hook: recording, pads and choke groups.
    bool HandleMidiInput (int inStatus, int inData1, int inData2, int inKind) override;

    // Parameter application from the funnel: the change reaches the module
    // records through the display's engine targets, then the behaviour
    // attached to the id runs; values the kernel changes in reaction are
    // published back through the processor.
    virtual void SetParameter (int inId, float inValue, bool inItemFollowUp);

    // Borrowed, set by the processor while no block renders; null detaches.
    void SetProcessor (AudioProcessorInterface* inProcessor) { mProcessor = inProcessor; }
    // The MIDI clock sender and the MIDI output steps (borrowed; null = none).
    void SetMidiOutputs (VekMidiClockOutInterface* inClockOut, VekSequencerMidiOutInterface* inNotesOut)
    {
        mMidiClockOut = inClockOut;
        mSequencerMidiOut = inNotesOut;
    }
    void SetParameterDisplay (ParameterDisplay* inDisplay) { mDisplay = inDisplay; }
    void SetPatternStore (PatternStore* inStore);
    PatternStore* GetPatternStore() const { return mPatternStore; }
    // The store as it was when recording last started, once its copy is
    // complete; null while the copy is pending (any thread).
    const PatternStore* GetRecordedPatternCopy() const { return mCopier.GetCopy(); }
    VekPatternInfoCopier& GetPatternInfoCopier() { return mCopier; }

    // A record target: the block's setter on the record of (program 0 the
    // globals, 1-16 a loaded program). False when nothing was applied.
    // While recording, the sequencer records the value at the current step.
    void RecordParameterMotion (int inId, float inValue);

    bool ApplyRecordParameter (int inProgram, int inBlock, int inIndex, int inRaw, float* outDisplay,
                               int32_t* outUnit);

    // Borrows the decoded channels of click inIndex (0 high, 1 low); the
    // owner keeps them alive while the kernel lives or until replaced. Null
    // or a length of 0 leaves that click silent.
    void SetClickSamples (int inIndex, const float* const* inChannels, int inNumChannels, int inLength);
    // Starts click inIndex from its first sample.
    void TriggerClick (int inIndex);
    bool IsClickActive() const { return mClickActive; }

    // Samples. The bank (memory samples of the sample oscillators) is made
    // with the kernel; the streaming client (the sample players' disk
    // streams) is registered with the process's streaming service when one
    // runs (-1 otherwise).
    SampleSlotBank* GetSampleBank() const { return mSampleBank.get(); }
    int GetStreamingClient() const;
    // Where the streaming service's notices of this kernel's client go on to.
    KernelStreamListener* GetStreamListener() const { return mStreamListener.get(); }
    // Message side: hands a sample file (owned from here on; null empties the
    // position) to the kernel and returns the ticket command 14 names, 0 when
    // every ticket is taken (the file is then closed here).
    uint32_t QueueSampleAssignment (FILE* inFile, const char* inPath, SampleLoadListener* inListener);
    // Takes a ticket back that was never sent (its file is closed).
    void CancelSampleAssignment (uint32_t inTicket);

    // Borrowed; null detaches.
    void SetPreviewSource (SamplePreviewSource* inSource) { mPreviewSource = inSource; }
    // A caller whose output buffer nobody but the kernel writes may name it
    // (while no block renders): channels the kernel left silent there are
    // not cleared again. Null: every buffer is cleared in full.
    void SetOwnOutputBuffer (const float* inBuffer)
    {
        mOwnOutputs = inBuffer;
        mOwnSilentChannels = 0;
    }
    // The channels of that buffer besides the main pair (bit per channel)
    // known to hold zeros after the last block (audio thread).
    uint64_t GetOwnSilentChannels() const { return mOwnSilentChannels; }
    // Message side: a ticket for command 15 (0 when every ticket is in use).
    // The source stays borrowed until ReleasePreviewSource returns true.
    uint32_t RegisterPreviewSource (SamplePreviewSource* inSource);
    // Message side: frees the ticket unless the kernel holds its source now
    // (then false: ask again after a command that lets it go). A stale
    // ticket counts as freed. Never waits.
    bool ReleasePreviewSource (uint32_t inTicket);
    // While no block renders: the kernel lets go of every registered source.
    void DetachPreviewSources();
    SamplePreviewSource* GetPreviewSource() const { return mPreviewSource; }

    void RenderBlock (int inA, const float* inB, int inNumChannels, float* outChannels, int inFrames) override;

    bool GetClipFlag() const { return mClipFlag; }
    float GetMasterGain() const { return mMasterGain; }

    // Binds the four global Effect slots and both insert slots of every
    // instrument again on their records (before an offline render).
    void RebindEffects();

    // An instrument's final output (after its inserts) of the last block;
    // channel 0 left, 1 right.
    const float* GetInstrumentOutput (int inInstrument, int inChannel) const;
    // The instrument program of track inTrack (0-15), or null.
    VekProgram* GetInstrument (int inTrack) const
    {
        return inTrack >= 0 && inTrack < kKernelTrackCount ? mInstruments[inTrack] : nullptr;
    }
    // The master filter in use: 0 the stereo filter, 1 the multi-mode filter.
    void SetMasterFilterKind (uint8_t inKind) { mMasterFilterKind = inKind != 0 ? 1 : 0; }
    uint8_t GetMasterFilterKind() const { return mMasterFilterKind; }
    // Stages whose output cannot differ from their input or from silence
    // (silent pairs, dry insert slots and effects, the master filter once its
    // bypass fade has ended) are skipped; off, every stage runs as it would
    // without the shortcut. The output is the same bit for bit either way.
    void SetIdleStageSkipping (bool inSkip) { mSkipIdleStages = inSkip; }
    // Blocks whose mix was left at rest (RenderMixAtRest) so far.
    uint32_t GetBlocksAtRest() const { return mBlocksAtRest; }
    // Meter bytes as the GUI receives them (n in byte n mod 4 of word n / 4).
    static uint8_t MeterByte (float inPeak);
    static uint32_t MeterWord (const uint8_t* inBytes, int inCount);

    // The kernel's own publications; the processor's funnel by default.
    virtual void PublishParameter (int inId, float inValue, const ParameterSourceFlags& inFlags);
    // The dispatcher's parameter entry (kind 12 events).
    void ForwardParameter (int inId, float inValue, bool inNotifyGui, bool inEchoToController, bool inNotifyHost,
                           bool inItemFollowUp, bool inUndoable) override;

    virtual void PitchWheel (int, int, int) {}
    // Every sounding voice of every instrument is released (a host's "all
    // notes off" or "all sound off"); audio thread.
    virtual void AllNotesOff();
    virtual void StopHook() {}

protected:
    ModuleInstance* GetGlobalModuleInstance (int inBlock) override;
    // A strip mixer's record handed out may be written by its taker: the
    // hand-out is told as a write (see NoteStripRecordWrite).
    ModuleRecordSpan GetGlobalModuleRecord (int inBlock) override;
    ModuleRecordSpan LookUpGlobalModuleRecord (int inBlock) override;
    // Tells the mix at rest that a strip mixer's record (inProgram 0, blocks
    // 1161-1163) was written or handed out, from any thread: its next block
    // compares the strip words again. A writer tells it after its write.
    void NoteStripRecordWrite (int inProgram, int inBlock)
    {
        if (inProgram == 0 && inBlock >= kFirstGlobalMixerBlock && inBlock < kFirstGlobalMixerBlock + kGlobalMixerCount)
            mStripRecordWrites.fetch_add (1, std::memory_order_release);
    }
    int HandleCommand (uint32_t inHeader, const uint32_t* inPayload, int inPayloadWords) override;
    void OnProgramsReloaded (int inTrack, bool inFlag, int inValue) override;
    void WriteOutputs (int inNumOutputs, float* outOutputs) override;

    // 0: the master chain's final pair; 1-16: instrument t's bus pair of the
    // master strip mixer (its strip after level, mute and solo when routed to
    // an auxiliary pair, silence otherwise).
    virtual void GetBusBuffers (int inIndex, const float** outLeft, const float** outRight);

    void ProcessInstrumentFilters() override;
    void BeforeProgramsRender() override;
    void MixPrograms() override;
    // A block after two in which every stage settled (no voice, every strip
    // and return silent, every mixer quiet, the master chain passing silence,
    // the output glide landed, nothing playing into the outputs) and nothing
    // has arrived since: it writes zeros and takes only the steps a full
    // block would (meter clearing and glides, the slicer while its position
    // moves, the transport and meter clocks). Off with the idle stages.
    bool RenderMixAtRest (int inNumOutputs, float* outOutputs) override;
    bool MixRestsBehindVoices() override;
    bool BindProgram (int inTrack, uint8_t* ioWorkArea, KernelUsageSnapshot* outUsed) override;
    void StopProgram (int inTrack) override;
    // The base's program set-up, then each program's sample records.
    void InitPrograms() override;
    void StartProgramVoices (int inTrack, int inNote, int inVelocity, uint32_t inPayload, bool inPending) override;

private:
    // 0: every instrument's sample positions; 1-16: that program's.
    void ResetSamplePositionsAfterReload (int inTrack);
    void AllocateGlobalModules();
    void ReleaseGlobalModules();
    void BindGlobalModules();
    // The slicer's memory and set-up follow the sample rate (no block renders).
    void PrepareSlicerForRate (bool inRateChanged);
    // The memory keeper's part for the slicer: its recording's headroom.
    static void KeepSlicerAhead (void* inKernel);
    void BindGlobalEffect (int inSlot);
    void BuildPairBuffer (int inPair);
    bool SumTrackBuses (int inTrack);
    bool IsInsertSlotDry (ModuleInstance* inSlot, const StereoBlock& inInput, bool inKnownFinite = false) const;
    bool IsInstrumentFilterNeeded (int inInstrument) const;
    // The needed filters' mask after a parameter write, and whether each
    // track's silent voices may end.
    void RefreshInstrumentFilterSettings();
    StereoBlock RunGlobalEffect (int inSlot, StereoBlock inInput);
    StereoBlock RunMasterStage (ModuleInstance* inModule, int inFirstBuffer, StereoBlock inInput);
    StereoBlock RunMasterFilter (StereoBlock inInput);
    void StageMeters();
    void ApplyEngineTargets (int inId, float inValue);
    void RunSystemParameter (int inId, float inValue, bool inItemFollowUp);
    void ApplyPadMode (int inMode);
    void ApplyTapTempo();
    void ApplyBypassAllEffects (float inValue);
    void ApplyPatternPage (int inDirection);
    bool DeferWhileCopying (int inId, float inValue);
    void RunDeferredStoreEdits();
    // The settle check's answer (event 35, or 34 when the value moved);
    // false when no record is free.
    bool AnswerSettleCheck (int inId, float inExpected);
    void AnswerHeldSettleChecks();
    void RunSequencerClock();
    void ApplyChokeGroups (int inChannel, int inNote);
    void UpdateLoopPosition (int inBank, int inPattern, bool inReset);
    double StepsPerBar (int inBank, int inPattern) const;
    int CurrentBank() const;
    int CurrentPattern() const;
    // The sequencer side of the system ids.
    void SelectPlayerPattern (int inPattern, int inBank);
    bool IsPlayerPlaying() const;
    void StageRecordStart();
    void ApplyPlayState (int inState);
    void ClearPlayerEraseMarks();
    int GetPlayerStepCounter() const;
    void ApplyStepPreview (int inInstrument, float inValue);
    // Motion and base values (channels 0-35 have a base parameter).
    void ResendGroupParameter (int inTrack, int inChannel);
    void RestoreMotionLeftBehind (int inOldBank, int inOldPattern, int inNewBank, int inNewPattern);
    // A controller item that is on lets go: true when the id was one.
    bool FollowUpControllerItem (int inId);
    void ApplyMotionFlag (int inId, float inValue);
    // Kernel command 44: track 16 and channel 39 mean all.
    void ResendGroupCommand (int inTrack, int inChannel);
    void ResetGlobalRecords();
    void ResetOutputState();
    // True when the block was silence that left the level envelope as it was.
    bool ApplyHardClip (float* ioLeft, float* ioRight);
    // The transport position the slicer follows and the meter clock, after
    // each block's mix.
    void AdvanceMixClocks();
    // Before each call of the slicer: counts the calls in a row that had the
    // same position and tempo.
    void NoteSlicerInputs();
    // After each full block's output stage: whether every stage settled.
    void NoteBlockSettled (bool inOutputsSettled);
    // Calls in a row with the same inputs after which the released slicer
    // is known to stay as it is.
    static constexpr int kSlicerRestCalls = 3;
    void ApplyLimiter (float* ioLeft, float* ioRight);
    void RenderClick();
    void UpdateClipIndicator();
    // The integer part of a parameter kept within inLow..inHigh (inLow when not finite).
    int ReadParameterInt (int inId, int inLow, int inHigh) const;

    void CreateSampleServices();
    void DestroySampleServices();
    void AssignSampleFromCommand (const uint32_t* inPayload, int inPayloadWords);
    void SendDisplayFromCommand (int inByteLength, const uint32_t* inPayload, int inPayloadWords);
    void SetPreviewFromCommand (const uint32_t* inPayload, int inPayloadWords);
    void LetGoOfPreview();

    struct PreviewTicket
    {
        std::atomic<int> mState { 0 };   // 0 free, 1 being filled, 2 ready, 3 held by the kernel, 4 let go
        std::atomic<uint32_t> mCookie { 0 };
        SamplePreviewSource* mSource = nullptr;
    };
    PreviewTicket mPreviewTickets[kPreviewSourceTickets];
    std::atomic<uint32_t> mNextPreviewCookie { 1 };
    int mHeldPreviewTicket = -1;   // audio thread

    struct SampleTicket
    {
        std::atomic<int> mState { 0 };   // 0 free, 1 being filled, 2 ready, 3 taken by the kernel
        std::atomic<uint32_t> mCookie { 0 };
        FILE* mFile = nullptr;
        SampleLoadListener* mListener = nullptr;
        char mPath[512] = {};
    };

    std::unique_ptr<SampleSlotBank> mSampleBank;
    std::unique_ptr<KernelStreamListener> mStreamListener;
    std::atomic<float> mSampleEngineRate { 44100.0f };
    SampleTicket mSampleTickets[kSampleAssignmentTickets];
    std::atomic<uint32_t> mNextTicketCookie { 1 };

    struct ClickData
    {
        const float* mSamples = nullptr;   // first channel
        int mLength = 0;
    };

    alignas(16) uint8_t mGlobalRecords[kGlobalRecordAreaBytes] = {};
    ModuleInstance* mGlobalEffects[kGlobalEffectSlotCount] = {};
    ModuleInstance* mInstrumentFilters[kInstrumentPairCount] = {};
    ModuleInstance* mMixers[kGlobalMixerCount] = {};
    ModuleInstance* mMasterStereoFilter = nullptr;
    ModuleInstance* mMasterMultiModeFilter = nullptr;
    ModuleInstance* mBeatRepeater = nullptr;
    VekProgram* mInstruments[kKernelTrackCount] = {};
    uint8_t mMasterFilterKind = 0;
    float mMeterMilliseconds = 0.0f;
    const float* mMasterLeft = nullptr;
    const float* mMasterRight = nullptr;

    // Pins of the mixers (6), the global effects (8), the slicer (2), the
    // master filters (2 each).
    PinBuffer mGlobalMixBuffers[kGlobalMixBufferCount];
    alignas(16) float mPairBuffers[kInstrumentPairCount][4 * kKernelFrames] = {};
    alignas(16) float mInstrumentBuffers[kKernelTrackCount][2][kKernelFrames] = {};
    const float* mInstrumentInputs[kKernelTrackCount][2] = {};
    const float* mInstrumentOutputs[kKernelTrackCount][2] = {}; // null: the program's own insert output
    bool mSkipIdleStages = true;
    // Each strip mixer's quiet cache (a Mixer20QuietCache; zeros: empty).
    alignas(8) uint8_t mMixerQuiet[kGlobalMixerCount][432] = {};
    // Strip record writes told so far; the count at which a block at rest
    // last found every strip word as its cache holds (held: since the last
    // full mix).
    std::atomic<uint32_t> mStripRecordWrites { 0 };
    uint32_t mStripWritesChecked = 0;
    bool mStripChecksHeld = false;
    const ParameterMirror* mParameters = nullptr;
    AudioProcessorInterface* mProcessor = nullptr;
    VekMidiClockOutInterface* mMidiClockOut = nullptr;
    VekSequencerMidiOutInterface* mSequencerMidiOut = nullptr;
    ParameterDisplay* mDisplay = nullptr;
    PatternStore* mPatternStore = nullptr;

    // Parameter application state.
    uint8_t mSavedMutes[kKernelTrackCount] = {};
    uint8_t mSavedSolos[kKernelTrackCount] = {};
    bool mMutesSaved = false;
    bool mSolosSaved = false;
    int mLastPadMode = 0;
    int mSavedPadMode = 0;
    int mBarCount = 1;
    int mKeptPatternLength = 16;
    int64_t mTapTime = 0;
    float mLastTappedTempo = -1.0f;
    double mSongStartPosition = -1.0;
    int mLastReportedStep = 0;
    int mKernelBank = 0;
    int mKernelPattern = 0;
    SequencerPlayer* mPlayer = nullptr;
    VekPatternInfoCopier mCopier;
    // Store edits (pattern length, page growth) that came while the copier
    // read the store; run once it is done, in arrival order.
    struct DeferredStoreEdit { int mId; float mValue; };
    static constexpr int kMaxDeferredStoreEdits = 8;
    DeferredStoreEdit mDeferredStoreEdits[kMaxDeferredStoreEdits] = {};
    int mDeferredStoreEditCount = 0;
    // Settle checks whose answer found no room, one per id in arrival order:
    // checked and answered at the next block with room, so the edit they
    // close never stays open.
    float mHeldSettleValues[kNumParameterIds] = {};
    uint16_t mHeldSettleIds[kNumParameterIds] = {};
    uint8_t mSettleHeld[kNumParameterIds] = {};
    int mHeldSettleCount = 0;
    float mMotionSnapshot[kKernelTrackCount][36];

    uint32_t mBlocksPer20ms = 27;
    uint32_t mCallbackCount = 0;
    bool mTransportPlaying = false;
    double mTransportPpq = 0.0;

    // Output stage.
    float mMasterGain = 1.0f;
    float mLevelEnvelope = 0.0f;
    float mGainReduction = 0.0f;
    bool mClipFlag = false;
    uint32_t mClipBlockCounter = 0;
    SamplePreviewSource* mPreviewSource = nullptr;
    alignas(16) float mFrameGains[kKernelFrames] = {};
    alignas(16) float mMainLeft[kKernelFrames] = {};
    alignas(16) float mMainRight[kKernelFrames] = {};
    alignas(16) float mPreview[kKernelFrames] = {};
    alignas(16) float mSilence[kKernelFrames] = {};

    // Metronome.
    bool mClickActive = false;
    int mClickIndex = 0;
    int mClickPositions[kKernelClickCount] = {};
    ClickData mClicks[kKernelClickCount];
    alignas(16) float mClickBuffers[kKernelClickCount][2][kKernelFrames] = {};

    // The tracks whose filter settings need the pair filter (bit per track),
    // good while the parameter generation stays the one they were read at.
    uint32_t mFilterSettingsMask = 0;
    uint32_t mFilterSettingsGeneration = 0;
    bool mFilterSettingsKnown = false;

    // Each instrument's aux output pair (-1: none, the main mix only) and
    // the instruments that have one (bit t - 1 for instrument t), good while
    // the parameter generation of the mirror they were read from stays put.
    int8_t mAuxPairs[kAuxInstrumentCount] = {};
    uint32_t mAuxPairMask = 0;
    uint32_t mAuxPairsGeneration = 0;
    const ParameterMirror* mAuxPairsMirror = nullptr;
    bool mAuxPairsKnown = false;

    // The caller's own output buffer, and its channels (bit per channel)
    // that hold zeros since the kernel last cleared them.
    const float* mOwnOutputs = nullptr;
    uint64_t mOwnSilentChannels = 0;

    // The mix at rest: full blocks in a row (up to 2) that left every stage
    // settled, and what they were rendered with.
    int mSettledBlocks = 0;
    int mSettledBefore = 0;
    bool mMixSettled = false;
    uint32_t mSettledActivity = 0;
    uint32_t mSettledGeneration = 0;
    float mSettledMasterLevel = 0.0f;
    float mSettledRate = 0.0f;
    // The slicer's last inputs, and how many calls in a row had them.
    double mSlicerPpq = 0.0;
    float mSlicerTempo = 0.0f;
    int mSlicerSameCalls = 0;
    uint32_t mBlocksAtRest = 0;
};

} // namespace CORVANE_ZELKO_NUVO
