#include "engine/modules/dsp/biquad_band.h"

#include "engine/modules/dsp/dsp_common.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr float kHalfLn2 = 0.3465736f;
constexpr float kGlide = 0.1f;
constexpr float kNoiseScale = 4.656612873077393e-10f * 1e-20f; // 2^-31 * 1e-20

float ClampAmplitude(float inGain)
{
    if (!(inGain > kBiquadMinAmplitude))
        return kBiquadMinAmplitude;
    return inGain < kBiquadMaxAmplitude ? inGain : kBiquadMaxAmplitude;
}

} // namespace

void Biquad_Init(BiquadBand* outBand, float inSecondsPerSample)
{
    outBand->type = kBiquadType_PEAK;
    outBand->frequencyTarget = outBand->frequency = 1000.0f;
    outBand->bandwidthTarget = outBand->bandwidth = 0.5f;
    outBand->gainTarget = outBand->gain = 0.1f;
    outBand->secondsPerSample = inSecondsPerSample;
    outBand->left = BiquadHistory();
    outBand->right = BiquadHistory();
    // The noise seed keeps whatever the record held.
    Biquad_ComputeCoefficients(outBand, true, true);
}

void Biquad_SetType(BiquadBand* ioBand, int32_t inType)
{
    ioBand->type = inType;
}

void Biquad_SetGain(BiquadBand* ioBand, float inGain)
{
    ioBand->gainTarget = inGain == inGain ? inGain : 1.0f;
}

void Biquad_SetBandwidth(BiquadBand* ioBand, float inOctaves)
{
    if (!(inOctaves > kBiquadMinBandwidth))
        inOctaves = kBiquadMinBandwidth;
    ioBand->bandwidthTarget = inOctaves < kBiquadMaxBandwidth ? inOctaves : kBiquadMaxBandwidth;
}

void Biquad_SetFrequency(BiquadBand* ioBand, float inHz)
{
    if (!(inHz > kBiquadMinFrequency))
        inHz = kBiquadMinFrequency;
    ioBand->frequencyTarget = inHz < kBiquadMaxFrequency ? inHz : kBiquadMaxFrequency;
}

void Biquad_Snap(BiquadBand* ioBand)
{
    ioBand->gain = ioBand->gainTarget;
    ioBand->bandwidth = ioBand->bandwidthTarget;
    ioBand->frequency = ioBand->frequencyTarget;
    Biquad_ComputeCoefficients(ioBand, true, true);
}

void Biquad_ComputeCoefficients(BiquadBand* ioBand, bool inFrequencyChanged, bool inBandwidthChanged)
{
    if (inFrequencyChanged)
    {
        ioBand->w0 = kDspTwoPi * ioBand->frequency * ioBand->secondsPerSample;
        ioBand->sinW0 = std::sin(ioBand->w0);
        ioBand->cosW0 = std::cos(ioBand->w0);
    }
    if (inFrequencyChanged || inBandwidthChanged)
    {
        const float s = ioBand->sinW0;
        float alpha = s * std::sinh(kHalfLn2 * ioBand->bandwidth * ioBand->w0 / s);
        if (!(alpha < kBiquadMaxAlpha)) // also a NaN from w0 = 0
            alpha = kBiquadMaxAlpha;
        ioBand->alpha = alpha;
    }

    const float A = ClampAmplitude(ioBand->gain);
    const float c = ioBand->cosW0;
    const float alpha = ioBand->alpha;
    float b0, b1, b2, a0, a1, a2;
    switch (ioBand->type)
    {
    case kBiquadType_HIGH_PASS:
        b0 = b2 = (1.0f + c) * 0.5f;
        b1 = -(1.0f + c);
        a0 = 1.0f + alpha;
        a1 = -2.0f * c;
        a2 = 1.0f - alpha;
        break;
    case kBiquadType_BAND_PASS:
        b0 = alpha;
        b1 = 0.0f;
        b2 = -alpha;
        a0 = 1.0f + alpha;
        a1 = -2.0f * c;
        a2 = 1.0f - alpha;
        break;
    case kBiquadType_PEAK:
        b0 = 1.0f + alpha * A;
        b1 = -2.0f * c;
        b2 = 1.0f - alpha * A;
        a0 = 1.0f + alpha / A;
        a1 = -2.0f * c;
        a2 = 1.0f - alpha / A;
        break;
    case kBiquadType_LOW_SHELF:
    {
        const float k = std::sqrt(2.0f * A) * ioBand->sinW0;
        b0 = A * ((A + 1.0f) - (A - 1.0f) * c + k);
        b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c);
        b2 = A * ((A + 1.0f) - (A - 1.0f) * c - k);
        a0 = (A + 1.0f) + (A - 1.0f) * c + k;
        a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c);
        a2 = (A + 1.0f) + (A - 1.0f) * c - k;
        break;
    }
    case kBiquadType_HIGH_SHELF:
    {
        const float k = std::sqrt(2.0f * A) * ioBand->sinW0;
        b0 = A * ((A + 1.0f) + (A - 1.0f) * c + k);
        b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c);
        b2 = A * ((A + 1.0f) + (A - 1.0f) * c - k);
        a0 = (A + 1.0f) - (A - 1.0f) * c + k;
        a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c);
        a2 = (A + 1.0f) - (A - 1.0f) * c - k;
        break;
    }
    default: // low-pass
        b0 = b2 = (1.0f - c) * 0.5f;
        b1 = 1.0f - c;
        a0 = 1.0f + alpha;
        a1 = -2.0f * c;
        a2 = 1.0f - alpha;
        break;
    }

    const float inverseA0 = 1.0f / a0;
    ioBand->coefficients.b0 = b0 * inverseA0;
    ioBand->coefficients.b1 = b1 * inverseA0;
    ioBand->coefficients.b2 = b2 * inverseA0;
    ioBand->coefficients.a1 = a1 * inverseA0;
    ioBand->coefficients.a2 = a2 * inverseA0;
}

void Biquad_ProcessStereo(BiquadBand* ioBand, float* ioLeft, float* ioRight, int inCount)
{
    ioBand->bandwidth += (ioBand->bandwidthTarget - ioBand->bandwidth) * kGlide;
    ioBand->frequency += (ioBand->frequencyTarget - ioBand->frequency) * kGlide;
    ioBand->gain += (ioBand->gainTarget - ioBand->gain) * kGlide;
    const bool frequencyChanged = std::fabs(ioBand->frequencyTarget - ioBand->frequency) >= 0.01f;
    const bool bandwidthChanged = std::fabs(ioBand->bandwidthTarget - ioBand->bandwidth) >= 0.001f;
    const bool gainChanged = std::fabs(ioBand->gainTarget - ioBand->gain) >= 0.01f;
    if (frequencyChanged || bandwidthChanged || gainChanged)
        Biquad_ComputeCoefficients(ioBand, frequencyChanged, bandwidthChanged);

    const float b0 = ioBand->coefficients.b0;
    const float b1 = ioBand->coefficients.b1;
    const float b2 = ioBand->coefficients.b2;
    const float a1 = ioBand->coefficients.a1;
    const float a2 = ioBand->coefficients.a2;
    BiquadHistory l = ioBand->left;
    BiquadHistory r = ioBand->right;
    uint32_t seed = ioBand->seed;
    for (int i = 0; i < inCount; ++i)
    {
        // A tiny shared noise keeps both recursions out of denormal numbers.
        seed = NextNoiseSeed(seed);
        const float n = static_cast<float>(static_cast<int32_t>(seed)) * kNoiseScale;

        const float xl = ioLeft[i] + n;
        const float yl = b0 * xl + b1 * l.x1 + b2 * l.x2 - a1 * l.y1 - a2 * l.y2;
        l.x2 = l.x1;
        l.x1 = xl;
        l.y2 = l.y1;
        l.y1 = yl;
        ioLeft[i] = yl;

        const float xr = ioRight[i] + n;
        const float yr = b0 * xr + b1 * r.x1 + b2 * r.x2 - a1 * r.y1 - a2 * r.y2;
        r.x2 = r.x1;
        r.x1 = xr;
        r.y2 = r.y1;
        r.y1 = yr;
        ioRight[i] = yr;
    }
    ioBand->left = l;
    ioBand->right = r;
    ioBand->seed = seed;
}

} // namespace CORVANE_ZELKO_NUVO
