// Cost of one 32-frame block of the bit crusher, the distortion's six
// modes, the two equalisers, the dual phaser and the compressor, each set
// the way its heaviest path runs, at 44.1 kHz.

#include "engine/modules/module_registration.h"
#include "tests/engine/module_bench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <initializer_list>
#include <utility>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

void RunEffect(benchmark::State& ioState, int32_t inType, std::initializer_list<std::pair<int32_t, int32_t>> inParams)
{
    RegisterSoundModules();
    ModuleBench bench(inType);
    for (const auto& p : inParams)
        bench.SetParameter(p.first, p.second);
    if (bench.Bind() != 0)
    {
        ioState.SkipWithError("bind failed");
        return;
    }
    float left[32];
    float right[32];
    int64_t frame = 0;
    const float gains[2] = {1.0f, 1.0f};
    for (auto _ : ioState)
    {
        for (int n = 0; n < 32; ++n)
        {
            left[n] = 0.5f * std::sin(0.0314f * static_cast<float>((frame + n) % 2000));
            right[n] = 0.4f * std::sin(0.0217f * static_cast<float>((frame + n) % 2895));
        }
        frame += 32;
        const StereoBlock io{left, right};
        ProcessBlockByType(bench.GetInstance(), &io, gains, 0);
        benchmark::DoNotOptimize(bench.GetOutputPin(0)->mValues[31]);
    }
}

void BM_BitCrusher(benchmark::State& state) { RunEffect(state, kModuleTypeId_BIT_CRUSHER, {{9, 7}, {10, 2}}); }
void BM_Distortion(benchmark::State& state)
{
    RunEffect(state, kModuleTypeId_DISTORTION, {{11, static_cast<int32_t>(state.range(0))}, {10, 9000}});
}
void BM_ParamEQ(benchmark::State& state)
{
    RunEffect(state, kModuleTypeId_PARAM_EQ, {{19, 1}, {20, 1}, {21, 1}, {22, 1}, {12, 12000}, {15, 4000}});
}
void BM_ParamEq10(benchmark::State& state) { RunEffect(state, kModuleTypeId_PARAM_EQ10, {{11, 12000}}); }
void BM_DualPhaser(benchmark::State& state)
{
    RunEffect(state, kModuleTypeId_ANALOG_DUAL_PHASER,
              {{10, 9000}, {15, 9000}, {13, static_cast<int32_t>(state.range(0))}, {18, static_cast<int32_t>(state.range(0))}});
}
void BM_Compressor(benchmark::State& state) { RunEffect(state, kModuleTypeId_COMPRESSOR, {{9, 4000}, {10, 12000}}); }

} // namespace

BENCHMARK(BM_BitCrusher);
BENCHMARK(BM_Distortion)->DenseRange(0, 5);
BENCHMARK(BM_ParamEQ);
BENCHMARK(BM_ParamEq10);
BENCHMARK(BM_DualPhaser)->Arg(0)->Arg(1);
BENCHMARK(BM_Compressor);
