/*
 * Runs a low-frequency oscillator as a voice module: parameters become fields of a runtime record,
 * and once per block the oscillator core turns that record and the input pins into one output
 * value. The setter and the loader share the same mapping functions, so a knob move and a loaded
 * program end in the same units. Bind must succeed before processing, since it prepares the core's
 * state behind the instance. Processing then watches the gate to restart the core, fills the
 * output pin and, when the record asks for it, stages a report of the value at a block interval.
 */
#include "engine/modules/lfo.h"
#include "engine/modules/parameter_table.h"

#include "engine/modules/amplifier_common.h"
#include "engine/modules/dsp/curve_table.h"
#include "engine/modules/envelope.h"
#include "engine/modules/setter_result.h"
#include "engine/program/module_glue.h"
#include "core/kernel_message.h"
#include "core/pin_buffer.h"

#include <cstddef>
#include <limits>

namespace CORVANE_ZELKO_NUVO
{

using namespace amplifier_detail;

// GetLfoState finds the state directly behind the ModuleInstance header, so both must fit one
// block; growing LfoState past it stops the build instead of overrunning memory.
static_assert(sizeof(ModuleInstance) + sizeof(LfoState) <= static_cast<size_t>(GetModuleInstancePayloadBytes(3)),
              "the Lfo's state fits its pool block");
// 72 bytes are 18 words, so 17 is the highest index the messaging field can have.
static_assert(kLfoField_MESSAGING * 4 + 4 <= 72, "the Lfo's fields fit its runtime record");

namespace
{

constexpr ParameterUnitCode kUnitHertz = 1;
constexpr ParameterUnitCode kUnitBeatFactor = 3;
constexpr ParameterUnitCode kUnitMilliseconds = 5;
constexpr ParameterUnitCode kUnitInteger = 8;
constexpr ParameterUnitCode kUnitSwitch = 9;
constexpr ParameterUnitCode kUnitWidth = 11;

// Stands in when there are no globals or their rate is unusable, so cycle lengths can still be
// computed.
constexpr float kFallbackSampleRate = 44100.0f;

constexpr int kRatePoints = 13;
constexpr float kRateCurve[kRatePoints] = {0.04192169f, 0.0459179f, 0.08560178f, 0.1579779f, 0.3255208f,
                                           0.6350819f,  1.121076f,  2.134928f,   4.83559f,   8.305648f,
                                           16.50165f,   31.84713f,  32.89474f};

constexpr int kWidthPoints = 11;
constexpr float kWidthCurve[kWidthPoints] = {0.01f, 0.05f, 0.1f, 0.125f, 0.2f, 0.25f,
                                             0.3f,  0.35f, 0.4f, 0.45f,  0.5f};

// Points 6 and 8 sit between their neighbours (roughly their geometric
// means) so that the knob's time always grows with it.
constexpr int kTimePoints = 13;
constexpr float kTimeCurve[kTimePoints] = {0.0f,   5.0f,    13.3f,  45.0f,   109.5f,  240.0f, 466.0f,
                                           904.0f, 1440.0f, 2293.0f, 4901.0f, 10194.0f, 11173.0f};

// Sync factors for x below 1/18, 2/18, ... 17/18; 16 from 17/18 on.
constexpr int kSyncSteps = 17;
// Entry k - 1 covers x from (k - 1)/18 up to, but not including, k/18; Lfo_MapSyncFactor handles x
// = 0 and the top step itself.
constexpr float kSyncFactors[kSyncSteps] = {0.0625f, 0.083333336f, 0.125f, 0.16666667f, 0.25f, 0.33333334f,
                                            0.375f,  0.5f,         0.6666667f, 0.75f,   1.0f,  1.3333334f,
                                            1.5f,    2.0f,         3.0f,    4.0f,       8.0f};

// Stored words of the default record the loader falls back on.
constexpr int32_t kDefaultRangeMode = -1;
constexpr int32_t kDefaultRateRaw = 8128;
constexpr int32_t kDefaultWave = kLfoWave_SINE;
constexpr int32_t kDefaultWidthRaw = 8128;

// The range test is false for NaN and infinity too, so they take the fallback just as zero and
// negative rates do.
float SampleRateOf(const KernelGlobals* inGlobals)
{
    const float rate = inGlobals != nullptr ? inGlobals->mRate.mSampleRate : 0.0f;
    return rate > 0.0f && rate < 1e7f ? rate : kFallbackSampleRate;
}

// Cycle length truncated to whole samples: 2 Hz at 44100 gives 22050. A zero, negative or NaN rate
// gives the largest int32, a cycle that practically never ends.
int32_t SamplesPerCycle(float inRate, const KernelGlobals* inGlobals)
{
    if (!(inRate > 0.0f))
        return std::numeric_limits<int32_t>::max();
    const float samples = SampleRateOf(inGlobals) / inRate;
    // Converting a float beyond the int32 range is undefined, so very slow rates are caught before
    // the cast.
    return samples < 2.0e9f ? static_cast<int32_t>(samples) : std::numeric_limits<int32_t>::max();
}

// Fields 7 and 8 hold x; they become the rate and the sync factor, and field
// 16 the cycle length in samples.
void MapRateFields(void* ioRecord, const KernelGlobals* inGlobals)
{
    // The conversion is in place, so it must run exactly once after x is written to both fields; a
    // second run would treat hertz as a knob position. The range mode has to be in the record by
    // now.
    const float rate =
        Lfo_MapRate(GetRecordFloat(ioRecord, kLfoField_RATE), GetRecordInt(ioRecord, kLfoField_RANGE_MODE));
    SetRecordFloat(ioRecord, kLfoField_RATE, rate);
    SetRecordFloat(ioRecord, kLfoField_SYNC_FACTOR, Lfo_MapSyncFactor(GetRecordFloat(ioRecord, kLfoField_SYNC_FACTOR)));
    SetRecordInt(ioRecord, kLfoField_SAMPLES_PER_CYCLE, SamplesPerCycle(rate, inGlobals));
}

// Each case stores the mapped value, sets the display text's number and unit, and lists every
// record word it changed as a pair; float fields travel as their bit patterns. Returns whether the
// index was handled.
inline bool ApplyLfoParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals* inGlobals,
                       SetterResult* outResult)
{
    SetterResult& result = *outResult;
    const float x = RawToFraction(inRaw);
    switch (inIndex)
    {
    case kLfoParam_SYNTH_TYPE:
        // Only the mode is stored. The rate field already holds hertz rather than x, so the new
        // mode enters the rate when RATE is next set or a record is loaded.
        SetRecordInt(ioRecord, kLfoField_RANGE_MODE, inRaw);
        result.Display(static_cast<float>(inRaw), kUnitInteger);
        result.AddPair(kLfoField_RANGE_MODE, inRaw);
        break;
    case kLfoParam_RATE:
    {
        // MapRateFields expects x in both fields and replaces each with its own mapping.
        SetRecordFloat(ioRecord, kLfoField_RATE, x);
        SetRecordFloat(ioRecord, kLfoField_SYNC_FACTOR, x);
        MapRateFields(ioRecord, inGlobals);
        const float rate = GetRecordFloat(ioRecord, kLfoField_RATE);
        const float factor = GetRecordFloat(ioRecord, kLfoField_SYNC_FACTOR);
        // One knob serves both modes: with sync on it shows the beat factor, otherwise hertz. Both
        // values are stored either way, so switching sync needs no remapping.
        if (GetRecordFloat(ioRecord, kLfoField_SYNC) != 0.0f)
            result.Display(factor, kUnitBeatFactor);
        else
            result.Display(rate, kUnitHertz);
        result.AddPair(kLfoField_RATE, FloatBits(rate));
        result.AddPair(kLfoField_SYNC_FACTOR, FloatBits(factor));
        result.AddPair(kLfoField_SAMPLES_PER_CYCLE, GetRecordInt(ioRecord, kLfoField_SAMPLES_PER_CYCLE));
        break;
    }
    case kLfoParam_SHAPE:
        SetRecordInt(ioRecord, kLfoField_WAVE, inRaw);
        result.Display(static_cast<float>(inRaw), kUnitInteger);
        result.AddPair(kLfoField_WAVE, inRaw);
        break;
    case kLfoParam_WIDTH:
    {
        const float width = Lfo_MapWidth(x);
        SetRecordFloat(ioRecord, kLfoField_WIDTH, width);
        result.Display(width, kUnitWidth);
        result.AddPair(kLfoField_WIDTH, FloatBits(width));
        break;
    }
    case kLfoParam_SYNC:
    {
        const float sync = static_cast<float>(inRaw);
        SetRecordFloat(ioRecord, kLfoField_SYNC, sync);
        result.Display(sync, kUnitSwitch);
        result.AddPair(kLfoField_SYNC, FloatBits(sync));
        break;
    }
    case kLfoParam_RATE_RANGE:
        // The running rate and sync factor stay as they are.
        SetRecordFloat(ioRecord, kLfoField_RATE_RANGE, x);
        result.Display(x, kUnitInteger);
        result.AddPair(kLfoField_RATE_RANGE, FloatBits(x));
        // These two words are sent unchanged; reading them as integers yields the float bits
        // directly.
        result.AddPair(kLfoField_RATE, GetRecordInt(ioRecord, kLfoField_RATE));
        result.AddPair(kLfoField_SYNC_FACTOR, GetRecordInt(ioRecord, kLfoField_SYNC_FACTOR));
        break;
    case kLfoParam_DELAY:
    case kLfoParam_FADE_IN:
    {
        const bool delay = inIndex == kLfoParam_DELAY;
        const int32_t field = delay ? kLfoField_DELAY_MS : kLfoField_FADE_IN_MS;
        const float ms = delay ? Lfo_MapDelay(x) : Lfo_MapFadeIn(x);
        SetRecordFloat(ioRecord, field, ms);
        result.Display(ms, kUnitMilliseconds);
        result.AddPair(field, FloatBits(ms));
        break;
    }
    default:
        // An unknown index leaves the record and the result untouched.
        return result.changed;
    }
    result.changed = true;
    return result.changed;
}

// The kernel's message staging, or null outside a kernel.
KernelMessenger* GetMessenger(const KernelGlobals* inGlobals)
{
    return inGlobals != nullptr ? inGlobals->mMessenger : nullptr;
}

// Stages one four-word message with the current value. Without a messenger or a free message the
// report is dropped and processing goes on.
void StageReport(const ModuleInstance* inInstance, float inValue)
{
    KernelMessenger* const messenger = GetMessenger(inInstance->mGlobals);
    if (messenger == nullptr)
        return;
    KernelMessage* const record = messenger->StageMessage(kLfoReportBytes);
    if (record == nullptr)
        return;
    const auto* const header = static_cast<const RuntimeRecordHeader*>(inInstance->mRecord);
    // Packs instance, module type, level and owner from the top byte down. Instance 2, level 1 and
    // owner 5 give 0x02 in the top byte and 0x0105 in the low half.
    const uint32_t address = (static_cast<uint32_t>(header->mInstance & 0xFFu) << 24)
                             | (static_cast<uint32_t>(kModuleTypeId_LFO) << 16)
                             | (static_cast<uint32_t>(header->mLevel) << 8) | header->mOwner;
    // A value of 1 becomes kRawParameterMax. The limit keeps the result inside int16, which the
    // cast below requires.
    const float scaled = Limit(inValue * static_cast<float>(kRawParameterMax), -32768.0f, 32767.0f);
    record->words[0] = kLfoReportBytes;
    record->words[1] = static_cast<int32_t>(kLfoReportHeader);
    record->words[2] = static_cast<int32_t>(address);
    // Going through uint16 stops sign extension: -1 is sent as 0x0000FFFF, leaving the upper half
    // clear.
    record->words[3] = static_cast<int32_t>(static_cast<uint16_t>(static_cast<int16_t>(scaled)));
}

} // namespace

// Returns null for a null instance or another module type, so callers can use the result as their
// type check.
LfoState* GetLfoState(ModuleInstance* inInstance)
{
    if (inInstance == nullptr || GetModuleInstanceType(inInstance) != kModuleTypeId_LFO)
        return nullptr;
    return reinterpret_cast<LfoState*>(reinterpret_cast<uint8_t*>(inInstance) + sizeof(ModuleInstance));
}

// The fast factor is applied after the table lookup, so fast rates may exceed the curve's last
// point.
float Lfo_MapRate(float inX, int32_t inRangeMode)
{
    const float rate = MapCurveTable(Limit(inX, 0.0f, 1.0f), kRateCurve, kRatePoints);
    return inRangeMode == kLfoRangeMode_FAST ? rate * kLfoFastRangeFactor : rate;
}

// Picks a step without interpolating. For x = 0.5 the test fails at k = 9, since 9/18 is not above
// it, and succeeds at k = 10, giving 0.75.
float Lfo_MapSyncFactor(float inX)
{
    // Written as a negated comparison so that NaN lands here as well.
    if (!(inX > 0.0f))
        return 0.03125f;
    for (int k = 1; k <= kSyncSteps; ++k)
        if (inX < static_cast<float>(k) / 18.0f)
            return kSyncFactors[k - 1];
    return 16.0f;
}

float Lfo_MapWidth(float inX)
{
    return MapCurveTable(Limit(inX, 0.0f, 1.0f), kWidthCurve, kWidthPoints);
}

float Lfo_MapDelay(float inX)
{
    return MapCurveTable(Limit(inX, 0.0f, 1.0f), kTimeCurve, kTimePoints);
}

// Fade-in shares the delay's curve, so editing kTimeCurve moves both.
float Lfo_MapFadeIn(float inX)
{
    return Lfo_MapDelay(inX);
}

// Returns 0 on success and -1 on failure. The common bind comes first because the state lookup
// depends on the instance's type; a null record is refused only after it has run.
int32_t Lfo_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                 KernelGlobals* inGlobals)
{
    if (BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr)
        return -1;
    LfoState* const state = GetLfoState(ioInstance);
    if (state == nullptr || inRecord == nullptr)
        return -1;
    // Without the keep flag the voice starts with a closed gate and a fresh core. With it, the
    // gate flag and the core's running state survive the rebind.
    if ((ioInstance->mFlags & kModuleKeepStateFlag) == 0)
    {
        state->mGateOn = 0;
        LfoCore_Init(&state->mCore, inRecord, inGlobals);
    }
    else
    {
        // A kept core keeps running on the record and globals of this bind.
        state->mCore.params = inRecord;
        state->mCore.kernel = inGlobals;
    }
    return 0;
}

// Computes one value per block and always returns 0. An instance without state, record or globals
// is skipped with its output left as it was.
int32_t Lfo_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                    const int32_t* inPinCounts)
{
    LfoState* const state = GetLfoState(ioInstance);
    if (state == nullptr || ioInstance->mRecord == nullptr || ioInstance->mGlobals == nullptr)
        return 0;
    const void* const record = ioInstance->mRecord;
    state->mCore.params = record;
    state->mCore.kernel = ioInstance->mGlobals;

    // Values for inputs that have no connection; they also stand when the connection arrays are
    // null.
    float inputs[kLfoCoreInputCount] = {1.0f, 0.0f, 0.0f};
    int32_t connected[kLfoCoreInputCount] = {0, 0, 0};
    // The pin's default offset; a connected amplitude input replaces it with half its value, so
    // 0.6 gives 0.3.
    float offset = kPinBufferLevel;
    if (inConnections != nullptr && inSources != nullptr && inPinCounts != nullptr)
    {
        int32_t counts[kLfoInputCount];
        BoundPinCounts(inPinCounts, kLfoInputCount, counts);
        const int32_t triggers = counts[kLfoInput_TRIG];
        if (triggers > 0)
        {
            // Legato is judged by the gate as earlier blocks left it. After the edge handling
            // below, an opening gate would count as already held and a first note could pass for
            // legato.
            if (state->mGateOn != 0 && IsEnvelopeLegatoMono(ioInstance))
                ioInstance->mPackedWord |= kModuleLegatoBit;
            else
                ioInstance->mPackedWord &= ~kModuleLegatoBit;
            const int32_t edge = DetectGateChange(ioInstance, inSources, triggers);
            // An opening gate restarts the core. A closing one only clears the flag, so the
            // oscillator runs on through the release.
            if (edge == kGateChange_OPENED)
            {
                state->mGateOn = 1;
                LfoCore_Reset(&state->mCore);
            }
            else if (edge == kGateChange_CLOSED)
            {
                state->mGateOn = 0;
            }
        }
        PinFrame frames[kLfoCoreInputCount];
        // Connections lie one pin after another with the trigger's first, so skipping its count
        // reaches the core's inputs; counts + 1 skips the same pin.
        GatherModuleInputs(ioInstance, inConnections + triggers, inSources + triggers, counts + 1,
                           kLfoCoreInputCount, frames);
        for (int pin = 0; pin < kLfoCoreInputCount; ++pin)
        {
            connected[pin] = counts[pin + 1];
            // The core takes one value per input and block, from the frame's first slot. NaN and
            // infinity become 0 so they cannot enter its state.
            if (connected[pin] != 0)
                inputs[pin] = FiniteOrZero(frames[pin].mValues[0]);
        }
        if (connected[kLfoCoreInput_AMPLITUDE] != 0)
            offset = inputs[kLfoCoreInput_AMPLITUDE] * 0.5f;
    }

    // Called before the output is checked, so the oscillator keeps advancing while its pin is not
    // writable.
    const float value = LfoCore_Next(&state->mCore, inputs, connected);
    PinBuffer* const output = state->mPins[0];
    if (IsWritablePin(output))
    {
        // Every group holds the block's value: a reader may follow all four.
        FillPinBuffer(output, value);
        output->mOffset = offset;
    }

    // The low half of the messaging word turns reports on, the high half is the interval. With
    // interval 3 the counter passes 1, 2 and 3 and reports at 4, so every fourth block; interval 0
    // reports every block.
    const uint32_t messaging = static_cast<uint32_t>(GetRecordInt(record, kLfoField_MESSAGING));
    uint32_t counter = ((ioInstance->mFlags >> kModuleReportCounterShift) + 1u) & kLfoReportCounterMask;
    if ((messaging & 0xFFFFu) != 0 && counter > (messaging >> 16))
    {
        counter = 0;
        StageReport(ioInstance, value);
    }
    // The counter shares mFlags with the module flags below the shift, among them those that must
    // survive, so only the bits from the shift up are replaced.
    ioInstance->mFlags = (ioInstance->mFlags & ((1u << kModuleReportCounterShift) - 1u))
                         | (counter << kModuleReportCounterShift);
    return 0;
}

VEK_DEFINE_APPLY_SETTER(Lfo, &ApplyLfoParameter)

void Lfo_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord, KernelGlobals* inGlobals)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr || inSizeWords <= 0)
        return;
    // Lets a short record load: a word it does not hold takes the given default.
    auto word = [&](int32_t inWord, int32_t inDefault) {
        return ReadWordOr(inRecordAddress, inSizeWords, inWord, inDefault);
    };
    void* const record = ioRuntimeRecord;
    SetRecordInt(record, kLfoField_RANGE_MODE, word(3, kDefaultRangeMode));
    const float rateX = RawToFraction(word(8, kDefaultRateRaw));
    // Both fields hold plain x until MapRateFields converts them at the end.
    SetRecordFloat(record, kLfoField_RATE, rateX);
    SetRecordFloat(record, kLfoField_SYNC_FACTOR, rateX);
    SetRecordInt(record, kLfoField_WAVE, word(9, kDefaultWave));
    SetRecordFloat(record, kLfoField_WIDTH, Lfo_MapWidth(RawToFraction(word(10, kDefaultWidthRaw))));
    SetRecordFloat(record, kLfoField_SYNC, static_cast<float>(word(11, 0)));
    SetRecordFloat(record, kLfoField_RATE_RANGE, RawToFraction(word(12, 0)));
    SetRecordFloat(record, kLfoField_DELAY_MS, Lfo_MapDelay(RawToFraction(word(13, 0))));
    SetRecordFloat(record, kLfoField_FADE_IN_MS, Lfo_MapFadeIn(RawToFraction(word(14, 0))));
    // Stored word 7 goes to the low half and word 6 to the high half: 1 and 3 give 0x00030001, the
    // layout Lfo_Process unpacks.
    const uint32_t messaging = (static_cast<uint32_t>(word(7, 0)) & 0xFFFFu)
                               | ((static_cast<uint32_t>(word(6, 0)) & 0xFFFFu) << 16);
    SetRecordInt(record, kLfoField_MESSAGING, static_cast<int32_t>(messaging));
    // Runs last because it needs the range mode and both x values in place.
    MapRateFields(record, inGlobals);
}

void RegisterLfoKernels()
{
    ModuleOperations operations;
    operations.mBind = &Lfo_Bind;
    operations.mProcess = &Lfo_Process;
    RegisterModuleOperations(kModuleTypeId_LFO, operations);
}

} // namespace CORVANE_ZELKO_NUVO
