// 2x interpolation and decimation of one 32-frame block.

#include "engine/modules/dsp/oversampling.h"

#include <benchmark/benchmark.h>

using namespace CORVANE_ZELKO_NUVO;

static void BM_Interpolate2x(benchmark::State& state)
{
    OversampleState s;
    float in[32];
    float out[64];
    for (int i = 0; i < 32; ++i)
        in[i] = (i % 5) * 0.2f - 0.4f;
    for (auto _ : state)
    {
        Interpolate2x(in, out, &s, 1.0f);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Interpolate2x);

static void BM_Decimate2x(benchmark::State& state)
{
    OversampleState s;
    float in[64];
    float out[32];
    for (int i = 0; i < 64; ++i)
        in[i] = (i % 5) * 0.2f - 0.4f;
    for (auto _ : state)
    {
        Decimate2x(in, out, &s, 1.0f);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Decimate2x);

static void BM_Interpolate2xStereo(benchmark::State& state)
{
    OversampleStereoState s;
    float l[32], r[32], outL[64], outR[64];
    for (int i = 0; i < 32; ++i)
        l[i] = r[i] = (i % 5) * 0.2f - 0.4f;
    for (auto _ : state)
    {
        Interpolate2xStereo(l, r, outL, outR, &s, 1.0f);
        benchmark::DoNotOptimize(outL);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Interpolate2xStereo);
