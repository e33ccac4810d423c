// The beat repeater's step grid, tempo grid helpers, replay blend, setter,
// loader and its place in the registry and the dispatch.

#include "test_beat_repeater_fixture.h"

#include "engine/module_bench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace CORVANE_ZELKO_NUVO;
using namespace CORVANE_ZELKO_NUVO::repeater_test;

namespace
{

// A bar is four beats, so its length is rate * 240 / tempo: 44100 * 240 / 120 = 88200. A repeat is
// a number of sixty-fourths of that bar, cut down to whole samples.
TEST(BeatRepeaterTempoGrid, BarAndRepeatSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float rate;
        float tempo;
        int32_t bar;
    };
    // Tempos of 0, NaN and -5 give the same 264600 samples as 40 bpm, and 1.0e9 gives 10584, the
    // bar at 1000 bpm, so both ends are clamped. NaN needs its own care because ordered
    // comparisons with it are false. A rate of 0 gives the bar of 44100 Hz.
    const Case cases[] = {{44100.0f, 120.0f, 88200}, {48000.0f, 90.0f, 128000}, {192000.0f, 40.0f, 1152000},
                          {44100.0f, 40.0f, 264600},  {44100.0f, 0.0f, 264600},   {44100.0f, nan, 264600},
                          {44100.0f, -5.0f, 264600},  {44100.0f, 1.0e9f, 10584},  {0.0f, 120.0f, 88200}};
    for (const Case& c : cases)
        EXPECT_EQ(BeatRepeater_GetBarSamples(c.rate, c.tempo), c.bar) << c.rate << " " << c.tempo;

    // 88200 * 4 / 64 is 5512.5, and the half sample is dropped rather than rounded up.
    EXPECT_EQ(BeatRepeater_GetRepeatSamples(4, false, 88200), 5512);
    EXPECT_EQ(BeatRepeater_GetRepeatSamples(1, false, 88200), 1378);
    EXPECT_EQ(BeatRepeater_GetRepeatSamples(64, false, 88200), 88200);
    // The flag makes the repeat four times as long, so 16 sixty-fourths fill the bar exactly.
    EXPECT_EQ(BeatRepeater_GetRepeatSamples(16, true, 88200), 88200);
    EXPECT_EQ(BeatRepeater_GetRepeatSamples(0, false, 88200), 1);    // never an empty slice
    EXPECT_EQ(BeatRepeater_GetRepeatSamples(-3, true, 88200), 1);
    EXPECT_EQ(BeatRepeater_GetRepeatSamples(9999, false, 88200), 88200);
}

TEST(BeatRepeaterTempoGrid, GridCrossing)
{
    struct Case
    {
        double current;
        double previous;
        int32_t crossing;
    };
    // The result is the beat just entered, or -1. A step may span more than a beat (2.5 to 3.9
    // gives 3) or wrap round the bar (3.99 to 0.01 gives 0). Starting exactly on a beat matters:
    // 1.0 to 2.0 and 3.0 to 0.5 give -1, while 0.0 to 1.5 gives 1, so swapping a strict comparison
    // for an inclusive one shows up here.
    const Case cases[] = {{1.0, 0.99, 1}, {1.5, 0.0, 1}, {2.0, 1.99, 2}, {2.0, 1.0, -1}, {3.0, 2.99, 3},
                          {3.9, 2.5, 3},  {0.01, 3.99, 0}, {0.5, 3.0, -1}, {1.5, 1.2, -1}, {0.2, 0.1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(BeatRepeater_GridCrossing(c.current, c.previous), c.crossing) << c.current << " " << c.previous;
}

// The fraction runs from the second sample to the third. At 0 and 1 the outer samples must carry
// no weight, or neighbouring segments would not join. On the parabola a straight-line blend would
// return x itself, 0.25 where 0.0625 is expected.
TEST(BeatRepeaterTempoGrid, ReplayBlendIsExactOnSamplesAndOnParabolas)
{
    EXPECT_FLOAT_EQ(BeatRepeater_ReadInterpolated(0.3f, -0.7f, 0.2f, 0.9f, 0.0f), -0.7f);
    EXPECT_FLOAT_EQ(BeatRepeater_ReadInterpolated(0.3f, -0.7f, 0.2f, 0.9f, 1.0f), 0.2f);
    // y = x^2 sampled at -1, 0, 1, 2: both parabolas of the blend are y itself.
    for (float x : {0.25f, 0.5f, 0.8f})
        EXPECT_NEAR(BeatRepeater_ReadInterpolated(1.0f, 0.0f, 1.0f, 4.0f, x), x * x, 1e-6f) << x;
}

class BeatRepeaterSteps : public testing::Test
{
protected:
    void SetUp() override
    {
        mState = std::make_unique<BeatRepeaterState>();
        BeatRepeater_InitPatterns(mState.get());
    }
    // Hands out a copy, so a test can change the action without touching the table. The table
    // pointer is not checked here, so BeatRepeater_InitPatterns must have run first.
    RepeatAction Action(int32_t inLength)
    {
        RepeatAction action = *BeatRepeater_GetAction(mState.get(), 0, 0);
        action.mLength = inLength;
        return action;
    }
    RepeatPage& Page() { return mState->mPages[0]; }
    std::unique_ptr<BeatRepeaterState> mState;
};

TEST_F(BeatRepeaterSteps, TablesAndTheirSelection)
{
    const int32_t lengths[5][6] = {
        {64, 32, 16, 8, 4, 2}, {16, 12, 8, 4, 2, 1}, {16, 12, 8, 8, 4, 2}, {32, 16, 12, 8, 4, 2}, {2, 2, 2, 2, 2, 2}};
    for (int t = 0; t < 5; ++t)
        for (int a = 0; a < 6; ++a)
        {
            const RepeatAction* const action = BeatRepeater_GetAction(mState.get(), t, a);
            ASSERT_NE(action, nullptr);
            EXPECT_EQ(action->mLength, lengths[t][a]);
            // Quantising steps belong to the last table alone: its lengths stay at 2 while the
            // steps double from 4 to 128 across the six actions.
            EXPECT_EQ(action->mQuantSteps, t == 4 ? 4 << a : 0);
            EXPECT_EQ(action->mFoldMode, -1);
            EXPECT_EQ(action->mSpare, -1.0f);
        }
    // A bad action number is refused with null, unlike a bad table number, so callers have to
    // check the result.
    EXPECT_EQ(BeatRepeater_GetAction(mState.get(), 0, -1), nullptr);
    EXPECT_EQ(BeatRepeater_GetAction(mState.get(), 0, 6), nullptr);
    EXPECT_NE(BeatRepeater_GetAction(mState.get(), 99, 0), nullptr); // table index clamped

    // The whole value is matched, not its single bits: 8 selects table 1 and 4 selects table 2,
    // but 12, which has both bits set, falls back to table 0.
    const int32_t effects[] = {0, 8, 4, 16, 32, 1, 2, 12, 64, -1};
    const int32_t tables[] = {1, 1, 2, 3, 4, 0, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(BeatRepeater_SelectTable(effects[i]), tables[i]) << effects[i];
}

TEST_F(BeatRepeaterSteps, StoreFindClearAndOutOfRangePositions)
{
    EXPECT_EQ(Page().mStepCount, 16);
    RepeatAction action = Action(4);
    ASSERT_TRUE(BeatRepeater_StoreStep(&Page(), &action, {2, 1, 3}));
    // The code is 16 * 2 + 4 * 1 + 3 = 39, and storing writes it into the caller's action too. A
    // step count of 16 gives 64 slots, so slot and code are the same number here.
    EXPECT_EQ(action.mStepCode, 39);
    EXPECT_EQ(Page().mSlots[39].mStepCode, 39);
    ASSERT_NE(BeatRepeater_FindStep(&Page(), {2, 1, 3}), nullptr);
    EXPECT_EQ(BeatRepeater_FindStep(&Page(), {2, 1, 2}), nullptr);
    BeatRepeater_ClearStep(&Page(), {2, 1, 3});
    EXPECT_EQ(BeatRepeater_FindStep(&Page(), {2, 1, 3}), nullptr);

    // Unset (-1) counts as 0; indices outside 0..3 are clamped.
    EXPECT_EQ(BeatRepeater_GridCode({-1, -1, -1}), 0);
    // The three indices become 3, 0 and 3, hence 48 + 0 + 3 = 51.
    EXPECT_EQ(BeatRepeater_GridCode({9, -40, 77}), 51);
    // A corrupt step count cannot reach past the slots.
    Page().mStepCount = 100000;
    EXPECT_LT(BeatRepeater_SlotIndex(Page(), {3, 3, 3}), kBeatRepeaterMaxPageSlots);
    Page().mStepCount = -4;
    // A negative step count leaves no valid slot. The store has to turn this -1 into a refusal
    // instead of using it as an array index.
    EXPECT_EQ(BeatRepeater_SlotIndex(Page(), {0, 0, 0}), -1);
    EXPECT_FALSE(BeatRepeater_StoreStep(&Page(), &action, {0, 0, 0}));
}

TEST_F(BeatRepeaterSteps, ResizeSpreadsStepsAndClearEmptiesThePage)
{
    Page().mStepCount = 4; // 16 slots, one per sixteenth
    RepeatAction action = Action(8);
    ASSERT_TRUE(BeatRepeater_StoreStep(&Page(), &action, {1, 2, 0})); // code 24, slot 6
    // With a step count of 4 a slot covers four codes, so code 24 lands in slot 24 * 4 / 16 = 6.
    EXPECT_EQ(Page().mSlots[6].mStepCode, 24);
    BeatRepeater_ResizePage(mState.get(), 0, 16);
    EXPECT_EQ(Page().mStepCount, 16);
    EXPECT_EQ(Page().mSlots[24].mStepCode, 24);
    // After the resize slot 6 stands for code 6, so the moved step must not stay behind there. Its
    // own code remains 24, which is why the lookup by position still finds it.
    EXPECT_EQ(Page().mSlots[6].mStepCode, -1);
    ASSERT_NE(BeatRepeater_FindStep(&Page(), {1, 2, 0}), nullptr);
    BeatRepeater_ResizePage(mState.get(), 0, 8); // never shrinks
    EXPECT_EQ(Page().mStepCount, 16);
    BeatRepeater_ResizePage(mState.get(), 3, 32); // no such page
    BeatRepeater_ClearPage(mState.get(), 0, 16);
    EXPECT_EQ(BeatRepeater_FindStep(&Page(), {1, 2, 0}), nullptr);
}

TEST_F(BeatRepeaterSteps, NextRepeatAdvancesByTheLengthAndWrapsAtTheBarEnd)
{
    struct Case
    {
        RepeatGridPosition from;
        int32_t length;
        int32_t code;
    };
    // The expected code is the start's code plus the length, modulo 64: {3, 2, 1} is 57, and 57 +
    // 16 = 73 wraps to 9. A length of 64 comes back to its own start, 32.
    const Case cases[] = {{{0, 0, 0}, 16, 16}, {{3, 2, 1}, 16, 9},  {{1, 3, 0}, 12, 40}, {{3, 3, 0}, 4, 0},
                          {{0, 3, 3}, 1, 16},  {{3, 3, 2}, 3, 1},   {{2, 0, 0}, 64, 32}, {{1, 1, 1}, 2, 23}};
    for (const Case& c : cases)
    {
        // Emptying the page for each case ensures that the slot read at the end was filled by this
        // case and not by an earlier one.
        BeatRepeater_ClearPage(mState.get(), 0, 16);
        mState->mGrid = c.from;
        RepeatAction action = Action(c.length);
        ASSERT_TRUE(BeatRepeater_NextRepeat(mState.get(), &action, 0, true)) << c.length;
        EXPECT_EQ(action.mStepCode, c.code) << c.length;
        EXPECT_EQ(Page().mSlots[c.code].mLength, c.length);
    }
    RepeatAction empty = Action(0);
    // A zero length would never move off the current position, so it is refused.
    EXPECT_FALSE(BeatRepeater_NextRepeat(mState.get(), &empty, 0, true));
}

TEST_F(BeatRepeaterSteps, EffectBitsFillTheActionAndTheTogglesFlip)
{
    mState->mGrid = {0, 0, 0};
    RepeatAction first = Action(4);
    BeatRepeater_StartRepeat(mState.get(), &first, kBeatRepeaterEffect_LONG | kBeatRepeaterEffect_REVERSE
                                                       | kBeatRepeaterEffect_ALTERNATE | kBeatRepeaterEffect_FOLD
                                                       | kBeatRepeaterEffect_SOFT, false);
    EXPECT_EQ(first.mLong, 1);
    EXPECT_EQ(first.mReverse, 1);
    EXPECT_EQ(first.mSoft, 1);
    EXPECT_EQ(first.mAlternate, 1);
    EXPECT_EQ(first.mFoldMode, 1);
    EXPECT_TRUE(BeatRepeater_HasLongStep(mState.get()));
    RepeatAction second = Action(4);
    // Both toggles start at 1 and flip to 0 when their bits are given again. The long bit is
    // absent this time and is not inherited from the first repeat.
    BeatRepeater_NextRepeat(mState.get(), &second, kBeatRepeaterEffect_ALTERNATE | kBeatRepeaterEffect_FOLD, false);
    EXPECT_EQ(second.mAlternate, 0);
    EXPECT_EQ(second.mFoldMode, 0);
    EXPECT_EQ(second.mLong, 0);
    RepeatAction plain = Action(4);
    BeatRepeater_NextRepeat(mState.get(), &plain, 0, false);
    EXPECT_EQ(plain.mAlternate, 0);
    // Fold keeps "not asked for" (-1) apart from its off phase (0), whereas alternate reads 0 in
    // both cases.
    EXPECT_EQ(plain.mFoldMode, -1);
    BeatRepeater_ClearPage(mState.get(), 0, 16);
    EXPECT_FALSE(BeatRepeater_HasLongStep(mState.get()));
}

TEST(BeatRepeaterParameters, SetterStoresReportsAndDisplays)
{
    struct Case
    {
        int32_t index;
        int32_t raw;
        int32_t field;
        float display;
        ParameterUnitCode unit;
    };
    // Each field number is one below its parameter index. Raw 8128 is half of 16256 and becomes
    // 0.5; the other four are stored as they come.
    const Case cases[] = {{7, 8128, 6, 0.5f, 11}, {8, 4, 7, 4.0f, 8}, {9, 32, 8, 32.0f, 8},
                          {10, 3, 9, 3.0f, 8},    {11, 1, 10, 1.0f, 9}};
    alignas(8) uint8_t record[48] = {};
    for (const Case& c : cases)
    {
        float display = -1.0f;
        ParameterUnitCode unit = -1;
        int32_t ids[4] = {};
        int32_t values[4] = {};
        BeatRepeater_SetParameter(c.raw, c.index, &display, &unit, ids, values, record, nullptr);
        EXPECT_EQ(ids[0], c.field) << c.index;
        EXPECT_FLOAT_EQ(display, c.display) << c.index;
        EXPECT_EQ(unit, c.unit) << c.index;
        if (c.index == 7)
        {
            EXPECT_FLOAT_EQ(GetRecordFloat(record, c.field), 0.5f);
            // The reported values are integers, so the float travels as its bit pattern.
            EXPECT_EQ(values[0], FloatBits(0.5f));
        }
        else
        {
            EXPECT_EQ(GetRecordInt(record, c.field), c.raw);
            EXPECT_EQ(values[0], c.raw);
        }
    }
    // Other indices change nothing.
    uint8_t before[48];
    // The record still holds the values set in the loop, so a stray write of 5 or a reset to zero
    // would show in the comparison.
    std::memcpy(before, record, sizeof(record));
    float display = -1.0f;
    int32_t ids[4] = {};
    int32_t values[4] = {};
    for (int32_t index : {0, 3, 6, 12, 99, -1})
        BeatRepeater_SetParameter(5, index, &display, nullptr, ids, values, record, nullptr);
    EXPECT_EQ(std::memcmp(before, record, sizeof(record)), 0);
    EXPECT_EQ(ids[0], 0);
}

TEST(BeatRepeaterParameters, LoaderTakesStoredWordsSevenToEleven)
{
    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_BEAT_REPEATER);
    ASSERT_GE(stored.size(), 24u);
    // Word n fills field n - 1. The full-scale 16256 becomes 1.0, and the -1 checks that the sign
    // survives storage.
    const int32_t words[] = {16256, 3, 4, -1, 1};
    for (int w = 0; w < 5; ++w)
        ModuleBench::PutStoredWord(&stored, 7 + w, words[w]);
    alignas(8) uint8_t record[48] = {};
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&BeatRepeater_LoadRecord, stored, record, nullptr));
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kBeatRepeaterField_DRY_WET), 1.0f);
    EXPECT_EQ(GetRecordInt(record, kBeatRepeaterField_ACTION_NUMBER), 3);
    EXPECT_EQ(GetRecordInt(record, kBeatRepeaterField_EFFECT_NUMBER), 4);
    EXPECT_EQ(GetRecordInt(record, kBeatRepeaterField_PATTERN_NUMBER), -1);
    EXPECT_EQ(GetRecordInt(record, kBeatRepeaterField_BYPASS), 1);

    // A short record leaves the words it does not hold alone.
    alignas(8) uint8_t shortRecord[48] = {};
    // 7 is neither the initial 0 nor the stored 1, so it proves the field was left untouched.
    SetRecordInt(shortRecord, kBeatRepeaterField_BYPASS, 7);
    // The loader takes a biased address, so for a direct call the stored bytes must sit that many
    // bytes past the pointer.
    std::vector<uint8_t> padded(stored.size() + kModuleRecordAddressBias, 0);
    std::memcpy(padded.data() + kModuleRecordAddressBias, stored.data(), stored.size());
    // Ten words are numbers 0 to 9, so the effect number in word 9 is the last one loaded. The
    // pattern number keeps its 0 although -1 is stored.
    BeatRepeater_LoadRecord(padded.data(), 10, shortRecord, nullptr);
    EXPECT_EQ(GetRecordInt(shortRecord, kBeatRepeaterField_EFFECT_NUMBER), 4);
    EXPECT_EQ(GetRecordInt(shortRecord, kBeatRepeaterField_PATTERN_NUMBER), 0);
    EXPECT_EQ(GetRecordInt(shortRecord, kBeatRepeaterField_BYPASS), 7);
}

TEST(BeatRepeaterModule, RegisteredAndBoundTheWayTheKernelSetsItUp)
{
    // This must come first, because the lookups below read what it registers.
    RegisterSoundModules();
    EXPECT_EQ(GetModuleBindFunction(kModuleTypeId_BEAT_REPEATER), &BeatRepeater_Bind);
    EXPECT_EQ(GetModuleBlockFunction(kModuleTypeId_BEAT_REPEATER), &BeatRepeater_ProcessBlock);
    EXPECT_EQ(GetModuleParameterSetter(kModuleTypeId_BEAT_REPEATER), &BeatRepeater_SetParameter);
    EXPECT_EQ(GetModuleRecordLoader(kModuleTypeId_BEAT_REPEATER), &BeatRepeater_LoadRecord);

    RepeaterRig rig(48000.0f);
    ASSERT_EQ(rig.GetBindResult(), 0);
    BeatRepeaterState* const s = rig.State();
    // 48000 * 240 / 40 = 288000: room for one bar at the slowest tempo.
    EXPECT_EQ(s->mRecordLimit, 288000);
    EXPECT_EQ(s->mPages[0].mStepCount, 16);
    EXPECT_EQ(s->mPageCount, 1);
    EXPECT_EQ(s->mGrid.mBeat, -1);
    EXPECT_EQ(s->mReadPosition, -1.0);
    EXPECT_EQ(s->mLevel, 0.5f);
    EXPECT_EQ(s->mReleased, 1);
    EXPECT_EQ(s->mPendingSwitch, 1);
    EXPECT_EQ(s->mStoredAction, -1);
    EXPECT_EQ(s->mFadeCounter, 0);

    // Kept state survives a second bind.
    s->mRecordPosition = 1234;
    rig.GetInstance()->mFlags |= kModuleKeepStateFlag;
    EXPECT_EQ(BeatRepeater_Bind(rig.GetInstance(), rig.GetRecord(), 0, kModuleTypeId_BEAT_REPEATER, rig.GetGlobals()), 0);
    EXPECT_EQ(s->mRecordPosition, 1234);
    rig.GetInstance()->mFlags = 0;
    EXPECT_EQ(BeatRepeater_Bind(rig.GetInstance(), rig.GetRecord(), 0, kModuleTypeId_BEAT_REPEATER, rig.GetGlobals()), 0);
    EXPECT_EQ(s->mRecordPosition, 0);
    EXPECT_EQ(BeatRepeater_Bind(rig.GetInstance(), nullptr, 0, kModuleTypeId_BEAT_REPEATER, rig.GetGlobals()), -1);
}

// The module is engaged but receives no transport position, so samples must come through bit for
// bit. Different signals on the two sides would reveal swapped channels.
TEST(BeatRepeaterModule, CarriedByTheBenchAsAnInsertItPassesItsInputWhileTheTransportRests)
{
    ModuleBench bench(kModuleTypeId_BEAT_REPEATER);
    ASSERT_TRUE(bench.IsValid());
    bench.SetParameter(11, 0); // engaged
    bench.SetParameter(8, 4);
    bench.SetStereoInput(BenchSignal::Sine(440.0f, 0.5f, 44100.0f), BenchSignal::Constant(0.25f));
    ASSERT_EQ(bench.Bind(), 0);
    bench.Process(40);
    const std::vector<float>& left = bench.GetCapture(0);
    const std::vector<float>& right = bench.GetCapture(1);
    ASSERT_EQ(left.size(), 40u * 32u);
    // The sine is evaluated by frame number, so the comparison also covers the joins between the
    // 40 blocks.
    const BenchSignal sine = BenchSignal::Sine(440.0f, 0.5f, 44100.0f);
    for (size_t n = 0; n < left.size(); ++n)
    {
        ASSERT_EQ(left[n], sine.At(static_cast<int64_t>(n)));
        ASSERT_EQ(right[n], 0.25f);
    }
}

} // namespace
