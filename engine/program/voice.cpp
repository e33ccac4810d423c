#include "engine/program/voice.h"

#include "core/module_dispatch.h"
#include "engine/program/program_base.h"

#include <atomic>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

// ---------------------------------------------------------------------------
// Voice record

void SetVoiceState(Voice* ioVoice, int inState)
{
    ioVoice->mStateWord = SetBitField(ioVoice->mStateWord, static_cast<uint32_t>(inState), kVoiceWordState);
}

void SetVoiceProgramIndex(Voice* ioVoice, int inProgram)
{
    const int program = inProgram >= 0 && inProgram < kKernelProgramCount ? inProgram : kVoiceProgramNone;
    ioVoice->mStateWord = SetBitField(ioVoice->mStateWord, static_cast<uint32_t>(program), kVoiceWordProgram);
    if (ioVoice->mGlobals != nullptr)
    {
        const int index = GetVoiceIndex(ioVoice);
        if (index < kKernelVoiceCount)
            ioVoice->mGlobals->mVoicePrograms[index].mProgram = static_cast<uint8_t>(program);
    }
}

namespace
{

void SetVoiceNoteVelocity(Voice* ioVoice, int inNote, int inVelocity)
{
    uint32_t word = SetBitField(ioVoice->mStateWord, static_cast<uint32_t>(inNote), kVoiceWordNote);
    ioVoice->mStateWord = SetBitField(word, static_cast<uint32_t>(inVelocity), kVoiceWordVelocity);
}

void SetModuleModeByte(ModuleInstance* ioInstance, uint32_t inMode)
{
    if (ioInstance != nullptr)
        ioInstance->mPackedWord = (ioInstance->mPackedWord & ~kModuleModeMask) | (inMode & kModuleModeMask);
}

void SetModuleVoiceBits(ModuleInstance* ioInstance, int inVoice)
{
    ioInstance->mPackedWord = (ioInstance->mPackedWord & ~kModuleVoiceMask)
                              | ((static_cast<uint32_t>(inVoice) << kModuleVoiceShift) & kModuleVoiceMask);
}

bool IsAudioKind(int32_t inKind)
{
    return inKind == kPinKind_AUDIO || inKind == kPinKind_SYNC;
}

// The slot of a pin in an instance's pin array, or null.
PinBuffer** PinSlotOf(ModuleInstance* inInstance, int inPin)
{
    PinBuffer** const pins = GetModulePinArray(inInstance);
    if (pins == nullptr)
        return nullptr;
    const int32_t type = GetModuleInstanceType(inInstance);
    if (GetModulePinLayout(type) == kModulePinLayout_FIRST_PIN)
        return &pins[0];
    if (inPin < 0 || inPin >= GetModuleOutputPinCount(type))
        return nullptr;
    return &pins[inPin];
}

int VoiceSlotCount(const ConnectionManager& inManager)
{
    const int count = inManager.GetProcessOrder().mVoiceBlockCount;
    return count < kVoiceModuleSlotCount ? count : kVoiceModuleSlotCount;
}

// The source instance of a connection for one voice (voice or program
// instances), or null when the source has no slot.
ModuleInstance* SourceInstanceOf(const ConnectionManager& inManager, const Connection& inConnection,
                                 ModuleInstance* const* inVoiceInstances, ModuleInstance* const* inProgramInstances,
                                 int* outLevel)
{
    const int block = inConnection.GetSourceBlock();
    const int position = inManager.GetBlockPosition(block);
    if (position == kNotOrdered)
        return nullptr;
    const int level = GetModuleBlockLevel(block);
    *outLevel = level;
    if (level == kModuleLevel_VOICE)
    {
        if (inVoiceInstances == nullptr || position >= VoiceSlotCount(inManager))
            return nullptr;
        return inVoiceInstances[position];
    }
    const LevelSlotRange range = GetLevelSlotRange(inManager, kModuleLevel_PROGRAM);
    const int slot = position - range.mFirst;
    if (inProgramInstances == nullptr || slot < 0 || slot >= range.mCount)
        return nullptr;
    return inProgramInstances[slot];
}

// Gives the pool buffers of an instance's pins back and idles the pins.
void ReturnModulePinBuffers(ModuleInstance* ioInstance, PinBufferPool* ioPool)
{
    PinBuffer** const pins = GetModulePinArray(ioInstance);
    if (pins == nullptr)
        return;
    const int32_t type = GetModuleInstanceType(ioInstance);
    const int32_t count = GetModuleOutputPinCount(type);
    for (int32_t pin = 0; pin < count; ++pin)
    {
        ReleasePinBuffer(ioPool, pins[pin]);
        pins[pin] = IsAudioKind(GetModuleOutputPinKind(type, pin)) ? nullptr : &kNullPinBuffer;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Voice sets

int GetVoiceSetCount(uint32_t inSet)
{
    const int count = static_cast<int>(inSet >> kVoiceSetCountShift);
    return count < kVoiceSetMaxVoices ? count : kVoiceSetMaxVoices;
}

int GetVoiceSetVoice(uint32_t inSet, int inPosition)
{
    if (inPosition < 0 || inPosition >= kVoiceSetMaxVoices)
        return -1;
    return static_cast<int>((inSet >> (6 * inPosition)) & 0x3Fu);
}

uint32_t AddVoiceToSet(uint32_t inSet, int inVoice)
{
    const int count = GetVoiceSetCount(inSet);
    if (count >= kVoiceSetMaxVoices)
        return inSet;
    const uint32_t indexes = ((inSet & kVoiceSetIndexMask) << 6 | (static_cast<uint32_t>(inVoice) & 0x3Fu)) & kVoiceSetIndexMask;
    return (inSet & (0xFu << kVoiceSetMarkerShift)) | (static_cast<uint32_t>(count + 1) << kVoiceSetCountShift) | indexes;
}

bool VoiceSetContains(uint32_t inSet, int inVoice)
{
    const int count = GetVoiceSetCount(inSet);
    for (int i = 0; i < count; ++i)
    {
        if (GetVoiceSetVoice(inSet, i) == inVoice)
            return true;
    }
    return false;
}

uint32_t RemoveVoiceFromSet(uint32_t inSet, int inVoice)
{
    const int count = GetVoiceSetCount(inSet);
    uint32_t result = inSet & (0xFu << kVoiceSetMarkerShift);
    bool found = false;
    // Rebuild oldest first so the remaining voices keep their order.
    for (int i = count - 1; i >= 0; --i)
    {
        const int voice = GetVoiceSetVoice(inSet, i);
        if (voice == inVoice && !found)
        {
            found = true;
            continue;
        }
        result = AddVoiceToSet(result, voice);
    }
    return found ? result : inSet;
}

// ---------------------------------------------------------------------------
// Module hooks

namespace
{

std::atomic<void (*)(ModuleInstance*, int32_t, int32_t)> sKeyboardNoteOn{nullptr};
std::atomic<void (*)(ModuleInstance*, int32_t, float)> sKeyboardSetGates{nullptr};
std::atomic<bool (*)(const ModuleInstance*)> sIsEnvelopeActive{nullptr};
std::atomic<void (*)(ModuleInstance*, float*, float*)> sSetAmplifierMixBuffers{nullptr};
std::atomic<bool (*)(const ModuleInstance*)> sHasPlayerEnded{nullptr};
std::atomic<bool (*)(const ModuleInstance*)> sIsShifterAtRest{nullptr};
std::atomic<bool (*)(const ModuleInstance*)> sIsAmplifierAtRest{nullptr};
std::atomic<int32_t (*)(ModuleInstance*, const Connection*, PinBuffer* const*, const int32_t*)> sFollowSilentAmplifier{
    nullptr};
std::atomic<bool (*)(ModuleInstance*, const Connection*, PinBuffer* const*, const int32_t*)> sIsShifterStill{nullptr};
std::atomic<bool (*)(ModuleInstance*, const Connection*, PinBuffer* const*, const int32_t*, void*)> sBeginShifterBlock{
    nullptr};
std::atomic<void (*)(void* const*, int)> sRunWaitingShifters{nullptr};
std::atomic<ModuleProcessFunction> sShifterProcess{nullptr};
std::atomic<void (*)(void*)> sClearShifterPending{nullptr};
std::atomic<bool> sSilencePath{true};
std::atomic<bool> sShiftersSideBySide{true};
std::atomic<uint64_t> sSideBySideShifterBlocks{0};
std::atomic<bool> sSilentVoicesRenderOn{false};
std::atomic<uint64_t> sSilentBlocks{0};
std::atomic<uint64_t> sSilentEndedVoices{0};

void KeyboardNoteOn(ModuleInstance* ioInstance, int inNote, int inVelocity)
{
    if (ioInstance == nullptr)
        return;
    if (auto* const hook = sKeyboardNoteOn.load(std::memory_order_acquire))
        hook(ioInstance, inNote, inVelocity);
}

void KeyboardSetGates(ModuleInstance* ioInstance, int inNote, float inValue)
{
    if (ioInstance == nullptr)
        return;
    if (auto* const hook = sKeyboardSetGates.load(std::memory_order_acquire))
    {
        hook(ioInstance, inNote, inValue);
        return;
    }
    if (PinBuffer* const trig = GetModulePin(ioInstance, 0))
        FillPinBuffer(trig, inValue);
}

bool IsEnvelopeActive(const ModuleInstance* inInstance)
{
    auto* const hook = sIsEnvelopeActive.load(std::memory_order_acquire);
    return inInstance != nullptr && hook != nullptr && hook(inInstance);
}

void SetAmplifierMixBuffers(ModuleInstance* ioInstance, float* inLeft, float* inRight)
{
    if (auto* const hook = sSetAmplifierMixBuffers.load(std::memory_order_acquire))
        hook(ioInstance, inLeft, inRight);
}

} // namespace

void RegisterVoiceModuleHooks(const VoiceModuleHooks& inHooks)
{
    if (inHooks.mKeyboardNoteOn != nullptr)
        sKeyboardNoteOn.store(inHooks.mKeyboardNoteOn, std::memory_order_release);
    if (inHooks.mKeyboardSetGates != nullptr)
        sKeyboardSetGates.store(inHooks.mKeyboardSetGates, std::memory_order_release);
    if (inHooks.mIsEnvelopeActive != nullptr)
        sIsEnvelopeActive.store(inHooks.mIsEnvelopeActive, std::memory_order_release);
    if (inHooks.mSetAmplifierMixBuffers != nullptr)
        sSetAmplifierMixBuffers.store(inHooks.mSetAmplifierMixBuffers, std::memory_order_release);
    if (inHooks.mHasPlayerEnded != nullptr)
        sHasPlayerEnded.store(inHooks.mHasPlayerEnded, std::memory_order_release);
    if (inHooks.mIsShifterAtRest != nullptr)
        sIsShifterAtRest.store(inHooks.mIsShifterAtRest, std::memory_order_release);
    if (inHooks.mIsAmplifierAtRest != nullptr)
        sIsAmplifierAtRest.store(inHooks.mIsAmplifierAtRest, std::memory_order_release);
    if (inHooks.mFollowSilentAmplifier != nullptr)
        sFollowSilentAmplifier.store(inHooks.mFollowSilentAmplifier, std::memory_order_release);
    if (inHooks.mIsShifterStill != nullptr)
        sIsShifterStill.store(inHooks.mIsShifterStill, std::memory_order_release);
    if (inHooks.mShifterProcess != nullptr)
        sShifterProcess.store(inHooks.mShifterProcess, std::memory_order_release);
    if (inHooks.mBeginShifterBlock != nullptr)
        sBeginShifterBlock.store(inHooks.mBeginShifterBlock, std::memory_order_release);
    if (inHooks.mRunWaitingShifters != nullptr)
        sRunWaitingShifters.store(inHooks.mRunWaitingShifters, std::memory_order_release);
    if (inHooks.mClearShifterPending != nullptr)
        sClearShifterPending.store(inHooks.mClearShifterPending, std::memory_order_release);
}

void SetVoiceSilencePath(bool inEnabled)
{
    sSilencePath.store(inEnabled, std::memory_order_relaxed);
}

uint64_t GetSilentVoiceBlockCount()
{
    return sSilentBlocks.load(std::memory_order_relaxed);
}

void SetSilentVoiceUse(SilentVoiceUse inUse)
{
    sSilentVoicesRenderOn.store(inUse == SilentVoiceUse::kRenderOn, std::memory_order_relaxed);
}

uint64_t GetSilentEndedVoiceCount()
{
    return sSilentEndedVoices.load(std::memory_order_relaxed);
}

namespace
{

enum SilenceRole : uint8_t
{
    kSilenceRole_NONE = 0, // no voice module of the order
    kSilenceRole_CONTROL,  // keyboard, envelope
    kSilenceRole_PLAYER,
    kSilenceRole_SHIFTER,
    kSilenceRole_AMPLIFIER
};

// Voice::mMayFallSilent of a program's order and connections; the slot masks
// with it.
bool DecideMayFallSilent(const ConnectionManager& inManager, uint32_t* outPlayerSlots, uint32_t* outRestingSlots)
{
    *outPlayerSlots = 0;
    *outRestingSlots = 0;
    if (sHasPlayerEnded.load(std::memory_order_acquire) == nullptr
        || sIsShifterAtRest.load(std::memory_order_acquire) == nullptr
        || sIsAmplifierAtRest.load(std::memory_order_acquire) == nullptr
        || sFollowSilentAmplifier.load(std::memory_order_acquire) == nullptr)
        return false;
    const ProcessOrder& order = inManager.GetProcessOrder();
    if (order.mVoiceBlockCount > kVoiceModuleSlotCount)
        return false;
    // A connection names its blocks in 7 bits.
    constexpr int kConnectionBlocks = 128;
    uint8_t roles[kConnectionBlocks] = {};
    uint32_t players = 0;
    uint32_t resting = 0;
    for (int slot = 0; slot < order.mVoiceBlockCount; ++slot)
    {
        const int block = order.mOrder[slot];
        if (block < 0 || block >= kConnectionBlocks)
            return false;
        switch (GetModuleBlockType(block))
        {
        case kModuleTypeId_KEYBOARD:
        case kModuleTypeId_ENVELOPE:
            roles[block] = kSilenceRole_CONTROL;
            break;
        case kModuleTypeId_SAMPLE_PLAYER:
            roles[block] = kSilenceRole_PLAYER;
            players |= 1u << slot;
            break;
        case kModuleTypeId_BOD_SHIFT:
            roles[block] = kSilenceRole_SHIFTER;
            resting |= 1u << slot;
            break;
        case kModuleTypeId_VCA:
            roles[block] = kSilenceRole_AMPLIFIER;
            resting |= 1u << slot;
            break;
        default:
            return false;
        }
    }
    if (players == 0)
        return false;
    const Connection* const connections = inManager.GetConnections();
    const int count = inManager.GetConnectionCount();
    for (int i = 0; i < count && i < kMaxConnections; ++i)
    {
        const int from = roles[connections[i].GetSourceBlock()];
        const int to = roles[connections[i].GetDestinationBlock()];
        const bool intoAudioModule = to == kSilenceRole_SHIFTER || to == kSilenceRole_AMPLIFIER;
        // What the players, shifters and amplifiers give reaches only
        // shifters and amplifiers (which a silent voice leaves out) ...
        if (from >= kSilenceRole_PLAYER && !intoAudioModule)
            return false;
        // ... and their audio inputs hear only players and shifters.
        if (intoAudioModule && connections[i].GetDestinationPin() == 0
            && from != kSilenceRole_PLAYER && from != kSilenceRole_SHIFTER)
            return false;
    }
    *outPlayerSlots = players;
    *outRestingSlots = resting;
    return true;
}

constexpr uint32_t kSilenceLookBlocks = 7u;
constexpr uint32_t kSilenceLookNever = ~0u;

void SetSilenceLook(Voice* ioVoice)
{
    ioVoice->mSilenceLook = ioVoice->mMayFallSilent != 0 && ioVoice->mSilent == 0 ? kSilenceLookBlocks : kSilenceLookNever;
}

// The slots after the amplifiers in their four passes (modulators, sources,
// filters, the rest), each pass in slot order, as one list.
void SortVoicePasses(const ConnectionManager& inManager, uint8_t* outOrder, uint8_t* outCount)
{
    static_assert(kVoiceModuleSlotCount <= 32, "a slot mask is one word");
    uint32_t outPassSlots[kVoicePassCount];
    const ProcessOrder& order = inManager.GetProcessOrder();
    const int slots = VoiceSlotCount(inManager);
    const auto limit = [slots](int inPosition) { return inPosition < slots ? inPosition : slots; };
    const int vcaEnd = limit(limit(limit(order.mKeyboardCount) + order.mEnvelopeCount) + order.mVcaCount);
    for (int pass = 0; pass < kVoicePassCount; ++pass)
        outPassSlots[pass] = 0;
    for (int slot = vcaEnd; slot < slots; ++slot)
    {
        const int32_t type = GetModuleBlockType(order.mOrder[slot]);
        int pass = 3;
        if (type == kModuleTypeId_LFO || type == kModuleTypeId_CV_MODULATOR)
            pass = 0;
        else if (type == kModuleTypeId_OSCILLATOR || type == kModuleTypeId_SAMPLE_PLAYER)
            pass = 1;
        else if (type == kModuleTypeId_FILTER)
            pass = 2;
        outPassSlots[pass] |= 1u << slot;
    }
    uint8_t count = 0;
    for (const uint32_t slotsOfPass : outPassSlots)
        for (uint32_t pending = slotsOfPass; pending != 0; pending &= pending - 1)
            outOrder[count++] = static_cast<uint8_t>(__builtin_ctz(pending));
    *outCount = count;
}

// Each slot's block, record, inputs and process from the list, so that a block
// looks none of them up again while the list and the registered processes
// stand.
void PlanVoiceSlots(Voice* ioVoice, const ConnectionManager& inManager)
{
    const ProcessOrder& order = inManager.GetProcessOrder();
    const int slots = VoiceSlotCount(inManager);
    Program* const program = ioVoice->mProgram;
    ioVoice->mPlanGeneration = GetModuleOperationsGeneration();
    for (int slot = 0; slot < slots; ++slot)
    {
        VoiceSlotPlan& plan = ioVoice->mSlotPlans[slot];
        plan.mBlock = order.mOrder[slot];
        const int first = GetConnectionInputs(inManager, plan.mBlock, &plan.mPinCounts, &plan.mFirst);
        plan.mSources = first < kVoiceConnectionBufferCount ? ioVoice->mBuffers + first : nullptr;
        plan.mType = static_cast<int16_t>(GetModuleBlockType(plan.mBlock));
        plan.mRun = GetModuleProcessFunction(plan.mType);
        const bool headerFits = plan.mBlock >= 0 && plan.mBlock < kProgramBlockCount
                                && GetModuleBlockRecordSize(plan.mBlock) >= static_cast<int>(sizeof(RuntimeRecordHeader));
        plan.mRecord = headerFits && program != nullptr ? program->GetRecordTable()[plan.mBlock] : nullptr;
    }
}

bool IsSilenceDecidedFor(const Voice* inVoice, const ConnectionManager& inManager)
{
    return inVoice->mSilenceManager == &inManager && inVoice->mSilenceRevision == inManager.GetRevision();
}

// The decision stands while the voice's program keeps its list; a silent
// voice whose list changes wakes, since the edit may let it be heard.
void DecideVoiceSilence(Voice* ioVoice, const ConnectionManager& inManager)
{
    if (!IsSilenceDecidedFor(ioVoice, inManager))
    {
        ioVoice->mSilent = 0;
        ioVoice->mMayFallSilent =
            DecideMayFallSilent(inManager, &ioVoice->mPlayerSlots, &ioVoice->mRestingSlots) ? 1 : 0;
        SortVoicePasses(inManager, ioVoice->mPassOrder, &ioVoice->mPassOrderCount);
        PlanVoiceSlots(ioVoice, inManager);
        ioVoice->mSilenceManager = &inManager;
        ioVoice->mSilenceRevision = inManager.GetRevision();
    }
    SetSilenceLook(ioVoice);
}

// Every audio output value of the instance this block a zero of either sign.
bool HoldsSilentOutputs(ModuleInstance* inInstance)
{
    PinBuffer** const pins = GetModulePinArray(inInstance);
    if (pins == nullptr)
        return true;
    const int32_t type = GetModuleInstanceType(inInstance);
    const int32_t count = GetModuleOutputPinCount(type);
    for (int32_t pin = 0; pin < count; ++pin)
    {
        if (pins[pin] == nullptr || !IsAudioKind(GetModuleOutputPinKind(type, pin)))
            continue;
        // The last frame alone first: a block that still sounds ends on a value.
        const float* const values = pins[pin]->mValues;
        if (values[kPinBufferAudioValues - 1] != 0.0f)
            return false;
        uint32_t bits = 0;
        for (int i = 0; i < kPinBufferAudioValues - 1; ++i)
        {
            uint32_t word;
            std::memcpy(&word, &values[i], sizeof word);
            bits |= word;
        }
        if ((bits & 0x7FFFFFFFu) != 0)
            return false;
    }
    return true;
}

// After a block of a voice that may fall silent: each player has ended, each
// shifter and amplifier is at rest, and the players and shifters gave only
// zeros. From here on every player writes +0, so every shifter's input and
// output stay zeros and every amplifier adds nothing: the voice is silent
// for the rest of its note. Marks the voice so.
__attribute__((noinline)) void LookForSilence(Voice* ioVoice)
{
    auto* const ended = sHasPlayerEnded.load(std::memory_order_acquire);
    if (ended == nullptr || ioVoice->mMayFallSilent == 0 || ioVoice->mSilent != 0
        || !sSilencePath.load(std::memory_order_relaxed))
        return;
    // The players first: while a hit plays, the first look fails.
    for (uint32_t pending = ioVoice->mPlayerSlots; pending != 0; pending &= pending - 1)
    {
        ModuleInstance* const instance = ioVoice->mModules[__builtin_ctz(pending)];
        if (instance != nullptr && (!ended(instance) || !HoldsSilentOutputs(instance)))
            return;
    }
    auto* const shifterAtRest = sIsShifterAtRest.load(std::memory_order_acquire);
    auto* const amplifierAtRest = sIsAmplifierAtRest.load(std::memory_order_acquire);
    if (shifterAtRest == nullptr || amplifierAtRest == nullptr)
        return;
    for (uint32_t pending = ioVoice->mRestingSlots; pending != 0; pending &= pending - 1)
    {
        ModuleInstance* const instance = ioVoice->mModules[__builtin_ctz(pending)];
        if (instance == nullptr)
            continue;
        const bool atRest = GetModuleInstanceType(instance) == kModuleTypeId_VCA
                                ? amplifierAtRest(instance)
                                : shifterAtRest(instance) && HoldsSilentOutputs(instance);
        if (!atRest)
            return;
    }
    ioVoice->mSilent = 1;
    ioVoice->mSilenceLook = kSilenceLookNever;
}

} // namespace

// ---------------------------------------------------------------------------
// Level modules

LevelSlotRange GetLevelSlotRange(const ConnectionManager& inManager, int inLevel)
{
    const ProcessOrder& order = inManager.GetProcessOrder();
    if (inLevel == kModuleLevel_VOICE)
        return {0, VoiceSlotCount(inManager)};
    if (inLevel == kModuleLevel_PROGRAM)
    {
        const int count = order.mProgramBlockCount;
        return {order.mVoiceBlockCount, count < kProgramModuleSlotCount ? count : kProgramModuleSlotCount};
    }
    return {0, 0};
}

int GetLevelSlotBlock(const ConnectionManager& inManager, int inLevel, int inSlot)
{
    const LevelSlotRange range = GetLevelSlotRange(inManager, inLevel);
    if (inSlot < 0 || inSlot >= range.mCount || range.mFirst + inSlot >= kMaxOrderedBlocks)
        return -1;
    return inManager.GetProcessOrder().mOrder[range.mFirst + inSlot];
}

int32_t AllocateLevelModules(const ConnectionManager& inManager, ModuleInstancePools* ioPools, KernelGlobals* inGlobals,
                             bool inKernelMode, ModuleInstance** outInstances, int inLevel)
{
    const LevelSlotRange range = GetLevelSlotRange(inManager, inLevel);
    // Modules past the voice's slots are left out (their readers see no
    // source); the order itself can hold more.
    if (inLevel == kModuleLevel_VOICE && inManager.GetProcessOrder().mVoiceBlockCount > kVoiceModuleSlotCount)
        KernelPanic(kKernelPanicCode_VOICE, kKernelPanicSub_VOICE_SLOTS);
    for (int slot = 0; slot < range.mCount; ++slot)
    {
        const int type = GetModuleBlockType(GetLevelSlotBlock(inManager, inLevel, slot));
        if (type == kModuleTypeId_EFFECT && !inKernelMode)
        {
            outInstances[slot] = nullptr;
            continue;
        }
        if (GetModuleInstancePoolIndex(type) < 0)
            return -1;
        ModuleInstance* const instance = AllocateModuleInstance(ioPools, type);
        if (instance == nullptr)
            return -1;
        // The pins' buffers must find their way back to this kernel's pool
        // even when the instance is released before its first bind.
        instance->mGlobals = inGlobals;
        outInstances[slot] = instance;
    }
    return 0;
}

void ReleaseLevelModules(const ConnectionManager& inManager, ModuleInstancePools* ioPools, KernelGlobals* inGlobals,
                         bool inKernelMode, ModuleInstance** ioInstances, int inLevel, int inReset)
{
    if (ioInstances == nullptr)
        return;
    const int count = inLevel == kModuleLevel_VOICE ? kVoiceModuleSlotCount
                                                    : (inLevel == kModuleLevel_PROGRAM ? kProgramModuleSlotCount : 0);
    PinBufferPool* const pinPool = inGlobals != nullptr ? inGlobals->mPinBufferPool : nullptr;
    for (int slot = 0; slot < count; ++slot)
    {
        ModuleInstance* const instance = ioInstances[slot];
        if (instance == nullptr)
            continue;
        // Outside kernel mode an insert slot belongs to the product program.
        if (GetModuleInstanceType(instance) == kModuleTypeId_EFFECT && !inKernelMode)
        {
            ioInstances[slot] = nullptr;
            continue;
        }
        if (instance->mGlobals == nullptr)
            instance->mGlobals = inGlobals;
        if (inReset == 1)
            ResetModuleByType(instance);
        else
            ReturnModulePinBuffers(instance, pinPool);
        ReleaseModuleBlock(ioPools, instance);
        ioInstances[slot] = nullptr;
    }
}

namespace
{

// Gives connection inIndex its source buffer (a pin without one gets one from
// the pool) and counts a reader: 1 stored, 0 skipped (no source here, or one
// the pass leaves out), -2 when the pool is empty.
int32_t AttachConnectionBuffer(const ConnectionManager& inManager, PinBufferPool* ioPool, bool inProgramPass,
                               ModuleInstance* const* inVoiceInstances, ModuleInstance* const* inProgramInstances,
                               int inIndex, PinBuffer** outBuffers)
{
    outBuffers[inIndex] = nullptr;
    const Connection& connection = inManager.GetConnections()[inIndex];
    int level = kModuleLevel_VOICE;
    ModuleInstance* const source = SourceInstanceOf(inManager, connection, inVoiceInstances, inProgramInstances, &level);
    if (source == nullptr || (inProgramPass && level == kModuleLevel_VOICE))
        return 0;
    const int32_t type = GetModuleInstanceType(source);
    if (type == kModuleTypeId_EFFECT)
    {
        KernelPanic(kKernelPanicCode_EFFECT_SOURCE, kKernelPanicSub_EFFECT_SOURCE);
        return 0;
    }
    const int pin = connection.GetSourcePin();
    PinBuffer** const slot = PinSlotOf(source, pin);
    if (slot == nullptr)
        return 0;
    const int layoutPin = GetModulePinLayout(type) == kModulePinLayout_FIRST_PIN ? 0 : pin;
    if (IsAudioKind(GetModuleOutputPinKind(type, layoutPin)))
    {
        if (*slot == nullptr)
            *slot = AllocateAudioPinBuffer(ioPool);
    }
    else if (*slot == nullptr || *slot == &kNullPinBuffer)
    {
        *slot = AllocateControlPinBuffer(ioPool);
        if (*slot == nullptr)
        {
            *slot = &kNullPinBuffer;
            return -2;
        }
    }
    if (*slot == nullptr)
        return -2;
    AddPinBufferReader(*slot);
    outBuffers[inIndex] = *slot;
    return 1;
}

} // namespace

int32_t AllocateConnectionBuffers(const ConnectionManager& inManager, PinBufferPool* ioPool, bool inProgramPass,
                                  ModuleInstance* const* inVoiceInstances, ModuleInstance* const* inProgramInstances,
                                  PinBuffer** outBuffers)
{
    for (int i = 0; i < kMaxConnections; ++i)
        outBuffers[i] = nullptr;
    const int count = inManager.GetConnectionCount();
    for (int i = 0; i < count && i < kMaxConnections; ++i)
    {
        if (AttachConnectionBuffer(inManager, ioPool, inProgramPass, inVoiceInstances, inProgramInstances, i,
                                   outBuffers)
            < 0)
            return -2;
    }
    return 0;
}

void ClearVoiceSourceBuffers(const ConnectionManager& inManager, int inLevel, ModuleInstance* const* inVoiceInstances,
                             ModuleInstance* const* inProgramInstances)
{
    const int count = inManager.GetConnectionCount();
    const Connection* const connections = inManager.GetConnections();
    for (int i = 0; i < count && i < kMaxConnections; ++i)
    {
        int level = kModuleLevel_VOICE;
        ModuleInstance* const source =
            SourceInstanceOf(inManager, connections[i], inVoiceInstances, inProgramInstances, &level);
        if (source == nullptr)
            continue;
        const bool wanted = inLevel == kModuleLevel_VOICE ? level == kModuleLevel_VOICE : level != kModuleLevel_VOICE;
        if (!wanted)
            continue;
        PinBuffer** const slot = PinSlotOf(source, connections[i].GetSourcePin());
        if (slot != nullptr && *slot != nullptr)
            FillPinBuffer(*slot, 0.0f);
    }
}

void PlaceProgramModules(const ConnectionManager& inManager, ModuleInstance* const* inList, ModuleInstance** outArray)
{
    if (inList == nullptr || outArray == nullptr)
        return;
    const LevelSlotRange range = GetLevelSlotRange(inManager, kModuleLevel_PROGRAM);
    for (int i = 0; i < kProgramModuleSlotCount && inList[i] != nullptr; ++i)
    {
        const ModuleInstance* const instance = inList[i];
        if (instance->mRecord == nullptr)
            continue;
        const int block = GetRuntimeRecordHeader(instance->mRecord)->mBlockId;
        const int position = inManager.GetBlockPosition(block);
        const int slot = position - range.mFirst;
        if (position != kNotOrdered && slot >= 0 && slot < range.mCount)
            outArray[slot] = inList[i];
    }
}

int GetConnectionInputs(const ConnectionManager& inManager, int inBlock, const int32_t** outPinCounts,
                        const Connection** outFirst)
{
    const int first = inManager.GetFirstConnectionIndex(inBlock);
    if (outPinCounts != nullptr)
        *outPinCounts = inManager.GetPinConnectionCounts(inBlock);
    if (outFirst != nullptr)
        *outFirst = first < inManager.GetConnectionCount() ? inManager.GetConnections() + first : nullptr;
    return first < inManager.GetConnectionCount() ? first : kNoFirstConnection;
}

// ---------------------------------------------------------------------------
// Connection edits on a running program

int32_t InsertConnectionBuffer(const ConnectionManager& inManager, PinBufferPool* ioPool, bool inProgramPass,
                               ModuleInstance* const* inVoiceInstances, ModuleInstance* const* inProgramInstances,
                               int inIndex, PinBuffer** ioBuffers)
{
    const int count = inManager.GetConnectionCount();
    if (ioBuffers == nullptr || inIndex < 0 || inIndex >= count || count > kMaxConnections)
        return 0;
    for (int i = count - 1; i > inIndex; --i)
        ioBuffers[i] = ioBuffers[i - 1];
    const int32_t result = AttachConnectionBuffer(inManager, ioPool, inProgramPass, inVoiceInstances,
                                                  inProgramInstances, inIndex, ioBuffers);
    if (result < 0)
        KernelPanic(kKernelPanicCode_RUNTIME_BUFFER, kKernelPanicSub_RUNTIME_BUFFER);
    return result < 0 ? -2 : 0;
}

void RemoveConnectionBuffer(const ConnectionManager& inManager, PinBufferPool* ioPool,
                            ModuleInstance* const* inVoiceInstances, ModuleInstance* const* inProgramInstances,
                            int inIndex, PinBuffer** ioBuffers)
{
    const int count = inManager.GetConnectionCount();
    if (ioBuffers == nullptr || inIndex < 0 || inIndex >= count || inIndex >= kMaxConnections)
        return;
    PinBuffer* const buffer = ioBuffers[inIndex];
    if (buffer != nullptr && !IsSharedZeroPinBuffer(buffer) && RemovePinBufferReader(buffer) == 0)
    {
        // Nobody reads the pin any more: its buffer goes back and the pin idles.
        const Connection& connection = inManager.GetConnections()[inIndex];
        int level = kModuleLevel_VOICE;
        ModuleInstance* const source =
            SourceInstanceOf(inManager, connection, inVoiceInstances, inProgramInstances, &level);
        PinBuffer** const slot = source != nullptr ? PinSlotOf(source, connection.GetSourcePin()) : nullptr;
        if (slot != nullptr && *slot == buffer)
        {
            const int32_t type = GetModuleInstanceType(source);
            const int pin = GetModulePinLayout(type) == kModulePinLayout_FIRST_PIN ? 0 : connection.GetSourcePin();
            *slot = IsAudioKind(GetModuleOutputPinKind(type, pin)) ? nullptr : &kNullPinBuffer;
            ReleasePinBuffer(ioPool, buffer);
        }
    }
    for (int i = inIndex; i + 1 < kMaxConnections; ++i)
        ioBuffers[i] = ioBuffers[i + 1];
    ioBuffers[kMaxConnections - 1] = nullptr;
}

namespace
{

// The mode byte VoiceGate last gave the voice's LFOs: 1 while the gate is
// open, 2 after it closed, 0 before the first gate.
uint32_t VoiceGateMode(const Voice* inVoice)
{
    switch (GetVoiceState(inVoice))
    {
    case kVoiceState_GATE_ON:
    case kVoiceState_PLAYING:
        return 1;
    case kVoiceState_GATE_OFF:
    case kVoiceState_RELEASING:
        return 2;
    default:
        return 0;
    }
}

} // namespace

int RemapVoiceModules(Voice* ioVoice, const OrderRemapTable& inRemap, int inOldSlotCount)
{
    if (ioVoice == nullptr || ioVoice->mProgram == nullptr || ioVoice->mModules == nullptr
        || !VoiceHoldsModules(ioVoice))
        return 0;
    Program* const program = ioVoice->mProgram;
    const ConnectionManager& manager = program->GetConnectionManager();
    const int slots = VoiceSlotCount(manager);
    const int oldSlots = inOldSlotCount < kVoiceModuleSlotCount ? inOldSlotCount : kVoiceModuleSlotCount;
    // A silent voice wakes: what the edit brings may be heard.
    DecideVoiceSilence(ioVoice, manager);

    ModuleInstance* moved[kVoiceModuleSlotCount] = {};
    for (int slot = 0; slot < oldSlots; ++slot)
    {
        ModuleInstance* const instance = ioVoice->mModules[slot];
        if (instance == nullptr)
            continue;
        const int position = inRemap.mNewPosition[slot];
        if (position != kNotOrdered && position < slots)
        {
            moved[position] = instance;
            continue;
        }
        // Its block left the order: no connection reads or feeds it.
        ResetModuleByType(instance);
        ReleaseModuleBlock(ioVoice->mPools, instance);
    }
    std::memcpy(static_cast<void*>(ioVoice->mModules), moved, sizeof(moved));

    // Blocks new to the program join the sounding voice as if it had held
    // them from its start: bound for its note, gated as its other modules.
    const int voice = GetVoiceIndex(ioVoice);
    const int note = GetVoiceNote(ioVoice);
    const uint32_t gateMode = VoiceGateMode(ioVoice);
    int missing = 0;
    for (int slot = 0; slot < slots; ++slot)
    {
        if (ioVoice->mModules[slot] != nullptr)
            continue;
        const int block = manager.GetProcessOrder().mOrder[slot];
        const int32_t type = GetModuleBlockType(block);
        ModuleInstance* const instance =
            GetModuleInstancePoolIndex(type) >= 0 ? AllocateModuleInstance(ioVoice->mPools, type) : nullptr;
        if (instance == nullptr)
        {
            KernelPanic(kKernelPanicCode_RUNTIME_MODULE, kKernelPanicSub_RUNTIME_MODULE);
            ++missing;
            continue;
        }
        instance->mGlobals = ioVoice->mGlobals;
        instance->mFlags &= ~kModuleKeepStateFlag;
        SetModuleVoiceBits(instance, voice);
        SetModuleModeByte(instance, type == kModuleTypeId_SAMPLE_PLAYER ? 1u : 0u);
        BindModuleByType(instance, type, program->GetModuleRecord(block), voice, ioVoice->mGlobals);
        ioVoice->mModules[slot] = instance;
        if (block == kKeyboardBlock)
            KeyboardNoteOn(instance, note, GetVoiceVelocity(ioVoice));
        else if (block == 22 || block == 23)
            SetModuleModeByte(instance, gateMode);
        else if (type == kModuleTypeId_VCA && gateMode == 1)
            SetModuleModeByte(instance, 1u);
    }
    return missing;
}

void RefreshVoiceKeyboardGate(Voice* ioVoice)
{
    if (ioVoice != nullptr && VoiceGateMode(ioVoice) == 1)
        KeyboardSetGates(GetVoiceModule(ioVoice, kKeyboardBlock), GetVoiceNote(ioVoice), 1.0f);
}

// ---------------------------------------------------------------------------
// Voice operations

void VoiceInit(Voice* outVoice, int inIndex, ModuleInstance** inModules, PinBuffer** inBuffers,
               KernelGlobals* inGlobals, ModuleInstancePools* inPools)
{
    outVoice->mGlobals = inGlobals;
    outVoice->mPools = inPools;
    outVoice->mFlags = 0;
    outVoice->mProgram = nullptr;
    outVoice->mModules = inModules;
    outVoice->mBuffers = inBuffers;
    outVoice->mRenderedBlocks = 0;
    outVoice->mMayFallSilent = 0;
    outVoice->mSilent = 0;
    outVoice->mPlayerSlots = 0;
    outVoice->mRestingSlots = 0;
    outVoice->mSilenceLook = kSilenceLookNever;
    outVoice->mAddedToMix = 0;
    outVoice->mSilenceManager = nullptr;
    outVoice->mSilenceRevision = 0;
    std::memset(outVoice->mPassOrder, 0, sizeof(outVoice->mPassOrder));
    outVoice->mPassOrderCount = 0;
    outVoice->mPlanGeneration = 0;
    std::memset(static_cast<void*>(outVoice->mSlotPlans), 0, sizeof(outVoice->mSlotPlans));
    outVoice->mBlockStage = 0;
    outVoice->mNextPass = 0;
    outVoice->mBlockEnvelopeActive = 0;
    outVoice->mBlockState = 0;
    outVoice->mBlockVcaFirst = 0;
    outVoice->mBlockVcaEnd = 0;
    outVoice->mShifterPending = nullptr;
    outVoice->mStateWord = static_cast<uint32_t>(inIndex) & 0x1Fu;
    SetVoiceProgramIndex(outVoice, kVoiceProgramNone);
    SetVoiceState(outVoice, kVoiceState_SETUP);
    outVoice->mStateWord |= kVoiceNoModulesBit;
    if (inModules != nullptr)
        std::memset(static_cast<void*>(inModules), 0, sizeof(ModuleInstance*) * kVoiceModuleSlotCount);
    if (inBuffers != nullptr)
        std::memset(static_cast<void*>(inBuffers), 0, sizeof(PinBuffer*) * kVoiceConnectionBufferCount);
}

namespace
{

void ClearVoiceArrays(Voice* ioVoice)
{
    std::memset(static_cast<void*>(ioVoice->mModules), 0, sizeof(ModuleInstance*) * kVoiceModuleSlotCount);
    std::memset(static_cast<void*>(ioVoice->mBuffers), 0, sizeof(PinBuffer*) * kVoiceConnectionBufferCount);
}

void BindVoiceSlots(Voice* ioVoice, bool inFreshModules)
{
    Program* const program = ioVoice->mProgram;
    const ConnectionManager& manager = program->GetConnectionManager();
    const int voice = GetVoiceIndex(ioVoice);
    const int count = VoiceSlotCount(manager);
    for (int slot = 0; slot < count; ++slot)
    {
        ModuleInstance* const instance = ioVoice->mModules[slot];
        if (instance == nullptr)
            continue;
        const int block = manager.GetProcessOrder().mOrder[slot];
        const int32_t type = GetModuleBlockType(block);
        instance->mFlags &= ~kModuleKeepStateFlag;
        SetModuleVoiceBits(instance, voice);
        SetModuleModeByte(instance, type == kModuleTypeId_SAMPLE_PLAYER && inFreshModules ? 1u : 0u);
        BindModuleByType(instance, type, program->GetModuleRecord(block), voice, ioVoice->mGlobals);
    }
}

} // namespace

int32_t VoiceStart(Voice* ioVoice, Program* inProgram, int inNote, int inVelocity, int inProgramIndex,
                   bool inOneShot, bool inReuse)
{
    if (ioVoice == nullptr || inProgram == nullptr)
        return -1;
    // Modules are only reused for the program they were bound to.
    const bool reuse = inReuse && VoiceHoldsModules(ioVoice) && ioVoice->mProgram == inProgram;
    if (!reuse && VoiceHoldsModules(ioVoice))
        VoiceFree(ioVoice, true);

    SetVoiceNoteVelocity(ioVoice, inNote & 0x7F, inVelocity & 0x7F);
    SetVoiceProgramIndex(ioVoice, kVoiceProgramNone);
    ioVoice->mFlags &= ~kVoiceOneShotFlag;
    ioVoice->mProgram = inProgram;
    SetVoiceState(ioVoice, kVoiceState_SETUP);
    ioVoice->mSilent = 0;
    if (inOneShot)
        ioVoice->mFlags |= kVoiceOneShotFlag;

    const ConnectionManager& manager = inProgram->GetConnectionManager();
    KernelGlobals* const globals = ioVoice->mGlobals;
    if (reuse)
    {
        ClearVoiceSourceBuffers(manager, kModuleLevel_VOICE, ioVoice->mModules, inProgram->GetProgramInstances());
    }
    else
    {
        std::memset(static_cast<void*>(ioVoice->mModules), 0, sizeof(ModuleInstance*) * kVoiceModuleSlotCount);
        int32_t result = AllocateLevelModules(manager, ioVoice->mPools, globals, inProgram->IsKernelMode(),
                                              ioVoice->mModules, kModuleLevel_VOICE);
        if (result == 0)
        {
            result = AllocateConnectionBuffers(manager, globals != nullptr ? globals->mPinBufferPool : nullptr, false,
                                               ioVoice->mModules, inProgram->GetProgramInstances(), ioVoice->mBuffers);
            if (result != 0)
            {
                for (int i = 0; i < kVoiceConnectionBufferCount; ++i)
                {
                    if (ioVoice->mBuffers[i] != nullptr)
                        RemovePinBufferReader(ioVoice->mBuffers[i]);
                }
                result = -2;
            }
        }
        if (result != 0)
        {
            ReleaseLevelModules(manager, ioVoice->mPools, globals, inProgram->IsKernelMode(), ioVoice->mModules,
                                kModuleLevel_VOICE, result == -2 ? 1 : 0);
            SetVoiceState(ioVoice, kVoiceState_FREE);
            SetVoiceProgramIndex(ioVoice, kVoiceProgramNone);
            ioVoice->mStateWord |= kVoiceNoModulesBit;
            ioVoice->mProgram = nullptr;
            ClearVoiceArrays(ioVoice);
            return result;
        }
    }

    SetVoiceProgramIndex(ioVoice, inProgramIndex);
    BindVoiceSlots(ioVoice, !reuse);
    SetVoiceState(ioVoice, kVoiceState_READY);
    ioVoice->mStateWord &= ~kVoiceNoModulesBit;
    ioVoice->mSilent = 0;
    DecideVoiceSilence(ioVoice, manager);
    return 0;
}

int32_t VoiceRestart(Voice* ioVoice, int inNote, int inVelocity, int inProgramIndex, bool inOneShot)
{
    if (ioVoice == nullptr || ioVoice->mProgram == nullptr)
        return -1;
    ioVoice->mFlags &= ~kVoiceOneShotFlag;
    SetVoiceNoteVelocity(ioVoice, inNote & 0x7F, inVelocity & 0x7F);
    ioVoice->mRenderedBlocks = 0;
    ioVoice->mSilent = 0;
    if (inOneShot)
        ioVoice->mFlags |= kVoiceOneShotFlag;
    SetVoiceProgramIndex(ioVoice, inProgramIndex);

    Program* const program = ioVoice->mProgram;
    const ConnectionManager& manager = program->GetConnectionManager();
    DecideVoiceSilence(ioVoice, manager);
    const int voice = GetVoiceIndex(ioVoice);
    const int count = VoiceSlotCount(manager);
    for (int slot = 0; slot < count; ++slot)
    {
        ModuleInstance* const instance = ioVoice->mModules[slot];
        const int block = manager.GetProcessOrder().mOrder[slot];
        const int32_t type = GetModuleBlockType(block);
        if (instance == nullptr)
        {
            KernelPanic(kKernelPanicCode_VOICE, kKernelPanicSub_VOICE_NO_INSTANCE);
            return -1;
        }
        instance->mFlags &= ~kModuleKeepStateFlag;
        if (type == kModuleTypeId_SAMPLE_PLAYER)
            SetModuleModeByte(instance, 0);
        SetModuleVoiceBits(instance, voice);
        BindModuleByType(instance, type, program->GetModuleRecord(block), voice, ioVoice->mGlobals);
    }
    return 0;
}

int32_t VoiceFree(Voice* ioVoice, bool inReset)
{
    if (ioVoice == nullptr)
        return 0;
    if (ioVoice->mModules != nullptr && ioVoice->mBuffers != nullptr)
    {
        // Readers on buffers the voice does not own (program-level sources)
        // must not pile up as voices come and go.
        for (int i = 0; i < kVoiceConnectionBufferCount; ++i)
        {
            if (ioVoice->mBuffers[i] != nullptr)
                RemovePinBufferReader(ioVoice->mBuffers[i]);
        }
        if (ioVoice->mProgram != nullptr)
        {
            ReleaseLevelModules(ioVoice->mProgram->GetConnectionManager(), ioVoice->mPools, ioVoice->mGlobals,
                                ioVoice->mProgram->IsKernelMode(), ioVoice->mModules, kModuleLevel_VOICE,
                                inReset ? 1 : 0);
        }
        else
        {
            // Without a program there is no order to walk; release by slot.
            for (int slot = 0; slot < kVoiceModuleSlotCount; ++slot)
            {
                ModuleInstance* const instance = ioVoice->mModules[slot];
                if (instance == nullptr)
                    continue;
                if (inReset)
                    ResetModuleByType(instance);
                else
                    ReturnModulePinBuffers(instance, ioVoice->mGlobals != nullptr ? ioVoice->mGlobals->mPinBufferPool : nullptr);
                ReleaseModuleBlock(ioVoice->mPools, instance);
            }
        }
        ClearVoiceArrays(ioVoice);
    }
    SetVoiceState(ioVoice, kVoiceState_FREE);
    SetVoiceProgramIndex(ioVoice, kVoiceProgramNone);
    ioVoice->mStateWord = SetBitField(ioVoice->mStateWord, 0, kVoiceWordNote) | kVoiceNoModulesBit;
    ioVoice->mProgram = nullptr;
    ioVoice->mMayFallSilent = 0;
    ioVoice->mSilent = 0;
    ioVoice->mSilenceLook = kSilenceLookNever;
    return 0;
}

ModuleInstance* GetVoiceModule(const Voice* inVoice, int inBlock)
{
    if (inVoice == nullptr || inVoice->mProgram == nullptr || inVoice->mModules == nullptr)
        return nullptr;
    const ConnectionManager& manager = inVoice->mProgram->GetConnectionManager();
    const int position = manager.GetBlockPosition(inBlock);
    if (position == kNotOrdered || position >= VoiceSlotCount(manager))
        return nullptr;
    return inVoice->mModules[position];
}

void SetVoiceKeyboardNote(Voice* ioVoice, int inNote, int inVelocity)
{
    KeyboardNoteOn(GetVoiceModule(ioVoice, kKeyboardBlock), inNote, inVelocity);
}

float GetVoiceSlotValue(const Voice* inVoice)
{
    ModuleInstance* const keyboard = GetVoiceModule(inVoice, kKeyboardBlock);
    if (keyboard == nullptr)
        return 0.0f;
    const PinBuffer* const trig = GetModulePin(keyboard, 0);
    return trig != nullptr ? trig->mValues[0] : 0.0f;
}

void VoiceGate(Voice* ioVoice, int inNote, float inGate)
{
    if (ioVoice == nullptr)
        return;
    uint32_t gateMode = 0;
    if (inGate == 1.0f && GetVoiceState(ioVoice) != kVoiceState_FAST_RELEASE)
    {
        SetVoiceState(ioVoice, kVoiceState_GATE_ON);
        gateMode = 1;
    }
    else if (inGate == 0.0f)
    {
        SetVoiceState(ioVoice, kVoiceState_GATE_OFF);
        gateMode = 2;
    }
    KeyboardSetGates(GetVoiceModule(ioVoice, kKeyboardBlock), inNote, inGate);
    for (int lfo = 22; lfo <= 23; ++lfo)
        SetModuleModeByte(GetVoiceModule(ioVoice, lfo), gateMode);
    // The amplifiers fade a block only in a fast release (set by the render);
    // after a gate-off the envelopes shape the tail.
    for (int vca = kFirstVcaBlock; vca <= kFirstVcaBlock + 1; ++vca)
        SetModuleModeByte(GetVoiceModule(ioVoice, vca), gateMode == 1 ? 1u : 0u);
}

namespace
{

// How far a voice's block has come.
enum VoiceBlockStage : uint8_t
{
    kVoiceBlock_NONE = 0,       // nothing more to run (not rendered, or aborted)
    kVoiceBlock_PASSES = 1,     // its passes from mNextPass
    kVoiceBlock_WAITS = 2,      // a shifter block waits for its chains
    kVoiceBlock_AMPLIFIERS = 3, // the amplifiers and the end
    kVoiceBlock_END = 4         // the end alone (a silent voice's block)
};

using RunFunction = int32_t (*)(ModuleInstance*, const Connection*, PinBuffer* const*, const int32_t*);

// Runs one slot (through inRun in place of its type's process, when
// given); false when the module aborted the voice's block.
__attribute__((always_inline)) inline bool ProcessVoiceSlot(Voice* ioVoice, int inSlot, bool inNeedsReader,
                                                            RunFunction inRun = nullptr)
{
    ModuleInstance* const instance = ioVoice->mModules[inSlot];
    if (instance == nullptr)
        return true;
    const VoiceSlotPlan& plan = ioVoice->mSlotPlans[inSlot];
    if (inNeedsReader)
    {
        // Program::GetRecordHeader, with the block's record looked up once.
        uint8_t* const record = plan.mRecord;
        if (record == nullptr || GetRuntimeRecordHeader(record)->mOutputConnectionCount == 0)
            return true;
    }
    PinBuffer* const* const sources = plan.mSources;
    if (inRun != nullptr)
        inRun(instance, plan.mFirst, sources, plan.mPinCounts);
    else if (GetModuleInstanceType(instance) == plan.mType)
        plan.mRun(instance, plan.mFirst, sources, plan.mPinCounts);
    else
        ProcessModuleByType(instance, plan.mFirst, sources, plan.mPinCounts);
    KernelGlobals* const globals = ioVoice->mGlobals;
    return globals == nullptr || globals->mAbortFlag == 0;
}

void SetVoiceMixBuffers(Voice* ioVoice, int inSlot, ModuleInstance* ioAmplifier, const VoiceOutputPairs* inOutputs)
{
    int pair = ioVoice->mSlotPlans[inSlot].mBlock - kFirstVcaBlock;
    pair = pair == 1 ? 1 : 0;
    SetAmplifierMixBuffers(ioAmplifier, inOutputs != nullptr ? inOutputs->mLeft[pair] : nullptr,
                           inOutputs != nullptr ? inOutputs->mRight[pair] : nullptr);
}

struct VoiceBlockBounds
{
    int mKeyboardEnd;
    int mEnvelopeEnd;
    int mVcaEnd;
};

VoiceBlockBounds GetVoiceBlockBounds(const Voice* inVoice)
{
    const ConnectionManager& manager = inVoice->mProgram->GetConnectionManager();
    const ProcessOrder& order = manager.GetProcessOrder();
    const int slots = VoiceSlotCount(manager);
    const auto limit = [slots](int inPosition) { return inPosition < slots ? inPosition : slots; };
    VoiceBlockBounds bounds;
    bounds.mKeyboardEnd = limit(order.mKeyboardCount);
    bounds.mEnvelopeEnd = limit(bounds.mKeyboardEnd + order.mEnvelopeCount);
    bounds.mVcaEnd = limit(bounds.mEnvelopeEnd + order.mVcaCount);
    return bounds;
}

// The block up to its passes: the keyboard and the envelopes, and the
// whole block of a silent voice but its end. -1 when a module aborted.
int32_t BeginVoiceBlock(Voice* ioVoice, const VoiceOutputPairs* inOutputs)
{
    ioVoice->mBlockStage = kVoiceBlock_NONE;
    KernelGlobals* const globals = ioVoice->mGlobals;
    if (globals != nullptr)
        globals->mAbortFlag = 0;
    const int state = GetVoiceState(ioVoice);
    Program* const program = ioVoice->mProgram;
    ioVoice->mAddedToMix = 0;
    if ((ioVoice->mStateWord & kVoiceNoRenderBit) != 0 || !IsSoundingVoiceState(state) || program == nullptr
        || !VoiceHoldsModules(ioVoice))
        return 0;
    ++ioVoice->mRenderedBlocks;

    const ConnectionManager& manager = program->GetConnectionManager();
    if (!IsSilenceDecidedFor(ioVoice, manager))
        DecideVoiceSilence(ioVoice, manager);
    if (ioVoice->mPlanGeneration != GetModuleOperationsGeneration())
        PlanVoiceSlots(ioVoice, manager);
    const VoiceBlockBounds bounds = GetVoiceBlockBounds(ioVoice);

    for (int slot = 0; slot < bounds.mKeyboardEnd; ++slot)
    {
        if (!ProcessVoiceSlot(ioVoice, slot, true))
            return -1;
    }
    bool envelopeActive = false;
    for (int slot = bounds.mKeyboardEnd; slot < bounds.mEnvelopeEnd; ++slot)
    {
        if (!ProcessVoiceSlot(ioVoice, slot, true))
            return -1;
        envelopeActive = envelopeActive || IsEnvelopeActive(ioVoice->mModules[slot]);
    }
    ioVoice->mBlockEnvelopeActive = envelopeActive ? 1 : 0;
    ioVoice->mBlockState = static_cast<uint8_t>(state);
    ioVoice->mBlockVcaFirst = static_cast<uint8_t>(bounds.mEnvelopeEnd);
    ioVoice->mBlockVcaEnd = static_cast<uint8_t>(bounds.mVcaEnd);
    // Silence is looked for at the start of every eighth block (in what the
    // last one left), and only where the program's make-up allows it.
    if ((ioVoice->mRenderedBlocks & ioVoice->mSilenceLook) == 0)
        LookForSilence(ioVoice);
    // A silent voice adds nothing to the mix whatever its other modules do,
    // so they rest; a fast release still runs its block (the amplifiers'
    // fade sets their mode back).
    const bool rendersOn = sSilentVoicesRenderOn.load(std::memory_order_relaxed);
    if (ioVoice->mSilent != 0 && state != kVoiceState_FAST_RELEASE && !rendersOn)
    {
        // A plain add, not a locked one on every silent block: the count
        // only tells tests which path ran, and instances rendering at once
        // may lose one another's counts.
        sSilentBlocks.store(sSilentBlocks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        // What the voice would hear if an edit woke it: a shifter whose
        // oscillator may move runs (on zeros, as it would), and the
        // amplifiers' gains follow their envelopes.
        auto* const still = sIsShifterStill.load(std::memory_order_acquire);
        for (uint32_t pending = ioVoice->mRestingSlots; pending != 0; pending &= pending - 1)
        {
            const int slot = __builtin_ctz(pending);
            ModuleInstance* const instance = ioVoice->mModules[slot];
            if (instance == nullptr || GetModuleInstanceType(instance) != kModuleTypeId_BOD_SHIFT)
                continue;
            const VoiceSlotPlan& plan = ioVoice->mSlotPlans[slot];
            PinBuffer* const* const sources = plan.mSources;
            if ((still == nullptr || !still(instance, plan.mFirst, sources, plan.mPinCounts))
                && !ProcessVoiceSlot(ioVoice, slot, true))
                return -1;
        }
        auto* const follow = sFollowSilentAmplifier.load(std::memory_order_acquire);
        for (int slot = bounds.mEnvelopeEnd; slot < bounds.mVcaEnd && follow != nullptr; ++slot)
        {
            ModuleInstance* const amplifier = ioVoice->mModules[slot];
            if (amplifier == nullptr)
                continue;
            SetVoiceMixBuffers(ioVoice, slot, amplifier, inOutputs);
            if (!ProcessVoiceSlot(ioVoice, slot, false, follow))
                return -1;
        }
        ioVoice->mBlockStage = kVoiceBlock_END;
        return 0;
    }
    ioVoice->mNextPass = 0;
    ioVoice->mBlockStage = kVoiceBlock_PASSES;
    return 0;
}

// The other modules in four passes (modulators, sources, filters, the rest),
// each in slot order, as sorted when the list was last seen, from where the
// block stands. With inMayWait a shifter whose chains must run leaves them
// waiting (true). -1 when a module aborted.
int32_t RunVoicePasses(Voice* ioVoice, bool inMayWait)
{
    if (ioVoice->mBlockStage != kVoiceBlock_PASSES)
        return 0;
    if (ioVoice->mGlobals != nullptr)
        ioVoice->mGlobals->mAbortFlag = 0;
    const ModuleProcessFunction shifter = sShifterProcess.load(std::memory_order_acquire);
    auto* const begin = inMayWait && ioVoice->mShifterPending != nullptr && shifter != nullptr
                                && sShiftersSideBySide.load(std::memory_order_relaxed)
                            ? sBeginShifterBlock.load(std::memory_order_acquire)
                            : nullptr;
    for (int i = ioVoice->mNextPass; i < ioVoice->mPassOrderCount; ++i)
    {
        const int slot = ioVoice->mPassOrder[i];
        ModuleInstance* const instance = ioVoice->mModules[slot];
        const VoiceSlotPlan& plan = ioVoice->mSlotPlans[slot];
        // Only a shifter run by its own kernel waits; one whose block a
        // module's reader does not need runs as ever (not at all).
        if (begin != nullptr && instance != nullptr && plan.mType == kModuleTypeId_BOD_SHIFT
            && GetModuleInstanceType(instance) == plan.mType && plan.mRun == shifter
            && plan.mRecord != nullptr && GetRuntimeRecordHeader(plan.mRecord)->mOutputConnectionCount != 0)
        {
            if (begin(instance, plan.mFirst, plan.mSources, plan.mPinCounts, ioVoice->mShifterPending))
            {
                ioVoice->mNextPass = static_cast<uint8_t>(i + 1);
                ioVoice->mBlockStage = kVoiceBlock_WAITS;
                return 1;
            }
            continue;
        }
        if (!ProcessVoiceSlot(ioVoice, slot, true))
        {
            ioVoice->mBlockStage = kVoiceBlock_NONE;
            return -1;
        }
    }
    ioVoice->mBlockStage = kVoiceBlock_AMPLIFIERS;
    return 0;
}

// The amplifiers (unless the voice is silent) and the block's end.
int32_t EndVoiceBlock(Voice* ioVoice, const VoiceOutputPairs* inOutputs)
{
    const uint8_t stage = ioVoice->mBlockStage;
    ioVoice->mBlockStage = kVoiceBlock_NONE;
    if (stage != kVoiceBlock_AMPLIFIERS && stage != kVoiceBlock_END)
        return stage == kVoiceBlock_NONE ? 0 : -1;
    if (ioVoice->mGlobals != nullptr)
        ioVoice->mGlobals->mAbortFlag = 0;
    const int state = ioVoice->mBlockState;
    Program* const program = ioVoice->mProgram;
    if (stage == kVoiceBlock_AMPLIFIERS)
    {
        ioVoice->mAddedToMix = 1;
        for (int slot = ioVoice->mBlockVcaFirst; slot < ioVoice->mBlockVcaEnd; ++slot)
        {
            ModuleInstance* const amplifier = ioVoice->mModules[slot];
            if (amplifier == nullptr)
                continue;
            if (state == kVoiceState_FAST_RELEASE)
                SetModuleModeByte(amplifier, 2);
            SetVoiceMixBuffers(ioVoice, slot, amplifier, inOutputs);
            if (!ProcessVoiceSlot(ioVoice, slot, false))
                return -1;
        }
    }

    const bool envelopeActive = ioVoice->mBlockEnvelopeActive != 0;
    switch (state)
    {
    case kVoiceState_GATE_ON:
        SetVoiceState(ioVoice, kVoiceState_PLAYING);
        break;
    case kVoiceState_GATE_OFF:
        SetVoiceState(ioVoice, kVoiceState_RELEASING);
        break;
    case kVoiceState_FAST_RELEASE:
        SetVoiceState(ioVoice, kVoiceState_FAST_RELEASING);
        break;
    default:
        if (IsVoiceOneShot(ioVoice) && !envelopeActive)
            SetVoiceState(ioVoice, kVoiceState_RELEASING);
        break;
    }
    const int after = GetVoiceState(ioVoice);
    const bool rendersOn = sSilentVoicesRenderOn.load(std::memory_order_relaxed);
    // A voice silent for good whose note can no longer be held open (a
    // one-shot ignores note-offs, a released one has had its own) can never
    // be heard again: only a new note or an edit of the connections could
    // change that, and a new note binds it afresh. It ends as one whose
    // envelopes finished does, instead of running them out over zeros.
    const bool endsSilent = ioVoice->mSilent != 0 && !rendersOn && program->DoSilentVoicesEnd()
                            && (after == kVoiceState_RELEASING || (after == kVoiceState_PLAYING && IsVoiceOneShot(ioVoice)));
    if ((after == kVoiceState_RELEASING && !envelopeActive) || endsSilent)
    {
        if (endsSilent && envelopeActive)
            sSilentEndedVoices.store(sSilentEndedVoices.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        ioVoice->mRenderedBlocks = 0;
        SetVoiceState(ioVoice, kVoiceState_DONE);
    }
    return 0;
}

} // namespace

int32_t VoiceRender(Voice* ioVoice, const VoiceOutputPairs* inOutputs)
{
    if (ioVoice == nullptr)
        return 0;
    if (VoiceRenderBegin(ioVoice, inOutputs) != 0)
        return -1;
    if (RunVoicePasses(ioVoice, false) != 0)
        return -1;
    return EndVoiceBlock(ioVoice, inOutputs);
}

int32_t VoiceRenderBegin(Voice* ioVoice, const VoiceOutputPairs* inOutputs)
{
    if (ioVoice == nullptr)
        return 0;
    if (BeginVoiceBlock(ioVoice, inOutputs) != 0)
    {
        ioVoice->mBlockStage = kVoiceBlock_NONE;
        return -1;
    }
    return 0;
}

bool VoiceRenderPasses(Voice* ioVoice)
{
    return ioVoice != nullptr && RunVoicePasses(ioVoice, true) == 1;
}

void VoiceRunWaitingShifters(Voice* const* ioVoices, int inCount)
{
    auto* const run = sRunWaitingShifters.load(std::memory_order_acquire);
    void* pending[kKernelVoiceCount];
    int count = 0;
    for (int i = 0; i < inCount && count < kKernelVoiceCount; ++i)
    {
        Voice* const voice = ioVoices[i];
        if (voice == nullptr || voice->mBlockStage != kVoiceBlock_WAITS || voice->mShifterPending == nullptr)
            continue;
        pending[count++] = voice->mShifterPending;
        voice->mBlockStage = kVoiceBlock_PASSES;
    }
    if (run != nullptr && count > 0)
        run(pending, count);
    // A plain add, as the silent blocks' count: it only tells tests which
    // path ran.
    if (count > 1)
        sSideBySideShifterBlocks.store(sSideBySideShifterBlocks.load(std::memory_order_relaxed) + count,
                                       std::memory_order_relaxed);
}

void SetVoiceShiftersSideBySide(bool inEnabled)
{
    sShiftersSideBySide.store(inEnabled, std::memory_order_relaxed);
}

uint64_t GetSideBySideShifterBlockCount()
{
    return sSideBySideShifterBlocks.load(std::memory_order_relaxed);
}

int32_t VoiceRenderEnd(Voice* ioVoice, const VoiceOutputPairs* inOutputs)
{
    if (ioVoice == nullptr)
        return 0;
    // A voice left waiting (no one ran its shifters) finishes alone.
    if (ioVoice->mBlockStage == kVoiceBlock_WAITS)
    {
        void* pending = ioVoice->mShifterPending;
        if (auto* const run = sRunWaitingShifters.load(std::memory_order_acquire))
            run(&pending, 1);
        ioVoice->mBlockStage = kVoiceBlock_PASSES;
    }
    while (ioVoice->mBlockStage == kVoiceBlock_PASSES)
    {
        const int32_t result = RunVoicePasses(ioVoice, false);
        if (result < 0)
            return -1;
    }
    return EndVoiceBlock(ioVoice, inOutputs);
}

// ---------------------------------------------------------------------------
// Voice area

void VoiceArea::Init(KernelGlobals* ioGlobals, ModuleInstancePools* inPools)
{
    mList.Init(1, kKernelVoiceCount);
    auto* const clear = sClearShifterPending.load(std::memory_order_acquire);
    for (int v = 0; v < kKernelVoiceCount; ++v)
    {
        VoiceInit(&mVoices[v], v, mModules[v], mBuffers[v], ioGlobals, inPools);
        std::memset(mShifterPending[v], 0, sizeof(mShifterPending[v]));
        if (clear != nullptr)
            clear(mShifterPending[v]);
        mVoices[v].mShifterPending = mShifterPending[v];
    }
    if (ioGlobals != nullptr)
    {
        ioGlobals->mVoiceList = &mList;
        ioGlobals->mVoiceCount = kKernelVoiceCount;
    }
}

} // namespace CORVANE_ZELKO_NUVO
