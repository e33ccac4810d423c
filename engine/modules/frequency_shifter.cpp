#include "engine/modules/frequency_shifter.h"
#include "engine/modules/frequency_shifter_chains.h"
#include "engine/modules/parameter_table.h"

#include "engine/modules/amplifier_common.h"
#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/dsp/lanes4.h"
#include "engine/modules/setter_result.h"
#include "engine/program/module_glue.h"
#include "core/pin_buffer.h"
#include "platform/system/cpu_features.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

using namespace amplifier_detail;

static_assert(sizeof(ModuleInstance) + sizeof(BodShiftState) <= static_cast<size_t>(GetModuleInstancePayloadBytes(3)),
              "the BodShift's state fits its pool block");
static_assert(kBodShiftField_MIXTURE * 4 + 4 <= 40, "the BodShift's fields fit its runtime record");

static_assert(kBodShiftChainSections == kBodShiftSections && kBodShiftChainFrames == kPinBufferAudioValues
                  && kBodShiftChainWaveRows == kBodShiftWaveRows && kBodShiftChainGuard == kDenormalGuard,
              "the chain forms run the shifter's sections, block and flush");

const float kBodShiftInPhaseCoefficients[kBodShiftSections] = {kBodShiftChainInPhase[0], kBodShiftChainInPhase[1],
                                                                kBodShiftChainInPhase[2], kBodShiftChainInPhase[3],
                                                                kBodShiftChainInPhase[4]};
const float kBodShiftQuadratureCoefficients[kBodShiftSections] = {
    kBodShiftChainQuadrature[0], kBodShiftChainQuadrature[1], kBodShiftChainQuadrature[2],
    kBodShiftChainQuadrature[3], kBodShiftChainQuadrature[4]};

namespace
{

constexpr ParameterUnitCode kUnitHertz = 1;
constexpr ParameterUnitCode kUnitFraction = 4;
constexpr ParameterUnitCode kUnitInteger = 8;
constexpr ParameterUnitCode kUnitFrequency = 15;

constexpr float kPi = 3.14159265358979323846f;
constexpr float kFallbackSampleRate = 44100.0f;
// Inputs are held to this magnitude so no state can overflow.
constexpr float kMaxInput = kBodShiftChainMaxInput;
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
    std::memset(ioState->mWave, 0, sizeof(ioState->mWave));
    ioState->mStepKnown = 0;
}

using namespace lanes4;

// The four-lane form's parts inline into the block render as well as
// standing in the form's table.
#if defined(__GNUC__)
#define VEK_BODSHIFT_INLINE __attribute__((always_inline)) inline
#else
#define VEK_BODSHIFT_INLINE inline
#endif

// The wave's six running vectors: last inputs and last outputs of lanes
// (I, Q) of sections 2 and 0, of 3 and 1, and of 4 (upper half idle, with
// zero coefficients, so it stays finite whatever it holds). Sections 3 and
// 1 take the first vector's outputs as they stand and section 4 the
// second's, so only every other step waits for a move between the steps'
// arithmetic.
struct SectionWave
{
    F4 lastIn[3];
    F4 lastOut[3];
};

struct WaveCoefficients
{
    F4 values[3];
};

WaveCoefficients MakeCoefficients()
{
    const float* const i = kBodShiftInPhaseCoefficients;
    const float* const q = kBodShiftQuadratureCoefficients;
    return WaveCoefficients{{Set(i[2], q[2], i[0], q[0]), Set(i[3], q[3], i[1], q[1]), Set(i[4], q[4], 0.0f, 0.0f)}};
}

SectionWave LoadWave(const float (*inWave)[4])
{
    const F4 in01 = Load(inWave[kBodShiftWave_IN_01]);
    const F4 in23 = Load(inWave[kBodShiftWave_IN_23]);
    const F4 out01 = Load(inWave[kBodShiftWave_OUT_01]);
    const F4 out23 = Load(inWave[kBodShiftWave_OUT_23]);
    const F4 last = Load(inWave[kBodShiftWave_INOUT_4]);
    SectionWave wave;
    wave.lastIn[0] = LowLow(in23, in01);
    wave.lastIn[1] = HighHigh(in23, in01);
    wave.lastIn[2] = last;
    wave.lastOut[0] = LowLow(out23, out01);
    wave.lastOut[1] = HighHigh(out23, out01);
    wave.lastOut[2] = HighHigh(last, last);
    return wave;
}

void StoreWave(const SectionWave& inWave, float (*outWave)[4])
{
    Store(outWave[kBodShiftWave_IN_01], HighHigh(inWave.lastIn[0], inWave.lastIn[1]));
    Store(outWave[kBodShiftWave_IN_23], LowLow(inWave.lastIn[0], inWave.lastIn[1]));
    Store(outWave[kBodShiftWave_OUT_01], HighHigh(inWave.lastOut[0], inWave.lastOut[1]));
    Store(outWave[kBodShiftWave_OUT_23], LowLow(inWave.lastOut[0], inWave.lastOut[1]));
    Store(outWave[kBodShiftWave_INOUT_4], LowLow(inWave.lastIn[2], inWave.lastOut[2]));
}

// One step of the wavefront: section 0 takes the sample in inPair's two high
// lanes, section j the output section j - 1 gave one step before, and each
// lane does exactly the per-section arithmetic. With kFlush every output
// takes the denormal flush (x + guard) - guard, which from 2^-58 up gives x
// back exactly; without it (flush-to-zero and denormals-are-zero set) the
// outputs differ from the flushed ones only below that.
template <bool kFlush>
inline void WaveStep(SectionWave& ioWave, const WaveCoefficients& inCoefficients, F4 inPair)
{
    const F4 inputs[3] = {HighHigh(ioWave.lastOut[1], inPair), ioWave.lastOut[0], ioWave.lastOut[1]};
    for (int v = 0; v < 3; ++v)
    {
        const F4 raw = Sub(Mul(Add(inputs[v], ioWave.lastOut[v]), inCoefficients.values[v]), ioWave.lastIn[v]);
        ioWave.lastIn[v] = inputs[v];
        ioWave.lastOut[v] = kFlush ? Flush(raw) : raw;
    }
}

// The last sections' outputs of a block, (I, Q) sample by sample.
constexpr int kChainOutputs = 2 * kPinBufferAudioValues;
// Steps section 4 lags section 0 by.
constexpr int kWaveLag = kBodShiftSections - 1;

// The block's input times the connection's amount, held to +-kMaxInput (NaN
// reads as 0), into outHeld, and each value twice into outPairs; true when
// every value is zero.
VEK_BODSHIFT_INLINE bool HoldInputSse(const float* inInput, float inAmount, float* outHeld, float* outPairs)
{
    bool silent = true;
#if defined(__SSE2__)
    const __m128 amount = _mm_set1_ps(inAmount);
    const __m128 high = _mm_set1_ps(kMaxInput);
    const __m128 low = _mm_set1_ps(-kMaxInput);
    __m128 any = _mm_setzero_ps();
    for (int n = 0; n < kPinBufferAudioValues; n += 4)
    {
        __m128 x = _mm_mul_ps(_mm_loadu_ps(inInput + n), amount);
        x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
        x = _mm_max_ps(_mm_min_ps(x, high), low);
        any = _mm_or_ps(any, _mm_cmpneq_ps(x, _mm_setzero_ps()));
        _mm_storeu_ps(outHeld + n, x);
        _mm_storeu_ps(outPairs + 2 * n, _mm_unpacklo_ps(x, x));
        _mm_storeu_ps(outPairs + 2 * n + 4, _mm_unpackhi_ps(x, x));
    }
    silent = _mm_movemask_ps(any) == 0;
#else
    for (int n = 0; n < kPinBufferAudioValues; ++n)
    {
        const float x = inInput[n] * inAmount;
        const float held = x == x ? Limit(x, -kMaxInput, kMaxInput) : 0.0f;
        outHeld[n] = held;
        outPairs[2 * n] = outPairs[2 * n + 1] = held;
        silent = silent && held == 0.0f;
    }
#endif
    return silent;
}

// Runs both chains over one block: outChains gets the last sections'
// outputs (I, Q) for the block's samples. The wave goes on where the last
// block left it; its last kWaveLag steps, which finish the block's last
// samples in the later sections, run on a copy, so the state keeps the
// wavefront in flight.
template <bool kFlush>
VEK_BODSHIFT_INLINE void RunChains(float (*ioWave)[4], const float* inPairs, float* outChains)
{
    const WaveCoefficients coefficients = MakeCoefficients();
    SectionWave wave = LoadWave(ioWave);
    // Section 4's first outputs finish the last block's samples, which that
    // block already gave. Step t takes sample t twice in the high lanes of
    // the pairs ending with it (so no load reads past the block's last).
    WaveStep<kFlush>(wave, coefficients, DoubleLow(Load(inPairs)));
    for (int t = 1; t < kWaveLag; ++t)
        WaveStep<kFlush>(wave, coefficients, Load(inPairs + 2 * t - 2));
    // Unrolled, the steps take turns with their registers instead of
    // copying the wave's vectors at every step.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
    for (int t = kWaveLag; t < kPinBufferAudioValues; ++t)
    {
        WaveStep<kFlush>(wave, coefficients, Load(inPairs + 2 * t - 2));
        StoreLow(outChains + 2 * (t - kWaveLag), wave.lastOut[2]);
    }
    StoreWave(wave, ioWave);
    // Section 0's lanes and the sections already done work on past the
    // block here; only the copy sees that.
    for (int t = kPinBufferAudioValues; t < kPinBufferAudioValues + kWaveLag; ++t)
    {
        WaveStep<kFlush>(wave, coefficients, Zero());
        StoreLow(outChains + 2 * (t - kWaveLag), wave.lastOut[2]);
    }
}

VEK_BODSHIFT_INLINE void RunChainsSse(float (*ioWave)[4], const float*, const float* inPairs, float* outChains, bool inFlush)
{
    if (inFlush)
        RunChains<true>(ioWave, inPairs, outChains);
    else
        RunChains<false>(ioWave, inPairs, outChains);
}

VEK_BODSHIFT_INLINE void SidebandsSse(const float* inChains, const float* inSines, const float* inCosines, float inSine, float inCosine,
                  float inMix, float* outA, float* outB, float* outMix)
{
    const bool standing = inSines == nullptr || inCosines == nullptr;
    const F4 keep = Set1(1.0f - inMix);
    const F4 blend = Set1(inMix);
    for (int n = 0; n < kPinBufferAudioValues; n += 4)
    {
        const F4 first = Load(inChains + 2 * n);
        const F4 second = Load(inChains + 2 * n + 4);
        const F4 sine = standing ? Set1(inSine) : Load(inSines + n);
        const F4 cosine = standing ? Set1(inCosine) : Load(inCosines + n);
        const F4 si = Mul(sine, Evens(first, second));
        const F4 cq = Mul(cosine, Odds(first, second));
        const F4 a = Add(cq, si);
        const F4 b = Sub(si, cq);
        if (outA != nullptr)
            Store(outA + n, a);
        if (outB != nullptr)
            Store(outB + n, b);
        if (outMix != nullptr)
            Store(outMix + n, Add(Mul(keep, a), Mul(blend, b)));
    }
}

constexpr BodShiftBlockForm kSseForm = {&HoldInputSse, &RunChainsSse, &SidebandsSse};

const BodShiftBlockForm* FormOf(BodShiftChainForm inForm)
{
    return inForm == kBodShiftChains_AVX ? kBodShiftAvxForm : &kSseForm;
}

// A form's functions as the block render calls them: the four-lane ones
// directly, so they inline into it as they did before there were forms
// (processors without AVX pay nothing for the choice), any other through
// its table.
struct FormCalls
{
    const BodShiftBlockForm* form;

    bool Hold(const float* inInput, float inAmount, float* outHeld, float* outPairs) const
    {
        return form == &kSseForm ? HoldInputSse(inInput, inAmount, outHeld, outPairs)
                                 : form->hold(inInput, inAmount, outHeld, outPairs);
    }
    void Chains(float (*ioWave)[4], const float* inHeld, const float* inPairs, float* outChains, bool inFlush) const
    {
        if (form == &kSseForm)
            RunChainsSse(ioWave, inHeld, inPairs, outChains, inFlush);
        else
            form->chains(ioWave, inHeld, inPairs, outChains, inFlush);
    }
    void Sidebands(const float* inChains, const float* inSines, const float* inCosines, float inSine, float inCosine,
                   float inMix, float* outA, float* outB, float* outMix) const
    {
        if (form == &kSseForm)
            SidebandsSse(inChains, inSines, inCosines, inSine, inCosine, inMix, outA, outB, outMix);
        else
            form->sidebands(inChains, inSines, inCosines, inSine, inCosine, inMix, outA, outB, outMix);
    }
};

// The form the block render runs: the four-lane one from the start (any
// shifter running before the choice below gets the same bits), then the
// widest the processor has, chosen once at load.
std::atomic<const BodShiftBlockForm*> gForm{&kSseForm};
const bool gFormChosen = [] {
    BodShift_UseChainForm(BodShift_HasChainForm(kBodShiftChains_AVX) ? kBodShiftChains_AVX : kBodShiftChains_SSE);
    return true;
}();

// Every state value within +-inBound (0: each a zero of either sign; NaN
// never).
bool ChainsWithin(const BodShiftState* inState, float inBound)
{
    bool within = true;
    for (int row = 0; row < kBodShiftWaveRows; ++row)
        within = within && AllWithin(Load(inState->mWave[row]), inBound);
    return within;
}

// Every value of the block a zero of either sign.
bool IsZeroBlock(const float* inValues)
{
    F4 bits = Zero();
    for (int n = 0; n < kPinBufferAudioValues; n += 4)
        bits = Or(bits, Load(inValues + n));
    return AllWithin(bits, 0.0f);
}

// Silence into chains at rest: each section's output stays zero and so
// does every state but the first sections' last inputs, which take the
// block's last sample.
void RunChainsAtRest(BodShiftState* ioState, const float* inHeld, float* outChains)
{
    std::memset(outChains, 0, sizeof(float) * kChainOutputs);
    std::memset(ioState->mWave, 0, sizeof(ioState->mWave));
    ioState->mWave[kBodShiftWave_IN_01][0] = inHeld[kPinBufferAudioValues - 1];
    ioState->mWave[kBodShiftWave_IN_01][1] = inHeld[kPinBufferAudioValues - 1];
}

constexpr int kWaveValues = 4 * kBodShiftWaveRows;

// The last block of the kernel's shifter chains: the states they started
// from, the input and its connection's amount (the held input follows from
// the two), whether that held input was silent and the floating-point mode,
// and the states and outputs they gave. A stereo voice playing a mono sample
// feeds its two shifters the same block from the same states, so the second
// finds its chains' run here bit for bit and takes it.
// The floating-point mode a memo was made in. Inside a kernel block run with
// flush-to-zero on (the globals say so) the mode cannot change, so there the
// block's number stands for it: reading the control register waits for
// every floating-point operation before it, which would stall the previous
// module's recursions at every shifter.
struct MemoMode
{
    uint32_t mWord;
    uint32_t mBlock;
};

// No control register reads so (its upper half is reserved).
constexpr uint32_t kBlockModeWord = 0xFFFFFFFFu;

MemoMode MemoModeOf(const KernelGlobals* inGlobals)
{
    if (DenormalsFlushed(inGlobals))
        return MemoMode{kBlockModeWord, inGlobals->mBlockCounter};
    return MemoMode{FloatingPointMode(), 0};
}

struct ChainMemo
{
    uint16_t mValid;
    uint16_t mSilent;
    MemoMode mMode;
    float mAmount;
    float mBefore[kWaveValues];
    float mInput[kPinBufferAudioValues];
    float mAfter[kWaveValues];
    float mChains[kChainOutputs];
};

static_assert(sizeof(ChainMemo) <= static_cast<size_t>(kKernelShifterMemoBytes), "the chain memo fits the globals");

ChainMemo* GetChainMemo(KernelGlobals* inGlobals)
{
    return inGlobals != nullptr ? reinterpret_cast<ChainMemo*>(inGlobals->mShifterMemo) : nullptr;
}

bool SameFloats(const float* inA, const float* inB, int inCount)
{
    bool same = true;
    for (int i = 0; i < inCount; i += 4)
        same = SameBits(Load(inA + i), Load(inB + i)) && same;
    return same;
}

void CopyFloats(float* outTo, const float* inFrom, int inCount)
{
    for (int i = 0; i < inCount; i += 4)
        Store(outTo + i, Load(inFrom + i));
}

// The chains' block from the memo when it ran from these states and input
// at this amount: the outputs it gave (and outSilent), or null.
const float* RecallChains(const ChainMemo* inMemo, const MemoMode& inMode, BodShiftState* ioState,
                          const float* inInput, float inAmount, bool* outSilent)
{
    float* const values = &ioState->mWave[0][0];
    if (inMemo == nullptr || inMemo->mValid == 0 || inMemo->mMode.mWord != inMode.mWord
        || inMemo->mMode.mBlock != inMode.mBlock
        || std::memcmp(&inMemo->mAmount, &inAmount, sizeof(float)) != 0
        || !SameFloats(inMemo->mBefore, values, kWaveValues)
        || !SameFloats(inMemo->mInput, inInput, kPinBufferAudioValues))
        return nullptr;
    CopyFloats(values, inMemo->mAfter, kWaveValues);
    *outSilent = inMemo->mSilent != 0;
    return inMemo->mChains;
}

// Runs the chains (into the memo when there is one) and returns their outputs.
const float* RunAndKeepChains(const FormCalls& inForm, ChainMemo* ioMemo, const MemoMode& inMode, bool inFlush,
                              BodShiftState* ioState, const float* inInput, float inAmount, bool inSilent,
                              const float* inHeld, const float* inPairs, float* ioScratch)
{
    float* const values = &ioState->mWave[0][0];
    float* const chains = ioMemo != nullptr ? ioMemo->mChains : ioScratch;
    if (ioMemo != nullptr)
        CopyFloats(ioMemo->mBefore, values, kWaveValues);
    inForm.Chains(ioState->mWave, inHeld, inPairs, chains, inFlush);
    if (ioMemo != nullptr)
    {
        ioMemo->mValid = 1;
        ioMemo->mMode = inMode;
        ioMemo->mAmount = inAmount;
        ioMemo->mSilent = inSilent ? 1 : 0;
        CopyFloats(ioMemo->mInput, inInput, kPinBufferAudioValues);
        CopyFloats(ioMemo->mAfter, values, kWaveValues);
    }
    return chains;
}

// A silent block that leaves every section below kQuietTailEnd ends the
// tail: the flush alone would keep it circling a few steps above zero.
void EndQuietTail(BodShiftState* ioState)
{
    if (ChainsWithin(ioState, kQuietTailEnd))
        std::memset(ioState->mWave, 0, sizeof(ioState->mWave));
}

// The oscillator step of the block, worked out again only when a value it
// comes from has changed.
struct StepKey
{
    int32_t mWords[6];
};

StepKey MakeStepKey(const void* inRecord, float inRate, bool inModulated, float inFm, float inDepth)
{
    return StepKey{{FloatBits(GetRecordFloat(inRecord, kBodShiftField_MODE)),
                    FloatBits(GetRecordFloat(inRecord, kBodShiftField_SHIFT_HZ)), FloatBits(inFm), FloatBits(inDepth),
                    FloatBits(inRate), inModulated ? 1 : 0}};
}

// Word by word in registers: a key compared as bytes goes through the stack,
// where loads of a narrower width than its vector store wait for it.
bool StepKeyMatches(const BodShiftState* inState, const StepKey& inKey)
{
    static_assert(sizeof(inKey.mWords) == sizeof(inState->mStepKey), "the key is the state's step key");
    const int32_t* const known = inState->mStepKey;
    const int32_t* const key = inKey.mWords;
    const int32_t differ = (known[0] ^ key[0]) | (known[1] ^ key[1]) | (known[2] ^ key[2]) | (known[3] ^ key[3])
                           | (known[4] ^ key[4]) | (known[5] ^ key[5]);
    return inState->mStepKnown != 0 && differ == 0;
}

float BlockStep(BodShiftState* ioState, const void* inRecord, float inRate, bool inModulated, float inFm,
                float inDepth)
{
    const StepKey keyed = MakeStepKey(inRecord, inRate, inModulated, inFm, inDepth);
    const int32_t* const key = keyed.mWords;
    if (StepKeyMatches(ioState, keyed))
        return ioState->mStep;
    const float shift = BodShift_ShiftFrequency(inRecord, inRate, inModulated, inFm, inDepth);
    const float step = BodShift_OscillatorStep(shift, inRate);
    std::memcpy(ioState->mStepKey, key, sizeof(keyed.mWords));
    ioState->mStep = step;
    ioState->mStepKnown = 1;
    return step;
}

// The sum of the "FM" connections' first values as the module glue gathers
// them; a connection of amount 0 adds a zero (or NaN, which reads as 0), so
// with every amount 0 the sum is exactly 0 and nothing need be read.
float GatherFm(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
               int32_t inCount)
{
    bool any = false;
    for (int32_t n = 0; n < inCount; ++n)
        any = any || inConnections[n].GetAmount() != 0;
    if (!any)
        return 0.0f;
    PinFrame frame;
    GatherModuleInputs(ioInstance, inConnections, inSources, &inCount, 1, &frame);
    return FiniteOrZero(frame.mValues[0]);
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

BodShiftSection GetBodShiftSection(const float (&inWave)[kBodShiftWaveRows][4], int inChain, int inSection)
{
    if (inChain < 0 || inChain > 1 || inSection < 0 || inSection >= kBodShiftSections)
        return BodShiftSection{0.0f, 0.0f};
    if (inSection == kBodShiftSections - 1)
        return BodShiftSection{inWave[kBodShiftWave_INOUT_4][inChain], inWave[kBodShiftWave_INOUT_4][2 + inChain]};
    const int row = inSection < 2 ? kBodShiftWave_IN_01 : kBodShiftWave_IN_23;
    const int lane = 2 * (inSection % 2) + inChain;
    return BodShiftSection{inWave[row][lane], inWave[row + 1][lane]};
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

bool BodShift_HasChainForm(BodShiftChainForm inForm)
{
    if (inForm == kBodShiftChains_SSE)
        return true;
    return inForm == kBodShiftChains_AVX && kBodShiftAvxForm != nullptr && CpuSupportsAvx();
}

BodShiftChainForm BodShift_GetChainForm()
{
    return gForm.load(std::memory_order_relaxed) == &kSseForm ? kBodShiftChains_SSE : kBodShiftChains_AVX;
}

bool BodShift_UseChainForm(BodShiftChainForm inForm)
{
    if (!BodShift_HasChainForm(inForm))
        return false;
    gForm.store(FormOf(inForm), std::memory_order_relaxed);
    return true;
}

bool BodShift_RunChains(BodShiftChainForm inForm, BodShiftState* ioState, const float* inHeld, float* outChains,
                        bool inFlush)
{
    if (ioState == nullptr || inHeld == nullptr || !BodShift_HasChainForm(inForm))
        return false;
    float pairs[2 * kPinBufferAudioValues];
    for (int n = 0; n < kPinBufferAudioValues; ++n)
        pairs[2 * n] = pairs[2 * n + 1] = inHeld[n];
    FormOf(inForm)->chains(ioState->mWave, inHeld, pairs, outChains, inFlush);
    return true;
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

bool BodShift_IsAtRest(const ModuleInstance* inInstance)
{
    const BodShiftState* const state = GetBodShiftState(const_cast<ModuleInstance*>(inInstance));
    return state != nullptr && ChainsWithin(state, 0.0f);
}

namespace {
// What the block's oscillator step is worked out from, besides the record.
struct StepInputs
{
    bool mModulated;
    float mFm;
    float mDepth;
};

// Inline: returned through the stack, its flag and values would come back
// in loads wider than their stores, which wait for them.
VEK_BODSHIFT_INLINE StepInputs GatherStepInputs(ModuleInstance* ioInstance, const Connection* inConnections,
                                                PinBuffer* const* inSources, const int32_t* inCounts)
{
    const int32_t fmFirst = inCounts[kBodShiftInput_AUDIO];
    const int32_t amFirst = fmFirst + inCounts[kBodShiftInput_FM];
    const bool fmConnected = inCounts[kBodShiftInput_FM] > 0;
    const bool amConnected = inCounts[kBodShiftInput_AM] > 0;
    const float fm =
        fmConnected ? GatherFm(ioInstance, inConnections + fmFirst, inSources + fmFirst, inCounts[kBodShiftInput_FM])
                    : 0.0f;
    // Without an "AM" connection the modulation runs at full depth.
    const float depth = amConnected ? ConnectionAmount(inConnections[amFirst]) : 1.0f;
    return StepInputs{fmConnected || amConnected, fm, depth};
}
} // namespace

bool BodShift_IsStill(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                      const int32_t* inPinCounts)
{
    if (ioInstance == nullptr || GetModuleInstanceType(ioInstance) != kModuleTypeId_BOD_SHIFT
        || ioInstance->mRecord == nullptr || ioInstance->mGlobals == nullptr || inConnections == nullptr
        || inSources == nullptr || inPinCounts == nullptr)
        return false;
    const BodShiftState* const state = GetBodShiftState(ioInstance);
    if (state == nullptr || state->mStepKnown == 0 || state->mStep != 0.0f || state->mSine == 0.0f)
        return false;
    // The same inputs as the block's own step would read.
    int32_t counts[kBodShiftInputCount];
    BoundPinCounts(inPinCounts, kBodShiftInputCount, counts);
    const StepInputs in = GatherStepInputs(ioInstance, inConnections, inSources, counts);
    return StepKeyMatches(state, MakeStepKey(ioInstance->mRecord, SampleRateOf(ioInstance->mGlobals), in.mModulated,
                                             in.mFm, in.mDepth));
}

namespace
{

// A block between its start and its chains: what the rest of it needs, and
// (mRun) the voice's last chains run, which its next shifter may take as
// the kernel's memo gives one.
struct PendingBlock
{
    ChainMemo mRun;
    BodShiftState* mState;
    KernelGlobals* mGlobals;
    const float* mInput;
    float* mOutputs[kBodShiftOutputCount];
    float mAmount;
    float mStep;
    float mMix;
    MemoMode mMode;
    bool mSilent;
    bool mFlush;
    alignas(16) float mHeld[kPinBufferAudioValues];
    alignas(16) float mPairs[2 * kPinBufferAudioValues];
    alignas(16) float mScratch[kChainOutputs];
};

static_assert(sizeof(PendingBlock) <= static_cast<size_t>(kBodShiftPendingBytes), "a waiting block fits its storage");
static_assert(alignof(PendingBlock) <= 16, "the storage's alignment holds a waiting block");

enum class BlockStart
{
    kDone,      // the block is whole
    kChainsRun, // the chains ran (or came from a memo): only the end is left
    kChainsWait // the held input is ready for the chains
};

// The block up to its chains. With inOwnRun (a voice's waiting block) a
// chains run it holds from before is taken as the memo's would be.
BlockStart StartBlock(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                      const int32_t* inPinCounts, PendingBlock* ioBlock, const ChainMemo* inOwnRun,
                      const float** outChains)
{
    BodShiftState* const state = GetBodShiftState(ioInstance);
    if (state == nullptr || ioInstance->mRecord == nullptr)
        return BlockStart::kDone;
    const void* const record = ioInstance->mRecord;

    // Missing (or shared) output buffers are not written.
    float* outputs[kBodShiftOutputCount];
    for (int pin = 0; pin < kBodShiftOutputCount; ++pin)
        outputs[pin] = IsWritablePin(state->mPins[pin]) ? state->mPins[pin]->mValues : nullptr;

    if (inConnections == nullptr || inSources == nullptr || inPinCounts == nullptr)
    {
        for (float* out : outputs)
            if (out != nullptr)
                std::memset(out, 0, sizeof(float) * kPinBufferAudioValues);
        return BlockStart::kDone;
    }

    int32_t counts[kBodShiftInputCount];
    BoundPinCounts(inPinCounts, kBodShiftInputCount, counts);
    const PinBuffer* const input = counts[kBodShiftInput_AUDIO] > 0 ? inSources[0] : nullptr;
    if (input == nullptr)
    {
        for (float* out : outputs)
            if (out != nullptr)
                std::memset(out, 0, sizeof(float) * kPinBufferAudioValues);
        return BlockStart::kDone;
    }
    const float amount = ConnectionAmount(inConnections[0]);

    const StepInputs in = GatherStepInputs(ioInstance, inConnections, inSources, counts);
    const float rate = SampleRateOf(ioInstance->mGlobals);
    const float k = BlockStep(state, record, rate, in.mModulated, in.mFm, in.mDepth);
    const float mix = Limit(GetRecordFloat(record, kBodShiftField_MIXTURE), 0.0f, 1.0f);

    // Zeros into chains at rest through a standing oscillator: the chains
    // give +0 throughout and every output frame is the same zero, so one
    // frame's arithmetic stands for the block's.
    if (k == 0.0f && state->mSine != 0.0f && ChainsWithin(state, 0.0f) && IsZeroBlock(input->mValues))
    {
        const float last = input->mValues[kPinBufferAudioValues - 1] * amount;
        std::memset(state->mWave, 0, sizeof(state->mWave));
        state->mWave[kBodShiftWave_IN_01][0] = last;
        state->mWave[kBodShiftWave_IN_01][1] = last;
        const float s = state->mSine - k * state->mCosine;
        const float c = state->mCosine + k * s;
        const float si = s * 0.0f;
        const float cq = c * 0.0f;
        const float a = cq + si;
        const float b = si - cq;
        const float values[kBodShiftOutputCount] = {a, b, (1.0f - mix) * a + mix * b};
        for (int pin = 0; pin < kBodShiftOutputCount; ++pin)
            if (outputs[pin] != nullptr)
                std::fill(outputs[pin], outputs[pin] + kPinBufferAudioValues, values[pin]);
        state->mSine = s;
        state->mCosine = c;
        KeepOscillatorOrbit(state, k);
        return BlockStart::kDone;
    }

    ioBlock->mState = state;
    ioBlock->mGlobals = ioInstance->mGlobals;
    ioBlock->mInput = input->mValues;
    for (int pin = 0; pin < kBodShiftOutputCount; ++pin)
        ioBlock->mOutputs[pin] = outputs[pin];
    ioBlock->mAmount = amount;
    ioBlock->mStep = k;
    ioBlock->mMix = mix;
    ioBlock->mFlush = !DenormalsFlushed(ioInstance->mGlobals);
    // The memo is only ever made from chains that were not at rest with a
    // silent block, so a block it holds takes the chains' path; the held
    // input is only needed when it holds none.
    ChainMemo* const memo = GetChainMemo(ioInstance->mGlobals);
    ioBlock->mMode = memo != nullptr || inOwnRun != nullptr ? MemoModeOf(ioInstance->mGlobals) : MemoMode{0, 0};
    bool silent = false;
    // A voice's waiting block looks only at its own last run: the kernel's
    // memo then only ever holds what shifters outside voices ran.
    const float* const chains =
        RecallChains(inOwnRun != nullptr ? inOwnRun : memo, ioBlock->mMode, state, input->mValues, amount, &silent);
    if (chains != nullptr)
    {
        ioBlock->mSilent = silent;
        *outChains = chains;
        return BlockStart::kChainsRun;
    }
    const FormCalls form{gForm.load(std::memory_order_relaxed)};
    silent = form.Hold(input->mValues, amount, ioBlock->mHeld, ioBlock->mPairs);
    ioBlock->mSilent = silent;
    if (silent && ChainsWithin(state, 0.0f))
    {
        RunChainsAtRest(state, ioBlock->mHeld, ioBlock->mScratch);
        *outChains = ioBlock->mScratch;
        // Chains at rest end no tail: mark it so for the end.
        ioBlock->mSilent = false;
        return BlockStart::kChainsRun;
    }
    return BlockStart::kChainsWait;
}

// The rest of the block from its chains' outputs.
void EndBlock(PendingBlock* ioBlock, const float* inChains)
{
    BodShiftState* const state = ioBlock->mState;
    if (ioBlock->mSilent && EndsQuietTails(ioBlock->mGlobals))
        EndQuietTail(state);

    // The oscillator runs on its own; the sidebands then take four samples
    // at a time.
    const float k = ioBlock->mStep;
    float sines[kPinBufferAudioValues];
    float cosines[kPinBufferAudioValues];
    float s = state->mSine;
    float c = state->mCosine;
    // A standing oscillator (no shift): after the first step a nonzero sine
    // less a zero is itself, and the cosine plus the same signed zero again
    // is itself too, so the first step's pair holds for the block.
    const bool standing = k == 0.0f && s != 0.0f;
    if (standing)
    {
        s -= k * c;
        c += k * s;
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
    const FormCalls form{gForm.load(std::memory_order_relaxed)};
    form.Sidebands(inChains, standing ? nullptr : sines, standing ? nullptr : cosines, s, c, ioBlock->mMix,
                   ioBlock->mOutputs[kBodShiftOutput_A], ioBlock->mOutputs[kBodShiftOutput_B],
                   ioBlock->mOutputs[kBodShiftOutput_MIX]);
    state->mSine = s;
    state->mCosine = c;
    KeepOscillatorOrbit(state, k);
}

} // namespace

int32_t BodShift_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                         const int32_t* inPinCounts)
{
    PendingBlock block;
    const float* chains = nullptr;
    const BlockStart start = StartBlock(ioInstance, inConnections, inSources, inPinCounts, &block, nullptr, &chains);
    if (start == BlockStart::kDone)
        return 0;
    if (start == BlockStart::kChainsWait)
    {
        const FormCalls form{gForm.load(std::memory_order_relaxed)};
        chains = RunAndKeepChains(form, GetChainMemo(block.mGlobals), block.mMode, block.mFlush, block.mState,
                                  block.mInput, block.mAmount, block.mSilent, block.mHeld, block.mPairs,
                                  block.mScratch);
    }
    EndBlock(&block, chains);
    return 0;
}

bool BodShift_BeginBlock(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                         const int32_t* inPinCounts, void* ioPending)
{
    if (ioPending == nullptr)
    {
        BodShift_Process(ioInstance, inConnections, inSources, inPinCounts);
        return false;
    }
    PendingBlock* const block = static_cast<PendingBlock*>(ioPending);
    const float* chains = nullptr;
    const BlockStart start = StartBlock(ioInstance, inConnections, inSources, inPinCounts, block, &block->mRun, &chains);
    if (start == BlockStart::kChainsRun)
        EndBlock(block, chains);
    return start == BlockStart::kChainsWait;
}

void BodShift_ClearPending(void* outPending)
{
    if (outPending != nullptr)
        static_cast<PendingBlock*>(outPending)->mRun.mValid = 0;
}

void BodShift_RunPending(void* const* ioPending, int inCount)
{
    const BodShiftSideBySideChains sideBySide =
        gForm.load(std::memory_order_relaxed) == kBodShiftAvxForm ? kBodShiftAvxSideBySideChains : nullptr;
    for (int first = 0; first < inCount;)
    {
        PendingBlock* blocks[kBodShiftSideBySide];
        int count = 0;
        // The flush is the kernel's for every voice; a group takes one.
        const bool flush = static_cast<PendingBlock*>(ioPending[first])->mFlush;
        while (first < inCount && count < kBodShiftSideBySide
               && static_cast<PendingBlock*>(ioPending[first])->mFlush == flush)
            blocks[count++] = static_cast<PendingBlock*>(ioPending[first++]);
        for (int i = 0; i < count; ++i)
            CopyFloats(blocks[i]->mRun.mBefore, &blocks[i]->mState->mWave[0][0], kWaveValues);
        if (sideBySide != nullptr && count > 1)
        {
            float (*waves[kBodShiftSideBySide])[4];
            const float* held[kBodShiftSideBySide];
            float* chains[kBodShiftSideBySide];
            for (int i = 0; i < count; ++i)
            {
                waves[i] = blocks[i]->mState->mWave;
                held[i] = blocks[i]->mHeld;
                chains[i] = blocks[i]->mRun.mChains;
            }
            sideBySide(waves, held, chains, count, flush);
        }
        else
        {
            const FormCalls form{gForm.load(std::memory_order_relaxed)};
            for (int i = 0; i < count; ++i)
                form.Chains(blocks[i]->mState->mWave, blocks[i]->mHeld, blocks[i]->mPairs, blocks[i]->mRun.mChains,
                            flush);
        }
        for (int i = 0; i < count; ++i)
        {
            PendingBlock* const block = blocks[i];
            ChainMemo& run = block->mRun;
            run.mValid = 1;
            run.mMode = block->mMode;
            run.mAmount = block->mAmount;
            run.mSilent = block->mSilent ? 1 : 0;
            CopyFloats(run.mInput, block->mInput, kPinBufferAudioValues);
            CopyFloats(run.mAfter, &block->mState->mWave[0][0], kWaveValues);
            EndBlock(block, run.mChains);
        }
    }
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
