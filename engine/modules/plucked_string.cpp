#include "engine/modules/plucked_string.h"
#include "engine/modules/parameter_table.h"

#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/setter_result.h"
#include "engine/program/connection.h"
#include "engine/program/module_glue.h"
#include "engine/program/program.h"
#include "core/kernel_globals.h"
#include "core/pin_buffer.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

static_assert(sizeof(ModuleInstance) + sizeof(KarplusStrongState) <= static_cast<size_t>(GetModuleInstancePayloadBytes(0)),
              "the plucked string's state fits its pool block");

namespace
{

constexpr int kFrames = kKernelBlockFrames;
constexpr double kPi = 3.14159265358979323846;

constexpr uint32_t kNoiseSeed = 10000000u;
constexpr uint32_t kNoiseMultiplier = 16807u;
constexpr uint32_t kNoiseMantissaMask = 0x007FFFFFu;
constexpr uint32_t kNoiseExponentTwo = 0x40000000u; // 2.0f: values 2..4
constexpr float kStartPeriod = 100.0f;
constexpr float kPeriodSmoothing = 0.05f;
constexpr float kDampingSmoothing = 0.05f;
constexpr float kEnvelopeAttackRate = 200.0f; // 1/s
constexpr float kEnvelopeReleaseRate = 50.0f;

// The single-precision bases of the curves.
constexpr float kNoiseBase = 1999.9998779f;
constexpr float kFrequencyBase = 1700.6803f;

constexpr ParameterUnitCode kUnitPlain = 13;
constexpr ParameterUnitCode kUnitPercent = 11;
constexpr ParameterUnitCode kUnitHertz = 15;

// Default stored words 7-10 (damping, noise, frequency, poles).
constexpr int32_t kDefaultWords[4] = {8128, 0, 8128, 1};

// NaN gives the low end.
float Limit(float inValue, float inLow, float inHigh)
{
    return inValue > inLow ? (inValue < inHigh ? inValue : inHigh) : inLow;
}

float Fraction(int32_t inRaw)
{
    return Limit(static_cast<float>(inRaw) * kRawToFraction, 0.0f, 1.0f);
}

// e^y by its series to the third power.
float ExpSeries(float inY)
{
    return 1.0f + inY + inY * inY * 0.5f + inY * inY * inY * (1.0f / 6.0f);
}

float MapNoise(float inX)
{
    const float value = std::pow(kNoiseBase, inX) * 0.001f - 0.001f;
    return value > 0.0f ? value : 0.0f;
}

float MapFrequency(float inX)
{
    return std::pow(kFrequencyBase, inX) * kKarplusStrongMinFrequency;
}

int32_t ClampPoles(int32_t inRaw)
{
    return inRaw < 0 ? 0 : (inRaw > kKarplusStrongMaxPoles ? kKarplusStrongMaxPoles : inRaw);
}

inline bool ApplyParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                           SetterResult* outResult)
{
    SetterResult& result = *outResult;
    const float x = Fraction(inRaw);
    switch (inIndex)
    {
    case kKarplusStrongParam_NOISE:
    {
        const float noise = MapNoise(x);
        SetRecordFloat(ioRecord, kKarplusStrongField_NOISE, noise);
        result.Display(noise, kUnitPlain);
        result.AddPair(kKarplusStrongField_NOISE, FloatBits(noise));
        break;
    }
    case kKarplusStrongParam_DAMPING:
    {
        const float damping = KarplusStrong_MapDamping(x);
        SetRecordFloat(ioRecord, kKarplusStrongField_DAMPING, damping);
        result.Display(damping * 100.0f, kUnitPercent);
        result.AddPair(kKarplusStrongField_DAMPING, FloatBits(damping));
        break;
    }
    case kKarplusStrongParam_FREQUENCY:
    {
        const float frequency = MapFrequency(x);
        SetRecordFloat(ioRecord, kKarplusStrongField_FREQUENCY, frequency);
        result.Display(frequency, kUnitHertz);
        result.AddPair(kKarplusStrongField_FREQUENCY, FloatBits(frequency));
        break;
    }
    case kKarplusStrongParam_POLES:
    {
        const int32_t poles = ClampPoles(inRaw);
        SetRecordInt(ioRecord, kKarplusStrongField_POLES, poles);
        result.Display(static_cast<float>(poles), kUnitPlain);
        result.AddPair(kKarplusStrongField_POLES, poles);
        break;
    }
    default:
        return result.changed;
    }
    result.changed = true;
    return result.changed;
}

// Phase delay (samples) at inOmega of the damping tap: p one-pole sections
// y = (1 - m) y + m x.
double TapPhaseDelay(int32_t inPoles, float inDamping, double inOmega, double inCos, double inSin)
{
    if (inPoles <= 0)
        return 0.0;
    const double a = 1.0 - static_cast<double>(inDamping);
    return inPoles * std::atan2(a * inSin, 1.0 - a * inCos) / inOmega;
}

// Phase delay (samples) at inOmega of the cubic read at fraction inF,
// measured from its base sample.
double CubicPhaseDelay(double inF, double inOmega, double inCos, double inSin)
{
    const double f = inF;
    const double f2 = f * f;
    const double f3 = f2 * f;
    // Weights of the newer sample, the base and the two older ones.
    const double wq = -0.5 * f + f2 - 0.5 * f3;
    const double wc = 1.0 - 2.5 * f2 + 1.5 * f3;
    const double wp = 0.5 * f + 2.0 * f2 - 1.5 * f3;
    const double wr = -0.5 * f2 + 0.5 * f3;
    const double c1 = inCos;
    const double s1 = inSin;
    const double c2 = c1 * c1 - s1 * s1;
    const double s2 = 2.0 * s1 * c1;
    const double re = wq * c1 + wc + wp * c1 + wr * c2;
    const double im = wq * s1 - wp * s1 - wr * s2;
    return -std::atan2(im, re) / inOmega;
}

// The read delay that makes a loop of inPeriod samples: the write after the
// read adds one sample, the damping tap and the cubic read their phase
// delays at the fundamental.
float LoopDelay(float inPeriod, int32_t inPoles, float inDamping)
{
    const double omega = 2.0 * kPi / static_cast<double>(inPeriod);
    const double c = std::cos(omega);
    const double s = std::sin(omega);
    const double wanted = static_cast<double>(inPeriod) - 1.0 - TapPhaseDelay(inPoles, inDamping, omega, c, s);
    double delay = wanted;
    for (int pass = 0; pass < 3 && delay >= kStringLineMinDelay && delay <= kStringLineMaxDelay; ++pass)
    {
        const double whole = std::floor(delay);
        delay = wanted - (whole + CubicPhaseDelay(delay - whole, omega, c, s) - delay);
    }
    return Limit(static_cast<float>(delay), kStringLineMinDelay, kStringLineMaxDelay);
}

// 16807 times the state, low 23 bits as the mantissa of a float in 2..4.
uint32_t NextNoise(uint32_t inState)
{
    return ((inState * kNoiseMultiplier) & kNoiseMantissaMask) | kNoiseExponentTwo;
}

float NoiseValue(uint32_t inState)
{
    float value;
    std::memcpy(&value, &inState, sizeof(value));
    return value;
}

float* LineBufferOf(const ModuleInstance* inInstance, const void* inRecord, KernelGlobals* inGlobals)
{
    if (inGlobals == nullptr || inGlobals->mScratchArena == nullptr || inRecord == nullptr)
        return nullptr;
    // Not resident yet: no line (silence) rather than a page fault here.
    if (!inGlobals->IsScratchResident())
    {
        inGlobals->AskForScratch();
        return nullptr;
    }
    const int32_t voice = GetModuleInstanceVoice(inInstance);
    if (voice < 0 || voice >= kKernelVoiceCount)
        return nullptr;
    const int32_t block = static_cast<const RuntimeRecordHeader*>(inRecord)->mBlockId;
    const int32_t string = block == kKarplusStrongFirstBlock + 1 ? 1 : 0;
    const size_t line = static_cast<size_t>(voice * 2 + string);
    return inGlobals->mScratchArena + line * kStringLineLength;
}

} // namespace

KarplusStrongState* GetKarplusStrongState(ModuleInstance* inInstance)
{
    if (inInstance == nullptr || GetModuleInstanceType(inInstance) != kModuleTypeId_KARPLUS_STRONG)
        return nullptr;
    return reinterpret_cast<KarplusStrongState*>(reinterpret_cast<uint8_t*>(inInstance) + sizeof(ModuleInstance));
}

void StringLine_Clear(StringLine* ioLine)
{
    if (ioLine != nullptr && ioLine->mBuffer != nullptr)
        std::memset(ioLine->mBuffer, 0, sizeof(float) * kStringLineLength);
}

float StringLine_Read(const StringLine* inLine, float inDelay)
{
    if (inLine == nullptr || inLine->mBuffer == nullptr)
        return 0.0f;
    const float delay = Limit(inDelay, 0.0f, kStringLineMaxDelay);
    const int32_t whole = static_cast<int32_t>(delay);
    const float f = delay - static_cast<float>(whole);
    const float* const buf = inLine->mBuffer;
    const int32_t n = inLine->mWriteIndex - whole;
    const float c = buf[n & kStringLineMask];
    const float p = buf[(n - 1) & kStringLineMask];
    const float q = buf[(n + 1) & kStringLineMask];
    const float r = buf[(n - 2) & kStringLineMask];
    const float e = (p - q) * 0.5f;
    const float g = (r - c) * 0.5f + (c - p + e + (c - p));
    return ((f * g - (c - p + e + g)) * f + e) * f + c;
}

float KarplusStrong_MapDamping(float inX)
{
    if (inX > 0.5f)
        return 1.0f - 0.01f * std::pow(50.0f, 2.0f - 2.0f * inX);
    return 0.01f * std::pow(50.1f, 2.0f * inX) - 0.01f;
}

void KarplusStrong_Reset(ModuleInstance* ioInstance)
{
    if (KarplusStrongState* const state = GetKarplusStrongState(ioInstance))
        StringLine_Clear(&state->mLine);
}

int32_t KarplusStrong_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                           KernelGlobals* inGlobals)
{
    if (BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr)
        return -1;
    KarplusStrongState* const state = GetKarplusStrongState(ioInstance);
    if (state == nullptr || inRecord == nullptr)
        return -1;
    // The slice follows the voice and block, whatever was kept.
    state->mLine.mBuffer = LineBufferOf(ioInstance, inRecord, inGlobals);
    if ((ioInstance->mFlags & kModuleKeepStateFlag) == 0)
    {
        state->mLine.mWriteIndex = 0;
        state->mLine.mMask = kStringLineMask;
        state->mLine.mLength = kStringLineLength;
        state->mNoiseState = kNoiseSeed;
        state->mPeriodSmooth1 = kStartPeriod;
        state->mPeriodSmooth2 = kStartPeriod;
        state->mLastDelay = kStartPeriod - 1.0f;
        state->mDamping = 0.0f;
        state->mDampingSmoothed = 0.0f;
        state->mEnvelope = 0.0f;
    }
    state->mLine.mWriteIndex &= kStringLineMask;
    StringLine_Clear(&state->mLine);
    state->mOnePole = 0.0f;
    state->mTwoPole = 0.0f;
    return 0;
}

int32_t KarplusStrong_Process(ModuleInstance* ioInstance, const Connection* inConnections,
                              PinBuffer* const* inSources, const int32_t* inPinCounts)
{
    KarplusStrongState* const state = GetKarplusStrongState(ioInstance);
    if (state == nullptr)
        return 0;
    PinBuffer* const output = IsWritablePin(state->mPins[kKarplusStrongOutput_OUT])
                                  ? state->mPins[kKarplusStrongOutput_OUT]
                                  : nullptr;
    const void* const record = ioInstance->mRecord;
    KernelGlobals* const globals = ioInstance->mGlobals;
    int32_t counts[kKarplusStrongInputCount];
    const bool wired = inConnections != nullptr && inSources != nullptr && inPinCounts != nullptr;
    BoundPinCounts(wired ? inPinCounts : nullptr, kKarplusStrongInputCount, counts);
    const int32_t audioCount = counts[kKarplusStrongInput_AUDIO];
    if (output == nullptr || record == nullptr || globals == nullptr || audioCount == 0
        || inSources[0] == nullptr || state->mLine.mBuffer == nullptr)
    {
        if (output != nullptr)
            FillPinBuffer(output, 0.0f);
        return 0;
    }

    float excitation[kFrames];
    for (int i = 0; i < kFrames; ++i)
        excitation[i] = FiniteOrZero(inSources[0]->mValues[i]);

    PinFrame frames[kKarplusStrongInputCount - 1];
    GatherModuleInputs(ioInstance, inConnections + audioCount, inSources + audioCount,
                       counts + kKarplusStrongInput_FM, kKarplusStrongInputCount - 1, frames);
    const float fm = FiniteOrZero(frames[kKarplusStrongInput_FM - 1].mValues[0]);
    const float damp = FiniteOrZero(frames[kKarplusStrongInput_DAMP - 1].mValues[0]);

    const float rate = globals->mRate.mSampleRate > 0.0f ? globals->mRate.mSampleRate : 44100.0f;
    const float T = 1.0f / rate;

    // Stored fields are clamped here too: records arrive whole from the GUI side.
    const float noiseAmount = Limit(GetRecordFloat(record, kKarplusStrongField_NOISE), 0.0f, 2.0f);
    const int32_t poles = ClampPoles(GetRecordInt(record, kKarplusStrongField_POLES));
    const float baseFrequency = Limit(GetRecordFloat(record, kKarplusStrongField_FREQUENCY),
                                      kKarplusStrongMinFrequency, kKarplusStrongMaxFrequency);
    const float baseDamping = Limit(GetRecordFloat(record, kKarplusStrongField_DAMPING), 0.0f,
                                    kKarplusStrongMaxDamping);

    // Pitch: two one-pole smoothers on the period.
    const float frequency = Limit(SemitonesToRatio(fm * 192.0f) * baseFrequency, kKarplusStrongMinFrequency,
                                  kKarplusStrongMaxFrequency);
    const float period = rate / frequency;
    state->mPeriodSmooth1 = period * kPeriodSmoothing + state->mPeriodSmooth1 * (1.0f - kPeriodSmoothing);
    state->mPeriodSmooth2 = state->mPeriodSmooth1 * kPeriodSmoothing + state->mPeriodSmooth2 * (1.0f - kPeriodSmoothing);

    // Damping: smoothed target, then a linear run over the block.
    const float dampingTarget = Limit(baseDamping + damp * 2.0f, 0.0f, kKarplusStrongMaxDamping);
    const float u = FlushDenormal(state->mDampingSmoothed * (1.0f - kDampingSmoothing) + dampingTarget * kDampingSmoothing);
    state->mDampingSmoothed = u;
    float m = Limit(state->mDamping, 0.0f, kKarplusStrongMaxDamping);
    const float mStep = (u - m) * (1.0f / kFrames);

    const float endDelay = LoopDelay(state->mPeriodSmooth2, poles, u);
    float delay = Limit(state->mLastDelay, kStringLineMinDelay, kStringLineMaxDelay);
    const float delayStep = (endDelay - delay) * (1.0f / kFrames);

    const float attack = ExpSeries(-kEnvelopeAttackRate * T);
    const float release = ExpSeries(-kEnvelopeReleaseRate * T);

    StringLine* const line = &state->mLine;
    float* const buf = line->mBuffer;
    int32_t w = line->mWriteIndex & kStringLineMask;
    float y1 = state->mOnePole;
    float y2 = state->mTwoPole;
    float env = state->mEnvelope;
    uint32_t noise = state->mNoiseState;
    float* const out = output->mValues;

    for (int i = 0; i < kFrames; ++i)
    {
        m += mStep;
        delay += delayStep;
        line->mWriteIndex = w;
        const float A = StringLine_Read(line, delay);

        const float oneMinus = 1.0f - m;
        y1 = FlushDenormal(oneMinus * y1 + A * m);
        y2 = FlushDenormal(oneMinus * y2 + m * y1);
        const float C = poles == 0 ? A * m : (poles == 1 ? y1 : y2);

        const float level = std::fabs(C);
        const float k = level > env ? attack : release;
        env = FlushDenormal((1.0f - k) * level + k * env);

        noise = NextNoise(noise);
        const float F = env * noiseAmount * (NoiseValue(noise) - 3.0f) + C;

        const float m2 = m * m;
        const float drive = 1.25f * m2 * m2 - 0.25f;
        const float G = FlushDenormal(FastTanh(F) * 0.99f * (drive > 0.0f ? drive : 0.0f) + oneMinus * F + excitation[i]);

        out[i] = G;
        w = (w + 1) & kStringLineMask;
        buf[w] = G;
    }

    line->mWriteIndex = w;
    state->mOnePole = y1;
    state->mTwoPole = y2;
    state->mEnvelope = env;
    state->mNoiseState = noise;
    state->mDamping = u;
    state->mLastDelay = endDelay;
    return 0;
}

VEK_DEFINE_APPLY_SETTER(KarplusStrong, &ApplyParameter)

void KarplusStrong_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                              KernelGlobals* inGlobals)
{
    (void)inGlobals;
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr || inSizeWords <= 0)
        return;
    const int32_t version = (ReadLoaderWord(inRecordAddress, 0) >> 8) & 0x7F;
    static_cast<RuntimeRecordHeader*>(ioRuntimeRecord)->mReserved0 = static_cast<uint8_t>(version);
    SetterResult unused;
    for (int32_t word = kKarplusStrongParam_DAMPING; word <= kKarplusStrongParam_POLES; ++word)
    {
        // A short record keeps the default words.
        const int32_t raw = word < inSizeWords ? ReadLoaderWord(inRecordAddress, word)
                                               : kDefaultWords[word - kKarplusStrongParam_DAMPING];
        ApplyParameter(raw, word, ioRuntimeRecord, nullptr, &unused);
    }
}

void RegisterKarplusStrongKernels()
{
    ModuleOperations operations;
    operations.mReset = &KarplusStrong_Reset;
    operations.mBind = &KarplusStrong_Bind;
    operations.mProcess = &KarplusStrong_Process;
    RegisterModuleOperations(kModuleTypeId_KARPLUS_STRONG, operations);
}

} // namespace CORVANE_ZELKO_NUVO
