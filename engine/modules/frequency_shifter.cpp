#include "engine/modules/frequency_shifter.h"
#include "engine/modules/parameter_table.h"

#include "engine/modules/amplifier_common.h"
#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/setter_result.h"
#include "engine/program/module_glue.h"
#include "core/pin_buffer.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace CORVANE_ZELKO_NUVO
{

using namespace amplifier_detail;

static_assert(sizeof(ModuleInstance) + sizeof(BodShiftState) <= static_cast<size_t>(GetModuleInstancePayloadBytes(3)),
              "the BodShift's state fits its pool block");
static_assert(kBodShiftField_MIXTURE * 4 + 4 <= 40, "the BodShift's fields fit its runtime record");

const float kBodShiftInPhaseCoefficients[kBodShiftSections] = {0.998173833f, 0.983337104f, 0.91392684f,
                                                                0.615668714f, -0.153566077f};
const float kBodShiftQuadratureCoefficients[kBodShiftSections] = {-0.671350062f, 0.287653416f, 0.812664151f,
                                                                   0.96167177f, 0.993202507f};

namespace
{

constexpr ParameterUnitCode kUnitHertz = 1;
constexpr ParameterUnitCode kUnitFraction = 4;
constexpr ParameterUnitCode kUnitInteger = 8;
constexpr ParameterUnitCode kUnitFrequency = 15;

constexpr float kPi = 3.14159265358979323846f;
constexpr float kFallbackSampleRate = 44100.0f;
// Inputs are held to this magnitude so no state can overflow.
constexpr float kMaxInput = 1.0e6f;
// The oscillator keeps s^2 + c^2 - k s c (0.25 after a bind) for a fixed
// step; a changing step lets it wander, so it is pulled back past 1 %.
constexpr float kOscillatorInvariant = 0.25f;
constexpr float kInvariantTolerance = 0.0025f;
constexpr float kMinInvariant = 1.0e-6f;
// Modulation beyond this many octaves (mode 0) or ranges only saturates.
constexpr float kMaxModulation = 64.0f;

constexpr float kModeSpans[kBodShiftModeCount] = {0.0f, 10.0f, 100.0f, 1000.0f, 10000.0f};
constexpr float kModeDepths[kBodShiftModeCount] = {0.0f, 5.0f, 50.0f, 500.0f, 5000.0f};

// The mode 0-4 of a record, or -1 for anything else.
int32_t ReadMode(const void* inRecord)
{
    const float mode = GetRecordFloat(inRecord, kBodShiftField_MODE);
    if (!(mode >= 0.0f && mode < static_cast<float>(kBodShiftModeCount)))
        return -1;
    return static_cast<int32_t>(mode);
}

float SampleRateOf(const KernelGlobals* inGlobals)
{
    const float rate = inGlobals != nullptr ? inGlobals->mRate.mSampleRate : 0.0f;
    return rate > 0.0f && rate < 1e7f ? rate : kFallbackSampleRate;
}

void StoreShift(void* ioRecord, SetterResult* ioResult)
{
    const float hz = BodShift_MapFrequency(ioRecord);
    SetRecordFloat(ioRecord, kBodShiftField_SHIFT_HZ, hz);
    if (ioResult != nullptr)
        ioResult->AddPair(kBodShiftField_SHIFT_HZ, FloatBits(hz));
}

inline bool ApplyBodShiftParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                            SetterResult* outResult)
{
    SetterResult& result = *outResult;
    const float x = RawToFraction(inRaw);
    switch (inIndex)
    {
    case kBodShiftParam_RANGE:
    {
        const float mode = static_cast<float>(inRaw);
        SetRecordFloat(ioRecord, kBodShiftField_MODE, mode);
        result.Display(mode, kUnitInteger);
        result.AddPair(kBodShiftField_MODE, FloatBits(mode));
        StoreShift(ioRecord, &result);
        break;
    }
    case kBodShiftParam_FREQUENCY:
        SetRecordFloat(ioRecord, kBodShiftField_FREQUENCY, x);
        result.AddPair(kBodShiftField_FREQUENCY, FloatBits(x));
        StoreShift(ioRecord, &result);
        result.Display(GetRecordFloat(ioRecord, kBodShiftField_SHIFT_HZ),
                       ReadMode(ioRecord) == 1 ? kUnitHertz : kUnitFrequency);
        break;
    case kBodShiftParam_MIXTURE:
        SetRecordFloat(ioRecord, kBodShiftField_MIXTURE, x);
        result.Display(x, kUnitFraction);
        result.AddPair(kBodShiftField_MIXTURE, FloatBits(x));
        break;
    default:
        return result.changed;
    }
    result.changed = true;
    return result.changed;
}

void ResetState(BodShiftState* ioState)
{
    ioState->mSine = 0.5f;
    ioState->mCosine = 0.0f;
    for (int i = 0; i < kBodShiftSections; ++i)
    {
        ioState->mInPhase[i] = BodShiftSection{0.0f, 0.0f};
        ioState->mQuadrature[i] = BodShiftSection{0.0f, 0.0f};
    }
}

#if defined(__SSE2__)
// The ten sections as one wavefront in three vectors: lanes (I, Q) of
// sections 0 and 1, of 2 and 3, and of 4 (upper half idle). At step t
// section j works on sample t - j, so the lanes of a step never depend on
// each other and each one does exactly the scalar section's arithmetic. The
// denormal flush is (v + guard) - guard on every lane: from 2^-58 up that
// gives v back exactly, which is why the scalar form may skip it there.
struct SectionWave
{
    __m128 lastIn[3];
    __m128 lastOut[3];
    __m128 coefficients[3];
};

SectionWave LoadWave(const BodShiftState* inState)
{
    SectionWave wave;
    const BodShiftSection* const iChain = inState->mInPhase;
    const BodShiftSection* const qChain = inState->mQuadrature;
    for (int v = 0; v < 3; ++v)
    {
        const int first = 2 * v;
        const int second = first + 1 < kBodShiftSections ? first + 1 : -1;
        auto lanes = [&](auto inPick) {
            return _mm_setr_ps(inPick(iChain[first]), inPick(qChain[first]),
                               second >= 0 ? inPick(iChain[second]) : 0.0f,
                               second >= 0 ? inPick(qChain[second]) : 0.0f);
        };
        wave.lastIn[v] = lanes([](const BodShiftSection& inSection) { return inSection.mLastIn; });
        wave.lastOut[v] = lanes([](const BodShiftSection& inSection) { return inSection.mLastOut; });
        wave.coefficients[v] =
            _mm_setr_ps(kBodShiftInPhaseCoefficients[first], kBodShiftQuadratureCoefficients[first],
                        second >= 0 ? kBodShiftInPhaseCoefficients[second] : 0.0f,
                        second >= 0 ? kBodShiftQuadratureCoefficients[second] : 0.0f);
    }
    return wave;
}

void StoreWave(const SectionWave& inWave, BodShiftState* ioState)
{
    alignas(16) float in[3][4];
    alignas(16) float out[3][4];
    for (int v = 0; v < 3; ++v)
    {
        _mm_store_ps(in[v], inWave.lastIn[v]);
        _mm_store_ps(out[v], inWave.lastOut[v]);
    }
    for (int j = 0; j < kBodShiftSections; ++j)
    {
        const int v = j / 2;
        const int lane = 2 * (j % 2);
        ioState->mInPhase[j] = BodShiftSection{in[v][lane], out[v][lane]};
        ioState->mQuadrature[j] = BodShiftSection{in[v][lane + 1], out[v][lane + 1]};
    }
}

// One step of the wavefront; inPair holds the step's input sample in its two
// low lanes. With masks, a lane whose section has not started yet or has
// finished the block keeps its state.
template <bool kMasked>
inline void WaveStep(SectionWave& ioWave, __m128 inPair, const __m128* inActive)
{
    const __m128 guard = _mm_set1_ps(kDenormalGuard);
    const __m128 inputs[3] = {_mm_movelh_ps(inPair, ioWave.lastOut[0]),
                              _mm_shuffle_ps(ioWave.lastOut[0], ioWave.lastOut[1], _MM_SHUFFLE(1, 0, 3, 2)),
                              _mm_movehl_ps(ioWave.lastOut[1], ioWave.lastOut[1])};
    for (int v = 0; v < 3; ++v)
    {
        const __m128 raw = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(inputs[v], ioWave.lastOut[v]), ioWave.coefficients[v]),
                                      ioWave.lastIn[v]);
        const __m128 out = _mm_sub_ps(_mm_add_ps(raw, guard), guard);
        if (kMasked)
        {
            const __m128 active = inActive[v];
            ioWave.lastIn[v] = _mm_or_ps(_mm_and_ps(active, inputs[v]), _mm_andnot_ps(active, ioWave.lastIn[v]));
            ioWave.lastOut[v] = _mm_or_ps(_mm_and_ps(active, out), _mm_andnot_ps(active, ioWave.lastOut[v]));
        }
        else
        {
            ioWave.lastIn[v] = inputs[v];
            ioWave.lastOut[v] = out;
        }
    }
}

// Lane masks of the steps where some section idles (the first and the last
// kWaveLag steps of a block): all bits set where the lane's section works.
constexpr int kWaveLag = kBodShiftSections - 1;

struct WaveMasks
{
    alignas(16) int32_t lanes[2 * kWaveLag][3][4];
};

constexpr WaveMasks MakeWaveMasks()
{
    WaveMasks masks{};
    for (int row = 0; row < 2 * kWaveLag; ++row)
    {
        const int step = row < kWaveLag ? row : kPinBufferAudioValues + row - kWaveLag;
        for (int v = 0; v < 3; ++v)
            for (int lane = 0; lane < 4; ++lane)
            {
                const int section = 2 * v + lane / 2;
                const int sample = step - section;
                const bool works = section < kBodShiftSections && sample >= 0 && sample < kPinBufferAudioValues;
                masks.lanes[row][v][lane] = works ? -1 : 0;
            }
    }
    return masks;
}

constexpr WaveMasks kWaveMasks = MakeWaveMasks();

inline void MaskedWaveStep(SectionWave& ioWave, __m128 inPair, int inRow)
{
    const __m128 masks[3] = {_mm_load_ps(reinterpret_cast<const float*>(kWaveMasks.lanes[inRow][0])),
                             _mm_load_ps(reinterpret_cast<const float*>(kWaveMasks.lanes[inRow][1])),
                             _mm_load_ps(reinterpret_cast<const float*>(kWaveMasks.lanes[inRow][2]))};
    WaveStep<true>(ioWave, inPair, masks);
}

// The block's input times the connection's amount, held to +-kMaxInput (NaN
// reads as 0); true when every value is zero.
bool HoldInput(const float* inInput, float inAmount, float* outHeld)
{
    const __m128 amount = _mm_set1_ps(inAmount);
    const __m128 high = _mm_set1_ps(kMaxInput);
    const __m128 low = _mm_set1_ps(-kMaxInput);
    const __m128 zero = _mm_setzero_ps();
    int nonZero = 0;
    for (int n = 0; n < kPinBufferAudioValues; n += 4)
    {
        __m128 x = _mm_mul_ps(_mm_loadu_ps(inInput + n), amount);
        x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
        x = _mm_max_ps(_mm_min_ps(x, high), low);
        nonZero |= _mm_movemask_ps(_mm_cmpneq_ps(x, zero));
        _mm_store_ps(outHeld + n, x);
    }
    return nonZero == 0;
}

// Runs both chains over one block of held input: outI, outQ get their last
// sections' outputs for the block's samples.
void RunChains(BodShiftState* ioState, const float* inHeld, float* outI, float* outQ)
{
    // Each sample twice, one for each chain.
    alignas(16) float pairs[2 * kPinBufferAudioValues];
    for (int n = 0; n < kPinBufferAudioValues; n += 4)
    {
        const __m128 x = _mm_load_ps(inHeld + n);
        _mm_store_ps(pairs + 2 * n, _mm_unpacklo_ps(x, x));
        _mm_store_ps(pairs + 2 * n + 4, _mm_unpackhi_ps(x, x));
    }
    auto pairAt = [&](int inSample) {
        return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pairs + 2 * inSample)));
    };

    SectionWave wave = LoadWave(ioState);
    alignas(16) float last[2 * kPinBufferAudioValues + 4];
    for (int t = 0; t < kWaveLag; ++t)
        MaskedWaveStep(wave, pairAt(t), t);
    for (int t = kWaveLag; t < kPinBufferAudioValues; ++t)
    {
        WaveStep<false>(wave, pairAt(t), nullptr);
        _mm_storel_pi(reinterpret_cast<__m64*>(last + 2 * (t - kWaveLag)), wave.lastOut[2]);
    }
    for (int t = kPinBufferAudioValues; t < kPinBufferAudioValues + kWaveLag; ++t)
    {
        MaskedWaveStep(wave, _mm_setzero_ps(), t - kPinBufferAudioValues + kWaveLag);
        _mm_storel_pi(reinterpret_cast<__m64*>(last + 2 * (t - kWaveLag)), wave.lastOut[2]);
    }
    StoreWave(wave, ioState);
    for (int n = 0; n < kPinBufferAudioValues; ++n)
    {
        outI[n] = last[2 * n];
        outQ[n] = last[2 * n + 1];
    }
}
#else
float SafeInput(float inValue)
{
    return inValue == inValue ? Limit(inValue, -kMaxInput, kMaxInput) : 0.0f;
}

inline float RunChain(BodShiftSection* ioSections, const float* inCoefficients, float inValue)
{
    float value = inValue;
    for (int i = 0; i < kBodShiftSections; ++i)
    {
        BodShiftSection& section = ioSections[i];
        const float out = FlushDenormal((value + section.mLastOut) * inCoefficients[i] - section.mLastIn);
        section.mLastIn = value;
        section.mLastOut = out;
        value = out;
    }
    return value;
}

bool HoldInput(const float* inInput, float inAmount, float* outHeld)
{
    bool silent = true;
    for (int n = 0; n < kPinBufferAudioValues; ++n)
    {
        outHeld[n] = SafeInput(inInput[n] * inAmount);
        silent = silent && outHeld[n] == 0.0f;
    }
    return silent;
}

void RunChains(BodShiftState* ioState, const float* inHeld, float* outI, float* outQ)
{
    for (int n = 0; n < kPinBufferAudioValues; ++n)
    {
        outI[n] = RunChain(ioState->mInPhase, kBodShiftInPhaseCoefficients, inHeld[n]);
        outQ[n] = RunChain(ioState->mQuadrature, kBodShiftQuadratureCoefficients, inHeld[n]);
    }
}
#endif

// The two chains' states as one run of floats.
constexpr int kChainValues = 4 * kBodShiftSections;
static_assert(offsetof(BodShiftState, mQuadrature) == offsetof(BodShiftState, mInPhase) + sizeof(float) * 2 * kBodShiftSections
                  && sizeof(BodShiftSection) == 2 * sizeof(float),
              "the chains' states are one run of floats");

// Every section's two values within +-inBound (0: exactly zero; NaN never).
bool ChainsWithin(const BodShiftState* inState, float inBound)
{
    const float* const values = &inState->mInPhase[0].mLastIn;
    bool within = true;
    for (int i = 0; i < kChainValues; ++i)
        within &= std::fabs(values[i]) <= inBound;
    return within;
}

// Silence into chains at rest: each section's output is zero (the flush
// turns the zeros of either sign into +0) and so stays every state but the
// first sections' last inputs, which take the block's last sample; the same
// values the full run leaves, without running it.
void RunChainsAtRest(BodShiftState* ioState, const float* inHeld, float* outI, float* outQ)
{
    std::memset(outI, 0, sizeof(float) * kPinBufferAudioValues);
    std::memset(outQ, 0, sizeof(float) * kPinBufferAudioValues);
    ioState->mInPhase[0].mLastIn = inHeld[kPinBufferAudioValues - 1];
    ioState->mQuadrature[0].mLastIn = inHeld[kPinBufferAudioValues - 1];
}

// The last block of the kernel's shifter chains: the states they started
// from, the held input and the floating-point mode, and the states and
// outputs they gave. A stereo voice playing a mono sample feeds its two
// shifters the same block from the same states, so the second finds its
// chains' run here bit for bit and copies it.
struct ChainMemo
{
    uint32_t mValid;
    uint32_t mMode;
    float mUnused[2];
    float mBefore[kChainValues];
    float mInput[kPinBufferAudioValues];
    float mAfter[kChainValues];
    float mInPhase[kPinBufferAudioValues];
    float mQuadrature[kPinBufferAudioValues];
};

static_assert(sizeof(ChainMemo) <= static_cast<size_t>(kKernelShifterMemoBytes), "the chain memo fits the globals");

ChainMemo* GetChainMemo(KernelGlobals* inGlobals)
{
    return inGlobals != nullptr ? reinterpret_cast<ChainMemo*>(inGlobals->mShifterMemo) : nullptr;
}

float* ChainValues(BodShiftState* inState)
{
    return &inState->mInPhase[0].mLastIn;
}

// The chains' block from the memo when it ran from these states and input.
bool RecallChains(const ChainMemo* inMemo, uint32_t inMode, BodShiftState* ioState, const float* inHeld, float* outI,
                  float* outQ)
{
    float* const values = ChainValues(ioState);
    if (inMemo == nullptr || inMemo->mValid == 0 || inMemo->mMode != inMode
        || std::memcmp(inMemo->mBefore, values, sizeof(inMemo->mBefore)) != 0
        || std::memcmp(inMemo->mInput, inHeld, sizeof(inMemo->mInput)) != 0)
        return false;
    std::memcpy(values, inMemo->mAfter, sizeof(inMemo->mAfter));
    std::memcpy(outI, inMemo->mInPhase, sizeof(inMemo->mInPhase));
    std::memcpy(outQ, inMemo->mQuadrature, sizeof(inMemo->mQuadrature));
    return true;
}

void RunAndKeepChains(ChainMemo* ioMemo, uint32_t inMode, BodShiftState* ioState, const float* inHeld, float* outI,
                      float* outQ)
{
    if (ioMemo != nullptr)
        std::memcpy(ioMemo->mBefore, ChainValues(ioState), sizeof(ioMemo->mBefore));
    RunChains(ioState, inHeld, outI, outQ);
    if (ioMemo == nullptr)
        return;
    ioMemo->mValid = 1;
    ioMemo->mMode = inMode;
    std::memcpy(ioMemo->mInput, inHeld, sizeof(ioMemo->mInput));
    std::memcpy(ioMemo->mAfter, ChainValues(ioState), sizeof(ioMemo->mAfter));
    std::memcpy(ioMemo->mInPhase, outI, sizeof(ioMemo->mInPhase));
    std::memcpy(ioMemo->mQuadrature, outQ, sizeof(ioMemo->mQuadrature));
}

// A silent block that leaves every section below kQuietTailEnd ends the
// tail: the flush alone would keep it circling a few steps above zero.
void EndQuietTail(BodShiftState* ioState)
{
    if (!ChainsWithin(ioState, kQuietTailEnd))
        return;
    for (int i = 0; i < kBodShiftSections; ++i)
    {
        ioState->mInPhase[i] = BodShiftSection{0.0f, 0.0f};
        ioState->mQuadrature[i] = BodShiftSection{0.0f, 0.0f};
    }
}

// Holds the oscillator on its starting orbit (see kOscillatorInvariant); an
// oscillator that has none (never set up, or not finite) starts again.
void KeepOscillatorOrbit(BodShiftState* ioState, float inStep)
{
    const float s = ioState->mSine;
    const float c = ioState->mCosine;
    const float invariant = s * s + c * c - inStep * s * c;
    if (!(invariant > kMinInvariant) || !std::isfinite(invariant))
    {
        ioState->mSine = 0.5f;
        ioState->mCosine = 0.0f;
        return;
    }
    if (std::fabs(invariant - kOscillatorInvariant) > kInvariantTolerance)
    {
        const float scale = std::sqrt(kOscillatorInvariant / invariant);
        ioState->mSine = s * scale;
        ioState->mCosine = c * scale;
    }
}

} // namespace

BodShiftState* GetBodShiftState(ModuleInstance* inInstance)
{
    if (inInstance == nullptr || GetModuleInstanceType(inInstance) != kModuleTypeId_BOD_SHIFT)
        return nullptr;
    return reinterpret_cast<BodShiftState*>(reinterpret_cast<uint8_t*>(inInstance) + sizeof(ModuleInstance));
}

float BodShift_MapFrequency(const void* inRecord)
{
    if (inRecord == nullptr)
        return 0.0f;
    const float x = Limit(GetRecordFloat(inRecord, kBodShiftField_FREQUENCY), 0.0f, 1.0f);
    const int32_t mode = ReadMode(inRecord);
    if (mode < 0)
        return 0.0f;
    if (mode == 0)
        return std::exp2(x * 10.0f);
    return (x - 0.5f) * kModeSpans[mode];
}

float BodShift_ShiftFrequency(const void* inRecord, float inSampleRate, bool inModulated, float inFm, float inDepth)
{
    if (inRecord == nullptr)
        return 0.0f;
    const float base = FiniteOrZero(Limit(GetRecordFloat(inRecord, kBodShiftField_SHIFT_HZ), -kBodShiftMaxShift,
                                          kBodShiftMaxShift));
    float shift = base;
    if (inModulated)
    {
        const float m = Limit(FiniteOrZero(inFm * inDepth), -kMaxModulation, kMaxModulation);
        const int32_t mode = ReadMode(inRecord);
        if (mode == 0)
            shift = std::pow(1024.0f, m) * base;
        else if (mode > 0)
            shift = m * kModeDepths[mode] + base;
    }
    const float rate = inSampleRate > 0.0f ? inSampleRate : kFallbackSampleRate;
    float limit = kBodShiftMaxShiftPerRate * rate;
    if (limit > kBodShiftMaxShift)
        limit = kBodShiftMaxShift;
    return shift == shift ? Limit(shift, -limit, limit) : 0.0f;
}

float BodShift_OscillatorStep(float inShiftHz, float inSampleRate)
{
    const float rate = inSampleRate > 0.0f ? inSampleRate : kFallbackSampleRate;
    const float x = kPi * inShiftHz / rate;
    const float x2 = x * x;
    const float sine = x * (1.0f - x2 / 6.0f * (1.0f - x2 / 20.0f * (1.0f - x2 / 42.0f)));
    return 2.0f * sine;
}

void BodShift_ForgetSharedChains(KernelGlobals* ioGlobals)
{
    if (ChainMemo* const memo = GetChainMemo(ioGlobals))
        memo->mValid = 0;
}

int32_t BodShift_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                      KernelGlobals* inGlobals)
{
    if (BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr)
        return -1;
    BodShiftState* const state = GetBodShiftState(ioInstance);
    if (state == nullptr || inRecord == nullptr)
        return -1;
    if ((ioInstance->mFlags & kModuleKeepStateFlag) == 0)
        ResetState(state);
    return 0;
}

int32_t BodShift_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                         const int32_t* inPinCounts)
{
    BodShiftState* const state = GetBodShiftState(ioInstance);
    if (state == nullptr || ioInstance->mRecord == nullptr)
        return 0;
    const void* const record = ioInstance->mRecord;

    // Missing (or shared) output buffers are written into a scratch block.
    float scratch[kBodShiftOutputCount][kPinBufferAudioValues];
    float* outputs[kBodShiftOutputCount];
    PinBuffer* pins[kBodShiftOutputCount];
    for (int pin = 0; pin < kBodShiftOutputCount; ++pin)
    {
        pins[pin] = IsWritablePin(state->mPins[pin]) ? state->mPins[pin] : nullptr;
        outputs[pin] = pins[pin] != nullptr ? pins[pin]->mValues : scratch[pin];
    }

    if (inConnections == nullptr || inSources == nullptr || inPinCounts == nullptr)
    {
        for (PinBuffer* pin : pins)
            if (pin != nullptr)
                FillPinBuffer(pin, 0.0f);
        return 0;
    }

    int32_t counts[kBodShiftInputCount];
    BoundPinCounts(inPinCounts, kBodShiftInputCount, counts);
    const PinBuffer* const input = counts[kBodShiftInput_AUDIO] > 0 ? inSources[0] : nullptr;
    if (input == nullptr)
    {
        for (float* out : outputs)
            std::memset(out, 0, sizeof(float) * kPinBufferAudioValues);
        return 0;
    }
    const float amount = ConnectionAmount(inConnections[0]);

    const int32_t fmFirst = counts[kBodShiftInput_AUDIO];
    const int32_t amFirst = fmFirst + counts[kBodShiftInput_FM];
    const bool fmConnected = counts[kBodShiftInput_FM] > 0;
    const bool amConnected = counts[kBodShiftInput_AM] > 0;
    float fm = 0.0f;
    if (fmConnected || amConnected)
    {
        PinFrame frames[2];
        GatherModuleInputs(ioInstance, inConnections + fmFirst, inSources + fmFirst, counts + kBodShiftInput_FM, 2,
                           frames);
        fm = fmConnected ? FiniteOrZero(frames[0].mValues[0]) : 0.0f;
    }
    // Without an "AM" connection the modulation runs at full depth.
    const float depth = amConnected ? ConnectionAmount(inConnections[amFirst]) : 1.0f;
    const float rate = SampleRateOf(ioInstance->mGlobals);
    const float shift = BodShift_ShiftFrequency(record, rate, fmConnected || amConnected, fm, depth);
    const float k = BodShift_OscillatorStep(shift, rate);
    const float mix = Limit(GetRecordFloat(record, kBodShiftField_MIXTURE), 0.0f, 1.0f);

    alignas(16) float held[kPinBufferAudioValues];
    alignas(16) float inPhase[kPinBufferAudioValues];
    alignas(16) float quadrature[kPinBufferAudioValues];
    const bool silent = HoldInput(input->mValues, amount, held);
    if (silent && ChainsWithin(state, 0.0f))
        RunChainsAtRest(state, held, inPhase, quadrature);
    else
    {
        ChainMemo* const memo = GetChainMemo(ioInstance->mGlobals);
        const uint32_t mode = FloatingPointMode();
        if (!RecallChains(memo, mode, state, held, inPhase, quadrature))
            RunAndKeepChains(memo, mode, state, held, inPhase, quadrature);
        if (silent && EndsQuietTails(ioInstance->mGlobals))
            EndQuietTail(state);
    }

    // The oscillator runs on its own; the sidebands then take four samples
    // at a time.
    alignas(16) float sines[kPinBufferAudioValues];
    alignas(16) float cosines[kPinBufferAudioValues];
    float s = state->mSine;
    float c = state->mCosine;
    if (k == 0.0f && s != 0.0f)
    {
        // A standing oscillator (no shift): after the first step a nonzero
        // sine less a zero is itself, and the cosine plus the same signed
        // zero again is itself too, so the first step's pair holds.
        s -= k * c;
        c += k * s;
        for (int n = 0; n < kPinBufferAudioValues; ++n)
        {
            sines[n] = s;
            cosines[n] = c;
        }
    }
    else
    {
        for (int n = 0; n < kPinBufferAudioValues; ++n)
        {
            s -= k * c;
            c += k * s;
            sines[n] = s;
            cosines[n] = c;
        }
    }
    float* const outA = outputs[kBodShiftOutput_A];
    float* const outB = outputs[kBodShiftOutput_B];
    float* const outMix = outputs[kBodShiftOutput_MIX];
    const float keep = 1.0f - mix;
    for (int n = 0; n < kPinBufferAudioValues; ++n)
    {
        const float si = sines[n] * inPhase[n];
        const float cq = cosines[n] * quadrature[n];
        const float a = cq + si;
        const float b = si - cq;
        outA[n] = a;
        outB[n] = b;
        outMix[n] = keep * a + mix * b;
    }
    state->mSine = s;
    state->mCosine = c;
    KeepOscillatorOrbit(state, k);
    return 0;
}

VEK_DEFINE_APPLY_SETTER(BodShift, &ApplyBodShiftParameter)

void BodShift_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                         KernelGlobals* inGlobals)
{
    (void)inGlobals;
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr || inSizeWords <= 0)
        return;
    auto word = [&](int32_t inWord) { return inWord < inSizeWords ? ReadLoaderWord(inRecordAddress, inWord) : 0; };
    SetRecordFloat(ioRuntimeRecord, kBodShiftField_MODE, static_cast<float>(word(9)));
    SetRecordFloat(ioRuntimeRecord, kBodShiftField_FREQUENCY, RawToFraction(word(10)));
    SetRecordFloat(ioRuntimeRecord, kBodShiftField_MIXTURE, RawToFraction(word(11)));
    StoreShift(ioRuntimeRecord, nullptr);
}

void RegisterBodShiftKernels()
{
    ModuleOperations operations;
    operations.mBind = &BodShift_Bind;
    operations.mProcess = &BodShift_Process;
    RegisterModuleOperations(kModuleTypeId_BOD_SHIFT, operations);
}

} // namespace CORVANE_ZELKO_NUVO
