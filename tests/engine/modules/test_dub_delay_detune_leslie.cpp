// Dub delay, detune and rotary speaker: the echo time, memory that is
// checked and cleared a slice per block, the detune ratio, and the rotor and
// horn speeds.

#include "test_mda_effects_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test
{
namespace
{

// Exercises three audio effects from outside: each test builds a rig or an effect slot, sets raw
// parameters, and in most cases binds it, feeds a bench signal, runs it in blocks of 32 frames and
// checks the captured output or the module's state. The delay tests draw their memory from one
// pool that outlives the single test, so what a test frees or still holds decides what the next
// bind receives. The detune and rotary speaker tests measure pitch and turning speed as spectral
// peaks. BlockEnvelope first turns the audio into one level per block, so that the slow throb
// becomes the tone being measured.
DelayBlockPool& SharedPool()
{
    static DelayBlockPool pool;
    // The comma expression lets a static initializer run Prepare exactly once, on the first call
    // and after the pool itself is constructed.
    static const bool ready = (pool.Prepare(kDelayPoolBlockCount), true); // bound directly, no post ahead
    (void)ready;
    return pool;
}

TEST(MdaDubDelay, SetterAndLoaderScaleAlike)
{
    EffectRig live(kModuleTypeId_MDA_DUB_DELAY, 44100.0f, &SharedPool());
    // Half the control gives 1000 x (0.494 + 0.012) = 506 ms. The tolerance leaves room for the
    // rounding of the raw value.
    EXPECT_NEAR(live.Set(4, RawOf(0.5)), 1000.0f * (0.988f * 0.5f + 0.012f), 0.1f);
    EXPECT_NEAR(live.Set(8, RawOf(0.5)), 9.5f * 0.5f + 0.5f, 1e-3f);
    live.Set(5, 0);
    EXPECT_FLOAT_EQ(live.Field(kMdaDubDelayField_RELEASE), 0.8f);
    live.Set(5, RawOf(0.3));
    EXPECT_FLOAT_EQ(live.Field(kMdaDubDelayField_RELEASE), 0.9997f);

    // The record stores raw words, so the loader has to do the same scaling as the setter. Equal
    // raw values must therefore end in equal fields.
    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_MDA_DUB_DELAY);
    ModuleBench::PutStoredWord(&stored, 4, RawOf(0.5));
    ModuleBench::PutStoredWord(&stored, 8, RawOf(0.5));
    EffectRig loaded(kModuleTypeId_MDA_DUB_DELAY, 44100.0f, &SharedPool());
    ASSERT_TRUE(loaded.Bench().LoadStoredRecord(stored.data(), stored.size()));
    EXPECT_FLOAT_EQ(loaded.Field(kMdaDubDelayField_DELAY), live.Field(kMdaDubDelayField_DELAY));
    EXPECT_FLOAT_EQ(loaded.Field(kMdaDubDelayField_LFO_RATE), live.Field(kMdaDubDelayField_LFO_RATE));
}

TEST(MdaDubDelay, EchoComesAtTheDelayTime)
{
    for (float rate : {44100.0f, 96000.0f})
    {
        EffectRig rig(kModuleTypeId_MDA_DUB_DELAY, rate, &SharedPool());
        rig.Set(3, kRawParameterMax);                   // level 1
        // This inverts the delay scaling: (0.1 - 0.012) / 0.988 is about 0.0891, which maps back
        // to 0.1 s.
        rig.Set(4, RawOf((0.1 - 0.012) / 0.988));       // 100 ms
        rig.Set(5, 0);                                  // no feedback
        rig.Set(7, 0);                                  // no LFO
        rig.Set(9, kRawParameterMax);                   // wet only
        ASSERT_EQ(rig.Bind(), 0);
        rig.Input(BenchSignal::Constant(0.0f));
        rig.Run(static_cast<int32_t>(rate / 32.0f * 3.0f)); // the read delay glides in
        // Bench signals count frames from the first block: the impulse comes
        // at the next multiple of its period.
        std::vector<float> impulse(static_cast<size_t>(rate), 0.0f);
        impulse[0] = 1.0f;
        const int64_t done = rig.Bench().GetProcessedBlocks() * 32;
        // Finds how far into the next run the impulse falls. At 44100 Hz 4134 blocks are done, or
        // 132288 frames, which is 44088 past a multiple of the period, so the impulse comes at
        // frame 12. At 96000 Hz the 288000 frames divide evenly, and the outer modulo turns a
        // whole period into 0.
        const int64_t at = (static_cast<int64_t>(impulse.size()) - done % static_cast<int64_t>(impulse.size())) %
                           static_cast<int64_t>(impulse.size());
        rig.Input(BenchSignal::Audio(impulse), BenchSignal::Constant(0.0f));
        // Half a second holds the echo, near frame 12 + 4410 at 44100 Hz, but ends before the
        // impulse table repeats, so there is just one peak to find.
        const std::vector<float> out = rig.Run(static_cast<int32_t>(rate / 32.0f / 2.0f));
        const size_t peak = static_cast<size_t>(
            std::max_element(out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
            out.begin());
        EXPECT_NEAR(static_cast<double>(peak - at), 0.1 * rate, 2.0) << rate;
        EXPECT_GT(std::fabs(out[peak]), 0.3f);
    }
}

TEST(MdaDubDelay, MemoryIsClearedASlicePerBlockAndStaleDataNeverSounds)
{
    DelayBlockPool& pool = SharedPool();
    // Leave stale non-finite values where the next run will land.
    float* stale = pool.Allocate(kMdaDubDelayWords);
    ASSERT_NE(stale, nullptr);
    const float bad = std::nanf("");
    for (int32_t i = 0; i < kMdaDubDelayWords; ++i)
        stale[i] = bad;
    ASSERT_TRUE(pool.Free(stale, kMdaDubDelayWords));

    EffectRig rig(kModuleTypeId_MDA_DUB_DELAY, 44100.0f, &pool);
    // The shortest delay is 12 ms, about 529 frames. With the output fully wet, any stale value
    // that is read shows up directly in the samples checked below.
    rig.Set(4, 0);
    rig.Set(9, kRawParameterMax);
    ASSERT_EQ(rig.Bind(), 0);
    const MdaDubDelayState* s = GetMdaDubDelayState(rig.Instance());
    ASSERT_EQ(s->buffer, stale);        // the same run, not cleared by the bind
    EXPECT_TRUE(std::isnan(s->buffer[0]));
    rig.Input(BenchSignal::Sine(200.0f, 0.5f, 44100.0f));
    // The extra block covers the remainder that the integer division drops.
    const int32_t blocks = kMdaDubDelayWords / kMdaDubDelayClearWordsPerBlock + 1;
    for (int32_t b = 0; b < blocks; ++b)
    {
        const int32_t before = s->clearFrom;
        for (float v : rig.Run(1))
            ASSERT_TRUE(std::isfinite(v)) << b;
        // clearFrom counts down to 0. Bounding its drop per block keeps the clearing from landing
        // on one block as a single large cost.
        EXPECT_LE(before - s->clearFrom, kMdaDubDelayClearWordsPerBlock);
    }
    EXPECT_EQ(s->clearFrom, 0);
    for (int32_t i = 0; i < kMdaDubDelayWords; ++i)
        ASSERT_TRUE(std::isfinite(s->buffer[i])) << i;
}

TEST(MdaDubDelay, FullPoolLeavesTheSlotDry)
{
    DelayBlockPool& pool = SharedPool();
    // The free count is read here because the pool is shared. The same number of blocks must be
    // given back at the end, or later delay tests could find too little memory.
    const int32_t free = pool.GetFreeBlockCount();
    float* hog = pool.AllocateBlocks(free - 100); // fewer blocks left than the delay needs
    ASSERT_NE(hog, nullptr);

    RegisterSoundModules();
    ModuleBenchOptions options;
    options.mCarriedType = kModuleTypeId_MDA_DUB_DELAY;
    options.mCreateInstancePools = true;
    ModuleBench slot(kModuleTypeId_EFFECT, options);
    slot.GetGlobals()->mDelayBlockPool = &pool;
    slot.SetParameter(9, kRawParameterMax); // fully wet
    slot.SetParameter(13, kRawParameterMax); // carried index 3: level
    slot.Bind();
    const BenchSignal sine = BenchSignal::Sine(300.0f, 0.5f, 44100.0f);
    slot.SetStereoInput(sine, sine);
    slot.Process(50);
    const std::vector<float>& out = slot.GetCapture(0);
    // The comparison is exact on purpose: without its memory the slot must hand the input through
    // unchanged, even though it is set fully wet.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], sine.At(static_cast<int64_t>(i))) << i;
    ASSERT_TRUE(pool.FreeBlocks(hog, free - 100));
}

TEST(MdaDetune, RatioFollowsTheControl)
{
    struct Case
    {
        double control;
        double ratio;
    };
    // The control spans 300 cents and the ratio is 2^(cents / 1200): full gives 2^0.25 = 1.1892,
    // half gives 150 cents or 2^0.125 = 1.0905, and zero leaves the pitch alone.
    for (const Case& c : {Case{1.0, 1.18920712}, Case{0.5, 1.09050773}, Case{0.0, 1.0}})
    {
        EffectRig rig(kModuleTypeId_MDA_DETUNE);
        EXPECT_NEAR(rig.Set(3, RawOf(c.control)), 300.0 * c.control, 0.05);
        EXPECT_NEAR(rig.Field(kMdaDetuneField_RATIO), c.ratio, 1e-4);
        rig.Set(4, kRawParameterMax); // wet only
        rig.Set(5, kRawParameterMax);
        rig.Set(6, kRawParameterMax); // 4096 samples
        ASSERT_EQ(rig.Bind(), 0);
        // This comes to about 441.43 Hz, exactly 328 periods in the 32768-frame table, so the
        // looped sine has no jump at its seam.
        const double tone = 4096.0 * 41.0 / 32768.0 * 44100.0 / 4096.0 * 8.0; // whole periods in the table
        rig.Input(BenchSignal::Sine(static_cast<float>(tone), 0.4f, 44100.0f, 32768));
        rig.Run(100);
        std::vector<float> left, right;
        rig.RunStereo(1378, &left, &right);
        EXPECT_EQ(GetMdaDetuneState(rig.Instance())->length, 4096);
        // The right channel carries the upward shift and the left the downward one by the same
        // ratio. At full control the peaks are expected near 525 Hz and 371 Hz.
        const double up = PeakFrequency(right, 44100.0, tone * c.ratio - 15.0, tone * c.ratio + 15.0, 0.25);
        const double down = PeakFrequency(left, 44100.0, tone / c.ratio - 15.0, tone / c.ratio + 15.0, 0.25);
        // The crossfades put lines a few hertz apart round the shifted tone:
        // within 0.5 % (a tenth of a semitone).
        EXPECT_NEAR(up / tone, c.ratio, 0.005) << c.control;
        EXPECT_NEAR(down / tone, 1.0 / c.ratio, 0.005) << c.control;
    }
}

TEST(MdaDetune, BufferSizeRunsFrom256To4096)
{
    // The sizes lie a factor of four apart, so half the control gives 1024 and not the arithmetic
    // middle of 2176.
    for (const auto& [raw, length] : {std::pair<int32_t, int32_t>{0, 256}, {RawOf(0.5), 1024}, {kRawParameterMax, 4096}})
    {
        EffectRig rig(kModuleTypeId_MDA_DETUNE);
        rig.Set(6, raw);
        ASSERT_EQ(rig.Bind(), 0);
        rig.Input(BenchSignal::Sine(500.0f, 0.5f, 44100.0f));
        for (float v : rig.Run(10))
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_EQ(GetMdaDetuneState(rig.Instance())->length, length);
    }
}

// The envelope of the output, one RMS value per block.
std::vector<float> BlockEnvelope(const std::vector<float>& inValues)
{
    std::vector<float> envelope;
    // A tail shorter than 32 values is dropped, so that each entry covers the same length of time.
    for (size_t i = 0; i + 32 <= inValues.size(); i += 32)
    {
        double sum = 0.0;
        for (size_t k = i; k < i + 32; ++k)
            sum += static_cast<double>(inValues[k]) * inValues[k];
        envelope.push_back(static_cast<float>(std::sqrt(sum / 32.0)));
    }
    // The mean is removed because the steady level would otherwise outweigh the small, slow
    // modulation in the spectrum.
    double mean = 0.0;
    for (float v : envelope)
        mean += v;
    mean /= static_cast<double>(envelope.size());
    for (float& v : envelope)
        v -= static_cast<float>(mean);
    return envelope;
}

// A rotary speaker with only one band's throb (amplitude modulation) on.
std::unique_ptr<EffectRig> MakeRotary(float inRate, bool inHorn, int32_t inMode, double inSpeed)
{
    auto rig = std::make_unique<EffectRig>(kModuleTypeId_MDA_LESLIE, inRate);
    rig->Set(3, inMode);
    rig->Set(4, RawOf(inSpeed));
    rig->Set(5, 0);                              // rotor width
    rig->Set(6, inHorn ? 0 : kRawParameterMax);  // rotor throb
    rig->Set(7, 0);                              // horn width
    rig->Set(8, 0);                              // horn depth
    rig->Set(9, inHorn ? kRawParameterMax : 0);  // horn throb
    rig->Set(10, RawOf(0.5));
    rig->Set(11, RawOf(0.5));
    rig->Bind();
    // The test tone has to lie in the band whose throb is on: 5000 Hz for the horn, 60 Hz for the
    // rotor. The 60 Hz tone also ripples the block levels at 120 Hz, far above the speeds searched
    // for.
    rig->Input(BenchSignal::Sine(inHorn ? 5000.0f : 60.0f, 0.3f, inRate, 32768));
    return rig;
}

TEST(MdaLeslie, RotorAndHornTurnAtTheirTargetSpeeds)
{
    struct Case
    {
        bool horn;
        int32_t mode;
        double speed;
        double hertz; // the target x 2 x speed control
    };
    for (float rate : {44100.0f, 96000.0f})
        for (const Case& c : {Case{true, 0, 0.5, 6.40}, Case{false, 0, 0.5, 5.31}, Case{true, 1, 1.0, 1.32},
                              Case{false, 0, 0.25, 2.655}})
        {
            auto rig = MakeRotary(rate, c.horn, c.mode, c.speed);
            const int32_t blocksPerSecond = static_cast<int32_t>(rate / 32.0f);
            rig->Run(blocksPerSecond * 2); // inertia settles
            const std::vector<float> envelope = BlockEnvelope(rig->Run(blocksPerSecond * 4));
            // The envelope has one value per block, so its sample rate is rate / 32, not the audio
            // rate. Four seconds hold a little over five turns of the slowest case, 1.32 Hz.
            const double measured = PeakFrequency(envelope, rate / 32.0, c.hertz * 0.7, c.hertz * 1.3, 0.005);
            EXPECT_NEAR(measured, c.hertz, 0.02 * c.hertz) << c.horn << " " << c.mode << " at " << rate;
        }
}

TEST(MdaLeslie, StopModeBringsBothRotorsToRest)
{
    auto rig = MakeRotary(44100.0f, true, 0, 0.5);
    rig->Run(1000);
    // The mode changes on a running module without a new bind, so both speeds have to decay from
    // where they are.
    rig->Set(3, 2);
    EXPECT_FLOAT_EQ(rig->Field(kMdaLeslieField_HORN_INERTIA), std::pow(10.0f, -1.0f / (0.1f * 44100.0f)));
    // The factor shrinks the speed tenfold per inertia time, here 0.12 x 44100 = 5292 frames. The
    // second that follows therefore brings the rotor down by about 8.3 decades, against ten for
    // the horn.
    EXPECT_FLOAT_EQ(rig->Field(kMdaLeslieField_ROTOR_INERTIA), std::pow(10.0f, -1.0f / (0.12f * 44100.0f)));
    rig->Run(1378); // one second: ten inertia times
    const MdaLeslieState* s = GetMdaLeslieState(rig->Instance());
    EXPECT_LT(s->hornSpeed, 1e-6f);
    EXPECT_LT(s->rotorSpeed, 1e-6f);
}

TEST(MdaLeslie, HornDepthStaysInsideItsRingAtEveryRate)
{
    for (float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f})
    {
        EffectRig rig(kModuleTypeId_MDA_LESLIE, rate);
        rig.Set(8, kRawParameterMax);
        const float depth = rig.Field(kMdaLeslieField_HORN_DEPTH);
        // The depth grows with the rate to stay the same in time, 1/760 s or about 58 frames at
        // 44100 Hz, until the cap takes over.
        EXPECT_NEAR(depth, std::min(rate / 760.0f, kMdaLeslieMaxHornDepth), 1e-3f);
        // Twice the depth plus a margin of two frames must fit in the ring, about 118 frames at
        // 44100 Hz. Raising the cap without enlarging the ring would break this at high rates.
        EXPECT_LT(2.0f * (depth + 1.0f), static_cast<float>(kMdaLeslieHornFrames));
        ASSERT_EQ(rig.Bind(), 0);
        rig.Input(BenchSignal::Sine(3000.0f, 0.5f, rate));
        for (float v : rig.Run(200))
            ASSERT_TRUE(std::isfinite(v));
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
