#include "engine/modules/dsp/oversampling.h"

#include "engine/modules/dsp/dsp_common.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

// Below this a history value is zeroed at the end of a block. The slowest
// decay (poles of 0.56 per doubled frame) takes a value from here over a
// whole block to about 1e-31, so no frame in between is denormal, whatever
// the FPU's flush-to-zero mode; and nothing this small can be heard.
constexpr float kHistoryFloor = 1e-15f;

float ZeroBelowFloor(float inValue)
{
    return std::fabs(inValue) < kHistoryFloor ? 0.0f : inValue;
}

void StoreHistory(OversampleState* outState, float inX0, float inX1, float inX2, float inY0, float inY1, float inY2)
{
    outState->x[0] = ZeroBelowFloor(inX0);
    outState->x[1] = ZeroBelowFloor(inX1);
    outState->x[2] = ZeroBelowFloor(inX2);
    outState->y[0] = ZeroBelowFloor(inY0);
    outState->y[1] = ZeroBelowFloor(inY1);
    outState->y[2] = ZeroBelowFloor(inY2);
}

} // namespace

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
        outBuffer[2 * i] = y;
        y3 = y2;
        y2 = y1;
        y1 = y;
        y = u + 2.0f * u + x1 - kOversampleA1 * y1 - kOversampleA2 * y2;
        outBuffer[2 * i + 1] = y;
        y3 = y2;
        y2 = y1;
        y1 = y;
        x2 = u;
        x1 = u;
    }
    // The doubled stream ended with in[30], in[31], in[31].
    StoreHistory(ioState, g * inBuffer[kDspBlockFrames - 2], x2, x1, y3, y2, y1);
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
        outBuffer[k] = y;
        y3 = y2;
        y2 = y1;
        y1 = y;
        x2 = even;
        x1 = odd;
    }
    StoreHistory(ioState, g * inBuffer[kDspDoubleBlockFrames - 3], x2, x1, y3, y2, y1);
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
