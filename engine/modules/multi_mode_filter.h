#pragma once

// MultiModeFilter: a stereo two-pole state-variable filter computed at twice
// the sample rate (two sub-steps per frame), with a saturating input, a
// continuous morph from low-pass to high-pass, a switch to band-pass, a
// faint 50 Hz "hum" colouring and a bypass crossfade. A module of
// instrument programs (graph rate) and the drum kernel's alternative master
// filter, which calls MultiModeFilter_ProcessBlock on the master buffers.
//
// Level: the filter reads half the input and its low-pass gives 1.5 x that
// in the pass band; a bypassed filter gives half the input, which the
// kernel's output stage doubles back to unity.
//
// Thread contract: bind, process and block process run on the audio thread
// and never allocate, lock or log. The setter may run on any thread (it
// touches only the runtime record it is given); the loader runs on the
// message thread.
//
// Kernel use (master filter), allocation-free after step 1:
//   1. Once, when the kernel is built: instance =
//      AllocateModuleInstance(pools, kModuleTypeId_MULTI_MODE_FILTER) (or
//      any 16-byte aligned, zeroed kMultiModeFilterInstanceBytes with
//      InitModulePins(instance, kModuleTypeId_MULTI_MODE_FILTER)).
//   2. At reset: InitModuleInstance(record, 0, block, globals) (from
//      core/module_instance.h) on the zero-filled record
//      (kMultiModeFilterRecordWords words), MultiModeFilter_WriteKernelDefaults
//      (record), SetModulePin(instance, 0, &leftOut) and SetModulePin
//      (instance, 1, &rightOut) (from engine/program/module_glue.h) with
//      kernel-owned PinBuffers, then MultiModeFilter_Bind(instance, record,
//      0, kModuleTypeId_MULTI_MODE_FILTER, globals).
//   3. Every block: MultiModeFilterBlockIo io{left, right, 0, 0, 0};
//      MultiModeFilter_ProcessBlock(instance, &io); the result is in
//      leftOut.mValues and rightOut.mValues (MultiModeFilter_GetOutput).
//      The inputs may be the output buffers themselves (in place).

#include "core/module_type_registry.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstddef>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

struct Connection;
struct PinBuffer;
class KernelGlobals;

// Runtime record words.
constexpr int32_t kMultiModeFilterField_CUTOFF = 6;       // Hz, 20..30000 (float)
constexpr int32_t kMultiModeFilterField_RES = 7;          // 0..0.9 (float)
constexpr int32_t kMultiModeFilterField_MULTI_MODE = 8;   // morph 0 (low-pass) .. 1 (high-pass) (float)
constexpr int32_t kMultiModeFilterField_BP_MULTIMODE = 9; // 0: band-pass; other: the morph (int)
constexpr int32_t kMultiModeFilterField_BYPASS = 10;      // non-zero: fade to dry (int)
constexpr int32_t kMultiModeFilterRecordWords = 12;

enum MultiModeFilterInput
{
    kMultiModeFilterInput_AUDIO_L = 0,
    kMultiModeFilterInput_AUDIO_R = 1,
    kMultiModeFilterInput_FM = 2,
    kMultiModeFilterInput_RM = 3,
    kMultiModeFilterInput_MM = 4,
    kMultiModeFilterInputCount = 5
};
constexpr int kMultiModeFilterOutputCount = 2;

constexpr float kMultiModeFilterMinCutoff = 20.0f;
constexpr float kMultiModeFilterMaxCutoff = 20000.0f;
constexpr float kMultiModeFilterMinDamping = 0.0363588333f;
constexpr float kMultiModeFilterMaxDamping = 2.0f;

// The kernel's defaults: cutoff at 0.99 of the frequency curve (28500 Hz:
// the word holds hertz, so 0.99 itself would close the filter at 20 Hz),
// res 0.1, multi_mode 0, bp_multimode 1 (the morph), bypass 1.
void MultiModeFilter_WriteKernelDefaults(void* ioRecord);

struct MultiModeFilterChannel
{
    float s1; // band-pass integrator
    float s2; // low-pass integrator
    float xp; // previous halved input
    float yp; // previous filter output
};

struct MultiModeFilterState
{
    float cutoffSmooth; // Hz
    float g;            // integrator coefficient
    float k;            // damping
    float morph;
    float bandMix;
    MultiModeFilterChannel channel[2];
    float humPhase; // radians
    uint32_t seed;
    uint8_t firstBlock;
    float wet; // bypass crossfade, 0..1
};

constexpr size_t kMultiModeFilterInstanceBytes =
    sizeof(ModuleInstance) + kMultiModeFilterOutputCount * sizeof(PinBuffer*) + sizeof(MultiModeFilterState);

MultiModeFilterState* GetMultiModeFilterState(ModuleInstance* inInstance);

// One block of the block process. A null input channel reads silence.
struct MultiModeFilterBlockIo
{
    const float* mLeft;  // 32 frames
    const float* mRight; // 32 frames
    float mFm;           // FM1: +1 raises the cutoff by 80 semitones
    float mRm;           // RM1: added to "res"
    float mMm;           // MM1: added to "multi_mode"
};

// BindModuleCommon; unless the instance keeps its state the filter restarts
// from silence; the cutoff smoother starts at "cutoff". -1 when refused.
int32_t MultiModeFilter_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                             KernelGlobals* inGlobals);

// Graph rate: with connection information and both audio inputs connected,
// filters them with FM1, RM1, MM1 gathered from their pins; otherwise
// filters silence with no modulation.
int32_t MultiModeFilter_Process(ModuleInstance* ioInstance, const Connection* inConnections,
                                PinBuffer* const* inSources, const int32_t* inPinCounts);

// Filters 32 frames into output pins 0 and 1 (a pin without a writable
// buffer is not written; the filter runs on both channels regardless).
void MultiModeFilter_ProcessBlock(ModuleInstance* ioInstance, const MultiModeFilterBlockIo* inIo);

// The values of output pin 0 (left) or 1 (right); null without a writable
// buffer.
float* MultiModeFilter_GetOutput(ModuleInstance* inInstance, int32_t inChannel);

bool RegisterMultiModeFilterKernels();

// Index 3 "bp_multimode", 4 "multi_mode", 5 "cutoff", 6 "res", 7 "bypass".
// Other indices change nothing.
VEK_DECLARE_MODULE_SETTER(MultiModeFilter)

// Stored words 3 to 7, the way the setter takes them. Words at or after
// inSizeWords are not read.
VEK_DECLARE_MODULE_LOADER(MultiModeFilter)

} // namespace CORVANE_ZELKO_NUVO
