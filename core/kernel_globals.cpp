/*
 * Holds the process-wide panic record and the state helpers of a single kernel instance. Any
 * thread reports a failure through a lock-free counter, a ring of recent entries and a last-panic
 * word, which the reader functions later unpack. Typed values are built from a field descriptor
 * plus raw bytes, then copied out with zero padding. A kernel's globals start at the 44100 rate
 * with a reserved scratch arena; rate selection, program pointer caching and voice table resets
 * then fill in the rest. Scratch floats are handed out by moving a cursor, only once the arena is
 * resident, and come back all together on a reset.
 */
#include "core/kernel_globals.h"

#include "core/module_instance.h"
#include "core/pin_buffer.h"
#include "platform/system/reserved_memory.h"
#include "platform/system/steady_clock.h"

#include <atomic>
#include <cstring>
#include <new>

namespace CORVANE_ZELKO_NUVO
{

// ---------------------------------------------------------------------------
// Failure

namespace
{

// Each entry is a small sequence lock: mSequence holds the number of the
// panic stored there, or that number with kSlotBusy while it is written.
// Writers claim entries with one fetch_add and the slot with one
// compare-exchange, so panics from several kernels' audio threads never wait
// for each other; a writer that finds its slot busy (a panic 16 numbers away
// being written at the same moment) leaves the ring entry out. The code and
// sub-code travel in one 64-bit word, so a pair is never torn.
constexpr uint64_t kSlotBusy = uint64_t(1) << 63;

struct PanicSlot
{
    // Zero means never written, because panic numbers start at 1; a reader looking for a real
    // number therefore cannot match an unused slot.
    std::atomic<uint64_t> mSequence{0};
    std::atomic<uint64_t> mPayload{0};
};

PanicSlot sPanicRing[kKernelPanicRingSize];
std::atomic<uint64_t> sPanicCount{0};
// Keeping both halves in one atomic word means a reader cannot pair the code of one panic with the
// sub-code of another.
std::atomic<uint64_t> sLastPanic{0}; // code in the high word, sub-code in the low
std::atomic<uint8_t> sPanicFlag{0};

static_assert(std::atomic<uint64_t>::is_always_lock_free, "panics must never lock");

// Both values go through uint32_t first, since a negative sub-code would otherwise sign-extend and
// overwrite the code half. Code 61 with sub-code 6 packs to 0x0000003D00000006, and sub-code -1
// fills only the low word with ones.
uint64_t PackPanic(int32_t inCode, int32_t inSubCode)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(inCode)) << 32) | static_cast<uint32_t>(inSubCode);
}

int32_t PanicCode(uint64_t inPacked)
{
    return static_cast<int32_t>(static_cast<uint32_t>(inPacked >> 32));
}

int32_t PanicSubCode(uint64_t inPacked)
{
    return static_cast<int32_t>(static_cast<uint32_t>(inPacked));
}

} // namespace

void KernelPanic(int32_t inCode, int32_t inSubCode)
{
    const uint64_t packed = PackPanic(inCode, inSubCode);
    // The value before the increment plus one gives each panic its own number, starting at 1.
    // Number 1 uses slot 0, number 16 slot 15, and number 17 wraps to slot 0.
    const uint64_t number = sPanicCount.fetch_add(1, std::memory_order_relaxed) + 1;
    PanicSlot& slot = sPanicRing[(number - 1) % kKernelPanicRingSize];
    uint64_t current = slot.mSequence.load(std::memory_order_relaxed);
    // The slot is claimed only if nobody is writing it and it holds an older panic. Numbers 3 and
    // 19 share slot 2, so a thread delayed with number 3 must not replace 19. If another writer
    // changes the sequence after the load, the exchange fails and the entry is dropped without a
    // retry.
    if ((current & kSlotBusy) == 0 && current < number
        && slot.mSequence.compare_exchange_strong(current, number | kSlotBusy, std::memory_order_acquire,
                                                  std::memory_order_relaxed))
    {
        // Pairs with the acquire fence in ReadRecentKernelPanics: a reader that sees the new
        // payload also sees the busy mark, or something later, when it checks the sequence again.
        // Without the fence the payload could become visible first and be taken for the old
        // entry's.
        std::atomic_thread_fence(std::memory_order_release);
        slot.mPayload.store(packed, std::memory_order_relaxed);
        slot.mSequence.store(number, std::memory_order_release);
    }
    // Stored outside the claim, so a panic left out of the ring still reaches the error record.
    // The word must be written before the flag's release store, so that a reader that sees the
    // flag also sees a panic word.
    sLastPanic.store(packed, std::memory_order_relaxed);
    sPanicFlag.store(1, std::memory_order_release);
}

bool GetKernelErrorRecord(KernelErrorRecord* outRecord)
{
    // The flag is loaded first, with acquire, to pair with the release store in KernelPanic;
    // swapping the two loads could return a raised flag with an outdated code.
    const uint8_t flag = sPanicFlag.load(std::memory_order_acquire);
    const uint64_t last = sLastPanic.load(std::memory_order_relaxed);
    if (outRecord != nullptr)
    {
        outRecord->mCode = PanicCode(last);
        outRecord->mSubCode = PanicSubCode(last);
        outRecord->mFlag = flag;
    }
    return flag != 0;
}

// Lowers only the flag. The last code and sub-code, the ring and the count stay, so
// GetKernelErrorRecord then returns false but still fills in the old codes.
void ClearKernelErrorFlag()
{
    sPanicFlag.store(0, std::memory_order_release);
}

uint64_t GetKernelPanicCount()
{
    return sPanicCount.load(std::memory_order_acquire);
}

int ReadRecentKernelPanics(KernelPanicEntry* outEntries, int inMax)
{
    if (outEntries == nullptr || inMax <= 0)
        return 0;
    const uint64_t newest = sPanicCount.load(std::memory_order_acquire);
    int copied = 0;
    // Walks back from the newest number, at most one full turn of the ring. With 18 panics it
    // tries 18 down to 3, since 2 and 1 have had their slots reused.
    for (uint64_t back = 0; back < static_cast<uint64_t>(kKernelPanicRingSize) && back < newest && copied < inMax;
         ++back)
    {
        const uint64_t number = newest - back;
        const PanicSlot& slot = sPanicRing[(number - 1) % kKernelPanicRingSize];
        const uint64_t before = slot.mSequence.load(std::memory_order_acquire);
        if (before != number)
            continue; // being written, left out, or already overwritten by a newer panic
        const uint64_t packed = slot.mPayload.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // A changed sequence means a writer claimed the slot while the payload was read, so the
        // payload may belong to another panic and is dropped.
        if (slot.mSequence.load(std::memory_order_relaxed) != before)
            continue;
        outEntries[copied].mSequence = number;
        outEntries[copied].mCode = PanicCode(packed);
        outEntries[copied].mSubCode = PanicSubCode(packed);
        ++copied;
    }
    return copied;
}

// ---------------------------------------------------------------------------
// Typed values

int32_t GetTypedValueWidth(int32_t inKind)
{
    switch (inKind)
    {
    case 0:
    case 1:
        return 1;
    case 2:
    case 3:
        return 2;
    case 4:
    case 5:
    case 8:
        return 4;
    case 6:
    case 7:
    case 9:
        return 8;
    default:
        return 0;
    }
}

int32_t TypedValue::CopyBytes(void* outBuffer, int32_t inLength) const
{
    if (outBuffer == nullptr || inLength < 0)
        return -1;
    // Byte strings are handled before the width lookup, because their kind has width 0 there and
    // would be refused as invalid.
    if (mKind == kTypedValueKind_BYTES)
    {
        if (mLength < 0 || inLength < mLength || (mLength > 0 && mPointer == nullptr))
            return -1;
        // The whole destination is cleared before the copy, so a 2-byte value in an 8-byte buffer
        // leaves six zero bytes after it. The destination must not overlap the source bytes, which
        // would be wiped before they are read.
        std::memset(outBuffer, 0, static_cast<size_t>(inLength));
        if (mLength > 0)
            std::memcpy(outBuffer, mPointer, static_cast<size_t>(mLength));
        return 0;
    }
    const int32_t width = GetTypedValueWidth(mKind);
    if (width == 0 || inLength < width)
        return -1;
    std::memset(outBuffer, 0, static_cast<size_t>(inLength));
    std::memcpy(outBuffer, mBytes, static_cast<size_t>(width));
    return 0;
}

const uint16_t* GetModuleFieldKind(const ModuleFieldTable* inTable, int32_t inField)
{
    if (inTable == nullptr || inTable->mDescriptors == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_DESCRIPTOR);
        return nullptr;
    }
    if (inField < 0 || inField >= inTable->mFieldCount)
        return nullptr;
    // Field n starts at word 3n, so field 2 begins at word 6. The result points into the table and
    // lives no longer than the table does.
    return inTable->mDescriptors + 3 * static_cast<size_t>(inField);
}

TypedValue* MakeTypedValue(TypedValue* outValue, const ModuleFieldTable* inTable, int32_t inField,
                           const void* inRawBytes)
{
    if (outValue == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_RECORD);
        return nullptr;
    }
    *outValue = TypedValue();
    const uint16_t* const descriptor = GetModuleFieldKind(inTable, inField);
    if (descriptor == nullptr)
    {
        // GetModuleFieldKind has already raised a panic for a missing table; only a field index
        // out of range is still unreported here, so each failure counts once.
        if (inTable != nullptr && inTable->mDescriptors != nullptr)
            KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_DESCRIPTOR);
        return outValue;
    }
    const int32_t kind = descriptor[0];
    const int32_t width = GetTypedValueWidth(kind);
    if (kind > 9 || width == 0)
        return outValue;
    if (inRawBytes == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_RECORD);
        return outValue;
    }
    outValue->mKind = kind;
    outValue->mLength = 0;
    std::memcpy(outValue->mBytes, inRawBytes, static_cast<size_t>(width));
    return outValue;
}

TypedValue* MakeByteStringValue(TypedValue* outValue, const void* inBytes, int32_t inLength)
{
    if (outValue == nullptr)
        return nullptr;
    *outValue = TypedValue();
    // An empty string may have a null pointer and is still valid; only a negative length or
    // missing bytes leave the value invalid.
    if (inLength < 0 || (inLength > 0 && inBytes == nullptr))
        return outValue;
    outValue->mKind = kTypedValueKind_BYTES;
    outValue->mLength = inLength;
    // Only the pointer is kept, so the caller's bytes must outlive every use of this value.
    outValue->mPointer = inBytes;
    return outValue;
}

// ---------------------------------------------------------------------------
// Kernel globals

namespace
{

// The initialisers follow the member order of KernelRateBlock; nearly all are floats, so a swap
// would compile unnoticed. At 48000 Hz a 32-frame block lasts about 0.000667 s, which gives 1500
// blocks per second, 0.667 ms per block and 1.5 blocks per millisecond.
constexpr KernelRateBlock MakeRateBlock(float inRate, int32_t inIndex)
{
    const float period = static_cast<float>(kKernelBlockFrames) / inRate;
    const float rate = 1.0f / period;
    return KernelRateBlock{inRate,          1.0f / inRate,        inIndex, 2.0f * inRate,   1.0f / (2.0f * inRate),
                           inRate / 1000.0f, 1000.0f / inRate,    period,  rate,            period * 1000.0f,
                           rate * 0.001f};
}

// Entries must stand in KernelRateIndex order, because the enum value is used directly as the
// array index.
constexpr KernelRateBlock kKernelRateBlocks[kKernelRateCount] = {
    MakeRateBlock(44100.0f, kKernelRate_44100), MakeRateBlock(48000.0f, kKernelRate_48000),
    MakeRateBlock(88200.0f, kKernelRate_88200), MakeRateBlock(96000.0f, kKernelRate_96000),
    MakeRateBlock(192000.0f, kKernelRate_192000)};

} // namespace

const KernelRateBlock& GetKernelRateBlock(int inRateIndex)
{
    if (inRateIndex < 0 || inRateIndex >= kKernelRateCount)
        inRateIndex = kKernelRate_44100;
    return kKernelRateBlocks[inRateIndex];
}

KernelGlobals::KernelGlobals(ScratchResidency inResidency) : mRate(kKernelRateBlocks[kKernelRate_44100])
{
    // The slices have no default initialiser, so without this the sample buffers would start with
    // indeterminate values.
    std::memset(mSamplePlayerSlices, 0, sizeof(mSamplePlayerSlices));
    mCounterAtStart = GetHighResolutionCounter();
    mCounterFrequency = GetHighResolutionFrequency();
    // A fresh reservation reads zero: resident or not, it needs no clearing.
    mScratchRegion = new (std::nothrow) ReservedRegion();
    // A failed allocation and a failed reservation both leave the arena null. IsValid then returns
    // false and TakeScratchFloats refuses every request.
    if (mScratchRegion != nullptr && mScratchRegion->Reserve(kKernelScratchBytes))
        mScratchArena = static_cast<float*>(mScratchRegion->GetData());
    mScratchCursor = mScratchArena;
    mScratchMark = mScratchArena;
    if (inResidency == ScratchResidency::kAtOnce)
        MakeScratchResident();
}

KernelGlobals::~KernelGlobals()
{
    delete mScratchRegion;
}

void KernelGlobals::MakeScratchResident()
{
    if (mScratchArena == nullptr || IsScratchResident())
        return;
    mScratchRegion->CommitPrefix(kKernelScratchBytes);
    // Published only after the commit. The release store pairs with the acquire load in
    // IsScratchResident, so the audio thread takes no floats before the commit has run.
    mScratchResident.store(1, std::memory_order_release);
}

void KernelGlobals::KeepScratchIfAskedFor()
{
    if (mScratchWanted.load(std::memory_order_acquire) == 0)
        return;
    MakeScratchResident();
    // Cleared last: a request arriving while the commit runs is erased too, but it has been met by
    // then.
    mScratchWanted.store(0, std::memory_order_relaxed);
}

namespace
{

std::atomic<const ProgramLookups*> sProgramLookups{nullptr};

} // namespace

void InstallProgramLookups(const ProgramLookups* inLookups)
{
    // Only the pointer is stored, so the table must stay alive and unchanged while any kernel may
    // use it. Release makes its contents visible to the acquire loads in the two look-ups.
    sProgramLookups.store(inLookups, std::memory_order_release);
}

uint32_t KernelGlobals::GetVoiceStateWord(int inVoice) const
{
    const ProgramLookups* lookups = sProgramLookups.load(std::memory_order_acquire);
    return lookups != nullptr ? lookups->voiceStateWord(*this, inVoice) : 0;
}

bool KernelGlobals::GetProgramPointers(int inProgram, void** outPointers) const
{
    const ProgramLookups* lookups = sProgramLookups.load(std::memory_order_acquire);
    return lookups != nullptr && lookups->programPointers(*this, inProgram, outPointers);
}

float SetKernelSampleRate(KernelGlobals* ioGlobals, float inRate)
{
    if (ioGlobals == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_GLOBALS);
        return 0.0f;
    }
    int index = kKernelRate_44100;
    if (inRate == 48000.0f)
        index = kKernelRate_48000;
    else if (inRate == 96000.0f)
        index = kKernelRate_96000;
    else if (inRate == 88200.0f)
        index = kKernelRate_88200;
    else if (inRate == 192000.0f)
        index = kKernelRate_192000;
    // The block is copied into the globals, so rate changes in one kernel do not reach another.
    ioGlobals->mRate = kKernelRateBlocks[index];
    return ioGlobals->mRate.mBlockPeriodMilliseconds;
}

void CacheProgramPointers(KernelGlobals* ioGlobals)
{
    if (ioGlobals == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_GLOBALS);
        return;
    }
    for (int program = 0; program < kKernelProgramCount; ++program)
    {
        void* pointers[kProgramCachedPointerCount] = {};
        // Clears the array again because a look-up may have filled part of it before failing. A
        // missing program thus gets four nulls in place of pointers cached earlier, and the cache
        // must be rebuilt whenever the programs change.
        if (ioGlobals->mPrograms[program] == nullptr || !ioGlobals->GetProgramPointers(program, pointers))
            std::memset(pointers, 0, sizeof(pointers));
        std::memcpy(ioGlobals->mProgramPointers[program], pointers, sizeof(pointers));
    }
}

void ClearVoiceProgramTable(KernelGlobals* ioGlobals)
{
    if (ioGlobals == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_GLOBALS);
        return;
    }
    ioGlobals->mVoiceList = nullptr;
    for (VoiceProgramEntry& entry : ioGlobals->mVoicePrograms)
    {
        // 31 lies outside the program range 0 to 15, so an empty entry cannot be mistaken for a
        // real program.
        entry.mProgram = kVoiceProgramNone;
        entry.mIdle = 1;
    }
}

void SetVoiceValueTables(KernelGlobals* ioGlobals, float* inFirst, float* inSecond)
{
    if (ioGlobals == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_GLOBALS);
        return;
    }
    ioGlobals->mVoiceValueTables[0] = inFirst;
    ioGlobals->mVoiceValueTables[1] = inSecond;
}

void SetProgramTranspose(KernelGlobals* ioGlobals, int inProgram, float inSemitones)
{
    if (ioGlobals == nullptr || inProgram < 0 || inProgram >= kKernelProgramCount)
        return;
    // NaN is the only value unequal to itself. It has to be replaced before the clamp, where both
    // comparisons would be false and let it through.
    float value = inSemitones == inSemitones ? inSemitones : 0.0f;
    value = value < -kMaxProgramTransposeSemitones ? -kMaxProgramTransposeSemitones
                                                   : (value > kMaxProgramTransposeSemitones ? kMaxProgramTransposeSemitones : value);
    ioGlobals->mProgramValues[inProgram] = value;
}

bool GetVoiceNoteVelocity(const KernelGlobals* inGlobals, int inVoice, int* outNote, int* outVelocity)
{
    int note = 0;
    int velocity = 0;
    // Depends only on the globals and the voice index, so a voice whose state word is 0 still
    // returns true, with note and velocity 0.
    const bool known = inGlobals != nullptr && inVoice >= 0 && inVoice < kKernelVoiceCount;
    if (known)
    {
        const uint32_t state = inGlobals->GetVoiceStateWord(inVoice);
        // For the word 411520, shifting by 5 gives 12860, whose low 7 bits are note 60; shifting
        // by 12 gives velocity 100.
        note = static_cast<int>((state >> 5) & 0x7F);
        velocity = static_cast<int>((state >> 12) & 0x7F);
    }
    if (outNote != nullptr)
        *outNote = note;
    if (outVelocity != nullptr)
        *outVelocity = velocity;
    return known;
}

float* TakeScratchFloats(KernelGlobals* ioGlobals, size_t inCount)
{
    if (ioGlobals == nullptr || ioGlobals->mScratchArena == nullptr || !ioGlobals->IsScratchResident())
        return nullptr;
    // Rounds up to four floats, or 16 bytes, so that every piece keeps the arena's 16-byte
    // alignment: 5 becomes 8, while 8 stays 8.
    const size_t rounded = (inCount + 3) & ~size_t(3);
    const size_t used = static_cast<size_t>(ioGlobals->mScratchCursor - ioGlobals->mScratchArena);
    // Compares with the room left; the cursor never passes the end, so the subtraction cannot
    // wrap. An exact fit is accepted.
    if (rounded > kKernelScratchFloats - used)
        return nullptr;
    float* const taken = ioGlobals->mScratchCursor;
    ioGlobals->mScratchCursor += rounded;
    // The floats are not cleared here, so after a reset they may still hold what an earlier user
    // wrote.
    return taken;
}

void ResetScratchCursors(KernelGlobals* ioGlobals)
{
    if (ioGlobals == nullptr)
        return;
    // Every pointer handed out before becomes free for reuse, so its holders must have stopped
    // using it. Residency is unaffected.
    ioGlobals->mScratchCursor = ioGlobals->mScratchArena;
    ioGlobals->mScratchMark = ioGlobals->mScratchArena;
}

void CollectKernelUsageCounters(KernelGlobals* ioGlobals)
{
    if (ioGlobals == nullptr)
        return;
    // Starting from a fresh zeroed record makes a pool that is absent report 0 instead of its
    // count from an earlier call.
    KernelUsageCounters usage;
    if (const PinBufferPool* const pins = ioGlobals->mPinBufferPool)
    {
        usage.mFreeAudioPinBuffers = static_cast<uint16_t>(pins->mAudioFreeCount);
        usage.mFreeControlPinBuffers = static_cast<uint16_t>(pins->mControlFreeCount);
    }
    if (const ModuleInstancePools* const pools = ioGlobals->mModuleInstancePools)
    {
        for (int pool = 0; pool < kKernelModuleInstancePoolCount; ++pool)
            usage.mFreeModuleBlocks[pool] = pools->mPools[pool] != nullptr ? pools->mPools[pool]->GetFreeCount() : 0;
    }
    ioGlobals->mUsage = usage;
}

} // namespace CORVANE_ZELKO_NUVO
