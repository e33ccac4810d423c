#pragma once

// 2x oversampling filters: raise a 32-frame block to 64 frames at twice the
// rate (each frame held for two, then low-passed) and bring 64 frames back
// to 32. Both use one fixed second-order low-pass with numerator g (1, 2, 1)
// and denominator (1, 0.064064056, 0.3139685); g = gain * 0.34450814 makes
// the DC gain equal to gain. Its pass band ends at a quarter of the doubled
// rate with about 1 dB of ripple.
//
// Thread contract: plain functions on caller-owned buffers and states; the
// audio thread. No allocation. States carry over from block to block; a
// history value below 1e-15 is zeroed at the end of a block, so a decay into
// silence never passes through denormal numbers.

namespace CORVANE_ZELKO_NUVO
{

constexpr float kOversampleA1 = 0.064064056f;
constexpr float kOversampleA2 = 0.3139685f;
constexpr float kOversampleGain = 0.34450814f;

// One channel: the last three inputs times g and the last three outputs,
// oldest first.
struct OversampleState
{
    float x[3] = {0.0f, 0.0f, 0.0f};
    float y[3] = {0.0f, 0.0f, 0.0f};
};

// Left then right.
struct OversampleStereoState
{
    OversampleState channel[2];
};

void OversampleState_Clear(OversampleState* outState);

// 32 frames in, 64 out (not in place).
void Interpolate2x(const float* inBuffer, float* outBuffer, OversampleState* ioState, float inGain);
void Interpolate2xStereo(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                         OversampleStereoState* ioState, float inGain);

// 64 frames in, 32 out (may be in place). Each output frame is computed once per two input
// frames, with both feedback taps on the previous output frame.
void Decimate2x(const float* inBuffer, float* outBuffer, OversampleState* ioState, float inGain);
void Decimate2xStereo(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                      OversampleStereoState* ioState, float inGain);

} // namespace CORVANE_ZELKO_NUVO
