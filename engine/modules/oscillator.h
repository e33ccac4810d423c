#pragma once

// The Oscillator (module type 3, up to nine per voice at blocks 1-9): saw,
// pulse, sine, triangle shapes, white and pink noise, with band-limited
// steps, pulse-width modulation (from an input and an internal sine),
// hard sync from another oscillator, linear amplitude control and eight
// "models" that add pitch jitter, a tone filter and a level trim.
//
// At control rate with a model other than 0 the saw and pulse are built from
// band-limited steps added into a 64-sample ring, so the output trails the
// generators by one block (32 samples). Model 0, the triangles and audio-rate
// FM use differentiated-parabola shapes with a frequency per sample.
//
// Thread contract: bind and process run on the audio thread (or any thread
// owning the instance) and never allocate or lock. The setter may run on any
// thread and touches only the runtime record it is given; the loader runs on
// the message thread.

#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <array>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

struct Connection;
struct PinBuffer;

// Runtime fields (32-bit words) of the Oscillator's record.
enum OscillatorField
{
    kOscillatorField_MODEL = 6,             // integer 0-7
    kOscillatorField_RANGE = 7,             // semitones
    kOscillatorField_WIDTH = 8,             // pulse width after its curve
    kOscillatorField_FINE_TUNE = 9,         // ratio
    kOscillatorField_COARSE_TUNE = 10,      // ratio
    kOscillatorField_SYNCHRO = 11,          // integer, stored only
    kOscillatorField_WAVEFORM = 12,         // integer
    kOscillatorField_EXTRA_WAVEFORM = 13,   // 13-15, integer (11 = off)
    kOscillatorField_ON = 16,               // integer, stored only
    kOscillatorField_MODEL_CONSTANT = 17,   // stored only
    kOscillatorField_PITCH_NOISE_COEFFICIENT = 18,
    kOscillatorField_FILTER_A = 19,
    kOscillatorField_FILTER_B = 20,
    kOscillatorField_TRIANGLE_LEAK = 21,
    kOscillatorField_FREQUENCY_FACTOR = 22,
    kOscillatorField_LOW_FREQ = 23,         // integer, stored only
    kOscillatorField_PWM_ON = 24,           // integer
    kOscillatorField_PWM_RATE = 25,         // Hz
    kOscillatorField_PWM_AMOUNT = 26        // 0..1
};

enum OscillatorWaveform
{
    kOscillatorWaveform_SAW = 0,
    kOscillatorWaveform_SQUARE = 1,
    kOscillatorWaveform_SINE = 2,
    kOscillatorWaveform_TRI = 3,
    kOscillatorWaveform_WHITE_NOISE = 4,
    kOscillatorWaveform_RANDOM = 5,
    kOscillatorWaveform_WAVE = 6,
    kOscillatorWaveform_TRI_SAW = 7,
    kOscillatorWaveform_WIDE_RECT = 8,
    kOscillatorWaveform_NAR_RECT = 9,
    kOscillatorWaveform_PINK_NOISE = 10,
    kOscillatorWaveform_OFF = 11
};

enum OscillatorPin
{
    kOscillatorInput_FM = 0,
    kOscillatorInput_AM = 1,
    kOscillatorInput_PWM = 2,
    kOscillatorInput_SYNC = 3,
    kOscillatorOutput_AUDIO = 0,
    kOscillatorOutput_SYNC = 1
};

constexpr int kOscillatorModelCount = 8;
constexpr int kOscillatorOutputPinCount = 2;
constexpr int kOscillatorRingSize = 64;
constexpr int kOscillatorRingMask = kOscillatorRingSize - 1;
// The stored range that selects the direct low-range triangle.
constexpr float kOscillatorLowRange = -36.0f;
constexpr float kOscillatorMinFrequency = 0.5f;
constexpr float kOscillatorMaxFrequency = 18000.0f;
// 0.5946 times the tuning puts raw pitch 0 a major sixth below it.
constexpr float kOscillatorPitchFactor = 0.5946f;

// Band-limited unit step: 32 samples at 64 sub-sample phases.
constexpr int kOscillatorStepPhases = 64;
constexpr int kOscillatorStepTableSize = 2048;
// A step is spread over the 20 samples up to the one where it happens.
constexpr int kOscillatorStepSamples = 20;
extern const std::array<float, kOscillatorStepTableSize> kOscillatorStepTable;

// The Oscillator's own state after its two pins.
struct OscillatorState
{
    float mRing[kOscillatorRingSize];
    int32_t mWriteIndex;
    int32_t mReadIndex;
    int32_t mDcIndex;
    float mSawPhase;          // -0.5..0.5, falling
    float mSyncPhase;         // phase of the "SYNC" output
    float mPulseState;        // +0.5 or -0.5
    float mPulseCounter;      // 1/64 samples into the cycle
    float mParabolicPhase;    // 0..1, of the differentiated parabolas
    float mParabolicSquare;   // its last squared value
    float mSinePhase;         // 0..2 pi
    float mTriangleValue;
    float mTriangleHighPass;
    float mTriangleDirection; // +1 or -1 (low range)
    float mFrequency;         // smoothed, Hz
    float mPreviousFrequency;
    float mPeriod;            // samples
    float mPulseWidth;        // smoothed
    float mPreviousPulseWidth;
    float mGain;              // end gain of the last block
    float mFilterA;
    float mFilterB;
    uint32_t mPitchNoiseSeed;
    float mPitchNoise;
    uint32_t mNoiseSeed;
    float mPink[3];
    float mPwmPhase;
    int32_t mLastWaveform;
    int32_t mLastRange;
    uint8_t mFirstBlock;      // snap frequency and width to their targets
    uint8_t mRestartIntegrator;
    uint8_t mAfterSync;       // audio-rate synced pulse: next threshold
    uint8_t mReserved;
};

// Null for a null instance or one of another type.
OscillatorState* GetOscillatorState(ModuleInstance* inInstance);

// Common bind, then the rate-dependent record fields (18-21, shared by every
// voice) and, unless the instance keeps its state, a full reset.
int32_t Oscillator_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                        KernelGlobals* inGlobals);
// Renders one 32-frame block into "AUDIO" and "SYNC". Returns 0.
int32_t Oscillator_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                           const int32_t* inPinCounts);

VEK_DECLARE_MODULE_SETTER(Oscillator)
// Reads only the stored words below inSizeWords; a missing word reads as the
// default record's.
VEK_DECLARE_MODULE_LOADER(Oscillator)

// Curves. A model outside 0..7 is taken as the nearest model.
// Semitones of a stored range (an octave number; under model 2 an index
// into the interval list 0, 7, 12, 19, 24, held to that list).
float Oscillator_MapRange(int32_t inModel, float inStoredRange);
float Oscillator_MapPulseWidth(int32_t inModel, float inX);
float Oscillator_MapPwmRate(float inX); // Hz
// Field 22 from fields 7, 9 and 10.
float Oscillator_FrequencyFactor(const void* inRecord);

void RegisterOscillatorKernels();

} // namespace CORVANE_ZELKO_NUVO
