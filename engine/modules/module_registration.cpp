#include "engine/modules/module_registration.h"
#include "engine/modules/amplifier.h"
#include "engine/modules/spring_mass.h"
#include "engine/modules/plucked_string.h"
#include "engine/modules/filter.h"
#include "engine/modules/beat_repeater.h"
#include "engine/modules/delay_effects.h"
#include "engine/modules/multi_mode_filter.h"
#include "engine/modules/dual_stereo_filter.h"
#include "engine/modules/stereo_filter.h"
#include "engine/modules/frequency_shifter.h"
#include "engine/modules/lfo.h"
#include "engine/modules/envelope.h"
#include "engine/modules/keyboard.h"
#include "engine/modules/oscillator.h"
#include "engine/modules/strip_mixer.h"
#include "engine/modules/bit_crusher.h"
#include "engine/modules/compressor.h"
#include "engine/modules/distortion.h"
#include "engine/modules/dual_phaser.h"
#include "engine/modules/param_eq.h"
#include "engine/modules/mda_effects.h"
#include "engine/modules/vocal_filter.h"
#include "engine/modules/sample_modules.h"
#include "core/module_dispatch.h"
#include "core/pin_buffer.h"
#include "engine/modules/dsp/dsp_common.h"
#include "engine/program/module_glue.h"
#include "engine/program/voice.h"
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

namespace {
// The shifter's last block stepped its oscillator by nothing from a nonzero
// sine, and its step would come from the same record words, modulation and
// rate again: another block on zeros leaves its state as it is. Its step
// follows from those alone (BlockStep keeps them as its key).
bool IsShifterStill(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                    const int32_t* inPinCounts)
{
    if (ioInstance == nullptr || GetModuleInstanceType(ioInstance) != kModuleTypeId_BOD_SHIFT
        || ioInstance->mRecord == nullptr || ioInstance->mGlobals == nullptr || inConnections == nullptr
        || inSources == nullptr || inPinCounts == nullptr)
        return false;
    const BodShiftState* const state = GetBodShiftState(ioInstance);
    const void* const record = ioInstance->mRecord;
    if (state->mStepKnown == 0 || state->mStep != 0.0f || state->mSine == 0.0f
        || FloatBits(GetRecordFloat(record, kBodShiftField_MODE)) != state->mStepKey[0]
        || FloatBits(GetRecordFloat(record, kBodShiftField_SHIFT_HZ)) != state->mStepKey[1]
        || FloatBits(ioInstance->mGlobals->mRate.mSampleRate) != state->mStepKey[4])
        return false;
    int32_t counts[kBodShiftInputCount];
    BoundPinCounts(inPinCounts, kBodShiftInputCount, counts);
    const int32_t fmFirst = counts[kBodShiftInput_AUDIO];
    const int32_t amFirst = fmFirst + counts[kBodShiftInput_FM];
    const bool amConnected = counts[kBodShiftInput_AM] > 0;
    if ((counts[kBodShiftInput_FM] > 0 || amConnected ? 1 : 0) != state->mStepKey[5])
        return false;
    const float depth = amConnected ? static_cast<float>(inConnections[amFirst].GetAmount()) * kRawToFraction : 1.0f;
    if (FloatBits(depth) != state->mStepKey[3])
        return false;
    float fm = 0.0f;
    bool anyFm = false;
    for (int32_t n = 0; n < counts[kBodShiftInput_FM]; ++n)
        anyFm = anyFm || inConnections[fmFirst + n].GetAmount() != 0;
    if (anyFm)
    {
        PinFrame frame;
        GatherModuleInputs(ioInstance, inConnections + fmFirst, inSources + fmFirst, &counts[kBodShiftInput_FM], 1,
                           &frame);
        fm = FiniteOrZero(frame.mValues[0]);
    }
    return FloatBits(fm) == state->mStepKey[2];
}

// Each module adds its own registration function here.
void RegisterAll()
{
    RegisterKeyboardKernels();
    RegisterOscillatorKernels();
    RegisterEnvelopeKernels();
    RegisterVcaKernels();
    RegisterMiniMixerKernels();
    RegisterRingModKernels();
    RegisterCVModulatorKernels();
    RegisterLfoKernels();
    RegisterBodShiftKernels();
    RegisterStereoFilterKernels();
    RegisterDualStereoFilterKernels();
    RegisterMultiModeFilterKernels();
    RegisterBeatRepeaterKernels();
    RegisterFilterKernels();
    RegisterKarplusStrongKernels();
    RegisterSpringMassKernels();
    RegisterMixer20Module();
    RegisterDelayEffectKernels();
    RegisterBypassAndBitCrusherKernels();
    RegisterDistortionKernels();
    RegisterParamEqKernels();
    RegisterAnalogDualPhaserKernels();
    RegisterCompressorKernels();
    RegisterMdaEffectKernels();
    RegisterVocalFilterKernels();
    RegisterSampleModuleKernels();

    VoiceModuleHooks hooks;
    hooks.mKeyboardNoteOn = &Keyboard_NoteOnVelocity;
    hooks.mKeyboardSetGates = &KeyTrigg_SetRangeGates;
    hooks.mIsEnvelopeActive = &Envelope_IsActive;
    hooks.mSetAmplifierMixBuffers = &Vca_SetMixBuffers;
    hooks.mHasPlayerEnded = &SamplePlayer_HasEnded;
    hooks.mIsShifterAtRest = &BodShift_IsAtRest;
    hooks.mIsAmplifierAtRest = &Vca_IsAtRest;
    hooks.mFollowSilentAmplifier = &Vca_ProcessHeldSilence;
    hooks.mIsShifterStill = &IsShifterStill;
    RegisterVoiceModuleHooks (hooks);
}
} // namespace

void RegisterSoundModules()
{
    InstallModuleTypeTable();
    static std::once_flag once;
    std::call_once (once, RegisterAll);
}

} // namespace CORVANE_ZELKO_NUVO
