#include "engine/modules/strip_mixer.h"

#include "engine/program/module_type_registry.h"
#include "kernel/module_instance.h"
#include "kernel/pin_buffer.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr int kFrames = 32;
constexpr int kOutputPinCount = 2;
constexpr int kFirstStripIndex = 4;
constexpr int kComputePeakIndex = 84;
constexpr int kComputePeakWord = 84;

constexpr ParameterUnitCode kUnitDecibels = 0;
constexpr ParameterUnitCode kUnitInteger = 8;
constexpr ParameterUnitCode kUnitSwitch = 9;

// A glide this close to its target lands on it, so a muted strip's gain
// reaches exactly 0 (and the strip is skipped) instead of creeping toward it.
constexpr float kGlideSnap = 1e-7f;

constexpr float kSilentBlock[kFrames] = {};

static_assert(kMixer20Field_COMPUTE_PEAK < kMixer20RuntimeRecordWords, "the meter switch is a record word");
static_assert(Mixer20OutputField(kMixer20StripCount - 1) < kMixer20Field_COMPUTE_PEAK, "strips before the switch");

// The state follows the instance header and its two output pins, inside a
// block of the mixer's instance pool.
constexpr size_t kStateOffset = sizeof(ModuleInstance) + kOutputPinCount * sizeof(PinBuffer*);
constexpr int kMixer20Pool = 2;
static_assert(kStateOffset + sizeof(Mixer20State) <= static_cast<size_t>(GetModuleInstancePayloadBytes(kMixer20Pool)),
              "the mixer state fits a block of its pool");

float Glide(float inValue, float inTarget, float inAmount)
{
    const float next = inValue + (inTarget - inValue) * inAmount;
    return std::fabs(next - inTarget) < kGlideSnap ? inTarget : next;
}

// std::fmax of a meter and a peak without the library call: the meters start
// at 0 and only ever take these results, so a meter is never NaN, and a NaN
// peak leaves it as fmax does.
inline float MeterMax(float inMeter, float inPeak)
{
    if (inMeter != inMeter)
        return inPeak;
    return inPeak > inMeter ? inPeak : inMeter;
}

int32_t ClampLevelRaw(int32_t inRaw)
{
    if (inRaw < 0)
        return 0;
    return inRaw > kRawParameterMax ? kRawParameterMax : inRaw;
}

float BlockPeak(const float* inBuffer)
{
    float peak = 0.0f;
    for (int i = 0; i < kFrames; ++i)
    {
        const float magnitude = std::fabs(inBuffer[i]);
        peak = magnitude > peak ? magnitude : peak;
    }
    return peak;
}

// Adds one strip into a bus with its gain ramp, four frames at a time, and
// returns the strip's peak per channel.
#if defined(__GNUC__)
typedef float Lane4 __attribute__((vector_size(16)));
typedef int32_t LaneMask4 __attribute__((vector_size(16)));

inline Lane4 LoadLanes(const float* inValues)
{
    Lane4 lanes;
    std::memcpy(&lanes, inValues, sizeof(lanes));
    return lanes;
}

inline void StoreLanes(float* outValues, Lane4 inLanes)
{
    std::memcpy(outValues, &inLanes, sizeof(inLanes));
}

inline Lane4 AbsLanes(Lane4 inLanes)
{
    LaneMask4 bits;
    std::memcpy(&bits, &inLanes, sizeof(bits));
    bits &= 0x7FFFFFFF;
    std::memcpy(&inLanes, &bits, sizeof(bits));
    return inLanes;
}

void MixStrip(const float* inLeft, const float* inRight, float* ioBusLeft, float* ioBusRight, float inGain,
              float inStep, float* outPeakLeft, float* outPeakRight)
{
    const Lane4 step = {inStep, inStep, inStep, inStep};
    const Lane4 gain = {inGain, inGain, inGain, inGain};
    Lane4 index = {0.0f, 1.0f, 2.0f, 3.0f};
    const Lane4 four = {4.0f, 4.0f, 4.0f, 4.0f};
    Lane4 peakLeft = {0.0f, 0.0f, 0.0f, 0.0f};
    Lane4 peakRight = peakLeft;
    for (int i = 0; i < kFrames; i += 4)
    {
        const Lane4 g = gain + index * step; // frame i uses gain + i * step
        const Lane4 left = LoadLanes(inLeft + i) * g;
        const Lane4 right = LoadLanes(inRight + i) * g;
        StoreLanes(ioBusLeft + i, LoadLanes(ioBusLeft + i) + left);
        StoreLanes(ioBusRight + i, LoadLanes(ioBusRight + i) + right);
        const Lane4 absLeft = AbsLanes(left);
        const Lane4 absRight = AbsLanes(right);
        peakLeft = absLeft > peakLeft ? absLeft : peakLeft;
        peakRight = absRight > peakRight ? absRight : peakRight;
        index += four;
    }
    float left = peakLeft[0];
    float right = peakRight[0];
    for (int lane = 1; lane < 4; ++lane)
    {
        left = peakLeft[lane] > left ? peakLeft[lane] : left;
        right = peakRight[lane] > right ? peakRight[lane] : right;
    }
    *outPeakLeft = left;
    *outPeakRight = right;
}
#else
void MixStrip(const float* inLeft, const float* inRight, float* ioBusLeft, float* ioBusRight, float inGain,
              float inStep, float* outPeakLeft, float* outPeakRight)
{
    float left = 0.0f;
    float right = 0.0f;
    for (int i = 0; i < kFrames; ++i)
    {
        const float g = inGain + static_cast<float>(i) * inStep;
        const float l = inLeft[i] * g;
        const float r = inRight[i] * g;
        ioBusLeft[i] += l;
        ioBusRight[i] += r;
        left = std::fabs(l) > left ? std::fabs(l) : left;
        right = std::fabs(r) > right ? std::fabs(r) : right;
    }
    *outPeakLeft = left;
    *outPeakRight = right;
}
#endif

float* WritablePinValues(PinBuffer* inPin)
{
    return inPin != nullptr && !IsSharedZeroPinBuffer(inPin) ? inPin->mValues : nullptr;
}

struct StripChange
{
    int32_t field;
    int32_t bits;
    float display;
    ParameterUnitCode unit;
};

bool ApplyMixer20Parameter(int32_t inRaw, int32_t inIndex, void* ioRecord, StripChange* outChange)
{
    if (inIndex == kComputePeakIndex)
    {
        const int32_t on = inRaw != 0 ? 1 : 0;
        SetRecordInt(ioRecord, kMixer20Field_COMPUTE_PEAK, on);
        *outChange = {kMixer20Field_COMPUTE_PEAK, on, static_cast<float>(on), kUnitSwitch};
        return true;
    }
    if (inIndex < kFirstStripIndex || inIndex >= kComputePeakIndex)
        return false;
    const int strip = (inIndex - kFirstStripIndex) / 4;
    switch ((inIndex - kFirstStripIndex) % 4)
    {
    case 0:
    {
        const float gain = Mixer20_LevelToGain(inRaw);
        SetRecordFloat(ioRecord, Mixer20LevelField(strip), gain);
        *outChange = {Mixer20LevelField(strip), FloatBits(gain), Mixer20_LevelToDecibels(inRaw), kUnitDecibels};
        return true;
    }
    case 1:
        SetRecordInt(ioRecord, Mixer20MuteField(strip), inRaw);
        *outChange = {Mixer20MuteField(strip), inRaw, static_cast<float>(inRaw), kUnitSwitch};
        return true;
    case 2:
        SetRecordInt(ioRecord, Mixer20SoloField(strip), inRaw);
        *outChange = {Mixer20SoloField(strip), inRaw, static_cast<float>(inRaw), kUnitSwitch};
        return true;
    default:
        SetRecordInt(ioRecord, Mixer20OutputField(strip), inRaw);
        *outChange = {Mixer20OutputField(strip), inRaw, static_cast<float>(inRaw), kUnitInteger};
        return true;
    }
}

} // namespace

float Mixer20_LevelToDecibels(int32_t inRaw)
{
    return static_cast<float>(ClampLevelRaw(inRaw)) / static_cast<float>(kRawParameterMax) * 114.0f - 90.0f;
}

float Mixer20_LevelToGain(int32_t inRaw)
{
    if (inRaw <= 0)
        return 0.0f;
    return std::pow(10.0f, Mixer20_LevelToDecibels(inRaw) / 20.0f);
}

void Mixer20_ClearState(Mixer20State* outState)
{
    std::memset(outState, 0, sizeof(Mixer20State));
}

bool Mixer20_MixBlock(Mixer20State* ioState, const void* inRecord, const StereoBlock* inStrips,
                      const float* inStripScale, float inMasterLevel, float* outLeft, float* outRight,
                      const bool* inSilentStrips, Mixer20QuietCache* ioQuiet)
{
    std::memset(outLeft, 0, kFrames * sizeof(float));
    std::memset(outRight, 0, kFrames * sizeof(float));
    // Only the buses mixed into last block need clearing; the rest are zero.
    for (uint32_t written = ioState->busWritten; written != 0; written &= written - 1)
        std::memset(&ioState->bus[__builtin_ctz(written)], 0, sizeof(ioState->bus[0]));
    ioState->busWritten = 0;
    if (ioState->meterReset)
    {
        std::memset(ioState->meters, 0, sizeof(ioState->meters));
        ioState->meterReset = 0;
    }

    const bool computePeak = GetRecordInt(inRecord, kMixer20Field_COMPUTE_PEAK) == 1;
    bool allSilent = inSilentStrips != nullptr && inStripScale == nullptr;
    for (int k = 0; k < kMixer20StripCount && allSilent; ++k)
        allSilent = inSilentStrips[k];
    const uint8_t* const stripWords = static_cast<const uint8_t*>(inRecord) + 4 * Mixer20LevelField(0);
    constexpr size_t kStripWordBytes = sizeof(ioQuiet->words);
    // The strips would do as they did last block: nothing (no strip is mixed,
    // so nothing reaches the outputs, the buses or the meters either).
    const bool quiet = ioQuiet != nullptr && allSilent && ioQuiet->valid != 0
                       && std::memcmp(ioQuiet->words, stripWords, kStripWordBytes) == 0
                       && std::memcmp(ioQuiet->gains, ioState->stripGain, sizeof(ioQuiet->gains)) == 0;
    bool anySolo = false;
    for (int k = 0; k < kMixer20StripCount && !quiet; ++k)
        anySolo = anySolo || GetRecordInt(inRecord, Mixer20SoloField(k)) != 0;

    bool changed = false; // a gain moved or a strip was mixed
    bool mainMixed = false;
    for (int k = 0; k < kMixer20StripCount && !quiet; ++k)
    {
        const float scale = inStripScale != nullptr ? inStripScale[k] : 1.0f;
        float target = scale * GetRecordFloat(inRecord, Mixer20LevelField(k));
        if (!std::isfinite(target)) // a corrupt level would stick in the glide
            target = 0.0f;
        const bool held = GetRecordInt(inRecord, Mixer20SoloField(k)) != 0 || k >= kMixer20FirstHeldStrip;
        const float gain = ioState->stripGain[k];
        const bool muted = GetRecordInt(inRecord, Mixer20MuteField(k)) != 0 && !held;
        if (muted)
        {
            target = 0.0f;
            ioState->meters[2 * k] = 0.0f;
            ioState->meters[2 * k + 1] = 0.0f;
            if (gain <= 0.0f)
                continue;
        }
        else if (target <= 0.0f && gain <= 0.0f)
        {
            continue;
        }
        if (anySolo && !held)
            continue; // silent at once; gain and meters stay

        const float next = Glide(gain, target, kMixer20StripGlide);
        // A silent strip adds nothing and its peaks are 0, which leave its
        // meters as they are: only its gain moves on.
        if (inSilentStrips != nullptr && inSilentStrips[k])
        {
            changed = changed || next != gain;
            ioState->stripGain[k] = next;
            continue;
        }
        changed = true;
        const float step = (next - gain) / static_cast<float>(kFrames);
        const bool toMain = GetRecordInt(inRecord, Mixer20OutputField(k)) == 0;
        float* const busLeft = toMain ? outLeft : ioState->bus[k].left;
        float* const busRight = toMain ? outRight : ioState->bus[k].right;
        const float* const inLeft = inStrips != nullptr && inStrips[k].mLeft != nullptr ? inStrips[k].mLeft : kSilentBlock;
        const float* const inRight =
            inStrips != nullptr && inStrips[k].mRight != nullptr ? inStrips[k].mRight : kSilentBlock;

        float peakLeft = 0.0f;
        float peakRight = 0.0f;
        if (inSilentStrips == nullptr || !inSilentStrips[k])
        {
            MixStrip(inLeft, inRight, busLeft, busRight, gain, step, &peakLeft, &peakRight);
            if (!toMain)
                ioState->busWritten |= 1u << k;
            mainMixed = mainMixed || toMain;
        }
        // A muted strip's meters read 0 while it fades out.
        if (computePeak && !muted)
        {
            ioState->meters[2 * k] = MeterMax(ioState->meters[2 * k], peakLeft);
            ioState->meters[2 * k + 1] = MeterMax(ioState->meters[2 * k + 1], peakRight);
        }
        ioState->stripGain[k] = next;
    }

    if (ioQuiet != nullptr)
    {
        ioQuiet->valid = allSilent && !changed ? 1u : 0u;
        if (ioQuiet->valid != 0 && !quiet)
        {
            std::memcpy(ioQuiet->words, stripWords, kStripWordBytes);
            std::memcpy(ioQuiet->gains, ioState->stripGain, sizeof(ioQuiet->gains));
        }
    }

    const float masterLevel = std::isfinite(inMasterLevel) ? inMasterLevel : 0.0f;
    ioState->masterGain = Glide(ioState->masterGain, masterLevel, kMixer20MasterGlide);
    // With nothing mixed into them the outputs are zeros, whose peak leaves
    // the main meters as they are (a meter is never negative or NaN).
    if (computePeak && mainMixed)
    {
        const float m = ioState->masterGain;
        float* const meters = ioState->meters;
        meters[kMixer20MainMeter] = MeterMax(meters[kMixer20MainMeter], m * BlockPeak(outLeft));
        meters[kMixer20MainMeter + 1] = MeterMax(meters[kMixer20MainMeter + 1], m * BlockPeak(outRight));
    }
    return mainMixed;
}

void Mixer20_TakeMeters(Mixer20State* ioState, float* outMeters)
{
    std::memcpy(outMeters, ioState->meters, sizeof(ioState->meters));
    ioState->meterReset = 1;
}

float* Mixer20_GetBusBuffer(Mixer20State* ioState, int32_t inIndex)
{
    if (ioState == nullptr || inIndex < 0 || inIndex >= kMixer20BusBufferCount)
        return nullptr;
    Mixer20Bus& bus = ioState->bus[inIndex / 2];
    return (inIndex & 1) == 0 ? bus.left : bus.right;
}

Mixer20State* GetMixer20State(ModuleInstance* inInstance)
{
    if (inInstance == nullptr)
        return nullptr;
    return reinterpret_cast<Mixer20State*>(reinterpret_cast<uint8_t*>(inInstance) + kStateOffset);
}

int32_t Mixer20_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                     KernelGlobals* inGlobals)
{
    if (BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr)
        return -1;
    Mixer20_ClearState(GetMixer20State(ioInstance));
    return 0;
}

int32_t Mixer20_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                        const int32_t* inPinCounts)
{
    if (inConnections != nullptr && inSources != nullptr && inPinCounts != nullptr)
        return 0;
    PinBuffer** const pins = GetModulePinArray(ioInstance);
    if (pins == nullptr)
        return 0;
    for (int pin = 0; pin < kOutputPinCount; ++pin)
    {
        float* const values = WritablePinValues(pins[pin]);
        if (values != nullptr)
            std::memset(values, 0, kFrames * sizeof(float));
    }
    return 0;
}

bool Mixer20_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inStrips, const float* inStripScale,
                          float inMasterLevel, const bool* inSilentStrips, Mixer20QuietCache* ioQuiet)
{
    if (ioInstance == nullptr || ioInstance->mRecord == nullptr)
        return true;
    PinBuffer** const pins = GetModulePinArray(ioInstance);
    float scratchLeft[kFrames];
    float scratchRight[kFrames];
    float* left = pins != nullptr ? WritablePinValues(pins[0]) : nullptr;
    float* right = pins != nullptr ? WritablePinValues(pins[1]) : nullptr;
    // Without an output buffer the buses and meters still run.
    left = left != nullptr ? left : scratchLeft;
    right = right != nullptr ? right : scratchRight;
    const bool mixed = Mixer20_MixBlock(GetMixer20State(ioInstance), ioInstance->mRecord, inStrips, inStripScale,
                                        inMasterLevel, left, right, inSilentStrips, ioQuiet);
    // Without the pins, nothing is known of what they hold.
    return mixed || left == scratchLeft || right == scratchRight;
}

bool RegisterMixer20Module()
{
    ModuleOperations operations;
    operations.mBind = &Mixer20_Bind;
    operations.mProcess = &Mixer20_Process;
    return RegisterModuleOperations(kModuleTypeId_MIXER20, operations);
}

void Mixer20_SetParameter(int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue,
                          ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues,
                          void* ioRuntimeRecord, KernelGlobals* inGlobals)
{
    StripChange change;
    if (ioRuntimeRecord == nullptr || !ApplyMixer20Parameter(inRawValue, inParamIndex, ioRuntimeRecord, &change))
        return;
    *outDisplayValue = change.display;
    *outUnitCode = change.unit;
    outFieldIds[0] = change.field;
    outFieldValues[0] = change.bits;
}

void Mixer20_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                        KernelGlobals* inGlobals)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr)
        return;
    StripChange change;
    if (kComputePeakWord < inSizeWords)
        ApplyMixer20Parameter(ReadLoaderWord(inRecordAddress, kComputePeakWord), kComputePeakIndex, ioRuntimeRecord,
                              &change);
    // Stored word n is parameter index n: the setter's path, so a switch
    // stored as any non-zero value reloads as on, as it was set.
    for (int word = kFirstStripIndex; word < kComputePeakWord && word < inSizeWords; ++word)
        ApplyMixer20Parameter(ReadLoaderWord(inRecordAddress, word), word, ioRuntimeRecord, &change);
}

} // namespace CORVANE_ZELKO_NUVO
