// One LFO value per block, for each wave.

#include "engine/modules/dsp/lfo_core.h"

#include "core/module_type_registry.h"
#include "core/kernel_globals.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace CORVANE_ZELKO_NUVO;

static void BM_LfoCoreNext(benchmark::State& state)
{
    auto globals = std::make_unique<KernelGlobals>();
    uint32_t record[18] = {};
    SetRecordInt(record, kLfoCoreField_WAVE, static_cast<int32_t>(state.range(0)));
    SetRecordFloat(record, kLfoCoreField_RATE, 4.0f);
    SetRecordFloat(record, kLfoCoreField_PULSE_WIDTH, 0.3f);
    SetRecordFloat(record, kLfoCoreField_FADE_IN_MS, 200.0f);
    LfoCore core;
    LfoCore_Init(&core, record, globals.get());
    const float inputs[3] = {0.8f, 0.1f, 0.05f};
    const int32_t connected[3] = {1, 1, 1};
    for (auto _ : state)
        benchmark::DoNotOptimize(LfoCore_Next(&core, inputs, connected));
}
BENCHMARK(BM_LfoCoreNext)->DenseRange(0, 4)->ArgName("wave");
