/*
 * Records the stereo input into two buffers and, while engaged, replays slices from one of them on
 * a grid of 64 steps per bar. Each block of 32 frames starts in SetUpBlock, which works out tempo,
 * transport and whether the module is released. A released block is recorded in runs and its input
 * passes on; otherwise each frame is recorded, then scheduled and played by EngagedFrame, then
 * faded against the dry input. Steps wait in the slots of pages, and all progress lives in
 * BeatRepeaterState. The transport position has to be set before each block, as an unchanged one
 * counts as stopped.
 */
#include "engine/modules/beat_repeater.h"
#include "engine/modules/beat_repeater_internal.h"

#include "core/kernel_globals.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

using namespace beat_repeater_detail;

constexpr int kFrames = 32;
constexpr int kOutputPinCount = 2;
constexpr int kRepeaterPool = 6;
// The state follows the instance header and its two output pin pointers in the same pool block.
// GetBeatRepeaterState adds this offset without checking the module's type.
constexpr size_t kStateOffset = sizeof(ModuleInstance) + kOutputPinCount * sizeof(PinBuffer*);
static_assert(kStateOffset + sizeof(BeatRepeaterState)
                  <= static_cast<size_t>(GetModuleInstancePayloadBytes(kRepeaterPool)),
              "the repeater's state and buffers fit its pool block");
// The state holds doubles and is reached by a cast from a byte address, so the offset has to keep
// their alignment.
static_assert(kStateOffset % 8 == 0, "the state starts 8-byte aligned");
// Only what lies before mBuffers is covered by this check, so new fields belong ahead of the
// buffers.
static_assert(kBlockPoolHeaderBytes + kStateOffset + offsetof(BeatRepeaterState, mBuffers)
                  <= static_cast<size_t>(kBeatRepeaterResidentHeadBytes),
              "everything but the recording buffers lies in the head its pool keeps resident");
static_assert(kRepeaterPool == kBeatRepeaterInstancePool, "the slicer's pool");

// A step code times this times the bar's samples gives a slice start: code 16 in a bar of 88200
// samples starts at 22050.
constexpr double kGridStep = 0.015625; // 1/64 bar
constexpr float kSoftDryShare = 0.7f;

// The integer part of a value that is finite and within int range.
int32_t TruncToInt(double inValue)
{
    // The comparison is negated so that NaN lands here too and gives 0. Larger values saturate, as
    // 2.5e9 becomes 2000000000, because casting them directly would be undefined.
    if (!(inValue > -2.0e9 && inValue < 2.0e9))
        return inValue > 0.0 ? 2000000000 : (inValue < 0.0 ? -2000000000 : 0);
    return static_cast<int32_t>(inValue);
}

// The sign is kept: -1.25 gives -0.25.
double Fraction(double inValue)
{
    return inValue - std::trunc(inValue);
}

// Before a write that reaches inEnd: the memory keeper reads the mark to
// keep the buffers resident ahead of it.
void RaiseRecordedEnd(BeatRepeaterState& ioState, int32_t inEnd)
{
    // The mark only rises here. The relaxed atomic store lets another thread read a whole value,
    // but it does not order the sample writes that follow.
    if (inEnd > ioState.mRecordedEnd)
        __atomic_store_n(&ioState.mRecordedEnd, inEnd, __ATOMIC_RELAXED);
}

// Samples of the buffers that may hold anything but zero bits: reads past
// them return the zero they would find without touching the memory.
int32_t RecordedSamples(const BeatRepeaterState& inState)
{
    // Both marks are clamped to the buffer size, so the result can serve directly as an index
    // limit or a copy length.
    return std::min(ClampIndex(inState.mRecordLimit, 0, kBeatRepeaterBufferSamples),
                    ClampIndex(inState.mRecordedEnd, 0, kBeatRepeaterBufferSamples));
}

// Fractional part plus the integer part modulo 4 (C remainder). The whole
// part is integral, so whole / 4, its truncation and the product are exact
// and the difference is std::fmod (whole, 4.0) without the library call
// (twice a frame); only a remainder of -0.0 reads +0.0, which the sum
// cannot show, as the fraction is never -0.0.
double BarPosition(double inBeats)
{
    // For 9.25 beats this is 0.25 + (9 - 8) = 1.25, the second beat of a four-beat bar. Negative
    // positions stay negative: -1.5 gives -1.5.
    const double whole = std::trunc(inBeats);
    return (inBeats - whole) + (whole - 4.0 * std::trunc(whole * 0.25));
}

// Tells which of four equal parts has just been entered, or -1 if none was. Going from 1.98 to
// 2.01 gives 2, and the wrap from 3.99 to 0.01 gives 0. A jump over a whole part, such as 0.5 to
// 2.5, and a step backwards both give -1.
inline int32_t GridCrossing(double inCurrent, double inPrevious)
{
    const double a = inCurrent;
    const double b = inPrevious;
    if (a >= 1.0 && a < 2.0 && b >= 0.0 && b < 1.0)
        return 1;
    if (a >= 2.0 && a < 3.0 && b > 1.0 && b < 2.0)
        return 2;
    if (a >= 3.0 && b > 2.0 && b < 3.0)
        return 3;
    if (a >= 0.0 && a < 1.0 && b > 3.0)
        return 0;
    return -1;
}

bool IsMultiple(int32_t inDelta, int32_t inLength)
{
    // A delta of 0 counts as a multiple, so a repeat is due at its own start as well. The length
    // test comes first to keep a length of 0 out of the division.
    return inLength > 0 && inDelta % inLength == 0;
}

float* WritableValues(PinBuffer* inPin)
{
    // The shared zero buffer stands for silence wherever it is connected, so it is treated like a
    // missing pin and not written.
    return inPin != nullptr && !IsSharedZeroPinBuffer(inPin) ? inPin->mValues : nullptr;
}

// Spreads the effect bits over the action's fields. The alternate and fold bits also flip a toggle
// in the state, so successive steps switch between two variants; an extra call would shift that
// alternation.
void FillActionBits(BeatRepeaterState* ioState, RepeatAction* ioAction, int32_t inEffect)
{
    ioAction->mLong = (inEffect & kBeatRepeaterEffect_LONG) != 0 ? 1 : 0;
    ioAction->mReverse = (inEffect & kBeatRepeaterEffect_REVERSE) != 0 ? 1 : 0;
    ioAction->mSoft = (inEffect & kBeatRepeaterEffect_SOFT) != 0 ? 1 : 0;
    if ((inEffect & kBeatRepeaterEffect_ALTERNATE) != 0)
    {
        ioState->mAlternateToggle = ioState->mAlternateToggle != 0 ? 0 : 1;
        ioAction->mAlternate = ioState->mAlternateToggle;
    }
    else
    {
        ioAction->mAlternate = 0;
    }
    if ((inEffect & kBeatRepeaterEffect_FOLD) != 0)
    {
        ioState->mFoldToggle = ioState->mFoldToggle != 0 ? 0 : 1;
        ioAction->mFoldMode = ioState->mFoldToggle;
    }
    else
    {
        // -1 means no fold; 0 and 1 choose which channel EngagedFrame folds into the other.
        ioAction->mFoldMode = -1;
    }
}

// Count and counter are both clamped, so the result can index mPages whatever the state holds.
int32_t CurrentPageIndex(const BeatRepeaterState* inState)
{
    const int32_t count = ClampIndex(inState->mPageCount, 1, kBeatRepeaterPageCount);
    return ClampIndex(inState->mPageCounter, 0, count - 1);
}

// One recorded sample; silence outside the recorded part. Nothing is ever
// recorded past the record limit, and the pages there need not be resident.
float BufferSample(const float* inBuffer, int64_t inIndex, int32_t inLimit)
{
    return inIndex >= 0 && inIndex < inLimit ? inBuffer[inIndex] : 0.0f;
}

// Corrects by one slice length only, which is enough for neighbours of a position inside the
// slice. With a start of 100 and a length of 50, index 99 becomes 149 and 151 becomes 101.
int64_t WrapInSlice(int64_t inIndex, int64_t inStart, int64_t inLength)
{
    if (inIndex < inStart)
        return inIndex + inLength;
    if (inIndex >= inStart + inLength)
        return inIndex - inLength;
    return inIndex;
}

// Reads the buffer at a fractional position. The neighbours wrap inside the slice, so
// interpolation at its end looks ahead to the slice's beginning and the loop joins up.
float ReadReplay(const float* inBuffer, int32_t inLimit, double inPosition, int64_t inSliceStart,
                 int64_t inSliceLength, bool inBlend)
{
    // Rounding down, not towards zero, keeps the fraction in 0..1 for negative positions too.
    const double whole = std::floor(inPosition);
    const float fraction = static_cast<float>(inPosition - whole);
    const int64_t i = static_cast<int64_t>(whole);
    // At a whole position, as at speed 1, one sample is enough and the three neighbours are not
    // fetched.
    if (!inBlend && fraction == 0.0f)
        return BufferSample(inBuffer, i, inLimit);
    const float u = BufferSample(inBuffer, WrapInSlice(i - 1, inSliceStart, inSliceLength), inLimit);
    const float t0 = BufferSample(inBuffer, i, inLimit);
    const float r = BufferSample(inBuffer, WrapInSlice(i + 1, inSliceStart, inSliceLength), inLimit);
    const float v = BufferSample(inBuffer, WrapInSlice(i + 2, inSliceStart, inSliceLength), inLimit);
    return BeatRepeater_ReadInterpolated(u, t0, r, v, fraction);
}

// Rounds the input towards zero onto inSteps levels below the peak, then scales the result. With 8
// steps and a peak of 1, an input of 0.3 becomes 2.4, then 2, then 2 * 0.9 / 8 = 0.225. Inputs
// smaller than one step turn silent.
float Quantise(float inInput, int32_t inSteps, float inPeak)
{
    // Before anything is recorded the peak is 0: steps of full scale then.
    float peak = inPeak < 1.0f ? inPeak : 1.0f;
    if (!(peak > 1e-6f))
        peak = 1.0f;
    const float q = static_cast<float>(inSteps);
    const float k = inSteps == 8 ? 0.9f : (inSteps > 8 ? 1.0f : 0.8f);
    return std::trunc(inInput * q / peak) * peak * k / q;
}

// Values that stay fixed for a block, so all its frames see one tempo and one action. What changes
// from frame to frame lives in BeatRepeaterState.
struct BlockContext
{
    float mSampleRate;
    int32_t mBarSamples;
    double mBeatsPerFrame;
    bool mMoving;
    bool mReleased;  // released for the processing (fade ended)
    bool mEngaging;  // bypass word clear: the fade counter rises
    bool mNewAction;
    int32_t mAction;
    int32_t mEffect;
};

// Block set-up: tempo grid, transport, parameters, fades and the switches
// between released and engaged.
BlockContext SetUpBlock(BeatRepeaterState* ioState, const KernelGlobals* inGlobals, const void* inRecord)
{
    BeatRepeaterState& s = *ioState;
    BlockContext context;
    float rate = inGlobals != nullptr ? inGlobals->mRate.mSampleRate : kFallbackSampleRate;
    // Negated so that a NaN rate also takes the fallback.
    if (!(rate >= 1000.0f && rate <= 1.0e6f))
        rate = kFallbackSampleRate;
    context.mSampleRate = rate;
    const float tempo = BeatRepeater_ClampTempo(inGlobals != nullptr ? inGlobals->mTempo : kKernelDefaultTempo);
    context.mBarSamples = BeatRepeater_GetBarSamples(rate, tempo);
    // At 120 beats a minute and 48000 Hz a frame advances about 0.0000417 beats, so a block covers
    // about 0.00133.
    context.mBeatsPerFrame = static_cast<double>(tempo) / (60.0 * rate);

    const double position = s.mTransportBeats;
    if (std::isfinite(position))
    {
        // Any change since the last block counts as moving, a jump backwards included. A stopped
        // transport neither records nor replays, and the input passes unchanged.
        context.mMoving = position != s.mPreviousBlockPosition;
        s.mPreviousBlockPosition = position;
    }
    else
    {
        context.mMoving = false;
    }

    // Back to full level for each block. EngagedFrame lowers it for some steps, and the lowered
    // value then holds for the following frames until it is set again or the block ends.
    s.mLevel = 1.0f;
    s.mFadeLength = static_cast<int32_t>(rate * kFadeReferenceSamples / 44100.0f);

    const bool bypassed = GetRecordInt(inRecord, kBeatRepeaterField_BYPASS) != 0;
    int32_t action = GetRecordInt(inRecord, kBeatRepeaterField_ACTION_NUMBER);
    int32_t effect = GetRecordInt(inRecord, kBeatRepeaterField_EFFECT_NUMBER);
    context.mEngaging = !bypassed;
    context.mReleased = false;
    if (bypassed)
    {
        // Bypass has been set but the fade-out is still running, so the action last seen while
        // engaged goes on playing whatever the record says now.
        if (s.mFadeCounter > 0)
        {
            action = s.mStoredAction;
            effect = s.mStoredEffect;
        }
        else
        {
            // The fade has ended. Speed, last action and grid are reset so that the next
            // engagement starts as a new repeat and not as the continuation of an old one.
            context.mReleased = true;
            s.mSpeed = 1.0f;
            s.mSpeedTarget = 1.0f;
            s.mSpeedReset = 1;
            s.mLastAction = -1;
            s.mLastEffect = -1;
            // A released block leaves the page alone: cleared once, it stays so
            // until a block that is not released.
            if (s.mPageCleared == 0)
                BeatRepeater_ClearPage(ioState, 0, kBeatRepeaterDefaultPageSteps);
            s.mPageCleared = 1;
            s.mHasCurrent = 0;
            s.mCurrent = EmptyAction();
            s.mGrid = {kBeatRepeaterIndexUnset, kBeatRepeaterIndexUnset, kBeatRepeaterIndexUnset};
        }
    }
    else
    {
        // Kept up to date in each engaged block, as the record may change together with the bypass
        // word.
        s.mStoredAction = action;
        s.mStoredEffect = effect;
    }
    if (!context.mReleased)
        s.mPageCleared = 0;
    context.mAction = action;
    context.mEffect = effect;

    // The soft effect fades over two seconds, which is 96000 frames at 48000 Hz.
    if ((effect & kBeatRepeaterEffect_SOFT) != 0)
    {
        s.mFadeLength = static_cast<int32_t>(2.0f * rate);
    }
    else if (s.mFadeCounter > s.mFadeLength)
    {
        // Leaving the 2-second fade: the counter keeps its share of the fade.
        s.mFadeCounter = static_cast<int32_t>(static_cast<double>(s.mFadeCounter) * s.mFadeLength / (2.0 * rate));
    }
    // The fade counter is divided by this length, so it has to be at least 1.
    if (s.mFadeLength < 1)
        s.mFadeLength = 1;

    // A change of either number, or a released block, marks the next step that is taken as the
    // first of a new repeat. That step then picks its own slice start.
    context.mNewAction = action != s.mLastAction || effect != s.mLastEffect || context.mReleased;
    if (context.mNewAction)
        s.mNewRepeat = 1;

    // The buffer at this index is the one being recorded; EngagedFrame replays the other one.
    const int32_t current = s.mBufferIndex & 1;
    // On the change from engaged to released, the newest recording is copied over the replay
    // buffer. From here on both buffers record alike, so they have to agree on what came before.
    if (context.mReleased && s.mReleased == 0)
    {
        // Past the recorded samples both buffers hold zeros already.
        const int32_t count = std::min(ClampIndex(s.mRecordPosition, 0, s.mRecordLimit), RecordedSamples(s));
        for (int c = 0; c < 2; ++c)
            std::memcpy(s.mBuffers[current ^ 1][c], s.mBuffers[current][c], static_cast<size_t>(count) * sizeof(float));
    }
    else if (!context.mReleased && s.mReleased != 0)
    {
        // On the change to engaged, both buffers go on recording until the next bar line, so the
        // replay buffer still receives the rest of the current bar.
        s.mPendingSwitch = 1;
        s.mReadPosition = s.mRecordPosition;
    }
    // Written last, because both branches above compare against the previous block's value to find
    // the change.
    s.mReleased = context.mReleased ? 1 : 0;
    return context;
}

// Stores one frame at the record position and updates the peak and the zero marks that
// RecordReleasedBlock relies on.
void RecordFrame(BeatRepeaterState* ioState, const BlockContext& inContext, float inLeft, float inRight)
{
    BeatRepeaterState& s = *ioState;
    const int32_t limit = ClampIndex(s.mRecordLimit, 0, kBeatRepeaterBufferSamples);
    if (s.mRecordPosition < 0)
        s.mRecordPosition = 0;
    // At the limit the frame is dropped and the position stays put. The test comes before the wrap
    // below, so a bar longer than the limit does not start over at its own end.
    if (s.mRecordPosition >= limit)
        return;
    if (s.mRecordPosition >= inContext.mBarSamples)
        s.mRecordPosition = 0;
    // fmax ignores a single NaN, so a broken channel does not hide the peak of the other one.
    const float magnitude = std::fmax(std::fabs(inLeft), std::fabs(inRight));
    const int32_t current = s.mBufferIndex & 1;
    // While released, or until the first bar line after engaging, both buffers take the frame.
    // After that the replay buffer is left alone and keeps its bar.
    const bool both = inContext.mReleased || s.mPendingSwitch != 0;
    RaiseRecordedEnd(s, s.mRecordPosition + 1);
    for (int b = 0; b < 2; ++b)
    {
        if (b != current && !both)
            continue;
        s.mBuffers[b][0][s.mRecordPosition] = inLeft;
        s.mBuffers[b][1][s.mRecordPosition] = inRight;
        if (magnitude > s.mPeaks[b])
            s.mPeaks[b] = magnitude;
    }
    // mZeroFrom is the position from which both buffers hold only zero bits. The test looks at
    // bits and not values, so -0.0 counts as written data.
    if ((FloatBits(inLeft) | FloatBits(inRight)) != 0)
    {
        s.mZeroFrom = std::max(s.mZeroFrom, s.mRecordPosition + 1);
        s.mZeroRunStart = -1;
    }
    // May end up one past the bar's last sample; the next call wraps it before writing.
    ++s.mRecordPosition;
}

// True when every sample of both channels is +0.0f (no other value, not
// even -0.0f, leaves a zeroed buffer as it was).
bool HoldsZeroBits(const float* inLeft, const float* inRight)
{
    // Word by word from the channels themselves: a copy into a local array
    // first was kept as dead stores.
    uint32_t any = 0;
    for (int n = 0; n < kFrames; ++n)
    {
        uint32_t left;
        uint32_t right;
        // Copying into an integer reads the float's bits without breaking the aliasing rules.
        std::memcpy(&left, inLeft + n, sizeof(left));
        std::memcpy(&right, inRight + n, sizeof(right));
        any |= left | right;
    }
    return any == 0;
}

// The largest magnitude of frames [inFirst, inEnd) of both channels, NaN
// left out: each value v replaces the running peak p when v > p, which is
// what the frame by frame record does.
float RunPeak(const float* inLeft, const float* inRight, int inFirst, int inEnd)
{
    float peak = 0.0f;
    int n = inFirst;
#if defined(__GNUC__)
    // Four frames at a time; the running maximum of non-NaN values does not
    // depend on the order they are taken in.
    typedef float Lane4 __attribute__((vector_size(16)));
    typedef int32_t Mask4 __attribute__((vector_size(16)));
    Lane4 lanes = {0.0f, 0.0f, 0.0f, 0.0f};
    for (; n + 4 <= inEnd; n += 4)
    {
        Mask4 l;
        Mask4 r;
        std::memcpy(&l, inLeft + n, sizeof(l));
        std::memcpy(&r, inRight + n, sizeof(r));
        // Clearing the sign bit gives the magnitude of all four values at once.
        l &= 0x7FFFFFFF;
        r &= 0x7FFFFFFF;
        Lane4 fl;
        Lane4 fr;
        std::memcpy(&fl, &l, sizeof(fl));
        std::memcpy(&fr, &r, sizeof(fr));
        // A comparison with NaN is false, so the lane keeps its earlier maximum.
        lanes = fl > lanes ? fl : lanes;
        lanes = fr > lanes ? fr : lanes;
    }
    for (int lane = 0; lane < 4; ++lane)
        peak = lanes[lane] > peak ? lanes[lane] : peak;
#endif
    // Takes the frames the lanes left over, or all of them where the vector code is not built. Of
    // six frames, four go through the lanes and two through here.
    for (; n < inEnd; ++n)
    {
        const float l = std::fabs(inLeft[n]);
        const float r = std::fabs(inRight[n]);
        peak = l > peak ? l : peak;
        peak = r > peak ? r : peak;
    }
    return peak;
}

// A released block with a finite position: the input passes and each frame
// is recorded into both buffers, as the frame loop would, but in runs of
// frames that land on consecutive buffer positions (a bar start, the bar's
// end and the record limit break a run).
void RecordReleasedBlock(BeatRepeaterState* ioState, const BlockContext& inContext, double inBlockPosition,
                         bool inMoving, int32_t inPageCount, const float* inLeft, const float* inRight)
{
    BeatRepeaterState& s = *ioState;
    // A held or stopped module still follows the beat below but writes nothing.
    const bool recording = inMoving && s.mHold[0] == 0 && s.mHold[1] == 0;
    const int32_t limit = ClampIndex(s.mRecordLimit, 0, kBeatRepeaterBufferSamples);
    int32_t position = s.mRecordPosition;
    int runFirst = -1;
    int32_t runPosition = 0;
    // Silence recorded where the buffers hold zeros already is not written
    // (nor its peak of 0 taken): what is recorded stays the same.
    const bool silent = recording && s.mZeroFrom <= kBeatRepeaterBufferSamples && HoldsZeroBits(inLeft, inRight);
    // Closes the open run and writes its frames [runFirst, inEnd) from runPosition on. It has to
    // be called before the position jumps: with a bar start at frame 10, flush(10) stores frames 0
    // to 9 and a new run opens at position 0 with frame 10. Without an open run it does nothing.
    auto flush = [&](int inEnd) {
        if (runFirst < 0)
            return;
        const int32_t runEnd = runPosition + (inEnd - runFirst);
        const size_t bytes = static_cast<size_t>(inEnd - runFirst) * sizeof(float);
        if (silent)
        {
            // From mZeroFrom on the buffers are zero already, so only a run that starts below it
            // needs the mark raised and the memory cleared.
            if (runPosition < s.mZeroFrom)
                RaiseRecordedEnd(s, runEnd);
            if (runPosition < s.mZeroFrom)
                for (int b = 0; b < 2; ++b)
                {
                    std::memset(&s.mBuffers[b][0][runPosition], 0, bytes);
                    std::memset(&s.mBuffers[b][1][runPosition], 0, bytes);
                }
            // Silence that continues where the last silent run ended extends it. A run ending at
            // 132 grows to 164 with the next full block; any other position starts a new one.
            if (s.mZeroRunStart >= 0 && s.mZeroRunEnd == runPosition)
            {
                s.mZeroRunEnd = runEnd;
            }
            else
            {
                s.mZeroRunStart = runPosition;
                s.mZeroRunEnd = runEnd;
            }
            // Silence that reaches the zeros above joins them.
            if (s.mZeroRunEnd >= s.mZeroFrom && s.mZeroRunStart < s.mZeroFrom)
                s.mZeroFrom = s.mZeroRunStart;
            runFirst = -1;
            return;
        }
        // One peak serves both buffers, since both receive the same frames.
        const float peak = RunPeak(inLeft, inRight, runFirst, inEnd);
        RaiseRecordedEnd(s, runEnd);
        for (int b = 0; b < 2; ++b)
        {
            std::memcpy(&s.mBuffers[b][0][runPosition], inLeft + runFirst, bytes);
            std::memcpy(&s.mBuffers[b][1][runPosition], inRight + runFirst, bytes);
            if (peak > s.mPeaks[b])
                s.mPeaks[b] = peak;
        }
        // The buffers are far larger than the caches: the lines the next
        // block most likely records into are fetched for writing now, so its
        // stores do not wait for memory (and hold up every store after them).
        if (runEnd <= kBeatRepeaterBufferSamples - kFrames)
            for (int b = 0; b < 2; ++b)
                for (int c = 0; c < 2; ++c)
                {
                    const float* const next = &s.mBuffers[b][c][runEnd];
                    // A block of 32 floats is 128 bytes and can touch three 64-byte cache lines
                    // when it starts inside one. Its first, middle and last values reach all of
                    // them.
                    __builtin_prefetch(next, 1);
                    __builtin_prefetch(next + kFrames / 2, 1);
                    __builtin_prefetch(next + kFrames - 1, 1);
                }
        // Sound was written up to runEnd, so the zero region cannot begin earlier, and the silent
        // run in progress is broken.
        s.mZeroFrom = std::max(s.mZeroFrom, runEnd);
        s.mZeroRunStart = -1;
        runFirst = -1;
    };

    // Positions rise through the block; when its first and last frames share
    // a whole beat (from 0 up), every bar position after the first lies in
    // the same beat, and only the first frame can cross the grid.
    const double firstFrame = inBlockPosition;
    const double lastFrame = inBlockPosition + (kFrames - 1) * inContext.mBeatsPerFrame;
    const bool oneBeat = firstFrame >= 0.0 && inContext.mBeatsPerFrame >= 0.0
                         && std::trunc(firstFrame) == std::trunc(lastFrame);
    // The position of the previous block's last frame is the base for the crossing test of frame
    // 0.
    double lastBar = BarPosition(s.mFramePosition);
    double previousFrame = s.mFramePosition;
    double frame = s.mFramePosition;
    for (int n = 0; n < kFrames; ++n)
    {
        if (n == 1 && oneBeat)
        {
            // The other frames cross no grid line (the first one set the
            // beat). Past the record limit they record nothing; with room
            // before the bar's end and the limit they only extend the run.
            if (!recording || position >= limit)
            {
                flush(n);
                previousFrame = inBlockPosition + (kFrames - 2) * inContext.mBeatsPerFrame;
                frame = inBlockPosition + (kFrames - 1) * inContext.mBeatsPerFrame;
                break;
            }
            // Frame 0 has opened the run and the other 31 fit behind it, so the loop can stop
            // here. The flush after the loop then stores all 32 frames at once.
            if (runFirst == 0 && position >= 0 && std::min(limit, inContext.mBarSamples) - position >= kFrames - 1)
            {
                position += kFrames - 1;
                previousFrame = inBlockPosition + (kFrames - 2) * inContext.mBeatsPerFrame;
                frame = inBlockPosition + (kFrames - 1) * inContext.mBeatsPerFrame;
                break;
            }
        }
        previousFrame = frame;
        frame = inBlockPosition + n * inContext.mBeatsPerFrame;
        int32_t barCrossing = -1;
        double bar = 0.0;
        if (n == 0 || !oneBeat)
        {
            bar = BarPosition(frame);
            barCrossing = GridCrossing(bar, lastBar);
            lastBar = bar;
        }
        // A crossing names the new beat. Without one the beat is read off the bar position only if
        // it was unset.
        if (barCrossing >= 0)
            s.mGrid.mBeat = barCrossing;
        else if (s.mGrid.mBeat < 0)
            s.mGrid.mBeat = GridIndex(TruncToInt(bar));
        if (!recording)
            continue;

        // A new bar starts: the buffers swap roles, recording returns to position 0 and the page
        // counter moves on, wrapping at the page count.
        if (barCrossing == 0)
        {
            // The old bar's frames go out before the swap. Flushed later, their peak would be
            // written over the one just cleared for the new bar.
            flush(n);
            s.mBufferIndex = (s.mBufferIndex & 1) ^ 1;
            position = 0;
            s.mPeaks[s.mBufferIndex] = 0.0f;
            s.mPageCounter = (ClampIndex(s.mPageCounter, 0, inPageCount - 1) + 1) % inPageCount;
        }
        if (position < 0)
            position = 0;
        // The bar is longer than the record limit. The rest of it is not stored, and the position
        // waits for the next bar start.
        if (position >= limit)
        {
            flush(n);
            continue;
        }
        // The bar's length was reached without a crossing, for example when rounding leaves a
        // frame over, so recording wraps by itself.
        if (position >= inContext.mBarSamples)
        {
            flush(n);
            position = 0;
        }
        if (runFirst < 0)
        {
            runFirst = n;
            runPosition = position;
        }
        ++position;
    }
    flush(kFrames);
    // Saved also when the loop stopped early, as the next block's crossing test starts from the
    // last frame.
    s.mPreviousFramePosition = previousFrame;
    s.mFramePosition = frame;
    s.mRecordPosition = position;
    // The read position follows the recording, so an engagement starts from the present moment.
    if (recording)
        s.mReadPosition = position;
}

// Steps 6 to 14 of an engaged frame: grid position, scheduling, taking a
// step, playing, advancing and the speed. Writes the frame's output.
void EngagedFrame(BeatRepeaterState* ioState, const BlockContext& inContext, double inPosition, double inBar,
                  double inPreviousBar, int32_t inBarCrossing, float* ioLeft, float* ioRight)
{
    BeatRepeaterState& s = *ioState;
    const int32_t a = inContext.mAction;
    const int32_t e = inContext.mEffect;
    // The table depends on the effect, so the same action number can have another length under
    // another effect.
    const int32_t table = BeatRepeater_SelectTable(e);
    const RepeatAction* const tableAction = BeatRepeater_GetAction(ioState, table, a);
    RepeatPage& page = s.mPages[CurrentPageIndex(ioState)];
    const int32_t steps = PageSteps(page);
    RepeatGridPosition& grid = s.mGrid;

    // Grid position.
    int32_t crossing16 = -1;
    int32_t crossing64 = -1;
    bool onGrid = false;
    // A bar crossing is at most 3, so only pages with three steps or fewer can take the other
    // branch, where the bar crossing alone decides.
    if (steps > inBarCrossing)
    {
        // Each level takes the fraction of the one above and spreads it over four parts. Bar
        // position 1.3 gives u = 1.2, sixteenth 1, and then v = 0.8, sixty-fourth 0.
        const double u = 4.0 * Fraction(inBar);
        const double previousU = 4.0 * Fraction(inPreviousBar);
        crossing16 = BeatRepeater_GridCrossing(u, previousU);
        if (grid.mSixteenth < 0)
            grid.mSixteenth = GridIndex(TruncToInt(u));
        if (crossing16 >= 0)
            grid.mSixteenth = crossing16;
        if (steps > 4)
        {
            const double v = 4.0 * Fraction(u);
            crossing64 = BeatRepeater_GridCrossing(v, 4.0 * Fraction(previousU));
            if (grid.mSixtyFourth < 0)
                grid.mSixtyFourth = GridIndex(TruncToInt(v));
            if (crossing64 >= 0)
                grid.mSixtyFourth = crossing64;
        }
        else
        {
            grid.mSixtyFourth = 0;
        }
        // A page of two steps accepts only the sixteenths 0 and 2; finer pages also accept each
        // sixty-fourth.
        onGrid = (crossing16 >= 0 && (steps != 2 || crossing16 == 0 || crossing16 == 2)) || crossing64 >= 0;
    }
    else
    {
        grid.mSixteenth = 0;
        grid.mSixtyFourth = 0;
        onGrid = inBarCrossing >= 0;
    }
    // Stays -1 when the slot at this grid position is empty.
    int32_t candidate = -1;
    if (BeatRepeater_FindStep(&page, grid) != nullptr)
        candidate = BeatRepeater_SlotIndex(page, grid);

    // Scheduling.
    if (tableAction != nullptr)
    {
        // A copy, because starting a repeat writes effect bits into the action and the table must
        // stay as it is.
        RepeatAction action = *tableAction;
        const int32_t lastAction = s.mLastAction;
        const int32_t currentCode = s.mHasCurrent != 0 ? ClampIndex(s.mCurrent.mStepCode, 0, 63) : -1;
        const bool haveDelta = crossing64 >= 0 && grid.mBeat >= 0 && grid.mSixteenth >= 0;
        int32_t delta = 0;
        if (haveDelta)
        {
            // Distance in sixty-fourths from the current step's start to now. If the grid has
            // wrapped since, a full turn is added: code 4 after code 60 gives -56 + 64 = 8, and an
            // action of length 8 is due.
            const int32_t code = crossing64 + 4 * GridIndex(grid.mSixteenth) + 16 * GridIndex(grid.mBeat);
            delta = code - currentCode;
            if (code < currentCode)
                delta += kBeatRepeaterGridCodes;
        }
        // Due at the first sixty-fourth after engaging, when no action was taken yet, or at any
        // multiple of the action's length. Pages of four steps or fewer never set crossing64, so
        // nothing is due there.
        bool due = (crossing64 >= 0 && lastAction < 0) || (haveDelta && IsMultiple(delta, action.mLength));
        // The new action falls on its own multiple: old steps are cleared and it starts right
        // here. The candidate is looked up again because the slots have just changed.
        if (due && a != lastAction)
        {
            BeatRepeater_ClearPage(ioState, 0, steps);
            BeatRepeater_StartRepeat(ioState, &action, e, true);
            candidate = BeatRepeater_FindStep(&page, grid) != nullptr ? BeatRepeater_SlotIndex(page, grid) : -1;
        }
        else if (!due && lastAction >= 0 && a != lastAction)
        {
            const RepeatAction* const previous = BeatRepeater_GetAction(ioState, table, lastAction);
            // The new action is not due by its own length, but the previous one ends a repeat
            // here, so the change happens on that boundary. Changing from length 8 to 16 can thus
            // happen at a distance of 8.
            if (haveDelta && previous != nullptr && IsMultiple(delta, previous->mLength))
            {
                BeatRepeater_StartRepeat(ioState, &action, e, false);
                candidate = BeatRepeater_FindStep(&page, grid) != nullptr ? BeatRepeater_SlotIndex(page, grid) : -1;
                due = true;
            }
        }
        // Places the following repeat one length ahead, so a later frame finds it as its
        // candidate. A long step, playing or waiting, blocks this so that nothing cuts into it.
        if (due && !(s.mHasCurrent != 0 && s.mCurrent.mLong != 0) && !BeatRepeater_HasLongStep(ioState) && e >= 0)
        {
            RepeatAction next = *tableAction;
            BeatRepeater_NextRepeat(ioState, &next, e, inContext.mNewAction);
        }
    }

    // Taking the candidate.
    const int32_t bars = inContext.mBarSamples;
    bool taken = false;
    if (onGrid && candidate >= 0)
    {
        // A step is taken only on a grid line, and the frame that takes it also plays it.
        RepeatAction& step = page.mSlots[candidate];
        s.mRepeatStartTime = inPosition;
        const int32_t code = ClampIndex(step.mStepCode, 0, 63);
        if (s.mNewRepeat != 0)
        {
            // A short step replays from the start of its beat, so code 22 starts at 16. A long one
            // starts at its own code.
            step.mStartCode = step.mLong != 0 ? code : (code / 16) * 16;
            s.mRememberedStart = step.mStartCode;
            s.mSpeed = 1.0f;
            s.mSpeedTarget = 0.0f;
            s.mSpeedReset = 1;
        }
        else
        {
            // Later repeats reuse the remembered start, so the same slice is heard again instead
            // of moving along with the grid.
            step.mStartCode = s.mRememberedStart;
            if (step.mLength != s.mLastLength)
            {
                s.mSpeed = 1.0f;
                s.mSpeedTarget = 0.0f;
                s.mSpeedReset = 1;
            }
        }
        s.mNewRepeat = 0;
        // Copied before the slot is marked empty below: the copy keeps the step code that the
        // distance calculation needs later.
        s.mCurrent = step;
        s.mHasCurrent = 1;
        s.mRepeatSamples = BeatRepeater_GetRepeatSamples(step.mLength, step.mLong != 0, bars);
        // A reversed step starts at the slice's end and counts down.
        if (step.mReverse != 0)
            s.mReadPosition = ClampIndex(step.mStartCode, 0, 63) * kGridStep * bars + s.mRepeatSamples;
        if (step.mAlternate != 0 && step.mLength < 8)
        {
            s.mSpeedReset = 1;
            s.mSpeedTarget = 0.0f;
        }
        s.mLastLength = step.mLength;
        // The last action and effect change only when a step is taken. Until then the scheduling
        // above keeps treating the action as new.
        s.mLastEffect = e;
        s.mLastAction = a;
        // A used slot becomes free. A step of full grid length that is not long stays in its slot
        // and is found again in the next turn.
        if (!(step.mLength == kBeatRepeaterGridCodes && step.mLong == 0))
            step.mStepCode = -1;
        taken = true;
    }

    // Which repeat plays.
    const RepeatAction* playing = nullptr;
    // A step taken now comes first, then one waiting at this position, then the current one while
    // it lasts. Beats times 16 are sixty-fourths, so a length of 8 plays for half a beat; a long
    // step goes on until another replaces it.
    if (taken)
        playing = &s.mCurrent;
    else if (candidate >= 0)
        playing = &page.mSlots[candidate];
    else if (s.mHasCurrent != 0
             && (TruncToInt((inPosition - s.mRepeatStartTime) * 16.0) < s.mCurrent.mLength || s.mCurrent.mLong != 0))
        playing = &s.mCurrent;

    const float inLeft = *ioLeft;
    const float inRight = *ioRight;
    if (playing != nullptr)
    {
        const RepeatAction& step = *playing;
        const int32_t length = step.mLength;
        const bool isLong = step.mLong != 0;
        const int32_t repeatSamples = BeatRepeater_GetRepeatSamples(length, isLong, bars);
        const double x = static_cast<double>(repeatSamples);
        // With bars of 88200 samples, start code 16 gives sample 22050.
        const int64_t sliceStart = TruncToInt(ClampIndex(step.mStartCode, 0, 63) * kGridStep * bars);
        const double start = static_cast<double>(sliceStart);
        // A reference, so the advance further down moves the stored read position itself.
        double& D = s.mReadPosition;
        if (!std::isfinite(D))
            D = start;

        // Edge gain: a short fade at both ends of the slice.
        const double d = isLong ? (1.0 - s.mSpeed) * x : D - start;
        const double r = x - std::trunc(d);
        // The slice's end is tested first. Halfway through either edge the gain is 0.5, and
        // between the edges it is 1, which avoids clicks where the slice repeats.
        double g = r < kBeatRepeaterEdgeFrames ? r / kBeatRepeaterEdgeFrames
                                                : (d < kBeatRepeaterEdgeFrames ? d / kBeatRepeaterEdgeFrames : 1.0);
        g = g < 0.0 ? 0.0 : (g > 1.0 ? 1.0 : g);
        const float gain = static_cast<float>(g);

        double readPosition = D;
        // The position may leave the bar at either end. It is brought back by a bar for this read
        // only; D keeps its own value.
        if (readPosition < 0.0)
            readPosition += bars;
        else if (readPosition >= bars)
            readPosition = std::fmod(std::trunc(readPosition), static_cast<double>(bars));

        const int32_t replayBuffer = (s.mBufferIndex & 1) ^ 1;
        const float* const bufferLeft = s.mBuffers[replayBuffer][0];
        const float* const bufferRight = s.mBuffers[replayBuffer][1];
        // Alternate and reversed steps are interpolated at every position, whole ones included.
        const bool blend = step.mAlternate != 0 || step.mReverse != 0;
        // Taken for each frame because the recording has just moved on.
        const int32_t recorded = RecordedSamples(s);
        const float replayLeft = ReadReplay(bufferLeft, recorded, readPosition, sliceStart, repeatSamples, blend);
        const float replayRight = ReadReplay(bufferRight, recorded, readPosition, sliceStart, repeatSamples, blend);

        float outLeft;
        float outRight;
        if (step.mAlternate != 0)
        {
            // Higher actions replace the sound with silence. Lower ones mix a quarter of the
            // replay with the dry input, which comes through fully where the edge gain drops to 0.
            if (a >= 3)
            {
                s.mLevel = 0.8f;
                outLeft = 0.0f;
                outRight = 0.0f;
            }
            else
            {
                s.mLevel = 0.5f;
                outLeft = 0.25f * replayLeft + (1.0f - gain) * inLeft;
                outRight = 0.25f * replayRight + (1.0f - gain) * inRight;
            }
        }
        else
        {
            float dry = 0.0f;
            // A soft step lowers the replay and keeps a fixed share of the dry input beneath it.
            if (step.mSoft != 0)
            {
                s.mLevel = length >= 4 ? 0.5f : (length >= 2 ? 0.4f : 0.3f);
                dry = kSoftDryShare;
            }
            else
            {
                // Short steps without a fold are lowered: a forward step of length 2 plays at 0.7,
                // one of length 1 at 0.4. A length of 4 or more keeps the level it had unless it
                // is reversed.
                if (length < 4 && !isLong && step.mFoldMode == -1)
                    s.mLevel = (step.mReverse != 0 || length == 2 || length == 3) ? 0.7f : 0.4f;
                if (step.mReverse != 0)
                    s.mLevel = 0.7f;
            }
            if (step.mQuantSteps <= 0)
            {
                outLeft = gain * replayLeft * s.mLevel + dry * inLeft;
                outRight = gain * replayRight * s.mLevel + dry * inRight;
            }
            else
            {
                const float peak = s.mPeaks[replayBuffer];
                // With quantising on, the live input is reduced and the replay is not heard. Only
                // the peak comes from the replay buffer.
                outLeft = Quantise(inLeft, step.mQuantSteps, peak);
                outRight = Quantise(inRight, step.mQuantSteps, peak);
            }
        }

        // Advance.
        const double m = s.mSpeed;
        if (step.mReverse != 0)
        {
            D -= m;
            if (D < start - x)
                D = start;
        }
        else
        {
            // Past its end the slice starts over: with a start of 22050 and 11025 samples,
            // position 33075 goes back to 22050. A long step returns to 0, the beginning of the
            // buffer.
            D += m;
            if (D >= start + x)
                D = isLong ? 0.0 : start;
        }

        // Fold.
        if (step.mFoldMode == 0)
        {
            // The right channel is mixed into the left before it is reduced itself, so the order
            // matters. A right value of 0.8 adds 0.2 to the left and becomes trunc(12.8) / 128 =
            // 0.09375.
            outLeft += 0.25f * outRight;
            outRight = std::trunc(outRight * 0.125f * 128.0f) / 128.0f;
        }
        else if (step.mFoldMode == 1)
        {
            outRight += 0.25f * outLeft;
            outLeft = std::trunc(outLeft * 0.125f * 128.0f) / 128.0f;
        }

        // Speed.
        if (isLong)
        {
            // Slows by 0.9 over the step's length, from 1 to about 0.1, like a tape running down.
            // If it goes on, the speed stops at 0 and the output is muted below.
            s.mSpeed -= static_cast<float>(0.9 / x);
            if (s.mSpeed < 0.0f)
                s.mSpeed = 0.0f;
        }
        else if (step.mAlternate == 0)
        {
            s.mSpeed = step.mSoft != 0 ? 0.5f : 1.0f;
        }
        else if (step.mSoft != 0 || a < 3)
        {
            s.mSpeed = 0.5f;
        }
        else if ((e & kBeatRepeaterEffect_ALTERNATE) != 0)
        {
            s.mSpeedTarget = 1.0f;
            s.mSpeed = 1.0f;
        }
        else if (length >= 8)
        {
            // The first frame after a reset jumps to 500 samples a frame; from there the speed
            // falls by 0.01 each frame until it is near 1.
            if (s.mSpeedReset != 0)
            {
                s.mSpeedTarget = 500.0f;
                s.mSpeedReset = 0;
            }
            if (s.mSpeedTarget > 1.0f)
                s.mSpeedTarget -= 0.01f;
            s.mSpeed = s.mSpeedTarget;
        }
        else
        {
            // Shorter steps go the other way: they start from a standstill and gain 0.0002 a
            // frame, about 5000 frames to reach full speed.
            if (s.mSpeedReset != 0)
            {
                s.mSpeedTarget = 0.0f;
                s.mSpeedReset = 0;
            }
            if (s.mSpeedTarget <= 1.0f)
                s.mSpeedTarget += 0.0002f;
            s.mSpeed = s.mSpeedTarget;
        }
        *ioLeft = outLeft;
        *ioRight = outRight;
    }

    // At a standstill the read position no longer moves, so silence replaces the one sample that
    // would be held as a constant level.
    if (s.mSpeed == 0.0f)
    {
        *ioLeft = 0.0f;
        *ioRight = 0.0f;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Tempo grid

float BeatRepeater_ClampTempo(float inTempo)
{
    // Negated so that NaN also gives the lowest tempo, which keeps the divisions by the tempo
    // defined.
    if (!(inTempo >= kBeatRepeaterMinTempo))
        return kBeatRepeaterMinTempo;
    return inTempo > kBeatRepeaterMaxTempo ? kBeatRepeaterMaxTempo : inTempo;
}

// Length of a four-beat bar, at least 1: 44100 Hz at 120 beats a minute gives 88200 samples.
int32_t BeatRepeater_GetBarSamples(float inSampleRate, float inTempo)
{
    const double rate = inSampleRate >= 1.0f && inSampleRate <= 1.0e7f ? inSampleRate : kFallbackSampleRate;
    const double bar = rate * 60.0 / BeatRepeater_ClampTempo(inTempo) * 4.0;
    return bar >= 1.0 ? static_cast<int32_t>(bar) : 1;
}

// Length 8 in a bar of 88200 samples is 11025, and a long step takes four times that, 44100. The
// result is at least 1, because EngagedFrame divides by it.
int32_t BeatRepeater_GetRepeatSamples(int32_t inLength, bool inLong, int32_t inBarSamples)
{
    const int32_t length = ClampIndex(inLength, 0, kBeatRepeaterGridCodes);
    const double samples = length * kGridStep * inBarSamples * (inLong ? 4.0 : 1.0);
    return samples >= 1.0 ? TruncToInt(samples) : 1;
}

int32_t BeatRepeater_GridCrossing(double inCurrent, double inPrevious)
{
    return GridCrossing(inCurrent, inPrevious);
}

// Blends two parabolas, one through inT0, inR and inV and one through inU, inT0 and inR, with
// weights inX and 1 - inX. At inX = 0 the result is inT0 and at 1 it is inR, so neighbouring
// intervals join without a step.
float BeatRepeater_ReadInterpolated(float inU, float inT0, float inR, float inV, float inX)
{
    const float w = (inT0 + inV) * 0.5f - inR;
    const float b = (inR + inU) * 0.5f - inT0;
    const float x1 = inX + 1.0f;
    return ((inR - inT0 - w) * inX + w * inX * inX + inT0) * inX
           + (1.0f - inX) * ((inT0 - inU - b) * x1 + b * x1 * x1 + inU);
}

// ---------------------------------------------------------------------------
// Step grid and tables

const RepeatAction* BeatRepeater_GetAction(const BeatRepeaterState* inState, int32_t inTable, int32_t inAction)
{
    // An action out of range gives null, which EngagedFrame takes as nothing to schedule. The
    // table number is clamped instead.
    if (inState == nullptr || inAction < 0 || inAction >= kBeatRepeaterActionCount)
        return nullptr;
    return &inState->mTables[ClampIndex(inTable, 0, kBeatRepeaterTableCount - 1)][inAction];
}

int32_t BeatRepeater_SelectTable(int32_t inEffect)
{
    // Compares the whole effect number, not single bits, so a combination such as 4 + 16 falls to
    // table 0.
    switch (inEffect)
    {
    case 0:
    case 8:
        return 1;
    case 4:
        return 2;
    case 16:
        return 3;
    case 32:
        return 4;
    default:
        return 0;
    }
}

int32_t BeatRepeater_GridCode(const RepeatGridPosition& inPosition)
{
    // Beat 1, sixteenth 2 and sixty-fourth 3 give 16 + 8 + 3 = 27.
    return 16 * GridIndex(inPosition.mBeat) + 4 * GridIndex(inPosition.mSixteenth) + GridIndex(inPosition.mSixtyFourth);
}

int32_t BeatRepeater_SlotIndex(const RepeatPage& inPage, const RepeatGridPosition& inPosition)
{
    const int32_t steps = PageSteps(inPage);
    // Integer division lets neighbouring codes share a slot on coarse pages: code 27 is slot 6
    // with 4 steps and slot 27 with 16.
    const int32_t slot = steps * BeatRepeater_GridCode(inPosition) / 16;
    return slot >= 0 && slot < steps * kBeatRepeaterSlotsPerStep ? slot : -1;
}

RepeatAction* BeatRepeater_FindStep(RepeatPage* ioPage, const RepeatGridPosition& inPosition)
{
    const int32_t slot = BeatRepeater_SlotIndex(*ioPage, inPosition);
    // A step code of -1 marks an empty slot, also one emptied when its step was taken.
    if (slot < 0 || ioPage->mSlots[slot].mStepCode == -1)
        return nullptr;
    return &ioPage->mSlots[slot];
}

// Looks through the used slots of all pages in play, as a waiting long step may sit on a page
// other than the current one.
bool BeatRepeater_HasLongStep(const BeatRepeaterState* inState)
{
    const int32_t count = ClampIndex(inState->mPageCount, 1, kBeatRepeaterPageCount);
    for (int32_t p = 0; p < count; ++p)
    {
        const RepeatPage& page = inState->mPages[p];
        const int32_t slots = PageSteps(page) * kBeatRepeaterSlotsPerStep;
        for (int32_t j = 0; j < slots; ++j)
            if (page.mSlots[j].mStepCode != -1 && page.mSlots[j].mLong != 0)
                return true;
    }
    return false;
}

bool BeatRepeater_StartRepeat(BeatRepeaterState* ioState, RepeatAction* ioAction, int32_t inEffect, bool inCarry)
{
    // Stores the action at the present grid position of the current page. The page may be resized
    // first, so slot numbers found before this call have to be looked up again.
    FillActionBits(ioState, ioAction, inEffect);
    const int32_t page = CurrentPageIndex(ioState);
    BeatRepeater_ResizePage(ioState, page, kBeatRepeaterDefaultPageSteps);
    return BeatRepeater_StoreStep(&ioState->mPages[page], ioAction, ioState->mGrid);
}

bool BeatRepeater_NextRepeat(BeatRepeaterState* ioState, RepeatAction* ioAction, int32_t inEffect, bool inCarry)
{
    const int32_t length = ioAction->mLength;
    // Refused before FillActionBits, so a rejected action does not flip the toggles.
    if (length < 1)
        return false;
    FillActionBits(ioState, ioAction, inEffect);
    int32_t beat = GridIndex(ioState->mGrid.mBeat);
    int32_t sixteenth = GridIndex(ioState->mGrid.mSixteenth);
    int32_t sixtyFourth = GridIndex(ioState->mGrid.mSixtyFourth);
    // Moves the grid position on by the length and carries into the next larger unit. Length 8 at
    // beat 3, sixteenth 3 gives sixteenth 5, which becomes beat 4, sixteenth 1; that wraps to beat
    // 0 of the next bar.
    if (length >= 16)
    {
        beat += length / 16;
    }
    else if (length >= 4)
    {
        sixteenth += length / 4;
        beat += sixteenth / 4;
        sixteenth %= 4;
    }
    else
    {
        sixtyFourth += length;
        sixteenth += sixtyFourth / 4;
        sixtyFourth %= 4;
        beat += sixteenth / 4;
        sixteenth %= 4;
    }
    const bool wrapped = beat >= 4;
    beat %= 4;
    int32_t page = CurrentPageIndex(ioState);
    // Past the bar's end the step goes to the following page only when inCarry is set. Otherwise
    // it lands at the beginning of the current page and plays when that page comes round.
    if (wrapped && inCarry)
        page = (page + 1) % ClampIndex(ioState->mPageCount, 1, kBeatRepeaterPageCount);
    BeatRepeater_ResizePage(ioState, page, kBeatRepeaterDefaultPageSteps);
    return BeatRepeater_StoreStep(&ioState->mPages[page], ioAction, RepeatGridPosition{beat, sixteenth, sixtyFourth});
}

// ---------------------------------------------------------------------------
// Module

BeatRepeaterState* GetBeatRepeaterState(ModuleInstance* inInstance)
{
    // Only null is checked; the caller has to pass an instance of this module.
    if (inInstance == nullptr)
        return nullptr;
    return reinterpret_cast<BeatRepeaterState*>(reinterpret_cast<uint8_t*>(inInstance) + kStateOffset);
}

// To be called before BeatRepeater_ProcessBlock, which takes this as the position of the block's
// first frame in beats. A value that is not finite makes the block pass its input through.
void BeatRepeater_SetTransportPosition(ModuleInstance* ioInstance, double inBeats)
{
    if (BeatRepeaterState* const state = GetBeatRepeaterState(ioInstance))
        state->mTransportBeats = inBeats;
}

void BeatRepeater_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                               int32_t inExtra)
{
    // An instance that is unbound or not set up returns early and leaves the output pins
    // untouched.
    if (ioInstance == nullptr || ioInstance->mRecord == nullptr || !IsModuleInstanceBound(ioInstance))
        return;
    BeatRepeaterState& s = *GetBeatRepeaterState(ioInstance);
    if (s.mSetUp != 1)
        return;

    // Stands in for a missing input channel, so the recording goes on with silence.
    static const float kSilence[kFrames] = {};
    const float* const inLeft = inInput != nullptr && inInput->mLeft != nullptr ? inInput->mLeft : kSilence;
    const float* const inRight = inInput != nullptr && inInput->mRight != nullptr ? inInput->mRight : kSilence;
    // Results are collected here first, so an output pin that shares memory with the input is not
    // overwritten while later frames still read it.
    float left[kFrames];
    float right[kFrames];

    // Has to run first, since it compares the transport with the last block and decides which path
    // this block takes.
    const BlockContext context = SetUpBlock(&s, ioInstance->mGlobals, ioInstance->mRecord);
    const double blockPosition = s.mTransportBeats;
    const bool moving = context.mMoving && std::isfinite(blockPosition);
    const int32_t pageCount = ClampIndex(s.mPageCount, 1, kBeatRepeaterPageCount);

    // Released: the input passes on while the recording runs.
    if (context.mReleased && std::isfinite(blockPosition))
    {
        RecordReleasedBlock(&s, context, blockPosition, moving, pageCount, inLeft, inRight);
        PinBuffer** const pins = GetModulePinArray(ioInstance);
        if (pins == nullptr)
            return;
        // Recording is done by now, so overwriting is harmless. A pin that already is the input
        // needs no copy, and memcpy must not be given overlapping memory.
        if (float* const outLeft = WritableValues(pins[0]); outLeft != nullptr && outLeft != inLeft)
            std::memcpy(outLeft, inLeft, sizeof(left));
        if (float* const outRight = WritableValues(pins[1]); outRight != nullptr && outRight != inRight)
            std::memcpy(outRight, inRight, sizeof(right));
        return;
    }

    // Without a position every frame passes through and nothing moves.
    const int frameCount = std::isfinite(blockPosition) ? kFrames : 0;
    if (frameCount == 0)
    {
        std::memcpy(left, inLeft, sizeof(left));
        std::memcpy(right, inRight, sizeof(right));
    }
    // Each frame's bar position is the next frame's previous one.
    double lastBar = BarPosition(s.mFramePosition);
    for (int n = 0; n < frameCount; ++n)
    {
        const float dryLeft = inLeft[n];
        const float dryRight = inRight[n];
        left[n] = dryLeft;
        right[n] = dryRight;

        // Bar position and the beat crossing.
        const double position = blockPosition + n * context.mBeatsPerFrame;
        s.mPreviousFramePosition = s.mFramePosition;
        s.mFramePosition = position;
        const double bar = BarPosition(position);
        const double previousBar = lastBar;
        lastBar = bar;
        const int32_t barCrossing = GridCrossing(bar, previousBar);
        if (barCrossing >= 0)
            s.mGrid.mBeat = barCrossing;
        else if (s.mGrid.mBeat < 0)
            s.mGrid.mBeat = GridIndex(TruncToInt(bar));

        // Stopped or held: the frame keeps the dry input stored above, and neither recording nor
        // fade moves on. The beat has been updated all the same.
        if (!moving || s.mHold[0] != 0 || s.mHold[1] != 0)
            continue;

        // At the bar line an engaged module ends the phase in which both buffers record. The
        // replay buffer then stays as it is for slicing.
        if (barCrossing == 0)
        {
            if (context.mReleased)
            {
                s.mBufferIndex = (s.mBufferIndex & 1) ^ 1;
                s.mRecordPosition = 0;
                s.mPeaks[s.mBufferIndex] = 0.0f;
            }
            else
            {
                s.mPendingSwitch = 0;
            }
            s.mPageCounter = (ClampIndex(s.mPageCounter, 0, pageCount - 1) + 1) % pageCount;
        }

        // Records the dry input before the replay changes anything, so repeats do not end up in
        // the recording.
        RecordFrame(&s, context, dryLeft, dryRight);

        if (context.mReleased)
        {
            s.mReadPosition = s.mRecordPosition;
            continue;
        }

        float wetLeft = dryLeft;
        float wetRight = dryRight;
        EngagedFrame(&s, context, position, bar, previousBar, barCrossing, &wetLeft, &wetRight);

        // Engage fade.
        const int32_t fadeLength = s.mFadeLength > 0 ? s.mFadeLength : 1;
        // Taken before the counter moves, so the first engaged frame is fully dry. A counter of 25
        // in a fade of 100 mixes 0.75 dry with 0.25 wet.
        float f = static_cast<float>(s.mFadeCounter) / static_cast<float>(fadeLength);
        f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
        if (context.mEngaging)
        {
            if (s.mFadeCounter < fadeLength)
                ++s.mFadeCounter;
        }
        else if (s.mFadeCounter > 0)
        {
            // Once this reaches 0, the next block's SetUpBlock finds the fade ended and releases
            // the module.
            --s.mFadeCounter;
        }
        if (f >= 1.0f)
        {
            left[n] = wetLeft;
            right[n] = wetRight;
        }
        else
        {
            left[n] = (1.0f - f) * dryLeft + f * wetLeft;
            right[n] = (1.0f - f) * dryRight + f * wetRight;
        }
    }

    PinBuffer** const pins = GetModulePinArray(ioInstance);
    if (pins == nullptr)
        return;
    if (float* const outLeft = WritableValues(pins[0]))
        std::memcpy(outLeft, left, sizeof(left));
    if (float* const outRight = WritableValues(pins[1]))
        std::memcpy(outRight, right, sizeof(right));
}

// Repeats the conditions under which BeatRepeater_ProcessBlock takes its released path, without
// changing the state. The answer fits the coming block only if the transport position is already
// set and the record stays the same; a change to those conditions in SetUpBlock has to be made
// here too.
bool BeatRepeater_WillPassInput(ModuleInstance* inInstance)
{
    if (inInstance == nullptr || inInstance->mRecord == nullptr || !IsModuleInstanceBound(inInstance))
        return false;
    const BeatRepeaterState& s = *GetBeatRepeaterState(inInstance);
    return s.mSetUp == 1 && GetRecordInt(inInstance->mRecord, kBeatRepeaterField_BYPASS) != 0 && s.mFadeCounter <= 0
           && std::isfinite(s.mTransportBeats);
}

} // namespace CORVANE_ZELKO_NUVO
