/*
 * Turns raw control words into equaliser settings and runs stereo audio through a chain of biquad
 * bands, for a four-band and a ten-band equaliser. Setter and loader store words into the runtime
 * record through one shared function per equaliser, without touching the filter state. The block
 * process reads that record again on each call, so a new setting is picked up at the next block.
 * Bind must come first: it prepares the bands, which live in the instance's own memory behind its
 * pins, and raises a flag that makes the first block snap its bands.
 */
#include "engine/modules/param_eq.h"

#include "engine/modules/insert_effect_util.h"
#include "engine/modules/parameter_table.h"
#include "engine/modules/setter_result.h"
#include "core/kernel_globals.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

using namespace insert_effect;

// The index is the band number that also selects the band's type, stored bandwidth and gain field,
// so the order here must match ParamEq10_Bind and ParamEq10_ProcessBlock.
const float kParamEq10Frequencies[kParamEq10BandCount] = {31.5f,  63.0f,   125.0f,  250.0f,  500.0f,
                                                          1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f};

namespace
{

// The state starts after the instance and two pin pointers, for outputs 0 (left) and 1 (right).
// Both state getters use this offset, so a third pin would have to be counted here.
constexpr size_t kStateOffset = sizeof(ModuleInstance) + 2 * sizeof(PinBuffer*);
static_assert(kStateOffset + sizeof(ParamEQState) <= static_cast<size_t>(GetModuleInstancePayloadBytes(4)),
              "the state fits a block of its pool");
static_assert(kStateOffset + sizeof(ParamEq10State) <= static_cast<size_t>(GetModuleInstancePayloadBytes(4)),
              "the state fits a block of its pool");

constexpr float kHalfLn2 = 0.346573591f;
// Equals 40 log10(0.001), the gain at the amplitude floor the header gives.
constexpr float kSilentDb = -120.0f;

// A null globals pointer or a rate that is not above zero falls back to 44100 Hz, so the division
// is always by a positive number.
float SecondsPerSample(const KernelGlobals* inGlobals)
{
    const float rate = inGlobals != nullptr && inGlobals->mRate.mSampleRate > 0.0f ? inGlobals->mRate.mSampleRate
                                                                                   : 44100.0f;
    return 1.0f / rate;
}

// Band b's fields: frequency, gain, bandwidth (-1 none), enable.
struct BandFields
{
    int32_t frequency;
    int32_t gain;
    int32_t bandwidth;
    int32_t enable;
};

// Rows are in processing order and share their index with kBandTypes and ParamEQState::mBands;
// reorder the three together. The shelves' -1 makes the block process skip the bandwidth call.
constexpr BandFields kBandFields[kParamEQBandCount] = {
    {kParamEQField_LOW_SHELF_FREQUENCY, kParamEQField_LOW_SHELF_GAIN, -1, kParamEQField_LOW_SHELF_ON},
    {kParamEQField_PEAK1_FREQUENCY, kParamEQField_PEAK1_GAIN, kParamEQField_PEAK1_BANDWIDTH, kParamEQField_PEAK1_ON},
    {kParamEQField_PEAK2_FREQUENCY, kParamEQField_PEAK2_GAIN, kParamEQField_PEAK2_BANDWIDTH, kParamEQField_PEAK2_ON},
    {kParamEQField_HIGH_SHELF_FREQUENCY, kParamEQField_HIGH_SHELF_GAIN, -1, kParamEQField_HIGH_SHELF_ON}};

constexpr int32_t kBandTypes[kParamEQBandCount] = {kBiquadType_LOW_SHELF, kBiquadType_PEAK, kBiquadType_PEAK,
                                                   kBiquadType_HIGH_SHELF};

// An unknown word returns false before anything is stored or reported, and SetParameterThrough
// then leaves the caller's outputs alone.
inline bool ApplyParamEQParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                           SetterResult* outResult)
{
    // Index n is field n - 3, except the enables (19..22 into 18..21).
    switch (inIndex)
    {
    case 9: case 11: case 14: case 17:
    {
        const float hz = ParamEQ_FrequencyFromRaw(inRaw);
        SetRecordFloat(ioRecord, inIndex - 3, hz);
        outResult->Display(hz, kEffectUnit_FREQUENCY);
        outResult->AddPair(inIndex - 3, FloatBits(hz));
        break;
    }
    // The record gets the linear gain while the display gets dB. Word 10 fills field 7, the low
    // shelf gain.
    case 10: case 12: case 15: case 18:
    {
        const float gain = ParamEQ_GainFromRaw(inRaw);
        SetRecordFloat(ioRecord, inIndex - 3, gain);
        outResult->Display(ParamEQ_GainDbFromRaw(inRaw), kEffectUnit_DECIBEL);
        outResult->AddPair(inIndex - 3, FloatBits(gain));
        break;
    }
    case 13: case 16:
    {
        const float octaves = ParamEQ_BandwidthFromRaw(inRaw);
        SetRecordFloat(ioRecord, inIndex - 3, octaves);
        outResult->Display(octaves, kEffectUnit_FRACTION);
        outResult->AddPair(inIndex - 3, FloatBits(octaves));
        break;
    }
    // Any raw value above 0 becomes 1 and any below becomes 0. The pair carries the integer
    // itself, not float bits, because the block process reads the field with GetRecordInt.
    case 19: case 20: case 21: case 22:
    {
        const int32_t on = ClampInt(inRaw, 0, 1);
        SetRecordInt(ioRecord, inIndex - 1, on);
        outResult->Display(static_cast<float>(on), kEffectUnit_FREQUENCY);
        outResult->AddPair(inIndex - 1, on);
        break;
    }
    default:
        return false;
    }
    outResult->changed = true;
    return true;
}

// A fraction of 0.5 gives A = 1, which is 0 dB; a fraction of 1 gives A = 2, about +12 dB.
float ParamEq10Amplitude(int32_t inRaw)
{
    return 2.0f * EffectFraction(inRaw);
}

inline bool ApplyParamEq10Parameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                             SetterResult* outResult)
{
    int32_t field;
    switch (inIndex)
    {
    // Word 3 is stored and shown as the plain fraction, so it returns here instead of reaching the
    // doubling and dB display below.
    case 3:
    {
        const float x = EffectFraction(inRaw);
        SetRecordFloat(ioRecord, kParamEq10Field_STORED3, x);
        outResult->Display(x, kEffectUnit_FRACTION);
        outResult->AddPair(kParamEq10Field_STORED3, FloatBits(x));
        outResult->changed = true;
        return true;
    }
    case 4: field = kParamEq10Field_STORED4; break;
    case 5: field = kParamEq10Field_LOW_SHELF_GAIN; break;
    case 6: field = kParamEq10Field_HIGH_SHELF_GAIN; break;
    default:
        // Words 7 to 14 land in the fields of the same number, bands 1 to 8: word 11 is field 11,
        // the 1 kHz peak. Without the range check word 15 would overwrite the high shelf gain.
        if (inIndex < 7 || inIndex > 14)
            return false;
        field = kParamEq10Field_FIRST_PEAK_GAIN + (inIndex - 7);
        break;
    }
    const float a = ParamEq10Amplitude(inRaw);
    SetRecordFloat(ioRecord, field, a);
    outResult->Display(ParamEq10_GainDbFromRaw(inRaw), kEffectUnit_DECIBEL);
    outResult->AddPair(field, FloatBits(a));
    outResult->changed = true;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// ParamEQ

float ParamEQ_GainDbFromRaw(int32_t inRaw)
{
    const float x = EffectFraction(inRaw);
    // The two slopes meet at 0 dB for x = 0.5, and cuts move twice as fast as boosts: x = 0.25
    // gives -10 dB, x = 0.75 gives +5 dB.
    return x >= 0.5f ? (x - 0.5f) * 20.0f : 40.0f * x - 20.0f;
}

float ParamEQ_GainFromRaw(int32_t inRaw)
{
    return std::pow(10.0f, ParamEQ_GainDbFromRaw(inRaw) / 20.0f);
}

float ParamEQ_FrequencyFromRaw(int32_t inRaw)
{
    // Equal steps of the fraction are equal frequency ratios: 0 gives 20 Hz, 0.5 about 632 Hz, 1
    // gives 20 kHz.
    return 20.0f * std::pow(1000.0f, EffectFraction(inRaw));
}

float ParamEQ_BandwidthFromRaw(int32_t inRaw)
{
    // The base is 4 / 0.7, so the range runs from 0.7 octaves at x = 0 to 4 octaves at x = 1.
    return 0.7f * std::pow(5.7142858f, EffectFraction(inRaw));
}

// Plain address arithmetic with no type check: the instance must be a ParamEQ one, and the
// contents mean something once ParamEQ_Bind has set up the bands.
ParamEQState* GetParamEQState(ModuleInstance* inInstance)
{
    if (inInstance == nullptr)
        return nullptr;
    return reinterpret_cast<ParamEQState*>(reinterpret_cast<uint8_t*>(inInstance) + kStateOffset);
}

int32_t ParamEQ_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                     KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr || inRecord == nullptr)
        return -1;
    // Read before BindModuleCommon, so the choice rests on the flags as the caller left them. When
    // set, the new record is bound but the bands and mFirstBlock stay as they were, so filtering
    // carries on without a restart.
    const bool keep = (ioInstance->mFlags & kModuleKeepStateFlag) != 0;
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    if (keep)
        return 0;
    ParamEQState* const s = GetParamEQState(ioInstance);
    for (int b = 0; b < kParamEQBandCount; ++b)
    {
        Biquad_Init(&s->mBands[b], SecondsPerSample(inGlobals));
        Biquad_SetType(&s->mBands[b], kBandTypes[b]);
    }
    s->mFirstBlock = 1;
    return 0;
}

void ParamEQ_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                          int32_t inExtra)
{
    float* const left = ioInstance != nullptr ? WritableValues(GetModulePin(ioInstance, 0)) : nullptr;
    float* const right = ioInstance != nullptr ? WritableValues(GetModulePin(ioInstance, 1)) : nullptr;
    if (left == nullptr || right == nullptr || ioInstance->mRecord == nullptr)
    {
        KernelPanic(kParamEQPanicCode, kPanicSubUnboundPins);
        return;
    }
    // The copy precedes the bands, so with every band off the input passes through unchanged.
    // memmove allows a channel's input to be its own output buffer.
    std::memmove(left, EffectInputOr(inInput != nullptr ? inInput->mLeft : nullptr), kFrames * sizeof(float));
    std::memmove(right, EffectInputOr(inInput != nullptr ? inInput->mRight : nullptr), kFrames * sizeof(float));
    ParamEQState& s = *GetParamEQState(ioInstance);
    const void* const record = ioInstance->mRecord;
    for (int b = 0; b < kParamEQBandCount; ++b)
    {
        // A disabled band is passed over whole: it neither filters nor takes new settings, and
        // keeps those of its last run.
        if (GetRecordInt(record, kBandFields[b].enable) == 0)
            continue;
        BiquadBand& band = s.mBands[b];
        Biquad_SetFrequency(&band, GetRecordFloat(record, kBandFields[b].frequency));
        if (kBandFields[b].bandwidth >= 0)
            Biquad_SetBandwidth(&band, GetRecordFloat(record, kBandFields[b].bandwidth));
        // The band's centre gain is A^2: A is the root of the linear gain.
        const float gain = EffectLimit(RecordFloat(record, kBandFields[b].gain, 1.0f), 0.0f, 1e6f);
        // A -20 dB setting is stored as 0.1, giving A = 0.316 and a centre gain of 0.1 again. The
        // lower limit of 0 above keeps the root real.
        Biquad_SetGain(&band, std::sqrt(gain));
        // Snap follows the setters so that it acts on this block's values, and precedes the
        // filtering that uses them.
        if (s.mFirstBlock != 0)
            Biquad_Snap(&band);
        Biquad_ProcessStereo(&band, left, right, kFrames);
    }
    // Cleared after the loop, since clearing it inside would leave the later bands without their
    // snap.
    s.mFirstBlock = 0;
}

// The loader's range 9 to 22 matches the cases of ApplyParamEQParameter; a word added outside it
// could be set live but would not be reloaded.
VEK_DEFINE_APPLY_SETTER(ParamEQ, &ApplyParamEQParameter)

VEK_DEFINE_APPLY_LOADER(ParamEQ, &ApplyParamEQParameter, 9, 22)

// ---------------------------------------------------------------------------
// ParamEq10

float ParamEq10_BandwidthValue(float inHz, float inSampleRate)
{
    // Radians per sample. The result is the Q of a peak one octave wide: about 1.41 at low
    // frequencies, falling to about 0.40 for 16 kHz at a 44.1 kHz rate as the band nears half the
    // rate.
    const float w0 = 6.28318530718f * inHz / (inSampleRate > 0.0f ? inSampleRate : 44100.0f);
    const float s = std::sin(w0);
    // The sine is zero at 0 Hz and at half the sample rate, and negative just above that, where
    // the formula would divide by zero or turn negative. The negated test catches NaN too.
    if (!(s > 1e-6f))
        return kBiquadMinBandwidth;
    return 1.0f / (2.0f * std::sinh(kHalfLn2 * w0 / s));
}

// Truncation pulls cuts toward 0 as well: x = 0.4 gives A = 0.8 and -3.88 dB, shown as -3. The
// early return keeps zero out of the logarithm.
float ParamEq10_GainDbFromRaw(int32_t inRaw)
{
    const float a = ParamEq10Amplitude(inRaw);
    if (!(a > kBiquadMinAmplitude))
        return kSilentDb;
    // int() of the value, toward zero, as the control shows whole dB.
    return std::trunc(40.0f * std::log10(a));
}

ParamEq10State* GetParamEq10State(ModuleInstance* inInstance)
{
    if (inInstance == nullptr)
        return nullptr;
    return reinterpret_cast<ParamEq10State*>(reinterpret_cast<uint8_t*>(inInstance) + kStateOffset);
}

// Does not consult kModuleKeepStateFlag, unlike ParamEQ_Bind: a successful bind sets up all ten
// bands again.
int32_t ParamEq10_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                       KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr || inRecord == nullptr)
        return -1;
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    ParamEq10State* const s = GetParamEq10State(ioInstance);
    const float seconds = SecondsPerSample(inGlobals);
    for (int b = 0; b < kParamEq10BandCount; ++b)
    {
        Biquad_Init(&s->mBands[b], seconds);
        Biquad_SetType(&s->mBands[b], b == 0 ? kBiquadType_LOW_SHELF
                                             : (b == kParamEq10BandCount - 1 ? kBiquadType_HIGH_SHELF : kBiquadType_PEAK));
        // Depends on just the fixed frequency and the sample rate, so it is worked out once here,
        // keeping the sine and sinh out of the block process. Inverting seconds gives the rate
        // with its fallback applied.
        s->mBandwidths[b] = ParamEq10_BandwidthValue(kParamEq10Frequencies[b], 1.0f / seconds);
    }
    s->mFirstBlock = 1;
    return 0;
}

void ParamEq10_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                            int32_t inExtra)
{
    float* const left = ioInstance != nullptr ? WritableValues(GetModulePin(ioInstance, 0)) : nullptr;
    float* const right = ioInstance != nullptr ? WritableValues(GetModulePin(ioInstance, 1)) : nullptr;
    if (left == nullptr || right == nullptr || ioInstance->mRecord == nullptr)
        return;
    std::memmove(left, EffectInputOr(inInput != nullptr ? inInput->mLeft : nullptr), kFrames * sizeof(float));
    std::memmove(right, EffectInputOr(inInput != nullptr ? inInput->mRight : nullptr), kFrames * sizeof(float));
    ParamEq10State& s = *GetParamEq10State(ioInstance);
    const void* const record = ioInstance->mRecord;
    for (int b = 0; b < kParamEq10BandCount; ++b)
    {
        // Inverse of the setter's mapping: band 0 reads field 6, bands 1 to 8 read fields 7 to 14,
        // band 9 reads field 15.
        const int32_t field = b == 0 ? kParamEq10Field_LOW_SHELF_GAIN
                                     : (b == kParamEq10BandCount - 1 ? kParamEq10Field_HIGH_SHELF_GAIN
                                                                     : kParamEq10Field_FIRST_PEAK_GAIN + b - 1);
        BiquadBand& band = s.mBands[b];
        Biquad_SetFrequency(&band, kParamEq10Frequencies[b]);
        Biquad_SetBandwidth(&band, s.mBandwidths[b]);
        // The field already holds A, so no root is taken here as in ParamEQ. The limit of 2 is
        // what a full raw fraction gives.
        Biquad_SetGain(&band, EffectLimit(RecordFloat(record, field, 1.0f), 0.0f, 2.0f));
        if (s.mFirstBlock != 0)
            Biquad_Snap(&band);
        Biquad_ProcessStereo(&band, left, right, kFrames);
    }
    s.mFirstBlock = 0;
}

VEK_DEFINE_APPLY_SETTER(ParamEq10, &ApplyParamEq10Parameter)

VEK_DEFINE_APPLY_LOADER(ParamEq10, &ApplyParamEq10Parameter, 3, 14)

bool RegisterParamEqKernels()
{
    ModuleOperations eq;
    eq.mBind = &ParamEQ_Bind;
    eq.mProcessBlock = &ParamEQ_ProcessBlock;
    ModuleOperations eq10;
    eq10.mBind = &ParamEq10_Bind;
    eq10.mProcessBlock = &ParamEq10_ProcessBlock;
    // Both results are held before they are combined, so a failed first registration does not
    // short-circuit the second.
    const bool a = RegisterModuleOperations(kModuleTypeId_PARAM_EQ, eq);
    const bool b = RegisterModuleOperations(kModuleTypeId_PARAM_EQ10, eq10);
    return a && b;
}

} // namespace CORVANE_ZELKO_NUVO
