// The program object's insert slots and sample-record reset, and the two
// numeric helpers.

#include "engine/program/program.h"

#include "engine/module_bench.h"
#include "engine/program/module_glue.h"
#include "engine/program/program_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// ---------------------------------------------------------------------------
// SemitonesToRatio and FastTanh

struct RatioCase
{
    float semitones;
    float expected;
};

// The range ends at -120 and 192 semitones, ten octaves down and sixteen up; inputs beyond it give
// the end values. NaN gives the lower end. The expected numbers are the function's own, so an
// octave is 1.999998 and not 2.
TEST(SemitonesToRatio, TableValuesAndLimits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const RatioCase cases[] = {{12.0f, 1.999998f}, {-12.0f, 0.5f},       {0.0f, 1.0f},        {-0.5f, 0.971937f},
                               {192.0f, 65534.88f}, {200.0f, 65534.88f}, {-120.0f, 0.00097657f}, {-130.0f, 0.00097657f},
                               {nan, 0.00097657f},    {inf, 65534.88f},    {-inf, 0.00097657f}};
    // The tolerance scales with the expected value: about 1.3 at the top of the range and 2e-8 at
    // the bottom. A single absolute tolerance could not serve both.
    for (const RatioCase& c : cases)
        EXPECT_NEAR(SemitonesToRatio(c.semitones), c.expected, std::fabs(c.expected) * 2e-5f) << c.semitones;
}

TEST(SemitonesToRatio, FollowsTheEqualTemperedCurve)
{
    // A step of 0.37 makes the samples fall between whole semitones as well as near them, so
    // interpolated values are tested too.
    for (float x = -120.0f; x <= 192.0f; x += 0.37f)
    {
        const double exact = std::pow(2.0, x / 12.0);
        // Dividing by the exact ratio makes this a relative error. The limit of 6e-4 is roughly
        // one cent, as 2^(1/1200) is about 1.00058.
        EXPECT_NEAR(SemitonesToRatio(x) / exact, 1.0, 6e-4) << x;
    }
}

TEST(FastTanh, TableValuesAndLimits)
{
    EXPECT_EQ(FastTanh(0.0f), 0.0f);
    // True tanh of 0.05 is about 0.049958, so this pins the approximation's own value. The next
    // test bounds how far it may stray from the real curve.
    EXPECT_NEAR(FastTanh(0.05f), 0.049834f, 1e-6f);
    EXPECT_NEAR(FastTanh(-0.05f), -0.049834f, 1e-6f);
    // Large inputs settle at 0.999889 with the sign of the input and do not reach 1.
    EXPECT_NEAR(FastTanh(-10.0f), -0.999889f, 1e-6f);
    EXPECT_NEAR(FastTanh(4.95f), 0.999889f, 1e-5f);
    EXPECT_NEAR(FastTanh(std::numeric_limits<float>::infinity()), 0.999889f, 1e-5f);
    EXPECT_NEAR(FastTanh(-std::numeric_limits<float>::infinity()), -0.999889f, 1e-5f);
    // NaN becomes exactly zero here, unlike in SemitonesToRatio, where it gives the lower limit.
    EXPECT_EQ(FastTanh(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_NEAR(FastTanh(1e30f), 0.999889f, 1e-5f);
}

TEST(FastTanh, FollowsTanh)
{
    for (float x = -5.0f; x <= 5.0f; x += 0.013f)
        EXPECT_NEAR(FastTanh(x), std::tanh(x), 1.5e-3f) << x;
}

// ---------------------------------------------------------------------------
// VekProgram

int32_t TestEffectBind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoice, int32_t inType,
                       KernelGlobals* inGlobals)
{
    // The common bind is enough, because HalvingBlock uses nothing of the instance but its two
    // output pins.
    BindModuleCommon(ioInstance, inRecord, inVoice, inType, inGlobals);
    return 0;
}

// Counts effect runs over the whole suite and is not reset between tests, so a test takes a
// snapshot and compares the difference.
int gHalvingRuns = 0;

// Halves the input and applies one gain per channel. The overall gains expected by the tests, such
// as 0.25 for two slots, hold only while both gains passed in are 1.
void HalvingBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inGains, int32_t)
{
    ++gHalvingRuns;
    PinBuffer* const left = GetModulePin(ioInstance, 0);
    PinBuffer* const right = GetModulePin(ioInstance, 1);
    for (int n = 0; n < 32; ++n)
    {
        left->mValues[n] = 0.5f * inGains[0] * inInput->mLeft[n];
        right->mValues[n] = 0.5f * inGains[1] * inInput->mRight[n];
    }
}

class VekProgramTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ModuleOperations halving;
        halving.mBind = &TestEffectBind;
        halving.mProcessBlock = &HalvingBlock;
        ASSERT_TRUE(RegisterModuleOperations(kModuleTypeId_BIT_CRUSHER, halving));
    }

    void SetUp() override
    {
        // The globals get their pin buffer pool and instance pools before the program is built on
        // them. The program then needs its index and image before any slot can be bound.
        mGlobals.reset(new KernelGlobals());
        mPinPool.reset(new PinBufferPool());
        mGlobals->mPinBufferPool = mPinPool.get();
        ASSERT_TRUE(CreateModuleInstancePools(&mPools));
        mGlobals->mModuleInstancePools = &mPools;
        mImage.reset(new ProgramImage());
        BuildProgramImageLayout(*mImage);
        mProgram.reset(new VekProgram(mGlobals.get()));
        mProgram->SetProgramIndex(kProgramIndex);
        mProgram->SetProgramImage(mImage.get());
        for (int i = 0; i < 32; ++i)
        {
            // The left channel is a ramp from -0.1 to 0.21 and the right a constant 0.3, so
            // swapped channels or shifted samples would show up.
            mLeft[i] = 0.01f * static_cast<float>(i) - 0.1f;
            mRight[i] = 0.3f;
        }
    }

    void TearDown() override
    {
        // The program goes first, because its slots may still hold carried effects taken from the
        // pools that are destroyed next.
        mProgram.reset();
        DestroyModuleInstancePools(&mPools);
    }

    // Loads the Effect record of slot block inBlock.
    void LoadSlot(int32_t inBlock, int32_t inCarried, int32_t inWetRaw, int32_t inBypass = 0)
    {
        uint8_t* const record = GetProgramImageRecord(*mImage, inBlock);
        ASSERT_NE(record, nullptr);
        // The header is set up first, with the program index plus one as owner, and the loader
        // then fills in the stored values. The tests do this ahead of BindInsertSlots, which reads
        // the carried type and the wet amount from the record.
        ASSERT_GE(InitModuleInstance(record, kProgramIndex + 1, inBlock, mGlobals.get()), 0);
        ASSERT_TRUE(ModuleBench::RunRecordLoader(&Effect_LoadRecord,
                                                 ModuleBench::MakeEffectStoredRecord(inCarried, inWetRaw, inBypass),
                                                 record, mGlobals.get()));
    }

    // Every block gets the same input, and the output buffers keep only the last one. Long runs
    // such as 8000 blocks let the wet fade finish before the output is checked.
    void Run(int inBlocks = 1)
    {
        const StereoBlock input{mLeft, mRight};
        for (int b = 0; b < inBlocks; ++b)
            mProgram->ProcessInserts(1, 0, &input);
    }

    // The gain is that of the whole chain, from program input to output, and must hold for each
    // sample of both channels.
    void ExpectOutput(float inGain, float inTolerance = 5e-5f)
    {
        for (int n = 0; n < 32; ++n)
        {
            EXPECT_NEAR(mProgram->GetOutputValues(0)[n], inGain * mLeft[n], inTolerance) << n;
            EXPECT_NEAR(mProgram->GetOutputValues(1)[n], inGain * mRight[n], inTolerance) << n;
        }
    }

    // Records made for this program carry index + 1, here 4, as their owner.
    static constexpr int32_t kProgramIndex = 3;
    std::unique_ptr<KernelGlobals> mGlobals;
    std::unique_ptr<PinBufferPool> mPinPool;
    // Owned by the fixture and only pointed to by mGlobals, so it must outlast each use of the
    // program.
    ModuleInstancePools mPools;
    std::unique_ptr<ProgramImage> mImage;
    std::unique_ptr<VekProgram> mProgram;
    float mLeft[32];
    float mRight[32];
};

TEST_F(VekProgramTest, InsertSlotsByBlock)
{
    EXPECT_NE(mProgram->GetInsertSlot(kFirstInsertSlotBlock), nullptr);
    EXPECT_NE(mProgram->GetInsertSlot(kSecondInsertSlotBlock), nullptr);
    EXPECT_NE(mProgram->GetInsertSlot(kFirstInsertSlotBlock), mProgram->GetInsertSlot(kSecondInsertSlotBlock));
    // A block that is not an insert slot gives null, even when it lies right next to the slots.
    EXPECT_EQ(mProgram->GetInsertSlot(51), nullptr);
    EXPECT_EQ(mProgram->GetInsertSlot(48), nullptr);
}

TEST_F(VekProgramTest, BindsBothSlotsThroughTheCommonBind)
{
    LoadSlot(kFirstInsertSlotBlock, kModuleTypeId_BIT_CRUSHER, kRawParameterMax);
    LoadSlot(kSecondInsertSlotBlock, kModuleTypeId_BYPASS, 0);
    EXPECT_EQ(mProgram->BindInsertSlots(), 0);
    for (int i = 0; i < 2; ++i)
    {
        // The two slot blocks have consecutive ids, so adding i reaches the second.
        ModuleInstance* const slot = mProgram->GetInsertSlot(kFirstInsertSlotBlock + i);
        EXPECT_TRUE(IsModuleInstanceBound(slot));
        EXPECT_EQ(GetModuleInstanceType(slot), kModuleTypeId_EFFECT);
        EXPECT_EQ(GetModuleInstanceVoice(slot), 0);
        EXPECT_EQ(slot->mRecord, GetProgramImageRecord(*mImage, kFirstInsertSlotBlock + i));
        EXPECT_EQ(slot->mGlobals, mGlobals.get());
        EffectSlotState* const state = GetEffectSlotState(slot);
        // Even the slot set to bypass has a carried instance. Slot i writes to insert buffers 2 *
        // i and 2 * i + 1: the first slot to 0 and 1, the second to 2 and 3.
        ASSERT_NE(state->mCarried, nullptr);
        // The carried effect writes straight into the program's buffers.
        EXPECT_EQ(GetModulePin(state->mCarried, 0), mProgram->GetInsertBuffer(2 * i));
    }
    // Only the stand-in effect has a bind here.
    EXPECT_TRUE(IsModuleInstanceBound(GetEffectSlotState(mProgram->GetInsertSlot(kFirstInsertSlotBlock))->mCarried));
    EXPECT_EQ(GetEffectSlotState(mProgram->GetInsertSlot(kFirstInsertSlotBlock))->mCarriedType,
              kModuleTypeId_BIT_CRUSHER);
    EXPECT_EQ(GetEffectSlotState(mProgram->GetInsertSlot(kSecondInsertSlotBlock))->mCarriedType, kModuleTypeId_BYPASS);
}

TEST_F(VekProgramTest, SlotsRunInSeriesAndMixWetWithDry)
{
    LoadSlot(kFirstInsertSlotBlock, kModuleTypeId_BIT_CRUSHER, kRawParameterMax);
    LoadSlot(kSecondInsertSlotBlock, kModuleTypeId_BIT_CRUSHER, 8128);
    mProgram->BindInsertSlots();
    mProgram->Wake(60, 100, 1);
    // The wet amounts fade in from dry after the bind.
    Run(8000);
    // Slot 1 fully wet halves; slot 2 at half wet gives 0.75 dry + 0.75 wet.
    ExpectOutput(0.5f * (0.75f + 0.75f * 0.5f));
    // The slot 1 buffers hold the first stage.
    EXPECT_NEAR(mProgram->GetInsertBuffer(0)->mValues[5], 0.5f * mLeft[5], 1e-5f);
}

TEST_F(VekProgramTest, SlotWithoutKernelOrEmptyPassesDry)
{
    // Reverb has no kernel here; slot 2 has no record loaded and binds empty.
    LoadSlot(kFirstInsertSlotBlock, kModuleTypeId_REVERB, kRawParameterMax);
    mProgram->BindInsertSlots();
    mProgram->Wake(60, 100, 1);
    // Three blocks are enough, since with no effect running there is no fade to wait for. The full
    // wet amount of the first slot must not mute the dry signal.
    Run(3);
    ExpectOutput(1.0f);

    // A program that was never bound passes its input too.
    VekProgram unbound(mGlobals.get());
    // An idle program puts out silence, so it has to be woken for its input to pass.
    unbound.Wake(60, 1, 1);
    const StereoBlock input{mLeft, mRight};
    unbound.ProcessInserts(1, 0, &input);
    EXPECT_EQ(unbound.GetOutputValues(0)[31], mLeft[31]);
}

TEST_F(VekProgramTest, PassZeroWritesNothingAndIdleIsSilent)
{
    LoadSlot(kFirstInsertSlotBlock, kModuleTypeId_BIT_CRUSHER, kRawParameterMax);
    LoadSlot(kSecondInsertSlotBlock, kModuleTypeId_BIT_CRUSHER, kRawParameterMax);
    mProgram->BindInsertSlots();
    EXPECT_TRUE(mProgram->IsIdle()); // construction leaves it idle
    mProgram->Wake(60, 100, 0);      // a note-off does not wake it
    EXPECT_TRUE(mProgram->IsIdle());
    mProgram->Wake(60, 100, 1);
    EXPECT_FALSE(mProgram->IsIdle());

    // A value that no processing here would produce: if it is still there after the call, the
    // buffer was not written.
    mProgram->GetOutputBuffer(0)->mValues[4] = 9.0f;
    const StereoBlock input{mLeft, mRight};
    const int runs = gHalvingRuns;
    // With 0 as its first argument the call must neither touch the output nor run an effect, even
    // though the program is awake.
    mProgram->ProcessInserts(0, 0, &input);
    EXPECT_EQ(mProgram->GetOutputValues(0)[4], 9.0f);
    EXPECT_EQ(gHalvingRuns, runs);

    mProgram->MarkIdle();
    // This time the call is a normal one, but the program is idle: the effects are skipped and the
    // output is cleared, which also wipes out the 9.0 from above.
    Run();
    EXPECT_EQ(gHalvingRuns, runs);
    for (int n = 0; n < 32; ++n)
    {
        EXPECT_EQ(mProgram->GetOutputValues(0)[n], 0.0f);
        EXPECT_EQ(mProgram->GetOutputValues(1)[n], 0.0f);
    }
    mProgram->Wake(61, 100, 1);
    Run(8000); // the wet amounts fade in after the bind
    ExpectOutput(0.25f);
    // Two slots ran in each of the 8000 blocks. The pass-zero call and the idle block added
    // nothing.
    EXPECT_EQ(gHalvingRuns, runs + 2 * 8000);
}

TEST_F(VekProgramTest, ResetReturnsTheCarriedEffectsAndSilencesTheBuffers)
{
    LoadSlot(kFirstInsertSlotBlock, kModuleTypeId_BIT_CRUSHER, kRawParameterMax);
    LoadSlot(kSecondInsertSlotBlock, kModuleTypeId_BIT_CRUSHER, kRawParameterMax);
    // Carried effects come from the instance pool at index 4, so its free count shows whether they
    // are taken and given back.
    const int freeBefore = mPools.mPools[4]->GetFreeCount();
    mProgram->BindInsertSlots();
    // One instance for each slot.
    EXPECT_EQ(mPools.mPools[4]->GetFreeCount(), freeBefore - 2);
    mProgram->Wake(60, 100, 1);
    Run();
    // Reset has to give back both instances; otherwise each further bind would use up two more of
    // the pool.
    EXPECT_EQ(mProgram->Reset(), 0);
    EXPECT_EQ(mPools.mPools[4]->GetFreeCount(), freeBefore);
    for (int i = 0; i < kProgramInsertBufferCount; ++i)
    {
        const PinBuffer* const buffer = mProgram->GetInsertBuffer(i);
        EXPECT_EQ(GetPinBufferKind(buffer), kPinBufferKind_AUDIO);
        EXPECT_EQ(buffer->mOffset, kPinBufferLevel);
        for (float v : buffer->mValues)
            EXPECT_EQ(v, 0.0f);
    }
    // The slot must drop its pointer too, as the instance is back in the pool and may be handed
    // out again.
    EXPECT_EQ(GetEffectSlotState(mProgram->GetInsertSlot(kFirstInsertSlotBlock))->mCarried, nullptr);
    // Rebinding after the reset works again, fading in from dry.
    mProgram->BindInsertSlots();
    // The records in the image survive the reset, so no slot is loaded again. There is no second
    // Wake either: the checks below need the program to be still awake.
    Run();
    // After a single block the fade has only begun, so the tolerance is wider than the default
    // 5e-5.
    ExpectOutput(1.0f, 2e-3f); // still nearly dry
    Run(8000);
    ExpectOutput(0.25f);
}

TEST_F(VekProgramTest, ResetSampleRecordsLeavesZonesThatPlayNothing)
{
    // Garbage first: the reset must set every byte it names.
    std::memset(GetProgramImageRecord(*mImage, kFirstSampleZoneBlock), 0x5A, 144);
    // The fill also covers the 24 header bytes of both records, so the header checks below prove
    // that the reset writes the headers anew.
    std::memset(GetProgramImageRecord(*mImage, kFirstSampleBlock), 0x5A, 72);
    mProgram->ResetSampleRecords();

    // Skips the 24-byte record header; the offsets below count from the body behind it.
    auto body = [&](int inBlock) { return GetProgramImageRecord(*mImage, inBlock) + 24; };
    for (int zone = 0; zone < 64; ++zone)
    {
        const uint8_t* const b = body(kFirstSampleZoneBlock + zone);
        EXPECT_EQ(b[0], 0);
        EXPECT_EQ(b[1], 127);
        EXPECT_EQ(b[2], 0);
        EXPECT_EQ(b[3], 127);
        // The 36 layer entries are 16-bit values from body offset 44 to 115. With -1 in each of
        // them a zone refers to no sample, although its two ranges are open from 0 to 127.
        for (int layer = 0; layer < 36; ++layer)
        {
            int16_t entry;
            // Copied out byte by byte, because the body is a plain byte array and a cast would
            // assume a type and an alignment.
            std::memcpy(&entry, b + 44 + 2 * layer, 2);
            EXPECT_EQ(entry, -1);
        }
        const RuntimeRecordHeader* const header =
            reinterpret_cast<const RuntimeRecordHeader*>(GetProgramImageRecord(*mImage, kFirstSampleZoneBlock + zone));
        EXPECT_EQ(header->mOwner, kProgramIndex + 1);
        EXPECT_EQ(header->mTypeId, kModuleTypeId_SAMPLE_ZONE);
        EXPECT_EQ(header->mBlockId, kFirstSampleZoneBlock + zone);
    }
    const uint8_t* const sample = body(kFirstSampleBlock);
    // The first sample record was filled with 0x5A, so a zero at these offsets must have been
    // written by the reset.
    for (int i : {0, 1, 2, 3, 10, 16, 25, 35})
        EXPECT_EQ(sample[i], 0) << i;
    EXPECT_EQ(sample[8], 1);
    EXPECT_EQ(sample[9], 1);
    EXPECT_EQ(sample[11], 0x5A); // bytes not named keep what they held
    float pitch;
    // Record 1023 is read here and record 0 for the gain, so the reset is checked at both ends of
    // that run of blocks.
    std::memcpy(&pitch, body(kFirstSampleBlock + 1023) + 4, 4);
    EXPECT_EQ(pitch, 60.0f);
    float gain;
    std::memcpy(&gain, body(kFirstSampleBlock) + 40, 4);
    EXPECT_EQ(gain, 1.0f);
    for (int entry = 0; entry < 8; ++entry)
    {
        int16_t value;
        std::memcpy(&value, body(kSampleInstrumentBlock) + 2 * entry, 2);
        EXPECT_EQ(value, -1);
    }
    int16_t groupEntry;
    // Entry 63 of the group's list: 40 + 2 * 63 puts it at body offset 166.
    std::memcpy(&groupEntry, body(kFirstSampleZoneGroupBlock + 7) + 40 + 2 * 63, 2);
    EXPECT_EQ(groupEntry, -1);
    EXPECT_EQ(body(kFirstSampleZoneGroupBlock + 7)[39], 0);

    // Without an image nothing is written (and nothing crashes).
    VekProgram detached(mGlobals.get());
    detached.ResetSampleRecords();
    // Reset must also cope with a program that has neither an image nor bound slots, and still
    // return 0.
    EXPECT_EQ(detached.Reset(), 0);
}

} // namespace
