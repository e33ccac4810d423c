/*
 * Describes the module types in one compile-time table and hands that data to the core as parallel
 * columns indexed by type id. RowsAreConsistent checks kRegistryRows during the build, then
 * MakeColumn and PackOutputPinCounts turn its rows into arrays holding one property apiece.
 * kModuleTypeColumns collects pointers to those arrays, and a static initialiser passes it on
 * through InstallModuleTypeTable before main needs it. A row's position is its type id, so
 * inserting, removing or swapping rows renumbers types in all the columns at once.
 */
#include "core/module_type_registry.h"
#include "engine/modules/module_type_names.h"
#include "engine/modules/module_registration.h"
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

using namespace module_type_names;

// Stands for "no pins" or "no parameters". Its pointer is null, so code must be guided by the
// count: a loop bounded by 0 never touches the pointer. C++ has no zero-length arrays, which is
// why NameList cannot produce this value.
constexpr ModuleNameList kNoNames{nullptr, 0};

// Takes the count from the array's type, so adding a string to a name list updates the matching
// pin or parameter count without touching the table. A plain pointer will not compile here, since
// its length would be lost. The strings are not copied: the result points at the caller's array,
// which must have static storage for the constexpr table to hold its address.
template <size_t N>
constexpr ModuleNameList NameList(const char* const (&inNames)[N])
{
    return ModuleNameList{inNames, static_cast<int32_t>(N)};
}

// Packs pin kinds into one word at three bits per pin, the first pin lowest. Oscillator's {1, 5}
// becomes 1 | (5 << 3) = 41, and pin 1 is read back as (41 >> 3) & 7 = 5. Order in the list must
// therefore match the order of the output pin names.
constexpr uint32_t PackPinKinds(std::initializer_list<int> inKinds)
{
    // Starts at zero, so pins without a listed kind read back as kind 0. That is also a value in
    // real use: Envelope's {0, 4} gives 32, with kind 0 for its first pin.
    uint32_t word = 0;
    int pin = 0;
    // The mask keeps a kind inside its own three bits, so one above 7 is cut down instead of
    // spilling into the next pin. Keyboard's ten kinds use bits 0 to 29; an eleventh would start
    // at bit 30 and lose its top bit, and a twelfth would shift by 33, which a constant expression
    // rejects.
    for (int kind : inKinds)
        word |= static_cast<uint32_t>(kind & 7) << (3 * pin++);
    return word;
}

// Marks rows that belong to no process group, such as ProgramHeader and Sample. Use it instead of
// a literal 0, because 0 appears as a group number in rows such as Oscillator.
constexpr uint8_t kNone = kModuleProcessGroupNone;
// Fills the setter slot of types that take no parameter changes. The slot then holds a real
// function address, so a null test on the column does not reveal whether a type has its own
// setter.
constexpr ModuleParameterSetter kNoSetter = &EmptySlotFunction;
// Does the same for the loader slot, using the same function name; the declared pointer type on
// the left settles which signature is meant.
constexpr ModuleRecordLoader kNoLoader = &EmptySlotFunction;

// One table row, filled by position rather than by field name. Neighbouring fields often share a
// type, for instance the three leading strings or the two pin lists, so swapped values compile
// without complaint. Adding or moving a field means editing all the rows and the column that
// extracts it.
struct RegistryRow
{
    // Null for types that have just a name, a prefix and a process group; those rows also have
    // size 0, no pins, no parameter names and the empty setter and loader. Lengths vary, from
    // "Smp" to "KarplusStrong", so do not assume a fixed width.
    const char* tag;
    // Can differ from the tag, and the two sets overlap: "Flanger" is the name of type 25 but the
    // tag of type 89. A lookup must not mix the two columns. Unused ids hold an empty string here,
    // not null.
    const char* name;
    // Not a unique key: Sequencer and Sequence both have "Seq", and several rows hold the literal
    // text "none", which is an ordinary string to any code that reads it.
    const char* prefix;
    // In bytes and a multiple of 8, which RowsAreConsistent enforces. Zero does not mean the type
    // is unused: Delay and Reverb have size 0 yet carry their own setter and loader.
    int32_t recordSize;
    // Small group number, 0 to 6 in the present rows, or kNone. It is stored in a byte, so a new
    // group number has to fit in one.
    uint8_t processGroup;
    // Supplies both the input names and the input count, so the two columns built from it cannot
    // disagree.
    ModuleNameList inputPins;
    // Its count decides how many entries of outputPinKinds are meaningful. FakeDestination has
    // inputs but no outputs, so its kinds word has to be 0.
    ModuleNameList outputPins;
    // Three bits per output pin as laid out by PackPinKinds. Inputs have no such word in the row.
    uint32_t outputPinKinds;
    // Says nothing about the setter: KeyTrigg lists parameters but has the empty setter, while
    // Effect has a setter and no names.
    ModuleNameList parameterNames;
    // Must be a function or kNoSetter. Leaving it out of a row would value-initialise it to null,
    // and a call through the column would then fail.
    ModuleParameterSetter setter;
    // Independent of the setter: Sample and ProgramHeader have a loader but keep the empty setter.
    // The same rule about null applies.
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

// Copies one property of all the rows into its own array by calling inField on each row. T appears
// just in the return type and cannot be deduced, so callers name it, while F comes from the
// lambda. The lambdas must stay usable in constant expressions, because the results initialise
// constexpr arrays.
template <typename T, typename F>
constexpr std::array<T, kModuleTypeCount> MakeColumn(F inField)
{
    // The braces value-initialise the array. Without them its elements would be indeterminate for
    // types such as int32_t, which constexpr functions reject before C++20.
    std::array<T, kModuleTypeCount> column{};
    // Index t is copied unchanged from row to column, which is what keeps all the columns aligned
    // on the same type id.
    for (int t = 0; t < kModuleTypeCount; ++t)
        column[t] = inField(kRegistryRows[t]);
    return column;
}

// Packs output pin counts at four bits per type, eight types to a word. Adding 7 before dividing
// rounds up, so 105 types need 112 / 8 = 14 words and a partly filled last word is still
// allocated.
constexpr std::array<uint32_t, (kModuleTypeCount + 7) / 8> PackOutputPinCounts()
{
    // Must start at zero because the loop merges counts in with OR and does not clear bits first.
    std::array<uint32_t, (kModuleTypeCount + 7) / 8> words{};
    // Type 75 lands in word 75 / 8 = 9 at shift 4 * (75 % 8) = 12, and is read back as (words[9]
    // >> 12) & 0xF. Four bits hold counts up to 15; a count of 16 would be stored as 0, so raising
    // the output pin limit past 15 needs a wider field here and in the readers. The unsigned cast
    // allows the eighth type's shift of 28 to reach the top bit.
    for (int t = 0; t < kModuleTypeCount; ++t)
        words[t / 8] |= static_cast<uint32_t>(kRegistryRows[t].outputPins.count & 0xF) << (4 * (t % 8));
    return words;
}

// Checks the rules that the field types cannot express, row by row, and stops at the first row
// that breaks one. It runs inside the static_assert below, so it has no cost at run time.
constexpr bool RowsAreConsistent()
{
    // Covers unused ids as well; their empty lists, zero size and zero kinds pass all three tests.
    for (int t = 0; t < kModuleTypeCount; ++t)
    {
        const RegistryRow& row = kRegistryRows[t];
        // Bounds both counts before they are narrowed to a byte or to four bits in the columns. A
        // list that grows beyond the limit stops the build here.
        if (row.inputPins.count > kMaxModuleInputPins || row.outputPins.count > kMaxModuleOutputPins)
            return false;
        // Zero passes, which lets types without a record size stay in the table. A size of 44
        // would fail, as 44 % 8 is 4; 48 would pass.
        if (row.recordSize % 8 != 0)
            return false;
        // Shifts away the kinds of the pins that exist; anything left belongs to pins that do not.
        // For a one-pin row, {1} leaves 1 >> 3 = 0, but {1, 1} packs to 9 and leaves 1, so it
        // fails. A row at the pin limit has no spare pins and skips the test. Kinds left out at
        // the end look like kind 0, so compare the list length with the pin names by hand.
        if (row.outputPins.count < kMaxModuleOutputPins && (row.outputPinKinds >> (3 * row.outputPins.count)) != 0)
            return false;
    }
    return true;
}

// Turns a bad row into a build error. The message is the same for all the checks, so after a
// failure look first at the rows or name lists changed last.
static_assert(RowsAreConsistent(), "registry rows: pin counts, kinds or record sizes out of range");

} // namespace

// Contains null entries for types without a tag. A search by tag must test for null before
// comparing strings, since strcmp on a null pointer is undefined.
constexpr std::array<const char*, kModuleTypeCount> kModuleTypeTags =
    MakeColumn<const char*>([](const RegistryRow& r) { return r.tag; });
// Holds no null pointers, but ids 71 and 77 to 81 give an empty string, so a search for "" would
// match an unused id.
constexpr std::array<const char*, kModuleTypeCount> kModuleTypeNames =
    MakeColumn<const char*>([](const RegistryRow& r) { return r.name; });
// Indexed by type id like the tags and names. Searching it backwards from text to id is ambiguous,
// because some prefixes repeat.
constexpr std::array<const char*, kModuleTypeCount> kModuleTypePrefixes =
    MakeColumn<const char*>([](const RegistryRow& r) { return r.prefix; });
// Gives bytes per record, for example 88 at index 2 for Keyboard. Treat 0 as "no size recorded
// here" and not as proof that the id is invalid.
constexpr std::array<int32_t, kModuleTypeCount> kModuleRecordSizes =
    MakeColumn<int32_t>([](const RegistryRow& r) { return r.recordSize; });
// One byte per type and not packed, unlike the output counts, so the type id indexes it directly.
constexpr std::array<uint8_t, kModuleTypeCount> kModuleInputPinCounts =
    MakeColumn<uint8_t>([](const RegistryRow& r) { return static_cast<uint8_t>(r.inputPins.count); });
// The exception among the columns: it has one word per eight types. Indexing it with a type id
// directly would read the wrong word or run past the end; divide by 8 for the word, then shift by
// four times the remainder.
constexpr std::array<uint32_t, (kModuleTypeCount + 7) / 8> kModuleOutputPinCounts = PackOutputPinCounts();
// One full word per type. Take pin p as (word >> (3 * p)) & 7, and first check p against the
// output count, since absent pins also read as 0.
constexpr std::array<uint32_t, kModuleTypeCount> kModuleOutputPinKinds =
    MakeColumn<uint32_t>([](const RegistryRow& r) { return r.outputPinKinds; });
// Carries pointer and count together, so walking the names needs no second column. Types without
// inputs have a null pointer and count 0.
constexpr std::array<ModuleNameList, kModuleTypeCount> kModuleInputPinNames =
    MakeColumn<ModuleNameList>([](const RegistryRow& r) { return r.inputPins; });
// Holds the same output counts as the packed words, in unpacked form, because both come from the
// outputPins field.
constexpr std::array<ModuleNameList, kModuleTypeCount> kModuleOutputPinNames =
    MakeColumn<ModuleNameList>([](const RegistryRow& r) { return r.outputPins; });
// Entries equal to kModuleProcessGroupNone are not group numbers, so test for that value before
// using one as an index.
constexpr std::array<uint8_t, kModuleTypeCount> kModuleProcessGroups =
    MakeColumn<uint8_t>([](const RegistryRow& r) { return r.processGroup; });
// The position of a name in its list depends on the array order in the names header, so reordering
// that array changes which index a name is found at.
constexpr std::array<ModuleNameList, kModuleTypeCount> kModuleParameterNames =
    MakeColumn<ModuleNameList>([](const RegistryRow& r) { return r.parameterNames; });
// Types without their own setter hold EmptySlotFunction, so the present rows leave no null entry
// to guard against.
constexpr std::array<ModuleParameterSetter, kModuleTypeCount> kModuleParameterSetters =
    MakeColumn<ModuleParameterSetter>([](const RegistryRow& r) { return r.setter; });
// Filled in the same way as the setters. Types with a setter also have a loader in the present
// rows, but not the reverse.
constexpr std::array<ModuleRecordLoader, kModuleTypeCount> kModuleRecordLoaders =
    MakeColumn<ModuleRecordLoader>([](const RegistryRow& r) { return r.loader; });

namespace
{

// Filled by position, in an order that differs from RegistryRow: the process groups come after the
// output pin names. Several neighbours have the same pointer type, such as tags, names and
// prefixes, so a swap would compile and silently mislabel data. The pointers refer to arrays of
// static duration, and everything here is constant-initialised, so it is complete before any
// dynamic initialiser runs.
constexpr ModuleTypeColumns kModuleTypeColumns{
    kModuleTypeTags.data(),        kModuleTypeNames.data(),       kModuleTypePrefixes.data(),
    kModuleRecordSizes.data(),     kModuleInputPinCounts.data(),  kModuleOutputPinCounts.data(),
    kModuleOutputPinKinds.data(),  kModuleInputPinNames.data(),   kModuleOutputPinNames.data(),
    kModuleProcessGroups.data(),   kModuleParameterNames.data(),  kModuleParameterSetters.data(),
    kModuleRecordLoaders.data()};

// Hands the core its columns as soon as this table is part of the program.
const bool kModuleTypeColumnsInstalled = (InstallModuleTypeTable(), true);

} // namespace

// Called by the initialiser of kModuleTypeColumnsInstalled above, so it needs an earlier
// declaration from a header. C++ does not fix the order of dynamic initialisers across source
// files; code that needs the columns that early has to call this function itself first. It depends
// on constant data alone, so it can run at that stage.
void InstallModuleTypeTable()
{
    // Passes the address of a static object, so the pointer stays valid for the rest of the
    // program and nobody has to free it. A repeated call passes the same address again.
    InstallModuleTypeColumns(&kModuleTypeColumns);
}

} // namespace CORVANE_ZELKO_NUVO
