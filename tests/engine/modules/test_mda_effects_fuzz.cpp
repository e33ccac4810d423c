// Every insert effect of the mda family and the vocal filter: ten seconds of
// random and extreme raw parameter values stay finite and bounded; each
// renders at every engine rate; a reloaded record holds and plays exactly
// what the live setters made; an Effect slot carries each one.

#include "test_mda_effects_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test
{
namespace
{

// Both ends of the index range are inclusive. The reload test sets firstIndex through lastIndex,
// while the fuzz test also goes one index past either end.
struct EffectType
{
    int32_t type;
    int32_t firstIndex;
    int32_t lastIndex;
};

constexpr EffectType kEffects[] = {
    {kModuleTypeId_MDA_DEGRADE, 7, 12},      {kModuleTypeId_MDA_FLANGER, 7, 10},
    {kModuleTypeId_MDA_ROUND_PANNER, 7, 8},  {kModuleTypeId_MDA_SUB_BASS, 7, 10},
    {kModuleTypeId_MDA_LIMITER, 7, 11},      {kModuleTypeId_MDA_DUB_DELAY, 3, 9},
    {kModuleTypeId_MDA_DETUNE, 3, 6},        {kModuleTypeId_MDA_LESLIE, 3, 11},
    {kModuleTypeId_VOCAL_FILTER, 3, 23},
};

// The pool is built on the first call and shared by all rigs in these tests. As a function-local
// static it outlives them, so an effect can still hand its delay memory back when its rig is
// destroyed.
DelayBlockPool& SharedPool()
{
    static DelayBlockPool pool;
    // The comma expression runs Prepare for its effect and yields true. As the initializer of a
    // static, it runs once however often SharedPool is called.
    static const bool ready = (pool.Prepare(kDelayPoolBlockCount), true); // bound directly, no post ahead
    (void)ready;
    return pool;
}

// A legal raw value of a stored word: the integer words (speed mode, switches)
// take small integers, the others fractions.
int32_t LegalRaw(int32_t inType, int32_t inIndex, std::mt19937& ioRandom)
{
    // For the vocal filter this picks 5 and then 9, 12, 15, 18 and 21. The test for 9 or more is
    // needed because C++ gives (3 - 9) % 3 == 0, which would turn the fractional words 3 and 6
    // into integers as well.
    const bool integer = (inType == kModuleTypeId_MDA_LESLIE && inIndex == 3)
                         || (inType == kModuleTypeId_VOCAL_FILTER && (inIndex == 5 || (inIndex >= 9 && (inIndex - 9) % 3 == 0)));
    if (integer)
        return static_cast<int32_t>(ioRandom() % (inType == kModuleTypeId_MDA_LESLIE ? 3u : 2u));
    // The added one makes kRawParameterMax itself a possible result.
    return static_cast<int32_t>(ioRandom() % (kRawParameterMax + 1));
}

TEST(MdaEffectsFuzz, RandomAndExtremeValuesStayFiniteAndBounded)
{
    const int32_t extremes[] = {0, kRawParameterMax, -1, -32768, 32767, 65535, INT32_MIN, INT32_MAX, 1, 8128};
    for (const EffectType& effect : kEffects)
    {
        // The seed is fixed for each effect type, so a failing run repeats with the same noise,
        // indexes and raw values.
        std::mt19937 random(1234u + static_cast<uint32_t>(effect.type));
        EffectRig rig(effect.type, 44100.0f, &SharedPool());
        ASSERT_EQ(rig.Bind(), 0) << effect.type;
        std::vector<float> noise(32 * 512);
        for (size_t i = 0; i < noise.size(); ++i)
        {
            // The remainder lies in 0 .. 20000, so n covers -1 .. 1 with both ends included.
            const float n = static_cast<float>(random() % 20001) / 10000.0f - 1.0f;
            noise[i] = i % 997 == 0 ? 4.0f * n : n; // occasional spikes
        }
        rig.Input(BenchSignal::Audio(noise), BenchSignal::Sine(150.0f, 1.0f, 44100.0f));
        float peak = 0.0f;
        // 441000 / 32 gives 13781 blocks. Taken 16 at a time, that makes 862 parameter changes,
        // one for each 512 frames.
        const int32_t blocks = 44100 * 10 / 32;
        for (int32_t b = 0; b < blocks; b += 16)
        {
            // The draw covers firstIndex - 1 to lastIndex + 1, so the setter also meets an index
            // just outside the range at either side. For the flanger's 7 .. 10 the remainder is 0
            // .. 5 and the index 6 .. 11.
            const int32_t index = effect.firstIndex - 1 +
                                  static_cast<int32_t>(random() % static_cast<uint32_t>(effect.lastIndex - effect.firstIndex + 3));
            // About half the draws come from the table and the rest are arbitrary 32-bit patterns,
            // negative ones included. The 10 must follow the table's length.
            const int32_t raw = random() % 2 != 0 ? extremes[random() % 10] : static_cast<int32_t>(random());
            rig.Set(index, raw);
            std::vector<float> left, right;
            rig.RunStereo(16, &left, &right);
            for (size_t i = 0; i < left.size(); ++i)
            {
                ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << effect.type << " block " << b;
                peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
            }
        }
        // Inputs peak at 5; the loudest settings (the rotary speaker's level
        // and throbs, the degrade's level) add about 30 dB.
        EXPECT_LT(peak, 200.0f) << effect.type;
    }
}

TEST(MdaEffectsFuzz, EveryEffectRendersAtEveryRate)
{
    for (const EffectType& effect : kEffects)
        for (float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f})
        {
            EffectRig rig(effect.type, rate, &SharedPool());
            if (effect.type == kModuleTypeId_MDA_DUB_DELAY)
            {
                // These values go in before Bind, so the effect starts with them and does not have
                // to move to them during the short run.
                rig.Set(4, 0);              // the shortest delay, so the echo comes inside the run
                rig.Set(9, RawOf(0.5));
            }
            if (effect.type == kModuleTypeId_VOCAL_FILTER)
                rig.Set(3, RawOf(0.8));
            ASSERT_EQ(rig.Bind(), 0);
            rig.Input(BenchSignal::Sine(220.0f, 0.5f, rate));
            // This is a quarter of a second at any rate: 375 blocks, or 12000 frames, at 48 kHz.
            const std::vector<float> out = rig.Run(static_cast<int32_t>(rate / 32.0f / 4.0f));
            for (float v : out)
                ASSERT_TRUE(std::isfinite(v)) << effect.type << " at " << rate;
            // Measuring the last quarter alone keeps the start-up out of the level. The lower
            // bound then catches an effect that fell silent, the upper one an effect that runs
            // away.
            const std::vector<float> tail(out.end() - static_cast<std::ptrdiff_t>(out.size() / 4), out.end());
            EXPECT_GT(Rms(tail), 1e-3) << effect.type << " at " << rate;
            EXPECT_LT(Rms(tail), 10.0) << effect.type << " at " << rate;
        }
}

TEST(MdaEffectsFuzz, ReloadedRecordMatchesTheLiveSetters)
{
    for (const EffectType& effect : kEffects)
    {
        std::mt19937 random(99u + static_cast<uint32_t>(effect.type));
        std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(effect.type);
        ASSERT_FALSE(stored.empty());
        EffectRig live(effect.type, 48000.0f, &SharedPool());
        for (int32_t index = effect.firstIndex; index <= effect.lastIndex; ++index)
        {
            // The one raw value goes both through the live setter and into the stored word of the
            // same index, so any difference later comes from the loader treating it differently.
            const int32_t raw = LegalRaw(effect.type, index, random);
            live.Set(index, raw);
            ModuleBench::PutStoredWord(&stored, index, raw);
        }
        EffectRig loaded(effect.type, 48000.0f, &SharedPool());
        ASSERT_TRUE(loaded.Bench().LoadStoredRecord(stored.data(), stored.size()));
        // Fields are compared as integers, so float fields must match bit for bit.
        for (int32_t field = kFirstModuleFieldId; field < kCarriedEffectRecordWords; ++field)
        {
            if (effect.type == kModuleTypeId_VOCAL_FILTER && field == kVocalFilterField_JUMP_COUNTER)
                continue; // counts setter calls; both are raised past the bind's copy
            EXPECT_EQ(GetRecordInt(live.Record(), field), GetRecordInt(loaded.Record(), field))
                << effect.type << " field " << field;
        }
        ASSERT_EQ(live.Bind(), 0);
        ASSERT_EQ(loaded.Bind(), 0);
        const BenchSignal sine = BenchSignal::Sine(330.0f, 0.5f, 48000.0f);
        live.Input(sine);
        loaded.Input(sine);
        const std::vector<float> a = live.Run(300);
        const std::vector<float> b = loaded.Run(300);
        // The comparison has no tolerance: equal records, bound and fed alike, must render equal
        // samples.
        ASSERT_EQ(a, b) << effect.type;
    }
}

TEST(MdaEffectsFuzz, EffectSlotCarriesEachEffect)
{
    RegisterSoundModules();
    for (const EffectType& effect : kEffects)
    {
        ModuleBenchOptions options;
        options.mCarriedType = effect.type;
        options.mCreateInstancePools = true;
        ModuleBench slot(kModuleTypeId_EFFECT, options);
        slot.GetGlobals()->mDelayBlockPool = &SharedPool();
        slot.SetParameter(9, kRawParameterMax); // wet
        // The slot's index n + 10 is the carried effect's index n; the field
        // it reports comes back 10 higher.
        float display = 0.0f;
        // For the flanger, index 7 is set through the slot as 17. The display value and the
        // carried record must then match an effect that was set directly.
        slot.SetParameter(effect.firstIndex + 10, RawOf(0.75), &display);
        void* carried = GetEffectSlotCarriedRecord(slot.GetEffectRecord());
        EffectRig direct(effect.type, 44100.0f, &SharedPool());
        float directDisplay = 0.0f;
        directDisplay = direct.Set(effect.firstIndex, RawOf(0.75));
        EXPECT_FLOAT_EQ(display, directDisplay) << effect.type;
        for (int32_t field = kFirstModuleFieldId; field < kCarriedEffectRecordWords; ++field)
            EXPECT_EQ(GetRecordInt(carried, field), GetRecordInt(direct.Record(), field)) << effect.type << " " << field;

        ASSERT_EQ(slot.Bind(), 0) << effect.type;
        // Matching records don't show that the slot runs the effect, so the bound state is checked
        // too.
        ASSERT_EQ(GetEffectSlotState(slot.GetInstance())->mCarriedType, effect.type);
        const BenchSignal sine = BenchSignal::Sine(60.0f, 0.5f, 44100.0f); // low enough for the sub bass
        slot.SetStereoInput(sine, sine);
        slot.Process(2000);
        const std::vector<float>& out = slot.GetCapture(0);
        double difference = 0.0;
        // The last 200 of 2000 blocks are compared with the dry sine at the same sample positions.
        // Over these 6400 samples a sum above 1.0 needs a mean difference of just 0.00016, enough
        // to tell the effect from a plain pass-through.
        for (size_t i = out.size() - 32 * 200; i < out.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(out[i]));
            difference += std::fabs(out[i] - sine.At(static_cast<int64_t>(i)));
        }
        EXPECT_GT(difference, 1.0) << effect.type << ": the slot ran the effect";
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
