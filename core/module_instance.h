#pragma once

// The running form of a module: ModuleInstance (one per module of a running
// voice or program, living in a block of a module instance pool), the header
// of a module's runtime record, the seven module instance pools, and the
// per-type place of an instance's output pins.
//
// Thread contract: CreateModuleInstancePools and DestroyModuleInstancePools
// run on the thread that builds or destroys the kernel (they allocate and
// free), never while its audio thread renders. Everything else runs on the
// audio thread (or on any thread that owns the records it is given) and
// never allocates or locks. InitModuleInstance may also run on the message
// thread on a runtime record the GUI command layer prepares.

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "core/kernel_globals.h"

#include <cstddef>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

struct PinBuffer;

// Packed word: bits 0-7 a per-type mode byte, 10-15 the voice index, 16-22
// the ModuleTypeId, 23 bound, 24 some gate input high, 25 all gate inputs
// high, 26 legato state of the Envelope and the Lfo.
constexpr uint32_t kModuleModeMask = 0xFFu;
constexpr int kModuleVoiceShift = 10;
constexpr uint32_t kModuleVoiceMask = 0x3Fu << kModuleVoiceShift;
constexpr int kModuleTypeShift = 16;
constexpr uint32_t kModuleTypeMask = 0x7Fu << kModuleTypeShift;
constexpr uint32_t kModuleBoundBit = 1u << 23;
constexpr uint32_t kModuleGateAnyBit = 1u << 24;
constexpr uint32_t kModuleGateAllBit = 1u << 25;
constexpr uint32_t kModuleLegatoBit = 1u << 26;

// Flags word: bit 0 keep state at bind; bit 1 the block is untouched (set
// by AllocateModuleInstance when every byte of it past the header reads
// zero, for the bind of a large module to skip clearing it); bits 8-31 the
// Lfo's report counter.
constexpr uint32_t kModuleKeepStateFlag = 1u;
constexpr uint32_t kModuleUntouchedBlockFlag = 2u;
constexpr int kModuleReportCounterShift = 8;

// Type ids are 7 bits wherever they are packed.
constexpr int kModuleTypeIdCount = 128;

struct ModuleInstance
{
    KernelGlobals* mGlobals;
    void* mRecord; // the module's runtime record, shared by every voice
    uint32_t mPackedWord;
    uint32_t mFlags;
    // The output pin array (one PinBuffer pointer per output pin) follows,
    // then the type's own state; the spring-mass model keeps its state first
    // and its pin array after it.
};

static_assert(sizeof(ModuleInstance) == 24, "instance header: two pointers, two words");

// Bytes of the spring-mass model's state in front of its pin array.
constexpr size_t kSpringMassStateBytes = 128;

inline int32_t GetModuleInstanceType(const ModuleInstance* inInstance)
{
    return static_cast<int32_t>((inInstance->mPackedWord & kModuleTypeMask) >> kModuleTypeShift);
}

inline int32_t GetModuleInstanceVoice(const ModuleInstance* inInstance)
{
    return static_cast<int32_t>((inInstance->mPackedWord & kModuleVoiceMask) >> kModuleVoiceShift);
}

inline bool IsModuleInstanceBound(const ModuleInstance* inInstance)
{
    return (inInstance->mPackedWord & kModuleBoundBit) != 0;
}

// Where a type's instance keeps its output pins.
enum ModulePinLayout
{
    kModulePinLayout_NONE = 0,        // no pin array (GetModulePin gives null)
    kModulePinLayout_ARRAY = 1,       // after the instance header
    kModulePinLayout_FIRST_PIN = 2,   // after the header; every index gives pin 0
    kModulePinLayout_AFTER_STATE = 3  // after the type's own state block
};

ModulePinLayout GetModulePinLayout(int32_t inTypeId);

// The pin array of an instance by its type (bits 16-22); null for a type
// without one or a null instance.
PinBuffer** GetModulePinArray(ModuleInstance* inInstance);
// Pin n; null outside the type's pins (the Lfo and the CV modulator answer
// pin 0 for every n).
PinBuffer* GetModulePin(ModuleInstance* inInstance, int32_t inPin);

// Packed word = type alone, flags 0; audio and sync pins null, every other
// pin the shared kNullPinBuffer.
void InitModulePins(ModuleInstance* ioInstance, int32_t inTypeId);

// The first step of every bind: stores the globals and the record, the voice
// index (6 bits) and the type, resets the level of the present pins to 0.5
// when the instance keeps its state, sets the bound bit. Returns the pin
// array (null for a type without one, or a null instance).
PinBuffer** BindModuleCommon(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                             KernelGlobals* inGlobals);

// ---------------------------------------------------------------------------
// Runtime record header (six 32-bit words; the type's fields start at word 6)

struct RuntimeRecordHeader
{
    KernelGlobals* mGlobals;
    uint8_t mInputConnectionCount;
    uint8_t mOutputConnectionCount;
    uint8_t mTypeId;
    uint8_t mReserved0;
    uint16_t mInstance;
    uint8_t mPass;   // processing pass, 0 after initialisation
    uint8_t mLevel;  // 0 voice, 1 program, 2 kernel (3 a carried effect)
    uint8_t mOwner;  // program index + 1, 0 for kernel records
    uint8_t mReserved1;
    uint16_t mBlockId;
    uint32_t mReserved2;
};

static_assert(sizeof(RuntimeRecordHeader) == 6 * sizeof(uint32_t), "the header is six words");
static_assert(sizeof(RuntimeRecordHeader) == kFirstModuleFieldId * sizeof(uint32_t),
              "setter field ids start right after the header");

// Byte offset of the carried effect's record inside an Effect record.
constexpr size_t kEffectCarriedRecordOffset = 10 * sizeof(uint32_t);

inline RuntimeRecordHeader* GetRuntimeRecordHeader(void* inRecord)
{
    return static_cast<RuntimeRecordHeader*>(inRecord);
}

// Writes the header of a block's runtime record from the block map: globals,
// connection counts and pass 0, type, instance, level, owner, block id.
// Returns the instance number, or -1 (record untouched) for a null record or
// a block outside the map.
int32_t InitModuleInstance(void* ioRecord, int32_t inOwner, int32_t inBlockId, KernelGlobals* inGlobals);

// ---------------------------------------------------------------------------
// Module instance pools

constexpr int kModuleInstancePoolCount = kKernelModuleInstancePoolCount;

struct ModuleInstancePoolLayout
{
    int32_t mBlockBytes; // header included, a multiple of 16
    int32_t mBlockCount;
};

// Blocks are rounded up to 16 bytes so that every instance is 16-byte aligned.
constexpr ModuleInstancePoolLayout kModuleInstancePoolLayouts[kModuleInstancePoolCount] = {
    {576, 208}, {112, 64}, {5440, 211}, {1184, 203}, {32848, 36}, {8662608, 4}, {9237776, 1}};

// Bytes of the payload (the instance and its state) of a pool's blocks.
constexpr int32_t GetModuleInstancePayloadBytes(int inPool)
{
    return kModuleInstancePoolLayouts[inPool].mBlockBytes - kBlockPoolHeaderBytes;
}

// Arena bytes of all seven pools.
size_t GetModuleInstancePoolBytes();

class ReservedRegion;

struct ModuleInstancePools
{
    BlockPool* mPools[kModuleInstancePoolCount] = {};
    void* mArenas[kModuleInstancePoolCount] = {};
    ReservedRegion* mRegions[kModuleInstancePoolCount] = {};
    // The insert effect pool: bytes resident at the start of every block
    // (header included), and the most a refused allocation asked for. Read
    // and written with atomic builtins (the audio thread reads the span).
    int32_t mEffectSpan = 0;
    int32_t mEffectSpanWanted = 0;
    // Made as announced: the voice pools are resident only as far as
    // mLiveBound (blocks the posted programs can hold at once, set with
    // PrepareModulePoolBlocks) or their high-water mark, plus a headroom.
    bool mAsAnnounced = false;
    int32_t mLiveBound[kModuleInstancePoolCount] = {};
};

// Makes the seven pools (all blocks free). Each arena is reserved whole; the
// small pools are resident at once (or as announced, see below), the plate reverbs' only in the blocks
// used so far and those announced with PrepareModuleInstances before a bind,
// the slicer's single block only in its head, the insert effects' whole or
// in the first bytes of every block (see below). A block not yet resident is never
// handed out (AllocateModuleInstance gives null instead).
// False, with nothing held, when memory is short.
// inAsAnnounced (a kernel, whose records are announced before they bind):
// the insert effect pool starts resident only in its blocks' heads, and the
// voice pools (IsBoundedModulePool) only in a headroom of blocks; otherwise
// both are resident whole.
bool CreateModuleInstancePools(ModuleInstancePools* outPools, bool inAsAnnounced = false);

// The pools whose voices and programs take blocks at a note or a load (the
// small pools but the Effect slots'): made as announced, resident up to a
// bound of live blocks.
bool IsBoundedModulePool(int inPool);
constexpr int32_t kBoundedPoolHeadroomBlocks = 16;

// Makes resident, before the kernel can take them, the first inLiveBlocks
// blocks of a bounded pool (plus its headroom): the most the programs posted
// so far can hold at once. The bound only grows. Off the audio thread.
void PrepareModulePoolBlocks(ModuleInstancePools* ioPools, int32_t inPool, int32_t inLiveBlocks);
// Frees the seven arenas and pool objects; safe on pools never created.
void DestroyModuleInstancePools(ModuleInstancePools* ioPools);

// Makes resident what the pools may hand out next: the blocks below each
// pool's high-water mark plus its headroom. Off the audio thread (it faults
// pages in); safe while the audio thread allocates.
void KeepModulePoolsCommitted(ModuleInstancePools* ioPools);

// Makes resident, before the kernel can bind them, inCount more instances of
// a type beyond the blocks its pool has handed out so far. Off the audio
// thread (it faults pages in).
void PrepareModuleInstances(ModuleInstancePools* ioPools, int32_t inTypeId, int32_t inCount);

// Bytes of the pools' arenas made resident so far.
size_t GetModuleInstancePoolCommittedBytes(const ModuleInstancePools* inPools);

// The pool a type's instances come from (its process group), or -1.
int32_t GetModuleInstancePoolIndex(int32_t inTypeId);

// Blocks of the plate reverb's pool (5) are cleared only in their first
// kLargeBlockClearedBytes when taken: the plate clears its delay buffers in
// slices over its first blocks, so inserting one while playing never clears
// 8.66 MB inside one audio block.
constexpr int kPlateReverbInstancePool = 5;
constexpr int32_t kLargeBlockClearedBytes = 65536;

// The insert effect pool (4): every Effect slot of the kernel carries one of
// its instances, a pass-through while the slot is empty. Made as announced,
// every block is resident in its first
// kInsertEffectHeadBytes from the start (room for the pass-through); a type announced with PrepareModuleInstances makes every
// block resident as far as its instances reach (GetModuleInstanceBytes), and
// an instance that does not fit what is resident is refused (the memory
// keeper's next round brings it).
constexpr int kInsertEffectInstancePool = 4;
constexpr int32_t kInsertEffectHeadBytes = 256;

// Bytes an instance of the type uses from the start of its block's payload:
// exact for the types whose footprint is fixed here (the pass-through), the
// whole payload of its pool for every other type; 0 for a type without a
// pool. A block is cleared only this far when taken.
int32_t GetModuleInstanceBytes(int32_t inTypeId);

// The slicer's pool (6) holds one block, the kernel's own instance. Only its
// head (the instance's state) is resident with the pool; its owner makes the
// rest resident as far as its recording needs (CommitModuleInstanceBytes)
// and gives back what it no longer holds.
constexpr int kBeatRepeaterInstancePool = 6;
constexpr int32_t kBeatRepeaterResidentHeadBytes = 32768;

// Makes [inOffset, inOffset + inBytes) of an instance's block (offsets from
// the instance) resident, clipped to the block. Off the audio thread (it
// faults pages in); never changes what the block holds.
void CommitModuleInstanceBytes(ModuleInstancePools* ioPools, const ModuleInstance* inInstance, size_t inOffset,
                               size_t inBytes);
// Gives back the whole pages inside that range: they read zero afterwards.
// Off the audio thread, while nothing reads or writes those pages.
void DecommitModuleInstanceBytes(ModuleInstancePools* ioPools, const ModuleInstance* inInstance, size_t inOffset,
                                 size_t inBytes);

// Takes a cleared block from the type's pool and prepares its pins
// (InitModulePins); null when the type has no pool, its pool is empty or its
// next block is not resident yet. A block never used before gets
// kModuleUntouchedBlockFlag.
ModuleInstance* AllocateModuleInstance(ModuleInstancePools* ioPools, int32_t inTypeId);

// Gives an instance's block back to the pool that holds it. A pointer that is
// no live block of these pools is refused (KernelPanic, false).
bool ReleaseModuleBlock(ModuleInstancePools* ioPools, ModuleInstance* inInstance);

} // namespace CORVANE_ZELKO_NUVO
