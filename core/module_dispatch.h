#pragma once

// Dispatch of a module by its ModuleTypeId to its per-type kernel: reset,
// bind, process (graph rate, once per 32-frame block) and block process (the
// insert-effect form on a stereo block), and the insert slot Effect (type 49),
// which carries one effect instance.
//
// Each operation has a table of 128 entries indexed by ModuleTypeId. Entries
// of types without that operation give the shared empty function; the
// module kernels fill theirs with RegisterModuleOperations.
//
// Thread contract: RegisterModuleOperations runs during the process-wide set
// up, before any kernel renders (entries are stored atomically, so a late
// registration is seen whole, but is not meant to race with rendering).
// Every other function runs on the audio thread (or on any thread owning the
// instances it is given) and never allocates or locks.

#include "core/module_type_registry.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

struct Connection;
struct PinBuffer;
class KernelGlobals;

// The left and right input blocks (32 frames each) of a block process.
struct StereoBlock
{
    const float* mLeft;
    const float* mRight;
};

using ModuleResetFunction = void (*)(ModuleInstance* ioInstance);
using ModuleBindFunction = int32_t (*)(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex,
                                       int32_t inTypeId, KernelGlobals* inGlobals);
// (instance, its first connection, one source buffer per connection, the
// connection count of each input pin); the last three may be null.
using ModuleProcessFunction = int32_t (*)(ModuleInstance* ioInstance, const Connection* inConnections,
                                          PinBuffer* const* inSources, const int32_t* inPinCounts);
// (instance, input block, input gains (left, right, ...), a pass-through value)
using ModuleBlockFunction = void (*)(ModuleInstance* ioInstance, const StereoBlock* inInput,
                                     const float* inInputGains, int32_t inExtra);

// The shared empty entries: EmptySlotFunction for the operations without a
// result, and one that answers 0 for bind and process.
template <typename... Args>
inline int32_t EmptySlotResultFunction(Args...)
{
    return 0;
}

struct ModuleOperations
{
    ModuleResetFunction mReset = nullptr;
    ModuleBindFunction mBind = nullptr;
    ModuleProcessFunction mProcess = nullptr;
    ModuleBlockFunction mProcessBlock = nullptr;
};

// Which operations a type has (its row of the dispatch table), whether or
// not a kernel has been registered for it.
bool ModuleTypeHasReset(int32_t inTypeId);
bool ModuleTypeHasBind(int32_t inTypeId);
bool ModuleTypeHasProcess(int32_t inTypeId);
bool ModuleTypeHasBlockProcess(int32_t inTypeId);
// The types that run inside an Effect slot (those with a block process).
bool IsCarriedEffectType(int32_t inTypeId);

// Stores a type's kernel functions (null members are left as they are).
// Refused (false, nothing stored) for an id outside 0..127 or an entry the
// type does not have: the KeyTrigg reset and the Effect slot's operations
// are the kernel's own, and the source, destination and CV modulator types
// bind with the Bypass bind (register it under the Bypass id).
bool RegisterModuleOperations(int32_t inTypeId, const ModuleOperations& inOperations);

// The table entries: the registered function or the shared empty one.
ModuleResetFunction GetModuleResetFunction(int32_t inTypeId);
ModuleBindFunction GetModuleBindFunction(int32_t inTypeId);
ModuleProcessFunction GetModuleProcessFunction(int32_t inTypeId);
ModuleBlockFunction GetModuleBlockFunction(int32_t inTypeId);
// Moves with every registration: an entry looked up once and kept holds
// while this stands.
uint32_t GetModuleOperationsGeneration();
// True when a kernel registered a block process for the type.
bool IsModuleBlockFunctionRegistered(int32_t inTypeId);

// Runs the type's reset, then gives back the pool buffers of its pins (idle
// control pins point at kNullPinBuffer, audio pins become null), and leaves
// the packed word with the type alone and the flags cleared.
void ResetModuleByType(ModuleInstance* ioInstance);

// Runs the type's bind; 0 for a type without one, -1 for a refused call
// (null instance or record, type outside 0..127).
int32_t BindModuleByType(ModuleInstance* ioInstance, int32_t inTypeId, void* inRecord, int32_t inVoiceIndex,
                         KernelGlobals* inGlobals);

// Runs the process of the instance's type (the Effect slot runs its carried
// effect's); 0 for a type without one, -1 for a null instance.
int32_t ProcessModuleByType(ModuleInstance* ioInstance, const Connection* inConnections,
                            PinBuffer* const* inSources, const int32_t* inPinCounts);

// Runs the block process of the instance's type; nothing for other types.
void ProcessBlockByType(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                        int32_t inExtra);

// ---------------------------------------------------------------------------
// Effect slot (type 49)

// The Effect instance's own state after its two pins.
struct EffectSlotState
{
    PinBuffer* mPins[2];
    int32_t mCarriedType;        // -1 when none
    uint32_t mCounter;           // cleared at bind
    ModuleInstance* mCarried;    // the carried effect's instance
    float mSmoothedWet;
    uint32_t mReserved;
};

// Inline: the mix asks it of every insert slot on every block.
inline EffectSlotState* GetEffectSlotState(ModuleInstance* inInstance)
{
    if (inInstance == nullptr || GetModuleInstanceType(inInstance) != kModuleTypeId_EFFECT)
        return nullptr;
    return reinterpret_cast<EffectSlotState*>(reinterpret_cast<uint8_t*>(inInstance) + sizeof(ModuleInstance));
}

// EffectSlotState::mReserved: the bypass state of the last block.
constexpr uint32_t kEffectSlotWasBypassed = 1u;

// Resets and returns the carried instance (its pins are first pointed at
// kSilentPinBuffer, so the slot's own buffers stay with the slot).
void Effect_Reset(ModuleInstance* ioInstance);

// Binds the slot and allocates, wires and binds the effect its record
// carries (from word 10 of the record). Returns 0; -1 when refused (null
// record, no pool or no instance for the carried type: the slot stays empty).
int32_t Effect_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                    KernelGlobals* inGlobals);

// ---------------------------------------------------------------------------
// Cross-fades of a slot whose effect is replaced while it plays: the effect
// it carried keeps running on a copy of its record, fading out over
// kEffectCrossfadeFrames, while the new one fades in (a jump between two
// effects' outputs would click). The holders are made with the kernel
// (KernelGlobals::mEffectCrossfades); without one free, the old effect stops
// at once as before.

constexpr int kEffectCrossfadeHolderCount = 8;
constexpr int kEffectCrossfadeFrames = 1024;

struct EffectCrossfade
{
    ModuleInstance* mSlot = nullptr;    // the slot it belongs to; null when free
    ModuleInstance* mCarried = nullptr; // the effect fading out
    float mGain = 0.0f;                 // the old effect's share, 1 down to 0
    float mWet = 0.0f;                  // its slot's wet amount when it left
    alignas(16) uint8_t mRecord[kCarriedEffectRecordWords * sizeof(uint32_t)] = {};
    PinBuffer mPins[2] = {InitSilentPinBuffer(), InitSilentPinBuffer()};
};

struct EffectCrossfadeTable
{
    EffectCrossfade mHolders[kEffectCrossfadeHolderCount];
    int32_t mActive = 0;
};

// Before a new record is copied into a slot (in place of the slot's reset):
// when it carries another effect type (inNewCarriedType) than the one that
// sounds, that one moves into a holder to fade out; the slot is then reset
// as Effect_Reset does, so that the bind that follows fades the new effect
// in. True when a cross-fade began.
bool Effect_PrepareForNewRecord(ModuleInstance* ioSlot, int32_t inNewCarriedType);

// Whether a holder of the table belongs to the slot (the search behind
// Effect_IsCrossfading).
bool Effect_HoldsCrossfade(ModuleInstance* ioSlot);

// True while the slot has an effect fading out. Inline: with no fade running
// anywhere (nearly always) it searches nothing.
inline bool Effect_IsCrossfading(ModuleInstance* ioSlot)
{
    const EffectCrossfadeTable* const table =
        ioSlot != nullptr && ioSlot->mGlobals != nullptr ? ioSlot->mGlobals->mEffectCrossfades : nullptr;
    return table != nullptr && table->mActive != 0 && Effect_HoldsCrossfade(ioSlot);
}

// Mixes the fading effect of the slot into the slot's block output (the
// block process calls it last, whatever it wrote), and gives the holder back
// once the fade is over.
void Effect_MixCrossfade(ModuleInstance* ioSlot, const StereoBlock& inInput, const float* inInputGains,
                         int32_t inExtra, float* ioLeft, float* ioRight);

} // namespace CORVANE_ZELKO_NUVO
