#pragma once

// The engine-side base of one instrument program: its start and stop (the
// program-level modules and their pin buffers), the program-level processing
// pass with the fade-out, the controller inputs, the connection list that
// arrives in parts, the held-note list (NoteEventList) with its six voice
// modes, and the application of a note to the voices the track scheduler
// chose for it.
//
// Thread contract: a Program is constructed on the thread that builds the
// kernel; from then on it is used on the audio thread only (the kernel's
// block and its message handling). Nothing here allocates, locks or logs;
// only PrepareRecord runs elsewhere, on the threads that post to the kernel.
// Every number read from records, connection words, note words or voice sets
// is range-checked before use.

#include "core/block_map.h"
#include "engine/program/connection.h"
#include "core/kernel_globals.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"
#include "engine/program/voice.h"
#include "platform/system/reserved_memory.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace CORVANE_ZELKO_NUVO
{

// ---------------------------------------------------------------------------
// Held-note list

constexpr int kNoteEventListSize = 32;
constexpr uint8_t kNoteEventNone = 127;

enum NoteEntryState
{
    kNoteEntryState_NONE = 0,
    kNoteEntryState_START = 1,
    kNoteEntryState_RETRIGGER = 2,
    kNoteEntryState_RELEASED = 3
};

constexpr uint32_t kNoteEntryStateMask = 3u;
constexpr uint32_t kNoteEntryChangedBit = 4u; // an action waits for the scheduler
constexpr uint32_t kNoteEntryFirstBit = 8u;   // first note after the list was empty

// Key-trigger requests left for the scheduler.
enum KeyTriggerRequest
{
    kKeyTriggerRequest_NONE = 0,
    kKeyTriggerRequest_ON = 1,
    kKeyTriggerRequest_OFF = 2
};

constexpr uint32_t kKeyEventFirstKeyDown = 1u << 8;
constexpr uint32_t kKeyEventLastKeyUp = 1u << 9;

struct NoteEventEntry
{
    uint32_t mFlags;
    uint8_t mTowardLast;  // next entry toward L (the free list's link when free)
    uint8_t mTowardHead;  // next entry toward H
    uint8_t mNote;
    uint8_t mVelocity;
    uint8_t mKeyNote;
    uint8_t mPressCount;
    uint8_t mIndex;
    uint8_t mInUse;
    uint32_t mVoiceSet; // the voices the scheduler gave the entry
};

inline int GetNoteEntryState(const NoteEventEntry* inEntry) { return static_cast<int>(inEntry->mFlags & kNoteEntryStateMask); }
inline bool IsNoteEntryChanged(const NoteEventEntry* inEntry) { return (inEntry->mFlags & kNoteEntryChangedBit) != 0; }
inline bool IsNoteEntryFirst(const NoteEventEntry* inEntry) { return (inEntry->mFlags & kNoteEntryFirstBit) != 0; }

// 32 entries. Used entries run from H to L: sorted by note from H (lowest)
// in the monophonic low and high modes, in arrival order (H the oldest)
// otherwise.
class NoteEventList
{
public:
    NoteEventList() { Init(0); }

    void Init(int inProgramIndex);

    NoteEventEntry* Head();
    NoteEventEntry* Last();
    // Toward L / toward H; null at the end.
    NoteEventEntry* Next(const NoteEventEntry* inEntry);
    NoteEventEntry* Previous(const NoteEventEntry* inEntry);
    bool IsFirst(const NoteEventEntry* inEntry) const;
    bool IsLast(const NoteEventEntry* inEntry) const;
    // Null for an index outside 0..31.
    NoteEventEntry* GetEntry(int inIndex);

    // Searches from H; null when none.
    NoteEventEntry* FindByNote(int inNote);
    NoteEventEntry* FindByKeyNote(int inNote);
    NoteEventEntry* FindByState(int inState);

    // A cleared entry made L; null when all 32 are used.
    NoteEventEntry* Append();
    // A cleared entry placed by note (toward H of the equal notes); null when full.
    NoteEventEntry* InsertSorted(int inNote);
    // Makes a used entry L (nothing with fewer than 2 used).
    void MoveToEnd(NoteEventEntry* ioEntry);

    // 1 when the list became empty, 0 otherwise, -1 when not found.
    int RemoveByNote(int inNote);
    // Takes the voice out of the voice set of the entry that holds it (with
    // that marker); the entry itself goes once its set is empty. Same codes.
    int RemoveByVoice(int inMarker, int inVoice);
    // 0, or -1 for an entry that is not in use.
    int RemoveEntry(NoteEventEntry* ioEntry);
    // 1 when the list became empty, 0 otherwise, -1 for a bad or free index.
    int RemoveAt(int inIndex);
    // Removes every released entry that holds no voice.
    void DropReleased();

    void MarkChanged(NoteEventEntry* ioEntry);
    void ClearChanged(NoteEventEntry* ioEntry);
    void SetState(NoteEventEntry* ioEntry, int inState);

    int GetUsedCount() const { return mUsedCount; }
    int GetChangedCount() const { return mChangedCount; }
    int GetProgramIndex() const { return mProgramIndex; }
    int GetPressedKeys() const { return mPressedKeys; }
    void SetPressedKeys(int inCount) { mPressedKeys = static_cast<uint8_t>(inCount); }
    uint8_t mKeyTriggerRequest = kKeyTriggerRequest_NONE;
    uint32_t mSharedVoiceSet = 0; // the single-voice modes' voices

private:
    bool IsUsed(const NoteEventEntry* inEntry) const;
    NoteEventEntry* TakeFree();
    void Unlink(NoteEventEntry* ioEntry);
    void LinkBefore(NoteEventEntry* ioEntry, NoteEventEntry* ioBefore);
    void LinkAtEnd(NoteEventEntry* ioEntry);

    uint8_t mFirstFree = 0;
    uint8_t mHead = kNoteEventNone;
    uint8_t mLast = kNoteEventNone;
    uint8_t mUsedCount = 0;
    uint8_t mPressedKeys = 0;
    uint8_t mIdentifier = 0;
    uint8_t mProgramIndex = 0;
    int32_t mChangedCount = 0;
    NoteEventEntry mEntries[kNoteEventListSize];
};

// ---------------------------------------------------------------------------
// Program

// Pool units: two pin buffer kinds and the seven module instance pools.
struct PoolUnitCounts
{
    int32_t mAudioBuffers = 0;
    int32_t mControlBuffers = 0;
    int32_t mPoolBlocks[kKernelModuleInstancePoolCount] = {};
};

// Voice modes (bits 0-2 of the mode word).
enum ProgramVoiceMode
{
    kVoiceMode_POLY = 0,
    kVoiceMode_POLY_SAME_NOTE = 1,
    kVoiceMode_MONO_LOW = 2,
    kVoiceMode_MONO_HIGH = 3,
    kVoiceMode_MONO_LAST = 4,
    kVoiceMode_ONE_SHOT = 5
};

// Mode word = the program header's packed word: bits 0-2 voice mode, bit 10
// legato, bits 16-18 voices per note.
constexpr BitFieldSpec kProgramModeVoiceMode = MakeBitFieldSpec(3, 0);
constexpr BitFieldSpec kProgramModeLegato = MakeBitFieldSpec(1, 10);
constexpr BitFieldSpec kProgramModeVoicesPerNote = MakeBitFieldSpec(3, 16);

// Flags word.
constexpr uint32_t kProgramFlagIndexMask = 0xFu;
constexpr uint32_t kProgramFlagChannelShift = 8; // bits 8-11: the MIDI channel (0 = channel 1)
constexpr uint32_t kProgramFlagChannelMask = 0xFu << kProgramFlagChannelShift;
constexpr uint32_t kProgramFlagStopped = 1u << 12;
constexpr uint32_t kProgramFlagRunning = 1u << 13;
constexpr uint32_t kProgramFlagFadeOut = 1u << 14;

constexpr int kProgramMaxPolyphony = kNoteEventListSize;
constexpr int kTrackNoteBase = 60; // track t plays note 60 + t
constexpr float kProgramFadeStep = 1.0f / 128.0f;

constexpr int32_t kKernelPanicCode_PROGRAM_START = 5;
constexpr int32_t kKernelPanicSub_PROGRAM_START_MODULES = 8;
constexpr int32_t kKernelPanicSub_PROGRAM_START_BUFFERS = 9;
constexpr int32_t kKernelPanicCode_PROGRAM_PROCESS = 8;
constexpr int32_t kKernelPanicSub_PROGRAM_NO_INSTANCE = 11;
constexpr int32_t kKernelPanicCode_PROGRAM_CONNECTIONS = 7;
constexpr int32_t kKernelPanicSub_PROGRAM_BAD_BLOCK = 24;
constexpr int32_t kKernelPanicSub_PROGRAM_CONNECTION_WORDS = 25; // a part that does not fit the record
constexpr int32_t kKernelPanicSub_PROGRAM_CONNECTION_LIST = 26;  // a list the manager refused
constexpr int32_t kKernelPanicSub_PROGRAM_CONNECTION_RUNNING = 27; // a list arriving while the program runs

// The sample records no connection can name (blocks 128-1079) are most of a
// program's image and most programs use a few of them: they lie in parts
// (the records that start in one page of the image) that become resident
// only when first prepared. A part never prepared is never written, so it
// holds what the program's reset would have left in it.
constexpr int kFirstPartedRecordBlock = kLastConnectableBlock + 1;
constexpr int kLastPartedRecordBlock = kFirstSampleZoneBlock - 1;
constexpr int kMaxRecordParts = 32;

// Hands the kernel globals their look-ups through the programs they hold
// (see ProgramLookups); every Program's constructor does, message thread.
void InstallProgramGlobalsLookups();

class Program
{
public:
    explicit Program(KernelGlobals* inOwner);
    virtual ~Program();

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Per-program hooks, empty here; the product program supplies them.
    virtual void Configure(int32_t inIndex) {}
    virtual int32_t BindInsertSlots() { return 0; }
    virtual int32_t Reset() { return 0; }
    virtual PinBuffer* GetInputBuffer(int32_t inChannel) { return nullptr; }
    virtual PinBuffer* GetOutputBuffer(int32_t inChannel) { return nullptr; }
    // Called after every note assignment; the product program wakes up.
    virtual int32_t Wake(int32_t inNote, int32_t inVelocity, int32_t inOn) { return 0; }
    virtual void ProcessModules(int32_t inPass, PinBuffer** inBuffers);
    virtual void SetKeyTrigger(int32_t inOn, int32_t inArgument);
    // The program-level instance of a block, or null. The product program
    // adds the instances it keeps itself (its insert slots).
    virtual ModuleInstance* GetModuleInstance(int32_t inBlock);

    // --- life cycle
    // inVoices: the kernel's voice table (inVoiceCount voices).
    void Init(int32_t inIndex, Voice* inVoices, int inVoiceCount, KernelGlobals* inGlobals,
              ModuleInstancePools* inPools, int inKernelMode);
    // 0, or -1 (KernelPanic, program stays stopped) when the pools are short.
    // inBuffers: the track's work area of kMaxConnections pointers.
    int32_t Start(ModuleInstance* const* inInstanceList, PinBuffer** inBuffers, PoolUnitCounts* outResources);
    int32_t Stop(int32_t inPass, int32_t inArgument);
    void RequestFadeOut() { mFlags |= kProgramFlagFadeOut; }
    bool IsRunning() const { return (mFlags & kProgramFlagRunning) != 0; }
    bool IsStopped() const { return (mFlags & kProgramFlagStopped) != 0; }
    bool IsFadingOut() const { return (mFlags & kProgramFlagFadeOut) != 0; }
    float GetOutputGain() const { return mOutputGain; }
    uint32_t GetFlags() const { return mFlags; }

    // --- identity and records
    int32_t GetProgramIndex() const { return static_cast<int32_t>(mFlags & kProgramFlagIndexMask); }
    // The MIDI channel (0-15) the program listens on; channel 0 (MIDI
    // channel 1) after initialisation. Values outside 0..15 are refused.
    int GetMidiChannel() const { return static_cast<int>((mFlags & kProgramFlagChannelMask) >> kProgramFlagChannelShift); }
    bool SetMidiChannel(int inChannel);
    KernelGlobals* GetGlobals() const { return mGlobals; }
    ProgramImage& GetImage() { return *mImage; }
    // The record table by ModuleBlockId (the first of the pointers the
    // globals cache for the program).
    uint8_t** GetRecordTable() { return mImage->mRecords; }

    // --- parted records (blocks kFirstPartedRecordBlock..kLastPartedRecordBlock)
    // True for every other block, and for a parted record once its part is
    // prepared. Any thread.
    bool IsRecordPrepared(int32_t inBlock) const
    {
        const int part = GetRecordPart(inBlock);
        return part < 0 || (mPreparedParts.load(std::memory_order_acquire) & (1u << part)) != 0;
    }
    // Makes the record's part resident and writes its defaults (see
    // WriteRecordDefaults) before anything else touches it. Any thread but
    // the audio thread (a system call); before the first message that
    // writes or reads the record is posted.
    void PrepareRecord(int32_t inBlock) { PreparePart(GetRecordPart(inBlock), true); }
    // The same without the system call (its pages fault in): for the kernel's
    // own paths, which find every part they reach prepared already.
    void PrepareRecordInPlace(int32_t inBlock) { PreparePart(GetRecordPart(inBlock), false); }
    // The part of a parted record, -1 for every other block.
    int GetRecordPart(int32_t inBlock) const
    {
        return inBlock >= kFirstPartedRecordBlock && inBlock <= kLastPartedRecordBlock
                   ? mPartOfRecord[inBlock - kFirstPartedRecordBlock]
                   : -1;
    }
    uint8_t* GetModuleRecord(int32_t inBlock) const;
    // The header of a block's record; null when the block's record is too
    // small to hold one.
    RuntimeRecordHeader* GetRecordHeader(int32_t inBlock) const;
    ConnectionManager& GetConnectionManager() { return mConnections; }
    const ConnectionManager& GetConnectionManager() const { return mConnections; }
    ModuleInstance** GetProgramInstances() { return mProgramInstances; }
    PinBuffer** GetConnectionBuffers() { return mConnectionBuffers; }
    bool IsKernelMode() const { return mKernelMode; }

    // --- mode word (the program header's packed word)
    uint32_t GetModeWord() const;
    void SetModeWord(uint32_t inWord);
    int GetVoiceMode() const { return static_cast<int>(GetBitField(GetModeWord(), kProgramModeVoiceMode)); }
    bool IsLegatoOption() const { return GetBitField(GetModeWord(), kProgramModeLegato) != 0; }
    // 1..4: a voice set holds at most four voices.
    int GetVoicesPerNote() const;

    void SetNoteRange(int inLowest, int inHighest);
    // The range after kernel reset: the track's own note 60 + index.
    void SetTrackNoteRange() { SetNoteRange(kTrackNoteBase + GetProgramIndex(), kTrackNoteBase + GetProgramIndex()); }
    int GetLowestNote() const { return mLowestNote; }
    int GetHighestNote() const { return mHighestNote; }
    // Limited to 1..32.
    void SetPolyphony(int inPolyphony);
    int GetPolyphony() const { return mPolyphony; }

    // What one voice of the program takes from the pools.
    void GetVoiceCost(PoolUnitCounts* outCost) const;
    const PoolUnitCounts& GetStartResources() const { return mStartResources; }

    // --- controller inputs
    void SetModWheelMsb(int inValue);
    void SetModWheelLsb(int inValue);
    void SetController4Msb(int inValue);
    void SetController4Lsb(int inValue);
    void SetPitchBend(float inValue);
    void SetChannelPressure(float inValue);
    void SetPolyPressure(int inNote, float inValue);
    float GetPitchBend() const { return mPitchBend; }
    float GetChannelPressure() const { return mChannelPressure; }
    float GetModWheel() const;
    float GetController4() const;

    // --- connections
    // Collects a connection list arriving in parts into the Connections
    // record and adopts it with the last part. False when a part does not fit
    // the record or the list is refused (the program then has no connections).
    bool ReceiveConnectionWords(const uint32_t* inWords, int inCount, bool inFirst, bool inLast);
    void CountRecordConnections();
    int SetConnectionAmountByKey(uint32_t inKey, int inValue);
    // A connection inserted at / removed from a position of the list while
    // the program may run: the sounding voices keep their modules and state,
    // the instances follow the new processing order, a block new to the
    // program is taken and bound for it and every voice, a block that left
    // the order gives its instances back. -1 when the manager refuses the
    // insert (nothing changes); a position outside the list is ignored by
    // the removal.
    int32_t AddRuntimeConnection(int inPosition, const Connection& inConnection);
    int32_t RemoveRuntimeConnection(int inPosition);

    // --- notes
    void HandleTrackNote(uint32_t inWord);
    // Operation 6's result, or -1 for a note outside the range.
    int32_t AssignNote(int inNote, int inVelocity, bool inOn);
    NoteEventList& GetNoteEvents() { return mNotes; }
    uint32_t GetKeyEventWord() const { return mKeyEventWord; }

    // Applies a note to the voices of a set (scheduler events 26, 51, 27).
    int32_t NoteOnVoices(int inNote, int inVelocity, uint32_t inSet, bool inLegato);
    int32_t NoteOffVoices(int inNote, uint32_t inSet);
    // Gates off every sounding voice of the program.
    void ReleaseVoices();
    // Ends every voice of the program at once (a reload that cannot wait).
    void StopVoices() { FreeHeldVoices(); }
    // Voices of the program in a sounding state (5 to 10).
    int CountSoundingVoices() const;
    // Whether a one-shot or released voice of the program that has fallen
    // silent for good ends there (on by default). The kernel turns it off
    // while something after the voices (a filter that runs only while the
    // track has a voice listed) would hear the difference.
    void SetSilentVoicesEnd(bool inEnd) { mSilentVoicesEnd = inEnd; }
    bool DoSilentVoicesEnd() const { return mSilentVoicesEnd; }

    Voice* GetVoice(int inIndex) const;
    int GetVoiceCount() const { return mVoiceCount; }

protected:
    // What a part's records hold before their first write: nothing here
    // (the zeros of a fresh image); the product program writes its reset's
    // sample defaults once that reset has run. On the thread preparing it.
    virtual void WriteRecordDefaults(int32_t inFirstBlock, int32_t inLastBlock) {}

private:
    void BuildImage();
    void PreparePart(int inPart, bool inMayCallSystem);
    void ProgramInputTarget(int inMacro, float inValue);
    void FreeHeldVoices();
    // The parts of ProcessModules: the program-level slots of one pass, and
    // one block of the fade-out on the output.
    void ProcessProgramSlots(int32_t inPass, PinBuffer** inBuffers);
    void FadeOutputBlock();
    // Program-level modules and their connection buffers, by the current list.
    int32_t AcquireProgramLevel();
    void ReleaseProgramLevel();
    struct OrderSlots
    {
        int mVoiceSlots;
        int mProgramFirst;
        int mProgramSlots;
    };
    OrderSlots CaptureOrderSlots() const;
    // Moves the program's and its voices' instances after an order change.
    void FollowOrderChange(const OrderRemapTable& inRemap, const OrderSlots& inOld);
    void ReturnProgramInstance(ModuleInstance* ioInstance);
    static void ReleaseConnectionReaders(PinBuffer** ioBuffers);

    bool mKernelMode = false;
    uint32_t mFlags = kProgramFlagStopped | kProgramFlagIndexMask;
    KernelGlobals* mGlobals = nullptr;
    ModuleInstancePools* mPools = nullptr;
    // The image in a mapping of its own, so that its parts stay out of
    // memory until prepared (on the heap, prepared whole, when no mapping
    // can be had).
    ReservedRegion mImageMemory;
    std::unique_ptr<ProgramImage> mHeapImage;
    ProgramImage* mImage = nullptr;
    std::atomic<uint32_t> mPreparedParts{0};
    std::atomic<uint32_t> mClaimedParts{0};
    int8_t mPartOfRecord[kLastPartedRecordBlock - kFirstPartedRecordBlock + 1] = {};
    uint8_t mLowestNote = 0;
    uint8_t mHighestNote = 127;
    uint8_t mPolyphony = kProgramMaxPolyphony;
    float mPitchBend = 0.0f;
    float mChannelPressure = 0.0f;
    uint8_t mModWheelMsb = 0;
    uint8_t mModWheelLsb = 0;
    uint8_t mController4Msb = 0;
    uint8_t mController4Lsb = 0;
    ConnectionManager mConnections;
    Voice* mVoices = nullptr;
    int mVoiceCount = 0;
    ModuleInstance* mProgramInstances[kProgramModuleSlotCount] = {};
    ModuleInstance* const* mInstanceList = nullptr;
    PinBuffer** mConnectionBuffers = nullptr;
    NoteEventList mNotes;
    uint32_t mKeyEventWord = 0;
    float mOutputGain = 1.0f;
    float mSecondGain = 1.0f;
    size_t mConnectionWritePosition = 0;
    bool mConnectionLoadRefused = false;
    bool mSilentVoicesEnd = true;
    PoolUnitCounts mStartResources;
};

bool IsLegatoMode(const Program* inProgram);

// Controller values as the program inputs take them.
float PitchBendToValue(int inBend14);       // (bend - 8192) / 16384
float ChannelPressureToValue(int inValue); // value / 127 - 0.5

} // namespace CORVANE_ZELKO_NUVO
