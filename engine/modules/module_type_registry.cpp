#include "core/module_type_registry.h"
#include "engine/program/program_records.h"
#include "core/global_kernel_records.h"

#include "engine/modules/amplifier.h"
#include "engine/modules/sample_modules.h"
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
#include "engine/program/envelope_record.h"

#include <initializer_list>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

// Pin and parameter name lists, in pin order and from parameter index 3 on.

const char* const kKeyTriggOutputPinNames[] = {
    "TRIG",
};

const char* const kKeyTriggParamNames[] = {
    "synth type", "process order", "trig state",
};

const char* const kKeyboardOutputPinNames[] = {
    "TRIG", "KF 1", "KF 2", "KF 3", "KF 4", "VELOCITY", "Trig 1", "Trig 2", "Trig 3", "Trig 4",
};

const char* const kKeyboardParamNames[] = {
    "synth type", "process order", "trig state", "mapping type", "slide time", "output1 min note",
    "output1 max note", "output1 pivot", "output1 slope hislope", "output1 enable bend",
    "output1 bend range", "output1 loslope", "output1 mode", "output2 min note", "output2 max note",
    "output2 pivot", "output2 slope hislope", "output2 enable bend", "output2 bend range",
    "output2 loslope", "output2 mode", "output3 min note", "output3 max note", "output3 pivot",
    "output3 slope hislope", "output3 enable bend", "output3 bend range", "output3 loslope",
    "output3 mode", "output4 min note", "output4 max note", "output4 pivot",
    "output4 slope hislope", "output4 enable bend", "output4 bend range", "output4 loslope",
    "output4 mode",
};

const char* const kOscillatorInputPinNames[] = {
    "FM", "AM", "PWM", "SYNC",
};

const char* const kOscillatorOutputPinNames[] = {
    "AUDIO", "SYNC",
};

const char* const kOscillatorParamNames[] = {
    "synth type", "process order", "tuning", "message_rate", "range", "width", "fine tune",
    "coarse tune", "synchro on", "wave out 1", "wave out 2", "wave out 3", "wave out 4", "on",
    "low freq", "level", "driver frequency", "internal pwm on", "internal pwm rate",
    "internal pwm amt",
};

const char* const kFilterInputPinNames[] = {
    "AUDIO", "FM", "RM", "AM",
};

const char* const kFilterOutputPinNames[] = {
    "AUDIO",
};

const char* const kFilterParamNames[] = {
    "synth type", "process order", "tuning", "message_rate", "frequency", "resonance", "fine tune",
    "notch freq", "type", "subtype", "gain", "pole", "bypass", "init lvl", "quality lv",
};

const char* const kDualStereoFilterInputPinNames[] = {
    "Audio L1", "Audio R1", "Audio L2", "Audio R2",
};

const char* const kDualStereoFilterOutputPinNames[] = {
    "Audio L1", "Audio R1", "Audio L2", "Audio R2",
};

const char* const kDualStereoFilterParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate",
    "DualStereoFilterParams1 frequency", "DualStereoFilterParams1 resonance",
    "DualStereoFilterParams1 type", "DualStereoFilterParams1 drive",
    "DualStereoFilterParams1 bypass", "DualStereoFilterParams1 init lvl",
    "DualStereoFilterParams1 quality lv", "DualStereoFilterParams2 frequency",
    "DualStereoFilterParams2 resonance", "DualStereoFilterParams2 type",
    "DualStereoFilterParams2 drive", "DualStereoFilterParams2 bypass",
    "DualStereoFilterParams2 init lvl", "DualStereoFilterParams2 quality lv",
};

const char* const kEnvelopeInputPinNames[] = {
    "TRIG", "ATT", "DEC", "REL", "SUS", "AM",
};

const char* const kEnvelopeOutputPinNames[] = {
    "OUTPUT", "END",
};

const char* const kEnvelopeParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "feedback info",
    "attack time", "decay time", "release time", "sustain level", "attack slope", "pre decay level",
    "pre decay time", "invert", "release slope", "delay time", "no sustain", "decay slope",
};

const char* const kVcaInputPinNames[] = {
    "AUDIO", "ENV", "AM", "PAN",
};

const char* const kVcaOutputPinNames[] = {
    "Audio L", "Audio R",
};

const char* const kVcaParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "pan", "level", "out_gain",
};

const char* const kLfoInputPinNames[] = {
    "TRIG", "AM", "FM", "PWM",
};

const char* const kLfoOutputPinNames[] = {
    "OUTPUT",
};

const char* const kLfoParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "feedback info", "rate",
    "shape", "width", "sync midi on", "rate range", "delay", "fade in", "free run", "wave out 1",
    "wave out 2", "wave out 3",
};

const char* const kMiniMixerInputPinNames[] = {
    "Audio 1", "Audio 2", "Audio 3", "Audio 4", "Audio 5", "AM",
};

const char* const kMiniMixerOutputPinNames[] = {
    "AUDIO",
};

const char* const kMiniMixerParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "gain ch1", "gain ch2",
    "gain ch3", "gain ch4", "gain ch5",
};

const char* const kReverb2InputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kReverb2OutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kReverb2ParamNames[] = {
    "synth type", "dry wet", "gain", "damping", "bandwidth", "decay", "predelay time",
    "predelay feed forward", "predelay feed back",
};

const char* const kRingModInputPinNames[] = {
    "TRIG", "AUDIO", "MULT", "HFO_FREQ", "HFO_AMOUNT", "DC_OFFSET",
};

const char* const kRingModOutputPinNames[] = {
    "AUDIO",
};

const char* const kRingModParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain",
    "hfo freq", "hfo amount", "dc offset", "depth", "rate", "freq env decay time", "env amount",
    "oversample on", "output gain",
};

const char* const kBodShiftInputPinNames[] = {
    "AUDIO", "FM", "AM",
};

const char* const kBodShiftOutputPinNames[] = {
    "Audio A", "Audio B", "MIX",
};

const char* const kBodShiftParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain",
    "range", "freq", "mixture",
};

const char* const kBypassInputPinNames[] = {
    "Audio L", "Audio R",
};

const char* const kBypassOutputPinNames[] = {
    "Audio L", "Audio R",
};

const char* const kBypassParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate",
};

const char* const kBitCrusherInputPinNames[] = {
    "Audio 1", "Audio 2", "BITDEPTH", "DOWNSAMPLE",
};

const char* const kBitCrusherOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kBitCrusherParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain",
    "bitdepth", "downsample", "stereo",
};

const char* const kChorusInputPinNames[] = {
    "Audio 1", "Audio 2", "DELAY", "RATE", "DEPTH", "FEEDBACK",
};

const char* const kChorusOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kChorusParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain",
    "rate", "depth", "shape", "spread", "delay", "feedback", "midi sync",
};

const char* const kDelayInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kDelayOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kDelayParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain",
    "time ch1", "time ch2", "feedback ch1", "feedback ch2", "cross feedback ch1",
    "cross feedback ch2", "filter type", "filter cutoff", "filter res", "lock ctrl delay time",
    "Midi_Sync", "Ping Pong on",
};

const char* const kReverbInputPinNames[] = {
    "Audio 1", "Audio 2", "FEEDBACK_CH1", "FEEDBACK_CH2", "DAMPING_CH1", "DAMPING_CH2",
};

const char* const kReverbOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kReverbParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain",
    "feedback ch1", "feedback ch2", "damping freq ch1", "damping freq ch2", "damping low",
    "predelay", "stereo",
};

const char* const kPlateReverbInputPinNames[] = {
    "AUDIO",
};

const char* const kPlateReverbOutputPinNames[] = {
    "AUDIO",
};

const char* const kPlateReverbParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "room_size", "pre_delay",
    "damp", "low_cut", "high_cut", "stereo", "wet", "dry",
};

const char* const kDistortionInputPinNames[] = {
    "Audio 1", "Audio 2", "DRIVE", "FEEDBACK",
};

const char* const kDistortionOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kDistortionParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain",
    "feedback", "drive", "function", "out vol", "feedback frac", "oversample", "mono stereo",
    "dc offset", "norm factor",
};

const char* const kMixer20InputPinNames[] = {
    "INP01_L", "INP01_R", "INP02_L", "INP02_R", "INP03_L", "INP03_R", "INP04_L", "INP04_R",
    "INP05_L", "INP05_R", "INP06_L", "INP06_R", "INP07_L", "INP07_R", "INP08_L", "INP08_R",
    "INP09_L", "INP09_R", "INP10_L", "INP10_R", "INP11_L", "INP11_R", "INP12_L", "INP12_R",
    "INP13_L", "INP13_R", "INP14_L", "INP14_R", "INP15_L", "INP15_R", "INP16_L", "INP16_R",
    "INP17_L", "INP17_R", "INP18_L", "INP18_R", "INP19_L", "INP19_R", "INP20_L", "INP20_R",
};

const char* const kMixer20OutputPinNames[] = {
    "Audio L", "Audio R",
};

const char* const kMixer20ParamNames[] = {
    "Valid", "SLICE1 Level", "SLICE1 Mute", "SLICE1 Solo", "SLICE1 OutNum", "SLICE2 Level",
    "SLICE2 Mute", "SLICE2 Solo", "SLICE2 OutNum", "SLICE3 Level", "SLICE3 Mute", "SLICE3 Solo",
    "SLICE3 OutNum", "SLICE4 Level", "SLICE4 Mute", "SLICE4 Solo", "SLICE4 OutNum", "SLICE5 Level",
    "SLICE5 Mute", "SLICE5 Solo", "SLICE5 OutNum", "SLICE6 Level", "SLICE6 Mute", "SLICE6 Solo",
    "SLICE6 OutNum", "SLICE7 Level", "SLICE7 Mute", "SLICE7 Solo", "SLICE7 OutNum", "SLICE8 Level",
    "SLICE8 Mute", "SLICE8 Solo", "SLICE8 OutNum", "SLICE9 Level", "SLICE9 Mute", "SLICE9 Solo",
    "SLICE9 OutNum", "SLICE10 Level", "SLICE10 Mute", "SLICE10 Solo", "SLICE10 OutNum",
    "SLICE11 Level", "SLICE11 Mute", "SLICE11 Solo", "SLICE11 OutNum", "SLICE12 Level",
    "SLICE12 Mute", "SLICE12 Solo", "SLICE12 OutNum", "SLICE13 Level", "SLICE13 Mute",
    "SLICE13 Solo", "SLICE13 OutNum", "SLICE14 Level", "SLICE14 Mute", "SLICE14 Solo",
    "SLICE14 OutNum", "SLICE15 Level", "SLICE15 Mute", "SLICE15 Solo", "SLICE15 OutNum",
    "SLICE16 Level", "SLICE16 Mute", "SLICE16 Solo", "SLICE16 OutNum", "SLICE17 Level",
    "SLICE17 Mute", "SLICE17 Solo", "SLICE17 OutNum", "SLICE18 Level", "SLICE18 Mute",
    "SLICE18 Solo", "SLICE18 OutNum", "SLICE19 Level", "SLICE19 Mute", "SLICE19 Solo",
    "SLICE19 OutNum", "SLICE20 Level", "SLICE20 Mute", "SLICE20 Solo", "SLICE20 OutNum",
    "ComputePeakVal",
};

const char* const kParamEQInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kParamEQOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kParamEQParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain",
    "lfshelf cutoff", "lfshelf_gain", "peak1 cutoff", "peak1 gain", "peak1 bandwidth",
    "peak2 cutoff", "peak2 gain", "peak2 bandwidth", "hfshelf cutoff", "hfshelf_gain",
    "lfshelf on off", "peak1 on off", "peak2 on off", "hfshelf on off", "stereo",
};

const char* const kAnalogDualPhaserInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kAnalogDualPhaserOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kAnalogDualPhaserParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain",
    "input drive", "feedback 1", "sweep 1", "lfo amount 1", "lfo shape 1", "lfo rate 1",
    "feedback 2", "sweep 2", "lfo amount 2", "lfo shape 2", "lfo rate 2", "mix 1 2", "invert lfo",
    "midi sync", "routing", "lock", "in stage out mix", "output drive", "stereo", "oversample",
    "pad",
};

const char* const kProgramHeaderParamNames[] = {
    "valid", "mPlayMode", "mRetrig", "mEnableBend", "mBendRange", "mEnableVelocity",
    "mEnableLegato", "mEnableAftertouch", "mEnablePortamento", "mPortamentoValue", "mEnableDecay",
    "mEnableExpression", "mVoiceDetuneValue", "mUnison", "mUnisonDetune", "mPolyphony",
    "mGeneralTune", "mPedalGlideOn", "mPedalReleaseOn", "mSequencerOn", "mSequencerBank",
    "mSequencerProgram", "mLoNote", "mHiNote",
};

const char* const kProgInputsOutputPinNames[] = {
    "Pitch Bend", "Pressure", "Mod Wheel", "Expression",
};

const char* const kProgInputsParamNames[] = {
    "synth type", "process order", "enable after touch", "enable bend", "bend range",
};

const char* const kEffectInputPinNames[] = {
    "Audio L", "Audio R", "Mod 1", "Mod 2", "Mod 3", "Mod 4", "Mod 5", "Mod 6", "Mod 7", "Mod 8",
};

const char* const kEffectOutputPinNames[] = {
    "Audio L", "Audio R",
};

const char* const kMultiModeFilterInputPinNames[] = {
    "Audio L", "Audio R", "FM1", "RM1", "MM1",
};

const char* const kMultiModeFilterOutputPinNames[] = {
    "Audio L", "Audio R",
};

const char* const kMultiModeFilterParamNames[] = {
    "bp_multimode", "multi_mode", "cutoff", "res", "bypass",
};

const char* const kGlobalKernelLevelsParamNames[] = {
    "valid", "audio in", "master", "headphone",
};

const char* const kFakeSourceOutputPinNames[] = {
    "Audio 1", "Audio 2", "Audio 3", "Audio 4", "Audio 5", "Audio 6", "Audio 7", "Audio 8",
};

const char* const kFakeSourceParamNames[] = {
    "valid", "process order", "enable_messaging", "message_rate",
};

const char* const kSampleServerSettingsParamNames[] = {
    "valid", "reverse", "attack_start", "attack_end", "release_start", "release_end", "gain",
};

const char* const kFakeDestinationInputPinNames[] = {
    "AUDIO",
};

const char* const kFakeDestinationParamNames[] = {
    "valid", "process order", "enable_messaging", "message rate",
};

const char* const kCompressorInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kCompressorOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kCompressorParamNames[] = {
    "valid", "process order", "enable_messaging", "message_rate", "dry wet", "in gain", "threshold",
    "ratio", "out gain", "attack", "release",
};

const char* const kGlobalKernelSettingsParamNames[] = {
    "valid", "tempo", "transpose", "tune", "rate", "sync", "seq pattern change mode",
    "choke_group1 mask", "choke_group2 mask", "choke_group3 mask", "choke_group4 mask",
    "choke_group5 mask", "choke_group6 mask", "choke_group7 mask", "choke_group8 mask",
    "choke_group9 mask", "choke_group10 mask", "choke_group11 mask", "choke_group12 mask",
    "choke_group13 mask", "choke_group14 mask", "choke_group15 mask", "choke_group16 mask",
};

const char* const kCVModulatorInputPinNames[] = {
    "CV IN", "AM",
};

const char* const kCVModulatorOutputPinNames[] = {
    "CV OUT",
};

const char* const kCVModulatorParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "gain", "dc_offset",
    "am_offset",
};

const char* const kStereoFilterInputPinNames[] = {
    "Audio L", "Audio R", "FM1", "RM1", "AM1",
};

const char* const kStereoFilterOutputPinNames[] = {
    "Audio L", "Audio R",
};

const char* const kStereoFilterParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "frequency", "resonance",
    "type", "drive", "bypass", "init lvl", "quality lv",
};

const char* const kSampleOscillatorInputPinNames[] = {
    "TRIG", "FM", "AM", "VELOCITY",
};

const char* const kSampleOscillatorOutputPinNames[] = {
    "Audio L", "Audio R",
};

const char* const kSampleOscillatorParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "pitch_factor", "on",
    "quality lv", "play_mode", "nb_sample_param1", "nb_sample_param2", "sample_id_param1",
    "sample_id_param2",
};

const char* const kKarplusStrongInputPinNames[] = {
    "Audio IN", "FM", "DAMP",
};

const char* const kKarplusStrongOutputPinNames[] = {
    "OUT",
};

const char* const kKarplusStrongParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "damping", "noiseAmount",
    "frequency", "poles",
};

const char* const kSpringMassInputPinNames[] = {
    "Audio IN", "AM", "MASS", "STIF", "DAMP",
};

const char* const kSpringMassOutputPinNames[] = {
    "OUT",
};

const char* const kSpringMassParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "inputindex", "outputindex",
    "gmass", "gstiffness", "gdamping", "ingain", "outgain", "nonlinearity", "MassStruct1 mass",
    "MassStruct2 mass", "MassStruct3 mass", "MassStruct4 mass", "MassStruct5 mass",
    "SpringStruct1 stiffness", "SpringStruct1 springType", "SpringStruct2 stiffness",
    "SpringStruct2 springType", "SpringStruct3 stiffness", "SpringStruct3 springType",
    "SpringStruct4 stiffness", "SpringStruct4 springType", "SpringStruct5 stiffness",
    "SpringStruct5 springType", "SpringStruct6 stiffness", "SpringStruct6 springType",
};

const char* const kVekProgSpecParamNames[] = {
    "valid", "Assignment0 0 Type", "Assignment0 0 Target", "Assignment0 0 ModuleLevel",
    "Assignment0 0 ModuleKind", "Assignment0 0 ModuleInst", "Assignment0 0 ParamId",
    "Assignment0 0 Precision", "Assignment0 0 Start", "Assignment0 0 End",
    "Assignment0 0 ModuleLevelDest", "Assignment0 0 ModuleKindDest", "Assignment0 0 ModuleInstDest",
    "Assignment0 0 SrcOutputPort", "Assignment0 0 DstInputPort", "Assignment0 0 Mode",
    "Assignment0 1 Type", "Assignment0 1 Target", "Assignment0 1 ModuleLevel",
    "Assignment0 1 ModuleKind", "Assignment0 1 ModuleInst", "Assignment0 1 ParamId",
    "Assignment0 1 Precision", "Assignment0 1 Start", "Assignment0 1 End",
    "Assignment0 1 ModuleLevelDest", "Assignment0 1 ModuleKindDest", "Assignment0 1 ModuleInstDest",
    "Assignment0 1 SrcOutputPort", "Assignment0 1 DstInputPort", "Assignment0 1 Mode",
    "Assignment0 2 Type", "Assignment0 2 Target", "Assignment0 2 ModuleLevel",
    "Assignment0 2 ModuleKind", "Assignment0 2 ModuleInst", "Assignment0 2 ParamId",
    "Assignment0 2 Precision", "Assignment0 2 Start", "Assignment0 2 End",
    "Assignment0 2 ModuleLevelDest", "Assignment0 2 ModuleKindDest", "Assignment0 2 ModuleInstDest",
    "Assignment0 2 SrcOutputPort", "Assignment0 2 DstInputPort", "Assignment0 2 Mode",
    "Assignment0 3 Type", "Assignment0 3 Target", "Assignment0 3 ModuleLevel",
    "Assignment0 3 ModuleKind", "Assignment0 3 ModuleInst", "Assignment0 3 ParamId",
    "Assignment0 3 Precision", "Assignment0 3 Start", "Assignment0 3 End",
    "Assignment0 3 ModuleLevelDest", "Assignment0 3 ModuleKindDest", "Assignment0 3 ModuleInstDest",
    "Assignment0 3 SrcOutputPort", "Assignment0 3 DstInputPort", "Assignment0 3 Mode",
    "Assignment1 0 Type", "Assignment1 0 Target", "Assignment1 0 ModuleLevel",
    "Assignment1 0 ModuleKind", "Assignment1 0 ModuleInst", "Assignment1 0 ParamId",
    "Assignment1 0 Precision", "Assignment1 0 Start", "Assignment1 0 End",
    "Assignment1 0 ModuleLevelDest", "Assignment1 0 ModuleKindDest", "Assignment1 0 ModuleInstDest",
    "Assignment1 0 SrcOutputPort", "Assignment1 0 DstInputPort", "Assignment1 0 Mode",
    "Assignment1 1 Type", "Assignment1 1 Target", "Assignment1 1 ModuleLevel",
    "Assignment1 1 ModuleKind", "Assignment1 1 ModuleInst", "Assignment1 1 ParamId",
    "Assignment1 1 Precision", "Assignment1 1 Start", "Assignment1 1 End",
    "Assignment1 1 ModuleLevelDest", "Assignment1 1 ModuleKindDest", "Assignment1 1 ModuleInstDest",
    "Assignment1 1 SrcOutputPort", "Assignment1 1 DstInputPort", "Assignment1 1 Mode",
    "Assignment1 2 Type", "Assignment1 2 Target", "Assignment1 2 ModuleLevel",
    "Assignment1 2 ModuleKind", "Assignment1 2 ModuleInst", "Assignment1 2 ParamId",
    "Assignment1 2 Precision", "Assignment1 2 Start", "Assignment1 2 End",
    "Assignment1 2 ModuleLevelDest", "Assignment1 2 ModuleKindDest", "Assignment1 2 ModuleInstDest",
    "Assignment1 2 SrcOutputPort", "Assignment1 2 DstInputPort", "Assignment1 2 Mode",
    "Assignment1 3 Type", "Assignment1 3 Target", "Assignment1 3 ModuleLevel",
    "Assignment1 3 ModuleKind", "Assignment1 3 ModuleInst", "Assignment1 3 ParamId",
    "Assignment1 3 Precision", "Assignment1 3 Start", "Assignment1 3 End",
    "Assignment1 3 ModuleLevelDest", "Assignment1 3 ModuleKindDest", "Assignment1 3 ModuleInstDest",
    "Assignment1 3 SrcOutputPort", "Assignment1 3 DstInputPort", "Assignment1 3 Mode",
    "Assignment2 0 Type", "Assignment2 0 Target", "Assignment2 0 ModuleLevel",
    "Assignment2 0 ModuleKind", "Assignment2 0 ModuleInst", "Assignment2 0 ParamId",
    "Assignment2 0 Precision", "Assignment2 0 Start", "Assignment2 0 End",
    "Assignment2 0 ModuleLevelDest", "Assignment2 0 ModuleKindDest", "Assignment2 0 ModuleInstDest",
    "Assignment2 0 SrcOutputPort", "Assignment2 0 DstInputPort", "Assignment2 0 Mode",
    "Assignment2 1 Type", "Assignment2 1 Target", "Assignment2 1 ModuleLevel",
    "Assignment2 1 ModuleKind", "Assignment2 1 ModuleInst", "Assignment2 1 ParamId",
    "Assignment2 1 Precision", "Assignment2 1 Start", "Assignment2 1 End",
    "Assignment2 1 ModuleLevelDest", "Assignment2 1 ModuleKindDest", "Assignment2 1 ModuleInstDest",
    "Assignment2 1 SrcOutputPort", "Assignment2 1 DstInputPort", "Assignment2 1 Mode",
    "Assignment2 2 Type", "Assignment2 2 Target", "Assignment2 2 ModuleLevel",
    "Assignment2 2 ModuleKind", "Assignment2 2 ModuleInst", "Assignment2 2 ParamId",
    "Assignment2 2 Precision", "Assignment2 2 Start", "Assignment2 2 End",
    "Assignment2 2 ModuleLevelDest", "Assignment2 2 ModuleKindDest", "Assignment2 2 ModuleInstDest",
    "Assignment2 2 SrcOutputPort", "Assignment2 2 DstInputPort", "Assignment2 2 Mode",
    "Assignment2 3 Type", "Assignment2 3 Target", "Assignment2 3 ModuleLevel",
    "Assignment2 3 ModuleKind", "Assignment2 3 ModuleInst", "Assignment2 3 ParamId",
    "Assignment2 3 Precision", "Assignment2 3 Start", "Assignment2 3 End",
    "Assignment2 3 ModuleLevelDest", "Assignment2 3 ModuleKindDest", "Assignment2 3 ModuleInstDest",
    "Assignment2 3 SrcOutputPort", "Assignment2 3 DstInputPort", "Assignment2 3 Mode",
    "Assignment3 0 Type", "Assignment3 0 Target", "Assignment3 0 ModuleLevel",
    "Assignment3 0 ModuleKind", "Assignment3 0 ModuleInst", "Assignment3 0 ParamId",
    "Assignment3 0 Precision", "Assignment3 0 Start", "Assignment3 0 End",
    "Assignment3 0 ModuleLevelDest", "Assignment3 0 ModuleKindDest", "Assignment3 0 ModuleInstDest",
    "Assignment3 0 SrcOutputPort", "Assignment3 0 DstInputPort", "Assignment3 0 Mode",
    "Assignment3 1 Type", "Assignment3 1 Target", "Assignment3 1 ModuleLevel",
    "Assignment3 1 ModuleKind", "Assignment3 1 ModuleInst", "Assignment3 1 ParamId",
    "Assignment3 1 Precision", "Assignment3 1 Start", "Assignment3 1 End",
    "Assignment3 1 ModuleLevelDest", "Assignment3 1 ModuleKindDest", "Assignment3 1 ModuleInstDest",
    "Assignment3 1 SrcOutputPort", "Assignment3 1 DstInputPort", "Assignment3 1 Mode",
    "Assignment3 2 Type", "Assignment3 2 Target", "Assignment3 2 ModuleLevel",
    "Assignment3 2 ModuleKind", "Assignment3 2 ModuleInst", "Assignment3 2 ParamId",
    "Assignment3 2 Precision", "Assignment3 2 Start", "Assignment3 2 End",
    "Assignment3 2 ModuleLevelDest", "Assignment3 2 ModuleKindDest", "Assignment3 2 ModuleInstDest",
    "Assignment3 2 SrcOutputPort", "Assignment3 2 DstInputPort", "Assignment3 2 Mode",
    "Assignment3 3 Type", "Assignment3 3 Target", "Assignment3 3 ModuleLevel",
    "Assignment3 3 ModuleKind", "Assignment3 3 ModuleInst", "Assignment3 3 ParamId",
    "Assignment3 3 Precision", "Assignment3 3 Start", "Assignment3 3 End",
    "Assignment3 3 ModuleLevelDest", "Assignment3 3 ModuleKindDest", "Assignment3 3 ModuleInstDest",
    "Assignment3 3 SrcOutputPort", "Assignment3 3 DstInputPort", "Assignment3 3 Mode",
    "Assignment4 0 Type", "Assignment4 0 Target", "Assignment4 0 ModuleLevel",
    "Assignment4 0 ModuleKind", "Assignment4 0 ModuleInst", "Assignment4 0 ParamId",
    "Assignment4 0 Precision", "Assignment4 0 Start", "Assignment4 0 End",
    "Assignment4 0 ModuleLevelDest", "Assignment4 0 ModuleKindDest", "Assignment4 0 ModuleInstDest",
    "Assignment4 0 SrcOutputPort", "Assignment4 0 DstInputPort", "Assignment4 0 Mode",
    "Assignment4 1 Type", "Assignment4 1 Target", "Assignment4 1 ModuleLevel",
    "Assignment4 1 ModuleKind", "Assignment4 1 ModuleInst", "Assignment4 1 ParamId",
    "Assignment4 1 Precision", "Assignment4 1 Start", "Assignment4 1 End",
    "Assignment4 1 ModuleLevelDest", "Assignment4 1 ModuleKindDest", "Assignment4 1 ModuleInstDest",
    "Assignment4 1 SrcOutputPort", "Assignment4 1 DstInputPort", "Assignment4 1 Mode",
    "Assignment4 2 Type", "Assignment4 2 Target", "Assignment4 2 ModuleLevel",
    "Assignment4 2 ModuleKind", "Assignment4 2 ModuleInst", "Assignment4 2 ParamId",
    "Assignment4 2 Precision", "Assignment4 2 Start", "Assignment4 2 End",
    "Assignment4 2 ModuleLevelDest", "Assignment4 2 ModuleKindDest", "Assignment4 2 ModuleInstDest",
    "Assignment4 2 SrcOutputPort", "Assignment4 2 DstInputPort", "Assignment4 2 Mode",
    "Assignment4 3 Type", "Assignment4 3 Target", "Assignment4 3 ModuleLevel",
    "Assignment4 3 ModuleKind", "Assignment4 3 ModuleInst", "Assignment4 3 ParamId",
    "Assignment4 3 Precision", "Assignment4 3 Start", "Assignment4 3 End",
    "Assignment4 3 ModuleLevelDest", "Assignment4 3 ModuleKindDest", "Assignment4 3 ModuleInstDest",
    "Assignment4 3 SrcOutputPort", "Assignment4 3 DstInputPort", "Assignment4 3 Mode",
    "Assignment5 0 Type", "Assignment5 0 Target", "Assignment5 0 ModuleLevel",
    "Assignment5 0 ModuleKind", "Assignment5 0 ModuleInst", "Assignment5 0 ParamId",
    "Assignment5 0 Precision", "Assignment5 0 Start", "Assignment5 0 End",
    "Assignment5 0 ModuleLevelDest", "Assignment5 0 ModuleKindDest", "Assignment5 0 ModuleInstDest",
    "Assignment5 0 SrcOutputPort", "Assignment5 0 DstInputPort", "Assignment5 0 Mode",
    "Assignment5 1 Type", "Assignment5 1 Target", "Assignment5 1 ModuleLevel",
    "Assignment5 1 ModuleKind", "Assignment5 1 ModuleInst", "Assignment5 1 ParamId",
    "Assignment5 1 Precision", "Assignment5 1 Start", "Assignment5 1 End",
    "Assignment5 1 ModuleLevelDest", "Assignment5 1 ModuleKindDest", "Assignment5 1 ModuleInstDest",
    "Assignment5 1 SrcOutputPort", "Assignment5 1 DstInputPort", "Assignment5 1 Mode",
    "Assignment5 2 Type", "Assignment5 2 Target", "Assignment5 2 ModuleLevel",
    "Assignment5 2 ModuleKind", "Assignment5 2 ModuleInst", "Assignment5 2 ParamId",
    "Assignment5 2 Precision", "Assignment5 2 Start", "Assignment5 2 End",
    "Assignment5 2 ModuleLevelDest", "Assignment5 2 ModuleKindDest", "Assignment5 2 ModuleInstDest",
    "Assignment5 2 SrcOutputPort", "Assignment5 2 DstInputPort", "Assignment5 2 Mode",
    "Assignment5 3 Type", "Assignment5 3 Target", "Assignment5 3 ModuleLevel",
    "Assignment5 3 ModuleKind", "Assignment5 3 ModuleInst", "Assignment5 3 ParamId",
    "Assignment5 3 Precision", "Assignment5 3 Start", "Assignment5 3 End",
    "Assignment5 3 ModuleLevelDest", "Assignment5 3 ModuleKindDest", "Assignment5 3 ModuleInstDest",
    "Assignment5 3 SrcOutputPort", "Assignment5 3 DstInputPort", "Assignment5 3 Mode",
};

const char* const kVekTopSpecParamNames[] = {
    "valid", "ShuffleAmount", "LivePadFXNum", "LivePadFX1 IsAssigned", "LivePadFX1 FXType",
    "LivePadFX1 XParam", "LivePadFX1 YParam", "LivePadFX1 XValue", "LivePadFX1 YValue",
    "LivePadFX2 IsAssigned", "LivePadFX2 FXType", "LivePadFX2 XParam", "LivePadFX2 YParam",
    "LivePadFX2 XValue", "LivePadFX2 YValue", "LivePadFX3 IsAssigned", "LivePadFX3 FXType",
    "LivePadFX3 XParam", "LivePadFX3 YParam", "LivePadFX3 XValue", "LivePadFX3 YValue", "SoftClip",
};

const char* const kBeatRepeaterInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kBeatRepeaterOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kBeatRepeaterParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "action number",
    "effect number", "pattern number", "bypass",
};

const char* const kMDADegradeInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDADegradeOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDADegradeParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "clipping", "bit reducer",
    "resampler", "tone", "harm disto", "gain",
};

const char* const kMDAFlangerInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDAFlangerOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDAFlangerParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "rate", "depth", "feedback",
    "delay",
};

const char* const kMDARoundPannerInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDARoundPannerOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDARoundPannerParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "pan", "motion",
};

const char* const kMDASubBassInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDASubBassOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDASubBassParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "type", "tune", "threshold",
    "release",
};

const char* const kMDALimiterInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDALimiterOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDALimiterParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "threshold", "gain",
    "attack", "release", "knee",
};

const char* const kHaldenModularChorusInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kHaldenModularChorusOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kHaldenModularChorusParamNames[] = {
    "TypeEffet", "LfoRate", "LfoProfondeur", "StereoRate", "StereoProfondeur", "DelaiNominal",
    "NiveauSortie",
};

const char* const kMDADubDelayInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDADubDelayOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDADubDelayParamNames[] = {
    "out gain", "delay time", "feedback", "feedback tone", "LFO depth", "LFO rate", "dry wet",
};

const char* const kMDADetuneInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDADetuneOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDADetuneParamNames[] = {
    "detune", "mix", "output", "latency",
};

const char* const kMDALeslieInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDALeslieOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDALeslieParamNames[] = {
    "discrete_speed", "continuous_speed", "low_width", "low_throb", "hi_width", "hi_depth",
    "hi_throb", "crossover", "output",
};

const char* const kVocalFilterInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kVocalFilterOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kVocalFilterParamNames[] = {
    "dry wet", "resonance", "lfo_on", "lfo_rate", "current_x", "current_y", "vowel1 Is", "vowel1 X",
    "vowel1 Y", "vowel2 Is", "vowel2 X", "vowel2 Y", "vowel3 Is", "vowel3 X", "vowel3 Y",
    "vowel4 Is", "vowel4 X", "vowel4 Y", "vowel5 Is", "vowel5 X", "vowel5 Y",
};

const char* const kParamEq10InputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kParamEq10OutputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kParamEq10ParamNames[] = {
    "dry wet", "out gain", "lfshelf_gain", "hfshelf_gain", " 1", " 2", " 3", " 4", " 5", " 6", " 7",
    " 8",
};

const char* const kSampleParamNames[] = {
    "sample id", "pitch", "pitch mode", "direction", "loop mode", "loop start", "loop end", "start",
    "end", "gain",
};

const char* const kSampleZoneParamNames[] = {
    " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", " 10", " 11", " 12", " 13", " 14", " 15",
    " 16", " 17", " 18", " 19", " 20", " 21", " 22", " 23", " 24", " 25", " 26", " 27", " 28",
    " 29", " 30", " 31", " 32", " 33", " 34", " 35", " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8",
    " 9", " 10", " 11", " 12", " 13", " 14", " 15", " 16", " 17", " 18", " 19", " 20", " 21", " 22",
    " 23", " 24", " 25", " 26", " 27", " 28", " 29", " 30", " 31", " 32", " 33", " 34", " 35",
    " 36",
};

const char* const kSampleZoneGroupParamNames[] = {
    "matrix_x", "matrix_y", " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 1", " 2", " 3", " 4",
    " 5", " 6", " 7", " 8", " 9", " 10", " 11", " 12", " 13", " 14", " 15", " 16", " 17", " 18",
    " 19", " 20", " 21", " 22", " 23", " 24", " 25", " 26", " 27", " 28", " 29", " 30", " 31",
    " 32", " 33", " 34", " 35", " 36", " 37", " 38", " 39", " 40", " 41", " 42", " 43", " 44",
    " 45", " 46", " 47", " 48", " 49", " 50", " 51", " 52", " 53", " 54", " 55", " 56", " 57",
    " 58", " 59", " 60", " 61", " 62", " 63", " 64",
};

const char* const kSampleInstrumentParamNames[] = {
    " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8",
};

const char* const kSamplePlayerInputPinNames[] = {
    "TRIG", "FM", "AM",
};

const char* const kSamplePlayerOutputPinNames[] = {
    "Audio L", "Audio R",
};

const char* const kSamplePlayerParamNames[] = {
    "synth type", "zone group", "pitch",
};

constexpr ModuleNameList kNoNames{nullptr, 0};

template <size_t N>
constexpr ModuleNameList NameList(const char* const (&inNames)[N])
{
    return ModuleNameList{inNames, static_cast<int32_t>(N)};
}

constexpr uint32_t PackPinKinds(std::initializer_list<int> inKinds)
{
    uint32_t word = 0;
    int pin = 0;
    for (int kind : inKinds)
        word |= static_cast<uint32_t>(kind & 7) << (3 * pin++);
    return word;
}

constexpr uint8_t kNone = kModuleProcessGroupNone;
constexpr ModuleParameterSetter kNoSetter = &EmptySlotFunction;
constexpr ModuleRecordLoader kNoLoader = &EmptySlotFunction;

struct RegistryRow
{
    const char* tag;
    const char* name;
    const char* prefix;
    int32_t recordSize;
    uint8_t processGroup;
    ModuleNameList inputPins;
    ModuleNameList outputPins;
    uint32_t outputPinKinds;
    ModuleNameList parameterNames;
    ModuleParameterSetter setter;
    ModuleRecordLoader loader;
};

// One row per ModuleTypeId: tag, name, prefix, runtime record bytes, process
// group, input pins, output pins, output pin kinds, parameter names, setter,
// loader. Rows 71 and 77 to 81 stay empty: nothing creates those ids.
constexpr RegistryRow kRegistryRows[kModuleTypeCount] = {
    // 0 AudioIN
    {nullptr, "AudioIN", "AudioIN", 0, 2, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 1 KeyTrigg
    {"KTRIGG", "KeyTrigg", "KTRG", 32, 1, kNoNames,
     NameList(kKeyTriggOutputPinNames), PackPinKinds({4}), NameList(kKeyTriggParamNames), kNoSetter, kNoLoader},
    // 2 Keyboard
    {"KEYBRD", "Keyboard", "KBD", 88, 3, kNoNames,
     NameList(kKeyboardOutputPinNames), PackPinKinds({4, 3, 3, 3, 3, 3, 4, 4, 4, 4}), NameList(kKeyboardParamNames), &Keyboard_SetParameter, &Keyboard_LoadRecord},
    // 3 Oscillator
    {"OSCLTR", "Oscillator", "OSC", 112, 0, NameList(kOscillatorInputPinNames),
     NameList(kOscillatorOutputPinNames), PackPinKinds({1, 5}), NameList(kOscillatorParamNames), &Oscillator_SetParameter, &Oscillator_LoadRecord},
    // 4 Filter
    {"FILTER", "Filter", "FLT", 88, 3, NameList(kFilterInputPinNames),
     NameList(kFilterOutputPinNames), PackPinKinds({1}), NameList(kFilterParamNames), &Filter_SetParameter, &Filter_LoadRecord},
    // 5 DualStereoFilter
    {"DSFILTER", "DualStereoFilter", "DSFLT", 120, 3, NameList(kDualStereoFilterInputPinNames),
     NameList(kDualStereoFilterOutputPinNames), PackPinKinds({1, 1, 1, 1}), NameList(kDualStereoFilterParamNames), &DualStereoFilter_SetParameter, &DualStereoFilter_LoadRecord},
    // 6 Envelope
    {"ENVLOP", "Envelope", "ENV", 80, 2, NameList(kEnvelopeInputPinNames),
     NameList(kEnvelopeOutputPinNames), PackPinKinds({0, 4}), NameList(kEnvelopeParamNames), &Envelope_SetParameter, &Envelope_LoadRecord},
    // 7 Vca
    {"VC.AMP", "Vca", "OUT", 56, 3, NameList(kVcaInputPinNames),
     NameList(kVcaOutputPinNames), PackPinKinds({1, 1}), NameList(kVcaParamNames), &Vca_SetParameter, &Vca_LoadRecord},
    // 8 Lfo
    {"LF.OSC", "Lfo", "LFO", 72, 3, NameList(kLfoInputPinNames),
     NameList(kLfoOutputPinNames), PackPinKinds({3}), NameList(kLfoParamNames), &Lfo_SetParameter, &Lfo_LoadRecord},
    // 9 MiniMixer
    {"MINMXR", "MiniMixer", "Mix", 48, 2, NameList(kMiniMixerInputPinNames),
     NameList(kMiniMixerOutputPinNames), PackPinKinds({1}), NameList(kMiniMixerParamNames), &MiniMixer_SetParameter, &MiniMixer_LoadRecord},
    // 10 Reverb2
    {"Reverb2", "Reverb2", "ReverbDat", 0, 4, NameList(kReverb2InputPinNames),
     NameList(kReverb2OutputPinNames), PackPinKinds({1, 1}), NameList(kReverb2ParamNames), &Reverb2_SetParameter, &Reverb2_LoadRecord},
    // 11 RingModFx
    {nullptr, "RingModFx", "RModFx", 0, 0, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 12 Formant
    {nullptr, "Formant", "FORMT", 0, 4, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 13 RingMod
    {"RNGMOD", "RingMod", "RMod", 40, 2, NameList(kRingModInputPinNames),
     NameList(kRingModOutputPinNames), PackPinKinds({1}), NameList(kRingModParamNames), &RingMod_SetParameter, &RingMod_LoadRecord},
    // 14 BodShift
    {"BDSHFT", "BodShift", "BS", 40, 3, NameList(kBodShiftInputPinNames),
     NameList(kBodShiftOutputPinNames), PackPinKinds({1, 1, 1}), NameList(kBodShiftParamNames), &BodShift_SetParameter, &BodShift_LoadRecord},
    // 15 SampleHold
    {nullptr, "SampleHold", "S&H", 0, 3, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 16 JoyMixer
    {nullptr, "JoyMixer", "JOYMIX", 0, 3, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 17 TrigDelays
    {nullptr, "TrigDelays", "TD", 0, 3, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 18 EnvFollower
    {nullptr, "EnvFollower", "EF", 0, 3, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 19 ElecSwitch
    {nullptr, "ElecSwitch", "ES", 0, 1, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 20 Trigger
    {nullptr, "Trigger", "trig.", 0, 1, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 21 VoltProc
    {nullptr, "VoltProc", "VP", 0, 1, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 22 Bypass
    {"BYPASS", "Bypass", "none", 0, 4, NameList(kBypassInputPinNames),
     NameList(kBypassOutputPinNames), PackPinKinds({1, 1}), NameList(kBypassParamNames), kNoSetter, kNoLoader},
    // 23 BitCrusher
    {"CRSHER", "BitCrusher", "BitCrusher", 0, 4, NameList(kBitCrusherInputPinNames),
     NameList(kBitCrusherOutputPinNames), PackPinKinds({1, 1}), NameList(kBitCrusherParamNames), &BitCrusher_SetParameter, &BitCrusher_LoadRecord},
    // 24 Chorus
    {"CHORUS", "Chorus", "Chorus", 0, 4, NameList(kChorusInputPinNames),
     NameList(kChorusOutputPinNames), PackPinKinds({1, 1}), NameList(kChorusParamNames), &Chorus_SetParameter, &Chorus_LoadRecord},
    // 25 Flanger
    {nullptr, "Flanger", "Flanger", 0, 0, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 26 Phaser
    {nullptr, "Phaser", "Phaser", 0, 0, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 27 DualFx
    {nullptr, "DualFx", "DualFx", 0, 2, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 28 Delay
    {"DELAY.", "Delay", "Delay", 0, 4, NameList(kDelayInputPinNames),
     NameList(kDelayOutputPinNames), PackPinKinds({1, 1}), NameList(kDelayParamNames), &Delay_SetParameter, &Delay_LoadRecord},
    // 29 Reverb
    {"Reverb", "Reverb", "Reverb", 0, 4, NameList(kReverbInputPinNames),
     NameList(kReverbOutputPinNames), PackPinKinds({1, 1}), NameList(kReverbParamNames), &Reverb_SetParameter, &Reverb_LoadRecord},
    // 30 PlateReverb
    {"PLTREVB", "PlateReverb", "Plate Reverb", 0, 5, NameList(kPlateReverbInputPinNames),
     NameList(kPlateReverbOutputPinNames), PackPinKinds({1}), NameList(kPlateReverbParamNames), &PlateReverb_SetParameter, &PlateReverb_LoadRecord},
    // 31 AutoPan
    {nullptr, "AutoPan", "Autopan", 0, 1, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 32 Distortion
    {"DISTOR", "Distortion", "Distortion", 0, 4, NameList(kDistortionInputPinNames),
     NameList(kDistortionOutputPinNames), PackPinKinds({1, 1}), NameList(kDistortionParamNames), &Distortion_SetParameter, &Distortion_LoadRecord},
    // 33 Mixer20
    {"MIX16", "Mixer20", "Mix20", 352, 2, NameList(kMixer20InputPinNames),
     NameList(kMixer20OutputPinNames), PackPinKinds({1, 1}), NameList(kMixer20ParamNames), &Mixer20_SetParameter, &Mixer20_LoadRecord},
    // 34 ParamEQ
    {"PRMEQZ", "ParamEQ", "ParamEQ", 0, 4, NameList(kParamEQInputPinNames),
     NameList(kParamEQOutputPinNames), PackPinKinds({1, 1}), NameList(kParamEQParamNames), &ParamEQ_SetParameter, &ParamEQ_LoadRecord},
    // 35 PingPongDelay
    {nullptr, "PingPongDelay", "st delay", 0, 0, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 36 AnalogChorus
    {nullptr, "AnalogChorus", "Ana Chorus", 0, 0, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 37 AnalogFlanger
    {nullptr, "AnalogFlanger", "Ana Fl", 0, 0, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 38 AnalogPhaser
    {nullptr, "AnalogPhaser", "Ana Phaser", 0, 0, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 39 AnalogDelay
    {nullptr, "AnalogDelay", "Ana Del", 0, 0, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 40 AnalogDualPhaser
    {"ANDPHA", "AnalogDualPhaser", "Dual Phaser", 0, 4, NameList(kAnalogDualPhaserInputPinNames),
     NameList(kAnalogDualPhaserOutputPinNames), PackPinKinds({1, 1}), NameList(kAnalogDualPhaserParamNames), &AnalogDualPhaser_SetParameter, &AnalogDualPhaser_LoadRecord},
    // 41 Sequencer
    {nullptr, "Sequencer", "Seq", 0, 4, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 42 Galaxy
    {nullptr, "Galaxy", "Glxy", 0, 4, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 43 Noise
    {nullptr, "Noise", "Noise", 0, 3, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 44 AmbientNoise
    {nullptr, "AmbientNoise", "AMBI", 0, 2, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 45 ProgramHeader
    {"PGMHDR", "ProgramHeader", "none", 64, kNone, kNoNames,
     kNoNames, 0, NameList(kProgramHeaderParamNames), kNoSetter, &ProgramHeader_LoadRecord},
    // 46 Multi
    {nullptr, "Multi", "Multi", 0, 1, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 47 ProgInputs
    {"Inputs", "ProgInputs", "PgIn", 32, 2, kNoNames,
     NameList(kProgInputsOutputPinNames), PackPinKinds({3, 3, 3, 3}), NameList(kProgInputsParamNames), kNoSetter, kNoLoader},
    // 48 FXMixer
    {nullptr, "FXMixer", "FXMix", 0, 3, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 49 Effect
    {"EFFECT", "Effect", "none", 160, 1, NameList(kEffectInputPinNames),
     NameList(kEffectOutputPinNames), PackPinKinds({1, 1}), kNoNames, &Effect_SetParameter, &Effect_LoadRecord},
    // 50 Connections
    {"CONNEX", "Connections", "none", 672, kNone, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 51 MultiModeFilter
    {"MMDFLT", "MultiModeFilter", "MMFilter", 48, 3, NameList(kMultiModeFilterInputPinNames),
     NameList(kMultiModeFilterOutputPinNames), PackPinKinds({1, 1}), NameList(kMultiModeFilterParamNames), &MultiModeFilter_SetParameter, &MultiModeFilter_LoadRecord},
    // 52 ProgramMacro
    {nullptr, "ProgramMacro", "none", 0, kNone, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 53 AdvJoystick
    {nullptr, "AdvJoystick", "AdvJoy", 0, 2, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 54 FixedFilterBank
    {nullptr, "FixedFilterBank", "none", 0, 0, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 55 GlobalKernelLevels
    {"GLBLEV", "GlobalKernelLevels", "GlbLev", 40, kNone, kNoNames,
     kNoNames, 0, NameList(kGlobalKernelLevelsParamNames), &GlobalKernelLevels_SetParameter, &GlobalKernelLevels_LoadRecord},
    // 56 Coords
    {nullptr, "Coords", "Coords", 0, kNone, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 57 AdvancedPan
    {nullptr, "AdvancedPan", "AdvPan", 0, 1, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 58 FakeSource
    {"FAKSRC", "FakeSource", "none", 24, 1, kNoNames,
     NameList(kFakeSourceOutputPinNames), PackPinKinds({1, 1, 1, 1, 1, 1, 1, 1}), NameList(kFakeSourceParamNames), kNoSetter, kNoLoader},
    // 59 SampleServerSettings
    {"SMPSRV", "SampleServerSettings", "SmpSrv", 48, kNone, kNoNames,
     kNoNames, 0, NameList(kSampleServerSettingsParamNames), &SampleServerSettings_SetParameter, &SampleServerSettings_LoadRecord},
    // 60 Switcher
    {nullptr, "Switcher", "Swch", 0, 1, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 61 Arpeggio
    {nullptr, "Arpeggio", "none", 0, kNone, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 62 FakeDestination
    {"FAKDST", "FakeDestination", "none", 24, 1, NameList(kFakeDestinationInputPinNames),
     kNoNames, 0, NameList(kFakeDestinationParamNames), kNoSetter, kNoLoader},
    // 63 Compressor
    {"COMPRS", "Compressor", "none", 0, 4, NameList(kCompressorInputPinNames),
     NameList(kCompressorOutputPinNames), PackPinKinds({1, 1}), NameList(kCompressorParamNames), &Compressor_SetParameter, &Compressor_LoadRecord},
    // 64 GlobalKernelSettings
    {"KSTING", "GlobalKernelSettings", "KSTING", 112, kNone, kNoNames,
     kNoNames, 0, NameList(kGlobalKernelSettingsParamNames), &GlobalKernelSettings_SetParameter, &GlobalKernelSettings_LoadRecord},
    // 65 AdvDualLfo
    {nullptr, "AdvDualLfo", "AdvDLfo", 0, 3, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 66 Env2D
    {nullptr, "Env2D", "Env2D", 0, 3, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 67 WaveTableOsc
    {nullptr, "WaveTableOsc", "WTOSC", 0, 0, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 68 Sequence
    {nullptr, "Sequence", "Seq", 0, kNone, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 69 FloatingCoords
    {"FCOORDS", "FloatingCoords", "FCoords", 24, kNone, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 70 OriginFakeEnv2D
    {nullptr, "OriginFakeEnv2D", "OFkSrc", 0, 3, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 71
    {nullptr, "", "", 0, kNone, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 72 ToneWheels
    {nullptr, "ToneWheels", "WHEEL", 0, 0, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 73 CVModulator
    {"CVMod", "CVModulator", "CVMod", 40, 1, NameList(kCVModulatorInputPinNames),
     NameList(kCVModulatorOutputPinNames), PackPinKinds({3}), NameList(kCVModulatorParamNames), &CVModulator_SetParameter, &CVModulator_LoadRecord},
    // 74 StereoFilter
    {"SFILTER", "StereoFilter", "SFLT", 48, 3, NameList(kStereoFilterInputPinNames),
     NameList(kStereoFilterOutputPinNames), PackPinKinds({1, 1}), NameList(kStereoFilterParamNames), &StereoFilter_SetParameter, &StereoFilter_LoadRecord},
    // 75 SampleOscillator
    {"SOSCLTR", "SampleOscillator", "SOSC", 64, 0, NameList(kSampleOscillatorInputPinNames),
     NameList(kSampleOscillatorOutputPinNames), PackPinKinds({1, 1}), NameList(kSampleOscillatorParamNames), &SampleOscillator_SetParameter, &SampleOscillator_LoadRecord},
    // 76 Leslie
    {nullptr, "Leslie", "Leslie", 0, 0, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 77
    {nullptr, "", "", 0, kNone, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 78
    {nullptr, "", "", 0, kNone, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 79
    {nullptr, "", "", 0, kNone, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 80
    {nullptr, "", "", 0, kNone, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 81
    {nullptr, "", "", 0, kNone, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 82 KarplusStrong
    {"KarplusStrong", "KarplusStrong", "KarStrong", 40, 0, NameList(kKarplusStrongInputPinNames),
     NameList(kKarplusStrongOutputPinNames), PackPinKinds({1}), NameList(kKarplusStrongParamNames), &KarplusStrong_SetParameter, &KarplusStrong_LoadRecord},
    // 83 SpringMass
    {"SpringMass", "SpringMass", "SpringMass", 128, 0, NameList(kSpringMassInputPinNames),
     NameList(kSpringMassOutputPinNames), PackPinKinds({1}), NameList(kSpringMassParamNames), &SpringMass_SetParameter, &SpringMass_LoadRecord},
    // 84 VekProgSpec
    {"VekProg", "VekProgSpec", "VekProg", 24, kNone, kNoNames,
     kNoNames, 0, NameList(kVekProgSpecParamNames), kNoSetter, kNoLoader},
    // 85 VekTopSpec
    {"VekTop", "VekTopSpec", "VekTop", 32, kNone, kNoNames,
     kNoNames, 0, NameList(kVekTopSpecParamNames), &VekTopSpec_SetParameter, &VekTopSpec_LoadRecord},
    // 86 MultiOscOutputs
    {nullptr, "MultiOscOutputs", "MOO", 0, kNone, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 87 BeatRepeater
    {"RPTER", "BeatRepeater", "BeatRepeater", 48, 6, NameList(kBeatRepeaterInputPinNames),
     NameList(kBeatRepeaterOutputPinNames), PackPinKinds({1, 1}), NameList(kBeatRepeaterParamNames), &BeatRepeater_SetParameter, &BeatRepeater_LoadRecord},
    // 88 MDADegrade
    {"Degrade", "MDADegrade", "MDADegrade", 0, 4, NameList(kMDADegradeInputPinNames),
     NameList(kMDADegradeOutputPinNames), PackPinKinds({1, 1}), NameList(kMDADegradeParamNames), &MDADegrade_SetParameter, &MDADegrade_LoadRecord},
    // 89 MDAFlanger
    {"Flanger", "MDAFlanger", "MDAFlanger", 0, 4, NameList(kMDAFlangerInputPinNames),
     NameList(kMDAFlangerOutputPinNames), PackPinKinds({1, 1}), NameList(kMDAFlangerParamNames), &MDAFlanger_SetParameter, &MDAFlanger_LoadRecord},
    // 90 MDARoundPanner
    {"RoundPanner", "MDARoundPanner", "MDARoundPanner", 0, 4, NameList(kMDARoundPannerInputPinNames),
     NameList(kMDARoundPannerOutputPinNames), PackPinKinds({1, 1}), NameList(kMDARoundPannerParamNames), &MDARoundPanner_SetParameter, &MDARoundPanner_LoadRecord},
    // 91 MDASubBass
    {"SubBass", "MDASubBass", "MDASubBass", 0, 4, NameList(kMDASubBassInputPinNames),
     NameList(kMDASubBassOutputPinNames), PackPinKinds({1, 1}), NameList(kMDASubBassParamNames), &MDASubBass_SetParameter, &MDAFlanger_LoadRecord},
    // 92 MDALimiter
    {"Limiter", "MDALimiter", "MDALimiter", 0, 4, NameList(kMDALimiterInputPinNames),
     NameList(kMDALimiterOutputPinNames), PackPinKinds({1, 1}), NameList(kMDALimiterParamNames), &MDALimiter_SetParameter, &MDALimiter_LoadRecord},
    // 93 Scratcher
    {nullptr, "Scratcher", "Scratcher", 0, 6, kNoNames,
     kNoNames, 0, kNoNames, kNoSetter, kNoLoader},
    // 94 HaldenModularChorus
    {"HMChorus", "HaldenModularChorus", "HMChorus", 0, 4, NameList(kHaldenModularChorusInputPinNames),
     NameList(kHaldenModularChorusOutputPinNames), PackPinKinds({1, 1}), NameList(kHaldenModularChorusParamNames), &HaldenModularChorus_SetParameter, &HaldenModularChorus_LoadRecord},
    // 95 MDADubDelay
    {"MDADDe", "MDADubDelay", "DubDelay", 0, 4, NameList(kMDADubDelayInputPinNames),
     NameList(kMDADubDelayOutputPinNames), PackPinKinds({1, 1}), NameList(kMDADubDelayParamNames), &MDADubDelay_SetParameter, &MDADubDelay_LoadRecord},
    // 96 MDADetune
    {"MDADET", "MDADetune", "MDADetune", 0, 4, NameList(kMDADetuneInputPinNames),
     NameList(kMDADetuneOutputPinNames), PackPinKinds({1, 1}), NameList(kMDADetuneParamNames), &MDADetune_SetParameter, &MDADetune_LoadRecord},
    // 97 MDALeslie
    {"MDALES", "MDALeslie", "MDALeslie", 0, 4, NameList(kMDALeslieInputPinNames),
     NameList(kMDALeslieOutputPinNames), PackPinKinds({1, 1}), NameList(kMDALeslieParamNames), &MDALeslie_SetParameter, &MDALeslie_LoadRecord},
    // 98 VocalFilter
    {"VOCALF", "VocalFilter", "VocalFilter", 0, 4, NameList(kVocalFilterInputPinNames),
     NameList(kVocalFilterOutputPinNames), PackPinKinds({1, 1}), NameList(kVocalFilterParamNames), &VocalFilter_SetParameter, &VocalFilter_LoadRecord},
    // 99 ParamEq10
    {"PREQ10", "ParamEq10", "ParamEQ10", 0, 4, NameList(kParamEq10InputPinNames),
     NameList(kParamEq10OutputPinNames), PackPinKinds({1, 1}), NameList(kParamEq10ParamNames), &ParamEq10_SetParameter, &ParamEq10_LoadRecord},
    // 100 Sample
    {"Smp", "Sample", "Smp", 72, kNone, kNoNames,
     kNoNames, 0, NameList(kSampleParamNames), kNoSetter, &Sample_LoadRecord},
    // 101 SampleZone
    {"SMPZONE", "SampleZone", "SMPZONE", 144, kNone, kNoNames,
     kNoNames, 0, NameList(kSampleZoneParamNames), kNoSetter, &SampleZone_LoadRecord},
    // 102 SampleZoneGroup
    {"ZONEGRP", "SampleZoneGroup", "ZONEGRP", 192, kNone, kNoNames,
     kNoNames, 0, NameList(kSampleZoneGroupParamNames), kNoSetter, &SampleZoneGroup_LoadRecord},
    // 103 SampleInstrument
    {"SMPINSTR", "SampleInstrument", "SMPINSTR", 40, kNone, kNoNames,
     kNoNames, 0, NameList(kSampleInstrumentParamNames), kNoSetter, &SampleInstrument_LoadRecord},
    // 104 SamplePlayer
    {"SMPPLAY", "SamplePlayer", "SMPPLAY", 40, 0, NameList(kSamplePlayerInputPinNames),
     NameList(kSamplePlayerOutputPinNames), PackPinKinds({1, 1}), NameList(kSamplePlayerParamNames), &SamplePlayer_SetParameter, &SamplePlayer_LoadRecord},
};

template <typename T, typename F>
constexpr std::array<T, kModuleTypeCount> MakeColumn(F inField)
{
    std::array<T, kModuleTypeCount> column{};
    for (int t = 0; t < kModuleTypeCount; ++t)
        column[t] = inField(kRegistryRows[t]);
    return column;
}

constexpr std::array<uint32_t, (kModuleTypeCount + 7) / 8> PackOutputPinCounts()
{
    std::array<uint32_t, (kModuleTypeCount + 7) / 8> words{};
    for (int t = 0; t < kModuleTypeCount; ++t)
        words[t / 8] |= static_cast<uint32_t>(kRegistryRows[t].outputPins.count & 0xF) << (4 * (t % 8));
    return words;
}

constexpr bool RowsAreConsistent()
{
    for (int t = 0; t < kModuleTypeCount; ++t)
    {
        const RegistryRow& row = kRegistryRows[t];
        if (row.inputPins.count > kMaxModuleInputPins || row.outputPins.count > kMaxModuleOutputPins)
            return false;
        if (row.recordSize % 8 != 0)
            return false;
        if (row.outputPins.count < kMaxModuleOutputPins && (row.outputPinKinds >> (3 * row.outputPins.count)) != 0)
            return false;
    }
    return true;
}

static_assert(RowsAreConsistent(), "registry rows: pin counts, kinds or record sizes out of range");

const char* const kEmptyName = "";

} // namespace

constexpr std::array<const char*, kModuleTypeCount> kModuleTypeTags =
    MakeColumn<const char*>([](const RegistryRow& r) { return r.tag; });
constexpr std::array<const char*, kModuleTypeCount> kModuleTypeNames =
    MakeColumn<const char*>([](const RegistryRow& r) { return r.name; });
constexpr std::array<const char*, kModuleTypeCount> kModuleTypePrefixes =
    MakeColumn<const char*>([](const RegistryRow& r) { return r.prefix; });
constexpr std::array<int32_t, kModuleTypeCount> kModuleRecordSizes =
    MakeColumn<int32_t>([](const RegistryRow& r) { return r.recordSize; });
constexpr std::array<uint8_t, kModuleTypeCount> kModuleInputPinCounts =
    MakeColumn<uint8_t>([](const RegistryRow& r) { return static_cast<uint8_t>(r.inputPins.count); });
constexpr std::array<uint32_t, (kModuleTypeCount + 7) / 8> kModuleOutputPinCounts = PackOutputPinCounts();
constexpr std::array<uint32_t, kModuleTypeCount> kModuleOutputPinKinds =
    MakeColumn<uint32_t>([](const RegistryRow& r) { return r.outputPinKinds; });
constexpr std::array<ModuleNameList, kModuleTypeCount> kModuleInputPinNames =
    MakeColumn<ModuleNameList>([](const RegistryRow& r) { return r.inputPins; });
constexpr std::array<ModuleNameList, kModuleTypeCount> kModuleOutputPinNames =
    MakeColumn<ModuleNameList>([](const RegistryRow& r) { return r.outputPins; });
constexpr std::array<uint8_t, kModuleTypeCount> kModuleProcessGroups =
    MakeColumn<uint8_t>([](const RegistryRow& r) { return r.processGroup; });
constexpr std::array<ModuleNameList, kModuleTypeCount> kModuleParameterNames =
    MakeColumn<ModuleNameList>([](const RegistryRow& r) { return r.parameterNames; });
constexpr std::array<ModuleParameterSetter, kModuleTypeCount> kModuleParameterSetters =
    MakeColumn<ModuleParameterSetter>([](const RegistryRow& r) { return r.setter; });
constexpr std::array<ModuleRecordLoader, kModuleTypeCount> kModuleRecordLoaders =
    MakeColumn<ModuleRecordLoader>([](const RegistryRow& r) { return r.loader; });

const char* GetModuleTypeName(int32_t inTypeId)
{
    return IsValidModuleTypeId(inTypeId) ? kModuleTypeNames[inTypeId] : kEmptyName;
}

const char* GetModuleTypeTag(int32_t inTypeId)
{
    return IsValidModuleTypeId(inTypeId) ? kModuleTypeTags[inTypeId] : nullptr;
}

const char* GetModuleTypePrefix(int32_t inTypeId)
{
    return IsValidModuleTypeId(inTypeId) ? kModuleTypePrefixes[inTypeId] : kEmptyName;
}

int32_t GetModuleRecordSize(int32_t inTypeId)
{
    return IsValidModuleTypeId(inTypeId) ? kModuleRecordSizes[inTypeId] : 0;
}

int32_t GetModuleInputPinCount(int32_t inTypeId)
{
    return IsValidModuleTypeId(inTypeId) ? kModuleInputPinCounts[inTypeId] : 0;
}

int32_t GetModuleOutputPinCount(int32_t inTypeId)
{
    if (!IsValidModuleTypeId(inTypeId))
        return 0;
    return static_cast<int32_t>((kModuleOutputPinCounts[inTypeId / 8] >> (4 * (inTypeId % 8))) & 0xF);
}

int32_t GetModuleOutputPinKind(int32_t inTypeId, int32_t inPin)
{
    if (inPin < 0 || inPin >= GetModuleOutputPinCount(inTypeId))
        return -1;
    return static_cast<int32_t>((kModuleOutputPinKinds[inTypeId] >> (3 * inPin)) & 7);
}

uint8_t GetModuleProcessGroup(int32_t inTypeId)
{
    return IsValidModuleTypeId(inTypeId) ? kModuleProcessGroups[inTypeId] : kModuleProcessGroupNone;
}

namespace
{

const char* GetListEntry(const std::array<ModuleNameList, kModuleTypeCount>& inTable, int32_t inTypeId, int32_t inIndex)
{
    if (!IsValidModuleTypeId(inTypeId))
        return nullptr;
    const ModuleNameList& list = inTable[inTypeId];
    if (list.names == nullptr || inIndex < 0 || inIndex >= list.count)
        return nullptr;
    return list.names[inIndex];
}

} // namespace

const char* GetModuleInputPinName(int32_t inTypeId, int32_t inPin)
{
    return GetListEntry(kModuleInputPinNames, inTypeId, inPin);
}

const char* GetModuleOutputPinName(int32_t inTypeId, int32_t inPin)
{
    return GetListEntry(kModuleOutputPinNames, inTypeId, inPin);
}

const char* GetModuleParamName(int32_t inTypeId, int32_t inParamIndex)
{
    return GetListEntry(kModuleParameterNames, inTypeId, inParamIndex - 3);
}

int32_t GetModuleParamNameCount(int32_t inTypeId)
{
    return IsValidModuleTypeId(inTypeId) ? kModuleParameterNames[inTypeId].count : 0;
}

ModuleParameterSetter GetModuleParameterSetter(int32_t inTypeId)
{
    return IsValidModuleTypeId(inTypeId) ? kModuleParameterSetters[inTypeId] : kNoSetter;
}

ModuleRecordLoader GetModuleRecordLoader(int32_t inTypeId)
{
    return IsValidModuleTypeId(inTypeId) ? kModuleRecordLoaders[inTypeId] : kNoLoader;
}

int32_t FindModuleTypeByName(const char* inName)
{
    if (inName == nullptr || inName[0] == 0)
        return -1;
    // Most callers pass the table's own name (GetModuleTypeName): a pointer
    // match answers them without a string comparison per type. Names are
    // unique, so it is the same answer.
    for (int32_t t = 0; t < kModuleTypeCount; ++t)
        if (kModuleTypeNames[t] == inName)
            return t;
    for (int32_t t = 0; t < kModuleTypeCount; ++t)
        if (std::strcmp(kModuleTypeNames[t], inName) == 0)
            return t;
    return -1;
}

bool IsInsertEffectType(int32_t inTypeId)
{
    if (!IsValidModuleTypeId(inTypeId) || kModuleTypeTags[inTypeId] == nullptr)
        return false;
    const uint8_t group = kModuleProcessGroups[inTypeId];
    return kModuleRecordSizes[inTypeId] == 0 && (group == 4 || group == 5);
}

int32_t GetModuleFieldLimit(int32_t inTypeId)
{
    if (IsInsertEffectType(inTypeId))
        return kCarriedEffectRecordWords;
    return GetModuleRecordSize(inTypeId) / 4;
}

namespace
{

bool IsFieldInRecord(int32_t inFieldId, int32_t inLimit)
{
    return inFieldId >= kFirstModuleFieldId && inFieldId < inLimit;
}

} // namespace

int32_t BoundModuleFieldUpdates(int32_t inTypeId, int32_t* ioFieldIds, int32_t* ioFieldValues)
{
    const int32_t limit = GetModuleFieldLimit(inTypeId);
    int32_t cleared = 0;
    for (int i = 0; i < kMaxModuleFieldUpdates; ++i)
    {
        if (ioFieldIds[i] == 0 || IsFieldInRecord(ioFieldIds[i], limit))
            continue;
        ioFieldIds[i] = 0;
        ioFieldValues[i] = 0;
        ++cleared;
    }
    return cleared;
}

int32_t ApplyModuleFieldUpdates(int32_t inTypeId, void* ioRuntimeRecord,
                                const int32_t* inFieldIds, const int32_t* inFieldValues)
{
    const int32_t limit = GetModuleFieldLimit(inTypeId);
    int32_t stored = 0;
    for (int i = 0; i < kMaxModuleFieldUpdates; ++i)
    {
        if (!IsFieldInRecord(inFieldIds[i], limit))
            continue;
        SetRecordInt(ioRuntimeRecord, inFieldIds[i], inFieldValues[i]);
        ++stored;
    }
    return stored;
}

void RunModuleParameterSetter(int32_t inTypeId, int32_t inRawValue, int32_t inParamIndex,
                              float* outDisplayValue, ParameterUnitCode* outUnitCode,
                              int32_t* outFieldIds, int32_t* outFieldValues,
                              void* ioRuntimeRecord, KernelGlobals* inGlobals)
{
    GetModuleParameterSetter(inTypeId)(inRawValue, inParamIndex, outDisplayValue, outUnitCode,
                                       outFieldIds, outFieldValues, ioRuntimeRecord, inGlobals);
    BoundModuleFieldUpdates(inTypeId, outFieldIds, outFieldValues);
}

} // namespace CORVANE_ZELKO_NUVO
