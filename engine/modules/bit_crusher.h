#pragma once

// The two small insert effects: Bypass (type 22), the empty effect, whose
// block process passes its input scaled by the input gains and whose graph
// form copies its connected sources; and BitCrusher (type 23), a
// sample-and-glide rate reducer followed by a word-length quantiser mixed
// with a saturated copy ("Bit Depth", "Downsample").
//
// Thread contract: binds and processes run on the audio thread and never
// allocate, lock or log; the setter may run on any thread (it touches only
// the record it is given); the loader runs on the message thread.

#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

constexpr int32_t kBypassPanicCode = 48;

// Both output pins must be bound (else KernelPanic(48, 14)); left out =
// left in x gain 0, right out = right in x gain 1 (gains 1 when null).
void Bypass_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                         int32_t inExtra);

// Graph form: nothing without connection counts; the left output copies the
// left pin's first source, the right output the right pin's first source;
// an output without a connection keeps its content.
int32_t Bypass_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                       const int32_t* inPinCounts);

// Runtime record words.
enum BitCrusherField
{
    kBitCrusherField_BITS = 6,       // 1..16 (int)
    kBitCrusherField_HOLD_STEP = 7,  // 0..16256 (int)
    kBitCrusherField_DRY_WET = 8,    // stored only, 0..1
    kBitCrusherField_STEREO = 9,     // stored only, raw int
    kBitCrusherField_OUT_GAIN = 11   // stored only, 0..1
};

constexpr int32_t kBitCrusherMinBits = 1;
constexpr int32_t kBitCrusherMaxBits = 16;

struct BitCrusherState
{
    float mCounter;
    float mTarget[2];    // the last taken sample of each channel
    float mCurrent[2];   // the gliding output
    float mIncrement[2];
    float mDryWetAtBind; // copy of the index-7 value
};

BitCrusherState* GetBitCrusherState(ModuleInstance* inInstance);

int32_t BitCrusher_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                        KernelGlobals* inGlobals);
// Both output pins must be bound (else KernelPanic(48, 14)).
void BitCrusher_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                             int32_t inExtra);

// Index 7 and 8 fractions, 9 bits = raw + 1 (limited to 1..16), 10 hold
// step = raw (limited to 0..16256), 11 stored raw value.
VEK_DECLARE_MODULE_SETTER(BitCrusher)
// Stored words 7 to 11 through the setter.
VEK_DECLARE_MODULE_LOADER(BitCrusher)

// The quantiser of one sample for a bit depth (1..16).
float BitCrusher_Quantise(float inSample, int32_t inBits);

bool RegisterBypassAndBitCrusherKernels();

} // namespace CORVANE_ZELKO_NUVO
