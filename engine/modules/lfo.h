#pragma once

// The Lfo (module type 8, two per voice at blocks 22-23): the voice's
// low-frequency oscillator. One control value per 32-frame block from
// LfoCore (ramp, square, sine, variable triangle, random steps), free or
// synced to the kernel tempo, with a start delay and a fade-in, restarted by
// a rising edge on "TRIG". Without a "TRIG" connection it free-runs from its
// bind.
//
// Output "OUTPUT" holds the block's value in all four groups beside the pin
// level 0.5 (the "AM" value times 0.5 when "AM" is connected), so a reader
// adding the level sees wave + 0.5, scaled by "AM".
//
// When the record's messaging switch is on, the Lfo reports its value to the
// GUI every (interval + 1) blocks through the kernel's message staging: a
// record of 14 bytes (word 0 = 14, counting itself), header word 0x800602B6
// (a long message of kind 54, arguments 2, 6, 0x80), word 2 the module's
// address word ((instance << 24) | (type << 16) | (level << 8) | owner), and
// the value times 16256, truncated, in the low 16 bits of word 3.
//
// Thread contract: bind and process run on the audio thread (or any thread
// owning the instance) and never allocate, lock or log. The setter may run on
// any thread and touches only the runtime record it is given; the loader
// runs on the message thread. The curves are pure functions.

#include "engine/modules/dsp/lfo_core.h"
#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

struct Connection;
struct PinBuffer;

// Runtime fields (32-bit words) of the Lfo's record; 6-14 are the block the
// core reads (LfoCoreField).
enum LfoField
{
    kLfoField_RANGE_MODE = kLfoCoreField_RANGE_MODE, // integer, 2 = fast range
    kLfoField_RATE = kLfoCoreField_RATE,             // Hz
    kLfoField_SYNC_FACTOR = kLfoCoreField_SYNC_FACTOR, // cycles per beat
    kLfoField_WAVE = kLfoCoreField_WAVE,             // integer, LfoWave
    kLfoField_WIDTH = kLfoCoreField_PULSE_WIDTH,     // 0.01..0.5
    kLfoField_SYNC = kLfoCoreField_SYNC,             // raw switch as a float
    kLfoField_RATE_RANGE = 12,                       // x, stored only
    kLfoField_DELAY_MS = kLfoCoreField_DELAY_MS,
    kLfoField_FADE_IN_MS = kLfoCoreField_FADE_IN_MS,
    kLfoField_SAMPLES_PER_CYCLE = 16,                // integer
    kLfoField_MESSAGING = 17 // low half: messaging switch; high half: interval in blocks
};

enum LfoInput
{
    kLfoInput_TRIG = 0,
    kLfoInput_AM = 1,
    kLfoInput_FM = 2,
    kLfoInput_PWM = 3
};

constexpr int kLfoInputCount = 4;

// Parameter indices the setter handles.
enum LfoParam
{
    kLfoParam_SYNTH_TYPE = 3,
    kLfoParam_RATE = 8,
    kLfoParam_SHAPE = 9,
    kLfoParam_WIDTH = 10,
    kLfoParam_SYNC = 11,
    kLfoParam_RATE_RANGE = 12,
    kLfoParam_DELAY = 13,
    kLfoParam_FADE_IN = 14
};

constexpr float kLfoFastRangeFactor = 1.824f;
constexpr int32_t kLfoReportBytes = 14;
constexpr uint32_t kLfoReportHeader = 0x800602B6u;
// The report counter lives in bits 8-31 of the instance's flags word.
constexpr uint32_t kLfoReportCounterMask = 0xFFFFFFu;

// The Lfo's state after its (single) output pin.
struct LfoState
{
    PinBuffer* mPins[1];
    LfoCore mCore;
    uint8_t mGateOn;
    uint8_t mReserved[3];
};

// Null for a null instance or one of another type.
LfoState* GetLfoState(ModuleInstance* inInstance);

// Common bind; unless the instance keeps its state, gate off and a fresh
// core (seeded from the performance counter).
int32_t Lfo_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                 KernelGlobals* inGlobals);
// One value for the block into "OUTPUT"; the optional report. Returns 0.
int32_t Lfo_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                    const int32_t* inPinCounts);

VEK_DECLARE_MODULE_SETTER(Lfo)
// Reads only the stored words below inSizeWords; a missing word reads as the
// default record's.
VEK_DECLARE_MODULE_LOADER(Lfo)

// Curves over x (clamped to 0..1; a NaN reads as 0).
float Lfo_MapRate(float inX, int32_t inRangeMode); // Hz; times 1.824 in the fast range
float Lfo_MapSyncFactor(float inX);                 // 1/32 .. 16 cycles per beat, in 19 steps
float Lfo_MapWidth(float inX);                      // 0.01 .. 0.5
float Lfo_MapDelay(float inX);                      // ms, 0 .. 11173
float Lfo_MapFadeIn(float inX);                     // ms, the same curve

void RegisterLfoKernels();

} // namespace CORVANE_ZELKO_NUVO
