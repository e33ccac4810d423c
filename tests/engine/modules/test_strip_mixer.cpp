// The strip mixer: level law, glide, mute, solo, routing, meters, setter and
// loader, and the module form (bind, graph-rate process, block process).

#include "engine/modules/strip_mixer.h"

#include "dsp_test_util.h"
#include "engine/program/connection.h"
#include "engine/program/module_glue.h"
#include "core/module_type_registry.h"
#include "core/kernel_globals.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"
#include "platform/system/aligned_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;
using namespace CORVANE_ZELKO_NUVO::dsp_test;

namespace
{

// The raw value at the top of a parameter's range: for a level it gives +24 dB, and larger raw
// values give the same.
constexpr int32_t kFullScale = 16256;

// Holds one mixer state, one record and constant inputs for every strip. With all strips at unity
// the left output is 1 + 2 + ... + 20 = 210 and the right is -105, the figures the routing and
// solo tests subtract from. Each test gets a new fixture, so no gain or meter carries over.
class StripMixerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mState = std::make_unique<Mixer20State>();
        // Gains start at 0 after this, so a level set by a test is approached from silence and not
        // heard at once.
        Mixer20_ClearState(mState.get());
        for (int k = 0; k < kMixer20StripCount; ++k)
        {
            // Strip k carries a constant k + 1 on the left, -(k + 1) / 2 on the right.
            for (int i = 0; i < 32; ++i)
            {
                mInputs[k][0][i] = static_cast<float>(k + 1);
                mInputs[k][1][i] = -0.5f * static_cast<float>(k + 1);
            }
            // The strips point into mInputs, so a test can change a single sample and the next
            // Block will hear it.
            mStrips[k] = StereoBlock{mInputs[k][0], mInputs[k][1]};
        }
    }

    // Goes through the real parameter setter and discards what it reports; the tests that care
    // about the reports call the setter themselves.
    void Set(int32_t inIndex, int32_t inRaw)
    {
        float display = 0.0f;
        ParameterUnitCode unit = -1;
        int32_t ids[4] = {};
        int32_t values[4] = {};
        Mixer20_SetParameter(inRaw, inIndex, &display, &unit, ids, values, mRecord, nullptr);
    }
    // Each strip owns four consecutive parameter indices from 4 on: level, mute, solo, output.
    // Strip 5's level is index 24, and strip 19's output is 83, just below the peak switch at 84.
    void SetLevel(int inStrip, int32_t inRaw) { Set(4 + 4 * inStrip, inRaw); }
    void SetMute(int inStrip, int32_t inRaw) { Set(5 + 4 * inStrip, inRaw); }
    void SetSolo(int inStrip, int32_t inRaw) { Set(6 + 4 * inStrip, inRaw); }
    void SetOutput(int inStrip, int32_t inRaw) { Set(7 + 4 * inStrip, inRaw); }

    // Passes no strip scale, no silent marks and no cache, which is the plainest path through the
    // mixer. The master level moves the main meter but not mLeft or mRight.
    void Block(float inMaster = 1.0f)
    {
        Mixer20_MixBlock(mState.get(), mRecord, mStrips, nullptr, inMaster, mLeft, mRight);
    }
    void Blocks(int inCount)
    {
        for (int b = 0; b < inCount; ++b)
            Block();
    }

    // Every strip at unity, glided in.
    void AllAtUnity()
    {
        // Writes 1.0 straight into the record, so the level is exact and does not depend on the
        // raw-to-decibel law.
        for (int k = 0; k < kMixer20StripCount; ++k)
            SetRecordFloat(mRecord, Mixer20LevelField(k), 1.0f);
        // At 5 % per block the remaining gap after 400 blocks would be about 1e-9, below the
        // distance at which a glide snaps, so the gains have landed.
        Blocks(400);
    }

    // Reads the level stored in the record, which is the target of the glide. The gain in use at
    // the moment is mState->stripGain.
    float StripGain(int inStrip) const { return GetRecordFloat(mRecord, Mixer20LevelField(inStrip)); }

    std::unique_ptr<Mixer20State> mState;
    uint32_t mRecord[kMixer20RuntimeRecordWords] = {};
    float mInputs[kMixer20StripCount][2][32];
    StereoBlock mStrips[kMixer20StripCount];
    float mLeft[32];
    float mRight[32];
};


// The strip loop one strip at a time with every test on every strip, as the
// mixer ran before it learned to pass over strips at rest: the reference the
// mixer must match bit for bit.
bool ReferenceMixBlock(Mixer20State* ioState, const void* inRecord, const StereoBlock* inStrips,
                       const float* inStripScale, float inMasterLevel, float* outLeft, float* outRight,
                       const bool* inSilentStrips)
{
    // Moves a fraction of the way to the target: from 0 to 1 at 0.05 the values run 0.05, 0.0975
    // and so on. It lands on the target once within 1e-7, or once rounding leaves the value where
    // it was, since it would otherwise stall just short.
    const auto glide = [](float inValue, float inTarget, float inAmount) {
        const float next = inValue + (inTarget - inValue) * inAmount;
        return std::fabs(next - inTarget) < 1e-7f || next == inValue ? inTarget : next;
    };
    // A NaN held in the meter is replaced by the new peak. A NaN peak fails the comparison and
    // leaves the meter as it is.
    const auto meterMax = [](float inMeter, float inPeak) {
        return inMeter != inMeter ? inPeak : (inPeak > inMeter ? inPeak : inMeter);
    };
    // NaN samples compare false and are passed over, so the peak is that of the remaining samples.
    const auto blockPeak = [](const float* inBuffer) {
        float peak = 0.0f;
        for (int i = 0; i < 32; ++i)
            peak = std::fabs(inBuffer[i]) > peak ? std::fabs(inBuffer[i]) : peak;
        return peak;
    };
    static const float silence[32] = {};
    std::memset(outLeft, 0, 32 * sizeof(float));
    std::memset(outRight, 0, 32 * sizeof(float));
    // Clears only the buses marked as written. ctz finds the lowest set bit and written & (written
    // - 1) removes it: for binary 101 it clears bus 0, then bus 2. A bus without its bit must
    // therefore already be zero.
    for (uint32_t written = ioState->busWritten; written != 0; written &= written - 1)
        std::memset(&ioState->bus[__builtin_ctz(written)], 0, sizeof(ioState->bus[0]));
    ioState->busWritten = 0;
    // The reset waits until the start of a block, so it always comes before the block's new peaks
    // and cannot erase them.
    if (ioState->meterReset)
    {
        std::memset(ioState->meters, 0, sizeof(ioState->meters));
        ioState->meterReset = 0;
    }
    // Only the value 1 switches the peaks on, while for mute, solo and output any non-zero word
    // counts.
    const bool computePeak = GetRecordInt(inRecord, kMixer20Field_COMPUTE_PEAK) == 1;
    bool anySolo = false;
    // All solo words are read before the strip loop, because a solo on the last strip must already
    // silence the first.
    for (int k = 0; k < kMixer20StripCount; ++k)
        anySolo = anySolo || GetRecordInt(inRecord, Mixer20SoloField(k)) != 0;
    bool mainMixed = false;
    for (int k = 0; k < kMixer20StripCount; ++k)
    {
        const float scale = inStripScale != nullptr ? inStripScale[k] : 1.0f;
        // The scale belongs to the target, so a change of scale glides like a change of level. A
        // NaN or infinite product is treated as silence and never reaches the stored gain.
        float target = scale * GetRecordFloat(inRecord, Mixer20LevelField(k));
        if (!std::isfinite(target))
            target = 0.0f;
        // Held strips are exempt from mute and from other strips' solo: the soloed ones, and those
        // from kMixer20FirstHeldStrip on.
        const bool held = GetRecordInt(inRecord, Mixer20SoloField(k)) != 0 || k >= kMixer20FirstHeldStrip;
        const float gain = ioState->stripGain[k];
        const bool muted = GetRecordInt(inRecord, Mixer20MuteField(k)) != 0 && !held;
        // Muting zeroes the meters at once while the gain still fades through the normal glide.
        // Once the gain has reached 0 the strip costs nothing more.
        if (muted)
        {
            target = 0.0f;
            ioState->meters[2 * k] = 0.0f;
            ioState->meters[2 * k + 1] = 0.0f;
            if (gain <= 0.0f)
                continue;
        }
        else if (target <= 0.0f && gain <= 0.0f)
        {
            continue;
        }
        // Leaves before the glide, so a strip silenced by another's solo keeps its gain frozen and
        // returns at full level when the solo ends.
        if (anySolo && !held)
            continue;
        const float next = glide(gain, target, kMixer20StripGlide);
        // A silent strip still glides, so it has the right gain when it sounds again. It adds no
        // audio, sets no bus bit and leaves its meters alone.
        if (inSilentStrips != nullptr && inSilentStrips[k])
        {
            ioState->stripGain[k] = next;
            continue;
        }
        // Frame i plays gain + i * step, so frame 0 still has the old gain and the new one is
        // first heard at frame 0 of the next block. Going from 0 to 0.05, frame 31 plays about
        // 0.0484.
        const float step = (next - gain) / 32.0f;
        // Zero means the main output. Any other number selects the strip's own bus, and the number
        // itself is not used as a bus index.
        const bool toMain = GetRecordInt(inRecord, Mixer20OutputField(k)) == 0;
        float* const busLeft = toMain ? outLeft : ioState->bus[k].left;
        float* const busRight = toMain ? outRight : ioState->bus[k].right;
        // A missing side reads as zeros, so a strip may have just one channel connected.
        const float* const inLeft = inStrips[k].mLeft != nullptr ? inStrips[k].mLeft : silence;
        const float* const inRight = inStrips[k].mRight != nullptr ? inStrips[k].mRight : silence;
        float peakLeft = 0.0f;
        float peakRight = 0.0f;
        for (int i = 0; i < 32; ++i)
        {
            const float g = gain + static_cast<float>(i) * step;
            const float l = inLeft[i] * g;
            const float r = inRight[i] * g;
            busLeft[i] += l;
            busRight[i] += r;
            peakLeft = std::fabs(l) > peakLeft ? std::fabs(l) : peakLeft;
            peakRight = std::fabs(r) > peakRight ? std::fabs(r) : peakRight;
        }
        // Recorded so that the next block knows which buses to clear.
        if (!toMain)
            ioState->busWritten |= 1u << k;
        mainMixed = mainMixed || toMain;
        // A strip fading out under a mute is still heard but must not write its meters, which were
        // zeroed above.
        if (computePeak && !muted)
        {
            ioState->meters[2 * k] = meterMax(ioState->meters[2 * k], peakLeft);
            ioState->meters[2 * k + 1] = meterMax(ioState->meters[2 * k + 1], peakRight);
        }
        ioState->stripGain[k] = next;
    }
    const float masterLevel = std::isfinite(inMasterLevel) ? inMasterLevel : 0.0f;
    // The master gain glides here but is not applied to the outputs; it only scales the main meter
    // below.
    ioState->masterGain = glide(ioState->masterGain, masterLevel, kMixer20MasterGlide);
    if (computePeak && mainMixed)
    {
        const float m = ioState->masterGain;
        ioState->meters[kMixer20MainMeter] = meterMax(ioState->meters[kMixer20MainMeter], m * blockPeak(outLeft));
        ioState->meters[kMixer20MainMeter + 1] =
            meterMax(ioState->meters[kMixer20MainMeter + 1], m * blockPeak(outRight));
    }
    // Tells the caller whether any strip reached the main output. Strips that went to their own
    // buses do not count.
    return mainMixed;
}

} // namespace

TEST_F(StripMixerTest, LevelLawRunsFromMinus90ToPlus24Decibels)
{
    struct Case
    {
        int32_t raw;
        float db;
        float gain;
    };
    // The law is linear in decibels: -90 + raw x 114 / 16256. Raw 10944 gives -13.25 dB and raw 1
    // gives -89.993 dB. Raw 0 is the exception, with a gain of exactly 0 instead of the tiny -90
    // dB value, and raw values outside the range are clamped.
    const Case cases[] = {{kFullScale, 24.0f, 15.848932f},
                          {10944, -13.25f, 0.21752f},
                          {0, -90.0f, 0.0f},
                          {1, -89.993f, 3.1648e-5f},
                          {-50, -90.0f, 0.0f},
                          {40000, 24.0f, 15.848932f}};
    for (const Case& c : cases)
    {
        float display = 0.0f;
        ParameterUnitCode unit = -1;
        int32_t ids[4] = {};
        int32_t values[4] = {};
        Mixer20_SetParameter(c.raw, 4 + 4 * 5, &display, &unit, ids, values, mRecord, nullptr);
        EXPECT_NEAR(display, c.db, 0.01f) << c.raw;
        // The tolerance is a thousandth of the expected gain, so the silent cases must match
        // exactly.
        EXPECT_NEAR(StripGain(5), c.gain, c.gain * 1e-3f) << c.raw;
        EXPECT_EQ(unit, 0);
        EXPECT_EQ(ids[0], Mixer20LevelField(5));
        float reported;
        // The setter reports the float's bit pattern in an integer array, so it is copied back
        // bytewise rather than converted.
        std::memcpy(&reported, &values[0], 4);
        EXPECT_EQ(reported, StripGain(5));
    }
    // Settled, the output carries the law's gain.
    SetLevel(5, 0);
    // Strip 5 was left at full level by the last case and is silenced just before this, so that
    // strip 0, which carries 1.0 and -0.5, is heard alone.
    SetLevel(0, 10944);
    Blocks(400);
    EXPECT_NEAR(mLeft[17], 1.0f * 0.21752f, 1e-4f);
    EXPECT_NEAR(mRight[17], -0.5f * 0.21752f, 1e-4f);
}

TEST_F(StripMixerTest, LevelChangesGlideFivePercentPerBlockWithoutSteps)
{
    SetLevel(2, kFullScale);
    const float target = StripGain(2);
    std::vector<float> stream;
    // 21 blocks are needed because a gain reached by one block is first heard in the next: frame
    // 640 opens block 20 and plays the gain after 20 glides.
    for (int b = 0; b < 21; ++b)
    {
        Block();
        stream.insert(stream.end(), mLeft, mLeft + 32);
    }
    const float input = 3.0f;
    // After one block 5 % of the change, after 20 about 64 %.
    EXPECT_NEAR(stream[32] / input, 0.05f * target, 1e-4f);
    EXPECT_NEAR(stream[20 * 32] / input, (1.0 - std::pow(0.95, 20)) * target, 1e-3f);
    // Each frame moves by the block's step / 32: no jump at block edges.
    for (size_t n = 1; n < stream.size(); ++n)
    {
        // Block k covers 0.95^k x 5 % of the whole change, spread over 32 frames. The first frame
        // of a block completes the ramp of the block before, whose step was larger by 1 / 0.95.
        const size_t block = n / 32;
        const double blockStep = std::pow(0.95, block) * 0.05 * target * input / 32.0;
        const double frameStep = n % 32 == 0 ? blockStep / 0.95 : blockStep;
        ASSERT_NEAR(stream[n] - stream[n - 1], frameStep, 1e-4) << "frame " << n;
    }
}

// Near unity a float step is wider than the snap distance: a glide whose
// step no longer moves the gain must still end on the level itself, or two
// mixers that reached one level from different places would play apart.
TEST_F(StripMixerTest, AGlideEndsExactlyOnItsLevelWhereverItStarted)
{
    const float starts[] = {0.0f, 0.35f, 0.5f, 0.8f, 1.0f, 15.8f};
    for (const float target : {0.8f, 0.5f, 1.0f, 0.99f, 15.848932f})
        for (const float start : starts)
        {
            // Clears the state first and then plants the start gains directly, so each pair of
            // start and target is independent of the previous one.
            Mixer20_ClearState(mState.get());
            mState->stripGain[3] = start;
            mState->masterGain = start;
            SetRecordFloat(mRecord, Mixer20LevelField(3), target);
            // The target is also passed as the master level, so both glides are checked in one
            // run. The slower master needs the many blocks. Its 1 % steps stop moving a float just
            // below 1 at a gap of about 3e-6, well outside the 1e-7 snap, so the second landing
            // rule is what finishes it.
            for (int b = 0; b < 4000; ++b)
                Block(target);
            EXPECT_EQ(mState->stripGain[3], target) << "strip from " << start << " to " << target;
            EXPECT_EQ(mState->masterGain, target) << "master from " << start << " to " << target;
        }
}

TEST_F(StripMixerTest, MutedStripFadesOutAndReadsZeroOnItsMeters)
{
    Set(84, 1);
    AllAtUnity();
    for (int k = 0; k < kMixer20StripCount; ++k)
        SetLevel(k, 0);
    // Strip 4 was lowered with the others in the loop and is raised again here, leaving it as the
    // only strip with a level.
    SetRecordFloat(mRecord, Mixer20LevelField(4), 1.0f);
    Blocks(400); // only strip 4 left
    EXPECT_NEAR(mLeft[0], 5.0f, 1e-5f);
    float meters[kMixer20MeterCount];
    // Taking the meters makes the next block start them from zero, so the values that follow come
    // from that block alone. Strip 4 owns meters 8 and 9.
    Mixer20_TakeMeters(mState.get(), meters);
    Block();
    EXPECT_NEAR(mState->meters[8], 5.0f, 1e-5f);
    EXPECT_NEAR(mState->meters[9], 2.5f, 1e-5f);

    SetMute(4, 1);
    for (int b = 1; b <= 10; ++b)
    {
        Block();
        // The exponent is b - 1 because the first frame of a block still plays the previous gain:
        // the first muted block opens at the full 5.0.
        EXPECT_NEAR(mLeft[0], 5.0f * std::pow(0.95f, b - 1), 1e-4f) << "block " << b;
        EXPECT_EQ(mState->meters[8], 0.0f);
        EXPECT_EQ(mState->meters[9], 0.0f);
    }
    // The fade ends at exactly 0, after which the strip is skipped.
    Blocks(400);
    // Exact zero matters, since the strip is passed over only once its gain is no longer above 0.
    EXPECT_EQ(mState->stripGain[4], 0.0f);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(mLeft[i], 0.0f);
}

TEST_F(StripMixerTest, SoloSilencesOtherInstrumentsAtOnceButNotTheReturns)
{
    AllAtUnity();
    // The sum is 78 at frame 0 and at frame 31 alike, which shows that the solo cuts in at once
    // and does not glide.
    SetSolo(3, 1);
    Block();
    // Strip 3 (input 4) and strips 16-19 (inputs 17-20).
    EXPECT_NEAR(mLeft[0], 4.0f + 17.0f + 18.0f + 19.0f + 20.0f, 1e-4f);
    EXPECT_NEAR(mLeft[31], 4.0f + 17.0f + 18.0f + 19.0f + 20.0f, 1e-4f);
    // The silenced strips keep their gains for when the solo ends.
    EXPECT_NEAR(mState->stripGain[0], 1.0f, 1e-5f);
    SetSolo(3, 0);
    Block();
    // The full 210 is back at the very first frame, which is possible only because the silenced
    // gains were not faded in the meantime.
    EXPECT_NEAR(mLeft[0], 210.0f, 1e-3f);
}

TEST_F(StripMixerTest, MuteAndSoloDoNotTouchStrips16To19)
{
    AllAtUnity();
    // One mute is stored as 1 and the other as full scale, so both non-zero forms are tried on
    // strips that must ignore them.
    SetMute(18, 1);
    SetMute(16, kFullScale);
    // Long enough for a mute that did take effect to show: its strip would have fallen below 1 %
    // of its level.
    Blocks(100);
    EXPECT_NEAR(mLeft[0], 210.0f, 1e-3f);
    // A soloed strip ignores its mute.
    SetMute(7, 1);
    SetSolo(7, 1);
    Blocks(100);
    EXPECT_NEAR(mLeft[0], 8.0f + 17.0f + 18.0f + 19.0f + 20.0f, 1e-3f);
}

TEST_F(StripMixerTest, OwnOutputRoutesAStripToItsBus)
{
    AllAtUnity();
    SetOutput(6, 1);
    SetOutput(9, 5); // any non-zero number means the strip's own bus
    Block();
    // Strips 6 and 9 carry 7 and 10 and have left the main output, so 193 remains there.
    EXPECT_NEAR(mLeft[0], 210.0f - 7.0f - 10.0f, 1e-3f);
    EXPECT_NEAR(mRight[0], -0.5f * (210.0f - 7.0f - 10.0f), 1e-3f);
    // Buffers are numbered 2 x strip for the left side and one more for the right, so strip 6 has
    // 12 and 13 and strip 9 has 18. With 20 strips, 40 is the first number past the end and
    // returns null.
    EXPECT_NEAR(Mixer20_GetBusBuffer(mState.get(), 12)[3], 7.0f, 1e-5f);  // bus 7 left
    EXPECT_NEAR(Mixer20_GetBusBuffer(mState.get(), 13)[3], -3.5f, 1e-5f); // bus 7 right
    EXPECT_NEAR(Mixer20_GetBusBuffer(mState.get(), 18)[3], 10.0f, 1e-5f); // bus 10
    EXPECT_EQ(Mixer20_GetBusBuffer(mState.get(), 8)[3], 0.0f);           // bus 5 stays empty
    EXPECT_EQ(Mixer20_GetBusBuffer(mState.get(), 40), nullptr);
    EXPECT_EQ(Mixer20_GetBusBuffer(mState.get(), -1), nullptr);
    // Back on the main output: the bus is cleared next block.
    SetOutput(6, 0);
    // Rerouting alone does not empty the bus. It is cleared at the start of the next block,
    // because the last one marked it as written.
    Block();
    EXPECT_EQ(Mixer20_GetBusBuffer(mState.get(), 12)[3], 0.0f);
}

TEST_F(StripMixerTest, MetersHoldPeaksUntilReadAndOnlyWhileSwitchedOn)
{
    AllAtUnity();
    // Off: meters keep their last values.
    EXPECT_EQ(mState->meters[0], 0.0f);
    Set(84, 1);
    // One negative sample in the block, so the meter must report the absolute peak and not the
    // last or the highest signed value.
    mInputs[0][0][13] = -9.0f;
    Block();
    EXPECT_NEAR(mState->meters[0], 9.0f, 1e-5f);
    EXPECT_NEAR(mState->meters[1], 0.5f, 1e-5f);
    mInputs[0][0][13] = 1.0f;
    Block();
    EXPECT_NEAR(mState->meters[0], 9.0f, 1e-5f); // held
    // The main meter takes the smoothed master gain (1 % per block toward
    // the master level), not the outputs, which it does not scale.
    const float m = mState->masterGain;
    // The lone -9 sample lowers the sum at frame 13 only, so the block's peak is still 210. The
    // master gain has been rising, so the held meter value is the newest one.
    EXPECT_NEAR(mState->meters[kMixer20MainMeter], m * 210.0f, 1e-2f);
    EXPECT_NEAR(mLeft[0], 210.0f, 1e-3f);

    float meters[kMixer20MeterCount];
    Mixer20_TakeMeters(mState.get(), meters);
    EXPECT_NEAR(meters[0], 9.0f, 1e-5f);
    // Taking the meters returned the held peak but left the reset to this block.
    Block();
    EXPECT_NEAR(mState->meters[0], 1.0f, 1e-5f); // reset, then this block's peak

    Set(84, 0);
    // Loud enough to raise the meter if peaks were still measured after the switch went off.
    mInputs[0][0][5] = 50.0f;
    Block();
    EXPECT_NEAR(mState->meters[0], 1.0f, 1e-5f);
}

TEST_F(StripMixerTest, MasterGainGlidesOnePercentPerBlock)
{
    Block(1.0f);
    EXPECT_NEAR(mState->masterGain, 0.01f, 1e-7f);
    for (int b = 1; b < 100; ++b)
        Block(1.0f);
    // After 100 blocks 1 - 0.99^100, about 63 %, of the master level is reached.
    EXPECT_NEAR(mState->masterGain, 1.0 - std::pow(0.99, 100), 1e-5);
}

TEST_F(StripMixerTest, ExtremeLevelsStayFinite)
{
    for (int k = 0; k < kMixer20StripCount; ++k)
        SetLevel(k, kFullScale);
    for (int k = 0; k < kMixer20StripCount; ++k)
        for (int i = 0; i < 32; ++i)
            mInputs[k][0][i] = mInputs[k][1][i] = (i % 2 == 0 ? 1.0f : -1.0f);
    Set(84, 1);
    // A scale of 1 for every strip sends the blocks through the scaling path without changing the
    // expected level.
    float scale[kMixer20StripCount];
    for (float& s : scale)
        s = 1.0f;
    for (int b = 0; b < 1000; ++b)
    {
        Mixer20_MixBlock(mState.get(), mRecord, mStrips, scale, 1.0f, mLeft, mRight);
        for (int i = 0; i < 32; ++i)
            ASSERT_TRUE(std::isfinite(mLeft[i]) && std::isfinite(mRight[i]));
    }
    // Every input is +1 at frame 0 and all 20 strips have settled at 15.85, so the sum is about
    // 317.
    EXPECT_NEAR(std::fabs(mLeft[0]), 20.0f * 15.848932f, 0.05f);
    // Null inputs read silence.
    StereoBlock none[kMixer20StripCount] = {};
    // All the pointers are null here while the gains are still at full level, so a zero output can
    // come only from reading silence.
    Mixer20_MixBlock(mState.get(), mRecord, none, nullptr, 1.0f, mLeft, mRight);
    EXPECT_EQ(mLeft[0], 0.0f);
}

TEST_F(StripMixerTest, GainsReachExactZeroRatherThanDenormals)
{
    ScopedDenormalsVisible visible;
    AllAtUnity();
    for (int k = 0; k < kMixer20StripCount; ++k)
        SetLevel(k, 0);
    // Without the snap a gain falling 5 % per block would enter the subnormal range after about
    // 1700 blocks. With it the gain is exactly 0 after little more than 300.
    Blocks(3000);
    for (int k = 0; k < kMixer20StripCount; ++k)
        EXPECT_EQ(mState->stripGain[k], 0.0f);
    Blocks(1);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(mLeft[i], 0.0f);
    Mixer20_MixBlock(mState.get(), mRecord, mStrips, nullptr, 0.0f, mLeft, mRight);
    // The master falls by only 1 % per block and would need some 8700 blocks to become subnormal,
    // hence the much longer run.
    for (int b = 0; b < 20000; ++b)
        Mixer20_MixBlock(mState.get(), mRecord, mStrips, nullptr, 0.0f, mLeft, mRight);
    EXPECT_TRUE(IsZeroOrNormal(mState->masterGain));
}

// ---------------------------------------------------------------------------

// Two mixers run the same blocks, one with a quiet cache: silent stretches
// while levels glide and once they have landed, a level or mute change in
// silence, a strip sounding to the main output and to its bus, the meters
// read, and the state cleared under a cache that still holds the old gains.
// Everything either gives (outputs, buses, meters, gains) is the same bit for
// bit.
TEST_F(StripMixerTest, AQuietCacheChangesNothingTheMixerGives)
{
    auto cached = std::make_unique<Mixer20State>();
    Mixer20_ClearState(cached.get());
    Mixer20QuietCache quiet {};
    // Only these marks say that a strip is silent; the inputs behind them stay non-zero. A strip
    // mixed in spite of its mark would show in the outputs.
    bool silent[kMixer20StripCount];
    float left[32], right[32];
    SetRecordInt(mRecord, kMixer20Field_COMPUTE_PEAK, 1);
    for (int k = 0; k < kMixer20StripCount; ++k)
        SetRecordFloat(mRecord, Mixer20LevelField(k), 0.5f + 0.02f * static_cast<float>(k));
    SetMute(3, 1);
    SetOutput(6, 1);

    int quietBlocks = 0;
    for (int b = 0; b < 2400; ++b)
    {
        if (b == 400)
            SetLevel(2, kFullScale / 3);
        if (b == 800)
            SetMute(3, 0);
        // Both states go back to zero gains but the cache is deliberately left alone, so the mixer
        // has to notice by itself that the cache no longer fits.
        if (b == 1800)
        {
            Mixer20_ClearState(mState.get());
            Mixer20_ClearState(cached.get());
        }
        // Strip 6 (to its bus) sounds in 1200-1220, strip 1 (to the main output) in 1500-1510.
        for (int k = 0; k < kMixer20StripCount; ++k)
            silent[k] = !((k == 6 && b >= 1200 && b < 1220) || (k == 1 && b >= 1500 && b < 1510));
        const bool mixed = Mixer20_MixBlock(mState.get(), mRecord, mStrips, nullptr, 0.8f, mLeft, mRight, silent);
        // Read before the cached call, which may change it. A block counts as quiet only if the
        // cache was valid both before and after.
        const bool wasValid = quiet.valid != 0;
        EXPECT_EQ(Mixer20_MixBlock(cached.get(), mRecord, mStrips, nullptr, 0.8f, left, right, silent, &quiet), mixed);
        // Only a strip on the main output (strip 1 here) reaches it.
        ASSERT_EQ(mixed, b >= 1500 && b < 1510) << "block " << b;
        quietBlocks += wasValid && quiet.valid != 0 ? 1 : 0;
        // Compared as bytes rather than values, so even a zero of the other sign would count as a
        // difference.
        ASSERT_EQ(std::memcmp(left, mLeft, sizeof(left)), 0) << "block " << b;
        ASSERT_EQ(std::memcmp(right, mRight, sizeof(right)), 0) << "block " << b;
        ASSERT_EQ(std::memcmp(cached->bus, mState->bus, sizeof(mState->bus)), 0) << "block " << b;
        ASSERT_EQ(std::memcmp(cached->stripGain, mState->stripGain, sizeof(mState->stripGain)), 0) << "block " << b;
        ASSERT_EQ(std::memcmp(cached->meters, mState->meters, sizeof(mState->meters)), 0) << "block " << b;
        // The meters are taken from both mixers in the same block, so their resets fall together
        // and the comparison of held peaks stays meaningful.
        if (b % 97 == 0)
        {
            float a[kMixer20MeterCount], c[kMixer20MeterCount];
            Mixer20_TakeMeters(mState.get(), a);
            Mixer20_TakeMeters(cached.get(), c);
        }
    }
    // Guards against an empty pass: if the cache never became valid, both mixers would run the
    // full loop and every comparison would hold without testing anything.
    EXPECT_GT(quietBlocks, 600) << "the landed stretches were skipped";
}

TEST_F(StripMixerTest, StripsAtRestArePassedOverWithTheSameResultAsTheFullLoop)
{
    // Levels and switch words at and around the edges the strip tests turn
    // on: zeros of both signs, a subnormal, values the glide snaps from,
    // corrupt levels, switch words other than 0 and 1.
    const float levels[] = {0.0f, -0.0f, 1e-45f, 5e-8f, 1e-7f, 0.25f, 1.0f, 15.8f, -1.0f,
                            std::nanf(""), INFINITY, -INFINITY};
    const int32_t switches[] = {0, 1, 2, -1};
    // A NaN scale makes the target NaN, and a zero scale against an infinite level does the same.
    // Both must end as a target of 0.
    const float scales[] = {1.0f, 0.5f, 0.0f, -0.0f, 2.0f, std::nanf(""), 1e-30f};
    float inputs[2][32];
    // The left input has a NaN in every fifth sample. The right one has an infinity at sample 7
    // and otherwise values close to the smallest normal float.
    for (int i = 0; i < 32; ++i)
    {
        inputs[0][i] = i % 5 == 0 ? std::nanf("") : 0.3f * static_cast<float>(i) - 4.0f;
        inputs[1][i] = i == 7 ? -INFINITY : 1e-38f * static_cast<float>(i);
    }
    StereoBlock strips[kMixer20StripCount];
    auto reference = std::make_unique<Mixer20State>();
    Mixer20_ClearState(reference.get());
    // A fixed seed makes the sequence of changes the same on each run, so a failing block number
    // can be reproduced.
    uint32_t seed = 12345u;
    const auto next = [&seed](uint32_t inRange) {
        // The multiplication wraps modulo 2^32 by design. The low 8 bits are shifted away because
        // in such a generator they repeat after very few steps.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % inRange;
    };
    float refLeft[32], refRight[32];
    for (int b = 0; b < 3000; ++b)
    {
        // Now and then a few words change; some stretches keep still long
        // enough for the glides to land.
        const int changes = b % 200 < 120 ? static_cast<int>(next(3)) : 0;
        for (int c = 0; c < changes; ++c)
        {
            const int k = static_cast<int>(next(kMixer20StripCount));
            switch (next(4))
            {
            case 0: SetRecordFloat(mRecord, Mixer20LevelField(k), levels[next(std::size(levels))]); break;
            case 1: SetRecordInt(mRecord, Mixer20MuteField(k), switches[next(4)]); break;
            // Solo stays 0 in seven draws out of eight, because a single soloed strip freezes the
            // others and would hide most of the loop.
            case 2: SetRecordInt(mRecord, Mixer20SoloField(k), next(8) == 0 ? switches[next(4)] : 0); break;
            default: SetRecordInt(mRecord, Mixer20OutputField(k), static_cast<int32_t>(next(3))); break;
            }
        }
        // The peak switch is on for 500 blocks and off for the next 500, so held meters are
        // compared as well as growing ones.
        if (b % 500 == 0)
            SetRecordInt(mRecord, kMixer20Field_COMPUTE_PEAK, b % 1000 == 0 ? 1 : 0);
        bool silent[kMixer20StripCount];
        float scale[kMixer20StripCount];
        for (int k = 0; k < kMixer20StripCount; ++k)
        {
            // About three strips in four are marked silent, and one in ten gets the inputs with
            // NaN and infinity in place of its constant.
            silent[k] = next(4) != 0;
            scale[k] = scales[next(std::size(scales))];
            strips[k] = next(10) == 0 ? StereoBlock{inputs[0], inputs[1]} : mStrips[k];
        }
        // Marks are left out in every third block and the scale is used in every seventh, so over
        // the run all four combinations occur.
        const bool* const marks = b % 3 == 0 ? nullptr : silent;
        const float* const scaling = b % 7 == 0 ? scale : nullptr;
        const bool expected =
            ReferenceMixBlock(reference.get(), mRecord, strips, scaling, 0.9f, refLeft, refRight, marks);
        // Both mixers read the same record but own separate states, so a gain that goes wrong in
        // one block is carried on and shows in later ones too.
        ASSERT_EQ(Mixer20_MixBlock(mState.get(), mRecord, strips, scaling, 0.9f, mLeft, mRight, marks), expected)
            << "block " << b;
        // A byte comparison is needed: NaN never equals itself as a float, and 0 equals -0, so a
        // comparison by value would fail on good blocks and miss changed signs.
        ASSERT_EQ(std::memcmp(mLeft, refLeft, sizeof(refLeft)), 0) << "block " << b;
        ASSERT_EQ(std::memcmp(mRight, refRight, sizeof(refRight)), 0) << "block " << b;
        ASSERT_EQ(std::memcmp(mState->bus, reference->bus, sizeof(reference->bus)), 0) << "block " << b;
        ASSERT_EQ(std::memcmp(mState->stripGain, reference->stripGain, sizeof(reference->stripGain)), 0)
            << "block " << b;
        ASSERT_EQ(std::memcmp(mState->meters, reference->meters, sizeof(reference->meters)), 0) << "block " << b;
        // The bits have to agree too, since they decide which buses the next block clears.
        ASSERT_EQ(mState->busWritten, reference->busWritten) << "block " << b;
        if (b % 61 == 0)
        {
            float taken[kMixer20MeterCount];
            // The values taken are thrown away; the calls are made for the meter reset they
            // trigger in both states.
            Mixer20_TakeMeters(mState.get(), taken);
            Mixer20_TakeMeters(reference.get(), taken);
        }
    }
}

// A mixer with a quiet cache against one without, over blocks whose strips
// sound: the strips at rest a cache tells again while the words, gains and
// silent marks stay as they were give the same blocks as finding them anew,
// whenever one of the three changes (a level glides, a mute, a solo, a strip
// falls silent or sounds again) and with a strip scale (never told again).
TEST_F(StripMixerTest, StripsAtRestToldAgainGiveTheBlocksFoundAnew)
{
    auto cached = std::make_unique<Mixer20State>();
    Mixer20_ClearState(cached.get());
    Mixer20QuietCache quiet {};
    float left[32], right[32];
    SetRecordInt(mRecord, kMixer20Field_COMPUTE_PEAK, 1);
    // Only even strips get a level. The odd ones stay at 0 and are at rest from the start, until a
    // random level change picks one.
    for (int k = 0; k < kMixer20StripCount; k += 2)
        SetRecordFloat(mRecord, Mixer20LevelField(k), 0.25f + 0.05f * static_cast<float>(k));
    float scale[kMixer20StripCount];
    // Strips 0, 3, 6 and so on are scaled to silence and the rest to half, so switching the scale
    // on or off gives every strip with a level a new target.
    for (int k = 0; k < kMixer20StripCount; ++k)
        scale[k] = k % 3 == 0 ? 0.0f : 0.5f;
    bool silent[kMixer20StripCount] = {};
    uint32_t seed = 777u;
    const auto next = [&seed](uint32_t inRange) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % inRange;
    };
    int toldAgain = 0;
    for (int b = 0; b < 3000; ++b)
    {
        // The marks hold still for 150 blocks at a time, long enough for a remembered set of
        // strips to be used again and again before it goes stale.
        if (b % 150 == 0)
            for (int k = 0; k < kMixer20StripCount; ++k)
                silent[k] = next(3) == 0;
        // One random change at blocks 100, 500, 900 and so on. These fall away from the blocks
        // that open a scaled stretch, so the two causes are tried separately.
        if (b % 400 == 100)
        {
            const int k = static_cast<int>(next(kMixer20StripCount));
            switch (next(4))
            {
            case 0: SetLevel(k, static_cast<int32_t>(next(kFullScale + 1))); break;
            case 1: SetMute(k, static_cast<int32_t>(next(2))); break;
            case 2: SetSolo(k, static_cast<int32_t>(next(2))); break;
            default: SetOutput(k, static_cast<int32_t>(next(3))); break;
            }
        }
        const float* const scaling = b % 500 < 20 ? scale : nullptr;
        // Has to be read before the cached mixer runs, because that call may update the cache.
        // Blocks with a scale are not counted.
        const bool known = quiet.restKnown != 0 && scaling == nullptr && quiet.restSilent != 0xFFFFFFFFu;
        const bool mixed = Mixer20_MixBlock(mState.get(), mRecord, mStrips, scaling, 0.7f, mLeft, mRight, silent);
        ASSERT_EQ(Mixer20_MixBlock(cached.get(), mRecord, mStrips, scaling, 0.7f, left, right, silent, &quiet), mixed)
            << "block " << b;
        toldAgain += known ? 1 : 0;
        ASSERT_EQ(std::memcmp(left, mLeft, sizeof(left)), 0) << "block " << b;
        ASSERT_EQ(std::memcmp(right, mRight, sizeof(right)), 0) << "block " << b;
        ASSERT_EQ(std::memcmp(cached->bus, mState->bus, sizeof(mState->bus)), 0) << "block " << b;
        ASSERT_EQ(std::memcmp(cached->stripGain, mState->stripGain, sizeof(mState->stripGain)), 0) << "block " << b;
        ASSERT_EQ(std::memcmp(cached->meters, mState->meters, sizeof(mState->meters)), 0) << "block " << b;
        ASSERT_EQ(cached->busWritten, mState->busWritten) << "block " << b;
        if (b % 89 == 0)
        {
            float taken[kMixer20MeterCount];
            Mixer20_TakeMeters(mState.get(), taken);
            Mixer20_TakeMeters(cached.get(), taken);
        }
    }
    // More than half of the 3000 blocks must start with a usable cache, or the equal results would
    // say little about it.
    EXPECT_GT(toldAgain, 1500) << "the still stretches were told again";
}

TEST(Mixer20Parameters, SetterReportsTheRuntimeWordItChanged)
{
    uint32_t record[kMixer20RuntimeRecordWords] = {};
    struct Case
    {
        int32_t index;
        int32_t raw;
        int32_t field;
        int32_t stored;
        ParameterUnitCode unit;
    };
    // Parameter order and record order differ: strip 0 has mute at index 5 but in word 9, and solo
    // at index 6 but in word 8. Each further strip adds 4 to both. Solo and output keep their raw
    // value, while the peak switch reduces 5 to 1.
    const Case cases[] = {
        {5, 1, 9, 1, 9},                  // "SLICE1 Mute"
        {6, kFullScale, 8, kFullScale, 9}, // "SLICE1 Solo"
        {7, 3, 10, 3, 8},                 // "SLICE1 OutNum"
        {4 + 4 * 19 + 1, 1, 9 + 4 * 19, 1, 9},
        {84, 5, 87, 1, 9}, // "ComputePeakVal"
        {84, 0, 87, 0, 9},
    };
    for (const Case& c : cases)
    {
        float display = -1.0f;
        ParameterUnitCode unit = -1;
        int32_t ids[4] = {};
        int32_t values[4] = {};
        Mixer20_SetParameter(c.raw, c.index, &display, &unit, ids, values, record, nullptr);
        EXPECT_EQ(ids[0], c.field) << c.index;
        EXPECT_EQ(values[0], c.stored) << c.index;
        EXPECT_EQ(GetRecordInt(record, c.field), c.stored) << c.index;
        EXPECT_EQ(unit, c.unit) << c.index;
        EXPECT_EQ(display, static_cast<float>(c.stored)) << c.index;
    }
    // Indices below 4 ("Valid" among them) and above 84 change nothing.
    uint32_t before[kMixer20RuntimeRecordWords];
    // The record now holds the values from the cases above, so a write of zero by an ignored index
    // would show as well.
    std::memcpy(before, record, sizeof(record));
    for (int32_t index : {0, 3, 85, 200, -4})
    {
        int32_t ids[4] = {};
        int32_t values[4] = {};
        float display = -1.0f;
        ParameterUnitCode unit = -1;
        Mixer20_SetParameter(100, index, &display, &unit, ids, values, record, nullptr);
        EXPECT_EQ(ids[0], 0) << index;
        EXPECT_EQ(std::memcmp(before, record, sizeof(record)), 0) << index;
    }
}

TEST(Mixer20Parameters, LoaderTakesEveryWordTheWayTheSetterDoes)
{
    // Stored record: 4-byte bias, then 16-bit words.
    int16_t stored[2 + 85] = {};
    // Addresses the stored record by parameter index, stepping over the two 16-bit words that make
    // up the bias.
    auto word = [&stored](int n) -> int16_t& { return stored[2 + n]; };
    for (int k = 0; k < kMixer20StripCount; ++k)
        word(4 + 4 * k) = static_cast<int16_t>(400 * k);
    word(4 + 4 * 2) = -7;   // negative level: silence
    word(5 + 4 * 3) = 1;    // a mute stored as 1 reloads as on
    word(6 + 4 * 5) = kFullScale;
    word(7 + 4 * 8) = 2;
    word(84) = 1;

    uint32_t loaded[kMixer20RuntimeRecordWords] = {};
    // 85 words cover indices 0 to 84, so the peak switch is the last one read.
    Mixer20_LoadRecord(stored, 85, loaded, nullptr);

    uint32_t expected[kMixer20RuntimeRecordWords] = {};
    // Builds the expected record by passing each stored word to the setter. Loader and setter must
    // therefore clamp and convert alike, including the negative level on strip 2.
    for (int n = 4; n <= 84; ++n)
    {
        float display;
        ParameterUnitCode unit;
        int32_t ids[4] = {};
        int32_t values[4] = {};
        Mixer20_SetParameter(word(n), n, &display, &unit, ids, values, expected, nullptr);
    }
    // Compares the whole record, so a word that the loader writes and the setter does not would
    // also be caught.
    EXPECT_EQ(std::memcmp(loaded, expected, sizeof(loaded)), 0);
    EXPECT_EQ(GetRecordFloat(loaded, Mixer20LevelField(2)), 0.0f);
    EXPECT_NE(GetRecordInt(loaded, Mixer20MuteField(3)), 0);
    EXPECT_NE(GetRecordInt(loaded, Mixer20SoloField(5)), 0);
    EXPECT_EQ(GetRecordInt(loaded, Mixer20OutputField(8)), 2);
    EXPECT_EQ(GetRecordInt(loaded, kMixer20Field_COMPUTE_PEAK), 1);

    // A short record: words past its size are not read.
    uint32_t partial[kMixer20RuntimeRecordWords] = {};
    // A 7 is neither the stored 1 nor the untouched 0, so finding it afterwards proves that the
    // loader left the word alone.
    SetRecordInt(partial, kMixer20Field_COMPUTE_PEAK, 7);
    Mixer20_LoadRecord(stored, 10, partial, nullptr);
    EXPECT_EQ(GetRecordInt(partial, kMixer20Field_COMPUTE_PEAK), 7);
    EXPECT_GT(GetRecordFloat(partial, Mixer20LevelField(1)), 0.0f); // word 8, read
    EXPECT_EQ(GetRecordInt(partial, Mixer20MuteField(3)), 0);       // word 17, not read
}

// ---------------------------------------------------------------------------

TEST(Mixer20Module, BindsIntoItsPoolBlockAndMixesIntoItsPins)
{
    ASSERT_EQ(GetModuleInstancePoolIndex(kModuleTypeId_MIXER20), 2);
    ASSERT_TRUE(RegisterMixer20Module());
    EXPECT_EQ(GetModuleBindFunction(kModuleTypeId_MIXER20), &Mixer20_Bind);
    EXPECT_EQ(GetModuleProcessFunction(kModuleTypeId_MIXER20), &Mixer20_Process);

    // The block size comes from pool 2, the one checked above for this module type, so a state too
    // large for its pool would overrun here as it would in use.
    const size_t blockBytes = static_cast<size_t>(GetModuleInstancePayloadBytes(2));
    void* block = AlignedAlloc16(blockBytes);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, blockBytes); // garbage the bind must clear
    ModuleInstance* instance = static_cast<ModuleInstance*>(block);
    // Comes after the garbage fill, which would otherwise overwrite the pins, and before Bind.
    InitModulePins(instance, kModuleTypeId_MIXER20);
    KernelGlobals globals;
    uint32_t record[kMixer20RuntimeRecordWords] = {};
    ASSERT_EQ(Mixer20_Bind(instance, record, 0, kModuleTypeId_MIXER20, &globals), 0);
    Mixer20State* state = GetMixer20State(instance);
    for (int k = 0; k < kMixer20StripCount; ++k)
        EXPECT_EQ(state->stripGain[k], 0.0f);
    EXPECT_EQ(state->masterGain, 0.0f);
    EXPECT_EQ(state->meterReset, 0);

    PinBuffer left = InitSilentPinBuffer();
    PinBuffer right = InitSilentPinBuffer();
    // The pins are connected after Bind, so the module has to look them up when it processes.
    ASSERT_EQ(SetModulePin(instance, 0, &left), 0);
    ASSERT_EQ(SetModulePin(instance, 1, &right), 0);

    float inputs[kMixer20StripCount][32];
    StereoBlock strips[kMixer20StripCount];
    for (int k = 0; k < kMixer20StripCount; ++k)
    {
        for (float& v : inputs[k])
            v = 1.0f;
        strips[k] = StereoBlock{inputs[k], inputs[k]};
    }
    float scale[kMixer20StripCount];
    for (int k = 0; k < kMixer20StripCount; ++k)
        scale[k] = k == 0 ? 1.0f : 0.0f; // the kernel's strip scale table
    // All 20 strips have level 2 but only strip 0 has a non-zero scale. The expected output is
    // therefore 2, where an ignored scale table would give 40.
    for (int k = 0; k < kMixer20StripCount; ++k)
        SetRecordFloat(record, Mixer20LevelField(k), 2.0f);
    for (int b = 0; b < 400; ++b)
        Mixer20_ProcessBlock(instance, strips, scale, 1.0f);
    EXPECT_NEAR(left.mValues[7], 2.0f, 1e-5f);
    EXPECT_NEAR(right.mValues[7], 2.0f, 1e-5f);

    // At graph rate: without connection information the outputs are
    // cleared; with it they are left alone.
    const int32_t counts[40] = {};
    PinBuffer* sources[1] = {nullptr};
    Connection connections[1];
    // The arguments are present although no source is connected. That is enough for the outputs to
    // keep what ProcessBlock wrote.
    Mixer20_Process(instance, connections, sources, counts);
    EXPECT_NEAR(left.mValues[7], 2.0f, 1e-5f);
    Mixer20_Process(instance, nullptr, nullptr, nullptr);
    EXPECT_EQ(left.mValues[7], 0.0f);
    EXPECT_EQ(right.mValues[7], 0.0f);

    // Shared zero pins are never written.
    SetModulePin(instance, 0, &kSilentPinBuffer);
    // Pin 0 now refers to a buffer that other modules read as silence. Writing the mix into it
    // would put sound on every input that uses it.
    Mixer20_ProcessBlock(instance, strips, scale, 1.0f);
    EXPECT_EQ(kSilentPinBuffer.mValues[7], 0.0f);
    AlignedFree(block);
}
