#pragma once

// Four small voice modules that shape and combine signals inside a program:
// - Vca (type 7, blocks 20-21): the voice's output amplifier. One audio input
//   through a DC blocker, times envelope, amplitude modulation, level and
//   output gain, panned and added into the voice's stereo mix buffers.
// - MiniMixer (type 9, blocks 24-27): five audio inputs with ramped gains.
// - RingMod (type 13, blocks 28-29): ring modulation by an internal sine or
//   by a second input, at twice the sample rate (RingModCore).
// - CVModulator (type 73, blocks 38-39): scales, offsets and amplitude-
//   modulates a control value. It binds with Bypass_Bind, the common bind
//   that also serves Bypass, FakeSource and FakeDestination.
//
// Gains that move once per block are ramped across the block's frames (and
// the Vca follows its envelope per 8-frame group), so no module here steps
// at the block rate.
//
// Thread contract: binds, processes and the Vca's voice calls run on the
// audio thread (or any thread owning the instance) and never allocate, lock
// or log. Setters may run on any thread and touch only the runtime record
// they are given; loaders run on the message thread.

#include "engine/modules/dsp/ring_mod_core.h"
#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

struct Connection;
struct PinBuffer;

// ---------------------------------------------------------------------------
// Vca

enum VcaField
{
    kVcaField_OUT_GAIN = 6,    // linear, -48..+48 dB
    kVcaField_LEVEL = 7,       // 0..1
    kVcaField_PAN = 8,         // -0.5 left .. +0.5 right
    kVcaField_DECAY_COEFFICIENT = 9,  // loader only, not used by the process
    kVcaField_DECAY_COMPLEMENT = 10,  // loader only
    kVcaField_FILTER_NORM = 11,       // loader only
    kVcaField_FILTER_B = 12,          // loader only
    kVcaField_ENABLED = 13     // integer: the process does nothing while 0
};

enum VcaInput
{
    kVcaInput_AUDIO = 0,
    kVcaInput_ENV = 1,
    kVcaInput_AM = 2,
    kVcaInput_PAN = 3
};

constexpr int kVcaInputCount = 4;
constexpr int kVcaParam_ENABLE = 224;

// The Vca's mode byte (bits 0-7 of the packed word).
enum VcaMode
{
    kVcaMode_NONE = 0,
    kVcaMode_GATE_ON = 1,
    kVcaMode_FAST_RELEASE = 2 // fade to silence over the next block, once
};

constexpr float kVcaMaxOutGain = 251.18864f; // +48 dB

// The Vca's state after its two (unused) output pins.
struct VcaState
{
    PinBuffer* mPins[2];
    float* mMixLeft;   // the voice's mix pair, set by the voice before each process
    float* mMixRight;
    float mDcState;
    float mDcCoefficient; // 4^(-64 / sample rate)
    float mDcComplement;  // 1 - coefficient
    float mGain;          // per-sample gain g
    float mLastTarget;    // the gain target at the end of the last block
    float mLevel;         // smoothed level L1
    float mOutGain;       // smoothed output gain L2
    float mLastLeft;
    float mLastRight;
    int32_t mFirstBlock;
};

VcaState* GetVcaState(ModuleInstance* inInstance);

// The voice's left and right mix buffers (32 frames each) the next process
// adds into; null pointers make the process add nothing.
void Vca_SetMixBuffers(ModuleInstance* ioInstance, float* inLeft, float* inRight);
// The voice's gate mode (1 gate on, 2 gate off, 0 other): a gate-on marks the
// amplifier gated; a gate-off leaves it alone, since the envelopes' release
// shapes the tail (a fade there would chop every block of the release).
void Vca_SetGateMode(ModuleInstance* ioInstance, int32_t inGateMode);
// A fast release (a legato note is waiting): the next block fades to
// silence; the mode byte then returns to kVcaMode_NONE.
void Vca_BeginFastRelease(ModuleInstance* ioInstance);
int32_t Vca_GetMode(const ModuleInstance* inInstance);
// The DC follower has settled to zero: a silent input then adds nothing to
// the mix, whatever the gains do.
bool Vca_IsAtRest(const ModuleInstance* inInstance);

// The kernel's amplifiers hand their last gain glide on to the next one: an
// amplifier whose glide starts and runs as that one's (the second of a
// stereo voice) takes its gains. This forgets it (a bench that times the
// glide itself).
void Vca_ForgetSharedGlide(KernelGlobals* ioGlobals);

int32_t Vca_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                 KernelGlobals* inGlobals);
int32_t Vca_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                    const int32_t* inPinCounts);
// The block of an amplifier whose audio input holds zeros for good (its
// voice has fallen silent): its gains move on as Vca_Process moves them, so
// that the voice can be heard again as if it had never fallen silent; it
// adds nothing to the mix.
int32_t Vca_ProcessHeldSilence(ModuleInstance* ioInstance, const Connection* inConnections,
                               PinBuffer* const* inSources, const int32_t* inPinCounts);
VEK_DECLARE_MODULE_PARAMETERS(Vca)

void RegisterVcaKernels();

// ---------------------------------------------------------------------------
// MiniMixer

enum MiniMixerField
{
    kMiniMixerField_SYNTH_TYPE = 6, // integer, stored only
    kMiniMixerField_FIRST_GAIN = 7  // 7-11: gains of inputs 1-5, 0..1
};

constexpr int kMiniMixerAudioInputs = 5;
constexpr int kMiniMixerInput_AM = 5;
constexpr int kMiniMixerInputCount = 6;

constexpr int32_t kKernelPanicCode_MINI_MIXER_NO_OUTPUT = 50;
constexpr int32_t kKernelPanicSub_MINI_MIXER_NO_OUTPUT = 14;

struct MiniMixerState
{
    PinBuffer* mPins[1];
    float mLastGains[kMiniMixerAudioInputs];
    int32_t mFirstBlock;
};

MiniMixerState* GetMiniMixerState(ModuleInstance* inInstance);

// A dB-like reading of a linear 0..1 gain: 0 reads -100, 0.05 -80, 0.5 -12
// and 1 +12.
float MiniMixer_GainDisplay(float inX);

int32_t MiniMixer_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                       KernelGlobals* inGlobals);
int32_t MiniMixer_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                          const int32_t* inPinCounts);
// The gain and mix stage: mixes the five 32-frame inputs into outOutput with
// the gains running from the last ones to inNewGains.
void MiniMixer_ProcessPart(MiniMixerState* ioState, float* outOutput, const float* const* inInputs,
                           const float* inNewGains);
VEK_DECLARE_MODULE_PARAMETERS(MiniMixer)

void RegisterMiniMixerKernels();

// ---------------------------------------------------------------------------
// RingMod

enum RingModField
{
    kRingModField_DEPTH = 7,    // 0..1
    kRingModField_CARRIER = 8   // Hz
};

enum RingModInput
{
    kRingModInput_TRIG = 0,
    kRingModInput_AUDIO = 1,
    kRingModInput_MULT = 2,
    kRingModInput_HFO_FREQ = 3,
    kRingModInput_HFO_AMOUNT = 4,
    kRingModInput_DC_OFFSET = 5
};

constexpr int kRingModInputCount = 6;
constexpr int32_t kKernelPanicCode_RING_MOD = 28;
constexpr int32_t kKernelPanicSub_RING_MOD_NO_OUTPUT = 15;
constexpr int32_t kKernelPanicSub_RING_MOD_NO_OUTPUT_IDLE = 14;

struct RingModState
{
    PinBuffer* mPins[1];
    RingModCoreParams mParams; // the core reads these; refreshed from the record each block
    RingModCore mCore;
};

RingModState* GetRingModState(ModuleInstance* inInstance);

// Carrier frequency of the "rate" parameter: 11 points from 0.02 Hz to
// 6000 Hz over x = 0..1 (x clamped), linear between them.
float RingMod_MapFrequency(float inX);

int32_t RingMod_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                     KernelGlobals* inGlobals);
int32_t RingMod_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                        const int32_t* inPinCounts);
VEK_DECLARE_MODULE_PARAMETERS(RingMod)

void RegisterRingModKernels();

// ---------------------------------------------------------------------------
// CVModulator and the common bind

enum CVModulatorField
{
    kCVModulatorField_GAIN = 6,     // 0..1
    kCVModulatorField_OFFSET = 7,   // 0..1 (0.5 none)
    kCVModulatorField_AM_DEPTH = 8  // 0..1
};

constexpr int kCVModulatorInput_CV = 0;
constexpr int kCVModulatorInput_AM = 1;
constexpr int kCVModulatorInputCount = 2;

// BindModuleCommon alone (Bypass, FakeSource, FakeDestination, CVModulator).
int32_t Bypass_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                    KernelGlobals* inGlobals);
int32_t CVModulator_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                            const int32_t* inPinCounts);
VEK_DECLARE_MODULE_PARAMETERS(CVModulator)

// Registers the CVModulator's process and the common bind (under the Bypass
// id, through which the CVModulator and the fake source and destination bind).
void RegisterCVModulatorKernels();

} // namespace CORVANE_ZELKO_NUVO
