#pragma once

// What a voice module reads of the program that owns it and of the kernel
// around it: the program header (portamento, bend, detunes), the program's
// transpose and the kernel's tuning. Every value is checked and limited to
// its legal range before use, so a damaged record never steers a module out
// of bounds.
//
// Thread contract: audio thread (or any thread that owns the records); pure
// reads, nothing here writes, allocates or locks.

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "engine/program/program_records.h"
#include "core/global_kernel_records.h"
#include "core/kernel_globals.h"
#include "core/module_instance.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

// The pitch-bend value the kernel keeps in the program header's record
// (-0.5 .. +0.5: the full bend down and up).
constexpr int32_t kProgramHeaderBendValueWord = kProgramHeaderField_BEND_VALUE;
constexpr int32_t kProgramHeaderMaxBendRange = 15;
constexpr float kDefaultTuningFrequency = 440.0f;
constexpr float kMinTuningFrequency = 420.0f;
constexpr float kMaxTuningFrequency = 460.0f;
constexpr float kMaxProgramTranspose = 96.0f;

struct VoiceProgramContext
{
    bool mHasHeader = false;
    int32_t mPortamentoMode = 0; // 0 off, 1 exponential, 2 whole semitones
    float mPortamento = 0.0f;    // 0..1
    bool mBendEnabled = false;
    int32_t mBendRange = 0;      // semitones, 0..15
    float mBend = 0.0f;          // -1..1
    float mVoiceDetune = 0.0f;   // 0..1
    float mUnisonDetune = 0.0f;  // 0..1
    float mProgramTranspose = 0.0f;
    int32_t mKernelTranspose = 0;
    float mTuningFrequency = kDefaultTuningFrequency;
};

namespace voice_context_detail
{
// NaN gives 0 when 0 is in range, else the low end.
inline float Limit(float inValue, float inLow, float inHigh)
{
    if (inValue != inValue)
        return inLow <= 0.0f && 0.0f <= inHigh ? 0.0f : inLow;
    return inValue > inLow ? (inValue < inHigh ? inValue : inHigh) : inLow;
}
} // namespace voice_context_detail

// The program index (0..15) that owns a record, or -1 for a kernel record.
inline int32_t GetRecordOwnerProgram(const void* inRecord)
{
    if (inRecord == nullptr)
        return -1;
    const int32_t owner = static_cast<const RuntimeRecordHeader*>(inRecord)->mOwner;
    return owner >= 1 && owner <= kKernelProgramCount ? owner - 1 : -1;
}

// The runtime record of a block of the program that owns inInstance's
// record, through the program's cached record table (the first of its
// cached pointers); null when the program or the block has none.
inline const uint8_t* GetOwnerProgramRecord(const ModuleInstance* inInstance, int32_t inBlock)
{
    if (inInstance == nullptr || inInstance->mGlobals == nullptr || inBlock < 0 || inBlock >= kProgramBlockCount)
        return nullptr;
    const int32_t program = GetRecordOwnerProgram(inInstance->mRecord);
    if (program < 0)
        return nullptr;
    const auto* const table = static_cast<uint8_t* const*>(inInstance->mGlobals->mProgramPointers[program][0]);
    return table != nullptr ? table[inBlock] : nullptr;
}

// The kernel's tuning (420..460 Hz) and transpose (within
// kGlobalKernelMaxTranspose semitones) from its settings record; concert
// pitch and no transpose without one. Out-of-range words are clamped.
inline void ReadKernelTuning(const KernelGlobals* inGlobals, VoiceProgramContext* ioContext)
{
    using voice_context_detail::Limit;
    ioContext->mTuningFrequency = kDefaultTuningFrequency;
    const uint8_t* const settings = inGlobals != nullptr ? inGlobals->mKernelSettingsRecord : nullptr;
    if (settings == nullptr)
        return;
    // A cleared or damaged word (0, negative, not a number) is concert
    // pitch; any other value is kept within the tuning range.
    const float tune = GetRecordFloat(settings, kGlobalKernelSettingsField_TUNE);
    ioContext->mTuningFrequency = tune > 0.0f ? Limit(tune, kMinTuningFrequency, kMaxTuningFrequency)
                                               : kDefaultTuningFrequency;
    const int32_t transpose = GetRecordInt(settings, kGlobalKernelSettingsField_TRANSPOSE);
    ioContext->mKernelTranspose = transpose < -kGlobalKernelMaxTranspose
                                      ? -kGlobalKernelMaxTranspose
                                      : (transpose > kGlobalKernelMaxTranspose ? kGlobalKernelMaxTranspose : transpose);
}

// The portamento mode and amount alone, as ReadVoiceProgramContext gives
// them (0 and 0 without a header): all a keyboard whose key tracking nobody
// reads needs for its glide.
inline void ReadVoiceProgramPortamento(const ModuleInstance* inInstance, int32_t* outMode, float* outPortamento)
{
    using voice_context_detail::Limit;
    *outMode = 0;
    *outPortamento = 0.0f;
    const uint8_t* const header = GetOwnerProgramRecord(inInstance, kProgramHeaderBlock);
    if (header == nullptr)
        return;
    const uint32_t packed = static_cast<uint32_t>(GetRecordInt(header, kProgramHeaderField_PACKED));
    *outMode = static_cast<int32_t>(GetBitField(packed, kProgramHeaderPortamentoMode));
    *outPortamento = Limit(GetRecordFloat(header, kProgramHeaderField_PORTAMENTO), 0.0f, 1.0f);
}

inline VoiceProgramContext ReadVoiceProgramContext(const ModuleInstance* inInstance)
{
    using voice_context_detail::Limit;
    VoiceProgramContext context;
    if (inInstance == nullptr)
        return context;
    ReadKernelTuning(inInstance->mGlobals, &context);
    const int32_t program = GetRecordOwnerProgram(inInstance->mRecord);
    if (program >= 0 && inInstance->mGlobals != nullptr)
        context.mProgramTranspose = Limit(inInstance->mGlobals->mProgramValues[program], -kMaxProgramTranspose,
                                          kMaxProgramTranspose);
    const uint8_t* const header = GetOwnerProgramRecord(inInstance, kProgramHeaderBlock);
    if (header == nullptr)
        return context;
    context.mHasHeader = true;
    const uint32_t packed = static_cast<uint32_t>(GetRecordInt(header, kProgramHeaderField_PACKED));
    context.mPortamentoMode = static_cast<int32_t>(GetBitField(packed, kProgramHeaderPortamentoMode));
    context.mBendEnabled = GetBitField(packed, kProgramHeaderBendEnabled) != 0;
    // The field has 5 bits; only 0..15 are ranges the editor offers.
    const int32_t range = static_cast<int32_t>(GetBitField(packed, kProgramHeaderBendRange));
    context.mBendRange = range < kProgramHeaderMaxBendRange ? range : kProgramHeaderMaxBendRange;
    context.mPortamento = Limit(GetRecordFloat(header, kProgramHeaderField_PORTAMENTO), 0.0f, 1.0f);
    context.mBend = Limit(GetRecordFloat(header, kProgramHeaderBendValueWord), -1.0f, 1.0f);
    context.mVoiceDetune = Limit(GetRecordFloat(header, kProgramHeaderField_VOICE_DETUNE), 0.0f, 1.0f);
    context.mUnisonDetune = Limit(GetRecordFloat(header, kProgramHeaderField_UNISON_DETUNE), 0.0f, 1.0f);
    return context;
}

} // namespace CORVANE_ZELKO_NUVO
