#pragma once

// Kernel-wide state of one engine instance (rate block, tempi, program and
// voice tables, pools, scratch arena), the bit-field helpers that pack engine
// words, the typed field value, and the engine's error routine KernelPanic.
//
// Thread contract:
// - A KernelGlobals is constructed, and SetKernelSampleRate runs, on the
//   thread that builds or prepares the kernel while no block renders; from
//   then on only the audio thread writes it. The constructor allocates; no
//   other function here does. MakeScratchResident and KeepScratchIfAskedFor
//   run on any thread but the audio thread (they fault pages in); the
//   residency flags they publish are lock-free atomics.
// - Every KernelGlobals is separate: building one never touches the state of
//   another instance.
// - KernelPanic may be called on any thread, the audio thread included: it
//   records (code, sub-code) and returns; it never blocks, allocates or
//   prints. The panic readers (GetKernelErrorRecord, ReadRecentKernelPanics,
//   GetKernelPanicCount) may run on any thread, concurrently with panics.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

class Program;
class VoiceList;
struct PinBufferPool;
struct ModuleInstancePools;
class DelaySlotTable;
class DelayBlockPool;
class KernelMessenger;
struct EffectCrossfadeTable;

// ---------------------------------------------------------------------------
// Failure

// Codes raised by the kernel's foundations. Codes of other subsystems are
// plain integers given where they are raised.
constexpr int32_t kKernelPanicCode_PIN_BUFFER = 42;
constexpr int32_t kKernelPanicSub_PIN_BUFFER_RANGE = 54;   // index outside the pool
constexpr int32_t kKernelPanicSub_PIN_BUFFER_FOREIGN = 55; // not a buffer of this pool
constexpr int32_t kKernelPanicSub_PIN_BUFFER_TWICE = 56;   // released while free

constexpr int32_t kKernelPanicCode_EFFECT = 30;
constexpr int32_t kKernelPanicSub_EFFECT_NO_POOL = 51;     // carried type has no pool
constexpr int32_t kKernelPanicSub_EFFECT_NO_INSTANCE = 11; // pool exhausted

constexpr int32_t kKernelPanicCode_FILL = 4660;
constexpr int32_t kKernelPanicSub_FILL_KIND = 9029;

constexpr int32_t kKernelPanicCode_DELAY_GROUP = -1;
constexpr int32_t kKernelPanicSub_DELAY_GROUP = static_cast<int32_t>(0x9ABCDEF0u);
constexpr int32_t kKernelPanicCode_DELAY_SLOT = 35;
constexpr int32_t kKernelPanicSub_DELAY_NO_SLOT = 28;
constexpr int32_t kKernelPanicSub_DELAY_NO_BUFFER = 29; // group has no buffer of that type left
constexpr int32_t kKernelPanicSub_DELAY_BAD_TYPE = 30;  // slot type without memory
constexpr int32_t kKernelPanicSub_DELAY_BAD_INDEX = 31; // module wrote a window index out of range
constexpr int32_t kKernelPanicCode_DELAY_POOL = 36;
constexpr int32_t kKernelPanicSub_DELAY_POOL_BAD_FREE = 1;

constexpr int32_t kKernelPanicCode_NULL = 61; // a null argument was refused
constexpr int32_t kKernelPanicSub_NULL_RECORD = 1;
constexpr int32_t kKernelPanicSub_NULL_DESCRIPTOR = 2;
constexpr int32_t kKernelPanicSub_NULL_INSTANCE = 3;
constexpr int32_t kKernelPanicSub_NULL_POOL = 4;
constexpr int32_t kKernelPanicSub_NULL_BUFFER = 5;
constexpr int32_t kKernelPanicSub_NULL_GLOBALS = 6;

constexpr int32_t kKernelPanicCode_MODULE = 62;
constexpr int32_t kKernelPanicSub_MODULE_BAD_TYPE = 1;     // type id outside 0..127
constexpr int32_t kKernelPanicSub_MODULE_BAD_RELEASE = 2;  // not a live block of a pool
constexpr int32_t kKernelPanicSub_MODULE_BAD_BLOCK = 3;    // ModuleBlockId outside the map

// The last panic and its flag (one per process; a later panic overwrites).
struct KernelErrorRecord
{
    int32_t mCode = 0;
    int32_t mSubCode = 0;
    uint8_t mFlag = 0;
};

// One entry of the ring of recent panics; mSequence counts panics from 1.
struct KernelPanicEntry
{
    uint64_t mSequence = 0;
    int32_t mCode = 0;
    int32_t mSubCode = 0;
};

constexpr int kKernelPanicRingSize = 16;

// Records (code, sub-code) and returns; the caller abandons the operation in
// hand (drops the message, refuses the allocation, skips the module).
void KernelPanic(int32_t inCode, int32_t inSubCode);

// False when no panic has been recorded since the flag was last cleared.
bool GetKernelErrorRecord(KernelErrorRecord* outRecord);
void ClearKernelErrorFlag();
// Panics recorded since the process started.
uint64_t GetKernelPanicCount();
// Copies up to inMax of the most recent panics, newest first; returns the
// number copied. An entry being written at that moment is skipped (as is,
// rarely, one whose slot another audio thread was writing at the same time);
// the counts and the error record always cover every panic.
int ReadRecentKernelPanics(KernelPanicEntry* outEntries, int inMax);

// ---------------------------------------------------------------------------
// Bit fields

// A bit field inside a 32-bit word: bits 0-7 the width, bits 8-15 the shift
// (only its low 5 bits count).
using BitFieldSpec = uint16_t;

constexpr BitFieldSpec MakeBitFieldSpec(int inWidth, int inShift)
{
    return static_cast<BitFieldSpec>((inWidth & 0xFF) | ((inShift & 0xFF) << 8));
}

// Byte n (0-3) of a word.
constexpr BitFieldSpec ByteFieldSpec(int inByte)
{
    return MakeBitFieldSpec(8, inByte * 8);
}

namespace bitfield_detail
{
constexpr uint32_t WidthMask(BitFieldSpec inSpec)
{
    const uint32_t width = inSpec & 0xFFu;
    return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
}
constexpr uint32_t Shift(BitFieldSpec inSpec)
{
    return (inSpec >> 8) & 0x1Fu;
}
} // namespace bitfield_detail

constexpr int CountSetBits(uint32_t inWord)
{
    int count = 0;
    for (; inWord != 0; inWord &= inWord - 1)
        ++count;
    return count;
}

constexpr uint32_t SetBitField(uint32_t inWord, uint32_t inValue, BitFieldSpec inSpec)
{
    const uint32_t mask = bitfield_detail::WidthMask(inSpec) << bitfield_detail::Shift(inSpec);
    return ((inValue << bitfield_detail::Shift(inSpec)) & mask) | (inWord & ~mask);
}

constexpr uint32_t GetBitField(uint32_t inWord, BitFieldSpec inSpec)
{
    return (inWord >> bitfield_detail::Shift(inSpec)) & bitfield_detail::WidthMask(inSpec);
}

constexpr int32_t GetSignedBitField(uint32_t inWord, BitFieldSpec inSpec)
{
    const uint32_t width = inSpec & 0xFFu;
    const uint32_t value = GetBitField(inWord, inSpec);
    if (width == 0)
        return 0;
    if (width >= 32)
        return static_cast<int32_t>(value);
    const uint32_t sign = 1u << (width - 1);
    return static_cast<int32_t>((value ^ sign) - sign);
}

// ---------------------------------------------------------------------------
// Typed values

constexpr int32_t kTypedValueKind_BYTES = 10;   // a byte string of mLength bytes
constexpr int32_t kTypedValueKind_INVALID = 11;

// Byte width of kinds 0-9 (0, 1: 1; 2, 3: 2; 4, 5, 8: 4; 6, 7, 9: 8); 0 for
// any other kind.
int32_t GetTypedValueWidth(int32_t inKind);

struct TypedValue
{
    int32_t mKind = kTypedValueKind_INVALID;
    int32_t mLength = 0; // kind 10 only
    union
    {
        uint8_t mBytes[8];
        const void* mPointer; // kind 10: the bytes
    };

    TypedValue() : mBytes{} {}

    // Zeroes inLength bytes of the buffer and copies the value into it;
    // 0, or -1 (nothing written) when the buffer is too small, null, or the
    // value is invalid.
    int32_t CopyBytes(void* outBuffer, int32_t inLength) const;
};

// Field descriptors: three 16-bit words per field, the first the field's
// TypedValue kind.
struct ModuleFieldTable
{
    const uint16_t* mDescriptors = nullptr;
    int32_t mFieldCount = 0;
};

// The descriptor of a field; null for a field outside the table. A null
// table is refused with KernelPanic.
const uint16_t* GetModuleFieldKind(const ModuleFieldTable* inTable, int32_t inField);

// Builds a value of the field's kind from raw bytes; a kind above 9, a
// missing descriptor or null raw bytes give kind 11 (invalid). Returns
// outValue.
TypedValue* MakeTypedValue(TypedValue* outValue, const ModuleFieldTable* inTable, int32_t inField,
                           const void* inRawBytes);

// A kind-10 value over caller-owned bytes (not copied).
TypedValue* MakeByteStringValue(TypedValue* outValue, const void* inBytes, int32_t inLength);

// ---------------------------------------------------------------------------
// Kernel globals

constexpr int kKernelBlockFrames = 32;
constexpr int kKernelProgramCount = 16;
constexpr int kKernelVoiceCount = 16;
constexpr int kVoiceProgramNone = 31;
constexpr int kProgramCachedPointerCount = 4;
constexpr int kSamplePlayerStreamsPerProgram = 8;
constexpr int kSamplePlayerSliceCount = kKernelProgramCount * kSamplePlayerStreamsPerProgram;
constexpr int kSamplePlayerSliceFrames = 131;
constexpr size_t kKernelScratchBytes = size_t(1) << 20;
constexpr size_t kKernelScratchFloats = kKernelScratchBytes / sizeof(float);
constexpr int kKernelModuleInstancePoolCount = 7;
constexpr float kKernelDefaultTempo = 120.0f;

enum KernelRateIndex
{
    kKernelRate_44100 = 0,
    kKernelRate_48000 = 1,
    kKernelRate_88200 = 2,
    kKernelRate_96000 = 3,
    kKernelRate_192000 = 4
};
constexpr int kKernelRateCount = 5;

struct KernelRateBlock
{
    float mSampleRate;
    float mInverseSampleRate;
    int32_t mRateIndex;
    float mDoubleRate;
    float mInverseDoubleRate;
    float mSamplesPerMillisecond;
    float mMillisecondsPerSample;
    float mBlockPeriodSeconds;
    float mBlockRateHz;
    float mBlockPeriodMilliseconds;
    float mBlockRatePerMillisecond;
};

// The rate block of a rate index (0 for an index outside 0..4).
const KernelRateBlock& GetKernelRateBlock(int inRateIndex);

// A sample player's block of two channels.
struct alignas(16) SamplePlayerSlice
{
    float mLeft[kSamplePlayerSliceFrames];
    float mRight[kSamplePlayerSliceFrames];
};

// Per-voice program entry: the program the voice plays (31 none) and a byte
// ClearVoiceProgramTable sets to 1.
struct VoiceProgramEntry
{
    uint8_t mProgram = kVoiceProgramNone;
    uint8_t mIdle = 1;
    uint8_t mReserved[2] = {0, 0};
};

// Free counts of the pools, copied each block into the kernel's snapshot.
struct KernelUsageCounters
{
    uint16_t mFreeAudioPinBuffers = 0;
    uint16_t mFreeControlPinBuffers = 0;
    int32_t mFreeModuleBlocks[kKernelModuleInstancePoolCount] = {};
};

class SampleSlotBank;

// The cached pointers of a program (GetProgramPointers): its record table,
// then the first records of its sample-instrument view (zone groups, zones,
// samples), each table laid out with its records' own size as stride.
enum ProgramPointerIndex
{
    kProgramPointer_RECORDS = 0,
    kProgramPointer_ZONE_GROUPS = 1,
    kProgramPointer_ZONES = 2,
    kProgramPointer_SAMPLES = 3
};

class KernelGlobals;

// The globals know a program only by its pointer; the program model, which
// sits above them, supplies the two look-ups through its programs that the
// default KernelGlobals answers with. Installed by the first Program built,
// so they are in place whenever a program is; until then both answer as for
// a kernel without programs.
struct ProgramLookups
{
    uint32_t (*voiceStateWord)(const KernelGlobals& inGlobals, int inVoice);
    bool (*programPointers)(const KernelGlobals& inGlobals, int inProgram, void** outPointers);
};
void InstallProgramLookups(const ProgramLookups* inLookups);

constexpr int kKernelAmplifierMemoBytes = 544;
constexpr int kKernelShifterMemoBytes = 560;

class ReservedRegion;

// When the scratch arena becomes resident: at construction, or only once a
// module that takes lines from it (the plucked string) is announced.
enum class ScratchResidency
{
    kAtOnce,
    kWhenAnnounced
};

class KernelGlobals
{
public:
    explicit KernelGlobals(ScratchResidency inResidency = ScratchResidency::kAtOnce);
    virtual ~KernelGlobals();

    KernelGlobals(const KernelGlobals&) = delete;
    KernelGlobals& operator=(const KernelGlobals&) = delete;

    // Voice state word of voice 0..15 (index, note bits 5-11, velocity bits
    // 12-18, program bits 19-23, state bits 25-29); 0 when the kernel has no
    // such voice. The product kernel supplies it.
    virtual uint32_t GetVoiceStateWord(int inVoice) const;
    // The four pointers CacheProgramPointers keeps for a program (its record
    // pointer table and three sub-tables); false when the program has none.
    virtual bool GetProgramPointers(int inProgram, void** outPointers) const;

    // False when the constructor could not allocate the scratch arena.
    bool IsValid() const { return mScratchArena != nullptr; }

    // The scratch arena is reserved whole; until it is resident the audio
    // thread hands out none of it (a plucked string binds without a line and
    // is silent), so a bind never faults a page in. MakeScratchResident makes
    // it resident for good, off the audio thread, before a module that needs
    // it is sent to the kernel; a bind that found it missing asks for it
    // (AskForScratch, audio thread) and the memory keeper's next round brings
    // it (KeepScratchIfAskedFor: an atomic load while nobody asked).
    void MakeScratchResident();
    bool IsScratchResident() const { return mScratchResident.load(std::memory_order_acquire) != 0; }
    void AskForScratch() { mScratchWanted.store(1, std::memory_order_release); }
    void KeepScratchIfAskedFor();

    int32_t mAbortFlag = 0; // -1: the voice stops rendering for this block
    KernelRateBlock mRate;
    float mTempo = kKernelDefaultTempo;
    float mHostTempo = kKernelDefaultTempo;
    uint64_t mTransportWord = 0;

    Program* mPrograms[kKernelProgramCount] = {};
    int32_t mProgramMarker = -1;
    void* mProgramPointers[kKernelProgramCount][kProgramCachedPointerCount] = {};

    SamplePlayerSlice mSamplePlayerSlices[kSamplePlayerSliceCount];

    int64_t mCounterAtStart = 0;   // performance counter at construction
    int64_t mCounterFrequency = 1; // its ticks per second

    // The message staging of the kernel that owns these globals, for the
    // modules that report to the GUI (null outside a kernel).
    KernelMessenger* mMessenger = nullptr;
    ModuleInstancePools* mModuleInstancePools = nullptr;
    PinBufferPool* mPinBufferPool = nullptr;
    DelaySlotTable* mDelaySlotTable = nullptr;
    DelayBlockPool* mDelayBlockPool = nullptr;
    EffectCrossfadeTable* mEffectCrossfades = nullptr; // effect type changes while playing

    float* mScratchArena = nullptr; // kKernelScratchFloats, 16-byte aligned; see IsScratchResident
    float* mScratchCursor = nullptr;
    float* mScratchMark = nullptr;

    VoiceList* mVoiceList = nullptr;
    VoiceProgramEntry mVoicePrograms[kKernelVoiceCount];
    int32_t mVoiceCount = 0;
    uint32_t mTimeStamp = 0;
    // [0]: one float per voice that input gathering adds to the program
    // input module's pressure pin; [1]: a second per-voice table.
    float* mVoiceValueTables[2] = {nullptr, nullptr};

    // Per program: its transpose in semitones (the Keyboard adds it).
    float mProgramValues[kKernelProgramCount] = {};
    // The kernel's settings record (tempo, transpose, tuning...), owned by
    // the product kernel; null when it has none (concert pitch, no
    // transpose).
    const uint8_t* mKernelSettingsRecord = nullptr;

    // Samples: the product kernel's sample slot bank (the sample
    // oscillators' memory samples) and its streaming-service client (the
    // sample players' disk streams; -1 without one). The refill byte is the
    // one the streaming service sets when it queued a refill; the generator
    // is the kernel's own for random layer choices (never rand()).
    SampleSlotBank* mSampleBank = nullptr;
    int32_t mStreamingClient = -1;
    uint8_t mSampleRefillQueued = 0;
    uint32_t mSampleRandom = 0x2545F491u;

    int32_t mEnableFlag = 0;
    int32_t mEffectSwitch = 1;
    int32_t mBlockDurationMicros = 0;
    uint32_t mBlockCounter = 0;
    KernelUsageCounters mUsage;

    // Silent stages end their tails once every running value is below
    // kQuietTailEnd (the rest of the tail is cleared to exactly zero, so a
    // stage at rest costs nothing); off, every tail runs on as the flush
    // leaves it, for comparison.
    bool mEndQuietTails = true;
    // Modules whose stage is steady (an envelope resting, holding its
    // sustain or in a decay that does not end this block) compute only what
    // that stage outputs; off, they take their full path, for comparison.
    // Both give the same output bit for bit.
    bool mSteadyShortcuts = true;

    // Set while the kernel renders a block with flush-to-zero and
    // denormals-are-zero on (RenderBlock turns both on for the block): no
    // denormal number can arise, so recursions may leave out their own
    // flush, which from 2^-58 up changes no value anyway.
    bool mDenormalsFlushed = false;

    // What the voices' amplifiers hand on from one to the next on the audio
    // thread (the last gain glide run, with everything it was run from);
    // only the amplifier reads or writes it.
    alignas(16) uint8_t mAmplifierMemo[kKernelAmplifierMemoBytes] = {};
    // The same for the frequency shifters (the last block their allpass
    // chains ran); only the shifter reads or writes it.
    alignas(16) uint8_t mShifterMemo[kKernelShifterMemoBytes] = {};

    // Per-instance table of this kernel (never shared between instances).
    uint8_t mInstanceTable[128] = {};

private:
    ReservedRegion* mScratchRegion = nullptr;
    std::atomic<uint8_t> mScratchResident{0};
    std::atomic<uint8_t> mScratchWanted{0};
};

// Selects the rate block of 48000, 96000, 88200 or 192000 (exact compare);
// every other rate selects 44100. Returns the block period in milliseconds
// (0 for null globals).
float SetKernelSampleRate(KernelGlobals* ioGlobals, float inRate);

// Stores the four sub-table pointers of every program that exists.
void CacheProgramPointers(KernelGlobals* ioGlobals);

// Clears the voice list pointer; every voice entry becomes program 31, byte 1.
void ClearVoiceProgramTable(KernelGlobals* ioGlobals);

void SetVoiceValueTables(KernelGlobals* ioGlobals, float* inFirst, float* inSecond);

// A program's transpose, within -kMaxProgramTransposeSemitones..+max; a
// value that is not finite gives 0. Nothing for a program outside 0..15.
constexpr float kMaxProgramTransposeSemitones = 48.0f;
void SetProgramTranspose(KernelGlobals* ioGlobals, int inProgram, float inSemitones);

// Note and velocity (7 bits each) of voice 0..15; false (outputs 0) for any
// other voice or null globals.
bool GetVoiceNoteVelocity(const KernelGlobals* inGlobals, int inVoice, int* outNote, int* outVelocity);

// Takes inCount floats (rounded up to a multiple of 4) from the scratch
// arena; null when it has no room. ResetScratchCursors gives it all back.
float* TakeScratchFloats(KernelGlobals* ioGlobals, size_t inCount);
void ResetScratchCursors(KernelGlobals* ioGlobals);

// Copies the free counts of the globals' pin buffer pool and module instance
// pools into mUsage.
void CollectKernelUsageCounters(KernelGlobals* ioGlobals);

} // namespace CORVANE_ZELKO_NUVO
