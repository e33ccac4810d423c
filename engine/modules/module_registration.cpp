/*
 * Connects the sound modules to the engine once per process. RegisterSoundModules installs the
 * module type table and then runs RegisterAll through a once flag; RegisterAll calls one
 * registration function per module group and hands the voice code a set of function pointers.
 */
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
// Each module adds its own registration function here.
void RegisterAll()
{
    // A new module needs its call in this list; without one its type keeps the shared empty
    // function.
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

    // The voice code reaches the keyboard, envelope, amplifier, player and shifter through these
    // pointers, so all are set before the single call that registers them.
    VoiceModuleHooks hooks;
    hooks.mKeyboardNoteOn = &Keyboard_NoteOnVelocity;
    hooks.mKeyboardSetGates = &KeyTrigg_SetRangeGates;
    hooks.mIsEnvelopeActive = &Envelope_IsActive;
    hooks.mSetAmplifierMixBuffers = &Vca_SetMixBuffers;
    hooks.mHasPlayerEnded = &SamplePlayer_HasEnded;
    hooks.mIsShifterAtRest = &BodShift_IsAtRest;
    hooks.mIsAmplifierAtRest = &Vca_IsAtRest;
    hooks.mFollowSilentAmplifier = &Vca_ProcessHeldSilence;
    hooks.mIsShifterStill = &BodShift_IsStill;
    hooks.mShifterProcess = &BodShift_Process;
    hooks.mBeginShifterBlock = &BodShift_BeginBlock;
    hooks.mRunWaitingShifters = &BodShift_RunPending;
    hooks.mClearShifterPending = &BodShift_ClearPending;
    RegisterVoiceModuleHooks (hooks);
}
} // namespace

static_assert (kBodShiftPendingBytes <= kVoiceShifterPendingBytes, "a voice's storage holds a waiting shifter block");

void RegisterSoundModules()
{
    // This stands outside the once flag, so it runs on each call and has to bear repetition.
    InstallModuleTypeTable();
    static std::once_flag once;
    // A thread that arrives during the first registration waits here until it ends, so the tables
    // are filled when the call returns. RegisterAll must not call this function again, since
    // re-entering the same once flag can deadlock.
    std::call_once (once, RegisterAll);
}

} // namespace CORVANE_ZELKO_NUVO
