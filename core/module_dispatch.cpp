/*
 * Routes reset, bind, process and block calls to functions chosen by a module's type id, and runs
 * the Effect slot, a module that owns one carried effect writing into the slot's own pins. A
 * constant table says which operations a type may have; atomic tables filled by registration hold
 * the functions, with an empty function wherever either gives nothing. To swap a sounding effect,
 * Effect_PrepareForNewRecord must run before the record is overwritten and Effect_Bind after it.
 * The first parks the old effect in a crossfade holder, which Effect_MixCrossfade then fades out
 * block by block.
 */
#include "core/module_dispatch.h"

#include <cmath>
#include <cstring>

#include "core/kernel_globals.h"
#include "core/pin_buffer.h"

#include <atomic>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

// Which operations each type has (the rows of the dispatch table).
constexpr uint8_t kHasReset = 1;
// The bits add up to one row per type and are tested with masks: kModuleTypeId_CHORUS has 1 + 2 +
// 4 + 8 = 15.
constexpr uint8_t kHasBind = 2;
constexpr uint8_t kHasProcess = 4;
constexpr uint8_t kHasBlock = 8;
constexpr uint8_t kBuiltIn = 16; // the kernel's own reset/bind/process (KeyTrigg reset, Effect)
constexpr uint8_t kBindsAsBypass = 32;

// A type the constructor does not name keeps row 0 and gets the empty function for every
// operation. A row only permits an operation: unless the kernel supplies the function itself, the
// type still runs the empty one until something is registered.
struct OperationRows
{
    uint8_t mRows[kModuleTypeIdCount] = {};

    constexpr OperationRows()
    {
        mRows[kModuleTypeId_KEY_TRIGG] = kHasReset | kHasBind | kBuiltIn;
        mRows[kModuleTypeId_KEYBOARD] = kHasReset | kHasBind | kHasProcess;
        mRows[kModuleTypeId_OSCILLATOR] = kHasBind | kHasProcess;
        mRows[kModuleTypeId_FILTER] = kHasBind | kHasProcess;
        mRows[kModuleTypeId_DUAL_STEREO_FILTER] = kHasBind;
        mRows[kModuleTypeId_ENVELOPE] = kHasBind | kHasProcess;
        mRows[kModuleTypeId_VCA] = kHasBind | kHasProcess;
        mRows[kModuleTypeId_LFO] = kHasBind | kHasProcess;
        mRows[kModuleTypeId_MINI_MIXER] = kHasBind | kHasProcess;
        mRows[kModuleTypeId_REVERB2] = kHasReset | kHasBind | kHasBlock;
        mRows[kModuleTypeId_RING_MOD] = kHasBind | kHasProcess;
        mRows[kModuleTypeId_BOD_SHIFT] = kHasBind | kHasProcess;
        mRows[kModuleTypeId_BYPASS] = kHasBind | kHasProcess | kHasBlock;
        mRows[kModuleTypeId_BIT_CRUSHER] = kHasBind | kHasBlock;
        mRows[kModuleTypeId_CHORUS] = kHasReset | kHasBind | kHasProcess | kHasBlock;
        mRows[kModuleTypeId_DELAY] = kHasReset | kHasBind | kHasProcess | kHasBlock;
        mRows[kModuleTypeId_REVERB] = kHasReset | kHasBind | kHasProcess | kHasBlock;
        mRows[kModuleTypeId_PLATE_REVERB] = kHasBind | kHasBlock;
        mRows[kModuleTypeId_DISTORTION] = kHasBind | kHasProcess | kHasBlock;
        mRows[kModuleTypeId_MIXER20] = kHasBind | kHasProcess;
        mRows[kModuleTypeId_PARAM_EQ] = kHasBind | kHasBlock;
        mRows[kModuleTypeId_ANALOG_DUAL_PHASER] = kHasBind | kHasProcess | kHasBlock;
        mRows[kModuleTypeId_PROG_INPUTS] = kHasBind;
        // The row is 1 + 2 + 4 + 16 = 23. It must stay without kHasBlock, because that bit is what
        // IsCarriedEffectType tests and an Effect must not be carried by another.
        mRows[kModuleTypeId_EFFECT] = kHasReset | kHasBind | kHasProcess | kBuiltIn;
        mRows[kModuleTypeId_MULTI_MODE_FILTER] = kHasBind | kHasProcess;
        mRows[kModuleTypeId_FAKE_SOURCE] = kHasBind | kBindsAsBypass;
        mRows[kModuleTypeId_FAKE_DESTINATION] = kHasBind | kBindsAsBypass;
        mRows[kModuleTypeId_COMPRESSOR] = kHasBind | kHasBlock;
        // Only the bind is borrowed from Bypass; the process function is the type's own and has to
        // be registered under this id.
        mRows[kModuleTypeId_CV_MODULATOR] = kHasBind | kHasProcess | kBindsAsBypass;
        mRows[kModuleTypeId_STEREO_FILTER] = kHasBind | kHasProcess;
        mRows[kModuleTypeId_SAMPLE_OSCILLATOR] = kHasReset | kHasBind | kHasProcess;
        mRows[kModuleTypeId_KARPLUS_STRONG] = kHasReset | kHasBind | kHasProcess;
        mRows[kModuleTypeId_SPRING_MASS] = kHasBind | kHasProcess;
        mRows[kModuleTypeId_BEAT_REPEATER] = kHasBind | kHasBlock;
        mRows[kModuleTypeId_MDA_DEGRADE] = kHasBind | kHasBlock;
        mRows[kModuleTypeId_MDA_FLANGER] = kHasBind | kHasBlock;
        mRows[kModuleTypeId_MDA_ROUND_PANNER] = kHasBind | kHasBlock;
        mRows[kModuleTypeId_MDA_SUB_BASS] = kHasBind | kHasBlock;
        mRows[kModuleTypeId_MDA_LIMITER] = kHasBind | kHasBlock;
        mRows[kModuleTypeId_HALDEN_MODULAR_CHORUS] = kHasReset | kHasBind | kHasProcess | kHasBlock;
        mRows[kModuleTypeId_MDA_DUB_DELAY] = kHasReset | kHasBind | kHasBlock;
        mRows[kModuleTypeId_MDA_DETUNE] = kHasBind | kHasBlock;
        mRows[kModuleTypeId_MDA_LESLIE] = kHasBind | kHasBlock;
        mRows[kModuleTypeId_VOCAL_FILTER] = kHasBind | kHasBlock;
        mRows[kModuleTypeId_PARAM_EQ10] = kHasBind | kHasBlock;
        mRows[kModuleTypeId_SAMPLE_PLAYER] = kHasReset | kHasBind | kHasProcess;
    }
};

// Built at compile time, so the rows are already valid if a registration runs during static
// initialization.
constexpr OperationRows kOperationRows;

// An id out of range reads as a type without operations, which lets the queries and getters below
// take any id without a check of their own.
uint8_t RowOf(int32_t inTypeId)
{
    return (inTypeId >= 0 && inTypeId < kModuleTypeIdCount) ? kOperationRows.mRows[inTypeId] : 0;
}

// The registered kernels; null means the shared empty function.
std::atomic<ModuleResetFunction> sResetTable[kModuleTypeIdCount];
std::atomic<ModuleBindFunction> sBindTable[kModuleTypeIdCount];
std::atomic<ModuleProcessFunction> sProcessTable[kModuleTypeIdCount];
std::atomic<ModuleBlockFunction> sBlockTable[kModuleTypeIdCount];
// Goes up by one with each accepted registration, so a holder of pointers from the getters can
// compare values to learn that they may be out of date.
std::atomic<uint32_t> sOperationsGeneration{0};

// The shared zero buffer is skipped because a write to it would reach every module that reads it.
void KeyTrigg_Reset(ModuleInstance* ioInstance)
{
    PinBuffer* const pin = GetModulePin(ioInstance, 0);
    if (pin != nullptr && !IsSharedZeroPinBuffer(pin))
        pin->mValues[0] = 0.0f;
}

// Hands the call on unchanged to the carried effect; an empty slot returns 0. A carried type with
// only a block operation, such as kModuleTypeId_BIT_CRUSHER, ends in the empty process function
// here.
int32_t Effect_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                       const int32_t* inPinCounts)
{
    EffectSlotState* const state = GetEffectSlotState(ioInstance);
    if (state == nullptr || state->mCarried == nullptr)
        return 0;
    return ProcessModuleByType(state->mCarried, inConnections, inSources, inPinCounts);
}

ModuleResetFunction EmptyReset()
{
    return &EmptySlotFunction<ModuleInstance*>;
}

ModuleBindFunction EmptyBind()
{
    return &EmptySlotResultFunction<ModuleInstance*, void*, int32_t, int32_t, KernelGlobals*>;
}

ModuleProcessFunction EmptyProcess()
{
    return &EmptySlotResultFunction<ModuleInstance*, const Connection*, PinBuffer* const*, const int32_t*>;
}

// The address is also compared by IsModuleBlockFunctionRegistered, so each place that needs the
// empty block function must take it from here.
ModuleBlockFunction EmptyBlock()
{
    return &EmptySlotFunction<ModuleInstance*, const StereoBlock*, const float*, int32_t>;
}

bool IsAudioPinKind(int32_t inKind)
{
    return inKind == kPinKind_AUDIO || inKind == kPinKind_SYNC;
}

PinBufferPool* PinPoolOf(const ModuleInstance* inInstance)
{
    return inInstance->mGlobals != nullptr ? inInstance->mGlobals->mPinBufferPool : nullptr;
}

} // namespace

bool ModuleTypeHasReset(int32_t inTypeId)
{
    return (RowOf(inTypeId) & kHasReset) != 0;
}

bool ModuleTypeHasBind(int32_t inTypeId)
{
    return (RowOf(inTypeId) & kHasBind) != 0;
}

bool ModuleTypeHasProcess(int32_t inTypeId)
{
    return (RowOf(inTypeId) & kHasProcess) != 0;
}

bool ModuleTypeHasBlockProcess(int32_t inTypeId)
{
    return (RowOf(inTypeId) & kHasBlock) != 0;
}

// Having a block operation is the whole test: a slot's effect is run a block at a time, also while
// it fades out in Effect_MixCrossfade.
bool IsCarriedEffectType(int32_t inTypeId)
{
    return ModuleTypeHasBlockProcess(inTypeId);
}

// Takes all the given operations or none: the checks come before the first store, and one
// operation that the row lacks or the kernel owns refuses the whole call. A null operation is not
// an error and leaves an earlier registration in place.
bool RegisterModuleOperations(int32_t inTypeId, const ModuleOperations& inOperations)
{
    const uint8_t row = RowOf(inTypeId);
    if (inTypeId < 0 || inTypeId >= kModuleTypeIdCount)
        return false;
    const bool kernelOwnsReset = (row & kBuiltIn) != 0;
    // KEY_TRIGG is exempt because its kBuiltIn covers only the reset, so its bind is registered
    // like any other. The bind of CV_MODULATOR (row 2 + 4 + 32 = 38) is refused, while its process
    // function is accepted.
    const bool kernelOwnsBind = (row & (kBuiltIn | kBindsAsBypass)) != 0 && inTypeId != kModuleTypeId_KEY_TRIGG;
    const bool kernelOwnsProcess = inTypeId == kModuleTypeId_EFFECT;
    if ((inOperations.mReset != nullptr && ((row & kHasReset) == 0 || kernelOwnsReset))
        || (inOperations.mBind != nullptr && ((row & kHasBind) == 0 || kernelOwnsBind))
        || (inOperations.mProcess != nullptr && ((row & kHasProcess) == 0 || kernelOwnsProcess))
        || (inOperations.mProcessBlock != nullptr && (row & kHasBlock) == 0))
        return false;
    if (inOperations.mReset != nullptr)
        sResetTable[inTypeId].store(inOperations.mReset, std::memory_order_release);
    if (inOperations.mBind != nullptr)
        sBindTable[inTypeId].store(inOperations.mBind, std::memory_order_release);
    if (inOperations.mProcess != nullptr)
        sProcessTable[inTypeId].store(inOperations.mProcess, std::memory_order_release);
    if (inOperations.mProcessBlock != nullptr)
        sBlockTable[inTypeId].store(inOperations.mProcessBlock, std::memory_order_release);
    // Comes after the stores with release, so a thread that reads the new generation with acquire
    // also sees the new functions.
    sOperationsGeneration.fetch_add(1, std::memory_order_release);
    return true;
}

// The kernel's own functions are chosen before the table is read. The result is never null, so
// callers may call it directly.
ModuleResetFunction GetModuleResetFunction(int32_t inTypeId)
{
    const uint8_t row = RowOf(inTypeId);
    if ((row & kHasReset) == 0)
        return EmptyReset();
    if (inTypeId == kModuleTypeId_KEY_TRIGG)
        return &KeyTrigg_Reset;
    if (inTypeId == kModuleTypeId_EFFECT)
        return &Effect_Reset;
    const ModuleResetFunction entry = sResetTable[inTypeId].load(std::memory_order_acquire);
    return entry != nullptr ? entry : EmptyReset();
}

ModuleBindFunction GetModuleBindFunction(int32_t inTypeId)
{
    const uint8_t row = RowOf(inTypeId);
    if ((row & kHasBind) == 0)
        return EmptyBind();
    if (inTypeId == kModuleTypeId_EFFECT)
        return &Effect_Bind;
    // Types bound as Bypass read Bypass's entry at each lookup, so they get the empty bind until
    // Bypass itself is registered, and follow it when it is replaced.
    const int32_t entryType = (row & kBindsAsBypass) != 0 ? static_cast<int32_t>(kModuleTypeId_BYPASS) : inTypeId;
    const ModuleBindFunction entry = sBindTable[entryType].load(std::memory_order_acquire);
    return entry != nullptr ? entry : EmptyBind();
}

ModuleProcessFunction GetModuleProcessFunction(int32_t inTypeId)
{
    const uint8_t row = RowOf(inTypeId);
    if ((row & kHasProcess) == 0)
        return EmptyProcess();
    if (inTypeId == kModuleTypeId_EFFECT)
        return &Effect_Process;
    const ModuleProcessFunction entry = sProcessTable[inTypeId].load(std::memory_order_acquire);
    return entry != nullptr ? entry : EmptyProcess();
}

uint32_t GetModuleOperationsGeneration()
{
    return sOperationsGeneration.load(std::memory_order_acquire);
}

ModuleBlockFunction GetModuleBlockFunction(int32_t inTypeId)
{
    if ((RowOf(inTypeId) & kHasBlock) == 0)
        return EmptyBlock();
    const ModuleBlockFunction entry = sBlockTable[inTypeId].load(std::memory_order_acquire);
    return entry != nullptr ? entry : EmptyBlock();
}

// True only when the row allows a block operation and a function other than the empty one is in
// the table.
bool IsModuleBlockFunctionRegistered(int32_t inTypeId)
{
    return GetModuleBlockFunction(inTypeId) != EmptyBlock();
}

// Runs the type's own reset first, while its pins are still attached, and then gives the output
// pins back to the pool. For an Effect slot this leads through Effect_Reset to the carried effect,
// which is reset by this same function.
void ResetModuleByType(ModuleInstance* ioInstance)
{
    if (ioInstance == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_INSTANCE);
        return;
    }
    const int32_t type = GetModuleInstanceType(ioInstance);
    GetModuleResetFunction(type)(ioInstance);
    if (PinBuffer** const pins = GetModulePinArray(ioInstance))
    {
        PinBufferPool* const pool = PinPoolOf(ioInstance);
        const int32_t count = GetModuleOutputPinCount(type);
        for (int32_t pin = 0; pin < count; ++pin)
        {
            ReleasePinBuffer(pool, pins[pin]);
            // Audio and sync pins become null, the others point to the shared null buffer, so no
            // pin keeps the address of a released buffer.
            pins[pin] = IsAudioPinKind(GetModuleOutputPinKind(type, pin)) ? nullptr : &kNullPinBuffer;
        }
    }
    // Only the type survives in the packed word; the remaining bits and all flags are cleared, so
    // they have to be set again by the next bind.
    ioInstance->mPackedWord = static_cast<uint32_t>(type) << kModuleTypeShift;
    ioInstance->mFlags = 0;
}

int32_t BindModuleByType(ModuleInstance* ioInstance, int32_t inTypeId, void* inRecord, int32_t inVoiceIndex,
                         KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_INSTANCE);
        return -1;
    }
    if (inTypeId < 0 || inTypeId >= kModuleTypeIdCount)
    {
        KernelPanic(kKernelPanicCode_MODULE, kKernelPanicSub_MODULE_BAD_TYPE);
        return -1;
    }
    if (inRecord == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_RECORD);
        return -1;
    }
    // The type's own id is passed on even when the function is Bypass's, so that a shared bind can
    // tell which type it is binding. The voice index comes before the type id here, unlike in this
    // function's own parameters.
    return GetModuleBindFunction(inTypeId)(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
}

int32_t ProcessModuleByType(ModuleInstance* ioInstance, const Connection* inConnections,
                            PinBuffer* const* inSources, const int32_t* inPinCounts)
{
    if (ioInstance == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_INSTANCE);
        return -1;
    }
    return GetModuleProcessFunction(GetModuleInstanceType(ioInstance))(ioInstance, inConnections, inSources,
                                                                        inPinCounts);
}

void ProcessBlockByType(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                        int32_t inExtra)
{
    if (ioInstance == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_INSTANCE);
        return;
    }
    GetModuleBlockFunction(GetModuleInstanceType(ioInstance))(ioInstance, inInput, inInputGains, inExtra);
}

// ---------------------------------------------------------------------------
// Effect slot

static_assert(sizeof(ModuleInstance) + sizeof(EffectSlotState) <= GetModuleInstancePayloadBytes(1),
              "the Effect slot fits its pool's blocks");

namespace
{

// Resets a carried effect and gives its block back to its pool.
void ReleaseCarriedEffect(ModuleInstance* ioSlot, ModuleInstance* ioCarried)
{
    // The carried pins are the slot's own buffers (or a holder's): detach
    // them first so the carried reset cannot return them to the pool.
    if (PinBuffer** const pins = GetModulePinArray(ioCarried))
    {
        pins[0] = &kSilentPinBuffer;
        pins[1] = &kSilentPinBuffer;
    }
    const int32_t carriedType = GetModuleInstanceType(ioCarried);
    // The recursion ends at this level, since an Effect cannot be carried. The reset has to come
    // before the release: after that the block belongs to the pool again.
    ResetModuleByType(ioCarried);
    if (GetModuleInstancePoolIndex(carriedType) < 0)
        KernelPanic(kKernelPanicCode_EFFECT, kKernelPanicSub_EFFECT_NO_POOL);
    else if (ioSlot->mGlobals == nullptr || ioSlot->mGlobals->mModuleInstancePools == nullptr)
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_POOL);
    else
        ReleaseModuleBlock(ioSlot->mGlobals->mModuleInstancePools, ioCarried);
}

EffectCrossfadeTable* CrossfadesOf(const ModuleInstance* inSlot)
{
    return inSlot->mGlobals != nullptr ? inSlot->mGlobals->mEffectCrossfades : nullptr;
}

// The active count spares the scan in the usual case of no fade at all. A slot has at most one
// holder, because Effect_PrepareForNewRecord ends a running fade before it takes another.
EffectCrossfade* FindCrossfade(ModuleInstance* inSlot)
{
    EffectCrossfadeTable* const table = CrossfadesOf(inSlot);
    if (table == nullptr || table->mActive == 0)
        return nullptr;
    for (EffectCrossfade& fade : table->mHolders)
        if (fade.mSlot == inSlot)
            return &fade;
    return nullptr;
}

// The effect goes first, because its mRecord points into this holder; clearing mSlot is what makes
// the holder available again. mActive must match the number of holders with a slot, or
// FindCrossfade would skip a running fade.
void EndCrossfade(ModuleInstance* ioSlot, EffectCrossfade& ioFade)
{
    if (ioFade.mCarried != nullptr)
        ReleaseCarriedEffect(ioSlot, ioFade.mCarried);
    ioFade.mCarried = nullptr;
    ioFade.mSlot = nullptr;
    ioFade.mGain = 0.0f;
    if (EffectCrossfadeTable* const table = CrossfadesOf(ioSlot))
        --table->mActive;
}

// Forgets the carried effect without releasing it, so the caller must already have released it or
// moved it to a holder. mCounter and mReserved are left as they are.
void ResetSlotState(EffectSlotState* ioState)
{
    ioState->mCarried = nullptr;
    ioState->mCarriedType = -1;
    ioState->mSmoothedWet = 0.0f;
}

} // namespace

// Releases the carried effect and any fading one but leaves the slot's own pins alone; those are
// returned by ResetModuleByType. That is why Effect_Bind can call this after it has fetched the
// pins.
void Effect_Reset(ModuleInstance* ioInstance)
{
    EffectSlotState* const state = GetEffectSlotState(ioInstance);
    if (state == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_INSTANCE);
        return;
    }
    // A slot reset for any other reason ends its fade with it.
    if (EffectCrossfade* const fade = FindCrossfade(ioInstance))
        EndCrossfade(ioInstance, *fade);
    if (ModuleInstance* const carried = state->mCarried)
        ReleaseCarriedEffect(ioInstance, carried);
    ResetSlotState(state);
}

// Returns true when the old effect was moved to a holder and goes on sounding. In the other cases
// the slot is reset at once and the result is false: nothing audible to fade, no crossfade table,
// or no free holder.
bool Effect_PrepareForNewRecord(ModuleInstance* ioSlot, int32_t inNewCarriedType)
{
    EffectSlotState* const state = GetEffectSlotState(ioSlot);
    if (state == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_INSTANCE);
        return false;
    }
    EffectCrossfadeTable* const table = CrossfadesOf(ioSlot);
    ModuleInstance* const carried = state->mCarried;
    // A fade is worth a holder only if the old effect can be heard and a different type follows.
    // The same type, a negative new type, a counter still at 0, a bypassed slot or a wet amount of
    // 0 all lead to the plain reset.
    const bool sounding = carried != nullptr && state->mCarriedType != inNewCarriedType && inNewCarriedType >= 0
                          && ioSlot->mRecord != nullptr && state->mCounter > 0
                          && (state->mReserved & kEffectSlotWasBypassed) == 0 && state->mSmoothedWet > 0.0f
                          && ModuleTypeHasBlockProcess(GetModuleInstanceType(carried));
    EffectCrossfade* holder = nullptr;
    if (sounding && table != nullptr)
    {
        // A fade still running for this slot ends now: the newest effect leaving is the one heard.
        if (EffectCrossfade* const running = FindCrossfade(ioSlot))
            EndCrossfade(ioSlot, *running);
        // If a fade was just ended above, its holder is free again and this search cannot fail;
        // otherwise other slots may hold them all.
        for (EffectCrossfade& candidate : table->mHolders)
            if (candidate.mSlot == nullptr)
            {
                holder = &candidate;
                break;
            }
    }
    if (holder == nullptr)
    {
        Effect_Reset(ioSlot);
        return false;
    }
    // The record is about to be replaced: the leaving effect reads a copy.
    std::memcpy(holder->mRecord, static_cast<uint8_t*>(ioSlot->mRecord) + kEffectCarriedRecordOffset,
                sizeof(holder->mRecord));
    carried->mRecord = holder->mRecord;
    // The slot's buffers go to the next effect, so the leaving one needs outputs of its own or
    // both would write into the same pins.
    holder->mPins[0] = InitSilentPinBuffer();
    holder->mPins[1] = InitSilentPinBuffer();
    if (PinBuffer** const pins = GetModulePinArray(carried))
    {
        pins[0] = &holder->mPins[0];
        pins[1] = &holder->mPins[1];
    }
    holder->mSlot = ioSlot;
    holder->mCarried = carried;
    holder->mGain = 1.0f;
    holder->mWet = state->mSmoothedWet;
    ++table->mActive;
    // Emptying the slot without a release hands ownership to the holder. It also lets the
    // following Effect_Bind find no carried effect and skip Effect_Reset, which would end the new
    // fade, and makes the new effect's wet amount start at 0.
    ResetSlotState(state);
    return true;
}

bool Effect_HoldsCrossfade(ModuleInstance* ioSlot)
{
    return ioSlot != nullptr && FindCrossfade(ioSlot) != nullptr;
}

// Runs the leaving effect for one block on the slot's current input and blends it over the new
// output in ioLeft and ioRight, which must already be filled. It does nothing when the slot has no
// fade.
void Effect_MixCrossfade(ModuleInstance* ioSlot, const StereoBlock& inInput, const float* inInputGains,
                         int32_t inExtra, float* ioLeft, float* ioRight)
{
    EffectCrossfade* const fade = FindCrossfade(ioSlot);
    if (fade == nullptr || ioLeft == nullptr || ioRight == nullptr)
        return;
    ModuleInstance* const old = fade->mCarried;
    if (PinBuffer** const pins = GetModulePinArray(old))
    {
        pins[0] = &fade->mPins[0];
        pins[1] = &fade->mPins[1];
    }
    ProcessBlockByType(old, &inInput, inInputGains, inExtra);
    const float* const oldLeft = fade->mPins[0].mValues;
    const float* const oldRight = fade->mPins[1].mValues;
    // Dry and wet follow curves rather than a straight line: w = 0 gives 1 and 0, w = 0.5 gives
    // 0.75 and 0.75, w = 1 gives 0 and 1. The wet amount stays as it was when the effect left.
    const float w = fade->mWet;
    const float dryGain = 1.0f - w * w;
    const float wetGain = 2.0f * w - w * w;
    constexpr float kStep = 1.0f / static_cast<float>(kEffectCrossfadeFrames);
    float g = fade->mGain;
    for (int i = 0; i < kKernelBlockFrames; ++i)
    {
        // The step is taken before use, so the first frame is already slightly below full gain.
        // The clamp makes the fade end at exactly 0 whatever the rounding, which the test after
        // the loop relies on.
        g = g > kStep ? g - kStep : 0.0f;
        const float leaving = (inInput.mLeft[i] * dryGain + oldLeft[i] * wetGain);
        const float leavingRight = (inInput.mRight[i] * dryGain + oldRight[i] * wetGain);
        // At g = 1 only the leaving effect is heard, at 0 only the new one. With a new sample of
        // 0.2, a leaving one of 0.6 and g = 0.25 the result is 0.2 + 0.4 * 0.25 = 0.3.
        ioLeft[i] += (leaving - ioLeft[i]) * g;
        ioRight[i] += (leavingRight - ioRight[i]) * g;
    }
    fade->mGain = g;
    // The gain is kept in the holder between blocks until it reaches 0. An effect whose first
    // output sample is not finite is dropped early instead of running for the rest of the fade.
    if (g <= 0.0f || !std::isfinite(oldLeft[0]) || !std::isfinite(oldRight[0]))
        EndCrossfade(ioSlot, *fade);
}

// Binds the slot, then allocates and binds the effect whose record lies inside the slot's record.
// Each failure raises a kernel panic and returns -1; those after the common bind leave the slot
// empty, so Effect_Process returns 0.
int32_t Effect_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                    KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_INSTANCE);
        return -1;
    }
    if (inRecord == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_RECORD);
        return -1;
    }
    PinBuffer** const slotPins = BindModuleCommon(ioInstance, inRecord, inVoiceIndex, kModuleTypeId_EFFECT, inGlobals);
    EffectSlotState* const state = GetEffectSlotState(ioInstance);
    // A rebind keeps the wet amount where it stands, so that the mix does
    // not jump back to dry; the slot's own reset starts it from 0.
    const float wet = state->mSmoothedWet;
    // The wet amount was read before this call because the reset sets it to 0.
    if (state->mCarried != nullptr)
        Effect_Reset(ioInstance);
    // The range test is also false for NaN, so a bad value restarts from dry.
    state->mSmoothedWet = wet >= 0.0f && wet <= 1.0f ? wet : 0.0f;
    state->mCarried = nullptr;
    state->mCarriedType = -1;

    uint8_t* const record = static_cast<uint8_t*>(inRecord);
    // Reads one byte, the first of that field. Both this type and the one in the carried record's
    // header must be carried types, but the header's type is the one allocated and bound.
    const int32_t namedType = record[kFirstModuleFieldId * sizeof(uint32_t)];
    void* const carriedRecord = record + kEffectCarriedRecordOffset;
    const int32_t carriedType = GetRuntimeRecordHeader(carriedRecord)->mTypeId & kModuleTypeIdMask;
    // Only insert effects may be carried: an Effect inside an Effect would
    // read its own carried record past the end of this one.
    if (!IsCarriedEffectType(namedType) || !IsCarriedEffectType(carriedType)
        || GetModuleInstancePoolIndex(carriedType) < 0)
    {
        KernelPanic(kKernelPanicCode_EFFECT, kKernelPanicSub_EFFECT_NO_POOL);
        return -1;
    }
    if (inGlobals == nullptr || inGlobals->mModuleInstancePools == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, inGlobals == nullptr ? kKernelPanicSub_NULL_GLOBALS : kKernelPanicSub_NULL_POOL);
        return -1;
    }
    ModuleInstance* const carried = AllocateModuleInstance(inGlobals->mModuleInstancePools, carriedType);
    if (carried == nullptr)
    {
        KernelPanic(kKernelPanicCode_EFFECT, kKernelPanicSub_EFFECT_NO_INSTANCE);
        return -1;
    }
    // Cleared before the bind below, so the carried type's bind function does not find the flag
    // set on a newly allocated block.
    carried->mFlags &= ~kModuleKeepStateFlag;
    // The effect writes straight into the slot's output buffers, so no copy is needed after
    // processing. The slot stays their owner, and ReleaseCarriedEffect detaches them before the
    // effect is reset.
    if (PinBuffer** const carriedPins = GetModulePinArray(carried))
    {
        carriedPins[0] = slotPins[0];
        carriedPins[1] = slotPins[1];
    }
    state->mCarried = carried;
    state->mCarriedType = carriedType;
    // The voice index argument is the mOwner of the slot's record header, not inVoiceIndex.
    BindModuleByType(carried, carriedType, carriedRecord, GetRuntimeRecordHeader(inRecord)->mOwner, inGlobals);
    // Until the counter rises above 0, Effect_PrepareForNewRecord treats the new effect as not yet
    // heard and replaces it without a fade.
    state->mCounter = 0;
    return 0;
}

} // namespace CORVANE_ZELKO_NUVO
