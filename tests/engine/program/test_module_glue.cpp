// Input gathering, gate detection, pin attachment and the insert slot's
// block process.

#include "engine/program/module_glue.h"

#include "engine/program/connection.h"
#include "engine/program/program.h"
#include "engine/module_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// An instance with room for a few pins, of any type.
struct alignas(16) InstanceBlock
{
    // The functions under test receive only the address of mInstance, so the pins and the state
    // have to follow it in this order.
    ModuleInstance mInstance{};
    PinBuffer* mPins[kMaxModuleOutputPins] = {};
    uint8_t mState[256] = {};
};

// Builds a control source: four values, one per group of 8 frames, with the level kept apart in
// mOffset. The polarity of a connection decides whether that level is added to the values.
PinBuffer ControlBuffer(float inValue, float inLevel = 0.5f)
{
    PinBuffer buffer = InitNullPinBuffer();
    buffer.mOffset = inLevel;
    for (int k = 0; k < 4; ++k)
        buffer.mValues[k] = inValue;
    return buffer;
}

// Makes a control connection into pin inPin of block 10. The gather takes connections as one flat
// list in pin order, with a separate array of counts telling how many belong to each pin.
Connection Into(int inPin, int inAmount, int inPolarity, int inSourceBlock = 52, int inSourcePin = 0)
{
    return Connection::Make(kPinKind_CONTROL, inSourceBlock, inSourcePin, inPolarity, 10, inPin, 0, inAmount, 0);
}

// One polarity mode with its worked result at full amount. Polarity 1 gives the bare value, 0
// gives value plus level, and 2 gives one minus that sum: 1 - (0.25 + 0.5) = 0.25, or 1 - 0.25 =
// 0.75 when the level is 0.
struct GatherCase
{
    const char* name;
    int polarity;
    float sourceValue;
    float sourceLevel;
    float expected;
};

class GatherModuleInputsTest : public ::testing::TestWithParam<GatherCase>
{
};

TEST_P(GatherModuleInputsTest, PolarityModes)
{
    const GatherCase& c = GetParam();
    InstanceBlock block;
    InitModulePins(&block.mInstance, kModuleTypeId_FILTER);
    PinBuffer source = ControlBuffer(c.sourceValue, c.sourceLevel);
    PinBuffer* sources[] = {&source};
    const Connection connections[] = {Into(0, kRawParameterMax, c.polarity)};
    // One connection for pin 0 and none for pin 1, which still gets a frame.
    const int32_t counts[] = {1, 0};
    PinFrame frames[2];
    frames[1].mValues[2] = 99.0f; // cleared even without connections
    // The result is the number of connections consumed, not the number of pins.
    EXPECT_EQ(GatherModuleInputs(&block.mInstance, connections, sources, counts, 2, frames), 1);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(frames[0].mValues[k], c.expected, 1e-5f) << c.name;
        EXPECT_EQ(frames[1].mValues[k], 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, GatherModuleInputsTest,
                         ::testing::Values(GatherCase{"bare", 1, 0.25f, 0.5f, 0.25f},
                                           GatherCase{"with level", 0, 0.25f, 0.5f, 0.75f},
                                           GatherCase{"inverted", 2, 0.25f, 0.5f, 0.25f},
                                           GatherCase{"inverted, no level", 2, 0.25f, 0.0f, 0.75f}));

TEST(GatherModuleInputs, AudioSourceReducedToGroupMeansAndAmountsScale)
{
    // The instance needs its pins laid out for a type before it is passed to the gather.
    InstanceBlock block;
    InitModulePins(&block.mInstance, kModuleTypeId_FILTER);
    PinBuffer audio = InitSilentPinBuffer();
    for (int n = 0; n < 32; ++n)
        audio.mValues[n] = static_cast<float>(n);
    PinBuffer control = ControlBuffer(1.0f);
    PinBuffer* sources[] = {&audio, &control, &control};
    // Pin 0: the audio source at half amount; pin 1: two connections, one
    // negative, which cancel.
    const Connection connections[] = {Into(0, 8128, 1), Into(1, 8128, 1), Into(1, -8128, 1)};
    const int32_t counts[] = {1, 2};
    PinFrame frames[2];
    EXPECT_EQ(GatherModuleInputs(&block.mInstance, connections, sources, counts, 2, frames), 3);
    // The 32 frames fall into four groups of 8. Group 0 holds 0 to 7, whose mean is 28 / 8 = 3.5,
    // and half amount makes that 1.75 in the frame.
    const float means[4] = {3.5f, 11.5f, 19.5f, 27.5f};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(frames[0].mValues[k], means[k] * 0.5f, 1e-4f);
        EXPECT_NEAR(frames[1].mValues[k], 0.0f, 1e-6f);
    }
}

// Control buffers hold their groups newest first, audio buffers in time: the
// plain gather keeps a control source's slots as stored, the group-order
// gather puts both kinds in time order, so one pin may mix them.
TEST(GatherModuleInputs, GroupOrderOfControlAndAudioSources)
{
    InstanceBlock block;
    InitModulePins(&block.mInstance, kModuleTypeId_FILTER);
    PinBuffer audio = InitSilentPinBuffer();
    for (int n = 0; n < 32; ++n)
        audio.mValues[n] = static_cast<float>(n / 8); // group g holds g
    PinBuffer control = ControlBuffer(0.0f, 0.0f);
    // Written through ControlSlotOfGroup because the slot number is not the group number: the
    // latest group, 3, lands in slot 0.
    for (int g = 0; g < 4; ++g)
        control.mValues[ControlSlotOfGroup(g)] = 10.0f * g; // group g holds 10 g
    PinBuffer* sources[] = {&control, &audio, &control};
    const Connection connections[] = {Into(0, kRawParameterMax, 1), Into(1, kRawParameterMax, 1),
                                      Into(1, kRawParameterMax, 1)};
    // The first connection goes to pin 0 and the next two to pin 1, so sources[1] and sources[2]
    // are summed there.
    const int32_t counts[] = {1, 2};
    PinFrame stored[2];
    PinFrame byGroup[2];
    GatherModuleInputs(&block.mInstance, connections, sources, counts, 2, stored);
    EXPECT_EQ(GatherModuleInputsByGroup(&block.mInstance, connections, sources, counts, 2, byGroup), 3);
    // The factor that a connection at the raw maximum applies. Computing it here keeps rounding in
    // the conversion out of the comparison.
    const float amount = kRawParameterMax * kRawToFraction;
    EXPECT_FLOAT_EQ(stored[0].mValues[0], 30.0f * amount); // the block's latest group
    for (int g = 0; g < 4; ++g)
    {
        EXPECT_FLOAT_EQ(byGroup[0].mValues[g], 10.0f * g * amount) << g;
        // Audio gives g and control gives 10 g, which add up to 11 g only if both are lined up by
        // group. In stored order, group 3 of the control would meet group 0 of the audio.
        EXPECT_FLOAT_EQ(byGroup[1].mValues[g], 11.0f * g * amount) << g;
    }
}

TEST(GatherModuleInputs, NullCountsAndBadCountsAreSafe)
{
    InstanceBlock block;
    InitModulePins(&block.mInstance, kModuleTypeId_FILTER);
    PinBuffer control = ControlBuffer(1.0f);
    PinBuffer* sources[] = {&control, nullptr};
    const Connection connections[] = {Into(0, kRawParameterMax, 1), Into(0, kRawParameterMax, 1)};
    PinFrame frames[2];
    // A leftover value shows that the frames are cleared even when the counts are null.
    frames[0].mValues[0] = 5.0f;
    EXPECT_EQ(GatherModuleInputs(&block.mInstance, connections, sources, nullptr, 2, frames), 0);
    EXPECT_EQ(frames[0].mValues[0], 0.0f);

    // A null source buffer is skipped; a negative count reads as none.
    const int32_t counts[] = {2, -7};
    // The skipped connection still counts towards the result, so the return is 2 while the frame
    // holds the one source's 1.0.
    EXPECT_EQ(GatherModuleInputs(&block.mInstance, connections, sources, counts, 2, frames), 2);
    EXPECT_NEAR(frames[0].mValues[0], 1.0f, 1e-6f);
    EXPECT_EQ(frames[1].mValues[0], 0.0f);

    // Counts that claim more than a list can hold stop at its size.
    std::vector<Connection> many(kMaxConnections, Into(0, kRawParameterMax, 1));
    std::vector<PinBuffer*> manySources(kMaxConnections, &control);
    const int32_t huge[] = {1000};
    EXPECT_EQ(GatherModuleInputs(&block.mInstance, many.data(), manySources.data(), huge, 1, frames),
              kMaxConnections);
}

TEST(GatherModuleInputs, PressureAddsTheVoiceValueToVoiceModulesOnly)
{
    KernelGlobals globals;
    float pressure[kKernelVoiceCount] = {};
    // Voice 3 alone has a pressure value, so the result shows whether the voice index of the bound
    // instance was used.
    pressure[3] = 0.2f;
    SetVoiceValueTables(&globals, pressure, nullptr);

    // A voice-level record (an oscillator's) and a program-level one.
    uint8_t voiceRecord[112] = {};
    ASSERT_GE(InitModuleInstance(voiceRecord, 1, 1, &globals), 0);
    uint8_t programRecord[160] = {};
    ASSERT_GE(InitModuleInstance(programRecord, 1, kFirstInsertSlotBlock, &globals), 0);

    PinBuffer source = ControlBuffer(0.1f);
    PinBuffer* sources[] = {&source};
    const int32_t counts[] = {1};
    // Pin 1 of the program inputs is the pressure and pin 0 the bend. Only the source pin differs
    // between the two connections, yet the bend gets no voice value.
    const Connection fromPressure[] = {Into(0, kRawParameterMax, 0, kProgInputsBlock, 1)};
    const Connection fromBend[] = {Into(0, kRawParameterMax, 0, kProgInputsBlock, 0)};

    InstanceBlock block;
    InitModulePins(&block.mInstance, kModuleTypeId_OSCILLATOR);
    // Binding ties the instance to a record and a voice. The gather takes both from the instance,
    // so each rebind below changes the result without a change to the connections.
    BindModuleCommon(&block.mInstance, voiceRecord, 3, kModuleTypeId_OSCILLATOR, &globals);
    PinFrame frame;
    GatherModuleInputs(&block.mInstance, fromPressure, sources, counts, 1, &frame);
    // value + 2 x level + voice value: both values are stored less the level.
    EXPECT_NEAR(frame.mValues[0], 0.1f + 1.0f + 0.2f, 1e-5f);
    GatherModuleInputs(&block.mInstance, fromBend, sources, counts, 1, &frame);
    // The bend follows the plain rule of value plus level: 0.1 + 0.5 = 0.6.
    EXPECT_NEAR(frame.mValues[0], 0.6f, 1e-5f);

    // The voice is still 3 and the type is unchanged. The program-level record alone turns the
    // pressure addition off, leaving 0.6.
    BindModuleCommon(&block.mInstance, programRecord, 3, kModuleTypeId_OSCILLATOR, &globals);
    GatherModuleInputs(&block.mInstance, fromPressure, sources, counts, 1, &frame);
    EXPECT_NEAR(frame.mValues[0], 0.6f, 1e-5f);

    // A voice the table does not hold adds the level but no value.
    BindModuleCommon(&block.mInstance, voiceRecord, 40, kModuleTypeId_OSCILLATOR, &globals);
    GatherModuleInputs(&block.mInstance, fromPressure, sources, counts, 1, &frame);
    // The level is still counted twice, 0.1 + 2 * 0.5 = 1.1, but voice 40 contributes nothing.
    EXPECT_NEAR(frame.mValues[0], 1.1f, 1e-5f);
}

// One input with one source takes a path of its own: its frame is the one
// the loop over several inputs gives, bit for bit, for every polarity, both
// source kinds, odd amounts and the voice's pressure, in both frame orders.
TEST(GatherModuleInputs, OneSourceAnswersAsTheLoop)
{
    KernelGlobals globals;
    float pressure[kKernelVoiceCount] = {};
    // A pressure other than zero for the bound voice, so that the fromPressure cases differ from
    // the others.
    pressure[3] = 0.3f;
    SetVoiceValueTables(&globals, pressure, nullptr);
    uint8_t voiceRecord[112] = {};
    ASSERT_GE(InitModuleInstance(voiceRecord, 1, 1, &globals), 0);
    InstanceBlock block;
    InitModulePins(&block.mInstance, kModuleTypeId_OSCILLATOR);
    BindModuleCommon(&block.mInstance, voiceRecord, 3, kModuleTypeId_OSCILLATOR, &globals);

    PinBuffer control = ControlBuffer(0.0f, 0.37f);
    // The values run from -0.13 to 0.17, so both signs pass through each polarity.
    for (int g = 0; g < 4; ++g)
        control.mValues[g] = 0.1f * g - 0.13f;
    PinBuffer audio = InitSilentPinBuffer();
    // The audio source gets a level too, otherwise polarities 0 and 1 would give the same frame
    // for it.
    audio.mOffset = 0.21f;
    for (int n = 0; n < 32; ++n)
        audio.mValues[n] = std::sin(0.3f * n);
    for (PinBuffer* source : {&control, &audio})
        for (int polarity = 0; polarity < 3; ++polarity)
            for (int amount : {kRawParameterMax, 4099, -12345})
                for (bool fromPressure : {false, true})
                {
                    PinBuffer* sources[] = {source};
                    const Connection connections[] = {
                        fromPressure ? Into(0, amount, polarity, kProgInputsBlock, 1) : Into(0, amount, polarity)};
                    const int32_t one[] = {1};
                    // An empty second input raises the input count to 2, which sends the same
                    // connection through the loop.
                    const int32_t oneAndNone[] = {1, 0};
                    for (bool byGroup : {false, true})
                    {
                        const auto gather = byGroup ? &GatherModuleInputsByGroup : &GatherModuleInputs;
                        PinFrame alone;
                        PinFrame looped[2];
                        EXPECT_EQ(gather(&block.mInstance, connections, sources, one, 1, &alone), 1);
                        EXPECT_EQ(gather(&block.mInstance, connections, sources, oneAndNone, 2, looped), 1);
                        // Compares bytes, not values, so a zero of the other sign or a different
                        // last bit counts as a difference.
                        EXPECT_EQ(std::memcmp(&alone, &looped[0], sizeof(alone)), 0)
                            << (source == &audio) << " " << polarity << " " << amount << " " << fromPressure << " "
                            << byGroup;
                    }
                }
}

// Two states are kept between calls, whether any input is high and whether all are. A rise of
// either reports OPENED and a fall of either CLOSED. From (1,0) to (1,1) only "all" rises, and
// from (0,1) to (0,0) only "any" falls, yet both are reported.
TEST(DetectGateChange, AnyAndAllEdges)
{
    InstanceBlock block;
    InitModulePins(&block.mInstance, kModuleTypeId_ENVELOPE);
    PinBuffer a = ControlBuffer(0.0f);
    PinBuffer b = ControlBuffer(0.0f);
    const PinBuffer* triggers[] = {&a, &b};
    struct Step
    {
        float a, b;
        int32_t expected;
    };
    const Step steps[] = {{0, 0, kGateChange_NONE}, {1, 0, kGateChange_OPENED}, {1, 1, kGateChange_OPENED},
                          {0, 1, kGateChange_CLOSED}, {0, 0, kGateChange_CLOSED}, {0, 0, kGateChange_NONE}};
    for (const Step& step : steps)
    {
        // The steps build on each other: each expected change is measured against the state left
        // by the step before.
        a.mValues[0] = step.a;
        b.mValues[0] = step.b;
        EXPECT_EQ(DetectGateChange(&block.mInstance, triggers, 2), step.expected) << step.a << "," << step.b;
    }
    // The gate bits are stored in the packed word of the instance, and updating them must leave
    // the type readable.
    EXPECT_EQ(GetModuleInstanceType(&block.mInstance), kModuleTypeId_ENVELOPE);
}

TEST(DetectGateChange, NullTriggerPanicsAndKeepsState)
{
    InstanceBlock block;
    InitModulePins(&block.mInstance, kModuleTypeId_ENVELOPE);
    PinBuffer high = ControlBuffer(1.0f);
    const PinBuffer* one[] = {&high};
    EXPECT_EQ(DetectGateChange(&block.mInstance, one, 1), kGateChange_OPENED);
    // Taken with the gate open, so the check after the panic compares against gate bits that are
    // set.
    const uint32_t word = block.mInstance.mPackedWord;

    // Clears an earlier error so that the record read below comes from this call.
    ClearKernelErrorFlag();
    const PinBuffer* withNull[] = {&high, nullptr};
    EXPECT_EQ(DetectGateChange(&block.mInstance, withNull, 2), kGateChange_NONE);
    KernelErrorRecord error;
    ASSERT_TRUE(GetKernelErrorRecord(&error));
    EXPECT_EQ(error.mCode, kKernelPanicCode_GATE);
    EXPECT_EQ(error.mSubCode, kKernelPanicSub_GATE_NULL_INPUT);
    EXPECT_EQ(block.mInstance.mPackedWord, word);

    // No inputs: "all" holds, "any" does not; from (any, all) that is a fall.
    EXPECT_EQ(DetectGateChange(&block.mInstance, nullptr, 0), kGateChange_CLOSED);
}

// The in-place answer for one input against the general form, from every
// stored pair of states, for levels high, low, zero of either sign and NaN.
TEST(DetectGateChange, OneInputAnswersAsTheGeneralForm)
{
    const uint32_t words[] = {0u, kModuleGateAnyBit, kModuleGateAllBit, kModuleGateAnyBit | kModuleGateAllBit};
    const float levels[] = {1.0f, 0.0f, -0.0f, -1.0f, 1e-30f, std::nanf("")};
    for (const uint32_t word : words)
        for (const float level : levels)
        {
            // Each form needs its own instance because the call also writes the new gate states.
            // Results and stored words are then compared separately.
            InstanceBlock inPlace;
            InstanceBlock general;
            InitModulePins(&inPlace.mInstance, kModuleTypeId_ENVELOPE);
            InitModulePins(&general.mInstance, kModuleTypeId_ENVELOPE);
            // Sets the gate bits on top of what InitModulePins wrote, leaving the rest of the word
            // as it was.
            inPlace.mInstance.mPackedWord |= word;
            general.mInstance.mPackedWord |= word;
            PinBuffer trigger = ControlBuffer(level);
            const PinBuffer* one[] = {&trigger};
            EXPECT_EQ(DetectGateChange(&inPlace.mInstance, one, 1), DetectGateChangeGeneral(&general.mInstance, one, 1))
                << word << " " << level;
            EXPECT_EQ(inPlace.mInstance.mPackedWord, general.mInstance.mPackedWord) << word << " " << level;
        }
}

TEST(SetModulePin, StoresOnlyInsideTheTypesPins)
{
    InstanceBlock block;
    InitModulePins(&block.mInstance, kModuleTypeId_VCA);
    PinBuffer buffer = InitSilentPinBuffer();
    EXPECT_EQ(SetModulePin(&block.mInstance, 1, &buffer), 0);
    EXPECT_EQ(GetModulePin(&block.mInstance, 1), &buffer);
    // The block has room for more pins, so the refusal comes from the type: a VCA takes pins 0 and
    // 1, and 2 is already outside.
    EXPECT_EQ(SetModulePin(&block.mInstance, 2, &buffer), -1);
    EXPECT_EQ(SetModulePin(&block.mInstance, -1, &buffer), -1);
    // A refused call must not have written the pointer.
    EXPECT_EQ(block.mPins[2], nullptr);

    InitModulePins(&block.mInstance, kModuleTypeId_PROGRAM_HEADER); // no pins
    EXPECT_EQ(SetModulePin(&block.mInstance, 0, &buffer), -1);
    // A null instance is refused with the same -1 as a pin out of range.
    EXPECT_EQ(SetModulePin(nullptr, 0, &buffer), -1);
}

// ---------------------------------------------------------------------------
// Effect_ProcessBlock

// Stand-in block kernels: one that halves its input, one that writes nothing.
int32_t TestEffectBind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoice, int32_t inType,
                       KernelGlobals* inGlobals)
{
    // The common bind is enough here, since the kernels below use nothing but the pins. Returning
    // 0 reports success.
    BindModuleCommon(ioInstance, inRecord, inVoice, inType, inGlobals);
    return 0;
}

// Leaves the gains unused, so the slot's own mixing is what scales this result. An output of half
// the input at full wet then shows that no dry signal remains.
void HalvingBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float*, int32_t)
{
    PinBuffer* const left = GetModulePin(ioInstance, 0);
    PinBuffer* const right = GetModulePin(ioInstance, 1);
    for (int n = 0; n < 32; ++n)
    {
        left->mValues[n] = 0.5f * inInput->mLeft[n];
        right->mValues[n] = 0.5f * inInput->mRight[n];
    }
}

// Leaves both pins unwritten, which the slot has to notice and answer with its dry input.
void SilentBlock(ModuleInstance*, const StereoBlock*, const float*, int32_t)
{
}

// The pass-through effect's kernel: its input at the gains.
void CopyingBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inGains, int32_t)
{
    PinBuffer* const left = GetModulePin(ioInstance, 0);
    PinBuffer* const right = GetModulePin(ioInstance, 1);
    for (int n = 0; n < 32; ++n)
    {
        // Each channel has its own gain. With both at 1 the output equals the input bit for bit,
        // which the skip test depends on.
        left->mValues[n] = inInput->mLeft[n] * inGains[0];
        right->mValues[n] = inInput->mRight[n] * inGains[1];
    }
}

class EffectBlockTest : public ::testing::Test
{
protected:
    // Registrations are made per module type in a table that outlives the single test, so once per
    // suite is enough. Reverb is left out on purpose, as one test needs a type without a kernel.
    static void SetUpTestSuite()
    {
        ModuleOperations halving;
        halving.mBind = &TestEffectBind;
        halving.mProcessBlock = &HalvingBlock;
        ASSERT_TRUE(RegisterModuleOperations(kModuleTypeId_BIT_CRUSHER, halving));
        ModuleOperations silent;
        silent.mBind = &TestEffectBind;
        silent.mProcessBlock = &SilentBlock;
        ASSERT_TRUE(RegisterModuleOperations(kModuleTypeId_DISTORTION, silent));
        ModuleOperations copying;
        copying.mBind = &TestEffectBind;
        copying.mProcessBlock = &CopyingBlock;
        ASSERT_TRUE(RegisterModuleOperations(kModuleTypeId_BYPASS, copying));
    }

    // The carried type is set before the bench is built, and instance pools are requested so that
    // the slot can hold the instance of its effect.
    static ModuleBenchOptions SlotOptions(int32_t inCarried)
    {
        ModuleBenchOptions options;
        options.mCreateInstancePools = true;
        options.mCarriedType = inCarried;
        return options;
    }

    // Runs a slot carrying inCarried on a ramp input and returns the left
    // output of the last block next to its input.
    static void RunSlot(ModuleBench& ioBench, int32_t inBlocks)
    {
        ioBench.SetStereoInput(BenchSignal::Ramp(-1.0f, 1.0f, 4), BenchSignal::Constant(0.25f));
        // Validity is checked before the bind and the bind before processing. The ASSERT macros
        // need a void function and leave only this helper when they fail.
        ASSERT_TRUE(ioBench.IsValid());
        ASSERT_EQ(ioBench.Bind(), 0);
        ioBench.Process(inBlocks);
    }

    // Compares exactly, without tolerance: a dry slot must hand over its input unchanged on both
    // channels.
    static void ExpectDry(ModuleBench& ioBench)
    {
        const PinBuffer* const left = ioBench.GetOutputPin(0);
        const PinBuffer* const right = ioBench.GetOutputPin(1);
        ASSERT_NE(left, nullptr);
        for (int n = 0; n < 32; ++n)
        {
            EXPECT_EQ(left->mValues[n], ioBench.GetStereoInput(0)[n]);
            EXPECT_EQ(right->mValues[n], ioBench.GetStereoInput(1)[n]);
        }
    }
};

TEST_F(EffectBlockTest, FullyWetSlotGivesTheEffectAndMixesWithDry)
{
    ModuleBench bench(kModuleTypeId_EFFECT, SlotOptions(kModuleTypeId_BIT_CRUSHER));
    // Stored in the record before RunSlot binds, so the bind already finds a full wet amount as
    // its target.
    bench.SetParameter(kEffectStoredWetWord, kRawParameterMax);
    RunSlot(bench, 1);
    // After the bind the wet amount fades in from dry: the first block mixes
    // at s = 0.002, with no jump from the dry signal.
    const float s = 0.002f;
    // Dry gain is 1 - s * s and wet gain 2 * s - s * s. At s = 0.002 these are 0.999996 and
    // 0.003996, so with a halved effect the input is scaled by about 1.001994.
    for (int n = 0; n < 32; ++n)
        EXPECT_NEAR(bench.GetOutputPin(0)->mValues[n],
                    bench.GetStereoInput(0)[n] * ((1.0f - s * s) + 0.5f * (2.0f * s - s * s)), 1e-7f);
    // Enough blocks for the wet amount to arrive at 1, where the dry gain is 0 and the halved
    // effect remains.
    bench.Process(8000);
    for (int n = 0; n < 32; ++n)
        EXPECT_NEAR(bench.GetOutputPin(0)->mValues[n], 0.5f * bench.GetStereoInput(0)[n], 1e-5f);

    // A rebind keeps the amount reached: the mix stays fully wet.
    ASSERT_EQ(BindModuleByType(bench.GetInstance(), kModuleTypeId_EFFECT, bench.GetEffectRecord(), 0,
                               bench.GetGlobals()),
              0);
    bench.ProcessBlock();
    for (int n = 0; n < 32; ++n)
        EXPECT_NEAR(bench.GetOutputPin(0)->mValues[n], 0.5f * bench.GetStereoInput(0)[n], 1e-5f);

    // Half wet, after settling: dry and wet gains are both 0.75.
    bench.SetParameter(kEffectStoredWetWord, 8128);
    bench.Process(6000);
    for (int n = 0; n < 32; ++n)
        EXPECT_NEAR(bench.GetOutputPin(1)->mValues[n], 0.25f * (0.75f + 0.75f * 0.5f), 1e-4f);
}

TEST_F(EffectBlockTest, WetJumpGlidesByTwoThousandthsPerBlock)
{
    ModuleBench bench(kModuleTypeId_EFFECT, SlotOptions(kModuleTypeId_BIT_CRUSHER));
    RunSlot(bench, 1); // settles at wet 0
    // With no wet the dry gain is exactly 1, so equality holds without a tolerance.
    for (int n = 0; n < 32; ++n)
        EXPECT_EQ(bench.GetOutputPin(0)->mValues[n], bench.GetStereoInput(0)[n]);
    bench.SetParameter(kEffectStoredWetWord, kRawParameterMax);
    bench.ProcessBlock();
    const float s = 0.002f;
    // One block after the jump the amount has moved by 0.002 and not to 1, so the right channel
    // gives about 0.2504985.
    const float gain = (1.0f - s * s) + 0.5f * (2.0f * s - s * s);
    EXPECT_NEAR(bench.GetOutputPin(1)->mValues[7], 0.25f * gain, 1e-7f);
}

TEST_F(EffectBlockTest, BypassedSlotCopiesItsInputExactly)
{
    ModuleBench bench(kModuleTypeId_EFFECT, SlotOptions(kModuleTypeId_BIT_CRUSHER));
    bench.SetParameter(kEffectStoredWetWord, kRawParameterMax);
    // The bypass overrides the wet amount: the slot is set fully wet and still has to give its
    // input.
    bench.SetParameter(kEffectStoredBypassWord, 1);
    RunSlot(bench, 2);
    ExpectDry(bench);
}

TEST_F(EffectBlockTest, EffectWithoutKernelOrThatWritesNothingPassesDry)
{
    // Reverb has no kernel registered here; the silent one writes nothing.
    for (int32_t carried : {static_cast<int32_t>(kModuleTypeId_REVERB), static_cast<int32_t>(kModuleTypeId_DISTORTION)})
    {
        ModuleBench bench(kModuleTypeId_EFFECT, SlotOptions(carried));
        // Full wet is the telling case. Mixed normally, the dry gain would reach 0 and an effect
        // without output would end in silence.
        bench.SetParameter(kEffectStoredWetWord, kRawParameterMax);
        RunSlot(bench, 5);
        ExpectDry(bench);
    }
}

TEST_F(EffectBlockTest, EmptySlotAndUnknownTypePassDry)
{
    // An Effect record naming a type it cannot carry binds empty.
    ModuleBench bench(kModuleTypeId_EFFECT, SlotOptions(kModuleTypeId_BIT_CRUSHER));
    std::vector<uint8_t> stored = ModuleBench::MakeEffectStoredRecord(kModuleTypeId_BIT_CRUSHER, kRawParameterMax);
    // The type sits in the high byte of the word: 0x7F00 >> 8 = 127.
    ModuleBench::PutStoredWord(&stored, kEffectStoredCarriedTypeWord, 0x7F00); // type 127
    ASSERT_TRUE(bench.LoadStoredRecord(stored.data(), stored.size()));
    bench.SetStereoInput(BenchSignal::Sine(440.0f, 0.5f, 44100.0f), BenchSignal::Constant(-0.5f));
    // The bind reports the failure with -1, but the slot can still be processed and acts as an
    // empty one.
    EXPECT_EQ(bench.Bind(), -1);
    bench.Process(3);
    ExpectDry(bench);
    // Three blocks of 32 frames each are captured, even though the slot is empty.
    ASSERT_EQ(bench.GetCapture(0).size(), 96u);
}

TEST_F(EffectBlockTest, NullInputReadsSilenceAndSharedPinsStayUntouched)
{
    alignas(16) InsertSlotStorage slot{};
    InitModulePins(&slot.mInstance, kModuleTypeId_EFFECT);
    PinBuffer left = InitSilentPinBuffer();
    PinBuffer right = InitSilentPinBuffer();
    // A leftover sample shows that null input writes silence to the pin instead of leaving it
    // alone.
    left.mValues[3] = 7.0f;
    SetModulePin(&slot.mInstance, 0, &left);
    SetModulePin(&slot.mInstance, 1, &right);
    Effect_ProcessBlock(&slot.mInstance, nullptr, nullptr, 0);
    EXPECT_EQ(left.mValues[3], 0.0f);

    // The shared silent buffer may stand in for a pin, so the block must recognise it and write
    // nothing there, even with sound at the input.
    SetModulePin(&slot.mInstance, 0, &kSilentPinBuffer);
    const float in[32] = {1.0f};
    const StereoBlock input{in, in};
    Effect_ProcessBlock(&slot.mInstance, &input, nullptr, 0);
    EXPECT_EQ(kSilentPinBuffer.mValues[0], 0.0f);
}

// A caller may skip a block on Effect_PassesInput only where the block would
// give its input bit for bit; the slot's state must then step as the block
// steps it. Each step of the script runs its blocks twice from the same
// state: once asking first (state kept aside), once processing.
TEST_F(EffectBlockTest, PassesInputExactlyWhenTheBlockWouldAndStepsTheSameState)
{
    // The steps form a sequence: as long as the carried type stays the same, a step starts from
    // the wet amount and bypass that the one before reached. Moving a row changes what the rows
    // after it test.
    struct Step
    {
        const char* what;
        int32_t carried;
        int32_t wetRaw;
        int32_t bypass;
        float input;
        int32_t blocks;
        // Expected answer for the last block of the step alone. Earlier blocks may answer either
        // way, but a true answer is checked against the processed block each time.
        bool passesAtLast;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // For the copying effect, full wet means gains of 0 and 1, which return the input. Half wet
    // means 0.75 + 0.75 = 1.5 times the input, so it can never pass. An infinite input is refused,
    // since infinity times a gain of 0 is NaN.
    const Step steps[] = {
        {"fresh after the bind", kModuleTypeId_BYPASS, 0, 0, 0.3f, 1, false},
        {"settled at no wet", kModuleTypeId_BYPASS, 0, 0, 0.3f, 2, true},
        {"gliding to full wet", kModuleTypeId_BYPASS, kRawParameterMax, 0, -0.7f, 50, false},
        {"settled at full wet", kModuleTypeId_BYPASS, kRawParameterMax, 0, -0.7f, 6000, true},
        {"an infinite input", kModuleTypeId_BYPASS, kRawParameterMax, 0, inf, 1, false},
        {"the bypass fading in", kModuleTypeId_BYPASS, kRawParameterMax, 1, 0.3f, 1, false},
        {"bypassed", kModuleTypeId_BYPASS, kRawParameterMax, 1, 0.3f, 3, true},
        {"the bypass fading out", kModuleTypeId_BYPASS, kRawParameterMax, 0, 0.3f, 1, false},
        {"back at full wet", kModuleTypeId_BYPASS, kRawParameterMax, 0, 0.3f, 2, true},
        {"half wet", kModuleTypeId_BYPASS, 8128, 0, 0.3f, 6000, false},
        {"a sounding effect at no wet", kModuleTypeId_BIT_CRUSHER, 0, 0, 0.3f, 3, false},
        {"a sounding effect bypassed", kModuleTypeId_BIT_CRUSHER, 0, 1, 0.3f, 3, true},
    };
    std::unique_ptr<ModuleBench> bench;
    // Matches no carried type, so the first step creates the bench.
    int32_t carried = -1;
    for (const Step& step : steps)
    {
        // A new type gets a new bench, which also drops the old slot state. The parameters are
        // stored before the bind so that it starts from them.
        if (step.carried != carried)
        {
            carried = step.carried;
            bench = std::make_unique<ModuleBench>(kModuleTypeId_EFFECT, SlotOptions(carried));
            bench->SetParameter(kEffectStoredWetWord, step.wetRaw);
            bench->SetParameter(kEffectStoredBypassWord, step.bypass);
            bench->SetStereoInput(BenchSignal::Constant(step.input), BenchSignal::Constant(-step.input));
            ASSERT_EQ(bench->Bind(), 0);
        }
        bench->SetParameter(kEffectStoredWetWord, step.wetRaw);
        bench->SetParameter(kEffectStoredBypassWord, step.bypass);
        bench->SetStereoInput(BenchSignal::Constant(step.input), BenchSignal::Constant(-step.input));
        // Fetched again for each step, because replacing the bench ends the life of the state that
        // the old pointer refers to.
        EffectSlotState* const state = GetEffectSlotState(bench->GetInstance());
        ASSERT_NE(state, nullptr);
        for (int32_t b = 0; b < step.blocks; ++b)
        {
            float left[32];
            float right[32];
            std::fill(left, left + 32, step.input);
            std::fill(right, right + 32, -step.input);
            // Asking advances the state, so it is copied first, the advanced copy is kept in
            // skipped, and the original is put back. ProcessBlock then starts from the same point
            // as the question did.
            const EffectSlotState before = *state;
            const bool passes = Effect_PassesInput(bench->GetInstance(), StereoBlock{left, right});
            const EffectSlotState skipped = *state;
            *state = before;
            bench->ProcessBlock();
            if (b + 1 == step.blocks)
                EXPECT_EQ(passes, step.passesAtLast) << step.what;
            // A false answer promises nothing about the output, so there is nothing to compare.
            // The state goes on from the processed block.
            if (!passes)
                continue;
            for (int n = 0; n < 32; ++n)
            {
                // Compared as bits, so that a zero with the wrong sign is caught.
                ASSERT_EQ(FloatBits(bench->GetOutputPin(0)->mValues[n]), FloatBits(left[n])) << step.what;
                ASSERT_EQ(FloatBits(bench->GetOutputPin(1)->mValues[n]), FloatBits(right[n])) << step.what;
            }
            // A caller that skips the block keeps the state left by the question, so its counter
            // and smoothed wet amount must equal those after real processing. Otherwise later
            // blocks would drift apart.
            ASSERT_EQ(skipped.mCounter, state->mCounter) << step.what;
            ASSERT_EQ(FloatBits(skipped.mSmoothedWet), FloatBits(state->mSmoothedWet)) << step.what;
            ASSERT_EQ(skipped.mReserved, state->mReserved) << step.what;
        }
    }
}

// A block process registered for a type while a slot carries it is heard
// from the slot's next block, and the slot passes its input again once the
// entry is the empty one: asking and processing alike.
TEST_F(EffectBlockTest, AKernelRegisteredWhileTheSlotPlaysTakesOverFromTheNextBlock)
{
    ModuleBench bench(kModuleTypeId_EFFECT, SlotOptions(kModuleTypeId_REVERB));
    bench.SetParameter(kEffectStoredWetWord, kRawParameterMax);
    RunSlot(bench, 3);
    ExpectDry(bench);
    // Refers to the bench's own input, so the question concerns the same samples that ProcessBlock
    // reads.
    const StereoBlock input{bench.GetStereoInput(0), bench.GetStereoInput(1)};
    EXPECT_TRUE(Effect_PassesInput(bench.GetInstance(), input));

    // Replaces the whole entry for Reverb, with the block function as the one member filled in.
    // The slot is not bound again, so it has to look the entry up while playing.
    const auto registerBlock = [](ModuleBlockFunction inBlock) {
        ModuleOperations operations;
        operations.mProcessBlock = inBlock;
        ASSERT_TRUE(RegisterModuleOperations(kModuleTypeId_REVERB, operations));
    };
    registerBlock(&HalvingBlock);
    EXPECT_FALSE(Effect_PassesInput(bench.GetInstance(), input));
    bench.ProcessBlock();
    // Counts the left samples that differ from the input. One is enough, as the wet amount may
    // still be on its way.
    int moved = 0;
    for (int n = 0; n < 32; ++n)
        moved += bench.GetOutputPin(0)->mValues[n] != bench.GetStereoInput(0)[n] ? 1 : 0;
    EXPECT_GT(moved, 0) << "the slot mixes the effect in";

    // Leaves Reverb with an empty kernel, which behaves like having none, so other tests that use
    // it as the silent type still see a dry slot.
    registerBlock(&EmptySlotFunction<ModuleInstance*, const StereoBlock*, const float*, int32_t>);
    EXPECT_TRUE(Effect_PassesInput(bench.GetInstance(), input));
    bench.ProcessBlock();
    ExpectDry(bench);
}

} // namespace

namespace CORVANE_ZELKO_NUVO
{
namespace
{

// The sum of two blocks is the plain sum bit for bit, and it is called
// finite only when every sum is: one infinity or NaN anywhere, or two
// infinities that cancel, make it unknown.
TEST(SumBlocksKnownFinite, SumsExactlyAndNeverCallsANonFiniteBlockFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    // The sample pair that is placed at one frame, with the expected verdict. The frames are
    // spread from 0 to 31, so both ends of the block are covered.
    struct Case
    {
        const char* what;
        int frame;
        float first;
        float second;
        bool finite;
    };
    // In the last two rows the sum matters more than the inputs: inf + -inf is NaN, and two finite
    // maxima overflow to infinity.
    const Case cases[] = {
        {"finite, minus zero kept", 5, -0.0f, -0.0f, true},
        {"the largest finite sum", 31, big, 0.0f, true},
        {"an infinity in the first", 0, inf, 0.25f, false},
        {"a NaN in the second", 17, 0.5f, nan, false},
        {"infinities that cancel", 30, inf, -inf, false},
        {"a sum that overflows to infinity", 9, big, big, false},
    };
    for (const Case& c : cases)
    {
        float first[32];
        float second[32];
        for (int i = 0; i < 32; ++i)
        {
            // Small finite filler of mixed sign, from -0.2 to 0.11 in the first block, so only the
            // placed pair can make a sum non-finite.
            first[i] = 0.01f * static_cast<float>(i) - 0.2f;
            second[i] = -0.003f * static_cast<float>(i * i % 7);
        }
        // Placed after the fill, which would otherwise overwrite it.
        first[c.frame] = c.first;
        second[c.frame] = c.second;
        float sum[32];
        EXPECT_EQ(SumBlocksKnownFinite(first, second, sum), c.finite) << c.what;
        for (int i = 0; i < 32; ++i)
        {
            const float expected = first[i] + second[i];
            // A comparison by value would fail on NaN and would accept 0.0 for -0.0, so the bytes
            // are compared. The sums must be right even when the verdict is false.
            EXPECT_EQ(std::memcmp(&sum[i], &expected, sizeof(float)), 0) << c.what << " frame " << i;
        }
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
