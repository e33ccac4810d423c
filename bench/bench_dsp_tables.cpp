// Curve and semitone lookups.

#include "engine/modules/dsp/curve_table.h"

#include <benchmark/benchmark.h>

using namespace CORVANE_ZELKO_NUVO;

static void BM_MapCurveTable(benchmark::State& state)
{
    const float table[11] = {0.02f, 1.0f, 6.0f, 60.0f, 180.0f, 600.0f, 1200.0f, 2400.0f, 4000.0f, 5400.0f, 6000.0f};
    float x = 0.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(MapCurveTable(x, table, 11));
        x = x < 1.0f ? x + 0.0007f : 0.0f;
    }
}
BENCHMARK(BM_MapCurveTable);

static void BM_SampleSemitonesToRatio(benchmark::State& state)
{
    float s = -48.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(SampleSemitonesToRatio(s));
        s = s < 48.0f ? s + 0.013f : -48.0f;
    }
}
BENCHMARK(BM_SampleSemitonesToRatio);
