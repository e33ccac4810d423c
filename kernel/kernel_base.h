#pragma once
// KernelBase: the part of the kernel that turns the messages drained from the
// host-to-kernel and GUI-to-kernel rings into kernel events and carries them
// out at a fixed point of every block, and that follows the load state of the
// 16 programs (one per track), reporting to the GUI which tracks finished
// loading (type 90) and which are running (type 93).
//
// Parsing. Each ring record is parsed on its own: word 0 must agree with the
// length rule of the record's kind, and a record that does not (or that ends
// inside a message, or names a kind only the kernel may queue) is dropped
// with a KernelPanic; the records after it are parsed normally. Short MIDI
// messages are offered to the product kernel first; note on and off go to
// the note router at once; every other message is queued in the
// KernelEventRing as one committed event (its header word, then its payload
// words).
//
// Dispatch. DispatchKernelEvents takes every committed event and executes it
// by its kind. Each event is taken whole, by the length its kind gives, so a
// handler that wants more payload than the event carries refuses it
// (KernelPanic) without touching the next one. Record parts and field writes
// never reach past the smaller of the record's storage and its module type's
// record size; a missing record or field descriptor is refused.
//
// Programs and voices are reached only through the protected program hooks
// below; the plug-in kernel serves them with its programs. With these
// defaults a track has no program: it takes no note, sounds no voice and
// counts as stopped, so a reload still runs through every load state and is
// reported.
//
// Thread contract: constructed and destroyed on the thread that builds the
// kernel; everything else on the audio thread (or while no block renders).
// Nothing here allocates, locks or waits.

#include "core/kernel_event_ring.h"
#include "core/kernel_message.h"

#include <cstddef>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class ConnectionManager;
struct Connection;
class KernelGlobals;
struct ModuleFieldTable;
struct ModuleInstance;
struct ModuleInstancePools;
struct PinBuffer;

constexpr int kKernelTrackCount = 16;
constexpr int kKernelIndex = 1;
constexpr int kTrackWorkAreaBytes = 640;
constexpr int kBusBuffersPerTrack = 4;
constexpr int kKernelBusBufferCount = kKernelTrackCount * kBusBuffersPerTrack;
constexpr int kInsertSlotsPerProgram = 2;
// The largest queued event: its header word and 255 payload words.
constexpr int kMaxKernelEventWords = 256;
constexpr int kKernelEventValueCount = 256;

// ParseMessageByte / ParseMessageBytes results.
enum KernelParseResult
{
    kKernelParse_MORE = 0,       // more bytes needed
    kKernelParse_DONE = 1,       // a message was completed and queued or consumed
    kKernelParse_RING_FULL = -1, // no room in the KernelEventRing: message dropped
    kKernelParse_MALFORMED = -2, // unknown long kind, bad length or framing: dropped
    kKernelParse_OVERSIZE = -3,  // payload of more than 255 words: dropped
    kKernelParse_TRUNCATED = -4  // the bytes ended inside a message: dropped
};

enum ProgramLoadState
{
    kProgramLoadState_IDLE = 1,
    kProgramLoadState_RELOAD_REQUESTED = 2, // counting down
    kProgramLoadState_DRAINING_VOICES = 3,
    kProgramLoadState_WAITING_FOR_IMAGE = 4,
    kProgramLoadState_WAITING_FOR_LOAD = 5, // reported in type 90
    kProgramLoadState_SETTLING = 6,
    kProgramLoadState_RUNNING = 8           // reported in type 93
};

constexpr int kProgramReloadCountdown = 4;
// Blocks a reload waits for the track's released voices to fall silent
// before it stops them: a voice that never ends its release (a held
// envelope) must not keep the track from its new program.
constexpr int kProgramDrainBlockLimit = 256;

// (code, sub-code) pairs raised here.
constexpr int32_t kKernelPanicCode_PARSER = 54;
constexpr int32_t kKernelPanicSub_PARSER_MALFORMED_KIND = 18; // long kind without a length rule
constexpr int32_t kKernelPanicSub_PARSER_UNFRAMED = 19;       // word 0 disagrees with the length rule
constexpr int32_t kKernelPanicSub_PARSER_TRUNCATED = 20;      // the record ended inside a message
constexpr int32_t kKernelPanicSub_PARSER_RESERVED_KIND = 21;  // a kind only the kernel itself queues
constexpr int32_t kKernelPanicSub_PARSER_OVERSIZE = 22;
constexpr int32_t kKernelPanicSub_PARSER_RING_FULL = 23;
constexpr int32_t kKernelPanicCode_DISPATCH = 4;
constexpr int32_t kKernelPanicSub_DISPATCH_REFUSED = 0x12345678;
constexpr int32_t kKernelPanicSub_DISPATCH_COMMAND = 23;
constexpr int32_t kKernelPanicCode_RELOAD_BUSY = -1;
constexpr int32_t kKernelPanicSub_RELOAD_BUSY = 0x56789ABC;
constexpr int32_t kKernelPanicCode_INSERT_MEMORY = 5;
constexpr int32_t kKernelPanicSub_INSERT_MEMORY = 15;
constexpr int32_t kKernelPanicCode_EFFECT_PINS = 6;
constexpr int32_t kKernelPanicSub_EFFECT_PINS = 17;
constexpr int32_t kKernelPanicCode_EVENT = 70;
constexpr int32_t kKernelPanicSub_EVENT_SHORT_PAYLOAD = 1; // fewer payload words than the kind needs
constexpr int32_t kKernelPanicSub_EVENT_BAD_TRACK = 2;
constexpr int32_t kKernelPanicSub_EVENT_BAD_BLOCK = 3;
constexpr int32_t kKernelPanicSub_EVENT_RING_CORRUPT = 4;
constexpr int32_t kKernelPanicSub_EVENT_BAD_CONNECTION = 5;
constexpr int32_t kKernelPanicCode_RECORD_WRITE = 71;
constexpr int32_t kKernelPanicSub_RECORD_PART_OUTSIDE = 1;  // part past the record's size
constexpr int32_t kKernelPanicSub_RECORD_FIELD_OUTSIDE = 2; // field past the record's size
constexpr int32_t kKernelPanicSub_RECORD_LENGTH = 3;        // length field disagrees with the payload

// Free counts of the pools (two pin buffer kinds, seven module instance
// pools), or differences of two such snapshots.
struct KernelUsageSnapshot
{
    int32_t mAudioPinBuffers = 0;
    int32_t mControlPinBuffers = 0;
    int32_t mModuleBlocks[7] = {};

    KernelUsageSnapshot operator- (const KernelUsageSnapshot& inOther) const;
    KernelUsageSnapshot operator+ (const KernelUsageSnapshot& inOther) const;
};

// A module's runtime record and the bytes the kernel may write into it.
struct ModuleRecordSpan
{
    uint8_t* mBytes = nullptr;
    int32_t mSize = 0;
};

class KernelBase : public KernelMessenger
{
public:
    KernelBase (int inKernelIndex, KernelGlobals* inGlobals, ModuleInstancePools* inModuleArea);
    ~KernelBase() override;

    KernelBase (const KernelBase&) = delete;
    KernelBase& operator= (const KernelBase&) = delete;

    // ---- parsing
    // One ring record: checks its framing, then parses its word 0 bytes from
    // word 1 on. Returns a KernelParseResult.
    int ParseRingMessage (const KernelMessage& inMessage);
    // Feeds inByteCount bytes (byte i is byte i mod 4 of word i / 4) to the
    // byte parser; stops at the first negative result (the rest is dropped).
    // A message left incomplete at the end is dropped (kKernelParse_TRUNCATED).
    int ParseMessageBytes (const int32_t* inWords, int inByteCount);
    int ParseMessageByte (uint8_t inByte);
    void ResetParser();

    // ---- events
    // Executes every committed event; returns the last handler result, or -2
    // when the event hook refused an event (it and the rest stay queued).
    int DispatchKernelEvents();
    // Stages and commits one event (header word and payload words) whole;
    // false, with nothing queued, when the ring has no room.
    bool QueueKernelEvent (const uint32_t* inWords, int inCount);
    KernelEventRing& GetEventRing() { return mEventRing; }

    // Note on (status 9, velocity above 0) or off for channel inChannel;
    // false when no track took it (refused while programs load).
    bool RouteNote (int inStatusNibble, int inChannel, int inNote, int inVelocity);

    // ---- program load states
    // inTrack 1-16 one track, 0 all sixteen.
    void ReloadPrograms (int inTrack, bool inFlag, int inValue);
    void OnProgramLoaded (int inTrack, bool inFlag);
    void UnloadProgram (int inTrack, bool inStopping);
    // inTrack 0-15: releases the track's voices and resets its program.
    void ResetProgram (int inTrack, int inValue);
    // Insert slot buffers of track inTrack (0-15) for the insert flags
    // (bit 0 and 1, one per slot); returns the number of buffers taken.
    int UpdateInsertMemory (int inTrack, uint32_t inNewFlags, uint32_t inOldFlags);
    // Once per block: steps every track's load state, sets outChanged[t]
    // for the tracks that changed state (may be null) and stages the type-90
    // or type-93 report.
    virtual void AdvanceProgramStates (bool* outChanged);

    // ---- accessors
    // The globals' tempo in BPM; SetTempo refuses nonsense (not finite,
    // outside 1..999).
    float GetTempo() const;
    void SetTempo (float inBpm);
    float GetKernelTempo() const { return mKernelTempo; }
    // Keeps a sensible inBpm as the internal tempo and, when inPlay, as the
    // tempo in force.
    void KeepInternalTempo (float inBpm, bool inPlay);
    double GetSampleRate() const;
    KernelGlobals* GetGlobals() const { return mGlobals; }

    // inProg 0 the global modules, 1-16 program inProg; null otherwise.
    ModuleInstance* GetModuleInstance (int inProg, int inBlock);
    void* GetModuleRecord (int inProg, int inBlock);
    // The record and the bytes that may be written: the smaller of its
    // storage and its block's module type record size.
    ModuleRecordSpan FindModuleRecord (int inProg, int inBlock);

    // Track inTrack 0-15.
    bool IsTrackActive (int inTrack) const;
    bool IsTrackLoaded (int inTrack) const;
    bool IsTrackStopping (int inTrack) const;
    bool IsTrackRunning (int inTrack) const;
    bool IsTrackHeld (int inTrack) const;
    int GetLoadState (int inTrack) const;
    int GetVoiceWeight (int inTrack) const { return IsValidTrack (inTrack) ? mTracks[inTrack].mVoiceWeight : 0; }
    int GetKeyTriggerState (int inTrack) const;
    uint32_t GetInsertFlags (int inTrack) const;
    PinBuffer* GetInsertBuffer (int inTrack, int inSlot, int inChannel) const;
    int GetQueuedTrackNotes (int inTrack) const;
    uint16_t GetLoadingFlag() const { return mLoadingFlag; }
    // The track (1-16) of the last single-track reload.
    int GetLoadingTrack() const { return mLoadingTrack; }
    uint16_t GetLastRunningMask() const { return mLastRunningMask; }
    int32_t GetLoadErrorFlag() const { return mLoadErrorFlag; }
    uint32_t GetSampleChangeCounter() const { return mSampleChangeCounter; }
    // Values written by kinds 36 and 69 for the modules that read them.
    float GetEventValue (int inIndex) const;
    const KernelUsageSnapshot& GetUsageSnapshot() const { return mUsageSnapshot; }
    const KernelUsageSnapshot& GetLoadUsage (int inTrack) const;
    const KernelUsageSnapshot& GetUnloadUsage (int inTrack) const;

protected:
    // The KernelBase part of the kernel's initialisation.
    void InitKernelBase();
    void SetModuleArea (ModuleInstancePools* inModuleArea) { mModuleArea = inModuleArea; }
    ModuleInstancePools* GetModuleArea() const { return mModuleArea; }
    void TakeUsageSnapshot();
    // Plays the held-back note offs of tracks whose hold was released.
    // True when any note was replayed.
    bool ReplayDeferredNotes();
    bool IsTrackActiveAndLoaded (int inTrack) const
    {
        return IsValidTrack (inTrack) && mTracks[inTrack].mActive && mTracks[inTrack].mLoaded;
    }

    // ---- product kernel slots (defaults: nothing)
    // Asked before each queued event; a negative answer stops the dispatch.
    virtual int EventHook (uint32_t inHeader) { return 0; }
    virtual void OnProgramsReloaded (int inTrack, bool inFlag, int inValue) {}
    // A record part; true when the product kernel took it whole.
    virtual bool HandleModuleRecordPart (int inProg, int inBlock, int inByteCount, const uint32_t* inWords,
                                         int inPartIndex, bool inLastPart, bool inCopyOnly, ModuleRecordSpan inRecord)
    {
        return false;
    }
    // Kind 12 (parameter change posted by the GUI).
    virtual void ForwardParameter (int inId, float inValue, bool inNotifyGui, bool inEchoToController,
                                   bool inNotifyHost, bool inItemFollowUp, bool inUndoable) {}
    // Short MIDI messages (kinds 18, 91, 92) as they are parsed; true when
    // the product kernel consumed the message.
    virtual bool HandleMidiInput (int inStatus, int inData1, int inData2, int inKind) { return false; }
    virtual void SetUpPins() {}
    virtual void BindProgramTable() {}
    virtual ModuleInstance* GetGlobalModuleInstance (int inBlock) { return nullptr; }
    virtual ModuleRecordSpan GetGlobalModuleRecord (int inBlock) { return {}; }
    // Events the dispatch does not handle itself; negative is an error.
    virtual int HandleCommand (uint32_t inHeader, const uint32_t* inPayload, int inPayloadWords) { return -1; }

    // ---- program and voice hooks (inTrack 0-15; defaults: no program)
    virtual void InitPrograms() {}
    virtual bool ProgramTakesNote (int inTrack, int inChannel, int inNote) { return false; }
    virtual void PlayTrackNote (int inTrack, uint32_t inNoteWord) {}
    virtual ConnectionManager* GetProgramConnections (int inTrack) { return nullptr; }
    // A connection edit on a loaded program (kinds 15 and 16); false when it
    // is refused. The defaults edit the list alone; a kernel with voices
    // carries its sounding voices across the edit.
    virtual bool AddProgramConnection (int inTrack, int inIndex, const Connection& inEntry);
    virtual bool RemoveProgramConnection (int inTrack, int inIndex);
    virtual void ReceiveProgramConnectionWords (int inTrack, const uint32_t* inWords, int inCount, bool inFirst,
                                                bool inLast) {}
    // Bit 0 and 1: the program's insert slots that need buffers.
    virtual uint32_t GetProgramInsertFlags (int inTrack) { return 0; }
    virtual void SetProgramInsertBuffers (int inTrack, int inSlot, PinBuffer* inLeft, PinBuffer* inRight) {}
    virtual void SendProgramPolyPressure (int inTrack, int inNote, float inValue) {}
    virtual void SendProgramController (int inTrack, int inController, int inValue) {}
    virtual void SendProgramChannelPressure (int inTrack, float inValue) {}
    virtual void SendProgramPitchBend (int inTrack, float inValue) {}
    virtual void StartProgramVoices (int inTrack, int inNote, int inVelocity, uint32_t inPayload, bool inPending) {}
    virtual void RestartProgramVoice (int inTrack, int inArgument, uint32_t inPayload) {}
    virtual void SetProgramKeyTrigger (int inTrack, int inOn, int inArgument) {}
    // The program forgets its held notes and per-note state.
    virtual void ResetProgramNotes (int inTrack) {}
    virtual void SetProgramTrackIndex (int inTrack) {}
    // Starts the program with its work area; false when it cannot start.
    // outUsed receives what the program reports it took.
    virtual bool BindProgram (int inTrack, uint8_t* ioWorkArea, KernelUsageSnapshot* outUsed) { return true; }
    // Stops the program and marks its state word with the track.
    virtual void StopProgram (int inTrack) {}
    virtual bool IsProgramStopped (int inTrack) { return true; }
    virtual void ReleaseTrackVoices (int inTrack) {}
    // Ends the track's voices at once (no release).
    virtual void StopTrackVoices (int inTrack) {}
    virtual int CountSoundingVoices (int inTrack) { return 0; }
    // Voice 0-15; inMarkVoiceList: the release asked by a queued kind 76.
    virtual void ReleaseVoice (int inVoice, bool inMarkVoiceList) {}
    virtual ModuleRecordSpan GetProgramModuleRecord (int inTrack, int inBlock) { return {}; }
    // After a message wrote a sample instrument record (a zone names the
    // samples it plays).
    virtual void OnSampleRecordWritten (int inProg, int inBlock) {}
    virtual ModuleInstance* GetProgramModuleInstance (int inTrack, int inBlock) { return nullptr; }
    // Field descriptors of a module type for kind 94; null when it has none.
    virtual const ModuleFieldTable* GetModuleFieldTable (int inTypeId) { return nullptr; }
    virtual void ScheduleTrackEvents (int inTrack) {}
    virtual void ProcessProgramBlock (int inTrack, uint8_t* ioWorkArea, float* const* inBuses) {}
    virtual void RunSchedulerTail() {}

    int GetKernelIndex() const { return mKernelIndex; }
    uint8_t* GetTrackWorkArea (int inTrack) { return mWorkAreas[inTrack]; }

    // FindModuleRecord for a writer that tells its own writes once they have
    // landed: the global record is looked up (LookUpGlobalModuleRecord)
    // without being counted as handed out, as GetGlobalModuleRecord may.
    ModuleRecordSpan FindModuleRecordToWrite (int inProg, int inBlock);
    virtual ModuleRecordSpan LookUpGlobalModuleRecord (int inBlock) { return GetGlobalModuleRecord (inBlock); }

private:
    ModuleRecordSpan FindRecord (int inProg, int inBlock, bool inHandedOut);

    struct TrackState
    {
        bool mActive = false;
        bool mLoaded = false;
        bool mStopping = false;
        bool mDeferredPending = false;
        bool mHold = false;
        int mLoadState = kProgramLoadState_IDLE;
        int mCountdown = 0;
        int mVoiceWeight = 0;
        uint8_t mKeyTriggerAsked = 0;
        uint8_t mKeyTriggerHanded = 0;
        uint32_t mInsertFlags = 0;
        PinBuffer* mInsertBuffers[kInsertSlotsPerProgram][2] = {};
        TrackNoteRing mNotes;
        KernelUsageSnapshot mLoadUsage;
        KernelUsageSnapshot mUnloadUsage;
    };

    int FinishHeader();
    int FinishMessage();
    int FailParse (int inResult, int32_t inSubCode);
    bool StageParsedWord (uint32_t inWord);

    int ExecuteEvent (uint32_t inHeader, const uint32_t* inPayload, int inPayloadWords);
    void DispatchMidiEvent (int inStatus, int inData1, int inData2);
    void ApplyConnectionEvent (int inKind, int inProg, int inIndex, const uint32_t* inPayload, int inPayloadWords);
    void LoadModuleRecordPart (int inProg, int inLevel, int inTypeId, const uint32_t* inPayload, int inPayloadWords,
                               bool inCopyOnly);
    void SetModuleFieldValues (int inProg, int inBlock, int inCount, const uint32_t* inPayload, int inPayloadWords);
    void SetModuleField (int inProg, int inTotalLength, const uint32_t* inPayload, int inPayloadWords);
    void SetModuleWord13 (int inProg, int inBlock, int inValue);
    void ApplyKernelTempo (float inBpm);
    void BindEffectRecord (int inProg, int inBlock, uint8_t* ioRecord);
    void RequestTrackReload (int inTrack);
    void StageLoadReports (uint16_t inLoadedMask, uint16_t inRunningMask);
    bool IsValidTrack (int inTrack) const { return inTrack >= 0 && inTrack < kKernelTrackCount; }

    int mKernelIndex;
    KernelGlobals* mGlobals;
    ModuleInstancePools* mModuleArea;
    TrackState mTracks[kKernelTrackCount];
    alignas(16) uint8_t mWorkAreas[kKernelTrackCount][kTrackWorkAreaBytes] = {};

    KernelEventRing mEventRing;
    uint32_t mEventWords[kMaxKernelEventWords] = {};

    // Byte parser
    uint32_t mStaging[kMaxKernelEventWords] = {};
    int mStagingCount = 0;
    int mParserState = 1;
    int mParserCount = 0;
    int mParserExpected = 0;
    int mParserKind = 0;
    uint32_t mParserHeader = 0;
    uint32_t mParserWord = 0;
    int mParserBytesLeft = 4;

    uint16_t mLoadingFlag = 0;
    int mLoadingTrack = 0;
    uint16_t mLastRunningMask = 0;
    uint16_t mUnreportedLoadedMask = 0; // entered state 5 but not yet staged
    // Tracks that may have held-back notes (every track whose flag is up),
    // tracks on their way through a reload (every one not idle or running),
    // and the tracks running: the block's walks over them visit only these.
    uint16_t mDeferredTracks = 0;
    uint16_t mReloadingTracks = 0;
    uint16_t mRunningTracks = 0;

    KernelUsageSnapshot mUsageSnapshot;
    float mKernelTempo = 120.0f;
    int32_t mLoadErrorFlag = 0;
    uint32_t mSampleChangeCounter = 0;
    float mEventValues[kKernelEventValueCount] = {};
};

} // namespace CORVANE_ZELKO_NUVO
