#pragma once

// RingModCore: the signal path of the RingMod module, at twice the sample
// rate. Either an internal sine carrier (smoothed frequency with a small
// noise jitter, optionally swept up and back by a triggered ramp) or a second
// input as carrier, mixed with the dry signal by a smoothed depth.
//
// Thread contract: RingModCore_Init at the RingMod's bind, the process calls
// on the audio thread. No allocation, no locks. The parameter block and the
// globals are borrowed and must outlive the core.

#include "engine/modules/dsp/oversampling.h"
#include "engine/modules/dsp/ramp.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

class KernelGlobals;

// What the core reads each block. The RingMod's own record holds only the
// depth and the carrier frequency, so the module keeps a full block of its
// own and copies those two into it (the sweep fields stay 0 unless a caller
// that triggers sweeps sets them).
struct RingModCoreParams
{
    float depth = 0.0f;          // 0..1
    float carrierHz = 0.0f;      // heard as set
    float sweepAttackMs = 0.0f;
    float sweepDecayMs = 0.0f;
    float sweepAmountHz = 0.0f;  // heard doubled
};

enum RingModSweepState
{
    kRingModSweep_IDLE = 0,
    kRingModSweep_RISING = 1,
    kRingModSweep_FALLING = 2
};

struct RingModCore
{
    const KernelGlobals* kernel = nullptr;
    const RingModCoreParams* params = nullptr;
    int32_t sweepState = kRingModSweep_IDLE;
    Ramp sweep;
    float carrierPhase = 0.0f; // radians
    float carrierFreq = 0.0f;  // smoothed
    float depth = 0.0f;        // smoothed
    uint32_t seed = 0;
    OversampleStereoState interpolator; // the second-input form uses both sets
    OversampleState decimator;
};

// Stores the pointers, idles the sweep, starts the smoothers at their
// targets, clears both filter states and the carrier phase. The noise seed
// keeps its value.
void RingModCore_Init(RingModCore* ioCore, const RingModCoreParams* inParams, const KernelGlobals* inKernel);

// Ring modulation of 32 frames by the internal sine; inTrigger 1 starts a
// sweep. inInput and outOutput may be the same buffer.
void RingModCore_ProcessSine(RingModCore* ioCore, const float* inInput, float* outOutput, int32_t inTrigger);

// Ring modulation of 32 frames of inInput by 32 frames of inCarrier.
void RingModCore_ProcessInput(RingModCore* ioCore, const float* inInput, float* outOutput, const float* inCarrier);

} // namespace CORVANE_ZELKO_NUVO
