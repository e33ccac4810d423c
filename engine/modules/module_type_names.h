/*
 * Holds constant arrays of names and no code that runs; a name is found by its position alone.
 * Array index 0 of a pin list is the first pin, and array index 0 of a parameter list is parameter
 * 3, so parameter p stands at p - 3. The lengths come from the initialisers, so adding, dropping
 * or moving a name shifts those after it, and a missing comma silently joins two names into one.
 * The parameter numbers in the modules' own tables must match: "type" of the sub bass is the fifth
 * name, parameter 7, as in its first row.
 */
#pragma once
// The names each module type gives its pins and parameters, as the
// registry's rows list them (module_type_registry.cpp includes this alone:
// its rows take each list's length at compile time).
//
// Thread contract: constant data; any thread.

namespace CORVANE_ZELKO_NUVO
{
namespace module_type_names
{

// Pin and parameter name lists, in pin order and from parameter index 3 on.

const char* const kKeyTriggOutputPinNames[] = {
    "TRIG",
};

// Three names, parameters 3 to 5. The messaging pair that many other lists carry at 5 and 6 is
// absent, so "trig state" takes 5.
const char* const kKeyTriggParamNames[] = {
    "synth type", "process order", "trig state",
};

// "KF n" stands at array index n and "Trig n" at n + 5, with VELOCITY between them at 5. The
// "TRIG" at 0 is a pin of its own, apart from the four numbered ones.
const char* const kKeyboardOutputPinNames[] = {
    "TRIG", "KF 1", "KF 2", "KF 3", "KF 4", "VELOCITY", "Trig 1", "Trig 2", "Trig 3", "Trig 4",
};

// Five shared names at parameters 3 to 7, then eight for each of four outputs in the same order.
// The block of output n starts at 8n: "output3 min note" is 24 and "output3 mode" is 31. The last
// name, "output4 mode", is parameter 39. A setting added to one output has to be added to all four
// to keep this step of eight.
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

// The order is FM, AM, PWM, SYNC, at array indices 0 to 3; there is no audio input, unlike the
// filter, whose audio comes first.
const char* const kOscillatorInputPinNames[] = {
    "FM", "AM", "PWM", "SYNC",
};

const char* const kOscillatorOutputPinNames[] = {
    "AUDIO", "SYNC",
};

// Parameter 5 is "tuning" here, where most lists have "enable_messaging". The four "wave out"
// names take 12 to 15, and the internal pulse width settings close the list at 20 to 22.
const char* const kOscillatorParamNames[] = {
    "synth type", "process order", "tuning", "message_rate", "range", "width", "fine tune",
    "coarse tune", "synchro on", "wave out 1", "wave out 2", "wave out 3", "wave out 4", "on",
    "low freq", "level", "driver frequency", "internal pwm on", "internal pwm rate",
    "internal pwm amt",
};

// Audio stands at 0 and the modulation inputs follow as FM, RM, AM, an order that differs from the
// oscillator's FM, AM.
const char* const kFilterInputPinNames[] = {
    "AUDIO", "FM", "RM", "AM",
};

const char* const kFilterOutputPinNames[] = {
    "AUDIO",
};

// Shares its first four names with the oscillator, "tuning" at 5 included; the filter's own begin
// with "frequency" at 7 and end with "quality lv" at 17.
const char* const kFilterParamNames[] = {
    "synth type", "process order", "tuning", "message_rate", "frequency", "resonance", "fine tune",
    "notch freq", "type", "subtype", "gain", "pole", "bypass", "init lvl", "quality lv",
};

// The pins are grouped by filter and not by side: L and R of the first at array indices 0 and 1,
// of the second at 2 and 3. The outputs use the same order, so an input and its output share an
// index.
const char* const kDualStereoFilterInputPinNames[] = {
    "Audio L1", "Audio R1", "Audio L2", "Audio R2",
};

const char* const kDualStereoFilterOutputPinNames[] = {
    "Audio L1", "Audio R1", "Audio L2", "Audio R2",
};

// After the four common names come two blocks of seven in the same order, at 7 to 13 and 14 to 20.
// Adding 7 to a parameter of the first filter gives that of the second: "drive" is 10 and 17.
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

// Release comes before sustain here, at array indices 3 and 4, and the parameter list below keeps
// that order.
const char* const kEnvelopeInputPinNames[] = {
    "TRIG", "ATT", "DEC", "REL", "SUS", "AM",
};

const char* const kEnvelopeOutputPinNames[] = {
    "OUTPUT", "END",
};

// Release time is 10 and sustain level 11, so the usual attack, decay, sustain, release order does
// not hold. The three slopes are not together either: attack at 12, release at 16, decay at 19.
const char* const kEnvelopeParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "feedback info",
    "attack time", "decay time", "release time", "sustain level", "attack slope", "pre decay level",
    "pre decay time", "invert", "release slope", "delay time", "no sustain", "decay slope",
};

// The audio input is at array index 0 and the envelope at 1; PAN is last, at 3, although the pan
// parameter comes first among the amplifier's own.
const char* const kVcaInputPinNames[] = {
    "AUDIO", "ENV", "AM", "PAN",
};

const char* const kVcaOutputPinNames[] = {
    "Audio L", "Audio R",
};

// Own parameters start at 7 with "pan", then "level" at 8 and "out_gain" at 9; the two level names
// are separate parameters.
const char* const kVcaParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "pan", "level", "out_gain",
};

const char* const kLfoInputPinNames[] = {
    "TRIG", "AM", "FM", "PWM",
};

const char* const kLfoOutputPinNames[] = {
    "OUTPUT",
};

// There are three "wave out" parameters, 16 to 18, but a single output pin above. "feedback info"
// at 7 puts "rate" at 8, one later than the first own setting in lists without it.
const char* const kLfoParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "feedback info", "rate",
    "shape", "width", "sync midi on", "rate range", "delay", "fade in", "free run", "wave out 1",
    "wave out 2", "wave out 3",
};

// Channel n is at array index n - 1, and AM follows the five audio inputs at 5.
const char* const kMiniMixerInputPinNames[] = {
    "Audio 1", "Audio 2", "Audio 3", "Audio 4", "Audio 5", "AM",
};

const char* const kMiniMixerOutputPinNames[] = {
    "AUDIO",
};

// One gain per audio input: "gain ch" n is parameter n + 6, so channel 5 is 11. The AM input has
// no parameter in the list.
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

// Only "synth type" comes before the effect's own names, so "dry wet" is parameter 4 here and not
// 7 as in the kReverbParamNames list. A number taken from one reverb does not fit the other.
const char* const kReverb2ParamNames[] = {
    "synth type", "dry wet", "gain", "damping", "bandwidth", "decay", "predelay time",
    "predelay feed forward", "predelay feed back",
};

// TRIG comes first, so the audio to be processed is at array index 1 and not 0. The HFO and offset
// inputs at 3 to 5 have parameters in the same order at 9 to 11.
const char* const kRingModInputPinNames[] = {
    "TRIG", "AUDIO", "MULT", "HFO_FREQ", "HFO_AMOUNT", "DC_OFFSET",
};

const char* const kRingModOutputPinNames[] = {
    "AUDIO",
};

// "out gain" at 8 and "output gain" at 17 are two different parameters, so a search by name has to
// match the whole text.
const char* const kRingModParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain",
    "hfo freq", "hfo amount", "dc offset", "depth", "rate", "freq env decay time", "env amount",
    "oversample on", "output gain",
};

const char* const kBodShiftInputPinNames[] = {
    "AUDIO", "FM", "AM",
};

// Three outputs, with the mix last at array index 2; the two shifted signals stand before it at 0
// and 1.
const char* const kBodShiftOutputPinNames[] = {
    "Audio A", "Audio B", "MIX",
};

// Own settings follow the dry wet and gain pair of 7 and 8: "range" is 9, "freq" 10 and "mixture"
// 11.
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

// Nothing but the four common names, parameters 3 to 6, so there is no setting of its own at 7.
const char* const kBypassParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate",
};

// The two control inputs follow the audio pair at array indices 2 and 3, and their parameters
// stand at 9 and 10, so adding 7 leads from pin to parameter.
const char* const kBitCrusherInputPinNames[] = {
    "Audio 1", "Audio 2", "BITDEPTH", "DOWNSAMPLE",
};

const char* const kBitCrusherOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

// "stereo" closes the list at 11; unlike bit depth and downsample it has no input pin.
const char* const kBitCrusherParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain",
    "bitdepth", "downsample", "stereo",
};

// The control pins run delay, rate, depth, feedback, while the parameters below run rate, depth,
// then delay and feedback. No fixed offset leads from one to the other: DELAY is pin 2 and
// parameter 13, RATE is pin 3 and parameter 9.
const char* const kChorusInputPinNames[] = {
    "Audio 1", "Audio 2", "DELAY", "RATE", "DEPTH", "FEEDBACK",
};

const char* const kChorusOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

// "shape" and "spread" at 11 and 12 stand between "depth" at 10 and "delay" at 13.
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

// Per-channel settings come in pairs, channel 1 first: time at 9 and 10, feedback at 11 and 12,
// cross feedback at 13 and 14. The filter follows at 15 to 17, and three switches end the list at
// 18 to 20.
const char* const kDelayParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain",
    "time ch1", "time ch2", "feedback ch1", "feedback ch2", "cross feedback ch1",
    "cross feedback ch2", "filter type", "filter cutoff", "filter res", "lock ctrl delay time",
    "Midi_Sync", "Ping Pong on",
};

// The four control pins at array indices 2 to 5 match parameters 9 to 12 below in the same order,
// so adding 7 to the pin gives the parameter.
const char* const kReverbInputPinNames[] = {
    "Audio 1", "Audio 2", "FEEDBACK_CH1", "FEEDBACK_CH2", "DAMPING_CH1", "DAMPING_CH2",
};

const char* const kReverbOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

// "damping low" at 13 is a single setting for both channels, after the damping frequencies at 11
// and 12, which are one per channel.
const char* const kReverbParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain",
    "feedback ch1", "feedback ch2", "damping freq ch1", "damping freq ch2", "damping low",
    "predelay", "stereo",
};

// One audio input and one output, although the parameter list has a "stereo" entry; the two other
// reverbs name two audio inputs.
const char* const kPlateReverbInputPinNames[] = {
    "AUDIO",
};

const char* const kPlateReverbOutputPinNames[] = {
    "AUDIO",
};

// Wet and dry are separate levels at 13 and 14, with no "dry wet" or "out gain" at 7 and 8; those
// numbers are "room_size" and "pre_delay" here.
const char* const kPlateReverbParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "room_size", "pre_delay",
    "damp", "low_cut", "high_cut", "stereo", "wet", "dry",
};

// DRIVE is pin 2 and FEEDBACK pin 3, but the parameters are the other way round: "feedback" is 9
// and "drive" 10.
const char* const kDistortionInputPinNames[] = {
    "Audio 1", "Audio 2", "DRIVE", "FEEDBACK",
};

const char* const kDistortionOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

// "out gain" at 8 and "out vol" at 12 are separate parameters, as are "feedback" at 9 and
// "feedback frac" at 13.
const char* const kDistortionParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain",
    "feedback", "drive", "function", "out vol", "feedback frac", "oversample", "mono stereo",
    "dc offset", "norm factor",
};

// Forty pins in left and right pairs: input n has L at array index 2(n - 1) and R right after it.
// INP07_L is 12, INP20_R is 39.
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

// "Valid" takes parameter 3, so slice n starts at 4n: level 4n, mute 4n + 1, solo 4n + 2, output
// number 4n + 3. SLICE5 Solo is 22 and SLICE20 OutNum is 83, which leaves 84 for "ComputePeakVal".
// The slices are in step with the twenty input pairs above.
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

// The shelves have two settings and the peaks three, so the bands are not evenly spaced: they
// start at 9, 11, 14 and 17. The four on/off switches are kept apart at 19 to 22, in the same band
// order, with "stereo" last at 23.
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

// Each of the two phasers has five settings in the same order, at 10 to 14 and 15 to 19, so adding
// 5 leads from the first to the second. Settings shared by both follow from "mix 1 2" at 20
// onward, up to "pad" at 29.
const char* const kAnalogDualPhaserParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "dry wet", "out gain",
    "input drive", "feedback 1", "sweep 1", "lfo amount 1", "lfo shape 1", "lfo rate 1",
    "feedback 2", "sweep 2", "lfo amount 2", "lfo shape 2", "lfo rate 2", "mix 1 2", "invert lfo",
    "midi sync", "routing", "lock", "in stage out mix", "output drive", "stereo", "oversample",
    "pad",
};

// Starts with "valid" at 3 in place of "synth type" and has no pin lists. Enable switches and
// their values are neighbours in places: bend at 6 and 7, portamento at 11 and 12, unison at 16
// and 17. The note limits end the list at 25 and 26.
const char* const kProgramHeaderParamNames[] = {
    "valid", "mPlayMode", "mRetrig", "mEnableBend", "mBendRange", "mEnableVelocity",
    "mEnableLegato", "mEnableAftertouch", "mEnablePortamento", "mPortamentoValue", "mEnableDecay",
    "mEnableExpression", "mVoiceDetuneValue", "mUnison", "mUnisonDetune", "mPolyphony",
    "mGeneralTune", "mPedalGlideOn", "mPedalReleaseOn", "mSequencerOn", "mSequencerBank",
    "mSequencerProgram", "mLoNote", "mHiNote",
};

// Outputs only, with no input list: the four pins stand at array indices 0 to 3.
const char* const kProgInputsOutputPinNames[] = {
    "Pitch Bend", "Pressure", "Mod Wheel", "Expression",
};

// Bend and after touch have switches at 6 and 5, and "bend range" is 7. The mod wheel and
// expression outputs have no parameter.
const char* const kProgInputsParamNames[] = {
    "synth type", "process order", "enable after touch", "enable bend", "bend range",
};

// Modulation input n stands at array index n + 1, after the audio pair, so "Mod 8" is 9. No
// parameter list with the kEffect prefix goes with these pins.
const char* const kEffectInputPinNames[] = {
    "Audio L", "Audio R", "Mod 1", "Mod 2", "Mod 3", "Mod 4", "Mod 5", "Mod 6", "Mod 7", "Mod 8",
};

const char* const kEffectOutputPinNames[] = {
    "Audio L", "Audio R",
};

// Differs from the stereo filter's inputs only in the last name, MM1 at array index 4, where that
// one has AM1.
const char* const kMultiModeFilterInputPinNames[] = {
    "Audio L", "Audio R", "FM1", "RM1", "MM1",
};

const char* const kMultiModeFilterOutputPinNames[] = {
    "Audio L", "Audio R",
};

// None of the common names come first, so the filter's own settings begin at 3: "cutoff" is 5 and
// "res" 6, against "frequency" 7 and "resonance" 8 in the stereo filter.
const char* const kMultiModeFilterParamNames[] = {
    "bp_multimode", "multi_mode", "cutoff", "res", "bypass",
};

// Three levels behind "valid": audio in at 4, master at 5, headphone at 6. There are no pin lists
// for this type.
const char* const kGlobalKernelLevelsParamNames[] = {
    "valid", "audio in", "master", "headphone",
};

// Eight outputs and no input list; "Audio n" is at array index n - 1.
const char* const kFakeSourceOutputPinNames[] = {
    "Audio 1", "Audio 2", "Audio 3", "Audio 4", "Audio 5", "Audio 6", "Audio 7", "Audio 8",
};

const char* const kFakeSourceParamNames[] = {
    "valid", "process order", "enable_messaging", "message_rate",
};

// The attack and release each have a start and an end, in pairs at 5 and 6 and at 7 and 8; "gain"
// is 9.
const char* const kSampleServerSettingsParamNames[] = {
    "valid", "reverse", "attack_start", "attack_end", "release_start", "release_end", "gain",
};

const char* const kFakeDestinationInputPinNames[] = {
    "AUDIO",
};

// "message rate" is spelled with a space here and with an underscore in the other lists, so a
// comparison of names would not match it.
const char* const kFakeDestinationParamNames[] = {
    "valid", "process order", "enable_messaging", "message rate",
};

const char* const kCompressorInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kCompressorOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

// "in gain" takes 8, the place of "out gain" in most effects with a dry wet setting, and "out
// gain" moves to 11 behind threshold and ratio. Attack and release follow at 12 and 13.
const char* const kCompressorParamNames[] = {
    "valid", "process order", "enable_messaging", "message_rate", "dry wet", "in gain", "threshold",
    "ratio", "out gain", "attack", "release",
};

// Sixteen choke group masks end the list: the mask of group n is parameter n + 9, so group 1 is 10
// and group 16 is 25.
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

// The gain and the two offsets are at 7, 8 and 9; "dc_offset" and "am_offset" are separate values.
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

// The seven names from 7 on are those of one block in the dual stereo filter, in the same order,
// so a setting has the same number here as in the first half of that list.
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

// Two samples with two settings each, grouped by setting and not by sample: the counts at 11 and
// 12, the ids at 13 and 14. Sample 1 is thus 11 and 13, and sample 2 is 12 and 14.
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

// "damping" is 7 and "frequency" 9; of the input pins above, DAMP is last at array index 2.
const char* const kKarplusStrongParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "damping", "noiseAmount",
    "frequency", "poles",
};

// MASS, STIF and DAMP at array indices 2 to 4 match "gmass", "gstiffness" and "gdamping" at
// parameters 9 to 11, an offset of 7.
const char* const kSpringMassInputPinNames[] = {
    "Audio IN", "AM", "MASS", "STIF", "DAMP",
};

const char* const kSpringMassOutputPinNames[] = {
    "OUT",
};

// After the global settings come five masses at 15 to 19 and six springs with two names each.
// Spring n has its stiffness at 18 + 2n and its type at 19 + 2n, so spring 4 is 26 and 27 and the
// list ends at 31. Changing the number of masses moves all the springs.
const char* const kSpringMassParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "inputindex", "outputindex",
    "gmass", "gstiffness", "gdamping", "ingain", "outgain", "nonlinearity", "MassStruct1 mass",
    "MassStruct2 mass", "MassStruct3 mass", "MassStruct4 mass", "MassStruct5 mass",
    "SpringStruct1 stiffness", "SpringStruct1 springType", "SpringStruct2 stiffness",
    "SpringStruct2 springType", "SpringStruct3 stiffness", "SpringStruct3 springType",
    "SpringStruct4 stiffness", "SpringStruct4 springType", "SpringStruct5 stiffness",
    "SpringStruct5 springType", "SpringStruct6 stiffness", "SpringStruct6 springType",
};

// After "valid" at 3 the list is a flat table of 6 groups by 4 slots by 15 fields, 361 names in
// all. Field f, counted from 0 at "Type", of "Assignment i j" is parameter 4 + 15 * (4i + j) + f.
// "Assignment2 1 ParamId" is 4 + 15 * 9 + 5 = 144, and the last, "Assignment5 3 Mode", is 363. The
// fields keep one order throughout, so a field added to one slot must be added to all 24.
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

// Each of the three pads has six names, and pad n starts at 6n: "LivePadFX2 IsAssigned" is 12 and
// "LivePadFX2 YValue" is 17. "SoftClip" comes after the last pad, at 24.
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

// "dry wet" is at 7 as in many effects, but 8 is "action number" and not an output gain; "bypass"
// ends the list at 11.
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

// The six settings take 7 to 12. There is no dry wet, and the gain is last, at 12.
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

// No dry wet or output gain here: rate, depth, feedback and delay take 7 to 10 directly after the
// common names.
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

// Two settings, "pan" at 7 and "motion" at 8.
const char* const kMDARoundPannerParamNames[] = {
    "synth type", "process order", "enable_messaging", "message_rate", "pan", "motion",
};

const char* const kMDASubBassInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDASubBassOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

// The last four names are parameters 7 to 10, the numbers used by the rows of the sub bass table.
// Its wet and dry levels have no name because they are set in Bind and not read from the record.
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

// The five settings take 7 to 11, as in the limiter's rows. "gain" at 8 is the field the code
// calls TRIM, the output trim, and not the smoothed gain the limiter computes.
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

// Starts at 3 with the type, with no common names before it, as the chorus rows do. The names and
// the fields differ for two of them: "StereoProfondeur" at 7 is the DELAY field, which scales the
// stereo sweep, and "DelaiNominal" at 8 is the AMOUNT field, which the sweep factor multiplies.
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

// Output gain comes first at 3 and "dry wet" last at 9, the reverse of the usual order. "feedback
// tone" at 6 is separate from "feedback" at 5.
const char* const kMDADubDelayParamNames[] = {
    "out gain", "delay time", "feedback", "feedback tone", "LFO depth", "LFO rate", "dry wet",
};

const char* const kMDADetuneInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDADetuneOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

// Four settings from 3 to 6 with no common names before them.
const char* const kMDADetuneParamNames[] = {
    "detune", "mix", "output", "latency",
};

const char* const kMDALeslieInputPinNames[] = {
    "Audio 1", "Audio 2",
};

const char* const kMDALeslieOutputPinNames[] = {
    "Audio 1", "Audio 2",
};

// The two rotors are not alike: low has width and throb at 5 and 6, while high has width, depth
// and throb at 7 to 9. No fixed offset therefore leads from a low setting to its high one.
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

// Six settings at 3 to 8, then three names for each of five vowels: "Is" of vowel n is 6 + 3n,
// with X and Y right after it. Vowel 4 is 18 to 20 and the list ends at 23.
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

// The eight numbered names begin with a space and carry no other text; number n is parameter n +
// 6, from 7 to 14. The two shelf gains come before them at 5 and 6.
const char* const kParamEq10ParamNames[] = {
    "dry wet", "out gain", "lfshelf_gain", "hfshelf_gain", " 1", " 2", " 3", " 4", " 5", " 6", " 7",
    " 8",
};

// The loop bounds at 8 and 9 come before the overall start and end at 10 and 11, so the two pairs
// are easily swapped.
const char* const kSampleParamNames[] = {
    "sample id", "pitch", "pitch mode", "direction", "loop mode", "loop start", "loop end", "start",
    "end", "gain",
};

// Two numbered runs follow each other, 1 to 35 and then 1 to 36, so most names occur twice and
// only the position tells them apart. Number n of the first run is parameter n + 2 and of the
// second n + 37: " 10" is both 12 and 47. The list ends at 73.
const char* const kSampleZoneParamNames[] = {
    " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", " 10", " 11", " 12", " 13", " 14", " 15",
    " 16", " 17", " 18", " 19", " 20", " 21", " 22", " 23", " 24", " 25", " 26", " 27", " 28",
    " 29", " 30", " 31", " 32", " 33", " 34", " 35", " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8",
    " 9", " 10", " 11", " 12", " 13", " 14", " 15", " 16", " 17", " 18", " 19", " 20", " 21", " 22",
    " 23", " 24", " 25", " 26", " 27", " 28", " 29", " 30", " 31", " 32", " 33", " 34", " 35",
    " 36",
};

// Behind the matrix position at 3 and 4 come two numbered runs, 1 to 8 and 1 to 64. Number n is
// parameter n + 4 in the first and n + 12 in the second, so " 8" is both 12 and 20 and the last
// name is 76. As above, a look-up by name cannot tell the runs apart.
const char* const kSampleZoneGroupParamNames[] = {
    "matrix_x", "matrix_y", " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 1", " 2", " 3", " 4",
    " 5", " 6", " 7", " 8", " 9", " 10", " 11", " 12", " 13", " 14", " 15", " 16", " 17", " 18",
    " 19", " 20", " 21", " 22", " 23", " 24", " 25", " 26", " 27", " 28", " 29", " 30", " 31",
    " 32", " 33", " 34", " 35", " 36", " 37", " 38", " 39", " 40", " 41", " 42", " 43", " 44",
    " 45", " 46", " 47", " 48", " 49", " 50", " 51", " 52", " 53", " 54", " 55", " 56", " 57",
    " 58", " 59", " 60", " 61", " 62", " 63", " 64",
};

// Number n is parameter n + 2, from 3 to 10; nothing comes before the numbers.
const char* const kSampleInstrumentParamNames[] = {
    " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8",
};

// The same first three inputs as the sample oscillator, without its VELOCITY pin.
const char* const kSamplePlayerInputPinNames[] = {
    "TRIG", "FM", "AM",
};

const char* const kSamplePlayerOutputPinNames[] = {
    "Audio L", "Audio R",
};

// Only "synth type" is shared with the common names, so "zone group" is 4 and "pitch" 5.
const char* const kSamplePlayerParamNames[] = {
    "synth type", "zone group", "pitch",
};

} // namespace module_type_names
} // namespace CORVANE_ZELKO_NUVO
