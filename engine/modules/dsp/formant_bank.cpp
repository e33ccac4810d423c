/*
 * Runs a stereo block through five parallel band-pass sections, one per formant, and blends their
 * weighted sum with the dry input. Formant_ComputeCoefficients turns a stored frequency and width
 * into target coefficients, and processing glides the coefficients in use toward them. After
 * FormantBank_Init the targets are zero, so the wet part is silent until they are computed.
 * Separately, VowelPoint keeps a clamped x/y position with a change flag and a row of formant
 * frequencies, without touching the bank.
 */
#include "engine/modules/dsp/formant_bank.h"

#include "engine/modules/dsp/dsp_common.h"
#include "core/kernel_globals.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

const float kFormantGains[kFormantCount] = {5.0f, 3.0f, 1.8f, 1.08f, 0.648f};

namespace
{

// In Hz; the two variants differ only in the last vowel's first formant, 200 against 150.
constexpr float kVowelFormants[kVowelCount][2][kFormantCount] = {
    {{800, 1150, 2900, 3900, 4950}, {800, 1150, 2900, 3900, 4950}},
    {{376, 1200, 2100, 2900, 4000}, {376, 1200, 2100, 2900, 4000}},
    {{270, 2140, 2950, 3900, 4950}, {270, 2140, 2950, 3900, 4950}},
    {{450, 800, 2830, 3800, 4950}, {450, 800, 2830, 3800, 4950}},
    {{200, 1500, 2100, 3500, 4950}, {150, 1500, 2100, 3500, 4950}},
};

// Rows of target and smoothed; a0 has no row because the others are stored divided by it.
enum
{
    kB0 = 0,
    kB1 = 1,
    kB2 = 2,
    kA1 = 3,
    kA2 = 4
};

inline float Unit(float inValue)
{
    return inValue > 0.0f ? (inValue < 1.0f ? inValue : 1.0f) : 0.0f;
}

// Tiny values, NaN and infinities become 0; a non-finite output would otherwise circulate in the
// feedback terms for good.
inline float GuardState(float inValue)
{
    const double guarded = (static_cast<double>(inValue) + 1e-28) - 1e-28;
    return std::fabs(guarded) <= 1e-27 || !std::isfinite(guarded) ? 0.0f : static_cast<float>(guarded);
}

float SampleRateOf(const FormantBank* inBank)
{
    const float rate = inBank->globals != nullptr ? inBank->globals->mRate.mSampleRate : 0.0f;
    return rate >= 1000.0f ? rate : 44100.0f;
}

} // namespace

void FormantBank_Init(FormantBank* outBank, const KernelGlobals* inGlobals)
{
    std::memset(outBank, 0, sizeof(*outBank));
    outBank->globals = inGlobals;
    for (int j = 0; j < kFormantCount; ++j)
    {
        outBank->frequency[j] = 20.0f;
        outBank->width[j] = 0.5f;
        outBank->smoothedWidth[j] = 0.5f;
    }
    outBank->mixTarget = 0.5f;
    outBank->mix = 0.5f;
}

void FormantBank_SetMix(FormantBank* ioBank, float inMix)
{
    ioBank->mixTarget = Unit(inMix);
}

void FormantBank_SetWidth(FormantBank* ioBank, float inControl)
{
    // Control 0 gives 5.05 and 1 gives 0.05, so turning it up narrows the band, from the next
    // coefficient computation on.
    const float width = (1.0f - Unit(inControl)) * 5.0f + 0.05f;
    for (float& w : ioBank->width)
        w = width;
}

void Formant_ComputeCoefficients(FormantBank* ioBank, int inFormant)
{
    if (inFormant < 0 || inFormant >= kFormantCount)
        return;
    const float fs = SampleRateOf(ioBank);
    float frequency = ioBank->frequency[inFormant];
    // Keeps w0 above 0 and at most 0.9 pi, where its sine is nonzero and can divide below; at
    // 44100 the ceiling is 19845 Hz.
    frequency = frequency > 20.0f ? (frequency < 0.45f * fs ? frequency : 0.45f * fs) : 20.0f;
    const double w0 = 2.0 * 3.14159265358979323846 * frequency / fs;
    const double s = std::sin(w0);
    // The width counts tenths of an octave, hence 0.05 instead of 0.5 beside ln 2: a width of 5.05
    // spans about half an octave.
    const double alpha = s * std::sinh(0.69314718055994531 * 0.05 * ioBank->width[inFormant] * w0 / s);
    const double n = 1.0 / (1.0 + alpha);
    ioBank->target[kB0][inFormant] = static_cast<float>(alpha * n);
    ioBank->target[kB1][inFormant] = 0.0f;
    ioBank->target[kB2][inFormant] = static_cast<float>(-alpha * n);
    ioBank->target[kA1][inFormant] = static_cast<float>(-2.0 * std::cos(w0) * n);
    ioBank->target[kA2][inFormant] = static_cast<float>((1.0 - alpha) * n);
}

void FormantBank_ProcessStereo(FormantBank* ioBank, const float* inLeft, const float* inRight, float* outLeft,
                               float* outRight)
{
    for (auto& formant : ioBank->state)
        for (float& value : formant)
            value = GuardState(value);

    ioBank->mix += (ioBank->mixTarget - ioBank->mix) * 0.01f;
    const float m = ioBank->mix;
    const float dry = 1.0f - m;

    float wetL[kDspBlockFrames] = {};
    float wetR[kDspBlockFrames] = {};
    for (int j = 0; j < kFormantCount; ++j)
    {
        // Halves the distance to the target once per block: from 0 toward 0.8 it takes 0.4, 0.6,
        // 0.7. Blending two stable pairs of a1 and a2 gives another stable pair, so the glide
        // keeps the poles inside the unit circle.
        for (int c = 0; c < 5; ++c)
            ioBank->smoothed[c][j] += (ioBank->target[c][j] - ioBank->smoothed[c][j]) * 0.5f;
        const float b0 = ioBank->smoothed[kB0][j], b1 = ioBank->smoothed[kB1][j], b2 = ioBank->smoothed[kB2][j];
        const float a1 = ioBank->smoothed[kA1][j], a2 = ioBank->smoothed[kA2][j];
        const float gain = m * kFormantGains[j];
        float* st = ioBank->state[j];
        float lx1 = st[0], lx2 = st[1], ly1 = st[2], ly2 = st[3];
        float rx1 = st[4], rx2 = st[5], ry1 = st[6], ry2 = st[7];
        for (int i = 0; i < kDspBlockFrames; ++i)
        {
            const float xl = inLeft[i];
            const float yl = b0 * xl + b1 * lx1 + b2 * lx2 - a1 * ly1 - a2 * ly2;
            lx2 = lx1;
            lx1 = xl;
            ly2 = ly1;
            ly1 = yl;
            const float xr = inRight[i];
            const float yr = b0 * xr + b1 * rx1 + b2 * rx2 - a1 * ry1 - a2 * ry2;
            rx2 = rx1;
            rx1 = xr;
            ry2 = ry1;
            ry1 = yr;
            wetL[i] += gain * yl;
            wetR[i] += gain * yr;
        }
        st[0] = lx1;
        st[1] = lx2;
        st[2] = ly1;
        st[3] = ly2;
        st[4] = rx1;
        st[5] = rx2;
        st[6] = ry1;
        st[7] = ry2;
    }
    for (int i = 0; i < kDspBlockFrames; ++i)
    {
        // Both channels are computed before either is stored, so the outputs may be the input
        // buffers.
        const float l = dry * inLeft[i] + wetL[i];
        const float r = dry * inRight[i] + wetR[i];
        outLeft[i] = l;
        outRight[i] = r;
    }
}

void VowelPoint_Init(VowelPoint* outPoint)
{
    std::memset(outPoint, 0, sizeof(*outPoint));
    outPoint->x = outPoint->previousX = 0.5f;
    outPoint->y = outPoint->previousY = 0.5f;
    outPoint->changed = 1;
}

void VowelPoint_Set(VowelPoint* ioPoint, float inX, float inY)
{
    ioPoint->x = Unit(inX);
    ioPoint->y = Unit(inY);
    // Compared after clamping, so 1.4 followed by 2.0 raises the flag at most once. It stays up
    // until VowelPoint_Get takes it, even if the point moves back.
    if (ioPoint->x != ioPoint->previousX || ioPoint->y != ioPoint->previousY)
        ioPoint->changed = 1;
    ioPoint->previousX = ioPoint->x;
    ioPoint->previousY = ioPoint->y;
}

bool VowelPoint_Get(VowelPoint* ioPoint, float* outX, float* outY)
{
    *outX = ioPoint->x;
    *outY = ioPoint->y;
    const bool changed = ioPoint->changed != 0;
    ioPoint->changed = 0;
    return changed;
}

void VowelPoint_SetFormants(VowelPoint* ioPoint, int32_t inVowel, int32_t inVariant)
{
    // A bad index keeps the previous frequencies.
    if (inVowel < 0 || inVowel >= kVowelCount || inVariant < 0 || inVariant > 1)
        return;
    std::memcpy(ioPoint->formants, kVowelFormants[inVowel][inVariant], sizeof(ioPoint->formants));
}

} // namespace CORVANE_ZELKO_NUVO
