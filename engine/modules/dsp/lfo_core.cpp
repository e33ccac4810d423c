#include "engine/modules/dsp/lfo_core.h"

#include "engine/modules/dsp/dsp_common.h"
#include "core/module_type_registry.h"
#include "core/kernel_globals.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

// The sample counter only needs to exceed the longest random period
// (sample rate / kLfoMinRate); holding it there keeps it from overflowing.
constexpr int32_t kSampleCounterCeiling = 1 << 30;

float ClampRate(float inRate, float inMaximum)
{
    if (!(inRate > kLfoMinRate)) // NaN too
        return kLfoMinRate;
    return inRate < inMaximum ? inRate : inMaximum;
}

float ClampWidth(float inWidth)
{
    if (!(inWidth > 0.01f))
        return 0.01f;
    return inWidth < 0.99f ? inWidth : 0.99f;
}

float ClampHalf(float inValue)
{
    if (inValue > 0.5f)
        return 0.5f;
    return inValue < -0.5f ? -0.5f : inValue;
}

void ResetCoreState(LfoCore* ioCore)
{
    ioCore->delayDone = 0;
    ioCore->wrapped = 1;
    ioCore->high = 1;
    ioCore->reserved = 0;
    ioCore->value = -0.5f;
    ioCore->elapsedMs = 0.0f;
    ioCore->phase = 0.0f;
    ioCore->spare = 0.0f;
    ioCore->sinePhase = 0.0f;
    ioCore->sampleCounter = 0;
    ioCore->fadeStep = 0.0f;
    ioCore->fade = 0.0f;
    ioCore->output = 0.0f;
}

} // namespace

void LfoCore_Init(LfoCore* outCore, const void* inParams, const KernelGlobals* inKernel)
{
    outCore->kernel = inKernel;
    outCore->params = inParams;
    outCore->seed = SeedNoiseFromCounter(inKernel);
    ResetCoreState(outCore);
}

void LfoCore_Reset(LfoCore* ioCore)
{
    ResetCoreState(ioCore);
}

float LfoCore_Next(LfoCore* ioCore, const float* inInputs, const int32_t* inConnected)
{
    const KernelGlobals* kernel = ioCore->kernel;
    const void* params = ioCore->params;
    if (kernel == nullptr || params == nullptr)
    {
        ioCore->output = 0.0f;
        return 0.0f;
    }

    const KernelRateBlock& rateBlock = kernel->mRate;
    const float blockSeconds = rateBlock.mBlockPeriodSeconds;
    float inputs[kLfoCoreInputCount] = {0.0f, 0.0f, 0.0f};
    bool connected[kLfoCoreInputCount] = {false, false, false};
    if (inInputs != nullptr && inConnected != nullptr)
    {
        for (int pin = 0; pin < kLfoCoreInputCount; ++pin)
        {
            connected[pin] = inConnected[pin] != 0;
            inputs[pin] = inInputs[pin];
        }
    }

    // Rate.
    float rate;
    if (GetRecordFloat(params, kLfoCoreField_SYNC) != 0.0f)
    {
        const float factor = GetRecordFloat(params, kLfoCoreField_SYNC_FACTOR);
        const float tempo = kernel->mTempo;
        rate = factor >= 0.0f ? factor * tempo / 60.0f : tempo / (-factor * 60.0f);
    }
    else
    {
        rate = GetRecordFloat(params, kLfoCoreField_RATE);
    }
    const bool fast = GetRecordInt(params, kLfoCoreField_RANGE_MODE) == kLfoRangeMode_FAST;
    const float maximum = fast ? kLfoFastMaxRate : kLfoMaxRate;
    if (connected[kLfoCoreInput_RATE_MOD])
        rate *= std::pow(fast ? 32.0f : 256.0f, inputs[kLfoCoreInput_RATE_MOD]);
    rate = ClampRate(rate, maximum);

    float width = GetRecordFloat(params, kLfoCoreField_PULSE_WIDTH);
    if (connected[kLfoCoreInput_WIDTH_MOD])
        width += 0.5f * inputs[kLfoCoreInput_WIDTH_MOD];
    width = ClampWidth(width);

    const float amplitude = connected[kLfoCoreInput_AMPLITUDE] ? inputs[kLfoCoreInput_AMPLITUDE] : 1.0f;
    const float step = rate * blockSeconds;

    // Wave, from the flags of the previous block. The value stays inside its
    // stated -0.5..+0.5 range: at high rates and narrow widths one block's
    // step of the triangle can be larger than the whole swing.
    switch (GetRecordInt(params, kLfoCoreField_WAVE))
    {
    case kLfoWave_RAMP:
        ioCore->value = ioCore->wrapped ? -0.5f : ClampHalf(ioCore->value + step);
        break;
    case kLfoWave_SQUARE:
        ioCore->value = ioCore->high ? 0.5f : -0.5f;
        break;
    case kLfoWave_SINE:
    {
        // Kept within one turn so a free-running LFO keeps its precision.
        float sinePhase = ioCore->sinePhase
                          + kDspTwoPi * rate * static_cast<float>(kDspBlockFrames) * rateBlock.mInverseSampleRate;
        if (sinePhase >= kDspTwoPi)
            sinePhase -= kDspTwoPi * std::floor(sinePhase / kDspTwoPi);
        ioCore->sinePhase = sinePhase;
        ioCore->value = 0.5f * std::sin(sinePhase);
        break;
    }
    case kLfoWave_TRIANGLE:
        if (ioCore->wrapped)
            ioCore->value = -0.5f;
        else if (ioCore->high)
            ioCore->value = ClampHalf(ioCore->value + (rate / width) * blockSeconds);
        else
            ioCore->value = ClampHalf(ioCore->value - (rate / (1.0f - width)) * blockSeconds);
        break;
    case kLfoWave_RANDOM:
    case kLfoWave_RANDOM_2:
    {
        const int32_t period = static_cast<int32_t>(rateBlock.mSampleRate / rate);
        if (ioCore->sampleCounter > period || ioCore->wrapped)
        {
            ioCore->sampleCounter = 0;
            ioCore->seed = NextNoiseSeed(ioCore->seed);
            ioCore->value = NoiseSeedToFloat(ioCore->seed) * 0.5f;
        }
        break;
    }
    default:
        break;
    }

    // Phase.
    float phase = ioCore->phase + step;
    if (phase >= 1.0f)
    {
        phase -= 1.0f;
        ioCore->wrapped = 1;
        ioCore->high = 1;
    }
    else
    {
        ioCore->wrapped = 0;
    }
    if (phase >= width)
        ioCore->high = 0;
    ioCore->phase = phase;

    if (ioCore->sampleCounter < kSampleCounterCeiling)
        ioCore->sampleCounter += kDspBlockFrames;

    // Delay and fade-in.
    ioCore->elapsedMs += static_cast<float>(kDspBlockFrames) * rateBlock.mMillisecondsPerSample;
    const float delayMs = GetRecordFloat(params, kLfoCoreField_DELAY_MS);
    const float fadeMs = GetRecordFloat(params, kLfoCoreField_FADE_IN_MS);
    if (ioCore->elapsedMs < delayMs)
    {
        ioCore->fade = 0.0f;
    }
    else if (!ioCore->delayDone)
    {
        // The wave restarts with the next block.
        ioCore->delayDone = 1;
        ioCore->wrapped = 1;
        ioCore->high = 1;
        ioCore->fadeStep = 0.0f;
    }
    else if (fadeMs > 0.0f && ioCore->fade < 0.98f)
    {
        const float k = std::exp(-rateBlock.mInverseSampleRate * static_cast<float>(kDspBlockFrames) * 1000.0f / fadeMs);
        ioCore->fadeStep = (1.0f - k) * (1.0f - ioCore->fade);
        ioCore->fade += ioCore->fadeStep;
    }
    else
    {
        ioCore->fade = 1.0f;
    }

    ioCore->output = ioCore->fade * ioCore->value * amplitude;
    return ioCore->output;
}

} // namespace CORVANE_ZELKO_NUVO
