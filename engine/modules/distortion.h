#pragma once

// Distortion (type 32, "Drive", "Out Gain" and a mode): a stereo waveshaper
// with four characters: a soft saturator with a pre-emphasis low-pass (mode
// 0), a clipper (mode 1), a twice-oversampled rectifier between two fixed
// biquads (mode 2) and a rectifier with a fixed 19 kHz low-pass (modes 3 to
// 5). Wet only.
//
// Thread contract: bind and processes on the audio thread, no allocation,
// locks or logging; the setter on any thread (only the record it is given);
// the loader on the message thread. The curves are pure.

#include "engine/modules/dsp/biquad_band.h"
#include "engine/modules/setter_result.h"
#include "engine/modules/dsp/oversampling.h"
#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

constexpr int32_t kDistortionPanicCode = 49;

enum DistortionField
{
    kDistortionField_INDEX9 = 6,      // curve value, stored only
    kDistortionField_DRIVE = 7,       // 0..1
    kDistortionField_MODE = 9,        // 0..5 (int)
    kDistortionField_INDEX12 = 10,    // stored only
    kDistortionField_INDEX13 = 11,    // stored only
    kDistortionField_INDEX14 = 12,    // stored only (int)
    kDistortionField_INDEX15 = 13,    // stored only (int)
    kDistortionField_INDEX7 = 14,     // stored only
    kDistortionField_INDEX16 = 15,    // curve value, stored only
    kDistortionField_MODE_VALUE = 16, // stored only
    kDistortionField_OUT_GAIN = 17    // linear
};

constexpr int32_t kDistortionModeCount = 6;

// The coefficient sets of mode 2, which runs at twice the kernel's rate: a
// resonant high-pass near 30 Hz, then a low-pass at 17 kHz.
struct DistortionCoefficientSets
{
    BiquadCoefficients mHighPass;
    BiquadCoefficients mLowPass;
};

// The sets for a kernel rate index (0..4; others read as 0).
DistortionCoefficientSets Distortion_GetCoefficientSets(int32_t inRateIndex);

struct DistortionState
{
    float mLowPass[2];
    float mPreviousLowPass[2];
    float mDriveFactor; // g
    float mBias;
    float mOutGain;     // o
    BiquadCoefficients mSet[2];
    BiquadHistory mHistory[2][2]; // [set][channel]
    OversampleStereoState mUp;
    OversampleStereoState mDown;
    float mPreviousRectified[2];
    float mPreviousFiltered[2];
};

DistortionState* GetDistortionState(ModuleInstance* inInstance);

int32_t Distortion_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                        KernelGlobals* inGlobals);
// Both output pins must be bound (else KernelPanic(49, 14)).
void Distortion_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                             int32_t inExtra);
// Graph form: clears the outputs without connection counts or without a
// connection on either audio pin; otherwise the
// pins' first sources (amounts not applied) through the block process.
int32_t Distortion_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                           const int32_t* inPinCounts);

// Index 7 to 17 as the control table gives them; the mode (index 11) is
// limited to 0..5 and also sets the mode value of that mode.
VEK_DECLARE_MODULE_SETTER(Distortion)
// Stored words 7 to 17 through the setter, then the mode value of the mode.
VEK_DECLARE_MODULE_LOADER(Distortion)

float Distortion_MapIndex9(float inX);
float Distortion_MapIndex13(float inX);
float Distortion_MapIndex16(float inX);
// Mode 0 gives 0.3, mode 1 0.000001, modes 2 to 5 1.0; others keep inValue.
float Distortion_ModeValue(int32_t inMode, float inValue);
// Output gain from x: 10^((60 x - 36) / 20).
float Distortion_OutGainFromFraction(float inX);

bool RegisterDistortionKernels();

} // namespace CORVANE_ZELKO_NUVO
