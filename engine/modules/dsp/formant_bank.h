#pragma once
// The vocal filter's building blocks: a stereo bank of five parallel
// constant-peak band-passes (the formants) with a smoothed wet/dry mix, and
// the vowel points of its pad, each carrying a vowel's five formant
// frequencies.
//
// Thread contract: plain records and functions on caller-owned values; the
// audio thread (32 frames per call) or any thread owning them. Nothing
// allocates.

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

class KernelGlobals;

constexpr int kFormantCount = 5;
constexpr int kVowelCount = 5;
extern const float kFormantGains[kFormantCount]; // 5, 3, 1.8, 1.08, 0.648

struct FormantBank
{
    float mixTarget;
    float mix;
    float frequency[kFormantCount];
    float width[kFormantCount];
    float smoothedWidth[kFormantCount];
    float spareFrequency[kFormantCount];
    float state[kFormantCount][8]; // left x1 x2 y1 y2, right x1 x2 y1 y2
    float target[5][kFormantCount]; // b0, b1, b2, a1, a2 of each formant
    float smoothed[5][kFormantCount];
    const KernelGlobals* globals;
};

struct VowelPoint
{
    float x, previousX;
    float y, previousY;
    int32_t changed;
    float formants[kFormantCount];
};

void FormantBank_Init(FormantBank* outBank, const KernelGlobals* inGlobals);
// Mix target x limited to 0..1 (NaN gives 0).
void FormantBank_SetMix(FormantBank* ioBank, float inMix);
// Every formant's width (1 - x) 5 + 0.05 with x limited to 0..1.
void FormantBank_SetWidth(FormantBank* ioBank, float inControl);
// Target coefficients of formant j from its frequency (limited to 20 Hz ..
// 0.45 fs) and width.
void Formant_ComputeCoefficients(FormantBank* ioBank, int inFormant);
// 32 frames; the outputs may be the inputs.
void FormantBank_ProcessStereo(FormantBank* ioBank, const float* inLeft, const float* inRight, float* outLeft,
                               float* outRight);

void VowelPoint_Init(VowelPoint* outPoint);
// Position limited to 0..1 (NaN gives 0); the changed flag is set when it moved.
void VowelPoint_Set(VowelPoint* ioPoint, float inX, float inY);
// The position; true (and the flag cleared) when it changed since the last call.
bool VowelPoint_Get(VowelPoint* ioPoint, float* outX, float* outY);
// The five formants of vowel 0..4, variant 0 or 1; other numbers change nothing.
void VowelPoint_SetFormants(VowelPoint* ioPoint, int32_t inVowel, int32_t inVariant);

} // namespace CORVANE_ZELKO_NUVO
