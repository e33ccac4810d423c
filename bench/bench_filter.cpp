// One 32-frame Filter block per iteration for every model, with its main
// types (and the notch) on an audio input, at 44.1 and 192 kHz.

#include "engine/modules/filter.h"
#include "engine/modules/module_registration.h"
#include "tests/engine/module_bench.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace CORVANE_ZELKO_NUVO
{
namespace
{

void FilterBlock(benchmark::State& ioState)
{
    RegisterSoundModules();
    const int model = static_cast<int>(ioState.range(0));
    const int type = static_cast<int>(ioState.range(1));
    ModuleBenchOptions options;
    options.mSampleRate = static_cast<float>(ioState.range(2));

    ModuleBench bench(kModuleTypeId_FILTER, options);
    bench.SetParameter(5, model);
    bench.SetParameter(11, type);
    bench.SetParameter(7, 10000);
    bench.SetParameter(8, 12000);
    if (bench.Bind() != 0)
    {
        ioState.SkipWithError("bind failed");
        return;
    }

    // One audio connection, driven here rather than through the bench so
    // that nothing but the kernel runs in the loop.
    PinBuffer source = InitSilentPinBuffer();
    for (int n = 0; n < kPinBufferAudioValues; ++n)
        source.mValues[n] = 0.5f * std::sin(0.3f * n);
    const Connection connection = Connection::Make(kPinKind_AUDIO, 52, 0, kConnectionPolarity_ADD_WITHOUT_OFFSET,
                                                   bench.GetBlockId(), kFilterInput_AUDIO, 0, kRawParameterMax, 0);
    PinBuffer* sources[1] = {&source};
    const int32_t counts[kFilterInputPinCount] = {1, 0, 0, 0};
    ModuleInstance* const instance = bench.GetInstance();

    for (auto _ : ioState)
    {
        ProcessModuleByType(instance, &connection, sources, counts);
        benchmark::DoNotOptimize(GetModulePin(instance, kFilterOutput_AUDIO)->mValues[0]);
    }
    ioState.SetItemsProcessed(ioState.iterations() * kKernelBlockFrames);
}

void Arguments(benchmark::internal::Benchmark* ioBenchmark)
{
    ioBenchmark->ArgNames({"model", "type", "rate"});
    for (int rate : {44100, 192000})
        for (int model = 0; model < kFilterModelCount; ++model)
            for (int type : {kFilterType_LP2, kFilterType_LP4, kFilterType_HP4, kFilterType_NOTCH})
                ioBenchmark->Args({model, type, rate});
}

BENCHMARK(FilterBlock)->Apply(Arguments);

} // namespace
} // namespace CORVANE_ZELKO_NUVO
