#include "engine/modules/dsp/oversampling.h"

#include "engine/modules/dsp/dsp_common.h"

namespace CORVANE_ZELKO_NUVO
{

void OversampleState_Clear(OversampleState* outState)
{
    *outState = OversampleState();
}

void Interpolate2x(const float* inBuffer, float* outBuffer, OversampleState* ioState, float inGain)
{
    const float g = inGain * kOversampleGain;
    float x1 = ioState->x[2];
    float x2 = ioState->x[1];
    float y1 = ioState->y[2];
    float y2 = ioState->y[1];
    float y3 = ioState->y[0];
    for (int i = 0; i < kDspBlockFrames; ++i)
    {
        const float u = g * inBuffer[i];
        // The held frame enters twice.
        float y = u + 2.0f * x1 + x2 - kOversampleA1 * y1 - kOversampleA2 * y2;
        y = FlushDenormal(y);
        outBuffer[2 * i] = y;
        y3 = y2;
        y2 = y1;
        y1 = y;
        y = u + 2.0f * u + x1 - kOversampleA1 * y1 - kOversampleA2 * y2;
        y = FlushDenormal(y);
        outBuffer[2 * i + 1] = y;
        y3 = y2;
        y2 = y1;
        y1 = y;
        x2 = u;
        x1 = u;
    }
    // The doubled stream ended with in[30], in[31], in[31].
    ioState->x[0] = g * inBuffer[kDspBlockFrames - 2];
    ioState->x[1] = x2;
    ioState->x[2] = x1;
    ioState->y[0] = y3;
    ioState->y[1] = y2;
    ioState->y[2] = y1;
}

void Decimate2x(const float* inBuffer, float* outBuffer, OversampleState* ioState, float inGain)
{
    const float g = inGain * kOversampleGain;
    constexpr float kFeedback = kOversampleA2 + kOversampleA1;
    float x1 = ioState->x[2]; // odd frame before
    float x2 = ioState->x[1]; // even frame before
    float y1 = ioState->y[2];
    float y2 = ioState->y[1];
    float y3 = ioState->y[0];
    for (int k = 0; k < kDspBlockFrames; ++k)
    {
        const float even = g * inBuffer[2 * k];
        const float odd = g * inBuffer[2 * k + 1];
        float y = even + 2.0f * x1 + x2 - kFeedback * y1;
        y = FlushDenormal(y);
        outBuffer[k] = y;
        y3 = y2;
        y2 = y1;
        y1 = y;
        x2 = even;
        x1 = odd;
    }
    ioState->x[0] = g * inBuffer[kDspDoubleBlockFrames - 3];
    ioState->x[1] = x2;
    ioState->x[2] = x1;
    ioState->y[0] = y3;
    ioState->y[1] = y2;
    ioState->y[2] = y1;
}

void Interpolate2xStereo(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                         OversampleStereoState* ioState, float inGain)
{
    Interpolate2x(inLeft, outLeft, &ioState->channel[0], inGain);
    Interpolate2x(inRight, outRight, &ioState->channel[1], inGain);
}

void Decimate2xStereo(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                      OversampleStereoState* ioState, float inGain)
{
    Decimate2x(inLeft, outLeft, &ioState->channel[0], inGain);
    Decimate2x(inRight, outRight, &ioState->channel[1], inGain);
}

} // namespace CORVANE_ZELKO_NUVO
