#pragma once

// BiquadBand: one equaliser band, a cookbook second-order section with six
// shapes, gliding parameters and a denormal guard, filtering two channels in
// place. The gain is the cookbook's linear amplitude A (peak and shelf gains
// are A^2); the band applies no dB conversion.
//
// Thread contract: plain functions on a caller-owned record; the audio
// thread (Biquad_Init at the effect's bind). No allocation, no locks.

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

enum BiquadType
{
    kBiquadType_LOW_PASS = 0, // also 3, and every value outside 1..6
    kBiquadType_HIGH_PASS = 1,
    kBiquadType_BAND_PASS = 2,
    kBiquadType_PEAK = 4,
    kBiquadType_LOW_SHELF = 5,
    kBiquadType_HIGH_SHELF = 6
};

constexpr float kBiquadMinFrequency = 10.0f;
constexpr float kBiquadMaxFrequency = 20000.0f;
constexpr float kBiquadMinBandwidth = 0.1f;
constexpr float kBiquadMaxBandwidth = 15.0f;
// The coefficients use A within these bounds (-120 .. +120 dB of peak gain):
// A = 0 would divide by zero in the peak form and give a NaN square root in
// the shelves.
constexpr float kBiquadMinAmplitude = 1e-3f;
constexpr float kBiquadMaxAmplitude = 1e3f;
// Alpha grows without bound at wide bandwidths near the top of the range;
// above this the poles would round onto the unit circle.
constexpr float kBiquadMaxAlpha = 1000.0f;

// Five normalised coefficients (divided by a0).
struct BiquadCoefficients
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

inline void BiquadCoefficients_Copy(BiquadCoefficients* outDestination, const BiquadCoefficients* inSource)
{
    *outDestination = *inSource;
}

// Previous input, input before it, previous output, output before it.
struct BiquadHistory
{
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
};

// 26 consecutive 32-bit words.
struct BiquadBand
{
    int32_t type;
    float gainTarget;
    float bandwidthTarget; // octaves
    float frequencyTarget; // Hz
    float secondsPerSample;
    float gain;
    float bandwidth;
    float frequency;
    BiquadHistory left;
    BiquadHistory right;
    BiquadCoefficients coefficients;
    uint32_t seed;
    float w0;
    float sinW0;
    float cosW0;
    float alpha;
};

static_assert(sizeof(BiquadBand) == 26 * sizeof(uint32_t), "a band is 26 words");

// Peak at 1000 Hz, bandwidth 0.5, gain 0.1 (targets and current values),
// histories 0, coefficients computed.
void Biquad_Init(BiquadBand* outBand, float inSecondsPerSample);

// Targets only; the band glides toward them in Biquad_ProcessStereo.
void Biquad_SetType(BiquadBand* ioBand, int32_t inType);
void Biquad_SetGain(BiquadBand* ioBand, float inGain);           // a NaN becomes 1
void Biquad_SetBandwidth(BiquadBand* ioBand, float inOctaves);   // 0.1 .. 15; a NaN becomes 0.1
void Biquad_SetFrequency(BiquadBand* ioBand, float inHz);        // 10 .. 20000; a NaN becomes 10

// Moves the current values onto the targets at once and recomputes: for the
// first block after a bind, so a new band does not sweep in from its
// initial values.
void Biquad_Snap(BiquadBand* ioBand);

void Biquad_ComputeCoefficients(BiquadBand* ioBand, bool inFrequencyChanged, bool inBandwidthChanged);

// Glides the parameters one step (a tenth of the way), recomputes the
// coefficients when a value is still moving, and filters inCount frames of
// both buffers in place.
void Biquad_ProcessStereo(BiquadBand* ioBand, float* ioLeft, float* ioRight, int inCount);

} // namespace CORVANE_ZELKO_NUVO
