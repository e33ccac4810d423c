#pragma once

// The BodShift (module type 14, two per voice at blocks 30-31): a
// single-sideband frequency shifter. Two chains of five first-order allpass
// sections turn the input into a pair 90 degrees apart (the quadrature
// chain leads the in-phase one across about 40 Hz .. 17 kHz at 44.1 kHz,
// sidebands some 45 dB apart), a quadrature oscillator at the shift
// frequency multiplies them, and the sum and difference give the sidebands:
// for a positive shift f, "Audio A" carries the input moved up by f and
// "Audio B" moved down by f (a negative shift exchanges them); "MIX" blends
// them by the "mixture" setting (0 all A, 1 all B).
//
// Shift frequency: by the range mode, 2^(10x) Hz (mode 0) or (x - 0.5)
// times 10, 100, 1000 or 10000 Hz (modes 1-4); the "FM" input moves it
// (exponentially by 1024^m in mode 0, by m times 5, 50, 500 or 5000 Hz in
// the others, m = FM value times the amount of the first "AM" connection, or
// times 1 without one), always held within +-5000 Hz and below 0.45 times
// the sample rate.
//
// Thread contract: bind and process run on the audio thread (or any thread
// owning the instance) and never allocate, lock or log. The setter may run on
// any thread and touches only the runtime record it is given; the loader
// runs on the message thread.

#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

struct Connection;
struct PinBuffer;

enum BodShiftField
{
    kBodShiftField_MODE = 6,      // range mode 0-4, an integer held as a float
    kBodShiftField_FREQUENCY = 7, // x
    kBodShiftField_SHIFT_HZ = 8,  // base shift frequency
    kBodShiftField_MIXTURE = 9    // x: 0 "Audio A" .. 1 "Audio B"
};

enum BodShiftPin
{
    kBodShiftInput_AUDIO = 0,
    kBodShiftInput_FM = 1,
    kBodShiftInput_AM = 2,
    kBodShiftOutput_A = 0,
    kBodShiftOutput_B = 1,
    kBodShiftOutput_MIX = 2
};

enum BodShiftParam
{
    kBodShiftParam_RANGE = 9,
    kBodShiftParam_FREQUENCY = 10,
    kBodShiftParam_MIXTURE = 11
};

constexpr int kBodShiftInputCount = 3;
constexpr int kBodShiftOutputCount = 3;
constexpr int kBodShiftSections = 5;
constexpr int kBodShiftModeCount = 5;
constexpr float kBodShiftMaxShift = 5000.0f;
// Share of the sample rate the shift never exceeds (keeps the oscillator's
// step below 2, where it would grow without bound).
constexpr float kBodShiftMaxShiftPerRate = 0.45f;

extern const float kBodShiftInPhaseCoefficients[kBodShiftSections];
extern const float kBodShiftQuadratureCoefficients[kBodShiftSections];

// One first-order allpass section: y = (x + y_prev) a - x_prev.
struct BodShiftSection
{
    float mLastIn;
    float mLastOut;
};

// The ten sections' states, four floats at a time: lanes (in-phase,
// quadrature) of sections 0 and 1, last inputs then last outputs; the same
// of sections 2 and 3; then section 4's last inputs and last outputs in one
// (the render regroups them for its steps). The render runs the sections as a
// wavefront (section j a step behind section j - 1), which it keeps in
// flight from one block to the next: after a block, section j holds its
// state after the block's sample 31 - j.
enum BodShiftWaveRow
{
    kBodShiftWave_IN_01 = 0,
    kBodShiftWave_OUT_01 = 1,
    kBodShiftWave_IN_23 = 2,
    kBodShiftWave_OUT_23 = 3,
    kBodShiftWave_INOUT_4 = 4,
    kBodShiftWaveRows = 5
};

// A section's state in the wave (chain 0 in-phase, 1 quadrature).
BodShiftSection GetBodShiftSection(const float (&inWave)[kBodShiftWaveRows][4], int inChain, int inSection);

// The BodShift's state after its three output pins.
struct BodShiftState
{
    PinBuffer* mPins[kBodShiftOutputCount];
    float mSine;   // s
    float mCosine; // c
    float mWave[kBodShiftWaveRows][4];
    // The last block's oscillator step and what it was worked out from
    // (record words, modulation and rate, as bits).
    int32_t mStepKey[6];
    float mStep;
    uint32_t mStepKnown;
};

// Null for a null instance or one of another type.
BodShiftState* GetBodShiftState(ModuleInstance* inInstance);

// The kernel's shifters hand their chains' last block on to the next one: a
// shifter whose chains start from the same states with the same input (the
// second of a stereo voice playing a mono sample) takes its run. This
// forgets it (a bench that times the chains themselves).
void BodShift_ForgetSharedChains(KernelGlobals* ioGlobals);

// The block render does its vector work (the held input, the allpass
// chains and the sidebands) four lanes at a time (SSE, or plain floats on
// processors without it) or, where the processor has AVX, eight; both give
// the same bits. The widest the processor has is chosen once at load.
enum BodShiftChainForm
{
    kBodShiftChains_SSE = 0,
    kBodShiftChains_AVX = 1
};

// Whether this build and processor can run the form.
bool BodShift_HasChainForm(BodShiftChainForm inForm);
BodShiftChainForm BodShift_GetChainForm();
// Makes every shifter render with the form (tests and benchmarks compare
// them); false, changing nothing, for a form it cannot run. Never while a
// shifter renders.
bool BodShift_UseChainForm(BodShiftChainForm inForm);

// One block of both chains by the form from the block's held input (see
// BodShift_Process): outChains gets the last sections' outputs (I, Q) sample
// by sample, and the state's wave moves on a block; with inFlush every
// section output takes the denormal flush. False, touching nothing, for a
// form it cannot run.
bool BodShift_RunChains(BodShiftChainForm inForm, BodShiftState* ioState, const float* inHeld, float* outChains,
                        bool inFlush);

int32_t BodShift_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                      KernelGlobals* inGlobals);
// Both chains hold zeros of either sign: a silent input keeps them so and
// every output frame a zero.
bool BodShift_IsAtRest(const ModuleInstance* inInstance);

// The last block stepped the oscillator by nothing from a nonzero sine and
// this block's step would come from the same record words, modulation and
// rate: a block on zeros leaves the state as it is, so a silent voice need
// not run it.
bool BodShift_IsStill(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                      const int32_t* inPinCounts);

// Renders one 32-frame block into the three outputs. Returns 0.
int32_t BodShift_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                         const int32_t* inPinCounts);

// The shifters of several voices side by side, each voice keeping storage
// of kBodShiftPendingBytes (16-byte aligned, cleared once by
// BodShift_ClearPending) for the block it has begun. BodShift_BeginBlock
// runs the block up to its chains: false when the block is whole already
// (its chains at rest or known from a run before), true when they wait in
// ioPending. BodShift_RunPending then runs the waiting chains together and
// ends each block. Together they give the bits BodShift_Process gives. The
// storage keeps the chains it last ran, which the voice's next shifter takes
// when it starts from the same states and input (a stereo voice playing a
// mono sample). A null ioPending runs the whole block at once.
constexpr int kBodShiftPendingBytes = 1536;
bool BodShift_BeginBlock(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                         const int32_t* inPinCounts, void* ioPending);
void BodShift_RunPending(void* const* ioPending, int inCount);
void BodShift_ClearPending(void* outPending);

VEK_DECLARE_MODULE_SETTER(BodShift)
// Reads only the stored words below inSizeWords; a missing word reads as 0.
VEK_DECLARE_MODULE_LOADER(BodShift)

// The base shift of a record from its mode and frequency setting; 0 Hz for
// a mode outside 0-4.
float BodShift_MapFrequency(const void* inRecord);

// The block's shift frequency: the base shift without any "FM" or "AM"
// connection, else moved by m = inFm x inDepth by the mode (modes outside
// 0-4 keep the base), then held to +-5000 Hz and to kBodShiftMaxShiftPerRate
// of the sample rate. A value that is not finite reads as no modulation.
float BodShift_ShiftFrequency(const void* inRecord, float inSampleRate, bool inModulated, float inFm, float inDepth);

// 2 sin(pi f / rate), the sine by its series to the seventh power.
float BodShift_OscillatorStep(float inShiftHz, float inSampleRate);

void RegisterBodShiftKernels();

} // namespace CORVANE_ZELKO_NUVO
