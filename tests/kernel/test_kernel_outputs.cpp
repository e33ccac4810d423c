// The output stage: master glide, hard clip and limiter, auxiliary pairs,
// the metronome click after the master stage, the preview and the clip
// indicator.

#include "output_kernel.h"
#include "kernel/output_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

class KernelOutputs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel = MakeOutputKernel();
        ASSERT_NE (kernel, nullptr);
    }
    std::unique_ptr<OutputKernel> kernel;
};

TEST_F (KernelOutputs, MasterGainGlidesTowardTheLevelsRecord)
{
    kernel->SetMasterLevel (0.25f);
    kernel->SetMain (0.1f, -0.1f);
    double gain = 1.0;
    for (int block = 0; block < 3; ++block)
    {
        kernel->Write (2);
        for (int i = 0; i < kKernelFrames; ++i)
        {
            gain += 0.01 * (0.25 - gain);
            EXPECT_NEAR (kernel->Sample (0, i), 0.2 * gain, 1e-5);
            EXPECT_NEAR (kernel->Sample (1, i), -0.2 * gain, 1e-5);
        }
    }
}

TEST_F (KernelOutputs, StoredMasterLevelOutsideItsRangeIsClamped)
{
    kernel->SetMain (0.1f, 0.1f);
    kernel->SetMasterLevel (std::numeric_limits<float>::quiet_NaN());
    kernel->WriteBlocks (200);
    EXPECT_NEAR (kernel->GetMasterGain(), 0.0f, 1e-4f);
    kernel->SetMasterLevel (1e9f);
    kernel->WriteBlocks (200);
    EXPECT_NEAR (kernel->GetMasterGain(), 1.0f, 1e-4f);
}

TEST_F (KernelOutputs, HardClipClampsAndSetsTheClipFlag)
{
    struct Case { float in; float out; bool clip; };
    for (const Case& c : { Case { 0.3f, 0.6f, false }, Case { 1.0f, 1.0f, true }, Case { -2.0f, -1.0f, true },
                           Case { 0.55f, 1.0f, true } })
    {
        kernel->Reset();
        kernel->SetMain (c.in, c.in);
        kernel->Write (2);
        EXPECT_FLOAT_EQ (kernel->Sample (0, 31), c.out) << c.in;
        EXPECT_FLOAT_EQ (kernel->Sample (1, 31), c.out) << c.in;
        EXPECT_EQ (kernel->GetClipFlag(), c.clip) << c.in;
    }
}

// The hard clip's envelope takes the meter level in place of the library's
// log: the two stay within 2e-4 dB over the whole float range.
TEST (MeterLevel, FollowsTheLibraryLogAcrossTheFloatRange)
{
    auto reference = [] (float inMagnitude) {
        return inMagnitude > 0.0f ? std::min (20.0f * std::log10 (inMagnitude), 200.0f) : -140.0f;
    };
    float worst = 0.0f;
    for (float m = std::numeric_limits<float>::denorm_min(); m < std::numeric_limits<float>::max();
         m = std::max (m * 1.0137f, std::nextafter (m, std::numeric_limits<float>::infinity())))
    {
        const float error = std::fabs (MeterLevelDb (m) - reference (m));
        worst = std::max (worst, error);
        ASSERT_LE (error, 2e-4f) << m;
    }
    for (float m : { 1.0f, 0.5f, 2.0f, 0.70710677f, 1.4142135f, 0.99999994f, 1.0000001f })
        EXPECT_NEAR (MeterLevelDb (m), reference (m), 2e-5f) << m;
    EXPECT_EQ (MeterLevelDb (1.0f), 0.0f);
    EXPECT_EQ (MeterLevelDb (0.0f), -140.0f);
    EXPECT_EQ (MeterLevelDb (-0.0f), -140.0f);
    EXPECT_EQ (MeterLevelDb (std::numeric_limits<float>::quiet_NaN()), -140.0f);
    EXPECT_EQ (MeterLevelDb (std::numeric_limits<float>::infinity()), 200.0f);
    EXPECT_EQ (MeterLevelDb (std::numeric_limits<float>::max()), 200.0f);
    RecordProperty ("worst_db", std::to_string (worst));
}

// Four at a time, the meter level is the one-at-a-time level bit for bit
// (zero, subnormal, NaN and infinite magnitudes included).
TEST (MeterLevel, ThirtyTwoAtOnceEqualOneAtATime)
{
    std::vector<float> magnitudes = { 0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                                      std::numeric_limits<float>::min(), 0.70710677f, 1.4142135f, 1.41421356f,
                                      1.0f, std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max() };
    uint32_t bits = 12345u;
    while (magnitudes.size() % 32 != 0 || magnitudes.size() < 32 * 512)
    {
        bits = bits * 196314165u + 907633515u;
        float m;
        const uint32_t positive = bits & 0x7fffffffu;
        std::memcpy (&m, &positive, sizeof (m));
        magnitudes.push_back (m);
    }
    for (size_t i = 0; i < magnitudes.size(); i += 32)
    {
        float levels[32];
        MeterLevelsDb (&magnitudes[i], levels);
        for (size_t k = 0; k < 32; ++k)
        {
            const float one = MeterLevelDb (magnitudes[i + k]);
            uint32_t a, b;
            std::memcpy (&a, &levels[k], sizeof (a));
            std::memcpy (&b, &one, sizeof (b));
            ASSERT_EQ (a, b) << magnitudes[i + k];
        }
    }
}

TEST_F (KernelOutputs, HardClipEnvelopeFallsSlowerThanItRises)
{
    // 6 dB over for one block, then silence: falling by 0.005 of the
    // difference per frame, the envelope is still above 0 dB in the next block.
    kernel->SetMain (1.0f, 1.0f);
    kernel->WriteBlocks (20);
    kernel->SetMain (0.0f, 0.0f);
    kernel->Write (2);
    EXPECT_TRUE (kernel->GetClipFlag());
    kernel->WriteBlocks (20);
    EXPECT_FALSE (kernel->GetClipFlag());
}

TEST_F (KernelOutputs, LimiterFollowsItsGainLaw)
{
    struct Case { float in; double out; };
    auto limited = [] (double inAmplitude) {
        const double over = 20.0 * std::log10 (inAmplitude) + 12.0;
        if (over <= 0.0)
            return inAmplitude;
        const double target = 6.0 * (1.0 - std::exp (-over / 6.0)) - over;
        return inAmplitude * std::pow (10.0, target / 20.0);
    };
    for (const Case& c : { Case { 0.5f, limited (1.0) }, Case { 0.25f, limited (0.5) }, Case { 0.05f, 0.1 } })
    {
        kernel->Reset();
        kernel->SetSoftClip (true);
        kernel->SetMain (c.in, -c.in);
        kernel->WriteBlocks (2000);
        EXPECT_NEAR (kernel->Sample (0, 31), c.out, 1e-3) << c.in;
        EXPECT_NEAR (kernel->Sample (1, 31), -c.out, 1e-3) << c.in;
        EXPECT_FALSE (kernel->GetClipFlag()) << c.in;
    }
    kernel->SetMain (2.0f, 2.0f);
    kernel->WriteBlocks (4);
    EXPECT_TRUE (kernel->GetClipFlag());
    EXPECT_LT (kernel->Sample (0, 31), 4.0f);
}

TEST_F (KernelOutputs, HugeOrBrokenInputStaysFiniteAndBounded)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (bool softClip : { false, true })
        for (float in : { 1e30f, -1e30f, inf, nan })
        {
            kernel->Reset();
            kernel->SetSoftClip (softClip);
            kernel->SetMain (in, 0.5f);
            const float bound = softClip ? 8.0f : 1.0f;
            for (int block = 0; block < 40; ++block)
            {
                kernel->Write (2);
                for (int i = 0; i < 2 * kKernelFrames; ++i)
                {
                    ASSERT_TRUE (std::isfinite (kernel->out[i])) << softClip << " " << in;
                    ASSERT_LE (std::fabs (kernel->out[i]), bound) << softClip << " " << in;
                }
            }
            // Back to a normal signal: the detector recovers.
            kernel->SetMain (0.1f, 0.1f);
            kernel->WriteBlocks (4000);
            EXPECT_NEAR (kernel->Sample (0, 31), 0.2f, 1e-3f) << softClip << " " << in;
        }
}

TEST_F (KernelOutputs, AuxiliaryPairsFollowTheRoutingParameters)
{
    kernel->SetMasterLevel (0.5f);
    kernel->WriteBlocks (400);   // gain settled at 0.5
    kernel->SetMain (0.25f, 0.25f);
    for (int t = 0; t < kAuxInstrumentCount; ++t)
        for (int i = 0; i < kKernelFrames; ++i)
        {
            kernel->aux[t][0][i] = 0.01f * (t + 1);
            kernel->aux[t][1][i] = -0.01f * (t + 1);
        }
    // expectedPair: the channel pair (channels 2k and 2k+1) that gets the
    // instrument, -1 for none; the value is truncated after subtracting 1.
    struct Case { int instrument; float value; int channels; int expectedPair; };
    const Case cases[] = {
        { 1, 1.0f, 34, 1 },  { 16, 16.0f, 34, 16 }, { 16, 16.0f, 33, -1 }, { 3, 2.0f, 2, -1 },
        { 5, 0.0f, 34, -1 }, { 5, 0.5f, 34, 1 },    { 7, 3.9f, 34, 3 },    { 2, std::nanf (""), 34, -1 },
        { 4, -3.0f, 34, -1 }, { 9, 40.0f, 34, -1 },
    };
    for (const Case& c : cases)
    {
        kernel->parameters.Clear();
        kernel->parameters.Set (kParam_FirstAuxOutputPair + c.instrument - 1, c.value);
        std::fill (std::begin (kernel->out), std::end (kernel->out), 7.0f);
        kernel->Write (c.channels);
        EXPECT_NEAR (kernel->Sample (0, 5), 0.25f, 1e-5f);   // main pair: 0.25 x 2 x 0.5
        for (int channel = 2; channel < c.channels; ++channel)
        {
            const bool routed = channel / 2 == c.expectedPair;
            const float expected = routed ? (channel % 2 == 0 ? 1.0f : -1.0f) * 0.01f * c.instrument * 0.5f : 0.0f;
            EXPECT_NEAR (kernel->Sample (channel, 5), expected, 1e-6f)
                << "instrument " << c.instrument << " value " << c.value << " channel " << channel;
        }
        for (int i = c.channels * kKernelFrames; i < kKernelMaxOutputs * kKernelFrames; ++i)
            ASSERT_EQ (kernel->out[i], 7.0f) << "wrote past the host's channels";
    }
}

TEST_F (KernelOutputs, ClickIsAddedAfterTheMasterStageOnTheChosenPair)
{
    std::vector<float> click (40);
    for (size_t i = 0; i < click.size(); ++i)
        click[i] = 0.01f * static_cast<float> (i + 1);
    const float* channels[] = { click.data() };
    kernel->SetClickSamples (1, channels, 1, static_cast<int> (click.size()));
    kernel->SetMasterLevel (0.25f);
    kernel->SetMain (1.0f, 1.0f);
    kernel->WriteBlocks (400);   // the main pair sits at 0.5
    kernel->parameters.Set (kParam_ClickVolume, 0.5f);

    struct Case { float pair; int channels; int expectedPair; };
    for (const Case& c : { Case { 0.0f, 2, 0 }, Case { 2.0f, 6, 2 }, Case { 2.0f, 4, -1 }, Case { -1.0f, 34, -1 } })
    {
        kernel->parameters.Set (kParam_ClickOutputPair, c.pair);
        kernel->TriggerClick (1);
        for (int block = 0; block < 2; ++block)
        {
            kernel->Write (c.channels);
            for (int channel = 0; channel < c.channels; ++channel)
                for (int i = 0; i < kKernelFrames; ++i)
                {
                    const int position = block * kKernelFrames + i;
                    const float clickSample = position < 40 && channel / 2 == c.expectedPair ? 0.5f * click[position] : 0.0f;
                    const float base = channel < 2 ? 0.5f : 0.0f;
                    ASSERT_NEAR (kernel->Sample (channel, i), base + clickSample, 1e-4f)
                        << "pair " << c.pair << " channel " << channel << " frame " << position;
                }
        }
        EXPECT_FALSE (kernel->IsClickActive());
    }

    // On a clipping main pair the click still adds on top of full scale.
    kernel->SetMasterLevel (1.0f);
    kernel->WriteBlocks (400);
    kernel->parameters.Set (kParam_ClickOutputPair, 0.0f);
    kernel->TriggerClick (1);
    kernel->Write (2);
    EXPECT_NEAR (kernel->Sample (0, 0), 1.0f + 0.5f * click[0], 1e-5f);
}

// A buffer named as the caller's own keeps the channels the kernel left
// silent, and gets only those cleared that held sound: block by block it
// must hold what a buffer of stale values fully written each time holds,
// as routings move, a click comes and goes and the channel count changes.
TEST_F (KernelOutputs, AnOwnOutputBufferHoldsWhatAFullyWrittenOneHolds)
{
    auto fresh = MakeOutputKernel();
    ASSERT_NE (fresh, nullptr);
    kernel->SetOwnOutputBuffer (kernel->out);
    std::vector<float> click (300, 0.2f);
    const float* clickChannels[] = { click.data() };
    for (OutputKernel* k : { kernel.get(), fresh.get() })
    {
        k->SetClickSamples (1, clickChannels, 1, static_cast<int> (click.size()));
        k->SetMain (0.25f, -0.25f);
        for (int t = 0; t < kAuxInstrumentCount; ++t)
            for (int i = 0; i < kKernelFrames; ++i)
                k->aux[t][0][i] = k->aux[t][1][i] = 0.01f * (t + 1);
        k->parameters.Set (kParam_ClickVolume, 0.5f);
    }

    struct Step { const char* name; int instrument; float pair; float clickPair; bool click; int channels; };
    const Step steps[] = {
        { "all on the main pair", 1, 0.0f, -1.0f, false, 34 },
        { "instrument 1 to pair 1", 1, 1.0f, -1.0f, false, 34 },
        { "instrument 1 moved to pair 16", 1, 16.0f, -1.0f, false, 34 },
        { "instrument 1 back on the main pair", 1, 0.0f, -1.0f, false, 34 },
        { "a click on pair 2", 1, 0.0f, 2.0f, true, 34 },
        { "the click's pair moved to 5", 1, 0.0f, 5.0f, false, 34 },
        { "instrument 9 to pair 3, six channels", 9, 3.0f, -1.0f, false, 6 },
        { "instrument 9 to pair 2, six channels", 9, 2.0f, -1.0f, false, 6 },
        { "back to 34 channels", 9, 2.0f, -1.0f, false, 34 },
        { "instrument 9 on the main pair, two channels", 9, 0.0f, -1.0f, false, 2 },
        { "34 channels, nothing routed", 9, 0.0f, -1.0f, false, 34 },
    };
    for (const Step& step : steps)
    {
        for (OutputKernel* k : { kernel.get(), fresh.get() })
        {
            for (int t = 0; t < kAuxInstrumentCount; ++t)
                k->parameters.Set (kParam_FirstAuxOutputPair + t, 0.0f);
            k->parameters.Set (kParam_FirstAuxOutputPair + step.instrument - 1, step.pair);
            k->parameters.Set (kParam_ClickOutputPair, step.clickPair);
            if (step.click)
                k->TriggerClick (1);
        }
        for (int block = 0; block < 3; ++block)
        {
            std::fill (std::begin (fresh->out), std::end (fresh->out), 7.0f);
            kernel->Write (step.channels);
            fresh->Write (step.channels);
            for (int i = 0; i < step.channels * kKernelFrames; ++i)
                ASSERT_EQ (kernel->out[i], fresh->out[i]) << step.name << ", block " << block << ", channel "
                                                          << i / kKernelFrames;
        }
    }
}

TEST_F (KernelOutputs, ClickWithoutSamplesOrBadIndexIsSilent)
{
    kernel->SetClickSamples (0, nullptr, 0, 100);
    kernel->TriggerClick (0);
    kernel->TriggerClick (5);
    kernel->TriggerClick (-1);
    kernel->parameters.Set (kParam_ClickVolume, 1.0f);
    kernel->Write (2);
    for (int i = 0; i < 2 * kKernelFrames; ++i)
        ASSERT_EQ (kernel->out[i], 0.0f);
}

class FakePreview : public SamplePreviewSource
{
public:
    bool loaded = true;
    int64_t position = 0;
    int64_t length = 64;
    float value = 0.3f;
    bool IsLoaded() const override { return loaded; }
    int64_t GetNextReadPosition() const override { return position; }
    int64_t GetTotalLength() const override { return length; }
    void GetNextBlock (float* outSamples, int inCount) override
    {
        for (int i = 0; i < inCount; ++i)
            outSamples[i] = value;
        position += inCount;
    }
};

TEST_F (KernelOutputs, EveryChannelIsZeroedWithoutAPreviewSource)
{
    std::fill (std::begin (kernel->out), std::end (kernel->out), 123.0f);
    kernel->Write (kKernelMaxOutputs);
    for (float sample : kernel->out)
        ASSERT_EQ (sample, 0.0f);
}

TEST_F (KernelOutputs, PreviewIsUnscaledAndPassesTheClip)
{
    FakePreview preview;
    kernel->SetMasterLevel (0.0f);
    kernel->WriteBlocks (2000);
    kernel->SetMain (0.5f, 0.5f);
    kernel->SetPreviewSource (&preview);
    kernel->Write (2);
    EXPECT_NEAR (kernel->Sample (0, 31), 0.3f, 1e-5f);
    EXPECT_NEAR (kernel->Sample (1, 31), 0.3f, 1e-5f);
    kernel->SetMasterLevel (1.0f);
    kernel->WriteBlocks (400);
    preview.position = 0;
    preview.value = 0.9f;
    kernel->Write (2);
    EXPECT_FLOAT_EQ (kernel->Sample (0, 31), 1.0f);
    EXPECT_TRUE (kernel->GetClipFlag());
    // At its end (and unloaded) the source is no longer read.
    preview.position = preview.length;
    kernel->SetMain (0.0f, 0.0f);
    kernel->Write (2);
    EXPECT_EQ (kernel->Sample (0, 31), 0.0f);
    preview.position = 0;
    preview.loaded = false;
    kernel->Write (2);
    EXPECT_EQ (kernel->Sample (0, 31), 0.0f);
    kernel->SetPreviewSource (nullptr);
}

TEST_F (KernelOutputs, ClipIndicatorChangesAtMostOnceEvery18Blocks)
{
    kernel->SetMain (1.0f, 1.0f);
    int firstChange = -1;
    for (int block = 1; block <= 18 * 3; ++block)
    {
        kernel->RenderBlock (0, nullptr, 2, kernel->out, kKernelFrames);
        if (firstChange < 0 && kernel->clipPublications > 0)
            firstChange = block;
    }
    EXPECT_EQ (firstChange, 18);
    EXPECT_EQ (kernel->clipPublications, 1);
    EXPECT_EQ (kernel->parameters.Get (kParam_ClipIndicator), 1.0f);

    kernel->SetMain (0.1f, 0.1f);
    for (int block = 0; block < 18 * 3; ++block)
        kernel->RenderBlock (0, nullptr, 2, kernel->out, kKernelFrames);
    EXPECT_EQ (kernel->clipPublications, 2);
    EXPECT_EQ (kernel->parameters.Get (kParam_ClipIndicator), 0.0f);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// The hard clip as a plain frame-by-frame loop: the clamp of each sample, the
// envelope on each frame's meter level, the flag on any frame above 0 dB.
bool PlainHardClip (float* ioLeft, float* ioRight, float& ioEnvelope, bool& ioClipped)
{
    auto finite = [] (float inSample) { return inSample == inSample ? inSample : 0.0f; };
    uint32_t magnitudeBits = 0;
    for (int i = 0; i < 32; ++i)
    {
        uint32_t left, right;
        std::memcpy (&left, &ioLeft[i], sizeof (left));
        std::memcpy (&right, &ioRight[i], sizeof (right));
        magnitudeBits |= (left | right) & 0x7FFFFFFFu;
    }
    if (magnitudeBits == 0)
    {
        const float next = ioEnvelope + (-140.0f - ioEnvelope) * (-140.0f > ioEnvelope ? 0.05f : 0.005f);
        if (next == ioEnvelope)
        {
            if (ioEnvelope > 0.0f)
                ioClipped = true;
            return true;
        }
    }
    for (int i = 0; i < 32; ++i)
    {
        const float level = MeterLevelDb (std::max (std::fabs (finite (ioLeft[i])), std::fabs (finite (ioRight[i]))));
        ioEnvelope += (level - ioEnvelope) * (level > ioEnvelope ? 0.05f : 0.005f);
        if (ioEnvelope > 0.0f)
            ioClipped = true;
        ioRight[i] = std::clamp (finite (ioRight[i]), -1.0f, 1.0f);
        ioLeft[i] = std::clamp (finite (ioLeft[i]), -1.0f, 1.0f);
    }
    return false;
}

// Loud hits that clip and quiet ones that do not, silence (also minus zero)
// while the envelope falls and once it rests, samples at exactly full
// scale, NaN and infinities: block after block, the clip gives the plain
// loop's samples, envelope, flag and answer bit for bit.
TEST (HardClipBlock, EqualsThePlainLoopOnEveryKindOfBlock)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    enum Kind { kQuiet, kLoud, kSilent, kMinusZero, kFullScale, kBroken, kOneSample };
    std::vector<Kind> script;
    for (const Kind kind : { kQuiet, kLoud, kQuiet, kFullScale, kBroken, kOneSample, kLoud })
        for (int b = 0; b < 6; ++b)
            script.push_back (kind);
    for (int b = 0; b < 4000; ++b) // the envelope falls to rest on silence
        script.push_back (b % 2 == 0 ? kSilent : kMinusZero);
    script.push_back (kOneSample);
    script.push_back (kQuiet);

    float envelope = -140.0f, plainEnvelope = -140.0f;
    bool clipped = false, plainClipped = false;
    int restingAnswers = 0;
    uint32_t seed = 12345u;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float> (seed >> 8) / 8388608.0f - 1.0f;
    };
    for (size_t b = 0; b < script.size(); ++b)
    {
        float left[32], right[32];
        for (int i = 0; i < 32; ++i)
        {
            const float n = noise();
            switch (script[b])
            {
                case kQuiet: left[i] = 0.2f * n; right[i] = -0.3f * n; break;
                case kLoud: left[i] = 3.0f * n; right[i] = 1.5f * n; break;
                case kSilent: left[i] = right[i] = 0.0f; break;
                case kMinusZero: left[i] = -0.0f; right[i] = i % 2 == 0 ? 0.0f : -0.0f; break;
                case kFullScale: left[i] = i % 2 == 0 ? 1.0f : -1.0f; right[i] = -left[i]; break;
                case kBroken: left[i] = i % 3 == 0 ? nan : 0.5f * n; right[i] = i % 5 == 0 ? (i % 2 == 0 ? inf : -inf) : -0.0f; break;
                case kOneSample: left[i] = i == 17 ? 1.0000001f : 0.0f; right[i] = i == 3 ? nan : 0.0f; break;
            }
        }
        float plainLeft[32], plainRight[32];
        std::memcpy (plainLeft, left, sizeof (left));
        std::memcpy (plainRight, right, sizeof (right));
        const bool rests = HardClipBlock (left, right, envelope, clipped);
        ASSERT_EQ (rests, PlainHardClip (plainLeft, plainRight, plainEnvelope, plainClipped)) << "block " << b;
        ASSERT_EQ (std::memcmp (left, plainLeft, sizeof (left)), 0) << "block " << b;
        ASSERT_EQ (std::memcmp (right, plainRight, sizeof (right)), 0) << "block " << b;
        ASSERT_EQ (std::memcmp (&envelope, &plainEnvelope, sizeof (float)), 0) << "block " << b;
        ASSERT_EQ (clipped, plainClipped) << "block " << b;
        restingAnswers += rests ? 1 : 0;
        if (b % 50 == 0)
            clipped = plainClipped = false; // the indicator takes the flag now and then
    }
    EXPECT_GT (restingAnswers, 100);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
