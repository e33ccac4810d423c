// Ramp steps and the ramped five-input mixer, per 32-frame block.

#include "engine/modules/dsp/ramp.h"
#include "engine/modules/dsp/ramped_mix.h"

#include <benchmark/benchmark.h>

using namespace CORVANE_ZELKO_NUVO;

static void BM_RampNext(benchmark::State& state)
{
    Ramp ramp;
    Ramp_Start(&ramp, 0.0f, 1.0f, 1e6f, 5.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(Ramp_Next(&ramp));
}
BENCHMARK(BM_RampNext);

static void BM_MixFiveInputsRamped(benchmark::State& state)
{
    float inputs[5][32];
    const float* pointers[5];
    for (int j = 0; j < 5; ++j)
    {
        for (int i = 0; i < 32; ++i)
            inputs[j][i] = 0.01f * static_cast<float>(i + j);
        pointers[j] = inputs[j];
    }
    float oldGains[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    float newGains[5] = {0.5f, 0.4f, 0.3f, 0.2f, 0.1f};
    float out[32];
    for (auto _ : state)
    {
        MixFiveInputsRamped(out, pointers, oldGains, newGains);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MixFiveInputsRamped);
