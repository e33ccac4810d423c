#include "engine/modules/dsp/ramped_mix.h"

#include "engine/modules/dsp/dsp_common.h"

namespace CORVANE_ZELKO_NUVO
{

void MixFiveInputsRamped(float* __restrict outBuffer, const float* const* inInputs, const float* inOldGains,
                         const float* inNewGains)
{
    const float* const in0 = inInputs[0];
    const float* const in1 = inInputs[1];
    const float* const in2 = inInputs[2];
    const float* const in3 = inInputs[3];
    const float* const in4 = inInputs[4];
    constexpr float kStep = 1.0f / static_cast<float>(kDspBlockFrames);
    const float d0 = (inNewGains[0] - inOldGains[0]) * kStep;
    const float d1 = (inNewGains[1] - inOldGains[1]) * kStep;
    const float d2 = (inNewGains[2] - inOldGains[2]) * kStep;
    const float d3 = (inNewGains[3] - inOldGains[3]) * kStep;
    const float d4 = (inNewGains[4] - inOldGains[4]) * kStep;
    for (int i = 0; i < kDspBlockFrames; ++i)
    {
        const float t = static_cast<float>(i);
        outBuffer[i] = in0[i] * (inOldGains[0] + t * d0) + in1[i] * (inOldGains[1] + t * d1)
                       + in2[i] * (inOldGains[2] + t * d2) + in3[i] * (inOldGains[3] + t * d3)
                       + in4[i] * (inOldGains[4] + t * d4);
    }
}

} // namespace CORVANE_ZELKO_NUVO
