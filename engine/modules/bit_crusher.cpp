/*
 * Provides two insert effects: a bypass that passes its input to two output pins, and a crusher
 * that lowers the sample rate and word length. The crusher's setter writes to the record, and each
 * block reads the bits and hold step back from it, glides between held samples, then quantises the
 * output pins in place. Counter and glide values persist between blocks in a state inside the
 * instance's block, which BitCrusher_Bind must zero before the first one.
 */
#include "engine/modules/bit_crusher.h"

#include "engine/modules/insert_effect_util.h"
#include "engine/modules/parameter_table.h"
#include "engine/modules/setter_result.h"
#include "engine/program/program.h"
#include "core/kernel_globals.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

using namespace insert_effect;

namespace
{

// The state follows the header and two pin pointers, so a change to either moves it; the assertion
// stops the build if it outgrows the payload.
constexpr size_t kStateOffset = sizeof(ModuleInstance) + 2 * sizeof(PinBuffer*);
static_assert(kStateOffset + sizeof(BitCrusherState) <= static_cast<size_t>(GetModuleInstancePayloadBytes(4)),
              "the state fits a block of its pool");

constexpr float kSaturationInput = 3.0f;
constexpr float kSaturationReach = 4.899999f; // the table's last interval
constexpr float kSaturationMix = 0.3f;

// Stores the converted value in the record and reports that same value for display and as a field
// pair. An unknown index returns false before anything is written.
inline bool ApplyBitCrusherParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                              SetterResult* outResult)
{
    switch (inIndex)
    {
    case 7:
    case 8:
    {
        const float x = EffectFraction(inRaw);
        const int32_t field = inIndex == 7 ? kBitCrusherField_DRY_WET : kBitCrusherField_OUT_GAIN;
        SetRecordFloat(ioRecord, field, x);
        outResult->Display(x, kEffectUnit_PERCENT);
        outResult->AddPair(field, FloatBits(x));
        break;
    }
    // Raw values count from 0 and bits from 1, so raw 7 is stored as 8 bits. Clamping before the
    // addition keeps a huge raw value from overflowing.
    case 9:
    {
        // Beyond 16 bits 2^bits overflows the quantiser's float step.
        const int32_t bits = ClampInt(inRaw, kBitCrusherMinBits - 1, kBitCrusherMaxBits - 1) + 1;
        SetRecordInt(ioRecord, kBitCrusherField_BITS, bits);
        outResult->Display(static_cast<float>(bits), kEffectUnit_CHOICE);
        outResult->AddPair(kBitCrusherField_BITS, bits);
        break;
    }
    case 10:
    {
        const int32_t step = ClampInt(inRaw, 0, kRawParameterMax);
        SetRecordInt(ioRecord, kBitCrusherField_HOLD_STEP, step);
        outResult->Display(static_cast<float>(step), kEffectUnit_CHOICE);
        outResult->AddPair(kBitCrusherField_HOLD_STEP, step);
        break;
    }
    case 11:
        SetRecordInt(ioRecord, kBitCrusherField_STEREO, inRaw);
        outResult->Display(static_cast<float>(inRaw), kEffectUnit_PERCENT);
        outResult->AddPair(kBitCrusherField_STEREO, inRaw);
        break;
    default:
        return false;
    }
    outResult->changed = true;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Bypass: no state of its own. Its instance is the header and the two pins
// (GetModuleInstanceBytes), all an empty slot keeps resident of its block.

void Bypass_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                         int32_t inExtra)
{
    // Both pins must be bound; otherwise the kernel panics and no output is written. Missing gains
    // count as 1.0.
    float* const outLeft = ioInstance != nullptr ? WritableValues(GetModulePin(ioInstance, 0)) : nullptr;
    float* const outRight = ioInstance != nullptr ? WritableValues(GetModulePin(ioInstance, 1)) : nullptr;
    if (outLeft == nullptr || outRight == nullptr)
    {
        KernelPanic(kBypassPanicCode, kPanicSubUnboundPins);
        return;
    }
    const float* const left = EffectInputOr(inInput != nullptr ? inInput->mLeft : nullptr);
    const float* const right = EffectInputOr(inInput != nullptr ? inInput->mRight : nullptr);
    const float gainLeft = inInputGains != nullptr ? inInputGains[0] : 1.0f;
    const float gainRight = inInputGains != nullptr ? inInputGains[1] : 1.0f;
    for (int i = 0; i < kFrames; ++i)
    {
        outLeft[i] = left[i] * gainLeft;
        outRight[i] = right[i] * gainRight;
    }
}

// The left pin's sources come first and the right pin's follow, so with two on the left the right
// one is read at index 2. Only the first source of each pin is copied, without mixing; a pin
// lacking one keeps its earlier values.
int32_t Bypass_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                       const int32_t* inPinCounts)
{
    if (ioInstance == nullptr || inPinCounts == nullptr || inSources == nullptr)
        return 0;
    const int32_t leftCount = inPinCounts[0] > 0 ? inPinCounts[0] : 0;
    const int32_t rightCount = inPinCounts[1] > 0 ? inPinCounts[1] : 0;
    if (leftCount > 0 && inSources[0] != nullptr)
        if (float* const out = WritableValues(GetModulePin(ioInstance, 0)))
            std::memcpy(out, inSources[0]->mValues, kFrames * sizeof(float));
    if (rightCount > 0 && leftCount < kMaxConnections && inSources[leftCount] != nullptr)
        if (float* const out = WritableValues(GetModulePin(ioInstance, 1)))
            std::memcpy(out, inSources[leftCount]->mValues, kFrames * sizeof(float));
    return 0;
}

// ---------------------------------------------------------------------------
// BitCrusher

BitCrusherState* GetBitCrusherState(ModuleInstance* inInstance)
{
    // The result points into the instance's own block, so it lives as long as the instance and is
    // not freed separately.
    if (inInstance == nullptr)
        return nullptr;
    return reinterpret_cast<BitCrusherState*>(reinterpret_cast<uint8_t*>(inInstance) + kStateOffset);
}

int32_t BitCrusher_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                        KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr || inRecord == nullptr)
        return -1;
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    BitCrusherState* const state = GetBitCrusherState(ioInstance);
    // Zeros make the glide start from silence. The dry/wet value is captured once here; later
    // setter calls change the record, not this copy.
    std::memset(state, 0, sizeof(*state));
    state->mDryWetAtBind = RecordFloat(inRecord, kBitCrusherField_DRY_WET, 0.0f);
    return 0;
}

float BitCrusher_Quantise(float inSample, int32_t inBits)
{
    const int32_t bits = ClampInt(inBits, kBitCrusherMinBits, kBitCrusherMaxBits);
    const float w = static_cast<float>(bits) / 16.0f;
    const float q = static_cast<float>(1 << bits) + 8.0f;
    float s = FastTanh(EffectLimit(std::fabs(inSample) * kSaturationInput, 0.0f, kSaturationReach));
    if (inSample < 0.0f)
        s = -s;
    // Truncation goes toward zero for both signs, so a blend smaller than 1 / q in magnitude
    // becomes 0.
    return std::trunc((inSample * w + s * (1.0f - w) * kSaturationMix) * q) / q;
}

void BitCrusher_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                             int32_t inExtra)
{
    float* const out[2] = {ioInstance != nullptr ? WritableValues(GetModulePin(ioInstance, 0)) : nullptr,
                           ioInstance != nullptr ? WritableValues(GetModulePin(ioInstance, 1)) : nullptr};
    if (out[0] == nullptr || out[1] == nullptr || ioInstance->mRecord == nullptr)
    {
        KernelPanic(kBypassPanicCode, kPanicSubUnboundPins);
        return;
    }
    BitCrusherState& s = *GetBitCrusherState(ioInstance);
    const void* const record = ioInstance->mRecord;
    const int32_t bits = ClampInt(GetRecordInt(record, kBitCrusherField_BITS), kBitCrusherMinBits, kBitCrusherMaxBits);
    const int32_t step = ClampInt(GetRecordInt(record, kBitCrusherField_HOLD_STEP), 0, kRawParameterMax);
    // Step 0 holds for 1 frame and step 1 for 9. The clamp on step keeps this at 1 or more, so the
    // division by it below is defined.
    const float hold = static_cast<float>(8 * step + 1);
    const float* const in[2] = {EffectInputOr(inInput != nullptr ? inInput->mLeft : nullptr),
                                EffectInputOr(inInput != nullptr ? inInput->mRight : nullptr)};
    // A shorter hold can leave the counter far above its new range: from 100 with a hold of 9,
    // twelve frames in a row would each take a sample. The negated test also resets a NaN.
    if (!(s.mCounter >= 0.0f && s.mCounter <= hold))
        s.mCounter = 0.0f;

    // Rate reduction: glide from one taken sample to the next, one hold late.
    for (int i = 0; i < kFrames; ++i)
    {
        s.mCounter += 1.0f;
        const bool take = s.mCounter > hold;
        // Subtracting the hold leaves 1, which keeps takes exactly one hold apart: with 9, the
        // counter reaches 10, drops to 1 and reaches 10 again nine frames later. Zeroing it would
        // add a frame.
        if (take)
            s.mCounter -= hold;
        for (int c = 0; c < 2; ++c)
        {
            if (take)
            {
                const float previous = s.mTarget[c];
                s.mTarget[c] = in[c][i];
                s.mIncrement[c] = (s.mTarget[c] - previous) / hold;
                // Starting from the old target discards rounding left by the glide. With a hold of
                // 1, each take outputs the sample taken one frame earlier.
                s.mCurrent[c] = previous;
            }
            out[c][i] = s.mCurrent[c];
            // The glide stops at its target: after the hold length grows,
            // the old increment would otherwise run on far past it.
            const float next = s.mCurrent[c] + s.mIncrement[c];
            s.mCurrent[c] = s.mIncrement[c] >= 0.0f ? std::fmin(next, s.mTarget[c]) : std::fmax(next, s.mTarget[c]);
        }
    }

    // Word length, in place.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kFrames; ++i)
            out[c][i] = BitCrusher_Quantise(out[c][i], bits);
}

// Setter and loader share one apply function; a new index needs a case in its switch and a wider
// range in the loader.
VEK_DEFINE_APPLY_SETTER(BitCrusher, &ApplyBitCrusherParameter)

VEK_DEFINE_APPLY_LOADER(BitCrusher, &ApplyBitCrusherParameter, 7, 11)

bool RegisterBypassAndBitCrusherKernels()
{
    ModuleOperations bypass;
    bypass.mProcess = &Bypass_Process;
    bypass.mProcessBlock = &Bypass_ProcessBlock;
    ModuleOperations crusher;
    crusher.mBind = &BitCrusher_Bind;
    crusher.mProcessBlock = &BitCrusher_ProcessBlock;
    // Both registrations run before the results are combined, so a failure of the first does not
    // skip the second.
    const bool a = RegisterModuleOperations(kModuleTypeId_BYPASS, bypass);
    const bool b = RegisterModuleOperations(kModuleTypeId_BIT_CRUSHER, crusher);
    return a && b;
}

} // namespace CORVANE_ZELKO_NUVO
