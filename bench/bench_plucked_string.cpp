// Plucked string: one 32-frame block per iteration, ringing at a few pitches
// with each damping tap, and with the noise term and both modulation inputs.

#include "engine/modules/module_registration.h"
#include "engine/modules/plucked_string.h"
#include "engine/program/connection.h"
#include "tests/engine/module_bench.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// The bench builds and binds the instance; the timed loop calls the process
// directly on fixed connections and source buffers.
struct StringRun
{
    StringRun(int32_t inFrequencyRaw, int32_t inPoles, bool inModulated) : bench(kModuleTypeId_KARPLUS_STRONG)
    {
        RegisterSoundModules();
        bench.SetParameter(kKarplusStrongParam_FREQUENCY, inFrequencyRaw);
        bench.SetParameter(kKarplusStrongParam_DAMPING, kRawParameterMax);
        bench.SetParameter(kKarplusStrongParam_POLES, inPoles);
        bench.SetParameter(kKarplusStrongParam_NOISE, inModulated ? 8000 : 0);
        bench.Bind();
        counts[0] = 1;
        counts[1] = counts[2] = inModulated ? 1 : 0;
        sources[0] = InitSilentPinBuffer();
        connections.push_back(Connection::Make(kPinKind_AUDIO, 52, 0, kConnectionPolarity_ADD, bench.GetBlockId(), 0,
                                               0, kRawParameterMax, 0));
        sourcePointers.push_back(&sources[0]);
        for (int pin = 1; pin < kKarplusStrongInputCount && inModulated; ++pin)
        {
            sources[pin] = InitNullPinBuffer();
            for (float& v : sources[pin].mValues)
                v = -0.49f;
            connections.push_back(Connection::Make(kPinKind_CONTROL, 52, 0, kConnectionPolarity_ADD,
                                                   bench.GetBlockId(), pin, 0, kRawParameterMax, 0));
            sourcePointers.push_back(&sources[pin]);
        }
    }

    void Block(int64_t inBlock)
    {
        // A pluck every 200 blocks keeps the string ringing.
        sources[0].mValues[0] = inBlock % 200 == 0 ? 0.5f : 0.0f;
        KarplusStrong_Process(bench.GetInstance(), connections.data(), sourcePointers.data(), counts);
    }

    ModuleBench bench;
    int32_t counts[kKarplusStrongInputCount] = {};
    PinBuffer sources[kKarplusStrongInputCount];
    std::vector<Connection> connections;
    std::vector<PinBuffer*> sourcePointers;
};

void BM_PluckedStringBlock(benchmark::State& ioState)
{
    StringRun run(static_cast<int32_t>(ioState.range(0)), static_cast<int32_t>(ioState.range(1)),
                  ioState.range(2) != 0);
    int64_t block = 0;
    for (auto _ : ioState)
    {
        run.Block(block++);
        benchmark::DoNotOptimize(run.bench.GetOutputPin(0)->mValues[0]);
    }
}
BENCHMARK(BM_PluckedStringBlock)
    ->ArgNames({"frequencyRaw", "poles", "modulated"})
    ->Args({4000, 0, 0})
    ->Args({8128, 1, 0})
    ->Args({12000, 2, 0})
    ->Args({8128, 2, 1});

} // namespace
