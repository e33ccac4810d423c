#pragma once

// StereoFilter: a stereo four-stage ladder low-pass with a saturating input,
// resonance feedback and a mode mix that taps the stages for low-pass,
// band-pass and high-pass responses, with a bypass crossfade. It runs as a
// module of an instrument program (graph rate, through the dispatch) and as
// the drum kernel's master filter, which calls StereoFilter_ProcessBlock on
// the master buffers. The ladder's curve, mode table and resonance gains are
// shared with the DualStereoFilter.
//
// Level: the filter works on half the input (both the filtered and the dry
// path), so a bypassed filter gives half the input; the kernel's output
// stage doubles the master chain, so bypass is unity gain end to end.
//
// Thread contract: bind, process and block process run on the audio thread
// and never allocate, lock or log. The setter may run on any thread (it
// touches only the runtime record it is given); the loader runs on the
// message thread. The tables and mapping functions are pure.
//
// Kernel use (master filter), all allocation-free after the first step:
//   1. Once, when the kernel is built: instance =
//      AllocateModuleInstance(pools, kModuleTypeId_STEREO_FILTER) (or any
//      16-byte aligned, zeroed kStereoFilterInstanceBytes with
//      InitModulePins(instance, kModuleTypeId_STEREO_FILTER)).
//   2. At reset: InitModuleInstance(record, 0, block, globals) (from
//      core/module_instance.h) on the zero-filled record
//      (kStereoFilterRecordWords words), StereoFilter_WriteKernelDefaults
//      (record), SetModulePin(instance, 0, &leftOut) and SetModulePin
//      (instance, 1, &rightOut) (from engine/program/module_glue.h) with
//      kernel-owned PinBuffers, then StereoFilter_Bind(instance, record, 0,
//      kModuleTypeId_STEREO_FILTER, globals).
//   3. Every block: StereoFilterBlockIo io{left, right, 0, 0, 1};
//      StereoFilter_ProcessBlock(instance, &io); the result is in
//      leftOut.mValues and rightOut.mValues (StereoFilter_GetOutput). The
//      inputs may be the output buffers themselves (in place).

#include "core/module_type_registry.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstddef>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

struct Connection;
struct PinBuffer;

// ---------------------------------------------------------------------------
// Shared ladder tables

constexpr int kStereoFilterCurvePoints = 11;
extern const float kStereoFilterFrequencyCurve[kStereoFilterCurvePoints]; // Hz at x = 0, 0.1 .. 1

constexpr int kLadderModeCount = 8;
constexpr int kLadderMixTaps = 5; // u, y1, y2, y3, y4
extern const float kLadderModeMix[kLadderModeCount][kLadderMixTaps];

constexpr int kStereoFilterModeChoices = 3;
extern const int32_t kStereoFilterModes[kStereoFilterModeChoices]; // low-pass 0, band-pass 2, high-pass 4

// Run-time cutoff limits of the ladder (the curve reaches 30000 Hz).
constexpr float kLadderMinCutoff = 5.0f;
constexpr float kLadderMaxCutoff = 13000.0f;
constexpr float kLadderMinResonance = 0.001f;
constexpr float kLadderMaxResonance = 2.5f;

// The curve at x: 20 Hz below 0 (and for NaN), 30000 Hz at 1 and above,
// linear between the 11 points.
float StereoFilter_MapFrequency(float inX);

// A stored mode word as a row of kLadderModeMix (clamped to 0..7).
int32_t ClampLadderMode(int32_t inMode);

// Resonance gain of a mode: 2.5 for mode 1, 2.1 for modes 3 and 5, 2.45 for
// every other one (an out-of-range mode counts as its clamped row).
float GetLadderModeResonanceGain(int32_t inMode);

// The effective resonance: resonance x the gain of the mode.
float StereoFilter_GetModeGain(float inResonance, int32_t inMode);

// The raw "type" choice (clamped to 0..2) as its mode number.
int32_t StereoFilter_ChoiceToMode(int32_t inRawChoice);

// Cutoff coefficient of the ladder for a cutoff in Hz (a fourth-order
// polynomial of 2 pi fc / rate), kept within 0..1.
float LadderCutoffCoefficient(float inCutoffHz, float inSecondsPerSample);
// Resonance compensation K at a cutoff.
float LadderResonanceCompensation(float inCutoffHz);

// ---------------------------------------------------------------------------
// Runtime record (words; the header takes words 0-5)

constexpr int32_t kStereoFilterField_FREQUENCY = 6; // 0..1 (float)
constexpr int32_t kStereoFilterField_RESONANCE = 7; // 0..1 (float)
constexpr int32_t kStereoFilterField_TYPE = 8;      // mode number (int): 0, 2 or 4 from the setter
constexpr int32_t kStereoFilterField_BYPASS = 9;    // 0 or 1 (int)
constexpr int32_t kStereoFilterField_DRIVE = 10;    // 0..1 (float), stored only
constexpr int32_t kStereoFilterRecordWords = 12;

// Input pins and output pins.
enum StereoFilterInput
{
    kStereoFilterInput_AUDIO_L = 0,
    kStereoFilterInput_AUDIO_R = 1,
    kStereoFilterInput_FM = 2,
    kStereoFilterInput_RM = 3,
    kStereoFilterInput_AM = 4,
    kStereoFilterInputCount = 5
};
constexpr int kStereoFilterOutputCount = 2;

// The kernel's defaults: frequency 0.99, resonance 0.1, type 0 (2-pole
// low-pass), bypass 1, drive 0. The header words are left alone.
void StereoFilter_WriteKernelDefaults(void* ioRecord);

// ---------------------------------------------------------------------------
// Instance

struct StereoFilterChannel
{
    float y[4];         // stage outputs
    float previous[4];  // previous input of each stage (stage 1: the saturator output)
    float feedback;     // 0.9 x y4 of the previous frame
};

struct StereoFilterState
{
    StereoFilterChannel channel[2];
    float gPrev;       // cutoff coefficient of the previous block
    uint32_t seed;     // advanced once per block
    float freqSmooth;  // Hz
    float firstBlock;  // 1 after bind
    float cutoffBase;  // Hz, second smoothing stage
    float res;         // effective resonance
    float fmSmooth;
    float driftPhase;  // radians, 0..2 pi
    float wet;         // bypass crossfade, 0..1
};

// Bytes of an instance: header, two output pins, the state.
constexpr size_t kStereoFilterInstanceBytes =
    sizeof(ModuleInstance) + kStereoFilterOutputCount * sizeof(PinBuffer*) + sizeof(StereoFilterState);

StereoFilterState* GetStereoFilterState(ModuleInstance* inInstance);

// One block of the block process. A null input channel reads silence.
struct StereoFilterBlockIo
{
    const float* mLeft;  // 32 frames
    const float* mRight; // 32 frames
    float mFm;           // FM1: +1 raises the cutoff by 192 semitones
    float mRm;           // RM1: added x 4 to the effective resonance
    float mAm;           // AM1: gain of the filtered part (1 when unmodulated)
};

// BindModuleCommon, then the smoothers from the record; unless the instance
// keeps its state the ladder restarts from silence with a fresh noise seed.
// -1 for a refused bind (null instance or record).
int32_t StereoFilter_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                          KernelGlobals* inGlobals);

// Graph rate: panics (-1, -1) when neither output has a buffer; clears both
// outputs when the call carries no connection information; otherwise reads
// "Audio L" and "Audio R" (silence when not connected), gathers FM1, RM1,
// AM1 (AM1 = 1 when not connected) and runs the block process.
int32_t StereoFilter_Process(ModuleInstance* ioInstance, const Connection* inConnections,
                             PinBuffer* const* inSources, const int32_t* inPinCounts);

// Filters 32 frames into the instance's output pins 0 and 1; with one pin
// only that channel is computed; with none nothing happens.
void StereoFilter_ProcessBlock(ModuleInstance* ioInstance, const StereoFilterBlockIo* inIo);

// The values of output pin 0 (left) or 1 (right); null when the pin has no
// writable buffer.
float* StereoFilter_GetOutput(ModuleInstance* inInstance, int32_t inChannel);

// Puts the bind and process above into the dispatch table.
bool RegisterStereoFilterKernels();

// ---------------------------------------------------------------------------
// Parameters

// Index 7 frequency, 8 resonance, 9 type (raw choice 0..2), 10 drive, 11
// bypass. Other indices change nothing and report nothing.
VEK_DECLARE_MODULE_SETTER(StereoFilter)

// Stored words 7 (frequency), 8 (resonance) and 9 (type choice); bypass
// and drive keep their values. Words at or after inSizeWords are not read.
VEK_DECLARE_MODULE_LOADER(StereoFilter)

} // namespace CORVANE_ZELKO_NUVO
