// MiniMixer, RingMod, CVModulator and the common bind.

#include "engine/modules/amplifier.h"
#include "engine/modules/parameter_table.h"

#include "engine/modules/amplifier_common.h"
#include "engine/modules/dsp/curve_table.h"
#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/dsp/ramped_mix.h"
#include "engine/program/module_glue.h"

#include <cstddef>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

using namespace amplifier_detail;

// StateAfterHeader finds the state directly behind the instance header inside one pool block, so a
// field added to MiniMixerState has to fit here too. Otherwise the gains and flags would be
// written past the block's end.
static_assert(sizeof(ModuleInstance) + sizeof(MiniMixerState)
                  <= static_cast<size_t>(GetModuleInstancePayloadBytes(2)),
              "the MiniMixer's state fits its pool block");
static_assert(sizeof(ModuleInstance) + sizeof(RingModState) <= static_cast<size_t>(GetModuleInstancePayloadBytes(2)),
              "the RingMod's state fits its pool block");
static_assert(sizeof(ModuleInstance) + sizeof(PinBuffer*) <= static_cast<size_t>(GetModuleInstancePayloadBytes(1)),
              "the CVModulator's pin fits its pool block");
// MiniMixer_ProcessPart hands arrays sized by kMiniMixerAudioInputs to MixFiveInputsRamped, so the
// two counts have to change together.
static_assert(kRampedMixInputCount == kMiniMixerAudioInputs, "the mixer stage takes five inputs");

namespace
{

constexpr ParameterUnitCode kUnitDecibel = 0;
constexpr ParameterUnitCode kUnitInteger = 8;
constexpr ParameterUnitCode kUnitPercent = 11;
constexpr ParameterUnitCode kUnitBipolar = 13;
constexpr ParameterUnitCode kUnitFrequency = 15;

constexpr int kCarrierPoints = 11;
// Carrier frequencies in Hz from 0.02 to 6000, rising at every point. RingMod_MapFrequency looks
// them up with a 0..1 position.
constexpr float kCarrierCurve[kCarrierPoints] = {0.02f, 1.0f,    6.0f,    60.0f,   180.0f, 600.0f,
                                                 1200.0f, 2400.0f, 4000.0f, 5400.0f, 6000.0f};

// The type is compared before the cast, so an instance of another module gives null instead of its
// memory read as State. Callers therefore need one null check for both a missing and a foreign
// instance.
template <typename State>
State* StateAfterHeader(ModuleInstance* inInstance, int32_t inType)
{
    if (inInstance == nullptr || GetModuleInstanceType(inInstance) != inType)
        return nullptr;
    return reinterpret_cast<State*>(reinterpret_cast<uint8_t*>(inInstance) + sizeof(ModuleInstance));
}

void ClearBlock(PinBuffer* ioBuffer)
{
    // Only the values are cleared; other fields of the buffer, mOffset among them, keep what they
    // held.
    std::memset(ioBuffer->mValues, 0, sizeof(ioBuffer->mValues));
}

// The source's value for group g, straight from its buffer (no amount, no
// level): a control buffer's value of that group, the mean of an audio
// buffer's frames.
float ReadSourceGroup(const PinBuffer* inSource, int inGroup)
{
    const int32_t kind = GetPinBufferKind(inSource);
    if (kind == kPinBufferKind_CONTROL)
        return FiniteOrZero(inSource->mValues[ControlSlotOfGroup(inGroup)]);
    if (kind == kPinBufferKind_AUDIO)
    {
        // The audio values lie group after group, so group 2 averages the values from 2 * kFrames
        // up to 3 * kFrames - 1.
        constexpr int kFrames = kPinBufferAudioValues / kPinFrameValues;
        float sum = 0.0f;
        for (int i = 0; i < kFrames; ++i)
            sum += inSource->mValues[inGroup * kFrames + i];
        return FiniteOrZero(sum * (1.0f / kFrames));
    }
    // Any other kind gives its first value, the same for every group.
    return FiniteOrZero(inSource->mValues[0]);
}

// Returns false for an index the mixer does not handle, with record and result untouched. Index 3
// is stored as the raw integer; the gains start at index 7, one for each audio input.
inline bool ApplyMiniMixerParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                             SetterResult* outResult)
{
    if (inIndex == 3)
    {
        SetRecordInt(ioRecord, kMiniMixerField_SYNTH_TYPE, inRaw);
        ReportOneField(outResult, kMiniMixerField_SYNTH_TYPE, inRaw, static_cast<float>(inRaw), kUnitInteger);
        return true;
    }
    if (inIndex < 7 || inIndex >= 7 + kMiniMixerAudioInputs)
        return false;
    const float x = RawToFraction(inRaw);
    // Index 9, for instance, lands in the field two after the first gain. The record keeps the
    // 0..1 fraction; decibels appear only in the reported display value.
    const int32_t field = kMiniMixerField_FIRST_GAIN + (inIndex - 7);
    SetRecordFloat(ioRecord, field, x);
    ReportOneField(outResult, field, FloatBits(x), MiniMixer_GainDisplay(x), kUnitDecibel);
    return true;
}

// Handles the indices 7 and 13, the same two that RingMod_LoadRecord lists.
inline bool ApplyRingModParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                           SetterResult* outResult)
{
    const float x = RawToFraction(inRaw);
    if (inIndex == 7)
    {
        SetRecordFloat(ioRecord, kRingModField_DEPTH, x);
        ReportOneField(outResult, kRingModField_DEPTH, FloatBits(x), x * 100.0f, kUnitPercent);
        return true;
    }
    if (inIndex == 13)
    {
        // The curve is applied here, once for each change, so the record holds Hz and not the
        // fraction. ReadRingModParams only has to clamp it.
        const float hz = RingMod_MapFrequency(x);
        SetRecordFloat(ioRecord, kRingModField_CARRIER, hz);
        ReportOneField(outResult, kRingModField_CARRIER, FloatBits(hz), hz, kUnitFrequency);
        return true;
    }
    return false;
}

inline bool ApplyCVModulatorParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                               SetterResult* outResult)
{
    const float x = RawToFraction(inRaw);
    switch (inIndex)
    {
    case 7:
        SetRecordFloat(ioRecord, kCVModulatorField_GAIN, x);
        ReportOneField(outResult, kCVModulatorField_GAIN, FloatBits(x), MiniMixer_GainDisplay(x), kUnitDecibel);
        return true;
    case 8:
    case 9:
    {
        // Both fields keep 0..1 in the record while the display shows -1..1, so 0.25 reads as
        // -0.5. CVModulator_Process does the same mapping itself when it renders.
        const int32_t field = inIndex == 8 ? kCVModulatorField_OFFSET : kCVModulatorField_AM_DEPTH;
        SetRecordFloat(ioRecord, field, x);
        ReportOneField(outResult, field, FloatBits(x), (x - 0.5f) * 2.0f, kUnitBipolar);
        return true;
    }
    default:
        return false;
    }
}

// Refreshes the two values the core reads from the RingMod's record.
void ReadRingModParams(const void* inRecord, const KernelGlobals* inGlobals, RingModCoreParams* outParams)
{
    // Half the sample rate caps the carrier. Without globals the cap is 22050, half of 44100.
    const float nyquist = inGlobals != nullptr ? 0.5f * inGlobals->mRate.mSampleRate : 22050.0f;
    // The record is clamped again on each read, which also turns a NaN into 0 before the core sees
    // it.
    outParams->depth = Limit(GetRecordFloat(inRecord, kRingModField_DEPTH), 0.0f, 1.0f);
    outParams->carrierHz = Limit(GetRecordFloat(inRecord, kRingModField_CARRIER), 0.0f, nyquist);
    // No record field feeds the sweep, so its three values are written as zero on every refresh.
    outParams->sweepAttackMs = 0.0f;
    outParams->sweepDecayMs = 0.0f;
    outParams->sweepAmountHz = 0.0f;
}

} // namespace

// ---------------------------------------------------------------------------
// MiniMixer

MiniMixerState* GetMiniMixerState(ModuleInstance* inInstance)
{
    return StateAfterHeader<MiniMixerState>(inInstance, kModuleTypeId_MINI_MIXER);
}

float MiniMixer_GainDisplay(float inX)
{
    if (inX >= 0.5f)
        return inX * 48.0f - 36.0f;
    if (inX >= 0.05f)
        return inX * 151.11111f - 87.55556f;
    return inX * 400.0f - 100.0f;
}

int32_t MiniMixer_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                       KernelGlobals* inGlobals)
{
    if (BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr)
        return -1;
    MiniMixerState* const state = GetMiniMixerState(ioInstance);
    if (state == nullptr)
        return -1;
    // Makes the first block start at its own target gains, so gains left in the state from before
    // the bind are not glided from.
    state->mFirstBlock = 1;
    return 0;
}

// Glides every gain from where the last block ended to the new target. The state carries the end
// gains over, which keeps the level continuous across block borders.
void MiniMixer_ProcessPart(MiniMixerState* ioState, float* outOutput, const float* const* inInputs,
                           const float* inNewGains)
{
    // In the first block start and target are equal, so a gain of 0.8 runs from 0.8 to 0.8 rather
    // than from a stale value.
    if (ioState->mFirstBlock != 0)
        for (int k = 0; k < kMiniMixerAudioInputs; ++k)
            ioState->mLastGains[k] = inNewGains[k];
    MixFiveInputsRamped(outOutput, inInputs, ioState->mLastGains, inNewGains);
    // Stored only after the mix, which still needs the old gains as its starting point.
    for (int k = 0; k < kMiniMixerAudioInputs; ++k)
        ioState->mLastGains[k] = inNewGains[k];
    ioState->mFirstBlock = 0;
}

// Connections and sources are flat lists packed in pin order, and inPinCounts tells how many
// entries belong to each pin. A missing output is reported as a panic; missing lists give a silent
// block.
int32_t MiniMixer_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                          const int32_t* inPinCounts)
{
    MiniMixerState* const state = GetMiniMixerState(ioInstance);
    if (state == nullptr || ioInstance->mRecord == nullptr)
        return 0;
    PinBuffer* const output = state->mPins[0];
    if (!IsWritablePin(output))
    {
        KernelPanic(kKernelPanicCode_MINI_MIXER_NO_OUTPUT, kKernelPanicSub_MINI_MIXER_NO_OUTPUT);
        return 0;
    }
    if (inConnections == nullptr || inSources == nullptr || inPinCounts == nullptr)
    {
        ClearBlock(output);
        return 0;
    }
    const void* const record = ioInstance->mRecord;

    int32_t counts[kMiniMixerInputCount];
    BoundPinCounts(inPinCounts, kMiniMixerInputCount, counts);
    // A running sum turns counts into list positions: counts of 1, 0 and 2 give first entries of
    // 0, 1 and 1, and the pin after them starts at 3.
    int32_t first[kMiniMixerInputCount];
    int32_t next = 0;
    for (int pin = 0; pin < kMiniMixerInputCount; ++pin)
    {
        first[pin] = next;
        next += counts[pin];
    }

    PinFrame amFrame;
    GatherModuleInputsByGroup(ioInstance, inConnections + first[kMiniMixerInput_AM],
                              inSources + first[kMiniMixerInput_AM], counts + kMiniMixerInput_AM, 1, &amFrame);
    // The block's last group sets where the gains glide to.
    const float b = Limit(FiniteOrZero(amFrame.mValues[kPinFrameValues - 1]) * 4.0f + 1.0f, 0.0f, 1e4f);

    const float* inputs[kMiniMixerAudioInputs];
    float gains[kMiniMixerAudioInputs];
    for (int k = 0; k < kMiniMixerAudioInputs; ++k)
    {
        // Only the first connection of an audio pin is mixed; further ones merely move the start
        // of the next pin.
        const PinBuffer* const source = counts[k] > 0 ? inSources[first[k]] : nullptr;
        if (source == nullptr)
        {
            // The mixer gets a silent buffer rather than a null pointer. The gain of 0 is
            // remembered as well, so a source that appears later fades in from 0 over its first
            // block.
            inputs[k] = kSilentPinBuffer.mValues;
            gains[k] = 0.0f;
            continue;
        }
        inputs[k] = source->mValues;
        const float fieldGain = Limit(GetRecordFloat(record, kMiniMixerField_FIRST_GAIN + k), 0.0f, 1.0f);
        // The three factors multiply: a field gain of 0.5, an amount of 1.0 and b = 2 give 1.0.
        gains[k] = fieldGain * ConnectionAmount(inConnections[first[k]]) * b;
    }
    MiniMixer_ProcessPart(state, output->mValues, inputs, gains);
    return 0;
}

VEK_DEFINE_APPLY_SETTER(MiniMixer, &ApplyMiniMixerParameter)

VEK_DEFINE_APPLY_LOADER(MiniMixer, &ApplyMiniMixerParameter, 7, 6 + kMiniMixerAudioInputs)

void RegisterMiniMixerKernels()
{
    ModuleOperations operations;
    operations.mBind = &MiniMixer_Bind;
    operations.mProcess = &MiniMixer_Process;
    RegisterModuleOperations(kModuleTypeId_MINI_MIXER, operations);
}

// ---------------------------------------------------------------------------
// RingMod

RingModState* GetRingModState(ModuleInstance* inInstance)
{
    return StateAfterHeader<RingModState>(inInstance, kModuleTypeId_RING_MOD);
}

float RingMod_MapFrequency(float inX)
{
    // The clamp keeps the table position in range, and a NaN falls to the curve's low end.
    return MapCurveTable(Limit(inX, 0.0f, 1.0f), kCarrierCurve, kCarrierPoints);
}

int32_t RingMod_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                     KernelGlobals* inGlobals)
{
    if (BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr)
        return -1;
    RingModState* const state = GetRingModState(ioInstance);
    if (state == nullptr || inRecord == nullptr)
        return -1;
    // With the keep flag set the core goes on from its old state. Its parameters and pointers are
    // refreshed by RingMod_Process in each rendered block anyway.
    if ((ioInstance->mFlags & kModuleKeepStateFlag) == 0)
    {
        // Parameters and seed are filled in first because RingModCore_Init is handed both.
        ReadRingModParams(inRecord, inGlobals, &state->mParams);
        state->mCore.seed = SeedNoiseFromCounter(inGlobals);
        RingModCore_Init(&state->mCore, &state->mParams, inGlobals);
    }
    return 0;
}

int32_t RingMod_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                        const int32_t* inPinCounts)
{
    RingModState* const state = GetRingModState(ioInstance);
    if (state == nullptr || ioInstance->mRecord == nullptr)
        return 0;
    PinBuffer* const output = IsWritablePin(state->mPins[0]) ? state->mPins[0] : nullptr;

    int32_t counts[kRingModInputCount];
    // The caller's counts are passed on only when both lists exist, since a count above 0 leads to
    // indexing inSources below.
    BoundPinCounts(inConnections != nullptr && inSources != nullptr ? inPinCounts : nullptr, kRingModInputCount,
                   counts);
    // The list order is trigger, audio, multiplier: one trigger and two audio connections put the
    // audio at 1 and the multiplier at 3.
    const int32_t audioFirst = counts[kRingModInput_TRIG];
    const int32_t multFirst = audioFirst + counts[kRingModInput_AUDIO];
    const PinBuffer* const input = counts[kRingModInput_AUDIO] > 0 ? inSources[audioFirst] : nullptr;
    // Without audio there is nothing to modulate, so the core is not run and its state stays as it
    // is. The panic here has its own sub code to tell the idle case from the running one.
    if (input == nullptr)
    {
        if (output == nullptr)
        {
            KernelPanic(kKernelPanicCode_RING_MOD, kKernelPanicSub_RING_MOD_NO_OUTPUT_IDLE);
            return 0;
        }
        // Silence, not the last block again and again.
        ClearBlock(output);
        return 0;
    }
    if (output == nullptr)
    {
        KernelPanic(kKernelPanicCode_RING_MOD, kKernelPanicSub_RING_MOD_NO_OUTPUT);
        return 0;
    }

    // The core keeps its own pointers to the parameters and the globals.
    state->mCore.params = &state->mParams;
    // Set for each block, so the core uses the globals and parameters of this instance even when a
    // bind skipped RingModCore_Init.
    state->mCore.kernel = ioInstance->mGlobals;
    ReadRingModParams(ioInstance->mRecord, ioInstance->mGlobals, &state->mParams);
    // A connected multiplier input serves as the carrier; without one the core makes its own sine.
    const PinBuffer* const carrier = counts[kRingModInput_MULT] > 0 ? inSources[multFirst] : nullptr;
    if (carrier != nullptr)
        RingModCore_ProcessInput(&state->mCore, input->mValues, output->mValues, carrier->mValues);
    else
        RingModCore_ProcessSine(&state->mCore, input->mValues, output->mValues, 0);
    return 0;
}

VEK_DEFINE_APPLY_SETTER(RingMod, &ApplyRingModParameter)

void RingMod_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                        KernelGlobals* inGlobals)
{
    // These are the indices ApplyRingModParameter accepts. A new parameter has to be added to this
    // list, with the count passed below raised to match, or it will not be loaded from a record.
    static const int32_t kWords[] = {7, 13};
    LoadListedWordsThrough(&ApplyRingModParameter, inRecordAddress, inSizeWords, kWords, 2, ioRuntimeRecord,
                           inGlobals);
}

void RegisterRingModKernels()
{
    ModuleOperations operations;
    operations.mBind = &RingMod_Bind;
    operations.mProcess = &RingMod_Process;
    RegisterModuleOperations(kModuleTypeId_RING_MOD, operations);
}

// ---------------------------------------------------------------------------
// CVModulator and the common bind

int32_t Bypass_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                    KernelGlobals* inGlobals)
{
    // Only a missing instance fails. The result of the common bind is not passed on, so every
    // other call returns 0.
    if (ioInstance == nullptr)
        return -1;
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    return 0;
}

// Each group's output is (c + b) * gain * cv + bias, limited to -1..1. With gain 0.5, cv 0.6,
// offset 0.75 and no AM, that is 1 * 0.5 * 0.6 + 0.5 = 0.8. An unwritable output ends the call
// quietly, without a panic.
int32_t CVModulator_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                            const int32_t* inPinCounts)
{
    if (ioInstance == nullptr || ioInstance->mRecord == nullptr
        || GetModuleInstanceType(ioInstance) != kModuleTypeId_CV_MODULATOR)
        return 0;
    PinBuffer* const output = GetModulePin(ioInstance, 0);
    if (!IsWritablePin(output))
        return 0;
    const void* const record = ioInstance->mRecord;
    const float gain = Limit(GetRecordFloat(record, kCVModulatorField_GAIN), 0.0f, 1.0f);
    const float offset = Limit(GetRecordFloat(record, kCVModulatorField_OFFSET), 0.0f, 1.0f);
    const float amDepth = Limit(GetRecordFloat(record, kCVModulatorField_AM_DEPTH), 0.0f, 1.0f);

    // Every group is written: a reader follows all four values.
    if (inConnections == nullptr || inSources == nullptr || inPinCounts == nullptr)
    {
        // Without input lists the output is a constant level, such as 0.25 for a gain and an
        // offset of 0.5 each.
        for (int g = 0; g < kPinFrameValues; ++g)
            output->mValues[g] = gain * offset;
        output->mOffset = kPinBufferLevel;
        return 0;
    }

    int32_t counts[kCVModulatorInputCount];
    BoundPinCounts(inPinCounts, kCVModulatorInputCount, counts);
    PinFrame frames[kCVModulatorInputCount];
    GatherModuleInputsByGroup(ioInstance, inConnections, inSources, counts, kCVModulatorInputCount, frames);
    const bool amConnected = counts[kCVModulatorInput_AM] > 0;
    // Index 0 relies on CV being the first input pin of the packed list. The source is read
    // directly by ReadSourceGroup, so its connection amount plays no part.
    const PinBuffer* const cvSource = counts[kCVModulatorInput_CV] > 0 ? inSources[0] : nullptr;
    // The depth becomes -1..1 and is added to the AM value. Without AM, c = 0 and b = 1 leave the
    // CV scaled by the gain alone.
    const float c = amConnected ? amDepth * 2.0f - 1.0f : 0.0f;
    const float bias = (offset - 0.5f) * 2.0f;
    float b = 1.0f;
    for (int g = 0; g < kPinFrameValues; ++g)
    {
        b = amConnected ? Limit(frames[kCVModulatorInput_AM].mValues[g], -1e4f, 1e4f) : 1.0f;
        const float cv = cvSource != nullptr ? ReadSourceGroup(cvSource, g) : 0.0f;
        output->mValues[ControlSlotOfGroup(g)] = Limit((c + b) * gain * cv + bias, -1.0f, 1.0f);
    }
    // After the loop b holds the AM value of the last group, and that one sets the offset.
    output->mOffset = b * 0.5f * gain;
    return 0;
}

VEK_DEFINE_APPLY_SETTER(CVModulator, &ApplyCVModulatorParameter)

VEK_DEFINE_APPLY_LOADER(CVModulator, &ApplyCVModulatorParameter, 7, 9)

void RegisterCVModulatorKernels()
{
    // The common bind is registered under the bypass type, while the CVModulator below sets only
    // its process entry.
    ModuleOperations common;
    common.mBind = &Bypass_Bind;
    RegisterModuleOperations(kModuleTypeId_BYPASS, common);
    ModuleOperations operations;
    operations.mProcess = &CVModulator_Process;
    RegisterModuleOperations(kModuleTypeId_CV_MODULATOR, operations);
}

} // namespace CORVANE_ZELKO_NUVO
