// One block of the 20-strip mixer: every strip to the main bus with meters,
// and half the strips routed to their own buses.

#include "engine/modules/strip_mixer.h"

#include "core/module_type_registry.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace CORVANE_ZELKO_NUVO;

static void BM_Mixer20MixBlock(benchmark::State& state)
{
    auto mixer = std::make_unique<Mixer20State>();
    Mixer20_ClearState(mixer.get());
    uint32_t record[kMixer20RuntimeRecordWords] = {};
    SetRecordInt(record, kMixer20Field_COMPUTE_PEAK, 1);
    static float inputs[kMixer20StripCount][2][32];
    StereoBlock strips[kMixer20StripCount];
    for (int k = 0; k < kMixer20StripCount; ++k)
    {
        SetRecordFloat(record, Mixer20LevelField(k), 0.5f + 0.01f * k);
        if (state.range(0) != 0 && k % 2 == 1)
            SetRecordInt(record, Mixer20OutputField(k), 1);
        for (int i = 0; i < 32; ++i)
            inputs[k][0][i] = inputs[k][1][i] = (i % 9) * 0.1f - 0.4f;
        strips[k] = StereoBlock{inputs[k][0], inputs[k][1]};
    }
    float left[32], right[32];
    int block = 0;
    for (auto _ : state)
    {
        // A level that keeps gliding, like a fader in motion.
        SetRecordFloat(record, Mixer20LevelField(0), (++block & 64) != 0 ? 1.0f : 0.2f);
        Mixer20_MixBlock(mixer.get(), record, strips, nullptr, 1.0f, left, right);
        benchmark::DoNotOptimize(left);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Mixer20MixBlock)->Arg(0)->Arg(1)->ArgName("buses");

// A groove's block: three of the twenty strips sound, the other instrument
// strips are silent at their landed levels, the returns and the unused
// strips rest at no level; with a quiet cache (as the kernel's mixers run)
// or without.
static void BM_Mixer20MixBlockMostlyResting(benchmark::State& state)
{
    Mixer20QuietCache quiet {};
    Mixer20QuietCache* const cache = state.range(0) != 0 ? &quiet : nullptr;
    auto mixer = std::make_unique<Mixer20State>();
    Mixer20_ClearState(mixer.get());
    uint32_t record[kMixer20RuntimeRecordWords] = {};
    SetRecordInt(record, kMixer20Field_COMPUTE_PEAK, 1);
    static float inputs[2][32];
    for (int i = 0; i < 32; ++i)
        inputs[0][i] = inputs[1][i] = (i % 9) * 0.1f - 0.4f;
    StereoBlock strips[kMixer20StripCount];
    bool silent[kMixer20StripCount];
    for (int k = 0; k < kMixer20StripCount; ++k)
    {
        if (k < 16)
            SetRecordFloat(record, Mixer20LevelField(k), 0.8f);
        strips[k] = StereoBlock{inputs[0], inputs[1]};
        silent[k] = !(k == 0 || k == 2 || k == 5);
    }
    float left[32], right[32];
    for (int b = 0; b < 600; ++b) // the glides land
        Mixer20_MixBlock(mixer.get(), record, strips, nullptr, 1.0f, left, right, silent, cache);
    for (auto _ : state)
    {
        Mixer20_MixBlock(mixer.get(), record, strips, nullptr, 1.0f, left, right, silent, cache);
        benchmark::DoNotOptimize(left);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Mixer20MixBlockMostlyResting)->Arg(0)->Arg(1)->ArgName("cache");
