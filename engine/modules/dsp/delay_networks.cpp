#include "engine/modules/dsp/delay_networks.h"

#include "engine/modules/dsp/dsp_common.h"
#include "core/delay_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

// ---------------------------------------------------------------------------
// Clearing in slices

void SliceClear_Reset(SliceClear* ioClear)
{
    ioClear->mPartCount = 0;
    ioClear->mPart = 0;
    ioClear->mOffset = 0;
}

bool SliceClear_Add(SliceClear* ioClear, float* inBuffer, int32_t inCount)
{
    if (inBuffer == nullptr || inCount <= 0)
        return true;
    if (ioClear->mPartCount >= kSliceClearMaxParts)
        return false;
    ioClear->mParts[ioClear->mPartCount] = inBuffer;
    ioClear->mCounts[ioClear->mPartCount] = inCount;
    ++ioClear->mPartCount;
    return true;
}

namespace
{

bool StepSliceClear(SliceClear* ioClear, int32_t inBudget, bool inWrite)
{
    int32_t budget = inBudget > 0 ? inBudget : 1;
    while (ioClear->mPart < ioClear->mPartCount && budget > 0)
    {
        const int32_t left = ioClear->mCounts[ioClear->mPart] - ioClear->mOffset;
        const int32_t now = std::min(left, budget);
        if (inWrite)
            std::memset(ioClear->mParts[ioClear->mPart] + ioClear->mOffset, 0, static_cast<size_t>(now) * sizeof(float));
        ioClear->mOffset += now;
        budget -= now;
        if (ioClear->mOffset >= ioClear->mCounts[ioClear->mPart])
        {
            ++ioClear->mPart;
            ioClear->mOffset = 0;
        }
    }
    return SliceClear_IsDone(ioClear);
}

} // namespace

bool SliceClear_Step(SliceClear* ioClear, int32_t inBudget)
{
    return StepSliceClear(ioClear, inBudget, true);
}

bool SliceClear_Skip(SliceClear* ioClear, int32_t inBudget)
{
    return StepSliceClear(ioClear, inBudget, false);
}

bool SliceClear_IsDone(const SliceClear* inClear)
{
    return inClear->mPart >= inClear->mPartCount;
}

// ---------------------------------------------------------------------------
// Four-lane elements

namespace
{

void SetGains(LaneDelay* ioDelay, float inGain1, float inGain2)
{
    for (int lane = 0; lane < kLanes; ++lane)
    {
        ioDelay->mGain1[lane] = FiniteOrZero(inGain1);
        ioDelay->mGain2[lane] = FiniteOrZero(inGain2);
    }
}

void InitDelay(LaneDelay* outDelay, float inGain, int32_t inLength, int32_t inDefault, bool inAllocate,
               DelayBlockPool* inPool)
{
    const int32_t length = inLength >= 1 && inLength < inDefault ? inLength & ~3 : inDefault;
    outDelay->mLength = length >= kLanes ? length : kLanes;
    SetGains(outDelay, inGain, 0.0f);
    if (inAllocate)
    {
        outDelay->mPool = inPool;
        outDelay->mBuffer = inPool != nullptr ? inPool->AllocateUncleared(outDelay->mLength) : nullptr;
        outDelay->mAllocated = outDelay->mBuffer != nullptr ? outDelay->mLength : 0;
        outDelay->mPosition = 0;
    }
    if (outDelay->mPosition >= outDelay->mLength || outDelay->mPosition < 0)
        outDelay->mPosition = 0;
}

inline float* At(const LaneDelay* inDelay)
{
    return inDelay->mBuffer + inDelay->mPosition;
}

inline void Advance(LaneDelay* ioDelay)
{
    ioDelay->mPosition += kLanes;
    if (ioDelay->mPosition >= ioDelay->mLength)
        ioDelay->mPosition = 0;
}

} // namespace

void LaneDelay_Init(LaneDelay* outDelay, float inGain, int32_t inLength, bool inAllocate, DelayBlockPool* inPool)
{
    InitDelay(outDelay, inGain, inLength, kLaneDelayDefaultLength, inAllocate, inPool);
}

void LaneDelay_InitLong(LaneDelay* outDelay, float inGain, int32_t inLength, bool inAllocate,
                        DelayBlockPool* inPool)
{
    InitDelay(outDelay, inGain, inLength, kLaneDelayLongDefaultLength, inAllocate, inPool);
}

void LaneAllpass_Init(LaneDelay* ioAllpass, float inGain1, float inGain2, int32_t inLength, bool inAllocate,
                      DelayBlockPool* inPool)
{
    int32_t length = std::clamp(inLength, 0, kLaneAllpassMaxLength) & ~3;
    if (length < kLanes)
        length = kLanes;
    SetGains(ioAllpass, inGain1, inGain2);
    if (inAllocate)
    {
        ioAllpass->mPool = inPool;
        ioAllpass->mBuffer = inPool != nullptr ? inPool->AllocateUncleared(kLaneAllpassMaxLength) : nullptr;
        ioAllpass->mAllocated = ioAllpass->mBuffer != nullptr ? kLaneAllpassMaxLength : 0;
        ioAllpass->mPosition = 0;
        ioAllpass->mLength = length;
        return;
    }
    if (ioAllpass->mBuffer != nullptr && length > ioAllpass->mLength)
        std::memset(ioAllpass->mBuffer + ioAllpass->mLength, 0,
                    static_cast<size_t>(length - ioAllpass->mLength) * sizeof(float));
    ioAllpass->mLength = length;
    if (ioAllpass->mPosition >= length || ioAllpass->mPosition < 0)
        ioAllpass->mPosition = 0;
}

void LaneDelay_Free(LaneDelay* ioDelay)
{
    if (ioDelay->mBuffer != nullptr && ioDelay->mPool != nullptr)
        ioDelay->mPool->Free(ioDelay->mBuffer, ioDelay->mAllocated);
    ioDelay->mBuffer = nullptr;
    ioDelay->mAllocated = 0;
    ioDelay->mPosition = 0;
}

LaneVector LaneAllpass_Step(LaneDelay* ioDelay, const LaneVector& inX)
{
    LaneVector y{};
    if (ioDelay->mBuffer == nullptr)
        return y;
    float* const at = At(ioDelay);
    for (int lane = 0; lane < kLanes; ++lane)
    {
        const float g = ioDelay->mGain1[lane];
        const float t = at[lane];
        const float v = inX.v[lane] - g * t;
        at[lane] = v;
        y.v[lane] = t + g * v;
    }
    Advance(ioDelay);
    return y;
}

LaneVector LaneAllpass2_Step(LaneDelay* ioDelay, const LaneVector& inX)
{
    LaneVector y{};
    if (ioDelay->mBuffer == nullptr)
        return y;
    float* const at = At(ioDelay);
    for (int lane = 0; lane < kLanes; ++lane)
    {
        const float t = at[lane];
        const float v = inX.v[lane] - ioDelay->mGain1[lane] * t;
        at[lane] = v;
        y.v[lane] = t + ioDelay->mGain2[lane] * v;
    }
    Advance(ioDelay);
    return y;
}

LaneVector LaneComb_Step(LaneDelay* ioDelay, const LaneVector& inX)
{
    LaneVector y{};
    if (ioDelay->mBuffer == nullptr)
        return y;
    float* const at = At(ioDelay);
    for (int lane = 0; lane < kLanes; ++lane)
    {
        const float v = (at[lane] + inX.v[lane]) * ioDelay->mGain1[lane];
        at[lane] = v;
        y.v[lane] = v;
    }
    Advance(ioDelay);
    return y;
}

LaneVector LaneDelay_TapDamped(const LaneDelay* inDelay)
{
    LaneVector y{};
    if (inDelay->mBuffer == nullptr)
        return y;
    const float* const a = At(inDelay);
    const int32_t before = inDelay->mPosition >= kLanes ? inDelay->mPosition - kLanes : inDelay->mLength - kLanes;
    const float* const p = inDelay->mBuffer + before;
    for (int lane = 0; lane < kLanes; ++lane)
    {
        const float g = inDelay->mGain1[lane];
        y.v[lane] = (p[lane] - g * a[lane]) * g + a[lane];
    }
    return y;
}

float LaneDelay_Tap(const LaneDelay* inDelay, int32_t inBack)
{
    if (inDelay->mBuffer == nullptr || inDelay->mLength <= 0)
        return 0.0f;
    int32_t at = (inDelay->mPosition - inBack) % inDelay->mLength;
    if (at < 0)
        at += inDelay->mLength;
    return inDelay->mBuffer[at];
}

// ---------------------------------------------------------------------------
// Plate network

namespace
{

constexpr float kPlateAllpassGain = 0.68f;
constexpr int32_t kPlateModulatorSlow = 5000;
constexpr float kPlateModulatorNormaliser = 0.00019996f; // 1 / 5001
constexpr float kRandomScale = 3.0518509e-5f;            // 1 / 32767
constexpr int32_t kPlateModulatorPeriodBase = 22188;
constexpr float kPlateModulatorPeriodSpan = 22768.0f;

// 0..32767, like the C library's generator, from the network's own state.
inline int32_t NextRandom(uint32_t* ioState)
{
    *ioState = NextNoiseSeed(*ioState);
    return static_cast<int32_t>((*ioState >> 16) & 0x7FFFu);
}

inline float RandomUnit(uint32_t* ioState)
{
    return static_cast<float>(NextRandom(ioState)) * kRandomScale;
}

int32_t DrawPeriod(uint32_t* ioState)
{
    return kPlateModulatorPeriodBase + static_cast<int32_t>(RandomUnit(ioState) * kPlateModulatorPeriodSpan);
}

int32_t LengthOf(float inMilliseconds, float inSampleRate, int32_t inCapacity)
{
    const int32_t length = static_cast<int32_t>(inMilliseconds * inSampleRate / 1000.0f);
    return std::clamp(length, 4, inCapacity);
}

inline int32_t Wrap(int32_t inIndex, int32_t inLength)
{
    return inIndex < 0 ? inIndex + inLength : inIndex;
}

float PlateComb_Step(PlateComb* ioComb, float inInput, float inDamping, float inFeedback, float inFraction)
{
    const float f = std::clamp(inFraction, 0.0f, 1.0f);
    const float d = static_cast<float>(ioComb->mLength - 2) * f + 1.0f;
    const int32_t k = static_cast<int32_t>(d);
    const int32_t r = Wrap(ioComb->mWrite - k, ioComb->mLength);
    const int32_t r1 = Wrap(r - 1, ioComb->mLength);
    const float c = 1.0f - (d - static_cast<float>(k));
    const float y = FlushDenormal(c * ioComb->mBuffer[r] + ioComb->mBuffer[r1] - c * ioComb->mInterpolation);
    ioComb->mInterpolation = y;
    const float dg = inDamping * ioComb->mGain;
    ioComb->mDamping = FlushDenormal((1.0f - dg) * y + dg * ioComb->mDamping);
    ioComb->mBuffer[ioComb->mWrite] = ioComb->mDamping * inFeedback + inInput;
    if (++ioComb->mWrite >= ioComb->mLength)
        ioComb->mWrite = 0;
    return y;
}

float PlateAllpass_Step(PlateAllpass* ioAllpass, float inInput, float inFraction, float inFactor)
{
    const float d = static_cast<float>(ioAllpass->mLength - 2) * inFraction + 1.0f;
    const int32_t k = static_cast<int32_t>(d);
    const float c = 1.0f - (d - static_cast<float>(k));
    const int32_t r = Wrap(ioAllpass->mPosition - k, ioAllpass->mLength);
    const int32_t r1 = Wrap(r - 1, ioAllpass->mLength);
    const float v = FlushDenormal(c * ioAllpass->mBuffer[r] + ioAllpass->mBuffer[r1] - c * ioAllpass->mInterpolation);
    ioAllpass->mInterpolation = v;
    const float g = inFactor * kPlateAllpassGain;
    const float stored = g * v + inInput;
    ioAllpass->mBuffer[ioAllpass->mPosition] = stored;
    if (++ioAllpass->mPosition >= ioAllpass->mLength)
        ioAllpass->mPosition = 0;
    return v - g * stored;
}

float PlateChain_Step(PlateAllpass* ioAllpass, float inInput)
{
    float* const at = &ioAllpass->mBuffer[ioAllpass->mPosition];
    const float t = *at;
    *at = FlushDenormal(kPlateAllpassGain * t + inInput);
    if (++ioAllpass->mPosition >= ioAllpass->mLength)
        ioAllpass->mPosition = 0;
    return t - kPlateAllpassGain * *at;
}

float PlateTone_Step(PlateTone* ioTone, float inInput, float inParameter, bool inHighPass)
{
    if (inParameter != ioTone->mCachedParameter)
    {
        ioTone->mCachedParameter = inParameter;
        const float q0 = std::clamp(inParameter, 0.0f, 1.0f) * ioTone->mRateScale;
        const float q = q0 * q0;
        ioTone->mA = 3.6f * q - 1.6f * q * q - 1.0f;
        ioTone->mB = (ioTone->mA + 1.0f) * 0.5f;
    }
    const float x = std::clamp(FiniteOrZero(inInput), -1.0f, 1.0f);
    const float y1 = FlushDenormal(ioTone->mB * (x + ioTone->mX1) - ioTone->mA * ioTone->mY1);
    ioTone->mX1 = x;
    const float y2 = FlushDenormal(ioTone->mB * (y1 + ioTone->mY1Previous) - ioTone->mA * ioTone->mY2);
    ioTone->mY1Previous = y1;
    ioTone->mY1 = y1;
    ioTone->mY2 = y2;
    return inHighPass ? x - y2 : y2;
}

void InitAllpass(PlateAllpass* outAllpass, float inTime, float inSampleRate)
{
    outAllpass->mTime = inTime;
    outAllpass->mGain = kPlateAllpassGain;
    outAllpass->mLength = LengthOf(inTime, inSampleRate, kPlateAllpassSamples);
    outAllpass->mPosition = 0;
    outAllpass->mInterpolation = 0.0f;
}

void StepModulator(PlateModulator* ioModulator, uint32_t* ioRandom)
{
    const int32_t before = ioModulator->mCounter++;
    if (ioModulator->mPeriod > 0 && before % ioModulator->mPeriod == 0)
    {
        ioModulator->mTarget = RandomUnit(ioRandom);
        ioModulator->mPeriod = DrawPeriod(ioRandom);
    }
    if (ioModulator->mCounter < 0)
        ioModulator->mCounter = 0;
    ioModulator->mState = (static_cast<float>(kPlateModulatorSlow) * ioModulator->mState + ioModulator->mTarget)
                          * kPlateModulatorNormaliser;
}

} // namespace

void PlateNetwork_ComputeDecays(PlateNetwork* ioNetwork)
{
    for (int n = 0; n < kPlateDecayCount; ++n)
    {
        const double t = 80.0 / std::pow(2.0, static_cast<double>(10 - n) / 11.0);
        ioNetwork->mCombTimes[n] = static_cast<float>(t);
        ioNetwork->mCombGains[n] = static_cast<float>(std::pow(0.75, t / 80.0));
    }
}

void PlateNetwork_Init(PlateNetwork* ioNetwork, float inSampleRate, uint32_t inSeed)
{
    const float fs = std::clamp(FiniteOr(inSampleRate, 44100.0f), 8000.0f, 192000.0f);
    PlateNetwork_ComputeDecays(ioNetwork);
    ioNetwork->mRandom = inSeed;
    ioNetwork->mPredelayLength = std::clamp(static_cast<int32_t>(fs), 4, kPlateLineSamples);
    ioNetwork->mPredelayWrite = 0;
    for (int i = 0; i < kPlateCombStages; ++i)
    {
        const float t = ioNetwork->mCombTimes[i];
        const float longer = t * 1.005f * fs / 1000.0f;
        const float plain = t * fs / 1000.0f;
        const float gain = static_cast<float>(std::pow(ioNetwork->mCombGains[i], 44100.0 / fs));
        for (int side = 0; side < 2; ++side)
        {
            PlateComb& comb = ioNetwork->mCombs[side][i];
            const bool even = (i % 2) == 0;
            const float samples = (side == 0) == even ? longer : plain;
            comb.mLength = std::clamp(static_cast<int32_t>(samples), 4, kPlateLineSamples);
            comb.mGain = gain;
            comb.mWrite = 0;
            comb.mInterpolation = 0.0f;
            comb.mDamping = 0.0f;
        }
        for (int g = 0; g < kPlateModulatorGroups; ++g)
        {
            PlateModulator& modulator = ioNetwork->mModulators[g][i];
            modulator.mCounter = 0;
            modulator.mTarget = 0.0f;
            modulator.mState = 0.0f;
            modulator.mPeriod = DrawPeriod(&ioNetwork->mRandom);
        }
    }
    InitAllpass(&ioNetwork->mInput, 15.0f, fs);
    for (int j = 0; j < kPlateChainAllpasses; ++j)
    {
        InitAllpass(&ioNetwork->mChains[0][j], 0.21f * ioNetwork->mCombTimes[4 + j], fs);
        InitAllpass(&ioNetwork->mChains[1][j], 0.22f * ioNetwork->mCombTimes[4 + j], fs);
    }
    for (PlateTone& tone : ioNetwork->mTones)
    {
        tone = PlateTone{};
        tone.mCachedParameter = -1.0f;
        tone.mRateScale = std::min(1.0f, 44100.0f / fs);
    }
}

bool PlateNetwork_AddBuffers(PlateNetwork* ioNetwork, SliceClear* ioClear)
{
    bool ok = SliceClear_Add(ioClear, ioNetwork->mPredelay, ioNetwork->mPredelayLength);
    ok = SliceClear_Add(ioClear, ioNetwork->mInput.mBuffer, ioNetwork->mInput.mLength) && ok;
    for (int side = 0; side < 2; ++side)
    {
        for (PlateComb& comb : ioNetwork->mCombs[side])
            ok = SliceClear_Add(ioClear, comb.mBuffer, comb.mLength) && ok;
        for (PlateAllpass& allpass : ioNetwork->mChains[side])
            ok = SliceClear_Add(ioClear, allpass.mBuffer, allpass.mLength) && ok;
    }
    return ok;
}

void PlateNetwork_ProcessSample(PlateNetwork* ioNetwork, float* ioLeft, float* ioRight, float inLevel,
                                float inSize, float inPredelay, float inLowCut, float inDamping, float inHighCut,
                                float inWidth)
{
    uint32_t* const random = &ioNetwork->mRandom;
    const float size = std::clamp(FiniteOrZero(inSize), 0.0f, 1.0f);
    const float damping = std::clamp(FiniteOrZero(inDamping), 0.0f, 1.0f);
    const float predelay = std::clamp(FiniteOrZero(inPredelay), 0.0f, 1.0f);
    const float width = std::clamp(FiniteOrZero(inWidth), -1.0f, 1.0f);
    const float level = FiniteOrZero(inLevel);

    const float s = 1.0f - size;
    const float d = 1.0f - s * s * s;
    const float o = 0.97f * d;
    const float aL = 0.6f * o + 0.395f;
    const float aR = 0.6f * o + 0.398f;
    const float u = 0.95f * damping * damping;

    const float h = RandomUnit(random);
    const float x = FiniteOrZero(*ioLeft + *ioRight) + h * 1e-9f;

    // Predelay: no damping, no feedback.
    const int32_t length = ioNetwork->mPredelayLength;
    const int32_t back = static_cast<int32_t>(static_cast<float>(length - 2) * predelay * predelay + 1.0f);
    const float delayed = ioNetwork->mPredelay[Wrap(ioNetwork->mPredelayWrite - back, length)];
    ioNetwork->mPredelay[ioNetwork->mPredelayWrite] = x;
    if (++ioNetwork->mPredelayWrite >= length)
        ioNetwork->mPredelayWrite = 0;

    const float diffused = PlateAllpass_Step(&ioNetwork->mInput, delayed, 0.99f * d + 0.01f, 0.03f * h + 0.97f);
    float a = PlateTone_Step(&ioNetwork->mTones[0], (0.2f * diffused + delayed) * 0.2f, inHighCut, false);
    a = PlateTone_Step(&ioNetwork->mTones[1], a, 0.95f * inLowCut + 0.05f, true);

    float sums[2] = {0.0f, 0.0f};
    for (int i = 0; i < kPlateCombStages; ++i)
    {
        PlateModulator& left = ioNetwork->mModulators[2][i];
        PlateModulator& right = ioNetwork->mModulators[3][i];
        StepModulator(&left, random);
        StepModulator(&right, random);
        sums[0] += PlateComb_Step(&ioNetwork->mCombs[0][i], a, u + 0.05f * RandomUnit(random), o,
                                  0.012f * d * left.mState + aL);
        sums[1] += PlateComb_Step(&ioNetwork->mCombs[1][i], a, u + 0.05f * RandomUnit(random), o,
                                  0.012f * d * right.mState + aR);
    }
    for (int side = 0; side < 2; ++side)
        for (PlateAllpass& allpass : ioNetwork->mChains[side])
            sums[side] = PlateChain_Step(&allpass, sums[side]);

    const float level2 = level * level;
    const float wA = (1.0f - width) * 0.5f * level2;
    const float wB = (1.0f + width) * 0.5f * level2;
    *ioLeft = sums[0] * wB + sums[1] * wA;
    *ioRight = sums[0] * wA + sums[1] * wB;
}

// ---------------------------------------------------------------------------
// Chorus line

void ChorusDelay_Init(ChorusDelay* outLine, float inSeconds, int32_t inMode, DelayBlockPool* inPool)
{
    const float seconds = std::clamp(FiniteOrZero(inSeconds), 0.0f, 10.0f);
    const int32_t n = std::max(4, static_cast<int32_t>(seconds * static_cast<float>(kChorusDelayRate)));
    outLine->mPool = inPool;
    outLine->mLength = n;
    outLine->mBuffer = inPool != nullptr ? inPool->AllocateUncleared(2 * static_cast<int64_t>(n)) : nullptr;
    outLine->mNewest = n;
    outLine->mUpper = n;
    outLine->mLower = 0;
    outLine->mAllpassState = 0.0f;
    outLine->mMode = inMode;
}

void ChorusDelay_Free(ChorusDelay* ioLine)
{
    if (ioLine->mBuffer != nullptr && ioLine->mPool != nullptr)
        ioLine->mPool->Free(ioLine->mBuffer, 2 * static_cast<int64_t>(ioLine->mLength));
    ioLine->mBuffer = nullptr;
}

void ChorusDelay_Push(ChorusDelay* ioLine, float inValue)
{
    if (ioLine->mBuffer == nullptr)
        return;
    ioLine->mBuffer[ioLine->mUpper] = inValue;
    ioLine->mBuffer[ioLine->mLower] = inValue;
    ioLine->mNewest = ioLine->mUpper;
    ++ioLine->mUpper;
    ++ioLine->mLower;
    if (ioLine->mUpper >= 2 * ioLine->mLength)
    {
        ioLine->mUpper = ioLine->mLength;
        ioLine->mLower = 0;
    }
}

float ChorusDelay_Read(ChorusDelay* ioLine, float inDelaySeconds, float inSampleRate)
{
    if (ioLine->mBuffer == nullptr)
        return 0.0f;
    const float maxDelay = static_cast<float>(ioLine->mLength - 3);
    const float d = std::clamp(FiniteOrZero(inDelaySeconds * inSampleRate), 0.0f, maxDelay);
    const int32_t i = static_cast<int32_t>(d);
    const float t = d - static_cast<float>(i);
    const float* const p = ioLine->mBuffer + ioLine->mNewest - i; // p[-k] = p(i + k)
    switch (ioLine->mMode)
    {
    case kChorusInterpolation_ALLPASS:
    {
        const float y = FlushDenormal((1.0f - t) * (p[0] - ioLine->mAllpassState) + p[-1]);
        ioLine->mAllpassState = y;
        return y;
    }
    case kChorusInterpolation_QUADRATIC:
    {
        // The quadratic B-spline; its weights sum to 1.
        const double td = t;
        const double u = 1.0 - td;
        const double w0 = 0.5 * u * u;
        const double w1 = 0.5 * (1.0 + td) * (1.0 + td) - 1.5 * td * td;
        const double w2 = 0.5 * td * td;
        return static_cast<float>(w0 * p[0] + w1 * p[-1] + w2 * p[-2]);
    }
    case kChorusInterpolation_NONE:
        return p[0];
    default:
        return (1.0f - t) * p[0] + t * p[-1];
    }
}

} // namespace CORVANE_ZELKO_NUVO
