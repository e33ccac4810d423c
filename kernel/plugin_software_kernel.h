#pragma once
// PluginSoftwareKernel: the plug-in layer of the kernel. It owns what a
// plug-in kernel needs beside its programs (the kernel globals, the pin
// buffer pools, the delay memory, the module instance pools, the 64 bus
// buffers), the message rings (AudioKernelProxy) and the outgoing message
// buffer in which everything the kernel tells the GUI during one block is
// staged. RenderBlock renders one 32-frame block in a fixed order of steps:
//
//    1  time stamp, block counter and block duration in the globals
//    2  replay the held-back note offs of tracks whose hold was released
//    3  drain the host-to-kernel ring through the parser
//    4  drain the GUI-to-kernel ring through the parser
//    5  schedule the events of every active and loaded track
//    6  BeforeProgramsRender
//    7  the block processing of every active and loaded track's program
//    8  clear the 64 bus buffers
//    9  RenderVoices, ProcessInstrumentFilters, MixPrograms, WriteOutputs
//   10  advance the program load states and stage the type-90/93 reports
//   11  dispatch the queued events: what arrived during the block acts
//       after its audio, so it is heard from the next block
//   12  the track scheduler's tail
//   13  the availability snapshot of the pools
//   14  advance the delay memory
//   15  flush the staged messages
//
// A ring drain stops while the event ring has less room than the largest
// event, so no message is lost to a full event ring: the rest waits in its
// ring for the next block.
//
// Sample rate: 44100, 48000, 88200, 96000 and 192000 use their exact rate
// blocks; any other rate from 8000 to 384000 runs at that very rate (every
// value in the rate block is derived from it; tables chosen by rate index
// use the nearest known rate). A rate that is not finite or lies outside
// that range is refused and the rate in force is kept.
//
// Programs and voices: the kernel owns the 16 programs (track t plays
// program t, note 60 + t after a reset), the voice area and the track
// scheduler. A track's program takes its module records and connection list
// while it is stopped, starts when the GUI reports it loaded and renders its
// voices into the track's first two bus pairs (first amplifier into buses
// 4t and 4t+1, second into 4t+2 and 4t+3).
//
// Memory: everything is allocated when the kernel is built; rendering,
// staging and flushing allocate nothing and take no lock.
//
// Thread contract: construction, Init, SetSampleRate and destruction on the
// thread that builds the kernel while no block renders; RenderBlock,
// StageMessage and FlushMessages on the audio thread (staging also while no
// block renders); SetEditorOpen and IsEditorOpen on any thread; the rings of
// GetProxy follow their own contracts.

#include "kernel/audio_kernel_proxy.h"
#include "core/delay_memory.h"
#include "kernel/kernel_base.h"
#include "kernel/kernel_memory_keeper.h"
#include "core/module_dispatch.h"
#include "core/pin_buffer.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

class Program;
class TrackScheduler;
struct VoiceArea;

constexpr int kKernelFrames = 32;
constexpr int kKernelMaxOutputs = 34;
constexpr int kMaxStagedMessages = 1024;
constexpr double kKernelMinSampleRate = 8000.0;
constexpr double kKernelMaxSampleRate = 384000.0;

// The blocks of pool inPool among one program's posted connectable blocks
// (0-127, a bit each): voice blocks (0-45) and program blocks apart. Any
// thread; 0 and 0 for a pool that does not exist.
void CountPostedPoolBlocks (const uint64_t (&inPosted)[2], int inPool, int32_t& outVoiceBlocks,
                            int32_t& outProgramBlocks);

class PluginSoftwareKernel : public KernelBase
{
public:
    // Takes ownership of inGlobals (null leaves the kernel invalid).
    // Makes the program of one track (null when out of memory); the product
    // kernel makes its own kind. Without one, the base Program.
    using ProgramFactory = Program* (*) (KernelGlobals* inGlobals);
    explicit PluginSoftwareKernel (KernelGlobals* inGlobals, ProgramFactory inMakeProgram = nullptr);
    ~PluginSoftwareKernel() override;

    // True when construction allocated everything the kernel needs.
    bool IsValid() const;

    // Registers the pools in the globals, sets up the delay memory, sets
    // 44100 Hz and 120 BPM and initialises the parser side. Once, after
    // construction.
    virtual void Init();

    // See the header comment; true when the rate was accepted.
    virtual bool SetSampleRate (double inRate);

    // One 32-frame block; outChannels holds inNumChannels x 32 floats
    // (channel c at c * 32). inA and inB are handed on unused.
    virtual void RenderBlock (int inA, const float* inB, int inNumChannels, float* outChannels, int inFrames);

    // A zero-filled record, or null when inSize is 269 or more or 1024
    // records are staged. The caller writes word 0 (the size), the header
    // and the payload.
    KernelMessage* StageMessage (unsigned inSize) override;
    // Pushes the staged records in order; those the ring refuses stay
    // staged, in order, in front of the next block's. A record holding the
    // ring's empty marker can never be pushed and is dropped.
    void FlushMessages() override;
    int GetStagedCount() const { return mStagedCount; }
    const KernelMessage* GetStagedMessage (int inIndex) const
    {
        return inIndex >= 0 && inIndex < mStagedCount ? &mOutgoing[inIndex] : nullptr;
    }

    AudioKernelProxy& GetProxy() { return mProxy; }

    void SetEditorOpen (bool inOpen) { mEditorOpen.store (inOpen, std::memory_order_relaxed); }
    bool IsEditorOpen() const { return mEditorOpen.load (std::memory_order_relaxed); }

    uint32_t GetBlockCounter() const;
    // Free pool counts copied at the end of the last block.
    const KernelUsageSnapshot& GetAvailability() const { return mAvailability; }

    // Transport (the product kernel acts on them).
    virtual void StartTransport (double inPpq) {}
    virtual void StopTransport (bool inStop) {}
    virtual void Locate (double inPpq, int inFlags) {}

    // Track inTrack 0-15's program, or null. The programs, the voice area
    // and the scheduler belong to the audio thread (or to a caller while no
    // block renders).
    Program* GetProgram (int inTrack) const;
    // Null only in a kernel that is not valid.
    VoiceArea* GetVoiceArea() { return mVoiceArea; }
    TrackScheduler* GetScheduler() { return mScheduler; }

    DelaySlotTable& GetDelaySlots() { return mDelaySlots; }
    PinBufferPool& GetPinBuffers() { return mPinBuffers; }
    // The memory keeper's round for a store that makes its patterns resident
    // as they are asked for (null: none); the patterns asked for so far are
    // resident on return. Off the audio thread.
    void KeepPatternStoreResident (PatternStore* inStore) { mMemoryKeeper.SetPatternStore (inStore); }
    KernelMemoryKeeper& GetMemoryKeeper() { return mMemoryKeeper; }

    // The block's walks over tracks (steps 5-7 and the scheduler's tail)
    // rest while nothing can have changed since a block whose walks found
    // nothing to do: no voice listed, no held note or key trigger, no event
    // queued, no program-level module running, and since then no ring
    // message, replayed note, dispatched event, load step or direct call
    // (WakeRestingWalks). Off, every block walks; the blocks are the same.
    void SetRestingWalks (bool inRest) { mWalksMayRest = inRest; }
    // Blocks whose walks rested so far.
    uint32_t GetRestingWalkBlocks() const { return mRestingWalkBlocks; }
    // A call from outside the block that may touch voices, held notes,
    // programs or track weights: the next block walks. Any thread.
    void WakeRestingWalks() { mWalkWakes.fetch_add (1, std::memory_order_relaxed); }

protected:
    virtual void BeforeProgramsRender() {}
    // Adds every sounding voice of a running program into its track's bus
    // pairs; a voice ending its fast release queues its pending note.
    virtual void RenderVoices (float (*ioBuses)[kKernelFrames]);
    virtual void ProcessInstrumentFilters() {}
    virtual void MixPrograms() {}
    // Writes the block's output channels; silence here.
    virtual void WriteOutputs (int inNumOutputs, float* outOutputs);
    // Steps 8-9 of a block in which nothing can sound and no stage would
    // change: true when it wrote the outputs itself (and the voices, filters,
    // mix and output stage were left alone). The base never rests.
    virtual bool RenderMixAtRest (int /*inNumOutputs*/, float* /*outOutputs*/) { return false; }
    // Whether a block whose voices all stay silent may leave the mix at rest
    // (nothing after the voices would run on them): asked before the voices
    // render. The base never rests.
    virtual bool MixRestsBehindVoices() { return false; }
    // Moves on whenever a block parsed a ring message, replayed held-back
    // notes, dispatched events or changed a program's load state: a mix at
    // rest stays so only while this holds still.
    uint32_t GetActivityCount() const { return mActivity; }
    // Voices in the voice list (0: none can sound).
    int GetListedVoiceCount() const;
    virtual void TakeAvailabilitySnapshot();
    virtual void AdvanceDelayMemory();

    const float* GetBusBuffer (int inIndex) const { return mBusBuffers[inIndex]; }
    // False when no voice wrote the track's buses this block (they hold zeros).
    bool AreTrackBusesWritten (int inTrack) const { return (mBusTracksWritten >> inTrack & 1u) != 0; }

    // Program and voice hooks of KernelBase, served by the kernel's programs.
    void InitPrograms() override;
    bool ProgramTakesNote (int inTrack, int inChannel, int inNote) override;
    void PlayTrackNote (int inTrack, uint32_t inNoteWord) override;
    ConnectionManager* GetProgramConnections (int inTrack) override;
    bool AddProgramConnection (int inTrack, int inIndex, const Connection& inEntry) override;
    bool RemoveProgramConnection (int inTrack, int inIndex) override;
    Program* GetEditedProgram (int inTrack);
    void ReceiveProgramConnectionWords (int inTrack, const uint32_t* inWords, int inCount, bool inFirst,
                                        bool inLast) override;
    void SendProgramPolyPressure (int inTrack, int inNote, float inValue) override;
    void SendProgramController (int inTrack, int inController, int inValue) override;
    void SendProgramChannelPressure (int inTrack, float inValue) override;
    void SendProgramPitchBend (int inTrack, float inValue) override;
    void StartProgramVoices (int inTrack, int inNote, int inVelocity, uint32_t inPayload, bool inPending) override;
    void RestartProgramVoice (int inTrack, int inArgument, uint32_t inPayload) override;
    void SetProgramKeyTrigger (int inTrack, int inOn, int inArgument) override;
    void ResetProgramNotes (int inTrack) override;
    bool BindProgram (int inTrack, uint8_t* ioWorkArea, KernelUsageSnapshot* outUsed) override;
    void StopProgram (int inTrack) override;
    bool IsProgramStopped (int inTrack) override;
    void ReleaseTrackVoices (int inTrack) override;
    void StopTrackVoices (int inTrack) override;
    int CountSoundingVoices (int inTrack) override;
    void ReleaseVoice (int inVoice, bool inMarkVoiceList) override;
    ModuleRecordSpan GetProgramModuleRecord (int inTrack, int inBlock) override;
    void OnSampleRecordWritten (int inProg, int inBlock) override;
    ModuleInstance* GetProgramModuleInstance (int inTrack, int inBlock) override;
    void ScheduleTrackEvents (int inTrack) override;
    void ProcessProgramBlock (int inTrack, uint8_t* ioWorkArea, float* const* inBuses) override;
    void RunSchedulerTail() override;

private:
    bool HasAllPrograms() const;
    // The proxy's record observer: makes resident the delay lines and pool
    // blocks an effect in the record will take when the kernel binds it, and
    // the voice pools' blocks its program's voices may take.
    static void PrepareMemoryForRecord (void* inKernel, int inProg, int inLevel, int inModuleTypeId, int inInstance,
                                        const uint8_t* inBytes, int inByteCount);
    // The proxy's message observer: prepares the program records a message
    // writes (see PrepareProgramRecord).
    static void PrepareRecordsForMessage (void* inKernel, const KernelMessage& inMessage);
    // Prepares a program's record (inProg 1-16) before a message writes
    // inByteCount bytes of it from inRecordOffset on, and the samples a zone
    // names among those bytes. inInPlace: the kernel's own late preparation,
    // without system calls.
    void PrepareProgramRecord (int inProg, int inBlock, const uint8_t* inBytes, int inByteCount, int inRecordOffset,
                               bool inInPlace);
    // Notes a posted module of a program and raises the bound of its pool;
    // under mAnnounceLock.
    void NotePostedModule (int inProg, int inBlock);
    // Drains one ring through the parser.
    void DrainRing (bool inFromHost);
    // True when the walks of the next block would find nothing to do, as
    // those of this block did (see SetRestingWalks).
    bool WalksFindNothing();

    AudioKernelProxy mProxy;
    KernelGlobals* mOwnedGlobals;
    PinBufferPool mPinBuffers;
    DelaySlotTable mDelaySlots { DelayReserve::kOnceAnnounced }; // every effect is announced before it binds
    DelayBlockPool mDelayBlocks { DelayReserve::kOnceAnnounced };
    EffectCrossfadeTable mEffectCrossfades;
    ModuleInstancePools* mModulePools = nullptr;
    bool mPoolsCreated = false;
    KernelMemoryKeeper mMemoryKeeper; // stopped first in the destructor
    std::mutex mAnnounceLock;         // posting threads; never the audio thread
    int32_t mAnnouncedPlates = 0;     // plate reverbs announced in the current window
    std::chrono::steady_clock::time_point mAnnouncedPlatesSince;
    // The connectable blocks (0-127) each program (0 the kernel's) has posted
    // a record for, ever: every voice may hold its program's voice blocks,
    // every program its program blocks. Under mAnnounceLock.
    uint64_t mPostedBlocks[kKernelTrackCount + 1][2] = {};
    int32_t mKernelOwnBlocks[kModuleInstancePoolCount] = {}; // the kernel's own, at the first post
    bool mKernelOwnNoted = false;

    int mStagedCount = 0;
    KernelMessage mOutgoing[kMaxStagedMessages];
    std::atomic<bool> mEditorOpen { false };
    KernelUsageSnapshot mAvailability;
    KernelMessage mDrained;
    VoiceArea* mVoiceArea = nullptr;
    TrackScheduler* mScheduler = nullptr;
    Program* mPrograms[kKernelTrackCount] = {};
    float mVoiceValues[2][kKernelTrackCount] = {}; // one value per voice
    alignas(16) float mBusBuffers[kKernelBusBufferCount][kKernelFrames] = {};
    uint32_t mBusTracksWritten = (1u << kKernelTrackCount) - 1; // tracks whose buses RenderVoices wrote
    uint32_t mActivity = 0;
    bool mWalksMayRest = true;
    bool mWalksQuiet = false;  // the last walks found nothing to do
    bool mTailStepped = true;  // the scheduler's last tail ran its voice passes
    uint32_t mQuietActivity = 0;
    uint32_t mQuietWakes = 0;
    std::atomic<uint32_t> mWalkWakes { 0 };
    uint32_t mRestingWalkBlocks = 0;
};

} // namespace CORVANE_ZELKO_NUVO
