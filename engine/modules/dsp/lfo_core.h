#pragma once

// LfoCore: the control-rate oscillator of the Lfo module. One value per
// 32-frame block: ramp, square, sine, variable triangle or random steps, with
// free or tempo-synced rate, rate and pulse-width modulation, a start delay
// and a fade-in.
//
// Thread contract: LfoCore_Init runs at the Lfo's bind (it reads the
// performance counter once); LfoCore_Reset and LfoCore_Next run on the audio
// thread. No allocation, no locks. The parameter block and the globals are
// borrowed and must outlive the core.

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

class KernelGlobals;

// Words of the Lfo's runtime record the core reads (its parameter block).
enum LfoCoreField
{
    kLfoCoreField_RANGE_MODE = 6,   // integer; kLfoRangeMode_FAST is the fast range
    kLfoCoreField_RATE = 7,         // Hz
    kLfoCoreField_SYNC_FACTOR = 8,  // cycles per beat; below 0: one cycle per -f beats
    kLfoCoreField_WAVE = 9,         // integer, LfoWave
    kLfoCoreField_PULSE_WIDTH = 10, // 0..1
    kLfoCoreField_SYNC = 11,        // float; non-zero = tempo sync
    kLfoCoreField_DELAY_MS = 13,
    kLfoCoreField_FADE_IN_MS = 14
};

constexpr int32_t kLfoRangeMode_FAST = 2;

enum LfoWave
{
    kLfoWave_RAMP = 0,
    kLfoWave_SQUARE = 1,
    kLfoWave_SINE = 2,
    kLfoWave_TRIANGLE = 3,
    kLfoWave_RANDOM = 4,
    kLfoWave_RANDOM_2 = 5
};

// Pins read by LfoCore_Next.
enum LfoCoreInput
{
    kLfoCoreInput_AMPLITUDE = 0,
    kLfoCoreInput_RATE_MOD = 1,
    kLfoCoreInput_WIDTH_MOD = 2,
    kLfoCoreInputCount = 3
};

constexpr float kLfoMinRate = 0.001f;
constexpr float kLfoMaxRate = 50.0f;
constexpr float kLfoFastMaxRate = 800.0f;

struct LfoCore
{
    const KernelGlobals* kernel = nullptr;
    const void* params = nullptr; // the Lfo's runtime record
    uint8_t delayDone = 0;
    uint8_t wrapped = 1;
    uint8_t high = 1;
    uint8_t reserved = 0;
    float value = -0.5f;    // -0.5 .. +0.5 before scaling
    float elapsedMs = 0.0f;
    float phase = 0.0f;     // 0..1
    float spare = 0.0f;
    float sinePhase = 0.0f; // radians
    int32_t sampleCounter = 0;
    uint32_t seed = 0;
    float fadeStep = 0.0f;
    float fade = 0.0f;      // fade-in gain 0..1
    float output = 0.0f;
};

// Stores the pointers, seeds the noise generator, resets the rest.
void LfoCore_Init(LfoCore* outCore, const void* inParams, const KernelGlobals* inKernel);

// Restarts wave, delay and fade; pointers and seed stay.
void LfoCore_Reset(LfoCore* ioCore);

// One value for the current block. inInputs holds the three gathered pin
// values (LfoCoreInput order), inConnected their connection counts (non-zero
// = connected); either may be null (nothing connected).
float LfoCore_Next(LfoCore* ioCore, const float* inInputs, const int32_t* inConnected);

} // namespace CORVANE_ZELKO_NUVO
