#include "engine/modules/amplifier.h"
#include "engine/modules/parameter_table.h"

#include "engine/modules/amplifier_common.h"
#include "engine/modules/dsp/block_math.h"
#include "engine/modules/dsp/dsp_common.h"
#include "engine/program/module_glue.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace CORVANE_ZELKO_NUVO
{

using namespace amplifier_detail;

static_assert(sizeof(ModuleInstance) + sizeof(VcaState) <= static_cast<size_t>(GetModuleInstancePayloadBytes(3)),
              "the Vca's state fits its pool block");

namespace
{

constexpr ParameterUnitCode kUnitDecibel = 0;
constexpr ParameterUnitCode kUnitLevel = 4;
constexpr ParameterUnitCode kUnitSwitch = 9;
constexpr ParameterUnitCode kUnitBalance = 16;

constexpr float kLevelSmoothing = 0.2f;
constexpr float kOutGainSmoothing = 0.25f;
constexpr float kGainGlide = 0.01f;
constexpr float kGainFloor = 1e-10f;
constexpr float kAudioScale = 0.5f;
constexpr float kMaxModulatedGain = 1e4f;
constexpr float kPi = 3.14159265358979323846f;
constexpr int kGroupFrames = kKernelBlockFrames / kPinFrameValues;

float DecibelsToGain(float inDb)
{
    return std::pow(10.0f, inDb * 0.05f);
}

float GetSampleRate(const KernelGlobals* inGlobals)
{
    return inGlobals != nullptr && inGlobals->mRate.mSampleRate > 0.0f ? inGlobals->mRate.mSampleRate : 44100.0f;
}

// Applies parameter inIndex; false (nothing changed) for an index the Vca
// does not handle.
inline bool ApplyVcaParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                              SetterResult* outResult)
{
    const float x = RawToFraction(inRaw);
    switch (inIndex)
    {
    case 7:
        SetRecordFloat(ioRecord, kVcaField_PAN, x - 0.5f);
        ReportOneField(outResult, kVcaField_PAN, FloatBits(x - 0.5f), x, kUnitBalance);
        return true;
    case 8:
        SetRecordFloat(ioRecord, kVcaField_LEVEL, x);
        ReportOneField(outResult, kVcaField_LEVEL, FloatBits(x), x, kUnitLevel);
        return true;
    case 9:
    {
        const float db = x * 96.0f - 48.0f;
        const float gain = DecibelsToGain(db);
        SetRecordFloat(ioRecord, kVcaField_OUT_GAIN, gain);
        ReportOneField(outResult, kVcaField_OUT_GAIN, FloatBits(gain), db, kUnitDecibel);
        return true;
    }
    case kVcaParam_ENABLE:
        // The pair names the field it stores, so that applying it elsewhere
        // lands on the same word.
        SetRecordInt(ioRecord, kVcaField_ENABLED, inRaw);
        ReportOneField(outResult, kVcaField_ENABLED, inRaw, static_cast<float>(inRaw), kUnitSwitch);
        return true;
    default:
        return false;
    }
}

// The fast release's one-block fade, (cos (pi i / 32) + 1) / 2 per frame.
struct FadeCurve
{
    FadeCurve()
    {
        for (int i = 0; i < kKernelBlockFrames; ++i)
            mValues[i] = (std::cos(static_cast<float>(i) * kPi / kKernelBlockFrames) + 1.0f) * 0.5f;
    }
    float mValues[kKernelBlockFrames];
};

// Built as the library loads, never on the audio thread.
const FadeCurve kFadeCurve;

// The last block an amplifier of the kernel ran: its glide's start, the
// group targets its frame targets run between, the floating-point mode and
// the gains it gave; and the DC follower's
// start, the block's input and the fade, with the output and the running
// values they gave. The two amplifiers of a stereo voice follow one envelope
// at one level, so the second finds its glide here bit for bit and copies it
// instead of running the same frame-by-frame recurrence again; playing a
// mono sample, its input is the first one's too, and so is all of its block
// but the panning.
struct GlideMemo
{
    uint32_t mValid;
    uint32_t mMode;
    float mStart;
    float mKnots[kPinFrameValues + 1];
    float mUnused[2];
    float mGains[kKernelBlockFrames];
    uint32_t mBlockValid;
    uint32_t mFading;
    float mStartLow;
    float mEndLow;
    // The audio source and connection amount the block's inputs came from:
    // the same bits give the same inputs, so a match needs no inputs made.
    float mAmount;
    float mSources[kKernelBlockFrames];
    float mOutputs[kKernelBlockFrames];
};

static_assert(sizeof(GlideMemo) <= static_cast<size_t>(kKernelAmplifierMemoBytes), "the glide memo fits the globals");

// The key a memo is made under: the floating-point mode as the globals tell
// it. Only the kernel sets the mode, per block and with the flag; the
// control register itself is slow to read on every block of every amplifier.
uint32_t MemoMode(const KernelGlobals* inGlobals)
{
    return DenormalsFlushed(inGlobals) ? 1u : 0u;
}

GlideMemo* GetGlideMemo(KernelGlobals* inGlobals)
{
    return inGlobals != nullptr ? reinterpret_cast<GlideMemo*>(inGlobals->mAmplifierMemo) : nullptr;
}

bool SameBlock(const float* inA, const float* inB)
{
    return std::memcmp(inA, inB, sizeof(float) * kKernelBlockFrames) == 0;
}

// The knots are compared and copied as they were written, the first alone
// and the four group targets together: a wider read across the two writes
// would wait for both to land.
bool SameKnots(const float* inA, const float* inB)
{
    return std::memcmp(inA, inB, sizeof(float)) == 0
           && std::memcmp(inA + 1, inB + 1, sizeof(float) * kPinFrameValues) == 0;
}

// The memo's gains when it holds the glide of these inputs, else null. The
// frame targets follow from the group targets alone, so those stand for them.
const float* RecallGlide(const GlideMemo* inMemo, uint32_t inMode, float inStart, const float* inKnots)
{
    if (inMemo == nullptr || inMemo->mValid == 0 || inMemo->mMode != inMode
        || std::memcmp(&inMemo->mStart, &inStart, sizeof(float)) != 0 || !SameKnots(inMemo->mKnots, inKnots))
        return nullptr;
    return inMemo->mGains;
}

void KeepGlide(GlideMemo* ioMemo, uint32_t inMode, float inStart, const float* inKnots, const float* inGains)
{
    if (ioMemo == nullptr)
        return;
    ioMemo->mValid = 1;
    ioMemo->mMode = inMode;
    ioMemo->mStart = inStart;
    ioMemo->mBlockValid = 0;
    ioMemo->mKnots[0] = inKnots[0];
    std::memcpy(ioMemo->mKnots + 1, inKnots + 1, sizeof(float) * kPinFrameValues);
    std::memcpy(ioMemo->mGains, inGains, sizeof(ioMemo->mGains));
}

// The rest of the block after a recalled glide, when it ran from the same
// follower on the same source at the same amount with the same fade. The
// memo only ever holds a block that was not at rest, and the same follower
// and inputs give the same answer here.
bool RecallBlock(const GlideMemo* inMemo, float inStartLow, const float* inSources, float inAmount, bool inFading,
                 float* outLow, const float** outOutputs)
{
    if (inMemo == nullptr || inMemo->mBlockValid == 0 || inMemo->mFading != (inFading ? 1u : 0u)
        || std::memcmp(&inMemo->mStartLow, &inStartLow, sizeof(float)) != 0
        || std::memcmp(&inMemo->mAmount, &inAmount, sizeof(float)) != 0 || !SameBlock(inMemo->mSources, inSources))
        return false;
    *outLow = inMemo->mEndLow;
    *outOutputs = inMemo->mOutputs;
    return true;
}

void KeepBlock(GlideMemo* ioMemo, float inStartLow, const float* inSources, float inAmount, bool inFading,
               float inEndLow, const float* inOutputs)
{
    if (ioMemo == nullptr || ioMemo->mValid == 0)
        return;
    ioMemo->mBlockValid = 1;
    ioMemo->mFading = inFading ? 1u : 0u;
    ioMemo->mStartLow = inStartLow;
    ioMemo->mEndLow = inEndLow;
    ioMemo->mAmount = inAmount;
    std::memcpy(ioMemo->mSources, inSources, sizeof(ioMemo->mSources));
    std::memcpy(ioMemo->mOutputs, inOutputs, sizeof(ioMemo->mOutputs));
}

void SetModeByte(ModuleInstance* ioInstance, uint32_t inMode)
{
    ioInstance->mPackedWord = (ioInstance->mPackedWord & ~kModuleModeMask) | (inMode & kModuleModeMask);
}

} // namespace

VcaState* GetVcaState(ModuleInstance* inInstance)
{
    if (inInstance == nullptr || GetModuleInstanceType(inInstance) != kModuleTypeId_VCA)
        return nullptr;
    return reinterpret_cast<VcaState*>(reinterpret_cast<uint8_t*>(inInstance) + sizeof(ModuleInstance));
}

void Vca_SetMixBuffers(ModuleInstance* ioInstance, float* inLeft, float* inRight)
{
    if (VcaState* const state = GetVcaState(ioInstance))
    {
        state->mMixLeft = inLeft;
        state->mMixRight = inRight;
    }
}

void Vca_SetGateMode(ModuleInstance* ioInstance, int32_t inGateMode)
{
    if (GetVcaState(ioInstance) != nullptr && inGateMode == kVcaMode_GATE_ON)
        SetModeByte(ioInstance, kVcaMode_GATE_ON);
}

void Vca_BeginFastRelease(ModuleInstance* ioInstance)
{
    if (GetVcaState(ioInstance) != nullptr)
        SetModeByte(ioInstance, kVcaMode_FAST_RELEASE);
}

int32_t Vca_GetMode(const ModuleInstance* inInstance)
{
    return inInstance != nullptr ? static_cast<int32_t>(inInstance->mPackedWord & kModuleModeMask) : 0;
}

bool Vca_IsAtRest(const ModuleInstance* inInstance)
{
    const VcaState* const state = GetVcaState(const_cast<ModuleInstance*>(inInstance));
    return state != nullptr && state->mDcState == 0.0f;
}

void Vca_ForgetSharedGlide(KernelGlobals* ioGlobals)
{
    if (GlideMemo* const memo = GetGlideMemo(ioGlobals))
        memo->mValid = 0;
}

int32_t Vca_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                 KernelGlobals* inGlobals)
{
    if (BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr)
        return -1;
    VcaState* const state = GetVcaState(ioInstance);
    if (state == nullptr || inRecord == nullptr)
        return -1;
    if ((ioInstance->mFlags & kModuleKeepStateFlag) == 0)
    {
        state->mLastLeft = 0.75f;
        state->mLastRight = 0.75f;
        state->mDcState = 0.0f;
        state->mDcCoefficient = std::pow(4.0f, -64.0f / GetSampleRate(inGlobals));
        state->mDcComplement = 1.0f - state->mDcCoefficient;
        state->mOutGain = Limit(GetRecordFloat(inRecord, kVcaField_OUT_GAIN), 0.0f, kVcaMaxOutGain);
        state->mMixLeft = nullptr;
        state->mMixRight = nullptr;
    }
    state->mGain = 0.0f;
    state->mLastTarget = 0.0f;
    state->mLevel = Limit(GetRecordFloat(inRecord, kVcaField_LEVEL), 0.0f, 1.0f);
    state->mFirstBlock = 1;
    return 0;
}

namespace
{

// One block; with inHeldSilent the audio input is known to hold zeros (its
// voice has fallen silent), so a follower at rest needs no input read.
int32_t RunVca(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
               const int32_t* inPinCounts, bool inHeldSilent)
{
    VcaState* const state = GetVcaState(ioInstance);
    if (state == nullptr || ioInstance->mRecord == nullptr || inConnections == nullptr || inSources == nullptr)
        return 0;
    const void* const record = ioInstance->mRecord;
    if (GetRecordInt(record, kVcaField_ENABLED) == 0)
        return 0;
    int32_t counts[kVcaInputCount];
    BoundPinCounts(inPinCounts, kVcaInputCount, counts);
    if (counts[kVcaInput_AUDIO] == 0 || inSources[0] == nullptr || inConnections[0].GetAmount() == 0)
        return 0;
    float* const mixLeft = state->mMixLeft;
    float* const mixRight = state->mMixRight;
    if (mixLeft == nullptr || mixRight == nullptr)
        return 0;

    const float amount = ConnectionAmount(inConnections[0]);
    const float* const source = inSources[0]->mValues;
    const int32_t audioCount = counts[kVcaInput_AUDIO];

    PinFrame frames[kVcaInputCount - 1];
    // In group order: the gain follows the envelope through the block. Only
    // the pins up to the last connected one are gathered: an unconnected
    // pin's frame is +0 either way.
    int gatheredPins = 0;
    for (int pin = kVcaInput_ENV; pin < kVcaInputCount; ++pin)
        gatheredPins = counts[pin] > 0 ? pin : gatheredPins;
    std::memset(frames, 0, sizeof(frames));
    GatherModuleInputsByGroup(ioInstance, inConnections + audioCount, inSources + audioCount, counts + 1, gatheredPins,
                              frames);
    const bool envConnected = counts[kVcaInput_ENV] > 0;
    const bool amConnected = counts[kVcaInput_AM] > 0;
    const PinFrame& env = frames[kVcaInput_ENV - 1];
    const PinFrame& am = frames[kVcaInput_AM - 1];
    const PinFrame& pan = frames[kVcaInput_PAN - 1];

    // The level's one-block step is spread over the block's groups.
    const float levelTarget = Limit(GetRecordFloat(record, kVcaField_LEVEL), 0.0f, 1.0f);
    const float lastLevel = state->mLevel;
    const float level = FlushDenormal(lastLevel + (levelTarget - lastLevel) * kLevelSmoothing);
    state->mLevel = level;

    // Gain targets at the end of each group; the target runs linearly from
    // one to the next, so the envelope's group steps never reach the output.
    float knots[kPinFrameValues + 1];
    for (int g = 0; g < kPinFrameValues; ++g)
    {
        const float e = envConnected ? FiniteOrZero(env.mValues[g]) : 1.0f;
        const float a = amConnected ? FiniteOrZero(am.mValues[g]) : 0.0f;
        const float l = lastLevel + (level - lastLevel) * (g + 1) * 0.25f;
        knots[g + 1] = Limit((a * 4.0f + 1.0f) * e * l, -kMaxModulatedGain, kMaxModulatedGain);
    }
    float g = state->mGain;
    if (state->mFirstBlock != 0)
    {
        g = knots[1];
        knots[0] = knots[1];
    }
    else
    {
        knots[0] = state->mLastTarget;
    }
    if (std::fabs(g) <= kGainFloor)
        g = 0.0f;
    state->mLastTarget = knots[kPinFrameValues];

    const bool fading = Vca_GetMode(ioInstance) == kVcaMode_FAST_RELEASE;
    const float c = state->mDcCoefficient;
    const float oneMinusC = state->mDcComplement;
    float lp = state->mDcState;
    const float startGain = g;
    const float startLow = lp;
    GlideMemo* const memo = GetGlideMemo(ioInstance->mGlobals);
    const uint32_t mode = MemoMode(ioInstance->mGlobals);
    const float* const knownGains = RecallGlide(memo, mode, startGain, knots);
    const bool glideKnown = knownGains != nullptr;
    // A recalled glide whose block the memo holds as well: the inputs that
    // block came from are these, so neither they nor silence need be made.
    const float* y = nullptr;
    // A memo block never comes from zeros into a follower at rest.
    const bool heldAtRest = inHeldSilent && lp == 0.0f;
    const bool blockKnown = glideKnown && !heldAtRest && RecallBlock(memo, startLow, source, amount, fading, &lp, &y);
    // The frame-wise terms apart from the two running values (the gain glide
    // and the DC follower), which alone run frame by frame; each value is
    // the same operations in the same order as one frame at a time.
    float ins[kKernelBlockFrames];
    float scaledIns[kKernelBlockFrames];
    bool silent = false;
    bool atRest = false;
    if (heldAtRest)
    {
        silent = true;
        atRest = true;
    }
    else if (!blockKnown)
    {
        for (int i = 0; i < kKernelBlockFrames; ++i)
        {
            ins[i] = FiniteOrZero(source[i]) * amount;
            scaledIns[i] = ins[i] * oneMinusC;
        }
        // Silence only matters to a follower within its tail's end.
        if (std::fabs(lp) <= kQuietTailEnd)
        {
            int sounding = 0;
            for (int i = 0; i < kKernelBlockFrames; ++i)
                sounding |= ins[i] != 0.0f ? 1 : 0;
            silent = sounding == 0;
        }
        // Silence through a settled DC follower: the follower stays at zero
        // and every output value is (0 - 0) x gain, which the flush makes
        // +0, so adding it to the mix changes no bit. Only the gain glide
        // runs on.
        atRest = silent && lp == 0.0f;
    }
    // Under flush-to-zero no value can be denormal, and the flush changes
    // none from 2^-58 up: the running values and the output go without it.
    const bool flushed = DenormalsFlushed(ioInstance->mGlobals);
    float gains[kKernelBlockFrames];
    float lows[kKernelBlockFrames];
    // The running values without their denormal flush first: when no value
    // on the way is one the flush would change, that is exactly the flushed
    // run; otherwise that value's run (the two never meet) goes again with
    // the flush at every frame. (x + guard) - guard is the flush itself:
    // from 2^-58 up it gives x back exactly.
    float targets[kKernelBlockFrames];
    // Every knot the same and a gain that one step leaves as it is: each
    // frame repeats that step on the same values, so the block holds it.
    bool glideHolds = false;
    if (!glideKnown && ioInstance->mGlobals != nullptr && ioInstance->mGlobals->mSteadyShortcuts
        && std::memcmp(&knots[0], &knots[1], sizeof(float)) == 0 && std::memcmp(&knots[1], &knots[2], sizeof(float)) == 0
        && std::memcmp(&knots[2], &knots[3], sizeof(float)) == 0 && std::memcmp(&knots[3], &knots[4], sizeof(float)) == 0)
    {
        const float target = knots[0] + (knots[1] - knots[0]) * (1.0f / kGroupFrames);
        const float next = g + (target - g) * kGainGlide;
        glideHolds = std::memcmp(&next, &g, sizeof(float)) == 0;
    }
    if (glideHolds)
    {
        for (int i = 0; i < kKernelBlockFrames; ++i)
            gains[i] = g;
    }
    else if (!glideKnown)
    {
        for (int group = 0; group < kPinFrameValues; ++group)
        {
            const float from = knots[group];
            const float rise = knots[group + 1] - knots[group];
            for (int k = 0; k < kGroupFrames; ++k)
                targets[group * kGroupFrames + k] = from + rise * (static_cast<float>(k + 1) / kGroupFrames);
        }
    }
    float block[kKernelBlockFrames];
    if (glideKnown)
    {
        g = knownGains[kKernelBlockFrames - 1];
        // A known block has brought its follower's end with it.
        if (atRest)
            lp = 0.0f;
        else if (!blockKnown)
        {
            for (int i = 0; i < kKernelBlockFrames; ++i)
            {
                lp = lp * c + scaledIns[i];
                lows[i] = lp;
            }
        }
    }
    else if (atRest)
    {
        if (!glideHolds)
        {
            for (int i = 0; i < kKernelBlockFrames; ++i)
            {
                g = g + (targets[i] - g) * kGainGlide;
                gains[i] = g;
            }
        }
        lp = 0.0f;
    }
    else if (glideHolds)
    {
        for (int i = 0; i < kKernelBlockFrames; ++i)
        {
            lp = lp * c + scaledIns[i];
            lows[i] = lp;
        }
    }
    else
    {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 8
#endif
        for (int i = 0; i < kKernelBlockFrames; ++i)
        {
            g = g + (targets[i] - g) * kGainGlide;
            lp = lp * c + scaledIns[i];
            gains[i] = g;
            lows[i] = lp;
        }
    }
    if (!glideKnown)
    {
        if (!flushed && !glideHolds && !IsKeptByDenormalFlush(gains, kKernelBlockFrames))
        {
            g = startGain;
            for (int i = 0; i < kKernelBlockFrames; ++i)
            {
                g = (g + (targets[i] - g) * kGainGlide + kDenormalGuard) - kDenormalGuard;
                gains[i] = g;
            }
        }
        KeepGlide(memo, mode, startGain, knots, gains);
    }
    const float* const glide = glideKnown ? knownGains : gains;
    if (!atRest && y == nullptr)
    {
        if (!flushed && !IsKeptByDenormalFlush(lows, kKernelBlockFrames))
        {
            lp = startLow;
            for (int i = 0; i < kKernelBlockFrames; ++i)
            {
                lp = (lp * c + scaledIns[i] + kDenormalGuard) - kDenormalGuard;
                lows[i] = lp;
            }
        }
        for (int i = 0; i < kKernelBlockFrames; ++i)
            block[i] = (ins[i] - lows[i]) * glide[i] * kAudioScale;
        if (fading)
        {
            for (int i = 0; i < kKernelBlockFrames; ++i)
                block[i] *= kFadeCurve.mValues[i];
        }
        if (!flushed)
            FlushDenormalsInBlock(block, kKernelBlockFrames);
        // A silent block from and to a follower below kQuietTailEnd ends its
        // tail, which the flush alone would hold a few steps above zero.
        if (silent && std::fabs(lp) <= kQuietTailEnd && EndsQuietTails(ioInstance->mGlobals))
            lp = 0.0f;
        KeepBlock(memo, startLow, source, amount, fading, lp, block);
        y = block;
    }
    state->mDcState = lp;
    state->mGain = g;

    const float p = Limit(FiniteOrZero(pan.mValues[kPinFrameValues - 1]) * 2.0f
                              + Limit(GetRecordFloat(record, kVcaField_PAN), -0.5f, 0.5f),
                          -0.5f, 0.5f);
    const float left = 1.0f - (p + 0.5f) * (p + 0.5f);
    const float right = 1.0f - (p - 0.5f) * (p - 0.5f);
    if (state->mFirstBlock != 0)
    {
        state->mLastLeft = left;
        state->mLastRight = right;
    }

    const float outGainTarget = Limit(GetRecordFloat(record, kVcaField_OUT_GAIN), 0.0f, kVcaMaxOutGain);
    const float lastOutGain = state->mOutGain;
    const float outGain = lastOutGain + (outGainTarget - lastOutGain) * kOutGainSmoothing;
    state->mOutGain = outGain;

    const float lastLeft = state->mLastLeft;
    const float lastRight = state->mLastRight;
    constexpr float kInverseFrames = 1.0f / kKernelBlockFrames;
    // A pan and out gain that stand still: every frame's (b - a) t is +0, so
    // each factor is the block's one value and the frames only scale by it.
    const bool standing = left == lastLeft && right == lastRight && outGain == lastOutGain;
    if (!atRest && standing)
    {
        const float leftNow = lastLeft + (left - lastLeft) * 0.0f;
        const float rightNow = lastRight + (right - lastRight) * 0.0f;
        const float gainNow = lastOutGain + (outGain - lastOutGain) * 0.0f;
        for (int i = 0; i < kKernelBlockFrames; ++i)
        {
            mixLeft[i] += y[i] * leftNow * gainNow;
            mixRight[i] += y[i] * rightNow * gainNow;
        }
    }
    else if (!atRest)
    {
        for (int i = 0; i < kKernelBlockFrames; ++i)
        {
            const float t = static_cast<float>(i) * kInverseFrames;
            const float gainNow = lastOutGain + (outGain - lastOutGain) * t;
            mixLeft[i] += y[i] * (lastLeft + (left - lastLeft) * t) * gainNow;
            mixRight[i] += y[i] * (lastRight + (right - lastRight) * t) * gainNow;
        }
    }
    state->mLastLeft = left;
    state->mLastRight = right;
    state->mFirstBlock = 0;

    if (fading)
    {
        // One faded block only; after it the amplifier starts again from
        // silence instead of jumping back to its gain.
        SetModeByte(ioInstance, kVcaMode_NONE);
        state->mGain = 0.0f;
    }
    return 0;
}

} // namespace

int32_t Vca_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                    const int32_t* inPinCounts)
{
    return RunVca(ioInstance, inConnections, inSources, inPinCounts, false);
}

int32_t Vca_ProcessHeldSilence(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                               const int32_t* inPinCounts)
{
    return RunVca(ioInstance, inConnections, inSources, inPinCounts, true);
}

VEK_DEFINE_APPLY_SETTER(Vca, &ApplyVcaParameter)

void Vca_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord, KernelGlobals* inGlobals)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr)
        return;
    LoadWordsThrough(&ApplyVcaParameter, inRecordAddress, inSizeWords, 7, 9, ioRuntimeRecord, inGlobals);
    const float rate = GetSampleRate(inGlobals);
    const float decay = std::pow(10.0f, -29.7f / rate);
    SetRecordFloat(ioRuntimeRecord, kVcaField_DECAY_COEFFICIENT, decay);
    SetRecordFloat(ioRuntimeRecord, kVcaField_DECAY_COMPLEMENT, 1.0f - decay);
    const float b = 1.0f - rate * 2.0f * 0.00125f;
    SetRecordFloat(ioRuntimeRecord, kVcaField_FILTER_NORM, 1.0f / (2.0f - b));
    SetRecordFloat(ioRuntimeRecord, kVcaField_FILTER_B, b);
    SetRecordInt(ioRuntimeRecord, kVcaField_ENABLED, 1);
}

void RegisterVcaKernels()
{
    ModuleOperations operations;
    operations.mBind = &Vca_Bind;
    operations.mProcess = &Vca_Process;
    RegisterModuleOperations(kModuleTypeId_VCA, operations);
}

} // namespace CORVANE_ZELKO_NUVO
