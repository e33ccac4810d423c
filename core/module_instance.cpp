/*
 * Lays out and initialises module instances, and manages the memory pools their blocks come from.
 * An instance is a ModuleInstance header followed by its type's pin pointers and state, so pin
 * access always goes from the type id to a layout and then to an address behind the header. Pools
 * reserve their full address range at creation but make resident just the part expected to be
 * used. CreateModuleInstancePools comes first, the Prepare and Keep functions extend the resident
 * part, and AllocateModuleInstance then refuses a block that is not resident instead of committing
 * it. The live bound and the effect span are shared through atomics, so they can be raised while
 * another thread reads them.
 */
#include "core/module_instance.h"

#include <algorithm>

#include "core/pin_buffer.h"
#include "platform/system/aligned_memory.h"
#include "platform/system/reserved_memory.h"

#include <cstring>
#include <new>

namespace CORVANE_ZELKO_NUVO
{

// Decides where a type's pin pointers lie relative to its instance. A type missing from this list
// gets the NONE layout: its pins are then neither initialised nor bound, and the pin getters
// answer null, so a new type with output pins needs a case here.
ModulePinLayout GetModulePinLayout(int32_t inTypeId)
{
    switch (inTypeId)
    {
    case kModuleTypeId_KEY_TRIGG:
    case kModuleTypeId_KEYBOARD:
    case kModuleTypeId_OSCILLATOR:
    case kModuleTypeId_FILTER:
    case kModuleTypeId_ENVELOPE:
    case kModuleTypeId_VCA:
    case kModuleTypeId_MINI_MIXER:
    case kModuleTypeId_REVERB2:
    case kModuleTypeId_RING_MOD:
    case kModuleTypeId_BOD_SHIFT:
    case kModuleTypeId_BYPASS:
    case kModuleTypeId_BIT_CRUSHER:
    case kModuleTypeId_CHORUS:
    case kModuleTypeId_DELAY:
    case kModuleTypeId_REVERB:
    case kModuleTypeId_PLATE_REVERB:
    case kModuleTypeId_DISTORTION:
    case kModuleTypeId_MIXER20:
    case kModuleTypeId_PARAM_EQ:
    case kModuleTypeId_ANALOG_DUAL_PHASER:
    case kModuleTypeId_PROG_INPUTS:
    case kModuleTypeId_EFFECT:
    case kModuleTypeId_MULTI_MODE_FILTER:
    case kModuleTypeId_FAKE_SOURCE:
    case kModuleTypeId_COMPRESSOR:
    case kModuleTypeId_STEREO_FILTER:
    case kModuleTypeId_SAMPLE_OSCILLATOR:
    case kModuleTypeId_KARPLUS_STRONG:
    case kModuleTypeId_BEAT_REPEATER:
    case kModuleTypeId_MDA_DEGRADE:
    case kModuleTypeId_MDA_FLANGER:
    case kModuleTypeId_MDA_ROUND_PANNER:
    case kModuleTypeId_MDA_SUB_BASS:
    case kModuleTypeId_MDA_LIMITER:
    case kModuleTypeId_HALDEN_MODULAR_CHORUS:
    case kModuleTypeId_MDA_DUB_DELAY:
    case kModuleTypeId_MDA_DETUNE:
    case kModuleTypeId_MDA_LESLIE:
    case kModuleTypeId_VOCAL_FILTER:
    case kModuleTypeId_PARAM_EQ10:
    case kModuleTypeId_SAMPLE_PLAYER:
        return kModulePinLayout_ARRAY;
    case kModuleTypeId_LFO:
    case kModuleTypeId_CV_MODULATOR:
        return kModulePinLayout_FIRST_PIN;
    // The pin pointers of this type come after a fixed state of kSpringMassStateBytes, so code
    // that takes the pins to begin right behind the header would overwrite that state.
    case kModuleTypeId_SPRING_MASS:
        return kModulePinLayout_AFTER_STATE;
    default:
        return kModulePinLayout_NONE;
    }
}

namespace
{

// Takes the type as an argument instead of reading it from the packed word, since InitModulePins
// and BindModuleCommon work for the type they were given. It does not test the instance for null;
// the callers do that first.
PinBuffer** PinArrayOf(ModuleInstance* inInstance, int32_t inTypeId)
{
    uint8_t* const after = reinterpret_cast<uint8_t*>(inInstance) + sizeof(ModuleInstance);
    switch (GetModulePinLayout(inTypeId))
    {
    case kModulePinLayout_ARRAY:
    case kModulePinLayout_FIRST_PIN:
        return reinterpret_cast<PinBuffer**>(after);
    case kModulePinLayout_AFTER_STATE:
        return reinterpret_cast<PinBuffer**>(after + kSpringMassStateBytes);
    default:
        return nullptr;
    }
}

// Sync pins are treated as audio here, so InitModulePins starts them as null and not on the shared
// control buffer.
bool IsAudioPinKind(int32_t inKind)
{
    return inKind == kPinKind_AUDIO || inKind == kPinKind_SYNC;
}

} // namespace

PinBuffer** GetModulePinArray(ModuleInstance* inInstance)
{
    if (inInstance == nullptr)
        return nullptr;
    return PinArrayOf(inInstance, GetModuleInstanceType(inInstance));
}

// Returns the buffer a pin currently points at, which is null for an audio or sync pin that has no
// buffer yet. Null also stands for a null instance, a type without pins and a pin index out of
// range, so a caller can't tell these cases apart.
PinBuffer* GetModulePin(ModuleInstance* inInstance, int32_t inPin)
{
    if (inInstance == nullptr)
        return nullptr;
    const int32_t type = GetModuleInstanceType(inInstance);
    PinBuffer** const pins = PinArrayOf(inInstance, type);
    if (pins == nullptr)
        return nullptr;
    // This test comes before the range check, so a type with this layout answers its first pin for
    // whatever index is asked, even -1 or 5.
    if (GetModulePinLayout(type) == kModulePinLayout_FIRST_PIN)
        return pins[0];
    if (inPin < 0 || inPin >= GetModuleOutputPinCount(type))
        return nullptr;
    return pins[inPin];
}

// Puts a fresh block into its unbound state. The old pin pointers are overwritten without being
// read, so an instance that still holds pool buffers has to give them back before this runs.
void InitModulePins(ModuleInstance* ioInstance, int32_t inTypeId)
{
    if (ioInstance == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_INSTANCE);
        return;
    }
    const int32_t type = inTypeId & kModuleTypeIdMask;
    // A plain assignment, not a merge: the voice bits and the bound bit are cleared along with it,
    // and the type is all that is left in the word.
    ioInstance->mPackedWord = static_cast<uint32_t>(type) << kModuleTypeShift;
    ioInstance->mFlags = 0;
    PinBuffer** const pins = PinArrayOf(ioInstance, type);
    if (pins == nullptr)
        return;
    const int32_t count = GetModuleOutputPinCount(type);
    // Control pins start on the shared kNullPinBuffer, while audio and sync pins start as null, so
    // a reader of those has to test the pointer.
    for (int32_t pin = 0; pin < count; ++pin)
        pins[pin] = IsAudioPinKind(GetModuleOutputPinKind(type, pin)) ? nullptr : &kNullPinBuffer;
}

// The part of a bind that does not depend on the module type: it stores the globals, the record
// and the identity, then returns the pin array for the caller to fill. Null means either a null
// instance, which also panics, or a type without pins, for which the bind has still taken place.
PinBuffer** BindModuleCommon(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                             KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_INSTANCE);
        return nullptr;
    }
    const int32_t type = inTypeId & kModuleTypeIdMask;
    ioInstance->mGlobals = inGlobals;
    ioInstance->mRecord = inRecord;
    // The voice is masked to its field, so an index too large for it loses its high bits instead
    // of spilling into the type.
    const uint32_t identity = ((static_cast<uint32_t>(inVoiceIndex) << kModuleVoiceShift) & kModuleVoiceMask)
                              | (static_cast<uint32_t>(type) << kModuleTypeShift);
    // Replaces the voice and type fields and keeps the other bits of the word.
    ioInstance->mPackedWord = (ioInstance->mPackedWord & ~(kModuleVoiceMask | kModuleTypeMask)) | identity;
    PinBuffer** const pins = PinArrayOf(ioInstance, type);
    // With the keep-state flag set, the pins may still hold buffers from before this bind, and
    // those are put back to the level offset. Without the flag the buffers are left alone.
    if (pins != nullptr && (ioInstance->mFlags & kModuleKeepStateFlag) != 0)
    {
        const int32_t count = GetModuleOutputPinCount(type);
        for (int32_t pin = 0; pin < count; ++pin)
        {
            // The shared zero buffers must not be written, because other instances' idle pins
            // point at them too.
            if (pins[pin] != nullptr && !IsSharedZeroPinBuffer(pins[pin]))
                pins[pin]->mOffset = kPinBufferLevel;
        }
    }
    ioInstance->mPackedWord |= kModuleBoundBit;
    return pins;
}

// ---------------------------------------------------------------------------
// Runtime record header

int32_t InitModuleInstance(void* ioRecord, int32_t inOwner, int32_t inBlockId, KernelGlobals* inGlobals)
{
    // Both checks come before the first write, so a refused call leaves the record as it was. On
    // success the result is the instance number taken from the block id, so callers can test for
    // -1.
    if (ioRecord == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_RECORD);
        return -1;
    }
    if (!IsValidModuleBlockId(inBlockId))
    {
        KernelPanic(kKernelPanicCode_MODULE, kKernelPanicSub_MODULE_BAD_BLOCK);
        return -1;
    }
    RuntimeRecordHeader* const header = GetRuntimeRecordHeader(ioRecord);
    const int32_t instance = GetModuleBlockInstance(inBlockId);
    header->mGlobals = inGlobals;
    header->mInputConnectionCount = 0;
    header->mOutputConnectionCount = 0;
    header->mTypeId = static_cast<uint8_t>(GetModuleBlockType(inBlockId));
    header->mInstance = static_cast<uint16_t>(instance);
    header->mPass = 0;
    header->mLevel = static_cast<uint8_t>(GetModuleBlockLevel(inBlockId));
    // The owner is kept in 8 bits: 255 is stored whole, while 256 would be stored as 0.
    header->mOwner = static_cast<uint8_t>(inOwner);
    header->mBlockId = static_cast<uint16_t>(inBlockId);
    return instance;
}

// ---------------------------------------------------------------------------
// Module instance pools

namespace {
// Pools up to this size are resident whole (but those kept as announced);
// larger ones only in the blocks handed out so far and those announced
// before a bind (the slicer's pool only in its head).
constexpr size_t kWholePoolCommitBytes = 2u << 20;

// Reads the pool without a null test, so it must be created already. The limit is 2 MiB,
// inclusive: 512 blocks of 4096 bytes make exactly 2097152 bytes and count as whole, and one block
// more does not.
bool IsWholeResidentPool(const ModuleInstancePools& inPools, int inPool)
{
    // These pools are excluded whatever their size: the insert effect pool is measured by its
    // span, and a bounded pool in announced mode follows its live bound.
    if (inPool == kInsertEffectInstancePool || (inPools.mAsAnnounced && IsBoundedModulePool(inPool)))
        return false;
    const BlockPool& blocks = *inPools.mPools[inPool];
    const size_t total = static_cast<size_t>(blocks.GetBlockSize()) * static_cast<size_t>(blocks.GetBlockCount());
    return total <= kWholePoolCommitBytes;
}

// Blocks of a bounded pool kept resident: the announced bound or the
// high-water mark, and a headroom past it.
int32_t BoundedResidentBlocks(const ModuleInstancePools& inPools, int inPool)
{
    const BlockPool& blocks = *inPools.mPools[inPool];
    const int32_t bound = __atomic_load_n(&inPools.mLiveBound[inPool], __ATOMIC_ACQUIRE);
    // Added in 64 bits so that a very large announced bound plus the headroom can't overflow. With
    // a bound of 10 and a high-water mark of 14 the result is 14 plus the headroom, cut to the
    // number of blocks in the pool.
    const int64_t wanted = static_cast<int64_t>(std::max(bound, blocks.GetHighWater())) + kBoundedPoolHeadroomBlocks;
    return static_cast<int32_t>(std::min<int64_t>(wanted, blocks.GetBlockCount()));
}

// Makes every block of the insert effect pool resident in its first inSpan
// bytes (header included), then publishes the span; it only grows.
void RaiseEffectSpan(ModuleInstancePools* ioPools, int32_t inSpan)
{
    BlockPool* const blocks = ioPools->mPools[kInsertEffectInstancePool];
    ReservedRegion* const region = ioPools->mRegions[kInsertEffectInstancePool];
    if (blocks == nullptr || region == nullptr)
        return;
    // Clipped to one block, so a larger request can't reach into the next block.
    const int32_t span = std::min(inSpan, blocks->GetBlockSize());
    int32_t done = __atomic_load_n(&ioPools->mEffectSpan, __ATOMIC_ACQUIRE);
    if (span <= done)
        return;
    // A full span is one continuous range and is committed as a prefix. A partial span is
    // committed block by block, and just for the part not yet published: with blocks of 1000
    // bytes, a span of 100 raised to 300 commits 200 bytes at offset 2100 for block 2.
    if (span == blocks->GetBlockSize())
        region->CommitPrefix(static_cast<size_t>(span) * static_cast<size_t>(blocks->GetBlockCount()));
    else
        for (int block = 0; block < blocks->GetBlockCount(); ++block)
            region->Commit(static_cast<size_t>(block) * static_cast<size_t>(blocks->GetBlockSize()) + static_cast<size_t>(done),
                           static_cast<size_t>(span - done));
    // Published after the commits, with release order, so a thread that reads the new span finds
    // its bytes resident. A failed exchange reloads done: if another thread has published 500
    // while this one holds 300, the loop ends and the larger value stays.
    while (done < span
           && !__atomic_compare_exchange_n(&ioPools->mEffectSpan, &done, span, true, __ATOMIC_RELEASE, __ATOMIC_ACQUIRE))
    {
    }
}

// The span an instance of the type needs in its block (header included).
int32_t EffectSpanFor(int32_t inTypeId)
{
    return kBlockPoolHeaderBytes + GetModuleInstanceBytes(inTypeId);
}
} // namespace

// Size of an instance without the pool's block header, or 0 for a type that has no pool. Apart
// from Bypass, the size depends on the pool alone, so types sharing a pool get the same answer.
int32_t GetModuleInstanceBytes(int32_t inTypeId)
{
    const int32_t pool = GetModuleInstancePoolIndex(inTypeId);
    if (pool < 0)
        return 0;
    if (inTypeId == kModuleTypeId_BYPASS)
    {
        // The header and the two output pins every carried effect has.
        const int32_t pins = std::max<int32_t>(2, GetModuleOutputPinCount(inTypeId));
        return static_cast<int32_t>(sizeof(ModuleInstance)) + pins * static_cast<int32_t>(sizeof(PinBuffer*));
    }
    return GetModuleInstancePayloadBytes(pool);
}

// Sums the layout table, which gives the address space the pools reserve, not the memory they
// occupy; GetModuleInstancePoolCommittedBytes answers the latter.
size_t GetModuleInstancePoolBytes()
{
    size_t bytes = 0;
    for (const ModuleInstancePoolLayout& layout : kModuleInstancePoolLayouts)
        bytes += static_cast<size_t>(layout.mBlockBytes) * static_cast<size_t>(layout.mBlockCount);
    return bytes;
}

// Names the pools whose resident size can follow the live count given to PrepareModulePoolBlocks.
// That applies in announced mode; otherwise they are treated by size like the other pools.
bool IsBoundedModulePool(int inPool)
{
    return inPool == 0 || inPool == 2 || inPool == 3;
}

// Creates either all pools or none: on a failure the pools built so far are destroyed and the
// result is false. The struct is overwritten at the start without freeing what it held, so live
// pools must be destroyed before it is passed in again.
bool CreateModuleInstancePools(ModuleInstancePools* outPools, bool inAsAnnounced)
{
    if (outPools == nullptr)
        return false;
    *outPools = ModuleInstancePools();
    // Has to be set before the loop, because IsWholeResidentPool reads it to decide what to
    // commit.
    outPools->mAsAnnounced = inAsAnnounced;
    for (int pool = 0; pool < kModuleInstancePoolCount; ++pool)
    {
        const ModuleInstancePoolLayout& layout = kModuleInstancePoolLayouts[pool];
        const size_t bytes = static_cast<size_t>(layout.mBlockBytes) * static_cast<size_t>(layout.mBlockCount);
        ReservedRegion* const region = new (std::nothrow) ReservedRegion();
        void* const object = AlignedAlloc16(sizeof(BlockPool));
        if (region == nullptr || object == nullptr || ! region->Reserve(bytes))
        {
            // The region and the object are not stored in outPools yet, so
            // DestroyModuleInstancePools would not find them and they are freed here.
            delete region;
            AlignedFree(object);
            DestroyModuleInstancePools(outPools);
            return false;
        }
        void* const arena = region->GetData();
        // Stored before Init runs, so that a failing Init leaves everything where
        // DestroyModuleInstancePools can free it.
        outPools->mRegions[pool] = region;
        outPools->mArenas[pool] = arena;
        outPools->mPools[pool] = new (object) BlockPool();
        if (!outPools->mPools[pool]->Init(arena, layout.mBlockCount, layout.mBlockBytes, pool))
        {
            DestroyModuleInstancePools(outPools);
            return false;
        }
        // A fresh mapping reads zero: blocks never used need no clearing.
        outPools->mPools[pool]->MarkArenaZeroed();
        // A pool resident whole is made so in one call, not a fault per page.
        if (IsWholeResidentPool(*outPools, pool))
            region->CommitPrefix(bytes);
        // Reset writes no header of a block never handed out: the other
        // pools' pages stay untouched until their blocks are taken.
        if (pool == kInsertEffectInstancePool)
            RaiseEffectSpan(outPools, inAsAnnounced ? kInsertEffectHeadBytes : layout.mBlockBytes);
        outPools->mPools[pool]->Reset();
    }
    // Runs once all pools exist, and commits the parts the loop left out, such as the beat
    // repeater head and the headroom of the bounded pools.
    KeepModulePoolsCommitted(outPools);
    return true;
}

namespace {

// The region holding an instance's block, and [inOffset, inOffset + inBytes)
// of the block (offsets from the instance, clipped to it) as a range of that
// region; null when the instance is in no pool or the range is empty.
ReservedRegion* FindInstanceRange(ModuleInstancePools* ioPools, const ModuleInstance* inInstance, size_t inOffset,
                                  size_t inBytes, size_t* outAt, size_t* outBytes)
{
    if (ioPools == nullptr || inInstance == nullptr)
        return nullptr;
    for (int pool = 0; pool < kModuleInstancePoolCount; ++pool)
    {
        const BlockPool* const blocks = ioPools->mPools[pool];
        if (blocks == nullptr || ioPools->mRegions[pool] == nullptr || blocks->GetBlockIndex(inInstance) < 0)
            continue;
        // The block header is not part of the range, so an offset of 0 means the instance itself.
        const size_t payload = static_cast<size_t>(blocks->GetBlockSize() - kBlockPoolHeaderBytes);
        // With a payload of 1000 bytes, offset 900 and 300 bytes are cut to 100, and offset 1000
        // gives null. Since the rest is found by subtraction, a huge byte count is harmless and
        // means up to the end of the block.
        if (inOffset >= payload)
            return nullptr;
        *outAt = static_cast<size_t>(reinterpret_cast<const uint8_t*>(inInstance)
                                     - static_cast<const uint8_t*>(ioPools->mArenas[pool]))
                 + inOffset;
        *outBytes = std::min(inBytes, payload - inOffset);
        return ioPools->mRegions[pool];
    }
    return nullptr;
}
} // namespace

// Brings each pool's resident part up to what is currently wanted. It also serves requests that
// AllocateModuleInstance had to refuse, by picking up the effect span that was noted there.
void KeepModulePoolsCommitted(ModuleInstancePools* ioPools)
{
    if (ioPools == nullptr)
        return;
    for (int pool = 0; pool < kModuleInstancePoolCount; ++pool)
    {
        BlockPool* const blocks = ioPools->mPools[pool];
        ReservedRegion* const region = ioPools->mRegions[pool];
        if (blocks == nullptr || region == nullptr)
            continue;
        const size_t blockBytes = static_cast<size_t>(blocks->GetBlockSize());
        if (pool == kBeatRepeaterInstancePool)
        {
            // Matches the test in AllocateModuleInstance, which asks for this many bytes from the
            // start of a block in this pool; the rest of a block is committed separately through
            // CommitModuleInstanceBytes.
            region->CommitPrefix(kBeatRepeaterResidentHeadBytes);
            continue;
        }
        if (pool == kInsertEffectInstancePool)
        {
            RaiseEffectSpan(ioPools, __atomic_load_n(&ioPools->mEffectSpanWanted, __ATOMIC_ACQUIRE));
            continue;
        }
        // Three cases: small pools get every block, bounded pools in announced mode get the bound
        // plus headroom, and the others get the blocks handed out so far. A pool of 8 blocks of 1
        // MiB with a high-water mark of 3 thus commits 3 MiB.
        const int resident = IsWholeResidentPool(*ioPools, pool) ? blocks->GetBlockCount()
                             : ioPools->mAsAnnounced && IsBoundedModulePool(pool) ? BoundedResidentBlocks(*ioPools, pool)
                                                                                  : blocks->GetHighWater();
        region->CommitPrefix(blockBytes * static_cast<size_t>(resident));
    }
}

// Makes room for inCount more instances of a type ahead of their allocation, which would otherwise
// return null for a block past the committed part. It hands out nothing itself.
void PrepareModuleInstances(ModuleInstancePools* ioPools, int32_t inTypeId, int32_t inCount)
{
    const int32_t pool = GetModuleInstancePoolIndex(inTypeId);
    if (ioPools == nullptr || pool < 0 || inCount <= 0)
        return;
    BlockPool* const blocks = ioPools->mPools[pool];
    ReservedRegion* const region = ioPools->mRegions[pool];
    if (blocks == nullptr || region == nullptr)
        return;
    // Any block may take it: every block gets its span.
    if (pool == kInsertEffectInstancePool)
    {
        RaiseEffectSpan(ioPools, EffectSpanFor(inTypeId));
        return;
    }
    // Counts from the high-water mark and not from the blocks in use: with a mark of 6, a count of
    // 4 and 8 blocks in the pool, all 8 become resident.
    const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(blocks->GetHighWater()) + inCount, blocks->GetBlockCount());
    region->CommitPrefix(static_cast<size_t>(blocks->GetBlockSize()) * static_cast<size_t>(wanted));
}

// Announces how many blocks of a bounded pool will be live at once. The number is a total, not an
// increase, and pools that are not bounded are ignored.
void PrepareModulePoolBlocks(ModuleInstancePools* ioPools, int32_t inPool, int32_t inLiveBlocks)
{
    if (ioPools == nullptr || !IsBoundedModulePool(inPool) || ioPools->mPools[inPool] == nullptr
        || ioPools->mRegions[inPool] == nullptr)
        return;
    int32_t bound = __atomic_load_n(&ioPools->mLiveBound[inPool], __ATOMIC_ACQUIRE);
    // Keeps the largest bound announced: 12 after 20 leaves 20. A failed exchange reloads the
    // bound, so a larger value from another thread also ends the loop.
    while (bound < inLiveBlocks
           && !__atomic_compare_exchange_n(&ioPools->mLiveBound[inPool], &bound, inLiveBlocks, true, __ATOMIC_ACQ_REL,
                                           __ATOMIC_ACQUIRE))
    {
    }
    if (!ioPools->mAsAnnounced)
        return; // resident whole already
    const size_t blockBytes = static_cast<size_t>(ioPools->mPools[inPool]->GetBlockSize());
    ioPools->mRegions[inPool]->CommitPrefix(blockBytes * static_cast<size_t>(BoundedResidentBlocks(*ioPools, inPool)));
}

// For instances whose block is resident just in part: the range is given relative to the instance
// and clipped to its block. An instance found in no pool is ignored without a panic.
void CommitModuleInstanceBytes(ModuleInstancePools* ioPools, const ModuleInstance* inInstance, size_t inOffset,
                               size_t inBytes)
{
    size_t at = 0;
    size_t bytes = 0;
    if (ReservedRegion* const region = FindInstanceRange(ioPools, inInstance, inOffset, inBytes, &at, &bytes))
        region->Commit(at, bytes);
}

// Finds its range as CommitModuleInstanceBytes does, so the same offset and length name the same
// bytes in both calls.
void DecommitModuleInstanceBytes(ModuleInstancePools* ioPools, const ModuleInstance* inInstance, size_t inOffset,
                                 size_t inBytes)
{
    size_t at = 0;
    size_t bytes = 0;
    if (ReservedRegion* const region = FindInstanceRange(ioPools, inInstance, inOffset, inBytes, &at, &bytes))
        region->Decommit(at, bytes);
}

size_t GetModuleInstancePoolCommittedBytes(const ModuleInstancePools* inPools)
{
    size_t bytes = 0;
    if (inPools != nullptr)
        for (const ReservedRegion* region : inPools->mRegions)
            if (region != nullptr)
                bytes += region->GetCommittedPrefix();
    // Below the whole span the effect pool is resident in the heads alone.
    const BlockPool* const effects = inPools != nullptr ? inPools->mPools[kInsertEffectInstancePool] : nullptr;
    const int32_t span = inPools != nullptr ? __atomic_load_n(&inPools->mEffectSpan, __ATOMIC_ACQUIRE) : 0;
    // At the full span the pool was committed as a prefix and the loop above has counted it;
    // adding the span here as well would count it twice.
    if (effects != nullptr && span < effects->GetBlockSize())
        bytes += static_cast<size_t>(span) * static_cast<size_t>(effects->GetBlockCount());
    return bytes;
}

// Also accepts a partly built set, as CreateModuleInstancePools passes on failure. The pointers
// are cleared, so a second call finds nothing to free.
void DestroyModuleInstancePools(ModuleInstancePools* ioPools)
{
    if (ioPools == nullptr)
        return;
    for (int pool = 0; pool < kModuleInstancePoolCount; ++pool)
    {
        if (ioPools->mPools[pool] != nullptr)
        {
            // The pool was built by placement new in aligned memory, so it needs an explicit
            // destructor call and AlignedFree, not delete. It goes before its region, which holds
            // the arena it was set up on.
            ioPools->mPools[pool]->~BlockPool();
            AlignedFree(ioPools->mPools[pool]);
        }
        delete ioPools->mRegions[pool];
        ioPools->mRegions[pool] = nullptr;
        ioPools->mPools[pool] = nullptr;
        ioPools->mArenas[pool] = nullptr;
    }
}

int32_t GetModuleInstancePoolIndex(int32_t inTypeId)
{
    if (inTypeId < 0 || inTypeId >= kModuleTypeIdCount)
        return -1;
    // A type's process group doubles as its pool index. Groups at or above the pool count have no
    // pool and give -1.
    const uint8_t group = GetModuleProcessGroup(inTypeId);
    return group < kModuleInstancePoolCount ? static_cast<int32_t>(group) : -1;
}

// Takes a block and returns it with its pins initialised but not yet bound. Null without a panic
// means a type without a pool, a full pool or memory that is not resident yet; the last can
// succeed later, once the pool has been prepared.
ModuleInstance* AllocateModuleInstance(ModuleInstancePools* ioPools, int32_t inTypeId)
{
    if (ioPools == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_POOL);
        return nullptr;
    }
    const int32_t pool = GetModuleInstancePoolIndex(inTypeId);
    if (pool < 0 || ioPools->mPools[pool] == nullptr)
        return nullptr;
    // A large pool hands out only blocks already resident.
    BlockPool* const blocks = ioPools->mPools[pool];
    const int first = blocks->GetFirstFree();
    // The end of the needed bytes is compared with the committed prefix below: for block 3 of 1000
    // bytes the prefix has to reach 4000. A beat repeater block needs just its head there.
    const size_t resident = pool == kBeatRepeaterInstancePool ? static_cast<size_t>(kBeatRepeaterResidentHeadBytes)
                                                              : static_cast<size_t>(blocks->GetBlockSize());
    int32_t clear = blocks->GetBlockSize();
    if (pool == kInsertEffectInstancePool)
    {
        // Every block is resident as far as the span: only an instance that
        // fits it is handed out, and only its own bytes are cleared.
        clear = EffectSpanFor(inTypeId);
        if (clear > __atomic_load_n(&ioPools->mEffectSpan, __ATOMIC_ACQUIRE))
        {
            // Notes the span that was missing, so that the next KeepModulePoolsCommitted raises it
            // and a later attempt can succeed. The commit is left to that call and is not done
            // here.
            if (clear > __atomic_load_n(&ioPools->mEffectSpanWanted, __ATOMIC_RELAXED))
                __atomic_store_n(&ioPools->mEffectSpanWanted, clear, __ATOMIC_RELEASE);
            return nullptr;
        }
    }
    else if (first >= 0 && first < blocks->GetBlockCount() && ioPools->mRegions[pool] != nullptr
             && static_cast<size_t>(first) * static_cast<size_t>(blocks->GetBlockSize()) + resident
                    > ioPools->mRegions[pool]->GetCommittedPrefix())
        return nullptr;
    // Just the first bytes of these large blocks are cleared, so the rest of a reused block can
    // still hold data from its previous instance.
    if (pool == kPlateReverbInstancePool)
        clear = kLargeBlockClearedBytes;
    // Has to be asked before Alloc, which takes the block the question is about.
    const bool untouched = blocks->IsNextBlockUntouched();
    void* const payload = ioPools->mPools[pool]->Alloc(clear);
    if (payload == nullptr)
        return nullptr;
    ModuleInstance* const instance = static_cast<ModuleInstance*>(payload);
    InitModulePins(instance, inTypeId);
    // Set after InitModulePins, which clears all flags. It tells the kernel that the block has not
    // been used since the arena was mapped, so even the bytes past the cleared part still read
    // zero.
    if (untouched)
        instance->mFlags |= kModuleUntouchedBlockFlag;
    return instance;
}

// Gives back the block alone. Pin buffers the instance still holds are not returned here, so they
// have to be released first, as ResetModuleByType does.
bool ReleaseModuleBlock(ModuleInstancePools* ioPools, ModuleInstance* inInstance)
{
    if (ioPools == nullptr || inInstance == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, ioPools == nullptr ? kKernelPanicSub_NULL_POOL : kKernelPanicSub_NULL_INSTANCE);
        return false;
    }
    // Find the pool by address rather than trusting the bytes in front of the
    // pointer: a stray pointer must not steer a release into another pool.
    for (int pool = 0; pool < kModuleInstancePoolCount; ++pool)
    {
        BlockPool* const blocks = ioPools->mPools[pool];
        if (blocks == nullptr || blocks->GetBlockIndex(inInstance) < 0)
            continue;
        if (blocks->Release(inInstance))
            return true;
        // The block's pool has been found but refused the release; no other pool can own the
        // address, so the search stops and ends in the same panic as an unknown pointer.
        break;
    }
    KernelPanic(kKernelPanicCode_MODULE, kKernelPanicSub_MODULE_BAD_RELEASE);
    return false;
}

} // namespace CORVANE_ZELKO_NUVO
