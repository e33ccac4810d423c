// The delay-line effects carried by Effect slots: echo times and decays,
// ping-pong, tempo sync, reverb decay at every size and damping, long runs at
// the maximum settings, separate memory for effects of one group, dry
// passing without memory, setters and loaders, and a bind/process/reset
// cycle free of allocations and locks.

#include "delay_effect_rig.h"
#include "platform/system/reserved_memory.h"
#include "support/realtime_counters.h"
#include "support/resident_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sys/mman.h>

namespace CORVANE_ZELKO_NUVO
{
namespace
{

constexpr float kRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};
// At 32 frames a block this is 96064 frames. Delay tests run through them first, since an impulse
// sent during the silence would not give the echoes they measure.
constexpr int kDelaySilentBlocks = 3002; // the delay's start-up silence
constexpr int kFull = kRawParameterMax;

// One rig for the tests that need delay memory: building its stores takes
// far longer than running an effect.
EffectRig& Rig(float inSampleRate = 44100.0f)
{
    // Built once and kept for the whole program. Each call removes the slots of the call before,
    // so slot pointers must not be kept across calls. The tempo is put back because the tempo sync
    // test changes it on this shared rig.
    static EffectRig* rig = new EffectRig();
    rig->RemoveAll();
    rig->SetRate(inSampleRate);
    rig->Globals()->mTempo = kKernelDefaultTempo;
    return *rig;
}

int RawOf(float inX)
{
    return static_cast<int>(std::lround(inX * kRawParameterMax));
}

// A negative inOnChannel puts the impulse on both channels; the default reaches the left one only,
// which lets the ping-pong test tell the sides apart.
float Impulse(int64_t inFrame, int inChannel, int64_t inAt, int inOnChannel = 0)
{
    return inFrame == inAt && (inOnChannel < 0 || inChannel == inOnChannel) ? 1.0f : 0.0f;
}

// Sums of |x| in windows centred on the largest values, in time order.
std::vector<std::pair<size_t, double>> Echoes(const std::vector<float>& inValues, size_t inFrom, float inFloor)
{
    std::vector<std::pair<size_t, double>> echoes;
    size_t n = inFrom;
    while (n < inValues.size())
    {
        if (std::fabs(inValues[n]) <= inFloor)
        {
            ++n;
            continue;
        }
        size_t peak = n;
        double sum = 0.0;
        // The window opens at the first sample above the floor and covers 8 frames: a hit at 6400
        // scans 6400 to 6407 and the search goes on at 6408. A response longer than that is split
        // into several entries, so callers need short, undamped echoes. Near the end of the data
        // the window is cut short.
        const size_t end = std::min(inValues.size(), n + 8);
        for (size_t k = n; k < end; ++k)
        {
            // Summing keeps the strength of an echo that falls between two frames and is spread
            // over its neighbours, where the peak alone would read low.
            sum += std::fabs(inValues[k]);
            if (std::fabs(inValues[k]) > std::fabs(inValues[peak]))
                peak = k;
        }
        echoes.push_back({peak, sum});
        n = end;
    }
    return echoes;
}

TEST(DelayEffect, EchoTimeAndFeedbackDecayAtEveryRate)
{
    for (float fs : kRates)
    {
        SCOPED_TRACE(fs);
        EffectRig& rig = Rig(fs);
        // Time 6400 frames (curve point 4, doubled), feedback 0.5, no damping.
        EffectRig::Slot* slot = rig.Add(kModuleTypeId_DELAY, {{9, RawOf(0.5f)}, {10, RawOf(0.5f)}, {11, RawOf(0.5f)},
                                                              {12, RawOf(0.5f)}, {16, 0}});
        ASSERT_NE(slot, nullptr);
        ASSERT_TRUE(DelayEffect_HasMemory(slot->CarriedInstance()));
        rig.Run(slot, kDelaySilentBlocks, [](int64_t, int) { return 0.0f; }, nullptr, nullptr);
        // Taken after the silence, so the impulse falls on index 0 of the vector filled next and
        // echo positions read directly as delays in frames.
        const int64_t at = rig.Frame();
        std::vector<float> left;
        // 700 blocks are 22400 frames, room for the echoes near 6402, 12802 and 19202 that the
        // checks need.
        rig.Run(slot, 700, [at](int64_t f, int c) { return Impulse(f, c, at, 0); }, &left, nullptr);
        const auto echoes = Echoes(left, 0, 1e-4f);
        ASSERT_GE(echoes.size(), 3u);
        EXPECT_NEAR(static_cast<double>(echoes[0].first), 6402.0, 3.0);
        EXPECT_NEAR(static_cast<double>(echoes[1].first - echoes[0].first), 6400.0, 3.0);
        // The loop multiplies by 0.96 on top of the feedback setting, so each echo is 0.48 of the
        // one before.
        EXPECT_NEAR(echoes[1].second / echoes[0].second, 0.96 * 0.5, 0.02);
        EXPECT_NEAR(echoes[2].second / echoes[1].second, 0.96 * 0.5, 0.02);
    }
}

TEST(DelayEffect, TempoSyncGivesHalfASecondAtOneRepeatPerBeat)
{
    EffectRig& rig = Rig(48000.0f);
    rig.Globals()->mTempo = 120.0f;
    // Division 1 (x in [10/16, 11/16)), sync on.
    EffectRig::Slot* slot = rig.Add(kModuleTypeId_DELAY, {{19, 1}, {9, RawOf(0.65f)}, {11, RawOf(0.5f)}, {16, 0}});
    rig.Run(slot, kDelaySilentBlocks, [](int64_t, int) { return 0.0f; }, nullptr, nullptr);
    const int64_t at = rig.Frame();
    std::vector<float> left;
    rig.Run(slot, 2000, [at](int64_t f, int c) { return Impulse(f, c, at, 0); }, &left, nullptr);
    const auto echoes = Echoes(left, 0, 1e-4f);
    ASSERT_GE(echoes.size(), 2u);
    // At 120 beats a minute a beat is 0.5 s, or 24000 frames at 48 kHz. Measuring from echo to
    // echo leaves out any fixed offset of the first one.
    EXPECT_NEAR(static_cast<double>(echoes[1].first - echoes[0].first), 24000.0, 3.0);
}

TEST(DelayEffect, PingPongAlternatesAndItsLoopDecaysAtFullFeedback)
{
    for (int damping : {0, kFull})
    {
        SCOPED_TRACE(damping);
        EffectRig& rig = Rig();
        // 400 frames, feedback 1, ping-pong on.
        EffectRig::Slot* slot =
            rig.Add(kModuleTypeId_DELAY, {{9, 0}, {10, 0}, {11, kFull}, {12, kFull}, {16, damping}, {20, 1}});
        rig.Run(slot, kDelaySilentBlocks, [](int64_t, int) { return 0.0f; }, nullptr, nullptr);
        const int64_t at = rig.Frame();
        std::vector<float> left, right;
        rig.Run(slot, 800, [at](int64_t f, int c) { return Impulse(f, c, at, 0); }, &left, &right);
        // Repeat k lies around frame 402 (k + 1); sides alternate.
        std::vector<double> energies;
        for (int k = 0; k < 40; ++k)
        {
            // Windows of 400 frames around repeats 402 apart do not overlap: repeat 0 covers 202
            // to 601, repeat 1 starts at 604. The last one ends at 16280, inside the 25600 frames
            // rendered.
            const size_t from = static_cast<size_t>(402 * (k + 1) - 200);
            const size_t to = from + 400;
            const double l = Energy(left, from, to);
            const double r = Energy(right, from, to);
            if (damping == 0 && k < 10)
            {
                EXPECT_TRUE((k % 2 == 0) ? r > 100.0 * l : l > 100.0 * r) << k;
            }
            energies.push_back(l + r);
        }
        // Compares with the repeat two earlier, which lies on the same side, so a difference
        // between the two sides cannot hide or fake a decay. Even at full feedback each round trip
        // must lose energy.
        for (int k = 2; k < 40; ++k)
            EXPECT_LT(energies[k], energies[k - 2]) << k;
    }
}

// Every effect at its largest settings, fed noise for 60 s (20 s at
// 192 kHz), stays finite and bounded.
struct HeavySetting
{
    int32_t type;
    // Pairs of parameter index and raw value, handed to the rig as they stand when the slot is
    // added.
    std::vector<std::pair<int, int>> words;
};

std::vector<HeavySetting> HeavySettings()
{
    return {
        {kModuleTypeId_DELAY, {{9, kFull}, {10, kFull}, {11, kFull}, {12, kFull}, {16, kFull}}},
        {kModuleTypeId_DELAY, {{9, 0}, {10, 0}, {11, kFull}, {12, kFull}, {16, kFull}, {20, 1}}},
        {kModuleTypeId_DELAY, {{9, 0}, {10, 0}, {11, kFull}, {12, kFull}, {16, 0}, {20, 1}}},
        {kModuleTypeId_CHORUS, {{10, kFull}, {12, kFull}, {13, kFull}, {14, kFull}}},
        {kModuleTypeId_CHORUS, {{10, kFull}, {11, 1}, {12, kFull}, {13, 0}, {14, kFull}}},
        {kModuleTypeId_REVERB, {{9, kFull}, {11, kFull}}},
        {kModuleTypeId_REVERB2, {{5, kFull}, {6, 0}, {7, kFull}, {8, kFull}, {9, kFull}, {10, kFull}, {11, kFull}}},
        {kModuleTypeId_PLATE_REVERB, {{7, kFull}, {8, kFull}, {9, 0}, {13, kFull}, {14, kFull}}},
        {kModuleTypeId_HALDEN_MODULAR_CHORUS, {{3, 2}, {4, kFull}, {5, kFull}, {7, kFull}, {8, kFull}, {9, kFull}}},
    };
}

TEST(DelayEffects, SixtySecondsAtTheLargestSettingsStayBounded)
{
    for (float fs : {44100.0f, 192000.0f})
    {
        for (const HeavySetting& setting : HeavySettings())
        {
            SCOPED_TRACE(testing::Message() << fs << " type " << setting.type);
            EffectRig& rig = Rig(fs);
            EffectRig::Slot* slot = rig.Add(setting.type, setting.words);
            ASSERT_NE(slot, nullptr);
            ASSERT_TRUE(DelayEffect_HasMemory(slot->CarriedInstance())) << "a dry slot proves nothing here";
            uint32_t seed = 12345u;
            float peak = 0.0f;
            float wetness = 0.0f; // how far the output strays from the input
            bool finite = true;
            // The shorter time at 192 kHz keeps the work in bounds: 20 s there are 120000 blocks,
            // against 82687 for 60 s at 44.1 kHz.
            const float seconds = fs > 100000.0f ? 20.0f : 60.0f;
            const int blocks = static_cast<int>(seconds * fs / kKernelBlockFrames);
            float left[kKernelBlockFrames], right[kKernelBlockFrames];
            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < kKernelBlockFrames; ++i)
                {
                    // The product wraps in 32 bits, which unsigned arithmetic allows, and gives
                    // the same noise on each run. Scaled, it stays within about 0.49. The right
                    // channel is the negative of the left, so the pair has no mono part.
                    seed = seed * 196314165u + 907633515u;
                    left[i] = static_cast<float>(static_cast<int32_t>(seed)) * 2.3e-10f;
                    right[i] = -left[i];
                }
                rig.Process(slot, left, right);
                // Outputs are read only after Transfer, which follows the Process call of the
                // block.
                rig.Transfer();
                for (int i = 0; i < kKernelBlockFrames; ++i)
                {
                    // Tracked apart from the peak because std::max keeps the old value when
                    // compared with a NaN, so the peak alone would miss one.
                    finite = finite && std::isfinite(slot->Left()[i]) && std::isfinite(slot->Right()[i]);
                    peak = std::max({peak, std::fabs(slot->Left()[i]), std::fabs(slot->Right()[i])});
                    wetness = std::max(wetness, std::fabs(slot->Left()[i] - left[i]));
                }
            }
            EXPECT_TRUE(finite);
            EXPECT_LT(peak, 30.0f);
            EXPECT_GT(wetness, 0.01f) << "the effect never changed its input";
        }
    }
}

// An impulse into each reverb: the energy of the tail falls, at both ends of
// size and damping and at every rate.
TEST(Reverbs, TailsDecayAtEverySizeDampingAndRate)
{
    // The reverbs number their controls differently, so each case names the parameter index of its
    // own size and damping.
    struct Case
    {
        int32_t type;
        int sizeWord;
        int dampingWord;
    };
    const Case cases[] = {{kModuleTypeId_REVERB, 9, 11},
                          {kModuleTypeId_REVERB2, 8, 6},
                          {kModuleTypeId_PLATE_REVERB, 7, 9}};
    for (float fs : kRates)
        for (const Case& c : cases)
            for (int size : {0, kFull})
                for (int damping : {0, kFull})
                {
                    SCOPED_TRACE(testing::Message() << fs << " type " << c.type << " size " << size << " damping "
                                                    << damping);
                    EffectRig& rig = Rig(fs);
                    EffectRig::Slot* slot = rig.Add(c.type, {{c.sizeWord, size}, {c.dampingWord, damping}});
                    ASSERT_NE(slot, nullptr);
                    ASSERT_TRUE(DelayEffect_HasMemory(slot->CarriedInstance()));
                    // Past the start-up (the reverb's 512 silent blocks, the others' clearing).
                    rig.Run(slot, 600, [](int64_t, int) { return 0.0f; }, nullptr, nullptr);
                    EXPECT_FALSE(DelayEffect_IsClearing(slot->CarriedInstance()));
                    const int64_t at = rig.Frame();
                    std::vector<float> left, right;
                    const int blocks = static_cast<int>(4.0f * fs / kKernelBlockFrames);
                    // Channel -1 sends the impulse to both sides. The vectors start empty here
                    // because Run appends to them, which keeps index 0 on the impulse.
                    rig.Run(slot, blocks, [at](int64_t f, int ch) { return Impulse(f, ch, at, -1); }, &left, &right);
                    const auto second = [&](float inSeconds) { return static_cast<size_t>(inSeconds * fs); };
                    const double early = Energy(left, 0, second(1.0f)) + Energy(right, 0, second(1.0f));
                    const double late = Energy(left, second(3.0f), second(4.0f)) + Energy(right, second(3.0f), second(4.0f));
                    EXPECT_GT(early, 0.0);
                    // Compares the fourth second with the first. Half is a loose limit that still
                    // catches a tail which holds its level or grows, even at full size without
                    // damping.
                    EXPECT_LT(late, 0.5 * early);
                    // A dry copy has the impulse and nothing after it.
                    const double tail = Energy(left, 64, second(1.0f)) + Energy(right, 64, second(1.0f));
                    EXPECT_GT(tail, 1e-6) << "no tail: the reverb is not there";
                    EXPECT_TRUE(AllFiniteWithin(left, 10.0f));
                }
}

TEST(Chorus, WithoutDepthOrFeedbackItDelaysByItsBaseDelay)
{
    EffectRig& rig = Rig();
    // Depth 0, feedback 0, delay curve start (300 x 0.5 + 80 = 230 frames),
    // shaping 0.5 (output gain 1.5).
    EffectRig::Slot* slot = rig.Add(kModuleTypeId_CHORUS, {{10, 0}, {13, 0}, {14, 0}, {7, 8128}});
    auto sine = [](int64_t f, int) { return 0.5f * std::sin(0.01f * static_cast<float>(f)); };
    std::vector<float> left;
    rig.Run(slot, 4000, sine, &left, nullptr);
    double worst = 0.0;
    // Only the last 2000 of 128000 frames are compared, long after start-up. Index n stands for
    // frame n because the run starts at the rig's frame 0; silence run beforehand would shift the
    // reference sine.
    for (size_t n = left.size() - 2000; n < left.size(); ++n)
        worst = std::max(worst, std::fabs(left[n] - 1.5 * sine(static_cast<int64_t>(n) - 230, 0)));
    EXPECT_LT(worst, 2e-3);
}

TEST(ModularChorus, KeepsTheSignOfItsInputAndUsesItsTable)
{
    const float* table = HaldenModularChorus_GetModTable();
    EXPECT_FLOAT_EQ(table[0], 0.25f);
    EXPECT_NEAR(table[8191], 4.0f, 1e-5f);
    EffectRig& rig = Rig();
    // One voice, depth 0, no base delay, amount 25 ms, level 1.
    EffectRig::Slot* slot = rig.Add(kModuleTypeId_HALDEN_MODULAR_CHORUS,
                                    {{3, 0}, {5, 0}, {6, 0}, {7, 0}, {8, kFull}, {9, kFull}});
    auto sine = [](int64_t f, int) { return std::sin(2.0f * 3.14159265f * 100.0f * static_cast<float>(f) / 44100.0f); };
    std::vector<float> left;
    rig.Run(slot, 3000, sine, &left, nullptr);
    // About 1102 frames, or two and a half periods of the 100 Hz tone. The output therefore
    // opposes the undelayed input even when the effect keeps the sign, and the reference has to be
    // delayed by the same amount.
    const double delay = 0.025 * 44100.0 * table[4095]; // about amount x 1
    double dot = 0.0, norm = 0.0, ref = 0.0;
    for (size_t n = left.size() - 4410; n < left.size(); ++n)
    {
        const double expected = sine(static_cast<int64_t>(std::lround(static_cast<double>(n) - delay)), 0);
        dot += left[n] * expected;
        norm += left[n] * left[n];
        ref += expected * expected;
    }
    // A normalised correlation ignores the output level: 1 is in phase, -1 inverted. The limit
    // 0.95 allows a phase error of about 18 degrees, or 22 frames of the 441-frame period, over
    // the ten periods summed.
    EXPECT_GT(dot / std::sqrt(norm * ref), 0.95); // in phase, not inverted
}

// Two effects of one delay group never share a line: a silent one stays
// silent while its neighbour echoes.
TEST(DelayEffects, EffectsOfOneGroupKeepTheirOwnMemory)
{
    struct Case
    {
        int32_t type;
        int owner;
    };
    for (const Case& c : {Case{kModuleTypeId_DELAY, 1}, Case{kModuleTypeId_CHORUS, 1}, Case{kModuleTypeId_DELAY, 0}})
    {
        SCOPED_TRACE(testing::Message() << c.type << " owner " << c.owner);
        EffectRig& rig = Rig();
        const std::vector<std::pair<int, int>> words =
            c.type == kModuleTypeId_DELAY ? std::vector<std::pair<int, int>>{{9, 0}, {10, 0}, {11, 12000}, {12, 12000}}
                                          : std::vector<std::pair<int, int>>{{14, 12000}};
        EffectRig::Slot* loud = rig.Add(c.type, words, kFull, c.owner);
        std::vector<EffectRig::Slot*> quiet;
        // Owner 0 gets three silent neighbours instead of one, so four effects hold memory side by
        // side.
        for (int k = 0; k < (c.owner == 0 ? 3 : 1); ++k)
            quiet.push_back(rig.Add(c.type, words, kFull, c.owner));
        ASSERT_TRUE(DelayEffect_HasMemory(loud->CarriedInstance()));
        for (EffectRig::Slot* q : quiet)
            ASSERT_TRUE(DelayEffect_HasMemory(q->CarriedInstance()));
        float noise[kKernelBlockFrames];
        const float silence[kKernelBlockFrames] = {};
        uint32_t seed = 7u;
        double loudEnergy = 0.0, quietEnergy = 0.0;
        // The delay stays silent for 3002 blocks, so 3600 leave about 19000 frames in which the
        // loud one echoes and could leak.
        for (int b = 0; b < 3600; ++b)
        {
            for (float& v : noise)
            {
                seed = seed * 196314165u + 907633515u;
                v = static_cast<float>(static_cast<int32_t>(seed)) * 2e-10f;
            }
            rig.Process(loud, noise, noise);
            for (EffectRig::Slot* q : quiet)
                rig.Process(q, silence, silence);
            // One Transfer serves the block after all slots have been processed, and only then are
            // the outputs read.
            rig.Transfer();
            for (int i = 0; i < kKernelBlockFrames; ++i)
            {
                loudEnergy += loud->Left()[i] * loud->Left()[i];
                for (EffectRig::Slot* q : quiet)
                    quietEnergy += q->Left()[i] * q->Left()[i] + q->Right()[i] * q->Right()[i];
            }
        }
        EXPECT_GT(loudEnergy, 1.0);
        // Exact zero is intended: a silent effect with lines of its own has nothing to round, so
        // the smallest sample from a neighbour would show.
        EXPECT_EQ(quietEnergy, 0.0);
    }
}

// Without delay memory (none built, or the pool spent) every effect passes
// the dry signal, whole.
TEST(DelayEffects, WithoutMemoryTheSlotPassesDry)
{
    const int32_t types[] = {kModuleTypeId_CHORUS, kModuleTypeId_DELAY, kModuleTypeId_REVERB, kModuleTypeId_REVERB2,
                             kModuleTypeId_HALDEN_MODULAR_CHORUS};
    EffectRig none(44100.0f, false);
    EffectRig& spent = Rig();
    // Takes the whole pool in one piece, so an effect added afterwards finds no block left. Rig()
    // has removed earlier slots by now; a block still in use would make this fail.
    float* const everything = spent.Pool()->AllocateBlocks(kDelayPoolBlockCount);
    ASSERT_NE(everything, nullptr);
    for (bool built : {false, true})
        for (int32_t type : types)
        {
            SCOPED_TRACE(testing::Message() << type << (built ? " pool spent" : " no memory"));
            EffectRig& rig = built ? spent : none;
            // The chorus, delay and reverb take the slot table's memory.
            if (built && type != kModuleTypeId_REVERB2 && type != kModuleTypeId_HALDEN_MODULAR_CHORUS)
                continue;
            EffectRig::Slot* slot = rig.Add(type);
            ASSERT_NE(slot, nullptr);
            EXPECT_FALSE(DelayEffect_HasMemory(slot->CarriedInstance()));
            std::vector<float> left, right;
            auto input = [](int64_t f, int c) { return 0.25f * std::sin(0.05f * static_cast<float>(f + 7 * c)); };
            rig.Run(slot, 50, input, &left, &right);
            for (size_t n = 0; n < left.size(); ++n)
            {
                // Compared without tolerance, since a dry pass must copy the samples rather than
                // scale or filter them. The input is recomputed from the index, so each type's run
                // has to start at frame 0.
                ASSERT_EQ(left[n], input(static_cast<int64_t>(n), 0)) << n;
                ASSERT_EQ(right[n], input(static_cast<int64_t>(n), 1)) << n;
            }
            rig.RemoveAll();
        }
    // The shared rig outlives this test, and later tests that draw on the pool would find it empty
    // if the blocks were not returned.
    spent.Pool()->FreeBlocks(everything, kDelayPoolBlockCount);
}

// A slot's effect type changed while a sine plays: the old effect fades out
// and the new one in, so no sample jumps further than the music does.
TEST(EffectTypeChange, CrossFadesWithoutAStepOnASine)
{
    struct Case
    {
        int32_t from;
        int32_t to;
    };
    const Case cases[] = {{kModuleTypeId_DELAY, kModuleTypeId_REVERB2},
                          {kModuleTypeId_PLATE_REVERB, kModuleTypeId_CHORUS},
                          {kModuleTypeId_CHORUS, kModuleTypeId_DELAY},
                          {kModuleTypeId_DISTORTION, kModuleTypeId_PLATE_REVERB}};
    const auto sine = [](int64_t f, int) { return 0.3f * std::sin(2.0f * 3.14159265f * 441.0f * static_cast<float>(f) / 44100.0f); };
    // Steepest step of the sine: 0.3 x 2 pi x 441 / 44100 = 0.0188 per frame. It serves as a floor
    // for the limit when the old effect moves less than that.
    const float sineStep = 0.3f * 2.0f * 3.14159265f * 441.0f / 44100.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        EffectRig& rig = Rig();
        // A short delay (400 frames) so that the old effect is heard at the change.
        EffectRig::Slot* slot = rig.Add(c.from, c.from == kModuleTypeId_DELAY
                                                    ? std::vector<std::pair<int, int>>{{9, 0}, {10, 0}, {16, 0}}
                                                    : std::vector<std::pair<int, int>>{});
        ASSERT_NE(slot, nullptr);
        std::vector<float> left;
        // The extra 200 blocks follow the delay's start-up silence, so the old effect is sounding
        // when the type changes.
        rig.Run(slot, kDelaySilentBlocks + 200, sine, &left, nullptr);
        // The old effect's own steps, just before the change.
        float before = 0.0f;
        for (size_t n = left.size() - 2000; n < left.size(); ++n)
            before = std::max(before, std::fabs(left[n] - left[n - 1]));
        // Run appends to the same vector, so this is the index of the first frame after the
        // change, and steps across the join can be measured.
        const size_t change = left.size();
        rig.Load(slot, rig.MakeRecord(c.to));
        EXPECT_EQ(GetEffectSlotState(slot->instance)->mCarriedType, c.to);
        // Has to be asked before the next Run, which plays the fade to its end.
        EXPECT_TRUE(Effect_IsCrossfading(slot->instance));
        rig.Run(slot, 200, sine, &left, nullptr);
        float around = 0.0f;
        for (size_t n = change - 64; n < change + 2 * kEffectCrossfadeFrames; ++n)
            around = std::max(around, std::fabs(left[n] - left[n - 1]));
        // When the old effect moves no faster than the sine, the limit is 0.0188 x 1.25 + 0.002 =
        // 0.0256 per frame.
        EXPECT_LE(around, std::max(before, sineStep) * 1.25f + 2e-3f) << "a click at the change";
        EXPECT_FALSE(Effect_IsCrossfading(slot->instance)) << "the fade is over";
        EXPECT_TRUE(AllFiniteWithin(left, 10.0f));
    }
}

TEST(DelayEffects, BindProcessAndResetAllocateNothingAndTakeNoLock)
{
    EffectRig& rig = Rig();
    const int32_t types[] = {kModuleTypeId_CHORUS, kModuleTypeId_DELAY, kModuleTypeId_REVERB,
                             kModuleTypeId_REVERB2, kModuleTypeId_PLATE_REVERB, kModuleTypeId_HALDEN_MODULAR_CHORUS};
    std::vector<EffectRig::Slot*> slots;
    for (int32_t type : types)
    {
        slots.push_back(rig.Add(type));
        ASSERT_NE(slots.back(), nullptr);
        ASSERT_TRUE(DelayEffect_HasMemory(slots.back()->CarriedInstance())) << type;
    }
    float input[kKernelBlockFrames];
    for (int i = 0; i < kKernelBlockFrames; ++i)
        input[i] = 0.1f * static_cast<float>(i % 7);
    // Both records are built before counting starts, because making the vectors allocates. Adding
    // the slots above comes first for the same reason.
    const std::vector<uint8_t> delayRecord = rig.MakeRecord(kModuleTypeId_DELAY);
    const std::vector<uint8_t> chorusRecord = rig.MakeRecord(kModuleTypeId_CHORUS);
    long allocations = 0, locks = 0;
    {
        RealtimeCounting counting;
        for (int round = 0; round < 3; ++round)
        {
            for (EffectRig::Slot* slot : slots)
                BindModuleByType(slot->instance, kModuleTypeId_EFFECT, slot->record.data(), 0, rig.Globals());
            for (int b = 0; b < 40; ++b)
            {
                // A type change while playing fades through a holder made in advance.
                if (b == 10)
                    rig.Load(slots[0], round % 2 == 0 ? delayRecord : chorusRecord);
                for (EffectRig::Slot* slot : slots)
                    rig.Process(slot, input, input);
                rig.Transfer();
            }
        }
        // Copied while the counting object still exists and compared after its scope ends, so the
        // checks themselves stay out of the counts.
        allocations = gAllocations;
        locks = gLocks;
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
}

// A plate in a block fresh from its zeroed arena waits out its clear without
// writing a line; a plate bound again, or a block used before, is cleared.
// Either way it sounds the same, bit for bit.
TEST(PlateReverb, AnUntouchedBlockSkipsItsClearAndEveryOtherBindClears)
{
    // A rig of its own, because the shared one may have used the plate's block in an earlier test,
    // and the first run here needs one that has not been written.
    EffectRig rig(44100.0f, false);
    PrepareModuleInstances(rig.Pools(), kModuleTypeId_PLATE_REVERB, 1);
    const std::vector<std::pair<int, int>> words = {{7, kFull}, {9, 0}, {13, kFull}};
    const size_t payload = static_cast<size_t>(GetModuleInstancePayloadBytes(kPlateReverbInstancePool));

    // Silence, then noise from frame 2000; returns both outputs.
    const auto play = [&rig](EffectRig::Slot* ioSlot, bool inCheckUntouched) {
        ModuleInstance* const plate = ioSlot->CarriedInstance();
        // Zero means that no memory check is pending.
        size_t resident = 0;
        if (inCheckUntouched)
        {
            // Every page of the block that holds only zeros is given back to
            // the system (it still reads zero): a clear that wrote the lines
            // would make them resident again.
            const size_t page = ReservedRegion::GetPageBytes();
            // Rounds the start up and the end down to whole pages, as madvise needs an aligned
            // address and a page shared with neighbouring data must stay. With 4096-byte pages, a
            // block from 5000 to 25000 gives 8192 to 24576, four pages.
            const uintptr_t first = (reinterpret_cast<uintptr_t>(plate) + page - 1) / page * page;
            const uintptr_t end = (reinterpret_cast<uintptr_t>(plate) + payload) / page * page;
            for (uintptr_t at = first; at < end; at += page)
            {
                const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(at);
                // Pages with any content are kept, since dropping them would turn the instance's
                // own state into zeros.
                if (std::all_of(bytes, bytes + page, [](uint8_t inByte) { return inByte == 0; }))
                    EXPECT_EQ(madvise(reinterpret_cast<void*>(at), page, MADV_DONTNEED), 0);
            }
            resident = test::ResidentBytes(plate, payload);
            // If most of the block were resident already, a clear could write it without changing
            // the count, and the later comparison would prove nothing.
            EXPECT_LT(resident, payload / 2);
        }
        std::vector<float> out;
        float left[kKernelBlockFrames];
        float right[kKernelBlockFrames];
        int clearing = 0;
        for (int b = 0; b < 3000; ++b)
        {
            if (DelayEffect_IsClearing(plate))
                ++clearing;
            else if (inCheckUntouched && clearing > 0 && resident != 0)
            {
                // Runs once, on the first block after the clear and before that block is
                // processed. Setting the count to 0 then ends the checking, because the plate
                // writes its lines as it plays.
                EXPECT_EQ(test::ResidentBytes(plate, payload), resident) << "the clear wrote the lines";
                resident = 0;
            }
            for (int i = 0; i < kKernelBlockFrames; ++i)
            {
                // The noise depends on the frame number alone, so repeated plays get identical
                // input without a seed to reset. That is what allows the outputs to be compared
                // bit for bit.
                const uint32_t x = static_cast<uint32_t>(b * kKernelBlockFrames + i) * 2654435761u;
                left[i] = b * kKernelBlockFrames + i < 2000 ? 0.0f : static_cast<float>(static_cast<int32_t>(x)) * 2.0e-10f;
                right[i] = -0.5f * left[i];
            }
            rig.Process(ioSlot, left, right);
            // Appends 32 left samples and then 32 right ones for each block, so one comparison
            // covers both channels.
            out.insert(out.end(), ioSlot->Left(), ioSlot->Left() + kKernelBlockFrames);
            out.insert(out.end(), ioSlot->Right(), ioSlot->Right() + kKernelBlockFrames);
        }
        EXPECT_GT(clearing, 0) << "the plate waits for its clear";
        return out;
    };

    EffectRig::Slot* slot = rig.Add(kModuleTypeId_PLATE_REVERB, words);
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->CarriedInstance(), nullptr);
    // Must be the first play, because it writes the lines and the block does not count as
    // untouched afterwards.
    const std::vector<float> untouched = play(slot, true);
    EXPECT_GT(Energy(untouched, 0, untouched.size()), 0.0);

    // The same instance bound again finds the lines of its last run.
    BindModuleByType(slot->CarriedInstance(), kModuleTypeId_PLATE_REVERB, slot->Carried(), 0, rig.Globals());
    EXPECT_EQ(play(slot, false), untouched) << "bound again";

    // Given back and taken again through a new slot.
    rig.RemoveAll();
    slot = rig.Add(kModuleTypeId_PLATE_REVERB, words);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(play(slot, false), untouched) << "a block used before";
}

// ---- Setters and loaders ----

struct SetterRun
{
    float display = 0.0f;
    // Preset to a value no setter is expected to report, while the id and value arrays start at
    // zero, so entries a setter leaves alone read 0.
    ParameterUnitCode unit = -1;
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};
};

SetterRun RunSetter(int32_t inType, int inIndex, int inRaw, void* ioRecord)
{
    SetterRun run;
    // The setter takes the raw value before the index, the reverse of this helper's own order;
    // both are integers, so a swap would go unnoticed when building.
    RunModuleParameterSetter(inType, inRaw, inIndex, &run.display, &run.unit, run.ids, run.values, ioRecord, nullptr);
    return run;
}

TEST(DelayEffectSetters, FieldsDisplaysAndUnits)
{
    // One zeroed record serves three effect types in turn. Fields left by an earlier type remain
    // in it, so the checks read only what was set just before.
    std::vector<uint8_t> record(kCarriedEffectRecordWords * 4, 0);
    void* r = record.data();

    SetterRun run = RunSetter(kModuleTypeId_HALDEN_MODULAR_CHORUS, 9, 8128, r);
    EXPECT_EQ(run.display, -20.0f);
    EXPECT_EQ(RunSetter(kModuleTypeId_HALDEN_MODULAR_CHORUS, 9, kFull, r).display, 0.0f);

    run = RunSetter(kModuleTypeId_REVERB2, 8, kFull, r);
    EXPECT_EQ(run.ids[0], kReverb2Field_DECAY);
    // The stored decay and the display have separate scales: full raw stores 0.65 but shows 100.
    EXPECT_FLOAT_EQ(GetRecordFloat(r, kReverb2Field_DECAY), 0.65f);
    EXPECT_EQ(run.display, 100.0f);

    // Link copies time 1, feedback 1 and the index-13 value into their partners.
    RunSetter(kModuleTypeId_DELAY, 9, 4000, r);
    RunSetter(kModuleTypeId_DELAY, 11, 3000, r);
    // Link comes after time 1 and feedback 1 have been set, as it copies the values present at
    // that moment. Its own field must be reported first, followed by the partners it changed.
    run = RunSetter(kModuleTypeId_DELAY, 18, 1, r);
    EXPECT_EQ(run.ids[0], kDelayField_LINK);
    EXPECT_EQ(run.ids[1], kDelayField_TIME2);
    EXPECT_EQ(run.ids[2], kDelayField_FEEDBACK2);
    EXPECT_EQ(run.ids[3], kDelayField_INDEX14);
    EXPECT_EQ(GetRecordFloat(r, kDelayField_TIME2), GetRecordFloat(r, kDelayField_TIME1));

    // Sync division steps and chorus sync codes.
    EXPECT_EQ(Delay_SyncDivision(0.0f), 32.0f);
    // The control is cut into sixteenths: 0.65 x 16 = 10.4 falls into step 10, which is division
    // 1.
    EXPECT_EQ(Delay_SyncDivision(0.65f), 1.0f);
    EXPECT_EQ(Delay_SyncDivision(1.0f), 0.25f);
    EXPECT_EQ(Chorus_SyncCode(0.0f), -15);
    // Step 13 gives -2 and step 14 gives 1, so the codes jump over -1 and 0. Input 1.0, just past
    // the last step, still gives a code, and a NaN falls back to the lowest one.
    EXPECT_EQ(Chorus_SyncCode(13.5f / 16.0f), -2);
    EXPECT_EQ(Chorus_SyncCode(14.5f / 16.0f), 1);
    EXPECT_EQ(Chorus_SyncCode(1.0f), 2);
    EXPECT_EQ(Chorus_SyncCode(std::nanf("")), -15);
}

// A reloaded record gives what the live setter gave, field by field.
TEST(DelayEffectLoaders, ReloadedRecordsMatchTheSetter)
{
    const int32_t types[] = {kModuleTypeId_CHORUS, kModuleTypeId_DELAY, kModuleTypeId_REVERB,
                             kModuleTypeId_REVERB2, kModuleTypeId_PLATE_REVERB, kModuleTypeId_HALDEN_MODULAR_CHORUS};
    for (int32_t type : types)
    {
        SCOPED_TRACE(type);
        std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(type);
        ASSERT_FALSE(stored.empty());
        const int words = static_cast<int>(stored.size() / 2);
        // Distinct values in every parameter word.
        for (int w = 3; w < words; ++w)
            ModuleBench::PutStoredWord(&stored, w, (w * 977) % kFull);
        std::vector<uint8_t> loaded(kCarriedEffectRecordWords * 4, 0);
        ASSERT_TRUE(ModuleBench::RunRecordLoader(GetModuleRecordLoader(type), stored, loaded.data(), nullptr));
        std::vector<uint8_t> live(kCarriedEffectRecordWords * 4, 0);
        // The setter in the loader's order: switches first, link last.
        std::vector<int> order;
        for (int w = 3; w < words; ++w)
            order.push_back(w);
        // Sync (19) precedes the time words, which it makes act as divisions. Link (18) comes last
        // because it overwrites time 2, feedback 2 and index 14; setting those afterwards would
        // undo the copy.
        if (type == kModuleTypeId_DELAY)
            order = {19, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 18};
        if (type == kModuleTypeId_CHORUS)
            order = {15, 7, 9, 10, 11, 12, 13, 14};
        for (int w : order)
            RunSetter(type, w, (w * 977) % kFull, live.data());
        for (int field = kFirstModuleFieldId; field < kCarriedEffectRecordWords; ++field)
            EXPECT_EQ(GetRecordInt(loaded.data(), field), GetRecordInt(live.data(), field)) << field;
    }
    // The reverb's size keeps its 0.95 on reload.
    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_REVERB);
    ModuleBench::PutStoredWord(&stored, 9, kFull);
    std::vector<uint8_t> loaded(kCarriedEffectRecordWords * 4, 0);
    ModuleBench::RunRecordLoader(&Reverb_LoadRecord, stored, loaded.data(), nullptr);
    EXPECT_FLOAT_EQ(GetRecordFloat(loaded.data(), kReverbField_SIZE), 0.95f);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

namespace CORVANE_ZELKO_NUVO
{
namespace
{

// The slot's own bypass, switched while a tail plays: one block crosses from
// the mix to the dry input, then the slot passes the input exactly.
TEST(DelayEffects, ASlotBypassCrossesOverOneBlockToDry)
{
    EffectRig& rig = Rig();
    EffectRig::Slot* slot = rig.Add(kModuleTypeId_REVERB2, {{8, kFull}});
    auto input = [](int64_t f, int c) { return 0.3f * std::sin(0.02f * static_cast<float>(f + 5 * c)); };
    std::vector<float> left;
    rig.Run(slot, 200, input, &left, nullptr);
    // Writes the second byte of the four-byte slot word straight into the record, with no setter
    // or bind in between, so the slot has to notice the switch on its next block.
    slot->record[kEffectField_SLOT_WORD * 4 + 1] = 1;
    const size_t at = left.size();
    rig.Run(slot, 2, input, &left, nullptr);
    // The largest step of the running mix over its last 64 frames, taken as the normal movement of
    // the signal.
    float largest = 0.0f;
    for (size_t n = at - 64; n < at; ++n)
        largest = std::max(largest, std::fabs(left[n] - left[n - 1]));
    // A jump would step by the whole gap between the mix and the input; the
    // crossing spreads it over 32 frames.
    const float gap = std::fabs(left[at - 1] - input(static_cast<int64_t>(at - 1), 0)) + 0.6f;
    for (size_t n = at; n < at + 32; ++n)
        EXPECT_LE(std::fabs(left[n] - left[n - 1]), 2.0f * largest + gap / 16.0f) << n;
    // The crossing must be complete on the block's last frame, compared here with a few rounding
    // steps of tolerance. From the next block on the input is copied and must match exactly.
    EXPECT_FLOAT_EQ(left[at + 31], input(static_cast<int64_t>(at + 31), 0));
    for (size_t n = at + 32; n < at + 64; ++n)
        ASSERT_EQ(left[n], input(static_cast<int64_t>(n), 0)) << n;
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
