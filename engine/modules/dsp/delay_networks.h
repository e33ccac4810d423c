#pragma once

// Delay-based building blocks of the delay-line effects:
// - four-lane elements (LaneDelay): four consecutive samples travel together
//   through a delay, allpass or comb whose length (a multiple of 4) is its
//   delay; the reverb 2 tank is built from them;
// - the plate network of the plate reverb: one record with all its buffers;
// - the chorus line (ChorusDelay): a double-written ring so that every read
//   up to its length back is contiguous, with four interpolation modes;
// - SliceClear: clears a list of buffers a bounded number of floats at a
//   time, so that memory taken while audio runs is cleared over several
//   blocks instead of inside one.
//
// Memory: the lane elements and the chorus line take uncleared runs from the
// kernel's DelayBlockPool and must be cleared (SliceClear) before they are
// stepped; an element that got no memory reads silence and writes nothing.
// The plate network holds its buffers inside its own record.
//
// Thread contract: audio thread (or any thread owning the element and the
// pool). Nothing here allocates, locks, logs or calls rand(): the plate's
// random numbers come from its own generator.

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

class DelayBlockPool;

// ---------------------------------------------------------------------------
// Clearing in slices

constexpr int kSliceClearMaxParts = 24;
// Floats cleared per call of StepSliceClear by default: 256 KB per block.
constexpr int32_t kSliceClearFloatsPerBlock = 65536;

struct SliceClear
{
    float* mParts[kSliceClearMaxParts];
    int32_t mCounts[kSliceClearMaxParts];
    int32_t mPartCount;
    int32_t mPart;   // part being cleared
    int32_t mOffset; // floats of that part already cleared
};

void SliceClear_Reset(SliceClear* ioClear);
// Adds a buffer (null or empty ones are skipped); false when full.
bool SliceClear_Add(SliceClear* ioClear, float* inBuffer, int32_t inCount);
// Clears at most inBudget floats; true once everything added is clear.
bool SliceClear_Step(SliceClear* ioClear, int32_t inBudget);
bool SliceClear_IsDone(const SliceClear* inClear);
// The same steps as SliceClear_Step, writing nothing: for buffers known to
// hold zeros already, so what waits for the clear waits just as long.
bool SliceClear_Skip(SliceClear* ioClear, int32_t inBudget);

// ---------------------------------------------------------------------------
// Four-lane elements

constexpr int kLanes = 4;
constexpr int32_t kLaneDelayDefaultLength = 16384;
constexpr int32_t kLaneDelayLongDefaultLength = 32768;
constexpr int32_t kLaneAllpassMaxLength = 131072;

struct LaneVector
{
    float v[kLanes];
};

// One record for the three kinds: a plain or allpass delay (gain g1), a long
// delay (comb, gain g1), and the two-gain allpass (g1 feedback, g2
// feedforward, memory for the longest length).
struct LaneDelay
{
    float mGain1[kLanes];
    float mGain2[kLanes];
    int32_t mLength;     // samples, a multiple of 4
    int32_t mPosition;   // read = write position, offset from the buffer start
    float* mBuffer;      // null: no memory
    int32_t mAllocated;  // words taken from the pool
    DelayBlockPool* mPool;
};

// Length rounded down to a multiple of 4 for 1..16383, else 16384 (32768
// for the long form). With inAllocate, takes the memory (uncleared: clear
// it with SliceClear before stepping) and puts the position at the start.
void LaneDelay_Init(LaneDelay* outDelay, float inGain, int32_t inLength, bool inAllocate, DelayBlockPool* inPool);
void LaneDelay_InitLong(LaneDelay* outDelay, float inGain, int32_t inLength, bool inAllocate,
                        DelayBlockPool* inPool);
// Length rounded down to a multiple of 4, at most 131072 (at least 4).
// Without inAllocate it may be called every block to change gains and
// length: a longer length clears the samples between the two lengths.
// With inAllocate it reserves 131072 samples whatever the length.
void LaneAllpass_Init(LaneDelay* ioAllpass, float inGain1, float inGain2, int32_t inLength, bool inAllocate,
                      DelayBlockPool* inPool);
// Returns the memory to the pool and forgets it.
void LaneDelay_Free(LaneDelay* ioDelay);
inline bool LaneDelay_HasMemory(const LaneDelay* inDelay)
{
    return inDelay->mBuffer != nullptr;
}

// t = delayed vector; v = x - g t; store v; y = t + g v.
LaneVector LaneAllpass_Step(LaneDelay* ioDelay, const LaneVector& inX);
// t = delayed vector; v = x - g1 t; store v; y = t + g2 v.
LaneVector LaneAllpass2_Step(LaneDelay* ioDelay, const LaneVector& inX);
// v = (t + x) g; store v; y = v.
LaneVector LaneComb_Step(LaneDelay* ioDelay, const LaneVector& inX);
// a = vector at the position, p = the one before it; (p - g a) g + a.
LaneVector LaneDelay_TapDamped(const LaneDelay* inDelay);
// The value inBack floats before the write position (1 = the newest); 0
// without memory.
float LaneDelay_Tap(const LaneDelay* inDelay, int32_t inBack);

// ---------------------------------------------------------------------------
// Plate network

constexpr int kPlateDecayCount = 11;
constexpr int kPlateCombStages = 5;
constexpr int kPlateChainAllpasses = 6;
constexpr int kPlateModulatorGroups = 4;
constexpr int32_t kPlateLineSamples = 192000;
constexpr int32_t kPlateAllpassSamples = 4096;

struct PlateComb
{
    float mGain;
    int32_t mLength;
    int32_t mWrite;
    float mInterpolation; // previous interpolated value
    float mDamping;       // damping state
    float mBuffer[kPlateLineSamples];
};

struct PlateModulator
{
    int32_t mCounter;
    float mTarget;
    float mState;
    int32_t mPeriod;
};

struct PlateAllpass
{
    float mTime; // ms
    float mGain;
    int32_t mLength;
    int32_t mPosition;
    float mInterpolation;
    float mBuffer[kPlateAllpassSamples];
};

struct PlateTone
{
    float mY1, mY2, mX1, mY1Previous;
    float mCachedParameter; // -1 none yet
    float mRateScale;
    float mA, mB;
};

struct PlateNetwork
{
    float mCombGains[kPlateDecayCount];
    float mCombTimes[kPlateDecayCount]; // ms
    uint32_t mRandom;                   // the network's own generator
    int32_t mPredelayLength;
    int32_t mPredelayWrite;
    PlateModulator mModulators[kPlateModulatorGroups][kPlateCombStages];
    PlateTone mTones[2];
    PlateAllpass mInput;
    PlateAllpass mChains[2][kPlateChainAllpasses];
    PlateComb mCombs[2][kPlateCombStages];
    float mPredelay[kPlateLineSamples];
};

// t_n = 80 / 2^((10 - n) / 11) ms, g_n = 0.75^(t_n / 80).
void PlateNetwork_ComputeDecays(PlateNetwork* ioNetwork);
// Sets the network up for a sample rate (clamped to 8000..192000) without
// clearing its buffers; PlateNetwork_AddBuffers lists what must be cleared
// (each buffer up to the length it uses) before the first sample.
void PlateNetwork_Init(PlateNetwork* ioNetwork, float inSampleRate, uint32_t inSeed);
bool PlateNetwork_AddBuffers(PlateNetwork* ioNetwork, SliceClear* ioClear);
// One stereo sample in place; the controls are 0..1 (width -1..1).
void PlateNetwork_ProcessSample(PlateNetwork* ioNetwork, float* ioLeft, float* ioRight, float inLevel,
                                float inSize, float inPredelay, float inLowCut, float inDamping, float inHighCut,
                                float inWidth);

// ---------------------------------------------------------------------------
// Chorus line

enum ChorusInterpolation
{
    kChorusInterpolation_ALLPASS = 1,
    kChorusInterpolation_LINEAR = 2,
    kChorusInterpolation_QUADRATIC = 3,
    kChorusInterpolation_NONE = 4
};

constexpr int32_t kChorusDelayRate = 192000;

struct ChorusDelay
{
    float* mBuffer;  // 2N samples; null: no memory
    int32_t mLength; // N
    int32_t mNewest;
    int32_t mUpper;
    int32_t mLower;
    float mAllpassState;
    int32_t mMode;
    DelayBlockPool* mPool;
};

// N = seconds x 192000 (at least 4); takes 2N uncleared samples from the
// pool (clear them with SliceClear before the first push).
void ChorusDelay_Init(ChorusDelay* outLine, float inSeconds, int32_t inMode, DelayBlockPool* inPool);
void ChorusDelay_Free(ChorusDelay* ioLine);
void ChorusDelay_Push(ChorusDelay* ioLine, float inValue);
// The value inDelaySeconds before the newest sample (clamped inside the
// line); 0 without memory. The quadratic mode's weights sum to +1, so the
// line keeps the sign of its input.
float ChorusDelay_Read(ChorusDelay* ioLine, float inDelaySeconds, float inSampleRate);

} // namespace CORVANE_ZELKO_NUVO
