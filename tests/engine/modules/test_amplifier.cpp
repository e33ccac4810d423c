// The Vca: gain law and panning into the voice's mix buffers, the fast-release
// fade (and no fade at a gate-off), the cases that add nothing, the setter and
// loader, and a release through an Envelope without an fs/32 component.

#include "engine/modules/amplifier.h"
#include "core/block_denormal_mode.h"
#include "engine/modules/dsp/dsp_common.h"

#include "engine/module_bench.h"
#include "engine/modules/envelope.h"
#include "engine/modules/module_registration.h"
#include "tests/engine/modules/dsp_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

constexpr int32_t kFull = kRawParameterMax;
constexpr int32_t kHalf = kRawParameterMax / 2;

class VcaRig
{
public:
    explicit VcaRig(float inRate = 44100.0f) : mBench(kModuleTypeId_VCA, Options(inRate)) { RegisterSoundModules(); }

    static ModuleBenchOptions Options(float inRate)
    {
        ModuleBenchOptions options;
        options.mSampleRate = inRate;
        return options;
    }

    ModuleBench& Bench() { return mBench; }
    ModuleInstance* Instance() { return mBench.GetInstance(); }
    void Bind() { ASSERT_EQ(mBench.Bind(), 0); }

    // Blocks with the mix buffers holding inBase before each block.
    void Run(int inBlocks, float inBase = 0.0f, ModuleBench::ProcessFunction inProcess = nullptr)
    {
        for (int b = 0; b < inBlocks; ++b)
        {
            float left[kKernelBlockFrames];
            float right[kKernelBlockFrames];
            for (int i = 0; i < kKernelBlockFrames; ++i)
                left[i] = right[i] = inBase;
            Vca_SetMixBuffers(mBench.GetInstance(), left, right);
            mBench.ProcessBlock(inProcess);
            mLeft.insert(mLeft.end(), left, left + kKernelBlockFrames);
            mRight.insert(mRight.end(), right, right + kKernelBlockFrames);
        }
    }

    std::vector<float> mLeft;
    std::vector<float> mRight;

private:
    ModuleBench mBench;
};

double Rms(const std::vector<float>& inSignal, size_t inFrom, size_t inCount)
{
    double sum = 0.0;
    for (size_t n = inFrom; n < inFrom + inCount; ++n)
        sum += static_cast<double>(inSignal[n]) * inSignal[n];
    return std::sqrt(sum / static_cast<double>(inCount));
}

double MaxAbs(const std::vector<float>& inSignal, size_t inFrom, size_t inCount)
{
    double peak = 0.0;
    for (size_t n = inFrom; n < inFrom + inCount; ++n)
        peak = std::max(peak, std::fabs(static_cast<double>(inSignal[n])));
    return peak;
}

// The frequency BenchSignal::Sine really uses (whole periods in 4096 frames).
double BenchSineFrequency(double inFrequency, double inRate)
{
    return std::round(inFrequency * 4096.0 / inRate) * inRate / 4096.0;
}

// Gain of the Vca's DC blocker at a frequency.
double DcBlockerGain(double inFrequency, double inRate)
{
    const double c = std::pow(4.0, -64.0 / inRate);
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * inFrequency / inRate);
    return std::abs(1.0 - (1.0 - c) / (1.0 - c * z));
}

// Hann-windowed magnitude of one frequency.
double Magnitude(const std::vector<float>& inSignal, size_t inFrom, size_t inCount, double inFrequency, double inRate)
{
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < inCount; ++n)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(n) / static_cast<double>(inCount));
        sum += w * static_cast<double>(inSignal[inFrom + n])
               * std::polar(1.0, -2.0 * M_PI * inFrequency * static_cast<double>(n) / inRate);
    }
    return std::abs(sum);
}

// ---------------------------------------------------------------------------

struct GainCase
{
    int32_t levelRaw;
    int32_t outGainRaw;
    int32_t panRaw;
    float env;   // < 0: not connected
    float am;    // < -10: not connected
    float pan;   // < -10: not connected
    double left; // expected gain on each side
    double right;
};

double Db(int32_t inRaw)
{
    return std::pow(10.0, (inRaw * 96.0 / kFull - 48.0) / 20.0);
}

class VcaGainLaw : public testing::TestWithParam<GainCase>
{
};

// Steady amplitude = input * 0.5 * (4 am + 1) * env * level * pan gain * out
// gain, behind the DC blocker; pan gains 1 - (p + 0.5)^2 and 1 - (p - 0.5)^2.
TEST_P(VcaGainLaw, SteadyStateAmplitude)
{
    const GainCase c = GetParam();
    VcaRig rig;
    rig.Bench().SetParameter(8, c.levelRaw);
    rig.Bench().SetParameter(9, c.outGainRaw);
    rig.Bench().SetParameter(7, c.panRaw);
    rig.Bench().AddInput(kVcaInput_AUDIO, BenchSignal::Sine(1000.0f, 0.8f, 44100.0f));
    if (c.env >= 0.0f)
        rig.Bench().AddInput(kVcaInput_ENV, BenchSignal::Constant(c.env));
    if (c.am > -10.0f)
        rig.Bench().AddInput(kVcaInput_AM, BenchSignal::Constant(c.am));
    if (c.pan > -10.0f)
        rig.Bench().AddInput(kVcaInput_PAN, BenchSignal::Constant(c.pan));
    rig.Bind();
    rig.Run(400);
    const double input = 0.8 / std::sqrt(2.0) * DcBlockerGain(BenchSineFrequency(1000.0, 44100.0), 44100.0);
    const size_t from = rig.mLeft.size() - 4096;
    EXPECT_NEAR(Rms(rig.mLeft, from, 4096), input * c.left, 1e-3 * input + 1e-9);
    EXPECT_NEAR(Rms(rig.mRight, from, 4096), input * c.right, 1e-3 * input + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VcaGainLaw,
    testing::Values(
        // Full level, 0 dB, centre: 0.5 x 0.75 each side.
        GainCase{kFull, kHalf, kHalf, -1.0f, -100.0f, -100.0f, 0.375, 0.375},
        // Half level, +12 dB, envelope 0.8, AM 0.25 (x2).
        GainCase{kHalf, 10160, kHalf, 0.8f, 0.25f, -100.0f, 0.5 * 2.0 * 0.8 * 0.5 * 0.75 * Db(10160),
                 0.5 * 2.0 * 0.8 * 0.5 * 0.75 * Db(10160)},
        // -48 dB.
        GainCase{kFull, 0, kHalf, -1.0f, -100.0f, -100.0f, 0.375 * Db(0), 0.375 * Db(0)},
        // Pan fully left by the parameter.
        GainCase{kFull, kHalf, 0, -1.0f, -100.0f, -100.0f, 0.5, 0.0},
        // "PAN" +0.25 with the parameter centred: everything right.
        GainCase{kFull, kHalf, kHalf, -1.0f, -100.0f, 0.25f, 0.0, 0.5},
        // Pan a quarter right: p = 0.25, gains 0.4375 and 0.9375.
        GainCase{kFull, kHalf, 12192, -1.0f, -100.0f, -100.0f, 0.5 * 0.4375, 0.5 * 0.9375}));

// After the sound stops, the gain glide and the DC follower fade towards 0
// and never pass through subnormal numbers, in the state or in the mix: the
// gain is flushed to exactly 0; the follower's tail ends at exactly 0 once
// below kQuietTailEnd, or, left running, settles on the flush's grid a
// little above 1e-30 (the flush rounds its last steps back up).
TEST(VcaDenormals, TailsSettleToZeroWithoutSubnormals)
{
  for (bool endTails : {true, false})
  {
    SCOPED_TRACE(endTails);
    dsp_test::ScopedDenormalsVisible visible;
    VcaRig rig;
    rig.Bench().GetGlobals()->mEndQuietTails = endTails;
    std::vector<float> input(32 * 1700, 0.0f);
    for (size_t n = 0; n < 32 * 40; ++n)
        input[n] = 0.8f;
    rig.Bench().AddInput(kVcaInput_AUDIO, BenchSignal::Audio(input));
    rig.Bench().AddInput(kVcaInput_ENV, BenchSignal::Gate(0, 40, 1.0f, 0.0f), kRawParameterMax,
                         kConnectionPolarity_ADD_WITHOUT_OFFSET);
    rig.Bind();
    const VcaState* const state = GetVcaState(rig.Instance());
    ASSERT_NE(state, nullptr);
    for (int block = 0; block < 1600; ++block)
    {
        rig.Run(1);
        ASSERT_TRUE(dsp_test::IsZeroOrNormal(state->mGain)) << "block " << block;
        ASSERT_TRUE(dsp_test::IsZeroOrNormal(state->mDcState)) << "block " << block;
    }
    for (size_t n = 0; n < rig.mLeft.size(); ++n)
        ASSERT_TRUE(dsp_test::IsZeroOrNormal(rig.mLeft[n]) && dsp_test::IsZeroOrNormal(rig.mRight[n])) << "frame " << n;
    EXPECT_EQ(state->mGain, 0.0f);
    if (endTails)
        EXPECT_EQ(state->mDcState, 0.0f);
    else
        EXPECT_LT(std::fabs(state->mDcState), 1e-29f);
    EXPECT_GT(MaxAbs(rig.mLeft, 0, 32 * 40), 0.01);
    EXPECT_EQ(MaxAbs(rig.mLeft, rig.mLeft.size() - 32, 32), 0.0);
  }
}

// Silence through a settled DC follower (a voice after its sample) adds
// nothing to the mix, not even a signed zero, and the gain glide runs on
// exactly as under sound: a later sound starts from the same gain. Under a
// moving envelope, with a fast release on the way.
TEST(VcaDenormals, SilenceAtRestAddsNothingAndKeepsTheGlide)
{
    std::vector<float> envelope(32 * 300);
    for (size_t n = 0; n < envelope.size(); ++n)
        envelope[n] = static_cast<float>(0.5 + 0.45 * std::sin(0.003 * static_cast<double>(n)));
    const BenchSignal env = BenchSignal::Audio(envelope);
    VcaRig silent;
    VcaRig sounding;
    silent.Bench().AddInput(kVcaInput_AUDIO, BenchSignal::Audio(std::vector<float>(envelope.size(), 0.0f)));
    sounding.Bench().AddInput(kVcaInput_AUDIO, BenchSignal::Sine(440.0f, 0.5f, 44100.0f));
    for (VcaRig* rig : {&silent, &sounding})
    {
        rig->Bench().AddInput(kVcaInput_ENV, env, kFull, kConnectionPolarity_ADD_WITHOUT_OFFSET);
        rig->Bind();
    }
    const VcaState* const silentState = GetVcaState(silent.Instance());
    const VcaState* const soundingState = GetVcaState(sounding.Instance());
    for (int block = 0; block < 300; ++block)
    {
        if (block == 200)
            for (VcaRig* rig : {&silent, &sounding})
                Vca_BeginFastRelease(rig->Instance());
        silent.Run(1, -0.0f);
        sounding.Run(1);
        ASSERT_EQ(std::memcmp(&silentState->mGain, &soundingState->mGain, sizeof(float)), 0) << "block " << block;
        ASSERT_EQ(silentState->mDcState, 0.0f);
    }
    EXPECT_GT(MaxAbs(sounding.mLeft, 0, sounding.mLeft.size()), 0.05);
    for (size_t n = 0; n < silent.mLeft.size(); ++n)
        ASSERT_TRUE(std::signbit(silent.mLeft[n]) && silent.mLeft[n] == 0.0f && std::signbit(silent.mRight[n]))
            << "frame " << n;
}

// The running values an amplifier keeps from block to block, as bits.
std::vector<uint32_t> VcaRunningValues(const VcaState* inState)
{
    std::vector<uint32_t> bits;
    for (const float value : {inState->mDcState, inState->mGain, inState->mLastTarget, inState->mLevel,
                              inState->mOutGain, inState->mLastLeft, inState->mLastRight})
    {
        uint32_t word;
        std::memcpy(&word, &value, sizeof word);
        bits.push_back(word);
    }
    return bits;
}

// A gain glide that holds still (every knot the same and a gain one step
// leaves as it is) fills its block instead of stepping it, and an amplifier
// run on the zeros of a silent voice moves its gains without its input: both
// give the bits the plain per-frame run gives, sounding or silent, with an
// envelope that settles, moves, holds from the start or stays at zero.
TEST(VcaGlide, HeldGlidesAndHeldSilenceMatchThePlainRun)
{
    constexpr int kBlocks = 400;
    struct Case
    {
        const char* name;
        float (*envelope)(int inFrame);
    };
    const Case cases[] = {
        {"settles", [](int n) { return n < 32 * 40 ? 0.9f * static_cast<float>(n) / (32 * 40) : 0.9f; }},
        {"moves", [](int n) { return static_cast<float>(0.5 + 0.45 * std::sin(0.002 * n)); }},
        {"holds", [](int) { return 0.6f; }},
        {"zero", [](int) { return 0.0f; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<float> envelope(32 * kBlocks);
        for (size_t n = 0; n < envelope.size(); ++n)
            envelope[n] = c.envelope(static_cast<int>(n));
        for (const bool sounding : {true, false})
        {
            SCOPED_TRACE(sounding ? "sounding" : "silent");
            VcaRig plain;
            VcaRig fast;
            VcaRig held;
            for (VcaRig* rig : {&plain, &fast, &held})
            {
                if (sounding)
                    rig->Bench().AddInput(kVcaInput_AUDIO, BenchSignal::Sine(440.0f, 0.5f, 44100.0f));
                else
                    rig->Bench().AddInput(kVcaInput_AUDIO, BenchSignal::Audio(std::vector<float>(envelope.size(), 0.0f)));
                rig->Bench().AddInput(kVcaInput_ENV, BenchSignal::Audio(envelope), kFull,
                                      kConnectionPolarity_ADD_WITHOUT_OFFSET);
                rig->Bind();
            }
            plain.Bench().GetGlobals()->mSteadyShortcuts = false;
            for (int block = 0; block < kBlocks; ++block)
            {
                plain.Run(1);
                fast.Run(1);
                if (!sounding)
                    held.Run(1, 0.25f, &Vca_ProcessHeldSilence);
                ASSERT_EQ(VcaRunningValues(GetVcaState(plain.Instance())), VcaRunningValues(GetVcaState(fast.Instance())))
                    << "block " << block;
                if (!sounding)
                    ASSERT_EQ(VcaRunningValues(GetVcaState(plain.Instance())),
                              VcaRunningValues(GetVcaState(held.Instance())))
                        << "block " << block;
            }
            ASSERT_EQ(plain.mLeft.size(), fast.mLeft.size());
            EXPECT_EQ(std::memcmp(plain.mLeft.data(), fast.mLeft.data(), plain.mLeft.size() * sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(plain.mRight.data(), fast.mRight.data(), plain.mRight.size() * sizeof(float)), 0);
            for (const float value : held.mLeft)
                ASSERT_EQ(value, 0.25f) << "a silent voice's amplifier adds nothing";
        }
    }
}

// A tail that sits below the flush's reach in the DC follower while the
// gain stays large (a shifter's last few bits under a held envelope): the
// follower runs with the flush at every frame, bit for bit the per-frame
// recurrence, and the gain is untouched by it.
TEST(VcaDenormals, FollowerTailMatchesTheFlushedRecurrence)
{
    for (float tail : {1e-30f, -3e-20f, 0x1p-58f})
    {
        SCOPED_TRACE(tail);
        VcaRig rig;
        std::vector<float> input(32 * 1200, tail);
        for (size_t n = 0; n < 32 * 10; ++n)
            input[n] = 0.8f * static_cast<float>(std::sin(0.01 * n));
        const BenchSignal audio = BenchSignal::Audio(input);
        rig.Bench().AddInput(kVcaInput_AUDIO, audio);
        rig.Bench().AddInput(kVcaInput_ENV, BenchSignal::Constant(1.0f), kRawParameterMax,
                             kConnectionPolarity_ADD_WITHOUT_OFFSET);
        rig.Bind();
        const VcaState* const state = GetVcaState(rig.Instance());
        ASSERT_NE(state, nullptr);
        const float amount = static_cast<float>(kRawParameterMax) * kRawToFraction;
        float low = state->mDcState;
        for (int block = 0; block < 1200; ++block)
        {
            for (int n = 0; n < kKernelBlockFrames; ++n)
                low = FlushDenormal(low * state->mDcCoefficient
                                    + (audio.At(block * kKernelBlockFrames + n) * amount) * state->mDcComplement);
            rig.Run(1);
            ASSERT_EQ(std::memcmp(&low, &state->mDcState, sizeof low), 0) << "block " << block;
            ASSERT_GT(std::fabs(state->mGain), 0.1f) << "block " << block;
        }
        EXPECT_LT(std::fabs(state->mDcState), 0x1p-57f);
    }
}

// Amplifiers of one kernel hand their last block on: a second one with the
// same envelope takes the glide over, and with the same input too (the other
// side of a mono sample) all of the block but its panning; one with another
// envelope or input runs its own. Either way it plays bit for bit as an
// amplifier of a kernel of its own, panned as it is set.
TEST(VcaGlide, AGlideHandedOnPlaysAsOneRunAlone)
{
    constexpr int kBlocks = 300;
    std::vector<float> shared(32 * kBlocks), other(32 * kBlocks), audio(32 * kBlocks), otherAudio(32 * kBlocks),
        otherLastFrame(32 * kBlocks);
    for (size_t n = 0; n < shared.size(); ++n)
    {
        shared[n] = static_cast<float>(0.5 + 0.45 * std::sin(0.002 * static_cast<double>(n)));
        // The first amplifier's envelope leaves the second's half way.
        other[n] = n < shared.size() / 2 ? shared[n] : 0.3f * shared[n];
        audio[n] = static_cast<float>(0.5 * std::sin(0.0627 * static_cast<double>(n)));
        // With the same input, the first one's leaves a third of the way.
        otherAudio[n] = n < shared.size() / 3 ? audio[n] : 0.5f * audio[n];
        // Or only each block's last frame differs.
        otherLastFrame[n] = n % 32 == 31 ? 0.5f * audio[n] : audio[n];
    }
    struct FirstInput
    {
        const char* name;
        const std::vector<float>* audio; // null: a sine
        int32_t amount;
    };
    // The same source at another amount gives other inputs from the same bits.
    const FirstInput firstInputs[] = {{"another input", nullptr, kFull},
                                      {"the same input for a while", &otherAudio, kFull},
                                      {"the same input but each block's last frame", &otherLastFrame, kFull},
                                      {"the same input at another amount", &audio, kFull / 2}};
    for (const FirstInput& input : firstInputs)
    {
        SCOPED_TRACE(input.name);
        VcaRig first, second, alone;
        first.Bench().AddInput(kVcaInput_AUDIO,
                               input.audio != nullptr ? BenchSignal::Audio(*input.audio)
                                                      : BenchSignal::Sine(300.0f, 0.5f, 44100.0f),
                               input.amount);
        first.Bench().AddInput(kVcaInput_ENV, BenchSignal::Audio(other), kFull, kConnectionPolarity_ADD_WITHOUT_OFFSET);
        first.Bench().SetParameter(7, kFull / 5);
        for (VcaRig* rig : {&second, &alone})
        {
            rig->Bench().AddInput(kVcaInput_AUDIO, BenchSignal::Audio(audio));
            rig->Bench().AddInput(kVcaInput_ENV, BenchSignal::Audio(shared), kFull,
                                  kConnectionPolarity_ADD_WITHOUT_OFFSET);
            rig->Bench().SetParameter(7, kFull);
        }
        for (VcaRig* rig : {&first, &second, &alone})
            rig->Bind();
        second.Instance()->mGlobals = first.Bench().GetGlobals();
        for (int block = 0; block < kBlocks; ++block)
        {
            first.Run(1);
            second.Run(1);
            alone.Run(1);
        }
        ASSERT_EQ(second.mLeft.size(), alone.mLeft.size());
        EXPECT_EQ(std::memcmp(second.mLeft.data(), alone.mLeft.data(), sizeof(float) * alone.mLeft.size()), 0);
        EXPECT_EQ(std::memcmp(second.mRight.data(), alone.mRight.data(), sizeof(float) * alone.mRight.size()), 0);
        EXPECT_GT(MaxAbs(alone.mRight, 0, alone.mRight.size()), 0.05);
        // The first is panned elsewhere: its own left side is louder.
        EXPECT_GT(MaxAbs(first.mLeft, 0, 32 * 50), 2.0 * MaxAbs(alone.mLeft, 0, 32 * 50));
    }
}

// Under the kernel's flush-to-zero (as the globals tell it) an amplifier
// leaves out its own flushes and hands its glide on under that mode: with no
// value near the denormal range it gives the bits of a run with its flushes,
// through a moving and a held glide, a pan and an output gain that move or
// stand, a fast release, and a second amplifier taking the first one's glide
// with an input of its own or with the same one.
TEST(VcaFlushed, MatchesTheRunWithItsOwnFlushes)
{
    constexpr int kBlocks = 260;
    std::vector<float> moving(32 * kBlocks), held(32 * kBlocks, 0.6f), audio(32 * kBlocks), own(32 * kBlocks);
    for (size_t n = 0; n < moving.size(); ++n)
    {
        moving[n] = static_cast<float>(0.5 + 0.45 * std::sin(0.002 * static_cast<double>(n)));
        audio[n] = static_cast<float>(0.5 * std::sin(0.0627 * static_cast<double>(n)));
        own[n] = static_cast<float>(0.4 * std::sin(0.031 * static_cast<double>(n)));
    }
    struct Case
    {
        const char* name;
        const std::vector<float>* envelope;
        const std::vector<float>* secondAudio;
    };
    const Case cases[] = {{"moving glide, own input", &moving, &own},
                          {"moving glide, same input", &moving, &audio},
                          {"held glide, own input", &held, &own},
                          {"held glide, same input", &held, &audio}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VcaRig plainFirst, plainSecond, flushedFirst, flushedSecond;
        for (VcaRig* rig : {&plainFirst, &plainSecond, &flushedFirst, &flushedSecond})
        {
            const bool second = rig == &plainSecond || rig == &flushedSecond;
            rig->Bench().AddInput(kVcaInput_AUDIO, BenchSignal::Audio(second ? *c.secondAudio : audio));
            rig->Bench().AddInput(kVcaInput_ENV, BenchSignal::Audio(*c.envelope), kFull,
                                  kConnectionPolarity_ADD_WITHOUT_OFFSET);
            rig->Bind();
        }
        plainSecond.Instance()->mGlobals = plainFirst.Bench().GetGlobals();
        flushedSecond.Instance()->mGlobals = flushedFirst.Bench().GetGlobals();
        for (int block = 0; block < kBlocks; ++block)
        {
            if (block == 60)
                for (VcaRig* rig : {&plainFirst, &flushedFirst})
                    rig->Bench().SetParameter(7, kFull / 5);
            if (block == 100)
                for (VcaRig* rig : {&plainSecond, &flushedSecond})
                    rig->Bench().SetParameter(9, 9000);
            if (block == 150 || block == 151)
                for (VcaRig* rig : {&plainFirst, &plainSecond, &flushedFirst, &flushedSecond})
                    Vca_BeginFastRelease(rig->Instance());
            plainFirst.Run(1);
            plainSecond.Run(1);
            {
                const ScopedBlockDenormalMode mode(flushedFirst.Bench().GetGlobals());
                flushedFirst.Run(1);
                flushedSecond.Run(1);
            }
            ASSERT_EQ(VcaRunningValues(GetVcaState(plainFirst.Instance())),
                      VcaRunningValues(GetVcaState(flushedFirst.Instance())))
                << "block " << block;
            ASSERT_EQ(VcaRunningValues(GetVcaState(plainSecond.Instance())),
                      VcaRunningValues(GetVcaState(flushedSecond.Instance())))
                << "block " << block;
        }
        for (const auto& pair : {std::make_pair(&plainFirst, &flushedFirst), std::make_pair(&plainSecond, &flushedSecond)})
        {
            ASSERT_EQ(pair.first->mLeft.size(), pair.second->mLeft.size());
            EXPECT_EQ(std::memcmp(pair.first->mLeft.data(), pair.second->mLeft.data(), sizeof(float) * pair.first->mLeft.size()), 0);
            EXPECT_EQ(std::memcmp(pair.first->mRight.data(), pair.second->mRight.data(), sizeof(float) * pair.first->mRight.size()), 0);
            EXPECT_GT(MaxAbs(pair.first->mLeft, 0, pair.first->mLeft.size()), 0.05);
        }
    }
}

// A change of level, output gain or pan never steps at a block boundary: the
// output of a slow sine moves by little more than the sine's own slope from
// frame to frame, where a gain stepping at the block boundary would jump by
// the size of the step.
TEST(VcaGlide, ParameterChangesHaveNoBlockSteps)
{
    for (int index : {7, 8, 9})
    {
        VcaRig rig;
        rig.Bench().AddInput(kVcaInput_AUDIO, BenchSignal::Sine(100.0f, 1.0f, 44100.0f));
        rig.Bind();
        rig.Run(50);
        rig.Bench().SetParameter(index, index == 9 ? 9000 : 3000);
        rig.Run(30);
        for (const std::vector<float>* side : {&rig.mLeft, &rig.mRight})
        {
            double worst = 0.0;
            for (size_t n = 50 * 32; n < side->size(); ++n)
                worst = std::max(worst, std::fabs(static_cast<double>((*side)[n]) - (*side)[n - 1]));
            EXPECT_LT(worst, 0.02) << "parameter " << index;
        }
    }
}

// ---------------------------------------------------------------------------

TEST(VcaMix, AddsIntoTheVoiceBuffers)
{
    VcaRig added;
    VcaRig alone;
    for (VcaRig* rig : {&added, &alone})
    {
        rig->Bench().AddInput(kVcaInput_AUDIO, BenchSignal::Sine(440.0f, 0.5f, 44100.0f));
        rig->Bind();
    }
    added.Run(20, 0.125f);
    alone.Run(20, 0.0f);
    for (size_t n = 0; n < added.mLeft.size(); ++n)
    {
        ASSERT_NEAR(added.mLeft[n] - alone.mLeft[n], 0.125f, 1e-6f);
        ASSERT_NEAR(added.mRight[n] - alone.mRight[n], 0.125f, 1e-6f);
    }
    EXPECT_GT(MaxAbs(alone.mLeft, 0, alone.mLeft.size()), 0.05);
}

TEST(VcaMix, CasesThatAddNothing)
{
    enum Case
    {
        kAmountZero,
        kDisabled,
        kNoAudio,
        kNoBuffers
    };
    for (int which : {kAmountZero, kDisabled, kNoAudio, kNoBuffers})
    {
        VcaRig rig;
        if (which != kNoAudio)
            rig.Bench().AddInput(kVcaInput_AUDIO, BenchSignal::Sine(440.0f, 0.5f, 44100.0f),
                                 which == kAmountZero ? 0 : kFull);
        rig.Bench().AddInput(kVcaInput_ENV, BenchSignal::Constant(1.0f));
        if (which == kDisabled)
            rig.Bench().SetParameter(kVcaParam_ENABLE, 0);
        rig.Bind();
        if (which == kNoBuffers)
        {
            Vca_SetMixBuffers(rig.Instance(), nullptr, nullptr);
            rig.Bench().Process(5);
            continue;
        }
        rig.Run(10, 0.25f);
        for (size_t n = 0; n < rig.mLeft.size(); ++n)
        {
            ASSERT_EQ(rig.mLeft[n], 0.25f) << which;
            ASSERT_EQ(rig.mRight[n], 0.25f) << which;
        }
    }
}

// A gate-off leaves the amplifier alone; a fast release fades one block to
// silence, then the mode byte is reset and the amplifier comes back from
// silence without another fade.
TEST(VcaFade, OnlyInTheFastReleaseBlock)
{
    VcaRig rig;
    rig.Bench().AddInput(kVcaInput_AUDIO, BenchSignal::Sine(2000.0f, 1.0f, 44100.0f));
    rig.Bind();
    Vca_SetGateMode(rig.Instance(), kVcaMode_GATE_ON);
    EXPECT_EQ(Vca_GetMode(rig.Instance()), kVcaMode_GATE_ON);
    rig.Run(100);
    const double steady = Rms(rig.mLeft, rig.mLeft.size() - 32 * 8, 32 * 8);

    Vca_SetGateMode(rig.Instance(), 2); // the voice's gate-off
    EXPECT_EQ(Vca_GetMode(rig.Instance()), kVcaMode_GATE_ON);
    rig.Run(8);
    EXPECT_NEAR(Rms(rig.mLeft, rig.mLeft.size() - 32 * 8, 32 * 8), steady, 0.01 * steady);

    Vca_BeginFastRelease(rig.Instance());
    rig.Run(1);
    const size_t faded = rig.mLeft.size() - 32;
    EXPECT_GT(MaxAbs(rig.mLeft, faded, 4), 0.5 * steady);
    // (cos(31 pi / 32) + 1) / 2 of the signal is left on the last frame.
    EXPECT_LT(MaxAbs(rig.mLeft, faded + 31, 1), 0.003 * steady * std::sqrt(2.0));
    EXPECT_EQ(Vca_GetMode(rig.Instance()), kVcaMode_NONE);

    // The next blocks are not faded: they rise again from silence.
    rig.Run(30);
    const size_t next = faded + 32;
    EXPECT_LT(MaxAbs(rig.mLeft, next, 4), 0.05);
    EXPECT_GT(MaxAbs(rig.mLeft, next + 28, 4), MaxAbs(rig.mLeft, next, 4));
    EXPECT_NEAR(Rms(rig.mLeft, rig.mLeft.size() - 32 * 8, 32 * 8), steady, 0.01 * steady);
}

// A release shaped by an Envelope reaches the mix without a component at
// fs/32 (nor at its harmonics) around the carrier; the same release held
// block by block would have one.
TEST(VcaRelease, NoBlockRateComponentThroughAnEnvelope)
{
    for (float rate : {44100.0f, 96000.0f})
    {
        ModuleBenchOptions options;
        options.mSampleRate = rate;
        ModuleBench envelope(kModuleTypeId_ENVELOPE, options);
        RegisterSoundModules();
        void* const record = envelope.GetRecord();
        SetRecordInt(record, kEnvelopeField_MODE, 0);
        SetRecordFloat(record, kEnvelopeField_ATTACK_TIME, 2.0f);
        SetRecordFloat(record, kEnvelopeField_DECAY_TIME, 2.0f);
        SetRecordFloat(record, kEnvelopeField_SUSTAIN_LEVEL, 1.0f);
        SetRecordFloat(record, kEnvelopeField_RELEASE_TIME, 400.0f);
        SetRecordFloat(record, kEnvelopeField_RELEASE_SLOPE, 3.0f);
        const int offBlock = 20;
        const int blocks = offBlock + static_cast<int>(0.3f * rate / 32.0f);
        envelope.AddInput(kEnvelopeInput_TRIG, BenchSignal::Gate(0, offBlock));
        ASSERT_EQ(envelope.Bind(), 0);
        envelope.Process(blocks);
        const std::vector<float> groups = envelope.GetCaptureByGroup(kEnvelopeOutput_OUTPUT);

        const double carrier = BenchSineFrequency(rate / 9.0, rate);
        double sidebands[2] = {};
        for (int held = 0; held < 2; ++held)
        {
            std::vector<float> env(static_cast<size_t>(blocks) * 32);
            for (size_t n = 0; n < env.size(); ++n)
            {
                const size_t block = n / 32;
                env[n] = groups[held != 0 ? block * 4 + 3 : block * 4 + (n % 32) / 8];
            }
            VcaRig rig(rate);
            rig.Bench().AddInput(kVcaInput_AUDIO, BenchSignal::Sine(static_cast<float>(carrier), 1.0f, rate));
            rig.Bench().AddInput(kVcaInput_ENV, BenchSignal::Audio(env));
            rig.Bind();
            rig.Run(blocks);
            const size_t from = static_cast<size_t>(offBlock) * 32 + 256;
            const size_t count = 8192;
            ASSERT_LE(from + count, rig.mLeft.size());
            const double reference = Magnitude(rig.mLeft, from, count, carrier, rate);
            double worst = 0.0;
            for (int k = 1; k <= 3; ++k)
                for (int sign : {-1, 1})
                    worst = std::max(worst, Magnitude(rig.mLeft, from, count, carrier + sign * k * rate / 32.0, rate));
            sidebands[held] = 20.0 * std::log10(worst / reference);
        }
        EXPECT_LT(sidebands[0], -100.0) << "rate " << rate;
        EXPECT_GT(sidebands[1], sidebands[0] + 30.0) << "rate " << rate;
    }
}

// ---------------------------------------------------------------------------

TEST(VcaSetter, FieldsDisplaysAndPairs)
{
    struct Case
    {
        int32_t index;
        int32_t raw;
        int32_t field;
        float value;
        float display;
        ParameterUnitCode unit;
    };
    const Case cases[] = {
        {7, kHalf, kVcaField_PAN, 0.0f, 0.5f, 16},
        {7, 0, kVcaField_PAN, -0.5f, 0.0f, 16},
        {8, kFull, kVcaField_LEVEL, 1.0f, 1.0f, 4},
        {9, kHalf, kVcaField_OUT_GAIN, 1.0f, 0.0f, 0},
        {9, kFull, kVcaField_OUT_GAIN, 251.18864f, 48.0f, 0},
        {9, 0, kVcaField_OUT_GAIN, 0.0039810717f, -48.0f, 0},
        // Out of range values are clamped to the parameter's range.
        {9, 30000, kVcaField_OUT_GAIN, 251.18864f, 48.0f, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> record(static_cast<size_t>(GetModuleRecordSize(kModuleTypeId_VCA)), 0);
        float display = -1.0f;
        ParameterUnitCode unit = -1;
        int32_t ids[kMaxModuleFieldUpdates] = {};
        int32_t values[kMaxModuleFieldUpdates] = {};
        Vca_SetParameter(c.raw, c.index, &display, &unit, ids, values, record.data(), nullptr);
        EXPECT_NEAR(GetRecordFloat(record.data(), c.field), c.value, 1e-5f * (1.0f + std::fabs(c.value))) << c.index;
        EXPECT_NEAR(display, c.display, 1e-4f) << c.index;
        EXPECT_EQ(unit, c.unit) << c.index;
        EXPECT_EQ(ids[0], c.field);
        EXPECT_EQ(values[0], FloatBits(GetRecordFloat(record.data(), c.field)));
    }

    // The enable switch reports the word it stores, so applying the pair
    // elsewhere stays inside the record.
    std::vector<uint8_t> record(static_cast<size_t>(GetModuleRecordSize(kModuleTypeId_VCA)), 0);
    float display = 0.0f;
    ParameterUnitCode unit = 0;
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};
    RunModuleParameterSetter(kModuleTypeId_VCA, 1, kVcaParam_ENABLE, &display, &unit, ids, values, record.data(),
                             nullptr);
    EXPECT_EQ(GetRecordInt(record.data(), kVcaField_ENABLED), 1);
    EXPECT_EQ(ids[0], kVcaField_ENABLED);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(unit, 9);
}

TEST(VcaLoader, DefaultRecord)
{
    for (float rate : {44100.0f, 96000.0f})
    {
        VcaRig rig(rate);
        const void* record = rig.Bench().GetRecord();
        EXPECT_NEAR(GetRecordFloat(record, kVcaField_OUT_GAIN), 1.0f, 1e-6f);
        EXPECT_FLOAT_EQ(GetRecordFloat(record, kVcaField_LEVEL), 1.0f);
        EXPECT_FLOAT_EQ(GetRecordFloat(record, kVcaField_PAN), 0.0f);
        EXPECT_EQ(GetRecordInt(record, kVcaField_ENABLED), 1);
        const float decay = std::pow(10.0f, -29.7f / rate);
        EXPECT_FLOAT_EQ(GetRecordFloat(record, kVcaField_DECAY_COEFFICIENT), decay);
        EXPECT_FLOAT_EQ(GetRecordFloat(record, kVcaField_DECAY_COMPLEMENT), 1.0f - decay);
        const float b = 1.0f - rate * 2.0f * 0.00125f;
        EXPECT_FLOAT_EQ(GetRecordFloat(record, kVcaField_FILTER_B), b);
        EXPECT_FLOAT_EQ(GetRecordFloat(record, kVcaField_FILTER_NORM), 1.0f / (2.0f - b));
    }
}

} // namespace
