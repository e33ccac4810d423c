#pragma once

// Compressor (type 63): a stereo-linked feed-forward compressor with a hard
// knee. One peak envelope follows |L| + |R| and the same gain is applied to
// both channels ("Input Gain", "Threshold", "Ratio", "Makeup Gain",
// "Attack", "Release"). The output replaces the input.
//
// Every smoother (ratio, threshold, input and makeup gains) starts at its
// target on the first block after a bind, so a freshly bound compressor
// plays at its settings from the first frame.
//
// Thread contract: bind and block process on the audio thread (no
// allocation, locks or logging); the setter on any thread (only the record
// it is given); the loader on the message thread.

#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

constexpr int32_t kCompressorPanicCode = 63;

enum CompressorField
{
    kCompressorField_THRESHOLD = 6,  // dB, -50..0
    kCompressorField_ATTACK = 7,     // seconds
    kCompressorField_RELEASE = 8,    // seconds
    kCompressorField_RATIO = 9,      // 1..20
    kCompressorField_INPUT_GAIN = 10, // linear
    kCompressorField_MAKEUP_GAIN = 11 // linear
};

constexpr float kCompressorSilentLevelDb = -140.0f;

struct CompressorState
{
    float mEnvelope;
    float mLevelDb;     // of the last frame
    float mInputGain;   // smoothed
    float mMakeupGain;  // smoothed
    float mRatio;       // smoothed
    float mThreshold;   // smoothed, dB
    int32_t mPrimed;    // 0 until the first block after a bind
};

CompressorState* GetCompressorState(ModuleInstance* inInstance);
int32_t Compressor_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                        KernelGlobals* inGlobals);
// KernelPanic(63, 14) when an output pin is unbound.
void Compressor_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                             int32_t inExtra);
VEK_DECLARE_MODULE_SETTER(Compressor)
// Stored words 8 to 13 through the setter.
VEK_DECLARE_MODULE_LOADER(Compressor)

// The static curve: output level in dB for a settled envelope level.
float Compressor_GainDb(float inLevelDb, float inThresholdDb, float inRatio);

bool RegisterCompressorKernels();

} // namespace CORVANE_ZELKO_NUVO
