#pragma once

// The two equalisers built from BiquadBand: ParamEQ (type 34), four
// switchable bands (low shelf, two peaks, high shelf) with free frequencies,
// gains and peak bandwidths; and ParamEq10 (type 99), a ten-band graphic
// equaliser at fixed frequencies (31.5 Hz low shelf, peaks at 63 Hz to
// 8 kHz, 16 kHz high shelf) where only the gains are set. Both copy the
// input to their outputs and filter the outputs in place, band by band.
//
// Gains: a band's linear amplitude A gives a centre (or shelf) gain of A^2.
// ParamEQ's gain field holds the linear gain of the dB value its control
// shows, and the band gets its square root, so the sound follows the
// display (-20 to +10 dB). ParamEq10's gain field is its linear amplitude
// 0..2 (A itself, as stored patches expect); its display shows the gain the
// band really applies, 40 log10(A) dB (-120 dB for A = 0, where the band
// limits A to 1e-3 instead of dividing by zero).
//
// Thread contract: binds and block processes on the audio thread (no
// allocation, locks or logging); setters on any thread (only the record
// they are given); loaders on the message thread.

#include "engine/modules/dsp/biquad_band.h"
#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

constexpr int32_t kParamEQPanicCode = 52;

enum ParamEQField
{
    kParamEQField_LOW_SHELF_FREQUENCY = 6,
    kParamEQField_LOW_SHELF_GAIN = 7,  // linear
    kParamEQField_PEAK1_FREQUENCY = 8,
    kParamEQField_PEAK1_GAIN = 9,
    kParamEQField_PEAK1_BANDWIDTH = 10, // octaves
    kParamEQField_PEAK2_FREQUENCY = 11,
    kParamEQField_PEAK2_GAIN = 12,
    kParamEQField_PEAK2_BANDWIDTH = 13,
    kParamEQField_HIGH_SHELF_FREQUENCY = 14,
    kParamEQField_HIGH_SHELF_GAIN = 15,
    kParamEQField_LOW_SHELF_ON = 18,
    kParamEQField_PEAK1_ON = 19,
    kParamEQField_PEAK2_ON = 20,
    kParamEQField_HIGH_SHELF_ON = 21
};

constexpr int kParamEQBandCount = 4;

struct ParamEQState
{
    BiquadBand mBands[kParamEQBandCount]; // low shelf, peak 1, peak 2, high shelf
    int32_t mFirstBlock;                  // 1 until the first block after a bind
};

// dB shown for a raw gain: (x - 0.5) x 20 from x = 0.5 (0..+10), else
// 40 x - 20 (-20..0).
float ParamEQ_GainDbFromRaw(int32_t inRaw);
// The linear gain of that dB value, 10^(dB / 20).
float ParamEQ_GainFromRaw(int32_t inRaw);
// 20 x 1000^x Hz.
float ParamEQ_FrequencyFromRaw(int32_t inRaw);
// 0.7 x 5.7142858^x octaves.
float ParamEQ_BandwidthFromRaw(int32_t inRaw);

ParamEQState* GetParamEQState(ModuleInstance* inInstance);
int32_t ParamEQ_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                     KernelGlobals* inGlobals);
// Both output pins must be bound (else KernelPanic(52, 14)).
void ParamEQ_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                          int32_t inExtra);
VEK_DECLARE_MODULE_SETTER(ParamEQ)
// Stored words 9 to 22 through the setter.
VEK_DECLARE_MODULE_LOADER(ParamEQ)

enum ParamEq10Field
{
    kParamEq10Field_LOW_SHELF_GAIN = 6,
    kParamEq10Field_FIRST_PEAK_GAIN = 7, // to 14
    kParamEq10Field_HIGH_SHELF_GAIN = 15,
    kParamEq10Field_STORED3 = 16,
    kParamEq10Field_STORED4 = 17
};

constexpr int kParamEq10BandCount = 10;
extern const float kParamEq10Frequencies[kParamEq10BandCount]; // rising, Hz

struct ParamEq10State
{
    BiquadBand mBands[kParamEq10BandCount];
    float mBandwidths[kParamEq10BandCount];
    int32_t mFirstBlock;
};

// The bandwidth value of a band at inHz: 1 / (2 sinh((ln 2 / 2) w0 / sin w0)).
float ParamEq10_BandwidthValue(float inHz, float inSampleRate);
// The dB the bands apply for a raw gain: 40 log10(2 x), -120 for 0.
float ParamEq10_GainDbFromRaw(int32_t inRaw);

ParamEq10State* GetParamEq10State(ModuleInstance* inInstance);
int32_t ParamEq10_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                       KernelGlobals* inGlobals);
// Returns without output when an output pin is unbound.
void ParamEq10_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                            int32_t inExtra);
VEK_DECLARE_MODULE_SETTER(ParamEq10)
// Stored words 3 to 14 through the setter.
VEK_DECLARE_MODULE_LOADER(ParamEq10)

bool RegisterParamEqKernels();

} // namespace CORVANE_ZELKO_NUVO
