#pragma once

// Parameter setter and record loader of the Envelope (module type 6).
//
// Thread contract: the setter may run on any thread (it touches only the
// runtime record it is given); the loader runs on the message thread.

#include "core/module_type_registry.h"

namespace CORVANE_ZELKO_NUVO
{

// Runtime fields (32-bit words) of the Envelope's record.
enum EnvelopeField
{
    kEnvelopeField_MODE = 6,            // integer
    kEnvelopeField_ATTACK_TIME = 7,     // ms
    kEnvelopeField_DECAY_TIME = 8,      // ms
    kEnvelopeField_RELEASE_TIME = 9,    // ms
    kEnvelopeField_SUSTAIN_LEVEL = 10,
    kEnvelopeField_ATTACK_SLOPE = 11,
    kEnvelopeField_PRE_DECAY_LEVEL = 12,
    kEnvelopeField_PRE_DECAY_TIME = 13,
    kEnvelopeField_INVERT = 14,         // integer
    kEnvelopeField_RELEASE_SLOPE = 15,
    kEnvelopeField_DELAY_TIME = 16,     // ms
    kEnvelopeField_NO_SUSTAIN = 17,     // integer
    kEnvelopeField_DECAY_SLOPE = 18
};

constexpr int kEnvelopeModeCount = 8;

// Attack, decay and release scale (ms) of a mode; a mode outside 0..7 uses
// the scale of the nearest mode.
float GetEnvelopeAttackScale(int32_t inMode);
float GetEnvelopeDecayScale(int32_t inMode);
float GetEnvelopeReleaseScale(int32_t inMode);

void Envelope_SetParameter(int32_t inRawValue, int32_t inParamIndex,
                           float* outDisplayValue, ParameterUnitCode* outUnitCode,
                           int32_t* outFieldIds, int32_t* outFieldValues,
                           void* ioRuntimeRecord, KernelGlobals* inGlobals);

// Reads only the stored words below inSizeWords; fields without a stored
// word keep their value.
void Envelope_LoadRecord(const void* inRecordAddress, int32_t inSizeWords,
                         void* ioRuntimeRecord, KernelGlobals* inGlobals);

} // namespace CORVANE_ZELKO_NUVO
