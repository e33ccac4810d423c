#pragma once

// DualStereoFilter: the ladder of the StereoFilter on four lanes at once
// (left and right of two instruments), each instrument with its own
// parameter group. The drum kernel keeps eight, one per pair of
// instruments, and runs each on the pair buffer the voices of instruments
// 2k and 2k+1 were rendered into. No graph-rate process; no bypass or drive
// (the kernel decides whether a pair is filtered at all). Unity gain in the
// pass band (no input halving).
//
// Thread contract: bind and block process run on the audio thread and never
// allocate, lock or log. The setter may run on any thread (it touches only
// the runtime record it is given); the loader runs on the message thread.
//
// Kernel use (instrument filters, pair k), allocation-free after step 1:
//   1. Once, when the kernel is built: instance =
//      AllocateModuleInstance(pools, kModuleTypeId_DUAL_STEREO_FILTER) (or
//      any 16-byte aligned, zeroed kDualStereoFilterInstanceBytes with
//      InitModulePins(instance, kModuleTypeId_DUAL_STEREO_FILTER)).
//   2. At reset: InitModuleInstance(record, 0, 1153 + k, globals) (from
//      core/module_instance.h) on the zero-filled record
//      (kDualStereoFilterRecordWords words),
//      DualStereoFilter_WriteKernelDefaults(record), then
//      DualStereoFilter_Bind(instance, record, 0,
//      kModuleTypeId_DUAL_STEREO_FILTER, globals).
//   3. A block that needs the pair filtered:
//      DualStereoFilter_ProcessBlock(instance, pairBuffer) with the pair
//      buffer of 32 frames x {L1, R1, L2, R2}; then
//      DualStereoFilter_GetChannelBuffers(instance, 0, out) gives the left
//      and right of instrument 2k, group 1 those of instrument 2k+1 (the
//      instance owns these buffers; they hold the last block until the next
//      call).

#include "engine/modules/stereo_filter.h"
#include "core/module_type_registry.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstddef>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

class KernelGlobals;

constexpr int kDualStereoFilterGroups = 2;
constexpr int kDualStereoFilterLanes = 4; // L1, R1, L2, R2
constexpr int kDualStereoFilterFrames = 32;
constexpr int32_t kDualStereoFilterRecordWords = 30;

// Runtime record words of group 0 (instrument 2k) and group 1 (2k+1).
constexpr int32_t DualStereoFilterFrequencyField(int inGroup) { return 12 + 12 * inGroup; } // 0..1 (float)
constexpr int32_t DualStereoFilterResonanceField(int inGroup) { return 13 + 12 * inGroup; } // 0..1 (float)
constexpr int32_t DualStereoFilterTypeField(int inGroup) { return 14 + 12 * inGroup; }      // mode (int)
constexpr int32_t DualStereoFilterBypassField(int inGroup) { return 15 + 12 * inGroup; }    // stored only
constexpr int32_t DualStereoFilterDriveField(int inGroup) { return 16 + 12 * inGroup; }     // stored only

// Both groups: frequency 0.99, resonance 0.1; type, bypass and drive 0.
void DualStereoFilter_WriteKernelDefaults(void* ioRecord);

// Lanes are indexed L1, R1, L2, R2 in every array.
struct alignas(16) DualStereoFilterState
{
    float y[4][kDualStereoFilterLanes];        // stage outputs
    float previous[4][kDualStereoFilterLanes]; // previous stage inputs
    float feedback[kDualStereoFilterLanes];
    float gPrev[kDualStereoFilterGroups];
    float freqSmooth[kDualStereoFilterGroups]; // Hz
    float res[kDualStereoFilterGroups];
    uint32_t seed;
    float out[kDualStereoFilterLanes][kDualStereoFilterFrames];
};

// The state starts 32 bytes into the instance (16-byte aligned).
constexpr size_t kDualStereoFilterStateOffset = 32;
constexpr size_t kDualStereoFilterInstanceBytes = kDualStereoFilterStateOffset + sizeof(DualStereoFilterState);

DualStereoFilterState* GetDualStereoFilterState(ModuleInstance* inInstance);

// BindModuleCommon; the smoothers from the record; the ladder always
// restarts from silence (the keep-state flag is not consulted) and the
// output buffers are cleared. -1 for a refused bind.
int32_t DualStereoFilter_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                              KernelGlobals* inGlobals);

// Filters one pair buffer (32 frames of L1, R1, L2, R2; null reads silence)
// into the instance's four output buffers.
void DualStereoFilter_ProcessBlock(ModuleInstance* ioInstance, const float* inPairBuffer);
// The same for several filters at once (null instances are skipped), each
// exactly as its own call would give it; their ladders overlap in time, so
// a kernel with several pairs filtered hands them over together.
void DualStereoFilter_ProcessBlocks(ModuleInstance* const* ioInstances, const float* const* inPairBuffers, int inCount);

// Tests: the saturation through the maths library's tanh (the form the
// fast one is held against) instead of its own exponential. Process-wide.
void SetDualStereoFilterExactSaturation(bool inExact);

// outBuffers[0], [1] = left and right output of group 0 (lanes L1, R1) or 1
// (L2, R2). False, with nulls, for another group or a null instance.
bool DualStereoFilter_GetChannelBuffers(ModuleInstance* inInstance, int32_t inGroup, float* outBuffers[2]);

// Puts the bind into the dispatch table.
bool RegisterDualStereoFilterKernels();

// Indices 7-11 (group 1) and 14-18 (group 2): frequency, resonance, type
// (raw choice 0..2, displayed as its mode number), drive, bypass. Other
// indices change nothing.
VEK_DECLARE_MODULE_SETTER(DualStereoFilter)

// Stored words 7-11 fill group 1 and 14-18 group 2, the way the setter
// takes them. Words at or after inSizeWords are not read.
VEK_DECLARE_MODULE_LOADER(DualStereoFilter)

} // namespace CORVANE_ZELKO_NUVO
