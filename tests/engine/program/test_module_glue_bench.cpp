// The module bench: a stand-in amplifier bound and processed with synthetic
// pins, and an insert effect benched the way its slot runs it.

#include "engine/module_bench.h"

#include "engine/program/envelope_record.h"

#include <gtest/gtest.h>

#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// A Vca stand-in: out = first AUDIO source x its amount x the ENV frame of
// the sample's group, on both outputs; it reports gate edges on its AM pin.
std::vector<std::pair<int64_t, int32_t>> gGateEvents;
// Counts the FakeVca_Process calls since SetUp, so the first block is number 0. HalvingBlock
// leaves it alone.
int64_t gBlock = 0;

int32_t FakeVca_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoice, int32_t inType,
                     KernelGlobals* inGlobals)
{
    BindModuleCommon(ioInstance, inRecord, inVoice, inType, inGlobals);
    // An arbitrary marker: a test that gets 7 back from Bind knows that the dispatch reached this
    // function and passed its result on.
    return 7;
}

int32_t FakeVca_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                        const int32_t* inPinCounts)
{
    PinFrame frames[4];
    // Fills one frame per input pin for pins 0 to 3. Only the frame of pin 1 is read below; pins 0
    // and 2 are taken from the sources directly.
    GatherModuleInputsByGroup(ioInstance, inConnections, inSources, inPinCounts, 4, frames);
    const PinBuffer* const audio = inPinCounts != nullptr && inPinCounts[0] > 0 ? inSources[0] : nullptr;
    const float amount = audio != nullptr ? inConnections[0].GetAmount() * kRawToFraction : 0.0f;
    PinBuffer* const left = GetModulePin(ioInstance, 0);
    PinBuffer* const right = GetModulePin(ioInstance, 1);
    for (int n = 0; n < 32; ++n)
    {
        // A frame holds four values for 32 samples, so n / 8 picks the group: sample 17 uses
        // mValues[2]. With nothing connected to pin 0 the output is silence.
        const float out = audio != nullptr ? audio->mValues[n] * amount * frames[1].mValues[n / 8] : 0.0f;
        left->mValues[n] = out;
        right->mValues[n] = out;
    }
    // Gate sources: the connections after pins 0 and 1.
    const int32_t first = inPinCounts[0] + inPinCounts[1];
    if (inPinCounts[2] > 0)
    {
        // Sources lie in pin order, so those of pin 2 start after the ones of pins 0 and 1: with
        // one connection on each of these, at index 2.
        const int32_t change = DetectGateChange(ioInstance, inSources + first, inPinCounts[2]);
        if (change != kGateChange_NONE)
            gGateEvents.emplace_back(gBlock, change);
    }
    // Advanced after the gate check, so that an event carries the number of the block in which it
    // was seen.
    ++gBlock;
    return 0;
}

// The effect form of a kernel: its input comes as a stereo block and not through connections, but
// the result still goes to output pins 0 and 1.
void HalvingBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float*, int32_t)
{
    for (int n = 0; n < 32; ++n)
    {
        GetModulePin(ioInstance, 0)->mValues[n] = 0.5f * inInput->mLeft[n];
        GetModulePin(ioInstance, 1)->mValues[n] = 0.5f * inInput->mRight[n];
    }
}

class ModuleBenchTest : public ::testing::Test
{
protected:
    // Registration is per module type and is done once for the suite. Both types share the bind,
    // so both return 7; the amplifier sets mProcess and the effect sets mProcessBlock.
    static void SetUpTestSuite()
    {
        ModuleOperations vca;
        vca.mBind = &FakeVca_Bind;
        vca.mProcess = &FakeVca_Process;
        ASSERT_TRUE(RegisterModuleOperations(kModuleTypeId_VCA, vca));
        ModuleOperations crusher;
        crusher.mBind = &FakeVca_Bind;
        crusher.mProcessBlock = &HalvingBlock;
        ASSERT_TRUE(RegisterModuleOperations(kModuleTypeId_BIT_CRUSHER, crusher));
    }

    // The recorder variables are globals and outlive a test, so each test has to start from an
    // empty list and block 0.
    void SetUp() override
    {
        gGateEvents.clear();
        gBlock = 0;
    }
};

TEST_F(ModuleBenchTest, BindsAnAmplifierThroughTheDispatch)
{
    ModuleBenchOptions options;
    options.mVoiceIndex = 5;
    options.mProgramIndex = 2;
    ModuleBench bench(kModuleTypeId_VCA, options);
    ASSERT_TRUE(bench.IsValid());
    EXPECT_EQ(bench.GetBlockId(), kFirstVcaBlock);
    const RuntimeRecordHeader* const header = static_cast<const RuntimeRecordHeader*>(bench.GetRecord());
    EXPECT_EQ(header->mTypeId, kModuleTypeId_VCA);
    // The owner is the program index plus one: index 2 gives 3.
    EXPECT_EQ(header->mOwner, 3);
    EXPECT_EQ(header->mLevel, kModuleLevel_VOICE);

    EXPECT_EQ(bench.Bind(), 7);
    ModuleInstance* const instance = bench.GetInstance();
    EXPECT_TRUE(IsModuleInstanceBound(instance));
    EXPECT_EQ(GetModuleInstanceVoice(instance), 5);
    EXPECT_EQ(instance->mRecord, bench.GetRecord());
    EXPECT_EQ(instance->mGlobals, bench.GetGlobals());
    for (int pin = 0; pin < 2; ++pin)
    {
        ASSERT_NE(bench.GetOutputPin(pin), nullptr);
        EXPECT_EQ(GetPinBufferKind(bench.GetOutputPin(pin)), kPinBufferKind_AUDIO);
        EXPECT_TRUE(IsPoolOwnedPinBuffer(bench.GetOutputPin(pin)));
    }
}

TEST_F(ModuleBenchTest, ProcessesConstantRampAndAudioSources)
{
    ModuleBench bench(kModuleTypeId_VCA);
    const BenchSignal sine = BenchSignal::Sine(1000.0f, 0.8f, 44100.0f);
    bench.AddInput(0, sine, 8128, kConnectionPolarity_ADD_WITHOUT_OFFSET);
    bench.AddInput(1, BenchSignal::Constant(0.5f));
    ASSERT_EQ(bench.Bind(), 7);
    bench.Process(4);
    // Captures grow by 32 samples a block, so four blocks give 128.
    ASSERT_EQ(bench.GetCapture(0).size(), 128u);
    for (int64_t n = 0; n < 128; ++n)
    {
        // The raw amount 8128 scales to 0.5 and the constant on pin 1 halves again, so an input
        // sample of 0.8 comes out as 0.2.
        EXPECT_NEAR(bench.GetCapture(0)[n], sine.At(n) * 0.5f * 0.5f, 1e-6f) << n;
        EXPECT_EQ(bench.GetCapture(1)[n], bench.GetCapture(0)[n]);
    }

    // Inputs can change between blocks: a ramp reads its value at the start
    // of each 8-frame group.
    bench.ClearInputs();
    // An audio value of 1.0 at full amount leaves the ramp on pin 1 as the only thing that shapes
    // the output.
    bench.AddInput(0, BenchSignal::Audio({1.0f}), kRawParameterMax, kConnectionPolarity_ADD_WITHOUT_OFFSET);
    bench.AddInput(1, BenchSignal::Ramp(0.0f, 1.0f, 16));
    bench.ProcessBlock();
    EXPECT_EQ(bench.GetProcessedBlocks(), 5);
    for (int n = 0; n < 32; ++n)
    {
        // ClearInputs does not rewind time: four blocks have run, so this one starts at frame 128.
        // The ramp spans 16 blocks, or 512 frames. For n = 17 the group starts at frame 144, and
        // 144 / 512 = 0.28125.
        const int64_t frame = 4 * 32 + (n / 8) * 8;
        EXPECT_NEAR(bench.GetOutputPin(0)->mValues[n], frame / (16.0f * 32.0f), 1e-5f) << n;
    }
}

// The first gate is high from block 2 and falls at block 5; the second rises at block 3 and, with
// -1 as its end, stays high for the rest of the run. A fall is reported as closed even while the
// other gate is still high.
TEST_F(ModuleBenchTest, GatesOpenAndCloseOnTheirBlocks)
{
    ModuleBench bench(kModuleTypeId_VCA);
    bench.AddInput(2, BenchSignal::Gate(2, 5));
    bench.AddInput(2, BenchSignal::Gate(3, -1));
    ASSERT_EQ(bench.Bind(), 7);
    bench.Process(8);
    // Block 2: one high (opened); 3: both high (opened); 5: one falls.
    const std::vector<std::pair<int64_t, int32_t>> expected = {
        {2, kGateChange_OPENED}, {3, kGateChange_OPENED}, {5, kGateChange_CLOSED}};
    EXPECT_EQ(gGateEvents, expected);
}

TEST_F(ModuleBenchTest, KeepStateResetsTheLevelOfPresentPins)
{
    ModuleBenchOptions options;
    options.mKeepState = true;
    ModuleBench bench(kModuleTypeId_BIT_CRUSHER, options);
    ASSERT_EQ(bench.Bind(), 7); // effects get their pins first
    // Read straight after Bind, before any block is processed, so the level comes from binding
    // alone.
    EXPECT_EQ(bench.GetOutputPin(0)->mOffset, kPinBufferLevel);
    EXPECT_TRUE(IsModuleInstanceBound(bench.GetInstance()));
}

TEST_F(ModuleBenchTest, InsertEffectRunsOnItsStereoInput)
{
    ModuleBench bench(kModuleTypeId_BIT_CRUSHER);
    ASSERT_TRUE(bench.IsValid());
    const RuntimeRecordHeader* const carried = static_cast<const RuntimeRecordHeader*>(bench.GetRecord());
    EXPECT_EQ(carried->mTypeId, kModuleTypeId_BIT_CRUSHER);
    EXPECT_EQ(carried->mLevel, kCarriedEffectLevel);
    EXPECT_EQ(GetEffectSlotCarriedType(bench.GetEffectRecord()), kModuleTypeId_BIT_CRUSHER);

    bench.SetStereoInput(BenchSignal::Sine(220.0f, 1.0f, 44100.0f), BenchSignal::Ramp(0.0f, -1.0f, 2));
    ASSERT_EQ(bench.Bind(), 7);
    bench.Process(3);
    ASSERT_EQ(bench.GetCapture(1).size(), 96u);
    for (int n = 0; n < 32; ++n)
    {
        // The pins and the stereo input hold the latest block only, so this compares the third
        // one. Both sides do the same multiplication, which allows exact equality.
        EXPECT_EQ(bench.GetOutputPin(0)->mValues[n], 0.5f * bench.GetStereoInput(0)[n]);
        EXPECT_EQ(bench.GetOutputPin(1)->mValues[n], 0.5f * bench.GetStereoInput(1)[n]);
    }
}

TEST_F(ModuleBenchTest, RecordComesFromTheDefaultThroughTheLoader)
{
    ModuleBench bench(kModuleTypeId_ENVELOPE);
    ASSERT_TRUE(bench.IsValid());
    // The comparison below covers all 80 bytes, including any that neither the init nor the loader
    // writes, so the buffer needs a known starting fill.
    std::vector<uint8_t> expected(80, 0);
    ASSERT_GE(InitModuleInstance(expected.data(), 1, bench.GetBlockId(), bench.GetGlobals()), 0);
    ModuleBench::RunRecordLoader(&Envelope_LoadRecord, ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_ENVELOPE),
                                 expected.data(), bench.GetGlobals());
    // Rebuilding the record by hand, init first and loader second, must match the bench byte for
    // byte. The owner passed above is 1, which is program index 0 plus one.
    EXPECT_EQ(std::memcmp(bench.GetRecord(), expected.data(), 80), 0);

    // A setter call reaches the bench's record.
    const int32_t before = GetRecordInt(bench.GetRecord(), kEnvelopeField_SUSTAIN_LEVEL);
    float display = 0.0f;
    bench.SetParameter(11, 4064, &display);
    EXPECT_NE(GetRecordInt(bench.GetRecord(), kEnvelopeField_SUSTAIN_LEVEL), before);

    // A stored record that claims more bytes than it has is refused.
    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_ENVELOPE);
    // The size passed is two bytes short while the content is unchanged, so the refusal can only
    // come from the length check. The full size is then accepted.
    EXPECT_FALSE(bench.LoadStoredRecord(stored.data(), stored.size() - 2));
    EXPECT_TRUE(bench.LoadStoredRecord(stored.data(), stored.size()));

    // A record-only type has a record but no instance to bind.
    ModuleBench header(kModuleTypeId_PROGRAM_HEADER);
    EXPECT_EQ(header.Bind(), -1);
}

} // namespace
