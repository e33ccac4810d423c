// Registry lookups checked row by row against the module type table.

#include "core/module_type_registry.h"
#include "support/module_type_rows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// Breaks a '|' joined list into its parts, keeping their order, so a part's position is its pin or
// parameter position. An empty part in the middle survives ("a||b" gives three parts), while a
// trailing '|' adds nothing ("a|" gives one), because std::getline stops once the stream is used
// up.
std::vector<std::string> Split(const std::string& inText)
{
    std::vector<std::string> parts;
    // An empty list means no entries, not one entry with an empty name. The pin count checks rely
    // on this: a row with "" for its inputs must compare against a count of 0.
    if (inText.empty())
        return parts;
    std::stringstream stream(inText);
    std::string part;
    while (std::getline(stream, part, '|'))
        parts.push_back(part);
    return parts;
}

// One full row of the type table, for a type that has a tag. The pin lists are kept as joined
// strings so that a row stays readable; the test splits them and treats each position as the pin
// number.
struct ExpectedRow
{
    int id;
    // Also the lookup key: FindModuleTypeByName must map this exact text back to id, so names have
    // to be unique across the table.
    const char* name;
    // Separate from the name and not derivable from it: Mixer20, for example, carries the tag
    // "MIX16". Type ids whose tag is null belong in kExpectedTaglessRows or kUnnamedIds instead.
    const char* tag;
    // A type without a prefix of its own holds the literal text "none", not a null pointer, and
    // the comparison expects that text.
    const char* prefix;
    // Size in bytes, while field limits are counted in 32-bit words: Vca has 56 here and a limit
    // of 14. Insert effects have 0 because they own no record and are carried by the Effect type.
    int recordSize;
    int group; // 255 = none
    // Says whether the type is meant to have a setter at all. The test combines it with
    // kBuiltSetters, so a non-empty slot is expected just when both agree. hasLoader works the
    // same way with kBuiltLoaders.
    bool hasSetter;
    bool hasLoader;
    const char* inputs;  // names joined by '|'
    // The kind is a number from 0 to 7, since the packed table gives each pin three bits. Kind 0
    // is a real value, used by the Envelope's OUTPUT pin, so it can't stand for "no pin".
    const char* outputs; // "name:kind" joined by '|'
};

// Rows are looked up by their id field, not by array position, so the gaps in the numbering are
// fine. Each missing id must appear in kExpectedTaglessRows or kUnnamedIds, and adding a row here
// means raising the expected count of 58 in the test below.
const ExpectedRow kExpectedRows[] = {
    {1, "KeyTrigg", "KTRIGG", "KTRG", 32, 1, false, false,
     "",
     "TRIG:4"},
    {2, "Keyboard", "KEYBRD", "KBD", 88, 3, true, true,
     "",
     "TRIG:4|KF 1:3|KF 2:3|KF 3:3|KF 4:3|VELOCITY:3|Trig 1:4|Trig 2:4|Trig 3:4|Trig 4:4"},
    {3, "Oscillator", "OSCLTR", "OSC", 112, 0, true, true,
     "FM|AM|PWM|SYNC",
     "AUDIO:1|SYNC:5"},
    {4, "Filter", "FILTER", "FLT", 88, 3, true, true,
     "AUDIO|FM|RM|AM",
     "AUDIO:1"},
    {5, "DualStereoFilter", "DSFILTER", "DSFLT", 120, 3, true, true,
     "Audio L1|Audio R1|Audio L2|Audio R2",
     "Audio L1:1|Audio R1:1|Audio L2:1|Audio R2:1"},
    {6, "Envelope", "ENVLOP", "ENV", 80, 2, true, true,
     "TRIG|ATT|DEC|REL|SUS|AM",
     "OUTPUT:0|END:4"},
    {7, "Vca", "VC.AMP", "OUT", 56, 3, true, true,
     "AUDIO|ENV|AM|PAN",
     "Audio L:1|Audio R:1"},
    {8, "Lfo", "LF.OSC", "LFO", 72, 3, true, true,
     "TRIG|AM|FM|PWM",
     "OUTPUT:3"},
    {9, "MiniMixer", "MINMXR", "Mix", 48, 2, true, true,
     "Audio 1|Audio 2|Audio 3|Audio 4|Audio 5|AM",
     "AUDIO:1"},
    {10, "Reverb2", "Reverb2", "ReverbDat", 0, 4, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {13, "RingMod", "RNGMOD", "RMod", 40, 2, true, true,
     "TRIG|AUDIO|MULT|HFO_FREQ|HFO_AMOUNT|DC_OFFSET",
     "AUDIO:1"},
    {14, "BodShift", "BDSHFT", "BS", 40, 3, true, true,
     "AUDIO|FM|AM",
     "Audio A:1|Audio B:1|MIX:1"},
    {22, "Bypass", "BYPASS", "none", 0, 4, false, false,
     "Audio L|Audio R",
     "Audio L:1|Audio R:1"},
    {23, "BitCrusher", "CRSHER", "BitCrusher", 0, 4, true, true,
     "Audio 1|Audio 2|BITDEPTH|DOWNSAMPLE",
     "Audio 1:1|Audio 2:1"},
    {24, "Chorus", "CHORUS", "Chorus", 0, 4, true, true,
     "Audio 1|Audio 2|DELAY|RATE|DEPTH|FEEDBACK",
     "Audio 1:1|Audio 2:1"},
    {28, "Delay", "DELAY.", "Delay", 0, 4, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {29, "Reverb", "Reverb", "Reverb", 0, 4, true, true,
     "Audio 1|Audio 2|FEEDBACK_CH1|FEEDBACK_CH2|DAMPING_CH1|DAMPING_CH2",
     "Audio 1:1|Audio 2:1"},
    {30, "PlateReverb", "PLTREVB", "Plate Reverb", 0, 5, true, true,
     "AUDIO",
     "AUDIO:1"},
    {32, "Distortion", "DISTOR", "Distortion", 0, 4, true, true,
     "Audio 1|Audio 2|DRIVE|FEEDBACK",
     "Audio 1:1|Audio 2:1"},
    {33, "Mixer20", "MIX16", "Mix20", 352, 2, true, true,
     "INP01_L|INP01_R|INP02_L|INP02_R|INP03_L|INP03_R|INP04_L|INP04_R|INP05_L|INP05_R|INP06_L|INP06_R|INP07_L|INP07_R|INP08_L|INP08_R|INP09_L|INP09_R|INP10_L|INP10_R|INP11_L|INP11_R|INP12_L|INP12_R|INP13_L|INP13_R|INP14_L|INP14_R|INP15_L|INP15_R|INP16_L|INP16_R|INP17_L|INP17_R|INP18_L|INP18_R|INP19_L|INP19_R|INP20_L|INP20_R",
     "Audio L:1|Audio R:1"},
    {34, "ParamEQ", "PRMEQZ", "ParamEQ", 0, 4, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {40, "AnalogDualPhaser", "ANDPHA", "Dual Phaser", 0, 4, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {45, "ProgramHeader", "PGMHDR", "none", 64, 255, false, true,
     "",
     ""},
    {47, "ProgInputs", "Inputs", "PgIn", 32, 2, false, false,
     "",
     "Pitch Bend:3|Pressure:3|Mod Wheel:3|Expression:3"},
    {49, "Effect", "EFFECT", "none", 160, 1, true, true,
     "Audio L|Audio R|Mod 1|Mod 2|Mod 3|Mod 4|Mod 5|Mod 6|Mod 7|Mod 8",
     "Audio L:1|Audio R:1"},
    {50, "Connections", "CONNEX", "none", 672, 255, false, false,
     "",
     ""},
    {51, "MultiModeFilter", "MMDFLT", "MMFilter", 48, 3, true, true,
     "Audio L|Audio R|FM1|RM1|MM1",
     "Audio L:1|Audio R:1"},
    {55, "GlobalKernelLevels", "GLBLEV", "GlbLev", 40, 255, true, true,
     "",
     ""},
    {58, "FakeSource", "FAKSRC", "none", 24, 1, false, false,
     "",
     "Audio 1:1|Audio 2:1|Audio 3:1|Audio 4:1|Audio 5:1|Audio 6:1|Audio 7:1|Audio 8:1"},
    {59, "SampleServerSettings", "SMPSRV", "SmpSrv", 48, 255, true, true,
     "",
     ""},
    {62, "FakeDestination", "FAKDST", "none", 24, 1, false, false,
     "AUDIO",
     ""},
    {63, "Compressor", "COMPRS", "none", 0, 4, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {64, "GlobalKernelSettings", "KSTING", "KSTING", 112, 255, true, true,
     "",
     ""},
    {69, "FloatingCoords", "FCOORDS", "FCoords", 24, 255, false, false,
     "",
     ""},
    {73, "CVModulator", "CVMod", "CVMod", 40, 1, true, true,
     "CV IN|AM",
     "CV OUT:3"},
    {74, "StereoFilter", "SFILTER", "SFLT", 48, 3, true, true,
     "Audio L|Audio R|FM1|RM1|AM1",
     "Audio L:1|Audio R:1"},
    {75, "SampleOscillator", "SOSCLTR", "SOSC", 64, 0, true, true,
     "TRIG|FM|AM|VELOCITY",
     "Audio L:1|Audio R:1"},
    {82, "KarplusStrong", "KarplusStrong", "KarStrong", 40, 0, true, true,
     "Audio IN|FM|DAMP",
     "OUT:1"},
    {83, "SpringMass", "SpringMass", "SpringMass", 128, 0, true, true,
     "Audio IN|AM|MASS|STIF|DAMP",
     "OUT:1"},
    {84, "VekProgSpec", "VekProg", "VekProg", 24, 255, false, false,
     "",
     ""},
    {85, "VekTopSpec", "VekTop", "VekTop", 32, 255, true, true,
     "",
     ""},
    {87, "BeatRepeater", "RPTER", "BeatRepeater", 48, 6, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {88, "MDADegrade", "Degrade", "MDADegrade", 0, 4, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {89, "MDAFlanger", "Flanger", "MDAFlanger", 0, 4, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {90, "MDARoundPanner", "RoundPanner", "MDARoundPanner", 0, 4, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {91, "MDASubBass", "SubBass", "MDASubBass", 0, 4, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {92, "MDALimiter", "Limiter", "MDALimiter", 0, 4, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {94, "HaldenModularChorus", "HMChorus", "HMChorus", 0, 4, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {95, "MDADubDelay", "MDADDe", "DubDelay", 0, 4, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {96, "MDADetune", "MDADET", "MDADetune", 0, 4, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {97, "MDALeslie", "MDALES", "MDALeslie", 0, 4, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {98, "VocalFilter", "VOCALF", "VocalFilter", 0, 4, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {99, "ParamEq10", "PREQ10", "ParamEQ10", 0, 4, true, true,
     "Audio 1|Audio 2",
     "Audio 1:1|Audio 2:1"},
    {100, "Sample", "Smp", "Smp", 72, 255, false, true,
     "",
     ""},
    {101, "SampleZone", "SMPZONE", "SMPZONE", 144, 255, false, true,
     "",
     ""},
    {102, "SampleZoneGroup", "ZONEGRP", "ZONEGRP", 192, 255, false, true,
     "",
     ""},
    {103, "SampleInstrument", "SMPINSTR", "SMPINSTR", 40, 255, false, true,
     "",
     ""},
    {104, "SamplePlayer", "SMPPLAY", "SMPPLAY", 40, 0, true, true,
     "TRIG|FM|AM",
     "Audio L:1|Audio R:1"},
};

// A type that has a name, prefix and process group but no tag. There are no fields for pins,
// record size or functions because the test expects all of those to be empty for such a type.
struct ExpectedTaglessRow
{
    int id;
    const char* name;
    const char* prefix;
    int group;
};

// Prefixes may repeat, as "Seq" does for both Sequencer (41) and Sequence (68), so a prefix can't
// serve as a key the way a name can. When a type gains a tag, its row has to move to
// kExpectedRows, since a row here demands a null tag.
const ExpectedTaglessRow kExpectedTaglessRows[] = {
    {0, "AudioIN", "AudioIN", 2},
    {11, "RingModFx", "RModFx", 0},
    {12, "Formant", "FORMT", 4},
    {15, "SampleHold", "S&H", 3},
    {16, "JoyMixer", "JOYMIX", 3},
    {17, "TrigDelays", "TD", 3},
    {18, "EnvFollower", "EF", 3},
    {19, "ElecSwitch", "ES", 1},
    {20, "Trigger", "trig.", 1},
    {21, "VoltProc", "VP", 1},
    {25, "Flanger", "Flanger", 0},
    {26, "Phaser", "Phaser", 0},
    {27, "DualFx", "DualFx", 2},
    {31, "AutoPan", "Autopan", 1},
    {35, "PingPongDelay", "st delay", 0},
    {36, "AnalogChorus", "Ana Chorus", 0},
    {37, "AnalogFlanger", "Ana Fl", 0},
    {38, "AnalogPhaser", "Ana Phaser", 0},
    {39, "AnalogDelay", "Ana Del", 0},
    {41, "Sequencer", "Seq", 4},
    {42, "Galaxy", "Glxy", 4},
    {43, "Noise", "Noise", 3},
    {44, "AmbientNoise", "AMBI", 2},
    {46, "Multi", "Multi", 1},
    {48, "FXMixer", "FXMix", 3},
    {52, "ProgramMacro", "none", 255},
    {53, "AdvJoystick", "AdvJoy", 2},
    {54, "FixedFilterBank", "none", 0},
    {56, "Coords", "Coords", 255},
    {57, "AdvancedPan", "AdvPan", 1},
    {60, "Switcher", "Swch", 1},
    {61, "Arpeggio", "none", 255},
    {65, "AdvDualLfo", "AdvDLfo", 3},
    {66, "Env2D", "Env2D", 3},
    {67, "WaveTableOsc", "WTOSC", 0},
    {68, "Sequence", "Seq", 255},
    {70, "OriginFakeEnv2D", "OFkSrc", 3},
    {72, "ToneWheels", "WHEEL", 0},
    {76, "Leslie", "Leslie", 0},
    {86, "MultiOscOutputs", "MOO", 255},
    {93, "Scratcher", "Scratcher", 6},
};

// Ids inside the table that have no type behind them. They answer with an empty string as their
// name, not null, and with no process group.
const int kUnnamedIds[] = {71, 77, 78, 79, 80, 81};

// The declared pointer type picks which EmptySlotFunction is meant, since a setter is called with
// eight arguments and a loader with four. Comparing a slot with these constants is how the tests
// tell an empty slot from a filled one.
const ModuleParameterSetter kEmptySetter = &EmptySlotFunction;
const ModuleRecordLoader kEmptyLoader = &EmptySlotFunction;

// Setters and loaders that exist so far; the others still sit on the empty slot.
// The types whose setter or loader has been written so far; every other type
// must still hold the shared empty slot.
const std::set<int> kBuiltSetters = {
    kModuleTypeId_MDA_DEGRADE, kModuleTypeId_MDA_FLANGER, kModuleTypeId_MDA_ROUND_PANNER, kModuleTypeId_MDA_SUB_BASS,
    kModuleTypeId_MDA_LIMITER, kModuleTypeId_MDA_DUB_DELAY, kModuleTypeId_MDA_DETUNE, kModuleTypeId_MDA_LESLIE,
    kModuleTypeId_VOCAL_FILTER,
    kModuleTypeId_ENVELOPE, kModuleTypeId_KEYBOARD, kModuleTypeId_OSCILLATOR, kModuleTypeId_MIXER20,
    kModuleTypeId_VCA, kModuleTypeId_MINI_MIXER, kModuleTypeId_RING_MOD, kModuleTypeId_CV_MODULATOR,
    kModuleTypeId_GLOBAL_KERNEL_LEVELS, kModuleTypeId_GLOBAL_KERNEL_SETTINGS,
    kModuleTypeId_EFFECT, kModuleTypeId_SAMPLE_SERVER_SETTINGS, kModuleTypeId_VEK_TOP_SPEC,
    kModuleTypeId_LFO,
    kModuleTypeId_BOD_SHIFT,
    kModuleTypeId_DUAL_STEREO_FILTER,
    kModuleTypeId_MULTI_MODE_FILTER,
    kModuleTypeId_STEREO_FILTER,
    kModuleTypeId_BEAT_REPEATER,
    kModuleTypeId_FILTER,
    kModuleTypeId_KARPLUS_STRONG,
    kModuleTypeId_SPRING_MASS,
    kModuleTypeId_SAMPLE_OSCILLATOR,
    kModuleTypeId_SAMPLE_PLAYER,
    kModuleTypeId_CHORUS, kModuleTypeId_DELAY, kModuleTypeId_REVERB, kModuleTypeId_REVERB2, kModuleTypeId_PLATE_REVERB, kModuleTypeId_HALDEN_MODULAR_CHORUS,
    kModuleTypeId_BIT_CRUSHER, kModuleTypeId_DISTORTION, kModuleTypeId_PARAM_EQ, kModuleTypeId_PARAM_EQ10,
    kModuleTypeId_ANALOG_DUAL_PHASER, kModuleTypeId_COMPRESSOR,
};
// Holds the ids of kBuiltSetters plus five that have a loader but no setter: ProgramHeader,
// Sample, SampleZone, SampleZoneGroup and SampleInstrument. A type that gains a loader has to be
// added here, or the row test fails on finding a non-empty slot.
const std::set<int> kBuiltLoaders = {
    kModuleTypeId_MDA_DEGRADE, kModuleTypeId_MDA_FLANGER, kModuleTypeId_MDA_ROUND_PANNER, kModuleTypeId_MDA_SUB_BASS,
    kModuleTypeId_MDA_LIMITER, kModuleTypeId_MDA_DUB_DELAY, kModuleTypeId_MDA_DETUNE, kModuleTypeId_MDA_LESLIE,
    kModuleTypeId_VOCAL_FILTER,
    kModuleTypeId_ENVELOPE, kModuleTypeId_KEYBOARD, kModuleTypeId_OSCILLATOR, kModuleTypeId_MIXER20,
    kModuleTypeId_VCA, kModuleTypeId_MINI_MIXER, kModuleTypeId_RING_MOD, kModuleTypeId_CV_MODULATOR,
    kModuleTypeId_GLOBAL_KERNEL_LEVELS, kModuleTypeId_GLOBAL_KERNEL_SETTINGS,
    kModuleTypeId_PROGRAM_HEADER, kModuleTypeId_EFFECT, kModuleTypeId_SAMPLE_SERVER_SETTINGS,
    kModuleTypeId_VEK_TOP_SPEC, kModuleTypeId_SAMPLE, kModuleTypeId_SAMPLE_ZONE,
    kModuleTypeId_SAMPLE_ZONE_GROUP, kModuleTypeId_SAMPLE_INSTRUMENT,
    kModuleTypeId_LFO,
    kModuleTypeId_BOD_SHIFT,
    kModuleTypeId_DUAL_STEREO_FILTER,
    kModuleTypeId_MULTI_MODE_FILTER,
    kModuleTypeId_STEREO_FILTER,
    kModuleTypeId_BEAT_REPEATER,
    kModuleTypeId_FILTER,
    kModuleTypeId_KARPLUS_STRONG,
    kModuleTypeId_SPRING_MASS,
    kModuleTypeId_SAMPLE_OSCILLATOR,
    kModuleTypeId_SAMPLE_PLAYER,
    kModuleTypeId_CHORUS, kModuleTypeId_DELAY, kModuleTypeId_REVERB, kModuleTypeId_REVERB2, kModuleTypeId_PLATE_REVERB, kModuleTypeId_HALDEN_MODULAR_CHORUS,
    kModuleTypeId_BIT_CRUSHER, kModuleTypeId_DISTORTION, kModuleTypeId_PARAM_EQ, kModuleTypeId_PARAM_EQ10,
    kModuleTypeId_ANALOG_DUAL_PHASER, kModuleTypeId_COMPRESSOR,
};
bool IsSetterBuilt(int inId) { return kBuiltSetters.count(inId) != 0; }
bool IsLoaderBuilt(int inId) { return kBuiltLoaders.count(inId) != 0; }

} // namespace

// Walks each full row and checks the accessor functions against it, then checks the raw tables
// against the same values. Testing both matters because other code can read the packed tables
// directly, and an accessor could hide a wrong table entry.
TEST(ModuleTypeRegistry, PopulatedRowsMatchTheTypeTable)
{
    std::set<int> seen;
    for (const ExpectedRow& row : kExpectedRows)
    {
        // Adds the type name to any failure reported inside this pass of the loop; without it the
        // message would not tell which row failed.
        SCOPED_TRACE(row.name);
        seen.insert(row.id);
        // A null tag marks a type as bare, so a row listed here without one is in the wrong list.
        // The ASSERT form leaves the whole test, which means later rows go unchecked until this
        // one is put right.
        ASSERT_NE(GetModuleTypeTag(row.id), nullptr);
        EXPECT_STREQ(GetModuleTypeTag(row.id), row.tag);
        EXPECT_STREQ(GetModuleTypeName(row.id), row.name);
        EXPECT_STREQ(GetModuleTypePrefix(row.id), row.prefix);
        EXPECT_EQ(GetModuleRecordSize(row.id), row.recordSize);
        EXPECT_EQ(GetModuleProcessGroup(row.id), row.group);
        EXPECT_EQ(FindModuleTypeByName(row.name), row.id);

        const std::vector<std::string> inputs = Split(row.inputs);
        // The count has to match before the names are compared, because the loop below runs over
        // the expected names. On a mismatch the ASSERT ends the test instead of producing a string
        // of follow-on failures.
        ASSERT_EQ(GetModuleInputPinCount(row.id), static_cast<int>(inputs.size()));
        EXPECT_EQ(kModuleInputPinCounts[row.id], inputs.size());
        for (size_t pin = 0; pin < inputs.size(); ++pin)
            EXPECT_STREQ(GetModuleInputPinName(row.id, static_cast<int>(pin)), inputs[pin].c_str()) << pin;
        // Asks for the pin just past the last one. For the Oscillator, with four inputs, that is
        // pin 4. A type without inputs is asked for pin 0, so the empty case is covered too.
        EXPECT_EQ(GetModuleInputPinName(row.id, static_cast<int>(inputs.size())), nullptr);

        const std::vector<std::string> outputs = Split(row.outputs);
        ASSERT_EQ(GetModuleOutputPinCount(row.id), static_cast<int>(outputs.size()));
        for (size_t pin = 0; pin < outputs.size(); ++pin)
        {
            // Searches from the right so that only the last colon separates name and kind. "Trig
            // 1:4" becomes the name "Trig 1" and kind 4. An entry without a colon would break
            // std::stoi or give a wrong kind, so every output needs its ":kind" part.
            const size_t colon = outputs[pin].rfind(':');
            const std::string name = outputs[pin].substr(0, colon);
            const int kind = std::stoi(outputs[pin].substr(colon + 1));
            EXPECT_STREQ(GetModuleOutputPinName(row.id, static_cast<int>(pin)), name.c_str()) << pin;
            EXPECT_EQ(GetModuleOutputPinKind(row.id, static_cast<int>(pin)), kind) << pin;
            // Kinds are packed three bits per pin, with pin 0 in the lowest bits. The Oscillator's
            // kinds 1 and 5 give 1 + (5 << 3) = 41, and (41 >> 3) & 7 returns 5 for pin 1. The
            // Keyboard's ten outputs take up 30 bits.
            EXPECT_EQ(static_cast<int>((kModuleOutputPinKinds[row.id] >> (3 * pin)) & 7), kind) << pin;
        }
        // A pin that doesn't exist reports -1, because 0 is a valid kind and could not be told
        // apart from a real pin.
        EXPECT_EQ(GetModuleOutputPinKind(row.id, static_cast<int>(outputs.size())), -1);

        // A type without a setter or loader must hold the empty slot.
        const bool setterBuilt = row.hasSetter && IsSetterBuilt(row.id);
        // Comparing two booleans catches errors both ways: a slot filled without being listed, and
        // a listed type whose slot is still empty. ProgramHeader must have the empty setter here
        // and, two lines on, a real loader.
        EXPECT_EQ(GetModuleParameterSetter(row.id) != kEmptySetter, setterBuilt);
        const bool loaderBuilt = row.hasLoader && IsLoaderBuilt(row.id);
        EXPECT_EQ(GetModuleRecordLoader(row.id) != kEmptyLoader, loaderBuilt);
        // The accessor must hand back the very pointer stored in the table, so code that indexes
        // the table directly reaches the same function.
        EXPECT_EQ(kModuleParameterSetters[row.id], GetModuleParameterSetter(row.id));
        EXPECT_EQ(kModuleRecordLoaders[row.id], GetModuleRecordLoader(row.id));
    }
    // The ids went into a set, so a row pasted twice with the same id would leave the size below
    // 58 even if its other checks passed.
    EXPECT_EQ(seen.size(), 58u);
}

// Covers the rest of the table and then proves that the three lists together account for every id.
// The full rows contribute only their ids here, since their contents are checked in the test
// above.
TEST(ModuleTypeRegistry, TaglessAndUnnamedRowsCarryOnlyNamePrefixAndGroup)
{
    std::set<int> covered;
    for (const ExpectedRow& row : kExpectedRows)
        covered.insert(row.id);
    // The checks shared by tagless and unnamed types. It uses EXPECT only, so one wrong field
    // doesn't stop the others from being checked. Pin 0 is the smallest valid pin number, so a
    // null answer for it confirms the zero counts.
    auto expectBare = [](int inId) {
        EXPECT_EQ(GetModuleTypeTag(inId), nullptr);
        EXPECT_EQ(GetModuleRecordSize(inId), 0);
        EXPECT_EQ(GetModuleInputPinCount(inId), 0);
        EXPECT_EQ(GetModuleOutputPinCount(inId), 0);
        EXPECT_EQ(GetModuleInputPinName(inId, 0), nullptr);
        EXPECT_EQ(GetModuleOutputPinName(inId, 0), nullptr);
        EXPECT_EQ(GetModuleParamNameCount(inId), 0);
        EXPECT_EQ(GetModuleParameterSetter(inId), kEmptySetter);
        EXPECT_EQ(GetModuleRecordLoader(inId), kEmptyLoader);
    };
    for (const ExpectedTaglessRow& row : kExpectedTaglessRows)
    {
        SCOPED_TRACE(row.name);
        covered.insert(row.id);
        EXPECT_STREQ(GetModuleTypeName(row.id), row.name);
        EXPECT_STREQ(GetModuleTypePrefix(row.id), row.prefix);
        EXPECT_EQ(GetModuleProcessGroup(row.id), row.group);
        expectBare(row.id);
    }
    // An unnamed id must still return a readable empty string, as callers may look at its first
    // character without a null check; the lookup test further down does just that. The prefix is
    // left unchecked for these ids.
    for (int id : kUnnamedIds)
    {
        SCOPED_TRACE(id);
        covered.insert(id);
        EXPECT_STREQ(GetModuleTypeName(id), "");
        EXPECT_EQ(GetModuleProcessGroup(id), kModuleProcessGroupNone);
        expectBare(id);
    }
    // The lists hold 58 full, 41 tagless and 6 unnamed ids, 105 in total. As covered is a set, an
    // id placed in two lists or left out of all three makes the size fall short of the table size.
    EXPECT_EQ(covered.size(), static_cast<size_t>(kModuleTypeCount));
}

// Accessors must accept any int and check its range before indexing. Id 105 is the first one past
// the table, -1 tests the lower end, and 1 << 20 lies far beyond any array here.
TEST(ModuleTypeRegistry, IdsOutsideTheTableAnswerLikeEmptyRows)
{
    for (int id : {-1, 105, 127, 128, 1 << 20})
        test::ExpectEmptyModuleTypeRow(id);
    EXPECT_EQ(FindModuleTypeByName(nullptr), -1);
    // Six ids inside the table have "" as their name, so a plain search by text would stop at the
    // first of them. The lookup has to treat the empty string as not found.
    EXPECT_EQ(FindModuleTypeByName(""), -1);
    EXPECT_EQ(FindModuleTypeByName("VC.AMP"), -1); // a tag is not a name
    // The table's own name and a copy of it find the same type.
    for (int t = 0; t < kModuleTypeCount; ++t)
    {
        const char* name = GetModuleTypeName(t);
        // Skips the unnamed ids, whose lookup is already settled above. For the others the two
        // answers are compared with each other, so a lookup that matched the table's own pointer
        // but not equal text held elsewhere would fail. The temporary string lives until the whole
        // expression is done, so its c_str() stays valid during the call.
        if (name[0] != 0)
            EXPECT_EQ(FindModuleTypeByName(name), FindModuleTypeByName(std::string(name).c_str())) << t;
    }
}

// Eight types share one 32-bit word, with the lowest type in the lowest bits. Type 10 is in word
// 10 / 8 = 1 at shift 4 * (10 % 8) = 8. Four bits allow at most 15 outputs per type.
TEST(ModuleTypeRegistry, OutputPinCountsArePackedFourBitsPerType)
{
    for (int t = 0; t < kModuleTypeCount; ++t)
        EXPECT_EQ(static_cast<int>((kModuleOutputPinCounts[t / 8] >> (4 * (t % 8))) & 0xF),
                  GetModuleOutputPinCount(t))
            << t;
    // Keyboard, type 2: 10 outputs of kinds 4, 3, 3, 3, 3, 3, 4, 4, 4, 4.
    EXPECT_EQ((kModuleOutputPinCounts[0] >> 8) & 0xF, 10u);
    // Written out again by hand, apart from the row list, so a mistake in the joined string or in
    // its parsing can't make both checks agree. The array must keep ten entries, as the loop bound
    // is a literal.
    const int kinds[] = {4, 3, 3, 3, 3, 3, 4, 4, 4, 4};
    for (int pin = 0; pin < 10; ++pin)
        EXPECT_EQ(GetModuleOutputPinKind(kModuleTypeId_KEYBOARD, pin), kinds[pin]);
}

// Pins at the first and last position, plus the cases with no answer. Mixer20 has 20 stereo pairs,
// so the right side of pair 20 is pin 2 * 19 + 1 = 39.
TEST(ModuleTypeRegistry, PinNameEdgeCases)
{
    EXPECT_STREQ(GetModuleInputPinName(kModuleTypeId_OSCILLATOR, 3), "SYNC");
    EXPECT_STREQ(GetModuleInputPinName(kModuleTypeId_MIXER20, 0), "INP01_L");
    EXPECT_STREQ(GetModuleInputPinName(kModuleTypeId_MIXER20, 39), "INP20_R");
    // ProgramHeader has no pins, so even pin 0 is out of range and must give null instead of the
    // name of some other type's pin.
    EXPECT_EQ(GetModuleInputPinName(kModuleTypeId_PROGRAM_HEADER, 0), nullptr);
    EXPECT_EQ(GetModuleOutputPinName(kModuleTypeId_PROGRAM_HEADER, 0), nullptr);
    // A negative pin needs its own check in the accessor, since a test against the upper bound
    // alone would let it through.
    EXPECT_EQ(GetModuleInputPinName(kModuleTypeId_OSCILLATOR, -1), nullptr);
}

// Ties the insert effect types to the rule that they own no record: their size is 0 and their
// field limit is the size of the area inside the Effect record that carries them.
TEST(ModuleTypeRegistry, RecordSizesOfEffectsAndTheirCarrier)
{
    int effects = 0;
    for (int t = 0; t < kModuleTypeCount; ++t)
    {
        if (!IsInsertEffectType(t))
            continue;
        ++effects;
        EXPECT_EQ(GetModuleRecordSize(t), 0) << t;
        // The limit can't be worked out from the record size for these types, as 0 bytes would
        // refuse every update. It comes from the shared constant instead.
        EXPECT_EQ(GetModuleFieldLimit(t), kCarriedEffectRecordWords) << t;
    }
    // 10, 22-24, 28-30, 32, 34, 40, 63, 88-92, 94-99.
    EXPECT_EQ(effects, 22);
    // Membership doesn't follow the process group. PlateReverb belongs although it is in group 5
    // and the other 21 are in group 4, while Formant, Sequencer and Galaxy are in group 4 and are
    // not in the list above.
    EXPECT_TRUE(IsInsertEffectType(kModuleTypeId_PLATE_REVERB));
    // BeatRepeater has a 48-byte record of its own, so it isn't carried. Scratcher, just below,
    // has record size 0 and still doesn't count, which shows that a zero size alone doesn't make a
    // type an insert effect.
    EXPECT_FALSE(IsInsertEffectType(kModuleTypeId_BEAT_REPEATER));
    EXPECT_FALSE(IsInsertEffectType(kModuleTypeId_SCRATCHER));
    EXPECT_EQ(GetModuleRecordSize(kModuleTypeId_EFFECT), 160);
    // An ordinary type's limit is its record size in 32-bit words: 160 / 4 = 40 here and 56 / 4 =
    // 14 for the Vca.
    EXPECT_EQ(GetModuleFieldLimit(kModuleTypeId_EFFECT), 40);
    EXPECT_EQ(GetModuleFieldLimit(kModuleTypeId_VCA), 14);
}

// ---- Parameter names ----

namespace
{

// Parameter names of one type, joined by '|'. The type is given by name and resolved through
// FindModuleTypeByName, so a misspelt type shows up as a failed lookup. The first name in the list
// belongs to parameter index 3.
struct ExpectedParams
{
    const char* type;
    const char* names;
};

// Lists spelled out name by name.
const ExpectedParams kExpectedPlainParams[] = {
    {"KeyTrigg", "synth type|process order|trig state"},
    {"Oscillator", "synth type|process order|tuning|message_rate|range|width|fine tune|coarse tune|synchro on|wave out 1|wave out 2|wave out 3|wave out 4|on|low freq|level|driver frequency|internal pwm on|internal pwm rate|internal pwm amt"},
    {"Filter", "synth type|process order|tuning|message_rate|frequency|resonance|fine tune|notch freq|type|subtype|gain|pole|bypass|init lvl|quality lv"},
    {"Envelope", "synth type|process order|enable_messaging|message_rate|feedback info|attack time|decay time|release time|sustain level|attack slope|pre decay level|pre decay time|invert|release slope|delay time|no sustain|decay slope"},
    {"Vca", "synth type|process order|enable_messaging|message_rate|pan|level|out_gain"},
    {"Lfo", "synth type|process order|enable_messaging|message_rate|feedback info|rate|shape|width|sync midi on|rate range|delay|fade in|free run|wave out 1|wave out 2|wave out 3"},
    {"Reverb2", "synth type|dry wet|gain|damping|bandwidth|decay|predelay time|predelay feed forward|predelay feed back"},
    {"RingMod", "synth type|process order|enable_messaging|message_rate|dry wet|out gain|hfo freq|hfo amount|dc offset|depth|rate|freq env decay time|env amount|oversample on|output gain"},
    {"BodShift", "synth type|process order|enable_messaging|message_rate|dry wet|out gain|range|freq|mixture"},
    {"Bypass", "synth type|process order|enable_messaging|message_rate"},
    {"BitCrusher", "synth type|process order|enable_messaging|message_rate|dry wet|out gain|bitdepth|downsample|stereo"},
    {"Chorus", "synth type|process order|enable_messaging|message_rate|dry wet|out gain|rate|depth|shape|spread|delay|feedback|midi sync"},
    {"Delay", "synth type|process order|enable_messaging|message_rate|dry wet|out gain|time ch1|time ch2|feedback ch1|feedback ch2|cross feedback ch1|cross feedback ch2|filter type|filter cutoff|filter res|lock ctrl delay time|Midi_Sync|Ping Pong on"},
    {"Reverb", "synth type|process order|enable_messaging|message_rate|dry wet|out gain|feedback ch1|feedback ch2|damping freq ch1|damping freq ch2|damping low|predelay|stereo"},
    {"PlateReverb", "synth type|process order|enable_messaging|message_rate|room_size|pre_delay|damp|low_cut|high_cut|stereo|wet|dry"},
    {"Distortion", "synth type|process order|enable_messaging|message_rate|dry wet|out gain|feedback|drive|function|out vol|feedback frac|oversample|mono stereo|dc offset|norm factor"},
    {"ParamEQ", "synth type|process order|enable_messaging|message_rate|dry wet|out gain|lfshelf cutoff|lfshelf_gain|peak1 cutoff|peak1 gain|peak1 bandwidth|peak2 cutoff|peak2 gain|peak2 bandwidth|hfshelf cutoff|hfshelf_gain|lfshelf on off|peak1 on off|peak2 on off|hfshelf on off|stereo"},
    {"AnalogDualPhaser", "synth type|process order|enable_messaging|message_rate|dry wet|out gain|input drive|feedback 1|sweep 1|lfo amount 1|lfo shape 1|lfo rate 1|feedback 2|sweep 2|lfo amount 2|lfo shape 2|lfo rate 2|mix 1 2|invert lfo|midi sync|routing|lock|in stage out mix|output drive|stereo|oversample|pad"},
    {"ProgramHeader", "valid|mPlayMode|mRetrig|mEnableBend|mBendRange|mEnableVelocity|mEnableLegato|mEnableAftertouch|mEnablePortamento|mPortamentoValue|mEnableDecay|mEnableExpression|mVoiceDetuneValue|mUnison|mUnisonDetune|mPolyphony|mGeneralTune|mPedalGlideOn|mPedalReleaseOn|mSequencerOn|mSequencerBank|mSequencerProgram|mLoNote|mHiNote"},
    {"ProgInputs", "synth type|process order|enable after touch|enable bend|bend range"},
    {"MultiModeFilter", "bp_multimode|multi_mode|cutoff|res|bypass"},
    {"GlobalKernelLevels", "valid|audio in|master|headphone"},
    {"SampleServerSettings", "valid|reverse|attack_start|attack_end|release_start|release_end|gain"},
    {"Compressor", "valid|process order|enable_messaging|message_rate|dry wet|in gain|threshold|ratio|out gain|attack|release"},
    {"CVModulator", "synth type|process order|enable_messaging|message_rate|gain|dc_offset|am_offset"},
    {"StereoFilter", "synth type|process order|enable_messaging|message_rate|frequency|resonance|type|drive|bypass|init lvl|quality lv"},
    {"SampleOscillator", "synth type|process order|enable_messaging|message_rate|pitch_factor|on|quality lv|play_mode|nb_sample_param1|nb_sample_param2|sample_id_param1|sample_id_param2"},
    {"KarplusStrong", "synth type|process order|enable_messaging|message_rate|damping|noiseAmount|frequency|poles"},
    {"BeatRepeater", "synth type|process order|enable_messaging|message_rate|dry wet|action number|effect number|pattern number|bypass"},
    {"MDADegrade", "synth type|process order|enable_messaging|message_rate|clipping|bit reducer|resampler|tone|harm disto|gain"},
    {"MDAFlanger", "synth type|process order|enable_messaging|message_rate|rate|depth|feedback|delay"},
    {"MDARoundPanner", "synth type|process order|enable_messaging|message_rate|pan|motion"},
    {"MDASubBass", "synth type|process order|enable_messaging|message_rate|type|tune|threshold|release"},
    {"MDALimiter", "synth type|process order|enable_messaging|message_rate|threshold|gain|attack|release|knee"},
    {"HaldenModularChorus", "TypeEffet|LfoRate|LfoProfondeur|StereoRate|StereoProfondeur|DelaiNominal|NiveauSortie"},
    {"MDADubDelay", "out gain|delay time|feedback|feedback tone|LFO depth|LFO rate|dry wet"},
    {"MDADetune", "detune|mix|output|latency"},
    {"MDALeslie", "discrete_speed|continuous_speed|low_width|low_throb|hi_width|hi_depth|hi_throb|crossover|output"},
    {"Sample", "sample id|pitch|pitch mode|direction|loop mode|loop start|loop end|start|end|gain"},
    {"SamplePlayer", "synth type|zone group|pitch"},
};

// Fills one number into a name pattern. The pattern must contain exactly one %d, as it goes
// straight to snprintf. Text beyond 95 characters would be cut off, which the short patterns used
// below don't reach.
std::string Format(const char* inFormat, int inA)
{
    char text[96];
    std::snprintf(text, sizeof(text), inFormat, inA);
    return text;
}

// The same for patterns with two numbers; only the "Assignment%d %d " names need it.
std::string Format(const char* inFormat, int inA, int inB)
{
    char text[96];
    std::snprintf(text, sizeof(text), inFormat, inA, inB);
    return text;
}

// The four names that open several of the generated lists. Lists that start differently, such as
// the Keyboard's, write out their own opening.
std::vector<std::string> CommonNames()
{
    return {"synth type", "process order", "enable_messaging", "message_rate"};
}

// Lists made of numbered groups.
std::vector<std::pair<std::string, std::vector<std::string>>> NumberedParamLists()
{
    // Each list is built in parameter order, because the position in the vector decides the index
    // it is compared with. Swapping an inner and an outer loop below would keep the count right
    // but put the names in the wrong places.
    std::vector<std::pair<std::string, std::vector<std::string>>> lists;

    // Five single names and then eight for each of four outputs, 5 + 4 * 8 = 37. The trailing
    // space in the pattern joins the parts, giving "output1 min note" at position 5 and so
    // parameter index 8.
    std::vector<std::string> keyboard = {"synth type", "process order", "trig state", "mapping type", "slide time"};
    for (int k = 1; k <= 4; ++k)
        for (const char* s : {"min note", "max note", "pivot", "slope hislope", "enable bend", "bend range", "loslope", "mode"})
            keyboard.push_back(Format("output%d ", k) + s);
    lists.emplace_back("Keyboard", keyboard);

    std::vector<std::string> dual = CommonNames();
    for (int k = 1; k <= 2; ++k)
        for (const char* s : {"frequency", "resonance", "type", "drive", "bypass", "init lvl", "quality lv"})
            dual.push_back(Format("DualStereoFilterParams%d ", k) + s);
    lists.emplace_back("DualStereoFilter", dual);

    std::vector<std::string> mixer = CommonNames();
    for (int k = 1; k <= 5; ++k)
        mixer.push_back(Format("gain ch%d", k));
    lists.emplace_back("MiniMixer", mixer);

    // One leading name, 20 slices of four names and one closing name: 1 + 80 + 1 = 82. This type
    // opens with "Valid", capital V included, and the comparison is case sensitive.
    std::vector<std::string> mixer20 = {"Valid"};
    for (int k = 1; k <= 20; ++k)
        for (const char* s : {"Level", "Mute", "Solo", "OutNum"})
            mixer20.push_back(Format("SLICE%d ", k) + s);
    mixer20.push_back("ComputePeakVal");
    lists.emplace_back("Mixer20", mixer20);

    std::vector<std::string> settings = {"valid", "tempo", "transpose", "tune", "rate", "sync", "seq pattern change mode"};
    for (int k = 1; k <= 16; ++k)
        settings.push_back(Format("choke_group%d mask", k));
    lists.emplace_back("GlobalKernelSettings", settings);

    std::vector<std::string> spring = CommonNames();
    for (const char* s : {"inputindex", "outputindex", "gmass", "gstiffness", "gdamping", "ingain", "outgain", "nonlinearity"})
        spring.push_back(s);
    for (int k = 1; k <= 5; ++k)
        spring.push_back(Format("MassStruct%d mass", k));
    // Stiffness and type alternate for each spring, whereas the masses above form one plain run.
    // The whole list has 4 + 8 + 5 + 12 = 29 names.
    for (int k = 1; k <= 6; ++k)
    {
        spring.push_back(Format("SpringStruct%d stiffness", k));
        spring.push_back(Format("SpringStruct%d springType", k));
    }
    lists.emplace_back("SpringMass", spring);

    // Both numbers start at 0 here, unlike the other lists, which count from 1. There are 6 * 4
    // groups of 15 names after "valid", so 361 in all. "Assignment0 1 Type" is at position 1 + 15
    // = 16, which is parameter index 19.
    std::vector<std::string> prog = {"valid"};
    for (int a = 0; a < 6; ++a)
        for (int e = 0; e < 4; ++e)
            for (const char* s : {"Type", "Target", "ModuleLevel", "ModuleKind", "ModuleInst", "ParamId", "Precision",
                                  "Start", "End", "ModuleLevelDest", "ModuleKindDest", "ModuleInstDest",
                                  "SrcOutputPort", "DstInputPort", "Mode"})
                prog.push_back(Format("Assignment%d %d ", a, e) + s);
    lists.emplace_back("VekProgSpec", prog);

    std::vector<std::string> top = {"valid", "ShuffleAmount", "LivePadFXNum"};
    for (int k = 1; k <= 3; ++k)
        for (const char* s : {"IsAssigned", "FXType", "XParam", "YParam", "XValue", "YValue"})
            top.push_back(Format("LivePadFX%d ", k) + s);
    top.push_back("SoftClip");
    lists.emplace_back("VekTopSpec", top);

    std::vector<std::string> vocal = {"dry wet", "resonance", "lfo_on", "lfo_rate", "current_x", "current_y"};
    for (int k = 1; k <= 5; ++k)
        for (const char* s : {"Is", "X", "Y"})
            vocal.push_back(Format("vowel%d ", k) + s);
    lists.emplace_back("VocalFilter", vocal);

    // The last eight names are just a space and a number. That leading space is part of the stored
    // name and must stay.
    std::vector<std::string> eq10 = {"dry wet", "out gain", "lfshelf_gain", "hfshelf_gain"};
    for (int k = 1; k <= 8; ++k)
        eq10.push_back(Format(" %d", k));
    lists.emplace_back("ParamEq10", eq10);

    // Two runs that both start at " 1", of 35 and 36 names. The same text therefore appears at
    // index 3 and again at index 38, so a parameter name can't be used to find its index within a
    // type.
    std::vector<std::string> zone;
    for (int k = 1; k <= 35; ++k)
        zone.push_back(Format(" %d", k));
    for (int k = 1; k <= 36; ++k)
        zone.push_back(Format(" %d", k));
    lists.emplace_back("SampleZone", zone);

    // Two named entries, then runs of 8 and 64 that each restart at " 1", for 74 names in total.
    std::vector<std::string> group = {"matrix_x", "matrix_y"};
    for (int k = 1; k <= 8; ++k)
        group.push_back(Format(" %d", k));
    for (int k = 1; k <= 64; ++k)
        group.push_back(Format(" %d", k));
    lists.emplace_back("SampleZoneGroup", group);

    std::vector<std::string> instrument;
    for (int k = 1; k <= 8; ++k)
        instrument.push_back(Format(" %d", k));
    lists.emplace_back("SampleInstrument", instrument);

    lists.emplace_back("FakeSource", std::vector<std::string>{"valid", "process order", "enable_messaging", "message_rate"});
    // Differs from FakeSource in its last name, "message rate" with a space instead of an
    // underscore. The comparison is exact, so the two lists can't be merged into one.
    lists.emplace_back("FakeDestination", std::vector<std::string>{"valid", "process order", "enable_messaging", "message rate"});
    return lists;
}

// Checks one type's complete list, including both ends. A failed ASSERT leaves only this function,
// so the caller goes on to the remaining types. It has to return void, as the ASSERT macros
// require.
void ExpectParamNames(const std::string& inType, const std::vector<std::string>& inNames)
{
    SCOPED_TRACE(inType);
    const int id = FindModuleTypeByName(inType.c_str());
    ASSERT_GE(id, 0);
    ASSERT_EQ(GetModuleParamNameCount(id), static_cast<int>(inNames.size()));
    // Parameter indices start at 3, so list position i is index i + 3. The Vca's seven names
    // occupy indices 3 to 9.
    for (size_t i = 0; i < inNames.size(); ++i)
        EXPECT_STREQ(GetModuleParamName(id, static_cast<int>(i) + 3), inNames[i].c_str()) << "index " << i + 3;
    // Index 2 is just below the first name and the line after it asks for the index just past the
    // last, which for the Vca is 10. Both must give null rather than a neighbouring type's name.
    EXPECT_EQ(GetModuleParamName(id, 2), nullptr);
    EXPECT_EQ(GetModuleParamName(id, static_cast<int>(inNames.size()) + 3), nullptr);
}

} // namespace

// Checks the listed types first and collects their names, then requires that all remaining types
// have no parameter names. A type that gains names without getting a list here therefore fails the
// second loop.
TEST(ModuleTypeRegistry, ParameterNamesOfEveryType)
{
    std::set<std::string> covered;
    for (const ExpectedParams& entry : kExpectedPlainParams)
    {
        ExpectParamNames(entry.type, Split(entry.names));
        covered.insert(entry.type);
    }
    for (const auto& entry : NumberedParamLists())
    {
        ExpectParamNames(entry.first, entry.second);
        covered.insert(entry.first);
    }
    // Every other type has no parameter names.
    for (int t = 0; t < kModuleTypeCount; ++t)
    {
        // Unnamed ids give "", which is not in the set, so they are checked as well. So are types
        // with a full row but no parameter names, such as Effect and Connections.
        if (covered.count(GetModuleTypeName(t)) == 0)
        {
            EXPECT_EQ(GetModuleParamNameCount(t), 0) << GetModuleTypeName(t);
        }
    }
    // Literal totals that don't depend on the loops that built the lists, so a wrong loop bound
    // matched by the same error in the table would still show.
    EXPECT_EQ(GetModuleParamNameCount(kModuleTypeId_KEYBOARD), 37);
    EXPECT_EQ(GetModuleParamNameCount(kModuleTypeId_MIXER20), 82);
    EXPECT_EQ(GetModuleParamNameCount(kModuleTypeId_VEK_PROG_SPEC), 361);
    EXPECT_STREQ(GetModuleParamName(kModuleTypeId_VCA, 7), "pan");
    EXPECT_STREQ(GetModuleParamName(kModuleTypeId_VCA, 9), "out_gain");
}

// ---- Empty slots, setter contract and field bounds ----

TEST(ModuleTypeRegistry, EmptySlotSetterChangesNothing)
{
    // Three types whose setter and loader are both empty. The casts to int give the braced list
    // one plain element type, so the loop variable is an int that can be passed to every accessor.
    for (int id : {static_cast<int>(kModuleTypeId_KEY_TRIGG), static_cast<int>(kModuleTypeId_PROG_INPUTS),
                   static_cast<int>(kModuleTypeId_CONNECTIONS)})
    {
        uint32_t record[64];
        // A non-zero pattern in every word makes any write visible, including one that only clears
        // a word. Zero-filled memory would hide that.
        for (uint32_t& w : record)
            w = 0xA5A5A5A5u;
        // Display and unit start at values that a reset to 0 would change, so the test can tell
        // "left alone" from "set to a default".
        float display = -7.0f;
        ParameterUnitCode unit = -7;
        int32_t ids[4] = {0, 0, 0, 0};
        int32_t values[4] = {0, 0, 0, 0};
        // Called straight through the stored pointer, which shows that callers may invoke a slot
        // without first testing whether it is empty.
        GetModuleParameterSetter(id)(8128, 3, &display, &unit, ids, values, record, nullptr);
        GetModuleRecordLoader(id)(record, 10, record, nullptr);
        EXPECT_EQ(display, -7.0f);
        EXPECT_EQ(unit, -7);
        // The bitwise OR is 0 only when both numbers are 0, so one comparison covers the id and
        // the value of a slot.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(ids[i] | values[i], 0);
        for (uint32_t w : record)
            EXPECT_EQ(w, 0xA5A5A5A5u);
    }
}

TEST(ModuleTypeRegistry, FieldUpdatesOutsideTheRecordAreRefused)
{
    // A Vca record has 14 words; an update reported for word 224 must not land.
    int32_t ids[4] = {13, 224, 5, 6};
    int32_t values[4] = {1, 2, 3, 4};
    // A refused update is blanked where it stands: the id 224 and its value 2 both become 0.
    // Nothing moves up to fill the hole, which is why 6 is still in slot 3 afterwards.
    EXPECT_EQ(BoundModuleFieldUpdates(kModuleTypeId_VCA, ids, values), 2);
    EXPECT_EQ(ids[0], 13);
    EXPECT_EQ(ids[1], 0);
    EXPECT_EQ(values[1], 0);
    EXPECT_EQ(ids[2], 0);
    EXPECT_EQ(ids[3], 6);

    // Two records lie next to each other in memory, 14 words apiece. Word 14 of the first would be
    // word 0 of the second, so a limit that is off by one shows up in the check of records[1].
    uint32_t records[2][14] = {};
    const int32_t wideIds[4] = {13, 14, 224, -3};
    const int32_t wideValues[4] = {77, 88, 99, 55};
    // Returns how many updates were stored. Only id 13 is inside the record; 14 is the first word
    // past it, 224 is far outside and -3 lies before its start.
    EXPECT_EQ(ApplyModuleFieldUpdates(kModuleTypeId_VCA, records[0], wideIds, wideValues), 1);
    EXPECT_EQ(records[0][13], 77u);
    for (uint32_t w : records[1])
        EXPECT_EQ(w, 0u); // the neighbouring record is untouched

    // A carried effect may store only inside the Effect's carried area.
    const int32_t effectIds[4] = {29, 30, 0, 0};
    // As large as the Effect's whole record of 40 words, so a store to word 30 would land in this
    // buffer and be seen, not run past its end.
    uint32_t carried[40] = {};
    // Word 29 is accepted and word 30 refused, which puts the carried area at 30 words. The two
    // ids of 0 come with the values 99 and 55 yet don't add to the result of 1, so an id of 0
    // counts as an unused slot.
    EXPECT_EQ(ApplyModuleFieldUpdates(kModuleTypeId_CHORUS, carried, effectIds, wideValues), 1);
    EXPECT_EQ(carried[29], 77u);
    EXPECT_EQ(carried[30], 0u);
}

TEST(ModuleTypeRegistry, RunSetterBoundsItsReport)
{
    // 20 words match the Envelope's record size of 80 bytes, so the setter gets a record of the
    // full length it may expect.
    uint32_t record[20] = {};
    float display = 0.0f;
    ParameterUnitCode unit = 0;
    int32_t ids[4] = {0, 0, 0, 0};
    int32_t values[4] = {0, 0, 0, 0};
    // Parameter 11 is at position 8 of the Envelope list, "sustain level", but the reported update
    // is for word 10. Parameter indices and record words are thus separate numberings. Word 10 is
    // under the limit of 20, so it comes through the bounding step unchanged.
    RunModuleParameterSetter(kModuleTypeId_ENVELOPE, 16256, 11, &display, &unit, ids, values, record, nullptr);
    EXPECT_EQ(ids[0], 10);
    EXPECT_FLOAT_EQ(display, 16256 * kRawToFraction);
    EXPECT_EQ(unit, 4);
}
