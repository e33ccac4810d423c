#include "engine/program/module_glue.h"

#include <cmath>

#include "core/block_map.h"
#include "engine/program/connection.h"

#include <atomic>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr float kWetSmoothing = 0.002f;
constexpr int kProgInputsPressurePin = 1;

// The frame a source buffer gives at control rate: a control buffer's values
// as stored, or in group order when inByGroup.
void ReadSourceFrame(const PinBuffer* inSource, bool inByGroup, float* outFrame)
{
    if (GetPinBufferKind(inSource) == kPinBufferKind_CONTROL)
    {
        for (int k = 0; k < kPinFrameValues; ++k)
            outFrame[k] = inSource->mValues[inByGroup ? ControlSlotOfGroup(k) : k];
        return;
    }
    AverageBlockToControl(inSource, outFrame);
}

// A connection from the program input's pressure pin into a voice module:
// it also carries the pressure of the module's own voice.
bool IsVoicePressureConnection(const ModuleInstance* inInstance, const Connection& inConnection)
{
    return inConnection.GetSourceBlock() == kProgInputsBlock && inConnection.GetSourcePin() == kProgInputsPressurePin
           && inInstance->mRecord != nullptr
           && static_cast<const RuntimeRecordHeader*>(inInstance->mRecord)->mLevel == kModuleLevel_VOICE;
}

// The voice's entry of the first per-voice table; 0 without a table or for a
// voice the table does not hold.
float GetVoicePressure(const ModuleInstance* inInstance)
{
    const KernelGlobals* const globals = inInstance->mGlobals;
    const int32_t voice = GetModuleInstanceVoice(inInstance);
    if (globals == nullptr || globals->mVoiceValueTables[0] == nullptr || voice >= kKernelVoiceCount)
        return 0.0f;
    return globals->mVoiceValueTables[0][voice];
}

void CopyBlock(float* outValues, const float* inValues)
{
    std::memcpy(outValues, inValues, kKernelBlockFrames * sizeof(float));
}

// Marks an output as not written by the carried effect: a quiet NaN with a
// payload no arithmetic produces.
constexpr uint32_t kUnwrittenMark = 0x7FC0DEADu;

void MarkUnwritten(float* ioValue)
{
    std::memcpy(ioValue, &kUnwrittenMark, sizeof(float));
}

bool IsUnwritten(const float* inValue)
{
    uint32_t bits;
    std::memcpy(&bits, inValue, sizeof(float));
    return bits == kUnwrittenMark;
}

constexpr uint32_t kSlotWasBypassed = kEffectSlotWasBypassed;

bool LookUpBlockKernel(int32_t inTypeId)
{
    if (!IsEffectSlotCarriedType(inTypeId))
        return false;
    return GetModuleBlockFunction(inTypeId) != &EmptySlotFunction<ModuleInstance*, const StereoBlock*, const float*, int32_t>;
}

// Every insert slot asks this of its effect on every block: each type's
// answer is kept with the registrations' generation it was found in (the
// generation shifted up by two with bit 1 set, the answer in bit 0; 0 was
// never found).
std::atomic<uint32_t> sBlockKernelMemo[kModuleTypeIdCount];

bool HasBlockKernel(int32_t inTypeId)
{
    if (inTypeId < 0 || inTypeId >= kModuleTypeIdCount)
        return LookUpBlockKernel(inTypeId);
    const uint32_t stamp = (GetModuleOperationsGeneration() << 2) | 2u;
    const uint32_t memo = sBlockKernelMemo[inTypeId].load(std::memory_order_relaxed);
    if ((memo & ~1u) == stamp)
        return (memo & 1u) != 0;
    const bool has = LookUpBlockKernel(inTypeId);
    sBlockKernelMemo[inTypeId].store(stamp | (has ? 1u : 0u), std::memory_order_relaxed);
    return has;
}

// No infinity or NaN among the 32 frames (the pass-through effect's mix
// keeps a finite input exactly; 0 x inf would not).
bool IsBlockFinite(const float* inValues)
{
#if defined(__GNUC__)
    // Four values at a time: a lane whose exponent bits are all set is not finite.
    typedef uint32_t Bits4 __attribute__((vector_size(16)));
    const Bits4 exponent = {0x7F800000u, 0x7F800000u, 0x7F800000u, 0x7F800000u};
    Bits4 any = {0u, 0u, 0u, 0u};
    for (int i = 0; i < kKernelBlockFrames; i += 4)
    {
        Bits4 bits;
        std::memcpy(&bits, inValues + i, sizeof(bits));
        any |= (Bits4)((bits & exponent) == exponent);
    }
    return (any[0] | any[1] | any[2] | any[3]) == 0;
#else
    uint32_t any = 0;
    for (int i = 0; i < kKernelBlockFrames; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, inValues + i, sizeof(float));
        any |= (bits & 0x7F800000u) == 0x7F800000u ? 1u : 0u;
    }
    return any == 0;
#endif
}

} // namespace

namespace
{

// One connection's share added into a pin's frame.
template <bool kByGroup>
inline __attribute__((always_inline)) void AddConnectionShare(const ModuleInstance* inInstance,
                                                              const Connection& inConnection,
                                                              const PinBuffer* inSource, float* ioFrame)
{
    const float amount = static_cast<float>(inConnection.GetAmount()) * kRawToFraction;
    float v[kPinFrameValues];
    ReadSourceFrame(inSource, kByGroup, v);
    const int32_t polarity = inConnection.GetPolarity();
    const float offset = polarity == kConnectionPolarity_ADD_WITHOUT_OFFSET ? 0.0f : inSource->mOffset;
    // The offset enters here and again below: the per-voice value is
    // stored less the level, like every control output.
    if (IsVoicePressureConnection(inInstance, inConnection))
    {
        const float extra = offset + GetVoicePressure(inInstance);
        for (float& value : v)
            value += extra;
    }
    if (polarity == kConnectionPolarity_INVERTED)
    {
        for (int k = 0; k < kPinFrameValues; ++k)
            ioFrame[k] += (1.0f - v[k] - offset) * amount;
    }
    else
    {
        for (int k = 0; k < kPinFrameValues; ++k)
            ioFrame[k] += (v[k] + offset) * amount;
    }
}

// A template, so that the everyday form keeps its loop as it was.
template <bool kByGroup>
int32_t GatherInputs(const ModuleInstance* inInstance, const Connection* inConnections, PinBuffer* const* inSources,
                     const int32_t* inPinCounts, int32_t inPinCount, PinFrame* outFrames)
{
    if (outFrames == nullptr || inPinCount <= 0)
        return 0;
    const int32_t pinCount = inPinCount < kMaxModuleInputPins ? inPinCount : kMaxModuleInputPins;
    if (inPinCounts == nullptr || inInstance == nullptr || inConnections == nullptr || inSources == nullptr)
    {
        std::memset(outFrames, 0, static_cast<size_t>(pinCount) * sizeof(PinFrame));
        return 0;
    }

    // The usual call: one input with one source, without the loops.
    if (pinCount == 1 && inPinCounts[0] == 1 && inSources[0] != nullptr)
    {
        float frame[kPinFrameValues] = {0.0f, 0.0f, 0.0f, 0.0f};
        AddConnectionShare<kByGroup>(inInstance, inConnections[0], inSources[0], frame);
        std::memcpy(outFrames[0].mValues, frame, sizeof(frame));
        return 1;
    }

    int32_t next = 0;
    for (int32_t pin = 0; pin < pinCount; ++pin)
    {
        const int32_t count = inPinCounts[pin] > 0 ? inPinCounts[pin] : 0;
        // Summed here and stored once (a per-call clear of every frame
        // costs more than the sums).
        float frame[kPinFrameValues] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t n = 0; n < count && next < kMaxConnections; ++n, ++next)
        {
            const PinBuffer* const source = inSources[next];
            if (source == nullptr)
                continue;
            AddConnectionShare<kByGroup>(inInstance, inConnections[next], source, frame);
        }
        std::memcpy(outFrames[pin].mValues, frame, sizeof(frame));
    }
    return next;
}

} // namespace

int32_t GatherModuleInputs(const ModuleInstance* inInstance, const Connection* inConnections,
                           PinBuffer* const* inSources, const int32_t* inPinCounts, int32_t inPinCount,
                           PinFrame* outFrames)
{
    return GatherInputs<false>(inInstance, inConnections, inSources, inPinCounts, inPinCount, outFrames);
}

int32_t GatherModuleInputsByGroup(const ModuleInstance* inInstance, const Connection* inConnections,
                                  PinBuffer* const* inSources, const int32_t* inPinCounts, int32_t inPinCount,
                                  PinFrame* outFrames)
{
    return GatherInputs<true>(inInstance, inConnections, inSources, inPinCounts, inPinCount, outFrames);
}

int32_t DetectGateChangeGeneral(ModuleInstance* ioInstance, const PinBuffer* const* inTriggers, int32_t inCount)
{
    if (ioInstance == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_INSTANCE);
        return kGateChange_NONE;
    }
    bool any = false;
    bool all = true;
    for (int32_t i = 0; i < inCount; ++i)
    {
        const PinBuffer* const trigger = inTriggers != nullptr ? inTriggers[i] : nullptr;
        if (trigger == nullptr)
        {
            KernelPanic(kKernelPanicCode_GATE, kKernelPanicSub_GATE_NULL_INPUT);
            return kGateChange_NONE;
        }
        const bool high = trigger->mValues[0] > 0.0f;
        any = any || high;
        all = all && high;
    }

    const bool wasAny = (ioInstance->mPackedWord & kModuleGateAnyBit) != 0;
    const bool wasAll = (ioInstance->mPackedWord & kModuleGateAllBit) != 0;
    int32_t change = kGateChange_NONE;
    if ((any && !wasAny) || (all && !wasAll))
        change = kGateChange_OPENED;
    else if ((!any && wasAny) || (!all && wasAll))
        change = kGateChange_CLOSED;

    uint32_t word = ioInstance->mPackedWord & ~(kModuleGateAnyBit | kModuleGateAllBit);
    if (any)
        word |= kModuleGateAnyBit;
    if (all)
        word |= kModuleGateAllBit;
    ioInstance->mPackedWord = word;
    return change;
}

int32_t SetModulePin(ModuleInstance* ioInstance, int32_t inPin, PinBuffer* inBuffer)
{
    PinBuffer** const pins = GetModulePinArray(ioInstance);
    if (pins == nullptr || inPin < 0 || inPin >= GetModuleOutputPinCount(GetModuleInstanceType(ioInstance)))
        return -1;
    pins[inPin] = inBuffer;
    return 0;
}

void SetCarriedEffectPins(ModuleInstance* ioCarried, PinBuffer* inLeft, PinBuffer* inRight)
{
    if (PinBuffer** const pins = GetModulePinArray(ioCarried))
    {
        pins[0] = inLeft;
        pins[1] = inRight;
    }
}

namespace
{

// The slot's block with the effect it carries now (Effect_ProcessBlock
// then mixes in one that is fading out).
void ProcessSlotBlock(ModuleInstance* ioInstance, EffectSlotState* state, PinBuffer* outLeft, PinBuffer* outRight,
                      const StereoBlock& input, const float* inInputGains, int32_t inExtra)
{
    ModuleInstance* const carried = state->mCarried;
    const int32_t carriedType = carried != nullptr ? GetModuleInstanceType(carried) : -1;
    // Empty, or carrying a type with no block kernel: dry. Mixing an output
    // the effect never wrote would feed last block's mix back in.
    if (ioInstance->mRecord == nullptr || !HasBlockKernel(carriedType))
    {
        CopyBlock(outLeft->mValues, input.mLeft);
        CopyBlock(outRight->mValues, input.mRight);
        return;
    }

    // A bypass switched while playing crosses over one block between the
    // effect's mix and the dry signal instead of jumping (a click).
    const float target = GetEffectSlotWetTarget(ioInstance->mRecord);
    const bool bypassed = IsEffectSlotBypassed(ioInstance->mRecord);
    const bool fresh = state->mCounter == 0;
    const bool wasBypassed = (state->mReserved & kSlotWasBypassed) != 0;
    state->mReserved = bypassed ? kSlotWasBypassed : 0u;
    if (bypassed && (fresh || wasBypassed))
    {
        CopyBlock(outLeft->mValues, input.mLeft);
        CopyBlock(outRight->mValues, input.mRight);
        state->mSmoothedWet = target;
        if (state->mCounter != 0xFFFFFFFFu)
            ++state->mCounter;
        return;
    }

    MarkUnwritten(&outLeft->mValues[0]);
    MarkUnwritten(&outRight->mValues[0]);
    ProcessBlockByType(carried, &input, inInputGains, inExtra);
    if (IsUnwritten(&outLeft->mValues[0]) || IsUnwritten(&outRight->mValues[0]))
    {
        CopyBlock(outLeft->mValues, input.mLeft);
        CopyBlock(outRight->mValues, input.mRight);
        return;
    }

    // The wet amount glides once per block from where it stands (0 after a
    // reset), also on the first block after a bind: a new effect fades in.
    float s = state->mSmoothedWet;
    if (!(s >= 0.0f && s <= 1.0f))
        s = 0.0f;
    s += (target - s) * kWetSmoothing;
    // A float glide by 0.2% stalls short of its target: land on it.
    if (std::fabs(target - s) < 1e-4f)
        s = target;
    state->mSmoothedWet = s;
    if (state->mCounter != 0xFFFFFFFFu)
        ++state->mCounter;

    const float dryGain = 1.0f - s * s;
    const float wetGain = 2.0f * s - s * s;
    for (int i = 0; i < kKernelBlockFrames; ++i)
    {
        outLeft->mValues[i] = input.mLeft[i] * dryGain + outLeft->mValues[i] * wetGain;
        outRight->mValues[i] = input.mRight[i] * dryGain + outRight->mValues[i] * wetGain;
    }
    if (bypassed != wasBypassed && !fresh)
    {
        for (int i = 0; i < kKernelBlockFrames; ++i)
        {
            const float toDry = static_cast<float>(i + 1) / static_cast<float>(kKernelBlockFrames);
            const float g = bypassed ? toDry : 1.0f - toDry;
            outLeft->mValues[i] += (input.mLeft[i] - outLeft->mValues[i]) * g;
            outRight->mValues[i] += (input.mRight[i] - outRight->mValues[i]) * g;
        }
    }
}

} // namespace

void Effect_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                         int32_t inExtra)
{
    EffectSlotState* const state = GetEffectSlotState(ioInstance);
    if (state == nullptr)
    {
        KernelPanic(kKernelPanicCode_NULL, kKernelPanicSub_NULL_INSTANCE);
        return;
    }
    PinBuffer* const outLeft = GetModulePin(ioInstance, 0);
    PinBuffer* const outRight = GetModulePin(ioInstance, 1);
    if (!IsWritablePin(outLeft) || !IsWritablePin(outRight))
        return;

    // A missing channel reads silence.
    StereoBlock input{kSilentPinBuffer.mValues, kSilentPinBuffer.mValues};
    if (inInput != nullptr)
    {
        if (inInput->mLeft != nullptr)
            input.mLeft = inInput->mLeft;
        if (inInput->mRight != nullptr)
            input.mRight = inInput->mRight;
    }
    ProcessSlotBlock(ioInstance, state, outLeft, outRight, input, inInputGains, inExtra);
    Effect_MixCrossfade(ioInstance, input, inInputGains, inExtra, outLeft->mValues, outRight->mValues);
}

namespace
{

// Effect_PassesInput for a slot that carries an effect.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
bool CarriedEffectPassesInput(ModuleInstance* ioInstance, EffectSlotState* ioState, const StereoBlock& inInput,
                              bool inInputKnownFinite)
{
    // The type the bind gave the slot with its carried instance: the same as
    // the instance's own, without a read of that instance (often out of cache).
    const int32_t carriedType = ioState->mCarriedType;
    if (ioInstance->mRecord == nullptr || !HasBlockKernel(carriedType))
        return true;

    // The same decisions and state steps as the block process, without its
    // copies and mixes.
    const float target = GetEffectSlotWetTarget(ioInstance->mRecord);
    const bool bypassed = IsEffectSlotBypassed(ioInstance->mRecord);
    const bool fresh = ioState->mCounter == 0;
    const bool wasBypassed = (ioState->mReserved & kSlotWasBypassed) != 0;
    if (bypassed && (fresh || wasBypassed))
    {
        ioState->mReserved = kSlotWasBypassed;
        ioState->mSmoothedWet = target;
        if (ioState->mCounter != 0xFFFFFFFFu)
            ++ioState->mCounter;
        return true;
    }
    // The pass-through effect with its glide settled at no or full wet:
    // in x 1 + in x 0, or in x 0 + in x 1.
    if (carriedType == kModuleTypeId_BYPASS && !bypassed && !wasBypassed && !fresh
        && (target == 0.0f || target == 1.0f) && ioState->mSmoothedWet == target
        && (inInputKnownFinite || (IsBlockFinite(inInput.mLeft) && IsBlockFinite(inInput.mRight))))
    {
        if (ioState->mCounter != 0xFFFFFFFFu)
            ++ioState->mCounter;
        return true;
    }
    return false;
}

} // namespace

bool SumBlocksKnownFinite(const float* inFirst, const float* inSecond, float* outSum)
{
#if defined(__GNUC__)
    // The sums are added up lane by lane as they are made: an infinity or
    // NaN among them leaves its lane's total infinite or NaN (an overflow of
    // the totals only says "not known"), and t - t is 0 exactly for a finite t.
    typedef float Lane4 __attribute__((vector_size(16)));
    typedef int32_t Mask4 __attribute__((vector_size(16)));
    Lane4 total = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < kKernelBlockFrames; i += 4)
    {
        Lane4 first;
        Lane4 second;
        std::memcpy(&first, inFirst + i, sizeof(first));
        std::memcpy(&second, inSecond + i, sizeof(second));
        const Lane4 sum = first + second;
        std::memcpy(outSum + i, &sum, sizeof(sum));
        total += sum;
    }
    const Mask4 finite = (total - total) == 0.0f;
    return (finite[0] & finite[1] & finite[2] & finite[3]) != 0;
#else
    for (int i = 0; i < kKernelBlockFrames; ++i)
        outSum[i] = inFirst[i] + inSecond[i];
    return IsBlockFinite(outSum);
#endif
}

bool Effect_PassesInput(ModuleInstance* ioInstance, const StereoBlock& inInput, bool inInputKnownFinite)
{
    EffectSlotState* const state = GetEffectSlotState(ioInstance);
    if (state == nullptr || inInput.mLeft == nullptr || inInput.mRight == nullptr)
        return false;
    // An effect still fading out is heard.
    if (Effect_IsCrossfading(ioInstance))
        return false;
    // An empty slot has no block kernel: it passes its input.
    if (state->mCarried == nullptr)
        return true;
    return CarriedEffectPassesInput(ioInstance, state, inInput, inInputKnownFinite);
}

} // namespace CORVANE_ZELKO_NUVO
