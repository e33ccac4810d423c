// The ring-modulation core on one 32-frame block (64 frames at 2x).

#include "engine/modules/dsp/ring_mod_core.h"

#include "core/kernel_globals.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace CORVANE_ZELKO_NUVO;

static void BM_RingModSine(benchmark::State& state)
{
    auto globals = std::make_unique<KernelGlobals>();
    RingModCoreParams params;
    params.depth = 0.8f;
    params.carrierHz = 600.0f;
    RingModCore core;
    RingModCore_Init(&core, &params, globals.get());
    float in[32], out[32];
    for (int i = 0; i < 32; ++i)
        in[i] = (i % 5) * 0.2f - 0.4f;
    for (auto _ : state)
    {
        RingModCore_ProcessSine(&core, in, out, 0);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RingModSine);

static void BM_RingModInput(benchmark::State& state)
{
    auto globals = std::make_unique<KernelGlobals>();
    RingModCoreParams params;
    params.depth = 0.8f;
    RingModCore core;
    RingModCore_Init(&core, &params, globals.get());
    float in[32], carrier[32], out[32];
    for (int i = 0; i < 32; ++i)
    {
        in[i] = (i % 5) * 0.2f - 0.4f;
        carrier[i] = (i % 3) * 0.5f - 0.5f;
    }
    for (auto _ : state)
    {
        RingModCore_ProcessInput(&core, in, out, carrier);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RingModInput);
