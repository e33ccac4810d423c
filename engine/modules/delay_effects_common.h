#pragma once

// What the delay-line effects share beyond every effect's helpers
// (effect_support.h): the delay memory of the kernel and the tempo.
//
// Thread contract: as delay_effects.h.

#include "engine/modules/dsp/curve_table.h"
#include "engine/modules/effect_support.h"
#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/parameter_table.h"
#include "engine/modules/setter_result.h"
#include "engine/program/module_glue.h"
#include "core/delay_memory.h"
#include "core/kernel_globals.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{
namespace delayfx
{

constexpr int kFrames = kEffectFrames;
constexpr float kPi = 3.14159265358979323846f;

inline void WriteSilence(float* outLeft, float* outRight)
{
    std::memset(outLeft, 0, kFrames * sizeof(float));
    std::memset(outRight, 0, kFrames * sizeof(float));
}

// raw / 16256 without a limit: the delay setters scale and clamp it
// themselves.
inline float ToFraction(int32_t inRaw)
{
    return static_cast<float>(inRaw) * kRawToFraction;
}

// The delay memory is sized for 192 kHz at most, so a rate outside
// 8-192 kHz falls back to 44.1 kHz here rather than reading past a line.
inline float SampleRateOf(const KernelGlobals* inGlobals)
{
    const float rate = inGlobals != nullptr ? inGlobals->mRate.mSampleRate : 44100.0f;
    return rate >= 8000.0f && rate <= 192000.0f ? rate : 44100.0f;
}

inline float TempoOf(const KernelGlobals* inGlobals)
{
    const float tempo = inGlobals != nullptr ? inGlobals->mTempo : kKernelDefaultTempo;
    return tempo >= 1.0f && tempo <= 1000.0f ? tempo : kKernelDefaultTempo;
}

inline DelaySlotTable* SlotTableOf(const KernelGlobals* inGlobals)
{
    return inGlobals != nullptr ? inGlobals->mDelaySlotTable : nullptr;
}

inline DelayBlockPool* BlockPoolOf(const KernelGlobals* inGlobals)
{
    return inGlobals != nullptr ? inGlobals->mDelayBlockPool : nullptr;
}

// The delay group of an effect: the owner byte of its record (program + 1,
// 0 for the kernel's slots).
inline int32_t DelayGroupOf(const void* inRecord)
{
    return static_cast<const RuntimeRecordHeader*>(inRecord)->mOwner;
}

inline bool KeepsState(const ModuleInstance* inInstance)
{
    return (inInstance->mFlags & kModuleKeepStateFlag) != 0;
}

inline float Field(const void* inRecord, int32_t inField)
{
    return GetRecordFloat(inRecord, inField);
}

inline int32_t IntField(const void* inRecord, int32_t inField)
{
    return GetRecordInt(inRecord, inField);
}

} // namespace delayfx

// Per type: holds its memory / still clearing it.
bool Chorus_HasMemory(ModuleInstance* inInstance);
bool Delay_HasMemory(ModuleInstance* inInstance);
bool Reverb_HasMemory(ModuleInstance* inInstance);
bool Reverb_IsClearing(ModuleInstance* inInstance);
bool Reverb2_HasMemory(ModuleInstance* inInstance);
bool Reverb2_IsClearing(ModuleInstance* inInstance);
bool PlateReverb_HasMemory(ModuleInstance* inInstance);
bool PlateReverb_IsClearing(ModuleInstance* inInstance);
bool HaldenModularChorus_HasMemory(ModuleInstance* inInstance);
bool HaldenModularChorus_IsClearing(ModuleInstance* inInstance);

} // namespace CORVANE_ZELKO_NUVO
