#include "engine/modules/dsp/ring_mod_core.h"

#include "engine/modules/dsp/dsp_common.h"
#include "core/kernel_globals.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr float kSweepCurve = 2.0f;
constexpr float kSineSmoothing = 0.001f;  // per doubled-rate frame
constexpr float kInputDepthSmoothing = 0.05f; // per block
constexpr float kJitterHz = 20.0f;

// Depth outside 0..1 (or a NaN) is brought back into it.
float ClampDepth(float inDepth)
{
    if (!(inDepth > 0.0f))
        return 0.0f;
    return inDepth < 1.0f ? inDepth : 1.0f;
}

} // namespace

void RingModCore_Init(RingModCore* ioCore, const RingModCoreParams* inParams, const KernelGlobals* inKernel)
{
    ioCore->kernel = inKernel;
    ioCore->params = inParams;
    ioCore->sweepState = kRingModSweep_IDLE;
    ioCore->sweep = Ramp();
    ioCore->carrierFreq = inParams != nullptr ? 0.5f * FiniteOrZero(inParams->carrierHz) : 0.0f;
    ioCore->depth = inParams != nullptr ? ClampDepth(inParams->depth) : 0.0f;
    ioCore->carrierPhase = 0.0f;
    ioCore->interpolator = OversampleStereoState();
    ioCore->decimator = OversampleState();
}

void RingModCore_ProcessSine(RingModCore* ioCore, const float* inInput, float* outOutput, int32_t inTrigger)
{
    const RingModCoreParams* params = ioCore->params;
    const KernelGlobals* kernel = ioCore->kernel;
    if (params == nullptr || kernel == nullptr)
        return;

    const float base = 0.5f * FiniteOrZero(params->carrierHz);
    const float amount = FiniteOrZero(params->sweepAmountHz);
    const float stepsPerMs = 1.0f / (2.0f * kernel->mRate.mBlockPeriodMilliseconds);
    if (inTrigger == 1)
    {
        ioCore->sweepState = kRingModSweep_RISING;
        Ramp_Start(&ioCore->sweep, base, base + amount, params->sweepAttackMs * stepsPerMs, kSweepCurve);
    }

    float f = base;
    if (ioCore->sweepState == kRingModSweep_RISING)
    {
        f = Ramp_Next(&ioCore->sweep);
        if (Ramp_IsDone(&ioCore->sweep))
        {
            ioCore->sweepState = kRingModSweep_FALLING;
            Ramp_Start(&ioCore->sweep, base + amount, base, params->sweepDecayMs * stepsPerMs, kSweepCurve);
        }
    }
    else if (ioCore->sweepState == kRingModSweep_FALLING)
    {
        f = Ramp_Next(&ioCore->sweep);
        if (Ramp_IsDone(&ioCore->sweep))
            ioCore->sweepState = kRingModSweep_IDLE;
    }

    float buffer[kDspDoubleBlockFrames];
    Interpolate2x(inInput, buffer, &ioCore->interpolator.channel[0], 1.0f);

    const float targetDepth = ClampDepth(params->depth);
    // The base-rate period at the doubled rate: the carrier sounds at twice
    // carrierFreq.
    const float phaseScale = kDspTwoPi * kernel->mRate.mInverseSampleRate;
    float depth = ioCore->depth;
    float carrierFreq = ioCore->carrierFreq;
    float phase = ioCore->carrierPhase;
    uint32_t seed = ioCore->seed;
    for (int i = 0; i < kDspDoubleBlockFrames; ++i)
    {
        seed = NextNoiseSeed(seed);
        depth += (targetDepth - depth) * kSineSmoothing;
        carrierFreq += (f - carrierFreq) * kSineSmoothing;
        phase += (NoiseSeedToFloat(seed) * kJitterHz + carrierFreq) * phaseScale;
        buffer[i] *= std::sin(phase) * depth + (1.0f - depth);
    }
    phase -= kDspTwoPi * std::trunc(phase / kDspTwoPi);
    ioCore->carrierPhase = std::isfinite(phase) ? phase : 0.0f;
    ioCore->depth = FlushDenormal(depth);
    ioCore->carrierFreq = FlushDenormal(carrierFreq);
    ioCore->seed = seed;

    Decimate2x(buffer, outOutput, &ioCore->decimator, 1.0f);
}

void RingModCore_ProcessInput(RingModCore* ioCore, const float* inInput, float* outOutput, const float* inCarrier)
{
    const RingModCoreParams* params = ioCore->params;
    if (params == nullptr)
        return;

    float signal[kDspDoubleBlockFrames];
    float carrier[kDspDoubleBlockFrames];
    Interpolate2xStereo(inInput, inCarrier, signal, carrier, &ioCore->interpolator, 1.0f);

    float depth = ioCore->depth + (ClampDepth(params->depth) - ioCore->depth) * kInputDepthSmoothing;
    depth = FlushDenormal(depth);
    ioCore->depth = depth;
    const float dry = 1.0f - depth;
    for (int i = 0; i < kDspDoubleBlockFrames; ++i)
        signal[i] *= carrier[i] * depth + dry;

    Decimate2x(signal, outOutput, &ioCore->decimator, 1.0f);
}

} // namespace CORVANE_ZELKO_NUVO
