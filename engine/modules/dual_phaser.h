#pragma once

// AnalogDualPhaser (type 40, "Dual Phaser"): two five-stage one-pole
// allpass chains, each swept by its own LFO (sine or filtered noise, free
// or tempo-synchronised) around 520 Hz, with a saturated feedback that fades
// in after a bind. Chain 1 treats the left input and chain 2 the right; in
// "Dual Mode" both inputs are summed into chain 1 and chain 2 follows it in
// series (ten stages, mono). Wet only.
//
// Thread contract: bind and processes on the audio thread (no allocation,
// locks or logging); the setter on any thread (only the record it is
// given); the loader on the message thread.

#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

constexpr int32_t kDualPhaserPanicCode = 31;
constexpr int32_t kDualPhaserPanicSubNoIo = 15;

enum AnalogDualPhaserField
{
    kDualPhaserField_FEEDBACK1 = 7,
    kDualPhaserField_DEPTH1 = 9,
    kDualPhaserField_SHAPE1 = 10, // int: 0 sine, else noise
    kDualPhaserField_RATE1 = 11,  // Hz
    kDualPhaserField_SYNC1 = 12,  // sync code (int)
    kDualPhaserField_FEEDBACK2 = 13,
    kDualPhaserField_DEPTH2 = 15,
    kDualPhaserField_SHAPE2 = 16,
    kDualPhaserField_RATE2 = 17,
    kDualPhaserField_SYNC2 = 18,
    kDualPhaserField_SYNC = 21,   // int, 0 free
    kDualPhaserField_DUAL = 22,   // int, 0 off
    kDualPhaserField_STORED25 = 23,
    kDualPhaserField_STORED26 = 24,
    kDualPhaserField_OUTPUT_SHAPING = 25, // t
    kDualPhaserField_LFO2_OFFSET = 26,    // s
    kDualPhaserField_STORED28 = 27        // int
};

constexpr int kDualPhaserStages = 5;
constexpr float kDualPhaserCentreHz = 520.0f;

struct DualPhaserNoise
{
    uint32_t mSeed;
    float mX1, mX2, mY1, mY2;
};

struct AnalogDualPhaserState
{
    float mFeedback[2];
    float mPhase[2];
    float mStages[2][kDualPhaserStages];
    DualPhaserNoise mNoise[2];
    float mFade;
};

// The free rate curve (Hz, 11 points over 0..1) and the sync division code.
float AnalogDualPhaser_MapRate(float inX);
int32_t AnalogDualPhaser_SyncCode(float inX);

AnalogDualPhaserState* GetAnalogDualPhaserState(ModuleInstance* inInstance);
int32_t AnalogDualPhaser_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                              KernelGlobals* inGlobals);
// Inputs and outputs must exist (else KernelPanic(31, 15)).
void AnalogDualPhaser_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                                   int32_t inExtra);
// Graph form: clears the outputs without connection counts or without a
// connection on either audio pin; otherwise the
// pins' first sources, with the connection amounts as input gains.
int32_t AnalogDualPhaser_Process(ModuleInstance* ioInstance, const Connection* inConnections,
                                 PinBuffer* const* inSources, const int32_t* inPinCounts);

VEK_DECLARE_MODULE_SETTER(AnalogDualPhaser)
// Stored words 7 to 28 through the setter (a shape word selects noise when
// it is not 0, as the control does).
VEK_DECLARE_MODULE_LOADER(AnalogDualPhaser)

bool RegisterAnalogDualPhaserKernels();

} // namespace CORVANE_ZELKO_NUVO
